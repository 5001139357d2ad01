/*
 * Wraps Bullet shapes in reference-counted objects and builds the triangle-mesh shape from a
 * collision mesh file. A wrapper owns its Bullet shape and is found again through the shape's user
 * pointer. For meshes, the bytes are checked in a first pass and read in a second; groups that
 * meet the mask are welded into indexed parts, and a BVH shape with edge data is built over them.
 * That shape points into the mesh's arrays, so the mesh has to outlive it.
 */
#include "scene/collision_shape.h"

#include "app/game_math.h"

#include "oxmere/ox_debug.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace {

// 8 magic bytes and 36 unread ones; the group count follows and is not part of this size.
constexpr size_t kHeaderSize = 44;
// The flags sit at offset 4. The triangle count follows these 32 bytes, so a group without
// triangles takes 36.
constexpr size_t kGroupHeaderSize = 32;
// 16 unread bytes plus 9 floats of 4 bytes.
constexpr size_t kTriangleSize = 52;

// Sequential reads over a buffer; a read past the end copies what remains.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Read(void* destination, size_t n) {
        // m_pos never exceeds m_size, because Read advances by the clamped count, so this
        // subtraction cannot wrap. With 3 bytes left, a read of 4 copies 3, returns 3 and leaves
        // the rest of the destination as it was.
        const size_t available = m_size - m_pos;
        const size_t count = n < available ? n : available;
        std::memcpy(destination, m_data + m_pos, count);
        m_pos += count;
        return count;
    }
    size_t Remaining() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Orders vertices by x, then y, then z for the map in WeldTriangleSoup. The order is valid only
// without NaN, which compares neither less nor greater than any number; LoadFromMemory refuses
// such coordinates beforehand.
struct VertexKey {
    float x, y, z;
    bool operator<(const VertexKey& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};

}  // namespace

// ---- CollisionShape ----

CollisionShape::CollisionShape(btCollisionShape* shape) : m_shape(nullptr) { SetPhysicsShape(shape); }

// Runs after the derived destructors, so a derived class that has deleted the shape itself must
// have set it to null by then.
CollisionShape::~CollisionShape() { delete m_shape; }

// The previous shape is not deleted here. A caller that replaces one has to delete it first, as
// ~PolygonsShape does.
void CollisionShape::SetPhysicsShape(btCollisionShape* shape) {
    m_shape = shape;
    if (m_shape) {
        m_shape->setUserPointer(this);
    }
}

void CollisionShape::SetLocalScaling(const ZeVector3& scale) {
    if (m_shape) {
        btVector3 v;
        m_shape->setLocalScaling(*VecToPhysics(&v, scale));
    }
}

ZeVector3 CollisionShape::GetLocalScaling() const {
    ZeVector3 out = {1.0f, 1.0f, 1.0f};
    if (m_shape) {
        VecFromPhysics(&out, m_shape->getLocalScaling());
    }
    return out;
}

BoxShape::BoxShape(const ZeVector3& half_extents)
    : CollisionShape(new btBoxShape(btVector3(half_extents.x, half_extents.y, half_extents.z))),
      m_half_extents(half_extents) {}

SphereShape::SphereShape(float radius) : CollisionShape(new btSphereShape(radius)), m_radius(radius) {}

// Bullet takes the length between the sphere centres: radius 0.5 and height 1 give a capsule 2
// units tall.
CapsuleShape::CapsuleShape(float radius, float height)
    : CollisionShape(new btCapsuleShape(radius, height)), m_radius(radius), m_height(height) {}

namespace {
btCollisionShape* MakeCone(float radius, float height, int up_axis) {
    btConeShape* cone = new btConeShape(radius, height);
    cone->setConeUpIndex(up_axis);
    return cone;
}
// Bullet wants half extents along X, Y and Z, so the half height goes into the slot of the chosen
// axis and the radius into the other two. Half height 2 and radius 1 on axis 0 give (2, 1, 1).
btCollisionShape* MakeCylinder(float radius, float half_height, int axis) {
    if (axis == 0) {
        return new btCylinderShapeX(btVector3(half_height, radius, radius));
    }
    if (axis == 2) {
        return new btCylinderShapeZ(btVector3(radius, radius, half_height));
    }
    return new btCylinderShape(btVector3(radius, half_height, radius));
}
}  // namespace

ConeShape::ConeShape(float radius, float height, int up_axis) : CollisionShape(MakeCone(radius, height, up_axis)) {}

CylinderShape::CylinderShape(float radius, float half_height, int axis)
    : CollisionShape(MakeCylinder(radius, half_height, axis)), m_radius(radius), m_half_height(half_height) {}

CompoundShape::CompoundShape() : CollisionShape(new btCompoundShape(true)) {}

// The children are detached here, while the Bullet compound still exists; the base destructor
// deletes it afterwards.
CompoundShape::~CompoundShape() { ReleaseChildren(); }

void CompoundShape::AddChild(CollisionShape* child, const ZeMatrix& local) {
    if (!child) {
        return;
    }
    child->Grab();
    // A child without a physics shape is still listed and held. From then on, indices in
    // m_children and in the Bullet compound can differ, so one must not be used for the other.
    m_children.push_back(child);
    if (child->GetPhysicsShape()) {
        btTransform t;
        static_cast<btCompoundShape*>(GetPhysicsShape())->addChildShape(*MatToPhysics(&t, &local),
                                                                        child->GetPhysicsShape());
    }
}

CollisionShape* CompoundShape::GetChild(int index) const {
    if (index < 0 || index >= GetChildCount()) {
        return nullptr;
    }
    return m_children[static_cast<size_t>(index)];
}

void CompoundShape::ReleaseChildren() {
    btCompoundShape* compound = static_cast<btCompoundShape*>(GetPhysicsShape());
    // The compound must not point at children that may go with their last reference.
    while (compound && compound->getNumChildShapes() > 0) {
        // Taking the last child each time means no other child has to move into a gap.
        compound->removeChildShapeByIndex(compound->getNumChildShapes() - 1);
    }
    for (CollisionShape* child : m_children) {
        child->Release();
    }
    m_children.clear();
}

// ---- MyTriangleMesh ----

MyTriangleMesh::~MyTriangleMesh() {
    for (MyTriangleMeshPart& part : m_parts) {
        delete[] part.indices;
        delete[] part.vertices;
    }
    m_parts.clear();
}

uint32_t MyTriangleMesh::GetPartFlags(int index) const {
    const MyTriangleMeshPart* part = GetPart(index);
    return part ? part->flags : 0;
}

const MyTriangleMeshPart* MyTriangleMesh::GetPart(int index) const {
    if (index < 0 || index >= GetPartCount()) {
        return nullptr;
    }
    return &m_parts[static_cast<size_t>(index)];
}

// Takes over the part's arrays, which Bullet reads in place without a copy. Both lists grow
// together, so the part number Bullet reports for a hit is also the index for GetPartFlags.
void MyTriangleMesh::AddPart(const MyTriangleMeshPart& part) {
    btIndexedMesh mesh;
    mesh.m_numTriangles = part.triangle_count;
    mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(part.indices);
    // Three packed 32-bit indices per triangle, 12 bytes; the vertices below are three packed
    // floats, also 12 bytes.
    mesh.m_triangleIndexStride = 3 * static_cast<int>(sizeof(int32_t));
    mesh.m_numVertices = part.vertex_count;
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(part.vertices);
    mesh.m_vertexStride = 3 * static_cast<int>(sizeof(float));
    mesh.m_indexType = PHY_INTEGER;
    mesh.m_vertexType = PHY_FLOAT;
    addIndexedMesh(mesh, PHY_INTEGER);
    m_parts.push_back(part);
}

bool MyTriangleMesh::Load(const char* path, uint32_t group_mask) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        return false;
    }
    // Read to the end rather than trusting a size from seeking, which a path that is no regular
    // file does not give.
    std::vector<uint8_t> buffer;
    size_t used = 0;
    for (;;) {
        buffer.resize(used + 65536);
        const size_t got = std::fread(buffer.data() + used, 1, 65536, file);
        used += got;
        // A short read ends the loop. A file of 70000 bytes gives 65536 and then 4464; one of
        // exactly 65536 bytes needs a second read that gives 0.
        if (got < 65536) {
            break;
        }
    }
    buffer.resize(used);
    std::fclose(file);
    return LoadFromMemory(buffer.data(), buffer.size(), group_mask, path);
}

// Parts are added only after the whole file has passed the checks, so a refused file adds none. A
// group is kept when its flags share at least one bit with group_mask, which means that flags of 0
// are not loaded under any mask. Bytes after the last group are ignored.
bool MyTriangleMesh::LoadFromMemory(const uint8_t* data, size_t size, uint32_t group_mask, const char* name) {
    static const uint8_t kMagic[8] = {'C', 'O', 'L', '0', '0', '0', '1', 0};
    if (size < kHeaderSize + 4) {
        OxPrintWarning("collision mesh %s: shorter than its header, refused", name);
        return false;
    }
    if (std::memcmp(data, kMagic, 8) != 0) {
        return false;
    }

    // First pass: check every count against the bytes that remain and every coordinate for
    // finiteness, so that a broken file is refused whole.
    {
        ByteReader reader(data, size);
        uint8_t header[kHeaderSize];
        int32_t group_count = 0;
        reader.Read(header, sizeof header);
        reader.Read(&group_count, sizeof group_count);
        // The smallest group is 36 bytes, so 3 groups need at least 108. The product is taken in
        // 64 bits, where a huge count cannot overflow and slip through. A negative count skips the
        // loops and loads as an empty mesh.
        if (group_count > 0 && static_cast<uint64_t>(group_count) * (kGroupHeaderSize + 4) > reader.Remaining()) {
            OxPrintWarning("collision mesh %s: %d groups do not fit in the file, refused", name, group_count);
            return false;
        }
        for (int32_t g = 0; g < group_count; ++g) {
            uint8_t group_header[kGroupHeaderSize];
            int32_t triangle_count = 0;
            if (reader.Read(group_header, sizeof group_header) != sizeof group_header ||
                reader.Read(&triangle_count, sizeof triangle_count) != sizeof triangle_count) {
                OxPrintWarning("collision mesh %s: group %d is cut short, refused", name, g);
                return false;
            }
            if (triangle_count <= 0) {
                continue;
            }
            // Checked before the triangles are read, so the loop below gets full records and the
            // second pass can size its buffer from this count.
            if (static_cast<uint64_t>(triangle_count) * kTriangleSize > reader.Remaining()) {
                OxPrintWarning("collision mesh %s: group %d needs %d triangles past the end, refused", name, g,
                               triangle_count);
                return false;
            }
            for (int32_t t = 0; t < triangle_count; ++t) {
                uint8_t record[kTriangleSize];
                reader.Read(record, sizeof record);
                for (int i = 0; i < 9; ++i) {
                    float c;
                    std::memcpy(&c, record + 16 + 4 * i, sizeof c);
                    if (!std::isfinite(c)) {
                        OxPrintWarning("collision mesh %s: group %d triangle %d is not finite, refused", name, g,
                                       t);
                        return false;
                    }
                }
            }
        }
    }

    // The second pass starts again from the first byte. It ignores the results of Read because the
    // first pass has proved that the counted bytes are there.
    ByteReader reader(data, size);
    uint8_t header[kHeaderSize];
    int32_t group_count = 0;
    reader.Read(header, sizeof header);
    reader.Read(&group_count, sizeof group_count);
    std::vector<float> soup;
    for (int32_t g = 0; g < group_count; ++g) {
        uint8_t group_header[kGroupHeaderSize];
        int32_t triangle_count = 0;
        reader.Read(group_header, sizeof group_header);
        reader.Read(&triangle_count, sizeof triangle_count);
        uint32_t flags;
        std::memcpy(&flags, group_header + 4, sizeof flags);
        if (triangle_count <= 0) {
            continue;
        }
        soup.resize(static_cast<size_t>(triangle_count) * 9);
        // The triangles are read before the mask is tested: a group that is left out must still be
        // passed over to reach the next header.
        for (int32_t t = 0; t < triangle_count; ++t) {
            uint8_t record[kTriangleSize];
            reader.Read(record, sizeof record);
            std::memcpy(&soup[static_cast<size_t>(t) * 9], record + 16, 9 * sizeof(float));
        }
        if ((flags & group_mask) == 0) {
            continue;
        }
        MyTriangleMeshPart part = {};
        part.flags = flags;
        WeldTriangleSoup(soup.data(), triangle_count * 3, &part.triangle_count, &part.indices, &part.vertex_count,
                         &part.vertices);
        AddPart(part);
    }
    return true;
}

// Example: two triangles A B C and C B D are 6 vertices in the soup. They become 4 welded vertices
// in the order A, B, C, D and the indices 0 1 2 2 1 3.
void WeldTriangleSoup(const float* soup, int32_t vertex_count, int32_t* triangle_count, int32_t** indices,
                      int32_t* welded_count, float** vertices) {
    // Vertices that do not fill a triangle are dropped: 7 vertices make 2 triangles. A negative
    // count makes none.
    const int32_t triangles = vertex_count > 0 ? vertex_count / 3 : 0;
    const size_t n = static_cast<size_t>(triangles) * 3;
    int32_t* index_array = new int32_t[n];
    // Sized for the worst case, in which no two vertices are equal; only the used front part is
    // copied out.
    std::vector<float> scratch(n * 3);
    std::map<VertexKey, int32_t> keys;
    for (size_t i = 0; i < n; ++i) {
        const VertexKey key = {soup[i * 3], soup[i * 3 + 1], soup[i * 3 + 2]};
        const auto found = keys.find(key);
        if (found != keys.end()) {
            index_array[i] = found->second;
            continue;
        }
        // The map's size before the insertion is the next free index, which numbers vertices by
        // first appearance.
        const int32_t index = static_cast<int32_t>(keys.size());
        keys.emplace(key, index);
        std::memcpy(&scratch[static_cast<size_t>(index) * 3], &soup[i * 3], 3 * sizeof(float));
        index_array[i] = index;
    }
    const size_t welded = keys.size();
    float* vertex_array = new float[welded * 3];
    // With no vertices the arrays have length zero but are still allocated, so the caller can
    // delete[] them as usual.
    if (welded) {
        std::memcpy(vertex_array, scratch.data(), welded * 3 * sizeof(float));
    }
    *triangle_count = triangles;
    *indices = index_array;
    *welded_count = static_cast<int32_t>(welded);
    *vertices = vertex_array;
}

// ---- PolygonsShape ----

PolygonsShape::PolygonsShape(const char* path, uint32_t group_mask) : CollisionShape(nullptr) {
    // A failed load is not reported to the caller: it leaves a mesh without parts and
    // GetPhysicsShape null.
    BuildMeshShape(path, group_mask);
    m_path = path ? path : "";
}

PolygonsShape::PolygonsShape(const uint8_t* data, size_t size, uint32_t group_mask, const char* name)
    : CollisionShape(nullptr) {
    m_mesh = new MyTriangleMesh();
    m_mesh->LoadFromMemory(data, size, group_mask, name ? name : "(memory)");
    BuildPhysicsShape();
    m_path = name ? name : "";
}

PolygonsShape::~PolygonsShape() {
    btCollisionShape* shape = GetPhysicsShape();
    if (shape) {
        btBvhTriangleMeshShape* mesh_shape = static_cast<btBvhTriangleMeshShape*>(shape);
        // Bullet's mesh shape does not own its edge map, so it is deleted separately.
        delete mesh_shape->getTriangleInfoMap();
        mesh_shape->setTriangleInfoMap(nullptr);
        // The physics shape refers to the mesh: it goes first.
        delete shape;
        // Keeps the base destructor from deleting the shape a second time.
        SetPhysicsShape(nullptr);
    }
    delete m_mesh;
}

void PolygonsShape::BuildMeshShape(const char* path, uint32_t group_mask) {
    m_mesh = new MyTriangleMesh();
    if (path) {
        m_mesh->Load(path, group_mask);
    }
    BuildPhysicsShape();
}

void PolygonsShape::BuildPhysicsShape() {
    // Without triangles there is nothing to build a BVH over, so the physics shape stays null.
    if (m_mesh->GetPartCount() < 1) {
        return;
    }
    btBvhTriangleMeshShape* shape = new btBvhTriangleMeshShape(m_mesh, true, true);
    btTriangleInfoMap* map = new btTriangleInfoMap();
    // Works out how neighbouring triangles meet along shared edges. The contact callback of the
    // physics world uses this to correct normals, so that a body sliding over a flat mesh does not
    // catch on inner edges.
    btGenerateInternalEdgeInfo(shape, map);
    shape->setTriangleInfoMap(map);
    SetPhysicsShape(shape);
}

uint32_t PolygonsShape::GetPartFlags(int index) const { return m_mesh ? m_mesh->GetPartFlags(index) : 0; }
