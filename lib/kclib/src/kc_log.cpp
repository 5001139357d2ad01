// Text entries in the "Application" event log.
#include "kclib/kc_log.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "platform/event_log.h"
#include "platform/os.h"

// Reports events with a source name, type, category and id that are kept in g_log between calls.
// kcLogInit fills in defaults, kcLogSetEventOption may replace them, kcLogReportEvent builds a
// record from them, and kcLogExit clears them. The last three fail with KC_LIB_STATUS_ERR_NO_INIT
// until kcLogInit has run.
int32_t kcLogReportLevel = 0;

namespace {

struct LogState {
    int32_t initialised;
    KcLogEventOption option;
    char source[KC_LOG_SOURCE_SIZE];
};

LogState g_log{};

} // namespace

int32_t kcLogInit() {
    kcDebugBanner("kcLog Build:Feb  4 2015 02:07:41 ($Rev: 2454 $)\n");
    if (g_log.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    std::memset(&g_log, 0, sizeof g_log);
    std::strcpy(g_log.source, "kc");
    g_log.option = KcLogEventOption{g_log.source, 1, 0, 0};
    g_log.initialised = 1;
    return KC_LIB_STATUS_OK;
}

int32_t kcLogExit() {
    if (!g_log.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    std::memset(&g_log, 0, sizeof g_log);
    return KC_LIB_STATUS_OK;
}

int32_t kcLogIsInit() {
    return g_log.initialised;
}

int32_t kcLogSetEventOption(const KcLogEventOption* option) {
    if (!g_log.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!option || !option->source || option->type > 5)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // A name of exactly KC_LOG_SOURCE_SIZE characters is refused too, since the terminator needs
    // the last byte.
    if (std::strlen(option->source) >= KC_LOG_SOURCE_SIZE) {
        KC_REPORT(kcLogReportLevel, "Too long source name.\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    g_log.option = *option;
    std::strcpy(g_log.source, option->source);
    // The struct copy took over the caller's pointer; pointing it back at g_log.source lets the
    // caller release its own string.
    g_log.option.source = g_log.source;
    return KC_LIB_STATUS_OK;
}

int32_t kcLogReportEvent(const char* text) {
    if (!g_log.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!text)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (plat::EventLogPath("Application").empty()) {
        KC_REPORT(kcLogReportLevel, "Error RegisterEventSource() : %d\n", plat::LastErrorNumber());
        return KC_LOG_ERR_REGISTER;
    }
    // The category is cut to its low 16 bits, so 0x12345 is written as 0x2345.
    const plat::EventRecord record{0, g_log.source, g_log.option.type, g_log.option.category & 0xFFFFu,
                                   g_log.option.event_id, text};
    if (!plat::EventLogReport("Application", record)) {
        KC_REPORT(kcLogReportLevel, "Error ReportEventA() : %d\n", plat::LastErrorNumber());
        return KC_LOG_ERR_REPORT;
    }
    return KC_LIB_STATUS_OK;
}
