// Moving trackers: Move over knots and off the ends of the run, Advance by speed and frame delta,
// the look-ahead against a moved copy, the copy rules, and a tracker made before any run exists.
#include "track_tracker_support.h"

#include "app/frame_timer.h"
#include "track/track_gen.h"

#include <gtest/gtest.h>

using namespace tracker_test;

namespace {

// One 60 Hz frame per update at game speed 1.
class TrackTrackerMove : public ::testing::Test {
protected:
    // The timer and GameSpeed are global state, so each test sets them afresh before it makes a
    // tracker.
    void SetUp() override {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
    }
    // GameSpeed goes back to 1 because a test here raises it to 2, and later tests in the same
    // process would inherit that.
    void TearDown() override {
        FrameTimer_Exit();
        GameSpeed = 1.0f;
    }
};

} // namespace

TEST_F(TrackTrackerMove, AdvanceMovesBySpeedPerFrameTowardTheEndWhateverTheReverseFlag) {
    // The frame delta counts 60 Hz frames, so 1.0 is one frame. The distances below rest on this:
    // speed 6 moves 6 / 60 = 0.1 units per Advance.
    ASSERT_FLOAT_EQ(GetFrameDeltaGS(), 1.0f);
    auto piece = MakeStraight(10.0f);
    TrackRunPiece run;
    run.piece = piece.get();
    // The run distance is this start plus the distance inside the piece, so it reads 20 before the
    // first move and 20.2 after two frames.
    run.startDistance = 20.0f;

    SplineTracker tracker;
    tracker.InitOnPiece(&run);
    EXPECT_FLOAT_EQ(tracker.GetRunDistance(), 20.0f);
    tracker.SetLaneAndSpeed(1, 6.0f, false);
    tracker.Advance();
    EXPECT_NEAR(tracker.GetSegmentDistance(), 0.1f, 1e-6f);
    EXPECT_NEAR(tracker.GetStepDistance(), 0.1f, 1e-5f);
    EXPECT_NEAR(tracker.GetCurrentTransform().m[14], 0.1f, 1e-6f);

    tracker.SetLaneAndSpeed(1, 6.0f, true);
    tracker.Advance();
    // The reverse flag has no effect on Advance: 0.1 + 0.1 = 0.2, still toward the end.
    EXPECT_NEAR(tracker.GetSegmentDistance(), 0.2f, 1e-6f);
    EXPECT_NEAR(tracker.GetRunDistance(), 20.2f, 1e-5f);
    // A direct move with reverse set goes back.
    EXPECT_EQ(tracker.Move(0.15f), 1);
    // Move does obey the flag and turns +0.15 into a step back: 0.2 - 0.15 = 0.05.
    EXPECT_NEAR(tracker.GetSegmentDistance(), 0.05f, 1e-6f);
    EXPECT_NEAR(tracker.GetRunDistance(), 20.05f, 1e-5f);

    // Double game speed doubles the frame delta, so one Advance covers 0.2 and the tracker ends at
    // 0.05 + 0.2 = 0.25.
    GameSpeed = 2.0f;
    tracker.SetLaneAndSpeed(2, 6.0f, false);
    tracker.Advance();
    EXPECT_NEAR(tracker.GetSegmentDistance(), 0.25f, 1e-5f);
    EXPECT_NEAR(tracker.GetCurrentTransform().m[12], -2.0f, 1e-6f);  // lane 2
}

TEST_F(TrackTrackerMove, MoveStepsThroughKnotsAndKeepsAnEqualDistanceInItsSegment) {
    // The segments are 3, 5 and 4 units long, so the knots lie at distances 0, 3, 8 and 12. A
    // distance equal to a knot's stays in the segment before it: 8 gives knot 1 with 5 units in
    // it, while 8.25 gives knot 2 with 0.25. This also keeps the next knot valid at the very end,
    // where 12 gives knot 2 and next knot 3.
    auto piece = MakePiece({V(0, 0, 0), V(0, 0, 3), V(0, 4, 6), V(0, 4, 10)});
    TrackRunPiece run;
    run.piece = piece.get();
    struct Case {
        float distance;
        int knot;
        float segmentDistance;
    } cases[] = {
        {0.0f, 0, 0.0f}, {2.0f, 0, 2.0f}, {3.0f, 0, 3.0f}, {3.5f, 1, 0.5f}, {8.0f, 1, 5.0f}, {8.25f, 2, 0.25f},
        {12.0f, 2, 4.0f},
    };
    for (const Case& c : cases) {
        // A fresh tracker per case, since Move is relative and a reused one would add up the
        // distances.
        SplineTracker tracker;
        tracker.InitOnPiece(&run);
        EXPECT_EQ(tracker.Move(c.distance), 1) << c.distance;
        EXPECT_EQ(tracker.GetKnot(), c.knot) << c.distance;
        EXPECT_EQ(tracker.GetNextKnot(), c.knot + 1) << c.distance;
        EXPECT_NEAR(tracker.GetSegmentDistance(), c.segmentDistance, 1e-5f) << c.distance;
        EXPECT_FALSE(tracker.IsEnded());
        ZeMatrix now;
        // The transform computed on request must equal the current one that Move left behind, with
        // no tolerance.
        tracker.GetTransform(&now);
        ExpectMatrixNear(now, tracker.GetCurrentTransform(), 0.0f);
    }
}

TEST_F(TrackTrackerMove, RunningOffEitherEndAnswersZero) {
    auto piece = MakeStraight(10.0f);
    TrackRunPiece run;
    run.piece = piece.get();

    // Past the end of the last piece: ended, the transform kept, Advance stops.
    SplineTracker tracker;
    tracker.InitOnPiece(&run);
    ASSERT_EQ(tracker.Move(9.0f), 1);
    const ZeMatrix before = tracker.GetCurrentTransform();
    // 9 + 3 passes the end at 10 and no further piece follows. The transform stays the one from
    // distance 9 and is not clamped to the last knot, unlike a look-ahead beyond the run.
    EXPECT_EQ(tracker.Move(3.0f), 0);
    EXPECT_TRUE(tracker.IsEnded());
    ExpectMatrixNear(tracker.GetCurrentTransform(), before, 0.0f);
    const float distance = tracker.GetRunDistance();
    // Speed 60 would cover a whole unit in one frame, so an ended tracker that still moved would
    // show clearly in the run distance.
    tracker.SetLaneAndSpeed(1, 60.0f, false);
    tracker.Advance();
    EXPECT_EQ(tracker.GetRunDistance(), distance);

    // Off the start: index -1, the old piece kept; the run table then has no piece for it.
    SplineTracker back;
    back.InitOnPiece(&run);
    EXPECT_EQ(back.Move(-1.0f), 0);
    EXPECT_EQ(back.GetPieceIndex(), -1);
    EXPECT_EQ(back.GetRunPiece(), &run);
    // The piece pointer outlives the move to index -1, so it has to be read before this call.
    // After the refresh and the Advance it is null, and Move answers 0 even for a forward
    // distance.
    EXPECT_EQ(back.RefreshPiece(), nullptr);
    back.Advance();  // no run piece: nothing
    EXPECT_EQ(back.GetRunPiece(), nullptr);
    EXPECT_EQ(back.Move(5.0f), 0);
}

TEST_F(TrackTrackerMove, LookAheadEqualsAMovedCopy) {
    auto straight = MakeStraight(16.0f);
    auto curve = MakeCurve();
    // The create function returns a raw pointer, and the unique_ptr takes over freeing it.
    std::unique_ptr<TrackPiece> gap(TrackPieceCreateEmptyAir(16.0f));
    ASSERT_NE(gap, nullptr);
    struct Case {
        const char* what;
        TrackPiece* piece;
    } cases[] = {{"straight", straight.get()}, {"spline", curve.get()}, {"gap", gap.get()}};
    for (const Case& c : cases) {
        TrackRunPiece run;
        run.piece = c.piece;
        // A turn of 3000 units (about 16.5 degrees) and an offset make world-space and
        // piece-relative results differ, so a look-ahead that mixed up the two would fail.
        ZeMatrixRotateY(&run.world, &run.world, 3000);
        run.world.m[12] = 12.0f;
        for (int worldSpace = 0; worldSpace < 2; ++worldSpace) {
            for (int lane = 0; lane < 3; ++lane) {
                const float length = c.piece->lanes[lane].distance;
                // The starts cover the first knot and a point 30 percent along the lane, where the
                // look-ahead has to count from inside the piece.
                for (float start : {0.0f, 0.3f * length}) {
                    SplineTracker base;
                    base.InitOnPiece(&run);
                    SplineTracker tracker;
                    tracker.InitCopy(base, worldSpace);
                    // The lane is set before the move, because start and length are measured on
                    // this lane and lanes of a curve differ in length.
                    tracker.SetLane(lane);
                    ASSERT_EQ(tracker.Move(start), 1);
                    ZeMatrix ahead0, now;
                    EXPECT_EQ(tracker.GetTransformAhead(0.0f, &ahead0), 1);
                    tracker.GetTransform(&now);
                    ExpectMatrixNear(ahead0, now, 0.0f);
                    // The bound keeps each look-ahead inside the single piece. Beyond it the
                    // answer would be 0, which is checked separately below.
                    for (float d = 0.17f; start + d <= length; d += 1.9f) {
                        ZeMatrix ahead;
                        ASSERT_EQ(tracker.GetTransformAhead(d, &ahead), 1) << c.what << " d " << d;
                        SplineTracker copy;
                        copy.CopyFrom(tracker);
                        ASSERT_EQ(copy.Move(d), 1) << c.what << " d " << d;
                        ExpectMatrixNear(ahead, copy.GetCurrentTransform(), 1e-5f);
                    }
                    // The tracker itself did not move.
                    EXPECT_NEAR(tracker.GetRunDistance(), start, 1e-6f);
                    // Beyond the run: 0 and the last knot's transform.
                    ZeMatrix beyond, lastKnot;
                    // Any start of 0 or more plus length + 1 lies past the end, so one distance
                    // serves both starts.
                    EXPECT_EQ(tracker.GetTransformAhead(length + 1.0f, &beyond), 0) << c.what;
                    tracker.GetKnotTransformAt(&lastKnot, lane, c.piece->knotCount - 1);
                    ExpectMatrixNear(beyond, lastKnot, 0.0f);
                }
            }
        }
    }
}

TEST_F(TrackTrackerMove, CopiesTakeEveryFieldButTheKeptOnes) {
    auto piece = MakeCurve();
    TrackRunPiece run;
    run.piece = piece.get();
    ProbeTracker source;
    source.InitOnPiece(&run);
    source.SetLaneAndSpeed(2, 7.5f, true);
    source.Move(-8.0f);  // reverse: forward 8
    // Values unlike those in the copies, so that a copied field can be told from a kept one.
    source.AuxDistance() = 3.0f;
    source.AuxLane() = 0;
    source.AuxWord() = 9;

    ProbeTracker copy;
    // The marker is set before the copy. The source holds 3, so -1 afterwards shows that InitCopy
    // left this field alone.
    copy.AuxDistance() = -1.0f;
    copy.InitCopy(source, 1);
    EXPECT_EQ(copy.GetRunPiece(), &run);
    EXPECT_EQ(copy.GetLane(), 2);
    EXPECT_EQ(copy.AuxLane(), 0);
    EXPECT_EQ(copy.AuxWord(), 9);
    EXPECT_EQ(copy.GetKnot(), source.GetKnot());
    EXPECT_EQ(copy.GetSegmentDistance(), source.GetSegmentDistance());
    EXPECT_EQ(copy.GetSpeed(), 7.5f);
    EXPECT_TRUE(copy.IsReverse());
    EXPECT_EQ(copy.GetRunDistance(), source.GetRunDistance());
    ExpectMatrixNear(copy.GetCurrentTransform(), source.GetCurrentTransform(), 0.0f);
    EXPECT_EQ(copy.AuxDistance(), -1.0f);  // kept
    EXPECT_TRUE(copy.IsWorldSpace());      // from the argument, not the source's 0

    ProbeTracker exact;
    exact.AuxDistance() = -2.0f;
    // CopyFrom differs from InitCopy in taking the world-space flag from the source, which
    // InitOnPiece had set to piece-relative. It keeps the auxiliary distance in the same way.
    exact.CopyFrom(source);
    EXPECT_FALSE(exact.IsWorldSpace());
    EXPECT_EQ(exact.AuxDistance(), -2.0f);
    EXPECT_EQ(exact.GetRunDistance(), source.GetRunDistance());
}

TEST_F(TrackTrackerMove, ATrackerMadeBeforeAnyRunWaitsForOne) {
    // The test needs an empty run table. If something earlier in the process had left a run in it,
    // the tracker would find a piece and the checks below would mean nothing.
    ASSERT_EQ(TrackGetPieceCount(), 0);
    ProbeTracker tracker;
    EXPECT_EQ(tracker.GetRunPiece(), nullptr);
    EXPECT_EQ(tracker.PieceCountAtStart(), 0);
    EXPECT_EQ(tracker.GetPieceIndex(), 0);
    EXPECT_EQ(tracker.GetLane(), 1);
    EXPECT_EQ(tracker.GetSpeed(), 0.01f);
    EXPECT_TRUE(tracker.IsWorldSpace());

    // Refreshed while the run is still missing: still no piece, and nothing reads through it.
    EXPECT_EQ(tracker.RefreshPiece(), nullptr);
    // At speed 35 a frame would cover about 0.58 units. The distance must stay 0 and the tracker
    // must not count as ended, so that it can still start once a run exists.
    tracker.SetLaneAndSpeed(1, 35.0f, false);
    tracker.Advance();
    EXPECT_EQ(tracker.GetRunDistance(), 0.0f);
    EXPECT_FALSE(tracker.IsEnded());

    ZeMatrix identity, m;
    ZeMatrixIdentity(&identity);
    // Without a piece the queries still write their output: the identity, together with a 0 where
    // there is a return value.
    EXPECT_EQ(tracker.GetTransformAhead(5.0f, &m), 0);
    ExpectMatrixNear(m, identity, 0.0f);
    tracker.GetTransform(&m);
    ExpectMatrixNear(m, identity, 0.0f);
    tracker.GetNextKnotTransform(&m);
    ExpectMatrixNear(m, identity, 0.0f);
    EXPECT_EQ(tracker.GetSegmentLength(0, 1), 0.0f);
    EXPECT_EQ(tracker.Move(2.0f), 0);

    // A later refresh finds the run's piece; here the run is handed over directly, as a piece
    // walker does, and the tracker then moves normally.
    auto piece = MakeStraight(10.0f);
    TrackRunPiece run;
    run.piece = piece.get();
    tracker.InitOnPiece(&run);
    EXPECT_EQ(tracker.Move(4.0f), 1);
    EXPECT_NEAR(tracker.GetCurrentTransform().m[14], 4.0f, 1e-6f);
}
