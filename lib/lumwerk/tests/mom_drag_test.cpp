// The input translation driven by a pad of the framework input, and the mouse drag over its field.
#include "behaviour/mom_translate.h"

#include "behaviour/mom_writer.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "mom_behaviour_testing.h"
#include "mom_input_testing.h"

#include <SDL2/SDL.h>

#include <vector>

using namespace momtest;

namespace {

MomTranslateInputParams PadInput(int32_t mode, int32_t mapping, int32_t repeat) {
    MomTranslateInputParams p{};
    p.padEnabled = 1;
    p.padMode = mode;
    p.padMapping = mapping;
    p.padRepeat = repeat;
    for (int i = 0; i < 3; ++i) {
        p.padStep[i] = 1;
    }
    return p;
}

} // namespace

TEST_F(BehaviourTest, TranslateInputByAPad) {
    PadScope pads;
    ASSERT_NE(pads.pad, nullptr);
    pads.pad->SetRepeat(30, 5);

    // Right held: with repeat one step on the press, then on polls 30 and 36 of the hold; without
    // repeat a step every poll.
    for (int32_t repeat : {1, 0}) {
        SCOPED_TRACE(repeat);
        auto* t = Own<MomTranslateInput>(103, MomBuildRecord(PadInput(0, 0, repeat)));
        ASSERT_FALSE(t->IsFailed());
        SDL_JoystickSetVirtualHat(pads.stick, 0, SDL_HAT_CENTERED);
        LwkPollInput();
        Step();
        SDL_JoystickSetVirtualHat(pads.stick, 0, SDL_HAT_RIGHT);
        std::vector<int32_t> steps;
        for (int32_t poll = 1; poll <= 40; ++poll) {
            const float before = t->GetOffset()[0];
            LwkPollInput();
            Step();
            if (t->GetOffset()[0] > before) {
                steps.push_back(poll);
            }
        }
        if (repeat != 0) {
            EXPECT_EQ(steps, (std::vector<int32_t>{1, 30, 36}));
        } else {
            EXPECT_EQ(steps.size(), 40u);
        }
        ExpectRow(W(), 3, float(steps.size()), 0, 0);
    }

    // Directions held and sticks, each through a second-axis mapping.
    struct Case {
        const char* what;
        int32_t mode, mapping;
        Uint8 hat;
        Sint16 axes[4]; // x, y, z, rz
        float expect[3];
    };
    const Case cases[] = {
        {"left", 0, 0, SDL_HAT_LEFT, {0, 0, 0, 0}, {-1, 0, 0}},
        {"up to +y", 0, 0, SDL_HAT_UP, {0, 0, 0, 0}, {0, 1, 0}},
        {"up to -y", 0, 1, SDL_HAT_UP, {0, 0, 0, 0}, {0, -1, 0}},
        {"down to +z, its sign turned", 0, 2, SDL_HAT_DOWN, {0, 0, 0, 0}, {0, 0, -1}},
        {"up-left to -z", 0, 3, SDL_HAT_LEFTUP, {0, 0, 0, 0}, {-1, 0, -1}},
        {"first stick right and up", 1, 0, SDL_HAT_CENTERED, {32767, -32768, 0, 0}, {255, 255, 0}},
        {"first stick inside the dead zone", 1, 0, SDL_HAT_CENTERED, {2000, 2000, 0, 0}, {0, 0, 0}},
        {"second stick to +z", 2, 2, SDL_HAT_CENTERED, {32767, 0, -32768, 32767}, {-255, 0, -255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* t = Own<MomTranslateInput>(103, MomBuildRecord(PadInput(c.mode, c.mapping, 0)));
        SDL_JoystickSetVirtualHat(pads.stick, 0, c.hat);
        const int axes[4] = {0, 1, 2, 5};
        for (int a = 0; a < 4; ++a) {
            SDL_JoystickSetVirtualAxis(pads.stick, axes[a], c.axes[a]);
        }
        LwkPollInput();
        Step();
        EXPECT_NEAR(t->GetOffset()[0], c.expect[0], 1e-3f);
        EXPECT_NEAR(t->GetOffset()[1], c.expect[1], 1e-3f);
        EXPECT_NEAR(t->GetOffset()[2], c.expect[2], 1e-3f);
    }

    // A slot without a pad, or outside the pads, moves nothing.
    for (int32_t slot : {1, 8, -1}) {
        MomTranslateInputParams p = PadInput(0, 0, 0);
        p.padSlot = slot;
        auto* t = Own<MomTranslateInput>(103, MomBuildRecord(p));
        SDL_JoystickSetVirtualHat(pads.stick, 0, SDL_HAT_RIGHT);
        LwkPollInput();
        Step();
        EXPECT_FLOAT_EQ(t->GetOffset()[0], 0.0f) << slot;
    }
}

namespace {

MomMouseDragParams Drag(float width, float height) {
    MomMouseDragParams p{};
    p.fieldId = -1;
    p.baseId = 100;
    p.width = width;
    p.height = height;
    return p;
}

float FieldX(int32_t id) {
    float x = -1;
    dynamic_cast<LwkMouseRect*>(LwkGetMouse()->FindField(id))->GetRect(&x, nullptr, nullptr, nullptr);
    return x;
}

} // namespace

TEST_F(BehaviourTest, MouseDragMovesByTheMouseWhileHeldOnTheField) {
    FedInput input;
    LwkMouse* mouse = LwkGetMouse();
    // Locks: the drag follows the mouse's movement less the locked axes; the field follows.
    struct Case {
        int32_t lockX, lockY;
        float expect[2];
    };
    for (const Case& c : {Case{0, 0, {3, 4}}, Case{0, 1, {3, 0}}, Case{1, 0, {0, 4}}}) {
        SCOPED_TRACE(c.lockX * 2 + c.lockY);
        MomMouseDragParams p = Drag(10, 10);
        p.lockX = c.lockX;
        p.lockY = c.lockY;
        auto* d = Own<MomMouseDrag>(104, MomBuildRecord(p));
        ASSERT_FALSE(d->IsFailed());
        EXPECT_EQ(d->GetFieldId(), 100);
        EXPECT_EQ(mouse->GetFieldCount(), 1);
        input.Mouse(5, 5, 0);
        Step();
        EXPECT_FALSE(d->IsDragging());
        input.Mouse(5, 5, 1); // pressed over the field
        Step();
        EXPECT_TRUE(d->IsDragging());
        input.Mouse(8, 9, 1);
        Step();
        ExpectRow(W(), 3, c.expect[0], c.expect[1], 0);
        ExpectRow(acc, 3, c.expect[0], c.expect[1], 0);
        EXPECT_EQ(changed, 1);
        input.Mouse(8, 9, 0); // released: the offset stays
        Step();
        EXPECT_FALSE(d->IsDragging());
        ExpectRow(W(), 3, c.expect[0], c.expect[1], 0);
        EXPECT_FLOAT_EQ(FieldX(100), c.expect[0]) << "the field follows the spangle";
    }
    m.reset();
    EXPECT_EQ(mouse->GetFieldCount(), 0) << "the field goes with the behaviour";

    // A press outside the field drags nothing; another button than the record's neither.
    auto* d = Own<MomMouseDrag>(104, MomBuildRecord(Drag(10, 10)));
    for (uint32_t buttons : {1u, 2u}) {
        const float x = buttons == 1u ? 50.0f : 5.0f;
        input.Mouse(x, 5, 0);
        Step();
        input.Mouse(x, 5, buttons);
        Step();
        input.Mouse(x + 4, 5, buttons);
        Step();
        EXPECT_FALSE(d->IsDragging()) << buttons;
        EXPECT_FLOAT_EQ(d->GetDragOffset()[0], 0.0f) << buttons;
    }
    // A given id is used as it stands; otherwise the first free id from the base.
    MomMouseDragParams fixed = Drag(10, 10);
    fixed.fieldId = 7;
    EXPECT_EQ(Own<MomMouseDrag>(104, MomBuildRecord(fixed))->GetFieldId(), 7);
    const int32_t taken = mouse->AddRect(100, 0, 0, 1, 1, 1);
    auto* next = Own<MomMouseDrag>(104, MomBuildMouseDragParams(10, 10, 100, true));
    EXPECT_EQ(next->GetFieldId(), 101) << "100 is taken";
    mouse->RemoveFieldBySerial(taken);
}

TEST_F(BehaviourTest, MouseDragFailures) {
    // No framework mouse: the behaviour fails at once.
    auto* none = Own<MomMouseDrag>(104, MomBuildRecord(Drag(10, 10)));
    EXPECT_TRUE(none->IsFailed());
    m.reset();

    FedInput input;
    // Its field removed under it: it fails on its next frame and moves nothing after.
    auto* d = Own<MomMouseDrag>(104, MomBuildRecord(Drag(10, 10)));
    ASSERT_FALSE(d->IsFailed());
    LwkGetMouse()->RemoveFieldById(-1);
    Step();
    EXPECT_TRUE(d->IsFailed());
    EXPECT_EQ(changed, 0);
    // A record cut short by the node table fails.
    std::vector<uint8_t> cut = MomBuildRecord(Drag(10, 10));
    cut.resize(20);
    EXPECT_TRUE(Own<MomMouseDrag>(104, cut)->IsFailed());
}

TEST_F(BehaviourTest, MouseDragOutlinesItsFieldUnderTheDebugFlag) {
    ASSERT_EQ(LwkCreateStdCallback(), 1);
    {
        FedInput input;
        nodeFlags |= 0x80000000u;
        auto* d = Own<MomMouseDrag>(104, MomBuildRecord(Drag(10, 10)));
        ASSERT_FALSE(d->IsFailed());
        input.Mouse(0, 0, 0);
        // One outline a frame: a pending one is not queued again.
        Step();
        Step();
        EXPECT_EQ(LwkStdCallbackCount(3), 1);
        EXPECT_GE(d->GetDrawTicket(), 0);
        LwkStdCallbackRun(3, 0);
        EXPECT_EQ(LwkStdCallbackCount(3), 0);
        EXPECT_EQ(d->GetDrawTicket(), -1);
        Step();
        EXPECT_EQ(LwkStdCallbackCount(3), 1);
        // Destroyed with an outline pending: the callback goes too.
        m.reset();
        EXPECT_EQ(LwkStdCallbackCount(3), 0);
        // Without the flag nothing is queued.
        nodeFlags &= ~0x80000000u;
        Own<MomMouseDrag>(104, MomBuildRecord(Drag(10, 10)));
        Step();
        EXPECT_EQ(LwkStdCallbackCount(3), 0);
        m.reset();
    }
    LwkDestroyStdCallback();
}
