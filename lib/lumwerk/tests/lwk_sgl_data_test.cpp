// Spangle data files written by our writer and read in place: tables, entry lookups, binding and
// release of resources, run-time replacements, requested files and the resource dump.
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_pontivo.h"
#include "common/lwk_resource.h"
#include "kernel/lwk_message.h"

#include "lwk_sgl_testing.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace sgltest;

namespace {

namespace fs = std::filesystem;

// Gives the head of the node's essence chain. The node index must be below the node count, because
// the result of GetNode is dereferenced without a check.
const LwkEssenceRef* FirstRef(const LwkSglDataControl& data, uint32_t node) {
    return data.GetNode(node)->essences.get();
}

// Counts captured pieces that contain the text; a piece that contains it twice still counts once.
int Mentions(const oxtest::DebugCapture& capture, const std::string& text) {
    int count = 0;
    for (const std::string& piece : capture.Pieces()) {
        count += piece.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

} // namespace

TEST_F(SglTest, WrittenFileParsesInBothForms) {
    // The same content is read once as a single container and once as two separate tables, and
    // every check below must hold for both.
    for (bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "AFNC and AFRC" : "FILS");
        // The counters are global, so they are cleared for each pass; otherwise the second form
        // would start from the totals of the first.
        g_loads = g_releases = 0;
        LwkSglWriter w = SampleWriter();
        // The two values go in at 16 and 48 and must come back through word16 and word48, which
        // ties the writer's offsets to the record's fields.
        w.SetNodeWord(1, 16, 0xAB);
        w.SetNodeWord(1, 48, 0xCD);
        std::vector<uint8_t> file = pair ? w.FinishTables() : w.Finish();
        ASSERT_FALSE(file.empty());
        Layout layout(file);
        // In the two-table form the resource table is passed separately, yet it points into the
        // same vector. The vector is declared outside the inner scope and so outlives the data
        // control.
        void* second = pair ? file.data() + layout.resources : nullptr;
        {
            LwkSglDataControl data(file.data(), second, file.size());
            ASSERT_FALSE(data.IsFailed());
            EXPECT_EQ(data.GetTag(), LWK_TAG('S', 'G', 'D', 'C'));
            // The mask limits the check to three flag bits, of which only the ready bit may be
            // set.
            EXPECT_EQ(data.GetFlags() & 0x0E, LWK_SGL_READY);
            EXPECT_EQ(data.GetKind(), 1);
            EXPECT_EQ(data.GetCurrentGroup(), -1);

            // Nodes, names and links.
            ASSERT_EQ(data.GetNodeCount(), 3u);
            // Valid indexes are 0 to 2, so the count itself is the first index that gets null.
            EXPECT_EQ(data.GetNode(3), nullptr);
            const LwkSpangleNodeData* root = data.GetNode(0);
            const LwkSpangleNodeData* a = data.GetNode(1);
            EXPECT_EQ(root->typeId, 2u);
            // Links are compared by address: they must lead to the very records GetNode returns,
            // not to copies. The chain runs from the root to node 1, then to its sibling node 2,
            // and ends in null.
            EXPECT_EQ(root->firstChild.get(), a);
            EXPECT_EQ(a->nextSibling.get(), data.GetNode(2));
            EXPECT_EQ(data.GetNode(2)->nextSibling.get(), nullptr);
            EXPECT_STREQ(data.GetNodeName(0), "root");
            EXPECT_STREQ(data.GetNodeName(2), "b");
            EXPECT_EQ(a->nodeId, 1);
            EXPECT_EQ(a->word16, 0xABu);
            EXPECT_EQ(a->word48, 0xCDu);
            // The root was given no words of its own, so these lines pin the defaults: 0 for the
            // plain word, -1 for the state and the layer.
            EXPECT_EQ(root->word16, 0u);
            EXPECT_EQ(root->defaultState, -1);
            EXPECT_EQ(root->drawLayer, -1);

            // The parts of node a.
            ASSERT_NE(a->core.get(), nullptr);
            EXPECT_EQ(a->core.get()->typeId, 9u);
            EXPECT_EQ(a->core.get()->word, 10u);
            const LwkEssenceRef* tex = a->essences.get();
            ASSERT_NE(tex, nullptr);
            EXPECT_EQ(tex->typeId, 300u);
            EXPECT_EQ(tex->entryCount, 2u);
            EXPECT_EQ(static_cast<const uint32_t*>(tex->params.get())[1], 0x22u);
            // Essences form a chain in the order they were added. The second one has no parameter
            // block, which reads as null.
            const LwkEssenceRef* mat = tex->next.get();
            ASSERT_NE(mat, nullptr);
            EXPECT_EQ(mat->typeId, 101u);
            EXPECT_EQ(mat->next.get(), nullptr);
            EXPECT_EQ(mat->params.get(), nullptr);
            ASSERT_EQ(a->stateCount, 1u);
            const LwkSglState& state = a->states.get()[0];
            EXPECT_EQ(state.stateId, 3);
            EXPECT_EQ(state.requiredState, -1);
            // The state holds two behaviours as a linked chain, not an array, so the second is
            // reached through next.
            ASSERT_EQ(state.behaviourCount, 2);
            EXPECT_EQ(state.behaviours.get()->typeId, 40u);
            EXPECT_FLOAT_EQ(state.behaviours.get()->endFrame, 9.0f);
            EXPECT_EQ(static_cast<const uint8_t*>(state.behaviours.get()->params.get())[3], 4);
            EXPECT_EQ(state.behaviours.get()->next.get()->typeId, 41u);
            // The first and last behaviour lists keep their own counts and heads, apart from those
            // of the state.
            ASSERT_NE(a->firstBehaviours.get(), nullptr);
            EXPECT_EQ(a->firstBehaviours.get()->count, 2u);
            EXPECT_EQ(a->lastBehaviours.get()->count, 1u);
            EXPECT_EQ(a->lastBehaviours.get()->first.get()->typeId, 41u);
            EXPECT_EQ(static_cast<const uint8_t*>(a->typeData.get())[2], 0xA2);
            EXPECT_EQ(root->essences.get(), nullptr);
            EXPECT_EQ(root->typeData.get(), nullptr);

            // Resources and entries.
            ASSERT_EQ(data.GetResourceCount(), 2u);
            EXPECT_STREQ(data.GetResourcePath(0), "data/tex.bin");
            EXPECT_STREQ(data.GetResourceFileName(1), "ext.bin");
            EXPECT_EQ(data.GetResourcePath(2), nullptr);
            EXPECT_EQ(data.GetResourceId(0), kEmbeddedId);
            EXPECT_EQ(data.GetResourceId(1), kExternalId);
            EXPECT_EQ(data.GetResourceId(2), -1);
            // Bound does not mean loaded: resource 1 counts as bound although its entry has
            // neither object nor data yet.
            EXPECT_EQ(data.IsResourceBound(1), 1);
            EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "tex-data");
            EXPECT_EQ(data.GetEntryObject(tex, 1), nullptr); // the file is not loaded yet
            EXPECT_EQ(data.GetEntryObject(tex, 2), nullptr);
            EXPECT_EQ(data.GetEntryObject(nullptr, 0), nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(data.GetEntryData(tex, 0)), 8), "tex-data");
            // 8 is the length of "tex-data"; the stored block has no terminating null, which is
            // why the string above is built with an explicit length.
            EXPECT_EQ(data.GetEntrySize(tex, 0), 8u);
            EXPECT_EQ(data.GetEntryData(tex, 1), nullptr);
            EXPECT_STREQ(data.GetEntryFileName(tex, 1), "ext.bin");
            // The resource's object was made for the texture essence: another essence type that
            // shares the resource reads its data but never gets that object.
            EXPECT_EQ(data.GetEntryObject(mat, 0), nullptr);
            EXPECT_EQ(data.GetEntryData(mat, 0), data.GetEntryData(tex, 0));
            // Both essences refer to the embedded resource, but only one load takes place.
            EXPECT_EQ(g_loads, 1);
        }
        // Destroying the data control releases the one object it loaded.
        EXPECT_EQ(g_releases, 1);
    }
}

TEST_F(SglTest, SharedResourceLoadsOnceAndReleasesOnce) {
    // Node a refers to resource 0 twice; two more nodes refer to it once each.
    LwkSglWriter w = SampleWriter();
    // The sample has nodes 0 to 2, so the new ones get indexes 3 and 4, equal to their ids. That
    // lets FirstRef address one of them as 4 below.
    for (int32_t id : {3, 4}) {
        uint32_t node = w.AddNode(3, id);
        w.AddChild(2, node);
        w.AddEntry(w.AddEssence(node, 300), 0, kEmbeddedId);
    }
    std::vector<uint8_t> file = w.Finish();
    auto* data = new LwkSglDataControl(file.data(), nullptr, file.size());
    ASSERT_FALSE(data->IsFailed());
    EXPECT_EQ(g_loads, 1);
    // Node 1 counts once despite its two references, and nodes 3 and 4 add one each: 1 + 1 + 1 =
    // 3.
    EXPECT_EQ(data->GetResourceState(0)->bindCount, 3); // nodes, not references
    // Equal addresses show that the nodes share one object instead of holding equal copies.
    EXPECT_EQ(data->GetEntryObject(FirstRef(*data, 4), 0), data->GetEntryObject(FirstRef(*data, 1), 0));
    EXPECT_EQ(g_releases, 0);
    delete data;
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(g_releases, 1);
    EXPECT_EQ(Extra(), 0u);
}

// The walk over the inner chunks stops at "FLNM", or at the inner end chunk without one: a broken
// node table behind "FLNM" is never read.
TEST_F(SglTest, InnerChunksEndAtNamesOrAtTheEndChunk) {
    std::vector<uint8_t> broken(16, 0); // an "AFNC" payload with no magic
    struct Case {
        const char* what;
        bool names;
        bool trailing;
        bool fails;
    };
    const Case cases[] = {
        {"names chunk, then a broken table", true, true, false},
        {"no names chunk", false, false, false},
        {"no names chunk, a broken table before the end", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkSglWriter w = SampleWriter();
        w.SetWriteNames(c.names);
        // The broken table is added in the first and third case alike. Only the presence of the
        // names chunk decides whether the walk gets as far as reading it.
        if (c.trailing) {
            w.AddTrailingChunk(LWK_SGL_TAG_NODES, broken);
        }
        std::vector<uint8_t> file = w.Finish();
        LwkSglDataControl data(file.data(), nullptr, file.size());
        EXPECT_EQ(data.IsFailed(), c.fails);
        // A failed parse reports no nodes at all, even though the good table with three nodes came
        // first.
        EXPECT_EQ(data.GetNodeCount(), c.fails ? 0u : 3u);
    }
}

TEST_F(SglTest, EmptyResourceTableConstructsWithoutStates) {
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 0, "root");
    // The entry points at index 0 of a table with no rows. Construction must still succeed, and
    // lookups through this entry must give null.
    w.AddEntry(w.AddEssence(root, 300), 0, 1); // no resource 0
    std::vector<uint8_t> file = w.Finish();
    LwkSglDataControl data(file.data(), nullptr, file.size());
    ASSERT_FALSE(data.IsFailed());
    EXPECT_EQ(data.GetResourceCount(), 0u);
    EXPECT_EQ(data.GetResourceState(0), nullptr);
    EXPECT_EQ(data.GetEntryObject(FirstRef(data, 0), 0), nullptr);
    // With no resources there is nothing to bind or request, and both calls count that as success.
    LwkResourceServer server;
    EXPECT_EQ(data.BindResources(&server), 1);
    EXPECT_EQ(data.RequestResourceFiles(&server, nullptr), 1);
    EXPECT_EQ(g_loads, 0);
}

TEST_F(SglTest, OwnedEmptyTable) {
    // This constructor takes a number of resources instead of file bytes; a table of zero
    // resources counts as failed.
    LwkSglDataControl none(0u);
    EXPECT_TRUE(none.IsFailed());
    {
        LwkSglDataControl data(3u);
        ASSERT_FALSE(data.IsFailed());
        // Kind 2 marks a table the control allocated itself, while one read from file bytes
        // reports kind 1. Its slots start without id, path or nodes.
        EXPECT_EQ(data.GetKind(), 2);
        EXPECT_EQ(data.GetResourceCount(), 3u);
        EXPECT_EQ(data.GetNodeCount(), 0u);
        EXPECT_EQ(data.GetResourceId(2), -1);
        EXPECT_EQ(data.GetResourcePath(0), nullptr);
    }
    EXPECT_EQ(Extra(), 0u);
}

// Group records override the normal object only while their group is current and only when they
// hold an object.
TEST_F(SglTest, GroupResourcesOverrideOnlyWithAnObject) {
    std::vector<uint8_t> file = SampleWriter().Finish();
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        const LwkEssenceRef* tex = FirstRef(data, 1);
        void* normal = data.GetEntryObject(tex, 0);
        // The test loader refuses data that starts with "BAD", so this record will exist without
        // an object.
        char refused[] = "BAD group 3";
        char accepted[] = "group 4";
        // Adding succeeds although the loader refuses the data: the result tells that the record
        // was stored, not that it has an object.
        EXPECT_EQ(data.AddGroupResource(3, kEmbeddedId, refused, sizeof(refused)), 1);
        EXPECT_EQ(data.AddGroupResource(4, kEmbeddedId, accepted, sizeof(accepted)), 1);
        // An id of -1 or a null block is turned down before a record is made.
        EXPECT_EQ(data.AddGroupResource(4, -1, accepted, sizeof(accepted)), 0);
        EXPECT_EQ(data.AddGroupResource(4, kEmbeddedId, nullptr, 4), 0);

        // Group 3 is current and has a record, but without an object the lookup falls back to the
        // normal resource, including its size.
        data.SetCurrentGroup(3);
        EXPECT_EQ(data.GetEntryObject(tex, 0), normal);
        EXPECT_EQ(data.GetEntrySize(tex, 0), 8u);
        data.SetCurrentGroup(4);
        // The size passed in was sizeof, so the terminating null belongs to the data: 7 characters
        // plus 1. The expected string is built with the same length to include it.
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), std::string(accepted, sizeof(accepted)));
        EXPECT_EQ(data.GetEntryData(tex, 0), accepted);
        EXPECT_EQ(data.GetEntrySize(tex, 0), sizeof(accepted));
        data.SetCurrentGroup(-1);
        EXPECT_EQ(data.GetEntryObject(tex, 0), normal);

        // Removing the group releases its object, the first release in this test. Selecting group
        // 4 afterwards is harmless and simply finds the normal object.
        EXPECT_EQ(data.RemoveGroup(4), 1);
        EXPECT_EQ(g_releases, 1);
        data.SetCurrentGroup(4);
        EXPECT_EQ(data.GetEntryObject(tex, 0), normal);
        EXPECT_EQ(data.RemoveGroup(3), 1); // the record without an object goes too
        // With both records removed the list must be empty again, not merely hold unused entries.
        EXPECT_EQ(data.GetResourceState(0)->groups, nullptr);
    }
    EXPECT_EQ(g_releases, g_loads);
    EXPECT_EQ(Extra(), 0u);
}

TEST_F(SglTest, VirtualResourceAndRestore) {
    std::vector<uint8_t> file = SampleWriter().Finish();
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        const LwkEssenceRef* tex = FirstRef(data, 1);
        char replacement[] = "virtual";
        // An invalid id, a null block and a size of zero are each refused, and the embedded object
        // stays in use.
        EXPECT_EQ(data.SetVirtualResource(-1, replacement, 7), 0);
        EXPECT_EQ(data.SetVirtualResource(kEmbeddedId, nullptr, 7), 0);
        EXPECT_EQ(data.SetVirtualResource(kEmbeddedId, replacement, 0), 0);
        EXPECT_EQ(data.SetVirtualResource(kEmbeddedId, replacement, 7), 1);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "virtual");
        EXPECT_EQ(data.GetEntryData(tex, 0), replacement);
        EXPECT_EQ(data.GetEntrySize(tex, 0), 7u);
        // The replacement takes the place of the embedded object, which is released at once
        // instead of being kept for a later restore.
        EXPECT_EQ(g_releases, 1); // the embedded object

        // Since the embedded object is gone, restoring loads it anew from the file's bytes and
        // releases the virtual one, which brings the releases to 2.
        EXPECT_EQ(data.RestoreResource(kEmbeddedId), 1);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "tex-data");
        EXPECT_EQ(data.GetEntrySize(tex, 0), 8u);
        EXPECT_EQ(data.GetResourceState(0)->virtualObject, nullptr);
        EXPECT_EQ(data.GetResourceState(0)->bindCount, 1);
        EXPECT_EQ(g_releases, 2);
        EXPECT_EQ(data.RestoreResource(kEmbeddedId), 1); // nothing virtual left: unchanged
        EXPECT_EQ(g_releases, 2);
    }
    // The three loads are the embedded data, the replacement and the embedded data again. The
    // third release comes from the destructor.
    EXPECT_EQ(g_loads, 3);
    EXPECT_EQ(g_releases, 3);
}

// A replacement the loader refuses leaves the working object in place and is answered 0; a later
// accepted replacement still restores the embedded object.
TEST_F(SglTest, RefusedVirtualResourceKeepsTheWorkingObject) {
    std::vector<uint8_t> file = SampleWriter().Finish();
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        const LwkEssenceRef* tex = FirstRef(data, 1);
        // The address is remembered so the check below can tell an untouched object from one that
        // was released and loaded again with equal text.
        const void* embedded = data.GetEntryObject(tex, 0);
        ASSERT_EQ(TextOf(embedded), "tex-data");
        char refused[] = "BAD replacement";
        char accepted[] = "virtual";

        // The new object has to be made before the old one is given up. With the opposite order a
        // refusal would leave the entry with nothing.
        EXPECT_EQ(data.SetVirtualResource(kEmbeddedId, refused, sizeof(refused)), 0);
        EXPECT_EQ(data.GetEntryObject(tex, 0), embedded);
        EXPECT_EQ(data.GetEntrySize(tex, 0), 8u);
        EXPECT_EQ(data.GetResourceState(0)->virtualObject, nullptr);
        EXPECT_EQ(g_releases, 0);

        EXPECT_EQ(data.SetVirtualResource(kEmbeddedId, accepted, 7), 1);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "virtual");
        // Refused over a virtual object: the virtual object stays.
        EXPECT_EQ(data.SetVirtualResource(kEmbeddedId, refused, sizeof(refused)), 0);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "virtual");
        EXPECT_EQ(data.GetEntryData(tex, 0), accepted);

        // Restoring must go back to the embedded data, whatever was accepted or refused in
        // between.
        EXPECT_EQ(data.RestoreResource(kEmbeddedId), 1);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "tex-data");
        EXPECT_EQ(data.GetResourceState(0)->virtualObject, nullptr);
    }
    EXPECT_EQ(g_releases, g_loads);
}

TEST_F(SglTest, MergeResourceTableFillsMissingData) {
    std::vector<uint8_t> file = SampleWriter().Finish();
    // Has two resources like the sample. The first row offers other bytes for a resource that
    // already has data, the second fills the one that has none.
    LwkSglWriter other;
    other.AddEmbeddedResource("old", 3, "data/tex.bin", "tex.bin");
    other.AddEmbeddedResource("merged!", 7, "data/ext.bin", "ext.bin");
    std::vector<uint8_t> tables = other.FinishTables();
    Layout layout(tables);
    // The "AFRC" chunk and what follows it.
    std::vector<uint8_t> afrc(tables.begin() + long(layout.resources), tables.end());
    // Three rows against the sample's two, so the merge must refuse this table for its count.
    LwkSglWriter three;
    for (int i = 0; i < 3; ++i) {
        three.AddExternalResource("x", "x");
    }
    std::vector<uint8_t> wrong = three.FinishTables();
    Layout wrongLayout(wrong);
    std::vector<uint8_t> wrongAfrc(wrong.begin() + long(wrongLayout.resources), wrong.end());
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        // Both refused merges come before the good one on purpose: they must leave the control in
        // a state where a valid table can still be merged.
        EXPECT_EQ(data.MergeResourceTable(wrongAfrc.data(), wrongAfrc.size()), 0);
        EXPECT_EQ(data.MergeResourceTable(afrc.data(), afrc.size() - 8), 0); // truncated
        ASSERT_EQ(data.MergeResourceTable(afrc.data(), afrc.size()), 1);
        const LwkEssenceRef* tex = FirstRef(data, 1);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "tex-data"); // had data: kept
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 1)), "merged!");
        // The size now comes from the merged block, 7 for "merged!", where the entry had no data
        // before.
        EXPECT_EQ(data.GetEntrySize(tex, 1), 7u);
        EXPECT_EQ(data.GetResourceState(1)->bindCount, 1);
    }
    // One load for "tex-data" and one for "merged!"; the bytes "old" never reach the loader.
    EXPECT_EQ(g_loads, 2);
    EXPECT_EQ(g_releases, 2);
}

TEST_F(SglTest, AdoptVirtualResources) {
    std::vector<uint8_t> file = SampleWriter().Finish();
    LwkSglDataControl data(file.data(), nullptr, file.size());
    ASSERT_FALSE(data.IsFailed());
    // The objects live on the stack, and the release functions passed along are null, so the
    // control is given nothing to call for them.
    Loaded first{"first"}, second{"second"};
    void* objects[2] = {&first, &second};
    char d0[] = "d0", d1[] = "d1";
    void* blocks[2] = {d0, d1};
    uint32_t sizes[2] = {2, 2};
    LwkSglRelease releases[2] = {nullptr, nullptr};
    // The arrays are parallel, one slot for each resource, so the count must match the table's two
    // resources exactly.
    EXPECT_EQ(data.AdoptVirtualResources(objects, blocks, sizes, releases, 1), 0); // not the count
    ASSERT_EQ(data.AdoptVirtualResources(objects, blocks, sizes, releases, 2), 1);
    const LwkEssenceRef* tex = FirstRef(data, 1);
    // Slot 1 of the arrays belongs to resource 1, which is what entry 1 of the texture refers to.
    EXPECT_EQ(data.GetEntryObject(tex, 1), &second);
    EXPECT_EQ(data.GetEntryData(tex, 0), d0);
}

// ---- files requested from the resource server ----

class SglFileTest : public SglTest {
protected:
    void SetUp() override {
        // The base goes first because the environment used on the next line comes from it.
        SglTest::SetUp();
        ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
        folder = fs::path("lwk_sgl_data_test_tmp") /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an interrupted earlier run may have left. The folder carries the test's
        // name, so tests of this fixture do not share files.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The overloads that take an error code do not throw on a file system error. Removing the
        // parent fails while another test's folder is still in it, and that failure is ignored.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove(folder.parent_path(), ignored);
        SglTest::TearDown();
    }
    std::string WriteFile(const std::string& name, const std::string& content) {
        fs::path path = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader.
        std::ofstream(path, std::ios::binary) << content;
        return path.generic_string();
    }
    // Polls until the worker has finished, with at most 5000 sleeps of at least 1 ms. No current
    // file counts as finished. A failed assertion returns from this helper only; the calling test
    // goes on.
    static void WaitForRead(const LwkResourceServer& server) {
        LwkFile* file = server.GetCurrentFile();
        for (int i = 0; file != nullptr && file->IsBusy() && i < 5000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(file == nullptr || !file->IsBusy());
    }

    fs::path folder;
};

// The external file is requested, read on the file layer's worker in two updates (one opens it,
// the one that sees it finished files it), and BindResources makes it the working object. A
// replacement the loader refuses leaves the working object in place.
TEST_F(SglFileTest, RequestedFileLoadsAndBindsAndARefusedReplacementKeepsTheOldObject) {
    std::string path = WriteFile("ext.bin", "external!");
    std::vector<uint8_t> file = SampleWriter(path.c_str()).Finish();
    {
        LwkResourceServer server;
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        const LwkEssenceRef* tex = FirstRef(data, 1);
        void* embedded = data.GetEntryObject(tex, 0);
        ASSERT_EQ(data.RequestResourceFiles(&server, nullptr), 1);
        // The pending flag shows that a request is queued; nothing has been opened yet.
        EXPECT_NE(server.GetFlags() & LWK_RESOURCE_PENDING, 0); // only resource 1 has no data

        server.Update();
        EXPECT_NE(server.GetCurrentFile(), nullptr);
        // The block is not filed under its id until a later update sees the read finished, so a
        // lookup between the two updates finds nothing.
        EXPECT_EQ(server.Find(kExternalId, nullptr, -1), nullptr);
        WaitForRead(server);
        server.Update();
        uint32_t size = 0;
        ASSERT_NE(server.Find(kExternalId, &size, -1), nullptr);
        // "external!" has 9 characters, and the stream wrote no terminating null.
        EXPECT_EQ(size, 9u);
        EXPECT_EQ(server.GetFlags() & LWK_RESOURCE_PENDING, 0);

        ASSERT_EQ(data.BindResources(&server), 1);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 1)), "external!");
        EXPECT_EQ(data.GetEntrySize(tex, 1), 9u);
        EXPECT_EQ(data.GetEntryObject(tex, 0), embedded); // the server holds no file for id 5
        // Taken as a reference so that the checks below count only the releases that replacements
        // cause.
        int released = g_releases;

        // Refused replacements of both resources.
        char bad[] = "BAD file";
        // Both blocks start with "BAD". The second uses the id of the file already loaded, so the
        // server now offers refused data for both resources.
        ASSERT_TRUE(server.Add(bad, sizeof(bad), kEmbeddedId, "bad", -1));
        ASSERT_TRUE(server.Add(bad, sizeof(bad), kExternalId, "bad", -1));
        int refused = g_refused;
        // Binding reports success even though both loads are refused; the refusals show only in
        // the counter and in the objects left in place.
        ASSERT_EQ(data.BindResources(&server), 1);
        EXPECT_EQ(g_refused, refused + 2);
        EXPECT_EQ(g_releases, released);
        EXPECT_EQ(data.GetEntryObject(tex, 0), embedded);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 1)), "external!");
        EXPECT_EQ(data.GetEntrySize(tex, 1), 9u);
        EXPECT_EQ(data.GetResourceState(1)->bindCount, 1);

        // An accepted replacement releases the old object.
        char good[] = "replaced";
        // The size leaves out the terminating null, so the object's text compares equal to the
        // plain literal.
        ASSERT_TRUE(server.Add(good, sizeof(good) - 1, kEmbeddedId, "good", -1));
        ASSERT_EQ(data.BindResources(&server), 1);
        EXPECT_EQ(TextOf(data.GetEntryObject(tex, 0)), "replaced");
        // Only the embedded object was replaced, hence exactly one more release; the external one
        // is still in use.
        EXPECT_EQ(g_releases, released + 1);
    }
    EXPECT_EQ(g_loads, g_releases);
    EXPECT_EQ(Extra(), 0u);
}

TEST_F(SglFileTest, DataPathsThatLeaveTheirFolderAreNotRequested) {
    struct Case {
        const char* path;      // entry path, or the file name after the directory
        const char* directory; // null: the entry path is used
        bool requested;
    };
    // The accepted rows show that two dots inside a folder name are fine. The refused ones have a
    // scheme, a drive, a leading separator or a step up, with either slash and also at the very
    // end of the path.
    const Case cases[] = {
        {"data/ext.bin", nullptr, true},          {"data/a..b/ext.bin", nullptr, true},
        {"ext.bin", "some/dir/", true},           {"file:///etc/passwd", nullptr, false},
        {"pontivo://host/x.bin", nullptr, false}, {"c:/x.bin", nullptr, false},
        {"../ext.bin", nullptr, false},           {"data/../../ext.bin", nullptr, false},
        {"data\\..\\ext.bin", nullptr, false},    {"data/..", nullptr, false},
        {"/etc/passwd", nullptr, false},          {"\\share\\x.bin", nullptr, false},
        {"../ext.bin", "some/dir/", false},       {"/ext.bin", "some/dir/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LwkSglWriter w;
        uint32_t root = w.AddNode(2, 0);
        w.AddEntry(w.AddEssence(root, 300), 0, 3);
        // The string under test goes into the field that the request should use, and a harmless
        // name goes into the other. Reading the wrong field would therefore change the outcome.
        if (c.directory != nullptr) {
            w.AddExternalResource("data/ignored.bin", c.path);
        } else {
            w.AddExternalResource(c.path, "ignored.bin");
        }
        std::vector<uint8_t> file = w.Finish();
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        LwkResourceServer server;
        // Set up after the data control was built, so that only output of the request itself is
        // captured.
        oxtest::DebugCapture capture;
        // A path that is turned down is not an error of the call, which still returns 1. It shows
        // in the absent pending flag and in one debug message that names the path.
        EXPECT_EQ(data.RequestResourceFiles(&server, c.directory), 1);
        EXPECT_EQ((server.GetFlags() & LWK_RESOURCE_PENDING) != 0, c.requested);
        EXPECT_EQ(Mentions(capture, c.path), c.requested ? 0 : 1);
    }
}

// ---- the resource dump ----

TEST_F(SglTest, DumpResourcesSendsLinesToTheToolLink) {
    LwkPontivo* link = new LwkPontivo(64, 4);
    ASSERT_FALSE(link->IsFailed());
    // The dump writes to the environment's link, so the link has to be in place before
    // DumpResources is called.
    env->SetLink(link);
    std::vector<uint8_t> file = SampleWriter().Finish();
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        char replacement[] = "virtual";
        char grouped[] = "grouped";
        // Resource 0 gets a virtual block and resource 1 a group block, so each section of the
        // dump appears once filled and once as "none".
        ASSERT_EQ(data.SetVirtualResource(kEmbeddedId, replacement, 7), 1);
        ASSERT_EQ(data.AddGroupResource(2, kExternalId, grouped, 7), 1);
        data.DumpResources();

        std::vector<std::string> lines;
        LwkMessageBuffer* out = link->GetSendBuffer();
        int32_t position = 0;
        for (LwkMessageBlock* block = out->FindMessage(LWK_PONTIVO_KIND_SEND, &position); block != nullptr;
             block = out->FindMessage(LWK_PONTIVO_KIND_SEND, &position)) {
            EXPECT_EQ(block->GetWordA(), LWK_PONTIVO_DEBUG_TEXT);
            // A block without a string becomes an empty line, because a std::string must not be
            // built from a null pointer.
            lines.push_back(block->GetValue(0).GetString() ? block->GetValue(0).GetString() : "");
            // Moves past the block just found; without it the next search would start at the same
            // block again.
            ++position;
        }
        // The addresses differ from run to run, so these two lines are formatted here. The width
        // of 8 is a minimum, and longer addresses print in full.
        char virtualAddr[64], groupAddr[64];
        std::snprintf(virtualAddr, sizeof(virtualAddr), "    Data Addr : 0x%08" PRIxPTR,
                      reinterpret_cast<uintptr_t>(replacement));
        std::snprintf(groupAddr, sizeof(groupAddr), "      Data Addr : 0x%08" PRIxPTR,
                      reinterpret_cast<uintptr_t>(grouped));
        // The normal section keeps describing the file itself: 8 bytes although a 7-byte block
        // replaces them, and 0 for the external file, which was never loaded. The group line is
        // indented two spaces deeper.
        const std::vector<std::string> expected = {
            "Resource No : 0",
            "  Normal Resource Info.",
            "    File Name : tex.bin",
            "    File Size : 8",
            "    Resource Id : 5",
            "  Virtual Resource Info.",
            virtualAddr,
            "    Data Size : 7",
            "  Virtual Group Resource Info.",
            "    - none.",
            "",
            "Resource No : 1",
            "  Normal Resource Info.",
            "    File Name : ext.bin",
            "    File Size : 0",
            "    Resource Id : 7",
            "  Virtual Resource Info.",
            "    - none.",
            "  Virtual Group Resource Info.",
            "    Group Id : 2",
            groupAddr,
            "      Data Size : 7",
            "",
        };
        // Comparing the whole list also checks the order of the lines and that no others were
        // sent.
        EXPECT_EQ(lines, expected);
    }
    // Detached before the deletion, so the environment is not left with a pointer to a freed link.
    env->SetLink(nullptr);
    delete link;
}

// ---- the node table's bounds ----

TEST_F(SglTest, ContainsRangeAnswersForTheNodeTableChunk) {
    std::vector<uint8_t> file = SampleWriter().Finish();
    Layout layout(file);
    LwkSglDataControl data(file.data(), nullptr, file.size());
    ASSERT_FALSE(data.IsFailed());
    // The chunk's payload starts 32 bytes after the chunk itself; those header bytes do not count
    // as part of the table.
    const uint8_t* payload = file.data() + layout.nodes + 32;
    const uint8_t* end = file.data() + layout.nodesEnd;
    const LwkSpangleNodeData* a = data.GetNode(1);
    struct Case {
        const char* what;
        const void* start;
        size_t size;
        int inside;
    };
    // The end is exclusive: an empty range may sit on it, but 8 bytes from end - 4 reach 4 too
    // far. In the wrapping case start plus size overflows to a small address, so comparing that
    // sum with the end would wrongly accept it.
    const Case cases[] = {
        {"the table header", payload, 16, 1},
        {"a node record", a, 96, 1},
        {"a type-specific block", a->typeData.get(), 16, 1},
        {"the whole payload", payload, size_t(end - payload), 1},
        {"an empty range at the end", end, 0, 1},
        {"across the end", end - 4, 8, 0},
        {"past the end", end, 1, 0},
        {"the chunk header", payload - 32, 4, 0},
        {"the resource table", file.data() + layout.resources + 32, 4, 0},
        {"a range that wraps", payload, SIZE_MAX, 0},
        {"null", nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(data.ContainsRange(c.start, c.size), c.inside);
    }
    // A control made from a count has no node table, so even a range that is valid for the other
    // control lies outside.
    LwkSglDataControl owned(2u);
    EXPECT_EQ(owned.ContainsRange(payload, 1), 0);
}

TEST_F(SglTest, IsSpangleDataChunk) {
    std::vector<uint8_t> tables = SampleWriter().FinishTables();
    Layout layout(tables);
    // Either table of the pair is accepted when it starts the block, the node table here and the
    // resource table below.
    EXPECT_EQ(LwkSglDataControl::IsSpangleDataChunk(tables.data(), tables.size()), 1);
    EXPECT_EQ(LwkSglDataControl::IsSpangleDataChunk(tables.data() + layout.resources,
                                                    tables.size() - layout.resources),
              1);
    // With the last 4 bytes cut off, the chunks no longer fit in the stated size and the answer is
    // 0.
    EXPECT_EQ(LwkSglDataControl::IsSpangleDataChunk(tables.data(), tables.size() - 4), 0);
    std::vector<uint8_t> file = SampleWriter().Finish();
    EXPECT_EQ(LwkSglDataControl::IsSpangleDataChunk(file.data(), file.size()), 0); // "FILS"
}
