/*
 * Draws a flat ribbon along the recent path of a spangle. Update stores the world position in
 * m_pHistory, newest first, whenever the time accumulator passes a whole number; BuildRows turns
 * the m_valid samples into centre points and edge vertices, and Rewrite then sets texture
 * coordinates and colours. BuildRows has to run first because it sets m_vertexCount, which Rewrite
 * and Draw rely on. Parameter 0 holds the state that decides between restarting, recording and
 * freezing. Nothing is drawn until two samples exist.
 */
#include "spangle/sgl_2d_locus_belt.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lw_curve.h"
#include "common/lw_variant.h"
#include "common/lwk_device.h"
#include "common/lwk_heap.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_primitive.h"
#include "spangle/sgl_particle_common.h"
#include "spangle/sgl_trail_common.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Upper bound for segments and history, tested before any size is computed, so that products such
// as segments * 2 + 2 stay far inside 32 bits.
constexpr int32_t kMaxBeltCount = 1 << 20;

// A point takes four floats, so 5 points need 80 bytes, aligned to 16. The zero fill gives the
// first comparison in Update defined values to read.
float* AllocPoints(int32_t n) {
    void* p = LwkAllocObject(sizeof(float) * 4 * size_t(n), 16, __FILE__, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, sizeof(float) * 4 * size_t(n));
    }
    return static_cast<float*>(p);
}

void FreePoints(float* p) {
    if (p != nullptr) {
        LwkFreeObject(p, __FILE__, __LINE__);
    }
}

float Length2(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// Which side of the line a-b the point p lies on.
float Side(const float* a, const float* b, const float* p) {
    // Twice the signed area of the triangle a, b, p. With a = (0,0) and b = (1,0), p = (0,1) gives
    // 1 and p = (0,-1) gives -1; a point on the line gives 0. BuildRows uses just the sign.
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

} // namespace

Sgl2DLocusBelt::Sgl2DLocusBelt(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                               const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pWorld = SglMakeWorldMatrix();
    m_pParamValues = SglMakeParams(1);
    if (m_pWorld == nullptr || m_pParamValues == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    // State 0 makes the first Update fill the whole history with the real start position.
    m_pParamValues[0].SetInt(0);
    SetParams(m_pParamValues, 1);
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pBlock = static_cast<const Sgl2DLocusBeltData*>(SglTypeData(this, sizeof(Sgl2DLocusBeltData)));
    if (m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr) {
        // Dropping the block on failure makes the depth queries return 0 instead of reading it.
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const Sgl2DLocusBeltData& d = *m_pBlock;
    m_segments = d.segments;
    // Linear mode cannot use more segments than there are gaps between samples: a history of 10
    // with 20 segments is cut to 9. The spline mode may subdivide more finely, so it keeps its
    // count.
    if (d.interpolation == 0 && m_segments > d.historyLength - 1) {
        m_segments = d.historyLength - 1;
    }
    if (m_segments < 1 || d.historyLength < 2 || m_segments >= kMaxBeltCount || d.historyLength >= kMaxBeltCount) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    // Rows are the cross lines of the ribbon, one more than the segments, with two vertices each:
    // 4 segments give 5 rows and 10 vertices.
    m_rows = m_segments + 1;
    m_fullCount = m_vertexCount = m_segments * 2 + 2;
    m_pPrimitive = new LwkSglPrimitive(this, LWK_VERTEX_PCT, uint32_t(m_fullCount), 1, LWK_SGL_PRIM_2D);
    m_pHistory = AllocPoints(d.historyLength);
    m_pCentres = AllocPoints(m_rows);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed() || m_pPrimitive->GetPrimitive() == nullptr ||
        m_pHistory == nullptr || m_pCentres == nullptr ||
        (m_pAccessor = m_pPrimitive->GetPrimitive()->GetAccessorPCT()) == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    for (int32_t i = 0; i < m_rows; ++i) {
        const float u = float(i) * d.textureLength / float(m_segments);
        for (uint32_t k = 0; k < 2; ++k) {
            m_pAccessor->SetVertex(uint32_t(2 * i) + k, 0.0f, 0.0f, d.depth, 0xFFFFFFFFu, u, float(k));
        }
    }
    // Change of the half width per row, hence the 0.5. Head 20, tail 4 and 8 segments give -1, so
    // the half width runs from 10 down to 2, half of the tail width.
    m_widthStep = (d.tailWidth - d.headWidth) * 0.5f / float(m_segments);
    m_alphaStep = (float(d.tailAlpha) - float(d.headAlpha)) / float(m_segments);
    if (d.interpolation == 1) {
        m_pSpline = new LwkInterpolationKBSpline(0);
        if (m_pSpline == nullptr) {
            m_pBlock = nullptr;
            SetFailed();
        }
    }
}

// The base class is told to forget the matrix and the parameter array before either is freed,
// since it holds plain pointers to both.
Sgl2DLocusBelt::~Sgl2DLocusBelt() {
    delete m_pSpline;
    delete m_pPrimitive;
    FreePoints(m_pCentres);
    FreePoints(m_pHistory);
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    if (m_pParamValues != nullptr) {
        SetParams(nullptr, 0);
        SglFreeParams(m_pParamValues, 1);
    }
}

LwkSpangle* Sgl2DLocusBelt::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                   const LwkSpangleCreateParams* params) {
    return new Sgl2DLocusBelt(parent, data, node, params);
}

int32_t Sgl2DLocusBelt::State() const {
    return m_pParamValues[0].GetInt();
}

void Sgl2DLocusBelt::SetState(int32_t state) {
    m_pParamValues[0].SetInt(state);
}

// Fills m_pCentres from the history and places two edge vertices on each row. Needs m_valid of at
// least 2, which Update checks. The centres are a straight copy, a linear resampling or a spline;
// the edges then follow the path's normals from head to tail, each row building on the one before.
void Sgl2DLocusBelt::BuildRows() {
    const Sgl2DLocusBeltData& d = *m_pBlock;
    const float* s = m_pHistory;
    float* c = m_pCentres;
    const int32_t last = d.historyLength - 1;
    // Samples per row. With 4 valid samples and 5 rows it is 0.75, so row 1 lies three quarters of
    // the way from sample 0 to sample 1, and row 4 falls on sample 3.
    const float span = float(m_valid - 1) / float(m_rows - 1);
    std::memcpy(c, s, sizeof(float) * 4);
    m_vertexCount = m_fullCount;
    int32_t drawn = m_rows;
    // One row per sample, so no resampling is needed. While the history is filling, just the valid
    // rows are drawn and the ribbon grows row by row; the other two modes stretch all rows over
    // the valid samples.
    if (d.interpolation == 0 && d.historyLength == m_rows) {
        std::memcpy(c, s, sizeof(float) * 4 * size_t(m_valid));
        drawn = m_valid;
        m_vertexCount = m_valid * 2;
    } else if (d.interpolation == 0) {
        for (int32_t i = 1; i + 1 < m_rows; ++i) {
            const float g = float(i) * span;
            int32_t k = int32_t(std::floor(g));
            k = k < 0 ? 0 : k > last ? last : k;
            const int32_t n = k < last ? k + 1 : k;
            const float f = g - float(k);
            for (int a = 0; a < 3; ++a) {
                c[4 * i + a] = s[4 * k + a] + (s[4 * n + a] - s[4 * k + a]) * f;
            }
        }
        // The tail is copied, not interpolated, so rounding in span cannot move it off the oldest
        // valid sample.
        std::memcpy(c + 4 * (m_rows - 1), s + 4 * (m_valid - 1), sizeof(float) * 4);
    } else if (m_pSpline != nullptr) {
        m_pSpline->Allocate(m_valid);
        for (int32_t i = 0; i < m_valid; ++i) {
            m_pSpline->SetKey(i, float(i), s[4 * i], s[4 * i + 1], 0.0f, 0, 0, 0, 0, 0);
        }
        m_pSpline->Prepare();
        for (int32_t j = 1; j + 1 < m_rows; ++j) {
            m_pSpline->Evaluate(c + 4 * j, float(j) * span);
        }
        std::memcpy(c + 4 * (m_rows - 1), s + 4 * (m_valid - 1), sizeof(float) * 4);
    }
    const float z = d.depth;
    const float tx = c[0] - c[4], ty = c[1] - c[5];
    // The head's offset is the path direction turned by a right angle and scaled to half the
    // width: direction (3,4) with width 10 gives (4,-3). When the first two rows coincide, m_side
    // keeps the value of the previous update, so the head does not collapse.
    if (Length2(tx, ty) > 1e-7f) {
        const float l = Length2(ty, -tx);
        m_side[0] = ty / l * d.headWidth * 0.5f;
        m_side[1] = -tx / l * d.headWidth * 0.5f;
    }
    float v[4][2];
    v[0][0] = c[0] + m_side[0], v[0][1] = c[1] + m_side[1];
    v[1][0] = c[0] - m_side[0], v[1][1] = c[1] - m_side[1];
    m_pAccessor->SetPositionXYZ(0, v[0][0], v[0][1], z);
    m_pAccessor->SetPositionXYZ(1, v[1][0], v[1][1], z);
    const float headHalf = d.headWidth * 0.5f;
    float dir[2] = {0.0f, 0.0f};
    // Recovers the unit normal as a fallback for rows that coincide with their neighbours. A head
    // width of 0 leaves it zero and avoids a division by zero.
    if (headHalf != 0.0f) {
        dir[0] = m_side[0] / headHalf, dir[1] = m_side[1] / headHalf;
    }
    float sign = 1.0f;
    for (int32_t i = 1; i < drawn; ++i) {
        const float* ci = c + 4 * i;
        float t[2] = {ci[-4] - ci[0], ci[-3] - ci[1]};
        const float lt = Length2(t[0], t[1]);
        if (i + 1 < drawn && lt > 1e-7f) {
            const float n[2] = {ci[0] - ci[4], ci[1] - ci[5]};
            const float ln = Length2(n[0], n[1]);
            const float dot = ln > 0.0f ? (t[0] * n[0] + t[1] * n[1]) / (lt * ln) : 0.0f;
            // Where the path turns back, the outgoing direction is reversed before it is added,
            // since the two would otherwise cancel. For t = (1,0) and n = (-1,0) the factor is -1
            // and the sum is (2,0), not (0,0).
            const float k = dot > 0.0f ? 1.0f : -1.0f;
            t[0] += k * n[0], t[1] += k * n[1];
        }
        const float l = Length2(t[0], t[1]);
        if (l > 1e-7f) {
            dir[0] = sign * t[1] / l;
            dir[1] = -sign * t[0] / l;
        }
        const float hw = headHalf + float(i) * m_widthStep;
        float R[2] = {ci[0] + dir[0] * hw, ci[1] + dir[1] * hw};
        float S[2] = {ci[0] - dir[0] * hw, ci[1] - dir[1] * hw};
        const float* P = v[0];
        const float* Q = v[1];
        // True when the edges P-R and Q-S cross, which would twist the ribbon. For P = (0,1), Q =
        // (0,-1), R = (1,-1), S = (1,1) both products are -4, so R and S change places. The
        // flipped sign carries the exchange on to the normals of later rows.
        if (Side(P, R, Q) * Side(P, R, S) < 0.0f && Side(Q, S, P) * Side(Q, S, R) < 0.0f) {
            std::swap(R, S);
            sign = -sign;
        }
        m_pAccessor->SetPositionXYZ(uint32_t(2 * i), R[0], R[1], z);
        m_pAccessor->SetPositionXYZ(uint32_t(2 * i + 1), S[0], S[1], z);
        v[0][0] = R[0], v[0][1] = R[1], v[1][0] = S[0], v[1][1] = S[1];
    }
}

void Sgl2DLocusBelt::Rewrite() {
    const Sgl2DLocusBeltData& d = *m_pBlock;
    EscTexture* texture = m_pPrimitive->GetTextureEssence(0);
    const float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float* w = texture != nullptr ? texture->GetUVRect() : window;
    const int32_t pairs = m_vertexCount / 2;
    // Spreads the texture over the pairs drawn now, not over the full row count, so it covers a
    // ribbon that is still growing. A window from 0 to 0.5 with 5 pairs and a textureLength of 2
    // gives steps of 0.25 and ends at 1.0.
    const float step = pairs > 1 ? (w[2] - w[0]) / float(pairs - 1) * d.textureLength : 0.0f;
    const uint32_t c = m_pMaterial->GetColor();
    const uint32_t alpha = c >> 24, rgb = c & 0x00FFFFFFu;
    float u = w[0];
    for (int32_t i = 0; i < pairs; ++i) {
        // The last pair takes the tail alpha directly, because m_alphaStep is based on all
        // segments and a short ribbon would not get there. With 255 to 0 over 10 segments and 3
        // pairs, the inputs are 255, 229.5 and 0.
        const uint32_t factor = i == pairs - 1 ? SglAlphaFactor(float(d.tailAlpha))
                                               : SglAlphaFactor(float(d.headAlpha) + float(i) * m_alphaStep);
        const uint32_t colour = ((alpha * factor / 255u) << 24) | rgb;
        m_pAccessor->SetUV(uint32_t(2 * i), u, w[1]);
        m_pAccessor->SetUV(uint32_t(2 * i + 1), u, w[3]);
        m_pAccessor->SetColor(uint32_t(2 * i), colour);
        m_pAccessor->SetColor(uint32_t(2 * i + 1), colour);
        u += step;
    }
}

void Sgl2DLocusBelt::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const Sgl2DLocusBeltData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    const float dt = GetTimeStep();
    const float p[4] = {m_pWorld[12], m_pWorld[13], m_pWorld[14], 0.0f};
    // Compares the position with the newest sample in all three axes; more than historyLength
    // updates in a row without movement set state 0. State 3 goes to the other branch and clears
    // the counter, so a frozen belt does not restart by itself.
    if (State() != 3 &&
        Length2(Length2(p[0] - m_pHistory[0], p[1] - m_pHistory[1]), p[2] - m_pHistory[2]) < 1e-7f) {
        if (++m_still > d.historyLength) {
            SetState(0);
        }
    } else {
        m_still = 0;
    }
    // Handled in the same update that set the state. Filling all samples with the current position
    // keeps old path points from joining the new ribbon, and m_valid starts again from 0.
    if (State() == 0) {
        for (int32_t i = 0; i < d.historyLength; ++i) {
            std::memcpy(m_pHistory + 4 * i, p, sizeof(p));
        }
        m_valid = 0;
        m_still = 0;
        SetState(1);
    }
    // True when the step takes the accumulator past a whole number: 2.75 plus 0.5 gives 3.25 - 2 =
    // 1.25 and records, while 2.5 plus 0.25 gives 0.75 and does not. A long step still records a
    // single sample.
    if ((m_accumulator + dt) - std::floor(m_accumulator) >= 1.0f && State() != 3) {
        std::memmove(m_pHistory + 4, m_pHistory, sizeof(float) * 4 * size_t(d.historyLength - 1));
        if (m_valid < d.historyLength) {
            ++m_valid;
        }
        // The shift leaves slot 0 as it was, so outside state 1 the old head is repeated and the
        // tail catches up with it.
        if (State() == 1) {
            std::memcpy(m_pHistory, p, sizeof(p));
        }
    }
    if (m_valid > 1) {
        BuildRows();
        Rewrite();
        m_pPrimitive->GetPrimitive()->Reserved14();
    }
    m_accumulator += dt;
}

void Sgl2DLocusBelt::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_valid < 2) {
        return;
    }
    // The buffer is sized for the full ribbon; limiting the range keeps rows not written in this
    // update from being drawn.
    m_pPrimitive->GetPrimitive()->SetDrawRange(0, m_vertexCount);
    m_pPrimitive->Draw(sort, nullptr, 0);
}

float Sgl2DLocusBelt::GetCameraDistanceSq(LwkCamera*) {
    return m_pBlock != nullptr ? -m_pBlock->depth : 0.0f;
}

float Sgl2DLocusBelt::GetViewDepthSq(LwkCamera* camera) {
    return GetCameraDistanceSq(camera);
}
