/*
 * Checks the set-piece camera from its sampled path to the hand-back to the follow camera. The
 * segment tests build a straight path and read it by fraction of its length. The later tests pass
 * a four-key camera block to Setup, directly or by running into a loop piece, then move the runner
 * along the guide points and read the segment index, pose and finished flag. Setup must come
 * before Update, because it builds the segments and makes the set-piece type current. Guide pair i
 * plays segment i + 1, since segment 0 is the lead-in from the game camera's pose.
 */
#include "camera_spring_support.h"

#include "runner/camera_follow.h"
#include "runner/camera_setpiece.h"
#include "runner/camera_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace camera_spring_test {
namespace {

ZeMatrix Identity() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    return m;
}

ZeMatrix At(float x, float y, float z) { return Translation(x, y, z); }

// Compares exactly, without tolerance, so it passes when Sample hands back a stored pose and not a
// blend that merely comes close.
void ExpectSame(const ZeMatrix& a, const ZeMatrix& b) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

// Four control poses along +z, the stretch running from z = 2 to z = 6.
CameraSplineSegment StraightSegment() {
    // The outer poses at z = 0 and z = 8 lie outside the sampled stretch, so its length is 6 - 2 =
    // 4.
    return CCameraTypeSetPiece::BuildSegment(At(0, 0, 0), At(0, 0, 2), At(0, 0, 6), At(0, 0, 8));
}

TEST(CameraSetPieceSegment, SamplesEveryFifthOfAUnitFromTheFirstStepToTheEnd) {
    const CameraSplineSegment seg = StraightSegment();
    // Three samples are the least that give the gap loop below one pass.
    ASSERT_GE(seg.samples.size(), 3u);
    ASSERT_EQ(seg.samples.size(), seg.arcPositions.size());
    EXPECT_NEAR(seg.totalLength, 4.0f, 1e-3f);
    EXPECT_EQ(seg.arcPositions.front(), 0.0f);
    EXPECT_NEAR(seg.samples.front().m[14], 2.0f, 1e-5f);
    EXPECT_NEAR(seg.samples.back().m[14], 6.0f, 1e-5f);
    // Between samples at least 0.2 was walked and less than one more step (at most 0.1 here).
    for (size_t j = 1; j + 1 < seg.arcPositions.size(); ++j) {
        // The loop leaves out the last gap: the final sample marks the end of the stretch, however
        // little was walked since the one before.
        const float gap = seg.arcPositions[j] - seg.arcPositions[j - 1];
        EXPECT_GE(gap, 0.2f - 1e-5f) << j;
        EXPECT_LT(gap, 0.3f) << j;
        // The arc position is the length walked before the sample's step: the sample lies ahead.
        EXPECT_GE(seg.samples[j].m[14] - 2.0f, seg.arcPositions[j] - 1e-4f) << j;
    }
    // The last arc position may stay below 4 although its pose is already at z = 6, because it
    // holds the length before that step.
    EXPECT_LE(seg.arcPositions.back(), seg.totalLength);
}

TEST(CameraSetPieceSegment, SamplingByFraction) {
    const CameraSplineSegment seg = StraightSegment();
    // Fraction 0.99999 asks for arc point 3.99996, which lies beyond the last stored arc position,
    // so the last sample comes back unblended, just as for 1 and for the out-of-range 7.
    struct Case {
        float f;
        int expectSample;  // index, or -1 for the last, or -2 for a blend
    } cases[] = {{0.0f, 0}, {0.99999f, -1}, {1.0f, -1}, {7.0f, -1}, {0.5f, -2}, {0.37f, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const ZeMatrix m = seg.Sample(c.f);
        if (c.expectSample == 0) ExpectSame(m, seg.samples.front());
        if (c.expectSample == -1) ExpectSame(m, seg.samples.back());
        if (c.expectSample == -2) {
            // A blend of the two samples around the arc point: on the line, between them.
            const float a = seg.totalLength * c.f;
            // Finds the first sample beyond the arc point, for example 0.5 * 4 = 2. The first arc
            // position is 0, so j ends at 1 or more and j - 1 is valid. The search has no bound of
            // its own and relies on the fraction lying before the last sample.
            size_t j = 0;
            while (seg.arcPositions[j] <= a) ++j;
            EXPECT_GE(m.m[14], seg.samples[j - 1].m[14]);
            EXPECT_LE(m.m[14], seg.samples[j].m[14]);
        }
    }
    // A NaN fraction finds no sample beyond it: the last one.
    ExpectSame(seg.Sample(std::numeric_limits<float>::quiet_NaN()), seg.samples.back());
    // A segment without samples must still return a matrix, with 1 as its first element, instead
    // of reading from an empty list.
    EXPECT_EQ(CameraSplineSegment{}.Sample(0.5f).m[0], 1.0f);
}

class CameraSetPieceTest : public CameraRunTest {
protected:
    // Looks the object up in the manager's type table on each call; the result is null if that
    // slot holds another class.
    CCameraTypeSetPiece* Camera() const {
        return dynamic_cast<CCameraTypeSetPiece*>(CameraGetTypeObject(CAMTYPE_SETPIECE));
    }
};

TEST_F(CameraSetPieceTest, EnteringTheLoopSetsUpThroughTheTrackerAndSwitchesWithBlendTwelve) {
    // This straight puts the loop piece's origin at z = 20, so world and piece coordinates differ
    // and a missing transform would show.
    run->AddStraight(20.0f);
    TrackRunPiece* loop = run->AddWritten(*MakeLoopPiece(), ::testing::TempDir() + "qdh_grass_loopl_01.txt",
                                          "qdh_grass_loopl_01");
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->GetCameraBlock(), nullptr);
    ASSERT_EQ(loop->GetCameraBlock()->count, 4);
    run->AddStraight(40.0f);
    StartRunner(600.0f);  // 10 units a frame
    GameCamera()->SetPosition(0.0f, 5.0f, -10.0f);
    GameCamera()->SetTarget(0.0f, 0.0f, 0.0f);
    ASSERT_NE(Camera(), nullptr);
    const int32_t before = CameraGetType();
    ASSERT_NE(before, CAMTYPE_SETPIECE);

    // At 10 units a frame, four frames cover 40 units, enough to cross the 20-unit straight. The
    // loop stops at the switch, so the checks see the state right after the set-up.
    for (int i = 0; i < 4 && CameraGetType() != CAMTYPE_SETPIECE; ++i) Advance();
    ASSERT_EQ(CameraGetType(), CAMTYPE_SETPIECE);
    EXPECT_EQ(mgr->m_blendLength, 12.0f);
    EXPECT_EQ(mgr->m_previousType, before);

    CCameraTypeSetPiece* cam = Camera();
    // Four guide points give four segments: the lead-in and one for each of the three pairs.
    ASSERT_EQ(cam->GetSegments().size(), 4u);
    ASSERT_EQ(cam->GetGuidePoints().size(), 4u);
    EXPECT_EQ(cam->GetEndIndex(), 2);
    EXPECT_EQ(cam->GetSegmentIndex(), -1);
    EXPECT_FALSE(cam->IsFinished());
    // Guide points are placed by the piece's world matrix: the piece begins 20 units along.
    ZeMatrix world;
    loop->GetOriginTransform(&world);
    for (int i = 0; i < 4; ++i) {
        ZeVector in = loop->GetCameraBlock()->characterKeys[i].position, expect;
        // The keys are stored with w = 0; as a point to be moved by the matrix, the copy needs w =
        // 1.
        in.w = 1.0f;
        ZeMatrixTransformPoint(&expect, &world, &in);
        EXPECT_NEAR(cam->GetGuidePoints()[size_t(i)].z, expect.z, 1e-4f);
        EXPECT_NEAR(cam->GetGuidePoints()[size_t(i)].x, expect.x, 1e-4f);
    }
    // The output starts on the camera, so the blend starts there; the first path segment starts
    // at the camera's pose too.
    EXPECT_NEAR(cam->m_position.y, 5.0f, 1e-4f);
    EXPECT_NEAR(cam->m_position.z, -10.0f, 1e-4f);
    ZeMatrix first;
    // Segments are kept in the piece's space, so the sample goes through the world matrix before
    // it is compared with the camera's world position.
    ZeMatrixMultiplyAffine(&first, &cam->GetSegments()[0].samples.front(), &world);
    EXPECT_NEAR(first.m[12], 0.0f, 1e-3f);
    EXPECT_NEAR(first.m[13], 5.0f, 1e-3f);
    EXPECT_NEAR(first.m[14], -10.0f, 1e-3f);
}

TEST_F(CameraSetPieceTest, LaneChangeReaimsBothFollowCamerasOnlyWhileOneIsCurrent) {
    run->AddStraight(200.0f);
    StartRunner();
    Advance();
    auto* follow = dynamic_cast<CCameraTypeFollow*>(CameraGetTypeObject(CAMTYPE_FOLLOW));
    auto* prerun = dynamic_cast<CCameraTypeFollow*>(CameraGetTypeObject(CAMTYPE_PRERUN));
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(prerun, nullptr);
    struct Case {
        int32_t type;
        bool reaims;
    } cases[] = {{CAMTYPE_PRERUN, true}, {CAMTYPE_FOLLOW, true}, {CAMTYPE_SPRING, false}, {CAMTYPE_SETPIECE, false}};
    int direction = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CameraChangeType(c.type, 0.0f);
        ASSERT_EQ(CameraGetType(), c.type);
        // The marker value is written after the type change, so whatever the switch does to the
        // offset can't pass for an effect of the lane change.
        follow->m_lateralOffset = 123.0f;
        prerun->m_lateralOffset = 123.0f;
        ASSERT_EQ(tracker->ChangeLane(direction), 1);
        // Alternates between 1 and 0, so successive lane changes go in opposite directions and
        // each can succeed.
        direction = 1 - direction;
        EXPECT_EQ(follow->m_lateralOffset != 123.0f, c.reaims);
        EXPECT_EQ(prerun->m_lateralOffset != 123.0f, c.reaims);
    }
}

class CameraSetPieceUpdateTest : public CameraSetPieceTest {
protected:
    // Sets the loop piece's block up with the identity as piece and camera matrix.
    void SetUpBlock(int32_t endFrame = 2) {
        // Kept in the member so that a test can pass the same block to Setup again.
        piece = MakeLoopPiece(endFrame);
        StartRunner();
        // The camera is placed before Setup because the lead-in segment starts from its pose.
        GameCamera()->SetPosition(0.0f, 4.0f, -6.0f);
        GameCamera()->SetTarget(0.0f, 0.0f, 0.0f);
        Camera()->Setup(Identity(), piece->cameras, Identity());
        ASSERT_EQ(CameraGetType(), CAMTYPE_SETPIECE);
    }
    // Runs the type's own Update without the manager, so the outputs are read unblended.
    void UpdateAt(float z) {
        PlaceRunner(0.0f, 0.0f, z);
        Camera()->Update();
    }
    std::unique_ptr<TrackPiece> piece;
};

TEST_F(CameraSetPieceUpdateTest, FollowsTheGuidePairsAndNeverGoesBack) {
    SetUpBlock();
    CCameraTypeSetPiece* cam = Camera();
    UpdateAt(0.0f);  // before guide point 0: the lead-in segment
    EXPECT_EQ(cam->GetSegmentIndex(), -1);
    // First update: target 5 ahead along -row 2 of the pose.
    const float lookFirst = std::hypot(cam->m_target.x - cam->m_position.x, cam->m_target.y - cam->m_position.y,
                                       cam->m_target.z - cam->m_position.z);
    EXPECT_NEAR(lookFirst, 5.0f, 1e-3f);

    UpdateAt(10.0f);  // halfway along pair 0 (z 5..15): segment 1, halfway
    EXPECT_EQ(cam->GetSegmentIndex(), 0);
    // Index 0 reads segment 1, as segment 0 is the lead-in; the fraction is (10 - 5) / (15 - 5) =
    // 0.5.
    const ZeMatrix expect = cam->GetSegments()[1].Sample(0.5f);
    EXPECT_NEAR(cam->m_position.z, expect.m[14], 1e-4f);
    EXPECT_NEAR(cam->m_position.x, expect.m[12], 1e-4f);
    const float look = std::hypot(cam->m_target.x - cam->m_position.x, cam->m_target.y - cam->m_position.y,
                                  cam->m_target.z - cam->m_position.z);
    // By this second update the target lies 10 ahead, no longer the 5 of the first.
    EXPECT_NEAR(look, 10.0f, 1e-2f);

    UpdateAt(20.0f);  // pair 1
    EXPECT_EQ(cam->GetSegmentIndex(), 1);
    // On its own, z = 8 lies between guide points 5 and 15 and would select pair 0.
    UpdateAt(8.0f);  // fallen back behind pair 0: the later segment stays
    EXPECT_EQ(cam->GetSegmentIndex(), 1);
    EXPECT_FALSE(cam->IsFinished());
}

TEST_F(CameraSetPieceUpdateTest, ReachingTheEndIndexFinishesOnceAndStaysFinished) {
    SetUpBlock();
    CCameraTypeSetPiece* cam = Camera();
    UpdateAt(20.0f);
    EXPECT_FALSE(cam->IsFinished());
    UpdateAt(30.0f);  // pair 2 = end index
    EXPECT_EQ(cam->GetSegmentIndex(), 2);
    EXPECT_TRUE(cam->IsFinished());
    // z = 40 is past the last guide point at 35, where no pair matches; index and flag must hold.
    UpdateAt(40.0f);
    EXPECT_TRUE(cam->IsFinished());
    EXPECT_EQ(cam->GetSegmentIndex(), 2);
    // The manager's next update in the runner mode returns to the follow camera over 30 frames.
    CameraChangeControlMode(CAMCTRL_VELOTREK, 0.0f);
    // The mode change alone leaves the type as it is, so the return to the follow camera comes
    // from the manager's update.
    ASSERT_EQ(CameraGetType(), CAMTYPE_SETPIECE);
    mgr->Update();
    EXPECT_EQ(CameraGetType(), CAMTYPE_FOLLOW);
    EXPECT_EQ(mgr->m_blendLength, 30.0f);
    EXPECT_EQ(mgr->m_previousType, CAMTYPE_SETPIECE);
    // A new set-up starts over.
    cam->Setup(Identity(), piece->cameras, Identity());
    EXPECT_FALSE(cam->IsFinished());
    EXPECT_EQ(cam->GetSegmentIndex(), -1);
}

TEST_F(CameraSetPieceUpdateTest, EndIndexOutsideTheSegmentsIsTheLastPair) {
    // Four guide points make pair 2 the last, so -1 to 2 is kept as given, with -1 standing for
    // the lead-in. Values on either side, such as 3 or -2, become 2.
    struct Case {
        int32_t endFrame, endIndex;
    } cases[] = {{2, 2}, {1, 1}, {-1, -1}, {3, 2}, {7, 2}, {-2, 2}, {INT32_MIN, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endFrame);
        piece = MakeLoopPiece(c.endFrame);
        Camera()->Setup(Identity(), piece->cameras, Identity());
        EXPECT_EQ(Camera()->GetEndIndex(), c.endIndex);
    }
}

TEST_F(CameraSetPieceUpdateTest, BadBlocksKeepTheCurrentType) {
    StartRunner();
    // Starting from the follow type makes a wrongly accepted block visible as a type switch.
    CameraChangeType(CAMTYPE_FOLLOW, 0.0f);
    ASSERT_EQ(CameraGetType(), CAMTYPE_FOLLOW);
    TrackCameraBlock empty;
    TrackCameraBlock negative;
    negative.count = -3;
    const TrackCameraBlock* blocks[] = {nullptr, &empty, &negative};
    for (const TrackCameraBlock* b : blocks) {
        Camera()->Setup(Identity(), b, Identity());
        EXPECT_EQ(CameraGetType(), CAMTYPE_FOLLOW);
        EXPECT_TRUE(Camera()->GetSegments().empty());
        Camera()->Update();  // nothing to sample: stays put
    }
}

TEST_F(CameraSetPieceUpdateTest, SingleGuidePointUsesTheLeadInSegmentThroughout) {
    piece = MakeLoopPiece();
    // The arrays still hold four keys; the count alone decides how many are used.
    piece->cameras->count = 1;
    StartRunner();
    Camera()->Setup(Identity(), piece->cameras, Identity());
    ASSERT_EQ(Camera()->GetSegments().size(), 1u);
    // With one point there is no pair, so the last index is -1 and the block's end frame of 2
    // falls back to it.
    EXPECT_EQ(Camera()->GetEndIndex(), -1);
    for (float z : {-5.0f, 2.0f, 30.0f}) {
        UpdateAt(z);
        EXPECT_EQ(Camera()->GetSegmentIndex(), -1);
        // The index already equals the end index, so the camera is finished from the first update,
        // even at z = -5 before the guide point.
        EXPECT_TRUE(Camera()->IsFinished());
    }
}

TEST_F(CameraSetPieceUpdateTest, NonFiniteKeysStayContained) {
    piece = MakeLoopPiece();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Spoils a pose position, a pose rotation and a guide point, so bad values reach both the
    // sampled path and the pair search.
    piece->cameras->transformKeys[1].position.x = nan;
    piece->cameras->transformKeys[2].rotation.y = inf;
    piece->cameras->characterKeys[3].position.z = -inf;
    StartRunner();
    Camera()->Setup(Identity(), piece->cameras, Identity());
    ASSERT_EQ(Camera()->GetSegments().size(), 4u);
    for (float z : {0.0f, 10.0f, 20.0f, 30.0f, 50.0f}) {
        UpdateAt(z);
        // The pose itself is not checked here. An index from -1 to 2 keeps index + 1 within the
        // four segments.
        EXPECT_GE(Camera()->GetSegmentIndex(), -1);
        EXPECT_LE(Camera()->GetSegmentIndex(), 2);
    }
}

} // namespace
} // namespace camera_spring_test
