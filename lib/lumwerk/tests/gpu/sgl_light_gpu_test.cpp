// A light node on the GL driver (llvmpipe): a lit box drawn inside the light node's subtree takes
// its texels from the node's directional light; one drawn after the subtree shows the ambient
// alone. Projection and view are the identity: world x and y in [-1, 1] span the 64 x 64 screen.
#include "common/esc_material.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_scene.h"
#include "common/lwk_sgl_writer_trails.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_registry.h"
#include "lwk_primitive_gpu_testing.h"
#include "spangle/sgl_light.h"
#include "spangle/sgl_solid.h"

#include "kx/kx_light.h"
#include "kx/kx_shader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lwktest::GpuImage;
using lwktest::NearColor;

constexpr uint32_t kBackground = 0xFF2040A0u;
constexpr uint32_t kTexel = 0xFF30D050u;
constexpr uint32_t kAmbientOnly = 0xFF061A0Au;

// The solid's box refreshes the model library's light state before it draws, as the program's
// light set does each frame.
class RefreshingBox : public SglSolid {
public:
    using SglSolid::SglSolid;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override {
        kxUpdateLightState();
        SglSolid::Draw(parent, sort, arg);
    }
};

TEST(LightGpu, ABoxUnderALightNodeIsLitAndOneAfterItsSubtreeIsNot) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    // Four light records, as the program's environment has them.
    LwkEnv* env = new LwkEnv(8, 4);
    LwkSetEnv(env);
    LwkEscDispatcherCreate();
    LwkRegisterStandardEssences();
    auto* manager = new LwkSpangleDrawManager(512);
    LwkSetSpangleDrawManager(manager);
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    config.max_parallel_light = 3;
    kxSetStdShaderConfig(&config);
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    LwkApplyAmbient(ambient);
    {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t light = w.AddNode(SGL_LIGHT_TYPE_ID, 1, "light");
        w.AddChild(top, light);
        const std::vector<uint8_t> white = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
        w.AddEssence(light, ESC_MATERIAL_TYPE_ID, white.data(), white.size());
        w.AddEssence(light, ESC_MATERIAL_TYPE_ID, white.data(), white.size());
        LwkSetTypeBlock(w, light, LwkBuildLightBlock(LwkDefaultLightData()));
        SglSolidData d = LwkDefaultSolidData();
        d.lighting = 6;
        d.size0 = d.size1 = d.size2 = 0.5f;
        for (int32_t id : {2, 3}) {
            const uint32_t box = w.AddNode(106, id, "box");
            w.AddChild(top, box);
            LwkAddDrawEssences(w, box, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, kTexel, "solid.dds"));
            LwkSetTypeBlock(w, box, LwkBuildSolidBlock(d));
        }
        std::vector<uint8_t> bytes = w.Finish();
        auto* data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        ASSERT_FALSE(data->IsFailed());
        auto* root = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        root->SetStateFlags(~0u, LWK_SF_UPDATED, 0);
        auto* node = static_cast<SglLight*>(SglLight::Create(root, data, data->GetNode(1), nullptr));
        ASSERT_FALSE(node->IsFailed());
        // The light points along -z, into the screen: head-on for the box's front faces.
        // (The box below it inherits the small translation, well inside the depth range.)
        const float towards[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.01f, 1};
        node->SetWorldMatrix(towards);
        node->FreezeWorldMatrix();
        auto* inside = new RefreshingBox(node, data, data->GetNode(2), nullptr);
        auto* after = new RefreshingBox(root, data, data->GetNode(3), nullptr);
        ASSERT_FALSE(inside->IsFailed() || after->IsFailed());
        root->PrepareTree(nullptr);
        root->UpdateTree(nullptr);
        struct Case {
            const char* what;
            LwkSpangle* shown;
            uint32_t want;
        } const cases[] = {{"inside the light's subtree", inside, kTexel}, {"after it", after, kAmbientOnly}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            inside->SetHidden(c.shown != inside);
            after->SetHidden(c.shown != after);
            t.gpu.Clear(kBackground);
            root->DrawTree(nullptr, nullptr, nullptr);
            const GpuImage image = t.gpu.ReadRenderTarget();
            LwkGetDevice()->EndFrame();
            EXPECT_TRUE(NearColor(image.At(32, 32), c.want, 3)) << std::hex << image.At(32, 32);
            EXPECT_TRUE(NearColor(image.At(2, 2), kBackground, 2)) << "outside the box";
        }
        EXPECT_EQ(env->GetLight(0)->inUse, 0u) << "switched off after the subtree";
        delete root;
        delete data;
    }
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    LwkApplyAmbient(none);
    LwkSetSpangleDrawManager(nullptr);
    delete manager;
    LwkEscDispatcherDestroy();
    LwkSetEnv(t.env);
    delete env;
}

} // namespace
