/*
 * Draws a fixed number of quads scattered around the node's origin, with their layout drawn at
 * random once, at construction. The constructor checks the parameter block and then builds either
 * a sprite table for the draw manager or a vertex primitive with six vertices a quad, as
 * useSprites says. Update moves the whole group through the world matrix and rewrites colours or
 * texture coordinates when the material or texture reports a change; Draw hands the stored data on
 * with that matrix. A failure during construction marks the spangle failed, and both return early
 * on that mark, which is why they use the block and material unchecked.
 */
#include "spangle/sgl_primitive.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_sgl_primitive.h"
#include "spangle/sgl_particle_common.h"
#include "spangle/sgl_trail_common.h"

#include <climits>
#include <cmath>

SglPrimitive::SglPrimitive(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                           const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    // The block is used in place, not copied, so the node data must outlive this object.
    m_pBlock = static_cast<const SglPrimitiveData*>(SglTypeData(this, sizeof(SglPrimitiveData)));
    // Six vertices a quad must still count in 32 bits.
    if (m_pMaterial == nullptr || m_pBlock == nullptr || m_pBlock->count < 0 ||
        m_pBlock->count > INT32_MAX / 6) {
        // With the block cleared, GetBatchVertexCount reports 0 instead of multiplying a refused
        // count. The largest count accepted is 357913941.
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const SglPrimitiveData& d = *m_pBlock;
    // Height per unit of width: a widthMax of 4 and a heightMax of 2 give 0.5, so a quad drawn 3
    // wide becomes 1.5 high.
    float aspect = 1.0f;
    if (d.keepAspect != 0) {
        // A zero width would divide by zero: such quads get no height.
        aspect = d.widthMax != 0.0f ? d.heightMax / d.widthMax : 0.0f;
    }
    if (!(d.useSprites != 0 ? BuildSprites(aspect) : BuildQuads(aspect))) {
        SetFailed();
    }
}

SglPrimitive::~SglPrimitive() {
    // Detached before the block is freed, because the base class destructor still runs after this
    // one and must not find a dead pointer.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    // The table comes from the data heap; without the manager it goes back there directly.
    if (m_pSprites != nullptr) {
        LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
        // Both arms of the conditional must have the same type, hence the cast to void.
        manager != nullptr ? (void)manager->FreeSprites(m_pSprites) : SglFreeBlock(m_pSprites);
    }
    delete m_pPrimitive;
}

LwkSpangle* SglPrimitive::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                 const LwkSpangleCreateParams* params) {
    return new SglPrimitive(parent, data, node, params);
}

void SglPrimitive::Place(float* out) const {
    const SglPrimitiveData& d = *m_pBlock;
    // Drawn ahead of the switch, so shapes that ignore the radius use up a random number too.
    const float r = LwkRandomRangeF(d.radiusMin, d.radiusMax);
    out[0] = out[1] = out[2] = 0.0f;
    switch (d.shape) {
    case 0:
    case 1:
        // Subtracting 1 centres each component on 0, so the direction can point to either side of
        // each axis before it is scaled to the radius.
        out[0] = LwkRandomF(2.0f) - 1.0f;
        out[1] = LwkRandomF(2.0f) - 1.0f;
        out[2] = LwkRandomF(2.0f) - 1.0f;
        SglUnit3(out);
        out[0] *= r;
        out[1] *= r;
        out[2] *= r;
        if (d.shape == 1) {
            // The lower half is folded up, which gives a half ball above the plane y = 0.
            out[1] = std::fabs(out[1]);
        }
        break;
    case 2:
    case 3:
    case 4: {
        int32_t a = LwkRandomI(0xFFFE);
        // These are the values for an angle of 0, which therefore needs no call.
        float c = 1.0f, s = 0.0f;
        if (a != 0) {
            LwkSinCos16(&s, &c, a);
        }
        if (d.shape == 2) {
            // Shapes 2, 3 and 4 are circles in the xy, yz and zx planes; the third coordinate
            // stays 0.
            out[0] = r * c, out[1] = r * s;
        } else if (d.shape == 3) {
            out[1] = r * c, out[2] = r * s;
        } else {
            out[2] = r * c, out[0] = r * s;
        }
        break;
    }
    // Any other shape leaves the quad at the origin.
    default:
        break;
    }
}

bool SglPrimitive::BuildSprites(float aspect) {
    const SglPrimitiveData& d = *m_pBlock;
    LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
    if (manager == nullptr) {
        return false;
    }
    // An empty group counts as built here, with no table, whereas BuildQuads refuses it.
    if (d.count == 0) {
        return true;
    }
    m_pSprites = manager->AllocSprites(d.count);
    if (m_pSprites == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < d.count; ++i) {
        LwkSpriteRecord& e = m_pSprites[i];
        // The whole texture is shown until Update sees a changed UV rectangle.
        e.left = e.top = 0.0f;
        e.right = e.bottom = 1.0f;
        e.rotation = LwkRandomRangeI(d.angleMin, d.angleMax);
        // A negative minimum switches the random draw off and takes the maximum as the fixed
        // width; the height follows the same rule unless the aspect is kept.
        e.width = d.widthMin < 0.0f ? d.widthMax : LwkRandomRangeF(d.widthMin, d.widthMax);
        e.height = d.keepAspect != 0    ? e.width * aspect
                   : d.heightMin < 0.0f ? d.heightMax
                                        : LwkRandomRangeF(d.heightMin, d.heightMax);
        e.colour = 0xFFFFFFFFu;
        float c[3];
        Place(c);
        e.x = c[0], e.y = c[1], e.z = c[2];
    }
    return true;
}

bool SglPrimitive::BuildQuads(float aspect) {
    const SglPrimitiveData& d = *m_pBlock;
    if (d.count == 0) {
        return false;
    }
    // Stored in the member before the checks, so the destructor frees it even when one of them
    // fails.
    m_pPrimitive = new LwkSglPrimitive(this, LWK_VERTEX_PT, uint32_t(d.count) * 6u, m_kind, 0);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed() || m_pPrimitive->GetPrimitive() == nullptr) {
        return false;
    }
    m_pAccessor = m_pPrimitive->GetPrimitive()->GetAccessorPT();
    if (m_pAccessor == nullptr) {
        return false;
    }
    m_pAccessor->SetAllColors(0xFFFFFFFFu);
    for (int32_t q = 0; q < d.count; ++q) {
        float c[3];
        Place(c);
        // Half sizes, because the corners lie on both sides of the centre. With the aspect kept,
        // hh comes from hw and is already halved.
        float hw = (d.widthMin < 0.0f ? d.widthMax : LwkRandomRangeF(d.widthMin, d.widthMax)) * 0.5f;
        float hh = d.keepAspect != 0    ? hw * aspect
                   : d.heightMin < 0.0f ? d.heightMax * 0.5f
                                        : LwkRandomRangeF(d.heightMax, d.heightMin) * 0.5f;
        int32_t a = LwkRandomRangeI(d.angleMin, d.angleMax);
        float s = 0.0f, co = 1.0f;
        if (a != 0) {
            LwkSinCos16(&s, &co, a);
        }
        // Two triangles that share the diagonal from bottom left to top right. Texture v runs
        // downward, so the upper corners have v 0. The uv table in Update must keep this corner
        // order.
        const float corners[6][4] = {{-hw, +hh, 0, 0}, {-hw, -hh, 0, 1}, {+hw, +hh, 1, 0},
                                     {+hw, +hh, 1, 0}, {-hw, -hh, 0, 1}, {+hw, -hh, 1, 1}};
        for (int v = 0; v < 6; ++v) {
            float dx = corners[v][0], dy = corners[v][1];
            // The rotation is baked into the vertices about the quad's own centre. With hw 1, hh
            // 0.5 and a quarter turn, the corner (-1, 0.5) lands at (-0.5, -1) from the centre.
            m_pAccessor->SetVertex(uint32_t(6 * q + v), c[0] + dx * co - dy * s, c[1] + dx * s + dy * co,
                                   c[2], corners[v][2], corners[v][3]);
        }
    }
    m_pPrimitive->GetPrimitive()->Reserved14();
    return true;
}

int32_t SglPrimitive::GetBatchVertexCount() {
    return m_pBlock != nullptr ? m_pBlock->count * m_verticesPerQuad : 0;
}

void SglPrimitive::AddToBatch(LwkDynamicPrimitive* primitive) {
    // The primitive is null for a sprite group and after some failures, and then nothing is
    // appended.
    if (m_pPrimitive != nullptr && m_pPrimitive->GetPrimitive() != nullptr && primitive != nullptr) {
        primitive->AppendPrimitive(m_pPrimitive->GetPrimitive(), m_pWorld);
    }
}

void SglPrimitive::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const SglPrimitiveData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    // Comes last, so the offset acts on the matrix the behaviours have left.
    SglApplyCameraOffset(m_pWorld, d.cameraOffset);
    const uint32_t c = m_pMaterial->GetColor();
    const int32_t n = d.count;
    if (m_pPrimitive != nullptr) {
        // Remembers a colour write, so that Reserved14 is called once after the vertex writes of
        // this update, whether colours, coordinates or both changed.
        bool changed = false;
        if (m_pMaterial->IsChanged()) {
            m_pAccessor->SetAllColors(c);
            m_pMaterial->ClearChanged();
            changed = true;
        }
        EscTexture* texture = m_pPrimitive->GetTextureEssence(0);
        if (texture != nullptr && texture->IsUVRectChanged()) {
            const float* w = texture->GetUVRect();
            // The rectangle is left, top, right, bottom, spread over the six corners in the order
            // BuildQuads wrote them.
            const float uv[6][2] = {{w[0], w[1]}, {w[0], w[3]}, {w[2], w[1]},
                                    {w[2], w[1]}, {w[0], w[3]}, {w[2], w[3]}};
            for (int32_t q = 0; q < n; ++q) {
                for (int v = 0; v < 6; ++v) {
                    m_pAccessor->SetUV(uint32_t(6 * q + v), uv[v][0], uv[v][1]);
                }
            }
            texture->ClearUVRectChanged();
            m_pPrimitive->GetPrimitive()->Reserved14();
        } else if (changed) {
            m_pPrimitive->GetPrimitive()->Reserved14();
        }
    } else if (m_pSprites != nullptr) {
        // The records start out white and take the material's colour at its first reported change.
        if (m_pMaterial->IsChanged()) {
            for (int32_t i = 0; i < n; ++i) {
                m_pSprites[i].colour = c;
            }
            m_pMaterial->ClearChanged();
        }
        // No vertex primitive holds the texture in this mode, so it is looked up on each update.
        auto* texture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
        if (texture != nullptr && texture->IsUVRectChanged()) {
            const float* w = texture->GetUVRect();
            for (int32_t i = 0; i < n; ++i) {
                m_pSprites[i].left = w[0];
                m_pSprites[i].top = w[1];
                m_pSprites[i].right = w[2];
                m_pSprites[i].bottom = w[3];
            }
        }
    }
}

void SglPrimitive::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed()) {
        return;
    }
    if (m_pBlock->useSprites != 0) {
        LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
        if (manager == nullptr) {
            return;
        }
        // The node flag decides whether the records are queued or drawn at once; both calls get
        // the same table, count and matrix.
        if (GetNodeFlags() & LWK_NODE_BATCH) {
            manager->QueueSprites(this, m_pSprites, m_pBlock->count, m_pWorld);
        } else {
            manager->DrawSprites(this, m_pSprites, m_pBlock->count, m_pWorld);
        }
        return;
    }
    // Reached only by quad groups that did not fail, so the primitive exists.
    m_pPrimitive->Draw(sort, m_pWorld, 0);
}
