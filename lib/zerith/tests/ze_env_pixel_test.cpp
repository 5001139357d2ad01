// Render environments on the OpenGL device: what the sorted passes leave in the frame.
#include "zerith/ze_env.h"

#include "common/lwk_env.h"
#include "common/lwk_device.h"
#include "common/lwk_heap.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_server.h"
#include "kx/kx_prim.h"
#include "kx_device_testing.h"
#include "zerith/ze_light.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_stdshader.h"
#include "ze_env_testing.h"
#include "ze_testing.h"
#include "ze_pixel_scene_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

using zetest::FrameworkHeaps;

kxtest::DeviceOptions GlOptions() {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

ZeSystemConfig PixelConfig() {
    ZeSystemConfig c = zetest::SmallConfig();
    c.entry_work_size = 65536;
    c.prim_work_size = 65536;
    c.graphics_heap_size = 262144;
    return c;
}

// A quad of the test's own: drawn by an entry callback as a position-and-colour vertex array
// (colours 0xAARRGGBB), in the opaque pass or, when translucent, in the translucent pass only.
struct OwnQuad {
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    } vertices[4];
    int translucent;
};

int DrawOwnQuad(ZeLwkEnvEntry* entry, ZeEnv*, int pass) {
    const auto* quad = static_cast<const OwnQuad*>(entry->GetUserData());
    if (quad->translucent ? pass == 1 : pass == 2) {
        return 0;
    }
    ZeRenderStateApply();
    ZeLightSlotsUpload();
    kxSetPrimitiveBlend(1);
    kxSetPrimitiveMatrix(entry->GetModelViewMatrix()->m);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    kxSetPrimitiveMaterial(white, none, 0.0f);
    kxBeginVertexArray(2, quad->translucent, 0, 0);
    kxDrawVertexArray(KX_PRIM_TRIANGLE_STRIP, quad->vertices, 4);
    kxEndVertexArray();
    return 1;
}

// A framework spangle of a test kind: its draw writes a small quad around its world position
// through a dynamic primitive, which takes the view from the framework environment's world matrix.
class QuadSpangle : public LwkSpangle {
public:
    QuadSpangle(float x, float y, float z, uint32_t colour) : m_colour(colour) {
        m_world[12] = x;
        m_world[13] = y;
        m_world[14] = z;
    }
    uint32_t GetTypeId() override { return 101; }
    void Draw(LwkSpangle*, LwkSpangleSortManager*, void*) override {
        ++draws;
        LwkDynamicPrimitive primitive;
        primitive.SetColor(m_colour);
        if (primitive.Begin(LWK_VERTEX_P, 4, 0, 0, LWK_PRIM_TRIANGLE_STRIP, m_world, 0) != 1) {
            return;
        }
        const float h = 0.4f;
        primitive.AddVertex(-h, -h, 0.0f);
        primitive.AddVertex(h, -h, 0.0f);
        primitive.AddVertex(-h, h, 0.0f);
        primitive.AddVertex(h, h, 0.0f);
        primitive.Draw();
    }

    int draws = 0;

private:
    uint32_t m_colour;
    float m_world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Rgb {
    int r, g, b;
};

// A perspective environment over the whole device looking down -z from the origin, a black
// clear colour, and the spangle server it sorts with.
class ZeEnvPixelTest : public ::testing::Test {
protected:
    ZeEnvPixelTest() : device_(GlOptions()), library_(PixelConfig()) {}

    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ASSERT_EQ(library_.result, 1);
        // The vertex arrays of the 3D primitives draw with the standard shaders.
        ASSERT_TRUE(zetest::StartStdShaders(ZE_SHADER_DIR, &vertex_, &pixel_));
        ASSERT_TRUE(zetest::StartPixelScene(kWidth, kHeight, &server_, &screen_, &camera_, &env_));
    }
    void TearDown() override {
        zetest::StopPixelScene(&server_, &env_);
        zetest::StopStdShaders();
    }

    // A 2 x 2 quad at distance `distance` in front of the camera, through the matrix stack so
    // that the entry's position is its depth.
    void QueueQuad(float distance, uint32_t colour, int translucent) {
        ZeMatrix* top = env_->PushMatrix();
        ASSERT_NE(top, nullptr);
        top->m[14] = -distance;
        quads_.push_back(OwnQuad{{{-1.0f, -1.0f, 0.0f, colour},
                                  {1.0f, -1.0f, 0.0f, colour},
                                  {-1.0f, 1.0f, 0.0f, colour},
                                  {1.0f, 1.0f, 0.0f, colour}},
                                 translucent});
        ZeLwkEnvEntry* entry = env_->AddPrimitiveEntry();
        ASSERT_NE(entry, nullptr);
        entry->SetCallback(DrawOwnQuad);
        entry->SetUserData(&quads_.back());
        env_->PopMatrix();
    }

    Rgb Pixel(uint32_t x, uint32_t y) const {
        const std::vector<uint32_t> pixels = device_.Pixels();
        EXPECT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        if (pixels.size() != size_t(kWidth) * kHeight) {
            return {-1, -1, -1};
        }
        const uint32_t p = pixels[size_t(y) * kWidth + x];
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }

    kxtest::KxDevice device_;
    FrameworkHeaps heaps_;
    zetest::Library library_;
    LwkSpangleServer* server_ = nullptr;
    std::string vertex_, pixel_;
    std::deque<OwnQuad> quads_;
    ZeScreen screen_;
    ZeCamera camera_;
    ZeEnv* env_ = nullptr;
};

void ExpectNear(const Rgb& seen, const Rgb& expected, const char* what) {
    EXPECT_NEAR(seen.r, expected.r, 8) << what;
    EXPECT_NEAR(seen.g, expected.g, 8) << what;
    EXPECT_NEAR(seen.b, expected.b, 8) << what;
}

TEST_F(ZeEnvPixelTest, TranslucentBlendsOverOpaqueAndFarToNear) {
    const struct {
        const char* name;
        // Queued in this order: the sort, not the queue order, decides what is drawn first.
        float distance_a;
        uint32_t colour_a;
        int translucent_a;
        float distance_b;
        uint32_t colour_b;
        int translucent_b;
        Rgb expected;
    } cases[] = {
        // The translucent green in front of the opaque red, queued first.
        {"translucent over opaque", 5.0f, 0x8000FF00u, 1, 10.0f, 0xFFFF0000u, 0, {127, 128, 0}},
        // The near red queued before the far blue: the blue must still be drawn first.
        {"far to near", 5.0f, 0x80FF0000u, 1, 10.0f, 0x800000FFu, 1, {128, 0, 64}},
        // An opaque quad nearer than a translucent one hides it (depth test of the later pass).
        {"opaque in front", 5.0f, 0xFFFF0000u, 0, 10.0f, 0x8000FF00u, 1, {255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueQuad(c.distance_a, c.colour_a, c.translucent_a);
        QueueQuad(c.distance_b, c.colour_b, c.translucent_b);
        ASSERT_EQ(env_->GetEntryCount(), 2);
        ASSERT_EQ(env_->DrawToFrameBuffer(nullptr, 1, 1, 0), 1);
        ExpectNear(Pixel(kWidth / 2, kHeight / 2), c.expected, "centre");
        ExpectNear(Pixel(1, 1), {0, 0, 0}, "corner");
        ZeEnvEndFrameAll();
    }
}

// The spangle is the first thing the pass draws, so it meets the culling the model library starts
// with; its quad faces away under that culling and shows only if the draw wrapper hands it the
// framework's own defaults.
TEST_F(ZeEnvPixelTest, FrameworkSpangleLandsWhereTheCameraProjectsIt) {
    ASSERT_EQ(LwkCreateDevice(device_.device, kWidth, kHeight, 0), 1);
    // A camera that looks at the origin from the side, so that an identity view would miss.
    camera_.SetPosition(4.0f, 0.0f, 10.0f);
    camera_.SetTarget(0.0f, 0.0f, 0.0f);
    const float wx = 2.0f, wy = 1.0f, wz = 0.0f;
    const uint32_t colour = 0xFFE0A020u;
    QuadSpangle spangle(wx, wy, wz, colour);
    // The model library's primitive material keeps its starting values, as in the program.
    // As a tree's draw pass does: the spangle goes to the server's sort manager before the draw.
    ASSERT_EQ(server_->GetSortManager()->AddSpangle(&spangle, nullptr, env_->GetLwkEnv()->GetCamera()), 1);
    ASSERT_EQ(env_->DrawToFrameBuffer(nullptr, 1, 1, 1), 1);
    LwkGetDevice()->EndFrame();
    EXPECT_EQ(spangle.draws, 1);

    ZeVector world = {wx, wy, wz, 1.0f};
    float px = -1.0f, py = -1.0f;
    ASSERT_EQ(camera_.ProjectPoint(0, &world, &px, &py, &screen_), 1);
    const uint32_t x = uint32_t(px), y = uint32_t(py);
    ExpectNear(Pixel(x, y), {0xE0, 0xA0, 0x20}, "at the projected point");
    // The point the identity view would have put it at stays clear.
    ExpectNear(Pixel(kWidth / 2 + 6, kHeight / 2 - 3), {0, 0, 0}, "away from it");
    LwkDestroyDevice();
}

TEST_F(ZeEnvPixelTest, OrthographicScreenSpacePrimitiveLandsOnItsPixels) {
    camera_.SetFovy(0);
    camera_.SetNear(0.0f);
    camera_.SetFar(100.0f);
    const uint32_t colour = 0xFF20C0E0u;
    const ZePrimVertexC quad[4] = {{8.0f, 4.0f, 1.0f, colour},
                                   {24.0f, 4.0f, 1.0f, colour},
                                   {8.0f, 12.0f, 1.0f, colour},
                                   {24.0f, 12.0f, 1.0f, colour}};
    ASSERT_EQ(ZeDrawTriStripC2(quad, 4, 0), 1);
    ASSERT_EQ(env_->DrawToFrameBuffer(nullptr, 1, 1, 0), 1);
    ExpectNear(Pixel(9, 5), {0x20, 0xC0, 0xE0}, "inside near the first corner");
    ExpectNear(Pixel(23, 11), {0x20, 0xC0, 0xE0}, "inside near the last corner");
    ExpectNear(Pixel(6, 8), {0, 0, 0}, "left of it");
    ExpectNear(Pixel(16, 14), {0, 0, 0}, "below it");
    ExpectNear(Pixel(40, 20), {0, 0, 0}, "far away");
}

} // namespace
