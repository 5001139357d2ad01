/*
 * Tests which entries of a saved image list the kcAppImage calls hand out, in what order, and how
 * initialisation fails when a list overflows. Each test with entries builds them in memory, saves
 * them through the installer's own writer and then initialises the module, so the save has to come
 * before kcAppImageInit. The fixture's Count reads the resulting records back by kind. The
 * module's state is global, so the fixture shuts it down after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kclib/kc_app_image.h"
#include "kclib/kcs_installer.h"
#include "kclib_testing.h"
#include "kcs_image_testing.h"

namespace {

// Derives the timestamp's seconds from the version, so an expected time can be computed: 0x010100
// is 65792, which gives second 32. The base timestamp follows the same rule and so equals that of
// the entry whose version is `base`. Generation 0 leaves the base fields zero.
KcsImageInfo Entry(uint8_t type, uint32_t version, uint8_t generation = 0, uint32_t base = 0,
                   uint8_t status = KCS_ICF_STATUS_INSTALLED, uint8_t slot = KCS_ICF_SLOT_FOREGROUND,
                   uint32_t required_os = 0) {
    KcsImageInfo info{};
    info.status = status;
    info.slot = slot;
    info.type = type;
    info.generation = generation;
    info.version = version;
    info.timestamp = KcyTimestamp{2015, 2, 4, 2, 7, uint8_t(version % 60), 0};
    info.requiredOsVersion = required_os;
    if (generation != 0) {
        info.baseVersion = base;
        info.baseTimestamp = KcyTimestamp{2015, 2, 4, 2, 7, uint8_t(base % 60), 0};
    }
    return info;
}

// Packs four characters with the first in the lowest byte, so the last one dominates comparisons:
// "QQQ0" is 0x30515151 and "AAA2" is 0x32414141, which is larger.
uint32_t Code(const char* c) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

class KcAppImageTest : public ::testing::Test {
protected:
    kclibtest::Cabinet cabinet;
    void TearDown() override {
        if (kcAppImageIsInit())
            kcAppImageExit();
        kcAppImageReportLevel = 0;
    }
    void Save(const std::vector<KcsImageInfo>& entries) {
        ASSERT_EQ(kcsInstallerSaveIcfFile(entries.data(), uint32_t(entries.size())), 0);
    }
    uint32_t Count(uint32_t kind, const KcAppImageInfo** records = nullptr) {
        const KcAppImageInfo* r = nullptr;
        // Starts at a count no test expects, so a call that succeeds without writing it is
        // noticed.
        uint32_t n = 99;
        EXPECT_EQ(kcAppImageGetInfo(kind, &r, &n), 0);
        if (records)
            *records = r;
        return n;
    }
};

TEST_F(KcAppImageTest, NoListGivesNoRecords) {
    const KcAppImageInfo* r = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(kcAppImageGetInfo(0, &r, &n), -3);
    ASSERT_EQ(kcAppImageInit(), 0);
    EXPECT_EQ(kcAppImageInit(), -4);
    for (uint32_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(Count(kind), 0u) << kind;
    EXPECT_EQ(kcAppImageGetInfo(3, &r, &n), -2);
    EXPECT_EQ(kcAppImageGetInfo(0, nullptr, &n), -2);
    EXPECT_EQ(kcAppImageExit(), 0);
    EXPECT_EQ(kcAppImageExit(), -3);
}

TEST_F(KcAppImageTest, InstalledForegroundEntriesSorted) {
    // The entries are saved out of order. The background application 0x020000 and the pending
    // option PEN0 must not show up, which leaves two applications, one OS image and three options.
    Save({Entry(0, 0x07DF0101), Entry(1, 0x010000, 0, 0, 2, 1, 0x07DF0101), Entry(1, 0x010100, 1, 0x010000),
          Entry(1, 0x020000, 0, 0, KCS_ICF_STATUS_INSTALLED, KCS_ICF_SLOT_BACKGROUND),
          Entry(2, Code("ZZZ1")), Entry(2, Code("AAA2")), Entry(2, Code("QQQ0")),
          Entry(2, Code("PEN0"), 0, 0, KCS_ICF_STATUS_PENDING)});
    ASSERT_EQ(kcAppImageInit(), 0);
    const KcAppImageInfo* r = nullptr;
    ASSERT_EQ(Count(KC_APP_IMAGE_KIND_APP, &r), 2u);
    EXPECT_EQ(r[0].version, 0x010000u);
    EXPECT_EQ(r[1].version, 0x010100u);
    EXPECT_EQ(r[0].kind, KC_APP_IMAGE_KIND_APP);
    EXPECT_EQ(r[1].timestamp.second, 0x010100u % 60);
    ASSERT_EQ(Count(KC_APP_IMAGE_KIND_OS, &r), 1u);
    EXPECT_EQ(r[0].version, 0x07DF0101u);
    EXPECT_EQ(r[0].kind, KC_APP_IMAGE_KIND_OS);
    ASSERT_EQ(Count(KC_APP_IMAGE_KIND_OPTION, &r), 3u);
    // The fourth character weighs most.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[0].optionCode), 4), "QQQ0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[1].optionCode), 4), "ZZZ1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[2].optionCode), 4), "AAA2");
    // An option's code goes to optionCode; its version reads as 0 although the entry's version
    // field carried the code.
    EXPECT_EQ(r[0].version, 0u);
}

TEST_F(KcAppImageTest, FullArraysFailTheInitialisation) {
    struct Case {
        const char* what;
        std::vector<KcsImageInfo> entries;
        const char* message;
    };
    // A chain of generations 0 to 10 in which each update names the one before as its base:
    // generation 1 is 0x010001 on base 0x010000.
    std::vector<KcsImageInfo> eleven;
    for (uint8_t g = 0; g < 11; ++g)
        eleven.push_back(Entry(1, 0x010000u + g, g, g ? 0x010000u + g - 1 : 0));
    const Case cases[] = {
        {"an OS image with its update",
         {Entry(0, 0x07DF0101), Entry(0, 0x07DF0201, 1, 0x07DF0101), Entry(1, 0x010000, 0, 0, 2, 1, 0x07DF0201)},
         "Error: OS list is full.\n"},
        {"eleven applications", eleven, "Error: app list is full.\n"},
    };
    // Raised from 0 so that the messages get reported and the capture can find them.
    kcAppImageReportLevel = 1;
    for (const Case& c : cases) {
        Save(c.entries);
        kclibtest::ReportCapture capture;
        EXPECT_EQ(kcAppImageInit(), -6) << c.what;
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
        // A failed initialisation must leave the module uninitialised, which also lets the next
        // case call kcAppImageInit again.
        EXPECT_EQ(kcAppImageIsInit(), 0);
    }
}

} // namespace
