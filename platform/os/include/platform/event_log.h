// platform/os: the event logs "Application" and "System", kept as files of our own.
//
// Contract
// - Log names compare without regard to case; each log is `<state dir>/eventlog/<name>.log` in
//   lower case ("application.log", "system.log"). Any other name is refused.
// - One record is one line: UTC time "YYYY-MM-DDTHH:MM:SSZ", source, type, category, event id and
//   text, separated by tabs. In source and text "\" is written "\\" and every control character
//   "\xHH", so a record never spans lines and no field holds a tab. EventLogParseLine reads a
//   line back and refuses anything that is not exactly such a line.
// - A report appends one line and syncs it; the record count is the number of lines. A backup
//   writes a copy under a temporary name beside the target, syncs it and renames it over the
//   target (a reader sees the old target or the whole copy). Clearing into a file is that backup
//   followed by emptying the log; without a file it only empties the log.
// - Never touches the host's own journal. Thread safe within the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct EventRecord {
    uint64_t time;  // file time (UTC); reports take the wall clock's
    std::string source;
    uint32_t type;
    uint32_t category;
    uint32_t id;
    std::string text;
};

// The log's file; empty for another name or when the state directory cannot be found.
std::string EventLogPath(const char* log);
std::string EventLogFormatLine(const EventRecord& record);  // without the line end
bool EventLogParseLine(const std::string& line, EventRecord* record);

// Appends a record stamped with the wall clock (the record's own time is ignored).
bool EventLogReport(const char* log, const EventRecord& record);
// The number of records; a log never written holds 0.
bool EventLogCount(const char* log, uint64_t* count);
// Every record; lines that do not parse are skipped.
bool EventLogRead(const char* log, std::vector<EventRecord>* records);
// Copies the log to the host path `target` (see the contract).
bool EventLogBackup(const char* log, const char* target);
// Backs the log up to `target` (when not null) and then empties it; nothing is emptied when the
// backup fails.
bool EventLogClear(const char* log, const char* target);

}  // namespace plat
