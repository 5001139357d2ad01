#include "track/gt_entity.h"

#include "app/event_dispatch.h"
#include "app/stage_mgr.h"
#include "scene/dynamics_world.h"
#include "scene/rigid_body.h"
#include "scene/scene_node.h"
#include "track/track_gen.h"
#include "track/track_info.h"

GTEntity::GTEntity(ZeObject3D* model)
    : EntityObj(model, false, nullptr),
      m_collisionBody(nullptr),
      m_ownerTag(TrackOwnerTagCounter),
      m_collisionActive(0) {
    EventDispatch::AddListener("OnClearTrackForRespawn", this, &GTEntity::OnClearTrackForRespawn, 2);
}

GTEntity::~GTEntity() {
    EventDispatch::RemoveOwner(this);
    if (m_collisionBody) {
        DynamicsWorldFlushRemovals();
        GrabableSafeRelease(m_collisionBody);
    }
}

void GTEntity::Play() { EntityObj::Play(); }

void GTEntity::SetCollisionActive(int active) { m_collisionActive = active; }

int GTEntity::IsCollisionActive() { return m_collisionActive; }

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
        m_removed = 1;
        if (SceneNode* node = GetNode()) {
            node->Kill();
        }
        return;
    }
}
