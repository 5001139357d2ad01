// The framework's pads and mouse fields from synthetic records, the joystick state a pad record
// is read from, and the keyboard and mouse fed by the tool link.
#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "kernel/lwk_message.h"
#include "common/lwk_pontivo.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each test runs on its own scoped heaps, and the fixture checks that the bytes in use after the
// body match those before it. Locals of the body are destroyed before TearDown, so pads and mice
// on the stack need no cleanup, while anything made with new has to be deleted in the body.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        heaps = std::make_unique<lwktest::ScopedHeaps>(4u << 20);
        // Taken after the heaps exist, so whatever they hold from the start is not counted as a
        // leak.
        baseline = heaps->BytesInUse();
    }
    void TearDown() override { EXPECT_EQ(heaps->BytesInUse(), baseline); }
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    size_t baseline = 0;
};

// Sets the button mask alone; the axes keep the values a new record has.
LwkPadRecord Pressed(uint32_t buttons) {
    LwkPadRecord r;
    r.buttons = buttons;
    return r;
}

// With delay 30 and interval 5 the press answers on poll 1 and the first repeat on poll 30. Later
// repeats come every interval + 1 polls: 36, 42, then 48, past the loop's end. A delay of -1 or 0
// gives the press and no repeats.
TEST_F(InputTest, PadRepeatsFollowTheDelayAndInterval) {
    struct Case {
        int32_t delay, interval;
        std::vector<int> answers; // polls of a hold answering 1, up to poll 45
    };
    for (const Case& c : {Case{30, 5, {1, 30, 36, 42}}, Case{-1, -1, {1}}, Case{0, 5, {1}}}) {
        LwkPad pad(0, 2);
        pad.SetRepeat(c.delay, c.interval);
        // Puts the button up in the history, so that poll 1 of the hold counts as a press.
        pad.UpdateFrom(Pressed(0)); // an idle poll first
        std::vector<int> answers;
        for (int poll = 1; poll <= 45; ++poll) {
            pad.UpdateFrom(Pressed(1u << 7));
            if (pad.IsPressOrHold(7)) {
                answers.push_back(poll);
            }
        }
        EXPECT_EQ(answers, c.answers) << c.delay << "/" << c.interval;
        pad.UpdateFrom(Pressed(0));
        EXPECT_EQ(pad.IsRelease(7), 1);
    }
}

TEST_F(InputTest, PadAxesBitsAndJoystickStates) {
    LwkPad pad(0, 2);
    LwkPadRecord r;
    r.x = 29;
    r.y = -30;
    r.z = -29;
    r.twist = 255;
    pad.UpdateFrom(r);
    EXPECT_EQ(pad.GetAxis(0), 0) << "inside the dead zone";
    EXPECT_EQ(pad.GetAxis(1), -30);
    EXPECT_EQ(pad.GetAxis(2), 0);
    EXPECT_EQ(pad.GetAxis(3), 255);
    EXPECT_EQ(pad.GetAxis(4), 0);
    // The record is not fed again: the dead zone is applied when an axis is read, so the stored 29
    // shows up at once. Under the default zone 29 read 0 and -30 passed unchanged.
    pad.SetDeadZone(0);
    EXPECT_EQ(pad.GetAxis(0), 29);

    // Bits outside 0-17 (as effect data may pass) answer 0.
    pad.UpdateFrom(Pressed(0xFFFFFFFFu));
    // The mask has all 32 bits set, so 18 and 31 answer 0 because of the range check and not
    // because they are up.
    for (int32_t bit : {-1, 18, 31, 32, 1000}) {
        EXPECT_EQ(pad.IsDownIn(bit, 0), 0) << bit;
        EXPECT_EQ(pad.IsPressOrHold(bit), 0) << bit;
        EXPECT_EQ(pad.IsRelease(bit), 0) << bit;
    }
    EXPECT_EQ(pad.IsDownIn(17, 0), 1);
    EXPECT_EQ(pad.IsDownIn(0, 5), 0) << "a row outside the history";

    struct PovCase {
        uint32_t pov;
        uint32_t bits; // up 1, right 2, down 4, left 8
    };
    // The hat angle is in hundredths of a degree, clockwise from up. 21500 is off the exact
    // diagonal and still gives down and left, so angles are matched by sector. Both 0xFFFFFFFF and
    // 0xFFFF mean centred.
    const PovCase povs[] = {{0, 1}, {4500, 1 | 2}, {9000, 2}, {13500, 2 | 4}, {18000, 4},
                            {21500, 4 | 8}, {27000, 8}, {31500, 8 | 1}, {0xFFFFFFFFu, 0}, {0xFFFFu, 0}};
    for (const PovCase& c : povs) {
        uint8_t state[80] = {};
        std::memcpy(state + 32, &c.pov, 4);
        LwkPadRecord out;
        LwkPadRecordFromJoystick(state, &out);
        EXPECT_EQ(out.buttons, c.bits) << c.pov;
    }
    uint8_t state[80] = {};
    const int32_t axes[6] = {-255, 100, 7, 0, 0, -40};
    std::memcpy(state, axes, sizeof axes);
    // A zeroed hat would mean up and add bit 0 to every expected mask below.
    const uint32_t centred = 0xFFFFFFFFu;
    std::memcpy(state + 32, &centred, 4);
    // Indexed by joystick button, giving the pad bit: button 2 sets bit 4, for instance. Bits 0 to
    // 3 belong to the hat.
    const int expectedBits[12] = {7, 8, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17};
    for (int b = 0; b < 12; ++b) {
        state[48 + b] = 0x80;
        LwkPadRecord out;
        LwkPadRecordFromJoystick(state, &out);
        EXPECT_EQ(out.buttons, 1u << expectedBits[b]) << "button " << b;
        EXPECT_EQ(out.x, -255);
        EXPECT_EQ(out.y, -100) << "y negated";
        EXPECT_EQ(out.z, 7);
        EXPECT_EQ(out.twist, 40) << "twist negated";
        // Only the high bit of a button byte means down. 0x7F has to read as up, or this button
        // would stay in the mask of the next pass.
        state[48 + b] = 0x7F;
    }
}

TEST_F(InputTest, MouseFieldsHoverEnterLeaveAndIds) {
    LwkMouse mouse(0, 2);
    LwkMouseRecord inside;
    inside.x = 15;
    inside.y = 15;
    LwkMouseRecord outside;
    outside.x = 50;
    outside.y = 50;
    mouse.UpdateFrom(inside);
    // The cursor is already over both rectangles when they are added. With a last argument of 0
    // the field reports no entry on the next poll, with 1 it does.
    const int32_t quiet = mouse.AddRect(1, 10, 10, 10, 10, 0);
    const int32_t eager = mouse.AddRect(2, 10, 10, 10, 10, 1);
    EXPECT_EQ(quiet, 1);
    EXPECT_EQ(eager, 2);
    mouse.UpdateFrom(inside);
    EXPECT_EQ(mouse.IsFieldHit(1), 2) << "made with the initialised flag clear: doubled";
    EXPECT_EQ(mouse.IsFieldEntered(1), 0);
    EXPECT_EQ(mouse.IsFieldEntered(2), 1);
    EXPECT_EQ(mouse.FindHitField(0, -1), 2) << "newest first";
    mouse.UpdateFrom(outside);
    EXPECT_EQ(mouse.IsFieldLeft(2), 1);
    EXPECT_EQ(mouse.IsFieldHit(2), 0);
    EXPECT_EQ(mouse.FindHitField(0, -1), -1);
    // The counter stays within +-100000.
    for (int i = 0; i < 100005; ++i) {
        // With the poll above that makes 100006 in a row outside the field, enough to run past the
        // limit.
        mouse.UpdateFrom(outside);
    }
    EXPECT_EQ(mouse.FindField(2)->GetHover(), -100000);

    mouse.AddRect(3, 0, 0, 1, 1, 1);
    // Ids 1 to 3 are all taken, so the closed range has none left. An upper bound of -1, used
    // below, leaves the range open.
    EXPECT_EQ(mouse.NextFreeFieldId(1, 3), -1);
    mouse.RemoveFieldById(2);
    EXPECT_EQ(mouse.NextFreeFieldId(1, 3), 2);
    EXPECT_EQ(mouse.NextFreeFieldId(1, -1), 2);
    mouse.RemoveFieldBySerial(quiet);
    EXPECT_EQ(mouse.FindField(1), nullptr);
    EXPECT_EQ(mouse.GetFieldCount(), 1);
    // An id of -1 matches no single field but clears the list, here the remaining field 3.
    mouse.RemoveFieldById(-1);
    EXPECT_EQ(mouse.GetFieldCount(), 0);
}

TEST_F(InputTest, ToolLinkInputFeedsTheKeyboardAndTheMouse) {
    LwkEnv* env = new LwkEnv(8, 0);
    ASSERT_TRUE(env && !env->IsFailed());
    LwkSetEnv(env);
    env->SetScreenSize(100, 50);
    LwkPontivo* link = new LwkPontivo(4, 16);
    env->SetLink(link);
    ASSERT_EQ(LwkCreateInput(nullptr), 1);
    EXPECT_EQ(LwkGetPadCount(), 0);
    LwkMessageBuffer* in = link->GetReceiveBuffer();
    // Queues one message in the link's receive buffer; it reaches the devices only after
    // LinkReceive and then LwkPollInput. A failed assertion here leaves the lambda, not the test.
    auto post = [&](int32_t id, int32_t a, int32_t b) {
        ASSERT_TRUE(in->PushMessage(LWK_PONTIVO_KIND_REMOTE_INPUT, id, 0, LwVariant(a), LwVariant(b),
                                    LwVariant(), LwVariant(), LwVariant()));
    };
    post(2300, 1, 0);
    post(2301, 30, 20);
    post(2302, 1, 0);
    post(2304, 1, 0);
    post(2305, LWK_KEY_A, 1);
    env->LinkReceive(0);
    LwkPollInput();
    LwkMouse* mouse = LwkGetMouse();
    LwkKeyboard* keys = LwkGetKeyboard();
    float x = 0, y = 0;
    mouse->GetPosition(&x, &y, nullptr);
    EXPECT_FLOAT_EQ(x, 30.0f);
    EXPECT_FLOAT_EQ(y, 20.0f);
    EXPECT_EQ(mouse->IsDownIn(0, 0), 1) << "left";
    EXPECT_EQ(mouse->IsDownIn(1, 0), 1) << "right";
    EXPECT_EQ(mouse->IsDownIn(2, 0), 0) << "middle";
    EXPECT_EQ(keys->GetKey(LWK_KEY_A, 0), 1);
    EXPECT_EQ(keys->IsTrigger(LWK_KEY_A), 1);

    // The key stays down until the link lets it go; codes outside the table are ignored.
    for (int32_t code : {300, -1, 47}) {
        post(2305, code, 1);
        env->LinkReceive(0);
        LwkPollInput();
        EXPECT_EQ(keys->GetKey(LWK_KEY_A, 0), 1) << code;
        EXPECT_EQ(keys->GetKey(47, 0), 0) << code;
    }
    post(2305, LWK_KEY_A, 0);
    env->LinkReceive(0);
    LwkPollInput();
    EXPECT_EQ(keys->IsRelease(LWK_KEY_A), 1);

    LwkDestroyInput();
    // The link is detached before it is deleted, and the environment is unset before its own
    // delete, so neither leaves a dangling pointer behind. Both must be gone before TearDown
    // compares the heap.
    env->SetLink(nullptr);
    delete link;
    LwkSetEnv(nullptr);
    delete env;
}

} // namespace
