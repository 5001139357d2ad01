// The camera offset of the drawing node types: a world matrix moved along the direction of the
// camera's position, in the spangle's local axes.
#pragma once

// Nothing when |offset| is not above 1e-7 or there is no camera.
void SglApplyCameraOffset(float* world, float offset);
