/*
 * Watches the CPU temperature and turns repeated high readings into a caution or error result.
 * kcHmInit loads the saved caution flag and the two thresholds, opens the sensor and takes a first
 * reading. After that kcHmUpdate is meant to be called regularly: once 60 seconds have passed it
 * runs a cycle that measures, counts and, on caution or error, saves the flag to backup memory.
 * Between cycles it repeats the last result. The state is a file-level record with no lock.
 */
#include "kclib/kc_hm.h"

#include <cstring>

#include "kclib/kc_backup.h"
#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "kclib/kc_sysdata.h"
#include "kclib/kcs_system_property.h"
#include "kclib/kcy_hm.h"
#include "kclib/kcy_timer.h"

int32_t kcHmReportLevel = 0;

namespace {

constexpr int32_t kCycleSeconds = 60;
// Counts stop here instead of wrapping to 0, which would make a long run of high readings look
// like a new one.
constexpr uint32_t kCountLimit = 0xFFFFFFFEu;
// The caution flag takes bytes 8 to 11 of the backup record.
constexpr uint32_t kFlagOffset = 8;

KcHmState g_state{};
// The handle the device calls use; the state carries a copy, taken at the end of kcHmInit.
KcyHmHandle g_device = nullptr;

void CountUp(uint32_t* count) {
    if (*count < kCountLimit)
        ++*count;
}

// True means the caller must stop; the report has then been made already.
bool NotInitialised() {
    if (g_state.initialised)
        return false;
    KC_REPORT(kcHmReportLevel, "Error: no initialized.\n");
    return true;
}

int32_t LoadHwInfo() {
    uint8_t record[KC_SYSDATA_SRAM_RECORD_SIZE] = {};
    const int32_t read = kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_HM), record);
    switch (read) {
    case 0:
        std::memcpy(&g_state.caution_flag, record + kFlagOffset, 4);
        return 0;
    // A record with a bad checksum counts as "no caution", so damaged backup memory does not stop
    // initialisation.
    case KC_BACKUP_ERR_CRC:
        g_state.caution_flag = 0;
        return 0;
    case KC_BACKUP_ERR_NO_INIT:
        KC_REPORT(kcHmReportLevel, "Error: kc_backup is not initialized.\n");
        return KC_HM_ERR_BACKUP_INIT;
    // Both missing layers give the same result to the caller; only the report text tells them
    // apart.
    case KC_LIB_STATUS_ERR_NO_INIT:
        KC_REPORT(kcHmReportLevel, "Error: kc_sram is not initialized.\n");
        return KC_HM_ERR_BACKUP_INIT;
    default:
        KC_REPORT(kcHmReportLevel, "Error: read from BuSRAM. ErrCode %d.\n", read);
        return KC_HM_ERR_DEVICE;
    }
}

int32_t SaveHwInfo(uint32_t flag) {
    // The record is built from zeroes and not read back first, so each byte outside the flag is
    // stored as 0.
    uint8_t record[KC_SYSDATA_SRAM_RECORD_SIZE] = {};
    std::memcpy(record + kFlagOffset, &flag, 4);
    const int32_t written = kcBackupRecordWriteDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_HM), record);
    if (written != 0) {
        KC_REPORT(kcHmReportLevel, "Error: write to BuSRAM. ErrCode %d.\n", written);
        return KC_HM_ERR_DEVICE;
    }
    return 0;
}

int32_t LoadThresholds() {
    uint32_t caution = 0;
    uint32_t error = 0;
    int32_t result = kcsSystemPropertyGetCpuTempWarning(&caution);
    // The second value is read only if the first succeeded, and neither is stored unless both were
    // read.
    if (result == 0)
        result = kcsSystemPropertyGetCpuTempError(&error);
    if (result != 0) {
        KC_REPORT(kcHmReportLevel, "Error: load caution temperature. ErrCode %d.\n", result);
        return KC_HM_ERR_DEVICE;
    }
    g_state.caution_temperature = static_cast<int32_t>(caution);
    g_state.error_temperature = static_cast<int32_t>(error);
    return 0;
}

// One step of a cycle; its outcome.
int32_t Step() {
    // Step 0 measures, step 1 saves the flag, and 2 means the cycle is finished. Being called at 2
    // is an error, so callers must set the step back to 0 first.
    switch (g_state.step) {
    case 0: {
        const int32_t checked = kcHmCheckCpuTemp();
        // Only a caution or error leads to the save; a normal reading or a failed measurement ends
        // the cycle at once and spares a backup write.
        g_state.step = checked == KC_HM_RESULT_CAUTION || checked == KC_HM_RESULT_ERROR ? 1 : 2;
        return checked;
    }
    case 1:
        SaveHwInfo(g_state.caution_flag); // a failed save leaves the flag set in memory
        g_state.step = 2;
        return 0;
    default:
        return KC_HM_ERR_DEVICE;
    }
}

// With all_steps zero, one step runs per call and the work is spread over several updates.
// Otherwise the cycle restarts at step 0 and runs through, in two steps at most, and the first
// non-zero outcome is returned, so the 0 from saving does not hide a caution.
int32_t Steps(int32_t all_steps) {
    if (!all_steps)
        return Step();
    g_state.step = 0;
    int32_t first = 0;
    while (g_state.step != 2) {
        const int32_t outcome = Step();
        if (first == 0)
            first = outcome;
    }
    return first;
}

void StampNow() {
    const KcyTimerTime now = kcyTimerUnpack(kcyTimerGet());
    g_state.last_seconds = now.seconds;
    g_state.last_microseconds = now.microseconds;
}

} // namespace

// Answers 0 for normal, 1 for caution, 2 for error. It needs only an open device and loaded
// thresholds, which lets kcHmInit use it before the module counts as initialised.
int32_t kcHmGetCpuTempStatus() {
    int32_t degrees = 0;
    const KcyStatus read = kcyHmReadCpuTemp(&g_device, &degrees);
    if (read != KCY_STATUS_OK) {
        KC_REPORT(kcHmReportLevel, "Error: read CPU temperature. ErrCode %d.\n", static_cast<int32_t>(read));
        return KC_HM_ERR_DEVICE;
    }
    // The higher level is tested first and a reading equal to a threshold counts. With limits 90
    // and 80, 90 gives 2, 85 gives 1 and 79 gives 0.
    if (degrees >= g_state.error_temperature)
        return 2;
    if (degrees >= g_state.caution_temperature)
        return 1;
    return 0;
}

// Takes one reading and needs a second high one before it answers, so a single spike passes
// unseen. From zero counts, two error readings give 0 and then KC_HM_RESULT_ERROR; a caution
// followed by an error gives 0 and then KC_HM_RESULT_CAUTION, because an error reading also counts
// towards caution.
int32_t kcHmCheckCpuTemp() {
    const int32_t status = kcHmGetCpuTempStatus();
    switch (status) {
    case 1:
        CountUp(&g_state.caution_count);
        // The caution level resets the error run whatever the caution count: a raised error
        // needs two error readings in a row.
        g_state.error_count = 0;
        if (g_state.caution_count >= 2) {
            g_state.caution_flag = 1;
            return KC_HM_RESULT_CAUTION;
        }
        return 0;
    case 2:
        CountUp(&g_state.error_count);
        if (g_state.error_count >= 2)
            return KC_HM_RESULT_ERROR;
        CountUp(&g_state.caution_count);
        return g_state.caution_count >= 2 ? KC_HM_RESULT_CAUTION : 0;
    case 0:
        // One normal reading ends both runs, so counting starts again from zero.
        g_state.error_count = 0;
        g_state.caution_count = 0;
        return 0;
    default:
        KC_REPORT(kcHmReportLevel, "Error: check CPU temperature status.\n");
        return KC_HM_ERR_DEVICE;
    }
}

int32_t kcHmInit() {
    kcDebugBanner("kcHwMonitor Build:Feb  4 2015 02:07:40 ($Rev: 3590 $)\n");
    if (g_state.initialised) {
        KC_REPORT(kcHmReportLevel, "Error: already initialized.\n");
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    }
    // Backup data and thresholds are loaded before the device is opened, so these failures need no
    // close.
    const int32_t loaded = LoadHwInfo();
    if (loaded != 0) {
        KC_REPORT(kcHmReportLevel, "Error: load caution flag.\n");
        return loaded;
    }
    if (LoadThresholds() != 0) {
        KC_REPORT(kcHmReportLevel, "Error: load error/caution temperature.\n");
        return KC_HM_ERR_DEVICE;
    }
    const KcyStatus opened = kcyHmOpen(&g_device);
    if (opened != KCY_STATUS_OK) {
        KC_REPORT(kcHmReportLevel, "Error: device open. ErrCode %d.\n", static_cast<int32_t>(opened));
        return KC_HM_ERR_DEVICE;
    }
    const int32_t status = kcHmGetCpuTempStatus();
    if (status < 0) {
        KC_REPORT(kcHmReportLevel, "Error: check CPU temperature status.\n");
        kcyHmClose(&g_device);
        return status;
    }
    // The first reading already counts: if it is at error level both counts start at 1, and one
    // more error reading in the first cycle raises the error.
    g_state.caution_count = status >= 1 ? 1 : 0;
    g_state.error_count = status == 2 ? 1 : 0;
    g_state.initialised = 1;
    g_state.enabled = 1;
    g_state.device = g_device;
    g_state.pending_result = 0;
    g_state.last_result = 0;
    g_state.step = 0;
    // Starts the 60 seconds, so the first cycle comes a full period after initialisation.
    StampNow();
    return 0;
}

int32_t kcHmExit() {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    const KcyStatus closed = kcyHmClose(&g_device);
    // When the close fails the state is kept, the module remains initialised and kcHmExit can be
    // called again.
    if (closed != KCY_STATUS_OK) {
        KC_REPORT(kcHmReportLevel, "Error: device close. ErrCode %d.\n", static_cast<int32_t>(closed));
        return KC_HM_ERR_DEVICE;
    }
    g_state = KcHmState{};
    return 0;
}

int32_t kcHmUpdate(int32_t all_steps) {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    const uint64_t now = kcyTimerGet();
    // The time stamp is renewed only when a cycle ends. A cycle run step by step therefore
    // continues on the very next call instead of waiting another 60 seconds.
    if (kcyTimerGetElapsedSec(g_state.last_seconds, g_state.last_microseconds, now) < kCycleSeconds)
        return g_state.last_result;
    const int32_t outcome = Steps(all_steps);
    // Keeps the first non-zero outcome of the cycle across calls, since the save step that follows
    // answers 0.
    if (outcome != 0 && g_state.pending_result == 0)
        g_state.pending_result = outcome;
    // An unfinished cycle answers 0. Stepwise, a caution found in one call is returned by the
    // next, after the flag has been saved.
    if (g_state.step != 2)
        return 0;
    StampNow();
    g_state.last_result = g_state.pending_result;
    g_state.pending_result = 0;
    g_state.step = 0;
    return g_state.last_result;
}

int32_t kcHmIsEnable(uint32_t* enabled) {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!enabled) {
        KC_REPORT(kcHmReportLevel, "Error: any arg is NULL.\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    *enabled = static_cast<uint32_t>(g_state.enabled);
    return 0;
}

int32_t kcHmSetEnable() {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    g_state.enabled = 1;
    return 0;
}

int32_t kcHmSetDisable() {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    g_state.enabled = 0;
    return 0;
}

int32_t kcHmSetThreshold(int32_t error_temperature, int32_t caution_temperature) {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    // Equal thresholds are accepted; readings at that level then count as errors, because the
    // error limit is compared first.
    if (error_temperature < caution_temperature) {
        KC_REPORT(kcHmReportLevel, "Error: error temperature(%u) < caution temperature(%u).\n",
                  static_cast<unsigned>(error_temperature), static_cast<unsigned>(caution_temperature));
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    // Readings counted against an old limit say nothing about the new one, so a changed threshold
    // drops its count and an unchanged one keeps it.
    if (error_temperature != g_state.error_temperature)
        g_state.error_count = 0;
    if (caution_temperature != g_state.caution_temperature)
        g_state.caution_count = 0;
    g_state.error_temperature = error_temperature;
    g_state.caution_temperature = caution_temperature;
    return 0;
}

int32_t kcHmGetCautionFlag(uint32_t* flag) {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!flag) {
        KC_REPORT(kcHmReportLevel, "Error: any arg is NULL.\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    *flag = g_state.caution_flag;
    return 0;
}

int32_t kcHmResetCautionFlag() {
    if (NotInitialised())
        return KC_LIB_STATUS_ERR_NO_INIT;
    // The backup record is cleared before the copy in memory, so after a failed write both still
    // show the caution.
    const int32_t saved = SaveHwInfo(0);
    if (saved != 0) {
        KC_REPORT(kcHmReportLevel, "Error: save caution flag.\n");
        return saved;
    }
    g_state.caution_flag = 0;
    return 0;
}

namespace {

// Shared answer of the functions below: they report and return 0 without touching their argument
// or checking for initialisation.
int32_t NotImplemented() {
    KC_REPORT(kcHmReportLevel, "This function is not implemented yet.\n");
    return 0;
}

} // namespace

int32_t kcHmReadFan(void*) { return NotImplemented(); }
int32_t kcHmReadTemperature(void*) { return NotImplemented(); }
int32_t kcHmReadVoltage(void*) { return NotImplemented(); }
int32_t kcHmReadVoltageEx(void*) { return NotImplemented(); }
int32_t kcHmSetFanControl(void*) { return NotImplemented(); }

// Points at the live record, not a snapshot, so its contents change with later calls.
const KcHmState* kcHmGetState() {
    return &g_state;
}
