/*
 * Exercises the encrypted image list: creating, loading, editing, committing, locking and merging
 * it. A test usually writes a list through context a and reads or changes it through context b, so
 * what b sees has passed through the file. Edits stay in memory until a commit, which first checks
 * that the entries fit together. A lock outlives merge and commit, and keeps other contexts from
 * loading the list until it is released. On disk the list is a 64-byte header followed by 64 bytes
 * per entry, encrypted as one CBC chain with the list key.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "kc_key_testing.h"
#include "kclib/kc_crc.h"
#include "kclib/kcs_aes.h"
#include "kclib/kcs_icf.h"
#include "kclib/kcs_image.h"
#include "kclib_testing.h"
#include "kcs_image_testing.h"

namespace {

using kclibtest::U16;

// Builds an entry whose timestamp follows from its version, so an update's base fields match the
// base entry without the time being passed in. Version 0x010000 is 65536, and 65536 % 60 gives
// second 16 both in the full image and in the baseTimestamp of an update built on it.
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

// Packs four characters with the first in the lowest byte: "AB00" becomes 0x30304241. Four are
// read regardless of length, so shorter codes must not be passed.
uint32_t Option(const char* code) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// Gives each test its own folders, keys and two zeroed contexts. dirs and keys are declared before
// the contexts, so they are set up first and outlive them.
class KcsIcfTest : public ::testing::Test {
protected:
    kclibtest::FreshDirs dirs;
    kclibtest::TestKeys keys;
    std::unique_ptr<KcsIcfContext> a{new KcsIcfContext()};
    std::unique_ptr<KcsIcfContext> b{new KcsIcfContext()};

    void SetUp() override { std::filesystem::create_directories(dirs.state()); }

    std::string Path(const char* name) const { return dirs.state() + "/" + name; }
    std::u16string W(const char* name) const { return U16(Path(name).c_str()); }

    void Reset(std::unique_ptr<KcsIcfContext>& c) {
        // init is tested first because a zeroed context has lock 0, which would otherwise pass for
        // a held lock. Unlocking has to precede the memset, which wipes the handle.
        if (c->init && c->lock >= 0)
            kcsIcfUnlock(c.get());
        std::memset(c.get(), 0, sizeof *c);
    }

    // A committed list of these entries under "VTBX"/"AAB"; answers the commit's result.
    int32_t Write(const char* name, std::initializer_list<KcsImageInfo> entries) {
        Reset(a);
        // Creating a list over an existing file is refused with -7, so the old one goes first.
        std::filesystem::remove(Path(name));
        // Create already writes an empty list to disk, so when the commit below is refused, a
        // reload finds 0 entries.
        EXPECT_EQ(kcsIcfCreate(a.get(), W(name).c_str(), "VTBX", "AAB"), 0);
        for (const KcsImageInfo& e : entries)
            EXPECT_EQ(kcsIcfAddImageInfo(a.get(), &e), 0);
        return kcsIcfCommit(a.get());
    }

    uint32_t CountOf(KcsIcfContext* c) {
        uint32_t n = 0;
        EXPECT_EQ(kcsIcfGetImageInfo(c, nullptr, 0, &n), 0);
        return n;
    }
};

TEST_F(KcsIcfTest, NewListReloads) {
    ASSERT_EQ(kcsIcfCreate(a.get(), W("ICF1").c_str(), "VTBX", "AAB"), 0);
    EXPECT_EQ(std::filesystem::file_size(Path("ICF1")), 64u);
    // A context already in use answers -2; once b has been reset, the same path answers -7 because
    // the file is there.
    EXPECT_EQ(kcsIcfCreate(a.get(), W("ICF1").c_str(), "VTBX", "AAB"), -2);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), 0);
    EXPECT_EQ(CountOf(b.get()), 0u);
    // Header words used in these tests: offset 0 is the checksum, 4 the file size, 16 the entry
    // count, 32 the checksum of installed foreground entries.
    EXPECT_EQ(kcsImageGetU32(b->header, 16), 0u);
    EXPECT_EQ(kcsImageGetU32(b->header, 32), 0u);
    EXPECT_EQ(kcsImageGetU32(b->header, 4), 64u);
    char id[5] = {}, hw[4] = {};
    ASSERT_EQ(kcsIcfGetGameId(b.get(), id), 0);
    ASSERT_EQ(kcsIcfGetHardwareCode(b.get(), hw), 0);
    EXPECT_STREQ(id, "VTBX");
    EXPECT_STREQ(hw, "AAB");
    Reset(b);
    EXPECT_EQ(kcsIcfCreate(b.get(), W("ICF1").c_str(), "VTBX", "AAB"), -7);
    EXPECT_EQ(kcsIcfLoad(b.get(), W("missing").c_str(), 1), -5);
    // The last argument is the mode: 1 lets the list be committed, 2 is for reading, and 0 is
    // refused.
    EXPECT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 0), -3);
}

TEST_F(KcsIcfTest, DamagedFilesAreRefused) {
    ASSERT_EQ(Write("ICF1", {Entry(1, 0x010000), Entry(1, 0x010100, 1, 0x010000)}), 0);
    const std::string good = kclibtest::ReadAll(Path("ICF1"));
    ASSERT_EQ(good.size(), 64u + 2 * 64);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    std::string entry_changed = good;
    // Byte 134 lies in the second entry. Changing a cipher byte in CBC garbles its 16-byte block
    // and one byte of the next, so the header still decrypts and the file checksum has to catch
    // it.
    entry_changed[64 + 70] ^= 1;
    std::string header_changed = good;
    // Byte 20 is in the block that holds the entry count at offset 16, so which check fires first
    // is left open and only "error" is expected.
    header_changed[20] ^= 1;
    // Cutting or adding 64 bytes leaves the header intact: it still says 192 while the file has
    // 128 or 256 bytes.
    const Case cases[] = {
        {"a byte of an entry", entry_changed, "Icf file crc error"},
        {"truncated by one entry", good.substr(0, good.size() - 64), "IcfHeader size error"},
        {"a byte of the header", header_changed, "error"},
        {"shorter than a header", good.substr(0, 40), "ReadFile read size Error"},
        {"an entry appended", good + good.substr(64, 64), "IcfHeader size error"},
    };
    // The cases all answer -6, so the reported text is what tells the checks apart. The level is
    // global and is put back to 0 after the loop.
    kcsIcfReportLevel = 1;
    for (const Case& c : cases) {
        {
            FILE* f = std::fopen(Path("ICF1").c_str(), "wb");
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            std::fclose(f);
        }
        kclibtest::ReportCapture capture;
        Reset(b);
        EXPECT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), -6) << c.what;
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << c.what << ": " << capture.Text();
        EXPECT_EQ(b->init, 0) << c.what;
    }
    kcsIcfReportLevel = 0;
    // Another key file reads nothing.
    {
        FILE* f = std::fopen(Path("ICF1").c_str(), "wb");
        std::fwrite(good.data(), 1, good.size(), f);
        std::fclose(f);
    }
    Reset(b);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), 0);
    kclibtest::TestKeys other;
    Reset(b);
    EXPECT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), -6);
}

TEST_F(KcsIcfTest, EntriesNumbersAndRefusedAdds) {
    ASSERT_EQ(Write("ICF1", {Entry(1, 0x010000), Entry(2, Option("AB00")), Entry(2, Option("AB01"))}), 0);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 1), 0);
    KcsIcfInfoRecord records[8];
    uint32_t n = 0;
    EXPECT_EQ(kcsIcfGetImageInfo(b.get(), records, 2, &n), -14);
    ASSERT_EQ(kcsIcfGetImageInfo(b.get(), records, 8, &n), 0);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(records[0].number, 1u);
    EXPECT_EQ(records[1].number, 2u);
    EXPECT_EQ(records[2].number, 3u);
    EXPECT_EQ(records[1].info.version, Option("AB00"));
    ASSERT_EQ(kcsIcfDeleteImageInfo(b.get(), 2), 0);
    // Numbers are stable handles: deleting 2 does not renumber 3, so a second delete finds
    // nothing.
    EXPECT_EQ(kcsIcfDeleteImageInfo(b.get(), 2), -5);
    const KcsImageInfo fresh = Entry(2, Option("ZZ99"));
    ASSERT_EQ(kcsIcfAddImageInfo(b.get(), &fresh), 0);
    ASSERT_EQ(kcsIcfGetImageInfo(b.get(), records, 8, &n), 0);
    EXPECT_EQ(records[2].number, 2u);  // the freed number, at the end of the chain
    EXPECT_EQ(records[2].info.version, Option("ZZ99"));

    struct Refused {
        const char* what;
        KcsImageInfo info;
    };
    KcsImageInfo same_option = Entry(2, Option("AB01"));
    same_option.timestamp.second = uint8_t((same_option.timestamp.second + 1) % 60);  // another timestamp, same slot and version
    const Refused refused[] = {
        {"version equal to base version", Entry(1, 0x020000, 1, 0x020000)},
        {"the same image", Entry(1, 0x010000)},
        {"a second option of the slot and version", same_option},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(kcsIcfAddImageInfo(b.get(), &r.info), -6) << r.what;
    // Options are unique by slot and version together, so the same one is accepted in the other
    // slot.
    KcsImageInfo other_slot = same_option;
    other_slot.slot = KCS_ICF_SLOT_BACKGROUND;
    EXPECT_EQ(kcsIcfAddImageInfo(b.get(), &other_slot), 0);

    EXPECT_EQ(kcsIcfSetImageInfoStatus(b.get(), 1, 4, 1), -3);
    EXPECT_EQ(kcsIcfSetImageInfoStatus(b.get(), 1, 1, 3), -3);
    EXPECT_EQ(kcsIcfSetImageInfoStatus(b.get(), 99, 1, 1), -5);
    ASSERT_EQ(kcsIcfSetImageInfoStatus(b.get(), 1, 1, 2), 0);
    // The image searched for still carries the foreground slot, yet the entry moved to slot 2 is
    // found, so the lookup does not depend on the slot.
    EXPECT_EQ(kcsIcfFindImageInfo(b.get(), &refused[1].info)->info.slot, 2);
    EXPECT_EQ(kcsIcfFindImageInfoByVersion(b.get(), Option("ZZ99"))->number, 2u);
    EXPECT_EQ(kcsIcfFindImageInfoByVersion(b.get(), 0x777777), nullptr);
}

TEST_F(KcsIcfTest, AFullListRefusesTheNextAdd) {
    ASSERT_EQ(kcsIcfCreate(a.get(), W("ICF1").c_str(), "VTBX", "AAB"), 0);
    for (uint32_t i = 0; i < KCS_ICF_MAX_ENTRIES; ++i) {
        // Each version differs, so no add is refused as a duplicate and the later -6 comes from
        // the limit.
        const KcsImageInfo e = Entry(2, 0x30303030u + i);
        ASSERT_EQ(kcsIcfAddImageInfo(a.get(), &e), 0) << i;
    }
    const KcsImageInfo one_more = Entry(2, 0x50505050u);
    EXPECT_EQ(kcsIcfAddImageInfo(a.get(), &one_more), -6);
    EXPECT_EQ(CountOf(a.get()), KCS_ICF_MAX_ENTRIES);
}

// List files made by hand from a new list's header, with a correct size, count and checksum:
// a full one loads, one entry more is refused as it is opened.
TEST_F(KcsIcfTest, AListFileOverTheLimitIsRefused) {
    ASSERT_EQ(kcsIcfCreate(a.get(), W("ICF1").c_str(), "VTBX", "AAB"), 0);
    const std::string empty = kclibtest::ReadAll(Path("ICF1"));
    ASSERT_EQ(empty.size(), 64u);
    uint8_t key[16], iv[16];
    ASSERT_EQ(kcsKeyGetListKey(key, iv), 0);
    KcsAesContext aes{};
    ASSERT_EQ(kcsAesInitialize(&aes), 0);
    ASSERT_EQ(kcsAesSetKey(&aes, key, sizeof key), 0);
    uint32_t table[256];
    kcCrc32MakeTable(table);
    // Takes the decrypted header of the empty list, appends count entries, then repairs the header
    // fields so that only the number of entries can be at fault.
    auto make = [&](uint32_t count) {
        std::string plain(64, '\0');
        uint8_t chain_iv[16];
        std::memcpy(chain_iv, iv, 16);
        uint32_t written = 0;
        EXPECT_EQ(kcsAesDecryptCbc(&aes, chain_iv, 16, empty.data(), 64, plain.data(), 64, &written), 0);
        for (uint32_t i = 0; i < count; ++i) {
            // The background slot keeps these entries out of the foreground checksum, so the zero
            // at offset 32 of the empty header stays right.
            const KcsImageInfo e =
                Entry(2, 0x30303030u + i, 0, 0, KCS_ICF_STATUS_INSTALLED, KCS_ICF_SLOT_BACKGROUND);
            plain.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
        uint8_t* header = reinterpret_cast<uint8_t*>(plain.data());
        kcsImageSetU32(header, 4, uint32_t(plain.size()));
        kcsImageSetU32(header, 16, count);
        // The checksum skips its own 4 bytes, covers the other 60 of the header and then runs on
        // over the entries. Size and count lie inside that range, so they have to be set before
        // this.
        uint32_t crc = kcCrc32Calc(table, 60, header + 4, 0);
        crc = kcCrc32Calc(table, int32_t(plain.size() - 64), header + 64, crc);
        kcsImageSetU32(header, 0, crc);
        std::string cipher(plain.size(), '\0');
        std::memcpy(chain_iv, iv, 16);
        EXPECT_EQ(kcsAesEncryptCbc(&aes, chain_iv, 16, plain.data(), uint32_t(plain.size()), cipher.data(),
                                   uint32_t(cipher.size()), &written),
                  0);
        FILE* f = std::fopen(Path("ICF1").c_str(), "wb");
        std::fwrite(cipher.data(), 1, cipher.size(), f);
        std::fclose(f);
    };
    // The full list has to load, which shows that the handmade format is right before one more
    // entry is tried.
    make(KCS_ICF_MAX_ENTRIES);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), 0);
    EXPECT_EQ(CountOf(b.get()), KCS_ICF_MAX_ENTRIES);

    make(KCS_ICF_MAX_ENTRIES + 1);
    kcsAesFinalize(&aes);
    kcsIcfReportLevel = 1;
    kclibtest::ReportCapture capture;
    Reset(b);
    EXPECT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), -6);
    EXPECT_NE(capture.Text().find("image info count error"), std::string::npos) << capture.Text();
    EXPECT_EQ(b->init, 0);
    kcsIcfReportLevel = 0;
}

TEST_F(KcsIcfTest, CommitRunsTheConsistencyCheck) {
    struct Case {
        const char* what;
        std::initializer_list<KcsImageInfo> entries;
        int32_t result;
        uint32_t committed;
    };
    // An update must name the version of a base in the list; a foreground one needs that base in
    // the foreground, while a background one may rest on a foreground base. OS images that nothing
    // needs are dropped without an error. In the chain case the application needs 0x07DF0201,
    // which needs 0x07DF0101, while nothing needs 0x07DF0909, so 3 of 4 entries are committed.
    const Case cases[] = {
        {"empty", {}, 0, 0},
        {"only an OS image: pruned", {Entry(0, 0x07DF0101)}, 0, 0},
        {"only options", {Entry(2, Option("AB00"))}, -6, 0},
        {"a full application", {Entry(1, 0x010000)}, 0, 1},
        {"an update on its base", {Entry(1, 0x010000), Entry(1, 0x010100, 1, 0x010000)}, 0, 2},
        {"an update without its base", {Entry(1, 0x010000), Entry(1, 0x010100, 1, 0x010001)}, -6, 0},
        {"two full applications in one slot", {Entry(1, 0x010000), Entry(1, 0x020000)}, -6, 0},
        {"a foreground update on a background base",
         {Entry(1, 0x010000, 0, 0, 2, KCS_ICF_SLOT_BACKGROUND), Entry(1, 0x010100, 1, 0x010000)}, -6, 0},
        {"a background update on the foreground base",
         {Entry(1, 0x010000), Entry(1, 0x010100, 1, 0x010000, 2, KCS_ICF_SLOT_BACKGROUND)}, 0, 2},
        {"an application with its OS",
         {Entry(0, 0x07DF0101), Entry(1, 0x010000, 0, 0, 2, 1, 0x07DF0101)}, 0, 2},
        {"an application whose OS is missing", {Entry(1, 0x010000, 0, 0, 2, 1, 0x07DF0101)}, -6, 0},
        {"an OS chain kept, an unrelated OS pruned",
         {Entry(0, 0x07DF0101), Entry(0, 0x07DF0201, 1, 0x07DF0101), Entry(0, 0x07DF0909),
          Entry(1, 0x010000, 0, 0, 2, 1, 0x07DF0201)},
         0, 3},
        {"the background application's OS only in the foreground, with a background OS of its generation",
         {Entry(0, 0x07DF0101), Entry(0, 0x07DF0303, 0, 0, 2, KCS_ICF_SLOT_BACKGROUND), Entry(1, 0x010000, 0, 0, 2, 1, 0x07DF0303),
          Entry(1, 0x020000, 0, 0, 2, KCS_ICF_SLOT_BACKGROUND, 0x07DF0101)},
         -6, 0},
    };
    for (const Case& c : cases) {
        const std::string before = kclibtest::ReadAll(Path("ICF1"));
        ASSERT_EQ(Write("ICF1", c.entries), c.result) << c.what;
        Reset(b);
        // Reloading has to work after a refusal too: the file still holds the empty list written
        // on creation.
        ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), 0) << c.what;
        EXPECT_EQ(CountOf(b.get()), c.committed) << c.what;
    }
    // A read-only context never commits.
    Reset(b);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), 0);
    EXPECT_EQ(kcsIcfCommit(b.get()), -6);
}

TEST_F(KcsIcfTest, ForegroundChecksumFollowsInstalledForegroundEntries) {
    ASSERT_EQ(Write("ICF1", {Entry(1, 0x010000), Entry(2, Option("AB00"), 0, 0, KCS_ICF_STATUS_PENDING)}), 0);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 1), 0);
    const uint32_t one = kcsImageGetU32(b->header, 32);
    EXPECT_NE(one, 0u);
    ASSERT_EQ(kcsIcfSetImageInfoStatus(b.get(), 2, KCS_ICF_STATUS_INSTALLED, 1), 0);
    ASSERT_EQ(kcsIcfCommit(b.get()), 0);
    // Entry 2 has gone from pending to installed, so the value at offset 32 has one more entry to
    // cover and must differ.
    EXPECT_NE(kcsImageGetU32(b->header, 32), one);
    Reset(b);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 2), 0);
    KcsIcfInfoRecord records[2];
    uint32_t n = 0;
    ASSERT_EQ(kcsIcfGetImageInfo(b.get(), records, 2, &n), 0);
    EXPECT_EQ(records[1].info.status, KCS_ICF_STATUS_INSTALLED);
}

TEST_F(KcsIcfTest, MergeFromAnotherGameIntoALockedList) {
    ASSERT_EQ(Write("ICF1", {Entry(1, 0x010000)}), 0);
    Reset(a);
    ASSERT_EQ(kcsIcfCreate(a.get(), W("SRC").c_str(), "VQRS", "CCD"), 0);
    const KcsImageInfo app = Entry(1, 0x030000), option = Entry(2, Option("XY12"));
    ASSERT_EQ(kcsIcfAddImageInfo(a.get(), &app), 0);
    ASSERT_EQ(kcsIcfAddImageInfo(a.get(), &option), 0);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 1), 0);
    ASSERT_EQ(kcsIcfLock(b.get()), 0);
    EXPECT_EQ(kcsIcfLock(b.get()), -13);
    // The first argument is the source, the second the target. With another game, the target takes
    // over the source's id and loses its own entries: 0x010000 is gone, and the two new ones
    // arrive as pending although the source has them as installed.
    ASSERT_EQ(kcsIcfMerge(a.get(), b.get()), 0);
    EXPECT_GE(b->lock, 0);
    char id[5] = {};
    kcsIcfGetGameId(b.get(), id);
    EXPECT_STREQ(id, "VQRS");
    KcsIcfInfoRecord records[4];
    uint32_t n = 0;
    ASSERT_EQ(kcsIcfGetImageInfo(b.get(), records, 4, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(records[0].info.version, 0x030000u);
    EXPECT_EQ(records[0].info.status, KCS_ICF_STATUS_PENDING);
    EXPECT_EQ(records[1].info.status, KCS_ICF_STATUS_PENDING);
    // While locked, nobody else loads it.
    std::unique_ptr<KcsIcfContext> c(new KcsIcfContext());
    // The positive 1 means the list is held elsewhere, as distinct from the negative errors, and
    // it applies even to another context in the same process.
    EXPECT_EQ(kcsIcfLoad(c.get(), W("ICF1").c_str(), 2), 1);
    ASSERT_EQ(kcsIcfCommit(b.get()), 0);
    ASSERT_EQ(kcsIcfUnlock(b.get()), 0);
    EXPECT_EQ(kcsIcfUnlock(b.get()), -12);
    ASSERT_EQ(kcsIcfLoad(c.get(), W("ICF1").c_str(), 2), 0);
    EXPECT_EQ(CountOf(c.get()), 2u);
}

// Another process that has the list locked keeps this one out until it lets go.
TEST_F(KcsIcfTest, AListLockedByAnotherProcessAnswersHeldElsewhere) {
    ASSERT_EQ(Write("ICF1", {Entry(1, 0x010000)}), 0);
    int to_parent[2], to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    // Two pipes fix the order: the child reports only after trying to lock, then waits for a byte
    // that the parent sends after its own load attempt.
    const pid_t child = fork();
    if (child == 0) {
        char go = 0;
        Reset(b);
        const char ready = (kcsIcfLoad(b.get(), W("ICF1").c_str(), 1) == 0 && kcsIcfLock(b.get()) == 0) ? 'y' : 'n';
        if (write(to_parent[1], &ready, 1) != 1 || read(to_child[0], &go, 1) != 1)
            _exit(2);
        // _exit skips destructors, so the child does not remove the folder the parent still uses.
        // The exit code is 0 for a successful unlock, 1 for a failed one and 2 for a pipe error.
        _exit(kcsIcfUnlock(b.get()) == 0 ? 0 : 1);
    }
    char ready = 0;
    ASSERT_EQ(read(to_parent[0], &ready, 1), 1);
    EXPECT_EQ(ready, 'y');
    Reset(a);
    EXPECT_EQ(kcsIcfLoad(a.get(), W("ICF1").c_str(), 2), 1);
    EXPECT_EQ(a->init, 0);
    const char go = 'g';
    ASSERT_EQ(write(to_child[1], &go, 1), 1);
    int status = 0;
    // Waiting for the child to end makes sure its lock is gone before the list is loaded again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]})
        close(fd);
    Reset(a);
    ASSERT_EQ(kcsIcfLoad(a.get(), W("ICF1").c_str(), 2), 0);
    EXPECT_EQ(CountOf(a.get()), 1u);
}

TEST_F(KcsIcfTest, MergeKeepsInstalledImagesAndChecksExpectedOnes) {
    ASSERT_EQ(Write("ICF1", {Entry(1, 0x010000), Entry(2, Option("AB00")), Entry(2, Option("OLD0"))}), 0);
    Reset(a);
    ASSERT_EQ(kcsIcfCreate(a.get(), W("SRC").c_str(), "VTBX", "AAB"), 0);
    // An expected entry claims that the target already holds that image; the update below rests on
    // it.
    const KcsImageInfo expected = Entry(1, 0x010000, 0, 0, KCS_ICF_STATUS_EXPECTED);
    const KcsImageInfo update = Entry(1, 0x010100, 1, 0x010000);
    const KcsImageInfo option = Entry(2, Option("AB00"));
    ASSERT_EQ(kcsIcfAddImageInfo(a.get(), &expected), 0);
    ASSERT_EQ(kcsIcfAddImageInfo(a.get(), &update), 0);
    ASSERT_EQ(kcsIcfAddImageInfo(a.get(), &option), 0);
    ASSERT_EQ(kcsIcfLoad(b.get(), W("ICF1").c_str(), 1), 0);
    ASSERT_EQ(kcsIcfMerge(a.get(), b.get()), 0);
    KcsIcfInfoRecord records[4];
    uint32_t n = 0;
    ASSERT_EQ(kcsIcfGetImageInfo(b.get(), records, 4, &n), 0);
    // The target's 3 entries plus the update would make 4; OLD0 is dropped because the source does
    // not list it.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(records[0].info.status, KCS_ICF_STATUS_INSTALLED);  // expected, kept as it was
    EXPECT_EQ(records[1].info.status, KCS_ICF_STATUS_INSTALLED);  // already there
    EXPECT_EQ(records[2].info.version, 0x010100u);
    EXPECT_EQ(records[2].info.status, KCS_ICF_STATUS_PENDING);
    ASSERT_EQ(kcsIcfCommit(b.get()), 0);

    // An expected image the cabinet lacks stops the merge.
    Reset(a);
    // SRC still exists from the first merge, and creating over it would be refused.
    std::filesystem::remove(Path("SRC"));
    ASSERT_EQ(kcsIcfCreate(a.get(), W("SRC").c_str(), "VTBX", "AAB"), 0);
    const KcsImageInfo missing = Entry(1, 0x090000, 0, 0, KCS_ICF_STATUS_EXPECTED);
    ASSERT_EQ(kcsIcfAddImageInfo(a.get(), &missing), 0);
    EXPECT_EQ(kcsIcfMerge(a.get(), b.get()), -6);
    // 3 is not a valid last argument and gives -3, as other bad arguments do.
    EXPECT_EQ(kcsIcfMergeWithKeepingOption(a.get(), b.get(), 3), -3);
}

} // namespace
