/*
 * Moves the boss through its entrance and its exit with small state machines stepped from Update.
 * In both classes Start fetches the boss's controllers and SetEnabled arms the flight; Start has
 * to come first, because a missing controller just makes its movement, motion or voice drop out.
 * BossFlyBy runs one sequence on a single clock. BossFlyOff keeps three separate states, for the
 * flight, the voice and the on-screen notices, and the flight sets off the voice when the boss
 * settles.
 */
#include "boss/boss_flyby.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/pause_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/boss_audio.h"
#include "boss/boss_demo.h"
#include "boss/boss_move.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "runner/character.h"
#include "sound/sound_mgr.h"
#include "track/keyframe_curve.h"
#include "track/spline_tracker.h"
#include "ui/ui_mgr.h"

#include "oxmere/ox_debug.h"

#include <algorithm>

namespace {

// Pause levels from this one up stop the fly-by.
constexpr uint16_t kPauseLevel = 3;
// Redemption-play marks after the fly-off's construction, in run distance.
constexpr float kMusicLead = 187.0f;
// A fly-off built at run distance 100 gets the marks 100, 177, 285 and 361; its music mark is 287,
// just after the third.
constexpr float kNoticeLeads[4] = {0.0f, 77.0f, 185.0f, 261.0f};
constexpr int32_t kPanelBossMusic = 21;
constexpr int kInfoTickets = 10;
constexpr int kInfoCaution = 9;
constexpr int kInfoParameter = 6;
constexpr int kCueTickets = 0x90007;

ZeVector3 Mix(const ZeVector3& a, const ZeVector3& b, float s) {
    // The factor is not clamped here: 0 gives a, 1 gives b, and values outside that range run past
    // the ends.
    return ZeVector3{a.x * (1.0f - s) + b.x * s, a.y * (1.0f - s) + b.y * s, a.z * (1.0f - s) + b.z * s};
}

float LastKeyTime(const KeyframeCurve* curve) {
    // Keys are stored in time order, so the last one gives the curve's length; a missing curve or
    // key counts as length 0.
    const CurveKey* key = curve != nullptr ? curve->GetKey(curve->GetKeyCount() - 1) : nullptr;
    return key != nullptr ? key->time : 0.0f;
}

bool RedemptionPlay() { return BackupMgr_GetGameMode() == 0; }

// A jump on the next update to `position` in the frame of a new tracker in lane 1, not facing
// along the path.
BossMoveTarget TrackJumpTarget(const ZeVector3& position) {
    BossMoveTarget target;
    target.position = position;
    target.duration = 0.0f;
    target.faceTarget = 0;
    target.trackRelative = 1;
    target.lane = 1;
    target.trackOffset = 0.0f;
    return target;
}

}  // namespace

// ---- BossFlyBy ----

BossFlyBy::BossFlyBy(RvTask* parent) : RvTask(parent), m_curve(std::make_unique<KeyframeCurve>()) {}

// Defined here because the header only forward-declares KeyframeCurve, and unique_ptr needs the
// complete type to delete it.
BossFlyBy::~BossFlyBy() = default;

void BossFlyBy::Start() {
    Boss* boss = GetBoss();
    m_movement = boss != nullptr ? boss->GetMovementController() : nullptr;
    m_animation = boss != nullptr ? boss->GetAnimationController() : nullptr;
    m_audio = boss != nullptr ? boss->GetAudioController() : nullptr;
    m_startPosition = ZeVector3{8.0f, 5.5f, -14.0f};
    m_endPosition = ZeVector3{8.0f, 5.5f, 14.0f};
    // The fourth argument is the time and the fifth the progress. Progress climbs to about 0.467
    // at 2.14 s, stays near there until 4.59 s and falls back to almost 0 at 6.0 s. Between z -14
    // and 14 that takes the boss to about -0.9 and back to nearly -14, so the end position sets
    // the direction and scale but is not reached.
    KeyframeCurve::Build(m_curve.get(), 4, new CurveKey(0.26907768f, 0.26907768f, 0, 0.0f, 0.00012083350f),
                         new CurveKey(0.0f, 0.0f, 0, 2.1409750f, 0.46689600f),
                         new CurveKey(0.0f, 0.0f, 0, 4.5886278f, 0.46763620f),
                         new CurveKey(-0.37391230f, -0.37391230f, 0, 6.0042539f, 0.00055447588f));
    m_animTime = 0.0f;
    m_voiceTime = 2.3f;
    m_hover = 1;
}

void BossFlyBy::SetEnabled(bool enabled) {
    m_enabled = enabled ? 1 : 0;
    // Enabling restarts from state 0 even in mid-flight. A finished flight stays at -1 with the
    // switch still on, so flying again takes another call.
    m_state = enabled ? 0 : -1;
}

float BossFlyBy::GetDuration() const { return LastKeyTime(m_curve.get()); }

void BossFlyBy::Update() {
    if (!PauseMgr_IsLevelBelow(kPauseLevel) || m_enabled == 0) {
        return;
    }
    switch (m_state) {
    case 0: {
        m_elapsed = 0.0f;
        m_animPlayed = 0;
        m_voicePlayed = 0;
        if (m_movement != nullptr) {
            // Sets up the whole track-relative target once; the later steps only replace its
            // position.
            m_movement->SetTarget(TrackJumpTarget(m_startPosition), true, true);
        }
        m_state = 1;
        break;
    }
    case 1:
        if (m_movement != nullptr) {
            const ZeVector3 direction{m_endPosition.x - m_startPosition.x, m_endPosition.y - m_startPosition.y,
                                      m_endPosition.z - m_startPosition.z};
            m_movement->SetFacing(direction, true);
        }
        // StepFlight sets the state to -1 when the flight is over, so state 2 may be written only
        // if it is not. State 1 thus lasts one update, enough to give the facing once.
        if (!StepFlight()) {
            m_state = 2;
        }
        break;
    case 2:
        StepFlight();
        break;
    default:
        break;
    }
}

bool BossFlyBy::StepFlight() {
    if (m_elapsed > GetDuration()) {
        m_state = -1;
        return true;
    }
    // The test is strict, so a start time of 0 fires on the second step, when the clock has left
    // 0. The flag keeps the motion from restarting on each later step; the voice below works the
    // same way.
    if (m_elapsed > m_animTime && m_animPlayed == 0) {
        m_animPlayed = 1;
        if (m_animation != nullptr) {
            m_animation->PlayAnimDefault(kBossAnimIntro);
        }
    }
    if (m_elapsed > m_voiceTime && m_voicePlayed == 0) {
        m_voicePlayed = 1;
        if (m_audio != nullptr) {
            m_audio->PlayAttackVoice();
        }
    }
    const float s = m_curve->Evaluate(m_elapsed);
    if (m_movement != nullptr) {
        m_movement->SetTargetPosition(Mix(m_startPosition, m_endPosition, s), m_hover != 0, false);
    }
    // Advanced after the evaluation, so the first step uses time 0. A delta of 1 adds 1/60 s.
    m_elapsed += GetFrameDeltaGS() / 60.0f;
    return false;
}

// ---- BossFlyOff ----

BossFlyOff::BossFlyOff(RvTask* parent) : RvTask(parent), m_riseCurve(std::make_unique<KeyframeCurve>()) {
    // The mode is read once here for the curve and the marks, while Update reads it again on every
    // call.
    const bool redemption = RedemptionPlay();
    const float riseTime = redemption ? 1.0f : 0.7f;
    KeyframeCurve::Build(m_riseCurve.get(), 2, new CurveKey(0.0f, 0.0f, 0, 0.0f, 0.0f),
                         new CurveKey(2.0f, 2.0f, 0, riseTime, 1.0f));
    if (redemption) {
        // The marks count from where the runner is at construction, not at enabling, so the moment
        // this object is created fixes when the notices and the music come. In arcade play they
        // stay 0 and the notice state stays -1.
        const float start = CharacterGetRunDistance();
        // A mark of 0 lets the demo's flight begin without waiting for the 187 units of lead.
        m_musicMark = BossDemo_IsActive() != 0 ? 0.0f : start + kMusicLead;
        for (int i = 0; i < 4; ++i) {
            m_noticeMarks[i] = start + kNoticeLeads[i];
        }
        m_noticeState = 0;
        m_runDistance = start;
    }
}

BossFlyOff::~BossFlyOff() = default;

void BossFlyOff::Start() {
    Boss* boss = GetBoss();
    m_movement = boss != nullptr ? boss->GetMovementController() : nullptr;
    m_animation = boss != nullptr ? boss->GetAnimationController() : nullptr;
    m_audio = boss != nullptr ? boss->GetAudioController() : nullptr;
}

void BossFlyOff::SetEnabled(bool enabled) {
    m_enabled = enabled ? 1 : 0;
    if (!enabled) {
        // Disabling drops the flight, so enabling again starts over from 0 instead of resuming.
        // The voice and notice states are left as they are and merely stand still while disabled.
        m_flightState = -1;
    } else if (m_flightState == -1) {
        m_flightState = 0;
    }
}

void BossFlyOff::Update() {
    if (m_enabled == 0) {
        return;
    }
    // Runs ahead of the flight, so a voice armed by Settle takes its first step on the next
    // update. In the demo it stays armed and silent.
    if (BossDemo_IsActive() == 0) {
        SoundStep();
    }
    if (!RedemptionPlay()) {
        ArcadeFlight();
        return;
    }
    NoticeStep();
    // Without this option redemption play shows its notices but the flight stays in state 0.
    if (BackupMgr_GetRedemptionOption68() != 0) {
        RedemptionFlight();
    }
    m_runDistance = CharacterGetRunDistance();
}

void BossFlyOff::SoundStep() {
    const float travelled = m_movement != nullptr ? m_movement->GetTravelled() : 0.0f;
    switch (m_soundState) {
    case 0:
        // The voice waits until the boss has travelled one more unit of distance per unit of the
        // runner's speed: at 50 travelled and speed 12 the mark is 62. Only a speed of 0 or less
        // goes straight to state 2.
        m_soundMark = CharacterGetSpeed() + travelled;
        m_soundState = travelled >= m_soundMark ? 2 : 1;
        break;
    case 1:
        if (travelled >= m_soundMark) {
            m_soundState = 2;
        }
        break;
    case 2:
        if (m_audio != nullptr) {
            m_audio->PlayFlyOffVoice();
        }
        m_soundMark = 0.0f;
        m_soundState = -1;
        break;
    default:
        break;
    }
}

void BossFlyOff::NoticeStep() {
    const float run = CharacterGetRunDistance();
    // At most one state passes per update, so a runner who jumps over several marks gets the
    // notices on successive updates, in order.
    switch (m_noticeState) {
    case 0:
        if (run >= m_noticeMarks[0]) {
            m_noticeState = 1;
        }
        break;
    case 1:
        // The demo is held in this state and so shows none of the notices.
        if (run >= m_noticeMarks[1] && BossDemo_IsActive() == 0) {
            UIMgr_SetInfoFadeIn(kInfoTickets, kInfoParameter);
            SoundMgr_PlaySE(kCueTickets, 1.0f);
            // Without the option the sequence ends here, with neither the caution notice nor the
            // fade-out.
            m_noticeState = BackupMgr_GetRedemptionOption68() != 0 ? 2 : 4;
        }
        break;
    case 2:
        if (run >= m_noticeMarks[2]) {
            UIMgr_SetInfoFadeIn(kInfoCaution, kInfoParameter);
            m_noticeState = 3;
        }
        break;
    case 3:
        if (run >= m_noticeMarks[3]) {
            UIMgr_SetInfoFadeOut();
            m_noticeState = 4;
        }
        break;
    default:
        break;
    }
}

void BossFlyOff::Settle() {
    BossMoveTarget target;
    target.position = ZeVector3{0.0f, m_settleHeight, 0.0f};
    target.duration = 1.0f;
    target.faceTarget = 0;
    const ZeMatrix runner = CharacterGetWorldMatrix();
    ZeQuaternion runnerRotation;
    MatToQuat(&runnerRotation, &runner);
    const ZeQuaternion halfTurn{0.0f, 1.0f, 0.0f, 0.0f};
    // Combining the half turn with the runner's rotation makes the boss face the opposite way to
    // the runner.
    QuatMultiply(&target.rotation, halfTurn, runnerRotation);
    target.trackRelative = 1;
    target.lane = 1;
    target.trackOffset = m_settleTrackOffset;
    if (m_movement != nullptr) {
        m_movement->SetTarget(target, m_hover != 0, false);
    }
    // Arms SoundStep, which takes its distance mark on its next call.
    m_soundState = 0;
}

void BossFlyOff::FaceBackward() {
    // A missing movement controller gives a null tracker, so this one test also covers the call on
    // m_movement below.
    const SplineTracker* tracker = m_movement != nullptr ? m_movement->GetTracker() : nullptr;
    if (tracker == nullptr) {
        return;
    }
    const ZeMatrix& t = tracker->GetCurrentTransform();
    // Elements 8 to 10 are the transform's z axis; negated, they point back along the track.
    m_movement->FaceDirection(ZeVector3{-t.m[8], -t.m[9], -t.m[10]});
}

void BossFlyOff::ArcadeFlight() {
    const float travelled = m_movement != nullptr ? m_movement->GetTravelled() : 0.0f;
    switch (m_flightState) {
    case 0:
        Settle();
        // The speed is sampled once, so a later change does not move the mark: at 50 travelled and
        // speed 12 it is 50 + 12 * 1.0 * 1.5 = 68. Arcade play then goes from state 0 straight to
        // 3.
        m_distanceMark = travelled + CharacterGetSpeed() * m_settleLead * 1.5f;
        m_flightState = 3;
        break;
    case 3:
        if (m_distanceMark > travelled) {
            // The turn waits for the second half of the glide and is then renewed on each update
            // until the mark is reached.
            if (m_movement != nullptr && m_movement->GetProgress() > 0.5f) {
                FaceBackward();
            }
        } else {
            if (m_animation != nullptr) {
                m_animation->PlayAnimWithClips(kBossAnimFlyOff, 1.0f, -1);
            }
            FaceBackward();
            m_flightState = 4;
        }
        break;
    default:
        FinishFlight();
        break;
    }
}

void BossFlyOff::RedemptionFlight() {
    const float travelled = m_movement != nullptr ? m_movement->GetTravelled() : 0.0f;
    switch (m_flightState) {
    case 0:
        if (CharacterGetRunDistance() >= m_musicMark) {
            m_flightState = 1;
            // The state has already moved on, so the event and the panel change happen once per
            // flight.
            EventDispatch::GenerateEventNoArg("BossMusicStart");
            OxPrint("EventDispatch::GenerateEvent--%s\r\n", "BossMusicStart");
            PanelMgr_SetKind(kPanelBossMusic);
        }
        break;
    case 1: {
        if (m_movement != nullptr) {
            // The jump gets an update of its own, because Settle in state 2 replaces the target
            // and would otherwise cancel it before it took effect.
            m_movement->SetTarget(TrackJumpTarget(ZeVector3{0.0f, m_settleHeight, -5.0f}), true, false);
        }
        m_flightState = 2;
        break;
    }
    case 2: {
        Settle();
        // Here the mark is the runner's total distance at this moment, so state 3 lasts until the
        // boss's own travelled distance catches up with it.
        m_distanceMark = CharacterGetTotalDistance();
        const ZeMatrix runner = CharacterGetWorldMatrix();
        if (m_movement != nullptr) {
            m_movement->FaceDirection(ZeVector3{-runner.m[8], -runner.m[9], -runner.m[10]});
        }
        m_flightState = 3;
        break;
    }
    case 3:
        if (travelled >= m_distanceMark) {
            if (m_animation != nullptr) {
                m_animation->PlayAnimDefault(kBossAnimFlyOff);
            }
            FaceBackward();
            m_flightState = 4;
        }
        break;
    default:
        FinishFlight();
        break;
    }
}

void BossFlyOff::FinishFlight() {
    switch (m_flightState) {
    case 4:
        // Waits for the fly-off motion to end; without an animation controller the rise starts at
        // once.
        if (m_animation == nullptr || !m_animation->IsAnimPlaying(kBossAnimFlyOff)) {
            m_elapsed = 0.0f;
            m_flightState = 5;
        }
        break;
    case 5:
        if (m_elapsed <= LastKeyTime(m_riseCurve.get())) {
            // Clamped because Mix would carry the boss beyond the rise target if the curve
            // overshot 1. Halfway, at 0.5, the height is 12, between 4 and 20.
            const float s = std::clamp(m_riseCurve->Evaluate(m_elapsed), 0.0f, 1.0f);
            if (m_movement != nullptr) {
                m_movement->SetTargetPosition(Mix(ZeVector3{0.0f, m_settleHeight, 0.0f}, m_riseTarget, s), false,
                                              true);
            }
            m_elapsed += GetFrameDelta() / 60.0f;
        } else {
            // Only the flight ends here; the object stays enabled, so the voice and notice steps
            // keep running.
            m_flightState = -1;
        }
        break;
    default:
        break;
    }
}
