#include "cabinet/backup_mgr.h"

#include "cabinet/backup_internal.h"

#include "app/my_app.h"
#include "cabinet/jvs_glue.h"
#include "kclib/kc_lib.h"
#include "oxmere/ox_debug.h"

#include <cmath>
#include <cstring>

CBackupMgr* g_pBackupMgr = nullptr;

namespace {

uint8_t g_settings[kBackupSettingsRecordSize] = {};
uint8_t g_bookkeeping[kBackupBookkeepingRecordSize] = {};
uint8_t g_ranking[kBackupRankingRecordSize] = {};

constexpr const char kGameId[] = "VTBX";
constexpr uint32_t kDeviceEeprom = 1;
constexpr uint32_t kDeviceSram = 3;
constexpr uint64_t kBookkeepingPeriodMs = 2000;
constexpr int kReadRetries = 2;
constexpr uint32_t kReadRetryWaitMs = 10;
constexpr int kSettingsStampOffset = 36;
constexpr int kBookkeepingPowerOnOffset = 16;
constexpr uint8_t kUnstampedVariant = 255;

struct RecordPlace {
    uint32_t device;
    uint32_t first;
    uint32_t second;
    uint32_t size;
};
constexpr RecordPlace kPlaces[kBackupRecordCount] = {
    {kDeviceEeprom, 0x1000, 0x1100, kBackupSettingsRecordSize},
    {kDeviceSram, 0x4000, 0x4400, kBackupBookkeepingRecordSize},
    {kDeviceSram, 0x4800, 0x4C00, kBackupRankingRecordSize},
};

uint8_t* WorkingCopy(int record) {
    return record == kBackupRecordSettings      ? g_settings
           : record == kBackupRecordBookkeeping ? g_bookkeeping
                                                : g_ranking;
}

uint32_t GameIdWord() {
    return static_cast<uint32_t>(kGameId[0]) << 24 | static_cast<uint32_t>(kGameId[1]) << 16 |
           static_cast<uint32_t>(kGameId[2]) << 8 | static_cast<uint32_t>(kGameId[3]);
}

void Put32(uint8_t* image, int offset, uint32_t value) {
    std::memcpy(image + offset, &value, sizeof value);
}

void Put64(uint8_t* image, int offset, uint64_t value) {
    std::memcpy(image + offset, &value, sizeof value);
}

// The three default images. The image set is one per region variant; the four sets are alike.
struct DefaultImages {
    uint8_t settings[kBackupSettingsRecordSize] = {};
    uint8_t bookkeeping[kBackupBookkeepingRecordSize] = {};
    uint8_t ranking[kBackupRankingRecordSize] = {};

    DefaultImages() {
        const struct {
            int offset;
            uint32_t value;
        } settings_words[] = {{8, 1},   {20, 1}, {28, 4},  {68, 1}, {72, 1}, {76, 11},
                              {80, 21}, {84, 1}, {88, 80}, {92, 3}, {96, 0}, {100, 5}};
        for (const auto& w : settings_words) {
            Put32(settings, w.offset, w.value);
        }
        settings[kSettingsStampOffset] = kUnstampedVariant;

        Put32(bookkeeping, 8, 1);
        Put64(bookkeeping, 48, ~0ull); // shortest play: none yet

        Put32(ranking, 8, 1);
        BackupRanking_WriteDefaultTables(ranking);
        Put32(ranking, 676, 70);
        Put32(ranking, 680, 70);
    }
};

const DefaultImages& Defaults() {
    static const DefaultImages images;
    return images;
}

// Shared credit, service credits for all players, free play off, one coin unit per coin on both
// chute kinds, no bonus, one coin unit per credit, a cost of 1 credit for each play kind.
constexpr uint8_t kDefaultCreditConfig[32] = {0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};

// Height / width against the known display shapes; the first within 1e-10 names the class.
int32_t AspectClass(int32_t width, int32_t height) {
    if (width == 0) {
        return -1;
    }
    const float ratio = static_cast<float>(height) / static_cast<float>(width);
    const float shapes[] = {1.25f, 1.3333334f, 1.6666666f, 1.7066667f, 1.7708334f, 1.7777778f};
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(ratio - shapes[i]) < 1e-10f) {
            return i;
        }
    }
    return -1;
}

int32_t VariantOfRegion(uint8_t region) {
    return region == 2 ? 1 : region == 4 ? 2 : region == 8 ? 3 : 0;
}

uint64_t NowMs() {
    return OxStopwatchToMilliseconds0(OxStopwatchElapsed0());
}

void FillDescriptors(CBackupMgr& m) {
    for (int r = 0; r < kBackupRecordCount; ++r) {
        const RecordPlace& place = kPlaces[r];
        m.records[r].first = {place.device, place.first, place.size, 1, 1, GameIdWord()};
        m.records[r].second = {place.device, place.second, place.size, 1, 1, GameIdWord()};
    }
}

void CopyDefaults(int32_t variant) {
    for (int r = 0; r < kBackupRecordCount; ++r) {
        std::memcpy(WorkingCopy(r), BackupMgr_GetDefaultImage(r, variant), kPlaces[r].size);
    }
}

// Reads one record, retrying a storage failure twice after 10 ms.
int32_t ReadRecord(const CBackupMgr& m, int r) {
    const ArcadePlatformCalls& calls = ArcadePlatformCurrentCalls();
    int32_t result = calls.record_read(&m.records[r], WorkingCopy(r));
    for (int retry = 0; retry < kReadRetries && kcBackupIsStorageFailure(result); ++retry) {
        calls.sleep_ms(kReadRetryWaitMs);
        result = calls.record_read(&m.records[r], WorkingCopy(r));
    }
    return result;
}

// Writes one record unless it is held; 0 on success.
int32_t WriteRecord(const CBackupMgr& m, int r) {
    if (m.record_held[r] != 0) {
        return -1;
    }
    return ArcadePlatformCurrentCalls().record_write(&m.records[r], WorkingCopy(r));
}

// The region byte is trusted only when the glue read the STATIC record itself.
bool StaticRecordRead(const ArcadeSystemData& block) {
    return block.backup_ok != 0 && block.eeprom_ok != 0 &&
           OxArcadeServerIsRecordHeld(KC_SYSDATA_RECORD_STATIC) == 0;
}

// A reset stamps the variant only when the region byte was read; otherwise the settings keep the
// default image's "none", which the next start with a known region takes as its own (see the
// load), so the records are not reset a second time over a variant that was never measured.
void ResetRecords(CBackupMgr& m, bool region_known) {
    OxPrintWarning("BackupMgr: game records reset to their defaults (variant %d)\n", m.region_variant);
    CopyDefaults(m.region_variant);
    g_settings[kSettingsStampOffset] =
        region_known ? static_cast<uint8_t>(m.region_variant) : kUnstampedVariant;
    for (int r = 0; r < kBackupRecordCount; ++r) {
        if (WriteRecord(m, r) != 0) {
            // The next service tries again.
            if (r == kBackupRecordSettings)
                m.settings_dirty = 1;
            if (r == kBackupRecordBookkeeping)
                m.bookkeeping_dirty = 1;
            if (r == kBackupRecordRanking)
                m.ranking_dirty = 1;
        }
    }
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    std::memcpy(block->credit + KC_SYSDATA_CREDIT_CONFIG, kDefaultCreditConfig, sizeof kDefaultCreditConfig);
    if (OxArcadeServerIsRecordHeld(KC_SYSDATA_RECORD_CREDIT) == 0) {
        ArcadePlatformWriteRecord(KC_SYSDATA_RECORD_CREDIT, block->credit);
    }
}

} // namespace

const uint8_t* BackupMgr_GetDefaultImage(int record, int32_t /*variant: the four sets are alike*/) {
    switch (record) {
    case kBackupRecordSettings:
        return Defaults().settings;
    case kBackupRecordBookkeeping:
        return Defaults().bookkeeping;
    case kBackupRecordRanking:
        return Defaults().ranking;
    default:
        return nullptr;
    }
}

const KcBackupRecord* BackupMgr_GetRecordDescriptor(int record) {
    if (g_pBackupMgr == nullptr || record < 0 || record >= kBackupRecordCount) {
        return nullptr;
    }
    return &g_pBackupMgr->records[record];
}

void BackupMgr_GetFirstPair(int32_t* width, int32_t* height) {
    const bool known =
        g_pBackupMgr != nullptr && g_pBackupMgr->display_width > 0 && g_pBackupMgr->display_height > 0;
    if (width != nullptr)
        *width = known ? g_pBackupMgr->display_width : 1080;
    if (height != nullptr)
        *height = known ? g_pBackupMgr->display_height : 1920;
}

void BackupMgr_Create(int32_t display_width, int32_t display_height) {
    if (g_pBackupMgr != nullptr) {
        return;
    }
    g_pBackupMgr = new CBackupMgr();
    CBackupMgr& m = *g_pBackupMgr;
    // The bookkeeping and ranking copies start zeroed with the manager; the settings copy is left
    // as it is until a load fills it (the game mode and language are read before the manager).
    std::memset(g_bookkeeping, 0, sizeof(g_bookkeeping));
    std::memset(g_ranking, 0, sizeof(g_ranking));
    m.settings = g_settings;
    m.bookkeeping = g_bookkeeping;
    m.ranking = g_ranking;
    m.display_width = display_width;
    m.display_height = display_height;
    m.aspect_class = AspectClass(display_width, display_height);
    m.counter_mark = OxStopwatchElapsed0();
}

void BackupMgr_Load() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    CBackupMgr& m = *g_pBackupMgr;
    if (!IsAppInitialized()) {
        // No platform: the defaults in memory only.
        m.region_variant = 1;
        CopyDefaults(m.region_variant);
    } else {
        FillDescriptors(m);
        // The variant and the application history only from a STATIC record the glue did read;
        // otherwise variant 1 for the credit limit, and no stamp test.
        const ArcadeSystemData& block = *OxArcadeServerGetSystemData();
        const bool region_known = StaticRecordRead(block);
        int32_t history = 0;
        m.region_variant = 1;
        if (region_known) {
            const uint8_t region = block.static_record[KC_SYSDATA_STATIC_REGION];
            m.region_variant = VariantOfRegion(region);
            history = ArcadePlatformCurrentCalls().save_app_history(kGameId, region);
        }
        bool reset = history == 1 || history == 2;
        int32_t results[kBackupRecordCount];
        for (int r = 0; r < kBackupRecordCount; ++r) {
            results[r] = ReadRecord(m, r);
            if (results[r] == KC_BACKUP_ERR_CRC || results[r] == KC_BACKUP_ERR_ID) {
                reset = true;
            } else if (results[r] != 0) {
                // The stored record may be good: its default in memory, never written in this run.
                OxPrintWarning("BackupMgr: record %d could not be read (%d), kept unwritten\n", r,
                               results[r]);
                std::memcpy(WorkingCopy(r), BackupMgr_GetDefaultImage(r, m.region_variant), kPlaces[r].size);
                m.record_held[r] = 1;
            }
        }
        const uint8_t variant = static_cast<uint8_t>(m.region_variant);
        bool stamp_now = false;
        if (region_known && results[kBackupRecordSettings] == 0 && g_settings[kSettingsStampOffset] != variant) {
            // No stamp yet (a reset made without the region): the records are this variant's.
            if (g_settings[kSettingsStampOffset] == kUnstampedVariant) {
                stamp_now = true;
            } else {
                reset = true;
            }
        }
        if (reset) {
            ResetRecords(m, region_known);
        } else if (stamp_now) {
            OxPrintWarning("BackupMgr: settings stamped with variant %d\n", m.region_variant);
            g_settings[kSettingsStampOffset] = variant;
            if (WriteRecord(m, kBackupRecordSettings) != 0) {
                m.settings_dirty = 1;
            }
        }
        uint64_t power_on;
        std::memcpy(&power_on, g_bookkeeping + kBookkeepingPowerOnOffset, sizeof power_on);
        m.power_on_base_ms = NowMs() - power_on;
        m.pause_start_ms = 0;
        m.paused_total_ms = 0;
        m.clock_paused = 0;
    }
    m.loaded = 1;
    m.ready = 1;
    m.last_bookkeeping_write = OxStopwatchElapsed0();
}

void BackupMgr_Service() {
    if (g_pBackupMgr == nullptr || g_pBackupMgr->loaded == 0) {
        return;
    }
    CBackupMgr& m = *g_pBackupMgr;
    const uint64_t now = NowMs();
    const uint64_t power_on = m.clock_paused != 0 ? m.paused_total_ms : now - m.power_on_base_ms;
    std::memcpy(g_bookkeeping + kBookkeepingPowerOnOffset, &power_on, sizeof power_on);

    // A request is withdrawn only by a write that succeeded; a held record is never written.
    const uint64_t counter = OxStopwatchElapsed0();
    const uint64_t since = OxStopwatchToMilliseconds0(counter - m.last_bookkeeping_write);
    if ((since > kBookkeepingPeriodMs || m.bookkeeping_dirty != 0) &&
        m.record_held[kBackupRecordBookkeeping] == 0) {
        if (WriteRecord(m, kBackupRecordBookkeeping) == 0) {
            m.bookkeeping_dirty = 0;
            m.last_bookkeeping_write = counter;
        }
    }
    if (m.settings_dirty != 0 && m.record_held[kBackupRecordSettings] == 0 &&
        WriteRecord(m, kBackupRecordSettings) == 0) {
        m.settings_dirty = 0;
    }
    if (m.ranking_dirty != 0 && m.record_held[kBackupRecordRanking] == 0 &&
        WriteRecord(m, kBackupRecordRanking) == 0) {
        m.ranking_dirty = 0;
    }
}

void BackupMgr_Destroy() {
    // Nothing is flushed: the platform modules are down by the time the program entry gets here,
    // so what is lost is a request of the last frame and up to 2 s of power-on time.
    delete g_pBackupMgr;
    g_pBackupMgr = nullptr;
}

int32_t BackupMgr_GetCreditLimit() {
    if (g_pBackupMgr == nullptr) {
        return 0;
    }
    return g_pBackupMgr->region_variant == 0 ? 9 : 24;
}

int32_t BackupMgr_GetAspectClass() {
    return g_pBackupMgr != nullptr ? g_pBackupMgr->aspect_class : -1;
}

int32_t BackupMgr_GetRegionVariant() {
    return g_pBackupMgr != nullptr ? g_pBackupMgr->region_variant : 0;
}

const uint8_t* BackupMgr_GetCreditConfig() {
    return kDefaultCreditConfig;
}

void BackupMgr_QuitApplication() {
    QuitApplication();
}

void BackupMgr_FrameHook() {}

void BackupMgr_GameHook() {}

uint8_t* BackupMgr_GetSettingsRecord() {
    return g_settings;
}

uint8_t* BackupMgr_GetBookkeepingRecord() {
    return g_bookkeeping;
}

uint8_t* BackupMgr_GetRankingRecord() {
    return g_ranking;
}

void BackupMgr_RequestSettingsWrite() {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->settings_dirty = 1;
    }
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
