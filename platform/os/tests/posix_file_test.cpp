/*
 * Checks the file calls against real files: opening with each access and disposition, reading,
 * writing, seeking, sizes and the answers to bad arguments. Each test runs in its own temporary
 * folder, which the fixture makes in SetUp and removes in TearDown. The tests mostly write through
 * one handle, close it and reopen the file, so what they compare is what reached the file.
 */
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh folder below the temporary directory, removed with its files afterwards.
class PlatformFile : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velotrek-os-XXXXXX";
        // mkdtemp writes the chosen name over the six X's in place, so `pattern` is the real
        // folder's path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string Path(const char* name) const { return m_dir + "/" + name; }

    // Reads from the current position until FileRead answers 0 or -1, so an error looks like the
    // end of the file. The handle stays open, positioned after what was read.
    static std::string ReadAll(plat::FileHandle file) {
        std::string text;
        char chunk[64];
        int64_t n;
        while ((n = plat::FileRead(file, chunk, sizeof chunk)) > 0) {
            text.append(chunk, size_t(n));
        }
        return text;
    }

    std::string m_dir;
};

TEST_F(PlatformFile, BackslashesNameFolders) {
    EXPECT_EQ(plat::HostPath("..\\fs\\bank\\x.bnk"), "../fs/bank/x.bnk");
    EXPECT_EQ(plat::HostPath("a/b\\c"), "a/b/c");
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    // Mixes both separators in one path: the temporary folder keeps its slashes and the tail has
    // backslashes.
    std::string windows = m_dir + "\\sub\\note.txt";
    plat::FileHandle out = plat::FileOpen(windows.c_str(), plat::kGenericWrite, plat::kCreateAlways);
    ASSERT_NE(out, plat::kInvalidFile);
    EXPECT_EQ(plat::FileWrite(out, "hello", 5), 5);
    EXPECT_TRUE(plat::FileClose(out));

    plat::FileHandle in =
        plat::FileOpen(Path("sub/note.txt").c_str(), plat::kGenericRead, plat::kOpenExisting);
    ASSERT_NE(in, plat::kInvalidFile);
    EXPECT_EQ(plat::FileGetSize(in), 5);
    EXPECT_EQ(ReadAll(in), "hello");
    // At the end of the file, a zero-length read with a null buffer answers 0, not the error
    // value.
    EXPECT_EQ(plat::FileRead(in, nullptr, 0), 0);
    EXPECT_TRUE(plat::FileClose(in));
}

TEST_F(PlatformFile, CreateAlwaysEmptiesAndOpenExistingKeeps) {
    std::string path = Path("data.bin");
    plat::FileHandle f = plat::FileOpen(path.c_str(), plat::kGenericWrite, plat::kCreateAlways);
    ASSERT_NE(f, plat::kInvalidFile);
    EXPECT_EQ(plat::FileWrite(f, "0123456789", 10), 10);
    plat::FileClose(f);

    // Open existing, seek and overwrite in the middle: the tail stays.
    f = plat::FileOpen(path.c_str(), plat::kGenericWrite, plat::kOpenExisting);
    ASSERT_NE(f, plat::kInvalidFile);
    EXPECT_TRUE(plat::FileSeek(f, 4));
    // Replaces the bytes at offsets 4 and 5, so "0123456789" becomes "0123ab6789".
    EXPECT_EQ(plat::FileWrite(f, "ab", 2), 2);
    plat::FileClose(f);
    f = plat::FileOpen(path.c_str(), plat::kGenericRead, plat::kOpenExisting);
    EXPECT_EQ(ReadAll(f), "0123ab6789");
    // Seeking past the end is allowed; reading there answers 0.
    EXPECT_TRUE(plat::FileSeek(f, 100));
    char c;
    EXPECT_EQ(plat::FileRead(f, &c, 1), 0);
    // A negative position is refused, unlike one past the end.
    EXPECT_FALSE(plat::FileSeek(f, -1));
    plat::FileClose(f);

    // Create always empties the existing file.
    f = plat::FileOpen(path.c_str(), plat::kGenericWrite, plat::kCreateAlways);
    EXPECT_EQ(plat::FileGetSize(f), 0);
    EXPECT_EQ(plat::FileWrite(f, "xy", 2), 2);
    plat::FileClose(f);
    f = plat::FileOpen(path.c_str(), plat::kGenericRead, plat::kOpenExisting);
    EXPECT_EQ(ReadAll(f), "xy");
    plat::FileClose(f);
}

TEST_F(PlatformFile, RefusedOpensAndClosedHandles) {
    EXPECT_EQ(plat::FileOpen(Path("missing").c_str(), plat::kGenericRead, plat::kOpenExisting),
              plat::kInvalidFile);
    // Read straight after the failed open, before another call can change the error number.
    EXPECT_EQ(plat::LastErrorNumber(), ENOENT);
    // Existing only: a missing file is not created.
    EXPECT_EQ(plat::FileOpen(Path("missing").c_str(), plat::kGenericWrite, plat::kOpenExisting),
              plat::kInvalidFile);
    // Asks the system directly, so the check does not lean on the calls being tested.
    EXPECT_NE(access(Path("missing").c_str(), F_OK), 0);
    // A folder is not a file, for reading or writing.
    EXPECT_EQ(plat::FileOpen(m_dir.c_str(), plat::kGenericRead, plat::kOpenExisting), plat::kInvalidFile);
    EXPECT_EQ(plat::LastErrorNumber(), EISDIR);
    EXPECT_EQ(plat::FileOpen(m_dir.c_str(), plat::kGenericWrite, plat::kCreateAlways), plat::kInvalidFile);
    // Unknown disposition, no access, null path.
    EXPECT_EQ(plat::FileOpen(Path("x").c_str(), plat::kGenericWrite, 4), plat::kInvalidFile);
    EXPECT_EQ(plat::FileOpen(Path("x").c_str(), 0, plat::kCreateAlways), plat::kInvalidFile);
    EXPECT_EQ(plat::FileOpen(nullptr, plat::kGenericRead, plat::kOpenExisting), plat::kInvalidFile);

    char c;
    EXPECT_FALSE(plat::FileClose(plat::kInvalidFile));
    EXPECT_EQ(plat::FileGetSize(plat::kInvalidFile), -1);
    EXPECT_FALSE(plat::FileSeek(plat::kInvalidFile, 0));
    // An invalid handle answers -1, which keeps it apart from the 0 of a file's end.
    EXPECT_EQ(plat::FileRead(plat::kInvalidFile, &c, 1), -1);
    EXPECT_EQ(plat::FileWrite(plat::kInvalidFile, &c, 1), -1);

    // Writing through a handle opened for reading fails.
    plat::FileHandle f = plat::FileOpen(Path("r").c_str(), plat::kGenericWrite, plat::kCreateAlways);
    // The file is made first so that the reading open succeeds and the failed write is due to the
    // handle's access alone.
    plat::FileClose(f);
    f = plat::FileOpen(Path("r").c_str(), plat::kGenericRead, plat::kOpenExisting);
    EXPECT_EQ(plat::FileWrite(f, "a", 1), -1);
    plat::FileClose(f);
}

} // namespace
