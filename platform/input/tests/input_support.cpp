/*
 * Supplies the shared machinery of the input tests: makers of synthetic SDL events, a virtual
 * controller, an action table with its format, and the fixture. Keyboard, mouse and focus events
 * go into SDL's own queue, while controllers are attached to SDL as virtual joysticks. The fixture
 * starts SDL before the input system, hands out devices that are ready to read, and releases them
 * in reverse: devices, system, SDL. Tests refer to action rows by index, so the order of the table
 * is part of the contract.
 */
#include "input_support.h"

namespace inputtest {

namespace {
// SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it and a negative
// number on error, so both failures are caught. The assertion leaves just this function; the
// calling test goes on.
void Push(SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
}  // namespace

void PushKey(SDL_Scancode scancode, bool down, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    Push(e);
}

// Position and relative motion are independent here: nothing derives one from the other, so a test
// can push a motion at an unchanged position.
void PushMotion(int32_t x, int32_t y, int32_t xrel, int32_t yrel, uint32_t window) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    Push(e);
}

void PushMouseButton(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    Push(e);
}

// The notches go in as given, even when flipped. Reversing the sign is left to the code that reads
// the event.
void PushWheel(int32_t notches, bool flipped) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    Push(e);
}

void PushFocus(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    // A fixed ID; no window is created for it.
    e.window.windowID = 1;
    Push(e);
}

// Uses EXPECT because a constructor cannot contain the fatal ASSERT macros. The device index is
// good only for the moment, as it shifts when joysticks come and go, so the instance ID is what
// gets stored.
VirtualPad::VirtualPad(const SDL_VirtualJoystickDesc& desc) {
    int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    if (index >= 0) {
        instance_ = SDL_JoystickGetDeviceInstanceID(index);
        handle_ = SDL_JoystickOpen(index);
    }
}

// Empties the source, so that its destructor finds nothing to detach and the pad stays attached
// for the new owner.
VirtualPad::VirtualPad(VirtualPad&& other) noexcept : instance_(other.instance_), handle_(other.handle_) {
    other.instance_ = -1;
    other.handle_ = nullptr;
}

// Axis and button numbers equal SDL's controller constants, so tests can pass those straight to
// Axis and Button. There is no hat; the d-pad consists of four buttons.
VirtualPad VirtualPad::Gamepad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // Sets one bit per axis: six axes give (1 << 6) - 1 = 0x3F.
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = name;
    return VirtualPad(desc);
}

VirtualPad VirtualPad::Raw(const char* name, int axes, int buttons, int hats) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The unknown type keeps this pad from being declared a game controller, so tests address its
    // controls by plain number.
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = name;
    return VirtualPad(desc);
}

// Can be called again without harm, as the destructor does after a test has unplugged the pad
// itself. The handle is closed before the joystick is detached.
void VirtualPad::Detach() {
    if (handle_) {
        SDL_JoystickClose(handle_);
        handle_ = nullptr;
    }
    // Looks up the current index from the stored instance ID. The first condition skips the search
    // when nothing is attached.
    for (int i = 0; instance_ >= 0 && i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    instance_ = -1;
}

VirtualPad::~VirtualPad() { Detach(); }

// Tests depend on these row positions: 0 to 3 stick axes, 4 to 7 axis links, 8 to 19 pad buttons,
// 20 the hat, 21 to 34 keyboard, 35 to 37 mouse. A row inserted in the middle shifts the indices
// they use. Numbers repeat across devices: action 5 is in row 8 for the pad and row 25 for the
// keyboard.
std::vector<plat::InputAction> PadActions() {
    static const struct {
        uintptr_t number;
        uint32_t semantic;
    } kTable[] = {
        {65, 0x09010202}, {66, 0x09008201}, {67, 0x09018203}, {68, 0x09024204}, {1, 0x090144E0},
        {2, 0x090144E8},  {3, 0x0900C4E4},  {4, 0x0900C4EC},  {5, 0x09000403},  {6, 0x09000406},
        {8, 0x09000401},  {9, 0x09000405},  {11, 0x09000402}, {41, 0x09000407}, {12, 0x09004409},
        {42, 0x09004408}, {13, 0x090004FD}, {14, 0x09000404}, {7, 0x0900440A},  {10, 0x0900440B},
        {75, 0x09004601}, {1, 0x810004C8},  {2, 0x810004D0},  {3, 0x810004CB},  {4, 0x810004CD},
        {5, 0x8100041E},  {6, 0x81000430},  {7, 0x8100042E},  {8, 0x8100042D},  {9, 0x81000415},
        {10, 0x8100042C}, {11, 0x810004C9}, {12, 0x810004D1}, {13, 0x81000439}, {14, 0x81000401},
        {66, 0x82000300}, {65, 0x82000304}, {67, 0x82000308},
    };
    std::vector<plat::InputAction> actions;
    for (const auto& row : kTable) {
        plat::InputAction action{};
        action.app_data = row.number;
        action.semantic = row.semantic;
        actions.push_back(action);
    }
    return actions;
}

// The format borrows the vector's elements, so the vector must outlive it and must not reallocate.
plat::ActionFormat MakeFormat(std::vector<plat::InputAction>* actions, uint32_t buffer_size) {
    plat::ActionFormat format{};
    format.size = sizeof format;
    format.action_size = sizeof(plat::InputAction);
    format.num_actions = static_cast<uint32_t>(actions->size());
    // Four bytes per action, the layout that InputPadTest::Immediate reads.
    format.data_size = 4 * format.num_actions;
    format.actions = actions->data();
    format.guid_action_map = plat::Guid{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    format.genre = 0x09000000;
    format.buffer_size = buffer_size;
    format.axis_min = -128;
    format.axis_max = 127;
    return format;
}

// Makes a single call, so it returns at most 64 elements. Without `result` a failure fails the
// test; with it the caller judges the code.
std::vector<plat::DeviceObjectData> Drain(plat::InputDevice* device, plat::InputResult* result) {
    plat::DeviceObjectData data[64];
    // Goes in as the capacity and comes back as the number of elements delivered.
    uint32_t count = 64;
    plat::InputResult r = device->GetDeviceData(sizeof(plat::DeviceObjectData), data, &count, 0);
    if (result) {
        *result = r;
    } else {
        EXPECT_TRUE(plat::InputSucceeded(r)) << std::hex << r;
    }
    // After a failure the count may still be 64, so it is ignored and the answer is empty.
    return std::vector<plat::DeviceObjectData>(data, data + (plat::InputSucceeded(r) ? count : 0));
}

void InputTest::SetUp() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0)
        << SDL_GetError();
    ASSERT_EQ(plat::InputCreate(plat::kInputVersion, &system_), plat::kOk);
}

// GoogleTest runs this even when SetUp stopped at a failed assertion, hence the check of system_.
void InputTest::TearDown() {
    for (plat::InputDevice* device : devices_) {
        device->Release();
    }
    devices_.clear();
    if (system_) {
        system_->Release();
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

// Hands the test's reference over to TearDown, which releases it; the test must not release the
// device itself.
plat::InputDevice* InputTest::Keep(plat::InputDevice* device) {
    devices_.push_back(device);
    return device;
}

// Format, cooperative level and buffer size are set before Acquire, so the device comes back ready
// to read. Any guid but the keyboard's gets the mouse format. The answer is null when no device
// was created.
plat::InputDevice* InputTest::OpenSystemDevice(const plat::Guid& guid, uint32_t buffer_size) {
    plat::InputDevice* device = nullptr;
    EXPECT_EQ(system_->CreateDevice(guid, &device), plat::kOk);
    if (!device) {
        return nullptr;
    }
    Keep(device);
    EXPECT_EQ(device->SetDataFormat(guid == plat::kGuidSysKeyboard ? &plat::kDataFormatKeyboard
                                                                    : &plat::kDataFormatMouse),
              plat::kOk);
    EXPECT_EQ(device->SetCooperativeLevel(&window_token_, plat::kSclNonExclusive | plat::kSclForeground),
              plat::kOk);
    plat::PropDword size{{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice}, buffer_size};
    EXPECT_EQ(device->SetProperty(plat::kPropBufferSize, &size.header), plat::kOk);
    EXPECT_EQ(device->Acquire(), plat::kOk);
    return device;
}

plat::InputDevice* InputTest::OpenMapped(const plat::Guid& guid, plat::ActionFormat* format) {
    plat::InputDevice* device = nullptr;
    EXPECT_EQ(system_->CreateDevice(guid, &device), plat::kOk);
    if (!device) {
        return nullptr;
    }
    Keep(device);
    EXPECT_EQ(device->SetCooperativeLevel(&window_token_, 6), plat::kOk);
    plat::PropDword dead{{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice}, 500};
    // Tests for success in general, not kOk, because a device without absolute axes has nothing to
    // set.
    EXPECT_TRUE(plat::InputSucceeded(device->SetProperty(plat::kPropDeadZone, &dead.header)));
    // Building writes the mapping into the format's rows, and SetActionMap then takes it from
    // there, so the order is fixed.
    EXPECT_TRUE(plat::InputSucceeded(device->BuildActionMap(format, nullptr, 0)));
    EXPECT_EQ(device->SetActionMap(format, nullptr, 0), plat::kOk);
    EXPECT_EQ(device->Acquire(), plat::kOk);
    return device;
}

// Counts controllers from 0 and skips the two system devices: index 0 waits for the third device.
// With too few devices the guid stays zero.
plat::Guid InputTest::PadGuid(int index) {
    // Enumeration reports the keyboard and the mouse first.
    struct Found {
        int wanted;
        int seen = 0;
        plat::Guid guid{};
    } found{index + 2};
    // A throwaway table, so that the search cannot disturb a format the test is using.
    std::vector<plat::InputAction> actions = PadActions();
    plat::ActionFormat format = MakeFormat(&actions);
    system_->EnumDevicesBySemantics(
        nullptr, &format,
        [](const plat::DeviceInstance* info, plat::InputDevice*, uint32_t, uint32_t, void* ref) {
            Found* f = static_cast<Found*>(ref);
            // Compares before counting up, so `seen` is the zero-based position of the device now
            // being reported.
            if (f->seen++ == f->wanted) {
                f->guid = info->guid_instance;
                return plat::kEnumStop;
            }
            return plat::kEnumContinue;
        },
        &found, 0);
    return found.guid;
}

}  // namespace inputtest
