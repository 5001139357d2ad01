// The camera control manager: the task that decides each frame where the game camera (camera 8)
// looks, with a second control state for camera 7. One instance at most, published in
// g_pCamCtrlMgr; everybody else goes through the free functions, which answer their neutral
// value (0, null or nothing) and leave their outputs untouched without a manager. Main thread
// only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

class ZeCamera;
class ZeCameraMotion;
class CCameraTypeBase;
class CameraAnimation;

// Control modes.
enum : int32_t {
    CAMCTRL_SLEEP = 0,
    CAMCTRL_FIX = 1,
    CAMCTRL_CAMMOT = 2,
    CAMCTRL_CAMOSTMOT = 3,
    CAMCTRL_MANUAL = 4,
    CAMCTRL_VELOTREK = 5,
};

// The tremor laid over a placed camera.
struct CamShake {
    int32_t active = 0;
    int32_t enabled = 1;
    int32_t kind = 0;
    ZeVector amplitude{0.0f, 0.0f, 0.0f, 0.0f};  // kind 6: y tilt in degrees, z its decay a frame
    int32_t roll = 0;
    float elapsed = 0.0f;   // frames
    float duration = 0.0f;  // frames; -1 without end
    float delay = 0.0f;     // frames
    ZeVector offset{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector savedPosition{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector savedTarget{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector savedUp{0.0f, 1.0f, 0.0f, 0.0f};
};

struct CamTraceTarget {
    float x, y, z, w;
    int32_t priority;
};

// The look-at trace: a damped spring turning the camera toward the frame's look targets.
struct CamTrace {
    std::vector<CamTraceTarget> targets;  // emptied by every trace step
    int32_t enabled = 0;
    int32_t settling = 0;
    ZeVector direction{0.0f, 0.0f, -1.0f, 0.0f};
    ZeVector velocity{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector goal{0.0f, 0.0f, 0.0f, 0.0f};
    float stiffness = 25.0f;
    float damping = 16.0f;
    float deadZone = 0.1f;
    float verticalShare = 0.5625f;
    uint64_t now = 0;  // stopwatch channel 1 readings
    uint64_t last = 0;
};

struct CamCtrlState {
    int32_t mode = CAMCTRL_FIX;
    int32_t previousMode = CAMCTRL_FIX;
    int32_t interpolating = 0;
    float interpElapsed = 0.0f;  // 60 Hz frames
    float interpLength = 0.0f;
    ZeVector interpStartPosition{0.0f, 0.0f, 0.0f, 1.0f};
    ZeQuaternion interpStartRotation{0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector interpEndPosition{0.0f, 0.0f, 0.0f, 1.0f};
    ZeQuaternion interpEndRotation{0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector fixedPosition{0.0f, 0.0f, 0.0f, 1.0f};
    ZeQuaternion fixedRotation{0.0f, 0.0f, 0.0f, 1.0f};
    ZeCameraMotion* motion = nullptr;  // not owned
    float motionRate = 1.0f;
    float nextOffsetFrame = 0.0f;
    ZeMatrix baseMatrix;  // identity unless a caller gives one
    int32_t motionBank = 0;
    int32_t motionItem = 0;
    CamShake shake;
    CamTrace trace;
    ZeVector savedPosition{0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector savedTarget{0.0f, 0.0f, -50.0f, 1.0f};
    ZeVector savedUp{0.0f, 1.0f, 0.0f, 0.0f};
    ZeCameraMotion* offsetMotion = nullptr;  // not owned
    float offsetMotionRate = 1.0f;
    int32_t offsetMotionLoop = 0;

    CamCtrlState();
};

class CCamCtrlMgr : public RvTask {
public:
    // A child task of the parent; null when allocation fails.
    static CCamCtrlMgr* Create(RvTask* parent);

    explicit CCamCtrlMgr(RvTask* parent);
    ~CCamCtrlMgr() override;

    void Update() override;

    CamCtrlState* GetActiveState() const { return m_activeState; }
    CamCtrlState& GetStateA() { return m_stateA; }
    CamCtrlState& GetStateB() { return m_stateB; }
    // The camera of the active state (camera 8 with state A); null when the table has none.
    ZeCamera* GetActiveCamera() const { return m_activeCamera; }
    ZeCamera* GetGameCamera() const { return m_gameCamera; }
    ZeCamera* GetPreCamera() const { return m_preCamera; }

    // Runs the active state once (mode or interpolation, planes, trace, shake, offset motion).
    void UpdateState();
    // One frame of the camera types, their blend and smoothing; mode 5 only.
    void UpdateCameraType();
    // Switches the current type (nothing when it already is the current one).
    void ChangeType(int32_t type, float blendFrames);
    // 1 when the mode changed, 0 when it already was the current one.
    int ChangeMode(int32_t mode);
    // Starts an interpolation of `frames` from the camera's pose toward the mode's end pose; a
    // length not above 0 places the end pose at once.
    void StartInterpolation(float frames);
    // Advances the motion clocks of the active state by one frame.
    void UpdateMotionClock();

    // Shake (defined with the shake): starts (duration above 0 or -1) or stops (duration 0) the
    // active state's shake; answers 1.
    int StartShake(float duration, const ZeVector& amplitude, int32_t roll, int32_t kind, float delay);
    // One shake frame of the active state on the active camera; nothing without either.
    void UpdateShake();
    // One trace step of the active state on the active camera (defined with the trace).
    void UpdateTrace();

    CCameraTypeBase* GetTypeObject(int32_t type) const;

    float m_fixedNear = 0.0f;
    float m_fixedFar = 0.0f;
    CamCtrlState* m_activeState;
    CamCtrlState m_stateA;  // camera 8
    CamCtrlState m_stateB;  // camera 7
    ZeCamera* m_activeCamera;
    ZeCamera* m_gameCamera;
    ZeCamera* m_preCamera;
    int32_t m_dual = 0;
    CCameraTypeBase* m_types[10] = {};
    int32_t m_currentType = 1;
    int32_t m_previousType = 10;
    float m_blendElapsed = 0.0f;
    float m_blendLength = 0.0f;
    ZeVector m_positionVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_targetVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_upVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_lastPositionVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_positionOffset{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_targetOffset{0.0f, 0.0f, 0.0f, 0.0f};
    CameraAnimation* m_animation = nullptr;  // not owned

private:
    void SelectState(CamCtrlState* state, ZeCamera* camera);
    void UpdateInterpolation();
    // The pose the mode would place now (mode 2: the motion through the base matrix; else fixed).
    void ComputeEndPose(ZeVector* position, ZeQuaternion* rotation);
};

// Set by the constructor, cleared by the destructor.
extern CCamCtrlMgr* g_pCamCtrlMgr;

// Places `camera` from a pose: target 50 ahead along -z of the rotation, up its y axis.
void CameraPlaceFromPose(ZeCamera* camera, const ZeVector& position, const ZeQuaternion& rotation);
// The camera's pose from its inverted view matrix.
void CameraCapturePose(ZeCamera* camera, ZeVector* position, ZeQuaternion* rotation);

// Motions. Bank entries are camera motions of the data bank (`bank`, `item`).
// 1 with the motion started (mode 2); 0 when the bank is not loaded or the entry is missing.
int CameraStartMotion(int32_t bank, int32_t item, float blendFrames, int interpolate, const ZeMatrix* base);
// Null clears the motion and answers 0 (mode unchanged); else as CameraStartMotion, identity base.
int CameraSetMotionObject(ZeCameraMotion* motion);
int CameraGetMotionId(int32_t* bank, int32_t* item);
// Advances the motion clocks by one frame; nothing without a manager.
void CameraUpdateControl();
int CameraSetMotionRate(float rate);
float CameraGetMotionRate();
// Current / end frame of the motion; 0 without one.
float CameraMotionFrame();
float CameraMotionEndFrame();
// Sets the motion's frame and places the camera from it at once; 0 without camera or motion.
int CameraJumpMotionFrame(float frame);
void CameraClearOffsetFrame();

// Each answers 1 with the output written, or 0 (output untouched) without a manager or camera.
// Position, target (the point the camera looks at) and up vector of the active camera; in mode 3
// read from the inverted view matrix (the target 30 ahead).
int CameraGetPosition(ZeVector* out);
int CameraGetTarget(ZeVector* out);
int CameraGetUpVector(ZeVector* out);
// The active camera's view matrix.
int CameraGetViewMatrix(ZeMatrix* out);
// normalize (target - position) of the active camera; 0 without one.
int CameraGetDirection(ZeVector* out);

// 1 when the mode differs from the active state's mode (which becomes it), 0 when it is the
// current one or without a manager. Never interpolates.
int CameraChangeControlMode(int32_t mode, float blendFrames);
// Sets what is given (each may be null) and the field of view on the camera, then captures the
// pose as the fixed pose and changes to mode 1.
int CameraSetDirect(const ZeVector* position, const ZeVector* target, const ZeVector* up, int32_t fov);

// Shake request of kind 2 with roll 0 (duration 0 stops the running shake); 1.
int CameraStartShake(const ZeVector* amplitude, float duration, float delay);
// Writes what is given; answers the active flag.
int CameraGetShake(ZeVector* amplitude, float* duration, int32_t* roll, int32_t* kind);
void CameraShakeEnable();
void CameraShakeDisable();

// 1 with the offset motion started; 0 when the bank is not loaded or the entry is missing.
int CameraStartOffsetMotion(int32_t bank, int32_t item, float rate, int loop);
ZeCameraMotion* CameraGetOffsetMotion();
int CameraStopOffsetMotion();
// Frame and end frame of the offset motion; 1.0 both without one.
float CameraOffsetMotionFrame();
float CameraOffsetMotionEndFrame();

// Adds a look target of priority 1 for this frame.
void CameraAddTraceTarget(const ZeVector* point);
// Sets the trace parameters; the raw form also clears the settling flag.
void CameraSetTraceParams(int enable, float stiffness, float damping, float deadZone, float verticalShare);
void CameraSetTraceParamsRaw(int enable, float stiffness, float damping, float deadZone, float verticalShare);

// Fixed planes (0 = not fixed). The near-plane setters answer the manager (null without one).
CCamCtrlMgr* CkcCtrlMgrSetNearPlane(float nearPlane);
CCamCtrlMgr* CameraClearNearPlane();
void CameraSetFarPlane(float farPlane);
void CameraClearFarPlane();
// Same as CkcCtrlMgrSetNearPlane.
void CameraSetFixedNearPlane(float nearPlane);

// Camera types (see runner/camera_types.h).
void CameraChangeType(int32_t type, float blendFrames);
// The current type; 0 without a manager.
int32_t CameraGetType();
// The type object of 0..9; null otherwise or without a manager.
CCameraTypeBase* CameraGetTypeObject(int32_t type);
// Start / CaptureCamera of the current type; nothing while the previous type is 1 or when the
// current slot is empty.
void CameraRestartType();
void CameraCaptureType();

// Sets or clears the camera clip blended into camera 8 in mode 5; answers the manager.
CCamCtrlMgr* CameraSetAnimation(CameraAnimation* animation);
