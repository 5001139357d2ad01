// Track-event signs over the sample game-UI bank: the sign's enter, hold and leave with its cue,
// a repeated kind, the warning's pulse and its leaving, and the design-space placement.
#include "hud45_support.h"

#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "sound_support.h"
#include "ui/gesture_widgets.h"
#include "ui/tessaly.h"

#include <vector>

namespace {

class TrackSignTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        SoundTest_Init();
        for (int slot = 0; slot < 16; ++slot) g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
        ASSERT_TRUE(LoadSampleBank(46));
    }
    void TearDown() override {
        SoundTest_Exit();
        SpriteBankTest::TearDown();
    }
    static std::vector<int> TakeSE() {
        std::vector<int> out;
        for (const SoundRequest& r : QeSePackage_Received()) out.push_back(((r.cueSheetId - 100) << 16) | r.cueIndex);
        QeSePackage_ClearReceived();
        return out;
    }
};

TEST_F(TrackSignTest, ASignEntersHoldsItsDurationAndLeaves) {
    CUITrackSign sign;
    ASSERT_NE(sign.GetSignPlayer()->GetTsScene(), nullptr);
    sign.ShowSign(2, 30);
    EXPECT_EQ(TakeSE(), std::vector<int>{0xD0000});
    EXPECT_EQ(sign.GetSignPlayer()->GetMotion(), 0);
    // Entering: 12 frames at 3 a step.
    int steps = 0;
    while (sign.GetSignPlayer()->GetMotion() == 0 && steps < 20) {
        sign.Update();
        ++steps;
    }
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(sign.GetSignPlayer()->GetMotion(), 1);
    // Held still for 30 updates, moving on the 31st.
    for (int i = 0; i < 30; ++i) {
        sign.Update();
        EXPECT_EQ(sign.GetSignPlayer()->GetFrame(), 0.0f) << i;
    }
    sign.Update();
    EXPECT_EQ(sign.GetSignPlayer()->GetFrame(), 3.0f);
    // The same kind again: no cue, no restart, only the new hold.
    sign.ShowSign(2, 100);
    EXPECT_TRUE(TakeSE().empty());
    EXPECT_EQ(sign.GetSignPlayer()->GetMotion(), 1);
    EXPECT_EQ(sign.GetHoldDuration(), 100);
    for (int i = 32; i <= 100; ++i) sign.Update();  // the longer hold applies to the current one
    EXPECT_EQ(sign.GetSignPlayer()->GetFrame(), 3.0f);
    sign.Update();
    EXPECT_EQ(sign.GetSignPlayer()->GetFrame(), 6.0f);
    for (int i = 0; i < 20 && sign.IsSignShown(); ++i) sign.Update();
    EXPECT_EQ(sign.IsSignShown(), 0);
    // Other kinds enter with motion 3 and hold in motion 4.
    sign.ShowSign(7, 0);
    EXPECT_EQ(sign.GetSignPlayer()->GetMotion(), 3);
    for (int i = 0; i < 5; ++i) sign.Update();
    EXPECT_EQ(sign.GetSignPlayer()->GetMotion(), 4);
}

TEST_F(TrackSignTest, TheWarningPulsesOverThirtyTwoFramesAndLeaves) {
    CUITrackSign sign;
    sign.SetWarning(1);
    EXPECT_EQ(TakeSE(), std::vector<int>{0xD0000});
    std::vector<float> alpha;
    for (int i = 0; i < 33; ++i) {
        sign.Update();
        sign.Draw();
        alpha.push_back(sign.GetWarningPlayer()->GetColorA());
    }
    for (int c = 0; c < 15; ++c) EXPECT_FLOAT_EQ(alpha[c], c / 15.0f) << c;
    for (int c = 15; c <= 31; ++c) EXPECT_FLOAT_EQ(alpha[c], (30 - c) / 15.0f) << c;
    EXPECT_FLOAT_EQ(alpha[32], 0.0f) << "the next period";
    EXPECT_EQ(sign.GetWarningPlayer()->GetMotion(), 5);

    sign.SetWarning(0);
    EXPECT_EQ(sign.GetPulseCounter(), -1);
    EXPECT_EQ(sign.GetWarningPlayer()->GetMotion(), 6);
    int steps = 0;
    while (sign.IsWarningShown() && steps < 20) {
        sign.Update();
        ++steps;
    }
    EXPECT_EQ(steps, 4);
    // Shown again after it has left: its motion stays the leaving one, cleared on the next update.
    sign.SetWarning(1);
    EXPECT_EQ(sign.IsWarningShown(), 1);
    sign.Update();
    EXPECT_EQ(sign.IsWarningShown(), 0);
}

TEST_F(TrackSignTest, WithoutItsBankTheSignStillTimesItsHold) {
    DataMgr_FreeAllAndWait();
    CUITrackSign sign;
    sign.ShowSign(1, 3);
    sign.Update();  // entering ends at once
    for (int i = 0; i < 3; ++i) sign.Update();
    EXPECT_EQ(sign.IsSignShown(), 1);
    sign.Update();
    EXPECT_EQ(sign.IsSignShown(), 0);
    sign.Draw();
    sign.DrawUnshifted();
}

}  // namespace
