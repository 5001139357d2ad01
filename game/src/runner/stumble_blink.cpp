/*
 * Times the blink and drives the body node's visibility from it. The constructor does the one-time
 * work of a stumble; after that, Update only advances the clock and sets the flag. As it stops
 * touching the flag at the end, ShowRunner must be called to be sure the runner is visible.
 */
#include "runner/stumble_blink.h"

#include "app/frame_timer.h"
#include "app/score.h"
#include "runner/character.h"
#include "runner/runner_effects.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/track_mgrs.h"

namespace {

// Must agree with the 60 frames in IsDone.
constexpr float kBlinkFrames = 60.0f;
constexpr int kBlinkPeriod = 24;
constexpr int kBlinkShownFrames = 12;  // frames 0..12 of a period are shown
constexpr int kStumbleCue = 0x60019;
constexpr float kStumbleCueVolume = 0.4f;

SceneNode* BodyNode(Character* runner) {
    if (runner == nullptr || runner->holderEntity == nullptr) {
        return nullptr;
    }
    return runner->holderEntity->GetNode();
}

}  // namespace

StumbleBlink::StumbleBlink(Character* runner) : m_runner(runner) {
    if (m_runner == nullptr) {
        return;
    }
    // Keeps its own checks: no new motion in a set piece or outside the run state.
    m_runner->StartStumbleRun();
    RingMgr_ScatterRings();
    Score_ClearRings();
    SoundMgr_PlaySE(kStumbleCue, kStumbleCueVolume);
    if (m_runner->effects != nullptr) {
        m_runner->effects->StopJointTrails();
    }
}

void StumbleBlink::Update() {
    time += GetFrameDeltaGS();
    if (time >= kBlinkFrames) {
        return;
    }
    if (SceneNode* node = BodyNode(m_runner)) {
        const int frame = static_cast<int>(time);
        // Frame 30 is frame 6 of the second period and shown; frame 40 is its frame 16 and hidden.
        node->SetVisible(frame % kBlinkPeriod <= kBlinkShownFrames);
    }
}

void StumbleBlink::ShowRunner() {
    if (SceneNode* node = BodyNode(m_runner)) {
        node->SetVisible(true);
    }
}
