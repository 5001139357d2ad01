// Model, texture and motion essences over a spangle data file written with an embedded KX model,
// a DDS texture and a node motion, on the OpenGL device: the data control loads each resource
// once through the standard registration, the essences hand out the wrappers, and an object over
// them draws into an off-screen target, before and after the model is restored from a run-time
// replacement.
#include "common/esc_model.h"
#include "common/esc_motion.h"
#include "common/esc_texture.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_registry.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_g20/lw_motion.h"
#include "kx/kx_g20/lw_object.h"
#include "lw_kx_gpu_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using lwktest::GpuImage;
using lwktest::KxWrapperGpu;

constexpr int32_t kModelId = 10;
constexpr int32_t kTextureId = 11;
constexpr int32_t kMotionId = 12;

struct EssenceDeleter {
    void operator()(LwkEssence* essence) const { delete essence; }
};
using EssencePtr = std::unique_ptr<LwkEssence, EssenceDeleter>;

// Node 1 holds the model (resource 0), texture (resource 1) and motion (resource 2) essences;
// resource 3 is a second copy of the model that no essence names.
std::vector<uint8_t> SceneFile() {
    LwkSglWriter w;
    const uint32_t root = w.AddNode(2, 0, "root");
    const uint32_t node = w.AddNode(2000, 1, "quad");
    w.AddChild(root, node);
    w.AddEntry(w.AddEssence(node, 200), 0, kModelId);
    const std::vector<uint8_t> state = LwkBuildTextureStateBlock(nullptr);
    w.AddEntry(w.AddEssence(node, 300, state.data(), state.size()), 1, kTextureId);
    w.AddEntry(w.AddEssence(node, 400), 2, kMotionId);
    const std::vector<unsigned char> model = lwktest::QuadModelFile();
    const std::vector<uint8_t> texture = lwktest::HalvesImage();
    const std::vector<unsigned char> motion =
        lwktest::NodeMotionFile(KX_NODE_TARGET_TRANSLATE_X, -0.6f, 0.6f);
    w.AddEmbeddedResource(model.data(), model.size(), "model/quad.kx", "quad.kx");
    w.AddEmbeddedResource(texture.data(), texture.size(),
                          (std::string("model/") + lwktest::kQuadImage).c_str(), lwktest::kQuadImage);
    w.AddEmbeddedResource(motion.data(), motion.size(), "model/quad.mot", "quad.mot");
    w.AddEmbeddedResource(model.data(), model.size(), "model/spare.kx", "spare.kx");
    return w.Finish();
}

class EscEndToEndGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
    }
    void TearDown() override { LwkEscDispatcherDestroy(); }

    EssencePtr Make(LwkSglDataControl& data, int n) {
        const LwkEssenceRef* ref = data.GetNode(1)->essences.get();
        for (int i = 0; i < n; ++i) {
            ref = ref->next.get();
        }
        return EssencePtr(LwkGetEscDispatcher()->Create(nullptr, &data, ref));
    }

    GpuImage Draw(LwObjectG20Base& object, float frame) {
        const std::vector<float> world = lwktest::World();
        return t.Render([&] {
            object.SetFrame(frame);
            EXPECT_EQ(object.Draw(0, world.data(), 0), 1);
        });
    }

    KxWrapperGpu t;
};

TEST_F(EscEndToEndGpu, EssencesHandOutTheWrappersAndAnObjectOverThemDraws) {
    std::vector<uint8_t> file = SceneFile();
    LwkSglDataControl data(file.data(), nullptr, file.size());
    ASSERT_FALSE(data.IsFailed());
    EssencePtr modelEssence = Make(data, 0);
    EssencePtr textureEssence = Make(data, 1);
    EssencePtr motionEssence = Make(data, 2);
    ASSERT_NE(modelEssence, nullptr);
    ASSERT_NE(textureEssence, nullptr);
    ASSERT_NE(motionEssence, nullptr);
    auto* models = static_cast<EscModel*>(modelEssence.get());
    auto* textures = static_cast<EscTexture*>(textureEssence.get());
    auto* motions = static_cast<EscMotion*>(motionEssence.get());
    EXPECT_EQ(models->GetTypeId(), 200u);
    EXPECT_EQ(textures->GetTypeId(), 300u);
    EXPECT_EQ(motions->GetTypeId(), 400u);
    ASSERT_FALSE(textures->IsFailed());

    LwModelG20Base* model = models->GetModel(-1);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetNodeCount(), 2);
    EXPECT_EQ(data.IsResourceFixedUp(0), 1);
    LwTextureList* list = textures->GetTextureList(-1);
    ASSERT_NE(list, nullptr);
    auto* motion = static_cast<LwMotion*>(motions->GetCurrentMotion());
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motions->GetCurrentEndFrame(), 9.0f); // a clamped motion over frames 0 to 10
    EXPECT_EQ(motion->GetEndFrame(), 9.0f);

    GpuImage start, end;
    {
        LwObjectG20Base object(model, motion, list, nullptr, nullptr);
        ASSERT_FALSE(object.IsFailed());
        start = Draw(object, 0.0f);
        end = Draw(object, 10.0f);
    }
    EXPECT_GT(lwktest::CountRed(start), 10);
    EXPECT_GT(lwktest::CountBlue(start), 10);
    auto lit = [](uint32_t p) { return (p & 0x00FFFFFFu) != 0; };
    EXPECT_LT(lwktest::MeanColumn(start, lit) + 20.0, lwktest::MeanColumn(end, lit)); // moved right

    // A run-time replacement (the spare copy, which the data control holds) and back: the
    // embedded image, fixed up once already, loads again as a working model.
    const LwkSglResourceEntry& spare = data.GetResourceTable()->entries.get()[3];
    ASSERT_EQ(data.SetVirtualResource(kModelId, spare.data.get(), spare.size), 1);
    LwModelG20Base* replacement = models->GetModel(0);
    ASSERT_NE(replacement, nullptr); // its own flag let it load
    EXPECT_EQ(replacement->GetNodeCount(), 2);
    ASSERT_EQ(data.RestoreResource(kModelId), 1);
    LwModelG20Base* restored = models->GetModel(0);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetNodeCount(), 2);
    EXPECT_EQ(data.IsResourceFixedUp(0), 1);
    {
        LwObjectG20Base object(restored, motion, list, nullptr, nullptr);
        ASSERT_FALSE(object.IsFailed());
        EXPECT_EQ(Draw(object, 0.0f).pixels, start.pixels);
    }
}

} // namespace
