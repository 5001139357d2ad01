// Screen filters and bloom: full-screen effects over the frame buffer bound when the
// environment's draw list is played. Main thread only.
#pragma once

#include <cstdint>

class ZeEnv;

// Filter kinds.
enum : int32_t {
    ZE_FILTER_INVERSE_BRIGHTNESS = 0,
    ZE_FILTER_DISTORTION = 1,
    ZE_FILTER_BLOOM = 4,
    ZE_FILTER_MONOCHROME = 5,
    ZE_FILTER_SEPIA = 6,
    ZE_FILTER_LAPLACIAN = 18,
};

// One queued filter (in the entry work area until the frame ends).
struct ZeFilterRecord {
    int32_t kind;
    void* params; // null when the kind takes none
};

class ZeTextureSurface;

// Distortion parameters (kinds 1-3); the map pointer takes the last word's place.
struct ZeDistortionParams {
    float scale_u, scale_v;
    float one;        // forced to 1.0 for kind 1
    int32_t flag;     // low byte forced to 0 for kind 1
    float corners[8]; // map (u, v) for the screen corners (0, 0), (1, 0), (0, 1), (1, 1)
    ZeTextureSurface* map;
};

// Bytes of parameters each kind copies when queued; 0 for a kind queued without parameters.
// Kind 4 (bloom) is sized by its taps and answers 0 here.
uint32_t ZeFilterParamSize(int32_t kind);

// Queues a filter: 1, or 0 when no filter record or draw-list entry is left. Kind 0 with a ratio
// of exactly 1.0 (or without parameters) stores none. The entry draws in every pass but pass 1.
int ZeEnvQueueFilter(ZeEnv* env, int32_t kind, const void* params);

// Applies a queued filter to the bound frame buffer by kind; kinds 2 and 3 report library error
// 119; a kind whose shader record is empty, or no bound frame buffer, draws nothing.
void ZeFilterDraw(const ZeFilterRecord* record);

// The distortion's "TransUV": the affine map from screen texture coordinates to map coordinates
// through the corners (0, 0), (1, 0), (0, 1); `corners` holds the four (u, v) pairs for (0, 0),
// (1, 0), (0, 1), (1, 1) (the last unused). out = (T00, T10, T20, T01, T11, T21).
void ZeDistortionTransUV(const float* corners, float* out);

// A blur tap offset scaled: unchanged at scale exactly 1.0, else rounded to the nearest integer
// with halves away from zero.
float ZeBloomTapOffset(float offset, float scale);
// One group of up to four taps (offset, weight pairs) for a pass over a target of width x height:
// tex_offset gets the 8 floats (dx / w, dy / h), gauss the 4 weights; missing taps are zero.
void ZeBloomTapGroup(const float* taps, int32_t count, float scale, int vertical, float width, float height,
                     float* tex_offset, float* gauss);
// Sizes of the bloom's three frame buffers for a w x h frame: (w/2, h/2), (w/4, h/2), (w/4, h/4).
void ZeBloomBufferSizes(uint32_t width, uint32_t height, uint32_t* sizes);
// The compose colour's alpha byte limited to 96 (colour word 0xRRGGBBAA).
uint32_t ZeBloomComposeColor(uint32_t color);
