// SDL scancodes (USB usage codes) to PC keyboard scan codes.

#include "platform/input.h"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace plat {
namespace {

// One row of the mapping, from an SDL key position to the code reported for it. A row only pairs
// two constants, so supporting another key means adding a row and changing no logic.
struct KeyPair {
    // Used directly as an array index when the table is built, so it must be at least 0 and below
    // SDL_NUM_SCANCODES.
    SDL_Scancode sdl;
    // One byte wide, so a code can index a 256-byte keyboard state without a range check. Brace
    // initialisation in a constant expression makes the compiler reject a constant that does not
    // fit in the byte.
    uint8_t code;
};

// Rows may stand in any order, because each is written to the slot its SDL scancode selects. Two
// scancodes may share a code: both MUTE and AUDIOMUTE give kDikMute, so the mapping cannot be
// inverted without choosing one. A scancode listed twice would silently keep the code of its last
// row. Keys left out report 0.
constexpr KeyPair kKeyPairs[] = {
    {SDL_SCANCODE_ESCAPE, kDikEscape},
    {SDL_SCANCODE_1, kDik1},
    {SDL_SCANCODE_2, kDik2},
    {SDL_SCANCODE_3, kDik3},
    {SDL_SCANCODE_4, kDik4},
    {SDL_SCANCODE_5, kDik5},
    {SDL_SCANCODE_6, kDik6},
    {SDL_SCANCODE_7, kDik7},
    {SDL_SCANCODE_8, kDik8},
    {SDL_SCANCODE_9, kDik9},
    {SDL_SCANCODE_0, kDik0},
    {SDL_SCANCODE_MINUS, kDikMinus},
    {SDL_SCANCODE_EQUALS, kDikEquals},
    {SDL_SCANCODE_BACKSPACE, kDikBack},
    {SDL_SCANCODE_TAB, kDikTab},
    {SDL_SCANCODE_Q, kDikQ},
    {SDL_SCANCODE_W, kDikW},
    {SDL_SCANCODE_E, kDikE},
    {SDL_SCANCODE_R, kDikR},
    {SDL_SCANCODE_T, kDikT},
    {SDL_SCANCODE_Y, kDikY},
    {SDL_SCANCODE_U, kDikU},
    {SDL_SCANCODE_I, kDikI},
    {SDL_SCANCODE_O, kDikO},
    {SDL_SCANCODE_P, kDikP},
    {SDL_SCANCODE_LEFTBRACKET, kDikLBracket},
    {SDL_SCANCODE_RIGHTBRACKET, kDikRBracket},
    {SDL_SCANCODE_RETURN, kDikReturn},
    {SDL_SCANCODE_LCTRL, kDikLControl},
    {SDL_SCANCODE_A, kDikA},
    {SDL_SCANCODE_S, kDikS},
    {SDL_SCANCODE_D, kDikD},
    {SDL_SCANCODE_F, kDikF},
    {SDL_SCANCODE_G, kDikG},
    {SDL_SCANCODE_H, kDikH},
    {SDL_SCANCODE_J, kDikJ},
    {SDL_SCANCODE_K, kDikK},
    {SDL_SCANCODE_L, kDikL},
    {SDL_SCANCODE_SEMICOLON, kDikSemicolon},
    {SDL_SCANCODE_APOSTROPHE, kDikApostrophe},
    {SDL_SCANCODE_GRAVE, kDikGrave},
    {SDL_SCANCODE_LSHIFT, kDikLShift},
    {SDL_SCANCODE_BACKSLASH, kDikBackslash},
    {SDL_SCANCODE_NONUSHASH, kDikBackslash},  // the same key position on ISO keyboards
    {SDL_SCANCODE_Z, kDikZ},
    {SDL_SCANCODE_X, kDikX},
    {SDL_SCANCODE_C, kDikC},
    {SDL_SCANCODE_V, kDikV},
    {SDL_SCANCODE_B, kDikB},
    {SDL_SCANCODE_N, kDikN},
    {SDL_SCANCODE_M, kDikM},
    {SDL_SCANCODE_COMMA, kDikComma},
    {SDL_SCANCODE_PERIOD, kDikPeriod},
    {SDL_SCANCODE_SLASH, kDikSlash},
    {SDL_SCANCODE_RSHIFT, kDikRShift},
    {SDL_SCANCODE_KP_MULTIPLY, kDikMultiply},
    {SDL_SCANCODE_LALT, kDikLMenu},
    {SDL_SCANCODE_SPACE, kDikSpace},
    {SDL_SCANCODE_CAPSLOCK, kDikCapital},
    {SDL_SCANCODE_F1, kDikF1},
    {SDL_SCANCODE_F2, kDikF2},
    {SDL_SCANCODE_F3, kDikF3},
    {SDL_SCANCODE_F4, kDikF4},
    {SDL_SCANCODE_F5, kDikF5},
    {SDL_SCANCODE_F6, kDikF6},
    {SDL_SCANCODE_F7, kDikF7},
    {SDL_SCANCODE_F8, kDikF8},
    {SDL_SCANCODE_F9, kDikF9},
    {SDL_SCANCODE_F10, kDikF10},
    {SDL_SCANCODE_NUMLOCKCLEAR, kDikNumLock},
    {SDL_SCANCODE_SCROLLLOCK, kDikScroll},
    {SDL_SCANCODE_KP_7, kDikNumpad7},
    {SDL_SCANCODE_KP_8, kDikNumpad8},
    {SDL_SCANCODE_KP_9, kDikNumpad9},
    {SDL_SCANCODE_KP_MINUS, kDikSubtract},
    {SDL_SCANCODE_KP_4, kDikNumpad4},
    {SDL_SCANCODE_KP_5, kDikNumpad5},
    {SDL_SCANCODE_KP_6, kDikNumpad6},
    {SDL_SCANCODE_KP_PLUS, kDikAdd},
    {SDL_SCANCODE_KP_1, kDikNumpad1},
    {SDL_SCANCODE_KP_2, kDikNumpad2},
    {SDL_SCANCODE_KP_3, kDikNumpad3},
    {SDL_SCANCODE_KP_0, kDikNumpad0},
    {SDL_SCANCODE_KP_PERIOD, kDikDecimal},
    {SDL_SCANCODE_NONUSBACKSLASH, kDikOem102},
    {SDL_SCANCODE_F11, kDikF11},
    {SDL_SCANCODE_F12, kDikF12},
    {SDL_SCANCODE_F13, kDikF13},
    {SDL_SCANCODE_F14, kDikF14},
    {SDL_SCANCODE_F15, kDikF15},
    {SDL_SCANCODE_INTERNATIONAL2, kDikKana},
    {SDL_SCANCODE_INTERNATIONAL1, kDikAbntC1},
    {SDL_SCANCODE_INTERNATIONAL4, kDikConvert},
    {SDL_SCANCODE_INTERNATIONAL5, kDikNoConvert},
    {SDL_SCANCODE_INTERNATIONAL3, kDikYen},
    {SDL_SCANCODE_KP_EQUALS, kDikNumpadEquals},
    {SDL_SCANCODE_AUDIOPREV, kDikPrevTrack},
    {SDL_SCANCODE_AUDIONEXT, kDikNextTrack},
    {SDL_SCANCODE_KP_ENTER, kDikNumpadEnter},
    {SDL_SCANCODE_RCTRL, kDikRControl},
    {SDL_SCANCODE_MUTE, kDikMute},
    {SDL_SCANCODE_AUDIOMUTE, kDikMute},
    {SDL_SCANCODE_CALCULATOR, kDikCalculator},
    {SDL_SCANCODE_AUDIOPLAY, kDikPlayPause},
    {SDL_SCANCODE_AUDIOSTOP, kDikMediaStop},
    {SDL_SCANCODE_VOLUMEDOWN, kDikVolumeDown},
    {SDL_SCANCODE_VOLUMEUP, kDikVolumeUp},
    {SDL_SCANCODE_AC_HOME, kDikWebHome},
    {SDL_SCANCODE_KP_COMMA, kDikNumpadComma},
    {SDL_SCANCODE_KP_DIVIDE, kDikDivide},
    {SDL_SCANCODE_PRINTSCREEN, kDikSysRq},
    {SDL_SCANCODE_RALT, kDikRMenu},
    {SDL_SCANCODE_PAUSE, kDikPause},
    {SDL_SCANCODE_HOME, kDikHome},
    {SDL_SCANCODE_UP, kDikUp},
    {SDL_SCANCODE_PAGEUP, kDikPrior},
    {SDL_SCANCODE_LEFT, kDikLeft},
    {SDL_SCANCODE_RIGHT, kDikRight},
    {SDL_SCANCODE_END, kDikEnd},
    {SDL_SCANCODE_DOWN, kDikDown},
    {SDL_SCANCODE_PAGEDOWN, kDikNext},
    {SDL_SCANCODE_INSERT, kDikInsert},
    {SDL_SCANCODE_DELETE, kDikDelete},
    {SDL_SCANCODE_LGUI, kDikLWin},
    {SDL_SCANCODE_RGUI, kDikRWin},
    {SDL_SCANCODE_APPLICATION, kDikApps},
    {SDL_SCANCODE_POWER, kDikPower},
    {SDL_SCANCODE_SLEEP, kDikSleep},
    {SDL_SCANCODE_AC_SEARCH, kDikWebSearch},
    {SDL_SCANCODE_AC_BOOKMARKS, kDikWebFavorites},
    {SDL_SCANCODE_AC_REFRESH, kDikWebRefresh},
    {SDL_SCANCODE_AC_STOP, kDikWebStop},
    {SDL_SCANCODE_AC_FORWARD, kDikWebForward},
    {SDL_SCANCODE_AC_BACK, kDikWebBack},
    {SDL_SCANCODE_COMPUTER, kDikMyComputer},
    {SDL_SCANCODE_MAIL, kDikMail},
    {SDL_SCANCODE_MEDIASELECT, kDikMediaSelect},
};

// Turns the list of pairs into an array indexed by SDL scancode, so that a lookup is one array
// read instead of a search through the rows.
std::array<uint8_t, SDL_NUM_SCANCODES> BuildTable() {
    // The empty braces zero every element. Without them, the slots no row writes would hold
    // indeterminate values instead of the 0 that means no code.
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (const KeyPair& pair : kKeyPairs) {
        // The index is not checked here. SDL_SCANCODE_A is 4, for example, so its row stores kDikA
        // in table[4], and ScanCodeFromSdl(4) later returns it.
        table[pair.sdl] = pair.code;
    }
    return table;
}

}  // namespace

// Returns the keyboard code for an SDL scancode, or 0 when there is none. Callers must treat 0 as
// no key and not as an index: SDL_SCANCODE_UNKNOWN has no row and gives 0, just like a number
// outside the table.
uint8_t ScanCodeFromSdl(int sdl_scancode) {
    // Built on the first call and kept until the program ends. The language guarantees a single
    // initialisation even if several threads make that first call together, and later calls only
    // read the array.
    static const std::array<uint8_t, SDL_NUM_SCANCODES> table = BuildTable();
    // The argument is a plain int, so both ends need checking before the array read, which does no
    // checking of its own. The upper bound is exclusive: SDL_NUM_SCANCODES is the array's length,
    // so the last valid index is one less.
    if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    // The cast comes after the negative check for a reason: -1 converted to size_t would become a
    // huge index.
    return table[static_cast<size_t>(sdl_scancode)];
}

}  // namespace plat
