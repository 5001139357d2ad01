// The stage manager and its phases: the phase table and index, the chains of both cabinet modes
// driven by the runner's distance, the gate on an unready stage and a dead runner, and the
// track-event schedule.
#include "app/diff_mgr.h"
#include "script/resource_ids.h"
#include "app/event_dispatch.h"
#include "app/stage_mgr.h"
#include "app/stage_phase.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"
#include "runner/character.h"
#include "script_test_support.h"
#include "track/background_mgr.h"
#include "track/track_gen.h"
#include "track/track_info.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs the stage manager by hand: a test fills settings words, hands over a list of phases, starts
// the first one, then places the runner at chosen distances and updates the manager once for each.
// The outcome is read from the current phase, the phase index, the script signals and the numbers
// carried by the phase-change event. Setting the list selects a phase and StartFirstPhase enters
// it, two steps the tests keep apart. The settings record outlives a test, so the fixture saves it
// and puts it back.
class StageRootTask : public RvTask {
public:
    explicit StageRootTask(RvTaskSystem* system) : RvTask(system) {}
};

// Collects the phase numbers in the order they are announced. The event passes a pointer to an
// int32_t, which is read at once rather than kept.
struct Announcements {
    std::vector<int> numbers;
    void OnPhase(void* argument) { numbers.push_back(*static_cast<int32_t*>(argument)); }
};

// Takes the type first for readability, while the entry itself begins with start and length.
// Entry(STAGE_PHASE_A, 60, 300) describes a phase from distance 60 to 360.
StagePhaseEntry Entry(int type, float start, float length, int32_t mask = 0, float speed = 1.0f) {
    return StagePhaseEntry{start, length, mask, type, speed, 0};
}

// Holds a stage manager and a background manager under one task tree, plus a runner that is
// released separately from it.
class StageTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The record is copied before it is zeroed, so that TearDown can restore exactly what was
        // there and each test starts from known settings.
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        BackupMgr_Create(1080, 1920);
        SetWord(16, 0);  // redemption
        SetWord(20, 0);  // lives off
        SetWord(68, 0);  // short boss approach
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new StageRootTask(system_.get());
        mgr_ = StageMgr::Create(root_);
        ASSERT_NE(mgr_, nullptr);
        ASSERT_NE(CBackgroundMgr::Create(root_), nullptr);
        // Marks the stage as ready without loading a background; phases entered on an unready
        // stage make no announcement.
        g_pBackgroundMgr->m_ready = 1;
        runner_ = new Character(false, 0);
        EventDispatch::AddListener("OnStagePhaseChange", &seen_, &Announcements::OnPhase, 0);
        // The ends of the late phases are measured back from this track length, so the distances
        // expected below depend on 1800.
        TrackSetTotalLength(1800.0f);
    }
    void TearDown() override {
        // The listener points at a member of this fixture, so it is dropped before anything else
        // is taken apart.
        EventDispatch::Clear();
        runner_->Release();
        system_.reset();
        EXPECT_EQ(g_pStageMgr, nullptr);
        TrackSetTotalLength(0.0f);
        BackupMgr_Destroy();
        // Restored after the backup manager is gone, so the saved bytes are the last thing written
        // to the record.
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
        ScriptTest::TearDown();
    }
    // The offset is in bytes. memcpy writes the word without assuming alignment, and nothing
    // checks the offset against the record's size.
    static void SetWord(int offset, int32_t value) {
        std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
    }
    // One stage-manager frame at the run distance.
    void RunAt(float distance) {
        // The distance is set directly and the manager alone is updated, so the runner does not
        // move by itself and a test can jump to either side of a boundary.
        runner_->runDistance = distance;
        mgr_->Update();
    }

    uint8_t saved_[kBackupSettingsRecordSize] = {};
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
    StageMgr* mgr_ = nullptr;
    Character* runner_ = nullptr;
    Announcements seen_;
};

TEST_F(StageTest, PhaseIndexFromConstructionThroughListResetAndLeave) {
    // 9 is the index before any phase has been selected; the valid ones run from 0 to 8.
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 9);
    EXPECT_EQ(StageMgr_GetTrackInfo(), nullptr);
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_A, 0, 100), Entry(STAGE_PHASE_B, 100, 100)});
    // Selected, not entered: the first phase's index but no announcement.
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 1);
    EXPECT_EQ(mgr_->currentPhase, mgr_->FindPhase("PhaseA"));
    EXPECT_TRUE(seen_.numbers.empty());
    StageMgr_StartFirstPhase();
    EXPECT_EQ(seen_.numbers, std::vector<int>{1});
    float remaining = -1.0f;
    // The runner is still at distance 0 and the phase ends at 0 + 100, which leaves 100.
    EXPECT_EQ(StageMgr_GetPhaseRemaining(&remaining), 1);
    EXPECT_FLOAT_EQ(remaining, 100.0f);

    // Leaving clears the current phase but keeps its index, so code that asks for the index still
    // learns which phase came last.
    mgr_->LeavePhase();
    EXPECT_EQ(mgr_->currentPhase, nullptr);
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 1);
    EXPECT_EQ(StageMgr_GetPhaseRemaining(&remaining), 0);

    // A reset empties the phase table, creates the track info and sets the owner tag counter to 1,
    // yet leaves the index alone.
    StageMgr_ResetStage();
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 1);
    EXPECT_TRUE(mgr_->phases.empty());
    EXPECT_NE(StageMgr_GetTrackInfo(), nullptr);
    EXPECT_EQ(TrackOwnerTagCounter, 1);
}

TEST_F(StageTest, NextPhaseOnlyFromTheChainsIndices) {
    std::vector<StagePhaseEntry> all;
    for (int type = 0; type < STAGE_PHASE_COUNT; ++type) {
        // Fills in each type in turn, so index and type agree and the chain has no gaps.
        all.push_back(Entry(type, 100.0f * type, 100));
    }
    // Index 9 before any list: nothing moves.
    EXPECT_EQ(StageMgr_NextPhase(0), 9);
    EXPECT_EQ(StageMgr_HasNextPhase(), 0);
    StageMgr_SetPhaseList(all);
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 0);
    // Each call moves on by one and returns the new index, from 1 up to 8.
    for (int expected = 1; expected <= 8; ++expected) {
        EXPECT_EQ(StageMgr_HasNextPhase(), 1);
        EXPECT_EQ(StageMgr_NextPhase(0), expected);
    }
    // At PhaseH nothing follows.
    EXPECT_EQ(StageMgr_HasNextPhase(), 0);
    EXPECT_EQ(StageMgr_NextPhase(0), 8);
    EXPECT_EQ(mgr_->currentPhase, mgr_->FindPhase("PhaseH"));
}

TEST_F(StageTest, ListEntriesOutsideTheTypesAreSkipped) {
    // A first entry of type 9 creates nothing, so nothing is current and the index stays.
    StageMgr_SetPhaseList({Entry(9, 0, 100), Entry(STAGE_PHASE_A, 0, 100), Entry(-1, 0, 1)});
    // Types 9 and -1 create no phase, which leaves PhaseA as the single entry of the table.
    ASSERT_EQ(mgr_->phases.size(), 1u);
    // Selection looks at the first entry alone. It does not fall through to PhaseA, although that
    // phase exists.
    EXPECT_EQ(mgr_->currentPhase, nullptr);
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 9);
    StageMgr_StartFirstPhase();  // first type 0: no PhaseHTP in the table
    EXPECT_EQ(mgr_->currentPhase, nullptr);
    // Duplicate names: the last entry wins.
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_A, 500, 10)});
    EXPECT_FLOAT_EQ(mgr_->FindPhase("PhaseA")->start, 500.0f);
    // Names are matched with their case.
    EXPECT_EQ(mgr_->FindPhase("phasea"), nullptr);
}

TEST_F(StageTest, RedemptionChainAnnouncesOneToFiveAndLeavesAtTheBossApproach) {
    std::vector<StagePhaseEntry> list = {Entry(STAGE_PHASE_HTP, 0, 60), Entry(STAGE_PHASE_A, 60, 300),
                                         Entry(STAGE_PHASE_B, 360, 300), Entry(STAGE_PHASE_C, 660, 300),
                                         Entry(STAGE_PHASE_D, 960, 300), Entry(STAGE_PHASE_E, 1260, 300)};
    // Created so that the test can see the boss battle being enabled when PhaseE is left.
    ASSERT_NE(BossBattleSystem::Create(root_), nullptr);
    StageMgr_SetPhaseList(list);
    StageMgr_StartFirstPhase();
    // A phase hands over once the distance reaches its end: 59.9 keeps PhaseHTP, and exactly 60
    // enters PhaseA. PhaseHTP itself announces nothing, hence the numbers 1 to 5.
    const float steps[] = {59.9f, 60, 360, 660, 960, 1260};
    for (float d : steps) {
        RunAt(d);
    }
    EXPECT_EQ(seen_.numbers, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 5);
    // PhaseE runs to the track's end less 9 pieces x 16 and the goal margin.
    StagePhase* e = mgr_->currentPhase;
    ASSERT_EQ(e, mgr_->FindPhase("PhaseE"));
    // 1800 - 9 x 16 - 34.578425 = 1621.4216. The 1260 + 300 = 1560 from the list plays no part in
    // this end.
    EXPECT_FLOAT_EQ(e->GetEndDistance(), 1621.4216f);
    RunAt(1621.4f);
    EXPECT_EQ(mgr_->currentPhase, e);
    EXPECT_FALSE(ScriptMgr_CheckSignal(14));
    RunAt(1621.43f);
    EXPECT_EQ(mgr_->currentPhase, nullptr);
    // The index stays at 5 although 6 is announced: the boss approach has a number for listeners
    // but is not a phase of this chain.
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 5);
    EXPECT_EQ(seen_.numbers.back(), 6);
    EXPECT_TRUE(ScriptMgr_CheckSignal(14));
    EXPECT_EQ(GetBossBattleSystem()->m_enableCount, 1);
    // Further frames change nothing.
    RunAt(1800.0f);
    // With no current phase there is nothing left to hand over, so passing the track's end adds no
    // announcement.
    EXPECT_EQ(seen_.numbers.size(), 6u);
}

TEST_F(StageTest, RedemptionBossApproachWithOption68) {
    SetWord(68, 1);
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_E, 1260, 300)});
    StageMgr_StartFirstPhase();
    // With the word at 68 set, the approach takes 20 pieces instead of 9: 1800 - 20 x 16 -
    // 34.578425 = 1445.4216.
    EXPECT_FLOAT_EQ(mgr_->currentPhase->GetEndDistance(), 1445.4216f);
}

TEST_F(StageTest, ArcadeChainStopsAfterPhaseBFortySixPastItsEnd) {
    SetWord(16, 1);
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_A, 0, 100), Entry(STAGE_PHASE_B, 100, 100),
                           Entry(STAGE_PHASE_C, 200, 100)});
    StageMgr_StartFirstPhase();
    RunAt(100.0f);
    StagePhase* b = mgr_->currentPhase;
    ASSERT_EQ(b, mgr_->FindPhase("PhaseB"));
    // In arcade mode PhaseB ends at 100 + 100 + 46 = 246, and its length to the end is 246 - 100 =
    // 146. PhaseA got no such extension and handed over at exactly 100.
    EXPECT_FLOAT_EQ(b->GetEndDistance(), 246.0f);
    EXPECT_FLOAT_EQ(b->GetLengthToEnd(), 146.0f);
    RunAt(245.9f);
    EXPECT_EQ(mgr_->currentPhase, b);
    RunAt(246.0f);
    // PhaseC is in the list, but reaching the end of PhaseB does not enter it; the chain waits
    // with index 2.
    EXPECT_EQ(mgr_->currentPhase, nullptr);
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 2);
    // The track generator moves the chain on itself.
    EXPECT_EQ(StageMgr_NextPhase(0), 3);
    EXPECT_EQ(seen_.numbers, (std::vector<int>{1, 2, 3}));
}

TEST_F(StageTest, ArcadePhaseFSignalsTheGoalWhenLeft) {
    SetWord(16, 1);
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_E, 0, 100), Entry(STAGE_PHASE_F, 100, 100)});
    StageMgr_StartFirstPhase();
    // In this mode PhaseE ends where the list says, at 0 + 100, not near the end of the track as
    // in redemption.
    RunAt(100.0f);
    ASSERT_EQ(mgr_->currentPhase, mgr_->FindPhase("PhaseF"));
    // PhaseF takes its end from the track: 1800 less the goal margin gives about 1765.42, whatever
    // length the list holds.
    EXPECT_NEAR(mgr_->currentPhase->GetEndDistance(), 1800.0f - 34.578425f, 1e-3f);
    RunAt(1800.0f);
    EXPECT_EQ(mgr_->currentPhase, nullptr);
    // Leaving PhaseF announces 7, one past its own number, along with signal 14.
    EXPECT_EQ(seen_.numbers, (std::vector<int>{5, 6, 7}));
    EXPECT_TRUE(ScriptMgr_CheckSignal(14));
}

TEST_F(StageTest, PhasesGAndHNeverHandOver) {
    for (int type : {STAGE_PHASE_G, STAGE_PHASE_H}) {
        // Drops the phases of the previous round, so that the second type starts from an empty
        // table.
        StageMgr_ResetStage();
        StageMgr_SetPhaseList({Entry(type, 0, 10), Entry(STAGE_PHASE_A, 10, 10)});
        StageMgr_StartFirstPhase();
        StagePhase* phase = mgr_->currentPhase;
        // Far beyond the listed end of 10, so any test of distance would have handed over.
        RunAt(1.0e6f);
        EXPECT_EQ(mgr_->currentPhase, phase) << type;
    }
    EXPECT_TRUE(seen_.numbers.empty());
}

TEST_F(StageTest, LengthToEndIsNeverNegative) {
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_A, 100, 50)});
    // Starts at -1 so that a query that wrote nothing could not pass for a clamped 0.
    float net = -1.0f;
    StageMgr_SetPhaseEnd("PhaseA", 40.0f);
    ASSERT_EQ(StageMgr_GetPhaseRemainingNet(&net), 1);
    // The end of 40 lies before the start of 100; the difference of -60 is cut to 0. Once the
    // start moves to 10, the same query gives 40 - 10 = 30.
    EXPECT_EQ(net, 0.0f);
    StageMgr_SetPhaseStart("PhaseA", 10.0f);
    StageMgr_GetPhaseRemainingNet(&net);
    EXPECT_FLOAT_EQ(net, 30.0f);
}

TEST_F(StageTest, SilentPhasesStillApplyTheirSettings) {
    struct Case {
        const char* what;
        int ready;
        int lives;
        int dead;
        int finished;
        bool announces;
    } cases[] = {
        {"unready stage", 0, 0, 0, 0, false},
        {"dead runner, lives on", 1, 1, 1, 0, false},
        {"finished death, lives on", 1, 1, 0, 1, false},
        {"dead runner, lives off", 1, 0, 1, 0, true},
        {"live runner, lives on", 1, 1, 0, 0, true},
    };
    // Death silences a phase only with lives on, and either the dead flag or the finished death is
    // enough. An unready stage silences it regardless.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen_.numbers.clear();
        g_pBackgroundMgr->m_ready = c.ready;
        SetWord(20, c.lives);
        runner_->dead = c.dead;
        runner_->deathFinished = c.finished;
        // Put back to 1 in each round, so the 1.25 checked below must come from this round's
        // PhaseA.
        runner_->speedRate = 1.0f;
        StageMgr_ResetStage();
        StageMgr_SetPhaseList({Entry(STAGE_PHASE_A, 0, 100, 0, 1.25f), Entry(STAGE_PHASE_B, 100, 100)});
        StageMgr_StartFirstPhase();
        EXPECT_FLOAT_EQ(runner_->speedRate, 1.25f);
        EXPECT_EQ(!seen_.numbers.empty(), c.announces);
        // The hand-over test runs whether the phase is silent or not.
        RunAt(100.0f);
        EXPECT_EQ(mgr_->currentPhase, mgr_->FindPhase("PhaseB"));
    }
}

TEST_F(StageTest, TrackEventsScheduleMoveRemoveAndCount) {
    // Without track info nothing happens.
    TrackObjectEntry entry;
    entry.kindMask = TRACK_KIND_EVENT;
    entry.ownerTag = 7;
    // There is no track info yet, so this event is dropped; the count of four nodes below does not
    // include it.
    StageMgr_AddTrackEvent(10.0f, entry);
    StageMgr_ResetStage();
    TrackInfo* info = StageMgr_GetTrackInfo();
    ASSERT_NE(info, nullptr);
    StageMgr_AddTrackEvent(10.0f, entry);
    StageMgr_AddTrackEvent(150.0f, entry);
    TrackObjectEntry other = entry;
    other.ownerTag = 8;
    StageMgr_AddTrackEvent(120.0f, other);
    StageMgr_AddTrackEvent(199.5f, other);  // after end - 1 of the second phase
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_A, 0, 100), Entry(STAGE_PHASE_B, 100, 100)});
    StageMgr_CountPhaseObjects();
    // PhaseA holds the event at 10; PhaseB holds those at 120 and 150. The one at 199.5 lies past
    // 200 - 1 = 199 and is left out.
    EXPECT_EQ(mgr_->FindPhase("PhaseA")->objectCount, 1);
    EXPECT_EQ(mgr_->FindPhase("PhaseB")->objectCount, 2);

    // A move for an owner without events changes nothing.
    TrackObjectEntry stranger = entry;
    stranger.ownerTag = 99;
    StageMgr_QueueTrackEvent(50.0f, stranger);
    // Counts are stored in the phases and do not follow the schedule by themselves, so each change
    // to the events needs a new count.
    StageMgr_CountPhaseObjects();
    EXPECT_EQ(mgr_->FindPhase("PhaseA")->objectCount, 1);
    EXPECT_EQ(info->GetTree().nodes.size(), 4u);

    // Owner 8's first event moves into the first phase.
    StageMgr_QueueTrackEvent(50.0f, other);
    StageMgr_CountPhaseObjects();
    // Owner 8's event leaves 120 for 50, so PhaseA has 10 and 50, PhaseB has 150, and the sum
    // stays at 3.
    EXPECT_EQ(mgr_->FindPhase("PhaseA")->objectCount + mgr_->FindPhase("PhaseB")->objectCount, 3);

    StageMgr_RemoveTrackEvents(8);
    StageMgr_CountPhaseObjects();
    // What remains belongs to owner 7: the events at 10 and 150, one in each phase.
    EXPECT_EQ(mgr_->FindPhase("PhaseA")->objectCount, 1);
    EXPECT_EQ(mgr_->FindPhase("PhaseB")->objectCount, 1);
}

struct ScriptSignals {
    std::vector<int> raised;
    void OnSignal(int signal) { raised.push_back(signal); }
};

TEST_F(StageTest, StageZeroBuildsTheModesBackgroundAndWaitsForTheGameEnd) {
    const struct {
        int32_t mode;
        int32_t stage;
    } cases[] = {{0, BG_STAGE_REDEMPTION}, {1, BG_STAGE_1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetWord(16, c.mode);
        // A fresh script state for each mode, which is why the resource ids and the listener are
        // set up again after it.
        ScriptMgr_Reset();
        capture.Clear();
        ScriptRegisterResourceIds();  // as the scene manager does
        ScriptSignals signals;
        // Attached before the script is loaded, because loading already runs it far enough to
        // raise signal 5.
        ScriptMgr_AddSignalListener(K::UTILITY::Delegate1<int, void>(&signals, &ScriptSignals::OnSignal));
        // An impossible type, so the stage left by the previous mode cannot satisfy the check.
        g_pBackgroundMgr->m_stageType = -1;
        ASSERT_TRUE(ScriptMgr_LoadCoroutine("../fs/script/Stage0.lua"));
        EXPECT_EQ(g_pBackgroundMgr->m_stageType, c.stage);
        EXPECT_NE(StageMgr_GetTrackInfo(), nullptr);  // the background's stage build resets the stage
        EXPECT_EQ(signals.raised, std::vector<int>{5});
        EXPECT_TRUE(capture.Contains("Scene0 START\n")) << capture.Text();
        // The script is waiting for the game to end, so frames without signal 11 raise nothing
        // more.
        for (int frame = 0; frame < 3; ++frame) {
            ScriptMgr_FrameStep();
        }
        EXPECT_EQ(signals.raised, std::vector<int>{5});
        ScriptMgr_SendSignal(11);
        ScriptMgr_FrameStep();
        // Sending 11 releases the wait, and the script answers with 12 in the next frame.
        EXPECT_EQ(signals.raised, (std::vector<int>{5, 12}));
        EXPECT_EQ(lua_status(ScriptMgr_GetState()), 0);
    }
}

TEST(StageMgrFree, DefaultsWithoutAStageManager) {
    ASSERT_EQ(g_pStageMgr, nullptr);
    float out = 3.0f;
    EXPECT_EQ(StageMgr_GetPhaseIndex(), 9);
    // Without a manager the argument comes straight back, so 4 is an echo and not a phase that was
    // reached.
    EXPECT_EQ(StageMgr_NextPhase(4), 4);
    EXPECT_EQ(StageMgr_HasNextPhase(), 0);
    EXPECT_EQ(StageMgr_GetPhaseRemaining(&out), 0);
    EXPECT_EQ(StageMgr_GetPhaseRemainingNet(&out), 0);
    // The failed queries leave the caller's variable untouched, so the return value must be
    // checked before using it.
    EXPECT_EQ(out, 3.0f);
    EXPECT_EQ(StageMgr_GetTrackInfo(), nullptr);
    // The calls from here on have no result to compare; they must simply return when there is no
    // manager.
    StageMgr_SetPhaseList({Entry(STAGE_PHASE_A, 0, 1)});
    StageMgr_StartFirstPhase();
    StageMgr_ResetStage();
    StageMgr_CountPhaseObjects();
    StageMgr_RemoveTrackEvents(1);
    EXPECT_EQ(StageMgr_SetPieceObjectFlag(1), 0);
}

}  // namespace
