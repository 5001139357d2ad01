// kcyLog: backup copies of the event logs on the log drive, and maintenance of backup files.
//
// Contract
// - The log drive is the first of Z: down to A: whose volume label is "TAVREL_KC_LOG" exactly.
// - A backup record (caller-owned, zeroed before kcyLogInit) runs one thread that, while active,
//   writes each log's current backup file "<drive root><log><YYYYMMDDhhmmss>.evt" (local time):
//   at once after activation, then again when at least Interval seconds have passed and at least
//   BackupCount records are new. A log holding more than ClearCount records is emptied into the
//   current file at once, and a new file name is begun. Without a log drive nothing is written.
// - kcyLogSetBackupEventLogParam returns once the thread has taken the new values (about 16 ms
//   plus one backup step). Non-zero counts and interval replace the current ones; the active flag
//   always does. Turning backups off and on again begins new files.
// - Maintenance (save, output, erase) runs on worker type 2, queued with a request object or at
//   once without. Their directory and path arguments are drive or share paths ("Y:\", "C:\LOG\")
//   and must stay valid until a queued request ends; a path that the drive map refuses fails.
// - Results are device-layer codes. The record's functions are not thread safe against each
//   other; the thread's own work is.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"

constexpr uint32_t KCY_LOG_PATH_SIZE = 260;
constexpr uint32_t KCY_LOG_APPLICATION = 0;
constexpr uint32_t KCY_LOG_SYSTEM = 1;
constexpr uint32_t KCY_LOG_WORKER_TYPE = 2;

struct KcyLogBackupThread;

struct KcyLogBackup {
    int32_t initialised;
    KcyLogBackupThread* thread;
    // The requested parameters, under the thread's lock.
    int32_t active;
    uint32_t backup_count;
    uint32_t clear_count;
    uint32_t interval;
};

extern int32_t kcyLogReportLevel;

KcyStatus kcyLogInit(KcyLogBackup* record);
KcyStatus kcyLogExit(KcyLogBackup* record);
KcyStatus kcyLogGetBackupEventLogParam(KcyLogBackup* record, int32_t* active, uint32_t* backup_count,
                                       uint32_t* clear_count, uint32_t* interval);
KcyStatus kcyLogSetBackupEventLogParam(KcyLogBackup* record, int32_t active, uint32_t backup_count,
                                       uint32_t clear_count, uint32_t interval, KcyAsyncObject* job);
// Deletes both logs' backup files in `directory`, then backs each log up there under the name
// "<log><time>_<tag1>_<tag2>.evt".
KcyStatus kcyLogSaveEventLog(const char* directory, const char* tag1, const char* tag2, KcyAsyncObject* job);
// Copies the last (in name order) backup file of `log` in `source` into `destination` (made when
// missing), writing each destination path into `paths` (`max_files` entries of
// KCY_LOG_PATH_SIZE) and the count into `count`.
KcyStatus kcyLogOutput(const char* source, const char* destination, uint32_t log, char (*paths)[KCY_LOG_PATH_SIZE],
                       uint32_t max_files, uint32_t* count, KcyAsyncObject* job);
// Deletes up to `max_files` backup files (the last in name order first) of each log in
// `directory`. KCY_STATUS_NG when a deletion fails.
KcyStatus kcyLogErase(const char* directory, uint32_t max_files, KcyAsyncObject* job);
// 1 with the drive's root ("Y:\") in `output` when the log drive is found, else 0.
int32_t kcyLogFindLogDrive(char* output, uint32_t capacity);
