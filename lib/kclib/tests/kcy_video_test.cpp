// Display settings and the video BIOS version through a video library registered in the
// process, and the real backend, which has none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kclib/kc_platform.h"
#include "kclib/kcy_registry.h"
#include "kclib/kcy_video.h"
#include "kclib_testing.h"
#include "platform/library.h"
#include "platform/registry.h"

namespace {

// The fake library exports below are plain functions with no object to hang state on, so they
// share this one record. A test sets set_answer or version before a call to steer them, then reads
// the counts and the last setting afterwards.
struct Calls {
    int opened = 0;
    int closed = 0;
    KcyVideoLibrarySetting setting{};
    int32_t set_answer = 0;
    const char* version = "01.02.03.04.05";
} g_calls;

// Succeeds only when the area already starts with a 32-bit 1, so each test that gets past opening
// also proves that the caller filled the area in first. The call is counted even when it answers
// 9.
int32_t Open(void* area) {
    uint32_t first = 0;
    std::memcpy(&first, area, 4);
    ++g_calls.opened;
    return first == 1 ? 0 : 9;
}
int32_t Close(void*) {
    ++g_calls.closed;
    return 0;
}
// Copies the whole structure, since the pointer need not stay valid once the call is over, and
// records it even when set_answer is a failure.
int32_t Set(void*, const KcyVideoLibrarySetting* setting) {
    g_calls.setting = *setting;
    return g_calls.set_answer;
}
// Answers 0 whatever the text is, so a malformed version can only be caught by the code that
// parses it.
int32_t GetVersion(void*, char* text, uint32_t size) {
    std::snprintf(text, size, "%s", g_calls.version);
    return 0;
}

class KcyVideoTest : public ::testing::Test {
protected:
    // Starting from a new record also restores the default version text, which one test
    // overwrites.
    void SetUp() override { g_calls = Calls{}; }
    void TearDown() override { plat::LibraryResetForTests(); }
    // An ASSERT in a helper leaves only the helper: if the key can't be opened, the failure is
    // recorded but the calling test runs on without the name.
    void Name(const char16_t* file) {
        KcyRegistry key{};
        ASSERT_FALSE(kcyStatusIsFailure(kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(),
                                                        u"System\\Tavrel\\SystemProperty\\kcVideo",
                                                        plat::kRegRead | plat::kRegSetValue | plat::kRegCreateSubKey,
                                                        true)));
        ASSERT_EQ(kcyRegistrySetEntryDataString(&key, u"name_x86", file), KCY_STATUS_OK);
        kcyRegistryClose(&key);
    }
    kclibtest::FreshDirs m_dirs;
};

// Form 0 is five two-digit hexadecimal groups kept in bytes, so "10" ends as 16. Form 1 is four
// three-digit decimal groups kept in numbers, where 999 is accepted and "010" is 10, not octal 8.
TEST_F(KcyVideoTest, VersionTextForms) {
    struct Case {
        const char* text;
        KcyStatus result;
        uint32_t form;
        uint16_t first, last;
    } cases[] = {
        {"01.02.03.04.05", 0, 0, 1, 5},     {"0a.FF.03.04.10", 0, 0, 10, 16}, {"001.002.003.004", 0, 1, 1, 4},
        {"255.256.999.010", 0, 1, 255, 10}, {"1.2.3.4", KCY_STATUS_ERR_TYPE, 0, 0, 0},
        {"00a.002.003.004", KCY_STATUS_ERR_TYPE, 0, 0, 0}, // a letter in a three-digit group
        {"01.02.03.04.0g", KCY_STATUS_ERR_TYPE, 0, 0, 0},  {"01-02.03.04.05", KCY_STATUS_ERR_TYPE, 0, 0, 0},
        {"", KCY_STATUS_ERR_TYPE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KcyVideoVBiosVersion version{};
        ASSERT_EQ(convertVBiosVersion(c.text, &version), c.result) << c.text;
        // The version is compared only after a success; for refused text the status is all that is
        // checked.
        if (c.result != 0)
            continue;
        EXPECT_EQ(version.form, c.form) << c.text;
        EXPECT_EQ(c.form == 0 ? version.bytes[0] : version.numbers[0], c.first) << c.text;
        EXPECT_EQ(c.form == 0 ? version.bytes[4] : version.numbers[3], c.last) << c.text;
    }
}

TEST_F(KcyVideoTest, SettingsAreCheckedBeforeTheLibraryIsLoaded) {
    // No name, no library: what fails first tells whether the library was reached. Public
    // modes 0 to 4 are the device's 1, 2, 3, 0 and 4; with flag 1 only device modes 0 and 1 pass.
    struct Case {
        uint32_t mode;
        uint32_t flag;
        int32_t result;
    } cases[] = {{2, 1, -2}, {1, 1, -2}, {4, 1, -2}, {0, 1, -1}, {3, 1, -1}, {0, 0, -1},
                 {2, 0, -1}, {4, 0, -1}, {5, 0, -2}, {5, 1, -2}};
    // Here -2 means the request itself was refused and -1 that it passed and then found no
    // library. Mode 2 is device mode 3, so flag 1 gives -2 and flag 0 gives -1; mode 5 has no
    // device mode and gives -2 with either flag.
    for (const Case& c : cases) {
        const KcPlatformResolution request{c.mode, c.flag, {1, 2, 3, 4}};
        EXPECT_EQ(kcPlatformSetResolution(&request), c.result) << c.mode << " " << c.flag;
    }
    EXPECT_EQ(kcPlatformSetResolution(nullptr), -2);
    const KcyVideoSetting setting{0, 1, {}};
    EXPECT_EQ(kcyVideoSetResolution(&setting), KCY_STATUS_ERR_NOT_FOUND); // "name_x86" absent
    KcyVideoVBiosVersion version{};
    EXPECT_EQ(kcyVideoGetVBiosVersion(&version), KCY_STATUS_ERR_NOT_FOUND);
    EXPECT_EQ(g_calls.opened, 0);

    Name(u"tvvideo.dll"); // named, but no such library here
    // The same setting now fails one step later, and the different status tells a missing name
    // from a library that can't be loaded.
    EXPECT_EQ(kcyVideoSetResolution(&setting), KCY_STATUS_ERR_CHARACTER);
    EXPECT_EQ(kcyVideoGetVBiosVersion(&version), KCY_STATUS_ERR_CHARACTER);
}

TEST_F(KcyVideoTest, ALibraryWithoutTheSetExportStillReadsTheVersion) {
    // The name differs in case from the registered one, so the lookup has to ignore case. Exports
    // are found by number, and number 3, the one that sets, is left out.
    Name(u"TVVIDEO.DLL");
    plat::LibraryRegisterForTests(u"tvvideo.dll", {{1, reinterpret_cast<void*>(Open)},
                                                   {2, reinterpret_cast<void*>(Close)},
                                                   {4, reinterpret_cast<void*>(GetVersion)}});
    const KcyVideoSetting setting{1, 0, {}};
    EXPECT_EQ(kcyVideoSetResolution(&setting), KCY_STATUS_ERR_CHARACTER);
    KcyVideoVBiosVersion version{};
    ASSERT_EQ(kcyVideoGetVBiosVersion(&version), KCY_STATUS_OK);
    EXPECT_EQ(version.form, 0u);
    EXPECT_EQ(version.bytes[2], 3);
    // Two calls were made and both count: the failed set had already opened the library before
    // export 3 was missed, and still closed it.
    EXPECT_EQ(g_calls.opened, 2);
    EXPECT_EQ(g_calls.closed, 2); // opened, used and closed each time
    g_calls.version = "V1.0";
    EXPECT_EQ(kcyVideoGetVBiosVersion(&version), KCY_STATUS_ERR_TYPE);
}

TEST_F(KcyVideoTest, TheLibraryReceivesTheSettingAndItsAnswersMap) {
    Name(u"tvvideo.dll");
    plat::LibraryRegisterForTests(u"tvvideo.dll", {{1, reinterpret_cast<void*>(Open)},
                                                   {2, reinterpret_cast<void*>(Close)},
                                                   {3, reinterpret_cast<void*>(Set)}});
    // Public mode 3 is one of the two that pass with flag 1, so this request reaches the library
    // here and again in the loop below.
    const KcPlatformResolution request{3, 1, {640, 480, 60, 7}};
    ASSERT_EQ(kcPlatformSetResolution(&request), 0);
    EXPECT_EQ(g_calls.setting.one, 1u);
    EXPECT_EQ(g_calls.setting.flag, 1u);
    EXPECT_EQ(g_calls.setting.mode, 0u); // public 3 is the device's 0
    EXPECT_EQ(g_calls.setting.values[1], 480);
    struct Answer {
        int32_t library;
        KcyStatus device;
        int32_t public_result;
    } answers[] = {{1, KCY_STATUS_ERR_INVALID_PARAM, -2}, {4, KCY_STATUS_ERR_CHARACTER, -1},
                   {5, KCY_STATUS_LAST, -1}, {7, KCY_STATUS_NG, -3}};
    // Each answer is checked at both layers. Answers 4 and 5 have different device statuses but
    // share the public -1, while 7 becomes KCY_STATUS_NG and then -3.
    for (const Answer& a : answers) {
        g_calls.set_answer = a.library;
        const KcyVideoSetting setting{0, 2, {}};
        EXPECT_EQ(kcyVideoSetResolution(&setting), a.device) << a.library;
        EXPECT_EQ(kcPlatformSetResolution(&request), a.public_result) << a.library;
    }
    KcyVideoVBiosVersion version{};
    EXPECT_EQ(kcyVideoGetVBiosVersion(&version), KCY_STATUS_ERR_CHARACTER); // no export 4
}

} // namespace
