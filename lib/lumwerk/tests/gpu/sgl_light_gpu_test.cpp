// A light node on the GL driver (llvmpipe): a lit box drawn inside the light node's subtree takes
// its texels from the node's directional light; one drawn after the subtree shows the ambient
// alone; a turned box shows its faces' shades in the order of the node's light. Projection and
// view are the identity: world x and y in [-1, 1] span the 64 x 64 screen.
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
#include "sgl_lit_box_gpu_testing.h"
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

class LightGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        // Four light records, as the program's environment has them.
        env = new LwkEnv(8, 4);
        LwkSetEnv(env);
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
        manager = new LwkSpangleDrawManager(512);
        LwkSetSpangleDrawManager(manager);
        kxGetStdShaderConfig(&saved);
        kxStdShaderConfig config = saved;
        config.max_parallel_light = 3;
        kxSetStdShaderConfig(&config);
        const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
        LwkApplyAmbient(ambient);
    }
    void TearDown() override {
        delete root;
        delete data;
        const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        LwkApplyAmbient(none);
        kxSetStdShaderConfig(&saved);
        LwkSetSpangleDrawManager(nullptr);
        delete manager;
        LwkEscDispatcherDestroy();
        LwkSetEnv(t.env);
        delete env;
    }
    // A tree of a directional light node (node id 1) of white colours and two lit boxes of half
    // size 0.25 (node ids 2 and 3), all below the top node; answers the light node, made below
    // the root with its world matrix fixed at `lightAt`.
    SglLight* Build(const float* lightAt) {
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
        bytes = w.Finish();
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        EXPECT_FALSE(data->IsFailed());
        root = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        root->SetStateFlags(~0u, LWK_SF_UPDATED, 0);
        auto* node = static_cast<SglLight*>(SglLight::Create(root, data, data->GetNode(1), nullptr));
        EXPECT_FALSE(node->IsFailed());
        node->SetWorldMatrix(lightAt);
        node->FreezeWorldMatrix();
        return node;
    }
    GpuImage Screen() {
        t.gpu.Clear(kBackground);
        root->DrawTree(nullptr, nullptr, nullptr);
        GpuImage image = t.gpu.ReadRenderTarget();
        LwkGetDevice()->EndFrame();
        return image;
    }

    lwktest::PrimitiveGpu t;
    LwkEnv* env = nullptr;
    LwkSpangleDrawManager* manager = nullptr;
    kxStdShaderConfig saved;
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
    SglRoot* root = nullptr;
};

TEST_F(LightGpu, ABoxUnderALightNodeIsLitAndOneAfterItsSubtreeIsNot) {
    // The light points along -z, into the screen: head-on for the box's front faces.
    // (The box below it inherits the small translation, well inside the depth range.)
    const float towards[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.01f, 1};
    SglLight* node = Build(towards);
    ASSERT_FALSE(node->IsFailed());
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
        const GpuImage image = Screen();
        EXPECT_TRUE(NearColor(image.At(32, 32), c.want, 3)) << std::hex << image.At(32, 32);
        EXPECT_TRUE(NearColor(image.At(2, 2), kBackground, 2)) << "outside the box";
    }
    EXPECT_EQ(env->GetLight(0)->inUse, 0u) << "switched off after the subtree";
}

// A turned box inside the light node's subtree, the node placed in several directions from the
// origin (its light travels along its position): the box's three faces towards the screen are
// lit in the order in which they face that light.
TEST_F(LightGpu, ATurnedBoxUnderALightNodeShowsItsFacesInTheLightsOrder) {
    const float k = 0.57735027f;
    struct Case {
        const char* what;
        float direction[3];
    } const cases[] = {
        {"into the screen", {0, 0, -1}},
        {"downwards", {0, -1, 0}},
        {"slanted", {k, k, -k}},
        {"out of the screen", {0, 0, 1}},
    };
    float turned[16];
    litbox::TurnedBoxMatrix(turned);
    const std::vector<litbox::Face> faces = litbox::FacesTowardsTheScreen(turned, 0.25f);
    ASSERT_EQ(faces.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float at[16];
        LwkMatrixIdentity(at);
        for (int i = 0; i < 3; ++i) {
            at[12 + i] = 0.01f * c.direction[i];
        }
        SglLight* node = Build(at);
        ASSERT_FALSE(node->IsFailed());
        auto* box = new RefreshingBox(node, data, data->GetNode(2), nullptr);
        ASSERT_FALSE(box->IsFailed());
        box->SetWorldMatrix(turned);
        box->FreezeWorldMatrix();
        root->PrepareTree(nullptr);
        root->UpdateTree(nullptr);
        const GpuImage image = Screen();
        litbox::ExpectLitInTheLightsOrder(image, faces, c.direction, kTexel, 0.125f);
        EXPECT_TRUE(NearColor(image.At(2, 2), kBackground, 2)) << "outside the box";
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
    }
}

} // namespace
