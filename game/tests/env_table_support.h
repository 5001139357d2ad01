// Taking down the environment table in a test's tear-down.
#pragma once

#include "render/env_mgr.h"
#include "zerith/ze_env.h"

#include <cstdint>

namespace envtest {

// Unbinds the camera and screen of every environment, ends the environments' frame and destroys
// the table, so that the cameras and screens the test made can go after it. The table must exist.
inline void DestroyEnvTable() {
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        if (ZeEnv* env = EnvMgr_GetEnv(id)) {
            env->SetCamera(nullptr);
            env->SetScreen(nullptr);
        }
    }
    ZeEnvEndFrameAll();
    EnvMgr_Destroy();
}

} // namespace envtest
