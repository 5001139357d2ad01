// The track object index, the background's stage ready check and the boss battle system's
// approach count and start signal.
#include "app/event_dispatch.h"
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"
#include "track/background_mgr.h"
#include "track/track_gen.h"
#include "track/track_info.h"

#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

// Fills in the tag, kind and lane only. The object pointer keeps the type's default, so a test
// that cares about it sets it afterwards.
TrackObjectEntry Entry(int32_t owner, int32_t kind, int32_t lane = -1) {
    TrackObjectEntry e;
    e.ownerTag = owner;
    e.kindMask = kind;
    e.lane = lane;
    return e;
}

// Keeps the order of the hits, so comparing the result checks the sorting as well as the
// selection.
std::vector<float> Distances(const std::vector<TrackObjectHit>& hits) {
    std::vector<float> d;
    for (const TrackObjectHit& h : hits) {
        d.push_back(h.distance);
    }
    return d;
}

// Each case fills a fresh index, applies at most one move or removal, and compares one range
// query.
TEST(TrackInfoTest, EventQueriesOverAddMoveAndRemove) {
    struct Add {
        int32_t owner;
        int32_t kind;
        float distance;
    };
    enum Op { kNone, kMove, kRemove };
    const struct {
        const char* name;
        std::vector<Add> adds;
        Op op;
        int32_t owner;  // of the move or removal
        float moveTo;
        float from, to;
        std::vector<float> expected;
    } cases[] = {
        {"empty tree", {}, kNone, 0, 0, 0, 100, {}},
        {"sorted whatever the order", {{1, 0x400, 30}, {2, 0x400, 10}, {3, 0x400, 20}}, kNone, 0, 0, 0, 100,
         {10, 20, 30}},
        {"range ends are inside", {{1, 0x400, 10}, {2, 0x400, 20}, {3, 0x400, 30}}, kNone, 0, 0, 10, 20, {10, 20}},
        {"other kinds are left out", {{1, 0x400, 10}, {2, 0x20, 20}, {3, 0x401, 30}}, kNone, 0, 0, 0, 100, {10, 30}},
        {"equal distances are both found", {{1, 0x400, 15}, {2, 0x400, 15}}, kNone, 0, 0, 0, 100, {15, 15}},
        {"move takes the owner's first entry", {{1, 0x400, 10}, {2, 0x400, 20}}, kMove, 2, 50, 0, 100, {10, 50}},
        {"move of an absent owner changes nothing", {{1, 0x400, 10}}, kMove, 9, 50, 0, 100, {10}},
        {"remove keeps the others", {{1, 0x400, 10}, {2, 0x400, 20}, {1, 0x400, 30}, {3, 0x400, 40}}, kRemove, 1, 0, 0,
         100, {20, 40}},
        {"remove of an absent owner", {{1, 0x400, 10}}, kRemove, 7, 0, 0, 100, {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackInfo info;
        for (const Add& a : c.adds) {
            info.AddObject(Entry(a.owner, a.kind), a.distance);
        }
        if (c.op == kMove) {
            // The entry passed in serves to name the owner and carry the new lane; the distance is
            // the second argument. Moving owner 2 from 20 to 50 turns {10, 20} into {10, 50}.
            info.MoveObject(Entry(c.owner, 0x400, 2), c.moveTo);
        } else if (c.op == kRemove) {
            // Takes out every entry of the owner, unlike the move, which stops at the first: owner
            // 1 at 10 and 30 goes, leaving 20 and 40.
            info.RemoveObjectsOfOwner(c.owner);
        }
        std::vector<TrackObjectHit> hits;
        // Kind 1024 is 0x400 and is tested as a bit, so 0x401 is found and 0x20 is not. Both ends
        // of the range count as inside.
        info.FindKind1024InRange(&hits, c.from, c.to);
        EXPECT_EQ(Distances(hits), c.expected);
    }
}

// Adding rising distances makes a chain with the first entry at its root. The sixteenth insertion
// rebuilds the tree and sets the count back to 0. With distances 0 to 15 the new root is the entry
// at position 16 / 2 = 8.
TEST(TrackInfoTest, SixteenthInsertionRebalancesAroundTheMiddle) {
    TrackInfo info;
    for (int i = 0; i < 15; ++i) {
        info.AddObject(Entry(i + 1, 0x400), static_cast<float>(i));
    }
    EXPECT_EQ(info.GetRoot()->distance, 0.0f) << "a chain until the rebalance";
    EXPECT_EQ(info.GetInsertCount(), 15);
    info.AddObject(Entry(16, 0x400), 15.0f);
    EXPECT_EQ(info.GetInsertCount(), 0);
    EXPECT_EQ(info.GetRoot()->distance, 8.0f);
    // The rebuilt tree must still answer in order, and across the left side of the new root.
    std::vector<TrackObjectHit> hits;
    info.FindKind1024InRange(&hits, 3.0f, 5.0f);
    EXPECT_EQ(Distances(hits), (std::vector<float>{3, 4, 5}));
}

TEST(TrackInfoTest, MovedEntryTakesTheNewLaneAndRemovedNodesStayAllocated) {
    TrackInfo info;
    int object = 0;
    TrackObjectEntry e = Entry(4, 0x400, 0);
    e.object = &object;
    info.AddObject(e, 12.0f);
    // This entry has no object of its own, yet the hit below still carries the first one's
    // pointer: a move changes distance and lane and keeps the rest.
    info.MoveObject(Entry(4, 0x400, 2), 14.0f);
    std::vector<TrackObjectHit> hits;
    info.FindKind1024InRange(&hits, 0.0f, 100.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].lane, 2);
    EXPECT_EQ(hits[0].ownerTag, 4);
    EXPECT_EQ(hits[0].object, &object);
    EXPECT_EQ(hits[0].kind, 0x400);
    info.RemoveObjectsOfOwner(4);
    EXPECT_EQ(info.GetRoot(), nullptr);
    // Removal unlinks the node but leaves it in the pool. The size of 1 also shows that the move
    // took no second node.
    EXPECT_EQ(info.GetTree().nodes.size(), 1u);
}

TEST(TrackWorldTest, OwnerTagCounterAndTotalLength) {
    // Any value other than 1 will do here, so that the reset is seen to change something.
    TrackOwnerTagCounter = 41;
    TrackResetOwnerTagCounter();
    EXPECT_EQ(TrackOwnerTagCounter, 1);
    TrackSetTotalLength(1800.0f);
    EXPECT_FLOAT_EQ(TrackGetTotalLength(), 1800.0f);
    // The length is global, so it goes back to 0 for the tests that follow.
    TrackSetTotalLength(0.0f);
    EXPECT_EQ(TrackGetPieceCount(), 0);
    EXPECT_EQ(TrackGetPiece(0), nullptr);
}

// Puts a background manager under a root task on top of the script fixture, which supplies the
// signals the stages raise.
class BackgroundTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        ASSERT_NE(CBackgroundMgr::Create(root_), nullptr);
    }
    void TearDown() override {
        // Destroying the task system takes the manager with it and clears the global pointer. This
        // comes before the script side is torn down.
        system_.reset();
        EXPECT_EQ(g_pBackgroundMgr, nullptr);
        ScriptTest::TearDown();
    }

    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

TEST_F(BackgroundTest, StageIsReadyOnTheUpdateAfterItsRunIsBuilt) {
    const struct {
        const char* name;
        int32_t type;
        bool signalAtCreation;
        bool signalWhenReady;
        bool becomesReady;
    } cases[] = {
        {"stage one", BG_STAGE_1, false, true, true},
        {"stage two", BG_STAGE_2, false, false, true},
        {"tutorial", BG_STAGE_TUTORIAL, false, false, true},
        {"redemption", BG_STAGE_REDEMPTION, true, false, true},
        {"unknown type", 9, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set beforehand so that the 0 expected below proves that the creation clears the flag.
        g_pBackgroundMgr->m_ready = 1;
        BackgroundCreateStage(c.type, 5);
        EXPECT_EQ(BackgroundIsStageReady(), 0) << "cleared by the creation";
        EXPECT_EQ(g_pBackgroundMgr->m_stageType, c.type);
        EXPECT_EQ(g_pBackgroundMgr->m_stageValue, 5);
        // Reading a signal also consumes it: the redemption stage answers true here and must
        // answer false at the check that opens the loop, with nothing run in between.
        EXPECT_EQ(ScriptMgr_CheckSignal(13), c.signalAtCreation);
        // The run is built over a few update passes; the flag follows the pass after it is done.
        for (int i = 0; i < 32 && BackgroundIsStageReady() == 0; ++i) {
            // Checked ahead of each pass, so a signal raised by the pass that finishes the run is
            // left for the check after the loop. The unknown type never becomes ready and leaves
            // the loop by the limit of 32.
            EXPECT_FALSE(ScriptMgr_CheckSignal(13)) << "not before the run is built";
            system_->RunUpdate();
        }
        EXPECT_EQ(BackgroundIsStageReady(), c.becomesReady ? 1 : 0);
        EXPECT_EQ(ScriptMgr_CheckSignal(13), c.signalWhenReady);
        system_->RunUpdate();
        EXPECT_FALSE(ScriptMgr_CheckSignal(13)) << "raised once";
        BackgroundClearParts();
        EXPECT_EQ(BackgroundIsStageReady(), 0);
        system_->RunUpdate();
        EXPECT_EQ(BackgroundIsStageReady(), 0) << "cleared parts build nothing";
    }
}

TEST_F(BackgroundTest, WithoutManagerNothingIsReady) {
    // The manager goes with its task system, so the calls below run against a null global. The
    // second reset in TearDown then finds nothing to do.
    system_.reset();
    BackgroundCreateStage(BG_STAGE_1, 0);
    BackgroundClearParts();
    EXPECT_EQ(BackgroundIsStageReady(), 0);
    EXPECT_EQ(BackgroundGetTheme(), 0);
}

// Saves the whole settings record, since the tests write options into it, and counts battle start
// events.
class BossTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        EventDispatch::AddListener("OnBossBattleStart", this, &BossTest::OnStart, 0);
    }
    void TearDown() override {
        // The listener points at this fixture object, which is destroyed after the test, so it has
        // to be removed first.
        EventDispatch::RemoveOwner(this);
        EventDispatch::Clear();
        system_.reset();
        EXPECT_EQ(GetBossBattleSystem(), nullptr);
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
    }
    // Offsets are in bytes. Copying the value avoids any demand on the alignment of the record.
    static void SetWord(int offset, int32_t value) {
        std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
    }
    void OnStart(void*) { starts_ += 1; }

    uint8_t saved_[kBackupSettingsRecordSize];
    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
    int starts_ = 0;
};

// The option is looked at in mode 0 alone, where 1 gives 20 pieces and 0 gives 9.
TEST_F(BossTest, ApproachCountFollowsTheRedemptionOption) {
    const struct {
        int32_t gameMode;
        int32_t option68;
        int32_t expected;
    } cases[] = {
        {0, 1, 20},
        {0, 0, 9},
        {1, 1, 9},  // the option counts only in redemption mode
    };
    for (const auto& c : cases) {
        // Folds both settings into one number for the failure message: 1, 0 and 11 for the three
        // cases.
        SCOPED_TRACE(c.gameMode * 10 + c.option68);
        SetWord(16, c.gameMode);
        SetWord(68, c.option68);
        EXPECT_EQ(BossApproachPieceCount(), c.expected);
        // The system takes its piece count when it is created, so the settings must be written
        // before this.
        BossBattleSystem* boss = BossBattleSystem::Create(root_);
        ASSERT_NE(boss, nullptr);
        EXPECT_EQ(boss->m_approachPieceCount, c.expected);
        boss->Kill();
        // Kill is followed by a sweep so that the global pointer is cleared. Otherwise the next
        // case's Create would answer the old system with the old count.
        system_->Sweep();
        EXPECT_EQ(GetBossBattleSystem(), nullptr);
    }
}

TEST_F(BossTest, EnableRaisesTheStartOnlyWithoutACurrentPhase) {
    EXPECT_EQ(GetBossBattleSystem(), nullptr);
    BossBattleSystem_Stop();  // nothing without a system
    BossBattleSystem* boss = BossBattleSystem::Create(root_);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(BossBattleSystem::Create(root_), boss) << "one system at a time";
    EXPECT_EQ(GetBossBattleSystem(), boss);
    boss->Prepare();
    EXPECT_EQ(boss->IsActive(), 0);
    boss->Enable();
    // The count is read with no update pass between, so Enable calls the listener directly.
    EXPECT_EQ(starts_, 1);
    // Index 0 is a real phase; -1 stands for none.
    boss->m_phaseIndex = 0;  // a phase is current
    boss->Enable();
    EXPECT_EQ(starts_, 1);
    boss->m_phaseIndex = -1;
    BossBattleSystem_Stop();
    boss->Enable();
    // After a stop, with no phase current, enabling raises the event a second time.
    EXPECT_EQ(starts_, 2);
}

} // namespace
