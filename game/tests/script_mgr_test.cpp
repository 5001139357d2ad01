/*
 * Runs the script manager through its free functions on a live Lua state: reading globals, calling
 * rules, passing signals, stepping the stage script and reporting errors. ScriptMgr_LoadCoroutine
 * runs a stage script up to its first yield, and each ScriptMgr_FrameStep after that resumes it
 * unless the game is paused. The stage script and the game's own calls share the main state, so
 * many tests compare the height of its stack before and after. The last test has no manager at
 * all.
 */
#include "script_test_support.h"
#include "script/resource_ids.h"

#include "app/frame_timer.h"

#include <cfloat>
#include <unistd.h>
#include <vector>

namespace {

using K::UTILITY::Delegate1;

TEST_F(ScriptTest, ReadersConvertAsLuaDoes) {
    ASSERT_TRUE(ScriptMgr_RunString("ZERO = 0; TEXT = '12.5'; FRACTION = 2.9; NEGATIVE = -2.9; WORD = 'abc'"));
    struct Case {
        const char* name;
        bool boolean;
        float number;
        int integer;
        bool nil;
    };
    // Truth and number are read separately: 'abc' is true but 0 as a number, and the global named
    // FALSE is true as well. Text that looks like a number converts, '12.5' to 12.5 and 12.
    // Integers are cut toward zero, so -2.9 gives -2 and 0.5 gives 0.
    const Case cases[] = {
        {"NEVER_DEFINED", false, 0.0f, 0, true},
        {"ZERO", true, 0.0f, 0, false},  // Lua truth: 0 is true
        {"TEXT", true, 12.5f, 12, false},
        {"FRACTION", true, 2.9f, 2, false},
        {"NEGATIVE", true, -2.9f, -2, false},
        {"WORD", true, 0.0f, 0, false},
        // From the sample scripts and the state's constants.
        {"GAMELOG_SWITCH_ALL", false, 0.0f, 0, false},
        {"AUTOPLAY_AUTORUN_COUNT", true, 2.0f, 2, false},
        {"PAYOUT_BASE_VALUE_NORMAL", true, 100.0f, 100, false},
        {"STUMBLE_REDUCE_SPEED_RATE", true, 0.5f, 0, false},
        {"CHARACTER_TYPE_NONE", true, -1.0f, -1, false},
        {"CHARACTER_meringo", true, 8.0f, 8, false},
        {"SIGNAL_CHARECTER_DISTANCE", true, 15.0f, 15, false},
        {"FALSE", true, 0.0f, 0, false},
        {"STUPID_DIFFERENTBUTTON_LR_INTERVAL_MAX", true, 16.0f, 16, false},
        {"SMART_SAMEBUTTON_UP_INTERVAL_MIN", true, 12.0f, 12, false},
    };
    // Taken before the reads so that one comparison at the end covers every reader and setter in
    // the test.
    const int top = Top();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptMgr_GetGlobalBool(c.name), c.boolean);
        EXPECT_FLOAT_EQ(ScriptMgr_GetGlobalNumber(c.name), c.number);
        EXPECT_EQ(ScriptMgr_GetGlobalInt(c.name), c.integer);
        EXPECT_EQ(ScriptMgr_IsGlobalNil(c.name), c.nil);
    }
    // The global reads as the largest finite float, not as a floating-point infinity.
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("INFINITY"), FLT_MAX);
    // Reads the global EX_PARAM_NUM, which gives 0 until it is set.
    EXPECT_EQ(ScriptMgr_GetExParamNum(), 0);
    ScriptMgr_SetGlobalNumber("EX_PARAM_NUM", 4);
    EXPECT_EQ(ScriptMgr_GetExParamNum(), 4);
    ScriptMgr_SetGlobalString("BANK_NAME", "common");
    // There is no string reader in use here, so the script itself confirms the value.
    EXPECT_TRUE(ScriptMgr_RunString("assert(BANK_NAME == 'common')"));
    EXPECT_EQ(Top(), top);
    // Only stage 0 has a name here; a caller has to expect null for others, such as 1.
    EXPECT_STREQ(GetStageName(0), "0");
    EXPECT_EQ(GetStageName(1), nullptr);
}

TEST_F(ScriptTest, RuleCallsReadResultsAndSurviveErrors) {
    // Three rules for the edge cases: one raises, one returns no value and one returns a number as
    // text.
    ASSERT_TRUE(ScriptMgr_RunString("function Fails() error('x') end  function Nothing() end  "
                                    "function Text() return '7' end"));
    // A fixed seed makes every run draw the same random numbers.
    MtRandomInit(5489);
    const int top = Top();
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetGestureFrame", 3, 2), 65);
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetGestureFrame", 1, 1), 90);
    EXPECT_FLOAT_EQ(ScriptMgr_CallRuleNumber("GetPerRingPickUpValue"), 0.05f);
    // The second argument moves the result against its sign: 10 gives 0, 0 gives 1 and -10 gives
    // 2.
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetRealDifficulty", 1, 10), 0);
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetRealDifficulty", 1, -10), 2);
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetRealDifficulty", 1, 0), 1);
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetArcadeGameDifficulty"), 1);
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetPointsPerRing"), 10);
    // Checked as a range, 0 to 3, and not as one exact value.
    const int ratio = ScriptMgr_CallRuleInt("GetItemRatio");
    EXPECT_GE(ratio, 0);
    EXPECT_LT(ratio, 4);
    EXPECT_EQ(ScriptMgr_CallRuleInt("NoSuchRule"), 0);
    EXPECT_EQ(ScriptMgr_CallRuleInt("PAYOUT_BASE_VALUE_NORMAL"), 100);  // a number in place of a rule
    EXPECT_EQ(ScriptMgr_CallRuleInt("Nothing"), 0);
    EXPECT_EQ(ScriptMgr_CallRuleInt("Text"), 7);
    // Up to this point nothing was reported: a missing rule, a plain number and a rule without a
    // result are not errors. Only the raising rule below writes a report.
    EXPECT_TRUE(capture.Text().empty());
    EXPECT_EQ(ScriptMgr_CallRuleInt("Fails"), 0);
    EXPECT_FLOAT_EQ(ScriptMgr_CallRuleNumber("Fails", 1), 0.0f);
    // A string chunk is named after its own text, so the report begins with the line that defined
    // Fails.
    EXPECT_TRUE(capture.Contains("[ScriptMgr]Error:[string \"function Fails() error('x') end")) << capture.Text();
    EXPECT_TRUE(capture.Contains(": x\n"));
    EXPECT_TRUE(capture.Contains("stack traceback:"));
    EXPECT_EQ(Top(), top);
}

TEST_F(ScriptTest, SignalsAreSeenOnceAndScriptSignalsReachListenersInSetOrder) {
    // Sent twice but seen once: a signal is pending or not, without a count, and the first check
    // clears it.
    ScriptMgr_SendSignal(10);
    ScriptMgr_SendSignal(10);
    ASSERT_TRUE(ScriptMgr_RunString("FIRST = CheckSignal(10); SECOND = CheckSignal(10)"));
    EXPECT_TRUE(ScriptMgr_GetGlobalBool("FIRST"));
    EXPECT_FALSE(ScriptMgr_GetGlobalBool("SECOND"));
    EXPECT_FALSE(ScriptMgr_CheckSignal(11));

    // Both sinks write to one list, so the list also shows which of them was called first.
    struct Sink {
        std::vector<std::pair<int, int>>* seen;
        int id;
        void OnSignal(int signal) { seen->push_back({id, signal}); }
    };
    std::vector<std::pair<int, int>> seen;
    Sink sinks[2] = {{&seen, 0}, {&seen, 1}};
    // Set order is by object: sinks[0] first whatever the insertion order; a second insertion
    // of an equal callback changes nothing.
    ScriptMgr_AddSignalListener(Delegate1<int, void>(&sinks[1], &Sink::OnSignal));
    // Array elements have ascending addresses, so sinks[0] sorts before sinks[1] although it is
    // added later.
    ScriptMgr_AddSignalListener(Delegate1<int, void>(&sinks[0], &Sink::OnSignal));
    ScriptMgr_AddSignalListener(Delegate1<int, void>(&sinks[1], &Sink::OnSignal));
    // The other direction: SendSignal in a script calls the C++ listeners, while
    // ScriptMgr_SendSignal leaves a signal for the script's CheckSignal. The constant is 7, and
    // each sink gets it once.
    ASSERT_TRUE(ScriptMgr_RunString("SendSignal(SIGNAL_AUTO_TEST_ENDED)"));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 7}, {1, 7}}));
}

// Keeps the signals in order of arrival, repeats included.
struct Recorder {
    std::vector<int> signals;
    void OnSignal(int signal) { signals.push_back(signal); }
};

TEST_F(ScriptTest, StageScriptYieldsOnceAFrameAndEndsOnTheGameEnd) {
    ScriptRegisterResourceIds();  // as the scene manager does
    Recorder recorder;
    ScriptMgr_AddSignalListener(Delegate1<int, void>(&recorder, &Recorder::OnSignal));
    const int top = Top();
    // Loading already runs the script to its first yield, so signal 5 arrives before any frame
    // step.
    ASSERT_TRUE(ScriptMgr_LoadCoroutine("../fs/script/Stage0.lua"));
    EXPECT_EQ(recorder.signals, (std::vector<int>{5}));
    for (int frame = 0; frame < 10; ++frame) {
        ScriptMgr_FrameStep();
        // The main state itself is in the yielded status, as the stage script runs on it and not
        // on a thread of its own.
        EXPECT_EQ(lua_status(ScriptMgr_GetState()), LUA_YIELD);
    }
    // Signal 11 lets the script run to its end in the next step. It raises 12 on the way, and the
    // status goes back to 0.
    ScriptMgr_SendSignal(11);
    ScriptMgr_FrameStep();
    EXPECT_EQ(recorder.signals, (std::vector<int>{5, 12}));
    EXPECT_EQ(lua_status(ScriptMgr_GetState()), 0);
    EXPECT_EQ(Top(), top);
    // The scene's start line is the only output (no stage is selected without a game manager).
    EXPECT_EQ(capture.Text(), "Stage - Scene0 START\n");
}

TEST_F(ScriptTest, PauseStopsTheStageScriptAndTheScheduler) {
    // The main loop counts its resumes in FRAMES, and TraversalCoroutine counts the scheduler's
    // calls. The yield passes two values so that the stack check below has something to catch.
    const std::string path = WriteTemp("stage_counter.lua",
                                       "FRAMES = 0\nTRAVERSALS = 0\n"
                                       "function TraversalCoroutine() TRAVERSALS = TRAVERSALS + 1 end\n"
                                       "while true do FRAMES = FRAMES + 1; coroutine.yield(FRAMES, 'x') end\n");
    ASSERT_TRUE(ScriptMgr_LoadCoroutine(path.c_str()));
    // Already 1, from the part that runs during the load.
    EXPECT_EQ(ScriptMgr_GetGlobalInt("FRAMES"), 1);
    struct Step {
        uint16_t level;
        int frames;
        int traversals;
    };
    // At level 0 both counters go up by one a step; at 1, 2 and 3 both stand still. The last step
    // gives 4 and 3, so the three paused steps are not made up for.
    const Step steps[] = {{0, 2, 1}, {0, 3, 2}, {1, 3, 2}, {2, 3, 2}, {3, 3, 2}, {0, 4, 3}};
    for (const Step& step : steps) {
        PauseMgr_SetTopLevel(step.level);
        ScriptMgr_FrameStep();
        EXPECT_EQ(ScriptMgr_GetGlobalInt("FRAMES"), step.frames);
        EXPECT_EQ(ScriptMgr_GetGlobalInt("TRAVERSALS"), step.traversals);
        EXPECT_EQ(Top(), 0);  // the yielded values were dropped
    }
}

TEST_F(ScriptTest, ResetRebuildsTheConfiguredState) {
    // One global of the configuration is changed and one is added; the reset has to undo both.
    ASSERT_TRUE(ScriptMgr_RunString("CHARACTER_brisko = 42; STAGE_GLOBAL = 1"));
    ScriptMgr_SendSignal(3);
    ScriptMgr_Reset();
    EXPECT_EQ(ScriptMgr_GetGlobalInt("CHARACTER_brisko"), 0);
    EXPECT_TRUE(ScriptMgr_IsGlobalNil("STAGE_GLOBAL"));
    // A signal that was pending before the reset is gone too.
    EXPECT_FALSE(ScriptMgr_CheckSignal(3));
    // Shows that the configuration was loaded again: the 0 read for CHARACTER_brisko would also
    // come from an undefined global, but this 3 would not.
    EXPECT_EQ(ScriptMgr_GetGlobalInt("AUTOPLAY_AUTOLEVEL_COUNT"), 3);
}

TEST_F(ScriptTest, FailedScriptsAreReportedAndLeaveTheStack) {
    // With `file` set, the text is written to a temporary file and run from there. Without it the
    // text runs as a string, and a null text means a path that does not exist.
    struct Case {
        const char* what;
        bool file;
        const char* text;
        const char* report;
    };
    // The number in a report is Lua's status: 2 for a run-time error, 3 for a syntax error and 6
    // for a file that cannot be read. A chunk whose first byte is ESC counts as precompiled and is
    // refused with its own message.
    const Case cases[] = {
        {"syntax error in a file", true, "GAMELOG_SWITCH_ALL = = 1\n", "[ScriptMgr]Error(3):"},
        {"run-time error in a file", true, "error('broken config')\n", "[ScriptMgr]Error(2):"},
        {"precompiled file", true, "\x1bLua\x51\x00", "precompiled chunks are not accepted"},
        {"missing file", false, nullptr, "[ScriptMgr]Error(6):cannot open"},
        {"syntax error in a string", false, "x = ", "[ScriptMgr]Error(3):"},
        {"run-time error in a string", false, "local t = nil; return t.x", "[ScriptMgr]Error(2):"},
    };
    const int top = Top();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a report from the case before cannot pass for this one.
        capture.Clear();
        bool ok;
        if (c.file) {
            ok = ScriptMgr_RunFile(WriteTemp("broken.lua", c.text).c_str());
        } else if (!c.text) {
            ok = ScriptMgr_RunFile("../fs/script/no_such_script.lua");
        } else {
            ok = ScriptMgr_RunString(c.text);
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(capture.Contains(c.report)) << capture.Text();
        EXPECT_EQ(Top(), top);
    }
    EXPECT_TRUE(ScriptMgr_RunString("return 1, 2, 3"));  // results are dropped too
    EXPECT_EQ(Top(), top);
    // A stage script that cannot be loaded answers false and leaves nothing on the stack either.
    EXPECT_FALSE(ScriptMgr_LoadCoroutine("../fs/script/StageNone.lua"));
    EXPECT_EQ(Top(), top);
}

TEST_F(ScriptTest, AFinishedStageScriptLeavesTheStackAloneForAThousandFrames) {
    const std::string path = WriteTemp("stage_returns.lua", "coroutine.yield(1)\nreturn 1, 2, 3\n");
    // The second round removes TraversalCoroutine, so the stack must stay level whether or not the
    // scheduler has a function to call.
    for (bool with_scheduler : {true, false}) {
        SCOPED_TRACE(with_scheduler);
        ScriptMgr_Reset();
        if (!with_scheduler) {
            ASSERT_TRUE(ScriptMgr_RunString("TraversalCoroutine = nil"));
        }
        const int top = Top();
        ASSERT_TRUE(ScriptMgr_LoadCoroutine(path.c_str()));
        // The first step resumes the script, which returns three values and ends. The other 999
        // have nothing to resume; even one value left behind by each would show in the stack
        // height.
        for (int frame = 0; frame < 1000; ++frame) {
            ScriptMgr_FrameStep();
        }
        EXPECT_EQ(lua_status(ScriptMgr_GetState()), 0);
        EXPECT_EQ(Top(), top);
        capture.Clear();
    }
}

// Uses the shared state the way a running game does, with rule calls, chunks and reads between two
// resumes of a suspended stage script.
TEST_F(ScriptTest, StageScriptOnTheMainStateInterleavesWithTheGame) {
    const std::string path = WriteTemp("stage_interleave.lua",
                                       "STEP = 0\n"
                                       "while STEP < 300 do\n"
                                       "  STEP = STEP + 1\n"
                                       "  LAST = GetGestureFrame(1, 1) + STEP\n"
                                       "  coroutine.yield(STEP, {STEP}, 'text')\n"
                                       "end\n"
                                       "DONE = true\n");
    ASSERT_TRUE(ScriptMgr_LoadCoroutine(path.c_str()));
    // Taken with the script suspended, so every later comparison is against that same condition.
    const int top = Top();
    for (int frame = 1; frame <= 320; ++frame) {
        ScriptMgr_FrameStep();
        // The load made STEP 1, so frame 1 makes it 2 and frame 299 makes it 300. Frame 300 leaves
        // the loop and sets DONE, and the last twenty frames find a finished script.
        const int step = frame < 300 ? frame + 1 : 300;
        ASSERT_EQ(ScriptMgr_GetGlobalInt("STEP"), step) << frame;
        // GetGestureFrame(1, 1) is 90, and the script adds its own step to it.
        ASSERT_EQ(ScriptMgr_GetGlobalInt("LAST"), 90 + step);
        ASSERT_EQ(ScriptMgr_CallRuleInt("GetGestureFrame", 2, 1), 80);
        ASSERT_TRUE(ScriptMgr_RunString("RETURN_VALUE1=1.000000; RETURN_VALUE2=2.000000; RETURN_VALUE3=3.000000"));
        ASSERT_FLOAT_EQ(ScriptMgr_GetGlobalNumber("RETURN_VALUE3"), 3.0f);
        // The result does not matter; the call is one more chance to disturb the stack.
        ScriptMgr_CallRuleInt("GetItemRatio");
        ASSERT_EQ(Top(), top) << frame;
    }
    EXPECT_TRUE(ScriptMgr_GetGlobalBool("DONE"));
    EXPECT_TRUE(capture.Text().empty()) << capture.Text();
}

TEST_F(ScriptTest, ABrokenStageScriptIsReportedOnceAndTheStateStaysUsable) {
    const std::string path = WriteTemp("stage_breaks.lua", "coroutine.yield()\nlocal t = nil\nprint(t.field)\n");
    ASSERT_TRUE(ScriptMgr_LoadCoroutine(path.c_str()));
    // Resumes behind the yield, where indexing the nil local raises the error.
    ScriptMgr_FrameStep();
    EXPECT_TRUE(capture.Contains("[ScriptMgr]Error(2):")) << capture.Text();
    capture.Clear();
    // The failed script must not be resumed again, so a hundred more frames bring no second
    // report.
    for (int frame = 0; frame < 100; ++frame) {
        ScriptMgr_FrameStep();
    }
    EXPECT_FALSE(capture.Contains("[ScriptMgr]Error(2):")) << capture.Text();
    EXPECT_EQ(ScriptMgr_GetGlobalInt("PAYOUT_BASE_VALUE_NORMAL"), 100);
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetGestureFrame", 1, 1), 90);
    // The same file loads again after the reset, because its error lies behind the first yield and
    // the load stops there.
    ScriptMgr_Reset();
    EXPECT_TRUE(ScriptMgr_LoadCoroutine(path.c_str()));
}

TEST_F(ScriptTest, YieldingOutsideTheStageCoroutineIsAnError) {
    EXPECT_FALSE(Succeeds("coroutine.yield(1)"));
    EXPECT_FALSE(ScriptMgr_RunString("coroutine.yield()"));
    const std::string path = WriteTemp("stage_wait.lua", "while true do coroutine.yield() end\n");
    ASSERT_TRUE(ScriptMgr_LoadCoroutine(path.c_str()));
    // While the stage script is suspended, game-side calls still may not yield the main state.
    EXPECT_FALSE(ScriptMgr_RunString("coroutine.yield()"));
    // The yield fails inside the rule, so `return 5` is never reached and the call reads as 0.
    ASSERT_TRUE(ScriptMgr_RunString("function YieldingRule() coroutine.yield(); return 5 end"));
    EXPECT_EQ(ScriptMgr_CallRuleInt("YieldingRule"), 0);
    // The refused yields did no harm to the suspended script: it resumes and yields once more.
    ScriptMgr_FrameStep();
    EXPECT_EQ(lua_status(ScriptMgr_GetState()), LUA_YIELD);
    // A second stage script is refused while one is suspended.
    EXPECT_FALSE(ScriptMgr_LoadCoroutine(path.c_str()));
    // Coroutines of the scripts' own yield as usual.
    EXPECT_TRUE(Succeeds("local co = coroutine.wrap(function() coroutine.yield(4) end); assert(co() == 4)"));
}

TEST_F(ScriptTest, AnErroringGlobalsMetatableReadsAsNothing) {
    // From here on, reading an undefined global or creating a new one raises an error, so the
    // manager's own reads and writes can fail as well.
    ASSERT_TRUE(ScriptMgr_RunString("setmetatable(_G, {__index = function(t, k) error('undeclared ' .. k) end, "
                                    "__newindex = function(t, k) error('read-only ' .. k) end})"));
    const int top = Top();
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("MISSING"), 0.0f);
    EXPECT_FALSE(ScriptMgr_GetGlobalBool("MISSING"));
    EXPECT_EQ(ScriptMgr_CallRuleInt("MISSING_RULE"), 0);
    // __newindex fires only for a key that is absent, so a new name is needed to raise the error.
    ScriptMgr_SetGlobalNumber("NEW_VALUE", 1);
    EXPECT_TRUE(capture.Contains("undeclared MISSING")) << capture.Text();
    EXPECT_TRUE(capture.Contains("read-only NEW_VALUE"));
    // A global that exists is found without __index and reads as before.
    EXPECT_EQ(ScriptMgr_GetGlobalInt("PAYOUT_BASE_VALUE_NORMAL"), 100);
    EXPECT_EQ(Top(), top);
}

// TEST and not TEST_F, so no fixture creates a manager.
TEST(ScriptMgrFree, EverythingAnswersNothingWithoutAManager) {
    // The rest means nothing if a manager exists, so the test stops here in that case.
    ASSERT_EQ(g_ScriptMgr, nullptr);
    EXPECT_FALSE(ScriptMgr_GetGlobalBool("TRUE"));
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("TRUE"), 0.0f);
    EXPECT_EQ(ScriptMgr_GetGlobalInt("TRUE"), 0);
    EXPECT_EQ(ScriptMgr_CallRuleInt("GetPointsPerRing"), 0);
    EXPECT_FALSE(ScriptMgr_RunString("x = 1"));
    EXPECT_FALSE(ScriptMgr_RunFile("../fs/script/config.lua"));
    EXPECT_FALSE(ScriptMgr_LoadCoroutine("../fs/script/Stage0.lua"));
    // Without a manager the signal is dropped, not kept for later, as the check that follows
    // shows.
    ScriptMgr_SendSignal(1);
    EXPECT_FALSE(ScriptMgr_CheckSignal(1));
    // These calls give no result to check; the test passes if they simply return.
    ScriptMgr_RaiseScriptSignal(1);
    ScriptMgr_FrameStep();
    ScriptMgr_Reset();
    ScriptMgr_SetGlobalNumber("X", 1);
    EXPECT_EQ(ScriptMgr_GetState(), nullptr);
}

}  // namespace
