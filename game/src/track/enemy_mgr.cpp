/*
 * Builds enemies on the track and breaks them up when they are destroyed. The one live manager is
 * reached through g_pEnemyMgr, and the free functions at the end do nothing without it. PlaceEnemy
 * gives a new tag to both a track entry and the enemy, which later uses it to move that entry.
 * Explode is called from the enemies' OnHit and starts an effect and three fragments, driven by
 * the runner's direction and speed.
 */
#include "track/enemy_mgr.h"

#include "app/data_mgr.h"
#include "app/game_math.h"
#include "app/stage_mgr.h"
#include "runner/character.h"
#include "scene/fizmo_effect.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/enemy.h"
#include "track/track_info.h"
#include "zerith/ze_scalar.h"

#include <memory>
#include <new>

EnemyMgr* g_pEnemyMgr = nullptr;

namespace {

constexpr int kEnemyBank = 38;
constexpr int kExplosionEffect = 0;
constexpr float kPi = 3.14159265358979f;
constexpr float kDegToAngle = 182.04443f;

// motionFiles[i] belongs to motionNames[i], and the names are the ones the Play methods compare.
// halfExtents is used as it stands, unlike the debris sizes, which are full edges.
struct EnemyType {
    int model;
    int farModel;
    int motionFiles[4];
    const char* motionNames[4];
    ZeVector halfExtents;
    int32_t trackKind;
};

const EnemyType kClawbit = {3, 4, {11, 12, 13, 14},
                            {"Clawbit_Attack", "Clawbit_Idle", "Clawbit_StartWalk", "Clawbit_Walk"},
                            {0.6f, 0.505f, 0.68f, 1.0f}, TRACK_KIND_CLAWBIT};
const EnemyType kSpike = {8, 9, {15, 16, 17, 18},
                          {"Spikes_Attack", "Spikes_Crawl", "Spikes_TurnLeft90", "Spikes_TurnRight90"},
                          {0.53f, 0.505f, 0.68f, 1.0f}, TRACK_KIND_SPIKE};
// Shared by both types. With a half height of 0.505 the box reaches from -0.015 to 0.995 above the
// enemy's origin.
const ZeVector kBoxCentre = {0.0f, 0.49f, -0.02f, 1.0f};

struct Debris {
    int models[3];
    ZeVector3 sizes[3];
};
const Debris kClawbitDebris = {{0, 1, 2}, {{0.27f, 1.01f, 0.3f}, {0.2486f, 0.127f, 0.1277f}, {0.135f, 0.1472f, 0.1205f}}};
// Edges scaled by 0.35: the first is 0.81 * 0.35 = 0.2835, and Explode halves it to 0.14175.
const Debris kSpikeDebris = {{5, 6, 7},
                             {{0.81f * 0.35f, 0.87f * 0.35f, 0.84f * 0.35f},
                              {0.3388f * 0.35f, 0.85f * 0.35f, 0.69f * 0.35f},
                              {0.2f * 0.35f, 0.57f * 0.35f, 0.6f * 0.35f}}};

} // namespace

// Answers null when memory runs out, so the caller has to test the result.
EnemyMgr* EnemyMgr::Create(RvTask* parent) { return new (std::nothrow) EnemyMgr(parent); }

EnemyMgr::EnemyMgr(RvTask* parent) : RvTask(parent) { g_pEnemyMgr = this; }

EnemyMgr::~EnemyMgr() {
    // An older manager that is destroyed after a newer one has registered leaves the newer one in
    // place.
    if (g_pEnemyMgr == this) {
        g_pEnemyMgr = nullptr;
    }
}

void EnemyMgr::PlaceEnemy(const EnemyRequest& request, int32_t type, const ZeMatrix* matrix) {
    const EnemyType* setup = type == ENEMY_TYPE_CLAWBIT ? &kClawbit : type == ENEMY_TYPE_SPIKE ? &kSpike : nullptr;
    if (setup == nullptr) {
        return;
    }
    int32_t modelId = 0;
    SceneNode* partNode = BackgroundGetTrackerPartNode(request.tracker, &modelId);
    // The enemy needs the track part's node as parent. Leaving before the counter moves means a
    // refused request uses up no tag and adds no entry.
    if (partNode == nullptr) {
        return;
    }
    TrackOwnerTagCounter += 1;
    const int32_t tag = TrackOwnerTagCounter;
    TrackObjectEntry entry;
    entry.lane = request.lane;
    entry.kindMask = setup->trackKind;
    entry.ownerTag = tag;

    ZeObject3D* model = DataMgr_CreateBankObject(kEnemyBank, setup->model);
    Enemy* enemy = type == ENEMY_TYPE_CLAWBIT ? static_cast<Enemy*>(new Clawbit(model)) : new Spike(model);
    enemy->AddModelVariant(DataMgr_CreateBankObject(kEnemyBank, setup->farModel), 1000.0f, 100000.0f);
    for (int i = 0; i < 4; ++i) {
        enemy->AddNamedMotion(reinterpret_cast<ZeMotion*>(DataMgr_GetBankFile(kEnemyBank, setup->motionFiles[i])),
                              setup->motionNames[i]);
    }
    // Without track info the enemy is still created, just with no entry.
    if (TrackInfo* info = StageMgr_GetTrackInfo()) {
        info->AddObject(entry, request.tracker.GetRunDistance());
    }

    ZeMatrix local;
    MatIdentity(&local);
    if (matrix != nullptr) {
        local = *matrix;
    }
    auto* node = new SceneNode();
    node->InitWithMatrix(partNode, &local);
    node->AttachObject(enemy);
    // The part's node keeps the new node, so the reference from creating it can go.
    node->Release();

    enemy->SetBehaviour(request.direction);
    enemy->SetLane(request.lane);
    enemy->SetTracker(request.tracker);
    // Marks the placement dirty, so the first Play turns the node by facing, 180 degrees by
    // default.
    enemy->SetPlacement(local.m);
    enemy->SetPieceModelId(modelId);
    enemy->SetOwnerTag(tag);
    enemy->SetCollisionBox(kBoxCentre, setup->halfExtents, ZeVector3i{0, 0, 0});
    enemy->SetTrackKind(setup->trackKind);
    enemy->Release();
}

// The node supplies the place and the parent, so it must still be in the scene. Flags other than
// the two enemy kinds get the effect without debris.
void EnemyMgr::Explode(int32_t flags, SceneNode* node) {
    if (node == nullptr) {
        return;
    }
    // The runner's tracker axes in world space; zero without a runner.
    ZeVector forward = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector up = {0.0f, 0.0f, 0.0f, 1.0f};
    const std::unique_ptr<SplineTracker> t(CharacterCreateTracker(1));  // ours to delete
    if (t != nullptr) {
        MatGetRowZ(&forward, &t->GetCurrentTransform());
        MatGetRowY(&up, &t->GetCurrentTransform());
    }
    const float speed = CharacterGetSpeed();
    SceneNode* parent = node->GetParent();

    {
        ZeMatrix parentWorld;
        MatIdentity(&parentWorld);
        node->GetParentWorldMatrix(&parentWorld);
        ZeMatrix inverse;
        MatIdentity(&inverse);
        MatInverse(&inverse, &parentWorld);
        // Scales the direction to the runner's speed, so a runner standing still gives the effect
        // no forward motion.
        const float f = speed * effectSpeedFactor;
        FizmoEffect_StartAboveNode(node, inverse, kEnemyBank, kExplosionEffect,
                                   ZeVector{forward.x * f, forward.y * f, forward.z * f, forward.w});
    }

    const Debris* debris = flags == ENEMY_EXPLODE_CLAWBIT ? &kClawbitDebris
                           : flags == ENEMY_EXPLODE_SPIKE ? &kSpikeDebris
                                                          : nullptr;
    if (debris == nullptr) {
        return;
    }
    ZeMatrix spawn = node->GetWorldMatrix();
    // Starts the pieces half a unit up, close to the height of the collision box's centre.
    MatTranslateAlongY(&spawn, 0.5f);
    // For example, speed 20 and debrisSpeedScale 1 give 20 * 2 * 0.1 = 4.
    const float base = speed * (debrisSpeedScale + 1.0f) * 0.1f;
    const ZeVector3 axis = {forward.x, forward.y, forward.z};
    for (int i = 0; i < 3; ++i) {
        auto* piece = new EnemyFragment(DataMgr_CreateBankObject(kEnemyBank, debris->models[i]));
        // Launch takes half extents and creates the body, so it comes before both impulses.
        piece->Launch(parent, spawn,
                      ZeVector3{debris->sizes[i].x * 0.5f, debris->sizes[i].y * 0.5f, debris->sizes[i].z * 0.5f});
        // Maps a draw from 0..1 to plus or minus debrisTilt degrees: 0.25 gives minus half of it.
        const float tilt = (ZeRandFloat(1.0f) * 2.0f - 1.0f) * debrisTilt;
        ZeQuaternion q = {0.0f, 0.0f, 0.0f, 1.0f};
        // Without a runner the axis is zero and defines no rotation, so q stays the identity.
        if (axis.x != 0.0f || axis.y != 0.0f || axis.z != 0.0f) {
            ZeQuatFromAxisAngle(&q, &axis, ZeAngle(tilt * kDegToAngle));
        }
        ZeVector3 impulse;
        // The upward push is tilted about the forward axis, which spreads the pieces sideways; the
        // forward part is added afterwards and stays untilted.
        QuatRotateVec(&impulse, q, ZeVector3{up.x * debrisUpSpeed, up.y * debrisUpSpeed, up.z * debrisUpSpeed});
        impulse.x += forward.x * base;
        impulse.y += forward.y * base;
        impulse.z += forward.z * base;
        piece->ApplyImpulse(impulse);
        // Degrees to radians: a debrisSpin of 180 gives pi as the upper limit for each axis.
        const float spin = debrisSpin * kPi / 180.0f;
        const float rx = ZeRandFloat(1.0f);
        const float ry = ZeRandFloat(1.0f);
        const float rz = ZeRandFloat(1.0f);
        piece->ApplyTorqueImpulse(ZeVector3{rx * spin, ry * spin, rz * spin});
        // The fragment's own scene node now keeps it until its lifetime is over.
        piece->Release();
    }
}

void EnemyMgr_PlaceEnemy(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix) {
    if (g_pEnemyMgr != nullptr && request != nullptr) {
        g_pEnemyMgr->PlaceEnemy(*request, type, matrix);
    }
}

// The node may be null, as Explode tests it.
void EnemyMgr_Explode(int32_t flags, SceneNode* node) {
    if (g_pEnemyMgr != nullptr) {
        g_pEnemyMgr->Explode(flags, node);
    }
}
