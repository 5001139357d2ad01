// The runner's moves: the four directions and the scripted commands, the jump, the roll, the
// air drop, lane changes, the set-piece pickup and the safe run after it, and the per-frame
// move-state update that chains them.
#include "runner/character.h"

#include "app/frame_timer.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/panel_mgr.h"
#include "runner/auto_play.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/char_ball.h"
#include "runner/char_tracker.h"
#include "runner/dodge_bonus.h"
#include "runner/runner_effects.h"
#include "runner/stumble_blink.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/track_info.h"

namespace {

// Dodge-bonus actions.
constexpr int32_t kActionJump = 2;
constexpr int32_t kActionRoll = 4;
constexpr int32_t kActionLane = 8;

// Gives 0 when there is no battle or no current phase, so callers can compare kinds without a null
// check of their own.
int32_t CurrentBossPhaseKind() {
    BossBattleSystem* battle = GetBossBattleSystem();
    if (battle == nullptr) return 0;
    BossBattlePhase* phase = battle->GetCurrentPhase();
    return phase != nullptr ? phase->kind : 0;
}

// Phase kinds 1 and 2 lock the runner's controls. With no battle the kind reads as 0 and input
// goes through.
bool BossForbidsInput() {
    const int32_t kind = CurrentBossPhaseKind();
    return kind == 1 || kind == 2;
}

// The roll's placed effect: ahead of the model, turned a quarter about y.
const float kRollEffectPosition[3] = {0.0f, 0.0f, 15.0f};
const float kRollEffectAngles[3] = {0.0f, 90.0f, 0.0f};

// True only in game mode 0 with a battle that is active. The roll, the drop landing and the up
// press read it to hold back moves.
bool RedemptionBossActive() {
    BossBattleSystem* battle = GetBossBattleSystem();
    return BackupMgr_GetGameMode() == 0 && battle != nullptr && battle->IsActive() != 0;
}

} // namespace

// ---- input ----

void Character::HandleInput() {
    if (moveState == RUNNER_STATE_DEAD || BossForbidsInput()) return;
    // Button input is ignored until the tracker has travelled 58 units, and also while there is no
    // tracker. InputCommand has no such gate.
    if (tracker == nullptr || tracker->GetTravelled() < 58.0f) return;
    const int32_t device = isSecondPlayer;
    // In phase kind 4 left and right trade places. The swap is made here, at the choice of move,
    // so MoveLeft and MoveRight themselves keep their meaning.
    const bool swap = CurrentBossPhaseKind() == 4;
    // The triggers form one else-if chain, so a call handles a single direction: up wins over
    // down, down over left, left over right.
    if (InputMgr_IsUpTrigger(device)) {
        if (RedemptionBossActive() || inSpring != 0 || inSetPiece != 0 || dashing != 0) return;
        // The bonus is told of a jump only when one can begin. A press in mid-jump would be
        // dropped by JumpStart and must not count.
        if (jumping == 0 && dodgeBonus != nullptr) dodgeBonus->OnAction(kActionJump);
        JumpStart();
    } else if (InputMgr_IsDownTrigger(device)) {
        if (stumbling != 0 || RedemptionBossActive() || inSpring != 0 || inSetPiece != 0 || dashing != 0) return;
        // A press during a roll can still lengthen it through RollStart, but it is not reported as
        // a new dodge.
        if (rolling == 0 && dodgeBonus != nullptr) dodgeBonus->OnAction(kActionRoll);
        // Down means a roll on the ground and a drop in the air. A drop that ends in DropLand
        // normally goes on into a roll.
        if (jumping == 0)
            RollStart();
        else
            AirDropStart();
    } else if (InputMgr_IsLeftTrigger(device)) {
        if (dodgeBonus != nullptr) dodgeBonus->OnAction(kActionLane);
        if (swap)
            MoveRight();
        else
            MoveLeft();
    } else if (InputMgr_IsRightTrigger(device)) {
        if (dodgeBonus != nullptr) dodgeBonus->OnAction(kActionLane);
        if (swap)
            MoveLeft();
        else
            MoveRight();
    }
}

// Runs the same moves from a number: 1 jumps, 2 rolls or drops, 3 goes left, 4 goes right. Any
// other value does nothing.
void Character::InputCommand(int32_t command) {
    if (moveState == RUNNER_STATE_DEAD || BossForbidsInput()) return;
    const bool swap = CurrentBossPhaseKind() == 4;
    switch (command) {
    case 1:
        if (inSpring != 0 || inSetPiece != 0 || dashing != 0) return;
        if (jumping == 0 && dodgeBonus != nullptr) dodgeBonus->OnAction(kActionJump);
        JumpStart();
        break;
    case 2:
        if (stumbling != 0 || RedemptionBossActive() || inSpring != 0 || inSetPiece != 0 || dashing != 0) return;
        if (rolling == 0 && dodgeBonus != nullptr) dodgeBonus->OnAction(kActionRoll);
        if (jumping == 0)
            RollStart();
        else
            AirDropStart();
        break;
    case 3:
        if (dodgeBonus != nullptr) dodgeBonus->OnAction(kActionLane);
        if (swap)
            MoveRight();
        else
            MoveLeft();
        break;
    case 4:
        if (dodgeBonus != nullptr) dodgeBonus->OnAction(kActionLane);
        if (swap)
            MoveLeft();
        else
            MoveRight();
        break;
    default:
        break;
    }
}

// ---- jump and air drop ----

void Character::JumpStart() {
    // A jump in progress is left alone, so repeated presses cannot restart the arc. Clearing
    // rolling just below lets a jump break off a roll.
    if (jumping != 0) return;
    rolling = 0;
    jumping = 1;
    arcTime = 0.0f;
    jumpProgress = 0.0f;
    arcHeight = GetBodyPosition().y;
    // The runner leaves the ground in body form. UpdateMoveState changes to the ball when this
    // motion ends, while UpdateJumpArc moves the body independently of it.
    PlayMotion(GetMotion(16), 5.0f);
    SetMoveState(RUNNER_STATE_JUMP);
    SoundMgr_PlaySE(0x6000E, 0.4f);
    if (effects != nullptr) effects->StopRollLevels();
}

namespace {

// The body raised by the arc height along the body's up axis, on the track height.
void PlaceOnArc(Character* c) {
    ZeVector p = c->GetBodyPosition();
    if (c->tracker != nullptr) {
        // Once death has set in, x and z come from the tracker instead of the body's own last
        // position.
        if (c->HasDeath() || c->IsDeathFinished()) {
            const ZeVector3& t = c->tracker->GetPosition();
            p.x = t.x;
            p.z = t.z;
        }
        // Height starts again from the track on every call, so the offset added below is the whole
        // arc height and does not pile up from frame to frame.
        p.y = c->tracker->GetTrackHeight();
    }
    const ZeMatrix m = c->GetBodyMatrix();
    p.x += c->arcHeight * m.m[4];
    p.y += c->arcHeight * m.m[5];
    p.z += c->arcHeight * m.m[6];
    c->SetBodyPosition(p);
}

void ShowBall(Character* c) {
    if (c->ball != nullptr) c->ball->Show();
}

void HideBall(Character* c) {
    if (c->ball != nullptr) c->ball->Hide();
}

} // namespace

// Stands aside during an air drop or a spring, because both of them drive arcHeight themselves and
// would fight with the jump curve.
void Character::UpdateJumpArc() {
    if (airDropping != 0 || inSpring != 0 || jumping == 0) return;
    arcTime += GetFrameDeltaGS();
    // Clearing the flag before the clamp still lets this last call place the body at height 0.
    // UpdateMoveState sees the flag and calls JumpLand.
    if (arcTime > 48.0f) jumping = 0;
    arcTime = arcTime < 0.0f ? 0.0f : (arcTime > 48.0f ? 48.0f : arcTime);
    const float b = arcTime / 48.0f;
    jumpProgress = b;
    // A parabola over 48 frames with its top at 3. At frame 12, b is 0.25 and e is -0.5, giving
    // 2.25; at frame 24, e is 0, giving 3; at frame 48 the height is 0 again.
    const float e = 2.0f * b - 1.0f;
    arcHeight = (1.0f - e * e) * 3.0f;
    PlaceOnArc(this);
}

// Starts from whatever arcHeight the jump has reached. Setting airDropping hands the height over
// from UpdateJumpArc to UpdateAirDrop.
void Character::AirDropStart() {
    SetMoveState(RUNNER_STATE_AIR_DROP);
    HideBody();
    ShowBall(this);
    airDropping = 1;
    dropFirstFrame = 1;
}

// Lowers the body until arcHeight reaches 0, then clears both air flags. The landing itself is
// left to UpdateMoveState, which calls DropLand once airDropping is 0.
void Character::UpdateAirDrop() {
    if (airDropping == 0) return;
    const float s = airDropSpeed;
    if (dropFirstFrame != 0) {
        arcHeight -= GetFrameDeltaGS() * s / 60.0f;
        dropFirstFrame = 0;
    } else {
        arcHeight -= s * 0.02f;
    }
    arcHeight -= s * 0.02f;
    // Clamping at 0 keeps a fast drop from placing the body below the track.
    if (arcHeight <= 0.0f) {
        arcHeight = 0.0f;
        airDropping = 0;
        jumping = 0;
    }
    PlaceOnArc(this);
}

// Picks what follows a drop: a plain landing in an active battle of game mode 0, the set piece if
// one was picked up in the air, otherwise a roll already in ball form.
void Character::DropLand() {
    if (moveState == RUNNER_STATE_DEAD) return;
    if (RedemptionBossActive()) {
        JumpLand();
        return;
    }
    if (setPieceFromAir != 0) {
        setPieceFromAir = 0;
        inSetPiece = 1;
        SetMoveState(RUNNER_STATE_SET_PIECE_BALL);
    } else {
        SetMoveState(RUNNER_STATE_ROLL);
        rolling = 1;
        if (effects != nullptr) effects->StartPlacedEffect(model, kRollEffectPosition, kRollEffectAngles);
    }
    jumping = 0;
    // Must come before the speeds are set, since it works out rollEndSpeed. It also clears any
    // extensions left from an earlier roll.
    SetupRoll();
    SetCurrentSpeed(rollEndSpeed);
    SetTargetSpeed(rollEndSpeed);
    SoundMgr_PlaySEWithHandle(&rollSoundHandle, 0x6000F, 0.4f);
    if (effects != nullptr) effects->PlayLanding(model);
}

// Returns from ball to body and plays the landing motion. It serves both the end of a jump and a
// drop that may not turn into a roll.
void Character::JumpLand() {
    if (moveState == RUNNER_STATE_DEAD) return;
    PlayMotion(GetMotion(17), 5.0f);
    ShowBody();
    HideBall(this);
    SetMoveState(RUNNER_STATE_JUMP_LAND);
    jumping = 0;
}

// ---- roll ----

void Character::SetupRoll() {
    const float a = GetSpeedAt(runTime);
    const float b = GetDistanceBetween(runTime, 42.0f);
    rollDuration = 36.0f;
    rollBaseDuration = 36.0f;
    rollRiseFrames = 6.0f;
    rollStartSpeed = a;
    rollTime = 0.0f;
    // Spreads the distance of 42 frames over the roll: 6 frames of rise at the current speed, the
    // rest over 36 frames. With a of 10 and b of 420 this is (420 - 60) / 36 = 10, the unchanged
    // speed.
    rollMidSpeed = (b - 6.0f * a) / 36.0f;
    rollExtensions = 0;
    rollEndSpeed = rollEndSpeedFactor * rollMidSpeed;
    rollTotalTime = 0.0f;
    rollSparkShown = 0;
}

// A press during a roll extends it, at most twice and only in the first 72 frames. Otherwise a new
// roll begins, provided aliveTime has passed 12.
void Character::RollStart() {
    if (rolling != 0) {
        if (rollTotalTime < 72.0f && rollExtensions < 2) {
            rollExtensions += 1;
            rollDuration += 54.0f;
        }
    } else if (aliveTime > 12.0f) {
        SetupRoll();
        PlayMotion(GetMotion(16), 3.0f);
        SetMotionSpeed(1.67f);
        // The handle holds one sound, so an earlier roll sound is stopped before the handle is
        // used again.
        SoundMgr_StopSE(&rollSoundHandle);
        SoundMgr_PlaySEWithHandle(&rollSoundHandle, 0x6000F, 0.4f);
        if (effects != nullptr) effects->StartPlacedEffect(model, kRollEffectPosition, kRollEffectAngles);
        SetMoveState(RUNNER_STATE_ROLL_START);
        rolling = 1;
    } else {
        // Leaves before the level effect below, which should show only when a roll has begun or is
        // under way.
        return;
    }
    if (effects != nullptr) effects->SetRollLevel(ball, rollExtensions);
}

void Character::UpdateRollSpeed() {
    if (moveState != RUNNER_STATE_ROLL) return;
    const float t = rollTime, T = rollBaseDuration;
    float v = rollMidSpeed;
    if (t < T) {
        // Eases from rollEndSpeed at t = 0 to rollMidSpeed at t = T. Halfway, at 18 of 36 frames,
        // k is 0.75, so the target is still three quarters rollEndSpeed.
        const float k = 1.0f - (t / T) * (t / T);
        v = (1.0f - k) * rollMidSpeed + k * rollEndSpeed;
    }
    SetTargetSpeed(v);
    // The closing effect starts earlier for longer rolls: after frame 33 of 36 with no extension,
    // 78 of 90 with one, 114 of 144 with two.
    const bool ending = (rollExtensions == 2 && t > rollDuration - 30.0f) ||
                        (rollExtensions == 1 && t > rollDuration - 12.0f) ||
                        (rollExtensions == 0 && t > rollDuration - 3.0f);
    if (ending && effects != nullptr) {
        effects->StopRollLevels();
        // The ending test stays true for several frames. This flag limits the burst to one for
        // each roll, and SetupRoll clears it.
        if (rollSparkShown == 0) {
            rollSparkShown = 1;
            effects->PlayRollBurst(model);
        }
    }
}

void Character::RollEnd() {
    if (moveState == RUNNER_STATE_DEAD) return;
    PlayMotion(GetMotion(17), 0.0f);
    ShowBody();
    HideBall(this);
    SetMoveState(RUNNER_STATE_ROLL_END);
    rolling = 0;
    rollExtensions = 0;
    rollTotalTime = 0.0f;
    rollDuration = 0.0f;
    // A dash in progress keeps the placed effect running.
    if (dashing == 0 && effects != nullptr) effects->StopPlacedEffect();
}

// Holds the runner in the roll while an object of the masked kinds lies in the lane, from just
// behind to half a second ahead. At speed 20 and delta 1 the range is about d - 2.33 to d + 10.
bool Character::CanEndRoll() {
    if (tracker == nullptr) return false;
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info == nullptr) return true;
    const float d = tracker->GetRunDistance();
    const float from = d - (GetFrameDeltaGS() / 60.0f * currentSpeed + 2.0f);
    const float to = d + currentSpeed * 0.5f;
    TrackObjectQuery query;
    query.op = TRACKQ_ANY_KIND_LANE;
    query.kindMask = 224;
    query.lane = tracker->GetLane();
    return !info->Query(from, to, query);
}

// ---- lanes ----

void Character::MoveLeft() {
    if (HasDeath() || IsDeathFinished()) return;
    // The lane change is asked for first, so it still happens in a spring or set piece. Only the
    // sidestep motion is left out there.
    if (tracker != nullptr && tracker->ChangeLane(0) != 0 && inSpring == 0 && inSetPiece == 0)
        PlayMotion(GetMotion(11), 5.0f);
}

void Character::MoveRight() {
    if (HasDeath() || IsDeathFinished()) return;
    if (tracker != nullptr && tracker->ChangeLane(1) != 0 && inSpring == 0 && inSetPiece == 0)
        PlayMotion(GetMotion(12), 5.0f);
}

// ---- set pieces ----

void Character::SetPieceStart() {
    // In the air the runner has to come down first. setPieceFromAir then tells DropLand to enter
    // the set piece instead of a roll, and inSetPiece stays unset until that landing.
    if (jumping != 0) {
        AirDropStart();
        setPieceFromAir = 1;
    } else {
        PlayMotion(GetMotion(16), 3.0f);
        SetMotionSpeed(2.0f);
        SetMoveState(RUNNER_STATE_SET_PIECE);
        inSetPiece = 1;
    }
    if (effects != nullptr) effects->StopRollLevels();
    SoundMgr_PlaySE(0x60018, 1.0f);
    // Started through a handle so that SafeRunStart can stop it when the set piece ends.
    SoundMgr_PlaySEWithHandle(&setPieceSoundHandle, 0x60017, 1.0f);
    if (effects != nullptr) effects->StartSpeedAura();
    PanelMgr_SetKind(9);
    if (AutoPlayIsEnabled()) AutoPlaySetState("SetPiecePickup");
}

// Ends the set piece: back to body form, its sound stopped and inSetPiece cleared. The aura stays
// if a dash is running.
void Character::SafeRunStart() {
    PlayMotion(GetMotion(17), 0.0f);
    ShowBody();
    HideBall(this);
    SetMoveState(RUNNER_STATE_SAFE_RUN);
    inSetPiece = 0;
    SoundMgr_StopSE(&setPieceSoundHandle);
    if (dashing == 0 && effects != nullptr) effects->StopSpeedAura();
    PanelMgr_SetKind(8);
    if (AutoPlayIsEnabled()) AutoPlaySetState("SafeRun");
}

// ---- the move-state chain ----

void Character::UpdateMoveState() {
    const float delta = GetFrameDeltaGS();
    switch (moveState) {
    case RUNNER_STATE_RUN:
        if (dashing != 0) {
            PlayMotionLoop(GetMotion(7), 5.0f);
            SetMoveState(RUNNER_STATE_DASH_RUN);
        } else if (laneChanging == 0) {
            SetLayerMotionSpeed(0, runMotionSpeed);
            SetLayerMotionSpeed(1, jogMotionSpeed);
        }
        break;
    case RUNNER_STATE_DASH_RUN:
        if (dashing == 0) StartRun();
        break;
    case RUNNER_STATE_ROLL_START:
        rollTime += delta;
        // After the 6-frame rise the body becomes the ball and rollTime starts again from 0, so
        // rollDuration measures the ball part alone.
        if (rollTime > rollRiseFrames) {
            HideBody();
            ShowBall(this);
            // Presses during the rise keep their extensions.
            rollDuration = 36.0f + 54.0f * float(rollExtensions);
            rollTime = 0.0f;
            SetMoveState(RUNNER_STATE_ROLL);
            SetCurrentSpeed(rollEndSpeed);
            SetTargetSpeed(rollEndSpeed);
        }
        break;
    case RUNNER_STATE_ROLL:
        rollTime += delta;
        // The duration is a minimum. While CanEndRoll finds something in the way, the roll goes on
        // and the test is repeated on the next update.
        if (rollTime > rollDuration && CanEndRoll()) RollEnd();
        break;
    case RUNNER_STATE_ROLL_END:
    case RUNNER_STATE_SAFE_RUN:
        SetMotionSpeed(jogMotionSpeed);
        if (IsMotionEnd()) StartRun();
        break;
    case RUNNER_STATE_JUMP:
        SetMotionSpeed(jogMotionSpeed);
        if (IsMotionEnd()) {
            HideBody();
            ShowBall(this);
            SetMoveState(RUNNER_STATE_JUMP_BALL);
        }
        break;
    case RUNNER_STATE_JUMP_BALL:
        if (jumping == 0) JumpLand();
        break;
    case RUNNER_STATE_JUMP_LAND:
        SetMotionSpeed(jogMotionSpeed);
        if (IsMotionEnd()) {
            if (dashing != 0) {
                PlayMotionLoop(GetMotion(7), 5.0f);
                SetMoveState(RUNNER_STATE_DASH_RUN);
            } else if (inSetPiece == 0) {
                StartRun();
            }
        }
        break;
    case RUNNER_STATE_AIR_DROP:
        if (airDropping == 0) DropLand();
        break;
    case RUNNER_STATE_SPRING:
        // The spring chain: the apex loop after the landing motion, the end after the descent.
        if (springPhase == 2 && IsMotionEnd()) {
            SpringApexLoop();
        } else if (springPhase == 4 && IsMotionEnd()) {
            SpringEnd();
            if (dashing != 0) {
                PlayMotionLoop(GetMotion(7), 5.0f);
                SetMoveState(RUNNER_STATE_DASH_RUN);
                CameraChangeType(0, 30.0f);
            } else {
                SpringEndRun();
            }
        }
        break;
    case RUNNER_STATE_SPRING_LOOP:
        if (IsMotionEnd()) PlayMotionLoop(GetMotion(27), 5.0f);
        break;
    case RUNNER_STATE_DEAD:
        // Returns rather than breaks, so a dead runner skips the stumble, lane-change and
        // roll-time steps below.
        return;
    case 14:
    case RUNNER_STATE_SET_PIECE_BALL:
        break;
    case RUNNER_STATE_SET_PIECE:
        if (IsMotionEnd()) {
            HideBody();
            ShowBall(this);
            SetMoveState(RUNNER_STATE_SET_PIECE_BALL);
        }
        break;
    default:
        if (IsMotionEnd()) StartRun();
        break;
    }

    if (stumbling != 0) {
        // Deleting, nulling and clearing the flag go together, so the finished blink is not read
        // again on the next update.
        if (stumbleBlink != nullptr && stumbleBlink->IsDone()) {
            delete stumbleBlink;
            stumbleBlink = nullptr;
            stumbling = 0;
            if (moveState == RUNNER_STATE_RUN) StartRun();
        } else if (moveState >= RUNNER_STATE_ROLL_START && moveState <= RUNNER_STATE_ROLL_END) {
            // A stumble breaks off a roll: the state goes back to running and motion 29 takes over
            // on both layers.
            SetMoveState(RUNNER_STATE_RUN);
            rolling = 0;
            SetLayerMotionLoop(0, GetMotion(29));
            SetLayerMotionLoop(1, GetMotion(29));
            PlayMotionLoop(GetMotion(29), 5.0f);
        }
        // On the ground and outside a set piece a stumbling runner is shown as a body, so a ball
        // still active is swapped out.
        if (ball != nullptr && ball->active != 0 && jumping == 0 && inSetPiece == 0) {
            HideBall(this);
            ShowBody();
        }
    }
    if (laneChanging != 0 && tracker != nullptr && tracker->IsLaneChangeIdle() != 0) {
        // Clearing the flag first means the run or dash motion is restarted once for each finished
        // lane change.
        laneChanging = 0;
        if (moveState == RUNNER_STATE_RUN)
            StartRun();
        else if (moveState == RUNNER_STATE_DASH_RUN)
            PlayMotionLoop(GetMotion(7), 5.0f);
        else if (stumbling != 0)
            StartRun();
    }
    // Adds up time over the rise and the ball part together. RollStart compares this total with
    // its 72-frame limit for extensions.
    if (moveState >= RUNNER_STATE_ROLL_START && moveState <= RUNNER_STATE_ROLL_END) rollTotalTime += delta;
}
