// The backup manager's operator settings, bookkeeping counters and rankings over the working
// records.
#include "cabinet/backup_mgr.h"

#include "app/diff_mgr.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "ui/credit_mgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The test clock counts nanoseconds while the plays below are given in milliseconds.
constexpr uint64_t kNsPerMs = 1000000;

// Writes straight into the working record at a byte offset. The accessors read the record on each
// call, so the new value counts from the next one.
void PutSetting(int offset, uint32_t value) {
    std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
}

uint32_t Bookkeeping32(int offset) {
    uint32_t value;
    std::memcpy(&value, BackupMgr_GetBookkeepingRecord() + offset, sizeof value);
    return value;
}

// Takes eight bytes, for the play times. The one at 32 fills bytes 32 to 39 and the next begins at
// 40.
uint64_t Bookkeeping64(int offset) {
    uint64_t value;
    std::memcpy(&value, BackupMgr_GetBookkeepingRecord() + offset, sizeof value);
    return value;
}

// Goes around the manager, so the dirty flag stays as it was. Tests use it to choose a counter's
// start value.
void PutBookkeeping32(int offset, uint32_t value) {
    std::memcpy(BackupMgr_GetBookkeepingRecord() + offset, &value, sizeof value);
}

// The defaults the records' reset writes into the settings record.
void WriteDefaultSettings() {
    // Copies the whole record, which also undoes every PutSetting made before it, including the
    // game mode.
    std::memcpy(BackupMgr_GetSettingsRecord(), BackupMgr_GetDefaultImage(kBackupRecordSettings, 1),
                kBackupSettingsRecordSize);
}

// Letters count from 0 for A to 25 for Z. Anything higher prints as a question mark, such as the
// 26 that stands for an unset initial.
std::string Initials(const RankingEntry& e) {
    std::string text;
    for (uint32_t letter : e.letters) {
        text += letter < 26 ? static_cast<char>('A' + letter) : '?';
    }
    return text;
}

// The default best entry and top-ten table of one difficulty mode, as the reset writes them.
void WriteDefaultTable(int mode) {
    // Two separate areas are copied: the ten places take 200 bytes from 76, the best entries 20
    // bytes each from 16. For mode 1 these are bytes 276 to 475 and 36 to 55. The mode must be 0
    // to 2, because a fourth table would start at 676, where the redemption best scores are kept.
    const uint8_t* defaults = BackupMgr_GetDefaultImage(kBackupRecordRanking, 1);
    std::memcpy(BackupMgr_GetRankingRecord() + 76 + 200 * mode, defaults + 76 + 200 * mode, 200);
    std::memcpy(BackupMgr_GetRankingRecord() + 16 + 20 * mode, defaults + 16 + 20 * mode, 20);
}

// Starts each test from a zeroed settings record, which means redemption play with the first entry
// of each table, and a new manager. Tests that need the usual settings call WriteDefaultSettings
// themselves.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_settings_, BackupMgr_GetSettingsRecord(), sizeof saved_settings_);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        // Midday: the daily ranking reset has been done today once a test marks the date.
        const plat::LocalTime noon = {2026, 12, 27, 12, 0, 0, 0, 0};
        plat::TestLocalTimeSet(&noon);
        BackupMgr_Create(1080, 1920);
        // A fatal failure here keeps the test body from running, so the tests can use the manager
        // pointer without checking it.
        ASSERT_NE(g_pBackupMgr, nullptr);
    }
    void TearDown() override {
        // A test may already have destroyed the manager, so this call has to work without one too.
        BackupMgr_Destroy();
        plat::TestLocalTimeSet(nullptr);
        plat::TestClockClear();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_settings_, sizeof saved_settings_);
    }
    uint8_t saved_settings_[kBackupSettingsRecordSize];
};

TEST_F(BackupTest, SettingsReadTheirTablesWithDefaultsZeroedRecordAndTheNoTicketMode) {
    // Filled by position in the lambda below, so the two must keep the same order. The field
    // jackpot holds redemption option 68, and unit the ticket table value.
    struct Reading {
        float payout_rate, credit_price, ticket_value;
        int32_t bonus_low, bonus_high, unit, increase, jackpot, limit, draw;
    };
    // Calls every accessor anew, so a second reading shows what a changed record does.
    auto read = [] {
        return Reading{BackupMgr_GetPayoutRate(),      BackupMgr_GetCreditPrice(),
                       BackupMgr_GetTicketValue(),     BackupMgr_GetBonusRangeLow(),
                       BackupMgr_GetBonusRangeHigh(),  BackupMgr_GetTicketTableValue(),
                       BackupMgr_GetJackpotIncrease(), BackupMgr_GetRedemptionOption68(),
                       BackupMgr_GetTicketLimit(),     BackupMgr_GetJackpotDrawSwitch()};
    };

    // Before any load: the zeroed record is redemption with the first entry of every table.
    Reading r = read();
    EXPECT_EQ(IsRedemptionMode(), 1);
    EXPECT_EQ(BackupMgr_IsRedemption(), 1);
    EXPECT_FLOAT_EQ(r.payout_rate, 0.05f);
    EXPECT_FLOAT_EQ(r.credit_price, 0.20f);
    EXPECT_FLOAT_EQ(r.ticket_value, 0.001f);
    EXPECT_EQ(r.bonus_low, 25);
    EXPECT_EQ(r.bonus_high, 25);
    EXPECT_EQ(r.unit, 1);

    WriteDefaultSettings();
    r = read();
    EXPECT_FLOAT_EQ(r.payout_rate, 0.30f);
    EXPECT_FLOAT_EQ(r.credit_price, 1.0f);
    EXPECT_FLOAT_EQ(r.ticket_value, 0.01f);
    EXPECT_EQ(r.bonus_low, 500);
    EXPECT_EQ(r.bonus_high, 1000);
    EXPECT_EQ(r.unit, 1);
    EXPECT_EQ(r.increase, 1);
    EXPECT_EQ(r.jackpot, 1);
    EXPECT_EQ(r.draw, 1);
    EXPECT_EQ(BackupMgr_GetOption20(), 1);
    EXPECT_EQ(BackupMgr_GetAttractVolume(), 4);
    EXPECT_FLOAT_EQ(BackupMgr_GetGameVolumeFactor(), 1.0f);

    // Redemption-only settings and the jackpot range follow the game mode on every call.
    PutSetting(48, 7);  // flat
    PutSetting(52, 12); // mercy
    PutSetting(56, 3);  // limit 300
    PutSetting(64, 1);  // tickets with free play
    // Words 48 and 52 come back as stored, but word 56 is a table index: the 3 reads as 300.
    EXPECT_EQ(BackupMgr_GetRedemptionOption48(), 7);
    EXPECT_EQ(BackupMgr_GetMercyTickets(), 12);
    EXPECT_EQ(BackupMgr_GetTicketLimit(), 300);
    EXPECT_EQ(BackupMgr_GetRedemptionOption64(), 1);
    // Only the mode word changes. The other settings keep their stored values, so what reads
    // differently below comes from the mode alone.
    PutSetting(16, 1);
    r = read();
    EXPECT_EQ(IsRedemptionMode(), 0);
    EXPECT_EQ(BackupMgr_IsRedemption(), 0);
    // In redemption these six read 7, 12, 300, 1, 1 and 1, so the zero sum shows that the mode
    // hides them.
    EXPECT_EQ(BackupMgr_GetRedemptionOption48() + BackupMgr_GetMercyTickets() + BackupMgr_GetTicketLimit() +
                  BackupMgr_GetRedemptionOption64() + r.jackpot + r.draw,
              0);
    // The stored index still selects 500, yet without redemption both ends of the range read 1000.
    EXPECT_EQ(r.bonus_low, 1000);
    EXPECT_EQ(r.bonus_high, 1000);
    EXPECT_EQ(r.increase, 1); // as stored, in either mode
}

TEST_F(BackupTest, AnIndexOutsideItsTableReadsTheNearestEnd) {
    WriteDefaultSettings();
    const struct {
        int offset;
        uint32_t index;
        float expect; // table value as read through the accessor
        // A plain function pointer, so the integer accessors are wrapped in lambdas that capture
        // nothing and convert to float.
        float (*read)();
    } cases[] = {
        {100, 16, 0.80f, BackupMgr_GetPayoutRate},          // one past the last percentage
        {100, 0xFFFFFFFFu, 0.80f, BackupMgr_GetPayoutRate}, // far outside
        {92, 13, 0.100f, BackupMgr_GetTicketValue},
        {92, 0x80000000u, 0.100f, BackupMgr_GetTicketValue}, // negative as a signed word
        {96, 2, 2.0f, [] { return static_cast<float>(BackupMgr_GetTicketTableValue()); }},
        {56, 11, 1000.0f, [] { return static_cast<float>(BackupMgr_GetTicketLimit()); }},
        {76, 22, 1000.0f, [] { return static_cast<float>(BackupMgr_GetBonusRangeLow()); }},
        {80, 0xFFFFFFFFu, 1000.0f, [] { return static_cast<float>(BackupMgr_GetBonusRangeHigh()); }},
    };
    // The index has to be compared as unsigned. Taken as signed, 0xFFFFFFFF would be -1 and land
    // on the first payout rate, 0.05, instead of the last, 0.80.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.index);
        // Restores the defaults for each row, so only one word is out of range at a time.
        WriteDefaultSettings();
        PutSetting(c.offset, c.index);
        EXPECT_FLOAT_EQ(c.read(), c.expect);
    }
    // The credit price has no table: the largest index still gives a finite price.
    PutSetting(88, 0xFFFFFFFFu);
    EXPECT_TRUE(std::isfinite(BackupMgr_GetCreditPrice()));
    // A stored 0 reads 0.20 and 30 reads 0.50, one hundredth a step. At that rate 4294967295 steps
    // come to about 42.9 million, well above this bound.
    EXPECT_GT(BackupMgr_GetCreditPrice(), 1.0e7f);
}

TEST_F(BackupTest, WithoutTheManagerEveryAccessorAnswersZero) {
    // Non-zero settings are stored first, so the zeros below come from the absent manager and not
    // from an empty record.
    WriteDefaultSettings();
    BackupMgr_Destroy();
    EXPECT_EQ(BackupMgr_IsRedemption(), 0);
    EXPECT_EQ(BackupMgr_GetBonusRangeLow() + BackupMgr_GetTicketTableValue() + BackupMgr_GetOption20() +
                  BackupMgr_GetJackpotIncrease() + BackupMgr_GetTicketLimit(),
              0);
    EXPECT_EQ(BackupMgr_GetPayoutRate(), 0.0f);
    EXPECT_EQ(BackupMgr_GetCreditPrice(), 0.0f);
    EXPECT_EQ(BackupMgr_GetBonusValue(), 0u);
    // The add must be dropped without touching the record, which is still there and can be read
    // directly.
    BackupMgr_AddTicketsOut(5);
    EXPECT_EQ(Bookkeeping32(108), 0u);
    EXPECT_EQ(BackupMgr_RecordScore(1000), 0);
    EXPECT_EQ(BackupMgr_GetSelectedCharacter(), 0);
    // Both start at 0, so the -1 below can only have been written by the call. Selections answer
    // -1 for none, unlike the single getter above, which answers 0.
    int32_t previous = 0, current = 0;
    BackupMgr_GetCharacterSelection(&previous, &current);
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(current, -1);
}

TEST_F(BackupTest, CountersSaturateAndOwedTicketsStopAtTheCeiling) {
    // The ceiling is 999999999. In the first row 999999997 + 5 would pass it. In the third,
    // 0xFFFFFFF0 + 0x20 wraps to 16 in 32 bits, so checking only the sum against the ceiling would
    // store 16.
    struct Case {
        void (*add)(uint32_t);
        int offset;
        uint32_t start, n, expect;
    } cases[] = {
        {BackupMgr_AddTicketsOut, 108, 999999997, 5, 999999999},
        {BackupMgr_AddTicketsOut, 108, 10, 0, 10},                            // n = 0 changes nothing
        {BackupMgr_AddFreePlayWonTickets, 112, 0xFFFFFFF0u, 0x20, 999999999}, // the sum wraps
        {BackupMgr_AddFlatWonTickets, 116, 1, 2, 3},
        {BackupMgr_AddJackpotTicketsOut, 152, 999999999, 1, 999999999},
        {BackupMgr_AddNoTicketModeTickets, 156, 0, 4, 4},
        {BackupMgr_AddFreePlayTickets, 168, 100, 1, 101},
        {BackupMgr_AddFlatTickets, 172, 999999998, 1, 999999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        PutBookkeeping32(c.offset, c.start);
        // Cleared for each row, so the flag read below belongs to this one call.
        g_pBackupMgr->bookkeeping_dirty = 0;
        c.add(c.n);
        EXPECT_EQ(Bookkeeping32(c.offset), c.expect);
        // The flag follows the amount, not the change: the jackpot row already sits at the ceiling
        // and keeps its value, yet adding 1 still marks the record.
        EXPECT_EQ(g_pBackupMgr->bookkeeping_dirty, c.n != 0 ? 1 : 0);
    }
    const struct {
        void (*count)();
        int offset;
    } counts[] = {{BackupMgr_CountJackpotWon, 120},     {BackupMgr_CountReserved, 128},
                  {BackupMgr_CountMarkedGame, 132},     {BackupMgr_CountFreePlayGame, 136},
                  {BackupMgr_CountFlatGame, 140},       {BackupMgr_CountNoTicketGame, 144},
                  {BackupMgr_CountFreePlayGameEnd, 176}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.offset);
        // One below the ceiling: the first count reaches it and the second must leave it there.
        PutBookkeeping32(c.offset, 999999998);
        c.count();
        c.count();
        EXPECT_EQ(Bookkeeping32(c.offset), 999999999u);
    }
    // One above the ceiling. This call replaces the amount instead of adding to it, which is why
    // the 3 set next reads back as 3.
    BackupMgr_SetTicketsOwed(1000000000u);
    EXPECT_EQ(BackupMgr_GetTicketsOwed(), 999999999u);
    BackupMgr_SetTicketsOwed(3);
    EXPECT_EQ(Bookkeeping32(100), 3u);
}

TEST_F(BackupTest, AveragesAndPayoutRatiosByTheSettingsThatApply) {
    WriteDefaultSettings();
    PutBookkeeping32(108, 100); // tickets out
    PutBookkeeping32(24, 3);    // games
    // Integer division drops the remainder: 100 tickets over 3 games give 33.
    BackupMgr_UpdateAverageTickets();
    EXPECT_EQ(Bookkeeping32(124), 33u);
    // With no games there is nothing to divide by. The average must be written back to 0, not left
    // at the earlier 33.
    PutBookkeeping32(24, 0);
    BackupMgr_UpdateAverageTickets();
    BackupMgr_UpdatePayoutRatio();
    EXPECT_EQ(Bookkeeping32(124), 0u);
    EXPECT_EQ(Bookkeeping32(148), 0u);

    // The credit display answers free play in this build: redemption games are measured on the
    // free-play pair. 27 tickets of 0.010 over one game at 1.00: 27 %, read back as 0.27.
    ASSERT_EQ(CreditMgr_IsFreePlay(), 1);
    // Word 168 holds the tickets and word 176 the finished games of this pair.
    PutBookkeeping32(168, 27);
    PutBookkeeping32(176, 1);
    BackupMgr_UpdatePayoutRatio();
    EXPECT_EQ(Bookkeeping32(180), 27u);
    EXPECT_EQ(Bookkeeping32(148), 0u);
    EXPECT_FLOAT_EQ(BackupMgr_GetMeasuredPayout(), 0.27f);
    // Capped at 100 %; the price and the ticket value enter as their table values.
    PutBookkeeping32(168, 100000);
    BackupMgr_UpdatePayoutRatio();
    EXPECT_EQ(Bookkeeping32(180), 100u);
    PutBookkeeping32(168, 50);
    PutBookkeeping32(176, 2);
    PutSetting(92, 4);  // 0.020 a ticket
    PutSetting(88, 30); // 0.50 a credit
    BackupMgr_UpdatePayoutRatio();
    EXPECT_EQ(Bookkeeping32(180), 100u); // 50 x 20 x 10 / (2 x 50) = 100
    // Twice the games halve the ratio: 50 x 20 x 10 / (4 x 50) = 50. The ticket value counts in
    // thousandths and the price in hundredths, and the factor 10 turns their quotient into
    // percent.
    PutBookkeeping32(176, 4);
    BackupMgr_UpdatePayoutRatio();
    EXPECT_EQ(Bookkeeping32(180), 50u);
    // Puts the ticket back to 0.010 and the credit to 1.00. With the values set above, the next
    // part would give 40 x 20 x 10 / (4 x 50) = 40.
    WriteDefaultSettings();
    // The no-ticket mode too.
    PutSetting(16, 1);
    PutBookkeeping32(156, 40);
    PutBookkeeping32(144, 4);
    BackupMgr_UpdatePayoutRatio();
    // 40 tickets of 0.010 over 4 games at 1.00 make 10 %. The free-play ratio still holds 50, so
    // the 0.10 below shows that the reader follows the mode.
    EXPECT_EQ(Bookkeeping32(164), 10u);
    EXPECT_FLOAT_EQ(BackupMgr_GetMeasuredPayout(), 0.10f);
}

TEST_F(BackupTest, TheJackpotStaysInItsRangeGrowsPerGameAndResetsToTheMinimum) {
    WriteDefaultSettings();                     // 500 .. 1000, one a game
    EXPECT_EQ(BackupMgr_GetBonusValue(), 500u); // a stored 0 reads the minimum
    // Reading also stores the clamped value: the record held 0 before the call above and holds 500
    // after it.
    EXPECT_EQ(Bookkeeping32(104), 500u);
    BackupMgr_AddJackpotIncrease();
    EXPECT_EQ(BackupMgr_GetBonusValue(), 501u);
    PutBookkeeping32(104, 1000);
    // At the maximum the increase has no effect, so the value stays at 1000 and does not become
    // 1001.
    BackupMgr_AddJackpotIncrease();
    EXPECT_EQ(BackupMgr_GetBonusValue(), 1000u);
    PutBookkeeping32(104, 5000);
    EXPECT_EQ(BackupMgr_GetBonusValue(), 1000u);
    BackupMgr_ResetJackpot();
    EXPECT_EQ(Bookkeeping32(104), 500u);

    // Minimum above the maximum: the reset takes the lower one, the clamp ends at the maximum.
    PutSetting(76, 21);
    // The low end now reads 1000 and the high end 25. The clamp has to apply the maximum last: 25
    // is raised to 1000 and then cut to 25. The other way round it would end at 1000.
    PutSetting(80, 0);
    BackupMgr_ResetJackpot();
    EXPECT_EQ(Bookkeeping32(104), 25u);
    EXPECT_EQ(BackupMgr_GetBonusValue(), 25u);
    // The no-ticket mode adds nothing and collapses the range to 1000.
    PutSetting(16, 1);
    BackupMgr_AddJackpotIncrease();
    EXPECT_EQ(BackupMgr_GetBonusValue(), 1000u);
}

TEST_F(BackupTest, PlayClocksFillThePlayTimeTheGameCountAndTheHistogram) {
    // The clock is pinned and moves only by TestClockAdvance, so the spans come out exact to the
    // millisecond.
    plat::TestClockSet(1000 * kNsPerMs);
    OxStopwatchInit0();
    OxStopwatchStart0();
    // The first two rows sit on either side of the 30-second border. The last two share counter
    // 10, the final one: it lies at 56 + 4 x 10 = 96, and the word at 100 already holds the owed
    // tickets.
    const struct {
        uint64_t play_ms;
        int counter;
    } plays[] = {{29999, 0}, {30000, 1}, {600000, 10}, {5000000, 10}};
    uint64_t total = 0;
    for (const auto& p : plays) {
        SCOPED_TRACE(p.play_ms);
        // Two rows use the same counter, so the growth is checked and not the absolute value.
        const uint32_t before = Bookkeeping32(56 + 4 * p.counter);
        // The game clock starts first, then the player's span. AddPlayTime closes that span and
        // does the counting: total time, game count and histogram.
        BackupMgr_StartGameClock();
        BackupMgr_StartPlayer(0);
        plat::TestClockAdvance(p.play_ms * kNsPerMs);
        BackupMgr_AddPlayTime(0);
        BackupMgr_EndGameClock(); // measures from the play span's close: almost nothing more
        total += p.play_ms;
        EXPECT_EQ(Bookkeeping32(56 + 4 * p.counter), before + 1);
        EXPECT_EQ(Bookkeeping64(32), total);
    }
    EXPECT_EQ(BackupMgr_GetGameCount(), 4u);
    // The 5000000 ms of the fourth play, not the total, which is 5659999 by now.
    EXPECT_EQ(Bookkeeping64(40), 5000000u);
    // A second close without a new start adds time but no game.
    BackupMgr_StartGameClock();
    plat::TestClockAdvance(1000 * kNsPerMs);
    BackupMgr_AddPlayTime(0);
    EXPECT_EQ(BackupMgr_GetGameCount(), 4u);
    BackupMgr_AddPlayTime(2); // no such slot
    EXPECT_EQ(BackupMgr_GetGameCount(), 4u);
}

TEST_F(BackupTest, MarksAreKeptAsGiven) {
    // A new manager answers -1 until a mark is set.
    EXPECT_EQ(BackupMgr_GetGameResultMark(), -1);
    BackupMgr_SetGameResultMark(3);
    EXPECT_EQ(BackupMgr_GetGameResultMark(), 3);
    // With the clock standing still, the stopwatch reads the same at the mark and at the
    // comparison.
    plat::TestClockSet(777);
    BackupMgr_SetCounterMark();
    EXPECT_EQ(BackupMgr_GetCounterMark(), OxStopwatchElapsed0());
}

TEST_F(BackupTest, NoTicketScoresRankIntoTheTableOfTheDifficultyMode) {
    PutSetting(16, 1);
    // All three tables get the defaults, so the check of a neighbouring mode further down has
    // known values to compare with.
    for (int m = 0; m < 3; ++m) {
        WriteDefaultTable(m);
    }
    // Marks the daily reset as done for the fixed date, so recording a score does not meet a
    // pending reset.
    BackupMgr_InitResetDate();
    // The selection has to come first, because SetLastInitials without arguments takes the
    // initials that belong to the selected character.
    BackupMgr_SetLastSelection(6, 1);
    BackupMgr_SetLastInitials(); // PAL
    // A difficulty mode above 2 has no table of its own and is looked up in the first one.
    const int32_t m = DiffMgr_GetDiffMode() > 2 ? 0 : DiffMgr_GetDiffMode();
    RankingEntry table[kRankingPlaces];

    // 0 means no place: 9999 is below the tenth score, 10000.
    EXPECT_EQ(BackupMgr_RecordScore(9999), 0);
    BackupMgr_GetZoneRanking(m, table);
    EXPECT_EQ(table[9].score, 10000u);

    // A tie goes above the older entry; the old tenth drops out.
    EXPECT_EQ(BackupMgr_RecordScore(10000), 10);
    BackupMgr_GetZoneRanking(m, table);
    EXPECT_EQ(Initials(table[9]), "PAL");
    EXPECT_EQ(table[9].character, 6);
    EXPECT_EQ(table[8].score, 20000u);

    // The best score takes the best entry and place 1, moving the rest down.
    EXPECT_EQ(BackupMgr_RecordScore(100000), 1);
    BackupMgr_GetZoneRanking(m, table);
    EXPECT_EQ(Initials(table[0]), "PAL");
    EXPECT_EQ(Initials(table[1]), "BRI");
    EXPECT_EQ(table[1].score, 100000u);
    EXPECT_EQ(Initials(table[9]), "MER"); // the previous ninth
    RankingEntry best{};
    // The best entry is stored apart from the table, so it is checked on its own. A tie replaces
    // it too.
    BackupMgr_GetBestEntry(m, &best);
    EXPECT_EQ(Initials(best), "PAL");
    // The other modes' tables are untouched.
    BackupMgr_GetZoneRanking((m + 1) % 3, table);
    EXPECT_EQ(Initials(table[0]), "BRI");
    EXPECT_EQ(table[9].score, 10000u);

    // The zeroed record: every score reaches place 1, a negative selection records character 0,
    // unset initials are recorded as they are.
    std::memset(BackupMgr_GetRankingRecord(), 0, kBackupRankingRecordSize);
    // A new manager has no selection and no initials, so the 6 and PAL from above are gone. The
    // settings record is not cleared, which keeps the no-ticket mode.
    BackupMgr_Destroy();
    BackupMgr_Create(1080, 1920);
    BackupMgr_InitResetDate();
    // Ties count here as well: 0 equals the empty first place and goes above it.
    EXPECT_EQ(BackupMgr_RecordScore(0), 1);
    BackupMgr_GetZoneRanking(m, table);
    EXPECT_EQ(table[0].character, 0);
    EXPECT_EQ(table[0].letters[0], 26u);
}

TEST_F(BackupTest, RedemptionKeepsTheBestScoresStrictlyHigherOnly) {
    uint8_t* record = BackupMgr_GetRankingRecord();
    const uint32_t seventy = 70;
    // The two best scores directly follow the three tables: 76 + 3 x 200 = 676.
    std::memcpy(record + 676, &seventy, 4);
    std::memcpy(record + 680, &seventy, 4);
    BackupMgr_InitResetDate();
    g_pBackupMgr->ranking_dirty = 0;
    // An equal score changes nothing and leaves the record unmarked, while in the no-ticket tables
    // a tie takes the place.
    EXPECT_EQ(BackupMgr_RecordScore(70), 0);
    EXPECT_EQ(g_pBackupMgr->ranking_dirty, 0);
    // 71 is stored, but the answer is still 0, as redemption play gives no place.
    EXPECT_EQ(BackupMgr_RecordScore(71), 0);
    EXPECT_EQ(BackupMgr_GetBestScoreEver(), 71u);
    EXPECT_EQ(BackupMgr_GetHighScoreValue(), 71u);
    EXPECT_EQ(g_pBackupMgr->ranking_dirty, 1);
    // The tables are not touched in redemption mode.
    RankingEntry table[kRankingPlaces];
    BackupMgr_GetZoneRanking(0, table);
    EXPECT_EQ(table[0].score, 0u);
}

TEST_F(BackupTest, SelectionsAndInitials) {
    int32_t previous = 0, current = 0;
    BackupMgr_GetCharacterSelection(&previous, &current);
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(BackupMgr_GetSelectedCharacter(), 0);
    EXPECT_EQ(BackupMgr_GetSelectedZone(), 0);

    BackupMgr_SetLastSelection(4, 2);
    // A second selection moves the first to previous, for the character and the zone alike: 4 then
    // 7, and 2 then 1.
    BackupMgr_SetLastSelection(7, 1);
    BackupMgr_GetCharacterSelection(&previous, &current);
    EXPECT_EQ(previous, 4);
    EXPECT_EQ(current, 7);
    BackupMgr_GetZoneSelection(&previous, &current);
    EXPECT_EQ(previous, 2);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(BackupMgr_GetSelectedCharacter(), 7);
    EXPECT_EQ(BackupMgr_GetSelectedZone(), 1);

    // There are nine characters with initials. 9 and -1 lie outside them and fall back to those of
    // character 0.
    const struct {
        int32_t character;
        const char* initials;
    } defaults[] = {{0, "BRI"}, {1, "QUI"}, {2, "GRU"}, {3, "PEM"}, {4, "NOC"}, {5, "FLA"},
                    {6, "PAL"}, {7, "VER"}, {8, "MER"}, {9, "BRI"}, {-1, "BRI"}};
    for (const auto& d : defaults) {
        SCOPED_TRACE(d.character);
        // Selected anew in each row, since the initials are taken from the current selection when
        // SetLastInitials runs.
        BackupMgr_SetLastSelection(d.character, 0);
        BackupMgr_SetLastInitials();
        int32_t a = 0, b = 0, c = 0;
        BackupMgr_GetLastInitials(&a, &b, &c);
        EXPECT_EQ(
            std::string({static_cast<char>('A' + a), static_cast<char>('A' + b), static_cast<char>('A' + c)}),
            d.initials);
    }
    // The form with arguments stores the letters as given, here Z, A and M, whatever character is
    // selected.
    BackupMgr_SetLastInitials(25, 0, 12);
    int32_t a = 0, b = 0, c = 0;
    BackupMgr_GetLastInitials(&a, &b, &c);
    EXPECT_EQ(a, 25);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 12);
}

} // namespace
