// Shader passes: groups of immediate primitives (coloured or textured triangles, screen-space
// strips, lines) recorded between ZeShaderPassBegin and ZeShaderPassEnd with one set of pass
// settings (main texture, stage textures, draw mode, shading mode, texture address and filter
// bits, a shader block). A pass is one primitive entry of the current environment's draw list and
// is drawn when the environment's passes play it. Also the draw-list entries through which the
// effect framework's forest players are drawn in order with the other entries.
//
// Contract
// - One pass is open at a time. Begin while one is open reports error 102 and answers 0; every
//   other pass call without an open pass reports error 104 and answers 0; otherwise the calls
//   answer 1. A pass begun and never ended is not drawn.
// - The pass, its nodes and its vertices come from the per-frame work areas (ZeWorkAlloc,
//   ZePrimWorkBegin) and live until the library's frame end. A pass still open at the frame end is
//   dropped (the next Begin opens a new one).
// - Each appender makes (or reuses) a node that copies the pass settings and the shader block as
//   they are at the call, and the batch's model matrix. An append whose vertices do not fit in the
//   primitive work area answers 0 and leaves an empty node, which the next append reuses.
// - Colours are given as 0xAARRGGBB and stored rotated left by 8 bits (0xRRGGBBAA); whatever the
//   stored order, they reach the device as the caller gave them.
// - Drawing a node whose draw mode has no drawer (22 after Begin) reports error 119 per node and
//   draws nothing. Screen-space strips longer than the dynamic vertex buffer holds are drawn in
//   batches that repeat the two vertices before each batch (the strip's winding holds). 3D line
//   segments are clipped against the near plane before the divide by w (no point behind the camera
//   comes out mirrored) and cut where their depth passes 1.0; a segment of zero screen length
//   draws nothing.
// - The pass's entry draws with its own copy of the environment's attribute record, which the
//   shading, address, filter and stage setters change; the environment's current record is not
//   changed by them.
// Main thread only; the open-pass state and the pending forester records are library-wide.
#pragma once

#include "platform/gfx.h"
#include "zerith/ze_math.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_shader_block.h"

#include <cstdint>

class FzkPlayForester;
class ZeEnv;
class ZeLwkEnvEntry;
class ZeTexture;
class ZeTextureSurface;
class ZeTextureUnit;
struct ZeRenderAttr;

// Error codes of the passes.
enum : int {
    ZE_ERR_PASS_REENTERED = 102,
    ZE_ERR_PASS_NOT_OPEN = 104,
};

// Draw modes.
enum : int32_t {
    ZE_PASS_MODE_TEXTURED = 1,        // textured 3D triangle strips through the immediate primitives
    ZE_PASS_MODE_COLOURED = 2,        // coloured 3D triangle strips
    ZE_PASS_MODE_SCREEN_TEXTURED = 3, // screen-space textured strips, per-vertex colour
    ZE_PASS_MODE_SCREEN_COLOURED = 4, // screen-space strips in each primitive's first colour
    ZE_PASS_MODE_LINES_3D = 6,        // 3D line strips as one-pixel screen quads
    ZE_PASS_MODE_LINES_2D = 8,        // screen-space line strips as one-pixel quads
    ZE_PASS_MODE_SHADER = 21,         // as 3 with the block's own shaders, stage textures, constants
    ZE_PASS_MODE_NONE = 22,           // after Begin: nothing is drawn (error 119)
};

constexpr int kZeShaderPassStages = 8;

// The settings a pass holds and every node copies.
struct ZeShaderPassSettings {
    ZeTextureUnit* main_texture;                        // bound for the odd draw modes
    ZeTextureUnit* stage_textures[kZeShaderPassStages]; // sampler stages 1-8 of mode 21
    int32_t highest_stage;                              // 0-7, or -1
    int32_t draw_mode;                                  // ZE_PASS_MODE_*
    int32_t flag;     // group 1 selection; for mode 21 also the model library's shader switch
    int32_t shading_mode; // the attribute's shading mode: 3 alpha blending, 4 additive
    int32_t address_mode; // 3 bits: bit 0 clamps V, bit 1 clamps U
    int32_t filter_mode;  // 3 bits
};

// One primitive batch.
struct ZeShaderPassNode {
    void* vertices;        // converted vertices; null: an empty node
    int32_t count;         // vertices
    int32_t per_primitive; // vertices per primitive
    ZeMatrix matrix;       // the batch's model matrix
    ZeShaderPassNode* next;
    ZeShaderPassSettings settings;
    ZeShaderBlock block;
};

// Stored vertices (primitive work area); colours 0xRRGGBBAA.
struct ZeShaderPassColourVertex {
    float x, y, z;
    uint32_t colour;
};
struct ZeShaderPassTexturedVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct ZeShaderPass {
    int32_t complete; // set by ZeShaderPassEnd
    ZeShaderPassNode* first_node;
    ZeShaderPassSettings settings;
    ZeShaderBlock block;
};

// ---- passes ---------------------------------------------------------------------------------

// Opens a pass in the current environment: 1, or 0 (error 102 when one is open; no current
// environment; a full draw list; an exhausted entry work area, which leaves the entry without
// callback and record).
int ZeShaderPassBegin();
int ZeShaderPassEnd();
int ZeShaderPassSetShadeMode(int32_t mode);
int ZeShaderPassSetAddressMode(int32_t mode);
int ZeShaderPassSetFilterMode(int32_t mode);
// Highest stage = n when n < 8, else 0; the entry's attribute stage count = n + 1.
int ZeShaderPassSetMaxStage(int32_t n);
// Copies the whole block into the pass (null: a cleared block).
int ZeShaderPassSetShaderBlock(const ZeShaderBlock* block);
// Main texture = unit `index` of the list (null for an index outside it).
int ZeShaderPassSetTextureList(ZeTexture* list, int32_t index);
// Main texture = the surface's unit.
int ZeShaderPassSetSurface(ZeTextureSurface* surface);
// Stage texture 0-7 = the surface's unit; other stages are ignored (result 1).
int ZeShaderPassSetTexture(ZeTextureSurface* surface, int32_t stage);
int ZeShaderPassSetMode(int32_t mode, int32_t flag);
// Appends `count` vertices in primitives of `per_primitive` vertices with the model matrix (null:
// identity): 1, or 0 when the primitive work area cannot take them (the node keeps count 0).
int ZeShaderPassAddColorPrims(const ZePrimVertexC* vertices, int32_t count, int32_t per_primitive,
                              const ZeMatrix* matrix);
int ZeShaderPassAddTexturedPrims(const ZePrimVertexTC* vertices, int32_t count, int32_t per_primitive,
                                 const ZeMatrix* matrix);
// Clears the open-pass state (library start and shutdown).
void ZeShaderPassReset();
// The open pass and its current node; null when none is open.
ZeShaderPass* ZeShaderPassGetOpen();
ZeShaderPassNode* ZeShaderPassGetCurrentNode();

// The pass entry's draw callback (entry, the environment being drawn, pass): 1.
int ZeShaderPassDrawCallback(ZeLwkEnvEntry* entry, ZeEnv* env, int pass);

// The frame end: drops an open pass and clears the records of foresters whose queued draw did not
// run, before the work areas are emptied.
void ZeShaderPassEndFrame();

// ---- render-attribute accessors -------------------------------------------------------------

// Address bits (bits 3-5 of the filter byte) and filter bits (bits 0-2).
int32_t ZeRenderAttrGetAddressMode(const ZeRenderAttr* attr);
void ZeRenderAttrSetAddressMode(ZeRenderAttr* attr, int32_t mode);
int32_t ZeRenderAttrGetFilterMode(const ZeRenderAttr* attr);
void ZeRenderAttrSetFilterMode(ZeRenderAttr* attr, int32_t mode);
void ZeRenderAttrSetStageCount(ZeRenderAttr* attr, int32_t count);

// ---- forester entries -----------------------------------------------------------------------

// The draw record of a queued forester (entry work area). `forester` is null once the record was
// drawn or detached: it then draws nothing.
struct ZeForesterRecord {
    FzkPlayForester* forester;
    ZeForesterRecord* next_pending; // this frame's records
};

// Reserves a forester entry (no callback) in the current environment with a record holding the
// forester, and hands the record to the forester (FzkPlayForester::SetDrawRecord). Answers the
// record, or null (no forester, no current environment, full draw list, exhausted work area).
ZeForesterRecord* ZeForesterQueue(FzkPlayForester* forester);
// Called by the environment's draw for each forester entry: when its record still holds a
// forester, calls the forester's draw (slot 3) with the spangle server's sort manager (null
// without a server), then clears the record and the forester's record. 1.
int ZeForesterDraw(ZeLwkEnvEntry* entry);
// Called by a forester's destructor: a record still queued for it is cleared, so its entry draws
// nothing, and so is the forester's record.
void ZeForesterDetach(FzkPlayForester* forester);
// The record of a forester entry (its user data), or null.
ZeForesterRecord* ZeForesterGetRecord(const ZeLwkEnvEntry* entry);
