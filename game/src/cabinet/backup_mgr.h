// The game's backup-data manager: one instance behind a global pointer, made at program entry
// with the display size. It keeps the three records (settings, bookkeeping, ranking) as working
// copies in memory: the load reads them from backup memory through the record layer (or resets
// them to their defaults), the per-frame service writes the changed ones back. The operator
// settings, bookkeeping counters, rankings, selections and initials below are free functions
// over the one manager and answer 0 (nothing) without it, unless said. Main thread only.
//
// Records follow the backup callers' rule: only a record whose copies are both damaged (-23,
// -24) leads to the reset of all three; a record that could not be read (a storage failure that
// persists over two retries, or misuse) takes its default in memory and is never written in
// this run, while the others load normally. A write that fails keeps its request for the next
// service.
#pragma once

#include <cstdint>

#include "kclib/kc_backup.h"

constexpr int kBackupRecordSettings = 0;
constexpr int kBackupRecordBookkeeping = 1;
constexpr int kBackupRecordRanking = 2;
constexpr int kBackupRecordCount = 3;

class CBackupMgr {
public:
    int32_t display_width = 0;
    int32_t display_height = 0;
    int32_t aspect_class = -1;   // -1 or 0..5, from height / width
    uint8_t* settings = nullptr; // the working copies
    uint8_t* bookkeeping = nullptr;
    uint8_t* ranking = nullptr;
    KcBackupRecord records[kBackupRecordCount] = {}; // settings, bookkeeping, ranking
    int32_t loaded = 0; // 1 after BackupMgr_Load; the service does nothing before
    int32_t ready = 0;
    int32_t settings_dirty = 0; // write requests for the next service
    int32_t bookkeeping_dirty = 0;
    int32_t ranking_dirty = 0;
    uint8_t spare = 255;
    uint64_t power_on_base_ms = 0; // the power-on total is now minus this base
    uint64_t pause_start_ms = 0;
    uint64_t paused_total_ms = 0;
    uint64_t game_start_ms = 0;
    uint64_t player_start_ms[2] = {0, 0};
    uint64_t non_play_start_ms[2] = {0, 0}; // open non-play span of the slot; 0 none
    uint64_t non_play_sum_ms[2] = {0, 0};   // closed non-play spans of the slot
    int32_t non_play_requests[2] = {0, 0};
    uint64_t real_game_time_ms[2] = {0, 0}; // the slot's last play without non-play spans
    int32_t scene_type_start[2] = {0, 0};   // previous, latest
    int32_t scene_type_end[2] = {0, 0};
    uint32_t spare_words[2] = {0, 0};
    uint64_t last_bookkeeping_write = 0; // stopwatch value
    int32_t game_running = 0;
    int32_t count_play[2] = {0, 0};            // the next closed play span of the slot counts as a game
    int32_t character_selection[2] = {-1, -1}; // previous, current; -1 none yet
    int32_t zone_selection[2] = {-1, -1};
    int32_t last_initials[3] = {26, 26, 26}; // letters 0 (A) .. 25 (Z); 26 unset
    int32_t game_result_mark = -1;
    uint64_t counter_mark = 0; // stopwatch value
    // Beyond the device layout: the region variant (0..3), whether the power-on clock is paused,
    // and the records that could not be read at the load (never written in this run).
    int32_t region_variant = 1;
    int32_t clock_paused = 0;
    int32_t record_held[kBackupRecordCount] = {0, 0, 0};
};

// Null before BackupMgr_Create and after BackupMgr_Destroy.
extern CBackupMgr* g_pBackupMgr;

// Creates the manager when there is none.
void BackupMgr_Create(int32_t display_width, int32_t display_height);
// The display width and height the manager was created with; 1080 x 1920 without the manager.
void BackupMgr_GetFirstPair(int32_t* width, int32_t* height);
// Reads the records, or resets all three when the platform's application history demands it,
// when a record's copies are both damaged or when the settings' region stamp is another
// variant's; marks the manager loaded. A reset made without a trusted region byte leaves the
// stamp at "none" (255), and a start that reads the region stamps "none" with its variant
// instead of resetting. Before the application is initialised only the defaults of variant 1
// are copied in. Nothing without the manager.
void BackupMgr_Load();
// Once a frame: the power-on total, then the bookkeeping record when 2,000 ms have passed since
// its last write or it is dirty, then the settings and the ranking records when dirty.
void BackupMgr_Service();
// Deletes the manager; nothing is flushed (the platform is down by then).
void BackupMgr_Destroy();
// Stores the reset date (local time now) when none is stored and requests the ranking write.
void BackupMgr_InitResetDate();
// The working copies of the records; zero-filled until a load fills them. Never null, with or
// without the manager.
constexpr int kBackupSettingsRecordSize = 104;
constexpr int kBackupBookkeepingRecordSize = 512;
constexpr int kBackupRankingRecordSize = 1024;
uint8_t* BackupMgr_GetSettingsRecord();
uint8_t* BackupMgr_GetBookkeepingRecord();
uint8_t* BackupMgr_GetRankingRecord();
// Write requests for the next service; nothing without the manager.
void BackupMgr_RequestSettingsWrite();
void BackupMgr_RequestBookkeepingWrite();
void BackupMgr_RequestRankingWrite();
// The aspect class (-1, or 0..5) of the display size given at creation; -1 without the manager.
int32_t BackupMgr_GetAspectClass();
// The region variant 0..3 (1 before a load could read the platform's region byte).
int32_t BackupMgr_GetRegionVariant();
// The 32-byte credit configuration a reset writes into the CREDIT record.
const uint8_t* BackupMgr_GetCreditConfig();
// Forwards to QuitApplication.
void BackupMgr_QuitApplication();
// Empty hooks of the application's frame and of the game manager.
void BackupMgr_FrameHook();
void BackupMgr_GameHook();
// The default image of record 0..2 (settings, bookkeeping, ranking) of the variant, with CRC and
// identifier words 0; null for another record.
const uint8_t* BackupMgr_GetDefaultImage(int record, int32_t variant);
// The record descriptor of record 0..2 as the load fills it; null for another record.
const KcBackupRecord* BackupMgr_GetRecordDescriptor(int record);

// --- Operator settings. They read the settings record whether or not the manager exists (the
// game mode and language as before); every other accessor answers 0 without the manager.
// "Redemption only" accessors answer 0 outside redemption mode. An index outside its value
// table reads the nearest end of the table.
// Game mode (settings offset 16): 0 redemption (tickets), other values no tickets.
int32_t BackupMgr_GetGameMode();
// 1 when the game mode is 0 (also without the manager: the zeroed record is redemption).
int IsRedemptionMode();
// 1 in redemption mode; 0 without the manager.
int BackupMgr_IsRedemption();
// The jackpot switch (settings offset 68) in redemption mode; 0 in the no-ticket mode.
int32_t BackupMgr_GetRedemptionOption68();
// The language (settings byte 37), 0..5.
int32_t BackupMgr_GetLanguage();
int32_t BackupMgr_GetOption20(); // lives switch
int32_t BackupMgr_GetNameEntrySwitch();
int32_t BackupMgr_GetAttractVolume(); // 0..4
int32_t BackupMgr_GetCreditDisplaySwitch();
int32_t BackupMgr_GetAutoStartSwitch();
int32_t BackupMgr_GetRandomSelectSwitch(); // the caller adds the redemption test
int32_t BackupMgr_GetRedemptionOption48(); // flat tickets per game, redemption only
int32_t BackupMgr_GetMercyTickets();       // redemption only
int32_t BackupMgr_GetTicketLimit();        // limit-table value, redemption only; 0 no limit
int32_t BackupMgr_GetPayDuringGame();
int32_t BackupMgr_GetRedemptionOption64(); // tickets-with-free-play switch, redemption only
int32_t BackupMgr_GetJackpotIncrease();    // as stored, in either mode
// Jackpot-table values of the minimum and maximum index; index 21 (1000) outside redemption.
int32_t BackupMgr_GetBonusRangeLow();
int32_t BackupMgr_GetBonusRangeHigh();
int32_t BackupMgr_GetJackpotDrawSwitch(); // redemption only
float BackupMgr_GetCreditPrice();         // (index + 20) / 100
float BackupMgr_GetTicketValue();         // ticket-value table value / 1000
int32_t BackupMgr_GetTicketTableValue();  // tickets per dispensed unit, 1 or 2
float BackupMgr_GetPayoutRate();          // percentage-table value / 100
// The in-game volume factors of the BGM, SE and voice groups: 1.0 (0.0 without the manager).
float BackupMgr_GetGameVolumeFactor();
float BackupMgr_GetGameVolumeFactorSe();
float BackupMgr_GetGameVolumeFactorVoice();
int32_t BackupMgr_GetZero();

// --- Bookkeeping (working bookkeeping record). Counters are unsigned and saturate at
// 999,999,999; each changing call requests the bookkeeping write.
constexpr uint32_t kBookkeepingCounterMax = 999999999u;
// Game start = now; game running = 1.
void BackupMgr_StartGameClock();
// Adds now minus game start to the play-time total (offset 32) and clears game running.
void BackupMgr_EndGameClock();
// Player slot 0 or 1 starts: its play span counts as a game when it closes. Other slots do
// nothing.
void BackupMgr_StartPlayer(int32_t slot);
// Closes the play span of slot 0 or 1: play-time total, number of games (once per start), the
// play-length histogram (30 s a counter, counter 10 also every longer play), longest and
// shortest; the next span measures from here. Other slots do nothing.
void BackupMgr_AddPlayTime(int32_t slot);
// Non-play scene start and end (scene types 1..6); this build keeps only the type history and
// leaves no span out of a play's length.
void BackupMgr_NoteTimeSpanA(int32_t scene_type);
void BackupMgr_NoteTimeSpanB(int32_t scene_type);
void BackupMgr_AddTicketsOut(uint32_t n);          // 108
void BackupMgr_AddFreePlayWonTickets(uint32_t n);  // 112
void BackupMgr_AddFlatWonTickets(uint32_t n);      // 116
void BackupMgr_CountJackpotWon();                  // 120
void BackupMgr_CountReserved();                    // 128
void BackupMgr_CountMarkedGame();                  // 132
void BackupMgr_CountFreePlayGame();                // 136
void BackupMgr_CountFlatGame();                    // 140
void BackupMgr_CountNoTicketGame();                // 144
void BackupMgr_AddJackpotTicketsOut(uint32_t n);   // 152
void BackupMgr_AddNoTicketModeTickets(uint32_t n); // 156
void BackupMgr_AddFreePlayTickets(uint32_t n);     // 168
void BackupMgr_AddFlatTickets(uint32_t n);         // 172
void BackupMgr_CountFreePlayGameEnd();             // 176
// Tickets still owed (100): n, at most 999,999,999.
void BackupMgr_SetTicketsOwed(uint32_t n);
uint32_t BackupMgr_GetTicketsOwed();
uint32_t BackupMgr_GetGameCount();     // 24
void BackupMgr_UpdateAverageTickets(); // 124: paid out / games
void BackupMgr_UpdatePayoutRatio();    // 148, 164, 180 or 184 by the settings
// The payout ratio that applies to the current settings, as a fraction (percent / 100).
float BackupMgr_GetMeasuredPayout();
// The jackpot value (104) clamped into the jackpot range.
uint32_t BackupMgr_GetBonusValue();
// Clamps, adds the jackpot increase (redemption only), clamps again.
void BackupMgr_AddJackpotIncrease();
// The jackpot back to the range's minimum (its maximum when that is lower).
void BackupMgr_ResetJackpot();
// The stopwatch value stored by BackupMgr_SetCounterMark.
uint64_t BackupMgr_GetCounterMark();
void BackupMgr_SetCounterMark();
// A mark kept for the game manager and the difficulty rules; -1 at creation.
int32_t BackupMgr_GetGameResultMark();
void BackupMgr_SetGameResultMark(int32_t mark);

// The operator's summary: number of games, the power-on and play-time totals, the average,
// longest and shortest play in seconds (shortest 0 while none), the play-length histogram.
struct BookkeepingSummary {
    uint32_t games;
    uint32_t power_on_seconds;
    uint32_t play_seconds;
    uint32_t average_play_seconds;
    uint32_t longest_seconds;
    uint32_t shortest_seconds;
    uint32_t histogram[11];
};
static_assert(sizeof(BookkeepingSummary) == 17 * 4, "the summary is 17 words");
// Nothing for a null `out`.
void BackupMgr_GetSummary(BookkeepingSummary* out);
// In the game mode (9) only: appends the day's line to
// "y:\VTBX\VT_Log\<yyyymm>\<dd>\VT_BookkeepingLog_<yyyymmdd>.log" (drive Y is the state
// directory); silently nothing when the file cannot be opened.
void BackupMgr_WriteBookkeepingLog();
// The bookkeeping and ranking records back to their defaults; the power-on clock restarts from 0
// paused until BackupMgr_ResumeClock.
void BackupMgr_ClearBookkeeping();
// Clears the game-running and count-play flags; the paused power-on clock runs on.
void BackupMgr_ResumeClock();

// --- Rankings (working ranking record), selections and initials.
// One ranking entry as the record holds it: letters 0 (A) .. 25 (Z).
struct RankingEntry {
    uint32_t letters[3];
    uint32_t score;
    int32_t character;
};
constexpr int kRankingPlaces = 10;
// Records the score of the game just ended. Redemption: the best score ever and of the day,
// strictly higher only; answers 0. No-ticket mode: the best entry and the top-ten table of the
// current difficulty mode (a tie goes above the older score); answers the place 1..10, or 0.
int32_t BackupMgr_RecordScore(uint32_t score);
// The daily reset at 04:00 local time; this build keeps no reset date and does nothing.
void BackupMgr_CheckDailyReset();
// The ten entries of the table of difficulty mode m (m outside 0..2 gives mode 0) into `out`;
// nothing for a null `out`.
void BackupMgr_GetZoneRanking(int32_t m, RankingEntry* out);
void BackupMgr_GetBestEntry(int32_t m, RankingEntry* out);
uint32_t BackupMgr_GetHighScoreValue(); // best of the day (680)
uint32_t BackupMgr_GetBestScoreEver();  // 676
// Previous and current selection (-1 none yet); null outputs are skipped. -1 without the manager.
void BackupMgr_GetCharacterSelection(int32_t* previous, int32_t* current);
void BackupMgr_GetZoneSelection(int32_t* previous, int32_t* current);
// Previous = current, current = new, for the character and the zone.
void BackupMgr_SetLastSelection(int32_t character, int32_t zone);
// The current selection, 0 while none (or negative).
int32_t BackupMgr_GetSelectedCharacter();
int32_t BackupMgr_GetSelectedZone();
// Stores three letters as the last initials.
void BackupMgr_SetLastInitials(int32_t a, int32_t b, int32_t c);
// Stores the default initials of the currently selected character.
void BackupMgr_SetLastInitials();
// The last initials into three letters (26 unset); null outputs are skipped.
void BackupMgr_GetLastInitials(int32_t* a, int32_t* b, int32_t* c);
// The cabinet's game type: 0 (one type only).
int32_t BackupMgr_GetGameType();
// The credit ceiling of the region variant: 9 for variant 0, else 24; 0 without the manager.
int32_t BackupMgr_GetCreditLimit();
