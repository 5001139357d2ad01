// The library's render-state block and small library utilities.
//
// The block holds settings that apply to everything drawn after them: fog, the stencil test,
// per-channel texture offsets, a mipmap bias, two per-mesh callbacks of the model drawer and
// bits of the global model-draw flags. Setters only change the block and mark it dirty;
// ZeRenderStateApply pushes it into the model library when it is dirty, and every draw callback
// calls it before drawing.
//
// Texture channels must lie in 0-19 and switch indexes in 0-2; other values are ignored. Main
// thread only; the block, the frame hooks and the applied bit are plain globals.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

class ZeFBOFrameBuffer;
class ZeTextureUnit;
struct kxChunkArea;
struct kxDrawBlock;

// A per-mesh callback of the model drawer.
typedef int32_t (*ZeMeshCallback)(kxDrawBlock* block);

constexpr int ZE_TEXTURE_CHANNELS = 20;

// The block, in word order (callbacks are native pointers).
struct ZeRenderState {
    float texture_offsets[ZE_TEXTURE_CHANNELS][2]; // words 0-39: (u, v) per channel
    int32_t fog_on;                                // 40
    uint32_t fog_colour;                           // 41: 0x00RRGGBB
    int32_t switches[6];                           // 42-44 stored inverted, 45-47 booleans
    float fog_start;                               // 48
    float fog_end;                                 // 49
    float fog_scale;                               // 50
    int32_t stencil_func;                          // 51: 0-6, other = always
    int32_t stencil_op;                            // 52: 1 increment, 2 decrement, 3 replace, other keep
    uint32_t stencil_ref;                          // 53
    uint32_t stencil_mask;                         // 54
    ZeMeshCallback material_callback;              // 55
    ZeMeshCallback rejected_mesh_callback;         // 56
    float mipmap_bias;                             // 57: 0 = none
    uint32_t draw_flag_low;                        // 58: bit 0x800
    uint32_t draw_flag_high;                       // 59: bits 0x3FFFC00
    uint32_t draw_flag_byte;                       // 60
};

// The block as it stands (for inspection).
const ZeRenderState* ZeGetRenderState();
// 1 when the block was pushed since its last change.
int ZeRenderStateIsApplied();

void ZeSetFogColor(const ZeColor* colour);
void ZeSetFogColorRGB(int32_t r, int32_t g, int32_t b);
void ZeFogOn();
void ZeFogOff();
// Fog between distances a and b with values c at a and d at b. With a positive span
// g = |b| - |a|: scale = (d - c) / g, start = |a| - c / scale, end = |a| + d / scale; equal values
// (scale 0) keep the scale with start |a| and end |b|. Without a positive span: start |a|, end |b|,
// scale 1.
void ZeSetFogRange(float a, float b, float c, float d);
void ZeSetStencilFunc(int32_t code);
void ZeSetStencilOp(int32_t code);
void ZeSetStencilRef(uint32_t value);
void ZeSetStencilMask(uint32_t mask);
void ZeSetMaterialCallback(ZeMeshCallback callback);
void ZeSetRejectedMeshCallback(ZeMeshCallback callback);
void ZeSetMipmapBias(float bias);
void ZeSetDrawFlagBits(uint32_t low, uint32_t high);
void ZeSetDrawFlagByte(uint32_t value);
void ZeSetTextureOffset(int32_t channel, float u, float v);
void ZeSetAllTextureOffsets(float u, float v);
void ZeSetSwitch(int32_t index, int32_t flag);
void ZeSetSwitches(int32_t a, int32_t b, int32_t c);
void ZeSetSwitchesB(int32_t a, int32_t b, int32_t c);
void ZeRenderStateInvalidate();

// Zeroes the block and its applied bit (library reset), then sets the defaults.
void ZeRenderStateReset();
void ZeRenderStateSetDefaults();
// Pushes the block into the model library when it is not applied.
void ZeRenderStateApply();
void ZeRenderStateApplyFog();

// Device stencil operations for library codes: 1 zero, 2 replace, 3 increment (wrapping),
// 4 decrement (wrapping), 5 invert, anything else keep.
uint32_t ZeStencilOpCode(int32_t code);
void ZeApplyStencilOps(int32_t fail, int32_t zfail, int32_t pass);

// 0xAARRGGBB, each channel x 255 truncated and masked to 8 bits.
uint32_t ZeColorToARGB(const ZeColor* colour);

// Clears colour, depth and stencil of the bound target (or of the frame buffer, bound for the
// clear and then the previous one restored) to the library clear colour, depth 1, stencil 0.
void ZeClearFrame(ZeFBOFrameBuffer* frame_buffer);

// Frame hooks: 32 slots in two lists. Add answers the slot id (1-32), or 0 when none is free.
typedef void (*ZeFrameHook)();
void ZeInitFrameHooks();
void ZeClearFrameHooks();
int32_t ZeAddFrameHookA(ZeFrameHook hook);
int32_t ZeAddFrameHookB(ZeFrameHook hook);
// `slot` is the id Add answered; 1 (0 for an id that names no hook).
int32_t ZeRemoveFrameHook(int32_t slot);
void ZeRunFrameHooksA();
void ZeRunFrameHooksB();

// The texture system's unit count / n-th texture (error 24 and 0 / null without a texture system).
int32_t ZeTextureSystemCount();
ZeTextureUnit* ZeTextureSystemGet(int32_t n);

// The payload of the first chunk of a relocated morph file ("NLIF"); null with library error 55
// for an area of another kind, one without chunks, or a chunk list that does not fit it.
void* ZeMorphDataFromChunk(const kxChunkArea* area);
