/*
 * Runs the device enumeration, the synchronous device control, the service calls and the string
 * converter of kclib against devices and services scripted in the test. A device is registered
 * with CabinetAddDevice, opened by its path and put into a KcyDriverIoctl, whose fields are then
 * changed to bring out the different statuses. Services are registered by name and reached through
 * a handle slot that the caller owns. The registrations are shared state, so the driver tests use
 * a fixture that resets them, while the converter test needs none of it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "kclib/kcy_driver.h"
#include "kclib/kcy_string_converter.h"
#include "kclib_testing.h"

namespace {

using kclibtest::Narrow;

const KcyClassId kDiskClass{0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const KcyClassId kOtherClass{0x11111111, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

class KcyDriverTest : public ::testing::Test {
protected:
    // Registrations outlive the fixture object. Without the reset a later test could find devices
    // or services it did not add, and Services relies on "scripted" being unknown at first.
    void TearDown() override { plat::CabinetResetForTests(); }
};

TEST_F(KcyDriverTest, EnumerationListsPresentInterfacesOfTheClass) {
    auto list = std::make_unique<KcyDriverDeviceList>();
    // Pins the layout of the list: a change of path length, path count or padding shows up here.
    EXPECT_EQ(sizeof(KcyDriverDeviceList), 16642u);
    // Filled with junk, so that the zero count and the empty first path prove the call clears the
    // list even when it finds nothing.
    std::memset(list.get(), 0x55, sizeof *list);
    EXPECT_EQ(kcyDriverEnumDevice(&kDiskClass, list.get()), KCY_STATUS_ERR_NOT_FOUND);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->paths[0][0], 0);

    auto answer =
        plat::CabinetMakeImmediateDevice([](const plat::CabinetRequestInfo&, uint32_t* transferred) {
            *transferred = 0;
            return plat::kErrorSuccess;
        });
    ASSERT_TRUE(plat::CabinetAddDevice(kDiskClass, u"\\\\?\\disk#one", answer));
    ASSERT_TRUE(plat::CabinetAddDevice(kOtherClass, u"\\\\?\\other", answer));
    // 4 + 260 = 264 characters. It is registered between the two short paths, so the test also
    // shows that enumeration skips it and goes on instead of stopping there.
    const std::u16string too_long = u"\\\\?\\" + std::u16string(260, u'x');
    ASSERT_TRUE(plat::CabinetAddDevice(kDiskClass, too_long.c_str(), answer));
    ASSERT_TRUE(plat::CabinetAddDevice(kDiskClass, u"\\\\?\\disk#two", answer));
    EXPECT_EQ(kcyDriverEnumDevice(&kDiskClass, list.get()), KCY_STATUS_OK);
    ASSERT_EQ(list->count, 2); // the path too long to keep is left out
    EXPECT_EQ(Narrow(list->paths[0]), "\\\\?\\disk#one");
    EXPECT_EQ(Narrow(list->paths[1]), "\\\\?\\disk#two");
    EXPECT_EQ(kcyDriverEnumDevice(nullptr, list.get()), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyDriverEnumDevice(&kDiskClass, nullptr), KCY_STATUS_ERR_INVALID_PARAM);
}

TEST_F(KcyDriverTest, SynchronousControl) {
    ASSERT_TRUE(plat::CabinetAddDevice(
        kDiskClass, u"\\\\?\\geometry",
        plat::CabinetMakeImmediateDevice([](const plat::CabinetRequestInfo& info, uint32_t* transferred) {
            if (info.code != 0x70000)
                return plat::kErrorInvalidFunction;
            std::memset(info.output, 0x11, 24);
            *transferred = 24;
            return plat::kErrorSuccess;
        })));
    plat::CabinetDevice* device = nullptr;
    ASSERT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\geometry", &device), plat::kErrorSuccess);
    unsigned char out[32] = {};
    // The buffer has 32 bytes and 24 are expected. A transfer smaller than the buffer is fine as
    // long as it equals expected_size.
    KcyDriverIoctl control{device, 0x70000, nullptr, 0, out, sizeof out, 24, 1000};
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&control), KCY_STATUS_OK);
    EXPECT_EQ(out[23], 0x11);
    // Zero is a real expectation and does not mean "unchecked": 24 bytes arrive, so the answer is
    // NG.
    control.expected_size = 0; // another size than transferred
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&control), KCY_STATUS_NG);
    // -1 switches the size comparison off, and the same 24 bytes pass.
    control.expected_size = -1;
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&control), KCY_STATUS_OK);
    control.code = 0x1234; // refused by the device
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&control), KCY_STATUS_NG);
    // The copies keep the code 0x1234, which the device answers with an error that becomes NG.
    // Getting ERR_INVALID_PARAM instead shows that the parameters are checked first. A null buffer
    // is refused when its size is not 0: here the output size is still 32, below the input size
    // becomes 4.
    KcyDriverIoctl bad = control;
    bad.output = nullptr;
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&bad), KCY_STATUS_ERR_INVALID_PARAM);
    bad = control;
    bad.input_size = 4;
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&bad), KCY_STATUS_ERR_INVALID_PARAM);
    bad = control;
    bad.device = nullptr;
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&bad), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(nullptr), KCY_STATUS_ERR_INVALID_PARAM);
    plat::CabinetDeviceClose(device);
}

// A control that never completes answers NG after its time limit, and only once the request
// was cancelled and had finished (the device needs 100 ms to stop).
TEST_F(KcyDriverTest, TimedOutControlIsCancelledAndFinishedBeforeItAnswers) {
    auto stalling = std::make_shared<plat::CabinetStallingDevice>(100);
    ASSERT_TRUE(plat::CabinetAddDevice(kDiskClass, u"\\\\?\\stall", stalling));
    plat::CabinetDevice* device = nullptr;
    ASSERT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\stall", &device), plat::kErrorSuccess);
    // On the heap, so that a device writing after the reset() below would touch freed memory,
    // which a memory checker can report.
    auto out = std::make_unique<unsigned char[]>(24);
    KcyDriverIoctl control{device, 0x70000, nullptr, 0, out.get(), 24, 24, 50};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kcyDriverSyncronizeDeviceIoControl(&control), KCY_STATUS_NG);
    const auto took = std::chrono::steady_clock::now() - start;
    // 50 ms time limit + 100 ms for the device to stop = 150 ms. A call that answered right after
    // cancelling would be back after about 50 ms.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_EQ(stalling->started(), 1);
    EXPECT_EQ(stalling->cancelled(), 1);
    EXPECT_EQ(stalling->finished(), 1);
    out.reset(); // no device writes into the buffer from here on
    plat::CabinetDeviceClose(device);
}

TEST_F(KcyDriverTest, Services) {
    KcyServiceHandle slot = nullptr;
    EXPECT_EQ(kcyServiceOpen(&slot, u"scripted"), KCY_STATUS_ERR_NOT_FOUND);
    EXPECT_FALSE(kcyServiceIsOpen(&slot));
    // The slot is still closed, so these answers show that the code range 128 to 255 is checked
    // before the slot. 0x180 is 384, whose low byte is 128; it would slip through if the code were
    // cut to a byte first.
    for (uint32_t code : {100u, 0x180u, 0u, 127u, 256u})
        EXPECT_EQ(kcyServiceSendUserDefinedControlCode(&slot, code), KCY_STATUS_ERR_INVALID_PARAM) << code;
    EXPECT_EQ(kcyServiceSendUserDefinedControlCode(&slot, 128), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyServiceClose(&slot), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyServiceClose(nullptr), KCY_STATUS_ERR_INVALID_PARAM);

    // Static, so that the handler can reach it without a capture.
    static uint32_t received = 0;
    ASSERT_TRUE(plat::CabinetAddService(u"scripted", [](uint32_t code) {
        received = code;
        return code == 200 ? plat::kErrorInvalidFunction : plat::kErrorSuccess;
    }));
    ASSERT_EQ(kcyServiceOpen(&slot, u"scripted"), KCY_STATUS_OK);
    EXPECT_TRUE(kcyServiceIsOpen(&slot));
    EXPECT_EQ(kcyServiceOpen(&slot, u"scripted"), KCY_STATUS_ERR_ALREADY_INIT);
    for (uint32_t code : {128u, 255u}) {
        EXPECT_EQ(kcyServiceSendUserDefinedControlCode(&slot, code), KCY_STATUS_OK);
        EXPECT_EQ(received, code);
    }
    // Still refused with the service open, and the handler is not called: received keeps the 255
    // of the loop.
    EXPECT_EQ(kcyServiceSendUserDefinedControlCode(&slot, 0x180), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(received, 255u);
    // 200 is in range but the service itself refuses it, which gives NG and not a parameter error.
    EXPECT_EQ(kcyServiceSendUserDefinedControlCode(&slot, 200), KCY_STATUS_NG);
    EXPECT_EQ(kcyServiceClose(&slot), KCY_STATUS_OK);
    EXPECT_FALSE(kcyServiceIsOpen(&slot));
}

TEST(KcyStringConverter, ConvertsOrFailsAsAWhole) {
    char16_t wide[8];
    EXPECT_EQ(kcyStringConverterMbstowcs("ab\x82\xa0", wide, sizeof wide),
              KCY_STATUS_OK); // "ab" and hiragana a
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[2], char16_t(0x3042));
    EXPECT_EQ(wide[3], 0);
    // The size counts bytes, not characters: "abcd" and its terminator need 5 * 2 = 10 bytes,
    // while "abc" needs exactly the 8 given.
    EXPECT_EQ(kcyStringConverterMbstowcs("abcd", wide, 8), KCY_STATUS_ERR_SIZE);
    EXPECT_EQ(kcyStringConverterMbstowcs("abc", wide, 8), KCY_STATUS_OK);
    // A marker that the failing conversion has to clear, so a caller never sees half a text or an
    // old one.
    wide[0] = u'x';
    EXPECT_EQ(kcyStringConverterMbstowcs("a\x82", wide, sizeof wide),
              KCY_STATUS_ERR_CHARACTER); // cut character
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(kcyStringConverterMbstowcs(nullptr, wide, sizeof wide), KCY_STATUS_ERR_INVALID_PARAM);
    // One byte cannot hold even the wide terminator, so this counts as a bad parameter and not as
    // a text that is too long.
    EXPECT_EQ(kcyStringConverterMbstowcs("a", wide, 1), KCY_STATUS_ERR_INVALID_PARAM);

    char narrow[8];
    EXPECT_EQ(kcyStringConverterWcstombs(u"a\u3042", narrow, sizeof narrow), KCY_STATUS_OK);
    EXPECT_STREQ(narrow, "a\x82\xa0");
    // 1 byte for a, 2 for the hiragana and 1 for the terminator make 4, one more than given.
    EXPECT_EQ(kcyStringConverterWcstombs(u"a\u3042", narrow, 3), KCY_STATUS_ERR_SIZE);
    narrow[0] = 'x';
    // The accented e has no form in the narrow encoding. The call fails instead of putting in a
    // substitute, and the marker is cleared.
    EXPECT_EQ(kcyStringConverterWcstombs(u"a\u00e9", narrow, sizeof narrow), KCY_STATUS_ERR_CHARACTER);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(kcyStringConverterWcstombs(u"a", nullptr, 8), KCY_STATUS_ERR_INVALID_PARAM);
}

} // namespace
