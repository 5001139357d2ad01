/*
 * Draws small shapes on the OpenGL device and compares the pixels read back with exact colours, so
 * rasterisation, state and buffer handling are tested by their visible result. Most tests share a
 * fixture with a headless 64 x 32 device, cleared to opaque black before the test body runs. They
 * set state, draw through user pointers or buffers, and then read the current render target.
 * Refused calls and reference counts are checked along the way, since a resource still bound would
 * not drop to zero. The last two tests build their own devices, one on an SDL window and two side
 * by side.
 */
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using gfxtest::DeviceFixture;
using gfxtest::ScreenVertex;
using gfxtest::TexturedVertex;
using namespace plat;

constexpr uint32_t kBlack = 0xFF000000u;

// GoogleTest builds a new fixture object for each test, so each one starts with a fresh device,
// and render states changed in one test cannot reach the next.
class GlDeviceTest : public ::testing::Test {
protected:
    GlDeviceTest() : f_(GfxBackend::kOpenGl, WindowBackend::kHeadless) {}
    // The checks sit here and not in the constructor because a fatal ASSERT returns from its
    // function, which a constructor does not allow. A failure here also keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_EQ(f_.result, kGfxOk);
        ASSERT_NE(f_.device, nullptr);
        dev_ = f_.device;
        ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::ScreenDecl(), &screen_decl_), kGfxOk);
        // Sets the black background that the tests pass as the outside colour, and depth 1.0, the
        // farthest value, so that the first draw passes the depth test.
        ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0), kGfxOk);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped early, so the declaration may still be null. It is
        // released here because `f_` drops the device only later, in its destructor.
        if (screen_decl_)
            screen_decl_->Release();
    }

    // The row length of 64 is the fixture's default width. Pixels of a target with another width
    // must be indexed directly.
    uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const {
        return pixels[size_t(y) * 64 + x];
    }

    // Counts the pixels of each colour inside and outside a rectangle.
    void ExpectRect(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1, uint32_t inside,
                    uint32_t outside) {
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                // The count goes up for each wrong pixel, but only the first five are printed, so
                // a badly wrong picture does not flood the log with 2048 messages.
                if (At(pixels, x, y) != (in ? inside : outside) && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(pixels, x, y);
            }
        EXPECT_EQ(wrong, 0);
    }

    // An ASSERT that fails in here leaves only this helper; the calling test goes on and usually
    // fails again at its pixel check. The declaration is set on each call because a test may have
    // bound another.
    void DrawScreen(const ScreenVertex* vertices, uint32_t triangles) {
        ASSERT_EQ(dev_->SetVertexDeclaration(screen_decl_), kGfxOk);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, triangles, vertices, sizeof(ScreenVertex)),
                  kGfxOk);
    }

    DeviceFixture f_;
    GfxDevice* dev_ = nullptr;
    GfxVertexDeclaration* screen_decl_ = nullptr;
};

TEST_F(GlDeviceTest, CreationWritesTheRealBackBufferIntoThePresentParameters) {
    // DeviceFixture left these four fields at zero, so the values can only come from CreateDevice.
    EXPECT_EQ(f_.params.back_buffer_width, 64u);
    EXPECT_EQ(f_.params.back_buffer_height, 32u);
    EXPECT_EQ(f_.params.back_buffer_format, kGfxFmtX8R8G8B8);
    EXPECT_EQ(f_.params.back_buffer_count, 1u);
    GfxCaps caps;
    ASSERT_EQ(dev_->GetDeviceCaps(&caps), kGfxOk);
    EXPECT_EQ(caps.vertex_shader_version, 0xFFFE0300u);
    EXPECT_EQ(caps.pixel_shader_version, 0xFFFF0300u);
    EXPECT_EQ(caps.max_simultaneous_textures, 8u);
    GfxViewport vp;
    ASSERT_EQ(dev_->GetViewport(&vp), kGfxOk);
    EXPECT_EQ(vp.width, 64u);
    EXPECT_EQ(vp.height, 32u);
}

TEST_F(GlDeviceTest, ClearCoversTheViewportAndScissorOnlyAndReadsBackOpaque) {
    GfxViewport vp{8, 4, 16, 8, 0.0f, 1.0f};
    ASSERT_EQ(dev_->SetViewport(&vp), kGfxOk);
    // Alpha 0 in the colour: the X8R8G8B8 target still reads back 0xFF.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0x00336699u, 1.0f, 0), kGfxOk);
    // The viewport starts at (8, 4) and is 16 x 8, so its exclusive right and bottom edges are 24
    // and 12. The pixels outside must still be black.
    ExpectRect(f_.Pixels(), 8, 4, 24, 12, 0xFF336699u, kBlack);

    // Write masks do not limit a clear; the scissor does, and so do the rectangles.
    ASSERT_EQ(dev_->SetRenderState(kRsColorWriteEnable, 0), kGfxOk);
    GfxRect scissor{10, 0, 14, 32};
    ASSERT_EQ(dev_->SetScissorRect(&scissor), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsScissorTestEnable, 1), kGfxOk);
    // The clear reaches the overlap of three areas: the viewport gives x 8 to 23 and y 4 to 11,
    // the scissor narrows x to 10 to 13, and this rectangle narrows y to 6 and 7.
    GfxClearRect rect{0, 6, 64, 8};
    ASSERT_EQ(dev_->Clear(1, &rect, kGfxClearTarget, 0xFFFF0000u, 1.0f, 0), kGfxOk);
    std::vector<uint32_t> pixels = f_.Pixels();
    // Two opposite corners of the overlap are red. The four probes after them lie one pixel beyond
    // the left, right, top and bottom edge and keep the earlier colour.
    EXPECT_EQ(At(pixels, 10, 6), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 13, 7), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 9, 6), 0xFF336699u);
    EXPECT_EQ(At(pixels, 14, 6), 0xFF336699u);
    EXPECT_EQ(At(pixels, 10, 5), 0xFF336699u);
    EXPECT_EQ(At(pixels, 10, 8), 0xFF336699u);

    // Bad requests.
    EXPECT_EQ(dev_->Clear(1, nullptr, kGfxClearTarget, 0, 1.0f, 0), kGfxErrInvalidCall);
    // A clear that names no buffer is refused too.
    EXPECT_EQ(dev_->Clear(0, nullptr, 0, 0, 1.0f, 0), kGfxErrInvalidCall);
}

TEST_F(GlDeviceTest, PreTransformedTrianglesHaveIntegerPixelCentres) {
    ScreenVertex quad[6];
    gfxtest::Quad(quad, 4, 2, 12, 10, 0xFF00FF00u);
    DrawScreen(quad, 2);
    ExpectRect(f_.Pixels(), 4, 2, 12, 10, 0xFF00FF00u, kBlack);

    // A right triangle whose hypotenuse passes no pixel centre: pixel (x, y) of the corner area
    // is covered exactly when x + y <= 7.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    // The corner lies at (19.5, -0.5) and both legs are 8.5 long, so a centre is inside when (x -
    // 20) + y <= 7.5. A sum of 7 is in and 8 is out, half a unit clear of the edge, so no tie rule
    // is involved.
    const float o = 20.0f - 0.5f;
    const ScreenVertex triangle[3] = {
        {o, -0.5f, 0, 1, 0xFFFFFFFFu}, {o + 8.5f, -0.5f, 0, 1, 0xFFFFFFFFu}, {o, 8.0f, 0, 1, 0xFFFFFFFFu}};
    DrawScreen(triangle, 1);
    std::vector<uint32_t> pixels = f_.Pixels();
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            bool in = x >= 20 && (x - 20) + y <= 7;
            wrong += At(pixels, x, y) != (in ? 0xFFFFFFFFu : kBlack);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GlDeviceTest, CullingFollowsTheScreensWinding) {
    // Clockwise on screen (y down): front-facing for the device.
    const ScreenVertex cw[3] = {{-0.5f, -0.5f, 0, 1, 0xFFFF0000u},
                                {7.5f, -0.5f, 0, 1, 0xFFFF0000u},
                                {-0.5f, 7.5f, 0, 1, 0xFFFF0000u}};
    // Swapping the last two vertices reverses the winding but covers the same pixels, so a
    // difference in the picture comes from culling alone.
    const ScreenVertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        uint32_t cull;
        const ScreenVertex* vertices;
        bool drawn;
    } cases[] = {{kGfxCullCcw, cw, true},
                 {kGfxCullCcw, ccw, false},
                 {kGfxCullCw, cw, false},
                 {kGfxCullCw, ccw, true},
                 {kGfxCullNone, ccw, true}};
    // Both windings are tried against both cull modes, and the one that kGfxCullCcw drops is tried
    // once more without culling.
    for (const Case& c : cases) {
        // Without this clear a triangle drawn by the case before would still be there when the
        // next one should be culled. Depth is left alone: the triangles all have z 0, and an equal
        // depth passes.
        ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsCullMode, c.cull), kGfxOk);
        DrawScreen(c.vertices, 1);
        EXPECT_EQ(At(f_.Pixels(), 1, 1), c.drawn ? 0xFFFF0000u : kBlack)
            << "cull " << c.cull << (c.vertices == cw ? " clockwise" : " counter-clockwise");
    }
}

TEST_F(GlDeviceTest, DepthTestAlphaTestAndBlending) {
    // Near quad first, then a far one over it: less-or-equal keeps the near one.
    ScreenVertex near_quad[6], far_quad[6];
    gfxtest::Quad(near_quad, 0, 0, 8, 8, 0xFFFF0000u);
    gfxtest::Quad(far_quad, 4, 0, 12, 8, 0xFF0000FFu);
    // Quad writes z 0 into each vertex, so the depths have to be set after it.
    for (ScreenVertex& v : near_quad)
        v.z = 0.25f;
    for (ScreenVertex& v : far_quad)
        v.z = 0.75f;
    DrawScreen(near_quad, 2);
    DrawScreen(far_quad, 2);
    std::vector<uint32_t> pixels = f_.Pixels();
    // The quads overlap in x 4 to 7. Pixel 5 keeps the near red although the blue was drawn later,
    // and pixel 9, covered by the far quad alone, shows that the blue was drawn at all.
    EXPECT_EQ(At(pixels, 5, 4), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 9, 4), 0xFF0000FFu);

    // Alpha test "greater than 0" drops fully transparent pixels.
    ASSERT_EQ(dev_->SetRenderState(kRsZEnable, 0), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsAlphaTestEnable, 1), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsAlphaFunc, kGfxCmpGreater), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsAlphaRef, 0), kGfxOk);
    // The quad is green with alpha 0. As 0 is not greater than the reference 0, its pixels are
    // dropped; had they been written, green would show.
    ScreenVertex clear_quad[6];
    gfxtest::Quad(clear_quad, 16, 0, 24, 8, 0x0000FF00u);
    DrawScreen(clear_quad, 2);
    EXPECT_EQ(At(f_.Pixels(), 20, 4), kBlack);

    // One-one additive blending of two colours.
    ASSERT_EQ(dev_->SetRenderState(kRsAlphaTestEnable, 0), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsAlphaBlendEnable, 1), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsSrcBlend, kGfxBlendOne), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsDestBlend, kGfxBlendOne), kGfxOk);
    ScreenVertex a[6], b[6];
    gfxtest::Quad(a, 30, 0, 40, 8, 0xFF400000u);
    gfxtest::Quad(b, 30, 0, 40, 8, 0xFF002000u);
    DrawScreen(a, 2);
    DrawScreen(b, 2);
    // Over black, 0x400000 plus 0x002000 gives 0x402000. A replacing draw would leave 0x002000.
    EXPECT_EQ(At(f_.Pixels(), 35, 4), 0xFF402000u);
}

TEST_F(GlDeviceTest, TexturedQuadSamplesPointFilteredTexels) {
    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr), kGfxOk);
    GfxLockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
    // Two texels of four bytes make 8, so the rows of this level are packed. The copy below still
    // steps by the pitch.
    EXPECT_EQ(locked.pitch, 8);
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    std::memcpy(locked.bits, texels, 8);
    std::memcpy(static_cast<uint8_t*>(locked.bits) + locked.pitch, texels + 2, 8);
    ASSERT_EQ(texture->UnlockRect(0), kGfxOk);

    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::TexturedDecl(), &decl), kGfxOk);
    // The quad covers pixels 0 to 7, so each of the 2 x 2 texels fills 4 x 4 pixels. The centre of
    // pixel x samples u = (x + 0.5) / 8: pixel 3 gives 0.4375, the first texel, and pixel 4 gives
    // 0.5625, the second.
    const float l = -0.5f, t = -0.5f, r = 7.5f, b = 7.5f;
    // The vertices are white, so multiplying by their colour leaves the texels unchanged. The
    // order left top, right top, left bottom, right bottom is the one a strip of two triangles
    // needs.
    const TexturedVertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                                    {r, t, 0, 1, 0xFFFFFFFFu, 1, 0},
                                    {l, b, 0, 1, 0xFFFFFFFFu, 0, 1},
                                    {r, b, 0, 1, 0xFFFFFFFFu, 1, 1}};
    ASSERT_EQ(dev_->SetVertexDeclaration(decl), kGfxOk);
    ASSERT_EQ(dev_->SetTexture(0, texture), kGfxOk);
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(TexturedVertex)), kGfxOk);
    std::vector<uint32_t> pixels = f_.Pixels();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(At(pixels, x, y), texels[(y / 4) * 2 + x / 4]) << x << ", " << y;
    EXPECT_EQ(At(pixels, 8, 0), kBlack);

    // The default stage modulates with the vertex colour.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    TexturedVertex red[4];
    std::copy(quad, quad + 4, red);
    for (TexturedVertex& v : red)
        v.color = 0xFFFF0000u;
    // The texture and declaration are still bound from the first draw. Times red, the red texel
    // stays red, the green one turns black, and the yellow one at the bottom right loses its green
    // and turns red.
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, red, sizeof(TexturedVertex)), kGfxOk);
    pixels = f_.Pixels();
    EXPECT_EQ(At(pixels, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 7, 0), 0xFF000000u);
    EXPECT_EQ(At(pixels, 7, 7), 0xFFFF0000u);

    // GetTexture hands out a reference of its own, which has to be released, or the count checked
    // below would not reach zero.
    GfxBaseTexture* bound = nullptr;
    ASSERT_EQ(dev_->GetTexture(0, &bound), kGfxOk);
    EXPECT_EQ(bound, texture);
    bound->Release();
    // The device holds the texture while it is bound. Unbinding comes first so that the Release
    // after it is the last one and returns 0.
    ASSERT_EQ(dev_->SetTexture(0, nullptr), kGfxOk);
    EXPECT_EQ(texture->Release(), 0u);
    decl->Release();
}

TEST_F(GlDeviceTest, VertexAndIndexBuffersDrawFromTheirLockedContents) {
    GfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(1024, kGfxUsageDynamic | kGfxUsageWriteOnly, 0, kGfxPoolDefault, &vb,
                                       nullptr),
              kGfxOk);
    // First batch at offset 0 with discard, the second appended with no-overwrite.
    void* data = nullptr;
    // A ScreenVertex has 20 bytes, so a batch of six takes 120. The first fills bytes 0 to 119,
    // the second 120 to 239, and the buffer of 1024 has room for 51 vertices.
    ASSERT_EQ(vb->Lock(0, 6 * sizeof(ScreenVertex), &data, kGfxLockDiscard), kGfxOk);
    gfxtest::Quad(static_cast<ScreenVertex*>(data), 0, 0, 4, 4, 0xFFFF0000u);
    ASSERT_EQ(vb->Unlock(), kGfxOk);
    // No-overwrite promises that bytes already handed over are left alone, which holds because
    // this range starts right behind the first batch.
    ASSERT_EQ(vb->Lock(6 * sizeof(ScreenVertex), 6 * sizeof(ScreenVertex), &data, kGfxLockNoOverwrite),
              kGfxOk);
    gfxtest::Quad(static_cast<ScreenVertex*>(data), 8, 0, 12, 4, 0xFF00FF00u);
    ASSERT_EQ(vb->Unlock(), kGfxOk);

    // The CPU copy of the write-only buffer holds both batches.
    const auto* contents = static_cast<const ScreenVertex*>(vb->Contents());
    EXPECT_EQ(contents[0].color, 0xFFFF0000u);
    EXPECT_EQ(contents[6].color, 0xFF00FF00u);
    // 1000 + 100 runs past the 1024 bytes, so the lock is refused. The buffer then stays unlocked,
    // which is why the Unlock after it must fail as well.
    EXPECT_EQ(vb->Lock(1000, 100, &data, 0), kGfxErrInvalidCall);
    EXPECT_EQ(vb->Unlock(), kGfxErrInvalidCall);

    ASSERT_EQ(dev_->SetVertexDeclaration(screen_decl_), kGfxOk);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(ScreenVertex)), kGfxOk);
    ASSERT_EQ(dev_->DrawPrimitive(kGfxPtTriangleList, 0, 2), kGfxOk);
    // The stream offset of 120 bytes makes the green quad's first vertex number 0, so the draw
    // again starts at vertex 0.
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 6 * sizeof(ScreenVertex), sizeof(ScreenVertex)), kGfxOk);
    ASSERT_EQ(dev_->DrawPrimitive(kGfxPtTriangleList, 0, 2), kGfxOk);
    // 100 triangles need 300 vertices, or 6000 bytes, far more than the buffer holds.
    EXPECT_EQ(dev_->DrawPrimitive(kGfxPtTriangleList, 0, 100), kGfxErrInvalidCall) << "past the buffer's end";

    // Indexed: the second quad's first triangle only, through 16-bit indices.
    GfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(dev_->CreateIndexBuffer(6, kGfxUsageWriteOnly, kGfxFmtIndex16, kGfxPoolManaged, &ib, nullptr),
              kGfxOk);
    // A size of 0 locks the whole buffer, here the six bytes of three 16-bit indices.
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), kGfxOk);
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), kGfxOk);
    ScreenVertex third[6];
    gfxtest::Quad(third, 16, 0, 20, 4, 0xFF0000FFu);
    // The third quad goes to vertices 12 to 17, behind the two batches already drawn, so
    // no-overwrite is still a true promise.
    ASSERT_EQ(vb->Lock(12 * sizeof(ScreenVertex), sizeof third, &data, kGfxLockNoOverwrite), kGfxOk);
    std::memcpy(data, third, sizeof third);
    ASSERT_EQ(vb->Unlock(), kGfxOk);
    ASSERT_EQ(dev_->SetIndices(ib), kGfxOk);
    // The offset goes back to 0 because the next draw reaches the third quad through its base
    // vertex. With the old offset of six vertices it would read from vertex 18.
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(ScreenVertex)), kGfxOk);
    // The base vertex 12 is added to each index, so 0, 1, 2 fetch vertices 12, 13 and 14, the
    // upper left triangle of the third quad.
    ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleList, 12, 0, 3, 0, 1), kGfxOk);

    std::vector<uint32_t> pixels = f_.Pixels();
    EXPECT_EQ(At(pixels, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 9, 1), 0xFF00FF00u);
    EXPECT_EQ(At(pixels, 16, 0), 0xFF0000FFu);
    // Pixel (16, 0) lies in the triangle drawn, and (19, 3) is the opposite corner, which belongs
    // to the quad's other triangle.
    EXPECT_EQ(At(pixels, 19, 3), kBlack) << "the other half of the quad was not drawn";
    EXPECT_EQ(At(pixels, 6, 1), kBlack);

    GfxVertexBufferDesc desc;
    ASSERT_EQ(vb->GetDesc(&desc), kGfxOk);
    EXPECT_EQ(desc.size, 1024u);
    EXPECT_EQ(desc.usage, kGfxUsageDynamic | kGfxUsageWriteOnly);
    // The buffers are unbound before the test gives up its own references, so the device is not
    // left holding them.
    ASSERT_EQ(dev_->SetStreamSource(0, nullptr, 0, 0), kGfxOk);
    ASSERT_EQ(dev_->SetIndices(nullptr), kGfxOk);
    ib->Release();
    vb->Release();
}

TEST_F(GlDeviceTest, IndexedUserPointerDrawsAndFans) {
    const float l = 1.5f, t = 1.5f, r = 5.5f, b = 3.5f; // pixels 2..5 x 2..3
    const ScreenVertex corners[4] = {{l, t, 0, 1, 0xFF0000FFu},
                                     {r, t, 0, 1, 0xFF0000FFu},
                                     {r, b, 0, 1, 0xFF0000FFu},
                                     {l, b, 0, 1, 0xFF0000FFu}};
    // The four corners are shared by two clockwise triangles, 0-1-3 and 1-2-3, which meet along
    // the diagonal from right top to left bottom.
    const uint16_t indices[6] = {0, 1, 3, 1, 2, 3};
    ASSERT_EQ(dev_->SetVertexDeclaration(screen_decl_), kGfxOk);
    ASSERT_EQ(dev_->DrawIndexedPrimitiveUP(kGfxPtTriangleList, 0, 4, 2, indices, kGfxFmtIndex16, corners,
                                           sizeof(ScreenVertex)),
              kGfxOk);
    ExpectRect(f_.Pixels(), 2, 2, 6, 4, 0xFF0000FFu, kBlack);

    // Four vertices are handed over, so 3 is the highest valid index and 4 must be refused before
    // it is read.
    const uint16_t outside[3] = {0, 1, 4};
    EXPECT_EQ(dev_->DrawIndexedPrimitiveUP(kGfxPtTriangleList, 0, 4, 1, outside, kGfxFmtIndex16, corners,
                                           sizeof(ScreenVertex)),
              kGfxErrInvalidCall)
        << "an index past the vertices handed over";

    // The same rectangle as a fan of the four corners.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    // The fan splits the rectangle into 0-1-2 and 0-2-3, along the other diagonal. The same pixels
    // must come out, with no gap along the seam.
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleFan, 2, corners, sizeof(ScreenVertex)), kGfxOk);
    ExpectRect(f_.Pixels(), 2, 2, 6, 4, 0xFF0000FFu, kBlack);
}

TEST_F(GlDeviceTest, UserPointerDrawsLeaveStreamZeroUnbound) {
    GfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(256, 0, 0, kGfxPoolManaged, &vb, nullptr), kGfxOk);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(ScreenVertex)), kGfxOk);
    ScreenVertex quad[6];
    gfxtest::Quad(quad, 0, 0, 2, 2, 0xFFFFFFFFu);
    DrawScreen(quad, 2);
    // The three variables start with values the device must replace, so a GetStreamSource that
    // wrote nothing would fail the checks.
    GfxVertexBuffer* bound = vb;
    uint32_t offset = 1, stride = 1;
    ASSERT_EQ(dev_->GetStreamSource(0, &bound, &offset, &stride), kGfxOk);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(stride, 0u);
    // The test never unbinds the buffer itself, so a count of 0 shows that the user pointer draw
    // dropped the device's reference.
    EXPECT_EQ(vb->Release(), 0u) << "the device let go of the buffer";
}

TEST_F(GlDeviceTest, RenderTargetTextureResetsTheViewportAndReadsBack) {
    GfxTexture* target = nullptr;
    ASSERT_EQ(dev_->CreateTexture(16, 8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &target,
                                  nullptr),
              kGfxOk);
    GfxSurface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), kGfxOk);
    // A viewport of 2 x 2 that must not outlive the change of target. If it did, the clear below
    // would miss both the first and the last pixel that are checked.
    GfxViewport small{1, 1, 2, 2, 0.0f, 1.0f};
    ASSERT_EQ(dev_->SetViewport(&small), kGfxOk);
    ASSERT_EQ(dev_->SetRenderTarget(0, surface), kGfxOk);
    GfxViewport vp;
    ASSERT_EQ(dev_->GetViewport(&vp), kGfxOk);
    EXPECT_EQ(vp.x, 0u);
    EXPECT_EQ(vp.width, 16u);
    EXPECT_EQ(vp.height, 8u);
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0x80102030u, 1.0f, 0), kGfxOk);
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GfxReadRenderTarget(dev_, &pixels, &w, &h), kGfxOk);
    ASSERT_EQ(w, 16u);
    ASSERT_EQ(h, 8u);
    EXPECT_EQ(pixels[0], 0x80102030u) << "a target with alpha keeps it";
    // Index 127 is the last pixel of the 16 x 8 target, so the clear reached its far corner.
    EXPECT_EQ(pixels[127], 0x80102030u);

    GfxSurface* back = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
    // The back buffer becomes the target again before the texture is released. Its first pixel
    // must still be black, as the clear belonged to the texture alone.
    ASSERT_EQ(dev_->SetRenderTarget(0, back), kGfxOk);
    EXPECT_EQ(At(f_.Pixels(), 0, 0), kBlack);
    // A null surface is refused for target 0.
    EXPECT_EQ(dev_->SetRenderTarget(0, nullptr), kGfxErrInvalidCall);
    back->Release();
    surface->Release();
    target->Release();
}

TEST(GlDeviceOnSdl, OffscreenWindowDrawsAndPresents) {
    DeviceFixture f(GfxBackend::kOpenGl, WindowBackend::kSdl, 32, 16);
    // Stops the test if another backend is active, since the checks below would then say nothing
    // about SDL.
    ASSERT_EQ(ActiveWindowBackend(), WindowBackend::kSdl);
    ASSERT_EQ(f.result, kGfxOk);
    ASSERT_EQ(f.params.back_buffer_width, 32u);
    GfxDevice* dev = f.device;
    ASSERT_EQ(dev->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF204060u, 1.0f, 0), kGfxOk);
    ASSERT_EQ(dev->BeginScene(), kGfxOk);
    ASSERT_EQ(dev->EndScene(), kGfxOk);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    // The pixels are read after Present, so the picture must still be in the back buffer at that
    // point.
    std::vector<uint32_t> pixels = f.Pixels();
    ASSERT_EQ(pixels.size(), 32u * 16u);
    EXPECT_EQ(pixels[0], 0xFF204060u);
    EXPECT_EQ(pixels.back(), 0xFF204060u);
}

} // namespace

namespace {

// Two devices at once: each call works on its own device's context.
TEST(GlDeviceTwice, EachDeviceKeepsItsOwnPixels) {
    DeviceFixture f(GfxBackend::kOpenGl, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    // Apart from `windowed` the parameters are zero, so the second device has no automatic depth
    // buffer. It shares the first one's system and window.
    GfxPresentParams params{};
    params.windowed = 1;
    GfxDevice* second = nullptr;
    ASSERT_EQ(f.system->CreateDevice(0, kGfxDevTypeHal, f.window, kGfxCreateHardwareVertexProcessing, &params,
                                     &second),
              kGfxOk);
    ASSERT_EQ(f.device->Clear(0, nullptr, kGfxClearTarget, 0xFF0000FFu, 1.0f, 0), kGfxOk);
    ASSERT_EQ(second->Clear(0, nullptr, kGfxClearTarget, 0xFF00FF00u, 1.0f, 0), kGfxOk);
    std::vector<uint32_t> pixels;
    // The first device is read after the second was cleared. If a call went to whichever context
    // was used last, green would come back here.
    ASSERT_EQ(GfxReadRenderTarget(f.device, &pixels, nullptr, nullptr), kGfxOk);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    ASSERT_EQ(GfxReadRenderTarget(second, &pixels, nullptr, nullptr), kGfxOk);
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    second->Release();
    // Releasing the second device must leave the first one's context usable and its pixels
    // unchanged.
    ASSERT_EQ(GfxReadRenderTarget(f.device, &pixels, nullptr, nullptr), kGfxOk);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
}

} // namespace
