// The look-at trace: turns the camera's line of sight, without moving the eye, toward the average
// of the frame's most important look targets with a damped spring and a dead zone; switched off,
// it springs back to where the control mode points the camera and goes quiet. Time comes from
// stopwatch channel 1, at most 0.05 seconds a step. The record is CamTrace of
// runner/cam_ctrl_mgr.h (one per control state); the manager's UpdateTrace is defined here.
// Main thread only.
#pragma once

#include "runner/cam_ctrl_mgr.h"

#include <cstdint>

class ZeCamera;

// Longest time step of the spring, in seconds.
constexpr float CAMTRACE_MAX_STEP = 0.05f;

// Appends a look target of priority 1; it lives until the next trace step.
void CamTraceAddTarget(CamTrace* trace, const ZeVector& point);
// Sets the enabled flag and the spring's parameters; `raw` also clears the settling flag, so a
// disabled trace stops at once.
void CamTraceSetParams(CamTrace* trace, int enable, float stiffness, float damping, float deadZone,
                       float verticalShare, bool raw);
// Sets the last stopwatch reading to now, so the next step does not span the frames in between.
void CamTraceResetClock(CamTrace* trace);
// One spring step on the camera as the control mode left it (its target is set to the traced
// look point); empties the targets. Nothing without a camera. Does not look at the top-level
// mode: CCamCtrlMgr::UpdateTrace runs it only in the game mode.
void CamTraceStep(CamTrace* trace, ZeCamera* camera);
