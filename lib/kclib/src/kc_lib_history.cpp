/*
 * Keeps a ring of history entries in a RAM copy of a backup record and writes the whole record
 * back after an addition. kcLibHistoryAttach must come first: it loads the image and prepares an
 * entry template with the application's id and value, which kcLibHistoryAdd completes with code
 * and time. The readers work from the RAM copy alone, and kcLibHistoryDetach clears everything.
 */
#include <cstring>

#include "kclib/kc_backup.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_status.h"
#include "kclib/kc_sysdata.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kSlots = KC_SYSDATA_HISTORY_SLOTS;
constexpr uint32_t kEntrySize = KC_SYSDATA_HISTORY_ENTRY_SIZE;

// Entry layout.
constexpr uint32_t kEntryTime = 0;
constexpr uint32_t kEntryId = 8;
constexpr uint32_t kEntryCode = 12;
constexpr uint32_t kEntryValue = 14;

struct Ring {
    int32_t attached;
    uint8_t entry_template[kEntrySize];
    uint8_t image[KC_SYSDATA_SRAM_RECORD_SIZE];
};
Ring g_ring{};

uint8_t* Slot(uint32_t slot) {
    return g_ring.image + KC_SYSDATA_HISTORY_ENTRIES + slot * kEntrySize;
}

uint16_t Code(const uint8_t* entry) {
    // The code is stored low byte first.
    return uint16_t(entry[kEntryCode] | entry[kEntryCode + 1] << 8);
}

} // namespace

int32_t kcLibHistoryAttach(const void* image, uint8_t value, const char* app_id) {
    if (!image || !app_id)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    std::memcpy(g_ring.image, image, sizeof g_ring.image);
    // Both bytes are used to reach slots later, so an image with either out of range is replaced
    // by the default history.
    if (g_ring.image[KC_SYSDATA_HISTORY_NEXT] >= kSlots || g_ring.image[KC_SYSDATA_HISTORY_COUNT] > kSlots)
        kcSysDataSetDefaultHistory(g_ring.image);
    std::memset(g_ring.entry_template, 0, sizeof g_ring.entry_template);
    std::memcpy(g_ring.entry_template + kEntryId, app_id, 4);
    g_ring.entry_template[kEntryValue] = value;
    g_ring.attached = 1;
    return 0;
}

void kcLibHistoryDetach() {
    g_ring = Ring{};
}

int32_t kcLibHistoryAdd(uint16_t code) {
    if (!g_ring.attached)
        return KC_LIB_ERR_HISTORY_NOT_ATTACHED;
    uint8_t& next = g_ring.image[KC_SYSDATA_HISTORY_NEXT];
    uint8_t& count = g_ring.image[KC_SYSDATA_HISTORY_COUNT];
    // Saved so that a failed write can be undone; in a full ring the slot at next holds the oldest
    // entry.
    const uint8_t saved_next = next;
    const uint8_t saved_count = count;
    uint8_t saved_slot[kEntrySize];
    std::memcpy(saved_slot, Slot(next), kEntrySize);

    uint8_t* entry = g_ring.entry_template;
    entry[kEntryCode] = uint8_t(code);
    entry[kEntryCode + 1] = uint8_t(code >> 8);
    const uint64_t now = plat::GetSystemTimeAsFileTime();
    std::memcpy(entry + kEntryTime, &now, sizeof now);

    if (count != 0) {
        // Adding kSlots before subtracting keeps the unsigned index from wrapping: next 0 gives
        // the last slot.
        const uint8_t* newest = Slot((next + kSlots - 1) % kSlots);
        // An entry without a real id (\"----\") that repeats the code and value of a newest entry
        // with one is not stored, and 4 tells the caller so.
        if (Code(newest) == code && newest[kEntryValue] == entry[kEntryValue] &&
            std::memcmp(newest + kEntryId, "----", 4) != 0 && std::memcmp(entry + kEntryId, "----", 4) == 0)
            return 4;
    }
    std::memcpy(Slot(next), entry, kEntrySize);
    next = uint8_t((next + 1) % kSlots);
    if (count < kSlots)
        ++count;

    const int32_t written = kcBackupRecordWriteDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_HISTORY), g_ring.image);
    if (written == 0)
        return 0;
    // Brings the RAM copy back to its state before the call, so readers do not see an entry that
    // was not written.
    next = saved_next;
    count = saved_count;
    std::memcpy(Slot(saved_next), saved_slot, kEntrySize);
    return written == KC_BACKUP_ERR_NO_INIT ? KC_LIB_ERR_HISTORY_NO_BACKUP : KC_LIB_ERR_RECORD;
}

int32_t kcLibHistoryGetCount(uint32_t* count) {
    if (!g_ring.attached)
        return KC_LIB_ERR_HISTORY_NOT_ATTACHED;
    if (!count)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *count = g_ring.image[KC_SYSDATA_HISTORY_COUNT];
    return 0;
}

int32_t kcLibHistoryGetEntry(uint32_t index, uint32_t* app_id, uint16_t* code, plat::LocalTime* time) {
    if (!g_ring.attached)
        return KC_LIB_ERR_HISTORY_NOT_ATTACHED;
    const uint32_t next = g_ring.image[KC_SYSDATA_HISTORY_NEXT];
    if (!app_id || !code || !time || index > 15 || index >= g_ring.image[KC_SYSDATA_HISTORY_COUNT])
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // Index 0 is the newest entry. With next at 3, index 0 gives slot 2 and index 3 the last slot.
    const uint8_t* entry = Slot((next + kSlots + kSlots - 1 - index) % kSlots);
    std::memcpy(app_id, entry + kEntryId, 4);
    *code = Code(entry);
    uint64_t file_time;
    std::memcpy(&file_time, entry + kEntryTime, sizeof file_time);
    // On failure the id and code are already filled in; the time is cleared.
    if (!plat::FileTimeToCalendarLocal(file_time, time)) {
        *time = plat::LocalTime{};
        return KC_LIB_STATUS_NG;
    }
    return 0;
}
