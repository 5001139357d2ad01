/*
 * Maps a device id to one of six constant descriptors, each pairing a region's numbers with its
 * read and write functions; an unknown id yields null. The descriptors are static, so callers must
 * not free the result.
 */
#include "kclib/kc_ds.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_platform.h"
#include "kclib/kc_sram.h"

namespace {

const KcPlatformBackupDevice kEeprom0 = {0x0000, 4096, 1, kcEepromRead, kcEepromWrite};
const KcPlatformBackupDevice kEeprom1 = {0x1000, 3072, 1, kcEepromRead, kcEepromWrite};
const KcPlatformBackupDevice kSram0 = {0x0000, 16384, 4, kcSramRead, kcSramWrite};
// Begins where kSram0 ends: 16384 is 0x4000.
const KcPlatformBackupDevice kSram1 = {0x4000, 507904, 4, kcSramRead, kcSramWrite};
const KcPlatformBackupDevice kDs = {0x00, 64, 32, kcDsRead, kcDsWrite};
// Same region as kDs, but callers must test the null write function before calling it.
const KcPlatformBackupDevice kDsReadOnly = {0x00, 64, 32, kcDsRead, nullptr};

} // namespace

const KcPlatformBackupDevice* kcPlatformGetBackupDevice(uint32_t device_id) {
    switch (device_id) {
    case KC_BACKUP_DEVICE_EEPROM0:
        return &kEeprom0;
    case KC_BACKUP_DEVICE_EEPROM1:
        return &kEeprom1;
    case KC_BACKUP_DEVICE_SRAM0:
        return &kSram0;
    case KC_BACKUP_DEVICE_SRAM1:
        return &kSram1;
    case KC_BACKUP_DEVICE_DS:
        return &kDs;
    case KC_BACKUP_DEVICE_DS_READ_ONLY:
        return &kDsReadOnly;
    default:
        return nullptr;
    }
}
