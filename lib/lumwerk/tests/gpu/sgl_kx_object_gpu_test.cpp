// The model node on the OpenGL device: the textured quad drawn by the node alone, and as three
// placed instances (with and without the model) at their translations; skinned instances each
// in the pose of its own frame.
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_scene.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "kernel/lwk_registry.h"
#include "kx/kx_g20/sgl_kx_object.h"
#include "lw_kx_gpu_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using lwktest::GpuImage;
using lwktest::KxWrapperGpu;

class KXObjectGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
    }
    void TearDown() override {
        delete data;
        LwkEscDispatcherDestroy();
    }
    // A node over the quad with the red-and-blue texture; instances at x -1.2, 0 and 1.2, 1.5 up.
    SglKXObject* Make(int32_t mode) {
        SglKXObjectData head = LwkDefaultKXObjectData();
        head.instanceMode = mode;
        head.viewMode = 1;
        std::vector<LwkKXInstance> placed(3);
        for (int k = 0; k < 3; ++k) {
            placed[size_t(k)].translation[0] = 1.2f * float(k - 1);
            placed[size_t(k)].translation[1] = 1.5f;
        }
        return Make(lwktest::QuadModelFile(), {}, head, placed);
    }
    // A node over `model` (and `motion` when not empty) with the red-and-blue texture.
    SglKXObject* Make(const std::vector<unsigned char>& model, const std::vector<unsigned char>& motion,
                      const SglKXObjectData& head, const std::vector<LwkKXInstance>& placed) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const std::vector<uint8_t> image = lwktest::HalvesImage();
        const uint32_t m = w.AddEmbeddedResource(model.data(), model.size(), "model/quad.kx", "quad.kx");
        const uint32_t i = w.AddEmbeddedResource(image.data(), image.size(),
                                                 (std::string("model/") + lwktest::kQuadImage).c_str(),
                                                 lwktest::kQuadImage);
        const int32_t mo = motion.empty() ? -1
                                          : int32_t(w.AddEmbeddedResource(motion.data(), motion.size(),
                                                                          "model/lift.mot", "lift.mot"));
        LwkAddKXObjectNode(w, top, 1, m, i, mo, LwkBuildKXObjectBlock(head, placed));
        delete data; // before the bytes it reads
        bytes = w.Finish();
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        auto* o = static_cast<SglKXObject*>(SglKXObjectCreate(nullptr, data, data->GetNode(1), nullptr));
        const std::vector<float> world = lwktest::World(-4.0f);
        o->SetWorldMatrix(world.data());
        o->FreezeWorldMatrix();
        return o;
    }
    // Lit pixels below the middle (the model) and in three column bands of the instances' rows.
    struct Seen {
        int upper, lower, bands[3];
    };
    Seen Look(SglKXObject* o) {
        const GpuImage image = t.Render([&] {
            o->Update(nullptr);
            o->Draw(nullptr, nullptr, nullptr);
        });
        Seen s{0, 0, {0, 0, 0}};
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                if ((image.At(x, y) & 0x00FFFFFFu) == 0) {
                    continue;
                }
                // y grows downward: the instances lie well above the model's top edge.
                if (y < image.height / 2 - 12) {
                    ++s.upper;
                    ++s.bands[x * 3 / image.width];
                } else if (y > image.height / 2 + 2) {
                    ++s.lower;
                }
            }
        }
        return s;
    }

    KxWrapperGpu t;
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
};

TEST_F(KXObjectGpu, InstancesStandAtTheirTranslations) {
    struct Case {
        int32_t mode;
        bool model, instances;
    } cases[] = {{0, true, false}, {1, true, true}, {2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        SglKXObject* o = Make(c.mode);
        ASSERT_FALSE(o->IsFailed());
        const Seen s = Look(o);
        EXPECT_EQ(s.lower > 20, c.model) << s.lower;
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(s.bands[b] > 20, c.instances) << "band " << b << ": " << s.bands[b];
        }
        delete o;
    }
}

TEST_F(KXObjectGpu, SkinnedInstancesStandInTheirOwnPoses) {
    // Two held instances of the quad skinned on two bones: the left one at frame 0 (flat), the
    // right one at frame 8 of a motion lifting bone 1 (its right edge) by 0.64.
    SglKXObjectData head = LwkDefaultKXObjectData();
    head.instanceMode = 2;
    head.viewMode = 1;
    std::vector<LwkKXInstance> placed(2);
    placed[0].translation[0] = -1.2f;
    placed[1].translation[0] = 1.2f;
    placed[1].startFrame = 8.0f;
    for (LwkKXInstance& p : placed) {
        p.speed = 0.0f;
    }
    SglKXObject* o = Make(lwktest::SkinnedQuadFile(), lwktest::NodeMotionFile(KX_NODE_TARGET_TRANSLATE_Y, 0.0f, 0.8f),
                          head, placed);
    ASSERT_FALSE(o->IsFailed());
    const GpuImage image = t.Render([&] {
        o->Update(nullptr);
        o->Draw(nullptr, nullptr, nullptr);
    });
    // Per half: the lit pixels, their mean row and the top lit row; the lifted quad reaches higher
    // (a sheared quad of the same area).
    int count[2] = {0, 0};
    double rows[2] = {0, 0};
    uint32_t top[2] = {image.height, image.height};
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if ((image.At(x, y) & 0x00FFFFFFu) != 0) {
                const int half = x < image.width / 2 ? 0 : 1;
                ++count[half];
                rows[half] += y;
                top[half] = std::min(top[half], y);
            }
        }
    }
    ASSERT_GT(count[0], 100);
    ASSERT_GT(count[1], 100);
    EXPECT_NEAR(count[1], count[0], count[0] / 5) << "the same area";
    EXPECT_LT(rows[1] / count[1], rows[0] / count[0] - 2.0) << "the right quad sits higher";
    EXPECT_LT(top[1] + 4, top[0]) << "its lifted edge reaches higher";
    delete o;
}

} // namespace
