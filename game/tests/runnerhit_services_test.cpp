// The services the runner reaches in their present form: sound-effect plays and handles, the
// boss battle's phases, the credit flags and the clearing handler of track entities.
#include "runnerhit_support.h"

#include "runner/cam_ctrl_mgr.h"
#include "rovane/rv_task.h"
#include "sound/qe_system.h"
#include "ui/credit_mgr.h"

namespace runnerhit_test {
namespace {

// Checks the sound, boss, camera, credit and track-clearing services through their public calls,
// without a runner. Sound plays are read back as requests recorded in the package, and boss and
// clearing behaviour is seen through events sent by name. Managers, listeners and counters are
// global to the process, so each test puts back what it changed before it ends. The sound test
// also depends on order: its handle numbers follow from the plays and reservations made before
// them.
TEST(RunnerHitSound, PlaysFillTheirRequestOnTheirHandles) {
    QeSePackage_SetLogging(true);
    QeSePackage_ClearReceived();
    SoundMgr_PlaySE(0x60019, 0.4f);
    int32_t handle = -1;
    SoundMgr_PlaySEWithHandle(&handle, 0x6001A, 1.0f);
    EXPECT_TRUE(QeSePackage_Received().empty()) << "nothing without the manager";
    EXPECT_EQ(handle, -1) << "no play happened, so no handle";

    SoundTest_Init();
    for (int i = 0; i < 4; ++i) SoundMgr_PlaySE(0x60000 + i, 0.5f);
    SoundMgr_PlaySE(-1, 1.0f);
    // Four requests for five plays: the id -1 left none. The check is fatal because the loop below
    // indexes the list.
    ASSERT_EQ(QeSePackage_Received().size(), 4u);
    // Plays without a handle of their own rotate through 13, 14 and 15, so the fourth wraps to 13
    // again. The cue index is the low part of the id: 0x60002 gives cue 2.
    const int expected[4] = {13, 14, 15, 13};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QeSePackage_Received()[size_t(i)].handle, expected[i]);
        EXPECT_EQ(QeSePackage_Received()[size_t(i)].cueIndex, i);
        EXPECT_EQ(QeSePackage_Received()[size_t(i)].cueSheetId, 0) << "no bank registered";
    }
    // The credit sound: handle 0, bank slot 7 at 0.69, times the entire volume 1.8, no attract
    // factor.
    SoundMgr_PlayCreditSE();
    EXPECT_EQ(QeSePackage_Received().back().handle, 0);
    EXPECT_EQ(QeSePackage_Received().back().cueIndex, 2);
    EXPECT_FLOAT_EQ(QeSePackage_Received().back().volume, 0.69f * 1.8f);

    // Handles 1 to 10 are reserved lowest first and keep their last request.
    std::vector<int32_t> handles;
    for (int i = 0; i < 10; ++i) handles.push_back(SoundMgr_AllocSEHandle());
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 10);
    EXPECT_EQ(SoundMgr_AllocSEHandle(), -1);
    // With all ten taken, freeing 4 makes it the only free handle, so the next play must get 4.
    SoundMgr_ReleaseSEHandle(4);
    int32_t mine = -1;
    SoundMgr_PlaySEWithHandle(&mine, 0x60011, 1.0f);
    EXPECT_EQ(mine, 4);
    EXPECT_EQ(SoundMgr_GetLastRequest(4)->cueIndex, 0x11);
    SoundMgr_PlaySEWithHandle(&mine, 0x60012, 1.0f);
    EXPECT_EQ(SoundMgr_GetLastRequest(4)->cueIndex, 0x11) << "a held handle makes the call do nothing";
    // Stopping resets the caller's variable to -1 and ends the reservation, so the same variable
    // can start a new play later.
    SoundMgr_StopSE(&mine);
    EXPECT_EQ(mine, -1);
    EXPECT_EQ(SoundMgr_IsSEHandleReserved(4), 0);
    EXPECT_EQ(SoundMgr_GetLastRequest(16), nullptr);
    SoundMgr_ReleaseSEHandle(99);  // ignored

    // Music 2 plays on stream 1: the current number is the stream, the reserved one is the music.
    // A fade names the stream, so fading 2 leaves the music reserved, while fading 1 sets a length
    // of 40 on port 1 and clears the reservation to -1.
    SoundMgr_PlayBGM(2, -1.0f, -1.0f);
    ASSERT_EQ(SoundMgr_GetCurrentBGM(), 1);
    SoundMgr_StreamAutoFadeStart(2, 40, 0.0f, 1);
    EXPECT_EQ(SoundMgr_GetReservedBGM(), 2) << "a jingle's fade-out keeps the music";
    SoundMgr_StreamAutoFadeStart(1, 40, 0.0f, 1);
    EXPECT_EQ(QeSystemGetPort(1)->m_uFadeLength, 40u);
    EXPECT_EQ(QeAdxPortIsFadingToStop(1), 1);
    EXPECT_EQ(SoundMgr_GetReservedBGM(), -1);
    SoundTest_Exit();
    QeSePackage_ClearReceived();
}

// The boss hangs on a task of the member system, so it is deleted in TearDown, before the members
// are destroyed.
class RunnerHitBossTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete boss;
        EventDispatch::Clear();
    }
    // One list takes all four events, so a single comparison checks their order as well as their
    // number.
    struct Log {
        std::vector<std::string> events;
        void Start(void*) { events.push_back("start"); }
        // The event's argument points to the index of the starting phase.
        void PhaseStart(void* i) { events.push_back("phase " + std::to_string(*static_cast<int32_t*>(i))); }
        void PhaseEnd(void*) { events.push_back("phase end"); }
        void End(void*) { events.push_back("end"); }
    };
    RvTaskSystem system;
    BossBattleSystem* boss = nullptr;
};

TEST_F(RunnerHitBossTest, EnableStartsPhaseZeroAndNextPhaseWalksTheListToItsEnd) {
    EXPECT_EQ(GetBoss(), nullptr);
    EXPECT_EQ(UseNewRedemptionAttack(), 0);
    RvTask* root = new RvTask(&system);
    boss = BossBattleSystem::Create(root);
    BossBattlePhase first;
    first.kind = 1;
    BossBattlePhase second;
    second.kind = 4;
    second.resultKind = 2;
    second.cameraKind = 1;
    boss->m_phases = {first, second};
    Log log;
    EventDispatch::AddListener("OnBossBattleStart", &log, &Log::Start, 1);
    EventDispatch::AddListener("OnBossBattlePhaseStart", &log, &Log::PhaseStart, 1);
    EventDispatch::AddListener("OnBossBattlePhaseEnd", &log, &Log::PhaseEnd, 1);
    EventDispatch::AddListener("OnBossBattleEnd", &log, &Log::End, 1);
    EXPECT_EQ(boss->GetCurrentPhase(), nullptr);
    boss->Enable();
    ASSERT_NE(boss->GetCurrentPhase(), nullptr);
    EXPECT_EQ(boss->GetCurrentPhase()->kind, 1);
    // NextPhase returns 1 while a further phase exists. On the last one it returns 0 and makes the
    // battle inactive, with no current phase.
    EXPECT_EQ(boss->NextPhase(), 1);
    EXPECT_EQ(boss->GetPhaseIndex(), 1);
    EXPECT_EQ(boss->GetCurrentPhase()->kind, 4);
    EXPECT_EQ(boss->NextPhase(), 0);
    EXPECT_EQ(boss->IsActive(), 0);
    EXPECT_EQ(boss->GetCurrentPhase(), nullptr);
    // A phase ends before the next one starts, and the last phase ends before the battle does.
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "phase 0", "phase end", "phase 1", "phase end", "end"}));
    EXPECT_EQ(boss->GetPhase(-1), nullptr);
    EXPECT_EQ(boss->GetPhase(2), nullptr);
    // The log is a local that dies before TearDown deletes the boss, so its listeners must go
    // first.
    EventDispatch::RemoveOwner(&log);
}

TEST(RunnerHitServices, CameraTypesCreditFlagsAndTheClearingHandler) {
    // No camera is set up here: the change to type 3 leaves the type at 0.
    CameraChangeType(3, 36.0f);
    EXPECT_EQ(CameraGetType(), 0);
    EXPECT_EQ(CameraGetTypeObject(6), nullptr);

    {
        // The started flags live in the credit display.
        RvTaskSystem system;
        ASSERT_NE(CreditMgr_Create(new RvTask(&system)), nullptr);
        CreditMgr_SetStartedFlag(1, 1);
        // Index 5 is out of range: setting it is ignored and it reads back as 0 below.
        CreditMgr_SetStartedFlag(5, 1);
        EXPECT_EQ(CreditMgr_IsGameStarted(1), 1);
        EXPECT_EQ(CreditMgr_IsGameStarted(0), 0);
        EXPECT_EQ(CreditMgr_PayCredit(0, 0), 0) << "not ready, no credit engine";
        EXPECT_EQ(CreditMgr_IsGameStarted(5), 0);
        EXPECT_EQ(CreditMgr_ClearGameStart(), 1);
        EXPECT_EQ(CreditMgr_IsGameStarted(1), 0);
    }

    // Entities take the owner-tag counter at construction; the handler matches the tag only.
    TrackOwnerTagCounter = 41;
    auto* a = new TestEntity();
    TrackOwnerTagCounter = 42;
    auto* b = new TestEntity();
    EXPECT_EQ(a->GetOwnerTag(), 41);
    // The handler must accept a raise without a list of entries.
    EventDispatch::GenerateEvent("OnClearTrackForRespawn", nullptr);
    std::vector<TrackObjectEntry> entries(2);
    entries[0].ownerTag = 7;
    // Only b carries 42; tag 7 belongs to neither entity, so a, with 41, has to stay.
    entries[1].ownerTag = 42;
    EventDispatch::GenerateEvent("OnClearTrackForRespawn", &entries);
    EXPECT_FALSE(a->IsRemoved());
    EXPECT_TRUE(b->IsRemoved());
    a->Release();
    b->Release();
    // The counter is global, so it goes back to 1 for entities built by later tests.
    TrackOwnerTagCounter = 1;
    EXPECT_EQ(EventDispatch::Find("OnClearTrackForRespawn")->Count(), 0u) << "the entities stop listening";
    EventDispatch::Clear();
}

} // namespace
} // namespace runnerhit_test
