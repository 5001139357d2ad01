// Node poses, node matrices from poses, base values and motions, and the pose walks on the matrix
// stack.
#include "kx/kx_node_pose.h"

#include "kx/kx_ik.h"
#include "kx/kx_math.h"
#include "kx/kx_node_motion.h"
#include "kx_node_internal.h"

#include "oxmere/ox_debug.h"

#include <cstring>

namespace {

using kxnode::RotateInOrder;

// Root matrix for callers that pass a null root; the public functions swap it in before a walk
// starts, so the helpers below can read `root` without checking it.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// CalcArray does not build nodes with these bits in their own turn. Their matrices come from
// SolveChain when the node that starts the chain is reached, and skipping them later keeps the
// solved result from being overwritten.
constexpr uint32_t kChainNodeBits = KX_NODE_IK_END | KX_NODE_IK_AIM | KX_NODE_IK_TWO_BONE | KX_NODE_IK_MEMBER;

// The count is 0 for a null object, a null node array or a non-positive node_count, so a loop or
// range check bounded by it never touches the null pointer.
const kxNode* Nodes(const kxObject* object, int32_t* count) {
    const kxNode* nodes = object != nullptr ? object->nodes.get() : nullptr;
    *count = nodes != nullptr && object->node_count > 0 ? object->node_count : 0;
    return nodes;
}

// The base angles a pose starts from.
void BaseAngles(const kxNode& node, int32_t* angles) {
    angles[0] = angles[1] = angles[2] = 0;
    if (node.flags & KX_NODE_NO_ROTATION) {
        return;
    }
    angles[0] = node.rotation[0];
    // IK nodes keep their x angle only: a base rotation of (100, 200, 300) starts as (100, 0, 0).
    // Poses, base matrices and motion evaluation here take their starting angles from this
    // function, so they agree on it.
    if (!(node.flags & KX_NODE_IK_KINDS)) {
        angles[1] = node.rotation[1];
        angles[2] = node.rotation[2];
    }
}

void AnglesToQuaternion(float* q, const kxNode& node, const int32_t* angles) {
    kxEulerToQuaternion(q, angles[0], angles[1], angles[2], node.flags & KX_NODE_ROTATION_ORDER);
}

// Translation and scale are copied whatever switches the node has; only the no-rotation switch is
// honoured here. BaseTransform, in contrast, tests the translation and scale switches too.
void BaseEntry(kxNodePose* out, const kxNode& node) {
    // Clearing the whole entry first gives a defined value to any bytes that the three fields do
    // not cover.
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->translation, node.translation, sizeof(node.translation));
    std::memcpy(out->scale, node.scale, sizeof(node.scale));
    int32_t angles[3];
    BaseAngles(node, angles);
    if (node.flags & KX_NODE_NO_ROTATION) {
        kxMakeIdentityQuaternion(out->rotation);
    } else {
        AnglesToQuaternion(out->rotation, node, angles);
    }
}

// Called after the node's translation and before its own rotation and scale, so it changes the
// axes inherited from the parent and not the ones the node adds. A billboard takes the root's axes
// outright, and the normalize bits are then ignored.
void BillboardOrNormalize(float* matrix, uint32_t flags, const float* root) {
    if (flags & KX_NODE_BILLBOARD) {
        kxCopyMatrixRotation(matrix, root);
        return;
    }
    if (flags & KX_NODE_NORMALIZE_X) {
        kxNormalizeMatrixAxis(matrix, 0);
    }
    if (flags & KX_NODE_NORMALIZE_Y) {
        kxNormalizeMatrixAxis(matrix, 1);
    }
    if (flags & KX_NODE_NORMALIZE_Z) {
        kxNormalizeMatrixAxis(matrix, 2);
    }
}

// A node's local transform from a pose entry, onto its parent's world matrix.
void PoseTransform(float* matrix, uint32_t flags, const kxNodePose& entry, const float* root) {
    // The order matters: the translation is applied along the parent's axes before a billboard or
    // normalization changes them, and the scale comes last so that it acts along the node's own
    // rotated axes.
    kxLocalTranslate(matrix, entry.translation[0], entry.translation[1], entry.translation[2]);
    BillboardOrNormalize(matrix, flags, root);
    kxMultiplyQuaternionMatrix(matrix, matrix, entry.rotation);
    kxLocalScale(matrix, entry.scale[0], entry.scale[1], entry.scale[2]);
}

// A node's local transform from its base values, with its switches.
void BaseTransform(float* matrix, const kxNode& node, const float* root) {
    const uint32_t f = node.flags;
    if (!(f & KX_NODE_NO_TRANSLATION)) {
        // In root space the base translation is a point that goes through the root matrix and
        // replaces the inherited position. The axes still come from the parent.
        if (f & KX_NODE_ROOT_SPACE) {
            float position[3];
            kxTransformPoint(position, node.translation, root);
            kxSetMatrixTranslation(matrix, position);
            matrix[15] = 1.0f;
        } else {
            kxLocalTranslate(matrix, node.translation[0], node.translation[1], node.translation[2]);
        }
    }
    // This step stands outside the translation switch, so a node without translation is still
    // billboarded or normalized.
    BillboardOrNormalize(matrix, f, root);
    if (!(f & KX_NODE_NO_ROTATION)) {
        int32_t angles[3];
        BaseAngles(node, angles);
        RotateInOrder(matrix, f, angles);
    }
    if (!(f & KX_NODE_NO_SCALE)) {
        kxLocalScale(matrix, node.scale[0], node.scale[1], node.scale[2]);
    }
}

// Where a channel search for `node` may start: `cursor`, unless it has passed the node's channels.
int32_t StartCursor(const kxMotion* motion, int32_t cursor, int32_t node) {
    const kxMotionChannel* channels = motion->channels.get();
    // A cursor equal to channel_count is still checked below, because only channels[cursor - 1] is
    // read. That is the usual state after the last animated node.
    if (channels == nullptr || cursor <= 0 || cursor > motion->channel_count) {
        return cursor < 0 ? 0 : cursor;
    }
    return channels[cursor - 1].target_index >= node ? 0 : cursor;
}

// The tests short-circuit, so `checked` may be read only when this returns true. A null motion or
// one without the node flag counts as not applying, and most callers then fall back to base
// values.
bool MotionApplies(const kxMotion* motion, float frame, float* checked) {
    return motion != nullptr && (motion->flags & KX_MOTION_NODE) &&
           kxCheckMotionFrame(checked, motion->flags, motion->start_frame, motion->end_frame, frame);
}

// Drops the has_ flags: what was not animated arrives as the base value that kxEvalNodeChannels
// put there, so the entry is complete by itself.
void EntryFromChannels(kxNodePose* out, const kxNodeChannels& c) {
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->translation, c.translation, sizeof(c.translation));
    std::memcpy(out->rotation, c.rotation, sizeof(c.rotation));
    std::memcpy(out->scale, c.scale, sizeof(c.scale));
}

// Where a walk takes its nodes' values from.
struct Source {
    enum Kind { kPose, kBase, kMotion, kBlend } kind;
    kxObject* object;
    const kxNode* nodes;
    // Indexed by node, so it must hold an entry for each node the walk reaches, ancestors
    // included.
    const kxNodePose* pose;
    const kxMotion* motion; // motion a of a blend
    // The frame as returned by MotionApplies, not the raw one the caller passed.
    float frame;
    // Channel index where the next search may begin. Carrying it from node to node lets a walk in
    // index order pass through the channel array once instead of once per node.
    int32_t cursor;
    const kxMotion* motion_b;
    float frame_b;
    int32_t cursor_b;
    // 0 gives motion a and 1 gives motion b.
    float weight;
};

// Gives a node's values as one pose entry whatever the kind. SolveChain uses it for joints and
// ends; Ordinary uses it for poses and blends only. For motions it also advances the cursors, so
// two calls for the same node depend on StartCursor to rewind.
void Entry(Source& s, int32_t node, kxNodePose* out) {
    switch (s.kind) {
    case Source::kPose:
        *out = s.pose[node];
        return;
    case Source::kBase:
        BaseEntry(out, s.nodes[node]);
        return;
    case Source::kMotion: {
        kxNodeChannels c;
        s.cursor = kxEvalNodeChannels(&c, s.object, node, s.motion, StartCursor(s.motion, s.cursor, node),
                                      s.frame, 0);
        EntryFromChannels(out, c);
        return;
    }
    case Source::kBlend: {
        // The two motions have separate channel arrays, so each keeps its own cursor.
        kxNodeChannels a, b;
        s.cursor = kxEvalNodeChannels(&a, s.object, node, s.motion, StartCursor(s.motion, s.cursor, node),
                                      s.frame, 0);
        s.cursor_b = kxEvalNodeChannels(&b, s.object, node, s.motion_b,
                                        StartCursor(s.motion_b, s.cursor_b, node), s.frame_b, 0);
        // Starting from a's entry leaves parts that neither motion animates at the node's base
        // values.
        EntryFromChannels(out, a);
        const float w = s.weight;
        for (int i = 0; i < 3; ++i) {
            // When just one motion animates the part, the other side holds the base value, so the
            // blend runs between base and motion. With a base x of 2 untouched by a, 6 from b and
            // a weight of 0.25, the result is 2 + (6 - 2) * 0.25 = 3.
            if (a.has_translation || b.has_translation) {
                out->translation[i] = a.translation[i] + (b.translation[i] - a.translation[i]) * w;
            }
            if (a.has_scale || b.has_scale) {
                out->scale[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * w;
            }
        }
        if (a.has_rotation || b.has_rotation) {
            kxSlerpQuaternion(out->rotation, a.rotation, b.rotation, w);
        }
        return;
    }
    }
}

// Multiplies the local transform of an ordinary node into `matrix` (its parent's world matrix).
void Ordinary(Source& s, int32_t node, float* matrix, const float* root) {
    const kxNode& n = s.nodes[node];
    if (s.kind == Source::kBase) {
        BaseTransform(matrix, n, root);
        return;
    }
    if (s.kind == Source::kMotion) {
        s.cursor = kxEvalNodeMatrixChannels(matrix, nullptr, root, &n, node, s.object, s.motion,
                                            StartCursor(s.motion, s.cursor, node), s.frame);
        return;
    }
    kxNodePose entry;
    Entry(s, node, &entry);
    PoseTransform(matrix, n.flags, entry, root);
}

// A joint's matrix for the solvers: its rotation with the x axis scaled by its x scale.
void JointLocal(float* out, const kxNodePose& entry) {
    kxMatrixFromQuaternion(out, entry.rotation);
    kxLocalScale(out, entry.scale[0], 1.0f, 1.0f);
}

// Solves the chain j1 (- j2) - e whose first joint hangs from `parent`, writing the world matrices
// of its nodes (world2 only for a two-bone chain, j2 >= 0). `below`: the chain was found among the
// children of the base whose matrix is `parent`. A chain the solver refuses keeps its evaluated pose.
void SolveChain(Source& s, const float* parent, const float* root, int32_t j1, int32_t j2, int32_t e,
                bool below, float* world1, float* world2, float* world_end) {
    kxNodePose p1, p2, pe;
    // The values are fetched in chain order, which moves a motion's cursor past these nodes.
    // Searches for nodes in between rewind through StartCursor.
    Entry(s, j1, &p1);
    if (j2 >= 0) {
        Entry(s, j2, &p2);
    }
    Entry(s, e, &pe);
    float local1[16], local2[16];
    JointLocal(local1, p1);
    if (j2 >= 0) {
        JointLocal(local2, p2);
    }
    float end[16];
    kxMatrixFromQuaternion(end, pe.rotation);
    kxLocalScale(end, pe.scale[0], pe.scale[1], pe.scale[2]);
    // The end's translation is the goal of the chain, read as a point in root space and not
    // relative to the joint above it. The fallback below uses the same values as an ordinary local
    // translation.
    float target[3];
    kxTransformPoint(target, pe.translation, root);
    kxSetMatrixTranslation(end, target);

    // The solver gets the first joint's slot preloaded with the matrix the chain hangs from, and
    // the joint's own rotation separately in local1.
    kxCopyMatrix(world1, parent);
    const int solved =
        j2 >= 0 ? kxSolveTwoBone(world1, local1, world2, local2, end, s.nodes[j1].ik_parameter,
                                 s.nodes[j2].ik_parameter, (s.nodes[j2].flags & KX_NODE_IK_BEND) ? 1 : 0)
                : kxSolveAimBone(world1, local1, end, s.nodes[j1].ik_parameter);
    // Once solved, the end starts from the matrix handed to the solver and may then take other
    // axes: the root's for a billboard, otherwise the base's if the chain hangs below a base node.
    // Its position is left as it is.
    if (solved) {
        kxCopyMatrix(world_end, end);
        if (s.nodes[e].flags & KX_NODE_BILLBOARD) {
            kxCopyMatrixRotation(world_end, root);
        } else if (below) {
            kxCopyMatrixRotation(world_end, parent);
        }
        return;
    }
    // Refused chains start again from the parent, so nothing the solver may have left in world1
    // carries over.
    kxCopyMatrix(world1, parent);
    PoseTransform(world1, s.nodes[j1].flags, p1, root);
    const float* end_parent = world1;
    if (j2 >= 0) {
        kxCopyMatrix(world2, world1);
        PoseTransform(world2, s.nodes[j2].flags, p2, root);
        end_parent = world2;
    }
    // The end of a chain found below a base is a child of that base and not of the last joint, so
    // it hangs from the base's matrix here.
    if (below) {
        end_parent = parent;
    }
    kxCopyMatrix(world_end, end_parent);
    PoseTransform(world_end, s.nodes[e].flags, pe, root);
}

// Accepts a link only if it points to a higher index inside the array. From node 4 of 10, a link
// to 7 is followed, while 4, 2, -1 and 10 all give -1. Indices therefore rise with each step, so
// loops over siblings and recursion into children end even if the links form a cycle.
int32_t Follow(int32_t from, int32_t link, int32_t count) {
    return (link > from && link < count) ? link : -1;
}

// The search does not stop at the first match: with several matching children the last one in
// sibling order wins. Gives -1 if there is none.
int32_t LastChildWith(const kxNode* nodes, int32_t count, int32_t node, uint32_t bit) {
    int32_t found = -1;
    for (int32_t c = Follow(node, nodes[node].child, count); c >= 0; c = Follow(c, nodes[c].sibling, count)) {
        if (nodes[c].flags & bit) {
            found = c;
        }
    }
    return found;
}

// The chain a node starts: its nodes, or false.
struct Chain {
    // Node indices of the first joint, second joint and end. j2 is -1 for a chain with a single
    // joint, and callers test it before using the second matrix.
    int32_t j1, j2, e;
    bool below;
};

// Finds a chain by position: the node, its first child and, for two bones, that child's first
// child. The flags of those descendants are not tested. `chain` may be partly filled on failure,
// so read it only after true.
bool OwnChain(const kxNode* nodes, int32_t count, int32_t n, Chain* chain) {
    const uint32_t f = nodes[n].flags;
    // A base node does not start a chain itself; its chain is looked for among its children by
    // ChainBelow.
    if (f & KX_NODE_CHAIN_BASE) {
        return false;
    }
    // Tested before the aim bit, so a node with both is treated as a two-bone chain.
    if (f & KX_NODE_IK_TWO_BONE) {
        const int32_t j2 = Follow(n, nodes[n].child, count);
        const int32_t e = j2 >= 0 ? Follow(j2, nodes[j2].child, count) : -1;
        *chain = Chain{n, j2, e, false};
        return e >= 0;
    }
    if (f & KX_NODE_IK_AIM) {
        *chain = Chain{n, -1, Follow(n, nodes[n].child, count), false};
        return chain->e >= 0;
    }
    return false;
}

// Finds a chain by flags among the direct children of a base node: one child is the first joint
// and another the end. Only the second joint is found by position, as the first child of the first
// joint.
bool ChainBelow(const kxNode* nodes, int32_t count, int32_t n, Chain* chain) {
    const uint32_t f = nodes[n].flags;
    if (!(f & KX_NODE_CHAIN_BASE) || !(f & (KX_NODE_CHAIN_AIM_BELOW | KX_NODE_CHAIN_TWO_BONE_BELOW))) {
        return false;
    }
    // If both kinds are flagged, the aim chain is taken and no second joint is looked up.
    const bool aim = (f & KX_NODE_CHAIN_AIM_BELOW) != 0;
    const int32_t j1 = LastChildWith(nodes, count, n, aim ? KX_NODE_IK_AIM : KX_NODE_IK_TWO_BONE);
    const int32_t j2 = (!aim && j1 >= 0) ? Follow(j1, nodes[j1].child, count) : -1;
    const int32_t e = LastChildWith(nodes, count, n, KX_NODE_IK_END);
    *chain = Chain{j1, j2, e, true};
    // The nodes must exist and the end must differ from both joints, because SolveChain writes a
    // separate matrix for each of them.
    return j1 >= 0 && e >= 0 && e != j1 && (aim || j2 >= 0) && e != j2;
}

// Node matrices in array order.
void CalcArray(float* out, Source& s, int32_t count, const float* root) {
    const kxNode* nodes = s.nodes;
    for (int32_t i = 0; i < count; ++i) {
        const kxNode& n = nodes[i];
        const int32_t p = n.parent;
        // A parent index that is not lower than the node's own has no finished matrix yet, so the
        // node hangs from the root instead. Node 5 with parent 2 reads from out + 32.
        const float* parent = (p >= 0 && p < i) ? out + 16 * p : root;
        float* world = out + 16 * i;
        Chain chain;
        if (n.flags & kChainNodeBits) {
            if (OwnChain(nodes, count, i, &chain)) {
                SolveChain(s, parent, root, chain.j1, chain.j2, chain.e, false, world,
                           chain.j2 >= 0 ? out + 16 * chain.j2 : nullptr, out + 16 * chain.e);
            }
        } else {
            kxCopyMatrix(world, parent);
            Ordinary(s, i, world, root);
        }
        // Must follow the step above, because the chain hangs from this node's world matrix. It
        // also runs for a node that is itself a chain member, whose matrix an earlier solve has
        // written.
        if (ChainBelow(nodes, count, i, &chain)) {
            SolveChain(s, world, root, chain.j1, chain.j2, chain.e, true, out + 16 * chain.j1,
                       chain.j2 >= 0 ? out + 16 * chain.j2 : nullptr, out + 16 * chain.e);
        }
    }
}

// One node's world matrix: its ancestors first, root-most first (parents precede their children).
void CalcOne(float* out, Source& s, int32_t count, int32_t node, const float* root) {
    // An out-of-range node leaves the root matrix as the result.
    kxCopyMatrix(out, root);
    if (node < 0 || node >= count) {
        return;
    }
    int32_t depth = 0;
    // Counts the nodes on the path. Requiring a lower parent index ends the climb at a root and
    // guarantees that it finishes.
    for (int32_t n = node; n >= 0; ++depth) {
        const int32_t p = s.nodes[n].parent;
        n = (p >= 0 && p < n) ? p : -1;
    }
    // Climbs again from `node` for each level instead of storing the path, so there is no depth
    // limit and no allocation. For the path 7, 3, 0 the depth is 3: level 2 gives node 0, level 1
    // gives 3 and level 0 gives 7.
    for (int32_t level = depth - 1; level >= 0; --level) {
        int32_t n = node;
        for (int32_t k = 0; k < level; ++k) {
            n = s.nodes[n].parent;
        }
        Ordinary(s, n, out, root);
    }
}

// ---- matrix-stack walk ------------------------------------------------------------------------

struct Pending {
    int32_t node;
    float matrix[16];
};

// State of the stack walk in progress, filled by RunStackWalk and read by the functions below, so
// the recursion passes nothing but a node index.
struct StackWalk {
    Source* source;
    const kxNode* nodes;
    int32_t count;
    const float* root;
    kxMatrixStack* stack;
    // Null skips the palette output; a null `visibility` likewise skips the cull handlers.
    float* skin;
    uint32_t* visibility;
    uint32_t cull_mode;
    // Stays 1 unless a cull mode is set, in which case node 0 replaces it.
    float cull_scale;
    // An own chain adds at most two entries and a chain below a base at most three; each is freed
    // when its node is visited.
    Pending pending[24];
    int32_t pending_count;
};

// There is one shared instance, so walks cannot overlap: a handler called during a walk must not
// start another, nor may two threads walk at once.
StackWalk g_walk;
// Limits the depth message to one print per run of the program, since the same object would
// otherwise report it at each evaluation.
bool g_depthReported = false;

void AddPending(int32_t node, const float* matrix) {
    // If the table is full, the matrix is dropped. The walk then finds nothing pending for that
    // node and builds it like one that no chain has solved.
    if (node < 0 || g_walk.pending_count >= int32_t(sizeof(g_walk.pending) / sizeof(g_walk.pending[0]))) {
        return;
    }
    Pending& p = g_walk.pending[g_walk.pending_count++];
    p.node = node;
    kxCopyMatrix(p.matrix, matrix);
}

bool TakePending(int32_t node, float* matrix) {
    for (int32_t i = 0; i < g_walk.pending_count; ++i) {
        if (g_walk.pending[i].node == node) {
            kxCopyMatrix(matrix, g_walk.pending[i].matrix);
            // The last entry fills the gap, so the order is not kept: taking entry 0 of 3 moves
            // entry 2 there and leaves 2. Taking the last entry assigns it to itself.
            g_walk.pending[i] = g_walk.pending[--g_walk.pending_count];
            return true;
        }
    }
    return false;
}

// Needs the node's final world matrix, and runs before its children are visited.
void FinishNode(int32_t node, const float* world) {
    const kxNode& n = g_walk.nodes[node];
    // Palette slots are bounded by the node count, and an index outside that range means the node
    // writes no entry.
    if (g_walk.skin != nullptr && n.matrix_index >= 0 && n.matrix_index < g_walk.count) {
        float* entry = g_walk.skin + 16 * n.matrix_index;
        // Direct nodes store their world matrix itself; the others store world times inverse bind,
        // which carries bind-pose vertices to the animated pose.
        if (n.flags & KX_NODE_PALETTE_DIRECT) {
            kxCopyMatrix(entry, world);
        } else {
            kxMultiplyMatrix(entry, world, n.inverse_bind);
        }
    }
    if (g_walk.visibility != nullptr) {
        const kxNodeWalkHandlers* handlers = kxGetNodeWalkHandlers();
        // The walk starts at node 0, so the scale is known before the first cull call and is
        // reused for the nodes after it.
        if (node == 0 && g_walk.cull_mode != 0) {
            g_walk.cull_scale = handlers->scale != nullptr ? handlers->scale(world) : 1.0f;
        }
        if (handlers->cull != nullptr) {
            handlers->cull(g_walk.visibility, g_walk.nodes, node, world, g_walk.cull_scale, g_walk.cull_mode);
        }
    }
}

// Loops over siblings and recurses into children. RunStackWalk has compared the hierarchy's depth
// with the free stack entries beforehand, so the pushes here are not checked again.
void VisitNodes(int32_t node) {
    for (int32_t n = node; n >= 0 && n < g_walk.count; n = Follow(n, g_walk.nodes[n].sibling, g_walk.count)) {
        // The new top starts as the parent's world matrix, and the node's transform is built onto
        // it in place.
        kxPushMatrix(g_walk.stack, nullptr);
        float* top = kxGetMatrixStackTop(g_walk.stack);
        Chain chain;
        // A matrix solved earlier by a chain takes precedence and replaces the inherited one.
        // Without this test a joint or end would be evaluated again from its plain values.
        if (!TakePending(n, top)) {
            if (OwnChain(g_walk.nodes, g_walk.count, n, &chain)) {
                float parent[16], joint2[16], end[16];
                // The top of the stack is both the parent's matrix and the output for the first
                // joint, so the parent is saved before the solver writes.
                kxCopyMatrix(parent, top);
                SolveChain(*g_walk.source, parent, g_walk.root, chain.j1, chain.j2, chain.e, false, top,
                           joint2, end);
                // The second joint and the end are descendants of this node, so their matrices
                // wait until the recursion below reaches them.
                if (chain.j2 >= 0) {
                    AddPending(chain.j2, joint2);
                }
                AddPending(chain.e, end);
            } else {
                // Chain members whose chain did not run are built as ordinary nodes: their
                // children need a matrix to hang from.
                Ordinary(*g_walk.source, n, top, g_walk.root);
            }
        }
        FinishNode(n, top);
        // Runs once this node's matrix is final and before its children are visited, as the first
        // joint and the end are among those children and must find their matrices pending.
        if (ChainBelow(g_walk.nodes, g_walk.count, n, &chain)) {
            float joint1[16], joint2[16], end[16];
            SolveChain(*g_walk.source, top, g_walk.root, chain.j1, chain.j2, chain.e, true, joint1, joint2,
                       end);
            AddPending(chain.j1, joint1);
            if (chain.j2 >= 0) {
                AddPending(chain.j2, joint2);
            }
            AddPending(chain.e, end);
        }
        const int32_t child = Follow(n, g_walk.nodes[n].child, g_walk.count);
        if (child >= 0) {
            VisitNodes(child);
        }
        // Restores the parent's matrix for the next sibling.
        kxPopMatrix(g_walk.stack);
    }
}

void RunStackWalk(Source& source, float* skin, uint32_t* visibility, kxObject* object, const float* root,
                  kxMatrixStack* stack, uint32_t cull_mode) {
    if (object == nullptr || stack == nullptr) {
        return;
    }
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    // The casts come before the subtraction so that a full stack gives a negative number instead
    // of wrapping round. A capacity of 32 at depth 3 leaves 28 free entries.
    const int32_t free_entries = int32_t(stack->capacity) - 1 - int32_t(stack->depth);
    // A hierarchy that is too deep is refused as a whole: stack, palette and visibility stay as
    // they were.
    if (kxCalcNodeDepth(object, free_entries < 0 ? 0 : free_entries) > free_entries) {
        if (!g_depthReported) {
            g_depthReported = true;
            OxPrintError("kx: node hierarchy deeper than the matrix stack's %d free entries; not evaluated\n",
                         free_entries < 0 ? 0 : free_entries);
        }
        return;
    }
    // Starting from a cleared state also empties the pending table.
    g_walk = StackWalk{};
    g_walk.source = &source;
    g_walk.nodes = nodes;
    g_walk.count = count;
    g_walk.root = root != nullptr ? root : kIdentity;
    g_walk.stack = stack;
    g_walk.skin = skin;
    g_walk.visibility = visibility;
    g_walk.cull_mode = cull_mode;
    g_walk.cull_scale = 1.0f;
    // Overwrites the stack's current top with the root matrix, which is still there after the
    // walk. A caller that needs the old top must push first.
    kxLoadMatrix(stack, g_walk.root);
    if (count > 0) {
        VisitNodes(0);
    }
    // Drops the pointers to the caller's Source and buffers, which need not outlive the walk.
    g_walk = StackWalk{};
}

// Zeroes the cursors, frames and weight; the caller then fills in the pose or motion fields its
// kind needs.
Source MakeSource(Source::Kind kind, kxObject* object) {
    Source s{};
    s.kind = kind;
    s.object = object;
    s.nodes = object != nullptr ? object->nodes.get() : nullptr;
    return s;
}

} // namespace

// ---- poses ------------------------------------------------------------------------------------

void kxGetNodeBasePose(kxNodePose* out, const kxObject* object, int32_t node) {
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    if (out != nullptr && node >= 0 && node < count) {
        BaseEntry(out, nodes[node]);
    }
}

void kxGetBasePose(kxNodePose* out, const kxObject* object) {
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    for (int32_t i = 0; out != nullptr && i < count; ++i) {
        BaseEntry(&out[i], nodes[i]);
    }
}

// Evaluates one node and returns the index of the first channel that targets a later node, to be
// passed as first_channel for the next node. With channel targets 0, 0, 1, 3, node 1 from channel
// 2 returns 3, node 2 from 3 returns 3 again, and node 3 from 3 returns 4.
int32_t kxEvalNodeChannels(kxNodeChannels* out, kxObject* object, int32_t node_index, const kxMotion* motion,
                           int32_t first_channel, float frame, int32_t want_inverse) {
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    if (out == nullptr || node_index < 0 || node_index >= count) {
        // Handing the cursor back unchanged lets a caller go on with its next node.
        return first_channel;
    }
    const kxNode& node = nodes[node_index];
    // The output starts from the base values and channels write over it, so parts without an
    // active channel keep the base.
    std::memcpy(out->translation, node.translation, sizeof(out->translation));
    std::memcpy(out->scale, node.scale, sizeof(out->scale));
    int32_t angles[3];
    BaseAngles(node, angles);
    // Rotation channels get both the angles and this quaternion to write to; the bits they return
    // tell which one counts.
    float quaternion[4] = {0, 0, 0, 1};
    int32_t rotate = 0, translate = 0, scale = 0;
    const uint32_t order = node.flags & KX_NODE_ROTATION_ORDER;

    const kxMotionChannel* channels = motion != nullptr ? motion->channels.get() : nullptr;
    const int32_t channel_count = channels != nullptr ? motion->channel_count : 0;
    // Used when the loop runs off the end, meaning no channel for a later node remains.
    int32_t next = channel_count;
    for (int32_t i = first_channel < 0 ? 0 : first_channel; i < channel_count; ++i) {
        const kxMotionChannel* channel = &channels[i];
        if (channel->target_index > node_index) {
            next = i;
            break;
        }
        const uint32_t t = channel->target_flags;
        // Channels of earlier nodes are passed over, which makes a start at 0 correct for any
        // node, just slower.
        if (channel->target_index < node_index || t == 0) {
            continue;
        }
        float channel_frame;
        // A channel that does not cover the frame is skipped and sets no has_ bit.
        if (!kxCheckChannelFrame(&channel_frame, motion, channel, frame, 1)) {
            continue;
        }
        if (t & KX_NODE_TARGET_ROTATION_MASK) {
            // Results are combined over the node's channels, so the total can be 1, 2 or 3.
            rotate |= kxEvalRotationChannel(channel, channel_frame, angles, quaternion, order);
        } else if (t & KX_NODE_TARGET_TRANSLATE) {
            translate |= kxEvalTranslationChannel(channel, channel_frame, out->translation);
        } else if (t & KX_NODE_TARGET_SCALE) {
            scale |= kxEvalScaleChannel(channel, channel_frame, out->scale);
        } else if (t & KX_NODE_TARGET_USER_MASK) {
            // User channels reach the callback with both the channel's frame and the motion's.
            // They set no has_ bit.
            kxCallUserChannel(object, motion, i, node_index, channel_frame, frame);
        }
    }
    // Bit 2 selects the quaternion, so totals of 2 and 3 use it and 1 uses the angles. With 0 the
    // angles are still the base ones, or the rotation is the identity if the node has none. An
    // angle channel on a no-rotation node therefore still turns it, starting from zero.
    if (rotate != 1 && (rotate & 2)) {
        std::memcpy(out->rotation, quaternion, sizeof(quaternion));
    } else if (rotate == 0 && (node.flags & KX_NODE_NO_ROTATION)) {
        kxMakeIdentityQuaternion(out->rotation);
    } else {
        AnglesToQuaternion(out->rotation, node, angles);
    }
    // Written only on request. KX_POSE_OFFSET_ALL is the mode that reads it, and other callers
    // must treat the field as unset.
    if (want_inverse) {
        float base[4];
        int32_t base_angles[3];
        BaseAngles(node, base_angles);
        if (node.flags & KX_NODE_NO_ROTATION) {
            kxMakeIdentityQuaternion(base);
        } else {
            AnglesToQuaternion(base, node, base_angles);
        }
        kxInvertQuaternion(out->base_rotation_inverse, base);
    }
    out->has_translation = translate;
    // These hold the combined result bits, so test them for nonzero and not for equality with 1.
    out->has_rotation = rotate;
    out->has_scale = scale;
    return next;
}

void kxEvalMotionPose(kxNodePose* out, kxObject* object, const kxMotion* motion, float frame) {
    float checked;
    if (!MotionApplies(motion, frame, &checked)) {
        kxGetBasePose(out, object);
        return;
    }
    int32_t count;
    Nodes(object, &count);
    // Nodes are taken in ascending order here, so the returned cursor can be passed straight on
    // without StartCursor.
    int32_t cursor = 0;
    for (int32_t i = 0; out != nullptr && i < count; ++i) {
        kxNodeChannels c;
        cursor = kxEvalNodeChannels(&c, object, i, motion, cursor, checked, 0);
        EntryFromChannels(&out[i], c);
    }
}

void kxEvalNodeMotionPose(kxNodePose* out, kxObject* object, int32_t node, const kxMotion* motion,
                          float frame) {
    float checked;
    if (!MotionApplies(motion, frame, &checked)) {
        kxGetNodeBasePose(out, object, node);
        return;
    }
    int32_t count;
    Nodes(object, &count);
    if (out == nullptr || node < 0 || node >= count) {
        return;
    }
    kxNodeChannels c;
    kxEvalNodeChannels(&c, object, node, motion, 0, checked, 0);
    EntryFromChannels(out, c);
}

namespace {

// Combines the motion's values with one input entry. A mode other than the three handled here
// passes the input through unchanged.
void LayerEntry(kxNodePose* out, const kxNodePose& in, const kxNode& node, const kxNodeChannels& c,
                int32_t mode) {
    const bool touched = c.has_translation || c.has_rotation || c.has_scale;
    // Work is done on a copy and stored last, because `out` and `in` may be the same entry and
    // `in` is still read below.
    kxNodePose result = in;
    if (mode == KX_POSE_REPLACE || mode == KX_POSE_OFFSET_TRANSLATION) {
        // One animated part is enough to replace the entire entry: a motion that only rotates a
        // node also sets its scale, and in replace mode its translation, back to base.
        if (touched) {
            EntryFromChannels(&result, c);
            if (mode == KX_POSE_OFFSET_TRANSLATION) {
                for (int i = 0; i < 3; ++i) {
                    // Adds the motion's offset from the base: input 5, base 2 and animated 3 give
                    // 5 + (3 - 2) = 6. An unanimated translation equals the base, so the input
                    // stays.
                    result.translation[i] = in.translation[i] + (c.translation[i] - node.translation[i]);
                }
            }
        }
    } else if (mode == KX_POSE_OFFSET_ALL) {
        // Here each part is layered separately, and parts the motion does not animate keep their
        // input.
        if (c.has_translation) {
            for (int i = 0; i < 3; ++i) {
                result.translation[i] = in.translation[i] + (c.translation[i] - node.translation[i]);
            }
        }
        if (c.has_rotation) {
            float delta[4];
            // The delta is the turn from the base rotation to the animated one. If the input
            // equals the base, the two cancel and the result is the animated rotation.
            kxMultiplyQuaternion(delta, c.base_rotation_inverse, c.rotation);
            kxMultiplyQuaternion(result.rotation, in.rotation, delta);
        }
        if (c.has_scale) {
            for (int i = 0; i < 3; ++i) {
                // A zero base scale leaves the axis at its input (no ratio exists).
                if (node.scale[i] != 0.0f) {
                    // Scales by the ratio of animated to base: input 2, animated 6 and base 4 give
                    // 3.
                    result.scale[i] = in.scale[i] * c.scale[i] / node.scale[i];
                }
            }
        }
    }
    *out = result;
}

} // namespace

void kxApplyMotionToPose(kxNodePose* out, const kxNodePose* in, kxObject* object, const kxMotion* motion,
                         float frame, int32_t mode) {
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    if (out == nullptr || in == nullptr) {
        return;
    }
    float checked;
    if (!MotionApplies(motion, frame, &checked)) {
        if (out != in) {
            // The buffers may overlap, hence memmove. An object without nodes copies nothing.
            std::memmove(out, in, sizeof(kxNodePose) * size_t(count));
        }
        return;
    }
    int32_t cursor = 0;
    for (int32_t i = 0; i < count; ++i) {
        kxNodeChannels c;
        cursor = kxEvalNodeChannels(&c, object, i, motion, cursor, checked, mode == KX_POSE_OFFSET_ALL);
        // Entry i is read before it is written and no other entry is needed, so the pose can be
        // changed in place.
        LayerEntry(&out[i], in[i], nodes[i], c, mode);
    }
}

// `out` and `in` point to this node's single entry, not to arrays indexed by node.
void kxApplyMotionToNodePose(kxNodePose* out, const kxNodePose* in, kxObject* object, int32_t node,
                             const kxMotion* motion, float frame, int32_t mode) {
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    if (out == nullptr || in == nullptr || node < 0 || node >= count) {
        return;
    }
    float checked;
    if (!MotionApplies(motion, frame, &checked)) {
        if (out != in) {
            *out = *in;
        }
        return;
    }
    kxNodeChannels c;
    kxEvalNodeChannels(&c, object, node, motion, 0, checked, mode == KX_POSE_OFFSET_ALL);
    LayerEntry(out, *in, nodes[node], c, mode);
}

// Blends each part whether animated or not. The weight is not clamped, so values outside 0 to 1
// extrapolate translation and scale. `out` may be either input, since each result is complete
// before it is stored.
void kxBlendPoses(kxNodePose* out, const kxNodePose* a, const kxNodePose* b, int32_t count, float weight) {
    for (int32_t i = 0; i < count; ++i) {
        kxNodePose result = a[i];
        for (int k = 0; k < 3; ++k) {
            result.translation[k] =
                a[i].translation[k] + (b[i].translation[k] - a[i].translation[k]) * weight;
            result.scale[k] = a[i].scale[k] + (b[i].scale[k] - a[i].scale[k]) * weight;
        }
        kxSlerpQuaternion(result.rotation, a[i].rotation, b[i].rotation, weight);
        out[i] = result;
    }
}

// ---- node matrices ------------------------------------------------------------------------------

void kxCalcNodeMatrices(float* out, const kxObject* object, const kxNodePose* pose, const float* root) {
    if (out == nullptr || pose == nullptr) {
        return;
    }
    int32_t count;
    Nodes(object, &count);
    // The cast is needed because Source holds a mutable object for motion evaluation, which may
    // call user channels. Pose and base sources read just the node array.
    Source s = MakeSource(Source::kPose, const_cast<kxObject*>(object));
    s.pose = pose;
    CalcArray(out, s, count, root != nullptr ? root : kIdentity);
}

void kxCalcBasePoseMatrices(float* out, const kxObject* object, const float* root) {
    if (out == nullptr) {
        return;
    }
    int32_t count;
    Nodes(object, &count);
    Source s = MakeSource(Source::kBase, const_cast<kxObject*>(object));
    CalcArray(out, s, count, root != nullptr ? root : kIdentity);
}

void kxCalcMotionMatrices(float* out, kxObject* object, const kxMotion* motion, float frame,
                          const float* root) {
    float checked;
    if (!MotionApplies(motion, frame, &checked)) {
        // The base version checks `out` itself, so the null test can come after this branch.
        kxCalcBasePoseMatrices(out, object, root);
        return;
    }
    if (out == nullptr) {
        return;
    }
    int32_t count;
    Nodes(object, &count);
    Source s = MakeSource(Source::kMotion, object);
    s.motion = motion;
    s.frame = checked;
    CalcArray(out, s, count, root != nullptr ? root : kIdentity);
}

// `out` must be valid, as it is written in any case: an out-of-range node gives the root matrix.
void kxCalcNodeBaseMatrix(float* out, const kxObject* object, int32_t node, const float* root) {
    int32_t count;
    Nodes(object, &count);
    Source s = MakeSource(Source::kBase, const_cast<kxObject*>(object));
    CalcOne(out, s, count, node, root != nullptr ? root : kIdentity);
}

void kxCalcNodeMotionMatrix(float* out, kxObject* object, int32_t node, const kxMotion* motion, float frame,
                            const float* root) {
    float checked;
    if (!MotionApplies(motion, frame, &checked)) {
        kxCalcNodeBaseMatrix(out, object, node, root);
        return;
    }
    int32_t count;
    Nodes(object, &count);
    Source s = MakeSource(Source::kMotion, object);
    s.motion = motion;
    s.frame = checked;
    CalcOne(out, s, count, node, root != nullptr ? root : kIdentity);
}

// `pose` is the array for the whole object and not a single entry, because the node's ancestors
// are read from it too.
void kxCalcNodePoseMatrix(float* out, const kxObject* object, int32_t node, const kxNodePose* pose,
                          const float* root) {
    if (pose == nullptr) {
        return;
    }
    int32_t count;
    Nodes(object, &count);
    Source s = MakeSource(Source::kPose, const_cast<kxObject*>(object));
    s.pose = pose;
    CalcOne(out, s, count, node, root != nullptr ? root : kIdentity);
}

// ---- matrix-stack walks -------------------------------------------------------------------------

void kxEvalPoseToMatrixStack(float* skin, uint32_t* visibility, kxObject* object, const kxNodePose* pose,
                             const float* root, kxMatrixStack* stack, uint32_t cull_mode) {
    if (pose == nullptr) {
        return;
    }
    Source s = MakeSource(Source::kPose, object);
    s.pose = pose;
    RunStackWalk(s, skin, visibility, object, root, stack, cull_mode);
}

void kxEvalBlendedMotionToMatrixStack(float* skin, uint32_t* visibility, kxObject* object, const kxMotion* a,
                                      float frame_a, const kxMotion* b, float frame_b, float weight,
                                      const float* root, kxMatrixStack* stack, uint32_t cull_mode) {
    float checked_a, checked_b;
    const bool a_applies = MotionApplies(a, frame_a, &checked_a);
    const bool b_applies = MotionApplies(b, frame_b, &checked_b);
    // With neither motion applying there is no walk at all, so stack and outputs stay unchanged.
    // The array functions above fall back to the base pose instead.
    if (!a_applies && !b_applies) {
        return;
    }
    // With one motion left the weight is ignored and that motion plays in full. It is passed with
    // its raw frame, not the checked one.
    if (!b_applies || !a_applies) {
        kxEvalMotionToMatrixStack(skin, visibility, object, a_applies ? a : b, a_applies ? frame_a : frame_b,
                                  root, stack, cull_mode);
        return;
    }
    Source s = MakeSource(Source::kBlend, object);
    s.motion = a;
    s.frame = checked_a;
    s.motion_b = b;
    s.frame_b = checked_b;
    s.weight = weight;
    RunStackWalk(s, skin, visibility, object, root, stack, cull_mode);
}

// ---- matrix arrays ------------------------------------------------------------------------------

void kxBuildSkinMatrices(float* out, const kxObject* object, const float* node_matrices, const float* view) {
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    if (out == nullptr || node_matrices == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const kxNode& n = nodes[i];
        // Nodes without a valid slot are skipped, and slots that no node names keep their old
        // contents.
        if (n.matrix_index < 0 || n.matrix_index >= count) {
            continue;
        }
        float* entry = out + 16 * n.matrix_index;
        const float* world = node_matrices + 16 * i;
        float m[16];
        if (view != nullptr) {
            kxMultiplyMatrix(m, view, world);
        } else {
            kxCopyMatrix(m, world);
        }
        if (n.flags & KX_NODE_PALETTE_DIRECT) {
            kxCopyMatrix(entry, m);
        } else {
            kxMultiplyMatrix(entry, m, n.inverse_bind);
        }
    }
}

// With a null `array` the matrix is copied to each entry, as if multiplied by identities.
void kxMultiplyMatrixArray(float* out, const float* matrix, const float* array, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (array != nullptr) {
            kxMultiplyMatrix(out + 16 * i, matrix, array + 16 * i);
        } else {
            kxCopyMatrix(out + 16 * i, matrix);
        }
    }
}

namespace {

// Inverse of a matrix whose fourth column is (0, 0, 0, 1): the 3x3 inverse and the translation
// carried back through it. A singular 3x3 gives the identity.
void InvertAffine(float* out, const float* m) {
    // Cofactors for the determinant, used again as the first element of each inverse column.
    const float c0 = m[5] * m[10] - m[6] * m[9];
    const float c1 = m[6] * m[8] - m[4] * m[10];
    const float c2 = m[4] * m[9] - m[5] * m[8];
    const float det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (det == 0.0f) {
        kxMakeIdentity(out);
        return;
    }
    const float d = 1.0f / det;
    // The transposed cofactors divided by the determinant. The result is built in a local array,
    // so `out` may be the input matrix.
    float r[16] = {c0 * d,
                   (m[2] * m[9] - m[1] * m[10]) * d,
                   (m[1] * m[6] - m[2] * m[5]) * d,
                   0,
                   c1 * d,
                   (m[0] * m[10] - m[2] * m[8]) * d,
                   (m[2] * m[4] - m[0] * m[6]) * d,
                   0,
                   c2 * d,
                   (m[1] * m[8] - m[0] * m[9]) * d,
                   (m[0] * m[5] - m[1] * m[4]) * d,
                   0,
                   0,
                   0,
                   0,
                   1};
    const float t[3] = {m[12], m[13], m[14]};
    float back[3];
    // The inverse translation is the original one taken through the inverse 3x3 and negated: a
    // scale of 2 with an x translation of 4 gives 4 * 0.5 = 2, stored as -2.
    kxRotateVector(back, t, r);
    r[12] = -back[0];
    r[13] = -back[1];
    r[14] = -back[2];
    kxCopyMatrix(out, r);
}

} // namespace

// Recovers world matrices from a finished palette for the cull handler: an entry is world times
// inverse bind, so multiplying by the inverse of inverse_bind leaves world. If the palette was
// built with a view matrix, that view remains in the result.
void kxVisitNodesFromSkinMatrices(const float* skin, uint32_t* visibility, const kxObject* object,
                                  uint32_t cull_mode) {
    int32_t count;
    const kxNode* nodes = Nodes(object, &count);
    const kxNodeWalkHandlers* handlers = kxGetNodeWalkHandlers();
    if (skin == nullptr || visibility == nullptr || handlers->cull == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const kxNode& n = nodes[i];
        if (n.matrix_index < 0 || n.matrix_index >= count) {
            continue;
        }
        const float* entry = skin + 16 * n.matrix_index;
        float world[16];
        if (n.flags & KX_NODE_PALETTE_DIRECT) {
            kxCopyMatrix(world, entry);
        } else {
            float bind[16];
            // Nodes with this bit use InvertAffine, which is correct only if the fourth column is
            // (0, 0, 0, 1); the others use the general inverse.
            if (n.flags & 0x80) {
                InvertAffine(bind, n.inverse_bind);
            } else {
                // Gives `bind` a defined value whatever kxInvertMatrix writes.
                kxMakeIdentity(bind);
                kxInvertMatrix(bind, n.inverse_bind);
            }
            kxMultiplyMatrix(world, entry, bind);
        }
        // The cull scale is fixed at 1 here; the scale handler is not consulted as it is in the
        // stack walk.
        handlers->cull(visibility, nodes, i, world, 1.0f, cull_mode);
    }
}

void kxFillInts(int32_t* words, int32_t count, int32_t value) {
    for (int32_t i = 0; words != nullptr && i < count; ++i) {
        words[i] = value;
    }
}
