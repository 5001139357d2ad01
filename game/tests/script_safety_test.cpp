/*
 * Runs short Lua snippets through the script manager and checks which library calls a script may
 * make, which files it can reach and how bound functions treat wrong arguments. Most snippets go
 * through Succeeds, which wraps them in pcall and leaves the outcome in the globals TEST_OK and
 * TEST_ERROR; the tests then look at globals, the file system or the captured output for side
 * effects. Paths starting with ../fs are relative, so the tests depend on the working directory.
 */
#include "script_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Any stat failure counts as absent. stat follows links, so a link whose target is gone also
// answers false.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

TEST_F(ScriptTest, UnsafeFacilitiesFailWithoutEffect) {
    const std::string marker = ::testing::TempDir() + "script_marker";
    // The file is valid Lua that sets a global, so a failing dofile cannot be blamed on its
    // contents, and OUTSIDE_RAN would betray a run.
    const std::string outside = WriteTemp("outside.lua", "OUTSIDE_RAN = true\nreturn 1\n");
    // A marker left by an earlier run would make the later Exists check fail although no snippet
    // created it.
    std::remove(marker.c_str());
    const std::string touch = "'touch " + marker + "'";
    const std::string cases[] = {
        "os.execute(" + touch + ")",
        "io.popen(" + touch + ")",
        "package.loadlib('libc.so.6', 'puts')",
        "require('lfs')",
        "require('socket.core')",
        "dofile('" + outside + "')",
        "loadfile('" + outside + "')",
        "dofile('/etc/hostname')",
        "dofile()",
        "io.open('/etc/passwd')",
        "io.open('../fs/../fs/../tests/x')",
        "io.open('" + marker + "', 'w')",
        "io.open('../fs/script/config.lua', 'w')",
        "io.open('../fs/script/config.lua', 'a')",
        "io.open('../fs/script/config.lua', 'r+')",
        "io.open('../fs/script/new_file.lua', 'w')",
        "io.lines('/etc/passwd')",
        "io.lines()",
        "io.input('/etc/passwd')",
        "io.output('" + marker + "')",
        "io.read()",
        "io.tmpfile()",
        "os.exit(3)",
        "os.getenv('HOME')",
        "os.setlocale('C')",
        "os.remove('../fs/script/config.lua')",
        "os.rename('../fs/script/config.lua', '../fs/script/x.lua')",
        "os.tmpname()",
        "loadstring(string.dump(function() return 1 end))",
        "local s = string.dump(function() return 1 end); load(function() local r = s; s = nil; return r end)",
        "debug.getinfo(1)",
        "debug.sethook(print, 'l')",
        "debug.getregistry()",
    };
    for (const std::string& code : cases) {
        SCOPED_TRACE(code);
        // The snippet has to raise an error. Returning nil and a message, as the stock io.open
        // does for a file it cannot open, would count as success here.
        EXPECT_FALSE(Succeeds(code));
    }
    EXPECT_FALSE(Exists(marker));
    EXPECT_FALSE(Exists("../fs/script/new_file.lua"));
    EXPECT_FALSE(Exists("../fs/script/x.lua"));
    EXPECT_TRUE(ScriptMgr_IsGlobalNil("OUTSIDE_RAN"));
    EXPECT_EQ(ScriptMgr_GetGlobalInt("PAYOUT_BASE_VALUE_NORMAL"), 100);  // config.lua intact
    ScriptMgr_Reset();
    // The reset discards the old state, so this value must have been set again after the snippets
    // that tried to write, remove and rename config.lua.
    EXPECT_EQ(ScriptMgr_GetGlobalInt("AUTOPLAY_AUTORUN_COUNT"), 2);
}

// The binding library's table is out of reach: each attempt is a reported script error, and the
// script after it runs as usual.
TEST_F(ScriptTest, TheBindingLibraryTableIsOutOfReach) {
    // Each snippet indexes a nil value before any library function can be called. The last one
    // tries package.loaded, where the table could remain even with the global gone.
    const char* const cases[] = {
        "tolua.cast(newproxy(), 'int')",
        "tolua.type(newproxy())",
        "tolua.takeownership(newproxy())",
        "local t = package.loaded.tolua; t.cast(newproxy(), 'int')",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        capture.Clear();
        // RunString is called directly because the pcall in Succeeds would catch the error,
        // leaving the manager nothing to report.
        EXPECT_FALSE(ScriptMgr_RunString(code));
        EXPECT_TRUE(capture.Contains("[ScriptMgr]Error(")) << capture.Text();
        EXPECT_TRUE(capture.Contains("(a nil value)")) << capture.Text();
        EXPECT_TRUE(ScriptMgr_RunString("AFTER_TOLUA = 7"));
        EXPECT_EQ(ScriptMgr_GetGlobalInt("AFTER_TOLUA"), 7);
        // Clearing the global keeps the next round from passing on a 7 left over from this one.
        EXPECT_TRUE(ScriptMgr_RunString("AFTER_TOLUA = nil"));
    }
    // The bound functions stay.
    EXPECT_TRUE(ScriptMgr_RunString("AFTER_TOLUA = type(SendSignal) == 'function' and 1 or 0"));
    EXPECT_EQ(ScriptMgr_GetGlobalInt("AFTER_TOLUA"), 1);
}

TEST_F(ScriptTest, SafeFacilitiesWork) {
    // Each snippet carries its own asserts. The coroutine yields 1 + 1 = 2 and, resumed with 5,
    // returns 10. The load reader hands over 'return ' and '7', then nil to end the chunk, which
    // therefore returns 7.
    const std::string cases[] = {
        "print('printed', 1, nil, true)",
        "assert(string.format('%.2f', 1.5) == '1.50' and string.rep('ab', 2) == 'abab')",
        "assert(table.getn({1, 2, 3}) == 3); local t = {}; table.insert(t, 'x'); assert(t[1] == 'x')",
        "assert(math.floor(2.5) == 2 and math.sqrt(16) == 4 and math.huge > 0)",
        "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1); return b * 2 end); "
        "local _, x = coroutine.resume(co, 1); local _, y = coroutine.resume(co, 5); assert(x == 2 and y == 10)",
        "assert(os.time() > 0 and os.clock() >= 0 and os.difftime(5, 2) == 3)",
        "assert(type(os.date('%Y-%m-%d')) == 'string' and os.date('*t').year > 2000)",
        "assert(type(debug.traceback()) == 'string')",
        "local f = assert(io.open('../fs/script/config.lua')); assert(f:read('*a'):find('GAMELOG_SWITCH_ALL')); f:close()",
        "for line in io.lines('../fs/script/score.lua') do end",
        "io.write('')",
        "assert(dofile('../fs/script/score.lua') == nil and RING_STREAK_POINTS == 500)",
        "assert(loadfile('../fs/script/common.lua'))",
        "assert(loadstring('return 6')() == 6)",
        "local parts = {'return ', '7'}; local i = 0; "
        "assert(load(function() i = i + 1; return parts[i] end)() == 7)",
        "require('config'); assert(package.loaded.config)",
        "assert(string.format('%f', 1.25) == '1.250000')",
    };
    for (const std::string& code : cases) {
        SCOPED_TRACE(code);
        // The streamed operands are evaluated only on failure; the print there sends the Lua error
        // to the captured output.
        EXPECT_TRUE(Succeeds(code)) << ScriptMgr_RunString("print(TEST_ERROR)") << capture.Text();
    }
    EXPECT_TRUE(capture.Contains("printed\t1\tnil\ttrue\n"));
}

TEST_F(ScriptTest, LinksOutOfTheDataFolderAreRefused) {
    const std::string root = ::testing::TempDir() + "script_data";
    // The folders may exist from an earlier run, so the result is ignored. They must be there
    // before WriteTemp, since fopen creates no folders.
    mkdir(root.c_str(), 0755);
    mkdir((root + "/script").c_str(), 0755);
    const std::string secret = WriteTemp("secret.lua", "SECRET_RAN = true\n");
    WriteTemp("script_data/script/inside.lua", "INSIDE_RAN = true\nreturn 'inside'\n");
    const std::string link = root + "/script/out.lua";
    std::remove(link.c_str());
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    ScriptMgr_SetDataFolder(root.c_str());
    // The state is rebuilt after the folder changes so that the snippets run on one created under
    // the new root. TearDown puts ../fs back.
    ScriptMgr_Reset();
    // The link's own path lies inside the data folder and only its target lies outside, so
    // comparing path text alone would let it through.
    EXPECT_FALSE(Succeeds("dofile('" + link + "')"));
    EXPECT_FALSE(Succeeds("io.open('" + link + "')"));
    EXPECT_FALSE(Succeeds("require('out')"));
    EXPECT_TRUE(ScriptMgr_IsGlobalNil("SECRET_RAN"));
    EXPECT_TRUE(Succeeds("assert(require('inside') == 'inside')"));
    // Dots in a path are accepted as long as it still ends up inside the folder.
    EXPECT_TRUE(Succeeds("dofile('" + root + "/script/../script/inside.lua')"));
    EXPECT_TRUE(ScriptMgr_GetGlobalBool("INSIDE_RAN"));
    std::remove(link.c_str());
}

TEST_F(ScriptTest, BindingsCheckTheirArguments) {
    struct Case {
        const char* code;
        const char* report;  // empty: runs
    };
    // Missing, surplus and wrongly typed arguments are errors, but a string that reads as a
    // number, such as '12', is accepted. A random bound of 0 gives 0.
    const Case cases[] = {
        {"CheckSignal()", "error in function 'CheckSignal'.\n     argument #1 is '[no object]'; 'number' expected."},
        {"CheckSignal('x')", "error in function 'CheckSignal'."},
        {"CheckSignal(1, 2)", "argument #2 is 'number'; '[no object]' expected."},
        {"CheckDebugFlag(1)", "error in function 'CheckDebugFlag'."},
        {"SendSignal({})", "error in function 'SendSignal'."},
        {"MtRandomRandomI()", "error in function 'MtRandomRandomI'."},
        {"FrameRateReset(5)", "error in function 'FrameRateReset'."},
        {"FrameRateSetInvariableRate(nil)", "error in function 'FrameRateSetInvariableRate'."},
        {"assert(CheckSignal('12') == false)", ""},
        {"assert(CheckDebugFlag() == false and CheckStageScriptIsEnabled() == false)", ""},
        {"assert(MtRandomRandomI(1) == 0 and MtRandomRandomI(0) == 0)", ""},
        {"local n = MtRandomRandomI('10'); assert(n >= 0 and n < 10 and n == math.floor(n))", ""},
        {"SendSignal(2.9); SendSignal(-2.9)", ""},
    };
    MtRandomInit(5489);
    struct Sink {
        std::vector<int> seen;
        void OnSignal(int signal) { seen.push_back(signal); }
    } sink;
    ScriptMgr_AddSignalListener(K::UTILITY::Delegate1<int, void>(&sink, &Sink::OnSignal));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        capture.Clear();
        bool ok = Succeeds(c.code);
        if (*c.report) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(ScriptMgr_RunString("TEST_ERROR = tostring(TEST_ERROR)"));
            ScriptMgr_RunString("print(TEST_ERROR)");
            EXPECT_TRUE(capture.Contains(c.report)) << capture.Text();
        } else {
            EXPECT_TRUE(ok) << capture.Text();
        }
    }
    // Fractions are cut towards zero: 2.9 arrives as 2 and -2.9 as -2, where rounding down would
    // give -3. The exact list also proves that the rejected SendSignal({}) delivered nothing.
    EXPECT_EQ(sink.seen, (std::vector<int>{2, -2}));
}

}  // namespace
