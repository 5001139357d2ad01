// Display-mode table queries: output size by monitor setting, screen scale, the render-width
// limit that only goes down, and the change flag.
#include "app/display_mode.h"
#include "cabinet/cabinet_settings.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from the reset state the cases below count on: row 26 (1080 x 1920) current,
// the render-width limit at 1080 and the change flag clear.
class DisplayModeTest : public ::testing::Test {
protected:
    void SetUp() override { DisplayModeResetForTest(); }
    void TearDown() override {
        DisplayModeResetForTest();
        // The monitor setting outlives a test, so it goes back to 0, under which the current row
        // decides the output size.
        SetMonitorSetting(0);
    }
};

TEST_F(DisplayModeTest, OutputSizeFollowsTheMonitorSettingWhateverTheRow) {
    struct Case {
        int32_t setting;
        int32_t row;
        int32_t width, height;
    };
    // Settings 1 and 2 fix the size whatever the row; 0, 3 and -1 take it from the row, so row 3
    // under setting 3 gives 640 x 480.
    const Case cases[] = {
        {1, 26, 1024, 768}, {1, 27, 1024, 768},  {1, 0, 1024, 768}, {2, 26, 1280, 768}, {2, 27, 1280, 768},
        {2, 3, 1280, 768},  {0, 26, 1080, 1920}, {0, 27, 450, 800}, {3, 3, 640, 480},   {-1, 16, 1280, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << " row " << c.row);
        SetMonitorSetting(c.setting);
        SetDisplayModeIndex(c.row);
        // No case expects -1, so an output left unwritten fails the checks.
        int32_t width = -1, height = -1;
        EXPECT_EQ(GetOutputScreenSize(&width, &height), c.setting);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(DisplayModeTest, ScreenScaleIsTheWidthAgainstTheDesignWidth) {
    EXPECT_EQ(GetDisplayModeIndex(), 26);
    EXPECT_FLOAT_EQ(GetScreenScale(), 1.0f);
    SetDisplayModeIndex(27);
    EXPECT_FLOAT_EQ(GetScreenScale(), 450.0f / 1080.0f);
    SetDisplayModeIndex(25);
    // Row 27 has already lowered the render limit to 450, yet the scale is about 3.79: it follows
    // the current row, not the limit.
    EXPECT_FLOAT_EQ(GetScreenScale(), 4096.0f / 1080.0f);
}

TEST_F(DisplayModeTest, RenderWidthLimitIsOnlyEverLowered) {
    ASSERT_EQ(RenderWidthLimit, 1080);
    // A wider row becomes current but leaves the limit.
    EXPECT_EQ(SetDisplayModeIndex(17), 1280);
    EXPECT_EQ(GetDisplayModeIndex(), 17);
    EXPECT_EQ(RenderWidthLimit, 1080);
    int32_t width = 0, height = 0;
    GetRenderSizeLimited(&width, &height);
    EXPECT_EQ(width, 1080);
    EXPECT_EQ(height, 864); // 1080 x 1024 / 1280
    // A narrower one lowers it, and going back up does not raise it again.
    EXPECT_EQ(SetDisplayModeIndex(27), 450);
    EXPECT_EQ(RenderWidthLimit, 450);
    SetDisplayModeIndex(26);
    EXPECT_EQ(RenderWidthLimit, 450);
    // Row 26 is 1080 x 1920 again, but the limit holds the width at 450 and the height keeps the
    // row's shape: 450 x 1920 / 1080 = 800.
    GetRenderSizeLimited(&width, &height);
    EXPECT_EQ(width, 450);
    EXPECT_EQ(height, 800);
}

TEST_F(DisplayModeTest, ResetLowersTheLimitToTheCurrentRowUnlessKept) {
    // Row 0 (320 wide) current with the limit still at the design width.
    SetDisplayModeIndex(0);
    // Selecting row 0 has just lowered the limit to 320, so it is raised by hand to give the reset
    // something to lower.
    RenderWidthLimit = 1080;
    SetKeepRenderWidthLimit(1);
    EXPECT_EQ(ResetDisplayModeFlags(), 1);
    EXPECT_EQ(RenderWidthLimit, 1080);
    SetKeepRenderWidthLimit(0);
    EXPECT_EQ(ResetDisplayModeFlags(), 1);
    EXPECT_EQ(RenderWidthLimit, 320);
}

TEST_F(DisplayModeTest, ChangeFlagIsRaisedByAnotherRowAndTakenOnce) {
    SetDisplayModeIndex(26);
    EXPECT_EQ(TakeDisplayModeChanged(), 0) << "the same row is no change";
    SetDisplayModeIndex(14);
    EXPECT_EQ(TakeDisplayModeChanged(), 1);
    EXPECT_EQ(TakeDisplayModeChanged(), 0);
    // Row 10 raises the flag again; the reset must drop it without anyone taking it.
    SetDisplayModeIndex(10);
    ResetDisplayModeFlags();
    EXPECT_EQ(TakeDisplayModeChanged(), 0);
}

TEST_F(DisplayModeTest, RowsOutsideTheTableChangeNothing) {
    for (int32_t row : {-1, 28, 1000}) {
        SCOPED_TRACE(row);
        // An accepted row returns its width, so 0 marks a refusal; rows run from 0 to 27.
        EXPECT_EQ(SetDisplayModeIndex(row), 0);
        EXPECT_EQ(GetDisplayModeIndex(), 26);
        EXPECT_EQ(TakeDisplayModeChanged(), 0);
        int32_t width = -1, height = -1;
        GetScreenSizeOfRow(&width, &height, row);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
    // The zero width reported for a bad row must not reach the limit, which could never rise
    // again.
    EXPECT_EQ(RenderWidthLimit, 1080);
}

TEST_F(DisplayModeTest, SizesOfTheCurrentRow) {
    SetDisplayModeIndex(16);
    int32_t width = 0, height = 0;
    GetScreenSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 768);
    GetDisplaySize(&width, &height);
    EXPECT_EQ(height, 960);
    SetDisplayModeIndex(5);
    // For row 5 the window is 1600 wide, twice the 800 of its screen.
    GetWindowSize(&width, &height);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 480);
    GetScreenSize(&width, &height);
    EXPECT_EQ(width, 800);
}

} // namespace
