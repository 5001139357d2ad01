#include "kx/kx_ik.h"

#include "kx/kx_node_motion.h"
#include "kx/kx_node_pose.h"
#include "kx_pose_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace kxpose;

float Distance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

const float* Position(const Matrix& m) {
    return m.data() + 12;
}

bool Finite(const float* m) {
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i])) {
            return false;
        }
    }
    return true;
}

Matrix EndAt(float x, float y, float z) {
    return Translation(x, y, z);
}

TEST(KxIkSolvers, TriangleAngles) {
    float s, c;
    kxTriangleAngle(&s, &c, 3, 4, 5); // right angle between 3 and 4
    EXPECT_NEAR(s, 1, 1e-6f);
    EXPECT_NEAR(c, 0, 1e-6f);
    kxTriangleAngle(&s, &c, 1, 1, 3); // no such triangle: the sides lie straight
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, -1.0f);
    kxTriangleAngle(&s, &c, 3, 1, 1);
    EXPECT_EQ(c, 1.0f);
    float s1, c1, s2, c2;
    kxTriangleAngles(&s1, &c1, &s2, &c2, 3, 5, 4); // between 3 and 5, then between 4 and 3
    EXPECT_NEAR(c1, 0.6f, 1e-6f);
    EXPECT_NEAR(c2, 0.0f, 1e-6f);
}

// Each turn mixes two axis rows of the matrix by the given sine and cosine and leaves the third row
// and the translation alone.
TEST(KxIkSolvers, LocalTurnsMixTwoAxisRows) {
    // Rows x, y, z that tell each other apart; translation (7, 8, 9).
    const Matrix m = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0, 7, 8, 9, 1};
    const float s = 0.6f, c = 0.8f;
    struct Case {
        void (*turn)(float*, float, float);
        int a, b; // row a' = c a + s b, row b' = c b - s a
        const char* what;
    };
    const Case cases[] = {
        {kxTurnX, 1, 2, "x: y' = s z + c y, z' = c z - s y"},
        {kxTurnY, 2, 0, "y: z' = s x + c z, x' = c x - s z"},
        {kxTurnZ, 0, 1, "z: x' = s y + c x, y' = c y - s x"},
    };
    for (const Case& t : cases) {
        Matrix out = m;
        t.turn(out.data(), s, c);
        const int kept = 3 - t.a - t.b;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[4 * t.a + k], c * m[4 * t.a + k] + s * m[4 * t.b + k], 1e-5f) << t.what;
            EXPECT_NEAR(out[4 * t.b + k], c * m[4 * t.b + k] - s * m[4 * t.a + k], 1e-5f) << t.what;
            EXPECT_EQ(out[4 * kept + k], m[4 * kept + k]) << t.what;
        }
        for (int i = 12; i < 16; ++i) {
            EXPECT_EQ(out[i], m[i]) << t.what;
        }
    }
}

TEST(KxIkSolvers, AimTurnsTheXAxisAlongAnyDirection) {
    const float directions[][3] = {{3, 4, 0}, {0, 0, 2}, {0, 0, -1}, {1, -2, 2}};
    for (const auto& d : directions) {
        Matrix m = Identity();
        kxAimMatrixX(m.data(), d);
        ASSERT_TRUE(Finite(m.data()));
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m[k], d[k] / length, 1e-6f) << d[0] << " " << d[1] << " " << d[2];
        }
    }
}

TEST(KxIkSolvers, AimBonePlacesTheEndAtTheBoneTip) {
    const Matrix local = Scaling(2, 1, 1); // bone length factor 2
    for (const float distance : {1.0f, 5.0f, 50.0f}) {
        Matrix joint = Translation(1, 1, 1);
        Matrix end = EndAt(1, 1 + 0.6f * distance, 1 + 0.8f * distance);
        ASSERT_EQ(kxSolveAimBone(joint.data(), local.data(), end.data(), 1.5f), 1);
        // 2 x 1.5 along the new x axis (0, 0.6, 0.8), whatever the target distance.
        EXPECT_NEAR(end[12], 1, 1e-5f);
        EXPECT_NEAR(end[13], 1 + 1.8f, 1e-5f);
        EXPECT_NEAR(end[14], 1 + 2.4f, 1e-5f);
        EXPECT_NEAR(joint[1], 1.2f, 1e-5f); // the x axis keeps the length factor
        EXPECT_NEAR(joint[2], 1.6f, 1e-5f);
    }
}

struct TwoBone {
    Matrix joint1 = Identity(), joint2 = Identity(), end;
    int result;
    TwoBone(float x, float y, float z, int32_t bend = 0, float p1 = 2, float p2 = 1, float s1 = 1)
        : end(EndAt(x, y, z)) {
        const Matrix local1 = Scaling(s1, 1, 1), local2 = Translation(7, 7, 7); // the translation is not used
        result = kxSolveTwoBone(joint1.data(), local1.data(), joint2.data(), local2.data(), end.data(), p1,
                                p2, bend);
    }
};

TEST(KxIkSolvers, TwoBoneReachesOrStraightens) {
    // Bones of 2 and 1. Targets in reach, one straight along z.
    const float in_reach[][3] = {{2, 1, 0}, {0, 0, 2.5f}, {-1, 1.5f, 0.5f}};
    for (const auto& t : in_reach) {
        TwoBone chain(t[0], t[1], t[2]);
        ASSERT_EQ(chain.result, 1);
        ASSERT_TRUE(Finite(chain.end.data()) && Finite(chain.joint2.data()));
        EXPECT_NEAR(Distance(Position(chain.end), t), 0, 1e-5f);
        EXPECT_NEAR(Distance(Position(chain.joint2), Position(chain.joint1)), 2, 1e-4f);
        EXPECT_NEAR(Distance(Position(chain.joint2), t), 1, 1e-4f);
    }
    // Beyond reach: straight along the target line, the end at 3 from the first joint.
    TwoBone far(6, 8, 0);
    ASSERT_EQ(far.result, 1);
    const float elbow[3] = {1.2f, 1.6f, 0}, tip[3] = {1.8f, 2.4f, 0};
    EXPECT_NEAR(Distance(Position(far.joint2), elbow), 0, 1e-5f);
    EXPECT_NEAR(Distance(Position(far.end), tip), 0, 1e-5f);

    // The bend switch mirrors the elbow about the line to the target.
    TwoBone bent(2, 1, 0, 1);
    TwoBone straight(2, 1, 0, 0);
    const float d[3] = {2 / std::sqrt(5.0f), 1 / std::sqrt(5.0f), 0};
    const float* p = Position(straight.joint2);
    const float along = p[0] * d[0] + p[1] * d[1];
    const float mirrored[3] = {2 * along * d[0] - p[0], 2 * along * d[1] - p[1], 0};
    EXPECT_NEAR(Distance(Position(bent.joint2), mirrored), 0, 1e-4f);
    EXPECT_GT(Distance(Position(bent.joint2), p), 0.5f);
}

TEST(KxIkSolvers, DegenerateChainsAreLeftAlone) {
    struct Case {
        const char* what;
        float x, y, z, p1, p2, s1;
    };
    const Case cases[] = {
        {"zero scale", 2, 1, 0, 2, 1, 0},
        {"zero first bone", 2, 1, 0, 0, 1, 1},
        {"zero second bone", 2, 1, 0, 2, 0, 1},
        {"target at the joint", 0, 0, 0, 2, 1, 1},
    };
    for (const Case& c : cases) {
        TwoBone chain(c.x, c.y, c.z, 0, c.p1, c.p2, c.s1);
        EXPECT_EQ(chain.result, 0) << c.what;
        EXPECT_EQ(chain.joint1, Identity()) << c.what;
        EXPECT_EQ(chain.end, EndAt(c.x, c.y, c.z)) << c.what;

        Matrix joint = Identity(), end = EndAt(c.x, c.y, c.z);
        const Matrix local = Scaling(c.s1, 1, 1);
        EXPECT_EQ(kxSolveAimBone(joint.data(), local.data(), end.data(), c.p1 * c.p2), 0) << c.what;
        EXPECT_EQ(joint, Identity()) << c.what;
    }
}

// ---- chains in the node walks --------------------------------------------------------------------

// Root 0, joints 1 and 2 (bones 2 and 1), end 3 whose translation is the target in root space. The
// motion moves the target from (2, 1, 0) at frame 0 to (6, 8, 0) at frame 10.
struct ChainModel {
    kxObjectDesc desc;
    ChainModel(float first_bone = 2) {
        desc.nodes.assign(4, kxMakeNode());
        for (int i = 0; i < 4; ++i) {
            desc.nodes[i].matrix_index = int16_t(i);
        }
        Link(desc.nodes, 0, 1);
        Link(desc.nodes, 1, 2);
        Link(desc.nodes, 2, 3);
        desc.nodes[1].flags = KX_NODE_IK_TWO_BONE;
        desc.nodes[1].ik_parameter = first_bone;
        desc.nodes[2].flags = KX_NODE_IK_MEMBER;
        desc.nodes[2].ik_parameter = 1;
        desc.nodes[3].flags = KX_NODE_IK_END;
    }
    static kxMotionWriter Motion() {
        kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 10);
        w.AddChannel(Channel(KX_NODE_TARGET_TRANSLATE, KX_KEY_LINEAR, 3),
                     std::vector<kxKeyVector>{{0, {2, 1, 0}}, {10, {6, 8, 0}}});
        return w;
    }
};

struct Palettes {
    explicit Palettes(int count)
        : stack_walk(16 * count, -7.0f), pose_walk(16 * count, -7.0f), node_matrices(16 * count, -7.0f) {}
    std::vector<float> stack_walk, pose_walk, node_matrices;
};

Palettes Evaluate(kxObject* object, const kxMotion* motion, float frame) {
    Palettes p(object->node_count);
    std::vector<float> buffer(16 * 8);
    kxMatrixStack stack;
    kxInitMatrixStack(&stack, buffer.data(), 8);
    kxEvalMotionToMatrixStack(p.stack_walk.data(), nullptr, object, motion, frame, nullptr, &stack, 0);
    EXPECT_EQ(stack.depth, 0u);
    std::vector<kxNodePose> pose(object->node_count);
    kxEvalMotionPose(pose.data(), object, motion, frame);
    kxEvalPoseToMatrixStack(p.pose_walk.data(), nullptr, object, pose.data(), nullptr, &stack, 0);
    EXPECT_EQ(stack.depth, 0u);
    kxCalcNodeMatrices(p.node_matrices.data(), object, pose.data(), nullptr);
    return p;
}

TEST(KxIkChains, TwoBoneChainReachesThroughEveryWalk) {
    ChainModel model;
    LoadedObject loaded(model.desc);
    const kxMotionWriter writer = ChainModel::Motion();
    LoadedMotion motion(writer);

    struct Case {
        float frame;
        std::array<float, 3> elbow_or_none; // x < -99: only the distances are checked
        std::array<float, 3> end;
    };
    const Case cases[] = {
        {0, {-100, 0, 0}, {2, 1, 0}},           // in reach: the end at the target
        {10, {1.2f, 1.6f, 0}, {1.8f, 2.4f, 0}}, // beyond: straight toward it
    };
    for (const Case& c : cases) {
        const Palettes p = Evaluate(loaded.object, motion.motion, c.frame);
        for (const std::vector<float>* m : {&p.stack_walk, &p.pose_walk, &p.node_matrices}) {
            const std::string what = "frame " + std::to_string(c.frame) +
                                     (m == &p.stack_walk  ? " stack"
                                      : m == &p.pose_walk ? " pose"
                                                          : " array");
            const float* j1 = m->data() + 16 + 12;
            const float* j2 = m->data() + 32 + 12;
            const float* e = m->data() + 48 + 12;
            EXPECT_NEAR(Distance(e, c.end.data()), 0, 1e-4f) << what;
            EXPECT_NEAR(Distance(j1, j2), 2, 1e-4f) << what;
            EXPECT_NEAR(Distance(j2, e), 1, 1e-4f) << what;
            if (c.elbow_or_none[0] > -99) {
                EXPECT_NEAR(Distance(j2, c.elbow_or_none.data()), 0, 1e-4f) << what;
            }
        }
    }
}

TEST(KxIkChains, ZeroLengthBoneKeepsTheEvaluatedPose) {
    ChainModel model(0);
    LoadedObject loaded(model.desc);
    const kxMotionWriter writer = ChainModel::Motion();
    LoadedMotion motion(writer);
    const Palettes p = Evaluate(loaded.object, motion.motion, 0);
    for (const std::vector<float>* m : {&p.stack_walk, &p.pose_walk, &p.node_matrices}) {
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(Finite(m->data() + 16 * i)) << "node " << i;
        }
        // Unsolved, every node sits where its own values put it: the end at (2, 1, 0) from joint 2.
        ExpectNear(m->data() + 48, Translation(2, 1, 0), "end");
    }
}

TEST(KxIkChains, AimChainFoundBelowItsBase) {
    // Base 1 at (0, 0, 5) under the root; its children: joint 2 (length factor 2, bone 1.5) and the end
    // 3, with a leaf 4 under the end.
    kxObjectDesc desc;
    desc.nodes.assign(5, kxMakeNode());
    for (int i = 0; i < 5; ++i) {
        desc.nodes[i].matrix_index = int16_t(i);
    }
    Link(desc.nodes, 0, 1);
    Link(desc.nodes, 1, 2);
    Link(desc.nodes, 1, 3);
    Link(desc.nodes, 3, 4);
    desc.nodes[1].flags = KX_NODE_CHAIN_BASE | KX_NODE_CHAIN_AIM_BELOW;
    desc.nodes[1].translation[2] = 5;
    desc.nodes[2].flags = KX_NODE_CHAIN_BASE | KX_NODE_IK_AIM;
    desc.nodes[2].scale[0] = 2;
    desc.nodes[2].ik_parameter = 1.5f;
    desc.nodes[3].flags = KX_NODE_CHAIN_BASE | KX_NODE_IK_END;
    desc.nodes[4].translation[0] = 1;
    LoadedObject loaded(desc);
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 10);
    writer.AddChannel(Channel(KX_NODE_TARGET_TRANSLATE, KX_KEY_STEP, 3),
                      std::vector<kxKeyVector>{{0, {0, 30, 45}}});
    LoadedMotion motion(writer);

    const Palettes p = Evaluate(loaded.object, motion.motion, 0);
    for (const std::vector<float>* m : {&p.stack_walk, &p.pose_walk, &p.node_matrices}) {
        const std::string what = m == &p.stack_walk ? "stack" : m == &p.pose_walk ? "pose" : "array";
        // Target (0, 30, 45) seen from the base at (0, 0, 5): direction (0, 0.6, 0.8); tip at 3.
        const float tip[3] = {0, 1.8f, 5 + 2.4f};
        EXPECT_NEAR(Distance(m->data() + 48 + 12, tip), 0, 1e-4f) << what;
        // The end keeps the base's axes; its child hangs from it.
        EXPECT_NEAR((*m)[48], 1, 1e-5f) << what;
        const float leaf[3] = {1, 1.8f, 5 + 2.4f};
        EXPECT_NEAR(Distance(m->data() + 64 + 12, leaf), 0, 1e-4f) << what;
    }
}

TEST(KxIkChains, AimChainAndTheNodesAroundIt) {
    // Root 0 at (0, 0, 1); joint 1 (bone 2) with the end 2 and the end's child 3; node 4 follows the
    // joint under the root.
    kxObjectDesc desc;
    desc.nodes.assign(5, kxMakeNode());
    for (int i = 0; i < 5; ++i) {
        desc.nodes[i].matrix_index = int16_t(i);
    }
    Link(desc.nodes, 0, 1);
    Link(desc.nodes, 1, 2);
    Link(desc.nodes, 2, 3);
    Link(desc.nodes, 0, 4);
    desc.nodes[0].translation[2] = 1;
    desc.nodes[1].flags = KX_NODE_IK_AIM;
    desc.nodes[1].ik_parameter = 2;
    desc.nodes[2].flags = KX_NODE_IK_END;
    desc.nodes[3].translation[1] = 1;
    desc.nodes[4].translation[0] = 5;
    LoadedObject loaded(desc);
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 10);
    writer.AddChannel(Channel(KX_NODE_TARGET_TRANSLATE, KX_KEY_STEP, 2),
                      std::vector<kxKeyVector>{{0, {0, 0, 9}}});
    LoadedMotion motion(writer);

    const Palettes p = Evaluate(loaded.object, motion.motion, 0);
    for (const std::vector<float>* m : {&p.stack_walk, &p.pose_walk, &p.node_matrices}) {
        const std::string what = m == &p.stack_walk ? "stack" : m == &p.pose_walk ? "pose" : "array";
        // Aimed straight up z at the target (0, 0, 9): the end at the bone tip, 2 above the joint.
        const float tip[3] = {0, 0, 3};
        EXPECT_NEAR(Distance(m->data() + 32 + 12, tip), 0, 1e-5f) << what;
        EXPECT_NEAR((*m)[16 + 2], 1, 1e-5f) << what; // the joint's x axis along z
        // The end's child hangs from the end (its y axis unchanged by the aim), the joint's sibling
        // from the root.
        const float child[3] = {0, 1, 3}, sibling[3] = {5, 0, 1};
        EXPECT_NEAR(Distance(m->data() + 48 + 12, child), 0, 1e-5f) << what;
        EXPECT_NEAR(Distance(m->data() + 64 + 12, sibling), 0, 1e-5f) << what;
    }
}

TEST(KxIkChains, IkEndWithoutChainGetsNoMatrixFromTheOrdinaryPass) {
    kxObjectDesc desc;
    desc.nodes.assign(2, kxMakeNode());
    Link(desc.nodes, 0, 1);
    desc.nodes[1].flags = KX_NODE_IK_END;
    LoadedObject loaded(desc);
    std::vector<kxNodePose> pose(2);
    kxGetBasePose(pose.data(), loaded.object);
    std::vector<float> matrices(32, -7.0f);
    kxCalcNodeMatrices(matrices.data(), loaded.object, pose.data(), nullptr);
    ExpectNear(matrices.data(), Identity(), "root");
    EXPECT_EQ(matrices[16], -7.0f);
}

} // namespace
