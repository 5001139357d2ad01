// kcMaster: the link to the launcher. It names the next process and hands over a system
// message on the way out, owns the event-log backup and the USB reset link, and offers a few
// maintenance operations.
//
// Contract
// - Results: 0; 1 another operation is pending; -1 failure; -2 bad argument; -3 not initialised;
//   -4 already initialised; -5 the process count cannot be read; -6 a process other than 2;
//   -10 a message of 200 characters or more; -14 a start-up, next-process or system-message
//   failure, or no usable mount path for the log operations.
// - Next-process codes: 0 none, 1 "s:\tvtavrelboot.exe", 2 "@game", 3 "s:\tvtavrelboot.exe -s
//   test", 4 "x:\gametest" (texts for the launcher; the program never runs them).
// - kcMasterExitA/W write the next process, then the system message: the error number is the
//   first run of exactly four digits, or the first five digits of a longer run, before the first
//   newline whose value is at most 65535; the text is what follows the newline. Without a
//   message "system_error=disable" is written. A failed system message names no next process.
//   A successful exit shuts the module down; a failed one (-2, -10, -14) leaves it initialised.
// - Operations with a Block argument: 0 finishes before returning; 1 hands the work over and
//   kcMasterUpdate finishes it (kcMasterGetResult then tells the outcome). The log operations
//   work in the KCFS mount path, which must be at most 31 characters.
// - Not thread safe: used from the main thread.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"

constexpr int32_t KC_MASTER_ERR_READ = -5;
constexpr int32_t KC_MASTER_ERR_PROCESS = -6;
constexpr int32_t KC_MASTER_ERR_MESSAGE_LENGTH = -10;
constexpr int32_t KC_MASTER_ERR_FAILED = -14;
constexpr uint32_t KC_MASTER_PATH_SIZE = 260;
constexpr uint32_t KC_MASTER_MOUNT_SIZE = 32;

struct KcMasterLogFile {
    int32_t status; // out: 0 copied, 1 failed, 2 nothing to copy
    int32_t log;    // in: 0 application, 1 system
    char path[KC_MASTER_PATH_SIZE]; // out: the copy's path
};

extern int32_t kcMasterReportLevel;

int32_t kcMasterInit();
int32_t kcMasterExitA(int32_t next_process, const char* message);
int32_t kcMasterExitW(int32_t next_process, const char16_t* message);
int32_t kcMasterIsInit();
int32_t kcMasterUpdate();
int32_t kcMasterGetResult();

int32_t kcMasterSetBackupEventLogParam(int32_t active, uint32_t backup_count, uint32_t clear_count,
                                       uint32_t interval, int32_t block);
int32_t kcMasterGetBackupEventLogParam(int32_t* active, uint32_t* backup_count, uint32_t* clear_count,
                                       uint32_t* interval, int32_t block);
int32_t kcMasterGetProcessCount(uint32_t* count, int32_t process, int32_t block);
int32_t kcMasterOutputLog(KcMasterLogFile* file, int32_t block);
int32_t kcMasterEraseLog(int32_t* erased, int32_t block);
// `state` becomes 0 (reset), 2 (no such device) or 1 (another failure).
int32_t kcMasterReconnectUsbDevice(int32_t* state, uint16_t vendor, uint16_t product, int32_t block);
