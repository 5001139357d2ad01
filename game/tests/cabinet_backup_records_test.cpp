// The backup manager over backup memory: which records the load reads, resets or keeps
// unwritten, what the per-frame service writes, and power cuts at every device write of a
// stretch of play.
#include "cabinet/backup_mgr.h"

#include "app/my_app.h"
#include "cabinet/jvs_glue.h"
#include "kclib/kc_backup.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sram.h"
#include "oxmere/ox_debug.h"
#include "platform/cabinet.h"
#include "platform/cabinet_memory.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The test clock counts nanoseconds, while the service interval and the frames of these tests are
// given in milliseconds.
constexpr uint64_t kNsPerMs = 1000000;
// Record index 0 is the settings, 1 the bookkeeping and 2 the ranking. Working, the descriptors
// and the fake's arrays use the same order, so a change here must be made in all of them.
constexpr int kSizes[kBackupRecordCount] = {kBackupSettingsRecordSize, kBackupBookkeepingRecordSize,
                                            kBackupRankingRecordSize};

// The manager's live copy in memory, not the stored one. An index other than 0 or 1 gives the
// ranking.
uint8_t* Working(int r) {
    return r == 0   ? BackupMgr_GetSettingsRecord()
           : r == 1 ? BackupMgr_GetBookkeepingRecord()
                    : BackupMgr_GetRankingRecord();
}

// Copies the bytes out, so the offset needs no alignment. The caller keeps offset + 4 inside the
// record.
uint32_t Word(const uint8_t* record, int offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

uint64_t Word64(const uint8_t* record, int offset) {
    uint64_t v;
    std::memcpy(&v, record + offset, 8);
    return v;
}

// Tells the manager's records by the address of their descriptor, not by its contents. The answer
// -1 means a record of someone else, such as the glue's CREDIT record, which goes through the same
// platform calls.
int RecordOf(const KcBackupRecord* record) {
    for (int r = 0; r < kBackupRecordCount; ++r) {
        if (BackupMgr_GetRecordDescriptor(r) == record) {
            return r;
        }
    }
    return -1;
}

// Saves and restores what the tests change around the manager: the glue's block, the settings
// copy, the platform calls and the application flag.
class BackupRecordsTestBase : public ::testing::Test {
protected:
    // The block and the settings are saved before anything is changed, since TearDown copies them
    // back whole. The clock is set before the stopwatch starts, so the elapsed times the tests
    // expect are counted from a fixed point.
    void SetUp() override {
        std::memcpy(&saved_block_, OxArcadeServerGetSystemData(), sizeof saved_block_);
        std::memcpy(saved_settings_, BackupMgr_GetSettingsRecord(), sizeof saved_settings_);
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        block->backup_ok = 1;
        block->eeprom_ok = 1;
        block->sram_ok = 1;
        block->static_record[KC_SYSDATA_STATIC_REGION] = 2; // variant 1
        SetAppInitializedForTests(true);
        plat::TestClockSet(5000 * kNsPerMs);
        OxStopwatchInit0();
        OxStopwatchStart0();
    }
    // The manager is destroyed while the test's platform calls are still installed. The saved
    // block and settings go back last, so nothing done on the way down can alter them again.
    void TearDown() override {
        BackupMgr_Destroy();
        OxArcadeServerSetPlatformCalls(nullptr);
        SetAppInitializedForTests(false);
        plat::TestClockClear();
        std::memcpy(OxArcadeServerGetSystemData(), &saved_block_, sizeof saved_block_);
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_settings_, sizeof saved_settings_);
    }
    // A new start as the manager sees it: its memory is dropped and the records are loaded again.
    // The memory modules stay open, so a test of a real power cycle closes and reopens them around
    // this call.
    void Restart() {
        BackupMgr_Destroy();
        BackupMgr_Create(1080, 1920);
        BackupMgr_Load();
    }

    ArcadeSystemData saved_block_;
    uint8_t saved_settings_[kBackupSettingsRecordSize];
};

// ---- the load and the service over scripted record results ------------------------------

// What the record layer answers: per record a list of read results (the last repeats), the
// stored images a successful read gives, the history result, write results.
struct FakeRecords {
    // An empty list answers 0, a successful read, each time.
    std::vector<int32_t> reads[kBackupRecordCount];
    // Each row has the size of a ranking record, while the copies use kSizes[r]. This holds only
    // as long as the ranking is the largest of the three.
    uint8_t stored[kBackupRecordCount][kBackupRankingRecordSize] = {};
    int32_t history = 0;
    int history_calls = 0;
    int32_t write_result = 0;
    std::vector<int> written;            // records, in order (also failed writes)
    std::vector<uint32_t> other_written; // system-data records written through the glue
    int sleeps = 0;
};
// The replaced calls are plain function pointers made from lambdas without captures, so they can
// reach the fake only through a global.
FakeRecords* g_records = nullptr;

// Starts from the library's own table, so a call that is not replaced here keeps its library
// behaviour.
ArcadePlatformCalls FakeCalls() {
    ArcadePlatformCalls calls = ArcadePlatformLibraryCalls();
    calls.record_read = [](const KcBackupRecord* record, void* buffer) {
        const int r = RecordOf(record);
        if (r < 0) {
            return int32_t(0);
        }
        std::vector<int32_t>& answers = g_records->reads[r];
        const int32_t answer = answers.empty() ? 0 : answers.front();
        // The front answer is dropped only while another follows. For example {-3, -3, 0} answers
        // -3, -3, 0 and then 0 for good, and {-1} fails for ever.
        if (answers.size() > 1) {
            answers.erase(answers.begin());
        }
        // A failed read leaves the buffer untouched, so a test can see whether the manager falls
        // back to its defaults.
        if (answer == 0) {
            std::memcpy(buffer, g_records->stored[r], kSizes[r]);
        }
        return answer;
    };
    calls.record_write = [](const KcBackupRecord* record, void* buffer) {
        const int r = RecordOf(record);
        if (r < 0) {
            // Records outside the manager's three are noted by their first copy's offset only;
            // their data is not kept.
            g_records->other_written.push_back(record->first.offset);
            return int32_t(0);
        }
        g_records->written.push_back(r);
        // A failed write is logged but leaves the stored image as it was, so a later restart would
        // still read the old record.
        if (g_records->write_result == 0) {
            std::memcpy(g_records->stored[r], buffer, kSizes[r]);
        }
        return g_records->write_result;
    };
    calls.save_app_history = [](const char* id, uint8_t) {
        ++g_records->history_calls;
        EXPECT_STREQ(id, "VTBX");
        return g_records->history;
    };
    // Sleeps are counted and not slept, so the retries cost the tests no time.
    calls.sleep_ms = [](uint32_t) { ++g_records->sleeps; };
    return calls;
}

class BackupLoadTest : public BackupRecordsTestBase {
protected:
    // The pointer is set before the calls are installed, because the lambdas use it without a null
    // check.
    void SetUp() override {
        BackupRecordsTestBase::SetUp();
        g_records = &fake_;
        calls_ = FakeCalls();
        OxArcadeServerSetPlatformCalls(&calls_);
        Fresh();
    }
    // A new case: the fake's answers and stored records as below, the block's flags up.
    void Fresh() {
        BackupMgr_Destroy();
        fake_ = FakeRecords();
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        block->backup_ok = block->eeprom_ok = block->network_ok = block->hm_ok = 1;
        block->static_record[KC_SYSDATA_STATIC_REGION] = 2;
        // Stored records as a previous run of variant 1 left them: defaults, stamped, with a
        // marker in the bookkeeping (games 7) and the ranking (best ever 900).
        for (int r = 0; r < kBackupRecordCount; ++r) {
            // The default image carries the stamp 255, meaning none, so byte 36 is set to variant
            // 1 below. Without it a plain load would stamp and write the settings.
            std::memcpy(fake_.stored[r], BackupMgr_GetDefaultImage(r, 1), kSizes[r]);
        }
        fake_.stored[0][36] = 1;
        // Both values differ from the defaults, which are 0 games and a best score of 70, so one
        // look at each tells a loaded record from a reset one.
        const uint32_t games = 7, best = 900;
        std::memcpy(fake_.stored[1] + 24, &games, 4);
        std::memcpy(fake_.stored[2] + 676, &best, 4);
    }
    // The base puts the library's calls back first. Only then may the pointer go, as the fake
    // calls follow it unchecked.
    void TearDown() override {
        BackupRecordsTestBase::TearDown();
        g_records = nullptr;
    }
    FakeRecords fake_;
    ArcadePlatformCalls calls_;
};

// Each row scripts the read results, the history answer and the stored stamp, then checks two
// things: what the load itself wrote, and which records a later service still agrees to write.
// Damage, a changed history or a foreign stamp resets all three records together, while a device
// failure holds back just the record it hit.
TEST_F(BackupLoadTest, TheLoadResetsAllThreeOnlyForHistoryDamageOrAnotherStamp) {
    const struct {
        const char* name;
        int32_t history;
        std::vector<int32_t> reads[3];
        int stamp;
        bool reset;
        int held; // the record kept unwritten, -1 none
    } cases[] = {
        {"stored records load as they are", 0, {{0}, {0}, {0}}, 1, false, -1},
        {"blank memory", 1, {{-23}, {-23}, {-24}}, 1, true, -1},
        {"another game id", 1, {{0}, {0}, {0}}, 1, true, -1},
        {"another region byte", 2, {{0}, {0}, {0}}, 1, true, -1},
        {"another variant's stamp", 0, {{0}, {0}, {0}}, 3, true, -1},
        {"the default image's stamp: none yet, the variant's taken", 0, {{0}, {0}, {0}}, 255, false, -1},
        {"a damaged ranking resets all three", 0, {{0}, {0}, {-23}}, 1, true, -1},
        {"a held EEPROM lock", 0, {{-1}, {0}, {0}}, 1, false, 0},
        {"a device failure on the bookkeeping", 0, {{0}, {-5}, {0}}, 1, false, 1},
        {"a read failure on the ranking", 0, {{0}, {0}, {-6}}, 1, false, 2},
        {"misuse on the ranking", 0, {{0}, {0}, {-22}}, 1, false, 2},
        {"a failure that clears at the second retry", 0, {{0}, {-3, -3, 0}, {0}}, 1, false, -1},
        {"an unread settings record makes no stamp test", 0, {{-1}, {0}, {0}}, 3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        fake_.history = c.history;
        for (int r = 0; r < 3; ++r) {
            fake_.reads[r] = c.reads[r];
        }
        // Set after Fresh, which stamps variant 1. In the last row the stored stamp 3 would force
        // a reset, but the settings read fails, so the stamp is never seen and nothing is reset.
        fake_.stored[0][36] = static_cast<uint8_t>(c.stamp);
        BackupMgr_Destroy();
        BackupMgr_Create(1080, 1920);
        BackupMgr_Load();
        ASSERT_EQ(g_pBackupMgr->loaded, 1);
        if (c.reset) {
            EXPECT_EQ(fake_.written, (std::vector<int>{0, 1, 2}));
            // The region byte is 2 in every row, so a reset stamps variant 1 whatever stamp was
            // stored before.
            EXPECT_EQ(BackupMgr_GetSettingsRecord()[36], 1);
            EXPECT_EQ(BackupMgr_GetGameCount(), 0u);
            EXPECT_EQ(BackupMgr_GetBestScoreEver(), 70u);
            EXPECT_EQ(fake_.other_written.size(), 1u); // the CREDIT record with its default set-up
            EXPECT_EQ(std::memcmp(OxArcadeServerGetSystemData()->credit + KC_SYSDATA_CREDIT_CONFIG,
                                  BackupMgr_GetCreditConfig(), 32),
                      0);
        } else {
            // An unstamped settings record is stamped and written alone.
            EXPECT_EQ(fake_.written, c.stamp == 255 ? std::vector<int>{0} : std::vector<int>{});
            if (c.stamp == 255) {
                EXPECT_EQ(fake_.stored[0][36], 1);
            }
            // A held record shows its defaults in memory, 0 games or a best of 70, although the
            // stored copy still has 7 or 900.
            EXPECT_EQ(BackupMgr_GetGameCount(), c.held == 1 ? 0u : 7u);
            EXPECT_EQ(BackupMgr_GetBestScoreEver(), c.held == 2 ? 70u : 900u);
        }
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(g_pBackupMgr->record_held[r], r == c.held ? 1 : 0) << "record " << r;
        }
        // A held record is never written, whatever is requested; the others are.
        fake_.written.clear();
        BackupMgr_RequestSettingsWrite();
        BackupMgr_RequestBookkeepingWrite();
        BackupMgr_RequestRankingWrite();
        BackupMgr_Service();
        for (int r = 0; r < 3; ++r) {
            const bool wrote =
                std::find(fake_.written.begin(), fake_.written.end(), r) != fake_.written.end();
            EXPECT_EQ(wrote, r != c.held) << "record " << r;
        }
    }
}

// A reset in a run that could not trust the region byte (the EEPROM module down here; a STATIC
// record held unreadable is the same) stamps no variant. The next start that reads the region
// takes its variant as the stamp and keeps what the run in between counted; a stamp of another
// known variant still resets all three.
TEST_F(BackupLoadTest, AResetWithoutTheRegionStampsNoVariant) {
    // Without the EEPROM flag the region byte does not count, although the block still contains 2.
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    block->eeprom_ok = 0;
    // The first load meets the damage and every later one succeeds. The reset expected below also
    // shows that -23 is not retried, since a second read would have answered 0.
    fake_.reads[0] = fake_.reads[1] = fake_.reads[2] = {-23, 0};
    Restart();
    ASSERT_EQ(fake_.written, (std::vector<int>{0, 1, 2}));
    // Variant 1 is the fallback in use for this run. It must not reach the stored stamp, or the
    // next start in another region would take the counts for foreign ones and clear them.
    EXPECT_EQ(BackupMgr_GetRegionVariant(), 1) << "for the credit limit";
    EXPECT_EQ(fake_.stored[0][36], 255) << "the default image's stamp: none";
    // The run books games and owes tickets.
    const uint32_t games = 5;
    std::memcpy(BackupMgr_GetBookkeepingRecord() + 24, &games, 4);
    BackupMgr_SetTicketsOwed(12);
    BackupMgr_RequestBookkeepingWrite();
    BackupMgr_Service();

    // The rows run in order over the same stored records, so each depends on the one before.
    // Region 0 replaces the stamp 255 by variant 0 with a single settings write, the second start
    // finds the stamp matching, and region 8 is variant 3, which differs from 0 and clears
    // everything.
    const struct {
        const char* name;
        uint8_t region;
        std::vector<int> written;
        int stamp;
        uint32_t games, owed;
    } starts[] = {
        {"the region read again: its variant stamped, the counts kept", 0, {0}, 0, 5, 12},
        {"the same variant again", 0, {}, 0, 5, 12},
        {"another known variant", 8, {0, 1, 2}, 3, 0, 0},
    };
    block->eeprom_ok = 1;
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        block->static_record[KC_SYSDATA_STATIC_REGION] = start.region;
        fake_.written.clear();
        Restart();
        EXPECT_EQ(fake_.written, start.written);
        EXPECT_EQ(fake_.stored[0][36], start.stamp);
        EXPECT_EQ(BackupMgr_GetSettingsRecord()[36], start.stamp);
        EXPECT_EQ(BackupMgr_GetGameCount(), start.games);
        EXPECT_EQ(BackupMgr_GetTicketsOwed(), start.owed);
    }
}

TEST_F(BackupLoadTest, ARecordOfAnyContentLoadsAndReadsInsideItsTables) {
    // Valid copies whose fields are all ones, stamped with the current variant.
    for (int r = 0; r < kBackupRecordCount; ++r) {
        std::memset(fake_.stored[r], 0xFF, kSizes[r]);
    }
    // All ones would read as the stamp 255 and cause a settings write, so the current variant is
    // put in. The load must then accept the records as they are.
    fake_.stored[0][36] = 1;
    Restart();
    EXPECT_TRUE(fake_.written.empty());
    // The fields behind these getters are now far outside their tables. Each getter has to answer
    // a fixed value or an end of its range instead of indexing with what is stored.
    EXPECT_EQ(BackupMgr_GetGameMode(), -1); // not redemption
    EXPECT_EQ(BackupMgr_GetBonusRangeLow(), 1000);
    EXPECT_EQ(BackupMgr_GetTicketTableValue(), 2);
    EXPECT_FLOAT_EQ(BackupMgr_GetPayoutRate(), 0.80f);
    EXPECT_FLOAT_EQ(BackupMgr_GetTicketValue(), 0.1f);
    BackupMgr_UpdateAverageTickets();
    BackupMgr_UpdatePayoutRatio();
    EXPECT_LE(BackupMgr_GetMeasuredPayout(), 1.0f);
    BookkeepingSummary summary{};
    BackupMgr_GetSummary(&summary);
    EXPECT_EQ(summary.shortest_seconds, 0u);
    RankingEntry table[kRankingPlaces];
    BackupMgr_GetZoneRanking(7, table);
    EXPECT_EQ(BackupMgr_RecordScore(5), 0); // below every entry of all ones
    // Three seconds is past the two-second interval, so the periodic bookkeeping write also runs
    // over this content.
    plat::TestClockAdvance(3000 * kNsPerMs);
    BackupMgr_Service();
}

TEST_F(BackupLoadTest, DeviceFailuresAreRetriedTwiceAfterTenMilliseconds) {
    // The single answer repeats, so the first read and both retries fail. One sleep goes before
    // each retry, which makes two.
    fake_.reads[1] = {-1};
    Restart();
    EXPECT_EQ(fake_.sleeps, 2);
    // This field is all ones in the default image, unlike the zero a cleared record would give.
    EXPECT_EQ(g_pBackupMgr->record_held[1], 1);
    // The held record reads its default in memory.
    EXPECT_EQ(Word64(BackupMgr_GetBookkeepingRecord(), 48), ~0ull);
}

// In the two rows with a module down the region byte is 0, which would mean variant 0 and a limit
// of 9 if it were used. Variant 1 and 24 therefore prove that the byte was ignored, and the
// history is not touched either.
TEST_F(BackupLoadTest, TheRegionIsReadOnlyFromAStaticRecordTheGlueRead) {
    const struct {
        const char* name;
        uint8_t region;
        uint32_t eeprom_ok, backup_ok, network_ok, hm_ok;
        int variant;
        int limit;
        bool history;
    } cases[] = {
        {"region 2", 2, 1, 1, 1, 1, 1, 24, true},
        {"region 4", 4, 1, 1, 1, 1, 2, 24, true},
        {"region 8", 8, 1, 1, 1, 1, 3, 24, true},
        {"region 0", 0, 1, 1, 1, 1, 0, 9, true},
        {"network and monitor down", 8, 1, 1, 0, 0, 3, 24, true},
        {"EEPROM down", 0, 0, 1, 1, 1, 1, 24, false},
        {"backup storage down", 0, 1, 0, 1, 1, 1, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        block->static_record[KC_SYSDATA_STATIC_REGION] = c.region;
        block->eeprom_ok = c.eeprom_ok;
        block->backup_ok = c.backup_ok;
        block->network_ok = c.network_ok;
        block->hm_ok = c.hm_ok;
        // With a matching stamp no row resets, so the test sees the region handling alone.
        fake_.stored[0][36] = static_cast<uint8_t>(c.variant); // the stamp of the same variant
        Restart();
        EXPECT_EQ(BackupMgr_GetRegionVariant(), c.variant);
        EXPECT_EQ(BackupMgr_GetCreditLimit(), c.limit);
        EXPECT_EQ(fake_.history_calls, c.history ? 1 : 0);
        EXPECT_TRUE(fake_.written.empty()); // no reset
    }
    // A blank memory is stamped with the region's variant.
    Fresh();
    // Region 8 is variant 3, so this stamp cannot be confused with the fallback's 1.
    OxArcadeServerGetSystemData()->static_record[KC_SYSDATA_STATIC_REGION] = 8;
    fake_.reads[0] = fake_.reads[1] = fake_.reads[2] = {-23};
    Restart();
    EXPECT_EQ(fake_.stored[0][36], 3);
}

TEST_F(BackupLoadTest, AspectClassesAndTheDefaultsBeforeThePlatform) {
    // A landscape shape and a size of zero both answer -1, so callers must expect a class that is
    // no table index.
    const struct {
        int32_t width, height, aspect;
    } shapes[] = {{1080, 1920, 5}, {1024, 768, -1}, {768, 1024, 1}, {600, 1000, 2}, {0, 0, -1}};
    for (const auto& s : shapes) {
        BackupMgr_Destroy();
        BackupMgr_Create(s.width, s.height);
        EXPECT_EQ(BackupMgr_GetAspectClass(), s.aspect) << s.width << " x " << s.height;
    }
    // Before the application is initialised: variant 1's defaults, nothing read or written.
    SetAppInitializedForTests(false);
    BackupMgr_Load();
    EXPECT_TRUE(fake_.written.empty());
    EXPECT_EQ(fake_.history_calls, 0);
    EXPECT_EQ(BackupMgr_GetCreditLimit(), 24);
    EXPECT_FLOAT_EQ(BackupMgr_GetPayoutRate(), 0.30f);
    EXPECT_EQ(BackupMgr_GetBonusRangeLow(), 500);
    EXPECT_EQ(Word64(BackupMgr_GetBookkeepingRecord(), 48), ~0ull);
}

TEST_F(BackupLoadTest, ThePowerOnTotalResumesAndTheServiceWritesOnChangeAndEveryTwoSeconds) {
    const uint64_t stored_total = 123456;
    std::memcpy(fake_.stored[1] + 16, &stored_total, 8);
    Restart();
    ASSERT_TRUE(fake_.written.empty());
    // Frames of 100 ms: nothing is written until 2,000 ms have passed.
    int frame = 0;
    // The limit of 25 ends the loop if no write ever comes. After 20 frames exactly 2,000 ms have
    // passed, which is not yet enough; frame 21 reaches 2,100 ms and writes.
    for (; frame < 25 && fake_.written.empty(); ++frame) {
        plat::TestClockAdvance(100 * kNsPerMs);
        BackupMgr_Service();
    }
    EXPECT_EQ(frame, 21); // the first frame past 2,000 ms
    EXPECT_EQ(fake_.written, std::vector<int>{1});
    // The time of this run is added to the stored total, not started from zero: 123456 + 2100.
    EXPECT_EQ(Word64(fake_.stored[1], 16), stored_total + 2100);
    EXPECT_EQ(Word64(BackupMgr_GetBookkeepingRecord(), 16), stored_total + 2100);

    // A change is written at the next service.
    fake_.written.clear();
    BackupMgr_AddTicketsOut(3);
    BackupMgr_Service();
    EXPECT_EQ(fake_.written, std::vector<int>{1});

    // A failed write keeps its request and is retried at the next service.
    fake_.written.clear();
    fake_.write_result = -1;
    // 5000 beats the stored best of 900, so the ranking asks for a write. The clock stands still
    // here, so the bookkeeping's interval does not run out and record 1 stays away from the list.
    BackupMgr_RecordScore(5000);
    BackupMgr_RequestSettingsWrite();
    BackupMgr_Service();
    EXPECT_EQ(fake_.written, (std::vector<int>{0, 2}));
    fake_.write_result = 0;
    fake_.written.clear();
    BackupMgr_Service();
    EXPECT_EQ(fake_.written, (std::vector<int>{0, 2}));
    EXPECT_EQ(Word(fake_.stored[2], 676), 5000u);
    // A successful write drops the request, so a third service has nothing to do.
    fake_.written.clear();
    BackupMgr_Service();
    EXPECT_TRUE(fake_.written.empty());
}

// ---- power cuts over the test memories ---------------------------------------------------

using plat::CabinetMemoryKind;
using plat::CabinetTestMemory;

// Completed and under-way images of each record, kept by a write wrapper around the library.
struct WriteLog {
    // After a cut a record may read back as either of these two images and nothing else. An empty
    // under_way means that no write of the record was started since the log was cleared.
    std::vector<uint8_t> completed[kBackupRecordCount];
    std::vector<uint8_t> under_way[kBackupRecordCount];
};
// While this is null, writes still reach the library but are not logged. The tests use that around
// a load.
WriteLog* g_log = nullptr;

ArcadePlatformCalls LoggingCalls() {
    ArcadePlatformCalls calls = ArcadePlatformLibraryCalls();
    calls.record_write = [](const KcBackupRecord* record, void* buffer) {
        const int r = RecordOf(record);
        if (r >= 0 && g_log != nullptr) {
            // Noted before the library call, because the power may go during it. The image counts
            // as completed only when the call reports success.
            g_log->under_way[r].assign(static_cast<uint8_t*>(buffer),
                                       static_cast<uint8_t*>(buffer) + kSizes[r]);
        }
        const int32_t result = kcBackupRecordWriteDup(record, buffer);
        if (r >= 0 && g_log != nullptr && result == 0) {
            g_log->completed[r] = g_log->under_way[r];
        }
        return result;
    };
    return calls;
}

// The backup module is closed first, as it was opened last over the other two. The static
// information and the history are dropped as well, so the next opening starts as a new process
// would.
void CloseModules() {
    kcBackupExit();
    kcEepromExit();
    kcSramExit();
    kcLibStaticInfoReset();
    kcLibHistoryDetach();
}

void OpenModules() {
    ASSERT_EQ(kcEepromInit(nullptr), 0);
    ASSERT_EQ(kcSramInit(), 0);
    ASSERT_EQ(kcBackupInit(), 0);
}

// One frame of play: 100 ms, with the game flow's bookkeeping on some frames.
void PlayFrame(int frame) {
    plat::TestClockAdvance(100 * kNsPerMs);
    switch (frame % 8) {
    case 1:
        BackupMgr_StartGameClock();
        BackupMgr_StartPlayer(0);
        BackupMgr_AddJackpotIncrease();
        break;
    case 3:
        // Must come before the payment in the next frame: the count is unsigned, and taking 2 from
        // zero would wrap round.
        BackupMgr_SetTicketsOwed(BackupMgr_GetTicketsOwed() + 5); // tickets won, owed
        break;
    case 4:
        BackupMgr_AddTicketsOut(2); // two paid
        BackupMgr_SetTicketsOwed(BackupMgr_GetTicketsOwed() - 2);
        break;
    case 5:
        BackupMgr_AddPlayTime(0);
        BackupMgr_EndGameClock();
        BackupMgr_RecordScore(1000u + static_cast<uint32_t>(frame));
        break;
    case 6:
        // Happens once in frames 8 to 47, which gives the runs a settings write besides the
        // bookkeeping and ranking ones.
        if (frame == 14) {
            BackupMgr_GetSettingsRecord()[28] = 2; // attract volume, as a test changes it
            BackupMgr_RequestSettingsWrite();
        }
        break;
    default:
        break;
    }
    BackupMgr_Service();
}

class BackupPowerCutTest : public BackupRecordsTestBase {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the six X characters in place.
        char dir[] = "/tmp/velotrek-backup-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        // The directories are set before the platform is reset, so that what it opens later lies
        // under this test's own folder.
        setenv("VELOTREK_STATE_DIR", (root_ + "/state").c_str(), 1);
        setenv("VELOTREK_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        plat::CabinetResetForTests();
        BackupRecordsTestBase::SetUp();
        const plat::LocalTime noon = {2026, 12, 27, 12, 0, 0, 0, 0};
        plat::TestLocalTimeSet(&noon);
        calls_ = LoggingCalls();
        OxArcadeServerSetPlatformCalls(&calls_);
    }
    void TearDown() override {
        // The log is a local of the test body and is already gone here, also when a failed
        // assertion left the test early. Destroying the manager must not write into it.
        g_log = nullptr;
        BackupRecordsTestBase::TearDown();
        CloseModules();
        plat::TestLocalTimeSet(nullptr);
        plat::CabinetResetForTests();
        unsetenv("VELOTREK_STATE_DIR");
        unsetenv("VELOTREK_RUNTIME_DIR");
        std::filesystem::remove_all(root_);
    }
    // The records as a previous run left them: reset on a blank memory, then a game played.
    void PrepareStart() {
        OpenModules();
        Restart();
        BackupMgr_InitResetDate();
        for (int frame = 0; frame < 8; ++frame) {
            PlayFrame(frame);
        }
        // Eight frames are only 800 ms, too short for the periodic write, so the last state is
        // stored by request.
        BackupMgr_RequestBookkeepingWrite();
        BackupMgr_Service();
        ASSERT_EQ(BackupMgr_GetGameCount(), 1u);
    }
    // Call it straight after a load, before a service adds running time to the bookkeeping. Each
    // record has to match one logged image in full after its first eight bytes; a mixture of old
    // and new data matches neither and fails.
    void CheckReadsAsWritten(const WriteLog& log) {
        for (int r = 0; r < kBackupRecordCount; ++r) {
            const bool as_completed = std::memcmp(Working(r) + 8, log.completed[r].data() + 8,
                                                  static_cast<size_t>(kSizes[r] - 8)) == 0;
            const bool as_under_way =
                !log.under_way[r].empty() && std::memcmp(Working(r) + 8, log.under_way[r].data() + 8,
                                                         static_cast<size_t>(kSizes[r] - 8)) == 0;
            EXPECT_TRUE(as_completed || as_under_way) << "record " << r;
            EXPECT_EQ(g_pBackupMgr->record_held[r], 0);
        }
        // No reset: every counter at least as at the last completed write.
        const std::vector<uint8_t>& books = log.completed[1];
        const uint8_t* now = BackupMgr_GetBookkeepingRecord();
        // The power-on total at 16 has 64 bits; its low word is enough for the short times played
        // here.
        for (int offset : {16, 24, 104, 108}) {
            EXPECT_GE(Word(now, offset), Word(books.data(), offset)) << "offset " << offset;
        }
        EXPECT_GE(BackupMgr_GetBestScoreEver(), Word(log.completed[2].data(), 676));
        EXPECT_NE(BackupMgr_GetSettingsRecord()[36], 255);
    }

    std::string root_;
    ArcadePlatformCalls calls_;
};

// One uncut run lists every device write. Then the same play is repeated for each write with three
// ways of losing power, always from the same prepared memories, and the records are loaded and
// compared with the log.
TEST_F(BackupPowerCutTest, EveryWriteWholeTornAndLostLeavesTheLastOrTheWriteUnderWay) {
    plat::CabinetTestMemories memories = plat::CabinetInstallTestMemories();
    PrepareStart();
    CloseModules();
    const CabinetTestMemory::Contents start_eeprom = memories.eeprom->GetContents();
    const CabinetTestMemory::Contents start_sram = memories.sram->GetContents();
    const CabinetTestMemory::Contents start_ds = memories.ds->GetContents();
    constexpr int kFrames = 40;

    // Starts a run from the prepared memories: a new manager loaded over them, counts cleared.
    WriteLog log;
    // The order matters. The modules are closed before the contents are exchanged, and the load
    // runs unlogged. The loaded records then count as completed, so a record never written in the
    // run still has an image to compare. The counters are cleared last, so write 1 is the first
    // write of the play.
    const auto begin = [&]() {
        CloseModules();
        for (CabinetTestMemory* m : {memories.eeprom.get(), memories.sram.get(), memories.ds.get()}) {
            m->StartAfresh();
        }
        memories.eeprom->SetContents(start_eeprom);
        memories.sram->SetContents(start_sram);
        memories.ds->SetContents(start_ds);
        OpenModules();
        g_log = nullptr;
        Restart();
        log = WriteLog();
        for (int r = 0; r < kBackupRecordCount; ++r) {
            log.completed[r].assign(Working(r), Working(r) + kSizes[r]);
        }
        g_log = &log;
        memories.eeprom->ResetCounts();
        memories.sram->ResetCounts();
    };

    // The uncut run numbers the device writes.
    struct Step {
        CabinetMemoryKind memory;
        int local;
        uint32_t units;
    };
    std::vector<Step> steps;
    begin();
    for (int frame = 8; frame < 8 + kFrames; ++frame) {
        const int eeprom_before = memories.eeprom->writes();
        const int sram_before = memories.sram->writes();
        PlayFrame(frame);
        // One frame can write several times: a count going from 3 to 5 adds steps 4 and 5.
        for (int w = eeprom_before + 1; w <= memories.eeprom->writes(); ++w) {
            steps.push_back(
                {CabinetMemoryKind::kEeprom, w,
                 kBackupSettingsRecordSize / plat::CabinetMemoryUnit(CabinetMemoryKind::kEeprom)});
        }
        // A frame's SRAM writes are listed after its EEPROM writes, whatever their real order.
        // That does no harm, as each step names its memory and its own number there.
        for (int w = sram_before + 1; w <= memories.sram->writes(); ++w) {
            steps.push_back(
                {CabinetMemoryKind::kSram, w, 512 / plat::CabinetMemoryUnit(CabinetMemoryKind::kSram)});
        }
    }
    ASSERT_GT(steps.size(), 40u);
    ASSERT_FALSE(log.completed[0].empty());
    EXPECT_EQ(log.completed[0][28], 2); // the settings write happened

    for (size_t k = 0; k < steps.size(); ++k) {
        // The write under way lands whole, by half or not at all. For a 512-byte SRAM write, half
        // is 256 bytes.
        for (uint32_t landing : {CabinetTestMemory::kWholeWrite, steps[k].units / 2, 0u}) {
            SCOPED_TRACE("write " + std::to_string(k + 1) + " landing " + std::to_string(landing));
            begin();
            CabinetTestMemory& memory = memories[steps[k].memory];
            memory.CutPowerAt(steps[k].local, landing);
            for (int frame = 8; frame < 8 + kFrames && !memory.power_lost(); ++frame) {
                PlayFrame(frame);
            }
            // The replay has to reach the numbered write. If it did not, the play would differ
            // from the uncut run and the step would prove nothing.
            ASSERT_TRUE(memory.power_lost());
            // Both memories lose power together, so the one not being written cannot take later
            // writes either.
            memories.eeprom->CutPower();
            memories.sram->CutPower();
            // Detached before the restart, so that a write made by the load cannot change the
            // images it is checked against.
            g_log = nullptr;
            CloseModules();
            for (CabinetTestMemory* m : {memories.eeprom.get(), memories.sram.get(), memories.ds.get()}) {
                // Only the devices start again here; unlike in begin, the contents stay as the cut
                // left them.
                m->StartAfresh();
            }
            OpenModules();
            Restart();
            CheckReadsAsWritten(log);
            // Stops at the first bad cut, whose trace names the write and the landing, instead of
            // repeating the failure for the rest.
            if (HasFatalFailure() || ::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST_F(BackupPowerCutTest, TheFileBackendKeepsTheRecordsOverARestart) {
    plat::CabinetUseFileMemories();
    PrepareStart();
    WriteLog log;
    // Seeds the log with the prepared state, so each record has a completed image even if the
    // frames below never write it.
    for (int r = 0; r < kBackupRecordCount; ++r) {
        log.completed[r].assign(Working(r), Working(r) + kSizes[r]);
    }
    g_log = &log;
    for (int frame = 8; frame < 48; ++frame) {
        PlayFrame(frame);
    }
    g_log = nullptr;
    const uint32_t games = BackupMgr_GetGameCount();
    // One game from the preparation and five from frames 8 to 47, which are five rounds of eight.
    EXPECT_EQ(games, 6u);
    CloseModules();
    OpenModules();
    Restart();
    CheckReadsAsWritten(log);
    // One less than was played is allowed, as there is no final write before the modules close.
    EXPECT_GE(BackupMgr_GetGameCount(), 5u);
    EXPECT_EQ(BackupMgr_GetSettingsRecord()[28], 2);
}

} // namespace
