// Depth of field and aura: two screen filters queued into an environment that blur the bound
// frame at half size and blend the result back by depth. Main thread only; the work textures are
// process-wide and shared by all environments.
#pragma once

#include <cstdint>

class ZeEnv;
class ZeFBOFrameBuffer;
class ZeTextureSurface;

// One work buffer of the filters: a frame buffer over a colour and a resolve surface (all null
// until created).
struct ZeWorkBuffer {
    ZeTextureSurface* color = nullptr;
    ZeTextureSurface* resolve = nullptr;
    ZeFBOFrameBuffer* frame = nullptr;
};

// Depth-of-field parameters (52 bytes, copied when queued). a..d are view distances: blur fully
// reached towards the camera, near and far end of the sharp band, blur fully reached away.
struct ZeDofParams {
    int32_t unused;
    float a, b, c, d;
    float gauss[8]; // "GaussFactor"
};
static_assert(sizeof(ZeDofParams) == 52, "depth-of-field parameter block");

// Aura parameters (60 bytes, copied when queued).
struct ZeAuraParams {
    float border; // view distance; everything nearer glows
    int32_t unused;
    float rate_cur, rate_old;
    float r, g, b;
    float gauss[8];
};
static_assert(sizeof(ZeAuraParams) == 60, "aura parameter block");

// Queue the filter into `env` (null: nothing): 1, or 0 when the entry work area or the draw list
// is exhausted or params is null. The entry draws in every pass but pass 1, then clears the bound
// target's depth to 1.0.
int ZeEnvQueueDepthOfField(ZeEnv* env, const ZeDofParams* params);
int ZeEnvQueueAura(ZeEnv* env, const ZeAuraParams* params);

// The filters, applied to the bound frame buffer: print their failure message through the debug
// output and leave the frame as drawn so far when something is missing.
void ZeDrawDepthOfField(const ZeDofParams* params);
void ZeDrawAura(const ZeAuraParams* params);

// The depth of view distance `x` under the projection `proj` (16 floats, KX order): with
// depth-of-field scaling (aura = 0, s = 1) or aura scaling (aura != 0, s = 5).
float ZeViewDepth(const float* proj, float x, int aura);
// Blur rates of the composition: 1 / (b - a) when a < b, else 1e24 (a hard edge); likewise
// 1 / (d - c) for the far side.
void ZeDofBlurRates(float a, float b, float c, float d, float* near_rate, float* far_rate);
// Size of the half-size work buffers of both filters for a frame of width x height.
void ZeDofBufferSize(uint32_t width, uint32_t height, uint32_t* out_width, uint32_t* out_height);

// q = x * 65536 truncated; high = (q >> 8) / 255, low = (q & 0xFF) / 255; answers q / 65536.
float ZeDepthTo16(float x, float* high, float* low);
// Focus band encoding: out1..out4 = "AlphaOffset", "AlphaSlope", "BlueOffset", "BlueSlope".
void ZeFocusParams(float near_depth, float far_depth, float* out1, float* out2, float* out3, float* out4);

// The aura's glow history: answers the frame buffer index (3 or 4) of the current glow and flips
// the history index. Starts at 3 after ZeAuraReleaseTextures.
int32_t ZeAuraTakeHistory();
int32_t ZeAuraHistoryIndex();

// One blur direction (record 12 or 13) of `source` into `target` with 8 weights (null: the
// record's own): 1, or 0 when the record is not loaded, the source has no texture or `target`
// cannot be bound (error 94; the previous frame buffer is bound again).
int ZeGaussPass(ZeFBOFrameBuffer* target, ZeTextureSurface* source, const float* weights, int32_t record);
// Plain copy of `source` over `target`: 1, or 0 ("Aura copy failed!!").
int ZeCopySurface(ZeFBOFrameBuffer* target, ZeTextureSurface* source);
// Blends `blurred` over the bound frame by the depth copy with the depths a..d; nothing when the
// bound frame buffer, its depth surface or the depth copy is missing.
void ZeDofCompose(ZeTextureSurface* blurred, float a, float b, float c, float d);
// The glow mask of everything nearer than `border` (a depth) into `target`: 1, or 0.
int ZeAuraDepthMask(ZeFBOFrameBuffer* target, ZeTextureSurface* depth, float border);
// Mixes the coloured glows over the bound frame: 1, or 0 when something is missing.
int ZeAuraCompose(ZeTextureSurface* sharp, ZeTextureSurface* mask, ZeTextureSurface* current,
                  ZeTextureSurface* previous, const ZeAuraParams* params);
// Draws `surface` over the whole bound frame buffer, unblended.
void ZeShowSurface(ZeTextureSurface* surface);
// A four-tap blur of radius `radius` (pixels of the source) through record 0: 1, or 0.
int ZeBlurPass4(ZeFBOFrameBuffer* target, ZeTextureSurface* source, float radius);

// The work buffers (depth of field 0-2, aura 0-4; null outside), for inspection.
const ZeWorkBuffer* ZeDofWorkBuffer(int32_t index);
const ZeWorkBuffer* ZeAuraWorkBuffer(int32_t index);

// Free the work textures; ZeDofResetGlobals forgets them without freeing.
void ZeDofReleaseTextures();
void ZeDofResetGlobals();
void ZeAuraReleaseTextures();
// The aura table at fixed sizes (640 x 480 and four 320 x 240) with history index 0.
void ZeAuraCreateFixedTextures();
