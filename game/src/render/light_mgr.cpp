#include "render/light_mgr.h"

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
