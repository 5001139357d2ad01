// Report output of the platform library, 8-bit and wide families over one shared stream.
#include "kclib/kc_debug.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// One process-wide record, read and written without a lock. It starts zeroed, so until a setter
// runs both callbacks are null and output goes to stderr. The two families have separate callbacks
// but share the stream.
struct DebugState {
    KcDebugCallback callback;
    KcyDebugCallback wide_callback;
    FILE* stream;
};
DebugState g_debug{};

// The fallback is chosen at each call, so setting a null stream later brings output back to
// stderr.
FILE* OutputStream() {
    return g_debug.stream ? g_debug.stream : stderr;
}

// Picks one to four bytes by range; 0xE9, for example, falls in the second branch and gives 0xC3
// 0xA9. A value of 0x110000 or more is beyond Unicode and becomes a question mark.
void AppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back('?');
    }
}

// A callback replaces the stream: when one is set, nothing is written to the FILE.
void EmitNarrow(const char* text) {
    if (g_debug.callback) {
        g_debug.callback(text);
        return;
    }
    std::fputs(text, OutputStream());
}

void EmitWide(const wchar_t* text) {
    if (g_debug.wide_callback) {
        g_debug.wide_callback(text);
        return;
    }
    // Converted to bytes because a C stream takes its orientation from its first use; wide writes
    // would clash with the byte writes the narrow family makes on the same stream.
    std::string utf8;
    for (const wchar_t* p = text; *p; ++p)
        AppendUtf8(&utf8, uint32_t(*p));
    std::fputs(utf8.c_str(), OutputStream());
}

// Formats into `buffer` after `used` characters; the text stays terminated when it is cut.
void FormatNarrow(char* buffer, size_t used, const char* format, va_list args) {
    // Without this test the unsigned subtraction below would wrap to a huge size and the format
    // could run past the buffer.
    if (used >= size_t(KC_DEBUG_TEXT_SIZE))
        return;
    std::vsnprintf(buffer + used, KC_DEBUG_TEXT_SIZE - used, format, args);
    buffer[KC_DEBUG_TEXT_SIZE - 1] = '\0';
}

void FormatWide(wchar_t* buffer, size_t used, const wchar_t* format, va_list args) {
    if (used >= size_t(KC_DEBUG_TEXT_SIZE))
        return;
    // vswprintf answers -1 on a cut text; the part that fitted is kept.
    std::vswprintf(buffer + used, KC_DEBUG_TEXT_SIZE - used, format, args);
    // Needed because a cut or failed vswprintf need not leave a terminator behind.
    buffer[KC_DEBUG_TEXT_SIZE - 1] = L'\0';
}

// A callback gets one assembled text, cut to KC_DEBUG_TEXT_SIZE - 1 characters. A stream gets
// prefix and body in two writes of full length. A null prefix_function leaves the prefix out,
// while an empty one still prints the line number.
void WriteNarrow(const char* prefix_function, int line, const char* format, va_list args) {
    if (!format)
        return;
    if (g_debug.callback) {
        char text[KC_DEBUG_TEXT_SIZE];
        text[0] = '\0';
        size_t used = 0;
        if (prefix_function) {
            std::snprintf(text, sizeof text, "%s: Line%d  ", prefix_function, line);
            // Measured from the buffer, since snprintf returns the length it wanted, which exceeds
            // the buffer when the prefix is cut.
            used = std::strlen(text);
        }
        FormatNarrow(text, used, format, args);
        g_debug.callback(text);
        return;
    }
    FILE* stream = OutputStream();
    if (prefix_function)
        std::fprintf(stream, "%s: Line%d  ", prefix_function, line);
    std::vfprintf(stream, format, args);
}

// Unlike the narrow writer, this one formats into the fixed buffer even for the stream, so long
// texts are cut there too.
void WriteWide(const char* prefix_function, int line, const wchar_t* format, va_list args) {
    if (!format)
        return;
    wchar_t text[KC_DEBUG_TEXT_SIZE];
    text[0] = L'\0';
    size_t used = 0;
    if (prefix_function) {
        std::swprintf(text, KC_DEBUG_TEXT_SIZE, L"%s: Line%d  ", prefix_function, line);
        text[KC_DEBUG_TEXT_SIZE - 1] = L'\0';
        used = std::wcslen(text);
    }
    FormatWide(text, used, format, args);
    EmitWide(text);
}

// The rows of a dump after the label: " %08X " and "%02X " per byte, each row ended by a newline.
template <typename Emit> void DumpRows(const unsigned char* bytes, int32_t length, uint32_t base, Emit emit) {
    // A zero or negative length gives no rows at all.
    for (int32_t start = 0; start < length; start += 16) {
        // A full row takes 10 characters of address, 48 of bytes, a newline and the terminator: 60
        // of the 64 available.
        char cells[16 * 3 + 16];
        int used = std::snprintf(cells, sizeof cells, " %08X ", unsigned(base + uint32_t(start)));
        // With length 20 the second row starts at 16, has 4 bytes left and so ends at 20 instead
        // of 32.
        const int32_t end = length - start < 16 ? length : start + 16;
        for (int32_t i = start; i < end; ++i)
            used += std::snprintf(cells + used, sizeof cells - size_t(used), "%02X ", unsigned(bytes[i]));
        std::snprintf(cells + used, sizeof cells - size_t(used), "\n");
        emit(cells);
    }
}

} // namespace

void kcDebugBanner(const char*) {}

void kcDebugReport(const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Null becomes an empty name here because WriteNarrow reads null as "no prefix".
    WriteNarrow(function ? function : "", line, format, args);
    va_end(args);
}

void kcDebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteNarrow(nullptr, 0, format, args);
    va_end(args);
}

// The list is used up by the call; ending it stays with the caller.
void kcDebugVPrintf(const char* format, va_list args) {
    WriteNarrow(nullptr, 0, format, args);
}

void kcDebugDump(const char* title, const char* label, uint32_t base, const void* bytes, int32_t length) {
    if (!title || !label || !bytes)
        return;
    // Title and rows are emitted one by one, so a callback is called once for the title and once
    // per row.
    std::string head = std::string(title) + "\n";
    EmitNarrow(head.c_str());
    DumpRows(static_cast<const unsigned char*>(bytes), length, base, [label](const char* cells) {
        const std::string row = std::string(label) + cells;
        EmitNarrow(row.c_str());
    });
}

void kcDebugSetCallback(KcDebugCallback callback) {
    g_debug.callback = callback;
}
// Sets the stream of both families. The caller keeps ownership: nothing here closes or flushes the
// old or the new one.
void kcDebugSetStream(FILE* stream) {
    g_debug.stream = stream;
}

void kcyDebugBanner(const wchar_t*) {}

void kcyDebugReport(const char* function, int line, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteWide(function ? function : "", line, format, args);
    va_end(args);
}

void kcyDebugPrintf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteWide(nullptr, 0, format, args);
    va_end(args);
}

void kcyDebugDump(const wchar_t* title, const wchar_t* label, uint32_t base, const void* bytes,
                  int32_t length) {
    if (!title || !label || !bytes)
        return;
    std::wstring head = std::wstring(title) + L"\n";
    EmitWide(head.c_str());
    DumpRows(static_cast<const unsigned char*>(bytes), length, base, [label](const char* cells) {
        std::wstring row = label;
        // The cells hold only hex digits, blanks and a newline, so widening them one character at
        // a time is enough.
        for (const char* p = cells; *p; ++p)
            row.push_back(wchar_t(*p));
        EmitWide(row.c_str());
    });
}

void kcyDebugSetCallback(KcyDebugCallback callback) {
    g_debug.wide_callback = callback;
}
void kcyDebugSetStream(FILE* stream) {
    g_debug.stream = stream;
}
// Gives the stream as it was set, which is null while output is going to stderr by default.
FILE* kcyDebugGetStream() {
    return g_debug.stream;
}
