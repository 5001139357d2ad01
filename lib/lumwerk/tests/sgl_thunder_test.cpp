// The lightning node type on the recording device: regeneration timing, pinned and tapered ends,
// growth, the phases, a one-segment bolt, control points held by another spangle and the blocks
// that cannot build.
#include "sgl_spangle_testing.h"

#include "common/lwk_sgl_writer_trails.h"
#include "spangle/sgl_solid.h"
#include "spangle/sgl_thunder.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sgltest::SpangleTest;

class ThunderTest : public SpangleTest {
protected:
    // With no points given the bolt runs along x from -4 to 4, so y is across it. The time step of
    // 1 lets the tests state durations in updates. The caller deletes the bolt.
    SglThunder* Bolt(const SglThunderData& d, std::vector<SglThunderPoint> points = {}) {
        if (points.empty()) {
            points = {LwkThunderPointAt(-4, 0, 0), LwkThunderPointAt(4, 0, 0)};
        }
        SglThunder* b = Make<SglThunder>(OneNode(105, LwkBuildThunderBlock(d, points)));
        b->SetTimeStep(1.0f);
        return b;
    }
    static float Displaced(const SglThunder* b, int i) { return b->GetPoints()[i].displaced[1]; }
};

TEST_F(ThunderTest, RegeneratesAtItsInterval) {
    // At interval 0 each update gives a new shape. At interval 3 the first three updates keep the
    // old one and the fourth replaces it; the count then starts again, so the eighth is next.
    struct Case {
        float interval;
        std::vector<bool> changes; // per update
    } const cases[] = {{0.0f, {true, true, true, true}},
                       {3.0f, {false, false, false, true, false, false, false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        SglThunderData d = LwkDefaultThunderData();
        d.regenInterval = c.interval;
        SglThunder* b = Bolt(d);
        ASSERT_FALSE(b->IsFailed());
        for (size_t f = 0; f < c.changes.size(); ++f) {
            // Point 3 lies between the ends. The comparison is exact because the stored offset
            // must not move at all between regenerations.
            const float before = Displaced(b, 3);
            b->Update(nullptr);
            EXPECT_EQ(Displaced(b, 3) != before, c.changes[f]) << "update " << f;
        }
        delete b;
    }
}

TEST_F(ThunderTest, PinnedEndsAndTapers) {
    SglThunderData d = LwkDefaultThunderData();
    d.pinStart = d.pinEnd = 1;
    d.taperStart = d.taperEnd = 1;
    d.jitter = 1.0f;
    SglThunder* b = Bolt(d);
    for (int f = 0; f < 3; ++f) {
        b->Update(nullptr);
        const SglThunderBoltPoint* p = b->GetPoints();
        const int last = b->GetPointCount() - 1;
        for (int c = 0; c < 3; ++c) {
            // Exact equality again: a pinned end takes its base position unchanged, whatever the
            // jitter does to the points between.
            EXPECT_EQ(p[0].displaced[c], p[0].base[c]);
            EXPECT_EQ(p[last].displaced[c], p[last].base[c]);
        }
        EXPECT_EQ(p[0].base[0], -4.0f);
        EXPECT_EQ(p[last].base[0], 4.0f);
        EXPECT_NE(p[4].displaced[1], p[4].base[1]);
    }
    capture->draws.clear();
    b->Draw(nullptr, nullptr, nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& draw = capture->draws[0];
    ASSERT_EQ(draw.vertices, 18u);
    // Each point gives two vertices, so 18 come from 9 points and the pairs at 0 and 16 belong to
    // the ends. Full taper brings both vertices of an end pair to one place with 0.5 in word 5,
    // while the pair at 2 keeps two different values there.
    for (uint32_t end : {0u, 16u}) {
        EXPECT_EQ(draw.Word(end, 0), draw.Word(end + 1, 0));
        EXPECT_EQ(draw.Word(end, 1), draw.Word(end + 1, 1));
        EXPECT_EQ(draw.Word(end, 5), 0.5f);
        EXPECT_EQ(draw.Word(end + 1, 5), 0.5f);
    }
    EXPECT_NE(draw.Word(2, 5), draw.Word(3, 5));
    delete b;
}

TEST_F(ThunderTest, GrowsTwoSegmentsPerUnitOfTime) {
    SglThunderData d = LwkDefaultThunderData();
    d.segments = 20;
    d.growTime = 10.0f;
    SglThunder* b = Bolt(d);
    EXPECT_EQ(b->GetPhase(), SglThunder::GROWING);
    int previous = 0;
    // After f updates 2f segments have grown, which need 2f + 1 pairs of vertices. One further
    // pair is expected, hence 2 * (2f + 2) = 4f + 4: 8 after one update, 40 after nine, and 42 for
    // all 21 points.
    for (int f = 1; f <= 9; ++f) {
        b->Update(nullptr);
        EXPECT_EQ(b->GetPhase(), SglThunder::GROWING) << f;
        EXPECT_EQ(b->GetVertexCount(), 4 * f + 4) << f;
        EXPECT_GT(b->GetVertexCount(), previous);
        previous = b->GetVertexCount();
    }
    // The phase right after the tenth update is left open; by the eleventh the bolt must be full.
    b->Update(nullptr);
    b->Update(nullptr);
    EXPECT_EQ(b->GetPhase(), SglThunder::FULL);
    EXPECT_EQ(b->GetVertexCount(), 42);
    delete b;
}

TEST_F(ThunderTest, Phases) {
    // Holding counts from the first update, as the default data has no growth to wait for: with
    // hold 30, update 30 still shows the bolt and update 31 ends it. With a retraction of 10,
    // update 34 falls inside the retraction and update 50 well after it.
    struct Case {
        const char* what;
        float hold, retract;
        int frames;
        int phase;
    } const cases[] = {
        {"hold 0 keeps the bolt", 0.0f, 0.0f, 100, SglThunder::FULL},
        {"hold 30 without retraction: still there at 30 updates", 30.0f, 0.0f, 30, SglThunder::FULL},
        {"hold 30 without retraction: gone after", 30.0f, 0.0f, 31, SglThunder::GONE},
        {"retracting", 30.0f, 10.0f, 34, SglThunder::RETRACTING},
        {"retracted", 30.0f, 10.0f, 50, SglThunder::GONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglThunderData d = LwkDefaultThunderData();
        d.holdTime = c.hold;
        d.retractTime = c.retract;
        SglThunder* b = Bolt(d);
        int first = 0;
        for (int f = 0; f < c.frames; ++f) {
            b->Update(nullptr);
            // Retraction eats the bolt from its start, so the first vertex may stay or move
            // forward but not go back.
            EXPECT_GE(b->GetFirstVertex(), first);
            first = b->GetFirstVertex();
        }
        EXPECT_EQ(b->GetPhase(), c.phase);
        if (c.phase == SglThunder::RETRACTING) {
            EXPECT_GT(b->GetFirstVertex(), 0);
        }
        capture->draws.clear();
        b->Draw(nullptr, nullptr, nullptr);
        EXPECT_EQ(capture->draws.empty(), c.phase == SglThunder::GONE);
        delete b;
    }
}

TEST_F(ThunderTest, OneSegmentBetweenTwoRandomPoints) {
    SglThunderData d = LwkDefaultThunderData();
    d.segments = 1;
    d.jitter = 0.0f;
    SglThunderPoint a = LwkThunderPointAt(0, 0, 0), b = LwkThunderPointAt(0, 0, 0);
    // Only x of the start and y of the end have a range, so exchanging the points or the axes
    // would fail the checks.
    a.cornerA[0] = 1.0f, a.cornerB[0] = 2.0f;
    b.cornerA[1] = 5.0f, b.cornerB[1] = 6.0f;
    SglThunder* bolt = Bolt(d, {a, b});
    ASSERT_EQ(bolt->GetPointCount(), 2);
    // The bases are read before the first update, so the random choice has to be made while the
    // bolt is built.
    const SglThunderBoltPoint* p = bolt->GetPoints();
    EXPECT_GE(p[0].base[0], 1.0f);
    EXPECT_LE(p[0].base[0], 2.0f);
    EXPECT_GE(p[1].base[1], 5.0f);
    EXPECT_LE(p[1].base[1], 6.0f);
    capture->draws.clear();
    bolt->Update(nullptr);
    bolt->Draw(nullptr, nullptr, nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].vertices, 4u);
    delete bolt;
}

TEST_F(ThunderTest, AttachedControlPointsFollowTheirSpangle) {
    // A solid (node id 5) holds the bolt (node id 1); the bolt sits at (2, 0, 0), the solid at
    // (10, 0, 0) turned a quarter about z, so the solid's (1, 0, 0) is the bolt's (8, 1, 0).
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    // The translation sits in elements 12 to 14 and points multiply as rows. The solid's (1, 0, 0)
    // becomes its first row plus (10, 0, 0), which is (10, 1, 0); taking off the bolt's (2, 0, 0)
    // leaves (8, 1, 0).
    const float bolt[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    // When the search finds no node, the control point is read in the bolt's own space, so it
    // stays at (1, 0, 0) and the bolt still builds.
    struct Case {
        const char* what;
        int32_t nodeId, searchFrom;
        float want[3];
    } const cases[] = {
        {"found from the parent", 5, 1, {8, 1, 0}},
        {"found from the root", 5, 2, {8, 1, 0}},
        {"not below the bolt itself: the point stays", 5, 0, {1, 0, 0}},
        {"an unknown id: the point stays", 9, 1, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglThunderData d = LwkDefaultThunderData();
        d.jitter = 0.0f;
        d.pinStart = d.pinEnd = 1;
        SglThunderPoint held = LwkThunderPointAt(1, 0, 0);
        held.nodeId = c.nodeId;
        held.searchFrom = c.searchFrom;
        held.coordIndex = -1;
        LwkSglWriter w;
        // The order of these calls matters: GetNode below picks the solid as 1 and the bolt as 2
        // by position, while the control point names its holder by node id.
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t holder = w.AddNode(106, 5, "holder");
        const uint32_t node = w.AddNode(105, 1, "bolt");
        w.AddChild(top, holder);
        w.AddChild(holder, node);
        const uint32_t texture = LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds");
        LwkAddDrawEssences(w, holder, 0xFFFFFFFFu, texture);
        LwkAddDrawEssences(w, node, 0xFFFFFFFFu, texture);
        LwkSetTypeBlock(w, holder, LwkBuildSolidBlock(LwkDefaultSolidData()));
        LwkSetTypeBlock(w, node, LwkBuildThunderBlock(d, {held, LwkThunderPointAt(0, 0, 0)}));
        Load(w);
        SglSolid* parent = Make<SglSolid>(data->GetNode(1));
        Place(parent, turned);
        // The bolt is created directly, not through Make, because the search for the holder needs
        // the solid as its parent.
        auto* b = static_cast<SglThunder*>(SglThunder::Create(parent, data, data->GetNode(2), nullptr));
        ASSERT_FALSE(b->IsFailed());
        b->SetTimeStep(1.0f);
        Place(b, bolt);
        b->Update(nullptr);
        const float* got = b->GetPoints()[0].base;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], c.want[k], 1e-5f) << k;
        }
        // The held point is looked up again each update: it follows the solid.
        float moved[16];
        std::memcpy(moved, turned, sizeof(moved));
        // Element 13 is the y translation. Raising the solid by 3 takes a held point from y = 1 to
        // y = 4; a point that was not found stays at 0, and so does the free end.
        moved[13] = 3.0f;
        Place(parent, moved);
        b->Update(nullptr);
        const bool follows = c.want[0] == 8.0f;
        EXPECT_NEAR(b->GetPoints()[0].base[1], follows ? 4.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(b->GetPoints()[b->GetPointCount() - 1].base[0], 0.0f, 1e-5f);
        delete b;
        delete parent;
    }
}

TEST_F(ThunderTest, BlocksThatCannotBuild) {
    struct Case {
        const char* what;
        int32_t segments, claimed;
        int points;
    } const cases[] = {
        {"no segments", 0, 0, 2},
        {"one control point", 4, 0, 1},
        {"more points claimed than held", 4, 9, 2},
        {"negative count", 4, -2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglThunderData d = LwkDefaultThunderData();
        d.segments = c.segments;
        d.controlCount = c.claimed;
        std::vector<SglThunderPoint> points(size_t(c.points), LwkThunderPointAt(0, 0, 0));
        LwkTypeBlock block = LwkBuildThunderBlock(d, points);
        // The count is the first field of the block. Overwriting it after building makes the block
        // claim 9 points while it holds the data of 2.
        if (c.claimed > 0) {
            std::memcpy(block.bytes.data(), &c.claimed, 4);
        }
        SglThunder* b = Make<SglThunder>(OneNode(105, block));
        EXPECT_TRUE(b->IsFailed());
        // A failed bolt must still accept updates and draws, and has no vertices to offer.
        b->Update(nullptr);
        b->Draw(nullptr, nullptr, nullptr);
        EXPECT_EQ(b->GetBatchVertexCount(), 0);
        delete b;
    }
}

} // namespace
