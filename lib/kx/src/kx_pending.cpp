/*
 * Gives the debug-drawing entry points empty bodies, so that code calling them links and runs
 * while nothing is drawn.
 */
#include "kx_pending.h"

void kxBuildDebugShapes() {}

// Callers that test the result get 0 although no declaration is created.
int kxCreateDebugDeclarations() {
    return 0;
}

void kxReleaseDebugDeclarations() {}

// No argument is read in these eight bodies, so null entries and blocks make no difference.
void kxDrawMeshElements(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshWireframe(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByStageCount(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshStrips(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByMesh(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByMaterial(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshBySkinning(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
void kxDrawMeshByShader(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t) {}
