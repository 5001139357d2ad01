// The background around the camera and the runner: a follow-camera part stays under the camera
// at its own height, the sky camera turns with the game camera from (0, eye y, 0) with an
// unbounded far plane, the reef grid is laid around the runner's cell and fades out at 210
// units, and the water height follows the selected cabinet zone.
#include "stage_background_support.h"

#include "kx/kx_math.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

using stagebg::BackgroundWorld;
using stagebg::kBank;

class StageBackgroundCamera : public BackgroundWorld {
protected:
    void SetUp() override {
        BackgroundWorld::SetUp();
        CameraTableCreate();
    }
    void TearDown() override {
        system.reset();
        CameraTableDestroy();
        BackgroundWorld::TearDown();
    }
};

TEST_F(StageBackgroundCamera, AFollowPartStaysUnderTheCameraAtItsHeight) {
    ASSERT_TRUE(LoadBank(kBank));
    ASSERT_NE(CCamCtrlMgr::Create(root), nullptr);
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(Run("BackgroundAdd(11, 24, 0, 5, 3, 8) BackgroundSetCameraPosXZEnable(11)"));
    CBackground* part = BackgroundGetPart(11);
    ASSERT_NE(part, nullptr);

    const float spots[][2] = {{30.0f, -20.0f}, {-4.0f, 120.0f}};
    for (const auto& spot : spots) {
        camera->SetPosition(spot[0], 50.0f, spot[1]);
        camera->SetTarget(spot[0], 50.0f, spot[1] - 10.0f);
        ZeVector eye;
        ASSERT_EQ(CameraGetPosition(&eye), 1);
        part->Play();
        part->Play(); // the override reaches the node matrices on the next pose
        ZeMatrix node0;
        part->GetNodeMatrix(&node0, 0);
        ZeMatrix parent;
        part->GetParentMatrix(&parent);
        ZeMatrix local, world;
        ZeMatrixMultiplyAffine(&local, &node0, &part->GetModelMatrix());
        ZeMatrixMultiplyAffine(&world, &local, &parent);
        EXPECT_NEAR(world.m[12], spot[0], 1e-3f);
        EXPECT_NEAR(world.m[13], 3.0f, 1e-3f) << "its own height";
        EXPECT_NEAR(world.m[14], spot[1], 1e-3f);
    }
}

TEST_F(StageBackgroundCamera, TheSkyCameraTurnsWithTheGameCameraFromTheAxis) {
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    ZeCamera* sky = CameraTableGetCamera(CAM_ID_GamePre);
    ASSERT_NE(game, nullptr);
    ASSERT_NE(sky, nullptr);
    game->SetPosition(30.0f, 12.0f, -40.0f);
    game->SetTarget(33.0f, 10.0f, -30.0f);
    BackgroundUpdateSkyCamera();
    ZeVector eye, target;
    sky->CopyPosition(&eye);
    sky->CopyTarget(&target);
    EXPECT_FLOAT_EQ(eye.x, 0.0f);
    EXPECT_FLOAT_EQ(eye.y, 12.0f);
    EXPECT_FLOAT_EQ(eye.z, 0.0f);
    EXPECT_FLOAT_EQ(target.x, 3.0f); // the game camera's direction from the sky eye
    EXPECT_FLOAT_EQ(target.y, 10.0f);
    EXPECT_FLOAT_EQ(target.z, 10.0f);
    EXPECT_EQ(sky->GetFar(), 3.4028235e38f);
}

TEST_F(StageBackgroundCamera, TheReefIsLaidAroundTheRunnersCellAndFadesAt210) {
    BackgroundReefCell cells[49];
    const ZeVector runner{95.0f, 4.0f, 0.0f, 1.0f};
    const int count = BackgroundComputeReef(runner, cells);
    ASSERT_GT(count, 0);
    ASSERT_LT(count, 49);

    // Columns 60 wide: the cell bases run from -60 to 300, centred on 120.
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < count; ++i) {
        const BackgroundReefCell& c = cells[i];
        const float base = 60.0f * float(c.cell % 7) - 60.0f;
        EXPECT_LE(std::fabs(c.position.x - base), 4.78f * 3.6f + 1e-3f) << c.cell;
        EXPECT_FLOAT_EQ(c.position.y, -38.0f);
        lowest = std::min(lowest, base);
        highest = std::max(highest, base);
        const float dx = c.position.x - runner.x, dz = c.position.z - runner.z;
        EXPECT_NEAR(c.fade, std::min(1.0f, 1.0f - (dx * dx + dz * dz) / 44100.0f), 1e-5f);
        EXPECT_GT(c.fade, 0.0f);
        EXPECT_GE(c.model, 0);
        EXPECT_LT(c.model, 3);
    }
    EXPECT_FLOAT_EQ((lowest + highest) / 2.0f, 120.0f);

    // Hand-worked cells on the runner's row: column 0 (entry 9) is drawn, column 6 (entry 3)
    // lies 213.6 units away and is left out.
    const BackgroundReefCell* near = nullptr;
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(cells[i].cell, 27) << "more than 210 units away";
        if (cells[i].cell == 21)
            near = &cells[i];
    }
    ASSERT_NE(near, nullptr);
    EXPECT_NEAR(near->position.x, -60.0f + 2.2f * 3.6f, 1e-3f);
    EXPECT_NEAR(near->position.z, -2.29f * 3.6f, 1e-3f);
    EXPECT_EQ(near->model, 1);
    EXPECT_EQ(near->angle, static_cast<int32_t>(270.0f * 182.04445f));

    // A cell's rock depends only on where the cell lies: moving the runner keeps the pattern.
    std::map<std::pair<int, int>, std::pair<int32_t, int32_t>> seen;
    for (int i = 0; i < count; ++i) {
        const auto key = std::make_pair(int(std::lround(cells[i].position.x * 100)),
                                        int(std::lround(cells[i].position.z * 100)));
        seen[key] = {cells[i].model, cells[i].angle};
    }
    int shared = 0;
    for (float x : {100.0f, 150.0f, -30.0f}) {
        const int moved = BackgroundComputeReef(ZeVector{x, 0.0f, 10.0f, 1.0f}, cells);
        for (int i = 0; i < moved; ++i) {
            const auto key = std::make_pair(int(std::lround(cells[i].position.x * 100)),
                                            int(std::lround(cells[i].position.z * 100)));
            auto found = seen.find(key);
            if (found != seen.end()) {
                ++shared;
                EXPECT_EQ(found->second.first, cells[i].model);
                EXPECT_EQ(found->second.second, cells[i].angle);
            }
        }
    }
    EXPECT_GT(shared, 10);
}

TEST_F(StageBackgroundCamera, TheWaterHeightFollowsTheSelectedZone) {
    ASSERT_NE(g_pBackupMgr, nullptr);
    const struct {
        int32_t zone;
        float height;
    } zones[] = {{0, -9.1f}, {1, -2.1f}, {2, -9.1f}, {3, 0.0f}, {5, 0.0f}};
    for (const auto& z : zones) {
        g_pBackupMgr->zone_selection[1] = z.zone;
        EXPECT_FLOAT_EQ(BackgroundGetWaterHeight(), z.height) << "zone " << z.zone;
        ASSERT_TRUE(Run("TEST_WATER = BackgroundGetWaterHeight()"));
        EXPECT_FLOAT_EQ(ScriptMgr_GetGlobalNumber("TEST_WATER"), z.height) << "zone " << z.zone;
    }
}

} // namespace
