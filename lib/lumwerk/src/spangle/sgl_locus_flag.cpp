/*
 * Draws a strip between two moving edges, each with its own newest-first history of points. Update
 * finds both edge points through EdgePoint, shifts the two histories together when the accumulated
 * time crosses a whole number, and calls BuildRows once two samples are valid. BuildRows resamples
 * each history into the same number of rows, so row i of one edge always pairs with row i of the
 * other, then applies the camera offset and the spread. Colours and texture coordinates are
 * updated after the rows, and Draw emits them as they stand. A node whose constructor failed does
 * nothing in Update and Draw.
 */
#include "spangle/sgl_locus_flag.h"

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

// Upper bound for the loaded history and segment counts, checked before they are used to size an
// allocation.
constexpr int32_t kMaxFlagCount = 1 << 20;

// Gives zeroed memory, or null when the allocation fails; the constructor gathers these failures
// and the destructor releases whatever was obtained.
void* AllocZeroed(size_t bytes) {
    void* p = LwkAllocObject(bytes, 16, __FILE__, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, bytes);
    }
    return p;
}

void FreeBlock(void* p) {
    if (p != nullptr) {
        LwkFreeObject(p, __FILE__, __LINE__);
    }
}

float Distance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void Midpoint(const float* a, const float* b, float* out) {
    for (int k = 0; k < 3; ++k) {
        out[k] = (a[k] + b[k]) * 0.5f;
    }
}

// The colour of row k of an edge: its alpha faded from head to tail.
uint32_t RowColour(uint32_t colour, int32_t headAlpha, int32_t tailAlpha, int32_t segments, int32_t k) {
    // Head and tail alpha scale the edge colour's own alpha. For an edge alpha of 255, a head of
    // 255, a tail of 55 and 4 segments, row 2 gets 255 - 200 / 4 * 2 = 155.
    const float a = float(colour >> 24);
    const float f = a * float(headAlpha) / 255.0f +
                    a * (float(tailAlpha) - float(headAlpha)) / 255.0f / float(segments) * float(k);
    return (SglAlphaFactor(f) << 24) | (colour & 0x00FFFFFFu);
}

} // namespace

SglLocusFlag::SglLocusFlag(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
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
    m_pBlock = static_cast<const SglLocusFlagData*>(SglTypeData(this, sizeof(SglLocusFlagData)));
    // Written as a negated comparison so that a NaN texture length fails as well; Update divides
    // by it.
    if (m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr ||
        !(m_pBlock->textureLength >= 1e-7f)) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const SglLocusFlagData& d = *m_pBlock;
    m_segments = d.segments;
    // The linear case is held to one segment per pair of samples: a history of 8 with 20 segments
    // becomes 7 segments and 8 rows, which lets Resample copy a full history directly.
    if (d.interpolation == 0 && m_segments > d.historyLength - 1) {
        m_segments = d.historyLength - 1;
    }
    if (m_segments < 1 || d.historyLength < 2 || m_segments >= kMaxFlagCount || d.historyLength >= kMaxFlagCount) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    m_rows = m_segments + 1;
    m_vertexCount = m_rows * 2;
    // Failures are collected over both edges instead of returning at once; the primitive is then
    // not created, and the null test after it fails the node.
    bool ok = true;
    for (int e = 0; e < 2; ++e) {
        m_pHistory[e] = static_cast<float*>(AllocZeroed(sizeof(float) * 4 * size_t(d.historyLength)));
        m_pCentres[e] = static_cast<float*>(AllocZeroed(sizeof(float) * 4 * size_t(m_rows)));
        ok = ok && m_pHistory[e] != nullptr && m_pCentres[e] != nullptr;
        if (d.interpolation == 1) {
            m_pSpline[e] = new LwkInterpolationKBSpline(0);
            ok = ok && m_pSpline[e] != nullptr;
        }
    }
    m_pRows = static_cast<SglLocusFlagRow*>(AllocZeroed(sizeof(SglLocusFlagRow) * size_t(m_rows)));
    m_pPrimitive = ok && m_pRows != nullptr ? new LwkSglDynamicPrimitive(this) : nullptr;
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    // The base colours are kept apart from the drawn ones, so that a later material change blends
    // from the edge colours and not from an already blended result.
    for (int32_t k = 0; k < m_rows; ++k) {
        SglLocusFlagRow& r = m_pRows[k];
        r.baseA = RowColour(d.edges[0].color, d.headAlpha, d.tailAlpha, m_segments, k);
        r.baseB = RowColour(d.edges[1].color, d.headAlpha, d.tailAlpha, m_segments, k);
        r.colourA = r.baseA;
        r.colourB = r.baseB;
        r.u = float(k) * d.textureLength / float(m_segments);
    }
}

// The world matrix and the parameters are detached from the base class before they are freed, so
// it is not left holding pointers to released memory.
SglLocusFlag::~SglLocusFlag() {
    delete m_pPrimitive;
    FreeBlock(m_pRows);
    for (int e = 0; e < 2; ++e) {
        delete m_pSpline[e];
        FreeBlock(m_pCentres[e]);
        FreeBlock(m_pHistory[e]);
    }
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    if (m_pParamValues != nullptr) {
        SetParams(nullptr, 0);
        SglFreeParams(m_pParamValues, 1);
    }
}

// A node that failed to construct is still returned, so the caller must test IsFailed.
LwkSpangle* SglLocusFlag::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                 const LwkSpangleCreateParams* params) {
    return new SglLocusFlag(parent, data, node, params);
}

int32_t SglLocusFlag::State() const {
    return m_pParamValues[0].GetInt();
}

void SglLocusFlag::SetState(int32_t state) {
    m_pParamValues[0].SetInt(state);
}

// Works out where edge e is now: a frame F is built from the edge's source and offset, and the
// node's own position is carried through it. The result is also stored in m_last for frames in
// which the search has no starting node.
void SglLocusFlag::EdgePoint(int e, float* out) {
    const SglLocusFlagEdge& edge = m_pBlock->edges[e];
    const float* W = m_pWorld;
    float F[16];
    LwkMatrixIdentity(F);
    // Source 0 uses no other node: F is a plain shift, so the point is the node's position plus
    // the offset.
    if (edge.source == 0) {
        F[12] = edge.offset[0], F[13] = edge.offset[1], F[14] = edge.offset[2];
    } else {
        if (edge.source >= 1 && edge.source <= 4) {
            LwkSpangle* target = nullptr;
            if (edge.source == 1) {
                target = GetParent();
            } else {
                // Sources 2, 3 and 4 search by node id from this node, its parent or the root.
                // Without a start node the edge stays at its previous point.
                LwkSpangle* start = edge.source == 2 ? this : edge.source == 3 ? GetParent() : GetRoot();
                if (start == nullptr) {
                    std::memcpy(out, m_last[e], sizeof(float) * 3);
                    return;
                }
                target = start->FindByNodeId(edge.nodeId);
            }
            // If no target or matrix is found, m_target keeps the matrix last copied into it, and
            // the frame below is built from that.
            if (target != nullptr && target->GetWorldMatrix() != nullptr) {
                std::memcpy(m_target, target->GetWorldMatrix(), sizeof(m_target));
                // A negative index means the target's whole matrix is used and not one of its
                // coordinates.
                if (edge.coordIndex >= 0) {
                    target->GetCoordinateByIndex(m_target, m_target, edge.coordIndex);
                }
            }
        }
        const float* M = m_target;
        // Position only ignores the target's rotation and scale: a node at (1, 0, 0), an offset of
        // (0, 2, 0) and a target at (10, 0, 0) give (11, 2, 0). Otherwise both the offset and the
        // node's position are turned by the target's matrix.
        if (edge.positionOnly == 1) {
            F[12] = edge.offset[0] + M[12], F[13] = edge.offset[1] + M[13], F[14] = edge.offset[2] + M[14];
        } else {
            std::memcpy(F, M, sizeof(F));
            float moved[3];
            SglTransformPoint(M, edge.offset, moved);
            F[12] = moved[0], F[13] = moved[1], F[14] = moved[2];
        }
    }
    float p[3];
    SglTransformPoint(F, W + 12, p);
    std::memcpy(out, p, sizeof(p));
    std::memcpy(m_last[e], p, sizeof(p));
}

// Spreads the valid samples of edge e over all m_rows centres in c. At least two samples must be
// valid. While the history fills, the rows simply lie closer together: 3 samples over 5 rows give
// a span of 0.5, so row 3 lies halfway between samples 1 and 2.
void SglLocusFlag::Resample(int e, float* c) {
    const SglLocusFlagData& d = *m_pBlock;
    const float* s = m_pHistory[e];
    const int32_t last = d.historyLength - 1;
    const float span = float(m_valid - 1) / float(m_rows - 1);
    // With a full history and as many rows as samples each row would land on a sample, so the
    // block is copied.
    if (d.interpolation == 0 && d.historyLength == m_rows && m_valid == m_rows) {
        std::memcpy(c, s, sizeof(float) * 4 * size_t(m_rows));
        return;
    }
    std::memcpy(c, s, sizeof(float) * 4);
    if (d.interpolation == 0) {
        for (int32_t i = 1; i + 1 < m_rows; ++i) {
            // The whole part of g picks the sample and the fraction blends towards the next one;
            // clamping keeps both indices inside the history.
            const float g = float(i) * span;
            int32_t k = int32_t(std::floor(g));
            k = k < 0 ? 0 : k > last ? last : k;
            const int32_t n = k < last ? k + 1 : k;
            const float f = g - float(k);
            for (int a = 0; a < 3; ++a) {
                c[4 * i + a] = s[4 * k + a] + (s[4 * n + a] - s[4 * k + a]) * f;
            }
        }
    } else if (m_pSpline[e] != nullptr) {
        LwkInterpolationKBSpline& spline = *m_pSpline[e];
        spline.Allocate(m_valid);
        // Each key's time is its sample index, so the spline takes the same fractional positions
        // as the linear case.
        for (int32_t i = 0; i < m_valid; ++i) {
            spline.SetKey(i, float(i), s[4 * i], s[4 * i + 1], s[4 * i + 2], 0, 0, 0, 0, 0);
        }
        spline.Prepare();
        for (int32_t j = 1; j + 1 < m_rows; ++j) {
            spline.Evaluate(c + 4 * j, float(j) * span);
        }
    }
    // The last row is pinned to the oldest valid sample, as the first is to the newest, so the
    // ends are exact for both kinds of interpolation.
    std::memcpy(c + 4 * (m_rows - 1), s + 4 * (m_valid - 1), sizeof(float) * 4);
}

// Changes the resampled centres and not the histories, so the offset and the spread are applied
// afresh each frame and do not build up.
void SglLocusFlag::BuildRows() {
    const SglLocusFlagData& d = *m_pBlock;
    Resample(0, m_pCentres[0]);
    Resample(1, m_pCentres[1]);
    float* A = m_pCentres[0];
    float* B = m_pCentres[1];
    if (std::fabs(d.cameraOffset) > 1e-7f) {
        float cam[4] = {0, 0, 0, 0};
        LwkEnv* env = LwkGetEnv();
        if (env != nullptr && env->GetCamera() != nullptr) {
            env->GetCamera()->GetPosition(cam);
        }
        // The direction is taken from the head of edge 0 and used for both edges and all rows, so
        // the strip moves towards the camera without changing shape.
        float towards[3] = {cam[0] - A[0], cam[1] - A[1], cam[2] - A[2]};
        SglUnit3(towards);
        for (int32_t i = 0; i < m_rows; ++i) {
            for (int k = 0; k < 3; ++k) {
                A[4 * i + k] += towards[k] * d.cameraOffset;
                B[4 * i + k] += towards[k] * d.cameraOffset;
            }
        }
    }
    const SglLocusFlagEdge& ea = d.edges[0];
    const SglLocusFlagEdge& eb = d.edges[1];
    if (ea.spread == 1 || ea.spread == 2 || eb.spread == 1 || eb.spread == 2) {
        // The sine spread covers half a turn over the strip: nothing at the head, the full amount
        // in the middle and about nothing at the tail.
        const int32_t step = LwkDegreesToAngle16(180.0f / float(m_segments));
        for (int32_t i = 1; i < m_rows; ++i) {
            // Taken before either edge moves, so both spread along the same line, in opposite
            // directions for positive amounts. With a gap of 2, an amount of 0.5 and row 4 of 8,
            // the linear form moves an edge by 0.5 and the sine form by 1.
            const float diff[3] = {A[4 * i] - B[4 * i], A[4 * i + 1] - B[4 * i + 1], A[4 * i + 2] - B[4 * i + 2]};
            const float linear = float(i) / float(m_segments);
            const float sine = LwkSin16(int32_t((int64_t(i) * step) & 0xFFFF));
            const float fa = ea.spread == 1 ? linear * ea.spreadAmount : ea.spread == 2 ? sine * ea.spreadAmount : 0.0f;
            const float fb = eb.spread == 1 ? linear * eb.spreadAmount : eb.spread == 2 ? sine * eb.spreadAmount : 0.0f;
            for (int k = 0; k < 3; ++k) {
                A[4 * i + k] += diff[k] * fa;
                B[4 * i + k] -= diff[k] * fb;
            }
        }
    }
    for (int32_t i = 0; i < m_rows; ++i) {
        std::memcpy(m_pRows[i].a, A + 4 * i, sizeof(float) * 4);
        std::memcpy(m_pRows[i].b, B + 4 * i, sizeof(float) * 4);
    }
}

void SglLocusFlag::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const SglLocusFlagData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    const float dt = GetTimeStep();
    float points[2][4] = {};
    // Both points are found before the state is looked at, because a restart fills the histories
    // with them.
    EdgePoint(0, points[0]);
    EdgePoint(1, points[1]);
    // Filling both histories with the present points wipes out the old path; drawing starts again
    // once two samples have been recorded.
    if (State() == 0) {
        for (int e = 0; e < 2; ++e) {
            for (int32_t i = 0; i < d.historyLength; ++i) {
                std::memcpy(m_pHistory[e] + 4 * i, points[e], sizeof(points[e]));
            }
        }
        m_valid = 0;
        SetState(1);
    }
    // Records when the time passes a whole number, at most once per Update: 1.8 plus 0.4 gives 2.2
    // - 1 = 1.2 and records. State 3 stops the shifting, so the histories hold still.
    if ((m_accumulator + dt) - std::floor(m_accumulator) >= 1.0f && State() != 3) {
        for (int e = 0; e < 2; ++e) {
            // Both edges shift in the same step, which keeps their samples paired. In any state
            // other than 1 the newest point is left doubled, and the older ones close up on it.
            std::memmove(m_pHistory[e] + 4, m_pHistory[e], sizeof(float) * 4 * size_t(d.historyLength - 1));
            if (State() == 1) {
                std::memcpy(m_pHistory[e], points[e], sizeof(points[e]));
            }
        }
        if (m_valid < d.historyLength) {
            ++m_valid;
        }
        // The scroll grows by the distance the middle of the strip moved with this sample,
        // measured in texture lengths.
        if (m_valid > 1) {
            float m0[3], m1[3];
            Midpoint(m_pHistory[0], m_pHistory[1], m0);
            Midpoint(m_pHistory[0] + 4, m_pHistory[1] + 4, m1);
            m_scroll += Distance(m0, m1) / d.textureLength;
        }
    }
    if (m_valid > 1) {
        // Must come before the texture pass, which measures the distance between finished rows.
        BuildRows();
        if (m_pMaterial->IsChanged()) {
            const uint32_t c = m_pMaterial->GetColor();
            for (int32_t i = 0; i < m_rows; ++i) {
                m_pRows[i].colourA = LwkColorBlend(m_pRows[i].baseA, c, 4);
                m_pRows[i].colourB = LwkColorBlend(m_pRows[i].baseB, c, 4);
            }
        }
        const float* w = m_pTexture->GetUVRect();
        // The fixed mapping depends on the texture's rectangle and not on the path, so it is
        // recomputed just when that changes. A rectangle from 0 to 1 with a length of 3 runs u
        // from 0 to 3.
        if (d.textureByDistance == 0 && m_pTexture->IsUVRectChanged()) {
            for (int32_t i = 0; i < m_rows; ++i) {
                m_pRows[i].u = w[0] + float(i) * (w[2] - w[0]) / float(m_segments) * d.textureLength;
            }
            m_top = w[1], m_bottom = w[3];
            m_pTexture->ClearUVRectChanged();
        } else if (d.textureByDistance != 0) {
            float step = 0.0f;
            // Falling away from the head by the travelled distance keeps the pattern where it was
            // laid: if the head moves 3 with a length of 6, the scroll goes from 2 to 2.5 and the
            // row at the old head still gets 2.
            m_pRows[0].u = m_scroll;
            for (int32_t i = 0; i + 1 < m_rows; ++i) {
                // The last segment takes over the step of the one before it instead of being
                // measured.
                if (i + 2 < m_rows) {
                    float mi[3], mn[3];
                    Midpoint(m_pRows[i].a, m_pRows[i].b, mi);
                    Midpoint(m_pRows[i + 1].a, m_pRows[i + 1].b, mn);
                    step = Distance(mi, mn) / d.textureLength;
                }
                m_pRows[i + 1].u = m_pRows[i].u - step;
            }
            m_top = w[1], m_bottom = w[3];
        }
    }
    m_accumulator += dt;
}

void SglLocusFlag::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_valid < 2) {
        return;
    }
    // All rows are drawn from the second sample on, so the count is constant and must match the
    // two vertices per row added below. No matrix is passed.
    if (!m_pPrimitive->Begin(sort, LWK_VERTEX_PCT, uint32_t(m_vertexCount), 0, LWK_PRIM_TRIANGLE_STRIP, nullptr,
                             0)) {
        return;
    }
    LwkDynamicPrimitive* prim = m_pPrimitive->GetPrimitive();
    for (int32_t i = 0; i < m_rows; ++i) {
        const SglLocusFlagRow& r = m_pRows[i];
        // Edge 0 carries the top of the texture and edge 1 the bottom; alternating them gives the
        // strip its zigzag order.
        prim->AddVertexColorUV(r.a[0], r.a[1], r.a[2], r.colourA, r.u, m_top);
        prim->AddVertexColorUV(r.b[0], r.b[1], r.b[2], r.colourB, r.u, m_bottom);
    }
    m_pPrimitive->End();
}
