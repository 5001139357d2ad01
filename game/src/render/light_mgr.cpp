#include "render/light_mgr.h"

#include <new>

CLightMgr* g_pLightMgr = nullptr;

CLightMgr* CLightMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CLightMgr(parent);
}

CLightMgr::CLightMgr(RvTask* parent) : RvTask(parent) { g_pLightMgr = this; }

CLightMgr::~CLightMgr() {
    if (g_pLightMgr == this) {
        g_pLightMgr = nullptr;
    }
}

void LightMgr_ResetLight(int32_t, int32_t) {}

void LightMgr_SetEnvColor0(float, float, float, float) {}

void LightMgr_SetEnvColor1(float, float, float, float, float) {}

int LightMgr_SetLightScene(int32_t) {
    return 0;
}

int LightMgr_AddEffectLight(const void*, const ZeVector*, const ZeVector*, float, float) {
    return 0;
}

int LightMgr_RemoveEffectLight(const void*) {
    return 0;
}

int LightMgr_GetCameraLight(ZeVector*, ZeVector3*, ZeVector3*) {
    return 0;
}
