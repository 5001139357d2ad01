/*
 * Drives keyboard devices with injected SDL events and checks the two ways of reading them: the
 * immediate state, one byte per key code, and the buffered list of changes. Both come from the
 * same events but follow different rules. The state tracks keys even while a device is not
 * acquired, whereas the buffer records only during an acquisition and has a fixed capacity. Other
 * tests cover the order of set-up calls, cooperative levels, loss of focus and reading through an
 * action map. The order in which events are pushed matters, because each test compares results
 * with that sequence.
 */
#include "input_support.h"

#include <algorithm>

namespace inputtest {
namespace {

using InputKeyboardTest = InputTest;

// Reads the whole key state. Without a result pointer the read must succeed; with one, the caller
// receives the code and judges it, which is how expected failures are tested.
std::vector<uint8_t> KeyState(plat::InputDevice* keyboard, plat::InputResult* result = nullptr) {
    // The 0xEE fill is neither up (0) nor down (0x80), so a byte the read failed to write stands
    // out.
    std::vector<uint8_t> state(256, 0xEE);
    plat::InputResult r = keyboard->GetDeviceState(256, state.data());
    if (result) {
        *result = r;
    } else {
        EXPECT_EQ(r, plat::kOk);
    }
    return state;
}

TEST_F(InputKeyboardTest, ImmediateStateFollowsPushedEvents) {
    plat::InputDevice* keyboard = OpenSystemDevice(plat::kGuidSysKeyboard, 0);
    std::vector<uint8_t> state = KeyState(keyboard);
    // All 256 bytes must have changed from the fill to 0, which proves that a read writes the
    // entire array and not only the pressed keys.
    EXPECT_EQ(std::count(state.begin(), state.end(), 0), 256);

    PushKey(SDL_SCANCODE_A, true);
    PushKey(SDL_SCANCODE_RCTRL, true);
    PushKey(SDL_SCANCODE_KP_ENTER, true);
    PushKey(SDL_SCANCODE_UNKNOWN, true);  // no key code: not reported
    state = KeyState(keyboard);
    EXPECT_EQ(state[plat::kDikA], 0x80);
    EXPECT_EQ(state[plat::kDikRControl], 0x80);
    EXPECT_EQ(state[plat::kDikNumpadEnter], 0x80);
    // The left and main-block twins must stay up: right Ctrl and keypad Enter have codes of their
    // own.
    EXPECT_EQ(state[plat::kDikLControl], 0);
    EXPECT_EQ(state[plat::kDikReturn], 0);
    // Four presses were pushed but only three have a code. Counting over the whole array also
    // catches an unknown key that lands on some other byte.
    EXPECT_EQ(std::count(state.begin(), state.end(), 0x80), 3);

    PushKey(SDL_SCANCODE_A, false);
    // A repeat of a held key must not disturb the state, and the single release that follows must
    // still clear it.
    PushKey(SDL_SCANCODE_KP_ENTER, true, /*repeat=*/true);
    PushKey(SDL_SCANCODE_KP_ENTER, false);
    state = KeyState(keyboard);
    EXPECT_EQ(state[plat::kDikA], 0);
    EXPECT_EQ(state[plat::kDikNumpadEnter], 0);
    EXPECT_EQ(state[plat::kDikRControl], 0x80);

    // A second keyboard object sees the same keys, including those pressed before it existed.
    plat::InputDevice* other = OpenSystemDevice(plat::kGuidSysKeyboard, 0);
    EXPECT_EQ(KeyState(other)[plat::kDikRControl], 0x80);
}

// Walks one device through its life: format, acquire, read, unacquire. Each call is also tried at
// a point where it must be refused, so the order of the lines is part of the test.
TEST_F(InputKeyboardTest, ReadsNeedAnAcquiredDeviceAndTheRightSize) {
    plat::InputDevice* keyboard = nullptr;
    ASSERT_EQ(system_->CreateDevice(plat::kGuidSysKeyboard, &keyboard), plat::kOk);
    Keep(keyboard);
    uint8_t state[256];
    EXPECT_EQ(keyboard->Acquire(), plat::kErrInvalidParam);  // no data format yet
    EXPECT_EQ(keyboard->SetDataFormat(&plat::kDataFormatMouse), plat::kErrInvalidParam);
    ASSERT_EQ(keyboard->SetDataFormat(&plat::kDataFormatKeyboard), plat::kOk);
    EXPECT_EQ(keyboard->GetDeviceState(256, state), plat::kErrNotAcquired);
    EXPECT_EQ(keyboard->Acquire(), plat::kOk);  // default level: non-exclusive background
    // Acquiring twice is not an error and is not counted: a single Unacquire below is enough to
    // release the device.
    EXPECT_EQ(keyboard->Acquire(), plat::kNoEffect);
    // One byte short is refused outright; the state is not cut to fit.
    EXPECT_EQ(keyboard->GetDeviceState(255, state), plat::kErrInvalidParam);
    EXPECT_EQ(keyboard->GetDeviceState(256, nullptr), plat::kErrInvalidParam);
    EXPECT_EQ(keyboard->Poll(), plat::kNoEffect);
    // Format and cooperative level are fixed while the device is acquired. Code that wants to
    // change them has to call Unacquire first.
    EXPECT_EQ(keyboard->SetDataFormat(&plat::kDataFormatKeyboard), plat::kErrAcquired);
    EXPECT_EQ(keyboard->SetCooperativeLevel(&window_token_, 6), plat::kErrAcquired);
    EXPECT_EQ(keyboard->Unacquire(), plat::kOk);
    EXPECT_EQ(keyboard->Unacquire(), plat::kNoEffect);
    // Unacquire keeps the format but ends reading, so the same call that was valid before now
    // fails.
    EXPECT_EQ(keyboard->GetDeviceState(256, state), plat::kErrNotAcquired);
    EXPECT_EQ(keyboard->Poll(), plat::kErrNotAcquired);
}

// The device is never acquired here, because SetCooperativeLevel would then return kErrAcquired
// for every row and hide the result being tested.
TEST_F(InputKeyboardTest, CooperativeLevels) {
    plat::InputDevice* keyboard = nullptr;
    ASSERT_EQ(system_->CreateDevice(plat::kGuidSysKeyboard, &keyboard), plat::kOk);
    Keep(keyboard);
    using namespace plat;
    // Accepted rows have one of exclusive and non-exclusive plus one of foreground and background.
    // Having neither or both of a pair is refused. A null window passes only with non-exclusive
    // background, kSclNoWinKey is refused with background, and the extra bit 0x40 spoils an
    // otherwise valid row.
    const struct {
        uint32_t flags;
        bool window;
        InputResult expected;
    } cases[] = {
        {kSclNonExclusive | kSclForeground, true, kOk},
        {kSclNonExclusive | kSclBackground, true, kOk},
        {kSclNonExclusive | kSclBackground, false, kOk},
        {kSclExclusive | kSclForeground, true, kOk},
        {kSclNonExclusive | kSclForeground | kSclNoWinKey, true, kOk},
        {kSclNonExclusive | kSclForeground, false, kErrInvalidParam},
        {kSclExclusive | kSclBackground, false, kErrInvalidParam},
        {kSclNonExclusive | kSclBackground | kSclNoWinKey, true, kErrInvalidParam},
        {kSclNonExclusive, true, kErrInvalidParam},
        {kSclForeground, true, kErrInvalidParam},
        {kSclExclusive | kSclNonExclusive | kSclForeground, true, kErrInvalidParam},
        {kSclNonExclusive | kSclForeground | kSclBackground, true, kErrInvalidParam},
        {kSclNonExclusive | kSclForeground | 0x40, true, kErrInvalidParam},
    };
    for (const auto& c : cases) {
        // The flags are printed in hex on failure, since all rows share this one line and could
        // not be told apart otherwise.
        EXPECT_EQ(keyboard->SetCooperativeLevel(c.window ? &window_token_ : nullptr, c.flags), c.expected)
            << "flags 0x" << std::hex << c.flags << " window " << c.window;
    }
}

TEST_F(InputKeyboardTest, BufferedDataCarriesKeyCodesSequenceAndTime) {
    plat::InputDevice* keyboard = OpenSystemDevice(plat::kGuidSysKeyboard, 8);
    plat::InputDevice* mouse = OpenSystemDevice(plat::kGuidSysMouse, 8);
    // Taken before the first push and again after the last, so the two readings bracket every
    // event time.
    uint32_t before = SDL_GetTicks();
    PushKey(SDL_SCANCODE_UP, true);
    PushKey(SDL_SCANCODE_UP, true, /*repeat=*/true);  // auto-repeat: no element
    PushMouseButton(SDL_BUTTON_LEFT, true);
    PushKey(SDL_SCANCODE_UP, false);
    PushKey(SDL_SCANCODE_UP, false);  // already up: no element
    uint32_t after = SDL_GetTicks();

    std::vector<plat::DeviceObjectData> keys = Drain(keyboard);
    std::vector<plat::DeviceObjectData> buttons = Drain(mouse);
    // Five events went in. The repeat and the second release change nothing, which leaves two key
    // changes and one mouse button.
    ASSERT_EQ(keys.size(), 2u);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(keys[0].ofs, plat::kDikUp);
    EXPECT_EQ(keys[0].data, 0x80u);
    EXPECT_EQ(keys[1].ofs, plat::kDikUp);
    EXPECT_EQ(keys[1].data, 0u);
    EXPECT_EQ(keys[0].app_data, 0u);
    // One sequence across devices, in event order.
    EXPECT_LT(keys[0].sequence, buttons[0].sequence);
    // The click was pushed between the key press and its release, so its number must fall between
    // theirs although it sits in another device's buffer. This lets a caller merge several devices
    // into one order.
    EXPECT_LT(buttons[0].sequence, keys[1].sequence);
    // These comparisons allow equality because SDL ticks are whole milliseconds, and all the
    // events can fall within the same one.
    EXPECT_LE(before, keys[0].timestamp);
    EXPECT_LE(keys[0].timestamp, keys[1].timestamp);
    EXPECT_LE(keys[1].timestamp, after);
    // Read elements are gone.
    EXPECT_TRUE(Drain(keyboard).empty());
}

// Three keys pressed and released make six events for a buffer of four. The first four stay, and
// both events of key 3 are dropped.
TEST_F(InputKeyboardTest, FullBufferKeepsTheOldestAndReportsTheOverflowOnce) {
    plat::InputDevice* keyboard = OpenSystemDevice(plat::kGuidSysKeyboard, 4);
    const SDL_Scancode keys[] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3};
    for (SDL_Scancode key : keys) {
        PushKey(key, true);
        PushKey(key, false);
    }
    // Read in two pieces: the overflow is reported with the first read.
    plat::DeviceObjectData data[4];
    // Goes in as the room available and comes out as the number delivered, so it has to be set
    // again before each call.
    uint32_t count = 3;
    // An overflow still delivers data: the code is a warning and the three elements are valid, so
    // a caller must not discard them.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof data[0], data, &count, 0), plat::kBufferOverflow);
    ASSERT_EQ(count, 3u);
    count = 3;
    EXPECT_EQ(keyboard->GetDeviceData(sizeof data[0], data + 3, &count, 0), plat::kOk);
    // Four were kept and three have been read, so one is left even though three were asked for.
    ASSERT_EQ(count, 1u);
    const uint32_t expected[4][2] = {{plat::kDik1, 0x80}, {plat::kDik1, 0}, {plat::kDik2, 0x80}, {plat::kDik2, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data[i].ofs, expected[i][0]) << i;
        EXPECT_EQ(data[i].data, expected[i][1]) << i;
    }
    EXPECT_LT(data[0].sequence, data[3].sequence);
    plat::InputResult result;
    // Reading from the emptied buffer gives kOk, which shows that the overflow mark was cleared by
    // the first read and does not return.
    EXPECT_TRUE(Drain(keyboard, &result).empty());
    EXPECT_EQ(result, plat::kOk);
    // The state still saw every event.
    EXPECT_EQ(KeyState(keyboard)[plat::kDik3], 0);
}

TEST_F(InputKeyboardTest, BufferSizeProperty) {
    plat::InputDevice* keyboard = OpenSystemDevice(plat::kGuidSysKeyboard, 0);
    plat::DeviceObjectData data[2];
    uint32_t count = 2;
    // A buffer size of 0 means no buffering, so buffered reads fail although the device is
    // acquired and its immediate state can be read.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof data[0], data, &count, 0), plat::kErrNotBuffered);
    // The element size is checked before buffering, as this call gives a different error on the
    // same unbuffered device.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof data[0] - 4, data, &count, 0), plat::kErrInvalidParam);

    plat::PropDword size{{sizeof(plat::PropDword), sizeof(plat::PropHeader), 0, plat::kPhDevice}, 32};
    // The size can only change while the device is not acquired. The same request succeeds after
    // Unacquire.
    EXPECT_EQ(keyboard->SetProperty(plat::kPropBufferSize, &size.header), plat::kErrAcquired);
    keyboard->Unacquire();
    EXPECT_EQ(keyboard->SetProperty(plat::kPropBufferSize, &size.header), plat::kOk);
    // Cleared first, so the 32 found afterwards must have been written by GetProperty.
    size.data = 0;
    EXPECT_EQ(keyboard->GetProperty(plat::kPropBufferSize, &size.header), plat::kOk);
    EXPECT_EQ(size.data, 32u);
    // The buffer belongs to the whole device, so addressing it through a single key is refused.
    size.header.how = plat::kPhByOffset;
    size.header.obj = plat::kDikA;
    EXPECT_EQ(keyboard->SetProperty(plat::kPropBufferSize, &size.header), plat::kErrInvalidParam);
    // Addresses the device correctly again but claims the size of a range structure, which leaves
    // the size as the only fault.
    size.header = {sizeof(plat::PropRange), sizeof(plat::PropHeader), 0, plat::kPhDevice};
    EXPECT_EQ(keyboard->SetProperty(plat::kPropBufferSize, &size.header), plat::kErrInvalidParam);
    // The header is still the wrong one from above, yet the error is kErrUnsupported, so an
    // unknown property is recognised before its header is judged.
    EXPECT_EQ(keyboard->SetProperty(99, &size.header), plat::kErrUnsupported);
}

// B is buffered and then lost, C arrives between the two acquisitions, and only D is delivered.
TEST_F(InputKeyboardTest, NothingIsBufferedWhileNotAcquired) {
    plat::InputDevice* keyboard = OpenSystemDevice(plat::kGuidSysKeyboard, 8);
    PushKey(SDL_SCANCODE_B, true);
    keyboard->Unacquire();
    PushKey(SDL_SCANCODE_C, true);
    ASSERT_EQ(keyboard->Acquire(), plat::kOk);  // a fresh acquisition starts empty
    PushKey(SDL_SCANCODE_D, true);
    std::vector<plat::DeviceObjectData> data = Drain(keyboard);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].ofs, plat::kDikD);
    std::vector<uint8_t> state = KeyState(keyboard);
    // B and C are missing from the buffer but still held, so the state shows them. After acquiring
    // again, a caller should read the state to learn which keys are already down.
    EXPECT_EQ(state[plat::kDikB], 0x80);
    EXPECT_EQ(state[plat::kDikC], 0x80);
}

// Two objects for the same keyboard differ only in cooperative level, so any difference in their
// behaviour comes from that.
TEST_F(InputKeyboardTest, LosingTheFocusTakesForegroundDevicesOnly) {
    plat::InputDevice* foreground = OpenSystemDevice(plat::kGuidSysKeyboard, 8);
    plat::InputDevice* background = nullptr;
    ASSERT_EQ(system_->CreateDevice(plat::kGuidSysKeyboard, &background), plat::kOk);
    Keep(background);
    background->SetDataFormat(&plat::kDataFormatKeyboard);
    ASSERT_EQ(background->SetCooperativeLevel(nullptr, plat::kSclNonExclusive | plat::kSclBackground), plat::kOk);
    ASSERT_EQ(background->Acquire(), plat::kOk);

    PushFocus(false);
    PushKey(SDL_SCANCODE_E, true);
    plat::InputResult result;
    KeyState(foreground, &result);
    // The loss is reported as kErrInputLost just once. The next read gives kErrNotAcquired, so a
    // caller has to accept either code as a reason to acquire again.
    EXPECT_EQ(result, plat::kErrInputLost);
    KeyState(foreground, &result);
    EXPECT_EQ(result, plat::kErrNotAcquired);
    // Retrying is pointless until the focus returns; the same call succeeds after PushFocus(true).
    EXPECT_EQ(foreground->Acquire(), plat::kErrOtherAppHasPrio);
    EXPECT_EQ(KeyState(background)[plat::kDikE], 0x80);

    PushFocus(true);
    EXPECT_EQ(foreground->Acquire(), plat::kOk);
    // E was pressed while this device was cut off, yet it shows as held, because the key state is
    // kept up to date regardless of who has acquired the device.
    EXPECT_EQ(KeyState(foreground)[plat::kDikE], 0x80);
}

// With an action map, data is addressed by row in the action table and no longer by key code.
TEST_F(InputKeyboardTest, ActionMapReportsActionsOfKeys) {
    std::vector<plat::InputAction> actions = PadActions();
    plat::ActionFormat format = MakeFormat(&actions);
    plat::InputDevice* keyboard = OpenMapped(plat::kGuidSysKeyboard, &format);

    // The keyboard took the keyboard semantics (table rows 21 to 34) and nothing else.
    for (size_t a = 0; a < actions.size(); ++a) {
        // Both ends are included, so 14 rows belong to the keyboard. All others must stay unmapped
        // with a null GUID.
        bool keyboard_row = a >= 21 && a <= 34;
        EXPECT_EQ(actions[a].how, keyboard_row ? plat::kAhDefault : plat::kAhUnmapped) << a;
        EXPECT_EQ(actions[a].guid_instance, keyboard_row ? plat::kGuidSysKeyboard : plat::kGuidNull) << a;
    }
    // The object id joins the button type with the key code as instance number, so the mapped key
    // can be read back from the row.
    EXPECT_EQ(actions[21].obj_id, plat::kDftPshButton | plat::DftMakeInstance(plat::kDikUp));

    PushKey(SDL_SCANCODE_UP, true);
    PushKey(SDL_SCANCODE_Q, true);  // no action
    PushKey(SDL_SCANCODE_ESCAPE, true);
    PushKey(SDL_SCANCODE_UP, false);
    std::vector<plat::DeviceObjectData> data = Drain(keyboard);
    // Four events were pushed, but Q has no row and is left out.
    ASSERT_EQ(data.size(), 3u);
    // Here ofs is the row index, 21 for the Up key, while app_data carries the value the table
    // gives that row: 1 for row 21 and 14 for row 34.
    EXPECT_EQ(data[0].ofs, 21u);
    EXPECT_EQ(data[0].app_data, 1u);
    EXPECT_EQ(data[0].data, 0x80u);
    EXPECT_EQ(data[1].ofs, 34u);
    EXPECT_EQ(data[1].app_data, 14u);
    EXPECT_EQ(data[2].app_data, 1u);
    EXPECT_EQ(data[2].data, 0u);

    // Filled with a pattern so that a 0 proves the slot was written, including slots of actions
    // this device does not serve.
    std::vector<uint32_t> values(actions.size(), 0xEEEEEEEE);
    ASSERT_EQ(keyboard->GetDeviceState(format.data_size, values.data()), plat::kOk);
    EXPECT_EQ(values[34], 0x80u);  // Escape still held
    EXPECT_EQ(values[21], 0u);
    EXPECT_EQ(values[0], 0u);  // not mapped here
    // 256 is the size of the plain keyboard format. Once the action map is set, only the map's own
    // data size is accepted.
    EXPECT_EQ(keyboard->GetDeviceState(256, values.data()), plat::kErrInvalidParam);
}

}  // namespace
}  // namespace inputtest
