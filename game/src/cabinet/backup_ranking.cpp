// Rankings, the high scores, the last selections and initials over the working ranking record.
#include "cabinet/backup_mgr.h"
#include "cabinet/default_initials.h"

#include "cabinet/backup_internal.h"

#include "app/diff_mgr.h"
#include "platform/os.h"

#include <cstring>

namespace {

constexpr int kEntrySize = 20;
// Byte offsets into the ranking record. Three best entries of 20 bytes fill 16 to 75, three tables
// of ten entries fill 76 to 675, then come two 32-bit scores and, at 688, a 64-bit date. The
// offsets are plain numbers, so a change to the entry size or the number of places means
// recomputing them by hand.
constexpr int kOffsetBestEntries = 16;
constexpr int kOffsetTables = 76;
constexpr int kTableSize = kEntrySize * kRankingPlaces;
constexpr int kOffsetBestEver = 676;
constexpr int kOffsetBestOfDay = 680;
constexpr int kOffsetResetDate = 688;
constexpr uint32_t kDefaultBestScore = 70;
constexpr int kDailyResetHour = 4;
constexpr int kCharacters = kDefaultInitialsCount;
constexpr int32_t kUnsetLetter = 26;

// Entries are copied to and from the record as raw bytes, so a size change would shift every entry
// after the first.
static_assert(sizeof(RankingEntry) == kEntrySize, "a ranking entry is five 32-bit words");

uint8_t* Record() {
    return BackupMgr_GetRankingRecord();
}

// The record is a plain byte buffer; copying with memcpy avoids any alignment or aliasing demand
// on the offset.
uint32_t Read32(int offset) {
    uint32_t value;
    std::memcpy(&value, Record() + offset, sizeof(value));
    return value;
}

void Write32(int offset, uint32_t value) {
    std::memcpy(Record() + offset, &value, sizeof(value));
}

// A mode outside 0 to 2 becomes 0 rather than the nearest valid one: 3 gives 0, not 2.
int32_t ClampMode(int32_t m) {
    return m < 0 || m > 2 ? 0 : m;
}

RankingEntry ReadEntry(int offset) {
    RankingEntry entry;
    std::memcpy(&entry, Record() + offset, sizeof(entry));
    return entry;
}

void WriteEntry(int offset, const RankingEntry& entry) {
    std::memcpy(Record() + offset, &entry, sizeof(entry));
}

// Joins the score with the initials and character held by the manager at this moment, so both have
// to be set before the score is recorded. The manager must exist; the caller checks that.
RankingEntry NewEntry(uint32_t score) {
    RankingEntry entry;
    for (int i = 0; i < 3; ++i) {
        entry.letters[i] = static_cast<uint32_t>(g_pBackupMgr->last_initials[i]);
    }
    entry.score = score;
    const int32_t character = g_pBackupMgr->character_selection[1];
    entry.character = character < 0 ? 0 : character;
    return entry;
}

// The default top-ten table, the same for every difficulty mode: character and score by place.
constexpr struct {
    int32_t character;
    uint32_t score;
} kDefaultTable[kRankingPlaces] = {{0, 100000}, {1, 90000}, {2, 80000}, {4, 70000}, {6, 60000},
                                   {5, 50000},  {7, 40000}, {3, 30000}, {8, 20000}, {0, 10000}};

// Takes the letters from the place's character: place 3 is character 4 with 70000 points, so its
// letters are 13, 14, 2 (NOC).
RankingEntry DefaultEntry(int place) {
    RankingEntry entry;
    const int32_t c = kDefaultTable[place].character;
    for (int i = 0; i < 3; ++i) {
        entry.letters[i] = static_cast<uint32_t>(kDefaultInitials[c][i]);
    }
    entry.score = kDefaultTable[place].score;
    entry.character = c;
    return entry;
}

// The local time now as a file time of the local calendar, and the same day at 04:00.
uint64_t LocalFileTime(const plat::LocalTime& t) {
    // Local fields go through the UTC conversion unchanged, so the result is wall-clock time and
    // compares correctly only with other values made here.
    uint64_t file_time = 0;
    plat::CalendarUtcToFileTime(t, &file_time);
    return file_time;
}

} // namespace

// Fills the caller's buffer, not the working record, which must reach past the third table (676
// bytes). The two single scores and the reset date are left as they are.
void BackupRanking_WriteDefaultTables(uint8_t* ranking) {
    for (int m = 0; m < 3; ++m) {
        const RankingEntry best = DefaultEntry(0);
        std::memcpy(ranking + kOffsetBestEntries + kEntrySize * m, &best, sizeof best);
        for (int p = 0; p < kRankingPlaces; ++p) {
            const RankingEntry entry = DefaultEntry(p);
            std::memcpy(ranking + kOffsetTables + kTableSize * m + kEntrySize * p, &entry, sizeof entry);
        }
    }
}

// Returns the place taken, 1 for the top, or 0 when the score made no table. Game mode 0 keeps
// just two single scores and so returns 0; any other mode keeps a best entry and a table for each
// difficulty mode.
int32_t BackupMgr_RecordScore(uint32_t score) {
    if (g_pBackupMgr == nullptr) {
        return 0;
    }
    // Must come first: a score made after the daily boundary is then measured against the fresh
    // values instead of being wiped by a later reset.
    BackupMgr_CheckDailyReset();
    if (BackupMgr_GetGameMode() == 0) {
        bool changed = false;
        if (score > Read32(kOffsetBestEver)) {
            Write32(kOffsetBestEver, score);
            changed = true;
        }
        if (score > Read32(kOffsetBestOfDay)) {
            Write32(kOffsetBestOfDay, score);
            changed = true;
        }
        if (changed) {
            BackupMgr_RequestRankingWrite();
        }
        return 0;
    }
    const int32_t m = ClampMode(DiffMgr_GetDiffMode());
    const RankingEntry entry = NewEntry(score);
    const int best = kOffsetBestEntries + kEntrySize * m;
    bool best_changed = false;
    // A tie replaces the older best entry, unlike the strict comparisons of game mode 0, where an
    // equal score would change nothing.
    if (score >= ReadEntry(best).score) {
        WriteEntry(best, entry);
        best_changed = true;
    }
    const int table = kOffsetTables + kTableSize * m;
    for (int p = 0; p < kRankingPlaces; ++p) {
        // The newer of two equal scores goes above. With the default table, 80000 stops at index 2
        // and returns 3; the old 80000 moves to fourth place and the 10000 entry drops out.
        if (ReadEntry(table + kEntrySize * p).score <= score) {
            const int place = table + kEntrySize * p;
            // Source and destination overlap, hence memmove. Leaving out the last entry keeps the
            // move inside this table: index 2 moves seven entries, index 9 moves none.
            std::memmove(Record() + place + kEntrySize, Record() + place,
                         static_cast<size_t>(kEntrySize * (kRankingPlaces - 1 - p)));
            WriteEntry(place, entry);
            BackupMgr_RequestRankingWrite();
            return p + 1;
        }
    }
    // The best entry is stored apart from the table, so its change still needs a write when no
    // place was taken.
    if (best_changed) {
        BackupMgr_RequestRankingWrite();
    }
    return 0;
}

// Resets at most once per local day, on the first call after 04:00. With 22:00 of the day before
// stored, a call at 05:00 resets and stores 05:00; a call at 06:00 finds that date past the
// boundary and returns.
void BackupMgr_CheckDailyReset() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    plat::LocalTime now{};
    plat::GetLocalTime(&now);
    plat::LocalTime boundary = now;
    boundary.hour = kDailyResetHour;
    boundary.minute = 0;
    boundary.second = 0;
    boundary.milliseconds = 0;
    const uint64_t now_time = LocalFileTime(now);
    const uint64_t boundary_time = LocalFileTime(boundary);
    uint64_t last;
    std::memcpy(&last, Record() + kOffsetResetDate, sizeof last);
    // Before 04:00 the boundary that has passed is the previous day's, which a stored date of
    // that day's 04:00 or later has already seen.
    if (now_time <= boundary_time || last >= boundary_time) {
        return;
    }
    std::memcpy(Record() + kOffsetResetDate, &now_time, sizeof now_time);
    // The best-ever score and the best entries are not part of the daily reset.
    if (BackupMgr_GetGameMode() == 0) {
        Write32(kOffsetBestOfDay, kDefaultBestScore);
    } else {
        const uint8_t* defaults =
            BackupMgr_GetDefaultImage(kBackupRecordRanking, BackupMgr_GetRegionVariant());
        // One copy covers the tables of all three difficulty modes, which relies on the default
        // image having the same layout as the record.
        std::memcpy(Record() + kOffsetTables, defaults + kOffsetTables, 3 * kTableSize);
    }
    BackupMgr_RequestRankingWrite();
}

// A stored 0 means no date yet. Storing the present time keeps the first daily check from seeing
// an infinitely old date: started at 10:00, the first reset comes after 04:00 the next day.
void BackupMgr_InitResetDate() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    uint64_t stored;
    std::memcpy(&stored, Record() + kOffsetResetDate, sizeof stored);
    if (stored != 0) {
        return;
    }
    plat::LocalTime now{};
    plat::GetLocalTime(&now);
    const uint64_t now_time = LocalFileTime(now);
    std::memcpy(Record() + kOffsetResetDate, &now_time, sizeof now_time);
    BackupMgr_RequestRankingWrite();
}

// The index is a difficulty mode, as in BackupMgr_RecordScore. The output needs room for
// kRankingPlaces entries and stays untouched when there is no manager.
void BackupMgr_GetZoneRanking(int32_t m, RankingEntry* out) {
    if (g_pBackupMgr == nullptr || out == nullptr) {
        return;
    }
    std::memcpy(out, Record() + kOffsetTables + kTableSize * ClampMode(m), kTableSize);
}

void BackupMgr_GetBestEntry(int32_t m, RankingEntry* out) {
    if (g_pBackupMgr == nullptr || out == nullptr) {
        return;
    }
    *out = ReadEntry(kOffsetBestEntries + kEntrySize * ClampMode(m));
}

// Gives the best score of the day, not the best ever. It runs no reset check, so yesterday's value
// remains until BackupMgr_CheckDailyReset is called.
uint32_t BackupMgr_GetHighScoreValue() {
    return g_pBackupMgr != nullptr ? Read32(kOffsetBestOfDay) : 0;
}

uint32_t BackupMgr_GetBestScoreEver() {
    return g_pBackupMgr != nullptr ? Read32(kOffsetBestEver) : 0;
}

void BackupMgr_GetCharacterSelection(int32_t* previous, int32_t* current) {
    const bool exists = g_pBackupMgr != nullptr;
    if (previous != nullptr) {
        *previous = exists ? g_pBackupMgr->character_selection[0] : -1;
    }
    if (current != nullptr) {
        *current = exists ? g_pBackupMgr->character_selection[1] : -1;
    }
}

void BackupMgr_GetZoneSelection(int32_t* previous, int32_t* current) {
    const bool exists = g_pBackupMgr != nullptr;
    if (previous != nullptr) {
        *previous = exists ? g_pBackupMgr->zone_selection[0] : -1;
    }
    if (current != nullptr) {
        *current = exists ? g_pBackupMgr->zone_selection[1] : -1;
    }
}

// The old current values move to slot 0 before slot 1 is overwritten; the other order would lose
// them. Values are stored unchecked, so the readers deal with negative ones.
void BackupMgr_SetLastSelection(int32_t character, int32_t zone) {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    g_pBackupMgr->character_selection[0] = g_pBackupMgr->character_selection[1];
    g_pBackupMgr->character_selection[1] = character;
    g_pBackupMgr->zone_selection[0] = g_pBackupMgr->zone_selection[1];
    g_pBackupMgr->zone_selection[1] = zone;
}

// A negative selection reads as 0, but there is no upper limit: code that indexes a table with the
// result has to check it.
int32_t BackupMgr_GetSelectedCharacter() {
    if (g_pBackupMgr == nullptr) {
        return 0;
    }
    const int32_t current = g_pBackupMgr->character_selection[1];
    return current < 0 ? 0 : current;
}

int32_t BackupMgr_GetSelectedZone() {
    if (g_pBackupMgr == nullptr) {
        return 0;
    }
    const int32_t current = g_pBackupMgr->zone_selection[1];
    return current < 0 ? 0 : current;
}

void BackupMgr_SetLastInitials(int32_t a, int32_t b, int32_t c) {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    g_pBackupMgr->last_initials[0] = a;
    g_pBackupMgr->last_initials[1] = b;
    g_pBackupMgr->last_initials[2] = c;
}

// Uses the current character's default letters, so the next recorded score carries them: character
// 2 stores 6, 17, 20 (GRU).
void BackupMgr_SetLastInitials() {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    // A selection outside the character table (none yet, or damaged) takes the first character's.
    int32_t character = g_pBackupMgr->character_selection[1];
    if (character < 0 || character >= kCharacters) {
        character = 0;
    }
    for (int i = 0; i < 3; ++i) {
        g_pBackupMgr->last_initials[i] = kDefaultInitials[character][i];
    }
}

// Without a manager each letter reads 26, one past Z when A is 0, so callers must not use it as a
// letter unchecked.
void BackupMgr_GetLastInitials(int32_t* a, int32_t* b, int32_t* c) {
    int32_t* out[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        if (out[i] != nullptr) {
            *out[i] = g_pBackupMgr != nullptr ? g_pBackupMgr->last_initials[i] : kUnsetLetter;
        }
    }
}
