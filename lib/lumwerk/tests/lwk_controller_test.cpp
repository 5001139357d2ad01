/*
 * Exercises a controller that evaluates and edits a curve of timed float keys. Tests build a
 * vector of keys, Bind hands the addresses of its fields to the controller as strided channels,
 * and results are read through Eval or from the vector itself, because edits land there. A vector
 * must therefore outlive its use by the controller and be bound again once its storage changes.
 * The fixture sets up the scratch polynomials that weighted tangents need and expects an empty
 * heap afterwards. Several tests run with and without Prepare, since the cached and the uncached
 * search can differ at a key's exact time.
 */
#include "common/lwk_controller.h"

#include "kernel/lwk_scratch_polynomials.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One key as a curve stores it: value, time, incoming and outgoing (slope, weight), a spare word.
struct Key {
    float value;
    float time;
    float in[2];
    float out[2];
    float spare;
};

std::vector<Key> Keys(std::initializer_list<std::pair<float, float>> time_value) {
    std::vector<Key> keys;
    for (const auto& tv : time_value) {
        // Pairs arrive as (time, value) while Key stores the value first, hence second before
        // first. Both tangents start with slope 0 and weight 1, so the curve is flat at its keys
        // until a test writes other tangents.
        keys.push_back({tv.second, tv.first, {0, 1}, {0, 1}, 0});
    }
    return keys;
}

// Binds all four channels (or only times and values) to the keys.
void Bind(LwkController& c, std::vector<Key>& keys, bool tangents = true) {
    // Setting an unchanged count keeps the old channels, so going through 0 forces them to be
    // unbound. Without it, binding again with tangents = false could leave earlier tangent
    // channels in place.
    c.SetKeyCount(0);
    c.SetKeyCount(int(keys.size()));
    const int32_t stride = sizeof(Key);
    // The addresses point into the vector, so it must not be empty. Writes on either side are seen
    // by the other without a new Bind.
    c.BindChannel(0, &keys[0].time, 1, stride);
    c.BindChannel(1, &keys[0].value, 1, stride);
    if (tangents) {
        c.BindChannel(2, keys[0].in, 2, stride);
        c.BindChannel(3, keys[0].out, 2, stride);
    }
    c.UpdateComplete();
}

float Eval(LwkController& c, float t) {
    // An unlikely start value: if the evaluation is refused, it comes back to the caller and the
    // value check fails along with the status check.
    float out = -12345.0f;
    EXPECT_EQ(c.Evaluate(t, &out, 1.0f), 1) << "t = " << t;
    return out;
}

class LwkControllerTest : public ::testing::Test {
protected:
    void SetUp() override { LwkControllerInitScratch(); }
    void TearDown() override {
        // Has to come before the byte count, which accepts nothing still allocated. Controllers
        // local to a test body are already destroyed by now.
        LwkControllerFreeScratch();
        EXPECT_EQ(m_heap.BytesInUse(), 0u);
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both
    // the set-up and the release of the scratch polynomials.
    lwktest::ScopedHeaps m_heap;
};

TEST_F(LwkControllerTest, SetUpAndModeSetters) {
    LwkController c;
    EXPECT_EQ(c.GetInterpolation(), 3u);
    EXPECT_EQ(c.GetExtrapolation(), 0u);
    EXPECT_EQ(c.GetSearchPosition(), LwkController::SEARCH_NOT_PREPARED);
    EXPECT_EQ(c.IsComplete(), 0);
    EXPECT_EQ(c.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));

    // The setters return their argument, not the mode they stored: 7 comes back although 1 is now
    // in force, and extrapolation 5 comes back although 0 is. Only the getters tell which mode is
    // active.
    EXPECT_EQ(c.SetInterpolation(7), 7u);
    EXPECT_EQ(c.GetInterpolation(), 1u);
    EXPECT_EQ(c.SetInterpolation(2), 2u);
    EXPECT_EQ(c.GetInterpolation(), 2u);
    EXPECT_EQ(c.SetExtrapolation(5), 5u);
    EXPECT_EQ(c.GetExtrapolation(), 0u);
    EXPECT_EQ(c.SetExtrapolation(2), 2u);
    EXPECT_EQ(c.GetExtrapolation(), 2u);

    std::vector<Key> keys = Keys({{0, 0}, {10, 100}});
    // A negative count and a channel index past 3 are refused with 0.
    EXPECT_EQ(c.SetKeyCount(-1), 0);
    EXPECT_EQ(c.BindChannel(4, &keys[0].time, 1, sizeof(Key)), 0);
    Bind(c, keys, false);
    EXPECT_EQ(c.IsComplete(), 0); // tangent channels missing
    EXPECT_EQ(c.ChannelComponents(2), 0);
    Bind(c, keys);
    EXPECT_EQ(c.IsComplete(), 1);
    EXPECT_EQ(c.ChannelComponents(3), 2);
    EXPECT_EQ(c.SetKeyCount(2), 0); // unchanged count keeps the channels
    EXPECT_EQ(c.HasChannel(0), 1);
    EXPECT_EQ(c.SetKeyCount(3), 1); // a new count unbinds them
    EXPECT_EQ(c.HasChannel(0), 0);
    EXPECT_EQ(c.HasChannel(9), 0);
}

TEST_F(LwkControllerTest, HoldRepeatAndMirrorOutsideTheKeys) {
    std::vector<Key> keys = Keys({{0, 0}, {10, 100}});
    struct Case {
        // The keys span 10 units at 10 per unit, so the mapped time can be read off the value.
        // Repeat takes 12 to 2 (value 20) and -3 to 7 (70); 40 lands on the start of a period,
        // giving 0 and not 100. Mirror runs every other period backwards: 12 becomes 8 (80), 23
        // becomes 3 (30), -13 becomes 13 and then 7 (70).
        uint32_t extrapolation;
        float t, expected;
    } cases[] = {
        {0, 5, 50},  {0, -3, 0},  {0, 12, 100},               // hold
        {1, 12, 20}, {1, -3, 70}, {1, 23, 30},  {1, 40, 0},   // repeat
        {2, 12, 80}, {2, 23, 30}, {2, -3, 30},  {2, -13, 70}, // mirror
    };
    for (const Case& k : cases) {
        for (bool prepared : {false, true}) {
            // A new controller for each run keeps a cached search position from leaking into the
            // unprepared case.
            LwkController c;
            Bind(c, keys);
            c.SetInterpolation(LwkController::LINEAR);
            c.SetExtrapolation(k.extrapolation);
            if (prepared) {
                c.Prepare(k.t);
            }
            EXPECT_NEAR(Eval(c, k.t), k.expected, 1e-4f)
                << "extrapolation " << k.extrapolation << " t " << k.t << (prepared ? " prepared" : "");
        }
    }
}

TEST_F(LwkControllerTest, StepLinearAndSmoothSegments) {
    std::vector<Key> keys = Keys({{0, 0}, {10, 100}, {20, 40}});
    LwkController c;
    Bind(c, keys);

    c.SetInterpolation(LwkController::SMOOTH);
    EXPECT_FLOAT_EQ(Eval(c, 5), 50); // s = 0.5: the mean
    // s = 0.25 in 3s² - 2s³ gives 0.1875 - 0.03125 = 0.15625, so the value is 15.625.
    EXPECT_FLOAT_EQ(Eval(c, 2.5f), 100 * (3 * 0.0625f - 2 * 0.015625f));
    c.SetInterpolation(LwkController::LINEAR);
    EXPECT_FLOAT_EQ(Eval(c, 15), 70);
    c.SetInterpolation(LwkController::STEP);
    // Still inside the segment that key 1 starts, so its value 100 holds right up to the next key.
    EXPECT_EQ(Eval(c, 19.9f), 100);
    // From here on the cached search is used; the checks above ran without it.
    c.Prepare(0);
    EXPECT_EQ(Eval(c, 10), 100); // an interior key's time starts its own segment
    EXPECT_EQ(Eval(c, 9.99f), 0);
    EXPECT_EQ(Eval(c, 20), 40);

    // One key: every time gives its value.
    std::vector<Key> one = Keys({{3, 7}});
    LwkController single;
    Bind(single, one);
    // Times before, at and after the key, in the default modes.
    for (float t : {-100.0f, 3.0f, 1e9f}) {
        EXPECT_EQ(Eval(single, t), 7);
    }
}

TEST_F(LwkControllerTest, CachedSearchFollowsTimeBothWays) {
    std::vector<Key> keys = Keys({{0, 0}, {10, 100}, {20, 200}, {30, 300}});
    LwkController c;
    Bind(c, keys);
    c.SetInterpolation(LwkController::LINEAR);
    c.Prepare(0);
    EXPECT_EQ(c.GetSearchPosition(), 1); // the first key after the start time
    // The order of the steps matters, as each search starts from the position the previous one
    // left. After an evaluation the position is the key that starts the segment: 25 gives 2, and
    // both 30 and 35 give the last key, 3. The steps move forward, stay put, go back from 3 to 1
    // and jump from 0 to 2.
    struct Step {
        float t, value;
        int position;
    } steps[] = {
        {5, 50, 0},   {10, 100, 1}, {15, 150, 1}, {25, 250, 2}, {30, 300, 3}, {35, 300, 3},
        {12, 120, 1}, {20, 200, 2}, {0, 0, 0},    {-5, 0, 0},   {29, 290, 2},
    };
    for (const Step& s : steps) {
        EXPECT_FLOAT_EQ(Eval(c, s.t), s.value) << s.t;
        EXPECT_EQ(c.GetSearchPosition(), s.position) << s.t;
    }
    c.ResetSearch();
    // Evaluating does not prepare the search by itself: the value is right, yet the position stays
    // unprepared.
    EXPECT_FLOAT_EQ(Eval(c, 17), 170);
    EXPECT_EQ(c.GetSearchPosition(), LwkController::SEARCH_NOT_PREPARED);

    // Prepared after the last key, the position is the key count and counts as the last key.
    c.Prepare(50);
    EXPECT_EQ(c.GetSearchPosition(), 4);
    EXPECT_FLOAT_EQ(Eval(c, 25), 250);
}

TEST_F(LwkControllerTest, WeightedTangentsWithUnitWeightsAreHermiteSegments) {
    std::vector<Key> keys = Keys({{0, 10}, {4, 30}});
    LwkController c;
    // No mode is set here, so the default 3 applies, the one that reads the tangents.
    Bind(c, keys);
    EXPECT_NEAR(Eval(c, 2), 20, 1e-4f); // slopes 0: the mean at the middle

    // Slopes 5 at both ends: the line through both keys.
    keys[0].out[0] = 5;
    keys[1].in[0] = 5;
    for (float t : {0.5f, 1.0f, 3.0f, 3.9f}) {
        EXPECT_NEAR(Eval(c, t), 10 + 5 * t, 1e-3f) << t;
    }

    // Without tangent channels the automatic tangents of the neighbours serve.
    std::vector<Key> line = Keys({{0, 0}, {10, 10}, {20, 20}});
    LwkController automatic;
    // The controller is not complete without these channels but still evaluates. All neighbour
    // slopes are 1, so the curve stays on the line, also in the last segment, whose end key has a
    // neighbour on one side only.
    Bind(automatic, line, false);
    EXPECT_NEAR(Eval(automatic, 5), 5, 1e-4f);
    EXPECT_NEAR(Eval(automatic, 17.5f), 17.5f, 1e-4f);
}

TEST_F(LwkControllerTest, WeightedTangentsFollowTheCubicThroughTheHandles) {
    // The segment is the parametric cubic with control points (0, 0), (2, 3), (7, -1), (10, 4):
    // its end derivatives are 3 x the handles, so the outgoing tangent is (slope 9 / 6, weight
    // 6 / 10) and the incoming one (slope 15 / 9, weight 9 / 10).
    std::vector<Key> keys = Keys({{0, 0}, {10, 4}});
    keys[0].out[0] = 9.0f / 6.0f;
    keys[0].out[1] = 0.6f;
    keys[1].in[0] = 15.0f / 9.0f;
    keys[1].in[1] = 0.9f;
    LwkController c;
    Bind(c, keys);
    // u is the curve parameter, not the time, so the controller has to solve the time cubic to get
    // back to it. At u = 0.5 the time is 0.75 + 2.625 + 1.25 = 4.625 and the value 1.125 - 0.375 +
    // 0.5 = 1.25. The time control points 0, 2, 7, 10 rise, so each time belongs to exactly one u.
    for (int k = 1; k < 20; ++k) {
        double u = k / 20.0, v = 1 - u;
        double time = 3 * v * v * u * 2 + 3 * v * u * u * 7 + u * u * u * 10;
        double value = 3 * v * v * u * 3 + 3 * v * u * u * -1 + u * u * u * 4;
        EXPECT_NEAR(Eval(c, float(time)), value, 1e-3) << "u " << u;
    }

    // Without the scratch polynomials no cubic is solved: the segment's first value.
    LwkControllerFreeScratch();
    // Eval also checks the status, so this still counts as a successful evaluation and not as a
    // refusal.
    EXPECT_EQ(Eval(c, 5), 0.0f);
    LwkControllerInitScratch();
    EXPECT_EQ(LwkValueScratchPolynomial.GetDegree(), 3);
    EXPECT_EQ(LwkTimeScratchPolynomial.GetDegree(), 3);
}

TEST_F(LwkControllerTest, RefusedEvaluationsLeaveTheOutputAlone) {
    LwkController c;
    // Must survive both refused calls that receive its address, as the last check on it shows.
    float out = 42;
    EXPECT_EQ(c.Evaluate(1, &out), 0); // no keys
    std::vector<Key> keys = Keys({{0, 0}, {10, 100}});
    Bind(c, keys);
    EXPECT_EQ(c.Evaluate(1, nullptr), 0);
    // Going from 2 keys to 3 unbinds the channels, which leaves a count with no data behind it.
    // The accessors below must then report failure instead of an address.
    c.SetKeyCount(3); // keys but no channels
    EXPECT_EQ(c.Evaluate(1, &out), 0);
    EXPECT_EQ(out, 42);
    float t = 0;
    EXPECT_EQ(c.GetKeyTime(0, &t), 0);
    EXPECT_EQ(c.GetValue(0), nullptr);
    EXPECT_EQ(c.FindNearestKey(0, 1), -1);
}

TEST_F(LwkControllerTest, KeysOutOfOrderOrNotNumbersKeepTheSearchBounded) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        float t;
    } cases[] = {
        {"time not a number", Keys({{0, 1}, {5, 2}, {10, 3}}), kNaN},
        {"unordered with gaps", Keys({{4, 1}, {kNaN, 2}, {kNaN, 3}, {4, 4}, {3, 5}, {2, 6}, {kNaN, 7}}),
         6.5f},
        {"last time not a number", Keys({{2, 1}, {kNaN, 2}}), 3.5f},
        {"all not numbers", Keys({{kNaN, 1}, {kNaN, 2}, {kNaN, 3}, {kNaN, 4}, {kNaN, 5}}), 3.5f},
        {"descending", Keys({{30, 1}, {20, 2}, {10, 3}, {0, 4}}), 15},
    };
    for (Case& k : cases) {
        for (uint32_t extrapolation : {0u, 1u, 2u}) {
            for (bool prepared : {false, true}) {
                LwkController c;
                Bind(c, k.keys);
                c.SetExtrapolation(extrapolation);
                // STEP returns a key's value unmixed, so the result can be compared with the keys
                // exactly. Which key is chosen for such input is left open; it only has to be one
                // of them.
                c.SetInterpolation(LwkController::STEP);
                if (prepared) {
                    c.Prepare(0);
                }
                // No key holds -1, so an output that was never written fails the check.
                float out = -1;
                EXPECT_EQ(c.Evaluate(k.t, &out), 1) << k.what;
                bool is_key_value = false;
                for (const Key& key : k.keys) {
                    is_key_value = is_key_value || out == key.value;
                }
                EXPECT_TRUE(is_key_value) << k.what << ": " << out;
            }
        }
    }
}

TEST_F(LwkControllerTest, KeysAtOneTimeMakeAStep) {
    // The halving search meets the zero-length segment (1, 2) at t = 5.
    std::vector<Key> keys = Keys({{0, 0}, {5, 10}, {5, 50}, {10, 60}, {20, 70}, {30, 80}});
    for (uint32_t interpolation = 0; interpolation < 4; ++interpolation) {
        LwkController c;
        Bind(c, keys);
        c.SetInterpolation(interpolation);
        // Has to run before Prepare: at the shared time the uncached search settles on the earlier
        // key, 10, while the cached one below gives 50.
        EXPECT_EQ(Eval(c, 5), 10) << interpolation;
        // Mode 0 still holds key 0's value just before the jump; the others have all but reached
        // 10.
        EXPECT_NEAR(Eval(c, 4.999f), interpolation == 0 ? 0 : 10, 0.01f) << interpolation;
        EXPECT_NEAR(Eval(c, 5.001f), 50, 0.01f) << interpolation;
        c.Prepare(0);
        EXPECT_EQ(Eval(c, 5), 50) << interpolation; // the cached search starts at the later key
    }
    // Keys that span no time have nothing to repeat or mirror: they hold.
    std::vector<Key> flat = Keys({{5, 1}, {5, 2}});
    for (uint32_t extrapolation : {1u, 2u}) {
        LwkController c;
        Bind(c, flat);
        c.SetExtrapolation(extrapolation);
        EXPECT_EQ(Eval(c, 3), 1);
        EXPECT_EQ(Eval(c, 7), 2);
        c.Prepare(3);
        EXPECT_EQ(Eval(c, 7), 2);
    }
}

TEST_F(LwkControllerTest, KeyAccess) {
    std::vector<Key> keys = Keys({{0, 0}, {5, 10}, {10, 40}});
    LwkController c;
    Bind(c, keys);

    // The last argument decides whether a time may pass the neighbours. With 0, 20 is refused
    // because key 2 is at 10, and -1 because key 0 is at 0; with 1 the same 20 is written.
    EXPECT_EQ(c.SetKeyTime(1, 20, 0), 0);
    EXPECT_EQ(keys[1].time, 5);
    EXPECT_EQ(c.SetKeyTime(1, -1, 0), 0);
    EXPECT_EQ(c.SetKeyTime(1, 7, 0), 1);
    EXPECT_EQ(keys[1].time, 7);
    EXPECT_EQ(c.SetKeyTime(1, 20, 1), 1);
    EXPECT_EQ(keys[1].time, 20);
    // Back to 5, because the automatic slopes 2 and 6 expected below are divided by a distance of
    // 5.
    c.SetKeyTime(1, 5, 1);
    float t = 0;
    EXPECT_EQ(c.GetKeyTime(2, &t), 1);
    EXPECT_EQ(t, 10);
    EXPECT_EQ(c.GetKeyTime(3, &t), 0);
    EXPECT_EQ(c.GetKeyTime(-1, &t), 0);

    // The pointer leads into the bound storage itself, not to a copy.
    EXPECT_EQ(c.GetValue(2), &keys[2].value);
    EXPECT_EQ(c.GetValue(3), nullptr);
    const float v = 33;
    EXPECT_EQ(c.SetValue(0, &v), 1);
    EXPECT_EQ(keys[0].value, 33);
    EXPECT_EQ(c.SetValue(0, nullptr), 0);
    keys[0].value = 0;

    EXPECT_EQ(c.GetInTangent(0), nullptr); // the first key has none
    EXPECT_EQ(c.GetInTangent(2), keys[2].in);
    EXPECT_EQ(c.GetOutTangent(2), nullptr); // the last key has none
    EXPECT_EQ(c.GetOutTangent(0), keys[0].out);
    const float tangent[2] = {3, 0.25f};
    // The setters accept the end keys' outer tangents although the getters return null for them.
    EXPECT_EQ(c.SetInTangent(0, tangent), 1);
    EXPECT_EQ(keys[0].in[1], 0.25f);
    EXPECT_EQ(c.SetOutTangent(2, tangent), 1);
    EXPECT_EQ(keys[2].out[0], 3);
    EXPECT_EQ(c.SetOutTangent(3, tangent), 0);

    struct Case {
        int key, kind;
        float slope, weight;
    } cases[] = {
        {1, 0, 4, 1}, {1, 1, 4, 0.5f}, {1, 2, 4, 2}, {1, 3, 0, 0},
        {1, 9, 4, 1}, {0, 0, 2, 1},    {2, 0, 6, 1}, // an end key pairs with itself
    };
    for (const Case& k : cases) {
        float in[2] = {-1, -1}, out[2] = {-1, -1};
        EXPECT_EQ(c.AutoTangent(k.key, k.kind, in, out), 1);
        EXPECT_EQ(in[0], k.slope) << k.key << " " << k.kind;
        EXPECT_EQ(in[1], k.weight) << k.key << " " << k.kind;
        EXPECT_EQ(out[0], k.slope);
        EXPECT_EQ(out[1], k.weight);
    }
    float only[2] = {-1, -1};
    EXPECT_EQ(c.AutoTangent(3, 0, only, nullptr), 0);
    EXPECT_EQ(only[0], -1);

    // Neighbours closer than 1e-6 in time give a flat tangent.
    std::vector<Key> close = Keys({{1, 0}, {1.0000001f, 50}});
    LwkController near;
    Bind(near, close);
    // The gap is about 1.2e-7, so dividing 50 by it would give a slope in the hundreds of
    // millions. A null outgoing tangent is accepted.
    EXPECT_EQ(near.AutoTangent(0, 0, only, nullptr), 1);
    EXPECT_EQ(only[0], 0);
}

TEST_F(LwkControllerTest, EditingTimesAndValues) {
    std::vector<Key> keys = Keys({{0, 1}, {5, 2}, {10, 3}});
    LwkController c;
    Bind(c, keys);
    auto times = [&] { return std::vector<float>{keys[0].time, keys[1].time, keys[2].time}; };

    // Edits of several keys are all or nothing: one gap below the minimum refuses the call and
    // leaves every time as it was.
    EXPECT_EQ(c.ShiftTimesFrom(1, -4.95f, 0.1f), 0); // would end 0.05 from key 0
    EXPECT_EQ(times(), (std::vector<float>{0, 5, 10}));
    EXPECT_EQ(c.ShiftTimesFrom(1, -4, 0.1f), 1);
    EXPECT_EQ(times(), (std::vector<float>{0, 1, 6}));
    EXPECT_EQ(c.ShiftTimesFrom(0, -100, 0.1f), 1); // no key before: nothing to meet
    EXPECT_EQ(times(), (std::vector<float>{-100, -99, -94}));
    EXPECT_EQ(c.ShiftTimesFrom(3, 1, 0.1f), 0);

    keys = Keys({{0, 1}, {5, 2}, {10, 3}});
    // The assignment above replaced the vector's storage, so the channels have to be bound again
    // before the next call.
    Bind(c, keys);
    // Here keys 0 and 1 move and the gap to key 2 counts: 5 + 4.95 = 9.95 is only 0.05 from 10.
    EXPECT_EQ(c.ShiftTimesUpTo(1, 4.95f, 0.1f), 0);
    EXPECT_EQ(c.ShiftTimesUpTo(1, 2, 0.1f), 1);
    EXPECT_EQ(times(), (std::vector<float>{2, 7, 10}));

    EXPECT_EQ(c.ScaleTimes(0.01f, 0.1f), 0); // 0.02, 0.07, 0.1 lie too close
    EXPECT_EQ(times(), (std::vector<float>{2, 7, 10}));
    EXPECT_EQ(c.ScaleTimes(2, 0.1f), 1);
    EXPECT_EQ(times(), (std::vector<float>{4, 14, 20}));

    const float one = 1;
    EXPECT_EQ(c.SubtractFromValues(&one), 1);
    EXPECT_EQ(keys[0].value, 0);
    EXPECT_EQ(keys[2].value, 2);
    EXPECT_EQ(c.SubtractFromValues(nullptr), 0);
    LwkController empty;
    // With no keys there is nothing to subtract from and the call succeeds, whereas scaling the
    // times of an empty controller is refused.
    EXPECT_EQ(empty.SubtractFromValues(&one), 1);
    EXPECT_EQ(empty.ScaleTimes(2, 0), 0);

    float diff = 0;
    const float a = 5, b = 3;
    EXPECT_EQ(LwkController::ElementDifference(&diff, &a, &b), 1);
    EXPECT_EQ(diff, 2);
    EXPECT_EQ(LwkController::ElementProduct(&diff, &a, 3), 1);
    EXPECT_EQ(diff, 15);
    EXPECT_EQ(LwkController::ElementProduct(&diff, nullptr, 3), 0);
}

TEST_F(LwkControllerTest, NearestKey) {
    std::vector<Key> keys = Keys({{0, 0}, {5, 0}, {10, 0}});
    LwkController c;
    Bind(c, keys);
    struct Case {
        // At 7 both neighbours, 2 and 3 away, lie outside a tolerance of 1. At 7.6 the distances
        // are 2.6 and 2.4, so key 2 wins; at 7.4 they swap and key 1 wins.
        float t, tolerance;
        int expected;
    } cases[] = {
        {4.9f, 1, 1}, {7, 1, -1}, {7.6f, 3, 2}, // key 2 is nearer than key 1
        {5, 0, -1},                             // closer than the tolerance, strictly
        {-1, 100, 0},                           // the scan stops after the first later key
        {7.4f, 3, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.FindNearestKey(k.t, k.tolerance), k.expected) << k.t << " " << k.tolerance;
        EXPECT_EQ(c.HasKeyNear(k.t, k.tolerance), k.expected != -1 ? 1 : 0);
    }
}

} // namespace
