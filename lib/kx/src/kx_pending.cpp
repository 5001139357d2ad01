#include "kx_pending.h"

#include "kx/kx_state.h"

#include <cstring>

void kxUpdateViewPlanes() {}

void kxResetProjTextures() {}

void kxResetShadowTextures() {}

void kxResetSamplerDefaults() {}

void kxBuildDebugShapes() {}

int kxCreateDebugDeclarations() {
    return 0;
}

void kxReleaseDebugDeclarations() {}

void kxDrawMeshElements(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshWireframe(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByStageCount(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshStrips(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByMesh(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByMaterial(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshBySkinning(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByShader(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}

int kxCallMaterialCallback(kxDrawBlock*) {
    return 1;
}

int kxCallPostDrawCallback(kxDrawBlock*) {
    return 1;
}

void kxGetMaterialColours(int32_t, kxColourBlock* colour_block) {
    *colour_block = kxColourBlock{0, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 0.0f};
}

int32_t kxGetMaterialColourTarget() {
    return 0;
}

int32_t kxGetMaterialTextureUnitCount() {
    return 0;
}

uint32_t kxStageKindMask(uint32_t, uint32_t) {
    return 0xFFFFF;
}

void kxApplyFog(int32_t) {}

int32_t kxGetFogSwitch() {
    return 0;
}

const float* kxGetAppliedFogColour() {
    static const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return colour;
}

float kxGetAppliedFogDensity() {
    return 0.0f;
}

float kxGetAppliedFogStart() {
    return kxGetScreenParams()->far_z;
}

float kxGetAppliedFogEnd() {
    return kxGetScreenParams()->far_z + 1.0f;
}

float kxGetAppliedFogScale() {
    return 1.0f;
}

const float* kxGetCameraMatrix() {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return identity;
}

const float* kxGetProjTextureColour(int32_t) {
    static const float colour[3] = {0.0f, 0.0f, 0.0f};
    return colour;
}
