/*
 * Drives the simulated cabinet through its public calls: devices are added under a class and a
 * path, opened by path and given requests that are waited on, queried and released, and services
 * are opened by name and sent control codes. Devices and services sit in a registry shared by the
 * whole process, so the fixture empties it after a test. Three device models cover the ways a
 * request can end: during the call that starts it, only after a cancel, or later from another
 * thread. A test adds a device before opening it, and a request stays valid until it is released.
 */
#include "platform/cabinet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The two ids differ only in their last byte, 8 against 9, so a lookup that compared less than the
// whole id would mix the classes and fail the enumeration test.
const plat::CabinetClassId kMemoryClass = {0x6A8B2C10, 0x1F2E, 0x4D3C, {1, 2, 3, 4, 5, 6, 7, 8}};
const plat::CabinetClassId kBusClass = {0x6A8B2C10, 0x1F2E, 0x4D3C, {1, 2, 3, 4, 5, 6, 7, 9}};

// Entries left behind by a test, such as eeprom#0 or the replaced tvmanageio service, would still
// be registered when the next one starts. The reset runs after the test body, also when an ASSERT
// ended it early.
class Cabinet : public ::testing::Test {
protected:
    void TearDown() override { plat::CabinetResetForTests(); }
};

// Gives the path at an index, or an empty string with the reason in *error, so the caller can tell
// the end of the list from another failure. The length handed back leaves out the terminator,
// which is why it can size the string directly.
std::u16string PathAt(const plat::CabinetClassId& id, uint32_t index, long* error) {
    char16_t path[64];
    size_t length = 0;
    *error = plat::CabinetEnumDeviceInterface(id, index, path, 64, &length);
    return *error == plat::kErrorSuccess ? std::u16string(path, length) : std::u16string();
}

// Answers every control by copying its input to its output.
std::shared_ptr<plat::CabinetDeviceModel> EchoDevice() {
    return plat::CabinetMakeImmediateDevice([](const plat::CabinetRequestInfo& info, uint32_t* transferred) {
        // Only controls have their code checked; reads and writes pass here whatever the code
        // holds. The error returned here comes out of the call that made the request, as the
        // 0x1234 control in a later test shows.
        if (info.kind == plat::CabinetRequestKind::kControl && info.code != 0x2D1400) {
            return plat::kErrorInvalidFunction;
        }
        // The smaller size bounds the copy, so neither buffer is overrun: 6 bytes in and 8 out
        // copy 6, and a control reports those 6 as transferred.
        uint32_t n = std::min(info.input_size, info.output_size);
        // memcpy needs valid pointers even for a length of zero, and a request without data may
        // carry null ones.
        if (n > 0) {
            std::memcpy(info.output, info.input, n);
        }
        *transferred = info.kind == plat::CabinetRequestKind::kRead ? info.output_size
                       : info.kind == plat::CabinetRequestKind::kWrite ? info.input_size
                                                                       : n;
        return plat::kErrorSuccess;
    });
}

TEST_F(Cabinet, EnumeratesTheDevicesOfAClass) {
    long error = 0;
    // A class without devices is not an error of its own: index 0 is already past the end.
    EXPECT_EQ(PathAt(kMemoryClass, 0, &error), u"");
    EXPECT_EQ(error, plat::kErrorNoMoreItems);

    ASSERT_TRUE(plat::CabinetAddDevice(kMemoryClass, u"\\\\?\\sram#0", EchoDevice()));
    ASSERT_TRUE(plat::CabinetAddDevice(kBusClass, u"\\\\?\\jvs#0", EchoDevice()));
    ASSERT_TRUE(plat::CabinetAddDevice(kMemoryClass, u"\\\\?\\eeprom#0", EchoDevice()));
    // Paths are unique across classes and compared without regard to case, so SRAM#0 under the bus
    // class clashes with sram#0 under the memory class.
    EXPECT_FALSE(plat::CabinetAddDevice(kBusClass, u"\\\\?\\SRAM#0", EchoDevice()));
    // Indexes count within one class in the order of adding. The bus device added between the two
    // memory devices takes no index here, so eeprom#0 is at 1 and the list ends at 2.
    EXPECT_EQ(PathAt(kMemoryClass, 0, &error), u"\\\\?\\sram#0");
    EXPECT_EQ(PathAt(kMemoryClass, 1, &error), u"\\\\?\\eeprom#0");
    EXPECT_EQ(PathAt(kMemoryClass, 2, &error), u"");
    EXPECT_EQ(error, plat::kErrorNoMoreItems);
    EXPECT_EQ(PathAt(kBusClass, 0, &error), u"\\\\?\\jvs#0");

    // A buffer too small for path and terminator: the length, nothing written.
    char16_t path[10] = {u'x'};
    size_t length = 0;
    // The path has 10 characters and needs 11 places with its terminator, so a buffer of 10 is one
    // short. The length reported is still 10, without the terminator.
    EXPECT_EQ(plat::CabinetEnumDeviceInterface(kMemoryClass, 0, path, 10, &length), plat::kErrorInsufficientBuffer);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(path[0], u'x');
    // A null buffer of size 0 gets the same answer, which lets a caller ask for the length first.
    EXPECT_EQ(plat::CabinetEnumDeviceInterface(kMemoryClass, 0, nullptr, 0, &length), plat::kErrorInsufficientBuffer);

    // Removal ignores case as well, and a second removal finds nothing. The devices behind the
    // removed one move up: eeprom#0 goes from index 1 to index 0.
    EXPECT_TRUE(plat::CabinetRemoveDevice(u"\\\\?\\SRAM#0"));
    EXPECT_FALSE(plat::CabinetRemoveDevice(u"\\\\?\\sram#0"));
    EXPECT_EQ(PathAt(kMemoryClass, 0, &error), u"\\\\?\\eeprom#0");
    EXPECT_EQ(PathAt(kMemoryClass, 1, &error), u"");
}

TEST_F(Cabinet, TransfersAndControlsOnADeviceThatAnswersAtOnce) {
    plat::CabinetDevice* device = nullptr;
    EXPECT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\sram#0", &device), plat::kErrorFileNotFound);
    ASSERT_TRUE(plat::CabinetAddDevice(kMemoryClass, u"\\\\?\\sram#0", EchoDevice()));
    // Opening finds the path in another case than it was added with.
    ASSERT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\SRAM#0", &device), plat::kErrorSuccess);

    const char input[6] = "hello";
    char output[8] = {};
    plat::CabinetRequest* request = nullptr;
    // The 6 input bytes are the five letters and their terminator, so the echoed output can be
    // compared as a string.
    ASSERT_EQ(plat::CabinetIoControl(device, 0x2D1400, input, 6, output, 8, &request), plat::kErrorSuccess);
    // A timeout of 0 only polls. It succeeds here because the device answered before the control
    // call returned.
    EXPECT_EQ(plat::CabinetRequestWait(request, 0), plat::kWaitObject0);
    long error = -1;
    uint32_t transferred = 0;
    ASSERT_TRUE(plat::CabinetRequestResult(request, &error, &transferred));
    EXPECT_EQ(error, plat::kErrorSuccess);
    EXPECT_EQ(transferred, 6u);
    EXPECT_STREQ(output, "hello");
    // A finished request has nothing left to cancel, so the answer is false and the result stays
    // as it was.
    EXPECT_FALSE(plat::CabinetRequestCancel(request));
    plat::CabinetRequestRelease(request);

    // The echo device reports a read as the full output size, 8, and a write as the full input
    // size, 5. The 512 plays no part in its answer.
    ASSERT_EQ(plat::CabinetRead(device, 512, output, 8, &request), plat::kErrorSuccess);
    ASSERT_TRUE(plat::CabinetRequestResult(request, &error, &transferred));
    EXPECT_EQ(transferred, 8u);
    plat::CabinetRequestRelease(request);
    ASSERT_EQ(plat::CabinetWrite(device, 0, input, 5, &request), plat::kErrorSuccess);
    ASSERT_TRUE(plat::CabinetRequestResult(request, &error, &transferred));
    EXPECT_EQ(transferred, 5u);
    plat::CabinetRequestRelease(request);

    // Refused requests never exist.
    request = reinterpret_cast<plat::CabinetRequest*>(&error);
    // The pointer was set to a value that is not null just before, so finding null afterwards
    // proves that the refused call cleared it.
    EXPECT_EQ(plat::CabinetIoControl(device, 0x1234, input, 6, output, 8, &request), plat::kErrorInvalidFunction);
    EXPECT_EQ(request, nullptr);
    // A null buffer with a size above zero is refused for input and output alike. The stalling
    // test passes null with size 0, which is accepted.
    EXPECT_EQ(plat::CabinetIoControl(device, 0x2D1400, nullptr, 6, output, 8, &request), plat::kErrorInvalidParameter);
    EXPECT_EQ(plat::CabinetRead(device, 0, nullptr, 8, &request), plat::kErrorInvalidParameter);
    EXPECT_EQ(plat::CabinetIoControl(nullptr, 0x2D1400, input, 6, output, 8, &request), plat::kErrorInvalidHandle);
    // Waiting on null reports a failed wait, not a timeout, so a polling loop can tell the two
    // apart.
    EXPECT_EQ(plat::CabinetRequestWait(nullptr, 0), plat::kWaitFailed);

    // A removed device keeps working for the handle that is open; new opens fail.
    ASSERT_TRUE(plat::CabinetRemoveDevice(u"\\\\?\\sram#0"));
    // The open handle keeps the device model alive after the registry has dropped it; removal only
    // takes away the path.
    ASSERT_EQ(plat::CabinetIoControl(device, 0x2D1400, input, 6, output, 8, &request), plat::kErrorSuccess);
    plat::CabinetRequestRelease(request);
    plat::CabinetDevice* again = nullptr;
    EXPECT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\sram#0", &again), plat::kErrorFileNotFound);
    plat::CabinetDeviceClose(device);
}

TEST_F(Cabinet, ARequestThatNeverCompletesFinishesOnlyWhenCancelled) {
    auto stalling = std::make_shared<plat::CabinetStallingDevice>(80);
    ASSERT_TRUE(plat::CabinetAddDevice(kMemoryClass, u"\\\\?\\ds#0", stalling));
    plat::CabinetDevice* device = nullptr;
    ASSERT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\ds#0", &device), plat::kErrorSuccess);
    char output[24];
    plat::CabinetRequest* request = nullptr;
    ASSERT_EQ(plat::CabinetIoControl(device, 0x70000, nullptr, 0, output, 24, &request), plat::kErrorSuccess);
    // Success from the control call means only that the request was started. Both the poll and the
    // 50 ms wait time out while it is pending, and a timeout leaves it running.
    EXPECT_EQ(plat::CabinetRequestWait(request, 0), plat::kWaitTimeout);
    EXPECT_EQ(plat::CabinetRequestWait(request, 50), plat::kWaitTimeout);
    // The result is refused while the request runs. Null is accepted for outputs the caller does
    // not want.
    EXPECT_FALSE(plat::CabinetRequestResult(request, nullptr, nullptr));

    // Cancelling asks; the device needs a while to stop, and the request runs until then.
    EXPECT_TRUE(plat::CabinetRequestCancel(request));
    // A second cancel is also answered true because the request still runs, but the device is told
    // once: its count stays at 1.
    EXPECT_TRUE(plat::CabinetRequestCancel(request));
    EXPECT_EQ(stalling->cancelled(), 1);
    EXPECT_FALSE(plat::CabinetRequestResult(request, nullptr, nullptr));
    EXPECT_EQ(plat::CabinetRequestWait(request, plat::kInfinite), plat::kWaitObject0);
    long error = 0;
    // Preset to 7 so that the 0 expected below shows that the aborted request wrote its count.
    uint32_t transferred = 7;
    ASSERT_TRUE(plat::CabinetRequestResult(request, &error, &transferred));
    EXPECT_EQ(error, plat::kErrorOperationAborted);
    EXPECT_EQ(transferred, 0u);
    plat::CabinetRequestRelease(request);

    // Releasing, and closing the device, wait for the request to finish.
    ASSERT_EQ(plat::CabinetIoControl(device, 0x70000, nullptr, 0, output, 24, &request), plat::kErrorSuccess);
    // Nobody cancelled this request, and the device finishes only on a cancel, so the release has
    // to cancel it and wait. The count of 2 directly afterwards shows that the device is done with
    // the output buffer when the release returns.
    plat::CabinetRequestRelease(request);
    EXPECT_EQ(stalling->finished(), 2);
    plat::CabinetRequest* left = nullptr;
    ASSERT_EQ(plat::CabinetRead(device, 0, output, 24, &left), plat::kErrorSuccess);
    // Closing ends the pending read but does not free it: the request can still be waited on and
    // has to be released by its owner.
    plat::CabinetDeviceClose(device);
    EXPECT_EQ(stalling->finished(), 3);
    EXPECT_EQ(plat::CabinetRequestWait(left, 0), plat::kWaitObject0);
    plat::CabinetRequestRelease(left);
    EXPECT_EQ(stalling->started(), 3);
}

// Completes each request later from its own thread, writing into the caller's buffer.
class LateDevice : public plat::CabinetDeviceModel {
public:
    // A std::thread destroyed while still joinable ends the process, so the workers are joined
    // before the vector goes.
    ~LateDevice() override {
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    long Start(plat::CabinetRequest* request, const plat::CabinetRequestInfo& info) override {
        // The request pointer and a copy of info go into the thread, because the reference is good
        // only during this call. The buffer that info points to must live until the completion.
        m_threads.emplace_back([request, info] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::memset(info.output, 0xAB, info.output_size);
            // The request may be released as soon as it has finished: touched no more after this.
            plat::CabinetRequestComplete(request, plat::kErrorSuccess, info.output_size);
        });
        return plat::kErrorSuccess;
    }
    // A cancel is ignored; the request ends by itself once the worker has slept, so a release or
    // close during that time has to wait for it.
    void Cancel(plat::CabinetRequest*) override {}

private:
    std::vector<std::thread> m_threads;
};

TEST_F(Cabinet, ALateCompletionReachesTheWaiter) {
    auto late = std::make_shared<LateDevice>();
    ASSERT_TRUE(plat::CabinetAddDevice(kBusClass, u"late", late));
    plat::CabinetDevice* device = nullptr;
    ASSERT_EQ(plat::CabinetDeviceOpen(u"late", &device), plat::kErrorSuccess);
    unsigned char buffer[16] = {};
    plat::CabinetRequest* request = nullptr;
    ASSERT_EQ(plat::CabinetRead(device, 0, buffer, 16, &request), plat::kErrorSuccess);
    // The buffer may be read only after this wait, since the worker fills it before it completes
    // the request.
    EXPECT_EQ(plat::CabinetRequestWait(request, plat::kInfinite), plat::kWaitObject0);
    // A second completion while the request exists is ignored.
    plat::CabinetRequestComplete(request, plat::kErrorInvalidFunction, 1);
    long error = -1;
    uint32_t transferred = 0;
    // Still the first outcome, success with 16 bytes, and not the error and count of 1 passed by
    // the second completion.
    ASSERT_TRUE(plat::CabinetRequestResult(request, &error, &transferred));
    EXPECT_EQ(error, plat::kErrorSuccess);
    EXPECT_EQ(transferred, 16u);
    EXPECT_EQ(buffer[15], 0xAB);
    plat::CabinetRequestRelease(request);
    plat::CabinetDeviceClose(device);
}

TEST_F(Cabinet, ServicesAreNotFoundUntilAddedOrBuiltInAndTakeUserCodesOnly) {
    plat::CabinetService* service = nullptr;
    EXPECT_EQ(plat::CabinetServiceOpen(u"scripted", &service), plat::kErrorServiceDoesNotExist);
    EXPECT_EQ(service, nullptr);

    // The handlers below hold a reference to this local. They run only from the control calls in
    // this test, so the one still registered at the end is not called once the variable is gone.
    std::atomic<uint32_t> last{0};
    ASSERT_TRUE(plat::CabinetAddService(u"scripted", [&last](uint32_t code) {
        last = code;
        return plat::kErrorSuccess;
    }));
    // Service names ignore case for adding and for opening, so this is a duplicate.
    EXPECT_FALSE(plat::CabinetAddService(u"SCRIPTED", [](uint32_t) { return plat::kErrorSuccess; }));
    ASSERT_EQ(plat::CabinetServiceOpen(u"ScRiPtEd", &service), plat::kErrorSuccess);
    struct Case {
        uint32_t code;
        long error;
    };
    // The accepted codes are 128 to 255, tested at both edges. 0x180 is 384, whose low byte is
    // 128, so a check on a code cut down to one byte would wrongly let it through.
    const Case cases[] = {{0, plat::kErrorInvalidParameter},   {100, plat::kErrorInvalidParameter},
                          {127, plat::kErrorInvalidParameter}, {128, plat::kErrorSuccess},
                          {255, plat::kErrorSuccess},          {256, plat::kErrorInvalidParameter},
                          {0x180, plat::kErrorInvalidParameter}};
    for (const Case& c : cases) {
        // Cleared for each case, so a 0 afterwards shows that a refused code did not reach the
        // handler.
        last = 0;
        EXPECT_EQ(plat::CabinetServiceControl(service, c.code), c.error) << c.code;
        EXPECT_EQ(last, c.error == plat::kErrorSuccess ? c.code : 0u) << c.code;
    }
    EXPECT_EQ(plat::CabinetServiceControl(nullptr, 128), plat::kErrorInvalidHandle);
    plat::CabinetServiceClose(service);
    plat::CabinetResetForTests();
    EXPECT_EQ(plat::CabinetServiceOpen(u"scripted", &service), plat::kErrorServiceDoesNotExist);

    // The I/O management service is built in; an added one of its name takes its place.
    ASSERT_EQ(plat::CabinetServiceOpen(u"TVMANAGEIO", &service), plat::kErrorSuccess);
    // 129 lies in the accepted range and so reaches the built-in service, which refuses it with
    // another error than a code out of range gets. The built-in service is also still there after
    // the reset above.
    EXPECT_EQ(plat::CabinetServiceControl(service, 129), plat::kErrorInvalidFunction);
    plat::CabinetServiceClose(service);
    ASSERT_TRUE(plat::CabinetAddService(u"tvmanageio", [&last](uint32_t code) {
        last = code;
        return plat::kErrorSuccess;
    }));
    ASSERT_EQ(plat::CabinetServiceOpen(u"tvmanageio", &service), plat::kErrorSuccess);
    EXPECT_EQ(plat::CabinetServiceControl(service, 129), plat::kErrorSuccess);
    EXPECT_EQ(last, 129u);
    plat::CabinetServiceClose(service);
}

}  // namespace
