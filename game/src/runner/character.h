// The runner character: the scene object one player steers along the generated track. It owns
// its model, its ball form, the holder entity whose body node carries it through the world, a
// capsule collision body, a drop shadow, the spring-cloud emitter, its track follower and its
// components (effects, opening guide, dodge-bonus detector). The character of player slot 0
// publishes itself in g_pFirstCharacter, that of slot 1 in g_pSecondCharacter; other subsystems
// reach the runner through the free functions below. Main thread only.
//
// The members are defined over several files: construction, the frame, the speed model, motions,
// footsteps and the shadow in character.cpp; the moves in character_moves.cpp; hits, deaths and
// respawn in character_hits.cpp; power-up pickups in powerups.cpp; springs, clouds and the boss
// flight in character_spring.cpp.
#pragma once

#include "scene/scene_obj.h"
#include "track/keyframe_curve.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

class CharacterBall;
class CharacterDeath;
class CharacterTracker;
class DashState;
class DodgeBonusDetector;
class EntityObj;
class MagnetState;
class OpeningGuide;
class RigidBody;
class RunnerEffects;
class ShieldState;
class SpringGestureSequence;
class StumbleBlink;
class ZeMotion;
struct Contact;
struct TrackObjectHit;
class SplineTracker;

// Move states (moveState).
enum : int32_t {
    RUNNER_STATE_RUN = 1,
    RUNNER_STATE_DASH_RUN = 2,
    RUNNER_STATE_ROLL_START = 3,
    RUNNER_STATE_ROLL = 4,
    RUNNER_STATE_ROLL_END = 5,
    RUNNER_STATE_JUMP = 6,
    RUNNER_STATE_JUMP_BALL = 7,
    RUNNER_STATE_JUMP_LAND = 8,
    RUNNER_STATE_AIR_DROP = 9,
    RUNNER_STATE_SPRING = 10,
    RUNNER_STATE_SPRING_END = 11,
    RUNNER_STATE_SPRING_LOOP = 12,
    RUNNER_STATE_DEAD = 13,
    RUNNER_STATE_SET_PIECE = 16,
    RUNNER_STATE_SET_PIECE_BALL = 17,
    RUNNER_STATE_SAFE_RUN = 18,
};

// Character types 0..8 and the figures of their data.
constexpr int kCharacterTypeCount = 9;
constexpr int kCharacterMotionCount = 30;
// The data bank, model object, ball object and first motion file of a type; false outside 0..8.
bool CharacterTypeData(int32_t type, int32_t* bank, int32_t* modelObject, int32_t* ballObject,
                       int32_t* firstMotionFile);

class Character : public SceneObj {
public:
    // Publishes this character in the first- (slot 0) or second-character pointer, builds its
    // scene graph at the position and rotation (x, y, z, w quaternion) and publishes a new dash,
    // magnet and shield state. A type outside 0..8 has neither model nor ball and never moves.
    Character(bool isSecondPlayer, int32_t characterType, const ZeVector& position,
              const ZeQuaternion& rotation);
    // A runner outside the scene: as above but without scene graph, model, ball, body or
    // shadow (so it never moves), with the stand-in follower on (see below). The full form also
    // builds no scene graph while there is no scene root.
    Character(bool isSecondPlayer, int32_t characterType);
    // Deletes what it owns and the power-up states it published, and clears each global pointer
    // only while it still names this character's own object.
    ~Character() override;
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;

    void Prepare() override;
    void PreUpdate() override;
    void Play() override;
    void Draw() override;

    bool IsSecondPlayer() const { return isSecondPlayer != 0; }
    int32_t GetCharacterType() const { return characterType; }

    // ---- state, motions, speed, body ----
    void SetMoveState(int32_t state);
    // The character's motion 0..29; null outside that range or for a type outside 0..8.
    ZeMotion* GetMotion(int32_t id) const;
    void PlayMotion(ZeMotion* motion, float blendFrames);
    float PlayMotionLoop(ZeMotion* motion, float blendFrames);
    void SetLayerMotionLoop(int32_t layer, ZeMotion* motion);
    void SetMotionSpeed(float speed);
    void SetLayerMotionSpeed(int32_t layer, float speed);
    void SetLayerMotionWeight(int32_t layer, float weight);
    bool HasDeath() const { return death != nullptr; }
    bool IsDeathFinished() const;
    bool IsFallDeath() const;
    bool IsNonSplatDeath() const;
    bool IsMotionEnd() const;
    float GetRunSpeed() const { return speedRate * 35.0f; }
    float GetSpeedAt(float t) const;
    float GetDistanceBetween(float t, float dt) const;
    void SetCurrentSpeed(float v) { currentSpeed = v; }
    void SetTargetSpeed(float v);
    void ShowBody();
    void HideBody();
    ZeVector GetBodyPosition() const;
    ZeMatrix GetBodyMatrix() const;
    void SetBodyPosition(const ZeVector& pos);
    ZeVector GetJointPosition(int32_t joint) const;
    ZeMatrix GetModelMatrix() const;
    void UpdateSpeed();
    void StartRunMotions();
    void StartRun();
    void UpdateRunBlend();
    void StartFootsteps();
    void StopFootsteps();
    void UpdateFootsteps();
    void UpdateShadow();
    // "SPRING_DESCENT_SPEED_RATE": the run-time scale during spring phases 2 to 4.
    static float SpringDescentSpeedRate();
    // The named script number when it is a positive finite number, else 1.0 (with one message
    // for each name).
    static float ReadSpeedRate(const char* name);
    // Speed that covers the spring's landing distance in the remaining flight frames on top of
    // the running speed; 0 when the running speed covers it or no frames remain.
    static float SpringCatchUpSpeed(float remainingFrames, float runSpeed);
    void SpringFlightStep();
    // Takes the live clouds under the cloud node out of the scene (before the runner goes).
    void DetachClouds();
    // Stage-phase listener (redemption mode only).
    void OnStagePhaseChange(void* phaseNumber);

    // ---- moves (character_moves.cpp) ----
    void HandleInput();
    // 1 up, 2 down, 3 left, 4 right.
    void InputCommand(int32_t command);
    void JumpStart();
    void RollStart();
    void RollEnd();
    void SetupRoll();
    void AirDropStart();
    void DropLand();
    void JumpLand();
    void MoveLeft();
    void MoveRight();
    void SetPieceStart();
    void SafeRunStart();
    void UpdateMoveState();
    void UpdateJumpArc();
    void UpdateAirDrop();
    void UpdateRollSpeed();
    bool CanEndRoll();

    // ---- hits, deaths and respawn (character_hits.cpp) ----
    void SweepContacts();
    void DispatchContact(const Contact* contact);
    void OnContact(const Contact* contact);
    // Nonzero when it acted.
    int Hit(int32_t kind, int32_t value);
    int Stumble();
    // 1 when a death began.
    int Kill(int32_t kind, int32_t value);
    void UpdateDeath();
    void Respawn();
    void ClearTrackAhead(float length);
    // The dying motion's length in frames.
    float StartDyingMotion(int32_t kind);
    void StartStumbleRun();

    // ---- power-ups (powerups.cpp) ----
    // The dash, magnet and shield updates with their effects (one step of Play).
    void UpdatePowerUps();
    void PickUpMagnet();
    void PickUpShield();
    void PickUpItem();

    // ---- springs, clouds, boss flight (character_spring.cpp) ----
    void SpringStart();
    void UpdateSpring();
    void SpringLand();
    void SpringApexLoop();
    void SpringDescent();
    void SpringEnd();
    void SpringEndRun();
    void UpdateClouds();
    void SpawnCloud();
    // One cloud of this runner ended.
    void OnCloudGone();
    void BossAttackStart();
    void UpdateBossFlight();
    void SpringLoopMotion();
    void PlayGestureMotion(int32_t direction);
    void OnBossGestureStart(void* argument);
    void OnBossGestureSuccess(void* argument);
    void OnBossGestureFailure(void* argument);

    // ---- fields, in order ----
    uint8_t isSecondPlayer = 0;
    int32_t characterType = 0;
    int32_t moveState = 0;
    float runTime = 0.0f;
    EntityObj* holderEntity = nullptr;
    EntityObj* model = nullptr;
    RigidBody* body = nullptr;
    CharacterBall* ball = nullptr;
    int32_t trackerCreated = 0;
    int32_t introRun = 1;
    float speedRate = 1.0f;
    float currentSpeed = 10.0f;
    float targetSpeed = 35.0f;
    float jogMotionSpeed = 1.0f;
    float runMotionSpeed = 1.0f;
    int32_t accelOverride = 0;
    int32_t targetSpeedHeld = 0;
    ZeVector velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t laneChanging = 0;
    int32_t dashing = 0;
    int32_t inSetPiece = 0;
    int32_t setPieceFromAir = 0;
    int32_t dropFirstFrame = 1;
    float dashBlendTime = 0.0f;
    int32_t dashInstantOn = 0;
    int32_t dashInstantOff = 0;
    float baseSpeed = 0.0f;
    float dashBonus = 0.0f;
    float accelScale = 1.0f;
    float accelOverrideValue = 0.0f;
    float dashBonusAtStop = 0.0f;
    // roll block
    int32_t rolling = 0;
    float rollTime = 0.0f;
    float rollTotalTime = 0.0f;
    float rollRiseFrames = 0.0f;
    float rollStartSpeed = 0.0f;
    float rollDuration = 0.0f;
    float rollBaseDuration = 0.0f;
    float rollEndSpeed = 0.0f;
    float rollMidSpeed = 0.0f;
    int32_t rollExtensions = 0;
    float rollEndSpeedFactor = 1.3f;
    int32_t rollSparkShown = 0;
    float aliveTime = 0.0f;
    // jump block
    int32_t jumping = 0;
    float arcTime = 0.0f;
    float arcHeight = 0.0f;
    float jumpProgress = 0.0f;
    int32_t airDropping = 0;
    float airDropSpeed = 20.0f;
    // spring block
    int32_t inSpring = 0;
    int32_t springPhase = 0;
    float springPeakHeight = 0.0f;
    float springDescentAt = 0.0f;
    KeyframeCurve springHeightCurve;
    float springRemainingFrames = 0.0f;
    float springCatchUpSpeed = 0.0f;
    float springPreparedSpeed = 0.0f;
    float springWaitFrames = 0.0f;
    float gestureDone = 0.0f;
    float dyingMotionSpeed = 1.0f;
    int32_t killValue = 0;
    CharacterDeath* death = nullptr;
    CharacterTracker* tracker = nullptr;
    StumbleBlink* stumbleBlink = nullptr;
    SpringGestureSequence* springGesture = nullptr;
    // Set: the spring gesture game loops motion 24 instead of 27 at the top. Nothing in the game
    // sets it, so the gesture game always loops motion 27.
    int32_t springVariantFlag = 0;
    // Set: ring bonuses of 3 and 5 show their bursts. Nothing in the game sets it, so those two
    // bonuses show none.
    int32_t smallBonusFlag = 0;
    float stumbleGrace = 0.0f;
    int32_t stumbling = 0;
    int32_t deathFinishedFlag = 0;
    int32_t deathReported = 0;
    RunnerEffects* effects = nullptr;
    int32_t rollSoundHandle = -1;
    int32_t dashSoundHandle = -1;
    int32_t setPieceSoundHandle = -1;
    // footstep block
    int32_t footstepsOn = 0;
    float footstepTime = 0.0f;
    float footstepRate = 5.0f;
    float speedRatio = 0.0f;
    int32_t footstepIndex = 0;
    int32_t footstepSlots[25] = {};
    int32_t footstepCues[5] = {};
    // boss-attack block
    float flyInTime = 0.0f;
    float flyBackTime = 0.0f;
    ZeVector3 flyFrom = {0.0f, 0.0f, 0.0f};
    ZeVector3 flyTo = {0.0f, 0.0f, 0.0f};
    float flyInverseTime = 0.0f;
    int32_t flyPhase = 0;
    EntityObj* shadow = nullptr;
    ZeVector3 prevPosition = {0.0f, 0.0f, 0.0f};
    ZeVector3 position = {0.0f, 0.0f, 0.0f};
    EntityObj* cloudEmitter = nullptr;
    // cloud block
    int32_t cloudsOn = 0;
    float cloudAngle = 0.0f;
    float cloudAngleTarget = 0.0f;
    float cloudAngleVelocity = 0.0f;
    float cloudAngleOnSpring = 75.0f;
    float cloudAngleSmoothing = 0.5f;
    float cloudInterval = 0.125f;
    float cloudTimer = 0.0f;
    int32_t cloudCount = 0;
    OpeningGuide* openingGuide = nullptr;
    DodgeBonusDetector* dodgeBonus = nullptr;
    int32_t stopDashAtPhase = 0;

    // The power-up states this character created (it deletes exactly these).
    DashState* ownDash = nullptr;
    MagnetState* ownMagnet = nullptr;
    ShieldState* ownShield = nullptr;

    // Stand-in follower for callers that run without a track (the two-argument constructor
    // turns it on): while it is on and no tracker exists, the follower queries read these
    // figures, and the death queries also answer `dead` and `deathFinished`.
    int32_t hasTracker = 0;
    float runDistance = 0.0f;
    float travelled = 0.0f;
    float totalDistance = 0.0f;
    float previousTotal = 0.0f;
    int32_t pieceIndex = 0;
    int32_t lane = 1;
    int32_t atTrackEnd = 0;
    int32_t dead = 0;
    int32_t deathFinished = 0;

private:
    void Init();
    void BuildScene(const ZeVector& position, const ZeQuaternion& rotation);
};

extern Character* g_pFirstCharacter;
extern Character* g_pSecondCharacter;

// ---- free functions over the first character ----
// Each answers the value after the semicolon without a first character; the follower queries
// answer their "without a tracker" value while the character has none.
ZeVector CharacterGetPosition();                 // (0, 0, 0, 1)
ZeVector CharacterGetJointPosition(int32_t joint);  // (0, 0, 0, 1)
ZeMatrix CharacterGetWorldMatrix();              // identity
ZeMatrix CharacterGetJointMatrix();              // identity
ZeMatrix CharacterGetModelMatrix();              // identity
float CharacterGetCurrentSpeed();   // 0
float CharacterGetPieceDistance();  // 0: the first character's distance on its track piece
float CharacterGetArcHeight();      // 0
int CharacterGetLane();             // 0; 1 without a tracker
float CharacterGetTravelled();      // 0; 0 without a tracker (it only grows)
float CharacterGetTotalDistance();  // 0; 0 without a tracker
float CharacterGetRunDistance();    // 0; 0 without a tracker
float CharacterGetLastAdvance();    // 0; the last frame's advance; 0 without a tracker
int CharacterGetPieceIndex();       // 0; 0 without a tracker
float CharacterGetSpeed();          // 35.0; speed rate x 35.0
float CharacterGetSpeedRate();      // 0
int CharacterGetKillValue();        // 0
float CharacterGetJumpProgress();   // 0
int CharacterIsDashing();           // 0
int CharacterIsJumping();           // 0
int CharacterIsRolling();           // 0
int CharacterIsAirDropping();       // 0
int CharacterIsInSpring();          // 0
int CharacterIsSpringLanding();     // 0
int CharacterIsChangingLane();      // 0
int CharacterIsDead();              // 0
int CharacterIsDeathFinished();     // 0
int CharacterIsAtTrackEnd();        // 0; 1 without a tracker
int CharacterIsStumbling();         // 0
int CharacterCanExtendRoll();       // 0
int CharacterIsRollEnding();        // 0
int CharacterAreCloudsOn();         // 0
int CharacterIsBallForm();          // 0; the ball form is shown
// The tracker's transform `offset` ahead on the middle lane or the current one; 0 without a
// tracker (out untouched then).
int CharacterGetTrackTransformAt(ZeMatrix* out, float offset, int middleLane);  // 0
// Track entities of kinds 32, 64 and 128 between two run distances in a lane; empty without a
// tracker or a stage TrackInfo.
std::vector<TrackObjectHit> CharacterQueryTrackEntities(float from, float to, int lane);

int CharacterSetPosition(const ZeVector& pos);  // 1; 0 without a character
void CharacterSetSpeedRate(float rate);
int CharacterKill(int32_t kind, int32_t value);  // Kill's result; 0
int CharacterStumble();                          // Stumble's result; 0
void CharacterInputCommand(int32_t command);
void CharacterPlayBurstPair();
void CharacterBossAttackStart();
// The transfer jump and the return to running; 0 without a character, else 1.
int CharacterTransfer();
// A new spline tracker copied from the first character's tracker with the transform variant
// given; the caller owns it. Null without a first character or a tracker.
SplineTracker* CharacterCreateTracker(int worldSpace);

// Rule queries to the script state; 0 when the function is missing.
int ScriptGetItemRatio(int difficulty, bool redemption);
float ScriptGetBossHitMissTimes(int n);

float CharacterGetBaseRunSpeed();   // 35.0; speed rate x 35.0
// Ends the first runner's intro run; nothing without a first runner.
void CharacterEndIntroRun();
