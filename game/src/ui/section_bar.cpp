/*
 * Runs the end-of-game progress bar as a small state machine. Start turns the place where the game
 * ended into a length, adds it to m_target and works out a speed. Update then goes through a
 * delay, the entry of the bar, the entry of the face and the fill, followed by the goal animation
 * if the goal was reached. Finish plays the exit, SkipToEnd jumps over the fill, and Draw shows
 * both players while m_active is set.
 */
#include "ui/section_bar.h"

#include "app/data_mgr.h"
#include "app/game_mgr.h"
#include "app/stage_mgr.h"
#include "cabinet/backup_mgr.h"
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "ui/endgame_players.h"

#include <algorithm>
#include <cmath>

using namespace endgame;

namespace {

constexpr int kBank = 101;

// SumOf(2) is 166 + 174 = 340; an n above kSections stops at the full 925.
float SumOf(int n) {
    float sum = 0.0f;
    for (int i = 0; i < n && i < CUISectionBar::kSections; ++i) sum += CUISectionBar::kSectionLength[i];
    return sum;
}

} // namespace

constexpr float CUISectionBar::kSectionLength[];

CUISectionBar::CUISectionBar() {
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, 2, 3);
    m_pBarScene = TsCreateScene(DataMgr_GetBankFile(kBank, 0));
    m_pFaceScene = TsCreateScene(DataMgr_GetBankFile(kBank, 1));
    Prepare(m_bar, m_pCrops, m_pBarScene, 4496);
    m_face.Start(m_pCrops, m_pFaceScene, false, 1.0f, 4494);
    m_face.Evaluate(false);
}

CUISectionBar::~CUISectionBar() {
    delete m_pBarScene;
    delete m_pFaceScene;
    delete m_pCrops;
}

float CUISectionBar::ReachedLength(const CUISectionProgress& p) {
    if (p.goal) {
        return SumOf(kSections);
    }
    // A net remaining length of 0 or less leaves no fraction: the whole section counts.
    float f = 1.0f;
    if (p.haveData && p.remainingNet > 0.0f) {
        // The part of the phase that does not count, remaining minus net, comes off the distance
        // first: distance 300, remaining 500 and net 400 give (300 - 100) / 400 = 0.5.
        f = (p.distance - (p.remaining - p.remainingNet)) / p.remainingNet;
        f = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
    }
    const int n = p.phase;
    // In the last section a fraction from 0.5 to just under 1 counts as 0.5, so 0.7 gives 733 + 96
    // = 829 and the bar fills completely only at 1.
    auto halved = [](float fraction) { return fraction >= 0.5f && fraction < 1.0f ? 0.5f : fraction; };
    // Arcade phases 4 to 6 use the section one index lower, and phase 3 adds nothing: phase 4 at
    // 0.5 gives 471 + 65.5 = 536.5.
    if (p.arcade) {
        if (n == 1 || n == 2) return SumOf(n) + f * kSectionLength[n];
        if (n >= 4 && n <= 6) return SumOf(n - 1) + (n == 6 ? halved(f) : f) * kSectionLength[n - 1];
        return 0.0f;
    }
    if (n >= 1 && n <= 5) return SumOf(n) + (n == 5 ? halved(f) : f) * kSectionLength[n];
    return 0.0f;
}

void CUISectionBar::Start() {
    CUISectionProgress p;
    p.goal = GmMgr_IsGoal();
    p.arcade = BackupMgr_GetGameMode() != 0 ? 1 : 0;
    p.phase = StageMgr_GetPhaseIndex();
    p.haveData = StageMgr_GetPhaseRemaining(&p.remaining) && StageMgr_GetPhaseRemainingNet(&p.remainingNet) ? 1 : 0;
    p.distance = CharacterGetRunDistance();
    StartWith(p);
}

void CUISectionBar::StartWith(const CUISectionProgress& progress) {
    m_state = 0;
    m_active = 1;
    m_timer = 0.0f;
    m_goal = progress.goal;
    m_target += ReachedLength(progress);
    m_characterType = PlayerMgrGetCharacterType();
    Pose(m_face, 3, static_cast<float>(m_characterType));
    Pose(m_face, 0, 0.0f);
    m_face.SetLoop(false);
    Pose(m_bar, 0, 0.0f);
    m_speedFactor = 1.0f;
    m_faceX = kStart;
    // Fill frames per update that cover the way in 30 updates: a target of 925 gives 759 / 30 /
    // 8.56, about 2.96. A target below kStart gives a negative speed, but then the first moving
    // update goes straight to ReachTarget.
    m_speed = (m_target - kStart) / 30.0f / kUnitsPerFrame;
}

void CUISectionBar::Finish(int animate) {
    if (!animate) {
        m_active = 0;
        return;
    }
    m_state = 5;
    Play(m_face, 1);
}

void CUISectionBar::SkipToEnd() {
    if (m_finished) {
        return;
    }
    PoseEnd(m_face, 0);
    Play(m_face, 2, true);
    m_face.Evaluate(false);
    m_faceX = std::max(m_target, kStart);
    m_finished = 1;
    m_fillFrame = FillFrameOf(m_target);
    PoseEnd(m_bar, 0);
    Pose(m_bar, 2, m_fillFrame);
    if (m_goal) {
        Play(m_bar, 3);
        m_state = 4;
    } else {
        m_moving = 1;
        m_state = 3;
    }
}

// Snaps face and fill to the exact target, since the last step can overshoot. Without a goal the
// state stays 3, where m_finished stops the fill while the face goes on looping.
void CUISectionBar::ReachTarget() {
    m_faceX = std::max(m_target, kStart);
    m_fillFrame = FillFrameOf(m_target);
    Pose(m_bar, 2, m_fillFrame);
    m_timer = 0.0f;
    m_finished = 1;
    if (m_goal) {
        m_state = 4;
        Play(m_bar, 3);
    }
}

void CUISectionBar::Update() {
    if (!m_active) {
        return;
    }
    switch (m_state) {
    case 0:
        m_timer += 1.0f;
        if (m_timer > 10.0f) {
            m_timer = 0.0f;
            m_state = 1;
        }
        break;
    case 1:
        Step(m_bar, 1.0f);
        if (Ended(m_bar)) {
            Pose(m_bar, 2, m_fillFrame);
            m_state = 2;
        }
        break;
    case 2:
        Step(m_face, 1.0f);
        Pose(m_bar, 2, m_fillFrame);
        if (Ended(m_face)) {
            Play(m_face, 2, true);
            m_state = 3;
        }
        break;
    case 3:
        if (!m_moving) {
            m_timer += 1.0f;
            if (m_timer > 15.0f) {
                m_moving = 1;
                m_timer = 0.0f;
            }
        }
        if (m_moving && !m_finished) {
            if (m_faceX < m_target) {
                // Brakes near the end, for speed 2.96 within about 50 units. m_timer was zeroed
                // when the movement began, so it counts braking updates; the speed cancels out and
                // the face moves 8.56, 4.28, then 2.85 units, until the 0.1 floor keeps it from
                // stalling.
                if (m_speed > 1.0f && m_speed * 17.0f > m_target - m_faceX) {
                    m_timer += 1.0f;
                    m_speedFactor = std::max(1.0f / (m_speed * m_timer), 0.1f);
                }
                m_fillFrame += m_speedFactor * m_speed;
                m_faceX += m_speed * kUnitsPerFrame * m_speedFactor;
                Pose(m_bar, 2, m_fillFrame);
            }
            if (m_faceX >= m_target) {
                ReachTarget();
            }
        }
        Step(m_face, 1.0f);
        break;
    case 4:
        Step(m_bar, 1.0f);
        Step(m_face, 1.0f);
        break;
    case 5:
        Step(m_face, 1.0f);
        Pose(m_bar, 2, m_fillFrame);
        if (Ended(m_face)) {
            m_state = 6;
            Play(m_bar, 1);
        }
        break;
    case 6:
        Step(m_bar, 1.0f);
        if (Ended(m_bar)) {
            m_state = kIdle;
            m_active = 0;
        }
        break;
    default:
        break;
    }
}

void CUISectionBar::Draw() {
    if (!m_active || m_pCrops == nullptr || !BeginDraw()) {
        return;
    }
    DrawAt(m_face, m_faceX, m_faceY);
    DrawAt(m_bar, 0.0f, 0.0f);
}
