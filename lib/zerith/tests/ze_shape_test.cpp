// Shape primitives: their tessellations as queued, the attribute colour around wire shapes and the
// refusals.
#include "zerith/ze_shape.h"

#include "zerith/ze_prim.h"
#include "ze_prim_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace zeprimtest;

// Three packed floats, 12 bytes, so a copy of sizeof(P3) takes the position alone and leaves any
// colour that follows it.
struct P3 {
    float x, y, z;
};

// The converted points of a queued 3D line entry (12 bytes a point) or coloured strip (16).
std::vector<P3> Points(const ZePrimRecord* record) {
    std::vector<P3> points;
    // The stride follows the record's kind, so one reader serves both layouts. With 16-byte
    // vertices point 2 starts at byte 32, and the 4 colour bytes after each position are stepped
    // over.
    const int32_t stride = ZePrimDeviceStride(record->kind);
    const auto* bytes = static_cast<const uint8_t*>(record->vertices);
    for (int32_t i = 0; i < record->total; ++i) {
        P3 p;
        std::memcpy(&p, bytes + size_t(i) * stride, sizeof p);
        points.push_back(p);
    }
    return points;
}

// The size assertion ends only this helper on a mismatch, which keeps the loop from reading past
// the shorter list; the calling test carries on. The tolerance absorbs the rounding of sines and
// cosines.
void ExpectPoints(const std::vector<P3>& got, const std::vector<P3>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3f) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3f) << "point " << i;
        EXPECT_NEAR(got[i].z, want[i].z, 1e-3f) << "point " << i;
    }
}

TEST(ZeShape, WireEllipseOfFourSegments) {
    PrimWorld world;
    const ZeVector radii{2.0f, 1.0f, 0.0f, 0.0f};
    ASSERT_EQ(ZeDrawWireEllipse(&radii, 4, 0), 1);
    ASSERT_EQ(world.env.GetEntryCount(), 1);
    const ZePrimRecord* r = world.Record(0);
    EXPECT_EQ(r->kind, ZE_PRIM_LINE_STRIP_3);
    // Point i lies at (2 sin, 1 cos) of i x 90 degrees, so the outline starts at +Y and goes by
    // way of +X. Four segments need five points, because a line strip closes only when its first
    // point is repeated.
    ExpectPoints(Points(r), {{0, 1, 0}, {2, 0, 0}, {0, -1, 0}, {-2, 0, 0}, {0, 1, 0}});
    world.Play(1);
    ASSERT_EQ(world.Draws().size(), 1u);
    EXPECT_EQ(world.Draws()[0].type, kGfxPtLineStrip);
    EXPECT_EQ(world.Draws()[0].Vertices(), 5u);
}

// Each call breaks one condition: too few segments (2 or 0), no rings, or a zero y radius while
// the others are valid. The two checks at the end cover all six calls together: a refusal may
// leave neither an entry nor a pushed matrix behind.
TEST(ZeShape, RefusalsQueueNothing) {
    PrimWorld world;
    const ZeVector zero_y{2.0f, 0.0f, 1.0f, 0.0f};
    const ZeVector radii{1.0f, 1.0f, 1.0f, 0.0f};
    const ZeVector a{0, 0, 0, 1}, b{0, 0, 4, 1};
    EXPECT_EQ(ZeDrawWireEllipse(&radii, 2, 0), 0);
    EXPECT_EQ(ZeDrawWireEllipse(&zero_y, 8, 0), 0);
    EXPECT_EQ(ZeDrawWireEllipsoid(&radii, 0, 8, 0), 0);
    EXPECT_EQ(ZeDrawSolidEllipsoid(&zero_y, 4, 8, 0), 0);
    EXPECT_EQ(ZeDrawWireCapsule(&a, &b, &radii, 4, 0, 0), 0);
    EXPECT_EQ(ZeDrawDisc(1, 1, 0, 0, 0, 0, 2, 0), 0);
    EXPECT_EQ(world.env.GetEntryCount(), 0);
    EXPECT_EQ(world.env.GetMatrixDepth(), 0);
}

TEST(ZeShape, CapsuleRoundsRingsUpAndGivesBothEndsAnEquatorRing) {
    PrimWorld world;
    const ZeVector a{0, 0, 0, 1}, b{0, 0, 4, 1};
    const ZeVector radii{1.0f, 1.0f, 1.0f, 0.0f};
    const int32_t segments = 4;
    // Five rings are asked for and six are built, because an even number puts a ring exactly on
    // the equator where the two halves part. Ring k then lies at k x 30 degrees from the pole,
    // with ring 3 at 90.
    ASSERT_EQ(ZeDrawWireCapsule(&a, &b, &radii, 5, segments, 0), 1);
    // Upper rings, upper meridians, lower rings, lower meridians, the side lines.
    ASSERT_EQ(world.env.GetEntryCount(), 5);
    EXPECT_EQ(world.env.GetMatrixDepth(), 0);
    // Vertices are relative to the capsule's mid-point, so each cap is shifted by half the A to B
    // distance, 4 / 2. For the upper cap ring 1 is at 0.866 + 2, ring 2 at 0.5 + 2 and the equator
    // at 2.
    const float half = 2.0f;
    const float c30 = std::cos(3.14159265f / 6.0f), c60 = 0.5f;
    // The poles are single points and get no ring strip. The equator is in both bands, at +2 and
    // at -2, since the caps are moved apart.
    struct Band {
        int entry;
        std::vector<float> ring_z; // z of each ring strip, in order
    } bands[] = {{0, {c30 + half, c60 + half, half}}, {2, {-half, -c60 - half, -c30 - half}}};
    for (const Band& band : bands) {
        const ZePrimRecord* r = world.Record(band.entry);
        EXPECT_EQ(r->kind, ZE_PRIM_LINE_STRIPS_3);
        EXPECT_EQ(r->strip_length, segments + 2);
        // Three rings of 6 points make 18. Every point of a ring has the same z, so the loop below
        // checks the height and not the way round.
        ASSERT_EQ(r->total, int32_t(band.ring_z.size()) * (segments + 2));
        const std::vector<P3> p = Points(r);
        for (size_t k = 0; k < band.ring_z.size(); ++k)
            for (int j = 0; j < segments + 2; ++j)
                EXPECT_NEAR(p[k * (segments + 2) + size_t(j)].z, band.ring_z[k], 1e-3f) << "ring " << k;
    }
    // Meridians run from pole to equator: 4 points each (rings 0-3 and 3-6).
    EXPECT_EQ(world.Record(1)->strip_length, 4);
    EXPECT_EQ(world.Record(1)->total, 4 * (segments + 1));
    EXPECT_NEAR(Points(world.Record(1)).front().z, 1.0f + half, 1e-3f);
    // The lower strips cover rings 3 to 6 and therefore end on the pole, at -1 - 2 = -3.
    EXPECT_NEAR(Points(world.Record(3)).back().z, -1.0f - half, 1e-3f);
    // Side lines between the two equators.
    const ZePrimRecord* side = world.Record(4);
    EXPECT_EQ(side->strip_length, 2);
    EXPECT_EQ(side->total, 2 * (segments + 1));
    const std::vector<P3> s = Points(side);
    EXPECT_NEAR(s[0].z, half, 1e-3f);
    EXPECT_NEAR(s[1].z, -half, 1e-3f);
    EXPECT_NEAR(s[0].y, 1.0f, 1e-3f);
    // The entries carry the capsule's frame: mid-point (0, 0, 2), +Z along A to B.
    const ZeMatrix* world_matrix = world.env.GetEntry(0)->GetWorldMatrix();
    // Elements 12 to 14 hold the translation and element 10 is the z part of the image of local Z.
    EXPECT_NEAR(world_matrix->m[14], 2.0f, 1e-4f);
    EXPECT_NEAR(world_matrix->m[10], 1.0f, 1e-3f);
}

TEST(ZeShape, CapsuleAlongXTurnsLocalZOntoTheAxis) {
    PrimWorld world;
    const ZeVector a{1, 0, 0, 1}, b{5, 0, 0, 1};
    const ZeVector radii{0.5f, 0.5f, 0.5f, 0.0f};
    ASSERT_EQ(ZeDrawSolidCapsule(&a, &b, &radii, 4, 6, 0), 1);
    // Upper half, lower half and side. Four rings are already even, so the count stays and each
    // half has two ring pairs: 2 x 16 = 32 vertices. The side is a single strip of 16.
    ASSERT_EQ(world.env.GetEntryCount(), 3);
    const ZeMatrix* m = world.env.GetEntry(0)->GetWorldMatrix();
    // Row 2 (the image of local Z) points along +X; row 3 is the mid-point (3, 0, 0).
    EXPECT_NEAR(m->m[8], 1.0f, 1e-3f);
    EXPECT_NEAR(m->m[10], 0.0f, 1e-3f);
    EXPECT_NEAR(m->m[12], 3.0f, 1e-4f);
    // Solid half bands: strips of 2 x 6 + 4 vertices, one per ring pair (rings 0-2 and 2-4).
    EXPECT_EQ(world.Record(0)->kind, ZE_PRIM_TRI_STRIPS_C3);
    EXPECT_EQ(world.Record(0)->strip_length, 16);
    EXPECT_EQ(world.Record(0)->total, 32);
    EXPECT_EQ(world.Record(2)->kind, ZE_PRIM_TRI_STRIP_C3);
    EXPECT_EQ(world.Record(2)->total, 16);
}

TEST(ZeShape, WireShapesRestoreTheAttributeColour) {
    PrimWorld world;
    // A colour that none of the shapes uses, so a missing restore would show up in the check after
    // the three calls.
    world.env.DetachAttr()->wire_colour = 0xFF00FF00u;
    const ZeBoxRec box{{0, 0, 0, 1}, {1, 2, 3, 1}, 0xFFFF0000u};
    ASSERT_EQ(ZeDrawWireBoxRec(&box, 0), 1);
    const ZeEllipseRec ellipse{1.0f, 1.0f, 0xFF0000FFu, 0, 0, 8};
    ASSERT_EQ(ZeDrawWireEllipseRec(&ellipse, 1), 1);
    const ZeSphereRec sphere{1, 1, 1, 0, 0x80FFFFFFu, 3, 4};
    ASSERT_EQ(ZeDrawWireEllipsoidRec(&sphere, 0), 1);
    ASSERT_EQ(world.env.GetEntryCount(), 5);
    EXPECT_EQ(world.env.GetAttr()->wire_colour, 0xFF00FF00u);
    // Each entry drew in its shape's colour, captured at queue time.
    const uint32_t want[5] = {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0x80FFFFFFu, 0x80FFFFFFu};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(world.Record(i)->colour, want[i]) << "entry " << i;
        // The entry's attribute must still hold the shape's colour after the restore, so restoring
        // must not write into an attribute that a queued entry refers to. The box accounts for
        // entries 0 and 1, the ellipse for 2 and the ellipsoid for 3 and 4.
        EXPECT_EQ(world.Record(i)->attr->wire_colour, want[i]) << "entry " << i;
    }
    // A short form takes the attribute's own colour.
    const ZeVector radii{1, 1, 0, 0};
    ASSERT_EQ(ZeDrawWireEllipse(&radii, 6, 0), 1);
    EXPECT_EQ(world.Record(5)->colour, 0xFF00FF00u);
}

TEST(ZeShape, WireBoxOutline) {
    PrimWorld world;
    const ZeVector a{0, 0, 0, 1}, b{1, 2, 3, 1};
    ASSERT_EQ(ZeDrawWireBox(&a, &b, 0), 1);
    ASSERT_EQ(world.env.GetEntryCount(), 2);
    // Ten points draw nine edges: four round the face at x = 0, one across, four round the face at
    // x = 1. The second entry adds the other three crossing edges, which completes the box's
    // twelve.
    ExpectPoints(Points(world.Record(0)), {{0, 0, 0},
                                           {0, 0, 3},
                                           {0, 2, 3},
                                           {0, 2, 0},
                                           {0, 0, 0},
                                           {1, 0, 0},
                                           {1, 0, 3},
                                           {1, 2, 3},
                                           {1, 2, 0},
                                           {1, 0, 0}});
    EXPECT_EQ(world.Record(1)->strip_length, 2);
    ExpectPoints(Points(world.Record(1)), {{0, 0, 3}, {1, 0, 3}, {0, 2, 0}, {1, 2, 0}, {0, 2, 3}, {1, 2, 3}});
    world.Play(1);
    // One strip of 10 and three lines.
    std::vector<uint32_t> counts;
    for (const Draw& d : world.Draws())
        counts.push_back(d.Vertices());
    // Playing an entry of several strips issues one draw per strip, so the six points of the
    // second entry come out as three draws of 2.
    EXPECT_EQ(counts, (std::vector<uint32_t>{10, 2, 2, 2}));
}

TEST(ZeShape, DiscWithoutInnerRadiiRunsThroughTheCentre) {
    PrimWorld world;
    ASSERT_EQ(ZeDrawDisc(2.0f, 1.0f, 0xFF112233u, 0.0f, 0.0f, 0xFF445566u, 4, 1), 1);
    const ZePrimRecord* r = world.Record(0);
    EXPECT_EQ(r->kind, ZE_PRIM_TRI_STRIP_C3);
    // Vertices come in inner, outer pairs, five pairs for four segments. With zero inner radii
    // each inner vertex falls on the centre, so of the two triangles per segment one has no area
    // and the other is the visible wedge.
    ExpectPoints(Points(r), {{0, 0, 0},
                             {0, 1, 0},
                             {0, 0, 0},
                             {2, 0, 0},
                             {0, 0, 0},
                             {0, -1, 0},
                             {0, 0, 0},
                             {-2, 0, 0},
                             {0, 0, 0},
                             {0, 1, 0}});
    // Colours alternate inner, outer.
    uint32_t inner, outer;
    // The colour follows the 12 position bytes: offset 12 in vertex 0, which is inner, and 16 + 12
    // = 28 in vertex 1, which is outer. The call takes the outer colour first, the reverse of the
    // vertex order.
    std::memcpy(&inner, static_cast<uint8_t*>(r->vertices) + 12, 4);
    std::memcpy(&outer, static_cast<uint8_t*>(r->vertices) + 28, 4);
    EXPECT_EQ(inner, 0xFF445566u);
    EXPECT_EQ(outer, 0xFF112233u);
}

TEST(ZeShape, WideShapesReportUnsupportedAndDrawNothing) {
    PrimWorld world;
    const ZeVector radii{1, 1, 0, 0};
    // The result is 1 even though nothing will be drawn, so callers can't tell an unsupported
    // shape from the return value.
    EXPECT_EQ(ZeDrawWideEllipse(&radii, 6, 0), 1);
    const ZeVector a{0, 0, 0, 1}, b{1, 1, 1, 1};
    EXPECT_EQ(ZeDrawWideBox(&a, &b, 0), 1);
    // The loop accepts any number of entries, none included; what matters is that a queued one has
    // no vertices and that playing it issues no draw.
    for (int32_t i = 0; i < world.env.GetEntryCount(); ++i)
        EXPECT_EQ(world.Record(i)->vertices, nullptr);
    world.Play(1);
    EXPECT_TRUE(world.Draws().empty());
}

} // namespace
