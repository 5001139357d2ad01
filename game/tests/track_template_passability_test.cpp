// Whether a runner gets through rows of cells: cell needs, walls, gap lanes, lane-change length,
// jumps and rolls, and the jump/roll spacing of a template's lanes.
#include "track/passability.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Cells(const std::string& text) {
    std::vector<std::string> cells;
    std::istringstream in(text);
    std::string cell;
    while (in >> cell) {
        cells.push_back(cell);
    }
    return cells;
}

GameplayTemplate Make(const char* l0, const char* l1, const char* l2, int32_t type = GT_TYPE_STANDARD) {
    GameplayTemplate t;
    t.SetName("fixture");
    t.SetType(type);
    EXPECT_TRUE(t.SetLanes(Cells(l0), Cells(l1), Cells(l2)));
    return t;
}

TEST(TrackTemplatePassability, CellNeedsFollowTheFirstCodeLetter) {
    struct Case {
        const char* cell;
        int lane;
        PassNeed need;
    } cases[] = {
        {"_", 1, PASS_NEED_NONE},   {"", 0, PASS_NEED_NONE},      {"r", 0, PASS_NEED_NONE},
        {"p", 1, PASS_NEED_NONE},   {"n", 2, PASS_NEED_NONE},     {"d", 1, PASS_NEED_NONE},
        {"$", 1, PASS_NEED_NONE},   {"[", 1, PASS_NEED_NONE},     {"]", 2, PASS_NEED_NONE},
        {"o", 1, PASS_NEED_NONE},   {"l", 0, PASS_NEED_JUMP},     {"#", 1, PASS_NEED_JUMP},
        {"*r", 1, PASS_NEED_JUMP},  {"x", 1, PASS_NEED_JUMP},     {"m", 2, PASS_NEED_JUMP_OR_ROLL},
        {"c2", 0, PASS_NEED_JUMP_OR_ROLL}, {"h", 1, PASS_NEED_ROLL}, {"k<", 1, PASS_NEED_ROLL},
        {"e8", 2, PASS_NEED_ROLL},  {"w", 1, PASS_NEED_BLOCKED},  {"hw", 1, PASS_NEED_ROLL},  // h comes first
        {"wp", 0, PASS_NEED_BLOCKED}, {"lp", 1, PASS_NEED_JUMP},  {"mh", 1, PASS_NEED_JUMP_OR_ROLL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PassCellNeed(c.cell, c.lane), c.need) << c.cell << " on lane " << c.lane;
    }
}

TEST(TrackTemplatePassability, TemplateFixtures) {
    struct Case {
        const char* what;
        GameplayTemplate t;
        bool passable;
    } cases[] = {
        {"empty", Make("_ _ _ _", "_ _ _ _", "_ _ _ _"), true},
        {"three dodge walls in a row", Make("_ _ _ _ w _ _ _", "_ _ _ _ w _ _ _", "_ _ _ _ w _ _ _"), false},
        {"two walls beside a gap lane", Make("o o o o o o o o", "_ _ _ _ w _ _ _", "_ _ _ _ w _ _ _"), false},
        {"one wall beside a gap lane", Make("o o o o o o o o", "_ _ _ _ w _ _ _", "_ _ _ _ _ _ _ _"), true},
        {"lanes 0 and 2 open 2 units apart",
         Make("_ _ _ _ _ _ w w", "_ _ _ _ _ _ w w", "_ _ _ _ _ _ _ _"), true},  // control: lane 2 all along
        {"only lanes 0 then 2 open, 2 units apart",
         Make("_ _ _ _ _ _ _ w _", "_ _ _ _ _ _ w w _", "_ _ _ _ _ _ w _ _"), false},
        {"lanes 0 then 2 open, 8 units apart",
         Make("_ _ _ _ _ _ _ _ _ _ w w w w w", "_ _ _ _ _ _ w w w w w w w w w", "w w w w w w w _ _ _ _ _ _ _ _"),
         false},  // the middle lane is walled: no move passes it
        {"open lanes 2 then 0, 16 units apart",
         Make("_ _ _ _ w _ _ _ _ _ _ _ _ _", "_ _ _ _ w _ _ _ _ _ _ _ w _", "_ _ _ _ _ _ _ _ _ _ _ _ w _"), true},
        {"open lanes 2 then 0, 8 units apart",
         Make("_ _ _ _ w _ _ _ _ _", "_ _ _ _ w _ _ _ w _", "_ _ _ _ _ _ _ _ w _"), false},
        {"a wall right at the start of lane 1", Make("_ _ _ _", "w _ _ _", "_ _ _ _"), false},
        {"a wall one slot in on lane 1", Make("_ _ _ _", "_ w _ _", "_ _ _ _"), false},
        {"a wall three slots in on lane 1", Make("_ _ _ _", "_ _ _ w", "_ _ _ _"), true},
        {"full-width jump then roll 14 slots on",
         Make("l _ _ _ _ _ _ _ _ _ _ _ _ _ h", "l _ _ _ _ _ _ _ _ _ _ _ _ _ h", "l _ _ _ _ _ _ _ _ _ _ _ _ _ h"),
         true},
        {"full-width jump then roll 13 slots on",
         Make("l _ _ _ _ _ _ _ _ _ _ _ _ h", "l _ _ _ _ _ _ _ _ _ _ _ _ h", "l _ _ _ _ _ _ _ _ _ _ _ _ h"),
         false},  // still in the air over the roll obstacle
        {"two jumps 15 slots apart",
         Make("l _ _ _ _ _ _ _ _ _ _ _ _ _ _ l", "l _ _ _ _ _ _ _ _ _ _ _ _ _ _ l",
              "l _ _ _ _ _ _ _ _ _ _ _ _ _ _ l"),
         true},
        {"jumps over a 30-unit stretch of obstacles", Make(
             "l l l l l l l l l l l l l l l l", "l l l l l l l l l l l l l l l l", "l l l l l l l l l l l l l l l l"),
         false},
        {"a jump-or-roll cell under a jump", Make("m m l _", "m m l _", "m m l _"), true},
        {"gap on lane 2 and a wall on lane 1 with lane 0 open",
         Make("_ _ _ _ _ _ _ _", "_ _ _ _ w _ _ _", "o o o o o o o o"), true},
        {"lane-1 gap cells are no gap", Make("_ _ _", "o o o", "_ _ _"), true},
    };
    for (Case& c : cases) {
        PassResult r = PassCheck(PassRowsOfTemplate(c.t));
        EXPECT_EQ(r.passable, c.passable) << c.what;
        if (!c.passable) {
            EXPECT_GE(r.failRow, 0) << c.what;
        }
    }
}

TEST(TrackTemplatePassability, GapLanesFollowTheGapRequests) {
    // A right gap run: lane 2 is blocked over all of its requests' slots, whatever the cells say.
    GameplayTemplate t = Make("_ _ _ _ _ _ _ _ _ _ _ _", "_ _ _ _ _ _ _ _ _ _ _ _", "_ _ _ _ o o o o o o o o");
    std::vector<PassRow> rows = PassRowsOfTemplate(t);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[3].need[2], PASS_NEED_NONE);
    for (size_t s = 4; s < 12; ++s) {
        EXPECT_EQ(rows[s].need[2], PASS_NEED_BLOCKED) << s;
        EXPECT_EQ(rows[s].need[0], PASS_NEED_NONE) << s;
    }
    EXPECT_FLOAT_EQ(rows[5].distance, 10.0f);
}

TEST(TrackTemplatePassability, RowsAtRunDistancesAndMoveLengths) {
    // Rows built directly: a move of 4.67 units needs both lanes clear in every row it covers.
    const std::string open[3] = {"_", "_", "_"};
    const std::string wall1[3] = {"_", "w", "_"};
    const std::string walls01[3] = {"w", "w", "_"};
    auto build = [&](float wallAt, const std::string* wall) {
        std::vector<PassRow> rows;
        PassAddRow(&rows, 0.0f, open, -1);
        PassAddRow(&rows, wallAt, wall, -1);
        PassAddRow(&rows, wallAt + 2.0f, open, -1);
        return rows;
    };
    EXPECT_TRUE(PassCheck(build(4.7f, wall1)).passable);   // the move from the first row ends before it
    EXPECT_FALSE(PassCheck(build(4.6f, wall1)).passable);  // the move still covers it
    EXPECT_TRUE(PassCheck(build(4.7f, walls01)).passable);
    // A gap lane counts as a wall in every row.
    std::vector<PassRow> gap;
    PassAddRow(&gap, 0.0f, open, 2);
    PassAddRow(&gap, 10.0f, wall1, 2);
    EXPECT_TRUE(PassCheck(gap).passable);
    PassAddRow(&gap, 12.0f, walls01, 2);
    EXPECT_FALSE(PassCheck(gap).passable);
    EXPECT_TRUE(PassCheck({}).passable);
}

TEST(TrackTemplatePassability, JumpRollSpacingPerLane) {
    // Lane 0: a jump, a roll 14 slots on and an enemy 16 on: far enough. Lane 1: a roll and a jump
    // 13 slots apart. Lane 2: jump-or-roll cells count as neither.
    GameplayTemplate t = Make("l _ _ _ _ _ _ _ _ _ _ _ _ _ h _ e", "h _ _ _ _ _ _ _ _ _ _ _ _ l _ _ _",
                              "l m _ _ _ _ _ _ _ _ _ _ _ _ c _ _");
    std::vector<PassSpacingFault> faults = PassJumpRollSpacing(t, 14);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].lane, 1);
    EXPECT_EQ(faults[0].firstSlot, 0);
    EXPECT_EQ(faults[0].secondSlot, 13);
    EXPECT_EQ(PassJumpRollSpacing(t, 13).size(), 0u);
}

}  // namespace
