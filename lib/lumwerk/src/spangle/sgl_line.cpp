/*
 * Emits moving points that leave trails, and draws each trail as a ribbon turned towards the
 * camera. Update starts new trails at the head of a doubly linked list, frees those marked dead
 * earlier, then moves every trail still in the list and counts it. Draw walks the same list and
 * sizes its vertex batch from that count, so the list must not change between the two. Each trail
 * carries its own point array and the heap it came from. Bit 1 of the space field decides whether
 * points are kept in world space or in the node's own frame.
 */
#include "spangle/sgl_line.h"

#include "common/esc_material.h"
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_affine.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_particle_common.h"

#include <cmath>
#include <cstring>

namespace {

// Bounds the loaded point and emission counts. At the limit a trail takes 4096 points of 16 bytes,
// or 65536 bytes.
constexpr int32_t kMaxLineCount = 4096;

void Normalise3(float* v) {
    const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A zero vector stays zero instead of being divided by zero; Emit and Draw both rely on that.
    if (q != 0.0f && q != 1.0f) {
        const float l = std::sqrt(q);
        v[0] /= l, v[1] /= l, v[2] /= l;
    }
}

void RandomDirection(float* d) {
    d[0] = LwkRandomF(2.0f) - 1.0f;
    d[1] = LwkRandomF(2.0f) - 1.0f;
    d[2] = LwkRandomF(2.0f) - 1.0f;
    Normalise3(d);
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

SglLine::SglLine(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    SetTag(LWK_TAG('M', 'P', 'B', 'E'));
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pBlock = static_cast<const SglLineData*>(SglTypeData(this, sizeof(SglLineData)));
    if (m_pBlock != nullptr) {
        m_pKeys = m_pBlock->colorKeys.get();
        if (!SglArrayInNodeTable(GetData(), m_pKeys, m_pBlock->keyCount, sizeof(SglLineColorKey)) ||
            (m_pBlock->keyCount > 0 && m_pKeys == nullptr) || m_pBlock->pointCount > kMaxLineCount ||
            m_pBlock->linesPerEmit > kMaxLineCount) {
            m_pBlock = nullptr;
        }
    }
    m_pWorld = SglMakeWorldMatrix();
    if (m_pMaterial == nullptr || m_pBlock == nullptr || m_pWorld == nullptr) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        SetFailed();
        return;
    }
    for (int32_t k = 0; k < m_pBlock->keyCount; ++k) {
        m_totalKeyLength += m_pKeys[k].keyLength;
    }
    // Starting with a full interval makes the first Update emit at once instead of waiting.
    m_timer = m_pBlock->emitInterval;
}

SglLine::~SglLine() {
    while (m_pLines != nullptr) {
        SglLineTrail* next = m_pLines->next;
        m_pLines->dead = 1;
        FreeLine(m_pLines);
        m_pLines = next;
    }
    delete m_pPrimitive;
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
}

LwkSpangle* SglLine::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                            const LwkSpangleCreateParams* params) {
    return new SglLine(parent, data, node, params);
}

// At least two points, because Draw divides by the point count less one and needs a neighbour for
// each tangent.
int32_t SglLine::PointsPerLine() const {
    return m_pBlock == nullptr || m_pBlock->pointCount < 2 ? 2 : m_pBlock->pointCount;
}

// Two vertices per point plus a doubled one at each end: a trail of 3 points takes 8, and five
// such trails 40. This must match what Draw adds.
int32_t SglLine::GetBatchVertexCount() {
    return (PointsPerLine() + 1) * 2 * m_liveCount;
}

void SglLine::FreeLine(SglLineTrail* line) {
    // The heap is read out first, since the block that holds the pointer is itself freed last. The
    // caller has to unlink the line.
    LwkHeap* heap = line->heap;
    if (line->points != nullptr) {
        heap->Free(line->points);
    }
    heap->Free(line);
}

void SglLine::StartPoint(const float* o, float* p) const {
    const SglLineData& d = *m_pBlock;
    float dir[3];
    p[0] = o[0], p[1] = o[1], p[2] = o[2];
    switch (d.emitShape) {
    case 1:
        RandomDirection(dir);
        for (int c = 0; c < 3; ++c) {
            p[c] += d.sphereRadius * dir[c];
        }
        break;
    case 2:
        for (int c = 0; c < 3; ++c) {
            p[c] += LwkRandomF(d.boxSize[c]) - d.boxSize[c] / 2;
        }
        break;
    case 3: {
        const int32_t face = LwkRandomI(5);
        // Half the face number picks the axis and its low bit the side. Face 3 gives axis 1 and
        // the negative side, so y moves by minus half of boxSize[1] while x and z are spread over
        // the box.
        const int axis = face / 2;
        for (int c = 0; c < 3; ++c) {
            if (c == axis) {
                p[c] += (face & 1) != 0 ? -d.boxSize[c] / 2 : d.boxSize[c] / 2;
            } else {
                p[c] += LwkRandomF(d.boxSize[c]) - d.boxSize[c] / 2;
            }
        }
        break;
    }
    case 4: {
        RandomDirection(dir);
        const float r = LwkRandomRangeF(d.ringRadiusMin, d.ringRadiusMax);
        p[0] += r * dir[0];
        // Taking the absolute value keeps the point at or above the origin's height, which makes
        // this the upper half of a shell.
        p[1] += std::fabs(r * dir[1]);
        p[2] += r * dir[2];
        break;
    }
    case 5:
    case 6:
    case 7: {
        const float r = LwkRandomRangeF(d.ringRadiusMin, d.ringRadiusMax);
        const int32_t angle = LwkRandomI(0xFFFE);
        float s = 0.0f, c = 1.0f;
        if (angle != 0) {
            LwkSinCos16(&s, &c, angle);
        }
        const int a = d.emitShape == 5 ? 0 : d.emitShape == 6 ? 1 : 2; // XY, YZ, ZX
        // The cosine goes to axis a and the sine to the next one, wrapping round: shape 7 has a =
        // 2 and so uses z and x.
        p[a] += r * c;
        p[(a + 1) % 3] += r * s;
        break;
    }
    default: {
        const float r = LwkRandomF(d.sphereRadius);
        RandomDirection(dir);
        for (int c = 0; c < 3; ++c) {
            p[c] += r * dir[c];
        }
        break;
    }
    }
}

bool SglLine::Emit() {
    const SglLineData& d = *m_pBlock;
    float o[3] = {d.origin[0], d.origin[1], d.origin[2]};
    LwkEnv* env = LwkGetEnv();
    if (d.cameraRelative != 0 && env != nullptr && env->GetCamera() != nullptr) {
        float c[4], t[4];
        env->GetCamera()->GetPosition(c);
        env->GetCamera()->GetTarget(t);
        float f[3] = {t[0] - c[0], t[1] - c[1], t[2] - c[2]};
        Normalise3(f);
        // Horizontal and at right angles to the view. Looking along (0, 0, -1) it is (1, 0, 0), so
        // an origin of (2, 1, 5) ends up at the camera position plus (2, 1, 5). Looking straight
        // up or down it is zero, and the sideways offset drops out.
        float s[3] = {-f[2], 0.0f, f[0]};
        Normalise3(s);
        for (int k = 0; k < 3; ++k) {
            o[k] = c[k] + d.origin[0] * s[k] - d.origin[2] * f[k];
        }
        o[1] += d.origin[1];
    }
    float p[3];
    StartPoint(o, p);
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (d.velocityMode == 1) {
        float dir[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
        Normalise3(dir);
        const float speed = LwkRandomRangeF(d.speedMin, d.speedMax);
        // After Normalise3 the length is about 1 or exactly 0. Zero means the start point fell on
        // the origin and has no outward direction, so a random one stands in.
        if (std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]) < 0.0001f) {
            RandomDirection(dir);
        }
        for (int k = 0; k < 3; ++k) {
            v[k] = speed * dir[k];
        }
    } else if (d.velocityMode == 0) {
        for (int k = 2; k >= 0; --k) {
            v[k] = LwkRandomRangeF(d.velocityMin[k], d.velocityMax[k]);
        }
    }
    // Done after the outward direction is worked out, as p and o are still in the same frame
    // there. The acceleration is not turned in either case.
    if ((d.space & 1) != 0) {
        float turned[3];
        SglRotateVector(m_pWorld, v, turned);
        std::memcpy(v, turned, sizeof(v));
    }
    if ((d.space & 2) != 0) {
        float moved[3];
        SglTransformPoint(m_pWorld, p, moved);
        std::memcpy(p, moved, sizeof(p));
    }
    float a[3];
    for (int k = 2; k >= 0; --k) {
        a[k] = LwkRandomRangeF(d.accelMin[k], d.accelMax[k]);
    }
    LwkHeap* heap = LwkWorkHeap;
    if (heap == nullptr) {
        return false;
    }
    const int32_t n = PointsPerLine();
    auto* points = static_cast<float*>(heap->Alloc(sizeof(float) * 4 * size_t(n)));
    auto* line = static_cast<SglLineTrail*>(heap->Alloc(sizeof(SglLineTrail)));
    if (points == nullptr || line == nullptr) {
        if (points != nullptr) {
            heap->Free(points);
        }
        if (line != nullptr) {
            heap->Free(line);
        }
        return false;
    }
    // Age, the dead mark and the prev link all start from this zero fill; the sweep in Update
    // takes a null prev to mean the head of the list.
    std::memset(line, 0, sizeof(*line));
    // All points start in one place, so the ribbon has no length until Update moves its head.
    for (int32_t i = 0; i < n; ++i) {
        points[4 * i] = p[0], points[4 * i + 1] = p[1], points[4 * i + 2] = p[2], points[4 * i + 3] = 0.0f;
    }
    line->pointCount = n;
    line->points = points;
    line->lineTag = d.lineTag;
    line->owner = this;
    std::memcpy(line->accel, a, sizeof(a));
    std::memcpy(line->velocity, v, sizeof(v));
    line->life = d.life;
    line->speedChange = d.speedChange;
    line->clampSpeed = d.clampSpeed;
    line->halfWidth = d.lineWidth * 0.5f;
    line->heap = heap;
    line->next = m_pLines;
    if (m_pLines != nullptr) {
        m_pLines->prev = line;
    }
    m_pLines = line;
    return true;
}

void SglLine::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const SglLineData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    const float dt = GetTimeStep();
    m_timer += dt;
    m_elapsed += dt;
    // An emitEnd of -1 means no end. The timer restarts at 0 and drops any overshoot: with an
    // interval of 5 and steps of 2, emission comes every third step, at 6.
    if ((m_elapsed <= d.emitEnd || d.emitEnd == -1.0f) && m_timer >= d.emitInterval) {
        // A line that cannot be allocated ends this emission only: the live lines go on.
        for (int32_t i = 0; i < d.linesPerEmit && Emit(); ++i) {
        }
        m_timer = 0.0f;
    }
    for (SglLineTrail* line = m_pLines; line != nullptr;) {
        SglLineTrail* next = line->next;
        // A line is marked dead in the loop below but freed here one Update later, so it is still
        // counted and drawn in the step in which its life runs out. The next pointer is saved
        // because FreeLine destroys the node.
        if (line->dead != 0) {
            (line->prev != nullptr ? line->prev->next : m_pLines) = next;
            if (next != nullptr) {
                next->prev = line->prev;
            }
            FreeLine(line);
        }
        line = next;
    }
    m_liveCount = 0;
    for (SglLineTrail* line = m_pLines; line != nullptr; line = line->next) {
        line->age += dt;
        // With speedChange -0.1 the factor is 0.5 at age 5 and would be -0.5 at age 15. When
        // clampSpeed is 1 it stops at 0, so the velocity dies away instead of reversing, though
        // acceleration still acts.
        float factor = 1.0f + line->speedChange * line->age;
        if (line->clampSpeed == 1 && factor <= 0.0f) {
            factor = 0.0f;
        }
        float* pt = line->points;
        // Point 0 is the newest. Shifting the rest back drops the oldest and leaves a copy of the
        // head, which is then moved on.
        std::memmove(pt + 4, pt, sizeof(float) * 4 * size_t(line->pointCount - 1));
        for (int k = 0; k < 3; ++k) {
            pt[k] += (line->velocity[k] * factor + line->accel[k] * line->age) * dt;
        }
        line->life -= dt;
        if (line->life <= 0.0f) {
            line->dead = 1;
        }
        ++m_liveCount;
    }
}

uint32_t SglLine::KeyColor(float a) const {
    const int32_t n = m_pBlock->keyCount;
    if (n == 0) {
        return 0xFFFFFFFFu;
    }
    if (n == 1) {
        return m_pKeys[0].keyColor;
    }
    if (m_pBlock->loopColors != 0 && m_totalKeyLength > 0.0f && a >= m_totalKeyLength) {
        a = std::fmod(a, m_totalKeyLength);
    }
    // Key k's length is the time taken to blend from key k-1, so key 0's length counts only in the
    // loop total. Lengths 10, 20 and 30 blend until 20, then until 50, hold the last colour until
    // 60 and repeat if looping. A zero length is skipped and never divides.
    for (int32_t k = 1; k < n; ++k) {
        const float length = m_pKeys[k].keyLength;
        if (a >= length) {
            a -= length;
            continue;
        }
        return LwkColorLerp(m_pKeys[k - 1].keyColor, m_pKeys[k].keyColor, a / length);
    }
    return m_pKeys[n - 1].keyColor;
}

void SglLine::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_liveCount == 0) {
        return;
    }
    const SglLineData& d = *m_pBlock;
    const bool world = (d.space & 2) != 0;
    if (!m_pPrimitive->Begin(sort, LWK_VERTEX_PCT, uint32_t(GetBatchVertexCount()), 0, LWK_PRIM_TRIANGLE_STRIP,
                             world ? nullptr : m_pWorld, 0)) {
        return;
    }
    LwkDynamicPrimitive* prim = m_pPrimitive->GetPrimitive();
    float view[3] = {0.0f, 0.0f, -1.0f};
    LwkEnv* env = LwkGetEnv();
    if (env != nullptr && env->GetCamera() != nullptr) {
        float c[4], t[4];
        env->GetCamera()->GetPosition(c);
        env->GetCamera()->GetTarget(t);
        const float D[3] = {t[0] - c[0], t[1] - c[1], t[2] - c[2]};
        std::memcpy(view, D, sizeof(view));
        // Points in world space need the view as it is; local points need it in their frame.
        if (!world) {
            // The inversion works in place, so it is done on a copy and m_pWorld stays intact.
            float inverse[16];
            std::memcpy(inverse, m_pWorld, sizeof(inverse));
            LwkInvertAffineMatrix(inverse);
            SglRotateVector(inverse, D, view);
        }
    }
    Normalise3(view);
    const uint32_t material = m_pMaterial->GetColor();
    for (const SglLineTrail* line = m_pLines; line != nullptr; line = line->next) {
        const uint32_t colour = LwkColorBlend(KeyColor(line->age), material, 4);
        const int32_t n = line->pointCount;
        const float* pt = line->points;
        float last[3] = {0, 0, 0};
        float lastV = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float* p = pt + 4 * i;
            // The tangent runs from the older point to the newer one. The last point has no older
            // neighbour and reuses the segment before it, which keeps both edges on their own
            // sides.
            const float* a = i + 1 < n ? p : p - 4;
            const float* b = i + 1 < n ? p + 4 : p;
            const float tangent[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            float side[3];
            Cross(view, tangent, side);
            Normalise3(side);
            for (float& s : side) {
                s *= line->halfWidth;
            }
            const float v = float(i) / float(n - 1);
            // The first vertex is doubled here and the last after the loop, so triangles between
            // one trail and the next have no area.
            if (i == 0) {
                prim->AddVertexColorUV(p[0] + side[0], p[1] + side[1], p[2] + side[2], colour, 0.0f, 0.0f);
            }
            prim->AddVertexColorUV(p[0] + side[0], p[1] + side[1], p[2] + side[2], colour, 0.0f, v);
            last[0] = p[0] - side[0], last[1] = p[1] - side[1], last[2] = p[2] - side[2];
            lastV = v;
            prim->AddVertexColorUV(last[0], last[1], last[2], colour, 1.0f, v);
        }
        prim->AddVertexColorUV(last[0], last[1], last[2], colour, 1.0f, lastV);
    }
    m_pPrimitive->End();
}
