// The thread layer: one thread service (a heap over a caller-given work area, 64-bit thread
// identifiers, the registry of live thread objects), thread objects that register with it and
// hold a run lock while alive, and a fiber server that keeps a list of fibers.
//
// The layer starts no operating-system thread: a thread object is bookkeeping that a body
// running on some thread creates, polls (IsStopRequested) and destroys when it ends.
//
// Locking: the service lock guards identifier allocation; the service's release lock guards the
// thread list. OxThreadServerFinalize holds the release lock while it waits on a thread's run
// lock, so a thread object is never destroyed while the finalisation still uses it. Each fiber
// server's own lock guards its fiber list. The service may not be initialised or finalised while
// thread objects are being constructed.
#pragma once

#include "oxmere/ox_heap.h"
#include "oxmere/ox_sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Configuration of the thread service: the work area for its heap and its size; the two further
// words are not read.
struct OxThreadServiceConfig {
    void* work_area;
    size_t work_area_size;
    uint32_t reserved0;
    uint32_t reserved1;
};

class OxThread;

class OxThreadService : public OxSynchSynchronize {
public:
    // Sets a heap with alignment 16 up over the work area; a heap that cannot be set up leaves
    // the service with the failed flag.
    explicit OxThreadService(const OxThreadServiceConfig& config);
    ~OxThreadService() override;

    // Answers the next identifier and advances the counter (after the largest value it restarts
    // at 16). Under the service lock, except while the service is being finalised.
    uint64_t NextId();

    uint32_t m_uReserved;
    uint64_t m_uNextId;  // the first identifier is 16
    OxHeap m_Heap;
    void* m_pWorkArea;
    OxSynchCriticalSection m_ReleaseLock;
    OxThread* m_pThreadList;  // registered threads, most recent first
};

// Creates the service when none exists; 0 when it cannot be created. Not thread safe.
int OxThreadServerInitialize(const OxThreadServiceConfig* config);
// Requests every registered thread to stop, waits until all have been destroyed, then destroys
// the service. 0 when there is no service. Not thread safe against OxThreadServerInitialize.
int OxThreadServerFinalize();
// Drops the service without destroying it and clears the shutdown state.
void OxThreadServerForget();
// The service, or null.
OxThreadService* OxThreadServerGet();

// State bits of OxThread.
enum : uint32_t {
    OX_THREAD_ENDED = 0x01,
    OX_THREAD_STOP_REQUESTED = 0x02,
    OX_THREAD_CREATED = 0x04,
    OX_THREAD_RUN_LOCK_HELD = 0x08,
    OX_THREAD_CLOSED = 0x10,
};

// A thread object: takes an identifier from the service, holds its run lock and is registered
// from construction until destruction. Without a service its identifier is 0 and it is not
// registered. Lock and Unlock (from OxSynchSynchronize) guard the object's own data.
class OxThread : public OxSynchSynchronize {
public:
    // The stack size is kept only.
    explicit OxThread(uint32_t stack_size);
    // Marks the thread stopped and ended, releases the run lock and unregisters.
    ~OxThread() override;

    virtual void Register();
    virtual void Unregister();
    // The thread's body; empty here.
    virtual void Run();
    virtual void Idle();

    // Takes and releases the run lock: returns once the thread object has released it. The run
    // lock does not honour the time-out. The object must outlive the wait.
    int WaitFinished(uint32_t timeout_ms);

    bool IsStopRequested() const { return (m_uState & OX_THREAD_STOP_REQUESTED) != 0; }
    bool IsClosed() const { return (m_uState & OX_THREAD_CLOSED) != 0; }
    void RequestStop() { m_uState |= OX_THREAD_STOP_REQUESTED; }
    void MarkEnded() { m_uState |= OX_THREAD_ENDED; }
    uint32_t GetState() const { return m_uState; }
    uint64_t GetId() const { return m_uId; }

    uint32_t m_uStackSize;
    uint32_t m_uReserved;
    std::atomic<uint32_t> m_uState;  // OX_THREAD_*
    OxSynchCriticalSection m_RunLock;
    uint64_t m_uId;
    OxThread* m_pNext;  // next in the service's list
};

class OxFiber;

// One entry of a fiber server's list. Flag bit 0x01: the fiber has finished.
struct OxFiberNode {
    OxFiber* fiber;
    uint32_t flags;
    OxFiberNode* next;
};

constexpr uint32_t OX_FIBER_FINISHED = 0x01;
constexpr uint32_t OX_FIBER_SERVER_STACK_SIZE = 102400;

// Keeps a list of fibers and a selected one. Every operation takes the server's own lock, which
// is not recursive.
class OxFiberSever : public OxThread {
public:
    OxFiberSever();
    // Requests the stop, clears the selection when not closed, and drops every remaining entry
    // (its fiber then has no owner).
    ~OxFiberSever() override;

    // 1 when the fiber was added at the head of the list and the server became its owner; 0 for
    // a null fiber, a fiber with flag 0x01 or the failed flag, or a closed server.
    int AddFiber(OxFiber* fiber);
    // 1 when the fiber's entry was removed (and the selection cleared if it was that entry).
    int RemoveFiber(OxFiber* fiber);
    // Marks the fiber's entry finished and the list changed; 1 when the fiber is listed.
    int MarkFinished(OxFiber* fiber);
    // Selects the entry of the fiber with that identifier (none when there is no such fiber);
    // 1 when found. A closed server keeps its selection and answers 0.
    int Select(uint64_t id);
    // Writes its progress lines to standard output.
    void TerminateAllFiber();

    OxFiberNode* m_pFiberList;
    uint64_t m_uCurrentId;
    OxFiberNode* m_pSelected;
    uint32_t m_bChanged;
};

// The thread object behind a fiber: its Run runs the fiber's body and then marks the fiber
// finished at its server.
class OxFiberCoreThread : public OxThread {
public:
    explicit OxFiberCoreThread(OxFiber* fiber);
    void Run() override;

    OxFiber* m_pFiber;
};

// A fiber owned by a fiber server. Without an owner it carries the failed flag. Its identifier
// is that of its core thread. Destroying it removes it from its owner's list.
class OxFiber : public OxSynchSynchronize {
public:
    explicit OxFiber(OxFiberSever* owner);
    ~OxFiber() override;

    // The fiber's body; empty here.
    virtual void Body();
    // Makes `id` the owner's current identifier when it is not this fiber's own.
    void SetCurrentId(uint64_t id);
    uint64_t GetId() const { return m_uId; }

    OxFiberCoreThread m_CoreThread;
    OxFiberSever* m_pOwner;
    uint64_t m_uId;
    uint32_t m_uFlags;  // OX_FIBER_FINISHED: refused by AddFiber
};
