// The gesture prompt over the sample game-UI bank: blinks and their cues, restarts, the entering
// motion only in the tutorial, and the three draws' placement in the design space.
#include "hud45_support.h"

#include "cabinet/backup_mgr.h"
#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "sound_support.h"
#include "rovane/rv_task.h"
#include "ui/gesture_widgets.h"
#include "ui/screens.h"
#include "ui/tessaly.h"

#include <vector>

namespace {

class GesturePromptTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        SoundTest_Init();
        for (int slot = 0; slot < 16; ++slot) g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
        ASSERT_TRUE(LoadSampleBank(46));
    }
    void TearDown() override {
        BackupMgr_Destroy();
        SoundTest_Exit();
        SpriteBankTest::TearDown();
    }
    static int TakeBeeps() {
        int n = 0;
        for (const SoundRequest& r : QeSePackage_Received()) n += (((r.cueSheetId - 100) << 16) | r.cueIndex) == 0xC0002;
        QeSePackage_ClearReceived();
        return n;
    }
};

TEST_F(GesturePromptTest, BlinksBeepThirtyFramesApartAndHoldTheLitFrame) {
    for (int blinks : {0, 1, 3}) {
        CUIGesturePrompt p;
        p.Show(2, blinks);
        EXPECT_EQ(p.GetDirectionPlayer()->GetMotion(), 1) << "kind 2 blinks on motion 1";
        EXPECT_EQ(p.GetHaloPlayer()->IsVisible(), 1);
        std::vector<int> beepFrames;
        int litAt = -1;
        for (int f = 1; f <= 200 && p.IsActive(); ++f) {
            p.Update();
            if (TakeBeeps() > 0) beepFrames.push_back(f);
            if (litAt < 0 && p.GetFrame() == 1) litAt = f;
        }
        EXPECT_EQ(litAt, 10 + 15) << "the delay's last frame starts the blink timer";
        ASSERT_EQ(int(beepFrames.size()), blinks);
        for (size_t i = 1; i < beepFrames.size(); ++i) EXPECT_EQ(beepFrames[i] - beepFrames[i - 1], 32) << blinks;
        EXPECT_EQ(p.IsActive(), 0);
        EXPECT_EQ(p.GetFrame(), 1);
        EXPECT_EQ(p.GetDirectionPlayer()->GetFrame(), 1.0f);
    }
    // Show while active restarts with the new kind and count; kind 0 shows the general prompt.
    CUIGesturePrompt p;
    p.Show(1, 5);
    for (int i = 0; i < 40; ++i) p.Update();
    p.Show(0, 0);
    EXPECT_EQ(p.GetBlinks(), 0);
    EXPECT_EQ(p.GetGeneralPlayer()->IsVisible(), 1);
    EXPECT_EQ(p.GetDirectionPlayer()->IsVisible() + p.GetHaloPlayer()->IsVisible(), 0);
    for (int i = 0; i < 40 && p.IsActive(); ++i) p.Update();
    EXPECT_EQ(p.IsActive(), 0);
    EXPECT_EQ(TakeBeeps(), 0);
    // A kind above 4 selects motion kind - 1.
    p.Show(6, 0);
    EXPECT_EQ(p.GetDirectionPlayer()->GetMotion(), 5);
}

TEST_F(GesturePromptTest, TheDrawsAreScaledToTheDisplay) {
    BackupMgr_Create(540, 960);
    CUIGesturePrompt p;
    p.Show(0, 0);
    const struct {
        void (CUIGesturePrompt::*draw)();
        float down;
    } cases[] = {{&CUIGesturePrompt::Draw, 0.0f}, {&CUIGesturePrompt::DrawShifted, 1.0f},
                 {&CUIGesturePrompt::DrawGeneralLow, 300.0f}};
    for (const auto& c : cases) {
        (p.*c.draw)();
        const float* m = p.GetLastMatrix();
        EXPECT_FLOAT_EQ(m[0], 0.5f);
        EXPECT_FLOAT_EQ(m[5], 0.5f);
        EXPECT_FLOAT_EQ(m[12], 0.0f);
        EXPECT_FLOAT_EQ(m[13], c.down * 0.5f) << c.down;
    }
}

// In the tutorial a direction prompt enters (motion 4 at 1.3 with the halo) before it blinks on
// its own motion at 1.0; outside it the entering is skipped.
TEST_F(GesturePromptTest, InTheTutorialTheDirectionPromptEntersFirst) {
    RvTaskSystem system;
    new CTutorial(&system);
    ASSERT_EQ(Tutorial_IsActive(), 1);
    CUIGesturePrompt p;
    p.Show(3, 1);
    const CTsPlayer* direction = p.GetDirectionPlayer();
    const CTsPlayer* halo = p.GetHaloPlayer();
    EXPECT_EQ(direction->GetMotion(), 4);
    EXPECT_FLOAT_EQ(direction->GetSpeed(), 1.3f);
    EXPECT_EQ(halo->GetMotion(), 0);
    EXPECT_FLOAT_EQ(halo->GetSpeed(), 1.3f);
    EXPECT_EQ(halo->GetQueuedMotion(), 1);
    int updates = 0;
    while (direction->GetMotion() == 4 && updates < 100) {
        p.Update();
        ++updates;
        if (direction->GetMotion() == 4 && updates >= 10) {
            EXPECT_NEAR(direction->GetFrame(), (updates - 9) * 1.3f, 1e-3f) << updates;
        }
    }
    // The 20 entering frames at 1.3 from the delay's last frame on.
    EXPECT_EQ(updates, 9 + 16);
    EXPECT_EQ(direction->GetMotion(), 2);
    EXPECT_EQ(direction->GetFrame(), 0.0f);
    EXPECT_FLOAT_EQ(direction->GetSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(halo->GetSpeed(), 1.0f);
    EXPECT_EQ(p.IsActive(), 1);
    EXPECT_EQ(TakeBeeps(), 0) << "the blinking starts after the entering";
}

}  // namespace
