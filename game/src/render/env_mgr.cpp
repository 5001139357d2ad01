#include "render/env_mgr.h"

#include "common/lwk_env.h"
#include "common/lwk_startup.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

namespace {

// Scene and interface environments hold 2048 entries, full-screen pass environments 16, the
// interface and debug environments 1024.
constexpr int32_t kLarge = 2048;
constexpr int32_t kPass = 16;
constexpr int32_t kPanel = 1024;

constexpr int32_t kCapacities[ENV_ID_COUNT] = {
    kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, // 0-9
    kLarge, kLarge, kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  // 10-19
    kPass,  kPass,  kPass,  kPass,  kLarge, kPass,  kPass,  kPass,  kPass,  kPass,  // 20-29
    kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kLarge, kPass,  // 30-39
    kPass,  kPass,  kPass,  kPass,  kLarge, kPass,  kPass,  kPass,  kPass,  kLarge, // 40-49
    kLarge, kLarge, kLarge, kLarge, kPanel, kPanel,                                 // 50-55
};

struct EnvTable {
    int32_t current = ENV_ID_Game;
    ZeEnv* envs[ENV_ID_COUNT] = {};
};

EnvTable* g_table = nullptr;

bool InRange(int32_t id) {
    return id >= 0 && id < ENV_ID_COUNT;
}

bool OwnsLwkEnv(const EnvTable* table, const LwkEnv* env) {
    if (env == nullptr) {
        return false;
    }
    for (const ZeEnv* e : table->envs) {
        if (e != nullptr && e->GetLwkEnv() == env) {
            return true;
        }
    }
    return false;
}

void MakeCurrent(ZeEnv* env) {
    ZeSetCurrentEnv(env);
    if (LwkEnv* lwk = env->GetLwkEnv()) {
        LwkSetEnv(lwk);
    }
}

} // namespace

int32_t EnvMgr_GetEnvCapacity(int32_t id) {
    return InRange(id) ? kCapacities[id] : 0;
}

void EnvMgr_Create() {
    if (g_table != nullptr) {
        return;
    }
    g_table = new EnvTable;
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        g_table->envs[id] = new ZeEnv(kCapacities[id]);
    }
    g_table->current = ENV_ID_Game;
    MakeCurrent(g_table->envs[ENV_ID_Game]);
}

int EnvMgr_Destroy() {
    if (g_table == nullptr) {
        return 0;
    }
    ZeSetCurrentEnv(nullptr);
    if (OwnsLwkEnv(g_table, LwkGetEnv())) {
        LwkSetEnv(LwkGetOwnedEnv());
    }
    for (ZeEnv*& env : g_table->envs) {
        delete env;
        env = nullptr;
    }
    delete g_table;
    g_table = nullptr;
    return 1;
}

bool EnvMgr_Exists() {
    return g_table != nullptr;
}

ZeEnv* EnvMgr_GetEnv(int32_t id) {
    if (g_table == nullptr || id >= ENV_ID_COUNT) {
        return nullptr;
    }
    if (id < 0) {
        return ZeGetCurrentEnv();
    }
    return g_table->envs[id];
}

ZeEnv* EnvMgr_SetCurrentEnv(int32_t id) {
    if (g_table == nullptr || !InRange(id) || g_table->envs[id] == nullptr) {
        return nullptr;
    }
    ZeEnv* env = g_table->envs[id];
    MakeCurrent(env);
    g_table->current = id;
    return env;
}

int32_t EnvMgr_GetCurrentEnvId() {
    return g_table != nullptr ? g_table->current : -1;
}

int32_t EnvMgr_FindEnvId(const ZeEnv* env) {
    if (g_table == nullptr || env == nullptr) {
        return -1;
    }
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        if (g_table->envs[id] == env) {
            return id;
        }
    }
    return -1;
}

LwkEnv* EnvMgr_GetLwkEnv(int32_t id) {
    ZeEnv* env = EnvMgr_GetEnv(id);
    return env != nullptr ? env->GetLwkEnv() : nullptr;
}

bool EnvMgr_IsEnvReady(int32_t id) {
    if (g_table == nullptr || !InRange(id)) {
        return false;
    }
    const ZeEnv* env = g_table->envs[id];
    return env != nullptr && env->GetCamera() != nullptr && env->GetScreen() != nullptr;
}

void EnvMgr_SyncEffectCameras() {
    if (g_table == nullptr) {
        return;
    }
    for (ZeEnv* env : g_table->envs) {
        if (env != nullptr) {
            env->UpdateLwkCamera();
        }
    }
}

void EnvMgr_FlushAll() {
    if (g_table == nullptr) {
        return;
    }
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        if (EnvMgr_IsEnvReady(id)) {
            // Each environment starts on cleared depth, so one layer's depth never hides the next.
            g_table->envs[id]->Draw(1);
        }
    }
}

void EnvMgr_ShiftViewport(float dx, float dy) {
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UIEnv);
    if (env == nullptr || env->GetScreen() == nullptr) {
        return;
    }
    env->GetScreen()->MoveViewport(dx, dy, dx, dy);
}

void EnvMgr_CreateRenderTarget(int32_t, int32_t, int32_t) {}
