/*
 * Caches the static-information record in RAM for the region and serial getters and keeps the
 * record of the last application. The getters load the cache on first use, and
 * kcLibStaticInfoReset empties it so that the next getter reads again. The application record is
 * not cached: kcLibSaveAppHistory reads, compares and writes it within one call.
 */
#include <cstring>

#include "kclib/kc_backup.h"
#include "kclib/kc_debug.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_status.h"
#include "kclib/kc_sysdata.h"

int32_t kcLibReportLevel = 0;

namespace {

// The static-information cache: the read flag and a copy of record 0.
struct StaticInfo {
    int32_t read;
    uint8_t record[KC_SYSDATA_STATIC_SIZE];
};
StaticInfo g_static{};

} // namespace

int32_t kcLibReadStaticInfo() {
    const KcBackupRecord* record = kcSysDataGetBackupRecord(KC_SYSDATA_RECORD_STATIC);
    if (!record) {
        KC_REPORT(kcLibReportLevel, "Error kcSysDataGetBackupRecord(Static)!!\n");
        // Fills in defaults but does not set the read flag, so a getter that finds the flag clear
        // tries the record again.
        kcSysDataSetDefaultStatic(g_static.record);
        return KC_LIB_ERR_RECORD;
    }
    const int32_t result = kcBackupRecordReadDup(record, g_static.record);
    if (result == 0) {
        g_static.read = 1;
        return 0;
    }
    // The device answered but holds no valid copy. Reading again would not help, so the defaults
    // count as read.
    if (result == KC_BACKUP_ERR_CRC || result == KC_BACKUP_ERR_ID) {
        kcSysDataSetDefaultStatic(g_static.record);
        g_static.read = 1;
        return 0;
    }
    if (result == KC_BACKUP_ERR_NO_INIT)
        return KC_LIB_STATUS_ERR_NO_INIT;
    KC_REPORT(kcLibReportLevel, "Error kcBackupRecordReadDup(Static)!!\n");
    kcSysDataSetDefaultStatic(g_static.record);
    return KC_LIB_ERR_RECORD;
}

int32_t kcLibGetStaticInfoByte(uint8_t* region) {
    if (!region)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (!g_static.read) {
        const int32_t result = kcLibReadStaticInfo();
        if (result != 0)
            return result;
    }
    *region = g_static.record[KC_SYSDATA_STATIC_REGION];
    return 0;
}

int32_t kcLibGetSerialNo(char* serial) {
    if (!serial)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (!g_static.read) {
        const int32_t result = kcLibReadStaticInfo();
        if (result != 0)
            return result;
    }
    // The caller's buffer needs KC_SYSDATA_SERIAL_SIZE bytes: the characters and the terminating 0
    // added here.
    std::memcpy(serial, g_static.record + KC_SYSDATA_STATIC_SERIAL, KC_SYSDATA_SERIAL_SIZE - 1);
    serial[KC_SYSDATA_SERIAL_SIZE - 1] = '\0';
    return 0;
}

void kcLibStaticInfoReset() {
    g_static = StaticInfo{};
}

// Answers 0 when id and value are already stored, 1 when the id is new and 2 when just the value
// changed. The id is four bytes and needs no terminator.
int32_t kcLibSaveAppHistory(const char* app_id, uint8_t value) {
    const KcBackupRecord* record = kcSysDataGetBackupRecord(KC_SYSDATA_RECORD_APP_HISTORY);
    if (!record) {
        KC_REPORT(kcLibReportLevel, "Error kcSysDataGetBackupRecord()!!\n");
        return KC_LIB_ERR_RECORD;
    }
    if (!app_id)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t buffer[KC_SYSDATA_APP_HISTORY_SIZE];
    const int32_t read = kcBackupRecordReadDup(record, buffer);
    if (read == KC_BACKUP_ERR_CRC || read == KC_BACKUP_ERR_ID) {
        // An invalid record is replaced by the defaults, and the comparison below then runs
        // against those.
        kcSysDataSetDefaultAppHistory(buffer);
    } else if (read == KC_BACKUP_ERR_NO_INIT) {
        KC_REPORT(kcLibReportLevel, "No Init kc_backup or kc_eeprom!!\n");
        return KC_LIB_STATUS_ERR_NO_INIT;
    } else if (read != 0) {
        KC_REPORT(kcLibReportLevel, "Error kcBackupRecordReadDup()!!\n");
        return KC_LIB_ERR_RECORD;
    }
    int32_t result = 1;
    if (std::memcmp(buffer + KC_SYSDATA_APP_ID, app_id, 4) == 0) {
        // Returning here saves a write to the device when nothing changed.
        if (buffer[KC_SYSDATA_APP_VALUE] == value)
            return 0;
        result = 2;
    }
    // Changes just the id and value in the buffer; the rest goes back as it was read.
    std::memcpy(buffer + KC_SYSDATA_APP_ID, app_id, 4);
    buffer[KC_SYSDATA_APP_VALUE] = value;
    if (kcBackupRecordWriteDup(record, buffer) != 0) {
        KC_REPORT(kcLibReportLevel, "Error kcBackupRecordWriteDup()!!\n");
        return KC_LIB_ERR_RECORD;
    }
    return result;
}
