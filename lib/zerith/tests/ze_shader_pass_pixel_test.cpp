// Shader passes on the OpenGL device: what each draw mode leaves in the frame.
#include "zerith/ze_shader_pass.h"

#include "common/lwk_env.h"
#include "kernel/lwk_server.h"
#include "kx_device_testing.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_texture.h"
#include "ze_env_testing.h"
#include "ze_testing.h"
#include "ze_texture_testing.h"
#include "ze_pixel_scene_testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Draws shader passes through the OpenGL backend into a 64 by 32 target and compares the resulting
// pixels with colours worked out by hand. A test opens a pass, sets the mode and its surface or
// shader block, appends vertices and ends the pass. DrawFrame then has the environment draw,
// copies the device's pixels into pixels_ and closes the frame. Pixel and Lit read that copy, so
// they show the last frame drawn. The fixture owns the device, library, scene and surfaces for the
// length of one test.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// The target is as large as the display in PixelConfig, so a screen coordinate given to a vertex
// and an index given to Pixel name the same place.
kxtest::DeviceOptions GlOptions() {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

ZeSystemConfig PixelConfig() {
    ZeSystemConfig c = zetest::SmallConfig();
    c.display_width = kWidth;
    c.display_height = kHeight;
    c.entry_work_size = 65536;
    // Has to hold the largest append: 40,000 textured vertices of six 4-byte fields are 960,000
    // bytes, which fits in 1,048,576.
    c.prim_work_size = 1 << 20;
    c.graphics_heap_size = 262144;
    c.texture_heap_size = 1 << 20;
    return c;
}

struct Rgb {
    int r, g, b;
};

// Mode 21's shaders: the vertex stage places pre-transformed pixel positions by its two constants
// (2 / width, 2 / height); the pixel stage colours by its two constants.
const char kPlaceVs[] = R"(
layout(location = 0) in vec4 a_Position;
out gl_PerVertex { vec4 gl_Position; };
uniform float ScaleX;
uniform float ScaleY;
void main() {
    gl_Position = vec4((a_Position.x + 0.5) * ScaleX - 1.0, 1.0 - (a_Position.y + 0.5) * ScaleY, 0.0, 1.0);
}
)";
const char kColourPs[] = R"(
layout(location = 0) out vec4 o_Color;
uniform float Red;
uniform float Green;
void main() {
    o_Color = vec4(Red, Green, 0.0, 1.0);
}
)";

// A perspective environment over the whole device looking down -z from the origin (near 1, far
// 100), a black clear colour, the standard shaders for the 3D modes and the spangle server.
class ZeShaderPassPixelTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so the device exists before the heaps
    // and the library, whatever the order written here.
    ZeShaderPassPixelTest() : device_(GlOptions()), library_(PixelConfig()) {}

    // A failed ASSERT here skips the test body, but TearDown still runs, with server_ and env_
    // still null if the scene was not reached.
    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ASSERT_EQ(library_.result, 1);
        ASSERT_TRUE(zetest::StartStdShaders(ZE_SHADER_DIR, &vertex_, &pixel_));
        ASSERT_TRUE(zetest::StartPixelScene(kWidth, kHeight, &server_, &screen_, &camera_, &env_));
    }
    // Undoes SetUp in reverse: the scene goes first, then the standard shaders, while the library
    // and device members are still alive.
    void TearDown() override {
        zetest::StopPixelScene(&server_, &env_);
        zetest::StopStdShaders();
    }

    void DrawFrame() {
        ASSERT_EQ(env_->DrawToFrameBuffer(nullptr, 1, 1, 0), 1);
        // The pixels are copied out before the frame is closed, so the checks that follow work on
        // pixels_ and do not depend on the device's later state.
        pixels_ = device_.Pixels();
        ASSERT_EQ(pixels_.size(), size_t(kWidth) * kHeight);
        ZeEndFrame();
    }
    // Rows are stored one after another, with x and y counted from 0: Pixel(8, 4) reads index 4 *
    // 64 + 8 = 264. Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte
    // is ignored.
    Rgb Pixel(uint32_t x, uint32_t y) const {
        const uint32_t p = pixels_[size_t(y) * kWidth + x];
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }
    // The threshold separates drawn pixels from the black background without fixing a colour: full
    // white sums to 765 and full green to 255, both well above 60.
    bool Lit(uint32_t x, uint32_t y) const {
        const Rgb c = Pixel(x, y);
        return c.r + c.g + c.b > 60;
    }

    // A solid A8R8G8B8 texture surface of the library.
    ZeTextureSurface* SolidSurface(uint32_t colour) {
        // The fixture keeps the surface in surfaces_ until the test ends, because the caller gets
        // a bare pointer that has to stay valid until the frame is drawn.
        const std::vector<uint8_t> dds = zetest::SolidDds(4, 4, colour);
        surfaces_.push_back(std::make_unique<ZeTextureSurface>(dds.data(), dds.size()));
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
        EXPECT_NE(surfaces_.back()->GetUnit(), nullptr);
        return surfaces_.back().get();
    }

    kxtest::KxDevice device_;
    zetest::FrameworkHeaps heaps_;
    zetest::Library library_;
    LwkSpangleServer* server_ = nullptr;
    std::string vertex_, pixel_;
    ZeScreen screen_;
    ZeCamera camera_;
    ZeEnv* env_ = nullptr;
    std::vector<uint32_t> pixels_;
    // Declared last and so destroyed first, which frees the surfaces while the library they were
    // made with still exists.
    std::vector<std::unique_ptr<ZeTextureSurface>> surfaces_;
};

// Lets each channel differ by up to 8 of 255, so small rounding differences do not fail a test;
// `what` names the place in the message.
void ExpectNear(const Rgb& seen, const Rgb& expected, const char* what) {
    EXPECT_NEAR(seen.r, expected.r, 8) << what;
    EXPECT_NEAR(seen.g, expected.g, 8) << what;
    EXPECT_NEAR(seen.b, expected.b, 8) << what;
}

TEST_F(ZeShaderPassPixelTest, ThreeDimensionalTrianglesOfModesOneAndTwo) {
    // A 2 x 2 quad 5 in front of the camera (through the node matrix), coloured (mode 2) or white
    // under a green texture (mode 1).
    ZeMatrix ahead;
    ZeMatrixIdentity(&ahead);
    // Element 14 is the z translation of a row-vector matrix, so the quad's z of 0 becomes -5.
    ahead.m[14] = -5.0f;
    const ZePrimVertexC colour[4] = {
        {-1, -1, 0, 0xFFFF0000u}, {1, -1, 0, 0xFFFF0000u}, {-1, 1, 0, 0xFFFF0000u}, {1, 1, 0, 0xFFFF0000u}};
    const ZePrimVertexTC textured[4] = {{-1, -1, 0, 0, 1, 0xFFFFFFFFu},
                                        {1, -1, 0, 1, 1, 0xFFFFFFFFu},
                                        {-1, 1, 0, 0, 0, 0xFFFFFFFFu},
                                        {1, 1, 0, 1, 0, 0xFFFFFFFFu}};
    // Each mode gets its own pass and frame, so the second picture holds nothing of the first.
    for (int32_t mode : {ZE_PASS_MODE_COLOURED, ZE_PASS_MODE_TEXTURED}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(ZeShaderPassBegin(), 1);
        ASSERT_EQ(ZeShaderPassSetMode(mode, 0), 1);
        if (mode == ZE_PASS_MODE_TEXTURED) {
            // Mode and surface are set before the append, because a node takes the pass's settings
            // at the time its vertices are added.
            ASSERT_EQ(ZeShaderPassSetSurface(SolidSurface(0xFF00FF00u)), 1);
            ASSERT_EQ(ZeShaderPassAddTexturedPrims(textured, 4, 4, &ahead), 1);
        } else {
            ASSERT_EQ(ZeShaderPassAddColorPrims(colour, 4, 4, &ahead), 1);
        }
        ASSERT_EQ(ZeShaderPassEnd(), 1);
        DrawFrame();
        // The quad is centred on the view axis, so it must cover (32, 16). Only the dominant
        // channel is tested here, not an exact shade.
        const Rgb centre = Pixel(kWidth / 2, kHeight / 2);
        if (mode == ZE_PASS_MODE_COLOURED) {
            EXPECT_GT(centre.r, 100);
            EXPECT_LT(centre.g + centre.b, 30);
        } else {
            EXPECT_GT(centre.g, 100);
            EXPECT_LT(centre.r + centre.b, 30);
        }
        ExpectNear(Pixel(1, 1), {0, 0, 0}, "corner");
    }
}

TEST_F(ZeShaderPassPixelTest, ScreenStripsOfModesThreeAndFourLandOnTheirPixels) {
    // Mode 3: per-vertex colour times the texture; mode 4: the first vertex's colour everywhere.
    const ZePrimVertexTC textured[4] = {{8, 4, 0, 0, 0, 0xFFFFFFFFu},
                                        {24, 4, 0, 1, 0, 0xFFFFFFFFu},
                                        {8, 12, 0, 0, 1, 0xFFFFFFFFu},
                                        {24, 12, 0, 1, 1, 0xFFFFFFFFu}};
    // Only the first vertex is red. If the colours were interpolated, the pixel near the last
    // corner would be almost green.
    const ZePrimVertexC coloured[4] = {
        {40, 16, 0, 0xFFFF0000u}, {56, 16, 0, 0xFF00FF00u}, {40, 28, 0, 0xFF00FF00u}, {56, 28, 0, 0xFF00FF00u}};
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetSurface(SolidSurface(0xFF2040C0u)), 1);
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0), 1);
    ASSERT_EQ(ZeShaderPassAddTexturedPrims(textured, 4, 4, nullptr), 1);
    // Changing the mode between two appends gives two nodes in one pass. The surface is still set,
    // yet the coloured quad must not pick up its blue.
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_COLOURED, 0), 1);
    ASSERT_EQ(ZeShaderPassAddColorPrims(coloured, 4, 4, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    DrawFrame();
    // Corners at 8 and 24 by 4 and 12 cover columns 8 to 23 and rows 4 to 11. The right and bottom
    // edges are excluded, so column 24 and row 12 stay black.
    ExpectNear(Pixel(8, 4), {0x20, 0x40, 0xC0}, "mode 3, first pixel");
    ExpectNear(Pixel(23, 11), {0x20, 0x40, 0xC0}, "mode 3, last pixel");
    ExpectNear(Pixel(24, 8), {0, 0, 0}, "right of the mode-3 quad");
    ExpectNear(Pixel(16, 12), {0, 0, 0}, "below the mode-3 quad");
    ExpectNear(Pixel(41, 17), {255, 0, 0}, "mode 4 near its first vertex");
    ExpectNear(Pixel(55, 27), {255, 0, 0}, "mode 4 near its green corner");
}

TEST_F(ZeShaderPassPixelTest, LinesOfModesSixAndEightAreOnePixelWide) {
    // Mode 6: a horizontal line 5 ahead across the view, and one that runs from the right half
    // behind the camera; mode 8: a screen line on row 26.
    const ZePrimVertexC across[2] = {{-3, 0, -5, 0xFFFFFFFFu}, {3, 0, -5, 0xFFFFFFFFu}};
    const ZePrimVertexC behind[2] = {{1, 1, -5, 0xFF00FF00u}, {1, 1, 5, 0xFF00FF00u}};
    const ZePrimVertexC row[2] = {{4, 26, 0, 0xFFFF0000u}, {60, 26, 0, 0xFFFF0000u}};
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_LINES_3D, 0), 1);
    ASSERT_EQ(ZeShaderPassAddColorPrims(across, 2, 2, nullptr), 1);
    ASSERT_EQ(ZeShaderPassAddColorPrims(behind, 2, 2, nullptr), 1);
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_LINES_2D, 0), 1);
    ASSERT_EQ(ZeShaderPassAddColorPrims(row, 2, 2, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    DrawFrame();
    int across_rows = 0;
    // y = 0 projects onto the border between rows 15 and 16, so the loop counts lit rows around
    // the middle of column 20 and does not demand a particular one.
    for (uint32_t y = 12; y < 20; ++y) {
        across_rows += Lit(20, y) ? 1 : 0;
    }
    EXPECT_EQ(across_rows, 1) << "one pixel wide across the middle";
    EXPECT_FALSE(Lit(10, 16)) << "the line ends where the projection puts x = -3";
    ExpectNear(Pixel(10, 26), {255, 0, 0}, "the screen line");
    ExpectNear(Pixel(10, 25), {0, 0, 0}, "above it");
    ExpectNear(Pixel(10, 27), {0, 0, 0}, "below it");
    // The line that passes behind the camera stays in the upper right quarter: nothing of it is
    // mirrored to the left half or into the lower half.
    int green_right = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const Rgb c = Pixel(x, y);
            // Picks out the green line alone: the white line and the red screen line both have red
            // far above 100.
            if (c.g > 100 && c.r < 100) {
                EXPECT_GE(x, kWidth / 2) << "at " << x << ", " << y;
                EXPECT_LT(y, kHeight / 2) << "at " << x << ", " << y;
                ++green_right;
            }
        }
    }
    EXPECT_GT(green_right, 0);
}

TEST_F(ZeShaderPassPixelTest, ModeTwentyOneDrawsWithTheBlocksShadersAndConstants) {
    plat::GfxBlob* vs_code = nullptr;
    plat::GfxBlob* ps_code = nullptr;
    ZeShaderBlock block;
    // The size leaves out the terminating zero that sizeof counts in the string.
    ASSERT_EQ(plat::GfxCompileShader(kPlaceVs, uint32_t(sizeof kPlaceVs - 1), nullptr, nullptr, "main", "vs_3_0", 0,
                                     &vs_code, nullptr, &block.vertex_constants),
              plat::kGfxOk);
    ASSERT_EQ(plat::GfxCompileShader(kColourPs, uint32_t(sizeof kColourPs - 1), nullptr, nullptr, "main", "ps_3_0",
                                     0, &ps_code, nullptr, &block.pixel_constants),
              plat::kGfxOk);
    ASSERT_EQ(device_.device->CreateVertexShader(vs_code->GetBufferPointer(), &block.vertex_shader), plat::kGfxOk);
    ASSERT_EQ(device_.device->CreatePixelShader(ps_code->GetBufferPointer(), &block.pixel_shader), plat::kGfxOk);
    // The code blobs are finished with once the shaders exist. The constant tables stay until the
    // end of the test, because the handles below are looked up in them.
    vs_code->Release();
    ps_code->Release();
    block.vertex_handles[0] = block.vertex_constants->GetConstantByName(nullptr, "ScaleX");
    block.vertex_handles[1] = block.vertex_constants->GetConstantByName(nullptr, "ScaleY");
    // 2 / 64 = 0.03125 spreads 64 pixels over the clip range of -1 to 1, and 2 / 32 = 0.0625 does
    // the same for the 32 rows.
    block.vertex_values[0] = 2.0f / float(kWidth);
    block.vertex_values[1] = 2.0f / float(kHeight);
    block.pixel_handles[0] = block.pixel_constants->GetConstantByName(nullptr, "Red");
    // Slot 5 leaves slots 1 to 4 unset, so the test also covers a block with gaps between its
    // constants.
    block.pixel_handles[5] = block.pixel_constants->GetConstantByName(nullptr, "Green");
    ASSERT_NE(block.pixel_handles[0], nullptr);
    ASSERT_NE(block.pixel_handles[5], nullptr);

    const ZePrimVertexTC left[4] = {{4, 4, 0, 0, 0, 0xFFFFFFFFu},
                                    {20, 4, 0, 1, 0, 0xFFFFFFFFu},
                                    {4, 20, 0, 0, 1, 0xFFFFFFFFu},
                                    {20, 20, 0, 1, 1, 0xFFFFFFFFu}};
    ZePrimVertexTC right[4];
    for (int i = 0; i < 4; ++i) {
        right[i] = left[i];
        // Moves the copy to columns 36 to 51, which leaves columns 20 to 35 empty between the
        // quads.
        right[i].x += 32;
    }
    // Two nodes of one pass: each keeps the block as it was at its append.
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, 0), 1);
    block.pixel_values[0] = 1.0f;
    block.pixel_values[5] = 0.0f;
    ASSERT_EQ(ZeShaderPassSetShaderBlock(&block), 1);
    ASSERT_EQ(ZeShaderPassAddTexturedPrims(left, 4, 4, nullptr), 1);
    // The same block object is changed and set again. If the nodes shared it and did not hold
    // their own values, both quads would come out green.
    block.pixel_values[0] = 0.0f;
    block.pixel_values[5] = 1.0f;
    ASSERT_EQ(ZeShaderPassSetShaderBlock(&block), 1);
    ASSERT_EQ(ZeShaderPassAddTexturedPrims(right, 4, 4, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    DrawFrame();
    ExpectNear(Pixel(10, 10), {255, 0, 0}, "left node: Red 1");
    ExpectNear(Pixel(42, 10), {0, 255, 0}, "right node: Green 1");
    ExpectNear(Pixel(28, 10), {0, 0, 0}, "between them");
    ExpectNear(Pixel(10, 26), {0, 0, 0}, "below them");

    // Released after the frame is drawn, since the nodes' draws use these shaders and constants.
    block.vertex_shader->Release();
    block.pixel_shader->Release();
    block.vertex_constants->Release();
    block.pixel_constants->Release();
}

TEST_F(ZeShaderPassPixelTest, AStripOfFortyThousandVerticesDrawsWhole) {
    // A zigzag over the whole target: without batching the part past the dynamic buffer (about
    // the last 6 percent, on the right) would be missing.
    const int32_t count = 40000;
    std::vector<ZePrimVertexTC> strip;
    for (int32_t i = 0; i < count; ++i) {
        // Vertices come in pairs, top then bottom, at the same x. The last pair has i / 2 = 19,999
        // and so x = 64, the right edge.
        const float x = float(i / 2) * float(kWidth) / float(count / 2 - 1);
        strip.push_back(ZePrimVertexTC{x, (i % 2) ? float(kHeight) : 0.0f, 0, 0.5f, 0.5f, 0xFFFFFFFFu});
    }
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetSurface(SolidSurface(0xFFFFFFFFu)), 1);
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0), 1);
    ASSERT_EQ(ZeShaderPassAddTexturedPrims(strip.data(), count, count, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    DrawFrame();
    // At 28 bytes a vertex, 1 MB holds 37,449 of them, which reach x of about 59.9. Columns 60, 62
    // and 63 are therefore covered only if the later batch is drawn too.
    for (uint32_t x : {0u, 31u, 60u, 62u, 63u}) {
        for (uint32_t y : {0u, 16u, 31u}) {
            ExpectNear(Pixel(x, y), {255, 255, 255}, "covered");
        }
    }
}

} // namespace
