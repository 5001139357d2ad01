// kcBackup: fixed-size records kept twice in the backup memories, each copy led by a CRC-32
// (of the copy's bytes from 4 on, initial value 0, stored little-endian) and optionally a
// 32-bit record identifier.
//
// Contract
// - Results of every operation:
//     0          success; for a read: a valid copy is in the buffer.
//     -23, -24   neither copy is valid (CRC, identifier mismatch). Only after these may a caller
//                fill its default and write it.
//     -1 .. -19  a storage failure or lock time-out, passed through from kcEeprom, kcSram,
//                kcDs. After a read the buffer is not valid and nothing may be written back;
//                the caller may retry.
//     -21 unknown device, -22 access outside the region or off its unit (also a copy too short
//     for its CRC and identifier), -25 no read or write function, -27 null argument, -28 not
//     initialised, -29 already initialised: misuse. -26: kcBackupInit could not open the DS.
// - kcBackupRecordReadDup answers 0 whenever a valid copy is in the buffer. When the first copy
//   is damaged and the second valid, the second is written over the first; a repair that fails
//   is reported and left for the next write to replace, and the read still answers 0.
//   A storage failure on the first copy is answered at once, without reading the second.
// - kcBackupRecordWriteDup writes the second copy, then the first (not when the second failed
//   in storage): a power cut at any write leaves one valid copy, old or new.
// - Writes stamp the caller's buffer (identifier, then CRC).
// - No lock of its own: each device access is serialised by its storage module's lock. One
//   record is used from one thread at a time. Init and Exit belong to one thread.
// - The EEPROM and SRAM modules must be initialised by the caller before their records are
//   used; kcBackupInit opens only the DS.
#pragma once

#include <cstdint>

#include "kclib/kc_platform.h"

struct KcBackupCopy {
    uint32_t device_id;
    uint32_t offset; // device offset
    uint32_t size;   // bytes, including CRC and identifier
    uint32_t crc_flag;
    uint32_t id_flag;
    uint32_t record_id;
};

struct KcBackupRecord {
    KcBackupCopy first;
    KcBackupCopy second;
};

constexpr int32_t KC_BACKUP_ERR_DEVICE = -21;
constexpr int32_t KC_BACKUP_ERR_ADDRESS = -22;
constexpr int32_t KC_BACKUP_ERR_CRC = -23;
constexpr int32_t KC_BACKUP_ERR_ID = -24;
constexpr int32_t KC_BACKUP_ERR_NO_FUNCTION = -25;
constexpr int32_t KC_BACKUP_ERR_DS_INIT = -26;
constexpr int32_t KC_BACKUP_ERR_NULL = -27;
constexpr int32_t KC_BACKUP_ERR_NO_INIT = -28;
constexpr int32_t KC_BACKUP_ERR_ALREADY_INIT = -29;

// The marker a default record holds in its CRC field until it is written.
constexpr uint32_t KC_BACKUP_DEFAULT_CRC = 0x5555AAAAu;

// True for the storage failures (-1 to -19).
inline bool kcBackupIsStorageFailure(int32_t result) {
    return result <= -1 && result >= -19;
}

extern int32_t kcBackupReportLevel;

int32_t kcBackupInit();
int32_t kcBackupExit();
int32_t kcBackupRecordReadDup(const KcBackupRecord* record, void* buffer);
int32_t kcBackupRecordWriteDup(const KcBackupRecord* record, void* buffer);
int32_t kcBackupRecordRead(const KcBackupCopy* copy, void* buffer);
int32_t kcBackupRecordWrite(const KcBackupCopy* copy, void* buffer);
// 0, -23, -24, or -22 for a copy shorter than its CRC (4 bytes) and identifier (4 more).
int32_t kcBackupRecordCheckValid(const KcBackupCopy* copy, const void* buffer);
int32_t kcBackupRecordStamp(const KcBackupCopy* copy, void* buffer);
int32_t kcBackupRead(const KcPlatformBackupDevice* device, uint32_t offset, void* buffer, uint32_t size);
int32_t kcBackupWrite(const KcPlatformBackupDevice* device, const void* buffer, uint32_t offset, uint32_t size);
// Whether [offset, offset + size) lies in the device's region on its unit (in 64 bits).
bool kcBackupIsValidAccess(const KcPlatformBackupDevice* device, uint32_t offset, uint32_t size);
