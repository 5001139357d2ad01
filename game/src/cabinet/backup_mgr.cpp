#include "cabinet/backup_mgr.h"

#include <cstring>

CBackupMgr* g_pBackupMgr = nullptr;

void BackupMgr_Create(int32_t display_width, int32_t display_height) {
    if (g_pBackupMgr != nullptr) {
        return;
    }
    g_pBackupMgr = new CBackupMgr();
    g_pBackupMgr->display_width = display_width;
    g_pBackupMgr->display_height = display_height;
    g_pBackupMgr->aspect =
        display_height != 0 ? static_cast<float>(display_width) / static_cast<float>(display_height) : 0.0f;
}

void BackupMgr_Load() {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->loaded = 1;
    }
}

void BackupMgr_Service() {}

void BackupMgr_Destroy() {
    delete g_pBackupMgr;
    g_pBackupMgr = nullptr;
}

void BackupMgr_InitResetDate() {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->reset_date_initialised = 1;
    }
}

int32_t BackupMgr_GetCreditLimit() {
    return 0;
}

namespace {

constexpr int kOffsetGameMode = 16;
constexpr int kOffsetLanguage = 37;
constexpr int kOffsetJackpotSwitch = 68;

uint8_t g_settings[kBackupSettingsRecordSize] = {};

int32_t ReadWord(int offset) {
    int32_t value;
    std::memcpy(&value, g_settings + offset, sizeof(value));
    return value;
}

} // namespace

uint8_t* BackupMgr_GetSettingsRecord() {
    return g_settings;
}

int32_t BackupMgr_GetGameMode() {
    return ReadWord(kOffsetGameMode);
}

int32_t BackupMgr_GetRedemptionOption68() {
    return BackupMgr_GetGameMode() == 0 ? ReadWord(kOffsetJackpotSwitch) : 0;
}

int32_t BackupMgr_GetLanguage() {
    return g_settings[kOffsetLanguage];
}

int32_t BackupMgr_GetGameType() {
    return 0;
}
