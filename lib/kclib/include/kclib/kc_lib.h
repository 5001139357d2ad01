// kcLib: the library's operations on the cabinet's static information (system-data record 0,
// cached) and on the application history (records 4 and 9).
//
// Contract
// - Results: 0 (kcLibSaveAppHistory also 1: identifier changed, 2: only the value changed;
//   kcLibHistoryAdd also 4: a repeated "----" entry, not written); -2 bad argument; -3 backup
//   storage not initialised; -5 a record could not be read or written; -6 history ring not
//   attached; -7 history written while backup storage is not initialised.
// - Records are read by the rule of kc_backup.h: only when neither copy is valid (-23, -24) do
//   these operations use the default; after a storage failure they write nothing and answer -5
//   (the static information stays unread, so the next query reads again).
// - The static-information cache is read once; kcLibStaticInfoReset forgets it.
// - kcLibHistoryAttach takes a copy of a 512-byte record image; an image whose next index is
//   not below 15 or whose count is above 15 becomes an empty ring. Entries are listed newest
//   first (index 0), their UTC time converted to local time.
// - Not thread safe.
#pragma once

#include <cstdint>

#include "kclib/kc_backup.h"
#include "kclib/kc_eeprom.h"
#include "platform/os.h"

constexpr int32_t KC_LIB_ERR_RECORD = -5;
constexpr int32_t KC_LIB_ERR_HISTORY_NOT_ATTACHED = -6;
constexpr int32_t KC_LIB_ERR_HISTORY_NO_BACKUP = -7;

extern int32_t kcLibReportLevel;

int32_t kcLibReadStaticInfo();
int32_t kcLibGetStaticInfoByte(uint8_t* region);
// Copies the 17-byte serial number (always terminated).
int32_t kcLibGetSerialNo(char* serial);
// Clears the static-information-read flag.
void kcLibStaticInfoReset();

int32_t kcLibSaveAppHistory(const char* app_id, uint8_t value);

int32_t kcLibHistoryAttach(const void* image, uint8_t value, const char* app_id);
// Forgets the attached ring.
void kcLibHistoryDetach();
int32_t kcLibHistoryAdd(uint16_t code);
int32_t kcLibHistoryGetCount(uint32_t* count);
// -1 when the entry's time cannot be converted (the time is then zeroed).
int32_t kcLibHistoryGetEntry(uint32_t index, uint32_t* app_id, uint16_t* code, plat::LocalTime* time);

// ---- start-up and shutdown of the whole library ---------------------------------------------
//
// - kcLibInit starts the public modules in order: EEPROM, SRAM, backup, static information,
//   clock, log, credit, switches, JVS, network, image information, master link. A module that
//   answers its already-initialised code is owned by someone else (state 1) and is not stopped
//   by kcLibExit; one started here is state 2. A failure among the first six steps skips the
//   rest of them and the credit step; later failures go on to the next step; a failing master
//   link ends at once. Results: 0; -1 a step failed (the modules started stay started, and the
//   next kcLibInit starts only those not started); -2 null parameters; -4 already initialised.
// - Credit step: the ceiling is maxCredit, else by the static region byte (bit 0: 9; bits 1-3:
//   24; else 99), 99 without static information. Records 6 and 1 follow the rule of
//   kc_backup.h: -23 and -24 pass the block as absent; a device failure or time-out is tried
//   twice more after 10 ms and then fails the step (the credit engine is not started, nothing
//   is written); misuse fails the step at once.
// - kcLibExit stops the state-2 modules in reverse order and stops at the first failure (-1,
//   the rest keep their states; the next call resumes there). The master link is stopped last:
//   a null next-process pointer then answers -2 after the others stopped, and a second call with
//   the pointer finishes. Success clears the static-information flag.
// - kcLibUpdate: 4 when the master update answered non-zero, 8 when the network's did, or both.
// - Not thread safe: start-up and shutdown belong to the main thread.

struct KcLibInitParam {
    int32_t useEepromTimeout;
    uint32_t eepromReadTimeout;
    uint32_t eepromWriteTimeout;
    int32_t restoreCredit;
    uint8_t maxCredit;
    uint8_t serviceLimit;
    uint8_t playerCount;
};

int32_t kcLibInit(const KcLibInitParam* param);
int32_t kcLibExit(const int32_t* next_process, const char* message);
int32_t kcLibIsInit();
uint32_t kcLibUpdate();

// The module steps kcLibInit runs, in order (the states below follow it).
enum KcLibStep : uint32_t {
    KC_LIB_STEP_EEPROM,
    KC_LIB_STEP_SRAM,
    KC_LIB_STEP_BACKUP,
    KC_LIB_STEP_RTC,
    KC_LIB_STEP_LOG,
    KC_LIB_STEP_CREDIT,
    KC_LIB_STEP_DIPSW,
    KC_LIB_STEP_JVS,
    KC_LIB_STEP_NETWORK,
    KC_LIB_STEP_APP_IMAGE,
    KC_LIB_STEP_MASTER,
    KC_LIB_STEP_COUNT,
};

// The module operations kcLibInit and kcLibExit call. The library's own table is the default;
// tests install their own (null restores the default).
struct KcLibModules {
    int32_t (*eepromInit)(const KcEepromTimeout* timeout);
    int32_t (*sramInit)();
    int32_t (*backupInit)();
    int32_t (*readStaticInfo)();
    int32_t (*rtcInit)();
    int32_t (*logInit)();
    int32_t (*creditInit)(const void* config, const void* data, const void* counters, uint8_t max_credit,
                          uint8_t service_limit, uint8_t player_count);
    int32_t (*dipswInit)();
    int32_t (*jvsInit)();
    int32_t (*networkInit)();
    int32_t (*appImageInit)();
    int32_t (*masterInit)();
    int32_t (*exits[KC_LIB_STEP_COUNT - 1])();  // every step but the master link, in start order
    int32_t (*masterExitA)(int32_t next_process, const char* message);
    int32_t (*masterUpdate)();
    int32_t (*networkUpdate)();
    int32_t (*backupReadDup)(const KcBackupRecord* record, void* buffer);
    const KcBackupRecord* (*getBackupRecord)(uint32_t index);
    int32_t (*getStaticRegion)(uint8_t* region);
};

void kcLibSetModules(const KcLibModules* modules);
// The library's own table.
const KcLibModules* kcLibDefaultModules();
// The state of a step (0 not started here, 1 owned elsewhere, 2 started here).
uint32_t kcLibGetStepState(KcLibStep step);
uint8_t kcLibGetExitFailureCount();
