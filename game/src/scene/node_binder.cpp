/*
 * Puts a model joint between the entity's node and the binder's own local matrix. A world update
 * recomputes the joint's world matrix, compares it with the last one and then hands over to
 * SceneNode, while GetParentWorldMatrix answers with the joint instead of the entity node. The
 * entity pointer must stay valid as long as updates run.
 */
#include "scene/node_binder.h"

#include "kx/kx_math.h"
#include "scene/entity_obj.h"

#include <cstring>

EntityNodeBinder::EntityNodeBinder() : m_entity(nullptr), m_nodeIndex(0) {
    ZeMatrixIdentity(&m_jointWorld);
    ZeMatrixIdentity(&m_prevJointWorld);
}

void EntityNodeBinder::InitWithMatrix(EntityObj* entity, int32_t node, const ZeMatrix* localMatrix) {
    m_entity = entity;
    m_nodeIndex = node;
    ZeMatrixIdentity(&m_jointWorld);
    ZeMatrixIdentity(&m_prevJointWorld);
    SceneNode::InitWithMatrix(entity ? entity->GetNode() : nullptr, localMatrix);
    // Fetches the joint at once, since both matrices were just reset to identity.
    UpdateWorldMatrix();
}

void EntityNodeBinder::InitWithPosRot(EntityObj* entity, const ZeVector* position,
                                      const ZeVector3i* rotation) {
    m_entity = entity;
    m_nodeIndex = 0;
    ZeMatrixIdentity(&m_jointWorld);
    ZeMatrixIdentity(&m_prevJointWorld);
    SceneNode::InitWithPosRot(entity ? entity->GetNode() : nullptr, position, rotation);
}

ZeMatrix* EntityNodeBinder::GetParentWorldMatrix(ZeMatrix* dst) {
    *dst = m_jointWorld;
    return dst;
}

void EntityNodeBinder::UpdateWorldMatrix() {
    SceneNode* parent = GetParent();
    if (parent && m_entity) {
        ZeMatrix joint;
        m_entity->GetNodeMatrix(&joint, m_nodeIndex);
        // joint world = joint x parent world.
        kxMultiplyMatrix(m_jointWorld.m, parent->GetWorldMatrix().m, joint.m);
        // Compares raw bytes without a tolerance, so even a change from 0.0 to -0.0 marks the
        // world dirty.
        if (std::memcmp(m_jointWorld.m, m_prevJointWorld.m, sizeof(m_jointWorld.m)) != 0) {
            m_prevJointWorld = m_jointWorld;
            MarkWorldDirty();
        }
    }
    SceneNode::UpdateWorldMatrix();
}
