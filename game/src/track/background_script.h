// The background part creators as the scripts call them: the placement as six numbers (position,
// then rotation in degrees). While the stage-script checker runs they create nothing and record
// the entity and its model bank with the checker instead: BackgroundAdd and
// BackgroundAddShadowCaster replace a record of the same id silently, the others report it.
// Main thread only.
#pragma once

#include <cstdint>

void BackgroundAdd(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx, float ry,
                   float rz);
void BackgroundAddObj(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx, float ry,
                      float rz);
void BackgroundAddShadowCaster(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx,
                               float ry, float rz);
void BackgroundAddSky(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx, float ry,
                      float rz);
void BackgroundAddReflectObject(int32_t id, int32_t bank, int32_t object, int32_t kind, float x, float y,
                                float z, float rx, float ry, float rz);
void BackgroundAddChangeTexObject(int32_t id, int32_t bank, int32_t object, int32_t texture, int32_t slot,
                                  float x, float y, float z, float rx, float ry, float rz);
