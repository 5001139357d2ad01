// Threaded reads against a heap that the main thread keeps using.
#include "common/lw_string.h"
#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Byte i of file index is (31 * i + 7 * index) mod 256, so file 1 starts 7, 38, 69. For indexes 0
// to 23 the start value differs per file, so two files disagree at every shared position and
// swapped buffers cannot compare equal.
std::string Content(int index, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = char((i * 31 + size_t(index) * 7) & 0xFF);
    }
    return bytes;
}

} // namespace

TEST(LwkFileThreads, ManyThreadedReadsWhileTheMainThreadUsesTheSameHeap) {
    lwktest::ScopedHeaps heaps(32u << 20);
    LwkEnv* env = new LwkEnv(8, 0);
    LwkSetEnv(env);
    ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);

    const std::string dir = "lwk_file_thread_tmp";
    // Clears whatever a run that stopped early left behind; a missing directory is not an error
    // here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr int kFiles = 24;
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
        // Sizes run from 1000 to 95277 bytes and no two are equal, so a size alone tells the files
        // apart.
        contents.push_back(Content(i, 1000 + size_t(i) * 4099));
        std::ofstream out(dir + "/f" + std::to_string(i) + ".bin", std::ios::binary);
        out.write(contents.back().data(), std::streamsize(contents.back().size()));
    }
    // Taken once the environment exists but before any LwkFile does, so each round has to come
    // back to exactly this figure.
    const uint32_t baseline = heaps.BytesInUse();

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<LwkFile>> files;
        std::vector<char> caller(contents[0].size());
        for (int i = 0; i < kFiles; ++i) {
            files.emplace_back(new LwkFile((dir + "/f" + std::to_string(i) + ".bin").c_str()));
            ASSERT_FALSE(files.back()->HasError());
        }
        // Every file starts at once: half into loaded buffers, one into the caller's buffer,
        // the rest as size queries first.
        for (int i = 0; i < kFiles; ++i) {
            // The rotation by round gives a file different first requests: round 0 queries the
            // sizes of files 3, 6, up to 21, round 1 those of 2, 5, up to 23.
            bool started = i == 0                ? files[i]->ReadAsync(caller.data(), 0, uint32_t(caller.size()))
                           : (i + round) % 3 == 0 ? files[i]->GetSizeAsync()
                                                  : files[i]->ReadAsync(nullptr, 0, 0);
            ASSERT_TRUE(started) << i;
        }

        std::vector<void*> blocks;
        // A fixed seed per round repeats the same sequence of sizes and choices on each run; only
        // the number of passes depends on timing.
        uint32_t seed = 12345u + uint32_t(round);
        bool any_busy = true;
        // Bounds the round, so a read that never finishes fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (any_busy) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            // The main thread allocates and frees from the workers' heap, makes framework
            // objects (each of which rewrites the work heap slot) and checks the heap.
            for (int k = 0; k < 32; ++k) {
                seed = seed * 1103515245u + 12345u;
                // About two draws in three allocate, 16 to 2063 bytes, until 64 blocks are held;
                // from then on a draw frees.
                if (blocks.size() < 64 && (seed >> 16) % 3 != 0) {
                    void* p = LwkAllocData(16 + (seed >> 8) % 2048, 0, nullptr, 0);
                    ASSERT_NE(p, nullptr);
                    blocks.push_back(p);
                } else if (!blocks.empty()) {
                    size_t at = (seed >> 4) % blocks.size();
                    LwkFreeData(blocks[at], nullptr, 0);
                    // The last block fills the gap, since the order of the list does not matter.
                    blocks[at] = blocks.back();
                    blocks.pop_back();
                }
            }
            LwString text("rewrites the work heap");
            text.AppendFormat(" %d", round);
            EXPECT_TRUE(heaps.heap().Check(nullptr, 0));
            any_busy = false;
            for (int i = 0; i < kFiles; ++i) {
                LwkFile& file = *files[i];
                if (file.IsBusy()) {
                    any_busy = true;
                    continue;
                }
                // A size query that finished is followed by the read.
                if (file.IsDone() && file.GetData() == nullptr && i != 0) {
                    ASSERT_EQ(file.GetLoadedSize(), contents[i].size());
                    ASSERT_TRUE(file.ReadAsync(nullptr, 0, 0));
                    // Forces another pass, so the loop cannot end before the read just started is
                    // seen to finish.
                    any_busy = true;
                }
            }
        }
        for (void* p : blocks) {
            LwkFreeData(p, nullptr, 0);
        }
        for (int i = 0; i < kFiles; ++i) {
            LwkFile& file = *files[i];
            // The mask drops other flag bits: done must be set, busy and error both clear.
            EXPECT_EQ(file.GetFlags() & (LWK_FILE_BUSY | LWK_FILE_DONE | LWK_FILE_ERROR), LWK_FILE_DONE) << i;
            ASSERT_EQ(file.GetLoadedSize(), contents[i].size()) << i;
            const char* data = i == 0 ? caller.data() : static_cast<const char*>(file.GetData());
            ASSERT_NE(data, nullptr) << i;
            EXPECT_EQ(std::string(data, file.GetLoadedSize()), contents[i]) << i;
        }
        // The files must go before the count, because loaded buffers still held would show up as
        // bytes in use.
        files.clear();
        EXPECT_TRUE(heaps.heap().Check(nullptr, 0));
        EXPECT_EQ(heaps.BytesInUse(), baseline);
    }

    // Unregister first, so the global environment never points at a deleted object.
    LwkSetEnv(nullptr);
    delete env;
    fs::remove_all(dir);
}
