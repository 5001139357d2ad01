// Pieces shared by the full-screen post passes (glare, post effects). Main thread only.
#pragma once

#include "zerith/ze_prim.h"

#include <cstdint>

// The four corners of a `width` x `height` quad at depth -1, texture coordinates 0..1, white.
void PostPass_MakeQuad(ZePrimVertexTC quad[4], float width, float height);

// Sets environment `id`'s screen to (0, 0, w, h) with its centre, and camera `camera`'s aspect to
// w / h (1 when h is not positive). A missing environment, screen or camera is left out.
void PostPass_SetUpEnv(int32_t id, int32_t camera, float w, float h);
