// The mode controller over the sample screen and UI banks on the recording device: the backup
// settings zeroed, the pause, sound and ticket managers up, frames of the whole task tree.
#pragma once

#include "hud45_support.h"

#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "sample_screens.h"
#include "sound/sound_mgr.h"
#include "ui/ui_mgr.h"

#include <cstring>

#include "sound_support.h"

namespace screens47 {

using hud45::SpriteBankTest;

class ScreenModeTest : public SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        PauseMgr_Init();
        SoundTest_Init();
        SoundTest_ClearFilters();
        TicketQueue_Create();
        TicketMgr_Create();
        for (int bank : {45, 46, 68}) {
            ASSERT_TRUE(LoadSampleBank(bank)) << bank;
        }
        for (int bank : {5, 6, 54, 75, 82}) {
            ASSERT_TRUE(LoadBank(bank, fsgen::ScreenBankImage(bank))) << bank;
        }
        ASSERT_NE(ModeCtrl_Create(&system), nullptr);
        FrameTimer_SetFps(60); // the controller sets frame limits; the tests step whole frames
    }
    void TearDown() override {
        if (RvTask* screen = ModeCtrl_GetModeTask()) screen->Kill();
        ModeCtrl_Destroy();
        system.Sweep();
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        SoundTest_Exit();
        BackupMgr_Destroy();
        SpriteBankTest::TearDown();
    }
    void Frame() {
        Tick();
        DataMgr_FrameStep();
        FrameServices();
        system.RunPreUpdate();
        system.RunUpdate();
        system.RunDraw();
        system.RunLateUpdate();
        system.Sweep();
        ZeEnvEndFrameAll();
    }
    // Runs frames until `mode` has just been created; the UI manager's base widgets are built.
    bool EnterMode(int mode) {
        for (int i = 0; i < 400; ++i) {
            system.RunPreUpdate();
            if (ModeCtrl_GetMode() == mode && !ModeCtrl_IsPendingRequest() && ModeCtrl_GetModeTask() != nullptr &&
                g_CUIMgr != nullptr && g_CUIMgr->m_pCounterPanel != nullptr) {
                FrameTimer_SetFps(60);
                return true;
            }
            if (!ModeCtrl_IsPendingRequest() && ModeCtrl_GetMode() != mode) ModeCtrl_RequestMode(mode);
            system.RunUpdate();
            system.RunDraw();
            system.RunLateUpdate();
            system.Sweep();
            ZeEnvEndFrameAll();
        }
        return false;
    }
    // Frames until `task` has its pictures (its bank loaded); false after 200 frames.
    template <typename Screen> bool FramesUntilCreated(Screen* task) {
        for (int i = 0; i < 200 && !task->IsCreated(); ++i) {
            Frame();
        }
        return task->IsCreated();
    }
    bool NextModeAsked() const { return ModeCtrl_IsPendingRequest(); }
    // A 32-bit word of the settings record.
    static void SetSetting(int offset, uint32_t value) {
        std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
    }
    RvTaskSystem system;
};

} // namespace screens47
