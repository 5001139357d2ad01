/*
 * Reads and writes records on the platform's backup devices, protecting each copy with an optional
 * CRC-32 word and identifier word, and keeping two copies of a record. The Dup functions work
 * through the single-copy record functions, which stamp or check the header and pass the transfer
 * to kcBackupRead and kcBackupWrite, where range and alignment are checked before the device's own
 * function runs. They all answer KC_BACKUP_ERR_NO_INIT until kcBackupInit has built the CRC table
 * in g_state. That state has no lock here.
 */
#include "kclib/kc_backup.h"

#include <cstring>

#include "kclib/kc_crc.h"
#include "kclib/kc_debug.h"
#include "kclib/kc_ds.h"
#include "kclib/kc_status.h"

int32_t kcBackupReportLevel = 0;

namespace {

struct State {
    int32_t initialised;
    // 1 only when kcBackupInit itself started kcDs. If it was already running, this stays 0 and
    // kcBackupExit leaves it running for whoever started it.
    int32_t opened_ds;
    uint32_t crc_table[256];
};
State g_state{};

// Assembles the word from bytes, lowest first, so the stored form does not depend on the host's
// byte order, and the offset needs no alignment.
uint32_t LoadWord(const void* buffer, uint32_t offset) {
    uint8_t bytes[4];
    std::memcpy(bytes, static_cast<const uint8_t*>(buffer) + offset, 4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreWord(void* buffer, uint32_t offset, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    std::memcpy(static_cast<uint8_t*>(buffer) + offset, bytes, 4);
}

// The bytes a copy's CRC and identifier fields take.
uint32_t HeaderSize(const KcBackupCopy* copy) {
    return (copy->crc_flag ? 4u : 0u) + (copy->id_flag ? 4u : 0u);
}

// Covers all bytes after the CRC word, the identifier included: a copy of 64 bytes is summed over
// 60, from offset 4. The size must be at least 4 or the subtraction wraps; callers ensure this
// with their HeaderSize check.
uint32_t CopyCrc(const KcBackupCopy* copy, const void* buffer) {
    return kcCrc32Calc(g_state.crc_table, int32_t(copy->size - 4), static_cast<const uint8_t*>(buffer) + 4, 0);
}

int32_t CheckCommon(const void* descriptor, const void* buffer) {
    if (!g_state.initialised)
        return KC_BACKUP_ERR_NO_INIT;
    if (!descriptor || !buffer)
        return KC_BACKUP_ERR_NULL;
    return 0;
}

} // namespace

int32_t kcBackupInit() {
    kcDebugBanner("kcBackup Build:Feb  4 2015 02:07:40 ($Rev: 2138 $)\n");
    if (g_state.initialised)
        return KC_BACKUP_ERR_ALREADY_INIT;
    g_state = State{};
    const int32_t ds = kcDsInit(nullptr);
    if (ds != 0 && ds != KC_LIB_STATUS_ERR_ALREADY_INIT) {
        KC_REPORT(kcBackupReportLevel, "Error: kcDsEepromInit error = %d\n", int(ds));
        return KC_BACKUP_ERR_DS_INIT;
    }
    g_state.opened_ds = ds == 0;
    kcCrc32MakeTable(g_state.crc_table);
    g_state.initialised = 1;
    return 0;
}

int32_t kcBackupExit() {
    if (!g_state.initialised)
        return KC_BACKUP_ERR_NO_INIT;
    if (g_state.opened_ds)
        kcDsExit();
    g_state = State{};
    return 0;
}

// The range must lie inside the device's region, and both offset and size must be multiples of the
// access unit, with the offset counted from 0 and not from the region's start. Sums are 64-bit, so
// a large offset cannot wrap past the end test. With start 0x100, size 0x200 and unit 0x10, offset
// 0x2F0 with size 0x10 ends at 0x300 and passes; size 0x20 ends at 0x310 and is refused. A size of
// 0 passes at an aligned offset within the region or at its end.
bool kcBackupIsValidAccess(const KcPlatformBackupDevice* device, uint32_t offset, uint32_t size) {
    if (!device || device->access_unit == 0)
        return false;
    const uint64_t start = device->region_start;
    const uint64_t end = start + device->region_size;
    return offset >= start && size <= device->region_size && uint64_t(offset) + size <= end &&
           offset % device->access_unit == 0 && size % device->access_unit == 0;
}

int32_t kcBackupRead(const KcPlatformBackupDevice* device, uint32_t offset, void* buffer, uint32_t size) {
    if (const int32_t common = CheckCommon(device, buffer))
        return common;
    if (!kcBackupIsValidAccess(device, offset, size)) {
        KC_REPORT(kcBackupReportLevel, "invalid address.\n");
        return KC_BACKUP_ERR_ADDRESS;
    }
    if (!device->read) {
        KC_REPORT(kcBackupReportLevel, "No Read Function Error!.\n");
        return KC_BACKUP_ERR_NO_FUNCTION;
    }
    return device->read(offset, buffer, size);
}

int32_t kcBackupWrite(const KcPlatformBackupDevice* device, const void* buffer, uint32_t offset, uint32_t size) {
    if (const int32_t common = CheckCommon(device, buffer))
        return common;
    if (!kcBackupIsValidAccess(device, offset, size)) {
        KC_REPORT(kcBackupReportLevel, "invalid address.\n");
        return KC_BACKUP_ERR_ADDRESS;
    }
    if (!device->write) {
        KC_REPORT(kcBackupReportLevel, "No Write Function Error!.\n");
        return KC_BACKUP_ERR_NO_FUNCTION;
    }
    return device->write(buffer, offset, size);
}

// A CRC mismatch does not end the check: the identifier is still compared, and its error replaces
// the CRC error. KC_BACKUP_ERR_CRC therefore means that the identifier matched or is not used.
int32_t kcBackupRecordCheckValid(const KcBackupCopy* copy, const void* buffer) {
    if (const int32_t common = CheckCommon(copy, buffer))
        return common;
    if (copy->size < HeaderSize(copy))
        return KC_BACKUP_ERR_ADDRESS;
    int32_t result = 0;
    uint32_t id_offset = 0;
    if (copy->crc_flag) {
        const uint32_t computed = CopyCrc(copy, buffer);
        const uint32_t stored = LoadWord(buffer, 0);
        if (computed != stored) {
            KC_REPORT(kcBackupReportLevel, "crc error. NewCrc=%08X OrgCrc=%08X\n", unsigned(computed),
                      unsigned(stored));
            result = KC_BACKUP_ERR_CRC;
        }
        // The identifier follows the CRC word when there is one; otherwise it sits at offset 0.
        id_offset = 4;
    }
    if (copy->id_flag) {
        const uint32_t stored = LoadWord(buffer, id_offset);
        if (stored != copy->record_id) {
            KC_REPORT(kcBackupReportLevel, "id error. NewId=%08x OrgId=%08x\n", unsigned(copy->record_id),
                      unsigned(stored));
            return KC_BACKUP_ERR_ID;
        }
    }
    return result;
}

int32_t kcBackupRecordStamp(const KcBackupCopy* copy, void* buffer) {
    if (const int32_t common = CheckCommon(copy, buffer))
        return common;
    if (copy->size < HeaderSize(copy))
        return KC_BACKUP_ERR_ADDRESS;
    // The identifier goes in before the CRC is computed, because the CRC covers it. In the other
    // order the next check would fail whenever the identifier changed.
    if (copy->id_flag)
        StoreWord(buffer, copy->crc_flag ? 4 : 0, copy->record_id);
    if (copy->crc_flag)
        StoreWord(buffer, 0, CopyCrc(copy, buffer));
    return 0;
}

int32_t kcBackupRecordRead(const KcBackupCopy* copy, void* buffer) {
    if (const int32_t common = CheckCommon(copy, buffer))
        return common;
    const KcPlatformBackupDevice* device = kcPlatformGetBackupDevice(copy->device_id);
    if (!device)
        return KC_BACKUP_ERR_DEVICE;
    // Only negative results are failures; a device may answer a positive value and the record is
    // still checked.
    const int32_t read = kcBackupRead(device, copy->offset, buffer, copy->size);
    if (read < 0)
        return read;
    return kcBackupRecordCheckValid(copy, buffer);
}

// Stamps the caller's buffer in place before writing it, so its header words change even if the
// write then fails.
int32_t kcBackupRecordWrite(const KcBackupCopy* copy, void* buffer) {
    if (const int32_t common = CheckCommon(copy, buffer))
        return common;
    const KcPlatformBackupDevice* device = kcPlatformGetBackupDevice(copy->device_id);
    if (!device)
        return KC_BACKUP_ERR_DEVICE;
    const int32_t stamped = kcBackupRecordStamp(copy, buffer);
    if (stamped != 0)
        return stamped;
    return kcBackupWrite(device, buffer, copy->offset, copy->size);
}

int32_t kcBackupRecordReadDup(const KcBackupRecord* record, void* buffer) {
    if (const int32_t common = CheckCommon(record, buffer))
        return common;
    const int32_t first = kcBackupRecordRead(&record->first, buffer);
    if (first >= 0)
        return 0;
    // Errors from -1 to -19 end the read at once; -20 and below go on to the second copy. So -5 is
    // returned as it is, while -21 leads to the second read, which reuses the same buffer.
    if (first > -20) {
        KC_REPORT(kcBackupReportLevel, "Error: first copy read failed = %d\n", int(first));
        return first;
    }
    const int32_t second = kcBackupRecordRead(&record->second, buffer);
    if (second < 0) {
        KC_REPORT(kcBackupReportLevel, "Error: second copy read failed = %d\n", int(second));
        return second;
    }
    // The buffer holds the valid second copy whatever the repair does.
    const int32_t repaired = kcBackupRecordWrite(&record->first, buffer);
    if (repaired != 0)
        KC_REPORT(kcBackupReportLevel, "Error: first copy repair failed = %d\n", int(repaired));
    return 0;
}

int32_t kcBackupRecordWriteDup(const KcBackupRecord* record, void* buffer) {
    if (const int32_t common = CheckCommon(record, buffer))
        return common;
    // The second copy is written first. If this write is interrupted, the first copy still holds
    // the old record; if the next one is, kcBackupRecordReadDup can fall back on the new second
    // copy.
    const int32_t second = kcBackupRecordWrite(&record->second, buffer);
    // Only what kcBackupIsStorageFailure counts as a failure stops here, before the first copy is
    // touched. Otherwise the result is that of the first copy's write.
    if (kcBackupIsStorageFailure(second)) {
        KC_REPORT(kcBackupReportLevel, "Error: second copy write failed = %d\n", int(second));
        return second;
    }
    const int32_t first = kcBackupRecordWrite(&record->first, buffer);
    if (first != 0)
        KC_REPORT(kcBackupReportLevel, "Error: first copy write failed = %d\n", int(first));
    return first;
}
