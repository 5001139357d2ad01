// Inverse-kinematics solvers and the chain handler of the matrix-stack node walk.
#include "kx/kx_ik.h"

#include "kx/kx_math.h"
#include "kx/kx_node_motion.h"

#include <cmath>
#include <cstring>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

float Determinant3(const float* m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// The end's translation in the joint's space; false when the joint matrix has no inverse.
bool TargetInJointSpace(float* out, const float* joint, const float* end) {
    if (Determinant3(joint) == 0.0f) {
        return false;
    }
    float inverse[16];
    kxInvertMatrix(inverse, joint);
    const float target[3] = {end[12], end[13], end[14]};
    kxTransformPoint(out, target, inverse);
    return true;
}

void ScaleRow(float* matrix, int row, float s) {
    matrix[4 * row] *= s;
    matrix[4 * row + 1] *= s;
    matrix[4 * row + 2] *= s;
}

// The upper 3x3 of `m` with no translation.
void RotationPart(float* out, const float* m) {
    kxCopyMatrix(out, m);
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

// The end's axes: its earlier rotation followed by the joint's axes; the translation is kept.
void TakeJointAxes(float* end, const float* joint) {
    float own[16], axes[16], out[16];
    RotationPart(own, end);
    RotationPart(axes, joint);
    kxMultiplyMatrix(out, axes, own);
    kxCopyMatrixRotation(end, out);
}

// ---- chains of the matrix-stack walk -----------------------------------------------------------

const kxNodeWalk* Walk() {
    return kxGetNodeWalk();
}

// The node that `link` leads to from `from`, or -1: links lead only to later nodes.
int32_t Follow(int32_t from, int32_t link) {
    return (link > from && link < Walk()->node_count) ? link : -1;
}

// Where the channel search for `node` may start: the walk's cursor, unless it has passed the node.
int32_t StartCursor(int32_t node) {
    const kxNodeWalk* w = Walk();
    const kxMotionChannel* channels = w->motion->channels.get();
    // The cursor is the index of the next channel to read. A chain evaluates nodes out of the
    // walk's order, so the last channel read may belong to this node or a later one, and the
    // search must then restart at 0. With channels for nodes 0, 0, 2 and 5 and a cursor of 3, node
    // 4 continues from 3 while node 1 restarts.
    const int32_t cursor = w->cursor;
    if (channels == nullptr || cursor <= 0 || cursor > w->motion->channel_count) {
        return cursor < 0 ? 0 : cursor;
    }
    return channels[cursor - 1].target_index >= node ? 0 : cursor;
}

// Evaluates the node's channels onto `matrix` (its parent's world matrix, or the identity for a
// local matrix) and advances the walk's cursor.
void EvalOnto(float* matrix, int32_t* hide, int32_t node) {
    const kxNodeWalk* w = Walk();
    const int32_t cursor = kxEvalNodeMatrixChannels(matrix, hide, w->root, &w->nodes[node], node, w->object,
                                                    w->motion, StartCursor(node), w->frame);
    kxSetNodeWalkCursor(cursor);
}

// Starts from the identity and passes it as the root too, so neither the parent nor the root
// enters the result. The solvers need the joint's own scale and rotation apart from its parent.
void EvalLocal(float* local, int32_t node) {
    const kxNodeWalk* w = Walk();
    kxMakeIdentity(local);
    const int32_t cursor = kxEvalNodeMatrixChannels(local, nullptr, kIdentity, &w->nodes[node], node,
                                                    w->object, w->motion, StartCursor(node), w->frame);
    kxSetNodeWalkCursor(cursor);
}

// The end's local matrix with its translation carried into root space: the chain's target.
void MakeTarget(float* end, const float* end_local) {
    kxCopyMatrix(end, end_local);
    const float local[3] = {end[12], end[13], end[14]};
    float target[3];
    kxTransformPoint(target, local, Walk()->root);
    kxSetMatrixTranslation(end, target);
}

void WalkBelow(int32_t node, const float* world) {
    const int32_t child = Follow(node, Walk()->nodes[node].child);
    if (child < 0) {
        return;
    }
    kxPushMatrix(Walk()->stack, world);
    kxWalkNodes(child);
    kxPopMatrix(Walk()->stack);
}

// Walks the following siblings of the chain's first node with the parent's matrix. The handler runs
// on a pushed copy of that matrix, so the copy is set aside for the walk and put back after it.
void WalkJointSiblings(int32_t joint) {
    const int32_t sibling = Follow(joint, Walk()->nodes[joint].sibling);
    kxMatrixStack* stack = Walk()->stack;
    kxPopMatrix(stack);
    if (sibling >= 0) {
        kxWalkNodes(sibling);
    }
    kxPushMatrix(stack, nullptr);
}

float Parameter(int32_t node) {
    return Walk()->nodes[node].ik_parameter;
}

// A chain whose nodes are missing: the joint as an ordinary node, then its following siblings.
void WalkPlain(int32_t joint) {
    kxMatrixStack* stack = Walk()->stack;
    kxPopMatrix(stack);
    kxWalkNode(joint);
    const int32_t sibling = Follow(joint, Walk()->nodes[joint].sibling);
    if (sibling >= 0) {
        kxWalkNodes(sibling);
    }
    kxPushMatrix(stack, nullptr);
}

// The joint's first child is the end. Both are solved before any walking, then the subtrees follow
// from the inside out: below the end, the end's siblings under the joint, and last the joint's
// siblings under the parent.
void AimChain(int32_t j) {
    const kxNodeWalk* w = Walk();
    const int32_t e = Follow(j, w->nodes[j].child);
    if (e < 0) {
        WalkPlain(j);
        return;
    }
    float* top = kxGetMatrixStackTop(w->stack);
    float local[16], joint[16], end[16], end_local[16];
    EvalLocal(local, j);
    EvalLocal(end_local, e);
    MakeTarget(end, end_local);
    kxCopyMatrix(joint, top);
    if (kxSolveAimBone(joint, local, end, Parameter(j))) {
        if (w->nodes[e].flags & KX_NODE_BILLBOARD) {
            kxCopyMatrixRotation(end, w->root);
        }
    } else {
        // The solver leaves its matrices untouched when it returns 0, so `end` still holds the
        // target and is rebuilt from its local matrix as an ordinary child.
        kxMultiplyMatrix(joint, top, local);
        kxMultiplyMatrix(end, joint, end_local);
    }
    kxFinishNode(j, joint, 0);
    kxFinishNode(e, end, 0);

    kxLoadMatrix(w->stack, joint);
    WalkBelow(e, end);
    const int32_t end_sibling = Follow(e, w->nodes[e].sibling);
    if (end_sibling >= 0) {
        kxWalkNodes(end_sibling);
    }
    WalkJointSiblings(j);
}

void TwoBoneChain(int32_t j1) {
    const kxNodeWalk* w = Walk();
    const int32_t j2 = Follow(j1, w->nodes[j1].child);
    const int32_t e = j2 >= 0 ? Follow(j2, w->nodes[j2].child) : -1;
    if (e < 0) {
        WalkPlain(j1);
        return;
    }
    float* top = kxGetMatrixStackTop(w->stack);
    float local1[16], local2[16], joint1[16], joint2[16], end[16], end_local[16];
    EvalLocal(local1, j1);
    EvalLocal(local2, j2);
    EvalLocal(end_local, e);
    MakeTarget(end, end_local);
    kxCopyMatrix(joint1, top);
    if (kxSolveTwoBone(joint1, local1, joint2, local2, end, Parameter(j1), Parameter(j2),
                       (w->nodes[j2].flags & KX_NODE_IK_BEND) ? 1 : 0)) {
        if (w->nodes[e].flags & KX_NODE_BILLBOARD) {
            kxCopyMatrixRotation(end, w->root);
        }
    } else {
        kxMultiplyMatrix(joint1, top, local1);
        kxMultiplyMatrix(joint2, joint1, local2);
        kxMultiplyMatrix(end, joint2, end_local);
    }
    kxFinishNode(j1, joint1, 0);
    kxFinishNode(j2, joint2, 0);
    kxFinishNode(e, end, 0);

    kxLoadMatrix(w->stack, joint1);
    // Siblings of the end need the second joint's matrix on top; after the pop, siblings of the
    // second joint find the first joint's. Popping at another point would give them the wrong
    // parent.
    kxPushMatrix(w->stack, joint2);
    WalkBelow(e, end);
    const int32_t end_sibling = Follow(e, w->nodes[e].sibling);
    if (end_sibling >= 0) {
        kxWalkNodes(end_sibling);
    }
    kxPopMatrix(w->stack);
    const int32_t joint2_sibling = Follow(j2, w->nodes[j2].sibling);
    if (joint2_sibling >= 0) {
        kxWalkNodes(joint2_sibling);
    }
    WalkJointSiblings(j1);
}

// The last child of `node` whose flags have `bit`, or -1.
int32_t LastChildWith(int32_t node, uint32_t bit) {
    const kxNodeWalk* w = Walk();
    int32_t found = -1;
    for (int32_t c = Follow(node, w->nodes[node].child); c >= 0; c = Follow(c, w->nodes[c].sibling)) {
        if (w->nodes[c].flags & bit) {
            found = c;
        }
    }
    return found;
}

// A chain found among the children of the base `n`.
void ChainBelow(int32_t n, bool two_bone) {
    const kxNodeWalk* w = Walk();
    float* top = kxGetMatrixStackTop(w->stack);
    int32_t hide = 0;
    EvalOnto(top, &hide, n);
    float base[16];
    kxCopyMatrix(base, top);

    const int32_t j1 = LastChildWith(n, two_bone ? KX_NODE_IK_TWO_BONE : KX_NODE_IK_AIM);
    const int32_t j2 = (two_bone && j1 >= 0) ? Follow(j1, w->nodes[j1].child) : -1;
    const int32_t e = LastChildWith(n, KX_NODE_IK_END);
    if (j1 < 0 || e < 0 || e == j1 || (two_bone && j2 < 0)) {
        kxFinishNode(n, base, hide);
        WalkBelow(n, base);
        return;
    }

    float local1[16], local2[16], joint1[16], joint2[16], end[16], end_local[16];
    EvalLocal(local1, j1);
    if (two_bone) {
        EvalLocal(local2, j2);
    }
    EvalLocal(end_local, e);
    MakeTarget(end, end_local);
    kxCopyMatrix(joint1, base);
    const int solved = two_bone
                           ? kxSolveTwoBone(joint1, local1, joint2, local2, end, Parameter(j1), Parameter(j2),
                                            (w->nodes[j2].flags & KX_NODE_IK_BEND) ? 1 : 0)
                           : kxSolveAimBone(joint1, local1, end, Parameter(j1));
    if (solved) {
        if (w->nodes[e].flags & KX_NODE_BILLBOARD) {
            kxCopyMatrixRotation(end, w->root);
        } else {
            float own[16];
            // The solver gave the end the last joint's axes, but in this layout its parent is the
            // base, so the axes are rebuilt from the base and the end's local rotation. `own` has
            // no translation, which leaves the solved position in place.
            RotationPart(own, end_local);
            kxCopyMatrixRotation(end, base);
            kxMultiplyMatrix(end, end, own);
        }
    } else {
        kxMultiplyMatrix(joint1, base, local1);
        if (two_bone) {
            kxMultiplyMatrix(joint2, joint1, local2);
        }
        kxMultiplyMatrix(end, base, end_local);
    }
    kxFinishNode(n, base, hide);
    kxFinishNode(j1, joint1, 0);
    if (two_bone) {
        kxFinishNode(j2, joint2, 0);
    }
    kxFinishNode(e, end, 0);

    WalkBelow(e, end);
    if (two_bone) {
        WalkBelow(j2, joint2);
        const int32_t joint2_sibling = Follow(j2, w->nodes[j2].sibling);
        if (joint2_sibling >= 0) {
            kxPushMatrix(w->stack, joint1);
            kxWalkNodes(joint2_sibling);
            kxPopMatrix(w->stack);
        }
    } else {
        WalkBelow(j1, joint1);
    }
    // The base's other children, each once, with the base's matrix (the chain's own nodes are done).
    for (int32_t c = Follow(n, w->nodes[n].child); c >= 0; c = Follow(c, w->nodes[c].sibling)) {
        if (c != j1 && c != e) {
            // kxWalkNode handles one child; kxWalkNodes would go on to the siblings and visit the
            // chain's nodes again.
            kxWalkNode(c);
        }
    }
}

} // namespace

void kxTurnX(float* matrix, float sine, float cosine) {
    kxRotateMatrixXSinCos(matrix, matrix, sine, cosine);
}

void kxTurnY(float* matrix, float sine, float cosine) {
    kxRotateMatrixYSinCos(matrix, matrix, sine, cosine);
}

void kxTurnZ(float* matrix, float sine, float cosine) {
    kxRotateMatrixZSinCos(matrix, matrix, sine, cosine);
}

// Turns the matrix so that its X axis points along `v`, given in the matrix's own space: first
// about Z by the heading, then about Y by the elevation. For v = (3, 4, 12), r is 5 and the length
// 13, so Z gets sine 0.8 and cosine 0.6, and Y gets sine -12/13 and cosine 5/13. A zero vector
// changes nothing.
void kxAimMatrixX(float* matrix, const float* v) {
    const float r = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    const float length = std::sqrt(r * r + v[2] * v[2]);
    if (length == 0.0f) {
        return;
    }
    // A vector along Z has no heading, and r would be a zero divisor; the Y turn alone is enough
    // then.
    if (r != 0.0f) {
        kxTurnZ(matrix, v[1] / r, v[0] / r);
    }
    kxTurnY(matrix, -v[2] / length, r / length);
}

// Law of cosines for the angle between sides `a` and `b`, opposite `c`. Sides 3, 4 and 5 give k =
// 0, thus sine 1 and cosine 0. A zero `a` or `b` gives angle 0.
void kxTriangleAngle(float* sine, float* cosine, float a, float b, float c) {
    const float denominator = 2.0f * a * b;
    const float k = denominator != 0.0f ? (a * a + b * b - c * c) / denominator : 1.0f;
    // Positive lengths that cannot form a triangle end here: a `c` too short folds the angle to 0,
    // one too long opens it to 180 degrees. It also keeps the square root's argument from going
    // negative.
    if (k > 1.0f || k < -1.0f) {
        *sine = 0.0f;
        *cosine = k > 1.0f ? 1.0f : -1.0f;
        return;
    }
    *sine = std::sqrt(1.0f - k * k);
    *cosine = k;
}

void kxTriangleAngles(float* sine1, float* cosine1, float* sine2, float* cosine2, float a, float b, float c) {
    kxTriangleAngle(sine1, cosine1, a, b, c);
    kxTriangleAngle(sine2, cosine2, c, a, b);
}

// On entry `joint` is the parent's world matrix and `end` holds the target in its translation; on
// success they become the world matrices of the joint and the end. A return of 0 leaves both
// unchanged.
int kxSolveAimBone(float* joint, const float* joint_local, float* end, float parameter) {
    const float s = joint_local[0];
    float t[3];
    if (s == 0.0f || parameter == 0.0f || !TargetInJointSpace(t, joint, end) || kxVectorLengthSq(t) == 0.0f) {
        return 0;
    }
    float j[16], local[16], e[16];
    kxCopyMatrix(j, joint);
    kxAimMatrixX(j, t);
    kxCopyMatrix(local, joint_local);
    // The X scale is taken out while the axes and the tip are worked out, and goes back in at the
    // end.
    ScaleRow(local, 0, 1.0f / s);
    kxMultiplyMatrix(j, j, local);

    kxCopyMatrix(e, end);
    TakeJointAxes(e, j);
    // The end goes to the bone's tip, not to the target: with s = 2 and parameter = 3 it sits 6
    // units along the joint's X axis.
    const float tip[3] = {s * parameter, 0.0f, 0.0f};
    float position[3];
    kxTransformPoint(position, tip, j);
    kxSetMatrixTranslation(e, position);

    ScaleRow(j, 0, s);
    ScaleRow(e, 0, s);
    kxCopyMatrix(joint, j);
    kxCopyMatrix(end, e);
    return 1;
}

int kxSolveTwoBone(float* joint1, const float* joint1_local, float* joint2, const float* joint2_local,
                   float* end, float parameter1, float parameter2, int32_t bend) {
    const float s1 = joint1_local[0];
    const float s2 = joint2_local[0];
    const float l1 = s1 * parameter1;
    // The second bone inherits the first one's scale: with s1 = 2, s2 = 0.5 and parameter2 = 4,
    // its length is 4.
    const float l2 = s1 * s2 * parameter2;
    float t[3];
    if (l1 == 0.0f || l2 == 0.0f || !TargetInJointSpace(t, joint1, end)) {
        return 0;
    }
    const float distance = kxVectorLength(t);
    if (distance == 0.0f) {
        return 0;
    }
    float j1[16], j2[16], local1[16], local2[16], e[16];
    kxCopyMatrix(j1, joint1);
    kxAimMatrixX(j1, t);
    kxCopyMatrix(local1, joint1_local);
    kxCopyMatrix(local2, joint2_local);
    ScaleRow(local1, 0, 1.0f / s1);
    ScaleRow(local2, 0, 1.0f / s2);

    float sin_a, cos_a, sin_b, cos_b;
    // The first angle lies between the first bone and the line to the target, the second between
    // the two bones. For l1 = 3, l2 = 4 and a distance of 5, the first has cosine 0.6 and sine
    // 0.8, and the second is a right angle.
    kxTriangleAngles(&sin_a, &cos_a, &sin_b, &cos_b, l1, distance, l2);

    kxMultiplyMatrix(j1, j1, local1);
    kxTurnZ(j1, bend ? sin_a : -sin_a, cos_a);

    kxCopyMatrix(j2, j1);
    kxLocalTranslate(j2, l1, 0.0f, 0.0f);
    // The turn is 180 degrees minus the angle between the bones, hence the negated cosine, and
    // runs against the first turn to bring the bone back to the target. A straight chain has cos_b
    // = -1 and does not turn. `bend` mirrors both turns.
    kxTurnZ(j2, bend ? -sin_b : sin_b, -cos_b);
    // The joint has already been moved l1 along the first bone, so the local translation must not
    // be added as well.
    local2[12] = local2[13] = local2[14] = 0.0f;
    kxMultiplyMatrix(j2, j2, local2);

    kxCopyMatrix(e, end);
    TakeJointAxes(e, j2);
    if (distance > l1 + l2) {
        // Out of reach, the end is set on the straightened chain: with l1 = 3 and l2 = 4, f is
        // 7/3, which stretches the 3-unit step between the joints to 7. Otherwise the end keeps
        // the target position.
        const float f = (l1 + l2) / l1;
        for (int i = 12; i < 15; ++i) {
            e[i] = j1[i] + (j2[i] - j1[i]) * f;
        }
    }

    ScaleRow(j1, 0, s1);
    ScaleRow(j2, 0, s1 * s2);
    ScaleRow(e, 0, s1 * s2);
    kxCopyMatrix(joint1, j1);
    kxCopyMatrix(joint2, j2);
    kxCopyMatrix(end, e);
    return 1;
}

// The base flag is tested first, and a base flagged for both kinds of chain is solved as an aim
// chain. For a joint, the two-bone flag wins over the aim flag.
void kxWalkIkChain(int32_t node) {
    const kxNodeWalk* w = Walk();
    if (w->motion == nullptr || w->stack == nullptr || node < 0 || node >= w->node_count) {
        return;
    }
    const uint32_t f = w->nodes[node].flags;
    if (f & KX_NODE_CHAIN_BASE) {
        if (f & (KX_NODE_CHAIN_AIM_BELOW | KX_NODE_CHAIN_TWO_BONE_BELOW)) {
            ChainBelow(node, !(f & KX_NODE_CHAIN_AIM_BELOW));
        }
        return;
    }
    if (f & KX_NODE_IK_TWO_BONE) {
        TwoBoneChain(node);
    } else if (f & KX_NODE_IK_AIM) {
        AimChain(node);
    }
}
