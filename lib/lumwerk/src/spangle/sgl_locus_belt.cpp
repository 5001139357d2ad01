/*
 * Keeps a newest-first list of positions and turns it into pairs of ribbon edge points. Update
 * reads the position from the world matrix, shifts the list when the accumulated frame time
 * crosses a whole number, then has BuildRows place the row centres and push both edges out
 * sideways to the view. Recolour and Retexture come after that, since they rely on the row count
 * and edge points it leaves. Draw and AddToBatch emit the finished rows, and nothing until two
 * samples are valid. A constructor that lacks a resource marks the node failed, which Update, Draw
 * and the batch methods test first.
 */
#include "spangle/sgl_locus_belt.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lw_curve.h"
#include "common/lw_variant.h"
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_particle_common.h"
#include "spangle/sgl_trail_common.h"

#include <cmath>
#include <cstring>

namespace {

// No loaded history or segment count may ask for more than this.
constexpr int32_t kMaxBeltCount = 1 << 20;

// Gives n zeroed points of four floats, 16 bytes each, or null when the allocation fails, which
// the constructor checks. The constructor bounds the counts first, so the byte size stays small
// enough not to overflow.
float* AllocPoints(int32_t n) {
    void* p = LwkAllocObject(sizeof(float) * 4 * size_t(n), 16, __FILE__, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, sizeof(float) * 4 * size_t(n));
    }
    return static_cast<float*>(p);
}

void FreeBlock(void* p) {
    if (p != nullptr) {
        LwkFreeObject(p, __FILE__, __LINE__);
    }
}

float Length3(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A zero vector is left as it is, which avoids a division by zero; callers that need a direction
// test the length beforehand or accept a zero side.
void Normalise3(float* v) {
    const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (q != 0.0f && q != 1.0f) {
        const float l = std::sqrt(q);
        v[0] /= l, v[1] /= l, v[2] /= l;
    }
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Lerp3(const float* a, const float* b, float t, float* out) {
    for (int k = 0; k < 3; ++k) {
        out[k] = a[k] + (b[k] - a[k]) * t;
    }
}

// Falls back to the origin when there is no environment or camera, so BuildRows can go on without
// a special case.
void CameraPosition(float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    LwkEnv* env = LwkGetEnv();
    if (env != nullptr && env->GetCamera() != nullptr) {
        float c[4];
        env->GetCamera()->GetPosition(c);
        out[0] = c[0], out[1] = c[1], out[2] = c[2];
    }
}

} // namespace

SglLocusBelt::SglLocusBelt(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                           const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pWorld = SglMakeWorldMatrix();
    m_pParamValues = SglMakeParams(1);
    if (m_pWorld == nullptr || m_pParamValues == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    m_pParamValues[0].SetInt(0);
    SetParams(m_pParamValues, 1);
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pBlock = static_cast<const SglLocusBeltData*>(SglTypeData(this, sizeof(SglLocusBeltData)));
    // The negated comparison also turns away a NaN texture length, which a plain "less than" test
    // would let through. The length is a divisor later on.
    if (m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr ||
        !(m_pBlock->textureLength >= 1e-7f)) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const SglLocusBeltData& d = *m_pBlock;
    m_segments = d.segments;
    // Linear resampling gains nothing from more rows than samples. With a history of 10 and 16
    // segments this leaves 9 segments and so 10 rows, which selects the plain copy in BuildRows.
    if (d.interpolation == 0 && m_segments > d.historyLength - 1) {
        m_segments = d.historyLength - 1;
    }
    // Steps divide by the segment count and resampling needs two samples.
    if (m_segments < 1 || d.historyLength < 2 || m_segments >= kMaxBeltCount || d.historyLength >= kMaxBeltCount) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    m_rows = m_segments + 1;
    m_fullCount = m_vertexCount = m_rows * 2;
    m_pHistory = AllocPoints(d.historyLength);
    m_pCentres = AllocPoints(m_rows);
    void* rows = LwkAllocObject(sizeof(SglLocusBeltRow) * size_t(m_rows), 16, __FILE__, __LINE__);
    m_pRows = static_cast<SglLocusBeltRow*>(rows);
    if (m_pHistory == nullptr || m_pCentres == nullptr || m_pRows == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    std::memset(m_pRows, 0, sizeof(SglLocusBeltRow) * size_t(m_rows));
    m_headHalfWidth = d.headWidth * 0.5f;
    // BuildRows divides the side vector by this half width to get a unit direction back, so it
    // must never be zero.
    if (m_headHalfWidth < 1e-7f) {
        m_headHalfWidth = 1e-7f;
    }
    // Half widths change by this much per row. A head of 4, a tail of 0 and 8 segments give -0.25,
    // so row 8 ends at 2 - 8 * 0.25 = 0.
    m_widthStep = (d.tailWidth - d.headWidth) * 0.5f / float(m_segments);
    m_alphaStep = (float(d.tailAlpha) - float(d.headAlpha)) / float(m_segments);
    for (int32_t i = 0; i < m_rows; ++i) {
        m_pRows[i].u = float(i) * d.textureLength / float(m_segments);
    }
    // Needs the vertex count, the alpha step and the row array, all set above.
    Recolour();
    if (d.interpolation == 1) {
        m_pSpline = new LwkInterpolationKBSpline(0);
        if (m_pSpline == nullptr) {
            m_pBlock = nullptr;
            SetFailed();
            return;
        }
    }
    if (d.parentSpace == 1) {
        m_pParentMatrix = static_cast<float*>(LwkAllocObject(sizeof(float) * 16, 16, __FILE__, __LINE__));
        if (m_pParentMatrix == nullptr) {
            m_pBlock = nullptr;
            SetFailed();
            return;
        }
        LwkMatrixIdentity(m_pParentMatrix);
    }
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        m_pBlock = nullptr;
        SetFailed();
    }
}

// Also runs after a failed constructor, so null blocks are skipped. The base class is made to let
// go of the world matrix and the parameters before their memory is freed.
SglLocusBelt::~SglLocusBelt() {
    delete m_pPrimitive;
    delete m_pSpline;
    FreeBlock(m_pParentMatrix);
    FreeBlock(m_pRows);
    FreeBlock(m_pCentres);
    FreeBlock(m_pHistory);
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    if (m_pParamValues != nullptr) {
        SetParams(nullptr, 0);
        SglFreeParams(m_pParamValues, 1);
    }
}

// The node is returned even if its constructor failed; the caller has to look at IsFailed.
LwkSpangle* SglLocusBelt::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                 const LwkSpangleCreateParams* params) {
    return new SglLocusBelt(parent, data, node, params);
}

// Reads the parameter array without a null check, so it may be called on a node that has not
// failed, and not otherwise.
int32_t SglLocusBelt::State() const {
    return m_pParamValues[0].GetInt();
}

void SglLocusBelt::SetState(int32_t state) {
    m_pParamValues[0].SetInt(state);
}

// Scales the material's alpha by a factor that runs from head to tail and keeps its red, green and
// blue bits. A material alpha of 128 with a factor of 128 gives 128 * 128 / 255 = 64.
void SglLocusBelt::Recolour() {
    const SglLocusBeltData& d = *m_pBlock;
    const uint32_t c = m_pMaterial->GetColor();
    const uint32_t alpha = c >> 24, rgb = c & 0x00FFFFFFu;
    const int32_t drawn = m_vertexCount / 2;
    for (int32_t i = 0; i < drawn; ++i) {
        // The last drawn row takes the tail alpha directly, so rounding in the accumulated steps
        // cannot leave it slightly off.
        const uint32_t factor = i == drawn - 1 ? SglAlphaFactor(float(d.tailAlpha))
                                               : SglAlphaFactor(float(d.headAlpha) + float(i) * m_alphaStep);
        m_pRows[i].colour = ((alpha * factor / 255u) << 24) | rgb;
    }
    m_recolour = 0;
}

void SglLocusBelt::Retexture() {
    const SglLocusBeltData& d = *m_pBlock;
    const float* w = m_pTexture->GetUVRect();
    const int32_t drawn = m_vertexCount / 2;
    // By distance, u starts at the scroll value and falls along the belt. With a texture length of
    // 4 and centres 2 apart, a scroll of 0.3 gives -0.2 on the next row. This reads the edge
    // points, so BuildRows must have run.
    if (d.textureByDistance != 0) {
        float step = 0.0f;
        m_pRows[0].u = m_scroll;
        for (int32_t i = 0; i + 1 < drawn; ++i) {
            float ci[3], cn[3];
            Lerp3(m_pRows[i].a, m_pRows[i].b, 0.5f, ci);
            Lerp3(m_pRows[i + 1].a, m_pRows[i + 1].b, 0.5f, cn);
            // The last segment is not measured but repeats the step of the one before it.
            if (i + 2 < drawn) {
                step = Length3(ci, cn) / d.textureLength;
            }
            m_pRows[i + 1].u = m_pRows[i].u - step;
        }
    } else {
        // Spreads the texture's own rectangle over the drawn rows, repeated textureLength times. A
        // rectangle from 0 to 1, a length of 2 and 5 rows give steps of 0.5 and a last u of 2.
        const float span = drawn > 1 ? (w[2] - w[0]) / float(drawn - 1) * d.textureLength : 0.0f;
        for (int32_t i = 0; i < drawn; ++i) {
            m_pRows[i].u = w[0] + float(i) * span;
        }
        m_pTexture->ClearUVRectChanged();
    }
    m_top = w[1];
    m_bottom = w[3];
}

// Places the row centres, then the two edges around them. Needs at least two valid samples,
// because the spans divide the valid range and the belt's direction comes from the first two
// centres.
void SglLocusBelt::BuildRows(float dt) {
    const SglLocusBeltData& d = *m_pBlock;
    const float* s = m_pHistory;
    const int32_t last = d.historyLength - 1;
    // Reads the history at a fractional index: 2.25 lies a quarter of the way from sample 2 to
    // sample 3. The index is clamped so that neither neighbour falls outside the array.
    auto sample = [&](float g, float* out) {
        int32_t k = int32_t(std::floor(g));
        k = k < 0 ? 0 : k > last ? last : k;
        const float f = g - float(k);
        const int32_t n = k < last ? k + 1 : k;
        Lerp3(s + 4 * k, s + 4 * n, f, out);
    };
    float* c = m_pCentres;
    const float span = float(m_valid - 1) / float(m_rows - 1);
    std::memcpy(c, s, sizeof(float) * 4);
    m_vertexCount = m_fullCount;
    int32_t drawn = m_rows;
    // One Update records at most one sample, so with a step of 2 the samples lie twice as far
    // apart in time. Dividing by dt shows just the newest part: with 9 samples and 9 rows, row 8
    // reads sample 4.
    if (d.interpolation == 0 && dt > 1.0f) {
        for (int32_t i = 1; i < m_rows; ++i) {
            sample(float(i) * span / dt, c + 4 * i);
        }
    } else if (d.interpolation == 0 && d.historyLength == m_rows) {
        // One row per sample: while the history fills, fewer rows are drawn and the width and
        // alpha steps are recomputed for them. With 4 valid samples the tail values are reached on
        // row 3.
        std::memcpy(c, s, sizeof(float) * 4 * size_t(m_valid));
        drawn = m_valid;
        const int32_t count = m_valid * 2;
        if (count != m_vertexCount) {
            m_recolour = 1;
        }
        m_vertexCount = count;
        const float segments = float(m_valid - 1);
        m_widthStep = (d.tailWidth - d.headWidth) * 0.5f / segments;
        m_alphaStep = (float(d.tailAlpha) - float(d.headAlpha)) / segments;
    } else if (d.interpolation == 0) {
        for (int32_t i = 1; i + 1 < m_rows; ++i) {
            sample(float(i) * span, c + 4 * i);
        }
        // The last row is copied from the oldest valid sample, so it does not depend on rounding
        // in the span.
        std::memcpy(c + 4 * (m_rows - 1), s + 4 * (m_valid - 1), sizeof(float) * 4);
    } else if (m_pSpline != nullptr) {
        m_pSpline->Allocate(m_valid);
        // Keys sit at whole-number times equal to the sample index, so the spline is evaluated
        // with the same fractional index as the linear case.
        for (int32_t i = 0; i < m_valid; ++i) {
            m_pSpline->SetKey(i, float(i), s[4 * i], s[4 * i + 1], s[4 * i + 2], 0, 0, 0, 0, 0);
        }
        m_pSpline->Prepare();
        const float scale = dt > 1.0f ? 1.0f / dt : 1.0f;
        // With dt above 1 the shortened span ends before the oldest sample, so the last row is
        // evaluated too and not copied.
        const int32_t end = dt > 1.0f ? m_rows : m_rows - 1;
        for (int32_t j = 1; j < end; ++j) {
            m_pSpline->Evaluate(c + 4 * j, float(j) * span * scale);
        }
        if (end < m_rows) {
            std::memcpy(c + 4 * (m_rows - 1), s + 4 * (m_valid - 1), sizeof(float) * 4);
        }
    }
    float cam[3];
    CameraPosition(cam);
    if (std::fabs(d.cameraOffset) > 1e-7f) {
        // One direction, taken at the head, moves all drawn centres, so the belt shifts as a whole
        // without bending. A negative offset pushes it away from the camera.
        float towards[3] = {cam[0] - c[0], cam[1] - c[1], cam[2] - c[2]};
        Normalise3(towards);
        for (int32_t i = 0; i < drawn; ++i) {
            for (int k = 0; k < 3; ++k) {
                c[4 * i + k] += towards[k] * d.cameraOffset;
            }
        }
    }
    const float t[3] = {c[0] - c[4], c[1] - c[5], c[2] - c[6]};
    // When the first two centres coincide there is no direction to cross with the view, and m_side
    // keeps its value from an earlier frame, so the belt does not collapse when the spangle stops.
    if (std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) > 1e-7f) {
        const float view[3] = {cam[0] - c[0], cam[1] - c[1], cam[2] - c[2]};
        Cross(t, view, m_side);
        Normalise3(m_side);
        for (int k = 0; k < 3; ++k) {
            m_side[k] *= m_headHalfWidth;
        }
    }
    float dir[3] = {m_side[0] / m_headHalfWidth, m_side[1] / m_headHalfWidth, m_side[2] / m_headHalfWidth};
    for (int k = 0; k < 3; ++k) {
        m_pRows[0].a[k] = c[k] + m_side[k];
        m_pRows[0].b[k] = c[k] - m_side[k];
    }
    for (int32_t i = 1; i < drawn; ++i) {
        const float* ci = c + 4 * i;
        const float hw = m_headHalfWidth + float(i) * m_widthStep;
        // Without this flag all rows share the head's side. With it each row is turned to the
        // camera by its own segment, and a segment of no length reuses the side of the row before.
        if (d.perSegmentSide != 0) {
            const float seg[3] = {ci[-4] - ci[0], ci[-3] - ci[1], ci[-2] - ci[2]};
            if (std::sqrt(seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2]) > 1e-7f) {
                const float view[3] = {cam[0] - ci[0], cam[1] - ci[1], cam[2] - ci[2]};
                Cross(seg, view, dir);
                Normalise3(dir);
            }
        }
        for (int k = 0; k < 3; ++k) {
            m_pRows[i].a[k] = ci[k] + dir[k] * hw;
            m_pRows[i].b[k] = ci[k] - dir[k] * hw;
        }
    }
}

void SglLocusBelt::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const SglLocusBeltData& d = *m_pBlock;
    UpdateWorldMatrix();
    // The world matrix is set aside and replaced by the identity, so the position read below
    // leaves it out. Draw passes the saved matrix to the primitive, which puts the rows back in
    // place.
    if (m_pParentMatrix != nullptr) {
        std::memcpy(m_pParentMatrix, m_pWorld, sizeof(float) * 16);
        LwkMatrixIdentity(m_pWorld);
    }
    RunMomentums();
    const float dt = GetTimeStep();
    const float p[4] = {m_pWorld[12], m_pWorld[13], m_pWorld[14], 0.0f};
    // A restart fills the whole history with the present position, so no old path can show up in
    // the new belt.
    if (State() == 0) {
        for (int32_t i = 0; i < d.historyLength; ++i) {
            std::memcpy(m_pHistory + 4 * i, p, sizeof(p));
        }
        m_valid = 0;
        SetState(1);
    }
    // True when the sum passes a whole number: from 3.7 a step of 0.5 gives 4.2 - 3 = 1.2 and
    // records, from 3.2 it gives 0.7 and does not.
    const bool step = (m_accumulator + dt) - std::floor(m_accumulator) >= 1.0f && State() != 3;
    if (step) {
        // The ranges overlap, hence memmove. In state 2 the head is not rewritten, so it is
        // duplicated and the tail draws in towards it.
        std::memmove(m_pHistory + 4, m_pHistory, sizeof(float) * 4 * size_t(d.historyLength - 1));
        if (m_valid < d.historyLength) {
            ++m_valid;
        }
        if (State() == 1) {
            std::memcpy(m_pHistory, p, sizeof(p));
        }
    }
    // Between recordings sample 0 is overwritten with the present position, so the head follows
    // the spangle each frame instead of jumping once per unit.
    if (step || dt < 1.0f) {
        if (State() == 1) {
            std::memcpy(m_pHistory, p, sizeof(p));
        }
        if (m_valid < 2) {
            // The time must advance on this early way out too, or a second sample would not be
            // recorded on time.
            m_accumulator += dt;
            return;
        }
        m_scroll = std::fmod(m_scroll + Length3(m_pHistory, m_pHistory + 4) / d.textureLength, 1.0f);
    }
    // BuildRows goes first: it may ask for a recolour and change the row count, and the texture
    // pass measures its edge points.
    if (m_valid >= 2) {
        BuildRows(dt);
        if (m_pMaterial->IsChanged() || m_recolour != 0) {
            Recolour();
            m_pMaterial->ClearChanged();
        }
        if (m_pTexture->IsUVRectChanged() || d.textureByDistance != 0) {
            Retexture();
        }
    }
    m_accumulator += dt;
}

// The two extra vertices are the repeated first and last ones from AddToBatch, so 5 rows give 12.
// The two methods must stay in step.
int32_t SglLocusBelt::GetBatchVertexCount() {
    return !IsFailed() && m_valid >= 2 ? m_vertexCount + 2 : 0;
}

// Doubling the first and last vertex makes triangles of no area, which lets several belts share
// one strip without visible links between them.
void SglLocusBelt::AddToBatch(LwkDynamicPrimitive* primitive) {
    if (IsFailed() || m_valid < 2 || primitive == nullptr) {
        return;
    }
    const int32_t drawn = m_vertexCount / 2;
    const SglLocusBeltRow& first = m_pRows[0];
    primitive->AddVertexColorUV(first.a[0], first.a[1], first.a[2], first.colour, first.u, m_top);
    for (int32_t i = 0; i < drawn; ++i) {
        const SglLocusBeltRow& r = m_pRows[i];
        primitive->AddVertexColorUV(r.a[0], r.a[1], r.a[2], r.colour, r.u, m_top);
        primitive->AddVertexColorUV(r.b[0], r.b[1], r.b[2], r.colour, r.u, m_bottom);
    }
    const SglLocusBeltRow& last = m_pRows[drawn - 1];
    primitive->AddVertexColorUV(last.b[0], last.b[1], last.b[2], last.colour, last.u, m_bottom);
}

void SglLocusBelt::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_valid < 2) {
        return;
    }
    // The count announced here must equal the vertices added below, two per drawn row. No end
    // vertices are doubled, as this strip stands alone.
    if (!m_pPrimitive->Begin(sort, LWK_VERTEX_PCT, uint32_t(m_vertexCount), 0, LWK_PRIM_TRIANGLE_STRIP,
                             m_pParentMatrix, 0)) {
        return;
    }
    LwkDynamicPrimitive* prim = m_pPrimitive->GetPrimitive();
    for (int32_t i = 0; i < m_vertexCount / 2; ++i) {
        const SglLocusBeltRow& r = m_pRows[i];
        prim->AddVertexColorUV(r.a[0], r.a[1], r.a[2], r.colour, r.u, m_top);
        prim->AddVertexColorUV(r.b[0], r.b[1], r.b[2], r.colour, r.u, m_bottom);
    }
    m_pPrimitive->End();
}
