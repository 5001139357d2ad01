// The cloud puffs a runner leaves behind during a spring flight: each drifts along its direction,
// faces the game camera, spins with the game speed, fades in and out over its lifetime (in
// unscaled seconds) and then removes itself, telling its runner once. Clouds draw additively into
// the game layer, and only while the first runner's cloud flag is set. The cloud owns its model
// and does not hold its runner: the runner must outlive its clouds. Main thread only.
#pragma once

#include "scene/entity_obj.h"
#include "zerith/ze_math.h"

#include <cstdint>

class Character;
class ZeObject3D;

class Cloud : public EntityObj {
public:
    // Owns the model; named "Cloud"; draw priority 128.
    Cloud(ZeObject3D* model, Character* owner);

    // Placement, age and spin, fade, then the entity update. When the age passes the lifetime the
    // cloud leaves the scene and tells its runner (once).
    void Play() override;
    void Draw() override;

    void SetLifetime(float seconds) { m_lifetime = seconds; }
    void SetScale(float scale) { m_scale = scale; }
    void SetSpeed(float unitsPerSecond) { m_speed = unitsPerSecond; }
    // Degrees, stored truncated to whole degrees.
    void SetAngle(float degrees) { m_angle = static_cast<int32_t>(degrees); }
    // Degrees per second, stored truncated.
    void SetAngularSpeed(float degreesPerSecond) { m_angularSpeed = static_cast<int32_t>(degreesPerSecond); }
    void SetDirection(const ZeVector& direction) { m_direction = direction; }

    Character* GetOwner() const { return m_owner; }
    float GetAge() const { return m_age; }
    float GetLifetime() const { return m_lifetime; }
    float GetFade() const { return m_fade; }
    int32_t GetAngle() const { return m_angle; }
    bool HasEnded() const { return m_ended; }

    // Places the node in its parent's space: moved along the direction, facing away from the
    // game camera, scaled and turned about its own Z axis.
    void Place();

private:
    Character* m_owner;
    float m_age = 0.0f;
    float m_lifetime = 0.0f;
    float m_speed = 0.0f;
    float m_scale = 1.0f;
    ZeVector m_direction{0.0f, 0.0f, 1.0f, 1.0f};
    float m_fade = 0.0f;
    int32_t m_angle = 0;
    int32_t m_angularSpeed = 0;
    bool m_ended = false;
};
