/*
 * Gives track entities their shared behaviour: choosing the drawn model, playing motions by name,
 * building a collision body late and leaving the track. The constructor subscribes to two events
 * that drive the rest: entering the matching piece calls the virtual CreateCollision, and a
 * respawn clear naming the owner tag drops the tree entries and kills the node. The box has to be
 * set before the body is built. The collision flag then blocks a second build until it is cleared,
 * as a subclass does on a hit.
 */
#include "track/gt_entity.h"

#include "app/event_dispatch.h"
#include "app/game_math.h"
#include "app/stage_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/dynamics_world.h"
#include "scene/node_binder.h"
#include "scene/rigid_body.h"
#include "scene/scene_node.h"
#include "track/track_gen.h"
#include "track/track_info.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scene_object.h"

namespace {

// A library container without an object manager is deleted at once.
void ReleaseModel(ZeContainer* container) {
    if (container && container->Release()) {
        delete container;
    }
}

} // namespace

// The tag counter is read but not advanced, so entities made before it next changes share a tag
// and are cleared together.
GTEntity::GTEntity(ZeObject3D* model)
    : EntityObj(model, false, nullptr),
      m_collisionBody(nullptr),
      m_boxCentre{0.0f, 0.0f, 0.0f, 1.0f},
      m_boxHalfExtents{0.0f, 0.0f, 0.0f, 1.0f},
      m_boxRotation{0, 0, 0},
      m_shapeRadius(0.0f),
      m_ownerTag(TrackOwnerTagCounter),
      m_removed(0),
      m_trackKind(0),
      m_hasVariants(0),
      m_pieceModelId(0),
      m_collisionActive(0) {
    if (model != nullptr) {
        m_modelVariants.push_back(ModelVariant{model, 0.0f, 1000.0f});
    }
    EventDispatch::AddListener("OnClearTrackForRespawn", this, &GTEntity::OnClearTrackForRespawn, 2);
    EventDispatch::AddListener("OnEnableTrackCollision", this, &GTEntity::OnEnableTrackCollision, 2);
}

GTEntity::~GTEntity() {
    // Comes first so that no event reaches an entity whose models and body are already being
    // released.
    EventDispatch::RemoveOwner(this);
    // The entity part only borrows the drawn model: let go of it before the variants go.
    EntityObj::SetModel(nullptr);
    for (auto it = m_modelVariants.rbegin(); it != m_modelVariants.rend(); ++it) {
        ReleaseModel(it->model);
    }
    m_modelVariants.clear();
    if (m_collisionBody) {
        DynamicsWorldFlushRemovals();
        GrabableSafeRelease(m_collisionBody);
    }
    m_namedMotions.clear();
}

// Picks the first variant in registration order whose range contains 0 and keeps the drawn model
// when none does. With A at [0, 1000) registered before B at [0, 50), A is drawn.
void GTEntity::Prepare() {
    if (m_hasVariants == 0) {
        return;
    }
    // No distance is measured: the selection distance is 0.
    const float distance = 0.0f;
    for (const ModelVariant& variant : m_modelVariants) {
        if (variant.nearDist <= distance && distance < variant.farDist) {
            if (GetModel() != variant.model) {
                EntityObj::SetModel(variant.model);
            }
            return;
        }
    }
}

void GTEntity::Play() { EntityObj::Play(); }

void GTEntity::Draw() { EntityObj::Draw(); }

void GTEntity::SetVisible(int visible) {
    if (SceneNode* node = GetNode()) {
        node->SetVisible(visible != 0);
    }
}

void GTEntity::SetCollisionActive(int active) { m_collisionActive = active; }

int GTEntity::IsCollisionActive() { return m_collisionActive; }

void GTEntity::SetPieceModelId(int id) { m_pieceModelId = id; }

void GTEntity::SetOwnerTag(int tag) { m_ownerTag = tag; }

// The list adds no reference of its own but takes over the caller's. The destructor releases one
// per entry, so a model registered for two ranges needs two references.
void GTEntity::AddModelVariant(ZeObject3D* model, float nearDist, float farDist) {
    if (model == nullptr) {
        return;
    }
    m_modelVariants.push_back(ModelVariant{model, nearDist, farDist});
    EntityObj::SetModel(model);
    if (m_modelVariants.size() > 1) {
        m_hasVariants = 1;
    }
}

void GTEntity::AddNamedMotion(ZeMotion* motion, const std::string& name) {
    if (motion == nullptr || FindNamedMotion(name) != nullptr) {
        return;
    }
    m_namedMotions.push_back(NamedMotion{name, motion, motion->GetEndFrame(), motion->GetStartFrame()});
}

// The result points into the vector, so it must not be kept across AddNamedMotion, which may move
// the records.
const GTEntity::NamedMotion* GTEntity::FindNamedMotion(const std::string& name) const {
    for (const NamedMotion& record : m_namedMotions) {
        if (record.name == name) {
            return &record;
        }
    }
    return nullptr;
}

void GTEntity::PlayNamedMotion(const std::string& name, bool loop, float speed, float frame) {
    const NamedMotion* record = FindNamedMotion(name);
    if (record == nullptr) {
        return;
    }
    // The pose has to be saved while the old motion is still set; speed and frame come last so
    // that they apply to the new one.
    SaveMotionForBlend(true);
    if (loop) {
        SetMotionLoop(record->motion);
    } else {
        SetMotion(record->motion);
    }
    SetMotionSpeed(speed);
    SetMotionFrame(frame);
    m_currentMotionName = record->name;
}

// Works in the parent's space because the result is a local matrix: the inverse parent matrix
// brings the camera position there, with w = 1 so that translation counts. The forward vector runs
// from the camera to the entity: a camera at z = -5 and an entity at z = 5 give (0, 0, 1). The
// result is built from a quaternion, so a scale in the old local matrix is lost.
void GTEntity::FaceCamera() {
    SceneNode* node = GetNode();
    if (node == nullptr) {
        return;
    }
    ZeMatrix parent;
    node->GetParentWorldMatrix(&parent);
    ZeMatrix inverse;
    MatInverse(&inverse, &parent);
    const ZeMatrix local = node->GetLocalMatrix();

    ZeVector camera{0.0f, 0.0f, 0.0f, 1.0f};
    CameraGetPosition(&camera);
    camera.w = 1.0f;
    ZeVector cameraLocal;
    ZeMatrixTransformPoint(&cameraLocal, &inverse, &camera);
    ZeVector direction{0.0f, 0.0f, 1.0f, 0.0f};
    CameraGetDirection(&direction);

    ZeVector translation;
    ZeMatrixGetTranslation(&translation, &local);
    ZeVector forward{translation.x - cameraLocal.x, translation.y - cameraLocal.y, translation.z - cameraLocal.z,
                     0.0f};
    ZeVecNormalize(&forward, &forward);
    ZeQuaternion look;
    MatLookRotation(&look, ZeVector3{forward.x, forward.y, forward.z},
                    ZeVector3{direction.x, direction.y, direction.z});
    ZeMatrix result;
    ZeMatrixFromQuat(&result, &look);
    ZeMatrixCopyTranslation(&result, &local);
    node->SetLocalMatrix(result);
}

void GTEntity::CreateCollision() {}

void GTEntity::CreateBoxCollision(uint32_t group) {
    if (IsCollisionActive() == 1 || GetNode() == nullptr) {
        return;
    }
    BoxShape* shape = new BoxShape(ZeVector3{m_boxHalfExtents.x, m_boxHalfExtents.y, m_boxHalfExtents.z});
    CreateShapeCollision(shape, group);
    shape->Release();
}

void GTEntity::CreateShapeCollision(CollisionShape* shape, uint32_t group) {
    SceneNode* node = GetNode();
    if (IsCollisionActive() == 1 || node == nullptr || shape == nullptr) {
        return;
    }
    RigidBody* body = new RigidBody(0.0f, shape, node->GetWorldMatrix());
    body->SetCollisionGroup(group);
    body->SetCollisionMask(kEntityCollisionMask);
    // The entity takes over the body's creation reference here, so the body is not released below,
    // unlike the collision object and the binder, which are let go once they are attached.
    SetCollisionBody(body);
    CollisionObj* collision = new CollisionObj(body, true, false);
    EntityNodeBinder* binder = new EntityNodeBinder();
    binder->InitWithPosRot(this, &m_boxCentre, &m_boxRotation);
    binder->AttachObject(collision);
    body->SetOwner(this);
    collision->Release();
    binder->Release();
    SetCollisionActive(1);
}

// Handing in the body already held must change nothing: releasing it first could destroy the very
// body about to be stored.
void GTEntity::SetCollisionBody(RigidBody* body) {
    if (body == m_collisionBody) {
        return;
    }
    GrabableSafeRelease(m_collisionBody);
    m_collisionBody = body;
}

bool GTEntity::IsRemoved() {
    SceneNode* node = GetNode();
    return m_removed != 0 || (node != nullptr && node->IsDead());
}

void GTEntity::MarkRemoved() {
    m_removed = 1;
    if (SceneNode* node = GetNode()) {
        node->Kill();
    }
}

// One matching record is enough, because the tree drops all the owner's entries in one call. With
// tag 7 and records 3, 7, 7 the loop returns at the second and does not read the list again.
void GTEntity::OnClearTrackForRespawn(void* entries) {
    if (entries == nullptr) {
        return;
    }
    for (const TrackObjectEntry& entry : *static_cast<std::vector<TrackObjectEntry>*>(entries)) {
        if (entry.ownerTag != m_ownerTag) {
            continue;
        }
        if (TrackInfo* info = StageMgr_GetTrackInfo()) {
            info->RemoveObjectsOfOwner(m_ownerTag);
        }
        MarkRemoved();
        return;
    }
}

void GTEntity::OnEnableTrackCollision(void* modelId) {
    if (modelId == nullptr) {
        return;
    }
    const int32_t id = *static_cast<const int32_t*>(modelId);
    // A piece model id of 0 is the constructor's default, so an entity not yet assigned to a piece
    // never matches.
    if (id != 0 && id == m_pieceModelId) {
        CreateCollision();
    }
}
