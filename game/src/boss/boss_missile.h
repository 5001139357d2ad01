// A boss missile running along the track behind the runner. This build keeps only its speed;
// the boss battle gives it flight, model and hits. Main thread only.
#pragma once

class BossMissile {
public:
    BossMissile() = default;
    explicit BossMissile(float speed) : m_speed(speed) {}
    virtual ~BossMissile() = default;

    // Speed along the track, in the runner's units per second.
    float GetSpeed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }

private:
    float m_speed = 0.0f;
};
