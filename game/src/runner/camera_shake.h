// The camera tremor that the control manager lays over the camera it has just placed: a decaying
// up-and-down tilt about the eye that puts the camera back when it ends. One record per control
// state; the manager starts it (scripts, player manager) and steps it once per frame after the
// look-at trace, and also on the held camera while the game is paused at levels 1 and 2.
// Main thread only.
#pragma once

#include "runner/cam_ctrl_mgr.h"

#include <cstdint>

class ZeCamera;

// The only pattern with a behaviour of its own; other kinds end without moving the camera.
constexpr int32_t CAMSHAKE_KIND_TILT = 6;
// Duration of a shake that runs until stopped.
constexpr float CAMSHAKE_ENDLESS = -1.0f;

// Starts a shake on the state whose control mode is `mode`, or stops the running one when
// `duration` is 0 (a stop that names kind 6 puts the camera back at the saved pose, unless the
// mode is 2 or the running shake had no end). A start while disabled does nothing. The camera
// may be null (nothing is saved or restored then). Answers 1.
int CamShakeStart(CamShake* shake, ZeCamera* camera, int32_t mode, float duration, const ZeVector& amplitude,
                  int32_t roll, int32_t kind, float delay);

// One frame of the running shake on the camera of a state in control mode `mode`; nothing
// without a camera or while inactive. Time is the game-speed frame delta.
void CamShakeUpdate(CamShake* shake, ZeCamera* camera, int32_t mode);

// The shake record itself is CamShake of runner/cam_ctrl_mgr.h (one per control state); the
// manager's StartShake and UpdateShake are defined with these two.
