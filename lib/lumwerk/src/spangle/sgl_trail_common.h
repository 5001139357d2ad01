// Helpers shared by the trail, bolt and 2D node types.
#pragma once

#include <cstdint>

// Moves a world matrix along the direction of the camera's position, in the spangle's local
// axes. Nothing when |offset| is not above 1e-7 or there is no camera.
void SglApplyCameraOffset(float* world, float offset);

// An alpha factor from a loaded or computed value: truncated and held to 0-255; NaN gives 0.
uint32_t SglAlphaFactor(float value);
