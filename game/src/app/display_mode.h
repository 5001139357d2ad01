// The game's screen geometry: a fixed table of display modes, each row the size of the screen the
// game renders, of the window and of the display, with one current row (26, portrait 1080 x 1920,
// by default), and the queries every screen-size user asks. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kDisplayModeCount = 28;
constexpr int32_t kDisplayModeDefault = 26;
// The design width: the screen width of the default row.
constexpr int32_t kDesignScreenWidth = 1080;

struct DisplayModeSize {
    int32_t width;
    int32_t height;
};

struct DisplayModeRow {
    DisplayModeSize screen;
    DisplayModeSize window;
    DisplayModeSize display;
};

extern const DisplayModeRow kDisplayModeTable[kDisplayModeCount];

// The width that render-size users are held to: starts at 1080 and is only ever lowered.
extern int32_t RenderWidthLimit;

// Screen, window and display pair of the current row.
void GetScreenSize(int32_t* width, int32_t* height);
void GetWindowSize(int32_t* width, int32_t* height);
void GetDisplaySize(int32_t* width, int32_t* height);
// Screen pair of row n; 0 x 0 for a row outside the table.
void GetScreenSizeOfRow(int32_t* width, int32_t* height, int32_t n);
// Current screen width / 1080.
float GetScreenScale();
// Width = RenderWidthLimit, height = width x screen height / screen width.
void GetRenderSizeLimited(int32_t* width, int32_t* height);
// The output size the cabinet's monitor setting selects: 1 -> 1024 x 768, 2 -> 1280 x 768, any
// other -> the current screen. Answers the setting.
int32_t GetOutputScreenSize(int32_t* width, int32_t* height);

int32_t GetDisplayModeIndex();
// Marks a change when n differs from the current row, makes n current and lowers
// RenderWidthLimit to its screen width; answers that width. A row outside the table changes
// nothing and answers 0.
int32_t SetDisplayModeIndex(int32_t n);
// Clears both change flags and lowers RenderWidthLimit to the current screen width unless the
// keep-limit flag is set; 1.
int32_t ResetDisplayModeFlags();
// The change flag, cleared by the call.
int32_t TakeDisplayModeChanged();
void SetKeepRenderWidthLimit(int32_t keep);

// Tests: back to the program-start state (row 26, limit 1080, flags clear).
void DisplayModeResetForTest();
