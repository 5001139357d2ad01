/*
 * Runs the installer against folders that stand for a disc, network shares and the KCFS drive, and
 * checks what it copies and records. A test puts signed images and a list file in the source
 * folder, starts a request, then looks at the result code, the files on the drive and the status
 * in the cabinet's list, which is kept twice as ICF1 and ICF2. A copy hook reports each segment
 * number, which lets tests count copies or step in halfway. Some tests fork a child to kill an
 * install or to watch one from another process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kclib/kcs_icf.h"
#include "kclib/kcs_image.h"
#include "kclib/kcs_installer.h"
#include "kclib_testing.h"
#include "kcs_image_testing.h"

namespace {

using kclibtest::BlockFields;
using kclibtest::U16;
namespace fs = std::filesystem;

// The hook gets only a segment number, so the record is a global. SetUp clears it, and a test
// clears it again before a run it wants to count alone.
std::vector<uint64_t> g_copied;
void RecordCopy(uint64_t segment) {
    g_copied.push_back(segment);
}

class KcsInstallerTest : public ::testing::Test {
protected:
    // Declared before `disc`, whose path is built from the cabinet's state folder.
    kclibtest::Cabinet cabinet;
    std::string disc = cabinet.state() + "/disc";

    void SetUp() override {
        fs::create_directories(disc);
        g_copied.clear();
        kcsInstallerTestSetCopyHook(RecordCopy);
    }
    // The hook and the space limit outlive the fixture, so both are put back here or they would
    // act on the next test.
    void TearDown() override {
        kcsInstallerTestSetCopyHook(nullptr);
        kcsInstallerTestSetFreeSpaceLimit(UINT64_MAX);
    }

    // A signed whole image in `folder`; answers its file name.
    std::string MakeImage(const std::string& folder, const BlockFields& f, uint8_t seed = 1) {
        const std::string name = kclibtest::ImageName(f);
        const auto block = kclibtest::MakeBlock(f);
        const auto payload = kclibtest::Payload(f.segmentCount * f.segmentSize - 10752 - 4 * f.segmentCount, seed);
        const std::string path = folder + "/" + name;
        // A loop may ask for the same image again after damaging it, so the old file goes first.
        fs::remove(path);
        EXPECT_EQ(kcsImageMakeWhole(block.data(), U16(path.c_str()).c_str(), payload.data(), payload.size()), 0);
        return name;
    }

    // A list file of these images (pending, foreground) at `path`.
    void MakeList(const std::string& path, const std::vector<BlockFields>& images,
                  uint8_t status = KCS_ICF_STATUS_PENDING) {
        // The order is create, add, commit. The ids given to the create match the game id and
        // hardware code in the default BlockFields.
        std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
        fs::remove(path);
        ASSERT_EQ(kcsIcfCreate(list.get(), U16(path.c_str()).c_str(), "VTBX", "AAB"), 0);
        for (const BlockFields& f : images) {
            KcsImageInfo info{};
            ASSERT_EQ(kcsIcfConvertBootIdToImageInfo(kclibtest::MakeBlock(f).data(), status, KCS_ICF_SLOT_FOREGROUND,
                                                     &info),
                      0);
            ASSERT_EQ(kcsIcfAddImageInfo(list.get(), &info), 0);
        }
        ASSERT_EQ(kcsIcfCommit(list.get()), 0);
    }

    // Answers the request's own result field, not the return value of the start call. The argument
    // is copied by length, so it may contain zeros, as a list of host names does. At most 1026
    // bytes, 513 units, are taken, and the zeroed request supplies the terminator for a shorter
    // text.
    int32_t Run(uint32_t type, const std::u16string& argument = u"") {
        KcsInstallerRequest request{};
        request.type = type;
        std::memcpy(request.argument, argument.data(), std::min<size_t>(argument.size() * 2, 1026));
        kcsInstallerStart(&request, nullptr);
        return request.result;
    }
    int32_t RunDisc(uint32_t type = KCS_INSTALLER_REQUEST_DVD) { return Run(type, U16((disc + "/list").c_str())); }

    // `n` goes in as the room available and comes back as the number of entries. A list that
    // cannot be read gives an empty vector, just as an empty list does.
    std::vector<KcsImageInfo> Cabinet() {
        std::vector<KcsImageInfo> infos(64);
        uint32_t n = 64;
        if (kcsInstallerGetImageList(infos.data(), &n) != 0)
            n = 0;
        infos.resize(n);
        return infos;
    }
    // Names everything on the drive except the list files, unrelated files included. The names are
    // sorted because a directory is walked in no fixed order.
    std::vector<std::string> KcfsImages() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(cabinet.kcfs())) {
            const std::string name = e.path().filename().string();
            if (name.find("ICF") != 0)
                out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

BlockFields App(uint32_t version = 0x010000) {
    BlockFields f;
    f.version = version;
    return f;
}

// The first character goes in the lowest byte: "AB01" becomes 0x31304241. The casts through
// uint8_t keep a negative char from spreading its sign into the other bytes.
BlockFields Opt(const char* code) {
    BlockFields f;
    f.type = KCS_IMAGE_TYPE_OPTION;
    f.version = uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
                uint32_t(uint8_t(code[3])) << 24;
    return f;
}

// A disc without a list is not an error, a host that cannot be reached gives 1, and an unknown
// request type gives -8. By the end both list files exist, with no entries.
TEST_F(KcsInstallerTest, RequestsWithoutASource) {
    EXPECT_EQ(RunDisc(), 0);  // no list on the disc
    EXPECT_EQ(Run(KCS_INSTALLER_REQUEST_LAN, std::u16string(u"nohost\0", 7)), 1);
    EXPECT_EQ(Run(9), -8);
    EXPECT_TRUE(Cabinet().empty());
    EXPECT_TRUE(fs::exists(cabinet.kcfs() + "ICF1"));
    EXPECT_TRUE(fs::exists(cabinet.kcfs() + "ICF2"));
}

TEST_F(KcsInstallerTest, DiscInstallCopiesVerifiesAndMarksInstalled) {
    const std::string app = MakeImage(disc, App());
    const std::string opt = MakeImage(disc, Opt("AB01"), 7);
    MakeList(disc + "/list", {App(), Opt("AB01")});
    ASSERT_EQ(RunDisc(), 0);
    EXPECT_EQ(KcfsImages(), (std::vector<std::string>{app, opt}));
    EXPECT_EQ(kclibtest::ReadAll(cabinet.kcfs() + app), kclibtest::ReadAll(disc + "/" + app));
    const auto infos = Cabinet();
    ASSERT_EQ(infos.size(), 2u);
    for (const KcsImageInfo& i : infos)
        EXPECT_EQ(i.status, KCS_ICF_STATUS_INSTALLED);
    // Nothing left to copy: a second run copies no segment.
    g_copied.clear();
    ASSERT_EQ(RunDisc(), 0);
    EXPECT_TRUE(g_copied.empty());
    KcsInstallerProgress progress{};
    ASSERT_EQ(kcsInstallerGetProgress(&progress), 0);
    EXPECT_EQ(progress.installerStatus, 0u);
    // Run() without an argument leaves the repair flag at 0, so this only checks.
    EXPECT_EQ(Run(KCS_INSTALLER_REQUEST_VERIFY), 0);
}

// The source's signature is checked before the first segment is copied, also for the disc type
// named as unsigned. A refused image still gets an entry in the cabinet's list, as pending, and
// later rounds do not add a second one.
TEST_F(KcsInstallerTest, UnsignedOrAlteredSourcesAreRefused) {
    struct Case {
        const char* what;
        uint32_t type;
        uint64_t flip;  // offset changed after the image was made
    };
    // Offset 10242 lies in the signature digest. 3 x 12288 + 9 = 36873 lies in segment 3, inside
    // the 8 segments the signature covers.
    const Case cases[] = {
        {"disc, bad signature", KCS_INSTALLER_REQUEST_DVD, 10240 + 2},
        {"unchecked disc type, bad signature", KCS_INSTALLER_REQUEST_DVD_UNSIGNED, 10240 + 2},
        {"disc, signed range changed", KCS_INSTALLER_REQUEST_DVD, 3 * 12288 + 9},
    };
    for (const Case& c : cases) {
        const std::string app = MakeImage(disc, App());
        MakeList(disc + "/list", {App()});
        kclibtest::FlipByte(disc + "/" + app, c.flip);
        EXPECT_EQ(RunDisc(c.type), -6) << c.what;
        const auto infos = Cabinet();
        ASSERT_EQ(infos.size(), 1u) << c.what;
        EXPECT_EQ(infos[0].status, KCS_ICF_STATUS_PENDING) << c.what;
        EXPECT_TRUE(g_copied.empty()) << c.what;
    }
}

std::string g_changing_source;
// Segments are copied in rising order, so a flip made at segment 0 reaches segment 3 after the
// source was checked but before that segment is read.
void ChangeSourceDuringCopy(uint64_t segment) {
    if (segment == 0)
        kclibtest::FlipByte(g_changing_source, 3 * 12288 + 9);
}

TEST_F(KcsInstallerTest, ASourceChangedAfterItsCheckIsNotMarkedInstalled) {
    const std::string app = MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    g_changing_source = disc + "/" + app;
    kcsInstallerTestSetCopyHook(ChangeSourceDuringCopy);
    // The copy's checksums or its signature catch it; either way it stays pending.
    EXPECT_LT(RunDisc(), 0);
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_PENDING);
}

// Installs an image from two pieces on separate runs. Result 3 means that a piece went in and
// others are still needed; the image stays pending until the run that completes it.
TEST_F(KcsInstallerTest, TwoPiecesAssembleIntoTheWholeImage) {
    const BlockFields f = App();
    const std::string whole = MakeImage(cabinet.state(), f);
    const std::string first = kclibtest::ImageName(f, 0, 9), second = kclibtest::ImageName(f, 9, 1);
    const std::u16string whole_path = U16((cabinet.state() + "/" + whole).c_str());
    // The last segment alone cannot start an image, so the run answers -5 until the piece with
    // segment 0 has made the destination.
    ASSERT_EQ(kcsImageMakePiece(whole_path.c_str(), U16((disc + "/" + second).c_str()).c_str(), 9, 1), 0);
    MakeList(disc + "/list", {f});
    // The second piece alone: no destination yet.
    EXPECT_EQ(RunDisc(), -5);
    // Just one piece is on the disc at a time, so each run shows what that piece adds.
    fs::remove(disc + "/" + second);
    ASSERT_EQ(kcsImageMakePiece(whole_path.c_str(), U16((disc + "/" + first).c_str()).c_str(), 0, 9), 0);
    EXPECT_EQ(RunDisc(), 3);
    EXPECT_EQ(g_copied.size(), 9u);
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_PENDING);
    EXPECT_EQ(KcfsImages(), std::vector<std::string>{whole});
    fs::remove(disc + "/" + first);
    ASSERT_EQ(kcsImageMakePiece(whole_path.c_str(), U16((disc + "/" + second).c_str()).c_str(), 9, 1), 0);
    g_copied.clear();
    EXPECT_EQ(RunDisc(), 0);
    // Segments 0 to 8 are already good in the destination, so only segment 9 is copied.
    EXPECT_EQ(g_copied, std::vector<uint64_t>{9});
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_INSTALLED);
    EXPECT_EQ(kclibtest::ReadAll(cabinet.kcfs() + whole), kclibtest::ReadAll(cabinet.state() + "/" + whole));
}

TEST_F(KcsInstallerTest, ASecondPieceOverAnIncompleteDestination) {
    const BlockFields f = App();
    const std::string whole = MakeImage(cabinet.state(), f);
    const std::u16string whole_path = U16((cabinet.state() + "/" + whole).c_str());
    ASSERT_EQ(kcsImageMakePiece(whole_path.c_str(), U16((disc + "/" + kclibtest::ImageName(f, 0, 9)).c_str()).c_str(), 0, 9), 0);
    MakeList(disc + "/list", {f});
    ASSERT_EQ(RunDisc(), 3);
    // Damage segment 4 of the destination, then offer only segments 8 and 9.
    kclibtest::FlipByte(cabinet.kcfs() + whole, 4 * 12288 + 1);
    fs::remove(disc + "/" + kclibtest::ImageName(f, 0, 9));
    ASSERT_EQ(kcsImageMakePiece(whole_path.c_str(), U16((disc + "/" + kclibtest::ImageName(f, 8, 2)).c_str()).c_str(), 8, 2), 0);
    // The offered piece holds segments 8 and 9 and cannot mend segment 4, so the run answers -6
    // and not success.
    EXPECT_EQ(RunDisc(), -6);
}

TEST_F(KcsInstallerTest, TooLittleSpaceStopsBeforeAnyWrite) {
    MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    // One segment short: the image needs 10 x 12288 = 122880 bytes and the limit is 110592.
    kcsInstallerTestSetFreeSpaceLimit(12288 * 9);
    EXPECT_EQ(RunDisc(), -15);
    EXPECT_TRUE(g_copied.empty());
    kcsInstallerTestSetFreeSpaceLimit(UINT64_MAX);
    EXPECT_EQ(RunDisc(), 0);
}

TEST_F(KcsInstallerTest, ANinePartSourceNameInstallsUnderTheImagesWholeName) {
    BlockFields f = App(0x010100);
    f.generation = 1;
    f.baseVersion = 0x010000;
    // The update's base version and time are those of App(), which is on the same disc and list.
    f.baseTimestamp = BlockFields().timestamp;
    MakeImage(disc, App());
    const std::string update = MakeImage(disc, f);
    // Cutting the four characters of ".app" and adding these parts gives a nine-part name. The
    // first seven parts read as segments 0+10, the last two are ignored, and the file on the drive
    // gets the plain whole name.
    const std::string long_name = update.substr(0, update.size() - 4) + "_0_10_junk_more.app";
    fs::rename(disc + "/" + update, disc + "/" + long_name);
    MakeList(disc + "/list", {App(), f});
    ASSERT_EQ(RunDisc(), 0);
    EXPECT_EQ(KcfsImages(), (std::vector<std::string>{kclibtest::ImageName(App()), update}));
}

TEST_F(KcsInstallerTest, ResumesAfterAKilledCopyFromTheFirstBadSegment) {
    const std::string app = MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    // The child has its own copy of the hook and of g_copied, so the parent keeps recording with
    // RecordCopy.
    const pid_t child = fork();
    if (child == 0) {
        kcsInstallerTestSetCopyHook([](uint64_t segment) {
            if (segment == 5)
                kill(getpid(), SIGKILL);
        });
        RunDisc();
        // Reached only if the kill did not happen. _exit keeps the child from running the parent's
        // remaining tests, and the parent then fails on WIFSIGNALED.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_PENDING);
    g_copied.clear();
    ASSERT_EQ(RunDisc(), 0);
    // Segment 0 holds the table, written with segment 0: every other good segment is kept.
    ASSERT_FALSE(g_copied.empty());
    // The hook runs after its segment is written, so a kill at segment 5 leaves 1 to 5 good and
    // the resumed copy goes on from 6.
    for (uint64_t s : g_copied)
        EXPECT_TRUE(s == 0 || s >= 6) << s;
    EXPECT_EQ(kclibtest::ReadAll(cabinet.kcfs() + app), kclibtest::ReadAll(disc + "/" + app));
}

TEST_F(KcsInstallerTest, VerificationWithAndWithoutRepair) {
    const std::string app = MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    ASSERT_EQ(RunDisc(), 0);
    // Segment 9 is outside the signed range, so its own checksum has to catch this.
    kclibtest::FlipByte(cabinet.kcfs() + app, 9 * 12288 + 3);
    // The repair flag travels as the first four bytes of the argument. With 0 the check only
    // reports the damage. With 1 it also sets the image back to pending; the data is mended by the
    // next install, not by this request.
    uint32_t repair = 0;
    KcsInstallerRequest request{};
    request.type = KCS_INSTALLER_REQUEST_VERIFY;
    std::memcpy(request.argument, &repair, 4);
    kcsInstallerStart(&request, nullptr);
    EXPECT_EQ(request.result, -11);
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_INSTALLED);
    repair = 1;
    std::memcpy(request.argument, &repair, 4);
    kcsInstallerStart(&request, nullptr);
    EXPECT_EQ(request.result, -11);
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_PENDING);
    // The next install copies only the damaged segment.
    g_copied.clear();
    ASSERT_EQ(RunDisc(), 0);
    EXPECT_EQ(g_copied, std::vector<uint64_t>{9});
}

TEST_F(KcsInstallerTest, UninstallEmptiesTheListsAndTheImagesGo) {
    MakeImage(disc, App());
    MakeImage(disc, Opt("AB01"));
    MakeList(disc + "/list", {App(), Opt("AB01")});
    ASSERT_EQ(RunDisc(), 0);
    ASSERT_EQ(KcfsImages().size(), 2u);
    // An unrelated file stays.
    { FILE* f = std::fopen((cabinet.kcfs() + "notes.txt").c_str(), "w"); std::fclose(f); }
    KcsInstallerRequest request{};
    EXPECT_EQ(kcsInstallerUninstallImage(&request, nullptr), KCY_STATUS_OK);
    EXPECT_EQ(request.result, 0);
    EXPECT_TRUE(Cabinet().empty());
    // Only the image goes from the drive; a file that is not an image is left alone.
    EXPECT_EQ(KcfsImages(), std::vector<std::string>{"notes.txt"});
}

// With both copies unreadable the list starts again empty. Unlike an uninstall, this must not
// remove the images, since nothing says they are unwanted.
TEST_F(KcsInstallerTest, BothListCopiesBrokenKeepsEveryImage) {
    const std::string app = MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    ASSERT_EQ(RunDisc(), 0);
    for (const char* name : {"ICF1", "ICF2"}) {
        FILE* f = std::fopen((cabinet.kcfs() + name).c_str(), "w");
        std::fputs("broken", f);
        std::fclose(f);
    }
    EXPECT_EQ(Run(KCS_INSTALLER_REQUEST_SYNC), 0);
    EXPECT_EQ(KcfsImages(), std::vector<std::string>{app});
    EXPECT_TRUE(Cabinet().empty());
    // A later install resumes over the kept file without copying anything.
    g_copied.clear();
    ASSERT_EQ(RunDisc(), 0);
    EXPECT_TRUE(g_copied.empty());
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_INSTALLED);
}

// Reading the list is enough to repair it: the Cabinet() call finds ICF1 gone and writes it again
// from ICF2.
TEST_F(KcsInstallerTest, OneBrokenCopyIsRepairedFromTheOther) {
    MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    ASSERT_EQ(RunDisc(), 0);
    const std::string good = kclibtest::ReadAll(cabinet.kcfs() + "ICF2");
    fs::remove(cabinet.kcfs() + "ICF1");
    EXPECT_EQ(Cabinet().size(), 1u);
    EXPECT_EQ(kclibtest::ReadAll(cabinet.kcfs() + "ICF1"), good);
}

// The two copies must go together or not at all. When the second cannot be taken, the first has to
// be back under its own name with no ".tmp" left over.
TEST_F(KcsInstallerTest, DeletingAPairWhileACopyIsHeld) {
    ASSERT_EQ(kcsInstallerInitIcfFile(), 0);
    const int held = open((cabinet.kcfs() + "ICF2").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file description, so this lock stands in the installer's way
    // even though both are in one process.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(kcsInstallerDeleteIcf(), 1);
    EXPECT_TRUE(fs::exists(cabinet.kcfs() + "ICF1"));
    EXPECT_TRUE(fs::exists(cabinet.kcfs() + "ICF2"));
    EXPECT_FALSE(fs::exists(cabinet.kcfs() + "ICF1.tmp"));
    close(held);
    // A move never replaces a file: a stale ".tmp" of the second copy stops the delete.
    { FILE* f = std::fopen((cabinet.kcfs() + "ICF2.tmp").c_str(), "w"); std::fclose(f); }
    EXPECT_EQ(kcsInstallerDeleteIcf(), -1);
    EXPECT_TRUE(fs::exists(cabinet.kcfs() + "ICF1"));
    fs::remove(cabinet.kcfs() + "ICF2.tmp");
    EXPECT_EQ(kcsInstallerDeleteIcf(), 0);
    EXPECT_FALSE(fs::exists(cabinet.kcfs() + "ICF1"));
    EXPECT_FALSE(fs::exists(cabinet.kcfs() + "ICF2"));
}

TEST_F(KcsInstallerTest, NetworkInstallSkipsAHostWhoseMutexIsHeld) {
    const std::string shares = cabinet.state() + "/shares";
    for (const char* host : {"busy", "free"}) {
        const std::string share = shares + "/" + host + "/kcfs_share$";
        fs::create_directories(share);
        // The two hosts get different payload seeds, so the installed bytes tell which one was
        // used.
        MakeImage(share, App(), host[0] == 'b' ? 1 : 2);
        MakeList(share + "/ICF1", {App()}, KCS_ICF_STATUS_INSTALLED);
        FILE* f = std::fopen((share + "/MUTEX").c_str(), "w");
        std::fclose(f);
    }
    const int held = open((shares + "/busy/kcfs_share$/MUTEX").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The names are separated by zeros: 8 + 5 + 5 units, and the literal's own terminator makes
    // 19, so the list ends in two zeros. The absent host and the busy one are passed over, and the
    // third supplies the image.
    ASSERT_EQ(Run(KCS_INSTALLER_REQUEST_LAN, std::u16string(u"missing\0busy\0free\0", 19)), 0);
    close(held);
    const std::string app = kclibtest::ImageName(App());
    EXPECT_EQ(kclibtest::ReadAll(cabinet.kcfs() + app), kclibtest::ReadAll(shares + "/free/kcfs_share$/" + app));
    EXPECT_EQ(Cabinet()[0].status, KCS_ICF_STATUS_INSTALLED);
    // A host name that would leave the share root is not tried.
    EXPECT_EQ(Run(KCS_INSTALLER_REQUEST_LAN, std::u16string(u"..\0", 3)), 1);
}

TEST_F(KcsInstallerTest, ProgressDuringACopyAndAfterARestart) {
    MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    // Static, because the hook lambda captures nothing and still has to reach it.
    static KcsInstallerProgress seen;
    kcsInstallerTestSetCopyHook([](uint64_t segment) {
        if (segment == 3)
            kcsInstallerGetProgress(&seen);
    });
    ASSERT_EQ(RunDisc(), 0);
    EXPECT_EQ(seen.installerStatus, 2u);
    EXPECT_EQ(seen.numSegs, 10u);
    // Segments 0 to 3 are counted when the hook reports segment 3, so the count is raised before
    // the hook is called.
    EXPECT_EQ(seen.installedSegs, 4u);
    EXPECT_EQ(seen.numImages, 1u);
    EXPECT_EQ(seen.imageType, 1u);
    // Progress is kept in the run-time folder; once that is gone there is none to read and the
    // call answers -1.
    cabinet.dirs().RemoveRuntime();
    KcsInstallerProgress after{};
    EXPECT_EQ(kcsInstallerGetProgress(&after), -1);
}

// A child rewrites the list without pause until it is killed at an arbitrary point. Whatever the
// moment, the next read must find exactly one entry, from the old list or the new.
TEST_F(KcsInstallerTest, AKillDuringAPairRewriteLeavesOneCopyOldOrNew) {
    KcsImageInfo one{}, two{};
    ASSERT_EQ(kcsIcfConvertBootIdToImageInfo(kclibtest::MakeBlock(App()).data(), 2, 1, &one), 0);
    ASSERT_EQ(kcsIcfConvertBootIdToImageInfo(kclibtest::MakeBlock(App(0x020000)).data(), 2, 1, &two), 0);
    // Saved before the first child starts, so a kill that comes before any rewrite still leaves
    // one entry to find.
    ASSERT_EQ(kcsInstallerSaveIcfFile(&one, 1), 0);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            for (int i = 0;; ++i)
                kcsInstallerSaveIcfFile(i % 2 ? &one : &two, 1);
        }
        // The delay grows from 300 to 8000 microseconds over the 12 rounds, so that the kills fall
        // at different points of a rewrite.
        usleep(useconds_t(300 + 700 * round));
        kill(child, SIGKILL);
        int status = 0;
        // The child is reaped before the list is read, so it can no longer be writing.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const auto infos = Cabinet();
        ASSERT_EQ(infos.size(), 1u) << "round " << round;
        EXPECT_TRUE(infos[0].version == one.version || infos[0].version == two.version);
    }
}

TEST_F(KcsInstallerTest, AnotherProcessSeesTheProgress) {
    MakeImage(disc, App());
    MakeList(disc + "/list", {App()});
    const pid_t child = fork();
    if (child == 0) {
        // 30 ms at each of 10 segments keeps the copy going for about 300 ms, long enough for a
        // parent that looks every 5 ms to catch it.
        kcsInstallerTestSetCopyHook([](uint64_t) { usleep(30000); });
        _exit(RunDisc() == 0 ? 0 : 1);
    }
    bool saw_copy = false;
    uint64_t most_segments = 0;
    // 400 looks at 5 ms bound the wait to about two seconds. A failed read is simply tried again,
    // as the child may not have written any progress yet.
    for (int i = 0; i < 400 && !saw_copy; ++i) {
        KcsInstallerProgress progress{};
        if (kcsInstallerGetProgress(&progress) == 0 && progress.installerStatus == 2) {
            saw_copy = true;
            most_segments = progress.numSegs;
        }
        usleep(5000);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(saw_copy);
    EXPECT_EQ(most_segments, 10u);
    KcsInstallerProgress after{};
    // The child has exited, yet its progress can still be read, now back at status 0.
    ASSERT_EQ(kcsInstallerGetProgress(&after), 0);
    EXPECT_EQ(after.installerStatus, 0u);
}

} // namespace
