/*
 * Checks how triangle mesh files are read, filtered by group flags, welded into indexed parts and
 * turned into a physics shape. Small builder functions describe a mesh to a writer, and the result
 * is loaded either from a scratch file or from memory, then compared part by part. A file with
 * nothing to load counts as a success without parts, while damaged data is refused as a whole.
 */
#include "physics_test_support.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace physics_test;

namespace {

// One fixture and what loading it should give. A group becomes a part if it has triangles and its
// flags share at least one bit with the mask.
struct MeshCase {
    const char* name;
    void (*build)(ColMeshWriter&);
    uint32_t mask;
    bool loads;
    std::vector<uint32_t> part_flags;     // flags of each loaded part, in order
    std::vector<int32_t> part_vertices;   // welded vertex count of each part
};

// With mask 0x808000 the first group is left out, and the parts are then numbered from the road,
// so part 0 has flags 0x8000. With a mask of all ones the same mesh gives three parts.
void TwoGroupsOneMaskedOut(ColMeshWriter& w) {
    ColMeshGroup& skipped = w.AddGroup(0x1);
    w.AddTriangle(skipped, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    ColMeshGroup& road = w.AddGroup(0x8000);
    AddQuad(w, road, 1.0f, 0.0f);
    ColMeshGroup& wall = w.AddGroup(0x800000);
    w.AddTriangle(wall, V(0, 0, 0), V(0, 1, 0), V(0, 0, 1));
}

void EmptyGroupThenOne(ColMeshWriter& w) {
    w.AddGroup(0x8000);  // T = 0 although its flags meet the mask
    ColMeshGroup& road = w.AddGroup(0x8000);
    w.AddTriangle(road, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
}

void SharedEdge(ColMeshWriter& w) { AddQuad(w, w.AddGroup(0x8000), 1.0f, 0.0f); }

// The second triangle's corner is the next float above 1, so it must not merge with (1, 0, 1).
// That leaves 5 vertices where a weld with a tolerance would give 4.
void OneBitOff(ColMeshWriter& w) {
    ColMeshGroup& g = w.AddGroup(0x8000);
    const float off = std::nextafter(1.0f, 2.0f);
    w.AddTriangle(g, V(-1, 0, -1), V(-1, 0, 1), V(1, 0, 1));
    w.AddTriangle(g, V(-1, 0, -1), V(off, 0, 1), V(1, 0, -1));
}

// 0.0 and -0.0 are equal as numbers but differ in their bits. The corner at the origin has to weld
// all the same, giving 4 vertices; comparing raw bytes would give 5.
void SignedZeros(ColMeshWriter& w) {
    ColMeshGroup& g = w.AddGroup(0x8000);
    w.AddTriangle(g, V(0.0f, 0, 0), V(1, 0, 0), V(0, 0, 1));
    w.AddTriangle(g, V(-0.0f, 0, -0.0f), V(0, 0, 1), V(1, 0, 1));
}

// A negative triangle count is read as an empty group, and reading goes on with the next one.
void NegativeCountThenOne(ColMeshWriter& w) {
    ColMeshWriter::SetCountOverride(w.AddGroup(0x8000), -7);
    ColMeshGroup& g = w.AddGroup(0x800000);
    w.AddTriangle(g, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
}

// A negative group count means no groups: the load succeeds without parts even though a group's
// data follows.
void NegativeGroupCount(ColMeshWriter& w) {
    SharedEdge(w);
    w.SetGroupCountOverride(-3);
}

void AllMaskedOut(ColMeshWriter& w) { AddQuad(w, w.AddGroup(0x1), 1.0f, 0.0f); }

TEST(PhysicsMesh, LoadsWriterFixtures) {
    const MeshCase cases[] = {
        {"masked", TwoGroupsOneMaskedOut, 0x808000, true, {0x8000, 0x800000}, {4, 3}},
        {"empty_group", EmptyGroupThenOne, 0x808000, true, {0x8000}, {3}},
        {"shared_edge", SharedEdge, 0x8000, true, {0x8000}, {4}},
        {"one_bit_off", OneBitOff, 0x8000, true, {0x8000}, {5}},
        {"signed_zeros", SignedZeros, 0x8000, true, {0x8000}, {4}},
        {"negative_count", NegativeCountThenOne, 0x808000, true, {0x800000}, {3}},
        {"negative_groups", NegativeGroupCount, 0x808000, true, {}, {}},
        {"all_masked", AllMaskedOut, 0x808000, true, {}, {}},
    };
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.name);
        ColMeshWriter writer;
        c.build(writer);
        const std::string path = WriteMesh(writer, std::string(c.name) + ".col");
        MyTriangleMesh mesh;
        EXPECT_EQ(mesh.Load(path.c_str(), c.mask), c.loads);
        // Stops the row if the count is wrong, because the loop below indexes the expected lists
        // by part number.
        ASSERT_EQ(mesh.GetPartCount(), static_cast<int>(c.part_flags.size()));
        for (int i = 0; i < mesh.GetPartCount(); ++i) {
            EXPECT_EQ(mesh.GetPartFlags(i), c.part_flags[i]);
            const MyTriangleMeshPart* part = mesh.GetPart(i);
            EXPECT_EQ(part->vertex_count, c.part_vertices[i]);
            // Every index names a welded vertex.
            for (int k = 0; k < 3 * part->triangle_count; ++k) {
                EXPECT_GE(part->indices[k], 0);
                EXPECT_LT(part->indices[k], part->vertex_count);
            }
        }
        // One past the end and -1 both give flags of 0 instead of reading outside the parts.
        EXPECT_EQ(mesh.GetPartFlags(mesh.GetPartCount()), 0u);
        EXPECT_EQ(mesh.GetPartFlags(-1), 0u);
        EXPECT_EQ(mesh.getNumSubParts(), mesh.GetPartCount());

        // The shape loads the file again by itself. Without parts there is no physics shape to
        // build and the pointer stays null, although the load itself succeeded.
        PolygonsShape* shape = new PolygonsShape(path.c_str(), c.mask);
        EXPECT_EQ(shape->GetPhysicsShape() != nullptr, !c.part_flags.empty());
        EXPECT_EQ(shape->GetPath(), path);
        EXPECT_EQ(shape->GetType(), COLLISION_SHAPE_POLYGONS);
        if (shape->GetPhysicsShape()) {
            // The physics shape points back to its owner, so the owner can be found from the
            // Bullet side.
            EXPECT_EQ(shape->GetPhysicsShape()->getUserPointer(), shape);
            EXPECT_NE(static_cast<btBvhTriangleMeshShape*>(shape->GetPhysicsShape())->getTriangleInfoMap(), nullptr);
        }
        shape->Release();
    }
}

TEST(PhysicsMesh, WeldNumbersVerticesInOrderOfFirstAppearance) {
    // Two triangles sharing the edge (b, c): 4 vertices and 6 indices.
    const float soup[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, /**/ 1, 0, 0, 1, 0, 1, 0, 0, 1};
    int32_t triangles = 0, count = 0;
    int32_t* indices = nullptr;
    float* vertices = nullptr;
    // The 6 is the number of corners, not of triangles or floats. Corners b and c return in the
    // second triangle and reuse indices 1 and 2, while the new corner becomes 3.
    WeldTriangleSoup(soup, 6, &triangles, &indices, &count, &vertices);
    EXPECT_EQ(triangles, 2);
    ASSERT_EQ(count, 4);
    const int32_t expected[] = {0, 1, 2, 1, 3, 2};
    EXPECT_EQ(std::memcmp(indices, expected, sizeof expected), 0);
    EXPECT_EQ(vertices[9], 1.0f);   // vertex 3 is (1, 0, 1)
    EXPECT_EQ(vertices[11], 1.0f);
    // Both arrays were allocated by the weld and belong to the caller.
    delete[] indices;
    delete[] vertices;
}

TEST(PhysicsMesh, MissingOrWrongFilesLeaveNoShape) {
    ColMeshWriter writer;
    SharedEdge(writer);
    std::vector<uint8_t> wrong_magic = writer.Build();
    // Bytes 3 and 6 both lie in the file's first eight, which must match before anything else is
    // read. Changing one character in either place is enough for a refusal.
    wrong_magic[3] = '1';
    std::vector<uint8_t> wrong_version = writer.Build();
    wrong_version[6] = '2';
    const std::string magic_path = ScratchPath("wrong_magic.col");
    const std::string version_path = ScratchPath("wrong_version.col");
    FILE* f = std::fopen(magic_path.c_str(), "wb");
    std::fwrite(wrong_magic.data(), 1, wrong_magic.size(), f);
    std::fclose(f);
    f = std::fopen(version_path.c_str(), "wb");
    std::fwrite(wrong_version.data(), 1, wrong_version.size(), f);
    std::fclose(f);

    // A folder opens but reads nothing.
    for (const std::string& path : {ScratchPath("missing.col"), magic_path, version_path, ScratchPath("")}) {
        SCOPED_TRACE(path);
        MyTriangleMesh mesh;
        EXPECT_FALSE(mesh.Load(path.c_str(), 0xFFFFFFFF));
        EXPECT_EQ(mesh.GetPartCount(), 0);
        PolygonsShape* shape = new PolygonsShape(path.c_str(), 0xFFFFFFFF);
        EXPECT_EQ(shape->GetPhysicsShape(), nullptr);
        shape->Release();
    }
}

// Loads from an exact-size heap copy, so that any read past the bytes is caught.
bool LoadExact(const std::vector<uint8_t>& bytes, MyTriangleMesh* mesh) {
    // At least one byte is allocated, so an empty input also has storage behind its pointer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) {
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    }
    return mesh->LoadFromMemory(copy.get(), bytes.size(), 0xFFFFFFFF, "broken.col");
}

TEST(PhysicsMesh, BrokenFilesAreRefusedWholeWithAMessage) {
    ColMeshWriter writer;
    TwoGroupsOneMaskedOut(writer);
    const size_t full = writer.Build().size();
    // Every cut short of the whole file is refused.
    for (size_t cut = 0; cut < full; ++cut) {
        SCOPED_TRACE(cut);
        MessageCatcher catcher;
        MyTriangleMesh mesh;
        const std::vector<uint8_t> bytes = writer.Build(cut);
        // Below eight bytes the file is refused as well, but no message is asked for; from eight
        // on the message has to name the file.
        const bool has_magic = cut >= 8;
        EXPECT_FALSE(LoadExact(bytes, &mesh));
        EXPECT_EQ(mesh.GetPartCount(), 0);
        if (has_magic) {
            EXPECT_NE(MessageCatcher::Text().find("broken.col"), std::string::npos);
        }
    }
    MyTriangleMesh whole;
    EXPECT_TRUE(LoadExact(writer.Build(), &whole));
    // The mask of all ones lets the group with flags 0x1 in too, hence 3 parts instead of the 2 in
    // the fixture table.
    EXPECT_EQ(whole.GetPartCount(), 3);

    struct Broken {
        const char* name;
        void (*spoil)(ColMeshWriter&);
    };
    // The writer makes three groups, so a count of 4 runs off the end, as does a second triangle
    // claimed for the last group. A NaN or an infinity in a single coordinate is also enough to
    // refuse the file.
    const Broken broken[] = {
        {"group_count_past_end", [](ColMeshWriter& w) { w.SetGroupCountOverride(4); }},
        {"huge_group_count", [](ColMeshWriter& w) { w.SetGroupCountOverride(0x7FFFFFFF); }},
        {"triangle_count_past_end", [](ColMeshWriter& w) { ColMeshWriter::SetCountOverride(w.Groups()[2], 2); }},
        {"huge_triangle_count",
         [](ColMeshWriter& w) { ColMeshWriter::SetCountOverride(w.Groups()[1], 0x7FFFFFFF); }},
        {"nan_coordinate",
         [](ColMeshWriter& w) { w.Groups()[1].triangles[1].v[2].y = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite_coordinate",
         [](ColMeshWriter& w) { w.Groups()[0].triangles[0].v[0].x = -std::numeric_limits<float>::infinity(); }},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        ColMeshWriter spoilt;
        TwoGroupsOneMaskedOut(spoilt);
        b.spoil(spoilt);
        MessageCatcher catcher;
        MyTriangleMesh mesh;
        EXPECT_FALSE(LoadExact(spoilt.Build(), &mesh));
        // No part may remain, not even from sound groups that come before the damaged one.
        EXPECT_EQ(mesh.GetPartCount(), 0);
        EXPECT_NE(MessageCatcher::Text().find("broken.col"), std::string::npos);
    }
}

}  // namespace
