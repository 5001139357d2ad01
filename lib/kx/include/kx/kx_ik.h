// Inverse-kinematics chains: node chains turned so that their end reaches a target position.
//
// Two solvers serve every chain kind: a one-bone aim (the joint's x axis turned toward the target,
// the end placed at the bone tip) and a two-bone solver (two joints bent in a plane by the law of
// cosines). Matrices are 16 floats in the library's storage order (kx_math.h). A joint's local
// matrix has its bone's length factor as element 0 (its x scale); a joint's chain parameter (node
// field ik_parameter) is the bone length in units of that scale.
//
// In the solvers the joint matrix enters as the world matrix of the joint's parent and leaves as
// the joint's world matrix; the end matrix enters with its translation set to the target position
// and leaves as the end's world matrix.
//
// Library-wide state is the node walk's (kx_node_motion.h): rendering thread only, not reentrant.
#pragma once

#include <cstdint>

// Node flags of the chain kinds (kx_node_motion.h names the same bits).
enum : uint32_t {
    KX_NODE_IK_END = 0x2000,
    KX_NODE_IK_MEMBER = 0x10000,
    KX_NODE_IK_BEND = 0x20000, // on the second joint of a two-bone chain: bend the other way
};

// Local turns by a given sine s and cosine c, mixing two axis rows of the matrix in place:
// X: z' = c z - s y, y' = s z + c y; Y: x' = c x - s z, z' = s x + c z; Z: y' = c y - s x,
// x' = s y + c x.
void kxTurnX(float* matrix, float sine, float cosine);
void kxTurnY(float* matrix, float sine, float cosine);
void kxTurnZ(float* matrix, float sine, float cosine);

// Turns the matrix locally so that its x axis points along `direction` (given in the matrix's own
// space). A direction along the z axis takes no z turn; a zero direction leaves the matrix.
void kxAimMatrixX(float* matrix, const float* direction);

// The angle between sides a and b of the triangle with sides a, b, c (law of cosines): sine and
// cosine; outside [-1, 1] the cosine is clamped to +1 or -1 with sine 0, as is a zero side a or b.
void kxTriangleAngle(float* sine, float* cosine, float a, float b, float c);
// The angle between a and b (clamped the same way) and the angle between c and a.
void kxTriangleAngles(float* sine1, float* cosine1, float* sine2, float* cosine2, float a, float b, float c);

// One-bone aim. Answers 1 when solved; 0 when the joint's x scale is 0, the bone length is 0 or the
// target lies at the joint, with `joint` and `end` unchanged (the caller keeps the evaluated pose).
int kxSolveAimBone(float* joint, const float* joint_local, float* end, float parameter);
// Two-bone solver; `joint2` receives the second joint's world matrix. `bend` non-zero bends the
// elbow the other way. A target out of reach straightens the chain toward it. Answers 1 when
// solved; 0 (nothing written) for a zero x scale, a zero bone length or a target at the joint.
int kxSolveTwoBone(float* joint1, const float* joint1_local, float* joint2, const float* joint2_local,
                   float* end, float parameter1, float parameter2, int32_t bend);

// The chain handler of the matrix-stack walk (kxNodeWalkHandlers::chain): takes a node whose flags
// name a chain, with the stack's top a copy of its parent's world matrix, solves the chain, writes
// the palette entries and runs the cull steps of its nodes, then walks what the chain covers. A
// chain the solver refuses is walked in its evaluated pose.
void kxWalkIkChain(int32_t node);
