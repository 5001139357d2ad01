#include "kx_pending.h"

void kxUpdateViewPlanes() {}

void kxSetShaderProjection(const float*) {}

void kxResetProjTextures() {}

void kxResetShadowTextures() {}

void kxResetSamplerDefaults() {}

void kxBuildDebugShapes() {}

int kxCreateDebugDeclarations() {
    return 0;
}

void kxReleaseDebugDeclarations() {}
