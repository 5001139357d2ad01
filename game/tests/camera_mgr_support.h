// The camera control manager on the recording device at a fixed 60 Hz frame delta, with the
// script state, the camera table and a test bank of camera motions (bank 3, "se_test"):
//   entry 0: a clip from frame 0 to 20 whose eye moves along x from 10 to 30, looking at
//            (0, 0, -10);
//   entry 1: the same clip again (the next clip of a chain);
//   entry 2: an offset motion from frame 10 to 40;
//   entry 3: a file of another kind.
#pragma once

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_motion_writer.h"
#include "oxmere/ox_fileserver.h"
#include "render_test_support.h"
#include "rovane/rv_task.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "runner/camera_types.h"
#include "script_test_support.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_camera_motion.h"
#include "zerith/ze_container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace camera_mgr_test {

constexpr int kBank = 3;  // "se_test"

// A camera chunk file: a look-at camera at (eyeFrom, 0, 0) toward (0, 0, -10) and an "NZMC"
// motion from `start` to `end` moving the eye's x from eyeFrom to eyeTo.
inline std::vector<unsigned char> CameraMotionFile(float start, float end, float eyeFrom, float eyeTo) {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZCA);
    const uint32_t head[2] = {383, 0};
    const uint32_t at = writer.Append(head, sizeof(head));
    ZeCameraBlock block = {};
    block.fovy = 10922;
    block.aspect = 4.0f / 3.0f;
    block.near_z = 1.0f;
    block.far_z = 1000.0f;
    block.eye[0] = eyeFrom;
    block.target[2] = -10.0f;
    block.up[1] = 1.0f;
    const uint32_t blockAt = writer.Append(&block, sizeof(block));
    writer.SetPointer(at + 4, blockAt);
    kxMotionWriter motion(KX_MOTION_CAMERA | KX_MOTION_CLAMP, start, end);
    const kxMotionChannelDesc eyeX = {0x100, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, start, end, start, end};
    motion.AddChannel(eyeX, std::vector<kxKeyFloat>{{start, eyeFrom}, {end, eyeTo}});
    motion.Write(&writer, KX_TAG_NZMC);
    return writer.Build();
}

class CameraMgrTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        PauseMgr_Reset();
        DisplayModeResetForTest();
        CameraTableCreate();
        top = new RvTask(&system);
        mgr = CCamCtrlMgr::Create(top);
        ASSERT_NE(mgr, nullptr);
    }
    void TearDown() override {
        system.KillAllRoots();
        system.Sweep();
        if (bankLoaded) {
            DataMgr_FreeAllAndWait();
            DataMgr_Exit();
            JobMgr_Delete();
            OxFileServerUnassign("data+");
            OxFileServerDestroy();
            std::remove((folder + "/se_test.bnk").c_str());
            std::remove(folder.c_str());
        }
        CameraTableDestroy();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        DisplayModeResetForTest();
        PauseMgr_Reset();
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }

    // Writes and loads the test bank.
    void LoadBank() {
        char name[] = "/tmp/camera_mgr_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (folder + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
        bankLoaded = true;
        static const char kNote[] = "cell data";
        DataBankWriter writer;
        writer.AddFile(0, DATABANK_TAG_ZCAM, CameraMotionFile(0.0f, 20.0f, 10.0f, 30.0f));
        writer.AddFile(0, DATABANK_TAG_ZCAM, CameraMotionFile(0.0f, 20.0f, 10.0f, 30.0f));
        writer.AddFile(0, DATABANK_TAG_ZCAM, CameraMotionFile(10.0f, 40.0f, 0.0f, 0.0f));
        writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote));
        const std::vector<unsigned char> image = writer.Write();
        std::ofstream out(folder + "/se_test.bnk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        out.close();
        DataMgr_RequestLoad(kBank, 0);
        for (int frame = 0; frame < 1000; ++frame) {
            const int result = DataMgr_FrameStep();
            FrameServices();
            if (result == 0) {
                break;
            }
        }
        ASSERT_TRUE(DataMgr_IsBankLoaded(kBank));
    }

    // One game frame of the cameras: the motion clocks, then the manager's update.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            CameraUpdateControl();
            mgr->Update();
        }
    }
    ZeCamera* Camera() const { return CameraTableGetCamera(CAM_ID_Game); }
    void Place(float x, float y, float z, float tx, float ty, float tz) {
        Camera()->SetPosition(x, y, z);
        Camera()->SetTarget(tx, ty, tz);
        Camera()->SetUpVector(0.0f, 1.0f, 0.0f);
    }
    ZeVector Position() const {
        ZeVector v;
        Camera()->CopyPosition(&v);
        return v;
    }
    ZeVector Target() const {
        ZeVector v;
        Camera()->CopyTarget(&v);
        return v;
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    RvTaskSystem system;
    RvTask* top = nullptr;
    CCamCtrlMgr* mgr = nullptr;
    std::string folder;
    bool bankLoaded = false;
};

inline void ExpectNear(const ZeVector& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace camera_mgr_test
