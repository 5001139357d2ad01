// The first-runner queries and commands: their answers without a runner (before the first and
// after it went), with a runner that has no tracker yet, and the tracker copy; and the two rule
// queries put to the scripts.
#include "runnertrack_support.h"

#include "runner/opening_guide.h"
#include "runner/player_mgr.h"
#include "runner/powerups.h"

#include <functional>
#include <string>
#include <vector>

using namespace runnertrack_test;

namespace {

// One row of the table test. Every answer is reduced to a float so that a single loop can compare
// them: flags and counts are cast, pointers become a null check and matrices an identity check. A
// negative withoutTracker means the row is not called while a runner exists.
struct Query {
    const char* name;
    std::function<float()> read;
    float withoutRunner;
    float withoutTracker;  // a runner that has no tracker yet
};

// Compares exactly, without a tolerance, since the default matrices are expected to be the
// identity itself and not the result of a calculation.
bool IsIdentity(const ZeMatrix& m) {
    ZeMatrix id;
    ZeMatrixIdentity(&id);
    for (int i = 0; i < 16; ++i) {
        if (m.m[i] != id.m[i]) return false;
    }
    return true;
}

// The lambdas read the runner when they are called and not when the list is built, so the same
// rows serve before, during and after a runner's life.
std::vector<Query> Queries() {
    // The transform query writes through a pointer. The lambda captures this one-element vector by
    // value and is mutable, so each copy of it owns the matrix it writes into and nothing dangles
    // once this function has returned.
    std::vector<ZeMatrix> scratch(1);
    // The rows run in list order. The commands stand after the plain reads, so a change that
    // CharacterTransfer or CharacterSetPosition makes to the runner cannot reach those reads
    // within the same pass.
    return {
        {"CharacterGetCurrentSpeed", [] { return CharacterGetCurrentSpeed(); }, 0.0f, 10.0f},
        {"CharacterGetArcHeight", [] { return CharacterGetArcHeight(); }, 0.0f, 0.0f},
        {"CharacterGetLane", [] { return float(CharacterGetLane()); }, 0.0f, 1.0f},
        {"CharacterGetTravelled", [] { return CharacterGetTravelled(); }, 0.0f, 0.0f},
        {"CharacterGetTotalDistance", [] { return CharacterGetTotalDistance(); }, 0.0f, 0.0f},
        {"CharacterGetRunDistance", [] { return CharacterGetRunDistance(); }, 0.0f, 0.0f},
        {"CharacterGetLastAdvance", [] { return CharacterGetLastAdvance(); }, 0.0f, 0.0f},
        {"CharacterGetPieceIndex", [] { return float(CharacterGetPieceIndex()); }, 0.0f, 0.0f},
        {"CharacterGetSpeed", [] { return CharacterGetSpeed(); }, 35.0f, 35.0f},
        {"CharacterGetBaseRunSpeed", [] { return CharacterGetBaseRunSpeed(); }, 35.0f, 35.0f},
        {"CharacterGetSpeedRate", [] { return CharacterGetSpeedRate(); }, 0.0f, 1.0f},
        {"CharacterGetKillValue", [] { return float(CharacterGetKillValue()); }, 0.0f, 0.0f},
        {"CharacterGetJumpProgress", [] { return CharacterGetJumpProgress(); }, 0.0f, 0.0f},
        {"CharacterIsDashing", [] { return float(CharacterIsDashing()); }, 0.0f, 0.0f},
        {"CharacterIsJumping", [] { return float(CharacterIsJumping()); }, 0.0f, 0.0f},
        {"CharacterIsRolling", [] { return float(CharacterIsRolling()); }, 0.0f, 0.0f},
        {"CharacterIsAirDropping", [] { return float(CharacterIsAirDropping()); }, 0.0f, 0.0f},
        {"CharacterIsInSpring", [] { return float(CharacterIsInSpring()); }, 0.0f, 0.0f},
        {"CharacterIsSpringLanding", [] { return float(CharacterIsSpringLanding()); }, 0.0f, 0.0f},
        {"CharacterIsChangingLane", [] { return float(CharacterIsChangingLane()); }, 0.0f, 0.0f},
        {"CharacterIsDead", [] { return float(CharacterIsDead()); }, 0.0f, 0.0f},
        {"CharacterIsDeathFinished", [] { return float(CharacterIsDeathFinished()); }, 0.0f, 0.0f},
        {"CharacterIsAtTrackEnd", [] { return float(CharacterIsAtTrackEnd()); }, 0.0f, 1.0f},
        {"CharacterIsStumbling", [] { return float(CharacterIsStumbling()); }, 0.0f, 0.0f},
        // A fresh runner has rolled 0 of 72 frames and taken no extension.
        {"CharacterCanExtendRoll", [] { return float(CharacterCanExtendRoll()); }, 0.0f, 1.0f},
        {"CharacterIsRollEnding", [] { return float(CharacterIsRollEnding()); }, 0.0f, 0.0f},
        {"CharacterAreCloudsOn", [] { return float(CharacterAreCloudsOn()); }, 0.0f, 0.0f},
        {"CharacterIsBallForm", [] { return float(CharacterIsBallForm()); }, 0.0f, 0.0f},
        {"OpeningGuideIsActive", [] { return float(OpeningGuideIsActive()); }, 0.0f, 0.0f},
        {"CharacterGetTrackTransformAt",
         [scratch]() mutable { return float(CharacterGetTrackTransformAt(&scratch[0], 5.0f, 1)); }, 0.0f, 0.0f},
        {"CharacterQueryTrackEntities", [] { return float(CharacterQueryTrackEntities(0, 100, 1).size()); }, 0.0f,
         0.0f},
        {"CharacterGetPosition.w", [] { return CharacterGetPosition().w; }, 1.0f, 1.0f},
        {"CharacterGetJointPosition.y", [] { return CharacterGetJointPosition(7).y; }, 0.0f, 0.0f},
        {"CharacterGetWorldMatrix", [] { return float(IsIdentity(CharacterGetWorldMatrix())); }, 1.0f, 1.0f},
        {"CharacterGetJointMatrix", [] { return float(IsIdentity(CharacterGetJointMatrix())); }, 1.0f, 1.0f},
        {"CharacterGetModelMatrix", [] { return float(IsIdentity(CharacterGetModelMatrix())); }, 1.0f, 1.0f},
        {"CharacterKill", [] { return float(CharacterKill(1, 0)); }, 0.0f, -1.0f},
        {"CharacterStumble", [] { return float(CharacterStumble()); }, 0.0f, -1.0f},
        {"CharacterTransfer", [] { return float(CharacterTransfer()); }, 0.0f, 1.0f},
        {"CharacterSetPosition", [] { return float(CharacterSetPosition(ZeVector{1, 2, 3, 1})); }, 0.0f, 1.0f},
        {"CharacterCreateTracker", [] { return float(CharacterCreateTracker(1) != nullptr); }, 0.0f, 0.0f},
    };
}

// These tests build their runners directly, with no scene or track. Clearing the event dispatch
// keeps anything registered during one test from reaching the next.
class RunnerFreeFunctions : public ::testing::Test {
protected:
    void TearDown() override { EventDispatch::Clear(); }
};

// The queries before the first runner, with one that has no tracker, and after it went.
TEST_F(RunnerFreeFunctions, DefaultsWithoutARunnerAndWithoutATracker) {
    // The first pass means something only if no earlier test left a runner behind.
    ASSERT_EQ(g_pFirstCharacter, nullptr);
    for (const Query& q : Queries()) {
        // A mismatch does not stop the loop, so one run reports every row that differs, by name.
        EXPECT_EQ(q.read(), q.withoutRunner) << q.name << " before the first runner";
    }
    // The commands without a runner do nothing.
    CharacterSetSpeedRate(2.0f);
    // These calls only have to return. The rate of 2 set above must leave no trace either: the
    // runner made next still reads a rate of 1 and a speed of 35.
    CharacterEndIntroRun();
    CharacterInputCommand(1);
    CharacterPlayBurstPair();
    CharacterBossAttackStart();

    // A player's runner, outside any scene: no tracker until the stage is ready.
    auto* runner = new Character(false, 0, ZeVector{0, 0, 0, 1}, ZeQuaternion{0, 0, 0, 1});
    // The constructor itself publishes the runner as the first one; the free queries find it
    // through this pointer.
    ASSERT_EQ(g_pFirstCharacter, runner);
    ASSERT_EQ(runner->tracker, nullptr);
    for (const Query& q : Queries()) {
        // Kill and Stumble carry -1 here, so they are not run on the live runner.
        if (q.withoutTracker >= 0.0f) {
            EXPECT_EQ(q.read(), q.withoutTracker) << q.name << " without a tracker";
        }
    }
    CharacterSetSpeedRate(0.5f);
    // The rate scales the run speed of 35, and 0.5 x 35 = 17.5. The base run speed follows it in
    // the same way.
    EXPECT_FLOAT_EQ(CharacterGetSpeed(), 17.5f);
    EXPECT_FLOAT_EQ(CharacterGetBaseRunSpeed(), 17.5f);
    // A new runner starts in its intro run; the command is what clears the flag here.
    EXPECT_EQ(runner->introRun, 1);
    CharacterEndIntroRun();
    EXPECT_EQ(runner->introRun, 0);
    // Release also clears the published pointer, so the pass below puts the queries in the same
    // state as the first pass.
    runner->Release();

    ASSERT_EQ(g_pFirstCharacter, nullptr);
    for (const Query& q : Queries()) {
        EXPECT_EQ(q.read(), q.withoutRunner) << q.name << " after the runner went";
    }
}

// Each query must answer 0 before its field is set and 1 after. The fields stay set from row to
// row, so a query that also reacted to an earlier row's field would fail its first check. For
// example, inSpring is already 1 when the landing query is still expected to say 0.
TEST_F(RunnerFreeFunctions, FlagQueriesFollowTheRunnersFields) {
    auto* runner = new Character(false, 4, ZeVector{0, 0, 0, 1}, ZeQuaternion{0, 0, 0, 1});
    const struct {
        const char* name;
        std::function<void(Character*)> set;
        std::function<int()> read;
    } cases[] = {
        {"dashing", [](Character* c) { c->dashing = 1; }, CharacterIsDashing},
        {"jumping", [](Character* c) { c->jumping = 1; }, CharacterIsJumping},
        {"rolling", [](Character* c) { c->rolling = 1; }, CharacterIsRolling},
        {"airDropping", [](Character* c) { c->airDropping = 1; }, CharacterIsAirDropping},
        {"inSpring", [](Character* c) { c->inSpring = 1; }, CharacterIsInSpring},
        {"springPhase 2", [](Character* c) { c->springPhase = 2; }, CharacterIsSpringLanding},
        {"laneChanging", [](Character* c) { c->laneChanging = 1; }, CharacterIsChangingLane},
        {"stumbleGrace", [](Character* c) { c->stumbleGrace = 0.5f; }, CharacterIsStumbling},
        {"deathFinishedFlag", [](Character* c) { c->deathFinishedFlag = 1; }, CharacterIsDeathFinished},
        {"cloudsOn", [](Character* c) { c->cloudsOn = 1; }, CharacterAreCloudsOn},
        {"roll at 80 %", [](Character* c) { c->rollDuration = 36.0f; c->rollTime = 30.0f; }, CharacterIsRollEnding},
    };
    // The roll row sets 30 of 36 frames, which is 0.83 of the roll. It comes after the row that
    // turns rolling on, so that flag is still 1 when the query is read.
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(), 0) << c.name;
        c.set(runner);
        EXPECT_EQ(c.read(), 1) << c.name;
    }
    // Only phase 2 of the three values tried counts as landing: 0 before it and 3 after it both
    // answer 0.
    runner->springPhase = 3;
    EXPECT_EQ(CharacterIsSpringLanding(), 0);
    runner->rollTime = 36.0f;  // the roll is over, not ending
    EXPECT_EQ(CharacterIsRollEnding(), 0);
    // The roll may be extended only while both limits hold. 71 frames with one extension passes;
    // 72 frames fails on time although no extension was taken; two extensions fail although only
    // 10 frames have gone.
    const struct {
        float total;
        int32_t extensions;
        int expected;
    } extend[] = {{71.0f, 1, 1}, {72.0f, 0, 0}, {10.0f, 2, 0}};
    for (const auto& e : extend) {
        runner->rollTotalTime = e.total;
        runner->rollExtensions = e.extensions;
        EXPECT_EQ(CharacterCanExtendRoll(), e.expected) << e.total << " " << e.extensions;
    }
    // These three queries hand back the runner's field unchanged.
    runner->killValue = 42;
    runner->jumpProgress = 0.25f;
    runner->arcHeight = 1.5f;
    EXPECT_EQ(CharacterGetKillValue(), 42);
    EXPECT_FLOAT_EQ(CharacterGetJumpProgress(), 0.25f);
    EXPECT_FLOAT_EQ(CharacterGetArcHeight(), 1.5f);
    runner->Release();
}

// GoogleTest wants one fixture class for each suite name, so the tests that need a built track
// have their own class on top of the shared track fixture.
class RunnerFreeTrackTest : public RunnerTrackTest {};

TEST_F(RunnerFreeTrackTest, TrackerQueriesAndTheCopyReadTheRunnersTracker) {
    // Two pieces, 100 units in all. The first ends at 40, so a runner beyond that must report
    // piece index 1.
    run->AddStraight(40.0f);
    run->AddStraight(60.0f);
    Start(35.0f);
    tracker->SetLane(2);
    // One frame at 35 units a second moves 35 / 60 = 0.583 units. Ninety of them reach 52.5, which
    // is 12.5 units into the second piece.
    Advance(90);  // 52.5 units: on the second piece
    EXPECT_EQ(CharacterGetLane(), 2);
    EXPECT_EQ(CharacterGetPieceIndex(), 1);
    EXPECT_FLOAT_EQ(CharacterGetTotalDistance(), tracker->GetTotalDistance());
    EXPECT_FLOAT_EQ(CharacterGetRunDistance(), tracker->GetRunDistance());
    EXPECT_FLOAT_EQ(CharacterGetTravelled(), tracker->GetTravelled());
    // The last advance is the step of a single frame, about 0.583, not the distance covered by the
    // whole call above.
    EXPECT_NEAR(CharacterGetLastAdvance(), 35.0f / 60.0f, 1e-4f);
    EXPECT_EQ(CharacterIsAtTrackEnd(), 0);
    EXPECT_EQ(PlayerMgrGetDistance(0), 0.0f);  // no player manager

    // The variant decides only whether the copy works in world space. Lane, piece, distances and
    // transform must match the original for both values.
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        // The caller owns the copy and has to free it, as the end of this loop does.
        SplineTracker* copy = CharacterCreateTracker(variant);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetLane(), 2);
        EXPECT_EQ(copy->GetPieceIndex(), 1);
        EXPECT_EQ(copy->GetRunPiece(), tracker->GetRunPiece());
        // The copy's run distance is compared with the original's total distance, not with its run
        // distance. The two are easy to mix up, because every other check pairs the same getter on
        // both sides.
        EXPECT_FLOAT_EQ(copy->GetRunDistance(), tracker->GetTotalDistance());
        EXPECT_FLOAT_EQ(copy->GetSegmentDistance(), tracker->GetSegmentDistance());
        EXPECT_EQ(copy->IsWorldSpace(), variant != 0);
        const ZeMatrix& a = copy->GetCurrentTransform();
        const ZeMatrix& b = tracker->GetCurrentTransform();
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.m[i], b.m[i]) << i;
        copy->~SplineTracker();  // the tracker has no virtual destructor: freed as itself
        ::operator delete(copy);
    }
    ZeMatrix ahead;
    // With a tracker the call succeeds and returns 1; the same query answered 0 for a runner that
    // had none.
    EXPECT_EQ(CharacterGetTrackTransformAt(&ahead, 10.0f, 1), 1);
    // 600 frames would cover 350 units, far more than the 47.5 left, so the runner is certain to
    // reach the end of the track.
    Advance(600);
    EXPECT_EQ(CharacterIsAtTrackEnd(), 1);
}

TEST_F(RunnerFreeTrackTest, TrackEntityQueryFindsKinds32To128InTheLane) {
    stage = std::make_unique<StageFixture>();
    run->AddStraight(200.0f);
    // At speed 0 the runner stays at the start, so the distances found can be compared directly
    // with the distances at which the entries were placed.
    Start(0.0f);
    stage->AddEntry(20.0f, 1, 32);
    stage->AddEntry(30.0f, 1, 64);
    stage->AddEntry(40.0f, 1, 128);
    stage->AddEntry(50.0f, 1, 1);    // a Spike: not a wall
    stage->AddEntry(60.0f, 0, 64);   // another lane
    stage->AddEntry(150.0f, 1, 32);  // out of range
    const std::vector<TrackObjectHit> hits = CharacterQueryTrackEntities(0.0f, 100.0f, 1);
    // Six entries go in and three come out: kind 1, lane 0 and distance 150 each rule out one. The
    // count is asserted because the lines below index into the list.
    ASSERT_EQ(hits.size(), 3u);
    // The hits come in order of distance: the entry at 20 is first, and the kind 128 at 40 is
    // third.
    EXPECT_FLOAT_EQ(hits[0].distance, 20.0f);
    EXPECT_EQ(hits[2].kind, 128);
}

TEST_F(RunnerFreeTrackTest, RuleQueriesCallTheScriptsWithTheirArguments) {
    // The sample rules answer the boss's miss time.
    EXPECT_FLOAT_EQ(ScriptGetBossHitMissTimes(3), 0.3f);
    // Setting both globals to nil removes the rules. A query whose script function does not exist
    // answers 0 instead of failing.
    ASSERT_TRUE(ScriptMgr_RunString("GetItemRatio = nil; GetBossHitMissTimes = nil"));
    EXPECT_EQ(ScriptGetItemRatio(1, true), 0);  // no rule: 0
    EXPECT_FLOAT_EQ(ScriptGetBossHitMissTimes(3), 0.0f);
    // The replacement rules make the arguments visible in the result. Mode 2 gives 2 without the
    // flag and 12 with it, and a count of 3 gives 3 x 0.25 = 0.75.
    ASSERT_TRUE(ScriptMgr_RunString(
        "function GetItemRatio(mode, redemption) ARGS = {mode, redemption}; if redemption then return mode + 10 end;"
        " return mode end\n"
        "function GetBossHitMissTimes(n) return n * 0.25 end"));
    // The flag goes over as a boolean: false is false to the script, not a number (which Lua
    // would take as true).
    EXPECT_EQ(ScriptGetItemRatio(2, false), 2);
    EXPECT_EQ(ScriptGetItemRatio(2, true), 12);
    EXPECT_FLOAT_EQ(ScriptGetBossHitMissTimes(3), 0.75f);
    // A rule that raises an error is treated like a missing one: the query answers 0, not the 12
    // of the previous rule.
    ASSERT_TRUE(ScriptMgr_RunString("function GetItemRatio() error('broken') end"));
    EXPECT_EQ(ScriptGetItemRatio(2, true), 0);
    // No call, including the one that ended in an error, leaves a value behind on the script
    // stack.
    EXPECT_EQ(Top(), 0);
}

} // namespace
