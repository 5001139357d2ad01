// The boss's movement: jumps and smoothstep glides, track-relative targets on a tracker that
// follows the runner's positive advance, the hover, the pause and the run's end.
#include "boss_body_support.h"

namespace boss_body_test {
namespace {

// Moves a boss through its movement controller and reads the result back from the boss's matrices,
// the controller's progress and its own tracker. The tests either call Update on the controller,
// which leaves the runner where it is, or Frame, which advances the runner's tracker first and so
// lets the boss follow it. RunnerStandIn swaps that tracker for fixed totals when a test needs an
// exact advance or the end of the track. At game speed 1, sixty updates make one second, which is
// how frame counts turn into expected positions.
class BossMoveTest : public BossBodyTest {
protected:
    void SetUp() override {
        // The base fixture has to run first: MakeBoss builds the boss on the battle system created
        // there.
        BossBodyTest::SetUp();
        MakeBoss();
        // The boss's motions are not under test here.
        anim->SetEnabled(false);
    }
    // Reads the place set by the controller without the track's transform, so it suits world
    // targets. Track-relative tests mostly compare BossWorld instead.
    ZeVector3 BossLocal() const {
        ZeMatrix m;
        boss->GetLocalMatrix(&m);
        return TranslationOf(m);
    }
};

TEST_F(BossMoveTest, ZeroDurationJumpsOnTheNextUpdateWithItsRotation) {
    // Equal y and w parts of sqrt(0.5) are the sine and cosine of 45 degrees, half the angle of
    // the 90 degree turn.
    const ZeQuaternion quarter{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    for (bool face : {false, true}) {
        SCOPED_TRACE(face);
        BossMoveTarget t = Target(1.0f, 2.0f, 3.0f, 0.0f);
        t.faceTarget = face ? 1 : 0;
        t.rotation = quarter;
        move->MoveTo(t, false);
        // MoveTo alone must leave the boss in place. On the second pass that place is the first
        // pass's target, (1, 2, 3), not the origin.
        ExpectNear3(BossLocal(), face ? ZeVector3{1.0f, 2.0f, 3.0f} : ZeVector3{0.0f, 0.0f, 0.0f});
        move->Update();
        ZeMatrix m;
        boss->GetLocalMatrix(&m);
        ExpectNear3(TranslationOf(m), ZeVector3{1.0f, 2.0f, 3.0f});
        // A quarter turn about y: x goes to -z (the carrier keeps its angles in whole angle units).
        EXPECT_NEAR(m.m[0], 0.0f, 2e-4f);
        EXPECT_NEAR(m.m[2], -1.0f, 2e-4f);
        EXPECT_NEAR(m.m[5], 1.0f, 2e-4f);
    }
}

TEST_F(BossMoveTest, GlideFollowsSmoothstepInGameSpeedTime) {
    // The expected part is 3u^2 - 2u^3 with u the elapsed share of the one second glide. 15 frames
    // give u = 0.25 and 0.1875 - 0.03125 = 0.15625; 30 frames at half speed give the same. At 90
    // frames the glide stays on its target.
    const struct {
        float gameSpeed;
        int frames;
        float part;  // of the way from 0 to 4
    } cases[] = {{1.0f, 15, 0.15625f}, {1.0f, 30, 0.5f}, {1.0f, 60, 1.0f}, {1.0f, 90, 1.0f}, {0.5f, 30, 0.15625f},
                 {0.5f, 60, 0.5f},     {0.0f, 30, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gameSpeed << " " << c.frames);
        // An earlier case may have left the speed at 0.5. Each glide starts from the origin,
        // reached by a zero-duration jump at normal speed.
        GameSpeed = 1.0f;
        move->SetTarget(Target(0.0f, 0.0f, 0.0f, 0.0f), false, false);
        move->Update();
        move->MoveTo(Target(4.0f, 0.0f, -2.0f, 1.0f), false);
        GameSpeed = c.gameSpeed;
        for (int f = 0; f < c.frames; ++f) {
            move->Update();
        }
        ExpectNear3(BossLocal(), ZeVector3{4.0f * c.part, 0.0f, -2.0f * c.part});
    }
}

TEST_F(BossMoveTest, RetargetRestartsTheGlideFromWhereTheBossIs) {
    move->MoveTo(Target(4.0f, 0.0f, 0.0f, 1.0f), false);
    for (int f = 0; f < 30; ++f) {
        move->Update();
    }
    ExpectNear3(BossLocal(), ZeVector3{2.0f, 0.0f, 0.0f});
    // The new glide again lasts one second, so 30 frames cover half of it. Starting at (2, 0, 0)
    // gives (2, 2, 0); starting at the first glide's origin would give x = 1.
    move->MoveToPosition(ZeVector3{2.0f, 4.0f, 0.0f}, false);
    for (int f = 0; f < 30; ++f) {
        move->Update();
    }
    ExpectNear3(BossLocal(), ZeVector3{2.0f, 2.0f, 0.0f});
}

TEST_F(BossMoveTest, TrackOffsetPlacesTheTrackerBehindTheRunner) {
    Frame(60);  // the runner is 35 units along
    const float runnerAt = tracker->GetRunDistance();
    // Keeps the case ten units behind the runner well clear of the start of the track.
    ASSERT_GT(runnerAt, 20.0f);
    // The sign of the offset is kept: -10 lands behind the runner and 10 ahead. The tiny offsets
    // must come out level with the runner within the tolerance below.
    const struct {
        float offset;
        float expected;  // relative to the runner
    } cases[] = {{-10.0f, -10.0f}, {10.0f, 10.0f}, {1e-7f, 0.0f}, {-1e-7f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        BossMoveTarget t = Target(0.0f, 1.0f, 0.0f, 0.0f);
        t.trackRelative = 1;
        t.lane = 2;
        t.trackOffset = c.offset;
        move->SetTarget(t, false, false);
        // Only the boss is updated, so the runner stays at runnerAt through all the cases.
        move->Update();
        const SplineTracker* own = move->GetTracker();
        ASSERT_NE(own, nullptr);
        EXPECT_NEAR(own->GetRunDistance(), runnerAt + c.expected, 1e-3f);
        EXPECT_NEAR(move->GetTravelled(), runnerAt + c.expected, 1e-3f);
        EXPECT_EQ(own->GetLane(), 2);
        EXPECT_FALSE(own->IsReverse());
        // The boss sits one unit above its tracker.
        const ZeVector3 at = TranslationOf(own->GetCurrentTransform());
        ExpectNear3(BossWorld(), ZeVector3{at.x, at.y + 1.0f, at.z});
    }
    // A world target drops the tracker.
    move->SetTarget(Target(0.0f, 0.0f, 0.0f, 0.0f), false, false);
    move->Update();
    EXPECT_EQ(move->GetTracker(), nullptr);
    EXPECT_FLOAT_EQ(move->GetTravelled(), 0.0f);
}

TEST_F(BossMoveTest, BossAdvancesOnlyByThePositiveRunnerAdvance) {
    BossMoveTarget t = Target(0.0f, 0.0f, 5.0f, 0.0f);
    t.trackRelative = 1;
    move->SetTarget(t, false, false);
    move->Update();
    const float start = move->GetTracker()->GetRunDistance();
    Frame(20);
    // Both sides subtract the same start, so this holds only while the boss's tracker has covered
    // the same distance as the runner's.
    EXPECT_NEAR(move->GetTracker()->GetRunDistance() - start, tracker->GetRunDistance() - start, 1e-3f);
    EXPECT_NEAR(move->GetTravelled(), move->GetTracker()->GetRunDistance(), 1e-3f);
    const ZeVector3 before = BossWorld();
    const float at = move->GetTracker()->GetRunDistance();
    for (float advance : {0.0f, -3.0f}) {
        SCOPED_TRACE(advance);
        RunnerStandIn(advance, false);
        move->Update();
        EXPECT_FLOAT_EQ(move->GetTracker()->GetRunDistance(), at);
        ExpectNear3(BossWorld(), before);
    }
    RunnerStandIn(2.5f, false);
    // A single update takes a single advance: the total goes from 100 to 102.5, and the boss's
    // tracker gains 2.5.
    move->Update();
    EXPECT_NEAR(move->GetTracker()->GetRunDistance(), at + 2.5f, 1e-4f);
}

TEST_F(BossMoveTest, HoverFadesInAndOutAndIsZeroWhenOff) {
    const ZeVector3 goal{1.0f, 2.0f, 3.0f};
    move->SetTarget(Target(goal.x, goal.y, goal.z, 0.0f), false, false);
    for (int f = 0; f < 30; ++f) {
        move->Update();
        const ZeVector3 p = BossLocal();
        // Compared exactly, since with the hover off the offset must be zero and not just small.
        ASSERT_EQ(p.x, goal.x);
        ASSERT_EQ(p.y, goal.y);
        ASSERT_EQ(p.z, goal.z);
    }
    EXPECT_EQ(move->GetHoverFactor(), 0.0f);

    // Hover on: k reaches 0.5 after half a second, 1 after a second; the phase runs from 0.5 s
    // of the frames above at 4 and 5 rad/s.
    move->SetTarget(Target(goal.x, goal.y, goal.z, 0.0f), true, false);
    const struct {
        int frames;
        float k;
    } steps[] = {{30, 0.5f}, {30, 1.0f}, {30, 1.0f}};
    // The phase keeps running while the hover is off, so the 30 frames above already count as half
    // a second.
    float seconds = 0.5f;
    for (const auto& s : steps) {
        for (int f = 0; f < s.frames; ++f) {
            move->Update();
        }
        seconds += s.frames / 60.0f;
        EXPECT_NEAR(move->GetHoverFactor(), s.k, 1e-4f);
        const ZeVector3 p = BossLocal();
        // After the first step k is 0.5 and seconds is 1.0, so x is off by 0.06 * cos(4), about
        // -0.039, and y by 0.1 * cos(5), about 0.028. The hover leaves z alone.
        EXPECT_NEAR(p.x - goal.x, s.k * 0.12f * std::cos(4.0f * seconds), 2e-4f);
        EXPECT_NEAR(p.y - goal.y, s.k * 0.2f * std::cos(5.0f * seconds), 2e-4f);
        EXPECT_EQ(p.z, goal.z);
    }
    // Off again: it fades out over a second.
    move->SetTarget(Target(goal.x, goal.y, goal.z, 0.0f), false, false);
    for (int f = 0; f < 30; ++f) {
        move->Update();
    }
    EXPECT_NEAR(move->GetHoverFactor(), 0.5f, 1e-4f);
    // One frame more than the remaining half second, so rounding in the summed steps cannot leave
    // a trace above the exact zero expected below.
    for (int f = 0; f < 31; ++f) {
        move->Update();
    }
    EXPECT_EQ(move->GetHoverFactor(), 0.0f);
    const ZeVector3 p = BossLocal();
    EXPECT_EQ(p.x, goal.x);
    EXPECT_EQ(p.y, goal.y);
}

TEST_F(BossMoveTest, NothingMovesWhilePausedOrDisabled) {
    BossMoveTarget t = Target(0.0f, 0.0f, 5.0f, 1.0f);
    t.trackRelative = 1;
    // A one second glide with the hover on is still under way after ten frames, so progress, hover
    // factor and tracker all have something to freeze.
    move->MoveTo(t, true);
    Frame(10);
    const float progress = move->GetProgress();
    const float k = move->GetHoverFactor();
    const ZeVector3 before = BossWorld();
    const float at = move->GetTracker()->GetRunDistance();
    // Top levels 3 and 4 hold the boss still. Level 2, set at the end of the test, lets it move.
    for (int level : {3, 4}) {
        SCOPED_TRACE(level);
        PauseMgr_SetTopLevel(uint16_t(level));
        Frame(10);
        EXPECT_EQ(move->GetProgress(), progress);
        EXPECT_EQ(move->GetHoverFactor(), k);
        EXPECT_EQ(move->GetTracker()->GetRunDistance(), at);
        ExpectNear3(BossWorld(), before, 0.0f);
    }
    // The pause is lifted first, so that only the disabled controller can be holding the glide.
    PauseMgr_SetTopLevel(0);
    move->SetEnabled(false);
    Frame(10);
    EXPECT_EQ(move->GetProgress(), progress);
    move->SetEnabled(true);
    PauseMgr_SetTopLevel(2);
    Frame();
    EXPECT_GT(move->GetProgress(), progress);
}

TEST_F(BossMoveTest, RunnerPastTheTrackEndDropsTheTrackerWithAWarning) {
    BossMoveTarget t = Target(0.0f, 1.0f, 5.0f, 0.0f);
    t.trackRelative = 1;
    move->SetTarget(t, false, false);
    Frame(5);
    ASSERT_NE(move->GetTracker(), nullptr);
    const ZeVector3 world = BossWorld();
    // Drops earlier output, so the whole text can be compared and a repeated warning would show.
    capture.Clear();
    RunnerStandIn(1.0f, true);
    move->Update();
    EXPECT_EQ(move->GetTracker(), nullptr);
    EXPECT_FLOAT_EQ(move->GetTravelled(), 0.0f);
    EXPECT_EQ(capture.Text(), "!!!WARNING!!!BossMovementController::UpdateSplineMovement()\r\n");
    // M is then taken as a world transform, unconverted: the local offset, not the old place.
    ExpectNear3(BossWorld(), ZeVector3{0.0f, 1.0f, 5.0f});
    // Shows that the old world place differed from the local offset. Otherwise the check above
    // could pass with the boss simply left where it was.
    EXPECT_GT(std::fabs(world.z - 5.0f) + std::fabs(world.x), 0.0f);
    // While the runner stays past the end a new target makes no tracker and no second warning.
    move->SetTarget(t, false, false);
    move->Update();
    EXPECT_EQ(move->GetTracker(), nullptr);
    EXPECT_EQ(capture.Text(), "!!!WARNING!!!BossMovementController::UpdateSplineMovement()\r\n");
}

TEST_F(BossMoveTest, FacingTurnsTowardADirectionAndIgnoresZero) {
    move->SetTarget(Target(0.0f, 0.0f, 0.0f, 0.0f), false, false);
    move->Update();
    move->FaceDirection(ZeVector3{1.0f, 0.0f, 0.0f});
    const ZeMatrix& m = move->GetTransform();
    // The z axis looks along +x.
    EXPECT_NEAR(m.m[8], 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[10], 0.0f, 1e-5f);
    // A copy, because m may refer to the controller's own matrix and would then change along with
    // it.
    const ZeMatrix turned = m;
    move->FaceDirection(ZeVector3{0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(move->GetTransform().m[i], turned.m[i]);
    }
    // Turning does not disturb the position: the boss is still exactly on the target it jumped to,
    // even with zero tolerance.
    EXPECT_TRUE(move->IsNearTarget(0.0f));
}

}  // namespace
}  // namespace boss_body_test
