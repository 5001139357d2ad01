// Duplicated records over the test memories: repair, damage in both copies, the read-only DS
// view, storage failures passed through, misuse codes and the region checks.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kc_memory_testing.h"
#include "kclib/kc_platform.h"
#include "platform/os.h"

namespace {

using kclibtest::LockHolder;
using kclibtest::MemoryTest;
using plat::CabinetTestMemory;

// A record on EEPROM device 0 with CRC and identifier.
const KcBackupRecord kEepromRecord = {{0, 0x100, 32, 1, 1, 0xC0DE0001u}, {0, 0x300, 32, 1, 1, 0xC0DE0001u}};
// The same bytes of the DS through its writable and its read-only view.
const KcBackupRecord kDsRecord = {{16, 0x00, 32, 1, 0, 0}, {16, 0x20, 32, 1, 0, 0}};
// Device 32 has no write function, as the device table test below checks, so this record can be
// read but neither saved nor repaired. Offsets 0x00 and 0x20 are the two 32-byte halves of its
// 64-byte region, the same places kDsRecord uses.
const KcBackupRecord kDsReadOnlyRecord = {{32, 0x00, 32, 1, 0, 0}, {32, 0x20, 32, 1, 0, 0}};
// Second copy on the EEPROM, first copy on the SRAM.
const KcBackupRecord kSplitRecord = {{2, 0x100, 32, 1, 0, 0}, {0, 0x400, 32, 1, 0, 0}};

// Neighbouring bytes differ by 5 and no value repeats within the 32 bytes: seed 1 gives 1, 6, 11
// up to 156. Different seeds give different images, so a stale or misplaced copy shows up in a
// comparison.
std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(seed + i * 5);
    return bytes;
}

// Goes to the test memory object and not through the record calls, so what a copy holds can be
// checked without the CRC check or the repair taking part.
std::vector<uint8_t> Peek(CabinetTestMemory& memory, uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    memory.Peek(offset, bytes.data(), size);
    return bytes;
}

class BackupTest : public MemoryTest {
protected:
    // The base set-up has to come first. BackupInitNeedsTheDs uses the base fixture alone because
    // it needs the record module still closed.
    void SetUp() override {
        MemoryTest::SetUp();
        kclibtest::OpenMemoryModules();
    }
    // Saves `bytes` as the record and answers the stamped image.
    std::vector<uint8_t> Save(const KcBackupRecord& record, std::vector<uint8_t> bytes) {
        // The write puts the CRC, and the identifier where the record has one, into the caller's
        // buffer. Since `bytes` is a copy, the returned vector is the image both copies should
        // hold, not the plain pattern.
        EXPECT_EQ(kcBackupRecordWriteDup(&record, bytes.data()), 0);
        return bytes;
    }
};

TEST_F(BackupTest, DamagedFirstCopyIsRepairedFromTheSecond) {
    const std::vector<uint8_t> saved = Save(kEepromRecord, Pattern(1));
    // The stamp: CRC of bytes 4.. and the identifier at 4.
    EXPECT_EQ(saved[4] | saved[5] << 8 | saved[6] << 16 | uint32_t(saved[7]) << 24, 0xC0DE0001u);
    // Byte 20 of Pattern(1) is 1 + 100 = 0x65, so 0xEE is a real change and breaks the CRC of the
    // first copy only.
    const uint8_t bad = 0xEE;
    eeprom().Poke(0x100 + 20, &bad, 1);
    std::vector<uint8_t> buffer(32);
    EXPECT_EQ(kcBackupRecordReadDup(&kEepromRecord, buffer.data()), 0);
    EXPECT_EQ(buffer, saved);
    // The first copy is whole again although only a read was asked for: the read wrote the good
    // second copy back over it.
    EXPECT_EQ(Peek(eeprom(), 0x100, 32), saved);
    EXPECT_EQ(Peek(eeprom(), 0x300, 32), saved);
}

// With neither copy valid the read answers the reason, and the buffer is still filled, with the
// bytes of the second copy.
TEST_F(BackupTest, DamageInBothCopies) {
    struct Case {
        const char* name;
        int32_t expected;
        bool id_damage;
    } cases[] = {{"crc", KC_BACKUP_ERR_CRC, false}, {"identifier", KC_BACKUP_ERR_ID, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> first_image = Save(kEepromRecord, Pattern(7));
        if (c.id_damage) {
            // Valid CRCs over another identifier.
            KcBackupRecord other = kEepromRecord;
            // Saving through a record that differs only in its identifier gives both copies a
            // correct CRC, so reading them as kEepromRecord can fail on the identifier alone.
            other.first.record_id = other.second.record_id = 0x0BAD0BADu;
            Save(other, Pattern(7));
        } else {
            // The two copies get different bytes so that the buffer comparison can tell which one
            // was returned. Offset 9 lies behind the CRC (0 to 3) and the identifier (4 to 7), so
            // the identifier stays right and the CRC fails.
            const uint8_t bad[2] = {0x55, 0x66};
            eeprom().Poke(0x100 + 9, &bad[0], 1);
            eeprom().Poke(0x300 + 9, &bad[1], 1);
        }
        const std::vector<uint8_t> second = Peek(eeprom(), 0x300, 32);
        std::vector<uint8_t> buffer(32);
        EXPECT_EQ(kcBackupRecordReadDup(&kEepromRecord, buffer.data()), c.expected) << c.name;
        EXPECT_EQ(buffer, second) << c.name;
    }
}

// A device without a write function cannot be repaired, but that is no error for the reader: the
// good second copy is answered with 0 and the damaged first copy stays as it was.
TEST_F(BackupTest, ReadOnlyViewReadsTheGoodCopyWithoutRepair) {
    const std::vector<uint8_t> saved = Save(kDsRecord, Pattern(3));
    const uint8_t bad = 0x99;
    ds().Poke(12, &bad, 1);
    const std::vector<uint8_t> damaged = Peek(ds(), 0, 32);
    std::vector<uint8_t> buffer(32);
    EXPECT_EQ(kcBackupRecordReadDup(&kDsReadOnlyRecord, buffer.data()), 0);
    EXPECT_EQ(buffer, saved);
    EXPECT_EQ(Peek(ds(), 0, 32), damaged);
}

TEST_F(BackupTest, FailedRepairStillAnswersTheGoodCopy) {
    const std::vector<uint8_t> saved = Save(kEepromRecord, Pattern(9));
    const uint8_t bad = 0x01;
    eeprom().Poke(0x100 + 30, &bad, 1);
    const std::vector<uint8_t> damaged = Peek(eeprom(), 0x100, 32);
    CabinetTestMemory::Fault fault;
    // Only writes fail, so both copies can still be read and the fault hits the repair alone.
    fault.kind = plat::CabinetRequestKind::kWrite;
    eeprom().AddFault(fault);
    std::vector<uint8_t> buffer(32);
    EXPECT_EQ(kcBackupRecordReadDup(&kEepromRecord, buffer.data()), 0);
    EXPECT_EQ(buffer, saved);
    EXPECT_EQ(Peek(eeprom(), 0x100, 32), damaged);
}

TEST_F(BackupTest, StorageFailuresArePassedThroughAndNothingIsWritten) {
    const std::vector<uint8_t> saved = Save(kEepromRecord, Pattern(11));
    // The SRAM copy written here is the older state that the failed save further down has to leave
    // in place.
    Save(kSplitRecord, Pattern(12));
    const std::vector<uint8_t> split_first = Peek(sram(), 0x100, 32);
    const std::vector<uint8_t> untouched(32, 0xAB);
    {
        // While the EEPROM's mutex is held here, the record calls cannot reach that device and
        // answer -1.
        LockHolder holder("Global\\KC_EEPROM_MUTEX");
        ASSERT_TRUE(holder.held());
        std::vector<uint8_t> buffer = untouched;
        // The request count shows that the call gave up before the device was asked for anything,
        // and the 0xAB fill shows that the caller's buffer was not touched.
        const int requests = eeprom().requests();
        EXPECT_EQ(kcBackupRecordReadDup(&kEepromRecord, buffer.data()), -1);
        EXPECT_EQ(eeprom().requests(), requests); // the second copy is not read either
        EXPECT_EQ(buffer, untouched);

        std::vector<uint8_t> newer = Pattern(13);
        const int sram_writes = sram().writes();
        // The SRAM is not locked, yet its first copy must not change when the EEPROM copy cannot
        // be written. Otherwise a failed save would leave the two copies holding different data.
        EXPECT_EQ(kcBackupRecordWriteDup(&kSplitRecord, newer.data()), -1);
        EXPECT_EQ(sram().writes(), sram_writes);
        EXPECT_EQ(Peek(sram(), 0x100, 32), split_first);
    }
    // A device error on the first copy's read: answered at once, the second copy not read.
    CabinetTestMemory::Fault fault;
    fault.kind = plat::CabinetRequestKind::kRead;
    eeprom().AddFault(fault);
    std::vector<uint8_t> buffer(32);
    const int reads = eeprom().reads();
    const int writes = eeprom().writes();
    // The device error keeps its own code, -5, apart from the -1 of a held lock. Neither is taken
    // for a damaged copy, so no repair is tried and writes() stays the same.
    EXPECT_EQ(kcBackupRecordReadDup(&kEepromRecord, buffer.data()), -5);
    EXPECT_EQ(eeprom().reads(), reads);
    EXPECT_EQ(eeprom().writes(), writes);
    eeprom().ClearFaults();
    // Once the fault is gone the same read gives the saved image, so the failure left the stored
    // record intact.
    EXPECT_EQ(kcBackupRecordReadDup(&kEepromRecord, buffer.data()), 0);
    EXPECT_EQ(buffer, saved);
}

TEST_F(BackupTest, MisuseCodes) {
    std::vector<uint8_t> buffer(64);
    const KcBackupCopy unknown = {5, 0, 32, 1, 0, 0};
    // Device 0 covers offsets 0x0000 to 0x0FFF, so 0x1000 is the first byte past its end.
    const KcBackupCopy outside = {0, 0x1000, 8, 1, 0, 0};
    const KcBackupCopy short_crc = {0, 0, 2, 1, 0, 0};
    // Six bytes hold the 4-byte CRC but not the identifier at bytes 4 to 7; a record with both
    // needs at least 8.
    const KcBackupCopy short_id = {0, 0, 6, 1, 1, 7};
    const KcBackupCopy read_only = {32, 0, 32, 1, 0, 0};
    // The calls run while the table is being built, in the order written and with the module open;
    // the loop only compares the stored results.
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"unknown device read", kcBackupRecordRead(&unknown, buffer.data()), KC_BACKUP_ERR_DEVICE},
        {"unknown device write", kcBackupRecordWrite(&unknown, buffer.data()), KC_BACKUP_ERR_DEVICE},
        {"outside the region", kcBackupRecordRead(&outside, buffer.data()), KC_BACKUP_ERR_ADDRESS},
        {"sram write off the unit", kcBackupWrite(kcPlatformGetBackupDevice(2), buffer.data(), 2, 4),
         KC_BACKUP_ERR_ADDRESS},
        {"too short for the crc", kcBackupRecordCheckValid(&short_crc, buffer.data()), KC_BACKUP_ERR_ADDRESS},
        {"too short for the identifier", kcBackupRecordCheckValid(&short_id, buffer.data()),
         KC_BACKUP_ERR_ADDRESS},
        {"stamp too short", kcBackupRecordStamp(&short_id, buffer.data()), KC_BACKUP_ERR_ADDRESS},
        {"read-only write", kcBackupRecordWrite(&read_only, buffer.data()), KC_BACKUP_ERR_NO_FUNCTION},
        {"null record", kcBackupRecordReadDup(nullptr, buffer.data()), KC_BACKUP_ERR_NULL},
        {"null buffer", kcBackupRecordWriteDup(&kEepromRecord, nullptr), KC_BACKUP_ERR_NULL},
        {"second init", kcBackupInit(), KC_BACKUP_ERR_ALREADY_INIT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;

    EXPECT_EQ(kcBackupExit(), 0);
    EXPECT_EQ(kcBackupRecordReadDup(&kEepromRecord, buffer.data()), KC_BACKUP_ERR_NO_INIT);
    // The device of this record is unknown too, but a closed module is reported first.
    EXPECT_EQ(kcBackupRecordStamp(&unknown, buffer.data()), KC_BACKUP_ERR_NO_INIT);
    EXPECT_EQ(kcBackupExit(), KC_BACKUP_ERR_NO_INIT);
}

TEST_F(MemoryTest, BackupInitNeedsTheDs) {
    // The failed init must leave the module closed: the kcBackupInit further down expects 0, not
    // the code for a second init.
    plat::CabinetSetMemoryDevice(plat::CabinetMemoryKind::kDs, nullptr);
    EXPECT_EQ(kcBackupInit(), KC_BACKUP_ERR_DS_INIT);
    m_memories = plat::CabinetInstallTestMemories();
    // A DS opened by someone else stays open after the record module exits.
    ASSERT_EQ(kcDsInit(nullptr), 0);
    ASSERT_EQ(kcBackupInit(), 0);
    ASSERT_EQ(kcBackupExit(), 0);
    uint8_t unit[32];
    EXPECT_EQ(kcDsRead(0, unit, 32), 0);
}

// Uses no fixture: the device table and the access check work without test memories and without
// kcBackupInit.
TEST(BackupDevices, TableAndAccessChecks) {
    // Offsets count from the start of the memory, not of the region. Device 1 goes on where device
    // 0 ends (0x1000), and device 3 where device 2 ends (16384 = 0x4000).
    struct Row {
        uint32_t id, start, size, unit;
        bool writable;
    } rows[] = {{0, 0x0000, 4096, 1, true},  {1, 0x1000, 3072, 1, true}, {2, 0x0000, 16384, 4, true},
                {3, 0x4000, 507904, 4, true}, {16, 0x00, 64, 32, true},  {32, 0x00, 64, 32, false}};
    for (const Row& row : rows) {
        const KcPlatformBackupDevice* device = kcPlatformGetBackupDevice(row.id);
        ASSERT_NE(device, nullptr) << row.id;
        EXPECT_EQ(device->region_start, row.start) << row.id;
        EXPECT_EQ(device->region_size, row.size) << row.id;
        EXPECT_EQ(device->access_unit, row.unit) << row.id;
        EXPECT_NE(device->read, nullptr) << row.id;
        EXPECT_EQ(device->write != nullptr, row.writable) << row.id;
    }
    // Mostly the neighbours of known ids, so a lookup that takes a range or the nearest entry
    // would be caught.
    for (uint32_t id : {4u, 5u, 17u, 31u, 33u, 0xFFFFFFFFu})
        EXPECT_EQ(kcPlatformGetBackupDevice(id), nullptr) << id;

    // An access must lie inside the region, with offset and size both multiples of the access
    // unit. The offsets 0xFFFFFFF0 with size 0x20 wrap to an end of 0x10 in 32 bits, so a plain
    // comparison of offset + size would let device 0 pass. On device 16 the size 0xFFFFFFE0 is a
    // multiple of 32, so only the bounds can refuse it.
    struct Access {
        uint32_t device, offset, size;
        bool valid;
    } accesses[] = {
        {0, 0, 4096, true},          {0, 0x1000, 8, false},    {0, 0xFFFFFFF0u, 0x20, false},
        {1, 0x0FFF, 1, false},       {1, 0x1000, 3072, true},  {1, 0x1000, 3073, false},
        {2, 2, 4, false},            {2, 0, 6, false},         {2, 16380, 4, true},
        {3, 0xFFFFFFF0u, 0x20, false}, {3, 0x4000, 507904, true}, {16, 32, 32, true},
        {16, 0, 0xFFFFFFE0u, false},
    };
    for (const Access& a : accesses)
        EXPECT_EQ(kcBackupIsValidAccess(kcPlatformGetBackupDevice(a.device), a.offset, a.size), a.valid)
            << a.device << " " << a.offset << " " << a.size;
    // An unknown id gives a null device, so the check has to take null and refuse it.
    EXPECT_FALSE(kcBackupIsValidAccess(nullptr, 0, 4));
}

} // namespace
