// Render-layer helpers shared by the scene objects' draw code. A layer is a render environment;
// each setter first detaches the layer's current render attribute for writing, so the change
// stays with this layer's record. Every function ignores a null layer (getters then answer 0).
// Main thread only.
#pragma once

#include "zerith/ze_renderstate.h"

#include <cstdint>

class ZeEnv;

// Makes the environment the current drawing layer (together with its framework environment and
// so its light set); returns 1. A null environment clears the current layer.
int SceneSetCurrentLayer(ZeEnv* env);

void SceneLayerSetColour(ZeEnv* env, float r, float g, float b, float a);
void SceneLayerSetRed(ZeEnv* env, float r);
void SceneLayerSetGreen(ZeEnv* env, float g);
void SceneLayerSetBlue(ZeEnv* env, float b);
void SceneLayerSetAlpha(ZeEnv* env, float a);
void SceneLayerSetPriority(ZeEnv* env, int16_t priority);
// The mode byte: 3 alpha blending, 4 additive.
void SceneLayerSetMode(ZeEnv* env, uint8_t mode);
// The per-material draw callback, the rejected-mesh callback and the render value (the attribute
// words that follow the fog settings).
void SceneLayerSetDrawWords(ZeEnv* env, ZeMeshCallback material, ZeMeshCallback rejected, float value);
// flags = (flags AND keep) OR set.
void SceneLayerModifyFlags(ZeEnv* env, uint32_t keep, uint32_t set);
// Shader constant n of the layer; nothing when n is not below the layer's constant count.
void SceneLayerSetShaderConst(ZeEnv* env, int32_t n, float x, float y, float z, float w);

// Writes the four colour words (any output may be null).
void SceneLayerGetColour(ZeEnv* env, float* r, float* g, float* b, float* a);
float SceneLayerGetAlpha(ZeEnv* env);
int16_t SceneLayerGetPriority(ZeEnv* env);
uint8_t SceneLayerGetMode(ZeEnv* env);
uint32_t SceneLayerGetFlags(ZeEnv* env);
void SceneLayerGetDrawWords(ZeEnv* env, ZeMeshCallback* material, ZeMeshCallback* rejected, float* value);
