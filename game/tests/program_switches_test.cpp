// The program's test switches as read from their texts: key presses at frames and the mode
// frames to probe; an entry that cannot be read is reported and the rest kept. The key presses
// also as the game's input manager sees them through the keyboard server, frame by frame.
#include "app/program_switches.h"

#include "cabinet/input_mgr.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere_testing/capture.h"
#include "platform/input.h"
#include "rovane/rv_task.h"
#include "show_gesture_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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

} // namespace
