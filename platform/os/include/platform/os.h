// platform/os: what the libraries need of the operating system.
//
// Contract
// - Debug output: DebugOutput writes one text, given as Shift_JIS bytes, to the process's debug
//   channel. The default channel is standard error, where the text is converted to UTF-8 first.
//   A debug sink installed with SetDebugSink receives the raw bytes instead (tests do this).
//   One call is one write; calls from several threads do not tear a single text.
// - DebugBreak stops the process (SIGTRAP, exit status 128 + 5) unless a debugger is attached,
//   in which case it breaks into the debugger and returns when the debugger continues.
// - The performance counter counts nanoseconds of a monotonic clock; its frequency is 1e9.
//   While a test clock is set, the counter answers the test clock instead: a fixed count that
//   the test advances, and that each read may advance by a set step (so that code spinning on
//   the counter comes to an end). Everything that reads the counter sees it: every stopwatch
//   channel and each library's timer. A test that sets it clears it before it ends.
// - Local time comes from the wall clock: the system's local time, or a fixed local time that a
//   test has set.
// - VsnPrintf is a bounded print: it writes at most `size` bytes including a terminator and
//   answers the number of characters written, or -1 when the text did not fit (the buffer then
//   holds the truncated text, always terminated). A null buffer or a size of 0 answers -1.
// - Semaphores follow counted-semaphore semantics with a maximum count; any thread may release.
//   Names are accepted and ignored: semaphores are private to the process. A thread whose wait
//   took a count may destroy the semaphore at once, even while the releasing call is returning.
// - Critical sections are recursive locks owned by the thread that entered them.
// - Memory status reports the machine's physical memory, swap and the process's address space.
// - Files are named by host paths in which "\" separates folders as "/" does: every "\" is
//   taken for "/" before the path reaches the system, so "..\fs\x.bnk" names ../fs/x.bnk. Only
//   regular files open. A file handle is used by one thread at a time.
//
// Everything here is thread safe unless an entry says otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// ---- debug output -------------------------------------------------------------------------

using DebugSink = void (*)(const char* text, void* user);

void DebugOutput(const char* text);
// Routes DebugOutput to `sink` (null restores standard error). Not thread safe against
// concurrent DebugOutput calls; set it before starting threads.
void SetDebugSink(DebugSink sink, void* user);
bool DebuggerAttached();
void DebugBreak();

// Shift_JIS (code page 932) to UTF-8. Bytes that do not decode are replaced by '?'.
std::string SjisToUtf8(const char* text);

// ---- time ---------------------------------------------------------------------------------

bool QueryPerformanceCounter(uint64_t* count);
bool QueryPerformanceFrequency(uint64_t* frequency);
void Sleep(uint32_t milliseconds);

// The test clock. TestClockSet makes the counter answer `count` (then `count + step`, ...: each
// read answers the current value and then adds `step_per_read`); TestClockAdvance adds to it;
// TestClockClear returns to the monotonic clock. Safe from any thread; meant for one test at a
// time.
void TestClockSet(uint64_t count, uint64_t step_per_read = 0);
void TestClockAdvance(uint64_t nanoseconds);
void TestClockSetStep(uint64_t step_per_read);
void TestClockClear();
bool TestClockIsSet();

// Local calendar time: year (e.g. 2026), month 1-12, day 1-31, hour 0-23, minute, second 0-59,
// weekday 0 (Sunday) to 6, milliseconds 0-999.
struct LocalTime {
    int year, month, day, hour, minute, second, weekday, milliseconds;
};
void GetLocalTime(LocalTime* out);
// A fixed local time that GetLocalTime answers from now on (null returns to the system clock).
// Not thread safe against concurrent GetLocalTime calls; set it in a test's set-up.
void TestLocalTimeSet(const LocalTime* time);

// ---- bounded printing ---------------------------------------------------------------------

int VsnPrintf(char* buffer, size_t size, const char* format, va_list args);
int SnPrintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---- synchronisation ----------------------------------------------------------------------

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitObject0 = 0;        // the wait succeeded
constexpr int kWaitTimeout = 0x102;    // the time-out ran out first
constexpr int kWaitFailed = -1;        // bad handle

struct Semaphore;
// Returns null when initial < 0, maximum <= 0 or initial > maximum.
Semaphore* SemaphoreCreate(long initial, long maximum, const char* name);
// Time-out in milliseconds, kInfinite waits without limit. Answers kWaitObject0, kWaitTimeout
// or kWaitFailed (null semaphore).
int SemaphoreWait(Semaphore* semaphore, uint32_t timeout_ms);
// Adds `count` to the semaphore; fails (false, nothing changed) when that would pass the
// maximum or the semaphore is null. `previous` may be null.
bool SemaphoreRelease(Semaphore* semaphore, long count, long* previous);
void SemaphoreDestroy(Semaphore* semaphore);

struct CriticalSection;
// Returns null when the lock cannot be made.
CriticalSection* CriticalSectionCreate(uint32_t spin_count);
void CriticalSectionEnter(CriticalSection* section);
bool CriticalSectionTryEnter(CriticalSection* section);
void CriticalSectionLeave(CriticalSection* section);
// Answers the previous spin count. The count is kept only; the lock does not spin.
uint32_t CriticalSectionSetSpinCount(CriticalSection* section, uint32_t spin_count);
void CriticalSectionDestroy(CriticalSection* section);

// ---- memory -------------------------------------------------------------------------------

struct MemoryStatus {
    uint32_t memory_load;  // percent of physical memory in use
    uint64_t total_phys;
    uint64_t avail_phys;
    uint64_t total_page;  // physical memory plus swap
    uint64_t avail_page;
    uint64_t total_virtual;  // the process's address-space limit
    uint64_t avail_virtual;
};
void GetMemoryStatus(MemoryStatus* status);

// ---- files --------------------------------------------------------------------------------

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Access (either or both).
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
// Disposition.
constexpr uint32_t kCreateAlways = 2;  // create the file, or empty an existing one
constexpr uint32_t kOpenExisting = 3;  // open an existing file, keeping its content

// Answers kInvalidFile when the file cannot be opened (missing, not a regular file, no
// permission, a disposition other than the two above); LastErrorNumber tells why.
FileHandle FileOpen(const char* path, uint32_t access, uint32_t disposition);
// False when the handle was not open. The handle is released either way.
bool FileClose(FileHandle file);
// The file's size in bytes, -1 for a handle that is not open.
int64_t FileGetSize(FileHandle file);
// Moves the position to `offset` bytes from the start (past the end is allowed: a later write
// fills the gap with zeros). False for a negative offset or a handle that is not open.
bool FileSeek(FileHandle file, int64_t offset);
// One transfer of at most `size` bytes at the position, which advances by the count. Answers the
// count (0 at the end of the file; fewer than asked is not an error) or -1 on failure.
int64_t FileRead(FileHandle file, void* buffer, size_t size);
int64_t FileWrite(FileHandle file, const void* data, size_t size);
// The path as handed to the system: every "\" turned into "/".
std::string HostPath(const char* path);

// errno and its text, as the C run-time reports them.
int LastErrorNumber();
const char* ErrorText(int error_number);

}  // namespace plat
