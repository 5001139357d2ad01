#include "track/gt_entity.h"

#include "scene/dynamics_world.h"
#include "scene/rigid_body.h"

GTEntity::GTEntity(ZeObject3D* model) : EntityObj(model, false, nullptr), m_collisionBody(nullptr), m_collisionActive(0) {}

GTEntity::~GTEntity() {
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
