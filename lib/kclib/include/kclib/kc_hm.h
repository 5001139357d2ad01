// kcHm: the CPU temperature watch, with its caution flag kept in system-data record 7.
//
// Contract
// - A caution (3) or error (4) result comes only when a reading stays beyond its threshold for
//   two checks in a row; kcHmUpdate checks at most once every 60 seconds of the library's timer
//   and answers the last cycle's result in between. A raised caution sets the flag, saved to
//   backup memory by the following step (a failed save is ignored; the flag stays set in
//   memory).
// - Status 1 (caution) always resets the error count, so readings 80, 72, 80 give 3, not 4.
// - Answers -2 bad argument, -3 not initialised, -4 already initialised, -5 device or backup
//   failure, -7 the backup modules are not initialised.
// - Not thread safe: one thread calls the module.
#pragma once

#include <cstdint>

constexpr int32_t KC_HM_RESULT_CAUTION = 3;
constexpr int32_t KC_HM_RESULT_ERROR = 4;
constexpr int32_t KC_HM_ERR_DEVICE = -5;
constexpr int32_t KC_HM_ERR_BACKUP_INIT = -7;

struct KcHmState {
    int32_t initialised;
    void* device;
    int32_t error_temperature;
    int32_t caution_temperature;
    int32_t enabled;
    uint32_t caution_flag;
    uint32_t error_count;
    uint32_t caution_count;
    uint32_t last_seconds;
    uint32_t last_microseconds;
    int32_t pending_result;
    int32_t last_result;
    int32_t step; // 0 check, 1 save, 2 done
};

extern int32_t kcHmReportLevel;

int32_t kcHmInit();
int32_t kcHmExit();
int32_t kcHmUpdate(int32_t all_steps);
int32_t kcHmIsEnable(uint32_t* enabled);
int32_t kcHmSetEnable();
int32_t kcHmSetDisable();
int32_t kcHmSetThreshold(int32_t error_temperature, int32_t caution_temperature);
int32_t kcHmGetCautionFlag(uint32_t* flag);
int32_t kcHmResetCautionFlag();
int32_t kcHmReadFan(void* value);
int32_t kcHmReadTemperature(void* value);
int32_t kcHmReadVoltage(void* value);
int32_t kcHmReadVoltageEx(void* value);
int32_t kcHmSetFanControl(void* value);
const KcHmState* kcHmGetState();

// The steps behind kcHmUpdate, for the glue and tests: the status of one reading (0, 1, 2 or
// -5), and one check (0, 3, 4 or -5).
int32_t kcHmGetCpuTempStatus();
int32_t kcHmCheckCpuTemp();
