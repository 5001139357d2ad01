/*
 * Drives LwkFile through its two protocols: files on the local disk, and a tool link that
 * exchanges messages. Synchronous calls finish before they return, while threaded ones are
 * followed through the busy, done and error flags. A tool-link request ends once a matching reply
 * has been pushed and the file server's UpdateAll has run, so the link tests play the tool's side
 * themselves. Heap use is compared with a baseline from set-up, which is why files live in inner
 * scopes that close before the comparison.
 */
#include "common/lwk_file.h"

#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_file_server.h"
#include "common/lwk_pontivo.h"
#include "kernel/lwk_message.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Heaps, a current environment whose file server knows both protocols, and a scratch folder
// under the working directory named after the test.
class FileTest : public ::testing::Test {
protected:
    // The order matters: the environment must be current and know both protocols before a file is
    // opened. The baseline is read last so that it includes what the environment itself allocated.
    void SetUp() override {
        env = new LwkEnv(8, 0);
        ASSERT_FALSE(env->IsFailed());
        LwkSetEnv(env);
        ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
        ASSERT_EQ(env->GetFileServer()->AddProtocol(LwkFcpPontivoCreate, LwkFcpPontivoMatch), 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string("lwk_file_tmp_") + info->test_suite_name() + "_" + info->name();
        // A slash in a suite or test name, as parameterized tests have, would turn the one folder
        // into nested ones.
        for (char& c : dir) {
            if (c == '/') {
                c = '_';
            }
        }
        // Clears what an interrupted earlier run may have left, so each test starts with just an
        // empty data folder.
        fs::remove_all(dir);
        fs::create_directories(dir + "/data");
        baseline = heaps.BytesInUse();
    }
    void TearDown() override {
        LwkSetEnv(nullptr);
        delete env;
        fs::remove_all(dir);
    }

    void WriteFile(const std::string& path, const std::string& bytes) {
        // Binary mode keeps the bytes as given; text mode could translate line ends on some
        // platforms and change the sizes the tests compare.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Takes the length explicitly, so zero bytes in the data don't end the string early.
    static std::string Bytes(const void* p, uint32_t n) { return std::string(static_cast<const char*>(p), n); }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    std::string dir;
    uint32_t baseline = 0;
};

// Polls until the file is no longer busy; false after two seconds.
bool WaitIdle(LwkFile& file) {
    for (int i = 0; i < 2000 && file.IsBusy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asks once more after the loop, so a file that finished during the last sleep still counts as
    // idle.
    return !file.IsBusy();
}

} // namespace

TEST(LwkFcpSkipScheme, SkipsTheFilePrefixAndTheSeparatorsAfterIt) {
    const struct {
        const char* path;
        const char* used;
    } cases[] = {
        {"file:///data/x.bin", "data/x.bin"},
        {"file://data/x.bin", "data/x.bin"},
        {"file://\\/\\data\\x.bin", "data\\x.bin"},
        {"data/x.bin", "data/x.bin"},
        {"/abs/x.bin", "/abs/x.bin"},
        {"file:/data/x.bin", "file:/data/x.bin"},
        {"FILE:///data/x.bin", "FILE:///data/x.bin"},
        {"file://", ""},
    };
    // The prefix must match exactly, lower case and with two slashes. After it any run of "/" and
    // "\" is dropped, but a path without the prefix keeps its leading slash, as "/abs/x.bin" does.
    for (const auto& c : cases) {
        EXPECT_STREQ(LwkFcpSkipScheme(c.path), c.used) << c.path;
    }
    // Null passes through as null, so callers can check the result instead of the argument.
    EXPECT_EQ(LwkFcpSkipScheme(nullptr), nullptr);
}

TEST_F(FileTest, PathsOfEveryFormReadTheSameFile) {
    const std::string content = "\x01\x02payload\x00\xff";
    WriteFile(dir + "/data/x.bin", content);
    std::string back = dir;
    for (char& c : back) {
        if (c == '/') {
            c = '\\';
        }
    }
    const std::string paths[] = {
        dir + "/data/x.bin",
        "file:///" + dir + "/data/x.bin", // one more slash after the scheme
        "file://" + dir + "/data/x.bin",
        back + "\\data\\x.bin", // "\" separators
        "file://\\" + back + "\\data\\x.bin",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        LwkFile file(path.c_str());
        ASSERT_FALSE(file.HasError());
        EXPECT_NE(dynamic_cast<LwkFcpCurrent*>(file.GetProtocol()), nullptr);
        EXPECT_EQ(file.GetSize(), content.size());
        // A null buffer makes the file allocate and own one, and offset 0 with size 0 asks for the
        // whole file.
        ASSERT_TRUE(file.Read(nullptr, 0, 0));
        // The mask drops other flag bits; of these three exactly one may be set, so done also
        // means not busy and no error.
        EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_DONE);
        ASSERT_EQ(file.GetLoadedSize(), content.size());
        EXPECT_EQ(Bytes(file.GetData(), file.GetLoadedSize()), content);
    }
    // Directory and name are joined as they stand.
    LwkFile joined((dir + "/data/").c_str(), "x.bin");
    ASSERT_TRUE(joined.Read(nullptr, 0, 0));
    EXPECT_EQ(Bytes(joined.GetData(), joined.GetLoadedSize()), content);
    EXPECT_STREQ(joined.GetPath(), (dir + "/data/x.bin").c_str());
}

TEST_F(FileTest, FilesThatCannotOpenAnswerZeroEverywhere) {
    char buffer[4] = {};
    // Runs every operation on a file that has no protocol. The directory calls name a folder that
    // really exists, so their refusal comes from the file and not from the path; the checks on the
    // disk further down confirm nothing was removed or made.
    auto expect_inert = [&](LwkFile& file) {
        EXPECT_TRUE(file.HasError());
        EXPECT_EQ(file.GetProtocol(), nullptr);
        EXPECT_EQ(file.GetSize(), 0u);
        EXPECT_FALSE(file.Read(nullptr, 0, 0));
        EXPECT_FALSE(file.Read(buffer, 0, 4));
        EXPECT_FALSE(file.Write(buffer, 4));
        EXPECT_FALSE(file.ReadAsync(nullptr, 0, 0));
        EXPECT_FALSE(file.WriteAsync(buffer, 4));
        EXPECT_FALSE(file.GetSizeAsync());
        EXPECT_EQ(file.GetLoadedSize(), 0u);
        EXPECT_EQ(file.GetState(), 0);
        EXPECT_FALSE(file.MakeDirectory((dir + "/made").c_str()));
        EXPECT_EQ(file.Command(1), 0);
        EXPECT_FALSE(file.RemoveDirectory((dir + "/data").c_str()));
        EXPECT_FALSE(file.DeleteTree((dir + "/data").c_str()));
        EXPECT_EQ(file.GetData(), nullptr);
        EXPECT_EQ(file.GetExtension(), nullptr);
        EXPECT_FALSE(file.IsBusy());
    };
    const int open_before = env->GetFileServer()->GetOpenFileCount();
    {
        LwkFile empty("");
        LwkFile null_path(static_cast<const char*>(nullptr));
        LwkFile empty_join("", "");
        // Either half being null is enough to fail the join; the other half isn't used alone as a
        // path.
        LwkFile no_name(dir.c_str(), nullptr);
        LwkFile no_dir(nullptr, "x.bin");
        for (LwkFile* file : {&empty, &null_path, &empty_join, &no_name, &no_dir}) {
            expect_inert(*file);
        }
        // A file that failed to open isn't counted by the server, so it has no registration to
        // give back.
        EXPECT_EQ(env->GetFileServer()->GetOpenFileCount(), open_before);
    }
    EXPECT_TRUE(fs::exists(dir + "/data"));
    EXPECT_FALSE(fs::exists(dir + "/made"));

    // Without an environment nothing can be opened either.
    LwkSetEnv(nullptr);
    {
        // The path has a valid form, so only the absent environment can make this fail. The file
        // is also destroyed before the environment returns, which its destructor has to cope with.
        LwkFile orphan((dir + "/data/x.bin").c_str());
        expect_inert(orphan);
    }
    LwkSetEnv(env);
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

TEST_F(FileTest, FindProtocolPicksTheToolLinkOnlyForItsScheme) {
    LwkFileServer* server = env->GetFileServer();
    const struct {
        const char* path;
        LwkFcpFactory factory;
    } cases[] = {
        {"pontivo://fx/a.bin", LwkFcpPontivoCreate},
        {"pontivo://", LwkFcpPontivoCreate},
        {"pontivo:/fx/a.bin", LwkFcpCurrentCreate},
        {"PONTIVO://fx/a.bin", LwkFcpCurrentCreate},
        {"file:///data/x.bin", LwkFcpCurrentCreate},
        {"data/x.bin", LwkFcpCurrentCreate},
        {"", LwkFcpCurrentCreate},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server->FindProtocol(c.path), c.factory) << c.path;
    }
    EXPECT_EQ(LwkFcpPontivoMatch(nullptr), 0);

    // The file holds the protocol its path chose, registered with the server until it dies.
    const int open_before = server->GetOpenFileCount();
    {
        LwkFile tool("pontivo://fx/a.bin");
        // The file needn't exist: opening only picks and registers a protocol, and the disk is
        // touched by the first operation.
        LwkFile local((dir + "/data/none.bin").c_str());
        EXPECT_NE(dynamic_cast<LwkFcpPontivo*>(tool.GetProtocol()), nullptr);
        EXPECT_NE(dynamic_cast<LwkFcpCurrent*>(local.GetProtocol()), nullptr);
        EXPECT_EQ(tool.GetProtocol()->GetTag(), LWK_TAG('L', 'K', 'F', 'B'));
        EXPECT_EQ(tool.GetProtocol()->GetFlags(), 0x0C);
        EXPECT_EQ(tool.GetTag(), LWK_TAG('L', 'W', 'F', 'L'));
        EXPECT_EQ(server->GetOpenFileCount(), open_before + 2);
        // Two open files must not share a registration, or closing one would drop the other from
        // the server.
        EXPECT_NE(tool.GetRegistration(), local.GetRegistration());
    }
    EXPECT_EQ(server->GetOpenFileCount(), open_before);
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

TEST_F(FileTest, GetExtensionTakesTheTextAfterTheLastDotPastTheFirstCharacter) {
    const struct {
        const char* path;
        const char* extension; // null for none
    } cases[] = {
        {".bin", nullptr},
        {"noext", nullptr},
        {"dir.txt/name", "txt/name"},
        {"a/b.tar.gz", "gz"},
        {"x.y", "y"},
        {"a.", ""},
        {"..", ""},
    };
    // A dot at index 0 doesn't count, so ".bin" has no extension, but ".." has its last dot at
    // index 1 and gives an empty one. Separators aren't considered: "dir.txt/name" answers
    // "txt/name".
    for (const auto& c : cases) {
        LwkFile file(c.path); // opening touches no disk
        ASSERT_FALSE(file.HasError()) << c.path;
        if (c.extension == nullptr) {
            EXPECT_EQ(file.GetExtension(), nullptr) << c.path;
        } else {
            EXPECT_STREQ(file.GetExtension(), c.extension) << c.path;
        }
    }
}

TEST_F(FileTest, ReadsTakeTheWholeFileOrTheRangeAskedAndFailOnShortOrEmptyFiles) {
    const std::string content = "0123456789";
    WriteFile(dir + "/data/ten.bin", content);
    WriteFile(dir + "/data/empty.bin", "");
    const struct {
        const char* name;
        uint32_t offset;
        uint32_t size;
        bool caller_buffer;
        bool ok;
        const char* expected;
    } cases[] = {
        {"ten.bin", 0, 0, false, true, "0123456789"},
        {"ten.bin", 0, 0, true, true, "0123456789"},
        {"ten.bin", 2, 3, false, true, "234"},
        {"ten.bin", 7, 3, true, true, "789"},
        {"ten.bin", 8, 3, false, false, nullptr}, // past the end
        {"ten.bin", 3, 0, false, false, nullptr}, // size 0 means the file's length from the offset
        {"empty.bin", 0, 0, false, false, nullptr},
        {"missing.bin", 0, 0, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(c.offset) + "+" + std::to_string(c.size));
        LwkFile file((dir + "/data/" + c.name).c_str());
        char buffer[16];
        // The filler shows how far a read wrote: after the 3 bytes "789", buffer[3] must still be
        // '#'.
        std::memset(buffer, '#', sizeof(buffer));
        // A range that passes the end fails outright and isn't shortened: offset 8 with size 3
        // would need 11 bytes of a 10-byte file. Offset 3 with size 0 asks for 10 bytes from there
        // and fails the same way.
        ASSERT_EQ(file.Read(c.caller_buffer ? buffer : nullptr, c.offset, c.size), c.ok);
        if (!c.ok) {
            EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_ERROR);
            EXPECT_EQ(file.GetData(), nullptr);
            EXPECT_EQ(file.GetLoadedSize(), 0u);
            EXPECT_FALSE(file.Read(nullptr, 0, 0)); // an errored file stays inert
            continue;
        }
        const std::string expected = c.expected;
        ASSERT_EQ(file.GetLoadedSize(), expected.size());
        if (c.caller_buffer) {
            // With the caller's buffer the file owns no data and GetData() stays null, although
            // GetLoadedSize() still tells how many bytes arrived.
            EXPECT_EQ(file.GetData(), nullptr);
            EXPECT_EQ(std::string(buffer, expected.size()), expected);
            EXPECT_EQ(buffer[expected.size()], '#');
        } else {
            EXPECT_EQ(Bytes(file.GetData(), file.GetLoadedSize()), expected);
        }
    }
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

TEST_F(FileTest, ALaterReadReplacesTheLoadedBufferAndTheFileFreesIt) {
    WriteFile(dir + "/data/ten.bin", "0123456789");
    {
        LwkFile file((dir + "/data/ten.bin").c_str());
        ASSERT_TRUE(file.Read(nullptr, 0, 0));
        const uint32_t after_first = heaps.BytesInUse();
        ASSERT_TRUE(file.Read(nullptr, 4, 2));
        EXPECT_EQ(Bytes(file.GetData(), 2), "45");
        // The second read needs 2 bytes where the first took 10, so heap use could only have grown
        // if the old buffer had been kept.
        EXPECT_LE(heaps.BytesInUse(), after_first);
    }
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

TEST_F(FileTest, WriteAndSizeQueries) {
    const std::string path = dir + "/data/out.bin";
    {
        LwkFile file(path.c_str());
        EXPECT_EQ(file.GetSize(), 0u); // missing: 0 without the error flag
        EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_DONE);
        ASSERT_TRUE(file.Write("abcdef", 6));
        EXPECT_TRUE(file.IsDone());
        // The earlier answer of 0 for the missing file wasn't kept, so the size is looked up again
        // now that the file exists.
        EXPECT_EQ(file.GetSize(), 6u);
        ASSERT_TRUE(file.Write("xy", 2)); // replaces the content
        EXPECT_EQ(file.GetSize(), 6u);   // the first size stays cached
        // The whole-file read goes by the length on disk and not by the cached 6, so it loads just
        // the 2 bytes "xy".
        ASSERT_TRUE(file.Read(nullptr, 0, 0));
        EXPECT_EQ(Bytes(file.GetData(), file.GetLoadedSize()), "xy");
    }
    LwkFile nowhere((dir + "/no/such/dir/out.bin").c_str());
    // Writing creates a file but not the folders above it.
    EXPECT_FALSE(nowhere.Write("abc", 3));
    EXPECT_TRUE(nowhere.HasError());
    EXPECT_FALSE(nowhere.IsBusy());
}

TEST_F(FileTest, DirectoryOperationsAndTreeDeletion) {
    fs::create_directories(dir + "/a/b/c");
    WriteFile(dir + "/a/b/c/deep.bin", "x");
    WriteFile(dir + "/a/b/top.bin", "y");
    WriteFile(dir + "/a/keep.bin", "z");
    // The file only lends its protocol to the directory calls, which work on the paths passed to
    // them and not on the file's own.
    LwkFile file((dir + "/a/keep.bin").c_str());

    ASSERT_TRUE(file.DeleteTree((dir + "/a/b/").c_str())); // one trailing separator is dropped
    EXPECT_FALSE(fs::exists(dir + "/a/b"));
    EXPECT_TRUE(fs::exists(dir + "/a/keep.bin"));
    EXPECT_FALSE(file.DeleteTree((dir + "/a/b").c_str())); // nothing left to delete
    // Empty text, a bare scheme, the root and null must all be refused, so that a path with
    // nothing left in it can't start a recursive delete.
    EXPECT_FALSE(file.DeleteTree(""));
    EXPECT_FALSE(file.DeleteTree("file://"));
    EXPECT_FALSE(file.DeleteTree("/"));
    EXPECT_FALSE(file.DeleteTree(nullptr));

    const std::string made = dir + "/a/made";
    EXPECT_TRUE(file.MakeDirectory(made.c_str()));
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_FALSE(file.MakeDirectory(made.c_str()));                      // exists already
    EXPECT_FALSE(file.MakeDirectory((dir + "/a/x/y").c_str()));          // one level only
    EXPECT_TRUE(file.MakeDirectory(("file:///" + made + "/sub").c_str())); // scheme skipped
    EXPECT_FALSE(file.RemoveDirectory(made.c_str()));                    // not empty
    EXPECT_TRUE(file.RemoveDirectory((made + "/sub").c_str()));
    EXPECT_TRUE(file.RemoveDirectory(made.c_str()));
    // A plain file is refused, and the check on keep.bin below makes sure it wasn't deleted
    // instead.
    EXPECT_FALSE(file.RemoveDirectory((dir + "/a/keep.bin").c_str())); // a file
    EXPECT_FALSE(file.RemoveDirectory(made.c_str()));
    EXPECT_TRUE(fs::exists(dir + "/a/keep.bin"));
    EXPECT_FALSE(file.HasError()); // directory operations do not touch the file's flags

    // A "\"-separated tree path is the same tree.
    fs::create_directories(dir + "/a/w/v");
    // The trailing "\" is dropped just as "/" was above, and the separators inside the path are
    // accepted too.
    std::string back = dir + "\\a\\w\\";
    EXPECT_TRUE(file.DeleteTree(back.c_str()));
    EXPECT_FALSE(fs::exists(dir + "/a/w"));
}

// ---- threaded operations ---------------------------------------------------------------------

namespace {

// A heap that holds every allocation until the test opens its gate, then forwards to a real heap:
// it keeps a worker inside its operation for as long as the test needs.
class GateHeap : public LwkHeap {
public:
    // The base gets no memory of its own; each block comes from the target heap and goes back to
    // it.
    explicit GateHeap(LwkHeap& target) : LwkHeap(nullptr, 0, 0), m_target(target) {}
    void Open() {
        // The flag changes under the mutex the waiters use, so a worker can't check it, miss the
        // notification and then sleep for good. The gate stays open afterwards and later
        // allocations pass straight through.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // This and the two overloads below lead to the full AllocAligned, so one gate covers every
    // form of allocation.
    void* Alloc(size_t size) override { return AllocAligned(size, 0, nullptr, 0); }
    void* Alloc(size_t size, const char* file, int line) override { return AllocAligned(size, 0, file, line); }
    void* AllocAligned(size_t size, uint32_t alignment) override { return AllocAligned(size, alignment, nullptr, 0); }
    void* AllocAligned(size_t size, uint32_t alignment, const char* file, int line) override {
        // Set before the wait begins, so a test that sees it knows a worker has reached its
        // allocation. It is not reset afterwards.
        m_waiting = true;
        std::unique_lock<std::mutex> hold(m_mutex);
        // The predicate covers spurious wake-ups as well as a gate that was opened before the
        // worker arrived.
        m_cv.wait(hold, [&] { return m_open; });
        return m_target.AllocAligned(size, alignment, file, line);
    }
    // Freeing isn't gated: a block can be returned at any time without the test having to open
    // anything.
    int Free(void* p) override { return m_target.Free(p); }
    int Free(void* p, const char* file, int line) override { return m_target.Free(p, file, line); }
    bool Waiting() const { return m_waiting; }

private:
    LwkHeap& m_target;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    // Atomic because the test polls it without taking the mutex.
    std::atomic<bool> m_waiting{false};
};

} // namespace

TEST_F(FileTest, ThreadedReadIsObservedThroughBusyAndDoneAndRefusesASecondOperation) {
    const std::string content(3000, 'q');
    WriteFile(dir + "/data/big.bin", content);
    GateHeap gate(heaps.heap()); // outlives the file, whose loaded buffer it hands back
    LwkFile file((dir + "/data/big.bin").c_str());

    LwkWorkHeap = &gate; // taken by the operation as it starts
    // The null buffer matters: it makes the worker allocate, and only an allocation can stop it at
    // the gate.
    ASSERT_TRUE(file.ReadAsync(nullptr, 0, 0));
    // Put back at once, since an allocation by this thread through the gate would block the one
    // thread that is going to open it.
    LwkWorkHeap = &heaps.heap();
    while (!gate.Waiting()) {
        std::this_thread::yield();
    }
    // Held inside the read.
    EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_BUSY);
    // Neither buffer nor size shows while the worker is still inside the read.
    EXPECT_EQ(file.GetData(), nullptr);
    EXPECT_EQ(file.GetLoadedSize(), 0u);
    char buffer[8];
    EXPECT_FALSE(file.ReadAsync(nullptr, 0, 0));
    EXPECT_FALSE(file.ReadAsync(buffer, 0, 8));
    EXPECT_FALSE(file.GetSizeAsync());
    EXPECT_FALSE(file.WriteAsync("abc", 3));
    EXPECT_FALSE(file.Read(buffer, 0, 8)); // nor does a synchronous one run beside it
    EXPECT_FALSE(file.Write("abc", 3));
    EXPECT_EQ(file.GetSize(), 0u);
    // The refused calls must leave the running operation's flags alone: still busy, with no error
    // set on their account.
    EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_BUSY);

    gate.Open();
    ASSERT_TRUE(WaitIdle(file));
    EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_DONE);
    ASSERT_EQ(file.GetLoadedSize(), content.size());
    EXPECT_EQ(Bytes(file.GetData(), file.GetLoadedSize()), content);

    // Once done, the next threaded operations start.
    ASSERT_TRUE(file.GetSizeAsync());
    ASSERT_TRUE(WaitIdle(file));
    EXPECT_EQ(file.GetLoadedSize(), content.size());
    ASSERT_TRUE(file.ReadAsync(buffer, 10, 8));
    // The worker writes straight into the caller's buffer, so the buffer has to stay alive and
    // unread until the file is idle.
    ASSERT_TRUE(WaitIdle(file));
    EXPECT_EQ(std::string(buffer, 8), "qqqqqqqq");
    EXPECT_TRUE(file.IsDone());
}

TEST_F(FileTest, ThreadedWriteAndFailuresEndWithTheFlags) {
    const std::string path = dir + "/data/async.bin";
    {
        LwkFile file(path.c_str());
        ASSERT_TRUE(file.WriteAsync("threaded", 8));
        ASSERT_TRUE(WaitIdle(file));
        EXPECT_TRUE(file.IsDone());
        ASSERT_TRUE(file.Read(nullptr, 0, 0));
        EXPECT_EQ(Bytes(file.GetData(), file.GetLoadedSize()), "threaded");
    }
    LwkFile missing((dir + "/data/missing.bin").c_str());
    // Starting succeeds even though the file doesn't exist: the call only reports that the work
    // began, and the failure appears in the flags once the worker ends.
    ASSERT_TRUE(missing.ReadAsync(nullptr, 0, 0));
    ASSERT_TRUE(WaitIdle(missing));
    EXPECT_EQ(missing.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_ERROR);
    EXPECT_FALSE(missing.ReadAsync(nullptr, 0, 0));
}

TEST_F(FileTest, DestroyingABusyFileWaitsForItsWorker) {
    WriteFile(dir + "/data/x.bin", std::string(100, 'x'));
    // The gate and the opener thread are declared outside the file's scope because the file's
    // destructor needs both while it waits for its worker.
    GateHeap gate(heaps.heap());
    std::thread opener;
    {
        LwkFile file((dir + "/data/x.bin").c_str());
        LwkWorkHeap = &gate;
        ASSERT_TRUE(file.ReadAsync(nullptr, 0, 0));
        LwkWorkHeap = &heaps.heap();
        while (!gate.Waiting()) {
            std::this_thread::yield();
        }
        // The destructor at the end of this scope blocks until the worker finishes, so another
        // thread has to open the gate. The 20 ms delay gives the destructor time to start while
        // the worker is still held.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.Open();
        });
    }
    // Must come before the gate is destroyed, since the opener uses it, and a std::thread that is
    // still joinable when destroyed ends the program.
    opener.join();
    // The destructor joined the worker, which freed nothing late: every block is back.
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

// ---- the tool-link protocol -------------------------------------------------------------------

namespace {

std::string Encode(const std::string& bytes) {
    std::string text;
    for (unsigned char b : bytes) {
        // High half first, each half plus one, so the characters run from 1 to 16 and no zero can
        // end the text early. The byte 0xAB becomes 11 and 12, and 0x00 becomes 1 and 1.
        text += char((b >> 4) + 1);
        text += char((b & 0x0F) + 1);
    }
    return text;
}

class PontivoTest : public FileTest {
protected:
    void SetUp() override {
        // The environment has to exist before a link can be set on it. The baseline is taken in
        // here too, so it doesn't include the link.
        FileTest::SetUp();
        NewLink();
    }
    void TearDown() override {
        // The reverse of SetUp: the link is detached while the environment is still alive.
        DropLink();
        FileTest::TearDown();
    }
    // Messages keep their values in the link's blocks: a heap count is compared once the link
    // that held them is gone.
    void NewLink() {
        link = new LwkPontivo(8, 8);
        ASSERT_FALSE(link->IsFailed());
        env->SetLink(link);
    }
    void DropLink() {
        // Detached before the delete, so the environment doesn't hold a pointer to a link that is
        // gone.
        env->SetLink(nullptr);
        delete link;
        link = nullptr;
    }
    // The tool's side: the next request the framework sent, released.
    LwkMessageBlock* TakeRequest(int32_t id, const char* path) {
        // The search starts at the front of the buffer, so the first request found is the one
        // checked.
        int32_t position = 0;
        LwkMessageBlock* m = link->GetSendBuffer()->FindMessage(LWK_PONTIVO_KIND_SEND, &position);
        if (m == nullptr) {
            ADD_FAILURE() << "no request";
            return nullptr;
        }
        EXPECT_EQ(m->GetWordA(), id);
        EXPECT_EQ(m->GetWordB(), 9);
        EXPECT_STREQ(m->GetValue(0).GetString(), path);
        for (int k = 1; k < 5; ++k) {
            EXPECT_EQ(m->GetValue(k).GetInt(), 0);
        }
        // Releasing takes the message out of later searches, which lets a test show that nothing
        // else was sent. The pointer returned after this says only that a request was found.
        link->GetSendBuffer()->ReleaseMessage(m);
        return m;
    }
    // The second value carries the answer, a number for a size reply or encoded text for a data
    // reply. The third is the length of that text in characters, and 0 for a size.
    void Reply(int32_t id, const char* path, const LwVariant& second, int32_t third) {
        const LwVariant zero(int32_t(0));
        ASSERT_TRUE(link->GetReceiveBuffer()->PushMessage(LWK_PONTIVO_KIND_REPLY, id, 0, LwVariant(path), second,
                                                          LwVariant(third), zero, zero));
    }
    int PendingReplies() {
        int n = 0;
        int32_t position = 0;
        while (link->GetReceiveBuffer()->FindMessage(LWK_PONTIVO_KIND_REPLY, &position) != nullptr) {
            ++n;
            // FindMessage leaves the position at its find, so the search has to move on by one or
            // it would count the same message for ever. Nothing is released, so counting doesn't
            // change the buffer.
            ++position;
        }
        return n;
    }

    LwkPontivo* link = nullptr;
};

} // namespace

TEST_F(PontivoTest, SizeThenDataRequestAnsweredByTheTool) {
    const char* path = "pontivo://fx/a.bin";
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once.
    const std::string bytes("\x00\x01\x7f\x80\xab\xff", 6);
    {
        LwkFile file(path);
        auto* protocol = dynamic_cast<LwkFcpPontivo*>(file.GetProtocol());
        ASSERT_NE(protocol, nullptr);
        EXPECT_EQ(protocol->GetLink(), link);
        EXPECT_EQ(file.GetSize(), 0u); // no synchronous operations
        EXPECT_FALSE(file.Read(nullptr, 0, 0));

        ASSERT_TRUE(file.GetSizeAsync());
        // The refused calls must not send either: the single request is taken below and the next
        // search finds nothing.
        EXPECT_FALSE(file.GetSizeAsync()); // busy: nothing more is sent
        EXPECT_FALSE(file.ReadAsync(nullptr, 0, 0));
        TakeRequest(LWK_PONTIVO_SIZE_REQUEST, path);
        int32_t position = 0;
        EXPECT_EQ(link->GetSendBuffer()->FindMessage(LWK_PONTIVO_KIND_SEND, &position), nullptr);
        EXPECT_EQ(protocol->GetRequestState(), LwkFcpPontivo::STATE_SIZE);

        // An update without a reply leaves the request open.
        env->GetFileServer()->UpdateAll(); // nothing to read yet
        EXPECT_TRUE(file.IsBusy());
        // Replies for another file and of another kind are left where they are.
        Reply(LWK_PONTIVO_SIZE_REPLY, "pontivo://fx/other.bin", LwVariant(int32_t(99)), 0);
        // Has the right path but answers a data request, while the file is waiting for a size. The
        // count 4 is two characters for each of the 2 bytes in "zz".
        Reply(LWK_PONTIVO_DATA_REPLY, path, LwVariant(Encode("zz").c_str()), 4);
        Reply(LWK_PONTIVO_SIZE_REPLY, path, LwVariant(int32_t(6)), 0);
        env->GetFileServer()->UpdateAll();
        EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_DONE);
        EXPECT_EQ(file.GetLoadedSize(), 6u);
        // Only the matching reply was consumed; the one for another path and the one of another
        // kind are still waiting.
        EXPECT_EQ(PendingReplies(), 2);
        // Needed before the next read: the stale data reply bears this file's path and could be
        // taken as its answer.
        link->GetReceiveBuffer()->ClearMessages();

        // With no buffer given, the file allocates one from the 6 bytes the size reply announced.
        // The offset 123 isn't sent, as TakeRequest finds the values after the path all zero.
        ASSERT_TRUE(file.ReadAsync(nullptr, 123, 0));
        TakeRequest(LWK_PONTIVO_DATA_REQUEST, path);
        Reply(LWK_PONTIVO_DATA_REPLY, path, LwVariant(Encode(bytes).c_str()), int32_t(2 * bytes.size()));
        env->GetFileServer()->UpdateAll();
        EXPECT_TRUE(file.IsDone());
        EXPECT_EQ(protocol->GetRequestState(), LwkFcpPontivo::STATE_NONE);
        ASSERT_NE(file.GetData(), nullptr);
        EXPECT_EQ(Bytes(file.GetData(), 6), bytes);
        EXPECT_EQ(PendingReplies(), 0);

        // No request goes out, so no reply can end this write and the file is still busy when the
        // scope destroys it. The destructor must not wait for an answer.
        ASSERT_TRUE(file.WriteAsync("x", 1)); // busy without a request
        EXPECT_FALSE(file.WriteAsync("x", 1));
        EXPECT_TRUE(file.IsBusy());
        position = 0;
        EXPECT_EQ(link->GetSendBuffer()->FindMessage(LWK_PONTIVO_KIND_SEND, &position), nullptr);
    }
    // The messages pushed above keep values in the link's blocks, so the heap only returns to the
    // baseline once the link is gone.
    DropLink();
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

TEST_F(PontivoTest, DataRepliesDecodeNoMoreThanTheTextAndTheBufferHold) {
    const char* path = "pontivo://fx/b.bin";
    const std::string four("\x12\x34\x56\x78", 4);
    const struct {
        const char* what;
        int32_t buffer_size;   // -1: no caller buffer
        int32_t size_reply;    // loaded size from a size reply first; -1: none
        std::string text;
        int32_t count;
        std::string expected;  // bytes of the buffer after the reply ('#' untouched)
    } cases[] = {
        {"exact", 8, -1, Encode(four), 8, four + "####"},
        {"count passes the text", 8, -1, Encode(four), 1000, four + "####"},
        {"odd text", 8, -1, Encode(four).substr(0, 7), 8, four.substr(0, 3) + "#####"},
        {"odd count", 8, -1, Encode(four), 7, four.substr(0, 3) + "#####"},
        {"small buffer", 2, -1, Encode(four), 8, four.substr(0, 2) + "######"},
        {"empty text", 8, -1, "", 8, "########"},
        {"negative count", 8, -1, Encode(four), -8, "########"},
        {"loaded buffer", -1, 6, Encode(four), 1000, four + std::string(2, '\0')},
        {"loaded buffer cut", -1, 3, Encode(four), 8, four.substr(0, 3)},
        {"no size known", -1, -1, Encode(four), 8, ""},
    };
    // Each case builds a link of its own and drops it again, so the heap can be compared after
    // every case and not just at the end.
    DropLink();
    // The bytes decoded are the least of three limits: whole pairs in the text, whole pairs in the
    // count, and room in the buffer. Seven characters give 3 bytes, a count of 1000 with eight
    // characters gives 4, and a 2-byte buffer takes 2. Empty text or a negative count decodes
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewLink();
        {
            LwkFile file(path);
            // The size reply has to come before the read, because without a caller's buffer it
            // sets how much the file allocates.
            if (c.size_reply >= 0) {
                ASSERT_TRUE(file.GetSizeAsync());
                TakeRequest(LWK_PONTIVO_SIZE_REQUEST, path);
                Reply(LWK_PONTIVO_SIZE_REPLY, path, LwVariant(c.size_reply), 0);
                env->GetFileServer()->UpdateAll();
                ASSERT_TRUE(file.IsDone());
            }
            char buffer[8];
            std::memset(buffer, '#', sizeof(buffer));
            // Without a caller's buffer the size passed is -1 turned into a huge unsigned value.
            // It mustn't matter: the loaded size from the size reply decides, 6 or 3 bytes in
            // these cases.
            ASSERT_TRUE(file.ReadAsync(c.buffer_size >= 0 ? buffer : nullptr, 0, uint32_t(c.buffer_size)));
            TakeRequest(LWK_PONTIVO_DATA_REQUEST, path);
            Reply(LWK_PONTIVO_DATA_REPLY, path, LwVariant(c.text.c_str()), c.count);
            env->GetFileServer()->UpdateAll();
            // Every case ends as done without an error, even when nothing could be decoded or
            // stored.
            EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_DONE);
            EXPECT_EQ(PendingReplies(), 0);
            if (c.buffer_size >= 0) {
                EXPECT_EQ(std::string(buffer, 8), c.expected);
            } else if (c.expected.empty()) {
                // With neither a buffer nor a known size there is nowhere to decode to: the reply
                // is consumed and no data is made.
                EXPECT_EQ(file.GetData(), nullptr);
            } else {
                ASSERT_NE(file.GetData(), nullptr);
                // The loaded size is that of the buffer and not of the decoded part: four decoded
                // bytes in a buffer of 6 still answer 6, with the last two bytes zero.
                EXPECT_EQ(file.GetLoadedSize(), c.expected.size());
                EXPECT_EQ(Bytes(file.GetData(), uint32_t(c.expected.size())), c.expected);
            }
        }
        DropLink();
        EXPECT_EQ(heaps.BytesInUse(), baseline);
    }
}

TEST_F(PontivoTest, WithoutALinkRequestsStayBusy) {
    // Only detaches the link; the fixture still holds the pointer and deletes it in TearDown.
    env->SetLink(nullptr);
    LwkFile file("pontivo://fx/a.bin");
    EXPECT_EQ(file.GetSize(), 0u);
    // Answers true although there is no link to send through. The file just turns busy, an update
    // doesn't end that, and further requests are refused.
    ASSERT_TRUE(file.GetSizeAsync());
    env->GetFileServer()->UpdateAll();
    EXPECT_TRUE(file.IsBusy());
    EXPECT_FALSE(file.ReadAsync(nullptr, 0, 0));
}
