// Keyframe curves: insertion and ownership, the end holds, each tangent mode against a Bezier
// evaluated in double precision here, and every branch of the time solve against polynomials
// built from known roots.
#include "track/keyframe_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The segment's value at x in double precision: the control points of the two keys' tangents,
// t from the (evenly spaced) time components, then the value component.
double ReferenceValue(double ta, double va, double sa, double tb, double vb, double sb, double x) {
    double dt = tb - ta;
    double p1 = va + sa * dt / 3.0, p2 = vb - sb * dt / 3.0;
    double t = (x - ta) / dt;
    double s = 1.0 - t;
    return va * s * s * s + 3.0 * p1 * t * s * s + 3.0 * p2 * t * t * s + vb * t * t * t;
}

TEST(TrackCurveEval, EmptyKeysAndHolds) {
    KeyframeCurve curve;
    EXPECT_EQ(curve.Evaluate(3.0f), 0.0f);
    EXPECT_EQ(curve.holdEnd, 1);
    EXPECT_EQ(curve.holdStart, 1);
    KeyframeCurve::Build(&curve, 3, new CurveKey(0, 0, 0, 1.0f, 5.0f), new CurveKey(8, 8, 0, 2.0f, 6.0f),
                         new CurveKey(-8, -8, 0, 3.0f, 2.0f));
    EXPECT_FLOAT_EQ(curve.Evaluate(-10.0f), 5.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(10.0f), 2.0f);
    // Exactly at a key, its value whatever the neighbours' slopes.
    EXPECT_FLOAT_EQ(curve.Evaluate(2.0f), 6.0f);
    curve.holdStart = 0;
    curve.holdEnd = 0;
    EXPECT_FLOAT_EQ(curve.Evaluate(-10.0f), 5.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(10.0f), 2.0f);
    // Build again empties the curve and sets the holds.
    KeyframeCurve::Build(&curve, 1, new CurveKey(0, 0, 0, 0.0f, 1.0f));
    EXPECT_EQ(curve.GetKeyCount(), 1);
    EXPECT_EQ(curve.holdEnd, 1);
    EXPECT_FLOAT_EQ(curve.Evaluate(7.0f), 1.0f);
}

TEST(TrackCurveEval, ZeroSlopeUnitSegmentIsSymmetric) {
    KeyframeCurve curve;
    curve.AddKey(0.0f, 0.0f);
    curve.AddKey(1.0f, 1.0f);
    EXPECT_NEAR(curve.Evaluate(0.5f), 0.5f, 1e-6);
    for (float d : {0.1f, 0.25f, 0.4f}) {
        EXPECT_NEAR(curve.Evaluate(0.5f + d) + curve.Evaluate(0.5f - d), 1.0f, 1e-5) << d;
        EXPECT_NEAR(curve.Evaluate(0.5f + d), ReferenceValue(0, 0, 0, 1, 1, 0, 0.5 + d), 1e-5);
    }
}

TEST(TrackCurveEval, EachTangentModeMatchesTheDoubleReference) {
    struct Case {
        const char* what;
        int32_t outModeA, inModeB;
        float slopeA, slopeB;
        double refSlopeA, refSlopeB;  // the tangents the reference uses (NaN: constant segment)
    } cases[] = {
        {"slopes (mode 0)", CURVE_MODE_SLOPE, CURVE_MODE_SLOPE, 3.0f, -1.5f, 3.0, -1.5},
        {"slopes (mode 1)", CURVE_MODE_SLOPE_1, CURVE_MODE_SLOPE_1, -2.0f, 4.0f, -2.0, 4.0},
        {"linear out", CURVE_MODE_LINEAR, CURVE_MODE_SLOPE, 9.0f, 0.5f, (7.0 - 2.0) / 4.0, 0.5},
        {"linear in", CURVE_MODE_SLOPE, CURVE_MODE_LINEAR, 1.0f, 9.0f, 1.0, (7.0 - 2.0) / 4.0},
        {"linear both", CURVE_MODE_LINEAR, CURVE_MODE_LINEAR, 9.0f, 9.0f, 1.25, 1.25},
        {"constant out", CURVE_MODE_CONSTANT, CURVE_MODE_SLOPE, 5.0f, 5.0f, NAN, NAN},
        {"constant in", CURVE_MODE_SLOPE, CURVE_MODE_CONSTANT, 5.0f, 5.0f, NAN, NAN},
    };
    for (const Case& c : cases) {
        KeyframeCurve curve;
        // Key A's in-mode and key B's out-mode play no part in this segment.
        curve.InsertKey(new CurveKey(100.0f, c.slopeA, CurveKeyFlags(CURVE_MODE_CONSTANT, c.outModeA), 1.0f, 2.0f));
        curve.InsertKey(new CurveKey(c.slopeB, -100.0f, CurveKeyFlags(c.inModeB, CURVE_MODE_CONSTANT), 5.0f, 7.0f));
        for (double x : {1.3, 2.0, 3.7, 4.9}) {
            double expected = std::isnan(c.refSlopeA) ? 2.0 : ReferenceValue(1, 2, c.refSlopeA, 5, 7, c.refSlopeB, x);
            EXPECT_NEAR(curve.Evaluate(float(x)), expected, 2e-5) << c.what << " at " << x;
        }
    }
}

TEST(TrackCurveEval, TimeSolveBranches) {
    const double eps = 1.292092832727576e-7;
    // a3 t^3 + a2 t^2 + a1 t + a0 from a leading factor and its roots.
    auto cubic = [](double k, double r1, double r2, double r3, double* c) {
        c[0] = k, c[1] = -k * (r1 + r2 + r3), c[2] = k * (r1 * r2 + r1 * r3 + r2 * r3), c[3] = -k * r1 * r2 * r3;
    };
    auto quadratic = [](double k, double r1, double r2, double* c) {
        c[0] = 0, c[1] = k, c[2] = -k * (r1 + r2), c[3] = k * r1 * r2;
    };
    struct Case {
        const char* what;
        double c[4];
        double expected;
        bool isRoot = true;  // false where the solve answers 0 for a flat line
    };
    std::vector<Case> cases = {
        {"a0 within eps", {5, 3, 1, eps / 2}, 0.0},
        {"linear", {0, 0, 2, -0.75}, 0.375},
        {"linear beyond the segment", {0, 0, 2, -3}, 1.5},
        {"flat linear", {0, 0, eps / 2, 1}, 0.0, false},
        {"quadratic, no root", {0, 1, 0, 1}, -1.0},
        {"quadratic, double root", {0, 1, -1, 0.25}, 0.5},
    };
    Case q;
    q = {"quadratic a2 > 0 takes the larger root", {}, 0.6};
    quadratic(2.0, 0.3, 0.6, q.c);
    cases.push_back(q);
    q = {"quadratic a2 < 0 takes the smaller root", {}, 0.3};
    quadratic(-2.0, 0.3, 0.6, q.c);
    cases.push_back(q);
    q = {"quadratic, second root only", {}, 0.4};
    quadratic(1.0, 0.4, 3.0, q.c);
    cases.push_back(q);
    q = {"quadratic, roots outside", {}, -1.0};
    quadratic(1.0, 1.5, 3.0, q.c);
    cases.push_back(q);
    q = {"cubic, three roots: the largest first", {}, 0.8};
    cubic(1.0, 0.2, 0.5, 0.8, q.c);
    cases.push_back(q);
    q = {"cubic, three roots: the middle next", {}, 0.5};
    cubic(3.0, 0.2, 0.5, 1.5, q.c);
    cases.push_back(q);
    q = {"cubic, three roots: the smallest last", {}, 0.3};
    cubic(-1.0, 0.3, 1.4, 2.0, q.c);
    cases.push_back(q);
    q = {"cubic, three roots, none inside", {}, -1.0};
    cubic(1.0, -0.5, 1.2, 2.0, q.c);
    cases.push_back(q);
    for (double r : {0.35, 0.9, 1.7}) {
        // k (t - r)(t^2 + 1): one real root and a complex pair.
        Case one = {"cubic, one real root", {1.0, -r, 1.0, -r}, r <= 1.0 ? r : -1.0};
        cases.push_back(one);
    }
    for (const Case& c : cases) {
        double t = CurveSolveTime(c.c[0], c.c[1], c.c[2], c.c[3]);
        EXPECT_NEAR(t, c.expected, 1e-6) << c.what;
        if (c.isRoot && c.expected >= 0.0 && c.expected <= 1.0) {
            double value = ((c.c[0] * t + c.c[1]) * t + c.c[2]) * t + c.c[3];
            EXPECT_NEAR(value, 0.0, 1e-6) << c.what;
        }
    }
}

TEST(TrackCurveKeys, InsertionOrderMergesAndRemoval) {
    KeyframeCurve curve;
    EXPECT_EQ(curve.InsertKey(new CurveKey(0, 0, 0, 2.0f, 20.0f)), 0);
    EXPECT_EQ(curve.InsertKey(new CurveKey(0, 0, 0, 4.0f, 40.0f)), 1);
    EXPECT_EQ(curve.InsertKey(new CurveKey(0, 0, 0, 3.0f, 30.0f)), 1);
    EXPECT_EQ(curve.InsertKey(new CurveKey(0, 0, 0, 1.0f, 10.0f)), 0);
    EXPECT_EQ(curve.InsertKey(nullptr), -1);
    ASSERT_EQ(curve.GetKeyCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(curve.GetKey(i)->time, float(i + 1));
    }
    // A key at an existing time (within the tolerance) changes only that key's value; the curve
    // deletes the new key (a leak check would flag it otherwise).
    curve.GetKey(2)->inSlope = 7.0f;
    curve.GetKey(2)->flags = CurveKeyFlags(CURVE_MODE_LINEAR, CURVE_MODE_SLOPE);
    EXPECT_EQ(curve.InsertKey(new CurveKey(1, 1, CurveKeyFlags(3, 3), 3.0f + 1e-7f, 33.0f)), 2);
    curve.AddKey(1.0f, 11.0f);
    ASSERT_EQ(curve.GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(curve.GetKey(2)->value, 33.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(2)->inSlope, 7.0f);
    EXPECT_EQ(curve.GetKey(2)->flags, CurveKeyFlags(CURVE_MODE_LINEAR, CURVE_MODE_SLOPE));
    EXPECT_FLOAT_EQ(curve.Evaluate(1.0f), 11.0f);

    curve.RemoveKey(4);  // out of range: nothing
    EXPECT_EQ(curve.GetKeyCount(), 4);
    curve.RemoveKey(0);
    EXPECT_FLOAT_EQ(curve.GetKey(0)->time, 2.0f);
    curve.ReplaceKey(0, new CurveKey(0, 0, 0, 5.0f, 50.0f));
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_FLOAT_EQ(curve.GetKey(2)->time, 5.0f);
    EXPECT_EQ(curve.GetKey(3), nullptr);
    EXPECT_EQ(curve.GetKey(-1), nullptr);
    KeyframeCurve::Build(&curve, 2, new CurveKey(0, 0, 0, 1.0f, 1.0f), new CurveKey(0, 0, 0, 1.0f, 2.0f));
    ASSERT_EQ(curve.GetKeyCount(), 1);
    EXPECT_FLOAT_EQ(curve.Evaluate(1.0f), 2.0f);
    curve.DeleteKeys();
    EXPECT_EQ(curve.GetKeyCount(), 0);
}

TEST(TrackCurveKeys, ConstantOutModeHoldsUntilTheNextKey) {
    KeyframeCurve curve;
    KeyframeCurve::Build(&curve, 3, new CurveKey(0, 0, CurveKeyFlags(0, CURVE_MODE_CONSTANT), 0.0f, 4.0f),
                         new CurveKey(0, 0, 0, 2.0f, 9.0f), new CurveKey(0, 0, 0, 3.0f, 1.0f));
    for (float x : {0.01f, 1.0f, 1.999f}) {
        EXPECT_FLOAT_EQ(curve.Evaluate(x), 4.0f) << x;
    }
    EXPECT_FLOAT_EQ(curve.Evaluate(2.0f), 9.0f);
    EXPECT_NEAR(curve.Evaluate(2.5f), ReferenceValue(2, 9, 0, 3, 1, 0, 2.5), 2e-5);

    int lines = 0;
    curve.DebugDraw([](float, float, float, float, void* n) { ++*static_cast<int*>(n); }, &lines);
    EXPECT_EQ(lines, 22 + 2 * 16);
}

}  // namespace
