// Model draw passes, pose tools and debug gizmos.
//
// A scene object's environment entry draws through ZeModelDrawCallback with the chain of draw
// nodes the object built when it was queued (ze_scene_object.h). For each node the callback picks
// the layers of the model the pass draws, binds the node's texture list and offsets, brings the
// render-state block up to date and runs one draw path: static, motion, two motions blended,
// morphs, a prebuilt matrix palette, or instances.
//
// Blend weights mean the same in every path: weight 0.0 gives the plain motion's pose and 1.0 the
// blend motion's, pose = motion x (1 - w) + blend x w.
//
// Main thread only: the current texture binding, the matrix callback and the draw flags are
// library-wide.
#pragma once

#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>

class ZeEnv;
class ZeLwkEnvEntry;
class ZeModel;
class ZeMotion;
class ZeTexture;
class ZeObject3D;
class ZeMorph;
class ZeMorphMotion;
struct kxNodePose;
struct kxObject;
struct kxMotion;

// Per-node override record and per-node flag record of a scene object.
struct ZeNodeOverride {
    int32_t mode; // -1 = none
    ZeMatrix matrix;
};
struct ZeNodeFlagRecord {
    uint32_t flags; // ZE_NODE_HAS_OVERRIDE
    ZeNodeOverride* override_record;
};

enum : uint32_t {
    ZE_NODE_HAS_OVERRIDE = 0x40000,
    ZE_NODE_CALLBACK = 0x80000,
    ZE_NODE_HIDDEN_BIT = 0x4, // bit of a per-node hide word
};

// Matrix palette: the header, then node matrices, skinning matrices, per-node 16-bit flags and
// per-node 32-bit hide words handed to the model library.
struct ZePalette {
    int32_t node_count;
    int32_t matrix_count;
    float* node_matrices;
    float* skin_matrices;
    uint16_t* node_flags;
    uint32_t* hide_words;
};

// Pose buffer: header, then node-count pose entries and a per-node 16-bit array left untouched.
struct ZePoseBuffer {
    int32_t node_count;
    kxNodePose* poses;
    uint16_t* node_words;
};

// The 56-word draw state every draw node copies from its scene object.
struct ZeDrawState {
    int32_t mask_word;
    ZeModel* model;
    ZeTexture* textures;
    ZeMotion* motion;
    float frame;
    int32_t texture_index; // -1 = every texture of the list
    ZeMorph* morph;
    ZeMorphMotion* morph_source;
    float morph_frame;
    ZeMotion* blend_motion; // null = none
    float blend_frame;
    float blend_weight; // 0..1
    float offset_u[20];
    float offset_v[20];
    ZePalette* node_work;
    ZeNodeFlagRecord* flag_records;
    void* instance_work;
    int32_t pass_mask_check;
};

// A draw node, built in the entry work area when an object is queued.
struct ZeDrawNode {
    ZeDrawState state;
    int32_t vector_count;
    ZeVector vectors[4];
    ZeDrawNode* next;
    ZeDrawNode* parent;
    ZePalette* palette; // the object's matrix palette, or null
    intptr_t value_d;   // per-instance motions (const ZeMotion* const*), or 0
    intptr_t value_e;   // per-instance frames (const float*), or 0
    intptr_t value_a;   // instance matrices (const ZeMatrix*), or 0
    intptr_t value_b;   // instance count
    intptr_t value_c;   // unimplemented path when non-zero
    void* user_data;
    int32_t user_size;
};

// The entry's callback: draws the node chain in the entry's data for the pass. Answers 1.
int ZeModelDrawCallback(ZeLwkEnvEntry* entry, ZeEnv* env, int pass);
// The same over a node chain with the attribute flags and world matrix an entry carries (the
// callback's body).
int ZeModelDrawNodes(ZeDrawNode* first, uint32_t attr_flags, const float* world, int32_t pass);

// The layer bits a pass draws of a model with draw-layer bits `layers` under the attribute flags
// word: 0 = skip the node.
uint32_t ZeModelDrawLayers(int32_t pass, uint32_t attr_flags, uint32_t layers);

// Work sizes for a model (a null model is a fatal stop).
size_t ZeModelGetMatrixWorkSize(const ZeModel* model);
size_t ZeModelGetPoseWorkSize(const ZeModel* model);
void ZePaletteSetup(ZePalette* palette, const ZeModel* model);
void ZePoseBufferSetup(ZePoseBuffer* buffer, const ZeModel* model);
void ZePaletteLoad(ZePalette* palette, int32_t first_node, const ZeMatrix* matrices, int32_t count);

// Per-node matrix callback of ZePoseToMatrices (node, its matrix, the record's override record).
typedef void (*ZeMatrixCallback)(int32_t node, ZeMatrix* matrix, ZeNodeOverride* record);
// Installs the callback; null leaves the installed one in place.
void ZeSetMatrixCallback(ZeMatrixCallback callback);
// Node matrices (one per node) from a pose under the root (null = identity); nodes whose flag
// record has ZE_NODE_HAS_OVERRIDE or ZE_NODE_CALLBACK get the installed callback.
void ZePoseToMatrices(float* matrices, const kxObject* object, const kxNodePose* pose, const float* root,
                      const ZeNodeFlagRecord* records);

// Palette fills (node matrices of the palette; the skinning matrices are left to the draw).
// Answers 1, or 0 when a temporary pose array cannot be had.
int ZePaletteFillBase(ZePalette* palette, const ZeModel* model, const ZeNodeFlagRecord* records);
int ZePaletteFillMotion(ZePalette* palette, const ZeModel* model, const ZeMotion* motion, float frame,
                        const ZeNodeFlagRecord* records);
// weight 0.0: the motion's pose, 1.0: the blend motion's.
int ZePaletteFillBlend(ZePalette* palette, const ZeModel* model, const ZeMotion* motion, float frame,
                       const ZeMotion* blend, float blend_frame, float weight, const ZeNodeFlagRecord* records);
int ZePaletteFillPose(ZePalette* palette, const ZeModel* model, const ZePoseBuffer* pose,
                      const ZeNodeFlagRecord* records);
// Into a pose buffer.
void ZePoseFillBase(ZePoseBuffer* buffer, const ZeModel* model);
void ZePoseFillMotion(ZePoseBuffer* buffer, const ZeModel* model, const ZeMotion* motion, float frame);
void ZePoseLayerMotion(ZePoseBuffer* buffer, const ZeModel* model, const ZeMotion* motion, float frame);
int ZePoseFillBlend(ZePoseBuffer* buffer, const ZeModel* model, const ZeMotion* motion, float frame,
                    const ZeMotion* blend, float blend_frame, float weight);

// The blended pose the draw-time path and the palette fills share: out = motion x (1 - w) + blend
// x w (rotations slerped). Answers 1, or 0 when the temporary arrays cannot be had.
int ZeBlendMotionPose(kxNodePose* out, const ZeModel* model, const ZeMotion* motion, float frame,
                      const ZeMotion* blend, float blend_frame, float weight);

// Node matrices (one per node) of a draw node's pose under `world` (null: identity), as the
// draw-time static, motion and blend paths compute them: 1, or 0 when the temporary arrays cannot
// be had.
int ZeDrawNodePoseMatrices(float* out, const ZeDrawNode* node, const float* world);

// Current texture binding.
void ZeSetCurrentTextures(ZeTexture* list, int32_t index = -1);
ZeTexture* ZeGetCurrentTextures();
int32_t ZeGetCurrentTextureIndex();

// ---- debug gizmos ----------------------------------------------------------------------------------
// Lines, arrows, axes, rings and grids queued as primitives into the current environment. Colours
// are 0xAARRGGBB; a colours array of null takes the defaults 0xFFFF3333, 0xFF33FF33, 0xFF3333FF.
// Gizmos that take colours set each in turn as the current attribute's wire colour and restore
// the old one at the end. `value` non-zero draws the primitives translucent. Nothing is queued
// without a current environment.

void ZeDrawLine(const ZeVector3* from, const ZeVector3* to, uint32_t colour);
// To the point `distance` from `from` towards `to`.
void ZeDrawLineTowards(const ZeVector3* from, const ZeVector3* to, float distance, uint32_t colour);
// A line and a four-sided cone at `to` (radius 0.15 and length 0.2 of the line's length).
void ZeDrawArrow(const ZeVector3* from, const ZeVector3* to, uint32_t colour);
void ZeDrawArrowTowards(const ZeVector3* from, const ZeVector3* to, float distance, uint32_t colour);
// Arrows along +x, +y and +z in colours 0, 1, 2.
void ZeDrawAxes(const ZeVector3* origin, float length, const uint32_t* colours);
// Wire circles of 16 segments turned a quarter turn about x (colour 0), unturned (1), a quarter
// turn about y (2).
void ZeDrawAxisRings(const ZeVector3* centre, float radius, const uint32_t* colours);
// A 4-segment ring at each end turned to the line (colour 1) and two wire capsules between the
// points, the second turned a quarter turn about z (colours 2 and 0).
void ZeDrawCapsuleGizmo(const ZeVector3* from, const ZeVector3* to, float radius, const uint32_t* colours,
                        int32_t value);
// n x m cells of `spacing` in a plane: n + 1 and m + 1 lines; centred grids start at minus half
// their extent.
void ZeDrawGrids(const ZeVector3* origin, int32_t nx, int32_t ny, int32_t nz, float spacing,
                 const uint32_t* colours, int32_t value, int32_t centred);
void ZeDrawGridXY(const ZeVector3* origin, int32_t n, int32_t m, float spacing, int32_t value, int32_t centred);
void ZeDrawGridXZ(const ZeVector3* origin, int32_t n, int32_t m, float spacing, int32_t value, int32_t centred);
void ZeDrawGridYZ(const ZeVector3* origin, int32_t n, int32_t m, float spacing, int32_t value, int32_t centred);
