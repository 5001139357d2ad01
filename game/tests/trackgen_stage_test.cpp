// Stage creation hands the generator its budget and start gap; the incremental builds reach
// completion; the boss stage lays boss templates to cover each distance phase.
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "rovane/rv_task.h"
#include "track/background_mgr.h"
#include "track/gameplay_template.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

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

// Adds a task system and a background manager to the script fixture, so a stage can be built by
// running update passes.
class TrackGenStage : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        ASSERT_NE(CBackgroundMgr::Create(root_), nullptr);
    }
    // Undone in the reverse order of SetUp: the hook and the task system go first, and the script
    // fixture last.
    void TearDown() override {
        TrackGenInstallAnalyzerHook(nullptr);
        system_.reset();
        TrackGenShutdown();
        ScriptTest::TearDown();
    }
    // Update passes until the stage is ready; the passes taken, -1 when it never is.
    int RunUntilReady() {
        // Readiness is asked before each pass, so a stage that is ready at once gives 0, and the
        // largest count returned is 63.
        for (int i = 0; i < 64; ++i) {
            if (BackgroundIsStageReady()) return i;
            system_->RunUpdate();
        }
        return -1;
    }

    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

// The order of the cases matters: the first three share stage data, and the comparisons with
// BG_STAGE_BOSS rely on those three types having the lowest values.
TEST_F(TrackGenStage, StageTypesHandTheirBudgetAndStartGap) {
    const struct {
        int32_t type;
        int planned;
        float gap;
    } cases[] = {
        {BG_STAGE_1, 1345, 0.0f},
        {BG_STAGE_2, 810, 126.7376f},
        {BG_STAGE_BOSS, 2000, 126.7376f},
        {BG_STAGE_TUTORIAL, 800, 0.0f},
        {BG_STAGE_DEMO1, 800, 0.0f},
        {BG_STAGE_BOSSDEMO, 800, 0.0f},
        {BG_STAGE_REDEMPTION, 1380, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The second and boss stages keep the first stage's data; every other type starts afresh.
        if (c.type > BG_STAGE_BOSS) BackgroundDestroyStage();
        ZeRandIntSetState(11);
        BackgroundCreateStage(c.type, 0);
        EXPECT_EQ(TrackGenGetState()->plannedLength, c.planned);
        // These three types are only started by the creation call and are built by the later
        // update passes. The other types are already complete when BackgroundCreateStage returns.
        if (c.type <= BG_STAGE_BOSS) {
            EXPECT_FLOAT_EQ(TrackGenGetState()->startGap, c.gap);
            EXPECT_EQ(BackgroundGetTrackGenerator()->GetBuildState(), TRACKGEN_START);
        } else {
            EXPECT_TRUE(BackgroundGetTrackGenerator()->IsComplete());
        }
        // The result is dropped on purpose: asking takes up a signal left by the previous case, so
        // the check after the passes sees only what this stage raised.
        ScriptMgr_CheckSignal(13);
        int passes = RunUntilReady();
        EXPECT_GE(passes, 1);
        EXPECT_EQ(ScriptMgr_CheckSignal(13), c.type == BG_STAGE_1);
        // One more pass shows that the signal is raised once for the first stage and not again on
        // each update.
        system_->RunUpdate();
        EXPECT_FALSE(ScriptMgr_CheckSignal(13));
        ASSERT_GT(TrackGetPieceCount(), 1);
        if (c.type == BG_STAGE_2 || c.type == BG_STAGE_BOSS) {
            const TrackRunPiece* gap = TrackGetPiece(0);
            const TrackRunPiece* start = TrackGetPiece(1);
            EXPECT_TRUE(gap->IsEmptyAir());
            EXPECT_NEAR(gap->GetLaneLength(1), 126.7376f, 1e-3f);
            EXPECT_EQ(start->piece->shape, TRACK_SHAPE_TRACK_START);
            EXPECT_NEAR(start->startDistance, 126.7376f, 1e-3f);
        }
        if (c.type != BG_STAGE_2) {
            EXPECT_TRUE(TrackPieceListIsLoaded());
        }
        const TrackRunPiece* last = TrackGetPiece(TrackGetPieceCount() - 1);
        EXPECT_EQ(last->piece->shape, TRACK_SHAPE_TRACK_END);
    }
    BackgroundClearParts();
    EXPECT_EQ(TrackGetPieceCount(), 0);
    EXPECT_EQ(TrackGetPiece(0), nullptr);
}

// Length of every boss-template placement, in order.
std::vector<float> g_bossPlacements;
// Adds up all pieces of one placement, so a template made of several pieces is one entry.
// Placements of other template types are ignored.
void RecordBoss(const std::vector<TrackPieceRequest>&, const std::vector<TrackRunPiece*>& placed,
                GameplayTemplate* t) {
    if (t == nullptr || t->GetType() != GT_TYPE_BOSS_BATTLE) return;
    float len = 0.0f;
    for (const TrackRunPiece* r : placed) len += r->GetLaneLength(1);
    g_bossPlacements.push_back(len);
}

TEST_F(TrackGenStage, BossStageCoversEachDistancePhase) {
    BossBattleSystem* boss = BossBattleSystem::Create(root_);
    ASSERT_NE(boss, nullptr);
    // Templates and pieces are loaded by hand because this test does not go through
    // BackgroundCreateStage.
    GameplayTemplateReadAll();
    TrackLoadPieceList(0);
    // Arcade phases as the battle system prepares them, with the boss template located.
    boss->m_phases.clear();
    auto add = [&](const char* name, int kind, float duration) {
        BossBattlePhase p;
        p.name = name;
        p.kind = kind;
        p.duration = duration;
        boss->m_phases.push_back(p);
    };
    add("Arrive", 0, 1.0f);
    add("Intro", 1, 5.0f);
    add("Attack Missle", 4, 4.0f);
    add("Transition to Vulnerable", 7, 2.0f);
    add("Vulnerable", 8, 15.0f);
    add("Finish", 10, 2.0f);
    // The index counts boss battle templates only, not positions in the whole list. If the list
    // held another type, a boss template, another type and then bossstraight1, the result would be
    // 1.
    int ordinal = 0, found = -1;
    for (const auto& t : GameplayTemplateGetAll()) {
        if (t->GetType() != GT_TYPE_BOSS_BATTLE) continue;
        if (std::strstr(t->GetName(), "bossstraight1")) {
            found = ordinal;
            break;
        }
        ++ordinal;
    }
    ASSERT_GE(found, 0);
    for (BossBattlePhase& p : boss->m_phases) {
        p.bossTemplateIndex = found;
        p.bossTemplateCount = 1;
    }
    g_bossPlacements.clear();
    TrackGenInstallAnalyzerHook(RecordBoss);
    g_pBackgroundMgr->m_stageType = BG_STAGE_BOSS;
    TrackGenerator* gen = BackgroundGetTrackGenerator();
    gen->Start(1, 2000, 0, 126.7376f);
    // The boss stage is stepped directly, without update passes, and the cap of 16 keeps a stuck
    // build from looping forever.
    for (int i = 0; i < 16 && !gen->IsComplete(); ++i) gen->StepBossStage();
    ASSERT_TRUE(gen->IsComplete());

    const float speed = 35.0f;
    // Arrive takes the opening: the gap, TrackStart and EmptyStandards of at least 16 units.
    EXPECT_GE(boss->m_phases[0].trackLength, 126.7376f + 16.0f);
    // Runs on across the phases, because each phase's placements follow those of the phase before
    // it in the recorded list.
    size_t next = 0;
    for (size_t i = 1; i < 4; ++i) {
        const BossBattlePhase& p = boss->m_phases[i];
        // Seconds become distance at 35 units each: Intro needs 175, Attack Missle 140, and the
        // kind 7 transition 70 + 32 = 102.
        float need = speed * p.duration + (p.kind == 7 ? 32.0f : 0.0f);
        SCOPED_TRACE(p.name);
        EXPECT_GE(p.trackLength, need);
        // The fewest placements: without the last one the phase would fall short.
        float sum = 0.0f;
        float lastOne = 0.0f;
        // Replays the filling from the recorded lengths. If each placement were 64 long, a need of
        // 175 would take three for 192, and dropping the last would leave 128, which is too short.
        while (next < g_bossPlacements.size() && sum < need) {
            lastOne = g_bossPlacements[next++];
            sum += lastOne;
        }
        EXPECT_FLOAT_EQ(p.trackLength, sum);
        EXPECT_LT(sum - lastOne, need);
    }
    // The three phases checked must use up the whole list, so neither Vulnerable nor Finish may
    // have laid a boss template.
    EXPECT_EQ(next, g_bossPlacements.size());
    const TrackRunPiece* last = TrackGetPiece(TrackGetPieceCount() - 1);
    EXPECT_EQ(last->piece->shape, TRACK_SHAPE_TRACK_END);
    // Freed here because this fixture's TearDown does not itself free the templates or the piece
    // list.
    GameplayTemplateFreeAll();
    TrackFreeAllPieces();
}

// No battle system is created, so there are no phases to cover; the build must still complete and
// close with TrackEnd.
TEST_F(TrackGenStage, BossStageWithoutBattleSystemGoesToTheEnding) {
    GameplayTemplateReadAll();
    TrackLoadPieceList(2);
    g_pBackgroundMgr->m_stageType = BG_STAGE_BOSS;
    TrackGenerator* gen = BackgroundGetTrackGenerator();
    gen->Start(1, 2000, 2, 126.7376f);
    for (int i = 0; i < 16 && !gen->IsComplete(); ++i) gen->StepBossStage();
    ASSERT_TRUE(gen->IsComplete());
    const TrackRunPiece* last = TrackGetPiece(TrackGetPieceCount() - 1);
    EXPECT_EQ(last->piece->shape, TRACK_SHAPE_TRACK_END);
    GameplayTemplateFreeAll();
    TrackFreeAllPieces();
}

} // namespace
