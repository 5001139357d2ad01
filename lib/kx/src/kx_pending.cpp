#include "kx_pending.h"

void kxUpdateViewPlanes() {}

void kxBuildDebugShapes() {}

int kxCreateDebugDeclarations() {
    return 0;
}

void kxReleaseDebugDeclarations() {}
