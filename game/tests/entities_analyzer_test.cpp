// The gameplay template analyser: cell decoding, the tree entries per kind that a template's cells
// give on a built run with every manager present, the gate, set pieces, gap markers, the ring row
// of a template and pieces without a part node.
#include "entities_support.h"

#include "track/enemy_mgr.h"
#include "track/gameplay_template.h"
#include "track/obstacle_mgr.h"
#include "track/powerup_capsule.h"
#include "track/ring_planner.h"
#include "track/template_analyzer.h"
#include "track/track_object.h"
#include "track/track_piece.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace entities_test {
namespace {

TEST(TemplateCellDecode, LettersModifiersAndDirections) {
    struct Case {
        const char* cell;
        int32_t flags;
        int32_t modifier;
        int32_t direction;
    };
    const Case cases[] = {
        {"e", 0x1, 0, 1},        {"e5", 0x1, 0, 1},        {"e8", 0x1, 0, 4},     {"e^", 0x1, 0, 4},
        {"kv", 0x2, 0, 2},       {"k2", 0x2, 0, 2},        {"c<", 0x4, 0, 8},     {"c4", 0x4, 0, 8},
        {"c7", 0x4, 0, 16},      {"ep", 0x1, 0x400, 16},   {"*", 0x8, 0, 0},      {"*r", 0x8, 0x200, 0},
        {"l", 0x10, 0, 0},       {"lp", 0x10, 0x400, 0},   {"ld", 0x10, 0x1000, 0}, {"m", 0x20, 0, 0},
        {"mn", 0x20, 0x800, 0},  {"rm", 0x220, 0, 0},      {"h", 0x40, 0, 0},     {"hd", 0x1040, 0, 0},
        {"w", 0x80, 0, 0},       {"#", 0x100, 0, 0},       {"#p", 0x100, 0x400, 0}, {"$", 0x2000, 0, 0},
        {"p", 0x400, 0, 0},      {"n", 0x800, 0, 0},       {"d", 0x1000, 0, 0},   {"r", 0x200, 0, 0},
        {"[", 0x10000, 0, 0},    {"]", 0x8000, 0, 0},      {"o", 0x40000, 0, 0},  {"_", 0, 0, 0},
        {"x", 0, 0, 0},
    };
    for (const Case& c : cases) {
        TemplateCellItem item;
        item.lane = 2;
        TemplateDecodeCell(c.cell, &item);
        EXPECT_EQ(item.flags, c.flags) << c.cell;
        EXPECT_EQ(item.modifier, c.modifier) << c.cell;
        EXPECT_EQ(item.direction, c.direction) << c.cell;
        EXPECT_EQ(item.lane, 2) << c.cell;
    }
}

class AnalyzerTest : public EntitiesTest {
protected:
    void SetUp() override {
        EntitiesTest::SetUp();
        ObstacleMgr::Create(stage->Root());
        EnemyMgr::Create(stage->Root());
        PowerupMgr::Create(stage->Root());
        ObjMgr::Create(stage->Root());
        analyzer = GamePlayTemplateAnalyzer::Create(stage->Root());
        ASSERT_NE(analyzer, nullptr);
        ASSERT_EQ(TrackGenGetAnalyzerHook(), &GamePlayTemplateAnalyzer::Analyze);
    }
    void TearDown() override {
        TrackGenInstallAnalyzerHook(nullptr);
        EntitiesTest::TearDown();
    }
    // A template of the rows (lanes 0, 1, 2 per row) analysed over the run's pieces, eight slots
    // per piece from piece `first`.
    void Analyze(const std::vector<std::vector<std::string>>& rows, int32_t type = GT_TYPE_STANDARD, int first = 0) {
        std::vector<std::string> lanes[3];
        for (const auto& row : rows) {
            for (int l = 0; l < 3; ++l) lanes[l].push_back(row[size_t(l)]);
        }
        gameplayTemplate.SetName("test");
        gameplayTemplate.SetType(type);
        ASSERT_TRUE(gameplayTemplate.SetLanes(lanes[0], lanes[1], lanes[2]));
        std::vector<TrackPieceRequest> requests;
        std::vector<TrackRunPiece*> pieces;
        for (int s = 0, p = first; s < int(rows.size()); s += 8, ++p) {
            requests.push_back(TrackPieceRequest{TRACK_SHAPE_STANDARD, s, std::min(8, int(rows.size()) - s)});
            pieces.push_back(TrackGetPiece(p));
        }
        TrackGenGetAnalyzerHook()(requests, pieces, &gameplayTemplate);
    }
    std::map<int32_t, int> KindCounts() {
        std::map<int32_t, int> counts;
        for (const TrackObjectEntry& e : Entries()) ++counts[e.kindMask];
        return counts;
    }

    GamePlayTemplateAnalyzer* analyzer = nullptr;
    GameplayTemplate gameplayTemplate;
};

TEST_F(AnalyzerTest, CellsGiveTheirEntriesUnderTheirPieces) {
    Analyze({
        {"l", "l", "l"},  // one wall of three lanes: three entries of 16
        {"_", "_", "_"},
        {"l", "_", "_"},  // one-lane jump wall: 8
        {"_", "_", "_"},
        {"*", "_", "#"},  // mine 4, pit 512
        {"_", "_", "_"},
        {"[", "]", "_"},  // section markers
        {"_", "_", "_"},
        {"h", "h", "h"},  // three-lane roll wall: 128 x 3
        {"_", "_", "_"},
        {"w", "_", "_"},  // dodge: 256
        {"_", "_", "_"},
        {"k", "_", "c"},  // Spike 1, Clawbit 2
        {"_", "_", "_"},
        {"m", "_", "_"},  // one-lane jump-and-roll: 32
        {"_", "_", "_"},
    });
    std::map<int32_t, int> counts = KindCounts();
    EXPECT_EQ(counts[16], 3);
    EXPECT_EQ(counts[8], 1);
    EXPECT_EQ(counts[4], 1);
    EXPECT_EQ(counts[512], 1);
    EXPECT_EQ(counts[TRACK_MARK_SECTION_START], 1);
    EXPECT_EQ(counts[TRACK_MARK_SECTION_END], 1);
    EXPECT_EQ(counts[128], 3);
    EXPECT_EQ(counts[256], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[32], 1);

    // Owner tags: one per entity or marker (a three-lane wall shares its tag over its entries).
    std::map<int32_t, std::set<int32_t>> kindsOfTag;
    for (const TrackObjectEntry& e : Entries()) kindsOfTag[e.ownerTag].insert(e.kindMask);
    for (const auto& [tag, kinds] : kindsOfTag) EXPECT_EQ(kinds.size(), 1u) << "tag " << tag;
    // The markers sit on their lanes; the entities hang under their pieces' part nodes.
    for (const TrackObjectEntry& e : Entries()) {
        if (e.kindMask == TRACK_MARK_SECTION_START) {
            EXPECT_EQ(e.lane, 0);
        }
        if (e.kindMask == TRACK_MARK_SECTION_END) {
            EXPECT_EQ(e.lane, 1);
        }
    }
    EXPECT_EQ(Objects<GTEntity>(PartNode(0)).size(), 4u);  // the slot 0 to 7 entities
    EXPECT_GE(Objects<GTEntity>(PartNode(1)).size(), 5u);
    EXPECT_TRUE(Objects<GTEntity>(PartNode(2)).empty());
}

TEST_F(AnalyzerTest, RingRowOfATemplateOneRingPerPlacement) {
    // Ground rows on lane 1 with an air ring above a mine in the middle, a fork to lanes 0 and 2.
    Analyze({
        {"_", "r", "_"}, {"_", "r", "_"}, {"_", "r", "_"}, {"_", "*r", "_"}, {"_", "r", "_"}, {"_", "r", "_"},
        {"r", "_", "r"}, {"r", "_", "r"}, {"_", "_", "_"}, {"_", "r", "_"},
    });
    // The plan of the same marks, for the placements it gives.
    RingPlanner planner;
    SplineTracker tracker;
    tracker.InitOnPiece(TrackGetPiece(0));
    const char* const marks[10][3] = {{"", "g", ""}, {"", "g", ""}, {"", "g", ""}, {"", "a", ""}, {"", "g", ""},
                                      {"", "g", ""}, {"g", "", "g"}, {"g", "", "g"}, {"", "", ""},  {"", "g", ""}};
    for (int s = 0; s < 10; ++s) {
        if (s == 8) tracker.InitOnPiece(TrackGetPiece(1));
        planner.BeginStep(TrackLane(), tracker);
        for (int l = 0; l < 3; ++l) {
            if (marks[s][l][0] == 'g') planner.SetGroundRing(l);
            if (marks[s][l][0] == 'a') planner.SetAirRing(l);
        }
        tracker.Move(2.0f);
    }
    RingPlacementList expected;
    planner.Finish(&expected, MakeJumpArc(3.0f, 0.8f, 31.5f), 2.0f);

    const std::vector<TrackObjectEntry> entries = Entries();
    EXPECT_EQ(CountKind(entries, TRACK_KIND_RING), int(expected.size()));
    EXPECT_EQ(CountKind(entries, TRACK_KIND_MINE), 1);
    std::vector<Ring*> rings = Objects<Ring>(PartNode(0));
    const std::vector<Ring*> second = Objects<Ring>(PartNode(1));
    rings.insert(rings.end(), second.begin(), second.end());
    ASSERT_EQ(rings.size(), expected.size());
    // Every ring counted in the template's one sequence, 0.8 above its placement height.
    RingSequence* sequence = rings[0]->GetSequence();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->GetRingsAdded(), int(expected.size()));
    for (size_t i = 0; i < rings.size(); ++i) {
        EXPECT_EQ(rings[i]->GetSequence(), sequence);
        const ZeMatrix& local = rings[i]->GetNode()->GetLocalMatrix();
        bool matched = false;
        for (const RingPlacement& p : expected) {
            ZeMatrix m;
            p.GetLocalMatrix(&m);
            matched |= std::fabs(m.m[14] - local.m[14]) < 1e-3f && std::fabs(m.m[12] - local.m[12]) < 1e-3f &&
                       std::fabs(m.m[13] + p.GetHeight() + 0.8f - local.m[13]) < 1e-3f;
        }
        EXPECT_TRUE(matched) << i;
    }
    // The sequence hangs under the last placement's piece.
    EXPECT_EQ(Objects<RingSequence>(PartNode(1)).size(), 1u);
}

TEST_F(AnalyzerTest, GateSetPiecesAndThePieceWithoutAPart) {
    GamePlayTemplateAnalyzerSetGate(1);
    EXPECT_EQ(GamePlayTemplateAnalyzerGetGate(), 1);
    Analyze({{"_", "_", "_"}});
    EXPECT_EQ(GamePlayTemplateAnalyzerGetGate(), 0);  // the first template takes the gate

    // A piece whose part node is gone gets nothing; the others still do.
    BackgroundRemove(ModelId(1));
    const size_t before = Entries().size();
    Analyze({{"*", "_", "_"}, {"_", "_", "_"}, {"_", "_", "_"}, {"_", "_", "_"}, {"_", "_", "_"}, {"_", "_", "_"},
             {"_", "_", "_"}, {"_", "_", "_"}, {"*", "_", "_"}},
            GT_TYPE_STANDARD, 0);
    EXPECT_EQ(Entries().size(), before + 1);
}

TEST_F(AnalyzerTest, WithoutAnAnalyserTheHookStillRunsWithoutRingsOrGate) {
    GamePlayTemplateAnalyzerSetGate(1);
    delete analyzer;
    analyzer = nullptr;
    EXPECT_EQ(GamePlayTemplateAnalyzerGetGate(), 0);
    GamePlayTemplateAnalyzerSetGate(1);  // nothing to set
    ASSERT_EQ(TrackGenGetAnalyzerHook(), &GamePlayTemplateAnalyzer::Analyze);
    Analyze({{"r", "*", "r"}, {"r", "_", "r"}, {"r", "_", "r"}});
    const std::vector<TrackObjectEntry> entries = Entries();
    EXPECT_EQ(CountKind(entries, TRACK_KIND_RING), 0);
    EXPECT_EQ(CountKind(entries, TRACK_KIND_MINE), 1);
}

class AnalyzerGapTest : public AnalyzerTest {
protected:
    // Replaces the run by one gap piece of the shape (16 units) and gives it a part.
    void GapRun(int shape) {
        run = std::make_unique<RunFixture>();
        run->AddStraight(16.0f, shape);
        run->Build();
        TrackGetPiece(0)->modelId = 301;
        auto* part = new CBackground(301, nullptr, false);
        auto* node = new SceneNode();
        node->InitWithMatrix(sceneRoot, nullptr);
        node->AttachObject(part);
        background->m_parts.push_back({part, node});
    }
};

TEST_F(AnalyzerGapTest, GapMarkersOnTheGapLaneOnly) {
    struct Case {
        int shape;
        int32_t first;  // kind at slot 0 on the gap lane
        int32_t last;   // kind at slot 7
        int gapLane;
    };
    const Case cases[] = {
        {TRACK_SHAPE_GAP_LEFT_START, TRACK_MARK_GAP_START, TRACK_MARK_GAP, 0},
        {TRACK_SHAPE_GAP_LEFT, TRACK_MARK_GAP, TRACK_MARK_GAP, 0},
        {TRACK_SHAPE_GAP_LEFT_END, TRACK_MARK_GAP, TRACK_MARK_GAP_END, 0},
        {TRACK_SHAPE_GAP_RIGHT_START, TRACK_MARK_GAP_START, TRACK_MARK_GAP, 2},
        {TRACK_SHAPE_GAP_RIGHT_END, TRACK_MARK_GAP, TRACK_MARK_GAP_END, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        StageMgr_ResetStage();
        GapRun(c.shape);
        std::vector<std::vector<std::string>> rows(8, {"o", "o", "o"});
        Analyze(rows);
        int other = 0;
        for (const TrackObjectEntry& e : Entries()) other += e.lane != c.gapLane ? 1 : 0;
        EXPECT_EQ(other, 0) << "no marker off the gap lane, none from lane 1";
        std::vector<TrackObjectHit> hits;
        StageMgr_GetTrackInfo()->FindObjectsInRange(&hits, -1.0f, 100.0f, 0x1C0000, c.gapLane);
        ASSERT_EQ(hits.size(), 8u);
        EXPECT_EQ(hits.front().kind, c.first);
        EXPECT_EQ(hits.back().kind, c.last);
        for (size_t i = 1; i + 1 < hits.size(); ++i) EXPECT_EQ(hits[i].kind, TRACK_MARK_GAP) << i;
    }
}

} // namespace
} // namespace entities_test
