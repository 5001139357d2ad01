// Textures made from image files of every kind in memory, and surfaces saved as BMP files.
#include "gfx_testing.h"

#include "platform/gfx_image.h"
#include "platform/gfx_texture_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using gfxtest::DeviceFixture;
using gfxtest::TexturedVertex;
using namespace plat;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// The tests mix the two sets of constants, for example comparing info.format with a device format,
// which only works while the values are equal.
static_assert(kGfxImageResourceTexture == kGfxRtypeTexture, "image descriptions use the device's type");
static_assert(kGfxImageFmtA8R8G8B8 == kGfxFmtA8R8G8B8 && kGfxImageFmtDxt1 == kGfxFmtDxt1,
              "image descriptions use the device's format codes");

// 3 x 2, top row first, distinct colours and alphas.
const Words kSix = {0xFFFF0000u, 0x8000FF00u, 0x200000FFu, 0x40102030u, 0xC0405060u, 0xFF708090u};

Bytes Bmp(uint32_t w, uint32_t h, const Words& argb) {
    Bytes out;
    EXPECT_TRUE(GfxBmpWrite(w, h, argb.data(), w, &out));
    return out;
}

// 24-bit TGA stored from the bottom: blue, green, red.
Bytes Tga2x2(const Words& top_down) {
    // The 18 zeroed bytes are the TGA header. The fields set below are the image type, the low
    // bytes of width and height, and the bits per texel; the descriptor byte left at zero means
    // that the rows run from the bottom up.
    Bytes b(18, 0);
    b[2] = 2;
    b[12] = 2;
    b[14] = 2;
    b[16] = 24;
    // Writes the bottom row first, so the words go out in the order 2, 3, 0, 1. A reader that
    // ignored the row order would return the picture upside down.
    for (int row : {1, 0})
        for (int x = 0; x < 2; ++x) {
            const uint32_t w = top_down[size_t(row * 2 + x)];
            // The top byte, alpha, is dropped here, so only opaque words can come back unchanged
            // from this image.
            b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)});
        }
    return b;
}

// The caller works out data_bytes for the whole chain of levels: 8 bytes per 4 x 4 block, and at
// least one block per level. The bytes run 5, 18, 31 and so on, so neighbouring blocks differ.
Bytes Dxt1(uint32_t w, uint32_t h, uint32_t levels, size_t data_bytes) {
    GfxImagePixelFormat pixel{};
    EXPECT_TRUE(GfxImagePixelFormatOf(kGfxImageFmtDxt1, &pixel));
    Bytes data(data_bytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 5);
    Bytes file;
    EXPECT_TRUE(GfxDdsWrite(w, h, levels, pixel, data.data(), data.size(), &file, nullptr));
    return file;
}

// Level 0 of a texture as 0xAARRGGBB words, rows from the top.
Words Texels(GfxTexture* texture) {
    // Reads four bytes per texel whatever the description says, so this is only for textures in a
    // 32-bit format such as A8R8G8B8.
    GfxSurfaceDesc desc{};
    EXPECT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
    GfxLockedRect locked{};
    Words out;
    // A failed lock gives an empty result, which fails the caller's comparison instead of reading
    // through a null pointer.
    if (texture->LockRect(0, &locked, nullptr, kGfxLockReadOnly) != kGfxOk)
        return out;
    for (uint32_t y = 0; y < desc.height; ++y) {
        // Steps by pitch in bytes and only then treats the row as words, because the distance
        // between rows may be larger than width * 4.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                            size_t(y) * uint32_t(locked.pitch));
        out.insert(out.end(), row, row + desc.width);
    }
    texture->UnlockRect(0);
    return out;
}

// A file that cannot be opened gives an empty vector, which Decoded then passes on to the decoder
// as zero bytes.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks only whether the path exists, not whether it can be read, so even an empty file left by a
// refused save is found.
bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A saved file decoded back to 0xAARRGGBB words.
Words Decoded(const std::string& path, uint32_t* width, uint32_t* height) {
    const Bytes file = ReadFile(path);
    GfxRgbaImage image;
    const char* reason = "";
    EXPECT_TRUE(GfxImageDecode(file.data(), file.size(), &image, &reason)) << reason;
    *width = image.width;
    *height = image.height;
    // The decoder's pixels are R, G, B, A bytes, while the tests compare words with alpha on top:
    // the bytes 10 20 30 40 become 0x40102030.
    Words out;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        out.push_back(uint32_t(image.pixels[i + 3]) << 24 | uint32_t(image.pixels[i]) << 16 |
                      uint32_t(image.pixels[i + 1]) << 8 | image.pixels[i + 2]);
    return out;
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files. Within one process the same name gives the same path, so a test removes its file when it
// is done.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "velotrek_texture_io_" + std::to_string(getpid()) + "_" + name;
}

// Runs on the recording backend without a window, so these tests cover creation, locking and
// saving but draw nothing.
class TextureIoTest : public ::testing::Test {
protected:
    TextureIoTest() : f_(GfxBackend::kRecording, WindowBackend::kHeadless) {}
    void SetUp() override { ASSERT_EQ(f_.result, kGfxOk); }
    DeviceFixture f_;
};

TEST_F(TextureIoTest, DecodedImagesArriveAsOneA8R8G8B8Level) {
    // All opaque, because the 24-bit TGA made from these words cannot carry alpha. The BMP cases
    // use kSix, whose alphas differ, and so also check that alpha survives.
    const Words quad = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    // The dynamic case shows that usage and pool reach the device as given: its texture is
    // expected back with both values unchanged in the level description.
    struct Case {
        const char* name;
        Bytes file;
        uint32_t usage, pool, width, height, kind;
        Words texels;
    };
    const Case cases[] = {
        {"BMP managed", Bmp(3, 2, kSix), 0, kGfxPoolManaged, 3, 2, kGfxImageFileBmp, kSix},
        {"BMP dynamic", Bmp(3, 2, kSix), kGfxUsageDynamic, kGfxPoolDefault, 3, 2, kGfxImageFileBmp, kSix},
        {"TGA bottom-up", Tga2x2(quad), 0, kGfxPoolManaged, 2, 2, kGfxImageFileTga, quad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxImageInfo info{};
        GfxTexture* texture = nullptr;
        ASSERT_EQ(GfxCreateTextureFromFileInMemory(f_.device, c.file.data(), c.file.size(), c.usage, c.pool,
                                                   &info, &texture),
                  kGfxOk);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.mip_levels, 1u);
        EXPECT_EQ(info.format, kGfxFmtA8R8G8B8);
        EXPECT_EQ(info.file_format, c.kind);
        EXPECT_EQ(texture->GetLevelCount(), 1u);
        GfxSurfaceDesc desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
        EXPECT_EQ(desc.format, kGfxFmtA8R8G8B8);
        EXPECT_EQ(desc.width, c.width);
        EXPECT_EQ(desc.height, c.height);
        EXPECT_EQ(desc.usage, c.usage);
        EXPECT_EQ(desc.pool, c.pool);
        EXPECT_EQ(Texels(texture), c.texels);
        // A count of zero shows that the caller held the only reference, so creating and filling
        // the texture left none behind.
        EXPECT_EQ(texture->Release(), 0u);
    }
}

TEST_F(TextureIoTest, DdsImagesKeepTheirLevelsAndFormat) {
    // Four levels of 8 x 8 DXT1: 2 x 2 blocks of 8 bytes make 32, and the 4 x 4, 2 x 2 and 1 x 1
    // levels take one block of 8 each.
    const Bytes file = Dxt1(8, 8, 4, 32 + 8 + 8 + 8);
    GfxImageInfo info{};
    GfxTexture* texture = nullptr;
    ASSERT_EQ(GfxCreateTextureFromFileInMemory(f_.device, file.data(), file.size(), 0, kGfxPoolManaged, &info,
                                               &texture),
              kGfxOk);
    EXPECT_EQ(info.file_format, kGfxImageFileDds);
    EXPECT_EQ(info.mip_levels, 4u);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
    EXPECT_EQ(desc.format, kGfxFmtDxt1);
    EXPECT_EQ(desc.width, 8u);
    // The texture is the DDS path's: the same block bytes at level 0.
    GfxLockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, kGfxLockReadOnly), kGfxOk);
    // The 16 bytes are the first row of level 0, two blocks of 8 bytes. Staying within one row
    // keeps the comparison independent of the pitch. In the file the same blocks start right after
    // the header.
    EXPECT_EQ(Bytes(static_cast<const uint8_t*>(locked.bits), static_cast<const uint8_t*>(locked.bits) + 16),
              Bytes(file.begin() + long(kGfxDdsHeaderBytes), file.begin() + long(kGfxDdsHeaderBytes) + 16));
    texture->UnlockRect(0);
    texture->Release();
    // Info may be null.
    ASSERT_EQ(GfxCreateTextureFromFileInMemory(f_.device, file.data(), file.size(), 0, kGfxPoolManaged,
                                               nullptr, &texture),
              kGfxOk);
    texture->Release();
}

TEST_F(TextureIoTest, RefusedImagesAndCallsMakeNoTexture) {
    const Bytes bmp = Bmp(3, 2, kSix);
    const Bytes dds = Dxt1(8, 8, 2, 32 + 8);
    // The size is large enough to hold a header, so the refusal has to come from the contents and
    // not from a short buffer.
    const Bytes garbage(100, 0x42);
    // The size is kept apart from the file so that a case can pass one byte less than the image
    // holds. A null file stands for a null data pointer.
    struct Case {
        const char* name;
        GfxDevice* device;
        const Bytes* file;
        size_t size;
        uint32_t usage, pool;
        GfxResult result;
        bool described; // the header could be read
    };
    const Case cases[] = {
        {"garbage", f_.device, &garbage, garbage.size(), 0, kGfxPoolManaged, kGfxErrInvalidCall, false},
        {"truncated BMP", f_.device, &bmp, bmp.size() - 1, 0, kGfxPoolManaged, kGfxErrInvalidCall, false},
        {"truncated DDS", f_.device, &dds, dds.size() - 1, 0, kGfxPoolManaged, kGfxErrInvalidCall, false},
        {"no bytes", f_.device, nullptr, 0, 0, kGfxPoolManaged, kGfxErrInvalidCall, false},
        {"no device", nullptr, &bmp, bmp.size(), 0, kGfxPoolManaged, kGfxErrInvalidCall, false},
        // The device's own answers: render targets live in the default pool only.
        {"BMP as managed target", f_.device, &bmp, bmp.size(), kGfxUsageRenderTarget, kGfxPoolManaged,
         kGfxErrInvalidCall, true},
        {"DDS as managed target", f_.device, &dds, dds.size(), kGfxUsageRenderTarget, kGfxPoolManaged,
         kGfxErrInvalidCall, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The nines and the non-null texture pointer below are leftovers that a refused call has
        // to overwrite. If it returned without touching its outputs, both checks after it would
        // fail.
        GfxImageInfo info{9, 9, 9, 9, 9, 9, 9};
        GfxTexture* texture = reinterpret_cast<GfxTexture*>(&info);
        EXPECT_EQ(GfxCreateTextureFromFileInMemory(c.device, c.file ? c.file->data() : nullptr, c.size,
                                                   c.usage, c.pool, &info, &texture),
                  c.result);
        EXPECT_EQ(texture, nullptr);
        // An image that is refused, or a call without a device, leaves a zeroed description. When
        // only the device says no, the image was already read, so its width is still reported: 3
        // for the BMP and 8 for the DDS.
        EXPECT_EQ(info.width, c.described ? (c.file == &bmp ? 3u : 8u) : 0u);
    }
    // Without a place for the texture the call is refused, even though the image and the device
    // are both good.
    GfxImageInfo info{};
    EXPECT_EQ(GfxCreateTextureFromFileInMemory(f_.device, bmp.data(), bmp.size(), 0, kGfxPoolManaged, &info,
                                               nullptr),
              kGfxErrInvalidCall);
}

TEST_F(TextureIoTest, LockableSurfacesSaveAsBmp) {
    struct Case {
        const char* name;
        uint32_t format;
        // When set, the save gets a null rectangle, which means the whole surface, and the rect
        // field is not used.
        bool whole;
        // Left, top, right, bottom, with right and bottom exclusive. {1, 0, 3, 2} takes columns 1
        // and 2 of both rows, which are words 1, 2, 4 and 5 of kSix, and saves as 2 x 2.
        GfxRect rect;
        uint32_t width, height;
        Words expect;
    };
    // The surface holds kSix; X8R8G8B8 saves opaque whatever the unused byte holds.
    const Case cases[] = {
        {"whole A8R8G8B8", kGfxFmtA8R8G8B8, true, {}, 3, 2, kSix},
        {"rectangle", kGfxFmtA8R8G8B8, false, {1, 0, 3, 2}, 2, 2, {kSix[1], kSix[2], kSix[4], kSix[5]}},
        {"bottom row", kGfxFmtA8R8G8B8, false, {0, 1, 3, 2}, 3, 1, {kSix[3], kSix[4], kSix[5]}},
        {"X8R8G8B8",
         kGfxFmtX8R8G8B8,
         true,
         {},
         3,
         2,
         {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF102030u, 0xFF405060u, 0xFF708090u}},
    };
    const std::string path = TempPath("lockable.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxSurface* surface = nullptr;
        ASSERT_EQ(
            f_.device->CreateOffscreenPlainSurface(3, 2, c.format, kGfxPoolSystemMem, &surface, nullptr),
            kGfxOk);
        GfxLockedRect locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), kGfxOk);
        // Copies row by row, 3 texels * 4 bytes = 12, because the surface's pitch may be larger
        // than that. Row y starts at word y * 3 of kSix.
        for (uint32_t y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch), &kSix[y * 3],
                        12);
        // The surface has to be unlocked before the save, which locks it itself and is refused
        // while another lock is held.
        ASSERT_EQ(surface->UnlockRect(), kGfxOk);
        ASSERT_EQ(GfxSaveSurfaceToFile(path.c_str(), kGfxImageFileBmp, surface, c.whole ? nullptr : &c.rect),
                  kGfxOk);
        uint32_t w = 0, h = 0;
        EXPECT_EQ(Decoded(path, &w, &h), c.expect);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        surface->Release();
        // The next case saves to the same path, so removing the file keeps an old picture from
        // being decoded in place of a missing one.
        std::remove(path.c_str());
    }
}

TEST_F(TextureIoTest, RefusedSavesWriteNoFile) {
    GfxSurface* argb = nullptr;
    GfxSurface* r5g6b5 = nullptr;
    ASSERT_EQ(
        f_.device->CreateOffscreenPlainSurface(4, 4, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &argb, nullptr),
        kGfxOk);
    ASSERT_EQ(
        f_.device->CreateOffscreenPlainSurface(4, 4, kGfxFmtR5G6B5, kGfxPoolSystemMem, &r5g6b5, nullptr),
        kGfxOk);
    const std::string path = TempPath("refused.bmp");
    // The folder in this path does not exist, so the file cannot be opened. The arguments
    // themselves are valid, which is why the expected result is kGfxFail and not
    // kGfxErrInvalidCall.
    const std::string no_folder = TempPath("missing_folder/refused.bmp");
    // On the 4 x 4 surface the first reaches column 5, the second has left equal to right and so
    // no width, and the third starts left of the surface. A rectangle is refused, not clipped to
    // fit.
    const GfxRect outside{2, 2, 5, 4}, empty{1, 1, 1, 3}, negative{-1, 0, 2, 2};
    struct Case {
        const char* name;
        const char* path;
        uint32_t file_format;
        GfxSurface* surface;
        const GfxRect* rect;
        GfxResult result;
    };
    const Case cases[] = {
        {"no path", nullptr, kGfxImageFileBmp, argb, nullptr, kGfxErrInvalidCall},
        {"no surface", path.c_str(), kGfxImageFileBmp, nullptr, nullptr, kGfxErrInvalidCall},
        {"JPEG", path.c_str(), kGfxImageFileJpg, argb, nullptr, kGfxErrInvalidCall},
        {"DDS", path.c_str(), kGfxImageFileDds, argb, nullptr, kGfxErrInvalidCall},
        {"R5G6B5", path.c_str(), kGfxImageFileBmp, r5g6b5, nullptr, kGfxErrInvalidCall},
        {"rectangle outside", path.c_str(), kGfxImageFileBmp, argb, &outside, kGfxErrInvalidCall},
        {"empty rectangle", path.c_str(), kGfxImageFileBmp, argb, &empty, kGfxErrInvalidCall},
        {"negative rectangle", path.c_str(), kGfxImageFileBmp, argb, &negative, kGfxErrInvalidCall},
        {"unwritable path", no_folder.c_str(), kGfxImageFileBmp, argb, nullptr, kGfxFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GfxSaveSurfaceToFile(c.path, c.file_format, c.surface, c.rect), c.result);
        // All cases look at the same path, so a file left behind by one would also fail the cases
        // after it.
        EXPECT_FALSE(Exists(path));
    }
    // A surface that is locked already cannot be read.
    GfxLockedRect locked{};
    // This lock stays open across the save, and the same surface and path are otherwise valid, so
    // the lock alone causes the refusal.
    ASSERT_EQ(argb->LockRect(&locked, nullptr, 0), kGfxOk);
    EXPECT_EQ(GfxSaveSurfaceToFile(path.c_str(), kGfxImageFileBmp, argb, nullptr), kGfxErrInvalidCall);
    EXPECT_FALSE(Exists(path));
    argb->UnlockRect();
    argb->Release();
    r5g6b5->Release();
}

// ---- on the GPU ----------------------------------------------------------------------------

class TextureIoGlTest : public ::testing::Test {
protected:
    // The back buffer is 64 x 32. The back buffer test below relies on this size, and since the
    // two sides differ, a swapped width and height would show.
    TextureIoGlTest() : f_(GfxBackend::kOpenGl, WindowBackend::kHeadless, 64, 32) {}
    void SetUp() override {
        ASSERT_EQ(f_.result, kGfxOk);
        dev_ = f_.device;
    }
    DeviceFixture f_;
    // Borrowed from f_, which owns the device, so the tests do not release it. It is set only
    // after the fixture has reported success.
    GfxDevice* dev_ = nullptr;
};

TEST_F(TextureIoGlTest, DecodedTexelsReachThePixels) {
    const Bytes bmp = Bmp(3, 2, kSix);
    GfxTexture* texture = nullptr;
    ASSERT_EQ(
        GfxCreateTextureFromFileInMemory(dev_, bmp.data(), bmp.size(), 0, kGfxPoolManaged, nullptr, &texture),
        kGfxOk);
    // Drawn texel for pixel over a 3 x 2 A8R8G8B8 target, point sampled, white vertices.
    GfxTexture* target = nullptr;
    ASSERT_EQ(dev_->CreateTexture(3, 2, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &target,
                                  nullptr),
              kGfxOk);
    GfxSurface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), kGfxOk);
    ASSERT_EQ(dev_->SetRenderTarget(0, surface), kGfxOk);
    // The clear colour is not one of the colours in kSix, so a texel that the quad misses shows up
    // in the comparison.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0x12345678u, 1.0f, 0), kGfxOk);
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::TexturedDecl(), &decl), kGfxOk);
    // Pixel centres lie at whole coordinates, so a quad from -0.5 to 2.5 covers exactly the
    // columns 0, 1 and 2. At column 0 the texture coordinate is 0.5 / 3, the centre of the first
    // texel. Without the half-pixel shift the samples would fall on the edges between texels.
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                                    {2.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                                    {-0.5f, 1.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                                    {2.5f, 1.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    EXPECT_EQ(dev_->SetVertexDeclaration(decl), kGfxOk);
    EXPECT_EQ(dev_->SetRenderState(kRsZEnable, 0), kGfxOk);
    EXPECT_EQ(dev_->SetTexture(0, texture), kGfxOk);
    // Two strip triangles share the middle two vertices, which is why the corners run top left,
    // top right, bottom left, bottom right.
    EXPECT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(TexturedVertex)), kGfxOk);
    Words pixels;
    uint32_t w = 0, h = 0;
    // Takes no surface and reads the target that is currently set, so it must run before the back
    // buffer is put back below.
    ASSERT_EQ(GfxReadRenderTarget(dev_, &pixels, &w, &h), kGfxOk);
    EXPECT_EQ(pixels, kSix);

    // The same target saved as a file: read back through the device, rows from the top.
    const std::string path = TempPath("target.bmp");
    ASSERT_EQ(GfxSaveSurfaceToFile(path.c_str(), kGfxImageFileBmp, surface, nullptr), kGfxOk);
    EXPECT_EQ(Decoded(path, &w, &h), kSix);
    std::remove(path.c_str());

    // The texture and the target are taken off the device before the test releases them, so
    // neither is still in use by the device state when its last reference here goes away.
    EXPECT_EQ(dev_->SetTexture(0, nullptr), kGfxOk);
    GfxSurface* back = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
    EXPECT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);
    // GetBackBuffer hands out a reference of its own, which the test gives back. The same holds
    // for the surface from GetSurfaceLevel, which is released apart from its texture.
    back->Release();
    surface->Release();
    target->Release();
    decl->Release();
    texture->Release();
}

TEST_F(TextureIoGlTest, ClearedBackBufferAndFilledTargetSaveAsDrawn) {
    // Back buffer (X8R8G8B8, 64 x 32): one colour, another in the top-left 8 x 4, so a flipped
    // or shifted file shows.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0x00336699u, 1.0f, 0), kGfxOk);
    const GfxClearRect corner{0, 0, 8, 4};
    ASSERT_EQ(dev_->Clear(1, &corner, kGfxClearTarget, 0x80C08040u, 1.0f, 0), kGfxOk);
    GfxSurface* back = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
    const std::string path = TempPath("back.bmp");
    ASSERT_EQ(GfxSaveSurfaceToFile(path.c_str(), kGfxImageFileBmp, back, nullptr), kGfxOk);
    uint32_t w = 0, h = 0;
    const Words saved = Decoded(path, &w, &h);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 32u);
    // The size is checked with ASSERT because the loop below indexes the words directly and would
    // run past the end of a short result.
    ASSERT_EQ(saved.size(), 64u * 32u);
    // ASSERT stops at the first wrong pixel and prints its position, instead of reporting up to
    // 2048 failures for one flipped picture.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(saved[y * w + x], x < 8 && y < 4 ? 0xFFC08040u : 0xFF336699u) << x << ", " << y;
    // A rectangle across the corner's edge.
    const GfxRect across{6, 2, 10, 6};
    ASSERT_EQ(GfxSaveSurfaceToFile(path.c_str(), kGfxImageFileBmp, back, &across), kGfxOk);
    const Words part = Decoded(path, &w, &h);
    ASSERT_EQ(w, 4u);
    ASSERT_EQ(h, 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(part[y * 4 + x], x < 2 && y < 2 ? 0xFFC08040u : 0xFF336699u) << x << ", " << y;
    back->Release();

    // A render-target texture filled by rectangles keeps its alpha.
    GfxTexture* target = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &target,
                                  nullptr),
              kGfxOk);
    GfxSurface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), kGfxOk);
    // A null rectangle fills the whole surface, so this has to come before the smaller fill, which
    // it would otherwise cover.
    ASSERT_EQ(dev_->ColorFill(surface, nullptr, 0x40112233u), kGfxOk);
    const GfxRect bottom_right{2, 2, 4, 4};
    ASSERT_EQ(dev_->ColorFill(surface, &bottom_right, 0xC0AABBCCu), kGfxOk);
    ASSERT_EQ(GfxSaveSurfaceToFile(path.c_str(), kGfxImageFileBmp, surface, nullptr), kGfxOk);
    const Words filled = Decoded(path, &w, &h);
    // Confirms 4 * 4 words before the loop indexes them. The two fills use the alphas 40 and C0,
    // so a save that forced alpha to opaque would fail in both areas.
    ASSERT_EQ(filled.size(), 16u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(filled[y * 4 + x], x >= 2 && y >= 2 ? 0xC0AABBCCu : 0x40112233u) << x << ", " << y;
    surface->Release();
    target->Release();
    // The three saves above share this path, each replacing the file before it, so one removal at
    // the end is enough.
    std::remove(path.c_str());
}

} // namespace
