/*
 * Draws a vertex essence as a triangle strip, changing the essence itself on the way. The
 * constructor gathers the essences and the block, Update applies the texture window and the
 * material colour to the vertices, and Draw copies them into a primitive that lives only for that
 * call. A node lacking one of these inputs is marked failed, which is why Update and Draw use the
 * pointers unchecked after testing IsFailed.
 */
#include "spangle/sgl_multi_primitive.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/esc_vertex.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_particle_common.h"

SglMultiPrimitive::SglMultiPrimitive(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                     const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    m_pVertex = dynamic_cast<EscVertex*>(FindEssence(ESC_VERTEX_TYPE_ID, 0));
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pBlock = static_cast<const SglMultiPrimitiveData*>(SglTypeData(this, sizeof(SglMultiPrimitiveData)));
    if (m_pVertex == nullptr || m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    // A block count of 0 takes the essence's own count. Draw does not read this member; it walks
    // the essence's count.
    m_vertexCount = m_pBlock->vertexCount != 0 ? m_pBlock->vertexCount : m_pVertex->GetVertexCount();
    if (m_pBlock->mode == 2) {
        const int32_t n = m_pVertex->GetVertexCount();
        for (int32_t i = 0; i < n; ++i) {
            EscVertexData* v = m_pVertex->GetVertex(i);
            // Lowers a z above -1 to -1 and leaves the others: 0.5 becomes -1, while -3 stays. The
            // essence keeps the new value, so one pass at construction is enough.
            if (v != nullptr && v->z > -1.0f) {
                m_pVertex->SetVertexPosition(i, v->x, v->y, -1.0f);
            }
        }
    }
}

SglMultiPrimitive::~SglMultiPrimitive() {
    // The base must let go of the matrix before it is freed, because its destructor runs later.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
}

LwkSpangle* SglMultiPrimitive::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                      const LwkSpangleCreateParams* params) {
    return new SglMultiPrimitive(parent, data, node, params);
}

void SglMultiPrimitive::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    const uint32_t c = m_pMaterial->GetColor();
    const float* w = m_pTexture->GetUVRect();
    m_pVertex->OffsetUV(w[0], w[1]);
    // m_lastColour starts as 0xFFFFFFFF, so a material of that colour causes no blend until it
    // changes.
    if (c != m_lastColour) {
        m_pVertex->BlendColours(c, 4);
        m_lastColour = c;
    }
}

void SglMultiPrimitive::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_pVertex->GetVertex(0) == nullptr) {
        return;
    }
    LwkSglDynamicPrimitive primitive(this);
    if (primitive.IsFailed()) {
        return;
    }
    const int32_t n = m_pVertex->GetVertexCount();
    const bool screen = m_pBlock->mode != 0;
    if (!primitive.Begin(sort, LWK_VERTEX_PCT, uint32_t(n), screen ? 2u : 0u, LWK_PRIM_TRIANGLE_STRIP, m_pWorld, 0)) {
        return;
    }
    LwkDynamicPrimitive* p = primitive.GetPrimitive();
    // Each nonzero mode moves x and y by half a unit: x 100 goes out as 99.5. z is not shifted.
    const float shift = screen ? -0.5f : 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const EscVertexData* v = m_pVertex->GetVertex(i);
        p->AddVertexColorUV(v->x + shift, v->y + shift, v->z, v->color, v->u, v->v);
    }
    primitive.End();
}
