#include "kernel/lwk_anchor.h"

#include "common/lwk_math.h"

LwkSpangleAnchor::LwkSpangleAnchor(LwkSpangle* owner, int active)
    : m_pOwner(owner), m_active(active ? 1 : 0) {
    SetTag(LWK_TAG('L', 'W', 'A', 'N'));
    LwkMatrixIdentity(m_matrix);
    LwkMatrixIdentity(m_local);
}

LwkSpangleAnchor::~LwkSpangleAnchor() = default;

void LwkSpangleAnchor::Update(const char* treeName, int32_t nodeNumber, int32_t index, float handleSize) {
    (void)treeName;
    (void)nodeNumber;
    (void)index;
    (void)handleSize;
}

void LwkSpangleAnchor::Draw() {}

void LwkSpangleAnchor::Refresh() {}
