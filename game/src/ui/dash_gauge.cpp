/*
 * Runs the dash gauge: rings raise a target, the level climbs to it, and a full gauge lets the
 * start button begin a dash that burns the level down to zero. Each Update steps the hint, handles
 * the start button, then calls UpdateLevel and poses the gauge from the new level. The state bits
 * and m_finishingSoon link the dash calls with UpdateLevel, so that the script events, the lamps
 * and the panel follow one dash from start to finish. Load has to run before anything can be
 * drawn, but the level logic works without the players.
 */
#include "ui/widgets.h"

#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "oxmere/ox_debug.h"
#include "render/env_mgr.h"
#include "runner/character.h"
#include "scene/scene_layer.h"
#include "ui/demo.h"
#include "ui/tutorial.h"
#include "ui/tessaly.h"
#include "ui/ui_mgr.h"

#include <cmath>
#include <new>

namespace {

constexpr int kBank = 45;
constexpr int32_t kDepth = 5000;
constexpr int kSpriteLayer = 52;
constexpr int32_t kPanelDash = 18;
constexpr int32_t kPanelGame = 8;

void Pose(CTsPlayer* player, int32_t motion, float frame) {
    if (player == nullptr) return;
    player->SetMotion(motion);
    player->SetFrame(frame);
    player->Evaluate(false);
}

// Plays `motion` once from frame 0.
void PlayOnce(CTsPlayer* player, int32_t motion) {
    if (player == nullptr) return;
    player->SetMotion(motion);
    player->SetLoopCount(1);
    player->SetFrame(0.0f);
}

// A missing player or a negative frame count counts as ended, so the hint states still move on
// when nothing could be loaded.
bool MotionEnded(const CTsPlayer* player) {
    if (player == nullptr) return true;
    const int32_t count = player->GetFrameCount();
    return count < 0 || player->GetFrame() >= static_cast<float>(count);
}

void Raise(const char* name) { EventDispatch::GenerateEvent(name, nullptr); }

}  // namespace

float UI_GetPositiveParameter(const char* name) {
    const float v = ScriptMgr_GetGlobalNumber(name);
    // Rejects NaN, infinity, zero and negatives, because the caller below divides by the result.
    if (std::isfinite(v) && v > 0.0f) return v;
    OxPrint("%s is not a positive number; 1.0 is used\n", name);
    return 1.0f;
}

float CUIDashGauge::s_burnTime = 1.0f;

CUIDashGauge::CUIDashGauge() {
    s_burnTime = UI_GetPositiveParameter("DASH_BURN_DOWN_TIME");
    // The rate is the share of the gauge burnt per second: a burn time of 8 gives 0.125.
    m_burnRate = 1.0f / s_burnTime;
}

CUIDashGauge::~CUIDashGauge() {
    delete m_pGauge;
    delete m_pHint;
    delete m_pGaugeScene;
    delete m_pHintScene;
    delete m_pCrops;
    SetOutputLampPair(0, 0);
}

void CUIDashGauge::Load() {
    // The crops mark the load as done, so a repeated call does not replace the players and scenes.
    if (m_pCrops != nullptr) return;
    m_pCrops = TsCreateCrops(kBank, 82, 94);
    m_pGaugeScene = TsCreateScene(DataMgr_GetBankFile(kBank, 2));
    m_pHintScene = TsCreateScene(DataMgr_GetBankFile(kBank, 3));
    m_pGauge = new (std::nothrow) CTsPlayer();
    m_pHint = new (std::nothrow) CTsPlayer();
    for (CTsPlayer* p : {m_pGauge, m_pHint}) {
        if (p == nullptr) continue;
        p->Start(m_pCrops, p == m_pGauge ? m_pGaugeScene : m_pHintScene, false, 1.0f, kDepth);
        Pose(p, 0, 0.0f);
    }
}

bool CUIDashGauge::InGameMode() { return ModeCtrl_GetMode() == 9; }

float CUIDashGauge::PerRingValue(int dashCount) {
    const float v = ScriptMgr_CallRuleNumber("GetPerRingPickUpValue", static_cast<double>(dashCount));
    return std::isfinite(v) ? v : 0.0f;
}

void CUIDashGauge::StartDash() {
    // The exact comparison works because Fill stores 1 and UpdateLevel cuts the level to a target
    // that is itself cut to 1. Below full, the call still burns the level but sets no kStarted, so
    // no start or finish event is raised.
    if (m_level == 1.0f) {
        Raise("OnDashStarted");
        m_state |= kStarted;
        if (!UIMgr_ResultBannerGetDashFlag()) UIMgr_ResultBannerSetDashFlag();
        if (InGameMode()) {
            SetOutputLampPair(1, 1);
            PanelMgr_SetKind(kPanelDash);
        }
        m_burnRate = 1.0f / s_burnTime;
    }
    m_state |= kDashing;
    // With the target at zero the gauge does not refill by itself once the burn ends.
    m_target = 0.0f;
    m_finishingSoon = 0;
}

void CUIDashGauge::Fill() {
    m_target = 1.0f;
    m_level = 1.0f;
}

void CUIDashGauge::AddToTarget(float x) {
    float t = m_target + x;
    // Written as a negated test so that NaN also becomes 0.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    m_target = t;
}

void CUIDashGauge::TutorialRefill() {
    if (!CharacterIsDashing() && Tutorial_IsActive()) AddToTarget(1.0f);
}

// UpdateLevel stops the burn on kPaused alone. Once the finishing event is out only kPausedSoon is
// set, so the last part of the dash burns on through a pause.
void CUIDashGauge::Pause() { m_state |= m_finishingSoon ? kPausedSoon : (kPaused | kPausedSoon); }

void CUIDashGauge::Resume() { m_state &= ~(kPaused | kPausedSoon); }

void CUIDashGauge::CutShort() {
    m_state &= ~(kPaused | kPausedSoon);
    // The level is only ever lowered here. From 0.01 it can no longer cross the 0.3 mark in
    // UpdateLevel, so the finishing event is raised here unless it is already out.
    if ((m_state & kDashing) && (m_state & kStarted) && m_level > 0.01f) {
        m_level = 0.01f;
        if (!m_finishingSoon) {
            Raise("OnDashFinishingSoon");
            m_finishingSoon = 1;
        }
    }
}

void CUIDashGauge::Flash(int motion, int hold) {
    m_flashMotion = motion;
    m_flashTimer = 0.0f;
    if (hold) m_hold = 1;
}

void CUIDashGauge::Reset() {
    m_level = 0.0f;
    m_target = 0.0f;
    m_lastRings = 0;
    m_state = 0;
    m_finishingSoon = 0;
    m_fullLatch = 0;
    m_hintCount = 0;
    m_pulseTimer = -1.0f;
}

// The hint runs motion 0 in state 1, motion 1 with a loop count of 4 in state 2 and motion 2 in
// state 3, then returns to idle state 0.
void CUIDashGauge::UpdateHint() {
    if (m_hintState == 0) return;
    if (m_pHint != nullptr) {
        m_pHint->Update(1.0f);
        m_pHint->Evaluate(false);
    }
    switch (m_hintState) {
        case 1:
            if (MotionEnded(m_pHint)) {
                if (m_pHint != nullptr) {
                    m_pHint->SetMotion(1);
                    m_pHint->SetLoopCount(4);
                    m_pHint->SetFrame(0.0f);
                }
                m_hintState = 2;
            }
            break;
        case 2:
            // Reaching the last frame is not enough here; the player must also report that it is
            // no longer looping.
            if (MotionEnded(m_pHint) && (m_pHint == nullptr || !m_pHint->GetLoop())) {
                PlayOnce(m_pHint, 2);
                m_hintState = 3;
            }
            break;
        case 3:
            if (MotionEnded(m_pHint)) {
                if (m_pHint != nullptr) {
                    m_pHint->SetMotion(0);
                    m_pHint->SetFrame(0.0f);
                }
                m_hintState = 0;
            }
            break;
        default:
            break;
    }
}

void CUIDashGauge::UpdateLevel() {
    const float dt = GetFrameDelta();
    const uint32_t rings = static_cast<uint32_t>(Score_GetRingCount());
    if (!CharacterIsDashing() && rings > m_lastRings)
        AddToTarget(PerRingValue(m_dashCount) * static_cast<float>(rings - m_lastRings));
    // Updated during a dash as well, so rings collected while dashing are not credited afterwards.
    m_lastRings = rings;

    if ((m_state & kDashing) && !(m_state & kPaused)) {
        const float old = m_level;
        // The delta counts sixtieths of a second. With a burn time of 8 and a delta of 1 the step
        // is 1 / 60 * 0.125, about 0.0021, so a full gauge lasts about 480 frames.
        m_level = old - dt / 60.0f * m_burnRate;
        // Comparing the old and new level catches the one step that crosses 0.3.
        if (old >= 0.3f && m_level < 0.3f && !m_finishingSoon) {
            Raise("OnDashFinishingSoon");
            m_finishingSoon = 1;
        }
        if (m_level < 0.0f) {
            m_level = 0.0f;
            if (m_state & kStarted) {
                Raise("OnDashFinished");
                m_fullLatch = 0;
                m_finishingSoon = 0;
                if (InGameMode()) {
                    SetOutputLampPair(0, 0);
                    PanelMgr_SetKind(kPanelGame);
                }
                // Stops at 4, which bounds the dash count passed to the ring value rule.
                if (m_dashCount < 4) ++m_dashCount;
            }
            m_state &= ~(kDashing | kStarted);
        }
    }
    // Tested afresh rather than as an else, since the block above may just have ended the dash.
    // The fill is 0.025 a frame at a delta of 1, so empty to full takes about 40 frames.
    if (!(m_state & kDashing)) {
        float level = m_level + dt / 60.0f * 1.5f;
        if (level > m_target) level = m_target;
        m_level = level;
        if (m_level >= 1.0f) m_fullLatch = 1;
    }
}

void CUIDashGauge::Update() {
    const float dt = GetFrameDelta();
    UpdateHint();
    if (IsUsable()) {
        // A negative timer means the pulse is off; zero starts it.
        if (m_pulseTimer < 0.0f) m_pulseTimer = 0.0f;
        if (InGameMode()) {
            const uint64_t ms = OxStopwatchToMilliseconds0(OxStopwatchElapsed0());
            const int on = ms % 500 < 250 ? 1 : 0;
            SetOutputLampPair(on, on);
        }
        // The clock runs only while no hint is showing: after 120 frames a hint starts, at most
        // twice until the gauge stops being usable.
        if (m_hintState == 0 && m_hintCount < 2) {
            m_hintClock += dt;
            if (m_hintClock > 120.0f) {
                ++m_hintCount;
                m_hintClock = 0.0f;
                PlayOnce(m_pHint, 0);
                m_hintState = 1;
            }
        }
        if (InputMgr_IsStartTriggerPrimary() && !Demo_IsActive() && !Tutorial_IsActive() && !CharacterIsJumping() &&
            !CharacterIsInSpring())
            StartDash();
    } else {
        Pose(m_pGauge, 2, 0.0f);
        m_pulseTimer = -1.0f;
        if (m_hintState == 2) {
            PlayOnce(m_pHint, 2);
            m_hintState = 3;
        }
        m_hintClock = 0.0f;
        m_hintCount = 0;
    }
    UpdateLevel();
    // Level, pulse and flash pose the same player in this order, so the later one wins. A level of
    // 0.42 shows frame 42 of motion 3.
    if (m_level != 1.0f) Pose(m_pGauge, 3, m_level * 100.0f);
    else Pose(m_pGauge, 4, 0.0f);
    if (m_pulseTimer >= 0.0f) {
        m_pulseTimer += dt;
        Pose(m_pGauge, 2, m_pulseTimer);
        const int32_t count = m_pGauge ? m_pGauge->GetFrameCount() : -1;
        if (m_pulseTimer >= static_cast<float>(count)) m_pulseTimer = 0.0f;
    }
    if (m_flashTimer >= 0.0f) {
        m_flashTimer += dt;
        Pose(m_pGauge, m_flashMotion ? 1 : 0, m_flashTimer);
        // Returning early keeps m_hold at 1 until the flash has run its 10 frames; only then does
        // it become 2.
        if (m_flashTimer < 10.0f) return;
        m_flashTimer = -1.0f;
    }
    if (m_hold == 1) m_hold = 2;
}

void CUIDashGauge::Draw(int flag) {
    if (ZeEnv* env = EnvMgr_GetEnv(kSpriteLayer)) SceneSetCurrentLayer(env);
    if (!flag || !m_visible || m_pGauge == nullptr) return;
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m_pGauge->Draw(&m);
    if (m_hintState >= 1 && m_hintState <= 3 && m_pHint != nullptr) {
        ZeVector3 at{540.0f, 1380.0f, 0.0f};
        ZeMatrixTranslate(&m, &m, &at);
        m_pHint->Draw(&m);
    }
}
