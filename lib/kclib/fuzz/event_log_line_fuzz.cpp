// Feeds arbitrary lines to the event-log line reader. A line it accepts must write back to a
// line that reads as the same record; nothing may trip the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/event_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    plat::EventRecord record;
    if (!plat::EventLogParseLine(line, &record))
        return 0;
    const std::string written = plat::EventLogFormatLine(record);
    if (written.find('\n') != std::string::npos)
        std::abort();
    plat::EventRecord again;
    if (!plat::EventLogParseLine(written, &again))
        std::abort();
    if (again.time != record.time || again.source != record.source || again.type != record.type ||
        again.category != record.category || again.id != record.id || again.text != record.text)
        std::abort();
    return 0;
}
