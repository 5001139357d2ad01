/*
 * Runs the rings on the track: placing them, collecting them, pulling them to the runner with the
 * magnet and throwing them out in a scatter. Ring::Play drives each ring, and both a touch and the
 * end of a magnet flight finish in Ring::OnHit, which does the scoring, sound and removal. The
 * RingMgr_ functions share the manager behind g_pRingMgr, whose pickupTimer measures the time
 * since the last pickup for both the pitch and the chain. Reading the pitch changes it and
 * recording a pickup clears the timer, so the pitch has to be fetched first.
 */
#include "track/ring.h"

#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "common/lwk_math.h"
#include "runner/character.h"
#include "runner/powerups.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "track/ring_planner.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scalar.h"

#include <algorithm>
#include <memory>
#include <new>

RingMgr* g_pRingMgr = nullptr;

namespace {

constexpr int kRingBank = 42;
constexpr int kRingObject = 7;
constexpr int kRingMaterialMotion = 4;
constexpr int kMaxScatteredRings = 10;
constexpr float kMagnetRangeSquared = 400.0f;
constexpr float kMagnetFlightSeconds = 0.6f;

constexpr int kCuePickup = 0x50000;
constexpr int kCuePickupChime = 0x50002;
constexpr int kCueScatter = 0x50003;

ZeMotion* RingMaterialMotion() {
    // The kind is checked before the cast, because the bank hands out untyped files; a ring
    // without a motion simply stays unanimated.
    if (DataMgr_GetBankFileKind(kRingBank, kRingMaterialMotion) != DATABANK_KIND_MATERIAL_MOTION) {
        return nullptr;
    }
    return static_cast<ZeMotion*>(DataMgr_GetBankFile(kRingBank, kRingMaterialMotion));
}

// A new ring with its model, hung on a new node under `parent` at the local matrix.
Ring* MakeRing(SceneNode* parent, const ZeMatrix& local) {
    Ring* ring = new Ring(DataMgr_CreateBankObject(kRingBank, kRingObject));
    SceneNode* node = new SceneNode();
    node->InitWithMatrix(parent, &local);
    node->AttachObject(ring);
    // Only the node's reference is dropped here. The ring's own goes to the caller, who must
    // release it after set-up.
    node->Release();
    if (ZeMotion* motion = RingMaterialMotion()) {
        ring->SetMaterialMotion(motion);
        ring->SetMaterialMotionLoop(true);
        ring->SetMaterialMotionIntegerFrames(true);
    }
    return ring;
}

ZeVector3 MagnetTarget() {
    const ZeVector p = CharacterGetPosition();
    return ZeVector3{p.x, p.y + 0.5f, p.z};
}

} // namespace

// ---- Ring ----

Ring::Ring(ZeObject3D* model) : GTEntity(model) {
    collisionKind = COLLISION_KIND_RING;
    SetPriorityOverride(true);
    SetPriorityValue(129);
}

// Leaves the sequence, so a ring that goes away without being collected is still taken out of it.
Ring::~Ring() { SetSequence(nullptr); }

void Ring::SetSequence(RingSequence* sequence) {
    // Setting the same sequence again must do nothing; otherwise it would be reported as removed,
    // and its last reference could go before the Grab below.
    if (sequence == m_sequence) {
        return;
    }
    if (m_sequence != nullptr) {
        // Uses the mask the ring holds now, so the mask must be set before the ring joins and left
        // alone while it belongs.
        m_sequence->RemoveRing(m_sequenceMask);
        m_sequence->Release();
    }
    m_sequence = sequence;
    if (m_sequence != nullptr) {
        m_sequence->Grab();
    }
}

void Ring::SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    SetBoxCentre(centre);
    SetBoxHalfExtents(halfExtents);
    SetBoxRotation(rotation);
}

void Ring::StartScatter(float vx, float vy, float vz) {
    m_scattering = 1;
    m_scatterVelocity = ZeVector3{vx, vy, vz};
}

void Ring::Play() {
    FaceCamera();
    if (m_scattering != 0) {
        ScatterStep();
        // ScatterStep may just have killed the node at the end of the ring's life, so the rest of
        // the step is skipped.
        if (IsRemoved()) {
            return;
        }
    }
    MagnetState* magnet = MagnetGet();
    // The range test runs only until it first succeeds, because it records the start of the
    // flight. From then on the ring keeps flying even if the magnet runs out.
    if (magnet != nullptr && magnet->IsActive() && m_magnetAttracted == 0 && MagnetRangeTest()) {
        m_magnetAttracted = 1;
    }
    // A scattering ring can be marked as attracted, but its position stays with ScatterStep.
    if (m_magnetAttracted != 0 && m_scattering == 0) {
        MagnetStep();
    }
    GTEntity::Play();
}

// Works in seconds and in the parent node's space: with a frame delta of 1, a speed of 6 moves the
// ring 6 / 60 = 0.1. Time is counted even without a node.
void Ring::ScatterStep() {
    const float dt = GetFrameDelta() / 60.0f;
    m_scatterVelocity.y -= m_scatterGravity * dt;
    m_scatterTime += dt;
    SceneNode* node = GetNode();
    if (m_scatterTime >= m_scatterLifetime) {
        if (node != nullptr) {
            node->Kill();
        }
        return;
    }
    if (node == nullptr) {
        return;
    }
    ZeMatrix local = node->GetLocalMatrix();
    local.m[12] += m_scatterVelocity.x * dt;
    local.m[13] += m_scatterVelocity.y * dt;
    local.m[14] += m_scatterVelocity.z * dt;
    node->SetLocalMatrix(local);
}

bool Ring::MagnetRangeTest() {
    SceneNode* node = GetNode();
    if (node == nullptr) {
        return false;
    }
    const ZeVector3 target = MagnetTarget();
    const ZeMatrix& world = node->GetWorldMatrix();
    const ZeVector3 position{world.m[12], world.m[13], world.m[14]};
    const float dx = position.x - target.x;
    const float dy = position.y - target.y;
    const float dz = position.z - target.z;
    // Compares squares to avoid a root; the range is 20. Offsets of 12, 0 and 16 give exactly 400,
    // which is still outside.
    if (dx * dx + dy * dy + dz * dz < kMagnetRangeSquared) {
        m_magnetStart = position;
        return true;
    }
    return false;
}

// Moves in a straight blend from the recorded start to where the runner is now, so the ring
// arrives even though the target moves. After 0.3 seconds a is 0.5 and the ring is halfway.
void Ring::MagnetStep() {
    SceneNode* node = GetNode();
    if (node == nullptr) {
        return;
    }
    const ZeVector3 target = MagnetTarget();
    float a = m_magnetTime / kMagnetFlightSeconds;
    if (a > 1.0f) {
        // OnHit may refuse the pickup, for instance without a collision body. The time keeps
        // growing, so the next step tries again, with the ring held at the target.
        OnHit(0);
        a = 1.0f;
    }
    ZeVector world{m_magnetStart.x * (1.0f - a) + target.x * a, m_magnetStart.y * (1.0f - a) + target.y * a,
                   m_magnetStart.z * (1.0f - a) + target.z * a, 1.0f};
    // The blend is done in world space, but the node stores a matrix relative to its parent, so
    // the point is converted back. Rotation and scale of the local matrix are kept.
    ZeMatrix parent;
    node->GetParentWorldMatrix(&parent);
    ZeMatrix inverse;
    MatInverse(&inverse, &parent);
    ZeVector local;
    ZeMatrixTransformPoint(&local, &inverse, &world);
    ZeMatrix matrix = node->GetLocalMatrix();
    matrix.m[12] = local.x;
    matrix.m[13] = local.y;
    matrix.m[14] = local.z;
    node->SetLocalMatrix(matrix);
    m_magnetTime += GetFrameDelta() / 60.0f;
}

void Ring::OnHit(int) {
    SceneNode* node = GetNode();
    if (IsCollisionActive() == 0 || GetCollisionBody() == nullptr || (node != nullptr && node->IsDead())) {
        return;
    }
    // A stumbling runner cannot pick up rings by touch, but one already drawn in by the magnet
    // still counts.
    if (CharacterIsStumbling() != 0 && m_magnetAttracted == 0) {
        return;
    }
    CharacterPlayBurstPair();
    // Switched off before the rest, so a further call for this ring returns at the first test and
    // cannot score twice.
    SetCollisionActive(0);
    Score_AddRings(1, 0);
    // Leaves the sequence now; the destructor then finds none and does not remove the ring again.
    SetSequence(nullptr);
    if (Score_IsDashGaugeFull() == 0) {
        // The pitch is read before RingMgr_OnRingPicked clears the timer it depends on. With a
        // full dash gauge this cue is skipped and the pitch does not advance.
        SoundMgr_PlaySEWithParam(kCuePickup, static_cast<int32_t>(RingMgr_GetPickupPitch()), 0.16f);
    }
    SoundMgr_PlaySEWithParam(kCuePickupChime, 1, 0.8f);
    RingMgr_OnRingPicked();
    // Removes the entry that RingMgr_PlaceRing filed under the same owner tag.
    StageMgr_RemoveTrackEvents(GetOwnerTag());
    MarkRemoved();
}

void Ring::CreateCollision() {
    // Scattered rings get no collision box, so OnHit turns them away and they cannot be picked up
    // again.
    if (m_scattering != 0 || IsCollisionActive() != 0) {
        return;
    }
    CreateBoxCollision(kEntityGroupRing);
}

// ---- RingMgr ----

RingMgr* RingMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) RingMgr(parent);
}

RingMgr::RingMgr(RvTask* parent) : RvTask(parent) {
    g_pRingMgr = this;
    pitchFactor = ScriptMgr_GetGlobalNumber("RING_PICKUPSFXPITCH_FACTOR");
    chainBufferTime = ScriptMgr_GetGlobalNumber("RING_CHAINBUFFERTIME");
}

RingMgr::~RingMgr() {
    // A manager created later may already have taken the pointer, and it must keep it.
    if (g_pRingMgr == this) {
        g_pRingMgr = nullptr;
    }
}

// The delta counts 60 Hz frames, so dividing by 60 gives seconds.
void RingMgr::Update() { pickupTimer += GetFrameDeltaGS() / 60.0f; }

Ring* RingMgr_PlaceRing(const RingPlaceRequest& request) {
    if (g_pRingMgr == nullptr || request.matrix == nullptr) {
        return nullptr;
    }
    SceneNode* parent = BackgroundGetPartNode(request.pieceModelId);
    if (parent == nullptr) {
        return nullptr;
    }
    TrackOwnerTagCounter += 1;
    Ring* ring = MakeRing(parent, *request.matrix);
    // The mask goes first, since SetSequence ties the ring to a sequence that later removes it by
    // this mask.
    ring->SetSequenceMask(request.sequenceMask);
    ring->SetSequence(request.sequence);
    // Half extents of 0.5 make a box one unit wide on each axis.
    ring->SetCollisionBox(ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, ZeVector{0.5f, 0.5f, 0.5f, 1.0f}, ZeVector3i{0, 0, 0});
    ring->SetPieceModelId(request.pieceModelId);
    ring->SetTrackKind(TRACK_KIND_RING);
    TrackObjectEntry entry;
    entry.lane = request.lane;
    entry.kindMask = TRACK_KIND_RING;
    entry.ownerTag = ring->GetOwnerTag();
    StageMgr_AddTrackEvent(request.runDistance, entry);
    // The node keeps the ring from here on, so the returned pointer carries no reference and the
    // caller must not release it.
    ring->Release();
    return ring;
}

RingSequence* RingMgr_CreateSequence() {
    if (g_pRingMgr == nullptr) {
        return nullptr;
    }
    return new RingSequence();
}

// Throws up to 10 rings from the runner's place on the track and returns how many. The score's
// ring count is read but not reduced here. These rings get no track entry and no sequence.
int RingMgr_ScatterRings() {
    if (g_pRingMgr == nullptr) {
        return 0;
    }
    RingMgr* mgr = g_pRingMgr;
    BossBattlePhase* phase = nullptr;
    if (BossBattleSystem* battle = GetBossBattleSystem()) {
        phase = battle->GetCurrentPhase();
    }
    int thrown = 0;
    std::unique_ptr<SplineTracker> tracker(CharacterCreateTracker(0));
    if (tracker != nullptr) {
        tracker->Move(0.0f);
        ZeMatrix m0;
        tracker->GetTransform(&m0);
        const TrackRunPiece* piece = tracker->GetRunPiece();
        const int32_t modelId = piece != nullptr ? piece->GetModelId() : 0;
        // The start matrix is taken first; the tracker then moves 1 further along to read the
        // direction ahead.
        tracker->Move(1.0f);
        ZeMatrix m1;
        tracker->GetTransform(&m1);
        ZeVector forward{m1.m[8], m1.m[9], m1.m[10], 0.0f};
        ZeVecNormalize(&forward, &forward);

        SceneNode* parent = BackgroundGetPartNode(modelId);
        // A count of 25 throws 10 rings and a count of 4 throws 4; without a part node none are
        // thrown.
        const int n = parent != nullptr ? std::min(Score_GetRingCount(), int32_t(kMaxScatteredRings)) : 0;
        float forwardScale = mgr->scatterForwardSpeed * ScriptMgr_GetGlobalNumber("STUMBLE_REDUCE_SPEED_RATE");
        if (phase != nullptr && phase->kind == 4) {
            // In this phase the rings fly against the forward direction at 30 percent: a scale of
            // 10 becomes -3.
            forwardScale *= -0.3f;
        }
        for (int i = 0; i < n; ++i) {
            Ring* ring = MakeRing(parent, m0);
            float sx = LwkRandomRangeF(mgr->scatterSpeedMin.x, mgr->scatterSpeedMax.x);
            const float sy = LwkRandomRangeF(mgr->scatterSpeedMin.y, mgr->scatterSpeedMax.y);
            float sz = LwkRandomRangeF(mgr->scatterSpeedMin.z, mgr->scatterSpeedMax.z);
            // The x and z ranges give sizes, and each sign is flipped about half the time. This
            // happens before the forward speed is added, so that part is not flipped.
            if (ZeRandFloat(1.0f) <= 0.5f) {
                sx = -sx;
            }
            if (ZeRandFloat(1.0f) <= 0.5f) {
                sz = -sz;
            }
            ring->StartScatter(sx + forward.x * forwardScale, sy + forward.y * forwardScale,
                               sz + forward.z * forwardScale);
            ring->Release();
            ++thrown;
        }
    }
    // The cue plays even when no ring was thrown.
    SoundMgr_PlaySE(kCueScatter, 0.4f);
    return thrown;
}

void RingMgr_OnRingPicked() {
    RingMgr* mgr = g_pRingMgr;
    if (mgr == nullptr) {
        return;
    }
    const float s = CharacterGetSpeedRate();
    // A speed rate of 0 would divide by zero, so the chain is then left as it is.
    if (s != 0.0f) {
        // The allowed gap shrinks as the runner speeds up: a buffer of 0.5 at rate 2 allows 0.25
        // seconds. A later pickup starts a new chain at 1.
        if (mgr->chainBufferTime / s >= mgr->pickupTimer) {
            mgr->chainCount += 1;
        } else {
            mgr->chainCount = 1;
        }
    }
    // The sixth ring in a row earns a streak and the count returns to 0, so the next streak needs
    // six more.
    if (mgr->chainCount >= 6) {
        mgr->chainCount = 0;
        Score_AddRingStreak();
    }
    mgr->pickupTimer = 0.0f;
}

// Not a plain getter: each call moves the pitch on, so it should be called once per pickup.
float RingMgr_GetPickupPitch() {
    RingMgr* mgr = g_pRingMgr;
    if (mgr == nullptr) {
        return 0.0f;
    }
    const float gap = mgr->pickupTimer;
    if (gap > mgr->pitchWindow) {
        mgr->pitch = mgr->pitchMin;
    } else {
        // Quick pickups climb by rate x gap: a rate of 10 and a gap of 0.2 add 2. On reaching the
        // maximum the pitch drops back to the minimum and climbs again.
        mgr->pitch += mgr->pitchRate * gap;
        if (mgr->pitch >= mgr->pitchMax) {
            mgr->pitch = mgr->pitchMin;
        }
    }
    return mgr->pitchFactor * mgr->pitch;
}

bool RingMgr_Exists() { return g_pRingMgr != nullptr; }
