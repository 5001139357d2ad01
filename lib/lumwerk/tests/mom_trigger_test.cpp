// Essence selection, time rates and state triggers on written trees, with input fed frame by
// frame.
#include "behaviour/mom_trigger.h"

#include "common/esc_matrix.h"
#include "common/lw_variant.h"
#include "common/lwk_camera.h"
#include "common/lwk_chunk.h"
#include "common/lwk_essence.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_srpa.h"
#include "mom_behaviour_testing.h"
#include "mom_input_testing.h"
#include "utility/script/qnd_kernel.h"

using namespace momtest;

namespace {

// A node-10 child (node 11) that counts the frame steps it updates with.
constexpr uint32_t kChildType = 121;
class StepChild : public TestNode {
public:
    using TestNode::TestNode;
    uint32_t GetTypeId() override { return kChildType; }
    void Update(LwkSpangle* s) override {
        TestNode::Update(s);
        steps.push_back(GetTimeStep());
    }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new StepChild(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kChildType); }
    std::vector<float> steps;
};

class TriggerTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        ASSERT_TRUE(LwkRegisterSpangleType(&StepChild::Create, &StepChild::TypeId));
    }
    void TearDown() override {
        LwkDestroySrpa();
        BehaviourTest::TearDown();
    }
    // Node 10 gets a matrix essence of three entries (essence 0).
    void ThreeEntries() {
        extraNodes = [](LwkSglWriter& w, uint32_t) {
            const int32_t e = w.AddEssence(1, ESC_MATRIX_TYPE_ID);
            for (uint32_t i = 0; i < 3; ++i) {
                w.AddEntry(e, i, int32_t(i));
            }
        };
    }
    LwkEssence* Essence() const { return s->GetEssence(0); }
    MomEssenceSet* Select(int32_t mode, int32_t value, const std::vector<MomDistanceRow>& rows = {}) {
        MomEssenceSetParams p{ESC_MATRIX_TYPE_ID, value, mode, int32_t(rows.size()), {}};
        return Own<MomEssenceSet>(MOM_ESSENCE_SET_TYPE_ID, MomBuildRecord(p, 16, rows));
    }
    // A trigger whose command shows node 10 (hidden between frames by the test, so each firing shows).
    MomChangeState* Trigger(uint32_t condition, uint32_t argument, int32_t value = 0, int32_t compared = 0,
                            int32_t maximum = 0) {
        MomChangeStateParams p{maximum, condition, argument, value, compared, {}, 1};
        return Own<MomChangeState>(
            MOM_CHANGE_STATE_TYPE_ID,
            MomBuildRecord(p, 20, MomCommandBytes({{LWK_CMD_SHOW_HIDE, 3, 0, 0, 0, 0, 0.0f}})));
    }
    // One frame of the trigger: true when it fired (its command showed the node).
    bool Fired() {
        s->SetHidden(1);
        Step();
        return (s->GetStateFlags() & LWK_SF_HIDDEN) == 0;
    }
};

} // namespace

TEST_F(TriggerTest, EssenceSelection) {
    ThreeEntries();
    // Mode 0: a fixed entry, one past the count ignored, a random one within the count.
    EXPECT_FALSE(Select(0, 2)->IsFailed());
    EXPECT_EQ(Essence()->GetCurrent(), 2u);
    Select(0, 5);
    EXPECT_EQ(Essence()->GetCurrent(), 0u);
    Select(0, -1);
    EXPECT_LT(Essence()->GetCurrent(), 3u);
    // Mode 2 by the camera's distance: 0 to 100 entry 1, 100 and beyond entry 2.
    LwkCamera* camera = env->GetCamera();
    auto* m = Select(2, 0, {{1, 0, 100}, {2, 100, -1.0f}});
    ASSERT_FALSE(m->IsFailed());
    for (const auto& d :
         {std::make_pair(50.0f, 1u), std::make_pair(100.0f, 2u), std::make_pair(400.0f, 2u)}) {
        camera->SetPosition(0, 0, -d.first);
        Step();
        EXPECT_EQ(Essence()->GetCurrent(), d.second) << d.first;
    }
    // No such essence, a random entry of an empty essence, rows past the node table.
    extraNodes = nullptr;
    EXPECT_TRUE(Select(0, 0)->IsFailed());
    MomEssenceSetParams none{ESC_MATRIX_TYPE_ID, -1, 0, 0, {}};
    EXPECT_TRUE(Own<MomEssenceSet>(MOM_ESSENCE_SET_TYPE_ID, MomBuildRecord(none), -1, 1)->IsFailed());
    ThreeEntries();
    MomEssenceSetParams far{ESC_MATRIX_TYPE_ID, 0, 2, 1 << 24, {}};
    EXPECT_TRUE(Own<MomEssenceSet>(MOM_ESSENCE_SET_TYPE_ID,
                                   MomBuildRecord(far, 16, std::vector<MomDistanceRow>{{0, 0, 1}}))
                    ->IsFailed());
}

TEST_F(TriggerTest, CreationNumbersPickEntries) {
    // Mode 1 with two numbers per entry over three entries: 7 asks entry 3, which the essence
    // ignores (it keeps entry 0); 9 is past the count and wraps to (9 mod 6) / 2 = 1; 0 selects
    // entry 0 itself.
    ThreeEntries();
    Make(Record(MOM_ESSENCE_SET_TYPE_ID, kNever,
                MomBuildRecord(MomEssenceSetParams{ESC_MATRIX_TYPE_ID, 2, 1, 0, {}})));
    const struct {
        int32_t number;
        uint32_t entry;
    } numbers[] = {{7, 0}, {9, 1}, {4, 2}, {0, 0}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.number);
        // Another spangle of node 10 under the same top, made with the creation number.
        LwkSpangleCreateParams params;
        params.paramE = n.number;
        LwkSpangle* numbered = RunningNode::Create(top, data, s->GetNode(), &params);
        ASSERT_EQ(numbered->GetParamE(), n.number);
        EXPECT_FALSE(Build<MomEssenceSet>(numbered)->IsFailed());
        EXPECT_EQ(numbered->GetEssence(0)->GetCurrent(), n.entry);
    }
}

TEST_F(TriggerTest, TimeRateScalesTheStepForLaterBehavioursAndChildren) {
    const struct {
        int32_t frames;
        int scaled; // frames the child sees the scaled step (of 80)
    } cases[] = {{0, 80}, {60, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        extraNodes = [](LwkSglWriter& w, uint32_t) {
            const uint32_t child = AddForestNode(w, kChildType, 11, LWK_NODE_AUTO_START, Forever(), "child");
            w.AddChild(1, child);
        };
        Make(Record(MOM_TIME_RATE_TYPE_ID, 0, MomBuildRecord(MomTimeRateParams{0.5f, c.frames})));
        auto* child = static_cast<StepChild*>(s->FindByNodeId(11));
        ASSERT_NE(child, nullptr);
        auto* rate = static_cast<MomTimeRate*>(s->FindMomentum(MOM_TIME_RATE_TYPE_ID));
        ASSERT_NE(rate, nullptr);
        EXPECT_EQ(rate->GetParamCount(), 2);
        child->steps.clear();
        int32_t scaled = 0;
        for (int i = 0; i < 80; ++i) {
            Frame();
            scaled += s->GetTimeStep() == 0.5f ? 1 : 0;
        }
        ASSERT_EQ(child->steps.size(), 80u);
        // The behaviour made on frame 0 has scaled once before the count started here.
        const int32_t before = c.frames > 0 ? 2 : 0;
        EXPECT_EQ(scaled, c.scaled - before);
        EXPECT_EQ(std::count(child->steps.begin(), child->steps.end(), 0.5f), c.scaled - before);
    }
    // A parameter write changes the rate at once.
    auto* m = Own<MomTimeRate>(MOM_TIME_RATE_TYPE_ID, MomBuildRecord(MomTimeRateParams{0.5f, 0}));
    m->SetParamFloat(0, 2.0f);
    Step();
    EXPECT_EQ(s->GetTimeStep(), 2.0f);
}

TEST_F(TriggerTest, TimeTriggersFireOnceOrEveryFrameAfterTheWait) {
    for (int32_t maximum : {1, 0, 3}) {
        SCOPED_TRACE(maximum);
        auto* m = Trigger(MOM_TRIGGER_TIME, 30, 0, 0, maximum);
        ASSERT_FALSE(m->IsFailed());
        std::vector<int> fired;
        for (int i = 0; i < 40; ++i) {
            if (Fired()) {
                fired.push_back(i);
            }
        }
        ASSERT_FALSE(fired.empty());
        EXPECT_EQ(fired.front(), 30); // the first frame whose elapsed time reached 30
        EXPECT_EQ(fired.size(), maximum > 0 ? size_t(maximum) : 10u);
        EXPECT_EQ((m->GetFlags() & LWK_MOMENTUM_DONE) != 0, maximum > 0);
    }
    // A negative wait written to the parameter never fires.
    auto* m = Trigger(MOM_TRIGGER_TIME, 0);
    m->SetParamInt(0, -1);
    EXPECT_FALSE(Fired());
}

TEST_F(TriggerTest, InputScriptParameterAndTableConditions) {
    PadScope pads;
    ASSERT_NE(pads.pad, nullptr);
    ASSERT_EQ(LwkCreateScriptSystem(), 1);
    LwkGetScriptKernel()->GetGlobal(3)->SetInt(5);
    world->SetReceivedParam(44, 9, 0, 0);
    std::vector<uint8_t> table = LwkWriteSrpaChunk({0x11}, {{1, 2, 3}});
    ASSERT_EQ(LwkLoadSrpa(table.data()), 1);
    // Node 20 stands beside node 10 until the test erases it.
    extraNodes = [](LwkSglWriter& w, uint32_t t) {
        w.AddChild(t, AddForestNode(w, kNodeType, 20, LWK_NODE_AUTO_START, Forever(), "watched"));
    };

    enum Feed { None, Pad, Mouse, MouseUp, Key, KeyHeld };
    const struct Case {
        const char* what;
        uint32_t condition, argument;
        int32_t value, compared;
        Feed feed;
        bool fires;
    } cases[] = {
        {"pad button 0", MOM_TRIGGER_PAD, 7, 0, 0, Pad, true},
        {"pad button outside the bits", MOM_TRIGGER_PAD, 40, 0, 0, Pad, false},
        {"no such pad", MOM_TRIGGER_PAD, 7, 5, 0, Pad, false},
        {"mouse press of button 1", MOM_TRIGGER_MOUSE, 2, 0, 0, Mouse, true},
        {"mouse release of button 1", MOM_TRIGGER_MOUSE, 3, 0, 0, MouseUp, true},
        {"mouse release before it happens", MOM_TRIGGER_MOUSE, 3, 0, 0, Mouse, false},
        {"mouse action past the table", MOM_TRIGGER_MOUSE, 6, 0, 0, Mouse, false},
        {"key down", MOM_TRIGGER_KEY, 25, 0, 0, Key, true},
        {"key held", MOM_TRIGGER_KEY, 25, 0, 0, KeyHeld, false},
        {"key outside the table", MOM_TRIGGER_KEY, 300, 0, 0, Key, false},
        {"script global", MOM_TRIGGER_SCRIPT, 0x10003, 5, 0, None, true},
        {"script global of another value", MOM_TRIGGER_SCRIPT, 3, 6, 0, None, false},
        {"script global past the globals", MOM_TRIGGER_SCRIPT, 99, 0, 0, None, false},
        {"received parameter", MOM_TRIGGER_RECEIVED, 44, 9, 0, None, true},
        {"received parameter of another value", MOM_TRIGGER_RECEIVED, 44, 8, 0, None, false},
        {"parameter never received", MOM_TRIGGER_RECEIVED, 45, 0, 0, None, false},
        {"value table", MOM_TRIGGER_TABLE, 0, 2, 3, None, true},
        {"value table of another value", MOM_TRIGGER_TABLE, 0, 1, 3, None, false},
        {"element past the table", MOM_TRIGGER_TABLE, 0, 7, 0, None, true}, // the default 0
        {"condition past the list", 9, 0, 0, 0, None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* m = Trigger(c.condition, c.argument, c.value, c.compared);
        ASSERT_FALSE(m->IsFailed());
        SDL_JoystickSetVirtualButton(pads.stick, 0, 0);
        LwkPollInput();
        FeedMouse(0, 0, c.feed == MouseUp ? 2 : 0);
        FeedKey(c.feed == KeyHeld ? 25 : -1);
        if (c.feed == Pad) {
            SDL_JoystickSetVirtualButton(pads.stick, 0, 1);
            LwkPollInput();
        }
        FeedMouse(0, 0, c.feed == Mouse ? 2 : 0);
        FeedKey(c.feed == Key || c.feed == KeyHeld ? (c.argument < 256 ? int32_t(c.argument) : 25) : -1);
        EXPECT_EQ(Fired(), c.fires);
    }

    // Ended: fires while the spangle carries its ended flag.
    auto* m = Trigger(MOM_TRIGGER_ENDED, 0);
    EXPECT_FALSE(Fired());
    s->AddFlags(LWK_SPANGLE_FINISHED);
    EXPECT_TRUE(Fired());
    s->ClearFlags(LWK_SPANGLE_FINISHED);
    // Vanished: never before the node was seen, every frame once it is gone.
    m = Trigger(MOM_TRIGGER_VANISHED, 77);
    EXPECT_FALSE(Fired());
    EXPECT_FALSE(Fired());
    (void)m;
}

TEST_F(TriggerTest, AWatchedNodeThatVanishes) {
    extraNodes = [](LwkSglWriter& w, uint32_t) {
        w.AddChild(1, AddForestNode(w, kNodeType, 20, LWK_NODE_AUTO_START, Forever(), "watched"));
    };
    Trigger(MOM_TRIGGER_VANISHED, 20);
    EXPECT_FALSE(Fired());
    LwkSpangle* watched = s->FindByNodeId(20);
    ASSERT_NE(watched, nullptr);
    watched->Erase();
    Frame();
    ASSERT_EQ(s->FindByNodeId(20), nullptr);
    EXPECT_TRUE(Fired());
    EXPECT_TRUE(Fired());
    // Bad records: commands past the node table, no record.
    MomChangeStateParams p{0, 0, 0, 0, 0, {}, 1 << 24};
    EXPECT_TRUE(Own<MomChangeState>(MOM_CHANGE_STATE_TYPE_ID, MomBuildRecord(p, 20, std::vector<uint8_t>(28)))
                    ->IsFailed());
    EXPECT_TRUE(Own<MomChangeState>(MOM_CHANGE_STATE_TYPE_ID, {})->IsFailed());
    EXPECT_TRUE(Own<MomTimeRate>(MOM_TIME_RATE_TYPE_ID, {})->IsFailed());
}
