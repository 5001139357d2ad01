/*
 * Waits for the entity's motion to end, then lowers its alpha step by step and takes it out of the
 * scene.
 */
#include "scene/motion_effect.h"

#include "app/frame_timer.h"

MotionEffect::MotionEffect(ZeObject3D* model, ZeMotion* motion) : EntityObj(model, true, nullptr) {
    SetMotion(motion);
}

void MotionEffect::SetFadeTime(float frames) {
    m_elapsed = 0.0f;
    m_fadeLength = frames;
}

void MotionEffect::Play() {
    EntityObj::Play();
    if (!IsMotionEnd()) {
        return;
    }
    m_elapsed += GetFrameDeltaGS();
    // Tested before the division, so a length of 0 never divides; with length 30, 12 elapsed
    // frames give alpha 0.6.
    if (m_fadeLength <= m_elapsed) {
        DetachFromScene();
    } else {
        SetAlpha((m_fadeLength - m_elapsed) / m_fadeLength);
    }
}
