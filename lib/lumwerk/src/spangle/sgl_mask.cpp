/*
 * Brackets the drawing of a node's children: Draw opens the mask object with the world matrix and
 * textures, and OnChildrenDrawn closes it under the same guards, so the two calls stay paired. The
 * constructor sends the first corners, and Update sends them again when the texture window
 * changes. The factory pointer is shared by the nodes but read only during construction.
 */
#include "spangle/sgl_mask.h"

#include "common/esc_texture.h"
#include "common/lwk_debug_draw.h"
#include "spangle/sgl_particle_common.h"

namespace {
SglMask::MaskFactory g_maskFactory = nullptr;
} // namespace

void LwkMaskBase::SetCorner(int32_t, float, float, float, float) {}
void LwkMaskBase::Draw(const float*, LwTextureList*) {}
void LwkMaskBase::End() {}

SglMask::SglMask(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    SetStateFlags(~uint32_t(LWK_SF_NO_CHILDREN_DRAWN), 0, 0);
    m_pBlock = static_cast<const SglMaskData*>(SglTypeData(this, sizeof(SglMaskData)));
    if (m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    // A factory's object must come from new, since the destructor deletes it; a factory that
    // answers null fails the node.
    m_pMask = g_maskFactory != nullptr ? g_maskFactory() : new LwkMask();
    if (m_pMask == nullptr) {
        SetFailed();
        return;
    }
    // Needs both m_pBlock and m_pMask, so it follows their checks. The 0 to 1 window stays for
    // good if no texture is found.
    SetCorners(0.0f, 0.0f, 1.0f, 1.0f);
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
}

SglMask::~SglMask() {
    // Detach the matrix before freeing it, as the base destructor still runs after this body.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    delete m_pMask;
}

void SglMask::SetMaskFactory(MaskFactory factory) {
    g_maskFactory = factory;
}

void SglMask::SetCorners(float l, float t, float r, float b) {
    const SglMaskData& d = *m_pBlock;
    // Positions come straight from the block; only the texture coordinates vary. A window of 0.25,
    // 0, 0.5, 1 gives corner 1 (0.25, 1) and corner 2 (0.5, 0).
    m_pMask->SetCorner(0, d.x0, d.y0, l, t);
    m_pMask->SetCorner(1, d.x1, d.y1, l, b);
    m_pMask->SetCorner(2, d.x2, d.y2, r, t);
    m_pMask->SetCorner(3, d.x3, d.y3, r, b);
}

void SglMask::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    if (m_pTexture != nullptr && m_pTexture->IsUVRectChanged() && m_pMask != nullptr) {
        const float* w = m_pTexture->GetUVRect();
        SetCorners(w[0], w[1], w[2], w[3]);
    }
}

void SglMask::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    if (IsFailed() || m_pMask == nullptr) {
        return;
    }
    if (GetNodeFlags() & 0x80000000u) {
        const SglMaskData& d = *m_pBlock;
        // Takes corners 0 and 3 alone, so moving corner 1 or 2 does not show here.
        LwkDrawQuad2D(d.x0, d.y0, d.x3, d.y3, 0x80FFFFFFu, nullptr);
    }
    m_pMask->Draw(m_pWorld, m_pTexture != nullptr ? m_pTexture->GetTextureList(-1) : nullptr);
}

void SglMask::OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) {
    if (IsFailed() || m_pMask == nullptr) {
        return;
    }
    m_pMask->End();
}

LwkSpangle* SglMask::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                            const LwkSpangleCreateParams* params) {
    return new SglMask(parent, data, node, params);
}
