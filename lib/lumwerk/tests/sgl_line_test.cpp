// The line node type on the recording device: emission timing, point counts, colours, speed
// change, the spaces, the ribbon strip and a failed line allocation.
#include "sgl_spangle_testing.h"

#include "common/esc_material.h"
#include "common/lwk_heap.h"
#include "common/lwk_sgl_writer_trails.h"
#include "spangle/sgl_line.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using sgltest::SpangleTest;

// Steps a single line node per case with Update and compares its live list, its points and the
// vertices of its draw with values worked out by hand. Line builds the node with a time step of 1,
// so a number of updates reads directly as a time; tests that need another step set it before the
// first Update. New lines go to the head of the list, so GetLines() is the youngest. Captured
// draws add up in capture->draws, which is why it is cleared before each Draw under test. Each
// test deletes the nodes it makes.
class LineTest : public SpangleTest {
protected:
    // Does not check IsFailed, so the tests of bad blocks can use it as well. The caller owns the
    // result.
    SglLine* Line(const SglLineData& d, const std::vector<SglLineColorKey>& keys = {},
                  uint32_t colour = 0xFFFFFFFFu) {
        SglLine* l = Make<SglLine>(OneNode(108, LwkBuildLineBlock(d, keys), colour));
        l->SetTimeStep(1.0f);
        return l;
    }
    // Walks the next links instead of asking the node, so a test can check the list against
    // GetLiveCount.
    static int Count(const SglLine* l) {
        int n = 0;
        for (const SglLineTrail* t = l->GetLines(); t != nullptr; t = t->next) {
            ++n;
        }
        return n;
    }
};

TEST_F(LineTest, EmissionEndAndInterval) {
    struct Case {
        const char* what;
        float emitEnd, interval;
        int frames, lines;
    } const cases[] = {
        {"for ever, every frame", -1.0f, 1.0f, 6, 6},
        {"for ever, every third frame", -1.0f, 3.0f, 7, 3}, // frames 1, 4, 7
        {"never", 0.0f, 1.0f, 6, 0},
        {"until 3", 3.0f, 1.0f, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglLineData d = LwkDefaultLineData();
        d.emitEnd = c.emitEnd;
        d.emitInterval = c.interval;
        // Outlasts every case, so the number of lines alive is the number emitted.
        d.life = 100.0f;
        SglLine* l = Line(d);
        ASSERT_FALSE(l->IsFailed());
        for (int f = 0; f < c.frames; ++f) {
            l->Update(nullptr);
        }
        EXPECT_EQ(Count(l), c.lines);
        EXPECT_EQ(l->GetLiveCount(), c.lines);
        delete l;
    }
}

TEST_F(LineTest, LinesDieAfterTheirLifeAndTheStripJoinsThem) {
    // Counts below two, negative ones included, must come out as two points, the fewest that give
    // a strip a length.
    for (int32_t points : {-3, 0, 1, 2, 5}) {
        SCOPED_TRACE(points);
        SglLineData d = LwkDefaultLineData();
        d.pointCount = points;
        d.emitInterval = 1.0f;
        d.life = 2.0f;
        d.velocityMin[0] = d.velocityMax[0] = 1.0f;
        SglLine* l = Line(d);
        const int32_t n = points < 2 ? 2 : points;
        l->Update(nullptr);
        l->Update(nullptr);
        ASSERT_EQ(l->GetLiveCount(), 2);
        EXPECT_EQ(l->GetLines()->pointCount, n);
        // Each line takes 2n + 2 vertices: with n = 5 that is 12, and 24 for the two lines.
        EXPECT_EQ(l->GetBatchVertexCount(), (n + 1) * 2 * 2);
        capture->draws.clear();
        l->Draw(nullptr, nullptr, nullptr);
        ASSERT_EQ(capture->draws.size(), 1u);
        const kdtest::Draw& draw = capture->draws[0];
        ASSERT_EQ(int32_t(draw.vertices), (n + 1) * 4);
        // Per line: an extra first vertex, a pair per point, a copy of the last.
        const uint32_t per = uint32_t(2 * n + 2);
        for (uint32_t line = 0; line < 2; ++line) {
            const uint32_t b = line * per;
            // The doubled vertices at both ends of a line make triangles without area, so one
            // strip can hold both lines with nothing visible between them.
            EXPECT_EQ(draw.Word(b, 0), draw.Word(b + 1, 0));
            EXPECT_EQ(draw.Word(b, 5), 0.0f);
            EXPECT_EQ(draw.Word(b + per - 1, 0), draw.Word(b + per - 2, 0));
            EXPECT_EQ(draw.Word(b + per - 1, 5), 1.0f);
            EXPECT_EQ(draw.Word(b + 2, 4), 1.0f);
        }
        // The first line died in the second update (still drawn) and goes in the third.
        EXPECT_EQ(l->GetLines()->next->dead, 1);
        // The dead line leaves and a new one is emitted in the same update, so the count stays at
        // 2.
        l->Update(nullptr);
        EXPECT_EQ(l->GetLiveCount(), 2);
        EXPECT_EQ(Count(l), 2);
        delete l;
    }
}

TEST_F(LineTest, ColourKeysTimesMaterial) {
    struct Case {
        const char* what;
        std::vector<SglLineColorKey> keys;
        int32_t loop;
        float age;
        uint32_t colour;
    };
    // Halfway, at age 5, the key colour is 0x64 (100) per channel; times the material's 0x80 (128)
    // over 255 that is 50, or 0x32. Past the last key 0xC8 (200) holds and gives 100, or 0x64.
    // Looping takes age 15 back to 5.
    const std::vector<SglLineColorKey> two = {{0.0f, 0xFF000000u}, {10.0f, 0xFFC8C8C8u}};
    const Case cases[] = {
        {"no key", {}, 0, 3.0f, 0xFF808080u},
        {"one key", {{5.0f, 0xFF00FF00u}}, 0, 3.0f, 0xFF008000u},
        {"between two", two, 0, 5.0f, 0xFF323232u},
        {"past the last", two, 0, 15.0f, 0xFF646464u},
        {"looped", two, 1, 15.0f, 0xFF323232u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglLineData d = LwkDefaultLineData();
        d.loopColors = c.loop;
        d.life = 100.0f;
        SglLine* l = Line(d, c.keys, 0xFF808080u);
        l->SetTimeStep(c.age);
        l->Update(nullptr); // one line, of age c.age
        capture->draws.clear();
        l->Draw(nullptr, nullptr, nullptr);
        ASSERT_EQ(capture->draws.size(), 1u);
        EXPECT_EQ(capture->draws[0].Raw(0, 3), c.colour);
        delete l;
    }
}

TEST_F(LineTest, ClampedSpeedChangeStopsTheVelocityButNotTheAcceleration) {
    SglLineData d = LwkDefaultLineData();
    // Only the first update emits, so GetLines() stays on the same line in all six frames.
    d.emitEnd = 0.5f;
    d.velocityMin[0] = d.velocityMax[0] = 1.0f;
    d.accelMin[1] = d.accelMax[1] = 0.5f;
    d.speedChange = -1.0f;
    d.clampSpeed = 1;
    d.life = 100.0f;
    SglLine* l = Line(d);
    l->SetTimeStep(0.5f);
    std::vector<float> xs, ys;
    for (int f = 0; f < 6; ++f) {
        l->Update(nullptr);
        // Points lie four floats apart with the head first, so 0 and 1 are the head's x and y.
        xs.push_back(l->GetLines()->points[0]);
        ys.push_back(l->GetLines()->points[1]);
    }
    // Ages 0.5, 1.0, 1.5 ...: factor 0.5 once, then 0.
    EXPECT_FLOAT_EQ(xs[0], 0.25f);
    // The factor is 1 - age. Unclamped it would turn negative after age 1 and pull x back; held at
    // 0 it leaves x at 1 * 0.5 * 0.5 = 0.25, while y still grows from the acceleration.
    for (int f = 1; f < 6; ++f) {
        EXPECT_FLOAT_EQ(xs[f], 0.25f) << f;
        EXPECT_GT(ys[f], ys[f - 1]) << f;
    }
    // The points follow the head one frame behind.
    EXPECT_FLOAT_EQ(l->GetLines()->points[4 + 1], ys[4]);
    delete l;
}

TEST_F(LineTest, SpacesWhenTheSpangleMoves) {
    for (int32_t space : {0, 2}) {
        SCOPED_TRACE(space);
        SglLineData d = LwkDefaultLineData();
        d.space = space;
        d.emitInterval = 100.0f; // only the first update emits
        SglLine* l = Line(d);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
        Place(l, m);
        l->Update(nullptr);
        EXPECT_EQ(l->GetLines()->points[0], space == 2 ? 5.0f : 0.0f);
        // Moves the node after the emission: a line in space 2 must stay at 5 and not follow to 9.
        m[12] = 9.0f;
        Place(l, m);
        l->Update(nullptr);
        capture->draws.clear();
        l->Draw(nullptr, nullptr, nullptr);
        ASSERT_EQ(capture->draws.size(), 1u);
        // Drawn through the world matrix in space 0, as stored in space 2.
        const float drawnX = capture->draws[0].Word(1, 0) + capture->draws[0].Word(2, 0);
        // Vertices 1 and 2 are the two sides of one point, so half their sum is its centre
        // whatever the width.
        EXPECT_NEAR(drawnX / 2, space == 2 ? 5.0f : 0.0f, 1e-5f);
        delete l;
    }
}

TEST_F(LineTest, RibbonCrossesTheViewAndTheLine) {
    SglLineData d = LwkDefaultLineData();
    d.emitInterval = 100.0f;
    d.velocityMin[0] = d.velocityMax[0] = 1.0f;
    d.lineWidth = 2.0f;
    SglLine* l = Line(d);
    l->Update(nullptr);
    // The second update moves the head one unit off the point behind it; without that the line has
    // no direction to build the ribbon from.
    l->Update(nullptr);
    capture->draws.clear();
    l->Draw(nullptr, nullptr, nullptr);
    const kdtest::Draw& draw = capture->draws.at(0);
    // The line runs along +x, the camera looks down -z: view x tangent puts the + side at -y.
    EXPECT_NEAR(draw.Word(1, 1) - draw.Word(2, 1), -2.0f, 1e-5f);
    EXPECT_NEAR(draw.Word(1, 0), draw.Word(2, 0), 1e-5f);
    EXPECT_NEAR(draw.Word(1, 2), 0.0f, 1e-5f);
    // From above, looking down -y, the same ribbon turns its width along z.
    LwkCamera above;
    above.SetPosition(0.0f, 10.0f, 0.0f);
    above.SetTarget(0.0f, 0.0f, 0.0f);
    // The up vector must not be parallel to the view direction, which is -y here.
    above.SetUp(0.0f, 0.0f, -1.0f);
    above.SetFov(10920);
    env->SetCamera(&above);
    capture->draws.clear();
    // No update runs between the two draws, so the new orientation comes from the camera at draw
    // time.
    l->Draw(nullptr, nullptr, nullptr);
    const kdtest::Draw& top = capture->draws.at(0);
    EXPECT_NEAR(std::fabs(top.Word(1, 2) - top.Word(2, 2)), 2.0f, 1e-5f);
    EXPECT_NEAR(top.Word(1, 1), top.Word(2, 1), 1e-5f);
    delete l;
}

TEST_F(LineTest, BadBlocksFailAndAFailedAllocationOnlyStopsEmission) {
    SglLineData d = LwkDefaultLineData();
    d.keyCount = -1;
    SglLine* l = Line(d, {{1.0f, 0u}});
    EXPECT_TRUE(l->IsFailed());
    delete l;
    d = LwkDefaultLineData();
    // Too many points fail the node when it is built, just as the negative key count does; the
    // object still exists and has to be deleted.
    d.pointCount = 1 << 20;
    l = Line(d);
    EXPECT_TRUE(l->IsFailed());
    delete l;

    d = LwkDefaultLineData();
    d.emitInterval = 1.0f;
    d.life = 100.0f;
    l = Line(d);
    l->Update(nullptr);
    ASSERT_EQ(l->GetLiveCount(), 1);
    LwkHeap* saved = LwkWorkHeap;
    LwkWorkHeap = nullptr; // no heap: every line allocation fails
    l->Update(nullptr);
    // The heap is a global, so it is put back before any check that could leave the test early.
    LwkWorkHeap = saved;
    EXPECT_FALSE(l->IsFailed());
    EXPECT_EQ(l->GetLiveCount(), 1);
    EXPECT_NE(l->GetLines()->points[0], 12345.0f);
    capture->draws.clear();
    l->Draw(nullptr, nullptr, nullptr);
    EXPECT_EQ(capture->draws.size(), 1u);
    // With the heap back emission goes on, but the lost line is not made up: three updates give
    // two lines.
    l->Update(nullptr);
    EXPECT_EQ(l->GetLiveCount(), 2);
    delete l;
}

} // namespace
