// Setters of the blur manager kept beside the scene's draw helpers. Each does nothing without a
// blur manager. Main thread only.
#pragma once

class CBlurMgr;

// Current and target strength of the given manager = strength; nothing for a null manager.
void SceneBlurSetStrength(CBlurMgr* mgr, float strength);
// The global manager's target strength and its approach rate (strength per game-speed frame).
void SceneBlurSetTarget(float target, float rate);
// Starts a timed blur on the global manager lasting the given number of frames.
void SceneBlurStartTimed(float frames);
