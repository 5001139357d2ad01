// The camera control manager: the task that decides each frame where the game camera (camera 8)
// looks, with a second control state for camera 7. One instance at most, published in
// g_pCamCtrlMgr; everybody else goes through the free functions, which answer 0 and leave their
// outputs untouched without a manager. Main thread only.
//
// This build keeps the cameras where they are: both states stay in the fixed mode and the
// queries read the active camera directly.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>

class ZeCamera;

// Control modes.
enum : int32_t {
    CAMCTRL_SLEEP = 0,
    CAMCTRL_FIX = 1,
    CAMCTRL_CAMMOT = 2,
    CAMCTRL_CAMOSTMOT = 3,
    CAMCTRL_MANUAL = 4,
    CAMCTRL_VELOTREK = 5,
};

struct CamCtrlState {
    int32_t mode = CAMCTRL_FIX;
    int32_t previousMode = CAMCTRL_FIX;
    ZeVector fixedPosition{0.0f, 0.0f, 0.0f, 1.0f};
    ZeQuaternion fixedRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float motionRate = 1.0f;
};

class CCamCtrlMgr : public RvTask {
public:
    // A child task of the parent; null when allocation fails.
    static CCamCtrlMgr* Create(RvTask* parent);

    explicit CCamCtrlMgr(RvTask* parent);
    ~CCamCtrlMgr() override;

    CamCtrlState* GetActiveState() const { return m_activeState; }
    CamCtrlState& GetStateA() { return m_stateA; }
    CamCtrlState& GetStateB() { return m_stateB; }
    // The camera of the active state (camera 8 with state A); null when the table has none.
    ZeCamera* GetActiveCamera() const { return m_activeCamera; }
    ZeCamera* GetGameCamera() const { return m_gameCamera; }
    ZeCamera* GetPreCamera() const { return m_preCamera; }

    // What CameraUpdateControl, CameraChangeControlMode and CkcCtrlMgrSetNearPlane were last
    // given: the update count, the requested mode and blend frames, the near plane.
    int32_t m_updateCount = 0;
    int32_t m_requestedMode = -1;
    float m_requestedBlend = 0.0f;
    float m_nearPlane = 0.0f;

private:
    float m_fixedNear = 0.0f;
    float m_fixedFar = 0.0f;
    CamCtrlState* m_activeState;
    CamCtrlState m_stateA;  // camera 8
    CamCtrlState m_stateB;  // camera 7
    ZeCamera* m_activeCamera;
    ZeCamera* m_gameCamera;
    ZeCamera* m_preCamera;
    int32_t m_dual = 0;
};

// Set by the constructor, cleared by the destructor.
extern CCamCtrlMgr* g_pCamCtrlMgr;

// Each answers 1 with the output written, or 0 (output untouched) without a manager or camera.
// Position, target (the point the camera looks at) and up vector of the active camera.
int CameraGetPosition(ZeVector* out);
int CameraGetTarget(ZeVector* out);
int CameraGetUpVector(ZeVector* out);
// The active camera's view matrix.
int CameraGetViewMatrix(ZeMatrix* out);

// One frame of camera control: counts the call on the manager (the cameras stay where they are in
// this build); nothing without a manager.
void CameraUpdateControl();
// Records the mode and blend frames on the manager; 1 when the mode differs from the active
// state's mode (which becomes it), 0 when it is the current one or without a manager.
int CameraChangeControlMode(int32_t mode, float blendFrames);
// Stores the fixed near plane on the manager; nothing without a manager.
void CkcCtrlMgrSetNearPlane(float nearPlane);
// Same as CkcCtrlMgrSetNearPlane.
void CameraSetFixedNearPlane(float nearPlane);

class CCameraType;

// Switches the game camera to camera type `type` blending over `blendFrames`; nothing in this
// build (there are no camera types yet).
void CameraChangeType(int32_t type, float blendFrames);
// The current camera type: 0 (CAMTYPE_FOLLOW) in this build.
int32_t CameraGetType();
// The camera type object of `type`: null in this build.
CCameraType* CameraGetTypeObject(int32_t type);
