// The test backend: counts, power cuts, faults, held requests, geometry answers, and putting
// models behind the memories' paths.
#include <gtest/gtest.h>

#include <vector>

#include "memory_support.h"

namespace {

using plat::CabinetMemoryKind;
using plat::CabinetTestMemory;
using namespace memory_test;

// Each test works from two sides: it sends requests through a device as a client would, and it
// steers and inspects the model through m_memories. The model's cuts, faults and counts are set up
// before the requests they are meant for, and Bytes looks at the contents without a request. SetUp
// installs new models for each test, so nothing set here reaches the next one.
class TestMemory : public ::testing::Test {
protected:
    void SetUp() override {
        plat::CabinetResetForTests();
        m_memories = plat::CabinetInstallTestMemories();
    }
    void TearDown() override { plat::CabinetResetForTests(); }

    plat::CabinetTestMemories m_memories;
};

// Peeking goes round the request path, so it works after a power cut and leaves the read and
// request counts alone.
std::vector<uint8_t> Bytes(const CabinetTestMemory& memory, uint64_t offset, size_t size) {
    std::vector<uint8_t> out(size);
    memory.Peek(offset, out.data(), size);
    return out;
}

TEST_F(TestMemory, APowerCutLandsWriteKWholeTornOrNotAtAllAndStopsEverythingAfter) {
    struct Case {
        const char* what;
        // Units of the cut write that still reach the memory, counted from its start: 0 loses it,
        // kWholeWrite lands all of it.
        uint32_t landed_units;
        std::vector<uint8_t> third;  // the 16 bytes at 32 after the cut
    };
    const std::vector<uint8_t> old_bytes(16, 0x01);
    std::vector<uint8_t> torn(16, 0x01);
    // Two SRAM units of 4 bytes land, so the first 8 of the 16 bytes are new and the other 8 keep
    // their old value.
    std::fill(torn.begin(), torn.begin() + 8, 0x33);
    const Case cases[] = {
        {"whole", CabinetTestMemory::kWholeWrite, std::vector<uint8_t>(16, 0x33)},
        {"torn after two units", 2, torn},
        {"lost", 0, old_bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CabinetTestMemory& sram = *m_memories.sram;
        // The cases share one model, so contents and counts are set back each time; otherwise the
        // third write would no longer be number three.
        sram.SetContents({std::vector<uint8_t>(plat::kCabinetSramSize, 0x01), {}});
        sram.ResetCounts();
        sram.CutPowerAt(3, c.landed_units);

        plat::CabinetDevice* device = OpenMemory(CabinetMemoryKind::kSram);
        const std::vector<uint8_t> a(16, 0x11), b(16, 0x22), d(16, 0x33), e(16, 0x44);
        uint8_t read[16];
        EXPECT_EQ(Write(device, 0, a.data(), 16).error, plat::kErrorSuccess);
        // The read between the writes does not move the cut closer, since the cut counts writes.
        EXPECT_EQ(Read(device, 0, read, 16).error, plat::kErrorSuccess);
        EXPECT_EQ(Write(device, 16, b.data(), 16).error, plat::kErrorSuccess);
        EXPECT_FALSE(sram.power_lost());
        // The cut write reports failure in all three cases, even when its bytes landed whole, so
        // the caller cannot tell from the answer what is in the memory.
        EXPECT_EQ(Write(device, 32, d.data(), 16).error, plat::kErrorNotReady);
        EXPECT_TRUE(sram.power_lost());
        EXPECT_EQ(Write(device, 48, e.data(), 16).error, plat::kErrorNotReady);
        EXPECT_EQ(Read(device, 0, read, 16).error, plat::kErrorNotReady);
        plat::CabinetDiskGeometry geometry;
        EXPECT_EQ(Geometry(device, &geometry).error, plat::kErrorNotReady);
        plat::CabinetDeviceClose(device);

        EXPECT_EQ(Bytes(sram, 0, 16), a);
        EXPECT_EQ(Bytes(sram, 16, 16), b);
        EXPECT_EQ(Bytes(sram, 32, 16), c.third);
        EXPECT_EQ(Bytes(sram, 48, 16), old_bytes) << "a write after the cut landed";
        // The cut write counts as the third, while the write after it does not count. The read
        // after the cut is left out of reads in the same way, but requests takes in all seven:
        // four writes, two reads and the geometry.
        EXPECT_EQ(sram.writes(), 3);
        EXPECT_EQ(sram.reads(), 1);
        EXPECT_EQ(sram.requests(), 7);

        // Afresh over the same bytes: requests work again, nothing more is cut.
        sram.StartAfresh();
        EXPECT_FALSE(sram.power_lost());
        device = OpenMemory(CabinetMemoryKind::kSram);
        EXPECT_EQ(Read(device, 32, read, 16).error, plat::kErrorSuccess);
        EXPECT_EQ(std::vector<uint8_t>(read, read + 16), c.third);
        // This is the write that failed at the same place before, so its success shows that the
        // cut is no longer armed.
        EXPECT_EQ(Write(device, 48, e.data(), 16).error, plat::kErrorSuccess);
        plat::CabinetDeviceClose(device);
    }
}

TEST_F(TestMemory, DsAndConfigurationWritesCountAndCanBeCut) {
    CabinetTestMemory& ds = *m_memories.ds;
    plat::CabinetDevice* device = OpenMemory(CabinetMemoryKind::kDs);
    EXPECT_EQ(Control(device, plat::kCabinetDsSetup, nullptr, 0, nullptr, 0).error, plat::kErrorSuccess);
    EXPECT_EQ(DsWrite(device, plat::kCabinetDsWriteUnit, 0, 0x10).error, plat::kErrorSuccess);
    EXPECT_EQ(DsWrite(device, plat::kCabinetDsWriteUnit, 5, 0x10).error, plat::kErrorInvalidParameter);
    EXPECT_EQ(ds.writes(), 1) << "a refused write counted";
    EXPECT_EQ(ds.controls(plat::kCabinetDsSetup), 1);
    // The refused write to unit 5 counts as a control request but not as a write, so the two
    // counters part here: 2 against 1.
    EXPECT_EQ(ds.controls(plat::kCabinetDsWriteUnit), 2);
    // The number includes writes already made. One has been counted, so the next write is number
    // two and is cut, although it uses the other write code.
    ds.CutPowerAt(2, 0);
    EXPECT_EQ(DsWrite(device, plat::kCabinetDsWriteUnit2, 1, 0x20).error, plat::kErrorNotReady);
    EXPECT_EQ(Bytes(ds, 32, 32), std::vector<uint8_t>(32, 0));
    plat::CabinetDeviceClose(device);

    CabinetTestMemory& eeprom = *m_memories.eeprom;
    device = OpenMemory(CabinetMemoryKind::kEeprom);
    // The EEPROM's unit is one byte, so 100 units are 100 bytes of the configuration space. The
    // cut of the DS above does not reach this memory.
    eeprom.CutPowerAt(1, 100);
    std::vector<uint8_t> space(1024, 0x5A);
    EXPECT_EQ(Control(device, plat::kCabinetEepromConfigWrite, space.data(), 1024, nullptr, 0).error,
              plat::kErrorNotReady);
    const CabinetTestMemory::Contents contents = eeprom.GetContents();
    EXPECT_EQ(std::vector<uint8_t>(contents.config.begin(), contents.config.begin() + 100),
              std::vector<uint8_t>(100, 0x5A));
    // Byte 100 is the first one that did not land.
    EXPECT_EQ(contents.config[100], 0);
    plat::CabinetDeviceClose(device);
}

TEST_F(TestMemory, FaultsRefuseFailShortenOrHoldTheRequestsTheyMatch) {
    CabinetTestMemory& sram = *m_memories.sram;
    using Action = CabinetTestMemory::FaultAction;
    plat::CabinetDevice* device = OpenMemory(CabinetMemoryKind::kSram);
    const std::vector<uint8_t> data(16, 0xAB);
    uint8_t read[16];

    CabinetTestMemory::Fault refuse;
    refuse.action = Action::kRefuse;
    refuse.kind = plat::CabinetRequestKind::kWrite;
    refuse.error = plat::kErrorAccessDenied;
    sram.AddFault(refuse);
    Answer answer = Write(device, 0, data.data(), 16);
    EXPECT_EQ(answer.issued, plat::kErrorAccessDenied);
    // A refused write leaves the memory as it was, and the issuing call returns the fault's own
    // error.
    EXPECT_EQ(Bytes(sram, 0, 16), std::vector<uint8_t>(16, 0));

    // The second read fails; writes pass.
    CabinetTestMemory::Fault fail;
    fail.kind = plat::CabinetRequestKind::kRead;
    // Skip counts matching requests. The write below does not match, so the first read uses up the
    // skip and the second one fails.
    fail.skip = 1;
    sram.AddFault(fail);
    EXPECT_EQ(Write(device, 0, data.data(), 16).error, plat::kErrorSuccess);
    EXPECT_EQ(Read(device, 0, read, 16).error, plat::kErrorSuccess);
    answer = Read(device, 0, read, 16);
    EXPECT_EQ(answer.issued, plat::kErrorSuccess);
    // Unlike the refusal above, this fault lets the request be issued and fails it on finishing.
    EXPECT_EQ(answer.error, plat::kErrorIoDevice);
    EXPECT_EQ(Read(device, 0, read, 16).error, plat::kErrorSuccess) << "a fault of one time applied twice";

    // Short: a read fills, a write lands, only the whole units of the answered count.
    CabinetTestMemory::Fault short_answer;
    short_answer.action = Action::kShort;
    short_answer.transferred = 6;
    // No kind is set, so the fault matches reads and writes alike, and its two uses go to the read
    // and the write below.
    short_answer.times = 2;
    sram.AddFault(short_answer);
    std::fill(read, read + 16, 0);
    answer = Read(device, 0, read, 16);
    EXPECT_EQ(answer.error, plat::kErrorSuccess);
    EXPECT_EQ(answer.transferred, 6u);
    // The answer says 6 bytes, but 6 holds just one whole unit of 4, so bytes 4 and 5 keep the
    // zeros filled in before.
    EXPECT_EQ(std::vector<uint8_t>(read, read + 6), std::vector<uint8_t>({0xAB, 0xAB, 0xAB, 0xAB, 0, 0}));
    const std::vector<uint8_t> other(16, 0xCD);
    answer = Write(device, 0, other.data(), 16);
    EXPECT_EQ(answer.transferred, 6u);
    std::vector<uint8_t> expected(16, 0xAB);
    // The write is cut down in the same way: four bytes become 0xCD and the other twelve stay
    // 0xAB.
    std::fill(expected.begin(), expected.begin() + 4, 0xCD);
    EXPECT_EQ(Bytes(sram, 0, 16), expected);

    // Held geometry requests finish only when cancelled; other requests pass meanwhile.
    CabinetTestMemory::Fault hold;
    hold.action = Action::kPending;
    hold.code = plat::kCabinetDiskGetGeometry;
    // With -1 the fault does not run out, so the second geometry request further down is held as
    // well.
    hold.times = -1;
    sram.AddFault(hold);
    plat::CabinetDiskGeometry geometry{};
    plat::CabinetRequest* request = nullptr;
    // Issued directly, because Control would wait for a request that does not finish by itself.
    ASSERT_EQ(plat::CabinetIoControl(device, plat::kCabinetDiskGetGeometry, nullptr, 0, &geometry, sizeof geometry,
                                     &request),
              plat::kErrorSuccess);
    EXPECT_EQ(plat::CabinetRequestWait(request, 20), plat::kWaitTimeout);
    EXPECT_EQ(sram.pending(), 1);
    EXPECT_EQ(Read(device, 0, read, 16).error, plat::kErrorSuccess);
    // Cancelling finishes the request with an aborted error, so the wait below returns and the
    // result can be read.
    EXPECT_TRUE(plat::CabinetRequestCancel(request));
    EXPECT_EQ(plat::CabinetRequestWait(request, 1000), plat::kWaitObject0);
    long error = 0;
    plat::CabinetRequestResult(request, &error, nullptr);
    EXPECT_EQ(error, plat::kErrorOperationAborted);
    plat::CabinetRequestRelease(request);
    EXPECT_EQ(sram.pending(), 0);

    // A held request is cancelled by closing the device, too.
    ASSERT_EQ(plat::CabinetIoControl(device, plat::kCabinetDiskGetGeometry, nullptr, 0, &geometry, sizeof geometry,
                                     &request),
              plat::kErrorSuccess);
    plat::CabinetDeviceClose(device);
    EXPECT_EQ(sram.pending(), 0);
    // Closing the device ended the request but did not release it; that is still the caller's
    // part.
    plat::CabinetRequestRelease(request);

    // The hold is still in force here, and without this call the geometry request below would wait
    // until Finish gives up.
    sram.ClearFaults();
    device = OpenMemory(CabinetMemoryKind::kSram);
    EXPECT_EQ(Geometry(device, &geometry).error, plat::kErrorSuccess);
    plat::CabinetDeviceClose(device);
}

TEST_F(TestMemory, AnswersAnyGeometryItIsGiven) {
    CabinetTestMemory& eeprom = *m_memories.eeprom;
    plat::CabinetDiskGeometry odd{};
    odd.cylinders = 3;
    odd.tracks_per_cylinder = 1;
    odd.sectors_per_track = 1;
    // A sector size of 0 makes the product 0, which matches no memory; the model must hand it on
    // unchanged.
    odd.bytes_per_sector = 0;
    eeprom.SetGeometry(odd);
    plat::CabinetDevice* device = OpenMemory(CabinetMemoryKind::kEeprom);
    plat::CabinetDiskGeometry answer{};
    EXPECT_EQ(Geometry(device, &answer).error, plat::kErrorSuccess);
    EXPECT_EQ(answer.cylinders, 3);
    EXPECT_EQ(answer.bytes_per_sector, 0u);
    eeprom.ClearGeometry();
    EXPECT_EQ(Geometry(device, &answer).error, plat::kErrorSuccess);
    // Clearing brings back the memory's own geometry: 8192 cylinders of one 1-byte sector.
    EXPECT_EQ(answer.bytes_per_sector, 1u);
    EXPECT_EQ(answer.cylinders, 8192);
    plat::CabinetDeviceClose(device);
}

TEST_F(TestMemory, AMemoryCanBeAbsentOrReplacedAndTheResetBringsTheFilesBack) {
    // Opened before the memory is taken away, to show below that removal affects new opens and not
    // this handle.
    plat::CabinetDevice* kept = OpenMemory(CabinetMemoryKind::kDs);
    ASSERT_NE(kept, nullptr);
    plat::CabinetSetMemoryDevice(CabinetMemoryKind::kDs, nullptr);
    size_t length = 0;
    // The class is now empty, so even index 0 is past the end.
    EXPECT_EQ(plat::CabinetEnumDeviceInterface(plat::kCabinetDsClass, 0, nullptr, 0, &length),
              plat::kErrorNoMoreItems);
    plat::CabinetDevice* device = nullptr;
    EXPECT_EQ(plat::CabinetDeviceOpen(plat::CabinetMemoryPath(CabinetMemoryKind::kDs), &device),
              plat::kErrorFileNotFound);
    // An open handle keeps its memory.
    EXPECT_EQ(DsWrite(kept, plat::kCabinetDsWriteUnit, 0, 0x61).error, plat::kErrorSuccess);
    EXPECT_EQ(Bytes(*m_memories.ds, 0, 1)[0], 0x61);
    plat::CabinetDeviceClose(kept);

    // A memory's path is not for CabinetAddDevice, and added devices of its class come after it.
    auto echo = plat::CabinetMakeImmediateDevice([](const plat::CabinetRequestInfo&, uint32_t*) { return 0L; });
    EXPECT_FALSE(plat::CabinetAddDevice(plat::kCabinetSramClass, plat::CabinetMemoryPath(CabinetMemoryKind::kSram),
                                        echo));
    EXPECT_TRUE(plat::CabinetAddDevice(plat::kCabinetSramClass, u"\\\\?\\second#sram", echo));
    char16_t path[64];
    // Index 0 is still the SRAM itself, so the added device appears at index 1.
    ASSERT_EQ(plat::CabinetEnumDeviceInterface(plat::kCabinetSramClass, 1, path, 64, &length), plat::kErrorSuccess);
    EXPECT_EQ(std::u16string(path), u"\\\\?\\second#sram");

    plat::CabinetResetForTests();
    // With no buffer, an existing interface answers that the buffer is too small and a missing one
    // that there are no more items. This tells that the DS is back without opening it.
    EXPECT_EQ(plat::CabinetEnumDeviceInterface(plat::kCabinetDsClass, 0, nullptr, 0, &length),
              plat::kErrorInsufficientBuffer);
    // The reset also drops the device added to the SRAM class, leaving index 0 alone.
    EXPECT_EQ(plat::CabinetEnumDeviceInterface(plat::kCabinetSramClass, 1, nullptr, 0, &length),
              plat::kErrorNoMoreItems);
}

}  // namespace
