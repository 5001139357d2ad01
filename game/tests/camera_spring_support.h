// A runner on a hand-built run with the camera table and the camera control manager up, and the
// set-piece run: a straight, a three-knot loop piece carrying four guide points ("cam_brisko"),
// four key poses ("cam_transform") and end frame 2, written and read back through the piece
// files, then another straight.
#pragma once

#include "app/display_mode.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "runnertrack_support.h"
#include "track/track_piece.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"

#include <string>

namespace camera_spring_test {

using namespace track_testing;

// The loop piece: 40 units along +z; guide points at z = 5, 15, 25, 35 on the centre line, key
// poses 3 to the side and 2 above them, the last two turned.
inline std::unique_ptr<TrackPiece> MakeLoopPiece(int32_t endFrame = 2) {
    auto piece = MakePiece({V(0.0f, 0.0f, 0.0f), V(0.0f, 0.0f, 20.0f), V(0.0f, 0.0f, 40.0f)},
                           TRACK_SHAPE_SET_PIECE_LOOP);
    auto* block = new TrackCameraBlock;
    block->count = 4;
    block->endFrame = endFrame;
    block->characterKeys = new TrackCameraKey[4];
    block->transformKeys = new TrackCameraKey[4];
    for (int i = 0; i < 4; ++i) {
        const float z = 5.0f + 10.0f * float(i);
        block->characterKeys[i] = TrackCameraKey{ZeVector{0.0f, 0.0f, z, 0.0f}, ZeVector{0.0f, 0.0f, 0.0f, 0.0f}};
        block->transformKeys[i] = TrackCameraKey{ZeVector{3.0f, 2.0f, z, 0.0f},
                                                 ZeVector{0.0f, i >= 2 ? 30.0f : 0.0f, 0.0f, 0.0f}};
    }
    piece->cameras = block;
    return piece;
}

class CameraRunTest : public runnertrack_test::RunnerTrackTest {
protected:
    void SetUp() override {
        RunnerTrackTest::SetUp();
        DisplayModeResetForTest();
        ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
        CameraTableCreate();
        top = new RvTask(&system);
        mgr = CCamCtrlMgr::Create(top);
        ASSERT_NE(mgr, nullptr);
    }
    void TearDown() override {
        system.KillAllRoots();
        system.Sweep();
        CameraTableDestroy();
        ZeObjectManagerDestroy();
        DisplayModeResetForTest();
        RunnerTrackTest::TearDown();
    }
    ZeCamera* GameCamera() const { return CameraTableGetCamera(CAM_ID_Game); }
    // Puts the runner's body (and so its joints) at the point.
    void PlaceRunner(float x, float y, float z) {
        bodyNode->SetPosition(ZeVector{x, y, z, 1.0f});
        bodyNode->UpdateWorldMatrix();
    }
    // A runner with a body at the origin, facing +z.
    void StartRunner(float speed = 0.0f) {
        Start(speed);
        GiveBody();
        PlaceRunner(0.0f, 0.0f, 0.0f);
    }

    RvTaskSystem system;
    RvTask* top = nullptr;
    CCamCtrlMgr* mgr = nullptr;
};

} // namespace camera_spring_test
