/*
 * Keeps linked lists of shape entries and answers hit, distance and side queries over them. The
 * table functions turn an index into a system and forward to it; a query then walks the nodes,
 * filters each entry through Takes and hands the pair to the routine for its two shape types. Test
 * also writes to the entries, so its answers depend on earlier tests, while Distance and Side only
 * read. Nodes come from the work heap and go back to it, so that heap has to be in place from the
 * first Add until the lists are cleared.
 */
#include "common/lwk_collision.h"

#include "common/lwk_heap.h"
#include "common/lwk_math.h"

#include <new>

namespace {

// The float steps next to 1 are about 6e-8 below and 1.2e-7 above, so only a product of exactly 1
// or one step below it counts as parallel.
constexpr float kParallel = 1e-7f;

// A null slot is an empty one.
LwkCollisionSystem* g_systems[LWK_COLLISION_SYSTEM_COUNT] = {};

bool IsSlot(int index) {
    // The cast turns a negative index into a huge one, so one comparison covers both ends: -1
    // becomes 4294967295 and fails.
    return uint32_t(index) < uint32_t(LWK_COLLISION_SYSTEM_COUNT);
}

// This cast and the ones below check nothing; the caller must have compared shape_type first, or
// the record is read as the wrong type.
const LwkGeoPlane* PlaneOf(const LwkCollisionEntry* e) {
    return static_cast<const LwkGeoPlane*>(e->world_shape);
}
const LwkGeoSegment* SegmentOf(const LwkCollisionEntry* e) {
    return static_cast<const LwkGeoSegment*>(e->world_shape);
}
const LwkGeoSphere* SphereOf(const LwkCollisionEntry* e) {
    return static_cast<const LwkGeoSphere*>(e->world_shape);
}
const LwkGeoRect* RectOf(const LwkCollisionEntry* e) {
    return static_cast<const LwkGeoRect*>(e->world_shape);
}
const LwkGeoQuad* QuadOf(const LwkCollisionEntry* e) {
    return static_cast<const LwkGeoQuad*>(e->world_shape);
}

bool Is(const LwkCollisionEntry* e, uint32_t type) {
    return e->shape_type == type;
}

// Whether the shapes of a (the asking entry) and b hit; pairs without a test never do.
bool Hits(const LwkCollisionEntry* a, const LwkCollisionEntry* b) {
    if (Is(a, LWK_COLLISION_PLANE) && Is(b, LWK_COLLISION_SEGMENT)) {
        return LwkIntersectSegmentPlane(PlaneOf(a), SegmentOf(b)) != 0;
    }
    if (Is(a, LWK_COLLISION_SEGMENT) && Is(b, LWK_COLLISION_PLANE)) {
        return LwkIntersectSegmentPlane(PlaneOf(b), SegmentOf(a)) != 0;
    }
    if (Is(a, LWK_COLLISION_PLANE) && Is(b, LWK_COLLISION_SPHERE)) {
        // The comparison includes equality, so a sphere of radius 2 whose centre is at distance 2
        // touches and counts as a hit.
        return LwkPointPlaneDistance(&SphereOf(b)->centre, PlaneOf(a), nullptr) <= SphereOf(b)->radius;
    }
    if (Is(a, LWK_COLLISION_SPHERE) && Is(b, LWK_COLLISION_PLANE)) {
        return LwkPointPlaneDistance(&SphereOf(a)->centre, PlaneOf(b), nullptr) <= SphereOf(a)->radius;
    }
    if (Is(a, LWK_COLLISION_SEGMENT) && Is(b, LWK_COLLISION_SPHERE)) {
        return LwkPointSegmentDistance(&SphereOf(b)->centre, SegmentOf(a), nullptr) <= SphereOf(b)->radius;
    }
    if (Is(a, LWK_COLLISION_SPHERE) && Is(b, LWK_COLLISION_SEGMENT)) {
        return LwkPointSegmentDistance(&SphereOf(a)->centre, SegmentOf(b), nullptr) <= SphereOf(a)->radius;
    }
    if (Is(a, LWK_COLLISION_SPHERE) && Is(b, LWK_COLLISION_SPHERE)) {
        return LwkSpheresTouch(SphereOf(a), SphereOf(b)) != 0;
    }
    if (Is(a, LWK_COLLISION_RECT) && Is(b, LWK_COLLISION_RECT)) {
        return LwkRectsOverlap(RectOf(a), RectOf(b), nullptr) != 0;
    }
    if (Is(a, LWK_COLLISION_QUAD) && Is(b, LWK_COLLISION_QUAD)) {
        return LwkQuadsOverlap(QuadOf(a), QuadOf(b)) != 0;
    }
    return false;
}

// The distance between the shapes of a (the asking entry) and b; false for pairs that are not
// measured.
bool Measure(const LwkCollisionEntry* a, const LwkCollisionEntry* b, float* d) {
    if (Is(a, LWK_COLLISION_PLANE) && Is(b, LWK_COLLISION_PLANE)) {
        const LwkGeoVector& na = PlaneOf(a)->normal;
        const LwkGeoVector& nb = PlaneOf(b)->normal;
        // The absolute value lets opposite normals count as parallel. The normals have to be of
        // unit length: two parallel ones of length 2 give 4 and would be treated as crossing
        // planes.
        float dot = LwkFabs(na.x * nb.x + na.y * nb.y + na.z * nb.z);
        *d = LwkFabs(dot - 1.0f) < kParallel ? LwkPointPlaneDistance(&PlaneOf(b)->point, PlaneOf(a), nullptr)
                                             : 0.0f;
        return true;
    }
    // Taking off the radius can go below zero, for example 3 - 5 = -2 for a sphere that reaches
    // through the plane; Distance turns that into 0.
    if (Is(a, LWK_COLLISION_PLANE) && Is(b, LWK_COLLISION_SPHERE)) {
        *d = LwkPointPlaneDistance(&SphereOf(b)->centre, PlaneOf(a), nullptr) - SphereOf(b)->radius;
        return true;
    }
    if (Is(a, LWK_COLLISION_SPHERE) && Is(b, LWK_COLLISION_PLANE)) {
        *d = LwkPointPlaneDistance(&SphereOf(a)->centre, PlaneOf(b), nullptr) - SphereOf(a)->radius;
        return true;
    }
    // Centres 10 apart with radii 3 and 4 leave a gap of 3.
    if (Is(a, LWK_COLLISION_SPHERE) && Is(b, LWK_COLLISION_SPHERE)) {
        *d = LwkDistance3(&SphereOf(a)->centre.x, &SphereOf(b)->centre.x) - SphereOf(a)->radius -
             SphereOf(b)->radius;
        return true;
    }
    if (Is(a, LWK_COLLISION_RECT) && Is(b, LWK_COLLISION_RECT)) {
        *d = LwkRectDistance(RectOf(a), RectOf(b));
        return true;
    }
    if (Is(a, LWK_COLLISION_QUAD) && Is(b, LWK_COLLISION_QUAD)) {
        *d = LwkQuadDistance(QuadOf(a), QuadOf(b));
        return true;
    }
    return false;
}

// Whether other takes part in a query of entry with mask.
bool Takes(const LwkCollisionEntry* entry, const LwkCollisionEntry* other, uint32_t mask) {
    // The asking entry is recognised by its address. A mask of 0 takes nobody, and the shape check
    // keeps the later casts from yielding a null record. The node's entry needs no null check
    // because Add refuses null.
    return other != entry && (other->collision_mask & mask) != 0 && other->world_shape != nullptr;
}

// f receives the slot itself by reference, so it can replace the pointer. Empty slots are passed
// too, so f has to cope with null.
template <typename F> void ForSelection(int index, F f) {
    if (index < 0) {
        for (LwkCollisionSystem*& system : g_systems) {
            f(system);
        }
    } else if (index < LWK_COLLISION_SYSTEM_COUNT) {
        f(g_systems[index]);
    }
}

} // namespace

LwkCollisionSystem::LwkCollisionSystem() : m_first(nullptr), m_last(nullptr), m_count(0) {}

LwkCollisionSystem::~LwkCollisionSystem() {
    Clear();
}

// The entry need not be listed in the system itself; it is only compared with those that are.
uint32_t LwkCollisionSystem::Test(LwkCollisionEntry* entry, uint32_t mask) {
    if (entry == nullptr) {
        return 0;
    }
    // An entry that was hit by another one's Test learns of it here without a walk. If A (mask 1)
    // hits B (mask 2), A's Test returns 2 and B's hit mask gains 1, so Test(B, 1) returns 1 at
    // once. The whole hit mask is returned, not just the shared bits, and nothing in this class
    // resets it.
    if ((mask & entry->hit_mask) != 0) {
        return entry->hit_mask;
    }
    if (entry->world_shape == nullptr) {
        return 0;
    }
    for (Node* node = m_first; node != nullptr; node = node->next) {
        LwkCollisionEntry* other = node->entry;
        if (!Takes(entry, other, mask) || !Hits(entry, other)) {
            continue;
        }
        entry->hit_flag = 1;
        other->hit_mask |= entry->collision_mask;
        // Takes required a shared bit, so this value is never 0 and cannot be mistaken for a miss.
        return other->collision_mask;
    }
    return 0;
}

float LwkCollisionSystem::Distance(const LwkCollisionEntry* entry, uint32_t mask) {
    // The negative start value marks "nothing measured yet", so a stored distance must never be
    // negative.
    float result = -1.0f;
    if (entry == nullptr || entry->world_shape == nullptr) {
        return result;
    }
    for (Node* node = m_first; node != nullptr; node = node->next) {
        float d = 0.0f;
        if (!Takes(entry, node->entry, mask) || !Measure(entry, node->entry, &d)) {
            continue;
        }
        // Overlaps are clamped as they are stored. For measures 4, -2 and 1 the result goes 4, 0,
        // 0; keeping the -2 would look like the start value and let the 1 replace it.
        if (result < 0.0f || result > d) {
            result = d < 0.0f ? 0.0f : d;
        }
    }
    return result;
}

int LwkCollisionSystem::Side(const LwkCollisionEntry* entry, uint32_t mask) {
    if (entry == nullptr || entry->world_shape == nullptr) {
        return 0;
    }
    const LwkGeoPlane* plane = nullptr;
    for (Node* node = m_first; node != nullptr; node = node->next) {
        // Only the first plane that passes the mask decides, so with several planes the order of
        // Add matters.
        if (Takes(entry, node->entry, mask) && Is(node->entry, LWK_COLLISION_PLANE)) {
            plane = PlaneOf(node->entry);
            break;
        }
    }
    if (plane == nullptr) {
        return 0;
    }
    const LwkGeoVector* p;
    if (Is(entry, LWK_COLLISION_PLANE)) {
        p = &PlaneOf(entry)->point;
    } else if (Is(entry, LWK_COLLISION_SPHERE)) {
        p = &SphereOf(entry)->centre;
    } else {
        return 0;
    }
    const LwkGeoVector& n = plane->normal;
    // Only the sign of this projection counts, so the normal may have any length other than zero.
    // With normal (0, 1, 0) and plane point (0, 2, 0), a centre at height 5 gives 3 and answers 1,
    // while one at height 2 gives 0 and answers -1. A sphere's radius plays no part.
    float side =
        n.x * (p->x - plane->point.x) + n.y * (p->y - plane->point.y) + n.z * (p->z - plane->point.z);
    return side > 0.0f ? 1 : -1;
}

// There is no check for duplicates: an entry added twice has two nodes, and Remove with that entry
// takes out one of them per call.
int LwkCollisionSystem::Add(LwkCollisionEntry* entry) {
    if (entry == nullptr) {
        return 0;
    }
    LwkHeap* heap = LwkWorkHeap;
    void* memory = heap != nullptr ? heap->Alloc(sizeof(Node)) : nullptr;
    if (memory == nullptr) {
        SetFailed();
        return 0;
    }
    // The node is built complete with its back link before the list is changed, and the allocation
    // comes before both, so a failed Add leaves the list as it was.
    Node* node = new (memory) Node{m_last, nullptr, entry};
    if (m_last != nullptr) {
        m_last->next = node;
    } else {
        m_first = node;
    }
    m_last = node;
    ++m_count;
    return 1;
}

void LwkCollisionSystem::Remove(LwkCollisionEntry* entry, uint32_t mask) {
    // With an entry given, mask is ignored.
    if (entry != nullptr) {
        Node* node = Find(entry);
        if (node != nullptr) {
            Unlink(node);
        }
        return;
    }
    for (Node* node = m_first; node != nullptr;) {
        // The successor is read first because Unlink gives the node's memory back.
        Node* next = node->next;
        if ((node->entry->collision_mask & mask) != 0) {
            Unlink(node);
        }
        node = next;
    }
}

LwkCollisionSystem::Node* LwkCollisionSystem::Find(const LwkCollisionEntry* entry) const {
    for (Node* node = m_first; node != nullptr; node = node->next) {
        if (node->entry == entry) {
            return node;
        }
    }
    return nullptr;
}

void LwkCollisionSystem::Clear() {
    // Unlink moves m_first on to the next node, which is what ends the loop.
    while (m_first != nullptr) {
        Unlink(m_first);
    }
}

// A missing neighbour means the node is at that end of the list, so m_first or m_last moves
// instead. For a single node both become null. The node must not be used afterwards, and its entry
// is not touched.
void LwkCollisionSystem::Unlink(Node* node) {
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        m_first = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    } else {
        m_last = node->previous;
    }
    --m_count;
    LwkHeap* heap = LwkWorkHeap;
    if (heap != nullptr) {
        heap->Free(node);
    }
}

// ---- the table ----------------------------------------------------------------------------------

int LwkCollisionSystemCreate(int index) {
    if (!IsSlot(index)) {
        return 0;
    }
    // Creating over a used slot keeps the old system and its entries.
    if (g_systems[index] == nullptr) {
        g_systems[index] = new LwkCollisionSystem();
    }
    return g_systems[index] != nullptr ? 1 : 0;
}

LwkCollisionSystem* LwkCollisionSystemGet(int index) {
    return IsSlot(index) ? g_systems[index] : nullptr;
}

void LwkCollisionSystemDestroy(int index) {
    ForSelection(index, [](LwkCollisionSystem*& system) {
        // Deleting null does nothing, so empty slots need no check. Resetting the slot lets Create
        // fill it again and makes Get report it as empty.
        delete system;
        system = nullptr;
    });
}

void LwkCollisionSystemClear(int index) {
    ForSelection(index, [](LwkCollisionSystem*& system) {
        if (system != nullptr) {
            system->Clear();
        }
    });
}

int LwkCollisionSystemAdd(int index, LwkCollisionEntry* entry) {
    LwkCollisionSystem* system = LwkCollisionSystemGet(index);
    return system != nullptr ? system->Add(entry) : 0;
}

void LwkCollisionSystemRemove(int index, LwkCollisionEntry* entry, uint32_t mask) {
    LwkCollisionSystem* system = LwkCollisionSystemGet(index);
    if (system != nullptr) {
        system->Remove(entry, mask);
    }
}

uint32_t LwkCollisionSystemTest(int index, LwkCollisionEntry* entry, uint32_t mask) {
    LwkCollisionSystem* system = LwkCollisionSystemGet(index);
    return system != nullptr ? system->Test(entry, mask) : 0;
}

float LwkCollisionSystemDistance(int index, const LwkCollisionEntry* entry, uint32_t mask) {
    LwkCollisionSystem* system = LwkCollisionSystemGet(index);
    // The fallback is -1 because 0 would mean an overlap.
    return system != nullptr ? system->Distance(entry, mask) : -1.0f;
}

int LwkCollisionSystemSide(int index, const LwkCollisionEntry* entry, uint32_t mask) {
    LwkCollisionSystem* system = LwkCollisionSystemGet(index);
    return system != nullptr ? system->Side(entry, mask) : 0;
}

// out is written without a null check, so it must be valid whenever the entry has a shape of a
// known type.
void LwkCollisionShapeCentre(LwkGeoVector* out, const LwkCollisionEntry* entry) {
    if (entry == nullptr || entry->world_shape == nullptr) {
        return;
    }
    switch (entry->shape_type) {
    case LWK_COLLISION_PLANE:
    case LWK_COLLISION_SPHERE: {
        // Plane and sphere share this case by reading the first three floats of the record, so the
        // plane's point and the sphere's centre have to stay the first members.
        const float* first = static_cast<const float*>(entry->world_shape);
        out->x = first[0];
        out->y = first[1];
        out->z = first[2];
        break;
    }
    case LWK_COLLISION_SEGMENT: {
        const LwkGeoSegment* s = SegmentOf(entry);
        out->x = (s->p0.x + s->p1.x) / 2.0f;
        out->y = (s->p0.y + s->p1.y) / 2.0f;
        out->z = (s->p0.z + s->p1.z) / 2.0f;
        break;
    }
    case LWK_COLLISION_RECT: {
        const LwkGeoRect* r = RectOf(entry);
        // A rectangle at x 10 with width 4 has its centre at x 12.
        out->x = r->x + r->width / 2.0f;
        out->y = r->y + r->height / 2.0f;
        out->z = 0.0f;
        break;
    }
    case LWK_COLLISION_QUAD: {
        const LwkGeoQuad* q = QuadOf(entry);
        // Corners 0 and 2 are taken as a diagonal: (0, 0) and (4, 2) give (2, 1).
        out->x = (q->c[0].x + q->c[2].x) / 2.0f;
        out->y = (q->c[0].y + q->c[2].y) / 2.0f;
        out->z = 0.0f;
        break;
    }
    default:
        break;
    }
}
