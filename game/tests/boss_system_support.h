// A boss battle fixture: the script state, a task tree, the settings record with the game mode
// (word 16) and the redemption option (word 68), the frame timer at a fixed 60 Hz delta, and a log
// of the battle's events as a listener behind the boss's own (priority 3) sees them.
#pragma once

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"

#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace boss_system_test {

// Adds nothing to RvTask. It only gives the tests a concrete task to hang others under, as in
// BossBattleSystem::Create(root_).
class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// Each test gets a fresh task system and a fresh listener set. The battle itself is not created
// here: a test picks the mode with SetPlay and then creates it under root_.
class BossSystemTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The settings record outlives a single test, so its bytes are kept here and put back in
        // TearDown. Without that, a game mode set by one test would carry over into the next.
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        // The handler receives only the event's argument, not its name, so the template index
        // binds each name to its own function.
        EventDispatch::AddListener(kPlain[0], this, &BossSystemTest::OnNamed<0>, 3);
        EventDispatch::AddListener(kPlain[1], this, &BossSystemTest::OnNamed<1>, 3);
        EventDispatch::AddListener(kPlain[2], this, &BossSystemTest::OnNamed<2>, 3);
        EventDispatch::AddListener(kPlain[3], this, &BossSystemTest::OnNamed<3>, 3);
        EventDispatch::AddListener(kPlain[4], this, &BossSystemTest::OnNamed<4>, 3);
        EventDispatch::AddListener(kPlain[5], this, &BossSystemTest::OnNamed<5>, 3);
        EventDispatch::AddListener("OnBossBattlePhaseStart", this, &BossSystemTest::OnPhaseStart, 3);
        EventDispatch::AddListener("OnBossBattlePhaseEnd", this, &BossSystemTest::OnPhaseEnd, 3);
        EventDispatch::AddListener("BossMusicEnd", this, &BossSystemTest::OnMusicEnd, 3);
        EventDispatch::AddListener("GameMusicStart", this, &BossSystemTest::OnGameMusicStart, 3);
    }
    void TearDown() override {
        // The listeners go first, so events sent while the task tree comes down no longer reach
        // this fixture's log.
        EventDispatch::RemoveOwner(this);
        system_.reset();
        EXPECT_EQ(GetBossBattleSystem(), nullptr);
        EventDispatch::Clear();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }

    // The offset counts bytes, not words, and four bytes are written there. Nothing checks it
    // against the record's size.
    static void SetWord(int offset, int32_t value) {
        std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
    }
    // Mode 0 is redemption play. SetPlay(0, 1) means redemption with the option set.
    static void SetPlay(int32_t gameMode, int32_t option68) {
        SetWord(16, gameMode);
        SetWord(68, option68);
    }

    // The events without an argument go into the log as their names.
    static constexpr const char* kPlain[6] = {"OnBossBattleStart",      "OnBossBattleEnd",
                                              "OnBossBattleIntroStart", "OnBossBattleIntroEnd",
                                              "OnBossBattleOutroStart", "OnBossBattleOutroEnd"};
    template <int N>
    void OnNamed(void*) {
        log.push_back(kPlain[N]);
    }
    // The argument must point to the int32_t phase index; index 2 is logged as "start 2".
    void OnPhaseStart(void* arg) { log.push_back("start " + std::to_string(*static_cast<int32_t*>(arg))); }
    void OnPhaseEnd(void* arg) { log.push_back("end " + std::to_string(*static_cast<int32_t*>(arg))); }
    // The value goes into its own list, so the log can be compared by order alone.
    void OnMusicEnd(void* arg) {
        musicEndSeen.push_back(*static_cast<float*>(arg));
        log.push_back("BossMusicEnd");
    }
    void OnGameMusicStart(void* arg) {
        gameMusicSeen.push_back(*static_cast<float*>(arg));
        log.push_back("GameMusicStart");
    }

    uint8_t saved_[kBackupSettingsRecordSize];
    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
    std::vector<std::string> log;
    std::vector<float> musicEndSeen;
    std::vector<float> gameMusicSeen;
};

}  // namespace boss_system_test
