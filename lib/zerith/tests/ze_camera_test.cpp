/*
 * Checks a camera and its screen rectangle against hand-computed numbers: view matrices,
 * projection to pixels, sphere culling, moves, turns, and motion read from a chunk file. The tests
 * share one fixture, whose object manager has to exist before a container is built and goes after
 * the test body. A change to a camera's placement marks its view dirty and the next request for
 * the view matrix rebuilds it, so many checks read the dirty flag around such a request. Much of
 * the geometry starts from a helper pose at the origin looking down -Z. Motion files are built in
 * memory by a writer, handed to a motion container and then applied to a camera.
 */
#include "zerith/ze_camera.h"
#include "zerith/ze_camera_motion.h"
#include "zerith/ze_container.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_system.h"

#include "kx/kx_camera.h"
#include "kx/kx_cull.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "oxmere_testing/capture.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Angles are whole numbers with 65536 to the full turn, so 16384 is 90 degrees and half of it,
// 8192, is 45 degrees.
constexpr ZeAngle kQuarterTurn = 16384;

// Every test runs with an object manager (containers register with it) and a 640 x 480 display.
class ZeCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here is fatal and GoogleTest then skips the test body, so no container
        // is built without a manager. The null argument hands the manager no heap; the compaction
        // test at the end passes one instead.
        ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
        // The size has to be set before a screen is constructed, because a new screen takes its
        // rectangles and its centre from the display: 640 x 480 gives the centre 320, 240.
        ZeSetDisplayWidth(640.0f);
        ZeSetDisplayHeight(480.0f);
    }
    // Runs after the test body, so containers declared as locals there are already destroyed when
    // the manager goes.
    void TearDown() override { ZeObjectManagerDestroy(); }
};

ZeVector Point(float x, float y, float z) {
    return ZeVector{x, y, z, 1.0f};
}

// A null pointer ends this helper but not the calling test, since ASSERT returns from the function
// it stands in. The fourth component is not compared. Vectors of length 10 that went through a
// rotation are checked with a looser 1e-3, because float rounding grows with the length.
void ExpectVector(const ZeVector* v, float x, float y, float z, float tolerance = 1e-4f) {
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->x, x, tolerance);
    EXPECT_NEAR(v->y, y, tolerance);
    EXPECT_NEAR(v->z, z, tolerance);
}

// A camera at the origin looking down -Z, 640 x 480 view, aspect 4 / 3, a quarter-turn field of
// view, so that view coordinates map to pixels simply: one unit at depth 1 is 240 pixels.
void LookDownMinusZ(ZeCamera* camera) {
    // Eye, target and up are all written, so calling the helper again on a camera that has been
    // moved restores the same pose. The move and turn tests rely on this between their steps.
    camera->SetPosition(0.0f, 0.0f, 0.0f);
    camera->SetTarget(0.0f, 0.0f, -10.0f);
    camera->SetUpVector(0.0f, 1.0f, 0.0f);
    // With a 90 degree field the half height at depth 1 is tan 45 = 1, which covers 240 of the 480
    // pixels. The aspect 4 / 3 matches 640 / 480, so x gets the same scale: 320 / (4 / 3) = 240.
    camera->SetFovy(kQuarterTurn);
    camera->SetAspect(4.0f / 3.0f);
    camera->SetNear(1.0f);
    camera->SetFar(100.0f);
}

// ---- screens -------------------------------------------------------------------------------

TEST_F(ZeCameraTest, ScreenStartsOverTheDisplayAndKeepsItsCentreWhenTheViewMoves) {
    ZeScreen screen;
    EXPECT_TRUE(screen.IsReady());
    EXPECT_EQ(screen.GetTag(), OX_TAG('Z', 'S', 'C', 'R'));
    float x0, y0, x1, y1;
    screen.GetViewport(&x0, &y0, &x1, &y1);
    EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), std::vector<float>({0, 0, 640, 480}));
    screen.GetScissor(&x0, &y0, &x1, &y1);
    EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), std::vector<float>({0, 0, 640, 480}));
    ZeVector2 v;
    screen.GetCenter(&v);
    EXPECT_EQ(v.x, 320.0f);
    EXPECT_EQ(v.y, 240.0f);
    screen.GetOrthoScale(&v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 1.0f);

    // The viewport alone decides width and height, 110 - 10 = 100 and 70 - 20 = 50. The centre
    // stays at 320, 240 although the middle of the new rectangle is 60, 45, so a caller who wants
    // it to follow has to set it as well.
    screen.SetViewport(10.0f, 20.0f, 110.0f, 70.0f);
    EXPECT_EQ(screen.GetWidth(), 100.0f);
    EXPECT_EQ(screen.GetHeight(), 50.0f);
    screen.GetCenter(&v);
    EXPECT_EQ(v.x, 320.0f);
    EXPECT_EQ(v.y, 240.0f);
    // The scissor rectangle is its own.
    screen.GetScissor(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, 640.0f);

    // The four arguments are added to the four edges one by one, so the rectangle can change its
    // size as well as its place: 10 + 5, 20 + 5, 110 + 15 and 70 + 25 give 15, 25, 125, 95.
    screen.MoveViewport(5.0f, 5.0f, 15.0f, 25.0f);
    screen.GetViewport(&x0, &y0, &x1, &y1);
    EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), std::vector<float>({15, 25, 125, 95}));
    EXPECT_EQ(screen.GetWidth(), 110.0f);
    EXPECT_EQ(screen.GetHeight(), 70.0f);

    const ZeVector2 a = {1.0f, 2.0f}, b = {33.0f, 44.0f};
    // SetRect writes the scissor and the viewport together: the scissor reads back as 1, 2, 33, 44
    // and the viewport's width becomes 33 - 1 = 32.
    screen.SetRect(&a, &b);
    screen.GetScissor(&x0, &y0, &x1, &y1);
    EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), std::vector<float>({1, 2, 33, 44}));
    ZeVector2 c0, c1;
    screen.GetViewportCorners(&c0, &c1);
    EXPECT_EQ(c1.x, 33.0f);
    EXPECT_EQ(screen.GetWidth(), 32.0f);

    screen.ClearReady();
    EXPECT_FALSE(screen.IsReady());
}

// Apply feeds two receivers from different rectangles. The graphics device gets both its viewport
// and its scissor rectangle from the screen's scissor, while the model library gets its parameters
// from the screen's viewport and centre. The inputs differ here so that a mix-up between them
// would show.
TEST_F(ZeCameraTest, ScreenApplySetsTheViewportScissorAndTheModelLibrarysView) {
    kxtest::KxDevice device;
    ASSERT_NE(device.device, nullptr);
    ZeScreen screen;
    screen.SetViewport(8.0f, 4.0f, 40.0f, 28.0f);
    screen.SetScissor(2.5f, 3.9f, 50.7f, 30.2f);
    screen.SetCenter(24.0f, 16.0f);
    screen.Apply();

    plat::GfxViewport viewport;
    ASSERT_EQ(device.real->GetViewport(&viewport), plat::kGfxOk);
    // The left and top edges 2.5 and 3.9 are truncated, not rounded. The size is taken from the
    // untruncated edges, 50.7 - 2.5 = 48.2 and 30.2 - 3.9 = 26.3, and truncated afterwards;
    // truncating the edges first would give a height of 30 - 3 = 27.
    EXPECT_EQ(viewport.x, 2u);
    EXPECT_EQ(viewport.y, 3u);
    EXPECT_EQ(viewport.width, 48u);  // truncated 48.2
    EXPECT_EQ(viewport.height, 26u); // truncated 26.3
    EXPECT_EQ(viewport.min_z, 0.0f);
    EXPECT_EQ(viewport.max_z, 1.0f);
    plat::GfxRect scissor;
    ASSERT_EQ(device.real->GetScissorRect(&scissor), plat::kGfxOk);
    // Here the edges are truncated one by one, so the scissor rectangle spans 30 - 3 = 27 rows
    // while the device viewport has a height of 26.
    EXPECT_EQ(scissor.left, 2);
    EXPECT_EQ(scissor.top, 3);
    EXPECT_EQ(scissor.right, 50);
    EXPECT_EQ(scissor.bottom, 30);

    const kxScreenParams* params = kxGetScreenParams();
    EXPECT_EQ(params->width, 32.0f);
    EXPECT_EQ(params->height, 24.0f);
    EXPECT_EQ(params->centre_x, 24.0f);
    EXPECT_EQ(params->centre_y, 16.0f);
    EXPECT_EQ(params->left, 8.0f);
    EXPECT_EQ(params->bottom, 28.0f);
    // The centred values are viewport edges measured from the screen centre: 8 - 24 = -16 on the
    // left and 28 - 16 = 12 at the bottom.
    EXPECT_EQ(params->centred_left, -16.0f);
    EXPECT_EQ(params->centred_bottom, 12.0f);
}

// ---- cameras: defaults and the view matrix -------------------------------------------------

TEST_F(ZeCameraTest, NewCameraHasTheDefaultLookAtBlock) {
    // A new camera is usable without any set-up. It looks along +Z, opposite to the helper pose,
    // and starts out dirty so that the first request for the view builds the matrix.
    ZeCamera camera;
    EXPECT_TRUE(camera.IsReady());
    EXPECT_EQ(camera.GetKxCameraKind(), 383u);
    ExpectVector(camera.GetPosition(), 0, 0, 0);
    ExpectVector(camera.GetTarget(), 0, 0, 1);
    ExpectVector(camera.GetUpVector(), 0, 1, 0);
    EXPECT_EQ(camera.GetUpVector()->w, 1.0f);
    // Out of 65536 units to the turn, 8524 is about 46.8 degrees.
    EXPECT_EQ(camera.GetFovy(), 8524);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.3333334f);
    EXPECT_EQ(camera.GetNear(), 1.0f);
    EXPECT_EQ(camera.GetFar(), 60000.0f);
    EXPECT_EQ(camera.GetRoll(), 0);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 1u);
    EXPECT_EQ(camera.GetKxCamera(), &camera.GetImpl()->params);
}

// The view matrix follows from eye, target and up. Field of view, aspect and the near and far
// distances belong to the projection, so changing them needs no rebuild of the view.
TEST_F(ZeCameraTest, PlainNumberSettersLeaveTheViewCleanAndPlacementMarksItDirty) {
    ZeCamera camera;
    LookDownMinusZ(&camera);
    // Asking for the matrix is what clears the flag. Without this call the checks after the number
    // setters would find it still set from the placement.
    ASSERT_NE(camera.GetViewMatrix(), nullptr);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 0u);

    camera.SetFovy(10000);
    camera.SetAspect(2.0f);
    camera.SetNear(2.0f);
    camera.SetFar(50.0f);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 0u);
    EXPECT_EQ(camera.GetFovy(), 10000);

    camera.SetTarget(10.0f, 0.0f, 0.0f);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 1u);
    const ZeMatrix* view = camera.GetViewMatrix();
    EXPECT_EQ(camera.GetImpl()->view_dirty, 0u);
    // The rebuilt view puts the new target straight ahead.
    ZeVector target = Point(10, 0, 0), v;
    ZeMatrixTransformPoint(&v, view, &target);
    ExpectVector(&v, 0, 0, -10);

    // CopyViewMatrix fills the caller's matrix and returns the camera's own, the same address that
    // GetViewMatrix gave for the still clean view.
    ZeMatrix copy;
    EXPECT_EQ(camera.CopyViewMatrix(&copy), view);
    EXPECT_EQ(std::memcmp(&copy, view, sizeof(copy)), 0);
}

// ---- projection ----------------------------------------------------------------------------

TEST_F(ZeCameraTest, ProjectPointCases) {
    ZeScreen screen;
    ZeCamera camera;
    LookDownMinusZ(&camera);
    // Expected pixels are 320 + 240 * x / depth and 240 - 240 * y / depth, as y runs down the
    // screen. One unit right at depth 1 gives 560, and one unit up at depth 2 gives 240 - 120 =
    // 120. Points exactly on the near or far plane count as inside.
    const struct {
        const char* name;
        ZeVector world;
        // The result and the written output are separate matters. A point outside the depth range
        // writes nothing, but one in range and beside the view still gets its position: two units
        // right at depth 1 lands at 320 + 480 = 800, past 640, so the call returns 0 with x and y
        // set.
        int inside;
        bool written;
        float x, y;
    } cases[] = {
        {"straight ahead", Point(0, 0, -5), 1, true, 320, 240},
        {"one unit right at depth 1", Point(1, 0, -1), 1, true, 560, 240},
        {"one unit up at depth 2", Point(0, 1, -2), 1, true, 320, 120},
        {"at the near plane", Point(0, 0, -1), 1, true, 320, 240},
        {"just inside the near plane", Point(0, 0, -0.999f), 0, false, 0, 0},
        {"at the far plane", Point(0, 0, -100), 1, true, 320, 240},
        {"past the far plane", Point(0, 0, -100.5f), 0, false, 0, 0},
        {"behind the camera", Point(0, 0, 5), 0, false, 0, 0},
        {"right of the view", Point(2, 0, -1), 0, true, 800, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -7 as a pixel value, so an untouched output can be told from a written
        // one.
        float x = -7.0f, y = -7.0f;
        EXPECT_EQ(camera.ProjectPoint(0, &c.world, &x, &y, &screen), c.inside);
        if (c.written) {
            EXPECT_NEAR(x, c.x, 1e-3f);
            EXPECT_NEAR(y, c.y, 1e-3f);
        } else {
            EXPECT_EQ(x, -7.0f);
            EXPECT_EQ(y, -7.0f);
        }
        EXPECT_EQ(camera.IsPointVisible(0, &c.world, &screen), c.inside);
        ZeVector3 out = {-7.0f, -7.0f, -7.0f};
        EXPECT_EQ(camera.WorldToScreen(0, &c.world, &out, &screen), c.inside);
        // Where WorldToScreen writes its output, z becomes 0, so a caller cannot read a depth from
        // it.
        EXPECT_EQ(out.z, c.written ? 0.0f : -7.0f);
    }
}

TEST_F(ZeCameraTest, ProjectionUsesTheScreenCentreAndTheViewShape) {
    ZeScreen screen;
    ZeCamera camera;
    LookDownMinusZ(&camera);
    // A centre away from the middle of the view rectangle: straight ahead lands on the centre.
    screen.SetCenter(100.0f, 50.0f);
    const ZeVector ahead = Point(0, 0, -3);
    float x, y;
    EXPECT_EQ(camera.ProjectPoint(0, &ahead, &x, &y, &screen), 1);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);

    // A view twice as wide as the aspect ratio asks for stretches x by two.
    screen.SetCenter(320.0f, 240.0f);
    screen.SetViewport(0.0f, 0.0f, 1280.0f, 480.0f);
    // The horizontal scale is the view width over twice the aspect: 1280 / (8 / 3) = 480 pixels
    // for one unit at depth 1, instead of 240. Half a unit is therefore 240 pixels from the
    // centre, and 560 still lies inside the view.
    const ZeVector right = Point(0.5f, 0, -1);
    EXPECT_EQ(camera.ProjectPoint(0, &right, &x, &y, &screen), 1);
    EXPECT_NEAR(x, 320.0f + 240.0f, 1e-3f);
}

// A null screen is a permitted argument: both calls return 0, and ProjectPoint leaves x as it was.
TEST_F(ZeCameraTest, WithoutAScreenNothingProjects) {
    ZeCamera camera;
    LookDownMinusZ(&camera);
    const ZeVector ahead = Point(0, 0, -5);
    float x = -7.0f, y = -7.0f;
    EXPECT_EQ(camera.ProjectPoint(0, &ahead, &x, &y, nullptr), 0);
    EXPECT_EQ(x, -7.0f);
    EXPECT_EQ(camera.IsSphereVisible(0, &ahead, 1.0f, nullptr), 0);
}

// A sphere is visible when part of it reaches into the view volume. At depth 0.5 a radius of 1
// reaches 1.5, past the near plane at 1, while a radius of 0.4 ends at 0.9. At the far end 100.5 -
// 1 = 99.5 is still in and 103 - 2 = 101 is out.
TEST_F(ZeCameraTest, SphereVisibilityCases) {
    ZeScreen screen;
    ZeCamera camera;
    LookDownMinusZ(&camera);
    // At depth 10 the half width of the view is 10 * 4 / 3 = 13.33 and the half height is 10. A
    // centre at 13.5 is outside the right edge by less than the radius, so that sphere stays
    // visible; a centre 30 units off the axis does not come near an edge.
    const struct {
        const char* name;
        ZeVector centre;
        float radius;
        int visible;
    } cases[] = {
        {"ahead", Point(0, 0, -10), 1, 1},
        {"straddling the near plane", Point(0, 0, -0.5f), 1, 1},
        {"wholly inside the near plane", Point(0, 0, -0.5f), 0.4f, 0},
        {"behind", Point(0, 0, 10), 2, 0},
        {"straddling the far plane", Point(0, 0, -100.5f), 1, 1},
        {"past the far plane", Point(0, 0, -103), 2, 0},
        {"far right", Point(30, 0, -10), 1, 0},
        {"touching the right edge", Point(13.5f, 0, -10), 1, 1},
        {"far left", Point(-30, 0, -10), 1, 0},
        {"far above", Point(0, 30, -10), 1, 0},
        {"far below", Point(0, -30, -10), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(camera.IsSphereVisible(0, &c.centre, c.radius, &screen), c.visible);
    }
}

// ---- roll, field of view and block conversion ---------------------------------------------

TEST_F(ZeCameraTest, RollAccumulatesAndSetRollRestoresTheLevelUpVector) {
    ZeCamera camera;
    LookDownMinusZ(&camera);
    // Cleans the view, so that the dirty flag checked after the two rolls can be put down to them.
    camera.GetViewMatrix();
    camera.Roll(100);
    camera.Roll(100);
    EXPECT_EQ(camera.GetRoll(), 200);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 1u);
    // The 200 units are about 1.1 degrees, with a sine of about 0.019, so the bound of 0.01
    // catches an up vector that did not turn.
    const ZeVector* up = camera.GetUpVector();
    EXPECT_GT(std::fabs(up->x), 0.01f); // turned off vertical
    EXPECT_NEAR(up->z, 0.0f, 1e-5f);    // still square to the line of sight

    // Roll adds to the stored angle, while SetRoll replaces it. Going to 0 brings back the upright
    // vector instead of turning the tilted one by nothing.
    camera.SetRoll(0);
    EXPECT_EQ(camera.GetRoll(), 0);
    ExpectVector(camera.GetUpVector(), 0, 1, 0);

    // A quarter-turn roll lays the up vector on the horizon.
    camera.SetRoll(kQuarterTurn);
    EXPECT_EQ(camera.GetRoll(), kQuarterTurn);
    up = camera.GetUpVector();
    EXPECT_NEAR(std::fabs(up->x), 1.0f, 1e-4f);
    EXPECT_NEAR(up->y, 0.0f, 1e-4f);
    ZeAngle roll = 0;
    camera.CopyRoll(&roll);
    EXPECT_EQ(roll, kQuarterTurn);
}

// The camera keeps the vertical angle, so SetFovx converts at once with tan(fovy / 2) = tan(fovx /
// 2) / aspect. The aspect has to be set first to take part in the conversion.
TEST_F(ZeCameraTest, SetFovxConvertsThroughTheAspectRatio) {
    ZeCamera camera;
    camera.SetAspect(1.0f);
    camera.SetFovx(kQuarterTurn);
    EXPECT_NEAR(camera.GetFovy(), kQuarterTurn, 2);
    // 2 atan (tan (45 degrees) / 2) = 2 x 4836 angle units (the arc tangent truncated first).
    camera.SetAspect(2.0f);
    camera.SetFovx(kQuarterTurn);
    // This is 9672 units, about 53.1 degrees. The half angle is truncated before it is doubled, so
    // a result can fall short by up to two units, which is the tolerance used for the aspect of 1.
    EXPECT_EQ(camera.GetFovy(), 2 * 4836);
}

// The kind passed along says how the words of the block are laid out. Word 1 is the field of view
// in both layouts used here; the second one has the target's z in word 10 and the roll in word 11.
TEST_F(ZeCameraTest, SetKxCameraTakesEachKindAndIgnoresOthers) {
    ZeCamera camera;
    LookDownMinusZ(&camera);

    // Position and angles, all angles 0: ten units ahead along -Z, level.
    uint32_t angles_block[12] = {};
    float* f = reinterpret_cast<float*>(angles_block);
    angles_block[1] = 9000;
    f[2] = 1.5f;
    f[3] = 0.5f;
    f[4] = 500.0f;
    f[5] = 1.0f;
    f[6] = 2.0f;
    f[7] = 3.0f;
    camera.SetKxCamera(3135, angles_block);
    // This kind carries angles in place of a target, so the camera makes a target ten units from
    // the eye: 3 - 10 = -7.
    ExpectVector(camera.GetPosition(), 1, 2, 3);
    ExpectVector(camera.GetTarget(), 1, 2, -7);
    ExpectVector(camera.GetUpVector(), 0, 1, 0);
    EXPECT_EQ(camera.GetFovy(), 9000);
    EXPECT_EQ(camera.GetAspect(), 1.5f);
    EXPECT_EQ(camera.GetFar(), 500.0f);

    // A roll block gives its roll.
    uint32_t roll_block[12] = {};
    f = reinterpret_cast<float*>(roll_block);
    roll_block[1] = 8000;
    f[2] = 1.0f;
    f[3] = 1.0f;
    f[4] = 100.0f;
    f[10] = -5.0f;
    roll_block[11] = 1234;
    camera.SetKxCamera(255, roll_block);
    EXPECT_EQ(camera.GetRoll(), 1234);
    ExpectVector(camera.GetTarget(), 0, 0, -5);

    // An unknown kind copies nothing but still refreshes and dirties.
    camera.GetViewMatrix();
    ZeVector eye;
    camera.CopyPosition(&eye);
    // The 0x41 filling makes the words non-zero, about 12.08 when read as floats, so a field
    // copied from this block would differ from the eye and the field of view of 8000 that must be
    // kept.
    uint32_t junk[14];
    std::memset(junk, 0x41, sizeof(junk));
    camera.SetKxCamera(7, junk);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 1u);
    ExpectVector(camera.GetPosition(), eye.x, eye.y, eye.z);
    EXPECT_EQ(camera.GetFovy(), 8000);
}

// ---- moves ---------------------------------------------------------------------------------

TEST_F(ZeCameraTest, WorldAndLocalMovesShiftEyeAndTargetAsAsked) {
    ZeCamera camera;
    LookDownMinusZ(&camera);
    // MoveWorld and MoveWorldY shift eye and target together, which keeps the line of sight, while
    // the Eye and Target variants shift one end and so turn the camera. The steps build on each
    // other: the target's z becomes -10 + 3 = -7 and stays there, because the later moves bring no
    // z for it.
    camera.MoveWorld(1.0f, 2.0f, 3.0f);
    ExpectVector(camera.GetPosition(), 1, 2, 3);
    ExpectVector(camera.GetTarget(), 1, 2, -7);
    camera.MoveWorldEye(0.0f, 0.0f, 1.0f);
    ExpectVector(camera.GetPosition(), 1, 2, 4);
    ExpectVector(camera.GetTarget(), 1, 2, -7);
    camera.MoveWorldTarget(-1.0f, 0.0f, 0.0f);
    ExpectVector(camera.GetTarget(), 0, 2, -7);
    camera.MoveWorldY(-2.0f);
    ExpectVector(camera.GetPosition(), 1, 0, 4);
    ExpectVector(camera.GetTarget(), 0, 0, -7);

    // Local axes: forward along the line of sight, side = up x forward.
    LookDownMinusZ(&camera);
    camera.MoveForward(4.0f);
    ExpectVector(camera.GetPosition(), 0, 0, -4);
    ExpectVector(camera.GetTarget(), 0, 0, -14);
    camera.MoveUp(2.0f);
    ExpectVector(camera.GetPosition(), 0, 2, -4);
    // Up +Y crossed with forward -Z is -X, so a positive side move goes to the left as seen on the
    // screen.
    camera.MoveSide(1.0f);
    ExpectVector(camera.GetPosition(), -1, 2, -4);
    ExpectVector(camera.GetTarget(), -1, 2, -14);
    camera.MoveLocalEye(0.0f, 0.0f, 1.0f);
    ExpectVector(camera.GetPosition(), -1, 2, -5);
    ExpectVector(camera.GetTarget(), -1, 2, -14);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 1u);
}

// The Look calls turn the target about the eye and the Orbit calls turn the eye about the target.
// Their axes come from the current pose, so the pose is reset between steps to keep the expected
// values independent.
TEST_F(ZeCameraTest, LookAroundTurnsTheTargetAndOrbitTurnsTheEye) {
    ZeCamera camera;
    LookDownMinusZ(&camera);
    // Looking down -Z with up +Y: S = up x d = -X and A = d x S = +Y, so a positive yaw swings the
    // line of sight to -X and a positive pitch (about -X) tips it to -Y.
    camera.LookYaw(kQuarterTurn);
    ExpectVector(camera.GetPosition(), 0, 0, 0);
    ExpectVector(camera.GetTarget(), -10, 0, 0, 1e-3f);

    LookDownMinusZ(&camera);
    camera.LookPitch(kQuarterTurn);
    ExpectVector(camera.GetTarget(), 0, -10, 0, 1e-3f);

    // Orbiting keeps the distance to the target and moves only the eye.
    LookDownMinusZ(&camera);
    // An eighth turn is 45 degrees and 10 * sin 45 = 7.0711. The target lies at z = -10, which is
    // why 10 is added to z before the distance is taken.
    camera.OrbitYaw(kQuarterTurn / 2);
    ExpectVector(camera.GetTarget(), 0, 0, -10);
    const ZeVector* e = camera.GetPosition();
    EXPECT_NEAR(std::hypot(e->x, e->z + 10.0f), 10.0f, 1e-3f);
    // d = eye - target = +Z, S = up x d = +X, A = d x S = +Y: an eighth turn about +Y moves +Z
    // toward +X.
    EXPECT_NEAR(e->x, 7.0711f, 1e-3f);
    EXPECT_NEAR(e->z, -10.0f + 7.0711f, 1e-3f);
    EXPECT_NEAR(e->y, 0.0f, 1e-4f);

    LookDownMinusZ(&camera);
    // The third argument of Orbit goes to the roll, here 300 units with no turn of the eye.
    camera.Orbit(0, 0, 300);
    EXPECT_EQ(camera.GetRoll(), 300);
}

TEST_F(ZeCameraTest, PlacementFromAnglesAndFromAMatrix) {
    ZeCamera camera;
    const ZeVector3 eye = {1.0f, 2.0f, 3.0f};
    const ZeVector3i angles = {0, kQuarterTurn, 0};
    // The target is derived from the eye, the angles and the distance. A quarter turn in the
    // second angle makes the line of sight +X, so the target's x is 1 + 10 = 11.
    camera.SetPositionAnglesRoll(&eye, &angles, 10.0f, 50);
    ExpectVector(camera.GetPosition(), 1, 2, 3);
    ExpectVector(camera.GetTarget(), 11, 2, 3, 1e-3f);
    EXPECT_EQ(camera.GetRoll(), 50);

    ZeMatrix m;
    ZeMatrixIdentity(&m);
    // These three elements supply the eye. The target lies on the matrix's z axis at a signed
    // distance, so -2 puts it at 6 - 2 = 4, on the -Z side.
    m.m[12] = 4.0f;
    m.m[13] = 5.0f;
    m.m[14] = 6.0f;
    camera.SetFromMatrix(&m, -2.0f);
    ExpectVector(camera.GetPosition(), 4, 5, 6);
    ExpectVector(camera.GetTarget(), 4, 5, 4);

    const ZeVector3 target = {0.0f, 0.0f, 0.0f};
    ZeCamera placed(&eye, &target, 0);
    EXPECT_TRUE(placed.IsReady());
    ExpectVector(placed.GetPosition(), 1, 2, 3);
    ExpectVector(placed.GetTarget(), 0, 0, 0);
}

// ---- camera motion -------------------------------------------------------------------------

// A chunk file with an "NZCA" camera (a look-at block with up vector) and, when asked, an "NZMC"
// motion whose one channel moves the eye's x from 0 at frame 0 to 10 at frame 10.
std::vector<unsigned char> CameraFile(bool with_camera, bool with_motion) {
    // The camera chunk starts with two words, the kind and a pointer to the look-at block. The
    // block's position is not known until it has been appended, so the pointer is written as 0
    // first and then set at offset 4. Fields left at zero put the eye at the origin.
    kxChunkWriter writer;
    if (with_camera) {
        writer.BeginChunk(KX_TAG_NZCA);
        const uint32_t head[2] = {383, 0};
        const uint32_t at = writer.Append(head, sizeof(head));
        ZeCameraBlock block = {};
        block.fovy = kQuarterTurn;
        block.aspect = 2.0f;
        block.near_z = 1.0f;
        block.far_z = 100.0f;
        block.target[2] = -10.0f;
        block.up[1] = 1.0f;
        const uint32_t block_at = writer.Append(&block, sizeof(block));
        writer.SetPointer(at + 4, block_at);
    }
    if (with_motion) {
        kxMotionWriter motion(KX_MOTION_CAMERA | KX_MOTION_CLAMP, 0.0f, 10.0f);
        // Linear keys from 0 at frame 0 to 10 at frame 10 make the eye's x equal to the frame
        // number, which the tests use as their expected value.
        const kxMotionChannelDesc eye_x = {0x100, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0.0f, 10.0f, 0.0f,
                                           10.0f};
        motion.AddChannel(eye_x, std::vector<kxKeyFloat>{{0.0f, 0.0f}, {10.0f, 10.0f}});
        motion.Write(&writer, KX_TAG_NZMC);
    }
    return writer.Build();
}

TEST_F(ZeCameraTest, CameraMotionDrivesTheCamera) {
    const std::vector<unsigned char> file = CameraFile(true, true);
    ASSERT_FALSE(file.empty());
    ZeCameraMotion motion(file.data(), file.size());
    ASSERT_TRUE(motion.IsReady());
    EXPECT_EQ(motion.GetTag(), OX_TAG('Z', 'C', 'M', 'T'));
    EXPECT_EQ(motion.GetStartFrame(), 0.0f);
    EXPECT_EQ(motion.GetEndFrame(), 10.0f);
    ASSERT_NE(motion.GetPair()->camera, nullptr);
    ASSERT_NE(motion.GetMotionData(), nullptr);

    ZeCamera camera;
    motion.SetFrame(2.0f);
    motion.AddFrame(3.0f);
    EXPECT_EQ(motion.GetFrame(), 5.0f);
    // The second argument decides about the aspect: 1 keeps the camera's own 1.3333, 0 takes the
    // 2.0 from the file. Frames 2 + 3 put the eye's x at 5.
    EXPECT_EQ(camera.SetFromMotion(&motion, 1), 1);
    ExpectVector(camera.GetPosition(), 5, 0, 0);
    ExpectVector(camera.GetTarget(), 0, 0, -10);
    EXPECT_EQ(camera.GetFovy(), kQuarterTurn);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.3333334f); // kept
    EXPECT_EQ(camera.GetImpl()->view_dirty, 1u);

    motion.SetFrame(10.0f);
    EXPECT_EQ(camera.SetFromMotion(&motion, 0), 1);
    ExpectVector(camera.GetPosition(), 10, 0, 0);
    EXPECT_EQ(camera.GetAspect(), 2.0f);

    // The frame is not clamped.
    motion.AddFrame(5.0f);
    EXPECT_EQ(motion.GetFrame(), 15.0f);

    // A null motion is accepted. The call returns 1 and leaves the eye in place, so the result
    // does not tell whether a motion was applied.
    EXPECT_EQ(camera.SetFromMotion(nullptr, 0), 1);
    ExpectVector(camera.GetPosition(), 10, 0, 0);
}

// ApplyMotion changes the finished view matrix and not the look-at block. Its effect therefore
// lasts until the next change of placement makes the camera rebuild the view, and it has to be
// applied again after that.
TEST_F(ZeCameraTest, ApplyMotionMultipliesTheMotionsViewIntoACleanView) {
    const std::vector<unsigned char> file = CameraFile(true, true);
    ZeCameraMotion motion(file.data(), file.size());
    ASSERT_TRUE(motion.IsReady());
    motion.SetFrame(4.0f);

    // The motion's own view at frame 4, as a camera set from it has it.
    ZeCamera reference;
    reference.SetFromMotion(&motion, 0);
    const ZeMatrix* motion_view = reference.GetViewMatrix();

    // The camera looks along +X.
    ZeCamera camera;
    camera.SetPosition(0.0f, 0.0f, 0.0f);
    camera.SetTarget(10.0f, 0.0f, 0.0f);
    camera.SetUpVector(0.0f, 1.0f, 0.0f);
    const ZeVector p = Point(10, 0, 0);
    ZeVector v;
    // Besides checking the plain view, this request clears the dirty flag, so the motion is
    // applied to a matrix that is already built.
    ZeMatrixTransformPoint(&v, camera.GetViewMatrix(), &p);
    ExpectVector(&v, 0, 0, -10);

    EXPECT_EQ(camera.ApplyMotion(&motion), 1);
    EXPECT_EQ(camera.GetImpl()->view_dirty, 0u);
    // The camera's view first, then the motion's.
    const ZeVector in_view = Point(0, 0, -10);
    // At frame 4 the motion's eye is 4, 0, 0 and its target is 0, 0, -10, the very point used
    // here. It lands straight ahead at their distance, sqrt(16 + 100) or about 10.77.
    ZeVector expected;
    ZeMatrixTransformPoint(&expected, motion_view, &in_view);
    ZeMatrixTransformPoint(&v, camera.GetViewMatrix(), &p);
    ExpectVector(&v, expected.x, expected.y, expected.z);
    // The other order would land elsewhere.
    ZeVector other;
    // In the reverse order the point ends near 2.23, 0, -5.57 instead of 0, 0, -10.77. The two
    // differ by about 7.4, well over the bound of 1.
    ZeMatrixTransformPoint(&other, motion_view, &p);
    ZeMatrix plain;
    ZeMatrixIdentity(&plain);
    plain.Set(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1); // the view along +X
    ZeMatrixTransformPoint(&other, &plain, &other);
    EXPECT_GT(std::fabs(other.x - v.x) + std::fabs(other.z - v.z), 1.0f);
    // The block is untouched: the next change rebuilds the plain view.
    ExpectVector(camera.GetPosition(), 0, 0, 0);
    camera.SetTarget(20.0f, 0.0f, 0.0f);
    ZeMatrixTransformPoint(&v, camera.GetViewMatrix(), &p);
    ExpectVector(&v, 0, 0, -10);
    EXPECT_EQ(camera.ApplyMotion(nullptr), 1);
}

// A file may hold a motion and no camera. The container is then ready with a null camera pointer,
// and SetFromMotion leaves the camera at its default target 0, 0, 1.
TEST_F(ZeCameraTest, CameraMotionWithoutACameraOrWithBadData) {
    const std::vector<unsigned char> file = CameraFile(false, true);
    ZeCameraMotion motion(file.data(), file.size());
    ASSERT_TRUE(motion.IsReady());
    EXPECT_EQ(motion.GetPair()->camera, nullptr);
    EXPECT_NE(motion.GetMotionData(), nullptr);
    ZeCamera camera;
    EXPECT_EQ(camera.SetFromMotion(&motion, 0), 1);
    ExpectVector(camera.GetTarget(), 0, 0, 1);

    oxtest::DebugCapture capture;
    std::vector<unsigned char> bad = CameraFile(true, true);
    bad[8] = 0x7F; // the chunk count runs far past the file
    bad[9] = 0x7F;
    bad[12] = 0xF0; // and the data area starts outside it
    ZeCameraMotion broken(bad.data(), bad.size());
    EXPECT_FALSE(broken.IsReady());
    EXPECT_TRUE(broken.IsFailed());
    // A failed motion still answers its getters, with 0 and null, and may be passed to
    // SetFromMotion, which returns 1 for it as well.
    EXPECT_EQ(broken.GetEndFrame(), 0.0f);
    EXPECT_EQ(broken.GetMotionData(), nullptr);
    EXPECT_EQ(camera.SetFromMotion(&broken, 0), 1);

    // A camera record without its block is refused too.
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZCA);
    const uint32_t head[2] = {383, 0};
    writer.Append(head, sizeof(head));
    const std::vector<unsigned char> blockless = writer.Build();
    ZeCameraMotion refused(blockless.data(), blockless.size());
    EXPECT_TRUE(refused.IsFailed());
    EXPECT_FALSE(refused.IsReady());
}

// Compaction moves a motion's copy of its file; the motion follows it.
TEST_F(ZeCameraTest, CameraMotionFollowsItsDataWhenTheHeapIsCompacted) {
    // One manager can exist at a time, so the fixture's has to go before another is created over
    // this heap. The buffer and the heap object outlive the new manager, which is destroyed at the
    // end of the test body.
    ZeObjectManagerDestroy();
    alignas(64) static unsigned char area[65536];
    OxHeap heap(area, sizeof(area), 16);
    ASSERT_EQ(ZeObjectManagerCreate(&heap), 1);
    {
        // A block made before the motion's and freed again leaves room to move into.
        ZeScreen* filler = new ZeScreen;
        ASSERT_EQ(filler->AllocEmptyData(4096), 1);
        const std::vector<unsigned char> file = CameraFile(true, true);
        ZeCameraMotion motion(file.data(), file.size());
        ASSERT_TRUE(motion.IsReady());
        delete filler;
        const unsigned char* before = static_cast<unsigned char*>(motion.GetData());
        // The request takes effect by the frame end that follows. The old address serves for
        // comparison and must not be read after that.
        ZeObjectManagerRequestCompaction();
        ZeObjectManagerEndFrame();
        const unsigned char* data = static_cast<unsigned char*>(motion.GetData());
        ASSERT_NE(data, before);
        // The motion keeps pointers into its own data block, so a move of the block has to shift
        // them too. Both must fall inside the new block, and the camera set from the motion below
        // reads through them.
        for (const void* p : {motion.GetPair()->camera, motion.GetMotionData()}) {
            EXPECT_GE(static_cast<const unsigned char*>(p), data);
            EXPECT_LT(static_cast<const unsigned char*>(p), data + motion.GetDataSize());
        }
        EXPECT_EQ(motion.GetEndFrame(), 10.0f);
        ZeCamera camera;
        motion.SetFrame(3.0f);
        camera.SetFromMotion(&motion, 0);
        ExpectVector(camera.GetPosition(), 3, 0, 0);
    }
    // The inner scope has destroyed the motion while its manager was still there. A manager is
    // then created again because TearDown destroys one.
    ZeObjectManagerDestroy();
    ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
}

} // namespace
