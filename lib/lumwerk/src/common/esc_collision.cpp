/*
 * Turns a collision parameter block into two copies of one shape, a local one and a world one, and
 * registers the entry that carries the world copy with collision system 0. The constructor works
 * in a fixed order: check the block, size the shape, allocate, build, copy, register. A failure
 * stops it at that step, and the destructor frees whatever was allocated by then.
 */
#include "common/esc_collision.h"

#include "common/esc_check.h"
#include "common/lwk_heap.h"

#include <cstring>

namespace {

// Byte size of the shape record of a type; 0 for a type the essence does not build.
size_t ShapeSize(uint32_t type) {
    // The size doubles as the type check: the constructor fails the essence on 0, so a new type
    // needs a case both here and in BuildShape.
    switch (type) {
    case LWK_COLLISION_PLANE:
        return sizeof(LwkGeoPlane);
    case LWK_COLLISION_SEGMENT:
        return sizeof(LwkGeoSegment);
    case LWK_COLLISION_SPHERE:
        return sizeof(LwkGeoSphere);
    case LWK_COLLISION_RECT:
        return sizeof(LwkGeoRect);
    case LWK_COLLISION_QUAD:
        return sizeof(LwkGeoQuad);
    default:
        return 0;
    }
}

LwkGeoVector Vec(float x, float y, float z) {
    return LwkGeoVector{x, y, z, 0.0f};
}

// Expects a shape of at least ShapeSize(type) bytes. How much of p is read depends on the type: a
// sphere takes four floats, a plane all six.
void BuildShape(void* shape, uint32_t type, const float* p) {
    switch (type) {
    case LWK_COLLISION_PLANE: {
        auto* plane = static_cast<LwkGeoPlane*>(shape);
        plane->point = Vec(p[0], p[1], p[2]);
        plane->normal = Vec(p[3], p[4], p[5]);
        break;
    }
    case LWK_COLLISION_SEGMENT: {
        auto* segment = static_cast<LwkGeoSegment*>(shape);
        segment->p0 = Vec(p[0], p[1], p[2]);
        segment->p1 = Vec(p[3], p[4], p[5]);
        break;
    }
    case LWK_COLLISION_SPHERE: {
        auto* sphere = static_cast<LwkGeoSphere*>(shape);
        sphere->centre = Vec(p[0], p[1], p[2]);
        sphere->radius = p[3];
        break;
    }
    case LWK_COLLISION_RECT: {
        auto* rect = static_cast<LwkGeoRect*>(shape);
        *rect = LwkGeoRect{p[0], p[1], p[2], p[3]};
        break;
    }
    case LWK_COLLISION_QUAD: {
        auto* quad = static_cast<LwkGeoQuad*>(shape);
        // p is x, y, width, height, and the corners run around the edge. With p = {10, 20, 30, 40}
        // they are (10, 20), (10, 60), (40, 60) and (40, 20), all with z 0.
        quad->c[0] = Vec(p[0], p[1], 0.0f);
        quad->c[1] = Vec(p[0], p[1] + p[3], 0.0f);
        quad->c[2] = Vec(p[0] + p[2], p[1] + p[3], 0.0f);
        quad->c[3] = Vec(p[0] + p[2], p[1], 0.0f);
        break;
    }
    default:
        break;
    }
}

void* AllocZeroed(size_t size) {
    void* p = LwkAllocData(size, 0, __FILE__, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, size);
    }
    return p;
}

} // namespace

EscCollision::EscCollision(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr), m_pLocalShape(nullptr), m_entry{}, m_registered(0) {
    SetTag(LWK_TAG('E', 'C', 'L', 'S'));
    bool failed = false;
    m_pParamBlock = static_cast<const EscCollisionParams*>(EscBlock(
        dataControl, ref != nullptr ? ref->params.get() : nullptr, sizeof(EscCollisionParams), &failed));
    if (failed) {
        SetFailed();
        return;
    }
    m_entry.shape_type = m_pParamBlock->shapeType;
    m_entry.collision_mask = m_pParamBlock->collisionMask;
    if (m_entry.shape_type == 11) {
        // Kept as a zeroed segment that nothing hits; the essence is not usable.
        m_entry.shape_type = LWK_COLLISION_SEGMENT;
        m_entry.world_shape = AllocZeroed(sizeof(LwkGeoSegment));
        SetFailed();
        return;
    }
    size_t size = ShapeSize(m_entry.shape_type);
    if (size == 0 || LwkCollisionSystemGet(0) == nullptr) {
        SetFailed();
        return;
    }
    m_pLocalShape = AllocZeroed(size);
    m_entry.world_shape = AllocZeroed(size);
    // One of the two may have succeeded; it stays in its member for the destructor to free.
    if (m_pLocalShape == nullptr || m_entry.world_shape == nullptr) {
        SetFailed();
        return;
    }
    BuildShape(m_pLocalShape, m_entry.shape_type, m_pParamBlock->p);
    std::memcpy(m_entry.world_shape, m_pLocalShape, size);
    if (LwkCollisionSystemAdd(0, &m_entry) == 0) {
        SetFailed();
        return;
    }
    m_registered = 1;
}

EscCollision::~EscCollision() {
    // Must come first: the system was given the address of m_entry, whose world shape is freed
    // below.
    Unregister();
    if (m_pLocalShape != nullptr) {
        LwkFreeData(m_pLocalShape, __FILE__, __LINE__);
    }
    if (m_entry.world_shape != nullptr) {
        LwkFreeData(m_entry.world_shape, __FILE__, __LINE__);
    }
}

uint32_t EscCollision::GetShapeType() const {
    // Read from the block, not the entry: for type 11 this returns 11 while the entry's type is
    // the segment.
    return m_pParamBlock != nullptr ? m_pParamBlock->shapeType : 0;
}

void EscCollision::Unregister() {
    // The flag turns a second call into a no-op, so the destructor may follow an explicit
    // Unregister.
    if (m_registered != 0) {
        LwkCollisionSystemRemove(0, &m_entry, 0);
        m_registered = 0;
    }
}

LwkEssence* EscCollision::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCollision(dataControl, ref);
}
