// kx view volume and node culling: the near and far distances, the view rectangle and the four
// side planes derived from the projection, sphere and oriented-box tests in view space, and the
// per-node test that the hierarchy walks (kx_node_motion.h) run.
//
// View space: the camera looks down the negative z axis; a visible point has -far <= z <= -near.
// Matrices handed to the tests take a local space to view space.
//
// Result codes of the volume tests: KX_CULL_OUTSIDE, KX_CULL_INSIDE, or the crossing bits
// KX_CULL_NEAR | KX_CULL_FAR (0 when the volume crosses side planes only).
//
// Library-wide state, rendering thread only; nothing here locks.
#pragma once

#include "kx/kx_motion.h"
#include "kx/kx_object.h"

#include <cstdint>

enum : int {
    KX_CULL_INSIDE = 0x2,
    KX_CULL_NEAR = 0x4,
    KX_CULL_FAR = 0x8,
    KX_CULL_OUTSIDE = 0x10,
};

// Per-node flag words (the caller's array, one word per node, cleared by the caller): bit 0
// (KX_NODE_HIDDEN) hides the node's meshes; the last test's result code is ORed in.
constexpr uint32_t KX_NODE_CULLED = 0x400; // culled but left drawable (cull mode KX_CULL_MODE_MARK)

// Node flags read by the node test.
enum : uint32_t {
    KX_NODE_ALWAYS_HIDDEN = 0x10,
    KX_NODE_HIDE_SUBTREE = 0x20,
    KX_NODE_INVERSE_BIND_TRANSLATION = 0x40, // the inverse bind matrix is a pure translation
    KX_NODE_INVERSE_BIND_AFFINE = 0x80,
    KX_NODE_CULL_BOX = 0x200000,
    KX_NODE_CULL_SPHERE = 0x400000, // overrides KX_NODE_CULL_BOX
};

// Cull modes (0: no volume tests).
enum : uint32_t {
    KX_CULL_MODE_MARK = 0x2,        // culled nodes get KX_NODE_CULLED instead of KX_NODE_HIDDEN
    KX_CULL_MODE_ALL_NODES = 0x8,   // nodes without a matrix slot are tested too; a culled node's
                                    // word is passed on to its whole subtree
    KX_CULL_MODE_NODE_SCALE = 0x10, // each node's own scale factor instead of the root's
    KX_CULL_MODE_SPHERES = 0x20,    // spheres even for box nodes
};

// ---- view volume -------------------------------------------------------------------------------

// Stores the near and far distances (both pairs of kxScreenParams).
void kxSetNearFar(float near_z, float far_z);
// Stores the view rectangle in pixels and its form relative to the screen centre, and recomputes
// the side planes.
void kxSetViewRect(float x0, float y0, float x1, float y1);
// Recomputes the side planes from the current projection and view rectangle. A projection or
// screen centre that would divide by zero leaves the planes as they were. Also installs the node
// test into the hierarchy walks (kxInstallCullHandlers).
void kxUpdateViewPlanes();
// Merges kxCullNode and kxMatrixMaxScale into the walks' handler set, keeping its chain handler.
void kxInstallCullHandlers();

// The side planes: for a perspective projection two-component normals acting on (x, z) (left,
// right) and (y, z) (top, bottom); for an orthographic one the bounds of x and y.
struct kxViewPlanes {
    int32_t orthographic;
    float left[2], right[2], top[2], bottom[2];
    float x_min, x_max, y_min, y_max;
};
const kxViewPlanes* kxGetViewPlanes();

// ---- volume tests ---------------------------------------------------------------------------------

int kxCullSphere(const float* centre, float radius, const float* matrix);
int kxCullBox(const float* centre, float half_x, float half_y, float half_z, const float* matrix);
// The sphere test with the radius times kxMatrixMaxScale(matrix), or times `scale`; 0 for a radius
// of 0.
int kxCullSphereScaled(const float* centre, float radius, const float* matrix);
int kxCullSphereWithScale(const float* centre, float radius, const float* matrix, float scale);
// The node's box: centred at its sphere centre, half extents at node offsets 132, 136, 140.
int kxCullNodeBox(const kxNode* node, const float* matrix);

// sqrt(a + 2d): a the largest squared axis length, d the largest absolute dot product of two
// different axes; no unit vector is stretched further than this.
float kxMatrixMaxScale(const float* matrix);

// ---- node culling ---------------------------------------------------------------------------------

// The per-node test of node `node` (a node of a validated object) with its view-space matrix.
// Nodes already hidden or culled are skipped.
void kxCullNode(uint32_t* flags, const kxNode* nodes, int32_t node, const float* matrix, float scale,
                uint32_t cull_mode);
// ORs `bits` into the flag word of `node`, of its following siblings and of all their descendants,
// in the arrays of the node test under way.
void kxMarkSubtree(int32_t node, uint32_t bits);
// Tests every node of the object in its bind pose under `root`.
void kxCullBindPose(uint32_t* flags, const kxObject* object, const float* root, uint32_t cull_mode);
// The object's bounding sphere (header floats 0-3, in the space of node 0) placed by node 0, at
// `frame` of a node motion or in its base pose: 1 outside, 2 inside, 0 otherwise; -1 for a motion
// that is not a node motion.
int kxCullObjectSphere(const kxObject* object, const kxMotion* motion, float frame, const float* matrix);
int kxCullObjectSphereBase(const kxObject* object, const float* matrix);

// ---- scalars --------------------------------------------------------------------------------------

float kxInvSqrt(float x);    // 1 / sqrt(x)
float kxSignedSqrt(float x); // -sqrt(-x) for negative x, else sqrt(x)
