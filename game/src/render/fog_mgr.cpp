/*
 * Keeps the game scene's distance fog directly in the render attribute of ENV_ID_Game; no fog
 * value is stored in the manager. The setters reach the environment through FogEnv, which answers
 * null until a CFogMgr exists, and write to the attribute they detach from it. The getter takes
 * the same path but only reads. The manager object therefore acts as a gate: its constructor opens
 * access to the fog and its destructor closes it.
 */
#include "render/fog_mgr.h"
#include "script/check_stage_script.h"

#include "render/env_mgr.h"
#include "zerith/ze_env.h"

#include <algorithm>
#include <new>

CFogMgr* g_pFogMgr = nullptr;

namespace {

uint32_t Channel(float value) {
    // Clamping comes before the scaling so that a channel cannot spill into the neighbouring byte
    // of the packed word. The cast truncates: 0.5 becomes 127.5 and is stored as 127.
    return uint32_t(std::min(std::max(value, 0.0f), 1.0f) * 255.0f);
}

ZeEnv* FogEnv() {
    return g_pFogMgr != nullptr ? EnvMgr_GetEnv(ENV_ID_Game) : nullptr;
}

} // namespace

CFogMgr* CFogMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CFogMgr(parent);
}

CFogMgr::CFogMgr(RvTask* parent) : RvTask(parent) {
    g_pFogMgr = this;
}

CFogMgr::~CFogMgr() {
    // A manager that a later one has replaced must not clear the global, or the later one would
    // become unreachable.
    if (g_pFogMgr == this) {
        g_pFogMgr = nullptr;
    }
}

uint32_t FogPackColor(float r, float g, float b, float a) {
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

void FogSetAttrColor(ZeRenderAttr* attr, const float colour[4]) {
    const uint32_t word = FogPackColor(colour[0], colour[1], colour[2], colour[3]);
    // The colour bytes run blue, green, red, alpha.
    attr->fog_blue = uint8_t(word);
    attr->fog_green = uint8_t(word >> 8);
    attr->fog_red = uint8_t(word >> 16);
    attr->fog_fourth = uint8_t(word >> 24);
}

uint32_t FogGetAttrColor(const ZeRenderAttr* attr) {
    return uint32_t(attr->fog_fourth) << 24 | uint32_t(attr->fog_red) << 16 | uint32_t(attr->fog_green) << 8 |
           uint32_t(attr->fog_blue);
}

void FogSetParam(float r, float g, float b, float start, float end) {
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    ZeEnv* env = FogEnv();
    ZeRenderAttr* attr = env != nullptr ? env->DetachAttr() : nullptr;
    if (attr == nullptr) {
        return;
    }
    attr->flags |= ZE_ATTR_FOG;
    // With equal distances the attribute keeps its former range, while the fog bit and the colour
    // are still written.
    if (end != start) {
        attr->fog_a = start;
        attr->fog_b = end;
        attr->fog_value_a = 0.0f;
        attr->fog_value_b = 1.0f;
    }
    const float colour[4] = {r, g, b, 0.0f};
    FogSetAttrColor(attr, colour);
}

void FogMgr_SetFogEnable(int on) {
    ZeEnv* env = FogEnv();
    ZeRenderAttr* attr = env != nullptr ? env->DetachAttr() : nullptr;
    if (attr == nullptr) {
        return;
    }
    if (on != 0) {
        attr->flags |= ZE_ATTR_FOG;
    } else {
        attr->flags &= ~ZE_ATTR_FOG;
    }
}

int FogMgr_GetFogEnable() {
    ZeEnv* env = FogEnv();
    const ZeRenderAttr* attr = env != nullptr ? env->GetAttr() : nullptr;
    return attr != nullptr && (attr->flags & ZE_ATTR_FOG) != 0 ? 1 : 0;
}
