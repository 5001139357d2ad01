// Node motion evaluation: a node motion (motion kind KX_MOTION_NODE) applied to the nodes of an
// object, one node at a time, and the walks of the node hierarchy on a matrix stack that give every
// node its world matrix and fill the caller's matrix palette.
//
// Matrices are 16 floats in the library's storage order (kx_math.h). "Local" operations change a
// matrix so that the new transform reaches a vertex before everything the matrix already holds.
//
// Sizes the caller guarantees: a palette holds at least node-count matrices and a flags array
// node-count words (a validated object has every matrix index below its node count). The walks
// read only validated objects; node links that do not lead to a later node end the walk there.
//
// The walks keep their inputs in library-wide state for the duration of one walk: not reentrant,
// rendering thread only.
#pragma once

#include "kx/kx_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_state.h"

#include <cstdint>

// ---- node flags read by the evaluation -------------------------------------------------------

enum : uint32_t {
    KX_NODE_NO_TRANSLATION = 0x1, // the translation step only runs when a translation channel applied
    KX_NODE_NO_ROTATION = 0x2,
    KX_NODE_NO_SCALE = 0x4,
    KX_NODE_PALETTE_DIRECT = 0x8, // the palette entry is the node matrix itself
    KX_NODE_ROTATION_ORDER = 0xF00,
    KX_NODE_BILLBOARD = 0x1000,  // the axes become those of the root before the node's own rotation
    KX_NODE_ROOT_SPACE = 0x2000, // the translation is carried by the root alone
    KX_NODE_IK_AIM = 0x4000,
    KX_NODE_IK_TWO_BONE = 0x8000,
    KX_NODE_IK_KINDS = 0x1C000, // nodes whose base rotation counts as zero under a motion
    KX_NODE_NORMALIZE_X = 0x40000,
    KX_NODE_NORMALIZE_Y = 0x80000,
    KX_NODE_NORMALIZE_Z = 0x100000,
    KX_NODE_CHAIN_AIM_BELOW = 0x2000000,
    KX_NODE_CHAIN_TWO_BONE_BELOW = 0x4000000,
    KX_NODE_CHAIN_BASE = 0x8000000,
};

// ---- node motion channel targets (target flags) -----------------------------------------------

enum : uint32_t {
    KX_NODE_TARGET_ROTATE_X = 0x800,
    KX_NODE_TARGET_ROTATE_Y = 0x1000,
    KX_NODE_TARGET_ROTATE_Z = 0x2000,
    KX_NODE_TARGET_ROTATE = 0x3800, // all three angles
    KX_NODE_TARGET_QUATERNION = 0x4000,
    KX_NODE_TARGET_ROTATION_MASK = 0x7800,
    KX_NODE_TARGET_TRANSLATE_X = 0x100,
    KX_NODE_TARGET_TRANSLATE_Y = 0x200,
    KX_NODE_TARGET_TRANSLATE_Z = 0x400,
    KX_NODE_TARGET_TRANSLATE = 0x700,
    KX_NODE_TARGET_SCALE_X = 0x8000,
    KX_NODE_TARGET_SCALE_Y = 0x10000,
    KX_NODE_TARGET_SCALE_Z = 0x20000,
    KX_NODE_TARGET_SCALE = 0x38000,
    KX_NODE_TARGET_USER_MASK = 0xC0000,
    KX_NODE_TARGET_HIDE = 0x100000,
};

// Bit 0 of a node's flag word: the node is hidden.
constexpr uint32_t KX_NODE_HIDDEN = 0x1;

// ---- matrix operations (in place) ------------------------------------------------------------

// Local rotations: the vertex turns about the first named axis first. A zero angle skips its turn.
void kxRotateMatrixXYZ(float* matrix, int32_t x, int32_t y, int32_t z);
void kxRotateMatrixXZY(float* matrix, int32_t x, int32_t y, int32_t z);
void kxRotateMatrixZXY(float* matrix, int32_t x, int32_t y, int32_t z);
// The axis rows times sx, sy, sz.
void kxLocalScale(float* matrix, float sx, float sy, float sz);
// translation += x * x axis + y * y axis + z * z axis.
void kxLocalTranslate(float* matrix, float x, float y, float z);
// Axis 0-2 made unit length (a zero axis stays zero); any other axis number does nothing.
void kxNormalizeMatrixAxis(float* matrix, int axis);
// Copies the nine axis elements of `source`; keeps the translation and the fourth column.
void kxCopyMatrixRotation(float* matrix, const float* source);

// ---- channels --------------------------------------------------------------------------------

// A rotation channel at its channel frame. `angles` (three angles) holds the values the channel
// does not drive and receives those it does; `quaternion` (x, y, z, w) receives a quaternion;
// `order` is the node's rotation-order bits. Answers 0 (nothing written: an unlisted target or key
// type, no keys), 1 (angles written) or 2 (quaternion written).
int kxEvalRotationChannel(const kxMotionChannel* channel, float channel_frame, int32_t* angles,
                          float* quaternion, uint32_t order);
// Translation and scale channels: `vector` (three floats) in/out. Answer 1 when they wrote, else 0.
int kxEvalTranslationChannel(const kxMotionChannel* channel, float channel_frame, float* vector);
int kxEvalScaleChannel(const kxMotionChannel* channel, float channel_frame, float* vector);

// Multiplies the local transform of node `node_index` of `object` into `matrix`, which holds the
// parent's world matrix on entry: the node's base values overridden by the motion's channels of
// that node from `cursor` on. `hide` (may be null) receives the value of the node's last applying
// hide channel, else 0. `root` (null: identity) serves billboards and root-space positions.
// Answers the position of the first channel of a later node, or `cursor` when the channels run
// out; channels of earlier nodes are passed over. The motion's own frame check is the caller's.
int32_t kxEvalNodeMatrixChannels(float* matrix, int32_t* hide, const float* root, const kxNode* node,
                                 int32_t node_index, kxObject* object, const kxMotion* motion, int32_t cursor,
                                 float motion_frame);

// Sets KX_NODE_HIDDEN in flags[target] for every hide channel whose value at `frame` is non-zero.
// Nothing without a node motion whose frame check applies. Targets outside [0, flag_count) are
// passed over.
void kxEvalNodeHideChannels(uint32_t* flags, int32_t flag_count, const kxMotion* motion, float frame);

// ---- hierarchy walks -------------------------------------------------------------------------

// Evaluates the motion at `frame` on every node, parents before children, each node's world
// matrix built on `stack` over `root` (null: identity), which replaces the stack's top. A node with
// a matrix index writes palette[index] (16 floats each): its world matrix times its inverse bind
// matrix, or the world matrix itself with KX_NODE_PALETTE_DIRECT. With a flags array, hidden nodes
// get KX_NODE_HIDDEN and every node meets the cull test of `cull_mode`. Nothing without a node
// motion; a motion whose frame check fails gives the base pose. A stack without free entries for
// the hierarchy's depth runs nothing (an error line, printed once).
void kxEvalMotionToMatrixStack(float* palette, uint32_t* flags, kxObject* object, const kxMotion* motion,
                               float frame, const float* root, kxMatrixStack* stack, uint32_t cull_mode);
// The same for the base pose of the nodes.
void kxEvalBasePoseToMatrixStack(float* palette, uint32_t* flags, kxObject* object, const float* root,
                                 kxMatrixStack* stack, uint32_t cull_mode);

// Nesting depth of the hierarchy from node 0 (1 for a single node, 0 without nodes), counted up to
// `limit`: a deeper hierarchy answers limit + 1. Each level takes one free stack entry in a walk.
int32_t kxCalcNodeDepth(const kxObject* object, int32_t limit);

// ---- the walk seen by chain solvers and culling -----------------------------------------------

// The inputs of the walk under way.
struct kxNodeWalk {
    float* palette;
    uint32_t* flags;
    kxObject* object;
    kxNode* nodes;
    int32_t node_count;
    const kxMotion* motion; // null in the base-pose walk
    float frame;
    const float* root;
    kxMatrixStack* stack;
    uint32_t cull_mode;
    int32_t cursor;
    float cull_scale; // the scale factor of node 0's world matrix, with a non-zero cull mode
};
const kxNodeWalk* kxGetNodeWalk();
// Updates the channel cursor of the walk under way.
void kxSetNodeWalkCursor(int32_t cursor);

// Visits `node` and its following siblings, each with the stack's top as its parent's world matrix.
void kxWalkNodes(int32_t node);
// Visits `node` and its subtree only (a chain node is handed to the chain handler as in kxWalkNodes).
void kxWalkNode(int32_t node);
// The palette entry and the flags-array steps of node `node` whose world matrix is `world`.
void kxFinishNode(int32_t node, const float* world, int32_t hide);

// Handlers the chain solvers and the node culling install. `chain` takes a node whose flags name a
// chain (with the stack's top a fresh copy of its parent's world matrix) and walks what the chain
// covers; `scale` answers the scale factor of a matrix; `cull` is the per-node test. Null members:
// chain nodes are walked as plain nodes, the scale factor is 1 and no cull test runs. The set in
// force at start solves chains with kxWalkIkChain (kx_ik.h) and has no scale or cull member.
struct kxNodeWalkHandlers {
    void (*chain)(int32_t node);
    float (*scale)(const float* matrix);
    void (*cull)(uint32_t* flags, const kxNode* nodes, int32_t node, const float* matrix, float scale,
                 uint32_t cull_mode);
};
// Null restores the set in force at start.
void kxSetNodeWalkHandlers(const kxNodeWalkHandlers* handlers);
// The set installed now, for installers that change only their own members (the pose walks of
// kx_node_pose.h use its scale and cull members too).
const kxNodeWalkHandlers* kxGetNodeWalkHandlers();

