#include "kx_pending.h"

void kxBuildDebugShapes() {}

int kxCreateDebugDeclarations() {
    return 0;
}

void kxReleaseDebugDeclarations() {}
