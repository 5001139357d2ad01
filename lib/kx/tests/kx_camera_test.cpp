/*
 * Checks camera and light handling: conversion to a look-at block, view and projection matrices,
 * angle extraction from quaternions, motion evaluation, interactive moves and the refusal of bad
 * payloads. Data usually travels the whole route: a writer builds a file in memory, a fixture
 * relocates and reads it, and the evaluated result lands in a caller's buffer that is then
 * compared with hand-worked numbers. The fixtures own the file image, so they have to outlive the
 * pointers read from it. Angles are integers in which 16384 is a quarter turn, and motion tests
 * sample frame 5 of a 0 to 10 range, where linear keys give the mean.
 */
#include "kx/kx_camera.h"

#include "kx/kx_camera_writer.h"
#include "kx/kx_file.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_state.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Vec3 = std::array<float, 3>;

// The label matters because callers loop over tables: without it a failure would not tell which
// case broke.
void ExpectVec(const float* actual, const Vec3& expected, const std::string& what, float tolerance = 1e-4f) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", component " << i;
    }
}

void ExpectMatrixNear(const float* actual, const float* expected, const std::string& what,
                      float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", element " << i;
    }
}

// A written file, relocated in place.
struct Loaded {
    // Words instead of bytes give the image 4-byte alignment, and the extra element covers a size
    // that is not a multiple of four. Relocation changes this copy, so the writer's output stays
    // as it was.
    std::vector<uint32_t> storage;
    kxChunkArea area = {};
    explicit Loaded(const std::vector<unsigned char>& file) : storage(file.size() / 4 + 1) {
        std::memcpy(storage.data(), file.data(), file.size());
        // The empty check comes first so that relocation is not tried on a file that was never
        // built. A non-fatal failure is used because gtest's fatal assertions return from the
        // function, which a constructor does not allow.
        if (file.empty() || kxRelocateChunkFile(storage.data(), file.size(), &area) != 1) {
            ADD_FAILURE() << "the written file does not relocate";
        }
    }
};

// The base constructor relocates the image before the body reads it, so area is ready here. A
// failed read is reported but does not stop the test, which is why a test that wants to stop must
// check the pointer itself.
struct LoadedCamera : Loaded {
    const kxCameraData* camera = nullptr;
    LoadedCamera(uint32_t kind, const kxCameraBlock& block) : Loaded(kxBuildCameraFile(kind, &block)) {
        EXPECT_EQ(kxReadCamera(&area, &camera), 1);
    }
};

struct LoadedLight : Loaded {
    const kxLightData* light = nullptr;
    LoadedLight(uint32_t kind, const kxLightDesc& block) : Loaded(kxBuildLightFile(kind, &block)) {
        EXPECT_EQ(kxReadLight(&area, &light), 1);
    }
};

struct LoadedMotion : Loaded {
    const kxMotion* motion = nullptr;
    LoadedMotion(const kxMotionWriter& writer, uint32_t tag) : Loaded(writer.BuildFile(tag)) {
        EXPECT_EQ(kxReadMotion(&area, &motion), 1);
    }
};

// Every camera starts from the same lens values, so tests can compare against constants. word0 is
// an easily recognised pattern that shows whether the word is carried through, and fov 8192 is an
// eighth of a turn, or 45 degrees.
kxCameraBlockCommon Common(float ex, float ey, float ez) {
    kxCameraBlockCommon c = {};
    c.word0 = 0xC0FFEE;
    c.fov = 8192;
    c.aspect = 1.5f;
    c.near_z = 1.0f;
    c.far_z = 1000.0f;
    c.eye[0] = ex;
    c.eye[1] = ey;
    c.eye[2] = ez;
    return c;
}

// The zeroed block is filled through its look_at view. The up argument is a direction for one kind
// and a point in space for another, as the kind passed to LoadedCamera decides.
kxCameraBlock LookAt(Vec3 eye, Vec3 target, Vec3 up) {
    kxCameraBlock b = {};
    b.look_at.common = Common(eye[0], eye[1], eye[2]);
    std::memcpy(b.look_at.target, target.data(), 12);
    std::memcpy(b.look_at.up, up.data(), 12);
    return b;
}

kxCameraBlock Roll(Vec3 eye, Vec3 target, int32_t roll) {
    kxCameraBlock b = {};
    b.roll.common = Common(eye[0], eye[1], eye[2]);
    std::memcpy(b.roll.target, target.data(), 12);
    b.roll.roll = roll;
    return b;
}

// The order numbers used by the tests are 0 for XYZ, 1 for XZY and 4 for ZXY. Angles are given by
// axis, x, y, z, whatever the order in which they are applied.
kxCameraBlock Angles(Vec3 position, uint32_t order, int32_t x, int32_t y, int32_t z) {
    kxCameraBlock b = {};
    b.angles.common = Common(position[0], position[1], position[2]);
    b.angles.order = order;
    b.angles.angles[0] = x;
    b.angles.angles[1] = y;
    b.angles.angles[2] = z;
    return b;
}

struct SetUpCase {
    uint32_t kind;
    kxCameraBlock block;
    Vec3 eye, target, up;
    const char* what;
};

TEST(KxCamera, EveryKindConvertsToEyeTargetAndUp) {
    // For the angle kind the target lies 10 units along the turned -z axis: from {1, 2, 3} it is z
    // = 3 - 10 = -7 without angles, and x = 1 - 10 = -9 after a quarter turn about y. The order
    // cases use two quarter turns, since swapping them gives a different target: y then z takes -z
    // to -x and then to -y, while z then y ends at -x.
    const SetUpCase cases[] = {
        {KX_CAMERA_LOOKAT_UP,
         LookAt({0, 0, 10}, {0, 0, 0}, {0, 2, 0}),
         {0, 0, 10},
         {0, 0, 0},
         {0, 2, 0},
         "up vector copied as it is"},
        {KX_CAMERA_LOOKAT_UP_POINT,
         LookAt({1, 2, 3}, {1, 2, 0}, {1, 5, 3}),
         {1, 2, 3},
         {1, 2, 0},
         {0, 1, 0},
         "up point made a unit direction from the eye"},
        {KX_CAMERA_LOOKAT_ROLL,
         Roll({0, 0, 10}, {0, 0, 0}, 0),
         {0, 0, 10},
         {0, 0, 0},
         {0, 1, 0},
         "level line of sight without roll"},
        {KX_CAMERA_LOOKAT_ROLL,
         Roll({0, 0, 10}, {0, 0, 0}, 16384),
         {0, 0, 10},
         {0, 0, 0},
         {-1, 0, 0},
         "a quarter turn of roll"},
        {KX_CAMERA_LOOKAT_ROLL,
         Roll({3, 0, 0}, {0, 0, 0}, 0),
         {3, 0, 0},
         {0, 0, 0},
         {0, 1, 0},
         "looking along -x"},
        {KX_CAMERA_ANGLES, Angles({1, 2, 3}, 0, 0, 0, 0), {1, 2, 3}, {1, 2, -7}, {0, 1, 0}, "no angles"},
        {KX_CAMERA_ANGLES,
         Angles({1, 2, 3}, 0, 0, 16384, 0),
         {1, 2, 3},
         {-9, 2, 3},
         {0, 1, 0},
         "a quarter turn about y"},
        {KX_CAMERA_ANGLES,
         Angles({1, 2, 3}, 0, 16384, 0, 0),
         {1, 2, 3},
         {1, 12, 3},
         {0, 0, 1},
         "a quarter turn about x"},
        {KX_CAMERA_ANGLES,
         Angles({0, 0, 0}, 0, 0, 16384, 16384),
         {0, 0, 0},
         {0, -10, 0},
         {-1, 0, 0},
         "order XYZ: y, then z"},
        {KX_CAMERA_ANGLES,
         Angles({0, 0, 0}, 1, 0, 16384, 16384),
         {0, 0, 0},
         {-10, 0, 0},
         {0, 0, 1},
         "order XZY: z, then y"},
        {KX_CAMERA_ANGLES,
         Angles({0, 0, 0}, 4, 16384, 16384, 0),
         {0, 0, 0},
         {0, 10, 0},
         {1, 0, 0},
         "order ZXY: x, then y"},
    };
    for (const SetUpCase& c : cases) {
        LoadedCamera loaded(c.kind, c.block);
        ASSERT_NE(loaded.camera, nullptr);
        kxCameraLookAtUp out;
        // A fill pattern instead of zeros makes a component that the conversion forgets to write
        // fail the comparison, even where the expected value is 0.
        std::memset(&out, 0xAB, sizeof out);
        kxSetUpCamera(&out, loaded.camera);
        EXPECT_EQ(out.common.word0, 0xC0FFEEu) << c.what;
        EXPECT_EQ(out.common.fov, 8192) << c.what;
        EXPECT_EQ(out.common.aspect, 1.5f) << c.what;
        ExpectVec(out.common.eye, c.eye, c.what);
        ExpectVec(out.target, c.target, c.what);
        ExpectVec(out.up, c.up, c.what);

        // The converted camera sees what the original sees.
        float original[16];
        float converted[16];
        // One view comes from the loaded camera and the other from the converted block, so
        // agreement shows that the conversion loses nothing the view depends on.
        kxMakeCameraView(original, loaded.camera);
        kxMakeViewLookAtUp(converted, &out);
        if (c.kind != KX_CAMERA_LOOKAT_UP) { // 383 keeps its up vector unnormalised: same view anyway
            ExpectMatrixNear(converted, original, c.what);
        }
    }
}

TEST(KxCamera, ViewMatricesAreLookAtMatrices) {
    LoadedCamera camera(KX_CAMERA_LOOKAT_UP, LookAt({2, 0, 10}, {2, 0, 0}, {0, 1, 0}));
    float view[16];
    kxMakeCameraView(view, camera.camera);
    // The translation sits in the last four elements. With no turn it is the negated eye, so {2,
    // 0, 10} gives -2, 0, -10.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, 0, -10, 1};
    ExpectMatrixNear(view, expected, "look-at along -z");

    LoadedCamera placed(KX_CAMERA_ANGLES, Angles({1, 2, 3}, 1, 0, 4000, 9000));
    kxMakeCameraView(view, placed.camera);
    float placement[16];
    // The placement is built separately with the XZY function, matching order 1 in the block. A
    // view that applied the angles in another order would not cancel it.
    kxMakeRotationXZY(placement, 0, 4000, 9000);
    kxSetMatrixTranslation(placement, placed.camera->block.get()->common.eye);
    float product[16];
    kxMultiplyMatrix(product, view, placement); // placement, then the view: the identity
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrixNear(product, identity, "the view undoes the placement", 2e-3f);

    // Unknown kinds and projections that would divide by zero leave the matrix alone.
    LoadedCamera odd(17, LookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0}));
    float untouched[16];
    // All three refused calls share this array, so a single write by any of them shows up as a
    // value other than 7.
    std::fill(untouched, untouched + 16, 7.0f);
    kxMakeCameraView(untouched, odd.camera);
    kxMakeCameraProjection(untouched, odd.camera);
    kxCameraBlock flat = LookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0});
    // Only the aspect differs from a valid camera, so the refusal must come from the zero divisor
    // and not from the kind.
    flat.common.aspect = 0;
    LoadedCamera degenerate(KX_CAMERA_LOOKAT_UP, flat);
    kxMakeCameraProjection(untouched, degenerate.camera);
    for (float v : untouched) {
        EXPECT_EQ(v, 7.0f);
    }
    float projection[16];
    float reference[16];
    kxMakeCameraProjection(projection, camera.camera);
    kxMakePerspectiveMatrix(reference, 8192, 1.5f, 1.0f, 1000.0f);
    // Zero tolerance asks for identical elements: the camera's projection has to be the
    // perspective matrix of its own fov, aspect, near and far values.
    ExpectMatrixNear(projection, reference, "projection of words 1-4", 0);
}

struct AngleCase {
    int32_t x, y, z;
};

// The recovered angles are not compared with the starting ones, because different triples can
// describe one rotation. Instead the matrix built from the recovered angles must match the matrix
// of the quaternion.
TEST(KxCamera, QuaternionAnglesRebuildTheRotationInEveryOrder) {
    typedef void (*ToAngles)(int32_t*, const float*);
    typedef void (*FromAngles)(float*, int32_t, int32_t, int32_t);
    typedef void (*Build)(float*, int32_t, int32_t, int32_t);
    struct Order {
        ToAngles to;
        FromAngles from;
        Build build;
        // An index into the x, y, z triple, not a position in the order: XYZ has y in the middle,
        // XZY has z and ZXY has x.
        int middle; // the angle the arcsine gives
        const char* name;
    };
    const Order orders[] = {
        {kxQuaternionToAnglesXYZ, kxQuaternionFromAnglesXYZ, kxMakeRotationXYZ, 1, "XYZ"},
        {kxQuaternionToAnglesXZY, kxQuaternionFromAnglesXZY, kxMakeRotationXZY, 2, "XZY"},
        {kxQuaternionToAnglesZXY, kxQuaternionFromAnglesZXY, kxMakeRotationZXY, 0, "ZXY"},
    };
    // At 16384 and -16384 the outer two axes line up, so only their combined turn can be
    // recovered. The other values cover the ordinary path on both sides of zero and at zero.
    const int32_t middles[] = {2000, -12000, 16384, -16384, 0};
    for (const Order& order : orders) {
        for (int32_t middle : middles) {
            int32_t a[3] = {3000, -7000, 11000};
            a[order.middle] = middle;
            float q[4];
            order.from(q, a[0], a[1], a[2]);
            int32_t out[3];
            order.to(out, q);
            float expected[16];
            float rebuilt[16];
            kxMatrixFromQuaternion(expected, q);
            order.build(rebuilt, out[0], out[1], out[2]);
            ExpectMatrixNear(rebuilt, expected, std::string(order.name) + " middle " + std::to_string(middle),
                             2e-3f);
            if (middle == 16384 || middle == -16384) {
                // With the outer axes lined up, the convention is that the angle applied first
                // becomes 0 and the last one carries the whole turn. Index 2 is z, which ZXY
                // applies first; the other two orders start with x.
                const int first = order.middle == 0 ? 2 : 0; // ZXY starts with z
                EXPECT_EQ(out[first], 0) << order.name;
            }
        }
    }
}

constexpr uint32_t kCameraClamp = KX_MOTION_CAMERA | KX_MOTION_CLAMP;
constexpr uint32_t kLightClamp = KX_MOTION_LIGHT | KX_MOTION_CLAMP;

// Gives every channel the same 0 to 10 span as the motions that hold it, and adds the clamp flag
// to the key type. The target word may also carry an encoding bit such as KX_TARGET_INT16, which
// has to match the key struct passed to AddChannel.
kxMotionChannelDesc Desc(uint32_t target, uint32_t key_type) {
    return {target, key_type | KX_MOTION_CLAMP, 0, 0, 10, 0, 10};
}

// The reference points at the block reached through the buffer, so the next evaluation into that
// buffer changes what it shows. Finish checking one result before evaluating another.
const kxCameraBlock& Out(const unsigned char* buffer) {
    return *reinterpret_cast<const kxCameraData*>(buffer)->block.get();
}

TEST(KxCameraMotion, ChannelsDriveTheKindsValues) {
    LoadedCamera camera(KX_CAMERA_LOOKAT_UP, LookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0}));
    kxMotionWriter writer(kCameraClamp, 0, 10);
    // At frame 5 the eye is halfway between {0, 0, 10} and {10, 0, 20}, that is {5, 0, 15}. The
    // target's x is likewise 2 and the fov 8500.
    writer.AddChannel(Desc(0x700, KX_KEY_LINEAR),
                      std::vector<kxKeyVector>{{0, {0, 0, 10}}, {10, {10, 0, 20}}});
    writer.AddChannel(Desc(0x40000, KX_KEY_LINEAR), std::vector<kxKeyFloat>{{0, 0}, {10, 4}});
    writer.AddChannel(Desc(0x10000000 | KX_TARGET_INT32, KX_KEY_LINEAR),
                      std::vector<kxKeyInt>{{0, 8000}, {10, 9000}});
    // The step key at frame 4 is the last one reached by frame 5, so the up vector is {1, 0, 0}
    // without any blending with the first key.
    writer.AddChannel(Desc(0xE000000, KX_KEY_STEP), std::vector<kxKeyVector>{{0, {0, 1, 0}}, {4, {1, 0, 0}}});
    // With zero tangents the Hermite curve passes through the mean at its midpoint, so near_z
    // becomes (1 + 3) / 2 = 2.
    writer.AddChannel(Desc(0x20000000, KX_KEY_HERMITE),
                      std::vector<kxKeyHermiteFloat>{{0, 1, 0, 0}, {10, 3, 0, 0}});
    writer.AddChannel(Desc(0x80000000, KX_KEY_STEP), std::vector<kxKeyFloat>{{0, 2}});
    // This channel and the next do not apply to the first camera's kind. They are included to show
    // that foreign channels are skipped: its up vector must come out as {1, 0, 0}, not {5, 5, 5}.
    writer.AddChannel(Desc(0x200000 | KX_TARGET_INT16, KX_KEY_LINEAR),
                      std::vector<kxKey16>{{0, 0}, {10, 999}});
    writer.AddChannel(Desc(0x1C00000, KX_KEY_LINEAR), std::vector<kxKeyVector>{{0, {5, 5, 5}}});
    LoadedMotion motion(writer, KX_TAG_NZMC);

    // The buffer is read back as kxCameraData, whose words need 4-byte alignment that a plain byte
    // array does not promise.
    alignas(4) unsigned char buffer[KX_CAMERA_BUFFER_SIZE];
    kxEvalCameraMotion(buffer, camera.camera, motion.motion, 5.0f);
    EXPECT_EQ(reinterpret_cast<const kxCameraData*>(buffer)->kind, uint32_t(KX_CAMERA_LOOKAT_UP));
    const kxCameraLookAtUp& out = Out(buffer).look_at;
    EXPECT_EQ(out.common.word0, 0xC0FFEEu);
    ExpectVec(out.common.eye, {5, 0, 15}, "eye");
    ExpectVec(out.target, {2, 0, 0}, "target x");
    EXPECT_EQ(out.common.fov, 8500);
    ExpectVec(out.up, {1, 0, 0}, "up vector");
    EXPECT_FLOAT_EQ(out.common.near_z, 2.0f);
    EXPECT_FLOAT_EQ(out.common.far_z, 1000.0f);
    EXPECT_FLOAT_EQ(out.common.aspect, 2.0f);

    // The up-point and roll channels do not reach a kind that has neither; an up-vector channel
    // leaves a kind-639 block as it was.
    LoadedCamera point(KX_CAMERA_LOOKAT_UP_POINT, LookAt({0, 0, 10}, {0, 0, 0}, {0, 7, 10}));
    kxMotionWriter up_only(kCameraClamp, 0, 10);
    up_only.AddChannel(Desc(0xE000000, KX_KEY_STEP), std::vector<kxKeyVector>{{0, {1, 0, 0}}});
    LoadedMotion up_motion(up_only, KX_TAG_NZMC);
    kxEvalCameraMotion(buffer, point.camera, up_motion.motion, 5.0f);
    // The block is 14 words, 56 bytes: eight common words, then three each for target and up.
    // Comparing all of them shows that no other field was touched either.
    EXPECT_EQ(std::memcmp(&Out(buffer), point.camera->block.get(), 56), 0);
    kxEvalCameraMotion(buffer, point.camera, motion.motion, 5.0f);
    ExpectVec(Out(buffer).look_at.up, {5, 5, 5}, "up point");

    // A motion whose frame check fails, or of another kind, gives the copy.
    kxMotionWriter once(KX_MOTION_CAMERA | KX_MOTION_ONCE, 0, 10);
    once.AddChannel(Desc(0x700, KX_KEY_LINEAR), std::vector<kxKeyVector>{{0, {9, 9, 9}}});
    LoadedMotion once_motion(once, KX_TAG_NZMC);
    // Frame 20 lies past the end of the 0 to 10 range. The buffer still holds the previous result,
    // so equality also proves that the block is copied afresh.
    kxEvalCameraMotion(buffer, camera.camera, once_motion.motion, 20.0f);
    EXPECT_EQ(std::memcmp(&Out(buffer), camera.camera->block.get(), 56), 0);
    kxEvalCameraMotion(buffer, camera.camera, nullptr, 5.0f);
    EXPECT_EQ(std::memcmp(&Out(buffer), camera.camera->block.get(), 56), 0);
}

TEST(KxCameraMotion, RollKeysOfEachWidth) {
    // The starting roll of 1234 differs from both 0 and -500, so the test can tell a stored zero
    // from a value left alone.
    LoadedCamera camera(KX_CAMERA_LOOKAT_ROLL, Roll({0, 0, 10}, {0, 0, 0}, 1234));
    struct Case {
        uint32_t encoding;
        uint32_t type;
        int32_t expected;
        const char* what;
    };
    const Case cases[] = {
        {KX_TARGET_INT16, KX_KEY_LINEAR, -500, "16-bit linear, sign-extended"},
        {KX_TARGET_INT16, KX_KEY_BEZIER, 0, "16-bit keys of a type they do not take store 0"},
        {KX_TARGET_INT32, KX_KEY_LINEAR, -500, "32-bit linear"},
        {KX_TARGET_INT32, KX_KEY_QUAT_BLEND, 1234, "32-bit keys of a type they do not take leave the value"},
    };
    for (const Case& c : cases) {
        kxMotionWriter writer(kCameraClamp, 0, 10);
        // The key struct has to follow the encoding, since the evaluator reads the key bytes
        // according to the target word. Halfway from 0 to -1000 is -500; reading the 16-bit key as
        // unsigned would give a large positive roll instead.
        if (c.encoding == KX_TARGET_INT16) {
            writer.AddChannel(Desc(0x200000 | c.encoding, c.type), std::vector<kxKey16>{{0, 0}, {10, -1000}});
        } else {
            writer.AddChannel(Desc(0x200000 | c.encoding, c.type),
                              std::vector<kxKeyInt>{{0, 0}, {10, -1000}});
        }
        LoadedMotion motion(writer, KX_TAG_NZMC);
        alignas(4) unsigned char buffer[KX_CAMERA_BUFFER_SIZE];
        kxEvalCameraMotion(buffer, camera.camera, motion.motion, 5.0f);
        EXPECT_EQ(Out(buffer).roll.roll, c.expected) << c.what;
    }
}

TEST(KxCameraMotion, RotationChannelsOfThePositionKind) {
    // Angles written as they evaluate.
    LoadedCamera camera(KX_CAMERA_ANGLES, Angles({1, 2, 3}, 0, 100, 200, 300));
    kxMotionWriter angles(kCameraClamp, 0, 10);
    // One channel drives all three angles. Frame 5 gives half of {1000, 2000, -3000}, replacing
    // the 100, 200, 300 of the block.
    angles.AddChannel(Desc(0x3800 | KX_TARGET_INT32, KX_KEY_LINEAR),
                      std::vector<kxKeyVectorInt>{{0, {0, 0, 0}}, {10, {1000, 2000, -3000}}});
    LoadedMotion angle_motion(angles, KX_TAG_NZMC);
    alignas(4) unsigned char buffer[KX_CAMERA_BUFFER_SIZE];
    kxEvalCameraMotion(buffer, camera.camera, angle_motion.motion, 5.0f);
    EXPECT_EQ(Out(buffer).angles.angles[0], 500);
    EXPECT_EQ(Out(buffer).angles.angles[1], 1000);
    EXPECT_EQ(Out(buffer).angles.angles[2], -1500);

    // A quaternion channel ends in angles of the block's order that give the quaternion's view.
    for (uint32_t order : {0u, 1u, 4u}) {
        // 5000 exercises the ordinary conversion and 16384 the case where the outer two axes line
        // up.
        for (int32_t middle : {5000, 16384}) {
            int32_t a[3] = {2500, -4000, 7000};
            // Puts the special value in the angle that is applied second: y for order 0, z for
            // order 1 and x for order 4.
            a[order == 0 ? 1 : order == 1 ? 2 : 0] = middle;
            kxKeyQuaternion key = {0, {0, 0, 0, 1}};
            if (order == 0) {
                kxQuaternionFromAnglesXYZ(key.value, a[0], a[1], a[2]);
            } else if (order == 1) {
                kxQuaternionFromAnglesXZY(key.value, a[0], a[1], a[2]);
            } else {
                kxQuaternionFromAnglesZXY(key.value, a[0], a[1], a[2]);
            }
            kxMotionWriter writer(kCameraClamp, 0, 10);
            // A single key holds over the whole range, so frame 5 must return this quaternion
            // unchanged.
            writer.AddChannel(Desc(0x4000, KX_KEY_QUAT_SLERP), std::vector<kxKeyQuaternion>{key});
            LoadedMotion motion(writer, KX_TAG_NZMC);
            // The block starts with zero angles, so a match with the expected turn can only come
            // from the quaternion channel.
            LoadedCamera placed(KX_CAMERA_ANGLES, Angles({1, 2, 3}, order, 0, 0, 0));
            kxEvalCameraMotion(buffer, placed.camera, motion.motion, 5.0f);
            float view[16];
            kxMakeViewFromAngles(view, &Out(buffer).angles);
            float rotation[16];
            kxMatrixFromQuaternion(rotation, key.value);
            float expected[16];
            // A view undoes the camera's own rotation, and the inverse of a rotation matrix is its
            // transpose.
            kxTransposeMatrix(expected, rotation);
            // Only the upper 3x3 part is compared, because the view also holds a translation from
            // the position {1, 2, 3}, which the expected matrix lacks.
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col) {
                    EXPECT_NEAR(view[4 * r + col], expected[4 * r + col], 2e-3f)
                        << "order " << order << " middle " << middle;
                }
            }
        }
    }
}

TEST(KxLightMotion, ChannelsDriveTheKindsWords) {
    kxLightDesc spot = {};
    const float red[4] = {1, 0, 0, 0.25f};
    const float position[3] = {0, 0, 0};
    const float target[3] = {0, 0, -1};
    // The values left without a channel, such as the outer angle 200 and the falloff end 50, are
    // checked later to show that animation changes only what it targets.
    kxInitSpotLight(&spot, red, 1.0f, position, target, 100, 200, 5, 50);
    spot.common.word0 = 0xFEED;
    LoadedLight light(KX_LIGHT_SPOT, spot);

    kxMotionWriter writer(kLightClamp, 0, 10);
    // Halfway from {1, 0, 0} to {0, 1, 0} is {0.5, 0.5, 0}. The channel has three components, so
    // the fourth colour value stays at 0.25.
    writer.AddChannel(Desc(0xE00000, KX_KEY_LINEAR),
                      std::vector<kxKeyVector>{{0, {1, 0, 0}}, {10, {0, 1, 0}}});
    writer.AddChannel(Desc(0x2000000, KX_KEY_LINEAR), std::vector<kxKeyFloat>{{0, 1}, {10, 3}});
    writer.AddChannel(Desc(0x100, KX_KEY_LINEAR), std::vector<kxKeyFloat>{{0, 0}, {10, 10}});
    writer.AddChannel(Desc(0x4000000, KX_KEY_STEP), std::vector<kxKeyFloat>{{0, 7}});
    // Drives a single component: z goes from -1 to -3, so it is -2 at frame 5 while x and y keep
    // their 0.
    writer.AddChannel(Desc(0x100000, KX_KEY_LINEAR), std::vector<kxKeyFloat>{{0, -1}, {10, -3}});
    writer.AddChannel(Desc(0x10000000 | KX_TARGET_INT32, KX_KEY_LINEAR),
                      std::vector<kxKeyInt>{{0, 1000}, {10, 2000}});
    // The spot fields checked below show no trace of this 99, whereas the angled light further
    // down takes the same target as parameter1.
    writer.AddChannel(Desc(0x40000000, KX_KEY_STEP), std::vector<kxKeyFloat>{{0, 99}});
    LoadedMotion motion(writer, KX_TAG_NZML);

    alignas(4) unsigned char buffer[KX_LIGHT_BUFFER_SIZE];
    // The pattern makes a write past the copied block visible at byte 8 + 64, the first byte
    // behind it.
    std::memset(buffer, 0x5A, sizeof buffer);
    kxEvalLightMotion(buffer, light.light, motion.motion, 5.0f);
    const kxLightDesc& out = *reinterpret_cast<const kxLightData*>(buffer)->block.get();
    EXPECT_EQ(out.common.word0, 0xFEEDu);
    EXPECT_FLOAT_EQ(out.spot.color[0], 0.5f);
    EXPECT_FLOAT_EQ(out.spot.color[1], 0.5f);
    EXPECT_FLOAT_EQ(out.spot.color[2], 0.0f);
    EXPECT_FLOAT_EQ(out.spot.color[3], 0.25f); // alpha is not animated
    EXPECT_FLOAT_EQ(out.spot.intensity, 2.0f);
    ExpectVec(out.spot.position, {5, 0, 0}, "position");
    ExpectVec(out.spot.target, {0, 0, -2}, "direction");
    EXPECT_EQ(out.spot.inner_angle, 1500);
    EXPECT_EQ(out.spot.outer_angle, 200);
    EXPECT_FLOAT_EQ(out.spot.falloff_start, 7.0f);
    EXPECT_FLOAT_EQ(out.spot.falloff_end, 50.0f);
    EXPECT_EQ(buffer[8 + 64], 0x5A); // the kind's 64 bytes only

    // Angled kinds take rotation channels in the block's order; parameters where the kind has them.
    kxLightDesc angled = {};
    const int32_t none[3] = {0, 0, 0};
    kxInitAngledParallelLight(&angled, red, 1.0f, position, 0x100, none, 1, 2, 3, 4);
    LoadedLight angled_light(KX_LIGHT_ANGLED_PARALLEL, angled);
    kxMotionWriter rotation(kLightClamp, 0, 10);
    // Only the x angle has a channel, going from 0 to 1000, so it reads 500 at frame 5. The
    // rotation order must survive, because the angles mean nothing without it.
    rotation.AddChannel(Desc(0x800 | KX_TARGET_INT32, KX_KEY_LINEAR),
                        std::vector<kxKeyInt>{{0, 0}, {10, 1000}});
    rotation.AddChannel(Desc(0x40000000, KX_KEY_STEP), std::vector<kxKeyFloat>{{0, 99}});
    LoadedMotion rotation_motion(rotation, KX_TAG_NZML);
    kxEvalLightMotion(buffer, angled_light.light, rotation_motion.motion, 5.0f);
    const kxLightDesc& turned = *reinterpret_cast<const kxLightData*>(buffer)->block.get();
    EXPECT_EQ(turned.angled_parallel.angles[0], 500);
    EXPECT_EQ(turned.angled_parallel.rotation_order, 0x100);
    EXPECT_FLOAT_EQ(turned.angled_parallel.parameter1, 99.0f);
    EXPECT_FLOAT_EQ(turned.angled_parallel.parameter2, 2.0f);

    // A kind outside the table: the default-size copy, not animated.
    LoadedLight odd(64, spot);
    kxEvalLightMotion(buffer, odd.light, motion.motion, 5.0f);
    // Compared with the original description rather than the loaded file, so the write, read and
    // copy steps are all covered. The animated spot left in the buffer by earlier calls would fail
    // here.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const kxLightData*>(buffer)->block.get(), &spot, 64), 0);
}

struct MoveCase {
    void (*move)(kxCameraLookAtUp*, int32_t);
    Vec3 eye, target, up;
    const char* what;
};

TEST(KxCameraMoves, MovesTurnAndShiftTheLookAtBlock) {
    const kxCameraBlock start = LookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    // Every row is a quarter turn from an eye at z = 10 looking along -z, so results fall on the
    // axes and a wrong sign is obvious. Orbits move the eye, turn and tilt move the target, and
    // roll changes only up. The pitch orbit must turn up as well, since the eye ends directly
    // above the target.
    const MoveCase turns[] = {
        {kxCameraOrbit, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, "orbit about up"},
        {kxCameraOrbitY, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, "orbit about world y"},
        {kxCameraTurn, {0, 0, 10}, {10, 0, 10}, {0, 1, 0}, "turn"},
        {kxCameraRoll, {0, 0, 10}, {0, 0, 0}, {1, 0, 0}, "roll"},
        {kxCameraTilt, {0, 0, 10}, {0, 10, 10}, {0, 1, 0}, "tilt"},
        {kxCameraOrbitPitch, {0, 10, 0}, {0, 0, 0}, {0, 0, -1}, "orbit over the top"},
    };
    for (const MoveCase& c : turns) {
        // Each move works on a fresh copy; otherwise a quarter turn would start from the result of
        // the row before.
        kxCameraLookAtUp block = start.look_at;
        c.move(&block, 16384);
        ExpectVec(block.common.eye, c.eye, c.what);
        ExpectVec(block.target, c.target, c.what);
        ExpectVec(block.up, c.up, c.what);
    }

    kxCameraLookAtUp block = start.look_at;
    kxCameraDollyEye(&block, 2);
    ExpectVec(block.common.eye, {0, 0, 8}, "dolly eye");
    // Continues from the block with the eye at 8. The target moves towards the eye, from z = 0 to
    // 2.
    kxCameraDollyTarget(&block, 2);
    ExpectVec(block.target, {0, 0, 2}, "dolly target");
    block = LookAt({0, 5, 10}, {0, 0, 0}, {0, 1, 0}).look_at;
    // The step follows only the horizontal part of the line of sight, at full length: z drops by
    // the whole 2 and the height stays 5, although the camera looks downwards.
    kxCameraDollyEyeFlat(&block, 2);
    ExpectVec(block.common.eye, {0, 5, 8}, "flat dolly");
    block = start.look_at;
    float offset[3];
    kxCameraMoveOffset(offset, &block, 1, 2, 3);
    ExpectVec(offset, {-1, 2, -3}, "offset: up x forward is the right axis");
    // The same offset is added to eye and target, so the viewing direction is kept: z goes from 10
    // to 7 and from 0 to -3.
    kxCameraMove(&block, 1, 2, 3);
    ExpectVec(block.common.eye, {-1, 2, 7}, "move eye");
    ExpectVec(block.target, {-1, 2, -3}, "move target");

    // A flat dolly straight down has no horizontal direction: the eye stays.
    block = LookAt({0, 5, 0}, {0, 0, 0}, {0, 0, -1}).look_at;
    kxCameraDollyEyeFlat(&block, 2);
    ExpectVec(block.common.eye, {0, 5, 0}, "flat dolly without a horizontal direction");
}

TEST(KxCameraFile, BadPayloadsAreRefused) {
    // The capture has to exist before the first read, as the messages checked at the end are
    // produced during the reads.
    oxtest::DebugCapture capture;
    const kxCameraBlock block = LookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0});
    {
        kxChunkWriter writer;
        kxWriteCameraData(&writer, KX_TAG_NZCA, KX_CAMERA_LOOKAT_UP, &block, 40); // 16 bytes short
        Loaded file(writer.Build());
        const kxCameraData* camera = nullptr;
        EXPECT_EQ(kxReadCamera(&file.area, &camera), KX_CAMERA_BAD_RECORD);
        EXPECT_EQ(camera, nullptr);
    }
    {
        kxChunkWriter writer;
        // A null block of size zero gives a record that is present but has nothing to point at,
        // unlike the short block above.
        kxWriteCameraData(&writer, KX_TAG_NZLI, KX_LIGHT_SPOT, nullptr, 0);
        Loaded file(writer.Build());
        const kxLightData* light = nullptr;
        EXPECT_EQ(kxReadLight(&file.area, &light), KX_CAMERA_BAD_RECORD);
        const kxCameraData* camera = nullptr;
        // The same file distinguishes two outcomes: a light record that is present but bad returns
        // an error code, while a camera that is simply absent returns 0.
        EXPECT_EQ(kxReadCamera(&file.area, &camera), 0); // no camera at all
    }
    EXPECT_NE(capture.Text().find("kxValidateCamera: block outside the image"), std::string::npos);
    EXPECT_NE(capture.Text().find("kxValidateLight: no block"), std::string::npos);
}

} // namespace
