// The file backend: each memory is a file of its size in the state directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_support.h"

namespace {

using plat::CabinetMemoryKind;
using namespace memory_test;

// Each test gets its own empty state directory, works on the memories through requests, and then
// looks at the files behind them with FileBytes or stat. The directory variable has to be set
// before a memory's first request, since that is when its file is made. Some tests change the
// files or the variable between requests to see how the backend copes.
class FileMemory : public ::testing::Test {
protected:
    void SetUp() override {
        plat::CabinetResetForTests();
        char pattern[] = "/tmp/velotrek-memory-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
        setenv("VELOTREK_STATE_DIR", m_directory.c_str(), 1);
    }
    void TearDown() override {
        plat::CabinetResetForTests();
        unsetenv("VELOTREK_STATE_DIR");
        std::system(("rm -rf '" + m_directory + "'").c_str());
    }

    // Opens the file afresh on each call, so it sees what has reached the file so far, even with
    // the device still open. A missing file gives an empty vector, which fails any comparison with
    // expected contents.
    std::vector<uint8_t> FileBytes(const char* name) const {
        std::ifstream in(m_directory + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_directory;
};

TEST_F(FileMemory, EachMemoryIsMadeZeroFilledWithItsSizeAndOwnerOnlyAccessAtFirstUse) {
    struct Case {
        CabinetMemoryKind memory;
        const char* name;
        size_t size;
    };
    const Case cases[] = {{CabinetMemoryKind::kEeprom, "eeprom.bin", 8192},
                          {CabinetMemoryKind::kSram, "sram.bin", 524288},
                          {CabinetMemoryKind::kDs, "ds.bin", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_directory + "/" + c.name;
        plat::CabinetDevice* device = OpenMemory(c.memory);
        ASSERT_NE(device, nullptr);
        struct stat info;
        // Enumerating and opening must leave the directory untouched; the read below is what makes
        // the file.
        EXPECT_NE(stat(path.c_str(), &info), 0) << "made before the first request";
        uint8_t unit[32];
        // The DS answers to its own read command and refuses a plain read, so it needs a separate
        // first request.
        if (c.memory == CabinetMemoryKind::kDs) {
            EXPECT_EQ(DsRead(device, 1, unit, 32).error, plat::kErrorSuccess);
        } else {
            EXPECT_EQ(Read(device, 0, unit, 4).error, plat::kErrorSuccess);
        }
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the
        // owner, nothing for group and others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // The first read asked for 32 bytes at most, yet the file must already have its full size.
        EXPECT_EQ(FileBytes(c.name), std::vector<uint8_t>(c.size, 0));
        plat::CabinetDeviceClose(device);
    }

    plat::CabinetDevice* eeprom = OpenMemory(CabinetMemoryKind::kEeprom);
    std::vector<uint8_t> space(1024, 0x3C);
    EXPECT_EQ(Control(eeprom, plat::kCabinetEepromConfigWrite, space.data(), 1024, nullptr, 0).error,
              plat::kErrorSuccess);
    // The device is still open here, so the bytes must be in the file once the request has
    // finished, not just after a close.
    EXPECT_EQ(FileBytes("eeprom-config.bin"), space);
    struct stat info;
    ASSERT_EQ(stat((m_directory + "/eeprom-config.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    plat::CabinetDeviceClose(eeprom);
}

TEST_F(FileMemory, WrittenBytesAreInTheFileAndOutliveTheModelThatWroteThem) {
    plat::CabinetDevice* sram = OpenMemory(CabinetMemoryKind::kSram);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 0x7FFF8 is 524280, so these are the last 8 bytes of the 524288.
    ASSERT_EQ(Write(sram, 0x7FFF8, data, 8).error, plat::kErrorSuccess);
    plat::CabinetDevice* ds = OpenMemory(CabinetMemoryKind::kDs);
    ASSERT_EQ(DsWrite(ds, plat::kCabinetDsWriteUnit, 1, 0x77).error, plat::kErrorSuccess);
    plat::CabinetDeviceClose(sram);
    plat::CabinetDeviceClose(ds);

    const std::vector<uint8_t> file = FileBytes("sram.bin");
    ASSERT_EQ(file.size(), 524288u);
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 8, file.end()), std::vector<uint8_t>(data, data + 8));
    const std::vector<uint8_t> ds_file = FileBytes("ds.bin");
    ASSERT_EQ(ds_file.size(), 64u);
    // Unit 1 lies at bytes 32 to 63 of the file, and unit 0 before it stays zero because it was
    // not written.
    EXPECT_EQ(std::vector<uint8_t>(ds_file.begin(), ds_file.begin() + 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(std::vector<uint8_t>(ds_file.begin() + 32, ds_file.end()), std::vector<uint8_t>(32, 0x77));

    // A new model (as in a new process) reads them back.
    plat::CabinetUseFileMemories();
    // Both old handles are closed by now, so this one is opened on the new model and the bytes can
    // come from the file alone.
    sram = OpenMemory(CabinetMemoryKind::kSram);
    uint8_t back[8] = {};
    ASSERT_EQ(Read(sram, 0x7FFF8, back, 8).error, plat::kErrorSuccess);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(data, data + 8));
    plat::CabinetDeviceClose(sram);
}

TEST_F(FileMemory, AShortFileIsExtendedWithZerosAndAMissingOneMadeAgain) {
    plat::CabinetDevice* eeprom = OpenMemory(CabinetMemoryKind::kEeprom);
    const uint8_t one = 0x42;
    ASSERT_EQ(Write(eeprom, 5, &one, 1).error, plat::kErrorSuccess);

    // Cut to 16 bytes behind the backend's back: the bytes there stay, the rest reads as zeros.
    ASSERT_EQ(truncate((m_directory + "/eeprom.bin").c_str(), 16), 0);
    uint8_t back[32];
    // The read spans the cut: bytes 0 to 15 are still in the file and 16 to 31 are past its end.
    // It must succeed and bring the file back to full size.
    ASSERT_EQ(Read(eeprom, 0, back, 32).error, plat::kErrorSuccess);
    EXPECT_EQ(back[5], 0x42);
    EXPECT_EQ(FileBytes("eeprom.bin").size(), 8192u);

    ASSERT_EQ(unlink((m_directory + "/eeprom.bin").c_str()), 0);
    // The device stays open across the unlink. A backend that went on writing to the removed file
    // would leave nothing at the path, and FileBytes would come back empty.
    ASSERT_EQ(Write(eeprom, 8191, &one, 1).error, plat::kErrorSuccess);
    // The 0x42 written earlier at offset 5 is not expected: the file made again starts from zeros,
    // not from remembered contents.
    std::vector<uint8_t> expected(8192, 0);
    expected[8191] = 0x42;
    EXPECT_EQ(FileBytes("eeprom.bin"), expected);
    plat::CabinetDeviceClose(eeprom);
}

TEST_F(FileMemory, AStateDirectoryThatCannotBeMadeLeavesTheMemoryNotReady) {
    // A regular file stands where a parent directory is needed, so making the state directory
    // under it fails whatever the user's rights.
    const std::string blocker = m_directory + "/file";
    { std::ofstream(blocker) << "x"; }
    setenv("VELOTREK_STATE_DIR", (blocker + "/state").c_str(), 1);
    plat::CabinetDevice* sram = OpenMemory(CabinetMemoryKind::kSram);
    // Opening still works; the missing directory shows up in the requests that need the file.
    ASSERT_NE(sram, nullptr);
    uint8_t unit[4] = {};
    EXPECT_EQ(Read(sram, 0, unit, 4).error, plat::kErrorNotReady);
    EXPECT_EQ(Write(sram, 0, unit, 4).error, plat::kErrorNotReady);
    plat::CabinetDiskGeometry geometry{};
    EXPECT_EQ(Geometry(sram, &geometry).error, plat::kErrorSuccess) << "the geometry needs no file";
    plat::CabinetDeviceClose(sram);
}

}  // namespace
