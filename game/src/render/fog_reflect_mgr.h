// The fog and reflection manager tasks. This build creates and publishes them only: their
// functions do nothing. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CFogMgr : public RvTask {
public:
    // A child task of `parent` published as g_pFogMgr; null for a null parent or a failed
    // allocation.
    static CFogMgr* Create(RvTask* parent);
    explicit CFogMgr(RvTask* parent);
    ~CFogMgr() override;
};

class CReflectMgr : public RvTask {
public:
    // A child task of `parent` published as g_pReflectMgr; null for a null parent or a failed
    // allocation.
    static CReflectMgr* Create(RvTask* parent);
    explicit CReflectMgr(RvTask* parent);
    ~CReflectMgr() override;
};

extern CFogMgr* g_pFogMgr;
extern CReflectMgr* g_pReflectMgr;

// Switches the fog; nothing in this build.
void FogMgr_SetFogEnable(int on);
// Clears reflection slot `slot`; nothing in this build.
void ReflectMgr_ClearReflect(int32_t slot);
// Whether reflections are drawn: 0 in this build.
int32_t ReflectMgr_GetReflect();
