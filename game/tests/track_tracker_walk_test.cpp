// Transforms along a piece: segment lengths, knot transforms, the linear walk of two-knot pieces
// and the spline walk of longer ones against a Catmull-Rom curve computed here in double
// precision, world-space placement, the approach easing and the shape groups.
#include "track_tracker_support.h"

#include "app/game_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tracker_test;

namespace {

// Double precision keeps the reference's own rounding far below the tolerances used on the
// tracker's float results.
struct D3 {
    double x, y, z;
};

D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Len(D3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
D3 ToD3(const ZeVector& v) { return {v.x, v.y, v.z}; }
D3 ToD3(const ZeVector3& v) { return {v.x, v.y, v.z}; }

// Uniform Catmull-Rom through p1..p2 and its derivative.
D3 Curve(D3 p0, D3 p1, D3 p2, D3 p3, double t) {
    // Evaluates one axis, with a to d as the four control values. At t = 0 the sum reduces to b
    // and at t = 1 to c, so neighbouring segments meet exactly at their shared knot.
    auto c = [t](double a, double b, double c, double d) {
        return 0.5 * (2.0 * b + (-a + c) * t + (2.0 * a - 5.0 * b + 4.0 * c - d) * t * t +
                      (-a + 3.0 * b - 3.0 * c + d) * t * t * t);
    };
    return {c(p0.x, p1.x, p2.x, p3.x), c(p0.y, p1.y, p2.y, p3.y), c(p0.z, p1.z, p2.z, p3.z)};
}

D3 CurveDerivative(D3 p0, D3 p1, D3 p2, D3 p3, double t) {
    // The derivative is taken by t, not by distance, so its length is not 1 and the caller has to
    // normalise it. At t = 0 it is half the difference between the two neighbours of p1.
    auto c = [t](double a, double b, double c, double d) {
        return 0.5 * ((-a + c) + 2.0 * (2.0 * a - 5.0 * b + 4.0 * c - d) * t + 3.0 * (-a + 3.0 * b - 3.0 * c + d) * t * t);
    };
    return {c(p0.x, p1.x, p2.x, p3.x), c(p0.y, p1.y, p2.y, p3.y), c(p0.z, p1.z, p2.z, p3.z)};
}

// The lane's control points with the phantom ends.
std::vector<D3> ControlPoints(const TrackPiece& piece, int lane) {
    // Needs at least two knots, because both phantom ends are mirrored from a neighbouring knot.
    const int n = piece.knotCount;
    std::vector<D3> p;
    for (int i = 0; i < n; ++i) p.push_back(ToD3(piece.lanes[lane].knots[i].position));
    // Each phantom point mirrors the second knot from its end through the end knot: knots at z 0
    // and 15 give a first point at z -15. Both are worked out before the insert, which shifts the
    // indices by one.
    D3 first{2.0 * p[0].x - p[1].x, 2.0 * p[0].y - p[1].y, 2.0 * p[0].z - p[1].z};
    D3 last{2.0 * p[n - 1].x - p[n - 2].x, 2.0 * p[n - 1].y - p[n - 2].y, 2.0 * p[n - 1].z - p[n - 2].z};
    p.insert(p.begin(), first);
    p.push_back(last);
    return p;  // knot i at index i + 1
}

// The reference point `d` along the lane: the segment is the one whose chord sums hold d, and
// inside it the point lies `d - chords before it` along the curve (arc length).
struct Reference {
    D3 position;
    D3 tangent;
};

Reference ReferenceAt(const TrackPiece& piece, int lane, double d) {
    const std::vector<D3> p = ControlPoints(piece, lane);
    const int n = piece.knotCount;
    int k = 0;
    double acc = 0.0;
    // Knot k is p[k + 1], so this chord runs from knot k to knot k + 1. A distance equal to the
    // chord stays in the earlier segment, as in Move. The loop stops at the last segment, which
    // takes whatever distance remains. On the gentle curve's centre lane, d = 20 passes the first
    // chord of about 15.003 and leaves about 4.997 in segment 1.
    for (; k < n - 2; ++k) {
        const double chord = Len(Sub(p[k + 2], p[k + 1]));
        if (d - acc <= chord) break;
        acc += chord;
    }
    const double e = d - acc;
    // The curve has no simple formula for its arc length, so it is summed from 20000 short chords.
    const int steps = 20000;
    double arc = 0.0;
    D3 prev = Curve(p[k], p[k + 1], p[k + 2], p[k + 3], 0.0);
    double t = 0.0;
    for (int i = 1; i <= steps; ++i) {
        const double ti = double(i) / steps;
        const D3 cur = Curve(p[k], p[k + 1], p[k + 2], p[k + 3], ti);
        const double w = Len(Sub(cur, prev));
        if (arc + w >= e) {
            // The target lies inside this step, so t is set back by the part not needed. If e
            // falls half way through the step, t is ti minus half a step. For e = 0 the first step
            // gives t = 0.
            t = ti - (1.0 - (e - arc) / w) / steps;
            break;
        }
        arc += w;
        prev = cur;
        // If the whole arc is shorter than e, t ends at 1 and the reference is the segment's end
        // knot.
        t = ti;
    }
    // Normalised so that a dot product with the tracker's forward axis is the cosine of the angle
    // between them.
    const D3 tan = CurveDerivative(p[k], p[k + 1], p[k + 2], p[k + 3], t);
    const double l = Len(tan);
    return {Curve(p[k], p[k + 1], p[k + 2], p[k + 3], t), {tan.x / l, tan.y / l, tan.z / l}};
}

// A gentle five-knot lane (radius of a few hundred units), so that the chord of one walk step
// stays within 1e-3 of the curve.
std::unique_ptr<TrackPiece> MakeGentleCurve() {
    return MakePiece({V(0.0f, 0.0f, 0.0f), V(0.3f, 0.0f, 15.0f), V(1.2f, 0.2f, 30.0f), V(2.7f, 0.4f, 45.0f),
                      V(4.8f, 0.4f, 60.0f)});
}

} // namespace

TEST(TrackTrackerWalk, SegmentLengthIsTheChordSumInsideTheKnotRange) {
    // The chords are 3, 5 and 4. Knots 1 to 3 therefore give 5 + 4 = 9, and on lane 0 as well,
    // because the lanes of this piece are shifted sideways by a constant amount.
    auto piece = MakePiece({V(0, 0, 0), V(0, 0, 3), V(0, 4, 6), V(0, 4, 10)});
    TrackRunPiece run;
    run.piece = piece.get();
    struct Case {
        int lane, a, b;
        float expected;
    } cases[] = {
        {1, 0, 1, 3.0f}, {1, 1, 2, 5.0f}, {1, 0, 3, 12.0f}, {0, 1, 3, 9.0f},
        {1, 2, 2, 0.0f}, {1, 3, 1, 0.0f},  // from >= to
        {1, 0, 4, 0.0f}, {1, 2, 4, 0.0f}, {1, 0, 9, 0.0f},  // to at or past the knot count
        {1, -1, 2, 0.0f}, {3, 0, 1, 0.0f}, {-1, 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(TrackSegmentLength(&run, c.lane, c.a, c.b), c.expected)
            << "lane " << c.lane << " knots " << c.a << ".." << c.b;
    }
    // A null run and a run that holds no piece both count as length 0, so callers need no check of
    // their own.
    EXPECT_EQ(TrackSegmentLength(nullptr, 1, 0, 1), 0.0f);
    TrackRunPiece empty;
    EXPECT_EQ(TrackSegmentLength(&empty, 1, 0, 1), 0.0f);
}

TEST(TrackTrackerWalk, KnotAnglesAreTruncatedToAngleUnits) {
    struct Case {
        float degrees;
        ZeAngle expected;
    } cases[] = {{90.0f, 16383}, {-90.0f, -16383}, {0.0f, 0}, {180.0f, 32767}, {1.0f, 182}, {45.5f, 8283}};
    // The conversion cuts off the fraction and lands one unit short of the exact quarter turn: 90
    // degrees gives 16383, not 16384. Tests that turn a knot or an entry by 90 degrees therefore
    // expect 16383, while those that turn a matrix directly use 16384.
    for (const Case& c : cases) EXPECT_EQ(TrackDegreesToAngle(c.degrees), c.expected) << c.degrees;
    // Turning NaN or a float far out of range into an integer is undefined in C++, so such input
    // has a fixed answer of 0.
    EXPECT_EQ(TrackDegreesToAngle(NAN), 0);
    EXPECT_EQ(TrackDegreesToAngle(1e30f), 0);
}

TEST(TrackTrackerWalk, KnotTransformMovesThenTurnsInThePieceFrame) {
    auto piece = MakePiece({V(1, 2, 3), V(1, 2, 9)}, TRACK_SHAPE_STANDARD, {V(0, 90, 0), V(0, 0, 0)});
    TrackRunPiece run;
    run.piece = piece.get();
    ZeMatrixIdentity(&run.world);
    // The world is turned and shifted so that the knot's offset must pass through the world's
    // rotation. With an identity world, a wrong order of the steps could go unnoticed.
    ZeMatrixRotateY(&run.world, &run.world, 16384);  // a quarter turn
    run.world.m[12] = 100.0f;

    SplineTracker tracker;
    ZeMatrix m;
    // A tracker made without a piece starts in world space, so the run's world matrix is applied
    // here.
    tracker.GetKnotTransformAt(&m, 1, 0, &run);  // world space
    ZeMatrix expected;
    // The move comes first, along the world matrix's axes, and then the turn. The other way round,
    // the knot's own 90 degrees would also swing its offset.
    ZeMatrixTranslate(&expected, &run.world, &piece->lanes[1].knots[0].position);
    ZeMatrixRotateYXZ(&expected, &expected, 0, 16383, 0);
    ExpectMatrixNear(m, expected, 1e-5f);

    SplineTracker local;
    local.InitOnPiece(&run);  // piece-relative
    // InitOnPiece made this tracker piece-relative, so the bare knot position (1, 2, 3) comes back
    // without the world's shift of 100.
    local.GetKnotTransformAt(&m, 1, 0, &run);
    EXPECT_NEAR(m.m[12], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[13], 2.0f, 1e-6f);
    EXPECT_NEAR(m.m[14], 3.0f, 1e-6f);

    // Outside the piece: the identity, never a read past the knots.
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    // Knots 0 and 1 exist, so the values lie just before, just after and well after the valid
    // range. Lane 3 below does the same for the three lanes.
    for (int k : {-1, 2, 7}) {
        local.GetKnotTransformAt(&m, 1, k, &run);
        ExpectMatrixNear(m, identity, 0.0f);
    }
    local.GetKnotTransformAt(&m, 3, 0, &run);
    ExpectMatrixNear(m, identity, 0.0f);
}

TEST(TrackTrackerWalk, LinearWalkInterpolatesPositionAndUpAndFacesAlongTheSegment) {
    // Knot 1 rolled a quarter turn: half way the up vector lies half way round.
    auto piece = MakePiece({V(0, 0, 0), V(0, 3, 10)}, TRACK_SHAPE_STANDARD, {V(0, 0, 0), V(0, 0, 90)});
    TrackRunPiece run;
    run.piece = piece.get();
    SplineTracker tracker;
    tracker.InitOnPiece(&run);
    // The lanes differ by a sideways shift alone, so lane 0's length of sqrt(109), about 10.44,
    // holds for all three.
    const float length = piece->lanes[0].distance;

    for (int lane = 0; lane < 3; ++lane) {
        ZeMatrix m;
        TrackTransformAt(&tracker, 0.5f * length, &m, lane, &run, 0);
        // Lane 0 lies at x +2, lane 1 in the middle and lane 2 at x -2. Half way along, each has y
        // 3 / 2 = 1.5 and z 10 / 2 = 5.
        const float x = lane == 0 ? 2.0f : lane == 2 ? -2.0f : 0.0f;
        EXPECT_NEAR(m.m[12], x, 1e-5f) << lane;
        EXPECT_NEAR(m.m[13], 1.5f, 1e-5f) << lane;
        EXPECT_NEAR(m.m[14], 5.0f, 1e-5f) << lane;
        // Forward is the unit vector along the segment, about (0, 0.287, 0.958), and does not come
        // from the knots' rotations, which have no pitch.
        const ZeVector3 forward = AxisZ(m);
        EXPECT_NEAR(forward.y, 3.0f / length, 1e-5f);
        EXPECT_NEAR(forward.z, 10.0f / length, 1e-5f);
        // Up (row 1): the hint half way between the knots' ups, made orthogonal to forward.
        ZeMatrix k0, k1;
        tracker.GetKnotTransformAt(&k0, lane, 0, &run);
        tracker.GetKnotTransformAt(&k1, lane, 1, &run);
        D3 hint{0.5 * (k0.m[4] + k1.m[4]), 0.5 * (k0.m[5] + k1.m[5]), 0.5 * (k0.m[6] + k1.m[6])};
        // One knot's up is vertical and the other's sideways, so their mean has 0.5 in x. Without
        // this roll, the checks on up would say nothing about the blending.
        ASSERT_NEAR(std::fabs(hint.x), 0.5, 1e-4);  // rolled a quarter turn
        const D3 f = ToD3(forward);
        // The part of the hint that lies along forward, about 0.5 * 0.287 = 0.144, is taken out to
        // make up perpendicular. What remains is shorter than 1 and has to be normalised.
        const double along = Dot(hint, f);
        D3 expectedUp{hint.x - along * f.x, hint.y - along * f.y, hint.z - along * f.z};
        const double l = Len(expectedUp);
        EXPECT_NEAR(m.m[4], expectedUp.x / l, 1e-5) << lane;
        EXPECT_NEAR(m.m[5], expectedUp.y / l, 1e-5) << lane;
        EXPECT_NEAR(m.m[6], expectedUp.z / l, 1e-5) << lane;
    }

    // Past the last knot: knot 1's position on the segment's heading.
    ZeMatrix end;
    // The position stops at the last knot and the 4 extra units are dropped, but the heading stays
    // the segment's.
    TrackTransformAt(&tracker, length + 4.0f, &end, 1, &run, 0);
    EXPECT_NEAR(end.m[13], 3.0f, 1e-5f);
    EXPECT_NEAR(end.m[14], 10.0f, 1e-5f);
    EXPECT_NEAR(end.m[10], 10.0f / length, 1e-5f);

    // Exactly 0, and negative distances, give the knot itself.
    ZeMatrix at0, knot0, negative;
    // At exactly 0 the knot's own rotation is used, so the tracker faces level here, while any
    // distance inside the segment faces up the slope.
    TrackTransformAt(&tracker, 0.0f, &at0, 1, &run, 0);
    tracker.GetKnotTransformAt(&knot0, 1, 0, &run);
    ExpectMatrixNear(at0, knot0, 0.0f);
    TrackTransformAt(&tracker, -3.0f, &negative, 1, &run, 0);
    EXPECT_NEAR(negative.m[14], 0.0f, 1e-6f);
}

TEST(TrackTrackerWalk, SplinePointsFollowTheCatmullRomCurveByArcLength) {
    auto piece = MakeGentleCurve();
    TrackRunPiece run;
    run.piece = piece.get();
    SplineTracker tracker;
    tracker.InitOnPiece(&run);

    for (int lane = 0; lane < 3; ++lane) {
        const float length = piece->lanes[lane].distance;
        // The steps run through all four segments and land at differing places in them, so both
        // the choice of segment and the walk inside it are compared with the reference.
        for (float d = 0.05f; d < length; d += 0.73f) {
            ZeMatrix m;
            TrackTransformAt(&tracker, d, &m, lane, &run, 0);
            const Reference ref = ReferenceAt(*piece, lane, d);
            const D3 got = ToD3(Translation(m));
            EXPECT_LT(Len(Sub(got, ref.position)), 1e-3) << "lane " << lane << " d " << d;
            // For unit vectors, a dot product above 0.99995 means headings less than about 0.6
            // degrees apart.
            EXPECT_GT(Dot(ToD3(AxisZ(m)), ref.tangent), 0.99995) << "lane " << lane << " d " << d;
        }
    }
}

TEST(TrackTrackerWalk, SplineWalkOnATightCurveStaysOnTheCurveAndStartsAtTheGivenKnot) {
    auto piece = MakeCurve();
    TrackRunPiece run;
    run.piece = piece.get();
    SplineTracker tracker;
    tracker.InitOnPiece(&run);
    const std::vector<D3> p = ControlPoints(*piece, 1);

    // From knot 2: the distance counts from knot 2, not from the piece start.
    const float chord23 = TrackSegmentLength(&run, 1, 2, 3);
    ZeMatrix m;
    TrackTransformAt(&tracker, 0.5f * chord23, &m, 1, &run, 2);
    double best = 1e9;
    for (int i = 0; i <= 20000; ++i) {
        // Knot 2 is p[3] and knot 3 is p[4], so these four points describe that segment alone. The
        // smallest distance to its samples shows that the point lies on the curve, and a walk
        // counted from the piece start would end far from it.
        best = std::min(best, Len(Sub(ToD3(Translation(m)), Curve(p[2], p[3], p[4], p[5], i / 20000.0))));
    }
    EXPECT_LT(best, 1e-2);  // a chord of one walk step on a radius of about 30

    // Past the end: the last knot facing along the last segment, upright.
    TrackTransformAt(&tracker, piece->lanes[1].distance + 5.0f, &m, 1, &run, 0);
    const D3 last = ToD3(piece->lanes[1].knots[4].position);
    EXPECT_LT(Len(Sub(ToD3(Translation(m)), last)), 1e-5);
    const D3 dir = Sub(last, ToD3(piece->lanes[1].knots[3].position));
    // Dividing by the length of dir turns the dot product into a cosine, and 1 means the same
    // heading.
    EXPECT_NEAR(Dot(ToD3(AxisZ(m)), dir) / Len(dir), 1.0, 1e-5);
}

TEST(TrackTrackerWalk, WorldSpaceIsThePieceRelativeTransformPlacedByTheWorldMatrix) {
    auto straight = MakeStraight(10.0f);
    auto curve = MakeCurve();
    // The two pieces cover both ways of walking: the linear one for two knots and the spline for
    // more.
    for (TrackPiece* piece : {straight.get(), curve.get()}) {
        TrackRunPiece run;
        run.piece = piece;
        ZeMatrixIdentity(&run.world);
        ZeMatrixRotateY(&run.world, &run.world, 9000);
        run.world.m[12] = 40.0f;
        run.world.m[13] = -3.0f;
        run.world.m[14] = 7.0f;

        SplineTracker local;
        local.InitOnPiece(&run);
        SplineTracker world;
        // Copying from local leaves the world-space flag as the one difference between the
        // trackers.
        world.InitCopy(local, 1);
        // 0 takes the knot's own transform and the rest are walked, so the placement is checked
        // for both. All lie within the straight's 10 units.
        for (float d : {0.0f, 2.5f, 7.0f, 9.99f}) {
            ZeMatrix rel, placed, expected;
            TrackTransformAt(&local, d, &rel, 0, &run, 0);
            TrackTransformAt(&world, d, &placed, 0, &run, 0);
            // The piece-relative matrix comes first and the world second. Swapped, the world's
            // shift would be turned by the piece's rotation.
            ZeMatrixMultiplyAffine(&expected, &rel, &run.world);
            ExpectMatrixNear(placed, expected, 2e-4f);
        }
    }
}

TEST(TrackTrackerWalk, PiecesWithoutKnotsGiveTheIdentity) {
    TrackRunPiece none;
    auto empty = MakePiece({});
    TrackRunPiece bare;
    bare.piece = empty.get();
    SplineTracker tracker;
    ZeMatrix identity, m;
    ZeMatrixIdentity(&identity);
    // One run has no piece at all and the other has a piece without knots. Both must stop before
    // any knot is read.
    for (TrackRunPiece* run : {&none, &bare}) {
        // Spoils the matrix first, so that a call returning without writing its output would fail
        // the comparison.
        m.m[0] = 5.0f;
        TrackTransformAt(&tracker, 3.0f, &m, 1, run, 0);
        ExpectMatrixNear(m, identity, 0.0f);
    }
    TrackTransformAt(&tracker, 3.0f, &m, 1, nullptr, 0);
    ExpectMatrixNear(m, identity, 0.0f);
}

TEST(TrackTrackerWalk, ApproachTransformLimitsTheMoveAndTheTurn) {
    ZeMatrix current, target;
    ZeMatrixIdentity(&current);
    ZeMatrixIdentity(&target);
    ZeMatrixRotateY(&target, &target, 16384);  // 90 degrees
    target.m[12] = 3.0f;
    target.m[14] = 4.0f;  // 5 units away

    struct Case {
        float maxMove, maxAngle;
        float expectedDistance, expectedAngle;
    } cases[] = {
        {1.0f, 5.0f, 1.0f, 5.0f}, {5.0f, 90.0f, 5.0f, 90.0f}, {10.0f, 180.0f, 5.0f, 90.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The limits work separately on distance and angle. With 1 and 5, the result goes 1 of the
        // 5 units and turns 5 of the 90 degrees. Limits of 10 and 180 still stop at the target,
        // and limits of 0 leave the current transform as it is.
        const ZeMatrix r = TrackApproachTransform(current, target, c.maxMove, c.maxAngle);
        const ZeVector3 p = Translation(r);
        // The current transform is the identity, so the length of the translation is the distance
        // moved. The target has y 0, which is why x and z are enough.
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), c.expectedDistance, 1e-4f) << c.maxMove;
        // The target is (3, 4) in x and z, so equal ratios mean a point on the line to it. This
        // also holds when nothing moved.
        EXPECT_NEAR(p.x / 3.0f, p.z / 4.0f, 1e-5f);  // along the line to the target
        // Reads the turn about y from the matrix's first row. Only its size is compared.
        const float angle = std::atan2(-r.m[2], r.m[0]) * 180.0f / 3.14159265f;
        EXPECT_NEAR(std::fabs(angle), c.expectedAngle, 0.05f) << c.maxAngle;
    }
    // Already there: the target itself.
    const ZeMatrix same = TrackApproachTransform(target, target, 1.0f, 1.0f);
    ExpectMatrixNear(same, target, 1e-5f);
}

TEST(TrackTrackerWalk, ShapeGroupsAndGapLanes) {
    struct Case {
        int shape;
        bool setPiece, gap;
        int gapLane;
    } cases[] = {
        {TRACK_SHAPE_STANDARD, false, false, 2},        {TRACK_SHAPE_GAP_LEFT, false, true, 0},
        {TRACK_SHAPE_GAP_LEFT_START, false, true, 0},   {TRACK_SHAPE_GAP_LEFT_END, false, true, 0},
        {TRACK_SHAPE_GAP_RIGHT, false, true, 2},        {TRACK_SHAPE_GAP_RIGHT_START, false, true, 2},
        {TRACK_SHAPE_GAP_RIGHT_END, false, true, 2},    {TRACK_SHAPE_SET_PIECE_LOOP, true, false, 2},
        {TRACK_SHAPE_SET_PIECE_CORKSCREW, true, false, 2}, {TRACK_SHAPE_SET_PIECE_BEND, true, false, 2},
        {TRACK_SHAPE_SBEND, false, false, 2},           {TRACK_SHAPE_EMPTY_AIR, false, false, 2},
        {0x30, false, false, 0},  // two bits are no shape
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackIsSetPieceShape(c.shape), c.setPiece) << std::hex << c.shape;
        EXPECT_EQ(TrackIsGapShape(c.shape), c.gap) << std::hex << c.shape;
        // The mixed value is no shape, so its table entry for the gap lane is only a filler and is
        // not compared.
        if (c.shape != 0x30) {
            // Shapes without a gap answer 2 here too, the same as a right gap. The lane therefore
            // means something only together with TrackIsGapShape, and IsGapLane, checked below,
            // combines the two.
            EXPECT_EQ(TrackGapLaneOf(c.shape), c.gapLane) << std::hex << c.shape;
        }
        auto piece = MakeStraight(16.0f);
        // The shape alone is changed on an ordinary straight, so the answers below depend on the
        // shape and not on the knots.
        piece->shape = c.shape;
        TrackRunPiece run;
        run.piece = piece.get();
        for (int lane = 0; lane < 3; ++lane) {
            EXPECT_EQ(run.IsGapLane(lane), c.gap && lane == c.gapLane) << std::hex << c.shape << " lane " << lane;
        }
        EXPECT_EQ(run.IsEmptyAir(), c.shape == TRACK_SHAPE_EMPTY_AIR);
    }
    // A run piece that holds no piece answers with false, 0 or null, so callers can ask before one
    // is assigned.
    TrackRunPiece none;
    EXPECT_FALSE(none.IsGapLane(0));
    EXPECT_FALSE(none.IsEmptyAir());
    EXPECT_EQ(none.GetKnotCount(), 0);
    EXPECT_EQ(none.GetLaneLength(1), 0.0f);
    EXPECT_EQ(none.GetCameraBlock(), nullptr);
    EXPECT_EQ(none.GetTemplateName(), nullptr);
}

TEST(TrackTrackerWalk, EntryTransformIsTheWorldMovedToTheEntryAndTurnedByItsHeading) {
    auto piece = MakeStraight(16.0f);
    piece->inPosition = V(0.0f, 1.0f, -2.0f);
    piece->inRotation = V(0.0f, 90.0f, 0.0f);
    TrackRunPiece run;
    run.piece = piece.get();
    // The world is a pure shift of 5 in x, so the entry's offset simply adds to it: x is 5 + 0 = 5
    // and z is 0 - 2 = -2.
    ZeMatrixIdentity(&run.world);
    run.world.m[12] = 5.0f;
    ZeMatrix entry, expected;
    run.GetEntryTransform(&entry);
    // Built in the same order as a knot transform, first the move and then the turn. Turning first
    // would send the offset of -2 along the new heading.
    ZeMatrixTranslate(&expected, &run.world, &piece->inPosition);
    ZeMatrixRotateYXZ(&expected, &expected, 0, 16383, 0);
    ExpectMatrixNear(entry, expected, 1e-6f);
    EXPECT_NEAR(entry.m[12], 5.0f, 1e-6f);
    EXPECT_NEAR(entry.m[14], -2.0f, 1e-6f);
    ZeMatrix origin;
    // The origin leaves out the entry's position and heading and is the world matrix itself.
    run.GetOriginTransform(&origin);
    ExpectMatrixNear(origin, run.world, 0.0f);
}
