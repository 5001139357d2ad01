// The screens of a game over the sample banks on the recording device: the backup settings
// zeroed, the pause, sound and script managers up with the score rules, a game manager, score and
// difficulty manager that stand beside the tested screens (their own updates never run, so the
// tests set their state), the sound requests read back by cue id.
#pragma once

#include "hud45_support.h"

#include "app/diff_mgr.h"
#include "app/game_mgr.h"
#include "app/pause_mgr.h"
#include "app/score.h"
#include "render/env_mgr.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/panel_mgr.h"
#include "sample_game_screens.h"
#include "sample_screens.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"

#include "cabinet/dev_input.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "rovane/rv_task.h"

#include "input_support.h"

#include <cstring>
#include <memory>
#include <vector>

#include "sound_support.h"

namespace screens48 {

struct Cue {
    int32_t id;
    float volume;
};

class GameScreenTest : public hud45::SpriteBankTest {
protected:
    static constexpr int kGameModeOffset = 16;

    void SetUp() override {
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        std::memset(BackupMgr_GetRankingRecord(), 0, kBackupRankingRecordSize);
        PauseMgr_Init();
        SoundTest_Init();
        SoundTest_ClearFilters();
        for (int slot = 0; slot < 16; ++slot) {
            g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
        }
        ScriptMgr_Init();
        for (int bank : {45, 46, 68}) {
            ASSERT_TRUE(LoadSampleBank(bank)) << bank;
        }
        for (int bank : {61, 89}) {
            ASSERT_TRUE(LoadBank(bank, fsgen::GameScreenBankImage(bank))) << bank;
        }
        ASSERT_TRUE(LoadBank(95, fsgen::ScreenBankImage(95)));
        // The game manager runs the rule scripts.
        m_gameMgr = new CGameMgr(m_sideRoot);
        m_diffMgr = new CDiffMgr(m_sideRoot);
        m_root = new RvTask(&m_system);
        QeSePackage_ClearReceived();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&m_window);
        OxKeybdServerSetWindow(&m_window);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        ASSERT_NE(CGameInput_Create(m_sideRoot), nullptr);
        ASSERT_NE(CPanelMgr_Create(m_sideRoot), nullptr);
    }
    void TearDown() override {
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        m_system.KillAllRoots();
        m_system.Sweep();
        m_system.ForceSweep();
        m_sideSystem.KillAllRoots();
        m_sideSystem.ForceSweep();
        ScriptMgr_Exit();
        SoundTest_Exit();
        PauseMgr_Init();
        BackupMgr_Destroy();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        std::memset(BackupMgr_GetRankingRecord(), 0, kBackupRankingRecordSize);
        SpriteBankTest::TearDown();
    }
    static void SetGameMode(int32_t mode) {
        std::memcpy(BackupMgr_GetSettingsRecord() + kGameModeOffset, &mode, sizeof mode);
    }
    // A built score task with scoring on and `left` hundredths of play time left.
    CScore* MakeScore(int32_t left) {
        auto* score = new CScore(m_sideRoot);
        score->PreUpdate();
        Score_Enable();
        score->m_uElapsedMs = uint64_t(SCORE_TIME_LIMIT - left) * 10u;
        return score;
    }
    // Keys go down or up before the next frame's keyboard tick.
    static void Key(SDL_Scancode key, bool down) { inputtest::PushKey(key, down); }
    // One frame with `key` going down in it, then one with it up.
    void Tap(SDL_Scancode key) {
        Key(key, true);
        Frame();
        Key(key, false);
        Frame();
    }
    // One 60 Hz frame of the tested tasks' passes; the queued sprite draws are dropped. Killed
    // tasks are kept until the test ends, so a test may still look at them.
    void Frame() {
        Tick();
        OxKeybdServerTick();
        FrameServices();
        m_system.RunPreUpdate();
        m_system.RunUpdate();
        m_system.RunDraw();
        m_system.RunLateUpdate();
        EndFrame();
    }
    // The sound effects requested since the last call, oldest first.
    static std::vector<Cue> Cues() {
        std::vector<Cue> cues;
        for (const SoundRequest& r : QeSePackage_Received()) {
            cues.push_back({(r.cueSheetId - 100) << 16 | r.cueIndex, r.volume});
        }
        QeSePackage_ClearReceived();
        return cues;
    }
    static int Count(const std::vector<Cue>& cues, int32_t id) {
        int n = 0;
        for (const Cue& c : cues) n += c.id == id;
        return n;
    }
    // The first corner (x, y) of every sprite quad that `draw` queues in the screen-sprite
    // environment, in draw order; the frame's work memory is given back afterwards.
    template <typename Draw> static std::vector<std::pair<float, float>> DrawnQuads(Draw draw) {
        draw();
        std::vector<std::pair<float, float>> quads = Quads();
        EndFrame();
        return quads;
    }
    // Drops the queued draws and starts a new frame of the rendering library's work memory.
    static void EndFrame() {
        ZeEnvEndFrameAll();
        ZeEndFrame();
        ZeBeginFrame();
    }
    static std::vector<std::pair<float, float>> Quads() {
        std::vector<std::pair<float, float>> origins;
        ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
        for (int32_t e = 0; env != nullptr && e < env->GetEntryCount(); ++e) {
            const auto* pass = static_cast<const ZeShaderPass*>(env->GetEntry(e)->GetUserData());
            for (const ZeShaderPassNode* node = pass != nullptr ? pass->first_node : nullptr; node != nullptr;
                 node = node->next) {
                const auto* in = static_cast<const ZeShaderPassTexturedVertex*>(node->vertices);
                for (int32_t q = 0; q + 4 <= node->count; q += 4) {
                    origins.emplace_back(in[q].x, in[q].y);
                }
            }
        }
        return origins;
    }
    // The picture of the game-screen strip a player's first record shows; -1 for none.
    static int32_t PictureOf(const CTsPlayer& player) {
        const Tessaly::CDrawRecord* record = player.GetDrawRecord(0);
        if (record == nullptr || !record->written) return -1;
        return int32_t(std::floor(record->rect.left * float(fsgen::kGsPictureCount)));
    }
    static bool Killed(const RvTask* t) { return t != nullptr && (t->GetTaskFlags() & RV_TASK_KILLED) != 0; }

    int m_window = 0;
    RvTaskSystem m_system;
    RvTaskSystem m_sideSystem; // never run
    RvTask* m_sideRoot = new RvTask(&m_sideSystem);
    RvTask* m_root = nullptr;
    CGameMgr* m_gameMgr = nullptr;
    CDiffMgr* m_diffMgr = nullptr;
};

} // namespace screens48
