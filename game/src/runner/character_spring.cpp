// The runner's springs, spring clouds and boss attack flight. In an active boss battle the spring
// advances the battle to its vulnerable phase, begins the boss's attack and waits at the top for
// the attack's gesture result; each hit of the attack then flies the runner in ball form to the
// struck point on the boss and back on the attack's slow-motion timing. Main thread only.
#include "runner/character.h"

#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/game_mgr.h"
#include "app/mt_random.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_attack.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "oxmere/ox_debug.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/char_ball.h"
#include "runner/char_tracker.h"
#include "runner/player_mgr.h"
#include "runner/powerups.h"
#include "runner/runner_effects.h"
#include "runner/spring_gesture.h"
#include "scene/cloud.h"
#include "scene/entity_obj.h"
#include "scene/rigid_body.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "ui/ui_mgr.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kSignalCreateNextTrack = 10;
// Length of the whole flight on the height curve: 270 frames, or 4.5 seconds at 60 frames a
// second.
constexpr float kSpringFlightFrames = 270.0f;
constexpr float kSpringCatchUpDistance = 253.4752f;
constexpr uint32_t kCapsuleSpringBits = 0x808000u;
// Replaces the whole mask when the spring ends, instead of restoring the earlier one. It still
// contains both bits of kCapsuleSpringBits.
constexpr uint32_t kCapsuleMaskAfterSpring = 0xFD808000u;

float Rand(uint32_t n) { return static_cast<float>(MtRandom::RandomI(n)); }

// Passes a null boss through as a null attack, so callers need a single check.
BossAttack* BossAttackOf(Boss* boss) { return boss != nullptr ? boss->GetAttack() : nullptr; }

// The hit in play of the current boss phase (0, 1 or 2; -1 none): the kind of its result.
int32_t BossPhaseResultKind() {
    BossBattleSystem* battle = GetBossBattleSystem();
    const BossBattlePhase* phase = battle != nullptr ? battle->GetCurrentPhase() : nullptr;
    return phase != nullptr ? phase->attackStep : -1;
}

// k is not clamped: 0 gives a, 1 gives b, and a value outside that range goes past the ends.
ZeVector3 Lerp(const ZeVector3& a, const ZeVector3& b, float k) {
    return ZeVector3{a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k};
}

void NormaliseAxis(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is, which avoids a division by zero.
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

}  // namespace

// Reads a script number as a rate and falls back to 1.0 when it is zero, negative, infinite or not
// a number. Callers can therefore multiply by it without stopping or reversing the flight.
float Character::ReadSpeedRate(const char* name) {
    const float rate = ScriptMgr_GetGlobalNumber(name);
    if (std::isfinite(rate) && rate > 0.0f) {
        return rate;
    }
    // One message for each rate name, however often it is read.
    static std::set<std::string> warned;
    // insert reports true only when the name was not yet in the set, which limits the message to
    // the first bad read of that name.
    if (warned.insert(name).second) {
        char line[160];
        std::snprintf(line, sizeof line, "%s is not a positive number: 1.0 is used\r\n", name);
        OxDebugOutput(line);
    }
    return 1.0f;
}

float Character::SpringCatchUpSpeed(float remainingFrames, float runSpeed) {
    // Written as a negated comparison so that a NaN is turned away along with zero and negative
    // times.
    if (!(remainingFrames > 0.0f)) {
        return 0.0f;
    }
    // The speed needed to cover the fixed distance in the time left, less the run speed. With 120
    // frames left and a run speed of 20 it is 253.4752 / 2 - 20, about 106.74.
    const float v = kSpringCatchUpDistance / (remainingFrames / 60.0f) - runSpeed;
    return v > 0.0f ? v : 0.0f;
}

void Character::SpringStart() {
    // A second spring during the flight is ignored. Starting over would reset the height and the
    // phase in mid-air.
    if (moveState == RUNNER_STATE_SPRING) {
        return;
    }
    UIMgr_SetDistanceProgressFrozen(1);
    SetMoveState(RUNNER_STATE_SPRING);
    inSpring = 1;
    ShowBody();
    if (ball != nullptr) ball->Hide();
    if (effects != nullptr) {
        effects->StopJointTrails();
        effects->StopJointBursts();
    }
    // Adds the spring's bits to the current mask. SpringEnd later sets a full mask of its own.
    if (body != nullptr) body->SetCollisionMask(body->GetCollisionMask() | kCapsuleSpringBits);
    PlayMotionLoop(GetMotion(27), 5.0f);

    BossBattleSystem* battle = GetBossBattleSystem();
    if (battle != nullptr && battle->GetCurrentPhase() != nullptr && battle->IsActive()) {
        // Steps the battle on until its phase kind is at least 8. It also stops when NextPhase
        // returns 0 or no phase is left, which keeps the loop from running on.
        while (battle->GetCurrentPhase() != nullptr && battle->GetCurrentPhase()->kind < 8) {
            if (battle->NextPhase() == 0) break;
        }
        // Phase 8 begins the battle's own path through UpdateSpring. An ordinary spring starts at
        // phase 1 below.
        springPhase = 8;
        if (BossAttack* attack = BossAttackOf(GetBoss())) attack->BeginAttack();
    } else {
        if (StageMgr_GetPhaseIndex() < 4) {
            SoundMgr_PlayBGM(2, 0.0f, 30.0f);
            UIMgr_SetDistancePromptFadeOut();
        } else {
            SoundMgr_StreamAutoFadeStart(0, 40, 0.0f, 1);
        }
        springPhase = 1;
        cloudsOn = 1;
        // The cloud turn starts from rest, because SmoothDamp carries this velocity over from call
        // to call.
        cloudAngleVelocity = 0.0f;
        cloudAngleTarget = cloudAngleOnSpring;
    }
    // Peak and height start equal, so the apex test in UpdateSpring, which needs the peak to be
    // strictly greater, cannot fire before the flight has moved.
    springPeakHeight = springHeightCurve.Evaluate(0.0f);
    arcHeight = springPeakHeight;
    arcTime = 0.0f;

    const int stageType = GmMgr_GetStageType();
    if (stageType == 2 || BossDemo_IsActive()) {
        CameraChangeType(7, 15.0f);
    } else if (stageType == 6) {
        CameraChangeType(BackupMgr_GetRedemptionOption68() != 0 ? 7 : 2, 15.0f);
        // For stage type 6 the signal is sent at the start of the spring, in addition to the one
        // UpdateSpring sends at the apex of an ordinary flight.
        ScriptMgr_SendSignal(kSignalCreateNextTrack);
        OxDebugOutput("SpringStart::ScriptMgr_SendSignal(E_SCRIPT_SIGNAL_CREATE_NEXT_TRACK)\r\n");
    } else {
        CameraChangeType(2, 15.0f);
        if (stageType == 0) {
            UIMgr_SetInfoFadeIn(2, 0);
            PanelMgr_SetKind(19);
        }
    }

    // Scoring stays suspended for the whole flight until SpringEnd resumes it.
    Score_SuspendPlay();
    EventDispatch::GenerateEventNoArg("OnSpringStart");
    if (effects != nullptr) {
        effects->StopRollLevels();
        const float at[3] = {0.0f, 10.0f, 0.0f};
        const float angles[3] = {0.0f, 0.0f, -90.0f};
        effects->StartPlacedEffect(model, at, angles);
    }
    SoundMgr_StopSE(&dashSoundHandle);
    if (BossDemo_IsActive()) BossDemo_SetDisplay(8);
}

void Character::SpringFlightStep() {
    if (arcTime > kSpringFlightFrames) jumping = 0;
    // Keeps the time within 0 to 270 frames, so the curve is read between 0 and 4.5 seconds.
    arcTime = arcTime < 0.0f ? 0.0f : (arcTime > kSpringFlightFrames ? kSpringFlightFrames : arcTime);
    arcHeight = springHeightCurve.Evaluate(arcTime / 60.0f);
    ZeVector p = GetBodyPosition();
    // The curve gives a height above the track, so the track height is added each time. Without a
    // tracker the base is 0.
    p.y = (tracker != nullptr ? tracker->GetTrackHeight() : 0.0f) + arcHeight;
    SetBodyPosition(p);
    const bool descent = springPhase >= 2 && springPhase <= 4;
    // Time advances after the body is placed, so the first step shows the start of the curve. At a
    // rate of 2 and a delta of 1, one call moves two frames along it.
    arcTime += GetFrameDeltaGS() *
               ReadSpeedRate(descent ? "SPRING_DESCENT_SPEED_RATE" : "SPRING_ASCENT_SPEED_RATE");
}

// An ordinary flight goes through phases 1, 5, 6 if there is a gesture, 7, 2, 3 and 4.
// UpdateMoveState makes the steps from 2 to 3 and out of 4 when their motions end. In a battle the
// path is 8, 9, then 10 or 11.
void Character::UpdateSpring() {
    if (inSpring == 0) {
        return;
    }
    switch (springPhase) {
    case 1:
        // The flag is cleared once the flight is more than 30 frames old. SpringLand sets it
        // again.
        if (arcTime / 60.0f > 0.5f) StageMgr_SetPieceObjectFlag(0);
        // The apex is found when the height first falls below the highest seen. With heights 9.8,
        // 10 and 9.9, the test passes after the third, as 10 is greater than 9.9.
        if (springPeakHeight > arcHeight) {
            if (MagnetGet() != nullptr) MagnetGet()->Clear();
            if (ShieldGet() != nullptr) ShieldGet()->Clear();
            if (effects != nullptr) effects->BreakShield(model);
            const int stageType = GmMgr_GetStageType();
            if (stageType == 0) {
                // A sequence left from an earlier flight is deleted before the pointer is
                // overwritten. Other stage types create none here and go by the wait counter in
                // phase 5.
                delete springGesture;
                springGesture = new SpringGestureSequence(this);
            } else if (stageType == 1) {
                PlayMotion(GetMotion(2), 5.0f);
                springWaitFrames = 240.0f;
            }
            UIMgr_SetInfoFadeOut();
            ScriptMgr_SendSignal(kSignalCreateNextTrack);
            OxDebugOutput("UpdateSpring::ScriptMgr_SendSignal(E_SCRIPT_SIGNAL_CREATE_NEXT_TRACK)\r\n");
            // The speeds for the way down are worked out at the apex and kept. SpringLand applies
            // them after the gesture or the wait, however long that takes.
            springPreparedSpeed = GetSpeedAt(runTime);
            springRemainingFrames = kSpringFlightFrames - arcTime;
            springCatchUpSpeed = SpringCatchUpSpeed(springRemainingFrames, springPreparedSpeed);
            springPhase = 5;
            return;
        }
        springPeakHeight = std::max(springPeakHeight, arcHeight);
        SpringFlightStep();
        return;
    case 2:
    case 4:
        SpringFlightStep();
        return;
    case 3:
        // The descent motion starts at the time set by SpringLand. The body keeps moving along the
        // curve in the same call either way.
        if (runTime >= springDescentAt) SpringDescent();
        SpringFlightStep();
        return;
    case 5:
        // While the gesture or the wait lasts no flight step is taken, so the runner hangs near
        // the apex with arcTime standing still.
        if (springGesture != nullptr) {
            if (springGesture->IsFinished()) {
                springPhase = 6;
                SpringFlightStep();
            }
        } else {
            springWaitFrames -= GetFrameDeltaGS();
            if (springWaitFrames <= 0.0f) {
                springPhase = 7;
                SpringFlightStep();
            }
        }
        return;
    case 6:
        // The sequence is kept past IsFinished until IsDone. It is then deleted and the pointer
        // nulled, so the next flight starts without one.
        if (springGesture == nullptr || springGesture->IsDone()) {
            delete springGesture;
            springGesture = nullptr;
            springPhase = 7;
        }
        return;
    case 7:
        SpringLand();
        if (BackupMgr_GetGameMode() != 0 && GetBossBattleSystem() != nullptr && GetBoss() != nullptr) {
            GetBossBattleSystem()->Enable();
        }
        return;
    case 8:
        if (springPeakHeight > arcHeight) {
            // Listeners are added at the top of the battle flight. Phase 9 has no case of its own,
            // so the runner waits there until a gesture handler sets phase 10 or 11.
            EventDispatch::AddListener("OnBossAttackGestureStart", this, &Character::OnBossGestureStart, 2);
            EventDispatch::AddListener("OnBossAttackGestureEndSuccess", this, &Character::OnBossGestureSuccess, 2);
            EventDispatch::AddListener("OnBossAttackGestureEndFailure", this, &Character::OnBossGestureFailure, 2);
            springPhase = 9;
            return;
        }
        springPeakHeight = std::max(springPeakHeight, arcHeight);
        SpringFlightStep();
        return;
    case 10:
    case 11:
        // Phases 10 and 11 come here on each update, and gestureDone makes the work run once.
        // Removing the listeners here keeps that out of the handlers themselves.
        if (gestureDone == 0.0f) {
            EventDispatch::RemoveListener("OnBossAttackGestureStart", this);
            EventDispatch::RemoveListener("OnBossAttackGestureEndSuccess", this);
            EventDispatch::RemoveListener("OnBossAttackGestureEndFailure", this);
            PlayerMgrApplyEvent(isSecondPlayer != 0 ? 1 : 0, 6, 0);
            gestureDone = 1.0f;
            if (BossDemo_IsActive()) BossDemo_SetDisplay(432);
        }
        return;
    default:
        return;
    }
}

// Starts the way down, not the touchdown: phase 2 resumes the curve from the held arcTime, and
// SpringEnd finishes the flight.
void Character::SpringLand() {
    PlayMotion(GetMotion(28), 10.0f);
    springPhase = 2;
    // Sets the descent motion 60 frames before the end of the curve. With runTime at 1000 and
    // arcTime at 150 it starts at 1000 + 270 - 150 - 60 = 1060.
    springDescentAt = runTime + kSpringFlightFrames - arcTime - 60.0f;
    if (tracker != nullptr) {
        tracker->RestartAtRunStart();
        UIMgr_SetDistanceProgressFrozen(0);
    }
    // The runner starts at the catch-up speed and heads for the prepared run speed, making up the
    // distance while still in the air.
    SetCurrentSpeed(springCatchUpSpeed);
    SetTargetSpeed(springPreparedSpeed);
    if (effects != nullptr) {
        const float at[3] = {0.0f, 0.0f, 15.0f};
        const float angles[3] = {0.0f, 90.0f, 0.0f};
        effects->StartPlacedEffect(model, at, angles);
    }
    // The clouds are turned back gradually, since UpdateClouds eases the angle towards this
    // target.
    cloudAngleTarget = 0.0f;
    StageMgr_SetPieceObjectFlag(1);
}

// Called by UpdateMoveState when the motion from SpringLand ends. Phase 3 then waits for
// springDescentAt.
void Character::SpringApexLoop() {
    PlayMotionLoop(GetMotion(21), 5.0f);
    springPhase = 3;
}

void Character::SpringDescent() {
    PlayMotion(GetMotion(19), 5.0f);
    // Uses the same rate as SpringFlightStep does on the way down, so the motion and the fall
    // change pace together.
    SetMotionSpeed(ReadSpeedRate("SPRING_DESCENT_SPEED_RATE"));
    springPhase = 4;
}

// Clears the flight's state but sets no move state. UpdateMoveState follows it with the dash run
// or with SpringEndRun.
void Character::SpringEnd() {
    BossBattleSystem* battle = GetBossBattleSystem();
    // The music is changed only outside an active battle and only if some is playing, so a battle
    // keeps its own.
    if ((battle == nullptr || !battle->IsActive()) && SoundMgr_IsBGMPlaying()) {
        SoundMgr_PlayBGM(1, 40.0f, 40.0f);
    }
    if (body != nullptr) body->SetCollisionMask(kCapsuleMaskAfterSpring);
    // From here on UpdateJumpArc is free to use arcHeight and arcTime again, which is why both are
    // zeroed as well.
    inSpring = 0;
    springPeakHeight = 0.0f;
    arcTime = 0.0f;
    arcHeight = 0.0f;
    springPhase = 0;
    if (dashing == 0 && effects != nullptr) effects->StopPlacedEffect();
    EventDispatch::GenerateEventNoArg("OnSpringEnd");
    SoundMgr_PlaySE(BackgroundGetTheme() == 0 ? 0x6000C : 0x6000D, 1.0f);
    PanelMgr_SetKind(GmMgr_GetStageType() == 2 ? 21 : 8);
    Score_ResumePlay();
    cloudsOn = 0;
}

void Character::SpringEndRun() {
    if (StageMgr_GetPhaseIndex() < 6) UIMgr_SetDistancePromptFadeIn();
    PlayMotion(GetMotion(23), 5.0f);
    SetMoveState(RUNNER_STATE_SPRING_END);
    CameraChangeType(0, 30.0f);
}

void Character::UpdateClouds() {
    if (cloudsOn == 0) {
        return;
    }
    cloudTimer += GetFrameDelta() / 60.0f;
    // The timer goes back to 0 even when SpawnCloud declines, so the next try comes a full
    // interval later.
    if (cloudTimer > cloudInterval) {
        SpawnCloud();
        cloudTimer = 0.0f;
    }
    cloudAngle = SmoothDamp(cloudAngle, cloudAngleTarget, &cloudAngleVelocity, cloudAngleSmoothing);
    SceneNode* node = cloudEmitter != nullptr ? cloudEmitter->GetNode() : nullptr;
    if (node != nullptr) {
        ZeMatrix local = node->GetLocalMatrix();
        ZeMatrix rotated;
        ZeMatrix identity;
        ZeMatrixIdentity(&identity);
        // The rotation is rebuilt from the identity on each call, so turns do not add up. Degrees
        // become 65536ths of a turn: 90 gives 16384.
        ZeMatrixRotateYXZ(&rotated, &identity, ZeAngle(0xFE93),
                          ZeAngle(static_cast<int32_t>(cloudAngle * 65536.0f / 360.0f)), ZeAngle(0x7FFF));
        // The new matrix has no position of its own, so the node's old translation is copied back
        // to keep the emitter in place.
        ZeVector3 t = {local.m[12], local.m[13], local.m[14]};
        ZeMatrixSetTranslation(&rotated, &t);
        node->SetLocalMatrix(rotated);
    }
}

void Character::SpawnCloud() {
    // The test comes before the increment, so up to 11 clouds can exist at once. OnCloudGone makes
    // room again.
    if (cloudCount > 10) {
        return;
    }
    SceneNode* parent = cloudEmitter != nullptr ? cloudEmitter->GetNode() : nullptr;
    if (parent == nullptr) {
        return;
    }
    auto* cloud = new Cloud(DataMgr_CreateBankObject(42, 10), this);
    cloud->SetLifetime(Rand(2) + 1.0f);
    cloud->SetScale(Rand(9) + 3.0f);
    cloud->SetSpeed(8.0f);
    cloud->SetAngularSpeed(Rand(66) - 33.0f);
    cloud->SetAngle(Rand(444) - 222.0f);
    const ZeMatrix& local = parent->GetLocalMatrix();
    float ax[3] = {local.m[0], local.m[1], local.m[2]};
    float ay[3] = {local.m[4], local.m[5], local.m[6]};
    float az[3] = {local.m[8], local.m[9], local.m[10]};
    // Unit axes keep any scale in the emitter's matrix from stretching the offset worked out
    // below.
    NormaliseAxis(ax);
    NormaliseAxis(ay);
    NormaliseAxis(az);
    const float zPart = Rand(22) - 11.0f;
    float b = Rand(6);
    if (MtRandom::RandomI(4) > 1) b = -b;
    // Places the cloud on a circle of radius 6 around the emitter's third axis. With b at 3, c is
    // the root of 27, about 5.2. b must not exceed 6, or the root would have no real value.
    float c = std::sqrt(36.0f - b * b);
    if (MtRandom::RandomI(4) > 1) c = -c;
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    ZeVector3 offset = {az[0] * zPart + ay[0] * b + ax[0] * c, az[1] * zPart + ay[1] * b + ax[1] * c,
                        az[2] * zPart + ay[2] * b + ax[2] * c};
    ZeMatrixSetTranslation(&m, &offset);
    auto* node = new SceneNode();
    node->InitWithMatrix(parent, &m);
    node->AttachObject(cloud);
    // Both local references are given up once the cloud is attached to the node, and neither
    // pointer is used afterwards.
    node->Release();
    cloud->Release();
    cloudCount += 1;
}

void Character::OnCloudGone() { cloudCount -= 1; }

void Character::DetachClouds() {
    SceneNode* parent = cloudEmitter != nullptr ? cloudEmitter->GetNode() : nullptr;
    if (parent == nullptr) {
        return;
    }
    // Clouds are gathered first and detached afterwards, so the child list is not changed while it
    // is being walked.
    std::vector<Cloud*> clouds;
    for (const SceneNode::ChildEntry& entry : parent->GetChildren()) {
        if (entry.removed != 0 || entry.child == nullptr) continue;
        // The cast picks out the clouds, and children that hold other objects stay attached.
        if (auto* cloud = dynamic_cast<Cloud*>(entry.child->GetObject())) clouds.push_back(cloud);
    }
    for (Cloud* cloud : clouds) cloud->DetachFromScene();
}

void Character::BossAttackStart() {
    BossBattleSystem* battle = GetBossBattleSystem();
    if (battle == nullptr) {
        return;
    }
    Boss* boss = battle->GetBoss();
    if (const BossAttack* attack = BossAttackOf(boss)) {
        flyInTime = attack->slowLead;
        PlayMotion(GetMotion(16), 3.0f);
        SetMotionSpeed(5.0f);
        flyPhase = 1;
        // The flight starts at joint 0 as it stands now. This point is also where a successful
        // attack brings the runner back to.
        const ZeVector from = GetJointPosition(0);
        flyFrom = ZeVector3{from.x, from.y, from.z};
        ZeMatrix point;
        attack->GetHitPointMatrix(&point);
        ZeMatrix world;
        boss->GetWorldMatrix(&world);
        // The w of 1 makes the boss's world matrix apply its translation too, turning the hit
        // point from boss space into a world position.
        const ZeVector local = {point.m[12], point.m[13], point.m[14], 1.0f};
        ZeVector to;
        ZeMatrixTransformPoint(&to, &world, &local);
        flyTo = ZeVector3{to.x, to.y, to.z};
        flyBackTime = attack->slowLength;
    }
    if (effects != nullptr) effects->StartBossEffect();
}

// Flies out in phase 2 and back in phase 3, then rests at 0. The time left on each leg is read
// from the attack on every call, so the runner follows its slow-motion timing.
void Character::UpdateBossFlight() {
    if (flyPhase == 0) {
        return;
    }
    Boss* boss = GetBoss();
    const BossAttack* attack = BossAttackOf(boss);
    // The body on the leg from `a` to `b` with `remaining` seconds of it left.
    auto flyAlong = [this](const ZeVector3& a, const ZeVector3& b, float remaining) {
        // Progress is 1 minus the share of time left. For a leg of 0.5 seconds the inverse is 2,
        // so with 0.25 left the body is at the halfway point.
        const ZeVector3 p = Lerp(a, b, 1.0f - flyInverseTime * remaining);
        SetBodyPosition(ZeVector{p.x, p.y, p.z, 1.0f});
    };
    switch (flyPhase) {
    case 1:
        HideBody();
        if (ball != nullptr) ball->Show();
        // An empty leg gets an inverse of 0 instead of a division by zero. Phase 2 then finds no
        // time left and goes straight to the hit point.
        flyInverseTime = flyInTime > 0.0f ? 1.0f / flyInTime : 0.0f;
        flyPhase = 2;
        return;
    case 2: {
        // Without the attack (the battle has gone) no time is left: the runner turns back at once.
        const float r = attack != nullptr ? attack->slowLead : 0.0f;
        flyInTime = r;
        if (r > 0.0f) {
            flyAlong(flyFrom, flyTo, r);
            const float elapsed = attack->slowTotal - attack->slowLead - attack->slowLength;
            // Lowers the target by 0.3 on each call that meets the condition. The body has already
            // been placed, so the change shows from the next call.
            if (ScriptGetBossHitMissTimes(3) < elapsed && BossPhaseResultKind() == 2) flyTo.y -= 0.3f;
            return;
        }
        // The last step of the leg may stop short, so the body is set exactly on the hit point
        // before turning back.
        SetBodyPosition(ZeVector{flyTo.x, flyTo.y, flyTo.z, 1.0f});
        flyPhase = 3;
        ShowBody();
        if (ball != nullptr) ball->Hide();
        PlayMotion(GetMotion(1), 3.0f);
        flyInverseTime = flyBackTime > 0.0f ? 1.0f / flyBackTime : 0.0f;
        if (effects != nullptr) effects->StopBossEffect();
        // If the attack is not succeeding, the runner returns to a point 50 units along z from the
        // boss instead of the starting point. The attack being non-null means the boss is too.
        if (attack != nullptr && !attack->succeeding) {
            ZeVector at;
            boss->GetPosition(&at);
            flyFrom = ZeVector3{at.x, at.y, at.z + 50.0f};
        } else if (BossPhaseResultKind() == 2) {
            flyFrom.y -= 1.5f;
        }
        return;
    }
    case 3: {
        const float r = attack != nullptr ? attack->slowLength : 0.0f;
        flyBackTime = r;
        if (r > 0.0f) {
            // The ends are swapped for the way back: it runs from the hit point to flyFrom, which
            // may have been changed at the turn.
            flyAlong(flyTo, flyFrom, r);
            return;
        }
        // Time running out is not enough. The flight closes only when the hit motion has ended
        // too, and then the body is set exactly on flyFrom.
        if (IsMotionEnd()) {
            SetBodyPosition(ZeVector{flyFrom.x, flyFrom.y, flyFrom.z, 1.0f});
            flyPhase = 0;
            PlayMotionLoop(GetMotion(0), 3.0f);
        }
        return;
    }
    default:
        return;
    }
}

void Character::SpringLoopMotion() { PlayMotionLoop(GetMotion(27), 10.0f); }

void Character::PlayGestureMotion(int32_t direction) {
    // Maps directions 0 to 3 to motions 4, 6, 3 and 5. Any other direction plays nothing, which
    // keeps the index inside the table.
    static const int32_t kMotions[4] = {4, 6, 3, 5};
    if (direction >= 0 && direction < 4) PlayMotion(GetMotion(kMotions[direction]), 10.0f);
}

void Character::OnBossGestureStart(void*) {
    // Drops any flight still under way, so UpdateBossFlight no longer moves the body during the
    // gesture.
    flyPhase = 0;
    PlayMotionLoop(GetMotion(0), 3.0f);
}

void Character::OnBossGestureSuccess(void*) {
    PlayMotion(GetMotion(2), 0.0f);
    // Leaves the wait in phase 9. The next UpdateSpring removes the listeners and reports the
    // result.
    springPhase = 10;
}

void Character::OnBossGestureFailure(void*) {
    PlayMotionLoop(GetMotion(21), 3.0f);
    // Failure takes the same closing step as success in UpdateSpring and differs here in the
    // motion and the phase number.
    springPhase = 11;
}
