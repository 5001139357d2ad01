/*
 * Wraps the drawing of a subtree in a Begin and End pair on a render target it owns. The
 * constructor takes the target's size from the node's type data, Draw opens the target and
 * OnChildrenDrawn closes it. A refusal in either call sets the failed flag, after which both
 * return at once.
 */
#include "kernel/lwk_render_texture.h"

#include "common/lwk_render_target.h"

SglRenderTexture::SglRenderTexture(LwkSpangle* parent, LwkSglDataControl* data,
                                   const LwkSpangleNodeData* node, const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params), m_pDesc(nullptr), m_pTarget(nullptr) {
    SetStateFlags(~uint32_t(LWK_SF_NO_CHILDREN_DRAWN), 0, 0);
    const void* typeData = node != nullptr ? node->typeData.get() : nullptr;
    // The range check needs a node table; without one the pointer is taken as it stands.
    if (typeData != nullptr && data != nullptr && data->GetNodeTable() != nullptr &&
        data->ContainsRange(typeData, sizeof(SglRenderTextureDesc)) == 0) {
        typeData = nullptr;
    }
    m_pDesc = static_cast<const SglRenderTextureDesc*>(typeData);
    // Leaving here keeps m_pTarget null, which the destructor's delete accepts.
    if (m_pDesc == nullptr) {
        SetFailed();
        return;
    }
    m_pTarget = new LwkRenderTarget(node->nodeId, m_pDesc->width, m_pDesc->height);
    // A failed target is not deleted here; the destructor frees it.
    if (m_pTarget == nullptr || m_pTarget->IsFailed()) {
        SetFailed();
    }
}

SglRenderTexture::~SglRenderTexture() {
    delete m_pTarget;
}

void SglRenderTexture::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    if (IsFailed()) {
        return;
    }
    if (m_pTarget->Begin() == 0) {
        SetFailed();
    }
}

void SglRenderTexture::OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) {
    if (IsFailed()) {
        return;
    }
    if (m_pTarget->End() == 0) {
        SetFailed();
    }
}

LwkSpangle* SglRenderTexture::Create(LwkSpangle* parent, LwkSglDataControl* data,
                                     const LwkSpangleNodeData* node, const LwkSpangleCreateParams* params) {
    return new SglRenderTexture(parent, data, node, params);
}
