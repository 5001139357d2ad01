// The input object's pads over the input layer: a virtual joystick attached before the input
// object fills pad slot 0, and its buttons, hat and axes reach the pad's record.
#include "common/lwk_env.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "kernel/lwk_track.h"
#include "lwk_test_heap.h"

#include "platform/input.h"
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(InputPads, AVirtualJoystickFillsPadSlotZero) {
    auto heaps = std::make_unique<lwktest::ScopedHeaps>(2u << 20);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 6;
    desc.nbuttons = 12;
    desc.nhats = 1;
    desc.name = "Stick";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);

    ASSERT_EQ(LwkCreateInput(nullptr), 1);
    ASSERT_EQ(LwkGetPadCount(), 1);
    auto* pad = static_cast<LwkPad*>(LwkGetInputDevice(0));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(LwkGetInputDevice(1), nullptr);

    SDL_JoystickSetVirtualButton(stick, 0, 1); // button 0: bit 7
    SDL_JoystickSetVirtualButton(stick, 2, 1); // button 2: bit 4
    SDL_JoystickSetVirtualButton(stick, 11, 1); // button 11: bit 17
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFT);
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    SDL_JoystickSetVirtualAxis(stick, 2, -32768);
    SDL_JoystickSetVirtualAxis(stick, 5, -32768);
    LwkPollInput();
    const LwkPadRecord* r = pad->GetState();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->buttons, (1u << 7) | (1u << 4) | (1u << 17) | (1u << 3));
    EXPECT_EQ(r->x, 255);
    EXPECT_EQ(r->y, -255) << "y negated";
    EXPECT_EQ(r->z, -255);
    EXPECT_EQ(r->twist, 255) << "twist negated";
    EXPECT_EQ(pad->IsDecide(), 1) << "button 2 on its press";

    // A track condition of kind 1 holds on the press of device 0's bit; not on a bit not down,
    // another device or a bit outside the pad's.
    LwkTrackBinding binding{};
    LwkTrackItem condition{};
    condition.kind = 1;
    struct Case {
        int32_t device, bit;
        int holds;
    };
    SDL_JoystickSetVirtualButton(stick, 1, 1); // button 1: bit 8, pressed on the next poll
    LwkPollInput();
    for (const Case& c : {Case{0, 8, 1}, Case{0, 9, 0}, Case{1, 8, 0}, Case{0, 40, 0}, Case{8, 8, 0}}) {
        condition.a = c.device;
        condition.b = c.bit;
        EXPECT_EQ(LwkTrackTestCondition(&binding, &condition), c.holds) << c.device << "/" << c.bit;
    }

    LwkDestroyInput();
    EXPECT_EQ(LwkGetPadCount(), 0);
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

} // namespace

namespace {

intptr_t PlainProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return plat::DefWindowProc(window, message, wparam, lparam);
}

TEST(InputWindow, TheMouseIsScaledToTheScreenAndReadOnlyWithTheFocus) {
    auto heaps = std::make_unique<lwktest::ScopedHeaps>(2u << 20);
    LwkEnv* env = new LwkEnv(8, 0);
    LwkSetEnv(env);
    env->SetScreenSize(100, 50);
    plat::ShutdownWindowSystem();
    ASSERT_TRUE(plat::SetWindowBackend(plat::WindowBackend::kHeadless));
    plat::WindowClass windowClass{"LwkInputTest", PlainProc, nullptr};
    ASSERT_TRUE(plat::RegisterWindowClass(&windowClass));
    plat::Window* window = plat::CreateWindowEx(0, "LwkInputTest", "input", 0, 0, 0, 200, 100, nullptr, nullptr,
                                                nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    plat::ShowWindow(window, plat::kSwShow);
    ASSERT_EQ(LwkCreateInput(window), 1);
    LwkMouse* mouse = LwkGetMouse();
    ASSERT_NE(mouse, nullptr);

    // Twice the screen's size: the position is halved, and the cursor set goes back doubled.
    LwkSetCursor(30.0f, 20.0f);
    int32_t px = 0, py = 0;
    ASSERT_TRUE(plat::InputGetCursorPos(&px, &py));
    EXPECT_EQ(px, 60);
    EXPECT_EQ(py, 40);
    LwkPollInput();
    float x = 0, y = 0;
    mouse->GetPosition(&x, &y, nullptr);
    EXPECT_FLOAT_EQ(x, 30.0f);
    EXPECT_FLOAT_EQ(y, 20.0f);

    // Without the focus nothing is read.
    ASSERT_TRUE(plat::InjectWindowEvent(window, {plat::WindowEvent::kFocusLost, 0, false}));
    LwkSetCursor(10.0f, 10.0f);
    LwkPollInput();
    mouse->GetPosition(&x, &y, nullptr);
    EXPECT_FLOAT_EQ(x, 30.0f);

    LwkShowCursor(0);
    EXPECT_FALSE(plat::IsPointerShown());
    LwkShowCursor(1);
    EXPECT_TRUE(plat::IsPointerShown());

    LwkDestroyInput();
    plat::DestroyWindow(window);
    plat::ShutdownWindowSystem();
    LwkSetEnv(nullptr);
    delete env;
}

} // namespace
