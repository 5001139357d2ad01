/*
 * Sends diagnostic text to the debugger, standard output and a callback, as selected by flag bits,
 * and adds an error trap, a random number generator and two stopwatch channels. The print
 * functions format into a fixed local buffer and pass the pieces to OxDebugOutput, some of them
 * after a check against the log level. Settings live in file-level globals, whose starting values
 * mute output until OxDebugInit or the setters change them. Stopwatch conversions depend on the
 * frequency that OxStopwatchInit stores for the channel.
 */
#include "oxmere/ox_debug.h"

#include "oxmere/ox_base.h"
#include "platform/os.h"
#include "zerith/ze_print_hook.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Errors need a level of at least 1, warnings 2 and info 3. OxPrint and the tagged functions do
// not look at it.
int g_log_level = 0;
uint32_t g_output_flags = 0;
OxOutputCallback g_callback = nullptr;
OxErrorTrapHandler g_trap_handler = nullptr;
uint64_t g_random_state = 0;

struct Stopwatch {
    uint64_t start;
    uint64_t frequency;
};
// A starting frequency of 1 keeps the conversions from dividing by zero before OxStopwatchInit has
// run.
Stopwatch g_stopwatch[2] = {{0, 1}, {0, 1}};

// Indexed by code, so entry 0 is a filler; kCodeTableEnd must grow together with this list.
const char* const kCodeTexts[] = {nullptr, "Memory Allocation", "File Open", "File Read", "File Write"};
constexpr int kCodeTableEnd = 5;

// "00000000%x/" formatted with 0, of which the last nine characters are output.
void OutputPrefix(char last) {
    char text[16];
    std::snprintf(text, sizeof text, "00000000%x%c", 0, last);
    // The text has ten characters, nine zeros and `last`, so this skips one and outputs eight
    // zeros and `last`.
    OxDebugOutput(text + std::strlen(text) - 9);
}

void FormatInto(char* buffer, const char* format, va_list args) {
    // A text longer than the buffer is cut at the buffer's end.
    if (std::vsnprintf(buffer, OX_PRINT_BUFFER_SIZE, format, args) < 0) {
        buffer[0] = '\0';
    }
}

// For the tag "ABCD" and code 2 the pieces are "00000000(", "ABCD)/", "File Open: ", the message
// and a newline. The closing parenthesis comes from OxTagText.
void OutputTagged(const OxBase* object, bool with_prefix, const int* code, const char* format, va_list args) {
    char message[OX_PRINT_BUFFER_SIZE];
    FormatInto(message, format, args);
    if (with_prefix) {
        OutputPrefix('(');
    } else {
        OxDebugOutput("(");
    }
    char tag[8];
    OxTagText(tag, OxTagValue(object));
    OxDebugOutput(tag);
    if (code) {
        char code_text[32];
        OxErrorCodeText(code_text, *code);
        OxDebugOutput(code_text);
    }
    OxDebugOutput(message);
    OxDebugOutput("\n");
}

// A warning or error line: the prefix, an optional code text, the message and a newline, each
// as its own piece.
void OutputLine(const char* code_text, const char* message) {
    OutputPrefix('/');
    if (code_text) {
        OxDebugOutput(code_text);
    }
    OxDebugOutput(message);
    OxDebugOutput("\n");
}

bool ValidChannel(uint8_t channel) { return channel <= 1; }

}  // namespace

// Level 4 lets errors, warnings and info through. The callback and the trap handler are cleared,
// so they must be set after this call.
void OxDebugInit() {
    g_output_flags = OX_OUTPUT_DEBUGGER;
    g_log_level = 4;
    g_callback = nullptr;
    g_trap_handler = nullptr;
    ZeSetPrintHook(OxPrintHook);
}

void OxDebugExit() {}

void OxSetLogLevel(int level) { g_log_level = level; }
int OxGetLogLevel() { return g_log_level; }
void OxSetOutputFlags(uint32_t flags) { g_output_flags = flags; }
uint32_t OxGetOutputFlags() { return g_output_flags; }
void OxSetOutputCallback(OxOutputCallback callback) { g_callback = callback; }
OxOutputCallback OxGetOutputCallback() { return g_callback; }
void OxSetErrorTrapHandler(OxErrorTrapHandler handler) { g_trap_handler = handler; }
OxErrorTrapHandler OxErrorTrapGetHandler() { return g_trap_handler; }
int OxErrorTrapContext() { return 0; }

// The outputs are independent, and one call may reach all three. Only standard output gets the
// text converted to UTF-8; the debugger and the callback receive it as passed in. The result is
// the callback's, or 0 when it was not called.
int OxDebugOutput(const char* text) {
    if (!text) {
        return 0;
    }
    if (g_output_flags & OX_OUTPUT_DEBUGGER) {
        plat::DebugOutput(text);
    }
    if (g_output_flags & OX_OUTPUT_STDOUT) {
        std::fputs(plat::SjisToUtf8(text).c_str(), stdout);
    }
    if ((g_output_flags & OX_OUTPUT_CALLBACK) && g_callback) {
        return g_callback(text);
    }
    return 0;
}

int OxPrintHook(const char* text) { return OxDebugOutput(text); }

// Formats `format` with the caller's arguments into a local buffer named `message`.
#define OX_FORMAT_MESSAGE(format)                                                                 \
    char message[OX_PRINT_BUFFER_SIZE];                                                           \
    do {                                                                                          \
        va_list args;                                                                             \
        va_start(args, format);                                                                   \
        FormatInto(message, format, args);                                                        \
        va_end(args);                                                                             \
    } while (0)

// OX_FORMAT_MESSAGE has to expand inside the variadic function itself, since va_start needs that
// function's own last named parameter. No newline is added here, unlike in OxPrintInfo.
void OxPrint(const char* format, ...) {
    OX_FORMAT_MESSAGE(format);
    OxDebugOutput(message);
}

void OxPrintInfo(const char* format, ...) {
    if (g_log_level < 3) {
        return;
    }
    OX_FORMAT_MESSAGE(format);
    OxDebugOutput(message);
    OxDebugOutput("\n");
}

void OxPrintWarning(const char* format, ...) {
    if (g_log_level < 2) {
        return;
    }
    OX_FORMAT_MESSAGE(format);
    OutputLine(nullptr, message);
}

void OxPrintWarningCode(int code, const char* format, ...) {
    if (g_log_level < 2) {
        return;
    }
    OX_FORMAT_MESSAGE(format);
    char code_text[32];
    OxErrorCodeText(code_text, code);
    OutputLine(code_text, message);
}

void OxPrintError(const char* format, ...) {
    if (g_log_level < 1) {
        return;
    }
    OX_FORMAT_MESSAGE(format);
    OutputLine(nullptr, message);
    // Repeats the bare message, without the zero prefix, to the callback. With OX_OUTPUT_CALLBACK
    // on as well, the callback sees the error twice, since OutputLine has already passed it the
    // line in pieces.
    if ((g_output_flags & OX_OUTPUT_ERROR_CALLBACK) && g_callback) {
        g_callback(message);
        g_callback("\n");
    }
}

#undef OX_FORMAT_MESSAGE

void OxPrintNamedValue(const char* name, int value) { OxPrintInfo("%s = %d", name, value); }

// The buffer must hold 32 bytes. Code 2 gives "File Open: ", while 0, negative and larger codes
// give their number, such as "Code 9: ".
void OxErrorCodeText(char* buffer, int code) {
    if (code >= 1 && code < kCodeTableEnd) {
        std::snprintf(buffer, 32, "%s: ", kCodeTexts[code]);
    } else {
        std::snprintf(buffer, 32, "Code %d: ", code);
    }
}

void OxPrintWithCaller(const OxBase* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputTagged(object, true, nullptr, format, args);
    va_end(args);
}

void OxPrintTaggedCode(const OxBase* object, int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputTagged(object, true, &code, format, args);
    va_end(args);
}

void OxPrintTaggedShort(const OxBase* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputTagged(object, false, nullptr, format, args);
    va_end(args);
}

// Needs seven bytes and puts the highest byte first: 0x41424344 becomes "ABCD)/".
void OxTagText(char* buffer, uint32_t tag) {
    buffer[0] = char(tag >> 24);
    buffer[1] = char(tag >> 16);
    buffer[2] = char(tag >> 8);
    buffer[3] = char(tag);
    buffer[4] = ')';
    buffer[5] = '/';
    buffer[6] = '\0';
}

uint32_t OxTagValue(const OxBase* object) { return object ? object->GetTag() : 0; }

// The loop has no exit: if execution resumes after the break, the handler is called and the break
// raised again. The handler's second argument is -8, as OxErrorTrapContext() gives 0. The stop
// text goes straight to plat::DebugOutput, so the output flags cannot suppress it.
void OxErrorTrap(int code) {
    for (;;) {
        int context = OxErrorTrapContext();
        if (g_trap_handler) {
            g_trap_handler(code, context - 8);
        }
        plat::DebugOutput("OxErrorTrap: Stop.\n");
        plat::DebugBreak();
    }
}

uint32_t OxRandom() {
    // A linear congruential step modulo 2^64. The low bits of such a state repeat soonest, so the
    // result is taken from the upper half, with the top bit cleared. From state 0 the first answer
    // is 0 and the second 0x5851F42D.
    g_random_state = g_random_state * 0x5851F42D4C957F2Dull + 1;
    return uint32_t(g_random_state >> 32) & 0x7FFFFFFFu;
}

void OxRandomSetState(uint64_t state) { g_random_state = state; }

float OxAbsDot3(const float* a, const float* b) { return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); }

// ---- stopwatches --------------------------------------------------------------------------

namespace {

// value * multiplier / divisor, rounded down, without forming the full product: exact as long
// as divisor * multiplier and the result fit in 64 bits (a 1 GHz counter converts spans of
// centuries).
uint64_t ScaleDown(uint64_t value, uint64_t multiplier, uint64_t divisor) {
    // 25,000,000 ticks at 10,000,000 per second give 2 * 1,000,000 from the quotient and 500,000
    // from the remainder, together 2,500,000 microseconds.
    return value / divisor * multiplier + value % divisor * multiplier / divisor;
}

}  // namespace

// Reads the frequency and starts the channel in one call. A zero frequency is refused because the
// conversions divide by it; the earlier frequency then stays, with the start at 0.
int OxStopwatchInit(uint8_t channel) {
    if (!ValidChannel(channel)) {
        return 0;
    }
    Stopwatch& s = g_stopwatch[channel];
    s.start = 0;
    uint64_t frequency = 0;
    if (!plat::QueryPerformanceFrequency(&frequency) || frequency == 0) {
        return 0;
    }
    s.frequency = frequency;
    return plat::QueryPerformanceCounter(&s.start) ? 1 : 0;
}
int OxStopwatchInit0() { return OxStopwatchInit(0); }
int OxStopwatchInit1() { return OxStopwatchInit(1); }

void OxStopwatchStart(uint8_t channel) {
    if (!ValidChannel(channel)) {
        OxPrintWarning("invalid ch");
        return;
    }
    plat::QueryPerformanceCounter(&g_stopwatch[channel].start);
}
void OxStopwatchStart0() { OxStopwatchStart(0); }
void OxStopwatchStart1() { OxStopwatchStart(1); }

uint64_t OxStopwatchElapsed(uint8_t channel) {
    if (!ValidChannel(channel)) {
        return 0;
    }
    uint64_t now = 0;
    plat::QueryPerformanceCounter(&now);
    return now - g_stopwatch[channel].start;
}
uint64_t OxStopwatchElapsed0() { return OxStopwatchElapsed(0); }
uint64_t OxStopwatchElapsed1() { return OxStopwatchElapsed(1); }

uint64_t OxStopwatchGetFrequency(uint8_t channel) {
    return ValidChannel(channel) ? g_stopwatch[channel].frequency : 1;
}
uint64_t OxStopwatchGetFrequency0() { return OxStopwatchGetFrequency(0); }
uint64_t OxStopwatchGetFrequency1() { return OxStopwatchGetFrequency(1); }

// The channel is masked, not rejected, so 3 uses channel 1. At 10,000,000 ticks per second, 25
// ticks are 2.5 microseconds, rounded down to 2.
uint64_t OxStopwatchToMicroseconds(uint8_t channel, uint64_t ticks) {
    return ScaleDown(ticks, 1000000ull, g_stopwatch[channel & 1].frequency);
}
uint64_t OxStopwatchToMicroseconds0(uint64_t ticks) { return OxStopwatchToMicroseconds(0, ticks); }
uint64_t OxStopwatchToMicroseconds1(uint64_t ticks) { return OxStopwatchToMicroseconds(1, ticks); }

uint64_t OxStopwatchToMilliseconds(uint8_t channel, uint64_t ticks) {
    return ScaleDown(ticks, 1000ull, g_stopwatch[channel & 1].frequency);
}
uint64_t OxStopwatchToMilliseconds0(uint64_t ticks) { return OxStopwatchToMilliseconds(0, ticks); }
uint64_t OxStopwatchToMilliseconds1(uint64_t ticks) { return OxStopwatchToMilliseconds(1, ticks); }

uint64_t OxStopwatchFromMicroseconds(uint8_t channel, uint64_t microseconds) {
    return ScaleDown(microseconds, g_stopwatch[channel & 1].frequency, 1000000ull);
}
uint64_t OxStopwatchFromMicroseconds0(uint64_t us) { return OxStopwatchFromMicroseconds(0, us); }
uint64_t OxStopwatchFromMicroseconds1(uint64_t us) { return OxStopwatchFromMicroseconds(1, us); }

uint64_t OxStopwatchFromMilliseconds(uint8_t channel, uint64_t milliseconds) {
    return ScaleDown(milliseconds, g_stopwatch[channel & 1].frequency, 1000ull);
}
uint64_t OxStopwatchFromMilliseconds0(uint64_t ms) { return OxStopwatchFromMilliseconds(0, ms); }
uint64_t OxStopwatchFromMilliseconds1(uint64_t ms) { return OxStopwatchFromMilliseconds(1, ms); }

void OxStopwatchReset(uint8_t channel) {
    if (ValidChannel(channel)) {
        g_stopwatch[channel].start = 0;
    }
}

// Takes the earlier count first; the unsigned subtraction stays right across one wrap of the
// counter.
uint64_t OxStopwatchDifference(uint64_t a, uint64_t b) { return b - a; }

void OxStopwatchMark0() {}
void OxStopwatchMark1() {}
