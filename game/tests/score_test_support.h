// A score task on the test clock: settings zeroed (score play unless a test says otherwise), 60
// frames a second with a frame delta of 1, the common sprite bank loaded (without files), a
// script state for the point parameters and a backup manager for the rankings.
#pragma once

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/job_mgr.h"
#include "app/pause_mgr.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "oxmere_testing/capture.h"
#include "platform/os.h"
#include "rovane/rv_task.h"
#include "runner/character.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

class ScoreTest : public ::testing::Test {
protected:
    static constexpr uint64_t kMs = 1000000;  // test-clock ticks per millisecond
    static constexpr int kGameModeOffset = 16;
    static constexpr int kLivesOffset = 20;
    static constexpr int kFlatTicketsOffset = 48;

    void SetUp() override {
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        std::memset(BackupMgr_GetRankingRecord(), 0, kBackupRankingRecordSize);
        SetSetting(kGameModeOffset, 1);
        plat::TestClockSet(1000000000000ull);
        OxStopwatchInit0();
        OxStopwatchStart0();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        PauseMgr_Init();
        ScriptMgr_Init();
        JobMgr_Init();
        DataMgr_Init();
        DataMgr_RequestLoad(45, 1);
        for (int i = 0; i < 2000 && DataMgr_FrameStep() != 0; ++i) {
        }
        BackupMgr_Create(640, 480);
        m_system = std::make_unique<RvTaskSystem>();
        m_root = new RvTask(m_system.get());
    }
    void TearDown() override {
        DestroyScore();
        delete m_gameMgr;
        m_gameMgr = nullptr;
        m_system.reset();
        delete m_runner;
        m_runner = nullptr;
        BackupMgr_Destroy();
        DataMgr_Exit();
        JobMgr_Delete();
        ScriptMgr_Exit();
        PauseMgr_Init();
        FrameTimer_Exit();
        plat::TestClockClear();
        OxStopwatchInit0();  // back on the monotonic clock
        OxStopwatchStart0();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        std::memset(BackupMgr_GetRankingRecord(), 0, kBackupRankingRecordSize);
    }

    static void SetSetting(int offset, int32_t value) {
        std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
    }
    static void Run(const std::string& lua) { ASSERT_TRUE(ScriptMgr_RunString(lua)) << lua; }

    // A built score task with scoring and the clock on.
    CScore* MakeScore(bool enable = true) {
        m_score = new CScore(m_root);
        m_score->PreUpdate();
        EXPECT_TRUE(m_score->IsBuilt());
        if (enable) Score_Enable();
        return m_score;
    }
    void DestroyScore() {
        if (m_score != nullptr) {
            delete m_score;
            m_score = nullptr;
        }
    }
    // One update after `ms` milliseconds of the clock.
    void Frame(uint64_t ms = 16) {
        plat::TestClockAdvance(ms * kMs);
        m_score->Update();
    }
    CGameMgr* MakeGameMgr() {
        m_gameMgr = new CGameMgr(m_root);
        return m_gameMgr;
    }
    Character* Runner() {
        if (m_runner == nullptr) m_runner = new Character(false, 0);
        return m_runner;
    }

    oxtest::DebugCapture m_capture;
    std::unique_ptr<RvTaskSystem> m_system;
    RvTask* m_root = nullptr;
    CScore* m_score = nullptr;
    Character* m_runner = nullptr;
    CGameMgr* m_gameMgr = nullptr;
};
