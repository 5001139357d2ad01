/*
 * Keeps each event log as a text file under the state directory, one line per record, with six
 * tab-separated fields. Reporting stamps the record with the wall clock, formats it and appends
 * the line with a sync; reading splits the file at newlines and parses each line back. Escaping
 * keeps tabs and newlines out of the field values, which is what makes both splits unambiguous.
 * Counting, backing up and clearing work on the same file, and a mutex shared by both logs covers
 * the file accesses.
 */
#include "platform/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/os.h"

namespace plat {

namespace {

// Held while a log is read, appended to, copied or truncated, so a reader in this process sees no
// half-written line. It does not reach other processes.
std::mutex g_log_mutex;

// Null and unknown names give nullptr, which EventLogPath turns into an empty path and the public
// functions into failure. The caller's text thus never becomes part of a file name.
const char* LogFileName(const char* log) {
    if (!log) {
        return nullptr;
    }
    if (strcasecmp(log, "Application") == 0) {
        return "application.log";
    }
    if (strcasecmp(log, "System") == 0) {
        return "system.log";
    }
    return nullptr;
}

// Works byte by byte: a backslash is doubled and a control byte becomes \xHH, so a tab is written
// as \x09. Bytes from 0x80 up pass unchanged; Unescape reverses all of it.
void Escape(const std::string& text, std::string* out) {
    for (unsigned char c : text) {
        if (c == '\\') {
            *out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            // Four characters and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            *out += hex;
        } else {
            *out += static_cast<char>(c);
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Strict inverse of Escape: a raw control byte, a lone backslash or a malformed \x sequence is
// refused. On failure `out` holds the part decoded so far, so callers should decode into a
// temporary.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        if (c != '\\') {
            *out += static_cast<char>(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            *out += '\\';
            ++i;
            continue;
        }
        // Both digits must lie inside the text. For \x09 the result is 0 * 16 + 9, a tab.
        if (i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            *out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

bool ParseNumber(const std::string& field, uint32_t* value) {
    // Ten digits are enough for 32 bits and cannot overflow the 64-bit sum; 4294967295 passes and
    // 4294967296 is refused below.
    if (field.empty() || field.size() > 10) {
        return false;
    }
    uint64_t v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ReadWhole(const std::string& path, std::string* content) {
    content->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A log nobody has written to yet reads as empty, not as an error.
        return errno == ENOENT;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return false;
        }
        content->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteAllAndSync(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write may take fewer bytes than asked; the loop goes on from there.
        done += static_cast<size_t>(n);
    }
    return FileSync(fd);
}

// "/x/a.log" gives "/x", "/a.log" gives "/" and a bare "a.log" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The caller holds g_log_mutex. The copy is written and synced beside the target and then renamed
// over it, so the target holds either its old content or the whole copy.
bool BackupLocked(const std::string& source, const char* target) {
    std::string content;
    if (!ReadWhole(source, &content)) {
        return false;
    }
    const std::string final_path = HostPath(target);
    // The process id keeps two processes from writing the same temporary; the same folder keeps
    // the rename within one file system.
    const std::string temporary = final_path + ".part" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAllAndSync(fd, content);
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), final_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    DirectorySync(FolderOf(final_path).c_str());
    return true;
}

}  // namespace

// Empty for an unknown log or when there is no state directory. The eventlog folder itself is made
// by EventLogReport, not here.
std::string EventLogPath(const char* log) {
    const char* name = LogFileName(log);
    if (!name) {
        return std::string();
    }
    const std::string state = StateDirectory();
    return state.empty() ? std::string() : state + "/eventlog/" + name;
}

std::string EventLogFormatLine(const EventRecord& record) {
    LocalTime utc;
    if (!FileTimeToCalendarUtc(record.time, &utc)) {
        // A time outside the calendar's range is written as the start of file time, a Monday.
        utc = LocalTime{1601, 1, 1, 0, 0, 0, 1, 0};
    }
    char head[40];
    std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02dZ\t", utc.year, utc.month, utc.day, utc.hour,
                  utc.minute, utc.second);
    std::string line = head;
    Escape(record.source, &line);
    char numbers[48];
    // At most three ten-digit numbers, four tabs and the terminator, 35 bytes.
    std::snprintf(numbers, sizeof numbers, "\t%u\t%u\t%u\t", record.type, record.category, record.id);
    line += numbers;
    Escape(record.text, &line);
    return line;
}

bool EventLogParseLine(const std::string& line, EventRecord* record) {
    if (!record) {
        return false;
    }
    // Starting with one field and adding one per tab keeps empty fields, so an empty source or
    // text survives the round trip.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    // "2024-01-02T03:04:05Z" has 20 characters; this check also keeps the fixed positions read
    // below inside the string.
    if (fields.size() != 6 || fields[0].size() != 20) {
        return false;
    }
    const std::string& t = fields[0];
    LocalTime utc{};
    int parts[6];
    const size_t starts[6] = {0, 5, 8, 11, 14, 17};
    const size_t widths[6] = {4, 2, 2, 2, 2, 2};
    const char after[6] = {'-', '-', 'T', ':', ':', 'Z'};
    for (int i = 0; i < 6; ++i) {
        int v = 0;
        for (size_t k = 0; k < widths[i]; ++k) {
            const char c = t[starts[i] + k];
            if (c < '0' || c > '9') {
                return false;
            }
            v = v * 10 + (c - '0');
        }
        if (t[starts[i] + widths[i]] != after[i]) {
            return false;
        }
        parts[i] = v;
    }
    utc.year = parts[0];
    utc.month = parts[1];
    utc.day = parts[2];
    utc.hour = parts[3];
    utc.minute = parts[4];
    utc.second = parts[5];
    // Parsed into a temporary, so the caller's record is untouched when a later field is refused.
    // The calendar conversion does the range checks, such as month 13.
    EventRecord parsed;
    if (!CalendarUtcToFileTime(utc, &parsed.time) || !Unescape(fields[1], &parsed.source) ||
        !ParseNumber(fields[2], &parsed.type) || !ParseNumber(fields[3], &parsed.category) ||
        !ParseNumber(fields[4], &parsed.id) || !Unescape(fields[5], &parsed.text)) {
        return false;
    }
    *record = std::move(parsed);
    return true;
}

bool EventLogReport(const char* log, const EventRecord& record) {
    const std::string path = EventLogPath(log);
    if (path.empty() || !DirectoryCreate(FolderOf(path).c_str())) {
        return false;
    }
    EventRecord stamped = record;
    // The caller's time is ignored; the record carries the moment of the report.
    stamped.time = GetSystemTimeAsFileTime();
    const std::string line = EventLogFormatLine(stamped) + "\n";
    std::lock_guard<std::mutex> lock(g_log_mutex);
    // O_APPEND places each write at the current end, even after another process has appended or
    // cleared.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = WriteAllAndSync(fd, line);
    ::close(fd);
    return ok;
}

bool EventLogCount(const char* log, uint64_t* count) {
    const std::string path = EventLogPath(log);
    if (path.empty() || !count) {
        return false;
    }
    std::string content;
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        if (!ReadWhole(path, &content)) {
            return false;
        }
    }
    uint64_t lines = 0;
    for (char c : content) {
        // Newlines are counted without parsing, so a line that EventLogRead would skip still
        // counts.
        lines += c == '\n';
    }
    *count = lines;
    return true;
}

bool EventLogRead(const char* log, std::vector<EventRecord>* records) {
    const std::string path = EventLogPath(log);
    if (path.empty() || !records) {
        return false;
    }
    records->clear();
    std::string content;
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        if (!ReadWhole(path, &content)) {
            return false;
        }
    }
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        EventRecord record;
        // A line that does not parse is passed over, so one damaged line does not hide the rest.
        if (EventLogParseLine(content.substr(start, end - start), &record)) {
            records->push_back(std::move(record));
        }
        start = end + 1;
    }
    return true;
}

bool EventLogBackup(const char* log, const char* target) {
    const std::string path = EventLogPath(log);
    if (path.empty() || !target || !*target) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return BackupLocked(path, target);
}

bool EventLogClear(const char* log, const char* target) {
    const std::string path = EventLogPath(log);
    if (path.empty()) {
        return false;
    }
    // One lock spans the copy and the truncation: a record reported by another thread meanwhile
    // lands in the cleared log instead of being lost between the two. A null target clears without
    // a copy, and a failed copy leaves the log as it was.
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (target && !BackupLocked(path, target)) {
        return false;
    }
    if (::truncate(path.c_str(), 0) != 0 && errno != ENOENT) {
        return false;
    }
    return true;
}

}  // namespace plat
