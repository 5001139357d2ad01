#include "render/shadow_mgr.h"

#include "render/env_mgr.h"
#include "zerith/ze_env.h"

CShadowMgr* g_CShadowMgr = nullptr;

namespace {

bool ValidLight(int32_t i) {
    return i >= 0 && i <= 1;
}

void ModifyEnvFlags(ZeEnv* env, uint32_t keep, uint32_t set) {
    if (!env) {
        return;
    }
    ZeRenderAttr* attr = env->DetachAttr();
    if (attr) {
        attr->ModifyFlags(keep, set);
    }
}

} // namespace

CShadowMgr* CShadowMgr::Create(RvTask* parent) {
    return new CShadowMgr(parent);
}

CShadowMgr::CShadowMgr(RvTask* parent) : RvTask(parent) {
    g_CShadowMgr = this;
    for (int32_t i = 0; i < 2; ++i) {
        ShadowLight& light = lights[i];
        light = ShadowLight{};
        ZeMatrixIdentity(&light.view);
        ZeMatrixIdentity(&light.projection);
        ZeMatrixIdentity(&light.texMatrix[0]);
        ZeMatrixIdentity(&light.texMatrix[1]);
        light.colour[0] = light.colour[1] = light.colour[2] = 1.0f;
        light.direction = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
        ShadowMgr_ResetLight(i);
    }
}

CShadowMgr::~CShadowMgr() {
    ShadowMgr_ResetLight(0);
    ShadowMgr_ResetLight(1);
    if (g_CShadowMgr == this) {
        g_CShadowMgr = nullptr;
    }
}

void CShadowMgr::UpdateReceiverBits(int32_t i) {
    lightCount = 0;
    receiverBits = 0;
    if (disabled) {
        return;
    }
    for (int32_t k = 0; k < 2; ++k) {
        if (!lights[k].enabled) {
            continue;
        }
        ++lightCount;
        // The bits describe the light switched last, not the union.
        if (i == 0) {
            receiverBits = lights[0].subMapCount >= 2 ? SHADOW_RECEIVE_LIGHT0 | SHADOW_RECEIVE_LIGHT0_SUB1
                                                      : SHADOW_RECEIVE_LIGHT0;
        } else if (i == 1) {
            receiverBits = lights[1].subMapCount >= 2 ? SHADOW_RECEIVE_LIGHT1 | SHADOW_RECEIVE_LIGHT1_SUB1
                                                      : SHADOW_RECEIVE_LIGHT1;
        }
    }
}

int32_t ShadowEnvId(int32_t i, int32_t j) {
    if (i == 0) {
        return j + 1;
    }
    if (i == 1) {
        return j + 3;
    }
    return 1;
}

int ShadowMgr_ResetLight(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    ShadowLight& light = g_CShadowMgr->lights[i];
    ZeMatrixIdentity(&light.view);
    ZeMatrixIdentity(&light.projection);
    ZeMatrixIdentity(&light.texMatrix[0]);
    ZeMatrixIdentity(&light.texMatrix[1]);
    light.enabled = 0;
    light.subMapCount = 1;
    g_CShadowMgr->UpdateReceiverBits(i);
    return 1;
}

int ShadowMgr_EnableLight(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    ShadowLight& light = g_CShadowMgr->lights[i];
    light.enabled = 1;
    light.subMapCount = 1;
    g_CShadowMgr->disabled = 0;
    g_CShadowMgr->UpdateReceiverBits(i);
    return 1;
}

int ShadowMgr_IsLightEnabled(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    return g_CShadowMgr->lights[i].enabled;
}

int ShadowMgr_GetSubMapCount(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    return g_CShadowMgr->lights[i].subMapCount;
}

ZeEnv* ShadowMgr_GetShadowEnv(int32_t i, int32_t j) {
    if (!g_CShadowMgr || !ValidLight(i) || j < 0 || j > 1) {
        return nullptr;
    }
    return EnvMgr_GetEnv(ShadowEnvId(i, j));
}

int ShadowMgr_ApplyReceiverBits(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    if (ShadowMgr_IsShadowOn()) {
        ModifyEnvFlags(env, SHADOW_RECEIVE_KEEP, g_CShadowMgr->receiverBits);
    }
    return 1;
}

int ShadowMgr_ClearReceiverBits(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    ModifyEnvFlags(env, SHADOW_RECEIVE_KEEP, 0);
    return 1;
}

int ShadowMgr_BeginCaster(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    ModifyEnvFlags(env, 0xFFFFFFFFu, SHADOW_CASTER_BIT);
    return 1;
}

int ShadowMgr_EndCaster(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    ModifyEnvFlags(env, ~SHADOW_CASTER_BIT, 0);
    return 1;
}

bool ShadowMgr_IsShadowOn() {
    return g_CShadowMgr && g_CShadowMgr->disabled == 0;
}

uint32_t ShadowMgr_GetReceiverBits() {
    return g_CShadowMgr ? g_CShadowMgr->receiverBits : 0;
}
