// The spring cameras. CCameraTypeSpring (CAMTYPE_SPRING) flies from where the camera was to a
// point beside the runner, circles it during the spring flight with timed sideways jolts and
// swings back behind it on the way down. CCameraTypeBossSpring (CAMTYPE_BOSSSPRING) circles at
// a larger distance until the boss gesture window and reacts to the gesture's result announced
// on the event hub. Neither is smoothed by the manager. Main thread only.
#pragma once

#include "runner/camera_types.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <memory>

class KeyframeCurve;

class CCameraTypeSpring : public CCameraTypeBase {
public:
    CCameraTypeSpring();
    ~CCameraTypeSpring() override;

    void Update() override;
    void Start() override;

    // Restarts the jolt once the previous one has finished; nothing while one is running.
    void RestartShake();

    enum : int32_t { kApproach = 0, kOrbit = 1, kDescent = 2 };

    int32_t m_phase = kApproach;
    ZeVector m_positionVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    float m_orbitTime = 0.0f;  // seconds, 0..4
    ZeVector m_cameraPoint{0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector m_startPoint{0.0f, 0.0f, 0.0f, 1.0f};
    float m_descentStart = 0.0f;
    float m_descentPull = 0.0f;
    float m_descentPullVelocity = 0.0f;
    float m_joltAmount = 0.0f;
    float m_joltTimer = 100.0f;  // 100: no jolt running
    float m_heightOffset = 0.0f;
    std::unique_ptr<KeyframeCurve> m_approachRise;
    std::unique_ptr<KeyframeCurve> m_descentLift;
    std::unique_ptr<KeyframeCurve> m_orbitRate;
    std::unique_ptr<KeyframeCurve> m_descentRate;
    std::unique_ptr<KeyframeCurve> m_jolt;

private:
    void Orbit(float d);
};

class CCameraTypeBossSpring : public CCameraTypeBase {
public:
    // Listens for "BossSpringGestureSuccess" and "BossSpringGestureFailure" until destruction.
    CCameraTypeBossSpring();
    ~CCameraTypeBossSpring() override;

    void Update() override;
    void Start() override;
    void CaptureCamera() override;

    void OnGestureSuccess(void*);
    void OnGestureFailure(void*);

    enum : int32_t { kCircling = 0, kGestureWindow = 1, kResult = 3 };

    int32_t m_phase = kCircling;
    float m_approachTime = 0.0f;
    ZeVector m_positionVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_cameraPoint{0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector m_targetVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    float m_resultOrbitTime = 0.0f;
    int32_t m_failure = 0;
    std::unique_ptr<KeyframeCurve> m_orbitRate;
    ZeVector m_lastRunnerPosition{0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector m_targetLift{0.0f, 0.0f, 0.0f, 1.0f};

private:
    void ApproachStep(float angle, bool raise);
    void TrackStep(float remaining);
    void Result(float d);
    void EnterResult(bool failure);
};
