// The launcher link.
#include "kclib/kc_master.h"

#include <cstring>
#include <string>

#include "kclib/kc_debug.h"
#include "kclib/kcs_master.h"
#include "kclib/kcs_system_property.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_log.h"
#include "kclib/kcy_usb.h"
#include "platform/os.h"

// Handles log settings, log copying and erasing, a USB reset, a process count, and the exit that
// names the next program. An operation with block 0 finishes within the call; with block 1 it
// leaves a mark in g_master.pending, and kcMasterUpdate must be called until it completes.
// Meanwhile a second operation gets 1 back. kcMasterGetResult reads the outcome. kcMasterInit must
// come first, and a successful kcMasterExitA or kcMasterExitW releases what it opened.
int32_t kcMasterReportLevel = 0;

namespace {

// Values other than kNone make CheckOperation refuse new work. kReadParams and kProcessCount have
// no job behind them; the other four are finished through g_master.job in kcMasterUpdate.
enum Pending : int32_t {
    kNone = 0,
    kReadParams = 2,
    kWriteParams = 3,
    kProcessCount = 4,
    kOutputLog = 5,
    kEraseLog = 6,
    kUsbReset = 7,
};

struct MasterState {
    int32_t initialised;
    int32_t result;
    int32_t pending;
    KcyLogBackup log;
    KcyUsb usb;
    KcyAsyncObject job;
    char mount[KC_MASTER_MOUNT_SIZE];
    // copy_count and copied live here rather than on the stack because a job started by
    // kcMasterOutputLog fills them after that call has returned.
    uint32_t copy_count;
    char copied[1][KCY_LOG_PATH_SIZE];
    // These three pointers lead to the caller's memory, which must stay valid until kcMasterUpdate
    // has completed the operation that stored them.
    KcMasterLogFile* output_file;
    int32_t* erase_flag;
    int32_t* usb_state;
};

MasterState g_master{};

// Indexed by next_process, so the order is part of the interface; ExitInternal checks the range 0
// to 4. Entry 0 is also set again when the system message is refused.
const char16_t* const kCommands[5] = {u"", u"s:\\tvtavrelboot.exe", u"@game", u"s:\\tvtavrelboot.exe -s test",
                                      u"x:\\gametest"};

size_t WideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

#define MASTER_REPORT(...) KC_REPORT(kcMasterReportLevel, __VA_ARGS__)

// The common checks of the Block operations; 0 lets the operation go on.
int32_t CheckOperation(int32_t block) {
    if (!g_master.initialised) {
        MASTER_REPORT("Error : not Initialize\n");
        return KC_LIB_STATUS_ERR_NO_INIT;
    }
    if (block != 0 && block != 1) {
        MASTER_REPORT("Error : Invalid Parameter Block\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    // The answer 1 tells the caller to go on calling kcMasterUpdate first, since the one job
    // object can serve just one operation at a time.
    if (g_master.pending != kNone)
        return 1;
    return 0;
}

// The KCFS mount path, narrowed; -14 when it cannot be read or does not fit.
int32_t ReadMountPath() {
    char16_t wide[KC_MASTER_PATH_SIZE];
    int32_t status = -1;
    // The query is repeated without a pause, at most ten times, and stops at the first status of
    // 0.
    for (int attempt = 0; attempt < 10 && status != 0; ++attempt)
        status = kcsSystemPropertyGetMountKcfs(wide, sizeof wide);
    if (status != 0) {
        MASTER_REPORT("Error : kcsSystemPropertyGetMountKcfs error = %d\n", status);
        return KC_MASTER_ERR_FAILED;
    }
    std::string narrow;
    // size() must stay below KC_MASTER_MOUNT_SIZE so that the copy of size() + 1 bytes takes the
    // terminator along.
    if (!plat::Utf16ToSjis(wide, WideLength(wide), &narrow) || narrow.empty() ||
        narrow.size() >= KC_MASTER_MOUNT_SIZE) {
        MASTER_REPORT("Error : mount path does not fit\n");
        return KC_MASTER_ERR_FAILED;
    }
    std::memcpy(g_master.mount, narrow.c_str(), narrow.size() + 1);
    return 0;
}

// Maps a USB reset to the caller's state: 0 for success, 2 for a device not found, 1 for other
// failures.
int32_t UsbStateFrom(KcyStatus status) {
    return status == KCY_STATUS_OK ? 0 : status == KCY_STATUS_ERR_NOT_FOUND ? 2 : 1;
}

// Serves both the direct and the job path of kcMasterOutputLog. file->status becomes 1 on failure,
// 2 when the call succeeded but copied nothing, and 0 when file->path holds the path of the copy.
void FinishOutput(KcMasterLogFile* file, KcyStatus status) {
    if (!file)
        return;
    if (status != KCY_STATUS_OK) {
        file->status = 1;
    } else if (g_master.copy_count == 0) {
        file->status = 2;
    } else {
        file->status = 0;
        std::memcpy(file->path, g_master.copied[0], sizeof file->path);
        file->path[sizeof file->path - 1] = 0;
    }
}

// The handles live inside g_master, so they are released before the memset wipes them. The memset
// also resets initialised, after which kcMasterInit is accepted again.
void Shutdown() {
    kcyLogExit(&g_master.log);
    kcyUsbClose(&g_master.usb);
    kcyAsyncDeleteObject(&g_master.job);
    std::memset(&g_master, 0, sizeof g_master);
}

// The error number of a system message: see the contract.
bool FindErrorCode(const char16_t* text, uint32_t* code) {
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    size_t i = 0;
    // The search ends at the first line break, so digits in the message body cannot be taken for
    // the code.
    while (text[i] && text[i] != u'\n') {
        if (!digit(text[i])) {
            ++i;
            continue;
        }
        size_t run = 0;
        while (digit(text[i + run]))
            ++run;
        // Shorter runs are passed over and longer ones are cut to their first five digits. "Error
        // 12: 8114" gives 8114, "123456" gives 12345, and "70000" exceeds 65535, so the search
        // continues behind it.
        if (run >= 4) {
            uint32_t value = 0;
            for (size_t k = 0; k < (run == 4 ? 4 : 5); ++k)
                value = value * 10 + uint32_t(text[i + k] - u'0');
            if (value <= 65535) {
                *code = value;
                return true;
            }
        }
        i += run;
    }
    return false;
}

// Sets the next process first and the system message second, and shuts down when both were
// accepted, so a failed exit leaves the module initialised. A message needs an error number in its
// first line; the text behind the line break becomes the body. Without a message a null pointer is
// handed on.
int32_t ExitInternal(int32_t next_process, const char16_t* message) {
    if (message && WideLength(message) >= KCS_MASTER_MESSAGE_SIZE) {
        MASTER_REPORT("Error : RequestMessageLength is Over\n");
        return KC_MASTER_ERR_MESSAGE_LENGTH;
    }
    if (next_process < 0 || next_process > 4) {
        MASTER_REPORT("Error : Invalid Parameter NextProcess\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    int32_t status = kcsMasterSetNextProcess(kCommands[next_process]);
    if (status != 0) {
        MASTER_REPORT("Error : Failed to set next process. err : %d\n", status);
        return KC_MASTER_ERR_FAILED;
    }
    KcsMasterSystemMessage system_message{};
    const KcsMasterSystemMessage* to_write = nullptr;
    if (message) {
        uint32_t code = 0;
        if (!FindErrorCode(message, &code)) {
            MASTER_REPORT("Error: Error code not found\n");
            return KC_LIB_STATUS_ERR_INVALID_PARAM;
        }
        system_message.error_number = code;
        system_message.category = KCS_MASTER_CATEGORY_ERROR;
        const char16_t* newline = message;
        while (*newline && *newline != u'\n')
            ++newline;
        if (*newline) {
            // For "E 8114\nStop" the text starts at "Stop", length is 4, and five characters are
            // copied so that the terminator is included.
            const size_t length = WideLength(newline + 1);
            std::memcpy(system_message.text, newline + 1, (length + 1) * sizeof(char16_t));
        } else {
            MASTER_REPORT("Error: No Error message\n");
        }
        to_write = &system_message;
    }
    status = kcsMasterSetSystemMessage(to_write);
    if (status != 0) {
        // Replaces the command set above with entry 0, so a failed exit does not leave the
        // requested program in place.
        kcsMasterSetNextProcess(kCommands[0]);
        if (status == -3) {
            MASTER_REPORT("Error : Invalid Parameter wstrSysMsg\n");
            return KC_LIB_STATUS_ERR_INVALID_PARAM;
        }
        MASTER_REPORT("Error : Failed to set system error message. err : %d\n", status);
        return KC_MASTER_ERR_FAILED;
    }
    Shutdown();
    return KC_LIB_STATUS_OK;
}

} // namespace

// Opens the log backup, the USB access and the job object in that order. A failure at one closes
// those already opened and zeroes g_master, so that a later call can start afresh.
int32_t kcMasterInit() {
    kcDebugBanner("kcMaster Build:Feb  4 2015 02:07:41 ($Rev: 4799 $)\n");
    if (g_master.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    std::memset(&g_master, 0, sizeof g_master);
    KcyStatus status = kcyLogInit(&g_master.log);
    if (status != KCY_STATUS_OK) {
        MASTER_REPORT("Error : kcyLogInit err : %d\n", int(status));
        std::memset(&g_master, 0, sizeof g_master);
        return KC_MASTER_ERR_FAILED;
    }
    status = kcyUsbOpen(&g_master.usb);
    if (status != KCY_STATUS_OK) {
        MASTER_REPORT("Error : kcyUsbOpen err : %d\n", int(status));
        kcyLogExit(&g_master.log);
        std::memset(&g_master, 0, sizeof g_master);
        return KC_MASTER_ERR_FAILED;
    }
    status = kcyAsyncCreateObject(&g_master.job);
    if (status != KCY_STATUS_OK) {
        MASTER_REPORT("Error : kcyAsyncCreateObject err : %d\n", int(status));
        kcyLogExit(&g_master.log);
        kcyUsbClose(&g_master.usb);
        std::memset(&g_master, 0, sizeof g_master);
        return KC_MASTER_ERR_FAILED;
    }
    g_master.initialised = 1;
    return KC_LIB_STATUS_OK;
}

int32_t kcMasterIsInit() {
    return g_master.initialised;
}

// Converts the text from Shift-JIS, then shares ExitInternal with kcMasterExitW. A null message
// skips the conversion and means an exit without a system message.
int32_t kcMasterExitA(int32_t next_process, const char* message) {
    if (!g_master.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!message)
        return ExitInternal(next_process, nullptr);
    std::u16string wide;
    if (!plat::SjisToUtf16(message, std::strlen(message), &wide)) {
        MASTER_REPORT("Error : Invalid Parameter wstrSysMsg\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    if (wide.size() + 1 > KCS_MASTER_MESSAGE_SIZE) {
        MASTER_REPORT("Error : RequestMessageLength is Over\n");
        return KC_MASTER_ERR_MESSAGE_LENGTH;
    }
    return ExitInternal(next_process, wide.c_str());
}

int32_t kcMasterExitW(int32_t next_process, const char16_t* message) {
    if (!g_master.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    return ExitInternal(next_process, message);
}

int32_t kcMasterGetResult() {
    if (!g_master.initialised) {
        MASTER_REPORT("Error : not Initialize\n");
        return KC_LIB_STATUS_ERR_NO_INIT;
    }
    return g_master.result;
}

int32_t kcMasterSetBackupEventLogParam(int32_t active, uint32_t backup_count, uint32_t clear_count,
                                       uint32_t interval, int32_t block) {
    if (const int32_t check = CheckOperation(block))
        return check;
    if (active != 0 && active != 1) {
        MASTER_REPORT("Error : Invalid Parameter bActive\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    // With block 1 the job is passed and the status just tells whether the work was started; with
    // block 0 a null job is passed and the status is taken as final.
    const KcyStatus status = kcyLogSetBackupEventLogParam(&g_master.log, active, backup_count, clear_count,
                                                          interval, block ? &g_master.job : nullptr);
    if (status != KCY_STATUS_OK) {
        g_master.result = KC_LIB_STATUS_NG;
        return KC_LIB_STATUS_NG;
    }
    if (block) {
        g_master.result = 1;
        g_master.pending = kWriteParams;
    } else {
        g_master.result = 0;
    }
    return KC_LIB_STATUS_OK;
}

int32_t kcMasterGetBackupEventLogParam(int32_t* active, uint32_t* backup_count, uint32_t* clear_count,
                                       uint32_t* interval, int32_t block) {
    if (const int32_t check = CheckOperation(block))
        return check;
    const char* missing = !active         ? "Error : Invalid Parameter bActive\n"
                          : !backup_count ? "Error : Invalid Parameter pBackupCount\n"
                          : !clear_count  ? "Error : Invalid Parameter pClearCount\n"
                          : !interval     ? "Error : Invalid Parameter pInterval\n"
                                          : nullptr;
    if (missing) {
        MASTER_REPORT("%s", missing);
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    // The values are fetched here in both modes; block 1 merely leaves the result at 1 until the
    // next kcMasterUpdate.
    kcyLogGetBackupEventLogParam(&g_master.log, active, backup_count, clear_count, interval);
    if (block) {
        g_master.result = 1;
        g_master.pending = kReadParams;
    } else {
        g_master.result = 0;
    }
    return KC_LIB_STATUS_OK;
}

int32_t kcMasterGetProcessCount(uint32_t* count, int32_t process, int32_t block) {
    if (const int32_t check = CheckOperation(block))
        return check;
    if (!count) {
        MASTER_REPORT("Error : Invalid Parameter pProcessCount\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    if (process != 2) {
        MASTER_REPORT("Error : Invalid Parameter Process\n");
        return KC_MASTER_ERR_PROCESS;
    }
    // A failed read stores 0 in count and KC_MASTER_ERR_READ in the result. With block 1 the call
    // still returns KC_LIB_STATUS_OK, so that failure shows up through kcMasterGetResult.
    if (kcsMasterGetAppLoaderCount(count) != 0) {
        *count = 0;
        g_master.result = KC_MASTER_ERR_READ;
    } else {
        g_master.result = 0;
    }
    if (block)
        g_master.pending = kProcessCount;
    return block ? KC_LIB_STATUS_OK : g_master.result;
}

int32_t kcMasterOutputLog(KcMasterLogFile* file, int32_t block) {
    if (const int32_t check = CheckOperation(block))
        return check;
    if (!file || (file->log != 0 && file->log != 1))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (const int32_t mount = ReadMountPath())
        return mount;
    g_master.copy_count = 0;
    std::memset(g_master.copied, 0, sizeof g_master.copied);
    const KcyStatus status = kcyLogOutput(g_master.mount, "C:\\LOG\\", uint32_t(file->log), g_master.copied, 1,
                                          &g_master.copy_count, block ? &g_master.job : nullptr);
    if (block) {
        if (status != KCY_STATUS_OK) {
            g_master.result = KC_LIB_STATUS_NG;
            return KC_LIB_STATUS_NG;
        }
        g_master.output_file = file;
        g_master.result = 1;
        g_master.pending = kOutputLog;
        return KC_LIB_STATUS_OK;
    }
    // Without a job, a failed copy is reported in file->status alone; result and return value
    // still say success.
    FinishOutput(file, status);
    g_master.result = 0;
    return KC_LIB_STATUS_OK;
}

// The outcome goes to *erased, 1 for success and 0 for a failure, while the result becomes 0
// either way. KC_LIB_STATUS_NG is left for a job that could not be started or waited for.
int32_t kcMasterEraseLog(int32_t* erased, int32_t block) {
    if (const int32_t check = CheckOperation(block))
        return check;
    if (!erased)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (const int32_t mount = ReadMountPath())
        return mount;
    const KcyStatus status = kcyLogErase(g_master.mount, 1, block ? &g_master.job : nullptr);
    if (block) {
        if (status != KCY_STATUS_OK) {
            g_master.result = KC_LIB_STATUS_NG;
            return KC_LIB_STATUS_NG;
        }
        g_master.erase_flag = erased;
        g_master.result = 1;
        g_master.pending = kEraseLog;
        return KC_LIB_STATUS_OK;
    }
    *erased = status == KCY_STATUS_OK ? 1 : 0;
    g_master.result = 0;
    return KC_LIB_STATUS_OK;
}

int32_t kcMasterReconnectUsbDevice(int32_t* state, uint16_t vendor, uint16_t product, int32_t block) {
    if (const int32_t check = CheckOperation(block))
        return check;
    if (!state)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const KcyStatus status = kcyUsbResetDevice(&g_master.usb, vendor, product, block ? &g_master.job : nullptr);
    if (block) {
        // No job is running, so nothing would fill *state later; it gets the failure value here.
        if (status != KCY_STATUS_OK) {
            *state = 1;
            g_master.result = KC_LIB_STATUS_NG;
            return KC_LIB_STATUS_NG;
        }
        g_master.usb_state = state;
        g_master.result = 1;
        g_master.pending = kUsbReset;
        return KC_LIB_STATUS_OK;
    }
    *state = UsbStateFrom(status);
    g_master.result = 0;
    return KC_LIB_STATUS_OK;
}

// Completes at most one operation per call and does not block, as the job is polled with a timeout
// of 0. The return value tells whether the module is initialised, not how the operation went.
int32_t kcMasterUpdate() {
    if (!g_master.initialised) {
        MASTER_REPORT("Error : not Initialize\n");
        return KC_LIB_STATUS_ERR_NO_INIT;
    }
    switch (g_master.pending) {
    case kNone:
        break;
    case kReadParams:
        g_master.result = 0;
        g_master.pending = kNone;
        break;
    // The result was settled when the count was read, so just the pending mark is lifted.
    case kProcessCount:
        g_master.pending = kNone;
        break;
    default: {
        const KcyStatus wait = kcyAsyncWaitForObject(&g_master.job, 0);
        if (wait == KCY_STATUS_BUSY || wait == KCY_STATUS_ERR_TIMEOUT) {
            g_master.result = 1;
            break;
        }
        // The wait itself failed, so no job result is fetched, and the caller's USB state or file
        // status gets its failure value.
        if (wait != KCY_STATUS_OK) {
            g_master.result = KC_LIB_STATUS_NG;
            if (g_master.pending == kUsbReset && g_master.usb_state)
                *g_master.usb_state = 1;
            if (g_master.pending == kOutputLog && g_master.output_file)
                g_master.output_file->status = 1;
            g_master.pending = kNone;
            break;
        }
        const KcyStatus job = kcyAsyncGetResult(&g_master.job);
        switch (g_master.pending) {
        case kWriteParams:
            g_master.result = job == KCY_STATUS_OK ? 0 : KC_LIB_STATUS_NG;
            break;
        case kOutputLog:
            FinishOutput(g_master.output_file, job);
            g_master.result = job == KCY_STATUS_OK ? 0 : KC_LIB_STATUS_NG;
            break;
        case kEraseLog:
            if (g_master.erase_flag)
                *g_master.erase_flag = job == KCY_STATUS_OK ? 1 : 0;
            g_master.result = 0;
            break;
        case kUsbReset:
            if (g_master.usb_state)
                *g_master.usb_state = UsbStateFrom(job);
            g_master.result = 0;
            break;
        }
        g_master.pending = kNone;
        // Dropped so that no later call can write through a pointer whose owner may be gone.
        g_master.output_file = nullptr;
        g_master.erase_flag = nullptr;
        g_master.usb_state = nullptr;
        break;
    }
    }
    return KC_LIB_STATUS_OK;
}
