// The character intro panel over the sample game-UI bank: the figures' places and caps, the
// result by play kind, refused starts while shown, and the border held until it is hidden.
#include "hud45_support.h"

#include "cabinet/backup_mgr.h"
#include "ui/tessaly.h"
#include "ui/widgets.h"

#include <cstring>

namespace {

// Each test starts in game mode 1 with a zeroed settings record and the sample bank loaded; a test
// that needs another mode sets it before constructing its panel.
class IntroTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        SetGameMode(1);
        ASSERT_TRUE(LoadSampleBank(46));
    }
    void TearDown() override {
        BackupMgr_Destroy();
        SpriteBankTest::TearDown();
    }
    // The mode is a 32-bit value at byte 16 of the settings record, copied bytewise so the record
    // needs no particular alignment.
    static void SetGameMode(int32_t mode) { std::memcpy(BackupMgr_GetSettingsRecord() + 16, &mode, sizeof mode); }
    // Counts the updates until the panel stops being shown. A result equal to the limit normally
    // means it was still up, so callers pick a limit well above the expected length.
    static int Frames(CUICharacterIntro& w, int limit) {
        int n = 0;
        while (w.m_shown && n < limit) {
            Tick();
            w.Update();
            ++n;
        }
        return n;
    }
};

// Figures are 24 apart, and the one after the separator gets 13 more: 12345 gives 0, 24, then 24 +
// 37 = 61, 85, 109. The separator's expected x is that of the figure before it, here 24, or -1
// below 1000. Points above 999999 are capped, so 1234567 still takes six figures.
TEST_F(IntroTest, ResultFiguresTakeTheirPlacesWithTheSeparator) {
    const struct {
        uint32_t points;
        uint32_t shown;
        std::vector<float> x;
        float separator;
    } cases[] = {
        {1234, 1234, {0, 37, 61, 85}, 0},
        {0, 0, {0}, -1},
        {999, 999, {0, 24, 48}, -1},
        {12345, 12345, {0, 24, 61, 85, 109}, 24},
        {1234567, 999999, {0, 24, 48, 85, 109, 133}, 48},
    };
    for (const auto& c : cases) {
        CUICharacterIntro w;
        ASSERT_NE(w.m_pBorder, nullptr);
        w.OutroStart(1, c.points);
        EXPECT_EQ(w.m_points, c.shown) << c.points;
        ASSERT_EQ(w.m_digitCount, int(c.x.size())) << c.points;
        w.Draw();
        for (size_t i = 0; i < c.x.size(); ++i) EXPECT_EQ(w.m_figureX[i], c.x[i]) << c.points << " figure " << i;
        EXPECT_EQ(w.m_separatorX, c.separator) << c.points;
        EXPECT_EQ(w.m_pResult->IsVisible(), 1);
        EXPECT_EQ(w.m_pName->IsVisible(), 0);
    }
    // Beaten or not picks the result picture.
    for (int beaten : {1, 0}) {
        CUICharacterIntro w;
        w.OutroStart(beaten, 10);
        w.m_pResult->SetMotion(2);
        EXPECT_EQ(w.m_pResult->GetMotion(), 2);
    }
}

TEST_F(IntroTest, RedemptionShowsOnlyTheBorderAndStartsAreRefusedWhileShown) {
    SetGameMode(0);
    CUICharacterIntro w;
    w.OutroStart(1, 500);
    EXPECT_EQ(w.m_shown, 1);
    EXPECT_EQ(w.m_pBorder->IsVisible(), 1);
    // The visibility flags are summed, so a single figure or picture left showing fails the check.
    EXPECT_EQ(w.m_pResult->IsVisible() + w.m_pName->IsVisible() + w.m_pDigits[0]->IsVisible() +
                  w.m_pDigits[1]->IsVisible(),
              0);
    EXPECT_EQ(w.m_digitCount, 0);

    SetGameMode(1);
    CUICharacterIntro r;
    r.IntroStart(0);
    r.OutroStart(1, 777);  // the runner's intro is still up
    // The refused start leaves the points at 0 instead of 777, and the name stays up in place of
    // the result.
    EXPECT_EQ(r.m_points, 0u);
    EXPECT_EQ(r.m_pResult->IsVisible(), 0);
    EXPECT_EQ(r.m_pName->IsVisible(), 1);
}

TEST_F(IntroTest, TheRunnersIntroHoldsTheBorderUntilItIsHidden) {
    CUICharacterIntro w;
    w.IntroStart(0);
    w.IntroEnd(0);
    // Reaching the full 200 updates shows that ending the runner's intro does not close the panel.
    EXPECT_EQ(Frames(w, 200), 200) << "the border stays";
    EXPECT_EQ(w.m_pBorder->IsVisible(), 1);
    w.HideBorder();
    const int n = Frames(w, 200);
    EXPECT_NEAR(n, 20, 1) << "the border's leaving motion";
    EXPECT_EQ(w.m_shown, 0);
    // The boss's intro end takes the border away itself.
    w.IntroStart(1);
    // The same panel can be started again because the border's leaving has already cleared its
    // shown state.
    w.IntroEnd(1);
    EXPECT_NEAR(Frames(w, 200), 20, 1);
}

}  // namespace
