// The goal translation on a written node: eased runs, gravity and arcs, placements, facing.
#include "behaviour/mom_translate.h"

#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "mom_behaviour_testing.h"

#include <initializer_list>

#include <cmath>

using namespace momtest;

namespace {

MomTranslateGoalParams Journey(int32_t frames, float x, float y, float z) {
    MomTranslateGoalParams p{};
    p.frames = frames;
    p.goal[0] = x;
    p.goal[1] = y;
    p.goal[2] = z;
    p.exponent = 2;
    return p;
}

} // namespace

TEST_F(BehaviourTest, TranslateGoalRunsGravityAndArcs) {
    // n = 10 toward (10, 0, 0): 0, 1, ... 10, then 10.
    auto* g = Own<MomTranslateGoal>(102, MomBuildRecord(Journey(10, 10, 0, 0)));
    ASSERT_FALSE(g->IsFailed());
    for (int k = 0; k <= 12; ++k) {
        Step();
        EXPECT_NEAR(W()[12], float(k < 10 ? k : 10), 1e-4f) << k;
        EXPECT_NEAR(acc[12], W()[12], 1e-4f);
        EXPECT_EQ(changed, 1);
    }
    // Gravity (0, -1, 0) over 4 frames: the end raised by 10, the last frame on the goal.
    MomTranslateGoalParams fall = Journey(4, 0, 0, 0);
    fall.gravity = 1;
    fall.gravityStep[1] = -1;
    g = Own<MomTranslateGoal>(102, MomBuildRecord(fall));
    Step();
    EXPECT_FLOAT_EQ(g->GetEnd()[1], 10.0f);
    for (int k = 1; k <= 4; ++k) {
        Step();
    }
    EXPECT_NEAR(W()[13], 0.0f, 1e-4f);
    // An arc of height 10 at 90 degrees rises and comes back to 0.
    MomTranslateGoalParams arc = Journey(4, 0, 0, 0);
    arc.arc = 1;
    arc.arcHeight = 10;
    arc.arcAngle = 90;
    Own<MomTranslateGoal>(102, MomBuildRecord(arc));
    float highest = 0;
    for (int k = 0; k <= 4; ++k) {
        Step();
        highest = std::fmax(highest, W()[13]);
    }
    EXPECT_GT(highest, 5.0f);
    EXPECT_NEAR(W()[13], 0.0f, 1e-4f);
    // Easings at k = 5 of 10.
    const struct {
        int32_t easing, easeIn;
        float expect;
    } eases[] = {{1, 0, 10 * std::sqrt(0.5f)},
                 {1, 1, 10 * (1 - std::sqrt(0.5f))},
                 {2, 0, 7.5f},
                 {2, 1, 2.5f},
                 {3, 0, 0}};
    for (const auto& e : eases) {
        SCOPED_TRACE(e.easing * 10 + e.easeIn);
        MomTranslateGoalParams p = Journey(10, 10, 0, 0);
        p.easing = e.easing;
        p.easeIn = e.easeIn;
        Own<MomTranslateGoal>(102, MomBuildRecord(p));
        for (int k = 0; k <= 5; ++k) {
            Step();
        }
        EXPECT_NEAR(W()[12], e.expect, 1e-2f);
    }
    // A frame count below 0 gives the goal at once.
    Own<MomTranslateGoal>(102, MomBuildRecord(Journey(-3, 7, 0, 0)));
    Step();
    EXPECT_FLOAT_EQ(W()[12], 7.0f);
}

TEST_F(BehaviourTest, TranslateGoalPlacementsOperationsAndFacing) {
    // Placement 1 captures the start position on the first run only; looping runs start from the
    // value the previous run left.
    MomTranslateGoalParams p = Journey(2, 10, 0, 0);
    p.placement = 1;
    p.loop = 1;
    auto* g = Own<MomTranslateGoal>(102, MomBuildRecord(p));
    std::vector<float> xs;
    for (int k = 0; k < 6; ++k) {
        float* w = s->GetWorldMatrix();
        LwkMatrixIdentity(w);
        w[12] = 4;
        LwkMatrixIdentity(acc);
        m->Run(s, acc, &changed);
        xs.push_back(W()[12]);
        EXPECT_NEAR(acc[12], W()[12] - 4, 1e-4f);
    }
    EXPECT_FLOAT_EQ(xs[0], 4.0f);
    EXPECT_FLOAT_EQ(xs[1], 7.0f);
    EXPECT_FLOAT_EQ(xs[2], 10.0f);
    EXPECT_FLOAT_EQ(xs[3], 10.0f); // the next run starts from 10, not from 4
    (void)g;

    // Face direction along +X: forward +Z turns onto +X.
    MomTranslateGoalParams facing = Journey(10, 10, 0, 0);
    facing.faceDirection = 1;
    Own<MomTranslateGoal>(102, MomBuildRecord(facing));
    Step();
    ExpectRow(W(), 2, 1, 0, 0);
    Step();
    ExpectRow(W(), 2, 1, 0, 0);

    // Rotation in degrees and scale factors.
    MomTranslateGoalParams turn = Journey(0, 0, 0, 90);
    turn.operation = 1;
    Own<MomTranslateGoal>(102, MomBuildRecord(turn));
    Step();
    ExpectRow(W(), 0, 0, 1, 0);
    MomTranslateGoalParams grow = Journey(0, 2, 3, 4);
    grow.operation = 2;
    Own<MomTranslateGoal>(102, MomBuildRecord(grow));
    Step();
    ExpectRow(W(), 1, 0, 3, 0);
    grow.operation = 5;
    Own<MomTranslateGoal>(102, MomBuildRecord(grow));
    Step();
    EXPECT_EQ(changed, 0);
}

namespace {

MomTranslateInputParams Input() {
    MomTranslateInputParams p{};
    for (int i = 0; i < 3; ++i) {
        p.padStep[i] = 1;
        p.mouseScale[i] = 1;
        p.keyStep[i] = 1;
    }
    return p;
}

// The framework input for one test, fed frame by frame.
class InputScope {
public:
    InputScope() { EXPECT_EQ(LwkCreateInput(nullptr), 1); }
    ~InputScope() { LwkDestroyInput(); }
    void Keys(std::initializer_list<int32_t> down) { Keys(std::vector<int32_t>(down)); }
    void Keys(const std::vector<int32_t>& down) {
        uint8_t row[LWK_KEY_COUNT] = {};
        for (int32_t k : down) {
            row[k] = 0x80;
        }
        LwkGetKeyboard()->UpdateFrom(row);
    }
    void Mouse(float x, float y, uint32_t buttons = 0) {
        LwkMouseRecord r;
        r.x = x;
        r.y = y;
        r.buttons = buttons;
        LwkGetMouse()->UpdateFrom(r);
    }
};

} // namespace

TEST_F(BehaviourTest, TranslateInputByKeysAndMouse) {
    InputScope input;
    // Keyboard layouts and second-axis mappings, keys held.
    struct Case {
        const char* what;
        int32_t layout;
        int32_t mapping;
        std::vector<int32_t> keys;
        float expect[3];
    };
    const Case cases[] = {
        {"right arrow", 0, 0, {60}, {1, 0, 0}},
        {"up arrow to +y", 0, 0, {57}, {0, 1, 0}},
        {"up arrow to -y", 0, 1, {57}, {0, -1, 0}},
        {"up arrow to +z", 0, 2, {57}, {0, 0, 1}},
        {"down arrow with mapping -z", 0, 3, {58}, {0, 0, 1}},
        {"keypad 4", 1, 0, {14}, {-1, 0, 0}},
        {"keypad 7 in the block: -x and up at once", 2, 0, {17}, {-1, 1, 0}},
        {"keypad 3 in the block: +x and down", 2, 0, {13}, {1, -1, 0}},
        {"keypad 1 and 3: -x only", 2, 0, {11, 13}, {-1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MomTranslateInputParams p = Input();
        p.keyEnabled = 1;
        p.keyLayout = c.layout;
        p.keyMapping = c.mapping;
        auto* t = Own<MomTranslateInput>(103, MomBuildRecord(p));
        ASSERT_FALSE(t->IsFailed());
        input.Keys({});
        input.Keys(c.keys);
        Step();
        ExpectRow(W(), 3, c.expect[0], c.expect[1], c.expect[2]);
        Step(); // held: another step
        ExpectRow(W(), 3, 2 * c.expect[0], 2 * c.expect[1], 2 * c.expect[2]);
    }
    // Presses: only the frame the key went down.
    MomTranslateInputParams presses = Input();
    presses.keyEnabled = 1;
    presses.keyPresses = 1;
    Own<MomTranslateInput>(103, MomBuildRecord(presses));
    input.Keys({});
    input.Keys({60});
    Step();
    input.Keys({60});
    Step();
    EXPECT_FLOAT_EQ(W()[12], 1.0f);

    // Mouse mode 0 by the movement while button 0 is held; without the button nothing.
    MomTranslateInputParams moved = Input();
    moved.mouseEnabled = 1;
    moved.mouseButton = 1;
    Own<MomTranslateInput>(103, MomBuildRecord(moved));
    input.Mouse(0, 0, 1);
    input.Mouse(3, 2, 1);
    Step();
    ExpectRow(W(), 3, 3, 2, 0);
    input.Mouse(10, 2, 0);
    Step();
    ExpectRow(W(), 3, 3, 2, 0);
    // Mode 2 with scales (5, 5, 0) closes in on the cursor by 5 and snaps within |(5, 5, 0)|.
    MomTranslateInputParams follow = Input();
    follow.mouseEnabled = 1;
    follow.mouseMode = 2;
    follow.mouseScale[0] = follow.mouseScale[1] = 5;
    auto* t = Own<MomTranslateInput>(103, MomBuildRecord(follow));
    input.Mouse(20, 0);
    for (float x : {5.0f, 10.0f, 15.0f, 20.0f, 20.0f}) {
        Step();
        EXPECT_FLOAT_EQ(t->GetOffset()[0], x);
    }
}
