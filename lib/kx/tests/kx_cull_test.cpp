#include "kx/kx_cull.h"

#include "kx/kx_file.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

kxtest::DeviceOptions Screen200x100() {
    kxtest::DeviceOptions options;
    options.width = 200;
    options.height = 100;
    options.dynamic_capacity = 0;
    return options;
}

// A 90-degree vertical view at aspect 2 over the whole 200 x 100 screen, near 1, far 100: the side
// planes are x = +-2|z| and y = +-|z|.
void SetPerspectiveVolume() {
    float projection[16];
    kxMakePerspectiveMatrix(projection, 16384, 2.0f, 1.0f, 100.0f);
    kxSetProjectionMatrix(projection, 0);
    kxSetNearFar(1.0f, 100.0f);
    kxSetViewRect(0, 0, 200, 100);
}

// x in [-10, 10], y in [-5, 5].
void SetOrthographicVolume() {
    float projection[16];
    kxMakeOrthoMatrix(projection, -10, 10, -5, 5, 1, 100);
    kxSetProjectionMatrix(projection, 1);
    kxSetNearFar(1.0f, 100.0f);
    kxSetViewRect(0, 0, 200, 100);
}

struct SphereCase {
    float centre[3];
    float radius;
    int code;
    const char* what;
};

TEST(KxCull, SpheresClassifyAgainstThePerspectiveVolume) {
    kxtest::KxDevice kx(Screen200x100());
    SetPerspectiveVolume();
    const SphereCase cases[] = {
        {{0, 0, -10}, 1, KX_CULL_INSIDE, "well inside"},
        {{0, 0, -0.5f}, 0.25f, KX_CULL_OUTSIDE, "between the camera and the near plane"},
        {{0, 0, -0.75f}, 0.25f, KX_CULL_NEAR, "far side just reaching the near plane"},
        {{0, 0, -1}, 0.5f, KX_CULL_NEAR, "straddling the near plane"},
        {{0, 0, -100}, 1, KX_CULL_FAR, "straddling the far plane"},
        {{0, 0, -102}, 1, KX_CULL_OUTSIDE, "beyond the far plane"},
        {{0, 0, -50}, 60, KX_CULL_NEAR | KX_CULL_FAR, "through near and far"},
        {{25, 0, -10}, 1, KX_CULL_OUTSIDE, "right of the right plane"},
        {{-25, 0, -10}, 1, KX_CULL_OUTSIDE, "left of the left plane"},
        {{0, 12, -10}, 1, KX_CULL_OUTSIDE, "above the top plane"},
        {{0, -12, -10}, 1, KX_CULL_OUTSIDE, "below the bottom plane"},
        {{20, 0, -10}, 1, 0, "on the right plane"},
        {{0, -10, -10}, 1, 0, "on the bottom plane"},
        {{0, 0, 5}, 1, KX_CULL_OUTSIDE, "behind the camera"},
    };
    for (const SphereCase& c : cases) {
        EXPECT_EQ(kxCullSphere(c.centre, c.radius, kIdentity), c.code) << c.what;
    }
    // The matrix places the centre first.
    float moved[16];
    kxMakeTranslation(moved, 25, 0, 0);
    const float origin_ahead[3] = {0, 0, -10};
    EXPECT_EQ(kxCullSphere(origin_ahead, 1, moved), KX_CULL_OUTSIDE);
    // The scaled forms grow the radius; a radius of 0 is never culled.
    const float past_right[3] = {23, 0, -10};
    float doubled[16];
    kxMakeScaling(doubled, 2, 2, 2);
    const float half_past_right[3] = {11.5f, 0, -5};
    EXPECT_EQ(kxCullSphere(half_past_right, 1, doubled), KX_CULL_OUTSIDE);
    EXPECT_EQ(kxCullSphereScaled(half_past_right, 1, doubled), 0);
    EXPECT_EQ(kxCullSphereWithScale(past_right, 1, kIdentity, 2.0f), 0);
    EXPECT_EQ(kxCullSphereWithScale(past_right, 0, kIdentity, 2.0f), 0);
    EXPECT_EQ(kxCullSphereScaled(cases[1].centre, 0, kIdentity), 0);
}

TEST(KxCull, BoxesUseTheirExtentAlongEachPlane) {
    kxtest::KxDevice kx(Screen200x100());
    SetPerspectiveVolume();
    const float ahead[3] = {0, 0, -10};
    EXPECT_EQ(kxCullBox(ahead, 1, 1, 1, kIdentity), KX_CULL_INSIDE);
    const float right[3] = {30, 0, -10};
    EXPECT_EQ(kxCullBox(right, 1, 1, 1, kIdentity), KX_CULL_OUTSIDE);
    // A thin box long along x reaches over the right plane; turned a quarter about z it does not.
    const float near_right[3] = {17, 0, -10};
    EXPECT_EQ(kxCullBox(near_right, 5, 0.1f, 0.1f, kIdentity), 0);
    EXPECT_EQ(kxCullBox(near_right, 0.1f, 5, 0.1f, kIdentity), KX_CULL_INSIDE);
    float turned[16];
    kxMakeRotationZ(turned, 16384);
    const float near_right_local[3] = {0, -17, -10}; // lands on (17, 0, -10)
    EXPECT_EQ(kxCullBox(near_right_local, 5, 0.1f, 0.1f, turned), KX_CULL_INSIDE);
    // Stretched along z the box crosses the near plane.
    float stretched[16];
    kxMakeScaling(stretched, 1, 1, 20);
    const float half_ahead[3] = {0, 0, -0.5f};
    EXPECT_EQ(kxCullBox(half_ahead, 0.5f, 0.5f, 0.5f, stretched), KX_CULL_NEAR);

    kxNode node = {};
    node.centre[0] = 0;
    node.centre[1] = 0;
    node.centre[2] = -10;
    node.ik_parameter = 30; // half extent along x
    node.box_half_extent[0] = 1;
    node.box_half_extent[1] = 1;
    EXPECT_EQ(kxCullNodeBox(&node, kIdentity), 0); // crosses both side planes of x
}

TEST(KxCull, OrthographicVolumeBoundsXAndY) {
    kxtest::KxDevice kx(Screen200x100());
    SetOrthographicVolume();
    const kxViewPlanes* planes = kxGetViewPlanes();
    EXPECT_EQ(planes->orthographic, 1);
    EXPECT_NEAR(planes->x_min, -10, 1e-4);
    EXPECT_NEAR(planes->x_max, 10, 1e-4);
    EXPECT_NEAR(planes->y_min, -5, 1e-4);
    EXPECT_NEAR(planes->y_max, 5, 1e-4);
    const SphereCase cases[] = {
        {{0, 0, -10}, 1, KX_CULL_INSIDE, "inside"},
        {{9.5f, 0, -10}, 1, 0, "over the right bound"},
        {{12, 0, -10}, 1, KX_CULL_OUTSIDE, "right of it"},
        {{0, -7, -10}, 1, KX_CULL_OUTSIDE, "below the bottom bound"},
        {{0, 4.5f, -99.5f}, 1, KX_CULL_FAR, "over the top bound and the far plane"},
    };
    for (const SphereCase& c : cases) {
        EXPECT_EQ(kxCullSphere(c.centre, c.radius, kIdentity), c.code) << c.what;
    }
    const float up[3] = {0, 4.5f, -10};
    EXPECT_EQ(kxCullBox(up, 1, 1, 1, kIdentity), 0);
    EXPECT_EQ(kxCullBox(up, 1, 0.25f, 1, kIdentity), KX_CULL_INSIDE);
}

TEST(KxCull, ViewRectangleNarrowsThePlanesAndADegenerateProjectionKeepsThem) {
    kxtest::KxDevice kx(Screen200x100());
    SetPerspectiveVolume();
    const float point[3] = {15, 0, -10};
    EXPECT_EQ(kxCullSphere(point, 1, kIdentity), KX_CULL_INSIDE);
    kxSetViewRect(0, 0, 150, 100); // the right edge halfway out: x = |z| there
    EXPECT_EQ(kxGetScreenParams()->centred_right, 50.0f);
    EXPECT_EQ(kxCullSphere(point, 1, kIdentity), KX_CULL_OUTSIDE);

    const kxViewPlanes before = *kxGetViewPlanes();
    const float zero[16] = {};
    kxSetProjectionMatrix(zero, 0);
    EXPECT_EQ(std::memcmp(&before, kxGetViewPlanes(), sizeof before), 0);
    EXPECT_EQ(kxCullSphere(point, 1, kIdentity), KX_CULL_OUTSIDE);
}

TEST(KxCull, MatrixMaxScaleBoundsTheStretch) {
    float m[16];
    kxMakeScaling(m, 3, 3, 3);
    EXPECT_FLOAT_EQ(kxMatrixMaxScale(m), 3.0f);
    kxMakeScaling(m, 1, 4, 2);
    EXPECT_FLOAT_EQ(kxMatrixMaxScale(m), 4.0f);
    const float shear[16] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FLOAT_EQ(kxMatrixMaxScale(shear), 2.0f); // longest axis sqrt(2)
    EXPECT_GT(kxMatrixMaxScale(shear), std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(kxSignedSqrt(-9.0f), -3.0f);
    EXPECT_FLOAT_EQ(kxSignedSqrt(16.0f), 4.0f);
    EXPECT_FLOAT_EQ(kxInvSqrt(4.0f), 0.5f);
}

// An object header and four nodes in one block: 0 -> (1 -> 2, 3). Each node's sphere is radius 1 at
// the origin, each has a matrix slot, identity base pose and inverse bind matrix.
struct Hierarchy {
    alignas(16) unsigned char block[96 + 4 * sizeof(kxNode)] = {};
    kxObject* object = reinterpret_cast<kxObject*>(block);
    kxNode* nodes = reinterpret_cast<kxNode*>(block + 96);
    uint32_t flags[4] = {};

    Hierarchy() {
        object->node_count = 4;
        object->nodes.set(nodes);
        object->sphere[3] = 1;
        const int16_t links[4][3] = {
            {-1, 1, -1}, {0, 2, 3}, {1, -1, -1}, {0, -1, -1}}; // parent, child, sibling
        for (int i = 0; i < 4; ++i) {
            kxNode& n = nodes[i];
            n.matrix_index = int16_t(i);
            n.parent = links[i][0];
            n.child = links[i][1];
            n.sibling = links[i][2];
            n.scale[0] = n.scale[1] = n.scale[2] = 1;
            std::memcpy(n.inverse_bind, kIdentity, sizeof kIdentity);
            n.radius = 1;
        }
    }
    struct Range {
        kxNode* first;
        kxNode* last;
        kxNode* begin() const { return first; }
        kxNode* end() const { return last; }
    };
    Range Nodes() { return {nodes, nodes + 4}; }
    Hierarchy(const Hierarchy&) = delete;
    Hierarchy& operator=(const Hierarchy&) = delete;
};

TEST(KxCullNodes, NodeFlagsAndModesMarkAsSpecified) {
    kxtest::KxDevice kx(Screen200x100());
    SetPerspectiveVolume();
    float inside[16];
    kxMakeTranslation(inside, 0, 0, -10);
    float outside[16];
    kxMakeTranslation(outside, 50, 0, -10);

    {
        Hierarchy h; // a hidden subtree stays hidden though it lies inside, and is not tested
        h.nodes[0].flags = KX_NODE_HIDE_SUBTREE;
        kxCullBindPose(h.flags, h.object, inside, 1);
        for (uint32_t word : h.flags) {
            EXPECT_EQ(word, KX_NODE_HIDDEN);
        }
    }
    {
        Hierarchy h; // always hidden: only the node itself, and its volume is still tested
        h.nodes[2].flags = KX_NODE_ALWAYS_HIDDEN;
        kxCullBindPose(h.flags, h.object, inside, 1);
        EXPECT_EQ(h.flags[1], uint32_t(KX_CULL_INSIDE));
        EXPECT_EQ(h.flags[2], KX_NODE_HIDDEN | KX_CULL_INSIDE);
    }
    {
        Hierarchy h; // plain mode: outside nodes hidden one by one
        kxCullBindPose(h.flags, h.object, outside, 1);
        for (uint32_t word : h.flags) {
            EXPECT_EQ(word, KX_NODE_HIDDEN | KX_CULL_OUTSIDE);
        }
    }
    {
        Hierarchy h; // marking mode: culled but drawable, and later tests skip the node
        kxCullBindPose(h.flags, h.object, outside, KX_CULL_MODE_MARK);
        EXPECT_EQ(h.flags[0], KX_NODE_CULLED | KX_CULL_OUTSIDE);
        kxCullNode(h.flags, h.nodes, 0, inside, 1.0f, KX_CULL_MODE_MARK);
        EXPECT_EQ(h.flags[0], KX_NODE_CULLED | KX_CULL_OUTSIDE);
    }
    {
        Hierarchy h; // nodes without a slot are only tested with mode 0x8, which passes the word down
        for (kxNode& n : h.Nodes()) {
            n.matrix_index = -1;
        }
        h.nodes[2].radius = 0; // would never be culled by its own test
        kxCullBindPose(h.flags, h.object, outside, 1);
        for (uint32_t word : h.flags) {
            EXPECT_EQ(word, 0u);
        }
        kxCullNode(h.flags, h.nodes, 1, outside, 1.0f, KX_CULL_MODE_ALL_NODES);
        EXPECT_EQ(h.flags[0], 0u);
        EXPECT_EQ(h.flags[1], KX_NODE_HIDDEN | KX_CULL_OUTSIDE);
        EXPECT_EQ(h.flags[2], KX_NODE_HIDDEN | KX_CULL_OUTSIDE);
        EXPECT_EQ(h.flags[3], 0u); // a sibling, not in the subtree
    }
    {
        Hierarchy h; // box nodes; the sphere override and mode 0x20 take the sphere instead
        for (kxNode& n : h.Nodes()) {
            n.radius = 0;
            n.centre[0] = 50;
            n.ik_parameter = n.box_half_extent[0] = n.box_half_extent[1] = 1;
            n.flags = KX_NODE_CULL_BOX;
        }
        h.nodes[1].flags |= KX_NODE_CULL_SPHERE;
        kxCullBindPose(h.flags, h.object, inside, 1);
        EXPECT_EQ(h.flags[0], KX_NODE_HIDDEN | KX_CULL_OUTSIDE);
        EXPECT_EQ(h.flags[1], 0u);
        std::memset(h.flags, 0, sizeof h.flags);
        kxCullBindPose(h.flags, h.object, inside, 1 | KX_CULL_MODE_SPHERES);
        EXPECT_EQ(h.flags[0], 0u);
    }
}

TEST(KxCullNodes, ScaleFactorsComeFromTheRootOrTheNode) {
    kxtest::KxDevice kx(Screen200x100());
    SetPerspectiveVolume();
    Hierarchy h;
    // Node 0's bind matrix scales by 4; the others sit 23 to the right, just past the right plane
    // for radius 1 but within reach of radius 4.
    kxMakeScaling(h.nodes[0].inverse_bind, 0.25f, 0.25f, 0.25f);
    for (int i = 1; i < 4; ++i) {
        h.nodes[i].flags = KX_NODE_INVERSE_BIND_TRANSLATION;
        h.nodes[i].inverse_bind[12] = -23;
    }
    float root[16];
    kxMakeTranslation(root, 0, 0, -10);
    kxCullBindPose(h.flags, h.object, root, 1);
    EXPECT_EQ(h.flags[0], uint32_t(KX_CULL_INSIDE));
    EXPECT_EQ(h.flags[1], 0u); // the root's factor 4
    std::memset(h.flags, 0, sizeof h.flags);
    kxCullBindPose(h.flags, h.object, root, 1 | KX_CULL_MODE_NODE_SCALE);
    EXPECT_EQ(h.flags[1], KX_NODE_HIDDEN | KX_CULL_OUTSIDE); // its own factor 1
}

TEST(KxCullNodes, TheHierarchyWalkCullsThroughTheInstalledTest) {
    kxtest::KxDevice kx(Screen200x100());
    SetPerspectiveVolume();
    Hierarchy h;
    h.nodes[0].translation[2] = -10;
    h.nodes[3].translation[0] = 40; // out to the right, with its subtree-less leaf
    float buffer[16 * 8];
    kxMatrixStack stack;
    kxInitMatrixStack(&stack, buffer, 8);
    float palette[16 * 4];
    kxEvalBasePoseToMatrixStack(palette, h.flags, h.object, nullptr, &stack, 1);
    EXPECT_EQ(h.flags[0], uint32_t(KX_CULL_INSIDE));
    EXPECT_EQ(h.flags[2], uint32_t(KX_CULL_INSIDE));
    EXPECT_EQ(h.flags[3], KX_NODE_HIDDEN | KX_CULL_OUTSIDE);
}

TEST(KxCullNodes, ObjectSpherePlacedByNodeZero) {
    kxtest::KxDevice kx(Screen200x100());
    SetPerspectiveVolume();
    Hierarchy h;
    h.nodes[0].translation[2] = -10;
    EXPECT_EQ(kxCullObjectSphereBase(h.object, kIdentity), 2);
    h.nodes[0].translation[2] = 5;
    EXPECT_EQ(kxCullObjectSphereBase(h.object, kIdentity), 1);
    h.nodes[0].translation[2] = -1;
    EXPECT_EQ(kxCullObjectSphereBase(h.object, kIdentity), 0);

    // A node motion moves node 0 back into view at frame 5; other motions are refused.
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 10);
    const std::vector<kxKeyFloat> keys = {{0, 5}, {10, -15}};
    writer.AddChannel({KX_NODE_TARGET_TRANSLATE_Z, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0, 10, 0, 10}, keys);
    std::vector<unsigned char> file = writer.BuildFile(KX_TAG_NZMO);
    std::vector<uint32_t> storage(file.size() / 4 + 1);
    std::memcpy(storage.data(), file.data(), file.size());
    kxChunkArea area;
    const kxMotion* motion = nullptr;
    ASSERT_EQ(kxRelocateChunkFile(storage.data(), file.size(), &area), 1);
    ASSERT_EQ(kxReadMotion(&area, &motion), 1);
    h.nodes[0].translation[2] = 5;
    EXPECT_EQ(kxCullObjectSphere(h.object, motion, 0.0f, kIdentity), 1);
    EXPECT_EQ(kxCullObjectSphere(h.object, motion, 5.0f, kIdentity), 2);
    kxMotion camera = *motion;
    camera.flags = KX_MOTION_CAMERA | KX_MOTION_CLAMP;
    EXPECT_EQ(kxCullObjectSphere(h.object, &camera, 5.0f, kIdentity), -1);
}

} // namespace
