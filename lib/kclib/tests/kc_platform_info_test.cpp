// Platform and device information over fake device trees, the platform's identity, the USB
// search thread and the speakers on the test mixer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kclib/kc_platform.h"
#include "kclib/kcy_registry.h"
#include "kclib_testing.h"
#include "platform/mixer.h"
#include "platform/os.h"
#include "platform/registry.h"

namespace {

// Checks the platform queries against made-up sources. The fixture points the module at an empty
// device tree in a fresh directory through an environment variable, and each test fills in just
// the files and links its query should find. Identity and OS version come from registry entries,
// and speaker levels go to a mixer state owned by the test. The search thread and the sound keep
// running between calls, so teardown stops both before it takes the mixer and the tree away.
class KcPlatformInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sys = m_dirs.state() + "/sys";
        setenv("VELOTREK_SYSFS_ROOT", m_sys.c_str(), 1);
        kcPlatformOsVersionReset();
    }
    void TearDown() override {
        // Most tests never start the thread; the stop then returns -4, which is ignored.
        kcPlatformUsbSearchStop();
        kcPlatformSoundExit();
        // The installed state is a local variable of the test body, so the mixer must not keep its
        // address after the test.
        plat::MixerInstallForTests(nullptr);
        unsetenv("VELOTREK_SYSFS_ROOT");
        kcPlatformOsVersionReset();
    }
    // Creates the parent directories as needed. The text ends in a newline, as kernel attribute
    // files do, so a reader has to drop it. The stream closes within the statement, which makes
    // the file complete on return.
    void File(const std::string& path, const std::string& text) {
        const std::string full = m_sys + "/" + path;
        ASSERT_TRUE(plat::DirectoryCreate(full.substr(0, full.rfind('/')).c_str()));
        std::ofstream(full) << text << "\n";
    }
    // The target need not exist: a link to /sys/bus/pci/drivers/nouveau still yields the driver
    // name from its last part. A path can be linked only once per test, since symlink fails on an
    // existing name.
    void Link(const std::string& path, const std::string& target) {
        const std::string full = m_sys + "/" + path;
        ASSERT_TRUE(plat::DirectoryCreate(full.substr(0, full.rfind('/')).c_str()));
        ASSERT_EQ(symlink(target.c_str(), full.c_str()), 0) << full;
    }
    // A tty whose device has the given subsystem and driver (empty: none).
    void Port(const std::string& name, const std::string& subsystem, const std::string& driver, const char* type) {
        const std::string device = m_sys + "/devices/" + name;
        ASSERT_TRUE(plat::DirectoryCreate(device.c_str()));
        Link("class/tty/" + name + "/device", device);
        if (!subsystem.empty())
            Link("devices/" + name + "/subsystem", "/sys/bus/" + subsystem);
        if (!driver.empty())
            Link("devices/" + name + "/driver", "/sys/bus/x/drivers/" + driver);
        if (type)
            File("class/tty/" + name + "/type", type);
    }
    // Writes one string under the local machine root. Setting the same name again replaces the
    // value, which the identity cases rely on.
    void Property(const char16_t* group, const char16_t* name, const char16_t* value) {
        KcyRegistry key{};
        ASSERT_FALSE(kcyStatusIsFailure(kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(), group,
                                                        plat::kRegRead | plat::kRegSetValue | plat::kRegCreateSubKey,
                                                        true)));
        ASSERT_EQ(kcyRegistrySetEntryDataString(&key, name, value), KCY_STATUS_OK);
        kcyRegistryClose(&key);
    }
    kclibtest::FreshDirs m_dirs;
    std::string m_sys;
};

TEST_F(KcPlatformInfoTest, SerialPortsBySizeClassAndName) {
    // The ports are added out of order on purpose, so the sorted list below cannot come from the
    // order of creation.
    Port("ttyS10", "pnp", "serial", "4");
    Port("ttyS2", "pnp", "serial", "4");
    Port("ttyS3", "pnp", "serial", "4");
    Port("ttyS4", "platform", "serial8250", "0"); // no hardware behind it
    Port("ttyACM0", "usb", "cdc_acm", nullptr);
    Port("ttyUSB0", "usb-serial", "ftdi_sio", nullptr);
    File("class/tty/tty1/dev", "4:1"); // no device link: not a port
    EXPECT_EQ(kcPlatformGetComInfo(nullptr, 0, nullptr), -2);
    uint32_t bytes = 0;
    EXPECT_EQ(kcPlatformGetComInfo(nullptr, 0, &bytes), -2);
    // The classes are a mask of four bits. Both 0 and 16 select no known class and are refused.
    EXPECT_EQ(kcPlatformGetComInfo(nullptr, 16, &bytes), -2);
    struct Case {
        // Each entry takes 40 bytes. Bit 1 finds the three pnp ports, 120 bytes; bits 2 and 4 find
        // one each, 40 bytes; bit 8 finds none. The mask 7 gives 5 x 40 = 200, and adding bit 8
        // changes nothing. ttyS4 and tty1 are counted nowhere.
        uint32_t classes;
        uint32_t bytes;
    } sizes[] = {{1, 120}, {2, 40}, {4, 40}, {8, 0}, {7, 200}, {15, 200}};
    for (const Case& c : sizes) {
        bytes = 0;
        // A null buffer asks for the size only.
        ASSERT_EQ(kcPlatformGetComInfo(nullptr, c.classes, &bytes), 0) << c.classes;
        EXPECT_EQ(bytes, c.bytes) << c.classes;
    }
    KcPlatformComPort ports[5] = {};
    bytes = 120;
    ASSERT_EQ(kcPlatformGetComInfo(ports, 1, &bytes), 0);
    // Ports sort by number, not by text, which would put ttyS10 before ttyS2.
    EXPECT_STREQ(ports[0].name, "ttyS2");
    EXPECT_STREQ(ports[1].name, "ttyS3");
    EXPECT_STREQ(ports[2].name, "ttyS10");
    EXPECT_EQ(ports[2].size, 40u);
    // The size must match the list exactly. For three ports 80 bytes are too few and 200 too many,
    // even though the array really holds 200.
    bytes = 80;
    EXPECT_EQ(kcPlatformGetComInfo(ports, 1, &bytes), -8);
    bytes = 200;
    EXPECT_EQ(kcPlatformGetComInfo(ports, 1, &bytes), -8);
    bytes = 40;
    ASSERT_EQ(kcPlatformGetComInfo(ports, 2, &bytes), 0);
    EXPECT_STREQ(ports[0].name, "ttyACM0");

    // A name too long for its entry is listed without it.
    const std::string long_name = "tty" + std::string(29, 'L');
    Port(long_name, "pnp", "serial", "4");
    // The long name still takes an entry, so the list is now 4 x 40 = 160 bytes. That entry stays
    // partly filled, with size 0.
    bytes = 160;
    ASSERT_EQ(kcPlatformGetComInfo(ports, 1, &bytes), 0);
    EXPECT_EQ(ports[0].one, 1u); // the empty name sorts first
    EXPECT_EQ(ports[0].size, 0u);
    EXPECT_STREQ(ports[0].name, "");
    EXPECT_STREQ(ports[3].name, "ttyS10");
}

TEST_F(KcPlatformInfoTest, DisplaySoundAndDevicePresence) {
    File("class/drm/card0/device/vendor", "0x10de");
    File("class/drm/card0/device/device", "0x1c82");
    File("class/drm/card0/device/subsystem_vendor", "0x1458");
    File("class/drm/card0/device/subsystem_device", "0x3763");
    Link("class/drm/card0/device/driver", "/sys/bus/pci/drivers/nouveau");
    KcPlatformDeviceInfo info{};
    ASSERT_EQ(kcPlatformGetGraphicInfo(&info, 0), 0);
    EXPECT_STREQ(info.description, "nouveau");
    EXPECT_STREQ(info.vendor, "10DE");
    EXPECT_STREQ(info.device, "1C82");
    // Two separate files are joined here, device first and vendor second: 0x3763 and 0x1458 become
    // 37631458. Digits come out in upper case without the 0x.
    EXPECT_STREQ(info.subsystem, "37631458");
    // An index past the last device gives 1, which tells the end of the list from a bad argument
    // at -2.
    EXPECT_EQ(kcPlatformGetGraphicInfo(&info, 1), 1);
    EXPECT_EQ(kcPlatformGetGraphicInfo(nullptr, 0), -2);

    File("bus/hdaudio/devices/hdaudioC0D0/vendor_id", "0x10ec0887");
    File("bus/hdaudio/devices/hdaudioC0D0/subsystem_id", "0x1458a182");
    File("bus/hdaudio/devices/hdaudioC0D0/chip_name", "ALC887-VD");
    ASSERT_EQ(kcPlatformGetSoundInfo(&info, 0), 0);
    EXPECT_STREQ(info.description, "ALC887-VD");
    // One 32-bit number holds both ids: the upper half of 0x10ec0887 is the vendor, the lower half
    // the device. The subsystem number is taken whole, with no halves swapped.
    EXPECT_STREQ(info.vendor, "10EC");
    EXPECT_STREQ(info.device, "0887");
    EXPECT_STREQ(info.subsystem, "1458A182");
    EXPECT_EQ(kcPlatformGetSoundInfo(&info, 1), 1);
    EXPECT_EQ(kcPlatformGetSoundInfo(&info, -1), -2);

    File("bus/pci/devices/0000:01:00.0/vendor", "0x10de");
    File("bus/pci/devices/0000:01:00.0/device", "0x1c82");
    File("bus/usb/devices/1-2/idVendor", "0ca3");
    File("bus/usb/devices/1-2/idProduct", "0021");
    EXPECT_EQ(kcPlatformIsPciDevicePresent(0x10DE, 0x1C82), 1);
    EXPECT_EQ(kcPlatformIsPciDevicePresent(0x10DE, 0x1C83), 0);
    EXPECT_EQ(kcPlatformIsUsbDevicePresent(0x0CA3, 0x0021), 1);
    EXPECT_EQ(kcPlatformIsUsbDevicePresent(0x10DE, 0x1C82), 0); // a PCI device is no USB device
    uint32_t count = 9;
    EXPECT_EQ(kcPlatformGetSearchDevInfo(7, 1, 2, &count), -3);
    uint64_t memory = 0;
    ASSERT_EQ(kcPlatformGetMemorySize(&memory), 0);
    // The size depends on the machine that runs the test, so it can only be checked for not being
    // zero.
    EXPECT_GT(memory, 0u);
}

TEST_F(KcPlatformInfoTest, IdParsersTakeOnlyWholeFields) {
    // A field is filled only when all its characters are there: four for vendor and device, eight
    // for the subsystem. A short field is left empty without spoiling those before it, so DEV_1C
    // still leaves the vendor 10DE.
    struct Case {
        const char* id;
        const char* vendor;
        const char* device;
        const char* subsystem;
    } cases[] = {
        {"PCI\\VEN_10DE&DEV_1C82&SUBSYS_37631458&REV_A1", "10DE", "1C82", "37631458"},
        {"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887&SUBSYS_1458A182", "10EC", "0887", "1458A182"},
        {"USB\\VID_0CA3&PID_0021", "0CA3", "&PID", ""}, // without "DEV_": four after the first "_"
        {"PCI\\VEN_10D", "", "", ""},
        {"PCI\\VEN_10DE&DEV_1C", "10DE", "", ""},
        {"PCI\\VEN_10DE&DEV_1C82&SUBSYS_3763", "10DE", "1C82", ""},
        {"X_1", "", "", ""},
        {"ACPI\\PNP0501", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        KcPlatformDeviceInfo info;
        // The filler shows that the parser itself writes and terminates all three fields,
        // including the empty ones.
        std::memset(&info, 'x', sizeof info);
        kcPlatformParsePciIds(c.id, &info);
        EXPECT_STREQ(info.vendor, c.vendor) << c.id;
        EXPECT_STREQ(info.device, c.device) << c.id;
        EXPECT_STREQ(info.subsystem, c.subsystem) << c.id;
    }
    KcPlatformDeviceInfo info{};
    kcPlatformParseUsbIds("USB\\VID_0CA3&PID_00", &info);
    EXPECT_STREQ(info.vendor, "0CA3");
    EXPECT_STREQ(info.device, "");
}

TEST_F(KcPlatformInfoTest, PlatformIdentityAndOsVersion) {
    KcPlatformId id{};
    uint32_t kind = 0;
    ASSERT_EQ(kcPlatformGetPlatformId(&id), 0); // none set: empty
    EXPECT_STREQ(id.code, "");
    ASSERT_EQ(kcPlatformGetPlatformKind(&kind), 0);
    EXPECT_EQ(kind, 6u);
    // The value is exactly three characters of code and one of revision. QRN3 gives revision 3,
    // and a last character that is no digit gives 0. Five characters or three are refused with -3.
    // QRN is kind 5, QRM kind 4, and another code such as ABC kind 6.
    struct Case {
        const char16_t* value;
        int32_t result;
        const char* code;
        uint32_t revision, kind;
    } cases[] = {{u"QRN3", 0, "QRN", 3, 5}, {u"QRMx", 0, "QRM", 0, 4}, {u"ABC9", 0, "ABC", 9, 6},
                 {u"QRN30", -3, "", 0, 0},  {u"QRN", -3, "", 0, 0}};
    for (const Case& c : cases) {
        Property(u"System\\Tavrel\\SystemProperty\\Static", u"PlatformId", c.value);
        EXPECT_EQ(kcPlatformGetPlatformId(&id), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(id.code, c.code);
            EXPECT_EQ(id.revision, c.revision);
            ASSERT_EQ(kcPlatformGetPlatformKind(&kind), 0);
            EXPECT_EQ(kind, c.kind);
        } else {
            EXPECT_EQ(kcPlatformGetPlatformKind(&kind), -3);
        }
    }

    char version[16];
    // Without an entry the version fails with -3. The calls after the entry is set succeed, so
    // that failure is not remembered.
    EXPECT_EQ(kcPlatformGetOsVersion(version, sizeof version), -3);
    Property(u"SYSTEM\\TAVREL\\SYSTEMPROPERTY", u"OSVersion", u"0001.00.00.99");
    EXPECT_EQ(kcPlatformGetOsVersion(version, 11), -2);
    std::memset(version, 'x', sizeof version);
    // Of 12 bytes, 11 hold text and one the terminator. With 16 bytes the result still stops after
    // 12 characters, so the last 9 of 0001.00.00.99 is missing.
    ASSERT_EQ(kcPlatformGetOsVersion(version, 12), 0);
    EXPECT_STREQ(version, "0001.00.00."); // terminated inside the length
    ASSERT_EQ(kcPlatformGetOsVersion(version, sizeof version), 0);
    EXPECT_STREQ(version, "0001.00.00.9");
}

TEST_F(KcPlatformInfoTest, UsbSearchThread) {
    File("bus/usb/devices/1-2/idVendor", "0ca3");
    File("bus/usb/devices/1-2/idProduct", "0021");
    uint32_t count = 0;
    EXPECT_EQ(kcPlatformUsbSearchRequest(1, 2), -4);
    EXPECT_EQ(kcPlatformUsbSearchWait(&count, 0), -4);
    ASSERT_EQ(kcPlatformUsbSearchStart(), 0);
    EXPECT_EQ(kcPlatformUsbSearchStart(), -5);
    EXPECT_EQ(kcPlatformUsbSearchWait(&count, 10), -6); // nothing asked yet
    for (int i = 0; i < 200; ++i) {
        // Odd rounds ask for the device in the tree, even rounds for one that is absent. The right
        // answer changes every round, so a result left over from the round before would show at
        // once.
        ASSERT_EQ(kcPlatformUsbSearchRequest(0x0CA3, i % 2 ? 0x0021 : 0x0022), 0) << i;
        count = 99;
        ASSERT_EQ(kcPlatformUsbSearchWait(&count, 5000), 0) << i;
        EXPECT_EQ(count, i % 2 ? 1u : 0u) << i;
    }
    ASSERT_EQ(kcPlatformUsbSearchRequest(0x0CA3, 0x0021), 0);
    // A request that follows another with no wait between them is refused with -7.
    EXPECT_EQ(kcPlatformUsbSearchRequest(0x0CA3, 0x0021), -7);
    EXPECT_EQ(kcPlatformUsbSearchWait(nullptr, 0), -2);
    // Stopping during a search joins the thread.
    EXPECT_EQ(kcPlatformUsbSearchStop(), 0);
    EXPECT_EQ(kcPlatformUsbSearchStop(), -4);
    EXPECT_EQ(kcPlatformUsbSearchState(&count), 0);
}

TEST_F(KcPlatformInfoTest, SpeakersOnTheTestMixer) {
    plat::TestMixerState state;
    // Bits 0 to 2 are set and bit 3 is clear, so speaker 3 has no part and setting it fails with
    // -3 below.
    state.parts = 0x7; // no subwoofer
    plat::MixerInstallForTests(&state);
    EXPECT_EQ(kcPlatformGetSpeakerChannelCount(), 2);
    // No separate start call was made: the sound is already open after the channel count.
    EXPECT_EQ(*kcPlatformGetSoundState(), 1);
    ASSERT_EQ(kcPlatformSetSpeakerVolume(1, 40), 0);
    uint32_t percent = 0;
    ASSERT_EQ(kcPlatformGetSpeakerVolume(1, &percent), 0);
    EXPECT_EQ(percent, 40u);
    // Volume takes channels 0 and 1, while the level takes speakers 0 to 5 and at most 100
    // percent.
    EXPECT_EQ(kcPlatformGetSpeakerVolume(2, &percent), -2);
    EXPECT_EQ(kcPlatformSetSpeakerLevel(0, 101), -2);
    EXPECT_EQ(kcPlatformSetSpeakerLevel(6, 50), -2);
    ASSERT_EQ(kcPlatformSetSpeakerLevel(0, 0), 0);
    // Zero percent has no finite value in decibels, so the lowest level stands in for it.
    EXPECT_FLOAT_EQ(state.levels[0][0], -64.0f); // the minimum
    ASSERT_EQ(kcPlatformSetSpeakerLevel(5, 50), 0);
    // Half level is 20 x log10(0.5), about -6.02 dB. Converting back may land just under 50, so
    // the read below also accepts 49.
    EXPECT_NEAR(state.levels[1][1], -6.02f, 0.01f);
    ASSERT_EQ(kcPlatformGetSpeakerLevel(5, &percent), 0);
    EXPECT_TRUE(percent == 49u || percent == 50u);
    ASSERT_EQ(kcPlatformSetSpeakerLevel(2, 100), 0);
    ASSERT_EQ(kcPlatformGetSpeakerLevel(2, &percent), 0);
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(kcPlatformSetSpeakerLevel(3, 50), -3); // no subwoofer part
    EXPECT_EQ(kcPlatformSoundExit(), 0);
    EXPECT_EQ(*kcPlatformGetSoundState(), 0);
}

} // namespace
