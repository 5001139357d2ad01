/*
 * Flies one rocket from a launcher onto a lane and settles what happens when its body touches
 * something. Fire copies the boss's tracker, and from then on Play runs Move, UpdateShadow and
 * UpdateEffect in that order, because the shadow and the trail read the carrier matrix that Move
 * has just written. The tracker doubles as the flight flag: OnContact drops it, after which Move
 * does nothing and UpdateShadow hides the shadow. The tag in m_missileId ties the rocket to its
 * track entries, and both OnContact and the destructor clear them through RemoveTrackEntries.
 */
#include "boss/boss_missile.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/score.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_audio.h"
#include "render/fizmotic_forester.h"
#include "render/light_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "runner/powerups.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"
#include "scene/node_binder.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/gt_entity.h"
#include "track/obstacle_mgr.h"
#include "track/spline_tracker.h"
#include "track/track_info.h"

#include "kx/kx_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCommonBank = 0;
constexpr int kCarrierObject = 0;
constexpr int kRocketBank = 43;
constexpr int kRocketObject = 0;
constexpr int kShadowObject = 6;
constexpr int16_t kShadowDrawKey = 124;
constexpr int kTrailBank = 60;
constexpr int kTrailFile = 5;
constexpr float kBodyRadius = 0.85f;
constexpr float kShadowLift = 0.135f;
constexpr ZeAngle kTrailTurn = 16383;
constexpr float kDegreesToRadians = 0.017453292f;
// Rockets faster than this settle onto their lane sooner.
constexpr float kSettleSpeed = 50.0f;
// Blast flags of a hit on a runner with rings and without.
constexpr int32_t kBlastStumble = 12;
constexpr int32_t kBlastKill = 20;
constexpr int32_t kDeathKindMissile = 2;

EntityObj* MakeEntity(int bank, int object, const char* name) {
    return new EntityObj(DataMgr_CreateBankObject(bank, object), true, name);
}

// A node under `parent` holding `obj`; the node lives on through its parent.
SceneNode* MakeNode(SceneNode* parent, SceneObj* obj) {
    auto* node = new SceneNode();
    node->InitWithMatrix(parent, nullptr);
    if (obj != nullptr) {
        node->AttachObject(obj);
    }
    // Drops the creating reference, so the returned pointer is good just as long as the parent
    // keeps the node.
    node->Release();
    return node;
}

ZeVector3 TranslationOf(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }

// Null when there is no boss, so a rocket can still handle a contact then, without the voice.
BossAudioController* Audio() {
    Boss* boss = GetBoss();
    return boss != nullptr ? boss->GetAudioController() : nullptr;
}

}  // namespace

BossMissile::BossMissile(SceneNode* parent) : SceneObj(nullptr) {
    ZeMatrixIdentity(&m_rocketMatrix);
    m_carrier = MakeEntity(kCommonBank, kCarrierObject, nullptr);
    m_carrier->SetVisible(false);
    m_rocket = MakeEntity(kRocketBank, kRocketObject, "DrovikRocket");
    m_rocket->SetVisible(true);
    m_rocket->SetLightScene(LIGHTSCENE_CHARA);
    m_rocket->SetShading(true);
    m_shadow = MakeEntity(kRocketBank, kShadowObject, nullptr);
    m_shadow->SetVisible(true);
    m_shadow->SetPriorityOverride(true);
    m_shadow->SetPriorityValue(kShadowDrawKey);

    m_effect = new FizmoticForester(-1);
    if (m_effect != nullptr) {
        size_t size = 0;
        if (const void* data = FizmoEffect_GetBankEffect(kTrailBank, kTrailFile, &size)) {
            m_effectEntry = m_effect->Load(data, size, 1);
        }
    }

    SceneNode* root = SceneGetRootNode();
    // A rocket without nodes also gets no collision body, as CreateCollision needs the rocket
    // node. Move tests each node before use, so such a rocket can still follow its tracker.
    if (parent == nullptr || root == nullptr) {
        return;
    }
    // Parents come first because the later nodes hang under them. Placement on one node and spin
    // and scale on the next leaves the carrier's matrix plain for the shadow and the trail.
    m_missileNode = MakeNode(parent, this);
    m_carrierNode = MakeNode(m_missileNode, m_carrier);
    m_rocketNode = MakeNode(m_carrierNode, m_rocket);
    m_shadowNode = MakeNode(root, m_shadow);
    // The shadow hangs under the root, not under the rocket: kept so that it leaves with it.
    m_shadowNode->Grab();
    CreateCollision();
}

BossMissile::BossMissile(float speed) : SceneObj(nullptr), m_currentSpeed(speed) {
    // With no tracker Move returns before it reads a speed, so GetSpeed keeps answering the given
    // value until a Fire.
    ZeMatrixIdentity(&m_rocketMatrix);
}

BossMissile::~BossMissile() {
    RemoveTrackEntries();
    if (m_collision != nullptr) {
        // The binder may still hold the collision object after the rocket lets go, so the body's
        // pointers back to the rocket are cut first; a later contact would otherwise call into
        // freed memory.
        if (RigidBody* body = m_collision->GetBody()) {
            body->SetContactListener(ContactListener());
            body->SetOwner(nullptr);
        }
        m_collision->Release();
        m_collision = nullptr;
    }
    if (m_effect != nullptr) {
        m_effect->Unload(-1);
        delete m_effect;
        m_effect = nullptr;
    }
    GrabableSafeRelease(m_shadow);
    GrabableSafeRelease(m_rocket);
    GrabableSafeRelease(m_carrier);
    if (m_shadowNode != nullptr) {
        m_shadowNode->Kill();
        m_shadowNode->Release();
        m_shadowNode = nullptr;
    }
}

void BossMissile::CreateCollision() {
    if (m_rocket == nullptr || m_rocketNode == nullptr) {
        return;
    }
    auto* shape = new SphereShape(kBodyRadius);
    auto* body = new RigidBody(0.0f, shape, ZeVector3{0.0f, 0.0f, 0.0f}, ZeVector3{0.0f, 0.0f, 0.0f});
    // The body has the shape by now, so the local reference goes; the same holds for the body and
    // the binder below. The reference in m_collision stays for OnContact and the destructor.
    shape->Release();
    body->SetOwner(this);
    body->SetCollisionGroup(kBossMissileCollisionGroup);
    body->SetCollisionMask(kBossMissileCollisionMask);
    body->SetContactListener(ContactListener(this, &BossMissile::OnContact));
    m_collision = new CollisionObj(body, true, true);
    body->Release();
    auto* binder = new EntityNodeBinder();
    binder->InitWithMatrix(m_rocket, 0, nullptr);
    binder->AttachObject(m_collision);
    binder->Release();
}

void BossMissile::RemoveTrackEntries() {
    // Tests the tag and not m_registered, because Unregister clears the flag while the entries are
    // still in the tree. The tag is 0 afterwards, so a rocket stopped by a contact does not remove
    // them again when destroyed.
    if (m_missileId != 0) {
        StageMgr_RemoveTrackEvents(m_missileId);
        m_missileId = 0;
    }
    m_registered = 0;
}

void BossMissile::Prepare() {
    if (m_effect != nullptr) {
        m_effect->PreUpdate();
    }
}

void BossMissile::Draw() {
    if (m_effect != nullptr) {
        m_effect->Draw();
    }
}

void BossMissile::Play() {
    if (CharacterIsDeathFinished() != 0) {
        return;
    }
    // The frame delta counts sixtieths of a second, so 1.0 becomes about 0.0167 s. UpdateEffect
    // hands the undivided value to the trail.
    const float dt = GetFrameDeltaGS() / 60.0f;
    Move(dt);
    UpdateShadow();
    UpdateEffect();
    // Counted after the move, so the first Play after Fire still uses the full start offset and
    // half size.
    m_elapsed += dt;
}

void BossMissile::Fire(const ZeVector3& start, const SplineTracker& bossTracker, int lane, float rise, float speed,
                       float spinRate) {
    m_tracker = std::make_unique<SplineTracker>();
    m_tracker->InitCopy(bossTracker, 1);
    m_tracker->SetLaneAndSpeed(lane, speed, false);
    // A zero step after the lane change, so that the transform read below belongs to the new lane.
    m_tracker->Move(0.0f);

    m_spinRate = spinRate;
    m_spinAngle = 0.0f;
    m_endOffset = ZeVector3{0.0f, rise, 0.0f};
    const ZeVector3 at = TranslationOf(m_tracker->GetCurrentTransform());
    // What must be added to the lane point to reach the launcher. Move fades it into the end
    // offset, so the rocket starts at the launcher wherever the lane lies.
    m_startOffset = ZeVector3{start.x - at.x, start.y - at.y, start.z - at.z};
    m_elapsed = 0.0f;

    // Places the rocket at its start; the entry is registered below, under its new tag.
    RemoveTrackEntries();
    Move(0.0f);
    if (m_effect != nullptr) {
        m_effect->Replay(m_effectEntry);
    }
    // The rocket's entries share the tag space of every track entity.
    TrackOwnerTagCounter += 1;
    // Taken after the increment: a counter at 41 gives this rocket 42. RemoveTrackEntries reads a
    // tag of 0 as no entries.
    m_missileId = TrackOwnerTagCounter;
    m_registered = 1;
    TrackObjectEntry entry;
    entry.lane = m_tracker->GetLane();
    entry.kindMask = kBossMissileTrackKind;
    entry.ownerTag = m_missileId;
    entry.object = static_cast<void*>(this);
    StageMgr_AddTrackEvent(m_tracker->GetRunDistance(), entry);
}

void BossMissile::Move(float dt) {
    if (!m_tracker) {
        return;
    }
    m_currentSpeed = m_tracker->GetSpeed();
    // A tracker past the run's end would start over on the last piece: the rocket stays where it
    // left the run.
    if (m_tracker->IsEnded() || m_tracker->Move(m_currentSpeed * dt) == 0) {
        if (m_rocket != nullptr) {
            m_rocket->SetVisible(false);
        }
        return;
    }

    ZeMatrix m = m_tracker->GetCurrentTransform();
    // k runs from 0 at the launcher to 1 on the lane. Up to speed 50 the factor is 1 and the drift
    // takes the full 0.5 s, so 0.25 s gives k = 0.5. At speed 100 the ratio is 2, its square 4,
    // and k reaches 1 after 0.125 s. The lower bound on the settle time prevents a division by
    // zero.
    const float ratio = m_currentSpeed / kSettleSpeed;
    const float k =
        std::clamp(m_elapsed / std::max(m_settleTime, 0.001f) * std::max(ratio * ratio, 1.0f), 0.0f, 1.0f);
    m.m[12] += m_startOffset.x * (1.0f - k) + m_endOffset.x * k;
    // With a start offset of 6.5, an end offset of 1.3 and k = 0.5 the rocket is 3.9 above the
    // lane point.
    m.m[13] += m_startOffset.y * (1.0f - k) + m_endOffset.y * k;
    m.m[14] += m_startOffset.z * (1.0f - k) + m_endOffset.z * k;
    if (m_carrierNode != nullptr) {
        m_carrierNode->SetLocalMatrix(m);
        m_carrierNode->UpdateWorldMatrix();
    }

    // A quaternion takes half the turn: 90 degrees about z needs the sine and cosine of 45. The
    // angle advances after use, so the rocket starts unturned.
    const float half = m_spinAngle * kDegreesToRadians * 0.5f;
    ZeQuaternion spin;
    ZeQuatSet(&spin, 0.0f, 0.0f, std::sin(half), std::cos(half));
    ZeMatrix turned;
    ZeMatrixFromQuat(&turned, &spin);
    m_spinAngle += m_spinRate * dt;
    const float u = std::clamp(m_elapsed / std::max(m_growTime, 0.001f), 0.0f, 1.0f);
    // Grows evenly from 0.5 to 1: after 0.25 s u is 0.5 and the scale 0.75.
    const float s = (1.0f - u) * 0.5f + u;
    kxScaleMatrix(m_rocketMatrix.m, turned.m, s, s, s);
    if (m_rocketNode != nullptr) {
        m_rocketNode->SetLocalMatrix(m_rocketMatrix);
        m_rocketNode->UpdateWorldMatrix();
    }

    // Still 0 during Fire's placing step, so the first entry is the one Fire adds itself.
    if (m_registered != 0) {
        TrackObjectEntry entry;
        entry.lane = m_tracker->GetLane();
        entry.kindMask = kBossMissileTrackKind;
        entry.ownerTag = m_missileId;
        StageMgr_QueueTrackEvent(m_tracker->GetRunDistance(), entry);
    }
}

void BossMissile::UpdateShadow() {
    if (m_shadow == nullptr || m_shadowNode == nullptr || m_carrierNode == nullptr) {
        return;
    }
    if (!m_tracker) {
        m_shadow->SetVisible(false);
        return;
    }
    m_shadow->SetVisible(true);
    const ZeMatrix& carrier = m_carrierNode->GetWorldMatrix();
    // The height comes from the tracker, without the drift offset, so the shadow stays at lane
    // level below the rocket.
    ZeVector3 at{carrier.m[12], m_tracker->GetCurrentTransform().m[13], carrier.m[14]};
    ZeVector camera{0.0f, 0.0f, 0.0f, 1.0f};
    CameraGetPosition(&camera);
    const ZeVector3 toCamera{camera.x - at.x, camera.y - at.y, camera.z - at.z};
    const float lengthSq = toCamera.x * toCamera.x + toCamera.y * toCamera.y + toCamera.z * toCamera.z;
    // Shifts the shadow 0.135 units toward the camera at whatever distance: from 13.5 units away
    // the step is 0.01 of the way. A camera exactly at the shadow gives no direction and would
    // divide by zero.
    if (lengthSq > 0.0f) {
        const float step = kShadowLift / std::sqrt(lengthSq);
        at.x += toCamera.x * step;
        at.y += toCamera.y * step;
        at.z += toCamera.z * step;
    }
    // A world matrix can serve as the local one because the shadow node hangs directly under the
    // scene root.
    ZeMatrix local = carrier;
    ZeMatrixSetTranslation(&local, &at);
    m_shadowNode->SetLocalMatrix(local);
    m_shadowNode->UpdateWorldMatrix();
    m_shadow->SetScale(1.0f, 1.0f, 2.0f);
}

void BossMissile::UpdateEffect() {
    if (m_effect == nullptr) {
        return;
    }
    ZeMatrix placed;
    ZeMatrixIdentity(&placed);
    // Uses the carrier and not the rocket node, so the trail neither spins nor grows with the
    // model.
    if (m_carrierNode != nullptr) {
        ZeMatrixRotateY(&placed, &m_carrierNode->GetWorldMatrix(), kTrailTurn);
    }
    m_effect->SetMatrix(placed.m);
    m_effect->SetTimeStep(GetFrameDeltaGS());
    m_effect->UpdateMatrix(nullptr);
}

void BossMissile::OnContact(const Contact*) {
    // A body on its way out of the world takes no further hits.
    if (m_collision != nullptr && !m_collision->IsInWorld()) {
        return;
    }
    if (m_collision != nullptr) {
        // From here on the guard above turns further contacts away, so one rocket cannot use up
        // the shield and then also hurt the runner.
        m_collision->SetInWorld(false);
    }
    m_tracker.reset();
    if (m_rocket != nullptr) {
        m_rocket->SetVisible(false);
    }
    if (m_effect != nullptr) {
        m_effect->Stop(m_effectEntry);
    }
    RemoveTrackEntries();
    if (BossAudioController* audio = Audio()) {
        audio->PlayApproachVoiceRedemption();
    }

    // The outcomes are tried in order: with an active shield the rings are not looked at and there
    // is no blast.
    ShieldState* shield = ShieldGet();
    if (shield != nullptr && shield->IsActive() != 0) {
        shield->Consume();
        return;
    }
    if (Score_GetRingCount() > 0) {
        // The carrier node keeps its last placement after the tracker is gone, so it still marks
        // the spot of the hit.
        ObstacleMgr_Explode(kBlastStumble, m_carrierNode);
        CharacterStumble();
        return;
    }
    ObstacleMgr_Explode(kBlastKill, m_carrierNode);
    // A runner without rings who is still stumbling gets the blast but is not killed.
    if (CharacterIsStumbling() == 0) {
        CharacterKill(kDeathKindMissile, kBossMissileTrackKind);
    }
}
