// Steps of the library that belong to parts not written yet: the render environments, the lights,
// the debug text, the shader passes, and the model library's draw settings, statistics,
// per-instance materials, node queries and projected-texture slots. Each is a no-op (or answers
// its start-up value) in ze_pending.cpp until its own source replaces it.
#pragma once

#include <cstdint>

struct kxObject;
struct kxMotion;
struct kxTexList;
struct kxTextureRecord;

// ---- render environments, lights, debug text, shader passes --------------------------------

// Clears the current environment and the environment list: 1, or 0.
int ZeEnvReset();
// Runs every environment's end of frame in list order.
void ZeEnvEndFrameAll();
// Light system start and shutdown: 1, or 0.
int ZeLightsReset();
int ZeLightsShutdown();
// Clears the open-pass state.
void ZeShaderPassReset();
// Clears the debug-text state (offset (0, 0), scale (1, 1)): 1, or 0.
int ZeDebugTextReset();
void ZeDebugTextSetup(void* char_buffer, void* format_buffer, int32_t char_size, int32_t format_size,
                      int32_t char_capacity);
void ZeDebugTextShutdown();
// Hands the frame's text to the printer.
void ZeDebugTextFlush();
// Empties the debug-text state stack (frame begin); 1 when it is not empty (frame end check).
void ZeDebugTextClearStack();
int ZeDebugTextStackInUse();

// ---- the model library's draw settings -----------------------------------------------------

void ZeKxSetFogSwitch(int32_t on);
void ZeKxSetFogColour(float r, float g, float b);
void ZeKxSetFogRange(float start, float end);
void ZeKxSetFogDensity(float density);
void ZeKxSetStageOffsetOverride(int32_t kind, int32_t mode, float u, float v);
void ZeKxSetStageBiasOverride(int32_t kind, int32_t mode, float bias);
void ZeKxSetMaterialCallback(void* callback);
void ZeKxSetRejectedMeshCallback(void* callback);

// ---- the model library's statistics, materials and node queries ----------------------------

// Adds one object's nine totals (objects, mesh sets, nodes, header word 52, indices, strips,
// meshes, materials, header word 64) to `totals`.
void ZeKxCountObjectStats(int32_t* totals, const kxObject* object, const uint32_t* hide_flags,
                          uint32_t type_mask);
// Bytes of a per-instance material set for the object and motion (0: none can be made).
uint32_t ZeKxCalcMaterialInstanceSize(const kxObject* object, const kxMotion* motion);
void ZeKxCopyMaterialInstance(void* block, const kxObject* object, const kxMotion* motion);
void ZeKxEvalMaterialMotion(void* instance_set, const kxObject* object, const kxMotion* motion, float frame);
// The world matrix of one node under a motion at a frame (identity root when null): 1, or 0.
int ZeKxCalcNodeMotionMatrix(float* out, const kxObject* object, int32_t node, const kxMotion* motion,
                             float frame, const float* root);

// ---- the model library's projected-texture slots -------------------------------------------

// Writes the projected-texture form of a 13-word sampler record.
void ZeKxInitProjTexParam(int32_t* record);
// Copies a texture record, a matrix, a colour and a sampler record into projected slot 0 or 1.
void ZeKxSetProjTexture(int32_t slot, const kxTextureRecord* record, const float* matrix, float r, float g,
                        float b, const int32_t* sampler);
