// Block-compressed textures drawn through the OpenGL backend.
#include "gfx_testing.h"

#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using gfxtest::DeviceFixture;
using gfxtest::TexturedVertex;
using namespace plat;

// Deterministic filler for block data.
struct Lcg {
    // The whole generator state, set from the seed: equal seeds give equal bytes, so a failing
    // case can be repeated.
    uint32_t state;
    uint8_t Next() {
        state = state * 1664525u + 1013904223u;
        // The product wraps modulo 2^32, where the low bits repeat after short periods, so the top
        // byte is used.
        return uint8_t(state >> 24);
    }
};

// Stores the low byte first whatever the host's byte order, as block end points require: 0xF800
// becomes 00 F8.
void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Level data of `blocks` blocks of `format` covering every decoding mode: colour blocks alternate
// four-colour (c0 > c1), three-colour (c0 < c1) and equal end points; interpolated alpha blocks
// alternate their eight-value and six-value forms.
std::vector<uint8_t> BlockData(uint32_t format, uint32_t blocks, uint32_t seed) {
    const size_t block_bytes = format == kGfxFmtDxt1 ? 8 : 16;
    std::vector<uint8_t> data(blocks * block_bytes);
    Lcg lcg{seed};
    for (uint8_t& b : data)
        b = lcg.Next();
    for (uint32_t i = 0; i < blocks; ++i) {
        uint8_t* block = data.data() + i * block_bytes;
        // The colour part is the last 8 bytes of a block: offset 0 in DXT1, offset 8 in the
        // 16-byte formats, where alpha comes first.
        uint8_t* colour = block + block_bytes - 8;
        uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
        uint16_t hi = std::max(c0, c1), lo = std::min(c0, c1);
        if (hi == lo)
            hi = uint16_t(lo + 1);
        // The index picks the form, so coverage depends on the block count: an 8 x 8 texture has
        // blocks 0 to 3 and gets all three, a 4 x 4 texture has only block 0 and gets hi before
        // lo.
        switch (i % 3) {
        case 0:
            Put16(colour, hi), Put16(colour + 2, lo);
            break;
        case 1:
            Put16(colour, lo), Put16(colour + 2, hi);
            break;
        default:
            Put16(colour, lo), Put16(colour + 2, lo);
            break;
        }
        // DXT3 is left out because its 8 alpha bytes are explicit 4-bit values without end points,
        // so random bytes serve as they are. Here even blocks put the larger alpha first, the
        // eight-value form, and odd blocks the smaller, the six-value form.
        if (format == kGfxFmtDxt4 || format == kGfxFmtDxt5) {
            uint8_t a_hi = std::max(block[0], block[1]), a_lo = std::min(block[0], block[1]);
            if (a_hi == a_lo)
                a_hi = uint8_t(a_lo + 1);
            block[0] = i % 2 ? a_lo : a_hi;
            block[1] = i % 2 ? a_hi : a_lo;
        }
    }
    return data;
}

// What our image decoder makes of one level, as 0xAARRGGBB words.
std::vector<uint32_t> Decoded(uint32_t format, uint32_t width, uint32_t height,
                              const std::vector<uint8_t>& data) {
    GfxImageDesc desc{};
    desc.width = width;
    desc.height = height;
    desc.level_count = 1;
    desc.format = format;
    desc.pixel.kind = kGfxImageKindCompressed;
    desc.pixel.four_cc = format;
    // The data holds a single level, so it starts at offset 0 and spans the whole vector.
    desc.levels[0] = GfxImageLevel{width, height, 0, data.size()};
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // Fatal gtest assertions need a function returning void, so this helper, like DrawToTarget,
    // can only use EXPECT.
    EXPECT_TRUE(GfxImageLevelToRgba8(desc, data.data(), data.size(), 0, rgba.data()));
    std::vector<uint32_t> out(size_t(width) * height);
    // Reorders R, G, B, A bytes into the word layout of the read-back pixels: 10 20 30 FF becomes
    // 0xFF102030.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 |
                 uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
    return out;
}

// Holds a headless OpenGL device and the declaration for textured quads. SetUp borrows the device
// from f_ and creates decl_; TearDown releases decl_ while f_, a member destroyed later, still
// exists. TearDown also runs after a failed SetUp, hence its null check.
class GlTextureTest : public ::testing::Test {
protected:
    GlTextureTest() : f_(GfxBackend::kOpenGl, WindowBackend::kHeadless) {}
    void SetUp() override {
        ASSERT_EQ(f_.result, kGfxOk);
        dev_ = f_.device;
        ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::TexturedDecl(), &decl_), kGfxOk);
    }
    void TearDown() override {
        if (decl_)
            decl_->Release();
    }

    // Draws `texture` over a width x height render target with alpha (point sampling, white
    // vertices) and reads the target back.
    std::vector<uint32_t> DrawToTarget(GfxTexture* texture, uint32_t width, uint32_t height) {
        std::vector<uint32_t> pixels;
        GfxTexture* target = nullptr;
        EXPECT_EQ(dev_->CreateTexture(width, height, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8,
                                      kGfxPoolDefault, &target, nullptr),
                  kGfxOk);
        // Callers must check the result: an empty vector means that the target could not be
        // created.
        if (!target)
            return pixels;
        GfxSurface* surface = nullptr;
        EXPECT_EQ(target->GetSurfaceLevel(0, &surface), kGfxOk);
        EXPECT_EQ(dev_->SetRenderTarget(0, surface), kGfxOk);
        // An arbitrary background with its own alpha, so pixels that the quad misses do not pass
        // for texels.
        EXPECT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0x12345678u, 1.0f, 0), kGfxOk);
        // Pixel centres lie at whole coordinates, so the quad is shifted by half a pixel to hit
        // texel centres. With width 4 it runs from -0.5 to 3.5, and pixel 0 samples u = 0.5 / 4 =
        // 0.125, the middle of texel 0.
        const float r = float(width) - 0.5f, b = float(height) - 0.5f;
        const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                                        {r, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                                        {-0.5f, b, 0, 1, 0xFFFFFFFFu, 0, 1},
                                        {r, b, 0, 1, 0xFFFFFFFFu, 1, 1}};
        EXPECT_EQ(dev_->SetVertexDeclaration(decl_), kGfxOk);
        EXPECT_EQ(dev_->SetRenderState(kRsZEnable, 0), kGfxOk);
        EXPECT_EQ(dev_->SetTexture(0, texture), kGfxOk);
        EXPECT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(TexturedVertex)), kGfxOk);
        uint32_t w = 0, h = 0;
        // Reads whichever target is bound, so it must come before the back buffer is restored.
        EXPECT_EQ(GfxReadRenderTarget(dev_, &pixels, &w, &h), kGfxOk);
        // Unbinds the texture, which the caller owns and releases later.
        EXPECT_EQ(dev_->SetTexture(0, nullptr), kGfxOk);
        GfxSurface* back = nullptr;
        EXPECT_EQ(dev_->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
        // Puts the back buffer in place before the temporary target is released, so the device is
        // not left drawing to it.
        EXPECT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);
        back->Release();
        surface->Release();
        target->Release();
        return pixels;
    }

    DeviceFixture f_;
    GfxDevice* dev_ = nullptr;
    GfxVertexDeclaration* decl_ = nullptr;
};

// Each case uploads the same blocks to a texture and to the image decoder, draws the texture one
// texel per pixel, and compares the two results.
TEST_F(GlTextureTest, BlockTexturesSampleToTheDecodersColours) {
    struct Case {
        uint32_t format;
        uint32_t side;
    } cases[] = {{kGfxFmtDxt1, 4}, {kGfxFmtDxt1, 8}, {kGfxFmtDxt3, 8}, {kGfxFmtDxt5, 4}, {kGfxFmtDxt5, 8}};
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format 0x" << std::hex << c.format << std::dec << ", side " << c.side);
        const uint32_t blocks = (c.side / 4) * (c.side / 4);
        std::vector<uint8_t> data = BlockData(c.format, blocks, seed++);
        GfxTexture* texture = nullptr;
        ASSERT_EQ(dev_->CreateTexture(c.side, c.side, 1, 0, c.format, kGfxPoolManaged, &texture, nullptr),
                  kGfxOk);
        GfxLockedRect locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
        // The pitch counts a row of blocks, not of texels: 8 x 8 DXT1 has 32 bytes in 2 block
        // rows, so 16. The single memcpy below relies on the pitch having no padding.
        const uint32_t row_bytes = uint32_t(data.size()) / (c.side / 4);
        ASSERT_EQ(locked.pitch, int32_t(row_bytes));
        std::memcpy(locked.bits, data.data(), data.size());
        ASSERT_EQ(texture->UnlockRect(0), kGfxOk);

        std::vector<uint32_t> expected = Decoded(c.format, c.side, c.side, data);
        std::vector<uint32_t> pixels = DrawToTarget(texture, c.side, c.side);
        ASSERT_EQ(pixels.size(), expected.size());
        // End points and explicit alphas are exact; the GL decoder rounds interpolated colours
        // and alphas its own way, within 1 of ours.
        int wrong = 0;
        // Compares channel by channel, since whole words mislead: 0x0100 and 0x00FF differ by 1 as
        // numbers but by 255 in a channel.
        auto close = [](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 32; shift += 8) {
                int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
                if (d < -1 || d > 1)
                    return false;
            }
            return true;
        };
        size_t exact = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            exact += pixels[i] == expected[i];
            // The short circuit makes wrong count just the texels out of tolerance; the first four
            // are printed, the rest only counted.
            if (!close(pixels[i], expected[i]) && wrong++ < 4)
                ADD_FAILURE() << "texel " << i % c.side << ", " << i / c.side << ": " << std::hex << pixels[i]
                              << " instead of " << expected[i];
        }
        EXPECT_EQ(wrong, 0);
        // Keeps the tolerance from hiding a constant offset of 1: at least 4 of 16 texels, or 16
        // of 64, must match exactly.
        EXPECT_GE(exact, pixels.size() / 4) << "end-point texels";
        texture->Release();
    }
}

TEST_F(GlTextureTest, BlockMipLevelsUploadOnTheirOwn) {
    // An 8 x 8 DXT1 texture whose levels are one solid colour each; the minification filter picks
    // the level that a smaller quad shows.
    GfxTexture* texture = nullptr;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 texels a side, hence four levels.
    ASSERT_EQ(dev_->CreateTexture(8, 8, 0, 0, kGfxFmtDxt1, kGfxPoolManaged, &texture, nullptr), kGfxOk);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF}; // red, green, blue, white
    const uint32_t expected[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (uint32_t level = 0; level < 4; ++level) {
        GfxLockedRect locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), kGfxOk);
        // Only level 0 has 2 x 2 blocks; the 4, 2 and 1 texel levels each still occupy one whole
        // 8-byte block.
        const uint32_t rows = level == 0 ? 2 : 1;
        ASSERT_EQ(locked.pitch, int32_t(level == 0 ? 16 : 8));
        for (uint32_t row = 0; row < rows; ++row)
            for (int32_t at = 0; at < locked.pitch; at += 8) {
                uint8_t* block = static_cast<uint8_t*>(locked.bits) + row * locked.pitch + at;
                // All index bits are zero, so each texel takes the first end point, and no
                // interpolation rounding can disturb the exact comparison below.
                Put16(block, colours[level]), Put16(block + 2, 0), std::memset(block + 4, 0, 4);
            }
        ASSERT_EQ(texture->UnlockRect(level), kGfxOk);
    }
    // Point filtering picks a single level; blending between levels would mix their colours.
    ASSERT_EQ(dev_->SetSamplerState(0, kSampMipFilter, kGfxTexfPoint), kGfxOk);
    for (uint32_t level = 0; level < 4; ++level) {
        // The target shrinks with the level: at level 2 the 8 texels span 2 pixels, 4 per pixel,
        // and log2(4) = 2 selects that level.
        const uint32_t side = 8u >> level;
        std::vector<uint32_t> pixels = DrawToTarget(texture, side, side);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels[0], expected[level]) << "level " << level;
        EXPECT_EQ(pixels.back(), expected[level]) << "level " << level;
    }
    texture->Release();
}

} // namespace
