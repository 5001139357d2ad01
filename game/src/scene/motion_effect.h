// The motion effect: an entity that plays one motion, keeps its last frame and fades out, then
// removes itself from the scene. It owns its model. Main thread only.
#pragma once

#include "scene/entity_obj.h"

class ZeMotion;
class ZeObject3D;

class MotionEffect : public EntityObj {
public:
    // Owns the model; the motion starts in slot 0.
    MotionEffect(ZeObject3D* model, ZeMotion* motion);

    // Once the motion has ended: elapsed += the game-speed frame delta; when the fade length is
    // reached the effect leaves the scene, else alpha = (length - elapsed) / length. With a fade
    // length of 0 it leaves on the first update after its motion ended.
    void Play() override;

    // Restarts the fade with the given length in frames.
    void SetFadeTime(float frames);
    float GetFadeElapsed() const { return m_elapsed; }
    float GetFadeLength() const { return m_fadeLength; }

private:
    float m_elapsed = 0.0f;
    float m_fadeLength = 0.0f;
};
