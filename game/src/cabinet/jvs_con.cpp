#include "cabinet/jvs_con.h"

#include "app/boot_screen.h"
#include "app/mode_ctrl.h"
#include "sound/sound_mgr.h"

#include <new>

CJvsCon::CJvsCon(RvTask* parent) : RvTask(parent) {
    SoundMgr_StopAll(1);
}

CJvsCon::~CJvsCon() = default;

void CJvsCon::PreUpdate() {
    m_iStep = BootProgressStep(m_iStep);
    if (m_iStep < 0) {
        ModeCtrl_GoNextMode();
    }
    ++m_iFrames;
}

CJvsErr::CJvsErr(RvTask* parent) : RvTask(parent) {
    SoundMgr_StopAll(1);
}

CJvsErr::~CJvsErr() = default;

void CJvsCon_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CJvsCon(g_CModeCtrl));
}

void CJvsErr_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CJvsErr(g_CModeCtrl));
}
