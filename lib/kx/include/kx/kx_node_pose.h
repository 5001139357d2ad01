// Node poses and node matrices.
//
// A pose array holds one kxNodePose per node of an object, in node order: translation, rotation
// quaternion and scale. Poses come from the nodes' base values or from a node motion, can be layered
// and blended, and turn into node matrices (one world matrix per node) or, on the matrix stack, into
// skinning matrices (one per matrix index: the node matrix with the inverse bind matrix acting
// first, or the node matrix itself under KX_NODE_PALETTE_DIRECT). Inverse-kinematics chains are
// solved on the way (kx_ik.h).
//
// Matrices are 16 floats in the library's storage order (kx_math.h); a root of null is the
// identity. Sizes the caller guarantees: pose and node-matrix arrays hold node-count entries,
// skinning-matrix arrays and flags arrays node-count entries (a validated object has every matrix
// index below its node count). Node matrices are computed in array order, which a validated
// object keeps parent-first.
//
// The walks keep their context in library-wide state for the duration of one call: not reentrant,
// rendering thread only.
#pragma once

#include "kx/kx_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_state.h"

#include <cstdint>

struct kxNodePose {
    float translation[4]; // the fourth float is not read
    float rotation[4];    // x, y, z, w
    float scale[4];       // the fourth float is not read
};
static_assert(sizeof(kxNodePose) == 48, "a pose entry is three four-float vectors");

// What a node motion gives one node (kxEvalNodeChannels).
struct kxNodeChannels {
    float translation[3];
    float scale[3];
    float rotation[4];
    float base_rotation_inverse[4]; // written when asked for
    int32_t has_translation;        // a channel of that group applied
    int32_t has_rotation;
    int32_t has_scale;
};

// Layering modes of kxApplyMotionToPose.
enum : int32_t {
    KX_POSE_REPLACE = 0,
    KX_POSE_OFFSET_TRANSLATION = 1,
    KX_POSE_OFFSET_ALL = 2,
};

// ---- poses ---------------------------------------------------------------------------------

// Base values of every node (of one node): rotation from the base angles in the node's rotation
// order; identity under KX_NODE_NO_ROTATION; only the first angle for the inverse-kinematics kinds.
// Translation and scale are carried whatever the node's flags say.
void kxGetBasePose(kxNodePose* out, const kxObject* object);
void kxGetNodeBasePose(kxNodePose* out, const kxObject* object, int32_t node);

// The motion evaluated on every node (one node) at `frame`; the base pose when the motion is not a
// node motion or its frame check fails.
void kxEvalMotionPose(kxNodePose* out, kxObject* object, const kxMotion* motion, float frame);
void kxEvalNodeMotionPose(kxNodePose* out, kxObject* object, int32_t node, const kxMotion* motion,
                          float frame);

// Layers the motion over the pose `in` (KX_POSE_*): replace, offset the translation, or offset
// translation, rotation and scale. When the motion does not apply at the frame, `in` is copied. `out`
// may be `in`.
void kxApplyMotionToPose(kxNodePose* out, const kxNodePose* in, kxObject* object, const kxMotion* motion,
                         float frame, int32_t mode);
void kxApplyMotionToNodePose(kxNodePose* out, const kxNodePose* in, kxObject* object, int32_t node,
                             const kxMotion* motion, float frame, int32_t mode);

// Translation and scale a + (b - a) x weight, rotation kxSlerpQuaternion from a to b.
void kxBlendPoses(kxNodePose* out, const kxNodePose* a, const kxNodePose* b, int32_t count, float weight);

// The motion's channels of node `node_index` from `first_channel` on, at the motion frame `frame`
// (the motion's own frame check is the caller's), over the node's base values; user channels call
// the motion callback. With `want_inverse` the inverse of the base rotation is written too. Answers
// the channel index at which the search for the next node may start (channels must be sorted by
// node index).
int32_t kxEvalNodeChannels(kxNodeChannels* out, kxObject* object, int32_t node_index, const kxMotion* motion,
                           int32_t first_channel, float frame, int32_t want_inverse);

// ---- node matrices -------------------------------------------------------------------------

// Node matrices from a pose, from the base pose, or from a motion (the base pose when it does not
// apply). IK ends and chain members get their matrices from their chains only.
void kxCalcNodeMatrices(float* out, const kxObject* object, const kxNodePose* pose, const float* root);
void kxCalcBasePoseMatrices(float* out, const kxObject* object, const float* root);
void kxCalcMotionMatrices(float* out, kxObject* object, const kxMotion* motion, float frame,
                          const float* root);

// The world matrix of one node, its parents walked first (chains are not solved here).
void kxCalcNodeBaseMatrix(float* out, const kxObject* object, int32_t node, const float* root);
void kxCalcNodeMotionMatrix(float* out, kxObject* object, int32_t node, const kxMotion* motion, float frame,
                            const float* root);
void kxCalcNodePoseMatrix(float* out, const kxObject* object, int32_t node, const kxNodePose* pose,
                          const float* root);

// ---- matrix-stack walks --------------------------------------------------------------------

// Walks the hierarchy on `stack` over `root`, writes the skinning matrices (null: none) and hands
// every node matrix to the cull step of the node walk (kx_node_motion.h) when `visibility` (a flags
// array) is given. A stack without free entries for the hierarchy's depth runs nothing (an error
// line, printed once).
void kxEvalPoseToMatrixStack(float* skin, uint32_t* visibility, kxObject* object, const kxNodePose* pose,
                             const float* root, kxMatrixStack* stack, uint32_t cull_mode);
// The same with two motions blended per node by `weight` (0: motion a). When only one of them is a
// node motion that applies at its frame, kxEvalMotionToMatrixStack runs with it; when neither,
// nothing happens.
void kxEvalBlendedMotionToMatrixStack(float* skin, uint32_t* visibility, kxObject* object, const kxMotion* a,
                                      float frame_a, const kxMotion* b, float frame_b, float weight,
                                      const float* root, kxMatrixStack* stack, uint32_t cull_mode);

// ---- matrix arrays -------------------------------------------------------------------------

// Skinning matrices from node matrices: for each node with a matrix index m, out[m] = the node
// matrix (KX_NODE_PALETTE_DIRECT) or the node matrix with the inverse bind acting first; with a
// view, the view acts last.
void kxBuildSkinMatrices(float* out, const kxObject* object, const float* node_matrices, const float* view);
// out[i] = array[i] followed by `matrix` (array null: `matrix` copied `count` times).
void kxMultiplyMatrixArray(float* out, const float* matrix, const float* array, int32_t count);
// Recovers each node's world matrix from its skinning matrix and hands it to the cull step with
// scale 1.
void kxVisitNodesFromSkinMatrices(const float* skin, uint32_t* visibility, const kxObject* object,
                                  uint32_t cull_mode);
void kxFillInts(int32_t* words, int32_t count, int32_t value);
