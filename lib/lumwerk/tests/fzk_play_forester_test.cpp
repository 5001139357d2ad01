// The forest player over effect files written with our writer: load refusals, the shared entry
// ids, building, stopping, replaying, unloading and ending trees, trees erased by other code (and
// a later tree at a freed tree's address), loop mode, pause, file loads, frame runs, the offset
// matrix and the forest-wide settings.
#include "lwk_core_testing.h"

#include "common/esc_material.h"
#include "common/lwk_chunk.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_sgl_writer_essences.h"
#include "kernel/fzk_play_forester.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using coretest::AddForestNode;
using coretest::CoreTest;
using coretest::Forever;
using coretest::kNodeType;

namespace {

// A file of `trees` trees; each top ends when its one auto-started child has lived `lifetime`
// frames (negative: never).
std::vector<uint8_t> EffectFile(float lifetime, int trees = 1, bool material = false) {
    // A vector of finished bytes is returned, so a test can damage a copy or write it to disk
    // without a player being involved.
    LwkSglWriter w;
    for (int t = 0; t < trees; ++t) {
        // Node ids step by ten per tree: tree 0 has top 0 and part 1, tree 1 has top 10 and part
        // 11. Tests rely on this to address the part of one tree by its id alone.
        uint32_t top = w.AddNode(2, 10 * t, "fx");
        // The top gets an end rule instead of a lifetime of its own: it finishes when it has no
        // children left. Its end therefore follows the lifetime given to the part below.
        std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, LWK_ROOT_END_NO_CHILDREN);
        w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
        LwkForesterParamsBlock p = Forever();
        p.lifetime = lifetime;
        uint32_t part = AddForestNode(w, kNodeType, 10 * t + 1, LWK_NODE_AUTO_START, p);
        if (material) {
            std::vector<uint8_t> colour = LwkBuildMaterialColorBlock(0xFF102030u);
            w.AddEssence(part, ESC_MATERIAL_TYPE_ID, colour.data(), colour.size());
        }
        w.AddChild(top, part);
    }
    return w.Finish();
}

// Runs a player without a resource server, over effect files built in memory. The base fixture
// must be set up first, because the player needs an installed heap to make its root.
class ForestPlayerTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        player = std::make_unique<FzkPlayForester>(nullptr);
        ASSERT_NE(player->GetRoot(), nullptr);
    }
    void TearDown() override {
        // The player goes before the base teardown, so that its root, entries and trees are
        // already released when the fixture looks for heap blocks left over.
        player.reset();
        CoreTest::TearDown();
    }
    // Runs whole frames in the order the player expects. With a time step of 1 a lifetime in
    // frames equals the number of steps. Erased trees are swept and unloaded entries freed by the
    // end of a frame, which is why tests often step once between an erase and the count that
    // follows.
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            player->SetTimeStep(1.0f);
            player->PreUpdate();
            player->Update();
            player->Draw(nullptr);
            player->PostUpdate();
        }
    }
    // Returns the new entry's id, or -1 when the data is refused. A nonzero `playNow` builds the
    // trees during the load; with 0 the slots stay empty until Play or RunFrames.
    int32_t LoadBytes(const std::vector<uint8_t>& bytes, int playNow) {
        return player->Load(bytes.data(), bytes.size(), playNow);
    }
    std::unique_ptr<FzkPlayForester> player;
};

// Each row damages one thing about an otherwise good file and expects the same answer, -1 with no
// entry and no tree. The rows differ only in whether the shared id counter moves.
TEST_F(ForestPlayerTest, LoadRefusesBadDataAndKeepsNothing) {
    const std::vector<uint8_t> good = EffectFile(3.0f);
    // The size check guards the test itself: the rows below change header bytes in place and claim
    // a length of 7, so the file has to be longer than its header.
    ASSERT_GT(good.size(), 16u);
    std::vector<uint8_t> zeroSize = good;
    LwkChunkSetDataSize(zeroSize.data(), 0);
    std::vector<uint8_t> oversize = good;
    // One byte more than the buffer holds is the smallest size word that has to be refused.
    LwkChunkSetDataSize(oversize.data(), uint32_t(good.size()) + 1);
    std::vector<uint8_t> wrongMagic = good;
    // An exclusive-or with a nonzero value is certain to change the byte, whatever it was. The
    // size word stays valid, so this row gets past the size checks and fails in the parser.
    wrongMagic[0] ^= 0x55;

    struct Case {
        const char* name;
        const void* data;
        size_t size;
        bool takesId; // a parse failure uses up an id, a refusal before it does not
    };
    const Case cases[] = {
        {"null data", nullptr, 64, false},
        {"shorter than the header words", good.data(), 7, false},
        {"size word 0", zeroSize.data(), zeroSize.size(), false},
        {"size word above the byte count", oversize.data(), oversize.size(), false},
        {"byte count below the size word", good.data(), LwkChunkGetDataSize(good.data()) - 1, false},
        {"not a spangle file", wrongMagic.data(), wrongMagic.size(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by all players and carries on from earlier tests, so only its
        // change across the call can be checked, not its value.
        int32_t before = FzkPeekNextEntryId();
        EXPECT_EQ(player->Load(c.data, c.size, 1), -1);
        EXPECT_EQ(player->GetEntryCount(), 0);
        EXPECT_EQ(player->GetRoot()->GetFirstChild(), nullptr);
        EXPECT_EQ(player->GetLoadStatus(), -1);
        EXPECT_EQ(FzkPeekNextEntryId(), before + (c.takesId ? 1 : 0));
    }
    // The fixture checks that no heap block is left over.
}

// Loads alternate between two players, so consecutive ids a, a+1, a+2 can only come from one
// common counter.
TEST_F(ForestPlayerTest, EntryIdsAreSharedByEveryPlayerAndTheDataIsCopied) {
    std::vector<uint8_t> bytes = EffectFile(3.0f);
    FzkPlayForester other(nullptr);
    int32_t a = LoadBytes(bytes, 0);
    int32_t b = other.Load(bytes.data(), bytes.size(), 0);
    int32_t c = LoadBytes(bytes, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(player->GetLoadStatus(), 0);
    EXPECT_EQ(player->FindEntry(b), nullptr) << "the other player's entry";
    ASSERT_NE(player->FindEntry(c), nullptr);
    EXPECT_NE(player->FindEntry(c)->dataCopy, bytes.data());
    std::memset(bytes.data(), 0, bytes.size()); // the caller's bytes are not read any more
    // The trees are built only now, after the source bytes were zeroed, so they can only come from
    // the player's own copy. Two live children are expected because b belongs to the other player.
    player->Play(-1);
    Step(1);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 2);
}

TEST_F(ForestPlayerTest, PlayBuildsEveryUnbuiltTreeAndATreeEndsAfterItsLifetime) {
    // Two trees of 3 frames here and one endless tree below give the three live children expected
    // after Play.
    int32_t first = LoadBytes(EffectFile(3.0f, 2), 0);
    EXPECT_EQ(player->IsPlayEnd(first), 0) << "loaded, not played: empty slots";
    EXPECT_EQ(player->AreTreesAlive(-1), 0);
    int32_t second = LoadBytes(EffectFile(-1.0f), 0);
    player->Play(-1);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 3) << "the trees of every entry, played or not";
    EXPECT_EQ(player->AreTreesAlive(-1), 1);
    player->Play(-1);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 3) << "built trees are not built twice";

    // Two frames and then one more bracket the lifetime of 3: not ended after the second, ended
    // after the third.
    Step(2);
    EXPECT_EQ(player->IsPlayEnd(first), 0);
    Step(1);
    EXPECT_EQ(player->IsPlayEnd(first), 1) << "both trees' children lived 3 frames";
    EXPECT_EQ(player->IsPlayEnd(second), 0) << "never ends";
    // An id of -1 asks about all entries together, so the one endless tree keeps the answer at 0.
    // An id that matches nothing has no tree left to wait for and answers 1.
    EXPECT_EQ(player->IsPlayEnd(-1), 0);
    EXPECT_EQ(player->IsPlayEnd(12345), 1) << "no entry selected";
    EXPECT_EQ(LiveChildren(player->GetRoot()), 3) << "finished trees stay under the root";

    // Stop erases the finished trees; Play builds them again and they run anew.
    player->Stop(first);
    // Stop empties the slots, and an empty slot counts as not ended, just as after a load without
    // play. The erased trees leave the child list with the sweep of the next frame.
    EXPECT_EQ(player->IsPlayEnd(first), 0);
    Step(1);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 1);
    player->Play(first);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 3);
    // One frame and then two more: the rebuilt trees must use up the full 3 frames again and not
    // carry over the finished state of the old ones.
    Step(1);
    EXPECT_EQ(player->IsPlayEnd(first), 0);
    Step(2);
    EXPECT_EQ(player->IsPlayEnd(first), 1);
}

// The player is not told when other code erases a tree, so it has to notice by itself that a
// slot's tree is gone, without following the stale pointer.
TEST_F(ForestPlayerTest, ATreeErasedByOtherCodeIsGoneAndNeverRebuilt) {
    int32_t id = LoadBytes(EffectFile(-1.0f, 2), 1);
    Step(1);
    ASSERT_EQ(LiveChildren(player->GetRoot()), 2);
    player->GetRoot()->GetFirstChild()->Erase();
    Step(1); // swept: the entry still holds the freed pointer
    // One gone tree is enough for 0 here, although the entry's second tree is still alive.
    // IsPlayEnd is 0 as well, because that second tree never ends.
    EXPECT_EQ(player->AreTreesAlive(id), 0);
    EXPECT_EQ(player->IsPlayEnd(id), 0);
    // Stop empties the slot of the surviving tree, and Play fills that slot again. The slot of the
    // lost tree is treated as gone rather than empty, so one tree comes back and not two.
    player->Stop(id);
    player->Play(id);
    Step(1);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 1) << "the gone slot is not rebuilt";
}

TEST_F(ForestPlayerTest, LoopModeRebuildsFinishedTreesInTheSamePreUpdate) {
    int32_t id = LoadBytes(EffectFile(2.0f), 1);
    player->SetLoop(1);
    Step(2);
    LwkSpangle* finished = player->GetRoot()->GetFirstChild();
    ASSERT_NE(finished, nullptr);
    ASSERT_NE(finished->GetFlags() & LWK_SPANGLE_FINISHED, 0);
    // Only the pre-update is run here, not a whole Step: the post-update would sweep the erased
    // tree, and the check on `finished` below would then read freed memory.
    player->PreUpdate();
    EXPECT_TRUE(finished->IsErased());
    EXPECT_EQ(player->IsAllFinished(), 1) << "the only tree was finished";
    EXPECT_EQ(player->AreTreesAlive(id), 1) << "rebuilt at once";
    player->Update();
    player->PostUpdate();
    // The new tree has had one update out of its lifetime of 2 when this step's pre-update looks
    // at it. IsAllFinished reports what the latest pre-update found, so it drops back to 0.
    Step(1);
    EXPECT_EQ(player->IsAllFinished(), 0) << "the new tree still runs";
}

TEST_F(ForestPlayerTest, PausedPlayerNeitherPreparesNorPostUpdates) {
    int32_t id = LoadBytes(EffectFile(2.0f), 1);
    player->SetPaused(1);
    // Five frames are well past the lifetime of 2, so a clock that ran on during the pause would
    // show as an ended tree.
    Step(5);
    EXPECT_EQ(player->IsPlayEnd(id), 0) << "no time passes while paused";
    LwkSpangle* tree = player->GetRoot()->GetFirstChild();
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->GetStateFlags() & LWK_SF_UPDATED, 0u) << "a tree built while paused gets its update";
    player->SetPaused(0);
    // Two frames after the pause make up the whole lifetime of 2, so the tree ends now however
    // long the pause was.
    Step(2);
    EXPECT_EQ(player->IsPlayEnd(id), 1);
}

TEST_F(ForestPlayerTest, ForestWideSettingsReachRootAndTreeTops) {
    LoadBytes(EffectFile(-1.0f, 2), 1);
    Step(1);
    // An identity matrix with the translation 5, 6, 7 in its last row. The root must hold exactly
    // these values at once, before a frame has run, and still hold them afterwards.
    const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    player->SetOffsetMatrix(offset);
    EXPECT_EQ(std::memcmp(player->GetRoot()->GetWorldMatrix(), offset, sizeof offset), 0);
    Step(1);
    EXPECT_EQ(std::memcmp(player->GetRoot()->GetWorldMatrix(), offset, sizeof offset), 0)
        << "the passes keep the placement";

    player->SetCullDistance(0.6f);
    EXPECT_FLOAT_EQ(player->GetRoot()->GetCullDistance(), 0.6f);

    // The first argument masks the bits to keep, the second gives bits to set, and the third
    // selects recursion. All ones with 0x10 therefore adds the bit down to the parts; ~0x10 with 0
    // removes it, but only from the root and the tree tops.
    player->SetDrawOptions(0xFFFFFFFFu, 0x10u, 1);
    EXPECT_NE(player->GetRoot()->GetDrawOptions() & 0x10u, 0u);
    for (LwkSpangle* t = player->GetRoot()->GetFirstChild(); t != nullptr; t = t->GetNextSibling()) {
        EXPECT_NE(t->GetDrawOptions() & 0x10u, 0u);
        ASSERT_NE(t->GetFirstChild(), nullptr);
        EXPECT_NE(t->GetFirstChild()->GetDrawOptions() & 0x10u, 0u) << "recursive";
    }
    player->SetDrawOptions(~0x10u, 0, 0);
    EXPECT_EQ(player->GetRoot()->GetDrawOptions() & 0x10u, 0u);
    LwkSpangle* top = player->GetRoot()->GetFirstChild();
    EXPECT_EQ(top->GetDrawOptions() & 0x10u, 0u);
    EXPECT_NE(top->GetFirstChild()->GetDrawOptions() & 0x10u, 0u) << "not recursive";

    // Child spawning off: a tree top's core spawns nothing more once its child is gone.
    EXPECT_EQ(player->SetChildSpawn(-1, 0, 77), 77);
    EXPECT_EQ(player->SetEmission(-1, 0, -1), -1);
}

// The material colour of the part of each tree of the player, in tree order.
std::vector<uint32_t> PartColours(FzkPlayForester* player) {
    std::vector<uint32_t> colours;
    for (LwkSpangle* t = player->GetRoot()->GetFirstChild(); t != nullptr; t = t->GetNextSibling()) {
        LwkSpangle* part = t->GetFirstChild();
        // A missing part or material is recorded as 0 instead of being skipped, so position i in
        // the result still means tree i. The colours expected by the test are nonzero, so a 0
        // shows up as a mismatch.
        auto* m = part != nullptr ? dynamic_cast<EscMaterial*>(part->FindEssence(ESC_MATERIAL_TYPE_ID, 0)) : nullptr;
        colours.push_back(m != nullptr ? m->GetColor() : 0u);
    }
    return colours;
}

TEST_F(ForestPlayerTest, TheColourOverrideReachesTheSelectedMaterialsAndTreesBuiltLater) {
    // The essence types have to be registered before the loads, since loading with play builds the
    // trees, and their material essences, straight away.
    LwkRegisterStandardEssences();
    int32_t a = LoadBytes(EffectFile(-1.0f, 2, true), 1);
    int32_t b = LoadBytes(EffectFile(-1.0f, 1, true), 1);
    Step(1);
    ASSERT_EQ(PartColours(player.get()), (std::vector<uint32_t>{0xFF102030u, 0xFF102030u, 0xFF102030u}));

    // Both filters matter here: the node id picks the part, the entry id limits the search to a. A
    // node id of -1, used next, takes the materials of the whole selection.
    player->SetColour(11, 0x80FFFFFFu, a); // node 11: the second tree's part of entry a
    EXPECT_EQ(PartColours(player.get()), (std::vector<uint32_t>{0xFF102030u, 0x80FFFFFFu, 0xFF102030u}));
    player->SetColour(-1, 0x40FFFFFFu, b);
    EXPECT_EQ(PartColours(player.get()), (std::vector<uint32_t>{0xFF102030u, 0x80FFFFFFu, 0x40FFFFFFu}));

    // Still pending: a tree rebuilt later gets it at the next pre-update.
    player->SetColour(-1, 0x20FFFFFFu, -1);
    // The step after Stop sweeps b's old tree. The new one starts with the file's colour
    // 0xFF102030, so finding 0x20FFFFFF after the next step proves that the pre-update applied the
    // pending override.
    player->Stop(b);
    Step(1);
    player->Play(b);
    Step(1);
    EXPECT_EQ(PartColours(player.get()), (std::vector<uint32_t>{0x20FFFFFFu, 0x20FFFFFFu, 0x20FFFFFFu}));

    player->ClearColour();
    // Clearing the override leaves white, 0xFFFFFFFF, in the materials; it does not bring back the
    // 0xFF102030 stored in the file.
    EXPECT_EQ(PartColours(player.get()), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}

// Uses no fixture on purpose, so that no heap is installed. The calls without an expectation only
// have to return without touching the missing root.
TEST(ForestPlayerWithoutRoot, AnswersItsDefaults) {
    // No heap installed: the root cannot be made.
    FzkPlayForester player(nullptr);
    ASSERT_EQ(player.GetRoot(), nullptr);
    const uint8_t bytes[16] = {'F', 'I', 'L', 'S', 8, 0, 0, 0};
    EXPECT_EQ(player.Load(bytes, sizeof bytes, 1), -1);
    EXPECT_EQ(player.IsPlayEnd(-1), 1);
    EXPECT_EQ(player.AreTreesAlive(-1), 0);
    player.Play(-1);
    player.Stop(-1);
    player.PreUpdate();
    player.Update();
    player.Draw(nullptr);
    player.PostUpdate();
    player.SetColour(-1, 0x80FFFFFFu, -1);
    player.ClearColour();
    player.SetOffsetMatrix(nullptr);
    EXPECT_EQ(player.GetTimeStep(), 0.0f);
}

// Walks one pair of entries through load, play, replay, stop and unload. The rows depend on each
// other: each starts from the state the previous step left behind.
TEST_F(ForestPlayerTest, EntryLifecycleOverStopReplayAndUnload) {
    const std::vector<uint8_t> ending = EffectFile(2.0f, 2);
    const std::vector<uint8_t> endless = EffectFile(-1.0f);
    const int32_t a = LoadBytes(ending, 0);
    const int32_t b = LoadBytes(endless, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    struct Row {
        const char* step;
        int liveTrees;     // live tree tops under the root after the step (and one frame)
        int playEndA;      // IsPlayEnd (a)
        int playEndAll;    // IsPlayEnd (-1)
        int32_t entries;   // entries still loaded
    };
    auto check = [&](const Row& row) {
        SCOPED_TRACE(row.step);
        EXPECT_EQ(LiveChildren(player->GetRoot()), row.liveTrees);
        EXPECT_EQ(player->IsPlayEnd(a), row.playEndA);
        EXPECT_EQ(player->IsPlayEnd(-1), row.playEndAll);
        EXPECT_EQ(player->GetEntryCount(), row.entries);
    };

    check({"loaded, not played", 0, 0, 0, 2});
    player->Play(-1);
    Step(1);
    check({"Play (-1) builds every entry's trees", 3, 0, 0, 2});
    // The second frame completes a's lifetime of 2. The endless tree of b still holds the answer
    // for -1 at 0.
    Step(1);
    check({"a's trees finished; they stay under the root", 3, 1, 0, 2});
    player->Replay(a);
    EXPECT_EQ(player->AreTreesAlive(a), 1);
    // After Replay the old pair is erased but not yet swept; this frame sweeps it and gives the
    // new pair its first of two updates. Hence three live children, with a not ended.
    Step(1);
    check({"Replay built the finished trees again", 3, 0, 0, 2});
    player->Stop(b);
    // This is also the second frame of a's replayed trees, so a is ended in the same row. The
    // answer for -1 stays 0 because b's slot is now empty.
    Step(1);
    check({"Stop (b) erased b's tree", 2, 1, 0, 2});

    // A tree other code erases is not rebuilt by Replay.
    LwkSpangle* victim = player->GetRoot()->GetFirstChild();
    ASSERT_NE(victim, nullptr);
    victim->Erase();
    Step(1);
    player->Replay(a);
    Step(1);
    check({"Replay after one of a's trees was erased elsewhere", 1, 0, 0, 2});

    EXPECT_EQ(player->Unload(12345), 0) << "no entry with that id";
    EXPECT_EQ(player->Unload(-1), 1);
    EXPECT_EQ(player->GetEntryCount(), 0);
    // Unload takes the entries out of the count and the lookup at once but keeps their memory on a
    // released list until the post-update. A second Unload(-1) finds nothing and returns 0.
    EXPECT_EQ(player->GetReleasedCount(), 2) << "freed at the next post-update";
    EXPECT_EQ(player->IsPlayEnd(-1), 1) << "no entry left";
    Step(1);
    EXPECT_EQ(player->GetReleasedCount(), 0);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 0);
    EXPECT_EQ(player->Unload(-1), 0);
}

TEST_F(ForestPlayerTest, ALaterTreeAtAFreedTreesAddressIsNotTakenForIt) {
    // Entry a's tree is erased by other code and swept; entry b's tree may then be built at the
    // freed address. The slot of a must not take b's tree for its own: simulate the reuse by
    // handing a's slot b's address while it keeps the serial of a's old tree.
    const int32_t a = LoadBytes(EffectFile(-1.0f), 1);
    Step(1);
    // The reference is used again after b has been loaded, so this test needs a's slot array to
    // stay where it is.
    FzkTreeSlot& slot = player->FindEntry(a)->trees[0];
    ASSERT_NE(slot.tree, nullptr);
    // The serial, together with the address, is what ties a slot to its tree. It is saved so that
    // the later tree can be shown to carry a higher one.
    const uint64_t oldSerial = slot.serial;
    ASSERT_EQ(slot.tree->GetSerial(), oldSerial);
    slot.tree->Erase();
    Step(1); // swept: the slot names freed memory now

    const int32_t b = LoadBytes(EffectFile(-1.0f), 1);
    Step(1);
    LwkSpangle* bTree = player->FindEntry(b)->trees[0].tree;
    ASSERT_NE(bTree, nullptr);
    EXPECT_GT(bTree->GetSerial(), oldSerial) << "serials are never reused";
    slot.tree = bTree; // the address came back for b's tree

    // Address and serial now disagree, so the slot has to count as gone. Comparing addresses alone
    // would report a alive and let Stop or Unload erase b's tree.
    EXPECT_EQ(player->AreTreesAlive(a), 0);
    player->Stop(a);
    EXPECT_EQ(player->Unload(a), 1);
    Step(1);
    EXPECT_FALSE(bTree->IsErased());
    EXPECT_EQ(player->AreTreesAlive(b), 1) << "b's tree survives Stop and Unload of a";
    EXPECT_EQ(LiveChildren(player->GetRoot()), 1);
}

TEST_F(ForestPlayerTest, LoopModeReportsAllFinishedOnlyWhenNoTreeRuns) {
    const int32_t ending = LoadBytes(EffectFile(2.0f), 1);
    const int32_t endless = LoadBytes(EffectFile(-1.0f), 1);
    player->SetLoop(1);
    // Frame by frame: allFinished is 1 exactly at the pre-updates that find every tree finished.
    auto run = [&](int frames) {
        int finishedFrames = 0;
        for (int i = 0; i < frames; ++i) {
            // The expected answer must be worked out before PreUpdate, because that call replaces
            // finished trees with fresh ones. An unloaded entry is no longer found and so does not
            // hold back the result.
            bool allDone = true;
            for (int32_t id : {ending, endless}) {
                _fzkFstInfo* e = player->FindEntry(id);
                if (e != nullptr && !(e->trees[0].tree->GetFlags() & LWK_SPANGLE_FINISHED)) {
                    allDone = false;
                }
            }
            player->SetTimeStep(1.0f);
            player->PreUpdate();
            EXPECT_EQ(player->IsAllFinished(), allDone ? 1 : 0) << "frame " << i;
            finishedFrames += allDone ? 1 : 0;
            player->Update();
            player->PostUpdate();
        }
        return finishedFrames;
    };
    // The ending tree uses its 2 frames in rounds 0 and 1, so the pre-update of round 2 already
    // finds it finished; the flag must stay 0 there because of the endless tree. With that tree
    // unloaded, six rounds are enough for the short loop to be caught finished.
    EXPECT_EQ(run(6), 0) << "the endless tree always runs";
    player->Unload(endless);
    EXPECT_GT(run(6), 0) << "the looping tree alone finishes now and then";
    EXPECT_EQ(player->AreTreesAlive(ending), 1);
}

TEST_F(ForestPlayerTest, PausedPlayerKeepsUnloadedEntriesAndUpdatesOnlyNewTrees) {
    LoadBytes(EffectFile(-1.0f), 1);
    // This frame gives the old tree its update before the pause, so that it and the tree loaded
    // during the pause can be told apart by the updated flag.
    Step(1);
    LwkSpangle* old = player->GetRoot()->GetFirstChild();
    ASSERT_NE(old, nullptr);
    player->SetPaused(1);
    const int32_t late = LoadBytes(EffectFile(-1.0f), 1);
    LwkSpangle* fresh = player->FindEntry(late)->trees[0].tree;
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->GetStateFlags() & LWK_SF_UPDATED, 0u);
    const float clock = old->GetCoreClock();
    // Update is called alone, so nothing but the paused update can set the new tree's flag or move
    // the old tree's clock.
    player->Update();
    EXPECT_NE(fresh->GetStateFlags() & LWK_SF_UPDATED, 0u) << "built while paused: updated once";
    EXPECT_FLOAT_EQ(old->GetCoreClock(), clock) << "the running tree is not updated";

    player->Unload(-1);
    // Both entries must stay on the released list through a paused post-update; the first full
    // frame after the pause frees them.
    player->PostUpdate();
    EXPECT_EQ(player->GetReleasedCount(), 2) << "nothing is freed while paused";
    player->SetPaused(0);
    Step(1);
    EXPECT_EQ(player->GetReleasedCount(), 0);
}

TEST_F(ForestPlayerTest, RunFramesRunsTheGivenRoundsOnFreshTrees) {
    const int32_t id = LoadBytes(EffectFile(3.0f), 0);
    player->RunFrames(2);
    EXPECT_EQ(player->AreTreesAlive(id), 1) << "RunFrames builds the empty slots";
    EXPECT_EQ(player->IsPlayEnd(id), 0) << "two rounds";
    // Three rounds equal the lifetime of 3, so a tree built anew has just finished. It stays under
    // the root like other finished trees and is the one live child counted below.
    player->RunFrames(3);
    EXPECT_EQ(player->IsPlayEnd(id), 1) << "the tree was built anew and ran three rounds";
    EXPECT_EQ(LiveChildren(player->GetRoot()), 1) << "the earlier tree was stopped and swept";
}

// Adds a file protocol and a scratch directory to the player fixture, for tests that load by path.
class ForestPlayerFileTest : public ForestPlayerTest {
protected:
    void SetUp() override {
        ForestPlayerTest::SetUp();
        ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
        // The process id in the name keeps test programs running at the same time out of each
        // other's directory.
        dir = "/tmp/fzk_forest_" + std::to_string(getpid());
        std::string mk = "mkdir -p " + dir;
        ASSERT_EQ(std::system(mk.c_str()), 0);
    }
    void TearDown() override {
        std::string rm = "rm -rf " + dir;
        (void)std::system(rm.c_str());
        ForestPlayerTest::TearDown();
    }
    std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        // EXPECT is used because an ASSERT can only return from a void function; the null check
        // below then keeps the write from running. Empty input still creates a file, of length
        // zero.
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            if (!bytes.empty()) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            }
            std::fclose(f);
        }
        return path;
    }
    std::string dir;
};

TEST_F(ForestPlayerFileTest, LoadFileBuildsAtOnceAndUnloadByNameReachesItsEntries) {
    const std::string one = Write("one.sgl", EffectFile(-1.0f, 2));
    const std::string two = Write("two.sgl", EffectFile(-1.0f));
    std::vector<uint8_t> broken = EffectFile(-1.0f);
    // The size word promises 100 bytes more than the file will have, so the load must check it
    // against the length actually read.
    LwkChunkSetDataSize(broken.data(), uint32_t(broken.size()) + 100);
    const std::string bad = Write("bad.sgl", broken);
    const std::string empty = Write("empty.sgl", {});

    const int32_t before = FzkPeekNextEntryId();
    EXPECT_EQ(player->LoadFile(one.c_str()), 1);
    EXPECT_EQ(player->LoadFile(two.c_str()), 1);
    EXPECT_EQ(FzkPeekNextEntryId(), before) << "file entries take no id";
    EXPECT_EQ(LiveChildren(player->GetRoot()), 3) << "built at once";
    EXPECT_EQ(player->LoadFile(bad.c_str()), 0) << "size word past the file";
    EXPECT_EQ(player->LoadFile(empty.c_str()), 0);
    EXPECT_EQ(player->LoadFile((dir + "/missing.sgl").c_str()), 0);
    EXPECT_EQ(player->GetEntryCount(), 2);

    EXPECT_EQ(player->UnloadByName("nothing", 0), 0);
    // An entry loaded from a file is found by the path it was loaded with. Its two trees go, which
    // leaves the single tree of the second file.
    EXPECT_EQ(player->UnloadByName(one.c_str(), 0), 1);
    Step(1);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 1);
    EXPECT_EQ(player->GetEntryCount(), 1);
    // An entry loaded from memory joins the remaining file entry, so that unloading all is shown
    // to reach both kinds.
    LoadBytes(EffectFile(-1.0f), 1);
    EXPECT_EQ(player->UnloadByName(nullptr, 1), 1) << "all: the name is ignored";
    Step(1);
    EXPECT_EQ(player->GetEntryCount(), 0);
    EXPECT_EQ(LiveChildren(player->GetRoot()), 0);
}

TEST_F(ForestPlayerTest, BroadcastsAndTreeIndexReachEveryTreeTop) {
    LoadBytes(EffectFile(-1.0f, 2), 1);
    Step(1);
    player->SetTreeIndex(4);
    EXPECT_EQ(player->GetRoot()->GetTreeIndex(), 4);
    for (LwkSpangle* t = player->GetRoot()->GetFirstChild(); t != nullptr; t = t->GetNextSibling()) {
        EXPECT_EQ(t->GetTreeIndex(), 4);
    }
    // The index is also kept for trees still to be built, so a top created after SetTreeIndex
    // carries it without a further call.
    const int32_t later = LoadBytes(EffectFile(-1.0f), 1);
    EXPECT_EQ(player->FindEntry(later)->trees[0].tree->GetTreeIndex(), 4) << "trees built later too";
    player->ClearTreeIndex();
    EXPECT_EQ(player->GetRoot()->GetTreeIndex(), -1);
    EXPECT_EQ(player->CreateChildren(-1), 1);
    EXPECT_EQ(player->CreateChildrenNow(-1, -1), 1);
    EXPECT_EQ(player->RequestStateAll(-1, 0), 1);
    EXPECT_EQ(player->EraseChildren(1), 1);
    Step(1);
    player->ShowAxes(-1, 0);
    EXPECT_EQ(player->IsShowingAxes(), 1);
    Step(1); // draws axes where a coordinate exists; no device: nothing drawn, nothing breaks
}

} // namespace

namespace {

// Records the channel it was registered for into the vector at `data`; stays registered.
int RecordChannel(void* data, void*, int32_t channel, int32_t, int32_t) {
    static_cast<std::vector<int32_t>*>(data)->push_back(channel);
    return 1;
}

} // namespace

TEST_F(ForestPlayerTest, AFrameRunsChannelOneAfterItsUpdatesAndChannelThreeAfterItsDraw) {
    std::vector<int32_t> calls;
    // The registry does not exist yet, and a frame has to run through without one.
    Step(); // nothing to run without a registry
    ASSERT_EQ(LwkCreateStdCallback(), 1);
    // Mind the two conventions: creating the registry returns 1 on success, adding a callback
    // returns 0. The registry keeps a pointer to the local `calls`, so it has to be destroyed
    // before the test body ends.
    ASSERT_EQ(LwkStdCallbackAdd(RecordChannel, 1, 0, &calls, nullptr, 1, 0), 0);
    ASSERT_EQ(LwkStdCallbackAdd(RecordChannel, 3, 0, &calls, nullptr, 3, 0), 0);
    // Channel 2 is registered only to show that a full frame does not run it.
    ASSERT_EQ(LwkStdCallbackAdd(RecordChannel, 2, 0, &calls, nullptr, 2, 0), 0);
    player->SetTimeStep(1.0f);
    player->PreUpdate();
    EXPECT_TRUE(calls.empty());
    player->Update();
    EXPECT_EQ(calls, std::vector<int32_t>({1}));
    player->Draw(nullptr);
    EXPECT_EQ(calls, std::vector<int32_t>({1, 3}));
    player->PostUpdate();
    EXPECT_EQ(calls.size(), 2u) << "channel 2 belongs to no step of the player";
    LwkDestroyStdCallback();
}
