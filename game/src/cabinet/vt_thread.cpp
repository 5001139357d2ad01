/*
 * Wraps a process-local or named lock in one class and runs work on a thread that first waits at a
 * gate. Create starts the thread, Resume or Join opens the gate, and ThreadProc then calls Run and
 * records its result. lock_ guards the state and the stop flag, while gate_mutex_ guards only the
 * gate, so a waiting thread does not block callers that read the state.
 */
#include "cabinet/vt_thread.h"

#include "platform/os.h"

#include <chrono>
#include <functional>

Mutex::Mutex(const char* name) {
    if (name != nullptr && *name != '\0') {
        named_ = plat::NamedLockOpen(name);
    } else {
        local_ = new std::recursive_timed_mutex();
    }
}

Mutex::~Mutex() {
    delete local_;
    if (named_ != nullptr) {
        plat::NamedLockClose(named_);
    }
}

void Mutex::Lock() {
    if (local_ != nullptr) {
        local_->lock();
    } else if (named_ != nullptr) {
        plat::NamedLockWait(named_, plat::kInfinite);
    }
}

void Mutex::Unlock() {
    if (local_ != nullptr) {
        local_->unlock();
    } else if (named_ != nullptr) {
        plat::NamedLockRelease(named_);
    }
}

int Mutex::TimedLock(float seconds) {
    const float ms_float = seconds * 1000.0f;
    // Negative, NaN and very large times also become 0, as does 0.0005 s (0.5 ms), and 0 means an
    // unlimited wait below.
    const uint32_t ms = ms_float >= 1.0f && ms_float < 4.0e9f ? static_cast<uint32_t>(ms_float) : 0;
    if (local_ != nullptr) {
        if (ms == 0) {
            local_->lock();
            return 1;
        }
        return local_->try_lock_for(std::chrono::milliseconds(ms)) ? 1 : 0;
    }
    if (named_ == nullptr) {
        return 0;
    }
    return plat::NamedLockWait(named_, ms == 0 ? plat::kInfinite : ms) == plat::kWaitObject0 ? 1 : 0;
}

Thread::~Thread() {
    Join();
}

void Thread::Join() {
    {
        std::lock_guard<std::mutex> hold(gate_mutex_);
        // Opens the gate first, since joining a thread that was never resumed would otherwise wait
        // forever; its Run is still carried out.
        gate_open_ = true;
    }
    gate_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Thread::RequestStop() {
    MutexLock hold(&lock_);
    stop_requested_ = 1;
}

bool Thread::IsStopRequested() {
    MutexLock hold(&lock_);
    return stop_requested_ != 0;
}

int32_t Thread::GetState() {
    MutexLock hold(&lock_);
    return state_;
}

void Thread::Create() {
    MutexLock hold(&lock_);
    state_ = kCreating;
    if (!thread_.joinable()) {
        thread_ = std::thread(&Thread::ThreadProc, this);
        thread_id_ = static_cast<uint32_t>(std::hash<std::thread::id>()(thread_.get_id()));
    }
    state_ = kSuspended;
}

void Thread::Start() {
    Create();
    Resume();
}

void Thread::Resume() {
    MutexLock hold(&lock_);
    {
        std::lock_guard<std::mutex> gate(gate_mutex_);
        gate_open_ = true;
    }
    gate_.notify_all();
    state_ = kRunning;
}

void Thread::Suspend() {
    MutexLock hold(&lock_);
    state_ = kSuspended;
}

void Thread::Finish() {
    MutexLock hold(&lock_);
    if (state_ == kSuspended) {
        // Resume takes lock_ again on this thread, which works because an unnamed Mutex is
        // recursive.
        Resume();
    }
    state_ = kFinishing;
}

int Thread::ThreadProc(Thread* self) {
    {
        std::unique_lock<std::mutex> gate(self->gate_mutex_);
        // The condition covers spurious wake-ups and a gate opened before the thread got here.
        self->gate_.wait(gate, [self] { return self->gate_open_; });
    }
    // Runs without lock_, so others can read the state or request a stop meanwhile.
    const int code = self->Run();
    MutexLock hold(&self->lock_);
    self->exit_code_ = code;
    self->state_ = kFinished;
    return code;
}

VTThread::~VTThread() {
    // Only sets a flag; a job that should end early has to poll IsStopRequested on the thread it
    // is given.
    RequestStop();
    // The job must not go while the thread still runs it.
    Join();
    delete job_;
}

int VTThread::Run() {
    if (job_ != nullptr) {
        job_->Work(this);
    }
    done = 1;
    return 1;
}
