#include "ze_pending.h"

#include "zerith/ze_renderstate.h"
#include "zerith/ze_system.h"

#include <cstring>

int ZeEnvReset() {
    return 1;
}

void ZeEnvEndFrameAll() {}

int ZeLightsReset() {
    return 1;
}

int ZeLightsShutdown() {
    return 1;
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

void ZeKxSetFogSwitch(int32_t) {}

void ZeKxSetFogColour(float, float, float) {}

void ZeKxSetFogRange(float, float) {}

void ZeKxSetFogDensity(float) {}

void ZeKxSetStageOffsetOverride(int32_t, int32_t, float, float) {}

void ZeKxSetStageBiasOverride(int32_t, int32_t, float) {}

void ZeKxSetMaterialCallback(void*) {}

void ZeKxSetRejectedMeshCallback(void*) {}

void ZeKxCountObjectStats(int32_t*, const kxObject*, const uint32_t*, uint32_t) {}

uint32_t ZeKxCalcMaterialInstanceSize(const kxObject*, const kxMotion*) {
    return 0;
}

void ZeKxCopyMaterialInstance(void*, const kxObject*, const kxMotion*) {}

void ZeKxEvalMaterialMotion(void*, const kxObject*, const kxMotion*, float) {}

int ZeKxCalcNodeMotionMatrix(float* out, const kxObject*, int32_t, const kxMotion*, float, const float*) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out, identity, sizeof identity);
    return 1;
}

void ZeKxInitProjTexParam(int32_t*) {}

void ZeKxSetProjTexture(int32_t, const kxTextureRecord*, const float*, float, float, float, const int32_t*) {}
