/*
 * Holds the process-wide window handle and the installed origin callback, and answers a window
 * origin of 0, 0 when window or callback is missing or the callback fails.
 */
#include "oxmere/ox_input.h"

namespace {
void* g_window = nullptr;
OxInputWindowOriginFunc g_origin = nullptr;
} // namespace

void OxInputSetWindow(void* window) {
    g_window = window;
}

void* OxInputGetWindow() {
    return g_window;
}

void OxInputSetWindowOriginFunc(OxInputWindowOriginFunc func) {
    g_origin = func;
}

void OxInputGetWindowOrigin(void* window, int32_t* left, int32_t* top) {
    int32_t x = 0;
    int32_t y = 0;
    if (!window || !g_origin || !g_origin(window, &x, &y)) {
        x = 0;
        y = 0;
    }
    *left = x;
    *top = y;
}
