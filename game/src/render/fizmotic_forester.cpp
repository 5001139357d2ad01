/*
 * Connects a framework forester to the 3D library's draw queue and places it by a model node or a
 * stored matrix. SetMatrix only stores; UpdateMatrix applies the placement and runs the update.
 */
#include "render/fizmotic_forester.h"

#include "render/game_framework.h"
#include "render/light_mgr.h"
#include "zerith/ze_math.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_shader_pass.h"

#include <cstring>

FizmoticForester::FizmoticForester(int32_t nodeIndex)
    : FzkPlayForester(LwkGameResourceServer()), m_worldMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      m_nodeIndex(nodeIndex), m_pDrawRecord(nullptr) {}

FizmoticForester::~FizmoticForester() {
    // The queue was given this object's address, so a queued forester is detached before it goes
    // away.
    if (m_pDrawRecord != nullptr) {
        ZeForesterDetach(this);
    }
}

void FizmoticForester::PreUpdate() {
    FzkPlayForester::PreUpdate();
}

void FizmoticForester::PostUpdate() {
    FzkPlayForester::PostUpdate();
}

ZeForesterRecord* FizmoticForester::Draw() {
    LightMgr_SetLightScene(LIGHTSCENE_ETC);
    ZeForesterRecord* record = ZeForesterQueue(this);
    m_pDrawRecord = record;
    return record;
}

void FizmoticForester::SetMatrix(const float* matrix) {
    // The source must hold a full 16-element matrix.
    std::memcpy(m_worldMatrix, matrix, sizeof m_worldMatrix);
}

void FizmoticForester::UpdateMatrix(ZeObject3D* model) {
    if (model != nullptr) {
        ZeMatrix node;
        // A negative node index falls back to node 0.
        model->GetNodeMatrix(&node, m_nodeIndex < 0 ? 0 : m_nodeIndex);
        SetOffsetMatrix(node.m);
    } else {
        SetOffsetMatrix(m_worldMatrix);
    }
    // Runs after the offset is set, so this update already uses the new placement.
    Update();
}
