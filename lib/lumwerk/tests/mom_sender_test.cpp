// The particle assist, the parameter sender, the random seed and the vertex keys on written
// nodes.
#include "behaviour/mom_particle_assist.h"
#include "behaviour/mom_scene_writer.h"
#include "behaviour/mom_sender.h"
#include "behaviour/mom_trigger.h"

#include "common/esc_vertex.h"
#include "common/lw_variant.h"
#include "common/lwk_sgl_writer_essences.h"
#include "mom_behaviour_testing.h"
#include "spangle/sgl_particle_common.h"

#include <cmath>

using namespace momtest;

namespace {

MomMaterialKey ColourKey(uint32_t a, float duration, uint32_t curve = 0) {
    return MomMaterialKey{a, 0, 0, 0, 0, -2, curve, 1, duration, -2};
}

MomParticleAssistParams Assist() {
    MomParticleAssistParams p{};
    return p;
}

SglParticleItem Particle(float age, float life = 60) {
    SglParticleItem p{};
    p.age = age;
    p.killValue = life;
    p.patternIndex = -1;
    p.colour = 0xFFFFFFFFu;
    return p;
}

MomSendSegment Segment(uint32_t kind, float a, float b = 0, float c = 0, float d = 0, float duration = 10) {
    return MomSendSegment{kind, a, b, c, d, duration};
}

// A sender to parameter 0 of its own spangle, counting frames.
MomSendParamParams Sender(int32_t count) {
    MomSendParamParams p{};
    p.endTime = -1;
    p.segmentCount = count;
    p.receivers = 3;
    p.countFrames = 1;
    return p;
}

class SenderTest : public BehaviourTest {
protected:
    MomParticleAssist* MakeAssist(const MomParticleAssistParams& p,
                                  const std::vector<MomMaterialKey>& colours,
                                  const std::vector<MomSizeKey>& sizes = {}) {
        return Own<MomParticleAssist>(MOM_PARTICLE_ASSIST_TYPE_ID,
                                      MomBuildParticleAssistParams(p, colours, sizes));
    }
    MomSendParam* MakeSender(const MomSendParamParams& p, const std::vector<MomSendSegment>& segments) {
        return Own<MomSendParam>(MOM_SEND_PARAM_TYPE_ID, MomBuildSendParamParams(p, segments));
    }
    float Sent(LwkSpangle* on = nullptr, int i = 0) const {
        return static_cast<TestNode*>(on != nullptr ? on : s)->params()[i].GetFloat();
    }
};

} // namespace

TEST_F(SenderTest, ParticleColoursOverTheAge) {
    // Mode 3 spreads three keys over a life of 60: the pair changes at age 30 (keys without a
    // curve show the pair's first colour), and the last key's colour stands from the life on.
    MomParticleAssistParams p = Assist();
    p.colorMode = 3;
    p.colorKeyCount = 3;
    auto* m =
        MakeAssist(p, {ColourKey(0xFFFF0000u, 10), ColourKey(0xFF00FF00u, 10), ColourKey(0xFF0000FFu, 10)});
    ASSERT_FALSE(m->IsFailed());
    const struct {
        float age;
        int32_t key;
        uint32_t colour;
    } spread[] = {{0, 1, 0xFFFF0000u}, {29.9f, 1, 0xFFFF0000u}, {30, 2, 0xFF00FF00u}, {60, 2, 0xFF0000FFu}};
    for (const auto& c : spread) {
        SCOPED_TRACE(c.age);
        SglParticleItem item = Particle(c.age);
        m->Assist(&item, nullptr, nullptr);
        EXPECT_EQ(m->GetColorKey(), c.key);
        EXPECT_EQ(item.colour, c.colour);
    }
    // The age walks over keys of 10: once (mode 1) rests on the last key past the total, mode 2
    // loops; linear keys blend from the previous key (key 0's previous is the last).
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        p.colorMode = mode;
        m = MakeAssist(
            p, {ColourKey(0xFF000000u, 10, 1), ColourKey(0xFFFF0000u, 10, 1), ColourKey(0xFF0000FFu, 10, 1)});
        const struct {
            float age;
            int32_t key;
        } walk[] = {{5, 0}, {15, 1}, {25, 2}, {45, mode == 2 ? 1 : 2}};
        for (const auto& c : walk) {
            SglParticleItem item = Particle(c.age);
            m->Assist(&item, nullptr, nullptr);
            EXPECT_EQ(m->GetColorKey(), c.key) << c.age;
        }
        SglParticleItem item = Particle(15);
        m->Assist(&item, nullptr, nullptr);
        EXPECT_NEAR(int((item.colour >> 16) & 0xFF), 127, 1); // half-way from black to red
    }
    // One key: A, blended into the particle's colour by its mode (4: product).
    MomMaterialKey one = ColourKey(0xFF808080u, 10);
    one.blend = 4;
    p.colorMode = 1;
    p.colorKeyCount = 1;
    m = MakeAssist(p, {one});
    SglParticleItem item = Particle(3);
    item.colour = 0xFFFF0000u;
    m->Assist(&item, nullptr, nullptr);
    EXPECT_EQ(item.colour, 0xFF800000u);
}

TEST_F(SenderTest, ParticleSizesAndPatterns) {
    MomParticleAssistParams p = Assist();
    p.sizeMode = 1;
    p.sizeKeyCount = 1;
    auto* m = MakeAssist(p, {}, {{2, 3, 10}});
    SglParticleItem item = Particle(5);
    float scale[2] = {1, 2};
    m->Assist(&item, scale, nullptr);
    EXPECT_FLOAT_EQ(scale[0], 2.0f);
    EXPECT_FLOAT_EQ(scale[1], 6.0f);
    // Two keys of 10: the life spread, the walk once and looping.
    const struct {
        int32_t mode;
        float age;
        float factor;
    } sizes[] = {{3, 30, 2}, {3, 60, 3}, {1, 5, 2}, {1, 15, 2}, {1, 25, 3}, {2, 25, 2}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(testing::Message() << c.mode << " at " << c.age);
        p.sizeMode = c.mode;
        p.sizeKeyCount = 2;
        m = MakeAssist(p, {}, {{1, 1, 10}, {3, 3, 10}});
        item = Particle(c.age);
        float sc[2] = {1, 1};
        m->Assist(&item, sc, nullptr);
        EXPECT_NEAR(sc[0], c.factor, 1e-4f);
    }

    // Patterns of a 4-column sheet with last cell 3, one step a frame.
    auto cells = [&](int32_t mode, int n) {
        MomParticleAssistParams q = Assist();
        q.patternMode = mode;
        q.columns = 4;
        q.interval = 1;
        q.lastCell = 3;
        auto* a = MakeAssist(q, {});
        EXPECT_FALSE(a->IsFailed());
        std::vector<int32_t> out;
        SglParticleItem it = Particle(0);
        for (int i = 0; i < n; ++i) {
            float window[4] = {0, 0, 1, 1};
            a->Assist(&it, nullptr, window);
            out.push_back(it.patternIndex);
            it.patternTimer += 1;
        }
        return out;
    };
    EXPECT_EQ(cells(1, 6), (std::vector<int32_t>{0, 1, 2, 3, 3, 3}));
    EXPECT_EQ(cells(2, 6), (std::vector<int32_t>{0, 1, 2, 3, 0, 1}));
    const std::vector<int32_t> random = cells(10, 60);
    for (size_t i = 1; i < random.size(); ++i) {
        EXPECT_NE(random[i], random[i - 1]) << i;
        EXPECT_LE(random[i], 3);
    }
    // Cell 5 of 4 columns and 4 rows.
    MomParticleAssistParams q = Assist();
    q.patternMode = 3;
    q.columns = 4;
    q.lastCell = 15;
    m = MakeAssist(q, {});
    item = Particle(20, 60);
    item.patternIndex = 0;
    float window[4];
    m->Assist(&item, nullptr, window);
    EXPECT_EQ(item.patternIndex, 5); // floor(16 x 20 / 60)
    EXPECT_FLOAT_EQ(window[0], 0.25f);
    EXPECT_FLOAT_EQ(window[1], 0.25f);
    EXPECT_FLOAT_EQ(window[2], 0.5f);
    EXPECT_FLOAT_EQ(window[3], 0.5f);
}

TEST_F(SenderTest, SegmentKindsAtTheSixthStep) {
    // Segment 0 of each kind, then a constant 10 whose start value is the base.
    const struct {
        MomSendSegment seg;
        float expect;
    } cases[] = {
        {Segment(0, 3), 3},
        {Segment(1, 0, 2), 20},
        {Segment(2, 2), 35},
        {Segment(3, 3, 1, 4), 3},
        {Segment(4, 7, 7, -1), 7},
        {Segment(5, 20, -200000), 15},
        {Segment(6, 20, -200000), 17.0711f},
        {Segment(7, 20, -200000), 12.9289f},
        {Segment(8, 20, -200000, 2), 12.5f},
        {Segment(9, 6, 2), 4},
        {Segment(10, 2, 2, -1), 22},
        {Segment(11, 2, 2, -1), 46},
        {Segment(12, 20, -200000, 2), 17.0711f},
        {Segment(13, 20, -200000, 2), 12.5f},
        {Segment(14, 20), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seg.kind);
        auto* m = MakeSender(Sender(2), {c.seg, Segment(0, 10)});
        ASSERT_FALSE(m->IsFailed());
        for (int i = 0; i < 6; ++i) {
            Step();
        }
        EXPECT_NEAR(Sent(), c.expect, 2e-3f);
    }
    // Kind 1 with B = 2 counting frames sends b, b + 2, b + 4.
    MakeSender(Sender(1), {Segment(1, 0, 2, 0, 0, -1)});
    for (float want : {0.0f, 2.0f, 4.0f, 6.0f}) {
        Step();
        EXPECT_FLOAT_EQ(Sent(), want);
    }
}

TEST_F(SenderTest, OrdersEndsRangesAndTheRunUp) {
    // Two constant segments of two frames: a segment ends on the step whose clock has reached its
    // duration (the first sends at clocks 0, 1 and 2, the next from 1), then the order and what
    // follows the last decide.
    const struct {
        int32_t order;
        int32_t afterLast;
        std::vector<float> sent;
        bool done;
    } orders[] = {
        {0, 0, {1, 1, 1, 2, 2, -7}, true},
        {0, 1, {1, 1, 1, 2, 2, 2, 2}, false},
        {0, 2, {1, 1, 1, 2, 2, 1, 1, 1, 2}, false},
    };
    for (const auto& c : orders) {
        SCOPED_TRACE(testing::Message() << c.order << "/" << c.afterLast);
        MomSendParamParams p = Sender(2);
        p.order = c.order;
        p.afterLast = c.afterLast;
        auto* m = MakeSender(p, {Segment(0, 1, 0, 0, 0, 2), Segment(0, 2, 0, 0, 0, 2)});
        std::vector<float> sent;
        for (size_t i = 0; i < c.sent.size(); ++i) {
            s->SetParamFloat(0, -7);
            Step();
            sent.push_back(Sent());
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ((m->GetFlags() & LWK_MOMENTUM_DONE) != 0, c.done);
    }
    // Order 2 starts at a random segment and repeats it.
    MomSendParamParams same = Sender(2);
    same.order = 2;
    MakeSender(same, {Segment(0, 1, 0, 0, 0, 2), Segment(0, 2, 0, 0, 0, 2)});
    Step();
    const float first = Sent();
    EXPECT_TRUE(first == 1.0f || first == 2.0f);
    for (int i = 0; i < 8; ++i) {
        Step();
        EXPECT_EQ(Sent(), first);
    }
    // Random orders start and go on within the list.
    MomSendParamParams random = Sender(3);
    random.order = 3;
    auto* m =
        MakeSender(random, {Segment(0, 1, 0, 0, 0, 1), Segment(0, 2, 0, 0, 0, 1), Segment(0, 3, 0, 0, 0, 1)});
    for (int i = 0; i < 30; ++i) {
        Step();
        EXPECT_TRUE(Sent() >= 1 && Sent() <= 3);
    }
    // Ranges: 2 wraps into (1, 3), 1 clamps; an empty wrap range fails.
    const struct {
        int32_t range;
        float value, expect;
    } ranges[] = {{2, 3.5f, 1.5f}, {2, 0.5f, 2.5f}, {2, 2, 2}, {1, 3.5f, 3}, {1, 0.5f, 1}, {0, 3.5f, 3.5f}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.value);
        MomSendParamParams p = Sender(1);
        p.range = r.range;
        p.minimum = 1;
        p.maximum = 3;
        MakeSender(p, {Segment(0, r.value)});
        Step();
        EXPECT_NEAR(Sent(), r.expect, 1e-5f);
    }
    MomSendParamParams empty = Sender(1);
    empty.range = 2;
    empty.minimum = empty.maximum = 1;
    EXPECT_TRUE(MakeSender(empty, {Segment(0, 1)})->IsFailed());
    // The end time finishes, or keeps sending the last value.
    for (uint32_t keep : {0u, 1u}) {
        MomSendParamParams p = Sender(1);
        p.endTime = 3;
        p.keepLast = keep;
        m = MakeSender(p, {Segment(1, 0, 1, 0, 0, -1)});
        for (int i = 0; i < 8; ++i) {
            Step();
        }
        EXPECT_EQ((m->GetFlags() & LWK_MOMENTUM_DONE) != 0, keep == 0);
        EXPECT_EQ(m->IsKeeping(), keep != 0);
        EXPECT_FLOAT_EQ(Sent(), 3.0f);
    }
    // The start offset runs through on the first frame; at a time step of 0 without counting
    // frames it is skipped instead of running for ever.
    MomSendParamParams ahead = Sender(1);
    ahead.startOffset = 5;
    MakeSender(ahead, {Segment(1, 0, 1, 0, 0, -1)});
    Step();
    EXPECT_FLOAT_EQ(Sent(), 5.0f);
    ahead.countFrames = 0;
    MakeSender(ahead, {Segment(1, 0, 1, 0, 0, -1)});
    s->SetTimeStep(0);
    m->Run(s, acc, &changed);
    std::memcpy(s->GetWorldMatrix(), LWK_IDENTITY_MATRIX, sizeof(acc));
    m = static_cast<MomSendParam*>(this->m.get());
    m->Run(s, acc, &changed);
    EXPECT_FLOAT_EQ(Sent(), 0.0f);
}

TEST_F(SenderTest, ReceiversAndTargets) {
    // Node 10 (the sender) has a child 12 and a sibling 12 beside it; node 12s carry a time rate of
    // id 7 and a vertex essence.
    extraNodes = [](LwkSglWriter& w, uint32_t t) {
        for (uint32_t parent : {1u, t}) {
            const uint32_t n = AddForestNode(w, kNodeType, 12, LWK_NODE_AUTO_START, Forever(), "receiver");
            w.AddChild(parent, n);
            LwkSglWriter::Behaviour b =
                LwkMakeBehaviour(MOM_TIME_RATE_TYPE_ID, 7, 0, -1, MomBuildRecord(MomTimeRateParams{1, 0}));
            w.SetFirstBehaviours(n, {b});
        }
    };
    auto receivers = [&]() {
        std::vector<LwkSpangle*> out;
        top->CollectByNodeId(12);
        for (int32_t i = 0; i < top->GetCollectedCount(); ++i) {
            out.push_back(top->GetCollected()[i]);
        }
        return out;
    };
    const struct {
        uint32_t receivers;
        bool self, child, sibling;
    } cases[] = {
        {0, false, true, false}, {1, false, true, true}, {2, false, true, true},
        {3, true, false, false}, {5, true, true, false}, {6, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.receivers);
        MomSendParamParams p = Sender(1);
        p.receivers = c.receivers;
        p.nodeId = 12;
        MakeSender(p, {Segment(0, 4)});
        std::vector<LwkSpangle*> r = receivers();
        ASSERT_EQ(r.size(), 2u);
        LwkSpangle* child = r[0]->GetParent() == s ? r[0] : r[1];
        LwkSpangle* sibling = r[0]->GetParent() == s ? r[1] : r[0];
        Step();
        EXPECT_EQ(Sent(), c.self ? 4.0f : 0.0f);
        EXPECT_EQ(Sent(child), c.child ? 4.0f : 0.0f);
        EXPECT_EQ(Sent(sibling), c.sibling ? 4.0f : 0.0f);
    }
    // A behaviour's parameter by its id; missing ids and parameters are skipped.
    MomSendParamParams p = Sender(1);
    p.receivers = 0;
    p.nodeId = 12;
    p.what = 1;
    p.which = 7;
    auto rate = [&]() {
        LwkMomentum* r = s->GetFirstChild() != nullptr ? s->GetFirstChild()->FindMomentumByKey(7) : nullptr;
        return r != nullptr ? r->GetParams()[0].GetFloat() : -1.0f;
    };
    MakeSender(p, {Segment(0, 0.25f)});
    Step();
    EXPECT_FLOAT_EQ(rate(), 0.25f);
    p.which = 8;
    MakeSender(p, {Segment(0, 0.5f)});
    Step();
    EXPECT_FLOAT_EQ(rate(), 1.0f);
    p.which = 7;
    p.paramIndex = 9;
    MakeSender(p, {Segment(0, 0.5f)});
    Step();
    p.what = 2;
    p.which = 40;
    MakeSender(p, {Segment(0, 0.5f)});
    Step();
    EXPECT_FLOAT_EQ(rate(), 1.0f);
    // No segments, segments past the node table and no record fail.
    EXPECT_TRUE(MakeSender(Sender(0), {})->IsFailed());
    EXPECT_TRUE(MakeSender(Sender(1 << 24), {Segment(0, 1)})->IsFailed());
    EXPECT_TRUE(Own<MomSendParam>(MOM_SEND_PARAM_TYPE_ID, {})->IsFailed());
}

TEST_F(SenderTest, RandomSeedRepeatsTheDrawsAndRestores) {
    auto seed = [&](const MomRandomSeedParams& p) {
        Make(Record(MOM_RANDOM_SEED_TYPE_ID, kNever, MomBuildRecord(p)));
        LwkSeedRandom(1234);
        LwkRandomI(100);
        return LwkGetRandomSeed();
    };
    std::vector<int32_t> plays[2];
    for (auto& draws : plays) {
        const uint32_t before = seed({0, 5, 1});
        auto* m = Build<MomRandomSeed>(s);
        ASSERT_FALSE(m->IsFailed());
        EXPECT_EQ(m->GetSavedSeed(), before);
        for (int i = 0; i < 5; ++i) {
            draws.push_back(LwkRandomI(1000));
        }
        this->m.reset(); // destroyed: the seed from before comes back
        EXPECT_EQ(LwkGetRandomSeed(), before);
    }
    EXPECT_EQ(plays[0], plays[1]);
    // Keep the current seed; without restore the generator goes on from the seed.
    uint32_t before = seed({1, 5, 1});
    Build<MomRandomSeed>(s);
    EXPECT_EQ(LwkGetRandomSeed(), before);
    m.reset();
    EXPECT_EQ(LwkGetRandomSeed(), before);
    seed({0, 9, 0});
    Build<MomRandomSeed>(s);
    m.reset();
    EXPECT_EQ(LwkGetRandomSeed(), 9u);
}

TEST_F(SenderTest, VertexKeysAdvanceByFrames) {
    EscVertexData v[2] = {{0, 0, 0xFFFFFFFFu, 0, 0, 0}, {0, 0, 0xFFFFFFFFu, 1, 1, 1}};
    essences = {{ESC_VERTEX_TYPE_ID, LwkBuildVertexBlock(std::vector<EscVertexData>(v, v + 2))}};
    MomVertexKey a{{0, 0, 0}, 0, {0, 0, 0}, 0, 0, 1, 4};
    MomVertexKey b{{8, 0, 0}, 0, {0, 0, 0}, 0, 0, 1, 4};
    auto* m = Own<MomVertex>(MOM_VERTEX_TYPE_ID, MomBuildVertexParams({2, {}, 1, 0}, {a, b}));
    ASSERT_FALSE(m->IsFailed());
    auto* vertex = static_cast<EscVertex*>(s->FindEssence(ESC_VERTEX_TYPE_ID, 0));
    ASSERT_NE(vertex, nullptr);
    // Whatever the frame step, one frame is one unit of the keys' durations.
    s->SetTimeStep(0.25f);
    std::vector<float> xs;
    for (int i = 0; i < 10; ++i) {
        Step();
        xs.push_back(vertex->GetVertex(1)->x);
    }
    // Key 0 blends from the last key's 8 down to 0 over four frames, then key 1 up to 8, then rests.
    const std::vector<float> want = {8, 6, 4, 2, 0, 2, 4, 6, 8, 8};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(xs[i], want[i], 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(m->GetClock(), 8.0f);
    // No keys, or no vertex essence, fail.
    EXPECT_TRUE(Own<MomVertex>(MOM_VERTEX_TYPE_ID, MomBuildVertexParams({0, {}, 0, 0}, {}))->IsFailed());
    essences.clear();
    EXPECT_TRUE(Own<MomVertex>(MOM_VERTEX_TYPE_ID, MomBuildVertexParams({1, {}, 0, 0}, {a}))->IsFailed());
}
