// Memory images written by the record modules, which every system-data read accepts. With
// KCLIB_FUZZ_SEED_DIR set they are also written there, as the record fuzzer's seeds (the DS's
// 64 bytes, the EEPROM's first 0xB00, the SRAM's first 0x2800).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kc_memory_testing.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sysdata.h"

namespace {

using kclibtest::MemoryTest;

class FuzzSeedTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        kclibtest::OpenMemoryModules();
    }
    void WriteDefaults() {
        for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
            KcBackupRecord record = *kcSysDataGetBackupRecord(id);
            if (record.first.device_id == KC_BACKUP_DEVICE_DS_READ_ONLY)
                record.first.device_id = record.second.device_id = KC_BACKUP_DEVICE_DS;
            std::vector<uint8_t> bytes(record.first.size);
            kcSysDataGetDefaultFiller(id)(bytes.data());
            ASSERT_EQ(kcBackupRecordWriteDup(&record, bytes.data()), 0) << id;
        }
    }
    std::vector<uint8_t> Image() {
        std::vector<uint8_t> image(64 + 0xB00 + 0x2800);
        ds().Peek(0, image.data(), 64);
        eeprom().Peek(0, image.data() + 64, 0xB00);
        sram().Peek(0, image.data() + 64 + 0xB00, 0x2800);
        return image;
    }
    // Every record reads from the image, also after a restart.
    void ExpectReadable(int32_t expected) {
        Restart();
        for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
            std::vector<uint8_t> bytes(kcSysDataGetBackupRecord(id)->first.size);
            EXPECT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(id), bytes.data()), expected) << id;
        }
    }
    void Keep(const char* name) {
        const char* folder = std::getenv("KCLIB_FUZZ_SEED_DIR");
        if (!folder)
            return;
        const std::vector<uint8_t> image = Image();
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
};

TEST_F(FuzzSeedTest, ImagesWrittenByTheModules) {
    WriteDefaults();
    ExpectReadable(0);
    Keep("defaults");

    // A used cabinet: last application and a history ring with entries.
    ASSERT_EQ(kcLibSaveAppHistory("APP1", 3), 1);
    uint8_t ring[KC_SYSDATA_SRAM_RECORD_SIZE];
    kcSysDataSetDefaultHistory(ring);
    ASSERT_EQ(kcLibHistoryAttach(ring, 3, "APP1"), 0);
    for (uint16_t code = 1; code <= 17; ++code)
        ASSERT_EQ(kcLibHistoryAdd(code), 0);
    kcLibHistoryDetach();
    ExpectReadable(0);
    Keep("used");

    // Damaged first copies, to be repaired from the second.
    for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
        const KcBackupCopy& first = kcSysDataGetBackupRecord(id)->first;
        const uint8_t bad = 0xA5;
        m_memories[first.device_id == KC_BACKUP_DEVICE_SRAM0 ? plat::CabinetMemoryKind::kSram
                    : first.device_id == KC_BACKUP_DEVICE_EEPROM0 ? plat::CabinetMemoryKind::kEeprom
                                                                  : plat::CabinetMemoryKind::kDs]
            .Poke(first.offset + 5, &bad, 1);
    }
    Keep("damaged");
    ExpectReadable(0);
}

} // namespace
