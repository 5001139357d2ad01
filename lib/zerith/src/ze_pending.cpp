/*
 * Empty steps callers can already run: the debug-text reset answers 1, the stack check and the
 * forester entry answer 0.
 */
#include "ze_pending.h"

#include "zerith/ze_renderstate.h"
#include "zerith/ze_system.h"

void ZeShaderPassReset() {}

int ZeDebugTextReset() {
    return 1;
}

void ZeDebugTextSetup(void*, void*, int32_t, int32_t, int32_t) {}

void ZeDebugTextShutdown() {}

void ZeDebugTextFlush() {}

void ZeDebugTextClearStack() {}

int ZeDebugTextStackInUse() {
    return 0;
}

int ZeForesterQueueEntry(ZeLwkEnvEntry*) {
    return 0;
}
