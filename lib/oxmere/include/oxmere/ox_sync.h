// Lock objects with one common interface (lock with a time-out, unlock, handle) and a scoped
// lock that holds an object locked for its own lifetime.
//
// The objects are thread safe in the sense of their kind: semaphores and OxSynchCriticalSection
// may be unlocked by any thread; OxSynchCriticalSectionAndSpinCount is a recursive lock owned by
// the thread that entered it. None of the objects may be destroyed while another thread uses it.
#pragma once

#include "oxmere/ox_base.h"
#include "platform/os.h"

#include <cstdint>

// The waitable object behind a lock; null when there is none.
typedef plat::Semaphore* OxSynchHandle;

// Time-out that waits without limit.
constexpr uint32_t OX_SYNCH_INFINITE = plat::kInfinite;

enum OxSynchKind : uint32_t {
    OX_SYNCH_SEMAPHORE = 0,
    OX_SYNCH_CRITICAL_SECTION = 1,
    OX_SYNCH_SYNCHRONIZE = 2,
    OX_SYNCH_CRITICAL_SECTION_AND_SPIN_COUNT = 3,
};

class OxSynchObject : public OxBase {
public:
    explicit OxSynchObject(uint32_t kind);
    // Destroys the handle when there is one.
    ~OxSynchObject() override;
    OxSynchObject(const OxSynchObject&) = delete;
    OxSynchObject& operator=(const OxSynchObject&) = delete;

    // 1 when the handle was acquired within the time-out (milliseconds); 0 on time-out or
    // without a handle.
    virtual int Lock(uint32_t timeout_ms);
    // 1 when released; the base object has nothing to release and answers 0.
    virtual int Unlock();
    virtual OxSynchHandle GetHandle();

    uint32_t GetKind() const { return m_uKind; }

protected:
    uint32_t m_uKind;
    OxSynchHandle m_hHandle;
};

// Counted semaphore. Creation failure sets the failed flag and leaves the handle null.
class OxSynchSemaphore : public OxSynchObject {
public:
    // The name is accepted and ignored; the security attributes are ignored.
    OxSynchSemaphore(long initial, long maximum, const char* name = nullptr, const void* security = nullptr);

    // Replaces the semaphore by a new one with the given counts. Failure sets the failed flag and
    // leaves the handle null; success clears the failed flag. Nobody may wait on the old one.
    void Create(long initial, long maximum, const char* name = nullptr);

    // Releases one count; 0 when the count is at its maximum or there is no handle.
    int Unlock() override;
};

// A one-count semaphore: Lock waits without limit whatever the time-out, and any thread may
// unlock it. Not recursive: a second Lock by the same thread waits for an Unlock.
class OxSynchCriticalSection : public OxSynchObject {
public:
    OxSynchCriticalSection();
    ~OxSynchCriticalSection() override;

    // Always waits until the lock is free; 1 when taken.
    int Lock(uint32_t timeout_ms) override;
    int Unlock() override;
    // The inner semaphore's handle.
    OxSynchHandle GetHandle() override;

private:
    OxSynchSemaphore m_Semaphore;
};

// Recursive lock owned by the entering thread. Lock ignores the time-out. Creation failure sets
// the failed flag; the locking operations of a failed object then answer 0.
class OxSynchCriticalSectionAndSpinCount : public OxSynchObject {
public:
    explicit OxSynchCriticalSectionAndSpinCount(uint32_t spin_count);
    ~OxSynchCriticalSectionAndSpinCount() override;

    int Lock(uint32_t timeout_ms) override;
    int Unlock() override;
    // Null: the lock has no waitable handle.
    OxSynchHandle GetHandle() override;

    // Answers the previous spin count (0 for a failed object).
    uint32_t SetSpinCount(uint32_t spin_count);
    // 1 when the lock was taken without waiting.
    int TryLock();

private:
    plat::CriticalSection* m_pSection;
};

// A lockable object: Lock and Unlock go to an inner OxSynchCriticalSection. Base of the thread
// classes.
class OxSynchSynchronize : public OxSynchObject {
public:
    OxSynchSynchronize();
    ~OxSynchSynchronize() override;

    int Lock(uint32_t timeout_ms) override;
    int Unlock() override;
    // Its own handle, which is null.
    OxSynchHandle GetHandle() override;

private:
    OxSynchCriticalSection m_Lock;
};

// Holds an object locked from construction to destruction. A null object or a failed lock sets
// the failed flag, and the destructor then unlocks nothing.
class OxSynchMonitor : public OxBase {
public:
    explicit OxSynchMonitor(OxSynchObject* object);
    OxSynchMonitor(OxSynchObject* object, uint32_t timeout_ms);
    ~OxSynchMonitor() override;
    OxSynchMonitor(const OxSynchMonitor&) = delete;
    OxSynchMonitor& operator=(const OxSynchMonitor&) = delete;

    // The lock's result: 1 when the object is held.
    int GetResult() const { return m_iResult; }

private:
    void Enter(uint32_t timeout_ms);

    OxSynchObject* m_pObject;
    int m_iResult;
};
