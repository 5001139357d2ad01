/*
 * Projects a light onto the screen and draws a row of textured squares on the line from it through
 * the screen centre. Update has to run before Draw: it leaves the projected point in m_screenX and
 * m_screenY and sets m_hidden when nothing should show. Draw reads these, takes one strength from
 * Alpha for the whole row and adds six vertices per element to a strip. The parameter block and
 * element array are only read, while the matrix and primitive are released by the destructor.
 */
#include "spangle/sgl_lens_flare.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_particle_common.h"

#include <climits>
#include <cmath>

SglLensFlare::SglLensFlare(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                           const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pBlock = static_cast<const SglLensFlareData*>(SglTypeData(this, sizeof(SglLensFlareData)));
    if (m_pBlock != nullptr) {
        m_pElements = m_pBlock->elements.get();
        // The count comes from loaded data, so the array must lie inside the node table and six
        // times the count must fit an int32_t. Clearing m_pBlock sends a bad array down the same
        // failure path as a missing block.
        if (!SglArrayInNodeTable(GetData(), m_pElements, m_pBlock->elementCount, sizeof(SglLensFlareElement)) ||
            (m_pBlock->elementCount > 0 && m_pElements == nullptr) || m_pBlock->elementCount > INT32_MAX / 6) {
            m_pBlock = nullptr;
            m_pElements = nullptr;
        }
    }
    if (m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    // Four corners per square with the first and last doubled, so 3 elements take 18 vertices.
    m_vertexCount = m_pBlock->elementCount * 6;
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        SetFailed();
    }
}

SglLensFlare::~SglLensFlare() {
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    delete m_pPrimitive;
}

LwkSpangle* SglLensFlare::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                 const LwkSpangleCreateParams* params) {
    return new SglLensFlare(parent, data, node, params);
}

void SglLensFlare::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const SglLensFlareData& d = *m_pBlock;
    LwkEnv* env = LwkGetEnv();
    UpdateWorldMatrix();
    RunMomentums();
    if (env == nullptr || env->GetCamera() == nullptr) {
        m_hidden = 1;
        return;
    }
    const float W = float(env->GetScreenWidth()), H = float(env->GetScreenHeight());
    const float P[3] = {m_pWorld[12], m_pWorld[13], m_pWorld[14]};
    float x = m_screenX, y = m_screenY;
    if (!env->IsSphereVisible(P, 0.0f, &x, &y)) {
        m_screenX = x, m_screenY = y;
        if (d.offscreenMargin < kSglTiny) {
            m_hidden = 1;
            return;
        }
        // Distance past the edge on each axis, 0 when within it. On a 640 by 480 screen, x 650 and
        // y -5 give 10 and 5; the squared sum 125 passes a margin of 12 (144) but not 11 (121).
        float dx = x > W ? x - W : x < 0.0f ? std::fabs(x) : 0.0f;
        float dy = y > H ? y - H : y < 0.0f ? std::fabs(y) : 0.0f;
        if (dx * dx + dy * dy > d.offscreenMargin * d.offscreenMargin) {
            m_hidden = 1;
            return;
        }
    }
    m_screenX = x, m_screenY = y;
    float eye[4], target[4];
    env->GetCamera()->GetPosition(eye);
    env->GetCamera()->GetTarget(target);
    // A point behind the camera can still have screen coordinates that pass the margin test, so
    // the side of the eye it lies on decides last.
    float dot = (P[0] - eye[0]) * (target[0] - eye[0]) + (P[1] - eye[1]) * (target[1] - eye[1]) +
                (P[2] - eye[2]) * (target[2] - eye[2]);
    m_hidden = dot < 0.0f ? 1 : 0;
}

int32_t SglLensFlare::Alpha(const SglLensFlareData& d, int32_t l, float m, float W) {
    // Wide sums: the bounds come from loaded data.
    int64_t o = l;
    if (d.innerRadius > kSglTiny && d.innerRadius >= m) {
        // Rises from the base at the radius to innerAlpha at the centre: base 100, innerAlpha 200,
        // radius 50 and m 25 give 150.
        o = int64_t(l) + LwkFloatToInt((d.innerRadius - m) / d.innerRadius * (float(d.innerAlpha) - float(l)));
        o = o > d.innerAlpha ? d.innerAlpha : o;
    } else if (d.outerRadius > kSglTiny && m >= d.outerRadius) {
        // A radius of half the screen width leaves no room to fade: the outer alpha holds.
        float span = W / 2.0f - d.outerRadius;
        // Falls towards outerAlpha at half the screen width. With W 640 and outerRadius 120 the
        // span is 200, so base 100, outerAlpha 0 and m 220 give 50; farther out the floor below
        // takes over.
        o = span > kSglTiny
                ? int64_t(l) - LwkFloatToInt((m - d.outerRadius) / span * (float(l) - float(d.outerAlpha)))
                : int64_t(d.outerAlpha);
        o = o < d.outerAlpha ? d.outerAlpha : o;
    }
    return int32_t(o < 0 ? 0 : o > 255 ? 255 : o);
}

void SglLensFlare::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_hidden != 0 || (m_pTexture->GetFlags() & ESC_TEXTURE_READY) == 0) {
        return;
    }
    LwkEnv* env = LwkGetEnv();
    if (env == nullptr) {
        return;
    }
    const SglLensFlareData& d = *m_pBlock;
    if (!m_pPrimitive->Begin(sort, LWK_VERTEX_PCT, uint32_t(m_vertexCount), 2, LWK_PRIM_TRIANGLE_STRIP, nullptr,
                             0)) {
        return;
    }
    LwkDynamicPrimitive* p = m_pPrimitive->GetPrimitive();
    const float W = float(env->GetScreenWidth()), H = float(env->GetScreenHeight());
    const uint32_t c = m_pMaterial->GetColor();
    const float gx = W / 2.0f - m_screenX, gy = H / 2.0f - m_screenY;
    const float m = std::sqrt(gx * gx + gy * gy);
    const int32_t o = Alpha(d, LwkRandomRangeI(d.alphaLow, d.alphaHigh), m, W);
    for (int32_t i = 0; i < d.elementCount; ++i) {
        const SglLensFlareElement& e = m_pElements[i];
        // Position 0 is on the light, 1 on the centre, 2 mirrored beyond it: with W 640 and
        // m_screenX 100 these give x 100, 320 and 540.
        const float ex = m_screenX + e.position * gx, ey = m_screenY + e.position * gy;
        const float a = e.size * 0.5f;
        // Alpha comes from the element and o alone; the material only tints red, green and blue.
        uint32_t colour = ((e.color >> 24) * uint32_t(o) / 255) << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            colour |= (((e.color >> shift) & 0xFF) * ((c >> shift) & 0xFF) / 255) << shift;
        }
        const float* uv = e.uv;
        // The doubled first and last corners form triangles without area, which join the squares
        // into one strip with no visible bridge.
        p->AddVertex2DColorUV(ex - a, ey - a, d.depth, colour, uv[0], uv[1]);
        p->AddVertex2DColorUV(ex - a, ey - a, d.depth, colour, uv[0], uv[1]);
        p->AddVertex2DColorUV(ex - a, ey + a, d.depth, colour, uv[0], uv[3]);
        p->AddVertex2DColorUV(ex + a, ey - a, d.depth, colour, uv[2], uv[1]);
        p->AddVertex2DColorUV(ex + a, ey + a, d.depth, colour, uv[2], uv[3]);
        p->AddVertex2DColorUV(ex + a, ey + a, d.depth, colour, uv[2], uv[3]);
    }
    m_pPrimitive->End();
}
