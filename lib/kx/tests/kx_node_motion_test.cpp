/*
 * Checks node animation from single matrix operations up to whole hierarchy walks, comparing
 * results with matrices composed by hand. Motions are built with the writer, turned into file
 * bytes and loaded again, so the evaluators run on relocated data rather than on the writer's own
 * structures. A small object with hand-set nodes supplies base values and links, and a palette
 * filled with a marker value shows which slots a walk wrote. The motion callback and the walk
 * handlers are installed through global setters, so a test that sets them must clear them before
 * it ends.
 */
#include "kx/kx_node_motion.h"

#include "kx/kx_file.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Matrix = std::array<float, 16>;

// Translation sits in elements 12 to 14, so each group of four floats is the image of one axis,
// and the last group is the position.
const Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The tolerance is absolute, 1e-5 per element, so it suits the small values used here. `actual`
// must point to at least 16 floats.
void ExpectMatrixNear(const float* actual, const Matrix& expected, const std::string& what) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << ", element " << i;
    }
}

Matrix Product(const Matrix& first, const Matrix& then) { // a point goes through `first`, then `then`
    Matrix out;
    // The multiply function takes the later transform as its left operand. Swapping the two
    // arguments would reverse the order for nearly every expected matrix below.
    kxMultiplyMatrix(out.data(), then.data(), first.data());
    return out;
}

Matrix RotationXYZ(int32_t x, int32_t y, int32_t z) {
    Matrix m;
    kxMakeRotationXYZ(m.data(), x, y, z);
    return m;
}

Matrix Translation(float x, float y, float z) {
    Matrix m;
    kxMakeTranslation(m.data(), x, y, z);
    return m;
}

// An object header and its nodes in one 16-byte aligned block, laid out as a loaded object.
// Every node starts as a leaf with its own index as matrix index and the identity base pose.
struct TestObject {
    // There is room for eight nodes after a 96-byte header area, so a count above 8 would write
    // past the block. The zero fill gives translation, rotation and flags their starting values.
    alignas(16) unsigned char block[96 + 8 * sizeof(kxNode)] = {};
    // Both pointers aim into this very instance's block. A copied TestObject would still point at
    // the block of the original, so pass it by reference.
    kxObject* object = reinterpret_cast<kxObject*>(block);
    kxNode* nodes = reinterpret_cast<kxNode*>(block + 96);

    explicit TestObject(int count) {
        object->node_count = count;
        object->nodes.set(nodes);
        for (int i = 0; i < count; ++i) {
            kxNode& n = nodes[i];
            n.matrix_index = int16_t(i);
            // Zero is a valid node index, so a missing link has to be -1. Left at the zero fill,
            // each node would name node 0 as its parent, child and sibling.
            n.parent = n.child = n.sibling = -1;
            // The zero fill would otherwise leave a scale of 0, which flattens the node and
            // everything below it.
            n.scale[0] = n.scale[1] = n.scale[2] = 1.0f;
            std::memcpy(n.inverse_bind, kIdentity.data(), sizeof(n.inverse_bind));
        }
    }
    // Appends to the end of the parent's child list, so siblings are visited in the order of the
    // Link calls. Link a child once only: linking the last child a second time would make it its
    // own sibling and the list endless.
    void Link(int parent, int child) {
        nodes[child].parent = int16_t(parent);
        if (nodes[parent].child < 0) {
            nodes[parent].child = int16_t(child);
            return;
        }
        int last = nodes[parent].child;
        // The sibling chain ends at the first negative index, so this stops on the last child.
        while (nodes[last].sibling >= 0) {
            last = nodes[last].sibling;
        }
        nodes[last].sibling = int16_t(child);
    }
};

// A written motion, relocated and read back through the load-time check.
struct LoadedMotion {
    // Words instead of bytes give the file image 4-byte alignment. This buffer has to live as long
    // as the motion is in use.
    std::vector<uint32_t> storage;
    kxChunkArea area = {};
    const kxMotion* motion = nullptr;

    explicit LoadedMotion(const kxMotionWriter& writer) {
        const std::vector<unsigned char> file = writer.BuildFile(KX_TAG_NZMO);
        // Dividing by 4 and adding 1 leaves room for a partial last word and keeps the buffer from
        // being empty: 10 bytes take 3 words, 12 bytes take 4.
        storage.resize(file.size() / 4 + 1);
        std::memcpy(storage.data(), file.data(), file.size());
        // The steps depend on each other, and the short-circuit stops at the first one that does
        // not return 1. The failure recorded here does not end the test, so tests that dereference
        // `motion` themselves first assert that it is not null.
        if (kxRelocateChunkFile(storage.data(), file.size(), &area) != 1 || kxValidateChunkFile(&area) != 1 ||
            kxReadMotion(&area, &motion) != 1) {
            ADD_FAILURE() << "the written motion does not load";
        }
    }
};

// A channel active over frames 0 to 100, clamped there.
kxMotionChannelDesc Desc(uint32_t target, uint32_t key_type, int32_t node) {
    // The fourth and fifth values are the active window. It reaches well past the 0 to 10 range of
    // the motions below, so it is the motion's own range that limits these channels.
    return {target, key_type | KX_MOTION_CLAMP, node, 0, 100, 0, 100};
}

constexpr uint32_t kNodeClamp = KX_MOTION_NODE | KX_MOTION_CLAMP;

// A walk's palette and stack.
struct Walk {
    // Eight matrices filled with -7, a value the expected matrices do not contain, so an unwritten
    // slot can be told from a written one.
    std::vector<float> palette = std::vector<float>(16 * 8, -7.0f);
    std::vector<float> stack_buffer = std::vector<float>(16 * 16);
    kxMatrixStack stack = {};
    // The capacity counts matrices and must not exceed the 16 that the buffer holds. It includes
    // the bottom entry, so a walk has one level less than this number.
    explicit Walk(uint32_t capacity = 16) { kxInitMatrixStack(&stack, stack_buffer.data(), capacity); }
    const float* Entry(int i) const { return palette.data() + 16 * i; }
};

// ---- matrix operations ------------------------------------------------------------------------

TEST(KxNodeMatrixOps, LocalOperationsActBeforeTheMatrix) {
    // A parent with both a turn and a move does not commute with the operations under test, so
    // applying one on the wrong side gives a different matrix.
    const Matrix parent = Product(RotationXYZ(0, 0x4000, 0), Translation(5, 6, 7));

    Matrix m = parent;
    kxLocalTranslate(m.data(), 1, 2, 3);
    ExpectMatrixNear(m.data(), Product(Translation(1, 2, 3), parent), "translate");

    m = parent;
    kxLocalScale(m.data(), 2, 3, 4);
    Matrix scaling;
    kxMakeScaling(scaling.data(), 2, 3, 4);
    ExpectMatrixNear(m.data(), Product(scaling, parent), "scale");

    // Each order turns the vertex about its first named axis first.
    struct Order {
        void (*rotate)(float*, int32_t, int32_t, int32_t);
        void (*make)(float*, int32_t, int32_t, int32_t);
    };
    // Pairs each in-place rotation with the function that builds the same order as a separate
    // matrix.
    const Order orders[] = {{kxRotateMatrixXYZ, kxMakeRotationXYZ},
                            {kxRotateMatrixXZY, kxMakeRotationXZY},
                            {kxRotateMatrixZXY, kxMakeRotationZXY}};
    for (const Order& order : orders) {
        m = parent;
        // Three different angles, one of them negative, keep the axis orders from giving the same
        // matrix by chance.
        order.rotate(m.data(), 0x1000, -0x2000, 0x3000);
        Matrix r;
        order.make(r.data(), 0x1000, -0x2000, 0x3000);
        ExpectMatrixNear(m.data(), Product(r, parent), "rotation order");
    }
    // XYZ: about x first, then y. The x axis goes to -z by the y turn alone; the z turn comes last.
    m = kIdentity;
    kxRotateMatrixXYZ(m.data(), 0x4000, 0x4000, 0);
    const float x_axis[3] = {1, 0, 0}, y_axis[3] = {0, 1, 0};
    float out[3];
    kxRotateVector(out, y_axis, m.data()); // y -> z by the x turn, then z -> x by the y turn
    EXPECT_NEAR(out[0], 1, 1e-6f);
    kxRotateVector(out, x_axis, m.data());
    EXPECT_NEAR(out[2], -1, 1e-6f);
}

TEST(KxNodeMatrixOps, AxisCopyAndNormalise) {
    // Axis 0 is the group (3, 0, 4) with length 5, so it becomes (0.6, 0, 0.8). The 9s in the
    // fourth column and the position (7, 8, 9) must come through unchanged.
    Matrix m = {3, 0, 4, 9, 0, 0, 0, 9, 0, 2, 0, 9, 7, 8, 9, 1};
    kxNormalizeMatrixAxis(m.data(), 0);
    kxNormalizeMatrixAxis(m.data(), 1); // a zero axis stays zero
    kxNormalizeMatrixAxis(m.data(), 3); // no such axis
    EXPECT_EQ(m, (Matrix{0.6f, 0, 0.8f, 9, 0, 0, 0, 9, 0, 2, 0, 9, 7, 8, 9, 1}));

    const Matrix source = {1, 2, 3, 40, 5, 6, 7, 80, 9, 10, 11, 120, 13, 14, 15, 16};
    // Only the nine rotation elements are taken over. The 40, 80 and 120 of the source and its
    // last group must not reach the target.
    kxCopyMatrixRotation(m.data(), source.data());
    EXPECT_EQ(m, (Matrix{1, 2, 3, 9, 5, 6, 7, 9, 9, 10, 11, 9, 7, 8, 9, 1}));
}

// ---- channel evaluators -------------------------------------------------------------------------

TEST(KxNodeChannels, RotationLayoutsAndResults) {
    kxMotionWriter writer(kNodeClamp, 0, 10);
    // 16-bit single angle across the wrap: 0x7000 to -0x7000 goes the short way through 0x8000.
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE_Y | KX_TARGET_INT16, KX_KEY_LINEAR, 0),
                      std::vector<kxKey16>{{0, 0x7000}, {10, -0x7000}});
    // 0x12345 does not fit in 16 bits, so a cut to a 16-bit angle would show up as 0x2345.
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE_Z | KX_TARGET_INT32, KX_KEY_STEP, 0),
                      std::vector<kxKeyInt>{{0, 100}, {4, 0x12345}});
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE | KX_TARGET_INT32, KX_KEY_LINEAR, 0),
                      std::vector<kxKeyVectorInt>{{0, {0, 0, 0}}, {10, {1000, 2000, -3000}}});
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE | KX_TARGET_INT16, KX_KEY_QUAT_SLERP, 0),
                      std::vector<kxKeyVector16>{{0, {0, 0, 0}}, {10, {0, 0, 0x4000}}});
    writer.AddChannel(Desc(KX_NODE_TARGET_QUATERNION, KX_KEY_STEP, 0),
                      std::vector<kxKeyQuaternion>{{0, {0, 0, 0.6f, 0.8f}}});
    writer.AddChannel(
        Desc(KX_NODE_TARGET_ROTATE_X | KX_NODE_TARGET_ROTATE_Y | KX_TARGET_INT32, KX_KEY_LINEAR, 0),
        std::vector<kxKeyInt>{{0, 5}});
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE_X | KX_TARGET_INT16, KX_KEY_BEZIER, 0),
                      std::vector<kxKey16>{{0, 5}});
    LoadedMotion loaded(writer);
    ASSERT_NE(loaded.motion, nullptr);
    // Channels are indexed in the order in which they were added above, which is what the channel
    // numbers in the table rely on.
    const kxMotionChannel* c = loaded.motion->channels.get();

    struct Case {
        int channel;
        float frame;
        // 1 means angles were written, 2 means a quaternion was written, and 0 means the channel
        // was not used and both outputs are left alone.
        int result;
        std::array<int32_t, 3> angles;
    };
    // Channel 0 runs from 0x7000 to -0x7000. As a 16-bit difference that is +0x2000, half of it is
    // 0x1000, and 0x7000 + 0x1000 = 0x8000 reads as -0x8000. The x and z angles keep their
    // starting 1 and 3, because a single-axis channel writes its own axis alone.
    const Case cases[] = {
        {0, 5, 1, {1, -0x8000, 3}},    // halfway across the wrap
        {1, 5, 1, {1, 2, 0x12345}},    // 32-bit angles keep all their bits
        {2, 5, 1, {500, 1000, -1500}}, // all three angles
        {3, 5, 2, {1, 2, 3}},          // a quaternion, angles untouched
        {4, 0, 2, {1, 2, 3}},          // a quaternion channel
        {5, 0, 0, {1, 2, 3}},          // two angle bits: not a listed target
        {6, 0, 0, {1, 2, 3}},          // 16-bit angles take no Bezier keys
    };
    for (const Case& k : cases) {
        // Distinct starting values reveal an angle that was written by mistake, as the 9s do for
        // the quaternion.
        int32_t angles[3] = {1, 2, 3};
        float q[4] = {9, 9, 9, 9};
        EXPECT_EQ(kxEvalRotationChannel(&c[k.channel], k.frame, angles, q, KX_ROTATION_XYZ), k.result)
            << "channel " << k.channel;
        EXPECT_EQ((std::array<int32_t, 3>{angles[0], angles[1], angles[2]}), k.angles)
            << "channel " << k.channel;
        if (k.result != 2) {
            EXPECT_EQ(q[0], 9.0f) << "channel " << k.channel;
        }
    }
    float q[4];
    int32_t angles[3] = {};
    // The keys go from 0 to 90 degrees about z, so frame 5 gives 45. A quaternion holds half the
    // angle, hence the sine and cosine of pi/8, with the vector part first and w last.
    kxEvalRotationChannel(&c[3], 5, angles, q, KX_ROTATION_XYZ); // 45 degrees about z
    EXPECT_NEAR(q[2], std::sin(3.14159265 / 8), 1e-3);
    EXPECT_NEAR(q[3], std::cos(3.14159265 / 8), 1e-3);
}

TEST(KxNodeChannels, TranslationAndScaleLayouts) {
    kxMotionWriter writer(kNodeClamp, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_Y, KX_KEY_LINEAR, 0),
                      std::vector<kxKeyFloat>{{0, 0}, {10, 20}});
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE, KX_KEY_STEP, 0),
                      std::vector<kxKeyVector>{{0, {4, 5, 6}}});
    writer.AddChannel(Desc(KX_NODE_TARGET_SCALE_Z, KX_KEY_HERMITE, 0),
                      std::vector<kxKeyHermiteFloat>{{0, 1, 0, 0}, {10, 3, 0, 0}});
    writer.AddChannel(Desc(KX_NODE_TARGET_SCALE, KX_KEY_LINEAR, 0),
                      std::vector<kxKeyVector>{{0, {1, 1, 1}}, {10, {3, 5, 7}}});
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_X | KX_NODE_TARGET_TRANSLATE_Y, KX_KEY_LINEAR, 0),
                      std::vector<kxKeyVector>{{0, {8, 8, 8}}});
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE, KX_KEY_BEZIER, 0),
                      std::vector<kxKeyBezierFloat>{{0, 8, 0, 0, 0, 0}});
    LoadedMotion loaded(writer);
    ASSERT_NE(loaded.motion, nullptr);
    const kxMotionChannel* c = loaded.motion->channels.get();

    struct Case {
        int channel;
        // The function pointer lets one loop cover both evaluators, which share a signature and
        // return 1 when they wrote a value and 0 when they did not.
        int (*eval)(const kxMotionChannel*, float, float*);
        int result;
        std::array<float, 3> value;
    };
    // All rows are read at frame 5, halfway between keys at 0 and 10. Channel 0 gives 20 / 2 = 10
    // in y and leaves x and z at their starting values, and channel 3 averages (1, 1, 1) and (3,
    // 5, 7) to (2, 3, 4).
    const Case cases[] = {
        {0, kxEvalTranslationChannel, 1, {-1, 10, -3}},
        {1, kxEvalTranslationChannel, 1, {4, 5, 6}},
        {2, kxEvalScaleChannel, 1, {-1, -2, 2}}, // Hermite with flat slopes: the midpoint
        {3, kxEvalScaleChannel, 1, {2, 3, 4}},
        {4, kxEvalTranslationChannel, 0, {-1, -2, -3}}, // two bits: not a listed target
        {5, kxEvalTranslationChannel, 0, {-1, -2, -3}}, // vectors take linear and step keys only
    };
    for (const Case& k : cases) {
        // Negative starting values do not occur in the keys, so a component the channel should
        // leave alone is easy to recognise.
        float v[3] = {-1, -2, -3};
        EXPECT_EQ(k.eval(&c[k.channel], 5, v), k.result) << "channel " << k.channel;
        EXPECT_EQ((std::array<float, 3>{v[0], v[1], v[2]}), k.value) << "channel " << k.channel;
    }
}

// ---- one node -----------------------------------------------------------------------------------

TEST(KxNodeEval, ChannelsOverrideBaseValuesInTheFixedOrder) {
    TestObject model(1);
    kxNode& node = model.nodes[0];
    node.translation[0] = 1, node.translation[1] = 2, node.translation[2] = 3;
    node.rotation[0] = 0x2000; // replaced by the channel below
    node.scale[0] = node.scale[1] = node.scale[2] = 2;

    kxMotionWriter writer(kNodeClamp, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE | KX_TARGET_INT32, KX_KEY_STEP, 0),
                      std::vector<kxKeyVectorInt>{{0, {0, 0, 0x4000}}});
    LoadedMotion loaded(writer);

    // Translate, then turn 90 degrees about z, then scale: a vertex on x lands on y, scaled.
    Matrix m = kIdentity;
    // Starts at a value that is neither shown nor hidden. The motion has no hide channel, and the
    // call still has to store 0.
    int32_t hide = 5;
    kxEvalNodeMatrixChannels(m.data(), &hide, nullptr, &node, 0, model.object, loaded.motion, 0, 3);
    // Each operation acts before the matrix built so far, so a vertex meets them in reverse: (1,
    // 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (1, 4, 3).
    ExpectMatrixNear(m.data(), Matrix{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, "node matrix");
    EXPECT_EQ(hide, 0);

    // Under a parent, the node's transform acts first.
    const Matrix parent = Product(RotationXYZ(0x4000, 0, 0), Translation(10, 0, 0));
    m = parent;
    kxEvalNodeMatrixChannels(m.data(), nullptr, nullptr, &node, 0, model.object, loaded.motion, 0, 3);
    ExpectMatrixNear(m.data(), Product(Matrix{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, parent),
                     "under a parent");
}

TEST(KxNodeEval, SkippedStepsAndBaseAnglesBesideASingleAxisChannel) {
    TestObject model(1);
    kxNode& node = model.nodes[0];
    // The stored values below are deliberately not neutral. If a skip flag were ignored, the 50,
    // the 90-degree turn or the 9 would appear in the result.
    node.flags = KX_NODE_NO_TRANSLATION | KX_NODE_NO_ROTATION | KX_NODE_NO_SCALE;
    node.translation[0] = 50;
    node.rotation[0] = 0x4000;
    node.scale[1] = 9;
    const Matrix parent = Product(RotationXYZ(0, 0x1000, 0), Translation(1, 2, 3));

    // Without channels the node keeps its parent's matrix.
    kxMotionWriter empty(kNodeClamp, 0, 10);
    // The channel belongs to node 1, so the motion is not empty but holds nothing for node 0.
    empty.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_X, KX_KEY_LINEAR, 1), std::vector<kxKeyFloat>{{0, 1}});
    LoadedMotion none(empty);
    Matrix m = parent;
    kxEvalNodeMatrixChannels(m.data(), nullptr, nullptr, &node, 0, model.object, none.motion, 0, 3);
    // An exact comparison works because a node with all three steps skipped leaves the matrix
    // untouched.
    EXPECT_EQ(m, parent);

    // A z channel turns the node, and its stored x angle turns it too.
    kxMotionWriter writer(kNodeClamp, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE_Z | KX_TARGET_INT16, KX_KEY_STEP, 0),
                      std::vector<kxKey16>{{0, 0x4000}});
    LoadedMotion loaded(writer);
    m = parent;
    kxEvalNodeMatrixChannels(m.data(), nullptr, nullptr, &node, 0, model.object, loaded.motion, 0, 3);
    // A rotation channel brings the rotation step back despite KX_NODE_NO_ROTATION, and the axes
    // without a channel take their stored angles. Translation and scale have no channels, so 50
    // and 9 still stay out.
    ExpectMatrixNear(m.data(), Product(RotationXYZ(0x4000, 0, 0x4000), parent), "z channel");

    // Inverse-kinematics nodes count their stored angles as zero.
    node.flags |= KX_NODE_IK_AIM;
    m = parent;
    kxEvalNodeMatrixChannels(m.data(), nullptr, nullptr, &node, 0, model.object, loaded.motion, 0, 3);
    ExpectMatrixNear(m.data(), Product(RotationXYZ(0, 0, 0x4000), parent), "inverse-kinematics node");
}

TEST(KxNodeEval, QuaternionChannelOverridesAngleChannels) {
    TestObject model(1);
    kxMotionWriter writer(kNodeClamp, 0, 10);
    // The sine and cosine of 45 degrees are both the square root of one half, which makes {h, 0,
    // 0, h} a 90-degree turn about x.
    const float h = std::sqrt(0.5f);
    // One angle channel comes before the quaternion and one after it, so the quaternion must win
    // whatever the channel order.
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE_Z | KX_TARGET_INT32, KX_KEY_STEP, 0),
                      std::vector<kxKeyInt>{{0, 0x2000}});
    writer.AddChannel(Desc(KX_NODE_TARGET_QUATERNION, KX_KEY_STEP, 0),
                      std::vector<kxKeyQuaternion>{{0, {h, 0, 0, h}}}); // 90 degrees about x
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE_Y | KX_TARGET_INT32, KX_KEY_STEP, 0),
                      std::vector<kxKeyInt>{{0, 0x2000}});
    LoadedMotion loaded(writer);
    Matrix m = kIdentity;
    kxEvalNodeMatrixChannels(m.data(), nullptr, nullptr, &model.nodes[0], 0, model.object, loaded.motion, 0,
                             3);
    ExpectMatrixNear(m.data(), RotationXYZ(0x4000, 0, 0), "quaternion");
}

TEST(KxNodeEval, CursorHideAndUserChannels) {
    TestObject model(3);
    kxMotionWriter writer(kNodeClamp, 0, 10);
    // The channels are grouped by ascending node index, 0, 1, 1, 1, 2. The cursor depends on this,
    // because the scan for a node stops at the first channel of a later node.
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_X, KX_KEY_STEP, 0), std::vector<kxKeyFloat>{{0, 100}});
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE, KX_KEY_STEP, 1), std::vector<kxKeyInt>{{0, 1}});
    writer.AddChannel(Desc(KX_TARGET_USER_FLOAT, KX_KEY_LINEAR, 1), std::vector<kxKeyFloat>{{0, 0}, {10, 5}});
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE, KX_KEY_STEP, 1), std::vector<kxKeyInt>{{0, 0}, {6, 1}});
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_X, KX_KEY_STEP, 2), std::vector<kxKeyFloat>{{0, 7}});
    LoadedMotion loaded(writer);

    // Static because the callback is a lambda without captures and can reach no ordinary local. It
    // outlives the test body, so it is cleared before use.
    static std::vector<std::pair<int32_t, float>> calls;
    calls.clear();
    kxSetMotionCallback([](kxMotionCallbackInfo* info) {
        calls.push_back({info->node_index, info->value.f});
    });

    // Node 1 from cursor 0: node 0's channel is passed over, the cursor stops at node 2's.
    Matrix m = kIdentity;
    int32_t hide = -1;
    // The arguments before the expected value are the start cursor 0 and frame 4. The returned 4
    // is the index of node 2's channel, ready to be the start cursor for that node.
    EXPECT_EQ(kxEvalNodeMatrixChannels(m.data(), &hide, nullptr, &model.nodes[1], 1, model.object,
                                       loaded.motion, 0, 4),
              4);
    EXPECT_EQ(m, kIdentity);
    EXPECT_EQ(hide, 0); // the later hide channel decides
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 1);
    // The user channel runs from 0 to 5 over ten frames, so frame 4 gives 5 * 4 / 10 = 2.
    EXPECT_FLOAT_EQ(calls[0].second, 2);
    kxEvalNodeMatrixChannels(m.data(), &hide, nullptr, &model.nodes[1], 1, model.object, loaded.motion, 0, 7);
    // Frame 7 is past the key at 6 in the second hide channel, which now says 1.
    EXPECT_EQ(hide, 1);

    // Running off the end gives the cursor back unchanged.
    EXPECT_EQ(kxEvalNodeMatrixChannels(m.data(), nullptr, nullptr, &model.nodes[2], 2, model.object,
                                       loaded.motion, 4, 4),
              4);
    // The matrix was still the identity after both calls for node 1, so element 12 holds just the
    // 7 from node 2's channel.
    EXPECT_FLOAT_EQ(m[12], 7);
    // The callback is global and would otherwise go on receiving user channels from later tests.
    kxSetMotionCallback(nullptr);
}

TEST(KxNodeEval, HideChannelsWithoutMatrices) {
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_ONCE, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE, KX_KEY_STEP, 0), std::vector<kxKeyInt>{{0, 1}});
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE, KX_KEY_STEP, 1), std::vector<kxKeyInt>{{0, 0}});
    writer.AddChannel({KX_NODE_TARGET_HIDE, KX_KEY_STEP | KX_MOTION_CLAMP, 2, 5, 100, 0, 100},
                      std::vector<kxKeyInt>{{0, 1}});
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE, KX_KEY_STEP, 40),
                      std::vector<kxKeyInt>{{0, 1}}); // no such node
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE, KX_KEY_STEP, -1), std::vector<kxKeyInt>{{0, 1}});
    // A hide bit beside a rotation bit is a rotation channel (16-bit keys), never read as hide keys.
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE | KX_NODE_TARGET_ROTATE_X | KX_TARGET_INT16, KX_KEY_STEP, 3),
                      std::vector<kxKey16>{{0, 1}});
    LoadedMotion loaded(writer);

    // The 0x100 stands for an unrelated flag: hiding sets bit 0 and has to keep the other bits,
    // giving 0x101. The array has four entries, so the channels for nodes 40 and -1 must be passed
    // over.
    uint32_t flags[4] = {0x100, 0, 0, 0};
    kxEvalNodeHideChannels(flags, 4, loaded.motion, 3);
    EXPECT_EQ(flags[0], 0x101u);
    EXPECT_EQ(flags[1], 0u);
    EXPECT_EQ(flags[2], 0u); // outside its active window
    EXPECT_EQ(flags[3], 0u);
    kxEvalNodeHideChannels(flags, 4, loaded.motion, 6);
    // Node 2's channel becomes active at frame 5, so it had no effect at frame 3 and hides the
    // node at frame 6.
    EXPECT_EQ(flags[2], 1u);

    uint32_t later[4] = {};
    // A fresh array shows that nothing is written. The end frame 10 already counts as past the end
    // of a once motion, although the channel's own window runs to 100.
    kxEvalNodeHideChannels(later, 4, loaded.motion, 10); // the once motion has ended
    EXPECT_EQ(later[0], 0u);
}

// ---- hierarchy walks ----------------------------------------------------------------------------

// Node 0 (root) with children 1 and 3; node 2 below node 1. Node 1 has no matrix slot.
struct ThreeLevels : TestObject {
    ThreeLevels() : TestObject(4) {
        Link(0, 1);
        Link(1, 2);
        Link(0, 3);
        nodes[1].matrix_index = -1;
        nodes[2].matrix_index = 1; // slots need not follow the node order
        nodes[0].translation[1] = 1;
        // In the base pose node 2 stands at (2, 4, 0): its offset of 3 on x is turned onto y by
        // node 1, which adds 2 on x, and node 0 adds 1 on y. The unbind translation below is the
        // negative of that, so changing these values means changing it too.
        nodes[1].translation[0] = 2;
        nodes[1].rotation[2] = 0x4000;
        nodes[2].translation[0] = 3;
        nodes[3].translation[2] = 4;
        nodes[3].scale[0] = 5;
        // Node 2's inverse bind matrix takes away its bind position.
        const Matrix unbind = Translation(-2, -4, 0);
        std::memcpy(nodes[2].inverse_bind, unbind.data(), sizeof(unbind));
        // Node 3 keeps the identity as its inverse bind matrix, so its palette entry equals its
        // world matrix.
        nodes[3].flags = KX_NODE_PALETTE_DIRECT;
    }
};

TEST(KxNodeWalk, MotionDrivesTheHierarchyIntoThePalette) {
    ThreeLevels model;
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_REPEAT, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_Y, KX_KEY_LINEAR, 0),
                      std::vector<kxKeyFloat>{{0, 0}, {10, 10}});
    writer.AddChannel(Desc(KX_NODE_TARGET_ROTATE_Z | KX_TARGET_INT32, KX_KEY_LINEAR, 1),
                      std::vector<kxKeyInt>{{0, 0}, {10, 0x8000}});
    LoadedMotion loaded(writer);

    Walk walk;
    const Matrix root = Translation(100, 0, 0);
    // Frame 15 repeats to 5: node 0 at y 5, node 1 turned 90 degrees about z.
    kxEvalMotionToMatrixStack(walk.palette.data(), nullptr, model.object, loaded.motion, 15, root.data(),
                              &walk.stack, 0);

    // Node 0's y channel replaces the stored 1 instead of adding to it, so y is 5 and not 6.
    const Matrix world0 = Translation(100, 5, 0);
    ExpectMatrixNear(walk.Entry(0), world0, "node 0");
    // Node 1 gets no palette entry, but its matrix still has to be computed and passed down to
    // node 2. The channel is at half of 0x8000 here, which is 0x4000.
    const Matrix world1 = Product(Product(RotationXYZ(0, 0, 0x4000), Translation(2, 0, 0)), world0);
    // The offset (3, 0, 0) is turned to (0, 3, 0), moved by node 1 to (2, 3, 0) and by node 0 and
    // the root to (102, 8, 0).
    const Matrix world2 = Product(Translation(3, 0, 0), world1); // at (102, 8, 0)
    ExpectMatrixNear(walk.Entry(1), Product(Translation(-2, -4, 0), world2), "node 2 with its inverse bind");
    EXPECT_NEAR(world2[12], 102, 1e-5f);
    EXPECT_NEAR(world2[13], 8, 1e-5f);
    Matrix world3 = Product(Translation(0, 0, 4), world0);
    // Without any rotation, node 3's x scale of 5 changes only the first element of the matrix.
    world3[0] = 5;
    ExpectMatrixNear(walk.Entry(3), world3, "node 3, its own matrix");
    EXPECT_EQ(walk.palette[16 * 2], -7.0f); // node 1 has no slot
    // Pushes and pops have to balance, and the root matrix written to the bottom entry must still
    // be there after the walk.
    EXPECT_EQ(walk.stack.depth, 0u);
    EXPECT_EQ(std::memcmp(kxGetMatrixStackTop(&walk.stack), root.data(), 64), 0);
}

TEST(KxNodeWalk, FailedFrameCheckGivesTheBasePose) {
    ThreeLevels model;
    // Billboard, rotation order, normalising and root space are switched on so that both walks
    // also go through the special node paths.
    model.nodes[1].flags = KX_NODE_BILLBOARD | KX_ROTATION_ZXY;
    model.nodes[2].flags = KX_NODE_NORMALIZE_X | KX_NODE_ROOT_SPACE;
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_ONCE, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_Y, KX_KEY_LINEAR, 0),
                      std::vector<kxKeyFloat>{{0, 0}, {10, 10}});
    LoadedMotion loaded(writer);
    const Matrix root = Product(RotationXYZ(0x1000, 0x2000, 0), Translation(1, 2, 3));

    Walk base;
    kxEvalBasePoseToMatrixStack(base.palette.data(), nullptr, model.object, root.data(), &base.stack, 0);
    Walk motion;
    // Frame 10 is the end of a once motion, so the frame check fails. The y channel would have
    // given 10 there, while the base pose keeps node 0 at 1.
    kxEvalMotionToMatrixStack(motion.palette.data(), nullptr, model.object, loaded.motion, 10, root.data(),
                              &motion.stack, 0);
    EXPECT_EQ(motion.palette, base.palette);
    ExpectMatrixNear(base.Entry(0), Product(Translation(0, 1, 0), root), "base pose of node 0");

    // Without a node motion nothing happens.
    Walk untouched;
    kxMotion camera = *loaded.motion;
    // A motion of the wrong kind differs from a failed frame check: it does not even write the
    // base pose, so the palette keeps its marker values.
    camera.flags = KX_MOTION_CAMERA | KX_MOTION_ONCE;
    kxEvalMotionToMatrixStack(untouched.palette.data(), nullptr, model.object, &camera, 1, root.data(),
                              &untouched.stack, 0);
    EXPECT_EQ(untouched.palette, std::vector<float>(16 * 8, -7.0f));
}

TEST(KxNodeWalk, BillboardAndRootSpaceNodes) {
    TestObject model(2);
    model.Link(0, 1);
    model.nodes[0].rotation[2] = 0x4000;
    model.nodes[0].translation[0] = 10;
    model.nodes[1].flags = KX_NODE_BILLBOARD;
    model.nodes[1].translation[0] = 1;
    model.nodes[1].rotation[0] = 0x4000;
    const Matrix root = Product(RotationXYZ(0, 0x4000, 0), Translation(0, 0, 50));

    Walk walk;
    kxMotionWriter writer(kNodeClamp, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_SCALE_Y, KX_KEY_STEP, 1), std::vector<kxKeyFloat>{{0, 2}});
    LoadedMotion loaded(writer);
    kxEvalMotionToMatrixStack(walk.palette.data(), nullptr, model.object, loaded.motion, 1, root.data(),
                              &walk.stack, 0);
    // The billboard has the root's orientation and then its own turn and scale, at the place its
    // rotated parent puts it.
    const Matrix world0 = Product(Product(RotationXYZ(0, 0, 0x4000), Translation(10, 0, 0)), root);
    float position[3];
    const float offset[3] = {1, 0, 0};
    // The offset (1, 0, 0) goes through node 0 to (10, 1, 0). The root's quarter turn about y
    // takes x to -z, giving (0, 1, -10), and its move ends at (0, 1, 40).
    kxTransformPoint(position, offset, world0.data());
    Matrix scale;
    kxMakeScaling(scale.data(), 1, 2, 1);
    Matrix expected = Product(Product(scale, RotationXYZ(0x4000, 0, 0)), root);
    // The product with the root also brought in the root's position, which is replaced by the
    // place that the parent gives.
    expected[12] = position[0], expected[13] = position[1], expected[14] = position[2];
    ExpectMatrixNear(walk.Entry(1), expected, "billboard");

    // A root-space node takes its position from the root alone.
    model.nodes[1].flags = KX_NODE_ROOT_SPACE;
    kxEvalMotionToMatrixStack(walk.palette.data(), nullptr, model.object, loaded.motion, 1, root.data(),
                              &walk.stack, 0);
    // With node 0 left out, the same offset goes through the root alone: (1, 0, 0) turns to (0, 0,
    // -1) and ends at (0, 0, 49).
    kxTransformPoint(position, offset, root.data());
    EXPECT_NEAR(walk.Entry(1)[12], position[0], 1e-5f);
    EXPECT_NEAR(walk.Entry(1)[13], position[1], 1e-5f);
    EXPECT_NEAR(walk.Entry(1)[14], position[2], 1e-5f);
}

TEST(KxNodeWalk, StackTooShallowRunsNothing) {
    // Has to exist before the walks run, so that it records what they report.
    oxtest::DebugCapture capture;
    ThreeLevels model; // three levels: node 0, node 1, node 2
    EXPECT_EQ(kxCalcNodeDepth(model.object, 10), 3);
    // The count stops as soon as it passes the limit, so a result above the limit means only that
    // the hierarchy is too deep, not how deep it is.
    EXPECT_EQ(kxCalcNodeDepth(model.object, 1), 2); // counted only up to the limit
    kxMotionWriter writer(kNodeClamp, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_TRANSLATE_Y, KX_KEY_LINEAR, 0), std::vector<kxKeyFloat>{{0, 0}});
    LoadedMotion loaded(writer);

    // Three levels need three entries above the bottom one, so a capacity of 3 is one short.
    Walk shallow(3); // the bottom entry and two free ones
    const Matrix root = Translation(1, 2, 3);
    kxEvalMotionToMatrixStack(shallow.palette.data(), nullptr, model.object, loaded.motion, 1, root.data(),
                              &shallow.stack, 0);
    kxEvalBasePoseToMatrixStack(shallow.palette.data(), nullptr, model.object, root.data(), &shallow.stack,
                                0);
    EXPECT_EQ(shallow.palette, std::vector<float>(16 * 8, -7.0f));
    // The depth is checked before the stack is touched: the bottom entry is still the identity and
    // not the root matrix.
    EXPECT_EQ(std::memcmp(kxGetMatrixStackTop(&shallow.stack), kIdentity.data(), 64), 0);
    EXPECT_TRUE(capture.Contains("deeper than the matrix stack"));
    const std::string text = capture.Text();
    // Both walks above were refused, yet the captured text holds a single message.
    EXPECT_EQ(text.find("deeper", text.find("deeper") + 1), std::string::npos); // reported once

    // The smallest stack that fits: the bottom entry plus one for each of the three levels.
    Walk enough(4);
    kxEvalMotionToMatrixStack(enough.palette.data(), nullptr, model.object, loaded.motion, 1, root.data(),
                              &enough.stack, 0);
    EXPECT_NE(enough.palette[0], -7.0f);
    EXPECT_NE(enough.palette[16], -7.0f);
}

// Records what the walk hands to the culling and chain handlers.
struct Recorded {
    std::vector<int32_t> culled;
    std::vector<float> scales;
    std::vector<Matrix> worlds;
    std::vector<int32_t> chains;
};
// The handlers below are lambdas without captures and can hand over their results only through a
// global. It is reset before each walk so that the lists describe that walk alone.
Recorded g_recorded;

TEST(KxNodeWalk, FlagsArrayHandlersAndChains) {
    ThreeLevels model;
    kxMotionWriter writer(kNodeClamp, 0, 10);
    writer.AddChannel(Desc(KX_NODE_TARGET_HIDE, KX_KEY_STEP, 2), std::vector<kxKeyInt>{{0, 1}});
    LoadedMotion loaded(writer);
    Matrix root;
    // A uniform scale of 3 gives the scale handler a recognisable factor, since it returns the
    // first element of the matrix it is given.
    kxMakeScaling(root.data(), 3, 3, 3);

    g_recorded = Recorded{};
    kxNodeWalkHandlers handlers = {};
    handlers.chain = [](int32_t node) { g_recorded.chains.push_back(node); };
    handlers.scale = [](const float* matrix) { return matrix[0]; };
    handlers.cull = [](uint32_t* flags, const kxNode*, int32_t node, const float* matrix, float scale,
                       uint32_t mode) {
        EXPECT_EQ(mode, 0x12u);
        g_recorded.culled.push_back(node);
        g_recorded.scales.push_back(scale);
        Matrix m;
        std::memcpy(m.data(), matrix, 64);
        g_recorded.worlds.push_back(m);
        // Marks the node in a bit apart from the hide bit, so the checks below can tell the two
        // writers of the flags array from each other.
        flags[node] |= 0x10000;
    };
    kxSetNodeWalkHandlers(&handlers);

    Walk walk;
    uint32_t flags[4] = {};
    kxEvalMotionToMatrixStack(walk.palette.data(), flags, model.object, loaded.motion, 1, root.data(),
                              &walk.stack, 0x12);
    // Depth first: a node's children come before its next sibling, so node 2 is visited before
    // node 3.
    EXPECT_EQ(g_recorded.culled, (std::vector<int32_t>{0, 1, 2, 3}));
    // Asked for each node separately, the handler would give about 0 for node 1, which is turned
    // by 90 degrees, and 15 for node 3, which is scaled by 5.
    EXPECT_EQ(g_recorded.scales, (std::vector<float>{3, 3, 3, 3})); // node 0's scale factor for all
    Matrix entry3;
    std::memcpy(entry3.data(), walk.Entry(3), 64);
    EXPECT_EQ(g_recorded.worlds[3], entry3); // node 3's palette entry is its world matrix
    // Node 2 carries both the hide bit from its channel and the handler's mark, which shows that a
    // hidden node is still handed to the cull handler.
    EXPECT_EQ(flags[2], 0x10001u);
    EXPECT_EQ(flags[1], 0x10000u);

    // An aim chain at node 1 takes over node 1, its subtree and its following siblings.
    model.nodes[1].flags = KX_NODE_IK_AIM;
    // Node 3 is a chain base in its own right, but as a following sibling of node 1 it must not be
    // reported as well.
    model.nodes[3].flags = KX_NODE_CHAIN_BASE | KX_NODE_CHAIN_TWO_BONE_BELOW;
    g_recorded = Recorded{};
    kxEvalMotionToMatrixStack(walk.palette.data(), flags, model.object, loaded.motion, 1, root.data(),
                              &walk.stack, 0x12);
    EXPECT_EQ(g_recorded.chains, (std::vector<int32_t>{1}));
    EXPECT_EQ(g_recorded.culled, (std::vector<int32_t>{0}));

    // A chain base is handed over and the walk goes on with its next sibling.
    model.nodes[1].flags = 0;
    // Relinks the tree so that nodes 1, 2 and 3 follow one another as children of node 0, which
    // puts the chain base between two ordinary siblings.
    model.nodes[1].child = -1;
    model.nodes[1].sibling = 2;
    model.nodes[2].sibling = 3;
    model.nodes[2].flags = KX_NODE_CHAIN_BASE | KX_NODE_CHAIN_TWO_BONE_BELOW;
    model.nodes[3].flags = 0;
    g_recorded = Recorded{};
    kxEvalMotionToMatrixStack(walk.palette.data(), flags, model.object, loaded.motion, 1, root.data(),
                              &walk.stack, 0x12);
    EXPECT_EQ(g_recorded.chains, (std::vector<int32_t>{2}));
    // Node 2 goes to the chain handler and not to the cull handler, while node 3 after it is
    // walked as usual.
    EXPECT_EQ(g_recorded.culled, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(walk.stack.depth, 0u);

    // The handlers are global and would otherwise be called by the walks of later tests.
    kxSetNodeWalkHandlers(nullptr);
}

} // namespace
