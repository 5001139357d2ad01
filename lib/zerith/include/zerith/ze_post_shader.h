// The post-effect shader set: a fixed table of vertex/pixel shader pairs compiled from source
// files at start-up, their constant tables and the constant handles the screen filters set.
//
// Sources are read through the file server under the device name "zekx_shader+", which
// ZePostShadersLoad assigns to the given directory. Every vertex shader's entry is "main"; pixel
// entries are named per record (record 9 compiles "MonoChrome.ps" with entry "Sepia").
//
// The sources draw the filters' quad of 2D vertices (position in pixels, colour, one coordinate
// pair). Records 12 and 13 place it by its position through their vertex constants (clip x =
// x WIDTH - 1, clip y = 1 - y HEIGHT); every other record places it by its texture coordinates,
// (0, 0)-(1, 1) covering the whole bound target. Textures: the source on unit 0 everywhere; the
// distortion map on 1 (record 3); the blurred frame on 1 and the depth copy (red) on 2 (record
// 20); the mask on 1, the current glow on 2 and the previous glow on 3 (record 35). Depths are
// read from the red channel.
//
// A record the loader does not fill stays empty (null shaders, no tables, null handles); a failed
// pair leaves only its own record empty. A constant the compiler removed as unused gives a null
// handle, and setting a null handle does nothing. Process-wide state; main thread only.
#pragma once

#include "platform/gfx.h"

#include <cstdint>

// The device name the sources are read under.
constexpr const char* kZePostShaderDevice = "zekx_shader+";

constexpr int32_t kZePostShaderRecordCount = 36;
// Handle slots per shader stage of a record.
constexpr int32_t kZePostShaderSlotCount = 8;

// Records of the loaded set.
enum : int32_t {
    kZePostBlur = 0,
    kZePostFocus2 = 1,
    kZePostInverseBrightness = 2,
    kZePostDistortion = 3,
    kZePostGetBrightPixel = 5,
    kZePostGetDarkPixel = 6,
    kZePostSupersample4Tap = 7,
    kZePostMonoChrome = 8,
    kZePostSepia = 9,
    kZePostGaussH = 12,
    kZePostGaussV = 13,
    kZePostDoF = 20,
    kZePostLaplacian = 21,
    kZePostGetDepth = 34,
    kZePostAuraCompose = 35,
};

// Pixel-table handle slots, by record.
enum : int32_t {
    // record 0
    kZePostBlurTexOffset = 0,
    // record 1
    kZePostFocus2AlphaOffset = 0,
    kZePostFocus2AlphaSlope = 1,
    kZePostFocus2BlueOffset = 2,
    kZePostFocus2BlueSlope = 3,
    // record 2
    kZePostInvRatio = 0,
    // record 3
    kZePostScaleU = 0,
    kZePostScaleV = 1,
    kZePostTransUV = 2,
    // records 5, 6
    kZePostLumBias = 0,
    // record 7
    kZePostTapTexOffset = 0,
    kZePostTapGaussFactor = 1,
    // records 8, 9
    kZePostRate = 0,
    // records 12, 13
    kZePostGaussWidth = 0,
    kZePostGaussHeight = 1,
    kZePostGaussWidth8 = 2,
    kZePostGaussHeight8 = 3,
    kZePostGaussFactor = 4,
    // record 20 (slots 0, 1 stay empty)
    kZePostFocusDepthMin = 2,
    kZePostFocusDepthMax = 3,
    kZePostBlurRateNear = 4,
    kZePostBlurRateFar = 5,
    // record 21
    kZePostLaplacianWidth = 0,
    kZePostLaplacianHeight = 1,
    // record 34
    kZePostDepthBorder = 0,
    // record 35 (slots 0-2 stay empty)
    kZePostRateCur = 3,
    kZePostRateOld = 4,
    kZePostAuraR = 5,
    kZePostAuraG = 6,
    kZePostAuraB = 7,
};

// Vertex-table handle slots of records 12 and 13.
enum : int32_t {
    kZePostGaussVertexWidth = 0,
    kZePostGaussVertexHeight = 1,
};

// One constant handle with the value stored for it at load time (0 when none).
struct ZePostShaderConstant {
    plat::GfxHandle handle;
    float value;
};

struct ZePostShaderEntry {
    plat::GfxVertexShader* vertex_shader;
    plat::GfxPixelShader* pixel_shader;
    plat::GfxConstantTable* vertex_table;
    plat::GfxConstantTable* pixel_table;
    ZePostShaderConstant vertex_constants[kZePostShaderSlotCount];
    ZePostShaderConstant pixel_constants[kZePostShaderSlotCount];
};

// Assigns "zekx_shader+" to `directory` and compiles the set in its fixed order (records 8, 9,
// 0, 3, 1, 2, 5, 6, 7, 12, 13, 20, 21, 34, 35), then looks up each record's constants and stores
// the blur records' precomputed values from the back-buffer size. Records already loaded are
// released first. Needs the model library's device. Answers 0 for a null directory, else the
// number of records whose pair compiled (15 when everything loaded). The file kit takes the
// directory relative to the working directory.
int32_t ZePostShadersLoad(const char* directory);

// Compile one stage of `record` from `file_name` under "zekx_shader+" with `entry`: 1 on success
// (the shader and its constant table are stored in the record, replacing what was there), 0 when
// the file does not open, does not compile or the device refuses the shader.
int ZeCompileVertexShader(int32_t record, const char* file_name, const char* entry);
int ZeCompilePixelShader(int32_t record, const char* file_name, const char* entry);

// Releases every shader and constant table of the set and clears all records.
void ZePostShadersUnload();

// The record at `index` (0-35; the caller keeps it in range).
ZePostShaderEntry* ZePostShaderRecord(int32_t index);

// 1 when both shaders of the record exist (a filter draws only then); 0 otherwise or out of range.
int ZePostShaderReady(int32_t index);
