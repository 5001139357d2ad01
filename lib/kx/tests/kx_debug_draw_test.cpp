// Debug drawing on the recording device: the wire shapes and their placement, the bounds display
// by option word, the colouring modes with and without their shader, the strip colours, the
// element lines, and the debug colours' own generator.
#include "kx/kx_debug_draw.h"
#include "kx/kx_cull.h"
#include "kx/kx_draw.h"
#include "kx/kx_dynvb.h"
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_lines.h"
#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_morph.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx_device_testing.h"
#include "kx_draw_watch_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kxtest::Draw;
using kxtest::KxDevice;
using namespace plat;

typedef std::vector<unsigned char> Bytes;

// The device of the bounds tests: 200 x 100, the screen of the perspective volume below.
struct Watched : kxtest::WatchedDevice {
    // Tests pass a small capacity in bytes to make the dynamic buffer run short: 48 holds four
    // 12-byte line points, 96 holds six 16-byte strip vertices. The default leaves room for the
    // shapes drawn here in one go.
    explicit Watched(uint32_t capacity = 1048576) : WatchedDevice(capacity, 200, 100) {}
};

// Copies four floats so that EXPECT_EQ compares them by value, exactly and without a tolerance,
// and prints them on failure. The pointer must lead to four floats, so a null result from
// kxGetBoundsColour must not be passed in.
std::vector<float> Vec4(const float* v) {
    return std::vector<float>(v, v + 4);
}

// A 90-degree vertical view at aspect 2, near 1, far 100: the side planes are x = +-2|z|, y = +-|z|.
void SetPerspectiveVolume() {
    // The angle 16384 is a quarter turn. At z = -10 the volume reaches x = +-20 and y = +-10, and
    // the node positions in BoundsModel are chosen against these numbers.
    float projection[16];
    kxMakePerspectiveMatrix(projection, 16384, 2.0f, 1.0f, 100.0f);
    kxSetProjectionMatrix(projection, 0);
    kxSetNearFar(1.0f, 100.0f);
    kxSetViewRect(0, 0, 200, 100);
}

// Builds a file image with a single object chunk. A failed write is recorded as a test failure,
// but the image is still returned, so callers go on with whatever was written.
Bytes WriteFile(const kxObjectDesc& desc) {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    EXPECT_NE(kxWriteObject(&writer, desc), KX_WRITER_NO_POSITION);
    return writer.Build();
}

// A loaded, validated object with its device buffers made in place.
struct Loaded {
    // Runs the loading steps in the order they depend on: relocate the image, find the object
    // chunk, validate the object, then copy it onto itself to make its buffers. The checks are
    // EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    explicit Loaded(const kxObjectDesc& desc) {
        const Bytes file = WriteFile(desc);
        // Whole words keep the image aligned to 4 bytes, and the extra word covers the division's
        // remainder: 10 bytes give 10 / 4 + 1 = 3 words, or 12 bytes.
        words.resize(file.size() / 4 + 1);
        std::memcpy(words.data(), file.data(), file.size());
        EXPECT_EQ(kxRelocateChunkFile(words.data(), file.size(), &area), 1);
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** outputs[1] = {&payload};
        EXPECT_EQ(kxFindChunks(&area, &tag, outputs, 1), 1);
        object = static_cast<kxObject*>(payload);
        EXPECT_EQ(kxValidateObject(&area, object, -1), 1);
        EXPECT_EQ(kxCopyObject(object, object, 0), 0u);
    }
    // Releases the buffers while the object's memory is still there, then puts the shared draw
    // flags, colours and material cache back so that the next model starts from the same state.
    // Declare a Loaded after its device, so that it is destroyed first.
    ~Loaded() {
        kxReleaseObjectBuffers(object);
        const kxColourBlock defaults{0, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 0.0f};
        kxDrawBlock* block = kxGetDrawBlock();
        block->draw_flags_low = block->draw_flags_high = 0;
        kxSetMaterialColours(0, block, &defaults);
        kxResetMaterialCache();
    }
    // Owns the memory that object points into, so it must not be resized once the constructor has
    // relocated the image.
    std::vector<uint32_t> words;
    kxChunkArea area{};
    kxObject* object = nullptr;
};

// Binary mode hands the bytes over as they stand in the file, so the length passed on with the
// text matches it.
std::string ReadShader(const char* name) {
    std::ifstream file(std::string(KX_SHADER_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A standard-shader cache for one test; with sources it compiles what a draw asks for.
class Shaders {
public:
    // The library is handed pointers into buffer_, vs_ and ps_, so this object must outlive the
    // draws that use them. With on_demand false the cache exists but has no source text, which is
    // how a test gets a draw without a shader.
    explicit Shaders(bool on_demand) : vs_(ReadShader("kxstdshader.vs")), ps_(ReadShader("kxstdshader.ps")) {
        kxInitStdShaderConfig(&config_);
        // The size comes in bytes, so it is rounded up to 64-bit words, which also align the
        // buffer to 8 bytes. The count of 64 must be the same here and in the call that sets the
        // cache up.
        buffer_.resize(kxCalcStdShaderCacheSize(64) / 8 + 1);
        kxInitStdShaderCache(&config_, buffer_.data(), 64);
        if (on_demand)
            kxSetStdShaderSources(1, vs_.c_str(), uint32_t(vs_.size()), ps_.c_str(), uint32_t(ps_.size()));
    }
    // Takes the sources away, releases the shaders and then detaches the cache, before the members
    // holding that memory are destroyed. It needs the device still alive, so declare a Shaders
    // after the device.
    ~Shaders() {
        kxSetStdShaderSources(0, nullptr, 0, nullptr, 0);
        kxReleaseStdShaders();
        kxInitStdShaderCache(&config_, nullptr, 0);
    }
    // Makes the shaders that kxPrepareObjectShaders has asked for, so call that first. The source
    // text is passed directly, so this does not depend on on_demand.
    int CreatePending() {
        return kxCreatePendingStdShaders(vs_.c_str(), uint32_t(vs_.size()), ps_.c_str(),
                                         uint32_t(ps_.size()));
    }

private:
    kxStdShaderConfig config_;
    std::vector<uint64_t> buffer_;
    std::string vs_, ps_;
};

// ---- lines and wire shapes ------------------------------------------------------------------

TEST(KxDebugLines, ABatchTheBufferRefusesDrawsNothing) {
    // The buffer claims more room than it has: a reservation past its real 48 bytes fails.
    Watched w(48);
    kxSetDynamicBuffer(w.dev.dynamic, 4096);
    const float points[8 * 3] = {};
    kxBeginLines(nullptr, 0);
    kxDrawLines(KX_LINE_LIST, points, 8); // 96 bytes: refused
    kxDrawLines(KX_LINE_LIST, points, 4); // 48 bytes: fits
    kxEndLines();
    // One draw of two lines, from four points, shows that the refused batch left no draw behind
    // and did not stop the next one between the same begin and end.
    ASSERT_EQ(w.draws().size(), 1u);
    EXPECT_EQ(w.draws()[0].primitives, 2u);
    // The true size goes back before the device is torn down.
    kxSetDynamicBuffer(w.dev.dynamic, 48);
}

TEST(KxDebugShapes, DeviceSetUpMakesTheLayoutsAndShutdownReleasesThem) {
    {
        KxDevice dev;
        for (int32_t layout = 0; layout < 3; ++layout)
            EXPECT_NE(kxGetDebugDeclaration(layout), nullptr) << layout;
        EXPECT_EQ(kxGetDebugDeclaration(3), nullptr);
    }
    // The closing brace above has destroyed the device, so null here means that shutdown also
    // cleared the table and left no stale pointers in it.
    for (int32_t layout = 0; layout < 3; ++layout)
        EXPECT_EQ(kxGetDebugDeclaration(layout), nullptr) << layout;
}

TEST(KxDebugShapes, SphereTableIsThreeClosedUnitCirclesInTheAxisPlanes) {
    KxDevice dev;
    const float* s = kxGetDebugSphereLines();
    for (int circle = 0; circle < 3; ++circle) {
        SCOPED_TRACE(circle);
        // A circle is 20 separate segments of two vertices, so 40 vertices of three floats. Three
        // circles make the 120 vertices that a sphere draw reports.
        const float* c = s + circle * 40 * 3;
        // Circle 0 lies in the xy plane, circle 1 in yz and circle 2 in zx; this is the axis whose
        // coordinate stays 0.
        const int flat_axis = circle == 0 ? 2 : circle == 1 ? 0 : 1;
        for (int v = 0; v < 40; ++v) {
            const float* p = c + v * 3;
            EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-3f) << v;
            EXPECT_NEAR(p[flat_axis], 0.0f, 1e-3f) << v;
        }
        // Each segment starts where the one before ended, and the last ends where the first began.
        for (int j = 1; j < 20; ++j)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(c[(2 * j) * 3 + k], c[(2 * j - 1) * 3 + k]);
        // Vertex 39 ends the last segment and vertex 0 starts the first. This closing point may
        // differ by 1e-3, while the inner joints above, such as vertices 1 and 2, must be exactly
        // equal.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c[39 * 3 + k], c[k], 1e-3f);
    }
}

TEST(KxDebugShapes, SpheresKeepTheTargetAxesAndBoxesTurnWithTheMatrix) {
    Watched w;
    float matrix[16];
    kxMakeRotationZ(matrix, 0x4000);
    matrix[12] = 5;
    matrix[13] = 6;
    matrix[14] = 7;
    // The scale works on the axes and leaves the translation alone: (1, 0, 0) becomes (2, 0, 0),
    // turns to (0, 2, 0) and then moves by (5, 6, 7).
    kxScaleMatrix(matrix, matrix, 2, 2, 2);
    const float centre[3] = {1, 0, 0};
    const float red[4] = {1, 0, 0, 1};
    kxDrawSphereLines(centre, 3.0f, matrix, red, 1);
    kxDrawBoxLines(centre, 1, 2, 3, matrix, red, 1);
    ASSERT_EQ(w.draws().size(), 2u);
    const Draw& sphere = w.draws()[0];
    EXPECT_EQ(sphere.type, kGfxPtLineList);
    EXPECT_EQ(sphere.vertices(), KX_DEBUG_SPHERE_VERTICES);
    EXPECT_EQ(Vec4(sphere.diffuse), Vec4(red));
    // Radius 3 x scale 2 on unturned axes; the centre (1, 0, 0) lands at (5, 6 + 2, 7).
    const float placed[16] = {6, 0, 0, 0, 0, 6, 0, 0, 0, 0, 6, 0, 5, 8, 7, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(sphere.model[i], placed[i], 1e-4f) << i;
    const Draw& box = w.draws()[1];
    EXPECT_EQ(box.vertices(), KX_DEBUG_BOX_VERTICES);
    // The box's corner (1, 1, 1) is at centre + (1, 2, 3) before the matrix.
    const float corner[3] = {1, 1, 1};
    // This is the centre (1, 0, 0) plus the half extents. The matrix scales it to (4, 4, 6), turns
    // it to (-4, 4, 6) and moves it to (1, 10, 13); the unit corner must land there through the
    // box's own model matrix.
    float local[3] = {2, 2, 3}, expected[3], got[3];
    kxTransformPoint(expected, local, matrix);
    kxTransformPoint(got, corner, box.model);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], expected[k], 1e-4f);
    // The lines leave the primitive colour as they found it.
    float diffuse[4];
    kxGetPrimitiveMaterial(diffuse, nullptr, nullptr);
    EXPECT_EQ(Vec4(diffuse), std::vector<float>({0.8f, 0.8f, 0.8f, 1.0f}));
}

// ---- bounds display -------------------------------------------------------------------------

// Node 0 at the origin (inside, once the root moves it ahead), node 1 on the right plane (crossing
// side planes only), node 2 always hidden, node 3 right of the view (outside), node 4 a box node.
// Node 0 has a matrix slot and one mesh.
kxObjectDesc BoundsModel() {
    kxObjectDesc d;
    d.sphere[0] = 0.5f;
    d.sphere[3] = 2.0f;
    d.nodes.assign(5, kxMakeNode());
    for (int n = 0; n < 5; ++n)
        d.nodes[size_t(n)].radius = 1.0f;
    d.nodes[0].child = 1;
    d.nodes[0].matrix_index = 0;
    d.nodes[0].inverse_bind[12] = 1.0f; // the object sphere and mesh spheres move by +1 in x
    // Nodes 1 to 4 form one sibling chain under node 0, ended by -1, so the walk meets the nodes
    // in index order. The expected shape lists rely on that order.
    for (int n = 1; n < 5; ++n) {
        d.nodes[size_t(n)].parent = 0;
        d.nodes[size_t(n)].sibling = int16_t(n < 4 ? n + 1 : -1);
    }
    // With the root at z = -10 the right plane is at x = 20, so the sphere's centre lies on it and
    // the result is a crossing.
    d.nodes[1].translation[0] = 20.0f;
    d.nodes[2].flags = KX_NODE_ALWAYS_HIDDEN;
    // The plane slopes, so the distance from it is (25 - 20) / sqrt(5), about 2.24. That is more
    // than the radius of 1, so the sphere is wholly outside.
    d.nodes[3].translation[0] = 25.0f;
    d.nodes[4].flags = KX_NODE_CULL_BOX;
    d.nodes[4].translation[1] = 3.0f;
    // For a box node this field is the half extent along x; box_half_extent holds the other two.
    d.nodes[4].ik_parameter = 0.5f;
    d.nodes[4].box_half_extent[0] = 0.5f;
    d.nodes[4].box_half_extent[1] = 0.5f;
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[3] = 0.25f;
    mesh.node = 0;
    mesh.matrix_index = 0;
    // The value -1 stands for no list or material: the mesh has a sphere for the bounds walk but
    // nothing to draw.
    mesh.vertex_list = mesh.index_list = mesh.material = -1;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);
    return d;
}

// The root colour starts equal to node colour 3: tests of the bounds tell them apart by this one.
const float kRootColour[4] = {1, 0.5f, 0.25f, 0.3f};
const float kStartRootColour[4] = {1, 1, 1, 0.3f};

// Gives the object sphere a colour of its own for the length of a test. The destructor writes the
// known start colour rather than the one it found, so it also undoes a test that changes the entry
// again, as the blue one below does.
struct DistinctRoot {
    DistinctRoot() { kxSetBoundsColour(KX_BOUNDS_OBJECT, 0, kRootColour); }
    ~DistinctRoot() { kxSetBoundsColour(KX_BOUNDS_OBJECT, 0, kStartRootColour); }
};

// "<vertices> <colour>" for each draw, the colour named by the table it matches.
std::vector<std::string> Shapes(const std::vector<Draw>& draws) {
    // The order is that of the node colour table, so a name's position is the index that
    // kxBoundsColourIndex returns.
    static const char* const kNames[8] = {"green", "magenta", "yellow", "white",
                                          "cyan",  "red",     "black",  "none"};
    std::vector<std::string> out;
    for (const Draw& d : draws) {
        // The root colour is compared first and wins over an equal node colour: without
        // DistinctRoot a white node would be reported as "root". A colour found in neither table
        // stays "?" and fails the comparison.
        std::string name = "?";
        if (Vec4(d.diffuse) == Vec4(kxGetBoundsColour(KX_BOUNDS_OBJECT, 0)))
            name = "root";
        for (int i = 0; i < 8 && name == "?"; ++i)
            if (Vec4(d.diffuse) == Vec4(kxGetBoundsColour(KX_BOUNDS_NODES, i)))
                name = kNames[i];
        out.push_back(std::to_string(d.vertices()) + " " + name);
    }
    return out;
}

TEST(KxDebugBounds, OptionWordsChooseWhatIsDrawnAndTheTestResultItsColour) {
    Watched w;
    DistinctRoot root_colour;
    SetPerspectiveVolume();
    kxObjectDesc desc = BoundsModel();
    // The walk reads only nodes and spheres: the object is used as written, its mesh naming no lists.
    const Bytes file = WriteFile(desc);
    std::vector<uint32_t> words(file.size() / 4 + 1);
    std::memcpy(words.data(), file.data(), file.size());
    kxChunkArea area{};
    ASSERT_EQ(kxRelocateChunkFile(words.data(), file.size(), &area), 1);
    void* payload = nullptr;
    const uint32_t tag = KX_TAG_NZOB;
    void** outputs[1] = {&payload};
    ASSERT_EQ(kxFindChunks(&area, &tag, outputs, 1), 1);
    const kxObject* object = static_cast<kxObject*>(payload);

    float root[16];
    kxMakeTranslation(root, 0, 0, -10);
    float stack_buffer[8 * 16];
    kxMatrixStack stack;
    kxInitMatrixStack(&stack, stack_buffer, 8);
    // Leaves the depth at 1, which the loop below checks after each case to show that the walk
    // pops what it pushes.
    kxPushMatrix(&stack, nullptr);

    const std::string S = std::to_string(KX_DEBUG_SPHERE_VERTICES), B = std::to_string(KX_DEBUG_BOX_VERTICES);
    // Shapes are listed in drawing order. Plain 0x200 leaves out node 2, always hidden, and node
    // 3, outside; adding 0x10000 brings them in as magenta and yellow. 0x8000 turns node 4's box
    // into a sphere, and 0x100 puts the object sphere in front of the nodes.
    struct Case {
        uint32_t options;
        std::vector<std::string> shapes;
    } cases[] = {
        {0, {}},
        {0x100, {S + " root"}},
        {0x200, {S + " white", S + " green", B + " white"}},
        {0x200 | 0x10000, {S + " white", S + " green", S + " magenta", S + " yellow", B + " white"}},
        {0x200 | 0x8000, {S + " white", S + " green", S + " white"}},
        {0x100 | 0x200, {S + " root", S + " white", S + " green", B + " white"}},
        // The mesh sphere is tested and coloured by the mesh table (equal to the node table here).
        {0x400, {S + " white"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        w.draws().clear();
        kxDrawObjectBounds(object, root, &stack, c.options);
        EXPECT_EQ(Shapes(w.draws()), c.shapes);
        EXPECT_EQ(stack.depth, 1u);
    }

    // The root sphere goes through the inverse bind matrix: centre (0.5 + 1, 0, -10), radius 2.
    w.draws().clear();
    kxDrawObjectBounds(object, root, &stack, 0x100);
    kxDrawObjectBounds(object, root, &stack, 0x100 | 0x200);
    // The first call gives one draw and the second four: the object sphere, nodes 0 and 1, and
    // node 4's box. Draws 0 and 1 are therefore the two object spheres, which must sit in the same
    // place whether or not nodes are drawn.
    ASSERT_EQ(w.draws().size(), 5u);
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1.5f, 0, -10, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(w.draws()[0].model[i], expected[i], 1e-5f) << i;
        EXPECT_EQ(w.draws()[1].model[i], w.draws()[0].model[i]) << i;
    }

    // The base pose as a pose array draws the same; a motion that is not a node motion nothing.
    std::vector<kxNodePose> pose(5);
    kxGetBasePose(pose.data(), object);
    w.draws().clear();
    kxDrawPoseBounds(object, pose.data(), root, &stack, 0x200 | 0x10000);
    // Index 3 is the 0x200 | 0x10000 row, the options passed just above; keep the two in step when
    // rows are added or moved.
    EXPECT_EQ(Shapes(w.draws()), cases[3].shapes);
    const kxMotion other{0, 0, 10, 0, {}};
    w.draws().clear();
    kxDrawMotionBounds(object, &other, 1.0f, root, &stack, 0x200);
    EXPECT_TRUE(w.draws().empty());

    // A stack with no free entry for the hierarchy draws nothing and stays as it was.
    kxMatrixStack full;
    float full_buffer[2 * 16];
    // Two entries with one taken are too few for this walk, while the eight of the stack above are
    // enough.
    kxInitMatrixStack(&full, full_buffer, 2);
    kxPushMatrix(&full, nullptr);
    w.draws().clear();
    kxDrawObjectBounds(object, root, &full, 0x200);
    EXPECT_TRUE(w.draws().empty());
    EXPECT_EQ(full.depth, 1u);
}

TEST(KxDebugBounds, SingleVolumesAndColourIndices) {
    Watched w;
    DistinctRoot root_colour;
    SetPerspectiveVolume();
    // Results are bit combinations and some bits win over others: 17 is 16 | 1 and has index 2 to
    // itself, 34 is 32 | 2 and keeps the index of 2, and 12 is 8 | 4 and takes the index of 8, not
    // of 4.
    const struct {
        int32_t result, index;
    } table[] = {{0, 0}, {1, 1}, {17, 2}, {2, 3}, {34, 3}, {32, 4}, {4, 5}, {8, 6}, {12, 6}, {16, 6}};
    for (const auto& t : table)
        EXPECT_EQ(kxBoundsColourIndex(t.result), t.index) << t.result;

    const float ahead[3] = {0, 0, -10};
    const float right[3] = {30, 0, -10};
    kxDrawSphereBounds(ahead, 1, nullptr);
    kxDrawBoxBounds(right, 1, 1, 1, nullptr); // a result of 16 counts as outside
    // A box has 12 edges of two vertices, hence 24. On its own the result 16 maps to index 6,
    // black, yet the box comes out yellow, the colour of index 2 that 17 maps to.
    EXPECT_EQ(Shapes(w.draws()), std::vector<std::string>({"120 white", "24 yellow"}));

    const float blue[4] = {0, 0, 1, 0.5f};
    // The object table takes this index of 99 and the colour reads back at index 0, whereas the
    // node table below refuses an index past its end.
    kxSetBoundsColour(KX_BOUNDS_OBJECT, 99, blue);
    EXPECT_EQ(Vec4(kxGetBoundsColour(KX_BOUNDS_OBJECT, 0)), Vec4(blue));
    kxSetBoundsColour(KX_BOUNDS_NODES, 8, blue); // no such index
    kxSetBoundsColour(0x800, 0, blue);           // no such table
    EXPECT_EQ(kxGetBoundsColour(KX_BOUNDS_NODES, 8), nullptr);
    // Mesh entry 0 still has its green, so the two refused writes did not land in this table.
    EXPECT_EQ(Vec4(kxGetBoundsColour(KX_BOUNDS_MESHES, 0)), std::vector<float>({0, 1, 0, 0.3f}));
}

// ---- colouring modes ------------------------------------------------------------------------

struct ColourVertex {
    float position[3];
    uint32_t colour;
};

// One quad mesh on node 0 (set 0, mesh 0, material 0) with `stages` texture stages; the strip list's
// first word is `index_word`.
kxObjectDesc QuadModel(uint32_t format, int32_t stages, uint32_t index_word = 0) {
    // Indices refer to the lists filled here, so the material uses colour block 0 and state block
    // 0, and the zeroed mesh uses node 0, material 0 and the first vertex and index lists.
    kxObjectDesc d;
    d.colour_blocks.push_back(kxColourBlock{});
    d.state_blocks.push_back(kxStateBlock{});
    kxMaterialDesc material;
    material.colours = 0;
    material.states = 0;
    for (int32_t i = 0; i < stages; ++i)
        material.stages.push_back(kxStageDesc{});
    d.materials.push_back(material);
    kxVertexListDesc list;
    list.format = format;
    const uint32_t size = kxCalcVertexSize(format, 1);
    // Attributes other than the position start as zero; tests that look at weights or normals
    // write them into these bytes before loading.
    list.vertices.assign(size_t(size) * 4, 0);
    for (int v = 0; v < 4; ++v) {
        // The low bit of v gives x and the next bit y, so vertices 0 to 3 are (0, 0), (1, 0), (0,
        // 1) and (1, 1), the order in which a four-index strip covers the quad.
        const float p[3] = {float(v & 1), float(v >> 1), 0};
        std::memcpy(&list.vertices[size_t(v) * size], p, sizeof p);
    }
    d.vertex_lists.push_back(list);
    kxIndexListDesc strip;
    strip.word0 = index_word;
    strip.strip_lengths = {4};
    strip.indices = {0, 1, 2, 3};
    d.index_lists.push_back(strip);
    d.nodes = {kxMakeNode()};
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[3] = 1;
    mesh.matrix_index = -1;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);
    return d;
}

// The last value of a uniform set before the first indexed draw ("" when none was set).
std::string UniformAtDraw(const KxDevice& dev, const std::string& name) {
    // Reads the log from its start, so clear it just before the draw of interest, or an earlier
    // draw ends the search too soon. Later sets replace earlier ones, and matching the name
    // together with "=" keeps a longer uniform name from passing as this one.
    std::string value;
    for (const GfxLogEntry& e : dev.Log()) {
        if (e.call.compare(0, 21, "DrawIndexedPrimitive(") == 0)
            break;
        if (e.call.compare(0, 11, "SetUniform(") == 0 && e.state.compare(0, name.size() + 1, name + "=") == 0)
            value = e.state.substr(name.size() + 1);
    }
    return value;
}

std::string UniformText(const float* v) {
    // As the recording device writes uniform values.
    char text[96];
    // With %g the comparison is good to six significant digits, and it holds only while this
    // format matches the recorded one character for character.
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", v[0], v[1], v[2], v[3]);
    return text;
}

TEST(KxDebugModes, EachModeDrawsTheMeshInItsColourOrWithoutShaders) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float mesh_colour[4], material_colour[4];
    // The quad is mesh 0 with material 0, so 0 is the seed expected for both of these colours.
    kxRandomColour(mesh_colour, 0);
    kxRandomColour(material_colour, 0);
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, green[4] = {0, 1, 0, 1},
                blue[4] = {0, 0, 1, 1};
    const float cyan[4] = {0, 1, 1, 1};
    // Mode 3, the strip colours, is left out because it has its own test below.
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t format;
        int32_t stages;
        bool shaders;
        const float* colour; // null: no shader bound at the draw
    } cases[] = {
        {"wireframe, debug colour", 1, 0, 0, true, white},
        {"wireframe without an entry", 1, 0, 0, false, nullptr},
        {"two stages", 2, 0, 2, true, cyan},
        {"nine stages clamp to white", 2, 0, 9, true, white},
        {"by mesh", 4, 0, 0, true, mesh_colour},
        {"by material", 5, 0, 0, true, material_colour},
        {"rigid list", 6, 0, 0, true, blue},
        {"skinned list", 6, KX_VF_SKINNED | KX_VF_BLEND_INDICES, 0, true, green},
        {"by shader, key never created", 7, 0, 0, true, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device, cache and model for each case keep shaders made by one row from serving
        // the next. They are destroyed in reverse order, the model first and the device last.
        KxDevice dev;
        Shaders shaders(c.shaders);
        Loaded model(QuadModel(c.format, c.stages));
        dev.ClearLog();
        // The mode sits in the option word from bit 12 up, so mode 7 here is the 0x7000 that other
        // tests pass directly.
        kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, uint64_t(c.mode) << 12);
        ASSERT_EQ(dev.Calls("DrawIndexedPrimitive(").size(), 1u);
        const std::string diffuse = UniformAtDraw(dev, "u_FrontMaterial.diffuse");
        if (c.colour) {
            EXPECT_EQ(diffuse, UniformText(c.colour));
        } else {
            // The mesh is still drawn, as the call count above shows, but no diffuse uniform is
            // set and the last vertex shader bound is none.
            EXPECT_EQ(diffuse, "");
            std::vector<std::string> vs = dev.Calls("SetVertexShader(");
            ASSERT_FALSE(vs.empty());
            EXPECT_EQ(vs.back(), "SetVertexShader(none)");
        }
    }
}

TEST(KxDebugModes, ByShaderHashesTheKeyTheMeshWouldDrawWith) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    KxDevice dev;
    Shaders shaders(true);
    Loaded model(QuadModel(0, 0));
    // Unlike the table's black case, the mesh's shader is created before the draw: preparing the
    // object collects the keys, and CreatePending then makes their shaders.
    ASSERT_GT(kxPrepareObjectShaders(model.object, 0, 0), 0);
    ASSERT_EQ(shaders.CreatePending(), 0);
    kxStdShaderOptions options;
    // The options must describe the mesh as the draw sees it: material 0, and 0x101, the flags
    // QuadModel gives its mesh set. Other values could make another key and so another hash
    // colour.
    ASSERT_EQ(kxMakeStdShaderOptions(&options, model.object->materials.get(), 0, 0, 0x101, 0), 0);
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &options);
    float colour[4];
    kxHashColour(colour, key.words, 4);
    // Black is what the mode shows for a key that was never created. If the hash were black too,
    // the last check could not tell the two cases apart.
    EXPECT_NE(Vec4(colour), std::vector<float>({0, 0, 0, 1}));
    dev.ClearLog();
    kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x7000);
    EXPECT_EQ(UniformAtDraw(dev, "u_FrontMaterial.diffuse"), UniformText(colour));
}

TEST(KxDebugModes, StripColoursAlternateAcrossBatchesAndNeedTheIndexListBit) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A 12-index strip on a buffer of 6 layout-0 vertices (96 bytes): batches of 0-3, 2-7, 6-11.
    kxObjectDesc desc = QuadModel(0, 0, 0x10);
    desc.index_lists[0].strip_lengths = {12};
    desc.index_lists[0].indices = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    {
        Watched w(96);
        Loaded model(desc);
        kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x3000);
        ASSERT_EQ(w.draws().size(), 3u);
        uint32_t even = 0, odd = 0;
        kxGetStripColours(&even, &odd);
        EXPECT_NE(even, odd);
        EXPECT_EQ(even >> 24, 0xFFu);
        // A batch starts two indices before the end of the one before it, so no triangle is lost
        // at a seam: 4, 6 and 6 vertices give 2 + 4 + 4 = 10 triangles, the same as one strip of
        // 12.
        const uint32_t firsts[3] = {0, 2, 6};
        const uint32_t counts[3] = {4, 6, 6};
        for (int b = 0; b < 3; ++b) {
            const Draw& d = w.draws()[size_t(b)];
            EXPECT_EQ(d.type, kGfxPtTriangleStrip);
            EXPECT_EQ(d.stride, 16u);
            ASSERT_EQ(d.vertices(), counts[b]);
            for (uint32_t v = 0; v < counts[b]; ++v) {
                const uint32_t j = firsts[b] + v;
                // The colour follows the position in the whole strip, not in the batch, so indices
                // 2 and 3 look the same at the end of batch 0 and the start of batch 1. It lies at
                // byte 12, after the position.
                EXPECT_EQ(d.WordAt(v, 12), j % 2 ? odd : even) << b << " " << v;
                // The index list repeats 0 to 3, so j % 4 is the source vertex and its low bit the
                // x that QuadModel gave it.
                EXPECT_EQ(d.FloatAt(v, 0), float(j % 4 & 1)) << b << " " << v;
            }
        }
    }
    {
        // Skinned lists keep their position, weights and blend indices in front of the colour.
        const uint32_t format = KX_VF_SKINNED | KX_VF_BLEND_INDICES;
        kxObjectDesc skinned = QuadModel(format, 0, 0x10);
        skinned.vertex_lists[0].palette = {0};
        const uint32_t stride = kxCalcVertexSize(format, 1);
        for (uint32_t v = 0; v < 4; ++v) {
            // The middle weight differs from vertex to vertex, so the byte comparison below would
            // notice vertices copied in the wrong order.
            const float weights[3] = {0.5f, float(v), 0.25f};
            std::memcpy(&skinned.vertex_lists[0].vertices[size_t(v) * stride + 12], weights, sizeof weights);
        }
        Watched w;
        Loaded model(skinned);
        kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x3000);
        ASSERT_EQ(w.draws().size(), 1u);
        const Draw& d = w.draws()[0];
        // Position 12 bytes, weights 12 and blend indices 4 make 28, and the colour's 4 bring it
        // to 32. The memcmp below therefore stops at 28.
        EXPECT_EQ(d.stride, 32u);
        const unsigned char* source = kxEntryVertexList(&model.object->vertex_lists.get()[0])->vertices.get();
        for (uint32_t v = 0; v < 4; ++v)
            EXPECT_EQ(std::memcmp(&d.bytes[size_t(v) * 32], source + size_t(v) * stride, 28), 0) << v;
    }
    {
        // Packed weights leave a skinned vertex shorter than the 24 bytes its layout copies: such a
        // list is not strip-coloured, rather than read past its vertices.
        const uint32_t format = KX_VF_SKINNED | KX_VF_BLEND_PACKED;
        // Guards the test's premise: if this format grew to 24 bytes, an empty draw list would no
        // longer be the right expectation.
        ASSERT_LT(kxCalcVertexSize(format, 1), 24u);
        kxObjectDesc packed = QuadModel(format, 0, 0x10);
        packed.vertex_lists[0].palette = {0};
        Watched w;
        Loaded model(packed);
        kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x3000);
        EXPECT_TRUE(w.draws().empty());
    }
    {
        // This is the 12-index strip of the first block with its bit cleared. The mesh is not
        // drawn the ordinary way either, so the mode replaces the normal draw instead of adding to
        // it.
        desc.index_lists[0].word0 = 0;
        Watched w;
        Loaded model(desc);
        kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x3000);
        EXPECT_TRUE(w.draws().empty());
        EXPECT_TRUE(w.dev.Calls("DrawIndexedPrimitive(").empty());
    }
}

// ---- element lines --------------------------------------------------------------------------

TEST(KxDebugElements, ObjectSpaceNormalListsDrawFixedDirections) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const uint32_t reverse : {0u, uint32_t(KX_VF_REVERSE_TANGENT)}) {
        SCOPED_TRACE(reverse);
        Watched w;
        Loaded model(QuadModel(KX_VF_OBJECT_NORMAL | reverse, 0));
        kxSetTangentLength(2.0f);
        kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x300);
        // The length is shared by later draws, so it goes back to 1 before the ASSERT below, which
        // can leave the test early.
        kxSetTangentLength(1.0f);
        // Normal, tangent and binormal: one line per index each.
        ASSERT_EQ(w.draws().size(), 3u);
        // Only the tangent takes the length of 2 and the reversed sign; the normal and the
        // binormal keep their length of 1 in both rounds.
        const float directions[3][3] = {{0, 0, 1}, {reverse ? -2.0f : 2.0f, 0, 0}, {0, 1, 0}};
        for (int e = 0; e < 3; ++e) {
            const Draw& d = w.draws()[size_t(e)];
            EXPECT_EQ(d.type, kGfxPtLineList);
            ASSERT_EQ(d.primitives, 4u);
            // A line starts at vertex 2 * line and ends at 2 * line + 1, and 4 * k is the byte
            // offset of a position float, so the difference is the direction as drawn.
            for (uint32_t line = 0; line < 4; ++line)
                for (uint32_t k = 0; k < 3; ++k)
                    EXPECT_EQ(d.FloatAt(2 * line + 1, 4 * k) - d.FloatAt(2 * line, 4 * k), directions[e][k])
                        << e << " " << line << " " << k;
        }
    }
}

TEST(KxDebugElements, LinesOfASkinnedListCarryTheSourceVertexAttributes) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint32_t format = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL;
    kxObjectDesc desc = QuadModel(format, 0);
    desc.vertex_lists[0].palette = {0};
    kxVertexOffsets offsets;
    kxGetVertexElementOffsets(format, &offsets);
    const uint32_t stride = kxCalcVertexSize(format, 1);
    for (uint32_t v = 0; v < 4; ++v) {
        unsigned char* vertex = &desc.vertex_lists[0].vertices[size_t(v) * stride];
        const float weights[3] = {0.25f * float(v), 0.5f, 0.0f};
        std::memcpy(vertex + offsets.weights, weights, sizeof weights);
        // A different y in each normal ties each line to its source vertex. The normal is used at
        // its written length: for v = 3 a normal length of 0.5 gives an offset of (0, 1.5, 0.5).
        const float normal[3] = {0, float(v), 1};
        std::memcpy(vertex + offsets.normal, normal, sizeof normal);
    }
    Watched w;
    Loaded model(desc);
    kxSetNormalLength(0.5f);
    kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x100);
    kxSetNormalLength(1.0f);
    ASSERT_EQ(w.draws().size(), 1u);
    const Draw& d = w.draws()[0];
    EXPECT_EQ(d.stride, stride);
    ASSERT_EQ(d.vertices(), 8u);
    const unsigned char* source = kxEntryVertexList(&model.object->vertex_lists.get()[0])->vertices.get();
    ASSERT_NE(source, nullptr);
    for (uint32_t v = 0; v < 4; ++v) {
        const unsigned char* from = source + size_t(v) * stride;
        const unsigned char* first = &d.bytes[size_t(2 * v) * stride];
        const unsigned char* second = first + stride;
        // The line starts at an unchanged copy of the source vertex; only the position of its
        // other end is moved along the normal.
        EXPECT_EQ(std::memcmp(first, from, stride), 0) << v;
        // Everything past the position is the source's: weights and indices follow the skin.
        EXPECT_EQ(std::memcmp(second + 12, from + 12, stride - 12), 0) << v;
        EXPECT_EQ(d.FloatAt(2 * v + 1, 4), d.FloatAt(2 * v, 4) + 0.5f * float(v)) << v;
        EXPECT_EQ(d.FloatAt(2 * v + 1, 8), d.FloatAt(2 * v, 8) + 0.5f) << v;
    }
    // Only tangent lines asked for, and the list has no tangent frame: nothing.
    w.draws().clear();
    kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, 0x200);
    EXPECT_TRUE(w.draws().empty());
}

// ---- the generator --------------------------------------------------------------------------

TEST(KxDebugColours, ASeedGivesOneColourAndTheCLibraryGeneratorIsLeftAlone) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float a[4], b[4], c[4];
    kxRandomColour(a, 12);
    // Another seed is used between the two calls with 12, so equal results show that a colour
    // depends on its seed and not on the calls made before.
    kxRandomColour(b, 99);
    kxRandomColour(c, 12);
    EXPECT_EQ(Vec4(a), Vec4(c));
    EXPECT_NE(Vec4(a), Vec4(b));
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(a[k], 0.0f);
        EXPECT_LE(a[k], 1.0f);
    }
    EXPECT_EQ(a[3], 1.0f);

    std::srand(1234);
    std::vector<int> expected;
    for (int i = 0; i < 4; ++i)
        expected.push_back(std::rand());
    std::srand(1234);
    std::vector<int> got;
    // One number is taken before the drawing and three after it. A call to std::rand or std::srand
    // in between would shift or restart the sequence, and the four would no longer match expected.
    got.push_back(std::rand());
    {
        Watched w;
        // The index word 0x10 lets mode 3 draw its strip colours; without it that mode would draw
        // nothing and its colours would go untested. The inner scope also brings the teardown of
        // the model and device in before the remaining numbers are taken.
        Loaded model(QuadModel(0, 0, 0x10));
        for (uint32_t mode : {0x3000u, 0x4000u, 0x5000u, 0x7000u})
            kxDrawObject(model.object, identity, nullptr, KX_TYPE_MASK_ALL, mode);
        const uint32_t words[4] = {1, 2, 3, 4};
        kxHashColour(a, words, 4);
    }
    for (int i = 1; i < 4; ++i)
        got.push_back(std::rand());
    EXPECT_EQ(got, expected);
}

} // namespace
