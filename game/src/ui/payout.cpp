/*
 * Drives the payout panel from two timers and a few flags that Update advances. FadeIn fixes the
 * total, the roller targets and the count's pace; once the frame has entered, the rollers spin and
 * StopSequence lands them from the units up. The end of the last roller starts the second figure,
 * which counts to the total, holds for a second and then sets the done flag. From there the figure
 * is left to SetCount, and FadeOut plays the panel out before it is hidden.
 */
#include "ui/payout.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "oxmere/ox_debug.h"
#include "sound/sound_mgr.h"
#include "ui/endgame_players.h"

#include <algorithm>
#include <cmath>

using namespace endgame;

namespace {

constexpr int kBank = 46;
constexpr int kSeOpen = 0xF0000;
constexpr int kSeLand = 0xC0002;
constexpr int kSeRoll = 0xC0003;
constexpr float kRollerX[CUIPayOut::kRollers] = {0.0f, -221.0f, -447.0f, -675.0f};
// One full cycle moves a roller on by two digits and half a cycle by one, which is why the
// neighbour changes sides at kHalf.
constexpr float kCycle = 24.0f;
constexpr float kHalf = 12.0f;

} // namespace

CUIPayOut::CUIPayOut() {
    // Returning here leaves the crops and scenes null: the destructor then deletes nothing and
    // Draw stops at its test of m_pCrops.
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, 79, 89);
    m_pBaseScene = TsCreateScene(DataMgr_GetBankFile(kBank, 45));
    m_pFrameScene = TsCreateScene(DataMgr_GetBankFile(kBank, 44));
    m_pTitleScene = TsCreateScene(DataMgr_GetBankFile(kBank, 49));
    m_pLabelScene = TsCreateScene(DataMgr_GetBankFile(kBank, 48));
    m_pFlashScene = TsCreateScene(DataMgr_GetBankFile(kBank, 46));
    Prepare(m_base, m_pCrops, m_pBaseScene, 4502);
    Prepare(m_frame, m_pCrops, m_pFrameScene, 4498);
    m_title.Start(m_pCrops, m_pTitleScene, false, 1.0f, 4494);
    m_title.Evaluate(false);
    Prepare(m_label, m_pCrops, m_pLabelScene, 4496);
    for (int i = 0; i < kRollers * 2; ++i) {
        m_pRollerScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, 50));
        Prepare(m_rollers[i], m_pCrops, m_pRollerScenes[i], 4492);
    }
    Prepare(m_flash, m_pCrops, m_pFlashScene, 4496);
    for (int i = 0; i < kRollers; ++i) {
        m_pCountScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, 47));
        Prepare(m_countDigits[i], m_pCrops, m_pCountScenes[i], 4496);
    }
    SetRollersVisible(0);
    SetCountVisible(0);
}

CUIPayOut::~CUIPayOut() {
    for (Tessaly::CScene* s : {m_pBaseScene, m_pFrameScene, m_pTitleScene, m_pLabelScene, m_pFlashScene}) delete s;
    for (Tessaly::CScene* s : m_pRollerScenes) delete s;
    for (Tessaly::CScene* s : m_pCountScenes) delete s;
    delete m_pCrops;
}

void CUIPayOut::SetRollersVisible(int32_t visible) {
    for (CTsPlayer& p : m_rollers) p.SetVisible(visible);
}

void CUIPayOut::SetCountVisible(int32_t visible) {
    for (CTsPlayer& p : m_countDigits) p.SetVisible(visible);
    m_flash.SetVisible(visible);
}

// Works in 64 bits so that neither the sum nor the product can wrap. 100 + 20 - 10 * 3 gives 90,
// and 10 + 0 - 2 * 8 gives 0, not a huge unsigned figure.
uint32_t CUIPayOut::SettledCount(uint32_t counterA, uint32_t counterB, int32_t unit, int32_t left) {
    const int64_t n = static_cast<int64_t>(counterA) + static_cast<int64_t>(counterB) -
                      static_cast<int64_t>(unit) * static_cast<int64_t>(left);
    return n < 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(n, UINT32_MAX));
}

void CUIPayOut::FadeIn() {
    OxPrint("CUIPayOut::FadeIn()\r\n");
    SoundMgr_PlaySE(kSeOpen, 0.4f);
    m_done = 0;
    m_enterTimer = 0.0f;
    m_leaving = 0;
    m_total = std::min(TicketMgr_GetCounterA(), kMaxTotal);
    for (int i = 0; i < kRollers; ++i) m_target[i] = DigitOf(m_total, i);
    if (GmMgr_IsJackpot() && BackupMgr_GetRedemptionOption48() <= 0) {
        m_count = static_cast<float>(TicketMgr_GetCounterC());
        m_countStep = ((static_cast<float>(m_total) - m_count) * 0.5f + 1.0f) * 0.3f;
    } else {
        // The step is added once per Update, without the frame delta, and grows with the total, so
        // a large figure does not take longer in proportion: 100 gives 15.3 and is reached from 0
        // in seven steps. The added 1 keeps the step above zero.
        m_countStep = static_cast<float>(m_total / 2 + 1) * 0.3f;
    }
    if (!m_shown) {
        m_shown = 1;
        SetCountVisible(1);
    }
}

// m_shown stays set so that the frame, title and label can play their leaving motions; Update
// clears it after 30 frames. The rollers and the count go at once.
void CUIPayOut::FadeOut() {
    m_enterTimer = 0.0f;
    m_barTimer = 0.0f;
    m_leaving = 1;
    Pose(m_frame, 1, 0.0f);
    SetRollersVisible(0);
    SetCountVisible(0);
}

void CUIPayOut::LandRoller(int i) {
    m_digit[i] = m_target[i];
    m_position[i] = kHalf;
    m_speed[i] = 0.0f;
    m_rollers[i * 2 + 1].SetVisible(0);
}

void CUIPayOut::MarkStopped(int i) {
    m_stopped[i] = 1;
    Pose(m_rollers[i * 2], 2, static_cast<float>(m_digit[i]));
    Play(m_rollers[i * 2], 1);
}

// The rollers spin for 0.8 seconds first, then one lands every 0.1 seconds, units first. A landed
// roller is marked stopped on the next call, which starts its motion 1.
void CUIPayOut::StopSequence() {
    if (m_stopped[3] || m_done) {
        return;
    }
    m_settleTimer += GetFrameDelta() / 60.0f;
    if (!m_rolling) {
        if (m_settleTimer >= 0.8f) {
            m_rolling = 1;
            m_settleTimer = 0.0f;
        }
        return;
    }
    // Each stage marks the roller the last one landed, then lands the next after 0.1 s.
    if (m_stopStage >= 1 && m_stopStage <= 4 && !m_stopped[m_stopStage - 1]) {
        MarkStopped(m_stopStage - 1);
    }
    if (m_stopStage == 4) {
        m_stopStage = 5;
        // The timer is shared with the hold at the end of the count in Update, so that wait has to
        // begin from zero.
        m_settleTimer = 0.0f;
        return;
    }
    if (m_stopStage > 4 || m_settleTimer < 0.1f) {
        return;
    }
    m_settleTimer = 0.0f;
    SoundMgr_PlaySE(m_stopStage == 3 ? kSeLand : kSeRoll, 1.0f);
    LandRoller(m_stopStage);
    m_stopStage += 1;
}

void CUIPayOut::UpdateRollers() {
    if (!m_ready || !m_rollers[0].IsVisible()) {
        return;
    }
    StopSequence();
    for (int i = 0; i < kRollers; ++i) {
        CTsPlayer& current = m_rollers[i * 2];
        CTsPlayer& neighbour = m_rollers[i * 2 + 1];
        if (m_stopped[i]) {
            Step(current, 1.0f);
            if (i == 3 && (current.GetFrame() >= 20.0f || Ended(current)) && m_rolling) {
                m_rolling = 0;
                m_counting = 1;
            }
            continue;
        }
        const float before = m_position[i];
        // The speed is added per call. At 11, roller 0 goes 11, 22, 33, so it passes kCycle on the
        // third call and starts the next roll at 0, dropping the rest.
        m_position[i] += m_speed[i];
        Pose(current, 2, static_cast<float>(m_digit[i]));
        Pose(current, 0, m_position[i]);
        if (m_position[i] >= kHalf) {
            // The neighbour's tick sounds once per roll, as it comes in from above.
            if (before < kHalf) SoundMgr_PlaySE(kSeRoll, 1.0f);
            Pose(neighbour, 2, static_cast<float>(NeighbourDigit(m_digit[i], true)));
            Pose(neighbour, 0, m_position[i] - kHalf);
        } else {
            Pose(neighbour, 2, static_cast<float>(NeighbourDigit(m_digit[i], false)));
            Pose(neighbour, 0, m_position[i] + kHalf);
        }
        if (m_position[i] >= kCycle) {
            m_digit[i] = AdvanceDigit(m_digit[i]);
            m_position[i] = 0.0f;
        }
    }
}

void CUIPayOut::Update() {
    const float delta = GetFrameDelta();
    // Both timers count to 30 frames and rest at -1. On entry the end of the first starts the
    // second; FadeOut starts both together.
    if (m_enterTimer >= 0.0f) {
        m_enterTimer += delta;
        if (m_enterTimer >= 30.0f) {
            SetCountVisible(1);
            SetRollersVisible(1);
            m_enterTimer = -1.0f;
            m_barTimer = 0.0f;
            if (m_leaving) {
                m_shown = 0;
            }
        }
    }
    if (m_barTimer >= 0.0f) {
        m_barTimer += delta;
        if (m_barTimer >= 30.0f) {
            m_barTimer = -1.0f;
        }
    }
    if (!m_shown) {
        return;
    }
    if (m_barTimer >= 0.0f) {
        Pose(m_flash, 0, m_barTimer);
    }
    Pose(m_base, 0, 0.0f);
    Step(m_frame, 1.0f);
    // A panel without pictures (its bank missing) goes on as if its frame had entered.
    if (!m_ready && m_frame.GetMotion() == 0 && (m_frame.GetFrame() >= 15.0f || Ended(m_frame))) {
        m_ready = 1;
    }
    Pose(m_title, 0, 15.0f);
    if (m_enterTimer >= 0.0f) {
        Pose(m_title, m_leaving ? 1 : 0, m_enterTimer);
    }
    m_label.SetMotion(2);
    if (!m_done) {
        m_label.SetFrame(m_total < 2 ? 0.0f : 1.0f);
    }
    m_label.Evaluate(false);
    if (m_barTimer >= 0.0f) {
        // m_leaving doubles as the motion number: 0 to enter, 1 to leave.
        Pose(m_label, m_leaving, m_barTimer);
    }
    UpdateRollers();
    if (m_enterTimer < 0.0f && m_barTimer < 0.0f && !m_done && m_counting) {
        const float total = static_cast<float>(m_total);
        if (m_count < total) {
            // Only whole tickets are added and the fraction is carried over: a step of 15.3 adds
            // 15, 15, 15 and then 16.
            m_stepRemainder += m_countStep;
            const float whole = std::floor(m_stepRemainder);
            m_count += whole;
            m_stepRemainder -= whole;
        }
        if (m_count >= total) {
            m_count = total;
            m_settleTimer += delta / 60.0f;
            if (m_settleTimer > 1.0f) {
                m_done = 1;
                m_settleTimer = 0.0f;
                m_counting = 0;
                // After the total has stood for over a second the figure changes to the settled
                // one. m_done then blocks this whole branch, so values from SetCount are not
                // overwritten.
                m_count = static_cast<float>(SettledCount(TicketMgr_GetCounterA(), TicketMgr_GetCounterB(),
                                                          BackupMgr_GetTicketTableValue(), TicketQueue_GetLeftCount()));
            }
        }
    }
    // SetCount takes a signed int, and converting a negative float to an unsigned type is
    // undefined in C++, so anything below zero shows as 0.
    const uint64_t shown = m_count > 0.0f ? static_cast<uint64_t>(m_count) : 0;
    for (int i = 0; i < kRollers; ++i) {
        if (m_barTimer >= 0.0f) {
            Pose(m_countDigits[i], 0, m_barTimer);
        } else {
            Pose(m_countDigits[i], 1, static_cast<float>(DigitOf(shown, i)));
        }
    }
}

void CUIPayOut::Draw() {
    if (!m_shown || m_pCrops == nullptr || !BeginDraw()) {
        return;
    }
    DrawAt(m_frame, 0.0f, 0.0f);
    DrawAt(m_label, 0.0f, 0.0f);
    DrawAt(m_title, 0.0f, 0.0f);
    for (int i = 0; i < kRollers; ++i) {
        DrawAt(m_rollers[i * 2], kRollerX[i], 0.0f);
        DrawAt(m_rollers[i * 2 + 1], kRollerX[i], 0.0f);
    }
    for (int i = 0; i < kRollers; ++i) {
        DrawAt(m_countDigits[i], -85.0f * float(i), 0.0f);
    }
    DrawAt(m_flash, 0.0f, 0.0f);
}
