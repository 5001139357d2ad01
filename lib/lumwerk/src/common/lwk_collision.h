// Collision systems: lists of collision entries (planes, segments, spheres, 2D rectangles and 2D
// quads) that effects test against each other for hits, nearest distances and the side of a plane.
//
// Up to 16 systems exist side by side in a global table; system 0 is the one that collision
// essences register with. A system keeps its entries in insertion order and never owns them: an
// entry belongs to its essence, which unregisters it before it goes. Destroying or clearing a
// system leaves the entries untouched.
//
// Without a system in the asked slot the table functions find nothing: they answer 0, null or, for
// distances, -1 ("nothing measured", as an empty system does). Not thread safe.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_geometry.h"

#include <cstdint>

// Shape types of a collision entry, with the record its world shape holds.
enum : uint32_t {
    LWK_COLLISION_PLANE = 1,   // LwkGeoPlane
    LWK_COLLISION_SEGMENT = 2, // LwkGeoSegment
    LWK_COLLISION_SPHERE = 3,  // LwkGeoSphere
    LWK_COLLISION_RECT = 8,    // LwkGeoRect
    LWK_COLLISION_QUAD = 9,    // LwkGeoQuad
};

constexpr int LWK_COLLISION_SYSTEM_COUNT = 16;

struct LwkCollisionEntry {
    uint32_t shape_type;     // LWK_COLLISION_*
    void* world_shape;       // the record of the shape type; an entry without one is never tested
    uint32_t collision_mask; // the groups the entry belongs to
    uint32_t hit_flag;       // set to 1 when a Test of this entry hits
    uint32_t hit_mask;       // the collision masks of the entries whose Test hit this one
};

class LwkCollisionSystem : public LwkBase {
public:
    struct Node {
        Node* previous;
        Node* next;
        LwkCollisionEntry* entry;
    };

    LwkCollisionSystem();
    // Frees every node.
    ~LwkCollisionSystem() override;

    // Every query walks the entries in order and skips the asking entry itself and every entry
    // whose collision mask shares no bit with mask. A null entry answers as an empty list.
    //
    // When mask shares a bit with the entry's hit mask, that hit mask. Otherwise the collision
    // mask of the first entry the shape hits (plane-segment, plane-sphere, segment-sphere,
    // sphere-sphere, rectangle-rectangle and quad-quad, touching included): the entry's hit flag
    // becomes 1 and the other entry's hit mask gains the entry's collision mask. 0 for no hit.
    virtual uint32_t Test(LwkCollisionEntry* entry, uint32_t mask);
    // The smallest distance to another entry (plane-plane, plane-sphere, sphere-sphere,
    // rectangle-rectangle, quad-quad), overlaps as 0; -1 when no pair was measured. Planes that
    // are not parallel are at distance 0.
    virtual float Distance(const LwkCollisionEntry* entry, uint32_t mask);
    // Against the first other entry that is a plane: 1 when the entry's point (plane) or centre
    // (sphere) lies on the normal's side, -1 when it lies on the plane or behind it; 0 for an entry
    // of another type or when there is no plane.
    virtual int Side(const LwkCollisionEntry* entry, uint32_t mask);

    // Appends a node for the entry: 1, or 0 for a null entry and when the work heap gives no node,
    // which also sets the failed flag.
    int Add(LwkCollisionEntry* entry);
    // With an entry: removes its node (nothing when it is not listed). With a null entry: removes
    // every node whose entry's collision mask shares a bit with mask.
    void Remove(LwkCollisionEntry* entry, uint32_t mask);
    // The first node of the entry, or null.
    Node* Find(const LwkCollisionEntry* entry) const;
    // Removes every node.
    void Clear();

    Node* GetFirst() const { return m_first; }
    Node* GetLast() const { return m_last; }
    int32_t GetCount() const { return m_count; }

    LwkCollisionSystem(const LwkCollisionSystem&) = delete;
    LwkCollisionSystem& operator=(const LwkCollisionSystem&) = delete;

private:
    void Unlink(Node* node);

    Node* m_first;
    Node* m_last;
    int32_t m_count;
};

// The table. An index above 15 (negative ones included) names no slot.
//
// 0 for no slot; 1 when the slot already holds a system; otherwise makes one and answers 1, or 0
// with the slot left null when the object heap refuses it.
int LwkCollisionSystemCreate(int index);
// Null for no slot or an empty one.
LwkCollisionSystem* LwkCollisionSystemGet(int index);
// A negative index destroys every system, 16 or more does nothing; the slots become null.
void LwkCollisionSystemDestroy(int index);
// The same selection as LwkCollisionSystemDestroy; removes every entry and keeps the systems.
void LwkCollisionSystemClear(int index);

// The system operations on the system in a slot; without one they answer 0 (Add, Test, Side) or
// -1 (Distance), and Remove does nothing.
int LwkCollisionSystemAdd(int index, LwkCollisionEntry* entry);
void LwkCollisionSystemRemove(int index, LwkCollisionEntry* entry, uint32_t mask);
uint32_t LwkCollisionSystemTest(int index, LwkCollisionEntry* entry, uint32_t mask);
float LwkCollisionSystemDistance(int index, const LwkCollisionEntry* entry, uint32_t mask);
int LwkCollisionSystemSide(int index, const LwkCollisionEntry* entry, uint32_t mask);

// The centre of the entry's shape into out's x, y and z: the point of a plane and the centre of a
// sphere; the midpoint of a segment; (x + width / 2, y + height / 2, 0) of a rectangle; the
// midpoint of corners 0 and 2 of a quad with z 0. Other types and an entry without a shape leave
// out unchanged.
void LwkCollisionShapeCentre(LwkGeoVector* out, const LwkCollisionEntry* entry);
