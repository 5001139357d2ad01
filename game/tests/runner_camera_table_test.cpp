// The camera and view table on the portrait 1080 x 1920 display.
#include "runner/camera_table.h"

#include "app/display_mode.h"
#include "cabinet/cabinet_settings.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with no camera table and a fresh object manager. The display mode and the
// monitor setting are globals, so both are put back before and after every test, and a test that
// changes one cannot alter the sizes the next test expects.
class CameraTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayModeResetForTest();
        SetMonitorSetting(0);
        // A fatal failure here makes GoogleTest skip the test body, so no table is created without
        // an object manager.
        ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
    }
    void TearDown() override {
        // The table goes before the manager because destroying it hands its cameras and views to
        // that manager's release queue. A test that never made a table, or already destroyed it,
        // is fine here: the call just returns 0.
        CameraTableDestroy();
        ZeObjectManagerDestroy();
        SetMonitorSetting(0);
        DisplayModeResetForTest();
    }
};

struct Rect {
    float x0, y0, x1, y1;
};

Rect ViewOf(const ZeScreen* view) {
    Rect r{};
    view->GetViewport(&r.x0, &r.y0, &r.x1, &r.y1);
    return r;
}

Rect ScissorOf(const ZeScreen* view) {
    Rect r{};
    view->GetScissor(&r.x0, &r.y0, &r.x1, &r.y1);
    return r;
}

// The rectangle must start at the origin, so callers pass only the far corner, which then equals
// the width and height.
void ExpectRect(const Rect& r, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.x0, 0.0f);
    EXPECT_FLOAT_EQ(r.y0, 0.0f);
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
}

TEST_F(CameraTableTest, EveryObjectStartsAtItsDefaults) {
    SetMonitorSetting(1); // 1024 x 768 output for the post-mark and 2D layers
    CameraTableCreate();
    ASSERT_NE(g_pCameraTable, nullptr);
    for (int32_t id = 0; id < CAM_ID_COUNT; ++id) {
        SCOPED_TRACE(id);
        ZeCamera* camera = CameraTableGetCamera(id);
        ASSERT_NE(camera, nullptr);
        // 1080 / 1920 = 0.5625, the width over the height of the portrait display.
        EXPECT_FLOAT_EQ(camera->GetAspect(), 0.5625f);
        EXPECT_EQ(camera->GetFovy(), 8191);
        EXPECT_FLOAT_EQ(camera->GetNear(), 1.0f);
        EXPECT_FLOAT_EQ(camera->GetFar(), 10000.0f);
        const ZeVector* eye = camera->GetPosition();
        EXPECT_FLOAT_EQ(eye->y, 1.0f);
        EXPECT_FLOAT_EQ(eye->z, 10.0f);
        const ZeCameraBlock* block = camera->GetKxCamera();
        ASSERT_NE(block, nullptr);
        EXPECT_FLOAT_EQ(block->eye[2], 10.0f) << "the block was rebuilt from the position";
        EXPECT_FLOAT_EQ(block->up[1], 1.0f);

        ZeScreen* view = CameraTableGetView(id);
        ASSERT_NE(view, nullptr);
        ZeVector2 centre{};
        view->GetCenter(&centre);
        // The scissor stays at the full display for every id, even where the viewport below takes
        // the output size.
        ExpectRect(ScissorOf(view), 1080.0f, 1920.0f);
        // The id range is inclusive at both ends. Its views use the 1024 x 768 output with the
        // centre at half of it, 512 and 384; all other views keep the display's 540 and 960.
        if (id >= CAM_ID_GamePostMark && id <= CAM_ID_UIEnv) {
            ExpectRect(ViewOf(view), 1024.0f, 768.0f);
            EXPECT_FLOAT_EQ(centre.x, 512.0f);
            EXPECT_FLOAT_EQ(centre.y, 384.0f);
        } else {
            ExpectRect(ViewOf(view), 1080.0f, 1920.0f);
            EXPECT_FLOAT_EQ(centre.x, 540.0f);
            EXPECT_FLOAT_EQ(centre.y, 960.0f);
        }
    }
}

// The screen of the current row for every view, the output the setting selects for the 2D layers.
TEST_F(CameraTableTest, ViewsFollowTheCurrentRowAndTheOutputSetting) {
    // Row 27 is a 450 x 800 screen, which puts the game view's centre at 225, 400. Monitor setting
    // 2 gives the UI view a centre of 640, 384. Both are chosen before the table is created.
    SetDisplayModeIndex(27);
    SetMonitorSetting(2);
    CameraTableCreate();
    ZeVector2 centre{};
    CameraTableGetView(CAM_ID_Game)->GetCenter(&centre);
    EXPECT_FLOAT_EQ(centre.x, 225.0f);
    EXPECT_FLOAT_EQ(centre.y, 400.0f);
    CameraTableGetView(CAM_ID_UI)->GetCenter(&centre);
    EXPECT_FLOAT_EQ(centre.x, 640.0f);
    EXPECT_FLOAT_EQ(centre.y, 384.0f);
    // The UI view mixes two sources: its centre follows the output setting while its scissor
    // follows the screen of the current row.
    ExpectRect(ScissorOf(CameraTableGetView(CAM_ID_UI)), 450.0f, 800.0f);
    EXPECT_FLOAT_EQ(CameraTableGetCamera(CAM_ID_Game)->GetAspect(), 450.0f / 800.0f);
}

TEST_F(CameraTableTest, LookupsOutsideTheTableOrBeforeItGiveNone) {
    // No table exists yet, so even the valid ids 0, 8 and 51 give null, just like 52 and -1.
    for (int32_t id : {0, 8, 51, 52, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(CameraTableGetCamera(id), nullptr);
        EXPECT_EQ(CameraTableGetView(id), nullptr);
    }
    EXPECT_EQ(CameraTableDestroy(), 0);
    CameraTableCreate();
    // With a table, 51 is the last valid id and 52 the first one past it. Negative ids must be
    // refused as well as large ones.
    for (int32_t id : {52, -1, 1000, -52}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(CameraTableGetCamera(id), nullptr);
        EXPECT_EQ(CameraTableGetView(id), nullptr);
    }
    EXPECT_NE(CameraTableGetCamera(51), nullptr);
    EXPECT_EQ(CameraTableDestroy(), 1);
    EXPECT_EQ(g_pCameraTable, nullptr);
    // Destroying clears the global pointer, so an id that was valid a moment ago gives null again.
    EXPECT_EQ(CameraTableGetCamera(8), nullptr);
}

TEST_F(CameraTableTest, ASecondCreateKeepsTheTableAndItsObjects) {
    CameraTableCreate();
    CameraTable* table = g_pCameraTable;
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    ZeScreen* ui = CameraTableGetView(CAM_ID_UI);
    // A position unlike the default marks the camera, so a second create that reset it would show.
    game->SetPosition(5.0f, 6.0f, 7.0f);
    CameraTableCreate();
    EXPECT_EQ(g_pCameraTable, table);
    EXPECT_EQ(CameraTableGetCamera(CAM_ID_Game), game);
    EXPECT_EQ(CameraTableGetView(CAM_ID_UI), ui);
    EXPECT_FLOAT_EQ(game->GetPosition()->x, 5.0f) << "the objects are not reset either";
}

TEST_F(CameraTableTest, DestroyHandsEveryObjectToTheDeferredRelease) {
    const int64_t live_before = ZeObjectManagerCountLive();
    CameraTableCreate();
    // Each id owns one camera and one view, hence two live objects an id.
    EXPECT_EQ(ZeObjectManagerCountLive() - live_before, 2 * CAM_ID_COUNT);
    EXPECT_EQ(CameraTableDestroy(), 1);
    // The objects are counted as released at this point, which is the manager's deferred stage.
    EXPECT_EQ(ZeObjectManagerCountReleased(), 2 * CAM_ID_COUNT);
}

TEST_F(CameraTableTest, BindEnvStoresTheIdsCameraAndView) {
    CameraTableCreate();
    ZeEnv env(4);
    // The environment first gets another id's pair, so a refused bind that wrote null or a wrong
    // pointer would be noticed.
    ZeCamera* other_camera = CameraTableGetCamera(CAM_ID_Blur);
    ZeScreen* other_view = CameraTableGetView(CAM_ID_Blur);
    env.SetCamera(other_camera);
    env.SetScreen(other_view);

    for (int32_t id : {52, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(CameraTableBindEnv(&env, id), 0);
        EXPECT_EQ(env.GetCamera(), other_camera);
        EXPECT_EQ(env.GetScreen(), other_view);
    }
    EXPECT_EQ(CameraTableBindEnv(nullptr, CAM_ID_Game), 0);

    EXPECT_EQ(CameraTableBindEnv(&env, CAM_ID_Game), 1);
    EXPECT_EQ(env.GetCamera(), CameraTableGetCamera(CAM_ID_Game));
    EXPECT_EQ(env.GetScreen(), CameraTableGetView(CAM_ID_Game));
    // The environment lets go of both pointers before it leaves scope, while the table still holds
    // the camera and the view.
    env.SetCamera(nullptr);
    env.SetScreen(nullptr);
}

} // namespace
