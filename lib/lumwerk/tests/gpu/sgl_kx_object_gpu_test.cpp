// The model node on the OpenGL device: the textured quad drawn by the node alone, and as three
// placed instances (with and without the model) at their translations.
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_scene.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "kernel/lwk_registry.h"
#include "kx/kx_g20/sgl_kx_object.h"
#include "lw_kx_gpu_testing.h"

#include <gtest/gtest.h>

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
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const std::vector<unsigned char> model = lwktest::QuadModelFile();
        const std::vector<uint8_t> image = lwktest::HalvesImage();
        const uint32_t m = w.AddEmbeddedResource(model.data(), model.size(), "model/quad.kx", "quad.kx");
        const uint32_t i = w.AddEmbeddedResource(image.data(), image.size(),
                                                 (std::string("model/") + lwktest::kQuadImage).c_str(),
                                                 lwktest::kQuadImage);
        SglKXObjectData head = LwkDefaultKXObjectData();
        head.instanceMode = mode;
        head.viewMode = 1;
        std::vector<LwkKXInstance> placed(3);
        for (int k = 0; k < 3; ++k) {
            placed[size_t(k)].translation[0] = 1.2f * float(k - 1);
            placed[size_t(k)].translation[1] = 1.5f;
        }
        LwkAddKXObjectNode(w, top, 1, m, i, -1, LwkBuildKXObjectBlock(head, placed));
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

} // namespace
