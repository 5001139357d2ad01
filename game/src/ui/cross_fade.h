// Two small screen tasks nothing in the game creates yet: the cross-fade, which lays the captured
// frame of environment 8 (a 2048 x 1024 target) over the game picture at an opacity, and the
// warning display, a one-animation screen that asks for the next mode when its animation has
// played (it builds nothing itself, so as built it never updates or draws). Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

class CCrossFadeMgr : public RvTask {
public:
    static constexpr int32_t kEnv = 8;
    static constexpr int32_t kTargetWidth = 2048;
    static constexpr int32_t kTargetHeight = 1024;

    // Publishes itself and (re)creates environment 8's target, its screen covering the display.
    explicit CCrossFadeMgr(RvTask* parent);
    // Clears the global and releases the target.
    ~CCrossFadeMgr() override;
    void Draw() override;

    int32_t m_active = 0;
    float m_opacity = 0.0f;
};

extern CCrossFadeMgr* g_CCrossFadeMgr;

// The cross-fade under `parent`; null for a null parent.
CCrossFadeMgr* CrossFade_Create(RvTask* parent);
// Active at opacity 1 with the blur level set to 0 at once; 1, or 0 without the instance.
int CrossFade_Start();
int CrossFade_Stop();
int CrossFade_SetOpacity(float value);
// The active flag; 0 without the instance.
int CrossFade_IsActive();

class CWarnDisp : public RvTask {
public:
    // Leaves the attract mode of the credit display and stops every sound port.
    explicit CWarnDisp(RvTask* parent);
    ~CWarnDisp() override;
    void Update() override;
    void Draw() override;

    bool IsCreated() const { return (m_uTaskFlags & 0x20000000u) != 0; }

    CTsPlayer m_player;
    Tessaly::CScene* m_pScene = nullptr;
    CTsTextureCrops* m_pCrops = nullptr;
};
