#include "cabinet/backup_mgr.h"

#include "cabinet/backup_internal.h"

#include "app/my_app.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"

#include <cstring>

CBackupMgr* g_pBackupMgr = nullptr;

namespace {

uint8_t g_settings[kBackupSettingsRecordSize] = {};
uint8_t g_bookkeeping[kBackupBookkeepingRecordSize] = {};
uint8_t g_ranking[kBackupRankingRecordSize] = {};

} // namespace

void BackupMgr_GetFirstPair(int32_t* width, int32_t* height) {
    const bool known = g_pBackupMgr != nullptr && g_pBackupMgr->display_width > 0 && g_pBackupMgr->display_height > 0;
    if (width != nullptr) *width = known ? g_pBackupMgr->display_width : 1080;
    if (height != nullptr) *height = known ? g_pBackupMgr->display_height : 1920;
}

void BackupMgr_Create(int32_t display_width, int32_t display_height) {
    if (g_pBackupMgr != nullptr) {
        return;
    }
    g_pBackupMgr = new CBackupMgr();
    g_pBackupMgr->display_width = display_width;
    g_pBackupMgr->display_height = display_height;
    g_pBackupMgr->aspect =
        display_height != 0 ? static_cast<float>(display_width) / static_cast<float>(display_height) : 0.0f;
    // The bookkeeping and ranking copies start zeroed with the manager; the settings copy is left
    // as it is until a load fills it.
    std::memset(g_bookkeeping, 0, sizeof(g_bookkeeping));
    std::memset(g_ranking, 0, sizeof(g_ranking));
}

void BackupMgr_Load() {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->loaded = 1;
    }
}

void BackupMgr_Service() {
    if (g_pBackupMgr == nullptr || g_pBackupMgr->loaded == 0) {
        return;
    }
    // No device behind the records yet: a write request is taken as done.
    g_pBackupMgr->bookkeeping_dirty = 0;
    g_pBackupMgr->ranking_dirty = 0;
}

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
    // The region variant from the STATIC record's region byte: 2, 4 and 8 give variants 1 to 3,
    // any other value variant 0; before the application is initialised, or without platform
    // data, variant 1. Variant 0 holds 9 credits, the others 24.
    int32_t variant = 1;
    const ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    if (IsAppInitialized() && block != nullptr) {
        const uint8_t region = block->static_record[KC_SYSDATA_STATIC_REGION];
        variant = region == 2 ? 1 : region == 4 ? 2 : region == 8 ? 3 : 0;
    }
    return variant == 0 ? 9 : 24;
}

uint8_t* BackupMgr_GetSettingsRecord() {
    return g_settings;
}

uint8_t* BackupMgr_GetBookkeepingRecord() {
    return g_bookkeeping;
}

uint8_t* BackupMgr_GetRankingRecord() {
    return g_ranking;
}

void BackupMgr_RequestBookkeepingWrite() {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->bookkeeping_dirty = 1;
    }
}

void BackupMgr_RequestRankingWrite() {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->ranking_dirty = 1;
    }
}

namespace {

constexpr int kOffsetGameMode = 16;
constexpr int kOffsetLives = 20;
constexpr int kOffsetNameEntry = 24;
constexpr int kOffsetAttractVolume = 28;
constexpr int kOffsetCreditDisplay = 32;
constexpr int kOffsetLanguage = 37;
constexpr int kOffsetAutoStart = 40;
constexpr int kOffsetRandomSelect = 44;
constexpr int kOffsetFlatTickets = 48;
constexpr int kOffsetMercyTickets = 52;
constexpr int kOffsetTicketLimit = 56;
constexpr int kOffsetPayDuringGame = 60;
constexpr int kOffsetTicketsWithFreePlay = 64;
constexpr int kOffsetJackpotSwitch = 68;
constexpr int kOffsetJackpotIncrease = 72;
constexpr int kOffsetJackpotMinimum = 76;
constexpr int kOffsetJackpotMaximum = 80;
constexpr int kOffsetJackpotDraw = 84;
constexpr int kOffsetCreditPrice = 88;
constexpr int kOffsetTicketValue = 92;
constexpr int kOffsetTicketUnit = 96;
constexpr int kOffsetPayoutPercentage = 100;

constexpr uint32_t kNoTicketJackpotIndex = 21;

constexpr int32_t kJackpotTable[] = {25,  50,  75,  100, 150, 200, 250, 300, 350, 400, 450,
                                     500, 550, 600, 650, 700, 750, 800, 850, 900, 950, 1000};
constexpr int32_t kLimitTable[] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
constexpr int32_t kUnitTable[] = {1, 2};
constexpr int32_t kTicketValueTable[] = {1, 2, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
constexpr int32_t kPercentageTable[] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80};

uint32_t ReadWord(int offset) {
    uint32_t value;
    std::memcpy(&value, g_settings + offset, sizeof(value));
    return value;
}

// A damaged or foreign record may hold any index: it reads the nearest end of the table.
template <size_t N> int32_t Lookup(const int32_t (&table)[N], uint32_t index) {
    return table[index < N ? index : N - 1];
}

bool Exists() {
    return g_pBackupMgr != nullptr;
}

int32_t Setting(int offset) {
    return Exists() ? static_cast<int32_t>(ReadWord(offset)) : 0;
}

int32_t RedemptionSetting(int offset) {
    return Exists() && BackupMgr_GetGameMode() == 0 ? static_cast<int32_t>(ReadWord(offset)) : 0;
}

int32_t JackpotBound(int offset) {
    if (!Exists()) {
        return 0;
    }
    return Lookup(kJackpotTable, BackupMgr_GetGameMode() == 0 ? ReadWord(offset) : kNoTicketJackpotIndex);
}

} // namespace

int32_t BackupMgr_GetGameMode() {
    return static_cast<int32_t>(ReadWord(kOffsetGameMode));
}

int IsRedemptionMode() {
    return BackupMgr_GetGameMode() == 0 ? 1 : 0;
}

int BackupMgr_IsRedemption() {
    return Exists() && BackupMgr_GetGameMode() == 0 ? 1 : 0;
}

int32_t BackupMgr_GetRedemptionOption68() {
    return BackupMgr_GetGameMode() == 0 ? static_cast<int32_t>(ReadWord(kOffsetJackpotSwitch)) : 0;
}

int32_t BackupMgr_GetLanguage() {
    return g_settings[kOffsetLanguage];
}

int32_t BackupMgr_GetGameType() {
    return 0;
}

int32_t BackupMgr_GetOption20() {
    return Setting(kOffsetLives);
}

int32_t BackupMgr_GetNameEntrySwitch() {
    return Setting(kOffsetNameEntry);
}

int32_t BackupMgr_GetAttractVolume() {
    return Setting(kOffsetAttractVolume);
}

int32_t BackupMgr_GetCreditDisplaySwitch() {
    return Setting(kOffsetCreditDisplay);
}

int32_t BackupMgr_GetAutoStartSwitch() {
    return Setting(kOffsetAutoStart);
}

int32_t BackupMgr_GetRandomSelectSwitch() {
    return Setting(kOffsetRandomSelect);
}

int32_t BackupMgr_GetRedemptionOption48() {
    return RedemptionSetting(kOffsetFlatTickets);
}

int32_t BackupMgr_GetMercyTickets() {
    return RedemptionSetting(kOffsetMercyTickets);
}

int32_t BackupMgr_GetTicketLimit() {
    return Exists() && BackupMgr_GetGameMode() == 0 ? Lookup(kLimitTable, ReadWord(kOffsetTicketLimit)) : 0;
}

int32_t BackupMgr_GetPayDuringGame() {
    return Setting(kOffsetPayDuringGame);
}

int32_t BackupMgr_GetRedemptionOption64() {
    return RedemptionSetting(kOffsetTicketsWithFreePlay);
}

int32_t BackupMgr_GetJackpotIncrease() {
    return Setting(kOffsetJackpotIncrease);
}

int32_t BackupMgr_GetBonusRangeLow() {
    return JackpotBound(kOffsetJackpotMinimum);
}

int32_t BackupMgr_GetBonusRangeHigh() {
    return JackpotBound(kOffsetJackpotMaximum);
}

int32_t BackupMgr_GetJackpotDrawSwitch() {
    return RedemptionSetting(kOffsetJackpotDraw);
}

float BackupMgr_GetCreditPrice() {
    // Index + 20 hundredths; the index is a full 32-bit word, so the sum is taken in 64 bits.
    return Exists() ? static_cast<float>(static_cast<uint64_t>(ReadWord(kOffsetCreditPrice)) + 20u) / 100.0f
                    : 0.0f;
}

float BackupMgr_GetTicketValue() {
    return Exists() ? static_cast<float>(Lookup(kTicketValueTable, ReadWord(kOffsetTicketValue))) / 1000.0f
                    : 0.0f;
}

int32_t BackupMgr_GetTicketTableValue() {
    return Exists() ? Lookup(kUnitTable, ReadWord(kOffsetTicketUnit)) : 0;
}

float BackupMgr_GetPayoutRate() {
    return Exists() ? static_cast<float>(Lookup(kPercentageTable, ReadWord(kOffsetPayoutPercentage))) / 100.0f
                    : 0.0f;
}

float BackupMgr_GetGameVolumeFactor() {
    return Exists() ? 1.0f : 0.0f;
}

float BackupMgr_GetGameVolumeFactorSe() {
    return Exists() ? 1.0f : 0.0f;
}

float BackupMgr_GetGameVolumeFactorVoice() {
    return Exists() ? 1.0f : 0.0f;
}

int32_t BackupMgr_GetZero() {
    return 0;
}

// Used by the bookkeeping rules: the ticket-value table value and the credit price in hundredths.
uint32_t BackupSettings_TicketValueUnits() {
    return static_cast<uint32_t>(Lookup(kTicketValueTable, ReadWord(kOffsetTicketValue)));
}

uint64_t BackupSettings_CreditPriceHundredths() {
    return static_cast<uint64_t>(ReadWord(kOffsetCreditPrice)) + 20u;
}
