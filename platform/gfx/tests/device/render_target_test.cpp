// Render targets of every kind: float formats, depth textures that are also sampled, standalone
// render-target and depth-stencil surfaces, stretch copies between targets and format checks.
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gfxtest::DeviceFixture;
using gfxtest::ScreenVertex;
using gfxtest::TexturedVertex;
using namespace plat;

// Packed with alpha in the top byte, then red, green and blue, so read-back pixels can be compared
// with it as whole words.
constexpr uint32_t kBlack = 0xFF000000u;

// Reads a surface through GfxReadRenderTarget by making it render target 0 for the read.
std::vector<uint32_t> ReadSurface(GfxDevice* device, GfxSurface* surface) {
    // GetRenderTarget hands out a reference of its own, which is why the function ends with a
    // Release on it.
    GfxSurface* previous = nullptr;
    EXPECT_EQ(device->GetRenderTarget(0, &previous), kGfxOk);
    EXPECT_EQ(device->SetRenderTarget(0, surface), kGfxOk);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(GfxReadRenderTarget(device, &pixels, nullptr, nullptr), kGfxOk);
    // Putting the old target back keeps the caller's colour target unchanged. Setting a target
    // also resets viewport and scissor to the target's full size, so a caller that needs its own
    // rectangles must set them again after the read.
    EXPECT_EQ(device->SetRenderTarget(0, previous), kGfxOk);
    previous->Release();
    return pixels;
}

// Runs a test on one headless device, with the two vertex declarations that the draw helpers
// switch between. Fill draws plain coloured quads for writing colour and depth, Blit draws a
// texture so that its content can be read back as pixels.
class RenderTargetTest : public ::testing::Test {
protected:
    // The default argument lets plain TEST_F cases construct the fixture on OpenGL, while a
    // derived fixture can pass another backend.
    explicit RenderTargetTest(GfxBackend kind = GfxBackend::kOpenGl) : f_(kind, WindowBackend::kHeadless) {}
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body but still run TearDown, so dev_
        // and the declarations may still be null there.
        ASSERT_EQ(f_.result, kGfxOk);
        dev_ = f_.device;
        ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::ScreenDecl(), &screen_decl_), kGfxOk);
        ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::TexturedDecl(), &textured_decl_), kGfxOk);
        // Depth starts at the far value 1.0, so a first draw at a smaller z passes the depth test.
        ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, kBlack, 1.0f, 0), kGfxOk);
    }
    void TearDown() override {
        // The declarations go before the device does: f_ is destroyed with the fixture object,
        // which happens after TearDown. The null checks cover a SetUp that stopped half way.
        if (screen_decl_)
            screen_decl_->Release();
        if (textured_decl_)
            textured_decl_->Release();
    }

    // Creates a single-level texture in the default pool and passes its reference to the caller,
    // who must release it. A failure is recorded without stopping the test, so callers that go on
    // to use the result should check it for null.
    GfxTexture* Texture(uint32_t width, uint32_t height, uint32_t usage, uint32_t format) {
        GfxTexture* texture = nullptr;
        EXPECT_EQ(dev_->CreateTexture(width, height, 1, usage, format, kGfxPoolDefault, &texture, nullptr),
                  kGfxOk);
        return texture;
    }
    // Returns level 0 with a reference that the caller releases separately from the texture. The
    // tests that expect a texture's count to reach 0 release this surface first.
    static GfxSurface* Level(GfxTexture* texture) {
        GfxSurface* surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), kGfxOk);
        return surface;
    }

    // Draws a rectangle of one colour at a constant depth with the current render states. Depth
    // test and compare function are up to the caller, so the same helper can show a quad being
    // hidden or shown.
    void Fill(float x0, float y0, float x1, float y1, float z, uint32_t color) {
        ScreenVertex quad[6];
        gfxtest::Quad(quad, x0, y0, x1, y1, color);
        // The corners come from the shared Quad helper, and z is then overwritten in the six
        // vertices so that the whole quad lies at one depth.
        for (ScreenVertex& v : quad)
            v.z = z;
        ASSERT_EQ(dev_->SetVertexDeclaration(screen_decl_), kGfxOk);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof(ScreenVertex)), kGfxOk);
    }

    // Draws `texture` point-sampled over pixels [0, w) x [0, h) of the current target.
    void Blit(GfxBaseTexture* texture, float w, float h) {
        // The half-pixel shift puts texel centres on pixel centres, which lie at whole coordinates
        // for these vertices. With w = 8 the quad runs from -0.5 to 7.5, so pixel 0 gets u = 0.5 /
        // 8 = 0.0625, the middle of texel 0. Without the shift the samples would fall on texel
        // borders.
        const float l = -0.5f, t = -0.5f, r = w - 0.5f, b = h - 0.5f;
        // Corners in strip order: top left, top right, bottom left, bottom right. The vertices are
        // white, so multiplying by the vertex colour leaves the sampled value as it is.
        const TexturedVertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                                        {r, t, 0, 1, 0xFFFFFFFFu, 1, 0},
                                        {l, b, 0, 1, 0xFFFFFFFFu, 0, 1},
                                        {r, b, 0, 1, 0xFFFFFFFFu, 1, 1}};
        ASSERT_EQ(dev_->SetVertexDeclaration(textured_decl_), kGfxOk);
        ASSERT_EQ(dev_->SetTexture(0, texture), kGfxOk);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(TexturedVertex)), kGfxOk);
        // Clears the stage again so that later draws and target changes do not find the texture
        // still bound for sampling.
        ASSERT_EQ(dev_->SetTexture(0, nullptr), kGfxOk);
    }

    DeviceFixture f_;
    // Borrowed from f_, which is why TearDown does not release it.
    GfxDevice* dev_ = nullptr;
    GfxVertexDeclaration* screen_decl_ = nullptr;
    GfxVertexDeclaration* textured_decl_ = nullptr;
};

// Takes a texture of each float format through both ways of looking at it: read back directly as a
// render target, then sampled into the back buffer. The two differ in what they give for channels
// the format lacks.
TEST_F(RenderTargetTest, FloatTargetsClearDrawAndReadBackInTheirChannels) {
    struct Case {
        uint32_t format;
        uint32_t channels;
        uint32_t expected; // of a clear to 0x80402010
    };
    // The clear colour has alpha 80, red 40, green 20 and blue 10. In a direct read missing colour
    // channels come back as 0 and missing alpha as FF, so a red-only format gives FF400000 and a
    // red-green one FF402000. The four-channel formats return the colour whole.
    const Case cases[] = {
        {kGfxFmtR16F, 1, 0xFF400000u},          {kGfxFmtG16R16F, 2, 0xFF402000u},
        {kGfxFmtA16B16G16R16F, 4, 0x80402010u}, {kGfxFmtR32F, 1, 0xFF400000u},
        {kGfxFmtG32R32F, 2, 0xFF402000u},       {kGfxFmtA32B32G32R32F, 4, 0x80402010u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        GfxTexture* texture = Texture(8, 4, kGfxUsageRenderTarget, c.format);
        ASSERT_NE(texture, nullptr);
        GfxSurface* level = Level(texture);
        ASSERT_EQ(dev_->SetRenderTarget(0, level), kGfxOk);
        ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0x80402010u, 1.0f, 0), kGfxOk);
        // The depth surface from SetUp is still bound. With depth testing off, its content cannot
        // decide what reaches the float target.
        ASSERT_EQ(dev_->SetRenderState(kRsZEnable, 0), kGfxOk);
        // Covers the right half, columns 4 to 7, and leaves the left half with the clear colour.
        Fill(4, 0, 8, 4, 0.0f, 0xFFFF8000u);
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(GfxReadRenderTarget(dev_, &pixels, &w, &h), kGfxOk);
        ASSERT_EQ(w * h, 32u);
        // Pixel 0 lies in the half that was only cleared, pixel 31 is the last one of the 8 x 4
        // target and lies in the drawn half.
        EXPECT_EQ(pixels[0], c.expected);
        // Red is the one channel that all six formats store, so the check masks out the rest.
        EXPECT_EQ(pixels[31] & 0x00FF0000u, 0x00FF0000u) << "the drawn half";

        // Sampled into the back buffer, missing channels read as 1.
        GfxSurface* back = nullptr;
        // The texture has to leave render target 0 before it is sampled, otherwise the draw would
        // read the image it writes to.
        ASSERT_EQ(dev_->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);
        Blit(texture, 8, 4);
        uint32_t sampled = f_.Pixels()[0];
        // For a red-only format the sampled pixel has red 40, green FF and blue FF. A two-channel
        // format gives green 20 and blue FF, and a four-channel one gives 20 and 10.
        EXPECT_EQ(sampled & 0x00FF0000u, 0x00400000u);
        EXPECT_EQ(sampled & 0x0000FF00u, c.channels >= 2 ? 0x00002000u : 0x0000FF00u);
        EXPECT_EQ(sampled & 0x000000FFu, c.channels >= 4 ? 0x00000010u : 0x000000FFu);
        // Depth testing goes back on before the next format takes its turn on the same device.
        ASSERT_EQ(dev_->SetRenderState(kRsZEnable, 1), kGfxOk);
        back->Release();
        level->Release();
        // Release returns the remaining count, so 0 shows that no reference was left behind by the
        // binding, the level or the draw.
        EXPECT_EQ(texture->Release(), 0u);
    }
}

// Uses a depth texture first as the depth surface of a draw and then as an ordinary texture, so
// the values the depth test wrote become visible as colours.
TEST_F(RenderTargetTest, DepthTexturesTakeTheDepthTestAndSampleTheirDepth) {
    for (uint32_t format : {kGfxFmtD24S8, kGfxFmtIntz, kGfxFmtD24X8, kGfxFmtD16}) {
        SCOPED_TRACE(format);
        GfxTexture* color = Texture(16, 8, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8);
        GfxTexture* depth = Texture(16, 8, kGfxUsageDepthStencil, format);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->GetLevelCount(), 1u);
        GfxLockedRect locked;
        EXPECT_EQ(depth->LockRect(0, &locked, nullptr, 0), kGfxErrInvalidCall) << "no CPU copy";
        GfxSurface* color_level = Level(color);
        GfxSurface* depth_level = Level(depth);
        GfxSurface* back = nullptr;
        // Both current surfaces are fetched here because they must be bound again before the depth
        // texture can be sampled.
        ASSERT_EQ(dev_->GetRenderTarget(0, &back), kGfxOk);
        GfxSurface* auto_depth = nullptr;
        ASSERT_EQ(dev_->GetDepthStencilSurface(&auto_depth), kGfxOk);

        ASSERT_EQ(dev_->SetRenderTarget(0, color_level), kGfxOk);
        ASSERT_EQ(dev_->SetDepthStencilSurface(depth_level), kGfxOk);
        uint32_t flags = kGfxClearTarget | kGfxClearZBuffer;
        // D24S8 and INTZ have stencil bits, D24X8 and D16 have none. Asking to clear stencil on
        // the latter two is refused, so the clear that follows leaves the stencil flag out and
        // works for the four formats alike.
        bool stencil = format == kGfxFmtD24S8 || format == kGfxFmtIntz;
        EXPECT_EQ(dev_->Clear(0, nullptr, flags | kGfxClearStencil, kBlack, 1.0f, 0),
                  stencil ? kGfxOk : kGfxErrInvalidCall);
        ASSERT_EQ(dev_->Clear(0, nullptr, flags, kBlack, 1.0f, 0), kGfxOk);
        // With a strict less, 0.2 passes against the cleared 1.0. The second quad at 0.6 then
        // fails over the first, as 0.6 < 0.2 is false, and passes on the right, where 1.0 still
        // stands.
        ASSERT_EQ(dev_->SetRenderState(kRsZFunc, kGfxCmpLess), kGfxOk);
        Fill(0, 0, 8, 8, 0.2f, 0xFFFF0000u);
        Fill(0, 0, 16, 8, 0.6f, 0xFF0000FFu); // hidden where the first quad lies
        std::vector<uint32_t> drawn = ReadSurface(dev_, color_level);
        // Row 4 of a 16-pixel-wide target: column 2 lies under both quads, column 12 under the
        // second alone.
        EXPECT_EQ(drawn[4 * 16 + 2], 0xFFFF0000u);
        EXPECT_EQ(drawn[4 * 16 + 12], 0xFF0000FFu);

        // The same texture sampled: depth 0.2 and 0.6 in every channel.
        ASSERT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);
        // The depth texture must be off the depth binding before it is sampled, or the draw would
        // use one image both ways.
        ASSERT_EQ(dev_->SetDepthStencilSurface(auto_depth), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsZEnable, 0), kGfxOk);
        Blit(depth, 16, 8);
        std::vector<uint32_t> pixels = f_.Pixels();
        // The index steps by the back buffer's width of 64 here, not by the 16 of the texture.
        EXPECT_EQ(pixels[4 * 64 + 2], 0xFF333333u);  // 0.2 x 255 = 51
        EXPECT_EQ(pixels[4 * 64 + 12], 0xFF999999u); // 0.6 x 255 = 153
        ASSERT_EQ(dev_->SetRenderState(kRsZEnable, 1), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsZFunc, kGfxCmpLessEqual), kGfxOk);
        // These four references come from Level and the Get calls. They are dropped before the
        // textures, so that the last Release on the depth texture can return 0.
        for (GfxSurface* s : {color_level, depth_level, back, auto_depth})
            s->Release();
        color->Release();
        EXPECT_EQ(depth->Release(), 0u);
    }
}

// Follows one small colour target and one larger depth surface, both made without a texture,
// through binding, drawing, unbinding and refusal. The order matters, since later steps rely on
// the bindings left by earlier ones.
TEST_F(RenderTargetTest, StandaloneSurfacesAndTargetChangesResetViewportAndScissor) {
    GfxSurface* target = nullptr;
    GfxSurface* depth = nullptr;
    ASSERT_EQ(dev_->CreateRenderTarget(16, 8, kGfxFmtX8R8G8B8, 0, 0, 0, &target, nullptr), kGfxOk);
    ASSERT_EQ(dev_->CreateDepthStencilSurface(32, 16, kGfxFmtD24S8, 0, 0, 0, &depth, nullptr), kGfxOk);
    GfxLockedRect locked;
    EXPECT_EQ(target->LockRect(&locked, nullptr, 0), kGfxErrInvalidCall);
    // A scissor that differs from the target's size, so that the right edge of 16 found afterwards
    // proves a reset and not a leftover 3.
    GfxRect small{1, 1, 3, 3};
    ASSERT_EQ(dev_->SetScissorRect(&small), kGfxOk);
    ASSERT_EQ(dev_->SetRenderTarget(0, target), kGfxOk);
    GfxViewport vp;
    GfxRect scissor;
    ASSERT_EQ(dev_->GetViewport(&vp), kGfxOk);
    ASSERT_EQ(dev_->GetScissorRect(&scissor), kGfxOk);
    EXPECT_EQ(vp.width, 16u);
    EXPECT_EQ(vp.height, 8u);
    EXPECT_EQ(scissor.right, 16);
    EXPECT_EQ(scissor.bottom, 8);
    GfxSurface* held = nullptr;
    ASSERT_EQ(dev_->GetDepthStencilSurface(&held), kGfxOk);
    EXPECT_NE(held, depth) << "changing the colour target keeps the depth surface";
    held->Release();

    // A larger depth surface serves a smaller target.
    ASSERT_EQ(dev_->SetDepthStencilSurface(depth), kGfxOk);
    // A cleared depth of 0.5 separates the two quads that follow. The left one at 0.75 fails and
    // leaves black, the right one at 0.25 passes and turns green.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, kBlack, 0.5f, 0),
              kGfxOk);
    Fill(0, 0, 8, 8, 0.75f, 0xFFFF0000u); // behind the cleared depth
    Fill(8, 0, 16, 8, 0.25f, 0xFF00FF00u);
    std::vector<uint32_t> pixels = ReadSurface(dev_, target);
    EXPECT_EQ(pixels[4 * 16 + 2], kBlack);
    EXPECT_EQ(pixels[4 * 16 + 12], 0xFF00FF00u);

    // Without a depth surface nothing is depth tested and depth cannot be cleared.
    ASSERT_EQ(dev_->SetDepthStencilSurface(nullptr), kGfxOk);
    // held still has the pointer from the earlier call, so the null check after this line shows
    // that a failed get clears its output.
    EXPECT_EQ(dev_->GetDepthStencilSurface(&held), kGfxErrNotFound);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(dev_->Clear(0, nullptr, kGfxClearZBuffer, 0, 1.0f, 0), kGfxErrInvalidCall);
    // The same quad that was hidden at depth 0.75 now appears, since there is no depth value left
    // to compare with.
    Fill(0, 0, 8, 8, 0.75f, 0xFFFF0000u);
    EXPECT_EQ(ReadSurface(dev_, target)[4 * 16 + 2], 0xFFFF0000u);

    // Colour surfaces are no depth surfaces and depth surfaces no render targets.
    EXPECT_EQ(dev_->SetDepthStencilSurface(target), kGfxErrInvalidCall);
    EXPECT_EQ(dev_->SetRenderTarget(0, depth), kGfxErrInvalidCall);
    // Shared by the next three creations; it must still be null after them, so a refusal hands out
    // no surface.
    GfxSurface* refused = nullptr;
    EXPECT_EQ(dev_->CreateRenderTarget(8, 8, kGfxFmtL8, 0, 0, 0, &refused, nullptr), kGfxErrInvalidCall);
    // This refusal has its own result, not available, where its neighbours report an invalid call.
    EXPECT_EQ(dev_->CreateRenderTarget(8, 8, kGfxFmtA8R8G8B8, 4, 0, 0, &refused, nullptr),
              kGfxErrNotAvailable);
    // INTZ exists as a texture format only, which agrees with the format check table further down.
    EXPECT_EQ(dev_->CreateDepthStencilSurface(8, 8, kGfxFmtIntz, 0, 0, 0, &refused, nullptr),
              kGfxErrInvalidCall);
    EXPECT_EQ(refused, nullptr);
    GfxTexture* no_texture = nullptr;
    // Three mismatches in turn: depth usage with a colour format, a depth format in the managed
    // pool, and a depth format without depth usage.
    EXPECT_EQ(dev_->CreateTexture(8, 8, 1, kGfxUsageDepthStencil, kGfxFmtA8R8G8B8, kGfxPoolDefault,
                                  &no_texture, nullptr),
              kGfxErrInvalidCall);
    EXPECT_EQ(dev_->CreateTexture(8, 8, 1, kGfxUsageDepthStencil, kGfxFmtD24S8, kGfxPoolManaged, &no_texture,
                                  nullptr),
              kGfxErrInvalidCall);
    EXPECT_EQ(dev_->CreateTexture(8, 8, 1, 0, kGfxFmtD24S8, kGfxPoolDefault, &no_texture, nullptr),
              kGfxErrInvalidCall);

    GfxSurface* back = nullptr;
    // The target has to leave slot 0 before its count can be expected to fall to 0. The depth
    // surface was already unbound above.
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);
    back->Release();
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_EQ(depth->Release(), 0u);
}

// The source pixels have eight distinct colours, so a copy that picks a wrong row or column shows
// up as a wrong value.
TEST_F(RenderTargetTest, StretchRectCopiesRectanglesBetweenTargetsWithPointFiltering) {
    // A 4 x 2 source of eight colours, one clear rectangle per pixel.
    GfxTexture* source = Texture(4, 2, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8);
    GfxTexture* dest = Texture(8, 4, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8);
    GfxSurface* from = Level(source);
    GfxSurface* to = Level(dest);
    GfxSurface* back = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &back), kGfxOk);
    uint32_t colors[8];
    ASSERT_EQ(dev_->SetRenderTarget(0, from), kGfxOk);
    for (int i = 0; i < 8; ++i) {
        // Red rises in steps of 20 hex and blue in steps of 10 hex: index 5 gives FFC00050. At
        // index 7 red would be 100 hex, whose bit falls into the alpha byte that is already full,
        // leaving FF000070, still unlike the others.
        colors[i] = 0xFF000000u | uint32_t(0x20 * (i + 1)) << 16 | uint32_t(0x10 * i);
        // Right and bottom are exclusive, so index 6 clears column 2 of row 1 with the rectangle
        // 2, 1, 3, 2.
        GfxClearRect rect{i % 4, i / 4, i % 4 + 1, i / 4 + 1};
        ASSERT_EQ(dev_->Clear(1, &rect, kGfxClearTarget, colors[i], 1.0f, 0), kGfxOk);
    }
    ASSERT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);

    // Whole to whole doubles every pixel.
    ASSERT_EQ(dev_->StretchRect(from, nullptr, to, nullptr, kGfxTexfPoint), kGfxOk);
    // Halving the destination position gives the source pixel: (5, 3) comes from (2, 1), which is
    // colour 1 x 4 + 2 = 6.
    std::vector<uint32_t> pixels = ReadSurface(dev_, to);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pixels[size_t(y) * 8 + x], colors[(y / 2) * 4 + x / 2]) << x << ", " << y;

    // A rectangle into a rectangle: source pixels (1, 1) and (2, 1) onto the top-right 4 x 2.
    ASSERT_EQ(dev_->SetRenderTarget(0, to), kGfxOk);
    // Black wipes out the first copy, so pixels outside the next destination rectangle can be
    // shown to stay untouched.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);
    // A 2 x 1 source onto 4 x 2 makes a 2 x 2 block of each pixel: columns 4 and 5 get colour 5,
    // columns 6 and 7 get colour 6.
    GfxRect src{1, 1, 3, 2}, dst{4, 0, 8, 2};
    ASSERT_EQ(dev_->StretchRect(from, &src, to, &dst, kGfxTexfNone), kGfxOk);
    pixels = ReadSurface(dev_, to);
    EXPECT_EQ(pixels[0], kBlack);
    EXPECT_EQ(pixels[4], colors[5]);
    EXPECT_EQ(pixels[8 + 5], colors[5]);
    EXPECT_EQ(pixels[6], colors[6]);
    EXPECT_EQ(pixels[8 + 7], colors[6]);
    // Row 2 is the first row below the destination rectangle, whose bottom edge is exclusive.
    EXPECT_EQ(pixels[2 * 8 + 4], kBlack);

    // The back buffer is a target too; linear filtering is accepted.
    ASSERT_EQ(dev_->StretchRect(from, nullptr, back, &dst, kGfxTexfLinear), kGfxOk);

    // Refused: the same surface, rectangles outside or empty, depth surfaces, other filters.
    GfxSurface* depth = nullptr;
    ASSERT_EQ(dev_->GetDepthStencilSurface(&depth), kGfxOk);
    // The first rectangle ends at column 5 of a source 4 wide, the second has equal left and right
    // edges and so no area.
    GfxRect outside{0, 0, 5, 2}, empty{1, 1, 1, 2};
    EXPECT_EQ(dev_->StretchRect(from, nullptr, from, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
    EXPECT_EQ(dev_->StretchRect(from, &outside, to, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
    EXPECT_EQ(dev_->StretchRect(from, &empty, to, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
    EXPECT_EQ(dev_->StretchRect(depth, nullptr, to, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
    EXPECT_EQ(dev_->StretchRect(from, nullptr, to, nullptr, kGfxTexfAnisotropic), kGfxErrInvalidCall);
    EXPECT_EQ(dev_->StretchRect(nullptr, nullptr, to, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
    for (GfxSurface* s : {from, to, back, depth})
        s->Release();
    source->Release();
    dest->Release();
}

// Format checks answer the same on both backends; a recording system can refuse a format.
TEST(GfxFormatCheck, AnswersByUsageResourceTypeAndFormat) {
    struct Case {
        uint32_t usage, type, format;
        GfxResult expected;
    };
    const uint32_t tex = kGfxRtypeTexture, surf = kGfxRtypeSurface;
    const uint32_t rt = kGfxUsageRenderTarget, ds = kGfxUsageDepthStencil;
    // INTZ passes as a texture but not as a surface, D32 the other way round, and colour and depth
    // usage together are refused. Usage 0 asks for plain sampling. A resource type that is neither
    // texture nor surface is an invalid call, not an unavailable format.
    const Case cases[] = {
        {rt, tex, kGfxFmtA8R8G8B8, kGfxOk},
        {rt, tex, kGfxFmtA16B16G16R16F, kGfxOk},
        {rt, tex, kGfxFmtG16R16F, kGfxOk},
        {rt, tex, kGfxFmtA32B32G32R32F, kGfxOk},
        {rt, surf, kGfxFmtX8R8G8B8, kGfxOk},
        {rt, tex, kGfxFmtL8, kGfxErrNotAvailable},
        {rt, tex, kGfxFmtDxt1, kGfxErrNotAvailable},
        {ds, tex, kGfxFmtIntz, kGfxOk},
        {ds, surf, kGfxFmtIntz, kGfxErrNotAvailable},
        {ds, tex, kGfxFmtD24S8, kGfxOk},
        {ds, surf, kGfxFmtD32, kGfxOk},
        {ds, tex, kGfxFmtD32, kGfxErrNotAvailable},
        {ds, tex, kGfxFmtA8R8G8B8, kGfxErrNotAvailable},
        {rt | ds, tex, kGfxFmtD24S8, kGfxErrNotAvailable},
        {0, tex, kGfxFmtDxt5, kGfxOk},
        {0, tex, kGfxFmtA8L8, kGfxOk},
        {0, tex, kGfxFmtD24S8, kGfxErrNotAvailable},
        {0, 6, kGfxFmtA8R8G8B8, kGfxErrInvalidCall},
    };
    for (GfxBackend kind : {GfxBackend::kOpenGl, GfxBackend::kRecording}) {
        GfxSystem* system = GfxCreateWithBackend(kGfxSdkVersion, kind);
        for (const Case& c : cases)
            EXPECT_EQ(
                system->CheckDeviceFormat(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, c.usage, c.type, c.format),
                c.expected)
                << "usage 0x" << std::hex << c.usage << " type " << c.type << " format 0x" << c.format;
        // L8 as the third argument, or 1 as the first, makes the question itself invalid, so the
        // answer differs from that for an unsupported format.
        EXPECT_EQ(system->CheckDeviceFormat(0, kGfxDevTypeHal, kGfxFmtL8, 0, tex, kGfxFmtA8R8G8B8),
                  kGfxErrInvalidCall);
        EXPECT_EQ(system->CheckDeviceFormat(1, kGfxDevTypeHal, kGfxFmtX8R8G8B8, 0, tex, kGfxFmtA8R8G8B8),
                  kGfxErrInvalidCall);
        system->Release();
    }
    GfxSystem* recording = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kRecording);
    // The refusal applies to one format: INTZ now fails although the table above accepts it, while
    // D24S8 still passes.
    GfxRecordingRefuseFormat(recording, kGfxFmtIntz);
    EXPECT_EQ(recording->CheckDeviceFormat(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, ds, tex, kGfxFmtIntz),
              kGfxErrNotAvailable);
    EXPECT_EQ(recording->CheckDeviceFormat(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, ds, tex, kGfxFmtD24S8),
              kGfxOk);
    // The log is read through a reference, so these checks come before the system is released.
    const std::vector<GfxLogEntry>& log = *GfxSystemCallLog(recording);
    ASSERT_GE(log.size(), 2u);
    // The INTZ check is the last entry but one, as the D24S8 check came after it. Arguments appear
    // in call order, and the result of a failed call goes into the state text.
    EXPECT_EQ(log[log.size() - 2].call, "CheckDeviceFormat(0, 1, 22, 0x2, 3, 0x5a544e49)");
    EXPECT_EQ(log[log.size() - 2].state, "failed 0x8876086A");
    recording->Release();
}

// The same fixture on the recording backend, where a call is checked through its log entry instead
// of through pixels.
class RecordingTargetTest : public RenderTargetTest {
protected:
    RecordingTargetTest() : RenderTargetTest(GfxBackend::kRecording) {}
};

TEST_F(RecordingTargetTest, LogsTargetCallsAndHandsOutItsSystem) {
    GfxSystem* system = nullptr;
    ASSERT_EQ(dev_->GetSystem(&system), kGfxOk);
    // The device hands out the very system it was created from, with an added reference that must
    // be released.
    EXPECT_EQ(system, f_.system);
    system->Release();

    GfxTexture* color = Texture(16, 8, kGfxUsageRenderTarget, kGfxFmtA16B16G16R16F);
    GfxTexture* depth = Texture(16, 8, kGfxUsageDepthStencil, kGfxFmtIntz);
    GfxSurface* color_level = Level(color);
    GfxSurface* depth_level = Level(depth);
    // Emptied after the textures are made, so that entry 0 is the SetRenderTarget call below.
    GfxClearCallLog(dev_);
    ASSERT_EQ(dev_->SetRenderTarget(0, color_level), kGfxOk);
    ASSERT_EQ(dev_->SetDepthStencilSurface(depth_level), kGfxOk);
    ASSERT_EQ(dev_->SetDepthStencilSurface(nullptr), kGfxOk);
    GfxRect rect{0, 0, 8, 4};
    GfxSurface* back = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
    ASSERT_EQ(dev_->StretchRect(color_level, &rect, back, nullptr, kGfxTexfPoint), kGfxOk);
    EXPECT_EQ(dev_->StretchRect(color_level, nullptr, color_level, nullptr, kGfxTexfPoint),
              kGfxErrInvalidCall);
    const std::vector<GfxLogEntry>& log = *GfxCallLog(dev_);
    // Three binding calls and two StretchRect calls make five entries; GetBackBuffer adds none,
    // and the refused copy is logged like the others.
    ASSERT_EQ(log.size(), 5u);
    // Only the prefix is compared, which keeps the test independent of how a texture level is
    // written in the log.
    EXPECT_EQ(log[0].state.substr(0, 4), "rt0=");
    EXPECT_EQ(log[1].state.substr(0, 3), "ds=");
    EXPECT_NE(log[1].state, "ds=none");
    EXPECT_EQ(log[2].state, "ds=none");
    EXPECT_EQ(log[3].state, "copied");
    // A null rectangle is logged as "all", and the closing 1 is the filter argument.
    EXPECT_NE(log[3].call.find("(0,0)-(8,4), backbuffer, all, 1)"), std::string::npos) << log[3].call;
    EXPECT_EQ(log[4].state, "failed 0x8876086C");
    // The recording backend draws nothing: a float target reads back as zeros.
    std::vector<uint32_t> pixels;
    // Reads color_level, which has been render target 0 since the first logged call.
    ASSERT_EQ(GfxReadRenderTarget(dev_, &pixels, nullptr, nullptr), kGfxOk);
    EXPECT_EQ(pixels[0], 0u);
    back->Release();
    color_level->Release();
    depth_level->Release();
    color->Release();
    depth->Release();
}

} // namespace
