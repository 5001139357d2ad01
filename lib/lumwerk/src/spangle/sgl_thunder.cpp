/*
 * Draws a jagged ribbon along control points as a triangle strip, two vertices for each bolt
 * point, turned towards the camera. The constructor lays base points through the controls, gives
 * them colours and widths, and shifts them at random into the displaced shape that is drawn. Each
 * update follows attached nodes, reshapes the bolt when its interval has passed, and runs growth,
 * hold and retraction by narrowing the vertex range and putting a tip pair at its moving end. Draw
 * and AddToBatch both write through Emit, which reads the range and tip left by the last update.
 */
#include "spangle/sgl_thunder.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lw_curve.h"
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_affine.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_trail_common.h"
#include "spangle/sgl_particle_common.h"

#include <cmath>
#include <cstring>

namespace {

// No loaded segment count may ask for more bolt points than this.
constexpr int32_t kMaxBoltSegments = 1 << 20;

// A zero vector stays zero instead of becoming NaN, so a bolt point without a usable side
// direction simply gets no width.
void Normalise3(float* v) {
    const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (q != 0.0f && q != 1.0f) {
        const float l = std::sqrt(q);
        v[0] /= l, v[1] /= l, v[2] /= l;
    }
}

} // namespace

SglThunder::SglThunder(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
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
    m_pBlock = static_cast<const SglThunderData*>(SglTypeData(this, sizeof(SglThunderData)));
    if (m_pBlock != nullptr) {
        m_pControls = m_pBlock->controlPoints.get();
        // Two controls are the least the walks can start with, as they read controls 0 and 1 at
        // once, and at least one segment is needed because the count is a divisor. A rejected
        // block becomes null, so the single test below covers it.
        if (m_pBlock->controlCount < 2 || m_pControls == nullptr ||
            !SglArrayInNodeTable(GetData(), m_pControls, m_pBlock->controlCount, sizeof(SglThunderPoint)) ||
            m_pBlock->segments < 1 || m_pBlock->segments >= kMaxBoltSegments) {
            m_pBlock = nullptr;
        }
    }
    if (m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const SglThunderData& d = *m_pBlock;
    // Four segments give 5 points and 10 vertices.
    m_pointCount = d.segments + 1;
    m_fullCount = m_vertexCount = d.segments * 2 + 2;
    // Growth runs in segments per unit of time: 4 segments over a grow time of 2 give a speed of
    // 2. A time of nearly zero skips the phase and the division.
    if (d.growTime > 1e-7f) {
        m_phase = GROWING;
        m_speed = float(d.segments) / d.growTime;
    }
    const size_t bytes = sizeof(SglThunderBoltPoint) * size_t(m_pointCount);
    m_pPoints = static_cast<SglThunderBoltPoint*>(LwkAllocObject(bytes, 16, __FILE__, __LINE__));
    if (m_pPoints == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    // BuildBase can return without writing, when the interpolation is neither 0 nor 1 or the
    // spline is not ready. Zeroed points then lie at the origin instead of holding random memory.
    std::memset(m_pPoints, 0, bytes);
    if (d.interpolation == 1) {
        m_pSpline = new LwkInterpolationKBSpline(0);
        if (m_pSpline == nullptr) {
            m_pBlock = nullptr;
            SetFailed();
            return;
        }
    }
    // Displace reads the base positions and width factors, so it must come after the builders that
    // write them.
    BuildBase(false);
    BuildColours();
    BuildWidths();
    Displace(0.0f);
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        m_pBlock = nullptr;
        SetFailed();
    }
}

SglThunder::~SglThunder() {
    delete m_pSpline;
    if (m_pPoints != nullptr) {
        LwkFreeObject(m_pPoints, __FILE__, __LINE__);
    }
    // The base must let go of the matrix before its memory is freed.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    delete m_pPrimitive;
}

LwkSpangle* SglThunder::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                               const LwkSpangleCreateParams* params) {
    return new SglThunder(parent, data, node, params);
}

// This tells whether a control is set up to follow a node, not whether that node was found.
// BuildBase uses it to choose the points a rebuild may move.
bool SglThunder::IsAttached(int32_t k) const {
    const SglThunderPoint& p = m_pControls[k];
    return p.nodeId >= 0 && p.searchFrom >= 0 && p.searchFrom <= 2;
}

void SglThunder::ControlPosition(int32_t k, float* out) {
    const SglThunderPoint& p = m_pControls[k];
    for (int c = 0; c < 3; ++c) {
        // Each call draws a new random place in the box between the two corners, so asking twice
        // for the same control gives two positions.
        out[c] = LwkRandomRangeF(p.cornerB[c], p.cornerA[c]);
    }
    if (p.nodeId < 0) {
        return;
    }
    LwkSpangle* start = p.searchFrom == 0 ? this : p.searchFrom == 1 ? GetParent() : p.searchFrom == 2 ? GetRoot() : nullptr;
    if (start == nullptr) {
        return;
    }
    // Set before the search, so a node that does not exist yet is looked for again at each update.
    // Until it is found the point is taken in the bolt's own space.
    m_attached = 1;
    LwkSpangle* target = start->FindByNodeId(p.nodeId);
    if (target == nullptr) {
        return;
    }
    float in[3] = {out[0], out[1], out[2]};
    if (p.coordIndex < 0) {
        const float* w = target->GetWorldMatrix();
        if (w == nullptr) {
            return;
        }
        float world[3], inverse[16];
        SglTransformPoint(w, in, world);
        // The point goes from the target's space to the world and back into the bolt's. The
        // inverse is made in a copy because the inversion works in place and m_pWorld is still
        // needed; m_pWorld must be up to date by now.
        std::memcpy(inverse, m_pWorld, sizeof(inverse));
        LwkInvertAffineMatrix(inverse);
        SglTransformPoint(inverse, world, out);
    } else {
        float identity[16], m[16];
        LwkMatrixIdentity(identity);
        LwkMatrixIdentity(m);
        target->GetCoordinateByIndex(identity, m, p.coordIndex);
        SglTransformPoint(m, in, out);
    }
}

void SglThunder::BuildBase(bool rebuild) {
    const SglThunderData& d = *m_pBlock;
    const int32_t n = d.controlCount;
    // The step is measured in control intervals per segment: 3 controls over 4 segments give 0.5.
    const float step = float(n - 1) / float(d.segments);
    // Keys sit at times 0 to n - 1, so the step can be used directly as spline time. The curve is
    // rebuilt whole whatever the rebuild flag says, so free controls take a new random place too.
    if (d.interpolation == 1) {
        m_pSpline->Allocate(n);
        for (int32_t k = 0; k < n; ++k) {
            float p[3];
            ControlPosition(k, p);
            m_pSpline->SetKey(k, float(k), p[0], p[1], p[2], 0, 0, 0, 0, 0);
        }
        m_pSpline->Prepare();
        // The points keep the bases they had if the spline cannot be evaluated.
        if (!m_pSpline->IsReady()) {
            return;
        }
        for (int32_t j = 0; j < m_pointCount; ++j) {
            m_pSpline->Evaluate(m_pPoints[j].base, float(j) * step);
            m_pPoints[j].base[3] = 0.0f;
        }
        return;
    }
    if (d.interpolation != 0) {
        return;
    }
    // With as many controls as points there is nothing to interpolate. On a rebuild only attached
    // controls are copied, since the others have just drawn a new random place and would jump.
    if (n == m_pointCount) {
        for (int32_t k = 0; k < n; ++k) {
            float p[3];
            ControlPosition(k, p);
            if (!rebuild || IsAttached(k)) {
                std::memcpy(m_pPoints[k].base, p, sizeof(p));
            }
        }
        return;
    }
    float a[3], b[3];
    ControlPosition(0, a);
    ControlPosition(1, b);
    int32_t k = 0;
    float t = 0.0f;
    // The walk keeps a position t between controls k and k + 1. With 3 controls and 4 segments,
    // points 0, 1 and 2 use t = 0, 0.5 and 1 in the first pair; then 1.5 wraps to 0.5 in the
    // second pair for point 3.
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // The last point is forced onto the end control, so rounding in the summed steps cannot
        // leave the bolt short.
        const float u = i == m_pointCount - 1 ? 1.0f : t;
        // A point moves on a rebuild only if one end of its pair is attached; the rest keep their
        // earlier base.
        if (!rebuild || IsAttached(k) || (k + 1 < n && IsAttached(k + 1))) {
            for (int c = 0; c < 3; ++c) {
                m_pPoints[i].base[c] = a[c] + (b[c] - a[c]) * u;
            }
        }
        t += step;
        if (t > 1.0f) {
            t -= std::floor(t);
            if (k + 1 < n - 1) {
                ++k;
                std::memcpy(a, b, sizeof(a));
                ControlPosition(k + 1, b);
            } else {
                t = 1.0f;
            }
        }
    }
}

void SglThunder::BuildWidths() {
    const SglThunderData& d = *m_pBlock;
    const int32_t n = d.controlCount;
    auto width = [this](int32_t k) {
        const SglThunderPoint& p = m_pControls[k];
        // A negative lower width means a fixed width, otherwise one is drawn between the two
        // limits.
        return p.widthLow >= 0.0f ? LwkRandomRangeF(p.widthLow, p.width) : p.width;
    };
    if (n == m_pointCount) {
        for (int32_t k = 0; k < n; ++k) {
            m_pPoints[k].widthFactor = width(k);
        }
        return;
    }
    const float step = float(n - 1) / float(d.segments);
    float wa = width(0), wb = width(1);
    int32_t k = 0;
    float t = 0.0f;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // The same walk as in BuildBase, so widths line up with the positions. This factor scales
        // the random width that Displace draws at each reshaping.
        m_pPoints[i].widthFactor = LwkLerpF(wa, wb, i == m_pointCount - 1 ? 1.0f : t);
        t += step;
        if (t > 1.0f) {
            t -= std::floor(t);
            if (k + 1 < n - 1) {
                ++k;
                wa = wb;
                wb = width(k + 1);
            } else {
                t = 1.0f;
            }
        }
    }
}

void SglThunder::BuildColours() {
    const SglThunderData& d = *m_pBlock;
    const int32_t n = d.controlCount;
    const uint32_t material = m_pMaterial->GetColor();
    auto colour = [this](int32_t k) { return LwkColorRandom(m_pControls[k].colorB, m_pControls[k].colorA); };
    uint32_t ca = colour(0), cb = colour(1);
    if (n == m_pointCount) {
        for (int32_t k = 0; k < n; ++k) {
            // Each control's random colour is combined with the material's, so a new material
            // colour means building all of them again.
            m_pPoints[k].colour = LwkColorBlend(colour(k), material, 4);
        }
    } else {
        const float step = float(n - 1) / float(d.segments);
        int32_t k = 0;
        float t = 0.0f;
        for (int32_t i = 0; i < m_pointCount; ++i) {
            // The two control colours are mixed first and the material is applied to the result,
            // as in the direct case.
            m_pPoints[i].colour = LwkColorBlend(LwkColorLerp(ca, cb, i == m_pointCount - 1 ? 1.0f : t), material, 4);
            t += step;
            if (t > 1.0f) {
                t -= std::floor(t);
                if (k + 1 < n - 1) {
                    ++k;
                    ca = cb;
                    cb = colour(k + 1);
                } else {
                    t = 1.0f;
                }
            }
        }
    }
    // Without this Update would see a change each time and draw new random colours on every call.
    m_pMaterial->ClearChanged();
}

void SglThunder::Displace(float dt) {
    const SglThunderData& d = *m_pBlock;
    // Inside the interval the shape is kept and only time is added. With interval 0.1 and steps of
    // 0.04 the timer goes 0.04, 0.08, 0.12 and the fourth call reshapes. An interval of 0 reshapes
    // on every call, and so does a timer below zero on its first.
    if (m_regenTimer >= -1e-7f && m_regenTimer < d.regenInterval) {
        m_regenTimer += dt;
        return;
    }
    for (int32_t i = 0; i < m_pointCount; ++i) {
        SglThunderBoltPoint& p = m_pPoints[i];
        const bool first = i == 0, last = i == m_pointCount - 1;
        // A pinned end stays exactly on its base, so it remains joined to its control while the
        // rest jitters.
        if ((first && d.pinStart != 0) || (last && d.pinEnd != 0)) {
            std::memcpy(p.displaced, p.base, sizeof(float) * 3);
        } else {
            float v[3];
            v[0] = LwkRandomF(2.0f) - 1.0f;
            v[1] = LwkRandomF(2.0f) - 1.0f;
            v[2] = LwkRandomF(2.0f) - 1.0f;
            // Making the direction unit length leaves the distance to r alone, which the jitter
            // value scales.
            Normalise3(v);
            const float r = LwkRandomF(d.jitter);
            for (int c = 0; c < 3; ++c) {
                p.displaced[c] = p.base[c] + v[c] * r;
            }
        }
        // Half the width is stored because Emit goes that far to each side of the point. A tapered
        // end has none, so its two vertices meet in a point.
        p.halfWidth = (first && d.taperStart != 0) || (last && d.taperEnd != 0)
                          ? 0.0f
                          : LwkRandomRangeF(d.widthMin, d.widthMax) * 0.5f * p.widthFactor;
    }
    m_regenTimer = 0.0f;
}

void SglThunder::Tip(int32_t n, float f, bool taper, int32_t index) {
    const SglThunderData& d = *m_pBlock;
    const float* a = m_pPoints[n].base;
    // At the last point there is no next one, so the tip stays on that point instead of reading
    // past the array.
    const float* b = m_pPoints[n + 1 < m_pointCount ? n + 1 : n].base;
    float tip[3];
    for (int c = 0; c < 3; ++c) {
        // A fraction of 0.25 puts the tip a quarter of the way from point n to the next.
        tip[c] = (1.0f - f) * a[c] + f * b[c];
    }
    const float h = taper ? 0.0f : LwkRandomRangeF(d.widthMin, d.widthMax) * 0.5f;
    m_tip[0][0] = tip[0] - h, m_tip[0][1] = tip[1], m_tip[0][2] = tip[2];
    m_tip[1][0] = tip[0] + h, m_tip[1][1] = tip[1], m_tip[1][2] = tip[2];
    // The pair is remembered by vertex number so that Emit can put it in place of the regular pair
    // there.
    m_tipIndex[0] = index;
    m_tipIndex[1] = index + 1;
}

void SglThunder::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const SglThunderData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    const float dt = GetTimeStep();
    // Attached nodes may have moved, so the bases are rebuilt before Displace reads them. The
    // drawn positions follow only at the next reshaping.
    if (m_attached != 0) {
        BuildBase(true);
    }
    Displace(dt);
    if (m_pMaterial->IsChanged()) {
        BuildColours();
    }
    // Applied after BuildBase, which inverts m_pWorld to bring attached points into the bolt's
    // space and would otherwise take the offset into them.
    SglApplyCameraOffset(m_pWorld, d.cameraOffset);
    // The full range and an empty tip are restored first, so a phase that narrows nothing draws
    // the whole bolt.
    m_vertexCount = m_fullCount;
    m_tipIndex[0] = m_tipIndex[1] = -1;
    std::memset(m_tip, 0, sizeof(m_tip));
    if (m_phase == GROWING) {
        m_progress += m_speed * dt;
        // Held below 1e9 (NaN too): a count that far past the bolt ends the growth.
        const float whole = std::floor(std::fmin(m_progress, 1e9f));
        const float f = m_progress - whole;
        // With 4 segments and progress 1.25, whole is 1 and the count is 6: points 0 and 1 are
        // drawn, and the pair of point 2 is replaced by a tip a quarter of the way from point 1.
        // At progress 4 the count would be 12, past the full 10, so growth ends.
        const int64_t count = 2 * int64_t(whole) + 4;
        if (m_phaseTime > d.growTime || count > m_fullCount) {
            m_phase = FULL;
            m_progress = 0.0f;
            m_phaseTime = 0.0f;
        } else {
            m_vertexCount = int32_t(count);
            Tip(int32_t(whole), f, d.taperStart != 0, m_vertexCount - 2);
        }
    }
    // A hold time of nearly zero keeps the bolt for good. The phases are tested in order within
    // one update, so a retraction that starts here already moves below.
    if (m_phase == FULL && d.holdTime > 1e-7f && m_phaseTime >= d.holdTime) {
        if (d.retractTime > 1e-7f) {
            m_phase = RETRACTING;
            m_progress = 0.0f;
            m_speed = float(d.segments) / (d.retractTime + 1.0f);
            m_phaseTime = 0.0f;
        } else {
            m_phase = GONE;
        }
    }
    if (m_phase == RETRACTING) {
        if (m_phaseTime > d.retractTime) {
            m_phase = GONE;
        } else {
            m_progress += m_speed * dt;
            const float whole = std::floor(std::fmin(m_progress, 1e9f));
            // Retraction drops pairs from the start: with 4 segments and progress 1.25 the first
            // vertex is 2, so point 0 is gone and point 1's pair becomes the tip. When only the
            // last pair would remain there is no segment to draw and the bolt is gone.
            const int64_t first = 2 * int64_t(whole);
            if (first >= m_fullCount - 2) {
                m_phase = GONE;
            } else {
                m_firstVertex = int32_t(first);
                Tip(int32_t(whole), m_progress - whole, d.taperEnd != 0, m_firstVertex);
            }
        }
    }
    // Time is added after the tests, so a phase that has just begun is first judged at time 0.
    m_phaseTime += dt;
}

void SglThunder::Emit(LwkDynamicPrimitive* prim, bool transform, bool extras) {
    const SglThunderData& d = *m_pBlock;
    // Side directions are worked out in the bolt's own space, so the camera is brought there
    // through the inverse. Without a camera the bolt's origin stands in for it.
    float inverse[16];
    std::memcpy(inverse, m_pWorld, sizeof(inverse));
    LwkInvertAffineMatrix(inverse);
    float cam[3] = {0.0f, 0.0f, 0.0f};
    LwkEnv* env = LwkGetEnv();
    if (env != nullptr && env->GetCamera() != nullptr) {
        float c[4];
        env->GetCamera()->GetPosition(c);
        SglTransformPoint(inverse, c, cam); // the camera in the bolt's space
    }
    const float* w = m_pTexture->GetUVRect();
    // A texture window from 0 to 0.5 over 4 segments with repeat 2 gives 0.25 per point, so u ends
    // at 1.0 and runs past the window.
    const float du = (w[2] - w[0]) / float(d.segments) * d.textureRepeat;
    const float top = w[1], bottom = w[3], middle = (top + bottom) / 2;
    bool firstVertex = true;
    float last[3] = {0, 0, 0}, lastUV[2] = {0, 0};
    uint32_t lastColour = 0;
    auto put = [&](const float* p, uint32_t colour, float u, float v) {
        float q[3] = {p[0], p[1], p[2]};
        if (transform) {
            SglTransformPoint(m_pWorld, p, q);
        }
        // In a batch the first vertex is written twice here and the last twice after the loop. The
        // flat triangles this makes join separate strips without anything showing between them.
        if (firstVertex && extras) {
            prim->AddVertexColorUV(q[0], q[1], q[2], colour, u, v);
        }
        firstVertex = false;
        prim->AddVertexColorUV(q[0], q[1], q[2], colour, u, v);
        std::memcpy(last, q, sizeof(last));
        lastUV[0] = u, lastUV[1] = v, lastColour = colour;
    };
    if (extras && m_firstVertex > 0) {
        firstVertex = false; // the extra copy only when the bolt starts at its first point
    }
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // Point i owns vertices 2i and 2i + 1, so the range cuts whole pairs.
        if (2 * i < m_firstVertex || 2 * i >= m_vertexCount) {
            continue;
        }
        const SglThunderBoltPoint& p = m_pPoints[i];
        const float u = w[0] + float(i) * du;
        if (2 * i == m_tipIndex[0]) {
            const bool mid = (d.taperEnd != 0 && m_firstVertex > 0) || (d.taperStart != 0 && m_firstVertex == 0);
            put(m_tip[0], p.colour, u, mid ? middle : top);
            put(m_tip[1], p.colour, u, mid ? middle : top);
            continue;
        }
        const float* a = p.base;
        const float* b = i + 1 < m_pointCount ? m_pPoints[i + 1].base : p.base;
        // The last point has no next one and takes its direction from the segment before it. That
        // segment exists because at least one is required.
        if (i + 1 >= m_pointCount) {
            a = m_pPoints[i - 1].base;
            b = p.base;
        }
        const float t[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float c[3] = {cam[0] - p.base[0], cam[1] - p.base[1], cam[2] - p.base[2]};
        // The cross product of the bolt's direction and the line to the camera is at right angles
        // to both, which turns the ribbon's flat side to the viewer. If the bolt points straight
        // at the camera it is zero, and the width vanishes there.
        m_side[0] = t[1] * c[2] - t[2] * c[1];
        m_side[1] = t[2] * c[0] - t[0] * c[2];
        m_side[2] = t[0] * c[1] - t[1] * c[0];
        Normalise3(m_side);
        for (float& s : m_side) {
            s *= p.halfWidth;
        }
        // Where both vertices meet, they share the middle of the texture instead of its two edges.
        const bool flat = p.halfWidth <= 0.0f;
        const float lo[3] = {p.displaced[0] - m_side[0], p.displaced[1] - m_side[1], p.displaced[2] - m_side[2]};
        const float hi[3] = {p.displaced[0] + m_side[0], p.displaced[1] + m_side[1], p.displaced[2] + m_side[2]};
        put(lo, p.colour, u, flat ? middle : top);
        put(hi, p.colour, u, flat ? middle : bottom);
    }
    if (extras && !firstVertex) {
        prim->AddVertexColorUV(last[0], last[1], last[2], lastColour, lastUV[0], lastUV[1]);
    }
}

void SglThunder::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    // Fewer than 4 vertices do not make one segment of the ribbon.
    if (IsFailed() || m_phase == GONE || m_vertexCount - m_firstVertex < 4) {
        return;
    }
    // The count asked for is exactly what Emit writes without extras, two vertices for each point
    // in the range. They stay in the bolt's space because the matrix goes along with the
    // primitive.
    if (!m_pPrimitive->Begin(sort, LWK_VERTEX_PCT, uint32_t(m_vertexCount - m_firstVertex), 0,
                             LWK_PRIM_TRIANGLE_STRIP, m_pWorld, 0)) {
        return;
    }
    Emit(m_pPrimitive->GetPrimitive(), false, false);
    m_pPrimitive->End();
}

void SglThunder::AddToBatch(LwkDynamicPrimitive* primitive) {
    if (IsFailed() || primitive == nullptr || m_phase == GONE || m_vertexCount - m_firstVertex < 4) {
        return;
    }
    // Batched vertices carry no matrix of their own, so they are moved to world space here, and
    // the joining copies are added.
    Emit(primitive, true, true);
}
