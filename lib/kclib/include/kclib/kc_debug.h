// kcDebug / kcyDebug: the platform library's report output.
//
// Contract
// - kcDebugReport formats "%s: Line%d  " with the function name and line, then the message, and
//   sends the text out; kcDebugPrintf does the same without the prefix. The wide (kcy) family
//   is the same for wchar_t texts.
// - Output goes to the installed callback of the text's width when there is one (the text is
//   formatted into 1,024 characters: at most 1,023 reach the callback), else to the stream set
//   by kcDebugSetStream / kcyDebugSetStream (one shared setting), else to standard error. Wide
//   texts written to a stream are written as UTF-8.
// - kcDebugDump prints the title and a newline, then the bytes 16 to a row: each row is
//   "<label> <address %08X> " followed by "%02X " per byte and a newline, the address being the
//   base address plus the index of the row's first byte. Null title, label or bytes, or a length
//   of 0 or less, print nothing but the title (nothing at all for a null title).
// - kcDebugBanner does nothing.
// - Modules report only while their report level (a plain variable of each module, 0 unless a
//   test raises it) is above 0: see KC_REPORT.
// - Not thread safe against concurrent changes of the callback or stream; the report calls
//   themselves take no lock.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

using KcDebugCallback = void (*)(const char* text);
using KcyDebugCallback = void (*)(const wchar_t* text);

constexpr int KC_DEBUG_TEXT_SIZE = 1024;

void kcDebugBanner(const char* banner);
void kcDebugReport(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void kcDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void kcDebugVPrintf(const char* format, va_list args);
void kcDebugDump(const char* title, const char* label, uint32_t base, const void* bytes, int32_t length);
void kcDebugSetCallback(KcDebugCallback callback);
void kcDebugSetStream(FILE* stream);

void kcyDebugBanner(const wchar_t* banner);
void kcyDebugReport(const char* function, int line, const wchar_t* format, ...);
void kcyDebugPrintf(const wchar_t* format, ...);
void kcyDebugDump(const wchar_t* title, const wchar_t* label, uint32_t base, const void* bytes,
                  int32_t length);
void kcyDebugSetCallback(KcyDebugCallback callback);
void kcyDebugSetStream(FILE* stream);
FILE* kcyDebugGetStream();

// Reports from a kc module whose level variable is `level`.
#define KC_REPORT(level, ...)                                                                                \
    do {                                                                                                     \
        if ((level) > 0)                                                                                     \
            kcDebugReport(__func__, __LINE__, __VA_ARGS__);                                                  \
    } while (0)
// Reports from a kcy module (wide format).
#define KCY_REPORT(level, ...)                                                                               \
    do {                                                                                                     \
        if ((level) > 0)                                                                                     \
            kcyDebugReport(__func__, __LINE__, __VA_ARGS__);                                                 \
    } while (0)
