#include "render/fog_reflect_mgr.h"

#include <new>

CFogMgr* g_pFogMgr = nullptr;
CReflectMgr* g_pReflectMgr = nullptr;

CFogMgr* CFogMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CFogMgr(parent);
}

CFogMgr::CFogMgr(RvTask* parent) : RvTask(parent) { g_pFogMgr = this; }

CFogMgr::~CFogMgr() {
    if (g_pFogMgr == this) {
        g_pFogMgr = nullptr;
    }
}

CReflectMgr* CReflectMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CReflectMgr(parent);
}

CReflectMgr::CReflectMgr(RvTask* parent) : RvTask(parent) { g_pReflectMgr = this; }

CReflectMgr::~CReflectMgr() {
    if (g_pReflectMgr == this) {
        g_pReflectMgr = nullptr;
    }
}

void FogMgr_SetFogEnable(int) {}

void ReflectMgr_ClearReflect(int32_t) {}

int32_t ReflectMgr_GetReflect() { return 0; }
