/*
 * Translates script calls into calls on the camera control functions, the shake manager or the
 * game camera itself, adapting argument types and units on the way. It keeps no state of its own.
 * Calls that name a motion bank tell the stage-script checker about it before the motion starts.
 */
#include "runner/camera_script.h"

#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "script/check_stage_script.h"
#include "zerith/ze_camera.h"

namespace {

constexpr float kControlBlendFrames = 10.0f;

ZeCamera* GameCamera() { return CameraTableGetCamera(CAM_ID_Game); }

// One component of the game camera's eye (target false) or target; 0 without the camera.
float GameCameraComponent(bool target, int axis) {
    // The camera is looked up afresh on each call, so no pointer is held between script calls. An
    // axis other than 0 or 1 reads z.
    ZeCamera* camera = GameCamera();
    if (camera == nullptr) {
        return 0.0f;
    }
    const ZeVector* v = target ? camera->GetTarget() : camera->GetPosition();
    if (v == nullptr) {
        return 0.0f;
    }
    return axis == 0 ? v->x : axis == 1 ? v->y : v->z;
}

}  // namespace

void CameraSetControlMode(int32_t mode) { CameraChangeControlMode(mode, kControlBlendFrames); }

void CameraResetControlMode() { CameraChangeControlMode(CAMCTRL_SLEEP, kControlBlendFrames); }

void CameraSetMotion(int32_t bank, int32_t motion, bool loop, float blend) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_AccessBank(bank);
    }
    // The blend goes on in frames as given, unlike in CameraSetType, which multiplies its value by
    // 60.
    CameraStartMotion(bank, motion, blend, loop ? 1 : 0, nullptr);
}

// Dropping the motion object, by passing null, is how a running motion is ended.
void CameraResetMotion() { CameraSetMotionObject(nullptr); }

float CameraGetMotionFrame() { return CameraMotionFrame(); }

void CameraSetMotionFrame(float frame) { CameraJumpMotionFrame(frame); }

float CameraGetMaxMotionFrame() { return CameraMotionEndFrame(); }

// Reaching the end frame exactly already counts as ended, and so does the case where both frames
// read 0.
bool CameraIsMotionEnd() { return CameraMotionFrame() >= CameraMotionEndFrame(); }

void CameraSetOffsetMotion(int32_t bank, int32_t motion, float speed, bool loop) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_AccessBank(bank);
    }
    CameraStartOffsetMotion(bank, motion, speed, loop ? 1 : 0);
}

bool CameraIsOffsetMotionEnd() { return CameraOffsetMotionFrame() >= CameraOffsetMotionEndFrame(); }

// Only the amplitude and the duration come from the script; the remaining shake parameters are
// fixed here. The frame count is an integer in the script call and is converted to float for the
// manager.
void CameraSetShake(float x, float y, float z, int32_t frames, float, float) {
    if (g_pCamCtrlMgr != nullptr) {
        const ZeVector amplitude{x, y, z, 1.0f};
        g_pCamCtrlMgr->StartShake(static_cast<float>(frames), amplitude, 512, 6, 0.0f);
    }
}

void CameraSetCameraPos(float x, float y, float z) {
    if (ZeCamera* camera = GameCamera()) {
        camera->SetPosition(x, y, z);
    }
}

void CameraSetTargetPos(float x, float y, float z) {
    if (ZeCamera* camera = GameCamera()) {
        camera->SetTarget(x, y, z);
    }
}

void CameraSetUpVector(float x, float y, float z) {
    if (ZeCamera* camera = GameCamera()) {
        camera->SetUpVector(x, y, z);
    }
}

float CameraGetCameraPosX() { return GameCameraComponent(false, 0); }
float CameraGetCameraPosY() { return GameCameraComponent(false, 1); }
float CameraGetCameraPosZ() { return GameCameraComponent(false, 2); }
float CameraGetCameraTgtX() { return GameCameraComponent(true, 0); }
float CameraGetCameraTgtY() { return IsCheckStageScriptEnabled() ? 0.0f : GameCameraComponent(true, 1); }
float CameraGetCameraTgtZ() { return GameCameraComponent(true, 2); }

void CameraAddTarget(float x, float y, float z) {
    const ZeVector point{x, y, z, 1.0f};
    CameraAddTraceTarget(&point);
}

// A script value of 0.2 becomes a blend of 12 frames.
void CameraSetType(int32_t type, float blend) { CameraChangeType(type, blend * 60.0f); }
