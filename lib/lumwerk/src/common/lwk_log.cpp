#include "common/lwk_log.h"

#include "platform/os.h"

#include <cstdarg>
#include <cstdio>

void LwkLog(const char* format, ...) {
    char buffer[LWK_LOG_BUFFER_SIZE];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    // A text that does not fit comes back cut and terminated; that is the intended result.
    plat::VsnPrintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    plat::DebugOutput(buffer);
    std::fputs(buffer, stdout);
    std::fflush(stdout);
}
