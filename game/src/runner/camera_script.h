// The camera functions behind the script interface that are not plain camera-control calls. Each
// does nothing (getters: 0) without the camera control manager or the game camera. Main thread
// only.
#pragma once

#include <cstdint>

// Control mode `mode` (CameraResetControlMode: 0), blended over 10 frames.
void CameraSetControlMode(int32_t mode);
void CameraResetControlMode();

// Camera motion `motion` of bank `bank`, looping or not, blended over `blend` frames. While the
// stage-script checker runs the bank access is reported to it first; the motion still starts.
void CameraSetMotion(int32_t bank, int32_t motion, bool loop, float blend);
void CameraResetMotion();
float CameraGetMotionFrame();
void CameraSetMotionFrame(float frame);
float CameraGetMaxMotionFrame();
bool CameraIsMotionEnd();

// Offset motion (added to the camera's placement), reported like CameraSetMotion.
void CameraSetOffsetMotion(int32_t bank, int32_t motion, float speed, bool loop);
// True when the offset motion is at or past its end (also without a manager).
bool CameraIsOffsetMotionEnd();

// A shake of the amplitude (x, y, z) over `frames` frames when shakes are allowed; the last two
// values are taken and not used.
void CameraSetShake(float x, float y, float z, int32_t frames, float fifth, float sixth);

// The game camera's eye, target and up vector.
void CameraSetCameraPos(float x, float y, float z);
void CameraSetTargetPos(float x, float y, float z);
void CameraSetUpVector(float x, float y, float z);
float CameraGetCameraPosX();
float CameraGetCameraPosY();
float CameraGetCameraPosZ();
float CameraGetCameraTgtX();
// 0 while the stage-script checker runs.
float CameraGetCameraTgtY();
float CameraGetCameraTgtZ();

// Adds the point as a target of the camera's trace.
void CameraAddTarget(float x, float y, float z);

// Switches to camera type `type`, blended over `blend` x 60 frames; nothing when it is current.
void CameraSetType(int32_t type, float blend);
