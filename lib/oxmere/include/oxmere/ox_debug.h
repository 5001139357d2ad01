// Debug output by level, the fatal stop and the stopwatch channels.
//
// All state is library-wide and unlocked: prints from several threads may interleave their
// pieces. Before OxDebugInit the log level and output flags are 0, so nothing prints but the
// trap's own line. Every print formats into a 1,024-byte buffer; longer texts are cut there.
#pragma once

#include <cstdint>

class OxBase;

enum : uint32_t {
    OX_OUTPUT_DEBUGGER = 0x01,        // platform debug output
    OX_OUTPUT_CALLBACK = 0x10,        // the output callback
    OX_OUTPUT_STDOUT = 0x20,          // standard output
    OX_OUTPUT_ERROR_CALLBACK = 0x40,  // error prints also feed the output callback
};

constexpr int OX_PRINT_BUFFER_SIZE = 1024;

typedef int (*OxOutputCallback)(const char* text);
// Called by OxErrorTrap with (code, context - 8). A handler may leave by throwing; the trap
// never returns on its own.
typedef void (*OxErrorTrapHandler)(int code, int context);

void OxDebugInit();
void OxDebugExit();

void OxSetLogLevel(int level);
int OxGetLogLevel();
void OxSetOutputFlags(uint32_t flags);
uint32_t OxGetOutputFlags();
void OxSetOutputCallback(OxOutputCallback callback);
OxOutputCallback OxGetOutputCallback();
void OxSetErrorTrapHandler(OxErrorTrapHandler handler);
OxErrorTrapHandler OxErrorTrapGetHandler();
int OxErrorTrapContext();

// Routes one text by the output flags; answers the callback's result when it ran, else 0.
int OxDebugOutput(const char* text);
int OxPrintHook(const char* text);

void OxPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OxPrintInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OxPrintWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OxPrintWarningCode(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OxPrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OxPrintNamedValue(const char* name, int value);
void OxPrintWithCaller(const OxBase* object, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OxPrintTaggedCode(const OxBase* object, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void OxPrintTaggedShort(const OxBase* object, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the code's text and ": " ("Code %d: " for codes outside the table). The buffer needs
// 32 bytes.
void OxErrorCodeText(char* buffer, int code);
// Writes the four tag characters, most significant first, then ")/" and a terminator (7 bytes).
void OxTagText(char* buffer, uint32_t tag);
// The object's tag word as a big-endian number; 0 for a null object.
uint32_t OxTagValue(const OxBase* object);

// The fatal stop: calls the trap handler, writes "OxErrorTrap: Stop.\n" to the platform debug
// output and breaks into the debugger, forever.
[[noreturn]] void OxErrorTrap(int code = 0);

// Next pseudo-random number, 0 to 0x7FFFFFFF. The sequence starts 0, 0x5851F42D, ...
uint32_t OxRandom();
void OxRandomSetState(uint64_t state);
float OxAbsDot3(const float* a, const float* b);

// Stopwatch channels 0 and 1 over the performance counter. Conversions do not check the channel.
int OxStopwatchInit(uint8_t channel);
int OxStopwatchInit0();
int OxStopwatchInit1();
void OxStopwatchStart(uint8_t channel);
void OxStopwatchStart0();
void OxStopwatchStart1();
uint64_t OxStopwatchElapsed(uint8_t channel);
uint64_t OxStopwatchElapsed0();
uint64_t OxStopwatchElapsed1();
uint64_t OxStopwatchGetFrequency(uint8_t channel);
uint64_t OxStopwatchGetFrequency0();
uint64_t OxStopwatchGetFrequency1();
uint64_t OxStopwatchToMicroseconds(uint8_t channel, uint64_t ticks);
uint64_t OxStopwatchToMicroseconds0(uint64_t ticks);
uint64_t OxStopwatchToMicroseconds1(uint64_t ticks);
uint64_t OxStopwatchToMilliseconds(uint8_t channel, uint64_t ticks);
uint64_t OxStopwatchToMilliseconds0(uint64_t ticks);
uint64_t OxStopwatchToMilliseconds1(uint64_t ticks);
uint64_t OxStopwatchFromMicroseconds(uint8_t channel, uint64_t microseconds);
uint64_t OxStopwatchFromMicroseconds0(uint64_t microseconds);
uint64_t OxStopwatchFromMicroseconds1(uint64_t microseconds);
uint64_t OxStopwatchFromMilliseconds(uint8_t channel, uint64_t milliseconds);
uint64_t OxStopwatchFromMilliseconds0(uint64_t milliseconds);
uint64_t OxStopwatchFromMilliseconds1(uint64_t milliseconds);
void OxStopwatchReset(uint8_t channel);
uint64_t OxStopwatchDifference(uint64_t a, uint64_t b);
// Per-channel hooks that do nothing (kept for callers that time optional sections).
void OxStopwatchMark0();
void OxStopwatchMark1();
