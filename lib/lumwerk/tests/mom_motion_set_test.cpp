// The motion set over a node's motion essences: loops, waits, speeds, orders, cross-fades,
// commands at the end of an entry and the constraints of its attachment matrix.
#include "behaviour/mom_motion_set.h"

#include "behaviour/mom_scene_writer.h"
#include "common/esc_camera.h"
#include "common/esc_motion.h"
#include "kx/kx_file.h"
#include "kx/kx_motion_writer.h"
#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

constexpr uint32_t kPosedType = 122;

// A running node whose attachment point 0 stands at (1, 2, 3), turned a quarter about y.
class PosedNode : public RunningNode {
public:
    using RunningNode::RunningNode;
    uint32_t GetTypeId() override { return kPosedType; }
    int GetCoordinateByIndex(const float*, float* out, int32_t index) override {
        if (index != 0) {
            return 0;
        }
        LwkMatrixIdentity(out);
        LwkMatrixPreRotateY(out, 0x4000);
        out[12] = 1, out[13] = 2, out[14] = 3;
        return 1;
    }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new PosedNode(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kPosedType); }
};

MomMotionEntry Entry(float speed, float start, float end, int32_t loops = 0) {
    MomMotionEntry e{};
    e.speed = speed;
    e.start = start;
    e.end = end;
    e.loops = loops;
    e.positionConstraint = 7;
    e.orientationConstraint = 7;
    return e;
}

MomMotionSetParams Set(int32_t order = 0, int32_t repeats = 0) {
    MomMotionSetParams p{};
    p.order = order;
    p.repeats = repeats;
    p.randomSource = 2;
    p.attachIndex = -1;
    return p;
}

class MotionSetTest : public BehaviourTest {
protected:
    // Node 10 gets a model motion essence over two motions of 30 and 50 frames.
    void SetUp() override {
        BehaviourTest::SetUp();
        ASSERT_TRUE(LwkRegisterSpangleType(&PosedNode::Create, &PosedNode::TypeId));
        extraNodes = [](LwkSglWriter& w, uint32_t) {
            const int32_t e = w.AddEssence(1, ESC_MOTION_TYPE_ID);
            for (float end : {30.0f, 50.0f}) {
                std::vector<unsigned char> image =
                    kxMotionWriter(KX_MOTION_REPEAT, 0.0f, end).BuildFile(KX_TAG_NZMO);
                const uint32_t r = w.AddEmbeddedResource(image.data(), image.size(), "m.nzmo", "m.nzmo");
                w.AddEntry(e, r, int32_t(r) + 1);
            }
            for (uint32_t type :
                 {ESC_CAMERA_TYPE_ID, ESC_MORPH_MOTION_TYPE_ID, ESC_MATERIAL_MOTION_TYPE_ID}) {
                w.AddEssence(1, type);
            }
        };
    }
    MomMotionSet* Play(MomMotionSetParams p, const std::vector<MomMotionEntry>& entries,
                       const std::vector<std::vector<LwkSpangleCommandBlock>>& commands = {}) {
        return Own<MomMotionSet>(MOM_MOTION_SET_TYPE_ID, MomBuildMotionSetParams(p, entries, commands));
    }
    EscMotion* Motion() const { return static_cast<EscMotion*>(s->FindEssence(ESC_MOTION_TYPE_ID, 0)); }
    // The frames of n steps, with the entry played at each.
    std::vector<std::pair<int32_t, float>> Run(MomMotionSet* m, int n) {
        std::vector<std::pair<int32_t, float>> out;
        for (int i = 0; i < n; ++i) {
            Step();
            out.push_back({m->GetEntry(), m->GetFrame()});
        }
        return out;
    }
};

} // namespace

TEST_F(MotionSetTest, LoopsWaitsAndTheNextEntry) {
    // Speed 1 from 0 to 10 with one loop: 0..10, wrapped by 10 to 1..10, then entry 1 starts at
    // its start after entry 0's command (a show of node 10, hidden by the test) has run.
    auto* m =
        Play(Set(), {Entry(1, 0, 10, 1), Entry(1, 4, 20)}, {{{LWK_CMD_SHOW_HIDE, 3, 0, 0, 0, 0, 0.0f}}});
    ASSERT_FALSE(m->IsFailed());
    EXPECT_EQ(m->GetParamCount(), 5);
    s->SetHidden(1);
    const auto frames = Run(m, 22);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(frames[i], std::make_pair(0, float(i))) << i;
    }
    for (int i = 11; i <= 20; ++i) {
        EXPECT_EQ(frames[i], std::make_pair(0, float(i - 10))) << i;
    }
    EXPECT_EQ(frames[21], std::make_pair(1, 4.0f));
    EXPECT_EQ(s->GetStateFlags() & LWK_SF_HIDDEN, 0u); // the command ran
    EXPECT_EQ(Motion()->GetFrame(), 4.0f);
    EXPECT_EQ(Motion()->GetCurrentMotionIndex(), 0u);

    // A loop wait of 5 holds the end frame for five steps before wrapping.
    MomMotionEntry wait = Entry(1, 0, 10, 1);
    wait.loopWait = 5;
    m = Play(Set(), {wait});
    const auto held = Run(m, 18);
    for (int i = 10; i <= 15; ++i) {
        EXPECT_EQ(held[i].second, 10.0f) << i;
    }
    EXPECT_EQ(held[16].second, 1.0f);

    // Parameter 2 changes the speed at once; the next entry sets it back.
    m = Play(Set(0, -1), {Entry(1, 0, 20), Entry(1, 0, 20)});
    Run(m, 3);
    m->SetParamFloat(2, 3);
    Step();
    EXPECT_EQ(m->GetFrame(), 5.0f);
    Run(m, 10);
    EXPECT_EQ(m->GetEntry(), 1);
    EXPECT_EQ(m->GetParams()[2].GetFloat(), 1.0f);
    // Parameters 0, 3 and 4 override the next entry's motion and range.
    m->SetParamInt(0, 1);
    m->SetParamFloat(3, 2);
    m->SetParamFloat(4, 6);
    const auto overridden = Run(m, 25);
    EXPECT_TRUE(overridden.back().second >= 2.0f &&
                overridden.back().second <= 6.0f); // the entries now run 2..6
    EXPECT_EQ(Motion()->GetCurrentMotionIndex(), 1u);
    EXPECT_EQ(Motion()->GetCurrentEndFrame(), 50.0f);
}

TEST_F(MotionSetTest, OrdersAndTheEnd) {
    // Order 0 with three entries and no repeats finishes after the third, running each command
    // list as its entry ends, and marks the essences ended.
    auto* m = Play(Set(), {Entry(1, 0, 0), Entry(1, 0, 0), Entry(1, 0, 0)});
    const auto frames = Run(m, 5);
    EXPECT_EQ(frames[0].first, 1); // an entry whose end is its start ends at once
    EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    EXPECT_NE(Motion()->GetFlags() & 0x10, 0);
    // Repeats: one more pass.
    m = Play(Set(0, 1), {Entry(1, 0, 0), Entry(1, 0, 0)});
    std::vector<int32_t> entries;
    for (const auto& f : Run(m, 6)) {
        entries.push_back(f.first);
    }
    EXPECT_EQ(entries, (std::vector<int32_t>{1, 0, 1, 1, 1, 1}));
    EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    // Speed -1 from -1 runs from the motion's length (30) down to 0.
    m = Play(Set(), {Entry(-1, -1, -1)});
    const auto back = Run(m, 32);
    EXPECT_EQ(back[0].second, 30.0f);
    EXPECT_EQ(back[30].second, 0.0f);
    // Order 2 plays one random entry once and rests on its end; order 1 never finishes.
    m = Play(Set(2), {Entry(1, 0, 3), Entry(1, 0, 3)});
    const auto once = Run(m, 10);
    EXPECT_EQ(once[9].second, 3.0f);
    EXPECT_EQ(once[9].first, once[0].first);
    EXPECT_EQ(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    m = Play(Set(1), {Entry(1, 0, 0), Entry(1, 0, 0), Entry(1, 0, 0)});
    for (const auto& f : Run(m, 30)) {
        EXPECT_TRUE(f.first >= 0 && f.first < 3);
    }
    EXPECT_EQ(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    // No entries, entries or commands past the node table, no record.
    EXPECT_TRUE(Play(Set(), {})->IsFailed());
    MomMotionSetParams many = Set();
    many.entryCount = 1 << 24;
    EXPECT_TRUE(
        Own<MomMotionSet>(MOM_MOTION_SET_TYPE_ID, MomBuildRecord(many, 32, std::vector<MomMotionEntry>(1)))
            ->IsFailed());
    MomMotionEntry lying = Entry(1, 0, 1);
    lying.commandCount = 1 << 24;
    EXPECT_TRUE(Play(Set(), {lying})->IsFailed());
    EXPECT_TRUE(Own<MomMotionSet>(MOM_MOTION_SET_TYPE_ID, {})->IsFailed());
}

TEST_F(MotionSetTest, CrossFadeAndEssenceKinds) {
    MomMotionSetParams p = Set();
    p.crossFade = 1;
    p.fadeLength = 4;
    MomMotionEntry e = Entry(1, 0, 20);
    e.fadeSource = 3;
    auto* m = Play(p, {e});
    std::vector<float> weights;
    for (int i = 0; i < 6; ++i) {
        Step();
        weights.push_back(Motion()->GetBlendOn() != 0 ? Motion()->GetBlendWeight() : -1.0f);
    }
    // Weights before each step; the step past 1 switches the blend off.
    EXPECT_EQ(weights, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, -1, -1}));
    EXPECT_EQ(Motion()->GetBlendSource(), 3.0f);
    EXPECT_EQ(m->GetFadeWeight() > 1.0f, true);
    // Camera, morph and material motions get the frame.
    const struct {
        uint32_t kind;
        uint32_t type;
    } kinds[] = {{1, ESC_CAMERA_TYPE_ID}, {2, ESC_MORPH_MOTION_TYPE_ID}, {3, ESC_MATERIAL_MOTION_TYPE_ID}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        MomMotionSetParams q = Set();
        q.essenceKind = k.kind;
        Play(q, {Entry(2, 1, 40)});
        Run(static_cast<MomMotionSet*>(this->m.get()), 3);
        LwkEssence* e = s->FindEssence(k.type, 0);
        ASSERT_NE(e, nullptr);
        const float frame =
            k.kind == 1 ? static_cast<EscCamera*>(e)->GetFrame() : static_cast<EscMotion*>(e)->GetFrame();
        EXPECT_EQ(frame, 5.0f);
        EXPECT_EQ(Motion()->GetFrame(), 0.0f);
    }
}

TEST_F(MotionSetTest, ConstraintsOfTheAttachmentMatrix) {
    // Entry 0 loops once from 0 to 1, which rebuilds the orientation from attachment point 0.
    const struct {
        const char* what;
        uint32_t position, orientation;
        float row2[3], row3[3];
    } cases[] = {
        {"no constraint", 0, 0, {1, 0, 0}, {1, 2, 3}},
        {"z fixed", 3, 7, {1, 0, 0}, {1, 2, 9}},
        {"x and y fixed", 4, 7, {1, 0, 0}, {7, 8, 3}},
        {"everything fixed", 0, 7, {1, 0, 0}, {7, 8, 9}},
        {"a fixed yaw of a quarter turn back", 7, 2, {0, 0, 1}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MomMotionSetParams p = Set();
        p.attachIndex = 0;
        MomMotionEntry e = Entry(1, 0, 1, 1);
        e.positionConstraint = c.position;
        e.orientationConstraint = c.orientation;
        e.position[0] = 7, e.position[1] = 8, e.position[2] = 9;
        e.yaw = -90;
        Make(Record(MOM_MOTION_SET_TYPE_ID, kNever, MomBuildMotionSetParams(p, {e}, {})));
        // The behaviour on a posed node of the same record.
        LwkSpangleCreateParams params;
        LwkSpangle* posed = PosedNode::Create(top, data, s->GetNode(), &params);
        auto* m = Build<MomMotionSet>(posed);
        ASSERT_FALSE(m->IsFailed());
        ExpectRow(m->GetOrientation(), 3, 0, 0, 0); // identity until the first rebuild
        for (int i = 0; i < 3; ++i) {
            Step(posed);
        }
        ExpectRow(m->GetOrientation(), 2, c.row2[0], c.row2[1], c.row2[2]);
        ExpectRow(m->GetOrientation(), 3, c.row3[0], c.row3[1], c.row3[2]);
        ExpectRow(posed->GetWorldMatrix(), 3, c.row3[0], c.row3[1], c.row3[2]);
        ExpectRow(acc, 3, c.row3[0], c.row3[1], c.row3[2]);
        // Destroyed, it turns the world matrix once more by a fresh orientation.
        std::memcpy(posed->GetWorldMatrix(), LWK_IDENTITY_MATRIX, sizeof(acc));
        this->m.reset();
        ExpectRow(posed->GetWorldMatrix(), 3, c.row3[0], c.row3[1], c.row3[2]);
    }
}
