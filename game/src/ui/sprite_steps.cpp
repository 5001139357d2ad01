/*
 * Draws a player through a translation matrix and switches the current environment for a scope:
 * the constructor saves the previous one, and the destructor restores it if the switch was made.
 */
#include "ui/sprite_steps.h"

#include "render/env_mgr.h"
#include "zerith/ze_env.h"
#include "zerith/ze_math.h"

namespace sprite {

int DrawAt(CTsPlayer& player, float x, float y) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    const ZeVector3 shift = {x, y, 0.0f};
    ZeMatrixTranslateSelf(&m, &shift);
    return player.Draw(&m);
}

ScreenEnv::ScreenEnv() {
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env != nullptr) {
        m_previous = ZeGetCurrentEnv();
        ZeSetCurrentEnv(env);
        m_ready = true;
    }
}

ScreenEnv::~ScreenEnv() {
    if (m_ready) {
        ZeSetCurrentEnv(m_previous);
    }
}

} // namespace sprite
