// Treats the input as the memories' bytes (the DS's 64, then the EEPROM's system-data area,
// then the SRAM's) and reads every system-data record from them: both copies' checks, the
// duplicated read, the static information, the last application and the history ring
// attached from what record 9 read. Nothing may read outside its buffers or trip the
// sanitizers, and a read that answers 0 must hold a valid copy.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kclib/kc_backup.h"
#include "kclib/kc_ds.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sram.h"
#include "kclib/kc_sysdata.h"
#include "platform/cabinet_memory.h"

namespace {

constexpr size_t kDsBytes = 64;
constexpr size_t kEepromBytes = 0xB00;
constexpr size_t kSramBytes = 0x2800;

plat::CabinetTestMemories g_memories;
std::string g_root;

void RemoveRoot() {
    std::error_code error;
    std::filesystem::remove_all(g_root, error);
}

void Load(plat::CabinetTestMemory& memory, const uint8_t*& data, size_t& size, size_t area) {
    plat::CabinetTestMemory::Contents contents;
    contents.bytes.assign(plat::CabinetMemorySize(memory.kind()), 0);
    contents.config.assign(plat::kCabinetEepromConfigSize, 0);
    const size_t take = size < area ? size : area;
    if (take)
        std::memcpy(contents.bytes.data(), data, take);
    data += take;
    size -= take;
    memory.SetContents(contents);
}

// A buffer of exactly `size` bytes, so that reads past it are caught.
uint8_t* Exact(size_t size) {
    return static_cast<uint8_t*>(std::malloc(size ? size : 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/kclib_fuzz_XXXXXX";
    if (const char* root = mkdtemp(pattern)) {
        g_root = root;
        std::atexit(RemoveRoot);
        setenv("VELOTREK_STATE_DIR", root, 1);
        setenv("VELOTREK_RUNTIME_DIR", root, 1);
    }
    g_memories = plat::CabinetInstallTestMemories();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t first_byte = size ? data[0] : 0;
    Load(*g_memories.ds, data, size, kDsBytes);
    Load(*g_memories.eeprom, data, size, kEepromBytes);
    Load(*g_memories.sram, data, size, kSramBytes);
    if (kcEepromInit(nullptr) != 0 || kcSramInit() != 0 || kcBackupInit() != 0)
        std::abort();

    for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
        const KcBackupRecord* record = kcSysDataGetBackupRecord(id);
        const uint32_t record_size = record->first.size;
        for (const KcBackupCopy* copy : {&record->first, &record->second}) {
            uint8_t* raw = Exact(copy->size);
            if (kcBackupRead(kcPlatformGetBackupDevice(copy->device_id), copy->offset, raw, copy->size) == 0)
                kcBackupRecordCheckValid(copy, raw);
            std::free(raw);
        }
        uint8_t* buffer = Exact(record_size);
        const int32_t read = kcBackupRecordReadDup(record, buffer);
        if (read == 0 && kcBackupRecordCheckValid(&record->second, buffer) != 0 &&
            kcBackupRecordCheckValid(&record->first, buffer) != 0)
            std::abort();
        if (id == KC_SYSDATA_BACKUP_HISTORY && read == 0) {
            kcLibHistoryAttach(buffer, first_byte, "FUZZ");
            uint32_t count = 0;
            if (kcLibHistoryGetCount(&count) != 0 || count > KC_SYSDATA_HISTORY_SLOTS)
                std::abort();
            for (uint32_t index = 0; index <= count; ++index) {
                uint32_t app = 0;
                uint16_t code = 0;
                plat::LocalTime time{};
                kcLibHistoryGetEntry(index, &app, &code, &time);
            }
            kcLibHistoryAdd(uint16_t(first_byte));
            kcLibHistoryDetach();
        }
        std::free(buffer);
    }

    char serial[KC_SYSDATA_SERIAL_SIZE];
    uint8_t region = 0;
    kcLibStaticInfoReset();
    if (kcLibGetSerialNo(serial) == 0 && std::memchr(serial, 0, sizeof serial) == nullptr)
        std::abort();
    kcLibGetStaticInfoByte(&region);
    kcLibSaveAppHistory("FUZZ", first_byte);

    kcLibStaticInfoReset();
    kcBackupExit();
    kcEepromExit();
    kcSramExit();
    kcDsExit();
    return 0;
}
