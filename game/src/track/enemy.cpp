/*
 * Runs the enemies as state machines whose state is the name of the motion now playing. A Play
 * call picks the next motion, moves the lane blend, writes the matrix to the node, runs the base
 * class and then updates the track entry. Roaming lasts while waiting is 1; CheckTrigger clears
 * it, and the enemy then settles into a motion at its place. OnHit hands the node to
 * EnemyMgr_Explode, which makes the EnemyFragment debris. A fragment has no such states: its node
 * follows a rigid body until its lifetime is over.
 */
#include "track/enemy.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "kx/kx_math.h"
#include "app/game_math.h"
#include "app/score.h"
#include "app/stage_mgr.h"
#include "runner/character.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/enemy_mgr.h"
#include "track/keyframe_curve.h"
#include "track/track_info.h"

#include <string>

namespace {

constexpr float kTriggerDistance = 70.0f;
// Compared with stateTime, which sums GetFrameDeltaGS. EnemyFragment divides the same delta by 60
// to get seconds, so 20 is a third of a second.
constexpr float kIdleFrames = 20.0f;
constexpr float kCrawlFrames = 44.0f;
// 65536 angle units per turn divided by 360 degrees, so 180 degrees gives about 32768.
constexpr float kDegToAngle = 182.04443f;
constexpr int kCueEnemy = 0x20002;
constexpr float kCueVolume = 0.4f;

// Play compares these names with the current motion's, so they must match the names EnemyMgr
// registers with AddNamedMotion.
const char* const kClawbitAttack = "Clawbit_Attack";
const char* const kClawbitIdle = "Clawbit_Idle";
const char* const kClawbitStartWalk = "Clawbit_StartWalk";
const char* const kClawbitWalk = "Clawbit_Walk";
const char* const kSpikeAttack = "Spikes_Attack";
const char* const kSpikeCrawl = "Spikes_Crawl";
const char* const kSpikeTurnLeft = "Spikes_TurnLeft90";
const char* const kSpikeTurnRight = "Spikes_TurnRight90";

KeyframeCurve* BuildWalkCurve() {
    auto* curve = new KeyframeCurve();
    KeyframeCurve::Build(curve, 4, new CurveKey(0.0f, 0.0f, 1, 0.0f, 0.0f),
                         new CurveKey(1.676764f, 1.676764f, 0, 0.336392f, 0.207985f),
                         new CurveKey(1.673628f, 1.673628f, 0, 0.601327f, 0.805903f),
                         new CurveKey(0.0f, 0.0f, 0, 1.0f, 1.001667f));
    return curve;
}

} // namespace

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid and all enemies share one curve.
const KeyframeCurve& EnemyWalkCurve() {
    static const KeyframeCurve* curve = BuildWalkCurve();
    return *curve;
}

// ---- Enemy ----

Enemy::Enemy(ZeObject3D* model) : GTEntity(model) {
    // placementDirty is still 0, so this identity does not reach the node before SetPlacement or
    // UpdatePath has replaced it.
    MatIdentity(&placement);
    EventDispatch::AddListener("OnNewGameStarted", this, &Enemy::OnNewGameStarted, 2);
    EventDispatch::AddListener("OnSpringEnd", this, &Enemy::OnSpringEnd, 2);
}

// Both listeners were added with this object as owner; they must go before it does, or an event
// would reach a destroyed enemy.
Enemy::~Enemy() { EventDispatch::RemoveOwner(this); }

// Samples the one tracker on both lanes at an unchanged distance and blends the results, replacing
// whatever SetPlacement stored. With laneFrom 1, laneTo 2 and laneBlend 0.25 the enemy stands a
// quarter of the way to lane 2. laneTo comes second, so the tracker is left on the target lane,
// and MoveTrackEntry reports that lane from the first step of a walk.
void Enemy::UpdatePath() {
    ZeMatrix a;
    ZeMatrix b;
    tracker.SetLane(laneFrom);
    tracker.Move(0.0f);
    tracker.GetTransform(&a);
    tracker.SetLane(laneTo);
    tracker.Move(0.0f);
    tracker.GetTransform(&b);
    MatLerp(&placement, &a, laneBlend, &b);
    placementDirty = 1;
}

void Enemy::PlayBehaviourMotion() {
    if (behaviour == 1) {
        PlayAttackMotion();
    } else {
        PlayIdleMotion();
    }
}

// EnemyFragment keeps this empty version, as its box is made in Launch.
void Enemy::SetCollisionBox(const ZeVector&, const ZeVector&, const ZeVector3i&) {}

void Enemy::SetPlacement(const float* matrix16) {
    for (int i = 0; i < 16; ++i) {
        placement.m[i] = matrix16[i];
    }
    placementDirty = 1;
}

// A one-way latch: these classes do not set waiting back to 1. With d = 70 and the enemy at 500, a
// runner at 425 leaves it alone (75 ahead) and one at 431 clears it (69 ahead). The Play methods
// ignore the answer and read waiting afterwards.
int Enemy::CheckTrigger(float d) {
    const int before = waiting;
    if (waiting != 0 && d > tracker.GetRunDistance() - CharacterGetRunDistance()) {
        waiting = 0;
    }
    return before;
}

// An enemy is placed without a motion, so this event or OnSpringEnd starts its state machine. Only
// the motion is restarted; lanes, facing and waiting keep their values.
void Enemy::OnNewGameStarted(void*) { PlayBehaviourMotion(); }

void Enemy::OnSpringEnd(void*) { PlayBehaviourMotion(); }

// Does work only when placementDirty is set, so code that changes facing or placement has to set
// the flag or call UpdatePath afterwards.
void Enemy::ApplyPlacement() {
    if (placementDirty == 0) {
        return;
    }
    ZeMatrix turn;
    MatIdentity(&turn);
    ZeMatrixRotateY(&turn, &turn, ZeAngle(float(facing) * kDegToAngle));
    ZeMatrix local;
    // The turn is the right-hand factor, which makes it a rotation about the enemy's own Y axis
    // and leaves the position of placement as it is.
    kxMultiplyMatrix(local.m, placement.m, turn.m);
    if (SceneNode* node = GetNode()) {
        node->SetLocalMatrix(local);
    }
    placementDirty = 0;
}

// The entry is described by lane and owner tag; the tag is the one PlaceEnemy gave to both the
// entry and the enemy.
void Enemy::MoveTrackEntry() {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info == nullptr) {
        return;
    }
    TrackObjectEntry entry;
    entry.lane = tracker.GetLane();
    entry.ownerTag = GetOwnerTag();
    info->MoveObject(entry, tracker.GetRunDistance());
}

// ---- Clawbit ----

Clawbit::Clawbit(ZeObject3D* model) : Enemy(model) { collisionKind = COLLISION_KIND_CLAWBIT; }

// Keeps no direction of its own, unlike Spike::NextLane. Starting at lane 1, up gives 1, 2, 1, 2
// and down gives 1, 0, 1, 0.
int32_t Clawbit::NextLane(int32_t lane, bool up) {
    if (up) {
        return lane < 2 ? lane + 1 : 1;
    }
    return lane > 0 ? lane - 1 : 1;
}

// Play has no branch for this motion, so a Clawbit with behaviour 1 stays in place.
void Clawbit::PlayAttackMotion() { PlayNamedMotion(kClawbitAttack, true, 1.0f, 0.0f); }

void Clawbit::PlayIdleMotion() { PlayNamedMotion(kClawbitIdle, false, 1.0f, 0.0f); }

void Clawbit::CreateCollision() { CreateBoxCollision(kEntityGroupEnemy); }

void Clawbit::SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    SetBoxCentre(centre);
    SetBoxHalfExtents(halfExtents);
    SetBoxRotation(rotation);
}

// The cycle is idle, start walk, walk, idle. The distance to the runner is tested only where the
// start walk or the walk ends, so a runner who comes near during the idle is noticed after the
// next start walk.
void Clawbit::Play() {
    if (GetMotion() != nullptr) {
        stateTime += GetFrameDeltaGS();
        const std::string& name = GetCurrentMotionName();
        if (name == kClawbitStartWalk) {
            if (IsMotionEnd()) {
                CheckTrigger(kTriggerDistance);
                if (waiting != 0) {
                    PlayNamedMotion(kClawbitWalk, false, 1.0f, 0.0f);
                    // Chosen once per walk and then held, since UpdatePath reads laneTo in each
                    // frame of it.
                    laneTo = NextLane(laneFrom, behaviour == 2);
                    stateTime = 0.0f;
                } else {
                    PlayNamedMotion(kClawbitIdle, true, 1.0f, 0.0f);
                }
            }
        } else if (name == kClawbitWalk) {
            if (!IsMotionEnd()) {
                const float length = GetMotionLength();
                // The blend follows the motion's own progress: frame 10 of 40 evaluates the curve
                // at 0.25. A length of zero counts as finished, which avoids dividing by it.
                laneBlend = EnemyWalkCurve().Evaluate(length > 0.0f ? GetMotionFrame() / length : 1.0f);
                UpdatePath();
            } else {
                CheckTrigger(kTriggerDistance);
                if (waiting != 0) {
                    PlayNamedMotion(kClawbitIdle, false, 1.0f, 0.0f);
                    // The reached lane becomes the start of the next walk. The branch below can
                    // leave laneFrom alone, because waiting is 0 there and no further walk starts.
                    laneFrom = laneTo;
                    stateTime = 0.0f;
                } else {
                    PlayNamedMotion(kClawbitIdle, true, 1.0f, 0.0f);
                }
            }
        } else if (name == kClawbitIdle && stateTime > kIdleFrames && waiting != 0) {
            PlayNamedMotion(kClawbitStartWalk, false, 1.0f, 0.0f);
            stateTime = 0.0f;
        }
    }
    // The node gets its matrix before the base class plays, so that step works with this frame's
    // placement.
    ApplyPlacement();
    GTEntity::Play();
    MoveTrackEntry();
}

void Clawbit::OnHit(int) {
    if (IsCollisionActive() == 0 || CharacterIsStumbling() != 0) {
        return;
    }
    const bool ball = CharacterIsBallForm() != 0;
    const bool rolling = CharacterIsRolling() != 0;
    if (!rolling && CharacterIsJumping() == 0 && !ball) {
        return;
    }
    // The effect and the debris take their matrix and parent from the node, so this comes before
    // MarkRemoved.
    EnemyMgr_Explode(ENEMY_EXPLODE_CLAWBIT, GetNode());
    // Ball form outranks rolling, and rolling outranks jumping: a runner both in ball form and
    // rolling scores kind 1.
    Score_AddKill(ball ? 1 : (rolling ? 0 : 2));
    MarkRemoved();
    SoundMgr_PlaySE(kCueEnemy, kCueVolume);
    // The test at the top then turns away any later hit, so one enemy gives one kill.
    SetCollisionActive(0);
}

// ---- Spike ----

Spike::Spike(ZeObject3D* model) : Enemy(model) { collisionKind = COLLISION_KIND_SPIKE; }

// Play calls this at the end of each attack, even when no crawl follows. In lane 1 that is
// harmless, as behaviour changes only in an outer lane: from lane 0 going down it becomes 2, from
// lane 2 going up it becomes 4.
int32_t Spike::NextLane(bool up) {
    if (up) {
        if (laneFrom < 2) return laneFrom + 1;
        behaviour = 4;
        return 1;
    }
    if (laneFrom > 0) return laneFrom - 1;
    behaviour = 2;
    return 1;
}

void Spike::PlayAttackMotion() { PlayNamedMotion(kSpikeAttack, true, 1.0f, 0.0f); }

// The same attack motion, but with the flag false: Play waits for its end to choose the next turn
// or crawl.
void Spike::PlayIdleMotion() { PlayNamedMotion(kSpikeAttack, false, 1.0f, 0.0f); }

void Spike::CreateCollision() { CreateBoxCollision(kEntityGroupEnemy); }

void Spike::SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    SetBoxCentre(centre);
    SetBoxHalfExtents(halfExtents);
    SetBoxRotation(rotation);
}

// From lane 1, facing 180 and roaming down, a Spike turns right to 90, attacks twice and crawls to
// lane 0. There it turns left to 180, attacks once and crawls back with facing 270. After two
// attacks in lane 1 it goes on to lane 2, turns right to 180 and returns with facing 90.
void Spike::Play() {
    if (GetMotion() != nullptr) {
        stateTime += GetFrameDeltaGS();
        // Kept as a copy, because the finished motion's name is tested again after attack() has
        // started another.
        const std::string name = GetCurrentMotionName();
        const bool ended = IsMotionEnd();
        // Reads waiting when it is called, so CheckTrigger has to run first.
        auto attack = [this]() { PlayNamedMotion(kSpikeAttack, waiting == 0, 1.0f, 0.0f); };
        if ((name == kSpikeTurnLeft || name == kSpikeTurnRight) && ended) {
            CheckTrigger(kTriggerDistance);
            attack();
            facing += name == kSpikeTurnLeft ? 90 : -90;
            stateTime = 0.0f;
            // No path step runs during an attack, so the new facing needs the flag set here to
            // reach the node.
            placementDirty = 1;
        } else if (name == kSpikeCrawl && !ended) {
            // Timed by stateTime over 44 units rather than by the motion's length, which is why
            // stateTime is reset when the attack before the crawl ends.
            laneBlend = EnemyWalkCurve().Evaluate(stateTime / kCrawlFrames);
            UpdatePath();
        } else if (name == kSpikeCrawl) {
            laneFrom = laneTo;
            stateTime = 0.0f;
            // In an outer lane the Spike turns back to facing 180; in lane 1 it keeps facing
            // sideways.
            if (laneFrom == 0) {
                PlayNamedMotion(kSpikeTurnLeft, false, 1.0f, 0.0f);
            } else if (laneFrom == 1) {
                CheckTrigger(kTriggerDistance);
                attack();
            } else {
                PlayNamedMotion(kSpikeTurnRight, false, 1.0f, 0.0f);
            }
        } else if (name == kSpikeAttack && ended) {
            laneTo = NextLane(behaviour == 2);
            stateTime = 0.0f;
            if (laneFrom == 0) {
                CheckTrigger(kTriggerDistance);
                if (waiting != 0) {
                    // From lane 0 the target is lane 1 whatever the direction was, so the
                    // direction is set to up to match.
                    behaviour = 2;
                    PlayNamedMotion(kSpikeCrawl, false, 1.0f, 0.0f);
                    // placementDirty is not set here; the first crawl step calls UpdatePath, which
                    // sets it.
                    facing += 90;
                } else {
                    PlayNamedMotion(kSpikeAttack, true, 1.0f, 0.0f);
                }
            } else if (laneFrom == 1) {
                // Facing 180 in lane 1 is the starting pose, so the Spike first turns towards
                // laneTo. Later visits to this lane find it at 90 or 270.
                if (facing % 180 == 0) {
                    PlayNamedMotion(laneTo != 0 ? kSpikeTurnLeft : kSpikeTurnRight, false, 1.0f, 0.0f);
                } else {
                    attackCount += 1;
                    // The count goes up as an attack ends, so the second one leads to the crawl,
                    // and the reset makes the next visit start from zero.
                    if (attackCount >= 2) {
                        CheckTrigger(kTriggerDistance);
                        if (waiting != 0) {
                            PlayNamedMotion(kSpikeCrawl, false, 1.0f, 0.0f);
                            attackCount = 0;
                        } else {
                            PlayNamedMotion(kSpikeAttack, true, 1.0f, 0.0f);
                        }
                    } else {
                        PlayNamedMotion(kSpikeAttack, false, 1.0f, 0.0f);
                    }
                }
            } else {
                CheckTrigger(kTriggerDistance);
                if (waiting != 0) {
                    behaviour = 4;
                    PlayNamedMotion(kSpikeCrawl, false, 1.0f, 0.0f);
                    facing -= 90;
                } else {
                    PlayNamedMotion(kSpikeAttack, true, 1.0f, 0.0f);
                }
            }
        }
    }
    ApplyPlacement();
    GTEntity::Play();
    MoveTrackEntry();
}

void Spike::OnHit(int) {
    // Unlike for a Clawbit, jumping or ball form alone is not enough; ball form only changes the
    // kind of kill.
    if (IsCollisionActive() == 0 || CharacterIsStumbling() != 0 || CharacterIsRolling() == 0) {
        return;
    }
    const bool ball = CharacterIsBallForm() != 0;
    EnemyMgr_Explode(ENEMY_EXPLODE_SPIKE, GetNode());
    Score_AddKill(ball ? 1 : 0);
    MarkRemoved();
    SoundMgr_PlaySE(kCueEnemy, kCueVolume);
    SetCollisionActive(0);
}

// ---- EnemyFragment ----

EnemyFragment::EnemyFragment(ZeObject3D* model) : Enemy(model) {}

EnemyFragment::~EnemyFragment() {
    // Null if Launch gave up early. Otherwise the fragment still holds the reference from creating
    // the object, and its node is taken down before that is released.
    if (bodyObject != nullptr) {
        if (SceneNode* node = bodyObject->GetNode()) {
            node->Kill();
            node->DetachObject();
        }
        GrabableSafeRelease(bodyObject);
    }
}

void EnemyFragment::OnHit(int) {}
// The base class still listens for the two events, so these can be called on a fragment and must
// do nothing.
void EnemyFragment::PlayAttackMotion() {}
void EnemyFragment::PlayIdleMotion() {}
void EnemyFragment::SetFragmentParams(float, float, float) {}

void EnemyFragment::Launch(SceneNode* parent, const ZeMatrix& world, const ZeVector3& halfExtents) {
    // Collision is switched on as the last step below, so a second call stops here and cannot
    // build another body.
    if (IsCollisionActive() == 1) {
        return;
    }
    // Both nodes are checked before anything is created, so giving up leaves nothing to clean up.
    SceneNode* root = SceneGetRootNode();
    if (root == nullptr || parent == nullptr) {
        return;
    }
    BoxShape* shape = CreateBoxShape(halfExtents);
    auto* body = new RigidBody(1.0f, shape, world);
    SetCollisionBody(body);
    bodyObject = new CollisionObj(body, false, false);

    ZeMatrix identity;
    MatIdentity(&identity);
    auto* bodyNode = new SceneNode();
    bodyNode->InitWithMatrix(parent, &identity);
    bodyNode->AttachObject(bodyObject);
    auto* ownNode = new SceneNode();
    ownNode->InitWithMatrix(root, &world);
    ownNode->AttachObject(this);

    // The scene holds the two nodes from here on. bodyObject is not released, as the destructor
    // does that.
    ownNode->Release();
    bodyNode->Release();
    shape->Release();
    SetCollisionActive(1);
}

// Acts on the body that Launch creates, so Launch has to come first; the same goes for
// ApplyTorqueImpulse.
void EnemyFragment::ApplyImpulse(const ZeVector3& v) {
    RigidBody_ApplyCentralImpulse(GetCollisionBody(), v);
}

void EnemyFragment::ApplyTorqueImpulse(const ZeVector3& v) {
    RigidBody_ApplyTorqueImpulse(GetCollisionBody(), v);
}

void EnemyFragment::Play() {
    SceneNode* own = GetNode();
    if (bodyObject != nullptr && own != nullptr) {
        if (SceneNode* bodyNode = bodyObject->GetNode()) {
            // The fragment's node hangs directly under the scene root, so the body's world matrix
            // can serve as its local one.
            own->SetLocalMatrix(bodyNode->GetWorldMatrix());
        }
    }
    // Game-speed frames to seconds: the default lifetime of 1.2 is reached after 72 units.
    age += GetFrameDeltaGS() / 60.0f;
    if (age >= lifetime) {
        // Explode has already dropped its reference, so the detach may free the fragment; nothing
        // may touch it afterwards.
        DetachFromScene();
        return;
    }
    GTEntity::Play();
}

// Takes the position from the body once more just before drawing and converts it to the parent's
// space. With the parent moved to (10, 0, 0) and the body at (12, 1, 0), the node goes to (2, 1,
// 0). The rotation stays as Play set it.
void EnemyFragment::PreDraw() {
    SceneNode* own = GetNode();
    RigidBody* body = GetCollisionBody();
    if (body != nullptr && own != nullptr) {
        ZeMatrix world;
        body->GetWorldMatrix(&world);
        const ZeVector origin = {world.m[12], world.m[13], world.m[14], 1.0f};
        ZeMatrix parentWorld;
        MatIdentity(&parentWorld);
        own->GetParentWorldMatrix(&parentWorld);
        ZeMatrix inverse;
        MatIdentity(&inverse);
        MatInverse(&inverse, &parentWorld);
        ZeVector local;
        ZeMatrixTransformPoint(&local, &inverse, &origin);
        local.w = 1.0f;
        own->SetPosition(local);
        own->UpdateWorldMatrix();
    }
    EntityObj::PreDraw();
}
