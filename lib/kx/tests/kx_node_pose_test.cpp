#include "kx/kx_node_pose.h"

#include "kx/kx_node_motion.h"
#include "kx_pose_testing.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace kxpose;

constexpr uint32_t kNodeClamp = KX_MOTION_NODE | KX_MOTION_CLAMP;

// Nodes 0 -> 1 -> 2 and a leaf 3 under node 0. Bind pose: node 0 at (1, 0, 0), node 1 at (0, 2, 0)
// from it, node 2 at (2, 0, 0) from node 1, node 3 at (0, 0, 4) from node 0 with no matrix slot.
kxObjectDesc Hierarchy() {
    kxObjectDesc d;
    d.nodes.assign(4, kxMakeNode());
    const float t[4][3] = {{1, 0, 0}, {0, 2, 0}, {2, 0, 0}, {0, 0, 4}};
    for (int i = 0; i < 4; ++i) {
        std::memcpy(d.nodes[i].translation, t[i], sizeof(t[i]));
        d.nodes[i].matrix_index = int16_t(i < 3 ? i : -1);
    }
    Link(d.nodes, 0, 1);
    Link(d.nodes, 1, 2);
    Link(d.nodes, 0, 3);
    SetInverseBind(d.nodes[0], Translation(1, 0, 0));
    SetInverseBind(d.nodes[1], Translation(1, 2, 0));
    SetInverseBind(d.nodes[2], Translation(3, 2, 0));
    return d;
}

// Node 0 moves along x from 1 to 11, node 1 turns about z from 0 to 90 degrees, node 2 scales from
// 1 to 3, over frames 0 to 10.
kxMotionWriter Motion() {
    kxMotionWriter w(kNodeClamp, 0, 10);
    w.AddChannel(Channel(KX_NODE_TARGET_TRANSLATE_X, KX_KEY_LINEAR, 0),
                 std::vector<kxKeyFloat>{{0, 1}, {10, 11}});
    w.AddChannel(Channel(KX_NODE_TARGET_ROTATE_Z | KX_TARGET_INT16, KX_KEY_LINEAR, 1),
                 std::vector<kxKey16>{{0, 0}, {10, 0x4000}});
    w.AddChannel(Channel(KX_NODE_TARGET_SCALE, KX_KEY_LINEAR, 2),
                 std::vector<kxKeyVector>{{0, {1, 1, 1}}, {10, {3, 3, 3}}});
    return w;
}

// World matrices at frame 5 worked out by hand: node 0 at x = 6, node 1 turned 45 degrees, node 2
// scaled by 2.
std::vector<Matrix> ExpectedWorlds() {
    const Matrix w0 = Translation(6, 0, 0);
    const Matrix w1 = Then(Then(RotationZ(0x2000), Translation(0, 2, 0)), w0);
    const Matrix w2 = Then(Then(Scaling(2, 2, 2), Translation(2, 0, 0)), w1);
    const Matrix w3 = Then(Translation(0, 0, 4), w0);
    return {w0, w1, w2, w3};
}

struct Stack {
    std::vector<float> buffer;
    kxMatrixStack stack = {};
    explicit Stack(uint32_t capacity = 16) : buffer(16 * capacity) {
        kxInitMatrixStack(&stack, buffer.data(), capacity);
    }
};

TEST(KxNodePose, MotionGivesTheSamePaletteThroughEveryPath) {
    LoadedObject model(Hierarchy());
    const kxMotionWriter writer = Motion();
    LoadedMotion loaded(writer);
    ASSERT_NE(model.object, nullptr);
    ASSERT_NE(loaded.motion, nullptr);
    const std::vector<Matrix> worlds = ExpectedWorlds();
    const kxNode* nodes = model.Nodes();

    // Node 2's origin by hand: (2, 0, 0) turned 45 degrees, then (0, 2, 0) and (6, 0, 0) added.
    EXPECT_NEAR(worlds[2][12], 6 + std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(worlds[2][13], 2 + std::sqrt(2.0f), 1e-4f);

    std::vector<Matrix> expected_palette(3);
    for (int i = 0; i < 3; ++i) {
        Matrix bind;
        std::memcpy(bind.data(), nodes[i].inverse_bind, 64);
        expected_palette[i] = Then(bind, worlds[i]);
    }

    // Pose path: pose array, node matrices, skinning matrices.
    std::vector<kxNodePose> pose(4);
    kxEvalMotionPose(pose.data(), model.object, loaded.motion, 5);
    EXPECT_NEAR(pose[0].translation[0], 6, 1e-6f);
    EXPECT_NEAR(pose[2].scale[1], 2, 1e-6f);
    std::vector<float> node_matrices(16 * 4), pose_palette(16 * 3, -7.0f);
    kxCalcNodeMatrices(node_matrices.data(), model.object, pose.data(), nullptr);
    kxBuildSkinMatrices(pose_palette.data(), model.object, node_matrices.data(), nullptr);

    // Motion straight to node matrices, and one node on its own.
    std::vector<float> motion_matrices(16 * 4);
    kxCalcMotionMatrices(motion_matrices.data(), model.object, loaded.motion, 5, nullptr);
    float single[16];
    kxCalcNodeMotionMatrix(single, model.object, 2, loaded.motion, 5, nullptr);

    // Matrix-stack paths: the pose walk and the motion walk.
    Stack stack;
    std::vector<float> pose_stack_palette(16 * 3, -7.0f), motion_stack_palette(16 * 3, -7.0f);
    kxEvalPoseToMatrixStack(pose_stack_palette.data(), nullptr, model.object, pose.data(), nullptr,
                            &stack.stack, 0);
    EXPECT_EQ(stack.stack.depth, 0u);
    kxEvalMotionToMatrixStack(motion_stack_palette.data(), nullptr, model.object, loaded.motion, 5, nullptr,
                              &stack.stack, 0);

    for (int i = 0; i < 4; ++i) {
        ExpectNear(node_matrices.data() + 16 * i, worlds[i], "pose node matrix " + std::to_string(i));
        ExpectNear(motion_matrices.data() + 16 * i, worlds[i], "motion node matrix " + std::to_string(i));
    }
    ExpectNear(single, worlds[2], "single node");
    for (int i = 0; i < 3; ++i) {
        ExpectNear(pose_palette.data() + 16 * i, expected_palette[i], "pose palette " + std::to_string(i));
        ExpectNear(pose_stack_palette.data() + 16 * i, expected_palette[i],
                   "pose stack " + std::to_string(i));
        ExpectNear(motion_stack_palette.data() + 16 * i, expected_palette[i],
                   "motion stack " + std::to_string(i));
    }
    // With a root, everything is carried by it.
    const Matrix root = Translation(0, 0, -10);
    kxEvalPoseToMatrixStack(pose_stack_palette.data(), nullptr, model.object, pose.data(), root.data(),
                            &stack.stack, 0);
    ExpectNear(pose_stack_palette.data() + 32, Then(expected_palette[2], root), "rooted");
}

TEST(KxNodePose, BaseValuesWhereNoChannelApplies) {
    kxObjectDesc desc = Hierarchy();
    desc.nodes[1].rotation[2] = 0x1000;
    desc.nodes[2].flags = KX_NODE_NO_ROTATION;
    desc.nodes[2].rotation[0] = 0x3000; // ignored
    desc.nodes[3].flags = KX_NODE_NO_TRANSLATION | KX_NODE_NO_SCALE;
    desc.nodes[3].scale[0] = 5;
    desc.nodes[3].matrix_index = 3;
    LoadedObject model(desc);
    // Channels active over frames 0 to 10 only, in a motion that runs to 100.
    kxMotionWriter writer(kNodeClamp, 0, 100);
    writer.AddChannel({KX_NODE_TARGET_TRANSLATE_X, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0, 10, 0, 10},
                      std::vector<kxKeyFloat>{{0, 1}, {10, 11}});
    LoadedMotion loaded(writer);

    std::vector<kxNodePose> base(4), evaluated(4);
    kxGetBasePose(base.data(), model.object);
    kxEvalMotionPose(evaluated.data(), model.object, loaded.motion, 50);
    EXPECT_EQ(std::memcmp(base.data(), evaluated.data(), sizeof(kxNodePose) * 4), 0);
    EXPECT_EQ(base[2].rotation[3], 1.0f); // no base rotation: identity
    EXPECT_EQ(base[3].scale[0], 5.0f);    // poses carry the scale the matrix paths skip

    // The base-pose matrix paths agree with the base-pose walk of the stack, switches included.
    const Matrix root = Then(RotationZ(0x4000), Translation(0, 7, 0));
    std::vector<float> matrices(16 * 4), palette(16 * 4, -7.0f), from_array(16 * 4, -7.0f);
    kxCalcBasePoseMatrices(matrices.data(), model.object, root.data());
    kxBuildSkinMatrices(from_array.data(), model.object, matrices.data(), nullptr);
    Stack stack;
    kxEvalBasePoseToMatrixStack(palette.data(), nullptr, model.object, root.data(), &stack.stack, 0);
    for (int i = 0; i < 4; ++i) {
        ExpectNear(from_array.data() + 16 * i, At(palette.data(), i), "base entry " + std::to_string(i));
    }
    // Node 3 skips its translation and scale: it sits at node 0's origin with node 0's axes.
    ExpectNear(matrices.data() + 48, At(matrices.data(), 0), "switches");
    float single[16];
    kxCalcNodeBaseMatrix(single, model.object, 2, root.data());
    ExpectNear(single, At(matrices.data(), 2), "single base node");
    kxCalcNodePoseMatrix(single, model.object, 2, base.data(), root.data());
    ExpectNear(single, At(matrices.data(), 2), "single pose node");
}

// The one-node forms give the entries of the array forms; the channel search reports what it found
// and where the next node's search may start.
TEST(KxNodePose, OneNodeFormsAndTheChannelSearch) {
    LoadedObject model(Hierarchy());
    const kxMotionWriter writer = Motion();
    LoadedMotion loaded(writer);
    ASSERT_NE(loaded.motion, nullptr);
    std::vector<kxNodePose> base(4), evaluated(4);
    kxGetBasePose(base.data(), model.object);
    kxEvalMotionPose(evaluated.data(), model.object, loaded.motion, 5);
    for (int i = 0; i < 4; ++i) {
        kxNodePose one;
        std::memset(&one, 0xAB, sizeof one);
        kxGetNodeBasePose(&one, model.object, i);
        EXPECT_EQ(std::memcmp(&one, &base[i], sizeof one), 0) << "base node " << i;
        std::memset(&one, 0xAB, sizeof one);
        kxEvalNodeMotionPose(&one, model.object, i, loaded.motion, 5);
        EXPECT_EQ(std::memcmp(&one, &evaluated[i], sizeof one), 0) << "evaluated node " << i;
        // Without a motion, the base entry.
        kxEvalNodeMotionPose(&one, model.object, i, nullptr, 5);
        EXPECT_EQ(std::memcmp(&one, &base[i], sizeof one), 0) << "no motion, node " << i;
    }

    struct Case {
        int node;
        int32_t first;
        int32_t next;
        int32_t translation, rotation, scale;
    };
    // One channel per node 0, 1, 2 in that order; node 3 has none.
    const Case cases[] = {
        {0, 0, 1, 1, 0, 0},
        {1, 1, 2, 0, 1, 0},
        {2, 2, 3, 0, 0, 1},
        {3, 3, 3, 0, 0, 0},
        {2, 0, 3, 0, 0, 1}, // a search from the start passes the earlier nodes' channels
    };
    for (const Case& c : cases) {
        kxNodeChannels out;
        const int32_t next = kxEvalNodeChannels(&out, model.object, c.node, loaded.motion, c.first, 5, 1);
        const std::string what = "node " + std::to_string(c.node) + " from " + std::to_string(c.first);
        EXPECT_EQ(next, c.next) << what;
        EXPECT_EQ(out.has_translation != 0, c.translation != 0) << what;
        EXPECT_EQ(out.has_rotation != 0, c.rotation != 0) << what;
        EXPECT_EQ(out.has_scale != 0, c.scale != 0) << what;
        EXPECT_EQ(std::memcmp(out.translation, evaluated[c.node].translation, 12), 0) << what;
        EXPECT_EQ(std::memcmp(out.rotation, evaluated[c.node].rotation, 16), 0) << what;
        // No node of this hierarchy has a base rotation: its inverse is the identity.
        EXPECT_EQ(out.base_rotation_inverse[3], 1.0f) << what;
    }
}

TEST(KxNodePose, LayeringModes) {
    LoadedObject model(Hierarchy());
    const kxMotionWriter writer = Motion();
    LoadedMotion loaded(writer);
    std::vector<kxNodePose> input(4);
    for (int i = 0; i < 4; ++i) {
        input[i] = kxNodePose{{10.0f + i, 20, 30, 0}, {0, 0, 0.6f, 0.8f}, {2, 2, 2, 0}};
    }
    const float eval_z[4] = {0, 0, std::sin(0.3926991f), std::cos(0.3926991f)}; // 45 degrees about z

    struct Case {
        int32_t mode;
        int node;
        float translation_x;
        const float* rotation; // null: the input's
        float scale_x;
    };
    const float identity[4] = {0, 0, 0, 1};
    float offset_rotation[4]; // the input turned further by the motion's 45 degrees
    kxMultiplyQuaternion(offset_rotation, input[1].rotation, eval_z);
    const Case cases[] = {
        {KX_POSE_REPLACE, 0, 6, identity, 1},             // evaluated values replace the entry
        {KX_POSE_REPLACE, 3, 13, nullptr, 2},             // untouched node: its input
        {KX_POSE_OFFSET_TRANSLATION, 0, 15, identity, 1}, // 10 + (6 - 1)
        {KX_POSE_OFFSET_TRANSLATION, 1, 11, eval_z, 1},   // translation offset by 0
        {KX_POSE_OFFSET_ALL, 0, 15, nullptr, 2},
        {KX_POSE_OFFSET_ALL, 1, 11, offset_rotation, 2},
        {KX_POSE_OFFSET_ALL, 2, 12, nullptr, 4}, // 2 x 2 / 1
        {KX_POSE_OFFSET_ALL, 3, 13, nullptr, 2},
    };
    for (const Case& c : cases) {
        std::vector<kxNodePose> out(4);
        kxApplyMotionToPose(out.data(), input.data(), model.object, loaded.motion, 5, c.mode);
        const kxNodePose& e = out[c.node];
        const std::string what = "mode " + std::to_string(c.mode) + " node " + std::to_string(c.node);
        EXPECT_NEAR(e.translation[0], c.translation_x, 1e-5f) << what;
        const float* rotation = c.rotation ? c.rotation : input[c.node].rotation;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(e.rotation[k], rotation[k], 2e-4f) << what << " rotation " << k;
        }
        EXPECT_NEAR(e.scale[0], c.scale_x, 1e-5f) << what;
        kxNodePose single;
        kxApplyMotionToNodePose(&single, &input[c.node], model.object, c.node, loaded.motion, 5, c.mode);
        EXPECT_EQ(std::memcmp(&single, &e, sizeof(e)), 0) << what;
    }
    // Mode 2 leaves a node without channels exactly at its input, in place too.
    std::vector<kxNodePose> in_place = input;
    kxApplyMotionToPose(in_place.data(), in_place.data(), model.object, loaded.motion, 5, KX_POSE_OFFSET_ALL);
    EXPECT_EQ(std::memcmp(&in_place[3], &input[3], sizeof(kxNodePose)), 0);
    // A motion that does not apply copies the input.
    kxMotionWriter once(KX_MOTION_NODE | KX_MOTION_ONCE, 0, 10);
    LoadedMotion stopped(once);
    std::vector<kxNodePose> out(4);
    kxApplyMotionToPose(out.data(), input.data(), model.object, stopped.motion, 20, KX_POSE_REPLACE);
    EXPECT_EQ(std::memcmp(out.data(), input.data(), sizeof(kxNodePose) * 4), 0);
}

TEST(KxNodePose, BlendedMotionsOnTheStack) {
    LoadedObject model(Hierarchy());
    const kxMotionWriter writer_a = Motion();
    LoadedMotion a(writer_a);
    kxMotionWriter writer_b(kNodeClamp, 0, 10);
    writer_b.AddChannel(Channel(KX_NODE_TARGET_TRANSLATE_X, KX_KEY_STEP, 0),
                        std::vector<kxKeyFloat>{{0, 21}});
    LoadedMotion b(writer_b);

    Stack stack;
    std::vector<float> blended(16 * 3, -7.0f), via_poses(16 * 3, -7.0f);
    kxEvalBlendedMotionToMatrixStack(blended.data(), nullptr, model.object, a.motion, 5, b.motion, 0, 0.5f,
                                     nullptr, &stack.stack, 0);
    std::vector<kxNodePose> pa(4), pb(4), mix(4);
    kxEvalMotionPose(pa.data(), model.object, a.motion, 5);
    kxEvalMotionPose(pb.data(), model.object, b.motion, 0);
    kxBlendPoses(mix.data(), pa.data(), pb.data(), 4, 0.5f);
    kxEvalPoseToMatrixStack(via_poses.data(), nullptr, model.object, mix.data(), nullptr, &stack.stack, 0);
    for (int i = 0; i < 3; ++i) {
        ExpectNear(blended.data() + 16 * i, At(via_poses.data(), i), "blend entry " + std::to_string(i),
                   1e-5f);
    }
    // Node 0 halfway between x = 6 and x = 21; node 1 turned halfway to 45 degrees (22.5).
    EXPECT_NEAR(blended[12], 13.5f - 1, 1e-5f);
    const Matrix half_turn = Then(RotationZ(0x1000), Translation(0, 2, 0));
    const Matrix w1 = Then(half_turn, Translation(13.5f, 0, 0));
    ExpectNear(blended.data() + 16, Then(Translation(-1, -2, 0), w1), "node 1 blended");

    // When motion b does not apply, the single-motion walk of motion a runs.
    kxMotionWriter camera(KX_MOTION_CAMERA | KX_MOTION_CLAMP, 0, 10);
    LoadedMotion not_nodes(camera);
    std::vector<float> single(16 * 3, -7.0f);
    kxEvalBlendedMotionToMatrixStack(blended.data(), nullptr, model.object, a.motion, 5, not_nodes.motion, 0,
                                     0.5f, nullptr, &stack.stack, 0);
    kxEvalMotionToMatrixStack(single.data(), nullptr, model.object, a.motion, 5, nullptr, &stack.stack, 0);
    EXPECT_EQ(blended, single);
}

// Records what the pose walks hand to the cull step.
std::vector<std::pair<int32_t, Matrix>> g_culled;
std::vector<float> g_scales;

TEST(KxNodePose, SkinMatrixArraysAndTheCullStep) {
    kxObjectDesc desc = Hierarchy();
    desc.nodes[2].flags = KX_NODE_PALETTE_DIRECT;
    desc.nodes[1].flags = 0x80; // affine inverse bind
    LoadedObject model(desc);
    std::vector<float> worlds(16 * 4);
    kxCalcBasePoseMatrices(worlds.data(), model.object, nullptr);

    const Matrix view = Translation(0, 0, -5);
    std::vector<float> skin(16 * 4, -7.0f);
    kxBuildSkinMatrices(skin.data(), model.object, worlds.data(), view.data());
    ExpectNear(skin.data() + 32, Then(At(worlds.data(), 2), view), "direct entry");
    ExpectNear(skin.data() + 16, Translation(0, 0, -5), "bind pose entry"); // the bind pose cancels out
    EXPECT_EQ(skin[48], -7.0f);                                             // node 3 has no slot

    std::vector<float> products(16 * 2);
    kxMultiplyMatrixArray(products.data(), view.data(), worlds.data(), 2);
    ExpectNear(products.data() + 16, Then(At(worlds.data(), 1), view), "array product");
    kxMultiplyMatrixArray(products.data(), view.data(), nullptr, 2);
    ExpectNear(products.data() + 16, view, "copies");

    int32_t words[3] = {0, 0, 0};
    kxFillInts(words, 3, -1);
    EXPECT_EQ(words[2], -1);

    kxNodeWalkHandlers handlers = {};
    handlers.scale = [](const float*) { return 4.0f; };
    handlers.cull = [](uint32_t*, const kxNode*, int32_t node, const float* matrix, float scale, uint32_t) {
        Matrix m;
        std::memcpy(m.data(), matrix, 64);
        g_culled.emplace_back(node, m);
        g_scales.push_back(scale);
    };
    kxSetNodeWalkHandlers(&handlers);
    g_culled.clear();
    g_scales.clear();
    std::vector<float> plain(16 * 4);
    kxBuildSkinMatrices(plain.data(), model.object, worlds.data(), nullptr);
    uint32_t flags[4] = {};
    kxVisitNodesFromSkinMatrices(plain.data(), flags, model.object, 1);
    ASSERT_EQ(g_culled.size(), 3u); // nodes with a slot
    for (const auto& entry : g_culled) {
        ExpectNear(entry.second.data(), At(worlds.data(), entry.first),
                   "recovered " + std::to_string(entry.first));
    }
    EXPECT_EQ(g_scales, (std::vector<float>{1, 1, 1}));

    g_culled.clear();
    g_scales.clear();
    std::vector<kxNodePose> pose(4);
    kxGetBasePose(pose.data(), model.object);
    Stack stack;
    kxEvalPoseToMatrixStack(nullptr, flags, model.object, pose.data(), nullptr, &stack.stack, 2);
    ASSERT_EQ(g_culled.size(), 4u);
    EXPECT_EQ(g_scales, (std::vector<float>{4, 4, 4, 4})); // node 0's factor for every node
    kxSetNodeWalkHandlers(nullptr);
}

TEST(KxNodePose, StackTooShallowRunsNothing) {
    oxtest::DebugCapture capture;
    LoadedObject model(Hierarchy());
    std::vector<kxNodePose> pose(4);
    kxGetBasePose(pose.data(), model.object);
    Stack shallow(3); // two free entries for three levels
    std::vector<float> palette(16 * 3, -7.0f);
    kxEvalPoseToMatrixStack(palette.data(), nullptr, model.object, pose.data(), nullptr, &shallow.stack, 0);
    kxEvalPoseToMatrixStack(palette.data(), nullptr, model.object, pose.data(), nullptr, &shallow.stack, 0);
    EXPECT_EQ(palette, std::vector<float>(16 * 3, -7.0f));
    const std::string text = capture.Text();
    EXPECT_NE(text.find("deeper than the matrix stack"), std::string::npos);
    EXPECT_EQ(text.find("deeper", text.find("deeper") + 1), std::string::npos);
    Stack enough(4);
    kxEvalPoseToMatrixStack(palette.data(), nullptr, model.object, pose.data(), nullptr, &enough.stack, 0);
    ExpectNear(palette.data() + 32, Identity(), "bind pose");
}

// The walks take one stack entry per level of a 256-entry stack: deeper files do not load.
TEST(KxNodePose, HierarchiesDeeperThanTheStackAreRefusedAtLoad) {
    struct Case {
        int nodes;
        bool chain; // each node the child of the one before, else all children of node 0
        int expected;
    };
    const Case cases[] = {
        {255, true, 1},
        {256, true, KX_OBJECT_ERROR_INDEX},
        {400, false, 1}, // wide but two levels deep
    };
    for (const Case& c : cases) {
        oxtest::DebugCapture capture;
        kxObjectDesc desc;
        desc.nodes.assign(size_t(c.nodes), kxMakeNode());
        for (int i = 1; i < c.nodes; ++i) {
            Link(desc.nodes, c.chain ? i - 1 : 0, i);
        }
        LoadedFile file(LoadedObject::Write(desc));
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** outputs[1] = {&payload};
        ASSERT_EQ(kxFindChunks(&file.area, &tag, outputs, 1), 1);
        const std::string what = std::to_string(c.nodes) + (c.chain ? " in a chain" : " side by side");
        EXPECT_EQ(kxValidateObject(&file.area, static_cast<kxObject*>(payload), -1), c.expected) << what;
        EXPECT_EQ(capture.Contains("deeper than 255 levels"), c.expected != 1) << what;
    }
}

} // namespace
