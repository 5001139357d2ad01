// The bookkeeping counters, play clocks and jackpot value over the working bookkeeping record.
#include "cabinet/backup_internal.h"
#include "cabinet/backup_mgr.h"

#include "oxmere/ox_debug.h"
#include "ui/credit_mgr.h"

#include <cstring>

namespace {

constexpr int kOffsetGameCount = 24;
constexpr int kOffsetPlayTime = 32;
constexpr int kOffsetLongest = 40;
constexpr int kOffsetShortest = 48;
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

uint8_t* Record() {
    return BackupMgr_GetBookkeepingRecord();
}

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
    const uint64_t divisor = static_cast<uint64_t>(games) * BackupSettings_CreditPriceHundredths();
    const uint64_t ratio = static_cast<uint64_t>(tickets) * BackupSettings_TicketValueUnits() * 10u / divisor;
    return static_cast<uint32_t>(ratio > kRatioMax ? kRatioMax : ratio);
}

uint32_t ClampJackpot(uint32_t value) {
    const uint32_t low = static_cast<uint32_t>(BackupMgr_GetBonusRangeLow());
    const uint32_t high = static_cast<uint32_t>(BackupMgr_GetBonusRangeHigh());
    if (value < low) {
        value = low;
    }
    if (value > high) {
        value = high;
    }
    return value;
}

// The jackpot value written back; the write is requested only when it changed.
void StoreJackpot(uint32_t before, uint32_t after) {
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
    Write64(kOffsetPlayTime, Read64(kOffsetPlayTime) + (NowMs() - g_pBackupMgr->game_start_ms));
    g_pBackupMgr->game_running = 0;
    g_pBackupMgr->count_play[0] = 0;
    g_pBackupMgr->count_play[1] = 0;
}

void BackupMgr_StartPlayer(int32_t slot) {
    if (g_pBackupMgr == nullptr || slot < 0 || slot > 1) {
        return;
    }
    g_pBackupMgr->player_start_ms[slot] = NowMs();
    g_pBackupMgr->count_play[slot] = 1;
}

void BackupMgr_AddPlayTime(int32_t slot) {
    if (g_pBackupMgr == nullptr || slot < 0 || slot > 1) {
        return;
    }
    const uint64_t now = NowMs();
    const uint64_t play = now - g_pBackupMgr->game_start_ms;
    Write64(kOffsetPlayTime, Read64(kOffsetPlayTime) + play);
    g_pBackupMgr->game_start_ms = now;
    if (g_pBackupMgr->count_play[slot] != 0) {
        g_pBackupMgr->count_play[slot] = 0;
        Write32(kOffsetGameCount, Read32(kOffsetGameCount) + 1u);
    }
    uint64_t k = play / kHistogramStepMs;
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

void BackupMgr_NoteTimeSpanA(int32_t scene_type) {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->scene_type_start[0] = g_pBackupMgr->scene_type_start[1];
        g_pBackupMgr->scene_type_start[1] = scene_type;
    }
}

void BackupMgr_NoteTimeSpanB(int32_t scene_type) {
    if (g_pBackupMgr != nullptr) {
        g_pBackupMgr->scene_type_end[0] = g_pBackupMgr->scene_type_end[1];
        g_pBackupMgr->scene_type_end[1] = scene_type;
    }
}

void BackupMgr_AddTicketsOut(uint32_t n) {
    SaturatingAdd(kOffsetTicketsOut, n);
}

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

void BackupMgr_CountFreePlayGame() {
    SaturatingAdd(kOffsetFreePlayGames, 1);
}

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
    const uint32_t average = games != 0 ? Saturate(Read32(kOffsetTicketsOut) / games) : 0;
    if (average != Read32(kOffsetAverageTickets)) {
        Write32(kOffsetAverageTickets, average);
        BackupMgr_RequestBookkeepingWrite();
    }
}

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
        // The normal games' share: the other kinds taken out (32-bit arithmetic, as recorded).
        tickets = Read32(kOffsetTicketsOut) - Read32(kOffsetFlatWon) - Read32(kOffsetFreePlayWon);
        games = Read32(kOffsetGameCount) - Read32(kOffsetFreePlayGameEnds) - Read32(kOffsetFlatGames);
        destination = kOffsetRatioNormal;
    }
    const uint32_t ratio = Ratio(tickets, games);
    if (ratio != Read32(destination)) {
        Write32(destination, ratio);
        BackupMgr_RequestBookkeepingWrite();
    }
}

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
