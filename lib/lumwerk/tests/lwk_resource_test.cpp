/*
 * Drives a resource server that reads queued files in the background and files them under a number
 * and a group, and a registry that publishes caller-owned blocks by number or name. Enqueue only
 * queues a path; repeated Update calls then open one file, and once its read has ended file or
 * drop it before the next is opened. The tests wait for the read between updates, which makes the
 * order of steps predictable. Blocks handed in by a caller are filed without a copy and stay the
 * caller's, while loaded file data belongs to the server. Heap byte counts taken before and after
 * each test body show whether everything owned was freed.
 */
#include "common/lwk_data_transfer.h"
#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_resource.h"

#include "lwk_test_heap.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A current environment whose file server reads local files, and a scratch folder under the
// working directory that is removed again afterwards.
class ResourceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test works in a folder named after itself, so files of one test cannot be found by
        // another. Removing the folder first clears what an interrupted run may have left.
        folder = fs::path("lwk_resource_test_tmp") / info->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        env = new LwkEnv(8, 0);
        ASSERT_NE(env, nullptr);
        LwkSetEnv(env);
        ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
        // Taken once the environment and its file server exist, so their standing blocks are part
        // of the number that each test has to return to.
        before = heap.BytesInUse();
    }
    void TearDown() override {
        // The current environment is cleared before the object is deleted, so the global pointer
        // does not outlive it.
        LwkSetEnv(nullptr);
        delete env;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove(folder.parent_path(), ignored); // only once the last test's folder is gone
    }

    std::string WriteFile(const std::string& name, const std::string& content) {
        fs::path path = folder / name;
        // Binary mode keeps the bytes and the size exact. The temporary stream closes at the end
        // of the statement, so the file is complete on disk before its path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    // Only builds the path; no file is created, so opening or reading it has to fail.
    std::string Missing(const std::string& name) { return (folder / name).string(); }

    // As a member, the heap exists before SetUp runs and is destroyed after TearDown, so it
    // outlives the environment.
    lwktest::ScopedHeaps heap;
    LwkEnv* env = nullptr;
    fs::path folder;
    uint32_t before = 0;
};

// Waits (bounded) for the read of the server's current file to end.
void WaitForRead(const LwkResourceServer& server) {
    LwkFile* file = server.GetCurrentFile();
    // With no current file the loop is skipped. Otherwise it polls up to 5000 times with a sleep
    // of at least 1 ms, so a stuck read is given about five seconds or more before the check below
    // fails.
    for (int i = 0; file != nullptr && file->IsBusy() && i < 5000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An ASSERT in a helper returns from the helper only, so the calling test carries on after
    // this failure.
    ASSERT_TRUE(file == nullptr || !file->IsBusy()) << "read did not finish";
}

// The length comes from size and not from a terminator, because file contents carry none. A null
// block becomes a visible word, which keeps it apart from an empty text in the comparisons.
std::string Text(const void* data, uint32_t size) {
    return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string("<null>");
}

// Counts the captured pieces that contain the text, not its occurrences: a piece with the path in
// it twice still adds 1.
int Mentions(const oxtest::DebugCapture& capture, const std::string& text) {
    int count = 0;
    for (const std::string& piece : capture.Pieces()) {
        count += piece.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

} // namespace

// Each update that does not find a read still running is described by what it did: "open x",
// "file x" (filed under its number), "drop x" (given up), "wait" (delay) and " idle" when it
// cleared the pending flag.
TEST_F(ResourceServerTest, QueueOpensFilesOneAtATimeAndDropsFilesThatCannotBeRead) {
    struct Source {
        const char* name;
        const char* content; // null: no such file
    };
    struct Case {
        const char* what;
        std::vector<Source> sources;
        std::vector<std::string> trace;
    };
    const std::vector<Case> cases = {
        {"two files",
         {{"a.bin", "first file"}, {"b.bin", "second"}},
         {"open a.bin", "file a.bin", "open b.bin", "file b.bin idle"}},
        {"missing file between two",
         {{"a.bin", "AAAA"}, {"gone.bin", nullptr}, {"c.bin", "CC"}},
         {"open a.bin", "file a.bin", "open gone.bin", "drop gone.bin", "open c.bin", "file c.bin idle"}},
        {"empty file last", {{"a.bin", "x"}, {"empty.bin", ""}}, {"open a.bin", "file a.bin", "open empty.bin",
                                                                 "drop empty.bin idle"}},
        {"only a missing file", {{"none.bin", nullptr}}, {"open none.bin", "drop none.bin idle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oxtest::DebugCapture capture;
        {
            LwkResourceServer server;
            EXPECT_EQ(server.GetTag(), LWK_TAG('L', 'K', 'R', 'S'));
            EXPECT_EQ(server.GetFlags(), 0x0C);
            std::vector<std::string> paths;
            // Its value does not matter. The address is passed with each request of the case, and
            // IsPending is asked about that same address.
            int tag = 0;
            for (size_t i = 0; i < c.sources.size(); ++i) {
                const Source& s = c.sources[i];
                paths.push_back(s.content ? WriteFile(s.name, s.content) : Missing(s.name));
                // Numbers start at 1, so the source at index 0 is looked up later as number 1, in
                // group 4.
                ASSERT_TRUE(server.Enqueue(uint32_t(i + 1), paths.back().c_str(), &tag, 4));
            }
            EXPECT_NE(server.GetFlags() & LWK_RESOURCE_PENDING, 0);
            EXPECT_TRUE(server.IsPending(&tag));

            std::vector<std::string> trace;
            // The longest case needs six updates; the limit of 20 ends the loop if the server
            // fails to clear its pending flag.
            for (int step = 0; step < 20 && (server.GetFlags() & LWK_RESOURCE_PENDING) != 0; ++step) {
                // With the read over before each Update, every update does a visible step and the
                // trace does not depend on disk speed.
                WaitForRead(server);
                LwkFile* had = server.GetCurrentFile();
                // The name is copied out before Update, since that call lets go of the current
                // file. Afterwards the old pointer is only tested for null.
                std::string had_name = had ? fs::path(had->GetPath()).filename().string() : "";
                server.Update();
                std::string line;
                if (had != nullptr) {
                    size_t index = 0;
                    // Turns the file name back into its request number: c.bin as the third path
                    // stops at index 2 and is looked up as number 3. The loop stops at the last
                    // path even if no name matches.
                    while (index + 1 < paths.size() && fs::path(paths[index]).filename() != had_name) {
                        ++index;
                    }
                    bool filed = server.Find(uint32_t(index + 1), nullptr, 4) != nullptr;
                    line = (filed ? "file " : "drop ") + had_name;
                    // An update that files or drops a file does not open the next one too, which
                    // is why the expected traces alternate between an open and its outcome.
                    EXPECT_EQ(server.GetCurrentFile(), nullptr);
                } else if (server.GetCurrentFile() != nullptr) {
                    line = "open " + fs::path(server.GetCurrentFile()->GetPath()).filename().string();
                } else {
                    line = "wait";
                }
                // The flag falls in the same update that deals with the last file, so "idle" is
                // joined to that line, as in "file b.bin idle", and does not get a step of its
                // own.
                if ((server.GetFlags() & LWK_RESOURCE_PENDING) == 0) {
                    line += " idle";
                }
                trace.push_back(line);
            }
            EXPECT_EQ(trace, c.trace);
            EXPECT_FALSE(server.IsPending(&tag));

            for (size_t i = 0; i < c.sources.size(); ++i) {
                const Source& s = c.sources[i];
                uint32_t size = 0;
                void* data = server.Find(uint32_t(i + 1), &size, 4);
                // A file of zero length is treated like a missing one: it is dropped, logged and
                // not found under its number.
                bool readable = s.content != nullptr && s.content[0] != '\0';
                EXPECT_EQ(Text(data, size), readable ? std::string(s.content) : "<null>") << s.name;
                // A filed file is named by its path; a dropped one is logged once by its path.
                EXPECT_EQ(server.FindByName(paths[i].c_str(), nullptr), data) << s.name;
                EXPECT_EQ(Mentions(capture, paths[i]), readable ? 0 : 1) << s.name;
            }
            EXPECT_EQ(server.Find(1, nullptr, 0), nullptr); // filed under the request's group only
        }
        // Checked after the server's scope has closed, so entries, queue and file buffers must
        // have been given back by its destructor.
        EXPECT_EQ(heap.BytesInUse(), before);
    }
}

TEST_F(ResourceServerTest, EnqueueRefusesANullPathAndLeavesTheServerIdle) {
    LwkResourceServer server;
    EXPECT_FALSE(server.Enqueue(1, nullptr, nullptr, 0));
    EXPECT_EQ(server.GetFlags() & LWK_RESOURCE_PENDING, 0);
    // An update with an empty queue has to do nothing: no file is opened and no block stays
    // allocated.
    server.Update();
    EXPECT_EQ(server.GetCurrentFile(), nullptr);
    EXPECT_EQ(heap.BytesInUse(), before);
}

// Deleting the server while a read runs waits for the worker and frees the queue, the file and
// the entries already filed; a loaded entry that is filed over frees the server's copy.
TEST_F(ResourceServerTest, ClearAndRefilingFreeEverythingTheServerOwns) {
    std::string a = WriteFile("a.bin", std::string(3000, 'a'));
    std::string b = WriteFile("b.bin", std::string(5000, 'b'));
    // A stack array, so the server could not free it correctly; entries filed with Add must leave
    // their block to the caller.
    char caller[4] = "abc";
    {
        LwkResourceServer server;
        ASSERT_TRUE(server.Enqueue(7, a.c_str(), nullptr, 0));
        ASSERT_TRUE(server.Enqueue(8, b.c_str(), nullptr, 0));
        // The first update opens a.bin, and the one after the wait files it. A single update would
        // leave number 7 not yet found.
        server.Update();
        WaitForRead(server);
        server.Update(); // a filed
        uint32_t size = 0;
        ASSERT_NE(server.Find(7, &size, 0), nullptr);
        EXPECT_EQ(size, 3000u);
        uint32_t with_copy = heap.BytesInUse();
        // Number 7 and group 0 are those of the loaded file, so this replaces its entry. The 3000
        // bytes the server held are given back and no copy of the new block takes their place,
        // hence the lower count.
        ASSERT_TRUE(server.Add(caller, 3, 7, "caller", 0));
        EXPECT_LT(heap.BytesInUse(), with_copy); // the server's copy of a.bin is gone
        EXPECT_EQ(server.Find(7, nullptr, 0), caller);
        server.Update(); // b opens; the server is deleted with its read running
        ASSERT_NE(server.GetCurrentFile(), nullptr);
    }
    EXPECT_EQ(heap.BytesInUse(), before);
    EXPECT_STREQ(caller, "abc"); // the caller's block is never freed
}

TEST_F(ResourceServerTest, FindNeedsTheNumberAndTheGroupInTheSharedBucket) {
    char three[] = "three", thirteen[] = "thirteen", other_group[] = "other";
    {
        LwkResourceServer server;
        // The bucket is the number modulo 10, so 3 and 13 share bucket 3, and so does the second
        // number 3 in group 2. A lookup therefore has to compare both number and group along the
        // chain.
        ASSERT_TRUE(server.Add(three, sizeof three, 3, "t3", 1));
        ASSERT_TRUE(server.Add(thirteen, sizeof thirteen, 13, "t13", 1));
        ASSERT_TRUE(server.Add(other_group, sizeof other_group, 3, "o3", 2));
        struct Case {
            uint32_t number;
            int32_t group;
            const char* expected;
        };
        // The misses cover different paths: 13 in group 2 has a known number but the wrong group,
        // 23 lands in the filled bucket without a match, and 4 belongs to another bucket.
        for (Case c : {Case{3, 1, three}, Case{13, 1, thirteen}, Case{3, 2, other_group}, Case{13, 2, nullptr},
                       Case{23, 1, nullptr}, Case{4, 1, nullptr}}) {
            uint32_t size = 12345;
            void* data = server.Find(c.number, &size, c.group);
            EXPECT_EQ(data, c.expected) << c.number << "/" << c.group;
            // A hit gives the size passed to Add, which counts the terminator: 6 for "three" and 9
            // for "thirteen". A miss must leave the caller's 12345 untouched.
            EXPECT_EQ(size, c.expected ? std::strlen(c.expected) + 1 : 12345u) << c.number << "/" << c.group;
        }
        EXPECT_TRUE(server.Remove(3, 1));
        EXPECT_FALSE(server.Remove(3, 1));
        EXPECT_EQ(server.Find(3, nullptr, 1), nullptr);
        EXPECT_EQ(server.Find(13, nullptr, 1), thirteen); // still reachable behind the removed head
        EXPECT_EQ(server.Find(3, nullptr, 2), other_group);
    }
    EXPECT_EQ(heap.BytesInUse(), before);
}

TEST_F(ResourceServerTest, AddingTheSameNumberAndGroupTwiceKeepsOneEntryWithTheNewBlock) {
    char first[] = "first", second[] = "the second";
    {
        LwkResourceServer server;
        // Null data and a size of zero are both refused, and neither leaves an entry that Find
        // could return.
        EXPECT_FALSE(server.Add(nullptr, 4, 5, "x", 0));
        EXPECT_FALSE(server.Add(first, 0, 5, "x", 0));
        EXPECT_EQ(server.Find(5, nullptr, 0), nullptr);

        ASSERT_TRUE(server.Add(first, sizeof first, 5, "old", 0));
        uint32_t one_entry = heap.BytesInUse();
        LwkResourceServer::Entry* entry = server.AddEntry(second, sizeof second, 5, "new", 0);
        ASSERT_NE(entry, nullptr);
        // No flag is set on an entry that holds a caller's block.
        EXPECT_EQ(entry->flags, 0u);
        // The same byte count shows that the existing entry was reused and not joined by a second
        // one. The names "old" and "new" are equally long, so they do not shift the count.
        EXPECT_EQ(heap.BytesInUse(), one_entry);
        uint32_t size = 0;
        EXPECT_EQ(server.Find(5, &size, 0), second);
        EXPECT_EQ(size, sizeof second);
        EXPECT_EQ(server.FindByName("new", nullptr), second);
        EXPECT_EQ(server.FindByName("old", nullptr), nullptr);
        EXPECT_TRUE(server.Remove(5, 0));
        EXPECT_FALSE(server.Remove(5, 0)); // there was only one
    }
    EXPECT_EQ(heap.BytesInUse(), before);
}

TEST_F(ResourceServerTest, FindByNameGivesTheLastBucketsFirstMatch) {
    char b2[] = "in bucket 2", b7[] = "in bucket 7", b7later[] = "later in 7", unnamed[] = "unnamed";
    {
        LwkResourceServer server;
        ASSERT_TRUE(server.Add(b7, sizeof b7, 17, "shared", 0));
        ASSERT_TRUE(server.Add(b7later, sizeof b7later, 27, "shared", 0));
        // Added last, yet it loses to the entries in bucket 7: across buckets the higher bucket
        // decides, and only within a bucket does the earlier entry win.
        ASSERT_TRUE(server.Add(b2, sizeof b2, 2, "shared", 0));
        ASSERT_TRUE(server.Add(unnamed, sizeof unnamed, 9, nullptr, 0));
        uint32_t size = 0;
        EXPECT_EQ(server.FindByName("shared", &size), b7);
        EXPECT_EQ(size, sizeof b7);
        // An entry added with a null name is filed under the name "none".
        EXPECT_EQ(server.FindByName("none", nullptr), unnamed);
        // Names are compared in full, so a leading part is not enough.
        EXPECT_EQ(server.FindByName("shar", nullptr), nullptr);
        EXPECT_EQ(server.FindByName(nullptr, nullptr), nullptr);
        EXPECT_TRUE(server.Remove(17, 0));
        // With number 17 gone, 27 becomes the first match in bucket 7 and still wins over number
        // 2.
        EXPECT_EQ(server.FindByName("shared", nullptr), b7later);
    }
    EXPECT_EQ(heap.BytesInUse(), before);
}

TEST(LwkDataTransfer, PublishesBlocksByNumberAndName) {
    lwktest::ScopedHeaps heap;
    uint32_t before = heap.BytesInUse();
    int block_a = 1, block_b = 2, block_c = 3;
    int32_t first = -1, second = -1;

    // No registry: nothing is filed and nothing is found.
    EXPECT_EQ(LwkDataTransferFindNamed("STD_SHADER_DATA_BUFF", &first, &second), nullptr);
    EXPECT_FALSE(LwkDataTransferAddNamed(&block_a, "STD_SHADER_DATA_BUFF", 0, 0));
    EXPECT_FALSE(LwkDataTransferAdd(&block_a, 1, 0, 0));
    EXPECT_EQ(LwkDataTransferFind(1, nullptr, nullptr), nullptr);
    // Refused calls must not create the registry or leave blocks as a side effect.
    EXPECT_EQ(heap.BytesInUse(), before);

    LwkDataTransferCreate();
    LwkDataTransferCreate(); // still the same registry
    {
        // A name added twice keeps the first block and its values.
        EXPECT_TRUE(LwkDataTransferAddNamed(&block_a, "STD_SHADER_DATA_BUFF", 11, 12));
        EXPECT_FALSE(LwkDataTransferAddNamed(&block_b, "STD_SHADER_DATA_BUFF", 21, 22));
        EXPECT_EQ(LwkDataTransferFindNamed("STD_SHADER_DATA_BUFF", &first, &second), &block_a);
        EXPECT_EQ(first, 11);
        EXPECT_EQ(second, 12);
        // Both value pointers are optional; null just skips that value.
        EXPECT_EQ(LwkDataTransferFindNamed("STD_SHADER_DATA_BUFF", nullptr, nullptr), &block_a);
        // Removing first lets the new block in (the way the 3D library republishes).
        EXPECT_TRUE(LwkDataTransferRemoveNamed("STD_SHADER_DATA_BUFF"));
        EXPECT_TRUE(LwkDataTransferAddNamed(&block_b, "STD_SHADER_DATA_BUFF", 0, 0));
        EXPECT_EQ(LwkDataTransferFindNamed("STD_SHADER_DATA_BUFF", nullptr, nullptr), &block_b);
        EXPECT_FALSE(LwkDataTransferAddNamed(nullptr, "NULL_DATA", 0, 0));
        EXPECT_FALSE(LwkDataTransferAddNamed(&block_a, nullptr, 0, 0));
        EXPECT_EQ(LwkDataTransferFindNamed(nullptr, nullptr, nullptr), nullptr);
    }
    {
        // Three names of one bucket ('A' 65, 'U' 85, 'i' 105: all 5 mod 20); unlinking the middle,
        // then the head, keeps the others reachable. Numbers 5 and 25 share a bucket too.
        EXPECT_TRUE(LwkDataTransferAddNamed(&block_a, "Alpha", 1, 0));
        EXPECT_TRUE(LwkDataTransferAddNamed(&block_b, "Upsilon", 2, 0));
        EXPECT_TRUE(LwkDataTransferAddNamed(&block_c, "iota", 3, 0));
        EXPECT_TRUE(LwkDataTransferAdd(&block_a, 5, 1, 0));
        EXPECT_TRUE(LwkDataTransferAdd(&block_b, 25, 2, 0));
        // 1000 is 0 mod 20, so this entry sits apart from 5 and 25.
        EXPECT_TRUE(LwkDataTransferAdd(&block_c, 1000, 3, 0));
        // A second 25 is refused and its values 9 and 9 are discarded, which the later lookup
        // proves by still reading 0.
        EXPECT_FALSE(LwkDataTransferAdd(&block_c, 25, 9, 9));
        EXPECT_FALSE(LwkDataTransferAdd(nullptr, 6, 0, 0));

        EXPECT_TRUE(LwkDataTransferRemoveNamed("Upsilon"));
        EXPECT_FALSE(LwkDataTransferRemoveNamed("Upsilon"));
        EXPECT_EQ(LwkDataTransferFindNamed("Alpha", nullptr, nullptr), &block_a);
        EXPECT_EQ(LwkDataTransferFindNamed("iota", &first, nullptr), &block_c);
        EXPECT_EQ(first, 3);
        EXPECT_TRUE(LwkDataTransferRemoveNamed("Alpha"));
        EXPECT_EQ(LwkDataTransferFindNamed("iota", nullptr, nullptr), &block_c);

        EXPECT_EQ(LwkDataTransferFind(25, nullptr, &second), &block_b);
        EXPECT_EQ(second, 0);
        EXPECT_TRUE(LwkDataTransferRemove(5));
        EXPECT_FALSE(LwkDataTransferRemove(5));
        EXPECT_EQ(LwkDataTransferFind(25, nullptr, nullptr), &block_b);
        EXPECT_EQ(LwkDataTransferFind(1000, nullptr, nullptr), &block_c);
        EXPECT_EQ(LwkDataTransferFind(7, nullptr, nullptr), nullptr);
        // A negative number is a key like any other.
        EXPECT_TRUE(LwkDataTransferAdd(&block_a, -15, 4, 0));
        EXPECT_EQ(LwkDataTransferFind(-15, &first, nullptr), &block_a);
        EXPECT_EQ(first, 4);
    }
    // Destroying the registry with entries filed frees them (never the data).
    LwkDataTransferDestroy();
    // After the destroy a lookup answers null again, as it did before the registry was created.
    EXPECT_EQ(LwkDataTransferFind(25, nullptr, nullptr), nullptr);
    EXPECT_EQ(heap.BytesInUse(), before);
    // 1 + 2 + 3 is 6, so the three published blocks kept their values.
    EXPECT_EQ(block_a + block_b + block_c, 6);
}
