// The locus belt node type on the recording device: sampling against the time step, the linear
// clamp, the recording states, the kept side, the distance scroll, the batch vertices, the
// spline rows and the blocks that cannot build.
#include "sgl_spangle_testing.h"

#include "common/lw_variant.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_writer_trails.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_locus_belt.h"

#include <cmath>
#include <string>

namespace {

using sgltest::SpangleTest;

class LocusBeltTest : public SpangleTest {
protected:
    SglLocusBelt* Belt(const SglLocusBeltData& d) {
        return Make<SglLocusBelt>(OneNode(103, LwkBuildLocusBeltBlock(d)));
    }
    // Moves the belt to (x, y, 0) and runs one update of step dt.
    void Step(SglLocusBelt* b, float x, float y, float dt) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
        Place(b, m);
        b->SetTimeStep(dt);
        b->Update(nullptr);
    }
};

TEST_F(LocusBeltTest, SamplesOncePerUnitOfTime) {
    struct Case {
        float dt;
        int frames;
        int valid;
    } const cases[] = {{1.0f, 4, 4}, {0.5f, 4, 2}, {0.5f, 5, 2}, {0.5f, 6, 3}, {1.0f, 20, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dt) + " x " + std::to_string(c.frames));
        SglLocusBelt* b = Belt(LwkDefaultLocusBeltData());
        ASSERT_FALSE(b->IsFailed());
        for (int f = 0; f < c.frames; ++f) {
            Step(b, float(f), 0.0f, c.dt);
            // The head follows every frame.
            EXPECT_EQ(b->GetSample(0)[0], float(f));
        }
        EXPECT_EQ(b->GetValidCount(), c.valid);
        delete b;
    }
}

TEST_F(LocusBeltTest, LinearClampAndTheDrawnStrip) {
    SglLocusBeltData d = LwkDefaultLocusBeltData();
    d.historyLength = 10;
    d.segments = 20;
    SglLocusBelt* b = Belt(d);
    EXPECT_EQ(b->GetSegments(), 9);
    EXPECT_EQ(b->GetBatchVertexCount(), 0);
    for (int f = 0; f < 3; ++f) {
        Step(b, float(f), 0.0f, 1.0f);
    }
    // While the history fills, only the valid samples are drawn.
    EXPECT_EQ(b->GetVertexCount(), 6);
    for (int f = 3; f < 14; ++f) {
        Step(b, float(f), 0.0f, 1.0f);
    }
    EXPECT_EQ(b->GetVertexCount(), 20);
    capture->draws.clear();
    b->Draw(nullptr, nullptr, nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].vertices, 20u);
    // A path along +x seen down -z: the sides lie along y, A below, half the width each way.
    EXPECT_NEAR(capture->draws[0].Word(0, 1) - capture->draws[0].Word(1, 1), -1.0f, 1e-5f);
    EXPECT_NEAR(capture->draws[0].Word(0, 0), 13.0f, 1e-5f);
    EXPECT_NEAR(capture->draws[0].Word(19, 0), 4.0f, 1e-5f);

    // Batch vertices: a copy of row 0's A, each row's A and B, a copy of the last B.
    EXPECT_EQ(b->GetBatchVertexCount(), 22);
    LwkSglDynamicPrimitive batch;
    ASSERT_NE(batch.Begin(nullptr, LWK_VERTEX_PCT, 22, LWK_SGL_BEGIN_NO_BATCH, LWK_PRIM_TRIANGLE_STRIP, nullptr, 0), 0);
    b->AddToBatch(batch.GetPrimitive());
    capture->draws.clear();
    batch.End();
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& joined = capture->draws[0];
    ASSERT_EQ(joined.vertices, 22u);
    EXPECT_EQ(joined.Word(0, 0), joined.Word(1, 0));
    EXPECT_EQ(joined.Word(0, 1), joined.Word(1, 1));
    EXPECT_EQ(joined.Word(21, 1), joined.Word(20, 1));
    EXPECT_NE(joined.Word(1, 1), joined.Word(2, 1));
    delete b;
}

TEST_F(LocusBeltTest, RecordingStates) {
    SglLocusBelt* b = Belt(LwkDefaultLocusBeltData());
    for (int f = 0; f < 5; ++f) {
        Step(b, float(f), 0.0f, 1.0f);
    }
    ASSERT_EQ(b->GetValidCount(), 5);
    // Frozen: no sample step, the head stays.
    b->GetParams()[0].SetInt(3);
    Step(b, 50.0f, 0.0f, 1.0f);
    EXPECT_EQ(b->GetValidCount(), 5);
    EXPECT_EQ(b->GetSample(0)[0], 4.0f);
    // State 2: the history advances behind a fixed head.
    b->GetParams()[0].SetInt(2);
    Step(b, 60.0f, 0.0f, 1.0f);
    EXPECT_EQ(b->GetValidCount(), 6);
    EXPECT_EQ(b->GetSample(0)[0], 4.0f);
    EXPECT_EQ(b->GetSample(1)[0], 4.0f);
    // Restart from the current position.
    b->GetParams()[0].SetInt(0);
    Step(b, 70.0f, 0.0f, 1.0f);
    EXPECT_EQ(b->GetParams()[0].GetInt(), 1);
    EXPECT_EQ(b->GetValidCount(), 1);
    EXPECT_EQ(b->GetSample(7)[0], 70.0f);
    delete b;
}

TEST_F(LocusBeltTest, StandingStillKeepsTheSide) {
    SglLocusBelt* b = Belt(LwkDefaultLocusBeltData());
    for (int f = 0; f < 4; ++f) {
        Step(b, float(f), 0.0f, 1.0f);
    }
    const float side[3] = {b->GetSide()[0], b->GetSide()[1], b->GetSide()[2]};
    ASSERT_NEAR(std::fabs(side[1]), 0.5f, 1e-5f);
    for (int f = 0; f < 3; ++f) {
        Step(b, 3.0f, 0.0f, 1.0f);
    }
    EXPECT_EQ(b->GetSide()[1], side[1]);
    EXPECT_NE(b->GetRows()[0].a[1], b->GetRows()[0].b[1]);
    delete b;
}

TEST_F(LocusBeltTest, TextureScrollsByDistance) {
    SglLocusBeltData d = LwkDefaultLocusBeltData();
    d.textureByDistance = 1;
    d.textureLength = 4.0f;
    SglLocusBelt* b = Belt(d);
    Step(b, 0.0f, 0.0f, 1.0f);
    Step(b, 1.0f, 0.0f, 1.0f);
    float before = b->GetScroll();
    for (int f = 2; f < 5; ++f) {
        Step(b, float(f), 0.0f, 1.0f);
        EXPECT_NEAR(std::fmod(b->GetScroll() - before + 1.0f, 1.0f), 0.25f, 1e-5f) << f; // wraps at 1
        before = b->GetScroll();
        EXPECT_FLOAT_EQ(b->GetRows()[0].u, before);
        EXPECT_NEAR(b->GetRows()[0].u - b->GetRows()[1].u, 0.25f, 1e-5f);
    }
    delete b;
}

TEST_F(LocusBeltTest, SplineRowsRunFromHeadToTail) {
    SglLocusBeltData d = LwkDefaultLocusBeltData();
    d.interpolation = 1;
    d.historyLength = 6;
    d.segments = 16;
    SglLocusBelt* b = Belt(d);
    ASSERT_FALSE(b->IsFailed());
    for (int f = 0; f < 8; ++f) {
        Step(b, float(f), float(f % 2), 1.0f);
    }
    EXPECT_EQ(b->GetSegments(), 16);
    const SglLocusBeltRow* r = b->GetRows();
    EXPECT_NEAR((r[0].a[0] + r[0].b[0]) / 2, 7.0f, 1e-5f);
    EXPECT_NEAR((r[16].a[0] + r[16].b[0]) / 2, 2.0f, 1e-4f);
    for (int i = 0; i <= 16; ++i) {
        EXPECT_TRUE(std::isfinite(r[i].a[0]) && std::isfinite(r[i].a[1])) << i;
    }
    delete b;
}

TEST_F(LocusBeltTest, BlocksThatCannotBuild) {
    struct Case {
        const char* what;
        int32_t interpolation, history, segments;
        float textureLength;
    } const cases[] = {
        {"no segments", 0, 8, 0, 1.0f},          {"history of one", 0, 1, 4, 1.0f},
        {"spline of no segments", 1, 8, 0, 1.0f}, {"spline history of one", 1, 1, 4, 1.0f},
        {"texture length 0", 0, 8, 4, 0.0f},      {"negative history", 0, -5, 4, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglLocusBeltData d = LwkDefaultLocusBeltData();
        d.interpolation = c.interpolation;
        d.historyLength = c.history;
        d.segments = c.segments;
        d.textureLength = c.textureLength;
        SglLocusBelt* b = Belt(d);
        EXPECT_TRUE(b->IsFailed());
        Step(b, 1.0f, 0.0f, 1.0f);
        b->Draw(nullptr, nullptr, nullptr);
        EXPECT_EQ(b->GetBatchVertexCount(), 0);
        delete b;
    }
}

} // namespace
