// The stage-background tests' world: the rendering library on a recording device, the script
// manager with the binding table, a 60 Hz frame timer, a physics world, the scene manager (which
// brings the background manager) under a task tree, the cabinet's backup records and the sample
// background bank (24) loaded from the generated data folder.
#pragma once

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_fileserver.h"
#include "render/env_mgr.h"
#include "rovane/rv_task.h"
#include "scene/dynamics_world.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "zerith/ze_container.h"

#include "bank_folder_support.h"
#include "render_test_support.h"
#include "script_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace stagebg {

constexpr int kBank = 24;

class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

class BackgroundWorld : public ScriptTest {
protected:
    void SetUp() override {
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        ScriptTest::SetUp();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        world = new PhysicsWorld();
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, "../fs/bank/", OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
        BackupMgr_Create(640, 480);
        system = std::make_unique<RvTaskSystem>();
        root = new RootTask(system.get());
        ASSERT_NE(SceneMgr::Create(root), nullptr);
        ASSERT_NE(g_pBackgroundMgr, nullptr);
        ASSERT_NE(SceneGetRootNode(), nullptr);
    }
    void TearDown() override {
        system.reset();
        DynamicsWorldFlushRemovals();
        BackupMgr_Destroy();
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        delete world;
        world = nullptr;
        FrameTimer_Exit();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        ScriptTest::TearDown();
    }
    // Loads the sample bank of that number; answers whether it is loaded.
    static bool LoadBank(int bank) {
        DataMgr_RequestLoad(bank, 0);
        banktest::StepDataMgrUntilIdle();
        return DataMgr_IsBankLoaded(bank);
    }
    // Runs the text; answers whether it ran without an error (the error text in TEST_ERROR).
    static bool Run(const std::string& body) { return Succeeds(body); }
    // Whether the last failed Run reported the text.
    static bool ErrorHas(const std::string& text) {
        return Succeeds("assert(string.find(tostring(TEST_ERROR), [[" + text + "]], 1, true))");
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    PhysicsWorld* world = nullptr;
    std::unique_ptr<RvTaskSystem> system;
    RootTask* root = nullptr;
};

} // namespace stagebg
