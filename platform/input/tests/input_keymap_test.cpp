/*
 * Checks ScanCodeFromSdl, which turns an SDL scancode into a one-byte keyboard code, with 0
 * meaning that the key has none. The first test pins chosen keys to exact codes, the second feeds
 * it values with no code, and the third sweeps the whole SDL range for clashes. The function keeps
 * nothing between these calls, so the tests need no fixture and can run in any order.
 */
#include "platform/input.h"

#include <SDL2/SDL_keyboard.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

TEST(InputKeyMap, SdlScancodesBecomeKeyboardScanCodes) {
    // An extended code is the plain one plus 0x80: Return is 0x1C and keypad Enter 0x9C, slash is
    // 0x35 and keypad divide 0xB5.
    const std::pair<SDL_Scancode, uint8_t> cases[] = {
        // main block
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F}, {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_SLASH, 0x35},
        {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
        // function keys: F11 and F12 are not next to F10
        {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_F13, 0x64},
        // modifiers: the right-hand ones are extended codes
        {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD},
        // navigation block and arrows
        {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_END, 0xCF},
        {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_SCROLLLOCK, 0x46},
        // keypad: Enter and divide are extended, the digits are not
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
        // ISO and Japanese keys
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
        {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
        {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    };
    for (const auto& [sdl, code] : cases) {
        EXPECT_EQ(plat::ScanCodeFromSdl(sdl), code) << SDL_GetScancodeName(sdl);
    }
}

TEST(InputKeyMap, KeysWithoutCodeAndOutOfRangeGiveZero) {
    // The casts to int let real scancodes share a list with -1 and 100000, which no SDL_Scancode
    // names. SDL_NUM_SCANCODES is the first value past the end, so it catches an off-by-one in a
    // range check.
    for (int sdl : {int(SDL_SCANCODE_UNKNOWN), int(SDL_SCANCODE_F24), int(SDL_SCANCODE_KP_HEXADECIMAL), -1,
                    int(SDL_NUM_SCANCODES), 100000}) {
        EXPECT_EQ(plat::ScanCodeFromSdl(sdl), 0) << sdl;
    }
}

TEST(InputKeyMap, NoTwoKeysShareACodeExceptKnownAliases) {
    // Two SDL names for one physical key each.
    const std::set<std::pair<int, int>> aliases = {
        {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH},
        {SDL_SCANCODE_MUTE, SDL_SCANCODE_AUDIOMUTE},
    };
    // Keeps the lowest scancode seen for each code. The sweep runs upward, so an alias pair must
    // list its smaller scancode first to be found.
    std::map<uint8_t, int> first;
    int mapped = 0;
    for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
        uint8_t code = plat::ScanCodeFromSdl(sdl);
        if (code == 0) {
            continue;
        }
        ++mapped;
        // When the code is already present, emplace leaves the old entry alone and `it` points to
        // it, so it->second is the earlier key of the clash.
        auto [it, fresh] = first.emplace(code, sdl);
        if (!fresh) {
            EXPECT_TRUE(aliases.count({it->second, sdl}))
                << SDL_GetScancodeName(SDL_Scancode(it->second)) << " and "
                << SDL_GetScancodeName(SDL_Scancode(sdl)) << " both give 0x" << std::hex << int(code);
        }
    }
    // Guards against a table that is nearly empty, which would pass the clash check without
    // effort. Aliases are counted twice here, since mapped goes up before the clash test.
    EXPECT_GE(mapped, 104);  // at least a full PC keyboard
}

}  // namespace
