/*
 * Gives access to an EEPROM by binding its device functions to the storage code shared through
 * kcstorage. The table kOps supplies the device calls, kProfile the names, the mutex and the error
 * codes, and g_state holds the one module instance. Each public function passes these on and
 * returns the shared code's answer.
 */
#include "kclib/kc_eeprom.h"

#include "kc_storage_common.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_eeprom.h"

int32_t kcEepromReportLevel = 0;

namespace {

// Turns the device's geometry struct into the two numbers the operation table expects. Both
// outputs are written even when the query fails, so the returned status decides whether they
// count.
KcyStatus Geometry(KcyEepromDevice* device, uint64_t* total, uint64_t* unit) {
    KcyEepromGeometry geometry{};
    const KcyStatus status = kcyEepromGetGeometry(device, &geometry);
    *total = geometry.total_size;
    *unit = geometry.unit_size;
    return status;
}

constexpr kcstorage::DeviceOps<KcyEepromDevice> kOps{kcyEepromEnumDevice, kcyEepromOpen, kcyEepromIsOpen,
                                                     kcyEepromClose,      Geometry,      kcyEepromRead,
                                                     kcyEepromWrite};
const kcstorage::Profile kProfile{"kcEeprom Build",
                                  "kcEepromInit",
                                  "Global\\KC_EEPROM_MUTEX",
                                  6,
                                  &kcEepromReportLevel,
                                  {KC_EEPROM_ERR_DEVICE, KC_EEPROM_ERR_READ, KC_EEPROM_ERR_WRITE, 0, KC_LIB_STATUS_NG},
                                  false};
kcstorage::Module<KcyEepromDevice> g_state{};

} // namespace

int32_t kcEepromInit(const KcEepromTimeout* timeout) {
    return kcstorage::Init(g_state, kOps, kProfile, timeout);
}

int32_t kcEepromExit() {
    return kcstorage::Exit(g_state, kOps, kProfile.codes);
}

int32_t kcEepromRead(uint64_t offset, void* buffer, uint64_t size) {
    // Read and write share one transfer call; the buffer that does not apply is passed as null.
    return kcstorage::Transfer(g_state, kOps, kProfile, offset, buffer, nullptr, size);
}

int32_t kcEepromWrite(const void* buffer, uint64_t offset, uint64_t size) {
    return kcstorage::Transfer(g_state, kOps, kProfile, offset, nullptr, buffer, size);
}

int32_t kcEepromSetTimeout(const KcEepromTimeout* timeout) {
    return kcstorage::SetTimeout(g_state, timeout);
}

int32_t kcEepromGetUnitSize(uint32_t* unit_size) {
    return kcstorage::GetUnitSize(g_state, unit_size);
}

int32_t kcEepromGetSize(uint64_t* size) {
    return kcstorage::GetSize(g_state, size);
}
