// Event-log backups on the log drive and maintenance of backup files.
#include "kclib/kcy_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcy_timer.h"
#include "platform/event_log.h"
#include "platform/os.h"
#include "platform/windows_path.h"

// Backs up the Application and System event logs to a labelled drive from a background thread, and
// saves, copies out and erases backup files on request. Requests are queued to a worker, where a
// body function checks the size of its parameter block, copies it and does the work. New settings
// go one step further: the job writes them to the record, raises a flag and waits until the backup
// thread has taken them into its working copy. kcyLogInit must succeed before settings can be read
// or changed, and kcyLogExit ends the backup thread.
int32_t kcyLogReportLevel = 0;

namespace {

const char* const kLogNames[2] = {"Application", "System"};
const char* const kFilePrefixes[2] = {"application", "system"};
constexpr const char* kLogDriveLabel = "TAVREL_KC_LOG";

// State of one log's current backup file. The path is reused from backup to backup until the log
// is cleared or the drive is prepared again. last_backup means something only while backed_up is
// true; count is the number of records at the last backup, or 0 after a clear.
struct Entry {
    uint64_t last_backup; // kcyTimerGet stamp
    bool backed_up;
    uint64_t count;
    char path[KCY_LOG_PATH_SIZE];
};

// The thread's working copy.
struct Working {
    bool active = false;
    bool drive_found = false;
    uint32_t backup_count = 1;
    uint32_t clear_count = 100;
    uint32_t interval = 60;
    Entry entries[2] = {};
};

// Writes into out, which must hold KCY_LOG_PATH_SIZE characters. The time fields are zero-padded,
// so hour 9 becomes 09 and sorts before 10; OutputImpl relies on name order being time order. Tags
// are used only when both are given.
void MakeBackupName(const char* root, uint32_t log, const char* tag1, const char* tag2, char* out) {
    plat::LocalTime now;
    plat::GetLocalTime(&now);
    if (tag1 && tag2)
        plat::SnPrintf(out, KCY_LOG_PATH_SIZE, "%s%s%04u%02u%02u%02u%02u%02u_%s_%s.evt", root, kFilePrefixes[log],
                       unsigned(now.year), unsigned(now.month), unsigned(now.day), unsigned(now.hour),
                       unsigned(now.minute), unsigned(now.second), tag1, tag2);
    else
        plat::SnPrintf(out, KCY_LOG_PATH_SIZE, "%s%s%04u%02u%02u%02u%02u%02u.evt", root, kFilePrefixes[log],
                       unsigned(now.year), unsigned(now.month), unsigned(now.day), unsigned(now.hour),
                       unsigned(now.minute), unsigned(now.second));
}

std::string JoinPath(const char* directory, const std::string& name) {
    std::string path = directory;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + name;
}

// The backup files of `log` in `directory`, in name order; false when the directory is refused
// or cannot be read.
bool ListBackups(const char* directory, uint32_t log, std::vector<std::string>* names) {
    return plat::WindowsPathList(JoinPath(directory, std::string(kFilePrefixes[log]) + "*.evt").c_str(), names);
}

bool HostOf(const std::string& windows_path, std::string* host) {
    return plat::WindowsPathToHost(windows_path.c_str(), host);
}

} // namespace

struct KcyLogBackupThread {
    std::mutex lock; // over the record's requested parameters
    std::mutex wake_mutex;
    std::condition_variable wake;
    bool stop = false;
    // Raised by SetParamImpl and lowered by the backup thread once the new settings are in its
    // working copy.
    std::atomic<bool> parameters{false};
    std::thread thread;
    Working working;
};

namespace {

// Keeps the paths and counts of a drive already prepared, so changing settings while active does
// not start new files.
bool PrepareDrive(Working* w) {
    if (w->drive_found)
        return true;
    char root[8];
    if (!kcyLogFindLogDrive(root, sizeof root))
        return false;
    for (uint32_t log = 0; log < 2; ++log) {
        MakeBackupName(root, log, nullptr, nullptr, w->entries[log].path);
        w->entries[log].backed_up = false;
        w->entries[log].count = 0;
    }
    return true;
}

// Backs up or clears one log if it is due. With the default settings of 1, 100 and 60, 101 records
// are cleared at once whatever the interval; after a backup at 40 records, 41 are backed up once
// 60 seconds have passed, while 40 again do nothing. A failure returns before the entry changes,
// so the next pass tries again.
int32_t BackupStep(Working* w, uint32_t log) {
    if (!w->active)
        return 1;
    if (!w->drive_found)
        return 0;
    uint64_t n = 0;
    if (!plat::EventLogCount(kLogNames[log], &n)) {
        KCY_REPORT(kcyLogReportLevel, L"Error GetNumberOfEventLogRecords()\n");
        return -3;
    }
    Entry& entry = w->entries[log];
    const uint64_t now = kcyTimerGet();
    const bool clear = n > w->clear_count;
    if (!clear) {
        // A log never backed up since the drive was found is due at once.
        if (entry.backed_up) {
            const KcyTimerTime last = kcyTimerUnpack(entry.last_backup);
            if (kcyTimerGetElapsedSec(last.seconds, last.microseconds, now) < int32_t(w->interval))
                return 0;
        }
        // The first test covers a log that shrank since its last backup; without it the unsigned
        // difference would wrap to a huge number and count as due.
        if (n < entry.count || n - entry.count < w->backup_count)
            return 0;
    }
    std::string host;
    if (!HostOf(entry.path, &host))
        return -4;
    if (clear) {
        if (!plat::EventLogClear(kLogNames[log], host.c_str())) {
            KCY_REPORT(kcyLogReportLevel, L"Error ClearEventLog() : %d\n", plat::LastErrorNumber());
            return -3;
        }
        entry.count = 0;
        // Keeps the drive root before MakeBackupName overwrites the path it comes from. The new
        // name keeps later backups off the path that was handed to the clear.
        char root[4] = {entry.path[0], entry.path[1], entry.path[2], 0};
        MakeBackupName(root, log, nullptr, nullptr, entry.path);
    } else {
        if (!plat::EventLogBackup(kLogNames[log], host.c_str()))
            return -3;
        entry.count = n;
    }
    // Read afresh instead of reusing now, so the interval runs from the end of the work.
    entry.last_backup = kcyTimerGet();
    entry.backed_up = true;
    return 0;
}

// Each turn handles both logs, then sleeps for up to 16 ms or until woken, and takes over new
// settings if the flag is up. The record must stay at its address while this runs, because it is
// read through the pointer.
void BackupThread(KcyLogBackup* record) {
    KcyLogBackupThread* t = record->thread;
    Working& w = t->working;
    w = Working{};
    for (;;) {
        if (w.active) {
            BackupStep(&w, KCY_LOG_APPLICATION);
            BackupStep(&w, KCY_LOG_SYSTEM);
        }
        {
            std::unique_lock<std::mutex> lock(t->wake_mutex);
            t->wake.wait_for(lock, std::chrono::milliseconds(16), [t] { return t->stop || t->parameters.load(); });
            if (t->stop)
                return;
            if (!t->parameters.load())
                continue;
        }
        int32_t active;
        {
            std::lock_guard<std::mutex> lock(t->lock);
            active = record->active;
        }
        // The drive search runs outside the lock, so callers reading the settings need not wait
        // for it. Turning backups off drops the drive; the next activation searches again and
        // starts new file names.
        w.drive_found = active ? PrepareDrive(&w) : false;
        {
            std::lock_guard<std::mutex> lock(t->lock);
            w.active = record->active != 0;
            w.backup_count = record->backup_count;
            w.clear_count = record->clear_count;
            w.interval = record->interval;
        }
        // Lowered last, because SetParamImpl returns once it sees this and the working copy must
        // be complete by then.
        t->parameters.store(false);
    }
}

struct SetParams {
    KcyLogBackup* record;
    int32_t active;
    uint32_t backup_count;
    uint32_t clear_count;
    uint32_t interval;
};

// Returns success only after the backup thread has applied the request. That says the settings
// were taken, not that a log drive was found.
KcyStatus SetParamImpl(void* params, uint32_t size, uint32_t, uint32_t) {
    if (!params || size != sizeof(SetParams))
        return KCY_STATUS_NG;
    const SetParams p = *static_cast<SetParams*>(params);
    if (!p.record || !p.record->initialised || !p.record->thread) {
        KCY_REPORT(kcyLogReportLevel, L"Error : not Initialize\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    KcyLogBackupThread* t = p.record->thread;
    {
        std::lock_guard<std::mutex> lock(t->lock);
        // Zero keeps the present value for the three limits, while active is taken as given.
        if (p.backup_count)
            p.record->backup_count = p.backup_count;
        if (p.clear_count)
            p.record->clear_count = p.clear_count;
        if (p.interval)
            p.record->interval = p.interval;
        p.record->active = p.active;
    }
    {
        std::lock_guard<std::mutex> lock(t->wake_mutex);
        // Set under the mutex the waiting thread holds while testing its condition; otherwise the
        // change could fall between its test and its sleep, and the notification would be lost.
        t->parameters.store(true);
    }
    t->wake.notify_one();
    while (t->parameters.load())
        plat::Sleep(1);
    return KCY_STATUS_OK;
}

// Holds the caller's pointers, so the strings must stay valid until SaveImpl has run.
struct SaveParams {
    const char* directory;
    const char* tag1;
    const char* tag2;
};

// Handles the Application log first and stops at the first failure, which then leaves the System
// log untouched.
KcyStatus SaveImpl(void* params, uint32_t size, uint32_t, uint32_t) {
    if (!params || size != sizeof(SaveParams))
        return KCY_STATUS_NG;
    const SaveParams p = *static_cast<SaveParams*>(params);
    if (!p.directory || !p.tag1 || !p.tag2)
        return KCY_STATUS_ERR_INVALID_PARAM;
    for (uint32_t log = 0; log < 2; ++log) {
        std::vector<std::string> names;
        if (!ListBackups(p.directory, log, &names))
            return KCY_STATUS_NG;
        // Oldest first, by the time the file was last written.
        std::vector<std::pair<int64_t, std::string>> dated;
        for (const std::string& name : names) {
            std::string host;
            struct stat info {};
            // A file whose time cannot be read is left out here and so stays in the directory.
            if (HostOf(JoinPath(p.directory, name), &host) && stat(host.c_str(), &info) == 0)
                dated.emplace_back(int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, host);
        }
        std::stable_sort(dated.begin(), dated.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& file : dated)
            plat::FileDelete(file.second.c_str());
        char name[KCY_LOG_PATH_SIZE];
        MakeBackupName("", log, p.tag1, p.tag2, name);
        std::string host;
        if (!HostOf(JoinPath(p.directory, name), &host))
            return KCY_STATUS_NG;
        if (!plat::EventLogBackup(kLogNames[log], host.c_str())) {
            KCY_REPORT(kcyLogReportLevel, L"Error OpenEventLog()\n");
            return KCY_STATUS_NG;
        }
    }
    return KCY_STATUS_OK;
}

struct OutputParams {
    const char* source;
    const char* destination;
    char (*paths)[KCY_LOG_PATH_SIZE];
    uint32_t* count;
    uint32_t log;
    uint32_t max_files;
};

// Writes to a .part file and renames it at the end, so the final name does not show a half-written
// copy.
bool CopyFile(const std::string& from, const std::string& to) {
    plat::FileHandle in = plat::FileOpen(from.c_str(), plat::kGenericRead, plat::kOpenExisting);
    if (in == plat::kInvalidFile)
        return false;
    const std::string temporary = to + ".part";
    plat::FileHandle out = plat::FileOpen(temporary.c_str(), plat::kGenericWrite, plat::kCreateAlways);
    if (out == plat::kInvalidFile) {
        plat::FileClose(in);
        return false;
    }
    bool ok = true;
    char buffer[16384];
    for (;;) {
        const int64_t n = plat::FileRead(in, buffer, sizeof buffer);
        if (n <= 0) {
            // Zero marks the end of the file, a negative count a read error.
            ok = n == 0;
            break;
        }
        if (plat::FileWrite(out, buffer, size_t(n)) != n) {
            ok = false;
            break;
        }
    }
    ok = ok && plat::FileSync(out);
    plat::FileClose(in);
    plat::FileClose(out);
    if (!ok || !plat::FileRename(temporary.c_str(), to.c_str())) {
        plat::FileDelete(temporary.c_str());
        return false;
    }
    return true;
}

// Copies one file, the last in name order, however large max_files is: with max_files 5 and three
// backups the count is 1. The count is zeroed before the work, so it is nonzero only after a
// finished copy. No backups, or a max_files of 0, is a success with count 0.
KcyStatus OutputImpl(void* params, uint32_t size, uint32_t, uint32_t) {
    if (!params || size != sizeof(OutputParams))
        return KCY_STATUS_NG;
    const OutputParams p = *static_cast<OutputParams*>(params);
    if (!p.source || !p.destination || !p.count || (p.max_files && !p.paths) || p.log > 1)
        return KCY_STATUS_ERR_INVALID_PARAM;
    *p.count = 0;
    std::vector<std::string> names;
    if (!ListBackups(p.source, p.log, &names))
        return KCY_STATUS_NG;
    if (names.empty() || p.max_files == 0)
        return KCY_STATUS_OK;
    const std::string& last = names.back();
    std::string destination_host;
    if (!HostOf(p.destination, &destination_host) || !plat::DirectoryCreate(destination_host.c_str()))
        return KCY_STATUS_NG;
    std::string from, to;
    const std::string to_windows = JoinPath(p.destination, last);
    if (!HostOf(JoinPath(p.source, last), &from) || !HostOf(to_windows, &to) || !CopyFile(from, to))
        return KCY_STATUS_NG;
    plat::SnPrintf(p.paths[0], KCY_LOG_PATH_SIZE, "%s", to_windows.c_str());
    *p.count = 1;
    return KCY_STATUS_OK;
}

struct EraseParams {
    const char* directory;
    uint32_t max_files;
};

// max_files applies to each log separately: with 3, five application files and two system files,
// it tries 3 + 2 = 5 deletions. An error is kept for the result, but the remaining files and the
// other log are still handled.
KcyStatus EraseImpl(void* params, uint32_t size, uint32_t, uint32_t) {
    if (!params || size != sizeof(EraseParams))
        return KCY_STATUS_NG;
    const EraseParams p = *static_cast<EraseParams*>(params);
    if (!p.directory)
        return KCY_STATUS_ERR_INVALID_PARAM;
    KcyStatus result = KCY_STATUS_OK;
    for (uint32_t log = 0; log < 2; ++log) {
        std::vector<std::string> names;
        if (!ListBackups(p.directory, log, &names)) {
            result = KCY_STATUS_NG;
            continue;
        }
        for (uint32_t i = 0; i < p.max_files && !names.empty(); ++i) {
            std::string host;
            if (!HostOf(JoinPath(p.directory, names.back()), &host) || !plat::FileDelete(host.c_str()))
                result = KCY_STATUS_NG;
            names.pop_back();
        }
    }
    return result;
}

} // namespace

// Reads initialised before writing anything, so that field must be 0 on the first call. The thread
// object is attached before the thread starts, because BackupThread reads record->thread at once.
KcyStatus kcyLogInit(KcyLogBackup* record) {
    if (!record)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (record->initialised)
        return KCY_STATUS_ERR_ALREADY_INIT;
    record->active = 0;
    record->backup_count = 1;
    record->clear_count = 100;
    record->interval = 60;
    if (kcyStatusIsFailure(kcyAsyncCreateThread(KCY_LOG_WORKER_TYPE, KCY_PRIORITY_NORMAL)))
        return KCY_STATUS_NG;
    record->thread = new KcyLogBackupThread();
    try {
        record->thread->thread = std::thread(BackupThread, record);
    } catch (...) {
        KCY_REPORT(kcyLogReportLevel, L"Error : _beginthreadex() failed: %d.\n", 0);
        delete record->thread;
        record->thread = nullptr;
        kcyAsyncDeleteThread(KCY_LOG_WORKER_TYPE);
        return KCY_STATUS_NG;
    }
    record->initialised = 1;
    return KCY_STATUS_OK;
}

KcyStatus kcyLogExit(KcyLogBackup* record) {
    if (!record || !record->initialised)
        return KCY_STATUS_ERR_NO_INIT;
    // The worker goes first: a settings job waits for the backup thread to lower its flag and
    // could wait forever if that thread had already ended.
    kcyAsyncDeleteThread(KCY_LOG_WORKER_TYPE);
    KcyLogBackupThread* t = record->thread;
    {
        std::lock_guard<std::mutex> lock(t->wake_mutex);
        t->stop = true;
    }
    t->wake.notify_one();
    // The thread uses both t and the record, so neither may be freed or zeroed before the join.
    t->thread.join();
    delete t;
    std::memset(record, 0, sizeof *record);
    return KCY_STATUS_OK;
}

KcyStatus kcyLogGetBackupEventLogParam(KcyLogBackup* record, int32_t* active, uint32_t* backup_count,
                                       uint32_t* clear_count, uint32_t* interval) {
    if (!active || !backup_count || !clear_count || !interval || !record) {
        KCY_REPORT(kcyLogReportLevel, L"Error : Invalid Parameter bActive\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (!record->initialised)
        return KCY_STATUS_ERR_NO_INIT;
    // SetParamImpl writes under the same lock, so the four values are not a mix of two requests.
    std::lock_guard<std::mutex> lock(record->thread->lock);
    *active = record->active;
    *backup_count = record->backup_count;
    *clear_count = record->clear_count;
    *interval = record->interval;
    return KCY_STATUS_OK;
}

KcyStatus kcyLogSetBackupEventLogParam(KcyLogBackup* record, int32_t active, uint32_t backup_count,
                                       uint32_t clear_count, uint32_t interval, KcyAsyncObject* job) {
    SetParams params{record, active, backup_count, clear_count, interval};
    return kcyAsyncSetCallbackFunc(job, KCY_LOG_WORKER_TYPE, SetParamImpl, &params, sizeof params);
}

KcyStatus kcyLogSaveEventLog(const char* directory, const char* tag1, const char* tag2, KcyAsyncObject* job) {
    SaveParams params{directory, tag1, tag2};
    return kcyAsyncSetCallbackFunc(job, KCY_LOG_WORKER_TYPE, SaveImpl, &params, sizeof params);
}

KcyStatus kcyLogOutput(const char* source, const char* destination, uint32_t log, char (*paths)[KCY_LOG_PATH_SIZE],
                       uint32_t max_files, uint32_t* count, KcyAsyncObject* job) {
    OutputParams params{source, destination, paths, count, log, max_files};
    return kcyAsyncSetCallbackFunc(job, KCY_LOG_WORKER_TYPE, OutputImpl, &params, sizeof params);
}

KcyStatus kcyLogErase(const char* directory, uint32_t max_files, KcyAsyncObject* job) {
    EraseParams params{directory, max_files};
    return kcyAsyncSetCallbackFunc(job, KCY_LOG_WORKER_TYPE, EraseImpl, &params, sizeof params);
}

// Searches from Z down to A, so the highest letter wins if two drives carry the label. The output
// needs 4 characters for letter, colon, backslash and terminator, and is untouched when 0 is
// returned.
int32_t kcyLogFindLogDrive(char* output, uint32_t capacity) {
    if (!output || capacity < 4)
        return 0;
    for (char letter = 'Z'; letter >= 'A'; --letter) {
        std::string label;
        if (plat::DriveVolumeLabel(letter, &label) && label == kLogDriveLabel) {
            output[0] = letter;
            output[1] = ':';
            output[2] = '\\';
            output[3] = 0;
            return 1;
        }
    }
    return 0;
}
