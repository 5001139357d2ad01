/*
 * Collects sprite and point draws from spangles and turns them into as few dynamic primitives as
 * their source nodes allow. The queue methods store a pointer to the caller's records plus a copy
 * of the matrix, and Flush later runs points, then sprites, then lit sprites through the shared
 * FlushQueue loop. The direct draw methods use the same vertex builders but bypass the queues.
 * Sprites are expanded on the CPU in view space, so their primitives begin with the inverse view
 * as matrix. DrawBatch and CancelBatch use no queue: they walk a sort manager's group and let each
 * spangle add its own vertices.
 */
#include "kernel/lwk_draw_manager.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_affine.h"
#include "kernel/lwk_analyser.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "kernel/lwk_sort.h"
#include "kernel/lwk_spangle.h"

#include <cstring>
#include <initializer_list>

namespace {

LwkSpangleDrawManager* g_drawManager = nullptr;

// Replaces a null matrix pointer. With row vectors the translation sits in elements 12 to 14.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Not unit length: AddSprites scales it to about (-0.577, 0.577, 0.577) before use.
const float kDefaultNormal[3] = {-1.0f, 1.0f, 1.0f};

// Begin arguments of the queued and immediate draws.
constexpr uint32_t kVertexColourUV = 2;
// Goes with a non-null normal in AddSprites, which then emits vertices that carry one. The begin
// format and that argument have to change together.
constexpr uint32_t kVertexNormalColourUV = 4;
constexpr uint32_t kBeginFlags = 16;
constexpr uint8_t kFormTriangles = 0;
constexpr uint8_t kFormPoints = 6;
constexpr uint8_t kMode = 2;

void CopyMatrix(float* to, const float* from) {
    std::memcpy(to, from ? from : kIdentity, sizeof(float) * 16);
}

// out = a x b (row vectors).
void Multiply(float* out, const float* a, const float* b) {
    // The product is built in a local array so that out may be the same array as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                           a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

// Without an environment the view counts as the identity, and sprites then face along the z axis
// of the space their matrix leads to.
const float* ViewMatrix() {
    LwkEnv* env = LwkGetEnv();
    return env ? env->GetViewMatrix() : kIdentity;
}

// M = matrix x view; *inverseView = the inverse of the view.
void SpriteMatrices(const float* matrix, float* m, float* inverseView) {
    // The vertices will already be in view space. Beginning the primitive with the inverse view
    // cancels the view applied after it, since inverse x view is the identity.
    const float* view = ViewMatrix();
    Multiply(m, matrix ? matrix : kIdentity, view);
    // The inversion works in place, so it needs a copy; inverting through the view pointer would
    // overwrite the environment's own matrix.
    CopyMatrix(inverseView, view);
    LwkInvertAffineMatrix(inverseView);
}

// Six vertices per sprite, in view space: top-left, bottom-left, top-right, top-right,
// bottom-left, bottom-right. With a normal the vertices carry it (lit sprites).
void AddSprites(LwkDynamicPrimitive* p, const LwkSpriteRecord* sprites, int32_t count, const float* m,
                const float* normal) {
    // Stays zero for unlit sprites, where the rotation below still computes with it but nothing
    // reads the result.
    float n[3] = {0, 0, 0};
    if (normal) {
        float length = LwkSqrtF(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (int i = 0; i < 3; ++i) {
            // A zero normal is kept as it is to avoid dividing by zero, and a unit normal needs no
            // division. For example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
            n[i] = (length != 0.0f && length != 1.0f) ? normal[i] / length : normal[i];
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const LwkSpriteRecord& s = sprites[i];
        // Only the centre goes through the matrix. Width and height are applied afterwards in view
        // space, so a scaling matrix moves sprites apart but does not enlarge them.
        float cx = s.x * m[0] + s.y * m[4] + s.z * m[8] + m[12];
        float cy = s.x * m[1] + s.y * m[5] + s.z * m[9] + m[13];
        float cz = s.x * m[2] + s.y * m[6] + s.z * m[10] + m[14];
        // Two half diagonals are enough because the opposite corners are their negatives. A 4 x 2
        // sprite has l = (-2, 1) and r = (2, 1), so bottom-left is centre - r = (-2, -1) and
        // bottom-right is centre - l = (2, -1), relative to the centre.
        float a = s.width * 0.5f;
        float b = s.height * 0.5f;
        // Half diagonals to the top-left and the top-right corner.
        float lx = -a, ly = b, rx = a, ry = b;
        float nx = n[0], ny = n[1];
        if (s.rotation != 0) {
            float sine, cosine;
            // Turns both diagonals about the view's z axis. At 16384, a quarter turn, sine is 1
            // and cosine 0, so l = (-2, 1) becomes (-1, -2).
            LwkSinCos16(&sine, &cosine, s.rotation);
            // Holds the new x until y has been computed from the old x; writing x directly would
            // skew the result.
            float t;
            t = lx * cosine - ly * sine;
            ly = lx * sine + ly * cosine;
            lx = t;
            t = rx * cosine - ry * sine;
            ry = rx * sine + ry * cosine;
            rx = t;
            // The normal turns with the sprite so that the lighting follows its rotation; z is
            // unaffected by a turn about z.
            t = nx * cosine - ny * sine;
            ny = nx * sine + ny * cosine;
            nx = t;
        }
        // The two triangles share the bottom-left to top-right diagonal and wind the same way.
        // Reordering just one of them would make it face the other way under culling.
        const float corners[6][4] = {
            {cx + lx, cy + ly, s.left, s.top},    {cx - rx, cy - ry, s.left, s.bottom},
            {cx + rx, cy + ry, s.right, s.top},   {cx + rx, cy + ry, s.right, s.top},
            {cx - rx, cy - ry, s.left, s.bottom}, {cx - lx, cy - ly, s.right, s.bottom},
        };
        for (const auto& c : corners) {
            if (normal) {
                // All corners share the centre's depth, so the sprite lies parallel to the view
                // plane. The normal goes out with x and y negated and z kept.
                p->AddVertexNormalColorUV(c[0], c[1], cz, -nx, -ny, n[2], s.colour, c[2], c[3]);
            } else {
                p->AddVertexColorUV(c[0], c[1], cz, s.colour, c[2], c[3]);
            }
        }
    }
}

// Queued points pass their entry's matrix here, so entries with different matrices can share one
// primitive. DrawPoints passes null instead because it gives its matrix to Begin.
void AddPoints(LwkDynamicPrimitive* p, const LwkPointRecord* points, int32_t count, const float* matrix) {
    for (int32_t i = 0; i < count; ++i) {
        p->AddVertexColorUVXform(points[i].x, points[i].y, points[i].z, points[i].colour, 0.0f, 0.0f, matrix);
    }
}

bool SameSource(const LwkSpangle* a, const LwkSpangle* b) {
    // If either spangle has a node, the node pointers decide, so one with a node never matches one
    // without. Two spangles without nodes match only when they are the same object. Neither
    // pointer may be null, which the queue methods ensure.
    if (a->GetNode() || b->GetNode()) {
        return a->GetNode() == b->GetNode();
    }
    return a == b;
}

// Draws a queue group by group: the first waiting entry opens a group of every waiting entry
// with the same node record; one primitive per group. `begin` begins the primitive for the
// group's vertex sum; `add` adds one entry's vertices.
template <typename Entry, typename BeginFn, typename AddFn>
void FlushQueue(Entry* entries, int32_t count, uint32_t perRecord, BeginFn begin, AddFn add) {
    // Each round moves at least the first waiting entry to drawn, so the loop ends. With sources
    // A, B, A the first round draws entries 0 and 2 and the second draws entry 1. The search
    // restarts each round, so the cost grows with groups times entries.
    for (;;) {
        int32_t first = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (entries[i].mark == LWK_QUEUE_WAITING) {
                first = i;
                break;
            }
        }
        if (first < 0) {
            return;
        }
        uint64_t started = LwkIsPerformanceAnalyzerRunning() ? LwkGetTimeMicro() : 0;
        uint32_t sum = 0;
        // Entries before the first waiting one were drawn in earlier rounds, so the scan can start
        // there.
        for (int32_t i = first; i < count; ++i) {
            if (entries[i].mark == LWK_QUEUE_WAITING &&
                SameSource(entries[i].spangle, entries[first].spangle)) {
                entries[i].mark = LWK_QUEUE_GROUPED;
                // Begin needs the whole group's vertex total before any vertex is added: sprite
                // entries of 3 and 2 records give 18 + 12 = 30.
                sum += uint32_t(entries[i].count) * perRecord;
            }
        }
        // The first entry represents the group: its spangle makes the primitive and its settings
        // reach begin.
        LwkSglDynamicPrimitive* primitive = new LwkSglDynamicPrimitive(entries[first].spangle);
        bool begun = primitive && begin(primitive, entries[first], sum);
        for (int32_t i = first; i < count; ++i) {
            if (entries[i].mark == LWK_QUEUE_GROUPED) {
                // Marked even when begin failed. Otherwise the entry would stay grouped, and
                // leaving it waiting would make the outer loop pick it up forever.
                entries[i].mark = LWK_QUEUE_DRAWN;
                if (begun) {
                    add(primitive->GetPrimitive(), entries[i]);
                }
            }
        }
        if (begun) {
            primitive->End();
        }
        delete primitive;
        if (LwkIsPerformanceAnalyzerRunning()) {
            int32_t micros = int32_t(LwkGetTimeMicro() - started);
            LwkGetPerformanceAnalyzer()->RecordSpangle(entries[count - 1].spangle, 0, micros, 0);
        }
    }
}

template <typename T> T* AllocEntries(int32_t capacity) {
    // No constructors run on this memory. The queue methods fill a slot before raising the count,
    // and the flushes read only slots below the count.
    return static_cast<T*>(LwkAllocData(sizeof(T) * size_t(capacity), 0, __FILE__, __LINE__));
}

} // namespace

// The pointers start out null so that the destructor also works after the early return for a bad
// capacity.
LwkSpangleDrawManager::LwkSpangleDrawManager(int32_t capacity)
    : m_pPointHead(nullptr), m_pSpriteHead(nullptr), m_pLitHead(nullptr), m_pointCount(0), m_spriteCount(0),
      m_litCount(0), m_capacity(capacity), m_pPoints(nullptr), m_pSprites(nullptr), m_pLit(nullptr) {
    if (capacity < 1) {
        SetFailed();
        return;
    }
    m_pPoints = AllocEntries<PointEntry>(capacity);
    m_pSprites = AllocEntries<SpriteEntry>(capacity);
    m_pLit = AllocEntries<LitSpriteEntry>(capacity);
    // Arrays that were allocated are kept and released by the destructor. The failed state makes
    // the queue methods and Flush refuse to touch them.
    if (!m_pPoints || !m_pSprites || !m_pLit) {
        SetFailed();
    }
}

LwkSpangleDrawManager::~LwkSpangleDrawManager() {
    // Each block is tested on its own because a failed constructor can leave just some of them
    // allocated. The record arrays the entries point to belong to the callers and are not freed.
    for (void* block :
         {static_cast<void*>(m_pPoints), static_cast<void*>(m_pSprites), static_cast<void*>(m_pLit)}) {
        if (block) {
            LwkFreeData(block, __FILE__, __LINE__);
        }
    }
}

LwkSpriteRecord* LwkSpangleDrawManager::AllocSprites(int32_t count) {
    if (count < 1) {
        return nullptr;
    }
    // Queueing the block does not hand it over: the caller still frees it, and only after the
    // flush.
    return static_cast<LwkSpriteRecord*>(
        LwkAllocData(sizeof(LwkSpriteRecord) * size_t(count), 0, __FILE__, __LINE__));
}

int LwkSpangleDrawManager::FreeSprites(LwkSpriteRecord* block) {
    if (!block) {
        return 0;
    }
    LwkFreeData(block, __FILE__, __LINE__);
    return 1;
}

LwkPointRecord* LwkSpangleDrawManager::AllocPoints(int32_t count) {
    if (count < 1) {
        return nullptr;
    }
    return static_cast<LwkPointRecord*>(
        LwkAllocData(sizeof(LwkPointRecord) * size_t(count), 0, __FILE__, __LINE__));
}

void LwkSpangleDrawManager::FreePoints(LwkPointRecord* block) {
    if (block) {
        LwkFreeData(block, __FILE__, __LINE__);
    }
}

int LwkSpangleDrawManager::QueueSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                                        const float* matrix) {
    // When the queue is full the draw is dropped, not flushed early, so callers that must not lose
    // it have to check for 0.
    if (IsFailed() || m_spriteCount >= m_capacity || !spangle || !sprites || count < 1) {
        return 0;
    }
    SpriteEntry& e = m_pSprites[m_spriteCount];
    e.spangle = spangle;
    e.vertexCount = count * 6;
    e.sprites = sprites;
    e.count = count;
    // Copied, so the caller may reuse its matrix at once, unlike the record array.
    CopyMatrix(e.matrix, matrix);
    // Slots are reused after a flush and still hold the drawn mark; without this reset FlushQueue
    // would skip the new entry.
    e.mark = LWK_QUEUE_WAITING;
    if (!m_pSpriteHead) {
        m_pSpriteHead = &e;
    }
    ++m_spriteCount;
    return 1;
}

int LwkSpangleDrawManager::QueueLitSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                                           const float* matrix, const float* normal) {
    if (IsFailed() || m_litCount >= m_capacity || !spangle || !sprites || count < 1) {
        return 0;
    }
    LitSpriteEntry& e = m_pLit[m_litCount];
    e.spangle = spangle;
    e.vertexCount = count * 6;
    e.sprites = sprites;
    e.count = count;
    CopyMatrix(e.matrix, matrix);
    // Stored as given; AddSprites normalises it when the entry is drawn.
    std::memcpy(e.normal, normal ? normal : kDefaultNormal, sizeof(e.normal));
    e.normalW = 0.0f;
    e.mark = LWK_QUEUE_WAITING;
    if (!m_pLitHead) {
        m_pLitHead = &e;
    }
    ++m_litCount;
    return 1;
}

int LwkSpangleDrawManager::QueuePoints(LwkSpangle* spangle, const LwkPointRecord* points, int32_t count,
                                       const float* matrix, float pointSize) {
    if (IsFailed() || m_pointCount >= m_capacity || !spangle || !points || count < 1) {
        return 0;
    }
    PointEntry& e = m_pPoints[m_pointCount];
    e.spangle = spangle;
    e.points = points;
    e.count = count;
    CopyMatrix(e.matrix, matrix);
    e.pointSize = pointSize;
    e.mark = LWK_QUEUE_WAITING;
    if (!m_pPointHead) {
        m_pPointHead = &e;
    }
    ++m_pointCount;
    return 1;
}

void LwkSpangleDrawManager::DrawSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                                        const float* matrix) {
    // There is no check for the failed state: this path needs none of the queue arrays and also
    // works on a manager whose allocation failed.
    if (!sprites || count < 1) {
        return;
    }
    float m[16], inverseView[16];
    SpriteMatrices(matrix, m, inverseView);
    LwkSglDynamicPrimitive* primitive = new LwkSglDynamicPrimitive(spangle);
    if (primitive && primitive->Begin(nullptr, kVertexColourUV, uint32_t(count) * 6, kBeginFlags,
                                      kFormTriangles, inverseView, kMode)) {
        AddSprites(primitive->GetPrimitive(), sprites, count, m, nullptr);
        primitive->End();
    }
    delete primitive;
}

void LwkSpangleDrawManager::DrawLitSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                                           const float* matrix, const float* normal) {
    if (!sprites || count < 1) {
        return;
    }
    float m[16], inverseView[16];
    SpriteMatrices(matrix, m, inverseView);
    LwkSglDynamicPrimitive* primitive = new LwkSglDynamicPrimitive(spangle);
    if (primitive && primitive->Begin(nullptr, kVertexNormalColourUV, uint32_t(count) * 6, kBeginFlags,
                                      kFormTriangles, inverseView, kMode)) {
        // The fallback is chosen here because a null normal would make AddSprites emit vertices
        // without normals, which does not fit the format begun above.
        AddSprites(primitive->GetPrimitive(), sprites, count, m, normal ? normal : kDefaultNormal);
        primitive->End();
    }
    delete primitive;
}

void LwkSpangleDrawManager::DrawPoints(LwkSpangle* spangle, const LwkPointRecord* points, int32_t count,
                                       const float* matrix, float pointSize) {
    if (!points || count < 1) {
        return;
    }
    float world[16];
    CopyMatrix(world, matrix);
    LwkSglDynamicPrimitive* primitive = new LwkSglDynamicPrimitive(spangle);
    // The point size is set on the inner primitive, so that has to exist before Begin is tried.
    if (primitive && primitive->GetPrimitive()) {
        primitive->GetPrimitive()->SetPointSize(pointSize);
        if (primitive->Begin(nullptr, kVertexColourUV, uint32_t(count), kBeginFlags, kFormPoints, world,
                             kMode)) {
            // The matrix already went to Begin; passing it here too would apply it twice.
            AddPoints(primitive->GetPrimitive(), points, count, nullptr);
            primitive->End();
        }
    }
    delete primitive;
}

void LwkSpangleDrawManager::Reset() {
    // Entries still waiting are discarded undrawn, so call Flush first if they should appear. The
    // arrays stay allocated for reuse.
    m_pPointHead = nullptr;
    m_pSpriteHead = nullptr;
    m_pLitHead = nullptr;
    m_pointCount = 0;
    m_spriteCount = 0;
    m_litCount = 0;
}

void LwkSpangleDrawManager::CancelBatch(LwkSpangleSortManager* iterator, LwkSpangle* first) {
    if (!iterator || !first) {
        return;
    }
    int index = -1;
    // The walk starts from the beginning of the group. The first spangle serves only as a guard
    // here and gets its call when the iterator yields it, whereas DrawBatch visits it separately.
    iterator->ResetGroupCursor();
    while (LwkSpangle* s = iterator->NextInGroup(&index)) {
        s->AddToBatch(nullptr);
    }
}

int LwkSpangleDrawManager::DrawBatch(LwkSpangleSortManager* iterator, LwkSpangle* first, int32_t count,
                                     LwkDynamicPrimitive* primitive, const LwkBatchBegin* begin) {
    if (!iterator || !first || count < 1 || !primitive || !begin) {
        return 0;
    }
    // The first spangle, then the rest of the group, at most `count` in all; two walks (the
    // vertex count first, then the vertices).
    auto forEachMember = [&](auto&& visit) {
        // The first spangle counts towards the limit: with count 3 and a group of first, B, C, D
        // the visits are first, B, C. It is passed index -1 because it does not come from the
        // iterator.
        int32_t taken = 1;
        visit(first, -1);
        int index = -1;
        // Both walks need this rewind; without it the second would continue where the counting
        // walk stopped and add no matching vertices.
        iterator->ResetGroupCursor();
        while (taken < count) {
            LwkSpangle* s = iterator->NextInGroup(&index);
            if (!s) {
                break;
            }
            // The group can contain the first spangle as well. Skipping it keeps its vertices from
            // being added twice and leaves the limit untouched.
            if (s != first) {
                visit(s, index);
                ++taken;
            }
        }
    };
    uint32_t sum = 0;
    // Both walks must visit the same spangles, and each must add as many vertices as it reports
    // here, or the total given to Begin is wrong.
    forEachMember([&](LwkSpangle* s, int) { sum += uint32_t(s->GetBatchVertexCount()); });
    // On failure no spangle has been added or marked drawn, yet the answer is 1: the result only
    // tells that the arguments were complete.
    if (!primitive->Begin(begin->format, sum, begin->reservedCount, begin->options, begin->kind,
                          begin->worldMatrix, begin->reservedByte)) {
        return 1;
    }
    forEachMember([&](LwkSpangle* s, int index) {
        s->AddToBatch(primitive);
        // Skips the first spangle, whose index is -1; marking it is left to the caller.
        if (index >= 0) {
            iterator->MarkDrawn(index);
        }
    });
    primitive->Draw();
    return 1;
}

void LwkSpangleDrawManager::FlushPoints() {
    using E = PointEntry;
    // Begin gets no matrix because AddPoints transforms each point by its own entry's matrix.
    FlushQueue(
        m_pPoints, m_pointCount, 1,
        [](LwkSglDynamicPrimitive* p, const E& first, uint32_t sum) {
            if (!p->GetPrimitive()) {
                return false;
            }
            // One size serves the whole group: if entries of the same node ask for 2 and then 5,
            // the primitive is set to 2.
            p->GetPrimitive()->SetPointSize(first.pointSize);
            return p->Begin(nullptr, kVertexColourUV, sum, kBeginFlags, kFormPoints, nullptr, kMode) != 0;
        },
        [](LwkDynamicPrimitive* p, const E& e) { AddPoints(p, e.points, e.count, e.matrix); });
}

void LwkSpangleDrawManager::FlushSprites() {
    using E = SpriteEntry;
    // Computed once for all groups, while each entry reads the view again when it is added. The
    // view must therefore stay unchanged during the flush.
    float inverseView[16];
    CopyMatrix(inverseView, ViewMatrix());
    LwkInvertAffineMatrix(inverseView);
    FlushQueue(
        m_pSprites, m_spriteCount, 6,
        [&](LwkSglDynamicPrimitive* p, const E&, uint32_t sum) {
            return p->Begin(nullptr, kVertexColourUV, sum, kBeginFlags, kFormTriangles, inverseView, kMode) !=
                   0;
        },
        [](LwkDynamicPrimitive* p, const E& e) {
            float m[16];
            // Worked out per entry, so sprites of one node can share a primitive even when their
            // matrices differ.
            Multiply(m, e.matrix, ViewMatrix());
            AddSprites(p, e.sprites, e.count, m, nullptr);
        });
}

void LwkSpangleDrawManager::FlushSpritesLit() {
    using E = LitSpriteEntry;
    float inverseView[16];
    CopyMatrix(inverseView, ViewMatrix());
    LwkInvertAffineMatrix(inverseView);
    FlushQueue(
        m_pLit, m_litCount, 6,
        [&](LwkSglDynamicPrimitive* p, const E&, uint32_t sum) {
            return p->Begin(nullptr, kVertexNormalColourUV, sum, kBeginFlags, kFormTriangles, inverseView,
                            kMode) != 0;
        },
        [](LwkDynamicPrimitive* p, const E& e) {
            float m[16];
            Multiply(m, e.matrix, ViewMatrix());
            // The normal is written into the vertices, so entries with different normals can still
            // share a group.
            AddSprites(p, e.sprites, e.count, m, e.normal);
        });
}

void LwkSpangleDrawManager::Flush() {
    // The flush methods do not check this themselves, and a failed manager may lack its arrays.
    if (IsFailed()) {
        return;
    }
    if (m_pointCount > 0) {
        FlushPoints();
        // FlushPoints only marks entries as drawn. Without clearing the count the slots would
        // never be reused and the queue would fill up; the other two queues follow the same
        // pattern.
        m_pointCount = 0;
        m_pPointHead = nullptr;
    }
    if (m_spriteCount > 0) {
        FlushSprites();
        m_spriteCount = 0;
        m_pSpriteHead = nullptr;
    }
    if (m_litCount > 0) {
        FlushSpritesLit();
        m_litCount = 0;
        m_pLitHead = nullptr;
    }
}

void LwkSetSpangleDrawManager(LwkSpangleDrawManager* manager) {
    // The previous manager is not deleted. Whoever destroys the current one should set null or a
    // successor first, or the getter hands out a dangling pointer.
    g_drawManager = manager;
}

LwkSpangleDrawManager* LwkGetSpangleDrawManager() {
    return g_drawManager;
}
