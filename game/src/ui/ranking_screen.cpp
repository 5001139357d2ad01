/*
 * Runs a ranking board as a task: it starts the board, waits for its introduction, holds it for a
 * time and then reports to the game manager. PreUpdate must have set the created flag before
 * Update or Draw does anything. The board may be null after a failed allocation; the sequence then
 * goes straight to the hold and still sends its message.
 */
#include "ui/ranking_screen.h"

#include "app/diff_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/pause_mgr.h"
#include "cabinet/input_mgr.h"
#include "ui/logo_title.h"
#include "ui/ranking_board.h"
#include "ui/ui_mgr.h"

#include <new>

CRanking::CRanking(RvTask* parent, int32_t newPlace) : RvTask(parent), m_newPlace(newPlace) {
    m_pBoard = new (std::nothrow) CUIRankingBoard(DiffMgr_GetDiffMode());
}

CRanking::~CRanking() { delete m_pBoard; }

bool CRanking::IsStarted() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

void CRanking::PreUpdate() {
    if (IsStarted() || !PauseMgr_IsLevelBelow(1)) {
        return;
    }
    if (m_pBoard != nullptr) {
        // A negative place becomes 0, which the board ignores, instead of wrapping to a huge
        // unsigned value.
        m_pBoard->SetNewPlace(m_newPlace > 0 ? static_cast<uint32_t>(m_newPlace) : 0u);
        m_pBoard->FadeIn();
    }
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CRanking::Update() {
    if (!IsStarted() || !PauseMgr_IsLevelBelow(1)) {
        return;
    }
    if (m_pBoard != nullptr) {
        m_pBoard->Update();
    }
    switch (m_state) {
    case 0:
        // A start press skips the introduction and begins the hold in the same update; the press
        // is not tested again until the next one.
        if (InputMgr_IsStartTrigger(0)) {
            if (m_pBoard != nullptr) {
                m_pBoard->SkipIntro();
            }
        } else if (m_pBoard != nullptr && !m_pBoard->IsIntroDone()) {
            break;
        }
        m_holdTimer = kHoldFrames;
        m_state = 1;
        break;
    case 1:
        if (InputMgr_IsStartTrigger(0)) {
            m_state = 2;
            break;
        }
        m_holdTimer -= GetFrameDeltaGS();
        if (m_holdTimer <= 0.0f) {
            m_state = 2;
        }
        break;
    case 2:
        // On the jackpot path the board stays visible under the fade and is hidden only when the
        // fade has finished.
        if (m_newPlace == 1 && GmMgr_IsJackpot()) {
            UIMgr_SetFadeOut();
            m_state = 4;
        } else {
            if (m_pBoard != nullptr) {
                m_pBoard->FadeOut();
            }
            m_state = 3;
        }
        break;
    case 3:
        GmMgr_SendMessage(11);
        Kill();
        // State 5 does nothing, so the message cannot be sent twice if Update runs again after
        // Kill.
        m_state = 5;
        break;
    case 4:
        if (UIMgr_IsFadeFinished()) {
            if (m_pBoard != nullptr) {
                m_pBoard->FadeOut();
            }
            GmMgr_SendMessage(12);
            Kill();
            m_state = 5;
        }
        break;
    default:
        break;
    }
}

void CRanking::Draw() {
    if (IsStarted() && m_pBoard != nullptr) {
        m_pBoard->Draw();
    }
}

CRanking* RankingCreate(RvTask* parent, int32_t newPlace) {
    return parent != nullptr ? new (std::nothrow) CRanking(parent, newPlace) : nullptr;
}
