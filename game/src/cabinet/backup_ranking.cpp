// Rankings, the high scores, the last selections and initials over the working ranking record.
#include "cabinet/backup_mgr.h"
#include "cabinet/default_initials.h"

#include "app/diff_mgr.h"

#include <cstring>

namespace {

constexpr int kEntrySize = 20;
constexpr int kOffsetBestEntries = 16;
constexpr int kOffsetTables = 76;
constexpr int kTableSize = kEntrySize * kRankingPlaces;
constexpr int kOffsetBestEver = 676;
constexpr int kOffsetBestOfDay = 680;
constexpr int kCharacters = kDefaultInitialsCount;
constexpr int32_t kUnsetLetter = 26;

static_assert(sizeof(RankingEntry) == kEntrySize, "a ranking entry is five 32-bit words");

uint8_t* Record() {
    return BackupMgr_GetRankingRecord();
}

uint32_t Read32(int offset) {
    uint32_t value;
    std::memcpy(&value, Record() + offset, sizeof(value));
    return value;
}

void Write32(int offset, uint32_t value) {
    std::memcpy(Record() + offset, &value, sizeof(value));
}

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

} // namespace

int32_t BackupMgr_RecordScore(uint32_t score) {
    if (g_pBackupMgr == nullptr) {
        return 0;
    }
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
    if (score >= ReadEntry(best).score) {
        WriteEntry(best, entry);
        best_changed = true;
    }
    const int table = kOffsetTables + kTableSize * m;
    for (int p = 0; p < kRankingPlaces; ++p) {
        if (ReadEntry(table + kEntrySize * p).score <= score) {
            const int place = table + kEntrySize * p;
            std::memmove(Record() + place + kEntrySize, Record() + place,
                         static_cast<size_t>(kEntrySize * (kRankingPlaces - 1 - p)));
            WriteEntry(place, entry);
            BackupMgr_RequestRankingWrite();
            return p + 1;
        }
    }
    if (best_changed) {
        BackupMgr_RequestRankingWrite();
    }
    return 0;
}

void BackupMgr_CheckDailyReset() {}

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

void BackupMgr_SetLastSelection(int32_t character, int32_t zone) {
    if (g_pBackupMgr == nullptr) {
        return;
    }
    g_pBackupMgr->character_selection[0] = g_pBackupMgr->character_selection[1];
    g_pBackupMgr->character_selection[1] = character;
    g_pBackupMgr->zone_selection[0] = g_pBackupMgr->zone_selection[1];
    g_pBackupMgr->zone_selection[1] = zone;
}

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

void BackupMgr_GetLastInitials(int32_t* a, int32_t* b, int32_t* c) {
    int32_t* out[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        if (out[i] != nullptr) {
            *out[i] = g_pBackupMgr != nullptr ? g_pBackupMgr->last_initials[i] : kUnsetLetter;
        }
    }
}
