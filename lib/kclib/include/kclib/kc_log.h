// kcLog: text entries in the "Application" event log under a chosen source, type, category and
// event id.
//
// Contract
// - Results: 0; -2 bad argument (a null option, name or text; a type outside 0-5; a source name
//   of 64 characters or more); -3 not initialised; -4 already initialised; -5 the log cannot be
//   found; -6 the entry cannot be written.
// - Types: 0 success, 1 error (the default), 2 warning, 3 information, 4 audit success,
//   5 audit failure. Only the category's low 16 bits are kept.
// - Not thread safe: used from the main thread.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"

struct KcLogEventOption {
    const char* source;
    uint32_t type;
    uint32_t event_id;
    uint32_t category;
};

constexpr int32_t KC_LOG_ERR_REGISTER = -5;
constexpr int32_t KC_LOG_ERR_REPORT = -6;
constexpr uint32_t KC_LOG_SOURCE_SIZE = 64;

extern int32_t kcLogReportLevel;

int32_t kcLogInit();
int32_t kcLogExit();
int32_t kcLogIsInit();
int32_t kcLogSetEventOption(const KcLogEventOption* option);
int32_t kcLogReportEvent(const char* text);
