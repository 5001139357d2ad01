// Camera and light nodes under the sort manager: a tree's draw pass queues them in their layer's
// list, the passes give them their draw once at the start of the layer, and the layer-list walk
// after the translucent pass undoes them, light before camera. A light that is not listed apart
// is an ordinary item: switched on when drawn, never off by the walk.
#include "common/esc_material.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_scene.h"
#include "kernel/lwk_draw_spangle.h"
#include "sgl_spangle_testing.h"
#include "spangle/sgl_camera.h"
#include "spangle/sgl_light.h"
#include "zerith/ze_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sgltest::SpangleTest;

constexpr int kLayer = 3;

// A quad-like item that logs what the environment holds when it is drawn.
class Item : public LwkSpangle {
public:
    Item(LwkSpangle* parent, std::vector<std::string>* log) : LwkSpangle(parent, nullptr, nullptr, nullptr), m_log(log) {
        SetWorldMatrixStorage(m_world);
        LwkMatrixIdentity(m_world);
    }
    uint32_t GetTypeId() override { return 901; }
    void Draw(LwkSpangle*, LwkSpangleSortManager*, void* arg) override {
        LwkEnv* env = LwkGetEnv();
        m_log->push_back("item:" + std::to_string(LwkPassFromArg(arg)) + " fov " +
                         std::to_string(env->GetCamera()->GetFov()) + " light " +
                         std::to_string(env->GetLight(0)->inUse));
    }

private:
    std::vector<std::string>* m_log;
    float m_world[16];
};

class ZeSortSceneTest : public SpangleTest {
protected:
    void SetUp() override {
        SpangleTest::SetUp();
        delete env;
        env = new LwkEnv(64, 4);
        LwkSetEnv(env);
        LwkCamera camera;
        camera.SetPosition(0.0f, 0.0f, 10.0f);
        camera.SetFov(1000);
        env->SetCamera(&camera);
        sort = new ZeSpangleSortManager(32);
    }
    void TearDown() override {
        delete root;
        root = nullptr;
        delete sort;
        SpangleTest::TearDown();
    }
    // Camera (node 1) holding a light (node 2, environment word as given).
    void Write(int32_t environment) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t camera = w.AddNode(SGL_CAMERA_TYPE_ID, 1, "camera");
        w.AddChild(top, camera);
        LwkAddMatrixEssences(w, camera, 3);
        SglCameraData c = LwkDefaultCameraData();
        c.fov = 45.0f;
        LwkSetTypeBlock(w, camera, LwkBuildCameraBlock(c));
        const uint32_t light = w.AddNode(SGL_LIGHT_TYPE_ID, 2, "light");
        w.AddChild(camera, light);
        const std::vector<uint8_t> white = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
        w.AddEssence(light, ESC_MATERIAL_TYPE_ID, white.data(), white.size());
        SglLightData l = LwkDefaultLightData();
        l.environment = environment;
        LwkSetTypeBlock(w, light, LwkBuildLightBlock(l));
        Load(w);
    }
    // Update and draw pass of the tree, the sorted passes of the frame, then the layer-list walk.
    // Between the update and the draw pass the frame's camera is set, as the game's environments
    // set their effect cameras.
    void Frame(LwkSpangle* tree) {
        log.clear();
        tree->PrepareTree(nullptr);
        tree->UpdateTree(nullptr);
        LwkCamera outer;
        outer.SetPosition(0.0f, 0.0f, 10.0f);
        outer.SetFov(1000);
        env->SetCamera(&outer);
        tree->DrawTree(nullptr, sort, nullptr);
        sort->Sort();
        for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
            sort->DrawOpaque(1e6f, 1, layer);
        }
        for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
            sort->DrawTranslucent(0.0f, 0, layer);
        }
        inUseBeforeWalk = env->GetLight(0)->inUse;
        for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
            sort->DrawLayerList(layer);
        }
        sort->Clear();
    }

    ZeSpangleSortManager* sort = nullptr;
    std::vector<std::string> log;
    uint32_t inUseBeforeWalk = 0;
};

TEST_F(ZeSortSceneTest, ListedCameraAndLightBracketTheLayerOnceAFrame) {
    Write(1);
    const int32_t f45 = int32_t(45.0f * 182.04445f);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        auto* camera = static_cast<SglCamera*>(SglCamera::Create(root, data, data->GetNode(1), nullptr));
        auto* light = static_cast<SglLight*>(SglLight::Create(camera, data, data->GetNode(2), nullptr));
        auto* item = new Item(light, &log);
        for (LwkSpangle* s : {static_cast<LwkSpangle*>(camera), static_cast<LwkSpangle*>(light), static_cast<LwkSpangle*>(item)}) {
            s->SetDrawLayer(kLayer);
        }
        ASSERT_FALSE(camera->IsFailed() || light->IsFailed());
        EXPECT_EQ(camera->IsEnvironmentNode(), 1);
        EXPECT_EQ(light->IsEnvironmentNode(), 1);
        Frame(root);
        // Opaque pass: the camera's and the light's draws come first in the layer, once.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "item:1 fov " + std::to_string(f45) + " light 1");
        EXPECT_EQ(inUseBeforeWalk, 1u) << "the light is on through the passes";
        EXPECT_EQ(env->GetLight(0)->inUse, 0u) << "and off after the walk";
        EXPECT_EQ(env->GetCamera()->GetFov(), 1000) << "the outer camera is back";
        EXPECT_EQ(LwkGetDevice()->IsLightEnabled(0), 0u);
        delete camera;
    }
}

TEST_F(ZeSortSceneTest, UnlistedLightIsAnItemAndStaysOn) {
    Write(0);
    auto* camera = static_cast<SglCamera*>(SglCamera::Create(root, data, data->GetNode(1), nullptr));
    auto* light = static_cast<SglLight*>(SglLight::Create(camera, data, data->GetNode(2), nullptr));
    camera->SetDrawLayer(kLayer);
    light->SetDrawLayer(kLayer);
    EXPECT_EQ(light->IsEnvironmentNode(), 0);
    Frame(root);
    EXPECT_EQ(env->GetLight(0)->inUse, 1u) << "never switched off by the walk";
    EXPECT_EQ(LwkGetDevice()->IsLightEnabled(0), 1u);
    EXPECT_EQ(env->GetCamera()->GetFov(), 1000);
    delete camera;
    EXPECT_EQ(env->GetLight(0)->inUse, 0u) << "until the node goes";
}

} // namespace
