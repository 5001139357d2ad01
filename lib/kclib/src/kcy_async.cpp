// Worker threads, request objects and the seven shared worker types.
#include "kclib/kcy_async.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "kclib/kc_debug.h"
#include "platform/cabinet.h"

int32_t kcyAsyncThreadReportLevel = 0;
int32_t kcyAsyncReportLevel = 0;
// Time kcyAsyncThreadStop gives a worker to finish before it reports failure.
uint32_t kcyAsyncThreadStopLimitMs = 10000;

// ---- events -----------------------------------------------------------------------------------

struct KcyEvent {
    std::mutex mutex;
    std::condition_variable signalled_cv;
    // Guarded by mutex; stays true until one wait consumes it.
    bool signalled = false;
};

KcyEvent* kcyEventCreate() {
    return new KcyEvent();
}

// Sets made while nobody waits are not counted: two in a row release a single wait. Users of the
// event must therefore look for all pending work after a wake-up, or wake themselves again.
void kcyEventSet(KcyEvent* event) {
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = true;
    event->signalled_cv.notify_one();
}

// Returns true when the event was set and clears it under the same lock, so each set releases one
// waiter. The flag is tested before sleeping, so a set made earlier isn't lost. Null and a
// time-out both give false.
bool kcyEventWait(KcyEvent* event, uint32_t milliseconds) {
    if (!event)
        return false;
    std::unique_lock<std::mutex> lock(event->mutex);
    if (milliseconds == KCY_INFINITE) {
        event->signalled_cv.wait(lock, [event] { return event->signalled; });
    } else if (!event->signalled_cv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [event] { return event->signalled; })) {
        return false;
    }
    event->signalled = false;
    return true;
}

void kcyEventClose(KcyEvent* event) {
    delete event;
}

// For transfers that have no cabinet request: fills in the result first and sets the event last,
// so a waiter woken by it finds the fields complete.
void kcyOverlappedComplete(KcyOverlapped* overlapped, uint32_t io_result, uint32_t transferred) {
    if (!overlapped)
        return;
    overlapped->io_result = io_result;
    overlapped->transferred = transferred;
    overlapped->complete = 1;
    kcyEventSet(overlapped->event);
}

namespace {

// Waits for the transfer's end; false on time-out. On its end the record holds its result and
// byte count, and its cabinet request is released.
bool WaitOverlapped(KcyOverlapped* overlapped, uint32_t milliseconds) {
    if (overlapped->request) {
        // After a time-out the request stays in the record, so the same transfer can be waited for
        // again.
        if (plat::CabinetRequestWait(overlapped->request, milliseconds) != plat::kWaitObject0)
            return false;
        long error = 0;
        uint32_t transferred = 0;
        const bool done = plat::CabinetRequestResult(overlapped->request, &error, &transferred);
        plat::CabinetRequestRelease(overlapped->request);
        overlapped->request = nullptr;
        // Success needs both a readable result and no error; if the result can't be read,
        // system_error becomes the invalid handle code.
        overlapped->io_result = done && error == plat::kErrorSuccess ? 0 : KCY_STATUS_NG;
        overlapped->system_error = done ? error : plat::kErrorInvalidHandle;
        overlapped->transferred = transferred;
        overlapped->complete = 1;
        return true;
    }
    return kcyEventWait(overlapped->event, milliseconds);
}

} // namespace

// ---- worker threads ---------------------------------------------------------------------------

namespace {

// Counts a worker from just before its thread is created until just before it is marked finished.
std::atomic<int32_t> g_running_threads{0};

// What a worker thread uses. The record and the thread each hold a reference, so a thread that
// could not be stopped keeps its own state alive after the record is gone.
struct ThreadCore {
    std::mutex stop_mutex;
    KcyEvent wake;
    // Guarded by stop_mutex; ThreadBody copies it once per wake-up.
    int32_t stop = 0;
    KcyAsyncThreadFunc function = nullptr;
    void* user_data = nullptr;
    uint32_t priority = KCY_PRIORITY_NORMAL;
    std::mutex state_mutex;
    std::condition_variable state_cv;
    // Guarded by state_mutex and announced through state_cv.
    bool finished = false;
    std::thread thread;
};

// Heap block that the record's mutex pointer refers to, which lets a plain record hold a shared
// reference. kcyAsyncThreadExit deletes it, and with it the record's share of the core.
struct CoreHandle {
    std::shared_ptr<ThreadCore> core;
};

ThreadCore* CoreOf(const KcyAsyncThread* record) {
    auto* handle = static_cast<CoreHandle*>(record->mutex);
    return handle ? handle->core.get() : nullptr;
}

// Lowers only the calling thread, since Linux applies setpriority to a single thread when given
// its id. The step is added to the current nice value: 5 for KCY_PRIORITY_LOWEST turns 0 into 5.
void ApplyPriority(uint32_t priority) {
    int nice_step = 0;
    switch (priority) {
    case KCY_PRIORITY_BELOW_NORMAL:
        nice_step = 2;
        break;
    case KCY_PRIORITY_LOWEST:
        nice_step = 5;
        break;
    case KCY_PRIORITY_IDLE:
        nice_step = 19;
        break;
    default:
        return; // raising needs privileges: left as it is
    }
    const id_t tid = id_t(syscall(SYS_gettid));
    // getpriority can validly return -1, so errno has to be cleared first to tell that value from
    // a failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        setpriority(PRIO_PROCESS, tid, current + nice_step);
}

// Calls the function once per wake-up with the stop flag as it was then. On stop the function
// still gets one last call, which kcyAsyncCallbackFunc uses to empty its queue. The shared pointer
// is taken by value so that the core outlives the record.
void ThreadBody(std::shared_ptr<ThreadCore> core) {
    ApplyPriority(core->priority);
    for (;;) {
        kcyEventWait(&core->wake, KCY_INFINITE);
        int32_t stop;
        {
            std::lock_guard<std::mutex> lock(core->stop_mutex);
            stop = core->stop;
        }
        core->function(core->user_data, stop);
        if (stop)
            break;
    }
    // Counted down before finished is set, so that once kcyAsyncThreadStop has succeeded the count
    // no longer includes this thread.
    g_running_threads.fetch_sub(1);
    std::lock_guard<std::mutex> lock(core->state_mutex);
    core->finished = true;
    core->state_cv.notify_all();
}

} // namespace

// Prepares the record without starting a thread; returns 1 on success and 0 on failure, unlike the
// KcyStatus functions. The record must not be in use already, as its handle would be overwritten.
int32_t kcyAsyncThreadInit(KcyAsyncThread* record, KcyAsyncThreadFunc function, void* user_data,
                           uint32_t priority) {
    if (!record || !function || priority > KCY_PRIORITY_TIME_CRITICAL) {
        KCY_REPORT(kcyAsyncThreadReportLevel, L"Error: Invalid param\n");
        return 0;
    }
    auto* handle = new CoreHandle{std::make_shared<ThreadCore>()};
    handle->core->function = function;
    handle->core->user_data = user_data;
    handle->core->priority = priority;
    record->mutex = handle;
    record->event = &handle->core->wake;
    record->thread = nullptr;
    record->user_data = user_data;
    record->priority = priority;
    record->stop = 0;
    record->function = function;
    return 1;
}

int32_t kcyAsyncThreadStart(KcyAsyncThread* record) {
    if (!record) {
        KCY_REPORT(kcyAsyncThreadReportLevel, L"Error: Invalid param\n");
        return 0;
    }
    ThreadCore* core = CoreOf(record);
    if (!core || !record->function) {
        KCY_REPORT(kcyAsyncThreadReportLevel, L"Error: Invalid struct param\n");
        return 0;
    }
    if (record->thread) {
        KCY_REPORT(kcyAsyncThreadReportLevel, L"Error: Already start\n");
        return 0;
    }
    // Function, data and priority are copied from the record again, so changes made to it between
    // Init and Start take effect. Clearing stop and finished lets a stopped record be started
    // anew.
    auto shared = static_cast<CoreHandle*>(record->mutex)->core;
    shared->function = record->function;
    shared->user_data = record->user_data;
    shared->priority = record->priority;
    shared->stop = 0;
    shared->finished = false;
    record->stop = 0;
    // Counted up before the thread exists, as the new thread could otherwise count itself down
    // first; the catch block takes it back.
    g_running_threads.fetch_add(1);
    try {
        shared->thread = std::thread(ThreadBody, shared);
    } catch (...) {
        g_running_threads.fetch_sub(1);
        KCY_REPORT(kcyAsyncThreadReportLevel, L"CreateThread Error\n");
        return 0;
    }
    record->thread = shared.get();
    return 1;
}

// A wake-up before the start or during a call is kept by the event and leads to one call later;
// several in that time merge into one.
int32_t kcyAsyncThreadWake(KcyAsyncThread* record) {
    ThreadCore* core = record ? CoreOf(record) : nullptr;
    if (!core)
        return 0;
    kcyEventSet(&core->wake);
    return 1;
}

// Sets the flag before the wake-up, so the worker sees it as soon as it runs, then waits for
// finished. On success the record can be started again. A worker busy in its function for longer
// than the limit makes this return 0.
int32_t kcyAsyncThreadStop(KcyAsyncThread* record) {
    ThreadCore* core = record ? CoreOf(record) : nullptr;
    if (!core || !record->thread) {
        KCY_REPORT(kcyAsyncThreadReportLevel, L"Error: Invalid param\n");
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(core->stop_mutex);
        core->stop = 1;
        record->stop = 1;
    }
    kcyEventSet(&core->wake);
    {
        std::unique_lock<std::mutex> lock(core->state_mutex);
        if (!core->state_cv.wait_for(lock, std::chrono::milliseconds(kcyAsyncThreadStopLimitMs),
                                     [core] { return core->finished; })) {
            KCY_REPORT(kcyAsyncThreadReportLevel, L"AsyncThread Thread Stop Error \n");
            lock.unlock();
            // The thread goes on as before: a later wake-up must not end it unasked.
            std::lock_guard<std::mutex> stop_lock(core->stop_mutex);
            core->stop = 0;
            record->stop = 0;
            return 0;
        }
    }
    // finished is set as the worker's last step, so this join returns almost at once.
    core->thread.join();
    record->thread = nullptr;
    return 1;
}

// Stops the thread if it runs, then frees the handle and clears the record. If the stop fails, the
// thread is detached instead and the call still returns 1, so user_data must stay valid for as
// long as that thread may use it.
int32_t kcyAsyncThreadExit(KcyAsyncThread* record) {
    ThreadCore* core = record ? CoreOf(record) : nullptr;
    if (!core) {
        KCY_REPORT(kcyAsyncThreadReportLevel, L"Error: Invalid param\n");
        return 0;
    }
    // The stop flag's lock is held only for moments; one not obtained within 30 s means a wedged
    // holder, and everything is left as it is.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(30000);
    while (!core->stop_mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    core->stop_mutex.unlock();
    if (record->thread && !kcyAsyncThreadStop(record)) {
        // The thread keeps running on its own; its state stays alive through its reference.
        KCY_REPORT(kcyAsyncThreadReportLevel, L"Error: thread did not stop; left to end by itself\n");
        {
            std::lock_guard<std::mutex> lock(core->stop_mutex);
            // The failed stop took the flag back, so it is set again to end the thread once its
            // current call returns.
            core->stop = 1;
        }
        kcyEventSet(&core->wake);
        core->thread.detach();
    }
    delete static_cast<CoreHandle*>(record->mutex);
    record->mutex = nullptr;
    record->event = nullptr;
    record->thread = nullptr;
    record->function = nullptr;
    record->user_data = nullptr;
    return 1;
}

int32_t kcyAsyncThreadGetCount() {
    return g_running_threads.load();
}

// ---- request objects and shared workers -------------------------------------------------------

namespace {

constexpr uint32_t kGuard = uint32_t('W') | uint32_t('A') << 8 | uint32_t('I') << 16 | uint32_t('T') << 24;

// One queued request: next links it in a type's list or in the pool's free list, and object isn't
// owned.
struct Node {
    Node* next;
    KcyAsyncFunc function;
    KcyAsyncObject* object;
};

// The node pool shared by every type. Taken under a type's list lock and then the pool's own,
// never the other way round.
struct Pool {
    std::mutex mutex;
    Node nodes[KCY_ASYNC_POOL_NODES];
    Node* free_list = nullptr;
    uint32_t free_count = 0;
    bool ready = false;

    // Links all nodes into the free list on first use; the caller must hold mutex.
    void EnsureReady() {
        if (ready)
            return;
        for (uint32_t i = 0; i < KCY_ASYNC_POOL_NODES; ++i) {
            nodes[i].next = free_list;
            free_list = &nodes[i];
        }
        free_count = KCY_ASYNC_POOL_NODES;
        ready = true;
    }
    // Returns null when one node is left, so at most KCY_ASYNC_POOL_NODES - 1 requests can be
    // queued across all types together. kcyAsyncSetCallbackFunc reports that as KCY_STATUS_BUSY.
    Node* Take() {
        std::lock_guard<std::mutex> lock(mutex);
        EnsureReady();
        if (free_count <= 1)
            return nullptr; // one node always stays
        Node* node = free_list;
        free_list = node->next;
        --free_count;
        *node = Node{};
        return node;
    }
    void Give(Node* node) {
        std::lock_guard<std::mutex> lock(mutex);
        EnsureReady();
        *node = Node{};
        node->next = free_list;
        free_list = node;
        ++free_count;
    }
};
Pool g_pool;

// One shared worker with its queue. list_lock guards head, tail and running; head and tail are
// null together. Where several locks are needed, g_types_mutex comes first, then list_lock, then
// the pool's mutex.
struct TypeState {
    bool created = false;
    uint32_t references = 0;
    std::mutex list_lock;
    std::condition_variable idle_cv;
    Node* head = nullptr;
    Node* tail = nullptr;
    // The object whose function is being called now; its node has already left the queue, so
    // kcyAsyncDeleteObject needs this field to find it.
    KcyAsyncObject* running = nullptr;
    KcyAsyncThread thread{};
};
TypeState g_types[KCY_ASYNC_THREAD_TYPES];
std::mutex g_types_mutex; // guards created and references

uint32_t FirstWord(const KcyAsyncObject* object) {
    uint32_t word;
    std::memcpy(&word, object->guard, 4);
    return word;
}

// An object counts as set up only if its guard word and the complement both match, so zeroed
// memory fails. The record must be readable, but needn't have been initialised.
bool Valid(const KcyAsyncObject* object) {
    return object && FirstWord(object) == kGuard && object->guard_complement == ~kGuard;
}

void ReportBroken(const char* function, int line) {
    if (kcyAsyncReportLevel > 0)
        kcyDebugReport(function, line, L"\nKCY_ASYNC : Break Object Error\n");
}

#define KCY_ASYNC_CHECK(object)                                                                              \
    do {                                                                                                     \
        if (!Valid(object)) {                                                                                \
            ReportBroken(__func__, __LINE__);                                                                \
            return KCY_STATUS_ERR_OBJECT;                                                                    \
        }                                                                                                    \
    } while (0)

// Handles one queued request per call, with list_lock released while the request's function runs,
// so others can queue in the meantime. On stop it runs nothing more: each valid queued object gets
// KCY_STATUS_NG and its event is set, so that its waiter doesn't hang.
void kcyAsyncCallbackFunc(void* user_data, int32_t stop) {
    auto* type = static_cast<TypeState*>(user_data);
    if (stop) {
        std::lock_guard<std::mutex> lock(type->list_lock);
        for (Node* node = type->head; node;) {
            Node* next = node->next;
            if (Valid(node->object)) {
                node->object->result = KCY_STATUS_NG;
                kcyEventSet(node->object->overlapped.event);
            }
            g_pool.Give(node);
            node = next;
        }
        type->head = type->tail = nullptr;
        return;
    }
    KcyAsyncFunc function = nullptr;
    KcyAsyncObject* object = nullptr;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(type->list_lock);
        Node* node = type->head;
        if (!node)
            return;
        type->head = node->next;
        if (!type->head)
            type->tail = nullptr;
        function = node->function;
        object = node->object;
        // The node goes back before the function runs, so a running request takes up no pool node.
        g_pool.Give(node);
        more = type->head != nullptr;
        type->running = object;
    }
    if (function && object) {
        if (Valid(object)) {
            const KcyStatus result = function(object->parameters, object->parameter_size, 0, 0);
            // Checked again because the function may have damaged the object; its result is
            // written only if the guard still holds.
            if (Valid(object)) {
                object->result = result;
                kcyEventSet(object->overlapped.event);
            } else {
                ReportBroken(__func__, __LINE__);
            }
        } else {
            ReportBroken(__func__, __LINE__);
        }
    }
    {
        std::lock_guard<std::mutex> lock(type->list_lock);
        type->running = nullptr;
        // Wakes a kcyAsyncDeleteObject that waits for this object to be done.
        type->idle_cv.notify_all();
    }
    // Needed because queueing wakes the worker only when the list was empty. With two requests
    // queued, one wake-up handles the first, and this one brings the worker back for the second.
    if (more)
        kcyAsyncThreadWake(&type->thread);
}

bool ParamsOk(const void* params, uint32_t size) {
    return size <= KCY_ASYNC_PARAM_SIZE && (params || size == 0);
}

} // namespace

bool kcyAsyncIsValidObject(const KcyAsyncObject* object) {
    return Valid(object);
}

// Refuses an object that is already valid, as clearing it would lose its event. The guard is
// written last, after everything it vouches for is in place.
KcyStatus kcyAsyncCreateObject(KcyAsyncObject* object) {
    if (!object)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (Valid(object))
        return KCY_STATUS_ERR_ALREADY_INIT;
    KcyEvent* event = kcyEventCreate();
    if (!event)
        return KCY_STATUS_NG;
    std::memset(object, 0, sizeof *object);
    object->overlapped.event = event;
    object->result = KCY_STATUS_ERR_NOT_STARTED;
    std::memcpy(object->guard, &kGuard, 4);
    object->guard_complement = ~kGuard;
    return KCY_STATUS_OK;
}

// Goes through every type, since the object doesn't record where it was queued. Must not be called
// from the object's own worker function: running is cleared only after that function returns, so
// the wait would never end.
KcyStatus kcyAsyncDeleteObject(KcyAsyncObject* object) {
    KCY_ASYNC_CHECK(object);
    // Drop the object's queued request, or wait for the one a worker is running.
    for (TypeState& type : g_types) {
        std::unique_lock<std::mutex> lock(type.list_lock);
        Node* previous = nullptr;
        for (Node* node = type.head; node;) {
            Node* next = node->next;
            if (node->object == object) {
                if (previous)
                    previous->next = next;
                else
                    type.head = next;
                if (type.tail == node)
                    type.tail = previous;
                g_pool.Give(node);
            } else {
                previous = node;
            }
            node = next;
        }
        // Waiting releases list_lock, which the worker needs to clear running.
        type.idle_cv.wait(lock, [&type, object] { return type.running != object; });
    }
    if (object->overlapped.request) {
        plat::CabinetRequestRelease(object->overlapped.request); // cancels and waits
        object->overlapped.request = nullptr;
    }
    kcyEventClose(object->overlapped.event);
    object->overlapped.event = nullptr;
    object->busy = 0;
    // Clearing the guard makes later calls with this object fail with KCY_STATUS_ERR_OBJECT until
    // it is created again.
    std::memset(object->guard, 0, 4);
    object->guard_complement = 0;
    return KCY_STATUS_OK;
}

// The first call for a type starts its worker; later ones only add a reference, and their priority
// is checked but has no effect. Each successful call needs its own kcyAsyncDeleteThread.
KcyStatus kcyAsyncCreateThread(uint32_t type, uint32_t priority) {
    if (type >= KCY_ASYNC_THREAD_TYPES) {
        KCY_REPORT(kcyAsyncReportLevel, L"Error: Invalid Type\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (priority > KCY_PRIORITY_TIME_CRITICAL) {
        KCY_REPORT(kcyAsyncReportLevel, L"Error: Invalid Priority\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_types_mutex);
    TypeState& state = g_types[type];
    if (state.created) {
        ++state.references;
        return KCY_STATUS_OK;
    }
    state.thread = KcyAsyncThread{};
    if (!kcyAsyncThreadInit(&state.thread, kcyAsyncCallbackFunc, &state, priority))
        return KCY_STATUS_NG;
    if (!kcyAsyncThreadStart(&state.thread)) {
        // Frees the handle that Init allocated, as no thread was started to stop.
        kcyAsyncThreadExit(&state.thread);
        return KCY_STATUS_NG;
    }
    state.created = true;
    state.references = 1;
    return KCY_STATUS_OK;
}

// Only the call that drops the last reference stops the worker, and requests still queued then end
// with KCY_STATUS_NG.
KcyStatus kcyAsyncDeleteThread(uint32_t type) {
    if (type >= KCY_ASYNC_THREAD_TYPES) {
        KCY_REPORT(kcyAsyncReportLevel, L"Error: Invalid Type\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_types_mutex);
    TypeState& state = g_types[type];
    if (!state.created)
        return KCY_STATUS_ERR_NO_INIT;
    if (--state.references > 0)
        return KCY_STATUS_OK;
    if (!kcyAsyncThreadStop(&state.thread)) {
        // Gives the last reference back, so the type stays usable and the call can be repeated.
        state.references = 1;
        return KCY_ASYNC_STATUS_STOP_FAILED;
    }
    kcyAsyncThreadExit(&state.thread);
    state.created = false;
    return KCY_STATUS_OK;
}

bool kcyAsyncIsThreadRunning(uint32_t type) {
    if (type >= KCY_ASYNC_THREAD_TYPES)
        return false;
    std::lock_guard<std::mutex> lock(g_types_mutex);
    return g_types[type].created;
}

// Starts a transfer through start; end runs later, on the thread that calls kcyAsyncWaitForObject,
// and not on a shared worker. With an object, the parameters are copied into it, so the caller's
// block is free again after this call.
KcyStatus kcyAsyncSetAsyncFunc(KcyAsyncObject* object, KcyAsyncStartFunc start, KcyAsyncFunc end,
                               void* params, uint32_t size) {
    if (!start || !end || !ParamsOk(params, size))
        return KCY_STATUS_ERR_INVALID_PARAM;
    // Without an object everything happens before the return: start, an unlimited wait, then end.
    // end is called even when start failed and then gets that failure as its io_result.
    if (!object) {
        void* copy = params;
        KcyOverlapped overlapped{};
        overlapped.event = kcyEventCreate();
        const KcyStatus started = start(copy, size, &overlapped);
        uint32_t io_result = started;
        if (!kcyStatusIsFailure(started)) {
            WaitOverlapped(&overlapped, KCY_INFINITE);
            io_result = overlapped.io_result == 0 ? 0 : KCY_STATUS_NG;
        }
        if (overlapped.request)
            plat::CabinetRequestRelease(overlapped.request);
        const KcyStatus result = end(copy, size, io_result, overlapped.transferred);
        kcyEventClose(overlapped.event);
        return result;
    }
    KCY_ASYNC_CHECK(object);
    if (object->busy) {
        ReportBroken(__func__, __LINE__);
        return KCY_STATUS_ERR_OBJECT;
    }
    object->end_function = end;
    object->mode = 1;
    std::memset(object->parameters, 0, sizeof object->parameters);
    if (size)
        std::memcpy(object->parameters, params, size);
    object->parameter_size = size;
    object->overlapped.io_result = 0;
    object->overlapped.transferred = 0;
    object->overlapped.complete = 0;
    object->overlapped.request = nullptr;
    object->overlapped.system_error = 0;
    // Marked busy before start is called, and taken back if start fails, so the object can be used
    // again at once.
    object->busy = 1;
    const KcyStatus started = start(object->parameters, size, &object->overlapped);
    if (kcyStatusIsFailure(started)) {
        if (object->overlapped.request)
            plat::CabinetRequestRelease(object->overlapped.request);
        object->overlapped.request = nullptr;
        object->busy = 0;
    }
    return started;
}

// Queues function for the type's worker with a copy of the parameters. Without an object it runs
// right here on the calling thread, and the type's worker needn't exist. g_types_mutex is held
// throughout, so the worker can't be deleted between the check and the wake-up.
KcyStatus kcyAsyncSetCallbackFunc(KcyAsyncObject* object, uint32_t type, KcyAsyncFunc function, void* params,
                                  uint32_t size) {
    if (type >= KCY_ASYNC_THREAD_TYPES || !function || !ParamsOk(params, size))
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!object)
        return function(params, size, 0, 0);
    std::lock_guard<std::mutex> types_lock(g_types_mutex);
    TypeState& state = g_types[type];
    if (!state.created)
        return KCY_STATUS_ERR_NO_INIT;
    if (!Valid(object) || object->busy) {
        ReportBroken(__func__, __LINE__);
        return KCY_STATUS_ERR_OBJECT;
    }
    bool was_empty;
    {
        std::lock_guard<std::mutex> lock(state.list_lock);
        // Taken before the object is changed, so a full pool leaves the object as it was.
        Node* node = g_pool.Take();
        if (!node)
            return KCY_STATUS_BUSY;
        std::memset(object->parameters, 0, sizeof object->parameters);
        if (size)
            std::memcpy(object->parameters, params, size);
        object->parameter_size = size;
        object->busy = 1;
        object->mode = 0;
        node->function = function;
        node->object = object;
        // An empty list means that no earlier request will bring the worker back for this one, so
        // it has to be woken below.
        was_empty = state.head == nullptr;
        if (state.tail)
            state.tail->next = node;
        else
            state.head = node;
        state.tail = node;
    }
    if (was_empty)
        kcyAsyncThreadWake(&state.thread);
    return KCY_STATUS_OK;
}

// Ends a request of either kind. Only here does busy go back to 0 for a finished request, so each
// one needs a successful wait before its object can be used again. After a time-out the object
// stays busy and can be waited for again. KCY_STATUS_OK means only that the request ended; its
// outcome comes from kcyAsyncGetResult.
KcyStatus kcyAsyncWaitForObject(KcyAsyncObject* object, uint32_t milliseconds) {
    KCY_ASYNC_CHECK(object);
    if (!object->busy)
        return KCY_STATUS_ERR_NOT_STARTED;
    const bool finished = object->mode == 1 ? WaitOverlapped(&object->overlapped, milliseconds)
                                            : kcyEventWait(object->overlapped.event, milliseconds);
    if (!finished)
        return KCY_STATUS_BUSY;
    if (object->mode == 1) {
        // Any nonzero transfer result reaches the end function as KCY_STATUS_NG.
        const uint32_t io_result = object->overlapped.io_result == 0 ? 0 : KCY_STATUS_NG;
        object->result = object->end_function(object->parameters, object->parameter_size, io_result,
                                              object->overlapped.transferred);
    }
    object->busy = 0;
    return KCY_STATUS_OK;
}

// Doesn't look at the event, so polling it alone keeps giving KCY_STATUS_BUSY even after the work
// is done; kcyAsyncWaitForObject has to succeed first. An object that was never used gives
// KCY_STATUS_ERR_NOT_STARTED.
KcyStatus kcyAsyncGetResult(KcyAsyncObject* object) {
    KCY_ASYNC_CHECK(object);
    return object->busy ? KCY_STATUS_BUSY : object->result;
}
