// Cut sequencing over arbiter files written with our writer: an arbiter root with three cuts,
// items embedded in the file and external ones read from a temporary resource directory.
#include "kernel/lwk_arbiter.h"

#include "common/esc_cut.h"
#include "common/lwk_file.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_arbiter_data.h"
#include "kernel/lwk_command.h"
#include "lwk_arbiter_testing.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using coretest::AddForestNode;
using coretest::ArbiterCoreTest;
using coretest::CoreTest;
using coretest::Forever;
using coretest::kNodeType;

namespace fs = std::filesystem;

namespace {

constexpr int32_t kItemNode = 50;

struct CutSpec {
    int32_t nodeId;
    int32_t number;
    bool start = false;
    std::vector<LwkCutItemSpec> items;
    std::vector<uint32_t> files; // resource index of each essence entry
    int32_t stage = -1;
};

LwkCutItemSpec ItemAt(int32_t fileIndex, int32_t startFrame, bool release, float x = 0.0f) {
    LwkCutItemSpec s;
    s.fileIndex = fileIndex;
    s.startFrame = startFrame;
    s.offset[0] = x;
    s.flags = release ? LWK_CUT_ITEM_RELEASE : 0;
    return s;
}

// An effect file: a root with one test node that lives for ever.
std::vector<uint8_t> ItemFile() {
    LwkSglWriter w;
    uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "item");
    uint32_t n = AddForestNode(w, kNodeType, kItemNode, LWK_NODE_AUTO_START, Forever());
    w.AddChild(t, n);
    return w.Finish();
}

class ArbiterTest : public ArbiterCoreTest {
protected:
    ArbiterTest() : ArbiterCoreTest("lwk_arbiter_tmp_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ArbiterCoreTest::SetUp());
        item = ItemFile();
    }
    void TearDown() override {
        delete top;
        top = nullptr;
        delete arb;
        arb = nullptr;
        ArbiterCoreTest::TearDown();
    }

    // The arbiter file: T (root) -> R (arbiter root, route id `routeId`, one route essence of
    // `routeCuts` when routeId >= 0) -> the cuts. Resource 0 is an embedded item file; the names
    // in `external` follow as external resources 1, 2, ...
    void Build(const std::vector<CutSpec>& cuts, const std::vector<std::string>& external = {},
               int32_t routeId = -1, const std::vector<int32_t>& routeCuts = {}, bool capture = false) {
        LwkSglWriter w;
        uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "arbiter");
        uint32_t r = AddForestNode(w, 5, 1, LWK_NODE_AUTO_START, Forever(LWK_CORE_ARBITER));
        std::vector<uint8_t> rootData = LwkBuildArbiterRootData(routeId);
        w.SetTypeData(r, rootData.data(), rootData.size());
        if (routeId >= 0) {
            std::vector<uint8_t> route = LwkBuildRouteBlock(routeCuts, routeId);
            w.AddEssence(r, ESC_ARBITER_ROUTE_TYPE_ID, route.data(), route.size());
        }
        w.AddChild(t, r);
        for (const CutSpec& c : cuts) {
            LwkForesterParamsBlock p = Forever(0);
            p.flags = c.start ? 1 : 0;
            uint32_t n = AddForestNode(w, 6, c.nodeId, 0, p);
            std::vector<uint8_t> data = LwkBuildCutData(c.number, c.stage, 0);
            w.SetTypeData(n, data.data(), data.size());
            std::vector<uint8_t> items = LwkBuildCutItemBlock(c.items);
            int32_t e = w.AddEssence(n, ESC_ARBITER_CHUNK_TYPE_ID, items.data(), items.size());
            for (uint32_t f : c.files) {
                w.AddEntry(e, f, -1);
            }
            w.AddChild(r, n);
        }
        w.AddEmbeddedResource(item.data(), item.size(), "item.afb", "item.afb");
        for (const std::string& name : external) {
            w.AddExternalResource(name.c_str(), name.c_str());
        }
        bytes = w.Finish();
        ASSERT_FALSE(bytes.empty());
        arb = new LwkSglArbiterDataCtrl(bytes.data(), nullptr, bytes.size(), 32);
        ASSERT_NE(arb, nullptr);
        ASSERT_FALSE(arb->IsFailed());
        arb->SetResourceDirectory(dir.c_str());
        if (capture) {
            testing::internal::CaptureStdout();
        }
        top = world->CreateFromNode(arb, 0, -1);
        ASSERT_NE(top, nullptr);
        FrameAndWait();
        root = LwkArbiterRootOf(top);
        ASSERT_NE(root, nullptr);
    }

    // One frame, then a wait for the loader's files, so that each frame sees the threaded query
    // or read it started finished.
    void FrameAndWait() {
        Frame();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (LoadResList* e = arb->GetFirstEntry(); e != nullptr; e = e->next) {
            while (e->file != nullptr && e->file->IsBusy() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // The live cut with the node id, or null.
    SglArbiterCut* Cut(int32_t nodeId) {
        for (LwkSpangle* s = root->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
            if (!s->IsErased() && s->GetNodeId() == nodeId) {
                return static_cast<SglArbiterCut*>(s);
            }
        }
        return nullptr;
    }
    int32_t CutCount() {
        int32_t n = 0;
        for (LwkSpangle* s = root->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
            n += s->IsErased() ? 0 : 1;
        }
        return n;
    }
    // Frames until the cut plays (at most `limit`); answers the frames run.
    int RunUntilPlaying(int32_t nodeId, int limit = 50) {
        for (int i = 0; i < limit; ++i) {
            SglArbiterCut* c = Cut(nodeId);
            if (c != nullptr && c->GetState() == LWK_CUT_PLAYING) {
                return i;
            }
            FrameAndWait();
        }
        return -1;
    }

    std::vector<uint8_t> item;
    LwkSglArbiterDataCtrl* arb = nullptr;
    LwkSpangle* top = nullptr;
    SglArbiterRoot* root = nullptr;
};

// Three cuts: A (10, plays at once; item at frame 0 and one at frame 30, both released), B (11,
// empty), C (12: a released item and a resident one).
std::vector<CutSpec> ThreeCuts() {
    return {
        {10, 1, true, {ItemAt(0, 0, true), ItemAt(0, 30, true, 5.0f)}, {0}},
        {11, 2, false, {ItemAt(-1, 0, false)}, {}},
        {12, 3, false, {ItemAt(0, 0, true), ItemAt(0, 0, false)}, {0}},
    };
}

} // namespace

TEST_F(ArbiterTest, ItemsStartOnTheirFrameAndAnEmptyCutPlaysNothing) {
    Build(ThreeCuts());
    EXPECT_EQ(root->GetTypeId(), 5u);
    EXPECT_STREQ(root->GetDisplayName(), "Arbiter Root");
    EXPECT_EQ(kernelEnv->CountArbiterRoots(), 1);
    ASSERT_GE(RunUntilPlaying(10), 0);
    SglArbiterCut* a = Cut(10);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetDisplayName(), "Arbiter Cut");
    EXPECT_EQ(a->GetItemCount(), 2);
    EXPECT_EQ(Cut(11), nullptr); // not started by the core
    ASSERT_NE(a->GetItemRoot(0), nullptr);
    while (a->GetFrameCounter() < 29) {
        Frame();
        EXPECT_EQ(a->GetItemRoot(1), nullptr);
    }
    Frame();
    EXPECT_EQ(a->GetFrameCounter(), 30);
    ASSERT_NE(a->GetItemRoot(1), nullptr);
    EXPECT_FLOAT_EQ(a->GetItemRoot(1)->GetWorldMatrix()[12], 5.0f);
    Frame();
    EXPECT_NE(a->GetItemRoot(1)->FindByNodeId(kItemNode), nullptr); // the item's tree grew
    EXPECT_EQ(LwkArbiterGetCutOfNodeId(top, 12), 3);
    EXPECT_EQ(LwkArbiterGetNodeIdOfCut(top, 2), 11);
    EXPECT_EQ(LwkArbiterGetNodeIdOfCut(top, 9), -1);
    EXPECT_EQ(LwkArbiterGetCutOfNodeId(a, 12), -1); // not an arbiter root

    // Jump to the empty cut with no overlap: it reaches playing and holds no items; A's items all
    // carry the release flag, so A is erased.
    SglArbiterCut* b = a->PreLoad(11);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetState(), LWK_CUT_HELD);
    EXPECT_EQ(a->PreLoad(11), b); // an existing cut is held again, not made twice
    EXPECT_EQ(a->GetPreloadCount(), 1);
    a->RequestJump(11, 0);
    a->RequestJump(12, 0); // a jump is pending: ignored
    ASSERT_GE(RunUntilPlaying(11), 0);
    EXPECT_EQ(Cut(11)->GetItemCount(), 0);
    EXPECT_EQ(Cut(10), nullptr);
    EXPECT_EQ(CutCount(), 1);
}

TEST_F(ArbiterTest, AJumpKeepsTheOldCutForItsOverlapThenReleases) {
    Build(ThreeCuts());
    ASSERT_GE(RunUntilPlaying(10), 0);
    SglArbiterCut* a = Cut(10);
    ASSERT_NE(a->PreLoad(12), nullptr);
    a->RequestJump(12, 20);
    Frame(); // the jump starts C
    ASSERT_NE(Cut(12), nullptr);
    int kept = 1;
    while (Cut(10) != nullptr && Cut(10)->GetItemRoot(0) != nullptr && kept < 40) {
        Frame();
        ++kept;
    }
    EXPECT_EQ(kept, 20);
    EXPECT_EQ(Cut(10), nullptr); // every item released: the cut is gone
    EXPECT_EQ(Cut(12)->GetState(), LWK_CUT_PLAYING);

    // C keeps its resident item when left: held, with the resident root still there.
    SglArbiterCut* c = Cut(12);
    ASSERT_NE(c->PreLoad(11), nullptr);
    c->RequestJump(11, 1);
    for (int i = 0; i < 4; ++i) {
        Frame();
    }
    ASSERT_EQ(Cut(12), c);
    EXPECT_EQ(c->GetState(), LWK_CUT_HELD);
    EXPECT_EQ(c->GetItemRoot(0), nullptr);
    EXPECT_NE(c->GetItemRoot(1), nullptr);
    EXPECT_EQ(c->GetFlags() & (LWK_CUT_GO | LWK_CUT_BOUND), 0);
}

TEST_F(ArbiterTest, RoutesDecideWhichCutsMayBePreloaded) {
    Build(ThreeCuts(), {}, 5, {2});
    ASSERT_GE(RunUntilPlaying(10), 0);
    SglArbiterCut* a = Cut(10);
    EXPECT_EQ(root->GetRouteId(), 5);
    EXPECT_EQ(a->PreLoad(12), nullptr); // cut 3 is not on route 5
    EXPECT_EQ(CutCount(), 1);
    LwkArbiterAddAllowedCut(top, 3);
    LwkArbiterAddAllowedCut(top, 0); // ignored
    EXPECT_NE(a->PreLoad(12), nullptr);
    LwkArbiterClearAllowedCuts(top);
    LwkArbiterSetRoute(top, 6); // no route essence with id 6
    EXPECT_EQ(a->PreLoad(11), nullptr);
    LwkArbiterSetRoute(top, -1); // no route, no list: all allowed
    EXPECT_NE(a->PreLoad(11), nullptr);
    EXPECT_EQ(a->AddItemCommand(3, 1, 0, 0), 0);
    EXPECT_EQ(a->AddItemCommand(1, -1, 0, 0), 0);
    EXPECT_EQ(a->AddItemCommand(1, 1, 2, 0), 1);
}

TEST_F(ArbiterTest, CutRequestsReachEveryLiveCut) {
    Build(ThreeCuts());
    ASSERT_GE(RunUntilPlaying(10), 0);
    SglArbiterCut* a = Cut(10);
    LwkArbiterRequestCut(top, 7);
    EXPECT_EQ(a->IsCutRequested(7), 1);
    EXPECT_EQ(root->GetLastRequestedCut(), 7);
    LwkSpangleCommand cmd{LWK_CMD_CUT_REQUEST, 0, 0, 8, 0, 0, 0.0f};
    LwkExecuteSpangleCommand(a, &cmd, -1);
    EXPECT_EQ(a->IsCutRequested(8), 1);
    EXPECT_EQ(a->IsCutRequested(9), 0);
    // A held cut (not bound) takes none.
    SglArbiterCut* b = a->PreLoad(11);
    Frame();
    LwkArbiterRequestCut(top, 9);
    EXPECT_EQ(b->IsCutRequested(9), 0);
    EXPECT_EQ(a->IsCutRequested(9), 1);
    // A finished root takes none either.
    root->AddFlags(LWK_SPANGLE_FINISHED);
    LwkExecuteSpangleCommand(a, &(cmd = {LWK_CMD_CUT_REQUEST, 0, 0, 10, 0, 0, 0.0f}), -1);
    EXPECT_EQ(a->IsCutRequested(10), 0);
}

TEST_F(ArbiterTest, ExternalItemsLoadOnWorkerThreadsAndAreReusedWithinTheGracePeriod) {
    WriteFile("ext.afb", item);
    Build({{10, 1, true, {ItemAt(0, 0, true)}, {1}}, {11, 2, false, {ItemAt(0, 0, true)}, {1}}}, {"ext.afb"});
    testing::internal::CaptureStdout();
    const int frames = RunUntilPlaying(10, 200);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_GE(frames, 0);
    EXPECT_NE(log.find("[Arbiter][LoadFile] Loaded: ext.afb.\n"), std::string::npos) << log;
    SglArbiterCut* a = Cut(10);
    ASSERT_NE(a->GetItemRoot(0), nullptr);
    LoadResList* entry = arb->FindEntry("ext.afb");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, LWK_LOAD_LOADED);
    LwkSglArbiterDataCtrl* loaded = entry->dataControl;
    ASSERT_NE(loaded, nullptr);
    Frame();
    EXPECT_NE(a->GetItemRoot(0)->FindByNodeId(kItemNode), nullptr);

    // Jump to B over the same file: A releases it, B requested it at construction already.
    ASSERT_NE(a->PreLoad(11), nullptr);
    EXPECT_EQ(entry->refCount, 2);
    a->RequestJump(11, 0);
    ASSERT_GE(RunUntilPlaying(11), 0);
    Frame(); // A is swept
    EXPECT_EQ(Cut(10), nullptr);
    EXPECT_EQ(entry->refCount, 1);
    EXPECT_EQ(entry->state, LWK_LOAD_LOADED);

    // Released by B as well, requested again within 30 frames: the same data is reused.
    EscArbiterChunk* list = static_cast<EscArbiterChunk*>(Cut(11)->FindEssence(ESC_ARBITER_CHUNK_TYPE_ID, 0));
    ASSERT_NE(list, nullptr);
    arb->Release(list);
    EXPECT_EQ(entry->state, LWK_LOAD_RELEASE_WAIT);
    for (int i = 0; i < 29; ++i) {
        arb->Update();
    }
    arb->Request(list, 0);
    EXPECT_EQ(arb->FindEntry("ext.afb"), entry);
    EXPECT_EQ(entry->state, LWK_LOAD_LOADED);
    EXPECT_EQ(arb->GetDataControl(list, 0), loaded);
    // Released again and left for 30 frames: freed.
    arb->Release(list);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 30; ++i) {
        arb->Update();
    }
    const std::string released = testing::internal::GetCapturedStdout();
    EXPECT_EQ(arb->FindEntry("ext.afb"), nullptr);
    EXPECT_NE(released.find("[Arbiter][LoadFile] Release Data Ctrl Del: ext.afb.\n"), std::string::npos);
    arb->Request(list, 0); // B's reference again, for its own release at destruction
}

TEST_F(ArbiterTest, AMissingItemIsRetriedEvery180FramesAndRefusedNamesNever) {
    Build({{10,
            1,
            true,
            {ItemAt(0, 0, true), ItemAt(1, 0, true), ItemAt(2, 0, true), ItemAt(3, 0, true)},
            {1, 2, 3, 4}}},
          {"missing.afb", "../up.afb", "/abs.afb", "file://x.afb"}, -1, {}, true);
    for (int i = 0; i < 200; ++i) {
        FrameAndWait();
    }
    const std::string log = testing::internal::GetCapturedStdout();
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("[Arbiter][LoadFile] Error: 2.Read File Error: missing.afb.\n"), 2u) << log;
    for (const char* name : {"../up.afb", "/abs.afb", "file://x.afb"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(count(std::string("[Arbiter][LoadFile] Error: 2.Read File Error: ") + name + ".\n"), 1u);
        ASSERT_NE(arb->FindEntry(name), nullptr);
        EXPECT_EQ(arb->FindEntry(name)->state, LWK_LOAD_REFUSED);
    }
    LoadResList* missing = arb->FindEntry("missing.afb");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->retries, 1);
    EXPECT_EQ(Cut(10)->GetState(), LWK_CUT_LOADING); // waits for its items

    // The file appears: the next retry loads it; the refused ones stay unloaded.
    WriteFile("missing.afb", item);
    for (int i = 0; i < 200 && missing->state != LWK_LOAD_LOADED; ++i) {
        FrameAndWait();
    }
    EXPECT_EQ(missing->state, LWK_LOAD_LOADED);
    EXPECT_EQ(missing->retries, 2);
    EXPECT_EQ(Cut(10)->GetState(), LWK_CUT_LOADING);
}

TEST(ArbiterDataCtrl, ResourceDirectoriesEndInOneSlash) {
    lwktest::ScopedHeaps heaps;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},          {"dir", "dir/"},    {"dir/", "dir/"},     {"a\\b", "a/b/"},
        {"a\\b/", "a/b/"}, {"a\\b\\", "a/b/"}, {"a/b\\c", "a/b/c/"}, {nullptr, ""},
    };
    std::vector<uint8_t> file = ItemFile();
    LwkSglArbiterDataCtrl dc(file.data(), nullptr, file.size(), 32);
    EXPECT_EQ(dc.GetTag(), LWK_TAG_SADC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in != nullptr ? c.in : "null");
        dc.SetResourceDirectory(c.in);
        EXPECT_STREQ(dc.GetResourceDirectory().GetText(), c.out);
    }
    EXPECT_EQ(dc.IsDirectoryGiven(), 0);
    dc.SetSecondDirectory("x\\y");
    EXPECT_STREQ(dc.GetSecondDirectory().GetText(), "x/y/");
    EXPECT_EQ(dc.IsDirectoryGiven(), 1);
}

TEST_F(ArbiterTest, StageJumpsInheritTheStageAndErasedCutsLeaveThePreloadLists) {
    std::vector<CutSpec> cuts = ThreeCuts();
    cuts[0].stage = 4;
    Build(cuts);
    ASSERT_GE(RunUntilPlaying(10), 0);
    LwkArbiterJumpByStage(top, 3, 11); // no cut of stage 3
    Frame();
    EXPECT_EQ(Cut(11), nullptr);
    LwkArbiterJumpByStage(top, 4, 11);
    ASSERT_GE(RunUntilPlaying(11), 0);
    SglArbiterCut* b = Cut(11);
    EXPECT_EQ(b->GetStage(), 4); // inherited: its own is -1
    Frame();
    EXPECT_EQ(Cut(10), nullptr);

    ASSERT_NE(b->PreLoad(12), nullptr);
    EXPECT_EQ(b->GetPreloadCount(), 1);
    LwkArbiterEraseCut(top, 12);
    EXPECT_EQ(b->GetPreloadCount(), 0);
    Frame();
    EXPECT_EQ(Cut(12), nullptr);
    // A jump to a cut that is not preloaded makes it through the root.
    b->RequestJump(12, 0);
    ASSERT_GE(RunUntilPlaying(12), 0);
    EXPECT_EQ(Cut(12)->GetStage(), 4);
}
