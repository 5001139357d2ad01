/*
 * Simulates the second kind of particle emitter on top of SglParticle2Base, adding start shapes, a
 * path that can drag its particles along, depth sorting and drawing. Update works only on the
 * particle list and ends by releasing the record tables. The first Draw after it builds new ones
 * through BuildTables, and further draws before the next Update reuse them. The path tables, by
 * contrast, are allocated once and carry the midpoints from one Update to the next.
 */
#include "spangle/sgl_particle2.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_particle_common.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The node is tested before its flags are asked for, and a null spangle counts as not half rate,
// so HalfRate can pass a parent that may not exist.
bool NodeHalfRate(const LwkSpangle* s) {
    return s != nullptr && s->GetNode() != nullptr && (s->GetNodeFlags() & LWK_NODE_HALF_RATE) != 0;
}

float* ZeroTable(int32_t points) {
    auto* t = static_cast<float*>(LwkAllocData(sizeof(float) * 3 * size_t(points), 0, __FILE__, __LINE__));
    if (t != nullptr) {
        std::memset(t, 0, sizeof(float) * 3 * size_t(points));
    }
    return t;
}

} // namespace

SglParticle2::SglParticle2(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                           const LwkSpangleCreateParams* params)
    : SglParticle2Base(parent, data, node, params, false) {
    m_pBlock = static_cast<const SglParticle2Data*>(SglTypeData(this, sizeof(SglParticle2Data)));
    if (m_pBlock == nullptr || m_pBlock->maxCount < 0) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const SglParticle2Data& d = *m_pBlock;
    if (d.emitShape == 7) {
        m_pPath = d.pathPoints.get();
        // The path array must lie inside the node table before PathPoint may index it. A count of
        // 0 with a null pointer is accepted, and its particles start at the origin.
        if (!SglArrayInNodeTable(GetData(), m_pPath, d.pathCount, sizeof(SglParticle2PathPoint)) ||
            (d.pathCount > 0 && m_pPath == nullptr)) {
            m_pBlock = nullptr;
            SetFailed();
            return;
        }
    }
    int32_t pool = d.maxCount;
    // Half rate doubles the pool, so maxCount 100 gives 200. Above INT32_MAX / 2 the count is left
    // as it is, since doubling would overflow.
    if (HalfRate() && pool <= INT32_MAX / 2) {
        pool *= 2;
    }
    if (!Build(SglParticle2ConfigOf(d, d.boxDepth), pool)) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    m_light[2] = d.lightZ;
    SglUnit3(m_light);
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    if (d.emitShape == 7 && d.pathCount > 0) {
        m_pPathMovement = ZeroTable(d.pathCount);
        m_pPathLast = ZeroTable(d.pathCount);
        if (m_pPathMovement == nullptr || m_pPathLast == nullptr) {
            m_pBlock = nullptr;
            SetFailed();
            return;
        }
    }
    // Comes last because each frame is a full Update, which needs the pool and the path tables. No
    // record tables arise here, since only Draw builds them. The step set here remains in force
    // after the loop.
    if (d.preRunFrames > 0) {
        SetTimeStep(1.0f);
        for (int32_t f = 0; f < d.preRunFrames; ++f) {
            Update(nullptr);
        }
    }
}

SglParticle2::~SglParticle2() {
    ReleaseTables();
    SglFreeBlock(m_pPathMovement);
    SglFreeBlock(m_pPathLast);
    delete m_pPrimitive;
}

LwkSpangle* SglParticle2::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                 const LwkSpangleCreateParams* params) {
    return new SglParticle2(parent, data, node, params);
}

bool SglParticle2::HalfRate() const {
    return NodeHalfRate(this) || NodeHalfRate(GetParent());
}

// Null pointers are what tells BuildTables to build again, so they are reset here. Without a draw
// manager the tables go straight back to the heap.
void SglParticle2::ReleaseTables() {
    LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
    if (m_pSprites != nullptr) {
        if (manager != nullptr) {
            manager->FreeSprites(m_pSprites);
        } else {
            LwkFreeData(m_pSprites, __FILE__, __LINE__);
        }
        m_pSprites = nullptr;
    }
    if (m_pPoints != nullptr) {
        if (manager != nullptr) {
            manager->FreePoints(m_pPoints);
        } else {
            LwkFreeData(m_pPoints, __FILE__, __LINE__);
        }
        m_pPoints = nullptr;
    }
    m_recordCount = 0;
}

// Writes six floats, end A and then end B, each moved by the parent node its index names. If that
// lookup returns 0, the parent's own world matrix is used; with no parent matrix the raw offsets
// are returned.
void SglParticle2::PathPoint(int32_t index, float* out) const {
    const SglParticle2PathPoint& pp = m_pPath[index];
    LwkSpangle* parent = GetParent();
    const float* parentWorld = parent != nullptr ? parent->GetWorldMatrix() : nullptr;
    float a[3] = {pp.offsetA[0], pp.offsetA[1], pp.offsetA[2]};
    float b[3] = {pp.offsetB[0], pp.offsetB[1], pp.offsetB[2]};
    if (parentWorld != nullptr) {
        const auto carry = [&](int32_t nodeIndex, float* v) {
            float m[16];
            const float* use = parentWorld;
            if (parent->GetCoordinateByIndex(parentWorld, m, nodeIndex) != 0) {
                use = m;
            }
            float w[3];
            SglTransformPoint(use, v, w);
            v[0] = w[0], v[1] = w[1], v[2] = w[2];
        };
        carry(pp.nodeA, a);
        // A negative nodeB puts both ends on node A.
        carry(pp.nodeB < 0 ? pp.nodeA : pp.nodeB, b);
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = a[i];
        out[3 + i] = b[i];
    }
}

// For the path shape radiusMax is not a radius but the share of the path's movement that is passed
// on: a midpoint going from 4 to 6 with radiusMax 0.5 gives a movement of 1. Zero or less turns
// this off. Each midpoint is stored for the next call, so calling this twice in one update would
// lose the movement.
void SglParticle2::UpdatePath() {
    const SglParticle2Data& d = *m_pBlock;
    m_pathMoves = false;
    if (d.emitShape != 7 || d.radiusMax <= 0.0f || m_pPathMovement == nullptr) {
        return;
    }
    m_pathMoves = true;
    LwkSpangle* parent = GetParent();
    if (parent == nullptr || parent->GetWorldMatrix() == nullptr) {
        return;
    }
    for (int32_t i = 0; i < d.pathCount; ++i) {
        float ab[6];
        PathPoint(i, ab);
        for (int a = 0; a < 3; ++a) {
            float mid = (ab[a] + ab[3 + a]) * 0.5f;
            m_pPathMovement[3 * i + a] = (mid - m_pPathLast[3 * i + a]) * d.radiusMax;
            m_pPathLast[3 * i + a] = mid;
        }
    }
}

// The order matters: the key is set before emission, dead particles go before the rest move, and
// UpdatePath fills the movement table that MoveAll receives. Emission follows the move, so new
// particles are not moved in their first update. Releasing the tables last forces the next Draw to
// show the new state.
void SglParticle2::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    m_key = CurrentKey();
    RemoveDead();
    UpdatePath();
    const float s = GetTimeStep();
    MoveAll(s, m_pathMoves ? m_pPathMovement : nullptr);
    Emit(s, HalfRate());
    m_age += s;
    ReleaseTables();
}

// Shape numbers do not match those of SglParticle: the box is 2 here and 6 there, and the XZ ring
// is 3 here and 4 there. The last argument of each Keyed call tells the values of one particle
// apart: 7 to 9 for the direction or box, 10 for the radius, 11 for the angle or path blend.
void SglParticle2::StartPosition(SglParticle2Item* p, int32_t k, int32_t i, int32_t) {
    const SglParticle2Data& d = *m_pBlock;
    float* out = p->start;
    out[0] = out[1] = out[2] = 0.0f;
    const auto direction = [&](float* v) {
        v[0] = Keyed(-1.0f, 1.0f, k, 7);
        v[1] = Keyed(-1.0f, 1.0f, k, 8);
        v[2] = Keyed(-1.0f, 1.0f, k, 9);
        SglUnit3(v);
    };
    switch (d.emitShape) {
    // Shape 6 starts on the same shell as shape 0 but is drawn without the emitter's matrix; see
    // BuildTables and Draw.
    case 0:
    case 1:
    case 6: {
        direction(out);
        float r = Keyed(d.radiusMin, d.radiusMax, k, 10);
        out[0] *= r, out[1] *= r, out[2] *= r;
        if (d.emitShape == 1) {
            out[1] = std::fabs(out[1]);
        }
        break;
    }
    case 2:
        out[0] = Keyed(0.0f, d.radiusMax, k, 7) - d.radiusMax / 2.0f;
        out[1] = Keyed(0.0f, d.radiusMin, k, 8) - d.radiusMin / 2.0f;
        out[2] = Keyed(0.0f, d.boxDepth, k, 9) - d.boxDepth / 2.0f;
        break;
    case 3: {
        float r = Keyed(d.radiusMin, d.radiusMax, k, 10);
        int32_t a = KeyedI(0, 0xFFFF, k, 11);
        out[0] = LwkCos16(a) * r;
        out[2] = LwkSin16(a) * r;
        break;
    }
    case 7: {
        // A path of no points starts at the origin.
        if (d.pathCount < 1 || m_pPath == nullptr) {
            break;
        }
        // Successive indices go round the path points: with 4 points, i = 5 starts on point 1.
        int32_t pi = i % d.pathCount;
        float dir[3];
        direction(dir);
        float r = Keyed(0.0f, m_pPath[pi].radius, k, 10);
        float ab[6];
        PathPoint(pi, ab);
        float t = Keyed(0.0f, 1.0f, k, 11);
        for (int a = 0; a < 3; ++a) {
            // A random place on the segment from A to B plus an offset within the point's radius.
            // With A at 0, B at 8 and t = 0.25 the base lies at 2.
            out[a] = ab[a] * (1.0f - t) + ab[3 + a] * t + dir[a] * r;
        }
        // The same index selects the point's three floats in the movement table.
        p->pathIndex = pi;
        break;
    }
    case 10:
        if (m_pEmitTable != nullptr && m_emitTableCount > 0) {
            direction(out);
            float r = Keyed(d.radiusMin, d.radiusMax, k, 10);
            const float* e = m_pEmitTable + 4 * (m_emitted % m_emitTableCount);
            for (int a = 0; a < 3; ++a) {
                out[a] = out[a] * r + e[a];
            }
        }
        break;
    default:
        break;
    }
}

// INT32_MIN reports that no angle was derived from the motion. In spaces 0 and 1 position and
// motion are local, so they are taken into the world first.
int32_t SglParticle2::MotionAngle(const float* position, const float* motion) {
    const SglParticle2Data& d = *m_pBlock;
    if (d.useTransform == 0 || d.faceMotion == 0) {
        return INT32_MIN;
    }
    float pos[3] = {position[0], position[1], position[2]};
    float vel[3] = {motion[0], motion[1], motion[2]};
    if (d.space < 2) {
        SglTransformPoint(m_pWorld, position, pos);
        SglRotateVector(m_pWorld, motion, vel);
    }
    return SglScreenMotionAngle(pos, vel);
}

void SglParticle2::EmitChildren(SglParticle2Item* p) {
    const SglParticle2Data& d = *m_pBlock;
    for (int32_t c = 0; c < d.childCount; ++c) {
        float* o = p->childOffsets + 3 * c;
        for (int a = 0; a < 3; ++a) {
            o[a] = LwkRandomRangeF(d.childOffsetMin[a], d.childOffsetMax[a]);
        }
        // In space 2 no matrix is applied at drawing, so the offsets are turned once at birth.
        // They are relative to the particle, hence a rotation without translation.
        if (d.space == 2) {
            float t[3];
            SglRotateVector(m_pWorld, o, t);
            o[0] = t[0], o[1] = t[1], o[2] = t[2];
        }
    }
}

// The result has the smallest view depth first, and the records follow that order. Each insertion
// walks from the head, so a list already in order is the slowest case: 1000 particles take 499500
// comparisons.
void SglParticle2::SortByDepth(const float* m) {
    for (SglParticle2Item* p = m_pLive; p != nullptr; p = p->next) {
        SglTransformPoint(m, p->position, p->view);
    }
    // Insertion from the head: each particle goes after every earlier one of the same or a
    // smaller depth, so equal depths keep their order.
    SglParticle2Item* sorted = nullptr;
    SglParticle2Item* p = m_pLive;
    while (p != nullptr) {
        // Saved first because linking p into the sorted list overwrites its `next`.
        SglParticle2Item* next = p->next;
        SglParticle2Item** link = &sorted;
        SglParticle2Item* before = nullptr;
        while (*link != nullptr && (*link)->view[2] <= p->view[2]) {
            before = *link;
            link = &(*link)->next;
        }
        p->next = *link;
        p->prev = before;
        if (*link != nullptr) {
            (*link)->prev = p;
        }
        *link = p;
        p = next;
    }
    m_pLive = sorted;
}

// Does nothing while a table exists, so repeated draws between updates cost no rebuild or sort.
void SglParticle2::BuildTables() {
    const SglParticle2Data& d = *m_pBlock;
    if (IsFailed() || m_pSprites != nullptr || m_pPoints != nullptr) {
        return;
    }
    const bool local = d.space < 2 && d.emitShape != 6;
    if (d.useTransform != 0 && d.depthSort != 0) {
        // Without an environment the identity stays, and particles are sorted by their own Z.
        float depth[16];
        LwkMatrixIdentity(depth);
        LwkEnv* env = LwkGetEnv();
        if (env != nullptr) {
            const float* view = env->GetViewMatrix();
            if (local) {
                std::memcpy(depth, view, sizeof depth);
                // Local particles need the world matrix combined with the view; the others are
                // already placed and need the view alone.
                LwkMatrixPreMultiply(depth, m_pWorld);
            } else {
                std::memcpy(depth, view, sizeof depth);
            }
        }
        SortByDepth(depth);
    }
    // One record per live particle and per child: 50 particles with 3 children need 200. A total
    // beyond 32 bits becomes 0, so nothing is built or drawn.
    const int64_t wide = int64_t(m_liveCount) * (1 + int64_t(d.childCount));
    const int32_t records = wide > INT32_MAX ? 0 : int32_t(wide);
    LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
    if (records < 1 || manager == nullptr) {
        return;
    }
    int32_t n = 0;
    if (d.drawKind == 5 || d.drawKind == 6) {
        m_pSprites = manager->AllocSprites(records);
        // After a failed allocation the table is null and the count still 0, so Draw skips the
        // particles, and a later Draw tries again.
        if (m_pSprites == nullptr) {
            return;
        }
        for (SglParticle2Item* p = m_pLive; p != nullptr; p = p->next) {
            // Width and height are doubled for the record, so a width of 3 is drawn as 6;
            // SglParticle writes its sizes without this factor.
            LwkSpriteRecord r{p->position[0], p->position[1], p->position[2], p->colour, 2.0f * p->width,
                              2.0f * p->height, p->window[0], p->window[1], p->window[2], p->window[3], p->angle};
            m_pSprites[n++] = r;
            for (int32_t c = 0; c < d.childCount; ++c) {
                LwkSpriteRecord child = r;
                child.x += p->childOffsets[3 * c];
                child.y += p->childOffsets[3 * c + 1];
                child.z += p->childOffsets[3 * c + 2];
                m_pSprites[n++] = child;
            }
        }
    } else if (d.drawKind == 7) {
        m_pPoints = manager->AllocPoints(records);
        if (m_pPoints == nullptr) {
            return;
        }
        // Points carry the bits of 1.0f as their size word and child points 0; the particle's own
        // width is not used, only widthMax, which Draw passes along.
        const float one = 1.0f;
        uint32_t oneBits;
        std::memcpy(&oneBits, &one, 4);
        for (SglParticle2Item* p = m_pLive; p != nullptr; p = p->next) {
            m_pPoints[n++] = LwkPointRecord{p->position[0], p->position[1], p->position[2], p->colour, oneBits};
            for (int32_t c = 0; c < d.childCount; ++c) {
                m_pPoints[n++] = LwkPointRecord{p->position[0] + p->childOffsets[3 * c],
                                                p->position[1] + p->childOffsets[3 * c + 1],
                                                p->position[2] + p->childOffsets[3 * c + 2], p->colour, 0};
            }
        }
    }
    m_recordCount = n;
}

void SglParticle2::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
    if (IsFailed() || manager == nullptr) {
        return;
    }
    BuildTables();
    const SglParticle2Data& d = *m_pBlock;
    // Has to agree with `local` in BuildTables, or the particles would be sorted by other
    // positions than those drawn.
    const float* matrix = (d.useTransform != 0 && d.space < 2 && d.emitShape != 6) ? m_pWorld : nullptr;
    const bool queue = (GetNodeFlags() & LWK_NODE_BATCH) != 0;
    // The table is null when there was nothing to build or memory ran out, and then nothing is
    // submitted.
    if ((d.drawKind == 5 || d.drawKind == 6) && m_pSprites != nullptr) {
        if (d.drawKind == 5) {
            queue ? (void)manager->QueueSprites(this, m_pSprites, m_recordCount, matrix)
                  : manager->DrawSprites(this, m_pSprites, m_recordCount, matrix);
        } else {
            queue ? (void)manager->QueueLitSprites(this, m_pSprites, m_recordCount, matrix, m_light)
                  : manager->DrawLitSprites(this, m_pSprites, m_recordCount, matrix, m_light);
        }
    } else if (d.drawKind == 7 && m_pPoints != nullptr) {
        queue ? (void)manager->QueuePoints(this, m_pPoints, m_recordCount, matrix, d.widthMax)
              : manager->DrawPoints(this, m_pPoints, m_recordCount, matrix, d.widthMax);
    }
}
