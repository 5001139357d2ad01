// Node binders: a scene node that follows one node (joint) of an entity's model, so that effects,
// collision objects or other entities can hang on a hand, a foot or a weapon. Its parent world
// matrix is the joint's world matrix (joint matrix in model space x the entity node's world); the
// binder marks itself dirty only when that matrix changed, so a still joint leaves its subtree
// clean. The entity is not grabbed: the binder hangs under the entity's node and lives no longer.
// Main thread only.
#pragma once

#include "scene/scene_node.h"

class EntityObj;

class EntityNodeBinder : public SceneNode {
public:
    EntityNodeBinder();

    // Under the entity's node with the local matrix (identity when null), following `node`.
    void InitWithMatrix(EntityObj* entity, int32_t node, const ZeMatrix* localMatrix);
    // Under the entity's node with position and rotation, following node 0.
    void InitWithPosRot(EntityObj* entity, const ZeVector* position, const ZeVector3i* rotation);

    void SetEntity(EntityObj* entity) { m_entity = entity; }
    EntityObj* GetEntity() const { return m_entity; }
    void SetNodeIndex(int32_t node) { m_nodeIndex = node; }
    int32_t GetNodeIndex() const { return m_nodeIndex; }

    // The joint world matrix.
    ZeMatrix* GetParentWorldMatrix(ZeMatrix* dst) override;
    // With a parent and an entity: recomputes the joint world and marks the world dirty when it
    // changed; then the base update.
    void UpdateWorldMatrix() override;

private:
    EntityObj* m_entity;
    int32_t m_nodeIndex;
    ZeMatrix m_jointWorld;
    ZeMatrix m_prevJointWorld;
};
