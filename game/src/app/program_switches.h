// The program's test switches, read from the environment once at the start: a fixed time step
// (VELOTREK_FIXED_STEP), read-back probes at chosen mode frames (VELOTREK_PIXELS_AT), key presses
// at program frames (VELOTREK_KEYS), frame screenshots (VELOTREK_SHOTS, VELOTREK_SHOT_FRAMES) and
// the display-mode row the program opens with (VELOTREK_DISPLAY_ROW).
// Unset, each does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class GfxDevice;
}

// One key of VELOTREK_KEYS: pressed at `frame` and held for `frames` frames (at least 1).
struct ProgramKeyPress {
    int frame = 0;
    int frames = 1;
    std::vector<uint8_t> keys; // key codes of the keyboard the program reads
};

// One entry of VELOTREK_PIXELS_AT.
struct ProgramModeFrame {
    int mode = 0;
    int frame = 0;
};

// Parses VELOTREK_KEYS' text ("<frame>:<key>[+<key>...]:<frames held> ..."); an entry that
// cannot be read is reported once and left out, the rest kept.
std::vector<ProgramKeyPress> ProgramSwitches_ParseKeys(const char* text);
// Parses VELOTREK_PIXELS_AT's text ("<mode>:<frame>[,...]"); unreadable entries are left out.
std::vector<ProgramModeFrame> ProgramSwitches_ParseModeFrames(const char* text);

// With VELOTREK_FIXED_STEP=1 puts the program on the test clock and fixes the local time; call
// first, before anything reads the clock.
void ProgramSwitches_StartClock();
// With VELOTREK_DISPLAY_ROW set to a row of the display-mode table (0 to 27) makes it the current
// row; an unreadable value is reported and the default row kept. Call before the window size is
// read.
void ProgramSwitches_SelectDisplayRow();
// Reads the other switches (a malformed entry is reported); call once the debug output is up
// and before the first frame.
void ProgramSwitches_Start();
// Presses and releases the keys due at program frame `frame`; call before the frame's work.
void ProgramSwitches_BeforeFrame(int frame);
// After the frame is drawn and before it is shown: answers true when the probes of
// VELOTREK_PIXELS should be read this frame (a matching mode frame; the caller prints them), and
// writes the frame's screenshot when one is asked for.
bool ProgramSwitches_AfterFrame(plat::GfxDevice* device, int frame);
// Writes the device's current frame as a BMP file; false (reported) when it cannot.
bool ProgramSwitches_WriteShot(plat::GfxDevice* device, const std::string& path);
