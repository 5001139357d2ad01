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
#include <limits>
#include <dirent.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "wall_clock_internal.h"

namespace plat {

// ---- debug output -------------------------------------------------------------------------

namespace {
// Read without a lock, so a sink should be installed before other threads print.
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
    // A sink replaces standard error and gets the text unconverted. It is called without the
    // output mutex, so several threads may be in it at once.
    if (g_sink) {
        g_sink(text, g_sink_user);
        return;
    }
    std::string utf8 = SjisToUtf8(text);
    std::lock_guard<std::mutex> lock(g_output_mutex);
    size_t done = 0;
    while (done < utf8.size()) {
        ssize_t n = ::write(STDERR_FILENO, utf8.data() + done, utf8.size() - done);
        // Debug text is given up on any error but an interruption; the caller is not told.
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
        // Linux gives the tracer's process id here, 0 for none. The prefix is 10 characters long,
        // and atoi skips the blank after it.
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
    // Without a debugger the process ends here. Buffered output is flushed first because death by
    // signal would drop it, and the default action is restored in case a handler was installed. If
    // the signal is blocked, _exit still ends the process, with status 128 + 5 = 133.
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(SIGTRAP, SIG_DFL);
    std::raise(SIGTRAP);
    _exit(128 + SIGTRAP);
}

// The lenient conversion, for text to be shown: undecodable bytes become "?" where ConvertStrict
// would fail.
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
    // Without a converter the bytes are returned as they came.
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
            // The chunk is full, not the input wrong: its content is already appended and iconv
            // has moved `in` forward, so the loop simply continues.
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
// Atomic, so a test can move the clock while other threads read it.
std::atomic<bool> g_test_clock_set{false};
std::atomic<uint64_t> g_test_clock{0};
std::atomic<uint64_t> g_test_clock_step{0};
bool g_test_local_time_set = false;
LocalTime g_test_local_time{};
}  // namespace

void TestClockSet(uint64_t count, uint64_t step_per_read) {
    g_test_clock.store(count);
    g_test_clock_step.store(step_per_read);
    // The flag is stored last, so a thread that sees it also sees the count and step stored above.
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
    // fetch_add answers the value before the step: from 100 with step 5, reads give 100, 105, 110.
    // A non-zero step lets a loop that polls the clock come to an end.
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

// The fixed test time comes first, then the program's own clock or zone, then the system's local
// time. When a conversion fails the answer is 1970-01-01, a Thursday, so `out` is filled in each
// of these cases.
void GetLocalTime(LocalTime* out) {
    if (!out) {
        return;
    }
    if (g_test_local_time_set) {
        *out = g_test_local_time;
        return;
    }
    // The program's own clock or zone setting (wall_clock.h) decides when there is one.
    if (clock_internal::Offset() != 0 || clock_internal::HasZone()) {
        if (!FileTimeToCalendarLocal(GetSystemTimeAsFileTime(), out)) {
            *out = LocalTime{1970, 1, 1, 0, 0, 0, 4, 0};
        }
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
        // The time is copied, so the caller's object may go away; null takes the fixed time off
        // again.
        g_test_local_time = *time;
    }
    g_test_local_time_set = time != nullptr;
}

void Sleep(uint32_t milliseconds) {
    // Zero gives the processor to another ready thread without a timed wait.
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SleepNanoseconds(uint64_t nanoseconds) {
    if (nanoseconds == 0) {
        return;
    }
    timespec deadline;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
        return;
    }
    // Carries whole seconds out of the nanoseconds: 900000000 + 300000000 becomes one more second
    // and 200000000.
    const uint64_t total = static_cast<uint64_t>(deadline.tv_nsec) + nanoseconds;
    deadline.tv_sec += static_cast<time_t>(total / 1000000000ull);
    deadline.tv_nsec = static_cast<long>(total % 1000000000ull);
    // The deadline is absolute, so going back to sleep after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// ---- bounded printing ---------------------------------------------------------------------

int VsnPrintf(char* buffer, size_t size, const char* format, va_list args) {
    if (!buffer || size == 0 || !format) {
        return -1;
    }
    int n = std::vsnprintf(buffer, size, format, args);
    // vsnprintf answers the length the whole text needs, without the terminator: 8 characters do
    // not fit a size of 8. The caller then gets -1, with the cut text left terminated in the
    // buffer.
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
    // Stays between 0 and `maximum`; read and changed under `mutex`.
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
        // The condition is tested again at each wake-up, so a spurious one, or a count another
        // waiter took first, does not end the wait. With a timeout of 0 the other branch just
        // tests the count.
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
    // Subtracting avoids an overflow that adding could cause. With 3 of 4 in use as the count,
    // releasing 2 is refused (3 > 4 - 2) and nothing is added, not even the one that would fit.
    if (s->count > s->maximum - count) {
        return false;
    }
    if (previous) {
        *previous = s->count;
    }
    s->count += count;
    // One unit can satisfy one waiter; for more, all are woken and those that find the count at
    // zero wait again.
    if (count == 1) {
        s->cv.notify_one();
    } else {
        s->cv.notify_all();
    }
    return true;
}

// No thread may still be waiting on it.
void SemaphoreDestroy(Semaphore* s) { delete s; }

struct CriticalSection {
    // The owning thread may enter again, and must leave as many times as it entered.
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

// The count is remembered and handed back; locking does not depend on it.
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
    // If sysinfo fails, the physical and page fields stay zero.
    std::memset(status, 0, sizeof *status);
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
        // sysinfo counts in blocks of mem_unit bytes; a zero unit is taken as one byte.
        uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        status->total_phys = static_cast<uint64_t>(info.totalram) * unit;
        status->avail_phys = static_cast<uint64_t>(info.freeram + info.bufferram) * unit;
        // The page figures are memory and swap together.
        status->total_page = status->total_phys + static_cast<uint64_t>(info.totalswap) * unit;
        status->avail_page = status->avail_phys + static_cast<uint64_t>(info.freeswap) * unit;
        // Guards the division. With 8 GB in all and 2 GB available the load is 100 - 25 = 75
        // percent.
        if (status->total_phys > 0) {
            status->memory_load =
                static_cast<uint32_t>(100 - (status->avail_phys * 100) / status->total_phys);
        }
    }
    struct rlimit limit;
    uint64_t space = 1ull << 47;  // the user address space of x86-64
    // A limit set on the process replaces the default size.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        space = static_cast<uint64_t>(limit.rlim_cur);
    }
    status->total_virtual = space;
    uint64_t used = 0;
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    // The first number in statm is the program's total virtual size in pages.
    if (statm >> pages) {
        used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }
    // Clamped at zero, since the unsigned difference would wrap round.
    status->avail_virtual = used < space ? space - used : 0;
}

// ---- files --------------------------------------------------------------------------------

namespace {
// The bytes that begin a two-byte character. 0xA1 to 0xDF between the two ranges are single-byte
// katakana.
bool IsSjisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

// Turns separators into "/" and leaves everything else, case included. The character 0x83 0x5C
// ends in the byte of a backslash; skipping the second byte keeps it whole. Null gives an empty
// path.
std::string HostPath(const char* path) {
    std::string host = path ? path : "";
    for (size_t i = 0; i < host.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (IsSjisLeadByte(c)) {
            ++i;  // the second byte belongs to the character, whatever its value
        } else if (c == '\\') {
            host[i] = '/';
        }
    }
    return host;
}

FileHandle FileOpen(const char* path, uint32_t access, uint32_t disposition) {
    // At least one of read and write must be asked for.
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
    // kCreateAlways empties a file that exists; kCreateNew fails on one, and O_EXCL makes that
    // test and the creation a single step.
    if (disposition == kCreateAlways) {
        flags |= O_CREAT | O_TRUNC;
    } else if (disposition == kCreateNew) {
        flags |= O_CREAT | O_EXCL;
    } else if (disposition != kOpenExisting) {
        errno = EINVAL;
        return kInvalidFile;
    }
    std::string host = HostPath(path);
    // Refuse folders and devices before opening: opening a pipe could block.
    struct stat info;
    // A failing stat is no error here: the file may be about to be created, and otherwise open
    // reports the reason.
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

// Not repeated after an interruption: Linux has released the descriptor by then, and its number
// may already belong to another thread's file.
bool FileClose(FileHandle file) { return file >= 0 && ::close(file) == 0; }

int64_t FileGetSize(FileHandle file) {
    struct stat info;
    if (file < 0 || fstat(file, &info) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

// Counts from the start of the file; a position past the end is accepted.
bool FileSeek(FileHandle file, int64_t offset) {
    if (file < 0 || offset < 0) {
        return false;
    }
    return ::lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// May answer fewer bytes than asked, and 0 at the end of the file, so a caller that needs them all
// has to loop.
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

// May write only part of the data; the answer says how much.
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

// ---- folders and the program's directories ------------------------------------------------

namespace {

// Makes `path` and its missing parents with mode 0700; true when it is a folder afterwards.
bool MakeFolders(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    // Searching from position 1 steps over the root slash: "/a/b/c" makes "/a", "/a/b" and then
    // "/a/b/c". EEXIST is accepted because a parent may be there already or another process may
    // make it at the same moment.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // EEXIST is also what mkdir answers for a plain file, so the result is looked at once more.
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string TrimSlashes(std::string path) {
    // A lone "/" is kept, so the root does not become an empty path.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Unset and empty variables look the same to the callers, which then take their next choice.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

// True once the system reports the file's data written to the device; an interrupted call is
// repeated.
bool FileSync(FileHandle file) {
    if (file < 0) {
        errno = EBADF;
        return false;
    }
    int r;
    do {
        r = ::fsync(file);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool FileRename(const char* from, const char* to) {
    if (!from || !to) {
        errno = EINVAL;
        return false;
    }
    // An existing target is replaced in one step, so other processes see either the old file or
    // the new one. Both paths must be on one file system.
    return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

bool FileDelete(const char* path) {
    if (!path) {
        errno = EINVAL;
        return false;
    }
    return ::unlink(HostPath(path).c_str()) == 0;
}

bool DirectoryCreate(const char* path) {
    if (!path) {
        errno = EINVAL;
        return false;
    }
    return MakeFolders(TrimSlashes(HostPath(path)));
}

bool DirectoryExists(const char* path) {
    struct stat info;
    return path && stat(HostPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Syncing a file does not cover its name: after a creation or rename the folder must be synced too
// for the entry to outlast a power loss.
bool DirectorySync(const char* path) {
    if (!path) {
        errno = EINVAL;
        return false;
    }
    int fd = ::open(HostPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = FileSync(fd);
    // close may change errno, and the caller wants the reason of the sync.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

bool DirectoryList(const char* path, std::vector<std::string>* names) {
    if (!names) {
        errno = EINVAL;
        return false;
    }
    names->clear();
    if (!path) {
        errno = EINVAL;
        return false;
    }
    DIR* dir = opendir(HostPath(path).c_str());
    if (!dir) {
        return false;
    }
    // readdir answers null both at the end and on an error, and errno alone tells them apart. It
    // is therefore cleared before each call, also after the work on an entry. The names come in
    // the system's order, unsorted.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names->emplace_back(entry->d_name);
        }
        errno = 0;
    }
    bool ok = errno == 0;
    int saved = errno;
    closedir(dir);
    if (!ok) {
        // A partial listing is not handed out.
        names->clear();
        errno = saved;
    }
    return ok;
}

// Makes the folder when it is missing, at each call, whereas StateDirectoryName just works out the
// name.
std::string StateDirectory() {
    std::string path = clock_internal::StateDirectoryName();
    if (path.empty()) {
        errno = ENOENT;
        return std::string();
    }
    return MakeFolders(path) ? path : std::string();
}

// ---- the wall clock's setting (wall_clock.cpp) reads the state directory's name ----------------

std::string clock_internal::StateDirectoryName() {
    // An explicit directory is taken first, then XDG_STATE_HOME when it is an absolute path, then
    // HOME: "/home/u/" gives "/home/u/.local/state/velotrek". Nothing is made here; with no
    // variable to go by the answer is empty.
    std::string path = Environment("VELOTREK_STATE_DIR");
    if (path.empty()) {
        std::string xdg = Environment("XDG_STATE_HOME");
        if (!xdg.empty() && xdg[0] == '/') {
            path = TrimSlashes(xdg) + "/velotrek";
        } else {
            std::string home = Environment("HOME");
            if (home.empty()) {
                errno = ENOENT;
                return std::string();
            }
            path = TrimSlashes(home) + "/.local/state/velotrek";
        }
    }
    return TrimSlashes(path);
}

// The two configured places are made with their parents as needed. When one of them is chosen but
// cannot be made, the answer is empty instead of falling through to the next.
std::string RuntimeDirectory() {
    std::string path = Environment("VELOTREK_RUNTIME_DIR");
    if (!path.empty()) {
        path = TrimSlashes(path);
        return MakeFolders(path) ? path : std::string();
    }
    std::string xdg = Environment("XDG_RUNTIME_DIR");
    if (!xdg.empty() && xdg[0] == '/') {
        path = TrimSlashes(xdg) + "/velotrek";
        return MakeFolders(path) ? path : std::string();
    }
    // A folder of our own under the shared temporary directory: made 0700, and used only when
    // it is a real folder of this user that nobody else can enter (another user could have
    // made it first, or left a link there).
    std::string temp = Environment("TMPDIR");
    if (temp.empty() || temp[0] != '/') {
        temp = "/tmp";
    }
    uid_t uid = getuid();
    path = TrimSlashes(temp) + "/velotrek-" + std::to_string(static_cast<unsigned long>(uid));
    // A plain mkdir, which does not follow a link at the last component; EEXIST leaves the
    // decision to the checks below.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::string();
    }
    struct stat info;
    // lstat looks at a link itself, where stat would judge the folder it points to.
    if (lstat(path.c_str(), &info) != 0) {
        return std::string();
    }
    // 077 covers the rights of group and others: mode 0750 leaves 050 and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
        errno = EACCES;
        return std::string();
    }
    return path;
}

// ---- text conversion ------------------------------------------------------------------------

namespace {

// Converts `size` bytes through iconv; false on any character it cannot convert, on a
// truncated sequence and when the conversion is unavailable.
bool ConvertStrict(const char* to, const char* from, const char* bytes, size_t size,
                   std::string* out) {
    out->clear();
    // Empty input succeeds even where no converter is available.
    if (size == 0) {
        return true;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* in = const_cast<char*>(bytes);
    size_t in_left = size;
    char chunk[512];
    bool ok = true;
    while (in_left > 0) {
        char* o = chunk;
        size_t o_left = sizeof chunk;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out->append(chunk, sizeof chunk - o_left);
        if (r == static_cast<size_t>(-1)) {
            // Only the chunk is full; `in` has moved on and the rest follows in the next round.
            if (errno == E2BIG) {
                continue;
            }
            ok = false;
            break;
        }
        if (r != 0) {
            // A count of approximate conversions: refused like an unconvertible character.
            ok = false;
            break;
        }
    }
    if (ok) {
        char* o = chunk;
        size_t o_left = sizeof chunk;
        // A call without input makes iconv put out anything it still holds back, such as the last
        // character or a return to its initial state.
        if (iconv(cd, nullptr, nullptr, &o, &o_left) == static_cast<size_t>(-1)) {
            ok = false;
        } else {
            out->append(chunk, sizeof chunk - o_left);
        }
    }
    iconv_close(cd);
    // Callers get the whole text or nothing.
    if (!ok) {
        out->clear();
    }
    return ok;
}

}  // namespace

bool SjisToUtf16(const char* text, size_t length, std::u16string* out) {
    if (!out) {
        return false;
    }
    out->clear();
    // Null is accepted as an empty text, but not with a length.
    if (!text) {
        return length == 0;
    }
    std::string bytes;
    // Naming the byte order keeps a byte order mark out of the result and fixes how the pairs
    // below are joined.
    if (!ConvertStrict("UTF-16LE", "CP932", text, length, &bytes) || bytes.size() % 2 != 0) {
        return false;
    }
    out->resize(bytes.size() / 2);
    // The low byte comes first: 0x42 0x30 becomes 0x3042, whatever the byte order of the machine.
    for (size_t i = 0; i < out->size(); ++i) {
        (*out)[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return true;
}

bool Utf16ToSjis(const char16_t* text, size_t length, std::string* out) {
    if (!out) {
        return false;
    }
    out->clear();
    if (!text) {
        return length == 0;
    }
    // Surrogates must pair up; the converter is not trusted to refuse a lone one.
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate needs a low one right behind it; the pair is then skipped together,
            // so any low surrogate met by the loop itself stands alone.
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    std::string bytes(length * 2, '\0');
    // Laid out low byte first by hand, to match the UTF-16LE named below.
    for (size_t i = 0; i < length; ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return ConvertStrict("CP932", "UTF-16LE", bytes.data(), bytes.size(), out);
}

// ---- wall clock and file times --------------------------------------------------------------

namespace {

// A file time counts units of 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMillisecond = 10000;
// 369 years of 365 days, 134685, plus 89 leap days: 92 years divisible by four less 1700, 1800 and
// 1900.
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int kFirstYear = 1601;
// The last whole year whose file times fit a signed 64-bit number.
constexpr int kLastYear = 30827;

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from 1 March, which puts the leap day at the very end; January and
    // February therefore belong to the year before. 1970-01-01 becomes year 1969, day 306.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01 the era is 4 and the day in it 135080, so 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
    z += 719468;
    // Rounds down for negative days too, so `doe` stays between 0 and 146096.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month counted from March: 0 to 9 are March to December, 10 and 11 are January and
    // February, which go back to the next calendar year. Day 306 gives 10, hence January.
    int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table.
int DaysInMonth(int64_t y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidCalendar(const LocalTime& t) {
    // The month is tested before DaysInMonth uses it as an index. A second of 60 is refused, and
    // the weekday is not looked at.
    return t.year >= kFirstYear && t.year <= kLastYear && t.month >= 1 && t.month <= 12 &&
           t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
           t.milliseconds >= 0 && t.milliseconds <= 999;
}

// Seconds from 1970 of the calendar fields read as UTC.
int64_t CalendarSeconds(const LocalTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// Splits seconds from 1970 plus milliseconds into calendar fields; false outside the years.
bool SecondsToCalendar(int64_t seconds, int milliseconds, LocalTime* out) {
    // Rounds down before 1970 as well: second -1 is day -1 with 86399 seconds left, 23:59:59 on 31
    // December 1969.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    int64_t year;
    int month, day;
    CivilFromDays(days, &year, &month, &day);
    if (year < kFirstYear || year > kLastYear) {
        return false;
    }
    out->year = static_cast<int>(year);
    out->month = month;
    out->day = day;
    out->hour = static_cast<int>(rest / 3600);
    out->minute = static_cast<int>(rest / 60 % 60);
    out->second = static_cast<int>(rest % 60);
    // Adding 11 keeps the sum positive for days before 1970: day 0 gives 4, and day -1 gives 10 %
    // 7 = 3, a Wednesday.
    out->weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out->milliseconds = milliseconds;
    return true;
}

bool FileTimeToUnix(uint64_t file_time, int64_t* seconds, int* milliseconds) {
    // Larger values would turn negative in the signed arithmetic below.
    if (file_time > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return false;
    }
    // Anything below a millisecond is cut off: 15000 ticks give 1 millisecond.
    int64_t ticks = static_cast<int64_t>(file_time);
    *seconds = ticks / kTicksPerSecond - kDaysFrom1601To1970 * 86400;
    *milliseconds = static_cast<int>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    return true;
}

// `seconds` must not lie before 1601, or the result would wrap round. Second 0 gives
// 116444736000000000.
uint64_t UnixToFileTime(int64_t seconds, int milliseconds) {
    return static_cast<uint64_t>((seconds + kDaysFrom1601To1970 * 86400) * kTicksPerSecond +
                                 milliseconds * kTicksPerMillisecond);
}

// The zone's offset from UTC, in seconds, at a UTC instant.
bool ZoneOffset(int64_t utc_seconds, int64_t* offset) {
    // The offset is positive east of Greenwich, 32400 for UTC+9, and includes daylight saving in
    // force at that instant.
    time_t t = static_cast<time_t>(utc_seconds);
    struct tm local;
    if (!localtime_r(&t, &local)) {
        return false;
    }
    *offset = local.tm_gmtoff;
    return true;
}

}  // namespace

bool FileTimeToCalendarUtc(uint64_t file_time, LocalTime* out) {
    int64_t seconds;
    int milliseconds;
    // Filled first and copied at the end, so a refused time leaves `out` as it was.
    LocalTime time;
    if (!out || !FileTimeToUnix(file_time, &seconds, &milliseconds) ||
        !SecondsToCalendar(seconds, milliseconds, &time)) {
        return false;
    }
    *out = time;
    return true;
}

bool CalendarUtcToFileTime(const LocalTime& time, uint64_t* file_time) {
    if (!file_time || !ValidCalendar(time)) {
        return false;
    }
    *file_time = UnixToFileTime(CalendarSeconds(time), time.milliseconds);
    return true;
}

bool FileTimeToCalendarLocal(uint64_t file_time, LocalTime* out) {
    bool by_rules = false;
    // A true answer means that the program's own zone took the conversion, and `by_rules` then
    // tells whether it succeeded. On false the zone of `TZ` is used below.
    if (clock_internal::UtcToLocal(file_time, out, &by_rules)) {
        return by_rules;  // the program's own time zone (wall_clock.h)
    }
    int64_t seconds;
    int milliseconds;
    int64_t offset;
    LocalTime time;
    if (!out || !FileTimeToUnix(file_time, &seconds, &milliseconds)) {
        return false;
    }
    // localtime_r need not look at `TZ` again by itself; this picks up a change made while the
    // program runs.
    tzset();
    if (!ZoneOffset(seconds, &offset) || !SecondsToCalendar(seconds + offset, milliseconds, &time)) {
        return false;
    }
    *out = time;
    return true;
}

bool CalendarLocalToFileTime(const LocalTime& time, uint64_t* file_time) {
    if (!file_time || !ValidCalendar(time)) {
        return false;
    }
    bool by_rules = false;
    if (clock_internal::LocalToUtc(time, file_time, &by_rules)) {
        return by_rules;  // the program's own time zone (wall_clock.h)
    }
    tzset();
    // The clock readings as if UTC; the zone's offsets a day either side bound the candidates.
    int64_t wall = CalendarSeconds(time);
    int64_t before, after;
    if (!ZoneOffset(wall - 86400, &before) || !ZoneOffset(wall + 86400, &after)) {
        return false;
    }
    int64_t best = 0;
    bool found = false;
    // A candidate counts only if the offset it assumes really holds at the instant it yields. When
    // clocks go back from +2 to +1 hours at 01:00 UTC, a reading of 02:30 fits both 00:30 and
    // 01:30 UTC, and the earlier is kept.
    for (int64_t offset : {before, after}) {
        int64_t utc = wall - offset;
        int64_t actual;
        if (ZoneOffset(utc, &actual) && actual == offset && (!found || utc < best)) {
            best = utc;
            found = true;
        }
    }
    // When clocks go forward from +1 to +2 hours at 01:00 UTC, 02:30 does not occur and neither
    // candidate fits. With the old offset it becomes 01:30 UTC, which the new clock shows as
    // 03:30.
    if (!found) {
        // A reading the clock skipped: count it on the clock as it ran before the change.
        best = wall - before;
    }
    // Valid fields can still leave the range once the offset is taken off: midnight of 1 January
    // 1601 at UTC+9 falls in the year 1600.
    int64_t limit_seconds = DaysFromCivil(kLastYear + 1, 1, 1) * 86400;
    int64_t first_seconds = -kDaysFrom1601To1970 * 86400;
    if (best < first_seconds || best >= limit_seconds) {
        return false;
    }
    *file_time = UnixToFileTime(best, time.milliseconds);
    return true;
}

uint64_t GetSystemTimeAsFileTime() {
    // The fixed test time is a local time and is converted through the current zone; if that
    // fails, the real clock is used.
    if (g_test_local_time_set) {
        uint64_t fixed;
        if (CalendarLocalToFileTime(g_test_local_time, &fixed)) {
            return fixed;
        }
    }
    timespec ts;
    // The nanoseconds are added as 100-nanosecond units instead of through the milliseconds
    // argument, which would lose the finer part. A negative offset cast to unsigned still
    // subtracts, because unsigned addition wraps.
    clock_gettime(CLOCK_REALTIME, &ts);
    // The program's own clock setting (wall_clock.h) moves the reading.
    return UnixToFileTime(ts.tv_sec, 0) + static_cast<uint64_t>(ts.tv_nsec / 100) +
           static_cast<uint64_t>(clock_internal::Offset());
}

void GetSystemTime(LocalTime* out) {
    if (!out) {
        return;
    }
    if (!FileTimeToCalendarUtc(GetSystemTimeAsFileTime(), out)) {
        *out = LocalTime{1970, 1, 1, 0, 0, 0, 4, 0};
    }
}

// ---- named locks ------------------------------------------------------------------------------

// The lock file's first byte tells whether a holder has the lock: 1 while held, 0 (or no byte)
// once released. The system drops a dead holder's record lock but not the byte, which is how
// the next taker learns that the lock was abandoned.
struct NamedLock {
    // Owned by the handle. The file's record lock is tied to this open file.
    int fd;
    // How many times this handle holds the lock. The record lock is taken when it leaves 0 and
    // given up when it returns there.
    int count;
};

namespace {

// A file name for a lock name: letters, digits, "_" and "-" as they are, every other byte as
// "%XX"; a long name keeps a prefix and its hash.
std::string LockFileName(const char* name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string file;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // "a\b c" becomes "a%5Cb%20c". "/" and "." are escaped too, so a name cannot lead out of
        // the folder, and since "%" is escaped as well, two different short names do not meet in
        // one file.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-') {
            file.push_back(static_cast<char>(c));
        } else {
            file.push_back('%');
            file.push_back(kHex[c >> 4]);
            file.push_back(kHex[c & 15]);
        }
    }
    // Escaping can triple the length, while file names are commonly limited to 255 bytes. The
    // short form is at most 120 + 1 + 16 + 5 = 142 bytes. The hash runs over the whole original
    // name, which tells apart names that share the prefix, and "~" does not occur in an escaped
    // name.
    if (file.size() > 160) {
        uint64_t hash = 1469598103934665603ull;
        for (const char* p = name; *p; ++p) {
            hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
        }
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        file = file.substr(0, 120) + "~" + digits;
    }
    return file + ".lock";
}

bool LockRecord(int fd, short type, bool wait) {
    struct flock record;
    // Also zeroes l_pid, which Linux demands for the F_OFD commands.
    std::memset(&record, 0, sizeof record);
    record.l_type = type;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 1;
    int r;
    do {
        // These locks belong to the open file and not to the process, so two handles in one
        // process exclude each other, and closing one does not drop the other's lock.
        r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &record);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

}  // namespace

// Opens the file without taking the lock. The caller ends the handle with NamedLockClose.
NamedLock* NamedLockOpen(const char* name) {
    if (!name || !*name) {
        errno = EINVAL;
        return nullptr;
    }
    std::string runtime = RuntimeDirectory();
    if (runtime.empty()) {
        return nullptr;
    }
    std::string folder = runtime + "/locks";
    if (!MakeFolders(folder)) {
        return nullptr;
    }
    std::string path = folder + "/" + LockFileName(name);
    int fd;
    do {
        // O_NOFOLLOW refuses a link in place of the lock file; O_CLOEXEC keeps a started program
        // from holding the lock open.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    return new NamedLock{fd, 0};
}

int NamedLockWait(NamedLock* lock, uint32_t timeout_ms) {
    if (!lock) {
        return kWaitFailed;
    }
    // A further wait on a held handle just counts up. The count belongs to the handle, not to a
    // thread, and has no guard, so threads that must exclude each other need a handle each.
    if (lock->count > 0) {
        ++lock->count;
        return kWaitObject0;
    }
    if (timeout_ms == kInfinite) {
        if (!LockRecord(lock->fd, F_WRLCK, true)) {
            return kWaitFailed;
        }
    } else {
        // fcntl has no wait with a time limit, so the lock is tried again after pauses of 1, 2, 4,
        // 8 and then 10 milliseconds. A timeout of 0 tries once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        auto pause = std::chrono::milliseconds(1);
        while (!LockRecord(lock->fd, F_WRLCK, false)) {
            // These two mean that another holder has the lock; anything else is a real failure.
            if (errno != EAGAIN && errno != EACCES) {
                return kWaitFailed;
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return kWaitTimeout;
            }
            // The last pause is cut to the time left, so the wait does not sleep on past its
            // deadline.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
        }
    }
    // Read before the byte is overwritten below. A new file yields no byte and counts as properly
    // released.
    unsigned char state = 0;
    ssize_t n = pread(lock->fd, &state, 1, 0);
    bool abandoned = n == 1 && state != 0;
    unsigned char held = 1;
    // Without the mark a later death of this holder would go unnoticed, so the lock is given back
    // and the wait fails.
    if (pwrite(lock->fd, &held, 1, 0) != 1) {
        LockRecord(lock->fd, F_UNLCK, false);
        return kWaitFailed;
    }
    lock->count = 1;
    // The abandoned answer also means that the lock is held, and it must be released like any
    // other.
    return abandoned ? kWaitAbandoned : kWaitObject0;
}

bool NamedLockRelease(NamedLock* lock) {
    if (!lock || lock->count == 0) {
        return false;
    }
    // Inner releases only count down.
    if (--lock->count > 0) {
        return true;
    }
    // The byte is cleared while the lock is still held. In the opposite order it could wipe out
    // the mark of the next holder. The unlock is tried even when the write fails.
    unsigned char released = 0;
    bool ok = pwrite(lock->fd, &released, 1, 0) == 1;
    return LockRecord(lock->fd, F_UNLCK, false) && ok;
}

// The lock file stays in place: if it were removed, one process could hold the old file and
// another a new one under the same name.
void NamedLockClose(NamedLock* lock) {
    if (!lock) {
        return;
    }
    if (lock->count > 0) {
        // Drops nested holds at once, so the single release clears the byte and the next taker
        // does not see an abandoned lock.
        lock->count = 1;
        NamedLockRelease(lock);
    }
    ::close(lock->fd);
    delete lock;
}

// Each thread has its own errno, and later calls may change it, so ask right after the failure.
int LastErrorNumber() { return errno; }

// The text belongs to the C library and a later call may overwrite it; copy it to keep it.
const char* ErrorText(int error_number) { return std::strerror(error_number); }

}  // namespace plat
