// A camera frame the camera control manager blends the game camera toward: the world matrix of
// its camera node gives the eye, the viewing axis and the up vector; the weight says how far the
// camera goes toward it and the field of view (degrees, 0 = leave the camera's own) replaces the
// camera's. This build holds the frame and the two values as set by its owner; clips that drive
// them are not played yet. Main thread only.
#pragma once

#include "zerith/ze_math.h"

class SceneNode;

class CameraAnimation {
public:
    // `cameraNode` (not owned) may be null: the frame is then the identity.
    explicit CameraAnimation(SceneNode* cameraNode = nullptr);

    void SetCameraNode(SceneNode* node) { m_cameraNode = node; }
    SceneNode* GetCameraNode() const { return m_cameraNode; }
    void SetWeight(float weight) { m_currentWeight = weight; }
    float GetWeight() const { return m_currentWeight; }
    void SetFieldOfView(float degrees) { m_fieldOfView = degrees; }
    float GetFieldOfView() const { return m_fieldOfView; }

    // The camera node's world matrix; its translation is the eye.
    const ZeMatrix& GetCameraMatrix() const;
    // The eye plus the normalised z axis of the camera frame; also stored as the last target.
    ZeVector GetCameraTarget();
    // The normalised y axis of the camera frame.
    ZeVector GetCameraUp() const;

private:
    float m_fieldOfView = 0.0f;
    float m_lastWeight = 0.0f;
    float m_currentWeight = 0.0f;
    float m_cameraTarget[3] = {0.0f, 0.0f, 0.0f};
    SceneNode* m_cameraNode;
    ZeMatrix m_identity;
};
