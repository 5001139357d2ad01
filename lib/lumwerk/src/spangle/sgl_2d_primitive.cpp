/*
 * Keeps one textured quad as six vertices in pixels. The constructor reduces the block to four
 * base corners and a pivot; Update turns the base corners about the pivot into m_corners, and
 * WriteVertices adds the world translation while writing. m_corners therefore never holds the
 * translation, and a reader that needs screen positions has to add it. m_refresh must be set
 * before WriteVertices is called, since it decides whether the texture coordinates are computed
 * anew or reused.
 */
#include "spangle/sgl_2d_primitive.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_primitive.h"
#include "spangle/sgl_particle_common.h"

#include <cmath>
#include <cstring>

Sgl2DPrimitive::Sgl2DPrimitive(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                               const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pBlock = static_cast<const Sgl2DPrimitiveData*>(SglTypeData(this, sizeof(Sgl2DPrimitiveData)));
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pTexture1 = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 1));
    if (m_pBlock == nullptr || m_pMaterial == nullptr || m_pTexture == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    m_pPrimitive = new LwkSglPrimitive(this, LWK_VERTEX_PT, 6, 0, LWK_SGL_PRIM_2D);
    // The order of the tests matters: the accessor is fetched, and stored, only once the primitive
    // is known to be usable.
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed() || m_pPrimitive->GetPrimitive() == nullptr ||
        (m_pAccessor = m_pPrimitive->GetPrimitive()->GetAccessorPT()) == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    const Sgl2DPrimitiveData& d = *m_pBlock;
    for (auto& c : m_corners) {
        c[2] = d.depth;
    }
    // Sums in 64 bits: loaded corners may lie anywhere in 32 bits.
    const int64_t x0 = d.x0, y0 = d.y0, x1 = d.x1, y1 = d.y1;
    int64_t c[4][2];
    // Layouts 1 and 3 take the four points as given, the others read x1 and y1 as width and
    // height: x0 10, y0 20, x1 100, y1 50 gives (10, 20), (10, 70), (110, 20) and (110, 70).
    if (d.layout == 1 || d.layout == 3) {
        const int64_t corners[4][2] = {{x0, y0}, {x1, y1}, {d.x2, d.y2}, {d.x3, d.y3}};
        std::memcpy(c, corners, sizeof(c));
    } else {
        const int64_t corners[4][2] = {{x0, y0}, {x0, y0 + y1}, {x0 + x1, y0}, {x0 + x1, y0 + y1}};
        std::memcpy(c, corners, sizeof(c));
    }
    int64_t ox = 0, oy = 0;
    // Integer halves, rounded towards zero. The shift survives only on an axis without an align
    // bit; otherwise the pivot subtracted below contains the same shift and cancels it.
    if (d.layout == 2) {
        ox = (x0 + x1) / 2, oy = (y0 + y1) / 2;
    } else if (d.layout == 3) {
        ox = x1 / 2, oy = y1 / 2;
    }
    for (int i = 0; i < 4; ++i) {
        m_base[i][0] = float(c[i][0] - ox);
        m_base[i][1] = float(c[i][1] - oy);
    }
    m_pTexture->SetUVRect(d.window[0], d.window[1], d.window[2], d.window[3]);
    const uint32_t a = d.align;
    float px = 0.0f, py = 0.0f;
    // The x masks pick the columns of the 3 by 3 pivot grid and the y masks its rows: bit 4 is in
    // 0x92 and 0x38, the centre. With several bits set the later test wins, and with none on an
    // axis the pivot stays 0 there.
    if (a & 0x49) {
        px = m_base[0][0];
    }
    if (a & 0x92) {
        px = m_base[0][0] + (m_base[2][0] - m_base[0][0]) * 0.5f;
    }
    if (a & 0x124) {
        px = m_base[2][0];
    }
    if (a & 0x7) {
        py = m_base[0][1];
    }
    if (a & 0x38) {
        py = m_base[0][1] + (m_base[3][1] - m_base[0][1]) * 0.5f;
    }
    if (a & 0x1C0) {
        py = m_base[3][1];
    }
    // These layouts move the pivot itself to the origin, so the world translation becomes the
    // pivot's place on the screen. The others keep their pixels and turn about m_pivot.
    if (d.layout == 2 || d.layout == 3) {
        for (auto& b : m_base) {
            b[0] -= px, b[1] -= py;
        }
        px = py = 0.0f;
    }
    m_pivot[0] = px, m_pivot[1] = py;
    for (int i = 0; i < 4; ++i) {
        m_corners[i][0] = m_base[i][0], m_corners[i][1] = m_base[i][1];
    }
    m_pAccessor->SetAllColors(0xFFFFFFFFu);
    // Forces the texture coordinates into the first write, which uses the unturned corners. That
    // is also the result for an identity matrix, the starting value of m_saved.
    m_refresh = 1;
    WriteVertices();
    m_refresh = 0;
}

Sgl2DPrimitive::~Sgl2DPrimitive() {
    delete m_pPrimitive;
    // The base class must let go of the matrix before its memory is freed.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
}

LwkSpangle* Sgl2DPrimitive::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                   const LwkSpangleCreateParams* params) {
    return new Sgl2DPrimitive(parent, data, node, params);
}

void Sgl2DPrimitive::WriteVertices() {
    const Sgl2DPrimitiveData& d = *m_pBlock;
    const float tx = m_pWorld[12], ty = m_pWorld[13];
    LwkEnv* env = LwkGetEnv();
    const float W = env != nullptr ? float(env->GetScreenWidth()) : 0.0f;
    const float H = env != nullptr ? float(env->GetScreenHeight()) : 0.0f;
    if (m_refresh != 0) {
        if (d.uvMode == 0) {
            const float* w = m_pTexture->GetUVRect();
            const float uv[4][2] = {{w[0], w[1]}, {w[0], w[3]}, {w[2], w[1]}, {w[2], w[3]}};
            std::memcpy(m_uv, uv, sizeof(m_uv));
            m_pTexture->ClearUVRectChanged();
        } else if (W > 0.0f && H > 0.0f) {
            for (int i = 0; i < 4; ++i) {
                m_uv[i][0] = (m_corners[i][0] + tx) / W;
                // Mode 1 amounts to 1 - (y + ty) / H: with H 480, y 100 and ty 20 it gives 0.75,
                // where the other screen modes give 0.25.
                m_uv[i][1] = d.uvMode == 1 ? (H - m_corners[i][1]) / H - ty / H : (m_corners[i][1] + ty) / H;
            }
        }
    }
    // Two triangles that share the diagonal from corner 1 to corner 2, both with the same winding.
    static const int kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (uint32_t v = 0; v < 6; ++v) {
        const int i = kOrder[v];
        m_pAccessor->SetVertex(v, m_corners[i][0] + tx, m_corners[i][1] + ty, d.depth, m_uv[i][0], m_uv[i][1]);
    }
    m_pPrimitive->GetPrimitive()->Reserved14();
}

void Sgl2DPrimitive::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const Sgl2DPrimitiveData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    // Handled before the early return below, so a new colour reaches the vertices even when the
    // quad has not moved.
    if (m_pMaterial->IsChanged()) {
        m_pAccessor->SetAllColors(m_pMaterial->GetColor());
        m_pMaterial->ClearChanged();
        m_pPrimitive->GetPrimitive()->Reserved14();
    }
    switch (d.uvMode) {
    case 0:
        m_refresh = m_pTexture->IsUVRectChanged() != 0;
        break;
    case 1:
    // These coordinates depend on the quad's place on the screen, so the vertices are rewritten at
    // each update. Mode 3 computes them at the first update only, and the image then travels with
    // the quad.
    case 2:
        m_refresh = 1;
        break;
    case 3:
        m_refresh = m_computedOnce == 0;
        m_computedOnce = 1;
        break;
    default:
        m_refresh = 0;
        break;
    }
    if (m_refresh == 0 && std::memcmp(m_pWorld, m_saved, sizeof(m_saved)) == 0) {
        return;
    }
    float a = 1.0f, b = 0.0f, c = 0.0f, e = 1.0f;
    if (d.useMatrix2x2 != 0) {
        a = m_pWorld[0], b = m_pWorld[1], c = m_pWorld[4], e = m_pWorld[5];
    }
    const float px = m_pivot[0], py = m_pivot[1];
    for (int i = 0; i < 4; ++i) {
        const float x = m_base[i][0] - px, y = m_base[i][1] - py;
        // Turned and scaled about the pivot: with pivot (60, 45) and a plain scale of 2, the
        // corner (10, 20) goes to (-40, -5).
        m_corners[i][0] = x * a + y * c + px;
        m_corners[i][1] = x * b + y * e + py;
    }
    WriteVertices();
    // Saved only after a write, so the comparison above is against the matrix the vertices were
    // made from.
    std::memcpy(m_saved, m_pWorld, sizeof(m_saved));
}

void Sgl2DPrimitive::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (!IsFailed()) {
        m_pPrimitive->Draw(sort, nullptr, 0);
    }
}

float Sgl2DPrimitive::GetCameraDistanceSq(LwkCamera*) {
    if (IsFailed()) {
        return 0.0f;
    }
    const float z = m_pBlock->depth + m_pWorld[14];
    return z * z;
}

float Sgl2DPrimitive::GetViewDepthSq(LwkCamera* camera) {
    return GetCameraDistanceSq(camera);
}

float Sgl2DPrimitive::GetArea() {
    const auto dist = [this](int i, int j) {
        const float dx = m_corners[i][0] - m_corners[j][0], dy = m_corners[i][1] - m_corners[j][1];
        const float dz = m_corners[i][2] - m_corners[j][2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    return std::trunc(dist(0, 3) * dist(0, 1));
}

int Sgl2DPrimitive::IsCulled(float) {
    if (IsFailed()) {
        return 0;
    }
    LwkEnv* env = LwkGetEnv();
    if (env == nullptr) {
        return 0;
    }
    const float W = float(env->GetScreenWidth()), H = float(env->GetScreenHeight());
    const float tx = m_pWorld[12], ty = m_pWorld[13];
    // Corner 0 stands for the left and top edges, corner 2 for the right and corner 1 for the
    // bottom. The comparisons are strict, so a quad that just touches the border is not culled.
    return m_corners[0][0] + tx > W || m_corners[2][0] + tx < 0.0f || m_corners[1][1] + ty < 0.0f ||
                   m_corners[0][1] + ty > H
               ? 1
               : 0;
}
