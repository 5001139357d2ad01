// Trail and screen nodes on the GL driver (llvmpipe): a 2D primitive covers its pixel rectangle
// with the texture's texels, a bolt with pinned ends reaches both of its end points, a line's
// ribbon turns its width towards the camera, and a lit box takes its colour from a directional
// light, a turned one its faces' shades in the light's order.
// Projection and view are the identity: world x and y in [-1, 1] span the 64 x 64 screen.
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer_trails.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "lwk_primitive_gpu_testing.h"
#include "sgl_lit_box_gpu_testing.h"
#include "spangle/sgl_2d_primitive.h"
#include "spangle/sgl_line.h"
#include "spangle/sgl_solid.h"
#include "spangle/sgl_thunder.h"

#include "kx/kx_light.h"
#include "kx/kx_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using lwktest::GpuImage;
using lwktest::NearColor;

constexpr uint32_t kBackground = 0xFF2040A0u;
constexpr uint32_t kTexel = 0xFF30D050u;

class TrailGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
        manager = new LwkSpangleDrawManager(512);
        LwkSetSpangleDrawManager(manager);
        root = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        // The ribbons face this camera; it is not applied, so projection and view stay the identity.
        camera.SetPosition(0.0f, 0.0f, 10.0f);
        camera.SetTarget(0.0f, 0.0f, 0.0f);
        camera.SetUp(0.0f, 1.0f, 0.0f);
        t.env->SetCameraNoApply(&camera);
    }
    void TearDown() override {
        delete root;
        delete data;
        LwkSetSpangleDrawManager(nullptr);
        delete manager;
        LwkEscDispatcherDestroy();
    }
    const LwkSpangleNodeData* OneNode(uint32_t type, const LwkTypeBlock& block) {
        LwkSglWriter w;
        uint32_t top = w.AddNode(2, 0, "tree");
        uint32_t node = w.AddNode(type, 1, "node");
        w.AddChild(top, node);
        LwkAddDrawEssences(w, node, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, kTexel, "solid.dds"));
        LwkSetTypeBlock(w, node, block);
        bytes = w.Finish();
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        EXPECT_FALSE(data->IsFailed());
        return data->GetNode(1);
    }
    template <typename Draw> GpuImage Screen(Draw draw) {
        t.gpu.Clear(kBackground);
        draw();
        GpuImage image = t.gpu.ReadRenderTarget();
        LwkGetDevice()->EndFrame();
        return image;
    }

    lwktest::PrimitiveGpu t;
    LwkCamera camera;
    LwkSpangleDrawManager* manager = nullptr;
    SglRoot* root = nullptr;
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
};

TEST_F(TrailGpu, ATwoDimensionalPrimitiveCoversItsPixelRectangle) {
    Sgl2DPrimitiveData d = LwkDefault2DPrimitiveData();
    d.x0 = 10, d.y0 = 20, d.x1 = 16, d.y1 = 12;
    d.depth = -0.5f; // the screen projection keeps depths from 0 to -10000
    d.window[0] = d.window[1] = 0.25f;
    d.window[2] = d.window[3] = 0.75f;
    auto* p = static_cast<Sgl2DPrimitive*>(
        Sgl2DPrimitive::Create(root, data, OneNode(200, LwkBuild2DPrimitiveBlock(d)), nullptr));
    ASSERT_FALSE(p->IsFailed());
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 2, 0, 1};
    p->SetWorldMatrix(at);
    p->FreezeWorldMatrix();
    p->Update(nullptr);
    GpuImage image = Screen([&] { p->Draw(nullptr, nullptr, nullptr); });
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const bool inside = x >= 14 && x < 30 && y >= 22 && y < 34;
            ASSERT_TRUE(NearColor(image.At(x, y), inside ? kTexel : kBackground, 2)) << x << "," << y;
        }
    }
    delete p;
}

TEST_F(TrailGpu, APinnedBoltReachesBothEndPoints) {
    SglThunderData d = LwkDefaultThunderData();
    d.segments = 12;
    d.widthMax = d.widthMin = 0.2f; // 6.4 pixels
    d.jitter = 0.1f;
    d.pinStart = d.pinEnd = 1;
    // At depth 0.5, so that the jitter keeps every point inside the identity projection's depths.
    auto* b = static_cast<SglThunder*>(
        SglThunder::Create(root, data,
                           OneNode(105, LwkBuildThunderBlock(d, {LwkThunderPointAt(-0.5f, 0, 0.5f),
                                                                 LwkThunderPointAt(0.5f, 0, 0.5f)})),
                           nullptr));
    ASSERT_FALSE(b->IsFailed());
    b->Update(nullptr);
    GpuImage image = Screen([&] { b->Draw(nullptr, nullptr, nullptr); });
    // The ends at x = 16 and 48 pixels on the middle row: the ribbon covers them, nothing lies
    // beyond them.
    for (uint32_t x : {17u, 47u}) {
        EXPECT_TRUE(NearColor(image.At(x, 32), kTexel, 2)) << x;
    }
    for (uint32_t x : {13u, 51u}) {
        EXPECT_TRUE(NearColor(image.At(x, 32), kBackground, 2)) << x;
    }
    delete b;
}

// A line along x at depth 0.5, its ribbon 0.5 wide (16 pixels). The ribbon faces the camera, so
// on the identity view its width shows whole from in front, cos 45 degrees of it from a camera
// raised by 45 degrees, and none from above (edge on).
TEST_F(TrailGpu, ALinesRibbonTurnsItsWidthTowardsTheCamera) {
    SglLineData d = LwkDefaultLineData();
    d.origin[0] = -0.75f;
    d.origin[2] = 0.5f;
    d.emitInterval = 1000.0f; // one line, emitted at the first update
    d.life = 1000.0f;
    d.pointCount = 8;
    d.velocityMin[0] = d.velocityMax[0] = 0.2f;
    d.lineWidth = 0.5f;
    auto* l = static_cast<SglLine*>(SglLine::Create(root, data, OneNode(108, LwkBuildLineBlock(d, {})), nullptr));
    ASSERT_FALSE(l->IsFailed());
    l->SetTimeStep(1.0f);
    for (int i = 0; i < 8; ++i) {
        l->Update(nullptr);
    }
    ASSERT_EQ(l->GetLiveCount(), 1);
    // The columns the line spans (x of its first and last point, as pixels).
    const SglLineTrail* line = l->GetLines();
    const float x0 = line->points[0], x1 = line->points[4 * (line->pointCount - 1)];
    const uint32_t column = uint32_t((std::min(x0, x1) + std::max(x0, x1) + 2.0f) * 16.0f);
    ASSERT_GT(std::fabs(x1 - x0), 0.5f);

    struct Case {
        const char* what;
        float position[3];
        float up[3];
        std::vector<uint32_t> covered, clear; // rows at the line's middle column
    } const cases[] = {
        {"in front", {0, 0, 10}, {0, 1, 0}, {25, 32, 39}, {22, 42}},
        {"raised by 45 degrees", {0, 7.0710678f, 7.0710678f + 0.5f}, {0, 1, 0}, {28, 32, 36}, {24, 40}},
        {"above", {0, 10, 0.5f}, {0, 0, -1}, {}, {25, 28, 32, 36, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkCamera view;
        view.SetPosition(c.position[0], c.position[1], c.position[2]);
        view.SetTarget(0.0f, 0.0f, 0.5f);
        view.SetUp(c.up[0], c.up[1], c.up[2]);
        t.env->SetCameraNoApply(&view);
        GpuImage image = Screen([&] { l->Draw(nullptr, nullptr, nullptr); });
        for (uint32_t y : c.covered) {
            EXPECT_FALSE(NearColor(image.At(column, y), kBackground, 2)) << "row " << y;
        }
        for (uint32_t y : c.clear) {
            EXPECT_TRUE(NearColor(image.At(column, y), kBackground, 2))
                << "row " << y << " " << std::hex << image.At(column, y);
        }
    }
    t.env->SetCameraNoApply(&camera);
    delete l;
}

// A lit box (vertices with normals) under one directional light, with the shader profile's
// parallel lights as the program sets them and the light state refreshed as its light set does
// each frame: a head-on light shows the texels, a light from behind or none the ambient alone
// (texel x material ambient 0.5 x ambient light 0.25).
TEST_F(TrailGpu, ALitBoxShowsItsTexelsUnderAHeadOnLightAndTheAmbientOtherwise) {
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    config.max_parallel_light = 3;
    kxSetStdShaderConfig(&config);
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    LwkApplyAmbient(ambient);
    SglSolidData d = LwkDefaultSolidData();
    d.lighting = 6;
    d.size0 = d.size1 = d.size2 = 0.5f;
    auto* box =
        static_cast<SglSolid*>(SglSolid::Create(root, data, OneNode(106, LwkBuildSolidBlock(d)), nullptr));
    ASSERT_FALSE(box->IsFailed());
    box->Update(nullptr);
    constexpr uint32_t kAmbientOnly = 0xFF061A0Au;
    struct Case {
        const char* what;
        uint32_t on;
        float z;
        uint32_t want;
    } const cases[] = {
        {"head-on", 1, -1.0f, kTexel},
        {"from behind", 1, 1.0f, kAmbientOnly},
        {"switched off", 0, -1.0f, kAmbientOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkLightRecord light{};
        light.inUse = c.on;
        light.kind = LWK_LIGHT_DIRECTIONAL;
        light.intensity = 1.0f;
        light.direction[2] = c.z;
        for (int k = 0; k < 4; ++k) {
            light.diffuse[k] = 1.0f;
        }
        light.specular[3] = 1.0f;
        LwkApplyParallelLight(&light);
        kxUpdateLightState();
        GpuImage image = Screen([&] { box->Draw(nullptr, nullptr, nullptr); });
        EXPECT_TRUE(NearColor(image.At(32, 32), c.want, 3)) << std::hex << image.At(32, 32);
        EXPECT_TRUE(NearColor(image.At(2, 2), kBackground, 2)) << "outside the box";
    }
    delete box;
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    LwkApplyAmbient(none);
}

// The same box turned so that three faces show, under one directional light from several
// directions: the faces are lit in the order in which they face the light, each with the
// ambient share (0.125) plus its facing, and one facing away shows the ambient alone.
TEST_F(TrailGpu, ATurnedLitBoxShowsItsFacesInTheLightsOrderOfBrightness) {
    kxStdShaderConfig saved;
    kxGetStdShaderConfig(&saved);
    kxStdShaderConfig config = saved;
    config.max_parallel_light = 3;
    kxSetStdShaderConfig(&config);
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    LwkApplyAmbient(ambient);
    SglSolidData d = LwkDefaultSolidData();
    d.lighting = 6;
    d.size0 = d.size1 = d.size2 = 0.5f;
    auto* box =
        static_cast<SglSolid*>(SglSolid::Create(root, data, OneNode(106, LwkBuildSolidBlock(d)), nullptr));
    ASSERT_FALSE(box->IsFailed());
    float turned[16];
    litbox::TurnedBoxMatrix(turned);
    box->SetWorldMatrix(turned);
    box->FreezeWorldMatrix();
    box->Update(nullptr);
    const std::vector<litbox::Face> faces = litbox::FacesTowardsTheScreen(turned, 0.25f);
    ASSERT_EQ(faces.size(), 3u);
    const float k = 0.57735027f;
    struct Case {
        const char* what;
        float direction[3];
    } const cases[] = {
        {"into the screen: +z, then -x, then +y", {0, 0, -1}},
        {"downwards: +y alone", {0, -1, 0}},
        {"towards -x: +z alone", {-1, 0, 0}},
        {"slanted: -x, then +z, +y away", {k, k, -k}},
        {"out of the screen: all away", {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkLightRecord light{};
        light.inUse = 1;
        light.kind = LWK_LIGHT_DIRECTIONAL;
        light.intensity = 1.0f;
        std::memcpy(light.direction, c.direction, sizeof(c.direction));
        for (int i = 0; i < 4; ++i) {
            light.diffuse[i] = 1.0f;
        }
        light.specular[3] = 1.0f;
        LwkApplyParallelLight(&light);
        kxUpdateLightState();
        GpuImage image = Screen([&] { box->Draw(nullptr, nullptr, nullptr); });
        litbox::ExpectLitInTheLightsOrder(image, faces, c.direction, kTexel, 0.125f);
        EXPECT_TRUE(NearColor(image.At(2, 2), kBackground, 2)) << "outside the box";
    }
    delete box;
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    LwkApplyAmbient(none);
    kxSetStdShaderConfig(&saved);
}

} // namespace
