// Object wrappers on the OpenGL device: a model, a DDS texture list and a node motion loaded
// directly, drawn into an off-screen target at different frames and with the colour, blend and
// texture-coordinate overrides; a model skinned on the processor; the node-matrix look-ups.
#include "kx/kx_g20/lw_object.h"

#include "kx/kx_g20/lw_model.h"
#include "kx/kx_g20/lw_motion.h"
#include "kx/kx_morph.h"
#include "kx/kx_morph_writer.h"
#include "kx/kx_draw.h"
#include "kx/kx_skin.h"
#include "lw_kx_gpu_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using lwktest::GpuImage;
using lwktest::KxImage;
using lwktest::KxWrapperGpu;

// The quad model, its texture list and a motion that carries node 1 from x = -0.6 to 0.6.
struct QuadScene {
    // Runs as far as it can even when a load goes wrong: ASSERT macros cannot be used in a
    // constructor, so a refused model is reported here and each test checks scene.model again
    // before using it.
    explicit QuadScene(const std::vector<unsigned char>& modelFile = lwktest::QuadModelFile())
        : modelImage(modelFile), motionImage(lwktest::NodeMotionFile(KX_NODE_TARGET_TRANSLATE_X, -0.6f, 0.6f)) {
        model = LwCreateModel(modelImage.data(), modelImage.size, &modelImage.fixedUp);
        EXPECT_NE(model, nullptr);
        motion = new LwMotion();
        EXPECT_EQ(motion->Load(motionImage.data(), motionImage.size, &motionImage.fixedUp), 1);
        textures = lwktest::HalvesTextureList();
    }
    // The body runs before the members are destroyed, so both chunk images still exist while the
    // wrappers loaded from them are deleted. Tests declare the KxWrapperGpu ahead of the scene,
    // and objects after it, so teardown goes objects, scene, device.
    ~QuadScene() {
        delete textures;
        delete motion;
        delete model;
    }
    QuadScene(const QuadScene&) = delete;
    QuadScene& operator=(const QuadScene&) = delete;

    // Draws `object` at `frame` (all passes) into the target.
    GpuImage Draw(KxWrapperGpu& t, LwObjectG20Base& object, float frame) {
        // The lambda holds this vector by reference, which is sound because Render calls it before
        // returning.
        const std::vector<float> world = lwktest::World();
        return t.Render([&] {
            object.SetFrame(frame);
            EXPECT_EQ(object.Draw(0, world.data(), 0), 1);
        });
    }

    KxImage modelImage;
    KxImage motionImage;
    LwModelG20Base* model = nullptr;
    LwMotion* motion = nullptr;
    LwTextureList* textures = nullptr;
};

// Judges poses by the mean column of the lit pixels on the 64-pixel-wide target, so the checks
// depend on the order and distance of the poses and not on exact rasterisation.
TEST(LwObjectGpu, DrawsThePoseOfTheFrame) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    QuadScene scene;
    ASSERT_NE(scene.model, nullptr);
    LwObjectG20Base object(scene.model, scene.motion, scene.textures, nullptr, nullptr);
    ASSERT_FALSE(object.IsFailed());
    ASSERT_NE(object.GetInstanceState(), nullptr);
    EXPECT_NE(object.GetInstanceState()->records[0].texture, nullptr); // found by name
    // This model needs no work record per object; the processor-skinned model in the next test
    // gives each object its own.
    EXPECT_EQ(object.GetOwnWork(), nullptr);

    const GpuImage start = scene.Draw(t, object, 0.0f);
    const GpuImage end = scene.Draw(t, object, 10.0f);
    // These guards matter for the comparisons below: MeanColumn returns -1 for an image without
    // matches, and an empty start image would then pass as lying far to the left.
    ASSERT_GT(lwktest::CountRed(start), 10);
    ASSERT_GT(lwktest::CountBlue(start), 10);
    // A normal draw uses up its evaluation, so nothing is pending afterwards. With skip draw set,
    // the same query returns 1 further down.
    EXPECT_EQ(object.IsEvaluated(), 0);
    EXPECT_NE(start.pixels, end.pixels);
    auto lit = [](uint32_t p) { return (p & 0x00FFFFFFu) != 0; };
    // The margin is 20 of 64 columns: with a start mean of 15, the end mean has to exceed 35.
    EXPECT_LT(lwktest::MeanColumn(start, lit) + 20.0, lwktest::MeanColumn(end, lit)); // moved right

    // Without a motion the base pose (node 1 at x = 0) lies between the two.
    LwObjectG20Base still(scene.model, nullptr, scene.textures, nullptr, nullptr);
    // Frame 10 is passed on purpose: with no motion it must have no effect on the pose.
    const GpuImage base = scene.Draw(t, still, 10.0f);
    const double middle = lwktest::MeanColumn(base, lit);
    EXPECT_GT(middle, lwktest::MeanColumn(start, lit) + 8.0);
    EXPECT_LT(middle, lwktest::MeanColumn(end, lit) - 8.0);

    // Skip draw evaluates without drawing; DrawObject then draws the evaluation.
    object.SetSkipDraw(1);
    const std::vector<float> world = lwktest::World();
    const GpuImage skipped = t.Render([&] {
        object.SetFrame(10.0f);
        object.Draw(0, world.data(), 0);
    });
    EXPECT_EQ(lwktest::CountLit(skipped), 0);
    EXPECT_EQ(object.IsEvaluated(), 1);
    // Skip draw is still set here, yet DrawObject draws. Pixel equality with the earlier frame 10
    // image shows that the pending evaluation held the complete pose.
    const GpuImage batched = t.Render([&] { object.DrawObject(LW_PASS_MASK_ALL); });
    EXPECT_EQ(batched.pixels, end.pixels);
}

// The vertex-list entries of the meshes drawn.
std::vector<const kxEntry*> g_drawn;

// Two objects share one model but stand at different frames. If they also shared skinned vertices,
// the one evaluated first would be drawn in the pose of the one evaluated last, so the test
// interleaves them deliberately.
TEST(LwObjectGpu, SkinnedOnTheProcessorPerInstance) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    // Both images are declared before the model, motion and objects that use them, and so are
    // destroyed after them.
    KxImage modelImage(lwktest::SkinnedQuadFile());
    KxImage motionImage(lwktest::NodeMotionFile(KX_NODE_TARGET_TRANSLATE_Y, 0.0f, 0.8f));
    std::unique_ptr<LwModelG20Base> model(LwCreateModel(modelImage.data(), modelImage.size, &modelImage.fixedUp));
    ASSERT_NE(model, nullptr);
    LwMotion motion;
    ASSERT_EQ(motion.Load(motionImage.data(), motionImage.size, &motionImage.fixedUp), 1);

    LwObjectG20Base a(model.get(), &motion, nullptr, nullptr, nullptr);
    LwObjectG20Base b(model.get(), &motion, nullptr, nullptr, nullptr);
    ASSERT_FALSE(a.IsFailed());
    ASSERT_NE(a.GetOwnWork(), nullptr);
    ASSERT_NE(a.GetOwnWork()->lists, nullptr);
    ASSERT_NE(b.GetOwnWork(), nullptr);
    EXPECT_NE(a.GetOwnWork(), b.GetOwnWork());
    EXPECT_NE(a.GetOwnWork(), model->GetWork());

    // Each instance draws its skinned set from its own record, after another instance skinned.
    const std::vector<float> world = lwktest::World();
    // The lambda captures nothing and reaches its list through the namespace-scope g_drawn, so it
    // can serve as a plain function pointer.
    kxSetPostDrawCallback([](kxDrawBlock* block) {
        g_drawn.push_back(block->vertex_list_entry);
        return 1;
    });
    // The list outlives the test body, so entries from an earlier run in the same process have to
    // go first.
    g_drawn.clear();
    a.SetFrame(10.0f);
    b.SetFrame(0.0f);
    a.SetSkipDraw(1);
    // Only evaluates a, whose drawing waits for DrawObject below. b then skins and draws at once,
    // so the expected order of entries is b, then a.
    a.Draw(0, world.data(), 0);
    b.Draw(0, world.data(), 0);
    a.DrawObject(LW_PASS_MASK_ALL);
    // Removed before the renders below, which would otherwise add entries. The fixture's
    // destructor resets the material callback but not this one.
    kxSetPostDrawCallback(nullptr);
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0], &b.GetOwnWork()->lists[0]);
    EXPECT_EQ(g_drawn[1], &a.GetOwnWork()->lists[0]);
    // The palettes the records were skinned with: bone 1 lifted for a only.
    EXPECT_NEAR(a.GetPalette()[16 + 13] - b.GetPalette()[16 + 13], 0.8f, 1e-4f);

    // On the target, lit by a half-strength ambient light, each object shows its own pose: a
    // (pending from the batch above) with its right edge lifted, b flat.
    a.SetSkipDraw(0);
    // Half strength makes the expected grey: 0.5 * 255 is about 0x80 in each channel, which the
    // centre pixels are compared with, allowing a tolerance of 0x10.
    kxSetAmbientLight(0.5f, 0.5f, 0.5f);
    const GpuImage lifted = t.Render([&] { EXPECT_EQ(a.Draw(0, world.data(), 0), 1); });
    const GpuImage flat = t.Render([&] { EXPECT_EQ(b.Draw(0, world.data(), 0), 1); });
    kxSetAmbientLight(1.0f, 1.0f, 1.0f);
    auto lit = [](uint32_t p) { return (p & 0x00FFFFFFu) != 0; };
    ASSERT_GT(lwktest::CountLit(flat), 100);
    ASSERT_GT(lwktest::CountLit(lifted), 100);
    EXPECT_TRUE(lwktest::NearColor(flat.At(flat.width / 2, flat.height / 2), 0xFF808080u, 0x10));
    EXPECT_TRUE(lwktest::NearColor(lifted.At(lifted.width / 2, lifted.height / 2), 0xFF808080u, 0x10));
    // Rows count downwards from 0, so the higher pose has the smaller mean: if b averages 32, a
    // must stay below 28.
    EXPECT_GT(lwktest::MeanRow(flat, lit), lwktest::MeanRow(lifted, lit) + 4.0); // lifted sits higher
}

TEST(LwObjectGpu, ColourOverrideTints) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    QuadScene scene;
    ASSERT_NE(scene.model, nullptr);
    LwObjectG20Base object(scene.model, nullptr, scene.textures, nullptr, nullptr);
    const GpuImage plain = scene.Draw(t, object, 0.0f);
    ASSERT_GT(lwktest::CountRed(plain), 10);

    // The tint has no red, so the red half of the texture turns black and merges with the
    // background, while the blue half keeps its pixels.
    object.SetColorOverride(1, 0xFF0000FFu); // keep blue only
    const GpuImage tinted = scene.Draw(t, object, 0.0f);
    // The mask covers three bits, 0x800000, 0x200000 and 0x100000. Comparing with the whole mask
    // requires all three, where a test for non-zero would accept one.
    EXPECT_EQ(object.GetDrawFlags() & 0xB00000u, 0xB00000u);
    // The threshold is lowered from the default 0x80 to 0x20 so that a merely dimmed red also
    // counts as a failure.
    EXPECT_EQ(lwktest::CountRed(tinted, 0x20), 0);
    EXPECT_NEAR(lwktest::CountBlue(tinted), lwktest::CountBlue(plain), 2);

    // Switched off with the colour still passed: the plain image must return exactly, so the
    // colour has no effect while the override is off.
    object.SetColorOverride(0, 0xFF0000FFu);
    EXPECT_EQ(scene.Draw(t, object, 0.0f).pixels, plain.pixels);
    EXPECT_EQ(object.GetDrawFlags() & 0xB00000u, 0u);
}

TEST(LwObjectGpu, TexCoordOverrideMovesTheTexture) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    QuadScene scene;
    ASSERT_NE(scene.model, nullptr);
    LwObjectG20Base object(scene.model, nullptr, scene.textures, nullptr, nullptr);
    auto red = [](uint32_t p) { return ((p >> 16) & 0xFF) > 0x80; };
    auto blue = [](uint32_t p) { return (p & 0xFF) > 0x80; };
    const GpuImage plain = scene.Draw(t, object, 0.0f);
    // Rules out the -1 that MeanColumn gives when no red pixel is found, which would satisfy the
    // next comparison by itself.
    ASSERT_GE(lwktest::MeanColumn(plain, red), 0.0);
    EXPECT_LT(lwktest::MeanColumn(plain, red), lwktest::MeanColumn(plain, blue)); // red on the left

    EXPECT_EQ(object.SetTexCoordOffset(1, 0.5f, 0.0f), 0); // the model has one texture
    // Half the texture width is 4 of its 8 texels, exactly one colour band, so the shift makes red
    // and blue change places.
    ASSERT_EQ(object.SetTexCoordOffset(0, 0.5f, 0.0f), 1);
    const GpuImage moved = scene.Draw(t, object, 0.0f);
    EXPECT_NE(object.GetDrawFlags() & LW_DRAW_OFFSET_OVERRIDE, 0u);
    EXPECT_GT(lwktest::MeanColumn(moved, red), lwktest::MeanColumn(moved, blue)); // swapped

    object.SetTexCoordOverride(0);
    EXPECT_EQ(scene.Draw(t, object, 0.0f).pixels, plain.pixels);
    EXPECT_EQ(object.GetDrawFlags() & LW_DRAW_OFFSET_OVERRIDE, 0u);
}

TEST(LwObjectGpu, BlendModes) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    QuadScene scene;
    ASSERT_NE(scene.model, nullptr);
    LwObjectG20Base object(scene.model, nullptr, scene.textures, nullptr, nullptr);
    EXPECT_EQ(object.GetBlendMode(), 3);
    struct Case {
        int32_t mode;
        bool override;
        uint32_t enable, dest, op;
    } cases[] = {
        {3, true, 1, plat::kGfxBlendInvSrcAlpha, plat::kGfxBlendOpAdd},
        {4, true, 1, plat::kGfxBlendOne, plat::kGfxBlendOpAdd},
        {5, true, 1, plat::kGfxBlendOne, plat::kGfxBlendOpRevSubtract},
        {6, true, 1, plat::kGfxBlendOne, plat::kGfxBlendOpAdd},
        {7, false, 0, plat::kGfxBlendZero, plat::kGfxBlendOpAdd}, // the material's: no blending
        {0, false, 0, plat::kGfxBlendZero, plat::kGfxBlendOpAdd},
    };
    // One object goes through the cases in order. The modes without an override come after those
    // with one, so a flag or device state left over from mode 6 would show up at mode 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend mode " << c.mode);
        object.SetBlendMode(c.mode);
        scene.Draw(t, object, 0.0f);
        EXPECT_EQ((object.GetDrawFlags() & LW_DRAW_BLEND_OVERRIDE) != 0, c.override);
        // Starting values that differ from the expected ones: enable must end as 0 or 1, so a
        // query that writes nothing leaves 9 and fails.
        uint32_t enable = 9, dest = 99, op = 99;
        t.gpu.Gfx()->GetRenderState(plat::kRsAlphaBlendEnable, &enable);
        t.gpu.Gfx()->GetRenderState(plat::kRsDestBlend, &dest);
        t.gpu.Gfx()->GetRenderState(plat::kRsBlendOp, &op);
        EXPECT_EQ(enable, c.enable);
        EXPECT_EQ(dest, c.dest);
        EXPECT_EQ(op, c.op);
    }
    // 6 draws exactly as 4.
    object.SetBlendMode(4);
    const GpuImage four = scene.Draw(t, object, 0.0f);
    object.SetBlendMode(6);
    EXPECT_EQ(scene.Draw(t, object, 0.0f).pixels, four.pixels);
}

TEST(LwObjectGpu, NodeMatricesAndMorphFrame) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    QuadScene scene;
    ASSERT_NE(scene.model, nullptr);
    LwObjectG20Base object(scene.model, scene.motion, scene.textures, nullptr, nullptr);
    const float parent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    float out[16];
    object.SetFrame(10.0f);
    // The parent translates by (1, 2, 3) and node 1 stands at x = 0.6 at frame 10, giving 1 + 0.6
    // = 1.6 with y and z from the parent. SetFrame is enough; no draw comes first.
    ASSERT_EQ(object.GetTargetMatrixByIndex(out, parent, 1), 1);
    EXPECT_FLOAT_EQ(out[12], 1.6f);
    EXPECT_FLOAT_EQ(out[13], 2.0f);
    EXPECT_FLOAT_EQ(out[14], 3.0f);
    ASSERT_EQ(object.GetNodeMatrix(out, 1), 1);
    EXPECT_FLOAT_EQ(out[12], 0.6f);

    struct Case {
        int32_t index;
        const char* key;
    } failing[] = {{2, nullptr}, {-1, nullptr}, {100, nullptr}};
    for (const Case& c : failing) {
        SCOPED_TRACE(c.index);
        // Filling every byte alike gives all floats the same ordinary value, so out[0] == out[1]
        // holds if nothing was written, whereas an unrotated matrix would put 1 beside 0. Index 2
        // is the first past the model's two nodes.
        std::memset(out, 0x55, sizeof(out));
        EXPECT_EQ(object.GetTargetMatrixByIndex(out, parent, c.index), 0);
        EXPECT_EQ(object.GetNodeMatrix(out, c.index), 0);
        EXPECT_EQ(out[0], out[1]); // untouched
    }
    EXPECT_EQ(object.GetNodeMatrix(nullptr, 0), 0);
    // The key "0" must not be taken as the index of node 0, which does exist.
    for (const char* key : {"", "node1", "0"}) {
        EXPECT_EQ(object.GetTargetMatrixByKey(out, parent, key), 0);
        EXPECT_EQ(object.GetNodeMatrixByKey(out, key), 0);
    }

    // No morph targets: the frame is stored and nothing else changes.
    const std::vector<float> world = lwktest::World();
    object.SetSkipDraw(1);
    object.Draw(0, world.data(), 0);
    // A copy of two matrices of 16 floats, since the pointer leads to the object's current palette
    // and could not show a change by itself.
    const std::vector<float> palette(object.GetPalette(), object.GetPalette() + 32);
    EXPECT_EQ(object.SetMorphFrame(17), 1);
    EXPECT_EQ(object.GetMorphFrame(), 17);
    EXPECT_EQ(object.GetMorphCopy(), nullptr);
    EXPECT_EQ(std::vector<float>(object.GetPalette(), object.GetPalette() + 32), palette);
}

// Morph targets of the quad ("NZMT"): target 0 moves its four corners 0.8 to the right. The morph
// motion takes the target's weight from 0 at frame 0 to 1 at frame 10.
std::vector<unsigned char> MorphTargetsFile() {
    std::vector<unsigned char> offsets;
    // One offset of three floats per corner, 12 bytes each, makes a block of 48 bytes.
    for (int v = 0; v < 4; ++v) {
        const float offset[3] = {0.8f, 0.0f, 0.0f};
        const auto* bytes = reinterpret_cast<const unsigned char*>(offset);
        offsets.insert(offsets.end(), bytes, bytes + sizeof(offset));
    }
    kxMorphListDesc list;
    list.flags = KX_MORPH_LIST_CHANGED;
    list.has_delta = true;
    list.delta.attributes = KX_MORPH_POSITION_OFFSET;
    list.delta.data = offsets;
    kxMorphSetDesc set;
    set.targets.push_back(kxMorphTargetDesc{-1, {list}});
    kxChunkWriter writer;
    EXPECT_NE(kxWriteMorphSet(&writer, set, KX_TAG_NZMT), KX_WRITER_NO_POSITION);
    return writer.Build();
}

std::vector<unsigned char> MorphMotionFile() {
    kxMotionWriter w(KX_MOTION_MORPH | KX_MOTION_CLAMP, 0, 10);
    // The weight runs linearly between its two keys, so frame 5 would give 0.5 and move the
    // corners by 0.4.
    w.AddChannel(kxMotionChannelDesc{0x1000000, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0, 10, 0, 10},
                 std::vector<kxKeyFloat>{{0, 0}, {10, 1}});
    return w.BuildFile(KX_TAG_NZMM);
}

TEST(LwObjectGpu, MorphFrameMovesTheMorphedCopy) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    QuadScene scene;
    ASSERT_NE(scene.model, nullptr);
    KxImage targets(MorphTargetsFile());
    // The targets go to the model before the object is built, because the object is expected to
    // hold its morph copy straight after construction.
    ASSERT_EQ(scene.model->SetMorphTargets(targets.data(), targets.size, &targets.fixedUp), 1);
    EXPECT_EQ(scene.model->SetMorphTargets(targets.data(), targets.size, &targets.fixedUp), 0); // set once
    KxImage motionImage(MorphMotionFile());
    LwMorphMotion morph;
    ASSERT_EQ(morph.Load(motionImage.data(), motionImage.size, &motionImage.fixedUp), 1);

    // Read after the model, targets and motion are loaded, so the difference at the end comes from
    // the object alone. The inner block destroys it before the second reading.
    const uint32_t before = t.gpu.heaps.BytesInUse();
    {
        LwObjectG20Base object(scene.model, nullptr, scene.textures, &morph, nullptr);
        ASSERT_FALSE(object.IsFailed());
        ASSERT_NE(object.GetMorphCopy(), nullptr);
        const std::vector<float> world = lwktest::World();
        auto draw = [&](int32_t frame) {
            return t.Render([&] {
                object.SetMorphFrame(frame);
                object.Draw(0, world.data(), 0);
            });
        };
        auto lit = [](uint32_t p) { return (p & 0x00FFFFFFu) != 0; };
        const GpuImage rest = draw(0);
        const GpuImage morphed = draw(10);
        ASSERT_GT(lwktest::CountLit(rest), 20);
        EXPECT_GT(lwktest::MeanColumn(morphed, lit), lwktest::MeanColumn(rest, lit) + 8.0);
        // Returning to frame 0 must restore the image exactly: offsets that added up from draw to
        // draw would leave the quad shifted.
        EXPECT_EQ(draw(0).pixels, rest.pixels);
    }
    EXPECT_EQ(t.gpu.heaps.BytesInUse(), before);
}

// The fixture starts without its published records, so the same constructor arguments can be tried
// before and after Publish.
TEST(LwObjectGpu, FailsWithoutModelOrMatrixStack) {
    KxWrapperGpu t(false);
    ASSERT_TRUE(t.Ok());
    QuadScene scene;
    ASSERT_NE(scene.model, nullptr);
    const std::vector<float> world = lwktest::World();
    LwObjectG20Base noStack(scene.model, nullptr, scene.textures, nullptr, nullptr);
    EXPECT_TRUE(noStack.IsFailed());
    EXPECT_EQ(noStack.Draw(0, world.data(), 0), 0);
    LwObjectG20Base noModel(nullptr, scene.motion, scene.textures, nullptr, nullptr);
    EXPECT_TRUE(noModel.IsFailed());
    EXPECT_EQ(noModel.SetFrame(1.0f), 0);
    float out[16];
    EXPECT_EQ(noModel.GetNodeMatrix(out, 0), 0);

    t.Publish();
    // Both failed objects are still alive here and count in both readings, so they do not disturb
    // the comparison.
    const uint32_t before = t.gpu.heaps.BytesInUse();
    {
        LwObjectG20Base object(scene.model, nullptr, scene.textures, nullptr, nullptr);
        EXPECT_FALSE(object.IsFailed());
        // A null world matrix is refused with 0 even by a valid object, and its memory must still
        // come back when the block ends.
        EXPECT_EQ(object.Draw(0, nullptr, 0), 0);
    }
    EXPECT_EQ(t.gpu.heaps.BytesInUse(), before); // everything it took went back
}

} // namespace
