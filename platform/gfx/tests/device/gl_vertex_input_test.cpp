// Vertex input on the OpenGL device: packed 10:10:10 elements reaching a vertex shader, and indexed
// triangle strips from a 16-bit index buffer.
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using gfxtest::DeviceFixture;
using gfxtest::ScreenVertex;
using namespace plat;

constexpr uint32_t kBlack = 0xFF000000u;

// x, y, z as 10-bit fields (two's complement for negative values), w in the top two bits.
uint32_t Pack(int x, int y, int z, uint32_t w) {
    return uint32_t(x & 0x3FF) | uint32_t(y & 0x3FF) << 10 | uint32_t(z & 0x3FF) << 20 | w << 30;
}

// Passes clip-space positions through and shows the normal (type 14 at NORMAL) or the tangent
// (type 13 at TANGENT, divided by 255) as the diffuse colour.
const char kPackedSource[] = R"(
layout(location = 0) in vec3 a_Position;
layout(location = 3) in vec3 a_Normal;
layout(location = 6) in vec3 a_Tangent;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 v_Color0;
layout(location = 1) out vec4 v_Color1;
void NormalVS() {
    gl_Position = vec4(a_Position, 1.0);
    v_Color0 = vec4(a_Normal * 0.5 + 0.5, 1.0);
    v_Color1 = vec4(0.0);
}
void TangentVS() {
    gl_Position = vec4(a_Position, 1.0);
    v_Color0 = vec4(a_Tangent / 255.0, 1.0);
    v_Color1 = vec4(0.0);
}
)";

struct PackedVertex {
    float x, y, z;
    uint32_t normal;
    uint32_t tangent;
};

GfxVertexShader* CompileVertexShader(GfxDevice* dev, const char* entry) {
    GfxBlob* code = nullptr;
    GfxBlob* errors = nullptr;
    GfxResult result = GfxCompileShader(kPackedSource, uint32_t(std::strlen(kPackedSource)), nullptr, nullptr,
                                        entry, "vs_3_0", 0, &code, &errors, nullptr);
    if (result != kGfxOk) {
        ADD_FAILURE() << entry << ": "
                      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        return nullptr;
    }
    GfxVertexShader* shader = nullptr;
    EXPECT_EQ(dev->CreateVertexShader(code->GetBufferPointer(), &shader), kGfxOk);
    code->Release();
    return shader;
}

// One column of the 64 x 32 target per case: 16 pixels wide, full height.
void Column(PackedVertex* out, int column, uint32_t normal, uint32_t tangent) {
    const float l = -1.0f + 0.5f * float(column), r = l + 0.5f;
    const PackedVertex v[6] = {{l, -1, 0, normal, tangent}, {r, -1, 0, normal, tangent},
                               {l, 1, 0, normal, tangent},  {r, -1, 0, normal, tangent},
                               {r, 1, 0, normal, tangent},  {l, 1, 0, normal, tangent}};
    std::copy(v, v + 6, out);
}

int Channel(uint32_t pixel, int shift) {
    return int((pixel >> shift) & 0xFF);
}

// The 8-bit colour channel of a signed normalised 10-bit field shown as c * 0.5 + 0.5.
int ExpectedNormalChannel(int field) {
    float value = std::max(float(field) / 511.0f, -1.0f);
    return int(std::lround((value * 0.5f + 0.5f) * 255.0f));
}

TEST(GlPackedElements, SignedNormalisedAndUnsignedTenBitFieldsReachTheVertexShader) {
    DeviceFixture f(GfxBackend::kOpenGl, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    const GfxVertexElement elements[] = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0},
                                         {0, 12, kDeclTypeDec3N, 0, kDeclUsageNormal, 0},
                                         {0, 16, kDeclTypeUdec3, 0, kDeclUsageTangent, 0},
                                         kGfxDeclEnd};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), kGfxOk);
    GfxVertexShader* normal_vs = CompileVertexShader(dev, "NormalVS");
    GfxVertexShader* tangent_vs = CompileVertexShader(dev, "TangentVS");
    ASSERT_NE(normal_vs, nullptr);
    ASSERT_NE(tangent_vs, nullptr);

    // Per column: the signed fields, the unsigned fields and a 2-bit field that must not disturb
    // xyz. The signed extremes, -512 (read as -1) and fields with the sign bit in the middle of
    // the word catch a wrong field order, a missing sign extension and unnormalised reads.
    struct Case {
        int nx, ny, nz;
        int tx, ty, tz;
        uint32_t w;
    } cases[] = {{511, 0, -511, 0, 51, 255, 1},
                 {-512, 511, 0, 255, 0, 102, 2},
                 {255, -256, 128, 17, 204, 0, 3},
                 {0, -1, 511, 153, 255, 34, 0}};
    PackedVertex vertices[4 * 6];
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        Column(vertices + 6 * i, i, Pack(c.nx, c.ny, c.nz, c.w), Pack(c.tx, c.ty, c.tz, c.w));
    }
    ASSERT_EQ(dev->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);

    ASSERT_EQ(dev->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(dev->SetVertexShader(normal_vs), kGfxOk);
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 8, vertices, sizeof(PackedVertex)), kGfxOk);
    std::vector<uint32_t> pixels = f.Pixels();
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        uint32_t pixel = pixels[16 * 64 + size_t(i) * 16 + 8];
        EXPECT_NEAR(Channel(pixel, 16), ExpectedNormalChannel(c.nx), 1) << "column " << i << " x";
        EXPECT_NEAR(Channel(pixel, 8), ExpectedNormalChannel(c.ny), 1) << "column " << i << " y";
        EXPECT_NEAR(Channel(pixel, 0), ExpectedNormalChannel(c.nz), 1) << "column " << i << " z";
    }

    ASSERT_EQ(dev->Clear(0, nullptr, kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(dev->SetVertexShader(tangent_vs), kGfxOk);
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 8, vertices, sizeof(PackedVertex)), kGfxOk);
    pixels = f.Pixels();
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const uint32_t expected = kBlack | uint32_t(c.tx) << 16 | uint32_t(c.ty) << 8 | uint32_t(c.tz);
        EXPECT_EQ(pixels[16 * 64 + size_t(i) * 16 + 8], expected) << "column " << i;
    }

    ASSERT_EQ(dev->SetVertexShader(nullptr), kGfxOk);
    tangent_vs->Release();
    normal_vs->Release();
    decl->Release();
}

// Half floats: the first coordinate set as two 16-bit floats, the second as four; the vertex shader
// shows (set 0 x, set 0 y, set 1 z x set 1 w) as the colour.
const char kHalfSource[] = R"(
layout(location = 0) in vec3 a_Position;
layout(location = 8) in vec4 a_TexCoord0;
layout(location = 9) in vec4 a_TexCoord1;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 v_Color0;
layout(location = 1) out vec4 v_Color1;
void HalfVS() {
    gl_Position = vec4(a_Position, 1.0);
    v_Color0 = vec4(a_TexCoord0.xy, a_TexCoord1.z * a_TexCoord1.w, 1.0);
    v_Color1 = vec4(0.0);
}
)";

struct HalfVertex {
    float x, y, z;
    uint16_t set0[2];
    uint16_t set1[4];
};

TEST(GlHalfFloatElements, SixteenBitFloatsReachTheVertexShader) {
    DeviceFixture f(GfxBackend::kOpenGl, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    const GfxVertexElement elements[] = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0},
                                         {0, 12, kDeclTypeFloat16x2, 0, kDeclUsageTexCoord, 0},
                                         {0, 16, kDeclTypeFloat16x4, 0, kDeclUsageTexCoord, 1},
                                         kGfxDeclEnd};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), kGfxOk);
    GfxBlob* code = nullptr;
    ASSERT_EQ(GfxCompileShader(kHalfSource, uint32_t(sizeof kHalfSource - 1), nullptr, nullptr, "HalfVS",
                               "vs_3_0", 0, &code, nullptr, nullptr),
              kGfxOk);
    GfxVertexShader* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(code->GetBufferPointer(), &vs), kGfxOk);
    code->Release();

    // Per column: halves with fractions, a sign (-0.5 x -1.0), an exponent above one (2.0 x 0.25)
    // and a value that is not exact in 16 bits (0x2E66, 0.0999756).
    struct Case {
        uint16_t s0x, s0y, s1z, s1w;
        int r, g, b;
    } cases[] = {{0x3400, 0x3A00, 0x3800, 0x3C00, 64, 191, 128},
                 {0x3C00, 0x0000, 0xB800, 0xBC00, 255, 0, 128},
                 {0x3800, 0x3000, 0x4000, 0x3400, 128, 32, 128},
                 {0x2E66, 0x3B00, 0x3C00, 0x3C00, 25, 223, 255}};
    HalfVertex vertices[4 * 6];
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const float l = -1.0f + 0.5f * float(i), r = l + 0.5f;
        const float corners[6][2] = {{l, -1}, {r, -1}, {l, 1}, {r, -1}, {r, 1}, {l, 1}};
        for (int k = 0; k < 6; ++k)
            vertices[6 * i + k] =
                HalfVertex{corners[k][0], corners[k][1], 0, {c.s0x, c.s0y}, {0, 0, c.s1z, c.s1w}};
    }
    ASSERT_EQ(dev->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    ASSERT_EQ(dev->SetVertexShader(vs), kGfxOk);
    ASSERT_EQ(dev->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 8, vertices, sizeof(HalfVertex)), kGfxOk);
    const std::vector<uint32_t> pixels = f.Pixels();
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const uint32_t pixel = pixels[16 * 64 + size_t(i) * 16 + 8];
        EXPECT_NEAR(Channel(pixel, 16), c.r, 1) << "column " << i;
        EXPECT_NEAR(Channel(pixel, 8), c.g, 1) << "column " << i;
        EXPECT_NEAR(Channel(pixel, 0), c.b, 1) << "column " << i;
    }
    ASSERT_EQ(dev->SetVertexShader(nullptr), kGfxOk);
    vs->Release();
    decl->Release();
}

// The recording device counts the half-float types as 4 and 8 bytes.
TEST(RecordingHalfFloatElements, DeclarationsTakeFourAndEightBytes) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    const GfxVertexElement elements[] = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0},
                                         {0, 12, kDeclTypeFloat16x2, 0, kDeclUsageTexCoord, 0},
                                         {0, 16, kDeclTypeFloat16x4, 0, kDeclUsageTexCoord, 1},
                                         kGfxDeclEnd};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    for (uint32_t size : {24u, 23u}) {
        GfxVertexBuffer* vb = nullptr;
        ASSERT_EQ(dev->CreateVertexBuffer(size, 0, 0, kGfxPoolManaged, &vb, nullptr), kGfxOk);
        ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 24), kGfxOk);
        EXPECT_EQ(dev->DrawPrimitive(kGfxPtPointList, 0, 1), size == 24 ? kGfxOk : kGfxErrInvalidCall)
            << size;
        ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0, 0), kGfxOk);
        vb->Release();
    }
    decl->Release();
}

TEST(RecordingPackedElements, DeclarationsTakeThePackedTypesAsFourBytes) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    // The layout of a skinned model vertex with every packed element.
    const GfxVertexElement elements[] = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0},
                                         {0, 12, kDeclTypeDec3N, 0, kDeclUsageBlendWeight, 0},
                                         {0, 16, kDeclTypeUbyte4, 0, kDeclUsageBlendIndices, 0},
                                         {0, 20, kDeclTypeDec3N, 0, kDeclUsageNormal, 0},
                                         {0, 24, kDeclTypeDec3N, 0, kDeclUsageTangent, 0},
                                         {0, 28, kDeclTypeUdec3, 0, kDeclUsageBinormal, 0},
                                         kGfxDeclEnd};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);

    // The packed elements count 4 bytes against the end of the buffer: a 32-byte vertex fits
    // exactly, one byte less does not.
    for (uint32_t size : {32u, 31u}) {
        GfxVertexBuffer* vb = nullptr;
        ASSERT_EQ(dev->CreateVertexBuffer(size, 0, 0, kGfxPoolManaged, &vb, nullptr), kGfxOk);
        ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 32), kGfxOk);
        EXPECT_EQ(dev->DrawPrimitive(kGfxPtPointList, 0, 1), size == 32 ? kGfxOk : kGfxErrInvalidCall)
            << size << "-byte buffer";
        ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0, 0), kGfxOk);
        vb->Release();
    }
    decl->Release();

    // The next type number after them is still refused.
    const GfxVertexElement unknown[] = {{0, 0, kDeclTypeUnused, 0, kDeclUsageNormal, 0}, kGfxDeclEnd};
    GfxVertexDeclaration* refused = nullptr;
    EXPECT_EQ(dev->CreateVertexDeclaration(unknown, &refused), kGfxErrInvalidCall);
    EXPECT_EQ(refused, nullptr);
}

// Indexed triangle strips from a 16-bit index buffer. The strip's vertices lie in pixels
// [2, 18) x [2, 10) as two squares: bottom row b0..b2 and top row t0..t2.
class GlIndexedStripTest : public ::testing::Test {
protected:
    GlIndexedStripTest() : f_(GfxBackend::kOpenGl, WindowBackend::kHeadless) {}
    void SetUp() override {
        ASSERT_EQ(f_.result, kGfxOk);
        dev_ = f_.device;
        ASSERT_EQ(dev_->CreateVertexDeclaration(gfxtest::ScreenDecl(), &decl_), kGfxOk);
        // 320 vertices, the strip's at 300 .. 305: indices above 255 must be read as 16 bits.
        ASSERT_EQ(dev_->CreateVertexBuffer(320 * sizeof(ScreenVertex), kGfxUsageWriteOnly, 0, kGfxPoolManaged,
                                           &vb_, nullptr),
                  kGfxOk);
        void* data = nullptr;
        ASSERT_EQ(vb_->Lock(0, 0, &data, 0), kGfxOk);
        auto* v = static_cast<ScreenVertex*>(data);
        for (int i = 0; i < 320; ++i)
            v[i] = {40.0f, 20.0f, 0, 1, 0xFFFF0000u}; // degenerate if drawn by mistake
        const float l = 1.5f, m = 9.5f, r = 17.5f, t = 1.5f, b = 9.5f;
        const uint32_t green = 0xFF00FF00u;
        // 300 b0, 301 t0, 302 b1, 303 t1, 304 b2, 305 t2
        const ScreenVertex strip[6] = {{l, b, 0, 1, green}, {l, t, 0, 1, green}, {m, b, 0, 1, green},
                                       {m, t, 0, 1, green}, {r, b, 0, 1, green}, {r, t, 0, 1, green}};
        std::copy(strip, strip + 6, v + 300);
        ASSERT_EQ(vb_->Unlock(), kGfxOk);
        ASSERT_EQ(dev_->SetVertexDeclaration(decl_), kGfxOk);
        ASSERT_EQ(dev_->SetStreamSource(0, vb_, 0, sizeof(ScreenVertex)), kGfxOk);
    }
    void TearDown() override {
        if (dev_) {
            dev_->SetStreamSource(0, nullptr, 0, 0);
            dev_->SetIndices(nullptr);
        }
        if (ib_)
            ib_->Release();
        if (vb_)
            vb_->Release();
        if (decl_)
            decl_->Release();
    }

    void SetIndexData(const std::vector<uint16_t>& indices) {
        if (ib_)
            ib_->Release();
        ib_ = nullptr;
        ASSERT_EQ(dev_->CreateIndexBuffer(uint32_t(indices.size() * 2), kGfxUsageWriteOnly, kGfxFmtIndex16,
                                          kGfxPoolManaged, &ib_, nullptr),
                  kGfxOk);
        void* data = nullptr;
        ASSERT_EQ(ib_->Lock(0, 0, &data, 0), kGfxOk);
        std::memcpy(data, indices.data(), indices.size() * 2);
        ASSERT_EQ(ib_->Unlock(), kGfxOk);
        ASSERT_EQ(dev_->SetIndices(ib_), kGfxOk);
    }

    // Every pixel of the target: green inside the rectangle, black elsewhere.
    void ExpectRect(int x0, int y0, int x1, int y1, const char* what) {
        std::vector<uint32_t> pixels = f_.Pixels();
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                uint32_t pixel = pixels[size_t(y) * 64 + x];
                if (pixel != (in ? 0xFF00FF00u : kBlack) && wrong++ < 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << pixel;
            }
        EXPECT_EQ(wrong, 0) << what;
    }

    void Clear() { ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk); }

    DeviceFixture f_;
    GfxDevice* dev_ = nullptr;
    GfxVertexDeclaration* decl_ = nullptr;
    GfxVertexBuffer* vb_ = nullptr;
    GfxIndexBuffer* ib_ = nullptr;
};

TEST_F(GlIndexedStripTest, StripTrianglesAlternateAndTakeTheFirstTrianglesWinding) {
    // b0 t0 b1 is clockwise on screen, so the whole strip faces front: each later triangle has its
    // order reversed by the strip. Two leading indices are skipped by the start index.
    SetIndexData({0, 1, 300, 301, 302, 303, 304, 305});
    struct Case {
        uint32_t cull;
        bool drawn;
    } cases[] = {{kGfxCullCcw, true}, {kGfxCullCw, false}, {kGfxCullNone, true}};
    for (const Case& c : cases) {
        Clear();
        ASSERT_EQ(dev_->SetRenderState(kRsCullMode, c.cull), kGfxOk);
        ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 0, 300, 6, 2, 4), kGfxOk);
        if (c.drawn)
            ExpectRect(2, 2, 18, 10, "front-facing strip");
        else
            ExpectRect(0, 0, 0, 0, "strip culled as a whole");
    }

    // Starting from t0 the first triangle is counter-clockwise: the default culling drops the
    // whole strip, the other culling keeps all of it.
    SetIndexData({301, 300, 303, 302, 305, 304});
    Clear();
    ASSERT_EQ(dev_->SetRenderState(kRsCullMode, kGfxCullCcw), kGfxOk);
    ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 0, 300, 6, 0, 4), kGfxOk);
    ExpectRect(0, 0, 0, 0, "back-facing strip");
    ASSERT_EQ(dev_->SetRenderState(kRsCullMode, kGfxCullCw), kGfxOk);
    ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 0, 300, 6, 0, 4), kGfxOk);
    ExpectRect(2, 2, 18, 10, "back-facing strip, other culling");
}

TEST_F(GlIndexedStripTest, BaseVertexStartIndexAndCountSelectTheTriangles) {
    SetIndexData({7, 0, 1, 2, 3, 4, 5});
    ASSERT_EQ(dev_->SetRenderState(kRsCullMode, kGfxCullCcw), kGfxOk);

    // The base vertex is added to every index.
    Clear();
    ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 300, 0, 6, 1, 4), kGfxOk);
    ExpectRect(2, 2, 18, 10, "four triangles");

    // Two triangles: the first square only.
    Clear();
    ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 300, 0, 4, 1, 2), kGfxOk);
    ExpectRect(2, 2, 10, 10, "two triangles");

    // Starting one index later the strip is t0 b1 t1 b2: the upper right half of the first square
    // and the lower left half of the second. Its winding counts from the draw's own first index,
    // so both are counter-clockwise and the default culling drops them.
    Clear();
    ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 300, 0, 6, 2, 2), kGfxOk);
    ExpectRect(0, 0, 0, 0, "strip from an odd start index");
    ASSERT_EQ(dev_->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk);
    ASSERT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 300, 0, 6, 2, 2), kGfxOk);
    std::vector<uint32_t> pixels = f_.Pixels();
    EXPECT_EQ(pixels[3 * 64 + 8], 0xFF00FF00u) << "upper right of the first square";
    EXPECT_EQ(pixels[8 * 64 + 3], kBlack) << "lower left of the first square";
    EXPECT_EQ(pixels[8 * 64 + 11], 0xFF00FF00u) << "lower left of the second square";
    EXPECT_EQ(pixels[3 * 64 + 16], kBlack) << "upper right of the second square";

    // An index range past the buffer's end is refused.
    EXPECT_EQ(dev_->DrawIndexedPrimitive(kGfxPtTriangleStrip, 300, 0, 6, 2, 4), kGfxErrInvalidCall);
}

} // namespace
