// Ring rows: the planner's graphs, path masks, arc heights and placements on a straight run, the
// jump arc, the bounded numbering of wide lattices and the ring sequence's counts.
#include "track/ring_planner.h"

#include "track/spline_tracker.h"
#include "track/testing/track_fixture.h"
#include "track/track_gen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using track_testing::RunFixture;

namespace {

// Run distance between two lattice steps. Plan moves its tracker by it and also hands it to
// Finish, so both must stay the same value for distances and arc heights to agree.
constexpr float kStep = 2.0f;

// One step of the lattice: "g" ground, "a" air per lane ("" none), lanes 0, 1, 2.
struct Step {
    // A cell may name both kinds: "ga" puts a ground and an air ring on one lane in the same step.
    const char* lanes[3];
};

// Plan feeds a lattice to the planner on one straight piece and returns the placements. The
// planner belongs to the caller, so a test can still read its graphs after Plan returns.
class RingPlannerTest : public ::testing::Test {
protected:
    // The piece must outlast the longest feed: 64 steps of 2 units from distance 10 end at 138,
    // well inside 400, so the placements can be compared with piece 0. The arc spans 3 x 31.5 =
    // 94.5 units and peaks at 0.8.
    void SetUp() override {
        run_.AddStraight(400.0f);
        run_.Build();
        arc_ = MakeJumpArc(3.0f, 0.8f, 31.5f);
    }

    // Feeds the steps, two units apart from run distance `start`, and finishes.
    RingPlacementList Plan(RingPlanner& planner, const std::vector<Step>& steps, float start = 10.0f) {
        SplineTracker tracker;
        tracker.InitOnPiece(TrackGetPiece(0));
        tracker.Move(start);
        for (const Step& step : steps) {
            // Called for an empty step too, as that is how the planner learns of a gap.
            planner.BeginStep(TrackLane(), tracker);
            for (int lane = 0; lane < 3; ++lane) {
                const std::string cell = step.lanes[lane];
                if (cell.find('g') != std::string::npos) planner.SetGroundRing(lane);
                if (cell.find('a') != std::string::npos) planner.SetAirRing(lane);
            }
            // Moves on after empty steps as well, so a gap keeps its length: a ring after one
            // empty step lies 4 units past the ring before it.
            tracker.Move(kStep);
        }
        RingPlacementList result;
        planner.Finish(&result, arc_, kStep);
        return result;
    }

    RunFixture run_;
    JumpArc arc_;
};

// The Part's numbering without any bound, on the graph's nodes: node -> mask.
uint32_t ReferenceNumber(const RingNode* node, uint32_t first, std::map<const RingNode*, uint32_t>* masks) {
    // The end of a path takes one number. Numbers wrap at 32, so path 32 shares bit 0 with path 0.
    if (node->successors.empty()) {
        (*masks)[node] |= 1u << (first % 32u);
        return 1;
    }
    // Successors take consecutive ranges: at a fork the first gets number 0 and the second 1, and
    // the fork itself gets both, 0x3. A node reached from two predecessors is walked once for each
    // and its masks are ORed. The work therefore grows with the number of paths, so use this on
    // small lattices only.
    uint32_t index = first;
    for (const RingNode* next : node->successors) index += ReferenceNumber(next, index, masks);
    for (uint32_t b = first; b < index; ++b) (*masks)[node] |= 1u << (b % 32u);
    return index - first;
}

// Even steps hold lane 1, odd steps lanes 0 and 2. Each odd step doubles the paths and the next
// even one joins them again: 3 steps give 2 paths, 5 give 4.
std::vector<Step> ZigZag(int steps) {
    std::vector<Step> out;
    for (int i = 0; i < steps; ++i) {
        out.push_back(i % 2 == 0 ? Step{{"", "g", ""}} : Step{{"g", "", "g"}});
    }
    return out;
}

TEST(JumpArcTest, HeightAlongTheSpan) {
    const JumpArc arc = MakeJumpArc(3.0f, 0.8f, 31.5f);
    EXPECT_FLOAT_EQ(arc.GetSpan(), 94.5f);
    EXPECT_FLOAT_EQ(JumpArcHeight(arc, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(JumpArcHeight(arc, arc.GetSpan()), 0.0f);
    EXPECT_FLOAT_EQ(JumpArcHeight(arc, arc.GetSpan() * 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(JumpArcHeight(arc, -5.0f), 0.0f);   // clamped before the start
    EXPECT_FLOAT_EQ(JumpArcHeight(arc, 500.0f), 0.0f);  // and past the end
    // A parabola: a quarter of the way along it stands at 4 x 0.25 x 0.75 = 0.75 of the peak, and
    // 0.8 x 0.75 = 0.6.
    EXPECT_FLOAT_EQ(JumpArcHeight(arc, arc.GetSpan() * 0.25f), 0.6f);
    // The span is 0 here, so there is no fraction of it to take; the height must still come out as
    // 0.
    EXPECT_FLOAT_EQ(JumpArcHeight(MakeJumpArc(0.0f, 0.8f, 31.5f), 1.0f), 0.0f);
}

TEST_F(RingPlannerTest, GraphsPathsAndPlacements) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        size_t graphs;
        std::vector<uint32_t> firstLayerMasks;  // masks of the nodes of layer 0 in creation order
        std::vector<std::pair<float, int>> placements;  // (distance from the start, lane)
    };
    // Rings are expected on every other layer of a graph, so three steps place them at 0 and 4 and
    // leave 2 bare. Steps without a link between them still share a graph; the empty step is what
    // splits it, and the layer count then starts again at the new graph.
    const std::vector<Case> cases = {
        {"one lane, three steps", {{{"", "g", ""}}, {{"", "g", ""}}, {{"", "g", ""}}}, 1, {0x1}, {{0, 1}, {4, 1}}},
        {"a fork to the outer lanes", {{{"", "g", ""}}, {{"g", "", "g"}}, {{"g", "", "g"}}}, 1, {0x3},
         {{0, 1}, {4, 0}, {4, 2}}},
        {"ground to air on one lane links", {{{"g", "", ""}}, {{"a", "", ""}}, {{"g", "", ""}}}, 1, {0x1},
         {{0, 0}, {4, 0}}},
        {"a lane change with a height change does not link",
         {{{"g", "", ""}}, {{"", "a", ""}}, {{"", "g", ""}}}, 1, {0x1}, {{0, 0}, {4, 1}}},
        {"lanes two apart do not link", {{{"g", "", ""}}, {{"", "", "g"}}, {{"", "", "g"}}}, 1, {0x1},
         {{0, 0}, {4, 2}}},
        {"an empty step closes the graph", {{{"", "g", ""}}, {{"", "", ""}}, {{"", "g", ""}}}, 2, {0x1},
         {{0, 1}, {4, 1}}},
        {"two predecessors on one lane give one ring", {{{"", "g", ""}}, {{"", "ga", ""}}, {{"", "g", ""}}}, 1,
         {0x1}, {{0, 1}, {4, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingPlanner planner;
        const RingPlacementList result = Plan(planner, c.steps);
        // Stops the test before the first graph is indexed. A failed ASSERT leaves the whole test,
        // so the later cases do not run either.
        ASSERT_EQ(planner.GetGraphs().size(), c.graphs);
        const RingGraph& first = *planner.GetGraphs()[0];
        std::vector<uint32_t> masks;
        for (const RingNode* node : first.layers[0]) masks.push_back(node->pathMask);
        EXPECT_EQ(masks, c.firstLayerMasks);
        ASSERT_EQ(result.size(), c.placements.size());
        for (size_t i = 0; i < result.size(); ++i) {
            // The 10 is Plan's default start; the table's distances count from there.
            EXPECT_FLOAT_EQ(result[i].GetRunDistance(), 10.0f + c.placements[i].first) << i;
            EXPECT_EQ(result[i].GetLane(), c.placements[i].second) << i;
            EXPECT_EQ(result[i].GetPieceModelId(), TrackGetPiece(0)->GetModelId());
            // Placed on its lane: piece x +2 for lane 0, -2 for lane 2.
            ZeMatrix m;
            result[i].GetLocalMatrix(&m);
            EXPECT_NEAR(m.m[12], 2.0f - 2.0f * float(c.placements[i].second), 1e-4f) << i;
        }
    }
}

TEST_F(RingPlannerTest, ForkMasksSplitAlongThePaths) {
    RingPlanner planner;
    const RingPlacementList result = Plan(planner, {{{"", "g", ""}}, {{"g", "", "g"}}, {{"g", "", "g"}}});
    ASSERT_EQ(result.size(), 3u);
    // Layer 2's rings carry the path through their lane only (its mask AND its predecessor's).
    EXPECT_EQ(result[0].GetPathMask(), 0x3u);
    // Two paths run here, lanes 1-0-0 as bit 0 and 1-2-2 as bit 1. Lanes 0 and 2 are too far apart
    // to cross over, so each outer ring keeps a single bit.
    EXPECT_EQ(result[1].GetPathMask(), 0x1u);
    EXPECT_EQ(result[2].GetPathMask(), 0x2u);
}

TEST_F(RingPlannerTest, MidpointOfALaneChange) {
    RingPlanner planner;
    const RingPlacementList result = Plan(planner, {{{"", "g", ""}}, {{"", "g", ""}}, {{"g", "", ""}}});
    ASSERT_EQ(result.size(), 2u);
    ZeMatrix m;
    result[1].GetLocalMatrix(&m);
    // Halfway between lane 0 (x +2) and its predecessor's lane 1 (x 0).
    EXPECT_NEAR(m.m[12], 1.0f, 1e-4f);
    // The halfway shift moves only the position; the lane reported stays that of the ring's own
    // node.
    EXPECT_EQ(result[1].GetLane(), 0);
}

TEST_F(RingPlannerTest, AirRingLiftsItsNeighboursOntoTheArc) {
    RingPlanner planner;
    const RingPlacementList result =
        Plan(planner, {{{"", "g", ""}}, {{"", "g", ""}}, {{"", "a", ""}}, {{"", "g", ""}}, {{"", "g", ""}}});
    const RingGraph& graph = *planner.GetGraphs()[0];
    const float h = arc_.GetHeight();
    const float half = arc_.GetSpan() * 0.5f;
    // The arc's middle sits on the air ring, so the neighbours are read 2 and 4 units either side
    // of half the span. Node heights are fractions of the peak: about 0.998 at 2 units and 0.993
    // at 4.
    const float expected[5] = {JumpArcHeight(arc_, half - 2 * kStep) / h, JumpArcHeight(arc_, half - kStep) / h,
                               1.0f, JumpArcHeight(arc_, half + kStep) / h, JumpArcHeight(arc_, half + 2 * kStep) / h};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(graph.layers[size_t(i)].front()->height, expected[i], 1e-5f) << i;
    }
    ASSERT_EQ(result.size(), 3u);
    EXPECT_NEAR(result[1].GetHeight(), h, 1e-5f);  // layer 2 is the air ring at H
    // A placement's height is in world units, hence the fraction times the peak.
    EXPECT_NEAR(result[0].GetHeight(), expected[0] * h, 1e-5f);
}

// The 32 odd steps double the paths 32 times, to 2^32. Walking them one by one would never meet
// the one-second limit, so the planner has to stop numbering and give the nodes full masks.
TEST_F(RingPlannerTest, WideLatticeFinishesAtOnceWithFullMasks) {
    RingPlanner planner;
    const auto start = std::chrono::steady_clock::now();
    const RingPlacementList result = Plan(planner, ZigZag(64));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
    ASSERT_EQ(planner.GetGraphs().size(), 1u);
    for (const auto& layer : planner.GetGraphs()[0]->layers) {
        for (const RingNode* node : layer) EXPECT_EQ(node->pathMask, 0xFFFFFFFFu);
    }
    // Every even layer is lane 1; its two predecessors (lanes 0 and 2) give one ring at that place.
    EXPECT_EQ(result.size(), 32u);
}

TEST_F(RingPlannerTest, UpToThirtyTwoPathsNumberAsTheUnboundedWay) {
    // 2 steps per doubling: 9 steps give 16 paths, 11 give 32, 13 give 64.
    for (int steps : {3, 5, 9, 11, 13}) {
        SCOPED_TRACE(steps);
        RingPlanner planner;
        const RingPlacementList result = Plan(planner, ZigZag(steps));
        const RingGraph& graph = *planner.GetGraphs()[0];
        std::map<const RingNode*, uint32_t> reference;
        // Adds up the paths below each node without predecessors, so every root starts numbering
        // where the last one stopped. After the loop it holds the total path count, which the
        // checks below compare with the planner's limit.
        uint32_t start = 0;
        for (const auto& layer : graph.layers) {
            for (const RingNode* node : layer) {
                if (node->predecessors.empty()) start += ReferenceNumber(node, start, &reference);
            }
        }
        for (const auto& layer : graph.layers) {
            for (const RingNode* node : layer) {
                if (start <= RingPlanner::kMaxNumberedPaths) {
                    EXPECT_EQ(node->pathMask, reference[node]);
                } else {
                    // Beyond the limit single paths are no longer told apart, and a node carries
                    // all 32 bits whichever paths cross it.
                    EXPECT_EQ(node->pathMask, 0xFFFFFFFFu);
                }
            }
        }
        EXPECT_FALSE(result.empty());
    }
}

// Each mask bit has its own count: 0x5 adds to bits 0 and 2, 0x4 to bit 2 alone, giving 1 and 2.
// Removing 0x4 takes one from bit 2 and from the rings left, while the rings added stay at 2.
TEST(RingSequenceTest, CountsPerBit) {
    RingSequence* sequence = new RingSequence();
    sequence->AddRing(0x5);
    sequence->AddRing(0x4);
    EXPECT_EQ(sequence->GetRingsAdded(), 2);
    EXPECT_EQ(sequence->GetRingsLeft(), 2);
    EXPECT_EQ(sequence->GetBitCount(0), 1);
    EXPECT_EQ(sequence->GetBitCount(2), 2);
    sequence->RemoveRing(0x4);
    EXPECT_EQ(sequence->GetRingsLeft(), 1);
    EXPECT_EQ(sequence->GetRingsAdded(), 2);
    EXPECT_EQ(sequence->GetBitCount(2), 1);
    // A bit past the 32 of a mask reads as 0.
    EXPECT_EQ(sequence->GetBitCount(40), 0);
    sequence->Release();
}

} // namespace
