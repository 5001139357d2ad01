// What every memory backend answers: enumeration, geometry, transfer checks, the DS commands
// and the EEPROM's configuration space, run over the file and the test backend alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "memory_support.h"

namespace {

using plat::CabinetMemoryKind;
using namespace memory_test;

// Each test here runs once per value: SetUp turns kFile into a fresh state directory and kTest
// into installed test memories, and from there the bodies are the same for both. They reach a
// memory through OpenMemory and the request helpers, which wait for each request, so a test sees
// finished results in the order it asked. An expectation that holds for one backend alone does not
// belong here.
enum class Backend { kFile, kTest };

class MemoryContract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // Resetting first keeps devices and models of an earlier test out of this one.
        plat::CabinetResetForTests();
        if (GetParam() == Backend::kFile) {
            // mkdtemp writes the final name over the X characters, so this has to be a writable
            // array, not a pointer to a literal.
            char pattern[] = "/tmp/velotrek-memory-XXXXXX";
            // On failure the fatal assertion ends SetUp and gtest skips the test body, but
            // TearDown still runs and finds m_directory empty.
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_directory = pattern;
            setenv("VELOTREK_STATE_DIR", m_directory.c_str(), 1);
        } else {
            m_memories = plat::CabinetInstallTestMemories();
        }
    }
    void TearDown() override {
        plat::CabinetResetForTests();
        // An empty name means that no directory was made, as with the test backend, so there is no
        // variable to unset and no tree to delete.
        if (!m_directory.empty()) {
            unsetenv("VELOTREK_STATE_DIR");
            std::system(("rm -rf '" + m_directory + "'").c_str());
        }
    }

    std::string m_directory;
    plat::CabinetTestMemories m_memories;
};

const CabinetMemoryKind kAll[] = {CabinetMemoryKind::kEeprom, CabinetMemoryKind::kSram, CabinetMemoryKind::kDs};

TEST_P(MemoryContract, EachMemoryHasOnePathAndAGeometryWhoseProductIsItsSize) {
    for (CabinetMemoryKind memory : kAll) {
        SCOPED_TRACE(int(memory));
        char16_t path[128];
        size_t length = 0;
        ASSERT_EQ(plat::CabinetEnumDeviceInterface(plat::CabinetMemoryClass(memory), 0, path, 128, &length),
                  plat::kErrorSuccess);
        EXPECT_EQ(std::u16string(path), std::u16string(plat::CabinetMemoryPath(memory)));
        // Index 1 must already be past the end: with no added devices a class lists its one memory
        // and nothing more.
        EXPECT_EQ(plat::CabinetEnumDeviceInterface(plat::CabinetMemoryClass(memory), 1, path, 128, &length),
                  plat::kErrorNoMoreItems);

        plat::CabinetDevice* device = OpenMemory(memory);
        ASSERT_NE(device, nullptr);
        plat::CabinetDiskGeometry geometry{};
        const Answer answer = Geometry(device, &geometry);
        EXPECT_EQ(answer.error, plat::kErrorSuccess);
        EXPECT_EQ(answer.transferred, 24u);
        // Widening the first factor makes the whole product 64-bit. For the SRAM, with its 4-byte
        // unit, the other three factors have to come to 131072 to give 524288.
        EXPECT_EQ(uint64_t(geometry.cylinders) * geometry.tracks_per_cylinder * geometry.sectors_per_track *
                      geometry.bytes_per_sector,
                  plat::CabinetMemorySize(memory));
        EXPECT_EQ(geometry.bytes_per_sector, plat::CabinetMemoryUnit(memory));

        // Sixteen bytes are fewer than the 24 of a full answer, so the request must be refused for
        // its buffer.
        uint8_t small[16];
        EXPECT_EQ(Control(device, plat::kCabinetDiskGetGeometry, nullptr, 0, small, sizeof small).error,
                  plat::kErrorInsufficientBuffer);
        plat::CabinetDeviceClose(device);
    }
    // The loop compares the library's values with each other, so a changed size could pass there.
    // These literals pin the sizes themselves.
    EXPECT_EQ(plat::CabinetMemorySize(CabinetMemoryKind::kEeprom), 8192u);
    EXPECT_EQ(plat::CabinetMemorySize(CabinetMemoryKind::kSram), 524288u);
    EXPECT_EQ(plat::CabinetMemorySize(CabinetMemoryKind::kDs), 64u);
}

TEST_P(MemoryContract, TransfersAreCheckedAgainstTheUnitAndTheSizeInSixtyFourBits) {
    struct Case {
        CabinetMemoryKind memory;
        uint64_t offset;
        uint32_t size;
        long error;
    };
    const uint64_t sram = plat::kCabinetSramSize;
    const uint64_t eeprom = plat::kCabinetEepromSize;
    // An offset at or past the end is an invalid parameter, while a transfer that starts inside
    // and runs over the end has an invalid block length. The offset counts even for an empty
    // transfer: size 0 passes at 16 but not at the EEPROM's end. Two rows need 64-bit checks:
    // 0xFFFFFFFFFFFFFFFC + 8 wraps round to 4, and 0x100000000 cut to 32 bits is 0, so both would
    // look like valid places near the start.
    const Case cases[] = {
        {CabinetMemoryKind::kSram, 2, 4, plat::kErrorOffsetAlignmentViolation},
        {CabinetMemoryKind::kSram, 0, 6, plat::kErrorInvalidAccess},
        {CabinetMemoryKind::kSram, sram - 4, 4, plat::kErrorSuccess},
        {CabinetMemoryKind::kSram, sram, 4, plat::kErrorInvalidParameter},
        {CabinetMemoryKind::kSram, sram - 4, 8, plat::kErrorInvalidBlockLength},
        {CabinetMemoryKind::kSram, 0xFFFFFFFFFFFFFFFCull, 8, plat::kErrorInvalidParameter},
        {CabinetMemoryKind::kSram, 0x100000000ull, 4, plat::kErrorInvalidParameter},
        {CabinetMemoryKind::kSram, 16, 0, plat::kErrorSuccess},
        {CabinetMemoryKind::kEeprom, 3, 5, plat::kErrorSuccess},
        {CabinetMemoryKind::kEeprom, eeprom - 1, 1, plat::kErrorSuccess},
        {CabinetMemoryKind::kEeprom, eeprom - 1, 2, plat::kErrorInvalidBlockLength},
        {CabinetMemoryKind::kEeprom, eeprom, 0, plat::kErrorInvalidParameter},
        {CabinetMemoryKind::kDs, 0, 32, plat::kErrorInvalidFunction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.memory) << " offset " << c.offset << " size " << c.size);
        plat::CabinetDevice* device = OpenMemory(c.memory);
        ASSERT_NE(device, nullptr);
        const uint64_t total = plat::CabinetMemorySize(c.memory);
        // A known pattern over the whole memory, then one write of other bytes.
        std::vector<uint8_t> before(total);
        // Since 7 is odd, the pattern runs through all 256 byte values before it repeats: 1, 8, 15
        // and so on. Bytes written at a wrong offset therefore show up in the comparison below.
        for (size_t i = 0; i < before.size(); ++i) {
            before[i] = uint8_t(i * 7 + 1);
        }
        // The DS refuses plain reads and writes, so it can be neither seeded here nor read back
        // below; its row checks just the two errors.
        if (c.memory != CabinetMemoryKind::kDs) {
            ASSERT_EQ(Write(device, 0, before.data(), uint32_t(total)).error, plat::kErrorSuccess);
        }
        std::vector<uint8_t> data(c.size, 0xA5);
        const Answer written = Write(device, c.offset, data.data(), c.size);
        EXPECT_EQ(written.error, c.error);
        // A refused transfer must report zero bytes, not the size that was asked for.
        EXPECT_EQ(written.transferred, c.error == plat::kErrorSuccess ? c.size : 0u);

        std::vector<uint8_t> back(c.size, 0);
        // The read uses the same offset and size as the write, so both directions must give the
        // same verdict.
        const Answer read = Read(device, c.offset, back.data(), c.size);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.transferred, c.error == plat::kErrorSuccess ? c.size : 0u);

        if (c.memory != CabinetMemoryKind::kDs) {
            std::vector<uint8_t> after(total);
            ASSERT_EQ(Read(device, 0, after.data(), uint32_t(total)).error, plat::kErrorSuccess);
            // After a refusal the memory must still equal the seed pattern. After a success it may
            // differ from it just in the written range, which catches a write that touches its
            // neighbours.
            std::vector<uint8_t> expected = before;
            if (c.error == plat::kErrorSuccess) {
                // The offset can be added to the iterator because this branch is reached just for
                // accepted transfers, which lie inside the memory.
                std::fill(expected.begin() + c.offset, expected.begin() + c.offset + c.size, 0xA5);
                EXPECT_EQ(back, data);
            }
            EXPECT_TRUE(after == expected) << "a refused write changed the memory, or a write did not land";
        }
        plat::CabinetDeviceClose(device);
    }
}

TEST_P(MemoryContract, TheDsIsReadAndWrittenOneUnitAtATimeByItsCommands) {
    plat::CabinetDevice* ds = OpenMemory(CabinetMemoryKind::kDs);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(Control(ds, plat::kCabinetDsSetup, nullptr, 0, nullptr, 0).error, plat::kErrorSuccess);

    // Both write forms write the unit's bytes and nothing of the block's rest.
    EXPECT_EQ(DsWrite(ds, plat::kCabinetDsWriteUnit, 1, 0x11).error, plat::kErrorSuccess);
    // The order matters: unit 0 is written after unit 1, so a write that ran on past its 32 bytes
    // would put the block's 0xEE filler over the 0x11 bytes checked next.
    EXPECT_EQ(DsWrite(ds, plat::kCabinetDsWriteUnit2, 0, 0x22).error, plat::kErrorSuccess);
    // The buffer has room for two units and starts as zeros, so a read that returned more than the
    // unit asked for would change unit[32].
    uint8_t unit[64] = {};
    Answer answer = DsRead(ds, 1, unit, sizeof unit);
    EXPECT_EQ(answer.error, plat::kErrorSuccess);
    EXPECT_EQ(answer.transferred, 32u);
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 32), std::vector<uint8_t>(32, 0x11));
    EXPECT_EQ(unit[32], 0) << "a read filled more than one unit";
    answer = DsRead(ds, 0, unit, 32);
    EXPECT_EQ(answer.error, plat::kErrorSuccess);
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 32), std::vector<uint8_t>(32, 0x22));

    struct Case {
        const char* what;
        Answer answer;
        long error;
    };
    // The index itself is valid; the request that passes it is wrong just in giving 2 bytes of it
    // instead of 4.
    uint32_t index = 0;
    uint8_t word[4] = {};
    // Building the array runs the requests, in list order, and each has finished before the next
    // is issued. The loop below merely compares the stored answers.
    const Case cases[] = {
        {"read past the units", DsRead(ds, 2, unit, 32), plat::kErrorInvalidParameter},
        {"read into less than a unit", DsRead(ds, 0, unit, 31), plat::kErrorInvalidParameter},
        {"read with a 2-byte index", Control(ds, plat::kCabinetDsReadUnit, &index, 2, unit, 32),
         plat::kErrorInvalidParameter},
        {"write past the units", DsWrite(ds, plat::kCabinetDsWriteUnit, 2, 0x33), plat::kErrorInvalidParameter},
        {"write with a wrong length", DsWrite(ds, plat::kCabinetDsWriteUnit2, 0, 0x33, 1024),
         plat::kErrorInvalidParameter},
        {"write with a short block", Control(ds, plat::kCabinetDsWriteUnit, unit, 40, nullptr, 0),
         plat::kErrorInvalidParameter},
        {"control with input", Control(ds, plat::kCabinetDsControl, word, 4, nullptr, 0),
         plat::kErrorInvalidParameter},
        {"reset with output", Control(ds, plat::kCabinetDsReset, nullptr, 0, word, 4), plat::kErrorInvalidParameter},
        {"control", Control(ds, plat::kCabinetDsControl, nullptr, 0, nullptr, 0), plat::kErrorSuccess},
        {"reset", Control(ds, plat::kCabinetDsReset, nullptr, 0, nullptr, 0), plat::kErrorSuccess},
        {"unknown code", Control(ds, plat::kCabinetEepromConfigWrite, nullptr, 0, nullptr, 0),
         plat::kErrorInvalidFunction},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer.error, c.error) << c.what;
        // The successful control and reset requests report zero as well, since they have no
        // output.
        EXPECT_EQ(c.answer.transferred, 0u) << c.what;
    }
    // Refused for its code at issue, not as a finished request.
    EXPECT_EQ(cases[10].answer.issued, plat::kErrorInvalidFunction);
    // The codes are looked up by position: 10 is the unknown code and 3 the write past the units,
    // so a row inserted before them shifts these indexes. A known code with bad arguments is
    // accepted at issue and fails when the request finishes.
    EXPECT_EQ(cases[3].answer.issued, plat::kErrorSuccess);

    // The failed writes left both units as they were.
    DsRead(ds, 0, unit, 32);
    // Units 0 and 1 are both read again because the refused writes above named unit 0, unit 2 and
    // a short block.
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 32), std::vector<uint8_t>(32, 0x22));
    DsRead(ds, 1, unit, 32);
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 32), std::vector<uint8_t>(32, 0x11));
    plat::CabinetDeviceClose(ds);
}

TEST_P(MemoryContract, TheEepromKeepsAConfigurationSpaceBesideItsBytes) {
    plat::CabinetDevice* eeprom = OpenMemory(CabinetMemoryKind::kEeprom);
    ASSERT_NE(eeprom, nullptr);
    std::vector<uint8_t> space(1024);
    Answer answer = Control(eeprom, plat::kCabinetEepromConfigRead, nullptr, 0, space.data(), 1024);
    EXPECT_EQ(answer.error, plat::kErrorSuccess);
    EXPECT_EQ(answer.transferred, 1024u);
    // The space reads as zeros before anything has been written to it.
    EXPECT_EQ(space, std::vector<uint8_t>(1024, 0));

    for (size_t i = 0; i < space.size(); ++i) {
        // Byte 0 becomes 0x5A, which is not zero, so the check of the memory's own first byte
        // below can tell the two areas apart.
        space[i] = uint8_t(i ^ 0x5A);
    }
    answer = Control(eeprom, plat::kCabinetEepromConfigWrite, space.data(), 1024, nullptr, 0);
    EXPECT_EQ(answer.error, plat::kErrorSuccess);
    // The count covers output bytes, so a write of 1024 input bytes still reports zero.
    EXPECT_EQ(answer.transferred, 0u);
    std::vector<uint8_t> back(1024);
    EXPECT_EQ(Control(eeprom, plat::kCabinetEepromConfigRead, nullptr, 0, back.data(), 1024).error,
              plat::kErrorSuccess);
    EXPECT_EQ(back, space);
    // Starting at 0xFF shows that the zero expected below came from the read.
    uint8_t first = 0xFF;
    EXPECT_EQ(Read(eeprom, 0, &first, 1).error, plat::kErrorSuccess);
    EXPECT_EQ(first, 0) << "the configuration space overlaps the memory";

    // The length must be exactly 1024 in both directions; one byte less is already refused.
    EXPECT_EQ(Control(eeprom, plat::kCabinetEepromConfigRead, nullptr, 0, back.data(), 1023).error,
              plat::kErrorInvalidParameter);
    EXPECT_EQ(Control(eeprom, plat::kCabinetEepromConfigWrite, space.data(), 1000, nullptr, 0).error,
              plat::kErrorInvalidParameter);
    plat::CabinetDeviceClose(eeprom);

    // The SRAM has no configuration space: the code is unknown there.
    plat::CabinetDevice* sram = OpenMemory(CabinetMemoryKind::kSram);
    ASSERT_NE(sram, nullptr);
    // The buffer has the size the EEPROM accepts, so the device is the one thing left to refuse,
    // and it does so at issue.
    EXPECT_EQ(Control(sram, plat::kCabinetEepromConfigRead, nullptr, 0, back.data(), 1024).issued,
              plat::kErrorInvalidFunction);
    plat::CabinetDeviceClose(sram);
}

INSTANTIATE_TEST_SUITE_P(Backends, MemoryContract, ::testing::Values(Backend::kFile, Backend::kTest),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // gtest adds this to the test name, so it must be unique for each
                             // value and made of letters, digits or underscores.
                             return info.param == Backend::kFile ? "File" : "Test";
                         });

}  // namespace
