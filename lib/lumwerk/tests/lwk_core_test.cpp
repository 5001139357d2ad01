// Cores on trees written with our writer: the tree top's core fills it, spawn timing over frames,
// lifetime and linger, entries made by CreateChildren.
#include "lwk_core_testing.h"

#include "common/lwk_math.h"

#include <string>

using coretest::AddForestNode;
using coretest::CoreTest;
using coretest::Forever;
using coretest::kNodeType;

namespace {

// Null for a missing spangle, for one without a core and for a core of another class, so callers
// can assert on one result.
CorForester* ForesterOf(LwkSpangle* s) {
    return s != nullptr ? dynamic_cast<CorForester*>(s->GetCore()) : nullptr;
}

int32_t ChainLength(const LwkForestEntry* e) {
    int32_t n = 0;
    for (; e != nullptr; e = e->next) {
        ++n;
    }
    return n;
}

} // namespace

TEST_F(CoreTest, TreeTopIsFilledByItsCoreAndEndsWhenItsChildrenAreGone) {
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "fx");
    // The top gets a root core in place of a forester; its end mode makes it finish once no
    // children are left.
    std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, LWK_ROOT_END_NO_CHILDREN);
    w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
    LwkForesterParamsBlock pair = Forever();
    pair.perSpawn = 2;
    pair.lifetime = 3.0f;
    w.AddChild(top, AddForestNode(w, kNodeType, 1, LWK_NODE_AUTO_START, pair));
    w.AddChild(top, AddForestNode(w, kNodeType, 2, 0, Forever())); // not auto-started
    Load(w);

    LwkSpangle* t = world->CreateFromNode(data, 0, -1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetParent(), world);
    ASSERT_NE(t->GetCore(), nullptr);
    EXPECT_EQ(t->GetCore()->GetTypeId(), LWK_CORE_FOREST_ROOT);
    EXPECT_EQ(t->GetCore()->GetTreeTop(), 1);
    EXPECT_EQ(t->GetFirstChild(), nullptr) << "the core fills the tree, not the constructor";

    Frame();
    ASSERT_EQ(LiveChildren(t), 2);
    // Node 2 lacks the auto-start flag, so the two live children both come from node 1.
    EXPECT_EQ(LiveChildren(t, 2), 0);
    int32_t d = 0;
    for (LwkSpangle* c = t->GetFirstChild(); c != nullptr; c = c->GetNextSibling(), ++d) {
        EXPECT_EQ(c->GetNodeId(), 1);
        // Parameter C is the size of the spawn, 2, and D the index within it. E counts over the
        // entry's whole life and equals D only because this is its first spawn.
        EXPECT_EQ(c->GetParamC(), 2);
        EXPECT_EQ(c->GetParamD(), d);
        EXPECT_EQ(c->GetParamE(), d) << "serial of the spawning entry";
        EXPECT_EQ(c->GetInstance(), -1);
        ASSERT_NE(c->GetCore(), nullptr);
        EXPECT_EQ(c->GetCore()->GetTypeId(), LWK_CORE_FORESTER);
        EXPECT_EQ(c->GetCore()->GetTreeTop(), 0);
    }
    EXPECT_EQ(t->GetFlags() & LWK_SPANGLE_FINISHED, 0);

    Frame();
    EXPECT_EQ(LiveChildren(t), 2);
    // The frame that creates the children counts towards their lifetime, so 3 runs out in the
    // third frame and not the fourth.
    Frame(); // the children's lifetime of 3 frames runs out
    EXPECT_EQ(t->GetFirstChild(), nullptr);
    EXPECT_NE(t->GetFlags() & LWK_SPANGLE_FINISHED, 0) << "end mode 2 ends the root without children";
    EXPECT_EQ(t->GetCore()->IsFinished(), 1);
    EXPECT_FALSE(t->IsErased()) << "a forester root never erases its spangle";
}

// The timing of one auto-started child's entry, as the number of spangles it made after each
// frame. Steps are the frame's time steps; the actions come before the frame of that index.
struct TimingCase {
    const char* name;
    LwkForesterParamsBlock schedule;
    std::vector<float> steps;
    std::vector<int32_t> made; // serial after each frame
    // The loop index never equals -1, so an action left at its default does not happen.
    int32_t flushBefore = -1;
    int32_t madeAfterFlush = -1;
    int32_t muteBefore = -1;
    int32_t unmuteBefore = -1;
};

// As the cases below show, a negative end means no end, a negative interval a single spawn, and
// repeat 0 no limit. A positive repeat counts all spawns, the first included.
LwkForesterParamsBlock Schedule(float delay, float end, float interval, int32_t repeat) {
    LwkForesterParamsBlock p = Forever();
    p.startDelay = delay;
    p.end = end;
    p.interval = interval;
    p.repeat = repeat;
    return p;
}

TEST_F(CoreTest, SpawnTimingOverFrames) {
    // Thirteen steps cover the longest expectation below; a case with fewer steps than frames
    // continues with steps of 1.
    const std::vector<float> ones(13, 1.0f);
    const std::vector<TimingCase> cases = {
        {"single spawn at its start", Schedule(3, -1, -1, 0), ones, {0, 0, 0, 1, 1, 1, 1}},
        {"catch-up after a stall", Schedule(0, -1, 2, 0), {1, 11, 1, 1}, {1, 1, 6, 6}},
        {"catch-up capped by the repeats left", Schedule(0, -1, 2, 3), {1, 11, 1, 1}, {1, 1, 3, 3}},
        {"a tiny interval's huge catch-up is capped by the repeats left",
         Schedule(0, -1, 1e-12f, 5),
         {1, 11, 1},
         {1, 5, 5}},
        {"end before its start never spawns", Schedule(5, 3, 1, 0), ones, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"end stops the repeats", Schedule(2, 5, 1, 0), ones, {0, 0, 1, 1, 2, 2, 2, 2}},
        {"flush spawns at once, the next prepare nothing",
         Schedule(0, -1, 0, 0),
         ones,
         {1, 2, 3, 4, 5},
         /*flushBefore=*/2,
         /*madeAfterFlush=*/3},
        {"flush before the start spawns nothing", Schedule(3, -1, -1, 0), ones, {0, 0, 0, 1, 1}, 1, 0},
        {"muted timing runs on, unmuting does not catch up",
         Schedule(0, -1, 2, 0),
         ones,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3},
         -1,
         -1,
         /*muteBefore=*/1,
         /*unmuteBefore=*/8},
    };
    for (const TimingCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        LwkSglWriter w;
        uint32_t top = AddForestNode(w, 2, 0, 0, Forever(), "fx");
        w.AddChild(top, AddForestNode(w, kNodeType, 1, LWK_NODE_AUTO_START, tc.schedule));
        Load(w);
        LwkSpangle* t = world->CreateFromNode(data, 0, -1);
        ASSERT_NE(t, nullptr);
        CorForester* core = ForesterOf(t);
        ASSERT_NE(core, nullptr);
        // The entry of an auto-start child exists as soon as the tree top does, before any frame,
        // so its serial can be followed from 0.
        ASSERT_EQ(core->GetChildCount(), 1u);
        const LwkForestEntry* entry = core->GetChain(0);
        ASSERT_NE(entry, nullptr);

        std::vector<int32_t> made;
        for (size_t k = 0; k < tc.made.size(); ++k) {
            if (int32_t(k) == tc.flushBefore) {
                core->Flush();
                EXPECT_EQ(entry->serial, tc.madeAfterFlush) << "right after the flush";
            }
            if (int32_t(k) == tc.muteBefore) {
                // The first argument picks a child by node id; the -1 used for unmuting addresses
                // all children.
                core->SetChildSpawn(1, 0);
            }
            if (int32_t(k) == tc.unmuteBefore) {
                core->SetChildSpawn(-1, 1);
            }
            world->SetTimeStep(k < tc.steps.size() ? tc.steps[k] : 1.0f);
            Frame();
            made.push_back(entry->serial);
        }
        EXPECT_EQ(made, tc.made);
        if (tc.schedule.end < 0.0f) {
            EXPECT_EQ(LiveChildren(t), made.back()) << "every spawn made one live spangle";
        } else {
            // The tree top goes once the children its entry made have ended.
            EXPECT_EQ(world->GetFirstChild(), made.back() > 0 ? nullptr : t);
        }

        // The spangle goes before the data it was created from. It is null where the tree top has
        // already ended, and deleting null does nothing.
        delete world->GetFirstChild();
        delete data;
        data = nullptr;
    }
}

TEST_F(CoreTest, LifetimeZeroEndsAtOnceAndTheLingerFlagWaitsForTheChildren) {
    for (bool linger : {false, true}) {
        SCOPED_TRACE(linger ? "linger" : "no linger");
        LwkSglWriter w;
        LwkForesterParamsBlock brief = Forever();
        // Only the top's lifetime is 0. Its child gets 3 frames, so it is still alive when the top
        // is due to end.
        brief.lifetime = 0.0f;
        uint32_t top = AddForestNode(w, 2, 0, linger ? uint32_t(LWK_NODE_LINGER) : 0u, brief, "fx");
        LwkForesterParamsBlock child = Forever();
        child.lifetime = 3.0f;
        w.AddChild(top, AddForestNode(w, kNodeType, 1, LWK_NODE_AUTO_START, child));
        Load(w);
        LwkSpangle* t = world->CreateFromNode(data, 0, -1);
        ASSERT_NE(t, nullptr);

        Frame();
        if (!linger) {
            EXPECT_EQ(world->GetFirstChild(), nullptr) << "lifetime 0 ends in the first post-update";
        } else {
            ASSERT_EQ(world->GetFirstChild(), t);
            // The core is done and the spangle marked finished, but it is not erased: the linger
            // flag separates these two steps.
            EXPECT_EQ(ForesterOf(t)->GetState() & LWK_FOREST_DONE, LWK_FOREST_DONE);
            EXPECT_EQ(t->GetStateFlags() & LWK_SF_FINISHED, LWK_SF_FINISHED);
            EXPECT_FALSE(t->IsErased());
            EXPECT_EQ(LiveChildren(t), 1);
            Frame();
            ASSERT_EQ(world->GetFirstChild(), t) << "kept while its child lives";
            EXPECT_EQ(LiveChildren(t), 1);
            Frame(); // the child's lifetime runs out
            // One more frame gives the top time to go after its child; which of the two frames
            // removes it is left open.
            Frame();
            EXPECT_EQ(world->GetFirstChild(), nullptr) << "gone once its last child is gone";
        }
        // The world has no spangles left on either path, so only the data needs deleting before
        // the next round.
        delete data;
        data = nullptr;
    }
}

TEST_F(CoreTest, CreateChildrenKeepsEntriesOfOneFrameAndReplacesOlderChains) {
    LwkSglWriter w;
    uint32_t top = AddForestNode(w, 2, 0, 0, Forever(), "fx");
    // CreateChildren and LiveChildren take the node ids 7 and 8, while GetChain takes the child's
    // position, 0 or 1.
    w.AddChild(top, AddForestNode(w, kNodeType, 7, 0, Forever()));
    w.AddChild(top, AddForestNode(w, kNodeType, 8, 0, Forever()));
    Load(w);
    LwkSpangle* t = world->CreateFromNode(data, 0, -1);
    ASSERT_NE(t, nullptr);
    CorForester* core = ForesterOf(t);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->GetChain(0), nullptr) << "no chain for a child without the auto-start flag";

    // Two requests in one frame, made now: two entries, two spangles at once.
    EXPECT_NE(core->CreateChildren(7, 1, 1, -1, 5), nullptr);
    EXPECT_NE(core->CreateChildren(7, 1, 1, -1, 5), nullptr);
    EXPECT_EQ(ChainLength(core->GetChain(0)), 2);
    EXPECT_EQ(LiveChildren(t, 7), 2);
    EXPECT_EQ(t->GetFirstChild()->GetInstance(), 5);
    Frame();
    EXPECT_EQ(LiveChildren(t, 7), 2) << "entries made now are not spawned again by the next prepare";

    // A later request replaces the chain.
    EXPECT_NE(core->CreateChildren(7, 1, 1, -1, -1), nullptr);
    EXPECT_EQ(ChainLength(core->GetChain(0)), 1);
    EXPECT_EQ(LiveChildren(t, 7), 3);
    Frame();
    EXPECT_EQ(LiveChildren(t, 7), 3);

    // Not made now: the next prepare spawns, with the multiplier on the count.
    EXPECT_EQ(core->CreateChildren(8, 3, 0, -1, -1), nullptr);
    EXPECT_EQ(LiveChildren(t, 8), 0);
    Frame();
    EXPECT_EQ(LiveChildren(t, 8), 3);
    EXPECT_EQ(core->GetChain(1)->currentCount, 3);

    // All children (-1) made now: only auto-start nodes are spawned at once.
    EXPECT_EQ(core->CreateChildren(-1, 1, 1, -1, -1), nullptr);
    // Node 7 gets a new single entry but no spangle yet, as it is not auto-started. The next frame
    // then spawns one for each node: 3 + 1 = 4 for both.
    EXPECT_EQ(LiveChildren(t, 7), 3);
    EXPECT_EQ(ChainLength(core->GetChain(0)), 1);
    Frame();
    EXPECT_EQ(LiveChildren(t, 7), 4);
    EXPECT_EQ(LiveChildren(t, 8), 4);
}

TEST_F(CoreTest, CoreWithoutSpangleIsFailedAndIgnoresCalls) {
    // Relies on the type ids from the first to the last constant being consecutive, each with a
    // factory.
    for (int32_t type = LWK_CORE_FORESTER; type <= LWK_CORE_FEEL; ++type) {
        SCOPED_TRACE(type);
        LwkCoreFactory factory = LwkFindCoreFactory(uint32_t(type));
        ASSERT_NE(factory, nullptr);
        // Without a spangle the factory still returns an object, marked as failed, which the
        // caller must delete.
        LwkCore* core = factory(nullptr, 0, -1, -1);
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(core->GetTypeId(), type);
        EXPECT_TRUE(core->IsFailed());
        // Every call from here on has to return without touching the missing spangle, even with
        // null arguments.
        core->PreUpdate(nullptr);
        core->Update(nullptr);
        core->PostUpdate(nullptr);
        core->Sweep(nullptr);
        EXPECT_EQ(core->CreateChildren(-1, 1, 1, -1, -1), nullptr);
        core->EraseChildren(-1);
        core->EraseChildrenByKey(-1, -1);
        core->Flush();
        core->SetChildSpawn(-1, 0);
        // Failed is not finished: code that waits for the core to finish would not be released by
        // a failure.
        EXPECT_EQ(core->IsFinished(), 0);
        delete core;
    }
}

TEST_F(CoreTest, ShortCoreRecordIsNotReadAsAParameterBlock) {
    LwkSglWriter w;
    uint32_t top = AddForestNode(w, 2, 0, 0, Forever(), "fx");
    uint32_t child = w.AddNode(kNodeType, 1);
    // AddForestNode would also write a parameter block, so the node is built by hand and its
    // auto-start flag set separately.
    w.SetNodeWord(child, 8, LWK_NODE_AUTO_START);
    w.SetCore(child, LWK_CORE_FORESTER, 0); // 8 bytes at the end of the node table
    w.AddChild(top, child);
    Load(w);
    // The record names a forester but is too short for its parameters, so null is returned instead
    // of reading past the end of the table.
    EXPECT_EQ(LwkGetForesterParams(data, data->GetNode(1)), nullptr);
    LwkSpangle* t = world->CreateFromNode(data, 0, -1);
    ASSERT_NE(t, nullptr);
    Frame();
    // The second frame shows that the missing block means a single spawn and not one in each
    // frame.
    Frame();
    EXPECT_EQ(LiveChildren(t), 1) << "a child without a whole block is spawned once";
}
