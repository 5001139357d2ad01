// The light functions behind the script interface, over the light manager. Each does nothing
// (getters: 0) without the light manager, and while the stage-script checker runs each but the
// angle form of LightSetParallelLight leaves the lights alone (LightSetMotion reports its bank
// access to the checker instead). Main thread only.
#pragma once

#include <cstdint>

void LightInit();
void LightFinish();
// Ambient colour of light scene `group` in the lit environments, over the script fade.
void LightSetGlobalAmbient(int32_t group, float r, float g, float b);
// Parallel light `index` of `group`: colour and direction.
void LightSetParallelLight(int32_t group, int32_t index, float r, float g, float b, float x, float y, float z);
// The same with the direction made from three angles in degrees in rotation order `order`
// (0, 1 or 2; another order changes nothing).
void LightSetParallelLight(int32_t group, int32_t index, float r, float g, float b, int32_t order, int32_t rx,
                           int32_t ry, int32_t rz);
void LightSetPointLight(int32_t group, int32_t index, float r, float g, float b, float x, float y, float z,
                        float a1, float a2);
void LightOff(int32_t group, int32_t index);
void LightSetMotion(int32_t group, int32_t index, int32_t bank, int32_t motion);
void LightResetMotion(int32_t group, int32_t index);
float LightGetMotionFrame(int32_t group, int32_t index);
void LightSetMotionFrame(int32_t group, int32_t index, float frame);
float LightGetMaxMotionFrame(int32_t group, int32_t index);
// A timed effect light: colour, position and the two effect values.
void LightAddEffect(float r, float g, float b, float x, float y, float z, float a1, float a2);
