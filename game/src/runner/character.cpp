/*
 * Builds a runner's scene nodes and collision body, advances it each frame, and answers questions
 * about the first runner for the rest of the game. PreUpdate settles the base speed, then Play
 * turns it into the current speed, runs the jump, spring, roll and motion steps, and reads the
 * resulting position back from the animated model for contact tests. Play does nothing without a
 * model, so BuildScene must have succeeded first, and Prepare adds the track follower once the
 * stage is ready. The free functions reach the runner through g_pFirstCharacter and fall back to
 * fixed values when it is null. Dash, magnet and shield states are published globally, so teardown
 * withdraws only the ones this runner owns.
 */
#include "runner/character.h"

#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/mode_ctrl.h"
#include "app/mt_random.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "runner/auto_play.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/char_ball.h"
#include "runner/char_tracker.h"
#include "runner/dodge_bonus.h"
#include "runner/opening_guide.h"
#include "runner/powerups.h"
#include "runner/runner_effects.h"
#include "runner/runner_hits.h"
#include "runner/spring_gesture.h"
#include "runner/stumble_blink.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/entity_obj.h"
#include "scene/node_binder.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "scene/speeder.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "track/track_info.h"
#include "ui/demo.h"
#include "ui/tutorial.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

// Neither pointer owns its runner. Init sets one of them, and the destructor clears it only if it
// still names the runner being destroyed.
Character* g_pFirstCharacter = nullptr;
Character* g_pSecondCharacter = nullptr;

namespace {

constexpr float kRunSpeedUnit = 35.0f;
constexpr float kIntroSpeed = 30.0f;
constexpr float kIntroEndTime = 300.0f;
// Length of the dash speed fade in either direction: 9 units into a fade, UpdateSpeed is halfway.
constexpr float kDashBlendFrames = 18.0f;
constexpr uint32_t kRunnerGroup = 0x2000000u;
// The runner's own group bit is left out (0xFD has bit 0x02 clear), so runner bodies do not ask
// for contact with each other.
constexpr uint32_t kRunnerMask = 0xFD808000u;
constexpr uint32_t kTrackSurfaces = 0x808000u;

struct TypeRow {
    int32_t bank, modelObject, ballObject, firstMotionFile;
};

// Indexed by character type. The first three numbers pick the data bank and the two objects
// BuildScene creates from it; the last is the file that GetMotion counts motion ids from.
constexpr TypeRow kTypes[kCharacterTypeCount] = {
    {32, 1, 2, 3}, {33, 0, 1, 4}, {28, 0, 1, 2}, {25, 0, 1, 2}, {30, 0, 1, 2},
    {26, 0, 1, 2}, {31, 0, 1, 2}, {29, 0, 1, 2}, {27, 0, 1, 2},
};

EntityObj* MakeEntity(ZeObject3D* object) { return new EntityObj(object, true, nullptr); }

// The caller gets a reference to the new node and must Release it once the node is linked in and
// filled.
SceneNode* MakeNode(SceneNode* parent, const ZeMatrix* local) {
    auto* node = new SceneNode();
    node->InitWithMatrix(parent, local);
    return node;
}

ZeMatrix Identity() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    return m;
}

// The first character while it has a real tracker.
CharacterTracker* FirstTracker() { return g_pFirstCharacter ? g_pFirstCharacter->tracker : nullptr; }

// The first character while it answers the follower queries from its stand-in figures.
const Character* FirstStandIn() {
    const Character* c = g_pFirstCharacter;
    // The constructor without a position sets hasTracker but makes no tracker, so its runner
    // qualifies. As soon as a real tracker exists this gives null, and the runner's own distance
    // and lane fields are no longer consulted.
    return (c != nullptr && c->tracker == nullptr && c->hasTracker) ? c : nullptr;
}

} // namespace

// Each output may be null when the caller does not need it. An out-of-range type returns false and
// leaves the outputs untouched, so callers should initialise them.
bool CharacterTypeData(int32_t type, int32_t* bank, int32_t* modelObject, int32_t* ballObject,
                       int32_t* firstMotionFile) {
    if (type < 0 || type >= kCharacterTypeCount) {
        return false;
    }
    const TypeRow& row = kTypes[type];
    if (bank) *bank = row.bank;
    if (modelObject) *modelObject = row.modelObject;
    if (ballObject) *ballObject = row.ballObject;
    if (firstMotionFile) *firstMotionFile = row.firstMotionFile;
    return true;
}

// ---- construction and teardown ----

Character::Character(bool second, int32_t type, const ZeVector& pos, const ZeQuaternion& rotation)
    : SceneObj(nullptr) {
    // Both fields must be set before the calls below: Init picks the global pointer from
    // isSecondPlayer, and BuildScene picks the model from characterType.
    isSecondPlayer = second ? 1 : 0;
    characterType = type;
    Init();
    BuildScene(pos, rotation);
    // Spring height curve, power-ups, components, motions.
    KeyframeCurve::Build(&springHeightCurve, 4,
                         new CurveKey{0.0f, 138.1105f, 0, 0.0f, 0.0f},
                         new CurveKey{1.75128f, 1.75128f, 0, 0.50765f, 70.11115f},
                         new CurveKey{-24.93417f, -24.93417f, 10, 3.44787f, 42.32188f},
                         new CurveKey{-40.41692f, 0.0f, 5, 4.49911f, -0.16591f});
    // The ball is missing if the scene had no root node or the type has no table row, hence the
    // null test.
    if (characterType == 1 && ball != nullptr) {
        ball->AddExtraModel();
    }
    // Publishing the states lets DashGet and its siblings find them. A runner made later replaces
    // them, while the own pointers here still remember what this one must delete.
    ownDash = new DashState();
    ownMagnet = new MagnetState();
    ownShield = new ShieldState();
    DashSet(ownDash);
    MagnetSet(ownMagnet);
    ShieldSet(ownShield);
    effects = new RunnerEffects(this);
    // The motions have to be loaded separately: entering the run state starts footsteps and shows
    // the body, but does not put any motion on the layers.
    StartRunMotions();
    SetMoveState(RUNNER_STATE_RUN);
    if (ModeCtrl_GetMode() == 9) {
        openingGuide = new OpeningGuide(this);
    }
    if (IsRedemptionMode()) {
        EventDispatch::AddListener("OnStagePhaseChange", this, &Character::OnStagePhaseChange, 2);
    }
    dodgeBonus = new DodgeBonusDetector(this);
}

// Makes a runner with no scene nodes, model or body. Play returns at once for it, and the
// distance, lane and track-end queries are answered from its plain fields.
Character::Character(bool second, int32_t type) : SceneObj(nullptr) {
    isSecondPlayer = second ? 1 : 0;
    characterType = type;
    Init();
    hasTracker = 1;
    ownDash = new DashState();
    ownMagnet = new MagnetState();
    ownShield = new ShieldState();
    DashSet(ownDash);
    MagnetSet(ownMagnet);
    ShieldSet(ownShield);
    effects = new RunnerEffects(this);
    SetMoveState(RUNNER_STATE_RUN);
    dodgeBonus = new DodgeBonusDetector(this);
}

// The newest runner of each kind takes over the global pointer, even if an older one is still
// alive.
void Character::Init() {
    if (isSecondPlayer) {
        g_pSecondCharacter = this;
    } else {
        g_pFirstCharacter = this;
    }
    currentSpeed = 10.0f;
}

// Builds root, body node and model as a chain, with the invisible cloud emitter beside the model
// and the shadow apart from them under the scene root. Without a scene root nothing is made, and
// every entity pointer stays as it was.
void Character::BuildScene(const ZeVector& pos, const ZeQuaternion& rotation) {
    SceneNode* sceneRoot = SceneGetRootNode();
    if (sceneRoot == nullptr) {
        return;
    }
    ZeMatrix identity = Identity();
    SceneNode* root = MakeNode(sceneRoot, &identity);
    root->AttachObject(this);

    ZeMatrix bodyLocal;
    ZeMatrixFromQuat(&bodyLocal, &rotation);
    ZeMatrixSetTranslation(&bodyLocal, &pos);
    SceneNode* bodyNode = MakeNode(root, &bodyLocal);
    bodyNode->SetPosition(pos);
    // This entity is never seen. It is kept because its node is the body node, and BodyNode
    // reaches the runner's position and rotation through it.
    holderEntity = MakeEntity(DataMgr_CreateBankObject(0, 0));
    holderEntity->SetVisible(false);
    bodyNode->AttachObject(holderEntity);

    int32_t bank = 0, modelObject = 0, ballObject = 0;
    if (CharacterTypeData(characterType, &bank, &modelObject, &ballObject, nullptr)) {
        SceneNode* modelNode = MakeNode(bodyNode, &identity);
        model = MakeEntity(DataMgr_CreateBankObject(bank, modelObject));
        model->SetLightScene(2);
        model->SetShading(true);
        modelNode->AttachObject(model);
        modelNode->Release();
        ball = new CharacterBall(this, bodyNode, nullptr, DataMgr_CreateBankObject(bank, ballObject));
        ball->SetLightScene(2);
        ball->SetShading(true);

        // Capsule body on model node 0.
        auto* shape = new CapsuleShape(0.36f, 1.12f);
        ZeVector3 zero = {0.0f, 0.0f, 0.0f};
        body = new RigidBody(0.0f, shape, zero, zero);
        // Drops the local reference only; the rigid body goes on using the shape.
        shape->Release();
        body->SetOwner(this);
        body->SetCollisionGroup(kRunnerGroup);
        body->SetCollisionMask(kRunnerMask);
        auto* collision = new CollisionObj(body, true, true);
        // Binding to node 0 of the model makes the capsule follow the animation as well as the
        // body node, raised by 0.46 from that joint.
        auto* binder = new EntityNodeBinder();
        ZeMatrix offset = identity;
        ZeVector3 lift = {0.0f, 0.46f, 0.0f};
        ZeMatrixSetTranslation(&offset, &lift);
        binder->InitWithMatrix(model, 0, &offset);
        binder->AttachObject(collision);
        binder->Release();
        collision->Release();
    }

    // Parented to the scene root so that UpdateShadow can write a world-space matrix straight into
    // the node.
    SceneNode* shadowNode = MakeNode(sceneRoot, &identity);
    shadow = MakeEntity(DataMgr_CreateBankObject(32, 0));
    shadowNode->AttachObject(shadow);
    shadowNode->Release();

    ZeMatrix cloudLocal;
    ZeMatrixRotateYXZ(&cloudLocal, &identity, ZeAngle(0xFE93), ZeAngle(0x7FFF), ZeAngle(0x7FFF));
    SceneNode* cloudNode = MakeNode(bodyNode, &cloudLocal);
    cloudEmitter = MakeEntity(DataMgr_CreateBankObject(0, 0));
    cloudEmitter->SetVisible(false);
    cloudNode->AttachObject(cloudEmitter);
    cloudNode->Release();

    bodyNode->Release();
    root->Release();
}

Character::~Character() {
    delete dodgeBonus;
    delete openingGuide;
    // Must come before the release of cloudEmitter on the next line, while the emitter still
    // exists.
    DetachClouds();
    GrabableSafeRelease(cloudEmitter);
    GrabableSafeRelease(model);
    GrabableSafeRelease(body);
    GrabableSafeRelease(holderEntity);
    GrabableSafeRelease(ball);
    if (shadow != nullptr) {
        // The shadow hangs under the scene root, not under this runner: take it out too.
        shadow->DetachFromScene();
        GrabableSafeRelease(shadow);
    }
    delete death;
    delete tracker;
    // g_pFirstCharacter may still point here until further down, so a query made during the later
    // deletes finds null rather than a deleted tracker.
    tracker = nullptr;
    delete stumbleBlink;
    delete springGesture;
    delete effects;
    // A newer runner may already have taken the pointer over, in which case it must be left alone.
    if (g_pFirstCharacter == this) {
        g_pFirstCharacter = nullptr;
    }
    if (g_pSecondCharacter == this) {
        g_pSecondCharacter = nullptr;
    }
    StopFootsteps();
    SoundMgr_StopSE(&rollSoundHandle);
    SoundMgr_StopSE(&dashSoundHandle);
    SoundMgr_StopSE(&setPieceSoundHandle);
    // Only the states this runner made; a pointer that names another runner's state stays.
    if (DashGet() == ownDash) DashSet(nullptr);
    if (MagnetGet() == ownMagnet) MagnetSet(nullptr);
    if (ShieldGet() == ownShield) ShieldSet(nullptr);
    // Deleted only after the global getters have stopped naming them.
    delete ownDash;
    delete ownMagnet;
    delete ownShield;
    EventDispatch::RemoveOwner(this);
}

// ---- per frame ----

void Character::Prepare() {
    // trackerCreated limits this to one tracker and one OnNewGameStarted event per runner. Until
    // the stage is ready the call does nothing and can be repeated each frame.
    if (trackerCreated == 0 && BackgroundIsStageReady()) {
        tracker = new CharacterTracker(this);
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
        trackerCreated = 1;
    }
}

void Character::PreUpdate() {
    // The spring wins over the opening guide's slower 0.7. In neither case is the rate touched, so
    // a value from CharacterSetSpeedRate stays in force.
    if (inSpring) {
        speedRate = 1.0f;
    } else if (openingGuide != nullptr && !openingGuide->IsDone()) {
        speedRate = 0.7f;
    }
    // UpdateSpeed builds its target on this value, so PreUpdate has to run before Play in a frame.
    baseSpeed = GetSpeedAt(runTime);
    aliveTime += GetFrameDeltaGS();
}

float Character::SpringDescentSpeedRate() { return ReadSpeedRate("SPRING_DESCENT_SPEED_RATE"); }

void Character::Play() {
    if (model == nullptr) {
        return;
    }
    // Phases 2 to 4 are the way down. Run time then passes at the scripted rate, and the target
    // speed is pinned to springPreparedSpeed below.
    const bool springDescent = springPhase >= 2 && springPhase <= 4;
    float dt = GetFrameDeltaGS();
    runTime += springDescent ? dt * SpringDescentSpeedRate() : dt;
    // Saved before anything moves, so prevPosition and position span this frame's movement when
    // contacts are tested.
    prevPosition = position;
    // While introRun is set GetSpeedAt gives 30; clearing it lets the normal run speed apply from
    // the next PreUpdate. The camera is switched only if it is still type 1, and not during a boss
    // outside redemption mode.
    if (introRun && runTime >= kIntroEndTime) {
        if ((GetBoss() == nullptr || IsRedemptionMode()) && CameraGetType() == 1) {
            CameraChangeType(0, 90.0f);
        }
        introRun = 0;
    }
    // The events go out on each frame that still finds a dash running, because UpdateSpeed clears
    // dashing only once the dash state itself is inactive.
    if (stopDashAtPhase && dashing) {
        EventDispatch::GenerateEventNoArg("OnDashStop");
        EventDispatch::GenerateEventNoArg("OnDashFinishingSoon");
    }
    // Auto play, the tutorial, the demos and an unfinished opening guide each shut out the
    // player's own input.
    if (!AutoPlayIsEnabled() && !Tutorial_IsActive() && !Demo_IsActive() && !BossDemo_IsActive() &&
        (openingGuide == nullptr || openingGuide->IsDone())) {
        HandleInput();
    }
    UpdatePowerUps();
    if (effects != nullptr) {
        effects->Update();
    }
    // Has to be repeated every frame and before UpdateSpeed, which drops the held target after
    // using it once.
    if (springDescent) {
        SetTargetSpeed(springPreparedSpeed);
    }
    UpdateSpeed();
    UpdateRollSpeed();
    // Left unchanged once a death begins. A speed of 17.5 gives a run motion speed of 0.5;
    // StartRunMotions applies both values when it loads the layers.
    if (death == nullptr && !IsDeathFinished()) {
        jogMotionSpeed = Remap(currentSpeed, 0.0f, 10.0f, 0.0f, 1.0f);
        runMotionSpeed = Remap(currentSpeed, 0.0f, 35.0f, 0.0f, 1.0f);
    }
    if (tracker != nullptr) {
        tracker->Advance();
    }
    if (stumbleBlink != nullptr) {
        stumbleBlink->Update();
    }
    if (springGesture != nullptr) {
        springGesture->Update();
    }
    if (stumbleGrace > 0.0f) {
        stumbleGrace -= GetFrameDeltaGS();
    }
    UpdateJumpArc();
    UpdateAirDrop();
    UpdateSpring();
    UpdateMoveState();
    UpdateRunBlend();
    UpdateBossFlight();
    // Jump, spring and state updates come first because they may change the motion or the body
    // node, and the joint read on the next line depends on both.
    model->ApplyMotion();
    ZeVector joint = GetJointPosition(0);
    position = {joint.x, joint.y, joint.z};
    if (tracker == nullptr || !tracker->IsFrozen()) {
        SweepContacts();
    } else {
        // While the tracker is frozen for a transfer the jump in position must not count as
        // movement, so the span is closed to zero length before the transfer ends.
        prevPosition = position;
        tracker->EndTransfer();
    }
    if (tracker != nullptr) {
        tracker->CheckFall();
    }
    UpdateDeath();
    UpdateFootsteps();
    UpdateShadow();
    UpdateClouds();
    if (openingGuide != nullptr) {
        openingGuide->Update();
    }
    if (dodgeBonus != nullptr) {
        dodgeBonus->Update();
    }
}

void Character::Draw() {
    if (springGesture != nullptr) {
        springGesture->Draw();
    }
    if (openingGuide != nullptr && !openingGuide->IsDone()) {
        openingGuide->Draw();
    }
}

// ---- speed model ----

float Character::GetSpeedAt(float) const { return introRun ? kIntroSpeed : GetRunSpeed(); }

// Treats the speed as constant over the span, so the start time has no effect.
float Character::GetDistanceBetween(float, float dt) const { return GetRunSpeed() * dt; }

// Holds for one UpdateSpeed only. A caller that wants to keep a speed must set it again each
// frame.
void Character::SetTargetSpeed(float v) {
    targetSpeed = v;
    targetSpeedHeld = 1;
}

// Works out the target as base speed plus a dash bonus that fades in and out, then moves the
// current speed towards it. With a base of 35 the full bonus is 42, so 9 units into a dash the
// bonus is 21 and the target 56.
void Character::UpdateSpeed() {
    if (IsDeathFinished()) {
        return;
    }
    const float dt = GetFrameDeltaGS();
    DashState* dash = DashGet();
    float k;
    if (dash != nullptr && dash->IsActive()) {
        // Sounds and aura start only on the first frame of a dash; dashing marks that this has
        // been done. The blend time restarts at 0, so the bonus starts at 0 too unless
        // dashInstantOn is set.
        if (!dashing) {
            dashBlendTime = 0.0f;
            dashBonusAtStop = 0.0f;
            dashing = 1;
            SoundMgr_PlaySE(0x60014, 0.4f);
            SoundMgr_PlaySEWithHandle(&dashSoundHandle, 0x60016, 0.4f);
            if (effects != nullptr) {
                static const float kAuraPosition[3] = {0.0f, 0.0f, 25.0f};
                static const float kAuraAngles[3] = {0.0f, 90.0f, 0.0f};
                effects->StartSpeedAura();
                effects->StartPlacedEffect(model, kAuraPosition, kAuraAngles);
            }
        } else {
            dashBlendTime += dt;
        }
        k = dashInstantOn ? 1.0f : std::min(dashBlendTime / kDashBlendFrames, 1.0f);
        // Refreshed on every dash frame, so that the fade-out below starts from the bonus for the
        // latest base speed.
        dashBonusAtStop = baseSpeed * 1.2f;
        dashBonus = dashBonusAtStop * k;
    } else {
        // Runs once when the dash state turns inactive. Later frames only advance the blend, and
        // after 18 units the bonus has gone.
        if (dashing) {
            dashBlendTime = 0.0f;
            dashing = 0;
            ClearTrackAhead(60.0f);
            SoundMgr_StopSE(&dashSoundHandle);
            if (effects != nullptr) {
                effects->StopSpeedAura();
                effects->StopPlacedEffect();
            }
        } else {
            dashBlendTime += dt;
        }
        k = dashInstantOff ? 1.0f : std::min(dashBlendTime / kDashBlendFrames, 1.0f);
        dashBonus = dashBonusAtStop * (1.0f - k);
    }
    // A held target replaces the base and dash sum altogether, although the dash bonus goes on
    // fading in the background.
    if (!targetSpeedHeld) {
        targetSpeed = baseSpeed + dashBonus;
    }
    // Slowing is much quicker than speeding up: 2 per time unit, against 10 / 60, about 0.17, in a
    // normal run with an accelScale of 1.
    if (currentSpeed > targetSpeed) {
        currentSpeed = MoveTowards(currentSpeed, targetSpeed, 2.0f * dt);
    } else {
        float accel = accelOverride ? accelOverrideValue : accelScale * (introRun ? 5.0f : 10.0f);
        currentSpeed = MoveTowards(currentSpeed, targetSpeed, accel / 60.0f * dt);
    }
    // The held target and the acceleration override are each good for one update.
    if (!IsDeathFinished()) {
        targetSpeedHeld = 0;
        accelOverride = 0;
    }
    if (baseSpeed > 0.0f) {
        speedRatio = currentSpeed / baseSpeed;
        // A ratio of 0 silences UpdateFootsteps, so these three types make no step sounds near
        // full speed. For example, 34 against a base of 35 is 0.97 and becomes 0.
        if ((characterType == 1 || characterType == 4 || characterType == 7) && speedRatio > 0.95f) {
            speedRatio = 0.0f;
        }
    }
}

// ---- move state and motions ----

void Character::SetMoveState(int32_t state) {
    // Asking for the current state again does nothing, so sounds and effects start only on a real
    // change.
    if (state == moveState) {
        return;
    }
    moveState = state;
    switch (state) {
    // Leaves the rolling flag, sounds and effects as they are; only the footstep and layer changes
    // after the switch apply.
    case RUNNER_STATE_ROLL_START:
        break;
    case RUNNER_STATE_ROLL:
        if (effects) effects->StartStateEffect();
        SoundMgr_PlaySE(0x60010, 0.4f);
        break;
    case RUNNER_STATE_SET_PIECE_BALL:
        if (effects) effects->StartStateEffect();
        break;
    case RUNNER_STATE_ROLL_END:
    case RUNNER_STATE_SAFE_RUN:
        if (effects) effects->StopStateEffect();
        break;
    // The spring takes over the body's height, so a jump, air drop or roll in progress is
    // cancelled.
    case RUNNER_STATE_SPRING:
        jumping = 0;
        airDropping = 0;
        rolling = 0;
        if (effects) effects->StopStateEffect();
        break;
    default:
        rolling = 0;
        SoundMgr_StopSE(&rollSoundHandle);
        // A running dash owns the placed effect, so it is not taken away here; UpdateSpeed stops
        // it when the dash ends.
        if (!dashing && effects) {
            effects->StopPlacedEffect();
            effects->StopStateEffect();
        }
        break;
    }
    if (state == RUNNER_STATE_RUN) {
        StartFootsteps();
        if (ball != nullptr) {
            ball->Hide();
        }
        ShowBody();
    } else {
        // Outside the run state only layer 0 is heard from. Layer 1 holds the jog motion and is
        // given weight again by UpdateRunBlend.
        StopFootsteps();
        SetLayerMotionWeight(0, 1.0f);
        SetLayerMotionWeight(1, 0.0f);
    }
}

// Adds the id to the type's first motion file: type 0 with id 15 gives file 18 of bank 32. A bad
// id or type gives null.
ZeMotion* Character::GetMotion(int32_t id) const {
    int32_t bank = 0, first = 0;
    if (id < 0 || id >= kCharacterMotionCount || !CharacterTypeData(characterType, &bank, nullptr, nullptr, &first)) {
        return nullptr;
    }
    return reinterpret_cast<ZeMotion*>(DataMgr_GetBankFile(bank, first + id));
}

void Character::PlayMotion(ZeMotion* motion, float blendFrames) {
    if (model == nullptr) {
        return;
    }
    // The current pose must be saved before the motion is replaced, or there would be nothing to
    // blend from.
    model->SaveMotionForBlend(true);
    model->SetLayerMotion(0, motion);
    model->SetLayerMotionSpeed(0, 1.0f);
    model->SetLayerMotionSpeeder(0, g_pSpeederGS);
    model->SetLayerMotionWeight(0, 1.0f);
    model->SetLayerMotionLoop(0, false);
    if (blendFrames > 0.0f) {
        model->SetMotionBlendTime(blendFrames);
    }
}

float Character::PlayMotionLoop(ZeMotion* motion, float blendFrames) {
    if (model == nullptr) {
        return 1.0f;
    }
    PlayMotion(motion, blendFrames);
    // PlayMotion switches looping off, so it has to be turned on after that call.
    model->SetLayerMotionLoop(0, true);
    return 1.0f;
}

// Resets the layer's speed and weight to 1 and does not blend. Callers that want other values must
// set them afterwards.
void Character::SetLayerMotionLoop(int32_t layer, ZeMotion* motion) {
    if (model == nullptr || layer < 0 || layer >= kEntityMainSlots) {
        return;
    }
    model->SetLayerMotion(layer, motion);
    model->SetLayerMotionSpeed(layer, 1.0f);
    model->SetLayerMotionSpeeder(layer, g_pSpeederGS);
    model->SetLayerMotionWeight(layer, 1.0f);
    model->SetLayerMotionLoop(layer, true);
}

void Character::SetMotionSpeed(float speed) {
    if (model) model->SetMotionSpeed(speed);
}

void Character::SetLayerMotionSpeed(int32_t layer, float speed) {
    if (model && layer >= 0 && layer < kEntityMainSlots) model->SetLayerMotionSpeed(layer, speed);
}

void Character::SetLayerMotionWeight(int32_t layer, float weight) {
    if (model && layer >= 0 && layer < kEntityMainSlots) model->SetLayerMotionWeight(layer, weight);
}

// A death object decides alone while it exists. Otherwise the runner's own flag counts, or the
// deathFinished figure of a runner that has no real tracker.
bool Character::IsDeathFinished() const {
    if (death != nullptr) {
        return death->IsFinished();
    }
    return deathFinishedFlag != 0 || (hasTracker && tracker == nullptr && deathFinished != 0);
}

bool Character::IsFallDeath() const {
    return death != nullptr && (death->GetKind() == 4 || death->GetKind() == 5);
}

// Also false when there is no death at all, so it is not the opposite of a kind 1 test.
bool Character::IsNonSplatDeath() const { return death != nullptr && death->GetKind() != 1; }

// No model or no motion counts as ended, so code waiting for a motion does not wait for ever.
bool Character::IsMotionEnd() const { return model == nullptr || model->GetMotion() == nullptr || model->IsMotionEnd(); }

// Layer 0 gets the run and layer 1 the jog. Both come out of SetLayerMotionLoop at full weight;
// UpdateRunBlend then shares the weight between them.
void Character::StartRunMotions() {
    SetLayerMotionLoop(0, GetMotion(15));
    SetLayerMotionSpeed(0, runMotionSpeed);
    SetLayerMotionLoop(1, GetMotion(13));
    SetLayerMotionSpeed(1, jogMotionSpeed);
}

// Refused while dead, in a set piece or jumping, so those flags must be cleared first. When
// already running it still reloads and blends the motions, though SetMoveState does nothing.
void Character::StartRun() {
    if (moveState == RUNNER_STATE_DEAD || inSetPiece || jumping) {
        return;
    }
    if (model) model->SaveMotionForBlend(true);
    StartRunMotions();
    if (model) model->SetMotionBlendTime(5.0f);
    SetMoveState(RUNNER_STATE_RUN);
}

void Character::UpdateRunBlend() {
    if (moveState == RUNNER_STATE_DEAD || tracker == nullptr) {
        return;
    }
    // The jog's share of the blend: 1 up to speed 18.9, 0 from 24.43, and 0.5 midway at about
    // 21.67. The weights are left alone during a lane change.
    const float x = RemapClamped(currentSpeed, 18.9f, 24.43f, 1.0f, 0.0f);
    if (moveState == RUNNER_STATE_RUN && tracker->IsLaneChangeIdle()) {
        SetLayerMotionWeight(0, 1.0f - x);
        SetLayerMotionWeight(1, x);
    }
    // Type 4 shows its joint effects only above that midpoint and outside ball form.
    if (characterType == 4 && !inSpring && effects != nullptr) {
        if ((ball == nullptr || !ball->active) && x < 0.5f) {
            effects->StartJointBursts();
            effects->StartJointTrails();
        } else {
            effects->StopJointTrails();
            effects->StopJointBursts();
        }
    }
}

// ---- body ----

void Character::ShowBody() {
    if (model) model->SetVisible(true);
    if (body) body->SetCollisionMask(kRunnerMask);
}

// Clearing the collision mask stops the hidden body from asking for contacts; ShowBody restores
// it.
void Character::HideBody() {
    if (model) model->SetVisible(false);
    if (body) body->SetCollisionMask(0);
    if (effects) {
        effects->StopJointTrails();
        effects->StopJointBursts();
    }
}

namespace {
SceneNode* BodyNode(const Character* c) { return c->holderEntity ? c->holderEntity->GetNode() : nullptr; }
} // namespace

ZeVector Character::GetBodyPosition() const {
    SceneNode* node = BodyNode(this);
    if (node == nullptr) {
        // The origin stands for a runner that has no scene node.
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    const ZeMatrix& w = node->GetWorldMatrix();
    return {w.m[12], w.m[13], w.m[14], 1.0f};
}

ZeMatrix Character::GetBodyMatrix() const {
    SceneNode* node = BodyNode(this);
    return node ? node->GetWorldMatrix() : Identity();
}

void Character::SetBodyPosition(const ZeVector& pos) {
    SceneNode* node = BodyNode(this);
    if (node == nullptr) {
        return;
    }
    node->SetPosition(pos);
    // Updating at once lets GetBodyPosition and the joint queries see the new place within the
    // same frame.
    node->MarkWorldDirty();
    node->UpdateWorldMatrix();
}

// Evaluates the joint in the current motion at its current frame, then carries it into the world
// by the body matrix. With no motion the body's own position is returned for any joint.
ZeVector Character::GetJointPosition(int32_t joint) const {
    ZeMatrix m = GetBodyMatrix();
    if (model != nullptr && model->GetMotion() != nullptr) {
        ZeMatrix local;
        model->GetMotionNodeMatrix(&local, model->GetMotion(), joint, model->GetMotionFrame());
        ZeMatrix world;
        ZeMatrixMultiplyAffine(&world, &local, &m);
        m = world;
    }
    return {m.m[12], m.m[13], m.m[14], 1.0f};
}

ZeMatrix Character::GetModelMatrix() const {
    ZeMatrix m = GetBodyMatrix();
    if (model != nullptr && model->GetMotion() != nullptr) {
        ZeMatrix local;
        model->GetMotionNodeMatrix(&local, model->GetMotion(), 0, model->GetMotionFrame());
        ZeMatrix world;
        ZeMatrixMultiplyAffine(&world, &local, &m);
        return world;
    }
    return m;
}

// ---- footsteps and shadow ----

void Character::StartFootsteps() {
    footstepsOn = 1;
    footstepTime = 0.0f;
    speedRatio = 0.0f;
    footstepIndex = 0;
    const int first = BackgroundGetTheme() == 0 ? 0x60002 : 0x60007;
    for (int i = 0; i < 5; ++i) {
        footstepCues[i] = first + i;
    }
    // The order of the step sounds is drawn once per run start; UpdateFootsteps then walks through
    // the slots and wraps after 25.
    for (int32_t& slot : footstepSlots) {
        slot = int32_t(MtRandom::RandomI(5));
    }
}

void Character::StopFootsteps() { footstepsOn = 0; }

void Character::UpdateFootsteps() {
    if (!footstepsOn) {
        return;
    }
    const float r = speedRatio * footstepRate;
    // Steps are 60 / r time units apart, so an r of 6 gives one every 10. The lower limit avoids a
    // division by zero, and time still builds up while r is too small.
    if (r > 1e-6f && footstepTime >= 60.0f / r) {
        footstepIndex = (footstepIndex + 1) % 25;
        footstepTime = 0.0f;
        SoundMgr_PlaySE(footstepCues[footstepSlots[footstepIndex] % 5], 0.4f);
    } else {
        footstepTime += GetFrameDeltaGS();
    }
}

void Character::UpdateShadow() {
    if (shadow == nullptr || IsDeathFinished()) {
        return;
    }
    // Hidden first, so that each early return below leaves no shadow on screen.
    shadow->SetVisible(false);
    if (tracker == nullptr || tracker->IsEnded() || tracker->IsFrozen()) {
        return;
    }
    if (death != nullptr && death->HidesShadow()) {
        return;
    }
    shadow->SetVisible(true);
    ZeMatrix m = GetModelMatrix();
    ZeVector3 ground;
    // In deaths other than kind 1 the shadow follows the body node instead of the track position.
    if (death != nullptr && death->GetKind() != 1) {
        ZeVector b = GetBodyPosition();
        ground = {b.x, b.y, b.z};
    } else {
        ground = tracker->GetPosition();
    }
    // Model position and the ground point under it at the model's height.
    ZeVector3 modelPos = {m.m[12], m.m[13], m.m[14]};
    // Taking the model's height makes the direction purely horizontal. The shadow then sits 0.135
    // from the track point towards the model: with the model 1.0 to the side, it lies 0.135 to
    // that side.
    ZeVector3 target = {ground.x, modelPos.y, ground.z};
    ZeVector3 dir = {modelPos.x - target.x, modelPos.y - target.y, modelPos.z - target.z};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (len > 1e-6f) {
        target.x += 0.135f * dir.x / len;
        target.y += 0.135f * dir.y / len;
        target.z += 0.135f * dir.z / len;
    }
    ZeMatrixSetTranslation(&m, &target);
    if (SceneNode* node = shadow->GetNode()) {
        node->SetLocalMatrix(m);
    }
}

void Character::OnStagePhaseChange(void* phaseNumber) {
    // Only phase 6 matters. A roll is ended at once with the speed snapped to its target, and
    // stopDashAtPhase makes Play send the dash stop events.
    if (phaseNumber == nullptr || *static_cast<int*>(phaseNumber) != 6) {
        return;
    }
    if (!BackgroundIsStageReady() || !IsRedemptionMode()) {
        return;
    }
    if (rolling) {
        SetCurrentSpeed(targetSpeed);
        RollEnd();
        if (effects) effects->StopRollLevels();
    }
    stopDashAtPhase = 1;
}

// ---- free functions ----

ZeVector CharacterGetPosition() {
    return g_pFirstCharacter ? g_pFirstCharacter->GetBodyPosition() : ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
}

ZeVector CharacterGetJointPosition(int32_t joint) {
    return g_pFirstCharacter ? g_pFirstCharacter->GetJointPosition(joint) : ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
}

ZeMatrix CharacterGetWorldMatrix() { return g_pFirstCharacter ? g_pFirstCharacter->GetBodyMatrix() : Identity(); }

ZeMatrix CharacterGetJointMatrix() { return g_pFirstCharacter ? g_pFirstCharacter->GetModelMatrix() : Identity(); }

ZeMatrix CharacterGetModelMatrix() { return g_pFirstCharacter ? g_pFirstCharacter->GetModelMatrix() : Identity(); }

float CharacterGetCurrentSpeed() { return g_pFirstCharacter ? g_pFirstCharacter->currentSpeed : 0.0f; }

float CharacterGetPieceDistance() {
    CharacterTracker* t = FirstTracker();
    return t != nullptr ? t->GetDistanceOnPiece() : 0.0f;
}

float CharacterGetArcHeight() { return g_pFirstCharacter ? g_pFirstCharacter->arcHeight : 0.0f; }

// Three fallbacks apply in turn: 0 without a runner, the stored lane for a runner without a real
// tracker, and 1 while a tracker is still to come.
int CharacterGetLane() {
    if (g_pFirstCharacter == nullptr) {
        return 0;
    }
    if (CharacterTracker* t = FirstTracker()) {
        return t->GetLane();
    }
    if (const Character* s = FirstStandIn()) {
        return s->lane;
    }
    return 1;
}

float CharacterGetTravelled() {
    if (CharacterTracker* t = FirstTracker()) return t->GetTravelled();
    if (const Character* s = FirstStandIn()) return s->travelled;
    return 0.0f;
}

float CharacterGetTotalDistance() {
    if (CharacterTracker* t = FirstTracker()) return t->GetTotalDistance();
    if (const Character* s = FirstStandIn()) return s->totalDistance;
    return 0.0f;
}

float CharacterGetRunDistance() {
    if (CharacterTracker* t = FirstTracker()) return t->GetRunDistance();
    if (const Character* s = FirstStandIn()) return s->runDistance;
    return 0.0f;
}

float CharacterGetLastAdvance() {
    // Distance gained in the latest advance, as the difference between the current total and the
    // one before it.
    if (CharacterTracker* t = FirstTracker()) return t->GetTotalDistance() - t->GetPreviousTotal();
    if (const Character* s = FirstStandIn()) return s->totalDistance - s->previousTotal;
    return 0.0f;
}

int CharacterGetPieceIndex() {
    if (CharacterTracker* t = FirstTracker()) return t->GetPieceIndex();
    if (const Character* s = FirstStandIn()) return s->pieceIndex;
    return 0;
}

int CharacterIsAtTrackEnd() {
    if (g_pFirstCharacter == nullptr) {
        return 0;
    }
    if (CharacterTracker* t = FirstTracker()) {
        return t->IsEnded() ? 1 : 0;
    }
    if (const Character* s = FirstStandIn()) {
        return s->atTrackEnd ? 1 : 0;
    }
    // A runner still waiting for its tracker reports the end of the track, whereas no runner at
    // all reports 0.
    return 1;
}

float CharacterGetSpeed() { return g_pFirstCharacter ? g_pFirstCharacter->GetRunSpeed() : kRunSpeedUnit; }

// A rate of 0.7 gives 24.5. Without a runner the full 35 is returned, although
// CharacterGetSpeedRate then gives 0.
float CharacterGetBaseRunSpeed() { return g_pFirstCharacter ? g_pFirstCharacter->speedRate * kRunSpeedUnit : kRunSpeedUnit; }

float CharacterGetSpeedRate() { return g_pFirstCharacter ? g_pFirstCharacter->speedRate : 0.0f; }

int CharacterGetKillValue() { return g_pFirstCharacter ? g_pFirstCharacter->killValue : 0; }

float CharacterGetJumpProgress() { return g_pFirstCharacter ? g_pFirstCharacter->jumpProgress : 0.0f; }

int CharacterIsDashing() { return (g_pFirstCharacter && g_pFirstCharacter->dashing) ? 1 : 0; }

int CharacterIsJumping() { return (g_pFirstCharacter && g_pFirstCharacter->jumping) ? 1 : 0; }

int CharacterIsRolling() { return (g_pFirstCharacter && g_pFirstCharacter->rolling) ? 1 : 0; }

int CharacterIsAirDropping() { return (g_pFirstCharacter && g_pFirstCharacter->airDropping) ? 1 : 0; }

int CharacterIsInSpring() { return (g_pFirstCharacter && g_pFirstCharacter->inSpring) ? 1 : 0; }

int CharacterIsSpringLanding() { return (g_pFirstCharacter && g_pFirstCharacter->springPhase == 2) ? 1 : 0; }

int CharacterIsChangingLane() { return (g_pFirstCharacter && g_pFirstCharacter->laneChanging) ? 1 : 0; }

int CharacterIsDead() {
    const Character* c = g_pFirstCharacter;
    if (c == nullptr) {
        return 0;
    }
    // The plain dead flag counts only for a runner without a real tracker; otherwise a death must
    // have been started.
    return (c->HasDeath() || (FirstStandIn() && c->dead)) ? 1 : 0;
}

int CharacterIsDeathFinished() { return (g_pFirstCharacter && g_pFirstCharacter->IsDeathFinished()) ? 1 : 0; }

int CharacterIsStumbling() { return (g_pFirstCharacter && g_pFirstCharacter->stumbleGrace > 0.0f) ? 1 : 0; }

int CharacterCanExtendRoll() {
    const Character* c = g_pFirstCharacter;
    return (c && c->rollTotalTime < 72.0f && c->rollExtensions < 2) ? 1 : 0;
}

int CharacterIsRollEnding() {
    const Character* c = g_pFirstCharacter;
    // True in the last fifth of a roll: for a duration of 30, from 24 up to but not including 30.
    // With time and duration both 0 it is false.
    return (c && c->rollTime >= 0.8f * c->rollDuration && c->rollTime < c->rollDuration) ? 1 : 0;
}

int CharacterAreCloudsOn() { return g_pFirstCharacter ? g_pFirstCharacter->cloudsOn : 0; }

int CharacterIsBallForm() {
    const Character* c = g_pFirstCharacter;
    return (c && c->ball && c->ball->active) ? 1 : 0;
}

int CharacterGetTrackTransformAt(ZeMatrix* out, float offset, int middleLane) {
    CharacterTracker* t = FirstTracker();
    if (t == nullptr || out == nullptr) {
        return 0;
    }
    return t->GetTransformAtOffset(out, offset, middleLane);
}

// An empty list can mean nothing in range, no tracker yet, or no track information.
std::vector<TrackObjectHit> CharacterQueryTrackEntities(float from, float to, int lane) {
    std::vector<TrackObjectHit> hits;
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (FirstTracker() == nullptr || info == nullptr) {
        return hits;
    }
    info->FindObjectsInRange(&hits, from, to, 224, lane);
    return hits;
}

int CharacterSetPosition(const ZeVector& pos) {
    if (g_pFirstCharacter == nullptr) {
        return 0;
    }
    g_pFirstCharacter->SetBodyPosition(pos);
    return 1;
}

void CharacterSetSpeedRate(float rate) {
    if (g_pFirstCharacter != nullptr) {
        g_pFirstCharacter->speedRate = rate;
    }
}

int CharacterKill(int32_t kind, int32_t value) { return g_pFirstCharacter ? g_pFirstCharacter->Kill(kind, value) : 0; }

int CharacterStumble() { return g_pFirstCharacter ? g_pFirstCharacter->Stumble() : 0; }

void CharacterInputCommand(int32_t command) {
    if (g_pFirstCharacter != nullptr) {
        g_pFirstCharacter->InputCommand(command);
    }
}

void CharacterPlayBurstPair() {
    Character* c = g_pFirstCharacter;
    if (c != nullptr && c->effects != nullptr) {
        c->effects->PlayBurstPair(c->model);
    }
}

void CharacterBossAttackStart() {
    if (g_pFirstCharacter != nullptr) {
        g_pFirstCharacter->BossAttackStart();
    }
}

// Moves the tracker first, then returns a living runner to a plain run. A dead or dying runner
// keeps its state, yet the result is still 1; 0 means only that there is no runner.
int CharacterTransfer() {
    Character* c = g_pFirstCharacter;
    if (c == nullptr) {
        return 0;
    }
    if (c->tracker != nullptr) {
        c->tracker->Transfer();
    }
    if (!c->HasDeath() && !c->IsDeathFinished()) {
        c->ShowBody();
        if (c->ball != nullptr) {
            c->ball->Hide();
        }
        c->SetMoveState(RUNNER_STATE_RUN);
        // These flags must be cleared before StartRun at the end, which refuses to act while
        // jumping is set.
        c->rolling = 0;
        c->jumping = 0;
        c->rollExtensions = 0;
        c->rollTotalTime = 0.0f;
        c->rollDuration = 0.0f;
        c->SetCurrentSpeed(c->targetSpeed);
        if (c->effects != nullptr) {
            if (!c->dashing) {
                c->effects->StopPlacedEffect();
            }
            c->effects->StopRollLevels();
        }
        c->StartRun();
    }
    return 1;
}

// The caller owns the returned copy and must delete it. Null means there is no tracker to copy.
SplineTracker* CharacterCreateTracker(int worldSpace) {
    CharacterTracker* t = FirstTracker();
    if (t == nullptr) {
        return nullptr;
    }
    auto* copy = new SplineTracker();
    copy->InitCopy(*t, worldSpace);
    return copy;
}

int ScriptGetItemRatio(int difficulty, bool redemption) {
    lua_State* state = ScriptMgr_GetState();
    if (state == nullptr) {
        return 0;
    }
    // The stack height is recorded so that one lua_settop can remove the result, an error message
    // or a value that is not a function.
    const int top = lua_gettop(state);
    lua_getglobal(state, "GetItemRatio");
    int result = 0;
    if (lua_isfunction(state, -1)) {
        lua_pushnumber(state, lua_Number(difficulty));
        lua_pushboolean(state, redemption ? 1 : 0);
        // A failed call or a result that is not a number leaves 0. Fractions are cut off, so 2.9
        // becomes 2.
        if (lua_pcall(state, 2, 1, 0) == 0 && lua_isnumber(state, -1)) {
            result = int(lua_tonumber(state, -1));
        }
    }
    lua_settop(state, top);
    return result;
}

float ScriptGetBossHitMissTimes(int n) { return ScriptMgr_CallRuleNumber("GetBossHitMissTimes", double(n)); }

void CharacterEndIntroRun() {
    if (g_pFirstCharacter != nullptr) {
        // Ending the intro here also skips the camera change that Play makes when the intro runs
        // out by itself.
        g_pFirstCharacter->introRun = 0;
    }
}
