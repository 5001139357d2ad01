// kcSysData: the platform's own records in backup memory (thirteen duplicated records, each
// copy led by a CRC-32, no identifier), their default contents, and two display-mode tables.
//
// Contract
// - kcSysDataGetBackupRecord answers the static descriptor of record 0 to 12, null above.
// - Every record begins with its CRC field and 4 reserved zero bytes; its fields start at 8.
//   A filler zeroes the whole record (the buffer must hold the record's size), puts
//   KC_BACKUP_DEFAULT_CRC into the CRC field and sets the record's defaults. Fillers answer 0,
//   or -2 for a null buffer.
// - kcSysDataGetDotClockTiming: 0, -1 when no mode has that size, -2 for a null output.
// - kcSysDataGetResolution: 0, or -2 for a null output or an index outside 0 to 7.
// - kcSysDataFormatVersion writes "YYYY.MM.DD" from the version's top 16 bits, next 8 bits and
//   low 8 bits into 11 bytes: 0; -2 for a null output or a version whose text does not fit
//   (the output is then the empty text).
// - No state besides constant tables: thread safe.
#pragma once

#include <cstdint>

#include "kclib/kc_backup.h"

enum : uint32_t {
    KC_SYSDATA_RECORD_STATIC = 0,
    KC_SYSDATA_RECORD_CREDIT = 1,
    KC_SYSDATA_RECORD_NETWORK_ETH0 = 2,
    KC_SYSDATA_RECORD_NETWORK_ETH1 = 3,
    KC_SYSDATA_RECORD_APP_HISTORY = 4,
    KC_SYSDATA_RECORD_RESERVED5 = 5,
    KC_SYSDATA_BACKUP = 6,
    KC_SYSDATA_BACKUP_HM = 7,
    KC_SYSDATA_BACKUP_RTC = 8,
    KC_SYSDATA_BACKUP_HISTORY = 9,
    KC_SYSDATA_RECORD_RESERVED10 = 10,
    KC_SYSDATA_RECORD_RESERVED11 = 11,
    KC_SYSDATA_RECORD_RESERVED12 = 12,
    KC_SYSDATA_RECORD_COUNT = 13,
};

// Record sizes.
constexpr uint32_t KC_SYSDATA_STATIC_SIZE = 32;
constexpr uint32_t KC_SYSDATA_CREDIT_SIZE = 80;
constexpr uint32_t KC_SYSDATA_NETWORK_SIZE = 176;
constexpr uint32_t KC_SYSDATA_APP_HISTORY_SIZE = 48;
constexpr uint32_t KC_SYSDATA_SRAM_RECORD_SIZE = 512;

// Field offsets inside the records.
constexpr uint32_t KC_SYSDATA_STATIC_REGION = 8;
constexpr uint32_t KC_SYSDATA_STATIC_SERIAL = 9;
constexpr uint32_t KC_SYSDATA_SERIAL_SIZE = 17; // 16 characters and a terminator
constexpr uint32_t KC_SYSDATA_CREDIT_CONFIG = 8;
constexpr uint32_t KC_SYSDATA_NETWORK_BLOCK = 8;
constexpr uint32_t KC_SYSDATA_APP_ID = 8;
constexpr uint32_t KC_SYSDATA_APP_VALUE = 12;
constexpr uint32_t KC_SYSDATA_BACKUP_CREDIT = 8;
constexpr uint32_t KC_SYSDATA_BACKUP_COUNTER = 72;
constexpr uint32_t KC_SYSDATA_RTC_BIAS = 24;
constexpr uint32_t KC_SYSDATA_RTC_SERVER_BIAS = 28;
constexpr uint32_t KC_SYSDATA_HISTORY_NEXT = 8;
constexpr uint32_t KC_SYSDATA_HISTORY_COUNT = 9;
constexpr uint32_t KC_SYSDATA_HISTORY_ENTRIES = 32;
constexpr uint32_t KC_SYSDATA_HISTORY_ENTRY_SIZE = 32;
constexpr uint32_t KC_SYSDATA_HISTORY_SLOTS = 15;

// One display mode (52 bytes).
struct KcSysDataDotClockTiming {
    uint16_t h_active, h_front_porch, h_sync, h_total, h_polarity;
    uint16_t v_active, v_front_porch, v_sync, v_total, v_polarity;
    uint32_t reserved;
    uint32_t pixel_clock_10khz;
    uint32_t refresh_hz;
    uint32_t refresh_mhz;
    char name[16];
};
static_assert(sizeof(KcSysDataDotClockTiming) == 52, "a display mode is 52 bytes");

constexpr uint32_t KC_SYSDATA_VERSION_TEXT_SIZE = 11;

extern int32_t kcSysDataReportLevel;

const KcBackupRecord* kcSysDataGetBackupRecord(uint32_t record_id);

int32_t kcSysDataSetDefaultStatic(void* record);
int32_t kcSysDataSetDefaultCredit(void* record);
int32_t kcSysDataSetDefaultNetworkEth0(void* record);
int32_t kcSysDataSetDefaultNetworkEth1(void* record);
// The network filler's body: role 0 main (10.0.0.1), 1 extend (10.0.0.2), another address 0.
int32_t kcSysDataSetDefaultNetwork(void* record, uint32_t role);
int32_t kcSysDataSetDefaultAppHistory(void* record);
int32_t kcSysDataSetDefaultRecord5(void* record);
int32_t kcSysDataSetDefaultBackup(void* record);
int32_t kcSysDataSetDefaultHm(void* record);
int32_t kcSysDataSetDefaultRtc(void* record);
int32_t kcSysDataSetDefaultHistory(void* record);
int32_t kcSysDataSetDefaultRecord10(void* record);
int32_t kcSysDataSetDefaultRecord11(void* record);
int32_t kcSysDataSetDefaultRecord12(void* record);
// The filler of record `record_id` (0 to 12), or null.
using KcSysDataFiller = int32_t (*)(void* record);
KcSysDataFiller kcSysDataGetDefaultFiller(uint32_t record_id);

int32_t kcSysDataGetDotClockTiming(uint32_t width, uint32_t height, KcSysDataDotClockTiming* timing);
int32_t kcSysDataGetResolution(int32_t index, uint32_t* width, uint32_t* height);
int32_t kcSysDataFormatVersion(uint32_t version, char* text);
