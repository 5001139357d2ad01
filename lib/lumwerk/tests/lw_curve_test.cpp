/*
 * Compares keyed curves, a three-component spline and a stepped quadratic Bezier with numbers
 * worked out by hand. The curve tests set times and values through the curve's controller, edit
 * the keys through LwCurve and read them back; the spline tests set keys, call Prepare and then
 * Evaluate. Prepare has to come after the last change to the keys. Both fixtures share the heap
 * check in TearDown, so whatever a test allocates must be returned before its body ends.
 */
#include "common/lw_curve.h"

#include "kernel/lwk_scratch_polynomials.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class LwCurveTest : public ::testing::Test {
protected:
    // Curves and splines are locals of the test body and are destroyed before this runs, so a byte
    // still in use is one that they did not give back.
    void TearDown() override { EXPECT_EQ(m_heap.BytesInUse(), 0u); }
    lwktest::ScopedHeaps m_heap;
};

// Key i gets time i and value 10 * (i + 1), so three keys read 10, 20, 30. No filled key is 0,
// which tells them apart from inserted keys, which read 0.
void Fill(LwCurve& c) {
    for (int i = 0; i < c.GetKeyCount(); ++i) {
        float t = float(i);
        c.GetController().SetKeyTime(i, t, 1);
        float v = 10.0f * float(i + 1);
        c.GetController().SetValue(i, &v);
    }
}

std::vector<float> Values(const LwCurve& c) {
    std::vector<float> out;
    for (int i = 0; i < c.GetKeyCount(); ++i) {
        // Starts at -1 so that a call which writes nothing is noticed.
        float v = -1.0f;
        EXPECT_EQ(c.GetKeyValue(i, &v), 1);
        out.push_back(v);
    }
    return out;
}

// A new curve has room for twice its keys. Inserting 4 into 3 needs 7 places, more than 6, so the
// capacity doubles to 12; inserting 2 needs 5 and fits. Removing shrinks the array once it is less
// than half full: 2 keys left of 8 places go to 4, where they fill half and stay.
TEST_F(LwCurveTest, EditsKeepCountCapacityAndKeys) {
    struct Case {
        const char* name;
        int initial;
        bool insert;
        int at, n;
        int answer, count, capacity;
        std::vector<float> values; // key values after the edit (keys were 10, 20, 30 ...)
    };
    // InsertKeys answers 1 or 0, but RemoveKeys answers the number of keys really removed: 10
    // asked for at index 2 of 4 gives 2. A refused edit leaves count, capacity and values alone.
    const Case cases[] = {
        {"insert 4 at the end", 3, true, 3, 4, 1, 7, 12, {10, 20, 30, 0, 0, 0, 0}},
        {"insert past the end appends", 3, true, 99, 1, 1, 4, 6, {10, 20, 30, 0}},
        {"insert in the middle in place", 3, true, 1, 2, 1, 5, 6, {10, 0, 0, 20, 30}},
        {"insert nothing", 3, true, 0, 0, 0, 3, 6, {10, 20, 30}},
        {"insert at a negative index", 3, true, -1, 2, 0, 3, 6, {10, 20, 30}},
        {"remove 5 of 7 halves 14 to 2", 7, false, 0, 5, 5, 2, 2, {60, 70}},
        {"remove past the end is clamped", 4, false, 2, 10, 2, 2, 4, {10, 20}},
        {"remove at the count", 4, false, 4, 1, 0, 4, 8, {10, 20, 30, 40}},
        {"remove none", 4, false, 1, 0, 0, 4, 8, {10, 20, 30, 40}},
        {"remove one of 4 halves 8 to 4", 4, false, 1, 1, 1, 3, 4, {10, 30, 40}},
        {"remove one of 8 halves 16 to 8", 8, false, 7, 1, 1, 7, 8, {10, 20, 30, 40, 50, 60, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwCurve curve(c.initial);
        Fill(curve);
        const int answer = c.insert ? curve.InsertKeys(c.at, c.n) : curve.RemoveKeys(c.at, c.n);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(curve.GetKeyCount(), c.count);
        // The controller reports its own key count, which has to follow the curve's after each
        // edit.
        EXPECT_EQ(curve.GetController().GetKeyCount(), c.count);
        EXPECT_EQ(curve.GetCapacity(), c.capacity);
        EXPECT_EQ(Values(curve), c.values);
    }
}

TEST_F(LwCurveTest, GrownCurveHalvesAndRemovingAllUnbinds) {
    LwCurve curve(3);
    Fill(curve);
    ASSERT_EQ(curve.InsertKeys(3, 4), 1);
    ASSERT_EQ(curve.GetCapacity(), 12);
    // The inserted keys 5 and 6 read 0 until set; with 60 and 70 they can be recognised after the
    // move to the front of the smaller array.
    float v = 60, w = 70;
    curve.GetController().SetValue(5, &v);
    curve.GetController().SetValue(6, &w);
    EXPECT_EQ(curve.RemoveKeys(0, 5), 5);
    EXPECT_EQ(curve.GetCapacity(), 2);
    EXPECT_EQ(Values(curve), (std::vector<float>{60, 70}));
    EXPECT_TRUE(curve.GetController().IsComplete());

    // Removing the last keys drops the array as well. The controller then has no channel, and both
    // evaluation and key reads answer 0.
    EXPECT_EQ(curve.RemoveKeys(0, 2), 2);
    EXPECT_EQ(curve.GetCapacity(), 0);
    EXPECT_EQ(curve.GetKeyCount(), 0);
    EXPECT_FALSE(curve.GetController().IsComplete());
    EXPECT_FALSE(curve.GetController().HasChannel(0));
    float out = 0;
    EXPECT_EQ(curve.GetController().Evaluate(0.0f, &out, 1.0f), 0);
    EXPECT_EQ(curve.GetKeyValue(0, &out), 0);
    // A curve emptied this way grows again from nothing.
    EXPECT_EQ(curve.InsertKeys(0, 1), 1);
    // One key gets two places, as in a new curve.
    EXPECT_EQ(curve.GetCapacity(), 2);
    // Half full or more keeps the array and moves the keys down in place.
    ASSERT_EQ(curve.InsertKeys(1, 3), 1);
    EXPECT_EQ(curve.GetCapacity(), 4);
    float key3 = 33;
    curve.GetController().SetValue(3, &key3);
    EXPECT_EQ(curve.RemoveKeys(1, 1), 1);
    EXPECT_EQ(curve.GetCapacity(), 4);
    EXPECT_EQ(Values(curve), (std::vector<float>{0, 0, 33}));
}

// The two sides treat a short handle differently. For (0.0005, 1) the out slope is the fixed 1e7,
// while the in slope is the plain quotient 1 / 0.0005 = 2000. The in weight is the handle's length
// in time over the distance to the previous key, 0.0005 / 2 = 0.00025.
TEST_F(LwCurveTest, HandleVectorsGiveSlopeAndWeight) {
    LwCurve curve(3);
    for (int i = 0; i < 3; ++i) {
        curve.GetController().SetKeyTime(i, 2.0f * float(i), 1);
    }
    ASSERT_EQ(curve.SetOutTangentFromVector(1, 0.0005f, 1.0f), 1);
    EXPECT_FLOAT_EQ(curve.GetKey(1)->outSlope, 1e7f);
    ASSERT_EQ(curve.SetInTangentFromVector(1, 0.0005f, 1.0f), 1);
    EXPECT_FLOAT_EQ(curve.GetKey(1)->inSlope, 2000.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1)->inWeight, 0.00025f);
    // End keys without the neighbour they need get (0, 1).
    curve.SetInTangentFromVector(0, 1.0f, 3.0f);
    curve.SetOutTangentFromVector(2, 1.0f, 3.0f);
    EXPECT_EQ(curve.GetKey(0)->inSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(0)->inWeight, 1.0f);
    EXPECT_EQ(curve.GetKey(2)->outSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(2)->outWeight, 1.0f);
    // Index 3 is one past the last key and is refused.
    EXPECT_EQ(curve.SetInTangentFromVector(3, 1.0f, 1.0f), 0);
}

TEST_F(LwCurveTest, WeightedCurvePassesThroughItsKeys) {
    // The scratch memory has to be there before a weighted curve is evaluated. The inner block
    // destroys the curve before the scratch is freed, and the free must happen inside the test for
    // the heap check to pass.
    LwkControllerInitScratch();
    {
        LwCurve curve(3);
        const float times[] = {0, 1, 3}, values[] = {0, 5, -2};
        for (int i = 0; i < 3; ++i) {
            curve.GetController().SetKeyTime(i, times[i], 1);
            curve.GetController().SetValue(i, &values[i]);
        }
        // The handles rise into each key and fall out of it, so the curve has a corner there and
        // must still meet the key's value.
        for (int i = 0; i < 3; ++i) {
            curve.SetInTangentFromVector(i, 0.3f, 1.0f);
            curve.SetOutTangentFromVector(i, 0.3f, -1.0f);
        }
        curve.SetInterpolation(LwkController::WEIGHTED);
        curve.GetController().Prepare(0.0f);
        for (int i = 0; i < 3; ++i) {
            // Far from every key value, so an output left unwritten fails.
            float v = 1e9f;
            ASSERT_EQ(curve.GetController().Evaluate(times[i], &v, 1.0f), 1);
            EXPECT_NEAR(v, values[i], 1e-4f) << "key " << i;
        }
        float mid = 0;
        curve.GetController().Evaluate(2.0f, &mid, 1.0f);
        EXPECT_TRUE(std::isfinite(mid));
    }
    LwkControllerFreeScratch();
}

// An end key takes the slope to its only neighbour: (4 - 0) / 1 = 4 for the first and (10 - 4) / 2
// = 3 for the last. The middle key takes the slope between its two neighbours, (10 - 0) / 3.
TEST_F(LwCurveTest, LinearSlopeAndClamp) {
    LwCurve curve(3);
    const float times[] = {0, 1, 3}, values[] = {0, 4, 10};
    for (int i = 0; i < 3; ++i) {
        curve.GetController().SetKeyTime(i, times[i], 1);
        curve.GetController().SetValue(i, &values[i]);
    }
    float s[2];
    curve.LinearSlope(0, s);
    EXPECT_FLOAT_EQ(s[0], 4.0f);
    curve.LinearSlope(1, s);
    EXPECT_FLOAT_EQ(s[0], 10.0f / 3.0f);
    curve.LinearSlope(2, s);
    EXPECT_FLOAT_EQ(s[0], 3.0f);
    EXPECT_EQ(s[1], 1.0f);

    curve.SetRange(-1.0f, 1.0f, 0);
    float a = 5, b = -5;
    curve.ClampPair(&a, &b, 0);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, -1.0f);
    a = -5, b = 0;
    // With the last argument 1, b moves to the upper limit although 0 is already within the range.
    curve.ClampPair(&a, &b, 1);
    EXPECT_EQ(a, -1.0f);
    EXPECT_EQ(b, 1.0f);
    // With 2 as the last argument the upper limit no longer holds a back, and 5 stays 5.
    curve.SetRange(-1.0f, 1.0f, 2);
    a = 5;
    curve.ClampPair(&a, &b, 0);
    EXPECT_EQ(a, 5.0f);
}

class LwSplineTest : public LwCurveTest {};

// The ease maps 0 to 0 and 1 to 1. With a = b = 0.5 the first half is 2 * u * u, so 0.25 gives
// 0.125. Shares that add up to more than 1, such as 0.8 and 0.8, still give 0.5 in the middle.
TEST_F(LwSplineTest, EaseCurve) {
    struct Case {
        float u, a, b, want;
    };
    const Case cases[] = {
        {0.5f, 0, 0, 0.5f},   {0.25f, 0.5f, 0.5f, 0.125f}, {0.5f, 0.8f, 0.8f, 0.5f},
        {1.0f, 0.3f, 0, 1.0f}, {0.0f, 0.3f, 0.3f, 0.0f},    {1.0f, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(LwkInterpolationKBSpline::Ease(c.u, c.a, c.b), c.want) << c.u << " " << c.a << " " << c.b;
    }
    // Continuous across the phase changes.
    for (float u : {0.2f, 0.7f}) {
        // Across 2e-4 a smooth ease changes by less than the tolerance, so only a jump at the end
        // of the first phase (0.2) or the start of the last (1 - 0.3) fails.
        EXPECT_NEAR(LwkInterpolationKBSpline::Ease(u - 1e-4f, 0.2f, 0.3f),
                    LwkInterpolationKBSpline::Ease(u + 1e-4f, 0.2f, 0.3f), 1e-3f);
    }
}

// The ease out of key 0 is its second to last argument, the ease into key 1 its last. At t = 0.3,
// u is 0.15 and the ease 0.045, so the first component is 4 * 0.045 = 0.18.
TEST_F(LwSplineTest, TwoKeysOfNoTensionAreLinearAlongTheEase) {
    LwkInterpolationKBSpline s;
    s.Allocate(2);
    s.SetKey(0, 0.0f, 0, 0, 0, 0, 0, 0, 0.5f, 0);
    s.SetKey(1, 2.0f, 4, -2, 8, 0, 0, 0, 0, 0.5f);
    s.Prepare();
    ASSERT_TRUE(s.IsReady());
    for (float t : {0.0f, 0.3f, 1.0f, 1.7f, 2.0f}) {
        float p[3];
        s.Evaluate(p, t);
        const float e = LwkInterpolationKBSpline::Ease(t / 2.0f, 0.5f, 0.5f);
        EXPECT_NEAR(p[0], 4 * e, 1e-5f) << t;
        EXPECT_NEAR(p[1], -2 * e, 1e-5f) << t;
        EXPECT_NEAR(p[2], 8 * e, 1e-5f) << t;
    }
    float p[3];
    // Times outside the keys hold the nearest end key.
    s.Evaluate(p, -1.0f);
    EXPECT_EQ(p[0], 0.0f);
    s.Evaluate(p, 5.0f);
    EXPECT_EQ(p[2], 8.0f);
}

TEST_F(LwSplineTest, OpenThreeKeysPassThroughKeysWithHandWorkedTangents) {
    LwkInterpolationKBSpline s;
    s.Allocate(3);
    s.SetKey(0, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0);
    s.SetKey(1, 1.0f, 2, 1, 0, 0, 0, 0, 0, 0);
    s.SetKey(2, 3.0f, 4, 0, 0, 0, 0, 0, 0, 0);
    s.Prepare();
    // Key 0: D = (4, 0), q = 0.25 - 1/6; out = 1.5 (P1 - P0 - D/2) + q D + D/2.
    const float q0 = 0.25f - 1.0f / 6.0f;
    EXPECT_NEAR(s.GetKey(0)->out[0], 1.5f * (2 - 2) + q0 * 4 + 2, 1e-5f);
    EXPECT_NEAR(s.GetKey(0)->out[1], 1.5f * 1, 1e-5f);
    // Last key: D = P2 - P0 = (4, 0), q = 0.25 - 2/6.
    const float qn = 0.25f - 1.0f / 3.0f;
    EXPECT_NEAR(s.GetKey(2)->in[0], 1.5f * (4 - 2 - 2) + qn * 4 + 2, 1e-5f);
    EXPECT_NEAR(s.GetKey(2)->in[1], 1.5f * (0 - 1), 1e-5f);
    // Interior key: g = (2, 1), h = (2, -1), out share 2/3, in share 1/3.
    EXPECT_NEAR(s.GetKey(1)->out[0], (2 + 2) * 2.0f / 3.0f, 1e-5f);
    // The chords on the two sides rise by 1 and fall by 1, so the second component cancels to 0.
    EXPECT_NEAR(s.GetKey(1)->in[1], (-1 + 1) / 3.0f, 1e-5f);
    float p[3];
    s.Evaluate(p, 1.0f);
    EXPECT_FLOAT_EQ(p[0], 2.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
}

// A spline needs two keys, so Allocate(1) leaves none. Allocating the same length again keeps the
// array but clears the ready state, and Prepare has to run again.
TEST_F(LwSplineTest, AllocateKeepsAnArrayOfTheSameLength) {
    LwkInterpolationKBSpline s;
    s.Allocate(1);
    EXPECT_EQ(s.GetKeyCount(), 0);
    s.Allocate(4);
    const LwkSplineKey* first = s.GetKey(0);
    s.SetKey(0, 0, 1, 1, 1, 0, 0, 0, 0, 0);
    s.Prepare();
    EXPECT_TRUE(s.IsReady());
    s.Allocate(4);
    EXPECT_EQ(s.GetKey(0), first);
    EXPECT_FALSE(s.IsReady());
    s.Allocate(5);
    EXPECT_EQ(s.GetKeyCount(), 5);
    EXPECT_EQ(s.SetKey(5, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    // SetKeys can lower the count but not pass the allocated 5. Null keys with an accepted count
    // only set the count.
    EXPECT_EQ(s.SetKeys(nullptr, 6), 0);
    EXPECT_EQ(s.SetKeys(nullptr, 3), 1);
    EXPECT_EQ(s.GetKeyCount(), 3);
    LwkSplineKey keys[2];
    LwkInterpolationKBSpline::InitKey(&keys[0], 0, 1, 2, 3, 0, 0, 0, 0, 0);
    LwkInterpolationKBSpline::InitKey(&keys[1], 1, 3, 2, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(s.SetKeys(keys, 2), 1);
    s.Prepare();
    float p[3];
    s.Evaluate(p, 0.5f);
    EXPECT_FLOAT_EQ(p[0], 2.0f);
    LwkInterpolationKBSpline none;
    EXPECT_EQ(none.SetKeys(nullptr, 1), 0);
}

// All spans are 0 here, so an unguarded division by a span would give a value that is not finite.
TEST_F(LwSplineTest, SameTimesStayFinite) {
    LwkInterpolationKBSpline s;
    s.Allocate(3);
    for (int i = 0; i < 3; ++i) {
        s.SetKey(i, 1.0f, float(i), 0, 0, 0, 0, 0, 0, 0);
    }
    s.Prepare();
    float p[3];
    s.Evaluate(p, 1.0f);
    for (float v : p) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

// The last two constructor arguments are the start and the step; each Step moves on and returns
// the value there. The points 0, 0, 1 give t * t, so steps of 0.5 read 0.25 and 1. Setup starts
// the same object afresh: from 0.25 with step 0.25, the first Step is at 0.5 and gives 1.25 for
// the points 1, 3, -2.
TEST_F(LwSplineTest, BezierSteps) {
    const float c[3] = {0, 0, 1};
    LwkInterpolationBezierAD3 b(c, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(b.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(b.Step(), 0.25f);
    EXPECT_FLOAT_EQ(b.Step(), 1.0f);
    const float d[3] = {1, 3, -2};
    b.Setup(d, 0.25f, 0.25f);
    for (float t : {0.5f, 0.75f, 1.0f}) {
        const float want = (1 - t) * (1 - t) * d[0] + 2 * t * (1 - t) * d[1] + t * t * d[2];
        EXPECT_NEAR(b.Step(), want, 1e-5f) << t;
    }
}

} // namespace
