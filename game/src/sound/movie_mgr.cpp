#include "sound/movie_mgr.h"

#include "app/mode_ctrl.h"

#include <new>

CSofdecMgr* g_CSofdecMgr = nullptr;

CSofdecMgr::CSofdecMgr(RvTask* parent) : RvTask(parent) {
    g_CSofdecMgr = this;
}

CSofdecMgr::~CSofdecMgr() {
    if (g_CSofdecMgr == this) {
        g_CSofdecMgr = nullptr;
    }
}

void CSofdecMgr::Stop(int32_t slot) {
    if (slot >= 0 && slot < kSlots) {
        ++m_iStopCount[slot];
    }
}

CSofdecMgr* SofdecMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CSofdecMgr == nullptr) {
        new (std::nothrow) CSofdecMgr(parent);
    }
    return g_CSofdecMgr;
}

void SofdecMgr_Stop() {
    if (g_CSofdecMgr != nullptr) {
        g_CSofdecMgr->Stop(0);
    }
}

void SofdecMgr_Kill() {
    CSofdecMgr* mgr = g_CSofdecMgr;
    if (mgr == nullptr) {
        return;
    }
    mgr->NotifyChildrenBeforeDelete();
    mgr->Kill();
    g_CSofdecMgr = nullptr;
}

CMovie::CMovie(RvTaskSystem* system) : RvTask(system) {}

CMovie::~CMovie() = default;

void CMovie::Update() {
    if (!m_bEnded) {
        m_bEnded = true;
        ModeCtrl_GoNextMode();
    }
}

void CMovie_Create() {
    if (g_CModeCtrl == nullptr || g_CModeCtrl->m_pSystem == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CMovie(g_CModeCtrl->m_pSystem));
}
