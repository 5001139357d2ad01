/*
 * Queues data-bank requests in a doubly linked list over a fixed record pool, so queueing
 * allocates no memory. Push pops a record from a stack of free pointers and links it at either
 * end; Remove unlinks it and puts it back on the stack. Free and used counts therefore add up to
 * kRequests.
 */
#include "app/job_mgr.h"

#include "oxmere/ox_debug.h"

JobMgr* g_JobMgr = nullptr;

JobMgr::JobMgr() : m_flags{}, m_Pool{}, m_apFree{}, m_iFreeCount(kRequests), m_iUsed(0), m_pHead(nullptr), m_pTail(nullptr) {
    // The stack hands out the lowest records first.
    for (int i = 0; i < kRequests; ++i) {
        m_apFree[i] = &m_Pool[kRequests - 1 - i];
    }
}

JobRequest* JobMgr::Push(int32_t kind, int32_t type, int32_t value, bool at_front) {
    if (m_iFreeCount == 0) {
        OxPrint("JobMgr: all %d request records are in use\n", kRequests);
        // The trap must not return: the pop below would read m_apFree[-1].
        OxErrorTrap();
    }
    JobRequest* request = m_apFree[--m_iFreeCount];
    ++m_iUsed;
    request->kind = kind;
    request->type = type;
    request->value = value;
    if (at_front) {
        request->previous = nullptr;
        request->next = m_pHead;
        if (m_pHead != nullptr) {
            m_pHead->previous = request;
        } else {
            // The queue was empty, so the record is its tail as well.
            m_pTail = request;
        }
        m_pHead = request;
    } else {
        request->next = nullptr;
        request->previous = m_pTail;
        if (m_pTail != nullptr) {
            m_pTail->next = request;
        } else {
            m_pHead = request;
        }
        m_pTail = request;
    }
    return request;
}

// The request must be queued. Removing it twice would stack its record twice, and two later pushes
// would share it.
void JobMgr::Remove(JobRequest* request) {
    if (request->previous != nullptr) {
        request->previous->next = request->next;
    } else {
        m_pHead = request->next;
    }
    if (request->next != nullptr) {
        request->next->previous = request->previous;
    } else {
        m_pTail = request->previous;
    }
    // The links are cleared, so a caller walking the queue must read next before removing.
    request->previous = nullptr;
    request->next = nullptr;
    request->kind = JOB_KIND_NONE;
    m_apFree[m_iFreeCount++] = request;
    --m_iUsed;
}

JobRequest* JobMgr::Find(int32_t kind, int32_t type, int32_t value) const {
    for (JobRequest* request = m_pHead; request != nullptr; request = request->next) {
        if (request->kind == kind && request->type == type && request->value == value) {
            return request;
        }
    }
    return nullptr;
}

void JobMgr_Init() {
    if (g_JobMgr == nullptr) {
        g_JobMgr = new JobMgr;
    }
}

void JobMgr_Delete() {
    delete g_JobMgr;
    g_JobMgr = nullptr;
}
