// The storage modules over the test memories: argument and range checks, copies, init
// failures and the cross-process locks.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "kc_memory_testing.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_ds.h"
#include "kclib/kcy_eeprom.h"
#include "kclib/kcy_sram.h"
#include "platform/os.h"

namespace {

using kclibtest::LockHolder;
using kclibtest::MemoryTest;
using plat::CabinetMemoryKind;
using plat::CabinetTestMemory;

// Opens all three modules over the test memories before every test. Tests that have to see a
// closed module or a failing init build on MemoryTest instead, because an init on a module that is
// already open answers -4.
class StorageTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        // An EEPROM answering units of 4, so that its alignment checks can be seen.
        plat::CabinetDiskGeometry geometry = plat::CabinetMemoryGeometry(CabinetMemoryKind::kEeprom);
        // The cylinder count changes together with the sector size, so that their product stays
        // kCabinetEepromSize. Setting only one of them would also move the end of the memory that
        // the range cases rely on.
        geometry.cylinders = plat::kCabinetEepromSize / 4;
        geometry.bytes_per_sector = 4;
        eeprom().SetGeometry(geometry);
        // The init comes after SetGeometry because it is the init that queries the geometry. A
        // fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on modules
        // that are half open.
        ASSERT_EQ(kcEepromInit(nullptr), 0);
        ASSERT_EQ(kcSramInit(), 0);
        ASSERT_EQ(kcDsInit(nullptr), 0);
    }
    // Adds up the requests of all three devices, so a test can compare the sum before and after a
    // call without knowing which memory the call belongs to.
    int Requests() { return eeprom().requests() + sram().requests() + ds().requests(); }
};

// Bad arguments must be answered from the module's own checks. Alignment, size and null faults
// give -2 in all three modules, while a range fault gives -6 for a read and -7 for a write on the
// EEPROM and the DS, and -10 on the SRAM.
TEST_F(StorageTest, RefusedAccessesDoNotTouchTheDevice) {
    uint8_t buffer[64] = {};
    // This is 2^64 - 4, a multiple of 4, so it passes the alignment check. Adding a size of 8
    // wraps round to 4, which lies inside the memory, so a range check written as offset + size <=
    // limit would let it through.
    const uint64_t kHuge = ~uint64_t(0) - 3;
    // The range rows sit right at the ends: 8188 + 8 passes the EEPROM's 8192 bytes by one unit,
    // and 524284 + 8 passes the SRAM's 524288. The DS read of 64 bytes would fit its 64 bytes but
    // is still refused with -2, since the DS module takes one 32-byte unit per call.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {"eeprom read off the unit", [&] { return kcEepromRead(2, buffer, 4); }, -2},
        {"eeprom read size off the unit", [&] { return kcEepromRead(0, buffer, 3); }, -2},
        {"eeprom read size 0", [&] { return kcEepromRead(0, buffer, 0); }, -2},
        {"eeprom read null", [&] { return kcEepromRead(0, nullptr, 4); }, -2},
        {"eeprom write off the unit", [&] { return kcEepromWrite(buffer, 6, 4); }, -2},
        {"eeprom read past the end", [&] { return kcEepromRead(8188, buffer, 8); }, -6},
        {"eeprom write past the end", [&] { return kcEepromWrite(buffer, 8192, 4); }, -7},
        {"eeprom read wrapping 64 bits", [&] { return kcEepromRead(kHuge, buffer, 8); }, -6},
        {"sram read off the unit", [&] { return kcSramRead(2, buffer, 4); }, -2},
        {"sram write size off the unit", [&] { return kcSramWrite(buffer, 0, 6); }, -2},
        {"sram read at its size", [&] { return kcSramRead(524288, buffer, 4); }, -10},
        {"sram read wrapping 64 bits", [&] { return kcSramRead(kHuge, buffer, 8); }, -10},
        {"sram write past the end", [&] { return kcSramWrite(buffer, 524284, 8); }, -10},
        {"sram copy source past the end", [&] { return kcSramCopy(524284, 0, 8); }, -10},
        {"sram copy destination wrapping", [&] { return kcSramCopy(0, kHuge, 8); }, -10},
        {"sram copy off the unit", [&] { return kcSramCopy(2, 8, 4); }, -2},
        {"ds read two units", [&] { return kcDsRead(0, buffer, 64); }, -2},
        {"ds read off the unit", [&] { return kcDsRead(16, buffer, 32); }, -2},
        {"ds read past the end", [&] { return kcDsRead(64, buffer, 32); }, -6},
        {"ds write past the end", [&] { return kcDsWrite(buffer, 64, 32); }, -7},
    };
    for (const Case& c : cases) {
        // Counted anew for each row, so that one call that does reach a device fails its own row
        // and not the ones after it.
        const int before = Requests();
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_EQ(Requests(), before) << c.name;
    }
}

// Uses the last unit of each memory, the highest offset the range checks must still accept. The
// same SRAM offset with 8 bytes is refused in the table above.
TEST_F(StorageTest, TransfersReachTheirBytes) {
    const uint8_t data[4] = {1, 2, 3, 4};
    uint8_t back[4] = {};
    EXPECT_EQ(kcSramWrite(data, 524284, 4), 0);
    EXPECT_EQ(kcSramRead(524284, back, 4), 0);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);
    uint8_t peek[4];
    // Peek looks into the test memory past the module. A read and a write that shared the same
    // wrong offset would agree with each other, but not with this.
    sram().Peek(524284, peek, 4);
    EXPECT_EQ(std::memcmp(peek, data, 4), 0);

    uint8_t unit[32];
    // The values run 0, 3, 6 up to 93 and none repeats, so a shifted or partly copied unit cannot
    // compare equal.
    for (int i = 0; i < 32; ++i)
        unit[i] = uint8_t(i * 3);
    uint8_t unit_back[32] = {};
    // Offset 32 is the second and last unit of the 64-byte DS.
    EXPECT_EQ(kcDsWrite(unit, 32, 32), 0);
    EXPECT_EQ(kcDsRead(32, unit_back, 32), 0);
    EXPECT_EQ(std::memcmp(unit, unit_back, 32), 0);

    EXPECT_EQ(kcEepromWrite(data, 8188, 4), 0);
    eeprom().Peek(8188, peek, 4);
    EXPECT_EQ(std::memcmp(peek, data, 4), 0);

    uint32_t unit_size = 0;
    uint64_t size = 0;
    EXPECT_EQ(kcSramGetUnitSize(&unit_size), 0);
    EXPECT_EQ(kcSramGetSize(&size), 0);
    // These two values are the limits that the SRAM rows of the refused accesses are built on:
    // offsets and sizes in steps of 4, ending at 524288.
    EXPECT_EQ(unit_size, 4u);
    EXPECT_EQ(size, 524288u);
}

// Each row plants one fault in one memory, makes one valid call and expects the module's own code
// for it, so the argument checks play no part here.
TEST_F(StorageTest, DeviceFailuresMapToTheModuleCodes) {
    uint8_t buffer[32] = {};
    // The kind must match the request the call really makes. A DS read travels as a control
    // request, and the copy row fails the write, so the copy has already read its source when it
    // answers -9. Some device errors share a code with other faults: an invalid block length on an
    // EEPROM write gives -7 like a short write, and an alignment violation on the SRAM gives -10
    // like a range fault.
    struct Case {
        CabinetMemoryKind memory;
        CabinetTestMemory::FaultAction action;
        plat::CabinetRequestKind kind;
        long error;
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {CabinetMemoryKind::kEeprom, CabinetTestMemory::FaultAction::kFail, plat::CabinetRequestKind::kRead,
         plat::kErrorIoDevice, [&] { return kcEepromRead(0, buffer, 8); }, -5},
        {CabinetMemoryKind::kEeprom, CabinetTestMemory::FaultAction::kShort, plat::CabinetRequestKind::kRead, 0,
         [&] { return kcEepromRead(0, buffer, 8); }, -6},
        {CabinetMemoryKind::kEeprom, CabinetTestMemory::FaultAction::kShort, plat::CabinetRequestKind::kWrite, 0,
         [&] { return kcEepromWrite(buffer, 0, 8); }, -7},
        {CabinetMemoryKind::kEeprom, CabinetTestMemory::FaultAction::kFail, plat::CabinetRequestKind::kWrite,
         plat::kErrorInvalidBlockLength, [&] { return kcEepromWrite(buffer, 0, 8); }, -7},
        {CabinetMemoryKind::kSram, CabinetTestMemory::FaultAction::kFail, plat::CabinetRequestKind::kRead,
         plat::kErrorIoDevice, [&] { return kcSramRead(0, buffer, 8); }, -6},
        {CabinetMemoryKind::kSram, CabinetTestMemory::FaultAction::kShort, plat::CabinetRequestKind::kRead, 0,
         [&] { return kcSramRead(0, buffer, 8); }, -7},
        {CabinetMemoryKind::kSram, CabinetTestMemory::FaultAction::kShort, plat::CabinetRequestKind::kWrite, 0,
         [&] { return kcSramWrite(buffer, 0, 8); }, -8},
        {CabinetMemoryKind::kSram, CabinetTestMemory::FaultAction::kFail, plat::CabinetRequestKind::kRead,
         plat::kErrorOffsetAlignmentViolation, [&] { return kcSramRead(0, buffer, 8); }, -10},
        {CabinetMemoryKind::kSram, CabinetTestMemory::FaultAction::kFail, plat::CabinetRequestKind::kWrite,
         plat::kErrorIoDevice, [&] { return kcSramCopy(0, 16, 8); }, -9},
        {CabinetMemoryKind::kDs, CabinetTestMemory::FaultAction::kFail, plat::CabinetRequestKind::kControl,
         plat::kErrorIoDevice, [&] { return kcDsRead(0, buffer, 32); }, -5},
        {CabinetMemoryKind::kDs, CabinetTestMemory::FaultAction::kShort, plat::CabinetRequestKind::kControl, 0,
         [&] { return kcDsRead(0, buffer, 32); }, -6},
    };
    for (const Case& c : cases) {
        CabinetTestMemory::Fault fault;
        fault.action = c.action;
        fault.kind = c.kind;
        fault.error = c.error;
        // Less than the 8 or 32 bytes that the calls ask for, so a kShort row reports a transfer
        // that succeeded but is incomplete.
        fault.transferred = 4;
        m_memories[c.memory].AddFault(fault);
        EXPECT_EQ(c.call(), c.expected) << int(c.memory) << " " << int(c.action) << " " << c.error;
        // A fault that its call did not use up would otherwise hit a later row on the same memory
        // and give that row the wrong code.
        m_memories[c.memory].ClearFaults();
    }
}

// Copies 16 bytes up by 4, down by 4, and to the place right behind the source, where nothing
// overlaps. Going up by 4 in plain 4-byte steps would read bytes it had just written and repeat
// 0x10 to 0x13 all along the destination, so the copy has to keep the source's old contents.
TEST_F(StorageTest, OverlappingCopiesMoveTheSourceAsItWas) {
    // 20 bytes cover the furthest source byte of the three cases: offset 4 plus 16.
    uint8_t pattern[20];
    for (int i = 0; i < 20; ++i)
        pattern[i] = uint8_t(0x10 + i);
    struct Case {
        uint64_t source, destination;
    } cases[] = {{0, 4}, {4, 0}, {0, 16}};
    for (const Case& c : cases) {
        // Every copy overwrites part of the pattern, so it is laid down again before each case.
        sram().Poke(0, pattern, sizeof pattern);
        EXPECT_EQ(kcSramCopy(c.source, c.destination, 16), 0);
        uint8_t moved[16];
        sram().Peek(c.destination, moved, sizeof moved);
        // Compared with the local pattern and not with the SRAM's source range, which an
        // overlapping copy has partly overwritten by now.
        EXPECT_EQ(std::memcmp(moved, pattern + c.source, 16), 0) << c.source << " to " << c.destination;
    }
}

// Checks two early answers of the copy: source equal to destination returns 0 even while the lock
// is taken, and a unit that is too large is refused before any request.
TEST_F(StorageTest, CopyOntoItselfTakesNoLockAndLargeUnitsAreRefused) {
    // By default the SRAM waits for its lock without limit. This thread holds the lock itself
    // further down, so without short waits the second copy would never return.
    const KcSramTimeout waits = {10, 10, 10};
    ASSERT_EQ(kcSramSetTimeout(&waits), 0);
    plat::NamedLock* other = plat::NamedLockOpen("Global\\KC_SRAM_MUTEX");
    // Taken through a handle of its own, so that it stands against the module's use of the same
    // named lock. If it were not held, the -11 below would prove nothing.
    ASSERT_EQ(plat::NamedLockWait(other, 0), plat::kWaitObject0);
    const int before = sram().requests();
    // The lock is held at this point, so the 0 shows that the copy never waited for it, and the
    // unchanged request count shows that no bytes moved. The next call differs only in its offsets
    // and does run into the lock.
    EXPECT_EQ(kcSramCopy(8, 8, 16), 0);
    EXPECT_EQ(kcSramCopy(0, 8, 16), -11);
    EXPECT_EQ(sram().requests(), before);
    plat::NamedLockClose(other);

    // A unit larger than the copy buffer.
    kclibtest::CloseMemoryModules();
    // The modules had to be closed first, since only an init picks up a new geometry and an open
    // module refuses a second one. 524288 / 4096 gives 128 cylinders, so the memory keeps its
    // size.
    plat::CabinetDiskGeometry geometry = plat::CabinetMemoryGeometry(CabinetMemoryKind::kSram);
    geometry.cylinders = plat::kCabinetSramSize / 4096;
    geometry.bytes_per_sector = 4096;
    sram().SetGeometry(geometry);
    ASSERT_EQ(kcSramInit(), 0);
    const int large_before = sram().requests();
    // Offset, destination and size are all whole 4096-byte units inside the memory, so the -2 can
    // only come from the size of the unit itself.
    EXPECT_EQ(kcSramCopy(0, 4096, 4096), -2);
    EXPECT_EQ(sram().requests(), large_before);
}

// A refused second init does not count as another opening: one exit closes the module, and the
// next exit already answers -3.
TEST_F(StorageTest, SecondInitAnswersAlreadyInitialised) {
    EXPECT_EQ(kcEepromInit(nullptr), -4);
    EXPECT_EQ(kcSramInit(), -4);
    EXPECT_EQ(kcDsInit(nullptr), -4);
    EXPECT_EQ(kcEepromExit(), 0);
    EXPECT_EQ(kcEepromExit(), -3);
    EXPECT_EQ(kcSramExit(), 0);
    EXPECT_EQ(kcSramExit(), -3);
}

// Init failures leave the module closed: later accesses answer -3 and a later init works.
TEST_F(MemoryTest, FailedInitLeavesTheModuleClosed) {
    // Ways to make an init fail: the geometry query fails, the geometry names a unit of 0 bytes,
    // no device is installed, or the unit is too large for the DS.
    enum class Failure { kGeometry, kUnitZero, kMissing, kLargeUnit };
    // The code depends on the module and not on the cause: -5 for the EEPROM and the DS, -6 for
    // the SRAM. kLargeUnit is tried only on the DS; the SRAM accepts a 4096-byte unit at init and
    // refuses it later, in the copy.
    struct Case {
        CabinetMemoryKind memory;
        Failure failure;
        int32_t expected;
    } cases[] = {
        {CabinetMemoryKind::kEeprom, Failure::kGeometry, -5}, {CabinetMemoryKind::kEeprom, Failure::kUnitZero, -5},
        {CabinetMemoryKind::kEeprom, Failure::kMissing, -5},  {CabinetMemoryKind::kSram, Failure::kGeometry, -6},
        {CabinetMemoryKind::kSram, Failure::kUnitZero, -6},   {CabinetMemoryKind::kSram, Failure::kMissing, -6},
        {CabinetMemoryKind::kDs, Failure::kGeometry, -5},     {CabinetMemoryKind::kDs, Failure::kUnitZero, -5},
        {CabinetMemoryKind::kDs, Failure::kMissing, -5},      {CabinetMemoryKind::kDs, Failure::kLargeUnit, -5},
    };
    const auto init = [](CabinetMemoryKind memory) {
        switch (memory) {
        case CabinetMemoryKind::kEeprom:
            return kcEepromInit(nullptr);
        case CabinetMemoryKind::kSram:
            return kcSramInit();
        default:
            return kcDsInit(nullptr);
        }
    };
    const auto read = [](CabinetMemoryKind memory) {
        // The arguments are valid for each module, with a whole 32-byte unit for the DS, so the -3
        // expected below speaks of the closed module and not of a bad argument.
        uint8_t buffer[32];
        switch (memory) {
        case CabinetMemoryKind::kEeprom:
            return kcEepromRead(0, buffer, 4);
        case CabinetMemoryKind::kSram:
            return kcSramRead(0, buffer, 4);
        default:
            return kcDsRead(0, buffer, 32);
        }
    };
    for (const Case& c : cases) {
        // Fresh memories for each row; a planted fault, an altered geometry or a removed device
        // would otherwise carry over into the next one.
        m_memories = plat::CabinetInstallTestMemories();
        CabinetTestMemory& memory = m_memories[c.memory];
        plat::CabinetDiskGeometry geometry = plat::CabinetMemoryGeometry(c.memory);
        switch (c.failure) {
        case Failure::kGeometry: {
            CabinetTestMemory::Fault fault;
            fault.kind = plat::CabinetRequestKind::kControl;
            // Narrows the fault to the geometry query, so other control requests are not affected.
            fault.code = plat::kCabinetDiskGetGeometry;
            memory.AddFault(fault);
            break;
        }
        case Failure::kUnitZero:
            geometry.bytes_per_sector = 0;
            memory.SetGeometry(geometry);
            break;
        case Failure::kLargeUnit:
            // One sector of 2048 bytes, against the DS's usual unit of 32.
            geometry.cylinders = 1;
            geometry.bytes_per_sector = 2048;
            memory.SetGeometry(geometry);
            break;
        case Failure::kMissing:
            plat::CabinetSetMemoryDevice(c.memory, nullptr);
            break;
        }
        EXPECT_EQ(init(c.memory), c.expected) << int(c.memory) << " " << int(c.failure);
        EXPECT_EQ(read(c.memory), -3) << int(c.memory) << " " << int(c.failure);
        // Takes the cause away and tries the same module again. A failed init that had left the
        // module marked as open would answer -4 here instead of 0. The reference named memory
        // belongs to the old set and is not used after this.
        m_memories = plat::CabinetInstallTestMemories();
        EXPECT_EQ(init(c.memory), 0) << int(c.memory) << " " << int(c.failure);
        // Without this, the next row for the same module would meet an open module and get -4
        // instead of its own failure.
        kclibtest::CloseMemoryModules();
    }
}

// The EEPROM and the DS give up with -1 and send no request, while the SRAM waits until the lock
// is free. Each holder has its own block, so its lock is let go before the next part begins.
TEST_F(StorageTest, AnotherProcessHoldingTheLock) {
    uint8_t buffer[32] = {};
    {
        LockHolder holder("Global\\KC_EEPROM_MUTEX");
        ASSERT_TRUE(holder.held());
        const int before = eeprom().requests();
        EXPECT_EQ(kcEepromRead(0, buffer, 8), -1);
        EXPECT_EQ(kcEepromWrite(buffer, 0, 8), -1);
        EXPECT_EQ(eeprom().requests(), before);
    }
    {
        LockHolder holder("Global\\KC_DS_EEPROM_MUTEX");
        ASSERT_TRUE(holder.held());
        const int before = ds().requests();
        EXPECT_EQ(kcDsRead(0, buffer, 32), -1);
        EXPECT_EQ(ds().requests(), before);
    }
    {
        // The SRAM waits without limit: the read goes through once the holder lets go.
        LockHolder holder("Global\\KC_SRAM_MUTEX");
        ASSERT_TRUE(holder.held());
        const auto start = std::chrono::steady_clock::now();
        // The main thread is about to block in kcSramRead, so another thread has to release the
        // lock.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder.Release();
        });
        EXPECT_EQ(kcSramRead(0, buffer, 8), 0);
        // The thread uses holder by reference, so it must end before the block destroys holder.
        // Destroying a std::thread that is still joinable would also end the program.
        releaser.join();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    }
    // With the locks free again the EEPROM answers.
    EXPECT_EQ(kcEepromRead(0, buffer, 8), 0);
}

// The device layer on its own: transfers finished through a request object, the DS's unit
// commands and the EEPROM's configuration space.
TEST_F(MemoryTest, DeviceLayerRequestsAndConfigurationSpace) {
    KcyDriverDeviceList list{};
    ASSERT_EQ(kcySramEnumDevice(&list), KCY_STATUS_OK);
    KcySramDevice sram_device{};
    ASSERT_EQ(kcySramOpen(&sram_device, list.paths[0]), KCY_STATUS_OK);
    // Opening a device that is already open is refused but does no harm to it: the transfers below
    // go through the same structure.
    EXPECT_EQ(kcySramOpen(&sram_device, list.paths[0]), KCY_STATUS_ERR_ALREADY_INIT);
    KcyAsyncObject object{};
    ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
    const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    // Offset and size are each given as two words; here they are offset 16 and size 8, with the
    // second words 0. With a request object the returned status only says that the transfer was
    // started, and its outcome comes from kcyAsyncGetResult after the wait.
    ASSERT_EQ(kcySramWrite(&sram_device, 16, 0, 8, 0, data, &object), KCY_STATUS_OK);
    ASSERT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&object), KCY_STATUS_OK);
    uint8_t back[8] = {};
    // The object can be used again because its earlier request has been waited for.
    ASSERT_EQ(kcySramRead(&sram_device, 16, 0, 8, 0, back, &object), KCY_STATUS_OK);
    ASSERT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&object), KCY_STATUS_OK);
    EXPECT_EQ(std::memcmp(back, data, 8), 0);
    // Shows which error each bad argument gives: a 1 in the second size word is a size error, a 1
    // in the second offset word is a range error, and offset 2, which is off the 4-byte unit,
    // counts as a size error too.
    EXPECT_EQ(kcySramRead(&sram_device, 0, 0, 8, 1, back, nullptr), KCY_STATUS_ERR_SIZE);
    EXPECT_EQ(kcySramRead(&sram_device, 0, 1, 8, 0, back, nullptr), KCY_STATUS_ERR_RANGE);
    EXPECT_EQ(kcySramRead(&sram_device, 2, 0, 8, 0, back, nullptr), KCY_STATUS_ERR_SIZE);
    EXPECT_EQ(kcyAsyncDeleteObject(&object), KCY_STATUS_OK);
    EXPECT_EQ(kcySramClose(&sram_device), KCY_STATUS_OK);
    // The structure is still there after the close, but the call is refused by its state and does
    // not reach a device.
    EXPECT_EQ(kcySramRead(&sram_device, 0, 0, 8, 0, back, nullptr), KCY_STATUS_ERR_NO_INIT);

    ASSERT_EQ(kcyDsEnumDevice(&list), KCY_STATUS_OK);
    KcyDsDevice ds_device{};
    ASSERT_EQ(kcyDsOpen(&ds_device, list.paths[0]), KCY_STATUS_OK);
    // Opening the DS sends exactly one set-up request by itself.
    EXPECT_EQ(ds().controls(plat::kCabinetDsSetup), 1);
    uint64_t info[KCY_DS_INFO_SIZE / 8] = {};
    ASSERT_EQ(kcyDsGetInfo(&ds_device, info), KCY_STATUS_OK);
    // The first two 64-bit words are the DS's total size and its unit size, the same 64 and 32
    // that the module's range and unit checks use.
    EXPECT_EQ(info[0], 64u);
    EXPECT_EQ(info[1], 32u);
    uint8_t unit[32];
    // Gives 0xF0 to 0xFF and then 0xE0 to 0xEF, so all 32 bytes differ.
    for (int i = 0; i < 32; ++i)
        unit[i] = uint8_t(0xF0 ^ i);
    ASSERT_EQ(kcyDsCommand(&ds_device, 32, 0, 32, 0, unit, nullptr, KCY_DS_COMMAND_WRITE2), KCY_STATUS_OK);
    uint8_t peek[32];
    ds().Peek(32, peek, 32);
    EXPECT_EQ(std::memcmp(peek, unit, 32), 0);
    // This command carries no data, so a null buffer and a size of 0 are accepted here.
    EXPECT_EQ(kcyDsCommand(&ds_device, 0, 0, 0, 0, nullptr, nullptr, KCY_DS_COMMAND_CONTROL), KCY_STATUS_OK);
    EXPECT_EQ(kcyDsReset(&ds_device, nullptr), KCY_STATUS_OK);
    // The control command and the reset must each have reached the device exactly once.
    EXPECT_EQ(ds().controls(plat::kCabinetDsControl), 1);
    EXPECT_EQ(ds().controls(plat::kCabinetDsReset), 1);
    // 64 is a whole unit but the first offset behind the end, so this is a range error and not a
    // size error.
    EXPECT_EQ(kcyDsRead(&ds_device, 64, 0, 32, 0, unit, nullptr), KCY_STATUS_ERR_RANGE);
    EXPECT_EQ(kcyDsClose(&ds_device), KCY_STATUS_OK);

    ASSERT_EQ(kcyEepromEnumDevice(&list), KCY_STATUS_OK);
    KcyEepromDevice eeprom_device{};
    ASSERT_EQ(kcyEepromOpen(&eeprom_device, list.paths[0]), KCY_STATUS_OK);
    std::vector<uint8_t> config(KCY_EEPROM_PCI_CONFIG_SIZE);
    for (size_t i = 0; i < config.size(); ++i)
        config[i] = uint8_t(i * 7);
    // The call takes no size, so the buffer must hold the full KCY_EEPROM_PCI_CONFIG_SIZE bytes.
    ASSERT_EQ(kcyEepromWritePciConfig(&eeprom_device, config.data(), nullptr), KCY_STATUS_OK);
    std::vector<uint8_t> config_back(KCY_EEPROM_PCI_CONFIG_SIZE);
    ASSERT_EQ(kcyEepromReadPciConfig(&eeprom_device, config_back.data(), nullptr), KCY_STATUS_OK);
    EXPECT_EQ(config_back, config);
    // The read-back alone could agree with a write that went to the wrong place; this looks at the
    // device's configuration space itself.
    EXPECT_EQ(eeprom().GetContents().config, config);
    EXPECT_EQ(kcyEepromClose(&eeprom_device), KCY_STATUS_OK);
}

} // namespace
