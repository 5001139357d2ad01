// The grid, sphere, camera and 2D quad shapes as the recording device receives them.
#include "common/lwk_debug_draw.h"
#include "common/lwk_math.h"
#include "lwk_server_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kdtest::Draw;

// Adds a position reader to the shared fixture; the first three words of a vertex are taken as x,
// y and z.
class DebugShapesTest : public kdtest::DrawFixture {
protected:
    // The x y z of every vertex of draw d.
    std::vector<float> Points(const Draw& d) const {
        std::vector<float> p;
        for (uint32_t v = 0; v < d.vertices; ++v) {
            for (uint32_t k = 0; k < 3; ++k) {
                p.push_back(d.Word(v, k));
            }
        }
        return p;
    }
};

TEST_F(DebugShapesTest, SphereAndGridVertexCounts) {
    struct Case {
        int32_t rings, segments;
        uint32_t vertices;
    };
    // Fewer than 2 rings or 3 segments draw 2 and 3.
    for (const Case& c : {Case{1, 2, 18}, Case{2, 3, 18}, Case{4, 8, 80}}) {
        capture->draws.clear();
        ASSERT_EQ(LwkDebugDrawSphere(2.0f, c.rings, c.segments), 1);
        ASSERT_EQ(capture->draws.size(), 1u);
        EXPECT_EQ(capture->draws[0].vertices, c.vertices) << c.rings << " x " << c.segments;
        const std::vector<float> p = Points(capture->draws[0]);
        EXPECT_FLOAT_EQ(p[1], 2.0f) << "starts at the top pole";
        // The third last, second last and last floats are the x, y and z of the final vertex, so
        // size - 2 is its height.
        EXPECT_FLOAT_EQ(p[p.size() - 2], -2.0f) << "ends at the bottom pole";
        for (size_t v = 0; v < p.size(); v += 3) {
            EXPECT_NEAR(std::sqrt(p[v] * p[v] + p[v + 1] * p[v + 1] + p[v + 2] * p[v + 2]), 2.0f, 1e-3f);
        }
    }

    capture->draws.clear();
    const float centre[3] = {1.0f, 2.0f, 3.0f};
    ASSERT_EQ(LwkDebugDrawGrid(3, 2, 10.0f, centre), 1);
    ASSERT_EQ(capture->draws.size(), 1u);
    const Draw& grid = capture->draws[0];
    EXPECT_EQ(grid.type, 2u) << "a line list";
    // Three by two cells need 4 + 3 = 7 lines of two vertices, which is the 14 computed here.
    EXPECT_EQ(grid.vertices, 2u * (3 + 2) + 4);
    const std::vector<float> p = Points(grid);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (size_t v = 0; v < p.size(); v += 3) {
        minX = std::fmin(minX, p[v]);
        maxX = std::fmax(maxX, p[v]);
        minY = std::fmin(minY, p[v + 1]);
        maxY = std::fmax(maxY, p[v + 1]);
        EXPECT_FLOAT_EQ(p[v + 2], 3.0f);
    }
    // Three cells of 10 span 30 about x = 1, giving -14 to 16; two cells span 20 about y = 2,
    // giving -8 to 12. The grid stays in the plane z = 3.
    EXPECT_FLOAT_EQ(minX, -14.0f);
    EXPECT_FLOAT_EQ(maxX, 16.0f);
    EXPECT_FLOAT_EQ(minY, -8.0f);
    EXPECT_FLOAT_EQ(maxY, 12.0f);

    capture->draws.clear();
    // A grid without cells in either direction is refused before anything is drawn.
    EXPECT_EQ(LwkDebugDrawGrid(0, 2, 1.0f, nullptr), 0);
    EXPECT_EQ(LwkDebugDrawGrid(2, 0, 1.0f, nullptr), 0);
    EXPECT_TRUE(capture->draws.empty());
    EXPECT_EQ(LwkDebugDrawSphereRings(1.0f, 8), 1);
    // One draw for each of three rings; the first is red and the last blue, both with alpha 0xB4.
    EXPECT_EQ(capture->draws.size(), 3u);
    EXPECT_EQ(capture->draws[0].Raw(0, 3), 0xB4FF0000u);
    EXPECT_EQ(capture->draws[2].Raw(0, 3), 0xB40000FFu);
}

TEST_F(DebugShapesTest, QuadsLieInScreenSpaceUnshiftedAtTheirDepth) {
    ASSERT_EQ(LwkDrawQuad2D(10, 20, 30, 40, 0xFF336699u, nullptr), 1);
    ASSERT_EQ(capture->draws.size(), 1u);
    const Draw& quad = capture->draws[0];
    ASSERT_EQ(quad.vertices, 4u);
    // The arguments are x, y, width and height: 10 + 30 = 40 and 20 + 40 = 60. The order is that
    // of a triangle strip, down the left side and then down the right.
    const float corners[4][2] = {{10, 20}, {10, 60}, {40, 20}, {40, 60}};
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(quad.Word(v, 0), corners[v][0]) << v;
        EXPECT_FLOAT_EQ(quad.Word(v, 1), corners[v][1]) << v;
        EXPECT_FLOAT_EQ(quad.Word(v, 2), -1.0f);
        EXPECT_EQ(quad.Raw(v, 3), 0xFF336699u);
    }

    capture->draws.clear();
    // Around the perimeter: the strip takes the corners 0, 1, 3, 2.
    const float around[8] = {0, 0, 0, 8, 8, 8, 8, 0};
    ASSERT_EQ(LwkDrawQuad2DCorners(around, 0xFFFFFFFFu, nullptr, 0.5f), 1);
    ASSERT_EQ(capture->draws.size(), 1u);
    // Corners 2 and 3 change places against the input; a strip fed in perimeter order would fold
    // over itself instead of filling the square.
    const float strip[4][2] = {{0, 0}, {0, 8}, {8, 0}, {8, 8}};
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(capture->draws[0].Word(v, 0), strip[v][0]) << v;
        EXPECT_FLOAT_EQ(capture->draws[0].Word(v, 1), strip[v][1]) << v;
        EXPECT_FLOAT_EQ(capture->draws[0].Word(v, 2), 0.5f);
    }
    EXPECT_EQ(LwkDrawQuad2DCorners(nullptr, 0, nullptr, 0.0f), 0);
}

TEST_F(DebugShapesTest, TheCameraSymbolDrawsBothOutlinesTheirJoinsAndTheFrustum) {
    float camera[16];
    LwkMatrixIdentity(camera);
    camera[12] = 5.0f;
    // A quarter turn of view angle: tan (angle / 2) = 1.
    ASSERT_EQ(LwkDebugDrawCamera(camera, 0xFF00FFFFu, 0x4000, 2.0f, 1.0f, 11.0f), 1);
    // The camera sits at x = 5, so its inverse moves by -5. Callers that draw afterwards have to
    // set their own world matrix.
    EXPECT_FLOAT_EQ(env->GetWorldMatrix()[12], -5.0f) << "the inverse stays set";
    // Two outlines, 25 joins, two rectangles, four corner joins.
    ASSERT_EQ(capture->draws.size(), 2u + 25 + 2 + 4);
    EXPECT_EQ(capture->draws[0].vertices, 27u);
    EXPECT_FLOAT_EQ(capture->draws[0].Word(0, 0), 3.0f);
    EXPECT_FLOAT_EQ(capture->draws[1].Word(0, 0), -3.0f);
    EXPECT_EQ(capture->draws[0].Raw(0, 3), 0xFF00FFFFu);
    // Draws 0 and 1 are the outlines and 2 to 26 the joins, so the rectangles come at 27 and 28.
    const Draw& nearRect = capture->draws[27];
    const Draw& farRect = capture->draws[28];
    ASSERT_EQ(nearRect.vertices, 5u);
    // The half width is the distance times the tangent, 1 * 1 = 1, and the half height is that
    // divided by the aspect of 2. At distance 11 the same rule gives 11 and 5.5.
    EXPECT_NEAR(nearRect.Word(0, 0), 1.0f, 1e-3f);
    EXPECT_NEAR(nearRect.Word(0, 1), -0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(nearRect.Word(0, 2), -1.0f);
    EXPECT_NEAR(farRect.Word(1, 0), 11.0f, 1e-2f);
    EXPECT_NEAR(farRect.Word(1, 1), 5.5f, 1e-2f);
    EXPECT_FLOAT_EQ(farRect.Word(1, 2), -10.0f);
    EXPECT_EQ(LwkDebugDrawCamera(nullptr, 0, 0, 1.0f, 1.0f, 2.0f), 0);
}

} // namespace
