// Particles and sprite nodes on the GL driver (llvmpipe): a 3D particle at rest drawn at once and
// through the draw manager's queue covers its projected square with the texture's texels, a 2D
// particle covers its pixel square, fixed-form primitive quads turn with their spangle and a
// lens flare's elements lie on the line through the screen centre.
// Projection and view are the identity: world x and y in [-1, 1] span the 64 x 64 screen.
#include "common/esc_material.h"
#include "common/lwk_device.h"
#include "common/lwk_essence.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "lwk_primitive_gpu_testing.h"
#include "spangle/sgl_2d_particle.h"
#include "spangle/sgl_lens_flare.h"
#include "spangle/sgl_particle.h"
#include "spangle/sgl_primitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using lwktest::GpuImage;
using lwktest::NearColor;

// The two colours lie 16 or more apart in every colour channel (red 0x20 against 0x30 is the
// closest), so the tolerances of 2 and 3 used below can't take one for the other.
constexpr uint32_t kBackground = 0xFF2040A0u;
constexpr uint32_t kTexel = 0xFF30D050u;

// Each test builds a one-node file with OneNode, creates its spangle from it, runs Update and
// passes the draw to Screen, then checks the pixels read back. A test deletes its own spangle at
// its end; the root, the file data and the draw manager belong to the fixture and outlive it.
class SpangleGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
        manager = new LwkSpangleDrawManager(512);
        LwkSetSpangleDrawManager(manager);
        root = new SglRoot(nullptr, nullptr, nullptr, nullptr);
    }
    // Takes things down in dependency order: the root goes before the file data, and the draw
    // manager is unregistered before it is deleted, so the global pointer doesn't refer to a dead
    // object. A null `data` is fine, since deleting null does nothing.
    void TearDown() override {
        delete root;
        delete data;
        LwkSetSpangleDrawManager(nullptr);
        delete manager;
        LwkEscDispatcherDestroy();
    }
    // A file of one node of `type` with a white material over a solid texture of kTexel.
    const LwkSpangleNodeData* OneNode(uint32_t type, const LwkTypeBlock& block, uint32_t flags = 0,
                                      uint32_t blendMode = 0) {
        LwkSglWriter w;
        uint32_t top = w.AddNode(2, 0, "tree");
        uint32_t node = w.AddNode(type, 1, "node");
        w.AddChild(top, node);
        w.SetNodeWord(node, 8, flags);
        w.SetNodeWord(node, 12, blendMode);
        LwkAddDrawEssences(w, node, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, kTexel, "solid.dds"));
        LwkSetTypeBlock(w, node, block);
        // The bytes are kept in the fixture because the data control is built on a pointer into
        // them. Another call replaces both, so a test that calls this twice must first delete the
        // old spangle and data.
        bytes = w.Finish();
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        EXPECT_FALSE(data->IsFailed());
        return data->GetNode(1);
    }
    // Takes a callable so that a test can put several steps, such as a draw and a queue flush,
    // between the clear and the read-back. The pixels are read before EndFrame closes the frame.
    template <typename Draw> GpuImage Screen(Draw draw) {
        t.gpu.Clear(kBackground);
        draw();
        GpuImage image = t.gpu.ReadRenderTarget();
        LwkGetDevice()->EndFrame();
        return image;
    }
    // Every pixel whose centre lies at least one pixel inside the box shows the texel, every pixel
    // at least one pixel outside it the background.
    static void ExpectBox(const GpuImage& image, int left, int top, int right, int bottom) {
        for (int y = 0; y < int(image.height); ++y) {
            for (int x = 0; x < int(image.width); ++x) {
                // The pixels next to an edge are left unchecked, as rasterisation may round them
                // either way. For a box from 24 to 40, columns 25 to 38 must show the texel, those
                // up to 22 and from 41 the background, and 23, 24, 39 and 40 may be either. A
                // failed assertion leaves this helper only, not the calling test.
                const bool inside = x >= left + 1 && x < right - 1 && y >= top + 1 && y < bottom - 1;
                const bool outside = x < left - 1 || x >= right + 1 || y < top - 1 || y >= bottom + 1;
                if (inside) {
                    ASSERT_TRUE(NearColor(image.At(uint32_t(x), uint32_t(y)), kTexel, 2)) << x << "," << y;
                } else if (outside) {
                    ASSERT_TRUE(NearColor(image.At(uint32_t(x), uint32_t(y)), kBackground, 2)) << x << "," << y;
                }
            }
        }
    }

    lwktest::PrimitiveGpu t;
    LwkSpangleDrawManager* manager = nullptr;
    SglRoot* root = nullptr;
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
};

TEST_F(SpangleGpu, AParticleAtRestCoversItsProjectedSquareDrawnAtOnceOrQueued) {
    for (uint32_t flags : {0u, uint32_t(LWK_NODE_BATCH)}) {
        SCOPED_TRACE(flags);
        SglParticleData d = LwkDefaultParticleData();
        // One world unit is 32 pixels, so 0.5 gives 16 pixels, centred on 32: the box from 24 to
        // 40 expected below, in both directions.
        d.widthMax = 0.5f; // a quarter of the screen's width
        auto* p = static_cast<SglParticle*>(SglParticle::Create(root, data, OneNode(101, LwkBuildParticleBlock(d), flags), nullptr));
        ASSERT_FALSE(p->IsFailed());
        p->Update(nullptr);
        ASSERT_EQ(p->GetRecordCount(), 1);
        GpuImage image = Screen([&] {
            p->Draw(nullptr, nullptr, nullptr);
            // The flush must come inside the callable: a queued particle has to reach the render
            // target before Screen reads it.
            manager->Flush();
        });
        ExpectBox(image, 24, 24, 40, 40);
        // The spangle goes before the data it was made from. Clearing the pointer then keeps
        // TearDown from deleting the data a second time.
        delete p;
        delete data;
        data = nullptr;
    }
}

TEST_F(SpangleGpu, ATwoDimensionalParticleCoversItsPixelSquare) {
    Sgl2DParticleData d = LwkDefault2DParticleData();
    d.emitInterval = 0.0f;
    d.widthMax = 12.0f;
    d.heightMax = 8.0f;
    d.heightMin = -1.0f;
    d.depth = -0.5f; // the screen projection keeps depths from 0 to -10000
    auto* p = static_cast<Sgl2DParticle*>(Sgl2DParticle::Create(root, data, OneNode(201, LwkBuild2DParticleBlock(d)), nullptr));
    ASSERT_FALSE(p->IsFailed());
    // Here the units are pixels and y counts down from the top: a 12 by 8 quad centred on (20, 30)
    // spans 14 to 26 across and 26 to 34 down.
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 30, 0, 1};
    p->SetWorldMatrix(at);
    p->FreezeWorldMatrix();
    p->Update(nullptr);
    ASSERT_EQ(p->GetRecordCount(), 1);
    GpuImage image = Screen([&] { p->Draw(nullptr, nullptr, nullptr); });
    ExpectBox(image, 14, 26, 26, 34);
    delete p;
}

TEST_F(SpangleGpu, AnAdditiveTwoDimensionalBurstBrightensOnlyItsQuads) {
    Sgl2DParticleData d = LwkDefault2DParticleData();
    d.emitInterval = 0.0f;
    d.particlesPerEmit = 5;
    d.emitShape = 2;
    d.radiusMax = 40.0f;
    // With equal bounds the radius is fixed at 40 about (12, 12), so part of the burst can fall
    // outside the 64 by 64 screen. The check below therefore works from the records and not from
    // fixed pixels.
    d.radiusMin = 40.0f;
    d.widthMax = 10.0f;
    d.depth = -0.5f;
    auto* p = static_cast<Sgl2DParticle*>(
        Sgl2DParticle::Create(root, data, OneNode(201, LwkBuild2DParticleBlock(d), 0, 4), nullptr));
    ASSERT_FALSE(p->IsFailed());
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 12, 12, 0, 1};
    p->SetWorldMatrix(at);
    p->FreezeWorldMatrix();
    p->Update(nullptr);
    ASSERT_EQ(p->GetRecordCount(), 5);
    GpuImage image = Screen([&] { p->Draw(nullptr, nullptr, nullptr); });
    // Each pixel clear of every quad's edges: the background plus the texel once per quad over it.
    int lit = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int over = 0;
            bool edge = false;
            for (int i = 0; i < 5; ++i) {
                const LwkSpriteRecord& r = p->GetSprites()[i];
                // Record positions are relative to the spangle, so its translation of 12 is added;
                // the 0.5 moves from the pixel's corner to its centre.
                const float dx = std::fabs(float(x) + 0.5f - (r.x + 12.0f)), dy = std::fabs(float(y) + 0.5f - (r.y + 12.0f));
                const float hx = r.width / 2.0f, hy = r.height / 2.0f;
                // A pixel counts as on an edge within one pixel of a side, and only along that
                // side's length plus one pixel. Without the second test, whole rows and columns of
                // the screen would be skipped.
                if (std::fabs(dx - hx) < 1.0f && dy < hy + 1.0f) {
                    edge = true;
                }
                if (std::fabs(dy - hy) < 1.0f && dx < hx + 1.0f) {
                    edge = true;
                }
                over += dx < hx && dy < hy ? 1 : 0;
            }
            if (edge) {
                continue;
            }
            uint32_t expected = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Additive blending saturates per channel. Under one quad the sums are 32 + 48 =
                // 80, 64 + 208 = 272, cut to 255, and 160 + 80 = 240, which gives 0xFF50FFF0.
                const int sum = int((kBackground >> shift) & 0xFF) + over * int((kTexel >> shift) & 0xFF);
                expected |= uint32_t(sum > 255 ? 255 : sum) << shift;
            }
            lit += over > 0 ? 1 : 0;
            ASSERT_TRUE(NearColor(image.At(uint32_t(x), uint32_t(y)), expected, 3)) << x << "," << y << " under " << over;
        }
    }
    // Guards against an empty pass, in which no quad reached the screen and only background was
    // compared. A single 10 by 10 quad fully in view has at least 64 pixels clear of its edges.
    EXPECT_GT(lit, 40);
    delete p;
}

TEST_F(SpangleGpu, FixedQuadsTurnWithTheSpangle) {
    SglPrimitiveData d = LwkDefaultPrimitiveData();
    d.shape = 7;
    d.count = 1;
    d.widthMax = 1.0f;  // half the screen wide
    d.heightMax = 0.5f; // a quarter high
    auto* p = static_cast<SglPrimitive*>(SglPrimitive::Create(root, data, OneNode(100, LwkBuildPrimitiveBlock(d)), nullptr));
    ASSERT_FALSE(p->IsFailed());
    p->Update(nullptr);
    GpuImage flat = Screen([&] { p->Draw(nullptr, nullptr, nullptr); });
    // The quad is 32 by 16 pixels about the centre (32, 32), hence 16 to 48 across and 24 to 40
    // down; the turned one below swaps the two ranges.
    ExpectBox(flat, 16, 24, 48, 40);
    // A quarter turn of the spangle stands the quad up.
    float turned[16];
    LwkMatrixIdentity(turned);
    // Angles are 16-bit with 0x10000 as the full turn, so 0x4000 is 90 degrees. The centred
    // rectangle looks the same whichever way it turns.
    LwkMatrixPreRotateZ(turned, 0x4000);
    p->SetWorldMatrix(turned);
    p->FreezeWorldMatrix();
    p->Update(nullptr);
    GpuImage upright = Screen([&] { p->Draw(nullptr, nullptr, nullptr); });
    ExpectBox(upright, 24, 16, 40, 48);
    delete p;
}

TEST_F(SpangleGpu, LensFlareElementsLieOnTheLineThroughTheCentre) {
    LwkCamera camera;
    camera.SetPosition(0.0f, 0.0f, 10.0f);
    camera.SetTarget(0.0f, 0.0f, 0.0f);
    camera.SetUp(0.0f, 1.0f, 0.0f);
    camera.SetFov(10920);
    t.env->SetCamera(&camera);
    t.env->SetScreenSize(64, 64);
    // The first number places an element on the line from the source through the centre: 0 at the
    // source (16, 16), 1 at the centre (32, 32), 2 at the mirrored point (48, 48). The second is
    // its full size of 6 pixels.
    const std::vector<SglLensFlareElement> elements = {{0.0f, 6.0f, 0xFFFFFFFFu, {0, 0, 1, 1}},
                                                       {1.0f, 6.0f, 0xFFFFFFFFu, {0, 0, 1, 1}},
                                                       {2.0f, 6.0f, 0xFFFFFFFFu, {0, 0, 1, 1}}};
    auto* f = static_cast<SglLensFlare*>(SglLensFlare::Create(
        root, data, OneNode(203, LwkBuildLensFlareBlock(LwkDefaultLensFlareData(), elements)), nullptr));
    ASSERT_FALSE(f->IsFailed());
    // The world point that projects 16 pixels left of and above the centre.
    const float unit[3] = {1.0f, 1.0f, 0.0f};
    float ux = 0.0f, uy = 0.0f;
    ASSERT_TRUE(t.env->IsSphereVisible(unit, 0.0f, &ux, &uy));
    // Projecting the point (1, 1, 0) measures how many pixels one world unit covers in the plane z
    // = 0, where the scale is uniform. If it landed at x = 72, a unit would be 40 pixels and k =
    // 0.4, so a point at -k would fall on 32 - 16 = 16.
    const float k = 16.0f / (ux - 32.0f);
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -k, k, 0, 1};
    f->SetWorldMatrix(at);
    f->FreezeWorldMatrix();
    f->Update(nullptr);
    // Visibility and the projected position are asserted before drawing, so a projection error
    // shows up here and not as a puzzling pixel mismatch.
    ASSERT_EQ(f->IsHiddenThisFrame(), 0);
    ASSERT_NEAR(f->GetScreenX(), 16.0f, 1e-3);
    ASSERT_NEAR(f->GetScreenY(), 16.0f, 1e-3);
    GpuImage image = Screen([&] { f->Draw(nullptr, nullptr, nullptr); });
    for (int e = 0; e < 3; ++e) {
        const int c = 16 + 16 * e;
        SCOPED_TRACE(e);
        EXPECT_TRUE(NearColor(image.At(uint32_t(c), uint32_t(c)), kTexel, 2));
        // An element reaches 3 pixels from its centre, so a pixel 5 to the left must be clear;
        // this bounds its size.
        EXPECT_TRUE(NearColor(image.At(uint32_t(c - 5), uint32_t(c)), kBackground, 2));
    }
    // Off the line: nothing.
    EXPECT_TRUE(NearColor(image.At(16, 48), kBackground, 2));
    // If one screen axis were flipped, the two outer elements would land on this pixel and the one
    // checked before it.
    EXPECT_TRUE(NearColor(image.At(48, 16), kBackground, 2));
    delete f;
}

} // namespace
