// An attract run under the mode controller on the test clock and the recording device: the score
// task's settings and services, the frame timer, the game framework, the environment table, the
// sound manager with its sixteen effect banks at full volume, the ticket queue and a controller.
// Frames run in the program's order. Shared by the demo, tutorial and boss demo tests.
#pragma once

#include "app/data_mgr.h"
#include "bank_folder_support.h"
#include "cabinet/dev_input.h"
#include "input_support.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "cabinet/ticket.h"
#include "env_table_support.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "score_test_support.h"
#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "sound_support.h"
#include "ui/ui_mgr.h"

#include "platform/os.h"
#include "zerith/ze_env.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace attract {

// How often the stop log holds handles 1 to 15 in a row.
inline int SilencedRuns() {
    const std::vector<int32_t>& log = QeSePackage_StopsReceived();
    int found = 0;
    for (size_t i = 0; i + 15 <= log.size(); ++i) {
        bool run = true;
        for (int32_t h = 1; h <= 15 && run; ++h) run = log[i + size_t(h - 1)] == h;
        found += run ? 1 : 0;
    }
    return found;
}

class AttractRunTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        // The frame timer measures its frames on channel 1 of the test clock.
        OxStopwatchInit1();
        FrameTimer_Init(kFrameTimerGameConfig);
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        SoundTest_Init();
        for (int slot = 0; slot < 16; ++slot) {
            g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
            g_pSoundMgr->m_fSeBankVolume[slot] = 1.0f;
        }
        SetSetting(28, 4); // attract-mode sounds at full volume
        TicketQueue_Create();
        ASSERT_NE(ModeCtrl_Create(m_system.get()), nullptr);
    }
    void TearDown() override {
        ModeCtrl_Destroy();
        m_system.reset();
        envtest::DestroyEnvTable();
        DataMgr_FreeAllAndWait();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        TicketQueue_Destroy();
        SoundTest_Exit();
        QeSePackage_ClearReceived();
        GameSpeed = 1.0f;
        ScoreTest::TearDown();
        OxStopwatchInit1();
        if (!m_bankFolder.empty()) {
            OxFileServerDestroy();
            std::filesystem::remove_all(m_bankFolder);
            m_bankFolder.clear();
        }
    }
    // Loads the generated banks of fs/bank through a temporary folder served as "data+" (the
    // folder is made on first use and goes with the test).
    void LoadGeneratedBanks(std::initializer_list<int> banks) {
        if (m_bankFolder.empty()) {
            ASSERT_NO_FATAL_FAILURE(banktest::MountTempDataFolder("/tmp/attract_run_XXXXXX", m_bankFolder));
        }
        ASSERT_NO_FATAL_FAILURE(banktest::LoadGeneratedBanks(m_bankFolder, banks));
    }

    // One frame of the program's order: the frame wait on the test clock (the clock moves on by
    // the shortest frame the timer allows: 1/30 s once a mode runs), the stage script, the task
    // passes, the sweep, then the bank queue.
    void Frame() {
        uint32_t units = FrameTimer_GetSavedConfig().minimum;
        if (g_FrameTimer->IsPending() && g_FrameTimer->GetPendingConfig().minimum > units) {
            units = g_FrameTimer->GetPendingConfig().minimum;
        }
        plat::TestClockAdvance(uint64_t(units) * kFrameTimerUnitMicroseconds * 1000ull);
        FrameTimer_Wait();
        ScriptMgr_FrameStep();
        m_system->RunPreUpdate();
        m_system->RunUpdate();
        m_system->RunDraw();
        m_system->RunLateUpdate();
        m_system->Sweep();
        ZeEnvEndFrameAll();
        DataMgr_FrameStep();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Loads `bank` from the sample data folder through the request queue.
    static void LoadBank(int bank) {
        DataMgr_RequestLoad(bank, 1);
        for (int i = 0; i < 2000 && DataMgr_FrameStep() != 0; ++i) {
        }
        ASSERT_TRUE(DataMgr_IsBankLoaded(bank)) << bank;
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string m_bankFolder;
};

// The same with the operator input over pushed SDL events: the keyboard server and the game's
// readers (keyboard, pads, mouse), read at the start of each KeyFrame.
class AttractKeysTest : public AttractRunTest {
protected:
    void SetUp() override {
        AttractRunTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&m_window);
        OxKeybdServerSetWindow(&m_window);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
    }
    void TearDown() override {
        AttractRunTest::TearDown();
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // A frame with the keyboard and the mouse read first.
    void KeyFrame() {
        OxKeybdServerTick();
        DevInput_Update();
        Frame();
    }
    // A key down for one frame, then up for one.
    void Tap(SDL_Scancode key) {
        inputtest::PushKey(key, true);
        KeyFrame();
        inputtest::PushKey(key, false);
        KeyFrame();
    }

    int m_window = 0;
};

} // namespace attract
