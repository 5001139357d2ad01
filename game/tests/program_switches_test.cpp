// The program's test switches as read from their texts: key presses at frames and the mode
// frames to probe; an entry that cannot be read is reported and the rest kept.
#include "app/program_switches.h"

#include "oxmere_testing/capture.h"
#include "platform/input.h"

#include <gtest/gtest.h>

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

} // namespace
