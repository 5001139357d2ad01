/*
 * Places power-up capsules on the track and animates them until the runner collects them.
 * PowerupMgr::PlacePowerup hangs a body node on the track piece's part node and a glow node on the
 * body node, so the glow follows the bob without code of its own. On Play the body rebuilds its
 * matrix from a base captured at placement, while the glow rebuilds its own from the camera
 * position. PowerupMgrSetMode and PowerupMgr_PlacePowerup reach the registered manager through
 * g_pPowerupMgr and do nothing while it is null.
 */
#include "track/powerup_capsule.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "kx/kx_math.h"
#include "app/game_math.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "cabinet/backup_mgr.h"
#include "render/fizmotic_forester.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "scene/collision_shape.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"
#include "track/obstacle.h"
#include "track/track_info.h"

#include <cmath>
#include <new>

PowerupMgr* g_pPowerupMgr = nullptr;

namespace {

constexpr int kCapsuleBank = 42;
constexpr float kBobHeight = 0.2f;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

} // namespace

// The outputs are written only for a known type, and either pointer may be null when the caller
// needs just one value. Outside arcade play a magnet request gives the same pair as
// POWERUP_TYPE_MIXED.
bool PowerupKinds(int32_t type, bool arcade, int32_t* collisionKind, int32_t* trackKind) {
    int32_t c = 0;
    int32_t t = 0;
    switch (type) {
    case POWERUP_TYPE_MAGNET:
        c = arcade ? COLLISION_KIND_CAPSULE_0 : COLLISION_KIND_CAPSULE_2;
        t = arcade ? 4096 : 2048;
        break;
    case POWERUP_TYPE_SHIELD:
        c = COLLISION_KIND_CAPSULE_1;
        t = 8192;
        break;
    case POWERUP_TYPE_MIXED:
        c = COLLISION_KIND_CAPSULE_2;
        t = 2048;
        break;
    default:
        return false;
    }
    if (collisionKind != nullptr) *collisionKind = c;
    if (trackKind != nullptr) *trackKind = t;
    return true;
}

// ---- Capsule_Body ----

Capsule_Body::Capsule_Body(ZeObject3D* model)
    : GTEntity(model),
      bobSpeed(ScriptMgr_GetGlobalNumber("POWERUP_FLY_SPEED")),
      forester(TrackEntityLoadForester(kCapsuleBank, 0)) {
    MatIdentity(&baseMatrix);
}

Capsule_Body::~Capsule_Body() {
    TrackEntityDeleteForester(forester);
    forester = nullptr;
}

// Must run after the node has its final local matrix, because that matrix becomes the base Play
// bobs around. A matrix set on the node later is overwritten by the next Play.
void Capsule_Body::SetUpCollision(const ZeVector& centre, float radius) {
    SetBoxCentre(centre);
    SetShapeRadius(radius);
    SetBoxRotation(ZeVector3i{0, 0, 0});
    if (SceneNode* node = GetNode()) {
        baseMatrix = node->GetLocalMatrix();
    }
}

void Capsule_Body::Prepare() {
    if (forester != nullptr) {
        forester->PreUpdate();
    }
    GTEntity::Prepare();
}

void Capsule_Body::Play() {
    // The angle is in degrees, and overshoot past 360 is dropped: at 50 a frame, 350 goes to 400,
    // then to 0, then to 50.
    if (bobAngle >= 360.0f) {
        bobAngle = 0.0f;
    } else {
        bobAngle += GetFrameDeltaGS() * bobSpeed;
    }
    SceneNode* node = GetNode();
    if (node != nullptr) {
        // Starting from the base each time keeps the offset absolute, so it cannot add up over the
        // frames. At 90 degrees it is 0.2 x 1 = 0.2, at 270 degrees -0.2.
        ZeMatrix m = baseMatrix;
        MatTranslateAlongY(&m, kBobHeight * std::sin(bobAngle * kDegToRad));
        node->SetLocalMatrix(m);
    }
    if (forester != nullptr && node != nullptr) {
        // The local matrix has just changed, so the world matrix is refreshed before the forester
        // is given it.
        node->UpdateWorldMatrix();
        forester->SetMatrix(node->GetWorldMatrix().m);
        forester->SetTimeStep(GetFrameDeltaGS());
        forester->UpdateMatrix(nullptr);
    }
    GTEntity::Play();
}

void Capsule_Body::Draw() {
    if (forester != nullptr) {
        forester->Draw();
    }
    GTEntity::Draw();
}

void Capsule_Body::LateUpdate() {
    if (forester != nullptr) {
        forester->PostUpdate();
    }
}

void Capsule_Body::CreateCollision() {
    if (IsCollisionActive() != 0) {
        return;
    }
    auto* shape = new SphereShape(GetShapeRadius());
    CreateShapeCollision(shape, kEntityGroupCapsule);
    shape->Release();
}

void Capsule_Body::OnHit(int) {
    if (IsCollisionActive() == 0 || CharacterIsStumbling() != 0) {
        return;
    }
    // With collision off, a second hit stops at the test above, so a capsule is collected once.
    SetCollisionActive(0);
    MarkRemoved();
}

// ---- Capsule_Glow ----

Capsule_Glow::Capsule_Glow(ZeObject3D* model) : GTEntity(model) {
    SetMaterialColor(1.0f, 1.0f, 1.0f);
    SetCameraLight(1);
}

// The glow takes no part in collecting; the body handles the hit.
void Capsule_Glow::OnHit(int) {}

void Capsule_Glow::Play() {
    SceneNode* node = GetNode();
    ZeVector camera = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector direction = {0.0f, 0.0f, 1.0f, 0.0f};
    // Without a node or a camera position the glow keeps the matrix it had.
    if (node != nullptr && CameraGetPosition(&camera) != 0) {
        CameraGetDirection(&direction);
        ZeMatrix parentWorld;
        MatIdentity(&parentWorld);
        node->GetParentWorldMatrix(&parentWorld);
        ZeMatrix inverse;
        MatIdentity(&inverse);
        MatInverse(&inverse, &parentWorld);
        // w = 1 marks a point, so the inverse applies the parent's translation as well as its
        // rotation.
        camera.w = 1.0f;
        ZeVector local;
        ZeMatrixTransformPoint(&local, &inverse, &camera);
        // In the parent's space the glow sits at the origin, so the negated camera position points
        // from the camera to the glow.
        ZeVector3 forward = {-local.x, -local.y, -local.z};
        VecNormalize(&forward);
        const ZeVector3 dir = {direction.x, direction.y, direction.z};
        ZeVector3 right = {dir.y * forward.z - dir.z * forward.y, dir.z * forward.x - dir.x * forward.z,
                           dir.x * forward.y - dir.y * forward.x};
        VecNormalize(&right);
        const ZeVector3 up = {forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                              forward.x * right.y - forward.y * right.x};
        ZeMatrix rotation;
        MatIdentity(&rotation);
        MatSetRow(&rotation, 0, ZeVector{right.x, right.y, right.z, 0.0f});
        MatSetRow(&rotation, 1, ZeVector{up.x, up.y, up.z, 0.0f});
        MatSetRow(&rotation, 2, ZeVector{forward.x, forward.y, forward.z, 0.0f});
        ZeVector3 euler;
        MatToEuler(&euler, &rotation);
        // Only the Y angle of the full rotation is kept, so the glow stays upright however high
        // the camera is. The new matrix has no translation, which holds the glow at the body's
        // origin.
        ZeMatrix yaw;
        MatIdentity(&yaw);
        ZeMatrixRotateYRad(&yaw, &yaw, euler.y);
        node->SetLocalMatrix(yaw);
    }
    GTEntity::Play();
}

// ---- PowerupMgr ----

PowerupMgr* PowerupMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) PowerupMgr(parent);
}

PowerupMgr::PowerupMgr(RvTask* parent) : RvTask(parent) { g_pPowerupMgr = this; }

PowerupMgr::~PowerupMgr() {
    // Clears the pointer only if it still names this manager, so one registered later stays in
    // place.
    if (g_pPowerupMgr == this) {
        g_pPowerupMgr = nullptr;
    }
}

void PowerupMgr::PlacePowerup(const EnemyRequest& request, int32_t type, const ZeMatrix* matrix) {
    if (allowance < 1) {
        return;
    }
    int32_t collision = 0;
    int32_t trackKind = 0;
    if (!PowerupKinds(type, BackupMgr_GetGameMode() != 0, &collision, &trackKind)) {
        return;
    }
    int32_t modelId = 0;
    SceneNode* partNode = BackgroundGetTrackerPartNode(request.tracker, &modelId);
    if (partNode == nullptr) {
        return;
    }
    // Charged only after the checks above have passed, so a refused request costs nothing. With an
    // allowance of 2, two capsules are placed and the third call returns at once.
    allowance -= 1;
    TrackOwnerTagCounter += 1;
    TrackObjectEntry entry;
    entry.lane = request.lane;
    entry.kindMask = trackKind;
    entry.ownerTag = TrackOwnerTagCounter;

    auto* body = new Capsule_Body(DataMgr_CreateBankObject(kCapsuleBank, 0));
    auto* glow = new Capsule_Glow(DataMgr_CreateBankObject(kCapsuleBank, 1));
    ZeMatrix identity;
    MatIdentity(&identity);
    auto* bodyNode = new SceneNode();
    bodyNode->InitWithMatrix(partNode, &identity);
    bodyNode->AttachObject(body);
    auto* glowNode = new SceneNode();
    glowNode->InitWithMatrix(bodyNode, &identity);
    glowNode->AttachObject(glow);
    glowNode->Release();

    if (TrackInfo* info = StageMgr_GetTrackInfo()) {
        info->AddObject(entry, request.tracker.GetRunDistance());
    }
    body->SetCollisionKind(collision);

    // Lifted 1.3 and turned half a turn about Y, then the request's placement.
    ZeMatrix own;
    MatIdentity(&own);
    ZeMatrixRotateY(&own, &own, 32767);
    own.m[13] = 1.3f;
    ZeMatrix place = identity;
    if (matrix != nullptr) {
        place = *matrix;
    }
    ZeMatrix local;
    // With a null matrix the placement is the identity, and the capsule sits 1.3 above the part
    // node's origin.
    kxMultiplyMatrix(local.m, place.m, own.m);
    bodyNode->SetLocalMatrix(local);
    bodyNode->Release();

    // Follows SetLocalMatrix above, since the base matrix is read from the node here.
    body->SetUpCollision(ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, 0.85f);
    body->SetPieceModelId(modelId);
    if (auto* glowMotion = reinterpret_cast<ZeMotion*>(DataMgr_GetBankFile(kCapsuleBank, 1))) {
        glow->SetMaterialMotion(glowMotion);
        glow->SetMaterialMotionLoop(true);
        glow->SetMaterialMotionIntegerFrames(true);
    }
    // Both nodes have been released by now; these last two references kept the entities usable
    // through the set-up.
    glow->Release();
    body->Release();
}

// Overwrites what is left rather than adding to it; a value below 1 stops placement.
void PowerupMgrSetMode(int32_t n) {
    if (g_pPowerupMgr != nullptr) {
        g_pPowerupMgr->allowance = n;
    }
}

void PowerupMgr_PlacePowerup(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix) {
    if (g_pPowerupMgr != nullptr && request != nullptr) {
        g_pPowerupMgr->PlacePowerup(*request, type, matrix);
    }
}
