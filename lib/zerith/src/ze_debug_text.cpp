/*
 * Formats debug text and sends it either to the KX on-screen printer, at a pixel position turned
 * into a character cell, or to the debug output. Setup takes over two caller buffers, one for the
 * printer's characters and one for formatting; on-screen printing needs the latter and the enabled
 * flag. Colour, cell size, origin and scale live apart from that state, so shutdown leaves them
 * alone. Colour and cell size can be saved and restored through a linked stack of work memory
 * nodes.
 */
#include "zerith/ze_debug_text.h"

#include "kx/kx_debug_print.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "zerith/ze_system.h"

#include <cstdarg>
#include <cstring>

namespace {

// Error codes of this part.
constexpr int kErrPushNoMemory = 84;
constexpr int kErrPopEmpty = 85;

constexpr size_t kOutputBufferSize = 4096;

// Cleared as one block by reset and shutdown.
struct DebugTextState {
    int enabled;
    void* char_buffer;
    int32_t char_size;
    void* format_buffer;
    int32_t format_size;
    // Counts the texts handed to the printer since the last flush, not frames.
    int32_t frame_count;
    bool printer_up;
};

DebugTextState g_state = {};

// Library-wide settings with their start values.
uint32_t g_colour = 0xFFFFFFFFu;
int32_t g_char_width = 12;
int32_t g_char_height = 12;
int32_t g_char_metric = 12;

float g_origin[2] = {0.0f, 0.0f};
float g_scale[2] = {1.0f, 1.0f};

ZeDebugTextState* g_stack = nullptr;

void HandCellSizeToPrinter() {
    kxDebugSetCellSize(float(g_char_width), float(g_char_height));
}

} // namespace

void ZeDebugTextSetup(void* char_buffer, void* format_buffer, int32_t char_size, int32_t format_size,
                      int32_t char_capacity) {
    // Must come before the clear below, which would otherwise lose the record that the printer is
    // running.
    if (g_state.printer_up) {
        ZeDebugTextShutdown();
    }
    g_state = DebugTextState{};
    g_state.char_buffer = char_buffer;
    g_state.char_size = char_buffer ? char_size : 0;
    g_state.format_buffer = format_buffer;
    g_state.format_size = format_buffer ? format_size : 0;
    if (!char_buffer || !format_buffer) {
        return;
    }
    // The printer never gets more characters than its buffer holds.
    const int32_t per_char = int32_t(kxCalcDebugPrintBufferSize(1));
    // If one character needs 100 bytes, a 1000-byte buffer fits 10, so a requested capacity of 50
    // is cut to 10.
    const int32_t fits = g_state.char_size > 0 ? g_state.char_size / per_char : 0;
    const int32_t capacity = char_capacity < fits ? char_capacity : fits;
    g_state.printer_up = kxInitDebugPrint(char_buffer, capacity, nullptr) != nullptr;
    g_state.enabled = 1;
}

void ZeDebugTextShutdown() {
    kxTermDebugPrint();
    g_state = DebugTextState{};
}

int ZeDebugTextReset() {
    // The buffers are forgotten too, so ZeDebugPrintf prints nothing until the next setup. Colour,
    // cell size and the saved stack stay.
    g_state = DebugTextState{};
    g_origin[0] = 0.0f;
    g_origin[1] = 0.0f;
    g_scale[0] = 1.0f;
    g_scale[1] = 1.0f;
    return 1;
}

void ZeDebugTextFlush() {
    kxDebugFlush();
    g_state.frame_count = 0;
}

void ZeDebugTextClearStack() {
    // Only the head is dropped; neither this nor ZeDebugPopState frees a node.
    g_stack = nullptr;
}

int ZeDebugTextStackInUse() {
    return g_stack != nullptr ? 1 : 0;
}

void ZeDebugEnable() {
    g_state.enabled = 1;
}

void ZeDebugDisable() {
    g_state.enabled = 0;
}

int ZeDebugIsEnabled() {
    return g_state.enabled;
}

// The result is 0 on every path, so it can't tell a printed text from a skipped one.
int ZeDebugPrintf(int32_t x, int32_t y, const char* format, ...) {
    if (!g_state.enabled || !g_state.format_buffer || g_state.format_size <= 0 || !format) {
        return 0;
    }
    // A cell of no width or height has no grid to place on.
    if (g_char_width == 0 || g_char_height == 0) {
        return 0;
    }
    char* text = static_cast<char*>(g_state.format_buffer);
    va_list args;
    va_start(args, format);
    plat::VsnPrintf(text, size_t(g_state.format_size), format, args);
    va_end(args);
    // Pixels become whole cells by integer division: with 12-pixel cells, x = 30 lands in column
    // 2.
    kxDebugTextPrint(x / g_char_width, y / g_char_height, text);
    ++g_state.frame_count;
    return 0;
}

void ZeDebugOutputf(const char* format, ...) {
    if (!g_state.enabled || !format) {
        return;
    }
    char text[kOutputBufferSize];
    va_list args;
    va_start(args, format);
    plat::VsnPrintf(text, sizeof text, format, args);
    va_end(args);
    OxDebugOutput(text);
}

void ZeDebugSetColor(uint32_t argb) {
    g_colour = argb;
    // Rotates ARGB into RGBA for the printer: 0x80FF0000 becomes 0xFF000080. The ARGB form is what
    // g_colour keeps and the getter answers.
    kxDebugSetColour((argb << 8) | (argb >> 24));
}

uint32_t ZeDebugGetColor() {
    return g_colour;
}

void ZeDebugSetCharWidth(int32_t width) {
    g_char_width = width;
    HandCellSizeToPrinter();
}

void ZeDebugSetCharHeight(int32_t height) {
    g_char_height = height;
    HandCellSizeToPrinter();
}

void ZeDebugSetCharSize(int32_t size) {
    g_char_width = size;
    g_char_height = size;
    HandCellSizeToPrinter();
}

int32_t ZeDebugGetCharWidth() {
    return g_char_width;
}

int32_t ZeDebugGetCharHeight() {
    return g_char_height;
}

int32_t ZeDebugGetCharMetric() {
    return g_char_metric;
}

int ZeDebugPushState() {
    auto* node = static_cast<ZeDebugTextState*>(ZeWorkAlloc(sizeof(ZeDebugTextState)));
    if (!node) {
        ZeReportError(ZE_LEVEL_ERROR, kErrPushNoMemory);
        return 0;
    }
    node->next = g_stack;
    node->colour = g_colour;
    node->char_width = g_char_width;
    node->char_height = g_char_height;
    g_stack = node;
    return 1;
}

int ZeDebugPopState() {
    ZeDebugTextState* node = g_stack;
    if (!node) {
        ZeReportError(ZE_LEVEL_ERROR, kErrPopEmpty);
        return 0;
    }
    g_stack = node->next;
    // Restoring through the setters also updates the printer; writing the globals alone would
    // leave it with the old colour and cell size.
    ZeDebugSetColor(node->colour);
    ZeDebugSetCharWidth(node->char_width);
    ZeDebugSetCharHeight(node->char_height);
    return 1;
}

void ZeDebugSetOrigin(float x, float y) {
    g_origin[0] = x;
    g_origin[1] = y;
}

void ZeDebugGetOrigin(float* x, float* y) {
    if (x) {
        *x = g_origin[0];
    }
    if (y) {
        *y = g_origin[1];
    }
}

void ZeDebugSetScale(float x, float y) {
    g_scale[0] = x;
    g_scale[1] = y;
}

void ZeDebugGetScale(float* x, float* y) {
    if (x) {
        *x = g_scale[0];
    }
    if (y) {
        *y = g_scale[1];
    }
}
