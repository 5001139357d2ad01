// kcPlatform: the platform's devices as the library sees them: the backup device table and the
// display mode setting.
//
// Contract
// - kcPlatformGetBackupDevice answers the descriptor of a backup device identifier (0, 1:
//   EEPROM regions; 2, 3: SRAM regions; 16: the DS; 32: the DS read-only, without a write
//   function), or null for any other identifier. Descriptors are static and immutable.
// - Region start and size are absolute device offsets; an access's offset and size must be
//   multiples of the access unit.
// - kcPlatformSetResolution: -2 for null or a mode above 4 (or a setting the video library
//   layer refuses), -3 when that layer fails, -1 for anything else it answers (the library or
//   its name missing, a refusal of the library); 0 when set. The public modes 0 to 4 are the
//   video layer's 1, 2, 3, 0 and 4.
#pragma once

#include <cstdint>

using KcBackupReadFunc = int32_t (*)(uint64_t offset, void* buffer, uint64_t size);
using KcBackupWriteFunc = int32_t (*)(const void* buffer, uint64_t offset, uint64_t size);

struct KcPlatformBackupDevice {
    uint32_t region_start;
    uint32_t region_size;
    uint32_t access_unit; // a power of two
    KcBackupReadFunc read;
    KcBackupWriteFunc write; // null for a read-only view
};

enum : uint32_t {
    KC_BACKUP_DEVICE_EEPROM0 = 0,
    KC_BACKUP_DEVICE_EEPROM1 = 1,
    KC_BACKUP_DEVICE_SRAM0 = 2,
    KC_BACKUP_DEVICE_SRAM1 = 3,
    KC_BACKUP_DEVICE_DS = 16,
    KC_BACKUP_DEVICE_DS_READ_ONLY = 32,
};

const KcPlatformBackupDevice* kcPlatformGetBackupDevice(uint32_t device_id);

struct KcPlatformResolution {
    uint32_t mode; // 0-4
    uint32_t flag;
    uint16_t values[4];
};

int32_t kcPlatformSetResolution(const KcPlatformResolution* resolution);
