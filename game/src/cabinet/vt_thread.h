// Worker-thread classes kept for payout work off the main thread. The game creates none of
// them: the ticket queue and manager run on the main thread.
//
// Contract
// - Mutex: an unnamed one is a recursive timed mutex of the process; a named one is the
//   platform's named lock of that name, shared with other processes. A mutex whose creation
//   failed does nothing and never locks.
// - Mutex::TimedLock waits at most the time in milliseconds (seconds x 1000, cut toward zero);
//   a time that gives 0 waits without limit. 1 when acquired normally; 0 on time-out or failure,
//   and also when the lock's previous holder ended without releasing it (it is then held).
// - Thread: Create makes the thread waiting at a gate (state 3) until Resume opens it (state
//   2). Suspend of a running thread records state 3 but cannot stop it: this platform has no
//   safe suspension. Finish resumes a waiting thread, then records state 4; the state becomes 5
//   once Run has returned. Destruction lets a waiting thread go and waits for its work to end.
// - VTThread runs its job once (the job is set before the thread starts) and then sets done;
//   it owns the job.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plat {
struct NamedLock;
}

class Mutex {
public:
    // Null or empty name: an unnamed mutex of this process.
    explicit Mutex(const char* name = nullptr);
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    int TimedLock(float seconds);

private:
    std::recursive_timed_mutex* local_ = nullptr;
    plat::NamedLock* named_ = nullptr;
};

class MutexLock {
public:
    explicit MutexLock(Mutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
    ~MutexLock() { mutex_->Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* mutex_;
};

class Thread {
public:
    enum State : int32_t {
        kNew = 0,
        kCreating = 1,
        kRunning = 2,
        kSuspended = 3,
        kFinishing = 4,
        kFinished = 5
    };

    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual void RequestStop();
    // The thread's work; its result is the exit code.
    virtual int Run() { return 0; }

    void Create();
    void Start();
    void Resume();
    void Suspend();
    void Finish();
    int32_t GetState();
    bool IsStopRequested();
    // Run's result once it has returned.
    int ExitCode() const { return exit_code_; }

protected:
    // Lets a waiting thread go and waits for the work to end; derived classes call it before
    // their own parts go away.
    void Join();

private:
    static int ThreadProc(Thread* self);

    std::thread thread_;
    uint32_t thread_id_ = 0;
    int32_t state_ = kNew;
    Mutex lock_;
    uint8_t stop_requested_ = 0;
    std::mutex gate_mutex_;
    std::condition_variable gate_;
    bool gate_open_ = false;
    int exit_code_ = 0;
};

class VTThread;

// The work a VTThread runs.
class VTJob {
public:
    virtual ~VTJob() = default;
    virtual void Work(VTThread* thread) = 0;
};

class VTThread : public Thread {
public:
    VTThread() = default;
    // Requests the stop, waits for the work to end, then deletes the job.
    ~VTThread() override;
    int Run() override;
    // Takes ownership; to be set before the thread starts.
    void SetJob(VTJob* job) { job_ = job; }

    uint8_t done = 0;

private:
    VTJob* job_ = nullptr;
};
