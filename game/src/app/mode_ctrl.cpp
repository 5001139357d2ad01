#include "app/mode_ctrl.h"

CModeCtrl* g_CModeCtrl = nullptr;

CModeCtrl::CModeCtrl(RvTaskSystem* system) : RvTask(system) {
    g_CModeCtrl = this;
}

CModeCtrl::~CModeCtrl() {
    if (g_CModeCtrl == this) {
        g_CModeCtrl = nullptr;
    }
}

void CModeCtrl::RequestMode(int mode) {
    if (m_pending && m_requested == 9) {
        return;
    }
    m_requested = mode;
    m_pending = true;
}

CModeCtrl* ModeCtrl_Create(RvTaskSystem* system) {
    if (system == nullptr) {
        return nullptr;
    }
    if (g_CModeCtrl == nullptr) {
        new CModeCtrl(system);
    }
    return g_CModeCtrl;
}

void ModeCtrl_Destroy() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    g_CModeCtrl->Kill();
    g_CModeCtrl = nullptr;
}

int ModeCtrl_GetMode() {
    return g_CModeCtrl ? g_CModeCtrl->GetMode() : 0;
}

void ModeCtrl_RequestMode(int mode) {
    if (g_CModeCtrl) {
        g_CModeCtrl->RequestMode(mode);
    }
}
