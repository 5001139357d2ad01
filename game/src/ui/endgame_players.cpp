/*
 * Wraps the common sequences of player calls so that the widgets pose, advance and draw alike. A
 * widget calls Prepare once, then Step each frame, and draws only after BeginDraw has returned
 * true.
 */
#include "ui/endgame_players.h"

#include "render/env_mgr.h"
#include "scene/scene_layer.h"
#include "zerith/ze_env.h"
#include "zerith/ze_math.h"

namespace endgame {

void Pose(CTsPlayer& player, int32_t motion, float frame) {
    player.SetMotion(motion);
    player.SetFrame(frame);
    player.Evaluate(false);
}

void Play(CTsPlayer& player, int32_t motion, bool loop) {
    player.SetMotion(motion);
    player.SetFrame(0.0f);
    player.SetLoop(loop);
}

void PoseEnd(CTsPlayer& player, int32_t motion) {
    // The motion is set before the frame count is read, because the count belongs to the current
    // motion; a count of 0 or less poses at frame 0.
    player.SetMotion(motion);
    const int32_t count = player.GetFrameCount();
    Pose(player, motion, count > 0 ? static_cast<float>(count) : 0.0f);
}

bool Ended(const CTsPlayer& player) {
    const int32_t count = player.GetFrameCount();
    return count < 0 || player.GetFrame() >= static_cast<float>(count);
}

void Step(CTsPlayer& player, float rate) {
    player.Update(rate);
    player.Evaluate(false);
}

void Prepare(CTsPlayer& player, CTsTextureCrops* crops, Tessaly::CScene* scene, int32_t depth) {
    player.Start(crops, scene, false, 1.0f, depth);
    Pose(player, 0, 0.0f);
}

bool BeginDraw() {
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    // On failure the current layer stays unchanged, so the caller must skip its drawing.
    if (env == nullptr) {
        return false;
    }
    SceneSetCurrentLayer(env);
    return true;
}

void DrawAt(CTsPlayer& player, float x, float y) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    const ZeVector3 shift = {x, y, 0.0f};
    ZeMatrixTranslateSelf(&m, &shift);
    player.Draw(&m);
}

int32_t DigitCount(uint64_t n) {
    int32_t count = 1;
    for (n /= 10; n != 0; n /= 10) {
        ++count;
    }
    return count;
}

// For 507, k = 1 gives 0 and k = 2 gives 5; a k beyond the top digit gives 0.
int32_t DigitOf(uint64_t n, int32_t k) {
    for (int32_t i = 0; i < k; ++i) {
        n /= 10;
    }
    return static_cast<int32_t>(n % 10);
}

} // namespace endgame
