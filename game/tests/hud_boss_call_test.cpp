// The boss attack call-out over the sample common-sprite bank: the sound near the end of the
// first picture's run, both pictures from their entries, the closing picture's poses, the draw.
#include "hud45_support.h"

#include "cabinet/backup_mgr.h"
#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "sound_support.h"
#include "ui/boss_widgets.h"

#include <vector>

namespace {

// Runs the sound setup on top of the sprite bank and tears down in reverse order. A failed bank
// load in SetUp skips the test body, but TearDown still runs.
class BossCallTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        SoundTest_Init();
        // Each slot gets its own sheet id, 100 to 115, so TakeSE can recover the slot from a
        // request.
        for (int slot = 0; slot < 16; ++slot) g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
        ASSERT_TRUE(LoadSampleBank(45));
    }
    void TearDown() override {
        SoundTest_Exit();
        SpriteBankTest::TearDown();
    }
    // Packs each request as slot << 16 | cue and empties the record, so a call returns only what
    // arrived since the last one. Sheet 101 with cue 2 gives 0x10002.
    static std::vector<int> TakeSE() {
        std::vector<int> out;
        for (const SoundRequest& r : QeSePackage_Received()) out.push_back(((r.cueSheetId - 100) << 16) | r.cueIndex);
        QeSePackage_ClearReceived();
        return out;
    }
};

TEST_F(BossCallTest, TheRunSoundsFourteenFramesBeforeTheFirstPicturesEnd) {
    CUIBossAttackCall call;
    ASSERT_NE(call.GetPicture(0).GetTsScene(), nullptr);
    EXPECT_NE(call.GetPicture(1).GetTsScene(), nullptr);
    EXPECT_EQ(call.GetClosing().GetTsTextureCrops()->GetTexture(), DataMgr_GetBankFile(45, 92));
    call.Open();
    EXPECT_EQ(call.GetClosing().GetMotion(), 1);
    EXPECT_EQ(call.GetClosing().GetFrame(), 1.0f);
    // Drops whatever Open requested, so those sounds cannot be taken for the run's cue.
    TakeSE();
    int guard = 0;
    while (call.GetState() != 2 && guard++ < 100) call.Update();
    ASSERT_EQ(call.GetState(), 2);
    const int32_t count = call.GetPicture(0).GetFrameCount();
    ASSERT_EQ(count, 40);
    float frameAtCue = -1.0f;
    // Forty frames at half a frame an update need about 80 updates; 200 only bounds a stuck run.
    for (int i = 0; i < 200 && call.GetStep() == 0; ++i) {
        call.Update();
        const std::vector<int> cues = TakeSE();
        // Only the first request of an update is compared, and a later match would overwrite the
        // frame.
        if (!cues.empty() && cues[0] == 0x10002) frameAtCue = call.GetPicture(0).GetFrame();
    }
    // 40 - 14 = 26; multiples of 0.5 are exact in a float, so plain equality holds.
    EXPECT_EQ(frameAtCue, float(count - 14)) << "half a frame a step reaches it exactly";
    for (int i = 0; i < 400 && !call.IsSequenceDone(); ++i) call.Update();
    EXPECT_EQ(call.IsSequenceDone(), 1);
    EXPECT_EQ(call.GetClosing().GetFrame(), 0.0f) << "posed by step 3, not advanced";
    call.Update();
    EXPECT_EQ(call.GetClosing().GetFrame(), 0.0f);
    call.Draw();
    call.Close();
    for (int i = 0; i < 100 && !call.IsClosed(); ++i) call.Update();
    EXPECT_EQ(call.IsClosed(), 1);
}

}  // namespace
