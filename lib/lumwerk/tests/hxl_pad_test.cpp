// The keyboard-and-mouse pad emulation: the key table and mouse sticks, and the poll over the input
// layer with pushed SDL events.
#include "kx/kx_g20/hxl_key_pad.h"

#include "kx/kx_g20/hxl_shader_cache.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// A keyboard snapshot indexed by key code, where 0x80 marks a key that is down and 0 one that is
// up.
struct Keys {
    uint8_t state[256] = {};
    Keys(std::initializer_list<uint8_t> down) {
        for (uint8_t key : down) {
            state[key] = 0x80;
        }
    }
};

// Motion data is signed but travels in an unsigned field, so callers pass a negative movement as
// uint32_t(-4).
plat::DeviceObjectData Event(uint32_t offset, uint32_t data) {
    plat::DeviceObjectData event{};
    event.ofs = offset;
    event.data = data;
    return event;
}

constexpr uint8_t kReturn = 0x1C, kZ = 0x2C, kX = 0x2D, kNumpad4 = 0x4B, kNumpad6 = 0x4D, kNumpad8 = 0x48,
                  kUp = 0xC8, kEscape = 0x01, kL = 0x26;

struct Step {
    const char* name;
    std::vector<uint8_t> keys;
    std::vector<plat::DeviceObjectData> events;
    // Pressed holds the bits that are new since the previous step, released those that have gone.
    // Going from 0x100 to 0x3 gives pressed 0x3 and released 0x100, so reordering the steps
    // changes the expected values.
    uint32_t buttons, pressed, released;
    // Motion counts five per unit and is limited to -100 and 100: -4 gives -20, and 30 gives 150,
    // cut to 100. An x of 8000 gives 40000, which does not fit in int16_t, so the limit must apply
    // before narrowing or the sign would flip.
    int16_t stick1X, stick1Y, stick2X, stick2Y;
};

} // namespace

// One pad fed frame by frame; the mouse-button flags carry over between frames.
TEST(HxlKeyPad, KeyTableAndMouseSticks) {
    const uint32_t left = plat::kMouseOffsetButton0;
    const uint32_t right = plat::kMouseOffsetButton0 + 1;
    const Step steps[] = {
        {"mouse buttons up", {}, {Event(left, 0), Event(right, 0)}, 0, 0, 0, 0, 0, 0, 0},
        {"Return alone: the Z row clears bit 0x1", {kReturn}, {}, 0x100, 0x100, 0, 0, 0, 0, 0},
        {"Z and X", {kZ, kX}, {}, 0x3, 0x3, 0x100, 0, 0, 0, 0},
        {"Z released", {kX}, {}, 0x2, 0, 0x1, 0, 0, 0, 0},
        {"Escape: the Back and X rows clear bit 0x2 again", {kEscape, kUp}, {}, 0x10, 0x10, 0x2, 0, 0, 0, 0},
        {"Numpad 4 and 6 both down", {kNumpad4, kNumpad6, kNumpad8, kL}, {}, 0, 0, 0x10, -100, 100, 0, -100},
        {"motion without a button moves nothing", {}, {Event(plat::kMouseOffsetX, 30)}, 0, 0, 0, 0, 0, 0, 0},
        {"left button, x 30", {}, {Event(left, 0x80), Event(plat::kMouseOffsetX, 30)}, 0, 0, 0, 100, 0, 0, 0},
        {"x -4 (the left flag held)", {}, {Event(plat::kMouseOffsetX, uint32_t(-4))}, 0, 0, 0, -20, 0, 0, 0},
        {"x 8,000 stays positive", {}, {Event(plat::kMouseOffsetX, 8000)}, 0, 0, 0, 100, 0, 0, 0},
        {"x -8,000", {}, {Event(plat::kMouseOffsetX, uint32_t(-8000))}, 0, 0, 0, -100, 0, 0, 0},
        {"last x event wins; y inverted",
         {},
         {Event(plat::kMouseOffsetX, 50), Event(plat::kMouseOffsetX, 2), Event(plat::kMouseOffsetY, 3)},
         0, 0, 0, 10, -15, 0, 0},
        {"motion overrides the keys of its axis",
         {kNumpad4},
         {Event(plat::kMouseOffsetY, uint32_t(-1))},
         0, 0, 0, -100, 5, 0, 0},
        {"right button drives stick 2 too",
         {},
         {Event(right, 0x80), Event(plat::kMouseOffsetX, 4)},
         0, 0, 0, 20, 0, 20, 0},
        {"buttons released", {}, {Event(left, 0), Event(right, 0), Event(plat::kMouseOffsetX, 4)}, 0, 0, 0, 0, 0, 0, 0},
    };
    LwkKeyPadRecord pad{};
    // A recognisable pattern in a field the update must leave alone, checked after every step.
    pad.reserved = 0x5A5A5A5Au;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Keys start from all up in each step. Only the record and the mouse-button flags link one
        // frame to the next.
        Keys keys({});
        for (uint8_t key : step.keys) {
            keys.state[key] = 0x80;
        }
        // The update returns the same button word that it stores in the record.
        EXPECT_EQ(LwkUpdateKeyPadFrom(&pad, keys.state, step.events.data(), uint32_t(step.events.size())),
                  step.buttons);
        EXPECT_EQ(pad.buttons, step.buttons);
        EXPECT_EQ(pad.pressed, step.pressed);
        EXPECT_EQ(pad.released, step.released);
        EXPECT_EQ(pad.stick1X, step.stick1X);
        EXPECT_EQ(pad.stick1Y, step.stick1Y);
        EXPECT_EQ(pad.stick2X, step.stick2X);
        EXPECT_EQ(pad.stick2Y, step.stick2Y);
        EXPECT_EQ(pad.reserved, 0x5A5A5A5Au);
    }
}

class HxlKeyPadPoll : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The address of a member serves as a non-null window handle. The event subsystem has to
        // be running first, and the debug input is set up last; TearDown undoes this in reverse.
        HxlInitKxPlatform(nullptr, &window_);
        ASSERT_EQ(HxlInitDebugInput(), 0);
    }
    void TearDown() override {
        HxlShutdownDebugInput();
        HxlInitKxPlatform(nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // SDL_PushEvent returns 1 only if the event was queued; 0 means that a filter dropped it. A
    // failed assertion here leaves just this helper, and the calling test runs on.
    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void Key(SDL_Scancode scancode, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        Push(e);
    }
    static void Button(uint8_t button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        Push(e);
    }
    static void Motion(int32_t xrel, int32_t yrel) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = xrel;
        e.motion.yrel = yrel;
        Push(e);
    }
    int window_ = 0;
};

TEST_F(HxlKeyPadPoll, MouseEventsReachTheRecordInTheNextPoll) {
    LwkKeyPadRecord* pad = HxlGetKeyPad(1);
    ASSERT_NE(pad, nullptr);
    // The record count is one past the last valid index, so it yields null.
    EXPECT_EQ(HxlGetKeyPad(HXL_KEY_PAD_RECORDS), nullptr);
    Key(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(HxlPollDebugInput(), 0);
    EXPECT_EQ(pad->buttons, 0x100u);
    EXPECT_EQ(pad->pressed, 0x100u);

    Button(SDL_BUTTON_LEFT, true);
    Motion(30, 0);
    EXPECT_EQ(HxlPollDebugInput(), 0);
    // The poll updates the record from the mouse events buffered earlier and fetches new ones
    // afterwards, so motion shows one poll late. The key above was visible in its own poll.
    EXPECT_EQ(pad->stick1X, 0); // fetched by this poll
    // Return is still held, so its bit stays in buttons but no longer counts as newly pressed.
    EXPECT_EQ(pad->pressed, 0u);
    EXPECT_EQ(HxlPollDebugInput(), 0);
    // 30 units make 150, limited to 100.
    EXPECT_EQ(pad->stick1X, 100);
    EXPECT_EQ(HxlPollDebugInput(), 0);
    EXPECT_EQ(pad->stick1X, 0); // nothing buffered since
    EXPECT_EQ(pad->buttons, 0x100u);
}

TEST_F(HxlKeyPadPoll, FailedKeyboardReadLeavesTheRecord) {
    LwkKeyPadRecord* pad = HxlGetKeyPad(1);
    Key(SDL_SCANCODE_Z, true);
    ASSERT_EQ(HxlPollDebugInput(), 0);
    ASSERT_EQ(pad->buttons, 0x1u);
    const LwkKeyPadRecord before = *pad;
    plat::InputDevice* keyboard = HxlGetDebugInputDevice(0);
    ASSERT_NE(keyboard, nullptr);
    // Makes the next keyboard read fail while the key events below are still queued.
    keyboard->Unacquire();
    Key(SDL_SCANCODE_Z, false);
    Key(SDL_SCANCODE_X, true);
    HxlPollDebugInput();
    // The whole record is compared: a failed read must not clear buttons or recompute the pressed
    // and released bits.
    EXPECT_EQ(std::memcmp(pad, &before, sizeof before), 0);
    // The poll re-acquired the keyboard: the next one reads it again.
    HxlPollDebugInput();
    EXPECT_EQ(pad->buttons, 0x2u);
    // The release of Z is reported relative to the record kept from before the failed read, so the
    // change is delayed and not lost.
    EXPECT_EQ(pad->released, 0x1u);
}
