// Drawing objects skinned on the processor: the skinned sets take their vertex lists from the work
// records (recording device), and an animated model drawn into the OpenGL device's target moves
// where its pose moves it.
#include "kx/kx_draw.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_light.h"
#include "kx/kx_material.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_shader.h"
#include "kx/kx_skin.h"
#include "kx_device_testing.h"
#include "kx_pose_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kxpose;
using kxtest::DeviceOptions;
using kxtest::KxDevice;

constexpr uint32_t kSkinFormat = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL;
constexpr uint32_t kUnlit = 0x80; // draw flag 7: the meshes' shaders light nothing
const float kDiffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f};

struct Vertex {
    float position[3];
    float weights[3];
    uint8_t indices[4];
    float normal[3];
};

// A 2 x 2 quad facing the viewer: its left edge on bone 0, its right edge on bone 1 (a child of bone 0,
// both at the origin). Set 0 draws it skinned (bit 9); set 1 draws a rigid copy of the same strip on
// the object's own second list (bit 8).
kxObjectDesc QuadModel() {
    kxObjectDesc d;
    d.flags = KX_OBJECT_CPU_SKINNED | 0x1;
    d.revision = 3;
    kxColourBlock colours{};
    std::memcpy(colours.diffuse, kDiffuse, sizeof(kDiffuse));
    colours.ambient[3] = colours.emissive[3] = 1.0f;
    colours.shininess = 8.0f;
    d.colour_blocks.push_back(colours);
    kxStateBlock states{};
    states.flags = 0x10; // depth test
    states.depth_func = 4;
    states.src_blend = 5;
    states.dest_blend = 6;
    states.blend_op = 1;
    d.state_blocks.push_back(states);
    kxMaterialDesc material;
    material.flags = 0x1; // two-sided
    material.colours = 0;
    material.states = 0;
    d.materials.push_back(material);

    const std::vector<Vertex> quad = {{{-1, -1, 0}, {1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}},
                                      {{1, -1, 0}, {0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1}},
                                      {{-1, 1, 0}, {1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}},
                                      {{1, 1, 0}, {0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1}}};
    kxVertexListDesc skinned;
    skinned.format = kSkinFormat;
    skinned.vertices.resize(quad.size() * sizeof(Vertex));
    std::memcpy(skinned.vertices.data(), quad.data(), skinned.vertices.size());
    skinned.palette = {0, 1};
    d.vertex_lists.push_back(skinned);
    kxVertexListDesc rigid;
    rigid.format = KX_VF_NORMAL;
    const float rigid_quad[4][6] = {
        {-1, -1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}, {-1, 1, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}};
    rigid.vertices.resize(sizeof(rigid_quad));
    std::memcpy(rigid.vertices.data(), rigid_quad, sizeof(rigid_quad));
    d.vertex_lists.push_back(rigid);
    kxIndexListDesc strip;
    strip.strip_lengths = {4};
    strip.indices = {0, 1, 2, 3};
    d.index_lists.push_back(strip);

    d.nodes.assign(2, kxMakeNode());
    d.nodes[0].matrix_index = 0;
    d.nodes[1].matrix_index = 1;
    Link(d.nodes, 0, 1);
    kxMesh mesh{};
    mesh.node = 0;
    mesh.matrix_index = -1;
    kxMeshSetDesc skinned_set;
    skinned_set.flags = 0x201;
    skinned_set.meshes = {mesh};
    d.mesh_sets.push_back(skinned_set);
    kxMeshSetDesc rigid_set;
    rigid_set.flags = 0x101;
    mesh.vertex_list = 1;
    rigid_set.meshes = {mesh};
    d.mesh_sets.push_back(rigid_set);
    return d;
}

// Bone 1 rises from y = 0 at frame 0 to y = 1.5 at frame 10, lifting the quad's right edge.
kxMotionWriter Lift() {
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 10);
    w.AddChannel(Channel(KX_NODE_TARGET_TRANSLATE_Y, KX_KEY_LINEAR, 1),
                 std::vector<kxKeyFloat>{{0, 0}, {10, 1.5f}});
    return w;
}

// The model with its object's device buffers and a work record; what the draws leave in the
// material applier goes back to its defaults.
struct Instance {
    LoadedObject model;
    std::vector<uint64_t> storage;
    kxWorkRecord* work = nullptr;
    explicit Instance(const kxObjectDesc& desc) : model(desc) {
        EXPECT_EQ(kxCopyObject(model.object, model.object, 0), 0u);
        storage.assign(kxCalcObjectWorkSize(model.object, 0) / 8 + 1, 0);
        work = reinterpret_cast<kxWorkRecord*>(storage.data());
        kxSetUpObjectWork(work, model.object, 0);
    }
    ~Instance() {
        kxReleaseObjectWorkBuffers(work);
        kxReleaseObjectBuffers(model.object);
        const kxColourBlock defaults{0, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 0.0f};
        kxDrawBlock* block = kxGetDrawBlock();
        block->draw_flags_low = block->draw_flags_high = 0;
        kxSetMaterialColours(0, block, &defaults);
        kxResetMaterialCache();
    }
    // Evaluates the motion at `frame` and skins the work record with it.
    void Pose(const kxMotion* motion, float frame) {
        std::vector<float> palette(32), stack_buffer(16 * 4);
        kxMatrixStack stack;
        kxInitMatrixStack(&stack, stack_buffer.data(), 4);
        kxEvalMotionToMatrixStack(palette.data(), nullptr, model.object, motion, frame, nullptr, &stack, 0);
        kxSkinObjectWork(work, palette.data(), nullptr, 0);
    }
};

// The vertex-list entry and set of every mesh drawn.
std::vector<std::pair<const kxEntry*, int32_t>> g_drawn;

TEST(KxSkinDraw, SkinnedSetsDrawFromTheWorkRecord) {
    KxDevice kx;
    Instance a(QuadModel()), b(QuadModel());
    kxSetPostDrawCallback([](kxDrawBlock* block) {
        g_drawn.emplace_back(block->vertex_list_entry, block->mesh_set_index);
        return 1;
    });
    g_drawn.clear();
    const Matrix model = Translation(3, 0, 0);
    kxDrawInstance(a.work, model.data(), nullptr, KX_TYPE_MASK_ALL, 0, 0);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].first, &a.work->lists[0]);
    EXPECT_EQ(g_drawn[0].second, 0);
    EXPECT_FLOAT_EQ(kxGetShaderMatrices()->model[12], 3.0f);
    EXPECT_EQ(kxGetShaderMatrices()->palette_source, nullptr);

    // Draw kinds the mask does not name draw nothing; hidden nodes hide their meshes.
    g_drawn.clear();
    kxDrawInstance(a.work, nullptr, nullptr, 0x206, 0, 0);
    const uint32_t hidden[2] = {1, 0};
    kxDrawInstance(a.work, nullptr, hidden, KX_TYPE_MASK_ALL, 0, 0);
    EXPECT_TRUE(g_drawn.empty());

    // The rigid set goes through kxDrawObject with the object's own lists.
    const std::vector<float> matrices(32, 0.0f);
    kxDrawObject(a.model.object, matrices.data(), nullptr, 0x107, 0);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].first, &a.model.object->vertex_lists.get()[1]);

    // Several instances: each mesh once per instance, each with its own lists.
    g_drawn.clear();
    const kxWorkRecord* works[2] = {a.work, b.work};
    const uint32_t* hide_b = hidden;
    const uint32_t* const hide_records[2] = {nullptr, &hide_b[0]};
    const uint32_t* const* hide_pointers[2] = {nullptr, &hide_records[1]};
    kxDrawInstances(works, nullptr, nullptr, KX_TYPE_MASK_ALL, 0, 0, 2);
    kxDrawInstances(works, nullptr, hide_pointers, KX_TYPE_MASK_ALL, 0, 0, 2);
    ASSERT_EQ(g_drawn.size(), 3u);
    EXPECT_EQ(g_drawn[0].first, &a.work->lists[0]);
    EXPECT_EQ(g_drawn[1].first, &b.work->lists[0]);
    EXPECT_EQ(g_drawn[2].first, &a.work->lists[0]); // b's node 0 is hidden
    kxSetPostDrawCallback(nullptr);
}

std::string ReadShader(const char* name) {
    std::ifstream file(std::string(KX_SHADER_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

DeviceOptions Gl() {
    DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    return options;
}

TEST(KxSkinDraw, AnAnimatedModelMovesWhereItsPoseMovesIt) {
    KxDevice kx(Gl());
    ASSERT_EQ(kx.created, plat::kGfxOk);
    const std::string vs = ReadShader("kxstdshader.vs"), ps = ReadShader("kxstdshader.ps");
    kxStdShaderConfig config{};
    kxInitStdShaderConfig(&config);
    std::vector<uint64_t> cache(kxCalcStdShaderCacheSize(64) / 8 + 1, 0);
    kxInitStdShaderCache(&config, cache.data(), 64);
    float projection[16];
    kxMakePerspectiveMatrix(projection, 0x4000, 2.0f, 1.0f, 100.0f);
    kxSetProjectionMatrix(projection, 0);
    const Matrix identity = Identity();
    kxSetViewMatrix(identity.data());
    kxSetViewForShaders(identity.data());
    kxInitLights();
    kxUpdateLightState();
    kxSetFogSwitch(0);

    {
        Instance instance(QuadModel());
        const kxMotionWriter writer = Lift();
        LoadedMotion motion(writer);
        ASSERT_GT(kxPrepareModelShaders(instance.model.object, instance.work->lists, kUnlit, 0), 0);
        ASSERT_EQ(kxCreatePendingStdShaders(vs.c_str(), uint32_t(vs.size()), ps.c_str(), uint32_t(ps.size())),
                  0);

        // At depth 4 the 64 x 32 target shows x from -8 to 8 and y from -4 to 4: 4 pixels a unit.
        const Matrix model = Translation(0, 0, -4);
        auto draw = [&](float frame) {
            instance.Pose(motion.motion, frame);
            EXPECT_EQ(kx.real->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u,
                                     1.0f, 0),
                      plat::kGfxOk);
            kxDrawInstance(instance.work, model.data(), nullptr, KX_TYPE_MASK_ALL, kUnlit, 0);
            return kx.Pixels();
        };
        const std::vector<uint32_t> rest = draw(0), lifted = draw(10);
        ASSERT_EQ(rest.size(), 64u * 32u);
        ASSERT_EQ(lifted.size(), 64u * 32u);
        auto at = [](const std::vector<uint32_t>& pixels, int column, int row) {
            return pixels[size_t(row) * 64 + size_t(column)];
        };
        const uint32_t colour = 0xFFFF8040u; // the diffuse colour, unlit
        // Left edge: on bone 0, where both poses leave it.
        EXPECT_EQ(at(rest, 29, 16), colour);
        EXPECT_EQ(at(lifted, 29, 16), colour);
        // Above the quad on the right: empty at rest, covered once bone 1 lifted the right edge.
        EXPECT_EQ(at(rest, 35, 9), 0xFF000000u);
        EXPECT_EQ(at(lifted, 35, 9), colour);
        // Low on the right: covered at rest, left behind by the lift.
        EXPECT_EQ(at(rest, 35, 18), colour);
        EXPECT_EQ(at(lifted, 35, 18), 0xFF000000u);
        EXPECT_NE(rest, lifted);
        kxReleaseStdShaders();
    }
    kxInitStdShaderCache(&config, nullptr, 0);
}

} // namespace
