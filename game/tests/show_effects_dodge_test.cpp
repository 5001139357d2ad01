// Close-dodge bonuses: the award table, the distance windows, one record per obstacle, stumbles,
// the boss stage's missiles and the clearing on a new run.
#include "app/game_mgr.h"
#include "runner/dodge_bonus.h"
#include "runnerhit_support.h"

namespace runnerhit_test {
namespace {

constexpr int32_t kJump = 2;
constexpr int32_t kRoll = 4;
constexpr int32_t kLane = 8;
constexpr int32_t kMissile = 0x200000;

// Each dodge type pays its own value in points, so one award reads as its type.
constexpr const char* kDodgeParams =
    "POINTS_PER_DUCK_OBSTACLE_UP = 2; POINTS_PER_DUCK_OBSTACLE_DOWN = 4;"
    "POINTS_PER_DUCK_OBSTACLE_LR = 8; POINTS_PER_DUCK_PASSMISSILE = 16;"
    "POINTS_PER_DUCK_JUMPMISSILE = 32; POINTS_PER_DUCK_DUCKMISSILE = 64;"
    "DUCKDIS_MIN_JUMP = 2; DUCKDIS_MAX_JUMP = 10; DUCKDIS_MIN_ROLL = 1; DUCKDIS_MAX_ROLL = 6;"
    "DUCKDIS_MIN_LR = 3; DUCKDIS_MAX_LR = 12; DUCKDIS_MIN_JUMPMISSIL = 1; DUCKDIS_MAX_JUMPMISSIL = 5;"
    "DUCKDIS_MIN_DUCKMISSIL = 2; DUCKDIS_MAX_DUCKMISSIL = 6";

class DodgeBonusTest : public RunnerHitTest {
protected:
    void SetUp() override {
        RunnerHitTest::SetUp();
        Run(kDodgeParams);
        stage = std::make_unique<StageFixture>();
        // The runner answers the run queries from its own figures, in the middle lane.
        runner->hasTracker = 1;
        runner->lane = 1;
        delete runner->dodgeBonus;
        runner->dodgeBonus = new DodgeBonusDetector(runner);
        detector = runner->dodgeBonus;
    }
    void At(float d) { runner->runDistance = d; }
    // The points of one update.
    uint32_t UpdatePoints() {
        const uint32_t before = Score_GetPoints();
        detector->Update();
        return Score_GetPoints() - before;
    }

    DodgeBonusDetector* detector = nullptr;
};

TEST_F(DodgeBonusTest, AwardsByObjectKindAndAction) {
    struct Case {
        int32_t kind;
        int32_t action;
        uint32_t points;
    };
    const Case cases[] = {
        {8, kJump, 2},   {1, kLane, 8},   {1, kRoll, 0},    {512, kJump, 2}, {16, kJump, 2},
        {16, kLane, 0},  {32, kRoll, 4},  {32, kLane, 8},   {64, kRoll, 8},  {64, kLane, 0},
        {128, kRoll, 2}, {128, kJump, 0}, {256, kLane, 2},  {256, kRoll, 0}, {0x100000, kJump, 0},
    };
    float D = 100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " action " << c.action);
        const int32_t tag = stage->AddEntry(D, 1, c.kind);
        At(D - 5.0f);  // inside every obstacle window
        detector->OnAction(c.action);
        // Kinds outside the ten obstacle bits are never seen.
        ASSERT_EQ(detector->PendingObstacles().size(), c.kind <= 512 ? 1u : 0u);
        if (c.kind <= 512) {
            EXPECT_EQ(detector->PendingObstacles()[0].object, tag);
            EXPECT_EQ(detector->PendingObstacles()[0].kind, c.kind);
        }
        At(D + 1.0f);  // not yet two units behind: still pending
        EXPECT_EQ(UpdatePoints(), 0u);
        EXPECT_EQ(detector->PendingObstacles().size(), c.kind <= 512 ? 1u : 0u);
        At(D + 5.0f);
        EXPECT_EQ(UpdatePoints(), c.points);
        EXPECT_TRUE(detector->PendingObstacles().empty());
        D += 50.0f;
    }
}

TEST_F(DodgeBonusTest, WindowsIncludeTheirEndsAndShrinkWithTheSpeedRate) {
    struct Case {
        int32_t action;
        float speedRate;
        float before;  // D - d
        bool registered;
    };
    const Case cases[] = {
        {kJump, 1.0f, 10.0f, true},  {kJump, 1.0f, 2.0f, true},  {kJump, 1.0f, 10.5f, false},
        {kJump, 1.0f, 1.5f, false},  {kRoll, 1.0f, 6.0f, true},  {kRoll, 1.0f, 0.5f, false},
        {kLane, 1.0f, 12.0f, true},  {kLane, 1.0f, 2.5f, false}, {kJump, 0.5f, 5.0f, true},
        {kJump, 0.5f, 6.0f, false},  {kJump, 0.0f, 0.0f, true},  {kJump, 0.0f, 0.5f, false},
        {kLane, 0.0f, 0.0f, true},   {kRoll, 0.0f, 1.0f, false},
    };
    float D = 100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " rate " << c.speedRate << " at D - "
                                        << c.before);
        stage->AddEntry(D, 1, 8);
        runner->speedRate = c.speedRate;
        At(D - c.before);
        detector->OnAction(c.action);
        EXPECT_EQ(detector->PendingObstacles().size(), c.registered ? 1u : 0u);
        At(D + 5.0f);
        detector->Update();
        EXPECT_TRUE(detector->PendingObstacles().empty());
        D += 50.0f;
    }
}

TEST_F(DodgeBonusTest, OneRecordPerObstacleOnTheRunnersLane) {
    stage->AddEntry(100.0f, 0, 8);  // another lane: not seen
    At(92.0f);
    detector->OnAction(kJump);
    EXPECT_TRUE(detector->PendingObstacles().empty());

    stage->AddEntry(100.0f, 1, 1);
    detector->OnAction(kJump);
    At(94.0f);
    detector->OnAction(kJump);
    detector->OnAction(kLane);
    ASSERT_EQ(detector->PendingObstacles().size(), 1u);
    EXPECT_EQ(detector->PendingObstacles()[0].action, kJump);  // the first record stays
    At(105.0f);
    EXPECT_EQ(UpdatePoints(), 2u);
    At(106.0f);
    EXPECT_EQ(UpdatePoints(), 0u);  // paid once
}

TEST_F(DodgeBonusTest, AStumbleOrDeathRemovesTheRecordWithoutPoints) {
    stage->AddEntry(100.0f, 1, 8);
    At(95.0f);
    detector->OnAction(kJump);
    runner->stumbleGrace = 1.0f;
    At(105.0f);
    EXPECT_EQ(UpdatePoints(), 0u);
    EXPECT_TRUE(detector->PendingObstacles().empty());
    runner->stumbleGrace = 0.0f;
    At(106.0f);
    EXPECT_EQ(UpdatePoints(), 0u);

    // At the end of the run nothing is checked.
    stage->AddEntry(200.0f, 1, 8);
    At(195.0f);
    detector->OnAction(kJump);
    runner->atTrackEnd = 1;
    At(205.0f);
    EXPECT_EQ(UpdatePoints(), 0u);
    EXPECT_EQ(detector->PendingObstacles().size(), 1u);
}

TEST_F(DodgeBonusTest, BossMissilesPayAPassOrAJumpInsideItsWindow) {
    MakeGameMgr();
    Run(kDodgeParams);  // over the game manager's own point values
    GmMgr_SetStageType(2);
    // A missile 3 units behind: the update keeps it pending as a pass; actions register missiles.
    const int32_t first = stage->AddEntry(100.0f, 1, kMissile);
    stage->AddEntry(103.0f, 1, 8);  // obstacles are not looked at in the boss stage
    At(103.0f);
    EXPECT_EQ(UpdatePoints(), 0u);
    ASSERT_EQ(detector->PendingMissiles().size(), 1u);
    EXPECT_EQ(detector->PendingMissiles()[0].object, first);
    EXPECT_EQ(detector->PendingMissiles()[0].action, 16);
    detector->OnAction(kJump);  // 3 units ahead of it: inside the jump window [1, 5]
    EXPECT_EQ(detector->PendingMissiles()[0].action, 32);
    EXPECT_TRUE(detector->PendingObstacles().empty());
    At(95.0f);  // the missile has gone past
    EXPECT_EQ(UpdatePoints(), 32u);
    EXPECT_TRUE(detector->PendingMissiles().empty());

    // A jump outside the window leaves the pass.
    stage->AddEntry(200.0f, 1, kMissile);
    At(210.0f);
    detector->Update();
    detector->OnAction(kJump);
    ASSERT_EQ(detector->PendingMissiles().size(), 1u);
    EXPECT_EQ(detector->PendingMissiles()[0].action, 16);
    At(195.0f);
    EXPECT_EQ(UpdatePoints(), 16u);

    // A lane change inside its window before any pass is recorded.
    stage->AddEntry(300.0f, 1, kMissile);
    At(304.0f);
    detector->OnAction(kLane);
    ASSERT_EQ(detector->PendingMissiles().size(), 1u);
    EXPECT_EQ(detector->PendingMissiles()[0].action, 64);
    detector->Update();
    EXPECT_EQ(detector->PendingMissiles()[0].action, 64);  // a pass does not replace it
    At(295.0f);
    EXPECT_EQ(UpdatePoints(), 64u);
}

TEST_F(DodgeBonusTest, ANewRunForgetsEveryRecord) {
    // Owner tags start again with each new object tree: a record left from the old run would pay
    // on the new run's object with the same tag.
    stage->AddEntry(100.0f, 1, 8);
    stage->AddEntry(90.0f, 1, kMissile);
    At(95.0f);
    detector->OnAction(kJump);
    detector->RegisterMissileDodge(1);
    ASSERT_EQ(detector->PendingObstacles().size(), 1u);
    ASSERT_EQ(detector->PendingMissiles().size(), 1u);
    BuildRun();
    runner->tracker->RestartAtRunStart();
    EXPECT_TRUE(detector->PendingObstacles().empty());
    EXPECT_TRUE(detector->PendingMissiles().empty());
}

TEST_F(DodgeBonusTest, WithoutTrackInfoNothingHappens) {
    stage.reset();
    At(95.0f);
    detector->OnAction(kJump);
    detector->RegisterMissileDodge(1);
    EXPECT_EQ(UpdatePoints(), 0u);
    EXPECT_TRUE(detector->PendingObstacles().empty());
    EXPECT_TRUE(detector->PendingMissiles().empty());
}

} // namespace
} // namespace runnerhit_test
