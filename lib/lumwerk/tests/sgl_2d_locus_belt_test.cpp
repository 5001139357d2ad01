// The 2D locus belt node type on the recording device: sides across the path in the screen
// plane, the restart after standing still, no twist where the path doubles back, the distance
// keys and the blocks that cannot build.
#include "sgl_spangle_testing.h"

#include "common/lw_variant.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_writer_trails.h"
#include "spangle/sgl_2d_locus_belt.h"

#include <cmath>

namespace {

using sgltest::SpangleTest;

// Each test builds one belt from a type block and walks it with one Step per position. The belt
// gathers its samples in Update and lays them out as rows of two vertices, so vertices 2n and 2n +
// 1 are the two sides of row n. The tests own the belt and delete it themselves.
class TwoDLocusBeltTest : public SpangleTest {
protected:
    Sgl2DLocusBelt* Belt(const Sgl2DLocusBeltData& d) {
        return Make<Sgl2DLocusBelt>(OneNode(202, LwkBuild2DLocusBeltBlock(d)));
    }
    // Elements 12 and 13 hold the translation, so the node stands at (x, y). The matrix has to be
    // placed before Update, or the belt would sample the previous position.
    void Step(Sgl2DLocusBelt* b, float x, float y) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
        Place(b, m);
        b->SetTimeStep(1.0f);
        b->Update(nullptr);
    }
    // Cross product of ab and ap: points on opposite sides of the line through a and b give
    // opposite signs, and a point on the line gives 0.
    static float Side(const float* a, const float* b, const float* p) {
        return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    }
};

TEST_F(TwoDLocusBeltTest, SidesLieAcrossThePathInTheScreen) {
    Sgl2DLocusBelt* b = Belt(LwkDefault2DLocusBeltData());
    ASSERT_FALSE(b->IsFailed());
    for (int f = 0; f < 10; ++f) {
        Step(b, 100.0f + 10.0f * float(f), 50.0f);
    }
    // The path runs along x, so the two sides of a row share their x and lie 8 apart in y. Row 0
    // is the newest position: 100 + 10 * 9 = 190.
    LwkVertexAccessorPCT* v = b->GetVertices();
    for (uint32_t i = 0; i < 16; i += 2) {
        EXPECT_NEAR(std::fabs(v->GetY(i) - v->GetY(i + 1)), 8.0f, 1e-4f) << i;
        EXPECT_NEAR(v->GetX(i), v->GetX(i + 1), 1e-4f) << i;
        EXPECT_EQ(v->GetZ(i), -1.0f);
    }
    EXPECT_NEAR(v->GetX(0), 190.0f, 1e-4f);
    capture->draws.clear();
    b->Draw(nullptr, nullptr, nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].vertices, 16u);
    EXPECT_EQ(b->GetCameraDistanceSq(nullptr), 1.0f);
    EXPECT_EQ(b->GetViewDepthSq(nullptr), 1.0f);
    delete b;
}

TEST_F(TwoDLocusBeltTest, StandingStillRestartsTheBelt) {
    Sgl2DLocusBeltData d = LwkDefault2DLocusBeltData();
    Sgl2DLocusBelt* b = Belt(d);
    for (int f = 0; f < 5; ++f) {
        Step(b, float(f), 0.0f);
    }
    ASSERT_EQ(b->GetValidCount(), 5);
    // The fifth step above already reached x = 4, so none of these updates moves the node. The
    // belt has to keep more than one sample through all historyLength of them.
    for (int f = 0; f < d.historyLength; ++f) {
        Step(b, 4.0f, 0.0f);
        EXPECT_GT(b->GetValidCount(), 1) << f;
    }
    // Update historyLength + 1 without moving: the belt collapses onto its position.
    Step(b, 4.0f, 0.0f);
    EXPECT_EQ(b->GetParams()[0].GetInt(), 1);
    EXPECT_EQ(b->GetValidCount(), 1);
    EXPECT_EQ(b->GetSample(d.historyLength - 1)[0], 4.0f);
    delete b;
}

TEST_F(TwoDLocusBeltTest, APathThatDoublesBackIsNotTwisted) {
    Sgl2DLocusBeltData d = LwkDefault2DLocusBeltData();
    d.historyLength = 12;
    d.segments = 11;
    Sgl2DLocusBelt* b = Belt(d);
    const float xs[] = {0, 10, 20, 30, 40, 50, 45, 35, 25, 15, 5, -5};
    for (float x : xs) {
        Step(b, x, 100.0f);
    }
    LwkVertexAccessorPCT* v = b->GetVertices();
    ASSERT_EQ(b->GetVertexCount(), 24);
    for (uint32_t i = 2; i < 24; i += 2) {
        const float P[2] = {v->GetX(i - 2), v->GetY(i - 2)}, Q[2] = {v->GetX(i - 1), v->GetY(i - 1)};
        const float R[2] = {v->GetX(i), v->GetY(i)}, S[2] = {v->GetX(i + 1), v->GetY(i + 1)};
        // The side edges P-R and Q-S cross only if each pair of ends lies on both sides of the
        // other edge. With P (50, 104) and Q (50, 96), a twisted next row R (45, 96), S (45, 104)
        // gives 40 and -40 for the first product, so it counts; with R and S swapped both are 40.
        const bool crossed = Side(P, R, Q) * Side(P, R, S) < 0.0f && Side(Q, S, P) * Side(Q, S, R) < 0.0f;
        EXPECT_FALSE(crossed) << "rows " << i / 2 - 1 << " and " << i / 2;
    }
    delete b;
}

TEST_F(TwoDLocusBeltTest, BlocksThatCannotBuild) {
    struct Case {
        const char* what;
        int32_t interpolation, history, segments;
    } const cases[] = {{"no segments", 0, 8, 0}, {"history of one", 0, 1, 4}, {"spline of no segments", 1, 8, 0},
                       {"spline history of one", 1, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sgl2DLocusBeltData d = LwkDefault2DLocusBeltData();
        d.interpolation = c.interpolation;
        d.historyLength = c.history;
        d.segments = c.segments;
        Sgl2DLocusBelt* b = Belt(d);
        EXPECT_TRUE(b->IsFailed());
        // A failed belt must still accept a step, a draw and its deletion, as it stays in the tree
        // like any other node.
        Step(b, 1.0f, 0.0f);
        b->Draw(nullptr, nullptr, nullptr);
        delete b;
    }
}

} // namespace
