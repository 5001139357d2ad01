/*
 * Runs virtual SDL controllers through the input library and checks how sticks, buttons, hats and
 * triggers arrive as numbered actions. A test attaches a pad, opens it by its guid with an action
 * map built from the fixture's format, changes the pad and then reads back either buffered events
 * or the immediate state. The fixture's action rows are shared state: building a map writes into
 * them, and the format points at them. Further tests cover axis scaling, property calls and their
 * refusals, unplugging, and a pad whose controls were already held when it was opened.
 */
#include "input_support.h"

#include <map>

namespace inputtest {
namespace {

// Adds a fresh action table and format for each test, plus two ways of reading: Read answers by
// action number, Immediate by row index. The two differ because a number can stand in several
// rows; 66 is in row 1 for the pad and row 35 for the mouse.
class InputPadTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // Must come before MakeFormat, which stores a pointer to the vector's elements.
        actions_ = PadActions();
        format_ = MakeFormat(&actions_);
    }

    // Polls and answers the last value per action number.
    std::map<uintptr_t, int32_t> Read(plat::InputDevice* device) {
        // The tests change the virtual pad and come straight here, so this Poll is what brings the
        // changes in before the buffer is drained.
        EXPECT_EQ(device->Poll(), plat::kOk);
        std::map<uintptr_t, int32_t> values;
        for (const plat::DeviceObjectData& d : Drain(device)) {
            // A later element overwrites an earlier one with the same number, so a press and
            // release between two reads shows as 0 alone. An empty map means that nothing changed.
            // The cast restores negative axis values and the -1 of a centred hat.
            values[d.app_data] = static_cast<int32_t>(d.data);
        }
        return values;
    }

    // The immediate value of the format's row `row`.
    int32_t Immediate(plat::InputDevice* device, size_t row) {
        EXPECT_EQ(device->Poll(), plat::kOk);
        // One 32-bit value per row, which matches data_size: 38 rows make 152 bytes.
        std::vector<uint32_t> values(actions_.size());
        EXPECT_EQ(device->GetDeviceState(format_.data_size, values.data()), plat::kOk);
        return static_cast<int32_t>(values[row]);
    }

    // Reads the `how` marks that the last BuildActionMap left in actions_, whichever device it was
    // called for.
    std::vector<size_t> MappedRows() const {
        std::vector<size_t> rows;
        for (size_t a = 0; a < actions_.size(); ++a) {
            if (actions_[a].how != plat::kAhUnmapped) {
                rows.push_back(a);
            }
        }
        return rows;
    }

    // Must not grow or be reassigned after SetUp, since format_.actions would then point at freed
    // memory.
    std::vector<plat::InputAction> actions_;
    plat::ActionFormat format_{};
};

// Both ends are included: Range(0, 3) gives 0, 1, 2, 3.
std::vector<size_t> Range(size_t first, size_t last) {
    std::vector<size_t> rows;
    for (size_t r = first; r <= last; ++r) {
        rows.push_back(r);
    }
    return rows;
}

TEST_F(InputPadTest, GamepadButtonsSticksDpadAndTriggersReachTheirActions) {
    // The pad has to be attached before PadGuid looks for it, and it must live as long as the test
    // reads it.
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    plat::Guid guid = PadGuid(0);
    plat::InputDevice* device = OpenMapped(guid, &format_);

    // Sticks, buttons and the hat; not the axis-link rows 4 to 7 nor the keyboard and mouse rows.
    std::vector<size_t> expected = Range(0, 3);
    for (size_t r : Range(8, 20)) {
        expected.push_back(r);
    }
    EXPECT_EQ(MappedRows(), expected);
    EXPECT_EQ(actions_[0].guid_instance, guid);
    // Row 0 is action 65, the vertical axis, so it gets axis instance 1; instance 0 is left x and
    // belongs to row 1.
    EXPECT_EQ(actions_[0].obj_id, plat::kDftAbsAxis | plat::DftMakeInstance(1));  // left stick y
    EXPECT_EQ(actions_[20].obj_id, plat::kDftPov | plat::DftMakeInstance(0));

    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    pad.Button(SDL_CONTROLLER_BUTTON_START, true);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    // The trigger is an axis on the pad but its action is a button, so full travel arrives as 0x80
    // for action 41.
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    std::map<uintptr_t, int32_t> values = Read(device);
    // Compared as a whole, so a stray event fails the test too. The 0 for action 75 is not a
    // release: it is the angle of a hat pushed up.
    const std::map<uintptr_t, int32_t> pressed = {
        {5, 0x80}, {13, 0x80}, {65, -128}, {66, 127}, {67, 127}, {68, -128}, {75, 0}, {41, 0x80},
    };
    EXPECT_EQ(values, pressed);

    // The d-pad is one hat: diagonals, then centred.
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    // Angles are in hundredths of a degree, clockwise from up. Up and right held together give 45
    // degrees, and releasing up leaves 9000.
    EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{75, 4500}}));
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{75, 9000}}));
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{75, -1}}));

    // Inside the dead zone of 500 (5%) the stick reads centred; staying there reports nothing new.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 1000);
    EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{65, 0}}));
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 1500);
    EXPECT_TRUE(Read(device).empty());

    // A trigger is pressed past half its travel.
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384);  // three quarters
    EXPECT_TRUE(Read(device).empty());
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -16384);  // one quarter
    EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{41, 0}}));

    pad.Button(SDL_CONTROLLER_BUTTON_A, false);
    pad.Button(SDL_CONTROLLER_BUTTON_BACK, true);
    pad.Button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    pad.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    pad.Button(SDL_CONTROLLER_BUTTON_GUIDE, true);  // no action
    // The release of A comes through as 0, and the guide button must leave no trace in the map.
    EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{5, 0}, {14, 0x80}, {7, 0x80}, {12, 0x80}}));

    // The immediate state agrees with the events.
    EXPECT_EQ(Immediate(device, 1), 127);    // 66: left x
    EXPECT_EQ(Immediate(device, 16), 0x80);  // 13: start
    EXPECT_EQ(Immediate(device, 20), -1);    // 75: hat centred
    // Rows that the pad does not serve read as 0 in its state block.
    EXPECT_EQ(Immediate(device, 21), 0);     // a keyboard row
}

TEST_F(InputPadTest, RawJoystickAxesButtonsAndHat) {
    // Four axes, twelve buttons and one hat are enough to fill the same rows as a full gamepad.
    VirtualPad pad = VirtualPad::Raw("Stick", 4, 12, 1);
    plat::InputDevice* device = OpenMapped(PadGuid(0), &format_);
    std::vector<size_t> expected = Range(0, 3);
    for (size_t r : Range(8, 20)) {
        expected.push_back(r);
    }
    EXPECT_EQ(MappedRows(), expected);

    // Axes 0 and 1 are the first stick, 2 (x) and 3 (y) the second.
    pad.Axis(0, -32768);
    pad.Axis(1, 32767);
    pad.Axis(2, 32767);
    pad.Axis(3, -32768);
    EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{66, -128}, {65, 127}, {68, 127}, {67, -128}}));

    // Buttons 0 to 11 serve A, B, X, Y, L, R, L2, R2, SELECT, START, C, Z.
    const uintptr_t numbers[12] = {5, 6, 8, 9, 11, 12, 41, 42, 14, 13, 7, 10};
    for (int b = 0; b < 12; ++b) {
        pad.Button(b, true);
        // Press and release need separate reads, because Read would keep just the later of the two
        // values.
        EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{numbers[b], 0x80}})) << b;
        pad.Button(b, false);
        EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{numbers[b], 0}})) << b;
    }

    // Each entry differs from the one before it, and the first from the hat's centred start, since
    // an unchanged hat produces no event to read.
    const struct {
        uint8_t hat;
        int32_t angle;
    } hats[] = {
        {SDL_HAT_UP, 0},           {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},
        {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},   {SDL_HAT_LEFTDOWN, 22500},
        {SDL_HAT_LEFT, 27000},      {SDL_HAT_LEFTUP, 31500}, {SDL_HAT_CENTERED, -1},
    };
    for (const auto& h : hats) {
        pad.Hat(0, h.hat);
        // Printed as an int, because a uint8_t would go to the stream as a character.
        EXPECT_EQ(Read(device), (std::map<uintptr_t, int32_t>{{75, h.angle}})) << int(h.hat);
    }
}

TEST_F(InputPadTest, SmallJoystickMapsWhatItHas) {
    // Two axes, six buttons and no hat, so the rows for the second stick, the other buttons and
    // the hat must stay unmapped.
    VirtualPad pad = VirtualPad::Raw("Small", 2, 6, 0);
    plat::InputDevice* device = nullptr;
    // Opened by hand because only the building of the map is under test; the device is never
    // acquired.
    ASSERT_EQ(system_->CreateDevice(PadGuid(0), &device), plat::kOk);
    Keep(device);
    EXPECT_EQ(device->BuildActionMap(&format_, nullptr, plat::kBamDefault), plat::kOk);
    // Both axes of the first stick and the buttons A, B, X, Y, L and R.
    EXPECT_EQ(MappedRows(), (std::vector<size_t>{0, 1, 8, 9, 10, 11, 12, 14}));
    // An unaccepted flag value is refused, even with a format that has just worked.
    EXPECT_EQ(device->BuildActionMap(&format_, nullptr, 1), plat::kErrInvalidParam);
}

TEST_F(InputPadTest, BuildingForAnotherDeviceReplacesTheMapping) {
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    plat::InputDevice* keyboard = nullptr;
    plat::InputDevice* gamepad = nullptr;
    ASSERT_EQ(system_->CreateDevice(plat::kGuidSysKeyboard, &keyboard), plat::kOk);
    Keep(keyboard);
    ASSERT_EQ(system_->CreateDevice(PadGuid(0), &gamepad), plat::kOk);
    Keep(gamepad);
    // The keyboard takes its map before the gamepad builds one, as both builds write into the same
    // rows of actions_. With the order changed, the keyboard would take rows marked for the
    // gamepad.
    ASSERT_EQ(keyboard->BuildActionMap(&format_, nullptr, 0), plat::kOk);
    ASSERT_EQ(keyboard->SetActionMap(&format_, nullptr, 0), plat::kOk);
    ASSERT_EQ(gamepad->BuildActionMap(&format_, nullptr, 0), plat::kOk);
    // Row 21 is the first keyboard row and row 8 a gamepad button: the second build cleared the
    // one and set the other.
    EXPECT_EQ(actions_[21].how, plat::kAhUnmapped);
    EXPECT_EQ(actions_[8].how, plat::kAhDefault);

    // The keyboard keeps the map it took; the gamepad's map now holds nothing for it.
    ASSERT_EQ(keyboard->Acquire(), plat::kOk);
    PushKey(SDL_SCANCODE_A, true);
    std::vector<plat::DeviceObjectData> data = Drain(keyboard);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].app_data, 5u);

    // A mouse serves no row of a format that has no mouse semantics.
    std::vector<plat::InputAction> pad_only(actions_.begin(), actions_.begin() + 21);
    plat::ActionFormat small = MakeFormat(&pad_only);
    plat::InputDevice* mouse = nullptr;
    ASSERT_EQ(system_->CreateDevice(plat::kGuidSysMouse, &mouse), plat::kOk);
    Keep(mouse);
    // A map with no matching row gives kNoEffect, a result that callers can tell from kOk.
    EXPECT_EQ(mouse->BuildActionMap(&small, nullptr, 0), plat::kNoEffect);
}

TEST_F(InputPadTest, AxisScalingWithRangeAndDeadZone) {
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    plat::InputDevice* device = OpenMapped(PadGuid(0), &format_);
    const uint32_t left_x = plat::kDftAbsAxis | plat::DftMakeInstance(0);
    // The raw value is divided by 32767 when positive and 32768 when negative. The dead zone, in
    // ten-thousandths, is cut off and the rest stretched to full travel, then scaled from the
    // middle of the range to its end and rounded. For 0..1000, 16384 gives 500 + 0.500015 x 500 =
    // 750. The middle is a whole number: 32767 for 0..65535 and 0 for -128..127.
    const struct {
        int32_t min, max;
        uint32_t dead_zone;
        int16_t raw;
        int32_t expected;
    } cases[] = {
        {-128, 127, 0, 0, 0},
        {-128, 127, 0, 32767, 127},
        {-128, 127, 0, -32768, -128},
        {-128, 127, 0, 16384, 64},   // 0.500015 x 127 = 63.502
        {-128, 127, 0, -16384, -64},  // 0.5 x 128
        {-128, 127, 0, 100, 0},
        {-128, 127, 500, 1638, 0},     // just inside 5%
        {-128, 127, 500, 16384, 60},   // (0.500015 - 0.05) / 0.95 x 127 = 60.16
        {-128, 127, 500, -16384, -61},  // (0.5 - 0.05) / 0.95 x 128 = 60.63
        {-128, 127, 500, 32767, 127},
        {-128, 127, 10000, 32767, 0},  // everything is dead zone
        {0, 1000, 0, 0, 500},
        {0, 1000, 0, 32767, 1000},
        {0, 1000, 0, -32768, 0},
        {0, 1000, 0, 16384, 750},
        {0, 65535, 0, 0, 32767},
        {0, 65535, 0, -32768, 0},
    };
    for (const auto& c : cases) {
        // OpenMapped hands the device over acquired, and each round acquires it again. The
        // properties are set in between, while it is released.
        device->Unacquire();
        // The header holds the size of the whole structure, its own size, the object and how that
        // object is named, here by its ID.
        plat::PropRange range{{sizeof(plat::PropRange), sizeof(plat::PropHeader), left_x, plat::kPhById}, c.min,
                              c.max};
        ASSERT_EQ(device->SetProperty(plat::kPropRange, &range.header), plat::kOk);
        plat::PropDword dead{{sizeof(plat::PropDword), sizeof(plat::PropHeader), left_x, plat::kPhById},
                             c.dead_zone};
        ASSERT_EQ(device->SetProperty(plat::kPropDeadZone, &dead.header), plat::kOk);
        ASSERT_EQ(device->Acquire(), plat::kOk);
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, c.raw);
        // Row 1 is left x, the axis whose range and dead zone were just set.
        EXPECT_EQ(Immediate(device, 1), c.expected)
            << "range " << c.min << ".." << c.max << " dead zone " << c.dead_zone << " raw " << c.raw;
    }
}

TEST_F(InputPadTest, AxisProperties) {
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    plat::InputDevice* device = nullptr;
    ASSERT_EQ(system_->CreateDevice(PadGuid(0), &device), plat::kOk);
    Keep(device);
    const uint32_t left_y = plat::kDftAbsAxis | plat::DftMakeInstance(1);
    const uint32_t button_a = plat::kDftPshButton | plat::DftMakeInstance(0);
    // Hands the status back through `result` and the limits as the return value. The limits start
    // at 0, 0, so look at the status before trusting them.
    auto range_of = [&](uint32_t obj, uint32_t how, plat::InputResult* result) {
        plat::PropRange range{{sizeof(plat::PropRange), sizeof(plat::PropHeader), obj, how}, 0, 0};
        *result = device->GetProperty(plat::kPropRange, &range.header);
        return std::make_pair(range.min, range.max);
    };
    plat::InputResult result;
    EXPECT_EQ(range_of(left_y, plat::kPhById, &result), std::make_pair(0, 65535));  // before any map
    EXPECT_EQ(result, plat::kOk);
    // Starts at 1 so that reading 0 proves the call wrote the value.
    plat::PropDword dead{{sizeof(plat::PropDword), sizeof(plat::PropHeader), left_y, plat::kPhById}, 1};
    EXPECT_EQ(device->GetProperty(plat::kPropDeadZone, &dead.header), plat::kOk);
    EXPECT_EQ(dead.data, 0u);

    // Addressed to the whole device with object 0, the setting must reach the single axis that is
    // read back below.
    dead.header.how = plat::kPhDevice;
    dead.header.obj = 0;
    dead.data = 500;
    EXPECT_EQ(device->SetProperty(plat::kPropDeadZone, &dead.header), plat::kOk);
    ASSERT_EQ(device->BuildActionMap(&format_, nullptr, 0), plat::kOk);
    ASSERT_EQ(device->SetActionMap(&format_, nullptr, 0), plat::kOk);
    EXPECT_EQ(range_of(left_y, plat::kPhById, &result), std::make_pair(-128, 127));  // the format's range
    dead = {{sizeof(plat::PropDword), sizeof(plat::PropHeader), left_y, plat::kPhById}, 0};
    EXPECT_EQ(device->GetProperty(plat::kPropDeadZone, &dead.header), plat::kOk);
    EXPECT_EQ(dead.data, 500u);  // kept through the action map

    // Refusals.
    range_of(0, plat::kPhDevice, &result);
    // A range is asked of one axis; the device as a whole has none to give, unlike the dead zone,
    // which can be set for it.
    EXPECT_EQ(result, plat::kErrInvalidParam);
    range_of(button_a, plat::kPhById, &result);
    // The button exists but has no range, which is a different error from an object that does not
    // exist.
    EXPECT_EQ(result, plat::kErrUnsupported);
    range_of(0x7777, plat::kPhById, &result);
    EXPECT_EQ(result, plat::kErrObjectNotFound);
    range_of(0, plat::kPhByOffset, &result);  // offsets belong to data formats
    EXPECT_EQ(result, plat::kErrObjectNotFound);
    // An empty range, with min equal to max, is refused.
    plat::PropRange bad{{sizeof(plat::PropRange), sizeof(plat::PropHeader), left_y, plat::kPhById}, 5, 5};
    EXPECT_EQ(device->SetProperty(plat::kPropRange, &bad.header), plat::kErrInvalidParam);
    // One above the limit: 10000, meaning the whole travel, is still accepted in the scaling test.
    dead.data = 10001;
    EXPECT_EQ(device->SetProperty(plat::kPropDeadZone, &dead.header), plat::kErrInvalidParam);
    dead = {{sizeof(plat::PropDword), sizeof(plat::PropHeader), button_a, plat::kPhById}, 100};
    EXPECT_EQ(device->SetProperty(plat::kPropDeadZone, &dead.header), plat::kErrUnsupported);

    // Keyboard and mouse have no absolute axes.
    plat::InputDevice* keyboard = nullptr;
    ASSERT_EQ(system_->CreateDevice(plat::kGuidSysKeyboard, &keyboard), plat::kOk);
    Keep(keyboard);
    dead = {{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice}, 500};
    // Not an error, just nothing to do. OpenMapped accepts such a result when it sets a dead zone
    // on the mouse.
    EXPECT_EQ(keyboard->SetProperty(plat::kPropDeadZone, &dead.header), plat::kNoEffect);
    // With a data format in place the offset finds the key, so the refusal becomes "unsupported"
    // instead of "not found" as it was for the pad.
    keyboard->SetDataFormat(&plat::kDataFormatKeyboard);
    dead.header = {sizeof(plat::PropDword), sizeof(plat::PropHeader), plat::kDikA, plat::kPhByOffset};
    EXPECT_EQ(keyboard->SetProperty(plat::kPropDeadZone, &dead.header), plat::kErrUnsupported);

    // An action map cannot change while acquired, nor can a controller take a data format.
    ASSERT_EQ(device->Acquire(), plat::kOk);
    EXPECT_EQ(device->SetActionMap(&format_, nullptr, 0), plat::kErrAcquired);
    EXPECT_EQ(device->SetDataFormat(&plat::kDataFormatKeyboard), plat::kErrInvalidParam);
}

TEST_F(InputPadTest, UnpluggedControllerIsLost) {
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    plat::InputDevice* device = OpenMapped(PadGuid(0), &format_);
    pad.Detach();
    plat::InputResult result;
    // Passing `result` keeps Drain from failing the test over the expected error.
    Drain(device, &result);
    // The loss is reported once, by the first read. After it the device counts as not acquired,
    // and acquiring it again fails because the pad is gone, so the order of these three checks
    // matters.
    EXPECT_EQ(result, plat::kErrInputLost);
    EXPECT_EQ(device->Poll(), plat::kErrNotAcquired);
    EXPECT_EQ(device->Acquire(), plat::kErrUnplugged);
}

TEST_F(InputPadTest, NewlyOpenedControllerShowsItsCurrentState) {
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    pad.Button(SDL_CONTROLLER_BUTTON_B, true);
    // Brings the new axis and button values into SDL's joystick state before the device is opened.
    SDL_JoystickUpdate();
    plat::InputDevice* device = OpenMapped(PadGuid(0), &format_);
    EXPECT_EQ(Immediate(device, 3), 127);   // 68: right x
    EXPECT_EQ(Immediate(device, 9), 0x80);  // 6: B
    // Controls held before opening show in the immediate state but must not be reported as fresh
    // events.
    EXPECT_TRUE(Read(device).empty());
}

}  // namespace
}  // namespace inputtest
