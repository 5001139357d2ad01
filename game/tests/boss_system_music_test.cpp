// The boss music, the battle's reset and its script function.
#include "boss/boss.h"
#include "sound/qe_system.h"
#include "sound/sound_mgr.h"

#include "boss_system_support.h"
#include "sound_support.h"

namespace boss_system_test {
namespace {

// Runs the battle system against the sound layer, which is started after the base fixture and shut
// down before it. Stage music already occupies port 1, so the boss music has to take port 0. The
// recorded stream starts are cleared at the end of the setup, so the tests see only the starts
// they cause.
class BossMusicTest : public BossSystemTest {
protected:
    void SetUp() override {
        BossSystemTest::SetUp();
        SoundTest_Init();
        SoundMgr_PlayBGM(1, -1.0f, -1.0f);  // the stage music, on port 1
        SoundTest_ClearStreamStarts();
    }
    void TearDown() override {
        SoundTest_Exit();
        BossSystemTest::TearDown();
    }
};

TEST_F(BossMusicTest, TheBossMusicStartsOnceAndFadesInFrames) {
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    battle->Prepare();
    EventDispatch::GenerateEventNoArg("BossMusicStart");
    EventDispatch::GenerateEventNoArg("BossMusicStart");
    EXPECT_TRUE(battle->IsBossMusicOn());
    EXPECT_EQ(SoundTest_StreamStarts(0), (std::vector<int32_t>{0})) << "music 0 once, on the other port";
    EXPECT_TRUE(SoundTest_StreamStarts(1).empty());
    EXPECT_EQ(SoundMgr_GetReservedBGM(), 0);
    QeSystemExecute();
    EXPECT_EQ(QeAdxPortGetStatus(1), 0) << "the stage music stopped at once";

    // The event carries a pointer to this value, and the battle system rewrites it in place from
    // seconds to frames: 0.5 * 60 = 30. Listeners called after it read the converted number.
    float seconds = 0.5f;
    EventDispatch::GenerateEvent("BossMusicEnd", &seconds);
    EXPECT_EQ(musicEndSeen, (std::vector<float>{30.0f})) << "a later listener sees frames";
    EXPECT_EQ(QeAdxPortIsFadingToStop(0), 1);
    EXPECT_EQ(QeSystemGetPort(0)->m_uFadeLength, 30u);
    EXPECT_EQ(SoundMgr_GetReservedBGM(), -1);
    EXPECT_FALSE(battle->IsBossMusicOn());
    // Moves the fade on by one step. The counter still standing at 1 at the end shows that the
    // second event did not restart it.
    QeSystemExecute();
    // Without the boss music only the conversion happens.
    seconds = 2.0f;
    // The conversion happens even with the boss music off: 2.0 * 60 = 120.
    EventDispatch::GenerateEvent("BossMusicEnd", &seconds);
    EXPECT_EQ(seconds, 120.0f);
    EXPECT_EQ(QeSystemGetPort(0)->m_uFadeLength, 30u) << "no new fade";
    EXPECT_EQ(QeSystemGetPort(0)->m_uFadeCounter, 1u);
}

TEST_F(BossMusicTest, ResetEndsTheBattleAndHandsTheMusicBack) {
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    battle->Prepare();
    battle->Enable();
    ASSERT_TRUE(battle->IsActive());
    EventDispatch::GenerateEventNoArg("BossMusicStart");
    // Drops the events of Prepare and Enable, so the log below holds only what Reset raises.
    log.clear();
    battle->Reset();
    EXPECT_EQ(battle->GetBoss(), nullptr);
    EXPECT_EQ(GetBoss(), nullptr);
    EXPECT_EQ(battle->GetPhaseCount(), 0);
    EXPECT_EQ(battle->GetPhaseIndex(), -1);
    EXPECT_FALSE(battle->IsRunning());
    EXPECT_EQ(battle->m_pFirstChild, nullptr);
    // The system no longer listens: the end arrives unconverted and no fade is made.
    EXPECT_EQ(log, (std::vector<std::string>{"BossMusicEnd", "GameMusicStart"}));
    EXPECT_EQ(musicEndSeen, (std::vector<float>{0.5f}));
    EXPECT_EQ(gameMusicSeen, (std::vector<float>{0.5f}));
    EXPECT_EQ(QeAdxPortIsFading(SoundMgr_GetCurrentBGM()), 0);
    static const char* const kNames[] = {"BossMusicStart", "BossMusicEnd", "OnGameDataLoaded",
                                         "OnGameDataSaveRequest", "OnSpringEnd"};
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        // A null list means that no listener is registered under that name, which is as good as
        // one without the battle as owner.
        EventListenerList* list = EventDispatch::Find(name);
        EXPECT_TRUE(list == nullptr || !list->HasOwner(battle));
    }
    // BossBattleSystem_Stop is the same reset; nothing without a system.
    battle->Kill();
    // Kill alone leaves the task to the sweep, so Stop is called only after it, when there is no
    // system to find.
    system_->Sweep();
    log.clear();
    BossBattleSystem_Stop();
    EXPECT_TRUE(log.empty());
}

TEST_F(BossMusicTest, TheSpringEndStartsTheTiming) {
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    battle->Prepare();
    EXPECT_FALSE(battle->IsRunning());
    // The timing runs without a call of Enable; this event alone switches it on.
    EventDispatch::GenerateEventNoArg("OnSpringEnd");
    EXPECT_TRUE(battle->IsRunning());
}

TEST_F(BossMusicTest, TheScriptFunctionEnablesTheBattleAndRefusesArguments) {
    EXPECT_TRUE(Succeeds("BossBattleSystem_Enable()")) << "nothing without a system";
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    battle->Prepare();
    EXPECT_FALSE(Succeeds("BossBattleSystem_Enable(1)"));
    // TEST_ERROR holds the message of the refused call, so this has to follow it directly. The
    // final true makes string.find search for plain text, so dots and brackets match as written.
    EXPECT_TRUE(Succeeds("assert(string.find(TEST_ERROR, \"error in function 'BossBattleSystem_Enable'.\", 1, true))"));
    // The refused call must not have enabled the battle on its way to the error.
    EXPECT_EQ(battle->GetPhaseIndex(), -1);
    EXPECT_TRUE(Succeeds("BossBattleSystem_Enable()"));
    EXPECT_EQ(battle->GetPhaseIndex(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"OnBossBattleStart", "start 0"}));
}

}  // namespace
}  // namespace boss_system_test
