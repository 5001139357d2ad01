#include "boss/boss_demo.h"

#include "app/mode_ctrl.h"

#include <new>

namespace {

BossDemo* g_active_demo = nullptr;

} // namespace

BossDemo::BossDemo(RvTaskSystem* system) : RvTask(system) {
    g_active_demo = this;
}

BossDemo::~BossDemo() {
    if (g_active_demo == this) {
        g_active_demo = nullptr;
    }
}

void BossDemo::Update() {
    if (!m_bEnded) {
        m_bEnded = true;
        ModeCtrl_GoNextMode();
    }
}

void BossDemo_Create() {
    if (g_CModeCtrl == nullptr || g_CModeCtrl->m_pSystem == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) BossDemo(g_CModeCtrl->m_pSystem));
}

int BossDemo_IsActive() {
    return g_active_demo != nullptr ? 1 : 0;
}

void BossDemo_SetDisplay(int /*flags*/) {}
