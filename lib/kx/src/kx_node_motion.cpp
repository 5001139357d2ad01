// Node motion evaluation and the matrix-stack walks of the node hierarchy.
#include "kx/kx_node_motion.h"

#include "kx/kx_ik.h"
#include "kx/kx_math.h"
#include "kx_channel_internal.h"
#include "kx_node_internal.h"

#include "oxmere/ox_debug.h"

#include <cstring>

namespace {

using namespace kxchannel;
using kxnode::RotateInOrder;

// State of the walk in progress, shared by the functions below and readable by the handlers. There
// is one instance, so a second walk must not begin before the first has ended.
kxNodeWalk g_walk;
// Chains are solved by the inverse-kinematics walk unless a caller installs other handlers.
const kxNodeWalkHandlers kDefaultHandlers = {kxWalkIkChain, nullptr, nullptr};
// Kept apart from g_walk because it outlives a walk: BeginWalk and the resets at the end leave the
// installed handlers in place.
kxNodeWalkHandlers g_handlers = kDefaultHandlers;
bool g_depthReported = false;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Component of a single-bit target within its group (x, y, z), or -1 for any other pattern.
int Component(uint32_t bits, uint32_t x, uint32_t y, uint32_t z) {
    // The comparison is exact, so a pattern with two bits set, such as x and y together, gives -1
    // and the channel is ignored.
    return bits == x ? 0 : bits == y ? 1 : bits == z ? 2 : -1;
}

// Translation and scale share their shape: single components or the whole vector.
int EvalFloatGroup(const kxMotionChannel* channel, float frame, float* vector, uint32_t group, uint32_t x,
                   uint32_t y, uint32_t z) {
    const uint32_t bits = channel->target_flags & group;
    // The whole vector is evaluated into a temporary and copied only on success, so a failed
    // evaluation leaves the caller's base values as they were.
    if (bits == group) {
        float v[3];
        if (!EvalVector(channel, frame, v)) {
            return 0;
        }
        std::memcpy(vector, v, sizeof(v));
        return 1;
    }
    const int component = Component(bits, x, y, z);
    if (component < 0) {
        return 0;
    }
    float value;
    if (!EvalFloat(channel, frame, &value)) {
        return 0;
    }
    // Only the animated component changes: a channel for y writes vector[1], and the other two
    // keep the node's own values or those of earlier channels.
    vector[component] = value;
    return 1;
}

// 16-bit keys are read into a local and widened, so the output is written only when the evaluation
// succeeds.
int EvalAngle(const kxMotionChannel* channel, float frame, int32_t* out) {
    if (Keys16(channel->target_flags)) {
        int16_t value = 0;
        const int written = EvalInt16(channel, frame, &value);
        if (written) {
            *out = value;
        }
        return written;
    }
    return EvalInt32(channel, frame, out);
}

// Three angles: 1 with the angles, 2 with a quaternion, 0 for nothing.
int EvalAngles(const kxMotionChannel* channel, float frame, int32_t* angles, float* quaternion,
               uint32_t order) {
    const void* keys = channel->keys.get();
    const uint32_t count = channel->key_count;
    // The key width decides how the key array is read, so it must be tested before the cast; the
    // key type then picks the interpolation.
    if (Keys16(channel->target_flags)) {
        const kxKeyVector16* k = static_cast<const kxKeyVector16*>(keys);
        int16_t v[3];
        switch (KeyType(channel)) {
        case KX_KEY_LINEAR:
        case KX_KEY_STEP:
            if (!(KeyType(channel) == KX_KEY_LINEAR ? kxEvalLinearVector16(k, count, frame, v)
                                                    : kxEvalStepVector16(k, count, frame, v))) {
                return 0;
            }
            angles[0] = v[0];
            angles[1] = v[1];
            angles[2] = v[2];
            return 1;
        case KX_KEY_QUAT_BLEND:
            // The quaternion key types take the rotation order because their keys are still
            // angles, which have to be combined in that order to form a quaternion.
            return kxEvalQuatBlendAngles16(k, count, frame, quaternion, order) ? 2 : 0;
        case KX_KEY_QUAT_SLERP:
            return kxEvalQuatSlerpAngles16(k, count, frame, quaternion, order) ? 2 : 0;
        case KX_KEY_QUAT_SQUAD:
            return kxEvalQuatSquadAngles16(k, count, frame, quaternion, order) ? 2 : 0;
        default:
            return 0;
        }
    }
    const kxKeyVectorInt* k = static_cast<const kxKeyVectorInt*>(keys);
    switch (KeyType(channel)) {
    case KX_KEY_LINEAR:
        return kxEvalLinearVectorInt(k, count, frame, angles);
    case KX_KEY_STEP:
        return kxEvalStepVector(k, count, frame, angles);
    case KX_KEY_QUAT_BLEND:
        return kxEvalQuatBlendAnglesInt(k, count, frame, quaternion, order) ? 2 : 0;
    case KX_KEY_QUAT_SLERP:
        return kxEvalQuatSlerpAnglesInt(k, count, frame, quaternion, order) ? 2 : 0;
    case KX_KEY_QUAT_SQUAD:
        return kxEvalQuatSquadAnglesInt(k, count, frame, quaternion, order) ? 2 : 0;
    default:
        return 0;
    }
}

// Returns 2 on success, the same code EvalAngles uses for a quaternion. There is no linear case
// here, so a linear key type yields 0 and leaves the rotation alone.
int EvalQuaternion(const kxMotionChannel* channel, float frame, float* quaternion) {
    const kxKeyQuaternion* k = static_cast<const kxKeyQuaternion*>(channel->keys.get());
    const uint32_t count = channel->key_count;
    int written = 0;
    switch (KeyType(channel)) {
    case KX_KEY_STEP:
        written = kxEvalStepQuaternion(k, count, frame, quaternion);
        break;
    case KX_KEY_QUAT_BLEND:
        written = kxEvalQuatBlend(k, count, frame, quaternion);
        break;
    case KX_KEY_QUAT_SLERP:
        written = kxEvalQuatSlerp(k, count, frame, quaternion);
        break;
    case KX_KEY_QUAT_SQUAD:
        written = kxEvalQuatSquad(k, count, frame, quaternion);
        break;
    default:
        break;
    }
    return written ? 2 : 0;
}

// Translation step shared by both walks.
void Translate(float* matrix, uint32_t node_flags, const float* root, const float* t) {
    // In root space the offset is transformed by the root matrix and replaces the position
    // inherited from the parent; otherwise it is added along the axes of the matrix as it stands.
    if (node_flags & KX_NODE_ROOT_SPACE) {
        float p[3];
        kxTransformPoint(p, t, root);
        kxSetMatrixTranslation(matrix, p);
    } else {
        kxLocalTranslate(matrix, t[0], t[1], t[2]);
    }
}

void NormalizeAxes(float* matrix, uint32_t node_flags) {
    if (node_flags & KX_NODE_NORMALIZE_X) {
        kxNormalizeMatrixAxis(matrix, 0);
    }
    if (node_flags & KX_NODE_NORMALIZE_Y) {
        kxNormalizeMatrixAxis(matrix, 1);
    }
    if (node_flags & KX_NODE_NORMALIZE_Z) {
        kxNormalizeMatrixAxis(matrix, 2);
    }
}

// The node that `link` leads to from node `from`, or -1: links lead only to later nodes.
int32_t Follow(int32_t from, int32_t link) {
    // Requiring a later index means a link to the node itself or to an earlier one ends the
    // branch, so damaged links cannot make the walk loop. From node 3, a link of 3 or 1 gives -1.
    return (link > from && link < g_walk.node_count) ? link : -1;
}

// Loops over siblings and recurses into children, giving up as soon as the limit is passed, which
// also bounds the recursion. For a root, child and grandchild with limit 2, the grandchild is
// reached at level 3, and 3 is handed back through both callers.
int32_t DepthFrom(const kxNode* nodes, int32_t count, int32_t node, int32_t level, int32_t limit) {
    int32_t deepest = 0;
    for (int32_t n = node; n >= 0 && n < count;) {
        if (level > limit) {
            return level;
        }
        if (level > deepest) {
            deepest = level;
        }
        const int32_t child = nodes[n].child;
        if (child > n) {
            const int32_t below = DepthFrom(nodes, count, child, level + 1, limit);
            if (below > deepest) {
                deepest = below;
            }
            if (deepest > limit) {
                return deepest;
            }
        }
        const int32_t sibling = nodes[n].sibling;
        // Applies the same forward-only rule as Follow, but without g_walk, since the depth can be
        // asked for outside a walk.
        n = sibling > n ? sibling : -1;
    }
    return deepest;
}

// Sets up the walk and loads the root. False when the walk must not run.
bool BeginWalk(float* palette, uint32_t* flags, kxObject* object, const kxMotion* motion, float frame,
               const float* root, kxMatrixStack* stack, uint32_t cull_mode) {
    if (object == nullptr || stack == nullptr) {
        return false;
    }
    g_walk = kxNodeWalk{};
    g_walk.palette = palette;
    g_walk.flags = flags;
    g_walk.object = object;
    g_walk.nodes = object->nodes.get();
    // A null node array is turned into a count of zero, so the range checks on node indices
    // elsewhere also keep the null array from being read.
    g_walk.node_count = g_walk.nodes != nullptr && object->node_count > 0 ? object->node_count : 0;
    g_walk.motion = motion;
    g_walk.frame = frame;
    // The pointer is kept rather than the matrix copied, so the caller's root must stay valid and
    // unchanged until the walk ends.
    g_walk.root = root != nullptr ? root : kIdentity;
    g_walk.stack = stack;
    g_walk.cull_mode = cull_mode;
    g_walk.cull_scale = 1.0f;

    // Each level of the hierarchy pushes one entry; a walk that would run out of entries would
    // write its deeper levels over their parents, so it does not run at all.
    const int32_t free_entries = int32_t(stack->capacity) - 1 - int32_t(stack->depth);
    // With capacity 32 and depth 3 there are 28 free entries, so 28 levels pass and 29 do not. A
    // negative number of free entries is searched with limit 0 but still compared as negative, so
    // even an object without nodes is refused then.
    const int32_t depth = kxCalcNodeDepth(object, free_entries < 0 ? 0 : free_entries);
    if (depth > free_entries) {
        if (!g_depthReported) {
            g_depthReported = true;
            OxPrintError("kx: node hierarchy deeper than the matrix stack's %d free entries; not evaluated\n",
                         free_entries < 0 ? 0 : free_entries);
        }
        // Drops the caller's pointers again, so a refused walk leaves the same blank state as a
        // finished one.
        g_walk = kxNodeWalk{};
        return false;
    }
    kxLoadMatrix(stack, g_walk.root);
    return true;
}

// Base-pose transform of one node onto its matrix.
void BasePoseNode(float* matrix, const kxNode* node) {
    // The steps act on the matrix in its local axes, so their order matters: translation comes
    // first, to be unaffected by the node's own rotation and scale, and scale comes last, along
    // the rotated axes.
    const uint32_t f = node->flags;
    if (!(f & KX_NODE_NO_TRANSLATION)) {
        Translate(matrix, f, g_walk.root, node->translation);
    }
    if (f & KX_NODE_BILLBOARD) {
        kxCopyMatrixRotation(matrix, g_walk.root);
    } else {
        NormalizeAxes(matrix, f);
    }
    if (!(f & KX_NODE_NO_ROTATION)) {
        RotateInOrder(matrix, f, node->rotation);
    }
    if (!(f & KX_NODE_NO_SCALE)) {
        kxLocalScale(matrix, node->scale[0], node->scale[1], node->scale[2]);
    }
}

} // namespace

// ---- matrix operations ------------------------------------------------------------------------

void kxRotateMatrixXYZ(float* matrix, int32_t x, int32_t y, int32_t z) {
    kxLocalRotateXYZ(matrix, matrix, x, y, z);
}

void kxRotateMatrixXZY(float* matrix, int32_t x, int32_t y, int32_t z) {
    kxLocalRotateXZY(matrix, matrix, x, y, z);
}

void kxRotateMatrixZXY(float* matrix, int32_t x, int32_t y, int32_t z) {
    kxLocalRotateZXY(matrix, matrix, x, y, z);
}

void kxLocalScale(float* matrix, float sx, float sy, float sz) {
    kxScaleMatrix(matrix, matrix, sx, sy, sz);
}

void kxLocalTranslate(float* matrix, float x, float y, float z) {
    kxTranslateMatrix(matrix, matrix, x, y, z);
}

// Axis n is row n of the matrix, so axis 2 starts at element 8. An index outside 0 to 2 is
// ignored. Normalizing the row removes the scale that the axis has inherited.
void kxNormalizeMatrixAxis(float* matrix, int axis) {
    if (axis < 0 || axis > 2) {
        return;
    }
    float* row = matrix + 4 * axis;
    kxNormalizeVector(row, row);
}

// Copies only the upper 3x3 block. The fourth row and column are kept, so a billboard node stays
// where its translation put it.
void kxCopyMatrixRotation(float* matrix, const float* source) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            matrix[4 * row + column] = source[4 * row + column];
        }
    }
}

// ---- channels ---------------------------------------------------------------------------------

int kxEvalRotationChannel(const kxMotionChannel* channel, float channel_frame, int32_t* angles,
                          float* quaternion, uint32_t order) {
    // The result says which output was written: 1 for angles, 2 for the quaternion, 0 for neither.
    // The caller merges these values as bits, so they must stay distinct. A single-axis channel
    // writes just its own entry of angles.
    const uint32_t bits = channel->target_flags & KX_NODE_TARGET_ROTATION_MASK;
    if (bits == KX_NODE_TARGET_ROTATE) {
        return EvalAngles(channel, channel_frame, angles, quaternion, order);
    }
    if (bits == KX_NODE_TARGET_QUATERNION) {
        return EvalQuaternion(channel, channel_frame, quaternion);
    }
    const int component =
        Component(bits, KX_NODE_TARGET_ROTATE_X, KX_NODE_TARGET_ROTATE_Y, KX_NODE_TARGET_ROTATE_Z);
    if (component < 0) {
        return 0;
    }
    return EvalAngle(channel, channel_frame, &angles[component]) ? 1 : 0;
}

int kxEvalTranslationChannel(const kxMotionChannel* channel, float channel_frame, float* vector) {
    return EvalFloatGroup(channel, channel_frame, vector, KX_NODE_TARGET_TRANSLATE,
                          KX_NODE_TARGET_TRANSLATE_X, KX_NODE_TARGET_TRANSLATE_Y, KX_NODE_TARGET_TRANSLATE_Z);
}

int kxEvalScaleChannel(const kxMotionChannel* channel, float channel_frame, float* vector) {
    return EvalFloatGroup(channel, channel_frame, vector, KX_NODE_TARGET_SCALE, KX_NODE_TARGET_SCALE_X,
                          KX_NODE_TARGET_SCALE_Y, KX_NODE_TARGET_SCALE_Z);
}

// Starts from the node's base values, lets its channels replace them, then applies the result to
// the matrix, which must already hold the parent's transform. Channels must be sorted by target
// index. The returned cursor is where the next node starts searching, so nodes should be visited
// in ascending order: going from node 3 back to node 2 can miss channels of node 2 that the cursor
// has passed.
int32_t kxEvalNodeMatrixChannels(float* matrix, int32_t* hide, const float* root, const kxNode* node,
                                 int32_t node_index, kxObject* object, const kxMotion* motion, int32_t cursor,
                                 float motion_frame) {
    const uint32_t f = node->flags;
    if (root == nullptr) {
        root = kIdentity;
    }
    float translation[3] = {node->translation[0], node->translation[1], node->translation[2]};
    float scale[3] = {node->scale[0], node->scale[1], node->scale[2]};
    int32_t angles[3] = {0, 0, 0};
    // Nodes of these kinds start from zero angles instead of their stored rotation, so a rotation
    // channel for one axis leaves the other two at zero.
    if (!(f & KX_NODE_IK_KINDS)) {
        std::memcpy(angles, node->rotation, sizeof(angles));
    }
    float quaternion[4] = {0, 0, 0, 1};
    // Each switch starts from the node flags, but a channel that writes a value turns its step on
    // even where the flag had turned it off.
    int translate = (f & KX_NODE_NO_TRANSLATION) ? 0 : 1;
    int rotate = (f & KX_NODE_NO_ROTATION) ? 0 : 1;
    int scaled = (f & KX_NODE_NO_SCALE) ? 0 : 1;
    if (hide != nullptr) {
        *hide = 0;
    }

    const kxMotionChannel* channels = motion != nullptr ? motion->channels.get() : nullptr;
    const int32_t count = channels != nullptr ? motion->channel_count : 0;
    const uint32_t order = f & KX_NODE_ROTATION_ORDER;
    for (int32_t i = cursor < 0 ? 0 : cursor; i < count; ++i) {
        const kxMotionChannel* channel = &channels[i];
        // This channel belongs to a later node, so the search stops and the cursor remembers it.
        // If no such channel exists the cursor stays put, and later calls skip the remaining lower
        // indices one by one.
        if (channel->target_index > node_index) {
            cursor = i;
            break;
        }
        const uint32_t t = channel->target_flags;
        if (channel->target_index < node_index || t == 0) {
            continue;
        }
        float channel_frame;
        if (!kxCheckChannelFrame(&channel_frame, motion, channel, motion_frame, 1)) {
            continue;
        }
        // The first group present decides, as the load-time check routes the channel.
        if (t & KX_NODE_TARGET_ROTATION_MASK) {
            rotate |= kxEvalRotationChannel(channel, channel_frame, angles, quaternion, order);
        } else if (t & KX_NODE_TARGET_TRANSLATE) {
            translate |= kxEvalTranslationChannel(channel, channel_frame, translation);
        } else if (t & KX_NODE_TARGET_SCALE) {
            scaled |= kxEvalScaleChannel(channel, channel_frame, scale);
        } else if (t & KX_NODE_TARGET_USER_MASK) {
            // User channels leave the matrix alone. The callback gets the channel's index and both
            // frames, the channel's own and the motion's.
            kxCallUserChannel(object, motion, i, node_index, channel_frame, motion_frame);
        } else if (t & KX_NODE_TARGET_HIDE) {
            // A later hide channel of the same node overwrites the value of an earlier one.
            // Nonzero means hidden.
            const int32_t value = kxEvalVisibilityKey(channel, channel_frame);
            if (hide != nullptr) {
                *hide = value;
            }
        }
    }

    if (translate) {
        Translate(matrix, f, root, translation);
    }
    if (f & (KX_NODE_BILLBOARD | KX_NODE_NORMALIZE_X | KX_NODE_NORMALIZE_Y | KX_NODE_NORMALIZE_Z)) {
        // The rotation block is copied before normalizing, so any scale that the root carries is
        // also removed from the flagged axes.
        if (f & KX_NODE_BILLBOARD) {
            kxCopyMatrixRotation(matrix, root);
        }
        NormalizeAxes(matrix, f);
    }
    // A quaternion wins over angles. With rotation enabled by the flags rotate starts at 1, and a
    // quaternion channel makes it 1 | 2 = 3, so the second branch runs and the angles are ignored.
    if (rotate == 1) {
        RotateInOrder(matrix, f, angles);
    } else if (rotate & 2) {
        kxMultiplyQuaternionMatrix(matrix, matrix, quaternion);
    }
    if (scaled) {
        kxLocalScale(matrix, scale[0], scale[1], scale[2]);
    }
    return cursor;
}

// Sets the hidden bit but does not clear it, so the caller must reset the flags between frames.
// All channels are scanned, so their order does not matter here. Without a usable frame the flags
// are left untouched.
void kxEvalNodeHideChannels(uint32_t* flags, int32_t flag_count, const kxMotion* motion, float frame) {
    if (flags == nullptr || motion == nullptr || !(motion->flags & KX_MOTION_NODE)) {
        return;
    }
    float checked;
    if (!kxCheckMotionFrame(&checked, motion->flags, motion->start_frame, motion->end_frame, frame)) {
        return;
    }
    const kxMotionChannel* channels = motion->channels.get();
    if (channels == nullptr) {
        return;
    }
    // Only channels that the per-node evaluation reads as hide channels: a hide bit beside an
    // earlier group's bits is that group's channel, with that group's key layout.
    const uint32_t earlier = KX_NODE_TARGET_ROTATION_MASK | KX_NODE_TARGET_TRANSLATE | KX_NODE_TARGET_SCALE |
                             KX_NODE_TARGET_USER_MASK;
    for (int32_t i = 0; i < motion->channel_count; ++i) {
        const kxMotionChannel* channel = &channels[i];
        if (!(channel->target_flags & KX_NODE_TARGET_HIDE) || (channel->target_flags & earlier)) {
            continue;
        }
        if (channel->target_index < 0 || channel->target_index >= flag_count) {
            continue;
        }
        float channel_frame;
        if (!kxCheckChannelFrame(&channel_frame, motion, channel, checked, 1)) {
            continue;
        }
        if (kxEvalVisibilityKey(channel, channel_frame) != 0) {
            flags[channel->target_index] |= KX_NODE_HIDDEN;
        }
    }
}

// ---- hierarchy walks ----------------------------------------------------------------------------

int32_t kxCalcNodeDepth(const kxObject* object, int32_t limit) {
    // The result is exact up to the limit and limit + 1 beyond it, which is enough for the
    // caller's comparison. No nodes gives 0.
    const kxNode* nodes = object != nullptr ? object->nodes.get() : nullptr;
    if (nodes == nullptr || object->node_count <= 0) {
        return 0;
    }
    return DepthFrom(nodes, object->node_count, 0, 1, limit < 0 ? 0 : limit);
}

// Points at the live state: its contents change as the walk proceeds and are blank once it has
// ended.
const kxNodeWalk* kxGetNodeWalk() {
    return &g_walk;
}

// For handlers that evaluate channels themselves: they must store the cursor they end with, so
// that the nodes walked afterwards continue from there.
void kxSetNodeWalkCursor(int32_t cursor) {
    g_walk.cursor = cursor;
}

// The struct is copied, so it need not outlive the call. Null restores the defaults, while a
// struct with a null chain makes chain nodes be walked like ordinary ones.
void kxSetNodeWalkHandlers(const kxNodeWalkHandlers* handlers) {
    g_handlers = handlers != nullptr ? *handlers : kDefaultHandlers;
}

const kxNodeWalkHandlers* kxGetNodeWalkHandlers() {
    return &g_handlers;
}

void kxFinishNode(int32_t node, const float* world, int32_t hide) {
    if (node < 0 || node >= g_walk.node_count) {
        return;
    }
    const kxNode& n = g_walk.nodes[node];
    // The palette is indexed by matrix_index but the flags by node. Matrix 3 fills floats 48 to
    // 63, and the palette needs room for up to node_count matrices.
    if (g_walk.palette != nullptr && n.matrix_index >= 0 && n.matrix_index < g_walk.node_count) {
        float* entry = g_walk.palette + 16 * n.matrix_index;
        if (n.flags & KX_NODE_PALETTE_DIRECT) {
            kxCopyMatrix(entry, world);
        } else {
            kxMultiplyMatrix(entry, world, n.inverse_bind);
        }
    }
    if (g_walk.flags != nullptr) {
        // The scale is taken once, at the root node, and must be set before the cull handler runs,
        // because that node and its descendants use it.
        if (node == 0 && g_walk.cull_mode != 0) {
            g_walk.cull_scale = g_handlers.scale != nullptr ? g_handlers.scale(world) : 1.0f;
        }
        // The hidden bit is set ahead of the cull call, so the handler already sees it in the
        // flags.
        if (hide != 0) {
            g_walk.flags[node] |= KX_NODE_HIDDEN;
        }
        if (g_handlers.cull != nullptr) {
            g_handlers.cull(g_walk.flags, g_walk.nodes, node, world, g_walk.cull_scale, g_walk.cull_mode);
        }
    }
}

void kxWalkNodes(int32_t node) {
    for (int32_t n = node; n >= 0 && n < g_walk.node_count;) {
        const uint32_t f = g_walk.nodes[n].flags;
        // Without a motion, as in a base-pose walk, the chain handler is skipped and these nodes
        // are posed like the others.
        if (g_handlers.chain != nullptr && g_walk.motion != nullptr && !(f & KX_NODE_CHAIN_BASE) &&
            (f & (KX_NODE_IK_AIM | KX_NODE_IK_TWO_BONE))) {
            // The chain walks its own children and following siblings.
            kxPushMatrix(g_walk.stack, nullptr);
            g_handlers.chain(n);
            kxPopMatrix(g_walk.stack);
            // Returning instead of following the sibling link keeps the siblings from being
            // evaluated a second time.
            return;
        }
        kxWalkNode(n);
        n = Follow(n, g_walk.nodes[n].sibling);
    }
}

void kxWalkNode(int32_t n) {
    if (n < 0 || n >= g_walk.node_count) {
        return;
    }
    const kxNode& current = g_walk.nodes[n];
    const uint32_t f = current.flags;
    // Here the handler covers the base and what lies below it, but the siblings are still left to
    // the loop in kxWalkNodes.
    if (g_handlers.chain != nullptr && g_walk.motion != nullptr && (f & KX_NODE_CHAIN_BASE) &&
        (f & (KX_NODE_CHAIN_AIM_BELOW | KX_NODE_CHAIN_TWO_BONE_BELOW))) {
        kxPushMatrix(g_walk.stack, nullptr);
        g_handlers.chain(n);
        kxPopMatrix(g_walk.stack);
        return;
    }
    // The node is composed on its own stack entry, and the pop at the end removes it so the next
    // sibling starts from the parent's again. Each push in the walk needs its matching pop.
    kxPushMatrix(g_walk.stack, nullptr);
    float* top = kxGetMatrixStackTop(g_walk.stack);
    int32_t hide = 0;
    if (g_walk.motion != nullptr) {
        g_walk.cursor = kxEvalNodeMatrixChannels(top, &hide, g_walk.root, &current, n, g_walk.object,
                                                 g_walk.motion, g_walk.cursor, g_walk.frame);
    } else {
        BasePoseNode(top, &current);
    }
    // Must come before the children are walked: the root's cull scale is set here, and the
    // children build on the finished matrix.
    kxFinishNode(n, top, hide);
    const int32_t child = Follow(n, current.child);
    if (child >= 0) {
        kxWalkNodes(child);
    }
    kxPopMatrix(g_walk.stack);
}

void kxEvalMotionToMatrixStack(float* palette, uint32_t* flags, kxObject* object, const kxMotion* motion,
                               float frame, const float* root, kxMatrixStack* stack, uint32_t cull_mode) {
    // A motion without the node flag leaves every output untouched, whereas a frame that fails the
    // check below still yields the base pose.
    if (motion == nullptr || !(motion->flags & KX_MOTION_NODE)) {
        return;
    }
    float checked;
    if (!kxCheckMotionFrame(&checked, motion->flags, motion->start_frame, motion->end_frame, frame)) {
        kxEvalBasePoseToMatrixStack(palette, flags, object, root, stack, cull_mode);
        return;
    }
    if (!BeginWalk(palette, flags, object, motion, checked, root, stack, cull_mode)) {
        return;
    }
    if (g_walk.node_count > 0) {
        kxWalkNodes(0);
    }
    // Clears the borrowed pointers, so nothing refers to the caller's buffers after the walk.
    g_walk = kxNodeWalk{};
}

void kxEvalBasePoseToMatrixStack(float* palette, uint32_t* flags, kxObject* object, const float* root,
                                 kxMatrixStack* stack, uint32_t cull_mode) {
    // The null motion makes kxWalkNode take the base-pose branch, so the frame passed here is not
    // used by it.
    if (!BeginWalk(palette, flags, object, nullptr, 0.0f, root, stack, cull_mode)) {
        return;
    }
    if (g_walk.node_count > 0) {
        kxWalkNodes(0);
    }
    g_walk = kxNodeWalk{};
}
