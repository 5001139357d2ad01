#include "ze_pending.h"

#include "zerith/ze_renderstate.h"
#include "zerith/ze_system.h"

int ZeTextureSystemCreate(OxHeap*) {
    return 1;
}

int ZeTextureSystemDestroy() {
    return 0;
}

void ZeTextureSystemReset() {}

int32_t ZeTextureSystemCount() {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NO_TEXTURE_SYSTEM);
    return 0;
}

ZeTextureUnit* ZeTextureSystemGet(int32_t) {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NO_TEXTURE_SYSTEM);
    return nullptr;
}

void ZeOffscreenFrameHook() {}

int ZeFrameBufferBind(ZeFBOFrameBuffer*) {
    return 0;
}

void ZeFrameBufferRestoreDefault(ZeFBOFrameBuffer*) {}

const kxTexList* ZeFrameBufferColorTexList(ZeFBOFrameBuffer*, uint32_t* width, uint32_t* height) {
    *width = 0;
    *height = 0;
    return nullptr;
}

int ZeEnvReset() {
    return 1;
}

void ZeEnvEndFrameAll() {}

ZeScreen* ZeEnvCurrentScreen() {
    return nullptr;
}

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
