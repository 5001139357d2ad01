#include "kclib/kc_ds.h"

#include "kc_storage_common.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_ds.h"

int32_t kcDsReportLevel = 0;

namespace {

// The DS answers its geometry in its info block: total size, then unit size.
KcyStatus Geometry(KcyDsDevice* device, uint64_t* total, uint64_t* unit) {
    uint64_t info[KCY_DS_INFO_SIZE / 8] = {};
    kcyDsGetInfo(device, info);
    *total = info[0];
    *unit = info[1];
    return KCY_STATUS_OK;
}

constexpr kcstorage::DeviceOps<KcyDsDevice> kOps{kcyDsEnumDevice, kcyDsOpen, kcyDsIsOpen, kcyDsClose,
                                                 Geometry,        kcyDsRead, kcyDsWrite};
const kcstorage::Profile kProfile{"kcDs Build",
                                  "kcDsInit",
                                  "Global\\KC_DS_EEPROM_MUTEX",
                                  6,
                                  &kcDsReportLevel,
                                  {KC_DS_ERR_DEVICE, KC_DS_ERR_READ, KC_DS_ERR_WRITE, 0, KC_LIB_STATUS_NG},
                                  true};
kcstorage::Module<KcyDsDevice> g_state{};

} // namespace

int32_t kcDsInit(const KcDsTimeout* timeout) {
    return kcstorage::Init(g_state, kOps, kProfile, timeout);
}

void kcDsExit() {
    // The DS answers nothing: a module that is not open or will not close stays as it is.
    (void)kcstorage::Exit(g_state, kOps, kProfile.codes);
}

int32_t kcDsRead(uint64_t offset, void* buffer, uint64_t size) {
    return kcstorage::Transfer(g_state, kOps, kProfile, offset, buffer, nullptr, size);
}

int32_t kcDsWrite(const void* buffer, uint64_t offset, uint64_t size) {
    return kcstorage::Transfer(g_state, kOps, kProfile, offset, nullptr, buffer, size);
}

int32_t kcDsSetTimeout(const KcDsTimeout* timeout) {
    return kcstorage::SetTimeout(g_state, timeout);
}
