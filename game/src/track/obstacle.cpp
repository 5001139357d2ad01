/*
 * Decides what a touch of the runner does for walls, spike pits and mines. Each of them stores its
 * box through GTEntitySetBox, builds a body in the obstacle group and clears the collision flag on
 * a hit, before anything else, so that repeated contacts count once. A wall then kills the runner,
 * a spike pit does nothing more, and a mine explodes and may stumble or kill the runner. A mine
 * also owns an effect that it runs through Prepare, Play, Draw and LateUpdate.
 */
#include "track/obstacle.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/score.h"
#include "render/fizmotic_forester.h"
#include "runner/character.h"
#include "scene/fizmo_effect.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/obstacle_mgr.h"

#include <cmath>
#include <new>

namespace {

constexpr int kMineBank = 37;
constexpr int kMineIdleEffect = 1;
constexpr int kCueMine = 0x20006;
constexpr float kCueVolume = 0.4f;

} // namespace

void GTEntitySetBox(GTEntity* entity, const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    entity->SetBoxCentre(centre);
    entity->SetBoxHalfExtents(halfExtents);
    entity->SetBoxRotation(rotation);
}

// Answers a forester even when the bank has no such effect; it is then left unloaded. The caller
// owns it and gives it back through TrackEntityDeleteForester.
FizmoticForester* TrackEntityLoadForester(int bank, int file) {
    auto* forester = new FizmoticForester(-1);
    size_t size = 0;
    if (const void* data = FizmoEffect_GetBankEffect(bank, file, &size)) {
        forester->Load(data, size, 1);
    }
    return forester;
}

void TrackEntityDeleteForester(FizmoticForester* forester) {
    if (forester == nullptr) {
        return;
    }
    forester->Unload(-1);
    delete forester;
}

// ---- Obstacle ----

Obstacle::Obstacle(ZeObject3D* model) : GTEntity(model) {}

Obstacle::~Obstacle() = default;

void Obstacle::SetCollisionBox(const ZeVector&, const ZeVector&, const ZeVector3i&) {}

// ---- Wall ----

Wall::Wall(ZeObject3D* model) : Obstacle(model) { collisionKind = COLLISION_KIND_WALL; }

void Wall::CreateCollision() { CreateBoxCollision(kEntityGroupObstacle); }

void Wall::SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    GTEntitySetBox(this, centre, halfExtents, rotation);
}

// Compares the runner with the box in the wall node's own space. With a box centre at y = 1 and a
// half height of 1 the limit is 1.7, so a jumping runner at y = 1.8 gives 2. One at 1.5 gives 2
// only with a negative z, or when changing lane further out than the half width. Otherwise the
// answer is 3.
int Wall::WallDeathKind() {
    const bool jumping = CharacterIsJumping() != 0;
    const bool changingLane = CharacterIsChangingLane() != 0;
    SceneNode* node = GetNode();
    if ((!jumping && !changingLane) || node == nullptr) {
        return 3;
    }
    ZeMatrix inverse;
    MatIdentity(&inverse);
    MatInverse(&inverse, &node->GetWorldMatrix());
    ZeVector runner = CharacterGetPosition();
    runner.w = 1.0f;
    ZeVector r;
    ZeMatrixTransformPoint(&r, &inverse, &runner);
    const ZeVector& centre = GetBoxCentre();
    const ZeVector& half = GetBoxHalfExtents();
    if (jumping && (r.y > centre.y + half.y - 0.3f || r.z < 0.0f)) {
        return 2;
    }
    if (changingLane && std::fabs(r.x) > half.x) {
        return 2;
    }
    return 3;
}

// Unlike a mine, the wall is not marked removed and stays on the track after the kill.
void Wall::OnHit(int) {
    if (IsCollisionActive() == 0) {
        return;
    }
    SetCollisionActive(0);
    CharacterKill(WallDeathKind(), GetTrackKind());
}

// ---- SpikePit ----

SpikePit::SpikePit(ZeObject3D* model) : Obstacle(model) { collisionKind = COLLISION_KIND_SPIKE_PIT; }

void SpikePit::CreateCollision() { CreateBoxCollision(kEntityGroupObstacle); }

void SpikePit::SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    GTEntitySetBox(this, centre, halfExtents, rotation);
}

void SpikePit::OnHit(int) {
    if (IsCollisionActive() != 0) {
        SetCollisionActive(0);
    }
}

// ---- Mine ----

Mine::Mine(ZeObject3D* model) : Obstacle(model), m_forester(TrackEntityLoadForester(kMineBank, kMineIdleEffect)) {
    collisionKind = COLLISION_KIND_MINE;
}

Mine::~Mine() {
    TrackEntityDeleteForester(m_forester);
    m_forester = nullptr;
}

void Mine::CreateCollision() { CreateBoxCollision(kEntityGroupObstacle); }

void Mine::SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    GTEntitySetBox(this, centre, halfExtents, rotation);
}

void Mine::Prepare() {
    if (m_forester != nullptr) {
        m_forester->PreUpdate();
    }
    GTEntity::Prepare();
}

void Mine::Play() {
    SceneNode* node = GetNode();
    if (m_forester != nullptr && node != nullptr) {
        ZeMatrix parent;
        MatIdentity(&parent);
        node->GetParentWorldMatrix(&parent);
        // The offset is turned by the parent's matrix, not the mine's, so the mine's own rotation
        // does not swing the effect around it. Under an unrotated, unscaled parent, a mine at (0,
        // 0, 10) has its effect at (0, 1, 9).
        const ZeVector offset = {0.0f, 1.0f, -1.0f, 0.0f};
        ZeVector turned;
        ZeMatrixTransformVector(&turned, &parent, &offset);
        ZeMatrix m = node->GetWorldMatrix();
        m.m[12] += turned.x;
        m.m[13] += turned.y;
        m.m[14] += turned.z;
        m_forester->SetMatrix(m.m);
        m_forester->SetTimeStep(GetFrameDeltaGS());
        m_forester->UpdateMatrix(nullptr);
    }
    GTEntity::Play();
}

void Mine::Draw() {
    if (m_forester != nullptr) {
        m_forester->Draw();
    }
    GTEntity::Draw();
}

void Mine::LateUpdate() {
    if (m_forester != nullptr) {
        m_forester->PostUpdate();
    }
}

// The stumbling test comes before the ring count, so a runner who is already stumbling survives
// even with no rings and does not start another stumble. Otherwise one ring or more means a
// stumble, and none means a kill with debris at rest. The node is fetched up front because the
// explosion needs it after the mine is marked removed.
void Mine::OnHit(int) {
    if (IsCollisionActive() == 0) {
        return;
    }
    SetCollisionActive(0);
    SceneNode* node = GetNode();
    MarkRemoved();
    SoundMgr_PlaySE(kCueMine, kCueVolume);
    if (CharacterIsStumbling() != 0) {
        ObstacleMgr_Explode(OBSTACLE_EXPLODE_MOVING | OBSTACLE_DEBRIS_TRACK_MINE, node);
        return;
    }
    if (Score_GetRingCount() >= 1) {
        ObstacleMgr_Explode(OBSTACLE_EXPLODE_MOVING | OBSTACLE_DEBRIS_TRACK_MINE, node);
        CharacterStumble();
        return;
    }
    ObstacleMgr_Explode(OBSTACLE_EXPLODE_AT_REST | OBSTACLE_DEBRIS_TRACK_MINE, node);
    CharacterKill(3, GetTrackKind());
}
