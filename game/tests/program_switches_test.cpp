// The program's test switches as read from their texts: key presses at frames and the mode
// frames to probe; an entry that cannot be read is reported and the rest kept. The key presses
// also as the game's input manager sees them through the keyboard server, frame by frame. The
// fixed step gives every frame its mode's minimum, a slow one too; unset, the switches leave the
// clock, the local time, the display row, the input and the output alone.
#include "app/program_switches.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "cabinet/input_mgr.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere_testing/capture.h"
#include "platform/input.h"
#include "platform/os.h"
#include "rovane/rv_task.h"
#include "show_gesture_support.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

struct KeysCase {
    const char* text;
    std::vector<ProgramKeyPress> expected;
    std::vector<std::string> reported; // the entries reported as unreadable
};

TEST(ProgramSwitches, KeyPressesAreReadEntryByEntry) {
    const KeysCase cases[] = {
        {"", {}, {}},
        {"100:Return:1", {{100, 1, {plat::kDikReturn}}}, {}},
        {"0:Left:30", {{0, 30, {plat::kDikLeft}}}, {}},
        // Two keys at once, and two entries.
        {"5:Left+Up:3  9:A:1", {{5, 3, {plat::kDikLeft, plat::kDikUp}}, {9, 1, {plat::kDikA}}}, {}},
        // Malformed entries are reported once each; the good ones around them stay.
        {"x:Return:1 7:Right:2 5:Nope:1 5:Return 5:Return:0 -1:Down:1 8:Down+:1 3:E:1",
         {{7, 2, {plat::kDikRight}}, {3, 1, {plat::kDikE}}},
         {"x:Return:1", "5:Nope:1", "5:Return", "5:Return:0", "-1:Down:1", "8:Down+:1"}},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.text);
        oxtest::DebugCapture capture;
        const std::vector<ProgramKeyPress> presses = ProgramSwitches_ParseKeys(c.text);
        ASSERT_EQ(presses.size(), c.expected.size());
        for (size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].frame, c.expected[i].frame);
            EXPECT_EQ(presses[i].frames, c.expected[i].frames);
            EXPECT_EQ(presses[i].keys, c.expected[i].keys);
        }
        for (const std::string& entry : c.reported) {
            EXPECT_TRUE(capture.Contains("VELOTREK_KEYS: cannot read '" + entry + "'")) << capture.Text();
        }
        if (c.reported.empty()) {
            EXPECT_FALSE(capture.Contains("VELOTREK_KEYS")) << capture.Text();
        }
    }
}

TEST(ProgramSwitches, ModeFramesAreReadAndBadEntriesLeftOut) {
    const std::vector<ProgramModeFrame> read = ProgramSwitches_ParseModeFrames("9:100,9:130, 2:0,x:1,3:,4:y,5");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].mode, 9);
    EXPECT_EQ(read[0].frame, 100);
    EXPECT_EQ(read[1].frame, 130);
    EXPECT_EQ(read[2].mode, 2);
    EXPECT_EQ(read[2].frame, 0);
    EXPECT_TRUE(ProgramSwitches_ParseModeFrames(nullptr).empty());
}

// The pushed presses reach the input manager through the keyboard server as a person's keys do.
class ProgramKeysThroughTheKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = new RvTask(&system_);
        keys_.Up(root_);
    }
    void TearDown() override {
        unsetenv("VELOTREK_KEYS");
        ProgramSwitches_Start();
        keys_.Down();
    }

    show_gesture_test::GestureKeys keys_;
    RvTaskSystem system_;
    RvTask* root_ = nullptr;
};

TEST_F(ProgramKeysThroughTheKeyboard, APressTriggersOnceAndHoldsForItsFrames) {
    // Per frame 0..7: "T" trigger and press, "P" press only, "." neither, for Left, Right and
    // Start.
    const struct {
        const char* keys;
        const char* left;
        const char* right;
        const char* start;
    } cases[] = {
        {"3:Left:1", "...T....", "........", "........"},
        {"2:Right:4", "........", "..TPPP..", "........"},
        {"4:Left+Return:2", "....TP..", "........", "....TP.."},
        {"1:Left:1 5:Right:2", ".T......", ".....TP.", "........"},
        // The unreadable entry is left out, the rest kept.
        {"x:Left:1 6:Return:1", "........", "........", "......T."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        oxtest::DebugCapture capture;
        setenv("VELOTREK_KEYS", c.keys, 1);
        ProgramSwitches_Start();
        std::string left, right, start;
        auto mark = [](int trigger, int press) {
            return trigger != 0 && press != 0 ? 'T' : press != 0 ? 'P' : trigger != 0 ? '?' : '.';
        };
        for (int frame = 0; frame < 8; ++frame) {
            ProgramSwitches_BeforeFrame(frame);
            OxKeybdServerTick();
            left += mark(InputMgr_IsLeftTrigger(0), InputMgr_IsLeftPress(0));
            right += mark(InputMgr_IsRightTrigger(0), InputMgr_IsRightPress(0));
            start += mark(InputMgr_IsStartTrigger(0), InputMgr_IsStartPress(0));
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(capture.Contains("VELOTREK_KEYS: cannot read 'x:Left:1'"), c.keys[0] == 'x') << capture.Text();
    }
}

// Every switch the program reads, unset for each case and put back afterwards.
class ProgramSwitchesFromTheEnvironment : public ::testing::Test {
protected:
    static constexpr const char* kNames[] = {"VELOTREK_FIXED_STEP",  "VELOTREK_PIXELS_AT",
                                             "VELOTREK_KEYS",        "VELOTREK_SHOTS",
                                             "VELOTREK_SHOT_FRAMES", "VELOTREK_DISPLAY_ROW"};
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value != nullptr ? std::make_pair(true, std::string(value))
                                              : std::make_pair(false, std::string()));
            unsetenv(name);
        }
    }
    void TearDown() override {
        FrameTimer_Exit();
        plat::TestClockClear();
        plat::TestLocalTimeSet(nullptr);
        OxStopwatchInit1();
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i].first) {
                setenv(kNames[i], saved_[i].second.c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
        ProgramSwitches_Start();
    }
    std::vector<std::pair<bool, std::string>> saved_;
};

// The mode starts' limits (10, 20) and mode 8's (5, 20): each frame measures the minimum whether
// it did nothing, took 40 ms of real time (more than two frames), read the clock as work that
// times itself does, or both. The waits themselves never sleep.
TEST_F(ProgramSwitchesFromTheEnvironment, TheFixedStepGivesEveryFrameItsModesMinimumASlowOneToo) {
    setenv("VELOTREK_FIXED_STEP", "1", 1);
    ProgramSwitches_StartClock();
    ASSERT_TRUE(plat::TestClockIsSet());
    OxStopwatchInit1();
    FrameTimer_Init(kFrameTimerGameConfig);

    const struct {
        const char* work;
        int sleepMs;
        int clockReads;
    } frames[] = {{"nothing", 0, 0},
                  {"slow", 40, 0},
                  {"timed", 0, 2000},
                  {"slow and timed", 40, 2000},
                  {"nothing", 0, 0}};
    for (uint32_t minimum : {10u, 5u}) {
        FrameTimer_SetLimits(minimum, 20);
        FrameTimer_Wait(); // the limits apply at the end of the next wait
        std::chrono::steady_clock::duration waiting{};
        for (const auto& f : frames) {
            SCOPED_TRACE(std::string(f.work) + ", minimum " + std::to_string(minimum));
            std::this_thread::sleep_for(std::chrono::milliseconds(f.sleepMs));
            for (int i = 0; i < f.clockReads; ++i) {
                OxStopwatchElapsed1();
            }
            const auto before = std::chrono::steady_clock::now();
            FrameTimer_Wait();
            waiting += std::chrono::steady_clock::now() - before;
            EXPECT_EQ(g_FrameTimer->GetRawUnits(), minimum);
            EXPECT_EQ(GetFrameDeltaUnits(), int(minimum));
            EXPECT_FLOAT_EQ(GetFrameDelta(), float(minimum) / 5.0f);
        }
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waiting).count(), 2000)
            << "the waits spin, never sleep";
    }
    // The local time stands at one date however much time passes.
    plat::LocalTime first{}, later{};
    plat::GetLocalTime(&first);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    plat::GetLocalTime(&later);
    EXPECT_EQ(first.year, 2026);
    EXPECT_EQ(first.month, 4);
    EXPECT_EQ(first.day, 1);
    EXPECT_EQ(first.hour, 12);
    EXPECT_EQ(later.second, first.second);
    EXPECT_EQ(later.minute, first.minute);
}

// Unset, or set to anything but "1", nothing changes: the clock and the local time stay the
// system's, the display row stays, no key arrives, no frame is probed or shot, nothing is printed.
TEST_F(ProgramSwitchesFromTheEnvironment, UnsetTheSwitchesChangeNothing) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const int32_t row = GetDisplayModeIndex();
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes", "1 "}) {
        SCOPED_TRACE(value != nullptr ? std::string("\"") + value + "\"" : std::string("unset"));
        if (value != nullptr) {
            setenv("VELOTREK_FIXED_STEP", value, 1);
        } else {
            unsetenv("VELOTREK_FIXED_STEP");
        }
        oxtest::DebugCapture capture;
        ProgramSwitches_StartClock();
        ProgramSwitches_SelectDisplayRow();
        ProgramSwitches_Start();
        EXPECT_FALSE(plat::TestClockIsSet());
        EXPECT_EQ(GetDisplayModeIndex(), row);
        plat::LocalTime now{};
        plat::GetLocalTime(&now);
        const std::time_t wall = std::time(nullptr);
        std::tm local{};
        localtime_r(&wall, &local);
        EXPECT_EQ(now.year, local.tm_year + 1900);
        EXPECT_EQ(now.day, local.tm_mday);
        for (int frame = 0; frame < 300; ++frame) {
            ProgramSwitches_BeforeFrame(frame);
            EXPECT_FALSE(ProgramSwitches_AfterFrame(nullptr, frame)) << frame;
        }
        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0)
            << "no key pushed";
        EXPECT_EQ(capture.Text(), "");
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
