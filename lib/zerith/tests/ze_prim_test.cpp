// Immediate primitives on the recording device: what each submission queues and what its draw
// callback hands to the device.
#include "zerith/ze_prim.h"

#include "kx/kx_prim.h"
#include "zerith/ze_camera.h"
#include "ze_prim_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace zeprimtest;

// x counts up while y alternates between 0 and 1, so the points zigzag and each triangle of a
// strip has an area.
std::vector<ZePrimVertexC> Numbered(int count, uint32_t colour = 0xFFFFFFFFu, float z = 0.0f) {
    std::vector<ZePrimVertexC> v;
    for (int i = 0; i < count; ++i)
        v.push_back(ZePrimVertexC{float(i), float(i % 2), z, colour});
    return v;
}

// ---- submissions against what reaches the device ------------------------------------------

struct Submission {
    // One row of the table below. `total` is the number of vertices passed and `strip` the number
    // in each strip, so the two are equal when everything forms a single strip.
    const char* name;
    int32_t kind;
    int32_t total;
    int32_t strip;
    int queued;                     // result of the call
    uint32_t device_type;           // of every draw
    std::vector<uint32_t> vertices; // per device draw
};

TEST(ZePrim, SubmissionsTable) {
    // Only whole strips are drawn: 10 vertices in strips of 4 give two draws and leave 2 over, and
    // 7 in strips of 3 leave 1. A wide line makes one four-vertex quad per segment, so 3 points
    // give two. The unsupported kinds still queue an entry and answer 1, but nothing reaches the
    // device.
    const Submission cases[] = {
        {"3D line strip of 2", ZE_PRIM_LINE_STRIP_3, 2, 2, 1, kGfxPtLineStrip, {2}},
        {"3D line strip of 1", ZE_PRIM_LINE_STRIP_3, 1, 1, 0, 0, {}},
        {"triangle strip of 2", ZE_PRIM_TRI_STRIP_C3, 2, 2, 0, 0, {}},
        {"2D triangle strip of 2", ZE_PRIM_TRI_STRIP_C2, 2, 2, 0, 0, {}},
        {"lit strip of 2", ZE_PRIM_TRI_STRIP_N3, 2, 2, 0, 0, {}},
        {"10 in strips of 4", ZE_PRIM_TRI_STRIPS_C3, 10, 4, 1, kGfxPtTriangleStrip, {4, 4}},
        {"strip length below 3", ZE_PRIM_TRI_STRIPS_C3, 10, 2, 0, 0, {}},
        {"coloured 3D lines in strips of 3", ZE_PRIM_LINE_STRIPS_C3, 7, 3, 1, kGfxPtLineStrip, {3, 3}},
        {"2D triangle strip", ZE_PRIM_TRI_STRIP_C2, 5, 5, 1, kGfxPtTriangleStrip, {5}},
        {"2D lines in the attribute colour", ZE_PRIM_LINE_STRIPS_2, 6, 3, 1, kGfxPtLineStrip, {3, 3}},
        {"coloured 2D line strip", ZE_PRIM_LINE_STRIP_C2, 4, 4, 1, kGfxPtLineStrip, {4}},
        {"wide 2D line of 3 points", ZE_PRIM_WIDE_LINE_STRIP_C2, 3, 3, 1, kGfxPtTriangleStrip, {4, 4}},
        {"unsupported textured 3D lines", ZE_PRIM_LINE_STRIP_T3, 4, 4, 1, 0, {}},
        {"unsupported wide 3D lines", ZE_PRIM_WIDE_LINE_STRIPS_3, 4, 2, 1, 0, {}},
        {"kind without entry point", 4, 4, 4, 0, 0, {}},
    };
    for (const Submission& c : cases) {
        SCOPED_TRACE(c.name);
        PrimWorld world;
        // Vertices at the kind's source stride, x, y, z and colour first.
        std::vector<uint8_t> bytes(size_t(c.total) * 36 + 64);
        // A kind whose stride is 0 falls back to 16, the size of ZePrimVertexC, so that the loop
        // below still spreads its vertices out.
        const int32_t stride = ZePrimSourceStride(c.kind) ? ZePrimSourceStride(c.kind) : 16;
        for (int i = 0; i < c.total; ++i) {
            const ZePrimVertexC v{float(i), float(i % 2), 0.0f, 0xFFFFFFFFu};
            std::memcpy(&bytes[size_t(i) * stride], &v, sizeof v);
        }
        EXPECT_EQ(ZeDrawPrim(c.kind, bytes.data(), c.total, c.strip, 0), c.queued);
        EXPECT_EQ(world.env.GetEntryCount(), c.queued);
        world.Play(1);
        std::vector<uint32_t> got;
        // Rows that expect no draws never reach the type check, so the 0 in their type column is
        // only a filler.
        for (const Draw& d : world.Draws()) {
            EXPECT_EQ(d.type, c.device_type);
            got.push_back(d.Vertices());
        }
        EXPECT_EQ(got, c.vertices);
    }
}

TEST(ZePrim, NullVerticesOrNoEnvironmentQueueNothing) {
    PrimWorld world;
    EXPECT_EQ(ZeDrawLineStrip3(nullptr, 4, 0), 0);
    const std::vector<ZePrimVertexC> v = Numbered(4);
    // The vertices are valid this time, so the 0 comes from the missing environment alone.
    ZeSetCurrentEnv(nullptr);
    EXPECT_EQ(ZeDrawLineStrip3(v.data(), 4, 0), 0);
    ZeSetCurrentEnv(&world.env);
    EXPECT_EQ(world.env.GetEntryCount(), 0);
}

TEST(ZePrim, VertexColoursReachTheDeviceAsAARRGGBB) {
    PrimWorld world;
    // Half alpha with full red gives unequal bytes at the two ends, so a rotated colour cannot be
    // mistaken for an unrotated one: 0x80FF0000 becomes 0xFF000080.
    const std::vector<ZePrimVertexC> v = Numbered(3, 0x80FF0000u);
    ASSERT_EQ(ZeDrawTriStripC3(v.data(), 3, 0), 1);
    ASSERT_EQ(ZeDrawTriStripC2(v.data(), 3, 0), 1);
    // The converted 2D vertex holds the colour as the 2D layer takes it (0xRRGGBBAA); the 3D
    // vertex keeps it, as the vertex arrays copy it byte for byte.
    uint32_t converted_3d, converted_2d;
    // The 3D vertex has its colour after x, y and z, at byte 12, and the converted 2D one after x
    // and y, at byte 8. Both are read before Play, since drawing uses up an entry's vertices.
    std::memcpy(&converted_3d, static_cast<uint8_t*>(world.Record(0)->vertices) + 12, 4);
    std::memcpy(&converted_2d, static_cast<uint8_t*>(world.Record(1)->vertices) + 8, 4);
    EXPECT_EQ(converted_3d, 0x80FF0000u);
    EXPECT_EQ(converted_2d, 0xFF000080u);
    world.Play(1);
    ASSERT_EQ(world.Draws().size(), 2u);
    // Both reach the device as 0xAARRGGBB.
    EXPECT_EQ(world.Draws()[0].W(0, 3), 0x80FF0000u);
    // The 2D colour is word 4 here and the 3D one word 3, because the 2D draw hands over one more
    // word ahead of the colour.
    EXPECT_EQ(world.Draws()[1].W(0, 4), 0x80FF0000u);
}

TEST(ZePrim, TwoDDepthIsNeverNearerThanTheNearPlane) {
    // Depths are negative in front of the viewer, so the expected value is the smaller of z and
    // minus the near distance. With near 2, a z of -1 becomes -2 while -7 stays. Without a camera
    // the limit is -1.
    struct Case {
        const char* name;
        float z;
        float near_plane; // 0: no camera
        float expected;
    } cases[] = {
        {"no camera, nearer than -1", -0.25f, 0.0f, -1.0f},
        {"no camera, farther", -5.0f, 0.0f, -5.0f},
        {"camera near 2, nearer", -1.0f, 2.0f, -2.0f},
        {"camera near 2, farther", -7.0f, 2.0f, -7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimWorld world;
        float projection[16];
        // The projection is built with 0.5, which matches neither limit in the table, so a limit
        // taken from the projection in place of the camera would show up.
        kxMakePerspectiveMatrix(projection, 16384, 1.0f, 0.5f, 100.0f);
        kxSetProjectionMatrix(projection, 0);
        ZeCamera camera;
        if (c.near_plane > 0.0f) {
            camera.SetNear(c.near_plane);
            world.env.SetCamera(&camera);
        }
        const std::vector<ZePrimVertexC> v = Numbered(4, 0xFFFFFFFFu, c.z);
        ASSERT_EQ(ZeDrawTriStripC2(v.data(), 4, 0), 1);
        ASSERT_EQ(ZeDrawLineStrip2(v.data(), 4, 0), 1);
        world.Play(1);
        ASSERT_EQ(world.Draws().size(), 2u);
        for (const Draw& d : world.Draws())
            EXPECT_FLOAT_EQ(d.F(0, 2), kxProjectDepth(c.expected));
        // The camera is destroyed before the world at the end of each round, so the environment
        // must let go of it first.
        world.env.SetCamera(nullptr);
    }
}

TEST(ZePrim, TwoDVerticesArePlacedByTheEntryMatrix) {
    PrimWorld world;
    ZeMatrix move;
    ZeMatrixIdentity(&move);
    // Elements 12 and 13 hold the x and y translation. The matrix is loaded before the submission,
    // which is when the entry takes its placement.
    move.m[12] = 100.0f;
    move.m[13] = 50.0f;
    world.env.LoadMatrix(&move);
    const std::vector<ZePrimVertexC> v = Numbered(3);
    ASSERT_EQ(ZeDrawTriStripC2(v.data(), 3, 0), 1);
    // 2D entries keep their world matrix whatever the view.
    ZeMatrix view;
    // If the view were applied, its shift of 999 would stand out in every x below.
    ZeMatrixIdentity(&view);
    view.m[12] = 999.0f;
    world.Play(1, &view);
    ASSERT_EQ(world.Draws().size(), 1u);
    const Draw& d = world.Draws()[0];
    for (uint32_t i = 0; i < 3; ++i) {
        // The half pixel is taken off after the matrix is applied. Vertex 2 lands at 100 + 2 - 0.5
        // = 101.5 and 50 + 0 - 0.5 = 49.5.
        EXPECT_FLOAT_EQ(d.F(i, 0), 100.0f + float(i) - 0.5f);
        EXPECT_FLOAT_EQ(d.F(i, 1), 50.0f + float(i % 2) - 0.5f);
    }
    EXPECT_NE(world.env.GetEntry(0)->GetEntryFlags() & ZE_ENTRY_SCREEN, 0u);
}

TEST(ZePrim, Place2DAnswersTheFirstVertexDepth) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    // With z taking on x, the two vertices get different depths: 2 - 1 - 3 = -2 for the first and
    // 4 - 1 - 3 = 0 for the second. The answer can therefore only come from the first.
    m.m[2] = 1.0f; // z' gets x
    m.m[14] = -3.0f;
    float xy[2][2] = {{2.0f, 5.0f}, {4.0f, 6.0f}};
    EXPECT_FLOAT_EQ(ZePrim2DPlace(&m, 2, 8, xy, -1.0f), 2.0f - 1.0f - 3.0f);
    EXPECT_FLOAT_EQ(xy[1][0], 4.0f);
    EXPECT_FLOAT_EQ(xy[1][1], 6.0f);
}

TEST(ZePrim, FullPrimitiveBufferQueuesAnEntryThatDrawsNothing) {
    // Forty vertices of 16 bytes need 640 bytes and cannot fit into 128, while the three submitted
    // later need 48.
    PrimWorld world(128);
    const std::vector<ZePrimVertexC> v = Numbered(40);
    EXPECT_EQ(ZeDrawTriStripC3(v.data(), 40, 0), 1);
    ASSERT_EQ(world.env.GetEntryCount(), 1);
    EXPECT_EQ(world.Record(0)->vertices, nullptr);
    // The entry's callback still answers 1 with null vertices, so the answer alone does not prove
    // that something was drawn.
    EXPECT_EQ(world.Play(1), std::vector<int>{1});
    EXPECT_TRUE(world.Draws().empty());
    // A small one still fits.
    EXPECT_EQ(ZeDrawTriStripC3(v.data(), 3, 0), 1);
    world.Play(1);
    EXPECT_EQ(world.Draws().size(), 1u);
}

TEST(ZePrim, PassesByTranslucencyAndVerticesConsumedByTheFirstDraw) {
    // Pass 1 takes opaque entries only and pass 2 translucent ones only. The rows for passes 3 and
    // 0 show one kind each being drawn outside that split.
    struct Case {
        int translucent;
        int pass;
        int answer;
    } cases[] = {{0, 1, 1}, {0, 2, 0}, {0, 3, 1}, {1, 1, 0}, {1, 2, 1}, {1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "translucent " << c.translucent << " pass " << c.pass);
        PrimWorld world;
        const std::vector<ZePrimVertexC> v = Numbered(3);
        ASSERT_EQ(ZeDrawTriStripC3(v.data(), 3, c.translucent), 1);
        EXPECT_EQ(world.Play(c.pass), std::vector<int>{c.answer});
        EXPECT_EQ(world.Draws().size(), size_t(c.answer));
        // The second play adds no draw, because the first has already used up the vertices.
        world.Play(c.pass);
        EXPECT_EQ(world.Draws().size(), size_t(c.answer));
    }
}

TEST(ZePrim, FullDrawListAnswersZero) {
    // The second argument limits the draw list to two entries, while the large buffer makes sure
    // that vertex memory is not what runs out.
    PrimWorld world(65536, 2);
    const std::vector<ZePrimVertexC> v = Numbered(3);
    EXPECT_EQ(ZeDrawTriStripC3(v.data(), 3, 0), 1);
    EXPECT_EQ(ZeDrawTriStripC3(v.data(), 3, 0), 1);
    EXPECT_EQ(ZeDrawTriStripC3(v.data(), 3, 0), 0);
    EXPECT_EQ(world.env.GetEntryCount(), 2);
}

// ---- wide lines ---------------------------------------------------------------------------

// The quads a wide-line draw hands over, in screen coordinates (the half-pixel shift undone).
std::vector<std::vector<std::pair<float, float>>> Quads(const std::vector<Draw>& draws) {
    std::vector<std::vector<std::pair<float, float>>> quads;
    for (const Draw& d : draws) {
        std::vector<std::pair<float, float>> quad;
        for (uint32_t i = 0; i < d.Vertices(); ++i)
            quad.emplace_back(d.F(i, 0) + 0.5f, d.F(i, 1) + 0.5f);
        quads.push_back(quad);
    }
    return quads;
}

void SetLineWidth(ZeEnv& env, float width) {
    // The width travels in the attribute's stored_value, and the tests set it before they submit
    // the line.
    env.DetachAttr()->stored_value = width;
}

TEST(ZePrim, WideLineOfWidth4) {
    PrimWorld world;
    SetLineWidth(world.env, 4.0f);
    // The line runs along x, so half the width goes to each side in y: +2 and then -2 at the
    // start, and the same at the end. The vertex colours are 0 to show that they are ignored in
    // favour of the attribute colour.
    const ZePrimVertexC line[2] = {{0, 0, 0, 0}, {10, 0, 0, 0}};
    ASSERT_EQ(ZeDrawWideLineStrip2(line, 2, 0), 1);
    world.Play(1);
    using Q = std::vector<std::pair<float, float>>;
    EXPECT_EQ(Quads(world.Draws()), std::vector<Q>({Q{{0, 2}, {0, -2}, {10, 2}, {10, -2}}}));
    // The attribute colour rotated, for all four vertices.
    ASSERT_EQ(world.Draws().size(), 1u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(world.Draws()[0].W(i, 4), world.env.GetAttr()->wire_colour);
}

TEST(ZePrim, WidePolylineSkipsItsZeroLengthSegment) {
    PrimWorld world;
    SetLineWidth(world.env, 2.0f);
    // Four points make three segments, and the middle one has no length and so no direction to be
    // widened across. Two quads remain: the first is spread by 1 in y, and the second, which runs
    // along y, from x = 9 to x = 11.
    const ZePrimVertexC line[4] = {
        {0, 0, 0, 0xFF0000FFu}, {10, 0, 0, 0xFF00FF00u}, {10, 0, 0, 0xFF00FF00u}, {10, 10, 0, 0xFFFF0000u}};
    ASSERT_EQ(ZeDrawWideLineStripC2(line, 4, 0), 1);
    world.Play(1);
    using Q = std::vector<std::pair<float, float>>;
    EXPECT_EQ(Quads(world.Draws()),
              std::vector<Q>({Q{{0, 1}, {0, -1}, {10, 1}, {10, -1}}, Q{{9, 0}, {11, 0}, {9, 10}, {11, 10}}}));
    for (const Draw& d : world.Draws())
        for (uint32_t i = 0; i < d.Vertices(); ++i) {
            // A width direction found by dividing by a zero length would turn into NaN, so this
            // guards the skipped segment.
            EXPECT_FALSE(std::isnan(d.F(i, 0)));
            EXPECT_FALSE(std::isnan(d.F(i, 1)));
        }
    // Vertex colours follow their segment's ends.
    ASSERT_EQ(world.Draws().size(), 2u);
    // In each quad, vertices 0 and 1 belong to the segment's start and 2 and 3 to its end, so
    // vertex 2 of the first quad is already green.
    EXPECT_EQ(world.Draws()[0].W(0, 4), 0xFF0000FFu);
    EXPECT_EQ(world.Draws()[0].W(2, 4), 0xFF00FF00u);
    EXPECT_EQ(world.Draws()[1].W(3, 4), 0xFFFF0000u);
}

} // namespace
