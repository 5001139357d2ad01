// Debug text outlets.
#include "common/lwk_debug_output.h"

#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_pontivo.h"

#include "platform/os.h"

#include <cstdarg>

void LwkPontivoPrint(const char* format, ...) {
    LwkEnv* env = LwkGetEnv();
    LwkPontivo* link = env != nullptr ? env->GetLink() : nullptr;
    if (link == nullptr || format == nullptr) {
        return;
    }
    char text[LWK_DEBUG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    // A text that does not fit is kept cut and terminated.
    plat::VsnPrintf(text, sizeof(text), format, args);
    va_end(args);
    const LwVariant empty;
    link->Send(LWK_PONTIVO_DEBUG_TEXT, LwVariant(text), empty, empty, empty, empty);
}

void LwkDebugPrint(const char*, ...) {}
