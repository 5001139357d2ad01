// Arbiter links on arbiter files of three empty cuts: preloading, conditions, delays, actions and
// cuts played again.
#include "behaviour/mom_arbiter_link.h"

#include "behaviour/mom_scene_writer.h"
#include "kernel/lwk_arbiter_data.h"
#include "lwk_arbiter_testing.h"
#include "mom_input_testing.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using coretest::ArbiterCoreTest;
using momtest::FedInput;

namespace {

LwkSglWriter::Behaviour Link(int32_t to, const std::vector<MomLinkCondition>& conditions,
                             const std::vector<MomLinkAction>& actions = {}) {
    return LwkMakeBehaviour(MOM_ARBITER_LINK_TYPE_ID, 1, 0, -1,
                            MomBuildArbiterLinkParams(to, conditions, actions));
}

class ArbiterLinkTest : public ArbiterCoreTest {
protected:
    ArbiterLinkTest() : ArbiterCoreTest("mom_link_tmp_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ArbiterCoreTest::SetUp());
        LwkRegisterStandardMomentums();
    }
    void TearDown() override {
        Drop();
        ArbiterCoreTest::TearDown();
    }
    void Drop() {
        delete top;
        top = nullptr;
        delete arb;
        arb = nullptr;
    }
    // Cuts 10 (playing at once, with the links), 11 and 12.
    void Play(const std::vector<LwkSglWriter::Behaviour>& links) {
        Drop();
        bytes = MomBuildArbiterFile({{10, 1, true, links}, {11, 2, false, {}}, {12, 3, false, {}}});
        arb = new LwkSglArbiterDataCtrl(bytes.data(), nullptr, bytes.size(), 32);
        ASSERT_FALSE(arb->IsFailed());
        top = world->CreateFromNode(arb, 0, -1);
        ASSERT_NE(top, nullptr);
        root = nullptr;
        for (int i = 0; i < 20 && (Cut(10) == nullptr || Cut(10)->GetState() != LWK_CUT_PLAYING); ++i) {
            Frame();
        }
        ASSERT_NE(Cut(10), nullptr);
        ASSERT_EQ(Cut(10)->GetState(), LWK_CUT_PLAYING);
    }
    SglArbiterCut* Cut(int32_t nodeId) {
        root = root != nullptr ? root : LwkArbiterRootOf(top);
        for (LwkSpangle* s = root != nullptr ? root->GetFirstChild() : nullptr; s != nullptr;
             s = s->GetNextSibling()) {
            if (!s->IsErased() && s->GetNodeId() == nodeId) {
                return static_cast<SglArbiterCut*>(s);
            }
        }
        return nullptr;
    }
    MomArbiterLink* LinkOf(SglArbiterCut* cut) {
        return cut != nullptr ? static_cast<MomArbiterLink*>(cut->FindMomentum(MOM_ARBITER_LINK_TYPE_ID))
                              : nullptr;
    }
    bool Playing(int32_t nodeId) {
        SglArbiterCut* c = Cut(nodeId);
        return c != nullptr && c->GetState() == LWK_CUT_PLAYING;
    }
    // Frames until the cut plays; -1 past the limit.
    int Until(int32_t nodeId, int limit = 100) {
        for (int i = 0; i < limit; ++i) {
            if (Playing(nodeId)) {
                return i;
            }
            Frame();
        }
        return -1;
    }

    std::vector<uint8_t> bytes;
    LwkSglArbiterDataCtrl* arb = nullptr;
    LwkSpangle* top = nullptr;
    SglArbiterRoot* root = nullptr;
};

} // namespace

TEST_F(ArbiterLinkTest, FrameCountsDelaysAndActions) {
    // A frame count of 0 links on the first watched frame: the linked cut was preloaded first.
    Play({Link(11, {{1, 0, 0, 0}})});
    MomArbiterLink* link = LinkOf(Cut(10));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetLinkedCut(), Cut(10));
    EXPECT_EQ(link->GetCounter(), 0);
    Frame();
    EXPECT_FALSE(Playing(10));
    EXPECT_EQ(Until(11, 3), 0);

    // Delay 30: the countdown runs, no condition is evaluated meanwhile, the jump comes 30 frames
    // after the condition held; the overlap set by a kind-2 action after a kind-1 one stands.
    Play({Link(11, {{1, 2, 30, 0}, {1, 3, 0, 0}}, {{1, 0, 0, 2}, {2, 6, 0, 0}})});
    link = LinkOf(Cut(10));
    ASSERT_NE(link, nullptr);
    int frames = 0;
    while (link->GetCountdown() == 0 && frames < 10) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(link->GetCountdown(), 30);
    EXPECT_EQ(link->GetOverlap(), 6);
    EXPECT_EQ(link->GetCounter(), 3); // the linking frame counted, then the counter stopped
    ASSERT_NE(link->GetPreloaded(), nullptr);
    EXPECT_EQ(link->GetPreloaded(), Cut(11));
    for (int i = 0; i < 29; ++i) {
        Frame();
    }
    EXPECT_EQ(link->GetCountdown(), 1);
    EXPECT_EQ(Cut(10)->GetState(), LWK_CUT_PLAYING);
    EXPECT_EQ(link->GetCounter(), 3);
    Frame();
    EXPECT_NE(Cut(10) != nullptr ? Cut(10)->GetState() : 0, LWK_CUT_PLAYING);
    EXPECT_GE(Until(11), 0);

    // No conditions, or only the custom one: never linked.
    for (const auto& conditions :
         {std::vector<MomLinkCondition>{}, std::vector<MomLinkCondition>{{MOM_LINK_CUSTOM, 0, 0, 0}}}) {
        Play({Link(11, conditions)});
        for (int i = 0; i < 60; ++i) {
            Frame();
        }
        EXPECT_TRUE(Playing(10));
        EXPECT_EQ(LinkOf(Cut(10))->GetFlags() & LWK_MOMENTUM_DONE, 0);
        EXPECT_EQ(LinkOf(Cut(10))->GetCounter() >= 60, true);
    }
}

TEST_F(ArbiterLinkTest, SignalsInputAndItemsEnded) {
    FedInput input;
    LwkGetMouse()->AddRect(7, 0, 0, 10, 10, 1);
    enum Feed { None, Signal, Key, MouseUp, MouseUpOutside, MouseDown };
    const struct {
        const char* what;
        MomLinkCondition condition;
        Feed feed;
        bool links;
    } cases[] = {
        {"signal", {2, 4, 0, 0}, Signal, true},
        {"another signal", {2, 5, 0, 0}, Signal, false},
        {"key released", {4, 25, 0, 0}, Key, true},
        {"key outside the table", {4, 300, 0, 0}, Key, false},
        {"button 0 released", {3, 1, 0, 0}, MouseUp, true},
        {"button 0 pressed", {3, 0, 0, 0}, MouseDown, true},
        {"mouse event past the table", {3, 6, 0, 0}, MouseDown, false},
        {"field clicked", {0, 7, 0, 0}, MouseUp, true},
        {"released outside the field", {0, 7, 0, 0}, MouseUpOutside, false},
        {"every item ended, after 3 frames", {5, 3, 0, 0}, None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Play({Link(11, {c.condition})});
        const float x = c.feed == MouseUpOutside ? 50.0f : 5.0f;
        input.Mouse(x, 5, c.feed == MouseUp || c.feed == MouseUpOutside ? 1 : 0);
        input.Key(c.feed == Key ? 25 : -1);
        input.Mouse(x, 5, c.feed == MouseDown ? 1 : 0);
        input.Key(-1);
        if (c.feed == Signal) {
            LwkArbiterRequestCut(top, 4);
        }
        Frame();
        MomArbiterLink* link = LinkOf(Cut(10));
        // Linked at once, the cut has left (its empty items released it); with a delay it waits.
        const bool linked = link == nullptr || (link->GetFlags() & LWK_MOMENTUM_DONE) != 0;
        EXPECT_EQ(linked, c.links);
        EXPECT_EQ(Playing(10), !c.links || c.condition.kind == 5);
        if (c.condition.kind == 5 && link != nullptr) {
            EXPECT_EQ(link->GetCountdown(), 3); // the argument is the delay
        }
    }
}

TEST_F(ArbiterLinkTest, PreloadDepthRestartAndFailures) {
    // Two links: 10 to 11 after 5 frames, 11 back to 10 after 5.
    Drop();
    bytes = MomSampleArbiterFile(5);
    arb = new LwkSglArbiterDataCtrl(bytes.data(), nullptr, bytes.size(), 32);
    top = world->CreateFromNode(arb, 0, -1);
    root = nullptr;
    ASSERT_GE(Until(10), 0);
    ASSERT_GE(Until(11), 0);
    ASSERT_GE(Until(10), 0); // back again: cut 10's links started over
    MomArbiterLink* link = LinkOf(Cut(10));
    ASSERT_NE(link, nullptr);
    EXPECT_LT(link->GetCounter(), 5);

    // A held cut that another cut preloaded is at the root's depth: it preloads nothing.
    Play({Link(11, {})});
    Frame(); // the first watched frame preloads the linked cut
    SglArbiterCut* held = Cut(11);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetState(), LWK_CUT_HELD);
    EXPECT_EQ(held->GetPreloader(), Cut(10));
    EXPECT_EQ(root->GetPreloadDepth(), 1);
    const LwkSglBehaviour* record = Cut(10)->GetNode()->lastBehaviours.get()->first.get();
    std::unique_ptr<MomArbiterLink> other(static_cast<MomArbiterLink*>(
        MomArbiterLink::Create(held, record, held->GetEssences(), held->GetEssenceCount())));
    ASSERT_FALSE(other->IsFailed());
    float acc[16];
    int32_t changed = 0;
    other->Run(held, acc, &changed);
    EXPECT_EQ(other->GetPreloaded(), nullptr);
    EXPECT_EQ(other->GetCounter(), 0); // not watching while held
    other->SetDelay(4);
    EXPECT_EQ(other->GetCountdown(), 4);
    other->Restart();
    EXPECT_EQ(other->GetCountdown(), 0);
    // Not a cut, or no record: failed.
    std::unique_ptr<LwkMomentum> notCut(MomArbiterLink::Create(root, record, nullptr, 0));
    EXPECT_TRUE(notCut->IsFailed());
    EXPECT_EQ(static_cast<MomArbiterLink*>(notCut.get())->GetLinkedCut(), nullptr);
    LwkSglBehaviour empty{};
    std::unique_ptr<LwkMomentum> none(MomArbiterLink::Create(held, &empty, nullptr, 0));
    EXPECT_TRUE(none->IsFailed());
}

TEST_F(ArbiterLinkTest, TheSampleFilePlaysBothCutsInTurn) {
    Drop();
    bytes = MomSampleArbiterFile(30);
    arb = new LwkSglArbiterDataCtrl(bytes.data(), nullptr, bytes.size(), 32);
    top = world->CreateFromNode(arb, 0, -1);
    root = nullptr;
    for (int round = 0; round < 2; ++round) {
        EXPECT_GE(Until(10), 0);
        EXPECT_GE(Until(11), 0);
    }
    // With LWK_FOREST_PLAYER_FUZZ_SEED_DIR set, the file (behind a steering word of 0) becomes a
    // seed of the forest player's fuzz target.
    if (const char* dir = std::getenv("LWK_FOREST_PLAYER_FUZZ_SEED_DIR")) {
        std::vector<uint8_t> seed(4, 0);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        std::ofstream out(std::string(dir) + "/arbiter_links", std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }
}
