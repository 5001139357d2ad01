// The first-generation particle emitters (3D and 2D): emission timing beside the second
// generation's, limits, counts and the pool, kill rules, the faces of sprites, the 2D motion
// rules, colours and sort keys, the screen quads and the checks of loaded blocks.
#include "sgl_spangle_testing.h"

#include "common/esc_material.h"
#include "spangle/sgl_2d_particle.h"
#include "spangle/sgl_2d_particle2.h"
#include "spangle/sgl_particle.h"
#include "spangle/sgl_particle2.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using sgltest::RecordingManager;
using sgltest::SpangleTest;

// The emitted count of any of the four emitters.
int32_t Emitted(LwkSpangle* s) {
    if (auto* p = dynamic_cast<SglParticle*>(s)) {
        return p->GetEmittedCount();
    }
    if (auto* p = dynamic_cast<Sgl2DParticle*>(s)) {
        return p->GetEmittedCount();
    }
    return static_cast<SglParticle2Base*>(s)->GetEmittedCount();
}

class ParticleTest : public SpangleTest {
protected:
    // One node of `type` with its timing fields set; the other fields are the writer's defaults.
    LwkSpangle* Emitter(uint32_t type, float interval, int32_t perEmit = 1, int32_t maxCount = 32,
                        float life = 1000.0f) {
        const LwkSpangleNodeData* node = nullptr;
        switch (type) {
        case 101: {
            SglParticleData d = LwkDefaultParticleData();
            d.emitInterval = interval;
            d.particlesPerEmit = perEmit;
            d.maxCount = maxCount;
            d.killValueMax = life;
            node = OneNode(type, LwkBuildParticleBlock(d));
            return Make<SglParticle>(node);
        }
        case 201: {
            Sgl2DParticleData d = LwkDefault2DParticleData();
            d.emitInterval = interval;
            d.particlesPerEmit = perEmit;
            d.maxCount = maxCount;
            d.killValueMax = life;
            node = OneNode(type, LwkBuild2DParticleBlock(d));
            return Make<Sgl2DParticle>(node);
        }
        case 205: {
            SglParticle2Data d = LwkDefaultParticle2Data();
            d.emitInterval = interval;
            d.particlesPerEmit = perEmit;
            d.maxCount = maxCount;
            d.killValue = life;
            node = OneNode(type, LwkBuildParticle2Block(d, LwkDefaultParticle2Arrays()));
            return Make<SglParticle2>(node);
        }
        default: {
            Sgl2DParticle2Data d = LwkDefault2DParticle2Data();
            d.emitInterval = interval;
            d.particlesPerEmit = perEmit;
            d.maxCount = maxCount;
            d.killValue = life;
            node = OneNode(type, LwkBuild2DParticle2Block(d, LwkDefaultParticle2Arrays()));
            return Make<Sgl2DParticle2>(node);
        }
        }
    }
    // The updates (from 1) in which the emitted count rose, over `frames` updates of `step`.
    static std::vector<int> EmittingUpdates(LwkSpangle* s, int frames, float step = 1.0f) {
        std::vector<int> out;
        s->SetTimeStep(step);
        for (int f = 1; f <= frames; ++f) {
            int32_t before = Emitted(s);
            Frame(s);
            if (Emitted(s) > before) {
                out.push_back(f);
            }
        }
        return out;
    }
};

TEST_F(ParticleTest, EmissionTimingOfTheFourEmitters) {
    struct Case {
        uint32_t type;
        float interval;
        int frames;
        std::vector<int> updates;
    } const cases[] = {
        // The first generation tests time >= interval and then resets: every interval + 1.
        {101, 10.0f, 60, {1, 12, 23, 34, 45, 56}},
        {101, 0.0f, 3, {1, 2, 3}},
        {101, -4.0f, 2, {1, 2}},
        // The 2D type starts its clock at 0: the first burst one interval in.
        {201, 30.0f, 62, {31, 62}},
        {201, 0.0f, 2, {1, 2}},
        // The second generation adds the step first and tests strictly.
        {205, 10.0f, 30, {1, 12, 23}},
        {209, 10.0f, 30, {1, 12, 23}},
        {205, -1.0f, 2, {1, 2}},
        {209, 0.0f, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " interval " + std::to_string(c.interval));
        LwkSpangle* s = Emitter(c.type, c.interval);
        ASSERT_FALSE(s->IsFailed());
        EXPECT_EQ(EmittingUpdates(s, c.frames), c.updates);
        delete s;
    }
}

TEST_F(ParticleTest, SlowAndStalledStepsScaleTheBurst) {
    for (uint32_t type : {101u, 201u, 205u, 209u}) {
        SCOPED_TRACE(type);
        // Half steps: the accumulator gathers 0.5, then 1.0, then lets a whole burst of 4 through.
        LwkSpangle* s = Emitter(type, 0.0f, 4);
        s->SetTimeStep(0.5f);
        std::vector<int32_t> counts;
        for (int f = 0; f < 3; ++f) {
            Frame(s);
            counts.push_back(Emitted(s));
        }
        EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 4}));
        delete s;
        // A step below 1e-7 never emits.
        s = Emitter(type, 0.0f, 4);
        EXPECT_TRUE(EmittingUpdates(s, 20, 5e-8f).empty());
        delete s;
    }
}

TEST_F(ParticleTest, LimitsCountsAndThePool) {
    {
        // Kind 1 with a limit of 10.9: a burst that starts below it is emitted whole.
        SglParticleData d = LwkDefaultParticleData();
        d.emitInterval = 0.0f;
        d.emitLimitKind = 1;
        d.emitLimit = 10.9f;
        d.killValueMax = 1000.0f;
        auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d)));
        p->SetEmission(2, 9);
        Frame(p);
        EXPECT_EQ(p->GetEmittedCount(), 9);
        p->SetEmission(2, 5);
        Frame(p);
        EXPECT_EQ(p->GetEmittedCount(), 14);
        Frame(p);
        EXPECT_EQ(p->GetEmittedCount(), 14);
        delete p;
    }
    {
        // The second generation switches itself off at its limit: 3, then 2, then nothing.
        SglParticle2Data d = LwkDefaultParticle2Data();
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 3;
        d.emitLimitKind = 1;
        d.emitLimit = 5.0f;
        d.killValue = 1000.0f;
        auto* p = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, LwkDefaultParticle2Arrays())));
        std::vector<int32_t> counts;
        for (int f = 0; f < 3; ++f) {
            Frame(p);
            counts.push_back(p->GetEmittedCount());
        }
        EXPECT_EQ(counts, (std::vector<int32_t>{3, 5, 5}));
        EXPECT_EQ(p->GetParams()[0].GetInt(), 0);
        delete p;
    }
    {
        // Ten records with two children each: room for 12 records and 4 particles.
        SglParticleData d = LwkDefaultParticleData();
        d.maxCount = 10;
        d.childCount = 2;
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 10;
        auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d)));
        EXPECT_EQ(p->GetRecordCapacity(), 12);
        EXPECT_EQ(p->GetPoolCapacity(), 4);
        Frame(p);
        EXPECT_EQ(p->GetLiveCount(), 4);
        EXPECT_EQ(p->GetRecordCount(), 12);
        delete p;
    }
    {
        // Switch 2 takes the count from parameter value 1, whatever the block says.
        LwkSpangle* s = Emitter(101, 10.0f, 1);
        auto* p = static_cast<SglParticle*>(s);
        p->SetParamInt(0, 2);
        p->SetParamInt(1, 5);
        Frame(p);
        EXPECT_EQ(p->GetEmittedCount(), 5);
        delete p;
    }
}

TEST_F(ParticleTest, AnExhaustedPoolStopsTheBurstAndRedrawsTheInterval) {
    for (uint32_t type : {101u, 201u, 205u, 209u}) {
        SCOPED_TRACE(type);
        // A pool of 3 and bursts of 5 every 10 frames, each particle living 4 frames.
        const float interval = type == 201 ? 0.0f : 10.0f;
        LwkSpangle* s = Emitter(type, interval, 5, 3, 4.0f);
        std::vector<int> updates = EmittingUpdates(s, 14);
        EXPECT_EQ(Emitted(s), type == 201 ? 9 : 6);
        if (type != 201) {
            // The clock started again at the cut-short burst: the next one waits a whole interval.
            EXPECT_EQ(updates, (std::vector<int>{1, 12}));
        }
        delete s;
    }
}

TEST_F(ParticleTest, KillRulesAndTheLastDraw) {
    {
        // Rule 1 with a life of 0: drawn in the frame it was emitted, gone in the next.
        LwkSpangle* s = Emitter(101, 100.0f, 1, 32, 0.0f);
        auto* p = static_cast<SglParticle*>(s);
        Frame(p);
        EXPECT_EQ(p->GetRecordCount(), 1);
        ASSERT_EQ(manager->calls.size(), 1u);
        EXPECT_EQ(manager->calls[0].count, 1);
        Frame(p);
        EXPECT_EQ(p->GetRecordCount(), 0);
        EXPECT_EQ(p->GetLiveCount(), 0);
        delete p;
    }
    {
        // Rule 2 at 128.9 under a material of alpha 128: the alpha set before the draw kills it
        // in the next update (the least assist behaviour leaves the colour alone).
        SglParticleData d = LwkDefaultParticleData();
        d.emitInterval = 100.0f;
        d.killRule = 2;
        d.killValueMax = 128.9f;
        auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d), 0x80FFFFFFu));
        Frame(p);
        ASSERT_EQ(p->GetRecordCount(), 1);
        EXPECT_EQ(p->GetSprites()[0].colour, 0x80FFFFFFu);
        Frame(p);
        EXPECT_EQ(p->GetLiveCount(), 0);
        delete p;
    }
    {
        // The second generation kills after moving: drawn once more in the frame it died.
        LwkSpangle* s = Emitter(205, 100.0f, 1, 32, 1.0f);
        auto* p = static_cast<SglParticle2*>(s);
        Frame(p); // emitted at age 1, not moved
        EXPECT_EQ(p->GetLiveCount(), 1);
        manager->calls.clear();
        Frame(p); // moved at age 1: dead, still drawn
        ASSERT_EQ(manager->calls.size(), 1u);
        EXPECT_EQ(manager->calls[0].count, 1);
        EXPECT_NE(p->GetLive()->flags & SGL_PARTICLE2_DEAD, 0u);
        manager->calls.clear();
        Frame(p);
        EXPECT_EQ(p->GetLiveCount(), 0);
        EXPECT_TRUE(manager->calls.empty());
        delete p;
    }
}

TEST_F(ParticleTest, SpriteFacesAndSizes) {
    {
        // At rest the 3D face is 0x4000 (screen y grows down), the 2D face 0xC000.
        SglParticleData d = LwkDefaultParticleData();
        d.faceMotion = 1;
        d.spinMax = d.spinMin = 300;
        auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d)));
        Frame(p);
        ASSERT_EQ(p->GetRecordCount(), 1);
        EXPECT_EQ(p->GetSprites()[0].rotation, 0x4000);
        delete p;
        Sgl2DParticleData f = LwkDefault2DParticleData();
        f.faceMotion = 1;
        f.emitInterval = 0.0f;
        auto* q = Make<Sgl2DParticle>(OneNode(201, LwkBuild2DParticleBlock(f)));
        Frame(q);
        ASSERT_EQ(q->GetRecordCount(), 1);
        EXPECT_EQ(q->GetSprites()[0].rotation, 0xC000);
        delete q;
    }
    {
        // A negative heightMax makes every sprite as high as its random width.
        SglParticleData d = LwkDefaultParticleData();
        d.widthMin = 2.0f;
        d.widthMax = 9.0f;
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 6;
        auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d)));
        Frame(p);
        ASSERT_EQ(p->GetRecordCount(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(p->GetSprites()[i].height, p->GetSprites()[i].width);
            EXPECT_GE(p->GetSprites()[i].width, 2.0f);
        }
        EXPECT_NE(p->GetSprites()[0].width, p->GetSprites()[1].width);
        delete p;
    }
    {
        // Points draw at widthMax whatever the emitter's scale; the records carry the scaled size.
        SglParticleData d = LwkDefaultParticleData();
        d.drawMode = 2;
        d.useEmitterScale = 1;
        d.widthMax = 6.0f;
        auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d)));
        const float scale[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
        Place(p, scale);
        manager->calls.clear();
        Frame(p);
        ASSERT_EQ(manager->calls.size(), 1u);
        EXPECT_EQ(manager->calls[0].kind, RecordingManager::kPoints);
        EXPECT_EQ(manager->calls[0].pointSize, 6.0f);
        float recorded;
        std::memcpy(&recorded, &p->GetPoints()[0].reserved, 4);
        EXPECT_FLOAT_EQ(recorded, 18.0f);
        delete p;
    }
}

TEST_F(ParticleTest, DrawModesHandOverThroughTheManager) {
    struct Case {
        int32_t drawMode;
        uint32_t flags;
        RecordingManager::Kind kind;
        bool queued;
    } const cases[] = {
        {0, 0, RecordingManager::kSprites, false},   {0, 0x100, RecordingManager::kSprites, true},
        {1, 0, RecordingManager::kLitSprites, false}, {1, 0x100, RecordingManager::kLitSprites, true},
        {3, 0, RecordingManager::kPoints, false},    {3, 0x100, RecordingManager::kPoints, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawMode * 1000 + int(c.flags));
        SglParticleData d = LwkDefaultParticleData();
        d.drawMode = c.drawMode;
        auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d), 0xFFFFFFFFu, c.flags));
        manager->calls.clear();
        capture->draws.clear();
        Frame(p);
        ASSERT_EQ(manager->calls.size(), 1u);
        EXPECT_EQ(manager->calls[0].kind, c.kind);
        EXPECT_EQ(manager->calls[0].queued, c.queued);
        EXPECT_EQ(manager->calls[0].matrix, p->GetWorldMatrix());
        EXPECT_EQ(manager->calls[0].normal, nullptr);
        EXPECT_EQ(capture->draws.size(), c.queued ? 0u : 1u);
        manager->Flush();
        EXPECT_EQ(capture->draws.size(), 1u);
        EXPECT_EQ(p->GetBatchVertexCount(), 6);
        delete p;
    }
}

TEST_F(ParticleTest, TwoDimensionalMotion) {
    {
        // Radial velocity from a ring of radius 5 at depth 5: the depth is part of the direction.
        Sgl2DParticleData d = LwkDefault2DParticleData();
        d.emitShape = 0;
        d.radiusMax = d.radiusMin = 5.0f;
        d.depth = 5.0f;
        d.radialVelocity = 1;
        d.velocityMax[0] = d.velocityMin[0] = 10.0f;
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 4;
        auto* p = Make<Sgl2DParticle>(OneNode(201, LwkBuild2DParticleBlock(d)));
        Frame(p);
        for (SglParticleItem* q = p->GetLive(); q != nullptr; q = q->next) {
            EXPECT_NEAR(std::hypot(q->velocity[0], q->velocity[1]), 10.0f / std::sqrt(2.0f), 1e-3);
            EXPECT_EQ(q->velocity[2], 0.0f);
            EXPECT_EQ(q->position[2], 5.0f);
        }
        delete p;
    }
    {
        // Braking along the velocity: 4, then 1, then it would reverse and stops for good where it
        // is, still ageing until its life of 6 ends.
        Sgl2DParticleData d = LwkDefault2DParticleData();
        d.emitInterval = 0.0f;
        d.emitLimitKind = 1;
        d.emitLimit = 1.0f;
        d.velocityMax[0] = d.velocityMin[0] = 4.0f;
        d.accelAlongVelocity = 1;
        d.stopOnReverse = 1;
        d.accelMax[0] = d.accelMin[0] = -3.0f;
        d.killValueMax = 6.0f;
        auto* p = Make<Sgl2DParticle>(OneNode(201, LwkBuild2DParticleBlock(d)));
        std::vector<float> xs;
        for (int f = 0; f < 5; ++f) {
            Frame(p);
            ASSERT_NE(p->GetLive(), nullptr);
            xs.push_back(p->GetLive()->position[0]);
        }
        EXPECT_EQ(xs, (std::vector<float>{0.0f, 1.0f, 1.0f, 1.0f, 1.0f}));
        EXPECT_NE(p->GetLive()->flags & SGL_PARTICLE_STOPPED, 0u);
        for (int f = 0; f < 4; ++f) {
            Frame(p);
        }
        EXPECT_EQ(p->GetLiveCount(), 0);
        delete p;
    }
    {
        // The rectangle has one corner at the origin.
        Sgl2DParticleData d = LwkDefault2DParticleData();
        d.emitShape = 2;
        d.radiusMax = 100.0f;
        d.radiusMin = 50.0f;
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 32;
        auto* p = Make<Sgl2DParticle>(OneNode(201, LwkBuild2DParticleBlock(d)));
        Frame(p);
        ASSERT_EQ(p->GetRecordCount(), 32);
        for (int i = 0; i < 32; ++i) {
            const LwkSpriteRecord& r = p->GetSprites()[i];
            EXPECT_TRUE(r.x >= 0.0f && r.x < 100.0f && r.y >= 0.0f && r.y < 50.0f) << r.x << ", " << r.y;
        }
        delete p;
    }
}

TEST_F(ParticleTest, TwoDimensionalColoursSortKeysAndQuads) {
    Sgl2DParticleData d = LwkDefault2DParticleData();
    d.emitInterval = 0.0f;
    d.emitLimitKind = 1;
    d.emitLimit = 1.0f;
    d.widthMax = 8.0f;
    d.heightMax = 4.0f;
    d.heightMin = -1.0f;
    d.depth = 3.0f;
    auto* p = Make<Sgl2DParticle>(OneNode(201, LwkBuild2DParticleBlock(d), 0x80FFFFFFu));
    EXPECT_EQ(p->GetCameraDistanceSq(nullptr), -3.0f);
    EXPECT_EQ(p->GetViewDepthSq(nullptr), -3.0f);
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 50, 0, 1};
    Place(p, move);
    Frame(p);
    ASSERT_EQ(p->GetRecordCount(), 1);
    // 255 under an alpha of 128 becomes 128; the colour channels stay.
    EXPECT_EQ(p->GetSprites()[0].colour, 0x80FFFFFFu);
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& draw = capture->draws[0];
    ASSERT_EQ(draw.vertices, 6u);
    struct Corner {
        float x, y, u, v;
    } const corners[6] = {{96, 48, 0, 0}, {96, 52, 0, 1}, {104, 48, 1, 0},
                          {96, 52, 0, 1}, {104, 52, 1, 1}, {104, 48, 1, 0}};
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Half a pixel to the upper left, at the depth.
        EXPECT_FLOAT_EQ(draw.Word(i, 0), corners[i].x - 0.5f);
        EXPECT_FLOAT_EQ(draw.Word(i, 1), corners[i].y - 0.5f);
        EXPECT_FLOAT_EQ(draw.Word(i, 2), 3.0f);
        EXPECT_FLOAT_EQ(draw.Word(i, 4), corners[i].u);
        EXPECT_FLOAT_EQ(draw.Word(i, 5), corners[i].v);
    }
    delete p;
}

TEST_F(ParticleTest, BlocksAndArraysOutsideTheNodeTableFail) {
    // A block cut short by the end of the node table: the last node's data is its final bytes.
    struct Case {
        uint32_t type;
        size_t size;
    } const cases[] = {{101, sizeof(SglParticleData)}, {201, sizeof(Sgl2DParticleData)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> shortBlock(8, 0);
        LwkTypeBlock block{shortBlock, {}};
        const LwkSpangleNodeData* node = OneNode(c.type, block);
        LwkSpangle* s = c.type == 101 ? Make<SglParticle>(node) : static_cast<LwkSpangle*>(Make<Sgl2DParticle>(node));
        EXPECT_TRUE(s->IsFailed());
        Frame(s);
        delete s;
    }
    // Negative counts fail.
    SglParticleData d = LwkDefaultParticleData();
    d.childCount = -1;
    auto* p = Make<SglParticle>(OneNode(101, LwkBuildParticleBlock(d)));
    EXPECT_TRUE(p->IsFailed());
    delete p;
    // Without a material the 3D emitter fails; without a draw manager too.
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "tree");
    uint32_t bare = w.AddNode(101, 1, "bare");
    w.AddChild(top, bare);
    LwkSetTypeBlock(w, bare, LwkBuildParticleBlock(LwkDefaultParticleData()));
    Load(w);
    p = Make<SglParticle>(data->GetNode(1));
    EXPECT_TRUE(p->IsFailed());
    delete p;
}

} // namespace
