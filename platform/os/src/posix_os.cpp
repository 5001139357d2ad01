// POSIX backend of platform/os.
#include "platform/os.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace plat {

// ---- debug output -------------------------------------------------------------------------

namespace {
DebugSink g_sink = nullptr;
void* g_sink_user = nullptr;
std::mutex g_output_mutex;
}  // namespace

void SetDebugSink(DebugSink sink, void* user) {
    g_sink = sink;
    g_sink_user = user;
}

void DebugOutput(const char* text) {
    if (!text) {
        return;
    }
    if (g_sink) {
        g_sink(text, g_sink_user);
        return;
    }
    std::string utf8 = SjisToUtf8(text);
    std::lock_guard<std::mutex> lock(g_output_mutex);
    size_t done = 0;
    while (done < utf8.size()) {
        ssize_t n = ::write(STDERR_FILENO, utf8.data() + done, utf8.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
}

bool DebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            return std::atoi(line.c_str() + 10) != 0;
        }
    }
    return false;
}

void DebugBreak() {
    if (DebuggerAttached()) {
        std::raise(SIGTRAP);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(SIGTRAP, SIG_DFL);
    std::raise(SIGTRAP);
    _exit(128 + SIGTRAP);
}

std::string SjisToUtf8(const char* text) {
    std::string out;
    if (!text) {
        return out;
    }
    size_t length = std::strlen(text);
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        out.assign(text, length);
        return out;
    }
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.assign(text, length);
        return out;
    }
    char* in = const_cast<char*>(text);
    size_t in_left = length;
    char chunk[256];
    while (in_left > 0) {
        char* o = chunk;
        size_t o_left = sizeof chunk;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(chunk, sizeof chunk - o_left);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // An undecodable or truncated sequence: replace one byte and go on.
            out.push_back('?');
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

// ---- time ---------------------------------------------------------------------------------

namespace {
std::atomic<bool> g_test_clock_set{false};
std::atomic<uint64_t> g_test_clock{0};
std::atomic<uint64_t> g_test_clock_step{0};
bool g_test_local_time_set = false;
LocalTime g_test_local_time{};
}  // namespace

void TestClockSet(uint64_t count, uint64_t step_per_read) {
    g_test_clock.store(count);
    g_test_clock_step.store(step_per_read);
    g_test_clock_set.store(true);
}

void TestClockAdvance(uint64_t nanoseconds) { g_test_clock.fetch_add(nanoseconds); }

void TestClockSetStep(uint64_t step_per_read) { g_test_clock_step.store(step_per_read); }

void TestClockClear() {
    g_test_clock_set.store(false);
    g_test_clock_step.store(0);
}

bool TestClockIsSet() { return g_test_clock_set.load(); }

bool QueryPerformanceCounter(uint64_t* count) {
    if (!count) {
        return false;
    }
    if (g_test_clock_set.load()) {
        *count = g_test_clock.fetch_add(g_test_clock_step.load());
        return true;
    }
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        return false;
    }
    *count = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    return true;
}

bool QueryPerformanceFrequency(uint64_t* frequency) {
    if (!frequency) {
        return false;
    }
    *frequency = 1000000000ull;
    return true;
}

void GetLocalTime(LocalTime* out) {
    if (!out) {
        return;
    }
    if (g_test_local_time_set) {
        *out = g_test_local_time;
        return;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t seconds = ts.tv_sec;
    struct tm local;
    if (!localtime_r(&seconds, &local)) {
        *out = LocalTime{1970, 1, 1, 0, 0, 0, 4, 0};
        return;
    }
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    out->weekday = local.tm_wday;
    out->milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
}

void TestLocalTimeSet(const LocalTime* time) {
    if (time) {
        g_test_local_time = *time;
    }
    g_test_local_time_set = time != nullptr;
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- bounded printing ---------------------------------------------------------------------

int VsnPrintf(char* buffer, size_t size, const char* format, va_list args) {
    if (!buffer || size == 0 || !format) {
        return -1;
    }
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buffer[size - 1] = '\0';
        return -1;
    }
    return n;
}

int SnPrintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VsnPrintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// ---- synchronisation ----------------------------------------------------------------------

struct Semaphore {
    std::mutex mutex;
    std::condition_variable cv;
    long count;
    long maximum;
};

Semaphore* SemaphoreCreate(long initial, long maximum, const char* /*name*/) {
    if (initial < 0 || maximum <= 0 || initial > maximum) {
        return nullptr;
    }
    Semaphore* s = new Semaphore;
    s->count = initial;
    s->maximum = maximum;
    return s;
}

int SemaphoreWait(Semaphore* s, uint32_t timeout_ms) {
    if (!s) {
        return kWaitFailed;
    }
    std::unique_lock<std::mutex> lock(s->mutex);
    if (timeout_ms == kInfinite) {
        s->cv.wait(lock, [s] { return s->count > 0; });
    } else if (!s->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [s] { return s->count > 0; })) {
        return kWaitTimeout;
    }
    --s->count;
    return kWaitObject0;
}

bool SemaphoreRelease(Semaphore* s, long count, long* previous) {
    if (!s || count <= 0) {
        return false;
    }
    // Notify while holding the mutex: a waiter that takes the count may destroy the semaphore
    // as soon as it gets the mutex, so nothing of it may be touched after the unlock.
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->count > s->maximum - count) {
        return false;
    }
    if (previous) {
        *previous = s->count;
    }
    s->count += count;
    if (count == 1) {
        s->cv.notify_one();
    } else {
        s->cv.notify_all();
    }
    return true;
}

void SemaphoreDestroy(Semaphore* s) { delete s; }

struct CriticalSection {
    std::recursive_mutex mutex;
    uint32_t spin_count;
};

CriticalSection* CriticalSectionCreate(uint32_t spin_count) {
    CriticalSection* c = new CriticalSection;
    c->spin_count = spin_count;
    return c;
}

void CriticalSectionEnter(CriticalSection* c) { c->mutex.lock(); }
bool CriticalSectionTryEnter(CriticalSection* c) { return c->mutex.try_lock(); }
void CriticalSectionLeave(CriticalSection* c) { c->mutex.unlock(); }

uint32_t CriticalSectionSetSpinCount(CriticalSection* c, uint32_t spin_count) {
    uint32_t previous = c->spin_count;
    c->spin_count = spin_count;
    return previous;
}

void CriticalSectionDestroy(CriticalSection* c) { delete c; }

// ---- memory -------------------------------------------------------------------------------

void GetMemoryStatus(MemoryStatus* status) {
    if (!status) {
        return;
    }
    std::memset(status, 0, sizeof *status);
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
        uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        status->total_phys = static_cast<uint64_t>(info.totalram) * unit;
        status->avail_phys = static_cast<uint64_t>(info.freeram + info.bufferram) * unit;
        status->total_page = status->total_phys + static_cast<uint64_t>(info.totalswap) * unit;
        status->avail_page = status->avail_phys + static_cast<uint64_t>(info.freeswap) * unit;
        if (status->total_phys > 0) {
            status->memory_load =
                static_cast<uint32_t>(100 - (status->avail_phys * 100) / status->total_phys);
        }
    }
    struct rlimit limit;
    uint64_t space = 1ull << 47;  // the user address space of x86-64
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        space = static_cast<uint64_t>(limit.rlim_cur);
    }
    status->total_virtual = space;
    uint64_t used = 0;
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    if (statm >> pages) {
        used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }
    status->avail_virtual = used < space ? space - used : 0;
}

// ---- files --------------------------------------------------------------------------------

std::string HostPath(const char* path) {
    std::string host = path ? path : "";
    for (char& c : host) {
        if (c == '\\') {
            c = '/';
        }
    }
    return host;
}

FileHandle FileOpen(const char* path, uint32_t access, uint32_t disposition) {
    if (!path || (access & (kGenericRead | kGenericWrite)) == 0) {
        errno = EINVAL;
        return kInvalidFile;
    }
    int flags = O_CLOEXEC;
    if ((access & kGenericRead) && (access & kGenericWrite)) {
        flags |= O_RDWR;
    } else {
        flags |= (access & kGenericWrite) ? O_WRONLY : O_RDONLY;
    }
    if (disposition == kCreateAlways) {
        flags |= O_CREAT | O_TRUNC;
    } else if (disposition != kOpenExisting) {
        errno = EINVAL;
        return kInvalidFile;
    }
    std::string host = HostPath(path);
    // Refuse folders and devices before opening: opening a pipe could block.
    struct stat info;
    if (stat(host.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return kInvalidFile;
    }
    int fd;
    do {
        fd = ::open(host.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kInvalidFile : fd;
}

bool FileClose(FileHandle file) { return file >= 0 && ::close(file) == 0; }

int64_t FileGetSize(FileHandle file) {
    struct stat info;
    if (file < 0 || fstat(file, &info) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

bool FileSeek(FileHandle file, int64_t offset) {
    if (file < 0 || offset < 0) {
        return false;
    }
    return ::lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t FileRead(FileHandle file, void* buffer, size_t size) {
    if (file < 0 || (!buffer && size > 0)) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(file, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t FileWrite(FileHandle file, const void* data, size_t size) {
    if (file < 0 || (!data && size > 0)) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::write(file, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int LastErrorNumber() { return errno; }

const char* ErrorText(int error_number) { return std::strerror(error_number); }

}  // namespace plat
