#include "kx_pending.h"

#include "kx/kx_node_motion.h"

#include <cstring>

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

int kxCalcNodeMotionMatrix(float* out, const kxObject*, int32_t, const kxMotion*, float, const float*) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out, identity, sizeof identity);
    return 1;
}
