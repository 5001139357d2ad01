/*
 * Keeps a global service with a list of thread objects, and builds on it a server that tracks
 * fibers, each with an OxThread for its body. An OxThread takes its run lock on construction and
 * joins the list; its destructor lets the lock go and leaves the list. Finalisation relies on
 * this: it asks the listed threads to stop and waits until the list is empty. The service's own
 * lock covers ids and finalisation, while m_ReleaseLock covers the list. A fiber server guards its
 * nodes with its own lock and deletes them, but not the fibers.
 */
#include "oxmere/ox_thread.h"

#include "platform/os.h"

#include <cstdio>
#include <new>

namespace {

constexpr uint64_t kFirstThreadId = 16;
constexpr uint32_t kHeapAlignment = 16;

std::atomic<OxThreadService*> g_service{nullptr};
// Set while the service is being finalised: identifiers are then handed out without the service
// lock, which the finalisation holds.
std::atomic<bool> g_shutdown{false};

// Guards the fiber-termination messages; made on first use, destroyed at exit.
OxSynchCriticalSection& MessageLock() {
    static OxSynchCriticalSection lock;
    return lock;
}

void PrintLocked(const char* text) {
    // One monitor spans the write and the flush, so messages printed here by different threads do
    // not mix.
    OxSynchMonitor monitor(&MessageLock());
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

// ---- the service --------------------------------------------------------------------------

OxThreadService::OxThreadService(const OxThreadServiceConfig& config)
    : m_uReserved(0), m_uNextId(kFirstThreadId),
      m_Heap(config.work_area, config.work_area_size, kHeapAlignment), m_pWorkArea(config.work_area),
      m_pThreadList(nullptr) {
    if (m_Heap.IsFailed()) {
        AddFlags(OX_BASE_FAILED);
    }
}

OxThreadService::~OxThreadService() = default;

uint64_t OxThreadService::NextId() {
    bool locked = !g_shutdown && Lock(OX_SYNCH_INFINITE);
    uint64_t id = m_uNextId++;
    // On wrap-around the count restarts at 16, so 0 is not handed out; it is the id of an OxThread
    // built without a service.
    if (m_uNextId == 0) {
        m_uNextId = kFirstThreadId;
    }
    if (locked) {
        Unlock();
    }
    return id;
}

int OxThreadServerInitialize(const OxThreadServiceConfig* config) {
    // A repeated call keeps the running service and ignores config, which may then be null.
    if (!g_service) {
        if (!config) {
            return 0;
        }
        OxThreadService* service = new OxThreadService(*config);
        if (service->IsFailed()) {
            delete service;
            return 0;
        }
        g_service = service;
    }
    g_shutdown = false;
    return 1;
}

int OxThreadServerFinalize() {
    OxThreadService* service = g_service;
    if (!service) {
        return 0;
    }
    service->Lock(OX_SYNCH_INFINITE);
    g_shutdown = true;

    service->m_ReleaseLock.Lock(OX_SYNCH_INFINITE);
    for (OxThread* thread = service->m_pThreadList; thread; thread = thread->m_pNext) {
        thread->RequestStop();
    }
    service->m_ReleaseLock.Unlock();

    // A thread unregisters under the release lock after letting its run lock go, so the first
    // listed thread stays alive while it is waited on here.
    for (;;) {
        service->m_ReleaseLock.Lock(OX_SYNCH_INFINITE);
        OxThread* thread = service->m_pThreadList;
        if (!thread) {
            service->m_ReleaseLock.Unlock();
            break;
        }
        // The run lock is held from construction, so this blocks until the thread gives it up. The
        // loop ends only once the list is empty, and thread objects leave it in ~OxThread.
        thread->m_RunLock.Lock(OX_SYNCH_INFINITE);
        thread->m_RunLock.Unlock();
        service->m_ReleaseLock.Unlock();
        plat::Sleep(0);  // let the released thread unregister
    }

    service->Unlock();
    // Cleared only now because Unregister finds the list through g_service; with an earlier reset,
    // threads would stay listed and the loop above would not end.
    g_service = nullptr;
    delete service;
    return 1;
}

void OxThreadServerForget() {
    // Drops the pointer only: no thread is asked to stop, and the service is not deleted.
    g_service = nullptr;
    g_shutdown = false;
}

OxThreadService* OxThreadServerGet() { return g_service; }

// ---- threads ------------------------------------------------------------------------------

OxThread::OxThread(uint32_t stack_size)
    : m_uStackSize(stack_size), m_uReserved(0), m_uState(OX_THREAD_CREATED), m_uId(0), m_pNext(nullptr) {
    if (OxThreadService* service = g_service) {
        m_uId = service->NextId();
    }
    m_uState |= OX_THREAD_RUN_LOCK_HELD;
    // Taken before Register, so that a finalisation that finds this thread in the list has a held
    // lock to wait for.
    m_RunLock.Lock(OX_SYNCH_INFINITE);
    Register();
}

OxThread::~OxThread() {
    if (!(m_uState & OX_THREAD_CREATED)) {
        return;
    }
    m_uState |= OX_THREAD_STOP_REQUESTED | OX_THREAD_ENDED;
    // fetch_and answers the old state, so only the call that really cleared the flag unlocks, and
    // the lock is released once.
    if (m_uState.fetch_and(~OX_THREAD_RUN_LOCK_HELD) & OX_THREAD_RUN_LOCK_HELD) {
        m_RunLock.Unlock();
    }
    // This must follow the unlock: finalisation holds m_ReleaseLock while it waits for the run
    // lock, and Unregister needs m_ReleaseLock.
    Unregister();
}

void OxThread::Register() {
    OxThreadService* service = g_service;
    if (!service) {
        return;
    }
    OxSynchMonitor monitor(&service->m_ReleaseLock);
    m_pNext = service->m_pThreadList;
    service->m_pThreadList = this;
}

void OxThread::Unregister() {
    OxThreadService* service = g_service;
    if (!service) {
        return;
    }
    OxSynchMonitor monitor(&service->m_ReleaseLock);
    // Walking by the address of each link lets the first entry be removed like the others.
    for (OxThread** link = &service->m_pThreadList; *link; link = &(*link)->m_pNext) {
        if (*link == this) {
            *link = m_pNext;
            m_pNext = nullptr;
            break;
        }
    }
}

void OxThread::Run() {}

void OxThread::Idle() {}

int OxThread::WaitFinished(uint32_t timeout_ms) {
    // Getting the run lock shows that the thread has let it go; it is given back at once so that
    // other waiters get through.
    int result = m_RunLock.Lock(timeout_ms);
    if (result) {
        m_RunLock.Unlock();
    }
    return result;
}

// ---- the fiber server ---------------------------------------------------------------------

OxFiberSever::OxFiberSever()
    : OxThread(OX_FIBER_SERVER_STACK_SIZE), m_pFiberList(nullptr), m_uCurrentId(0), m_pSelected(nullptr),
      m_bChanged(0) {}

OxFiberSever::~OxFiberSever() {
    RequestStop();
    if (!IsClosed()) {
        // Select clears the selection before it searches, so an id that matches no fiber leaves
        // nothing selected.
        Select(UINT64_MAX);
    }
    // The run lock is this object's own until the thread part below lets it go; only a lock
    // that is no longer held can be waited for.
    if (!(m_uState & OX_THREAD_RUN_LOCK_HELD)) {
        WaitFinished(OX_SYNCH_INFINITE);
    }
    Lock(OX_SYNCH_INFINITE);
    while (OxFiberNode* node = m_pFiberList) {
        m_pFiberList = node->next;
        // A fiber may outlive the server; with m_pOwner null its destructor does not call back
        // into it.
        if (node->fiber->m_pOwner == this) {
            node->fiber->m_pOwner = nullptr;
        }
        delete node;
    }
    m_pSelected = nullptr;
    Unlock();
}

int OxFiberSever::AddFiber(OxFiber* fiber) {
    OxSynchMonitor monitor(this);
    if (!fiber || (fiber->m_uFlags & OX_FIBER_FINISHED) || fiber->IsFailed() || IsClosed()) {
        return 0;
    }
    // With nothrow, a lack of memory becomes a 0 answer and leaves the list unchanged.
    OxFiberNode* node = new (std::nothrow) OxFiberNode{fiber, 0, m_pFiberList};
    if (!node) {
        return 0;
    }
    m_pFiberList = node;
    fiber->m_pOwner = this;
    return 1;
}

int OxFiberSever::RemoveFiber(OxFiber* fiber) {
    OxSynchMonitor monitor(this);
    for (OxFiberNode** link = &m_pFiberList; *link; link = &(*link)->next) {
        OxFiberNode* node = *link;
        if (node->fiber == fiber) {
            *link = node->next;
            // m_pSelected points at a node of this list, so it must be dropped before that node is
            // deleted.
            if (m_pSelected == node) {
                m_pSelected = nullptr;
            }
            delete node;
            return 1;
        }
    }
    return 0;
}

int OxFiberSever::MarkFinished(OxFiber* fiber) {
    OxSynchMonitor monitor(this);
    for (OxFiberNode* node = m_pFiberList; node; node = node->next) {
        if (node->fiber == fiber) {
            // The mark lives on the server's node, so a fiber that was not added, or was already
            // removed, gets 0.
            node->flags |= OX_FIBER_FINISHED;
            m_bChanged = 1;
            return 1;
        }
    }
    return 0;
}

int OxFiberSever::Select(uint64_t id) {
    OxSynchMonitor monitor(this);
    if (IsClosed()) {
        return 0;
    }
    m_pSelected = nullptr;
    for (OxFiberNode* node = m_pFiberList; node; node = node->next) {
        if (node->fiber->GetId() == id) {
            m_pSelected = node;
            return 1;
        }
    }
    return 0;
}

void OxFiberSever::TerminateAllFiber() {
    PrintLocked("TerminateAllFiber() - 0\n");
    PrintLocked("TerminateAllFiber() - 1\n");
    PrintLocked("TerminateAllFiber() - end\n");
}

// ---- fibers -------------------------------------------------------------------------------

OxFiberCoreThread::OxFiberCoreThread(OxFiber* fiber) : OxThread(0), m_pFiber(fiber) {}

void OxFiberCoreThread::Run() {
    m_pFiber->Body();
    if (OxFiberSever* owner = m_pFiber->m_pOwner) {
        owner->MarkFinished(m_pFiber);
    }
}

// Naming an owner does not put the fiber on its list; AddFiber does that. m_uId copies the core
// thread's id, so m_CoreThread has to be declared before it.
OxFiber::OxFiber(OxFiberSever* owner)
    : m_CoreThread(this), m_pOwner(owner), m_uId(m_CoreThread.GetId()), m_uFlags(0) {
    if (!owner) {
        AddFlags(OX_BASE_FAILED);
    }
}

OxFiber::~OxFiber() {
    if (m_pOwner) {
        m_pOwner->RemoveFiber(this);
    }
}

void OxFiber::Body() {}

void OxFiber::SetCurrentId(uint64_t id) {
    // The fiber's own id is ignored; another id is stored in the server under the server's lock.
    if (id != m_uId && m_pOwner) {
        OxSynchMonitor monitor(m_pOwner);
        m_pOwner->m_uCurrentId = id;
    }
}
