/*
 * Checks swinging parts from the angle helpers up to whole joints. The helpers work on 16-bit
 * angles where 0x10000 is a full turn; the oscillator eases a width and advances an angle; the
 * swing object keeps a tip at an offset from an anchor, pulls it back and holds it within angle
 * limits; the joint takes its rest pose from node matrices. A tip is set or begun first, then
 * stepped against the hook's matrix, and the resulting angles, offset and velocity are read.
 */
#include "scene/swing_obj.h"

#include "app/frame_timer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Swings and oscillators run on frame time, so the timer is started at 60 frames a second and
// normal speed. GameSpeed is global and is put back for the tests that follow. The pure angle
// helpers use plain TEST, as they need no timer.
class SwingTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
    }
    void TearDown() override {
        FrameTimer_Exit();
        GameSpeed = 1.0f;
    }
};

TEST_F(SwingTest, OscillatorWidthEasesToItsTargetAndFadesToAReset) {
    SwingOscillator osc(2.0f, 0.5f, 1024.0f, 0.0f, 0.1f);
    osc.SetWidthTo(1.0f);
    int updates = 0;
    // The width grows by 0.1 an update, so 1.0 takes 10. The limit of 100 only keeps a width that
    // never arrives from looping for ever.
    while (osc.GetWidth() < 1.0f && updates < 100) {
        osc.Update();
        ++updates;
    }
    EXPECT_EQ(updates, 10);
    EXPECT_FLOAT_EQ(osc.GetWidth(), 1.0f);
    EXPECT_GT(osc.GetAngle(), 0.0f);

    osc.SetWidthTo(0.0f);
    updates = 0;
    while (osc.GetWidth() > 0.0f && updates < 100) {
        osc.Update();
        ++updates;
    }
    EXPECT_EQ(updates, 10);
    EXPECT_FLOAT_EQ(osc.GetAngle(), 0.0f);  // reset
    EXPECT_FLOAT_EQ(osc.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(osc.GetWidthTo(), 0.0f);
}

TEST_F(SwingTest, OscillatorDecayDirectionScalesAndCopies) {
    SwingOscillator osc(2.0f, 0.5f, 4096.0f, 0.25f, 1.0f);
    osc.IncreaseWidthTo(5.0f);
    EXPECT_FLOAT_EQ(osc.GetWidthTo(), 1.0f);  // ceiling
    osc.Update();
    EXPECT_FLOAT_EQ(osc.GetWidthTo(), 0.75f);  // decayed once
    // The width could have moved a full 1.0 in this update but ends at 0.75, so the target decays
    // before the width follows it.
    EXPECT_FLOAT_EQ(osc.GetWidth(), 0.75f);
    osc.DecreaseWidthTo(5.0f);
    EXPECT_FLOAT_EQ(osc.GetWidthTo(), 0.0f);  // floor

    // The angle runs backwards once the direction is toggled; negative values take their scale.
    SwingOscillator back(2.0f, 0.5f, 4096.0f, 0.0f, 1.0f);
    EXPECT_EQ(back.ToggleDirection(), 1);
    back.SetWidthTo(1.0f);
    back.Update();  // value sin(0), angle -4096
    // An update takes the value from the current angle and then advances it, so the first gives
    // sin(0) and two are needed for a negative value. -4096 is -22.5 degrees, so the value is
    // about -0.38 and the scaled one about -0.19.
    back.Update();  // value sin(-4096) < 0
    EXPECT_LT(back.GetAngle(), 0.0f);
    EXPECT_LT(back.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(back.GetScaledValue(), back.GetValue() * 0.5f);

    SwingOscillator copy(back);
    EXPECT_FLOAT_EQ(copy.GetNegativeScale(), 0.5f);
    EXPECT_FLOAT_EQ(copy.GetWidth(), 0.0f);
    EXPECT_FLOAT_EQ(copy.GetAngle(), 0.0f);
    // The source has its flag set, so a copied flag would make this toggle return 0.
    EXPECT_EQ(copy.ToggleDirection(), 1);  // the copy starts with the direction flag clear
}

TEST(SwingAngles, AngleDeltaWrapsAt16Bits) {
    struct Case {
        ZeAngle a, b;
        int32_t expected;
    };
    // The difference b - a is cut to 16 bits and read as signed. For 0x10005 to 2 it is -0x10003,
    // whose low 16 bits are 0xFFFD, or -3. Exactly half a turn comes out negative, as -32768.
    const Case cases[] = {
        {0, 1, 1},           {0xFFFF, 0, 1},         {0, 0xFFFF, -1},        {0, 0x7FFF, 32767},
        {0, 0x8000, -32768}, {0x10005, 0x0002, -3}, {-0x4000, 0x4000, -32768}, {0x7000, 0x9000, 0x2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AngleDelta(c.a, c.b), c.expected) << c.a << " -> " << c.b;
    }
}

TEST(SwingAngles, ApproachValueSnapsWithinAStep) {
    EXPECT_FLOAT_EQ(ApproachValue(0.0f, 1.0f, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(ApproachValue(1.0f, 0.0f, 0.25f), 0.75f);
    // A full step would overshoot to 1.15, so the result lands on the target.
    EXPECT_FLOAT_EQ(ApproachValue(0.9f, 1.0f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(ApproachValue(0.5f, 0.5f, 0.0f), 0.5f);
}

TEST(SwingAngles, DirToAnglesAtQuadrantBoundaries) {
    struct Case {
        SwingDirForm form;
        ZeVector v;
        ZeAngle elevation;
        ZeAngle azimuth;
    };
    // The forms differ in the direction that reads as zero: +x for A, +y for B and +z for C.
    // 0x4000 is a quarter turn. {-1, 0, 1} in form A points backwards and 45 degrees along z:
    // azimuth 0x8000, elevation -0x2000.
    const Case cases[] = {
        {SWING_DIR_A, {1, 0, 0, 0}, 0, 0},
        {SWING_DIR_A, {0, 1, 0, 0}, 0, 0x4000},
        {SWING_DIR_A, {0, 0, 1, 0}, -0x4000, 0},
        {SWING_DIR_A, {-1, 0, 1, 0}, -0x2000, 0x8000},  // t negative: the elevation flips back
        {SWING_DIR_A, {1, 1, 0, 0}, 0, 0x2000},         // on the sine/cosine switch
        {SWING_DIR_B, {0, 1, 0, 0}, 0, 0},
        {SWING_DIR_B, {-1, 0, 0, 0}, 0, 0x4000},
        {SWING_DIR_B, {0, -1, 0, 0}, 0, 0x8000},
        {SWING_DIR_B, {0, 1, 1, 0}, 0x2000, 0},
        {SWING_DIR_C, {0, 0, 1, 0}, 0, 0},
        {SWING_DIR_C, {0, -1, 0, 0}, 0, 0x4000},
        {SWING_DIR_C, {1, 0, 1, 0}, 0x2000, 0},
    };
    for (const Case& c : cases) {
        ZeAngle e = 0;
        ZeAngle a = 0;
        DirToAngles(c.form, c.v, &e, &a);
        SCOPED_TRACE(testing::Message() << "form " << c.form << " (" << c.v.x << ", " << c.v.y << ", " << c.v.z << ")");
        // The comparison goes through AngleDelta so that 0xFFFF and 0 count as one unit apart. Two
        // units are about 0.01 degrees.
        EXPECT_LE(std::abs(AngleDelta(c.elevation, e)), 2) << e;
        EXPECT_LE(std::abs(AngleDelta(c.azimuth, a)), 2) << a;
    }
}

// The matrix the swing hangs from in these tests.
ZeMatrix Hook() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[13] = 5.0f;
    return m;
}

TEST_F(SwingTest, HangingStraightDownReadsAsZeroAngles) {
    CSwingObject swing(2.0f, 2.0f, nullptr, 0.5f, 0.1f, 1.0f, -0x1000, 0x1000, -0x1000, 0x1000);
    const ZeMatrix m = Hook();
    swing.Begin(m);
    swing.Step(m);
    EXPECT_EQ(swing.GetElevation(), 0);
    EXPECT_EQ(swing.GetAzimuth(), 0);
    EXPECT_NEAR(swing.GetOffset().y, -2.0f, 1e-5f);
}

TEST_F(SwingTest, ATipPushedPastALimitStopsOnItAndSwingsBack) {
    struct Case {
        const char* name;
        ZeVector side;  // where the tip is pushed, the hook at (0, 5, 0)
        bool azimuthLimit;
        ZeAngle limit;
    };
    // The limit 0x1000 is 22.5 degrees. The tip at (1, 4.5) is at offset (1, -0.5) from the hook,
    // about 63 degrees from straight down, so each case starts well past it.
    const Case cases[] = {
        {"azimuth, +x", {1.0f, 4.5f, 0.0f, 1.0f}, true, 0x1000},
        {"azimuth, -x", {-1.0f, 4.5f, 0.0f, 1.0f}, true, -0x1000},
        {"elevation, +z", {0.0f, 4.5f, 1.0f, 1.0f}, false, -0x1000},
        {"elevation, -z", {0.0f, 4.5f, -1.0f, 1.0f}, false, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [] { return CSwingObject(1.0f, 2.0f, nullptr, 0.5f, 0.1f, 1.0f, -0x1000, 0x1000, -0x1000, 0x1000); };
        CSwingObject swing = make();
        CSwingObject pushed = make();
        const ZeMatrix m = Hook();
        swing.Begin(m);
        pushed.Begin(m);
        swing.SetTipPosition(c.side);
        pushed.SetVelocity(ZeVector{3.0f, 3.0f, 3.0f, 0.0f});  // the same place, a large velocity
        // Starting 3 units back on each axis cancels the velocity of 3 a step, so both tips arrive
        // at the same place in this step and differ only in their speed.
        pushed.SetTipPosition(ZeVector{c.side.x - 3.0f, c.side.y - 3.0f, c.side.z - 3.0f, 1.0f});
        swing.Step(m);
        pushed.Step(m);

        const ZeAngle onLimit = c.azimuthLimit ? swing.GetAzimuth() : swing.GetElevation();
        EXPECT_EQ(onLimit, c.limit);
        // The rebuilt offset lies on the limit: measured again it reads the same angles.
        CSwingObject probe = make();
        const ZeVector3 o = swing.GetOffset();
        // The offset is relative to the hook, so the hook's height of 5 is added to get a
        // position.
        probe.SetTipPosition(ZeVector{o.x, o.y + 5.0f, o.z, 1.0f});
        probe.Step(m);
        EXPECT_LE(std::abs(AngleDelta(swing.GetAzimuth(), probe.GetAzimuth())), 2);
        EXPECT_LE(std::abs(AngleDelta(swing.GetElevation(), probe.GetElevation())), 2);
        // Stopped dead: the earlier velocity is gone, both continue alike.
        EXPECT_NEAR(pushed.GetVelocity().x, swing.GetVelocity().x, 1e-5f);
        EXPECT_NEAR(pushed.GetVelocity().y, swing.GetVelocity().y, 1e-5f);
        EXPECT_NEAR(pushed.GetVelocity().z, swing.GetVelocity().z, 1e-5f);

        // Swinging back: the spring takes it inside the limits again.
        bool inside = false;
        // Each round puts the tip back at the last offset under the hook and steps once more, for
        // up to 120 frames or two seconds.
        for (int i = 0; i < 120 && !inside; ++i) {
            ZeVector placed;
            const ZeVector offset = {swing.GetOffset().x, swing.GetOffset().y, swing.GetOffset().z, 1.0f};
            ZeMatrixTransformPoint(&placed, &m, &offset);
            swing.SetTipPosition(placed);
            swing.Step(m);
            const ZeAngle angle = c.azimuthLimit ? swing.GetAzimuth() : swing.GetElevation();
            // The margin of 16 units keeps a tip that still rests on the limit, give or take
            // rounding, from counting as inside.
            inside = std::abs(AngleDelta(0, angle)) < 0x1000 - 16;
        }
        EXPECT_TRUE(inside);
    }
}

TEST_F(SwingTest, ATipAtTheAnchorGivesAZeroOffset) {
    CSwingObject swing(1.0f, 2.0f, nullptr, 0.5f, 0.1f, 1.0f, -0x7000, 0x7000, -0x7000, 0x7000);
    const ZeMatrix m = Hook();
    // With the tip on the hook the offset has length zero and no direction, so dividing by its
    // length would give NaN. Zeros are expected instead.
    swing.SetTipPosition(ZeVector{0.0f, 5.0f, 0.0f, 1.0f});  // exactly at the hook
    swing.Step(m);
    EXPECT_FALSE(std::isnan(swing.GetOffset().x) || std::isnan(swing.GetOffset().y) || std::isnan(swing.GetOffset().z));
    EXPECT_FALSE(std::isnan(swing.GetVelocity().y));
    EXPECT_FLOAT_EQ(swing.GetOffset().x, 0.0f);
    EXPECT_FLOAT_EQ(swing.GetOffset().y, 0.0f);
    EXPECT_FLOAT_EQ(swing.GetOffset().z, 0.0f);
}

TEST_F(SwingTest, SimulatePullsTheTipDownAndTowardsTheAnchor) {
    // The limits span the whole 16-bit circle, so no clamping can affect the velocity.
    CSwingObject swing(1.0f, 1.0f, nullptr, 0.0f, 0.0f, 1.0f, -0x8000, 0x7FFF, -0x8000, 0x7FFF);
    swing.SetTipPosition(ZeVector{0.0f, 0.0f, 0.0f, 1.0f});
    swing.Simulate(ZeVector{1.0f, 0.0f, 0.0f, 1.0f}, ZeVector{1.0f, 0.0f, 0.0f, 1.0f});
    // u = (1, 0, 0), w = 0, minus the weight's pull; times 0.97.
    EXPECT_NEAR(swing.GetVelocity().x, 0.97f, 1e-6f);
    // The downward pull is damped by the same 0.97: 0.97 * 0.027222222 is about 0.0264.
    EXPECT_NEAR(swing.GetVelocity().y, -0.97f * 0.027222222f, 1e-6f);
    EXPECT_NEAR(swing.GetVelocity().z, 0.0f, 1e-6f);
}

TEST_F(SwingTest, AJointAtRestStaysAtRest) {
    // Parent at the origin, the swinging node one unit along x, its child one more.
    ZeMatrix nodes[3];
    for (ZeMatrix& n : nodes) ZeMatrixIdentity(&n);
    nodes[1].m[12] = 1.0f;
    nodes[2].m[12] = 2.0f;
    CSwingJoint joint(nodes, 0, 1, true, 2, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -0x1000, 0x1000, -0x1000, 0x1000, nullptr,
                      nullptr);
    // The rest length is the distance from the swinging node to its child, 2 - 1 = 1, measured
    // when the joint is built.
    EXPECT_FLOAT_EQ(joint.GetLink().restLength, 1.0f);
    EXPECT_LE(std::abs(joint.GetLink().restAzimuth), 1);
    EXPECT_LE(std::abs(joint.GetLink().twist), 1);
    ZeMatrix world;
    ZeMatrixIdentity(&world);
    // BeginJoint places the tip at the child's rest position, x = 2. StepJoint with the same
    // matrix then finds nothing to correct, so the velocity stays near zero.
    joint.BeginJoint(world);
    EXPECT_NEAR(joint.GetTip().x, 2.0f, 1e-4f);
    joint.StepJoint(world);
    EXPECT_NEAR(joint.GetVelocity().x, 0.0f, 1e-4f);
    EXPECT_NEAR(joint.GetVelocity().y, 0.0f, 1e-4f);
}

}  // namespace
