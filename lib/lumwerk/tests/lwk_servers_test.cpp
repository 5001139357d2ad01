/*
 * Exercises two registries: one picks a protocol factory for a path and numbers open protocol
 * objects, the other picks a font factory by id or name. The factories return null and are told
 * apart by address, so lookups are checked without opening a file or building a font. File
 * protocols are searched in registration order with the default as last resort, while fonts are
 * searched from the newest registration back. The memory checks compare the bytes in use before a
 * server exists with those after it is gone, which is why servers live in inner scopes.
 */
#include "common/lwk_file_server.h"
#include "common/lwk_font_server.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Stand-in protocol factories: only their identity matters to the server.
LwkFcpBase* LocalFactory(LwkFile*, const char*, LwkFileCallback, uint32_t) {
    return nullptr;
}
LwkFcpBase* ToolFactory(LwkFile*, const char*, LwkFileCallback, uint32_t) {
    return nullptr;
}
LwkFcpBase* ArchiveFactory(LwkFile*, const char*, LwkFileCallback, uint32_t) {
    return nullptr;
}
int g_defaultMatcherCalls = 0;
// Would accept every path, so a count of zero proves that the default was chosen without
// consulting it.
int AlwaysMatches(const char*) {
    ++g_defaultMatcherCalls;
    return 1;
}
int MatchesTool(const char* path) {
    // 10 is the length of the prefix, so only the start of the path is compared.
    return std::strncmp(path, "pontivo://", 10) == 0;
}
// Overlaps MatchesTool on purpose: a path both accept shows which registration wins.
int MatchesToolOrArchive(const char* path) {
    return MatchesTool(path) || std::strncmp(path, "arc:", 4) == 0;
}

// Counts its updates, which shows which entries UpdateAll still reaches.
class Protocol : public LwkServerObject {
public:
    void Update() override { ++updates; }
    int updates = 0;
};

TEST(LwkFileServer, FindsTheFirstMatchingProtocolOrTheDefault) {
    lwktest::ScopedHeaps heap;
    uint32_t before = heap.BytesInUse();
    {
        LwkFileServer server;
        EXPECT_EQ(server.GetTag(), LWK_TAG('L', 'K', 'F', 'S'));
        EXPECT_EQ(server.GetFlags(), 0x0C);
        EXPECT_EQ(server.FindProtocol("data/x.bin"), nullptr); // no default yet

        ASSERT_EQ(server.SetDefaultProtocol(LocalFactory, AlwaysMatches), 1);
        // Reset after the registration, so that only calls made by the lookups below are counted.
        g_defaultMatcherCalls = 0;
        for (const char* path : {"data/x.bin", "file:///data/x.bin", "pontivo://a", ""}) {
            EXPECT_EQ(server.FindProtocol(path), LocalFactory) << path;
        }
        EXPECT_EQ(g_defaultMatcherCalls, 0); // the default's matcher is never asked

        ASSERT_EQ(server.AddProtocol(ToolFactory, MatchesTool), 1);
        ASSERT_EQ(server.AddProtocol(ArchiveFactory, MatchesToolOrArchive), 1);
        EXPECT_EQ(server.FindProtocol("pontivo://fx/a.bin"), ToolFactory); // registration order
        EXPECT_EQ(server.FindProtocol("arc:a.bin"), ArchiveFactory);
        EXPECT_EQ(server.FindProtocol("file://data/x.bin"), LocalFactory);
        EXPECT_GT(heap.BytesInUse(), before);
    }
    EXPECT_EQ(heap.BytesInUse(), before);
}

TEST(LwkFileServer, NumbersOpenFiles) {
    lwktest::ScopedHeaps heap;
    uint32_t before = heap.BytesInUse();
    Protocol a, b, c;
    {
        LwkFileServer server;
        EXPECT_EQ(server.RegisterFile(&a), 1);
        EXPECT_EQ(server.RegisterFile(&b), 2);
        EXPECT_EQ(server.RegisterFile(&c), 3);
        // Neither 0 nor 9 was handed out, so both calls must leave the three entries alone.
        server.UnregisterFile(0);
        server.UnregisterFile(9);
        EXPECT_EQ(server.GetOpenFileCount(), 3);
        server.UnregisterFile(2);
        EXPECT_EQ(server.GetOpenFileCount(), 2);
        // Removing the same number twice must not lower the count again.
        server.UnregisterFile(2);
        EXPECT_EQ(server.GetOpenFileCount(), 2);
        server.UpdateAll();
        EXPECT_EQ(a.updates, 1);
        EXPECT_EQ(b.updates, 0);
        EXPECT_EQ(c.updates, 1);
        EXPECT_EQ(server.RegisterFile(&b), 4); // numbers are not reused
        server.UnregisterFile(1);
        server.UnregisterFile(4);
        // Only c is still registered, under number 3, so its count goes to 2 while a stays at 1.
        server.UpdateAll();
        EXPECT_EQ(a.updates, 1);
        EXPECT_EQ(c.updates, 2);
        EXPECT_EQ(server.RegisterFile(&a), 5);
    }
    // The destructor frees the entries; the protocol objects stay the caller's.
    EXPECT_EQ(heap.BytesInUse(), before);
    EXPECT_EQ(a.updates, 1);
}

TEST(LwkFileServer, AllocationFailures) {
    lwktest::ScopedHeaps heap;
    // Kept so the test can put the heap back, first into the slot alone and at the end through
    // both setters.
    LwkHeap* work = LwkWorkHeap;
    LwkSetObjectHeap(nullptr);
    LwkSetDataHeap(nullptr);
    {
        LwkFileServer server;
        EXPECT_TRUE(server.IsFailed()); // no default entry
        EXPECT_EQ(server.SetDefaultProtocol(LocalFactory, AlwaysMatches), 0);
        EXPECT_EQ(server.AddProtocol(ToolFactory, MatchesTool), 0);
        EXPECT_EQ(server.FindProtocol("pontivo://a"), nullptr);
        Protocol p;
        EXPECT_EQ(server.RegisterFile(&p), 0);
        // With the heap back, the same server accepts registrations again. Its default entry is
        // still absent, so a path that no matcher accepts finds nothing.
        LwkWorkHeap = work;
        EXPECT_EQ(server.RegisterFile(&p), 2); // the failed registration used number 1
        EXPECT_EQ(server.AddProtocol(ToolFactory, MatchesTool), 1);
        EXPECT_EQ(server.FindProtocol("pontivo://a"), ToolFactory);
        EXPECT_EQ(server.FindProtocol("x"), nullptr);
    }
    LwkSetObjectHeap(work);
    LwkSetDataHeap(work);
}

TEST(LwkFileServer, EntriesGoBackToTheirHeapWhenTheSlotIsEmptyByThen) {
    lwktest::ScopedHeaps heap;
    const uint32_t before = heap.BytesInUse();
    LwkHeap* work = LwkWorkHeap;
    {
        auto* server = new LwkFileServer();
        ASSERT_FALSE(server->IsFailed());
        EXPECT_EQ(server->AddProtocol(ToolFactory, MatchesTool), 1);
        EXPECT_EQ(server->AddProtocol(ArchiveFactory, MatchesToolOrArchive), 1);
        EXPECT_GT(heap.BytesInUse(), before);
        // Emptied just for the deletion: the entries must be freed through the heap they were
        // allocated from, not through whatever the slot holds by then.
        LwkWorkHeap = nullptr;
        delete server;
        LwkWorkHeap = work;
    }
    EXPECT_EQ(heap.BytesInUse(), before);
}

// Stand-in font factories.
LwkFontBase* FontA() {
    return nullptr;
}
LwkFontBase* FontB() {
    return nullptr;
}
LwkFontBase* FontC() {
    return nullptr;
}

TEST(LwkFontServer, NewerRegistrationsHideOlderOnes) {
    lwktest::ScopedHeaps heap;
    uint32_t before = heap.BytesInUse();
    {
        LwkFontServer server;
        EXPECT_EQ(server.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
        EXPECT_EQ(server.FindFactory(0, nullptr), nullptr);
        EXPECT_EQ(server.FindId("gothic"), -1);

        // A writable array, so the test can overwrite it after AddFont and reveal whether the
        // server kept the caller's pointer.
        char name[] = "gothic";
        ASSERT_EQ(server.AddFont(FontA, 0, nullptr), 1);
        ASSERT_EQ(server.AddFont(FontB, 0, name), 1);
        ASSERT_EQ(server.AddFont(FontC, 5, "mincho"), 1);
        std::strcpy(name, "xxxxxx"); // the server keeps its own copy

        EXPECT_EQ(server.FindFactory(-1, nullptr), nullptr);
        EXPECT_EQ(server.FindFactory(0, nullptr), FontB); // the later of the two with id 0
        EXPECT_EQ(server.FindFactory(-1, "gothic"), FontB);
        EXPECT_EQ(server.FindFactory(-1, "xxxxxx"), nullptr);
        EXPECT_EQ(server.FindFactory(5, nullptr), FontC);
        EXPECT_EQ(server.FindFactory(7, "mincho"), FontC);
        // All three entries match here, FontA and FontB by id 0 and FontC by name; FontC was added
        // last and wins.
        EXPECT_EQ(server.FindFactory(0, "mincho"), FontC); // id or name: newest first
        EXPECT_EQ(server.FindId("mincho"), 5);
        EXPECT_EQ(server.FindId("gothic"), 0);
        EXPECT_EQ(server.FindId(nullptr), -1);
        EXPECT_EQ(server.FindId("GOTHIC"), -1);

        // Removing the newest leaves the older ones reachable.
        server.RemoveFont(5, nullptr);
        EXPECT_EQ(server.FindFactory(5, nullptr), nullptr);
        EXPECT_EQ(server.FindFactory(0, nullptr), FontB);
        // Takes away only the newest entry with id 0, FontB. FontA then answers for the id, but it
        // was added without a name, so "gothic" is gone.
        server.RemoveFont(0, nullptr);
        EXPECT_EQ(server.FindFactory(0, nullptr), FontA);
        EXPECT_EQ(server.FindId("gothic"), -1);
        server.RemoveFont(3, "none");
        EXPECT_EQ(server.FindFactory(0, nullptr), FontA);
        ASSERT_EQ(server.AddFont(FontC, 1, "mincho"), 1);
    }
    EXPECT_EQ(heap.BytesInUse(), before); // registrations and name copies freed
}

TEST(LwkFontServer, AFailedRegistrationLeavesNothingBehind) {
    // A small heap keeps the filling loops below short.
    lwktest::ScopedHeaps heap(64 * 1024);
    LwkFontServer server;
    std::vector<void*> hog;
    // Blocks of 64 bytes use up most of the heap, then single bytes fill the gaps that are too
    // small for those.
    while (void* p = LwkWorkHeap->Alloc(64)) {
        hog.push_back(p);
    }
    while (void* p = LwkWorkHeap->Alloc(1)) {
        hog.push_back(p);
    }
    uint32_t full = heap.BytesInUse();
    EXPECT_EQ(server.AddFont(FontA, 0, "name"), 0);
    EXPECT_EQ(server.AddFont(FontA, 0, nullptr), 0);
    // Room for the name copy but not for the registration: the copy is given back.
    LwkWorkHeap->Free(hog.front());
    hog.erase(hog.begin());
    // Measured after one 64-byte block was returned. The failed call has to come back to exactly
    // this figure, which it would exceed if the name copy stayed allocated.
    uint32_t one_free = heap.BytesInUse();
    EXPECT_LT(one_free, full);
    EXPECT_EQ(server.AddFont(FontA, 0, "name"), 0);
    EXPECT_EQ(heap.BytesInUse(), one_free);
    EXPECT_EQ(server.FindFactory(0, nullptr), nullptr);
    for (void* p : hog) {
        LwkWorkHeap->Free(p);
    }
}

} // namespace
