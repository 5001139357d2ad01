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
//   taken for "/" before the path reaches the system, so "..\fs\x.bnk" names ../fs/x.bnk. Paths
//   are Shift_JIS bytes: the second byte of a two-byte character (lead bytes 0x81-0x9F and
//   0xE0-0xFC) is part of that character, never a separator, even when it is 0x5C. Only regular
//   files open. A file handle is used by one thread at a time. Folders are made with mode 0700.
//   A rename replaces its target in one step: a reader sees the old file or the new one.
// - Text conversion between Shift_JIS (the program's 8-bit code page, 932) and UTF-16 fails as
//   a whole on a character it cannot convert (and on a truncated two-byte character or a lone
//   surrogate); it never substitutes. SjisToUtf8, meant for display, substitutes '?'.
// - File times count 100-nanosecond intervals from 1601-01-01 00:00 UTC. The wall clock is the
//   system's real-time clock, or, while a test has fixed the local time (TestLocalTimeSet), that
//   local time: GetSystemTimeAsFileTime and GetLocalTime then agree. Local calendar time follows
//   the time zone of `TZ` (read at each conversion), as the C library interprets it. The
//   program's own clock offset and zone (wall_clock.h) take the system's place once set.
// - The state directory keeps what must survive a restart: `VELOTREK_STATE_DIR` when set, else
//   `$XDG_STATE_HOME/velotrek`, else `$HOME/.local/state/velotrek`. The run-time directory keeps
//   what must not: `VELOTREK_RUNTIME_DIR` when set, else `$XDG_RUNTIME_DIR/velotrek`, else
//   `<temporary directory>/velotrek-<uid>`. Both are read from the environment at each call
//   (tests point them at fresh folders) and made with mode 0700 when missing; a run-time
//   folder under the shared temporary directory is used only when it is this user's own, a real
//   folder and not open to others.
// - Named locks are shared by every process of the user: each is a lock file in the
//   `locks` folder of the run-time directory, and the system releases a lock whose holder
//   process ends. A wait that obtains a lock its last holder left without releasing (the holder
//   died) answers kWaitAbandoned: the lock is then held as by any other wait. Each handle is a
//   separate claimant, so two handles of one name exclude each other even inside one process;
//   one handle taken twice counts twice and is released by as many releases. A handle is used
//   by one thread at a time. A process made by fork shares its parent's handles and what they
//   hold, so it opens handles of its own; handles do not pass through exec.
//
// Everything here is thread safe unless an entry says otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Shift_JIS to UTF-16 and back, `length` code units of input (no terminator needed; a zero unit
// is converted like any other). False, with `out` emptied, when a character cannot be converted
// or the conversion is unavailable; a null text with length 0 converts to an empty text.
bool SjisToUtf16(const char* text, size_t length, std::u16string* out);
bool Utf16ToSjis(const char16_t* text, size_t length, std::string* out);

// ---- time ---------------------------------------------------------------------------------

bool QueryPerformanceCounter(uint64_t* count);
bool QueryPerformanceFrequency(uint64_t* frequency);
void Sleep(uint32_t milliseconds);
// Sleeps at least `nanoseconds` on the monotonic clock the performance counter reads, to the
// system timer's resolution (well below a millisecond); a signal does not cut it short. 0 returns
// at once. The test clock is not consulted.
void SleepNanoseconds(uint64_t nanoseconds);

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

// ---- wall clock and file times ------------------------------------------------------------

// LocalTime also serves as the calendar record of UTC times below (the same fields).
// File time of 1970-01-01 00:00 UTC.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;
// The wall clock as a file time (UTC).
uint64_t GetSystemTimeAsFileTime();
// The wall clock as a UTC calendar time.
void GetSystemTime(LocalTime* out);
// Calendar conversions. A calendar time is valid for years 1601 to 30827, months 1-12, the
// days of that month, hours 0-23, minutes and seconds 0-59 and milliseconds 0-999 (its weekday
// is ignored on input and computed on output). False for a null argument, an invalid calendar
// time or a file time at or past the year 30828 (nothing written then).
bool FileTimeToCalendarUtc(uint64_t file_time, LocalTime* out);
bool CalendarUtcToFileTime(const LocalTime& time, uint64_t* file_time);
// The same between a UTC file time and local calendar time in the zone of `TZ`. A local time
// that occurs twice (the hour a clock goes back) reads as the earlier one; one that does not
// occur (the hour a clock skips) is read on the clock as it ran before the change, which puts
// it as far past the gap as it lay inside it (02:30 in a gap from 02:00 to 03:00 is 03:30).
bool FileTimeToCalendarLocal(uint64_t file_time, LocalTime* out);
bool CalendarLocalToFileTime(const LocalTime& time, uint64_t* file_time);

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

// Named cross-process locks (see the contract above). kWaitAbandoned joins the wait answers.
constexpr int kWaitAbandoned = 0x80;
struct NamedLock;
// Opens the lock called `name` (any non-empty text), making its lock file when missing. Null
// when the run-time directory or the file cannot be made, or for a null or empty name.
NamedLock* NamedLockOpen(const char* name);
// Time-out in milliseconds: 0 tries once, kInfinite waits without limit. Answers kWaitObject0,
// kWaitAbandoned (both: the lock is now held), kWaitTimeout or kWaitFailed (null handle, a
// failing system call).
int NamedLockWait(NamedLock* lock, uint32_t timeout_ms);
// False when this handle does not hold the lock.
bool NamedLockRelease(NamedLock* lock);
// Releases whatever the handle still holds (as a release, not as an abandonment) and frees it.
void NamedLockClose(NamedLock* lock);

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
constexpr uint32_t kCreateNew = 1;     // create the file; fails when it exists (EEXIST)
constexpr uint32_t kCreateAlways = 2;  // create the file, or empty an existing one
constexpr uint32_t kOpenExisting = 3;  // open an existing file, keeping its content

// Answers kInvalidFile when the file cannot be opened (missing, not a regular file, no
// permission, a disposition other than the three above); LastErrorNumber tells why.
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
// Writes what was written so far through to the storage device. False on failure or for a
// handle that is not open.
bool FileSync(FileHandle file);
// The path as handed to the system: every "\" that is not the second byte of a two-byte
// character turned into "/".
std::string HostPath(const char* path);

// Renames `from` to `to`, replacing `to` in one step when it exists (both in one file system).
bool FileRename(const char* from, const char* to);
// Removes a file (not a folder). False when it is missing or cannot be removed.
bool FileDelete(const char* path);
// Makes the folder and any missing parents (mode 0700). True when it exists as a folder
// afterwards, whether made now or before.
bool DirectoryCreate(const char* path);
// True when the path names a folder.
bool DirectoryExists(const char* path);
// Writes the folder's entries (names made, removed or renamed in it) through to the storage
// device.
bool DirectorySync(const char* path);
// The names in a folder, without "." and "..", in no particular order. False (names emptied)
// when the folder cannot be read.
bool DirectoryList(const char* path, std::vector<std::string>* names);

// The state and run-time directories (see the contract above), without a trailing "/". An
// empty text when the directory cannot be made or may not be used; LastErrorNumber tells why.
std::string StateDirectory();
std::string RuntimeDirectory();

// ---- error numbers ------------------------------------------------------------------------

// The numbers of the system our callers were written for, which the registry and cabinet
// facilities answer (0 is success).
constexpr long kErrorSuccess = 0;
constexpr long kErrorInvalidFunction = 1;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorNotEnoughMemory = 8;
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorInsufficientBuffer = 122;
constexpr long kErrorMoreData = 234;
constexpr long kErrorNoMoreItems = 259;
constexpr long kErrorOperationAborted = 995;
constexpr long kErrorIoPending = 997;
constexpr long kErrorRegistryCorrupt = 1015;
constexpr long kErrorRegistryIoFailed = 1016;
constexpr long kErrorKeyDeleted = 1018;
constexpr long kErrorChildMustBeVolatile = 1021;
constexpr long kErrorServiceDoesNotExist = 1060;
constexpr long kErrorNotFound = 1168;

// errno and its text, as the C run-time reports them.
int LastErrorNumber();
const char* ErrorText(int error_number);

}  // namespace plat
