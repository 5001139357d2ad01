/*
 * Checks the mouse server and its readers by pushing SDL motion, wheel, button and focus events
 * and ticking the server by hand. A tick gathers what was pushed since the last one and polls the
 * readers, which keep button states, while motion is reported per frame. Positions are converted
 * between screen and window coordinates through an origin function that a test may install. Unlike
 * the keyboard's, a mouse tick returns 0 while the device is lost, so the tests check tick results
 * as well as values.
 */
#include "ox_input_fixture.h"

#include <vector>

namespace oxinputtest {
namespace {

using inputtest::PushMotion;
using inputtest::PushMouseButton;
using inputtest::PushWheel;

class MouseTest : public InputServerTest {
protected:
    void SetUp() override {
        // SDL and the window must be ready before the server's first tick opens the mouse.
        InputServerTest::SetUp();
        ASSERT_EQ(OxMouseServerCreate(), 1);
        ASSERT_EQ(OxMouseServerTick(), 1); // opens the mouse
    }
};

// Groups a reader's four answers for one button, so a failed comparison prints the whole state.
struct ButtonView {
    int press, trigger, repeat, release;
    bool operator==(const ButtonView& o) const {
        return press == o.press && trigger == o.trigger && repeat == o.repeat && release == o.release;
    }
};

std::ostream& operator<<(std::ostream& out, const ButtonView& v) {
    return out << "{press " << v.press << ", trigger " << v.trigger << ", repeat " << v.repeat << ", release "
               << v.release << "}";
}

ButtonView View(const OxMouse& reader, int button) {
    return {reader.IsPress(button), reader.IsTrigger(button), reader.IsRepeat(button),
            reader.IsRelease(button)};
}

TEST_F(MouseTest, PushedButtonsGivePressTriggerRepeatAndRelease) {
    OxMouse reader;
    EXPECT_FALSE(reader.IsFailed());
    EXPECT_EQ(reader.GetTag(), OX_TAG('M', 'U', 'S', 'C'));

    PushMouseButton(SDL_BUTTON_LEFT, true);
    PushMouseButton(SDL_BUTTON_MIDDLE, true);
    ASSERT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(View(reader, OX_MOUSE_LEFT), (ButtonView{1, 1, 1, 0}));
    EXPECT_EQ(View(reader, OX_MOUSE_MIDDLE), (ButtonView{1, 1, 1, 0}));
    EXPECT_EQ(View(reader, OX_MOUSE_RIGHT), (ButtonView{0, 0, 0, 0}));

    // One button goes up as another goes down within the same frame, which shows that each button
    // keeps its own state.
    PushMouseButton(SDL_BUTTON_MIDDLE, false);
    PushMouseButton(SDL_BUTTON_RIGHT, true);
    ASSERT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(View(reader, OX_MOUSE_LEFT), (ButtonView{1, 0, 1, 0}));
    EXPECT_EQ(View(reader, OX_MOUSE_MIDDLE), (ButtonView{0, 0, 0, 1}));
    EXPECT_EQ(View(reader, OX_MOUSE_RIGHT), (ButtonView{1, 1, 1, 0}));
    EXPECT_EQ(reader.m_Buttons[OX_MOUSE_LEFT].held_frames, 2u);

    PushMouseButton(SDL_BUTTON_LEFT, false);
    ASSERT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(View(reader, OX_MOUSE_LEFT), (ButtonView{0, 0, 0, 1}));
    EXPECT_EQ(reader.m_Buttons[OX_MOUSE_LEFT].held_frames, 0u);

    // Numbers just outside the three buttons read as untouched instead of indexing past the array.
    for (int bad : {-1, 3}) {
        EXPECT_EQ(View(reader, bad), (ButtonView{0, 0, 0, 0})) << bad;
    }
}

TEST_F(MouseTest, RepeatCountsHeldFramesPastTheDelay) {
    OxMouse reader;
    reader.SetRepeat(2, 2);
    PushMouseButton(SDL_BUTTON_RIGHT, true);
    std::vector<int> repeats;
    for (int frame = 1; frame <= 8; ++frame) {
        ASSERT_EQ(OxMouseServerTick(), 1);
        if (reader.IsRepeat(OX_MOUSE_RIGHT)) {
            repeats.push_back(frame);
        }
    }
    // Repeats must lie past the delay, so with delay 2 and interval 2 frame 2 gives none and the
    // first comes at 4. The press on frame 1 does not count either; it did in the test above,
    // where the default delay is 0.
    EXPECT_EQ(repeats, (std::vector<int>{4, 6, 8}));

    int32_t delay = 0;
    int32_t interval = 0;
    reader.SetRepeat(7, 0);
    reader.GetRepeat(&delay, &interval);
    EXPECT_EQ(delay, 7);
    EXPECT_EQ(interval, 1);
}

TEST_F(MouseTest, MotionIsPerFrameAndTheWheelAccumulates) {
    OxMouse reader;
    PushMotion(10, 10, 5, -3);
    PushMotion(12, 11, 2, 1);
    PushWheel(1);
    ASSERT_EQ(OxMouseServerTick(), 1);
    // Motion within a frame is summed: 5 + 2 = 7 across and -3 + 1 = -2 down.
    EXPECT_EQ(reader.GetDX(), 7);
    EXPECT_EQ(reader.GetDY(), -2);
    EXPECT_EQ(reader.GetDZ(), plat::kWheelDelta);
    EXPECT_EQ(reader.GetWheel(), plat::kWheelDelta);

    PushWheel(2);
    ASSERT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(reader.GetDX(), 0);
    EXPECT_EQ(reader.GetDY(), 0);
    EXPECT_EQ(reader.GetDZ(), 2 * plat::kWheelDelta);
    OxMousePoint point{};
    reader.GetPosition(&point);
    // GetDZ gives this frame's two notches, while the running total adds the earlier one: 1 + 2 =
    // 3.
    EXPECT_EQ(point.wheel, 3 * plat::kWheelDelta);
    EXPECT_EQ(point.x, 12); // no origin function: the window sits at the screen origin
    EXPECT_EQ(point.y, 11);
}

// Plays the part of the window system, placing the client area at (100, 50) on the screen. It
// reports failure for a null window and leaves the outputs alone.
bool Origin(void* window, int32_t* left, int32_t* top) {
    if (!window) {
        return false;
    }
    *left = 100;
    *top = 50;
    return true;
}

TEST_F(MouseTest, PositionsAreRelativeToTheWindowsClientArea) {
    OxInputSetWindowOriginFunc(Origin);
    OxMouse reader;
    EXPECT_EQ(reader.m_hWnd, &window_);
    PushMotion(130, 70, 1, 1); // over no window: screen coordinates
    ASSERT_EQ(OxMouseServerTick(), 1);
    // Screen position minus origin: 130 - 100 = 30 and 70 - 50 = 20.
    EXPECT_EQ(reader.GetX(), 30);
    EXPECT_EQ(reader.GetY(), 20);

    // Takes client coordinates and a wheel total. The reader must report them at once, before
    // another tick.
    reader.SetPosition(5, 6, 7);
    OxMousePoint point{};
    reader.GetPosition(&point);
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(point.y, 6);
    EXPECT_EQ(point.wheel, 7);
    int32_t x = 0;
    int32_t y = 0;
    ASSERT_TRUE(plat::InputGetCursorPos(&x, &y));
    // The real cursor moves too, with the origin added back: 5 + 100 = 105 and 6 + 50 = 56.
    EXPECT_EQ(x, 105);
    EXPECT_EQ(y, 56);
    // A fresh tick reads the cursor again and must arrive at the same client position, so the two
    // conversions cancel out.
    ASSERT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(reader.GetX(), 5);
    EXPECT_EQ(reader.GetY(), 6);
}

TEST_F(MouseTest, LostMouseIsAcquiredAgain) {
    OxMouse reader;
    PushMouseButton(SDL_BUTTON_LEFT, true);
    ASSERT_EQ(OxMouseServerTick(), 1);
    inputtest::PushFocus(false);
    EXPECT_EQ(OxMouseServerTick(), 0); // lost: readers not polled
    // The trigger from the last good tick stays set because the reader was not polled.
    EXPECT_EQ(reader.IsTrigger(OX_MOUSE_LEFT), 1);
    EXPECT_EQ(OxMouseServerTick(), 0); // not acquired while the focus is away
    inputtest::PushFocus(true);
    EXPECT_EQ(OxMouseServerTick(), 0); // reported not acquired once more, and acquired
    EXPECT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(reader.IsPress(OX_MOUSE_LEFT), 1);
    // The button was already down before the loss, so getting the mouse back must not look like a
    // new press.
    EXPECT_EQ(reader.IsTrigger(OX_MOUSE_LEFT), 0);
}

TEST_F(InputServerTest, MouseServerLifecycleAndMissingServer) {
    EXPECT_EQ(OxMouseServerTick(), 0);
    EXPECT_TRUE(capture_.Contains("mouse server does not exist.\n"));
    EXPECT_EQ(OxMouseServerDestroy(), 0);
    {
        OxMouse orphan;
        EXPECT_TRUE(orphan.IsFailed());
        EXPECT_TRUE(capture_.Contains("Mouse server does not exist.\n"));
        EXPECT_EQ(orphan.GetDX(), 0);
        // A reader without a server reports failure from Poll and zeros for motion instead of
        // following a null pointer.
        EXPECT_EQ(orphan.Poll(), 0);
    }

    ASSERT_EQ(OxMouseServerCreate(), 1);
    // The second call fails and the first server stays in use, as the checks below show.
    EXPECT_EQ(OxMouseServerCreate(), 0);
    EXPECT_TRUE(capture_.Contains("mouse server already exists.\n"));
    OxMouseServer* server = OxMouseServerGet();
    EXPECT_EQ(server->GetTag(), OX_TAG('M', 'U', 'S', 'S'));
    EXPECT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(server->m_sServiceState, OX_INPUT_SERVICE_RUNNING);

    // A reader that outlives its server keeps its last values and reads no freed state.
    auto* reader = new OxMouse;
    PushMotion(1, 1, 4, 4);
    PushMouseButton(SDL_BUTTON_LEFT, true);
    ASSERT_EQ(OxMouseServerTick(), 1);
    EXPECT_EQ(OxMouseServerDestroy(), 1);
    // Motion reads 0 once the server is gone, although the last tick moved by 4. The button state
    // lives in the reader and survives.
    EXPECT_EQ(reader->GetDX(), 0);
    EXPECT_EQ(reader->IsPress(OX_MOUSE_LEFT), 1);
    EXPECT_EQ(reader->Poll(), 0);
    delete reader;
}

} // namespace
} // namespace oxinputtest
