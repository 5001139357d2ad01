// System-data records: the record table, the default fillers read back through the record
// module, the display-mode tables, the version text, the static information, the last
// application and the history ring.
#include <cstring>
#include <string>
#include <vector>

#include "kc_memory_testing.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sysdata.h"
#include "platform/os.h"

namespace {

using kclibtest::MemoryTest;
using plat::CabinetTestMemory;

// Record 0 through the DS's writable view, to provision a cabinet.
KcBackupRecord WritableStatic() {
    // Works on a copy, so the shared record table keeps its own device for record 0. Offsets,
    // sizes and flags stay as the table has them, and only the device of both copies changes.
    KcBackupRecord record = *kcSysDataGetBackupRecord(KC_SYSDATA_RECORD_STATIC);
    record.first.device_id = record.second.device_id = KC_BACKUP_DEVICE_DS;
    return record;
}

// Gives a record that can be written for any id. For the static record the result points into
// storage, which must outlive its use; for the others storage is left untouched and the table's
// own entry is returned.
const KcBackupRecord* Writable(uint32_t id, KcBackupRecord* storage) {
    if (id != KC_SYSDATA_RECORD_STATIC)
        return kcSysDataGetBackupRecord(id);
    *storage = WritableStatic();
    return storage;
}

// Pins the layout of the stored records. Changing an offset or a size here would make data that is
// already stored unreadable, or let one record run into another.
TEST(SysData, RecordTable) {
    // On device 0 the second copy lies 0x800 after the first, on device 2 it lies 0x2000 after it,
    // and the records follow each other without gaps: record 1 starts at 0x040 with 80 bytes, so
    // record 2 starts at 0x090.
    struct Row {
        uint32_t id, device, first, second, size;
    } rows[] = {
        {0, 32, 0x00, 0x20, 32},      {1, 0, 0x040, 0x840, 80},      {2, 0, 0x090, 0x890, 176},
        {3, 0, 0x140, 0x940, 176},    {4, 0, 0x1F0, 0x9F0, 48},      {5, 0, 0x220, 0xA20, 64},
        {6, 2, 0x0000, 0x2000, 512},  {7, 2, 0x0200, 0x2200, 512},   {8, 2, 0x0400, 0x2400, 512},
        {9, 2, 0x0600, 0x2600, 512},  {10, 0, 0x260, 0xA60, 96},     {11, 0, 0x2C0, 0xAC0, 48},
        {12, 0, 0x2F0, 0xAF0, 16},
    };
    for (const Row& row : rows) {
        const KcBackupRecord* record = kcSysDataGetBackupRecord(row.id);
        ASSERT_NE(record, nullptr) << row.id;
        // The two copies may differ only in their offset, so everything else is checked on both
        // against the same row.
        for (const KcBackupCopy* copy : {&record->first, &record->second}) {
            EXPECT_EQ(copy->device_id, row.device) << row.id;
            EXPECT_EQ(copy->size, row.size) << row.id;
            EXPECT_EQ(copy->crc_flag, 1u) << row.id;
            EXPECT_EQ(copy->id_flag, 0u) << row.id;
            // Asks the backup module too, so a row that matches the table but does not fit its
            // device still fails.
            EXPECT_TRUE(kcBackupIsValidAccess(kcPlatformGetBackupDevice(copy->device_id), copy->offset, copy->size))
                << row.id;
        }
        EXPECT_EQ(record->first.offset, row.first) << row.id;
        EXPECT_EQ(record->second.offset, row.second) << row.id;
    }
    // 13 is the first id behind the last record.
    EXPECT_EQ(kcSysDataGetBackupRecord(13), nullptr);
    EXPECT_EQ(kcSysDataGetBackupRecord(0xFFFFFFFFu), nullptr);
}

// Starts from fresh memories with the modules open and no record stored, so a test that needs a
// provisioned cabinet has to write its records first.
class SysDataTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        kclibtest::OpenMemoryModules();
    }
};

// Fills each record with its defaults, writes it, restarts and reads it back. The named fields are
// then compared byte by byte, and records without named fields must be zero.
TEST_F(SysDataTest, DefaultsReadBackAfterAFreshStart) {
    // std::end on a string literal includes the terminating zero, so these are 17 bytes: 16
    // characters and the terminator.
    const std::vector<uint8_t> serial(std::begin("INVALID_SERIALNO"), std::end("INVALID_SERIALNO"));
    const std::vector<uint8_t> bias = {0xE4, 0xFD, 0xFF, 0xFF, 0xE4, 0xFD, 0xFF, 0xFF}; // -540, -540
    // Offsets count from the start of the record, whose first four bytes hold the CRC. In record 9
    // a 32-byte head is followed by fifteen entries of 32 bytes, 512 in all; the last two rows
    // look at the first entry and at the last one, which starts at 32 + 14 * 32 = 480.
    struct Field {
        uint32_t record, offset;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {0, 8, {0}},
        {0, 9, serial},
        {1, 8, {0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {2, 8, {1, 0, 0, 0, 10, 0, 0, 1, 255, 255, 255, 0, 0, 0, 0, 0}},
        {3, 8, {1, 0, 0, 0, 10, 0, 0, 2, 255, 255, 255, 0, 0, 0, 0, 0}},
        {4, 8, {'_', '_', '_', '_', 0}},
        {8, 24, bias},
        {9, 8, {0, 0}},
        {9, 32 + 8, {'_', '_', '_', '_', 0, 0, 0}},
        {9, 32 + 14 * 32 + 8, {'_', '_', '_', '_', 0, 0, 0}},
    };
    std::vector<std::vector<uint8_t>> filled(KC_SYSDATA_RECORD_COUNT);
    for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
        const KcSysDataFiller filler = kcSysDataGetDefaultFiller(id);
        ASSERT_NE(filler, nullptr);
        EXPECT_EQ(filler(nullptr), -2) << id;
        // Filled with 0xCC beforehand, so a byte that a filler forgets does not pass for a zero in
        // the check of the records without named fields.
        filled[id].assign(kcSysDataGetBackupRecord(id)->first.size, 0xCC);
        ASSERT_EQ(filler(filled[id].data()), 0) << id;
        uint32_t marker;
        std::memcpy(&marker, filled[id].data(), 4);
        // A filler does not compute a CRC; it leaves this marker in the CRC's place.
        EXPECT_EQ(marker, KC_BACKUP_DEFAULT_CRC) << id;
        KcBackupRecord storage;
        // Written from a copy, so that filled[id] stays exactly what the filler produced, whatever
        // the write does to its buffer.
        std::vector<uint8_t> image = filled[id];
        ASSERT_EQ(kcBackupRecordWriteDup(Writable(id, &storage), image.data()), 0) << id;
    }
    // After the restart, what is read must come from the memories and not from anything the
    // modules still held.
    Restart();
    std::vector<bool> checked(KC_SYSDATA_RECORD_COUNT, false);
    std::vector<std::vector<uint8_t>> read(KC_SYSDATA_RECORD_COUNT);
    for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
        read[id].assign(filled[id].size(), 0);
        // Reading goes through the table's own entry for record 0 too; only the write needed the
        // writable view.
        ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(id), read[id].data()), 0) << id;
        // The first four bytes are left out, because the filler's marker there need not be the CRC
        // that was stored.
        EXPECT_EQ(std::memcmp(read[id].data() + 4, filled[id].data() + 4, read[id].size() - 4), 0) << id;
    }
    for (const Field& field : fields) {
        EXPECT_EQ(std::vector<uint8_t>(read[field.record].begin() + field.offset,
                                       read[field.record].begin() + field.offset + field.bytes.size()),
                  field.bytes)
            << field.record << " at " << field.offset;
        checked[field.record] = true;
    }
    // The records without named fields are zero after their CRC.
    for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
        // Leaves records 5, 6, 7, 10, 11 and 12 for the zero check. A record that gains a row in
        // fields drops out of it.
        if (checked[id])
            continue;
        EXPECT_EQ(std::vector<uint8_t>(read[id].begin() + 4, read[id].end()),
                  std::vector<uint8_t>(read[id].size() - 4, 0))
            << id;
    }
    // The network body with another role: no address, still DHCP and the mask.
    std::vector<uint8_t> network(KC_SYSDATA_NETWORK_SIZE);
    ASSERT_EQ(kcSysDataSetDefaultNetwork(network.data(), 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(network.begin() + 8, network.begin() + 20),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0}));
}

TEST(SysData, DisplayModesResolutionsAndVersion) {
    KcSysDataDotClockTiming timing{};
    // The clock counts in steps of 10 kHz, so 14850 is 148.5 MHz. The row without a name is a mode
    // the table does not know: it answers -1, and timing is not looked at.
    struct Mode {
        uint32_t width, height;
        int32_t result;
        const char* name;
        uint32_t clock;
    } modes[] = {{1920, 1080, 0, "1080P", 14850}, {1920, 1200, 0, "WUXGA", 15400}, {640, 480, 0, "VGA", 2518},
                 {1366, 768, -1, nullptr, 0}};
    for (const Mode& mode : modes) {
        EXPECT_EQ(kcSysDataGetDotClockTiming(mode.width, mode.height, &timing), mode.result) << mode.width;
        if (mode.name) {
            EXPECT_STREQ(timing.name, mode.name);
            EXPECT_EQ(timing.pixel_clock_10khz, mode.clock);
            EXPECT_EQ(timing.refresh_hz, 60u);
            EXPECT_EQ(timing.h_active, mode.width);
            EXPECT_EQ(timing.v_active, mode.height);
        }
    }
    // The mode is a known one, so the -2 is about the null pointer and differs from the -1 for an
    // unknown mode.
    EXPECT_EQ(kcSysDataGetDotClockTiming(1920, 1080, nullptr), -2);

    // Indexes 0 and 1 both give 640 by 480, so an index cannot be recovered from a resolution.
    const uint32_t sizes[8][2] = {{640, 480},  {640, 480},   {1024, 600}, {1024, 768},
                                  {1280, 720}, {1280, 1024}, {1360, 768}, {1920, 1080}};
    for (int32_t index = 0; index < 8; ++index) {
        uint32_t width = 0, height = 0;
        EXPECT_EQ(kcSysDataGetResolution(index, &width, &height), 0);
        EXPECT_EQ(width, sizes[index][0]);
        EXPECT_EQ(height, sizes[index][1]);
    }
    uint32_t width = 0, height = 0;
    // 8 is the first index behind the table, and 256 would become 0 if the index were cut down to
    // a byte.
    for (int32_t index : {8, 256, -1})
        EXPECT_EQ(kcSysDataGetResolution(index, &width, &height), -2) << index;
    EXPECT_EQ(kcSysDataGetResolution(0, nullptr, &height), -2);

    char text[KC_SYSDATA_VERSION_TEXT_SIZE];
    // The year sits in the upper 16 bits, the month in the next 8 and the day in the lowest 8.
    EXPECT_EQ(kcSysDataFormatVersion(2015u << 16 | 12u << 8 | 31u, text), 0);
    EXPECT_STREQ(text, "2015.12.31");
    // Five digits of year (or three of month or day) do not fit.
    for (uint32_t version : {0xFFFFFFFFu, 20151u << 16 | 12u << 8 | 31u, 2015u << 16 | 120u << 8 | 1u}) {
        // The eight spare bytes behind the allowed size are filled with 'x', so a write past the
        // end shows. On failure the text must also be empty and not cut short: 0xFFFFFFFF would
        // stand for year 65535, month 255 and day 255.
        char bounded[KC_SYSDATA_VERSION_TEXT_SIZE + 8];
        std::memset(bounded, 'x', sizeof bounded);
        EXPECT_EQ(kcSysDataFormatVersion(version, bounded), -2) << version;
        EXPECT_EQ(bounded[0], '\0');
        EXPECT_EQ(bounded[KC_SYSDATA_VERSION_TEXT_SIZE], 'x');
    }
    EXPECT_EQ(kcSysDataFormatVersion(0, nullptr), -2);
}

// Follows the static record through a fresh DS, a damaged first copy, a failing device, an
// unterminated serial and a closed record module. kcLibStaticInfoReset comes between the parts
// because the library keeps what it has read.
TEST_F(SysDataTest, StaticInformation) {
    // A fresh DS: both copies bad, the defaults are used and nothing is written.
    uint8_t region = 0xFF;
    char serial[KC_SYSDATA_SERIAL_SIZE];
    // Counted before the queries, to show that answering with defaults does not store them.
    const int ds_writes = ds().writes();
    EXPECT_EQ(kcLibGetStaticInfoByte(&region), 0);
    EXPECT_EQ(region, 0);
    EXPECT_EQ(kcLibGetSerialNo(serial), 0);
    EXPECT_STREQ(serial, "INVALID_SERIALNO");
    EXPECT_EQ(ds().writes(), ds_writes);
    EXPECT_EQ(kcLibGetStaticInfoByte(nullptr), -2);
    EXPECT_EQ(kcLibGetSerialNo(nullptr), -2);

    // A provisioned cabinet whose first copy is damaged reads its good second copy.
    uint8_t record[KC_SYSDATA_STATIC_SIZE];
    kcSysDataSetDefaultStatic(record);
    record[KC_SYSDATA_STATIC_REGION] = 5;
    // 17 bytes, the 16 characters together with their terminator.
    std::memcpy(record + KC_SYSDATA_STATIC_SERIAL, "ABCDEFGH12345678", 17);
    const KcBackupRecord writable = WritableStatic();
    ASSERT_EQ(kcBackupRecordWriteDup(&writable, record), 0);
    const uint8_t bad = 0x42;
    // Byte 3 lies in the CRC of the first copy, which starts at offset 0. The second copy at 0x20
    // stays whole, so the read has to fall back to it.
    ds().Poke(3, &bad, 1);
    // Without the reset the queries would go on answering with the defaults kept from the first
    // part.
    kcLibStaticInfoReset();
    EXPECT_EQ(kcLibGetSerialNo(serial), 0);
    EXPECT_STREQ(serial, "ABCDEFGH12345678");
    EXPECT_EQ(kcLibGetStaticInfoByte(&region), 0);
    EXPECT_EQ(region, 5);

    // A storage failure is no damage: -5, and the next query reads again.
    kcLibStaticInfoReset();
    CabinetTestMemory::Fault fault;
    fault.kind = plat::CabinetRequestKind::kControl;
    fault.code = plat::kCabinetDsReadUnit;
    ds().AddFault(fault);
    // The next call succeeds with no reset in between, so a failed read is not remembered as a
    // result and no defaults take its place.
    EXPECT_EQ(kcLibGetStaticInfoByte(&region), -5);
    EXPECT_EQ(kcLibGetStaticInfoByte(&region), 0);
    EXPECT_EQ(region, 5);

    // A serial without its terminator comes out terminated.
    std::memset(record + KC_SYSDATA_STATIC_SERIAL, 'Z', 17);
    // All 17 bytes are now 'Z', terminator included. The query must give up the last one for a
    // zero, which leaves 16 characters.
    ASSERT_EQ(kcBackupRecordWriteDup(&writable, record), 0);
    kcLibStaticInfoReset();
    EXPECT_EQ(kcLibGetSerialNo(serial), 0);
    EXPECT_EQ(std::string(serial), std::string(16, 'Z'));

    kcBackupExit();
    // Resets after the record module is closed, so the answer cannot come from the record read
    // before.
    kcLibStaticInfoReset();
    EXPECT_EQ(kcLibReadStaticInfo(), -3);
}

// The save compares with the stored record and writes only on a change: 1 means another id, 2 the
// same id with another value, 0 nothing new.
TEST_F(SysDataTest, LastApplication) {
    const KcBackupRecord* record = kcSysDataGetBackupRecord(KC_SYSDATA_RECORD_APP_HISTORY);
    // The order matters, since each step is compared with what the step before it stored. The
    // first changes both id and value and still gives 1, so the id is judged first; the last keeps
    // the value 2 and changes only the id.
    struct Step {
        const char* id;
        uint8_t value;
        int32_t result;
        bool writes;
    } steps[] = {
        {"ABCD", 1, 1, true}, // from the default "____"
        {"ABCD", 1, 0, false},
        {"ABCD", 2, 2, true},
        {"WXYZ", 2, 1, true},
    };
    for (const Step& step : steps) {
        const int writes = eeprom().writes();
        EXPECT_EQ(kcLibSaveAppHistory(step.id, step.value), step.result) << step.id << int(step.value);
        // Only asks whether writes happened, not how many, because a record is stored in two
        // copies.
        EXPECT_EQ(eeprom().writes() > writes, step.writes) << step.id << int(step.value);
        uint8_t bytes[KC_SYSDATA_APP_HISTORY_SIZE];
        // Also read after the step that writes nothing, when the stored record must still match.
        ASSERT_EQ(kcBackupRecordReadDup(record, bytes), 0);
        EXPECT_EQ(std::memcmp(bytes + KC_SYSDATA_APP_ID, step.id, 4), 0);
        EXPECT_EQ(bytes[KC_SYSDATA_APP_VALUE], step.value);
    }
    // A failed read writes no default over the stored record.
    CabinetTestMemory::Fault fault;
    fault.kind = plat::CabinetRequestKind::kRead;
    eeprom().AddFault(fault);
    const int writes = eeprom().writes();
    EXPECT_EQ(kcLibSaveAppHistory("QQQQ", 9), -5);
    EXPECT_EQ(eeprom().writes(), writes);
    EXPECT_EQ(kcLibSaveAppHistory(nullptr, 0), -2);
    kcBackupExit();
    // With valid arguments but the record module closed, the answer is -3.
    EXPECT_EQ(kcLibSaveAppHistory("ABCD", 1), -3);
}

// Adds a fixed local time and UTC to the set-up, so the time stamps of new entries are known in
// advance, and puts the process's TZ back afterwards for the tests that follow.
class HistoryTest : public SysDataTest {
protected:
    void SetUp() override {
        SysDataTest::SetUp();
        const char* tz = getenv("TZ");
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        // m_had_tz keeps a TZ that was set but empty apart from one that was not set at all.
        m_tz = tz ? tz : "";
        m_had_tz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        const plat::LocalTime now = {2026, 12, 27, 10, 20, 30, 0, 0};
        plat::TestLocalTimeSet(&now);
        // Only prepares an empty ring image. Each test attaches it itself, and until then the
        // history calls answer -6.
        kcSysDataSetDefaultHistory(m_image);
    }
    void TearDown() override {
        plat::TestLocalTimeSet(nullptr);
        if (m_had_tz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        SysDataTest::TearDown();
    }
    // Gives the code of the entry at index, where 0 is the newest. If the query fails, the test is
    // marked as failed and the result is normally 0, a code none of these tests adds.
    uint16_t EntryCode(uint32_t index) {
        uint32_t id = 0;
        uint16_t code = 0;
        plat::LocalTime time{};
        EXPECT_EQ(kcLibHistoryGetEntry(index, &id, &code, &time), 0);
        return code;
    }
    uint8_t m_image[KC_SYSDATA_SRAM_RECORD_SIZE];
    std::string m_tz;
    bool m_had_tz = false;
};

// Adds entries, checks order and time stamp, then overfills the ring and attaches it again from
// the stored record.
TEST_F(HistoryTest, AddsAndListsNewestFirst) {
    uint32_t count = 99;
    EXPECT_EQ(kcLibHistoryGetCount(&count), -6);
    EXPECT_EQ(kcLibHistoryAdd(1), -6);
    ASSERT_EQ(kcLibHistoryAttach(m_image, 3, "ABCD"), 0);
    for (uint16_t code = 1; code <= 3; ++code)
        EXPECT_EQ(kcLibHistoryAdd(code), 0);
    EXPECT_EQ(kcLibHistoryGetCount(&count), 0);
    EXPECT_EQ(count, 3u);
    uint32_t id = 0;
    uint16_t code = 0;
    plat::LocalTime time{};
    ASSERT_EQ(kcLibHistoryGetEntry(0, &id, &code, &time), 0);
    // The id is four characters packed into a 32-bit value without a terminator, so the bytes are
    // compared and not a string.
    EXPECT_EQ(std::memcmp(&id, "ABCD", 4), 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(time.year, 2026);
    EXPECT_EQ(time.month, 12);
    EXPECT_EQ(time.day, 27);
    EXPECT_EQ(time.hour, 10);
    EXPECT_EQ(time.minute, 20);
    EXPECT_EQ(EntryCode(2), 1);
    // Three entries take the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(kcLibHistoryGetEntry(3, &id, &code, &time), -2);
    EXPECT_EQ(kcLibHistoryGetEntry(0, nullptr, &code, &time), -2);

    // The ring keeps the newest fifteen, and what it writes reads back as record 9.
    for (uint16_t more = 4; more <= 20; ++more)
        ASSERT_EQ(kcLibHistoryAdd(more), 0);
    EXPECT_EQ(kcLibHistoryGetCount(&count), 0);
    EXPECT_EQ(count, 15u);
    EXPECT_EQ(EntryCode(0), 20);
    EXPECT_EQ(EntryCode(14), 6);
    uint8_t stored[KC_SYSDATA_SRAM_RECORD_SIZE];
    ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_HISTORY), stored), 0);
    kcLibHistoryDetach();
    // Attaches what was read back from storage, so the order must survive through the saved
    // position and count as well as through the entries.
    ASSERT_EQ(kcLibHistoryAttach(stored, 3, "ABCD"), 0);
    EXPECT_EQ(EntryCode(0), 20);
    EXPECT_EQ(EntryCode(14), 6);
}

// With the id "----", adding the code that the newest entry already has under a real id answers 4
// and stores nothing.
TEST_F(HistoryTest, RepeatedPlaceholderEntryIsNotWritten) {
    ASSERT_EQ(kcLibHistoryAttach(m_image, 1, "ABCD"), 0);
    ASSERT_EQ(kcLibHistoryAdd(7), 0);
    uint8_t stored[KC_SYSDATA_SRAM_RECORD_SIZE];
    ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_HISTORY), stored), 0);
    // Attaching over an attached ring needs no detach; the new image and id take over.
    ASSERT_EQ(kcLibHistoryAttach(stored, 1, "----"), 0);
    const int writes = sram().writes();
    EXPECT_EQ(kcLibHistoryAdd(7), 4);
    EXPECT_EQ(sram().writes(), writes);
    EXPECT_EQ(kcLibHistoryAdd(8), 0); // another code is written
    EXPECT_EQ(kcLibHistoryAdd(8), 0); // the newest is "----" itself now
    uint32_t count = 0;
    kcLibHistoryGetCount(&count);
    // One entry from "ABCD" and the two added with code 8; the refused repeat of 7 is not counted.
    EXPECT_EQ(count, 3u);
}

// An entry that could not be stored must not stay in the ring in memory, or the two would
// disagree. Both a device failure (-5) and a closed record module (-7) have to leave the count at
// 1 and code 1 as the newest entry.
TEST_F(HistoryTest, FailedWriteRestoresTheRing) {
    ASSERT_EQ(kcLibHistoryAttach(m_image, 0, "ABCD"), 0);
    ASSERT_EQ(kcLibHistoryAdd(1), 0);
    CabinetTestMemory::Fault fault;
    fault.kind = plat::CabinetRequestKind::kWrite;
    sram().AddFault(fault);
    EXPECT_EQ(kcLibHistoryAdd(2), -5);
    uint32_t count = 0;
    kcLibHistoryGetCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(EntryCode(0), 1);
    kcBackupExit();
    EXPECT_EQ(kcLibHistoryAdd(3), -7);
    kcLibHistoryGetCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(EntryCode(0), 1);
}

TEST_F(HistoryTest, BadRingImagesStartEmpty) {
    // Valid positions are 0 to 14 and valid counts 0 to 15. The first three rows break one of
    // these limits and must give an empty ring; the last sits on both limits and must be kept as a
    // full one.
    struct Case {
        uint8_t next, count;
        uint32_t expected_count;
    } cases[] = {{15, 3, 0}, {200, 0, 0}, {0, 16, 0}, {14, 15, 15}};
    for (const Case& c : cases) {
        uint8_t image[KC_SYSDATA_SRAM_RECORD_SIZE];
        kcSysDataSetDefaultHistory(image);
        image[KC_SYSDATA_HISTORY_NEXT] = c.next;
        image[KC_SYSDATA_HISTORY_COUNT] = c.count;
        // Attaching answers 0 for the bad images too: a damaged ring is replaced by an empty one
        // and not reported as an error.
        ASSERT_EQ(kcLibHistoryAttach(image, 0, "ABCD"), 0);
        uint32_t count = 99;
        EXPECT_EQ(kcLibHistoryGetCount(&count), 0);
        EXPECT_EQ(count, c.expected_count) << int(c.next) << " " << int(c.count);
        // The ring must be usable after each case, including the full one, where the new entry
        // takes the place of an old one.
        EXPECT_EQ(kcLibHistoryAdd(1), 0);
        EXPECT_EQ(EntryCode(0), 1);
    }
    EXPECT_EQ(kcLibHistoryAttach(nullptr, 0, "ABCD"), -2);
    EXPECT_EQ(kcLibHistoryAttach(m_image, 0, nullptr), -2);
}

} // namespace
