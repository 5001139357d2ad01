// The end-of-game widgets over the sample banks 46, 88 and 101: the banks loaded, the sound system
// up with every cue recorded by its id, the backup settings zeroed with a play kind to choose, and
// one 60 Hz frame per tick.
#pragma once

#include "hud45_support.h"
#include "sample_endgame.h"

#include "cabinet/backup_mgr.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "sound_support.h"

#include <cstring>
#include <vector>

namespace endgametest {

class EndGameTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        SoundTest_Init();
        SoundTest_ClearFilters();
        for (int slot = 0; slot < 16; ++slot) g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
        BackupMgr_Create(1080, 1920);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        SetGameMode(1);
        for (int bank : {46, 88, 101}) ASSERT_TRUE(LoadSampleBank(bank)) << bank;
        QeSePackage_ClearReceived();
    }
    void TearDown() override {
        BackupMgr_Destroy();
        SoundTest_Exit();
        SpriteBankTest::TearDown();
    }
    // 1 arcade play, 0 redemption play.
    static void SetGameMode(int32_t mode) { std::memcpy(BackupMgr_GetSettingsRecord() + 16, &mode, sizeof mode); }
    // The cues played since the last call, by id.
    static std::vector<int> TakeSE() {
        std::vector<int> out;
        for (const SoundRequest& r : QeSePackage_Received()) out.push_back(((r.cueSheetId - 100) << 16) | r.cueIndex);
        QeSePackage_ClearReceived();
        return out;
    }
    // The volume `cue` plays at when asked for volume 1.0, as the sound system records it.
    static float FullVolume(int cue) {
        QeSePackage_ClearReceived();
        SoundMgr_PlaySE(cue, 1.0f);
        const float volume = QeSePackage_Received().empty() ? -1.0f : QeSePackage_Received().back().volume;
        QeSePackage_ClearReceived();
        return volume;
    }
    // The volume of the last cue played; -1 for none.
    static float LastVolume() {
        return QeSePackage_Received().empty() ? -1.0f : QeSePackage_Received().back().volume;
    }
    // The end-game picture a player's first record shows; -1 for none.
    static int32_t PictureOf(const CTsPlayer& player) {
        const Tessaly::CDrawRecord* record = player.GetDrawRecord(0);
        if (record == nullptr || !record->written) return -1;
        return int32_t(std::floor(record->rect.left * float(fsgen::kEgPictureCount)));
    }
    static int Count(const std::vector<int>& cues, int cue) {
        int n = 0;
        for (int c : cues) n += c == cue ? 1 : 0;
        return n;
    }
};

} // namespace endgametest
