// Screen filters and bloom: full-screen effects over the frame buffer bound when the
// environment's draw list is played. Main thread only.
#pragma once

#include "oxmere/ox_base.h"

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

class ZeFBOFrameBuffer;

// The caller's bloom settings; a tap is (offset in pixels, weight).
struct ZeBloomSettings {
    int32_t dark;      // non-zero: extract dark pixels instead of bright ones
    float lum_bias;    // "LumBias"
    uint32_t color;    // compose colour 0xRRGGBBAA; alpha used up to 96
    int32_t h_count;
    const float* h_taps;
    int32_t v_count;
    const float* v_taps;
};

// The bloom's work textures: FBO1 (w/2, h/2), FBO2 (w/4, h/2), FBO3 (w/4, h/4), each with a
// colour and a resolve surface and no depth.
struct ZeBloomTextureSet {
    ZeBloomTextureSet* prev;
    ZeBloomTextureSet* next;
    uint32_t width, height, format;
    ZeFBOFrameBuffer* fbo[3];
    ZeTextureSurface* color[3];
    ZeTextureSurface* resolve[3];
};

// The parameters a bloom draws with (kind 4).
struct ZeBloomBlock {
    ZeBloomSettings settings;
    ZeBloomTextureSet* textures;
    int32_t blend_mode;   // 4 additive, other alpha blending
    int32_t unsupported;  // non-zero: library error 119 instead of composing
    float h_scale, v_scale;
    float source[4];      // left, top, right, bottom, fractions of the frame
    float destination[4]; // fractions of the back buffer
};

// Creates the three frame buffers for a width x height frame and puts the set at the head of the
// global list: 1, or 0 (prints "qvbCreateBloomTexture: Cannot CreateTexture().", nothing is kept)
// when a surface is missing. The format is recorded; surfaces are render textures.
int ZeBloomCreateTextures(ZeBloomTextureSet* set, uint32_t width, uint32_t height, uint32_t format);
// Unlinks the set and destroys its frame buffers and surfaces; a set never created is left alone.
void ZeBloomDestroyTextures(ZeBloomTextureSet* set);

// Binds `frame_buffer`: 1, or library error 94 and 0 when it is null or binding fails.
int ZeFBOBind(ZeFBOFrameBuffer* frame_buffer);
// Unbinds the current frame buffer (stored in *previous) and binds `target`; when that fails the
// previous one is bound again. 0 also when nothing was bound.
int ZeFBOSwitchTo(ZeFBOFrameBuffer** previous, ZeFBOFrameBuffer* target);

// Owns the bloom's work textures and queues the bloom. Main thread only.
class ZeBloomFilterKXGL : public OxBase {
public:
    // Sets the defaults and reports library error 119; creates no textures (the filter queues
    // nothing).
    ZeBloomFilterKXGL();
    // Sets the defaults, reports library error 119 when `flag` is non-zero, then creates the
    // textures for the library frame buffer's colour surface; marked failed without a frame
    // buffer or when creation fails.
    explicit ZeBloomFilterKXGL(int32_t flag);
    ~ZeBloomFilterKXGL() override;
    ZeBloomFilterKXGL(const ZeBloomFilterKXGL&) = delete;
    ZeBloomFilterKXGL& operator=(const ZeBloomFilterKXGL&) = delete;

    // Queue kind 4 with a copy of the settings and taps: 0 when the filter failed, settings is
    // null or there is no environment (null means the current one), else ZeEnvQueueFilter's
    // answer. Null rectangles and scales take the defaults.
    int Queue(const ZeBloomSettings* settings, int32_t blend_mode, ZeEnv* env, const float* source,
              const float* scales);
    int QueueTo(const ZeBloomSettings* settings, int32_t blend_mode, ZeEnv* env, int32_t unsupported,
                const float* destination);

    ZeBloomBlock m_Block;
    ZeBloomTextureSet m_Textures;

private:
    void SetDefaults();
};
