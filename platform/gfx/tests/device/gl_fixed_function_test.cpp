// The fixed-function path of the OpenGL device: flexible vertex formats, lighting with the material
// and its sources, point sizes, scaling and sprites, texture transforms, and colour fills.
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using gfxtest::DeviceFixture;
using namespace plat;

// Draws small shapes through an OpenGL device with a headless 64 x 64 window and compares the
// pixels read back with colours worked out by hand from the fixed-function formulas. The fixture
// opens the device, turns culling and depth testing off and clears to opaque black; its helpers
// build vertices whose memory layout matches the vertex format codes. A typical test fixes the
// shared render states, then loops over a table of cases, changing the states that a case is
// about, drawing and sampling a few pixels. Device state carries over from one case to the next,
// so whatever a case varies must be set again inside the loop.
constexpr uint32_t kFvfP = kGfxFvfXyz | kGfxFvfDiffuse;                                 // 0x042
constexpr uint32_t kFvfPT = kGfxFvfXyz | kGfxFvfDiffuse | kGfxFvfTex1;                  // 0x142
constexpr uint32_t kFvfPNT = kGfxFvfXyz | kGfxFvfNormal | kGfxFvfDiffuse | kGfxFvfTex1; // 0x152

// The member order and the 16-byte size must match kFvfP, because draws pass the struct's size as
// the vertex stride.
struct VertexP {
    float x, y, z;
    uint32_t color;
};
// Laid out for kFvfPT, 24 bytes: the colour comes before the texture coordinates, as the format
// orders them.
struct VertexPT {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// Laid out for kFvfPNT, 36 bytes: the normal sits between position and colour. Moving a member
// would make the device read floats as colours without any compile error.
struct VertexPNT {
    float x, y, z;
    float nx, ny, nz;
    uint32_t color;
    float u, v;
};

// Float-valued render states travel through a uint32_t parameter, so the bit pattern is passed and
// not the rounded number: 1.0f becomes 0x3F800000, not 1. Copying with memcpy avoids the undefined
// behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Pixels are packed as ARGB, so shift 24 gives alpha, 16 red, 8 green and 0 blue;
// Channel(0xFF336699, 8) is 0x66.
int Channel(uint32_t pixel, int shift) {
    return int((pixel >> shift) & 0xFF);
}

// Expects every channel of `pixel` within `tolerance` of 0..1 `rgb`.
void ExpectColor(uint32_t pixel, const float* rgb, int tolerance, const std::string& what) {
    // Red, green, blue, in the order of `rgb`. Alpha is not compared here; a test that cares about
    // it has to check shift 24 itself.
    const int shifts[3] = {16, 8, 0};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Channel(pixel, shifts[c]), rgb[c] * 255.0f, tolerance)
            << what << " channel " << c << " of " << std::hex << pixel;
}

// Identity transforms (clip space is view space), no culling, no depth test: positions at
// z 0..1 land on screen as given, y up.
class FixedFunctionTest : public ::testing::Test {
protected:
    // The helpers and the sample positions in the tests assume this 64 x 64 size, so changing it
    // means changing At and the expected coordinates too.
    FixedFunctionTest() : f_(GfxBackend::kOpenGl, WindowBackend::kHeadless, 64, 64) {}

    void SetUp() override {
        // Checked before the device pointer is used. A fatal failure in SetUp also makes the
        // framework skip the test body, so no test runs with a null dev_.
        ASSERT_EQ(f_.result, kGfxOk);
        dev_ = f_.device;
        ASSERT_EQ(dev_->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk);
        // Without a depth test a later draw covers an earlier one at the same z, which lets cases
        // redraw the full quad without clearing in between.
        ASSERT_EQ(dev_->SetRenderState(kRsZEnable, 0), kGfxOk);
        // Opaque black is the value that tests expect in pixels no draw has touched.
        ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);
    }

    // Row 0 is the top of the image, so y runs down here while clip-space y runs up. There is no
    // bounds check: x and y must lie in 0..63.
    uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[size_t(y) * 64 + size_t(x)];
    }

    // Two triangles over the whole target at depth z, texture coordinates (0, 0) top left to
    // (1, 1) bottom right, every vertex with `normal`.
    void LitQuad(VertexPNT* out, float z, const float* normal, uint32_t color) {
        // `out` must have room for six vertices. The mapping below flips y: corner (-1, 1) gets
        // texture coordinate (0, 0) and corner (1, -1) gets (1, 1).
        const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
        for (int i = 0; i < 6; ++i)
            out[i] = VertexPNT{
                corners[i][0],           corners[i][1],          z, normal[0], normal[1], normal[2], color,
                (corners[i][0] + 1) / 2, (1 - corners[i][1]) / 2};
    }
    void TexturedQuad(VertexPT* out, uint32_t color) {
        const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
        for (int i = 0; i < 6; ++i)
            out[i] = VertexPT{corners[i][0], corners[i][1],           0.5f,
                              color,         (corners[i][0] + 1) / 2, (1 - corners[i][1]) / 2};
    }

    // A managed A8R8G8B8 texture of `width` x `height` texels, rows from the top; point sampled.
    GfxTexture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels) {
        GfxTexture* texture = nullptr;
        // EXPECT and not ASSERT, since the fatal macros can't be used in a function that returns a
        // value. The caller has to check the result for null and release the texture when done.
        EXPECT_EQ(
            dev_->CreateTexture(width, height, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr),
            kGfxOk);
        if (!texture)
            return nullptr;
        GfxLockedRect locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
        // Rows are copied one at a time because the locked pitch may be larger than width * 4.
        // `texels` must hold at least width * height entries.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                        &texels[size_t(y) * width], width * 4);
        EXPECT_EQ(texture->UnlockRect(0), kGfxOk);
        // Point sampling keeps the texel colours exact; a linear filter would blend neighbours in
        // a 2 x 2 texture. The states go to sampler 0, so the texture is expected to be bound to
        // stage 0.
        dev_->SetSamplerState(0, kSampMinFilter, kGfxTexfPoint);
        dev_->SetSamplerState(0, kSampMagFilter, kGfxTexfPoint);
        return texture;
    }

    DeviceFixture f_;
    // Borrowed from f_, and set once SetUp has seen that the device was created. The tests don't
    // release it.
    GfxDevice* dev_ = nullptr;
};

// White diffuse lets a light's diffuse colour through unchanged, and the 0.5 ambient is the factor
// that reappears in the expected sums. Members not named here, such as the specular power, stay 0.
GfxMaterial DefaultLikeMaterial() {
    GfxMaterial m{};
    m.diffuse = {1, 1, 1, 1};
    m.ambient = {0.5f, 0.5f, 0.5f, 1};
    m.specular = {0.3f, 0.3f, 0.3f, 1};
    m.emissive = {0, 0, 0, 1};
    return m;
}

// The direction is the way the light travels, so N.L uses its negative: a light along (0, 0, 1)
// gives 1 on a normal of (0, 0, -1). Ambient and specular stay 0 until a test sets them.
GfxLight Directional(float dx, float dy, float dz, GfxColorValue diffuse) {
    GfxLight light{};
    light.type = kGfxLightDirectional;
    light.diffuse = diffuse;
    light.direction[0] = dx;
    light.direction[1] = dy;
    light.direction[2] = dz;
    return light;
}

// Works out the lighting sum on the CPU for each case and compares it with two pixels of a
// full-target quad. Lighting is not switched on here, so the test depends on it being on already
// after SetUp.
TEST_F(FixedFunctionTest, DirectionalLightGivesTheLightingFormulasColour) {
    // Colour = emissive + material ambient x (global ambient + light ambient) + sum of
    // max(N.L, 0) x light diffuse x material diffuse; the light shines along +z.
    struct Case {
        const char* name;
        float normal[3];
        GfxColorValue emissive, light_ambient;
        uint32_t global_ambient;
        float n_dot_l;
    } cases[] = {
        {"facing the light", {0, 0, -1}, {0, 0, 0, 1}, {0, 0, 0, 0}, 0x00202020u, 1.0f},
        {"tilted", {0, 0.6f, -0.8f}, {0, 0, 0, 1}, {0, 0, 0, 0}, 0x00202020u, 0.8f},
        {"facing away: ambient only", {0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, 0x00402010u, 0.0f},
        {"emissive and light ambient", {0, 0, -1}, {0.1f, 0.2f, 0, 1}, {0.2f, 0, 0.4f, 0}, 0x00000000u, 0.5f},
    };
    ASSERT_EQ(dev_->SetFVF(kFvfPNT), kGfxOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxMaterial material = DefaultLikeMaterial();
        material.emissive = c.emissive;
        ASSERT_EQ(dev_->SetMaterial(&material), kGfxOk);
        // The 0.5 case halves N.L through the light's direction instead of the normal.
        float dz = c.n_dot_l == 0.5f ? 0.5f : 1.0f;
        // (0, -sqrt(0.75), 0.5) has length 1, so against the normal (0, 0, -1) it gives N.L = 0.5
        // whether or not the device normalises the direction.
        float dy = c.n_dot_l == 0.5f ? -std::sqrt(0.75f) : 0.0f;
        GfxLight light = Directional(0, dy, dz, {0.8f, 0.6f, 0.4f, 0});
        light.ambient = c.light_ambient;
        ASSERT_EQ(dev_->SetLight(0, &light), kGfxOk);
        ASSERT_EQ(dev_->LightEnable(0, 1), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsAmbient, c.global_ambient), kGfxOk);
        // Keeps the quad's blue vertex colour out of the sum, so that the material supplies all
        // the terms.
        ASSERT_EQ(dev_->SetRenderState(kRsColorVertex, 0), kGfxOk);
        VertexPNT quad[6];
        LitQuad(quad, 0.5f, c.normal, 0xFF0000FFu);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
        const float global[3] = {float((c.global_ambient >> 16) & 0xFF) / 255.0f,
                                 float((c.global_ambient >> 8) & 0xFF) / 255.0f,
                                 float(c.global_ambient & 0xFF) / 255.0f};
        // Must stay equal to the diffuse colour given to Directional above, as the expected value
        // is computed from this copy.
        const float light_diffuse[3] = {0.8f, 0.6f, 0.4f};
        const float light_ambient[3] = {c.light_ambient.r, c.light_ambient.g, c.light_ambient.b};
        const float emissive[3] = {c.emissive.r, c.emissive.g, c.emissive.b};
        float expected[3];
        // For the emissive case, red is 0.1 + 0.5 x (0 + 0.2) + 0.5 x 0.8 = 0.6, or 153 of 255.
        // For the case facing away, red is just 0.5 x 64/255, or 32.
        for (int i = 0; i < 3; ++i)
            expected[i] = std::min(1.0f, emissive[i] + 0.5f * (global[i] + light_ambient[i]) +
                                             c.n_dot_l * light_diffuse[i]);
        std::vector<uint32_t> pixels = f_.Pixels();
        // One sample lies in each triangle of the quad: (10, 10) in the upper left one, (40, 50)
        // in the lower right one.
        ExpectColor(At(pixels, 10, 10), expected, 2, "corner");
        ExpectColor(At(pixels, 40, 50), expected, 2, "inside");
    }
}

// With ambient at 0, the diffuse term alone gives 0.5 grey. Turning specular on adds 0.3 x (1,
// 2/3, 1/3) = (0.3, 0.2, 0.1), hence (0.8, 0.7, 0.6). Facing away, both terms vanish even with the
// state on.
TEST_F(FixedFunctionTest, SpecularEnableAddsTheLitSpecularColour) {
    // Power 0: material specular x light specular wherever N.L > 0, added after the stages.
    struct Case {
        const char* name;
        uint32_t enable;
        float normal[3];
        float rgb[3];
    } cases[] = {
        {"off", 0, {0, 0, -1}, {0.5f, 0.5f, 0.5f}},
        {"on", 1, {0, 0, -1}, {0.8f, 0.7f, 0.6f}},
        {"on, facing away", 1, {0, 0, 1}, {0, 0, 0}},
    };
    ASSERT_EQ(dev_->SetFVF(kFvfPNT), kGfxOk);
    GfxMaterial material = DefaultLikeMaterial();
    ASSERT_EQ(dev_->SetMaterial(&material), kGfxOk);
    GfxLight light = Directional(0, 0, 1, {0.5f, 0.5f, 0.5f, 0});
    light.specular = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0};
    ASSERT_EQ(dev_->SetLight(0, &light), kGfxOk);
    ASSERT_EQ(dev_->LightEnable(0, 1), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsAmbient, 0), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsColorVertex, 0), kGfxOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dev_->SetRenderState(kRsSpecularEnable, c.enable), kGfxOk);
        VertexPNT quad[6];
        LitQuad(quad, 0.5f, c.normal, 0xFFFFFFFFu);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
        ExpectColor(At(f_.Pixels(), 30, 30), c.rgb, 2, "centre");
    }
}

// The ranges sit on both sides of the corner distance, about 2.06: range 3 reaches the corners and
// range 2 just misses them, which must leave the quad black.
TEST_F(FixedFunctionTest, PointLightsReachTheirRangeAndDivideByTheConstantAttenuation) {
    // Light at (0, 0, -1), quad at z 0.5: every corner is sqrt(1 + 1 + 2.25) from it with
    // N.L = 1.5 / that distance, so the interpolated colour is uniform.
    const float distance = std::sqrt(4.25f);
    // The light is 1.5 in front of the quad along z, so the cosine at a corner is 1.5 / 2.06,
    // about 0.73.
    const float n_dot_l = 1.5f / distance;
    struct Case {
        const char* name;
        float range, attenuation0;
        float factor; // of the light's diffuse
    } cases[] = {
        {"inside the range", 3.0f, 1.0f, n_dot_l},
        {"constant attenuation 2", 3.0f, 2.0f, n_dot_l / 2},
        {"outside the range", 2.0f, 1.0f, 0.0f},
    };
    ASSERT_EQ(dev_->SetFVF(kFvfPNT), kGfxOk);
    GfxMaterial material = DefaultLikeMaterial();
    ASSERT_EQ(dev_->SetMaterial(&material), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsAmbient, 0), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsColorVertex, 0), kGfxOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxLight light{};
        light.type = kGfxLightPoint;
        light.diffuse = {1.0f, 0.5f, 0.25f, 0};
        light.position[2] = -1.0f;
        light.range = c.range;
        light.attenuation0 = c.attenuation0;
        // Uses slot 3 while slots 0 to 2 are left unset, so light indices need not start at 0 or
        // be contiguous.
        ASSERT_EQ(dev_->SetLight(3, &light), kGfxOk);
        ASSERT_EQ(dev_->LightEnable(3, 1), kGfxOk);
        const float normal[3] = {0, 0, -1};
        VertexPNT quad[6];
        LitQuad(quad, 0.5f, normal, 0xFFFFFFFFu);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
        const float expected[3] = {c.factor, c.factor * 0.5f, c.factor * 0.25f};
        std::vector<uint32_t> pixels = f_.Pixels();
        // The centre tells per-vertex from per-pixel lighting. Evaluated per pixel, it would be
        // 1.5 from the light with N.L = 1, so it would be brighter and would even be lit in the
        // range 2 case.
        ExpectColor(At(pixels, 32, 32), expected, 2, "centre");
        ExpectColor(At(pixels, 2, 61), expected, 2, "corner");
    }
}

// The colours are chosen so that a wrong source shows at once. Ambient is 0x40/255, about 0.25,
// times its source: the blue material gives (0, 0, 0.25) and the green vertex (0, 0.25, 0).
// Emissive from the vertex adds full green to the red diffuse, giving (1, 1, 0.25). A source the
// vertex format lacks falls back to the material.
TEST_F(FixedFunctionTest, ColourVertexPicksTheMaterialSources) {
    // Material diffuse red, ambient blue; the vertices are green with alpha 0x80. A light facing
    // the quad (N.L = 1) and a global ambient of 0x404040.
    struct Case {
        const char* name;
        uint32_t colour_vertex, diffuse_source, ambient_source, emissive_source;
        float rgb[3];
    } cases[] = {
        {"colour vertex off", 0, kGfxMcsColor1, kGfxMcsColor1, kGfxMcsColor1, {1, 0, 0.25f}},
        {"diffuse from the vertex", 1, kGfxMcsColor1, kGfxMcsMaterial, kGfxMcsMaterial, {0, 1, 0.25f}},
        {"diffuse from the material", 1, kGfxMcsMaterial, kGfxMcsMaterial, kGfxMcsMaterial, {1, 0, 0.25f}},
        {"ambient from the vertex", 1, kGfxMcsMaterial, kGfxMcsColor1, kGfxMcsMaterial, {1, 0.25f, 0}},
        {"emissive from the vertex", 1, kGfxMcsMaterial, kGfxMcsMaterial, kGfxMcsColor1, {1, 1, 0.25f}},
        {"colour 2 absent: the material", 1, kGfxMcsColor2, kGfxMcsMaterial, kGfxMcsMaterial, {1, 0, 0.25f}},
    };
    // An alpha target shows the alpha, which comes from the diffuse source.
    GfxSurface* target = nullptr;
    ASSERT_EQ(dev_->CreateRenderTarget(64, 64, kGfxFmtA8R8G8B8, 0, 0, 0, &target, nullptr), kGfxOk);
    // The new target is not cleared first; the quad covers it completely, so the sampled pixels
    // are always written by the current case.
    ASSERT_EQ(dev_->SetRenderTarget(0, target), kGfxOk);
    ASSERT_EQ(dev_->SetFVF(kFvfPNT), kGfxOk);
    // Emissive and specular stay 0, so with material sources only the diffuse and ambient terms
    // contribute.
    GfxMaterial material{};
    material.diffuse = {1, 0, 0, 1};
    material.ambient = {0, 0, 1, 1};
    ASSERT_EQ(dev_->SetMaterial(&material), kGfxOk);
    GfxLight light = Directional(0, 0, 1, {1, 1, 1, 0});
    ASSERT_EQ(dev_->SetLight(0, &light), kGfxOk);
    ASSERT_EQ(dev_->LightEnable(0, 1), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsAmbient, 0x00404040u), kGfxOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dev_->SetRenderState(kRsColorVertex, c.colour_vertex), kGfxOk);
        // All three sources are set in every pass, so no choice leaks in from the previous case.
        ASSERT_EQ(dev_->SetRenderState(kRsDiffuseMaterialSource, c.diffuse_source), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsAmbientMaterialSource, c.ambient_source), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsEmissiveMaterialSource, c.emissive_source), kGfxOk);
        const float normal[3] = {0, 0, -1};
        VertexPNT quad[6];
        LitQuad(quad, 0.5f, normal, 0x8000FF00u);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
        std::vector<uint32_t> pixels = f_.Pixels();
        ExpectColor(At(pixels, 20, 20), c.rgb, 2, "colour");
        // Both conditions are needed: the first case names the vertex as its source but has colour
        // vertex off, so the material's alpha of 1 applies and 0xFF is expected, not 0x80.
        bool vertex_alpha = c.colour_vertex && c.diffuse_source == kGfxMcsColor1;
        EXPECT_EQ(Channel(At(pixels, 20, 20), 24), vertex_alpha ? 0x80 : 0xFF);
    }
    target->Release();
}

TEST_F(FixedFunctionTest, UnlitFormatsAndUnlitDrawsKeepTheVertexColours) {
    ASSERT_EQ(dev_->SetRenderState(kRsLighting, 1), kGfxOk);
    GfxMaterial material{};
    ASSERT_EQ(dev_->SetMaterial(&material), kGfxOk); // lit, everything would be black
    ASSERT_EQ(dev_->SetFVF(kFvfP), kGfxOk);
    // This single triangle covers the upper left half of the target, which includes the sampled
    // pixel (5, 5). All corners share one colour, so an exact comparison works.
    VertexP tri[3] = {{-1, 1, 0.5f, 0xFF336699u}, {1, 1, 0.5f, 0xFF336699u}, {-1, -1, 0.5f, 0xFF336699u}};
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 1, tri, sizeof tri[0]), kGfxOk);
    EXPECT_EQ(f_.Pixels()[5 * 64 + 5], 0xFF336699u) << "a format without normals is not lit";

    // The second half uses a format that does have normals, so the lighting state alone decides
    // that the vertex colour is kept.
    ASSERT_EQ(dev_->SetRenderState(kRsLighting, 0), kGfxOk);
    ASSERT_EQ(dev_->SetFVF(kFvfPNT), kGfxOk);
    const float normal[3] = {0, 0, -1};
    VertexPNT quad[6];
    LitQuad(quad, 0.5f, normal, 0xFF996633u);
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
    EXPECT_EQ(f_.Pixels()[5 * 64 + 5], 0xFF996633u) << "lighting off";
}

// Paints regions through alternating vertex layouts, so that a draw reading the wrong layout would
// show in the pixels: red on the left by declaration, green on the right by FVF, a blue band on
// top from a vertex buffer, then yellow over the green by declaration again.
TEST_F(FixedFunctionTest, FvfAndDeclarationReplaceEachOther) {
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::ScreenDecl(), &decl), kGfxOk);
    ASSERT_EQ(dev_->SetVertexDeclaration(decl), kGfxOk);
    gfxtest::ScreenVertex screen[6];
    gfxtest::Quad(screen, 0, 0, 32, 64, 0xFFFF0000u);
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, screen, sizeof screen[0]), kGfxOk);

    // The FVF replaces the declaration: its draws read the FVF's layout.
    ASSERT_EQ(dev_->SetFVF(kFvfP), kGfxOk);
    // Starts out non-null, so the null expected below proves that the getter wrote its result.
    GfxVertexDeclaration* current = decl;
    ASSERT_EQ(dev_->GetVertexDeclaration(&current), kGfxOk);
    EXPECT_EQ(current, nullptr);
    uint32_t fvf = 0;
    ASSERT_EQ(dev_->GetFVF(&fvf), kGfxOk);
    EXPECT_EQ(fvf, kFvfP);
    VertexP right[6] = {{0, 1, 0.5f, 0xFF00FF00u}, {1, 1, 0.5f, 0xFF00FF00u},  {0, -1, 0.5f, 0xFF00FF00u},
                        {1, 1, 0.5f, 0xFF00FF00u}, {1, -1, 0.5f, 0xFF00FF00u}, {0, -1, 0.5f, 0xFF00FF00u}};
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, right, sizeof right[0]), kGfxOk);

    // A stream draw with the FVF: the top quarter blue.
    GfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(sizeof right, 0, kFvfP, kGfxPoolManaged, &vb, nullptr), kGfxOk);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kGfxOk);
    // Clip-space y from 1 down to 0.5 covers a quarter of the height, rows 0 to 15. The array has
    // the same size as `right`, 96 bytes, which is what the buffer was created with.
    VertexP top[6] = {{-1, 1, 0.5f, 0xFF0000FFu},    {1, 1, 0.5f, 0xFF0000FFu},
                      {-1, 0.5f, 0.5f, 0xFF0000FFu}, {1, 1, 0.5f, 0xFF0000FFu},
                      {1, 0.5f, 0.5f, 0xFF0000FFu},  {-1, 0.5f, 0.5f, 0xFF0000FFu}};
    std::memcpy(data, top, sizeof top);
    ASSERT_EQ(vb->Unlock(), kGfxOk);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof top[0]), kGfxOk);
    ASSERT_EQ(dev_->DrawPrimitive(kGfxPtTriangleList, 0, 2), kGfxOk);

    std::vector<uint32_t> pixels = f_.Pixels();
    // Row 40 lies below the blue band and shows the two earlier draws; row 4 lies inside it on
    // both halves.
    EXPECT_EQ(At(pixels, 10, 40), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 50, 40), 0xFF00FF00u);
    EXPECT_EQ(At(pixels, 10, 4), 0xFF0000FFu);
    EXPECT_EQ(At(pixels, 50, 4), 0xFF0000FFu);

    // And the declaration replaces the FVF again.
    ASSERT_EQ(dev_->SetVertexDeclaration(decl), kGfxOk);
    // While a declaration is in force the FVF reads as 0, the mirror of the null declaration seen
    // under an FVF.
    ASSERT_EQ(dev_->GetFVF(&fvf), kGfxOk);
    EXPECT_EQ(fvf, 0u);
    gfxtest::Quad(screen, 32, 0, 64, 64, 0xFFFFFF00u);
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, screen, sizeof screen[0]), kGfxOk);
    EXPECT_EQ(At(f_.Pixels(), 50, 40), 0xFFFFFF00u);
    // Without either nothing can be drawn.
    ASSERT_EQ(dev_->SetVertexDeclaration(nullptr), kGfxOk);
    // Clearing the declaration does not bring the earlier FVF back, so the draw is refused.
    EXPECT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, screen, sizeof screen[0]), kGfxErrInvalidCall);
    vb->Release();
    decl->Release();
}

// The C row at distance 0.5 gives 64 x 0.0625 x sqrt(1 / 0.25) = 4 x 2 = 8, and at 0.25 it gives 4
// x 4 = 16. A = 4 gives 16 x 0.5 = 8, and B at 0.25 gives 6 x 2 = 12. The last row would also come
// to 8, but the minimum lifts it to 10.
TEST_F(FixedFunctionTest, PointsTakeTheirSizeFromTheStatesAndTheEyeDistance) {
    // A point at the centre of the 64 x 64 target (a pixel corner) covers a size x size block.
    // Scaled: size = 64 x point size x sqrt(1 / (A + B d + C d^2)), d = the eye distance (z).
    struct Case {
        const char* name;
        uint32_t scale;
        float size, minimum, a, b, c, z;
        // The side of the block in pixels. It has to be even, since half of it is taken off the
        // centre to find the first lit column and row.
        int expected;
    } cases[] = {
        {"size 8 unscaled", 0, 8, 1, 0, 0, 0, 0.5f, 8},
        {"unscaled size below the minimum", 0, 2, 6, 0, 0, 0, 0.5f, 6},
        {"C at distance 0.5", 1, 0.0625f, 0, 0, 0, 1, 0.5f, 8},
        {"C at distance 0.25", 1, 0.0625f, 0, 0, 0, 1, 0.25f, 16},
        {"A alone ignores the distance", 1, 0.25f, 0, 4, 0, 0, 0.25f, 8},
        {"B at distance 0.25", 1, 0.09375f, 0, 0, 1, 0, 0.25f, 12},
        {"scaled below the minimum", 1, 0.0625f, 10, 0, 0, 1, 0.5f, 10},
    };
    ASSERT_EQ(dev_->SetFVF(kFvfP), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsPointSpriteEnable, 0), kGfxOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in every pass, because a smaller point would not cover the larger one before it:
        // the 8-pixel block follows a 16-pixel one.
        ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsPointScaleEnable, c.scale), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsPointSize, FloatBits(c.size)), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsPointSizeMin, FloatBits(c.minimum)), kGfxOk);
        // The unscaled rows leave A, B and C all 0, where the formula would divide by zero; with
        // scaling off these values must play no part.
        ASSERT_EQ(dev_->SetRenderState(kRsPointScaleA, FloatBits(c.a)), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsPointScaleB, FloatBits(c.b)), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsPointScaleC, FloatBits(c.c)), kGfxOk);
        VertexP point = {0, 0, c.z, 0xFFFFFFFFu};
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtPointList, 1, &point, sizeof point), kGfxOk);
        std::vector<uint32_t> pixels = f_.Pixels();
        // The starting value 64 lies just past the last pixel, so it remains if nothing is lit.
        // For size 8 the loop should find 64 pixels, the first at column 28 and row 28.
        int lit = 0, first_x = 64, first_y = 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (At(pixels, x, y) == 0xFFFFFFFFu) {
                    ++lit;
                    first_x = std::min(first_x, x);
                    first_y = std::min(first_y, y);
                }
        EXPECT_EQ(lit, c.expected * c.expected);
        EXPECT_EQ(first_x, 32 - c.expected / 2);
        EXPECT_EQ(first_y, 32 - c.expected / 2);
    }
}

// 2 x 2 texels: red, green on top; blue, white below.
const std::vector<uint32_t> kQuadrants = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

// The vertex format carries no texture coordinates, so the colours seen must come from coordinates
// generated across the sprite. Centred on 32 with size 32, it spans pixels 16 to 47, and each
// texel fills a 16 x 16 quarter.
TEST_F(FixedFunctionTest, SpritesRunTheirCoordinatesFromTopLeftToBottomRight) {
    GfxTexture* texture = MakeTexture(2, 2, kQuadrants);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(dev_->SetTexture(0, texture), kGfxOk);
    ASSERT_EQ(dev_->SetFVF(kFvfP), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsPointSpriteEnable, 1), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsPointScaleEnable, 0), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsPointSize, FloatBits(32)), kGfxOk);
    VertexP point = {0, 0, 0.5f, 0xFFFFFFFFu};
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtPointList, 1, &point, sizeof point), kGfxOk);
    std::vector<uint32_t> pixels = f_.Pixels();
    EXPECT_EQ(At(pixels, 20, 20), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 44, 20), 0xFF00FF00u);
    EXPECT_EQ(At(pixels, 20, 44), 0xFF0000FFu);
    EXPECT_EQ(At(pixels, 44, 44), 0xFFFFFFFFu);
    EXPECT_EQ(At(pixels, 12, 12), 0xFF000000u) << "outside the 32 x 32 sprite";
    // Unbound before the release, so that stage 0 no longer refers to the texture.
    ASSERT_EQ(dev_->SetTexture(0, nullptr), kGfxOk);
    texture->Release();
}

TEST_F(FixedFunctionTest, TextureTransformsMoveTheCoordinatesOfTheirStage) {
    // Two-component coordinates are (u, v, 1, 0) rows: the third row of the matrix moves them.
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t slot; // the transform that holds the shift
        float du, dv;
        uint32_t top_left, bottom_right;
    } cases[] = {
        {"disabled", kGfxTtffDisable, kGfxTsTexture0, 0.5f, 0, 0xFFFF0000u, 0xFFFFFFFFu},
        {"half a texture right", kGfxTtffCount2, kGfxTsTexture0, 0.5f, 0, 0xFF00FF00u, 0xFF0000FFu},
        {"half a texture down", kGfxTtffCount2, kGfxTsTexture0, 0, 0.5f, 0xFF0000FFu, 0xFF00FF00u},
        {"both", kGfxTtffCount2, kGfxTsTexture0, 0.5f, 0.5f, 0xFFFFFFFFu, 0xFFFF0000u},
        {"another stage's transform", kGfxTtffCount2, kGfxTsTexture0 + 1, 0.5f, 0.5f, 0xFFFF0000u,
         0xFFFFFFFFu},
    };
    GfxTexture* texture = MakeTexture(2, 2, kQuadrants);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(dev_->SetTexture(0, texture), kGfxOk);
    ASSERT_EQ(dev_->SetFVF(kFvfPT), kGfxOk);
    ASSERT_EQ(dev_->SetRenderState(kRsLighting, 0), kGfxOk);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both slots are reset before the shift goes in, otherwise the last case would still find
        // the previous shift in stage 0's transform.
        ASSERT_EQ(dev_->SetTransform(kGfxTsTexture0, identity), kGfxOk);
        ASSERT_EQ(dev_->SetTransform(kGfxTsTexture0 + 1, identity), kGfxOk);
        // The shift sits in elements 8 and 9, the third row. In the fourth row, the usual place
        // for a translation, it would be multiplied by the 0 in (u, v, 1, 0) and have no effect.
        float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, c.du, c.dv, 1, 0, 0, 0, 0, 1};
        ASSERT_EQ(dev_->SetTransform(c.slot, shift), kGfxOk);
        ASSERT_EQ(dev_->SetTextureStageState(0, kTssTextureTransformFlags, c.flags), kGfxOk);
        VertexPT quad[6];
        TexturedQuad(quad, 0xFFFFFFFFu);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
        std::vector<uint32_t> pixels = f_.Pixels();
        EXPECT_EQ(At(pixels, 8, 8), c.top_left);
        EXPECT_EQ(At(pixels, 56, 56), c.bottom_right);
    }
    ASSERT_EQ(dev_->SetTexture(0, nullptr), kGfxOk);
    texture->Release();
}

TEST_F(FixedFunctionTest, ColorFillFillsARectangleOfARenderTarget) {
    GfxSurface* back = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, 0, &back), kGfxOk);
    const GfxRect rect{8, 4, 24, 12};
    // The fill ignores the scissor test and the colour write mask.
    ASSERT_EQ(dev_->SetRenderState(kRsColorWriteEnable, 0), kGfxOk);
    // Together with the zero write mask this would stop an ordinary draw from changing any pixel
    // of the rectangle, so a visible fill proves that both were ignored.
    ASSERT_EQ(dev_->SetRenderState(kRsScissorTestEnable, 1), kGfxOk);
    const GfxRect scissor{0, 0, 1, 1};
    ASSERT_EQ(dev_->SetScissorRect(&scissor), kGfxOk);
    ASSERT_EQ(dev_->ColorFill(back, &rect, 0xFF123456u), kGfxOk);
    std::vector<uint32_t> pixels = f_.Pixels();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Right and bottom are exclusive: the fill covers columns 8 to 23 and rows 4 to 11.
            bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            // A fatal check, so a wrong fill stops at the first bad pixel and does not report up
            // to 4096 of them.
            ASSERT_EQ(At(pixels, x, y), inside ? 0xFF123456u : 0xFF000000u) << x << ", " << y;
        }

    // A render-target texture's level, filled whole, while the back buffer stays the target.
    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev_->CreateTexture(16, 8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &texture,
                                  nullptr),
              kGfxOk);
    GfxSurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kGfxOk);
    ASSERT_EQ(dev_->ColorFill(level, nullptr, 0x80FF8000u), kGfxOk);
    // Covers texels 12 to 15 in rows 6 and 7. The checks on (11, 7) and (12, 6) sit on either side
    // of its left edge.
    const GfxRect corner{12, 6, 16, 8};
    ASSERT_EQ(dev_->ColorFill(level, &corner, 0xFF0000FFu), kGfxOk);
    GfxSurface* copy = nullptr;
    ASSERT_EQ(dev_->CreateOffscreenPlainSurface(16, 8, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy, nullptr),
              kGfxOk);
    // The level is read through a system-memory surface of the same size and format, which can be
    // locked.
    ASSERT_EQ(dev_->GetRenderTargetData(level, copy), kGfxOk);
    GfxLockedRect locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kGfxLockReadOnly), kGfxOk);
    // The pitch counts bytes, so the row offset is added before the cast to 32-bit texels. Valid
    // only between LockRect and UnlockRect.
    auto texel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                 y * locked.pitch)[x];
    };
    EXPECT_EQ(texel(0, 0), 0x80FF8000u);
    EXPECT_EQ(texel(11, 7), 0x80FF8000u);
    EXPECT_EQ(texel(12, 6), 0xFF0000FFu);
    EXPECT_EQ(texel(15, 7), 0xFF0000FFu);
    ASSERT_EQ(copy->UnlockRect(), kGfxOk);
    // Pixel (30, 30) lies outside the first rectangle, so it is still black unless a fill of the
    // texture reached the back buffer.
    EXPECT_EQ(At(f_.Pixels(), 30, 30), 0xFF000000u);

    // Refused: rectangles outside the surface or empty, surfaces that are not render targets.
    const GfxRect bad[] = {{-1, 0, 4, 4}, {0, 0, 17, 8}, {0, 0, 16, 9}, {4, 4, 4, 8}, {5, 0, 4, 4}};
    // In turn: a negative left edge, one column too wide for 16, one row too tall for 8, zero
    // width, and left beyond right.
    for (const GfxRect& r : bad)
        EXPECT_EQ(dev_->ColorFill(level, &r, 0), kGfxErrInvalidCall)
            << r.left << "," << r.top << "," << r.right;
    // The system-memory copy is a valid surface but no render target, so it is refused with the
    // same error as a null surface.
    EXPECT_EQ(dev_->ColorFill(copy, nullptr, 0), kGfxErrInvalidCall);
    EXPECT_EQ(dev_->ColorFill(nullptr, nullptr, 0), kGfxErrInvalidCall);
    copy->Release();
    level->Release();
    texture->Release();
    back->Release();
}

} // namespace
