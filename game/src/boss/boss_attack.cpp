/*
 * Runs the close attack on the boss: the boss approaches the runner, the player answers up to
 * three hits with gestures and a reticle, and a success or fail outro hands over to the next
 * battle phase. UpdateAttack drives nested state machines for approach, hits and outro, each
 * reporting its end by setting its own state to -1. Gesture events arrive between updates and only
 * close the answer window and set the succeeding flag; the hit states act on these later. The
 * slow-motion timers both schedule the impact and index the curve that sets GameSpeed. Bind,
 * SetActive(true) and BeginAttack come first, in that order.
 */
#include "boss/boss_attack.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/pause_mgr.h"
#include "app/payout_ctrl.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/boss_audio.h"
#include "boss/boss_demo.h"
#include "boss/boss_move.h"
#include "boss/boss_object.h"
#include "boss/boss_visual.h"
#include "boss/gesture_recognizer.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/game_log.h"
#include "cabinet/ticket.h"
#include "oxmere/ox_debug.h"
#include "runner/boss_attack_gauge.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "scene/entity_obj.h"
#include "sound/sound_mgr.h"
#include "track/keyframe_curve.h"
#include "ui/boss_widgets.h"
#include "ui/ui_mgr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace {

constexpr int kListenerPriority = 2;
// Index of the third hit; it is compared both with m_hitIndex and with the phase's own attack
// step.
constexpr int kFinalHit = 2;
constexpr int32_t kAttackLogGroup = 6;
constexpr int kAnimApproachDown = 12;
constexpr int kAnimApproachHold = 13;
// Counted by Tick from a gesture answer to OnHit, in hit state 1 only.
constexpr float kAnswerHitDelay = 0.5f;
// Put into the fade timer once the fade-out has been sent. It is far longer than the lead in which
// the timer runs, so the fade is not sent twice.
constexpr float kFadeFired = 100.0f;
constexpr float kSwayEpsilon = 0.00001f;

bool IsRedemptionPlay() { return BackupMgr_GetGameMode() == 0; }

void Raise(const char* name) {
    EventDispatch::GenerateEvent(name, nullptr);
    OxPrint("EventDispatch::GenerateEvent--%s\r\n", name);
}

// Arguments follow time, value, slopes, flags, while the CurveKey constructor takes slopes and
// flags first.
void AddKey(KeyframeCurve* curve, float time, float value, float inSlope, float outSlope, int32_t flags) {
    curve->InsertKey(new CurveKey(inSlope, outSlope, flags, time, value));
}

std::unique_ptr<KeyframeCurve> NewCurve() { return std::unique_ptr<KeyframeCurve>(new KeyframeCurve()); }

BossBattlePhase* CurrentPhase() {
    BossBattleSystem* battle = GetBossBattleSystem();
    return battle != nullptr ? battle->GetCurrentPhase() : nullptr;
}

bool HasAttackStep() {
    const BossBattlePhase* phase = CurrentPhase();
    return phase != nullptr && phase->GetAttackStep() != nullptr;
}

Drovik* BossObject() {
    Boss* boss = GetBoss();
    return boss != nullptr ? boss->GetDrovik() : nullptr;
}

// The offset turned by the rotation part of the runner's world matrix.
ZeVector3 TurnByRunner(const ZeVector3& offset) {
    const ZeMatrix world = CharacterGetWorldMatrix();
    // With w = 0 the matrix's translation drops out and only the turn is applied.
    const ZeVector in{offset.x, offset.y, offset.z, 0.0f};
    ZeVector out{};
    ZeMatrixTransformVector(&out, &world, &in);
    return ZeVector3{out.x, out.y, out.z};
}

// Turns an offset given in the runner's own frame into a world position, so an offset stays in the
// same place relative to the runner whichever way it faces.
ZeVector3 RunnerPlus(const ZeVector3& offset) {
    const ZeVector runner = CharacterGetPosition();
    const ZeVector3 turned = TurnByRunner(offset);
    return ZeVector3{runner.x + turned.x, runner.y + turned.y, runner.z + turned.z};
}

}  // namespace

// Identity stands until Bind reads the body node.
BossHitPoint::BossHitPoint() { ZeMatrixIdentity(&matrix); }
BossHitPoint::~BossHitPoint() = default;

// Game speed over the slow-motion span of hits 1 and 2, both of which last 1.0 in total. It stays
// near 1 until 0.2, falls to about 0.1 at 0.25, holds there until 0.4 and is back near 1 at the
// end. The fall therefore starts about when hit 1 lands, whose lead is 0.2.
std::unique_ptr<KeyframeCurve> BossAttackCurveH() {
    std::unique_ptr<KeyframeCurve> c = NewCurve();
    AddKey(c.get(), 0.0007641166f, 1.001477f, 0.0f, 0.0f, 0);
    AddKey(c.get(), 0.2004719f, 0.9942484f, -0.1355663f, -0.1355663f, 0);
    AddKey(c.get(), 0.2531064f, 0.1007275f, -1.332386f, FLT_MAX, 25);
    AddKey(c.get(), 0.4020177f, 0.1016935f, 0.8822922f, 0.8822922f, 0);
    AddKey(c.get(), 0.5470459f, 0.6766973f, 2.317876f, 2.317876f, 0);
    AddKey(c.get(), 0.9971650f, 0.9982355f, 0.0f, 0.0f, 0);
    return c;
}

std::unique_ptr<KeyframeCurve> BossAttackCurveF(bool demo) {
    const float l1 = demo ? 0.8f : 0.0981609f;
    const float l2 = demo ? 0.8f : 0.0991268f;
    std::unique_ptr<KeyframeCurve> c = NewCurve();
    AddKey(c.get(), 0.0007641166f, 0.9989107f, 0.0f, 0.0f, 0);
    AddKey(c.get(), 0.2263861f, 0.9377822f, -0.9659321f, -0.9659321f, 0);
    AddKey(c.get(), 0.3088219f, l1, -1.332386f, FLT_MAX, 25);
    AddKey(c.get(), 0.4836473f, l2, 0.8822922f, 0.8822922f, 0);
    AddKey(c.get(), 0.6273800f, 0.6741306f, 2.317876f, 2.317876f, 0);
    AddKey(c.get(), 0.9971650f, 0.9956688f, 0.0f, 0.0f, 0);
    return c;
}

// For a miss of hit 1 or 2: almost a standstill (0.005) between 0.07 and 0.08, then 0.97 again by
// 0.2, well before the lead of 0.8 runs out.
std::unique_ptr<KeyframeCurve> BossAttackCurveM() {
    std::unique_ptr<KeyframeCurve> c = NewCurve();
    AddKey(c.get(), 0.0f, 0.9989107f, 0.0f, 0.0f, 0);
    AddKey(c.get(), 0.04f, 0.9977822f, -0.9659321f, -0.9659321f, 0);
    AddKey(c.get(), 0.07f, 0.005f, -1.332386f, FLT_MAX, 25);
    AddKey(c.get(), 0.08f, 0.005f, 0.8822922f, 0.8822922f, 0);
    AddKey(c.get(), 0.2f, 0.9741306f, 2.317876f, 2.317876f, 0);
    AddKey(c.get(), 0.9971650f, 1.0f, 0.0f, 0.0f, 0);
    return c;
}

// Blend factor from the start offset (0) to the end offset (1) of the approach. The time of the
// last key, 1.0, is also the length of the approach, since UpdateApproach reads it from there.
std::unique_ptr<KeyframeCurve> BossAttackApproachCurve() {
    std::unique_ptr<KeyframeCurve> c = NewCurve();
    AddKey(c.get(), 0.0010482180f, -0.0008058017f, 0.7431253f, 0.7431253f, 0);
    AddKey(c.get(), 0.2621943f, 0.7655728f, 1.7753990f, 1.7753990f, 0);
    AddKey(c.get(), 0.6084567f, 1.0000160f, 0.0146095f, 0.0146095f, 0);
    AddKey(c.get(), 1.0f, 1.0f, 0.0f, 0.0f, 0);
    return c;
}

namespace {

// The lead is the time from the strike's start to its impact, and the length is the slow motion
// after it; their sum is the span covered by the speed curve.
std::unique_ptr<BossHitPoint> NewHitPoint(const char* name, int32_t node, float lead, float length, int32_t points,
                                          std::unique_ptr<KeyframeCurve> curve) {
    std::unique_ptr<BossHitPoint> p(new BossHitPoint());
    p->name = name;
    p->node = node;
    p->lead = lead;
    p->length = length;
    p->points = points;
    p->speedCurve = std::move(curve);
    return p;
}

}  // namespace

BossAttack::BossAttack(RvTask* parent) : RvTask(parent) {
    m_approachCurve = BossAttackApproachCurve();
    // Read once, so the curve of the final hit keeps the demo state of construction time.
    const bool demo = BossDemo_IsActive() != 0;
    m_hitPoints[0] = NewHitPoint("Boss_HitPoint_1", 41, 0.2f, 0.8f,
                                 static_cast<int32_t>(ScriptMgr_GetGlobalNumber("BOSS_HIT_POINTS_1")), BossAttackCurveH());
    m_hitPoints[1] = NewHitPoint("Boss_HitPoint_2", 40, 0.24f, 0.76f,
                                 static_cast<int32_t>(ScriptMgr_GetGlobalNumber("BOSS_HIT_POINTS_2")), BossAttackCurveH());
    m_hitPoints[2] = NewHitPoint("Boss_HitPoint_3", 30, 0.26f, 0.74f, 0, BossAttackCurveF(demo));
    // OnMiss takes only the timing and the speed curve from the miss points; the position shown
    // still comes from the hit point that was missed.
    m_missPoint12 = NewHitPoint("Boss_HitPoint_1_2_MISS", 42, 0.8f, 0.2f, 0, BossAttackCurveM());
    std::unique_ptr<KeyframeCurve> miss = NewCurve();
    // The script rule is indexed from 1: six keys, with columns 1 to 5 giving time, value, in
    // slope, out slope and flags.
    for (int i = 1; i <= 6; ++i) {
        const double k = i;
        AddKey(miss.get(), ScriptMgr_CallRuleNumber("GetBossHitMissCure", k, 1.0),
               ScriptMgr_CallRuleNumber("GetBossHitMissCure", k, 2.0), ScriptMgr_CallRuleNumber("GetBossHitMissCure", k, 3.0),
               ScriptMgr_CallRuleNumber("GetBossHitMissCure", k, 4.0),
               static_cast<int32_t>(ScriptMgr_CallRuleNumber("GetBossHitMissCure", k, 5.0)));
    }
    m_missPoint3 = NewHitPoint("Boss_HitPoint_3_MISS", 42, ScriptMgr_CallRuleNumber("GetBossHitMissTimes", 1.0),
                               ScriptMgr_CallRuleNumber("GetBossHitMissTimes", 2.0), 0, std::move(miss));
    // A failed allocation leaves null, which is why each use of m_gesture is guarded.
    m_gesture = new (std::nothrow) BossBattleGestrue(this);
    m_rankWidget.reset(new CUIBossAttackRank());
    m_rankWidget->Start(1.0f, 0);
    m_redemptionPrompt.reset(new CUIBossAttackCall());
    m_hint.reset(new BossAttackGauge());
}

// The listeners are registered with this object as owner, so they have to go even if
// SetActive(false) was never called.
BossAttack::~BossAttack() { EventDispatch::RemoveOwner(this); }

// Takes a snapshot of the three body nodes; later body motion does not move the hit points.
// Without a body the matrices keep their old contents.
void BossAttack::Bind() {
    Boss* boss = GetBoss();
    m_movement = boss != nullptr ? boss->GetMovementController() : nullptr;
    m_animation = boss != nullptr ? boss->GetAnimationController() : nullptr;
    m_visual = boss != nullptr ? boss->GetVisualController() : nullptr;
    Drovik* object = boss != nullptr ? boss->GetDrovik() : nullptr;
    EntityObj* body = object != nullptr ? object->GetBody() : nullptr;
    for (std::unique_ptr<BossHitPoint>& hit : m_hitPoints) {
        if (body != nullptr) {
            body->GetNodeMatrix(&hit->matrix, hit->node);
        }
    }
    // Elements 12 to 14 are the position. The offset has to follow the node read, which overwrites
    // the whole matrix.
    m_hitPoints[2]->matrix.m[13] += -1.0f;
    m_hitPoints[2]->matrix.m[14] += 1.0f;
}

// Switching on only registers the listeners and lets Update run; the attack itself waits for
// BeginAttack.
void BossAttack::SetActive(bool active) {
    m_active = active;
    if (active) {
        // Keeps a repeated activation from registering the handlers twice.
        if (!m_listening) {
            EventDispatch::AddListener("OnBossBattleOutroStart", this, &BossAttack::OnOutroStart, kListenerPriority);
            EventDispatch::AddListener("OnBossBattleOutroEnd", this, &BossAttack::OnOutroEnd, kListenerPriority);
            EventDispatch::AddListener("OnGestureInput", this, &BossAttack::OnGestureInput, kListenerPriority);
            EventDispatch::AddListener("OnGestureDirectionConfirm", this, &BossAttack::OnDirectionConfirm,
                                       kListenerPriority);
            m_listening = true;
        }
        return;
    }
    if (m_listening) {
        EventDispatch::RemoveListener("OnBossBattleOutroStart", this);
        EventDispatch::RemoveListener("OnBossBattleOutroEnd", this);
        EventDispatch::RemoveListener("OnGestureInput", this);
        EventDispatch::RemoveListener("OnGestureDirectionConfirm", this);
        m_listening = false;
    }
    m_attackState = -1;
    // Update no longer runs after this, so a slow-motion value left here would stay in force.
    GameSpeed = 1.0f;
}

void BossAttack::BeginAttack() {
    if (IsRedemptionPlay()) {
        CameraRestartType();
        // BeginHit increments the index before use. Starting from -1 plays hits 0, 1 and 2, while
        // starting from 1 goes straight to the final hit, index 2.
        m_hitIndex = UseNewRedemptionAttack() != 0 ? -1 : 1;
    } else {
        m_hitIndex = -1;
    }
    m_attackState = 0;
}

// The window is loaded together with the start delay, so both have to be tested: an answer during
// the delay does not count.
bool BossAttack::IsGestureOpen() const { return m_startDelay <= 0.0f && m_window > 0.0f && HasAttackStep(); }

bool BossAttack::GetHitPointMatrix(ZeMatrix* out) const {
    if (out == nullptr) {
        return false;
    }
    const BossHitPoint* hit = GetHitPoint(m_hitIndex);
    if (hit == nullptr) {
        // An index outside 0 to 2 yields identity along with false, so the output is defined in
        // either case.
        ZeMatrixIdentity(out);
        return false;
    }
    *out = hit->matrix;
    return true;
}

const BossHitPoint* BossAttack::GetHitPoint(int i) const {
    return (i >= 0 && i < 3) ? m_hitPoints[i].get() : nullptr;
}

bool BossAttack::IsReticleOnTarget() const { return m_rankWidget != nullptr && m_rankWidget->IsInZone() != 0; }

// The jackpot result decides only in redemption play outside the demo with the draw switch on; in
// other cases the bonus is allowed.
bool BossAttack::CanAwardBossBonus() const {
    if (IsRedemptionPlay() && BossDemo_IsActive() == 0 && BackupMgr_GetJackpotDrawSwitch() != 0) {
        return PayoutCtrl_IsJackpot() != 0;
    }
    return true;
}

int BossAttack::GetFailAnimation() const {
    switch (m_hitIndex) {
    case 0: return kBossAnimVictory1;
    case 1: return kBossAnimVictory2;
    case 2: return kBossAnimVictory3;
    // Id 0 has no camera B clip, so the fail outro then ends in the same step that starts it.
    default: return 0;
    }
}

// The factor is also the play speed of the hit motions in OnHit, which keeps the timers in step
// with them. GameSpeed slows both the clock and thus the slow-motion span itself.
void BossAttack::Tick(float* timer) const { *timer -= GetFrameDeltaGS() / 60.0f * kTimeScale; }

// Stage 0 is set when the approach ends, 1 to 3 as the hits land, and 4 on a miss or on success.
void BossAttack::SetHintStage(int32_t stage) {
    m_hintStage = stage;
    if (m_hint != nullptr) {
        m_hint->Start(stage);
    }
}

void BossAttack::Update() {
    if (!PauseMgr_IsLevelBelow(3) || !m_active) {
        return;
    }
    const bool hasStep = HasAttackStep();
    // A game speed of 0 is left as it is, so this code does not restart a stopped game.
    if (GameSpeed > 0.0f) {
        if (hasStep && slowLength > 0.0f && m_speedCurve != nullptr) {
            // Total minus both remaining timers is the elapsed time. With a lead of 0.2 and a
            // length of 0.8 the curve is read at 0 when the strike starts, at 0.2 on impact and at
            // 0.5 when half a second of length remains.
            m_currentSpeed = m_speedCurve->Evaluate(slowTotal - slowLead - slowLength);
            GameSpeed = m_currentSpeed;
        } else {
            GameSpeed = 1.0f;
        }
    }
    // The runner sways only outside a slow-motion span. During one the blend restarts from 0 and
    // the base position follows the runner, so the sway later resumes from where the runner
    // stands.
    if (hasStep && slowLead <= kSwayEpsilon && slowLength <= kSwayEpsilon) {
        SwayRunner();
    } else {
        m_swayBlend = 0.0f;
        m_savedRunnerPosition = CharacterGetPosition();
    }
    UpdateAttack();
    // State 0 is set by OnOutroEnd on failure. The voice follows when the timer has run out, and
    // state 1 tells the fail outro that this has happened.
    if (m_outroEndState == 0) {
        m_outroEndTimer -= GetFrameDeltaGS() / 60.0f;
        if (m_outroEndTimer <= 0.0f) {
            if (Boss* boss = GetBoss(); boss != nullptr && boss->GetAudioController() != nullptr) {
                boss->GetAudioController()->PlayOutroEndVoice();
            }
            m_outroEndState = 1;
        }
    }
    if (m_rankWidget) m_rankWidget->Update();
    if (m_redemptionPrompt) m_redemptionPrompt->Update();
    if (m_hint) m_hint->Update();
}

void BossAttack::SwayRunner() {
    const float seconds = GetFrameDeltaGS() / 60.0f;
    // The blend grows during the attack and shrinks after it. It matters at the start because the
    // cosine of a zero phase is 1, and an unblended offset would throw the runner to full
    // amplitude at once.
    m_swayBlend += (m_inAttack ? 1.0f : -1.0f) * m_swayBlendRate * seconds;
    m_swayBlend = std::min(1.0f, std::max(0.0f, m_swayBlend));
    m_swayPhase.x += m_swayRate.x * seconds;
    m_swayPhase.y += m_swayRate.y * seconds;
    m_swayPhase.z += m_swayRate.z * seconds;
    const ZeVector3 offset{std::cos(m_swayPhase.x) * m_swayAmplitude.x * m_swayBlend,
                           std::cos(m_swayPhase.y) * m_swayAmplitude.y * m_swayBlend,
                           std::cos(m_swayPhase.z) * m_swayAmplitude.z * m_swayBlend};
    const ZeVector3 turned = TurnByRunner(offset);
    // Built from the saved position, not the current one, so the offsets do not add up from update
    // to update.
    CharacterSetPosition(ZeVector{m_savedRunnerPosition.x + turned.x, m_savedRunnerPosition.y + turned.y,
                                  m_savedRunnerPosition.z + turned.z, 1.0f});
}

// Runs 0, 2, 3 (approach), 4 (hits), then 5 on success or 6 on failure, and returns to -1. An
// inner state machine is reset to 0 on entry to the state that drives it.
void BossAttack::UpdateAttack() {
    switch (m_attackState) {
    case 0:
        if (m_visual) m_visual->SetShowRequest(false);
        m_inAttack = true;
        m_attackState = 2;
        break;
    case 2:
        if (m_visual) m_visual->SetShowRequest(true);
        Raise("OnBossAttackGestureStart");
        m_approachState = 0;
        m_attackState = 3;
        break;
    case 3:
        UpdateApproach();
        if (m_approachState == -1) {
            m_hitState = 0;
            m_attackState = 4;
        }
        break;
    case 4:
        UpdateHits();
        if (m_hitState == -1) {
            m_inAttack = false;
            // The flag is whatever the last answer or time-out left; a single failed hit ends the
            // whole attack.
            if (succeeding) {
                m_attackState = 5;
                m_successState = 0;
                if (m_gesture) m_gesture->HidePrompt();
                SetHintStage(4);
            } else {
                float seconds = 2.0f;
                EventDispatch::GenerateEvent("BossMusicEnd", &seconds);
                m_attackState = 6;
                m_failState = 0;
                if (m_gesture) m_gesture->HidePrompt();
            }
        }
        break;
    case 5:
        UpdateSuccessOutro();
        if (m_successState == -1) {
            GameLog_SetGroupResult(kAttackLogGroup, 1);
            if (Drovik* object = BossObject()) object->SetModelEnableDraw(0);
            if (m_visual) m_visual->BuildEffects8And9();
            // Cleared before NextPhase, so a state set during that call is not overwritten.
            m_attackState = -1;
            if (BossBattleSystem* battle = GetBossBattleSystem()) battle->NextPhase();
            OxPrint("Boss end success!!\r\n");
        }
        break;
    case 6:
        UpdateFailOutro();
        if (m_failState == -1) {
            GameLog_SetGroupResult(kAttackLogGroup, 2);
            // OnOutroEnd normally raises this event. If its half-second timer has not finished by
            // now, the event is raised here so that the phase change does not go ahead without it.
            if (m_outroEndState != 1) {
                OxPrint("!!!WARNING!!!Event_OnBossBattleOutroEnd_state:%d\r\n", m_outroEndState);
                EventDispatch::GenerateEvent("BossSpringGestureFailure", nullptr);
                OxPrint("!!!WARNING!!!EventDispatch::GenerateEvent--BossSpringGestureFailure\r\n");
            }
            if (Drovik* object = BossObject()) object->SetModelEnableDraw(0);
            m_attackState = -1;
            if (BossBattleSystem* battle = GetBossBattleSystem()) battle->NextPhase();
            OxPrint("Boss end fail!!\r\n");
        }
        break;
    default:
        break;
    }
}

// Steps: place the boss (0), blend it towards the runner (1), wait for the hold motion to end (2),
// and in redemption play open the prompt (3) and wait for it to close (4). Elsewhere state 2
// finishes the approach directly.
void BossAttack::UpdateApproach() {
    const float seconds = GetFrameDeltaGS() / 60.0f;
    switch (m_approachState) {
    case 0: {
        if (m_animation) m_animation->PlayAnimDefault(kAnimApproachDown);
        if (m_movement) {
            m_movement->FaceDirection(ZeVector3{m_approachFrom.x - m_approachTo.x, m_approachFrom.y - m_approachTo.y,
                                                m_approachFrom.z - m_approachTo.z});
            BossMoveTarget target;
            target.position = RunnerPlus(m_approachFrom);
            const ZeMatrix world = CharacterGetWorldMatrix();
            ZeQuatFromMatrix(&target.rotation, &world);
            target.duration = 0.1f;
            m_movement->SetTarget(target, m_moveFlag, false);
        }
        if (m_animation) m_animation->PlayAnimDefault(kAnimApproachHold);
        m_approachTime = 0.0f;
        m_cueTime = 0.0f;
        m_cuePlayed = false;
        m_approachState = 1;
        break;
    }
    case 1: {
        const CurveKey* last = m_approachCurve->GetKey(m_approachCurve->GetKeyCount() - 1);
        // With the approach curve built above this is 1.0 second of game-speed time.
        const float end = last != nullptr ? last->time : 0.0f;
        if (m_approachTime <= end) {
            // The curve passes slightly over 1 near 0.61; the cap keeps the boss from overshooting
            // the end offset.
            const float s = std::min(1.0f, m_approachCurve->Evaluate(m_approachTime));
            const ZeVector3 blend{(1.0f - s) * m_approachFrom.x + s * m_approachTo.x,
                                  (1.0f - s) * m_approachFrom.y + s * m_approachTo.y,
                                  (1.0f - s) * m_approachFrom.z + s * m_approachTo.z};
            // The world position is worked out afresh each update, so the boss stays with a moving
            // runner. At time 0.262 the factor is about 0.77, a little over three quarters of the
            // way.
            if (m_movement) m_movement->SetTargetPosition(RunnerPlus(blend), m_moveFlag, false);
            m_approachTime += seconds;
            m_cueTime += seconds;
            if (m_cueTime > m_approachCueTime && !m_cuePlayed) {
                m_cuePlayed = true;
                Boss* boss = GetBoss();
                BossAudioController* audio = boss != nullptr ? boss->GetAudioController() : nullptr;
                if (audio != nullptr) {
                    if (IsRedemptionPlay()) {
                        audio->PlayApproachVoiceRedemption();
                    } else {
                        audio->PlayApproachVoice();
                    }
                }
            }
        } else {
            // The demo gets the prompt event but no hint gauge.
            if (BossDemo_IsActive() == 0 && m_hint != nullptr) {
                m_hint->SetVisible(1);
                SetHintStage(0);
            }
            Raise("OnAttackTheBossHintPrompt");
            m_approachState = 2;
        }
        break;
    }
    case 2:
        if (m_animation != nullptr && m_animation->IsAnimPlaying(kAnimApproachHold)) {
            // The voice cue may lie beyond the end of the blend, so its clock carries on here; the
            // flag keeps it to one play.
            m_cueTime += seconds;
            if (m_cueTime > m_approachCueTime && !m_cuePlayed) {
                m_cuePlayed = true;
                Boss* boss = GetBoss();
                if (boss != nullptr && boss->GetAudioController() != nullptr) {
                    boss->GetAudioController()->PlayApproachVoice();
                }
            }
            break;
        }
        if (IsRedemptionPlay()) {
            if (m_redemptionPrompt) m_redemptionPrompt->Open();
            m_approachState = 3;
        } else {
            m_approachState = -1;
        }
        break;
    case 3:
        // Without the prompt widget states 3 and 4 fall through, so the attack does not hang.
        if (m_redemptionPrompt == nullptr || m_redemptionPrompt->IsSequenceDone()) {
            if (m_redemptionPrompt) m_redemptionPrompt->Close();
            m_approachState = 4;
        }
        break;
    case 4:
        if (m_redemptionPrompt == nullptr || m_redemptionPrompt->IsClosed()) {
            m_approachState = -1;
        }
        break;
    default:
        break;
    }
}

// Loads the timing of the phase's current step and moves on to the next hit point. Without a step
// it returns before touching the index or timers. The caller has to advance the phase's step
// first.
void BossAttack::BeginHit() {
    CameraCaptureType();
    BossBattlePhase* phase = CurrentPhase();
    const BossAttackStep* step = phase != nullptr ? phase->GetAttackStep() : nullptr;
    if (step == nullptr) {
        return;
    }
    m_startDelay = step->start;
    m_window = step->window;
    m_nextDelay = step->pause;
    ++m_hitIndex;
    m_shownHit = (m_hitIndex >= 0 && m_hitIndex < 3) ? m_hitPoints[m_hitIndex].get() : nullptr;
    // The argument is the address of a member, so listeners receive a pointer to the hit point
    // pointer, which is null for an index outside 0 to 2.
    EventDispatch::GenerateEvent("OnBossQTEShow", &m_shownHit);
    OxPrint("EventDispatch::GenerateEvent--OnBossQTEShow\r\n");
    EventDispatch::GenerateEvent("OnBossReticuleShow", &m_shownHit);
    OxPrint("EventDispatch::GenerateEvent--OnBossReticuleShow\r\n");
    const bool redemption = IsRedemptionPlay();
    // The new redemption attack and the final step open the reticle at once and take input
    // directly. Other steps begin a gesture, and outside redemption play OnDirectionConfirm opens
    // the reticle later.
    if ((redemption && UseNewRedemptionAttack() != 0) || phase->attackStep == kFinalHit) {
        m_rankWidget->OpenWindow(1);
        m_rankWidget->Start(1.0f, 1);
        if (m_gesture) m_gesture->StartInput();
    } else {
        if (redemption) {
            m_rankWidget->OpenWindow(1);
            m_rankWidget->Start(1.0f, 1);
        }
        if (m_gesture) m_gesture->BeginGesture();
    }
}

// State 0 prepares the first hit. State 1 runs gesture hits, state 5 runs hits answered with the
// reticle, state 8 holds the result on screen, state 7 plays the strike or miss in slow motion,
// and state 2 puts the runner back and finishes. Outside redemption play hits 0 and 1 use state 1
// and the final hit uses 5, 8 and 7; redemption play starts in 5.
void BossAttack::UpdateHits() {
    BossBattlePhase* phase = CurrentPhase();
    switch (m_hitState) {
    case 0:
        m_savedRunnerPosition = CharacterGetPosition();
        if (phase != nullptr) phase->BeginAttackSteps();
        BeginHit();
        succeeding = true;
        m_hitState = IsRedemptionPlay() ? 5 : 1;
        break;
    case 1:
        // The branches below form a chain that serves one timer per update: start delay, answer
        // window, hit delay, lead, length, then the pause before the next hit. A failure is tested
        // first and cuts the chain short.
        if (!succeeding) {
            if (phase == nullptr || phase->attackStep != kFinalHit) {
                OnMiss();
                if (m_animation) m_animation->StopCameraB();
            }
            m_hitState = 7;
        } else if (m_startDelay > 0.0f) {
            Tick(&m_startDelay);
            m_startDelay = std::max(0.0f, m_startDelay);
        } else if (m_gesture != nullptr && m_gesture->IsPreparing()) {
            // The roulette runs.
        } else if (m_window > 0.0f) {
            // In this state the window has no countdown of its own; the gesture display decides
            // when time is up. The miss follows on the next update.
            if (m_gesture == nullptr || m_gesture->IsHudFinished()) {
                m_window = 0.0f;
                succeeding = false;
                Raise("OnGestureWindowTimeOut");
                if (!IsRedemptionPlay()) m_rankWidget->SetOutcome(1);
            }
        } else if (m_hitDelay > 0.0f) {
            Tick(&m_hitDelay);
            if (m_hitDelay <= 0.0f) {
                m_hitDelay = 0.0f;
                OnHit();
            }
        } else if (slowLead > 0.0f) {
            Tick(&slowLead);
            if (slowLead <= 0.0f) {
                // The lead has run out, so this is the moment of impact.
                slowLead = 0.0f;
                ApplyHit();
            }
        } else if (slowLength > 0.0f) {
            Tick(&slowLength);
            slowLength = std::max(0.0f, slowLength);
        } else if (m_nextDelay >= 0.0f) {
            Tick(&m_nextDelay);
            if (m_nextDelay <= 0.0f) {
                m_nextDelay = 0.0f;
                const int32_t next = phase != nullptr ? phase->NextAttackStep() : -1;
                if (next < 0) {
                    m_hitState = 2;
                } else if (next == kFinalHit) {
                    // No BeginHit here: the window is still 0 from the last answer and the index
                    // is 1, so state 5 calls BeginHit itself and the index becomes 2.
                    m_hitState = 5;
                } else {
                    BeginHit();
                }
            }
        }
        break;
    case 2:
        CharacterSetPosition(m_savedRunnerPosition);
        m_hitState = -1;
        break;
    case 5:
        if (succeeding) {
            // A window closed by an answer (a start delay still running keeps it waiting).
            if (m_window <= 0.0f) {
                // A closed window means a right answer if the index is already final or the new
                // redemption attack runs, as each of its hits passes through here. Otherwise it is
                // the window left from the previous hit, and the next hit has to begin.
                if (m_hitIndex == kFinalHit || UseNewRedemptionAttack() != 0) {
                    m_resultFrames = 15.0f;
                    m_hitState = 8;
                    if (m_gesture) m_gesture->HidePrompt();
                    SoundMgr_PlaySE(0xC0002, 1.0f);
                } else {
                    BeginHit();
                }
            } else if (m_startDelay > 0.0f) {
                Tick(&m_startDelay);
            } else {
                Tick(&m_window);
                // Closing the window by time counts as a failure, which the other branch picks up
                // on the next update.
                if (m_window <= 0.0f) {
                    if (m_gesture) m_gesture->HidePrompt();
                    m_window = 0.0f;
                    succeeding = false;
                    Raise("OnGestureWindowTimeOut");
                }
            }
        } else {
            m_resultFrames = 30.0f;
            m_rankWidget->SetOutcome(1);
            m_hitState = 8;
            if (m_gesture) m_gesture->HidePrompt();
            if (Boss* boss = GetBoss(); boss != nullptr && boss->GetAudioController() != nullptr) {
                boss->GetAudioController()->PlayFailSE();
            }
        }
        break;
    case 7:
        if (slowLead > 0.0f) {
            Tick(&slowLead);
            Tick(&m_fadeTimer);
            // Only a miss fades the screen out. For hits 1 and 2 the timer starts at 0.8 - 0.6 =
            // 0.2, so the fade comes 0.6 before the lead ends.
            if (!succeeding && m_fadeTimer <= 0.0f) {
                UIMgr_SetFadeOut();
                OxPrint("BossAttack--UIMgr_SetFadeOut\r\n");
                m_fadeTimer = kFadeFired;
            }
            if (slowLead <= 0.0f) {
                slowLead = 0.0f;
                if (succeeding) ApplyHit();
                if (!IsRedemptionPlay()) {
                    float delay = succeeding ? 16.0f : 50.0f;
                    EventDispatch::GenerateEvent("AttackBossRank", &delay);
                }
            }
        } else if (slowLength > 0.0f) {
            Tick(&slowLength);
            slowLength = std::max(0.0f, slowLength);
        } else if (m_nextDelay >= 0.0f) {
            Tick(&m_nextDelay);
            if (m_nextDelay <= 0.0f) {
                m_nextDelay = 0.0f;
                if (!succeeding) {
                    // No further hit is begun after a failure, so m_hitIndex keeps the missed hit
                    // and GetFailAnimation can choose by it.
                    m_hitState = 2;
                } else if (phase != nullptr && phase->NextAttackStep() >= 0) {
                    // The phase's step has just advanced; BeginHit reads that step, and state 5
                    // then waits for its answer.
                    BeginHit();
                    m_hitState = 5;
                } else {
                    m_hitState = 2;
                }
            }
        }
        break;
    case 8:
        // Counts updates rather than seconds, so slow motion does not stretch it. From 15 it falls
        // below 0 on the 16th update, from 30 on the 31st.
        m_resultFrames -= 1.0f;
        if (m_resultFrames < 0.0f) {
            if (succeeding) {
                OnHit();
                m_rankWidget->Start(1.0f, 0);
            } else {
                OnMiss();
                if (m_animation) m_animation->StopCameraB();
                CameraRestartType();
                m_rankWidget->Start(1.0f, 0);
                SoundMgr_PlaySE(0x6001A, 1.0f);
            }
            m_hitState = 7;
        }
        break;
    default:
        break;
    }
}

// Starts the strike: it arms the slow-motion timers and plays the hit motion with its camera clip.
// Score and effects wait for ApplyHit at the end of the lead.
void BossAttack::OnHit() {
    BossHitPoint* hit = (m_hitIndex >= 0 && m_hitIndex < 3) ? m_hitPoints[m_hitIndex].get() : nullptr;
    if (hit == nullptr) {
        return;
    }
    slowLead = hit->lead;
    slowLength = hit->length;
    slowTotal = hit->lead + hit->length;
    // Points into the hit point, which keeps ownership of the curve.
    m_speedCurve = hit->speedCurve.get();
    CharacterBossAttackStart();
    Boss* boss = GetBoss();
    if (boss != nullptr && boss->GetAudioController() != nullptr) {
        boss->GetAudioController()->PlayStrikeSE();
    }
    static const int kHitAnims[3] = {kBossAnimHit1, kBossAnimHit2, kBossAnimHit3};
    if (m_hitIndex == kFinalHit) {
        if (BossDemo_IsActive() != 0) {
            float seconds = 8.0f;
            EventDispatch::GenerateEvent("BossMusicEnd", &seconds);
        } else {
            SoundMgr_StopBGM();
        }
    }
    if (m_animation) m_animation->PlayAnimWithClips(kHitAnims[m_hitIndex], kTimeScale, -1);
}

// Counterpart of OnHit for a failed answer: the timing and speed curve come from a miss point, and
// no score is given.
void BossAttack::OnMiss() {
    if (m_hitIndex < 0 || m_hitIndex > 2) {
        return;
    }
    BossHitPoint* miss = m_hitIndex == kFinalHit ? m_missPoint3.get() : m_missPoint12.get();
    static const float kMoves[3][3] = {{9.0f, 1.0f, -20.0f}, {-10.0f, 1.0f, -20.0f}, {-2.0f, 12.0f, -20.0f}};
    BossHitPoint* hit = m_hitPoints[m_hitIndex].get();
    // Shifts the stored position itself, so the reticle, drawn from this matrix, moves away too.
    // The shift stays until Bind reads the nodes again.
    hit->matrix.m[12] += kMoves[m_hitIndex][0];
    hit->matrix.m[13] += kMoves[m_hitIndex][1];
    hit->matrix.m[14] += kMoves[m_hitIndex][2];
    slowLead = miss->lead;
    slowLength = miss->length;
    slowTotal = miss->lead + miss->length;
    m_fadeTimer = miss->lead - 0.6f;
    m_speedCurve = miss->speedCurve.get();
    CharacterBossAttackStart();
    Boss* boss = GetBoss();
    if (boss != nullptr && boss->GetAudioController() != nullptr) {
        boss->GetAudioController()->PlayStrikeSE();
    }
    SoundMgr_StopBGM();
    static const int kMissAnims[3] = {kBossAnimFrozen, 25, 25};
    static const float kMissSpeeds[3] = {0.5f, 0.5f, 0.3f};
    // Freeze frame 4 holds the boss in the pose reached just after frame 4. Hits 2 and 3 share a
    // motion but play it at different speeds.
    if (m_animation) m_animation->PlayAnimWithClips(kMissAnims[m_hitIndex], kMissSpeeds[m_hitIndex], 4);
    SetHintStage(4);
}

// Runs at impact, when the lead has run out. Hits 1 and 2 add their scripted points; the final hit
// adds none here, since its reward was settled when the answer came in.
void BossAttack::ApplyHit() {
    Boss* boss = GetBoss();
    BossAudioController* audio = boss != nullptr ? boss->GetAudioController() : nullptr;
    if (m_hitIndex == 0 || m_hitIndex == 1) {
        if (audio) {
            if (m_hitIndex == 0) audio->PlayHit1(); else audio->PlayHit2();
        }
        Score_AddBossHit(static_cast<uint32_t>(m_hitPoints[m_hitIndex]->points));
        if (m_visual) m_visual->StartBlink();
        SetHintStage(m_hitIndex + 1);
        if (!IsRedemptionPlay()) m_rankWidget->Start(1.0f, 0);
    } else if (m_hitIndex == kFinalHit) {
        if (audio) audio->PlayHit3();
        if (m_visual) m_visual->StartBlink();
        SetHintStage(3);
    }
    if (m_visual && m_hitIndex >= 0 && m_hitIndex <= 2) m_visual->TriggerHit(m_hitIndex);
}

void BossAttack::UpdateSuccessOutro() {
    Drovik* object = BossObject();
    // The camera clip decides the end of the outro, not the body motion.
    if (m_animation == nullptr || !m_animation->IsClipBPlaying(kBossAnimHit3)) {
        if (object) object->SetModelEnableDraw(0);
        if (m_visual) m_visual->SetShowRequest(false);
        Raise("BossSpringGestureSuccess");
        if (m_visual) m_visual->BuildEffects8And9();
        m_successState = -1;
    }
    // The motion can end before the camera clip; the body is then hidden early, and this block
    // runs again on each update until the clip is over.
    if (m_animation == nullptr || !m_animation->IsAnimPlaying(kBossAnimHit3)) {
        if (object) object->SetModelEnableDraw(0);
        if (m_visual) m_visual->BuildEffects8And9();
    }
}

void BossAttack::UpdateFailOutro() {
    switch (m_failState) {
    case 0:
        Raise("OnAttackTheBossFailPrompt");
        m_failPromptTime = 0.0f;
        m_failState = 2;
        break;
    case 2: {
        OxPrint("BossAttack--PlayAnimation(GetFailAnim())\r\n");
        const int anim = GetFailAnimation();
        if (m_animation) m_animation->PlayAnimDefault(anim);
        if (Boss* boss = GetBoss(); boss != nullptr && boss->GetAudioController() != nullptr) {
            boss->GetAudioController()->PlayFailVoice();
        }
        // Brings back the picture that the miss faded out in hit state 7.
        UIMgr_SetFadeIn();
        // Waits in state 3 only if the clip really started. With no camera, or an id without a
        // clip, the outro ends here and the attack can go on to the next phase.
        if (m_animation != nullptr && m_animation->IsClipBPlaying(anim)) {
            OxPrint("BossAttack--UIMgr_SetFadeIn()\r\n");
            m_failState = 3;
        } else {
            OxPrint("BossAttack--PlayAnimation(GetFailAnim()) end1\r\n");
            if (m_visual) m_visual->SetShowRequest(false);
            m_failState = -1;
        }
        break;
    }
    case 3:
        if (m_animation == nullptr || !m_animation->IsClipBPlaying(GetFailAnimation())) {
            OxPrint("BossAttack--PlayAnimation(GetFailAnim()) end2\r\n");
            if (m_visual) m_visual->SetShowRequest(false);
            m_failState = -1;
        }
        break;
    default:
        break;
    }
}

void BossAttack::OnOutroStart(void*) {
    if (succeeding) {
        if (Boss* boss = GetBoss(); boss != nullptr && boss->GetAudioController() != nullptr) {
            boss->GetAudioController()->PlayOutroVoice();
        }
    }
}

void BossAttack::OnOutroEnd(void*) {
    if (!succeeding) {
        m_outroEndState = 0;
        // Half a second of game-speed time until Update plays the outro-end voice.
        m_outroEndTimer = 0.5f;
        EventDispatch::GenerateEvent("BossSpringGestureFailure", nullptr);
        OxPrint("EventDispatch::GenerateEvent--BossSpringGestureFailure\r\n");
    } else if (m_visual) {
        m_visual->StartEffect8();
    }
}

void BossAttack::OnGestureInput(void* arg) {
    if (arg == nullptr || !IsGestureOpen()) {
        return;
    }
    // The argument points to an int32_t: 0 is the right gesture, other values are wrong.
    const bool wrong = *static_cast<const int32_t*>(arg) != 0;
    // Closing the window makes IsGestureOpen false, so only the first answer to a hit counts.
    m_window = 0.0f;
    m_hitDelay = kAnswerHitDelay;
    const bool redemption = IsRedemptionPlay();
    if (m_hitIndex == kFinalHit) {
        // The final hit needs three things at once: the right gesture, the reticle in its zone,
        // and the bonus allowed. If the jackpot gate says no, even a perfect answer becomes a
        // miss.
        if (!wrong && IsReticleOnTarget() && CanAwardBossBonus()) {
            m_rankWidget->SetOutcome(0);
            if (BossDemo_IsActive() == 0) {
                TicketMgr_AwardJackpot();
                TicketMgr_ResetJackpot();
                // Read after the award and the reset, so it is the counter's value at that point
                // that is added to the tickets paid out.
                const uint32_t pending = TicketMgr_GetCounterC();
                if (TicketMgr_CanPay() != 0 && pending != 0 && BackupMgr_GetRedemptionOption48() == 0) {
                    TicketMgr_AddJackpotTicketsOut(pending);
                }
            }
            GmMgr_SetBossSuccess();
        } else {
            succeeding = false;
            m_rankWidget->SetOutcome(1);
        }
    } else if (redemption && UseNewRedemptionAttack() != 0) {
        // In the new redemption attack the earlier hits need the reticle in its zone too; in the
        // branches below the gesture alone decides.
        if (!wrong && IsReticleOnTarget()) {
            m_rankWidget->SetOutcome(0);
        } else {
            succeeding = false;
            m_rankWidget->SetOutcome(1);
        }
    } else if (wrong) {
        succeeding = false;
        if (redemption) {
            m_rankWidget->Start(1.0f, 0);
        } else {
            m_rankWidget->SetOutcome(1);
        }
    } else {
        m_rankWidget->SetOutcome(0);
    }
}

// Outside redemption play the reticle opens only once the direction is confirmed; in redemption
// play BeginHit has already opened it.
void BossAttack::OnDirectionConfirm(void*) {
    if (IsRedemptionPlay() || m_rankWidget == nullptr) {
        return;
    }
    m_rankWidget->OpenWindow(1);
    m_rankWidget->Start(1.0f, 1);
}

void BossAttack::Draw() {
    // An index of -1, before the first hit, draws no reticle. The same range check means the
    // matrix lookup below finds a hit point.
    if (m_rankWidget && m_hitIndex >= 0 && m_hitIndex <= 2) {
        // The reticule stands over the struck point of the current hit.
        ZeMatrix hit;
        GetHitPointMatrix(&hit);
        m_rankWidget->Draw(ZeVector{hit.m[12], hit.m[13], hit.m[14], 1.0f});
    }
    if (m_redemptionPrompt) m_redemptionPrompt->Draw();
    if (m_hint) m_hint->Draw();
}
