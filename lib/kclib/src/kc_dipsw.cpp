/*
 * Reads the DIP and push switches and sets the LEDs of a GPIO device, either at once or as a
 * request whose result is fetched later. One static state holds the handle, the function table and
 * a single async object, so just one request can be outstanding, whatever its kind. kcDipswInit
 * must succeed first; each operation then passes Ready, which checks the state and the table. A
 * request records its kind through Start, and the matching result call goes through Await, which
 * clears it once the request has ended. The state has no lock of its own.
 */
#include "kclib/kc_dipsw.h"

#include <memory>

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_gpio.h"

int32_t kcDipswReportLevel = 0;

namespace {

// Names the request that occupies the async object; kNone means the object is free.
enum Pending : int32_t { kNone = 0, kDip = 1, kPush = 2, kLedChange = 3 };

constexpr uint32_t kExitWaitMs = 10;

struct State {
    bool initialised = false;
    KcyGpioHandle handle{};
    KcyGpioFunctionTable table{};
    int32_t pending = kNone;
    // The device layer gets the address of these cells for a read that may finish after the call
    // returns, so they live in the static state and not on a stack.
    uint32_t dip_cell = 0;
    uint32_t push_cell = 0;
    KcyAsyncObject job{};
};

State& S() {
    static State state;
    return state;
}

// Zero is success and 1 means still running; the rest are error codes. Statuses without a case of
// their own fall to KC_LIB_STATUS_NG.
int32_t Map(KcyStatus status) {
    switch (status) {
    case KCY_STATUS_OK:
        return 0;
    case KCY_STATUS_BUSY:
        return 1;
    case KCY_STATUS_NG:
    case KCY_STATUS_ERR_OBJECT:
        return KC_DIPSW_ERR_DEVICE;
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case KCY_STATUS_ERR_NO_INIT:
        return KC_LIB_STATUS_ERR_NO_INIT;
    case KCY_STATUS_ERR_ALREADY_INIT:
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    default:
        return KC_LIB_STATUS_NG;
    }
}

// The module's and the function table's checks before an operation.
int32_t Ready(uint32_t code, uint32_t lines) {
    const State& s = S();
    if (!s.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    // A pending request blocks synchronous calls and requests of other kinds as well, until its
    // result is fetched.
    if (s.pending != kNone)
        return KC_DIPSW_ERR_PENDING;
    // The device must list the function with at least the lines asked for: a DIP read asks for 8,
    // so an entry with 4 lines is refused.
    for (const KcyGpioFunctionEntry& entry : s.table.entries) {
        if (entry.code == code && entry.lines >= lines)
            return 0;
    }
    return KC_LIB_STATUS_NG;
}

constexpr uint32_t kLedCode = 1, kDipCode = 2, kPushCode = 3;

// Keeps the two push switch bits: 0x07 gives 0x03.
uint8_t PushBits(uint32_t value) {
    return static_cast<uint8_t>(value & 0x3u);
}

// The value and mask of LED flags; false for a flag pair that both switches on and off.
bool LedBits(uint32_t flags, uint32_t* value, uint32_t* mask) {
    // Bits 0 and 1 belong to the first LED, bits 2 and 3 to the second. Either bit of a pair puts
    // its LED in the mask, so 0x4 gives mask 0x2 and the first LED is left out. Flags of 0 pass
    // with an empty mask.
    if ((flags & 0x3u) == 0x3u || (flags & 0xCu) == 0xCu)
        return false;
    *mask = ((flags & 0x3u) ? 0x1u : 0u) | ((flags & 0xCu) ? 0x2u : 0u);
    *value = ((flags & KC_DIPSW_LED1_ON) ? 0x1u : 0u) | ((flags & KC_DIPSW_LED2_ON) ? 0x2u : 0u);
    return true;
}

// The request has already been issued when this runs, as its status is the argument. A failed
// start leaves pending alone, so the module stays free for the next call.
int32_t Start(int32_t kind, KcyStatus started) {
    if (kcyStatusIsFailure(started))
        return Map(started);
    S().pending = kind;
    return 0;
}

// Waits for the pending request of `kind`; 0 when it ended well (pending cleared).
int32_t Await(int32_t kind, int32_t timeout_ms) {
    State& s = S();
    if (!s.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (s.pending == kNone)
        return KC_DIPSW_ERR_NOT_PENDING;
    if (s.pending != kind)
        return KC_DIPSW_ERR_PENDING;
    // A negative timeout waits without limit, and 0 just polls.
    const uint32_t wait = timeout_ms < 0 ? KCY_INFINITE : static_cast<uint32_t>(timeout_ms);
    const KcyStatus waited = kcyAsyncWaitForObject(&s.job, wait);
    // Pending stays set here, so the caller can ask again; the same holds when the wait itself
    // fails.
    if (waited == KCY_STATUS_BUSY)
        return 1;
    if (waited != KCY_STATUS_OK)
        return Map(waited);
    // It ended: the pending kind goes, and a failure is answered this once.
    s.pending = kNone;
    return Map(kcyAsyncGetResult(&s.job));
}

void Report(const char* name) {
    KC_REPORT(kcDipswReportLevel,
              "Function \"%s\" is not implemented. \n    This function is left for compatibility. \n"
              "    Applications should not call this function.\n",
              name);
}

} // namespace

int32_t kcDipswInit() {
    kcDebugBanner("kcDipsw Build:Feb  4 2015 02:07:40 ($Rev: 4510 $)\n");
    State& s = S();
    if (s.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    auto list = std::make_unique<KcyDriverDeviceList>();
    // Only the first device path is used; further ones are ignored.
    if (kcyGpioGetDevicePath(list.get()) != KCY_STATUS_OK || list->count == 0)
        return KC_DIPSW_ERR_DEVICE;
    KcyStatus status = kcyGpioOpen(&s.handle, list->paths[0]);
    if (status != KCY_STATUS_OK)
        return Map(status);
    status = kcyGpioGetFunction(&s.handle, &s.table);
    if (status != KCY_STATUS_OK) {
        // The handle is closed again on each failure after the open, so a later kcDipswInit can
        // start afresh.
        kcyGpioClose(&s.handle);
        return Map(status);
    }
    if (kcyAsyncCreateObject(&s.job) != KCY_STATUS_OK) {
        kcyGpioClose(&s.handle);
        return KC_DIPSW_ERR_DEVICE;
    }
    s.pending = kNone;
    // Set last, so the other functions refuse to work until handle, table and async object are all
    // in place.
    s.initialised = true;
    return 0;
}

int32_t kcDipswExit() {
    State& s = S();
    if (!s.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    // Gives a running request up to 10 ms to end by itself before the deletion below cancels it.
    if (s.pending != kNone)
        kcyAsyncWaitForObject(&s.job, kExitWaitMs);
    // Deleting the object cancels a request still in flight and waits for it to end, so the
    // device is closed with nothing running.
    kcyAsyncDeleteObject(&s.job);
    const KcyStatus closed = kcyGpioClose(&s.handle);
    if (closed != KCY_STATUS_OK) {
        // The device did not close, so the module remains initialised; it needs a new async object
        // for later requests, and the cancelled one no longer counts as pending.
        kcyAsyncCreateObject(&s.job);
        s.pending = kNone;
        return Map(closed);
    }
    // Assigning a new state drops the handle, table and cells together and allows another
    // kcDipswInit.
    s = State{};
    return 0;
}

// Waits at most 10 ms and answers 1 in every case. It does not clear pending, so the result must
// still be fetched.
int32_t kcDipswWaitPending() {
    State& s = S();
    if (s.initialised && s.pending != kNone)
        kcyAsyncWaitForObject(&s.job, kExitWaitMs);
    return 1;
}

namespace {

using GpioRead = KcyStatus (*)(KcyGpioHandle*, uint32_t*, KcyAsyncObject*);

// A synchronous switch read: the table's check, then the value through `bits`.
int32_t ReadNow(uint32_t code, uint32_t lines, GpioRead read, uint8_t (*bits)(uint32_t), uint8_t* value) {
    const int32_t ready = Ready(code, lines);
    if (ready != 0)
        return ready;
    // Tested after Ready, so a null pointer is reported only when the module could have done the
    // read.
    if (!value)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint32_t word = 0;
    // The null async object asks for a synchronous read; the caller's value is written only when
    // that succeeds.
    const KcyStatus status = read(&S().handle, &word, nullptr);
    if (status != KCY_STATUS_OK)
        return Map(status);
    *value = bits(word);
    return 0;
}

// Starts a switch read into `cell`.
int32_t ReadLater(uint32_t code, uint32_t lines, GpioRead read, int32_t kind, uint32_t* cell) {
    const int32_t ready = Ready(code, lines);
    if (ready != 0)
        return ready;
    *cell = 0;
    // The arguments are evaluated first, so the read is under way before Start records its kind.
    return Start(kind, read(&S().handle, cell, &S().job));
}

// The end of a switch read started by ReadLater.
int32_t ReadResult(int32_t kind, const uint32_t& cell, uint8_t (*bits)(uint32_t), uint8_t* value, int32_t timeout_ms) {
    // Checked before Await, since Await would clear the pending request and its value would be
    // lost. Before initialisation the test is passed over, so that Await can answer
    // KC_LIB_STATUS_ERR_NO_INIT.
    if (S().initialised && !value)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const int32_t result = Await(kind, timeout_ms);
    if (result == 0)
        *value = bits(cell);
    return result;
}

// Keeps the low eight bits: 0x1A5 gives 0xA5.
uint8_t DipBits(uint32_t value) {
    return static_cast<uint8_t>(value);
}

} // namespace

int32_t kcDipswGetDipsw(uint8_t* value) {
    return ReadNow(kDipCode, 8, kcyGpioGetDipsw, DipBits, value);
}

int32_t kcDipswRequestGetDipsw() {
    return ReadLater(kDipCode, 8, kcyGpioGetDipsw, kDip, &S().dip_cell);
}

int32_t kcDipswGetDipswEx(uint8_t* value, int32_t asynchronous) {
    // In the asynchronous case value is not used, not even for a null check; the reading comes
    // from kcDipswGetDipswResult.
    return asynchronous ? kcDipswRequestGetDipsw() : kcDipswGetDipsw(value);
}

int32_t kcDipswGetDipswResult(uint8_t* value, int32_t timeout_ms) {
    return ReadResult(kDip, S().dip_cell, DipBits, value, timeout_ms);
}

int32_t kcDipswGetPushsw(uint8_t* value) {
    return ReadNow(kPushCode, 2, kcyGpioGetPsw, PushBits, value);
}

int32_t kcDipswRequestGetPushsw() {
    return ReadLater(kPushCode, 2, kcyGpioGetPsw, kPush, &S().push_cell);
}

int32_t kcDipswGetPushswEx(uint8_t* value, int32_t asynchronous) {
    return asynchronous ? kcDipswRequestGetPushsw() : kcDipswGetPushsw(value);
}

int32_t kcDipswGetPushswResult(uint8_t* value, int32_t timeout_ms) {
    return ReadResult(kPush, S().push_cell, PushBits, value, timeout_ms);
}

int32_t kcDipswSetLed(uint32_t flags) {
    const int32_t ready = Ready(kLedCode, 2);
    if (ready != 0)
        return ready;
    uint32_t value = 0, mask = 0;
    if (!LedBits(flags, &value, &mask))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return Map(kcyGpioSetLed(&S().handle, value, mask, nullptr));
}

int32_t kcDipswRequestSetLed(uint32_t flags) {
    const int32_t ready = Ready(kLedCode, 2);
    if (ready != 0)
        return ready;
    uint32_t value = 0, mask = 0;
    if (!LedBits(flags, &value, &mask))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    State& s = S();
    // Only the async object separates this from kcDipswSetLed; the end is fetched with
    // kcDipswSetLedResult.
    return Start(kLedChange, kcyGpioSetLed(&s.handle, value, mask, &s.job));
}

int32_t kcDipswSetLedResult(int32_t timeout_ms) {
    return Await(kLedChange, timeout_ms);
}

// Touches neither the device nor the state, and answers 0 even before kcDipswInit.
int32_t kcDipswSetJvsIoctl(int32_t) {
    Report("kcDipswSetJvsIoctl");
    return 0;
}

int32_t kcDipswRequestSetJvsIoctl(int32_t) {
    Report("kcDipswRequestSetJvsIoctl");
    return 0;
}

int32_t kcDipswGetJvsIoctl() {
    return 0;
}

int32_t kcDipswSetJvsIoctlResult(int32_t) {
    return 0;
}
