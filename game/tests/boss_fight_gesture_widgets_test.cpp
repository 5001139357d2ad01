// The attack's HUD widgets as this build keeps them: the gesture HUD's opening, blink, countdown
// pulses, verdicts and closing with their cues; the prompt's count-up; the call-out's sequence;
// the reticule's window, outcome record and closing without pictures.
#include "app/event_dispatch.h"
#include "sound/qe_system.h"
#include "sound_support.h"
#include "app/frame_timer.h"
#include "cabinet/backup_mgr.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "ui/boss_widgets.h"
#include "ui/gesture_widgets.h"
#include "ui/ui_fade.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"
#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Gives each widget test 60 frames a second at normal game speed and an emptied sound record to
// read cues from, and puts the shared settings record back afterwards.
class BossWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy is taken before a test can write to the record, since the game mode and music
        // volume settings are changed in place.
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        SoundTest_Init();
        // Known sheet ids let TakeSE work back from a request to its bank: bank 10 gets id 110.
        for (int slot = 0; slot < 16; ++slot) g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
    }
    void TearDown() override {
        EventDispatch::RemoveOwner(this);
        SoundTest_Exit();
        // Some tests change the global game speed, which would otherwise carry over into the tests
        // after them.
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
    }
    // The SE ids played since the last call.
    static std::vector<int> TakeSE() {
        std::vector<int> out;
        // Rebuilds the SE id with the bank in the high half and the cue in the low half: sheet 110
        // with cue 5 gives 0xA0005.
        for (const SoundRequest& r : QeSePackage_Received()) out.push_back(((r.cueSheetId - 100) << 16) | r.cueIndex);
        QeSePackage_ClearReceived();
        return out;
    }
    // Writes the mode as a 32-bit value at byte 16 of the raw record; copying it avoids any need
    // for alignment.
    static void SetGameMode(int32_t mode) { std::memcpy(BackupMgr_GetSettingsRecord() + 16, &mode, sizeof mode); }

    uint8_t saved_[kBackupSettingsRecordSize];
};

using Cues = std::vector<int>;

TEST_F(BossWidgetTest, GestureHudOpensBlinksCountsDownAndCloses) {
    CUIGesture hud;
    hud.Open();
    EXPECT_EQ(TakeSE(), Cues{0xA0005});
    hud.Open();
    EXPECT_TRUE(TakeSE().empty()) << "Open while open changes nothing";
    int opening = 0;
    // The limit of 40 keeps a HUD that never settles from hanging the test. At 1.2 a step, 16
    // updates reach 19.2 and the seventeenth passes 20.
    while (hud.IsSettled() == 0 && opening < 40) {
        hud.Update();
        ++opening;
    }
    EXPECT_EQ(opening, 17) << "20 frames at 1.2 per frame";
    // Index 4 is not one of the four directions, 0 to 3, and gives no cue, while lighting arrow 1
    // does.
    hud.SetArrowState(4, 1);
    EXPECT_TRUE(TakeSE().empty());
    hud.SetArrowState(1, 1);
    EXPECT_EQ(TakeSE(), Cues{0xA0003});

    // The length sets both rates: 32 / 8 pulses is 4 frames a pulse, and 96 ring frames / 32 is 3
    // a frame.
    const float length = 32.0f;  // pulses every 4 frames, ring frames 3 a frame
    hud.StartCountdown(length, 1);
    EXPECT_EQ(TakeSE(), Cues{0xA000F});
    EXPECT_EQ(hud.IsBlinking(), 1);
    for (int i = 0; i < 9; ++i) hud.Update();
    EXPECT_EQ(hud.IsRingShown(), 0);
    hud.Update();
    EXPECT_EQ(hud.IsRingShown(), 1) << "the ring starts at blink frame 10";
    EXPECT_EQ(hud.IsCountdownRunning(), 1);
    // Starts at 1 because the tenth update above, which brought the ring up, already moved the
    // countdown.
    int frames = 1;
    while (hud.IsTimeUp() == 0 && frames < 200) {
        hud.Update();
        ++frames;
    }
    // Six rising pulses, the blink's first repeat (blink frame 35), the seventh pulse, the eighth
    // repeating it, then the end.
    EXPECT_EQ(TakeSE(), (Cues{0xA0006, 0xA0007, 0xA0008, 0xA0009, 0xA000A, 0xA000B, 0xA000F, 0xA000C, 0xA000C, 0xA000D}));
    // After 32 frames the ring stands at 32 x 3 = 96, which has not passed the end yet; the next
    // frame does.
    EXPECT_EQ(frames, 33) << "the ring passes frame 96 one frame after the countdown's length";
    EXPECT_EQ(hud.GetCountdownLeft(), 0.0f);
    EXPECT_EQ(hud.GetPulseCount(), 0);

    // A miss: cue, grey ring, closing after 15 frames with its cue, closed 25 frames later.
    hud.ShowInputResult(1);
    EXPECT_EQ(TakeSE(), Cues{0xA0000});
    // Fourteen updates stop one short of the closing, so the next one pins it to the fifteenth
    // exactly.
    for (int i = 0; i < 14; ++i) hud.Update();
    EXPECT_EQ(hud.IsClosing(), 0);
    EXPECT_FLOAT_EQ(hud.GetRingColour()[0], 0.4f);
    hud.Update();
    EXPECT_EQ(hud.IsClosing(), 1);
    EXPECT_EQ(TakeSE(), Cues{0xA000E});
    int closing = 0;
    while (hud.IsOpen() != 0 && closing < 60) {
        hud.Update();
        ++closing;
    }
    EXPECT_EQ(closing, 25);
}

TEST_F(BossWidgetTest, GestureHudHitVerdictAndGrades) {
    CUIGesture hud;
    hud.Open();
    while (hud.IsSettled() == 0) hud.Update();
    hud.StartCountdown(60.0f, 0);
    // The verdict comes while the ring is still waiting to appear. Twelve updates then go past
    // blink frame 10, where it would otherwise have come up.
    hud.ShowInputResult(0);  // answered before the ring came up
    TakeSE();
    for (int i = 0; i < 12; ++i) hud.Update();
    EXPECT_EQ(hud.IsRingShown(), 0) << "a pending hit keeps the ring hidden";
    // With the 12 updates above this makes 29, so the single one that follows is the thirtieth.
    for (int i = 0; i < 17; ++i) hud.Update();
    EXPECT_EQ(hud.IsClosing(), 0);
    hud.Update();
    EXPECT_EQ(hud.IsClosing(), 1) << "the hit verdict closes after 30 frames";
    EXPECT_TRUE(TakeSE().empty());

    hud.ShowGrade(4);
    EXPECT_TRUE(TakeSE().empty()) << "grade 4 has no cue";
    hud.ShowGrade(1);
    EXPECT_EQ(TakeSE(), Cues{0xA0001});
    hud.HideGrade();
    // HideGrade does not take the grade away at once; it stays shown for 39 more updates and goes
    // on the fortieth.
    for (int i = 0; i < 39; ++i) hud.Update();
    EXPECT_EQ(hud.IsGradeShown(), 1);
    hud.Update();
    EXPECT_EQ(hud.IsGradeShown(), 0);
}

TEST_F(BossWidgetTest, PromptCountsItsBlinksUpOnGameSpeedTime) {
    CUIGesturePrompt prompt;
    prompt.Show(0, 1);
    std::vector<int> frameOf;
    // The frame changes every 16 updates, so a whole blink takes 32 and 64 updates hold two. The
    // count already stands at 1 after Show, which makes 3.
    for (int i = 0; i < 64; ++i) {
        prompt.UpdateCountUp();
        frameOf.push_back(prompt.GetFrame());
    }
    EXPECT_EQ(frameOf[14], 0);
    EXPECT_EQ(frameOf[15], 1) << "lit after 15 frames";
    EXPECT_EQ(frameOf[31], 0);
    EXPECT_EQ(prompt.GetBlinks(), 1 + 2) << "each return to the dark frame counts one";
    EXPECT_EQ(prompt.IsActive(), 1);
    GameSpeed = 0.5f;
    const int blinks = prompt.GetBlinks();
    // At half speed 64 updates are worth 32 frames, just one blink.
    for (int i = 0; i < 64; ++i) prompt.UpdateCountUp();
    EXPECT_EQ(prompt.GetBlinks(), blinks + 1) << "at half speed half as often";
    prompt.Hide();
    EXPECT_EQ(prompt.IsActive(), 0);
    // A hidden prompt must not go on counting, even if it is still updated.
    prompt.UpdateCountUp();
    EXPECT_EQ(prompt.GetBlinks(), blinks + 1);
}

TEST_F(BossWidgetTest, CallOutRunsItsSequenceThroughItsTimersWithoutPictures) {
    BackupMgr_Create(1080, 1920);
    const int32_t full = 4; // attract-mode music at full volume (settings word at 28)
    std::memcpy(BackupMgr_GetSettingsRecord() + 28, &full, sizeof full);
    // Applied and requested volumes are made equal, so no volume change is pending when the target
    // is worked out.
    g_pSoundMgr->m_fBgmMasterApplied = g_pSoundMgr->m_fBgmMasterRequested = 0.8f;
    g_pSoundMgr->m_fBgmFactorApplied = g_pSoundMgr->m_fBgmFactorRequested = 1.0f;
    const float target = SoundMgr_RefreshBGMVolume();
    // A target of 0 would make the lowered and the restored volume look the same, and the fade
    // checks below would prove nothing.
    ASSERT_GT(target, 0.0f);
    const QeAdxPort* port = QeSystemGetPort(SoundMgr_GetCurrentBGM());
    ASSERT_NE(port, nullptr);
    CUIBossAttackCall call;
    EXPECT_EQ(call.IsClosed(), 1);
    call.Update();
    EXPECT_TRUE(TakeSE().empty()) << "nothing unless shown";
    call.Open();
    EXPECT_EQ(TakeSE(), Cues{0xA0005});
    EXPECT_EQ(port->m_uFadeLength, 25u);
    // Opening the call-out lowers the music to 70 percent over 25 fade steps; Close later brings
    // it back to the full target.
    EXPECT_FLOAT_EQ(port->m_fFadeTarget, 0.7f * target);
    call.Update();  // the entering motion counts as ended: running, step 0
    EXPECT_EQ(call.GetState(), 2);
    EXPECT_EQ(call.GetStep(), 0);
    call.Update();  // a motion shorter than 14 frames sounds on the first update; then step 1
    EXPECT_EQ(TakeSE(), Cues{0x10002});
    EXPECT_EQ(call.GetStep(), 1);
    Cues cues;
    int frames = 0;
    while (call.GetStep() == 1 && frames < 100) {
        call.Update();
        ++frames;
        for (int c : TakeSE()) cues.push_back(c);
        // The pause lasts 12 updates, so after 8 of them 4 are left, which is where the cue
        // sounds.
        if (frames == 8) {
            EXPECT_EQ(cues, Cues{0xC0002}) << "at timer 4";
        }
    }
    EXPECT_EQ(frames, 12);
    frames = 0;
    while (call.IsSequenceDone() == 0 && frames < 100) {
        call.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    // The end of the sequence does not close the call-out. It stays up until Close is called and
    // one more update has run.
    EXPECT_EQ(call.IsClosed(), 0);
    call.Close();
    EXPECT_FLOAT_EQ(port->m_fFadeTarget, target);
    call.Update();
    EXPECT_EQ(call.IsClosed(), 1);
    EXPECT_EQ(call.IsShown(), 0);

    // A frame delta that jumps the pause from above 4 to below 0 sounds and moves on at once.
    call.Open();
    call.Update();
    call.Update();
    TakeSE();
    // One step of 13 takes the pause from 12 to -1, passing both the cue's point at 4 and the end.
    // The cue must still sound, and just once.
    GameSpeed = 13.0f;
    call.Update();
    EXPECT_EQ(TakeSE(), Cues{0xC0002});
    EXPECT_EQ(call.GetStep(), 2);
    BackupMgr_Destroy();
}

TEST_F(BossWidgetTest, ReticuleWindowZoneAndOutcomeRecord) {
    std::vector<AttackBossRankRecord> records;
    struct Listener {
        std::vector<AttackBossRankRecord>* out;
        // The event hands over a bare pointer, so the record is copied for checking after the
        // dispatch.
        void On(void* arg) { out->push_back(*static_cast<AttackBossRankRecord*>(arg)); }
    } listener{&records};
    EventDispatch::AddListener("AttackBossRankSet", &listener, &Listener::On, 3);

    CUIBossAttackRank rank;
    // Before a window has been opened, Start with 0 leaves the reticule stopped; after
    // OpenWindow(1), Start with 1 sets it running.
    rank.Start(1.0f, 0);
    EXPECT_EQ(rank.IsRunning(), 0);
    EXPECT_EQ(rank.IsInZone(), 0);
    rank.OpenWindow(1);
    rank.Start(1.0f, 1);
    EXPECT_EQ(rank.IsRunning(), 1);
    EXPECT_EQ(rank.GetOutcome(), -1);
    EXPECT_EQ(rank.IsInZone(), 0) << "the marker is tested as it is drawn";

    for (int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode == 1 ? "arcade" : "redemption");
        SetGameMode(mode);
        records.clear();
        // Outcome and success are opposite ways round: outcome 0 is recorded as success 1, and
        // outcome 1 as success 0.
        rank.SetOutcome(0);
        rank.SetOutcome(1);
        if (mode == 1) {
            ASSERT_EQ(records.size(), 2u);
            // Attack type 0 starts its marker 50 along the bar; no difficulty task, no zone.
            for (const AttackBossRankRecord& r : records) {
                EXPECT_FLOAT_EQ(r.value, 50.0f);
                EXPECT_FLOAT_EQ(r.target, 165.0f);
                EXPECT_FLOAT_EQ(r.range, 0.0f);
                EXPECT_EQ(r.count, 0);
            }
            EXPECT_EQ(records[0].success, 1);
            EXPECT_EQ(records[1].success, 0);
        } else {
            // In redemption mode the same two outcomes send no record.
            EXPECT_TRUE(records.empty());
        }
    }
    rank.OpenWindow(0);
    rank.BeginClose();
    for (int i = 0; i < 15; ++i) rank.Update();
    EXPECT_EQ(rank.GetClosingState(), 4);
    // Without pictures each of the pieces' three closing motions ends on its first update.
    for (int i = 0; i < 3; ++i) rank.Update();
    EXPECT_EQ(rank.IsRunning(), 0);
    // The dispatcher was given the address of a local object, so the listener has to be removed
    // before that object goes out of scope.
    EventDispatch::RemoveOwner(&listener);
}

// Checks that the UI calls do nothing before the manager exists, and that afterwards they reach
// the widgets or are counted in the call log.
TEST_F(BossWidgetTest, UIManagerKeepsTheLastCallsOfItsStandIns) {
    EXPECT_EQ(UIMgr_GetCallLog(), nullptr);
    UIMgr_ResultBannerSetBossFlag();  // nothing without the manager
    RvTaskSystem system;
    RvTask* root = new RvTask(&system);
    ASSERT_NE(UIMgr_Create(root), nullptr);
    const UIMgrCallLog* log = UIMgr_GetCallLog();
    ASSERT_NE(log, nullptr);
    g_CUIMgr->CreateBaseWidgets();
    UIMgr_CreateGameUI();
    UIMgr_SetFadeIn();
    UIMgr_ResultBannerSetBossFlag();
    UIMgr_SetFireWorkFadeIn();
    UIMgr_SetFireWorkFadeOut();
    // Called a second time to show that the log counts calls and does not just set a flag.
    UIMgr_SetFireWorkFadeOut();
    EXPECT_EQ(g_CUIMgr->m_pResultBanner->m_bossFlag, 1);
    EXPECT_EQ(g_CUIMgr->m_pFade->IsShown(), 1);
    UIMgr_SetFadeVisible(0);
    EXPECT_EQ(g_CUIMgr->m_pFade->IsShown(), 0);
    // The log is read through the pointer taken earlier, so it has to outlive the game UI
    // destroyed here.
    UIMgr_DestroyGameUI();
    EXPECT_EQ(log->fireWorkFadeIn, 1);
    EXPECT_EQ(log->fireWorkFadeOut, 2);
    EXPECT_EQ(log->createGameUI, 1);
    EXPECT_EQ(log->destroyGameUI, 1);
}

}  // namespace
