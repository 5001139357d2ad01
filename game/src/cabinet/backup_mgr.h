// The game's backup-data manager: one instance behind a global pointer, made at program entry
// with the display size. This build holds the size and the loaded mark; it reads and writes no
// record yet. Main thread only.
#pragma once

#include <cstdint>

class CBackupMgr {
public:
    int32_t display_width = 0;
    int32_t display_height = 0;
    float aspect = 0.0f; // width / height
    int32_t loaded = 0;  // 1 after BackupMgr_Load
    int32_t reset_date_initialised = 0;
};

// Null before BackupMgr_Create and after BackupMgr_Destroy.
extern CBackupMgr* g_pBackupMgr;

// Creates the manager when there is none.
void BackupMgr_Create(int32_t display_width, int32_t display_height);
// Reads or resets the records; marks the manager loaded. Nothing without the manager.
void BackupMgr_Load();
// Saves changed records.
void BackupMgr_Service();
void BackupMgr_Destroy();
// Stores the reset date when none is stored.
void BackupMgr_InitResetDate();
// The working copy of the settings record (104 bytes); zero-filled until a load fills it, which
// this build does not yet do. Never null.
constexpr int kBackupSettingsRecordSize = 104;
uint8_t* BackupMgr_GetSettingsRecord();
// Game mode (settings offset 16): 0 redemption (tickets), other values no tickets.
int32_t BackupMgr_GetGameMode();
// The jackpot switch (settings offset 68) in redemption mode; 0 in the no-ticket mode.
int32_t BackupMgr_GetRedemptionOption68();
// The language (settings byte 37), 0..5.
int32_t BackupMgr_GetLanguage();
// The cabinet's game type: 0 (one type only).
int32_t BackupMgr_GetGameType();
// The credit ceiling of the region variant: 0.
int32_t BackupMgr_GetCreditLimit();
