#include "script_test_support.h"

namespace {

// The generated rule scripts hold what their readers rely on. Each check is a Lua assertion run
// in the configured state.
TEST_F(ScriptTest, SampleScriptsHoldWhatTheirReadersNeed) {
    const char* const checks[] = {
        // Divisors and time rates.
        "assert(PAYOUT_BASE_VALUE_NORMAL ~= 0 and DASH_BURN_DOWN_TIME ~= 0)",
        "assert(SPRING_ASCENT_SPEED_RATE > 0 and SPRING_DESCENT_SPEED_RATE > 0 and STUMBLE_REDUCE_SPEED_RATE > 0)",
        // Switches read both as booleans and as integers agree when off.
        "for _, n in ipairs({'GAMELOG_SWITCH_ALL', 'GAMELOG_SWITCH_DATE', 'GAMELOG_SWITCH_TIME'}) do "
        "  assert(_G[n] == false or _G[n] == 1, n) end",
        // Automatic-play ranges: every minimum below its maximum.
        "for _, l in ipairs({'GENIUS', 'SMART', 'NORMAL', 'STUPID'}) do "
        "  for _, p in ipairs({'STANDARD', 'GESTUREACTION', 'SETPIECE', 'BOSSMISSILE', 'BOSSACTION'}) do "
        "    assert(_G[l .. '_' .. p .. '_MIN'] < _G[l .. '_' .. p .. '_MAX'], l .. p) end "
        "  for _, d in ipairs({'UP', 'DOWN', 'LR'}) do for _, k in ipairs({'SAMEBUTTON', 'DIFFERENTBUTTON'}) do "
        "    local base = l .. '_' .. k .. '_' .. d .. '_INTERVAL' "
        "    assert(_G[base .. '_MIN'] < _G[base .. '_MAX'], base) end end end",
        // Phase tables: ten rows, the count first, then that many six-field phase cells.
        "local function fields(text) local n = 1; for _ in string.gmatch(text, '_') do n = n + 1 end; return n end "
        "for name, extra in pairs({GAME_STAGE_ONE_PARAM = 1, GAME_STAGE_TWO_PARAM = 0, GAME_STAGE_BOSS_PARAM = 2, "
        "                          GAME_STAGE_REDEMPTION_PARAM = 0}) do "
        "  local t = _G[name]; assert(table.getn(t) == 10, name) "
        "  for level = 1, 10 do local row = t[level]; local n = row[1] "
        "    assert(table.getn(row) == n + 1 + extra, name .. level) "
        "    for c = 2, n + 1 do assert(fields(row[c]) == 6, name .. level .. row[c]) end "
        "    for c = n + 2, n + 1 + extra do assert(fields(row[c]) == 2, name .. level) end end end",
        "assert(GAME_STAGE_REDEMPTION_PARAM[1][1] == 6 and GAME_STAGE_REDEMPTION_PARAM[1][2] == '0_0_200_1_1.0_0')",
        "assert(GAME_STAGE_REDEMPTION_PARAM[5][7] == '5_1260_300_56_1.1_1')",  // levels 4 to 6
        "assert(GAME_STAGE_REDEMPTION_PARAM[10][3] == '1_200_160_768_1.0_1')",  // levels 9 and 10
        "local sums = {0, 0, 0}; for l = 1, 9 do local m = math.floor((l - 1) / 3) + 1 "
        "  sums[m] = sums[m] + GAME_DIFFICULTY_RANDOM_PARAM[l][2] end "
        "for m = 1, 3 do assert(math.abs(sums[m] - 1) < 1e-9) end",
        "for row = 1, 15 do local r = GAME_STAGE_BOSS_MISSILE_PARAM[row]; "
        "  assert(r[1] == 4 and r[2] == 6.0 and table.getn(r) == 6, row) end",
        // Bank-list cells: a string names a global read when evaluated, anything else stays.
        "assert(eval(BankList_Stage0) == BankList_Stage0 and table.getn(BankList_Stage0) == 2)",
        "assert(eval('BankList_Stage0') == BankList_Stage0 and eval(false) == false and eval(3) == 3)",
        "assert(eval('NO_SUCH_GLOBAL') == nil and GetStageScriptCurrentLine() == 0)",
        "STAGE_SCRIPT_CURRENT_LINE = 12 assert(GetStageScriptCurrentLine() == 12) STAGE_SCRIPT_CURRENT_LINE = nil",
        "assert(CHECK_STAGE_SCRIPT_EXIT_UNDER_ERROR == false and CHECK_STAGE_SCRIPT_GAME_SPEED == nil)",
        "assert(GESTURE_RANK_D_POINTS < GESTURE_RANK_C_POINTS and GESTURE_RANK_A_POINTS < GESTURE_RANK_S_POINTS)",
    };
    for (const char* check : checks) {
        SCOPED_TRACE(check);
        EXPECT_TRUE(Succeeds(check)) << capture.Text();
    }
    // Safe to run again: a second round of the configuration scripts changes nothing.
    EXPECT_TRUE(ScriptMgr_RunFile("../fs/script/common.lua"));
    EXPECT_TRUE(ScriptMgr_RunFile("../fs/script/difficulty.lua"));
    EXPECT_TRUE(Succeeds("assert(table.getn(GAME_STAGE_ONE_PARAM) == 10 and TRAVERSAL_COROUTINES)"));
    // The scheduler runs a script coroutine to its end, once a frame.
    ASSERT_TRUE(ScriptMgr_RunString("TICKS = 0; StartTraversalCoroutine(function() "
                                    "for i = 1, 3 do TICKS = TICKS + 1; coroutine.yield() end end)"));
    for (int frame = 0; frame < 5; ++frame) {
        ScriptMgr_FrameStep();
    }
    EXPECT_EQ(ScriptMgr_GetGlobalInt("TICKS"), 3);
    EXPECT_TRUE(capture.Text().empty()) << capture.Text();
}

}  // namespace
