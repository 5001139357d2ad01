/*
 * Runs one boss gesture as a small state machine and grades the attack in a second one beside it.
 * BeginGesture enters at state 1 and goes through the roulette, while StartInput jumps straight to
 * state 3; from there an answer or a timeout leads to state 4, which lasts one update and returns
 * to idle. Update advances both machines once per call, and the HUD is updated first so that its
 * answers belong to the same frame. The grade machine is fed by two events that must arrive in
 * order: the record first, then the delay.
 */
#include "boss/gesture_recognizer.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss_attack.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "oxmere/ox_debug.h"
#include "runner/auto_play.h"
#include "sound/sound_mgr.h"
#include "ui/boss_widgets.h"
#include "ui/gesture_widgets.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_scalar.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kListenerPriority = 2;
// Hit indexes start at 0, so this is the third hit. It is answered with the start button instead
// of a direction.
constexpr int kFinalHit = 2;
constexpr int kAutoPlayGestureParam = 4;
constexpr float kRankHoldFrames = 64.0f;
constexpr int32_t kPanelKindTap = 22;
constexpr uint64_t kLampPeriodMs = 500;
constexpr uint64_t kLampOnMs = 250;

bool IsRedemptionPlay() { return BackupMgr_GetGameMode() == 0; }

void Raise(const char* name) {
    EventDispatch::GenerateEvent(name, nullptr);
    OxPrint("EventDispatch::GenerateEvent--%s\r\n", name);
}

// An unknown code gives -1, which matches no target once a gesture has begun.
int32_t DirectionOfCode(int32_t code) {
    switch (code) {
    case kGestureCodeUp: return kGestureUp;
    case kGestureCodeDown: return kGestureDown;
    case kGestureCodeLeft: return kGestureLeft;
    case kGestureCodeRight: return kGestureRight;
    default: return -1;
    }
}

}  // namespace

BossGestureRankScore BossGestureRankOf(const AttackBossRankRecord& r) {
    BossGestureRankScore out{};
    if (r.count <= 1) {
        out.base = 1.0f;
    } else if (r.count == 2) {
        out.base = 0.8f;
    } else if (r.count == 3) {
        out.base = 0.7f;
    } else {
        out.base = std::max(0.0f, 1.0f - 0.1f * static_cast<float>(r.count));
    }
    const float off = std::fabs(r.value - r.target);
    if (r.success == 0) {
        out.accuracy = 0.0f;
    } else if (r.range > off && r.range != 0.0f) {
        out.accuracy = 1.0f - 0.5f * off / r.range;
    } else {
        // A success outside the range, or with a zero range, keeps half the accuracy, and the zero
        // range never reaches the division.
        out.accuracy = 0.5f;
    }
    out.score = out.accuracy * out.base;
    out.rank = out.score >= 0.9f ? 0 : out.score >= 0.7f ? 1 : out.score >= 0.5f ? 2 : out.score > 0.0f ? 3 : 4;
    return out;
}

BossBattleGestrue::BossBattleGestrue(BossAttack* attack) : RvTask(attack), m_attack(attack) {
    // The swaps keep m_order a permutation of the four directions, so four gestures in a row ask
    // for four different ones.
    for (int n = 3; n >= 1; --n) {
        const int32_t k = ZeRandInt(n);
        const int32_t t = m_order[n];
        m_order[n] = m_order[k];
        m_order[k] = t;
    }
    m_arrowStep = ZeRandInt(2);
    // A step of 0 would leave the highlight on one slot for good, so it becomes -1.
    if (m_arrowStep == 0) {
        m_arrowStep = -1;
    }
    // The nothrow form gives null when memory runs out, which is why the methods test m_hud and
    // m_prompt before use and the gesture can run without them.
    m_hud = new (std::nothrow) CUIGesture();
    m_prompt = new (std::nothrow) CUIGesturePrompt();
    EventDispatch::AddListener("BossSpringGestureSuccess", this, &BossBattleGestrue::OnSpringSuccess, kListenerPriority);
    EventDispatch::AddListener("BossSpringGestureFailure", this, &BossBattleGestrue::OnSpringFailure, kListenerPriority);
    EventDispatch::AddListener("AttackBossRankSet", this, &BossBattleGestrue::OnRankSet, kListenerPriority);
    EventDispatch::AddListener("AttackBossRank", this, &BossBattleGestrue::OnRank, kListenerPriority);
}

BossBattleGestrue::~BossBattleGestrue() {
    delete m_hud;
    delete m_prompt;
    EventDispatch::RemoveListener("BossSpringGestureSuccess", this);
    EventDispatch::RemoveListener("BossSpringGestureFailure", this);
    EventDispatch::RemoveListener("AttackBossRankSet", this);
    EventDispatch::RemoveListener("AttackBossRank", this);
}

int32_t BossBattleGestrue::GetTarget() const {
    return m_gestureIndex < 0 ? -1 : m_order[m_gestureIndex % 4];
}

void BossBattleGestrue::BeginGesture() {
    ++m_gestureIndex;
    // Successive gestures spin in opposite directions.
    m_arrowStep = -m_arrowStep;
    m_state = 1;
    m_arrowFrames = static_cast<float>(ScriptMgr_GetGlobalInt("PREPARE_GESTURE_PAUSE_FRAME"));
    m_rouletteLeft = ScriptMgr_GetGlobalNumber("PREPARE_GESTURE_FRAME");
    // -1 is the position before the first move: a step of 1 lights slot 0 first, a step of -1
    // lights slot 2.
    m_arrowSlot = -1;
    m_arrowFrame = 0;
    m_inputTaken = 0;
    const std::pair<int, int> range = AutoPlayGetParamRange(kAutoPlayGestureParam);
    m_autoPlayDelay = static_cast<int32_t>(static_cast<float>(range.first) +
                                           ZeRandFloat(static_cast<float>(range.second - range.first)));
    if (m_hud != nullptr) {
        m_hud->Open();
    }
}

// Enters the input state directly, so neither the roulette nor the HUD countdown is started here.
void BossBattleGestrue::StartInput() {
    m_state = 3;
    m_inputTaken = 0;
    if (m_prompt != nullptr) {
        m_prompt->Show(0, 1);
    }
    const int32_t hit = m_attack != nullptr ? m_attack->GetHitIndex() : -1;
    if (IsRedemptionPlay()) {
        // In arcade play the earlier hits leave the cooldown as it was, because they are answered
        // with a direction, which PollInput accepts without looking at the cooldown.
        m_tapCooldown = hit == 0 ? 40.0f : 50.0f;
    } else if (hit == kFinalHit) {
        m_tapCooldown = 50.0f;
    }
    PanelMgr_SetKind(kPanelKindTap);
}

bool BossBattleGestrue::IsHudFinished() const { return m_hud != nullptr && m_hud->IsTimeUp() != 0; }

void BossBattleGestrue::HidePrompt() {
    if (m_prompt != nullptr) {
        m_prompt->Hide();
    }
}

int BossBattleGestrue::CheckDirection(int32_t code) {
    m_inputTaken = 1;
    return DirectionOfCode(code) != GetTarget() ? 1 : 0;
}

void BossBattleGestrue::StepRoulette() {
    m_rouletteLeft -= 1.0f;
    // The test is "greater than", so a slot stays lit one update longer than m_arrowFrames: with 5
    // it is lit on count 0 and replaced on the seventh update.
    if (static_cast<float>(m_arrowFrame) > m_arrowFrames) {
        m_arrowFrame = 0;
    }
    if (m_arrowFrame == 0) {
        // Walks both ways round the four slots.
        m_arrowSlot = ((m_arrowSlot + m_arrowStep) % 4 + 4) % 4;
        const int32_t d = kRouletteSequence[m_arrowSlot];
        if (m_hud != nullptr) {
            for (int i = 0; i < 4; ++i) {
                m_hud->SetArrowState(i, 0);
            }
            m_hud->SetArrowState(d, 1);
        }
        // The stop is allowed only in the last five holds and only on the target. With 5 frames
        // per arrow that means fewer than 25 left; a step of 1 either way passes all four slots in
        // four moves, so the target comes up at most three moves after the first allowed one.
        if (m_arrowFrames * 5.0f > m_rouletteLeft && d == GetTarget()) {
            if (m_attack != nullptr) {
                m_attack->SetStartDelay(0.0f);
            }
            m_state = 3;
            if (m_hud != nullptr) {
                m_hud->StartCountdown((m_attack != nullptr ? m_attack->GetWindow() : 0.0f) * 30.0f, d);
            }
            if (!IsRedemptionPlay()) {
                EventDispatch::GenerateEvent("OnGestureDirectionConfirm", nullptr);
            }
        }
    }
    ++m_arrowFrame;
}

void BossBattleGestrue::PollInput() {
    if (m_inputTaken != 0 || m_attack == nullptr || !m_attack->IsGestureOpen()) {
        return;
    }
    // The cooldown runs only while the attack's gesture window is open, since the return above
    // skips it otherwise.
    if (m_tapCooldown > 0.0f) {
        m_tapCooldown -= GetFrameDeltaGS();
    }
    const bool newAttack = UseNewRedemptionAttack() != 0;
    const bool finalHit = m_attack->GetHitIndex() == kFinalHit;
    bool answered = false;
    int wrong = 0;
    if (!newAttack) {
        if (!finalHit) {
            int32_t code = 0;
            // Directions pressed in the same frame are ranked by this chain: up, down, left,
            // right. Code 0 means no press.
            if (InputMgr_IsUpTrigger(0)) {
                code = kGestureCodeUp;
            } else if (InputMgr_IsDownTrigger(0)) {
                code = kGestureCodeDown;
            } else if (InputMgr_IsLeftTrigger(0)) {
                code = kGestureCodeLeft;
            } else if (InputMgr_IsRightTrigger(0)) {
                code = kGestureCodeRight;
            }
            if (code != 0) {
                wrong = CheckDirection(code);
                answered = true;
            }
        } else if (m_tapCooldown <= 0.0f && InputMgr_IsStartTriggerPrimary()) {
            m_inputTaken = 1;
            answered = true;
        }
    } else if (m_tapCooldown <= 0.0f && InputMgr_IsStartTriggerPrimary()) {
        m_inputTaken = 1;
        answered = true;
    }
    // Auto-play answers directions only, and correctly. The delay is cut to a whole number at each
    // poll: 10 less a frame delta of 1.5 leaves 8, so fractions shorten the wait.
    if (!answered && AutoPlayIsEnabled() && !newAttack && !finalHit) {
        m_autoPlayDelay = static_cast<int32_t>(static_cast<float>(m_autoPlayDelay) - GetFrameDelta());
        if (m_autoPlayDelay <= 0) {
            m_inputTaken = 1;
            answered = true;
            wrong = 0;
        }
    }
    if (BossDemo_IsActive()) {
        // The demo plays by itself: the keys count for nothing.
        answered = false;
        wrong = 0;
        // Clears what a key press may have set above; left at 1, it would end the polling before
        // the reticle reaches the target.
        m_inputTaken = 0;
        if (m_attack->IsReticleOnTarget()) {
            m_inputTaken = 1;
            answered = true;
        }
    }
    if (!answered) {
        return;
    }
    // A start-button answer leaves this at 0, so it counts as right. Listeners get the address of
    // a local and must not keep it after the call.
    int32_t value = wrong;
    EventDispatch::GenerateEvent("OnGestureInput", &value);
    OxPrint("EventDispatch::GenerateEvent--OnGestureInput\r\n--%d", value);
    // Set after the event, so a state that a listener sets during the call is overwritten.
    m_state = 4;
    if ((!IsRedemptionPlay() || !newAttack) && !finalHit && m_hud != nullptr) {
        if (wrong != 0) {
            m_hud->ShowInputResult(1);
        } else {
            SoundMgr_PlaySE(0xC0002, 1.0f);
            m_hud->ShowInputResult(0);
        }
    }
}

void BossBattleGestrue::Update() {
    if (m_hud != nullptr) {
        m_hud->Update();
    }
    if (m_prompt != nullptr) {
        m_prompt->UpdateCountUp();
    }
    switch (m_state) {
    case 1:
        // Without a HUD there is no opening to wait for, and the roulette starts on the next
        // update.
        if (m_hud == nullptr || m_hud->IsSettled() != 0) {
            m_state = 2;
        }
        break;
    case 2:
        StepRoulette();
        break;
    case 3:
        // Running out of time shows the same result as a wrong answer, but this path raises no
        // "OnGestureInput".
        if (IsHudFinished()) {
            if (m_hud != nullptr) {
                m_hud->ShowInputResult(1);
            }
            m_state = 4;
        } else {
            PollInput();
            // PollInput may just have moved to state 4, and then the lamps are left for that state
            // to switch off.
            if (m_state == 3) {
                const uint64_t ms = OxStopwatchToMilliseconds0(OxStopwatchElapsed0());
                // On for the first half of each period: 1,700 ms leaves 200 and lights the pair,
                // 1,800 ms leaves 300 and darkens it.
                const int on = (ms % kLampPeriodMs) < kLampOnMs ? 1 : 0;
                SetOutputLampPair(on, on);
            }
        }
        break;
    case 4:
        SetOutputLampPair(0, 0);
        m_state = 0;
        break;
    default:
        break;
    }
    UpdateRank();
}

// State 1 has no case here: a stored rank waits until OnRank supplies the delay.
void BossBattleGestrue::UpdateRank() {
    switch (m_rankState) {
    case 2:
        if (m_rankDelay > 0.0f) {
            m_rankDelay -= GetFrameDeltaGS();
        } else {
            m_rankState = 3;
            m_rankDelay = 0.0f;
        }
        break;
    case 3:
        if (m_hud != nullptr) {
            m_hud->ShowGrade(m_rank);
        }
        // State 3 lasts a single update, so the score is added once per grade, with or without a
        // HUD.
        Score_AddBossClear(m_rank);
        m_rankState = 4;
        break;
    case 4:
        m_rankHold -= GetFrameDelta();
        if (m_rankHold <= 0.0f) {
            m_rankState = 5;
        }
        break;
    case 5:
        if (m_hud != nullptr) {
            m_hud->HideGrade();
        }
        m_rankState = 0;
        break;
    default:
        break;
    }
}

// Arcade play draws the HUD alone until the final hit, which draws the prompt first and the HUD
// over it. Redemption play draws only the prompt.
void BossBattleGestrue::Draw() {
    const bool arcade = !IsRedemptionPlay();
    const int32_t hit = m_attack != nullptr ? m_attack->GetHitIndex() : -1;
    if (arcade && hit != kFinalHit) {
        if (m_hud != nullptr) m_hud->Draw();
        return;
    }
    if (m_prompt != nullptr) m_prompt->DrawGeneralLow();
    if (arcade && hit == kFinalHit && m_hud != nullptr) m_hud->Draw();
}

void BossBattleGestrue::OnSpringSuccess(void*) {
    if (GetBossBattleSystem() == nullptr) {
        return;
    }
    Raise("OnBossAttackGestureEndSuccess");
    UIMgr_ResultBannerSetBossFlag();
}

void BossBattleGestrue::OnSpringFailure(void*) {
    if (GetBossBattleSystem() == nullptr) {
        return;
    }
    Raise("OnBossAttackGestureEndFailure");
}

// Takes the rank at once and keeps no pointer to the record. A new record restarts the grade
// machine from whatever state it is in.
void BossBattleGestrue::OnRankSet(void* arg) {
    if (arg == nullptr) {
        return;
    }
    m_rankState = 1;
    m_rank = BossGestureRankOf(*static_cast<const AttackBossRankRecord*>(arg)).rank;
}

// Accepted only in state 1, so a delay without a record, or a second delay for the same record, is
// ignored.
void BossBattleGestrue::OnRank(void* arg) {
    if (arg == nullptr || m_rankState != 1) {
        return;
    }
    m_rankDelay = *static_cast<const float*>(arg);
    m_rankHold = kRankHoldFrames;
    m_rankState = 2;
}
