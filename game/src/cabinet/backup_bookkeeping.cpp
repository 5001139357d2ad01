// The bookkeeping counters, play clocks and jackpot value over the working bookkeeping record.
#include "cabinet/backup_internal.h"
#include "cabinet/backup_mgr.h"

#include "app/mode_ctrl.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "kclib/kc_sysdata.h"
#include "cabinet/operator_log.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "runner/auto_play.h"
#include "runner/player_mgr.h"
#include "ui/credit_mgr.h"

#include <cstdio>
#include <cstring>

namespace {

// Byte offsets into the bookkeeping record. Play time, longest, shortest and power-on are 64-bit
// values, the rest 32-bit; moving one changes the meaning of records already stored.
constexpr int kOffsetGameCount = 24;
constexpr int kOffsetPlayTime = 32;
constexpr int kOffsetLongest = 40;
constexpr int kOffsetShortest = 48;
// Eleven 4-byte counters fill bytes 56 to 99, so the next field begins at exactly 100. Another
// counter would overwrite the tickets owed.
constexpr int kOffsetHistogram = 56;
constexpr int kHistogramCounters = 11;
constexpr uint64_t kHistogramStepMs = 30000;
constexpr int kOffsetTicketsOwed = 100;
constexpr int kOffsetJackpot = 104;
constexpr int kOffsetTicketsOut = 108;
constexpr int kOffsetFreePlayWon = 112;
constexpr int kOffsetFlatWon = 116;
constexpr int kOffsetJackpotsWon = 120;
constexpr int kOffsetAverageTickets = 124;
constexpr int kOffsetReserved = 128;
constexpr int kOffsetMarkedGames = 132;
constexpr int kOffsetFreePlayGames = 136;
constexpr int kOffsetFlatGames = 140;
constexpr int kOffsetNoTicketGames = 144;
constexpr int kOffsetRatioNormal = 148;
constexpr int kOffsetJackpotTicketsOut = 152;
constexpr int kOffsetNoTicketTickets = 156;
constexpr int kOffsetRatioNoTicket = 164;
constexpr int kOffsetFreePlayTickets = 168;
constexpr int kOffsetFlatTickets = 172;
constexpr int kOffsetFreePlayGameEnds = 176;
constexpr int kOffsetRatioFreePlay = 180;
constexpr int kOffsetRatioFlat = 184;
constexpr uint64_t kRatioMax = 100;
constexpr int kOffsetPowerOn = 16;
constexpr int kFirstNonPlayScene = 1;
constexpr int kLastNonPlayScene = 6;
// A shortest time with all bits set means that no play has been recorded: any real length is
// smaller and replaces it, and the summary shows it as 0.
constexpr uint64_t kAllBits = ~0ull;

uint8_t* Record() {
    return BackupMgr_GetBookkeepingRecord();
}

// Copies bytes instead of casting the pointer, which avoids alignment and aliasing trouble. Like
// the three helpers after it, it does not test for the manager; the callers do that first.
uint32_t Read32(int offset) {
    uint32_t value;
    std::memcpy(&value, Record() + offset, sizeof(value));
    return value;
}

void Write32(int offset, uint32_t value) {
    std::memcpy(Record() + offset, &value, sizeof(value));
}

uint64_t Read64(int offset) {
    uint64_t value;
    std::memcpy(&value, Record() + offset, sizeof(value));
    return value;
}

void Write64(int offset, uint64_t value) {
    std::memcpy(Record() + offset, &value, sizeof(value));
}

uint64_t NowMs() {
    return OxStopwatchToMilliseconds0(OxStopwatchElapsed0());
}

// Takes 64 bits so that a value beyond the counter range is seen before it is narrowed:
// 1,000,000,000 becomes 999,999,999.
uint32_t Saturate(uint64_t value) {
    return value >= static_cast<uint64_t>(kBookkeepingCounterMax) + 1u ? kBookkeepingCounterMax
                                                                       : static_cast<uint32_t>(value);
}

// Adds n to the counter, stopping at 999,999,999; nothing for n = 0 or without the manager.
void SaturatingAdd(int offset, uint32_t n) {
    if (g_pBackupMgr == nullptr || n == 0) {
        return;
    }
    // The 32-bit sum, read unsigned, as the record keeps it.
    const uint32_t sum = Read32(offset) + n;
    // The second test catches a sum that wrapped past 32 bits: 4,000,000,000 plus 500,000,000
    // reads as 205,032,704, which is less than n, so the counter goes to its maximum instead of
    // falling.
    Write32(offset, sum >= kBookkeepingCounterMax + 1u || sum < n ? kBookkeepingCounterMax : sum);
    BackupMgr_RequestBookkeepingWrite();
}

int FreePlay() {
    return CreditMgr_IsFreePlay() == 1 ? 1 : 0;
}

// (t x v x 10) / (g x p), at most 100; 0 without games.
uint32_t Ratio(uint32_t tickets, uint32_t games) {
    if (games == 0) {
        return 0;
    }
    // The products are formed in 64 bits, because tickets times value can exceed 32. With 500
    // tickets, a value of 10, 10 games and a price of 100, this is 50,000 / 1,000 = 50.
    const uint64_t divisor = static_cast<uint64_t>(games) * BackupSettings_CreditPriceHundredths();
    const uint64_t ratio = static_cast<uint64_t>(tickets) * BackupSettings_TicketValueUnits() * 10u / divisor;
    return static_cast<uint32_t>(ratio > kRatioMax ? kRatioMax : ratio);
}

// A plain unsigned 5 - 8 would wrap to over four billion; this gives 0.
uint32_t ClampedDifference(uint32_t a, uint32_t b) {
    return a > b ? a - b : 0;
}

uint32_t ClampJackpot(uint32_t value) {
    const uint32_t low = static_cast<uint32_t>(BackupMgr_GetBonusRangeLow());
    const uint32_t high = static_cast<uint32_t>(BackupMgr_GetBonusRangeHigh());
    if (value < low) {
        value = low;
    }
    // Tested last, so the upper bound wins if the range is reversed: with low 500 and high 300
    // every value ends at 300. BackupMgr_ResetJackpot follows the same rule.
    if (value > high) {
        value = high;
    }
    return value;
}

// The jackpot value written back; the write is requested only when it changed.
void StoreJackpot(uint32_t before, uint32_t after) {
    // `before` must be the value now in the record, otherwise a needed write could be skipped.
    if (after != before) {
        Write32(kOffsetJackpot, after);
        BackupMgr_RequestBookkeepingWrite();
    }
}

} // namespace

void BackupMgr_StartGameClock() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    g_pBackupMgr->game_start_ms = NowMs();
    g_pBackupMgr->game_running = 1;
}

void BackupMgr_EndGameClock() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    // Adds only the time since game_start_ms, which BackupMgr_AddPlayTime moves forward, so time
    // already credited there is not added again.
    Write64(kOffsetPlayTime, Read64(kOffsetPlayTime) + (NowMs() - g_pBackupMgr->game_start_ms));
    g_pBackupMgr->game_running = 0;
    // A game still marked for counting is dropped here; a later BackupMgr_AddPlayTime will not
    // count it until BackupMgr_StartPlayer marks the slot again.
    g_pBackupMgr->count_play[0] = 0;
    g_pBackupMgr->count_play[1] = 0;
    g_pBackupMgr->spare_words[0] = 0;
    g_pBackupMgr->spare_words[1] = 0;
}

// Arms one game for the slot: count_play stays 1 until BackupMgr_AddPlayTime counts it, and the
// non-play time of the previous game is cleared so that it is not taken off this one.
void BackupMgr_StartPlayer(int32_t slot) {
    if (g_pBackupMgr == nullptr || slot < 0 || slot > 1) {
        return;
    }
    g_pBackupMgr->player_start_ms[slot] = NowMs();
    g_pBackupMgr->non_play_start_ms[slot] = 0;
    g_pBackupMgr->non_play_sum_ms[slot] = 0;
    g_pBackupMgr->non_play_requests[slot] = 0;
    g_pBackupMgr->count_play[slot] = 1;
}

// Credits the time since the last mark to the totals. In mode 0 the slot's non-play time is taken
// off first: 95,000 ms with 5,000 ms of non-play scenes gives 90,000, which falls in histogram
// counter 3. In the other modes the full 95,000 counts, in the same counter.
void BackupMgr_AddPlayTime(int32_t slot) {
    if (g_pBackupMgr == nullptr || slot < 0 || slot > 1) {
        return;
    }
    CBackupMgr& m = *g_pBackupMgr;
    const uint64_t now = NowMs();
    const uint64_t d = now - m.game_start_ms;
    // The second side measures from the first side's call, so its non-play sum may exceed d:
    // that play has no length left.
    m.real_game_time_ms[slot] = d > m.non_play_sum_ms[slot] ? d - m.non_play_sum_ms[slot] : 0;
    const uint64_t play = BackupMgr_GetGameMode() == 0 ? m.real_game_time_ms[slot] : d;
    Write64(kOffsetPlayTime, Read64(kOffsetPlayTime) + play);
    // Moves the mark to now, so that the other side's call and BackupMgr_EndGameClock add only
    // what comes after this point.
    m.game_start_ms = now;
    if (m.count_play[slot] != 0) {
        // Cleared with the count, so calling again for the same slot does not raise the game count
        // twice.
        m.count_play[slot] = 0;
        Write32(kOffsetGameCount, Read32(kOffsetGameCount) + 1u);
        AutoPlayOnGameEnd();
    }
    uint64_t k = play / kHistogramStepMs;
    // The last counter takes everything from 300,000 ms up: 400,000 ms would be index 13 and is
    // put in 10, which keeps the write inside the histogram.
    if (k > kHistogramCounters - 1) {
        k = kHistogramCounters - 1;
    }
    const int histogram = kOffsetHistogram + 4 * static_cast<int>(k);
    Write32(histogram, Read32(histogram) + 1u);
    if (play > Read64(kOffsetLongest)) {
        Write64(kOffsetLongest, play);
    }
    if (play < Read64(kOffsetShortest)) {
        Write64(kOffsetShortest, play);
    }
    BackupMgr_RequestBookkeepingWrite();
}

namespace {

// The slots a non-play scene applies to: both, one, or none when no side plays.
template <typename F> void ForPlayingSlots(F f) {
    const int side = PlayerMgrGetPlayingSide(false);
    if (side == 2) {
        f(0);
        f(1);
    } else if (side == 0 || side == 1) {
        f(side);
    }
}

void CloseNonPlaySpan(CBackupMgr& m, int slot, uint64_t now) {
    --m.non_play_requests[slot];
    // A start of 0 means that no span is open, so a close without a start adds no time. Resetting
    // the start below makes a repeated close harmless to the sum.
    if (m.non_play_start_ms[slot] != 0) {
        m.non_play_sum_ms[slot] += now - m.non_play_start_ms[slot];
    }
    m.non_play_start_ms[slot] = 0;
}

bool IsNonPlayScene(int32_t scene_type) {
    return scene_type >= kFirstNonPlayScene && scene_type <= kLastNonPlayScene;
}

} // namespace

// Opens a non-play span for the playing sides. Starts at 1,000 and 4,000 ms followed by an end at
// 9,000 add 3,000 and then 5,000, and the request count returns to where it began because the
// second start closes the first span before opening its own.
void BackupMgr_NoteTimeSpanA(int32_t scene_type) {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    CBackupMgr& m = *g_pBackupMgr;
    // Keeps the last two scene types, the newest in [1]. This comes before the range test, so play
    // scenes are noted as well.
    m.scene_type_start[0] = m.scene_type_start[1];
    m.scene_type_start[1] = scene_type;
    if (!IsNonPlayScene(scene_type)) {
        return;
    }
    const uint64_t now = NowMs();
    ForPlayingSlots([&](int slot) {
        // A second start restarts the span without counting it twice.
        if (m.non_play_start_ms[slot] != 0) {
            CloseNonPlaySpan(m, slot, now);
        }
        ++m.non_play_requests[slot];
        // 0 means no open span: a span opened at the stopwatch's first millisecond starts at 1.
        m.non_play_start_ms[slot] = now != 0 ? now : 1;
    });
}

// The counterpart of BackupMgr_NoteTimeSpanA: it ends the spans and adds their length to the sum
// that BackupMgr_AddPlayTime later takes off.
void BackupMgr_NoteTimeSpanB(int32_t scene_type) {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    CBackupMgr& m = *g_pBackupMgr;
    m.scene_type_end[0] = m.scene_type_end[1];
    m.scene_type_end[1] = scene_type;
    if (!IsNonPlayScene(scene_type)) {
        return;
    }
    const uint64_t now = NowMs();
    ForPlayingSlots([&](int slot) { CloseNonPlaySpan(m, slot, now); });
}

// Feeds the average and the normal payout ratio but recomputes neither;
// BackupMgr_UpdateAverageTickets and BackupMgr_UpdatePayoutRatio must run afterwards for the
// stored figures to follow.
void BackupMgr_AddTicketsOut(uint32_t n) {
    SaturatingAdd(kOffsetTicketsOut, n);
}

// Taken off the tickets paid out when the normal ratio is worked out, as are the flat winnings
// below. The free-play ratio itself uses the separate counter of BackupMgr_AddFreePlayTickets.
void BackupMgr_AddFreePlayWonTickets(uint32_t n) {
    SaturatingAdd(kOffsetFreePlayWon, n);
}

void BackupMgr_AddFlatWonTickets(uint32_t n) {
    SaturatingAdd(kOffsetFlatWon, n);
}

void BackupMgr_CountJackpotWon() {
    SaturatingAdd(kOffsetJackpotsWon, 1);
}

void BackupMgr_CountReserved() {
    SaturatingAdd(kOffsetReserved, 1);
}

void BackupMgr_CountMarkedGame() {
    SaturatingAdd(kOffsetMarkedGames, 1);
}

// The payout ratios do not read this counter; they use the one raised by
// BackupMgr_CountFreePlayGameEnd.
void BackupMgr_CountFreePlayGame() {
    SaturatingAdd(kOffsetFreePlayGames, 1);
}

// Used twice by the payout update: as the divisor of the flat ratio and as games to leave out of
// the normal one.
void BackupMgr_CountFlatGame() {
    SaturatingAdd(kOffsetFlatGames, 1);
}

void BackupMgr_CountNoTicketGame() {
    SaturatingAdd(kOffsetNoTicketGames, 1);
}

void BackupMgr_AddJackpotTicketsOut(uint32_t n) {
    SaturatingAdd(kOffsetJackpotTicketsOut, n);
}

void BackupMgr_AddNoTicketModeTickets(uint32_t n) {
    SaturatingAdd(kOffsetNoTicketTickets, n);
}

void BackupMgr_AddFreePlayTickets(uint32_t n) {
    SaturatingAdd(kOffsetFreePlayTickets, n);
}

void BackupMgr_AddFlatTickets(uint32_t n) {
    SaturatingAdd(kOffsetFlatTickets, n);
}

void BackupMgr_CountFreePlayGameEnd() {
    SaturatingAdd(kOffsetFreePlayGameEnds, 1);
}

// Replaces the stored amount instead of adding to it, and caps it at the counter maximum.
void BackupMgr_SetTicketsOwed(uint32_t n) {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    Write32(kOffsetTicketsOwed, Saturate(n));
    BackupMgr_RequestBookkeepingWrite();
}

uint32_t BackupMgr_GetTicketsOwed() {
    return g_pBackupMgr != nullptr ? Read32(kOffsetTicketsOwed) : 0;
}

uint32_t BackupMgr_GetGameCount() {
    return g_pBackupMgr != nullptr ? Read32(kOffsetGameCount) : 0;
}

void BackupMgr_UpdateAverageTickets() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    const uint32_t games = Read32(kOffsetGameCount);
    // Whole tickets only: 1,005 tickets over 100 games store 10. The division is skipped while no
    // game has been counted.
    const uint32_t average = games != 0 ? Saturate(Read32(kOffsetTicketsOut) / games) : 0;
    // An unchanged result requests no write, so this can be called often without causing needless
    // saves.
    if (average != Read32(kOffsetAverageTickets)) {
        Write32(kOffsetAverageTickets, average);
        BackupMgr_RequestBookkeepingWrite();
    }
}

// Refreshes one ratio only, that of the kind of play now set. The order of the tests matters: the
// game mode outranks free play, which outranks the redemption option. BackupMgr_GetMeasuredPayout
// must test in the same order to read the ratio written here.
void BackupMgr_UpdatePayoutRatio() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    uint32_t tickets;
    uint32_t games;
    int destination;
    if (BackupMgr_GetGameMode() != 0) {
        tickets = Read32(kOffsetNoTicketTickets);
        games = Read32(kOffsetNoTicketGames);
        destination = kOffsetRatioNoTicket;
    } else if (FreePlay()) {
        tickets = Read32(kOffsetFreePlayTickets);
        games = Read32(kOffsetFreePlayGameEnds);
        destination = kOffsetRatioFreePlay;
    } else if (BackupMgr_GetRedemptionOption48() != 0) {
        tickets = Read32(kOffsetFlatTickets);
        games = Read32(kOffsetFlatGames);
        destination = kOffsetRatioFlat;
    } else {
        // The normal games' share: the other kinds taken out. Tickets won but still owed can make
        // a kind larger than what was paid, so each difference stops at 0.
        tickets = ClampedDifference(ClampedDifference(Read32(kOffsetTicketsOut), Read32(kOffsetFlatWon)),
                                    Read32(kOffsetFreePlayWon));
        // For example, 1,000 tickets out with 200 flat and 300 free-play leave 500, and 100 games
        // with 20 free-play ends and 10 flat games leave 70; the ratio is formed from 500 and 70.
        games =
            ClampedDifference(ClampedDifference(Read32(kOffsetGameCount), Read32(kOffsetFreePlayGameEnds)),
                              Read32(kOffsetFlatGames));
        destination = kOffsetRatioNormal;
    }
    const uint32_t ratio = Ratio(tickets, games);
    if (ratio != Read32(destination)) {
        Write32(destination, ratio);
        BackupMgr_RequestBookkeepingWrite();
    }
}

// Returns the ratio as last stored, without recomputing it: a stored 45 gives 0.45.
float BackupMgr_GetMeasuredPayout() {
    if (g_pBackupMgr == nullptr) {
        return 0.0f;
    }
    int offset = kOffsetRatioNormal;
    if (BackupMgr_GetGameMode() != 0) {
        offset = kOffsetRatioNoTicket;
    } else if (FreePlay()) {
        offset = kOffsetRatioFreePlay;
    } else if (BackupMgr_GetRedemptionOption48() != 0) {
        offset = kOffsetRatioFlat;
    }
    return static_cast<float>(Read32(offset)) / 100.0f;
}

// Reading can also write: a stored value outside the present range is pulled to the nearer bound
// and saved, so a changed range takes effect at the next read.
uint32_t BackupMgr_GetBonusValue() {
    if (g_pBackupMgr == nullptr) {
        return 0;
    }
    const uint32_t before = Read32(kOffsetJackpot);
    const uint32_t value = ClampJackpot(before);
    StoreJackpot(before, value);
    return value;
}

void BackupMgr_AddJackpotIncrease() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    const uint32_t before = Read32(kOffsetJackpot);
    const uint32_t increase =
        BackupMgr_GetGameMode() == 0 ? static_cast<uint32_t>(BackupMgr_GetJackpotIncrease()) : 0u;
    // Clamped before and after the addition. With 100 stored, a range of 200 to 500 and an
    // increase of 5, the result is 205; clamping only afterwards would give 200 and lose the
    // increase. Outside mode 0 the increase is 0, but the value is still brought into range.
    StoreJackpot(before, ClampJackpot(ClampJackpot(before) + increase));
}

void BackupMgr_ResetJackpot() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    const uint32_t low = static_cast<uint32_t>(BackupMgr_GetBonusRangeLow());
    const uint32_t high = static_cast<uint32_t>(BackupMgr_GetBonusRangeHigh());
    StoreJackpot(Read32(kOffsetJackpot), high < low ? high : low);
}

uint64_t BackupMgr_GetCounterMark() {
    return g_pBackupMgr != nullptr ? g_pBackupMgr->counter_mark : 0;
}

void BackupMgr_SetCounterMark() {
    if (g_pBackupMgr != nullptr) {
        // Stores the raw stopwatch reading, not milliseconds as NowMs gives, so a difference must
        // be converted before it is compared with a time in ms.
        g_pBackupMgr->counter_mark = OxStopwatchElapsed0();
    }
}

int32_t BackupMgr_GetGameResultMark() {
    return g_pBackupMgr != nullptr ? g_pBackupMgr->game_result_mark : 0;
}

void BackupMgr_SetGameResultMark(int32_t mark) {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->game_result_mark = mark;
    }
}

// Leaves `out` untouched when there is no manager, so a caller that goes on to read it should
// clear it first, as the log writer does.
void BackupMgr_GetSummary(BookkeepingSummary* out) {
    if (g_pBackupMgr == nullptr || out == nullptr) {
        return;
    }
    const uint32_t games = Read32(kOffsetGameCount);
    const uint64_t play = Read64(kOffsetPlayTime);
    const uint64_t shortest = Read64(kOffsetShortest);
    out->games = games;
    out->power_on_seconds = static_cast<uint32_t>(Read64(kOffsetPowerOn) / 1000u);
    out->play_seconds = static_cast<uint32_t>(play / 1000u);
    // Divides by the games before the thousand, and both divisions cut: 100,500 ms over 3 games is
    // 33,500 ms, shown as 33 seconds.
    out->average_play_seconds = games != 0 ? static_cast<uint32_t>(play / games / 1000u) : 0;
    out->longest_seconds = static_cast<uint32_t>(Read64(kOffsetLongest) / 1000u);
    out->shortest_seconds = shortest == kAllBits ? 0 : static_cast<uint32_t>(shortest / 1000u);
    for (int k = 0; k < kHistogramCounters; ++k) {
        out->histogram[k] = Read32(kOffsetHistogram + 4 * k);
    }
}

namespace {

// `word` counts 4-byte steps from the start of the counter area, so word 32 lies 128 bytes in.
// Without a system data block the log shows 0.
uint32_t CoinCounter(const ArcadeSystemData* block, int word) {
    if (block == nullptr) {
        return 0;
    }
    uint32_t value;
    std::memcpy(&value, block->backup + KC_SYSDATA_BACKUP_COUNTER + 4 * word, sizeof value);
    return value;
}

} // namespace

// Appends one comma-separated line to the file of the current day. The date is read once, so
// folder, file name and line agree even if midnight passes during the call.
void BackupMgr_WriteBookkeepingLog() {
    if (g_pBackupMgr == nullptr || !OpLog_InGameMode()) {
        return;
    }
    plat::LocalTime t{};
    plat::GetLocalTime(&t);
    OpLog_MakeFolders(t.year, t.month, t.day);
    std::FILE* out =
        OpLog_Open(OpLog_DayFolder(t.year, t.month, t.day) +
                       OpLog_Format("VT_BookkeepingLog_%04d%02d%02d.log", t.year, t.month, t.day),
                   "a+");
    if (out == nullptr) {
        return;
    }
    BookkeepingSummary sum{};
    BackupMgr_GetSummary(&sum);
    const ArcadeSystemData* block = ArcadeMgr_GetSystemData();
    // Days, hours, minutes and seconds: 93,784 seconds print as 0001:02:03:04.
    const auto span = [](uint32_t seconds) {
        return OpLog_Format("%04d:%02d:%02d:%02d", static_cast<int>(seconds / 86400),
                            static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
                            static_cast<int>(seconds % 60));
    };
    // Minutes are not carried into hours: 3,725 seconds print as 0062:05.
    const auto minutes = [](uint32_t seconds) {
        return OpLog_Format("%04d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    };
    std::fprintf(out, "%04d:%02d:%02d:%02d:%02d,", t.year, t.month, t.day, t.hour, t.minute);
    std::fprintf(out, "COIN1:%d,", static_cast<int>(CoinCounter(block, 0)));
    std::fprintf(out, "COIN2:%d,", static_cast<int>(CoinCounter(block, 1)));
    std::fprintf(out, "TOTAL COINS:%d,", static_cast<int>(CoinCounter(block, 32)));
    std::fprintf(out, "COIN CREDITS:%d,", static_cast<int>(CoinCounter(block, 33)));
    std::fprintf(out, "SERVICE CREDITS:%d,", static_cast<int>(CoinCounter(block, 34)));
    std::fprintf(out, "TOTAL CREDITS:%d,", static_cast<int>(CoinCounter(block, 35)));
    std::fprintf(out, "NUMBER OF GAMES:%d,", static_cast<int>(sum.games));
    std::fprintf(out, "TOTAL TIME:%s,", span(sum.power_on_seconds).c_str());
    std::fprintf(out, "PLAY TIME:%s,", span(sum.play_seconds).c_str());
    std::fprintf(out, "AVERAGE PLAY TIME:%s,", minutes(sum.average_play_seconds).c_str());
    std::fprintf(out, "LONGEST TIME:%s,", minutes(sum.longest_seconds).c_str());
    std::fprintf(out, "SHORTEST TIME:%s,", minutes(sum.shortest_seconds).c_str());
    std::fprintf(out, "TOTAL TICKETS_OUT:%d,", static_cast<int>(Read32(kOffsetTicketsOut)));
    std::fprintf(out, "BONUSES WON:%d,", static_cast<int>(Read32(kOffsetJackpotsWon)));
    std::fprintf(out, "BONUSES TICKETS OUT:%d,", static_cast<int>(Read32(kOffsetJackpotTicketsOut)));
    std::fprintf(out, "AVERAGE TICKETS PER PLAY:%d,", static_cast<int>(Read32(kOffsetAverageTickets)));
    // This is the ratio of normal games only; the free-play, flat and no-ticket ratios are not
    // logged.
    std::fprintf(out, "PAYOUT RATIO:%d,", static_cast<int>(Read32(kOffsetRatioNormal)));
    std::fprintf(out, "\n");
    std::fclose(out);
}

void BackupMgr_ClearBookkeeping() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    CBackupMgr& m = *g_pBackupMgr;
    const int32_t variant = BackupMgr_GetRegionVariant();
    // The whole record is replaced, so the jackpot value and the tickets still owed go back to
    // their defaults along with the counters.
    std::memcpy(Record(), BackupMgr_GetDefaultImage(kBackupRecordBookkeeping, variant),
                kBackupBookkeepingRecordSize);
    std::memcpy(BackupMgr_GetRankingRecord(), BackupMgr_GetDefaultImage(kBackupRecordRanking, variant),
                kBackupRankingRecordSize);
    // The power-on clock starts again from 0, paused until the operator resumes it.
    const uint64_t now = NowMs();
    m.power_on_base_ms = now;
    m.pause_start_ms = now;
    m.paused_total_ms = 0;
    m.clock_paused = 1;
    // Requested after both copies, so what is saved is the default contents.
    BackupMgr_RequestBookkeepingWrite();
    BackupMgr_RequestRankingWrite();
}

void BackupMgr_ResumeClock() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    CBackupMgr& m = *g_pBackupMgr;
    // Drops a game left unfinished, so that it is not counted after the clock resumes.
    m.game_running = 0;
    m.count_play[0] = 0;
    m.count_play[1] = 0;
    if (m.clock_paused != 0) {
        // Moves the base forward by the length of the pause: cleared at 10,000 ms and resumed at
        // 70,000, the base becomes 70,000 and the minute between is not counted. The flag cleared
        // below keeps a second call from shifting it again.
        m.power_on_base_ms += NowMs() - m.pause_start_ms;
        m.clock_paused = 0;
        m.pause_start_ms = 0;
    }
    // No operator pause exists in this system: nothing else to leave.
}
