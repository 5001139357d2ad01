// Sprite banks for the HUD tests: bank images written into a folder of the test's own, loaded
// through the bank manager on the recording device with the effect framework and the render
// environments up, and a 60 Hz test clock (one frame of delta per frame).
#pragma once

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "sample_sprites.h"
#include "ui/tessaly.h"
#include "zerith/ze_env.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace hud45 {

// The picture a record shows: the strip cell under its rectangle's left edge; -1 for none.
inline int32_t PictureOf(const Tessaly::CDrawRecord* record) {
    if (record == nullptr || !record->written) {
        return -1;
    }
    const float cells = float(fsgen::kPicCount);
    return int32_t(std::floor(record->rect.left * cells));
}

inline int32_t PictureOf(const CTsPlayer& player) { return PictureOf(player.GetDrawRecord(0)); }

// The first corner (x, y) of every quad the sprite draws queued in `env`, in draw order; entries
// without a shader pass are skipped.
inline std::vector<std::pair<float, float>> QuadOrigins(ZeEnv* env) {
    std::vector<std::pair<float, float>> origins;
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

class SpriteBankTest : public ::testing::Test {
protected:
    static constexpr uint64_t kMs = 1000000; // test-clock ticks per millisecond

    void SetUp() override {
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        plat::TestClockSet(1000000000000ull);
        OxStopwatchInit0();
        OxStopwatchStart0();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        EnvMgr_Create();
        char folder[] = "/tmp/hud45_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (m_folder + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
    }
    void TearDown() override {
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        for (const std::string& path : m_written) {
            std::remove(path.c_str());
        }
        std::remove(m_folder.c_str());
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        FrameTimer_Exit();
        plat::TestClockClear();
        OxStopwatchInit0();
        OxStopwatchStart0();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }
    // Writes `image` as bank `bank`'s file and loads it; false when it did not load.
    bool LoadBank(int bank, const std::vector<unsigned char>& image) {
        const std::string path = m_folder + "/" + DataMgr_GetBankName(bank) + ".bnk";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        out.close();
        m_written.push_back(path);
        DataMgr_RequestLoad(bank, 0);
        for (int frame = 0; frame < 2000; ++frame) {
            const int result = DataMgr_FrameStep();
            FrameServices();
            if (result == 0) {
                break;
            }
        }
        return DataMgr_IsBankLoaded(bank);
    }
    // The sample sprite bank `bank` (1, 45, 46, 53, 68, 81), or an empty bank for any other.
    bool LoadSampleBank(int bank) {
        std::vector<unsigned char> image = fsgen::SpriteBankImage(bank);
        return LoadBank(bank, image.empty() ? DataBankWriteEmpty() : image);
    }
    // Advances the test clock by one 60 Hz frame.
    static void Tick() { plat::TestClockAdvance(16 * kMs + kMs * 2 / 3); }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string m_folder;
    std::vector<std::string> m_written;
};

} // namespace hud45
