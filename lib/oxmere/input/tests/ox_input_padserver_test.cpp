// The pad server over the input layer: the keyboard, the mouse and virtual controllers feed the
// ports through the action map.
#include "ox_input_fixture.h"

#include "rovane/rv_hsl.h"

#include <cstring>
#include <vector>

namespace oxinputtest {
namespace {

using inputtest::PushKey;
using inputtest::VirtualPad;

// The cast comes before the shift because bits past 31, such as Bit(40), do not fit in an int.
constexpr uint64_t Bit(int n) {
    return uint64_t(1) << n;
}

// server_ stays null until Start() or the test itself fills it, so Port() and DeviceCount() may be
// called only after that.
class PadServerTest : public InputServerTest {
protected:
    // Creates the server and ticks it until its ports run.
    void Start() {
        // Two ticks are needed: the first finds the window and readies the input, the second sets
        // the ports running. A failed ASSERT in this helper leaves the helper but not the calling
        // test.
        ASSERT_EQ(OxPadServerCreate(), 1);
        server_ = OxPadServerGet();
        ASSERT_EQ(OxPadServerTick(), 1);
        ASSERT_EQ(server_->m_iServiceState, OX_PAD_SERVICE_INPUT_READY);
        ASSERT_EQ(OxPadServerTick(), 1);
        ASSERT_EQ(server_->m_iServiceState, OX_PAD_SERVICE_RUNNING);
    }

    void Tick() { ASSERT_EQ(OxPadServerTick(), 1); }

    // Gives the port itself and not a copy, so a test can overwrite its fields and see what the
    // next tick does with them.
    OxPadPort& Port(int index) { return *server_->GetPort(index); }

    int DeviceCount() const { return server_->m_pDeviceManager->GetDeviceCount(); }

    OxPadServer* server_ = nullptr;
};

TEST_F(PadServerTest, WaitsForTheWindowThenMapsEveryDeviceOntoThePorts) {
    // The controller exists before the server does, so the first enumeration finds it. One plugged
    // in later is not seen until a configure request.
    VirtualPad gamepad = VirtualPad::Gamepad("Pad");
    OxInputSetWindow(nullptr);
    ASSERT_EQ(OxPadServerCreate(), 1);
    server_ = OxPadServerGet();
    EXPECT_EQ(server_->GetTag(), OX_TAG('P', 'A', 'D', 'S'));
    // A second create is refused with a message and the first server goes on working, as the rest
    // of the test relies on.
    EXPECT_EQ(OxPadServerCreate(), 0);
    EXPECT_TRUE(capture_.Contains("pad server already exists.\n"));
    for (int i = 0; i < OX_PAD_PORT_COUNT; ++i) {
        EXPECT_EQ(Port(i).m_uPort, i);
        EXPECT_EQ(Port(i).m_uStatus, OX_PAD_PORT_CONSTRUCTED);
        // Zero is a real hat angle (up), so a fresh port holds -1 here instead.
        EXPECT_EQ(Port(i).m_Actions[OX_PAD_ACTION_HAT], -1);
    }

    // Without a window the tick still answers 1: waiting is not a failure, and the server looks
    // for the window again at the next tick.
    EXPECT_EQ(OxPadServerTick(), 1);
    EXPECT_EQ(server_->m_iServiceState, OX_PAD_SERVICE_WAIT_WINDOW);
    EXPECT_EQ(server_->m_iStartWord, 16);
    EXPECT_FALSE(server_->IsInputReady());
    EXPECT_EQ(OxPadGetDeviceType(0), 4);

    OxInputSetWindow(&window_);
    EXPECT_EQ(OxPadServerTick(), 1);
    EXPECT_EQ(server_->m_iServiceState, OX_PAD_SERVICE_INPUT_READY);
    EXPECT_TRUE(server_->IsInputReady());
    EXPECT_EQ(server_->m_hWnd, &window_);
    const plat::ActionFormat& format = server_->m_Format;
    EXPECT_EQ(format.size, sizeof(plat::ActionFormat));
    EXPECT_EQ(format.action_size, sizeof(plat::InputAction));
    // Four bytes of data for an action: 38 * 4 = 152.
    EXPECT_EQ(format.data_size, 152u);
    EXPECT_EQ(format.num_actions, 38u);
    EXPECT_EQ(format.actions, server_->m_pActions);
    EXPECT_EQ(format.genre, 0x09000000u);
    EXPECT_EQ(format.buffer_size, 16u);
    EXPECT_EQ(format.axis_min, -128);
    EXPECT_EQ(format.axis_max, 127);
    // An entry's place in the table (20) and its app_data (75) are separate numbers.
    EXPECT_EQ(server_->m_pActions[20].app_data, 75u);
    EXPECT_STREQ(server_->m_pActions[20].action_name, "HatSwitch");

    // Keyboard, mouse, then the controller; each with its zeroed word.
    ASSERT_EQ(DeviceCount(), 3);
    // The last entry is one past the three devices: 4 is the answer for an index with no device
    // behind it, as for -1 below.
    const int types[] = {1, 2, 0, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(OxPadGetDeviceType(i), types[i]) << i;
    }
    EXPECT_EQ(OxPadGetDeviceType(-1), 4);
    for (int i = 0; i < DeviceCount(); ++i) {
        const void* word = server_->m_pDeviceManager->GetDevice(i)->user;
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(*static_cast<const uint32_t*>(word), 0u);
    }
    // The tick that readies the input marks the ports as ready but does not activate them yet.
    for (int i = 0; i < OX_PAD_PORT_COUNT; ++i) {
        EXPECT_EQ(Port(i).m_uStatus, OX_PAD_PORT_CONSTRUCTED | OX_PAD_PORT_INPUT_READY);
    }

    EXPECT_EQ(OxPadServerTick(), 1);
    EXPECT_EQ(server_->m_iServiceState, OX_PAD_SERVICE_RUNNING);
    for (int i = 0; i < OX_PAD_PORT_COUNT; ++i) {
        const OxPadPort& port = Port(i);
        EXPECT_EQ(port.m_sState, OX_PAD_PORT_STATE_RUNNING);
        // The RESET bit is still set because no reader exists in this test. A reader's poll takes
        // it away, as the port reset test shows.
        EXPECT_EQ(port.m_uStatus,
                  OX_PAD_PORT_CONSTRUCTED | OX_PAD_PORT_RESET | OX_PAD_PORT_ACTIVE | OX_PAD_PORT_INPUT_READY);
        EXPECT_EQ(port.m_iStatusLevel, 1);
        // 0x3FFF covers bits 0 to 13. Bits 40 and 41 lie in the upper word, where the left trigger
        // arrives as bit 40.
        EXPECT_EQ(port.m_uSupportedButtons, 0x3FFFu | Bit(40) | Bit(41));
        for (int a = 0; a < OX_PAD_AXIS_COUNT; ++a) {
            EXPECT_EQ(port.m_AxisPresent[a], 1);
            EXPECT_EQ(port.m_RawAxes[a], 0);
        }
        EXPECT_EQ(port.m_uButtons, 0u);
    }
}

TEST_F(PadServerTest, GamepadButtonsAndSticksReachItsPortAndReader) {
    VirtualPad gamepad = VirtualPad::Gamepad("Pad");
    Start();
    // The keyboard and the mouse take ports 0 and 1, so the first controller is port 2. The test
    // never polls this reader: the server's tick does it.
    OxPad reader(2);
    EXPECT_EQ(reader.IsActive(), OX_PAD_PORT_ACTIVE);

    gamepad.Button(SDL_CONTROLLER_BUTTON_A, true);
    gamepad.Button(SDL_CONTROLLER_BUTTON_START, true);
    gamepad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // SDL counts a stick's y downwards, while the port counts it upwards. Full up is -32768, which
    // becomes -128 and is negated to 128; full down is 32767, then 127, then -127. The x axes keep
    // their sign.
    gamepad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // up
    gamepad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);   // right
    gamepad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // down
    gamepad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768); // left
    Tick();
    const OxPadPort& port = Port(2);
    EXPECT_EQ(port.m_Actions[5], 1);
    // The action keeps the device's sign. The negation happens on the way to m_RawAxes[0], which
    // reads 128 below.
    EXPECT_EQ(port.m_Actions[65], -128);
    EXPECT_EQ(port.m_uButtons, Bit(4) | Bit(12) | Bit(40));
    const int16_t axes[4] = {128, 127, -127, -128};
    for (int a = 0; a < 4; ++a) {
        EXPECT_EQ(port.m_RawAxes[a], axes[a]) << a;
    }
    for (int other : {0, 1, 3}) {
        EXPECT_EQ(Port(other).m_uButtons, 0u) << other;
    }

    // Up on axis 0, right on axis 1, then the negative sides of axes 2 and 3.
    const uint64_t sticks = Bit(32) | Bit(35) | Bit(37) | Bit(38);
    // The mask is needed because m_uCurrent also carries the remapped output bits.
    EXPECT_EQ(reader.m_uCurrent & (Bit(4) | Bit(12) | Bit(40) | sticks), Bit(4) | Bit(12) | Bit(40) | sticks);
    EXPECT_EQ(reader.m_uPressed & sticks, sticks);
    EXPECT_FLOAT_EQ(reader.m_Axes[1].normal, 1.0f);

    gamepad.Button(SDL_CONTROLLER_BUTTON_A, false);
    gamepad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    Tick();
    EXPECT_EQ(port.m_uButtons, Bit(12) | Bit(40));
    EXPECT_EQ(port.m_RawAxes[0], 0);
    // Letting the stick return to the centre gives a release edge for its direction bit, just as
    // letting go of the button does.
    EXPECT_EQ(reader.m_uReleased & (Bit(4) | Bit(32)), Bit(4) | Bit(32));
}

TEST_F(PadServerTest, HatGivesAngleComponentsAndDirectionBits) {
    VirtualPad stick = VirtualPad::Raw("Stick", 4, 12, 1);
    Start();
    OxPad reader(2);
    // A centred hat reads angle 0, the same as up. The vertical component (0 against 127) and the
    // direction bits tell the two apart.
    const struct {
        uint8_t hat;
        int16_t angle, vertical, horizontal;
        uint64_t bits;
    } cases[] = {
        {SDL_HAT_UP, 0, 127, 0, Bit(0)},        {SDL_HAT_RIGHTUP, 4500, 89, 89, Bit(0) | Bit(3)},
        {SDL_HAT_RIGHT, 9000, 0, 127, Bit(3)},  {SDL_HAT_RIGHTDOWN, 13500, -89, 89, Bit(1) | Bit(3)},
        {SDL_HAT_DOWN, 18000, -127, 0, Bit(1)}, {SDL_HAT_LEFTDOWN, 22500, -89, -89, Bit(1) | Bit(2)},
        {SDL_HAT_LEFT, 27000, 0, -127, Bit(2)}, {SDL_HAT_LEFTUP, 31500, 89, -89, Bit(0) | Bit(2)},
        {SDL_HAT_CENTERED, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        stick.Hat(0, c.hat);
        Tick();
        const OxPadPort& port = Port(2);
        EXPECT_EQ(port.m_RawAxes[12], c.angle) << int(c.hat);
        EXPECT_EQ(port.m_RawAxes[13], c.vertical) << int(c.hat);
        EXPECT_EQ(port.m_RawAxes[14], c.horizontal) << int(c.hat);
        EXPECT_EQ(port.m_uButtons, c.bits) << int(c.hat);
    }

    stick.Hat(0, SDL_HAT_RIGHT);
    Tick();
    // Right sets the hat's own bit 3 and also drives axis 14 to 127, past the reader's trigger
    // distance, which raises bit 47.
    EXPECT_EQ(reader.m_uCurrent & (Bit(3) | Bit(47)), Bit(3) | Bit(47)); // the bit and axis 14's
}

TEST_F(PadServerTest, KeyStyleAxesFollowTheHeldKeys) {
    Start();
    const OxPadPort& port = Port(0); // the keyboard
    // The rows build on one another: a row changes one key and leaves the others as the rows
    // before it did. Up gives 128 and down -127, the same uneven ends as a stick's y axis.
    const struct {
        SDL_Scancode key;
        bool down;
        int16_t axis0, axis1;
        uint64_t buttons;
    } steps[] = {
        {SDL_SCANCODE_UP, true, 128, 0, Bit(0)},
        {SDL_SCANCODE_DOWN, true, 0, 0, Bit(0) | Bit(1)}, // both held: centred
        {SDL_SCANCODE_UP, false, -127, 0, Bit(1)},        // down still held
        {SDL_SCANCODE_DOWN, false, 0, 0, 0},
        {SDL_SCANCODE_LEFT, true, 0, -128, Bit(2)},
        {SDL_SCANCODE_RIGHT, true, 0, 0, Bit(2) | Bit(3)},
        {SDL_SCANCODE_LEFT, false, 0, 127, Bit(3)},
        {SDL_SCANCODE_RIGHT, false, 0, 0, 0},
    };
    for (const auto& s : steps) {
        PushKey(s.key, s.down);
        Tick();
        EXPECT_EQ(port.m_RawAxes[0], s.axis0) << s.key << (s.down ? " down" : " up");
        EXPECT_EQ(port.m_RawAxes[1], s.axis1) << s.key << (s.down ? " down" : " up");
        EXPECT_EQ(port.m_uButtons, s.buttons) << s.key << (s.down ? " down" : " up");
    }

    // A press the device never reported (the program had no focus) does not leave the axis set
    // when its release arrives.
    inputtest::PushFocus(false);
    PushKey(SDL_SCANCODE_UP, true);
    Tick();
    inputtest::PushFocus(true);
    Tick();
    PushKey(SDL_SCANCODE_UP, false);
    Tick();
    // The release has no press to match. If it simply took the up value back off, the axis would
    // be left deflected with no key held.
    EXPECT_EQ(port.m_RawAxes[0], 0);
    EXPECT_EQ(port.m_uButtons, 0u);
    EXPECT_EQ(port.m_Actions[65], 0);
}

// The mouse is the second device, hence port 1. Its counts reach the axes unscaled: a motion of 5
// reads 5, and one wheel step counts 120 before the negation.
TEST_F(PadServerTest, MouseMotionSetsItsPortsAxesDirectly) {
    Start();
    inputtest::PushMotion(0, 0, 5, -3);
    inputtest::PushWheel(1);
    Tick();
    const OxPadPort& port = Port(1);
    EXPECT_EQ(port.m_RawAxes[1], 5);    // x: action 66
    EXPECT_EQ(port.m_RawAxes[0], 3);    // y: action 65, negated
    EXPECT_EQ(port.m_RawAxes[2], -120); // wheel: action 67, negated
}

TEST_F(PadServerTest, ReadsAtMostTenEventsOfADeviceAFrame) {
    Start();
    // The keys stand in the order of their button bits, so the number of low bits set shows how
    // many events were read.
    const SDL_Scancode keys[] = {SDL_SCANCODE_UP,    SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,
                                 SDL_SCANCODE_RIGHT, SDL_SCANCODE_A,      SDL_SCANCODE_B,
                                 SDL_SCANCODE_C,     SDL_SCANCODE_X,      SDL_SCANCODE_Y,
                                 SDL_SCANCODE_Z,     SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN};
    for (SDL_Scancode key : keys) {
        PushKey(key, true);
    }
    Tick();
    // Twelve presses are queued and ten are read: bits 0 to 9 make 0x3FF. The last two wait for
    // the next tick and are not lost.
    EXPECT_EQ(Port(0).m_uButtons, 0x3FFu);
    Tick();
    EXPECT_EQ(Port(0).m_uButtons, 0xFFFu);
}

TEST_F(PadServerTest, DevicesPastTheFourthAreNotRead) {
    VirtualPad first = VirtualPad::Gamepad("First");
    VirtualPad second = VirtualPad::Gamepad("Second");
    VirtualPad third = VirtualPad::Gamepad("Third");
    Start();
    // The keyboard, the mouse and three controllers. The fifth is still listed with its type, but
    // there is no fifth port to feed.
    ASSERT_EQ(DeviceCount(), 5);
    EXPECT_EQ(OxPadGetDeviceType(4), 0);

    third.Button(SDL_CONTROLLER_BUTTON_A, true);
    Tick();
    for (int i = 0; i < OX_PAD_PORT_COUNT; ++i) {
        EXPECT_EQ(Port(i).m_uButtons, 0u) << i;
    }
    // The second controller's event is pushed first, to show that ports follow the order of the
    // devices and not that of the events.
    second.Button(SDL_CONTROLLER_BUTTON_B, true);
    first.Button(SDL_CONTROLLER_BUTTON_X, true);
    Tick();
    EXPECT_EQ(Port(2).m_uButtons, Bit(7));
    EXPECT_EQ(Port(3).m_uButtons, Bit(5));
}

TEST_F(PadServerTest, PortResetReconfiguresThePortAndHidesOneFramesEdges) {
    VirtualPad gamepad = VirtualPad::Gamepad("Pad");
    Start();
    OxPad reader(2);
    gamepad.Button(SDL_CONTROLLER_BUTTON_A, true);
    Tick();
    EXPECT_EQ(reader.m_uPressed & Bit(4), Bit(4));

    OxPadPort& port = Port(2);
    // Writing the state is how the reset is asked for. The two values spoiled next prove that the
    // port is configured anew.
    port.m_sState = OX_PAD_PORT_STATE_RESET_REQUEST;
    port.m_uSupportedButtons = 0;
    port.m_AxisPresent[3] = 0;
    gamepad.Button(SDL_CONTROLLER_BUTTON_B, true);
    // One tick serves the reset and still reads the devices, so A stays held and B's press
    // arrives.
    Tick();
    EXPECT_EQ(port.m_sState, OX_PAD_PORT_STATE_RUNNING);
    EXPECT_EQ(port.m_uSupportedButtons, 0x3FFFu | Bit(40) | Bit(41));
    EXPECT_EQ(port.m_AxisPresent[3], 1);
    EXPECT_EQ(port.m_uButtons, Bit(4) | Bit(5));
    EXPECT_EQ(reader.m_uCurrent & (Bit(4) | Bit(5)), Bit(4) | Bit(5));
    EXPECT_EQ(reader.m_uPressed, 0u); // B's press is hidden by the reset
    EXPECT_FALSE(port.TestStatus(OX_PAD_PORT_RESET));
    EXPECT_TRUE(port.TestStatus(OX_PAD_PORT_ACTIVE));

    gamepad.Button(SDL_CONTROLLER_BUTTON_A, false);
    Tick();
    // The reset hid the edges of a single poll, so A's release shows again.
    EXPECT_EQ(reader.m_uReleased & Bit(4), Bit(4));

    // A port in a state of no meaning fails, and the service says so.
    Port(3).m_sState = 555;
    capture_.Clear();
    EXPECT_EQ(OxPadServerTick(), 0);
    // The failed port is left in the FAILED state, and the whole tick answers 0 although the other
    // ports are in order.
    EXPECT_EQ(Port(3).m_sState, OX_PAD_PORT_STATE_FAILED);
    EXPECT_TRUE(capture_.Contains("pad port processing error.\n"));
}

TEST_F(PadServerTest, ConfigureRequestEnumeratesTheDevicesAgain) {
    Start();
    ASSERT_EQ(DeviceCount(), 2);
    VirtualPad late = VirtualPad::Gamepad("Late");
    Tick();
    // An ordinary tick does not look for new devices.
    EXPECT_EQ(DeviceCount(), 2);

    EXPECT_EQ(OxPadServerRequestConfigure(), 1);
    EXPECT_EQ(OxPadServerGetConfigure(), 1);
    // The tick serves the request and clears it, so one request gives one enumeration.
    Tick();
    EXPECT_EQ(OxPadServerGetConfigure(), 0);
    ASSERT_EQ(DeviceCount(), 3);
    EXPECT_EQ(OxPadGetDeviceType(2), 0);
    for (int i = 0; i < DeviceCount(); ++i) {
        // The new list needs its user words again, for the devices known before as well as the new
        // one.
        EXPECT_NE(server_->m_pDeviceManager->GetDevice(i)->user, nullptr) << i;
    }
    late.Button(SDL_CONTROLLER_BUTTON_Y, true);
    Tick();
    EXPECT_EQ(Port(2).m_uButtons, Bit(8));

    EXPECT_EQ(OxPadServerRequestConfigure(), 1);
    // A request can be withdrawn as long as no tick has served it.
    EXPECT_EQ(OxPadServerClearConfigure(), 1);
    EXPECT_EQ(OxPadServerGetConfigure(), 0);
}

// Built on the plain fixture because the first calls need a program without a pad server. They
// then answer 0, or 4 for a device type.
TEST_F(InputServerTest, PadServerFlatFunctions) {
    EXPECT_EQ(OxPadServerTick(), 0);
    EXPECT_TRUE(capture_.Contains("pad server does not exist.\n"));
    EXPECT_EQ(OxPadServerDestroy(), 0);
    EXPECT_EQ(OxPadServerLoadSettings("a"), 0);
    EXPECT_EQ(OxPadGetHoldFlag(0), 0);
    EXPECT_EQ(OxPadGetDeviceType(0), 4);
    EXPECT_EQ(OxPadServerRequestConfigure(), 0);

    ASSERT_EQ(OxPadServerCreate(), 1);
    OxPadServer* server = OxPadServerGet();
    EXPECT_EQ(OxPadGetHoldFlag(0), 1);
    EXPECT_EQ(OxPadSetHoldFlag(0, 0), 1);
    EXPECT_EQ(OxPadGetHoldFlag(0), 0);
    EXPECT_EQ(OxPadSetHoldFlag(4, 1), 0);
    EXPECT_EQ(OxPadGetHoldFlag(-1), 0);
    EXPECT_EQ(OxPadGetRequiredLevel(3), 1);
    EXPECT_EQ(OxPadGetRequiredLevel(4), 0);

    const char* text = "pad(port = 2) { deadzone(value = 500) }";
    EXPECT_EQ(OxPadServerLoadSettings(text), 1);
    // On char pointers EXPECT_EQ compares addresses: the server keeps the caller's pointer and no
    // copy, so the text must live as long as the settings do.
    EXPECT_EQ(server->m_pszSettings, text);
    ASSERT_NE(server->m_pSettings, nullptr);
    const RvHslTree* pad = server->m_pSettings->FindChild("pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetProperty("port").GetInt(), 2);
    EXPECT_EQ(OxPadServerLoadSettings("pad {"), 1); // does not parse: no tree, the text is kept
    EXPECT_EQ(server->m_pSettings, nullptr);
    EXPECT_STREQ(server->m_pszSettings, "pad {");
    EXPECT_EQ(OxPadServerLoadSettings(text), 1);
    EXPECT_EQ(OxPadServerFreeSettings(), 1);
    EXPECT_EQ(server->m_pSettings, nullptr);
    EXPECT_EQ(server->m_pszSettings, nullptr);
    EXPECT_EQ(OxPadServerLoadSettings(text), 1); // left for the destruction to free

    capture_.Clear();
    EXPECT_EQ(OxPadSetDefaultSupportRequireLevel(), 1);
    EXPECT_EQ(capture_.Text(), "OxPadSetDefaultSupportRequireLevel() is not supported.\n");

    // Forgetting drops the global pointer without destroying the server. A new one can then be
    // created, and the old one is left to the test to delete at the end.
    OxPadServerForget();
    EXPECT_EQ(OxPadServerGet(), nullptr);
    EXPECT_EQ(OxPadServerCreate(), 1);
    EXPECT_EQ(OxPadServerDestroy(), 1);
    delete server;
}

} // namespace
} // namespace oxinputtest
