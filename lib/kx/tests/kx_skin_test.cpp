/*
 * Skins vertices on the processor and compares the results with positions and normals worked out
 * by hand. A model is loaded, a work record is sized and set up for it, and a pass with node
 * matrices then writes blended vertices into the record's own vertex buffer, which the tests read
 * back. Set-up has to come first, because it creates that buffer and copies the elements that
 * skinning does not change. Other tests cover several instances of one object, lists that get no
 * buffer, and packed or generated elements.
 */
#include "kx/kx_skin.h"

#include "kx_device_testing.h"
#include "kx_pose_testing.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace kxpose;

constexpr uint32_t kTexSet1 = 1u << KX_VF_TEXSET_SHIFT;
// Skinned with indices, float normal, one colour and one float texture set: 52 bytes; 36 without
// the blend elements.
constexpr uint32_t kSkinFormat = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL | KX_VF_COLOR0 | kTexSet1;

// The members follow the element order of kSkinFormat, because the tests hand over these structs
// as raw bytes: 12 + 12 + 4 + 12 + 4 + 8 = 52.
struct Vertex {
    float position[3];
    // Three weights are stored and the fourth is what they leave of 1, so (0.7, 0.7, 0) implies 1
    // - 1.4 = -0.4.
    float weights[3];
    uint8_t indices[4];
    float normal[3];
    uint32_t colour;
    float uv[2];
};
static_assert(sizeof(Vertex) == 52, "vertex layout of kSkinFormat");

// The output vertex is the input without weights and indices: 52 - 12 - 4 = 36 bytes.
struct WorkVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
};
static_assert(sizeof(WorkVertex) == 36, "vertex layout of the work list");

// Copies the memory of the items as it is, so T has to be trivially copyable and laid out exactly
// as the vertex format says.
template <typename T> std::vector<unsigned char> Bytes(const std::vector<T>& items) {
    std::vector<unsigned char> bytes(items.size() * sizeof(T));
    std::memcpy(bytes.data(), items.data(), bytes.size());
    return bytes;
}

// The indices (0, 1, 0, 0) are the same throughout, so the first weight belongs to palette entry 0
// and the second to entry 1. Only the weights decide which bone moves a vertex.
std::vector<Vertex> Vertices() {
    return {
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}, 0x11223344, {0.25f, 0.75f}}, // bone 0 alone
        {{0, 1, 0}, {0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0}, 0x55667788, {0.5f, 0.5f}},   // bone 1 alone
        {{0, 0, 1}, {0.5f, 0.5f, 0}, {0, 1, 0, 0}, {1, 0, 0}, 0x99AABBCC, {1, 0}},   // half and half
        {{2, 0, 0}, {0.7f, 0.7f, 0}, {0, 1, 0, 0}, {0, 1, 0}, 0xDDEEFF00, {0, 1}},   // fourth weight -0.4
    };
}

// Bone 0 moved by (10, 0, 0); bone 1 turned 90 degrees about z, then moved by (0, 5, 0).
std::vector<float> NodeMatrices() {
    const Matrix m0 = Translation(10, 0, 0);
    // The rotation comes first: (0, 1, 0) turns to (-1, 0, 0) and then moves to (-1, 5, 0). In the
    // other order the translation would be turned as well.
    const Matrix m1 = Then(RotationZ(0x4000), Translation(0, 5, 0));
    std::vector<float> matrices(32);
    // A matrix is 16 floats, or 64 bytes, so node 1 starts at float 16.
    std::memcpy(matrices.data(), m0.data(), 64);
    std::memcpy(matrices.data() + 16, m1.data(), 64);
    return matrices;
}

// Owns the memory of one work record and releases its device buffers before that memory goes.
// Declare it after the device and the model, so that it is destroyed before them.
struct Work {
    std::vector<uint64_t> storage;
    kxWorkRecord* record = nullptr;
    uint32_t size = 0;
    explicit Work(kxObject* object) {
        size = kxCalcObjectWorkSize(object, 0);
        // The fill pattern makes a field that set-up fails to write show up as garbage instead of
        // passing for zero or null.
        storage.assign(size / 8 + 1, 0xA5A5A5A5A5A5A5A5ull);
        record = reinterpret_cast<kxWorkRecord*>(storage.data());
        EXPECT_EQ(kxSetUpObjectWork(record, object, 0), size);
    }
    // The first test has already released the buffers by the time this runs, so a second release
    // of the same record must do no harm.
    ~Work() { kxReleaseObjectWorkBuffers(record); }
    kxVertexList* List(int i) const { return kxEntryVertexList(&record->lists[i]); }
    // Gives null when the list has no buffer. T is not checked against the list's format, so the
    // caller must name the matching layout.
    template <typename T> const T* Contents(int i) const {
        plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(List(i));
        return buffer != nullptr ? static_cast<const T*>(buffer->Contents()) : nullptr;
    }
};

TEST(KxSkin, TwoBoneMeshWritesTheBlendedVertices) {
    kxtest::KxDevice kx;
    LoadedObject model(TwoBoneMesh(kSkinFormat, Bytes(Vertices()), 4));
    ASSERT_NE(model.object, nullptr);
    Work work(model.object);
    ASSERT_NE(work.record->lists, nullptr);
    EXPECT_EQ(work.record->object, model.object);
    EXPECT_EQ(work.record->size, work.size);
    EXPECT_EQ(work.size % KX_WORK_RECORD_ALIGN, 0u);

    const kxVertexList* source = kxEntryVertexList(&model.object->vertex_lists.get()[0]);
    const kxVertexList* list = work.List(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(work.record->lists[0].flags, model.object->vertex_lists.get()[0].flags);
    // The blend elements are gone from the format, since the vertices in the work list are already
    // blended.
    EXPECT_EQ(list->format, kSkinFormat & ~KX_VF_BLEND_BITS);
    EXPECT_EQ(list->stride, 36);
    EXPECT_EQ(list->vertex_count, 4);
    EXPECT_EQ(list->flags2 & 0xEu, 0x2u);
    EXPECT_EQ(list->palette_count, 0);
    EXPECT_EQ(list->palette.get(), nullptr);
    EXPECT_EQ(list->vertices.get(), nullptr);
    EXPECT_EQ(list->runtime_flags, KX_VL_RUNTIME_CPU_SKIN);
    EXPECT_NE(kxGetVertexListDeclaration(list), nullptr);
    EXPECT_EQ(kxGetVertexListBuffer(source), nullptr); // the object's own list is untouched

    // Set-up copies colours and texture coordinates.
    const WorkVertex* out = work.Contents<WorkVertex>(0);
    // Only the copied elements are looked at here; positions and normals have no defined result
    // until the first pass.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[2].colour, 0x99AABBCCu);
    EXPECT_EQ(out[0].uv[1], 0.75f);

    const std::vector<float> matrices = NodeMatrices();
    kxSkinObjectWork(work.record, matrices.data(), nullptr, 0);
    out = work.Contents<WorkVertex>(0);
    const float expected_positions[4][3] = {
        {11, 0, 0},      // (1, 0, 0) moved by bone 0
        {-1, 5, 0},      // (0, 1, 0) turned to (-1, 0, 0), moved by (0, 5, 0)
        {5, 2.5f, 1},    // halfway between (10, 0, 1) and (0, 5, 1)
        {8.4f, 4.9f, 0}, // 0.7 x (12, 0, 0) + 0.7 x (0, 7, 0): the negative fourth weight counts for nothing
    };
    // Normals take the rotation but not the translation, and are not brought back to unit length:
    // half of (1, 0, 0) plus half of (0, 1, 0) stays (0.5, 0.5, 0).
    const float expected_normals[4][3] = {{0, 0, 1}, {0, 1, 0}, {0.5f, 0.5f, 0}, {-0.7f, 0.7f, 0}};
    for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[v].position[k], expected_positions[v][k], 1e-5f)
                << "vertex " << v << " position " << k;
            EXPECT_NEAR(out[v].normal[k], expected_normals[v][k], 1e-5f) << "vertex " << v << " normal " << k;
        }
    }
    EXPECT_EQ(out[3].colour, 0xDDEEFF00u);

    // A hidden node leaves its lists alone; skip does nothing.
    const std::vector<float> moved = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 100, 1, //
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 100, 1};
    // One word for each node, where nonzero hides it.
    const uint32_t hidden[2] = {1, 0};
    kxSkinObjectWork(work.record, moved.data(), hidden, 0);
    kxSkinObjectWork(work.record, moved.data(), nullptr, 1);
    // Had either pass written, x would be back at 1, since these matrices move along z only.
    EXPECT_NEAR(out[0].position[0], 11, 1e-5f);
    // Hiding node 1 does not hold the list back, so vertex 0 now moves to z = 0 + 100.
    const uint32_t shown[2] = {0, 1};
    kxSkinObjectWork(work.record, moved.data(), shown, 0);
    EXPECT_NEAR(out[0].position[2], 100, 1e-5f);

    // The list itself lies in the record's storage and can still be read after the release; only
    // its device objects are gone.
    kxReleaseObjectWorkBuffers(work.record);
    EXPECT_EQ(kxGetVertexListBuffer(list), nullptr);
    EXPECT_EQ(kxGetVertexListDeclaration(list), nullptr);
}

TEST(KxSkin, RecordsForSeveralInstances) {
    kxtest::KxDevice kx;
    LoadedObject model(TwoBoneMesh(kSkinFormat, Bytes(Vertices()), 4));
    const uint32_t one = kxCalcObjectWorkSize(model.object, 0);
    // A nonzero second argument asks for no record at all, hence size 0.
    EXPECT_EQ(kxCalcObjectWorkSize(model.object, 1), 0u);
    EXPECT_EQ(kxCalcObjectWorkSizeN(model.object, 0, 3), 3 * one);
    std::vector<uint64_t> buffer(3 * one / 8 + 1);
    kxWorkRecord* records[3] = {};
    EXPECT_EQ(kxSetUpObjectWorks(records, model.object, 0, buffer.data(), 3), 3 * one);
    // The records lie end to end in the one buffer, so the third starts two record sizes after the
    // first.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(records[2]) - reinterpret_cast<unsigned char*>(records[0]),
              2 * ptrdiff_t(one));

    // Each instance skins into its own buffer.
    std::vector<float> first = NodeMatrices(), second = NodeMatrices(), third = NodeMatrices();
    // Element 12 is the x translation. With 10, 20 and 30 the first vertex, at x = 1, lands on 11,
    // 21 and 31, which would expose a shared buffer.
    second[12] = 20;
    third[12] = 30;
    const float* arrays[3] = {first.data(), second.data(), third.data()};
    kxSkinObjectWorks(records, arrays, 0, 3);
    for (int i = 0; i < 3; ++i) {
        plat::GfxVertexBuffer* b = kxGetVertexListBuffer(kxEntryVertexList(&records[i]->lists[0]));
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(static_cast<const WorkVertex*>(b->Contents())[0].position[0], 11 + 10 * i, 1e-5f);
    }
    // These records have no owner with a destructor, so their buffers must be released here, while
    // the records' memory still exists.
    kxReleaseObjectWorksBuffers(records, 3);
    EXPECT_EQ(kxGetVertexListBuffer(kxEntryVertexList(&records[1]->lists[0])), nullptr);
}

TEST(KxSkin, ListsThatGetNoWorkBuffer) {
    kxtest::KxDevice kx;
    {
        // An object skinned on the graphics processor: a bare record, and the pass does nothing.
        kxObjectDesc desc = TwoBoneMesh(kSkinFormat, Bytes(Vertices()), 4);
        // This replaces the flags and leaves out the one that asks for skinning on the processor.
        desc.flags = 0x1;
        LoadedObject model(desc);
        Work work(model.object);
        // The bare record is rounded up to the alignment: with 20 bytes and an alignment of 16,
        // (20 + 15) / 16 * 16 gives 32.
        EXPECT_EQ(work.size, (sizeof(kxWorkRecord) + KX_WORK_RECORD_ALIGN - 1) / KX_WORK_RECORD_ALIGN *
                                 KX_WORK_RECORD_ALIGN);
        EXPECT_EQ(work.record->lists, nullptr);
        const std::vector<float> matrices = NodeMatrices();
        kxSkinObjectWork(work.record, matrices.data(), nullptr, 0);
    }
    {
        // No vertices.
        kxObjectDesc desc = TwoBoneMesh(kSkinFormat, {}, 0);
        // Without vertices there is nothing for indices or meshes to refer to, so both are dropped
        // from the description.
        desc.index_lists.clear();
        desc.mesh_sets.clear();
        LoadedObject model(desc);
        Work work(model.object);
        // The entry still has a list; it only lacks the buffer and the runtime flag that marks it
        // for the pass.
        ASSERT_NE(work.List(0), nullptr);
        EXPECT_EQ(kxGetVertexListBuffer(work.List(0)), nullptr);
        EXPECT_EQ(work.List(0)->runtime_flags, 0u);
    }
    {
        // A blend index beyond the two-entry palette is refused at set-up.
        oxtest::DebugCapture capture;
        std::vector<Vertex> vertices = Vertices();
        // The third weight of this vertex is 0, yet its index still counts: the check covers
        // indices whether or not they have any influence.
        vertices[3].indices[2] = 2;
        LoadedObject model(TwoBoneMesh(kSkinFormat, Bytes(vertices), 4));
        Work work(model.object);
        EXPECT_EQ(kxGetVertexListBuffer(work.List(0)), nullptr);
        EXPECT_TRUE(capture.Contains("blend index 2 is beyond its palette of 2")) << capture.Text();
        const std::vector<float> matrices = NodeMatrices();
        // The pass has to step over a list that was refused a buffer.
        kxSkinObjectWork(work.record, matrices.data(), nullptr, 0);
    }
}

TEST(KxSkin, PackedElementsAndObjectSpaceNormals) {
    kxtest::KxDevice kx;
    const std::vector<float> matrices = NodeMatrices();
    {
        // Packed weights without indices (entries 0 and 1 of the palette in order) and a packed normal.
        const uint32_t format = KX_VF_SKINNED | KX_VF_BLEND_PACKED | KX_VF_NORMAL_PACKED;
        struct Packed {
            float position[3];
            uint32_t weights;
            uint32_t normal;
        };
        const float w0[3] = {1, 0, 0}, w1[3] = {0, 1, 0}, n[3] = {1, 0, 0};
        const std::vector<Packed> vertices = {{{1, 0, 0}, kxPack101010(w0), kxPack101010(n)},
                                              {{1, 0, 0}, kxPack101010(w1), kxPack101010(n)}};
        // Ten signed bits for each component, x lowest: 1.0 becomes 511.
        EXPECT_EQ(kxPack101010(n), 511u);
        float read[3];
        kxUnpack101010(read, 511u);
        EXPECT_EQ(read[0], 1.0f);
        kxUnpack101010(read, 0x3FFu << 10);
        EXPECT_NEAR(read[1], -1.0f / 511, 1e-7f); // all bits set: -1 / 511
        LoadedObject model(TwoBoneMesh(format, Bytes(vertices), 2));
        Work work(model.object);
        EXPECT_EQ(work.List(0)->stride, 16);
        kxSkinObjectWork(work.record, matrices.data(), nullptr, 0);
        struct Out {
            float position[3];
            uint32_t normal;
        };
        const Out* out = work.Contents<Out>(0);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(out[0].position[0], 11, 1e-5f);
        EXPECT_EQ(out[0].normal, 511u); // (1, 0, 0) through a translation comes back unchanged
        // Bone 1 turns (1, 0, 0) to (0, 1, 0) and adds 5, giving y = 6.
        EXPECT_NEAR(out[1].position[1], 6, 1e-5f);
        kxUnpack101010(read, out[1].normal);
        EXPECT_NEAR(read[1], 1.0f, 1e-6f); // turned to (0, 1, 0)
    }
    {
        // An object-space normal list gets a float frame: (0, 0, 1), (-1, 0, 0) reversed, (0, 1, 0).
        const uint32_t format = KX_VF_SKINNED | KX_VF_OBJECT_NORMAL | KX_VF_REVERSE_TANGENT;
        // The source holds no normal at all, just 24 bytes of position and weights. The output is
        // position, normal, tangent and binormal, 4 x 12 = 48 bytes.
        struct Source {
            float position[3];
            float weights[3];
        };
        const std::vector<Source> vertices = {{{0, 0, 0}, {0, 1, 0}}};
        LoadedObject model(TwoBoneMesh(format, Bytes(vertices), 1));
        Work work(model.object);
        const kxVertexList* list = work.List(0);
        EXPECT_EQ(list->format, uint32_t(KX_VF_NORMAL | KX_VF_TANGENT | KX_VF_BINORMAL));
        EXPECT_EQ(list->stride, 48);
        kxSkinObjectWork(work.record, matrices.data(), nullptr, 0);
        const float* out = work.Contents<float>(0);
        ASSERT_NE(out, nullptr);
        const float expected[12] = {0, 5, 0, 0, 0, 1, 0, -1, 0, -1, 0, 0}; // bone 1 turns x to y, y to -x
        for (int k = 0; k < 12; ++k) {
            EXPECT_NEAR(out[k], expected[k], 1e-5f) << k;
        }
    }
}

} // namespace
