/*
 * Starts and stops the library's modules in a fixed order through a replaceable table of
 * functions. kcLibInit runs the steps and notes in g_state which of them it started itself;
 * kcLibExit walks the same states backwards and stops just those, with the master last. Because
 * the states outlive a failed call, calling again goes on from where the work stopped. The credit
 * step also reads backup records, so it depends on the storage steps before it.
 */
#include <cstring>

#include "kclib/kc_app_image.h"
#include "kclib/kc_backup.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_dipsw.h"
#include "kclib/kc_jvs.h"
#include "kclib/kc_log.h"
#include "kclib/kc_master.h"
#include "kclib/kc_network.h"
#include "kclib/kc_rtc.h"
#include "kclib/kc_debug.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sram.h"
#include "kclib/kc_status.h"
#include "kclib/kc_sysdata.h"
#include "platform/os.h"

namespace {

// The modules whose entries take other arguments than the table's.
int32_t CreditInit(const void* config, const void* data, const void* counters, uint8_t max_credit,
                   uint8_t service_limit, uint8_t player_count) {
    return kcCreditInit(static_cast<KcCreditConfig*>(const_cast<void*>(config)),
                        static_cast<KcCreditData*>(const_cast<void*>(data)),
                        static_cast<const KcCreditCounter*>(counters), max_credit, service_limit, player_count);
}
int32_t JvsInit() {
    return kcJvsInitInternal();
}
int32_t EepromInit(const KcEepromTimeout* timeout) {
    return kcEepromInit(timeout);
}

// The exit list is indexed by KcLibStep, so its order must follow the steps. The master is not in
// it, as its exit takes arguments.
const KcLibModules kDefaultModules = {
    EepromInit,
    kcSramInit,
    kcBackupInit,
    kcLibReadStaticInfo,
    kcRtcInit,
    kcLogInit,
    CreditInit,
    kcDipswInit,
    JvsInit,
    kcNetworkInit,
    kcAppImageInit,
    kcMasterInit,
    {
        kcEepromExit,
        kcSramExit,
        kcBackupExit,
        kcRtcExit,
        kcLogExit,
        kcCreditExit,
        kcDipswExit,
        kcJvsExit,
        kcNetworkExit,
        kcAppImageExit,
    },
    kcMasterExitA,
    kcMasterUpdate,
    kcNetworkUpdate,
    kcBackupRecordReadDup,
    kcSysDataGetBackupRecord,
    kcLibGetStaticInfoByte,
};

struct State {
    // 0 is not started, 1 was already running before the step, 2 was started by the step. Only 2
    // makes kcLibExit call the module's exit.
    uint32_t steps[KC_LIB_STEP_COUNT];
    int32_t init;
    uint8_t exitFailures;
};

State g_state;
// Calls to the modules in the step code go through this pointer, so a replaced table takes effect
// at the next call.
const KcLibModules* g_modules = &kDefaultModules;

struct StepReport {
    const char* init;
    int initLine;
    const char* exit;
    int exitLine;
    // The results that mean "already running" and "not running" for this module; both are accepted
    // instead of being treated as failures.
    int32_t alreadyCode;
    int32_t notInitCode;
};

// Indexed by KcLibStep, so the rows must stay in the order of the steps.
const StepReport kReports[KC_LIB_STEP_COUNT] = {
    {"Error kcEepromInit!!\n", 312, "Error kcEepromExit!!\n", 707, -4, -3},
    {"Error kcSramInit!!\n", 325, "Error kcSramExit!!\n", 695, -4, -3},
    {"Error kcBackupInit!!\n", 338, "Error kcBackupExit!!\n", 683, KC_BACKUP_ERR_ALREADY_INIT, KC_BACKUP_ERR_NO_INIT},
    {"Error kcRtcInit!!\n", 354, "Error kcRtcFinalize!!\n", 671, -4, -3},
    {"Error kcLogInit!!\n", 367, "Error kcLogFinalize!!\n", 659, -4, -3},
    {"Error kcCreditInit!!\n", 438, "Error kcCreditExit!!\n", 647, -4, -3},
    {"Error kcDipswInit!!\n", 452, "Error kcDipswExit!!\n", 635, -4, -3},
    {"Error kcJvsInit!!\n", 464, "Error kcJvsExit!!\n", 623, -4, -3},
    {"Error kcNetworkInit!!\n", 488, "Error kcNetworkExit!!\n", 599, -4, -3},
    {"Error kcAppImageInit!!\n", 500, "Error kcAppImageExit!!\n", 587, -4, -3},
    {"Error kcMasterInit!!\n", 512, "Error kcMasterExit!!\n", 729, -4, -3},
};

void Report(const char* text, int line) {
    if (kcLibReportLevel > 0)
        kcDebugReport("kcLibInit", line, "%s", text);
}

// Runs one step; false when it failed.
bool Step(KcLibStep step, int32_t result) {
    if (result == 0) {
        g_state.steps[step] = 2;
        return true;
    }
    // Someone else started the module, so it counts as success but is left running at exit.
    if (result == kReports[step].alreadyCode) {
        g_state.steps[step] = 1;
        return true;
    }
    Report(kReports[step].init, kReports[step].initLine);
    return false;
}

enum class Read { kValid, kAbsent, kFailed };

// One record by the callers' rule: only -23 and -24 mean "no valid copy"; a device failure or
// time-out is tried twice more after 10 ms; misuse fails at once.
Read ReadRecord(uint32_t index, uint8_t* buffer, const char* read_report, int read_line, const char* missing_report,
                int missing_line) {
    const KcBackupRecord* record = g_modules->getBackupRecord(index);
    // Without a descriptor there is nothing to read; the caller goes on as if no valid copy
    // existed.
    if (record == nullptr) {
        Report(missing_report, missing_line);
        return Read::kAbsent;
    }
    int32_t result = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            plat::Sleep(10);
        result = g_modules->backupReadDup(record, buffer);
        if (result == 0)
            return Read::kValid;
        if (result == KC_BACKUP_ERR_CRC || result == KC_BACKUP_ERR_ID) {
            Report(read_report, read_line);
            return Read::kAbsent;
        }
        if (result < -19 || result > -1)
            break;  // misuse: no retry
    }
    Report(read_report, read_line);
    return Read::kFailed;
}

int32_t CreditStep(const KcLibInitParam* param) {
    uint8_t max_credit = param->maxCredit;
    if (max_credit == 0) {
        uint8_t region = 0;
        // Bit 0 wins over bits 1 to 3: region 0x03 gives 9, 0x04 gives 24 and 0x10 gives 99.
        if (g_modules->getStaticRegion(&region) == 0)
            max_credit = (region & 0x01) ? 9 : (region & 0x0E) ? 24 : 99;
        else
            max_credit = 99;
    }
    const uint8_t service = param->serviceLimit ? param->serviceLimit : 9;
    // The pointers handed to creditInit point into these buffers; being static, they stay valid
    // after this function returns. They are cleared first so that nothing from an earlier call
    // remains.
    static uint8_t backup[KC_SYSDATA_SRAM_RECORD_SIZE];
    static uint8_t credit[KC_SYSDATA_SRAM_RECORD_SIZE];
    std::memset(backup, 0, sizeof backup);
    std::memset(credit, 0, sizeof credit);
    const Read backup_read = ReadRecord(KC_SYSDATA_BACKUP, backup, "Error kcBackupRecordReadDup(Backup)!!\n", 410,
                                        "Error kcSysDataGetBackupRecord(Backup)!!\n", 413);
    // A device that cannot be read stops the step, while an absent record merely leads to null
    // pointers below. The -1 differs from the credit row's alreadyCode, so Step takes it as a
    // failure.
    if (backup_read == Read::kFailed)
        return -1;
    const Read credit_read = ReadRecord(KC_SYSDATA_RECORD_CREDIT, credit, "Error kcBackupRecordReadDup(Credit)!!\n",
                                        421, "Error kcSysDataGetBackupRecord(Credit)!!\n", 424);
    if (credit_read == Read::kFailed)
        return -1;
    const void* counters = backup_read == Read::kValid ? backup + KC_SYSDATA_BACKUP_COUNTER : nullptr;
    // Counters are passed on whenever the backup is valid; the credit data also needs
    // restoreCredit.
    const void* data = backup_read == Read::kValid && param->restoreCredit ? backup + KC_SYSDATA_BACKUP_CREDIT : nullptr;
    const void* config = credit_read == Read::kValid ? credit + KC_SYSDATA_CREDIT_CONFIG : nullptr;
    return g_modules->creditInit(config, data, counters, max_credit, service, param->playerCount);
}

} // namespace

void kcLibSetModules(const KcLibModules* modules) {
    // The table is not copied, so it must live as long as it is in use. Null brings back the
    // defaults.
    g_modules = modules != nullptr ? modules : &kDefaultModules;
}

const KcLibModules* kcLibDefaultModules() {
    return &kDefaultModules;
}

uint32_t kcLibGetStepState(KcLibStep step) {
    return step < KC_LIB_STEP_COUNT ? g_state.steps[step] : 0;
}

uint8_t kcLibGetExitFailureCount() {
    return g_state.exitFailures;
}

int32_t kcLibIsInit() {
    return g_state.init;
}

int32_t kcLibInit(const KcLibInitParam* param) {
    g_modules->getBackupRecord(KC_SYSDATA_RECORD_CREDIT);
    g_modules->getBackupRecord(KC_SYSDATA_BACKUP);
    kcDebugBanner("kcLib Build:\n");
    if (g_state.init)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    if (param == nullptr)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    bool failed = false;
    bool early_failed = false;
    auto run = [&](KcLibStep step, auto&& call) {
        // A step finished in an earlier, failed call is not run again.
        if (g_state.steps[step] != 0)
            return true;
        if (Step(step, call()))
            return true;
        failed = true;
        return false;
    };
    const KcEepromTimeout timeout{param->eepromReadTimeout, param->eepromWriteTimeout};
    // From here to the log, a failure skips the rest of the chain and the credit step. The steps
    // from the DIP switches on are tried in any case, so one call can report several failures.
    early_failed = !run(KC_LIB_STEP_EEPROM, [&] { return g_modules->eepromInit(param->useEepromTimeout ? &timeout : nullptr); });
    if (!early_failed)
        early_failed = !run(KC_LIB_STEP_SRAM, [&] { return g_modules->sramInit(); });
    if (!early_failed)
        early_failed = !run(KC_LIB_STEP_BACKUP, [&] { return g_modules->backupInit(); });
    if (!early_failed) {
        // Must follow the backup step, because the default function reads through the backup
        // module.
        g_modules->readStaticInfo();  // its result is not a step's
        early_failed = !run(KC_LIB_STEP_RTC, [&] { return g_modules->rtcInit(); });
    }
    if (!early_failed)
        early_failed = !run(KC_LIB_STEP_LOG, [&] { return g_modules->logInit(); });
    if (!early_failed)
        run(KC_LIB_STEP_CREDIT, [&] { return CreditStep(param); });
    run(KC_LIB_STEP_DIPSW, [&] { return g_modules->dipswInit(); });
    run(KC_LIB_STEP_JVS, [&] { return g_modules->jvsInit(); });
    run(KC_LIB_STEP_NETWORK, [&] { return g_modules->networkInit(); });
    run(KC_LIB_STEP_APP_IMAGE, [&] { return g_modules->appImageInit(); });
    if (!run(KC_LIB_STEP_MASTER, [&] { return g_modules->masterInit(); }))
        return KC_LIB_STATUS_NG;
    // init stays 0 while the finished steps keep their states, so the next kcLibInit runs just the
    // remaining ones.
    if (failed)
        return KC_LIB_STATUS_NG;
    g_state.exitFailures = 0;
    g_state.init = 1;
    return KC_LIB_STATUS_OK;
}

int32_t kcLibExit(const int32_t* next_process, const char* message) {
    if (!g_state.init)
        return KC_LIB_STATUS_ERR_NO_INIT;
    // Goes backwards so that a module stops before those started ahead of it, for instance the
    // backup before the SRAM.
    for (int step = KC_LIB_STEP_APP_IMAGE; step >= 0; --step) {
        if (g_state.steps[step] == 2) {
            const int32_t result = g_modules->exits[step]();
            if (result != 0 && result != kReports[step].notInitCode) {
                Report(kReports[step].exit, kReports[step].exitLine);
                ++g_state.exitFailures;
                // The failed step keeps its 2 and the steps above it are already 0, so another
                // call resumes at this one.
                return KC_LIB_STATUS_NG;
            }
        }
        // Also clears a 1, for a module that was left running.
        g_state.steps[step] = 0;
    }
    // The pointer is tested only here, after the other modules stopped, as the platform always
    // has: a second call with it finishes.
    if (g_state.steps[KC_LIB_STEP_MASTER] == 2) {
        if (next_process == nullptr)
            return KC_LIB_STATUS_ERR_INVALID_PARAM;
        const int32_t result = g_modules->masterExitA(*next_process, message);
        if (result != 0 && result != -3) {
            Report(kReports[KC_LIB_STEP_MASTER].exit, kReports[KC_LIB_STEP_MASTER].exitLine);
            ++g_state.exitFailures;
            return KC_LIB_STATUS_NG;
        }
    }
    g_state.steps[KC_LIB_STEP_MASTER] = 0;
    // Drops the cached static information, so the next start reads the record again.
    kcLibStaticInfoReset();
    g_state.init = 0;
    return KC_LIB_STATUS_OK;
}

uint32_t kcLibUpdate() {
    // Both updates run even if the first fails; with both failing the result is 4 + 8 = 12.
    uint32_t mask = 0;
    if (g_modules->masterUpdate() != 0)
        mask |= 4;
    if (g_modules->networkUpdate() != 0)
        mask |= 8;
    return mask;
}
