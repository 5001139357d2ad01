/*
 * Answers size questions from a fixed table through one current row index and keeps a width limit
 * for rendering beside it. SetDisplayModeIndex is the way to another row: it checks the index,
 * raises two change flags and lowers the limit to the new screen width. One flag can be taken on
 * its own by TakeDisplayModeChanged, while ResetDisplayModeFlags clears both. Going back to a
 * wider row does not restore the limit, so the render size can stay below the current screen size.
 */
#include "app/display_mode.h"

#include "cabinet/cabinet_settings.h"

// One row per line: screen, window, display.
// clang-format off
const DisplayModeRow kDisplayModeTable[kDisplayModeCount] = {
    {{320, 240}, {320, 240}, {640, 480}}, // 0
    {{640, 480}, {640, 480}, {640, 480}}, // 1
    {{1280, 480}, {1280, 480}, {1280, 480}}, // 2
    {{640, 480}, {1280, 480}, {1280, 480}}, // 3
    {{800, 480}, {800, 480}, {800, 480}}, // 4
    {{800, 480}, {1600, 480}, {1600, 480}}, // 5
    {{800, 600}, {800, 600}, {800, 600}}, // 6
    {{800, 600}, {1600, 600}, {1600, 600}}, // 7
    {{1024, 600}, {1024, 600}, {1024, 600}}, // 8
    {{1024, 600}, {2048, 600}, {2048, 600}}, // 9
    {{1024, 768}, {1024, 768}, {1024, 768}}, // 10
    {{2048, 768}, {2048, 768}, {2048, 768}}, // 11
    {{1024, 768}, {2048, 768}, {2048, 768}}, // 12
    {{1280, 768}, {1280, 768}, {1280, 768}}, // 13
    {{1280, 720}, {1280, 720}, {1280, 720}}, // 14
    {{1280, 768}, {2560, 768}, {2560, 768}}, // 15
    {{1280, 768}, {1280, 768}, {1280, 960}}, // 16
    {{1280, 1024}, {1280, 1024}, {1280, 1024}}, // 17
    {{1280, 1024}, {2560, 1024}, {2560, 1024}}, // 18
    {{1280, 960}, {1280, 960}, {1280, 960}}, // 19
    {{1360, 768}, {1360, 768}, {1360, 768}}, // 20
    {{1400, 1050}, {1400, 1050}, {1400, 1050}}, // 21
    {{1600, 1200}, {1600, 1200}, {1600, 1200}}, // 22
    {{2048, 1536}, {2048, 1536}, {2048, 1536}}, // 23
    {{3072, 2304}, {3072, 2304}, {3072, 2304}}, // 24
    {{4096, 3072}, {4096, 3072}, {4096, 3072}}, // 25
    {{1080, 1920}, {1080, 1920}, {1080, 1920}}, // 26
    {{450, 800}, {450, 800}, {450, 800}}, // 27
};
// clang-format on

int32_t RenderWidthLimit = kDesignScreenWidth;

namespace {

// Rows the monitor settings 1 and 2 select for the output.
constexpr int32_t kMonitorRow1 = 10;
constexpr int32_t kMonitorRow2 = 13;

int32_t g_current_row = kDisplayModeDefault;
int32_t g_changed = 0;       // taken by the game frame
int32_t g_changed_other = 0; // the second change flag, cleared with the first
int32_t g_keep_limit = 0;

// The index is not checked here. It holds because SetDisplayModeIndex rejects rows outside the
// table and the other writes store the default row.
const DisplayModeRow& Current() {
    return kDisplayModeTable[g_current_row];
}

void Store(const DisplayModeSize& size, int32_t* width, int32_t* height) {
    *width = size.width;
    *height = size.height;
}

// Keeps the smallest width seen: selecting row 27 (450 wide) and then row 26 (1080 wide) leaves
// the limit at 450.
void LowerLimit(int32_t width) {
    if (width < RenderWidthLimit) {
        RenderWidthLimit = width;
    }
}

} // namespace

void GetScreenSize(int32_t* width, int32_t* height) {
    Store(Current().screen, width, height);
}

void GetWindowSize(int32_t* width, int32_t* height) {
    Store(Current().window, width, height);
}

void GetDisplaySize(int32_t* width, int32_t* height) {
    Store(Current().display, width, height);
}

void GetScreenSizeOfRow(int32_t* width, int32_t* height, int32_t n) {
    if (n < 0 || n >= kDisplayModeCount) {
        *width = 0;
        *height = 0;
        return;
    }
    Store(kDisplayModeTable[n].screen, width, height);
}

float GetScreenScale() {
    return static_cast<float>(Current().screen.width) / static_cast<float>(kDesignScreenWidth);
}

void GetRenderSizeLimited(int32_t* width, int32_t* height) {
    const DisplayModeSize& screen = Current().screen;
    // The height follows the current screen's shape, multiplying before dividing so the integer
    // division loses only the final fraction. With limit 1080 on row 17 (1280 x 1024) it is 1080 *
    // 1024 / 1280 = 864; with limit 450 on row 26 it is 450 * 1920 / 1080 = 800.
    const uint32_t limit = static_cast<uint32_t>(RenderWidthLimit);
    *width = RenderWidthLimit;
    *height = static_cast<int32_t>(limit * static_cast<uint32_t>(screen.height) /
                                   static_cast<uint32_t>(screen.width));
}

int32_t GetOutputScreenSize(int32_t* width, int32_t* height) {
    const int32_t setting = GetMonitorSetting();
    // Settings 1 and 2 use fixed rows, so a change of the current row does not alter their output
    // size.
    if (setting == 1) {
        GetScreenSizeOfRow(width, height, kMonitorRow1);
    } else if (setting == 2) {
        GetScreenSizeOfRow(width, height, kMonitorRow2);
    } else {
        GetScreenSize(width, height);
    }
    return setting;
}

int32_t GetDisplayModeIndex() {
    return g_current_row;
}

int32_t SetDisplayModeIndex(int32_t n) {
    if (n < 0 || n >= kDisplayModeCount) {
        return 0;
    }
    // Selecting the current row again raises no flag, but the limit below is still applied.
    if (n != g_current_row) {
        g_changed = 1;
        g_changed_other = 1;
    }
    g_current_row = n;
    // This lowering ignores the keep-limit flag, which only ResetDisplayModeFlags consults.
    LowerLimit(kDisplayModeTable[n].screen.width);
    return kDisplayModeTable[n].screen.width;
}

int32_t ResetDisplayModeFlags() {
    g_changed = 0;
    g_changed_other = 0;
    if (g_keep_limit == 0) {
        LowerLimit(Current().screen.width);
    }
    return 1;
}

// Leaves the second flag set; that one stays up until ResetDisplayModeFlags.
int32_t TakeDisplayModeChanged() {
    const int32_t changed = g_changed;
    g_changed = 0;
    return changed;
}

void SetKeepRenderWidthLimit(int32_t keep) {
    g_keep_limit = keep;
}

void DisplayModeResetForTest() {
    g_current_row = kDisplayModeDefault;
    g_changed = 0;
    g_changed_other = 0;
    g_keep_limit = 0;
    RenderWidthLimit = kDesignScreenWidth;
}
