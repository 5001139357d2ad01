// The runner's tracker: walking knots and pieces in one advance, following the spline lane,
// the end of the run, set pieces, falls into gaps and off spacers, the transfer jump, offsets
// past the end, the hazard skip and the velocity at game speed 0.
#include "runnertrack_support.h"

#include "runner/runner_hits.h"
#include "track/track_piece.h"

#include <cmath>

using namespace runnertrack_test;

namespace {

// The 12.5 units of a single frame use up the first piece (5 segments of 2, so 10) and the whole
// second piece (1), which leaves 1.5 on the third. An advance therefore has to carry its remainder
// on in a loop: stopping after one knot or one piece would leave the tracker on the wrong piece
// with a distance too large for it.
TEST_F(RunnerTrackTest, OneAdvanceWalksSeveralKnotsAndAWholeShortPiece) {
    run->Add(MakeKnotted(10.0f, 6));  // five segments of 2
    run->AddStraight(1.0f);
    TrackRunPiece* third = run->AddStraight(100.0f);
    Start(12.5f * 60.0f);  // 12.5 units a frame
    Advance();
    EXPECT_EQ(tracker->GetPieceIndex(), 2);
    EXPECT_EQ(tracker->GetRunPiece(), third);
    EXPECT_FALSE(tracker->IsEnded());
    EXPECT_NEAR(tracker->GetTotalDistance(), 12.5f, 1e-4f);
    EXPECT_NEAR(tracker->GetTravelled(), 12.5f, 1e-4f);
    // 12.5 - 10 - 1 = 1.5. The third piece is one straight segment, so the distance in the segment
    // and the distance on the piece are the same number here.
    EXPECT_NEAR(tracker->GetSegmentDistance(), 1.5f, 1e-4f);
    EXPECT_NEAR(tracker->GetDistanceOnPiece(), 1.5f, 1e-4f);
    EXPECT_FLOAT_EQ(tracker->GetPieceStartDistance(), third->GetStartDistance());
    EXPECT_NEAR(tracker->GetRunDistance(), third->GetStartDistance() + 1.5f, 1e-4f);
}

// Drives a separate SplineTracker by the same 1 unit a frame and compares it with the runner's
// tracker after each of 18 steps. The current transform, the reported position and the body node's
// world matrix must all agree with it, so a body that lags a frame behind the tracker fails too.
TEST_F(RunnerTrackTest, BodyFollowsTheSplineLaneOfAThreeKnotPiece) {
    run->Add(MakeBend());
    run->AddStraight(50.0f);
    Start(60.0f);  // 1 unit a frame
    GiveBody();
    SplineTracker reference;
    reference.RefreshPiece();
    for (int frame = 1; frame <= 18; ++frame) {
        Advance();
        reference.Move(1.0f);
        ZeMatrix expected;
        reference.GetTransform(&expected);
        const ZeVector3 p = TranslationOf(tracker->GetCurrentTransform());
        EXPECT_LT(Distance(p, TranslationOf(expected)), 1e-3f) << "frame " << frame;
        EXPECT_LT(Distance(tracker->GetPosition(), TranslationOf(expected)), 1e-3f) << "frame " << frame;
        EXPECT_FLOAT_EQ(tracker->GetTrackHeight(), p.y);
        EXPECT_LT(Distance(TranslationOf(bodyNode->GetWorldMatrix()), TranslationOf(expected)), 1e-3f) << "frame " << frame;
    }
}

// At 8 units a frame two advances reach 16 on a run of 20, and the third would reach 24. That step
// sets the end flag without being applied, so position, velocity, transform and body all keep what
// they had at 16.
TEST_F(RunnerTrackTest, PassingTheLastPieceSetsTheEndAndKeepsPositionVelocityAndBody) {
    run->AddStraight(10.0f);
    run->AddStraight(10.0f);
    Start(8.0f * 60.0f);
    GiveBody();
    Advance(2);
    ASSERT_FALSE(tracker->IsEnded());
    // These are copies, not references, taken before the step that ends the run. The exact
    // comparisons below would prove nothing if they read the live values on both sides.
    const ZeMatrix body = bodyNode->GetWorldMatrix();
    EXPECT_NEAR(body.m[14], 16.0f, 1e-3f);
    const ZeVector3 position = tracker->GetPosition();
    const ZeVector velocity = runner->velocity;
    const ZeMatrix transform = tracker->GetCurrentTransform();
    EXPECT_NEAR(velocity.z, 8.0f * 60.0f, 1e-2f);
    Advance();  // 24 > 20
    EXPECT_TRUE(tracker->IsEnded());
    // Further advances after the end must change nothing, hence the exact equality on all sixteen
    // matrix elements instead of a tolerance.
    Advance(3);
    EXPECT_EQ(tracker->GetPosition().z, position.z);
    EXPECT_EQ(runner->velocity.z, velocity.z);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(tracker->GetCurrentTransform().m[i], transform.m[i]);
        EXPECT_EQ(bodyNode->GetWorldMatrix().m[i], body.m[i]);
    }
    // With the run ended there is no current piece to answer from: a lane change is refused with 0
    // and the template name is the literal text "NULL", not a null pointer.
    EXPECT_EQ(tracker->ChangeLane(0), 0);
    EXPECT_STREQ(tracker->GetTemplateName(), "NULL");
}

// At game speed 0 both the step and the elapsed time are zero, so a velocity worked out as step
// over time would be 0/0. The tracker has to keep the last value instead, and pick up again
// correctly once time runs.
TEST_F(RunnerTrackTest, VelocityKeepsItsLastValueAtGameSpeedZero) {
    run->AddStraight(100.0f);
    Start(60.0f);
    Advance(3);
    const ZeVector before = runner->velocity;
    ASSERT_NEAR(before.z, 60.0f, 1e-2f);
    GameSpeed = 0.0f;
    Advance(2);
    EXPECT_TRUE(std::isfinite(runner->velocity.x) && std::isfinite(runner->velocity.y) && std::isfinite(runner->velocity.z));
    EXPECT_EQ(runner->velocity.z, before.z);
    EXPECT_TRUE(std::isfinite(tracker->GetPosition().z));
    GameSpeed = 0.5f;
    Advance();
    // At half speed the runner covers 0.5 units in 1/120 of a second, which is still 60 units a
    // second: the velocity is per unit of game time and does not shrink with the game speed.
    EXPECT_NEAR(runner->velocity.z, 60.0f, 1e-1f);  // half the step in half the time
}

// The fall takes its starting velocity from the runner, so a freeze just before the fall must not
// feed it a NaN. The run speed is 6 * 60 = 360 and the fall starts with half of it, 180.
TEST_F(RunnerTrackTest, FallAtGameSpeedZeroStartsFromTheLastFiniteVelocity) {
    run->AddStraight(10.0f);
    run->AddStraight(100.0f, TRACK_SHAPE_GAP_LEFT);
    run->AddStraight(100.0f);
    Start(6.0f * 60.0f);
    // Tests that call CheckFall set aliveTime to 100 beforehand; a new fall test should do the
    // same.
    runner->aliveTime = 100.0f;
    tracker->SetLane(0);
    // Two steps of 6 make 12, which is 2 units past the 10 of the first piece. Lane 0 is the lane
    // that TRACK_SHAPE_GAP_LEFT opens.
    Advance(2);  // onto the gap
    ASSERT_EQ(tracker->GetPieceIndex(), 1);
    GameSpeed = 0.0f;  // a freeze
    Advance();
    tracker->CheckFall();
    ASSERT_TRUE(runner->HasDeath());
    auto* fall = dynamic_cast<CharacterDeathFall*>(runner->death);
    ASSERT_NE(fall, nullptr);
    EXPECT_NEAR(fall->velocity.z, 0.5f * 6.0f * 60.0f, 0.5f);
    EXPECT_TRUE(std::isfinite(fall->velocity.x) && std::isfinite(fall->velocity.y));
}

// The set-piece state follows the piece that is current when an advance begins, so it changes one
// advance after the tracker crosses a border, on the way in and on the way out. The pickup also
// lengthens the step from 10 to 16, but not for a runner who is dashing.
TEST_F(RunnerTrackTest, SetPiecesStartThePickupAndTheSafeRun) {
    struct Case {
        int dashing;
        float expectedStep;
    } cases[] = {{0, 16.0f}, {1, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dashing);
        run = std::make_unique<RunFixture>();
        run->AddStraight(5.0f);
        run->AddStraight(100.0f, TRACK_SHAPE_SET_PIECE_LOOP);
        run->AddStraight(100.0f);
        // The runner of the previous case is let go before Start sets up the next one; on the
        // first pass there may be none yet.
        if (runner != nullptr) runner->Release();
        Start(600.0f);  // 10 a frame
        runner->dashing = c.dashing;
        // 10 units from the start is 5 units into the loop, yet the flag is still 0, because this
        // advance began on the ordinary piece.
        Advance();  // onto the loop
        ASSERT_EQ(tracker->GetPieceIndex(), 1);
        EXPECT_EQ(tracker->IsInSetPiece(), 0);
        const float before = tracker->GetTotalDistance();
        Advance();  // the loop is current: the pickup starts
        EXPECT_EQ(tracker->IsInSetPiece(), 1);
        EXPECT_EQ(runner->moveState, RUNNER_STATE_SET_PIECE);
        EXPECT_EQ(runner->inSetPiece, 1);
        EXPECT_NEAR(tracker->GetTotalDistance() - before, c.expectedStep, 1e-3f);
        while (tracker->GetPieceIndex() == 1) Advance();
        const float atExit = tracker->GetTotalDistance();
        // The step is back to 10 for both cases, so the extra pickup distance must not leak past
        // the set piece.
        Advance();  // first advance on the ordinary piece
        EXPECT_EQ(tracker->IsInSetPiece(), 0);
        EXPECT_EQ(runner->moveState, RUNNER_STATE_SAFE_RUN);
        EXPECT_EQ(runner->inSetPiece, 0);
        EXPECT_NEAR(tracker->GetTotalDistance() - atExit, 10.0f, 1e-3f);
    }
}

// One row of the fall table: where the runner stands, the flags that can save it, and the outcome.
// expectedDeath is compared with the death's GetKind(), which is 4 for a gap and 5 for a spacer.
struct FallCase {
    const char* what;
    int shape;
    int lane;
    // A dash turns what would be a death into a jump, over a gap as well as over a spacer.
    int dashing;
    // Contact with a floor object spares the runner over an open lane, and without starting a
    // jump.
    int floorContact;
    int skipCheck;
    int expectedDeath;  // 0 none
    int expectedJump;
};

// Runs CheckFall without a single Advance, at distance 0 of a piece with the shape under test.
// Shape, lane and the three flags are then the sole inputs, and no blend or movement can blur the
// result.
TEST_F(RunnerTrackTest, FallCheckKillsJumpsOrSparesTheRunner) {
    const FallCase cases[] = {
        {"gap lane", TRACK_SHAPE_GAP_LEFT, 0, 0, 0, 0, 4, 0},
        {"gap lane while dashing", TRACK_SHAPE_GAP_LEFT, 0, 1, 0, 0, 0, 1},
        {"gap lane on a floor object", TRACK_SHAPE_GAP_LEFT, 0, 0, 1, 0, 0, 0},
        {"gap lane, check skipped", TRACK_SHAPE_GAP_LEFT, 0, 0, 0, 1, 0, 0},
        {"gap piece, other lane", TRACK_SHAPE_GAP_LEFT, 1, 0, 0, 0, 0, 0},
        {"right gap on lane 2", TRACK_SHAPE_GAP_RIGHT_END, 2, 0, 0, 0, 4, 0},
        {"spacer", TRACK_SHAPE_EMPTY_AIR, 1, 0, 0, 0, 5, 0},
        {"spacer while dashing", TRACK_SHAPE_EMPTY_AIR, 1, 1, 0, 0, 0, 1},
        {"ordinary piece", TRACK_SHAPE_STANDARD, 0, 0, 0, 0, 0, 0},
    };
    for (const FallCase& c : cases) {
        SCOPED_TRACE(c.what);
        run = std::make_unique<RunFixture>();
        run->AddStraight(100.0f, c.shape);
        run->AddStraight(100.0f);
        if (runner != nullptr) runner->Release();
        Start(60.0f);
        runner->aliveTime = 100.0f;
        runner->dashing = c.dashing;
        tracker->SetLane(c.lane);
        tracker->SetFloorContact(c.floorContact);
        tracker->SetSkipFallCheck(c.skipCheck);
        tracker->CheckFall();
        EXPECT_EQ(runner->HasDeath(), c.expectedDeath != 0);
        // The null test keeps a missing death a failed expectation on the line above instead of a
        // crash here.
        if (c.expectedDeath != 0 && runner->death != nullptr) {
            EXPECT_EQ(runner->death->GetKind(), c.expectedDeath);
        }
        EXPECT_EQ(runner->jumping, c.expectedJump);
        // Holds for the row that sets the flag as well: one CheckFall uses the skip up, so it has
        // to be set again for a further check.
        EXPECT_EQ(tracker->GetSkipFallCheck(), 0);
        // A death is never raised twice.
        if (c.expectedDeath != 0) {
            // Comparing the pointers shows that the second check left the existing death in place;
            // a replacement of the same kind would slip past a comparison of kinds.
            CharacterDeath* first = runner->death;
            tracker->CheckFall();
            EXPECT_EQ(runner->death, first);
        }
    }
}

// The target lane counts for the fall before the blend has finished, but not from its start, so a
// runner leaving safe ground has a few frames of grace.
TEST_F(RunnerTrackTest, LaneChangeIntoAGapKillsOnlyOnceTheBlendPasses08) {
    run->AddStraight(300.0f, TRACK_SHAPE_GAP_LEFT);
    run->AddStraight(100.0f);
    Start(60.0f);
    runner->aliveTime = 100.0f;
    ASSERT_EQ(tracker->ChangeLane(0), 1);
    EXPECT_EQ(runner->laneChanging, 1);
    int frames = 0;
    // Checks before it advances, so `frames` is the number of advances made when the death
    // appears. The limit of 20 ends the loop if no death comes.
    while (!runner->HasDeath() && frames < 20) {
        tracker->CheckFall();
        if (runner->HasDeath()) break;
        Advance();
        ++frames;
    }
    ASSERT_TRUE(runner->HasDeath());
    EXPECT_EQ(runner->death->GetKind(), 4);
    // s = 1 - (1 - u)^3 with u = 0.04 n / 0.3 first passes 0.8 on the fourth advance.
    EXPECT_EQ(frames, 4);
}

// The blend moves on by 0.04 an advance towards 0.3: seven advances give 0.28, eight give 0.32, so
// the eighth completes it. Lanes run from 0 to 2 and the runner starts on 1.
TEST_F(RunnerTrackTest, LaneChangesBlendOverEightAdvancesAndStopAtTheOuterLanes) {
    run->AddStraight(300.0f);
    Start(60.0f);
    EXPECT_EQ(tracker->ChangeLane(1), 1);
    EXPECT_EQ(tracker->GetLane(), 2);
    EXPECT_EQ(tracker->GetPreviousLane(), 1);
    for (int i = 1; i <= 8; ++i) {
        ASSERT_EQ(tracker->IsLaneChangeIdle(), 0) << i;
        Advance();
    }
    EXPECT_EQ(tracker->IsLaneChangeIdle(), 1);
    ZeMatrix onLane;
    tracker->TransformOnLane(&onLane, 2);
    EXPECT_LT(Distance(tracker->GetPosition(), TranslationOf(onLane)), 1e-3f);
    // Lane 2 is the outermost, so the request is refused with 0 and starts no blend. The previous
    // lane now equals the current one.
    EXPECT_EQ(tracker->ChangeLane(1), 0);
    EXPECT_EQ(tracker->GetLane(), 2);
    EXPECT_EQ(tracker->GetPreviousLane(), 2);
    EXPECT_EQ(tracker->IsLaneChangeIdle(), 1);
}

// A lane change during another one must start from the runner's real sideways position. Starting
// from the centre of lane 0 would make the body jump sideways in one frame, as the first blend has
// not arrived there yet.
TEST_F(RunnerTrackTest, SecondLaneChangeRestartsFromTheActualSidewaysPlace) {
    run->AddStraight(300.0f);
    Start(60.0f);
    GiveBody();
    Advance();
    ASSERT_EQ(tracker->ChangeLane(0), 1);  // to lane 0
    Advance(4);
    const ZeVector3 before = tracker->GetPosition();
    ASSERT_EQ(tracker->ChangeLane(1), 1);  // back to lane 1 mid-blend
    const LaneChangeBlend* blend = tracker->GetLaneChangeBlend();
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->GetProgress(), 0.0f);
    EXPECT_EQ(blend->GetBlend(), 0.0f);
    Advance();
    const ZeVector3 after = tracker->GetPosition();
    // One frame on: a unit forward, eased from where the runner was (not from a lane centre)
    // towards lane 1.
    ZeMatrix target;
    tracker->TransformOnLane(&target, 1);
    // Read after the Advance through the pointer fetched before it. One advance gives u = 0.133
    // and s of about 0.349.
    const float s = blend->GetBlend();
    EXPECT_GT(s, 0.0f);
    EXPECT_NEAR(after.z - before.z, 1.0f, 1e-3f);
    // On a straight piece the lane's x is the same at any distance, so the target taken after the
    // step can serve as the end point of the blend.
    EXPECT_NEAR(after.x, (1.0f - s) * before.x + s * target.m[12], 1e-3f);
    // Seven more make eight since the restart, the full length of a blend; the four advances of
    // the first change do not count towards it.
    Advance(7);
    EXPECT_EQ(tracker->IsLaneChangeIdle(), 1);
    ZeMatrix lane1;
    tracker->TransformOnLane(&lane1, 1);
    EXPECT_LT(Distance(tracker->GetPosition(), TranslationOf(lane1)), 1e-3f);
}

// Transfer moves the tracker to TRANSFER_LENGTH as a total distance, not by that amount: from 50
// to 200 adds 150, while a runner already at 250 stays put. The negative length in the last row
// takes the total from 0 to -100.
TEST_F(RunnerTrackTest, TransferJumpsToTransferLengthNeverPastIt) {
    struct Case {
        float length;
        float total;
        float added;
    } cases[] = {{200.0f, 50.0f, 150.0f}, {200.0f, 250.0f, 0.0f}, {-100.0f, 0.0f, -100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        run = std::make_unique<RunFixture>();
        run->AddStraight(1000.0f);
        if (runner != nullptr) runner->Release();
        // The speed is chosen so that one advance covers the whole starting distance: 50 * 60
        // gives 50 units in a frame. The row with total 0 makes no advance.
        Start(c.total * 60.0f);
        if (c.total > 0.0f) Advance();
        ASSERT_NEAR(tracker->GetTotalDistance(), c.total, 1e-3f);
        // Leaves a blend towards lane 2 under way, so that the checks below show Transfer
        // returning the runner to lane 1 and dropping the blend.
        tracker->ChangeLane(1);
        SetNumber("TRANSFER_LENGTH", c.length);
        const float travelled = tracker->GetTravelled();
        tracker->Transfer();
        EXPECT_NEAR(tracker->GetTotalDistance() - c.total, c.added, 1e-3f);
        EXPECT_NEAR(tracker->GetTravelled() - travelled, c.added, 1e-3f);
        EXPECT_EQ(tracker->GetLane(), 1);
        EXPECT_EQ(tracker->IsLaneChangeIdle(), 1);
        EXPECT_EQ(tracker->IsFrozen(), 1);
        const float afterTransfer = tracker->GetTotalDistance();
        Advance();  // frozen: no step of its own
        EXPECT_NEAR(tracker->GetTotalDistance(), afterTransfer, 1e-3f);
        tracker->EndTransfer();
        EXPECT_EQ(tracker->IsFrozen(), 0);
    }
}

// The run is 20 long and the tracker stands at 0. Offset 15 is inside it and answers 1; offset
// 1000 is past the end and answers 0, but still fills the matrix with the last knot.
TEST_F(RunnerTrackTest, TransformAtOffsetPastTheEndAnswersTheLastKnot) {
    run->AddStraight(10.0f);
    run->AddStraight(10.0f);
    Start(60.0f);
    ZeMatrix out;
    EXPECT_EQ(tracker->GetTransformAtOffset(&out, 15.0f, 0), 1);
    ZeMatrix expected;
    tracker->GetKnotTransformAt(&expected, 1, 1, TrackGetPiece(1));  // lane 1, last knot
    const float endZ = expected.m[14];
    EXPECT_NEAR(out.m[14], endZ - 5.0f, 1e-3f);
    EXPECT_EQ(tracker->GetTransformAtOffset(&out, 1000.0f, 0), 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.m[i], expected.m[i], 1e-5f) << i;
    // Behind the start: piece 0 at distance 0.
    ZeMatrix start;
    tracker->GetKnotTransformAt(&start, 1, 0, TrackGetPiece(0));
    EXPECT_EQ(tracker->GetTransformAtOffset(&out, -50.0f, 1), 1);
    EXPECT_NEAR(out.m[14], start.m[14], 1e-4f);
    // The tracker does not move.
    EXPECT_EQ(tracker->GetPieceIndex(), 0);
    EXPECT_EQ(tracker->GetSegmentDistance(), 0.0f);
}

// At 25 units a frame the tracker is 5 into the first gap piece. The skip drops those 5 and adds
// the 30 and 40 of the two gaps, landing exactly at the start of the next ordinary piece at 20 +
// 30 + 40 = 90.
TEST_F(RunnerTrackTest, HazardSkipMovesPastGapsAndStopsAtTheEndOfTheRun) {
    run->AddStraight(20.0f);
    run->AddStraight(30.0f, TRACK_SHAPE_GAP_LEFT);
    run->AddStraight(40.0f, TRACK_SHAPE_GAP_LEFT_END);
    TrackRunPiece* after = run->AddStraight(50.0f);
    run->AddStraight(60.0f, TRACK_SHAPE_EMPTY_AIR);
    Start(25.0f * 60.0f);
    Advance();  // 5 into the first gap
    ASSERT_EQ(tracker->GetPieceIndex(), 1);
    const float travelled = tracker->GetTravelled();
    // Reverse and floor contact are switched on first so that the checks can show the skip
    // clearing them.
    tracker->SetReverse(1);
    tracker->SetFloorContact(1);
    tracker->SkipHazardPieces(4);
    EXPECT_EQ(tracker->GetRunPiece(), after);
    EXPECT_NEAR(tracker->GetTotalDistance(), 20.0f + 30.0f + 40.0f, 1e-3f);
    // Travelled is corrected by the same amount as the position: 25 - 5 + 70 = 90.
    EXPECT_NEAR(tracker->GetTravelled(), travelled - 5.0f + 70.0f, 1e-3f);
    EXPECT_EQ(tracker->GetSegmentDistance(), 0.0f);
    EXPECT_EQ(tracker->IsReverse(), false);
    EXPECT_EQ(tracker->GetFloorContact(), 0);
    EXPECT_EQ(runner->velocity.z, 0.0f);
    EXPECT_EQ(runner->velocity.w, 1.0f);
    EXPECT_FALSE(tracker->IsEnded());
    // A spacer reaching to the end of the run: the tracker stays on it with the end flag set.
    while (tracker->GetPieceIndex() < 4) Advance();
    tracker->SkipHazardPieces(5);
    EXPECT_EQ(tracker->GetPieceIndex(), 4);
    EXPECT_TRUE(tracker->IsEnded());
    EXPECT_TRUE(std::isfinite(tracker->GetPosition().z));
}

// Two advances of 30 reach 60, on the second piece. The restart resets piece, lane, blend and both
// run distances, but travelled counts on across it.
TEST_F(RunnerTrackTest, RestartAtRunStartKeepsTravelled) {
    run->AddStraight(50.0f);
    run->AddStraight(50.0f);
    Start(30.0f * 60.0f);
    Advance(2);
    tracker->ChangeLane(0);
    const float travelled = tracker->GetTravelled();
    tracker->RestartAtRunStart();
    EXPECT_EQ(tracker->GetPieceIndex(), 0);
    EXPECT_EQ(tracker->GetLane(), 1);
    EXPECT_EQ(tracker->GetTotalDistance(), 0.0f);
    EXPECT_EQ(tracker->GetRunDistance(), 0.0f);
    EXPECT_EQ(tracker->IsLaneChangeIdle(), 1);
    EXPECT_EQ(tracker->GetTravelled(), travelled);
    EXPECT_EQ(tracker->GetPieceCountAtStart(), 2);
}

// Both files are written from the same 40-unit straight, so the gap can come solely from the file
// name. At 30 units a frame the second advance reaches 60, which is 20 into the gap piece, and the
// check after it kills.
TEST_F(RunnerTrackTest, RunFromWrittenPieceFilesKillsOnTheGapTheirNamesGive) {
    const std::string folder = ::testing::TempDir();
    ASSERT_NE(run->AddWritten(*MakeStraight(40.0f), folder + "qdh_grass_straight_01.txt", "qdh_grass_straight_01"), nullptr);
    TrackRunPiece* gap = run->AddWritten(*MakeStraight(40.0f), folder + "qdh_grass_gapl_01.txt", "qdh_grass_gapl_01");
    ASSERT_NE(gap, nullptr);
    EXPECT_TRUE(TrackIsGapShape(gap->GetPiece()->shape));
    run->AddStraight(40.0f);
    Start(30.0f * 60.0f);
    runner->aliveTime = 100.0f;
    tracker->SetLane(0);
    for (int frame = 0; frame < 4 && !runner->HasDeath(); ++frame) {
        Advance();
        tracker->CheckFall();
    }
    ASSERT_EQ(tracker->GetPieceIndex(), 1);
    ASSERT_TRUE(runner->HasDeath());
    EXPECT_EQ(runner->death->GetKind(), 4);
    // The dying runner's tracker stops where it fell.
    const float total = tracker->GetTotalDistance();
    Advance();
    EXPECT_EQ(tracker->GetTotalDistance(), total);
}

} // namespace
