/*
 * Wraps the platform's semaphores and critical sections behind one lock interface that answers 1
 * for success and 0 for failure. The base class destroys the handle in m_hHandle, which the
 * semaphore class fills in; the plain critical section works through a semaphore member, and the
 * spin-count one through a platform section of its own. A failed creation is recorded as
 * OX_BASE_FAILED on the object. OxSynchMonitor ties a lock to a scope and reaches it through a
 * base pointer.
 */
#include "oxmere/ox_sync.h"

// ---- OxSynchObject ------------------------------------------------------------------------

OxSynchObject::OxSynchObject(uint32_t kind) : m_uKind(kind), m_hHandle(nullptr) {}

OxSynchObject::~OxSynchObject() {
    // The handle stays null in classes that create none, so only a real semaphore is destroyed.
    if (m_hHandle) {
        plat::SemaphoreDestroy(m_hHandle);
        m_hHandle = nullptr;
    }
}

int OxSynchObject::Lock(uint32_t timeout_ms) {
    // A timeout and a failed wait both come back as 0, so the caller cannot tell them apart.
    return plat::SemaphoreWait(m_hHandle, timeout_ms) == plat::kWaitObject0 ? 1 : 0;
}

int OxSynchObject::Unlock() { return 0; }

OxSynchHandle OxSynchObject::GetHandle() { return m_hHandle; }

// ---- OxSynchSemaphore ---------------------------------------------------------------------

OxSynchSemaphore::OxSynchSemaphore(long initial, long maximum, const char* name, const void* /*security*/)
    : OxSynchObject(OX_SYNCH_SEMAPHORE) {
    m_hHandle = plat::SemaphoreCreate(initial, maximum, name);
    if (!m_hHandle) {
        AddFlags(OX_BASE_FAILED);
    }
}

void OxSynchSemaphore::Create(long initial, long maximum, const char* name) {
    // The old semaphore goes first, so no thread may be waiting on it or due to release it when
    // Create is called. If the new one cannot be made, the object is left without a handle and
    // marked failed.
    if (m_hHandle) {
        plat::SemaphoreDestroy(m_hHandle);
    }
    m_hHandle = plat::SemaphoreCreate(initial, maximum, name);
    if (m_hHandle) {
        ClearFlags(OX_BASE_FAILED);
    } else {
        AddFlags(OX_BASE_FAILED);
    }
}

int OxSynchSemaphore::Unlock() { return plat::SemaphoreRelease(m_hHandle, 1, nullptr) ? 1 : 0; }

// ---- OxSynchCriticalSection ---------------------------------------------------------------

OxSynchCriticalSection::OxSynchCriticalSection()
    : OxSynchObject(OX_SYNCH_CRITICAL_SECTION), m_Semaphore(1, 1, nullptr, nullptr) {}

OxSynchCriticalSection::~OxSynchCriticalSection() = default;

// A semaphore with a count of one has no owner, so a thread that locks twice without unlocking
// blocks itself. The timeout is ignored and the wait has no limit.
int OxSynchCriticalSection::Lock(uint32_t /*timeout_ms*/) { return m_Semaphore.Lock(OX_SYNCH_INFINITE); }

int OxSynchCriticalSection::Unlock() { return m_Semaphore.Unlock(); }

OxSynchHandle OxSynchCriticalSection::GetHandle() { return m_Semaphore.GetHandle(); }

// ---- OxSynchCriticalSectionAndSpinCount ---------------------------------------------------

OxSynchCriticalSectionAndSpinCount::OxSynchCriticalSectionAndSpinCount(uint32_t spin_count)
    : OxSynchObject(OX_SYNCH_CRITICAL_SECTION_AND_SPIN_COUNT),
      m_pSection(plat::CriticalSectionCreate(spin_count)) {
    if (!m_pSection) {
        AddFlags(OX_BASE_FAILED);
    }
}

OxSynchCriticalSectionAndSpinCount::~OxSynchCriticalSectionAndSpinCount() {
    if (m_pSection) {
        plat::CriticalSectionDestroy(m_pSection);
        m_pSection = nullptr;
    }
}

int OxSynchCriticalSectionAndSpinCount::Lock(uint32_t /*timeout_ms*/) {
    // A section that could not be created answers 0 here instead of being entered.
    if (!m_pSection) {
        return 0;
    }
    plat::CriticalSectionEnter(m_pSection);
    return 1;
}

int OxSynchCriticalSectionAndSpinCount::Unlock() {
    if (!m_pSection) {
        return 0;
    }
    plat::CriticalSectionLeave(m_pSection);
    return 1;
}

OxSynchHandle OxSynchCriticalSectionAndSpinCount::GetHandle() { return m_hHandle; }

uint32_t OxSynchCriticalSectionAndSpinCount::SetSpinCount(uint32_t spin_count) {
    return m_pSection ? plat::CriticalSectionSetSpinCount(m_pSection, spin_count) : 0;
}

int OxSynchCriticalSectionAndSpinCount::TryLock() {
    return m_pSection && plat::CriticalSectionTryEnter(m_pSection) ? 1 : 0;
}

// ---- OxSynchSynchronize -------------------------------------------------------------------

OxSynchSynchronize::OxSynchSynchronize() : OxSynchObject(OX_SYNCH_SYNCHRONIZE) {}

OxSynchSynchronize::~OxSynchSynchronize() = default;

int OxSynchSynchronize::Lock(uint32_t timeout_ms) { return m_Lock.Lock(timeout_ms); }

int OxSynchSynchronize::Unlock() { return m_Lock.Unlock(); }

OxSynchHandle OxSynchSynchronize::GetHandle() { return m_hHandle; }

// ---- OxSynchMonitor -----------------------------------------------------------------------

OxSynchMonitor::OxSynchMonitor(OxSynchObject* object) : m_pObject(object), m_iResult(0) {
    Enter(OX_SYNCH_INFINITE);
}

OxSynchMonitor::OxSynchMonitor(OxSynchObject* object, uint32_t timeout_ms) : m_pObject(object), m_iResult(0) {
    Enter(timeout_ms);
}

void OxSynchMonitor::Enter(uint32_t timeout_ms) {
    // Without an object m_iResult keeps the 0 from the constructor, so a null pointer is flagged
    // as failed just like a timeout.
    if (m_pObject) {
        m_iResult = m_pObject->Lock(timeout_ms);
    }
    if (!m_iResult) {
        AddFlags(OX_BASE_FAILED);
    }
}

OxSynchMonitor::~OxSynchMonitor() {
    // Only a lock that this monitor obtained is released; after a timeout the object may be held
    // by another thread.
    if (m_pObject && m_iResult) {
        m_pObject->Unlock();
    }
}
