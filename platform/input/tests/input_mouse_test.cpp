/*
 * Feeds synthetic SDL mouse events to the system mouse device and checks what comes out by three
 * routes: the immediate state, the buffered elements and an action map. Events are queued with the
 * Push helpers, then a read picks them up, so each expectation depends on what was pushed since
 * the previous read. The last two tests leave devices aside and check the cursor position, which
 * is kept in screen coordinates and exists while there is an input system.
 */
#include "input_support.h"

namespace inputtest {
namespace {

using InputMouseTest = InputTest;

// Reading has a side effect: the motion and wheel sums start again from zero, while button states
// carry on. Two calls in a row therefore give different answers after a motion.
plat::MouseState MouseRead(plat::InputDevice* mouse) {
    plat::MouseState state{};
    EXPECT_EQ(mouse->GetDeviceState(sizeof state, &state), plat::kOk);
    return state;
}

TEST_F(InputMouseTest, ImmediateStateGathersMotionSinceTheLastRead) {
    // A buffer size of 0 is enough here, because the test reads just the immediate state.
    plat::InputDevice* mouse = OpenSystemDevice(plat::kGuidSysMouse, 0);
    // The first two arguments are the pointer position, the last two the relative motion. The sums
    // come from the relative part: 5 + 2 = 7 across and -3 + 1 = -2 down.
    PushMotion(10, 10, 5, -3);
    PushMotion(12, 11, 2, 1);
    PushWheel(1);
    PushWheel(-2);
    PushWheel(-1, /*flipped=*/true);  // a flipped notch toward the user counts away from the user
    PushMouseButton(SDL_BUTTON_LEFT, true);
    PushMouseButton(SDL_BUTTON_MIDDLE, true);
    PushMouseButton(SDL_BUTTON_X1, true);
    PushMouseButton(SDL_BUTTON_X2, true);  // not in the four-button state

    plat::MouseState state = MouseRead(mouse);
    EXPECT_EQ(state.x, 7);
    EXPECT_EQ(state.y, -2);
    // The three wheel events cancel out to 0. If the flipped direction were ignored, the sum would
    // be 1 - 2 - 1 = -2 notches.
    EXPECT_EQ(state.z, (1 - 2 + 1) * plat::kWheelDelta);
    EXPECT_EQ(state.buttons[0], 0x80);  // left
    EXPECT_EQ(state.buttons[1], 0);     // right
    EXPECT_EQ(state.buttons[2], 0x80);  // middle
    EXPECT_EQ(state.buttons[3], 0x80);  // first extra

    PushWheel(2);
    PushMouseButton(SDL_BUTTON_LEFT, false);
    PushMouseButton(SDL_BUTTON_RIGHT, true);
    state = MouseRead(mouse);
    // Nothing moved since the last read, so x and y are back at 0 instead of 7 and -2.
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.z, 2 * plat::kWheelDelta);
    EXPECT_EQ(state.buttons[0], 0);
    EXPECT_EQ(state.buttons[1], 0x80);

    // Motion while not acquired is not gathered.
    mouse->Unacquire();
    // The 40 pushed here must be dropped, not held back until the device is acquired again.
    PushMotion(0, 0, 40, 40);
    mouse->Acquire();
    EXPECT_EQ(MouseRead(mouse).x, 0);
}

TEST_F(InputMouseTest, BufferedDataUsesTheMouseOffsets) {
    plat::InputDevice* mouse = OpenSystemDevice(plat::kGuidSysMouse, 16);
    PushMotion(1, 1, 4, -6);
    PushMotion(1, 1, 0, 0);  // no motion: no element
    PushMotion(2, 1, 1, 0);
    PushWheel(-1);
    PushMouseButton(SDL_BUTTON_RIGHT, true);
    PushMouseButton(SDL_BUTTON_RIGHT, false);
    std::vector<plat::DeviceObjectData> data = Drain(mouse);
    // Elements follow the order of the events, with x before y inside one motion. An axis that did
    // not move gives no element, so the motion (1, 0) adds x alone.
    const struct {
        uint32_t ofs;
        int32_t value;
    } expected[] = {
        {plat::kMouseOffsetX, 4},       {plat::kMouseOffsetY, -6},         {plat::kMouseOffsetX, 1},
        {plat::kMouseOffsetZ, -120},    {plat::kMouseOffsetButton0 + 1, 0x80}, {plat::kMouseOffsetButton0 + 1, 0},
    };
    // Must stop the test on a mismatch, since the loop below indexes `expected` by the size of
    // `data`.
    ASSERT_EQ(data.size(), std::size(expected));
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].ofs, expected[i].ofs) << i;
        // The data field is unsigned, so -6 arrives as 0xFFFFFFFA and needs the cast to compare as
        // a negative number.
        EXPECT_EQ(static_cast<int32_t>(data[i].data), expected[i].value) << i;
    }
    // Both axes of one motion event share its sequence number.
    EXPECT_EQ(data[0].sequence, data[1].sequence);
    EXPECT_LT(data[1].sequence, data[2].sequence);
}

TEST_F(InputMouseTest, ActionMapReportsMouseAxes) {
    std::vector<plat::InputAction> actions = PadActions();
    plat::ActionFormat format = MakeFormat(&actions);
    plat::InputDevice* mouse = OpenMapped(plat::kGuidSysMouse, &format);
    for (size_t a = 0; a < actions.size(); ++a) {
        // Rows 35 to 37 of PadActions are the mouse rows; the pad and keyboard rows before them
        // must stay unmapped.
        EXPECT_EQ(actions[a].how, a >= 35 ? plat::kAhDefault : plat::kAhUnmapped) << a;
    }
    PushMotion(0, 0, -3, 9);
    PushWheel(1);
    PushMouseButton(SDL_BUTTON_LEFT, true);  // no action for it
    std::vector<plat::DeviceObjectData> data = Drain(mouse);
    // Three elements for x, y and wheel; a fourth would mean that the unmapped left button leaked
    // through.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].app_data, 66u);  // "Rotate left/right": x
    EXPECT_EQ(static_cast<int32_t>(data[0].data), -3);
    EXPECT_EQ(data[1].app_data, 65u);  // "Move": y
    EXPECT_EQ(data[1].data, 9u);
    EXPECT_EQ(data[2].app_data, 67u);  // "Up/Down": wheel
    EXPECT_EQ(data[2].data, 120u);
}

TEST_F(InputMouseTest, CursorPositionIsInScreenCoordinates) {
    // The fixture starts events, joysticks and controllers but not video, which a window needs. A
    // machine without a usable driver skips the test.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        GTEST_SKIP() << "no video driver: " << SDL_GetError();
    }
    SDL_Window* window = SDL_CreateWindow("cursor", 40, 30, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    int wx = 0;
    int wy = 0;
    // Asks for the real position, because the window system need not honour the requested 40, 30.
    SDL_GetWindowPosition(window, &wx, &wy);
    // SDL gives motion relative to the window, so the window's ID is needed to turn (5, 7) into
    // (wx + 5, wy + 7).
    PushMotion(5, 7, 1, 1, SDL_GetWindowID(window));
    int32_t x = 0;
    int32_t y = 0;
    ASSERT_TRUE(plat::InputGetCursorPos(&x, &y));
    EXPECT_EQ(x, wx + 5);
    EXPECT_EQ(y, wy + 7);

    ASSERT_TRUE(plat::InputSetCursorPos(wx + 20, wy + 10));
    ASSERT_TRUE(plat::InputGetCursorPos(&x, &y));
    EXPECT_EQ(x, wx + 20);
    EXPECT_EQ(y, wy + 10);
    // A later event over the window moves it again.
    PushMotion(1, 2, -19, -8, SDL_GetWindowID(window));
    ASSERT_TRUE(plat::InputGetCursorPos(&x, &y));
    EXPECT_EQ(x, wx + 1);
    EXPECT_EQ(y, wy + 2);

    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A plain TEST without the fixture, so InputCreate has not run for it. Both calls must then report
// failure.
TEST(InputCursor, NoPositionWithoutAnInputSystem) {
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_FALSE(plat::InputGetCursorPos(&x, &y));
    EXPECT_FALSE(plat::InputSetCursorPos(1, 1));
}

}  // namespace
}  // namespace inputtest
