#include "sound/movie_mgr.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "ui/credit_mgr.h"
#include "ui/high_score.h"
#include "ui/logo_title.h"
#include "zerith/ze_system.h"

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
        m_state = 0;
        m_playRequest = 0;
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

void SofdecMgr_Stop(int32_t slot) {
    if (g_CSofdecMgr != nullptr) {
        g_CSofdecMgr->Stop(slot);
    }
}

void SofdecMgr_OpenOpeningMovie() {
    if (CSofdecMgr* mgr = g_CSofdecMgr) {
        mgr->m_state = 1;
        mgr->m_playRequest = 0;
        mgr->m_pauseRequest = 0;
    }
}

void SofdecMgr_Play() {
    if (CSofdecMgr* mgr = g_CSofdecMgr) {
        mgr->m_playRequest = 1;
        mgr->m_pauseRequest = 0;
    }
}

int SofdecMgr_IsPlaying() {
    const CSofdecMgr* mgr = g_CSofdecMgr;
    return mgr != nullptr && (mgr->m_state == 1 || mgr->m_state == 2) ? 1 : 0;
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

CMovie::CMovie(RvTask* parent) : RvTask(parent) {
    CreditMgr_SetAttractMode(1);
    FrameTimer_SetLimits(5, 20);
    SofdecMgr_Stop(0);
    SofdecMgr_OpenOpeningMovie();
    SofdecMgr_Play();
    if (!TicketQueue_HasFault()) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
    }
    BackupMgr_CheckDailyReset();
}

CMovie::~CMovie() {
    delete m_pHighScore;
    FrameTimer_SetLimits(10, 20);
}

void CMovie::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kHighScoreBank)) {
        return;
    }
    if (BackupMgr_GetGameMode() != 0) {
        m_pHighScore = new (std::nothrow) CUIHighScoreArcade();
    } else {
        m_pHighScore = new (std::nothrow) CUIHighScoreRedemption();
    }
    m_remaining = kMovieFrames;
    m_pageTimer = 0.0f;
    m_uTaskFlags |= 0x20000000u;
}

void CMovie::Update() {
    if (!IsCreated()) {
        return;
    }
    Screen_UpdateTicketNotice();
    if (!PauseMgr_IsLevelBelow(1)) {
        return;
    }
    m_pageTimer += GetFrameDelta();
    if (m_pageTimer > kPageFrames) {
        if (m_pHighScore != nullptr) {
            m_pHighScore->Leave(m_pageCount < 5 ? 1 : 0);
        }
        ++m_pageCount;
        m_pageTimer = 0.0f;
    }
    if (m_pHighScore != nullptr) {
        m_pHighScore->Update();
    }
    m_remaining -= GetFrameDelta();
    if (SofdecMgr_IsPlaying() == 0 || m_remaining <= 0.0f) {
        ModeCtrl_GoNextMode();
        const ZeColor white = {1.0f, 1.0f, 1.0f, 1.0f};
        ZeSetClearColor(&white);
    }
}

void CMovie::Draw() {
    if (IsCreated() && m_pHighScore != nullptr) {
        m_pHighScore->Draw();
    }
}

void CMovie_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CMovie(static_cast<RvTask*>(g_CModeCtrl)));
}
