/*
 * Runs the file kit on real files written to a fresh temporary folder. A read or a partition load
 * is only requested by its call; adxf_RunServer then carries it out, so the tests check the status
 * on both sides of that step and look at the bytes after it. The fixture starts the kit before
 * each test, shuts it down afterwards and gathers the kit's error texts, which tests search for a
 * phrase. Sizes are counted in sectors of 2048 bytes, rounded up, and the tests work at the edges
 * of that: part-filled last sectors, empty files and reads past the end.
 */
#include "platform/file_kit.h"

#include "platform/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Text that repeats every 23 characters. As 2048 = 89 * 23 + 1, each sector starts one letter
// after the one before (A, B, C for seed A), so data from the wrong sector does not compare equal.
std::string Pattern(size_t size, char seed) {
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i) {
        text[i] = char(seed + i % 23);
    }
    return text;
}

class FileKit : public ::testing::Test {
protected:
    // Setup has to come before Start, which otherwise leaves the kit stopped. The error callback
    // is in place before Start too, so messages from starting are kept as well.
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velotrek-kit-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // buffer, and the folder name is read back from it.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        plat::AdxfSetupRecord record = {nullptr, 0};
        plat::adxf_Setup(&record, 1);
        plat::adxf_Initialize();
        plat::adxf_SetErrorCallback(
            [](void* me, const char* text) { static_cast<FileKit*>(me)->m_errors.push_back(text); }, this);
        plat::adxf_Start(-1);
    }
    // Shutting down first closes handles that a test left open, before their files are deleted.
    // The callback holds a pointer to this fixture and must be cleared before the fixture is gone.
    void TearDown() override {
        plat::adxf_Shutdown();
        plat::adxf_SetErrorCallback(nullptr, nullptr);
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Creates or replaces a file in the test folder and returns its path. The checks are non-fatal
    // because a function that returns a value cannot use the fatal ones.
    std::string Write(const char* name, const void* data, size_t size) {
        std::string path = m_dir + "/" + name;
        plat::FileHandle f = plat::FileOpen(path.c_str(), plat::kGenericWrite, plat::kCreateAlways);
        EXPECT_NE(f, plat::kInvalidFile);
        EXPECT_EQ(plat::FileWrite(f, data, size), int64_t(size));
        plat::FileClose(f);
        return path;
    }
    std::string Write(const char* name, const std::string& text) {
        return Write(name, text.data(), text.size());
    }
    // The members only point into the given texts, so these must stay unchanged until the image is
    // built.
    std::string WriteArchive(const char* name, const std::vector<std::string>& texts) {
        std::vector<plat::AfsMember> members;
        for (const std::string& t : texts) {
            members.push_back({t.data(), t.size()});
        }
        std::vector<uint8_t> image;
        EXPECT_TRUE(plat::AfsBuild(members.data(), members.size(), &image));
        return Write(name, image.data(), image.size());
    }
    // Searches the messages gathered since the test began or last cleared the list, so an earlier
    // message with the same phrase also counts.
    bool Saw(const std::string& needle) const {
        for (const std::string& e : m_errors) {
            if (e.find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string m_dir;
    std::vector<std::string> m_errors;
    char m_buffer[4 * plat::kAdxfSectorSize];
};

// 5000 bytes take three sectors, the last holding 5000 - 4096 = 904 bytes of the file. Each
// accepted read moves the position on, so the test goes through the file without seeking until its
// last part.
TEST_F(FileKit, ReadsCompleteInTheServerStep) {
    const std::string text = Pattern(5000, 'A');
    std::string path = Write("plain.bin", text);
    // Backslashes name folders, as for every host path.
    std::string windows = m_dir + "\\plain.bin";
    plat::AdxfFile* f = plat::adxf_OpenByPath(windows.c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(plat::adxf_HandleReady(f), 1);
    EXPECT_EQ(plat::adxf_GetStat(f), plat::kAdxfStatIdle);
    EXPECT_EQ(plat::adxf_GetFsizeSct(f), 3);
    EXPECT_EQ(plat::adxf_GetFsizeByte64(f), 5000);

    EXPECT_EQ(plat::adxf_ReadNw32(f, 2, m_buffer), 2);
    EXPECT_EQ(plat::adxf_GetStat(f), plat::kAdxfStatReading);
    // The two refused calls must not disturb the pending read, whose bytes are compared after the
    // server step.
    EXPECT_EQ(plat::adxf_ReadNw32(f, 1, m_buffer), -1); // one read at a time
    EXPECT_EQ(plat::adxf_Seek(f, 0, 0), -1);
    plat::adxf_RunServer();
    EXPECT_EQ(plat::adxf_GetStat(f), plat::kAdxfStatReadEnd);
    EXPECT_EQ(std::string(m_buffer, 4096), text.substr(0, 4096));

    // Cut at the last sector, whose bytes past the file's end read as zeros.
    std::fill(std::begin(m_buffer), std::end(m_buffer), 'x');
    EXPECT_EQ(plat::adxf_ReadNw32(f, 4, m_buffer), 1);
    plat::adxf_RunServer();
    EXPECT_EQ(std::string(m_buffer, 904), text.substr(4096));
    EXPECT_EQ(std::string(m_buffer + 904, 2048 - 904), std::string(2048 - 904, '\0'));
    // One sector was granted of the four asked for, so the byte just after it must be untouched.
    EXPECT_EQ(m_buffer[2048], 'x');
    EXPECT_EQ(plat::adxf_ReadNw32(f, 1, m_buffer), 0); // at the end: an empty read
    EXPECT_EQ(plat::adxf_GetStat(f), plat::kAdxfStatReading);
    plat::adxf_RunServer();
    EXPECT_EQ(plat::adxf_GetStat(f), plat::kAdxfStatReadEnd);

    // Seeking by each origin, within 0..sector count.
    EXPECT_EQ(plat::adxf_Seek(f, 1, 0), 1);
    EXPECT_EQ(plat::adxf_Seek(f, 1, 1), 2);
    // Origin 2 counts from the end: 3 - 3 = 0. The refusals that follow are for sector 4 of a
    // three-sector file and for an unknown origin.
    EXPECT_EQ(plat::adxf_Seek(f, -3, 2), 0);
    EXPECT_EQ(plat::adxf_Seek(f, 4, 0), -1);
    EXPECT_EQ(plat::adxf_Seek(f, 0, 3), -1);
    EXPECT_EQ(plat::adxf_Seek(f, 2, 0), 2);
    EXPECT_EQ(plat::adxf_ReadNw32(f, 1, m_buffer), 1);
    plat::adxf_RunServer();
    EXPECT_EQ(std::string(m_buffer, 904), text.substr(4096));

    plat::adxf_CloseHandle(f);
    // Null is accepted by the close, and the queries on it answer with their error values.
    plat::adxf_CloseHandle(nullptr);
    EXPECT_EQ(plat::adxf_GetStat(nullptr), plat::kAdxfStatError);
    EXPECT_EQ(plat::adxf_GetFsizeSct(nullptr), -1);
    EXPECT_EQ(plat::adxf_ReadNw32(nullptr, 1, m_buffer), -1);
}

// The size is taken when the file is opened, so after the cut to 10 bytes the request for two
// sectors is still accepted. The failure shows only in the server step, as a status and a message.
TEST_F(FileKit, HostReadFailureIsAnError) {
    std::string path = Write("shrinks.bin", Pattern(3000, 'a'));
    plat::AdxfFile* f = plat::adxf_OpenByPath(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    EXPECT_EQ(plat::adxf_ReadNw32(f, 2, m_buffer), 2);
    plat::adxf_RunServer();
    EXPECT_EQ(plat::adxf_GetStat(f), plat::kAdxfStatError);
    EXPECT_TRUE(Saw("read error at sector 0"));
    plat::adxf_CloseHandle(f);
}

// Covers an empty member, one that ends inside a sector, and a short one behind it whose bytes
// must not leak into the read before it.
TEST_F(FileKit, PartitionFilesReadOnlyTheirOwnBytes) {
    const std::vector<std::string> texts = {"", Pattern(3000, 'K'), "tail"};
    std::string path = WriteArchive("three.afs", texts);
    char work[300];
    EXPECT_EQ(plat::adxf_PartitionStatus(2), plat::kAdxfStatError); // never loaded
    EXPECT_EQ(plat::adxf_StartPartitionLoad(2, path.c_str(), nullptr, work), 1);
    EXPECT_EQ(plat::adxf_PartitionStatus(2), plat::kAdxfStatReading);
    // The load has been accepted but not carried out, so members cannot be opened yet.
    EXPECT_EQ(plat::adxf_OpenInPartition(2, 0), nullptr);
    EXPECT_TRUE(Saw("partition 2 is not loaded"));
    plat::adxf_RunServer();
    ASSERT_EQ(plat::adxf_PartitionStatus(2), plat::kAdxfStatReadEnd);
    EXPECT_EQ(plat::adxf_PartitionFileCount(2), 3);

    plat::AdxfFile* empty = plat::adxf_OpenInPartition(2, 0);
    ASSERT_NE(empty, nullptr);
    // An empty member opens like the others and has no sectors; it is not an error.
    EXPECT_EQ(plat::adxf_GetFsizeSct(empty), 0);
    EXPECT_EQ(plat::adxf_GetFsizeByte64(empty), 0);

    plat::AdxfFile* f = plat::adxf_OpenInPartition(2, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(plat::adxf_GetFsizeSct(f), 2);
    EXPECT_EQ(plat::adxf_GetFsizeByte64(f), 3000);
    // Three sectors are asked for, but 3000 bytes fill only two, so the read stops at the member's
    // end and not at the archive's.
    EXPECT_EQ(plat::adxf_ReadNw32(f, 3, m_buffer), 2);
    plat::adxf_RunServer();
    EXPECT_EQ(std::string(m_buffer, 3000), texts[1]);
    // The rest of the last sector is zeros, not the next file.
    EXPECT_EQ(std::string(m_buffer + 3000, 1096), std::string(1096, '\0'));

    EXPECT_EQ(plat::adxf_OpenInPartition(2, 3), nullptr);
    EXPECT_TRUE(Saw("partition 2 has no file 3"));
    EXPECT_EQ(plat::adxf_OpenInPartition(2, -1), nullptr);
    EXPECT_EQ(plat::adxf_OpenInPartition(plat::kAdxfMaxPartitions, 0), nullptr);
}

TEST_F(FileKit, BadPartitionLoadsFail) {
    char work[300];
    std::string not_archive = Write("text.afs", std::string(4096, 'z'));
    // The length is given because the literal contains zero bytes; without it the string would end
    // after five characters.
    std::string short_table = Write("short.afs", std::string("VAFS\x05\0\0\0", 8));
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {
        {m_dir + "/missing.afs", "cannot open archive"},
        {not_archive, "not an archive"},
        {short_table, "not an archive"},
    };
    for (const Case& c : cases) {
        // Two cases expect the same phrase, so a message left from the one before would hide a
        // missing one.
        m_errors.clear();
        // The request is accepted even for a missing file, as the archive is looked at only in the
        // server step. The cases reuse partition 0, so a failed load must not block the next.
        EXPECT_EQ(plat::adxf_StartPartitionLoad(0, c.path.c_str(), nullptr, work), 1);
        plat::adxf_RunServer();
        EXPECT_EQ(plat::adxf_PartitionStatus(0), plat::kAdxfStatError) << c.path;
        EXPECT_TRUE(Saw(c.error)) << c.path;
        EXPECT_EQ(plat::adxf_PartitionFileCount(0), -1);
    }
    // Refused at once: no work area, no path, bad id.
    EXPECT_EQ(plat::adxf_StartPartitionLoad(1, not_archive.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(plat::adxf_PartitionStatus(1), plat::kAdxfStatError);
    EXPECT_EQ(plat::adxf_StartPartitionLoad(1, nullptr, nullptr, work), 0);
    EXPECT_EQ(plat::adxf_StartPartitionLoad(-1, not_archive.c_str(), nullptr, work), 0);
    EXPECT_EQ(plat::adxf_PartitionStatus(-1), plat::kAdxfStatError);
}

// Takes the handles up to the limit, then shows that closing one makes room for exactly the next
// open.
TEST_F(FileKit, HandleLimitAndShutdown) {
    std::string path = Write("one.bin", "1");
    std::vector<plat::AdxfFile*> open;
    for (int i = 0; i < plat::kAdxfMaxHandles; ++i) {
        open.push_back(plat::adxf_OpenByPath(path.c_str(), 0));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(plat::adxf_OpenByPath(path.c_str(), 0), nullptr);
    EXPECT_TRUE(Saw("no free handle"));
    plat::adxf_CloseHandle(open[5]);
    open[5] = plat::adxf_OpenByPath(path.c_str(), 0);
    EXPECT_NE(open[5], nullptr);
    EXPECT_EQ(plat::adxf_OpenByPath((m_dir + "/missing").c_str(), 0), nullptr);
    EXPECT_TRUE(Saw("cannot open"));

    // Shutdown closes everything and refuses until the next start.
    plat::adxf_Shutdown();
    EXPECT_FALSE(plat::adxf_IsStarted());
    // An old handle may still be asked for its status after the shutdown; it reports an error.
    EXPECT_EQ(plat::adxf_GetStat(open[0]), plat::kAdxfStatError);
    EXPECT_EQ(plat::adxf_OpenByPath(path.c_str(), 0), nullptr);
    char work[4];
    EXPECT_EQ(plat::adxf_StartPartitionLoad(0, path.c_str(), nullptr, work), 0);
    plat::adxf_Start(-1); // without a set-up the kit stays stopped
    EXPECT_FALSE(plat::adxf_IsStarted());
    // The shutdown also dropped the set-up, so it has to be given again. An empty one is enough
    // for Start to work.
    plat::adxf_Setup(nullptr, 0);
    plat::adxf_Start(-1);
    EXPECT_TRUE(plat::adxf_IsStarted());
    plat::adxf_SetServerSetting(15);
    EXPECT_EQ(plat::adxf_GetServerSetting(), 15);
}

} // namespace
