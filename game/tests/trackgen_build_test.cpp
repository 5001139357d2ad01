// Whole-run builds of the generator over the generated theme data: completion, contiguity in run
// distance and in world space, bank pairs, reproducibility and passability of the placed rows.
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "rovane/rv_task.h"
#include "track/background_mgr.h"
#include "track/gameplay_template.h"
#include "track/passability.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Filled by CollectRows, which has no context argument and so needs a global. Tests that install
// that hook clear the list before each build; rows left over would be mixed into the next
// passability check.
std::vector<PassRow> g_rows;

// Each slot of a placed template is a row at its run distance (2.0 per slot from the template's
// first placed piece); the gap lane of a gap piece is blocked over the slots of its request.
void CollectRows(const std::vector<TrackPieceRequest>& requests, const std::vector<TrackRunPiece*>& runPieces,
                 GameplayTemplate* t) {
    // Requests and run pieces are paired by index below, so unequal counts are turned away along
    // with a null template or an empty placement. Past this line front() is valid on both lists.
    if (t == nullptr || runPieces.empty() || requests.size() != runPieces.size()) return;
    // Steps back from the first placed piece to where slot 0 lies. A first piece at distance 116
    // with start slot 8 gives 116 - 16 = 100, and slot 10 is then recorded at 120.
    float base = runPieces.front()->GetStartDistance() - 2.0f * float(requests.front().startSlot);
    // -1 marks a slot with no blocked lane. The max keeps a negative slot count from turning into
    // a huge size_t.
    std::vector<int> gapLane(size_t(std::max(0, t->GetSlotCount())), -1);
    for (size_t i = 0; i < runPieces.size(); ++i) {
        const TrackRunPiece* r = runPieces[i];
        const TrackPieceRequest& q = requests[i];
        // A request may reach past either end of the template, so the loop stops at the last slot
        // and skips negative ones instead of writing outside gapLane.
        if (r->piece && TrackIsGapShape(r->piece->shape))
            for (int s = q.startSlot; s < q.startSlot + q.slotCount && s < int(gapLane.size()); ++s)
                if (s >= 0) gapLane[size_t(s)] = TrackGapLaneOf(r->piece->shape);
    }
    // A row is added for each slot, not just for those under a placed piece, so rows can lie
    // before the first piece's start distance.
    for (int s = 0; s < t->GetSlotCount(); ++s)
        PassAddRow(&g_rows, base + 2.0f * float(s), t->GetSlotCells(s), gapLane[size_t(s)]);
}

// Holds copies rather than pointers, so the table of one build can still be compared after the
// next build has replaced the run.
struct Row {
    std::string name;
    float start;
    float world[16];
};

// Copies the current run in table order. A run piece without a track piece gets an empty name, so
// it still takes its place in the comparison.
std::vector<Row> RunTable() {
    std::vector<Row> out;
    for (int i = 0; i < TrackGetPieceCount(); ++i) {
        const TrackRunPiece* r = TrackGetPiece(i);
        Row row;
        row.name = r->piece ? r->piece->name : "";
        row.start = r->startDistance;
        std::copy(r->world.m, r->world.m + 16, row.world);
        out.push_back(row);
    }
    return out;
}

// Takes the position from elements 12 to 14 of the knot's transform. CheckRun asks for knot 0 as a
// piece's beginning and for the last knot as its end.
ZeVector3 KnotWorld(const TrackRunPiece* r, int knot) {
    SplineTracker t;
    ZeMatrix m;
    t.GetKnotTransformAt(&m, 1, knot, r);
    ZeVector3 v;
    v.Set(m.m[12], m.m[13], m.m[14]);
    return v;
}


// A valid height step: Low -> Low or RampUp -> High -> High or RampDown -> Low.
bool HeightStepOk(int from, int to) {
    // A level never jumps straight to the other one: Low to High is refused, while Low to RampUp
    // and RampUp to High both pass. Two ramps in a row fail too, as does any starting value
    // outside the four states.
    switch (from) {
    case TRACK_HEIGHT_LOW: return to == TRACK_HEIGHT_LOW || to == TRACK_HEIGHT_RAMP_UP;
    case TRACK_HEIGHT_RAMP_UP: return to == TRACK_HEIGHT_HIGH;
    case TRACK_HEIGHT_HIGH: return to == TRACK_HEIGHT_HIGH || to == TRACK_HEIGHT_RAMP_DOWN;
    case TRACK_HEIGHT_RAMP_DOWN: return to == TRACK_HEIGHT_LOW;
    default: return false;
    }
}

// What every completed run shows: contiguous in run distance and world space, ending in a
// TrackEnd piece, heights stepping by the machine, bank pieces in pairs of opposite sides, and the
// rows of its placed templates passable.
void CheckRun(bool checkHeights) {
    int n = TrackGetPieceCount();
    // A failed ASSERT leaves only this helper, not the calling test. More than two pieces are
    // needed so that the joints and the neighbours of the ends exist.
    ASSERT_GT(n, 2);
    EXPECT_EQ(TrackGetPiece(-1), nullptr);
    EXPECT_EQ(TrackGetPiece(n), nullptr);
    std::vector<int> banks;
    // 0 stands for no height seen yet, so the first piece with a height is accepted as it is.
    int lastHeight = 0;
    for (int i = 0; i < n; ++i) {
        const TrackRunPiece* b = TrackGetPiece(i);
        // Banks are gathered in run order whatever lies between them, because a pair need not be
        // adjacent.
        if (b->piece->shape == TRACK_SHAPE_LEFT || b->piece->shape == TRACK_SHAPE_RIGHT) banks.push_back(b->piece->shape);
        // Empty air and the game start piece are passed over without changing lastHeight, so the
        // step is judged across them: Low, gap, High still fails.
        if (checkHeights && !b->IsEmptyAir() && b->piece->shape != TRACK_SHAPE_GAME_START) {
            if (lastHeight != 0) {
                EXPECT_TRUE(HeightStepOk(lastHeight, b->piece->height))
                    << i << " " << b->piece->name << " after height " << lastHeight;
            }
            lastHeight = b->piece->height;
        }
        // The checks below compare a piece with the one before it, which piece 0 does not have.
        if (i == 0) continue;
        const TrackRunPiece* a = TrackGetPiece(i - 1);
        // i > 1 leaves out an empty air piece at index 0. That one is the start gap, whose length
        // comes from the build call and not from a template.
        if (checkHeights && i > 1 && a->IsEmptyAir()) {
            // A template's gap: 16 units before its next piece, both recording the template.
            EXPECT_FLOAT_EQ(a->GetLaneLength(1), 16.0f) << i;
            EXPECT_NE(a->GetTemplate(), nullptr) << i;
            EXPECT_EQ(a->GetTemplate(), b->GetTemplate()) << i;
        }
        // The length of lane 1 is what advances the run distance: a piece at 116 that is 32 long
        // puts the next one at 148.
        EXPECT_NEAR(b->startDistance, a->startDistance + a->GetLaneLength(1), 1e-3f) << i;
        // The same joint is checked in world space, since run distances could add up while a piece
        // is turned or shifted. The tolerance is ten times wider here.
        ZeVector3 end = KnotWorld(a, a->GetKnotCount() - 1);
        ZeVector3 begin = KnotWorld(b, 0);
        EXPECT_NEAR(end.x, begin.x, 1e-2f) << i << " " << b->piece->name;
        EXPECT_NEAR(end.y, begin.y, 1e-2f) << i;
        EXPECT_NEAR(end.z, begin.z, 1e-2f) << i;
    }
    // Pairs are counted from the first bank, so Left, Right, Right, Left passes and Left, Left
    // fails. An odd bank at the end has no partner and is not checked.
    for (size_t k = 0; k + 1 < banks.size(); k += 2) EXPECT_NE(banks[k], banks[k + 1]) << "bank pair " << k / 2;
    const TrackRunPiece* last = TrackGetPiece(n - 1);
    EXPECT_EQ(last->piece->shape, TRACK_SHAPE_TRACK_END);
    EXPECT_NEAR(TrackGetTotalLength(), last->startDistance + last->GetLaneLength(1), 1e-2f);
    // PassCheck gets the rows by rising distance, whatever order the hook added them in. failRow
    // indexes this sorted list, so the message below must read it after the sort.
    std::sort(g_rows.begin(), g_rows.end(), [](const PassRow& x, const PassRow& y) { return x.distance < y.distance; });
    PassResult pass = PassCheck(g_rows);
    EXPECT_TRUE(pass.passable) << "row " << pass.failRow << " at "
                               << (pass.failRow >= 0 ? g_rows[size_t(pass.failRow)].distance : -1.0f);
}

// The values index the name table in RecipeName, so a new recipe needs its name at the same
// position there and a case in Build.
enum Recipe { kTutorial, kDemo4, kDemo5, kDemo6, kBossDemo, kRedemption };
const char* RecipeName(Recipe r) {
    static const char* const names[] = {"tutorial", "demo4", "demo5", "demo6", "bossdemo", "redemption"};
    return names[r];
}

// Demo6 passes a start gap of 126.7376 and the boss demo passes the same figure, while demo4 and
// demo5 pass 0. The caller sets the random state first, as nothing here does.
void Build(TrackGenerator& gen, Recipe recipe, int theme) {
    switch (recipe) {
    case kTutorial: gen.BuildTutorialRun(1, theme); break;
    case kDemo4: gen.BuildDemoRun(1, theme, 0.0f, 4); break;
    case kDemo5: gen.BuildDemoRun(1, theme, 0.0f, 5); break;
    case kDemo6: gen.BuildDemoRun(1, theme, 126.7376f, 6); break;
    case kBossDemo: gen.BuildBossDemoRun(1, theme, 126.7376f); break;
    case kRedemption: gen.BuildRedemptionRun(3, theme); break;
    }
}

class TrackGenBuild : public ::testing::Test {
protected:
    // Only the templates are loaded here; the piece list depends on the theme, so each test loads
    // its own. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        GameplayTemplateReadAll();
        ASSERT_GT(GameplayTemplateGetAll().size(), 0u);
    }
    // The hook is global and would otherwise stay installed for the next test. The run is shut
    // down before the pieces and templates are freed, because run pieces point to both.
    void TearDown() override {
        TrackGenInstallAnalyzerHook(nullptr);
        TrackGenShutdown();
        TrackFreeAllPieces();
        GameplayTemplateFreeAll();
    }
};

TEST_F(TrackGenBuild, EveryRecipeAndStatePerTheme) {
    // One generator serves all 54 builds (3 themes, 6 recipes, 3 random states), so a build that
    // leaves state behind can show up as a failure in a later one.
    TrackGenerator gen(nullptr);
    for (int theme = 0; theme < 3; ++theme) {
        TrackFreeAllPieces();
        TrackLoadPieceList(theme);
        ASSERT_GT(TrackGetAllPieces().size(), 0u) << theme;
        for (Recipe recipe : {kTutorial, kDemo4, kDemo5, kDemo6, kBossDemo, kRedemption}) {
            for (uint64_t state : {1ull, 77ull, 123456789ull}) {
                SCOPED_TRACE(std::string(RecipeName(recipe)) + " theme " + std::to_string(theme) + " state " +
                             std::to_string(state));
                // Set right before the build, so the state named in the trace is the one the build
                // starts from.
                ZeRandIntSetState(state);
                g_rows.clear();
                TrackGenInstallAnalyzerHook(CollectRows);
                Build(gen, recipe, theme);
                EXPECT_EQ(gen.GetBuildState(), TRACKGEN_DONE);
                // The sequenced set-piece fillers are Low whatever the height state.
                bool sequenced = recipe == kDemo4 || recipe == kDemo5 || recipe == kDemo6 || recipe == kBossDemo;
                // Passing false drops the template gap checks as well as the height steps; joints,
                // bank pairs, the ending and passability are still checked.
                CheckRun(!sequenced);
                if (recipe == kRedemption) {
                    EXPECT_FLOAT_EQ(TrackGetPlannedLength(), 1380.0f);
                } else {
                    EXPECT_FLOAT_EQ(TrackGetPlannedLength(), 800.0f);
                }
            }
        }
    }
}


// Adds only RvTask's constructors, giving the tests a plain task to pass to the managers' Create
// functions.
class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

// Takes the type first, although it is the fourth field of the entry. Phase(1, 100, 300) is a type
// 1 phase covering 100 to 400.
StagePhaseEntry Phase(int type, float start, float length) { return StagePhaseEntry{start, length, 0, type, 1.0f, 0}; }

// The phased builds, stepped under a stage manager holding a phase list of the stage's shape.
class TrackGenPhased : public TrackGenBuild {
protected:
    void SetUp() override {
        TrackGenBuild::SetUp();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        ASSERT_NE(StageMgr::Create(root_), nullptr);
        ASSERT_NE(CBackgroundMgr::Create(root_), nullptr);
    }
    // The base fixture clears the run and its data while the task system still stands; the system
    // goes last.
    void TearDown() override {
        TrackGenBuild::TearDown();
        system_.reset();
    }
    // The stage manager is reset before it gets the list, so a build does not carry on from where
    // the previous one left the phases.
    void SetPhases(const std::vector<StagePhaseEntry>& entries) {
        StageMgr_ResetStage();
        StageMgr_SetPhaseList(entries);
    }
    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

TEST_F(TrackGenPhased, StandardStagesPerThemeAndState) {
    // Each phase starts where the one before it ends, and the last end equals the length passed to
    // Start: 1200 + 145 = 1345 here, and 600 + 210 = 810 for stage two.
    const std::vector<StagePhaseEntry> stageOne = {Phase(0, 0, 100),   Phase(1, 100, 300), Phase(2, 400, 300),
                                                   Phase(3, 700, 100), Phase(4, 800, 250), Phase(5, 1050, 150),
                                                   Phase(6, 1200, 145)};
    const std::vector<StagePhaseEntry> stageTwo = {Phase(4, 0, 300), Phase(5, 300, 300), Phase(6, 600, 210)};
    TrackGenerator* gen = BackgroundGetTrackGenerator();
    ASSERT_NE(gen, nullptr);
    for (int theme = 0; theme < 3; ++theme) {
        TrackFreeAllPieces();
        TrackLoadPieceList(theme);
        for (int stage : {BG_STAGE_1, BG_STAGE_2}) {
            for (uint64_t state : {1ull, 77ull, 123456789ull}) {
                SCOPED_TRACE("stage " + std::to_string(stage) + " theme " + std::to_string(theme) + " state " +
                             std::to_string(state));
                ZeRandIntSetState(state);
                g_rows.clear();
                TrackGenInstallAnalyzerHook(CollectRows);
                // Written directly because the test starts the generator itself instead of going
                // through BackgroundCreateStage. It is set before Start, together with the phase
                // list.
                g_pBackgroundMgr->m_stageType = stage;
                SetPhases(stage == BG_STAGE_1 ? stageOne : stageTwo);
                gen->Start(3, stage == BG_STAGE_1 ? 1345 : 810, theme, stage == BG_STAGE_1 ? 0.0f : 126.7376f);
                int steps = 0;
                // The cap turns a build that never finishes into a failed assert instead of an
                // endless loop.
                while (!gen->IsComplete() && steps < 1000) {
                    gen->Update();
                    ++steps;
                }
                ASSERT_TRUE(gen->IsComplete());
                EXPECT_GT(steps, 6) << "built over several steps";
                CheckRun(true);
                // The phases' budgets are filled: the run reaches the last phase's end.
                float end = stage == BG_STAGE_1 ? 1345.0f : 810.0f + 126.7376f;
                // The bound is three quarters of the end: 1008.75 for stage one and about 702.55
                // for stage two, where the end includes the start gap.
                EXPECT_GT(TrackGetTotalLength(), end * 0.75f);
                const TrackRunPiece* first = TrackGetPiece(0);
                if (stage == BG_STAGE_2) {
                    EXPECT_TRUE(first->IsEmptyAir());
                    EXPECT_NEAR(TrackGetPiece(1)->startDistance, 126.7376f, 1e-3f);
                } else {
                    EXPECT_EQ(first->startDistance, 0.0f);
                    EXPECT_EQ(first->piece->shape, TRACK_SHAPE_TRACK_START);
                    // Indexes 0, 5, 10 and 15 are the diagonal, so this expects the identity: the
                    // run begins at the origin, unturned.
                    for (int k = 0; k < 16; ++k)
                        EXPECT_FLOAT_EQ(first->world.m[k], (k % 5 == 0) ? 1.0f : 0.0f);
                }
            }
        }
    }
}

TEST_F(TrackGenPhased, RedemptionRunStaysLowUntilItsSetPiece) {
    const std::vector<StagePhaseEntry> phases = {Phase(0, 0, 100),   Phase(1, 100, 250), Phase(2, 350, 250),
                                                 Phase(3, 600, 100), Phase(4, 700, 300), Phase(5, 1000, 200)};
    TrackGenerator* gen = BackgroundGetTrackGenerator();
    for (int theme = 0; theme < 3; ++theme) {
        TrackFreeAllPieces();
        TrackLoadPieceList(theme);
        for (uint64_t state : {1ull, 77ull, 123456789ull}) {
            SCOPED_TRACE("theme " + std::to_string(theme) + " state " + std::to_string(state));
            ZeRandIntSetState(state);
            g_rows.clear();
            TrackGenInstallAnalyzerHook(CollectRows);
            g_pBackgroundMgr->m_stageType = BG_STAGE_REDEMPTION;
            SetPhases(phases);
            // This build completes within the one call, so no Update loop follows.
            gen->BuildRedemptionRun(3, theme);
            ASSERT_TRUE(gen->IsComplete());
            CheckRun(true);
            int n = TrackGetPieceCount();
            int setPiece = -1;
            // Stops at the first set piece; -1 means none was found, and the assert below then
            // ends the test before the index is used as a bound.
            for (int i = 0; i < n && setPiece < 0; ++i)
                if (TrackIsSetPieceShape(TrackGetPiece(i)->piece->shape)) setPiece = i;
            ASSERT_GE(setPiece, 0);
            for (int i = 0; i < setPiece; ++i) {
                const TrackRunPiece* r = TrackGetPiece(i);
                if (!r->IsEmptyAir()) {
                    EXPECT_EQ(r->piece->height, TRACK_HEIGHT_LOW) << i << " " << r->piece->name;
                }
            }
            // The run-up: BossApproachPieceCount EmptyStandards, the boss spring, TrackEnd.
            const TrackRunPiece* spring = TrackGetPiece(n - 2);
            ASSERT_NE(spring->GetTemplate(), nullptr);
            EXPECT_EQ(spring->GetTemplate()->GetType(), GT_TYPE_END_TRACK_BOSS_SPRING);
            int empties = 0;
            // Counts backwards until a piece has no template or one of another type. An
            // EmptyStandard laid just ahead of the run-up is counted too, which is why the check
            // is for at least that many.
            for (int i = n - 3; i >= 0 && TrackGetPiece(i)->GetTemplate() &&
                                TrackGetPiece(i)->GetTemplate()->GetType() == GT_TYPE_EMPTY_STANDARD;
                 --i)
                ++empties;
            EXPECT_GE(empties, BossApproachPieceCount());
        }
    }
}

TEST_F(TrackGenBuild, SameStateSameRunAndSequencedRecipesIgnoreIt) {
    TrackGenerator gen(nullptr);
    TrackLoadPieceList(1);
    for (Recipe recipe : {kTutorial, kDemo5, kBossDemo, kRedemption}) {
        SCOPED_TRACE(RecipeName(recipe));
        ZeRandIntSetState(42);
        Build(gen, recipe, 1);
        std::vector<Row> first = RunTable();
        // The state is set again because the first build may have drawn from it; without this the
        // second run could differ.
        ZeRandIntSetState(42);
        Build(gen, recipe, 1);
        std::vector<Row> second = RunTable();
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i].name, second[i].name);
            // Distances and matrices are compared exactly, with no tolerance, since the same state
            // must repeat the same arithmetic.
            EXPECT_EQ(first[i].start, second[i].start);
            EXPECT_TRUE(std::equal(first[i].world, first[i].world + 16, second[i].world));
        }
        // With another state these recipes must give the same pieces in the same order. Only names
        // are compared here, not distances or matrices.
        if (recipe == kDemo5 || recipe == kBossDemo) {
            ZeRandIntSetState(9999);
            Build(gen, recipe, 1);
            std::vector<Row> other = RunTable();
            ASSERT_EQ(first.size(), other.size());
            for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].name, other[i].name);
        }
    }
}

TEST_F(TrackGenBuild, StartGapMakesAGapPieceBeforeTrackStart) {
    TrackGenerator gen(nullptr);
    TrackLoadPieceList(0);
    gen.BuildDemoRun(1, 0, 126.7376f, 6);
    ASSERT_GT(TrackGetPieceCount(), 2);
    const TrackRunPiece* g = TrackGetPiece(0);
    const TrackRunPiece* s = TrackGetPiece(1);
    EXPECT_TRUE(g->IsEmptyAir());
    EXPECT_NEAR(g->GetLaneLength(1), 126.7376f, 1e-3f);
    // Run distance counts from the start of the gap, so TrackStart sits at 126.7376 and not at 0.
    EXPECT_EQ(g->startDistance, 0.0f);
    EXPECT_EQ(s->piece->shape, TRACK_SHAPE_TRACK_START);
    EXPECT_NEAR(s->startDistance, 126.7376f, 1e-3f);
}

} // namespace
