// The spine's pieces that need no device: the command line, the program log, the memory report,
// the timed frame services across a wrap of the microsecond count, and the mode request rule.
#include "app/mode_ctrl.h"
#include "app/my_app.h"
#include "oxmere/ox_debug.h"
#include "oxmere_testing/capture.h"
#include "platform/os.h"
#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Null entries become the text "(null)", since building a std::string from a null pointer is
// undefined.
std::vector<std::string> Arguments(char** vector, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(vector[i] ? vector[i] : "(null)");
    }
    return out;
}

TEST(SplitCommandLine, TokensAfterTheProgramNameAndANullEntry) {
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"  a\tb  c ", {"Velotrek", "a", "b", "c"}},
        {"", {"Velotrek"}},
        {nullptr, {"Velotrek"}},
        {" \t \t", {"Velotrek"}},
        {"one", {"Velotrek", "one"}},
        {"\tx\t\ty", {"Velotrek", "x", "y"}},
    };
    // Each round replaces the vector of the round before without a free in between. The count
    // includes the program name, so an empty, blank or null text still gives 1, and the entry at
    // the count is null, as in a usual argv.
    for (const auto& c : cases) {
        char** vector = SplitCommandLine(c.text);
        ASSERT_NE(vector, nullptr);
        EXPECT_EQ(g_ArgumentCount, int(c.expected.size())) << (c.text ? c.text : "(null)");
        EXPECT_EQ(Arguments(vector, g_ArgumentCount), c.expected);
        EXPECT_EQ(vector[g_ArgumentCount], nullptr);
        EXPECT_EQ(vector, g_ArgumentVector);
    }
    FreeCommandLine();
    FreeCommandLine(); // harmless twice
    EXPECT_EQ(g_ArgumentVector, nullptr);
}

TEST(SplitCommandLine, TheTokensAreACopy) {
    std::string text = "alpha beta";
    char** vector = SplitCommandLine(text.c_str());
    // Overwrites the source characters at the same length, so tokens that pointed into the
    // caller's text would now read as z.
    text.assign(text.size(), 'z');
    EXPECT_STREQ(vector[1], "alpha");
    EXPECT_STREQ(vector[2], "beta");
    FreeCommandLine();
}

// Gives each test its own empty state folder through VELOTREK_STATE_DIR and removes it afterwards,
// so that no log lines carry over from one test to the next.
class StateDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array rather than a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char pattern[] = "/tmp/spine_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("VELOTREK_STATE_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VELOTREK_STATE_DIR");
        // The overload with an error code does not throw when the removal fails, which keeps
        // TearDown from raising an exception.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string m_dir;
};

TEST_F(StateDirTest, ProgramLogAppendsOnlyWhenItsFolderExists) {
    // Without the VTBX folder the append answers 0 and must not create the folder itself.
    EXPECT_EQ(AppendProgramLog("lost\n"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/VTBX"));

    std::filesystem::create_directory(m_dir + "/VTBX");
    EXPECT_EQ(AppendProgramLog("first line\n"), 1);
    EXPECT_EQ(AppendProgramLog("100% second\n"), 1); // the text is not a format
    std::ifstream in(m_dir + "/VTBX/Velotrek_R.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first line\n100% second\n");
}

TEST(DumpMemoryStatus, PrintsEveryLineAndTheErrorTextForAnyNumber) {
    oxtest::DebugCapture capture;
    // One known error number, one far above the usual range and one negative: the report must
    // print a line for each instead of indexing a table with it.
    for (int number : {ENOENT, 100000, -5}) {
        capture.Clear();
        // Set right before the call, because library calls in between may change errno. The place
        // argument is printed in hexadecimal without a prefix, so 0x1234 shows as 1234.
        errno = number;
        DumpMemoryStatus(7, 0x1234);
        const std::string text = capture.Text();
        for (const char* line : {"lHighWaterCount = ", "lTotalCount     = ", "[Win32]Available virtual address space is ",
                                 "MemoryLoad ", "TotalPhys ", "TotalVrt  ", "TotalPage ", "reason = 7\n",
                                 "place  = 1234\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
        const std::string error_line =
            "_sys_errlist[" + std::to_string(number) + "]= " + std::strerror(number) + "\n";
        EXPECT_NE(text.find(error_line), std::string::npos) << text;
    }
}

// The timed steps of the frame services run when more than 8 ms passed, also when the low 32 bits
// of the microsecond count wrap in between.
TEST(FrameServices, EightMillisecondGateAcrossAWrapOfTheMicrosecondCount) {
    uint64_t now = 0;
    plat::QueryPerformanceCounter(&now);
    // Fixes the clock at the present reading before the stopwatch starts, so that from here on
    // time moves only by the advances below.
    plat::TestClockSet(now, 0);
    OxStopwatchInit0();
    OxStopwatchStart0();
    const uint64_t ns_per_us = 1000;
    // 3 ms before the low 32 bits of the microsecond count wrap.
    plat::TestClockAdvance(((uint64_t(1) << 32) - 3000) * ns_per_us);

    // Each advance adds to the ones before. The run at the first step happens at count 4294964296;
    // 5,001 us later the low 32 bits read 2001, and the unsigned difference 2001 - 4294964296 is
    // again 5001. A signed or wider comparison of the low words would go wrong here.
    const struct {
        uint64_t advance_us;
        bool runs;
    } steps[] = {
        {0, true},      // long since the last run
        {1, false},     //
        {5000, false},  // across the wrap: 5,001 us since the run
        {2999, false},  // exactly 8,000: not more than 8 ms
        {1, true},      // 8,001
        {8000, false},  // exactly 8,000 again
        {20000, true},
    };
    for (const auto& step : steps) {
        plat::TestClockAdvance(step.advance_us * ns_per_us);
        // The run counter is cumulative, so each step looks at the difference around its one call.
        uint32_t before = FrameServicesTimedRuns();
        FrameServices();
        EXPECT_EQ(FrameServicesTimedRuns() - before, step.runs ? 1u : 0u) << "after " << step.advance_us << " us";
    }
    // Gives the clock back, or later tests would run with time standing still.
    plat::TestClockClear();
}

// The limit is inclusive: 199999 us stays quiet and 200000 us warns. The printed time is cut to
// whole milliseconds, so 1234567 us shows as 1234ms.
TEST(ReportLongFrame, FromTwoHundredMilliseconds) {
    oxtest::DebugCapture capture;
    const struct {
        uint64_t microseconds;
        bool warned;
    } cases[] = {{0, false}, {199999, false}, {200000, true}, {1234567, true}};
    for (const auto& c : cases) {
        capture.Clear();
        EXPECT_EQ(ReportLongFrame(c.microseconds), c.warned) << c.microseconds;
        EXPECT_EQ(capture.Contains("*** LONG TIME CONSUMING WARNING ***"), c.warned) << c.microseconds;
    }
    capture.Clear();
    ReportLongFrame(1234567);
    EXPECT_TRUE(capture.Contains("Time Consuming : 1234ms   Current Date : ")) << capture.Text();
}

TEST(ModeCtrl, OneControllerUnderTheRootAndAPendingGameRequestHolds) {
    EXPECT_EQ(ModeCtrl_Create(nullptr), nullptr);
    RvTaskSystem system;
    CModeCtrl* controller = ModeCtrl_Create(&system);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(system.m_pFirstRoot, controller);
    EXPECT_EQ(ModeCtrl_Create(&system), controller);
    EXPECT_EQ(ModeCtrl_GetMode(), 0);

    ModeCtrl_RequestMode(2);
    EXPECT_EQ(controller->GetRequestedMode(), 2);
    // A pending 2 may still be replaced, here by 9, but a pending 9 refuses the 3 that follows.
    ModeCtrl_RequestMode(9);
    ModeCtrl_RequestMode(3); // ignored while the game is pending
    EXPECT_EQ(controller->GetRequestedMode(), 9);
    EXPECT_TRUE(controller->IsRequestPending());

    ModeCtrl_Destroy();
    EXPECT_EQ(g_CModeCtrl, nullptr);
    // Destroying clears the global pointer at once but only marks the task as killed. The object
    // is still readable here, and the sweep below is what takes it out of the root list, so the
    // controller is not touched after that.
    EXPECT_TRUE(controller->GetTaskFlags() & RV_TASK_KILLED);
    system.Sweep();
    EXPECT_EQ(system.m_pFirstRoot, nullptr);
    ModeCtrl_Destroy(); // harmless without one
}

} // namespace
