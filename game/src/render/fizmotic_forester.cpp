#include "render/fizmotic_forester.h"

#include "render/game_framework.h"
#include "zerith/ze_shader_pass.h"

#include <cstring>

FizmoticForester::FizmoticForester(int32_t nodeIndex)
    : FzkPlayForester(LwkGameResourceServer()), m_worldMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      m_nodeIndex(nodeIndex), m_pDrawRecord(nullptr) {}

FizmoticForester::~FizmoticForester() {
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
    ZeForesterRecord* record = ZeForesterQueue(this);
    m_pDrawRecord = record;
    return record;
}

void FizmoticForester::SetMatrix(const float* matrix) {
    std::memcpy(m_worldMatrix, matrix, sizeof m_worldMatrix);
}
