// Controllers under the joystick data format: the 80-byte state of a gamepad and of a raw
// joystick, the capability record, the axis objects with their range set by id, and the axis
// mode.
#include "input_support.h"

#include <vector>

namespace inputtest {
namespace {

// Shares the set-up and the read between the controller tests. Both helpers report failures with
// EXPECT, because ASSERT returns without a value and so cannot be used in a function that returns
// one.
class InputJoystickTest : public InputTest {
protected:
    // A controller set up as the framework's input object does: joystick format, every axis
    // ranged -255..255 by id, absolute axis mode, non-exclusive background, acquired.
    plat::InputDevice* OpenJoystick(const plat::Guid& guid) {
        plat::InputDevice* device = nullptr;
        EXPECT_EQ(system_->CreateDevice(guid, &device), plat::kOk);
        // EXPECT lets the function carry on after a failure, so the null case has to leave here
        // before the pointer is used. Callers assert on the result.
        if (!device) {
            return nullptr;
        }
        Keep(device);
        // Comes first because a device without a data format cannot be acquired.
        EXPECT_EQ(device->SetDataFormat(&plat::kDataFormatJoystick), plat::kOk);
        std::vector<uint32_t> axes;
        // The lambda captures nothing, so it converts to a plain function pointer, and the vector
        // travels through ref. Collecting the ids first means the axis count need not be known.
        EXPECT_EQ(device->EnumObjects(
                      [](uint32_t id, uint32_t, void* ref) {
                          static_cast<std::vector<uint32_t>*>(ref)->push_back(id);
                          return plat::kEnumContinue;
                      },
                      &axes, plat::kDftAxis),
                  plat::kOk);
        for (uint32_t id : axes) {
            // The header gives the size of the whole structure, its own size, the object and how
            // that object is named. With kPhById the object is an id from the enumeration, so each
            // axis gets its own range.
            plat::PropRange range{{sizeof(plat::PropRange), sizeof(plat::PropHeader), id, plat::kPhById}, -255, 255};
            EXPECT_EQ(device->SetProperty(plat::kPropRange, &range.header), plat::kOk);
        }
        // The mode applies to the whole device, so the object is 0 and the addressing is
        // kPhDevice.
        plat::PropDword mode{{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice},
                             plat::kPropAxisModeAbs};
        EXPECT_EQ(device->SetProperty(plat::kPropAxisMode, &mode.header), plat::kOk);
        // Relative mode is refused, and the tests go on to read absolute positions.
        mode.data = plat::kPropAxisModeRel;
        EXPECT_EQ(device->SetProperty(plat::kPropAxisMode, &mode.header), plat::kErrUnsupported);
        EXPECT_EQ(device->SetCooperativeLevel(nullptr, plat::kSclNonExclusive | plat::kSclBackground), plat::kOk);
        // Acquired last, since the data format and cooperative level cannot be changed on an
        // acquired device.
        EXPECT_EQ(device->Acquire(), plat::kOk);
        return device;
    }
    // Polls before reading so that the state includes the events a test has just injected. The
    // structure starts zeroed, so a failed read leaves zeros and not stray values.
    plat::JoystickState Read(plat::InputDevice* device) {
        plat::JoystickState state{};
        EXPECT_EQ(device->Poll(), plat::kOk);
        EXPECT_EQ(device->GetDeviceState(sizeof state, &state), plat::kOk);
        return state;
    }
};

TEST_F(InputJoystickTest, AGamepadFillsTheJoystickState) {
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    plat::InputDevice* device = OpenJoystick(PadGuid(0));
    ASSERT_NE(device, nullptr);
    plat::DeviceCaps caps{};
    caps.size = sizeof caps;
    ASSERT_EQ(device->GetCapabilities(&caps), plat::kOk);
    EXPECT_EQ(caps.flags, plat::kDidcAttached);
    // Only the low byte is compared with the device type, so other bits may be set in dev_type.
    EXPECT_EQ(caps.dev_type & 0xFF, plat::kDevTypeGamepad);
    EXPECT_EQ(caps.axes, 4u);
    EXPECT_EQ(caps.povs, 1u);
    EXPECT_GE(caps.buttons, 11u);
    // Spoils only the size of a structure that was just accepted, so the refusal must come from
    // the size check.
    caps.size = 40;
    EXPECT_EQ(device->GetCapabilities(&caps), plat::kErrInvalidParam);

    plat::JoystickState idle = Read(device);
    // All bits set means centred. Zero cannot serve, because it is the angle for up.
    EXPECT_EQ(idle.pov[0], 0xFFFFFFFFu) << "centred";
    EXPECT_EQ(idle.buttons[SDL_CONTROLLER_BUTTON_A], 0);

    // Each stick axis goes to an end of SDL's range, which is uneven: 32767 must become 255 and
    // -32768 must become -255, so both ends have to reach the limit exactly.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    pad.Button(SDL_CONTROLLER_BUTTON_B, true);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    plat::JoystickState s = Read(device);
    EXPECT_EQ(s.x, 255);
    EXPECT_EQ(s.y, -255);
    // The right stick is reported on z and rz, not on rx and ry, so rx stays at 0 below although
    // the stick is fully deflected.
    EXPECT_EQ(s.z, -255);
    EXPECT_EQ(s.rz, 255);
    EXPECT_EQ(s.rx, 0);
    EXPECT_EQ(s.buttons[SDL_CONTROLLER_BUTTON_B], 0x80);
    EXPECT_EQ(s.buttons[SDL_CONTROLLER_BUTTON_A], 0);
    // The d-pad shows up twice: as a button under its SDL number and as the first hat. Right is
    // 9000, a clockwise angle from up in hundredths of a degree.
    EXPECT_EQ(s.buttons[SDL_CONTROLLER_BUTTON_DPAD_RIGHT], 0x80);
    EXPECT_EQ(s.pov[0], 9000u);
    EXPECT_EQ(s.pov[1], 0xFFFFFFFFu);
    uint32_t wrong = 0;
    EXPECT_EQ(device->GetDeviceState(sizeof wrong, &wrong), plat::kErrInvalidParam);
}

TEST_F(InputJoystickTest, ARawJoystickGivesItsAxesHatAndButtonsInOrder) {
    // Three axes, four buttons and one hat, the same numbers the capability record must return
    // below.
    VirtualPad pad = VirtualPad::Raw("Stick", 3, 4, 1);
    plat::InputDevice* device = OpenJoystick(PadGuid(0));
    ASSERT_NE(device, nullptr);
    // Axes count from 0 and fill x, y and z in order, so index 2 lands in z. Testing the last axis
    // and the last button would expose a shift in the numbering.
    pad.Axis(2, 32767);
    pad.Button(3, true);
    pad.Hat(0, SDL_HAT_UP);
    plat::JoystickState s = Read(device);
    EXPECT_EQ(s.z, 255);
    EXPECT_EQ(s.buttons[3], 0x80);
    EXPECT_EQ(s.buttons[0], 0);
    EXPECT_EQ(s.pov[0], 0u);
    plat::DeviceCaps caps{};
    caps.size = sizeof caps;
    ASSERT_EQ(device->GetCapabilities(&caps), plat::kOk);
    EXPECT_EQ(caps.axes, 3u);
    EXPECT_EQ(caps.buttons, 4u);
    EXPECT_EQ(caps.povs, 1u);
}

// A device accepts only a format that suits its kind. The axis mode, by contrast, is harmless on a
// keyboard and gives kNoEffect instead of an error.
TEST_F(InputJoystickTest, TheKeyboardRefusesTheJoystickFormat) {
    plat::InputDevice* keyboard = nullptr;
    ASSERT_EQ(system_->CreateDevice(plat::kGuidSysKeyboard, &keyboard), plat::kOk);
    Keep(keyboard);
    EXPECT_EQ(keyboard->SetDataFormat(&plat::kDataFormatJoystick), plat::kErrInvalidParam);
    plat::PropDword mode{{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice},
                         plat::kPropAxisModeAbs};
    EXPECT_EQ(keyboard->SetProperty(plat::kPropAxisMode, &mode.header), plat::kNoEffect);
}

}  // namespace
}  // namespace inputtest
