// Primitives drawn on the GL driver: a textured screen quad through both drawing paths, a lit
// triangle fan through the generated fixed-function program, the same colours on both paths,
// points and a line strip.
#include "common/lwk_device.h"
#include "common/lwk_primitive.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"
#include "lwk_primitive_gpu_testing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lwktest::NearColor;

constexpr uint32_t kBackground = 0xFF202020u;

// A 2 x 2 texture drawn over the whole 64 x 64 screen shows each texel over a 32 x 32 block,
// whether the quad goes through the model library's vertex arrays (strip) or the device list
// (fan). Point filtering keeps the texels exact; the shaders may round by 1.
TEST(PrimitiveGpu, ScreenQuadShowsTheDdsTexels) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    const std::vector<uint32_t> texels = {0xFFC03010u, 0xFF10C030u, 0xFF3010C0u, 0xFFE0E0E0u};
    const std::vector<uint8_t> dds = lwktest::DdsOf(2, 2, texels);
    auto* list = new LwTextureList();
    ASSERT_EQ(list->Load(dds.data(), dds.size(), "quad.dds"), 1);
    auto* state = new LwkTextureState();
    state->SetMinFilter(0);
    state->SetMagFilter(0);
    state->SetAddressU(1);
    state->SetAddressV(1);

    struct Corner {
        float x, y, u, v;
    };
    const Corner strip[4] = {{0, 0, 0, 0}, {64, 0, 1, 0}, {0, 64, 0, 1}, {64, 64, 1, 1}};
    const Corner fan[4] = {{0, 0, 0, 0}, {64, 0, 1, 0}, {64, 64, 1, 1}, {0, 64, 0, 1}};
    struct Case {
        const char* name;
        uint8_t kind;
        const Corner* corners;
    } cases[] = {{"strip", LWK_PRIM_TRIANGLE_STRIP, strip}, {"fan", LWK_PRIM_TRIANGLE_FAN, fan}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.gpu.Clear(kBackground);
        LwkDynamicPrimitive prim;
        prim.SetStageTexture(0, list, state);
        ASSERT_EQ(prim.Begin(LWK_VERTEX_PT, 4, 0, LWK_PRIM_SCREEN, c.kind, nullptr, 0), 1);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(
                prim.AddVertex2DUV(c.corners[i].x, c.corners[i].y, -10.0f, c.corners[i].u, c.corners[i].v),
                24u);
        prim.Draw();
        LwkGetDevice()->EndFrame();

        const lwktest::GpuImage image = t.gpu.ReadRenderTarget();
        ASSERT_EQ(image.width, 64u);
        const struct {
            uint32_t x, y, texel;
        } probes[] = {{16, 16, 0}, {4, 28, 0}, {48, 16, 1}, {60, 3, 1},
                      {16, 48, 2}, {3, 60, 2}, {48, 48, 3}, {35, 35, 3}};
        for (const auto& p : probes)
            EXPECT_TRUE(NearColor(image.At(p.x, p.y), texels[p.texel], 1)) << "pixel " << p.x << ", " << p.y;
    }
    delete state;
    delete list;
}

// One triangle of format 3 (kind 2, so the device list and the generated program) lit by one
// directional light with the default material. The diffuse colour comes from the vertex colour
// (the layer's material source), the ambient from the material's 0.5 times the ambient state;
// the light has no specular colour. Tolerance 3 for the program's rounding.
TEST(PrimitiveGpu, LitFanOfOneTriangle) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    LwkDirectXDevice* device = LwkGetDevice();
    device->SetAmbient(0.25f, 0.25f, 0.25f, 1.0f); // 63 = 0x3F

    struct Case {
        const char* name;
        float direction[3];
        uint32_t colour;
        uint32_t expected;
    } cases[] = {
        // 0x40 + 31.5, 0x80 + 31.5, 0xC0 + 31.5
        {"head-on", {0, 0, -1}, 0xFF4080C0u, 0xFF5FA0E0u},
        // 255 x 0.8 + 31.5
        {"slanted", {0, -0.6f, -0.8f}, 0xFFFFFFFFu, 0xFFEBEBEBu},
        // Light from behind: ambient only.
        {"behind", {0, 0, 1}, 0xFFFFFFFFu, 0xFF1F1F1Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkLightRecord light{};
        light.inUse = 1;
        light.index = 0;
        light.kind = LWK_LIGHT_DIRECTIONAL;
        light.intensity = 1.0f;
        for (int i = 0; i < 3; ++i)
            light.direction[i] = c.direction[i];
        for (int i = 0; i < 4; ++i)
            light.diffuse[i] = 1.0f;
        device->SetLight(&light);

        t.gpu.Clear(0xFF000000u);
        LwkDynamicPrimitive prim;
        prim.SetColor(c.colour);
        ASSERT_EQ(prim.Begin(LWK_VERTEX_PNT, 3, 0, 0, LWK_PRIM_TRIANGLE_FAN, nullptr, 0), 1);
        // With the identity projection the triangle covers the whole screen.
        prim.AddVertexNormalUV(-1, -1, 0.5f, 0, 0, 1, 0, 0);
        prim.AddVertexNormalUV(3, -1, 0.5f, 0, 0, 1, 0, 0);
        prim.AddVertexNormalUV(-1, 3, 0.5f, 0, 0, 1, 0, 0);
        prim.Draw();
        device->EndFrame();

        const lwktest::GpuImage image = t.gpu.ReadRenderTarget();
        EXPECT_TRUE(NearColor(image.At(32, 32), c.expected, 3));
        EXPECT_TRUE(NearColor(image.At(5, 58), c.expected, 3));
    }
}

// The same quad drawn as a strip (the model library's vertex arrays) and as a fan (the device
// list) shows the same pixels, unlit and lit by the ambient light, under the model library's own
// primitive material: the vertex colour is the diffuse colour and the device layer's material
// gives the ambient on both paths. The primitive material a caller left is
// the one found after each draw.
TEST(PrimitiveGpu, StripAndFanShowTheSameColoursUnlitAndLit) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    LwkDirectXDevice* device = LwkGetDevice();
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    LwkApplyAmbient(ambient);

    const std::vector<uint8_t> dds = lwktest::DdsOf(1, 1, {0xFFFFFFFFu});
    auto* list = new LwTextureList();
    ASSERT_EQ(list->Load(dds.data(), dds.size(), "white.dds"), 1);
    const float callerDiffuse[4] = {0.5f, 0.6f, 0.7f, 1.0f}, callerAmbient[3] = {0.1f, 0.2f, 0.3f};
    kxSetPrimitiveMaterial(callerDiffuse, callerAmbient, 0.25f);

    // Corners in the order each kind covers the whole screen with (identity projection).
    const float strip[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const float fan[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    struct Case {
        const char* name;
        uint32_t format;
        uint32_t colour;
    } cases[] = {
        {"unlit white", LWK_VERTEX_PT, 0xFFFFFFFFu},
        {"unlit colour", LWK_VERTEX_PT, 0xFF4080C0u},
        {"lit white", LWK_VERTEX_PNT, 0xFFFFFFFFu},
        {"lit colour", LWK_VERTEX_PNT, 0xFF4080C0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seen[2] = {};
        const uint8_t kinds[2] = {LWK_PRIM_TRIANGLE_STRIP, LWK_PRIM_TRIANGLE_FAN};
        for (int k = 0; k < 2; ++k) {
            t.gpu.Clear(0xFF000000u);
            LwkDynamicPrimitive prim;
            prim.SetStageTexture(0, list, nullptr);
            prim.SetColor(c.colour);
            ASSERT_EQ(prim.Begin(c.format, 4, 0, 0, kinds[k], nullptr, 0), 1);
            const float(*corners)[2] = k == 0 ? strip : fan;
            for (int i = 0; i < 4; ++i) {
                if (c.format == LWK_VERTEX_PNT)
                    prim.AddVertexNormalUV(corners[i][0], corners[i][1], 0.5f, 0, 0, 1, 0, 0);
                else
                    prim.AddVertexUV(corners[i][0], corners[i][1], 0.5f, 0, 0);
            }
            prim.Draw();
            device->EndFrame();
            seen[k] = t.gpu.ReadRenderTarget().At(32, 32);

            float diffuse[4], ambientAfter[3], specular = 0;
            kxGetPrimitiveMaterial(diffuse, ambientAfter, &specular);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(diffuse[i], callerDiffuse[i]);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(ambientAfter[i], callerAmbient[i]);
            EXPECT_EQ(specular, 0.25f);
        }
        EXPECT_TRUE(NearColor(seen[0], seen[1], 3)) << "strip and fan";
        if (c.format == LWK_VERTEX_PT) {
            EXPECT_TRUE(NearColor(seen[0], c.colour, 1)) << "unlit keeps the vertex colour";
        }
    }
    delete list;
}

// Points of size 8 (point scaling off) and a line strip in screen space, through the device
// list: they come out as points and lines, not as triangles. Where a coordinate lies on a pixel
// edge either neighbour may be covered, so the probes allow one pixel there.
TEST(PrimitiveGpu, PointsAndLineStripLandWhereExpected) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    kxSetRenderState(plat::kRsPointScaleEnable, 0);
    t.gpu.Clear(kBackground);
    constexpr uint32_t kPoint = 0xFFFF4000u, kLine = 0xFF00FF80u;

    LwkDynamicPrimitive points;
    points.SetPointSize(8.0f);
    points.SetColor(kPoint);
    ASSERT_EQ(points.Begin(LWK_VERTEX_P, 2, 0, LWK_PRIM_SCREEN, LWK_PRIM_POINT_LIST, nullptr, 0), 1);
    points.AddVertex2D(16, 16, -10);
    points.AddVertex2D(40, 24, -10);
    points.Draw();

    LwkDynamicPrimitive line;
    line.SetColor(kLine);
    ASSERT_EQ(line.Begin(LWK_VERTEX_P, 3, 0, LWK_PRIM_SCREEN, LWK_PRIM_LINE_STRIP, nullptr, 0), 1);
    line.AddVertex2D(8, 50, -10);
    line.AddVertex2D(50, 50, -10);
    line.AddVertex2D(50, 62, -10);
    line.Draw();
    LwkGetDevice()->EndFrame();

    const lwktest::GpuImage image = t.gpu.ReadRenderTarget();
    auto is = [&](uint32_t x, uint32_t y, uint32_t colour) { return image.At(x, y) == colour; };
    for (uint32_t y = 13; y <= 18; ++y)
        for (uint32_t x = 13; x <= 18; ++x)
            EXPECT_TRUE(is(x, y, kPoint)) << x << ", " << y;
    for (uint32_t y = 21; y <= 26; ++y)
        for (uint32_t x = 37; x <= 42; ++x)
            EXPECT_TRUE(is(x, y, kPoint)) << x << ", " << y;
    int across = 0;
    for (uint32_t x = 0; x < 32; ++x)
        across += is(x, 16, kPoint);
    EXPECT_EQ(across, 8);
    EXPECT_TRUE(is(16, 9, kBackground));
    EXPECT_TRUE(is(16, 22, kBackground));
    EXPECT_TRUE(is(32, 16, kBackground));

    // Horizontal segment at y = 50 from x = 8 to 50, then down at x = 50.
    for (uint32_t x : {12u, 30u, 45u}) {
        int hits = is(x, 49, kLine) + is(x, 50, kLine) + is(x, 51, kLine);
        EXPECT_EQ(hits, 1) << "column " << x;
        EXPECT_TRUE(is(x, 46, kBackground));
    }
    for (uint32_t y : {54u, 58u}) {
        int hits = is(49, y, kLine) + is(50, y, kLine) + is(51, y, kLine);
        EXPECT_EQ(hits, 1) << "row " << y;
    }
    EXPECT_TRUE(is(4, 50, kBackground));
    // Inside the triangle the three vertices would make: not filled.
    EXPECT_TRUE(is(45, 56, kBackground));
}

} // namespace
