// The daily ranking reset at 04:00 local time on a settable clock, in both modes.
#include "cabinet/backup_mgr.h"

#include "platform/os.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Converts the calendar fields as they stand, with no shift for a time zone. Starting from 0 gives
// a fixed value to compare if the conversion writes nothing.
uint64_t FileTimeOf(const plat::LocalTime& t) {
    uint64_t v = 0;
    plat::CalendarUtcToFileTime(t, &v);
    return v;
}

// The record is reached as bytes and the date of the last reset fills the 8 bytes at offset 688,
// so it is copied out instead of read through a cast pointer.
uint64_t StoredResetDate() {
    uint64_t v;
    std::memcpy(&v, BackupMgr_GetRankingRecord() + 688, 8);
    return v;
}

class RankingResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests overwrite byte 16 of the settings, so the record is saved before anything
        // touches it.
        std::memcpy(saved_settings_, BackupMgr_GetSettingsRecord(), sizeof saved_settings_);
        BackupMgr_Create(1080, 1920);
        BackupMgr_Load(); // the defaults in memory
    }
    void TearDown() override {
        // The settings go back only after the manager is destroyed, so it cannot run on with
        // restored values. The null pointer takes the set time off the clock.
        BackupMgr_Destroy();
        plat::TestLocalTimeSet(nullptr);
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_settings_, sizeof saved_settings_);
    }
    static void At(int day, int hour, int minute) {
        const plat::LocalTime t = {2026, 12, day, hour, minute, 0, 0, 0};
        plat::TestLocalTimeSet(&t);
    }
    uint8_t saved_settings_[kBackupSettingsRecordSize];
};

TEST_F(RankingResetTest, OneResetAfterFourOClockAndNoneBeforeOrLaterThatDay) {
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        BackupMgr_GetSettingsRecord()[16] = mode;
        // Scores of a day before: the reset of the day before at 05:00.
        const plat::LocalTime before = {2026, 12, 26, 5, 0, 0, 0, 0};
        const uint64_t last = FileTimeOf(before);
        // With the last reset at 05:00 on the 26th, the next one falls due after 04:00 on the
        // 27th.
        std::memcpy(BackupMgr_GetRankingRecord() + 688, &last, 8);
        const uint32_t day_best = 900, ever = 950;
        std::memcpy(BackupMgr_GetRankingRecord() + 680, &day_best, 4);
        std::memcpy(BackupMgr_GetRankingRecord() + 676, &ever, 4);
        RankingEntry low{{0, 0, 0}, 5, 0};
        // Offset 76 + 20 * 9 = 256 is entry 9 of zone 0's table, read back below as table[9]. Its
        // score of 5 differs from the default 10000, so a table reset shows.
        std::memcpy(BackupMgr_GetRankingRecord() + 76 + 20 * 9, &low, sizeof low);
        g_pBackupMgr->ranking_dirty = 0;

        // The order matters, as each check starts from the date the one before left. 04:00 itself
        // does not reset, 04:01 does, and the later times find that day's reset already stored.
        const struct {
            int hour, minute;
            bool resets;
        } checks[] = {{3, 0, false}, {3, 59, false}, {4, 0, false},
                      {4, 1, true},  {9, 0, false},  {23, 59, false}};
        int resets = 0;
        for (const auto& c : checks) {
            SCOPED_TRACE(c.hour * 100 + c.minute);
            At(27, c.hour, c.minute);
            const uint64_t date_before = StoredResetDate();
            BackupMgr_CheckDailyReset();
            const bool reset = StoredResetDate() != date_before;
            EXPECT_EQ(reset, c.resets);
            EXPECT_EQ(g_pBackupMgr->ranking_dirty, reset ? 1 : 0);
            // Cleared so that the next check sees only its own effect on the flag.
            g_pBackupMgr->ranking_dirty = 0;
            resets += reset ? 1 : 0;
        }
        EXPECT_EQ(resets, 1);
        RankingEntry table[kRankingPlaces];
        BackupMgr_GetZoneRanking(0, table);
        // Mode 0 resets the day's best and leaves the table alone; mode 1 resets the table and
        // keeps the day's best of 900.
        if (mode == 0) {
            EXPECT_EQ(BackupMgr_GetHighScoreValue(), 70u); // the day's best back to its default
            EXPECT_EQ(BackupMgr_GetBestScoreEver(), 950u);
            EXPECT_EQ(table[9].score, 5u);
        } else {
            EXPECT_EQ(table[9].score, 10000u); // the tables back to their defaults
            EXPECT_EQ(BackupMgr_GetHighScoreValue(), 900u);
        }
    }
}

TEST_F(RankingResetTest, TheResetDateIsStoredOnce) {
    // A zero date stands for none stored yet, the one case in which the call below writes the
    // clock's time.
    std::memset(BackupMgr_GetRankingRecord() + 688, 0, 8);
    At(27, 12, 30);
    BackupMgr_InitResetDate();
    const uint64_t first = StoredResetDate();
    EXPECT_EQ(first, FileTimeOf({2026, 12, 27, 12, 30, 0, 0, 0}));
    EXPECT_EQ(g_pBackupMgr->ranking_dirty, 1);
    // Cleared so that the second call, a day later, can be seen to write nothing.
    g_pBackupMgr->ranking_dirty = 0;
    At(28, 12, 30);
    BackupMgr_InitResetDate();
    EXPECT_EQ(StoredResetDate(), first);
    EXPECT_EQ(g_pBackupMgr->ranking_dirty, 0);
}

} // namespace
