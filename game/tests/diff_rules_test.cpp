// The difficulty manager over the sample rule scripts: choosing mode and level, the streak
// raise, masks and level picks, stage builds from the parameter tables and their faulty cells.
#include "app/diff_mgr.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"
#include "script_test_support.h"
#include "zerith/ze_scalar.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <algorithm>

namespace {

// A task with no behaviour of its own; the fixture uses it as the parent that DiffMgr_Create asks
// for.
class DiffRootTask : public RvTask {
public:
    explicit DiffRootTask(RvTaskSystem* system) : RvTask(system) {}
};

// A difficulty manager over the configured script state, in the game mode the test chooses.
class DiffTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The settings record outlives a single test and SetGameMode writes into it, so its first
        // 20 bytes are saved before anything changes and copied back at the end of TearDown.
        std::memcpy(savedSettings_, BackupMgr_GetSettingsRecord(), sizeof savedSettings_);
        BackupMgr_Create(640, 480);
        SetGameMode(0);
        // A fixed seed makes the random levels below repeat from run to run.
        MtRandomInit(1234);
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new DiffRootTask(system_.get());
        ASSERT_NE(DiffMgr_Create(root_), nullptr);
        mgr_ = g_CDiffMgr;
    }
    void TearDown() override {
        // The test never deletes the root task or the manager itself. Destroying the task system
        // has to take both down and clear g_CDiffMgr, which the next line checks. That null
        // pointer is also the precondition of the test that runs without a manager.
        system_.reset();
        EXPECT_EQ(g_CDiffMgr, nullptr);
        BackupMgr_Destroy();
        std::memcpy(BackupMgr_GetSettingsRecord(), savedSettings_, sizeof savedSettings_);
        ScriptTest::TearDown();
    }
    // The mode is four raw bytes at offset 16, the last part of the 20 bytes that SetUp saves.
    static void SetGameMode(uint32_t mode) { std::memcpy(BackupMgr_GetSettingsRecord() + 16, &mode, 4); }

    uint8_t savedSettings_[16 + 4] = {};
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
    CDiffMgr* mgr_ = nullptr;
};

// The draw the next DiffMgr_LevelFromMode will make, without consuming it.
int NextDraw() {
    // RandomI is static and draws from g_MtRandom, so the global is pointed at a copy for one call
    // and the real sequence does not advance. The pointer must be put back before returning,
    // because the copy lives on this stack frame. The + 1 gives a draw counted from 1 to 100.
    MtRandom probe = *g_MtRandom;
    MtRandom* real = g_MtRandom;
    g_MtRandom = &probe;
    int r = static_cast<int>(MtRandom::RandomI(100)) + 1;
    g_MtRandom = real;
    return r;
}

// A plain TEST rather than a fixture test, since the fixture would create the manager whose
// absence is needed here.
TEST(DiffMgrDefaults, FreeFunctionsWithoutAManagerAnswerTheirFixedValues) {
    ASSERT_EQ(g_CDiffMgr, nullptr);
    EXPECT_EQ(DiffMgr_GetDiffMode(), 0);
    EXPECT_EQ(DiffMgr_GetDiffLevel(), 1);
    EXPECT_EQ(DiffMgr_PickAllowedLevel(), 1);
    EXPECT_EQ(DiffMgr_GetRange(1).a, 9);
    EXPECT_EQ(DiffMgr_GetRange(1).b, 5);
    MissileSet set = DiffMgr_PopMissileSet();
    EXPECT_EQ(set.lead, 0.0f);
    EXPECT_TRUE(set.entries.empty());
    EXPECT_EQ(DiffMgr_GetGestureParam(0), 0);
    EXPECT_EQ(DiffMgr_GetGestureParam6(2), 0.0f);
    // With no manager the setters must simply return. The level read afterwards is still the fixed
    // 1, although mode 3 would otherwise give level 10.
    DiffMgr_SetDiffMode(3);
    DiffMgr_UpdateDifficulty();
    DiffMgr_BuildStage(0);
    DiffMgr_SetLevelMask(5);
    EXPECT_EQ(DiffMgr_GetDiffLevel(), 1);
}

TEST(DiffMasks, RangeAndLaneMasks) {
    // Level n is bit (n - 1) modulo 32, so 2..4 sets bits 1, 2 and 3: 2 + 4 + 8 = 14. A first
    // level of -1 gives the full mask whatever the last level is, even a smaller one, while any
    // other reversed range such as 5..3 gives 0. The INT_MAX rows need a loop that stops after 32
    // levels and does not overflow its counter.
    const struct {
        int32_t first, last, mask;
    } ranges[] = {
        {2, 4, 14},
        {-1, 7, -1},
        {-1, -5, -1},
        {5, 3, 0},
        {1, 1, 1},
        {0, 0, INT_MIN},        // level 0 is bit 31
        {1, 32, -1},
        {33, 33, 1},            // bits repeat every 32 levels
        {30, 34, static_cast<int32_t>(0xE0000003u)},
        {1, INT_MAX, -1},       // a huge range ends after 32 levels
        {INT_MIN, INT_MAX, -1},
    };
    for (const auto& c : ranges) {
        EXPECT_EQ(DifficultyRangeMask(c.first, c.last), c.mask) << c.first << ".." << c.last;
    }
    // Left, centre and right are bits 1, 2 and 3, worth 2, 4 and 8, so {1, 0, 1} gives 10. Only
    // the exact value 1 switches a lane on: in the last row 2 and -1 add nothing and just the
    // right lane's 8 remains.
    const struct {
        int32_t l, c, r, mask;
    } lanes[] = {{1, 0, 1, 10}, {1, 1, 1, 14}, {0, 1, 0, 4}, {0, 0, 0, 0}, {2, -1, 1, 8}};
    for (const auto& c : lanes) {
        EXPECT_EQ(LaneMask(c.l, c.c, c.r), c.mask) << c.l << c.c << c.r;
    }
}

// The number of fields is the number of underscores plus one: "_a__" has three separators and four
// fields, and empty text still has one empty field.
TEST(DiffText, SplitKeepsEmptyFields) {
    EXPECT_EQ(SplitText(""), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitText("1_2"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(SplitText("_a__"), (std::vector<std::string>{"", "a", "", ""}));
}

TEST_F(DiffTest, LevelFromModeFollowsTheChancesForEveryDraw) {
    // The sample table's first mode has 0.5 and 0.3.
    ASSERT_TRUE(ScriptMgr_RunString("assert(GAME_DIFFICULTY_RANDOM_PARAM[1][2] == 0.5 and "
                                    "GAME_DIFFICULTY_RANDOM_PARAM[2][2] == 0.3)"));
    // The loop runs until all 100 possible draws have come up. With 4000 tries a value is
    // practically never missed, so both sides of each threshold get tested.
    std::set<int> seen;
    for (int i = 0; i < 4000 && seen.size() < 100; ++i) {
        // This has to come before DiffMgr_LevelFromMode, which consumes the draw being predicted.
        int r = NextDraw();
        seen.insert(r);
        // The chances add up as percentages: 0.5 covers draws 1 to 50, 0.3 extends that to 80, and
        // the rest falls to the third level. The limits are inclusive, so 50 still gives level 1
        // and 80 level 2.
        int expected = r <= 50 ? 1 : (r <= 80 ? 2 : 3);
        ASSERT_EQ(DiffMgr_LevelFromMode(0), expected) << "draw " << r;
    }
    EXPECT_EQ(seen.size(), 100u);
    // Modes 0 to 2 each own three levels, starting at 3 * mode + 1. Here only the bounds are
    // checked, not the chances.
    for (int i = 0; i < 200; ++i) {
        int level = DiffMgr_LevelFromMode(1);
        EXPECT_TRUE(level >= 4 && level <= 6) << level;
        level = DiffMgr_LevelFromMode(2);
        EXPECT_TRUE(level >= 7 && level <= 9) << level;
    }
    // Mode 3 has the single level 10, and modes outside 0..3 fall back to level 1.
    EXPECT_EQ(DiffMgr_LevelFromMode(3), 10);
    EXPECT_EQ(DiffMgr_LevelFromMode(4), 1);
    EXPECT_EQ(DiffMgr_LevelFromMode(-1), 1);
}

TEST_F(DiffTest, SetDiffModeSetsTheModesLevelOrOnlyTheMode) {
    // The rows share one manager and their order matters. Modes 4 and -2 are stored as given but
    // have no level of their own, so they keep the 10 left by mode 3.
    const struct {
        int32_t mode, level;
    } cases[] = {{0, 3}, {1, 5}, {2, 7}, {3, 10}, {4, 10}, {-2, 10}};
    for (const auto& c : cases) {
        DiffMgr_SetDiffMode(c.mode);
        EXPECT_EQ(DiffMgr_GetDiffMode(), c.mode);
        EXPECT_EQ(DiffMgr_GetDiffLevel(), c.level) << c.mode;
    }
}

TEST_F(DiffTest, UpdateDifficultyByGameMode) {
    // Redemption: the payout difference picks the mode; with the switch off it is 1.
    ASSERT_TRUE(ScriptMgr_RunString("PATOUT_RATE_EFFECT_DIFF = false; NEED_ADJUST_GAME_LEVEL = false"));
    DiffMgr_UpdateDifficulty();
    EXPECT_EQ(DiffMgr_GetDiffMode(), 1);
    EXPECT_GE(DiffMgr_GetDiffLevel(), 4);
    EXPECT_LE(DiffMgr_GetDiffLevel(), 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DiffMgr_GetRange(i).a, 1);
        EXPECT_EQ(DiffMgr_GetRange(i).b, 0);
    }
    // The 2.7 tells truncation from rounding: the expected mode is 2, not 3. The stub also stores
    // its arguments in a global, so that a later script can assert on them.
    ASSERT_TRUE(ScriptMgr_RunString("PATOUT_RATE_EFFECT_DIFF = true; "
                                    "function GetRealDifficulty(a, x) REAL_ARGS = {a, x}; return 2.7 end"));
    DiffMgr_UpdateDifficulty();
    EXPECT_EQ(DiffMgr_GetDiffMode(), 2);
    EXPECT_GE(DiffMgr_GetDiffLevel(), 7);
    ASSERT_TRUE(ScriptMgr_RunString("assert(REAL_ARGS[1] == 1)"));
    // With the adjustment on, a long streak raises the game to 10 and enters the history.
    ASSERT_TRUE(ScriptMgr_RunString("NEED_ADJUST_GAME_LEVEL = true"));
    // Mode 2 by itself draws only 7 to 9, so the level 10 expected below can come only from the
    // streak adjustment.
    BackupMgr_SetGameResultMark(4);
    DiffMgr_UpdateDifficulty();
    EXPECT_EQ(DiffMgr_GetDiffMode(), 2);
    EXPECT_EQ(DiffMgr_GetDiffLevel(), 10);
    EXPECT_EQ(mgr_->m_iLevelHistory[0], 10);

    // Score play: the arcade rule's mode, levels 3, 5, 7; other modes keep the level; the
    // history never changes.
    SetGameMode(1);
    // The switch is on and a streak of 4 was set above, which would force level 10 if score play
    // ran the adjustment. The levels 3, 5 and 7 and the untouched history show that it does not.
    ASSERT_TRUE(ScriptMgr_RunString("NEED_ADJUST_GAME_LEVEL = true"));
    mgr_->m_iLevelHistory[0] = 4;
    // Order matters here as well: rule 3 sets the mode but keeps the level 5 of the row before it,
    // unlike DiffMgr_SetDiffMode(3), which gives 10. A nil result counts as mode 0.
    const struct {
        const char* rule;
        int32_t mode, level;
    } arcade[] = {{"0", 0, 3}, {"2", 2, 7}, {"1", 1, 5}, {"3", 3, 5}, {"nil", 0, 3}};
    for (const auto& c : arcade) {
        ASSERT_TRUE(ScriptMgr_RunString(std::string("function GetArcadeGameDifficulty() return ") + c.rule + " end"));
        DiffMgr_UpdateDifficulty();
        EXPECT_EQ(DiffMgr_GetDiffMode(), c.mode) << c.rule;
        EXPECT_EQ(DiffMgr_GetDiffLevel(), c.level) << c.rule;
        EXPECT_EQ(mgr_->m_iLevelHistory[0], 4);
    }

    // Another game mode changes neither, but still resets the ranges.
    SetGameMode(7);
    // A value that differs from the default makes the reset visible. The level 3 expected below is
    // the one left by the nil row above.
    mgr_->m_Ranges[0] = {3, 3};
    DiffMgr_UpdateDifficulty();
    EXPECT_EQ(DiffMgr_GetDiffLevel(), 3);
    EXPECT_EQ(DiffMgr_GetRange(0).a, 1);
}

TEST_F(DiffTest, StreakRaisesTheLevelAndShiftsTheHistory) {
    // The history runs from newest to oldest. A streak of 2 looks at the newest entry, a streak of
    // 3 at all three entries, and from 4 upwards the level is 10 whatever the history holds.
    const struct {
        int32_t streak;
        int32_t history[3];
        int32_t level;      // computed level before the adjustment
        int32_t low, high;  // the level afterwards lies in low..high
        int32_t mode;       // -1: the mode is kept
    } cases[] = {
        {-1, {4, 4, 4}, 5, 5, 5, -1},
        {1, {1, 1, 1}, 2, 2, 2, -1},
        {2, {5, 0, 0}, 4, 4, 4, -1},   // after a level-5 game the computed level stays
        {2, {4, 0, 0}, 2, 6, 6, -1},   // after a level-4 game it becomes 6
        {3, {6, 6, 6}, 4, 7, 9, 2},    // no level above 6: mode 2 and its levels
        {3, {6, 6, 7}, 4, 10, 10, -1}, // any level above 6: 10
        {3, {7, 1, 1}, 4, 10, 10, -1},
        {4, {1, 1, 1}, 3, 10, 10, -1},
        {9, {1, 1, 1}, 3, 10, 10, -1},
    };
    for (const auto& c : cases) {
        BackupMgr_SetGameResultMark(c.streak);
        ASSERT_EQ(BackupMgr_GetGameResultMark(), c.streak);
        std::memcpy(mgr_->m_iLevelHistory, c.history, sizeof c.history);
        // Starting from mode 1 makes the switch to mode 2 in the fifth row visible.
        mgr_->m_iDiffMode = 1;
        mgr_->m_iDiffLevel = c.level;
        mgr_->AdjustLevel();
        EXPECT_GE(mgr_->m_iDiffLevel, c.low) << "streak " << c.streak;
        EXPECT_LE(mgr_->m_iDiffLevel, c.high) << "streak " << c.streak;
        EXPECT_EQ(mgr_->m_iDiffMode, c.mode < 0 ? 1 : c.mode) << "streak " << c.streak;
        // The adjusted level is pushed in front and the oldest entry drops out, even for streaks
        // that change nothing. For example {6, 6, 7} with a new level of 10 becomes {10, 6, 6}.
        EXPECT_EQ(mgr_->m_iLevelHistory[0], mgr_->m_iDiffLevel);
        EXPECT_EQ(mgr_->m_iLevelHistory[1], c.history[0]);
        EXPECT_EQ(mgr_->m_iLevelHistory[2], c.history[1]);
    }

    // Switched off: neither the level nor the history moves.
    ASSERT_TRUE(ScriptMgr_RunString("NEED_ADJUST_GAME_LEVEL = nil"));
    // This streak would give level 10 if the adjustment ran; a nil switch must count as off, just
    // as false does.
    BackupMgr_SetGameResultMark(5);
    mgr_->m_iDiffLevel = 2;
    mgr_->m_iLevelHistory[0] = 8;
    mgr_->AdjustLevel();
    EXPECT_EQ(mgr_->m_iDiffLevel, 2);
    EXPECT_EQ(mgr_->m_iLevelHistory[0], 8);
}

TEST_F(DiffTest, PickAllowedLevelDrawsAmongLevelsOneToEleven) {
    // 0x14 is binary 10100, bits 2 and 4, and bit n stands for level n + 1.
    DiffMgr_SetLevelMask(0x14);  // levels 3 and 5
    std::map<int32_t, int> counts;
    for (int i = 0; i < 2000; ++i) {
        counts[DiffMgr_PickAllowedLevel()]++;
    }
    ASSERT_EQ(counts.size(), 2u);
    // An even choice gives about 1000 each with a standard deviation near 22, so 850 leaves wide
    // room while still catching a lopsided pick.
    EXPECT_GT(counts[3], 850);
    EXPECT_GT(counts[5], 850);

    // The full mask answers -1 instead of a level. Only bits 0 to 10 count otherwise: 0xFFFFF800
    // has none of them and falls back to 1 as the empty mask does, while 0x80000400 ignores bit 31
    // and leaves bit 10, level 11.
    const struct {
        uint32_t mask;
        int32_t level;
    } fixed[] = {{0xFFFFFFFFu, -1}, {0, 1}, {0xFFFFF800u, 1}, {0x80000400u, 11}, {1, 1}, {0x200, 10}};
    for (const auto& c : fixed) {
        DiffMgr_SetLevelMask(c.mask);
        // Repeating the pick shows that the answer is fixed and not a lucky draw.
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(DiffMgr_PickAllowedLevel(), c.level) << std::hex << c.mask;
        }
    }
}

TEST_F(DiffTest, GestureTableComesFromTheRuleOfThePlayKind) {
    // The first stub packs both arguments into its result, so a value such as 301.5 reads back as
    // rank 3, n 1. The second returns the negative n, which tells the two rules apart by sign.
    ASSERT_TRUE(ScriptMgr_RunString("function GetBossGestureParam(rank, n) return rank * 100 + n + 0.5 end "
                                    "function GetBossGestureParamRedemption(rank, n) return -n end"));
    SetGameMode(1);
    // Level 9 gives (9 - 1) / 4 = 2, hence rank 3. The build must read the boss row's ranges
    // before it calls the gesture rule, or the rank would come from an older range.
    mgr_->m_iDiffLevel = 9;  // the sample boss row sets range 2 b = 2
    DiffMgr_BuildStage(2);
    ASSERT_EQ(DiffMgr_GetRange(2).b, 2);
    // Group g, phase i is entry 3g + i, from n = 3g + i + 1 with rank range-2 b + 1.
    EXPECT_FLOAT_EQ(DiffMgr_GetGestureParam0(0), 301.5f);
    // Group 1, phase 0 is n = 4, so the rule returns 304.5 and the stored integer is 304.
    EXPECT_EQ(DiffMgr_GetGestureParam(0), 304);  // group 1 is stored as an integer
    EXPECT_EQ(DiffMgr_GetGestureParam(2), 306);
    EXPECT_FLOAT_EQ(DiffMgr_GetGestureParam2(1), 308.5f);
    EXPECT_FLOAT_EQ(DiffMgr_GetGestureParam3(2), 312.5f);
    EXPECT_FLOAT_EQ(DiffMgr_GetGestureParam6(2), 321.5f);
    // Phases run from 0 to 2; an index on either side of that answers 0 instead of reading a
    // neighbouring group.
    EXPECT_EQ(DiffMgr_GetGestureParam4(3), 0.0f);
    EXPECT_EQ(DiffMgr_GetGestureParam5(-1), 0.0f);

    SetGameMode(0);
    DiffMgr_BuildStage(8);
    EXPECT_FLOAT_EQ(DiffMgr_GetGestureParam0(0), -1.0f);
    // Group 1, phase 1 is n = 5.
    EXPECT_EQ(DiffMgr_GetGestureParam(1), -5);
    // Other stage types leave the table alone.
    ASSERT_TRUE(ScriptMgr_RunString("GetBossGestureParamRedemption = nil"));
    // With the rule gone, a refill could not produce the value of n = 19 again, so finding it
    // shows that the table was not touched.
    DiffMgr_BuildStage(0);
    EXPECT_FLOAT_EQ(DiffMgr_GetGestureParam6(0), -19.0f);
}

// The near-level mask the sample tables use for a row's phases.
int32_t NearMask(int level) {
    int32_t mask = 0;
    // The neighbours are clamped to levels 1..10: level 1 gives levels 1 and 2, mask 3; level 5
    // gives 4 to 6, mask 56; level 10 gives 9 and 10, mask 768.
    for (int l = std::max(1, level - 1); l <= std::min(10, level + 1); ++l) {
        mask |= 1 << (l - 1);
    }
    return mask;
}

TEST_F(DiffTest, SampleTablesGiveEachLevelsPhaseList) {
    struct Expected {
        int32_t type;
        float start, length;
        bool nearMask;
        float speed;  // < 0: the row's speed
        int32_t powerup;
    };
    // In each list a phase starts where the one before it ends, for example 200 + 460 = 660.
    const std::vector<Expected> one = {{0, 0, 200, false, 1.0f, 0}, {1, 200, 460, true, -1, 1}, {2, 660, 600, true, -1, 1}};
    const std::vector<Expected> two = {
        {3, 0, 400, true, -1, 1}, {4, 400, 400, true, -1, 1}, {5, 800, 400, true, -1, 1}, {6, 1200, 400, true, -1, 1}};
    const std::vector<Expected> boss = {{7, 0, 300, true, -1, 0}, {8, 300, 600, true, -1, 0}};
    const std::vector<Expected> redemption = {{0, 0, 200, false, 1.0f, 0},    {1, 200, 160, true, 1.0f, 1},
                                              {2, 360, 300, true, 1.0f, 1},   {3, 660, 300, true, 1.0f, 1},
                                              {4, 960, 300, true, 1.0f, 1},   {5, 1260, 300, true, 1.1f, 1}};
    const struct {
        int32_t stageType;
        const std::vector<Expected>* phases;
    } stages[] = {{0, &one}, {1, &two}, {2, &boss}, {8, &redemption}};

    for (int level = 1; level <= 10; ++level) {
        char printed[16];
        // The speed goes through one-decimal text and back, so that it matches the float parsed
        // from a table cell exactly; level 5 gives 1.2.
        std::snprintf(printed, sizeof printed, "%.1f", 1.0 + 0.05 * (level - 1));
        const float speed = static_cast<float>(std::atof(printed));
        for (const auto& stage : stages) {
            mgr_->m_iDiffLevel = level;
            // Builds write the ranges, so they are put back to the values DiffMgr_UpdateDifficulty
            // sets and nothing carries over from the previous stage type.
            for (auto& range : mgr_->m_Ranges) {
                range = {1, 0};
            }
            DiffMgr_BuildStage(stage.stageType);
            const auto& list = mgr_->m_PhaseList;
            // This has to stop the test on a mismatch, because the loop below indexes the expected
            // list by the built list's size.
            ASSERT_EQ(list.size(), stage.phases->size()) << "type " << stage.stageType << " level " << level;
            for (size_t i = 0; i < list.size(); ++i) {
                const Expected& e = (*stage.phases)[i];
                SCOPED_TRACE(testing::Message() << "type " << stage.stageType << " level " << level << " phase " << i);
                EXPECT_EQ(list[i].type, e.type);
                EXPECT_EQ(list[i].start, e.start);
                EXPECT_EQ(list[i].length, e.length);
                // A phase without the near mask is open to level 1 only, bit 0.
                EXPECT_EQ(list[i].levelMask, e.nearMask ? NearMask(level) : 1);
                EXPECT_EQ(list[i].speedRate, e.speed < 0 ? speed : e.speed);
                EXPECT_EQ(list[i].powerupMode, e.powerup);
            }
            EXPECT_EQ(mgr_->m_uLevelMask, 1u);
        }
        // The ranges the last stage-one and boss builds set.
        DiffMgr_BuildStage(0);
        EXPECT_EQ(DiffMgr_GetRange(0).a, 1);
        // Integer division steps this every four levels: 1 for levels 1 to 4, 2 for 5 to 8, 3 for
        // 9 and 10.
        EXPECT_EQ(DiffMgr_GetRange(0).b, (level + 3) / 4);
        DiffMgr_BuildStage(2);
        // This rises every second level from 0 at level 1 to 4 at level 9, and the next one every
        // fourth level up to 2.
        EXPECT_EQ(DiffMgr_GetRange(1).b, std::min(4, (level - 1) / 2));
        EXPECT_EQ(DiffMgr_GetRange(2).b, std::min(2, (level - 1) / 4));
        // The sample missile rows hold four entries behind a 6-second lead.
        MissileSet set = DiffMgr_PopMissileSet();
        EXPECT_EQ(set.entries.size(), 4u);
        EXPECT_FLOAT_EQ(set.lead, 6.0f);
    }
    // None of the builds over the sample tables may have logged a complaint about a cell.
    EXPECT_FALSE(capture.Contains("[DiffMgr]"));
}

TEST_F(DiffTest, OtherStageTypesEmptyTheListsAndResetTheMask) {
    ASSERT_TRUE(ScriptMgr_RunString("GAME_STAGE_BOSS_MISSILE_PARAM[2] = {1, 4.5, '1_2_3.9_4'}"));
    mgr_->m_iDiffLevel = 3;
    mgr_->m_Ranges[1] = {0, 1};
    // A boss build fills both the phase list and the missile sets, so the loop below has something
    // to empty.
    DiffMgr_BuildStage(2);
    ASSERT_FALSE(mgr_->m_PhaseList.empty());
    ASSERT_EQ(mgr_->m_MissileSets.size(), 1u);
    // A mask other than the default 1 is set here and again after each pass, so every stage type
    // has to reset it itself.
    DiffMgr_SetLevelMask(0x70);
    for (int32_t type : {3, 4, 7, 9, -1}) {
        DiffMgr_BuildStage(type);
        EXPECT_TRUE(mgr_->m_PhaseList.empty()) << type;
        EXPECT_TRUE(mgr_->m_MissileSets.empty()) << type;
        EXPECT_EQ(mgr_->m_uLevelMask, 1u) << type;
        DiffMgr_SetLevelMask(0x70);
    }
}

TEST_F(DiffTest, MissileSetsComeFromTheVariantsRowAndPopNewestFirst) {
    // Range 1 b = 1: variants 1..3 read rows 2, 7 and 12.
    ASSERT_TRUE(ScriptMgr_RunString(
        "GAME_STAGE_BOSS_MISSILE_PARAM[2] = {2, 4.5, '1.5_2_3.9_4', '5_6_-7.2_8'} "
        "GAME_STAGE_BOSS_MISSILE_PARAM[7] = {1, 7, '9_9_9_9'} "
        "GAME_STAGE_BOSS_MISSILE_PARAM[12] = {3, 12, '1_1_1_1', '2_2', '3_3_3_3'}"));
    mgr_->m_Ranges[1] = {0, 1};
    // Built in the order 1, 3, 2, the sets must come back as 2, 3, 1, with leads 7, 12 and 4.5.
    mgr_->BuildMissileSet(1);
    mgr_->BuildMissileSet(3);
    mgr_->BuildMissileSet(2);
    MissileSet set = DiffMgr_PopMissileSet();
    EXPECT_EQ(set.lead, 7.0f);
    ASSERT_EQ(set.entries.size(), 1u);
    set = DiffMgr_PopMissileSet();
    EXPECT_EQ(set.lead, 12.0f);
    ASSERT_EQ(set.entries.size(), 2u);  // the two-field entry is skipped
    // The skipped entry leaves no gap: the row's third entry moves up to index 1.
    EXPECT_EQ(set.entries[1].a, 3.0f);
    EXPECT_TRUE(capture.Contains("GAME_STAGE_BOSS_MISSILE_PARAM[12][4]"));
    set = DiffMgr_PopMissileSet();
    EXPECT_EQ(set.lead, 4.5f);
    ASSERT_EQ(set.entries.size(), 2u);
    EXPECT_EQ(set.entries[0].a, 1.5f);
    // The third field is an integer cut towards zero: 3.9 becomes 3 and -7.2 becomes -7, where
    // rounding down would give -8. The first and fourth fields stay floats.
    EXPECT_EQ(set.entries[0].c, 3);
    EXPECT_EQ(set.entries[1].c, -7);
    EXPECT_EQ(set.entries[1].d, 8.0f);
    // Popping with nothing left gives an empty set with lead 0, the same answer as without a
    // manager.
    set = DiffMgr_PopMissileSet();
    EXPECT_EQ(set.lead, 0.0f);
    EXPECT_TRUE(set.entries.empty());
}

TEST_F(DiffTest, MissingAndMalformedCells) {
    // A stage-one row is a count, that many phase cells, then a range cell. A phase is type,
    // start, length, level mask, speed and powerup mode. In row 1 the count 4 makes cells 2 to 5
    // phases and cell 6 the range 1_7; cells 3 and 4 are unusable, which leaves types 1 and 3.
    ASSERT_TRUE(ScriptMgr_RunString(
        "GAME_STAGE_ONE_PARAM[1] = {4, '1_10_20_3_1.5_2', {}, '2_30_40', '3_50_60_7.9_1.0_0', '1_7'} "
        "GAME_STAGE_ONE_PARAM[2] = {5, '1_10_20_3_1.5_2', nil, '3_50_60_7_1.0_0', '1_8'} "
        "GAME_STAGE_ONE_PARAM[3] = {2, '1_10_20_3_1.5_2', '2_1_1_1_1_1', '9'} "
        "GAME_STAGE_ONE_PARAM[4] = nil "
        "GAME_STAGE_ONE_PARAM[5] = {'2', 4, '0_0_0_0_0_0_extra'} "));
    const struct {
        int32_t level;
        std::vector<int32_t> types;
        CDiffMgr::Range range0;
        const char* message;
    } cases[] = {
        // A table cell reads as empty text and the short entry is skipped; the list goes on.
        {1, {1, 3}, {1, 7}, "GAME_STAGE_ONE_PARAM[1][3] is neither text nor a number"},
        // The list stops at its first missing cell and no range is read after it.
        {2, {1}, {1, 0}, "GAME_STAGE_ONE_PARAM[2][3] is missing"},
        // A range with one field is skipped.
        {3, {1, 2}, {1, 0}, "Skipped entry GAME_STAGE_ONE_PARAM[3][4]"},
        // A missing row gives an empty list.
        {4, {}, {1, 0}, "GAME_STAGE_ONE_PARAM[4][1] is missing"},
        // Text count, a number phase (one field, skipped), extra fields ignored; range missing.
        {5, {0}, {1, 0}, "GAME_STAGE_ONE_PARAM[5][4] is missing"},
    };
    for (const auto& c : cases) {
        // Clearing the log first ties the expected message to this row alone.
        capture.Clear();
        mgr_->m_iDiffLevel = c.level;
        // Rows whose range cannot be read must leave exactly this value in place.
        mgr_->m_Ranges[0] = {1, 0};
        DiffMgr_BuildStage(0);
        std::vector<int32_t> types;
        for (const auto& entry : mgr_->m_PhaseList) {
            types.push_back(entry.type);
        }
        EXPECT_EQ(types, c.types) << "level " << c.level;
        EXPECT_EQ(DiffMgr_GetRange(0).a, c.range0.a) << "level " << c.level;
        EXPECT_EQ(DiffMgr_GetRange(0).b, c.range0.b) << "level " << c.level;
        EXPECT_TRUE(capture.Contains(c.message)) << c.message << "\n" << capture.Text();
    }
    // The loop ended on row 5, so row 1 is built again to check the fields of its two surviving
    // phases.
    mgr_->m_iDiffLevel = 1;
    DiffMgr_BuildStage(0);
    ASSERT_EQ(mgr_->m_PhaseList.size(), 2u);
    EXPECT_EQ(mgr_->m_PhaseList[0].start, 10.0f);
    EXPECT_EQ(mgr_->m_PhaseList[0].length, 20.0f);
    EXPECT_EQ(mgr_->m_PhaseList[0].levelMask, 3);
    EXPECT_EQ(mgr_->m_PhaseList[0].speedRate, 1.5f);
    EXPECT_EQ(mgr_->m_PhaseList[0].powerupMode, 2);
    EXPECT_EQ(mgr_->m_PhaseList[1].levelMask, 7);  // the mask is truncated

    // Lookups: a stale result never stands in for a missing cell; numbers read as text.
    EXPECT_EQ(ParamTable_GetNumber(PARAM_GAME_DIFFICULTY_RANDOM, 1, 2), 0.5f);
    // This read follows a successful one on purpose: column 9 does not exist and must give 0, not
    // the 0.5 just fetched.
    EXPECT_EQ(ParamTable_GetNumber(PARAM_GAME_DIFFICULTY_RANDOM, 1, 9), 0.0f);
    EXPECT_EQ(ParamTable_GetText(PARAM_GAME_DIFFICULTY_RANDOM, 1, 2), "0.5");
    EXPECT_EQ(ParamTable_GetText(PARAM_GAME_DIFFICULTY_RANDOM, 99, 1), "");
    // The whole text has to be a number; the leading 1 of the phase entry is not taken.
    EXPECT_EQ(ParamTable_GetNumber(PARAM_GAME_STAGE_ONE, 1, 2), 0.0f);  // text that is no number
    // Table numbers 6 and -1 answer like a missing cell, with empty text or 0.
    EXPECT_EQ(ParamTable_GetText(6, 1, 1), "");
    EXPECT_EQ(ParamTable_GetNumber(-1, 1, 1), 0.0f);
    // The lookups, including the failed ones, must leave nothing behind on the script stack.
    EXPECT_EQ(Top(), 0);
}

TEST_F(DiffTest, MissingChanceTableGivesTheModesLastLevel) {
    ASSERT_TRUE(ScriptMgr_RunString("GAME_DIFFICULTY_RANDOM_PARAM = nil"));
    for (int i = 0; i < 20; ++i) {
        // Missing chances read as 0, so no draw falls under the first two limits and each one ends
        // at mode 1's third level.
        EXPECT_EQ(DiffMgr_LevelFromMode(1), 6);
    }
    // Each mode takes three rows of the table, so mode 1 starts at row 3 * 1 + 1 = 4, with the
    // chance in column 2.
    EXPECT_TRUE(capture.Contains("GAME_DIFFICULTY_RANDOM_PARAM[4][2] is missing"));
}

}  // namespace
