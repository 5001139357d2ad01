// Scene objects: what a draw queues, the one-draw life of a blend motion, the agreement of the
// rebuild and draw-time poses, node overrides, and a draw into an exhausted work area.
#include "zerith/ze_scene_object.h"

#include "zerith/ze_model_draw.h"
#include "zerith/ze_impl.h"
#include "ze_scene_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace zescene;

// `world` comes first, so it is built before the model and motions and destroyed after them. The
// motions are linear over ten frames: at frame 5 `walk` gives x = 5 and `jump` gives y = 10.
struct Fixture {
    SceneWorld world;
    std::unique_ptr<ZeModel> model{NewModel(TwoNodeModel())};
    std::unique_ptr<ZeMotion> walk{NewMotion(LineMotion(KX_NODE_TARGET_TRANSLATE_X, 0, 0, 10))};
    std::unique_ptr<ZeMotion> jump{NewMotion(LineMotion(KX_NODE_TARGET_TRANSLATE_Y, 0, 0, 20))};
};

TEST(ZeSceneObjectTest, OnlyALoadedModelIsQueued) {
    Fixture f;
    ASSERT_EQ(f.model->GetLoadState(), ZE_LOAD_STATE_LOADED);

    ZeObject3D empty;
    EXPECT_EQ(empty.Draw(), 0);
    zetest::Bytes broken = zetest::ModelFile(TwoNodeModel());
    // Half a file cannot be loaded, but construction still succeeds, so the load state is what
    // tells the two cases apart.
    broken.resize(broken.size() / 2);
    std::unique_ptr<ZeModel> unloaded(new ZeModel(broken.data(), broken.size(), 0));
    ASSERT_NE(unloaded->GetLoadState(), ZE_LOAD_STATE_LOADED);
    ZeObject3D not_ready(unloaded.get());
    EXPECT_EQ(not_ready.Draw(), 0);
    EXPECT_EQ(f.world.env->GetEntryCount(), 0);

    ZeObject3D object(f.model.get(), f.walk.get());
    object.SetFrame(4);
    // A successful draw answers 0 just like the refused ones above. Whether something was queued
    // shows only in the entry count.
    EXPECT_EQ(object.Draw(), 0);
    ASSERT_EQ(f.world.env->GetEntryCount(), 1);
    ZeLwkEnvEntry* entry = f.world.env->GetEntry(0);
    EXPECT_EQ(entry->GetCallback(), &ZeModelDrawCallback);
    // The queued node carries the model, motion and frame itself, so the callback can work from it
    // without going back to the object.
    const ZeDrawNode* node = f.world.Node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->state.model, f.model.get());
    EXPECT_EQ(node->state.motion, f.walk.get());
    EXPECT_EQ(node->state.frame, 4.0f);
    EXPECT_EQ(node->next, nullptr);
}

TEST(ZeSceneObjectTest, ABlendMotionServesOneDraw) {
    Fixture f;
    ZeObject3D object(f.model.get(), f.walk.get());
    object.SetBlendMotion(f.jump.get(), 5, 1.5f);
    EXPECT_EQ(object.GetState().blend_weight, 1.0f) << "the weight is clamped";
    // The rebuild clears the dirty mark, which gives the next step a clean state to start from.
    object.UpdateAndGetRootMatrix(nullptr);
    EXPECT_FALSE(object.IsDirty());
    // The stored weight is the clamped 1.0, so passing 1.0 matches it although the first call
    // passed 1.5.
    object.SetBlendMotion(f.jump.get(), 5, 1.0f);
    EXPECT_FALSE(object.IsDirty()) << "the same three values change nothing";

    object.Draw();
    // The first draw uses up the blend motion, so this second one queues the object with its plain
    // motion.
    object.Draw();
    ASSERT_EQ(f.world.env->GetEntryCount(), 2);
    EXPECT_EQ(f.world.Node(0)->state.blend_motion, f.jump.get());
    EXPECT_EQ(f.world.Node(1)->state.blend_motion, nullptr);
    EXPECT_EQ(object.GetBlendMotion(), nullptr);
    EXPECT_FALSE(object.IsDirty()) << "a draw alone does not mark the object dirty";

    // The consumed flag makes the next take mark the object dirty.
    EXPECT_EQ(object.TakeBlendMotion(), nullptr);
    EXPECT_TRUE(object.IsDirty());

    // With a palette the next rebuild poses the plain motion: node 0 at x = 5, y at its base 2.
    ZeObject3D palette_object(f.model.get(), f.walk.get());
    palette_object.SetPaletteMode(1);
    palette_object.SetFrame(5);
    palette_object.SetBlendMotion(f.jump.get(), 5, 1.0f);
    // The palette must be built while the blend motion is still set; the draw below consumes it.
    palette_object.UpdateNodeMatrices();
    ASSERT_NE(palette_object.GetPalette(), nullptr);
    // Elements 12 and 13 hold the x and y translation of node 0. At full weight y is that of
    // `jump` at frame 5, 20 * 5 / 10 = 10.
    EXPECT_NEAR(palette_object.GetPalette()->node_matrices[13], 10.0f, 1e-5f) << "the blend motion's pose";
    palette_object.Draw();
    // No setter is called between the draw and this rebuild, so the new pose comes from the
    // consumed blend motion alone. A rebuild that ignored it would leave y at 10.
    palette_object.UpdateNodeMatrices();
    EXPECT_NEAR(palette_object.GetPalette()->node_matrices[12], 5.0f, 1e-5f);
    EXPECT_NEAR(palette_object.GetPalette()->node_matrices[13], 2.0f, 1e-5f) << "the plain motion's pose";
}

// Node matrices after a rebuild (palette) against the draw-time path for the same state.
TEST(ZeSceneObjectTest, RebuildAndDrawTimePosesAgreeForEveryWeight) {
    Fixture f;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case {
        float weight;
        int palette_mode;
        float x, y; // node 0 at frame 5: walk gives x = 5, jump y = 10 (base 1, 2)
    };
    // A motion that does not drive an axis leaves it at the base value. At weight 0.5, x lies
    // halfway between 5 from `walk` and the base 1, which is 3, and y halfway between the base 2
    // and 10 from `jump`, which is 6.
    const Case cases[] = {
        {0.0f, 0, 5.0f, 2.0f}, {0.5f, 0, 3.0f, 6.0f}, {1.0f, 0, 1.0f, 10.0f},
        {0.0f, 1, 5.0f, 2.0f}, {0.5f, 1, 3.0f, 6.0f}, {1.0f, 1, 1.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " palette mode " << c.palette_mode);
        ZeObject3D rebuilt(f.model.get(), f.walk.get());
        rebuilt.SetPaletteMode(c.palette_mode);
        rebuilt.SetFrame(5);
        rebuilt.SetBlendMotion(f.jump.get(), 5, c.weight);
        rebuilt.UpdateAndGetRootMatrix(nullptr);
        ASSERT_NE(rebuilt.GetPalette(), nullptr);

        // A second, fresh object is needed: drawing the rebuilt one could hand its palette to the
        // node, and the comparison would test the palette against itself.
        ZeObject3D drawn(f.model.get(), f.walk.get());
        drawn.SetFrame(5);
        drawn.SetBlendMotion(f.jump.get(), 5, c.weight);
        // Entries pile up over the cases, since the environment is not emptied in between. The
        // count before the draw is the index of the new entry.
        const int before = f.world.env->GetEntryCount();
        drawn.Draw();
        const ZeDrawNode* node = f.world.Node(before);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->palette, nullptr) << "the draw-time path";
        // Room for two nodes of 16 floats each, which is also what the palette comparison reads.
        std::vector<float> at_draw(32);
        ASSERT_EQ(ZeDrawNodePoseMatrices(at_draw.data(), node, identity), 1);

        const float* palette = rebuilt.GetPalette()->node_matrices;
        for (int i = 0; i < 32; ++i) {
            EXPECT_NEAR(palette[i], at_draw[size_t(i)], 1e-5f) << "element " << i;
        }
        EXPECT_NEAR(palette[12], c.x, 1e-5f);
        EXPECT_NEAR(palette[13], c.y, 1e-5f);
        // The child's matrix starts at element 16. It sits one unit above its parent in y, so at
        // weight 0.5 it is expected at 7.
        EXPECT_NEAR(palette[16 + 13], c.y + 1, 1e-5f) << "the child follows";
    }
}

TEST(ZeSceneObjectTest, OverrideModesChangeTheNodeAndReachItsChild) {
    Fixture f;
    struct Case {
        int32_t mode;
        ZeVector3 expected; // node 0 from (1, 2, 3), R = translation (5, 6, 7)
    };
    // Modes 1 and 2 take the translation of R, and mode 4 clears it. Modes 6, 7 and 8 keep just z,
    // x and y; modes 9, 10 and 11 clear just x, y and z. An unknown mode such as 42 leaves the
    // node as it was.
    const Case cases[] = {
        {1, {5, 6, 7}}, {2, {5, 6, 7}}, {4, {0, 0, 0}},  {6, {0, 0, 3}},  {7, {1, 0, 0}},
        {8, {0, 2, 0}}, {9, {0, 2, 3}}, {10, {1, 0, 3}}, {11, {1, 2, 0}}, {42, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // Without a motion the node stays in its base pose, which is where the (1, 2, 3) comes
        // from.
        ZeObject3D object(f.model.get());
        // The call returns the object's own matrix for R, so it has to be filled in before the
        // node matrices are rebuilt.
        ZeMatrix* r = object.SetNodeOverride(0, 1, c.mode);
        ASSERT_NE(r, nullptr);
        r->m[12] = 5;
        r->m[13] = 6;
        r->m[14] = 7;
        object.UpdateNodeMatrices();
        ZeMatrix m;
        ASSERT_EQ(object.GetNodeMatrix(&m, 0), 1);
        const ZeVector3 t = Translation(m);
        EXPECT_FLOAT_EQ(t.x, c.expected.x);
        EXPECT_FLOAT_EQ(t.y, c.expected.y);
        EXPECT_FLOAT_EQ(t.z, c.expected.z);
        ASSERT_EQ(object.GetNodeMatrix(&m, 1), 1);
        // The child is placed from the changed parent: under mode 4 the parent's y is 0 and the
        // child's is 1.
        EXPECT_FLOAT_EQ(m.m[13], c.expected.y + 1) << "the child keeps its place under the node";
    }
    ZeObject3D object(f.model.get());
    // The model has nodes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(object.SetNodeOverride(2, 1, 6), nullptr);
    EXPECT_EQ(object.SetNodeOverride(-1, 1, 6), nullptr);
}

TEST(ZeSceneObjectTest, TextureOffsetIndicesAndHiddenNodes) {
    Fixture f;
    ZeObject3D object(f.model.get());
    // Index 0 is a shorthand that reaches channels 1 and 2 but not 3: channel 3 reads exactly 5
    // below, where a shared offset would make it 6.
    object.AddTextureOffset(0, 1, 2);
    object.AddTextureOffset(3, 5, 5);
    float u = 0, v = 0;
    object.GetTextureOffset(1, &u, &v);
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(v, 2.0f);
    object.GetTextureOffset(2, &u, &v);
    EXPECT_EQ(u, 1.0f) << "index 0 moved channel 1 too";
    object.GetTextureOffset(3, &u, &v);
    EXPECT_EQ(u, 5.0f);

    object.SetNodeHidden(1, 1);
    object.Draw();
    const ZeDrawNode* node = f.world.Node();
    ASSERT_NE(node, nullptr);
    // The hide words travel in the node's work block, which the draw has to attach to the queued
    // state.
    ASSERT_NE(node->state.node_work, nullptr);
    EXPECT_EQ(node->state.node_work->hide_words[0], 0u);
    EXPECT_EQ(node->state.node_work->hide_words[1], 1u);
}

TEST(ZeSceneObjectTest, AnExhaustedWorkAreaLeavesTheEntryWithoutCallback) {
    Fixture f;
    ZeObject3D object(f.model.get());
    // Uses up the work area in small steps until a request is refused, so the draw finds no room
    // for its node.
    while (ZeWorkAlloc(64) != nullptr) {
    }
    object.Draw();
    // The entry does not come from the exhausted area, so it is queued all the same. Code that
    // walks the entries must therefore expect a null callback, with no user data behind it.
    ASSERT_EQ(f.world.env->GetEntryCount(), 1);
    EXPECT_EQ(f.world.env->GetEntry(0)->GetCallback(), nullptr);
    EXPECT_EQ(f.world.env->GetEntry(0)->GetUserData(), nullptr);
}

TEST(ZeSceneObjectTest, ChainedObjectsQueueOneEntry) {
    Fixture f;
    ZeObject3D first(f.model.get());
    ZeObject3D child(f.model.get());
    ZeObject3D sibling(f.model.get(), f.walk.get());
    first.SetFirstChild(&child);
    first.SetNextSibling(&sibling);
    first.Draw();
    ASSERT_EQ(f.world.env->GetEntryCount(), 1);
    const ZeDrawNode* a = f.world.Node();
    // The whole chain is checked before the links are followed, so a short chain fails the test
    // instead of crashing it.
    ASSERT_TRUE(a && a->next && a->next->next);
    EXPECT_EQ(a->next->parent, a) << "the child comes right after its parent";
    EXPECT_EQ(a->next->next->state.motion, f.walk.get());
    // A sibling is linked from the first object but is not placed under it, so its node has no
    // parent.
    EXPECT_EQ(a->next->next->parent, nullptr);
    EXPECT_EQ(a->next->next->next, nullptr);
}

} // namespace

// ---- pixels ---------------------------------------------------------------------------------------

#include "kernel/lwk_server.h"
#include "kx/kx_material.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_texture.h"
#include "ze_texture_testing.h"

#include <fstream>
#include <sstream>
#include <string>
#include "zerith/ze_camera.h"
#include "zerith/ze_screen.h"

namespace {

using namespace zescene;

// Coverage is measured as any difference from this colour, so nothing drawn may come out in it;
// the texture below is a different one.
constexpr uint32_t kBackground = 0xFF0000FFu;

// Node 0 carries a triangle of about two units across with texture coordinates and a texture
// stage, lit by its own emissive colour; its motion moves it along x from -3 to 3.
kxObjectDesc MovingTriangle() {
    kxObjectDesc d = zetest::OneTriangleObject(1);
    // Position, normal and one set of texture coordinates; the material samples texture 0.
    const float data[3][8] = {{-1, -1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0.5f, 1}};
    d.vertex_lists[0].format = KX_VF_NORMAL | (1u << KX_VF_TEXSET_SHIFT);
    d.vertex_lists[0].vertices.resize(sizeof data);
    std::memcpy(d.vertex_lists[0].vertices.data(), data, sizeof data);
    kxStageDesc stage;
    stage.stage.flags = KX_STAGE_BASE;
    stage.stage.texture_index = 0;
    stage.stage.coord_source = 0;
    stage.stage.scale[0] = stage.stage.scale[1] = 1.0f;
    d.materials[0].stages.push_back(stage);
    // Full emissive and ambient colour keep the triangle visible, as the test sets up no light.
    for (float& e : d.colour_blocks[0].emissive) {
        e = 1.0f;
    }
    for (float& e : d.colour_blocks[0].ambient) {
        e = 1.0f;
    }
    // The mesh uses the same matrix index as node 0, so the motion of that node carries the
    // triangle along.
    d.nodes[0].matrix_index = 0;
    d.nodes[1].matrix_index = 1;
    d.mesh_sets[0].meshes[0].matrix_index = 0;
    return d;
}

// Mean column of the pixels that are not the background; -1 when there are none.
std::string ReadText(const std::string& path) {
    // A file that cannot be opened gives an empty string rather than an error, which is what
    // Ready() tests. Binary mode keeps the bytes as they are.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The standard shaders compiled from the model library's sources for the test's lifetime.
class StdShaders {
public:
    StdShaders()
        : vertex_(ReadText(std::string(ZE_SHADER_DIR) + "/kxstdshader.vs")),
          pixel_(ReadText(std::string(ZE_SHADER_DIR) + "/kxstdshader.ps")) {
        // Compiled shaders are turned off and missing ones are compiled, so the shaders come from
        // the sources. These are handed over before the cache is set up.
        ZeStdShaderEnable(1);
        ZeStdShaderSetUseCompiled(0);
        ZeStdShaderSetCompileMissing(1);
        ZeStdShaderSetSources(vertex_.data(), uint32_t(vertex_.size()), pixel_.data(), uint32_t(pixel_.size()));
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        ZeStdShaderSetFeatureTable(ZeStdShaderDefaultFeatureTable());
        ZeStdShaderInitCache(&config, 64);
    }
    ~StdShaders() {
        // The shader system is shut down before its sources are released. The strings are members
        // and outlive this body, so the pointers handed over stay good until then.
        ZeStdShaderShutdown();
        ZeStdShaderEnable(0);
        ZeStdShaderFreeSources();
    }
    // A constructor cannot report a failed read to the test, so the caller has to check this
    // first.
    bool Ready() const { return !vertex_.empty() && !pixel_.empty(); }

private:
    std::string vertex_;
    std::string pixel_;
};

double CoveredColumn(const std::vector<uint32_t>& pixels, uint32_t width, int* count) {
    double sum = 0;
    *count = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != kBackground) {
            // The pixels are stored row by row, so the remainder is the column. Covered pixels in
            // columns 3 and 5 give a mean of 4.
            sum += double(i % width);
            ++*count;
        }
    }
    return *count ? sum / *count : -1.0;
}

TEST(ZeSceneObjectPixelTest, AMovingPoseShowsAndMovesBetweenFrames) {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    SceneWorld world(options);
    ASSERT_FALSE(plat::GfxFailed(world.device.created));
    LwkSpangleServer server(64);
    // The server is made current outside the inner block and cleared after it, so the shaders,
    // model and textures are released while it is still set.
    LwkSetSpangleServer(&server);
    {
        StdShaders shaders;
        ASSERT_TRUE(shaders.Ready());
        std::unique_ptr<ZeModel> model(NewModel(MovingTriangle(), 1));
        // Preparing the model registers the shaders it needs and the next call builds them; both
        // must come before the first draw.
        ASSERT_GE(ZeStdShaderPrepareModel(model->GetObject()), 0);
        ASSERT_GE(ZeStdShaderCreatePending(), 0);
        std::unique_ptr<ZeMotion> motion(NewMotion(LineMotion(KX_NODE_TARGET_TRANSLATE_X, 0, -3, 3)));
        ASSERT_EQ(model->GetLoadState(), ZE_LOAD_STATE_LOADED);
        ZeScreen screen;
        screen.SetRect(0.0f, 0.0f, 64.0f, 32.0f);
        screen.SetCenter(32.0f, 16.0f);
        screen.SetViewport(0.0f, 0.0f, 64.0f, 32.0f);
        ZeCamera camera;
        camera.SetPosition(0.0f, 0.0f, 0.0f);
        camera.SetTarget(0.0f, 0.0f, -1.0f);
        camera.SetUpVector(0.0f, 1.0f, 0.0f);
        camera.SetFovy(0x2AAA);
        // The aspect matches the 64 by 32 screen.
        camera.SetAspect(2.0f);
        camera.SetNear(1.0f);
        camera.SetFar(100.0f);
        world.env->SetScreen(&screen);
        world.env->SetCamera(&camera);
        const std::vector<uint8_t> image = zetest::SolidDds(2, 2, 0xFF00FF00u);
        std::unique_ptr<ZeTexture> textures(new ZeTexture(image.data(), image.size()));
        ASSERT_EQ(textures->GetCount(), 1);
        ZeObject3D object(model.get(), motion.get(), textures.get());

        std::vector<double> columns;
        for (const float frame : {0.0f, 10.0f}) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            // Without a fresh clear the triangle of the first pass would still be counted in the
            // second and pull the mean column back to the centre.
            world.device.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, kBackground, 1.0f,
                                       0);
            object.SetFrame(frame);
            // Ten units in front of the camera, through the environment's matrix.
            ZeMatrix place;
            ZeMatrixIdentity(&place);
            // The camera looks down the negative z axis, so -10 lies in view, between the near
            // plane at 1 and the far plane at 100.
            place.m[14] = -10.0f;
            object.DrawMatrix(&place);
            // Draw on the object only queues an entry; the pixels appear when the environment is
            // drawn, so they are read after this call.
            ASSERT_EQ(world.env->Draw(1), 1);
            int covered = 0;
            const std::vector<uint32_t> pixels = world.device.Pixels();
            world.device.ClearLog();
            columns.push_back(CoveredColumn(pixels, 64, &covered));
            kxTexList* bound = nullptr;
            ASSERT_EQ(kxGetTexList(&bound), 1);
            EXPECT_EQ(bound, textures->GetTexList()) << "the object's texture list was bound for its draw";
            // This check guards the column checks after the loop: with nothing drawn the column is
            // -1, which would pass as left of centre.
            EXPECT_GT(covered, 4) << "the triangle shows";
            EXPECT_LT(covered, 64 * 32 / 2);
            // The frame is closed and a new one opened so that the next pass starts afresh instead
            // of adding to this one's entries.
            ZeEnvEndFrameAll();
            ZeEndFrame();
            ZeBeginFrame();
        }
        ASSERT_EQ(columns.size(), 2u);
        // The centre is column 32. The motion runs from x = -3 at frame 0 to x = 3 at frame 10,
        // and four columns of margin on either side keep rasterization differences from mattering.
        EXPECT_LT(columns[0], 28.0) << "frame 0 puts the triangle left of centre";
        EXPECT_GT(columns[1], 36.0) << "frame 10 puts it right of centre";
    }
    LwkClearSpangleServer();
}

} // namespace
