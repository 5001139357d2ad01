// The player script functions, driven from a stage script: the runner a slot creates and
// removes, the distance it ran, the hold mode, the player-number constants, and the error line
// that every removal writes.
#include "runnertrack_support.h"

#include "cabinet/backup_mgr.h"
#include "runner/player_mgr.h"

#include "rovane/rv_task.h"

#include <cstring>
#include <memory>
#include <string>

using namespace runnertrack_test;

namespace {

// A plain task that serves only as the parent the player manager is created under.
class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

class RunnerBindingsTest : public RunnerTrackTest {
protected:
    void SetUp() override {
        RunnerTrackTest::SetUp();
        // The settings record is shared state, so it is copied aside and zeroed; each test then
        // starts from the same contents.
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        BackupMgr_Create(1080, 1920);
        // Type 6 is stored so that a create call without a type has a recognisable selection to
        // pick up.
        BackupMgr_SetLastSelection(6, 0);
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        mgr_ = CPlayerMgr::Create(root_);
        ASSERT_NE(mgr_, nullptr);
    }
    void TearDown() override {
        // root_ and mgr_ are plain pointers that the fixture does not delete; they must not be
        // used once the task system is gone.
        system_.reset();
        BackupMgr_Destroy();
        // The old record goes back after the backup manager is destroyed, so its teardown cannot
        // overwrite the restored bytes.
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
        RunnerTrackTest::TearDown();
    }
    // Runs a stage script (to its end).
    void Stage(const std::string& body) {
        // One file per process: ctest runs this fixture's tests side by side.
        const std::string path = WriteTemp("runner_stage_" + std::to_string(::getpid()) + ".lua", body + "\n");
        ASSERT_TRUE(ScriptMgr_LoadCoroutine(path.c_str()));
    }
    static int CountOf(const std::string& text, const std::string& what) {
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches would count
        // separately.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
    CPlayerMgr* mgr_ = nullptr;
    uint8_t saved_[kBackupSettingsRecordSize];
};

TEST_F(RunnerBindingsTest, ConstantsNameThePlayers) {
    ASSERT_TRUE(ScriptMgr_RunString("P = {PID_Non, PID_One, PID_Two, PID_Both, PID_MAX}; N = #P"));
    EXPECT_EQ(ScriptMgr_GetGlobalInt("N"), 5);
    ASSERT_TRUE(ScriptMgr_RunString("A = P[1] .. ',' .. P[2] .. ',' .. P[3] .. ',' .. P[4] .. ',' .. P[5]"));
    lua_getglobal(L, "A");
    // Slots are numbered from 0, so PID_One is 0 and PID_Two is 1. The string is compared before
    // the pop, while Lua still holds it on the stack.
    EXPECT_STREQ(lua_tostring(L, -1), "-1,0,1,2,3");
    lua_pop(L, 1);
}

TEST_F(RunnerBindingsTest, AStageScriptCreatesTheSelectedRunnerAndRemovesIt) {
    Stage("PlayerCreateCharacter(PID_One)");
    ASSERT_NE(g_pFirstCharacter, nullptr);
    EXPECT_EQ(g_pFirstCharacter->GetCharacterType(), 6);  // -1: the stored selection
    EXPECT_EQ(mgr_->GetPlayer(0)->character, g_pFirstCharacter);

    // The first call hits a slot that already has a runner and replaces it: type 6 becomes type 3.
    // The other two calls must have no effect.
    Stage("PlayerCreateCharacter(0, 3)\nPlayerCreateCharacter(PID_Two, 2)\nPlayerCreateCharacter(7, 1)");
    ASSERT_NE(g_pFirstCharacter, nullptr);
    EXPECT_EQ(g_pFirstCharacter->GetCharacterType(), 3);  // slot 1 and 7 name no player
    EXPECT_EQ(g_pSecondCharacter, nullptr);

    // Emptied so that only lines from the next script are counted.
    capture.Clear();
    Stage("PlayerDestroyCharacter(0)\nPlayerDestroyCharacter(0)\nPlayerDestroyCharacter(PID_Two)");
    EXPECT_EQ(g_pFirstCharacter, nullptr);
    // Every call writes the line, whether a runner went or not.
    EXPECT_EQ(CountOf(capture.Text(), "\r\n!!!!!!!!!!ERROR!!PlayerDestroyCharacter!!!!!!!!!!\r\n"), 3);
}

TEST_F(RunnerBindingsTest, DistanceIsTheRunDistanceOfTheSlotsTracker) {
    run->AddStraight(30.0f);
    run->AddStraight(100.0f);
    run->Build();
    Stage("PlayerCreateCharacter(0, 0)\nD0 = PlayerDistance(0)");
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("D0"), 0.0f);  // no tracker yet
    Character* runner = mgr_->GetPlayer(0)->character;
    ASSERT_NE(runner, nullptr);
    // The tracker is attached by hand, together with its flag, because creating the character does
    // not make one.
    runner->tracker = new CharacterTracker(runner);
    runner->trackerCreated = 1;
    runner->currentSpeed = 30.0f;
    // At speed 30 each call moves 30 / 60 = 0.5 units, so 80 calls make 40, past the first
    // straight's 30.
    for (int i = 0; i < 80; ++i) runner->tracker->Advance();  // 40 units: 10 into piece 1
    Stage("D0 = PlayerDistance(PID_One)\nD1 = PlayerDistance(PID_Two)\nD9 = PlayerDistance(9)");
    EXPECT_NEAR(ScriptMgr_GetGlobalNumber("D0"), runner->tracker->GetRunDistance(), 1e-4f);
    EXPECT_NEAR(ScriptMgr_GetGlobalNumber("D0"), 40.0f, 0.05f);
    // Slots without a player read as 0 rather than raising a script error.
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("D1"), 0.0f);
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("D9"), 0.0f);
}

TEST_F(RunnerBindingsTest, HoldModeHoldsThePlayingPlayersUntilReset) {
    CPlayer* player = mgr_->GetPlayer(0);
    player->state = 3;
    // Without an argument the hold kind is 1, as the checks show, while an explicit false below
    // gives 0; the mode itself is 1 either way.
    Stage("PlayerSetHoldMode()");
    EXPECT_EQ(mgr_->holdMode, 1);
    EXPECT_EQ(mgr_->holdKind, 1);
    EXPECT_EQ(player->state, 4);
    Stage("PlayerResetHoldMode()");
    EXPECT_EQ(mgr_->holdMode, 0);
    // Reset does not bring back the earlier state 3: a held player in state 4 goes on to state 2.
    EXPECT_EQ(player->state, 2);
    Stage("PlayerSetHoldMode(false)");
    EXPECT_EQ(mgr_->holdMode, 1);
    EXPECT_EQ(mgr_->holdKind, 0);
    // Wrong arguments are script errors, not calls.
    mgr_->holdMode = 0;
    // The three failures differ: a number where a boolean is expected, a missing argument, and a
    // string that is not a number.
    EXPECT_FALSE(Succeeds("PlayerSetHoldMode(3)"));
    EXPECT_FALSE(Succeeds("PlayerCreateCharacter()"));
    EXPECT_FALSE(Succeeds("PlayerDistance('x')"));
    EXPECT_EQ(mgr_->holdMode, 0);
}

} // namespace
