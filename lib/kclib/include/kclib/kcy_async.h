// kcyAsyncThread / kcyAsync: worker threads and asynchronous request objects.
//
// Contract
// - Events are auto-reset: a wait that sees the event signalled clears it. kcyEventWait answers
//   true when the event was signalled within the time (KCY_INFINITE waits without limit).
// - An overlapped record carries a transfer's offset and its completion. A start function either
//   hands the record's `request` a cabinet request it issued (the request's end is then the
//   transfer's end, and the layer releases the request), or completes the transfer itself with
//   kcyOverlappedComplete (result 0 or KCY_STATUS_NG and byte count), which signals the event.
// - A worker thread (KcyAsyncThread, caller-owned, zeroed before kcyAsyncThreadInit) sleeps on
//   its wake event and calls its function once per wake-up, with the stop flag, until a call in
//   which the flag was set. A stop that does not see the thread end in time fails; the thread is
//   then never killed: a failed kcyAsyncThreadStop leaves the thread running as before (the
//   thread may still end if it saw the stop flag in the moment before the stop gave up), and
//   kcyAsyncThreadExit reports it, lets the thread end by itself once its function returns and
//   keeps everything the thread still uses alive, so the record may be reused or freed.
// - Request objects (KcyAsyncObject, caller-owned) are valid while their first word is "WAIT"
//   and their last word its complement; every operation refuses another object with
//   KCY_STATUS_ERR_OBJECT and the report "\nKCY_ASYNC : Break Object Error\n". A busy object
//   takes no new request. kcyAsyncDeleteObject may be called while a request is queued (it is
//   dropped) or running on a worker (the call waits for it to finish); nothing touches the
//   object after the delete returns. Deleting an object whose overlapped transfer runs on a
//   cabinet request cancels the request and waits for it to finish.
// - Seven shared worker types (0 to 6), reference counted by kcyAsyncCreateThread and
//   kcyAsyncDeleteThread. Queued requests come from one pool of 16 nodes of which one always
//   stays free: at most 15 are queued at a time, across all types. Queued functions run in
//   first-in-first-out order per type. A worker that stops completes every request still queued
//   with KCY_STATUS_NG and signals its object.
// - Parameter blocks are copied into the object; blocks above 64 bytes are refused with
//   KCY_STATUS_ERR_INVALID_PARAM.
// - Thread priorities are best effort: the classes below normal lower the thread's niceness.
// - Thread safe, except that one request object belongs to one owner thread.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"

namespace plat {
struct CabinetRequest;
}

constexpr uint32_t KCY_INFINITE = 0xFFFFFFFFu;

struct KcyEvent;
KcyEvent* kcyEventCreate();
void kcyEventSet(KcyEvent* event);
bool kcyEventWait(KcyEvent* event, uint32_t milliseconds);
void kcyEventClose(KcyEvent* event);

struct KcyOverlapped {
    uint64_t offset;
    KcyEvent* event;
    uint32_t io_result;   // 0 or KCY_STATUS_NG once complete
    uint32_t transferred; // bytes transferred
    int32_t complete;
    plat::CabinetRequest* request; // the cabinet request of the transfer, or null
    long system_error;              // the cabinet request's error once it has finished, else 0
};
void kcyOverlappedComplete(KcyOverlapped* overlapped, uint32_t io_result, uint32_t transferred);

// ---- worker threads ---------------------------------------------------------------------------

using KcyAsyncThreadFunc = void (*)(void* user_data, int32_t stop);

enum : uint32_t {
    KCY_PRIORITY_HIGHEST = 0,
    KCY_PRIORITY_ABOVE_NORMAL = 1,
    KCY_PRIORITY_NORMAL = 2,
    KCY_PRIORITY_BELOW_NORMAL = 3,
    KCY_PRIORITY_LOWEST = 4,
    KCY_PRIORITY_IDLE = 5,
    KCY_PRIORITY_TIME_CRITICAL = 6,
};

struct KcyAsyncThread {
    void* mutex;  // guards the stop flag
    void* event;  // wake event
    void* thread; // null while not running
    void* user_data;
    uint32_t priority; // priority class 0-6
    int32_t stop;
    KcyAsyncThreadFunc function;
};

extern int32_t kcyAsyncThreadReportLevel;
// How long kcyAsyncThreadStop waits for the thread to end (10,000 ms); tests shorten it.
extern uint32_t kcyAsyncThreadStopLimitMs;

// Each answers 1 on success, 0 on failure (with a report).
int32_t kcyAsyncThreadInit(KcyAsyncThread* record, KcyAsyncThreadFunc function, void* user_data,
                           uint32_t priority);
int32_t kcyAsyncThreadStart(KcyAsyncThread* record);
int32_t kcyAsyncThreadStop(KcyAsyncThread* record);
int32_t kcyAsyncThreadExit(KcyAsyncThread* record);
// Signals the wake event: the thread calls its function once more.
int32_t kcyAsyncThreadWake(KcyAsyncThread* record);
int32_t kcyAsyncThreadGetCount();

// ---- request objects --------------------------------------------------------------------------

constexpr uint32_t KCY_ASYNC_PARAM_SIZE = 64;
constexpr uint32_t KCY_ASYNC_THREAD_TYPES = 7;
constexpr uint32_t KCY_ASYNC_POOL_NODES = 16;
constexpr KcyStatus KCY_ASYNC_STATUS_STOP_FAILED = 0xF5001015u;

// Starts an overlapped transfer: 0 when it completed or is pending.
using KcyAsyncStartFunc = KcyStatus (*)(void* params, uint32_t size, KcyOverlapped* overlapped);
// Ends an overlapped transfer (io_result 0 or KCY_STATUS_NG), or is the queued function itself
// (called with 0, 0). Its answer is the request's result.
using KcyAsyncFunc = KcyStatus (*)(void* params, uint32_t size, uint32_t io_result, uint32_t transferred);

struct KcyAsyncObject {
    char guard[4];
    int32_t busy;
    int32_t mode; // 1 overlapped transfer, 0 queued function
    uint32_t reserved;
    KcyStatus result;
    KcyAsyncFunc end_function;
    KcyOverlapped overlapped;
    uint8_t parameters[KCY_ASYNC_PARAM_SIZE];
    uint32_t parameter_size;
    uint32_t guard_complement;
};

extern int32_t kcyAsyncReportLevel;

KcyStatus kcyAsyncCreateObject(KcyAsyncObject* object);
KcyStatus kcyAsyncDeleteObject(KcyAsyncObject* object);
KcyStatus kcyAsyncCreateThread(uint32_t type, uint32_t priority);
KcyStatus kcyAsyncDeleteThread(uint32_t type);
// Without an object both run synchronously on the caller's own block (which the functions may
// write); with one they work on the object's copy of the block.
KcyStatus kcyAsyncSetAsyncFunc(KcyAsyncObject* object, KcyAsyncStartFunc start, KcyAsyncFunc end,
                               void* params, uint32_t size);
KcyStatus kcyAsyncSetCallbackFunc(KcyAsyncObject* object, uint32_t type, KcyAsyncFunc function, void* params,
                                  uint32_t size);
KcyStatus kcyAsyncWaitForObject(KcyAsyncObject* object, uint32_t milliseconds);
KcyStatus kcyAsyncGetResult(KcyAsyncObject* object);
bool kcyAsyncIsValidObject(const KcyAsyncObject* object);
// Whether the worker of `type` was created and not yet deleted.
bool kcyAsyncIsThreadRunning(uint32_t type);
