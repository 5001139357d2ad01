/*
 * Builds the full-screen quad and fits an environment's screen and camera to a target size;
 * neither function keeps any state.
 */
#include "render/post_pass.h"

#include "render/env_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

void PostPass_MakeQuad(ZePrimVertexTC quad[4], float width, float height) {
    // Bit 0 of k picks the right edge and bit 1 the lower one: corner 1 is (width, 0), corner 2 is
    // (0, height).
    for (int k = 0; k < 4; ++k) {
        const bool right = (k & 1) != 0;
        const bool low = (k & 2) != 0;
        quad[k] = ZePrimVertexTC{right ? width : 0.0f, low ? height : 0.0f, -1.0f,
                                 right ? 1.0f : 0.0f,  low ? 1.0f : 0.0f,   0xFFFFFFFFu};
    }
}

void PostPass_SetUpEnv(int32_t id, int32_t camera, float w, float h) {
    ZeEnv* env = EnvMgr_GetEnv(id);
    if (ZeScreen* screen = env != nullptr ? env->GetScreen() : nullptr) {
        screen->SetRect(0.0f, 0.0f, w, h);
        screen->SetCenter(w * 0.5f, h * 0.5f);
    }
    if (ZeCamera* cam = CameraTableGetCamera(camera)) {
        cam->SetAspect(h > 0.0f ? w / h : 1.0f);
    }
}
