// The wall clock's setting as the rest of platform/os reads it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os.h"

namespace plat {
namespace clock_internal {

// The state directory's path as StateDirectory finds it, without making it (empty when there
// is none).
std::string StateDirectoryName();
// Whether a zone of rules is set.
bool HasZone();
// The offset in 100-nanosecond units (0 while none is set).
int64_t Offset();
// True (with the answer in `ok`) when a zone of rules is set and decides the conversion.
bool UtcToLocal(uint64_t file_time, LocalTime* out, bool* ok);
bool LocalToUtc(const LocalTime& time, uint64_t* file_time, bool* ok);

}  // namespace clock_internal
}  // namespace plat
