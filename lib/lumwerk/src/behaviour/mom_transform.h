// Angle steps shared by the transform behaviours.
#pragma once

#include <cstdint>

// The 16-bit angle of degrees (above 360 reduced by whole turns; NaN and out of range defined).
int32_t MomAngle(float degrees);
// Premultiplies turns about Z, then Y, then X by the degrees of each (zero angles skipped).
void MomPreRotateDegrees(float* m, const float* degrees);
class LwkSpangle;
// The time of a record's time-source word: 1 core time, 2 stamped core time, 3 the parent's core
// time, other values 0.
float MomSourceTime(LwkSpangle* spangle, int32_t source);
// A camera-space point in world space (through the inverse of the current view matrix), and a
// camera-space offset turned into world space (dot products with the view matrix rows). Both
// answer false, leaving `out` alone, without an environment.
bool MomCameraPoint(const float* v, float* out);
bool MomCameraOffset(const float* v, float* out);
