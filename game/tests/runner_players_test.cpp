// The player slots: score rolls, who is playing, the runner's type in the tutorial and the
// attract demo, lives, and the runner a slot holds (creating over one takes the old one down;
// each runner lets go of only its own power-up states and pointers).
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "runner/powerups.h"
#include "ui/demo.h"
#include "ui/screens.h"
#include "ui/tutorial.h"

#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A bare parent for the tasks the tests create. It adds no behaviour of its own.
class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// The settings record is global memory, so the whole of it is saved, zeroed for the test and
// copied back afterwards. Every test therefore begins with all settings at 0, and sets only the
// words it needs.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy has to be taken before the record is cleared, or the restore in TearDown would
        // write back zeros.
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        BackupMgr_Create(1080, 1920);
        PauseMgr_Init();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
    }
    void TearDown() override {
        // Destroying the task system takes down the player manager and its players with it, as the
        // next line checks. It comes first so that the frame timer and the backup manager still
        // exist while those tasks end.
        system_.reset();
        ASSERT_EQ(g_pPlayerMgr, nullptr);
        FrameTimer_Exit();
        BackupMgr_Destroy();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
        EventDispatch::Clear();
    }
    // Writes a 32-bit value at a byte offset of the record. Copying the bytes puts no alignment
    // demand on the offset.
    static void SetWord(int offset, int32_t value) {
        std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
    }
    // Returns the player of slot 0, or null if the manager could not be created. The manager hangs
    // under root_, so the task system frees it and the tests never delete it.
    CPlayer* MakeManager() {
        CPlayerMgr* mgr = CPlayerMgr::Create(root_);
        EXPECT_EQ(g_pPlayerMgr, mgr);
        return mgr ? mgr->GetPlayer(0) : nullptr;
    }

    std::unique_ptr<RvTaskSystem> system_;
    // Not owned here: the task system holds it, so it has to be replaced whenever system_ is.
    RvTask* root_ = nullptr;
    uint8_t saved_[kBackupSettingsRecordSize];
};

// The roll speeds fit a tenth of the added value cut down to a multiple of ten: 12345 gives 1230,
// -350 gives -30 and 250 gives 20. For 5 that would be 0, and the speed is 20 instead. The last
// frame covers the remainder: ten frames of 1230 make 12300, and the eleventh adds the 45 still
// open.
TEST_F(PlayerTest, ScoresRollTowardsTheTotalAndStopOnIt) {
    const struct {
        int32_t start;   // added without a roll first
        int32_t value;   // added with a roll
        int32_t speed;   // score units a frame
        int frames;      // frames until the shown score is the total
    } cases[] = {
        {0, 5, 20, 1},
        {0, 12345, 1230, 11},
        {1000, -350, -30, 12},
        {0, 250, 20, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CPlayer& player = *new CPlayer(root_, 0);  // the task system owns it
        // Values can be read only after joining; in state 0 the checks below would see 0.
        player.state = 3;
        // Event 0 moves the total and the shown score together, so there is nothing to roll yet.
        // Event 1 raises only the total at once and sets the speed at which the shown score
        // follows.
        player.ApplyEvent(0, c.start);
        EXPECT_EQ(player.GetValue(1, 0), c.start);
        player.ApplyEvent(1, c.value);
        EXPECT_EQ(player.rollSpeed, c.speed);
        EXPECT_EQ(player.GetValue(0, 0), c.start + c.value);
        int frames = 0;
        // The limit of 100 frames ends the loop if the shown score never meets the total, and the
        // frame count below then fails.
        while (player.shownScore != player.totalScore && frames < 100) {
            const int32_t before = player.shownScore;
            player.Update();
            ++frames;
            // The final step is left out because it is cut short to land on the total, as with the
            // 45 of the 12345 case.
            if (player.shownScore != player.totalScore) {
                EXPECT_EQ(player.shownScore - before, c.speed);
            }
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(player.rollSpeed, 0);
        // One more frame shows that the score stays on the total once the roll speed is 0.
        player.Update();
        EXPECT_EQ(player.shownScore, c.start + c.value);
    }
}

TEST_F(PlayerTest, TotalScoreIsLimitedAndNothingIsReadBeforeJoining) {
    CPlayer& player = *new CPlayer(root_, 0);
    // The points count although the player has not joined; only reading them is held back. Adding
    // 500 later would give 10000490, which is cut to the limit of 9999999.
    player.ApplyEvent(0, 9999990);
    EXPECT_EQ(player.GetValue(0, 0), 0);  // state 0: not joined
    player.state = 3;
    player.ApplyEvent(1, 500);
    EXPECT_EQ(player.GetValue(0, 0), 9999999);
    // A negative total is raised to 0 by the next Update, not at the moment it is written.
    player.totalScore = -40;
    player.Update();
    EXPECT_EQ(player.totalScore, 0);
    EXPECT_EQ(player.GetValue(4, 5), 0);
    EXPECT_EQ(player.GetValue(7, 0), 0);
}

// With false, only states 1 to 11 count as playing. With true, states 12 to 15 count as well, so
// state 0 is the only one left out. The side is -1 when nobody plays, since 0 is a valid side.
TEST_F(PlayerTest, PlayingSideByState) {
    CPlayer* player = MakeManager();
    ASSERT_NE(player, nullptr);
    for (int s = 0; s <= 15; ++s) {
        SCOPED_TRACE(s);
        player->state = s;
        EXPECT_EQ(PlayerMgrGetPlayingSide(false), (s >= 1 && s <= 11) ? 0 : -1);
        EXPECT_EQ(PlayerMgrGetPlayingSide(true), s >= 1 ? 0 : -1);
        EXPECT_EQ(PlayerMgrIsPlaying(0, false), (s >= 1 && s <= 11) ? 1 : 0);
        EXPECT_EQ(PlayerMgrIsPlaying(1, true), 0);  // slot 1 is never made
        // Index 2 does not stand for both slots here, as it does for the lives: it answers 0 even
        // while slot 0 is playing.
        EXPECT_EQ(PlayerMgrIsPlaying(2, true), 0);
    }
}

// Every free function has to cope with a missing manager. The getters answer 0, or -1 for the
// side, and creating a runner makes none. The last three calls have nothing to check and only need
// to return.
TEST_F(PlayerTest, FreeFunctionsWithoutAManager) {
    EXPECT_EQ(PlayerMgrGetPlayingSide(true), -1);
    EXPECT_EQ(PlayerMgrIsPlaying(0, true), 0);
    EXPECT_EQ(PlayerMgrGetLives(2), 0);
    EXPECT_EQ(PlayerMgrGetValue(0, 0, 0), 0);
    EXPECT_EQ(PlayerMgrGetCharacterType(), 0);
    EXPECT_EQ(PlayerMgrGetDistance(0), 0.0f);
    EXPECT_EQ(PlayerMgrEnterStaffRoll(), 0);
    PlayerMgrCreateCharacter(0, 3);
    EXPECT_EQ(g_pFirstCharacter, nullptr);
    PlayerMgrSetHoldMode(1);
    PlayerMgrResetHoldMode();
    PlayerMgrDestroyCharacter(0);
}

TEST_F(PlayerTest, TheFirstFrameJoinsAndHoldsOutsideTheGame) {
    CPlayer* player = MakeManager();
    ASSERT_NE(player, nullptr);
    // Joining is recorded by the state change itself, before any frame has run.
    player->SetState(1);
    EXPECT_EQ(player->joined, 1);
    // A single Update passes through several states, so the test sees only the last one, 4.
    player->Update();  // 1, 2, 3, then the hold (not the game mode)
    EXPECT_EQ(player->state, 4);
    EXPECT_EQ(player->initDone, 1);
    EXPECT_EQ(player->playStarted, 1);
    EXPECT_EQ(g_pPlayerMgr->holdMode, 1);
    // Leaving the hold puts the player back to state 2, not to the state it held in.
    PlayerMgrResetHoldMode();
    EXPECT_EQ(player->state, 2);
    // The call returns 0 here just as it does without a manager, so the result has to be read from
    // the player's state and the staffRoll flag.
    EXPECT_EQ(PlayerMgrEnterStaffRoll(), 0);
    EXPECT_EQ(player->state, 11);
    EXPECT_EQ(g_pPlayerMgr->staffRoll, 1);
}

TEST_F(PlayerTest, CharacterTypeInTheTutorialTheDemoAndFromTheSelection) {
    // Stores 7 as the last selection, a value that none of the later overrides gives, so its
    // source stays recognisable.
    BackupMgr_SetLastSelection(7, 0);
    ASSERT_NE(MakeManager(), nullptr);
    EXPECT_EQ(PlayerMgrGetCharacterType(), 0);  // -1 before any runner reads as 0

    // A type of -1 asks for the stored selection, hence 7. An explicit type such as the 5 below
    // takes precedence over it.
    PlayerMgrCreateCharacter(0, -1);
    EXPECT_EQ(g_pPlayerMgr->GetPlayer(0)->characterType, 7);
    PlayerMgrCreateCharacter(0, 5);
    EXPECT_EQ(PlayerMgrGetCharacterType(), 5);
    ASSERT_NE(g_pFirstCharacter, nullptr);
    // The player and its runner each report a type, and the two have to agree.
    EXPECT_EQ(g_pFirstCharacter->GetCharacterType(), 5);

    {
        // While the tutorial exists the runner's type is 0, even though 5 is asked for.
        auto* tutorial = new CTutorial(system_.get());
        PlayerMgrCreateCharacter(0, 5);
        EXPECT_EQ(PlayerMgrGetCharacterType(), 0);
        tutorial->Kill();
        delete tutorial;
    }
    {
        // Each demo moves the cycle on; every runner a demo makes takes the cycle's type.
        const int types[4] = {0, 1, 2, 4};
        // Five demos over four types make the cycle come round to a type already seen. The cycle
        // is read after the demo is constructed, because construction is what moves it on.
        for (int i = 0; i < 5; ++i) {
            auto* demo = new CDemo(system_.get());
            const int cycle = Demo_GetCycle();
            PlayerMgrCreateCharacter(0, -1);
            EXPECT_EQ(PlayerMgrGetCharacterType(), types[cycle]);
            PlayerMgrCreateCharacter(0, 5);
            EXPECT_EQ(PlayerMgrGetCharacterType(), types[cycle]);
            // Deleting the demo ends the active state but leaves the cycle where it was.
            delete demo;
            EXPECT_EQ(Demo_GetCycle(), cycle);
            EXPECT_EQ(Demo_IsActive(), 0);
        }
    }
    PlayerMgrDestroyCharacter(0);
    EXPECT_EQ(g_pFirstCharacter, nullptr);
}

TEST_F(PlayerTest, LivesComeWithTheRunnerAndEventFiveCountsOnlyWithTheLivesSetting) {
    // With a setting of 0 the runner brings no lives and a loss changes nothing. With 3 it brings
    // 3, and one event 5 leaves 2.
    const struct {
        int32_t setting;
        int32_t livesAfterCreate;
        int32_t livesAfterOneLoss;
    } cases[] = {{0, 0, 0}, {3, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // The setting has to be in the record before the runner is created, because that is when
        // the lives are handed out.
        SetWord(20, c.setting);
        CPlayer* player = MakeManager();
        ASSERT_NE(player, nullptr);
        player->state = 3;
        PlayerMgrCreateCharacter(0, 0);
        EXPECT_EQ(PlayerMgrGetLives(0), c.livesAfterCreate);
        PlayerMgrApplyEvent(0, 5, 0);
        EXPECT_EQ(PlayerMgrGetLives(0), c.livesAfterOneLoss);
        // For lives, index 2 reaches slot 0 too, both when reading and when setting, while slot 1
        // has no player and gives 0.
        EXPECT_EQ(PlayerMgrGetLives(2), c.livesAfterOneLoss);
        EXPECT_EQ(PlayerMgrGetLives(1), 0);
        // Lives are kept between 0 and the setting: 99 becomes 3, or 0 without the setting, and
        // the -4 below becomes 0.
        PlayerMgrSetLives(0, 99);
        EXPECT_EQ(PlayerMgrGetLives(0), c.setting);
        PlayerMgrSetLives(2, -4);
        EXPECT_EQ(PlayerMgrGetLives(0), 0);
        PlayerMgrApplyEvent(2, 6, 0);
        EXPECT_EQ(PlayerMgrGetLives(0), 0);
        player->state = 0;  // lives count only while playing
        // Written straight into the field, so the 0 read next comes from the player's state and
        // not from a lack of lives.
        player->lives = 2;
        EXPECT_EQ(PlayerMgrGetLives(0), 0);
        // The next case needs a new manager. Dropping the task system ends the old one along with
        // its runner, and root_ went with it, so both are made again.
        system_.reset();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        EXPECT_EQ(g_pFirstCharacter, nullptr);
    }
}

TEST_F(PlayerTest, CreatingOverAHeldRunnerTakesTheOldOneDown) {
    ASSERT_NE(MakeManager(), nullptr);
    PlayerMgrCreateCharacter(0, 0);
    Character* first = g_pFirstCharacter;
    ASSERT_NE(first, nullptr);
    // The published dash state is the runner's own object, which is what lets the later checks
    // tell one runner's states from another's.
    ASSERT_EQ(DashGet(), first->ownDash);
    PlayerMgrCreateCharacter(0, 2);
    // The first runner has been taken down by now, so its pointer must no longer be followed; the
    // checks use only the second one.
    Character* second = g_pFirstCharacter;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(g_pPlayerMgr->GetPlayer(0)->character, second);
    EXPECT_EQ(second->GetCharacterType(), 2);
    // The second runner's states are the published ones, whatever the first did on its way out.
    EXPECT_EQ(DashGet(), second->ownDash);
    EXPECT_EQ(MagnetGet(), second->ownMagnet);
    EXPECT_EQ(ShieldGet(), second->ownShield);
    EXPECT_EQ(DashGet()->IsActive(), 0);  // readable: not freed
    // With no newer runner to take over, the runner pointer and all three power-up pointers become
    // null.
    PlayerMgrDestroyCharacter(0);
    EXPECT_EQ(g_pFirstCharacter, nullptr);
    EXPECT_EQ(DashGet(), nullptr);
    EXPECT_EQ(MagnetGet(), nullptr);
    EXPECT_EQ(ShieldGet(), nullptr);
}

// No player manager exists here, so nothing else takes the runners down: each one a test creates
// has to be released by that test.
class RunnerPointers : public ::testing::Test {
protected:
    void TearDown() override { EventDispatch::Clear(); }
};

TEST_F(RunnerPointers, ARunnerLetsGoOfOnlyWhatItPublished) {
    // Two runners on slot 0 at once (a late teardown): the older one's end leaves the newer
    // one's pointer and power-up states alone.
    auto* older = new Character(false, 0);
    // Each new runner on a slot replaces the published pointers, so the latest one built is the
    // one the queries see.
    auto* newer = new Character(false, 1);
    ASSERT_EQ(g_pFirstCharacter, newer);
    older->Release();
    EXPECT_EQ(g_pFirstCharacter, newer);
    ASSERT_EQ(DashGet(), newer->ownDash);
    EXPECT_EQ(MagnetGet(), newer->ownMagnet);
    EXPECT_EQ(ShieldGet(), newer->ownShield);
    EXPECT_EQ(ShieldGet()->IsActive(), 0);
    // The other way round: the newer one goes first, the older pointer was already replaced.
    auto* third = new Character(false, 2);
    // This runner is no longer the published one, since the third replaced it, so its end must
    // change nothing.
    newer->Release();
    EXPECT_EQ(g_pFirstCharacter, third);
    EXPECT_EQ(DashGet(), third->ownDash);
    // A second-slot runner touches only the second pointer.
    auto* second = new Character(true, 3);
    EXPECT_EQ(g_pSecondCharacter, second);
    EXPECT_EQ(g_pFirstCharacter, third);
    // Power-up states are published once for both slots. The second-slot runner replaced them when
    // it was built, so releasing the third clears the first runner pointer but leaves the dash
    // state in place.
    third->Release();
    EXPECT_EQ(g_pFirstCharacter, nullptr);
    EXPECT_EQ(g_pSecondCharacter, second);
    EXPECT_EQ(DashGet(), second->ownDash);
    second->Release();
    EXPECT_EQ(g_pSecondCharacter, nullptr);
    EXPECT_EQ(DashGet(), nullptr);
}

} // namespace
