// View volume, sphere and box tests, node culling.
#include "kx/kx_cull.h"

#include "kx/kx_math.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_state.h"
#include "kx_node_internal.h"

#include <cmath>
#include <cstring>

namespace {

// Tests spheres and boxes against the view volume and records the outcome in per-node flag words.
// The side planes are rebuilt from the projection and the view rectangle into shared state, while
// near and far are read from the screen parameters at test time. Each volume test moves its centre
// into view space and hands Classify the extents. Node tests come from the node walk's handler,
// the bind pose loop or direct calls; they share the current arrays and count, so they must not
// overlap.
kxViewPlanes g_planes = {0, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 0};

// The arrays of the node test under way.
uint32_t* g_flags = nullptr;
const kxNode* g_nodes = nullptr;
int32_t g_nodeCount = 0;

// Node indices are 16-bit: without a known count this bounds every link.
constexpr int32_t kAnyNodeCount = 32768;

float Dot2(const float* normal, float a, float z) {
    return normal[0] * a + normal[1] * z;
}

void PlaneNormal(float* out, float s, float sign) {
    const float length = std::sqrt(1.0f + s * s);
    out[0] = sign / length;
    out[1] = sign * s / length;
}

// Folds one side test into the state: distance of the centre past the plane, extent along its normal.
struct Classifier {
    bool outside = false;
    bool crossed = false;

    void Side(float distance, float extent) {
        // With an extent of 2, a distance of 3 is outside, 1 is crossed and -3 is neither; exactly
        // 2 still counts as crossed.
        if (distance > extent) {
            outside = true;
        } else if (distance > -extent) {
            crossed = true;
        }
    }
};

// Near and far first, then the sides; `side_extent(i)` gives the extent along side i (0 left,
// 1 right, 2 top, 3 bottom; orthographic: the x and y axes).
template <typename Extent> int Classify(const float* c, float z_extent, Extent side_extent) {
    const kxScreenParams* screen = kxGetScreenParams();
    const float n = screen->near_z;
    const float f = screen->far_z;
    // The view looks down negative z. With n = 1, f = 100 and an extent of 2, a centre is outside
    // above z = 1 or below -102, crosses near above -3 and crosses far below -98.
    if (c[2] > z_extent - n || c[2] < -f - z_extent) {
        return KX_CULL_OUTSIDE;
    }
    const bool near_cross = c[2] > -n - z_extent;
    const bool far_cross = c[2] < z_extent - f;
    Classifier sides;
    if (g_planes.orthographic) {
        const float ex = side_extent(0);
        const float ey = side_extent(2);
        sides.Side(g_planes.x_min - c[0], ex);
        sides.Side(c[0] - g_planes.x_max, ex);
        sides.Side(c[1] - g_planes.y_max, ey);
        sides.Side(g_planes.y_min - c[1], ey);
    } else {
        sides.Side(Dot2(g_planes.left, c[0], c[2]), side_extent(0));
        sides.Side(Dot2(g_planes.right, c[0], c[2]), side_extent(1));
        sides.Side(Dot2(g_planes.top, c[1], c[2]), side_extent(2));
        sides.Side(Dot2(g_planes.bottom, c[1], c[2]), side_extent(3));
    }
    if (sides.outside) {
        return KX_CULL_OUTSIDE;
    }
    if (!near_cross && !far_cross && !sides.crossed) {
        return KX_CULL_INSIDE;
    }
    // Crossing side planes alone gives 0.
    return (near_cross ? KX_CULL_NEAR : 0) | (far_cross ? KX_CULL_FAR : 0);
}

// Marks the node, its later siblings and their descendants, so a node's first child must be passed
// to cover the subtree below it. Links are followed to higher indices only, which guarantees an
// end even if they form a loop.
void MarkFrom(int32_t node, uint32_t bits) {
    for (int32_t n = node; n >= 0 && n < g_nodeCount;) {
        g_flags[n] |= bits;
        const kxNode& current = g_nodes[n];
        if (current.child > n) {
            MarkFrom(current.child, bits);
        }
        if (current.sibling <= n) {
            break; // links that do not lead on end the walk, as in the hierarchy walks
        }
        n = current.sibling;
    }
}

// The walk's handler: the node count of the walk bounds the links.
void WalkCull(uint32_t* flags, const kxNode* nodes, int32_t node, const float* matrix, float scale,
              uint32_t cull_mode) {
    const kxNodeWalk* walk = kxGetNodeWalk();
    const int32_t count = walk->nodes == nodes ? walk->node_count : kAnyNodeCount;
    // Arrays and count must be stored before kxCullNode runs, which takes its bound from here when
    // both pointers match.
    g_flags = flags;
    g_nodes = nodes;
    g_nodeCount = count;
    kxCullNode(flags, nodes, node, matrix, scale, cull_mode);
}

// Applies the node's own hide flags, then the volume test, and only adds bits to the flag word. A
// node already hidden or culled returns at once, so marks set from a parent spare its descendants
// their tests.
void CullNodeIn(uint32_t* flags, const kxNode* nodes, int32_t count, int32_t node, const float* matrix,
                float scale, uint32_t cull_mode) {
    if (node < 0 || node >= count) {
        return;
    }
    g_flags = flags;
    g_nodes = nodes;
    g_nodeCount = count;
    uint32_t& word = flags[node];
    if (word & (KX_NODE_HIDDEN | KX_NODE_CULLED)) {
        return;
    }
    const kxNode& n = nodes[node];
    // Hides this node without returning: the volume test can still add its result, and this flag
    // does not mark the children.
    if (n.flags & KX_NODE_ALWAYS_HIDDEN) {
        word |= KX_NODE_HIDDEN;
    }
    if (n.flags & KX_NODE_HIDE_SUBTREE) {
        word |= KX_NODE_HIDDEN;
        if (n.child > node) {
            MarkFrom(n.child, KX_NODE_HIDDEN);
        }
        return;
    }
    if (cull_mode == 0 || (n.matrix_index < 0 && !(cull_mode & KX_CULL_MODE_ALL_NODES))) {
        return;
    }
    int result;
    const bool box = (n.flags & KX_NODE_CULL_BOX) && !(n.flags & KX_NODE_CULL_SPHERE) &&
                     !(cull_mode & KX_CULL_MODE_SPHERES);
    if (box) {
        result = kxCullNodeBox(&n, matrix);
    } else {
        // The passed scale may belong to another node, as in the bind pose loop; this mode
        // measures the node's own matrix instead.
        const float s = (cull_mode & KX_CULL_MODE_NODE_SCALE) ? kxMatrixMaxScale(matrix) : scale;
        result = kxCullSphereWithScale(n.centre, n.radius, matrix, s);
    }
    word |= uint32_t(result);
    if (result == KX_CULL_OUTSIDE) {
        word |= (cull_mode & KX_CULL_MODE_MARK) ? KX_NODE_CULLED : KX_NODE_HIDDEN;
        if ((cull_mode & KX_CULL_MODE_ALL_NODES) && n.child > node) {
            // Descendants receive the whole flag word, test result included.
            MarkFrom(n.child, word);
        }
    }
}

// Node 0's base transform on `matrix`, as the sphere test of a whole object places it.
void BaseTransform(float* matrix, const kxNode& node) {
    const uint32_t f = node.flags;
    if (!(f & KX_NODE_NO_TRANSLATION)) {
        kxLocalTranslate(matrix, node.translation[0], node.translation[1], node.translation[2]);
    }
    if (!(f & KX_NODE_NO_ROTATION)) {
        kxnode::RotateInOrder(matrix, f, node.rotation);
    }
    if (!(f & KX_NODE_PALETTE_DIRECT)) {
        kxMultiplyMatrix(matrix, matrix, node.inverse_bind);
    }
}

} // namespace

// ---- view volume -------------------------------------------------------------------------------

void kxSetNearFar(float near_z, float far_z) {
    // The side planes are left alone: Classify reads near_z and far_z itself, so a change counts
    // from the next test.
    kxScreenParams* screen = kxGetScreenParams();
    screen->near_z = near_z;
    screen->far_z = far_z;
    screen->shader_near_z = near_z;
    screen->shader_far_z = far_z;
}

void kxSetViewRect(float x0, float y0, float x1, float y1) {
    kxScreenParams* screen = kxGetScreenParams();
    screen->left = x0;
    screen->top = y0;
    screen->right = x1;
    screen->bottom = y1;
    // These must be set before the planes are updated from them. A 640 wide view centred at 320
    // gets -320 and 320, which the update divides down to -1 and 1.
    screen->centred_left = x0 - screen->centre_x;
    screen->centred_top = y0 - screen->centre_y;
    screen->centred_right = x1 - screen->centre_x;
    screen->centred_bottom = y1 - screen->centre_y;
    kxUpdateViewPlanes();
}

void kxUpdateViewPlanes() {
    // The view volume exists from the first projection on: the walks cull against it from then.
    kxInstallCullHandlers();
    const kxScreenParams* screen = kxGetScreenParams();
    const float* p = kxGetProjectionMatrix();
    const float cx = screen->centre_x;
    const float cy = screen->centre_y;
    // The four numbers are divisors below; if one is zero, or there is no projection, the previous
    // planes stay in force.
    if (p == nullptr || cx == 0.0f || cy == 0.0f || p[0] == 0.0f || p[5] == 0.0f) {
        return;
    }
    const float x0 = screen->centred_left / cx;
    const float x1 = screen->centred_right / cx;
    const float y0 = screen->centred_top / cy;
    const float y1 = screen->centred_bottom / cy;
    if (kxGetProjectionKind() == 1) {
        g_planes.orthographic = 1;
        g_planes.x_min = (x0 - p[12]) / p[0];
        g_planes.x_max = (x1 - p[12]) / p[0];
        // Screen y grows downwards and view y upwards, so the negated bottom edge gives the
        // minimum.
        g_planes.y_min = (-y1 - p[13]) / p[5];
        g_planes.y_max = (-y0 - p[13]) / p[5];
        return;
    }
    g_planes.orthographic = 0;
    // The slope is the x that projects onto the edge at z = -1: with p[0] = 2, p[8] = 0 and x1 = 1
    // it is 0.5.
    PlaneNormal(g_planes.right, (x1 + p[8]) / p[0], 1.0f);
    PlaneNormal(g_planes.left, (x0 + p[8]) / p[0], -1.0f);
    PlaneNormal(g_planes.top, (p[9] - y0) / p[5], 1.0f);
    PlaneNormal(g_planes.bottom, (p[9] - y1) / p[5], -1.0f);
}

void kxInstallCullHandlers() {
    // Starting from the current handlers keeps the ones not replaced here.
    kxNodeWalkHandlers handlers = *kxGetNodeWalkHandlers();
    handlers.scale = kxMatrixMaxScale;
    handlers.cull = WalkCull;
    kxSetNodeWalkHandlers(&handlers);
}

const kxViewPlanes* kxGetViewPlanes() {
    return &g_planes;
}

// ---- volume tests ---------------------------------------------------------------------------------

int kxCullSphere(const float* centre, float radius, const float* matrix) {
    float c[3];
    kxTransformPoint(c, centre, matrix);
    return Classify(c, radius, [radius](int) { return radius; });
}

int kxCullBox(const float* centre, float half_x, float half_y, float half_z, const float* matrix) {
    float c[3];
    kxTransformPoint(c, centre, matrix);
    // Extent along a direction w: |X.w| ex + |Y.w| ey + |Z.w| ez over the matrix's axes.
    auto extent = [&](float wx, float wy, float wz) {
        // The axes are not normalised, so the matrix's scale is included: an x axis of length 2
        // with half_x = 3 reaches 6 along its own direction.
        const float* X = matrix;
        const float* Y = matrix + 4;
        const float* Z = matrix + 8;
        return std::fabs(X[0] * wx + X[1] * wy + X[2] * wz) * half_x +
               std::fabs(Y[0] * wx + Y[1] * wy + Y[2] * wz) * half_y +
               std::fabs(Z[0] * wx + Z[1] * wy + Z[2] * wz) * half_z;
    };
    return Classify(c, extent(0, 0, 1), [&](int side) {
        if (g_planes.orthographic) {
            return side < 2 ? extent(1, 0, 0) : extent(0, 1, 0);
        }
        switch (side) {
        case 0:
            return extent(g_planes.left[0], 0, g_planes.left[1]);
        case 1:
            return extent(g_planes.right[0], 0, g_planes.right[1]);
        case 2:
            return extent(0, g_planes.top[0], g_planes.top[1]);
        default:
            return extent(0, g_planes.bottom[0], g_planes.bottom[1]);
        }
    });
}

int kxCullSphereScaled(const float* centre, float radius, const float* matrix) {
    // A zero radius skips the test and answers 0, as for a sphere that crosses side planes alone.
    if (radius == 0.0f) {
        return 0;
    }
    return kxCullSphere(centre, radius * kxMatrixMaxScale(matrix), matrix);
}

int kxCullSphereWithScale(const float* centre, float radius, const float* matrix, float scale) {
    if (radius == 0.0f) {
        return 0;
    }
    return kxCullSphere(centre, radius * scale, matrix);
}

int kxCullNodeBox(const kxNode* node, const float* matrix) {
    // The x half extent is held in ik_parameter; box_half_extent supplies y and z.
    return kxCullBox(node->centre, node->ik_parameter, node->box_half_extent[0], node->box_half_extent[1],
                     matrix);
}

// Upper bound on how far the matrix stretches a vector, from the longest axis and the largest dot
// product between two axes. A uniform scale of 2 gives exactly sqrt(4 + 0) = 2. The sheared axes
// (1,0,0), (1,1,0), (0,0,1) give sqrt(2 + 2) = 2 against a true stretch of about 1.62, so a sphere
// may come out too large but not too small.
float kxMatrixMaxScale(const float* matrix) {
    const float* axes[3] = {matrix, matrix + 4, matrix + 8};
    float a = 0.0f;
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) {
        a = std::fmax(a, kxDotVector(axes[i], axes[i]));
        d = std::fmax(d, std::fabs(kxDotVector(axes[i], axes[(i + 1) % 3])));
    }
    return std::sqrt(a + 2.0f * d);
}

// ---- node culling ---------------------------------------------------------------------------------

void kxCullNode(uint32_t* flags, const kxNode* nodes, int32_t node, const float* matrix, float scale,
                uint32_t cull_mode) {
    if (flags == nullptr || nodes == nullptr) {
        return;
    }
    const int32_t count = (nodes == g_nodes && flags == g_flags) ? g_nodeCount : kAnyNodeCount;
    CullNodeIn(flags, nodes, count, node, matrix, scale, cull_mode);
}

void kxMarkSubtree(int32_t node, uint32_t bits) {
    // Uses the arrays of the latest node test, and does nothing before the first one.
    if (g_flags != nullptr && g_nodes != nullptr) {
        MarkFrom(node, bits);
    }
}

void kxCullBindPose(uint32_t* flags, const kxObject* object, const float* root, uint32_t cull_mode) {
    if (flags == nullptr || object == nullptr || root == nullptr) {
        return;
    }
    const kxNode* nodes = object->nodes.get();
    const int32_t count = nodes != nullptr ? object->node_count : 0;
    float scale = 1.0f;
    // Ascending order matters: marks go to higher indices, so a parent's mark is in place before
    // its descendants are reached.
    for (int32_t i = 0; i < count; ++i) {
        const kxNode& n = nodes[i];
        float matrix[16];
        if (n.flags & KX_NODE_PALETTE_DIRECT) {
            kxCopyMatrix(matrix, root);
        } else if (n.flags & KX_NODE_INVERSE_BIND_TRANSLATION) {
            // A pure translation is inverted by negating it, which avoids the general inversion.
            kxTranslateMatrix(matrix, root, -n.inverse_bind[12], -n.inverse_bind[13], -n.inverse_bind[14]);
        } else {
            // The bind matrix is the inverse of the inverse bind matrix; a singular one counts as
            // the identity.
            float bind[16];
            kxMakeIdentity(bind);
            kxInvertMatrix(bind, n.inverse_bind);
            kxMultiplyMatrix(matrix, root, bind);
        }
        if (i == 0 && cull_mode != 0) {
            scale = kxMatrixMaxScale(matrix);
        }
        CullNodeIn(flags, nodes, count, i, matrix, scale, cull_mode);
    }
}

// Answers -1 for a motion without the node flag, 1 for outside, 2 for inside and 0 otherwise, a
// zero radius included.
int kxCullObjectSphere(const kxObject* object, const kxMotion* motion, float frame, const float* matrix) {
    if (motion != nullptr && !(motion->flags & KX_MOTION_NODE)) {
        return -1;
    }
    float placed[16];
    kxCopyMatrix(placed, matrix);
    const kxNode* nodes = object->nodes.get();
    if (nodes != nullptr && object->node_count > 0) {
        float motion_frame;
        if (motion != nullptr &&
            kxCheckMotionFrame(&motion_frame, motion->flags, motion->start_frame, motion->end_frame, frame)) {
            kxEvalNodeMatrixChannels(placed, nullptr, matrix, &nodes[0], 0, const_cast<kxObject*>(object),
                                     motion, 0, motion_frame);
        } else {
            // Also used when the frame check turns the frame down, so the sphere is still placed.
            BaseTransform(placed, nodes[0]);
        }
    }
    const int result = kxCullSphereScaled(object->sphere, object->sphere[3], placed);
    return result == KX_CULL_OUTSIDE ? 1 : result == KX_CULL_INSIDE ? 2 : 0;
}

int kxCullObjectSphereBase(const kxObject* object, const float* matrix) {
    return kxCullObjectSphere(object, nullptr, 0.0f, matrix);
}

// ---- scalars --------------------------------------------------------------------------------------

float kxInvSqrt(float x) {
    return 1.0f / std::sqrt(x);
}

float kxSignedSqrt(float x) {
    // Keeps the sign, so -9 gives -3.
    return x < 0.0f ? -std::sqrt(-x) : std::sqrt(x);
}
