// Collision shapes: reference-counted wrappers of the physics shapes that rigid bodies are built
// on, and the triangle-mesh shape read from a collision mesh file ("COL0").
//
// Collision mesh file (little-endian): "COL0", "001\0", 36 unread bytes, the group count G
// (int32) at 44, then G groups. A group: 4 unread bytes, its flags (uint32), 24 unread bytes, the
// triangle count T (int32), then T triangle records of 52 bytes (16 unread bytes, then three
// vertices of three floats). A file shorter than the 48-byte header, a count that needs more bytes
// than remain, or a coordinate that is not finite refuses the whole file; a negative count reads
// as none. The writer is in col_mesh_writer.h.
//
// Shapes start with a count of 1; bodies and compounds grab them. Main thread only.
#pragma once

#include "scene/grabable.h"

#include "zerith/ze_math.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <string>
#include <vector>

class btCollisionShape;
class btCompoundShape;

// Shape type numbers of CollisionShape::GetType.
enum : int {
    COLLISION_SHAPE_BOX = 0,
    COLLISION_SHAPE_POLYGONS = 1,
    COLLISION_SHAPE_SPHERE = 2,
    COLLISION_SHAPE_CAPSULE = 3,
    COLLISION_SHAPE_CONE = 4,
    COLLISION_SHAPE_CYLINDER = 5,
    COLLISION_SHAPE_COMPOUND = 6,
};

class CollisionShape : public Grabable {
public:
    // Takes ownership of the physics shape (may be null) and points its user pointer here.
    explicit CollisionShape(btCollisionShape* shape);
    ~CollisionShape() override;

    virtual int GetType() const = 0;

    btCollisionShape* GetPhysicsShape() const { return m_shape; }
    // Nothing without a physics shape.
    void SetLocalScaling(const ZeVector3& scale);
    // (1, 1, 1) without a physics shape.
    ZeVector3 GetLocalScaling() const;

protected:
    void SetPhysicsShape(btCollisionShape* shape);

private:
    btCollisionShape* m_shape;
};

class BoxShape : public CollisionShape {
public:
    explicit BoxShape(const ZeVector3& half_extents);
    int GetType() const override { return COLLISION_SHAPE_BOX; }
    const ZeVector3& GetHalfExtents() const { return m_half_extents; }

private:
    ZeVector3 m_half_extents;
};

class SphereShape : public CollisionShape {
public:
    explicit SphereShape(float radius);
    int GetType() const override { return COLLISION_SHAPE_SPHERE; }
    float GetRadius() const { return m_radius; }

private:
    float m_radius;
};

// Height is the distance between the centres of the end spheres; the axis is Y.
class CapsuleShape : public CollisionShape {
public:
    CapsuleShape(float radius, float height);
    int GetType() const override { return COLLISION_SHAPE_CAPSULE; }
    float GetRadius() const { return m_radius; }
    float GetHeight() const { return m_height; }

private:
    float m_radius;
    float m_height;
};

// Up axis 0, 1 or 2.
class ConeShape : public CollisionShape {
public:
    ConeShape(float radius, float height, int up_axis);
    int GetType() const override { return COLLISION_SHAPE_CONE; }
};

// Axis 0 is X, 2 is Z, any other value Y.
class CylinderShape : public CollisionShape {
public:
    CylinderShape(float radius, float half_height, int axis);
    int GetType() const override { return COLLISION_SHAPE_CYLINDER; }
    float GetRadius() const { return m_radius; }
    float GetHeight() const { return m_half_height; }

private:
    float m_radius;
    float m_half_height;
};

class CompoundShape : public CollisionShape {
public:
    CompoundShape();
    // Releases the children, then the physics shape goes.
    ~CompoundShape() override;
    int GetType() const override { return COLLISION_SHAPE_COMPOUND; }

    // Grabs the child and adds its physics shape (when it has one) at the local game matrix.
    void AddChild(CollisionShape* child, const ZeMatrix& local);
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    // Null when the index is out of range.
    CollisionShape* GetChild(int index) const;
    // Releases every child in list order and empties the list (the compound keeps no geometry).
    void ReleaseChildren();

private:
    std::vector<CollisionShape*> m_children;
};

// One loaded group of a collision mesh file: welded indices and vertices with the group's flags.
struct MyTriangleMeshPart {
    int32_t triangle_count;
    int32_t* indices;  // 3 x triangle_count
    int32_t vertex_count;
    float* vertices;  // 3 x vertex_count
    uint32_t flags;
};

class MyTriangleMesh : public btTriangleIndexVertexArray {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    MyTriangleMesh() = default;
    ~MyTriangleMesh() override;
    MyTriangleMesh(const MyTriangleMesh&) = delete;
    MyTriangleMesh& operator=(const MyTriangleMesh&) = delete;

    // True when the file was read and is a well-formed collision mesh file (also when no group
    // met the mask). False, without parts, when it cannot be opened, has a wrong magic or
    // version, or is refused as broken (a message names the file).
    bool Load(const char* path, uint32_t group_mask);
    // The same over bytes in memory; `name` is for the message.
    bool LoadFromMemory(const uint8_t* data, size_t size, uint32_t group_mask, const char* name);

    int GetPartCount() const { return static_cast<int>(m_parts.size()); }
    // 0 when the index is out of range.
    uint32_t GetPartFlags(int index) const;
    const MyTriangleMeshPart* GetPart(int index) const;

private:
    void AddPart(const MyTriangleMeshPart& part);

    std::vector<MyTriangleMeshPart> m_parts;
};

// Welds a soup of 3T vertices (x, y, z each) into indexed vertices: vertices whose three
// coordinates compare equal (no tolerance; 0.0 equals -0.0) share one index, numbered in order of
// first appearance. The arrays are new[]-allocated and owned by the caller. The coordinates must
// be finite.
void WeldTriangleSoup(const float* soup, int32_t vertex_count, int32_t* triangle_count, int32_t** indices,
                      int32_t* welded_count, float** vertices);

class PolygonsShape : public CollisionShape {
public:
    // Loads the file once; without any loaded part the shape has no physics shape.
    PolygonsShape(const char* path, uint32_t group_mask);
    // The same over a file's bytes in memory; `name` is stored as the path.
    PolygonsShape(const uint8_t* data, size_t size, uint32_t group_mask, const char* name);
    ~PolygonsShape() override;
    int GetType() const override { return COLLISION_SHAPE_POLYGONS; }

    uint32_t GetPartFlags(int index) const;
    const MyTriangleMesh* GetMesh() const { return m_mesh; }
    const std::string& GetPath() const { return m_path; }

private:
    void BuildMeshShape(const char* path, uint32_t group_mask);
    void BuildPhysicsShape();

    std::string m_path;
    MyTriangleMesh* m_mesh = nullptr;
};
