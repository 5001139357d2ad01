// Dynamic and static primitives on the recording device: what the vertex writers, accessors and
// appends store, and what reaches the device when a primitive is drawn.
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_ext_texture.h"
#include "common/lwk_primitive.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"
#include "kx_device_testing.h"
#include "lwk_capture_testing.h"
#include "lwk_test_heap.h"

#include "kx/kx_state.h"
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using plat::GfxResult;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A translation matrix (row vectors, translation in the last row).
std::vector<float> Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Vertex data is looked at as 32-bit words, some of them floats and some packed colours. Copying
// the bytes reads a word as a float without breaking the aliasing rules that a pointer cast would.
float WordAsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof(f));
    return f;
}

using lwktest::VerticesOf;

// One draw that reached the device, with the transforms and shaders it was drawn under.
struct DrawRecord {
    // True for DrawPrimitiveUP, whose vertices are passed with the call, false for DrawPrimitive,
    // which reads a bound vertex buffer. The tests tell the two drawing paths of the library apart
    // by it.
    bool userPointer;
    uint32_t type;
    uint32_t primitives;
    // Bytes per vertex, or 0 for DrawPrimitive, whose call does not carry a stride.
    uint32_t stride;
    std::vector<uint32_t> words; // user-pointer draws only
    float world[16], view[16], projection[16];
    bool shaders; // a vertex or pixel shader was bound
};

// Records every draw on its way to the recording device.
class CaptureDevice : public kxtest::ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;

    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertices,
                              uint32_t stride) override {
        // The record is taken before the call is passed on, so it shows the state the draw is
        // about to run under.
        DrawRecord record = Capture(true, type, primitives, stride);
        const auto* words = static_cast<const uint32_t*>(vertices);
        // The vertices are copied because their memory belongs to the caller and need not outlast
        // the call. Vertices times stride gives bytes, and a quarter of that gives words: two
        // points of 16 bytes are 2 * 16 / 4 = 8 words.
        record.words.assign(words, words + VerticesOf(type, primitives) * stride / 4);
        draws.push_back(record);
        return inner->DrawPrimitiveUP(type, primitives, vertices, stride);
    }
    GfxResult DrawPrimitive(uint32_t type, uint32_t start, uint32_t primitives) override {
        draws.push_back(Capture(false, type, primitives, 0));
        return inner->DrawPrimitive(type, start, primitives);
    }

    std::vector<DrawRecord> draws;

private:
    DrawRecord Capture(bool up, uint32_t type, uint32_t primitives, uint32_t stride) {
        DrawRecord r{};
        r.userPointer = up;
        r.type = type;
        r.primitives = primitives;
        r.stride = stride;
        // The questions go to the wrapped device, which holds the transforms and shaders in force.
        // The matrices are copied into the record, so later changes of state do not alter it.
        inner->GetTransform(plat::kGfxTsWorld, r.world);
        inner->GetTransform(plat::kGfxTsView, r.view);
        inner->GetTransform(plat::kGfxTsProjection, r.projection);
        plat::GfxVertexShader* vs = nullptr;
        plat::GfxPixelShader* ps = nullptr;
        inner->GetVertexShader(&vs);
        inner->GetPixelShader(&ps);
        // The getters follow the COM habit of adding a reference to what they hand out. The record
        // therefore keeps a bool instead of the pointers, and whatever was found is released at
        // once.
        r.shaders = vs || ps;
        if (vs)
            vs->Release();
        if (ps)
            ps->Release();
        return r;
    }
};

plat::GfxDevice* WrapInCapture(plat::GfxDevice* device, void* user) {
    // SetUp passes the address of its capture member as user, so the cast must stay in step with
    // that argument. Through it the fixture gets at the wrapper that the device layer will draw
    // through.
    auto* capture = new CaptureDevice(device);
    *static_cast<CaptureDevice**>(user) = capture;
    return capture;
}

// An essence whose Hook answers a chosen value and that counts its before and after calls,
// noting how many draws had reached the device at each.
class TestHookEssence : public LwkEssence, public LwkDrawHook {
public:
    TestHookEssence(int answer, CaptureDevice* device)
        : LwkEssence(nullptr, nullptr), m_answer(answer), m_device(device) {}
    uint32_t GetTypeId() override { return 999; }
    int Hook() override { return m_answer; }
    // Answers 7 because ApplyStates answers 1 by itself, so a test can tell that the hook's answer
    // was passed on.
    int Before() override {
        drawsAtBefore.push_back(m_device->draws.size());
        return 7;
    }
    void After() override { drawsAtAfter.push_back(m_device->draws.size()); }

    // One entry per call, holding the number of draws recorded so far. A 0 in the first list with
    // a 1 in the second means that exactly one draw lay between the two calls.
    std::vector<size_t> drawsAtBefore, drawsAtAfter;

private:
    int m_answer;
    // Borrowed from the fixture and asked for its draw count only, so it has to be alive whenever
    // Before or After runs.
    CaptureDevice* m_device;
};

class PrimitiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion inside a helper leaves just the helper. This wrapper ends SetUp as
        // well, before the lines below use a device that did not start.
        ASSERT_NO_FATAL_FAILURE(
            lwktest::StartOnRecordingDevice(WrapInCapture, &capture, kx, heaps, 8u << 20, env, 64, 32));
        // Taken once the device layer and the environment stand, so what they hold is part of the
        // baseline and a test answers only for what it adds.
        baseline = heaps->BytesInUse();
        capture->draws.clear();
    }
    void TearDown() override {
        // Must come before the device is destroyed, since the baseline was measured with the
        // device in place. The environment is then detached before it is deleted, so the library
        // is not left with a pointer to freed memory.
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }

    LwkDirectXDevice* Device() const { return LwkGetDevice(); }
    // Answers the first vertex of the batch, however many have been written since Begin, so the
    // tests can index from vertex 0 after filling it.
    const uint32_t* Start(const LwkDynamicPrimitive& p) const {
        return static_cast<const uint32_t*>(p.GetStart());
    }
    const uint32_t* Data(const LwkPrimitive& p) const {
        return static_cast<const uint32_t*>(p.GetVertexList()->data);
    }

    CaptureDevice* capture = nullptr;
    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    // Bytes in use at the end of SetUp. A test that takes the device down has to bring it back, or
    // the comparison in TearDown no longer fits.
    uint32_t baseline = 0;
};

// ---- dynamic primitives: writers ----------------------------------------------------------

TEST_F(PrimitiveTest, ScreenWritersMoveToPixelCentresAndOthersStoreAsGiven) {
    LwkDynamicPrimitive prim;
    prim.SetColor(0x80112233u);
    // A vertex of this format is six words: x, y, z, colour, u, v. Vertex n therefore starts at
    // word 6n, and its colour is word 6n + 3.
    ASSERT_EQ(prim.Begin(LWK_VERTEX_PT, 4, 0, 0, LWK_PRIM_TRIANGLE_STRIP, nullptr, 0), 1);
    // A writer answers the bytes it stored, here 6 * 4 = 24, and 0 when it refuses.
    EXPECT_EQ(prim.AddVertex2DUV(10, 20, 0.25f, 0.5f, 0.75f), 24u);
    EXPECT_EQ(prim.AddVertex2DColorUV(3, 4, 0, 0xFF00FF00u, 1, 0), 24u);
    EXPECT_EQ(prim.AddVertex2D(10, 20, 0), 24u);
    EXPECT_EQ(prim.AddVertexUV(7, 8, 9, 0.1f, 0.2f), 24u);
    EXPECT_EQ(prim.GetVertexCount(), 4u);

    const uint32_t* v = Start(prim);
    // 10 - 0.5: the two screen writers that take texture coordinates move x and y by half a pixel
    // and leave the depth alone.
    EXPECT_FLOAT_EQ(WordAsFloat(v[0]), 9.5f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[1]), 19.5f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[2]), 0.25f);
    EXPECT_EQ(v[3], 0x80112233u);
    EXPECT_FLOAT_EQ(WordAsFloat(v[4]), 0.5f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[5]), 0.75f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[6]), 2.5f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[7]), 3.5f);
    EXPECT_EQ(v[9], 0xFF00FF00u);
    EXPECT_FLOAT_EQ(WordAsFloat(v[12]), 10.0f); // AddVertex2D: unchanged
    EXPECT_FLOAT_EQ(WordAsFloat(v[13]), 20.0f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[18]), 7.0f);
    // Word 3 * 6 + 3, the colour of the fourth vertex. AddVertexUV takes no colour, so it stores
    // the one given to SetColor.
    EXPECT_EQ(v[21], 0x80112233u);
}

TEST_F(PrimitiveTest, TransformingWriterAndNormalWritersUseTheirLayouts) {
    LwkDynamicPrimitive prim;
    ASSERT_EQ(prim.Begin(LWK_VERTEX_PCT, 2, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    std::vector<float> m = Translation(100, 200, 300);
    prim.AddVertexColorUVXform(1, 2, 3, 0xAABBCCDDu, 0, 1, m.data());
    // Without a matrix the position is stored as given: word 6, the x of this second vertex, stays
    // 1, while the first one becomes 1 + 100.
    prim.AddVertexColorUVXform(1, 2, 3, 0xAABBCCDDu, 0, 1, nullptr);
    const uint32_t* v = Start(prim);
    EXPECT_FLOAT_EQ(WordAsFloat(v[0]), 101.0f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[1]), 202.0f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[2]), 303.0f);
    EXPECT_EQ(v[3], 0xAABBCCDDu);
    EXPECT_FLOAT_EQ(WordAsFloat(v[6]), 1.0f);

    LwkDynamicPrimitive lit;
    lit.SetColor(0x11223344u);
    // This layout has nine words: position in 0 to 2, normal in 3 to 5, colour in 6 and texture
    // coordinates in 7 and 8. Word 9 + 4 below is thus the y of the second normal.
    ASSERT_EQ(lit.Begin(LWK_VERTEX_PNT, 2, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    EXPECT_EQ(lit.AddVertexNormalUV(1, 2, 3, 0, 0, 1, 0.5f, 0.25f), 36u);
    EXPECT_EQ(lit.AddVertexNormalColorUV(4, 5, 6, 0, 1, 0, 0xFFFFFFFFu, 1, 1), 36u);
    const uint32_t* w = Start(lit);
    EXPECT_FLOAT_EQ(WordAsFloat(w[5]), 1.0f);
    EXPECT_EQ(w[6], 0x11223344u);
    EXPECT_FLOAT_EQ(WordAsFloat(w[7]), 0.5f);
    EXPECT_FLOAT_EQ(WordAsFloat(w[8]), 0.25f);
    EXPECT_FLOAT_EQ(WordAsFloat(w[9 + 4]), 1.0f);
    EXPECT_EQ(w[9 + 6], 0xFFFFFFFFu);
}

TEST_F(PrimitiveTest, WritersBeyondTheBegunCountWriteNothing) {
    LwkDynamicPrimitive prim;
    // Before any Begin there is no batch to write.
    EXPECT_EQ(prim.AddVertex(1, 2, 3), 0u);
    // A position vertex is four words, three floats and a colour, so the batch holds 2 * 16 = 32
    // bytes.
    ASSERT_EQ(prim.Begin(LWK_VERTEX_P, 2, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    // What follows the batch in the scratch area must stay untouched.
    LwkVertexList after{};
    ASSERT_EQ(Device()->CreateScratchList(&after, LWK_VERTEX_P, 0, 1, 0), 1);
    // A byte pattern that the writers would not leave intact: a third vertex written past the
    // batch would show up as changed bytes in the loop below.
    std::memset(after.data, 0x5A, after.byteSize);

    EXPECT_EQ(prim.AddVertex(1, 1, 1), 16u);
    // A writer needing more words than the format's vertex has refuses.
    EXPECT_EQ(prim.AddVertexNormalUV(0, 0, 0, 0, 0, 1, 0, 0), 0u);
    EXPECT_EQ(prim.AddVertexUV(0, 0, 0, 0, 0), 0u);
    // The two refusals before this must not have moved the cursor or the count, or the second
    // vertex would no longer fit.
    EXPECT_EQ(prim.AddVertex(2, 2, 2), 16u);
    EXPECT_EQ(prim.AddVertex(3, 3, 3), 0u);
    EXPECT_EQ(prim.AddVertex2D(3, 3, 3), 0u);
    EXPECT_EQ(prim.AddVertexColorUVXform(3, 3, 3, 0, 0, 0, kIdentity), 0u);
    EXPECT_EQ(prim.GetVertexCount(), 2u);
    const auto* bytes = static_cast<const uint8_t*>(after.data);
    for (uint32_t i = 0; i < after.byteSize; ++i)
        ASSERT_EQ(bytes[i], 0x5A) << "byte " << i;
    Device()->EndFrame();
}

// ---- dynamic primitives: Begin and Draw ---------------------------------------------------

TEST_F(PrimitiveTest, PointBatchSetsThePointSizeAtBegin) {
    LwkDynamicPrimitive prim;
    ASSERT_EQ(prim.Begin(LWK_VERTEX_P, 1, 0, 0, LWK_PRIM_POINT_LIST, nullptr, 0), 1);
    // The render state carries the float's bits in a 32-bit word, hence the conversion. 5 is the
    // size in force when SetPointSize has not been called.
    EXPECT_FLOAT_EQ(WordAsFloat(kx->RenderState(plat::kRsPointSize)), 5.0f);
    prim.SetPointSize(8.0f);
    ASSERT_EQ(prim.Begin(LWK_VERTEX_P, 1, 0, 0, LWK_PRIM_POINT_LIST, nullptr, 0), 1);
    EXPECT_FLOAT_EQ(WordAsFloat(kx->RenderState(plat::kRsPointSize)), 8.0f);
}

TEST_F(PrimitiveTest, DrawAfterAFailedBeginDrawsNothing) {
    LwkDynamicPrimitive prim;
    ASSERT_EQ(prim.Begin(LWK_VERTEX_P, 3, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    prim.AddVertex(0, 0, 0);
    prim.AddVertex(1, 0, 0);
    prim.AddVertex(0, 1, 0);
    // A batch larger than the whole scratch area is refused; the earlier vertices are gone.
    EXPECT_EQ(prim.Begin(LWK_VERTEX_P, LWK_SCRATCH_BYTES / 16 + 1, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0),
              0);
    // At 16 bytes a vertex the request is one vertex too large. The failed Begin also gives up the
    // earlier batch, which leaves no stale pointer for the writers or Draw to use.
    EXPECT_EQ(prim.GetStart(), nullptr);
    EXPECT_EQ(prim.AddVertex(0, 0, 0), 0u);
    prim.Draw();
    EXPECT_TRUE(capture->draws.empty());

    // A hooked draw takes the other drawing path, so the missing batch has to be noticed there as
    // well.
    TestHookEssence hook(1, capture);
    prim.SetDrawHook(&hook);
    prim.Draw();
    EXPECT_TRUE(capture->draws.empty());
    Device()->EndFrame();
}

TEST_F(PrimitiveTest, LightingFollowsFormatAndMaterialColours) {
    struct Case {
        uint32_t format;
        bool emissive;
        uint32_t lighting;
    } cases[] = {
        {LWK_VERTEX_P, false, 0},    {LWK_VERTEX_PT, false, 0}, {LWK_VERTEX_PNT, false, 1},
        {LWK_VERTEX_PNCT, false, 1}, {LWK_VERTEX_P, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " emissive " << c.emissive);
        LwkDynamicPrimitive prim;
        prim.SetSpecular(0.3f, 0.3f, 0.3f, 1.0f, 0.0f); // the default: only the option bit differs
        // The emissive row uses the plain position format, which is unlit without the option, so
        // lighting there can come from the option alone.
        uint32_t options = c.emissive ? LWK_PRIM_EMISSIVE : 0u;
        if (c.emissive)
            prim.SetEmissive(0.25f, 0.5f, 0.75f, 1.0f);
        ASSERT_EQ(prim.Begin(c.format, 3, 0, options, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
        prim.Draw();
        EXPECT_EQ(kx->RenderState(plat::kRsLighting), c.lighting);
        // The material is looked at in lit rows, where it affects the picture. Ambient 0.5 and
        // diffuse 1 are what a primitive has when neither was set, and the emissive colour stays 0
        // without the option.
        if (c.lighting) {
            plat::GfxMaterial material{};
            ASSERT_EQ(kx->real->GetMaterial(&material), plat::kGfxOk);
            EXPECT_FLOAT_EQ(material.ambient.r, 0.5f);
            EXPECT_FLOAT_EQ(material.diffuse.g, 1.0f);
            EXPECT_FLOAT_EQ(material.specular.b, 0.3f);
            EXPECT_FLOAT_EQ(material.emissive.r, c.emissive ? 0.25f : 0.0f);
        }
        Device()->EndFrame();
    }
}

TEST_F(PrimitiveTest, ListAndStripKindsUseVertexArraysOtherKindsTheDeviceList) {
    struct Case {
        uint8_t kind;
        uint32_t vertices;
        bool userPointer;
        uint32_t type;
        // What the vertices amount to: 6 in a triangle list give 6 / 3 = 2, 5 in a strip or fan
        // give 5 - 2 = 3, 5 in a line strip give 5 - 1 = 4, 6 in a line list give 6 / 2 = 3, and
        // points count singly.
        uint32_t primitives;
    } cases[] = {
        {LWK_PRIM_TRIANGLE_LIST, 6, false, plat::kGfxPtTriangleList, 2},
        {LWK_PRIM_TRIANGLE_STRIP, 5, false, plat::kGfxPtTriangleStrip, 3},
        {LWK_PRIM_TRIANGLE_FAN, 5, true, plat::kGfxPtTriangleFan, 3},
        {LWK_PRIM_LINE_STRIP, 5, true, plat::kGfxPtLineStrip, 4},
        {LWK_PRIM_LINE_LIST, 6, true, 2, 3},
        {LWK_PRIM_QUARTER_TRIANGLE_LIST, 8, true, plat::kGfxPtTriangleList, 2},
        {LWK_PRIM_POINT_LIST, 5, true, plat::kGfxPtPointList, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        // Emptied for each row, so that index 0 below is this row's own draw.
        capture->draws.clear();
        LwkDynamicPrimitive prim;
        ASSERT_EQ(prim.Begin(LWK_VERTEX_P, c.vertices, 0, 0, c.kind, nullptr, 0), 1);
        for (uint32_t i = 0; i < c.vertices; ++i)
            prim.AddVertex(float(i), 0, 0);
        prim.Draw();
        ASSERT_EQ(capture->draws.size(), 1u);
        EXPECT_EQ(capture->draws[0].userPointer, c.userPointer);
        EXPECT_EQ(capture->draws[0].type, c.type);
        EXPECT_EQ(capture->draws[0].primitives, c.primitives);
        Device()->EndFrame();
    }
    // Kind 9 draws nothing.
    capture->draws.clear();
    LwkDynamicPrimitive prim;
    // Begin accepts the kind and answers 1, and the vertices are written as usual; it is Draw that
    // sends nothing for it.
    ASSERT_EQ(prim.Begin(LWK_VERTEX_P, 3, 0, 0, 9, nullptr, 0), 1);
    prim.AddVertex(0, 0, 0);
    prim.AddVertex(1, 0, 0);
    prim.AddVertex(2, 0, 0);
    prim.Draw();
    EXPECT_TRUE(capture->draws.empty());
    Device()->EndFrame();
}

TEST_F(PrimitiveTest, DeviceListDrawUsesTheImmediateTransformsAndRestoresThem) {
    // The camera reaches these draws through the environment's world matrix.
    std::vector<float> view = Translation(0, 0, -50);
    env->SetWorldMatrix(view.data());
    std::vector<float> own = Translation(1, 2, 3);
    float projection[16];
    kxMakePerspectiveMatrix(projection, 8192, 2.0f, 1.0f, 100.0f);
    kxSetProjectionMatrix(projection, 0);

    plat::GfxDevice* gfx = kx->real;
    float worldBefore[16], viewBefore[16], projectionBefore[16];
    // Read before the first draw. The comparisons at the end therefore cover both draws, and a
    // change left behind by either of them would show.
    gfx->GetTransform(plat::kGfxTsView, viewBefore);
    gfx->GetTransform(plat::kGfxTsProjection, projectionBefore);

    // A vertex array first, as a frame mixes both paths.
    LwkDynamicPrimitive tri;
    ASSERT_EQ(tri.Begin(LWK_VERTEX_P, 3, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    tri.AddVertex(0, 0, 0);
    tri.AddVertex(1, 0, 0);
    tri.AddVertex(0, 1, 0);
    tri.Draw();
    ASSERT_EQ(capture->draws.size(), 1u);

    LwkDynamicPrimitive points;
    points.SetColor(0xFF102030u);
    ASSERT_EQ(points.Begin(LWK_VERTEX_P, 2, 0, 0, LWK_PRIM_POINT_LIST, own.data(), 0), 1);
    points.AddVertex(5, 6, 7);
    points.AddVertex(8, 9, 10);
    gfx->GetTransform(plat::kGfxTsWorld, worldBefore);
    points.Draw();
    ASSERT_EQ(capture->draws.size(), 2u);
    // Refers into the vector, so no further draw may be recorded while d is in use: growing the
    // vector could move its elements.
    const DrawRecord& d = capture->draws[1];
    EXPECT_FALSE(d.shaders);
    // The primitive's own translation (1, 2, 3) combined with the environment's (0, 0, -50) gives
    // (1, 2, -47). The camera is already folded into the world matrix, so the view must be the
    // identity or it would be applied twice.
    std::vector<float> expected = Translation(1, 2, -47);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(d.world[i], expected[size_t(i)]) << i;
        EXPECT_FLOAT_EQ(d.view[i], kIdentity[i]) << i;
        EXPECT_FLOAT_EQ(d.projection[i], projection[i]) << i;
    }
    // Two vertices of four words. Word 4 is the x of the second one and word 7 its colour, taken
    // from SetColor.
    ASSERT_EQ(d.words.size(), 8u);
    EXPECT_FLOAT_EQ(WordAsFloat(d.words[4]), 8.0f);
    EXPECT_EQ(d.words[7], 0xFF102030u);

    float after[16];
    gfx->GetTransform(plat::kGfxTsView, after);
    // Compared bit by bit: the old matrix has to be put back as it was, not worked out again with
    // rounding.
    EXPECT_EQ(std::memcmp(after, viewBefore, sizeof(after)), 0);
    gfx->GetTransform(plat::kGfxTsProjection, after);
    EXPECT_EQ(std::memcmp(after, projectionBefore, sizeof(after)), 0);
    // The world transform is the primitive's own matrix, as Draw sets it before drawing.
    gfx->GetTransform(plat::kGfxTsWorld, after);
    EXPECT_EQ(std::memcmp(after, own.data(), sizeof(after)), 0);
    Device()->EndFrame();
}

TEST_F(PrimitiveTest, HookEssenceAnsweringOneBracketsTheDraw) {
    TestHookEssence hook(1, capture);
    TestHookEssence notHook(0, capture);

    LwkDynamicPrimitive prim;
    prim.SetDrawHook(&hook);
    ASSERT_EQ(prim.Begin(LWK_VERTEX_P, 3, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    prim.AddVertex(0, 0, 0);
    prim.AddVertex(1, 0, 0);
    prim.AddVertex(0, 1, 0);
    prim.Draw();
    // Before saw no draw and After saw one, so the draw lies between them.
    ASSERT_EQ(hook.drawsAtBefore, std::vector<size_t>{0});
    ASSERT_EQ(hook.drawsAtAfter, std::vector<size_t>{1});
    EXPECT_TRUE(capture->draws[0].userPointer); // a hooked draw goes through the device list

    // An essence whose Hook answers 0 is not used as a hook.
    prim.SetDrawHook(&notHook);
    // Draws the same batch again without a new Begin: a draw does not use the batch up. With the
    // hook declined, the triangle list returns to the vertex array path.
    prim.Draw();
    EXPECT_TRUE(notHook.drawsAtBefore.empty());
    EXPECT_TRUE(notHook.drawsAtAfter.empty());
    ASSERT_EQ(capture->draws.size(), 2u);
    EXPECT_FALSE(capture->draws[1].userPointer);

    // The static primitive: Before from ApplyStates (its answer passed on), After from Draw.
    LwkPrimitive stat(LWK_VERTEX_P, 3, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    ASSERT_FALSE(stat.IsFailed());
    // The calls are split for a static primitive, so ApplyStates has to come before Draw for the
    // pair to bracket anything.
    stat.SetDrawHook(&hook);
    EXPECT_EQ(stat.ApplyStates(), 7);
    stat.Draw(nullptr, 0);
    // The first entries are left from the dynamic draw. Two draws had been recorded when
    // ApplyStates ran and three when Draw finished.
    EXPECT_EQ(hook.drawsAtBefore, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(hook.drawsAtAfter, (std::vector<size_t>{1, 3}));
    stat.SetDrawHook(&notHook);
    // With the hook declined, ApplyStates answers its own 1 instead of the hook's 7.
    EXPECT_EQ(stat.ApplyStates(), 1);
    EXPECT_TRUE(notHook.drawsAtBefore.empty());
    Device()->EndFrame();
}

// ---- texture stages -----------------------------------------------------------------------

// A one-texture list loaded from a 1 x 1 DDS image.
LwTextureList* LoadedList() {
    plat::GfxImagePixelFormat pixel{};
    // EXPECT is used throughout because the ASSERT macros return without a value and cannot stand
    // in a function that returns one. The list goes to the caller, who deletes it.
    EXPECT_TRUE(plat::GfxImagePixelFormatOf(plat::kGfxImageFmtA8R8G8B8, &pixel));
    const uint32_t texel = 0xFF808080u;
    std::vector<uint8_t> dds;
    EXPECT_TRUE(plat::GfxDdsWrite(1, 1, 1, pixel, &texel, 4, &dds, nullptr));
    auto* list = new LwTextureList();
    EXPECT_EQ(list->Load(dds.data(), dds.size(), "t.dds"), 1);
    return list;
}

TEST_F(PrimitiveTest, StagesBindTheirListOrTheStatesSourceOrNothing) {
    ASSERT_EQ(LwkCreateExtTextureManager(), 1);
    LwTextureList* own = LoadedList();
    LwTextureList* external = LoadedList();
    ASSERT_EQ(LwkRegisterExtTexture(2, 44, external, 1, 1), 1);
    LwTextureList empty;
    LwkTextureState fromExternal;
    // Kind 2 and id 44 are the pair the external list was registered under, which is how a stage
    // finds the texture from its state alone.
    fromExternal.SetSourceKind(2);
    fromExternal.SetSourceId(44);
    LwkTextureState externalClamped = fromExternal;
    externalClamped.SetAddressU(1); // a first word that is not 0

    // A texture left on every stage by an earlier draw must be replaced or cleared.
    auto dirty = [&] {
        // Covers the three stages the test uses. Without it, an empty stage below could be null
        // merely because nothing had been bound there.
        for (uint32_t stage = 0; stage < 3; ++stage)
            kxSetTexture(stage, external->GetTexture(0));
    };
    // The lists were loaded separately, so comparing pointers tells which source a stage took,
    // even though the images are the same.
    plat::GfxBaseTexture* ownTexture = own->GetTexture(0);
    plat::GfxBaseTexture* externalTexture = external->GetTexture(0);

    {
        LwkDynamicPrimitive prim;
        prim.SetStageTexture(0, own, &fromExternal); // the state names the source
        prim.SetStageList(1, own);                   // no state: the list's own texture
        prim.SetStageTexture(2, &empty, &fromExternal);
        dirty();
        ASSERT_EQ(prim.Begin(LWK_VERTEX_PT, 3, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
        prim.Draw();
        EXPECT_EQ(kx->Texture(0), externalTexture);
        EXPECT_EQ(kx->Texture(1), ownTexture);
        EXPECT_EQ(kx->Texture(2), nullptr); // a list without textures clears the stage
        Device()->EndFrame();
    }
    {
        // A static primitive applies a state of its own (first word not 0) without a list.
        LwkPrimitive prim(LWK_VERTEX_PT, 3, 0, LWK_PRIM_TRIANGLE_LIST, 0);
        prim.SetStageTexture(0, nullptr, &externalClamped);
        // Names the same source as stage 0, but its first word is still 0 and there is no list, so
        // the state is not applied and the stage ends up empty.
        prim.SetStageTexture(1, nullptr, &fromExternal);
        prim.SetStageList(2, own);
        dirty();
        prim.ApplyStates();
        EXPECT_EQ(kx->Texture(0), externalTexture);
        EXPECT_EQ(kx->Texture(1), nullptr);
        EXPECT_EQ(kx->Texture(2), ownTexture);
    }
    // The order matters: the stages let go of the textures first, the external list is
    // unregistered next, and then both lists are deleted. The manager goes last, as the unregister
    // call still needs it.
    kxSetTexture(0, nullptr);
    kxSetTexture(1, nullptr);
    kxSetTexture(2, nullptr);
    LwkUnregisterExtTexture(2, 44);
    delete external;
    delete own;
    LwkDestroyExtTextureManager();
}

// ---- appends ------------------------------------------------------------------------------

TEST_F(PrimitiveTest, AppendWithAMatrixTransformsPositionsAndKeepsColours) {
    LwkPrimitive source(LWK_VERTEX_P, 2, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    ASSERT_FALSE(source.IsFailed());
    LwkVertexAccessorP* p = source.GetAccessorP();
    ASSERT_NE(p, nullptr);
    auto* words = static_cast<uint32_t*>(source.GetVertexList()->data);
    float pos[2][3] = {{1, 2, 3}, {-4, 5, 0}};
    for (int i = 0; i < 2; ++i) {
        // Position vertices are four words apart, with the colour in the fourth. The two colours
        // differ, so a mix-up of vertices would show.
        std::memcpy(words + i * 4, pos[i], sizeof(pos[i]));
        words[i * 4 + 3] = 0xFF000000u | uint32_t(i + 1);
    }
    // Rotation by 90 degrees about z, then a translation.
    float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};

    LwkDynamicPrimitive batch;
    ASSERT_EQ(batch.Begin(LWK_VERTEX_P, 3, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    // Puts one vertex in front, so the append has to start at the cursor and not at the start of
    // the batch. The check below skips it with + 4.
    batch.AddVertex(0, 0, 0);
    EXPECT_EQ(batch.AppendPrimitive(&source, m), 2u);
    EXPECT_EQ(batch.GetVertexCount(), 3u);
    const uint32_t* v = Start(batch) + 4;
    EXPECT_FLOAT_EQ(WordAsFloat(v[0]), 8.0f);  // -y + 10
    EXPECT_FLOAT_EQ(WordAsFloat(v[1]), 21.0f); // x + 20
    EXPECT_FLOAT_EQ(WordAsFloat(v[2]), 33.0f);
    EXPECT_EQ(v[3], 0xFF000001u);
    // The second vertex (-4, 5, 0) becomes x = -5 + 10 = 5 and y = -4 + 20 = 16.
    EXPECT_FLOAT_EQ(WordAsFloat(v[4]), 5.0f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[5]), 16.0f);
    EXPECT_EQ(v[7], 0xFF000002u);
    // The batch is full now: a further writer refuses.
    EXPECT_EQ(batch.AddVertex(0, 0, 0), 0u);
    Device()->EndFrame();
}

TEST_F(PrimitiveTest, AppendedNormalsTurnWithoutTranslation) {
    LwkPrimitive source(LWK_VERTEX_PNT, 1, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    LwkVertexAccessorPNT* a = source.GetAccessorPNT();
    ASSERT_NE(a, nullptr);
    a->SetVertex(0, 1, 0, 0, 1, 0, 0, 0.25f, 0.5f);
    float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    LwkDynamicPrimitive batch;
    ASSERT_EQ(batch.Begin(LWK_VERTEX_PNT, 1, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    EXPECT_EQ(batch.AppendPrimitive(&source, m), 1u);
    const uint32_t* v = Start(batch);
    EXPECT_FLOAT_EQ(WordAsFloat(v[0]), 10.0f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[1]), 21.0f);
    // The normal (1, 0, 0) turns to (0, 1, 0). Treated as a position it would have become (10, 21,
    // 30), just as the position (1, 0, 0) does above.
    EXPECT_NEAR(WordAsFloat(v[3]), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[4]), 1.0f);
    EXPECT_FLOAT_EQ(WordAsFloat(v[7]), 0.25f);
    Device()->EndFrame();
}

TEST_F(PrimitiveTest, AppendsWithoutAMatrixLieBackToBackAndRefuseWhatDoesNotFit) {
    LwkPrimitive a(LWK_VERTEX_PT, 4, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    LwkPrimitive b(LWK_VERTEX_PT, 5, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    LwkPrimitive other(LWK_VERTEX_PCT, 1, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    for (uint32_t i = 0; i < 4; ++i)
        a.GetAccessorPT()->SetVertex(i, float(i), 0, 0, 0, 0);
    for (uint32_t i = 0; i < 5; ++i)
        b.GetAccessorPT()->SetVertex(i, float(100 + i), 0, 0, 0, 0);
    b.SetDrawRange(2, -1); // only vertices 2-4 are copied

    LwkDynamicPrimitive batch;
    ASSERT_EQ(batch.Begin(LWK_VERTEX_PT, 8, 0, 0, LWK_PRIM_TRIANGLE_LIST, nullptr, 0), 1);
    // Without a matrix the vertices go in unchanged. The first append fills places 0 to 3 and the
    // second, three vertices long, places 4 to 6, with no gap between them.
    EXPECT_EQ(batch.AppendPrimitive(&a, nullptr), 4u);
    EXPECT_EQ(batch.AppendPrimitive(&b, nullptr), 3u);
    EXPECT_EQ(batch.GetVertexCount(), 7u);
    const uint32_t* v = Start(batch);
    const float expected[] = {0, 1, 2, 3, 102, 103, 104};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(WordAsFloat(v[i * 6]), expected[i]) << "vertex " << i;

    // Four more would pass the batch's 8; another format never fits.
    EXPECT_EQ(batch.AppendPrimitive(&a, nullptr), 0u);
    // 7 + 4 = 11 is past the limit on the transforming path too, which has to check for itself,
    // and a refusal must not copy a part.
    EXPECT_EQ(batch.AppendPrimitive(&a, kIdentity), 0u);
    // One vertex would fit, and it has the same 24 bytes as the batch's own, so it is the format
    // that is compared and not the size.
    EXPECT_EQ(batch.AppendPrimitive(&other, nullptr), 0u);
    EXPECT_EQ(batch.AppendPrimitive(nullptr, nullptr), 0u);
    EXPECT_EQ(batch.GetVertexCount(), 7u);
    // The cursor stands behind the appended vertices.
    EXPECT_EQ(batch.AddVertexUV(55, 0, 0, 0, 0), 24u);
    EXPECT_FLOAT_EQ(WordAsFloat(v[7 * 6]), 55.0f);
    Device()->EndFrame();
}

// ---- static primitives --------------------------------------------------------------------

TEST_F(PrimitiveTest, DrawRangeDrawsTheSameVerticesInBothPaths) {
    struct Case {
        uint8_t kind;
        bool userPointer;
        uint32_t primitives; // for 8 vertices
    } cases[] = {
        {LWK_PRIM_TRIANGLE_STRIP, false, 6},
        {LWK_PRIM_POINT_LIST, true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        capture->draws.clear();
        LwkPrimitive prim(LWK_VERTEX_P, 10, 0, c.kind, 0);
        ASSERT_FALSE(prim.IsFailed());
        auto* words = static_cast<uint32_t*>(prim.GetVertexList()->data);
        for (uint32_t i = 0; i < 10; ++i) {
            float x = float(i);
            // Sets x to the vertex number, so a recorded vertex tells which place it came from.
            std::memcpy(words + i * 4, &x, 4);
        }
        // A count of -1 runs to the end. The answer is the end of the range, one past its last
        // vertex, so 8 vertices from 2 to 9 are drawn: 8 - 2 = 6 triangles as a strip, or 8
        // points.
        EXPECT_EQ(prim.SetDrawRange(2, -1), 10u);
        EXPECT_EQ(prim.ApplyStates(), 1);
        prim.Draw(nullptr, 0);
        ASSERT_EQ(capture->draws.size(), 1u);
        EXPECT_EQ(capture->draws[0].userPointer, c.userPointer);
        EXPECT_EQ(capture->draws[0].primitives, c.primitives);
        if (c.userPointer) {
            // 8 vertices of 4 words. Word 28 is the x of the last one, vertex 2 + 7 = 9.
            ASSERT_EQ(capture->draws[0].words.size(), 32u);
            EXPECT_FLOAT_EQ(WordAsFloat(capture->draws[0].words[0]), 2.0f);
            EXPECT_FLOAT_EQ(WordAsFloat(capture->draws[0].words[28]), 9.0f);
        }
    }
    // A range past the capacity is cut to it.
    LwkPrimitive prim(LWK_VERTEX_P, 10, 0, LWK_PRIM_POINT_LIST, 0);
    // Both the start 12 and the end are cut to 10, which leaves an empty range, and Draw sends
    // nothing for it.
    EXPECT_EQ(prim.SetDrawRange(12, 40), 10u);
    EXPECT_EQ(prim.GetDrawFirst(), 10u);
    capture->draws.clear();
    prim.Draw(nullptr, 0);
    EXPECT_TRUE(capture->draws.empty());
}

TEST_F(PrimitiveTest, StaticLightingFollowsFormatAndOptions) {
    struct Case {
        uint32_t format;
        uint32_t setSpecular;
        uint32_t lighting;
    } cases[] = {
        {LWK_VERTEX_P, 0, 0}, {LWK_VERTEX_PCT, 0, 0}, {LWK_VERTEX_PNT, 0, 1}, {LWK_VERTEX_PCT, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        LwkPrimitive prim(c.format, 3, 0, LWK_PRIM_TRIANGLE_LIST, 0);
        // Setting a specular colour is enough to light a format that is unlit in the row without
        // it.
        if (c.setSpecular)
            prim.SetSpecular(1, 0, 0, 1, 4.0f);
        prim.ApplyStates();
        prim.Draw(nullptr, 0);
        EXPECT_EQ(kx->RenderState(plat::kRsLighting), c.lighting);
        if (c.setSpecular) {
            plat::GfxMaterial material{};
            ASSERT_EQ(kx->real->GetMaterial(&material), plat::kGfxOk);
            // Shows that the given colour replaced the default, whose components are 0.3.
            EXPECT_FLOAT_EQ(material.specular.g, 0.0f);
            EXPECT_FLOAT_EQ(material.power, 4.0f);
        }
    }
}

TEST_F(PrimitiveTest, AccessorsMatchTheirFormatAndIgnoreIndicesPastTheCapacity) {
    LwkPrimitive pt(LWK_VERTEX_PT, 3, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    EXPECT_EQ(pt.GetAccessorPCT(), nullptr);
    EXPECT_EQ(pt.GetAccessorP(), nullptr);
    LwkVertexAccessorPT* a = pt.GetAccessorPT();
    ASSERT_NE(a, nullptr);
    a->SetVertex(2, 1, 2, 3, 4, 5);
    // Three vertices of six words. The snapshot covers the whole buffer, so a stray write into any
    // valid vertex would be seen.
    std::vector<uint32_t> before(Data(pt), Data(pt) + 18);
    a->SetVertex(3, 9, 9, 9, 9, 9);
    a->SetPositionXYZ(3, 9, 9, 9);
    a->SetX(3, 9);
    a->SetUV(100, 9, 9);
    // The first argument is the destination and the second the source, so these two calls try an
    // index past the end as target and then as origin.
    a->CopyVertex(3, 0);
    a->CopyVertex(0, 3);
    EXPECT_EQ(std::vector<uint32_t>(Data(pt), Data(pt) + 18), before);
    EXPECT_FLOAT_EQ(a->GetZ(2), 3.0f);
    // Reading past the capacity answers 0 and not whatever lies behind the buffer.
    EXPECT_FLOAT_EQ(a->GetX(3), 0.0f);
    a->CopyVertex(0, 2);
    EXPECT_FLOAT_EQ(a->GetY(0), 2.0f);
    EXPECT_FLOAT_EQ(WordAsFloat(Data(pt)[5]), 5.0f);

    LwkPrimitive pct(LWK_VERTEX_PCT, 2, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    LwkVertexAccessorPCT* c = pct.GetAccessorPCT();
    ASSERT_NE(c, nullptr);
    c->SetColor(1, 0xDEADBEEFu);
    c->SetColor(2, 0x12345678u);
    EXPECT_EQ(Data(pct)[9], 0xDEADBEEFu);
    EXPECT_FLOAT_EQ(c->GetY(2), 0.0f);

    // Options bit 2 refuses the normal accessors.
    LwkPrimitive noNormals(LWK_VERTEX_PNCT, 2, 0, LWK_PRIM_TRIANGLE_LIST, LWK_PRIM_NO_NORMALS);
    EXPECT_EQ(noNormals.GetAccessorPNCT(), nullptr);
    LwkPrimitive pnct(LWK_VERTEX_PNCT, 2, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    LwkVertexAccessorPNCT* n = pnct.GetAccessorPNCT();
    ASSERT_NE(n, nullptr);
    n->SetNormalXYZ(1, 0, 0, 1);
    // Index 2 is one past the capacity of two, so this write is dropped and the normal of vertex 1
    // stays (0, 0, 1).
    n->SetNormalXYZ(2, 7, 7, 7);
    n->SetColor(1, 0xFF00FF00u);
    n->SetUV(1, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(WordAsFloat(Data(pnct)[9 + 5]), 1.0f);
    EXPECT_EQ(Data(pnct)[9 + 6], 0xFF00FF00u);
    EXPECT_FLOAT_EQ(WordAsFloat(Data(pnct)[9 + 8]), 0.25f);
}

TEST_F(PrimitiveTest, SetAllColorsChangesOnlyTheColourWord) {
    LwkPrimitive prim(LWK_VERTEX_PNT, 4, 0, LWK_PRIM_TRIANGLE_STRIP, 0);
    LwkVertexAccessorPNT* a = prim.GetAccessorPNT();
    ASSERT_NE(a, nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        a->SetVertex(i, 1, 2, 3, 4, 5, 6, 7, 8);
    std::vector<uint32_t> before(Data(prim), Data(prim) + 36);
    a->SetAllColors(0xCAFEF00Du);
    // With nine words per vertex the colours are words 6, 15, 24 and 33; the other 32 words must
    // equal the snapshot.
    for (uint32_t w = 0; w < 36; ++w)
        EXPECT_EQ(Data(prim)[w], w % 9 == 6 ? 0xCAFEF00Du : before[w]) << "word " << w;
}

TEST_F(PrimitiveTest, MaterialCopyAndNull) {
    LwkMaterial material;
    material.diffuse[1] = 0.25f;
    material.power = 3.0f;
    material.SetId(12);
    LwkPrimitive prim(LWK_VERTEX_P, 1, 0, LWK_PRIM_TRIANGLE_LIST, 0);
    prim.CopyMaterial(&material);
    // Null is ignored: the values copied just before must still be there, the id among them.
    prim.CopyMaterial(nullptr);
    EXPECT_FLOAT_EQ(prim.GetMaterial().diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(prim.GetMaterial().power, 3.0f);
    EXPECT_FLOAT_EQ(prim.GetMaterial().ambient[0], 0.5f);
    EXPECT_EQ(prim.GetMaterial().GetId(), 12);
}

TEST_F(PrimitiveTest, DrawScreenRestoresProjectionAndView) {
    std::vector<float> view = Translation(3, 4, -100);
    Device()->SetViewMatrix(view.data());
    float kxProjection[16];
    // A copy and not the pointer, since comparing that matrix with itself after the draw would
    // prove nothing.
    std::memcpy(kxProjection, kxGetProjectionMatrix(), sizeof(kxProjection));

    // One kind for each drawing path, the vertex array and the device list, because both have to
    // restore the matrices.
    for (uint8_t kind : {LWK_PRIM_TRIANGLE_LIST, LWK_PRIM_POINT_LIST}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        capture->draws.clear();
        LwkPrimitive prim(LWK_VERTEX_P, 3, 0, kind, 0);
        prim.ApplyStates();
        prim.DrawScreen(nullptr, 0);
        ASSERT_EQ(capture->draws.size(), 1u);
        // The recorded projection is compared for the user-pointer draw alone, which takes its
        // matrices from the device's transforms. The restored state below is checked for both
        // kinds.
        if (capture->draws[0].userPointer) {
            for (int i = 0; i < 16; ++i)
                EXPECT_FLOAT_EQ(capture->draws[0].projection[i], Device()->GetScreenMatrix()[i]) << i;
        }
        float after[16];
        kx->real->GetTransform(plat::kGfxTsProjection, after);
        EXPECT_EQ(std::memcmp(after, Device()->GetPerspectiveMatrix(), sizeof(after)), 0);
        // Compares pointers: the device layer must again refer to its perspective matrix and not
        // to the screen matrix.
        EXPECT_EQ(Device()->GetProjection(), Device()->GetPerspectiveMatrix());
        kx->real->GetTransform(plat::kGfxTsView, after);
        EXPECT_EQ(std::memcmp(after, view.data(), sizeof(after)), 0);
        EXPECT_EQ(std::memcmp(kxGetProjectionMatrix(), kxProjection, sizeof(kxProjection)), 0);
    }
}

TEST_F(PrimitiveTest, FailedStaticPrimitiveIsInert) {
    LwkDestroyDevice(); // no device layer: construction fails
    {
        // Lives in an inner block so that it is destroyed before the device layer is created again
        // below.
        LwkPrimitive prim(LWK_VERTEX_PT, 4, 0, LWK_PRIM_TRIANGLE_LIST, 0);
        EXPECT_TRUE(prim.IsFailed());
        LwkVertexAccessorPT* a = prim.GetAccessorPT();
        // The accessor exists even though there is no vertex memory behind it, so callers need not
        // test for failure: writes are dropped and reads answer 0.
        ASSERT_NE(a, nullptr);
        a->SetVertex(0, 1, 2, 3, 4, 5);
        EXPECT_FLOAT_EQ(a->GetX(0), 0.0f);
        prim.Draw(nullptr, 0);
        prim.DrawScreen(nullptr, 0);
        LwkDynamicPrimitive dyn;
        EXPECT_EQ(dyn.Begin(LWK_VERTEX_P, 1, 0, 0, 0, nullptr, 0), 0);
    }
    EXPECT_TRUE(capture->draws.empty());
    // TearDown measures the heap against a baseline that includes the device layer and then
    // destroys that layer, so it is brought back on the same device and with the same 64 x 32 size
    // as in SetUp.
    ASSERT_EQ(LwkCreateDevice(kx->device, 64, 32, 0), 1);
}

} // namespace
