// Object drawing on the recording device: which sets and meshes draw, the strips each mesh issues, the
// matrices each mesh gets, the vertex layouts, and the draw statistics.
#include "kx/kx_draw.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_prim.h"
#include "kx_device_testing.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kxtest::KxDevice;

typedef std::vector<unsigned char> Bytes;

// Every field not set here stays zero, because the record is value-initialised first. The indices
// are stored unchecked; kxValidateObject judges them when the file is loaded.
kxMesh Mesh(int32_t node, int32_t matrix, int32_t material, int32_t vertex_list, int32_t index_list) {
    kxMesh mesh{};
    mesh.sphere[3] = 1.0f;
    mesh.node = node;
    mesh.matrix_index = matrix;
    mesh.material = material;
    mesh.vertex_list = vertex_list;
    mesh.index_list = index_list;
    return mesh;
}

// A strip list whose only strip has `length` indices 0, 1, 2, ... modulo 4: each list of the fixture
// has its own length, so a draw's primitive count tells which list it drew.
kxIndexListDesc Strip(uint16_t length) {
    // A length of 6 gives the indices 0, 1, 2, 3, 0, 1. The modulo keeps each value below the four
    // vertices of Quad, since validation refuses an index at or past the vertex count.
    kxIndexListDesc list;
    list.strip_lengths = {length};
    for (uint16_t i = 0; i < length; ++i) {
        list.indices.push_back(uint16_t(i % 4));
    }
    return list;
}

// Four vertices of three floats, 48 bytes. With format 0 a vertex is 12 bytes, which is the stride
// the stream binding is checked for further down.
kxVertexListDesc Quad() {
    kxVertexListDesc list;
    list.format = 0; // position only
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    list.vertices.resize(sizeof positions);
    std::memcpy(list.vertices.data(), positions, sizeof positions);
    return list;
}

// Three nodes, two materials, one vertex list; each mesh has its own strip list of 3 + n indices
// (n + 1 triangles), so mesh n of the fixture draws n + 1 primitives.
struct Fixture {
    kxObjectDesc desc;
    // The set is taken over by move. Its meshes must name lists, materials and nodes that are in
    // the description by the time it is written; MeshOf adds the index list itself, so it can be
    // called right in the argument.
    void AddSet(uint32_t flags, std::vector<kxMesh> meshes) {
        kxMeshSetDesc set;
        set.flags = flags;
        set.meshes = std::move(meshes);
        desc.mesh_sets.push_back(std::move(set));
    }
    // A mesh drawing `triangles` triangles on node `node`.
    kxMesh MeshOf(int triangles, int32_t node = 0, int32_t matrix = -1, int32_t material = 0) {
        // A strip of n indices makes n - 2 triangles, so five triangles need seven indices. The
        // new list goes to the back, and the mesh names it by the size after the push minus one.
        desc.index_lists.push_back(Strip(uint16_t(triangles + 2)));
        // Vertex list 0 is the quad the constructor added, the one list that all meshes made here
        // share.
        return Mesh(node, matrix, material, 0, int32_t(desc.index_lists.size()) - 1);
    }
    // Both materials name colour block 0 and state block 0. Nodes 1 and 2 hang under node 0, as a
    // parent must come before its children in the array.
    Fixture() {
        desc.colour_blocks.push_back(kxColourBlock{});
        desc.state_blocks.push_back(kxStateBlock{});
        kxMaterialDesc material;
        material.colours = 0;
        material.states = 0;
        desc.materials = {material, material};
        desc.vertex_lists.push_back(Quad());
        desc.nodes = {kxMakeNode(), kxMakeNode(), kxMakeNode()};
        desc.nodes[1].parent = 0;
        desc.nodes[2].parent = 0;
    }
};

// The expectation does not stop the test: on a failed write the file is still built, and the
// loading checks report what follows from it.
Bytes WriteFile(const kxObjectDesc& desc) {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    EXPECT_NE(kxWriteObject(&writer, desc), KX_WRITER_NO_POSITION);
    return writer.Build();
}

// A loaded, validated object with its device buffers made in place.
struct Loaded {
    // The order is fixed: relocate the bytes, find the object's chunk, validate it, and only then
    // make buffers from it. The tests declare their KxDevice before this object, so the device
    // exists when the buffers are made and still stands when the destructor releases them.
    explicit Loaded(const kxObjectDesc& desc) {
        const Bytes file = WriteFile(desc);
        // The division rounds down and the added word covers the rest, so 9 bytes get three words.
        // Words instead of bytes give the file its 4-byte alignment.
        words.resize(file.size() / 4 + 1);
        std::memcpy(words.data(), file.data(), file.size());
        EXPECT_EQ(kxRelocateChunkFile(words.data(), file.size(), &area), 1);
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** outputs[1] = {&payload};
        EXPECT_EQ(kxFindChunks(&area, &tag, outputs, 1), 1);
        object = static_cast<kxObject*>(payload);
        // With -1 for the texture count the stage texture indices go unchecked, because these
        // models come without a texture list.
        EXPECT_EQ(kxValidateObject(&area, object, -1), 1);
        // Source and destination are the same object, so nothing is copied: the lists get their
        // device buffers in place and the returned size is 0.
        EXPECT_EQ(kxCopyObject(object, object, 0), 0u);
    }
    // The material applier keeps what the draws applied: its constant blocks go back to their defaults.
    ~Loaded() {
        kxReleaseObjectBuffers(object);
        const kxColourBlock defaults{0, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 0.0f};
        kxDrawBlock* block = kxGetDrawBlock();
        // The draws leave their flag words in this shared block (one test passes 0x800 and
        // 0x1234). They are zeroed first because the default colours are then applied through the
        // same block.
        block->draw_flags_low = block->draw_flags_high = 0;
        kxSetMaterialColours(0, block, &defaults);
        // The cache is emptied last, so that the next test's first material is not compared with
        // one from this test.
        kxResetMaterialCache();
    }
    // The area and the object point into this storage, so it must not be resized once the
    // constructor is done.
    std::vector<uint32_t> words;
    kxChunkArea area{};
    kxObject* object = nullptr;
};

// The primitive counts of the indexed draws in the log, in order.
std::vector<int> DrawnPrimitives(const KxDevice& kx) {
    std::vector<int> counts;
    for (const std::string& call : kx.Calls("DrawIndexedPrimitive(")) {
        unsigned type, min_index, vertices, start, primitives;
        int base;
        EXPECT_EQ(std::sscanf(call.c_str(), "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", &type, &base,
                              &min_index, &vertices, &start, &primitives),
                  6);
        counts.push_back(int(primitives));
    }
    return counts;
}

// The offsets end up in elements 12, 13 and 14 of the sixteen floats, which is where the matrix
// tests look for them.
std::vector<float> Translation(float x, float y, float z) {
    std::vector<float> m(16);
    kxMakeTranslation(m.data(), x, y, z);
    return m;
}

// ---- what draws ---------------------------------------------------------------------------------

TEST(KxObjectDraw, TypeMasksSelectSetsByDrawKindAndPassKind) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1)}); // kind 1, rigid
    f.AddSet(0x102, {f.MeshOf(2)}); // kind 2, rigid
    f.AddSet(0x201, {f.MeshOf(3)}); // kind 1, skinned pass
    f.AddSet(0x001, {f.MeshOf(4)}); // a draw kind without a pass kind: never drawn
    f.AddSet(0x104, {f.MeshOf(5)}); // kind 4, rigid
    Loaded model(f.desc);
    // One matrix of sixteen floats for each of the three nodes. Zeros will do, as this test looks
    // at the draw counts and not at positions.
    const std::vector<float> matrices(3 * 16, 0.0f);

    // A set draws when the mask shares a bit with its low byte and a bit with its high byte. Mask
    // 0x202 therefore draws nothing: set 0x102 matches in the kind but not in the pass, and set
    // 0x201 the other way round. Masks 0x007 and 0x300 each lack one half altogether.
    const struct {
        uint32_t mask;
        std::vector<int> drawn;
    } cases[] = {
        {KX_TYPE_MASK_ALL, {1, 2, 3, 5}},
        {0x307, {1, 2, 3, 5}},
        {0x101, {1}},
        {0x202, {}},
        {0x201, {3}},
        {0x104, {5}},
        {0x007, {}},
        {0x300, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        kx.ClearLog();
        kxDrawObject(model.object, matrices.data(), nullptr, c.mask, 0);
        EXPECT_EQ(DrawnPrimitives(kx), c.drawn);
        // With the full mask all five sets are counted, even 0x001, which never draws. With the
        // other masks the count equals the number of draws, since each set holds a single mesh.
        EXPECT_EQ(kxCountMeshSets(model.object, c.mask),
                  c.mask == KX_TYPE_MASK_ALL ? 5 : int(c.drawn.size()));
    }

    // Draw flag 0 draws nothing at all.
    kx.ClearLog();
    kxDrawObject(model.object, matrices.data(), nullptr, KX_TYPE_MASK_ALL, KX_DRAW_NOTHING);
    // The whole log is checked, not just the draws, so no stream, index or state call may be made
    // either.
    EXPECT_TRUE(kx.Log().empty());
}

TEST(KxObjectDraw, AHiddenNodeHidesItsMeshesInEverySet) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1, 0), f.MeshOf(2, 1), f.MeshOf(3, 2)});
    f.AddSet(0x101, {f.MeshOf(4, 1), f.MeshOf(5, 0)});
    Loaded model(f.desc);
    const std::vector<float> matrices(3 * 16, 0.0f);

    // One word per node. Node 1 is hidden, so the meshes with 2 and 4 triangles drop out, one from
    // each set.
    const uint32_t hide_node_1[3] = {0, 1, 0};
    kxDrawObject(model.object, matrices.data(), hide_node_1, 0x307, 0);
    EXPECT_EQ(DrawnPrimitives(kx), (std::vector<int>{1, 3, 5}));

    // Only bit 0 hides.
    kx.ClearLog();
    // Bit 0 is clear in 2, in 0xFFFFFFFE and in 4, so all five meshes draw even though every word
    // is non-zero.
    const uint32_t other_bits[3] = {2, 0xFFFFFFFEu, 4};
    kxDrawObject(model.object, matrices.data(), other_bits, 0x307, 0);
    EXPECT_EQ(DrawnPrimitives(kx), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(KxObjectDraw, StripsShorterThanThreeDrawNothingButKeepTheirPlace) {
    KxDevice kx;
    Fixture f;
    kxIndexListDesc strips;
    // The six lengths add up to 15, exactly the number of indices in the list.
    strips.strip_lengths = {4, 2, 1, 0, 5, 3};
    strips.indices.assign(4 + 2 + 1 + 0 + 5 + 3, 1);
    f.desc.index_lists.push_back(strips);
    f.AddSet(0x101, {Mesh(0, -1, 0, 0, 0)});
    Loaded model(f.desc);
    const std::vector<float> matrices(3 * 16, 0.0f);

    kxDrawObject(model.object, matrices.data(), nullptr, 0x307, 0);
    const kxVertexList* list = kxEntryVertexList(&model.object->vertex_lists.get()[0]);
    const kxIndexList* indices = kxEntryIndexList(&model.object->index_lists.get()[0]);
    // The strip of 4 starts at index 0. The strips of 2, 1 and 0 issue no call but still move the
    // start on, so the strip of 5 starts at 4 + 2 + 1 + 0 = 7 and the strip of 3 at 7 + 5 = 12.
    const std::vector<std::string> calls = kx.Calls("Draw");
    // type 5 (strip), base 0, min 0, four vertices, start = the lengths before it, count = length - 2
    EXPECT_EQ(calls, (std::vector<std::string>{"DrawIndexedPrimitive(5, 0, 0, 4, 0, 2)",
                                               "DrawIndexedPrimitive(5, 0, 0, 4, 7, 3)",
                                               "DrawIndexedPrimitive(5, 0, 0, 4, 12, 1)"}));
    // Stream and indices are bound around the draws and unbound after them.
    const std::vector<std::string> streams = kx.Calls("SetStreamSource");
    // Exactly two calls: one bind and one unbind for the whole list, not a pair for each strip.
    ASSERT_EQ(streams.size(), 2u);
    // Only the end of the call is compared, offset 0 and stride 12, because the text before it
    // depends on the buffer.
    EXPECT_NE(streams[0].find(", 0, 12)"), std::string::npos) << streams[0];
    EXPECT_EQ(streams[1], "SetStreamSource(0, none, 0, 0)");
    const std::vector<std::string> bound = kx.Calls("SetIndices");
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[1], "SetIndices(none)");
    EXPECT_NE(kxGetVertexListBuffer(list), nullptr);
    EXPECT_NE(kxGetIndexListBuffer(indices), nullptr);
}

TEST(KxObjectDraw, ListsWithoutDeviceBuffersAreNotDrawn) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1)});
    Loaded model(f.desc);
    // The destructor of the model releases once more, which finds nothing left to let go.
    kxReleaseObjectBuffers(model.object);
    const std::vector<float> matrices(3 * 16, 0.0f);
    // The log is cleared after the release, so it holds only what the draw itself does.
    kx.ClearLog();
    kxDrawObject(model.object, matrices.data(), nullptr, 0x307, 0);
    EXPECT_TRUE(kx.Calls("Draw").empty());
    EXPECT_TRUE(kx.Calls("SetIndices").empty());
}

// ---- callbacks ----------------------------------------------------------------------------------

// What the callbacks saw, as "m<mesh>.<pass>" for the material callback and "p<mesh>.<pass>" after.
std::vector<std::string> g_seen;
int g_refuse_mesh = -1; // the material callback answers 0 for this mesh
int g_repeat_until = 0; // meshes are repeated until their pass count reaches this

std::string Seen(char kind, const kxDrawBlock* block) {
    return std::string(1, kind) + std::to_string(block->mesh_index) + "." + std::to_string(block->pass);
}

int RecordMaterial(kxDrawBlock* block) {
    g_seen.push_back(Seen('m', block));
    return block->mesh_index == g_refuse_mesh ? 0 : 1;
}

// The pass is recorded before it is raised, so both callbacks of one pass show the same number.
// With g_repeat_until at 2, pass 0 becomes 1 and asks for a repeat, then pass 1 becomes 2 and asks
// for none. With 0 a mesh runs once.
int RecordPostDraw(kxDrawBlock* block) {
    g_seen.push_back(Seen('p', block));
    block->pass += 1;
    block->repeat = block->pass < g_repeat_until ? 1 : 0;
    return 1;
}

class KxObjectDrawCallbacks : public ::testing::Test {
protected:
    // The state is reset before the callbacks are installed, so nothing from an earlier test can
    // reach them.
    void SetUp() override {
        g_seen.clear();
        g_refuse_mesh = -1;
        g_repeat_until = 0;
        kxSetMaterialCallback(RecordMaterial);
        kxSetPostDrawCallback(RecordPostDraw);
    }
    // The callbacks are global to the library; left installed, they would also run in the draws of
    // later tests.
    void TearDown() override {
        kxSetMaterialCallback(nullptr);
        kxSetPostDrawCallback(nullptr);
    }
};

TEST_F(KxObjectDrawCallbacks, ARefusedMeshIsSkippedAndItsPostDrawStillRunsOnce) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1, 0), f.MeshOf(2, 1), f.MeshOf(3, 2)});
    Loaded model(f.desc);
    const std::vector<float> matrices(3 * 16, 0.0f);
    g_refuse_mesh = 1;
    g_repeat_until = 2; // a refused mesh of kxDrawObject is left whatever the repeat asks
    kxDrawObject(model.object, matrices.data(), nullptr, 0x307, 0);
    // Meshes 0 and 2 run passes 0 and 1. Mesh 1 is refused in pass 0, its post-draw callback runs
    // once, and the repeat that callback asks for is not followed.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"m0.0", "p0.0", "m0.1", "p0.1", "m1.0", "p1.0", "m2.0",
                                                "p2.0", "m2.1", "p2.1"}));
    EXPECT_EQ(DrawnPrimitives(kx), (std::vector<int>{1, 1, 3, 3}));
    // The refused mesh did not become the previous one.
    EXPECT_EQ(kxGetDrawBlock()->previous_material_index, 0);

    // The other draws honour the repeat field of a refused mesh too.
    g_seen.clear();
    kx.ClearLog();
    kxDrawObjectSingleMatrix(model.object, nullptr, nullptr, 0x307, 0, 0);
    // Here mesh 1 is offered again as pass 1 because its repeat field was set, but it is refused
    // again, so the draws stay the same as before.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"m0.0", "p0.0", "m0.1", "p0.1", "m1.0", "p1.0", "m1.1",
                                                "p1.1", "m2.0", "p2.0", "m2.1", "p2.1"}));
    EXPECT_EQ(DrawnPrimitives(kx), (std::vector<int>{1, 1, 3, 3}));
}

TEST_F(KxObjectDrawCallbacks, HiddenMeshesRunNoCallback) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1, 0), f.MeshOf(2, 1)});
    Loaded model(f.desc);
    const std::vector<float> matrices(3 * 16, 0.0f);
    const uint32_t hide_node_0[3] = {1, 0, 0};
    kxDrawObject(model.object, matrices.data(), hide_node_0, 0x307, 0);
    // The recorded index is 1, not 0: hidden meshes still count when meshes are numbered.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"m1.0", "p1.0"}));
}

// ---- matrices -----------------------------------------------------------------------------------

TEST(KxObjectDraw, EachMeshGetsItsNodeMatrixAndSingleMatrixDrawsTheOne) {
    KxDevice kx;
    Fixture f;
    // The mesh hangs on node 0 but names matrix 2, so the test can tell that the matrix index
    // chooses the matrix.
    f.AddSet(0x101, {f.MeshOf(1, 0, 2)});
    Loaded model(f.desc);
    std::vector<float> matrices;
    // Matrix n moves by (n, 10n, 0), so matrix 2 moves by (2, 20, 0). Together with the view's -5
    // in z, the model-view offsets are 2, 20 and -5.
    for (int n = 0; n < 3; ++n) {
        const std::vector<float> m = Translation(float(n), 10.0f * float(n), 0.0f);
        matrices.insert(matrices.end(), m.begin(), m.end());
    }
    float view[16];
    kxMakeTranslation(view, 0.0f, 0.0f, -5.0f);
    kxSetViewForShaders(view);

    kxDrawObject(model.object, matrices.data(), nullptr, 0x307, 0);
    // This points at the library's own matrices, so the checks after the later draws read the new
    // values through the same pointer.
    const kxShaderMatrices* m = kxGetShaderMatrices();
    EXPECT_EQ(std::vector<float>(m->model, m->model + 16), std::vector<float>(&matrices[32], &matrices[48]));
    EXPECT_FLOAT_EQ(m->model_view[12], 2.0f);
    EXPECT_FLOAT_EQ(m->model_view[13], 20.0f);
    EXPECT_FLOAT_EQ(m->model_view[14], -5.0f);
    // The block keeps the caller's pointer rather than a copy of the matrices.
    EXPECT_EQ(kxGetDrawBlock()->matrices, matrices.data());

    const std::vector<float> model_matrix = Translation(7.0f, 0.0f, 0.0f);
    kxDrawObjectSingleMatrix(model.object, model_matrix.data(), nullptr, 0x307, 0, 0);
    EXPECT_FLOAT_EQ(m->model[12], 7.0f);
    EXPECT_FLOAT_EQ(m->model_view[14], -5.0f);
    EXPECT_EQ(m->palette_source, nullptr);
    // Without a model matrix the offset goes back to 0, so the 7 of the draw before does not
    // linger.
    kxDrawObjectSingleMatrix(model.object, nullptr, nullptr, 0x307, 0, 0);
    EXPECT_FLOAT_EQ(m->model[12], 0.0f);
    EXPECT_EQ(DrawnPrimitives(kx), (std::vector<int>{1, 1, 1}));
    // The view is shared state too; it is put back so that later tests do not draw with this one.
    kxSetViewForShaders(nullptr);
}

TEST(KxObjectDraw, MultiDrawsWalkTheMeshesOutsideAndTheInstancesInside) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1, 1, 1), f.MeshOf(2, 2, 2)});
    Loaded model(f.desc);
    std::vector<float> a(3 * 16, 0.0f), b(3 * 16, 0.0f);
    // The middle instance has no matrices and is skipped, so three entries give two instances.
    const float* matrices[3] = {a.data(), nullptr, b.data()};
    const uint32_t hide_b[3] = {0, 0, 1};
    const uint32_t* hide[3] = {nullptr, nullptr, hide_b};

    kxDrawObjectMulti(model.object, matrices, hide, 0x307, 0, 0, 3);
    // Mesh 1 for both instances; mesh 2 only for the first (the second hides node 2).
    EXPECT_EQ(DrawnPrimitives(kx), (std::vector<int>{1, 1, 2}));

    kx.ClearLog();
    const std::vector<float> m0 = Translation(1, 0, 0), m1 = Translation(2, 0, 0);
    const float* models[2] = {m0.data(), m1.data()};
    kxDrawObjectMultiSingleMatrix(model.object, models, nullptr, 0x307, 0, 0, 2);
    // Mesh by mesh, each for both instances: 1, 1, then 2, 2. The last draw used the second
    // matrix, so its offset of 2 is what remains.
    EXPECT_EQ(DrawnPrimitives(kx), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_FLOAT_EQ(kxGetShaderMatrices()->model[12], 2.0f);
}

TEST(KxObjectDraw, TheDrawBlockNamesTheLastMeshAndItsPreviousOne) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1, 0, -1, 0)});
    f.AddSet(0x102, {f.MeshOf(1, 0, -1, 0), f.MeshOf(2, 1, -1, 1)});
    Loaded model(f.desc);
    const std::vector<float> matrices(3 * 16, 0.0f);
    kxDrawObjectWords(model.object, matrices.data(), nullptr, KX_TYPE_MASK_ALL, 0x800, 0x1234);
    const kxDrawBlock* block = kxGetDrawBlock();
    EXPECT_EQ(block->object, model.object);
    EXPECT_EQ(block->mesh_set_index, 1);
    EXPECT_EQ(block->mesh_index, 1);
    EXPECT_EQ(block->node_index, 1);
    EXPECT_EQ(block->material_index, 1);
    // After the last draw the previous index has already moved on to that mesh's own material, 1,
    // and no longer names the 0 of the mesh before it.
    EXPECT_EQ(block->previous_material_index, 1);
    EXPECT_EQ(block->material_entry, &model.object->materials.get()[1]);
    EXPECT_EQ(block->vertex_list_entry, &model.object->vertex_lists.get()[0]);
    EXPECT_EQ(block->type_mask, KX_TYPE_MASK_ALL);
    EXPECT_EQ(block->draw_flags_low, 0x800u);
    EXPECT_EQ(block->draw_flags_high, 0x1234u);
    EXPECT_EQ(block->pass, 0);
    EXPECT_EQ(block->repeat, 0);
}

// ---- vertex layouts -----------------------------------------------------------------------------

TEST(KxObjectDraw, MultiStreamRecordsChooseAFixedUserFormat) {
    // Higher bits may leave the choice alone: 1025 is 1024 + 1 and chooses 2 just as 1 does, and
    // 4099 is 4096 + 3 and chooses 5 like 3. The stream matters as well: 64 gives 8 in the third
    // stream but 7 in the fourth.
    const struct {
        uint32_t formats[4];
        uint32_t user_format;
    } cases[] = {
        {{1, 0, 0, 0}, 2},  {{1025, 0, 0, 0}, 2}, {{3, 0, 0, 0}, 5},   {{4099, 0, 0, 0}, 5},
        {{1, 2, 0, 0}, 5},  {{1, 8, 0, 0}, 3},    {{1, 32, 0, 0}, 7},  {{1, 96, 0, 0}, 8},
        {{1, 0, 8, 0}, 3},  {{1, 0, 32, 0}, 7},   {{1, 0, 64, 0}, 8},  {{1, 0, 0, 64}, 7},
        {{1, 0, 0, 96}, 8}, {{3, 0, 32, 0}, 6},   {{1, 2, 96, 0}, 10}, {{1, 8, 32, 0}, 4},
        {{1, 8, 0, 96}, 9}, {{1, 8, 2, 0}, 3},
    };
    for (const auto& c : cases) {
        kxMultiStreamList list{};
        for (int s = 0; s < 4; ++s) {
            list.streams[s].format = c.formats[s];
        }
        EXPECT_EQ(kxChooseStreamUserFormat(&list), c.user_format)
            << c.formats[0] << " " << c.formats[1] << " " << c.formats[2] << " " << c.formats[3];
    }
}

TEST(KxObjectDraw, MeshVertexFormatSetsTheListsDeclarationOrUnbindsTheShaders) {
    KxDevice kx;
    Fixture f;
    f.AddSet(0x101, {f.MeshOf(1)});
    Loaded model(f.desc);
    const kxEntry* entry = &model.object->vertex_lists.get()[0];
    kx.ClearLog();
    kxSetMeshVertexFormat(entry);
    // With a declaration at hand, one call sets it and the shaders are left alone.
    ASSERT_EQ(kx.Calls("SetVertexDeclaration").size(), 1u);
    EXPECT_TRUE(kx.Calls("SetVertexShader").empty());

    // Without its declaration the list gets none, and no shaders.
    // (Releasing the bound declaration unbinds it.)
    kxReleaseObjectBuffers(model.object);
    kx.ClearLog();
    kxSetMeshVertexFormat(entry);
    plat::GfxVertexDeclaration* bound = nullptr;
    ASSERT_EQ(kx.real->GetVertexDeclaration(&bound), plat::kGfxOk);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(kx.Calls("SetVertexShader"), (std::vector<std::string>{"SetVertexShader(none)"}));
    EXPECT_EQ(kx.Calls("SetPixelShader"), (std::vector<std::string>{"SetPixelShader(none)"}));
}

// ---- statistics ---------------------------------------------------------------------------------

TEST(KxObjectDraw, StatisticsCountTotalsWhateverIsHiddenAndWhatIsDrawn) {
    // No device is set up here: the counting reads only the relocated object and needs no buffers.
    Fixture f;
    f.desc.stat_word52 = 52;
    f.desc.stat_word64 = 64;
    f.desc.materials[1].stages.resize(2);
    f.desc.materials[1].kinds = 0x2;
    for (kxStageDesc& s : f.desc.materials[1].stages) {
        s.stage.flags = 0x2;
    }
    // Set 0: meshes on matrices -1, -1, 1 with materials 0, 1, 1; set 1 (kind 2) one mesh.
    f.AddSet(0x101, {f.MeshOf(1, 0, -1, 0), f.MeshOf(2, 1, -1, 1), f.MeshOf(3, 2, 1, 1)});
    f.AddSet(0x102, {f.MeshOf(4, 0, -1, 0)});
    const Bytes file = WriteFile(f.desc);
    std::vector<uint32_t> words(file.size() / 4 + 1);
    std::memcpy(words.data(), file.data(), file.size());
    kxChunkArea area;
    ASSERT_EQ(kxRelocateChunkFile(words.data(), file.size(), &area), 1);
    void* payload = nullptr;
    const uint32_t tag = KX_TAG_NZOB;
    void** outputs[1] = {&payload};
    ASSERT_EQ(kxFindChunks(&area, &tag, outputs, 1), 1);
    const kxObject* object = static_cast<kxObject*>(payload);

    kxDrawStats totals, drawn;
    kxClearObjectStats(&totals);
    kxClearObjectStats(&drawn);
    const uint32_t hide_node_1[3] = {0, 1, 0};
    // Mask 0x101 selects set 0 only, so the mesh of set 1 is missing from both results.
    kxCountObjectStats(&totals, &drawn, object, hide_node_1, 0x101);
    // objects, sets, nodes, word 52, indices, strips, meshes, materials, word 64
    EXPECT_EQ(std::vector<int32_t>(&totals.objects, &totals.objects + 9),
              (std::vector<int32_t>{1, 1, 3, 52, 3 + 4 + 5, 3, 3, 2, 64}));
    // Meshes 0 and 2: matrix loads 1 + 1 (another matrix), material changes 2 (0, then 1 with two
    // stages), and nodes 0 and 2 visible.
    EXPECT_EQ(std::vector<int32_t>(&drawn.objects, &drawn.objects + 9),
              (std::vector<int32_t>{1, 1, 2, 2, 3 + 5, 2, 2, 2, 2}));

    // The visible counts may be left out with a null pointer. The totals are added to what is
    // already there, so this call brings one more object, both sets and all four meshes.
    kxCountObjectStats(&totals, nullptr, object, nullptr, KX_TYPE_MASK_ALL);
    EXPECT_EQ(totals.objects, 2);
    EXPECT_EQ(totals.mesh_sets, 1 + 2);
    EXPECT_EQ(totals.meshes, 3 + 4);
    kxClearObjectStats(&totals);
    EXPECT_EQ(std::vector<int32_t>(&totals.objects, &totals.objects + 9), std::vector<int32_t>(9, 0));
}

} // namespace
