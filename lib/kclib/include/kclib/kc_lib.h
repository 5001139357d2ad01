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
