// Test helpers: pushed SDL events, virtual controllers and the pad table the game's pad server uses.
#pragma once

#include "platform/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace inputtest {

void PushKey(SDL_Scancode scancode, bool down, bool repeat = false);
void PushMotion(int32_t x, int32_t y, int32_t xrel, int32_t yrel, uint32_t window = 0);
void PushMouseButton(uint8_t button, bool down);
void PushWheel(int32_t notches, bool flipped = false);
void PushFocus(bool gained);

// A virtual controller attached for one test: a gamepad with SDL's standard layout, or a raw
// joystick with the given axes, buttons and hats. Values set here reach the devices at the next
// Poll (or event pump).
class VirtualPad {
public:
    static VirtualPad Gamepad(const char* name);
    static VirtualPad Raw(const char* name, int axes, int buttons, int hats);
    VirtualPad(VirtualPad&& other) noexcept;
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;
    ~VirtualPad();

    SDL_JoystickID instance() const { return instance_; }
    void Axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(handle_, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(handle_, button, down ? 1 : 0); }
    void Hat(int hat, uint8_t value) { SDL_JoystickSetVirtualHat(handle_, hat, value); }
    void Detach();

private:
    explicit VirtualPad(const SDL_VirtualJoystickDesc& desc);
    SDL_JoystickID instance_ = -1;
    SDL_Joystick* handle_ = nullptr;
};

// The action table of the game's pad server: (app data, semantic).
std::vector<plat::InputAction> PadActions();
plat::ActionFormat MakeFormat(std::vector<plat::InputAction>* actions, uint32_t buffer_size = 16);

// Reads every buffered element (up to 64).
std::vector<plat::DeviceObjectData> Drain(plat::InputDevice* device, plat::InputResult* result = nullptr);

// Starts SDL's joystick subsystem for the test's own use and an input system.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A device made ready to read: keyboard or mouse format, non-exclusive foreground.
    plat::InputDevice* OpenSystemDevice(const plat::Guid& guid, uint32_t buffer_size);
    // A device set up as the pad server does: co-operative level, dead zone 500, action map.
    plat::InputDevice* OpenMapped(const plat::Guid& guid, plat::ActionFormat* format);
    plat::InputDevice* Keep(plat::InputDevice* device);
    plat::Guid PadGuid(int index);

    plat::InputSystem* system_ = nullptr;
    std::vector<plat::InputDevice*> devices_;
    int window_token_ = 0;  // stands for the window handle
};

}  // namespace inputtest
