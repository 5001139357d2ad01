// The runner's contacts, hits, stumbles, deaths and respawn.
#include "runner/character.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/game_mgr.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/game_log.h"
#include "cabinet/panel_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/char_ball.h"
#include "runner/char_tracker.h"
#include "runner/player_mgr.h"
#include "runner/powerups.h"
#include "runner/runner_effects.h"
#include "runner/runner_hits.h"
#include "runner/stumble_blink.h"
#include "scene/dynamics_world.h"
#include "scene/entity_obj.h"
#include "scene/rigid_body.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "track/gt_entity.h"
#include "track/track_info.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_container.h"

#include <cmath>
#include <vector>

namespace {

// Collision categories of the touched body.
constexpr uint32_t kEnemy = 0x1000000;
constexpr uint32_t kObstacle = 0x4000000;
// The union of 0x80000000, 0x20000000, 0x08000000 and 0x04000000, so kRing and kObstacle count as
// entity bodies. kEnemy and kFloorObject lie outside it, which is why RunnerContact tests kEnemy
// separately.
constexpr uint32_t kEntityBodies = 0xAC000000;
constexpr uint32_t kFloorObject = 0x40000000;
constexpr uint32_t kRing = 0x20000000;
constexpr uint32_t kTrackSurface = 0x808000;
constexpr uint32_t kRunnerMask = 0xFD808000;

// Collision kinds of track entities.
enum : int32_t {
    HIT_SPIKE = 2,
    HIT_CLAWBIT = 4,
    HIT_MINE = 8,
    HIT_WALL = 16,
    HIT_SPIKE_PIT = 32,
    HIT_RING = 64,
    HIT_MAGNET = 128,
    HIT_SHIELD = 256,
    HIT_ITEM = 512,
    HIT_SPRING = 1024,
    HIT_OTHER = 4096,
};

// Track kinds for the clearing sounds.
constexpr int32_t kClearObstacleKinds = 0x1F8;
// Both masks are tested against an entry's kindMask, not against collisionKind and its HIT_
// values. This one is bits 0 and 1 and the one above is bits 3 to 8, so no single bit asks for
// both sounds.
constexpr int32_t kClearEnemyKinds = 3;

constexpr float kStumbleGraceFrames = 60.0f;
constexpr float kProtectionClear = 60.0f;
constexpr float kFallClear = 90.0f;
constexpr float kFlash = 0.2f;

bool TimeIsOver() { return Score_GetTimeLeft() <= 0; }

bool BossBattleActive() {
    BossBattleSystem* boss = GetBossBattleSystem();
    return boss != nullptr && boss->IsActive() != 0;
}

int32_t SlotOf(const Character* runner) { return runner->IsSecondPlayer() ? 1 : 0; }

// A row takes four floats, so row 1 (up) starts at m[4] and row 2 (forward) at m[8]; the fourth
// float is dropped.
ZeVector3 Axis(const ZeMatrix& m, int row) { return ZeVector3{m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]}; }

ZeVector3 Add(const ZeVector3& a, const ZeVector3& b, float s) {
    return ZeVector3{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

// Null stands for both a missing and an inactive shield, so callers need one test. It asks the
// published shield, not the runner's ownShield field.
ShieldState* ActiveShield() {
    ShieldState* shield = ShieldGet();
    return shield != nullptr && shield->IsActive() != 0 ? shield : nullptr;
}

// Sphere cast along the move; dispatches the hit to the runner.
bool CastAndDispatch(Character* runner, const ZeVector3& from, const ZeVector3& offset, float radius,
                     ContactFilter* filter) {
    Contact hit{};
    if (!DynamicsWorldSphereCast(from, offset, radius, filter, &hit)) {
        return false;
    }
    // Passing through DispatchContact rather than OnContact lets the ball form take the contact
    // while it is shown.
    runner->DispatchContact(&hit);
    return true;
}

} // namespace

// ---- contacts ----

void Character::SweepContacts() {
    if (tracker != nullptr && tracker->IsFrozen() != 0) {
        return;
    }
    const bool ballForm = ball != nullptr && ball->IsActive() != 0;
    RigidBody* self = ballForm ? ball->GetBody() : body;
    if (self == nullptr) {
        return;
    }
    const uint32_t m = self->GetCollisionMask();
    if (m == 0) {
        return;
    }
    ContactFilterNotMe filterA(kFloorObject, nullptr);
    ContactFilterNotMe filterB(kRing, nullptr);
    ContactFilterNotMe filterC(kEnemy, nullptr);
    ContactFilterNotMe filterD(kObstacle, nullptr);
    // Removes 0x65000000, exactly the four categories of filters A to D, so that no category is
    // dispatched twice. With kRunnerMask, 0xFD808000 becomes 0x98808000, which still holds the
    // track surface.
    ContactFilterNotMe filterE(m & 0x9AFFFFFFu, nullptr);

    const ZeMatrix bodyMatrix = GetBodyMatrix();
    const ZeVector3 up = Axis(bodyMatrix, 1);
    // The lift follows the body's own up axis, so it stays right on banked track. The ball's lift
    // equals its radius and its sphere rests on the position; the upright sphere starts 0.10 above
    // it (0.56 - 0.46).
    const ZeVector3 from = Add(prevPosition, up, ballForm ? 0.36f : 0.56f);
    const float radius = ballForm ? 0.36f : 0.46f;
    ZeVector3 move{position.x - prevPosition.x, position.y - prevPosition.y, position.z - prevPosition.z};
    // An off-track fall looks 3 units ahead, level with the ground, instead of along its real
    // move. The surface found this way becomes the wall point that CharacterDeathFall::Integrate
    // moves the runner to.
    if (death != nullptr && death->GetKind() == DEATH_OFF_TRACK) {
        const ZeVector3 forward = Axis(bodyMatrix, 2);
        move = ZeVector3{forward.x * 3.0f, 0.0f, forward.z * 3.0f};
    }

    // The floor objects: the sphere, or both vertical rays.
    Contact floorHit{};
    if (DynamicsWorldSphereCast(from, move, radius, &filterA, &floorHit)) {
        DispatchContact(&floorHit);
    } else {
        Contact rayUp{};
        Contact rayDown{};
        // The up ray spans y - 7.1 to y + 1.4 and the down ray y + 7.1 to y - 1.4, so they overlap
        // only within 1.4 of the runner. A lone floor 5 below is within reach of the up ray but
        // not of the down ray, and does not count.
        const bool upHit = DynamicsWorldRayTest(ZeVector3{position.x, position.y - 7.1f, position.z},
                                                ZeVector3{0.0f, 8.5f, 0.0f}, &filterA, &rayUp);
        const bool downHit = DynamicsWorldRayTest(ZeVector3{position.x, position.y + 7.1f, position.z},
                                                  ZeVector3{0.0f, -8.5f, 0.0f}, &filterA, &rayDown);
        if (upHit && downHit) {
            DispatchContact(&rayDown);
        }
    }
    // During the grace after a stumble the runner passes through ring bodies without a contact.
    // Enemy and obstacle casts go on, and Hit itself turns those down.
    if (stumbleGrace <= 0.0f && death == nullptr) {
        CastAndDispatch(this, from, move, radius, &filterB);
    }
    if (death == nullptr) {
        CastAndDispatch(this, from, move, radius, &filterC);
    }
    // The last two casts also run during a death. Filter E is the one that brings the
    // track-surface contacts a falling runner needs.
    CastAndDispatch(this, from, move, radius, &filterD);
    CastAndDispatch(this, from, move, radius, &filterE);
}

void Character::DispatchContact(const Contact* contact) {
    if (contact == nullptr) {
        return;
    }
    // The form is read again for each contact, since an earlier one in the same sweep can change
    // it: Kill, for example, hides the ball.
    if (ball != nullptr && ball->IsActive() != 0) {
        ball->OnContact(contact);
        return;
    }
    OnContact(contact);
}

void Character::OnContact(const Contact* contact) {
    if (contact == nullptr) {
        return;
    }
    RunnerContact(this, contact, contact->other, contact->other_flags, false);
}

// Turns one contact into its effect on the runner. Floor and track surfaces only set flags on the
// tracker or the death; for entities the order is springs and HIT_OTHER, then dash and shield,
// then the removed test, then the entity's kind. With ballRules set, a rolling or airborne runner
// is spared some hits.
void RunnerContact(Character* runner, const Contact* contact, RigidBody* touched, uint32_t f, bool ballRules) {
    if ((f & kEnemy) == 0 && (f & kEntityBodies) == 0) {
        if ((f & kFloorObject) != 0) {
            if (runner->dashing == 0 && runner->tracker != nullptr) {
                runner->tracker->SetFloorContact(1);
            }
        } else if ((f & kTrackSurface) != 0 && runner->dashing == 0) {
            if ((f & 0xF0) == 0x20 && runner->tracker != nullptr) {
                runner->tracker->SetSkipFallCheck(1);
                runner->tracker->SetFloorContact(0);
            }
            // Only stored here; CharacterDeathFall::Integrate uses the point and normal in its
            // next step.
            if (runner->death != nullptr) {
                runner->death->wallHitPending = 1;
                runner->death->wallHitPoint = contact->point;
                runner->death->wallHitNormal = contact->normal;
            }
        }
        return;
    }
    // The cast is unchecked: a body with an enemy or entity category must be owned by a GTEntity
    // or by nothing.
    GTEntity* e = touched != nullptr ? static_cast<GTEntity*>(touched->GetOwner()) : nullptr;
    if (e == nullptr) {
        return;
    }
    const int32_t kind = e->collisionKind;
    if (kind == HIT_OTHER) {
        e->OnHit(0);
        return;
    }
    // Handled ahead of the protection block, so touching a spring during a dash or with a shield
    // launches the runner and leaves the shield unspent.
    if (kind == HIT_SPRING) {
        e->OnHit(0);
        runner->SpringStart();
        return;
    }

    // Protection: the dash and the shield clear the track ahead instead.
    if ((f & kEnemy) != 0) {
        if (runner->dashing != 0) {
            runner->ClearTrackAhead(kProtectionClear);
            return;
        }
        // A rolling runner keeps the shield here and goes on to the switch, where ballRules can
        // let the roll through unharmed. The obstacle branch below has no such exception and
        // spends the shield even in a roll.
        if (ShieldState* shield = ActiveShield(); shield != nullptr && runner->rolling == 0) {
            shield->Consume();
            runner->ClearTrackAhead(kProtectionClear);
            return;
        }
    } else if ((f & kObstacle) != 0) {
        if (runner->dashing != 0) {
            runner->ClearTrackAhead(kProtectionClear);
            return;
        }
        if (ShieldState* shield = ActiveShield()) {
            shield->Consume();
            runner->ClearTrackAhead(kProtectionClear);
            return;
        }
    }

    if (e->IsRemoved()) {
        return;
    }
    switch (kind) {
    // No ballRules test here: rolling or jumping does not help against this kind, unlike the two
    // below.
    case HIT_SPIKE_PIT:
        e->OnHit(0);
        runner->Hit(DEATH_SIDE_HIT, e->GetTrackKind());
        break;
    case HIT_SPIKE:
        e->OnHit(0);
        // Under ball rules only a roll protects from this kind; the next case also accepts a jump
        // or an air drop.
        if (!ballRules || runner->rolling == 0) {
            runner->Hit(DEATH_FRONT_HIT, e->GetTrackKind());
        }
        break;
    case HIT_CLAWBIT:
        e->OnHit(0);
        if (!ballRules || (runner->rolling == 0 && runner->jumping == 0 && runner->airDropping == 0)) {
            runner->Hit(DEATH_FRONT_HIT, e->GetTrackKind());
        }
        break;
    case HIT_MINE:
    case HIT_WALL:
    case HIT_RING:
        e->OnHit(0);
        break;
    case HIT_MAGNET:
    case HIT_SHIELD:
    case HIT_ITEM:
        // Leaving before OnHit means the entity is not told of the touch, so the pickup is not
        // used up by a runner who cannot take it.
        if (runner->stumbleGrace > 0.0f || runner->IsDeathFinished()) {
            break;
        }
        if (UIMgr_IsItemDisplayBusy() == 0) {
            UIMgr_StartItemDisplay();
        }
        e->OnHit(0);
        if (kind == HIT_MAGNET) {
            runner->PickUpMagnet();
        } else if (kind == HIT_SHIELD) {
            runner->PickUpShield();
        } else {
            runner->PickUpItem();
        }
        break;
    default:
        break;
    }
}

// ---- hits and stumbles ----

int Character::Hit(int32_t kind, int32_t value) {
    if (dashing != 0 || stumbleGrace > 0.0f) {
        return 0;
    }
    if (ShieldState* shield = ActiveShield()) {
        shield->Consume();
        UIMgr_StartTimedFade(kFlash);
        return 1;
    }
    if (Score_GetRingCount() > 0) {
        return Stumble();
    }
    return Kill(kind, value);
}

int Character::Stumble() {
    if (dashing != 0) {
        return 0;
    }
    PanelMgr_SetKind(15);
    // A stumble during a running blink only refills the grace. The speed cut, the event and the
    // combo reset happen once per blink, so repeated touches cannot slow the runner again and
    // again.
    if (stumbleBlink == nullptr) {
        stumbleBlink = new StumbleBlink(this);
        if (effects != nullptr) {
            effects->StopRollLevels();
        }
        EventDispatch::GenerateEventNoArg("OnBriskoStumble");
        stumbling = 1;
        // Only the current speed is cut, and the target speed stays: with a rate of 0.5, a speed
        // of 30 would drop to 15.
        SetCurrentSpeed(currentSpeed * ScriptMgr_GetGlobalNumber("STUMBLE_REDUCE_SPEED_RATE"));
        Score_ClearCombo();
    }
    stumbleGrace = kStumbleGraceFrames;
    return 1;
}

void Character::StartStumbleRun() {
    if (inSetPiece != 0 || moveState != RUNNER_STATE_RUN) {
        return;
    }
    ZeMotion* motion = GetMotion(29);
    // Both layers get the same motion, so the blend weight between them does not change the pose.
    SetLayerMotionLoop(0, motion);
    SetLayerMotionLoop(1, motion);
    if (model != nullptr) {
        model->SetMotionBlendTime(5.0f);
    }
}

// ---- deaths ----

int Character::Kill(int32_t kind, int32_t value) {
    const bool timeOver = TimeIsOver();
    if (dashing != 0 && !timeOver) {
        return 0;
    }
    if (effects != nullptr) {
        effects->StopRollLevels();
        effects->StopSpeedAura();
        effects->StopStateEffect();
    }
    if (death != nullptr) {
        return 0;
    }
    // Logged before the death object exists, because the splat constructor overwrites currentSpeed
    // with its slide speed.
    if (tracker != nullptr) {
        GameLog_AddEntry(tracker->GetTemplateName(), tracker->GetTemplateLevels(), tracker->GetTravelled(),
                         currentSpeed, timeOver ? 3 : 0, static_cast<int32_t>(tracker->GetSegmentDistance()),
                         tracker->GetLane());
    }
    killValue = value;
    GameLog_SetGroupResult(StageMgr_GetPhaseIndex() - 1, 2);
    if (stumbleBlink != nullptr) {
        stumbleBlink->ShowRunner();
        delete stumbleBlink;
        stumbleBlink = nullptr;
    }
    stumbling = 0;
    EventDispatch::GenerateEventNoArg("OnBriskoDeath");
    if (ball != nullptr) {
        ball->Hide();
    }
    ShowBody();
    if (effects != nullptr) {
        effects->StopJointTrails();
        effects->StopJointBursts();
    }
    SetTargetSpeed(0.0f);
    SetMoveState(RUNNER_STATE_DEAD);
    // The constructors start the dying motion and read currentSpeed and velocity as they were at
    // the hit. While they run, the death field is still null.
    if (kind == DEATH_GAP || kind == DEATH_OFF_TRACK) {
        death = new CharacterDeathFall(this, kind);
    } else {
        death = new CharacterDeathSplat(this, kind);
    }
    SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), 40, 0.0f, 0);
    if (GmMgr_IsGoal() == 0) {
        UIMgr_MuteFireWork();
    }
    BossBattleSystem* boss = GetBossBattleSystem();
    // From boss phase 1 on, the death keeps the current camera and shows no score or distance
    // prompt; the result is still 1 because the death has begun.
    if (boss != nullptr && boss->GetPhaseIndex() > 0) {
        return 1;
    }
    CameraChangeType(3, 36.0f);
    // This runs before UpdateDeath applies the player event, so the last life is tested as <= 1
    // here and as > 0 there.
    if ((BackupMgr_GetOption20() != 0 || timeOver) && PlayerMgrGetLives(SlotOf(this)) <= 1) {
        Score_SetVisible(1);
        UIMgr_SetDistancePromptFadeOut();
    }
    return 1;
}

float Character::StartDyingMotion(int32_t kind) {
    if (kind < DEATH_GENERIC || kind > DEATH_OFF_TRACK) {
        return 0.0f;
    }
    // Side hits play motion 9, both falls motion 10 and the other kinds motion 8. The falls loop,
    // since their timer and not the motion decides when they end.
    const int32_t id = kind == DEATH_SIDE_HIT ? 9 : (kind == DEATH_GAP || kind == DEATH_OFF_TRACK) ? 10 : 8;
    ZeMotion* motion = GetMotion(id);
    if (kind == DEATH_GAP || kind == DEATH_OFF_TRACK) {
        PlayMotionLoop(motion, 5.0f);
    } else {
        // The splat scales its clock by this same field, which keeps its elapsed count in step
        // with the faster playback.
        dyingMotionSpeed = 1.5f;
        PlayMotion(motion, 5.0f);
        SetMotionSpeed(1.5f);
    }
    return motion != nullptr ? motion->GetEndFrame() - motion->GetStartFrame() : 0.0f;
}

void Character::UpdateDeath() {
    if (death == nullptr) {
        return;
    }
    const int32_t slot = SlotOf(this);
    const bool timeOver = TimeIsOver();
    // Reports the death once, on its first update: event 6 when time is over or a boss battle is
    // active in a nonzero game mode, else event 5.
    if (deathReported == 0) {
        const bool ends = timeOver || (BossBattleActive() && BackupMgr_GetGameMode() != 0);
        PlayerMgrApplyEvent(slot, ends ? 6 : 5, 0);
        deathReported = 1;
    }
    if (death->IsFinished() == 0) {
        death->Update();
        return;
    }
    deathFinishedFlag = 1;
    // Time can run out while the death plays, so a death first reported with event 5 may still end
    // with event 6.
    if (timeOver) {
        PlayerMgrApplyEvent(slot, 6, 0);
        Score_SetVisible(1);
        UIMgr_SetDistancePromptFadeOut();
    } else if (BackupMgr_GetGameMode() == 0 || !BossBattleActive()) {
        // With option 20 off the runner respawns whatever the lives; with it on, a life must be
        // left.
        if (BackupMgr_GetOption20() == 0 || PlayerMgrGetLives(slot) > 0) {
            Respawn();
        }
    }
    // Respawn has already deleted the object and nulled the field, which makes this a no-op; it
    // matters on the paths that end without a respawn.
    delete death;
    death = nullptr;
}

void Character::Respawn() {
    ShowBody();
    if (body != nullptr) {
        body->SetCollisionMask(kRunnerMask);
    }
    // The kind must be read before the delete, as both the clearing length and the tracker's skip
    // depend on it.
    const int32_t k = death != nullptr ? death->GetKind() : 0;
    delete death;
    death = nullptr;
    ClearTrackAhead(k == DEATH_GAP || k == DEATH_OFF_TRACK ? kFallClear : kProtectionClear);
    deathFinishedFlag = 0;
    deathReported = 0;
    dashing = 0;
    inSetPiece = 0;
    jumping = 0;
    rolling = 0;
    airDropping = 0;
    inSpring = 0;
    rollSparkShown = 0;
    dyingMotionSpeed = 1.0f;
    Score_ResetRun();
    if (tracker != nullptr) {
        tracker->SkipHazardPieces(k);
    }
    SetMoveState(RUNNER_STATE_RUN);
    SetCurrentSpeed(0.0f);
    // runTime is not reset, so the runner starts from standstill but aims for the speed the run
    // had reached before the death.
    SetTargetSpeed(GetSpeedAt(runTime));
    StartRun();
    CameraChangeType(0, 90.0f);
    if (SoundMgr_IsBGMPlaying() != 0) {
        // Undoes the fade to silence that Kill started, over the same 40.
        SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), 40, SoundMgr_RefreshBGMVolume(), 0);
    }
    if (effects != nullptr) {
        effects->PlayRespawn();
    }
    // ClearTrackAhead starts this fade too, but not when it returns early, for example without a
    // track piece.
    UIMgr_StartTimedFade(kFlash);
    EventDispatch::GenerateEventNoArg("OnBriskoRespawn");
    EventDispatch::GenerateEventNoArg("OnBriskoResurrection");
    SoundMgr_PlaySE(0x6001D, 0.4f);
    SoundMgr_PlaySE(0x20000, 0.4f);
}

// Collects the track objects from 5 behind to `length` ahead and hands them to the event's
// listeners; it removes nothing itself. At a total distance of 200 with length 60 the range is 195
// to 260. During a spring it does nothing.
void Character::ClearTrackAhead(float length) {
    if (tracker == nullptr || tracker->GetRunPiece() == nullptr || inSpring != 0) {
        return;
    }
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info == nullptr) {
        return;
    }
    const float at = tracker->GetTotalDistance();
    std::vector<TrackObjectEntry> entries;
    info->CollectNodesInRange(&entries, at - 5.0f, at + length);
    bool obstacleSound = false;
    bool enemySound = false;
    // The loop only picks sounds, each at most once however many objects are found, and stops when
    // both have played.
    for (const TrackObjectEntry& entry : entries) {
        if (!obstacleSound && (entry.kindMask & kClearObstacleKinds) != 0) {
            SoundMgr_PlaySE(0x20000, 0.4f);
            obstacleSound = true;
        }
        if (!enemySound && (entry.kindMask & kClearEnemyKinds) != 0) {
            SoundMgr_PlaySE(0x20002, 0.4f);
            enemySound = true;
        }
        if (obstacleSound && enemySound) {
            break;
        }
    }
    // The list is a local, so listeners must finish with the pointer before this call returns.
    EventDispatch::GenerateEvent("OnClearTrackForRespawn", &entries);
    UIMgr_StartTimedFade(kFlash);
}

// ---- death sequences ----

CharacterDeathSplat::CharacterDeathSplat(Character* c, int32_t k) : character(c), kind(k) {
    // A generic death is settled by the track's shape: the forward axes 2 behind and 2 ahead are
    // compared, and more than 0.5 radians (about 29 degrees) between them counts as a bend. A
    // right-angled corner gives 1.57 and stays generic; straight track, or no tracker, turns it
    // into a front hit.
    if (kind == DEATH_GENERIC) {
        bool bend = false;
        if (CharacterTracker* tracker = character->tracker) {
            ZeMatrix before{};
            ZeMatrix after{};
            tracker->GetTransformAtOffset(&before, -2.0f, 0);
            tracker->GetTransformAtOffset(&after, 2.0f, 0);
            ZeVector3 a = Axis(before, 2);
            ZeVector3 b = Axis(after, 2);
            const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
            const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
            if (la > 0.0f && lb > 0.0f) {
                float cosAngle = (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
                // Rounding can push the cosine just past 1, for which acos returns NaN.
                cosAngle = cosAngle > 1.0f ? 1.0f : cosAngle < -1.0f ? -1.0f : cosAngle;
                bend = std::acos(cosAngle) > 0.5f;
            }
        }
        kind = bend ? DEATH_GENERIC : DEATH_FRONT_HIT;
    }
    motionLength = character->StartDyingMotion(kind);
    if (kind == DEATH_FRONT_HIT && character->tracker != nullptr) {
        character->tracker->SetReverse(1);
    }
    // A front hit at speed 35 slides back at 7.01, since the tracker was just reversed; a side hit
    // slides forward at the same rate. At a bend the runner all but stops.
    slideSpeed = kind == DEATH_GENERIC ? 0.01f : character->currentSpeed * 0.2f + 0.01f;
    character->SetCurrentSpeed(slideSpeed);
    if (character->effects != nullptr) {
        character->effects->PlayDeathSplat();
    }
    SoundMgr_PlaySE(0x6001A, 0.8f);
}

void CharacterDeathSplat::Update() {
    // Counts motion frames, not real ones: at speed 1.5 a 90-frame motion plus the 60 held after
    // it (150 in all) ends after 100 frames.
    elapsed += GetFrameDeltaGS() * character->dyingMotionSpeed;
    if (elapsed < motionLength + 60.0f) {
        // The slide fades to 0 over the motion, so 7.01 is down to about 3.5 halfway. The length
        // test avoids remapping from an empty range.
        const float target = motionLength > 0.0f ? RemapClamped(elapsed, 0.0f, motionLength, slideSpeed, 0.0f) : 0.0f;
        character->SetTargetSpeed(target);
    }
}

int CharacterDeathSplat::IsFinished() const { return elapsed >= motionLength + 60.0f ? 1 : 0; }

CharacterDeathFall::CharacterDeathFall(Character* c, int32_t k) : character(c), kind(k) {
    character->StartDyingMotion(kind);
    // The fall carries on with half the runner's velocity, so it keeps its direction but drops
    // short.
    velocity = ZeVector3{character->velocity.x * 0.5f, character->velocity.y * 0.5f, character->velocity.z * 0.5f};
    const ZeVector start = character->GetBodyPosition();
    fallPosition = ZeVector3{start.x, start.y, start.z};
    if (kind == DEATH_OFF_TRACK) {
        if (character->body != nullptr) {
            character->body->SetCollisionMask(character->body->GetCollisionMask() | kTrackSurface);
        }
        collidesWithTrack = 1;
    }
    if (fallPosition.y > 20.0f) {
        gravity.x *= 2.0f;
        gravity.y *= 2.0f;
        gravity.z *= 2.0f;
    }
}

void CharacterDeathFall::Update() {
    timer -= GetFrameDeltaGS();
    // Integrate moves the body first, so the water test below sees this frame's height.
    Integrate();
    if (collidesWithTrack == 0 && timer <= 145.0f) {
        if (character->body != nullptr) {
            character->body->SetCollisionMask(character->body->GetCollisionMask() | kTrackSurface);
        }
        collidesWithTrack = 1;
    }
    if (landed == 0 && character->GetBodyPosition().y < BackgroundGetWaterHeight()) {
        landed = 1;
        if (character->effects != nullptr) {
            character->effects->PlayFallSplash();
        }
        character->HideBody();
        SoundMgr_PlaySE(0x60024, 1.0f);
        // Whatever time was left, the death now ends one second after the splash, and `landed`
        // stops the fall meanwhile.
        timer = 60.0f;
    }
}

void CharacterDeathFall::Integrate() {
    if (landed != 0) {
        return;
    }
    const float dt = GetFrameDeltaGS() / 60.0f;
    const float half = dt * dt * 0.5f;
    // The position uses the velocity from before this step plus half of gravity times dt squared,
    // which is exact for constant gravity at any frame length. Updating the velocity first would
    // count gravity too often.
    ZeVector3 next{fallPosition.x + gravity.x * half + velocity.x * dt,
                   fallPosition.y + gravity.y * half + velocity.y * dt,
                   fallPosition.z + gravity.z * half + velocity.z * dt};
    velocity.x += gravity.x * dt;
    velocity.y += gravity.y * dt;
    velocity.z += gravity.z * dt;
    if (wallHitPending != 0) {
        wallHitPending = 0;
        // Only x and z move to the wall, so the runner slides down it and keeps falling. A gap
        // fall just clears the flag.
        if (kind == DEATH_OFF_TRACK) {
            next.x = wallHitPoint.x;
            next.z = wallHitPoint.z;
        }
    }
    const ZeVector3& n = wallHitNormal;
    // The normal is kept after the pending flag is cleared, so once a surface has been touched
    // this test runs on every later step.
    if (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f) {
        // Keeps the runner on the near side of the surface it touched.
        ContactFilterNotMe filter(kTrackSurface, character->body);
        Contact hit{};
        // The ray runs from 2 in front of the surface side to 2 behind. With normal (1, 0, 0) and
        // next.x at 10 it goes from 12 to 8, and a wall at 10.5 sets next.x to 10.5. The filter
        // leaves out the runner's own body, which the ray could otherwise hit.
        if (DynamicsWorldRayTest(Add(next, n, 2.0f), ZeVector3{n.x * -4.0f, n.y * -4.0f, n.z * -4.0f}, &filter,
                                 &hit)) {
            next.x = hit.point.x;
            next.z = hit.point.z;
        }
    }
    character->SetBodyPosition(ZeVector{next.x, next.y, next.z, 1.0f});
    // The next step starts from this copy and not from the body, so a change made to the body in
    // between is overwritten.
    fallPosition = next;
}

int CharacterDeathFall::IsFinished() const { return timer <= 0.0f ? 1 : 0; }
