/*
 * Drives the program without anyone at the keyboard: text from the environment is parsed into
 * lists in g_switches, and two hooks around a frame compare those lists with the current frame
 * number. The hook before the frame queues key events, and the one after it decides on a probe and
 * a screenshot. The clock and the display row are handled apart from g_switches and take effect at
 * once, since both must be settled before other start-up work reads them.
 */
#include "app/program_switches.h"

#include "app/display_mode.h"

#include "app/mode_ctrl.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"
#include "platform/gfx_image.h"
#include "platform/input.h"
#include "platform/os.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

struct Switches {
    bool read = false;
    std::vector<ProgramKeyPress> keys;
    std::vector<ProgramModeFrame> modeFrames;
    std::vector<int> shotFrames;
    std::string shotFolder;
    bool shotFolderMade = false;
};

Switches g_switches;

std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* at = text ? text : ""; ; ++at) {
        // The terminating null counts as a separator, so the last word is stored before the loop
        // ends. Runs of separators give no empty words.
        if (*at == '\0' || *at == ' ' || *at == '\t' || *at == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*at == '\0') break;
        } else {
            word += *at;
        }
    }
    return words;
}

// A whole decimal count in [0, 100000000], or -1.
long Count(const std::string& text) {
    // Nine digits at most keep the value within a 32-bit int, so callers can narrow the result
    // without overflow.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
    }
    return std::strtol(text.c_str(), nullptr, 10);
}

// The keyboard's code of a key name of the key table ("Return", "Left", "A", ...), or 0.
uint8_t KeyCode(const std::string& name) {
    // SDL answers unknown for an empty name, so a stray plus sign, as in "A+", makes the whole
    // entry unreadable. Names with a blank, such as "Left Shift", cannot be used because the text
    // is split at blanks first.
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name.c_str());
    return scancode == SDL_SCANCODE_UNKNOWN ? 0 : plat::ScanCodeFromSdl(int(scancode));
}

void PushKey(uint8_t code, bool down) {
    // The key table maps one scan code to each key code; find it back.
    for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
        // Only the first scan code that maps to the key code is sent. Press and release run the
        // same search, so they name the same key.
        if (plat::ScanCodeFromSdl(scancode) != code) continue;
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.timestamp = SDL_GetTicks();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_Scancode(scancode);
        event.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
        // The event joins SDL's queue and takes effect when the program next handles its events,
        // as a real key press would.
        SDL_PushEvent(&event);
        return;
    }
}

bool MakeFolder(const std::string& path) {
    std::string made;
    size_t at = 0;
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        // Each prefix is created in turn: "a/b" makes "a", then "a/b". A leading slash gives an
        // empty first prefix, which is skipped.
        made = path.substr(0, next);
        if (!made.empty() && mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) return false;
        at = next + 1;
    }
    struct stat info;
    // An existing plain file also reports EEXIST above, so the final path is checked to be a
    // folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::vector<ProgramKeyPress> ProgramSwitches_ParseKeys(const char* text) {
    std::vector<ProgramKeyPress> presses;
    for (const std::string& entry : Words(text)) {
        const size_t first = entry.find(':');
        const size_t last = entry.rfind(':');
        ProgramKeyPress press;
        // Two separate colons are required. "120:Left+A:5" reads as frame 120, the keys Left and
        // A, and 5 frames held.
        bool good = first != std::string::npos && last != first;
        if (good) {
            const long frame = Count(entry.substr(0, first));
            const long held = Count(entry.substr(last + 1));
            good = frame >= 0 && held >= 1;
            press.frame = int(frame);
            press.frames = int(held);
            std::string names = entry.substr(first + 1, last - first - 1);
            size_t at = 0;
            while (good) {
                size_t plus = names.find('+', at);
                const std::string name = names.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
                const uint8_t code = KeyCode(name);
                good = code != 0;
                press.keys.push_back(code);
                if (plus == std::string::npos) break;
                at = plus + 1;
            }
        }
        if (good) {
            presses.push_back(press);
        } else {
            OxPrintWarning("VELOTREK_KEYS: cannot read '%s'", entry.c_str());
        }
    }
    return presses;
}

std::vector<ProgramModeFrame> ProgramSwitches_ParseModeFrames(const char* text) {
    std::vector<ProgramModeFrame> entries;
    std::string all = text ? text : "";
    for (char& c : all) {
        // Commas become blanks so that Words can split at either: "3:60,4:10" gives mode 3 at
        // frame 60 and mode 4 at frame 10.
        if (c == ',') c = ' ';
    }
    for (const std::string& entry : Words(all.c_str())) {
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        const long mode = Count(entry.substr(0, colon));
        const long frame = Count(entry.substr(colon + 1));
        if (mode < 0 || frame < 0) continue;
        entries.push_back(ProgramModeFrame{int(mode), int(frame)});
    }
    return entries;
}

void ProgramSwitches_StartClock() {
    const char* fixed = std::getenv("VELOTREK_FIXED_STEP");
    // Only the exact text "1" switches the clock; other values leave the real one running.
    if (fixed != nullptr && std::strcmp(fixed, "1") == 0) {
        // Each clock read moves on by a microsecond, so every wait ends, and every frame measures
        // the frame timer's minimum.
        plat::TestClockSet(1000000000ull, 1000ull);
        const plat::LocalTime day = {2026, 4, 1, 12, 0, 0, 3, 0};
        plat::TestLocalTimeSet(&day);
    }
}

void ProgramSwitches_SelectDisplayRow() {
    const char* text = std::getenv("VELOTREK_DISPLAY_ROW");
    if (text == nullptr) return;
    const long row = Count(text);
    // Count's -1 for unreadable text falls under the same test as a row out of range, so both are
    // reported and change nothing.
    if (row < 0 || row >= kDisplayModeCount) {
        OxPrintWarning("velotrek: VELOTREK_DISPLAY_ROW=\"%s\" is not a display-mode row (0 to %d)", text,
                       kDisplayModeCount - 1);
        return;
    }
    SetDisplayModeIndex(int32_t(row));
}

void ProgramSwitches_Start() {
    // Starting from a fresh object drops the lists of an earlier call and forgets that the
    // screenshot folder was made.
    g_switches = Switches();
    g_switches.read = true;
    g_switches.keys = ProgramSwitches_ParseKeys(std::getenv("VELOTREK_KEYS"));
    g_switches.modeFrames = ProgramSwitches_ParseModeFrames(std::getenv("VELOTREK_PIXELS_AT"));
    if (const char* folder = std::getenv("VELOTREK_SHOTS")) {
        g_switches.shotFolder = folder;
    }
    for (const std::string& word : Words(std::getenv("VELOTREK_SHOT_FRAMES"))) {
        const long frame = Count(word);
        if (frame >= 0) g_switches.shotFrames.push_back(int(frame));
    }
}

void ProgramSwitches_BeforeFrame(int frame) {
    for (const ProgramKeyPress& press : g_switches.keys) {
        const bool down = frame == press.frame;
        // Both tests are for equality, so the frame number must advance by one per call; a skipped
        // number could leave a key held. A press at 120 for 5 frames is released at 125. When one
        // press of a key ends on the frame where another begins, events follow the list order, so
        // the earlier press should be listed first.
        const bool up = frame == press.frame + press.frames;
        if (!down && !up) continue;
        for (uint8_t code : press.keys) PushKey(code, down);
    }
}

bool ProgramSwitches_AfterFrame(plat::GfxDevice* device, int frame) {
    bool probe = false;
    if (!g_switches.modeFrames.empty() && g_CModeCtrl != nullptr) {
        const int mode = ModeCtrl_GetMode();
        const int modeFrame = ModeCtrl_GetModeFrames();
        for (const ProgramModeFrame& entry : g_switches.modeFrames) {
            if (entry.mode == mode && entry.frame == modeFrame) {
                probe = true;
            }
        }
        if (probe) {
            OxPrintInfo("velotrek: frame %d mode %d at %d", frame, mode, modeFrame);
        }
    }
    // A probe frame also gets a screenshot, but a frame listed only for a screenshot does not make
    // the answer true.
    bool shot = probe;
    for (int at : g_switches.shotFrames) {
        shot = shot || at == frame;
    }
    if (shot && !g_switches.shotFolder.empty()) {
        // The folder is made at the first screenshot and then remembered. After a failure the next
        // screenshot tries again.
        if (!g_switches.shotFolderMade && !MakeFolder(g_switches.shotFolder)) {
            OxPrintWarning("VELOTREK_SHOTS: cannot make the folder '%s'", g_switches.shotFolder.c_str());
        } else {
            g_switches.shotFolderMade = true;
            ProgramSwitches_WriteShot(device, g_switches.shotFolder + "/frame-" + std::to_string(frame) + ".bmp");
        }
    }
    return probe;
}

bool ProgramSwitches_WriteShot(plat::GfxDevice* device, const std::string& path) {
    std::vector<uint32_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
    bool good = device != nullptr && plat::GfxReadRenderTarget(device, &pixels, &width, &height) == plat::kGfxOk;
    if (good) {
        // Sets the top byte, the alpha, to opaque: 0x00123456 becomes 0xFF123456.
        for (uint32_t& pixel : pixels) pixel |= 0xFF000000u;
        good = plat::GfxBmpWrite(width, height, pixels.data(), width, &bytes);
    }
    if (good) {
        FILE* file = std::fopen(path.c_str(), "wb");
        good = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // Buffered bytes may reach the disk only at the close, so a failing close counts as a
        // failed write.
        if (file != nullptr && std::fclose(file) != 0) good = false;
        // Removes a partly written file, so that a truncated picture is not taken for a finished
        // one.
        if (!good) std::remove(path.c_str());
    }
    if (!good) {
        OxPrintWarning("VELOTREK_SHOTS: cannot write '%s'", path.c_str());
    }
    return good;
}
