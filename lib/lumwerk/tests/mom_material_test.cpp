// Material colour behaviours on a written node with a material essence: key sequences, ramps
// by measured quantities, the blend word.
#include "behaviour/mom_material.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_texture_state.h"
#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

constexpr uint32_t kStart = 0xFF102030u; // the material's colour from its block

MomMaterialKey Key(uint32_t a, float duration, uint32_t curve = 1, uint32_t kind = 0, uint32_t b = 0) {
    return MomMaterialKey{a, b, 0, kind, 0, -2, curve, 2, duration, -2};
}

MomMaterialParams Seq(int32_t count, uint32_t loop = 0) {
    MomMaterialParams p{};
    p.stopTime = -1;
    p.keyCount = count;
    p.loop = loop;
    p.channelMask = 15;
    return p;
}

int Red(uint32_t c) {
    return int((c >> 16) & 0xFF);
}

class MaterialTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        // An environment with lights in place of the fixture's.
        LwkSetEnv(nullptr);
        delete env;
        env = new LwkEnv(8, 4);
        ASSERT_NE(env, nullptr);
        LwkSetEnv(env);
        std::vector<uint8_t> color(4);
        std::memcpy(color.data(), &kStart, 4);
        essences = {{ESC_MATERIAL_TYPE_ID, color}};
    }
    template <typename T> T* Play(uint32_t type, const std::vector<uint8_t>& params) {
        return Own<T>(type, params);
    }
    uint32_t Color() const {
        return static_cast<EscMaterial*>(s->FindEssence(ESC_MATERIAL_TYPE_ID, 0))->GetColor();
    }
    MomMaterial* Sequence(const MomMaterialParams& p, const std::vector<MomMaterialKey>& keys) {
        return Play<MomMaterial>(300, MomBuildRecord(p, 16, keys));
    }
};

} // namespace

TEST_F(MaterialTest, KeySequencesCurvesAndLoops) {
    // One key is evaluated every frame and never advances.
    auto* m = Sequence(Seq(1), {Key(0xFF00FF00u, 1)});
    ASSERT_FALSE(m->IsFailed());
    for (int i = 0; i < 3; ++i) {
        Step();
        EXPECT_EQ(Color(), 0xFF00FF00u);
    }
    EXPECT_EQ(m->GetKeyIndex(), 0);
    EXPECT_EQ(s->GetSortFlag(), 0);
    // A single random-hold key keeps changing.
    Sequence(Seq(1), {Key(0xFFFFFFFFu, 1, 1, 4, 0x00000000u)});
    std::vector<uint32_t> seen;
    for (int i = 0; i < 6; ++i) {
        Step();
        seen.push_back(Color());
    }
    EXPECT_NE(seen[1], seen[3]);

    // Curves at t = 0.5 from the last key's black to key 0's white.
    const int half[] = {0, 127, 180, 74, 63, 180, 63};
    for (uint32_t curve = 0; curve <= 6; ++curve) {
        SCOPED_TRACE(curve);
        Sequence(Seq(2), {Key(0xFFFFFFFFu, 10, curve), Key(0xFF000000u, 10)});
        for (int i = 0; i < 6; ++i) {
            Step();
        }
        EXPECT_NEAR(Red(Color()), half[curve], 1);
    }
    // Key 0 with a duration blends in from the last key on the first frame; without one it shows.
    Sequence(Seq(2), {Key(0xFFFFFFFFu, 4), Key(0xFF0000FFu, 4)});
    Step();
    EXPECT_EQ(Color(), 0xFF0000FFu);
    Sequence(Seq(2), {Key(0xFFFFFFFFu, 0), Key(0xFF0000FFu, 4)});
    Step();
    EXPECT_EQ(Color(), 0xFFFFFFFFu);

    // Rest at the last key, or loop back to key 0.
    for (uint32_t loop : {0u, 1u}) {
        SCOPED_TRACE(loop);
        m = Sequence(Seq(2, loop), {Key(0xFFFF0000u, 2, 0), Key(0xFF00FF00u, 2, 0)});
        for (int i = 0; i < 12; ++i) {
            Step();
        }
        EXPECT_EQ(m->IsFinished(), loop == 0);
        if (loop == 0) {
            EXPECT_EQ(Color(), 0xFF00FF00u); // resting on the last key's colour
            EXPECT_EQ(m->GetKeyIndex(), 1);
        }
    }
}

TEST_F(MaterialTest, KindsMasksTargetsLinksAndTimes) {
    // Table-random kinds with equal channels give exactly them.
    for (uint32_t kind : {1u, 2u, 3u}) {
        SCOPED_TRACE(kind);
        Sequence(Seq(1), {Key(0x80402010u, 1, 1, kind, 0x80402010u)});
        Step();
        EXPECT_EQ(Color(), 0x80402010u);
        EXPECT_EQ(s->GetSortFlag(), 1); // alpha below 0xFF: translucent
    }
    // Channel masks: 0 keeps the colour; red only; alpha only.
    const struct {
        uint32_t mask;
        uint32_t expect;
    } masks[] = {{0, kStart}, {1, 0xFFAA2030u}, {8, 0x80102030u}, {15, 0x80AABBCCu}};
    for (const auto& c : masks) {
        SCOPED_TRACE(c.mask);
        MomMaterialParams p = Seq(1);
        p.channelMask = c.mask;
        Sequence(p, {Key(0x80AABBCCu, 1)});
        Step();
        EXPECT_EQ(Color(), c.expect);
    }
    // Target 10 writes the fog colour and leaves the translucent flag; other targets write nothing.
    MomMaterialParams fog = Seq(1);
    fog.target = 10;
    Sequence(fog, {Key(0x80AABBCCu, 1)});
    s->SetSortFlag(0);
    Step();
    EXPECT_EQ(env->GetFogColor(), 0x80AABBCCu);
    EXPECT_EQ(s->GetSortFlag(), 0);
    fog.target = 3;
    Sequence(fog, {Key(0x80AABBCCu, 1)});
    Step();
    EXPECT_EQ(Color(), kStart);

    // A link to node 10 from the root finds this material; a missing node leaves it empty.
    MomMaterialParams linked = Seq(1);
    linked.link = 1;
    linked.linkedNode = 10;
    linked.linkBlend = 5; // the linked colour
    auto* m = Sequence(linked, {Key(0xFFFFFFFFu, 1)});
    EXPECT_NE(m->GetLinked(), nullptr);
    Step();
    EXPECT_EQ(Color(), kStart);
    linked.linkedNode = 99;
    EXPECT_EQ(Sequence(linked, {Key(0xFFFFFFFFu, 1)})->GetLinked(), nullptr);

    // A stop time freezes the clock; a wave key goes on.
    MomMaterialParams stopped = Seq(2);
    stopped.stopTime = 2;
    MomMaterialKey wave = Key(0xFFFFFFFFu, 10, 1, 5, 0xFF000000u);
    wave.period = 8;
    m = Sequence(stopped, {wave, Key(0xFF000000u, 10)});
    std::vector<uint32_t> seen;
    for (int i = 0; i < 8; ++i) {
        Step();
        seen.push_back(Color());
    }
    EXPECT_FLOAT_EQ(m->GetElapsed(), 3.0f); // frozen once past the stop time
    EXPECT_NE(seen[4], seen[6]);            // the wave goes on

    // A start offset pre-runs the sequence; a time step of 0 skips the pre-run.
    MomMaterialParams ahead = Seq(2);
    ahead.startOffset = 5;
    m = Sequence(ahead, {Key(0xFFFFFFFFu, 10), Key(0xFF000000u, 10)});
    EXPECT_FLOAT_EQ(m->GetElapsed(), 5.0f);
    ahead.startOffset = 25;
    m = Sequence(ahead, {Key(0xFFFFFFFFu, 10), Key(0xFF000000u, 10)});
    EXPECT_EQ(m->GetKeyIndex(), 1);
    EXPECT_TRUE(m->IsFinished());
    s->SetTimeStep(0.0f);
    m = Build<MomMaterial>(s);
    EXPECT_FLOAT_EQ(m->GetElapsed(), 0.0f);
    // Keys of no duration cannot hang the pre-run of a looping sequence.
    ahead.loop = 1;
    ahead.startOffset = 1e30f;
    EXPECT_FALSE(Sequence(ahead, {Key(0xFFFFFFFFu, 0), Key(0xFF000000u, 0)})->IsFailed());
}

TEST_F(MaterialTest, RampsByMeasuredQuantities) {
    const std::vector<MomRampPoint> ramp = {{0xFF000000u, 0}, {0xFFFF0000u, 10}, {0xFF0000FFu, 20}};
    LwkCamera* camera = env->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(0, 0, -10);
    camera->SetTarget(0, 0, 0);
    LwkLightRecord* light = env->GetLight(1);
    ASSERT_NE(light, nullptr);
    light->position[0] = 0;
    light->position[1] = 0;
    light->position[2] = -5;
    struct Case {
        uint32_t quantity;
        float world[3];
        float param;
        uint32_t expect;
    };
    const Case cases[] = {
        {0, {0, 0, 0}, 0, 0xFFFF0000u},   // camera distance 10: on a point
        {0, {0, 0, 10}, 0, 0xFF0000FFu},  // 20: the last point
        {0, {0, 0, -15}, 0, 0xFF7F0000u}, // 5: half way to the second
        {1, {0, 10, 0}, 0, 0xFF0000FFu},  // 45 degrees off the view: past the last
        {2, {-3, 0, 0}, 0, 0xFF000000u},  // below the first point
        {3, {0, 15, 0}, 0, 0xFF7F007Fu},  // half way from red to blue
        {4, {0, 0, 5}, 0, 0xFF7F0000u},   {5, {0, 0, 0}, 20, 0xFF0000FFu}, // the exposed parameter
        {6, {0, 0, 0}, 0, 0xFF000000u},                                    // facing along the view: 0 degrees
        {7, {0, 0, 0}, 0, 0xFF7F0000u},                                    // light 1 at distance 5
        {9, {0, 0, 0}, 0, 0xFF000000u},                                    // other quantities measure 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        auto* m = Play<MomMaterialInterlocked>(
            302, MomBuildRecord(MomMaterialInterlockedParams{3, {}, c.quantity, 0, 1}, 4, ramp));
        ASSERT_FALSE(m->IsFailed());
        m->SetParamFloat(0, c.param);
        float* w = s->GetWorldMatrix();
        LwkMatrixIdentity(w);
        w[12] = c.world[0];
        w[13] = c.world[1];
        w[14] = c.world[2];
        m->Run(s, acc, &changed);
        EXPECT_EQ(Color(), c.expect);
        EXPECT_EQ(changed, 0);
    }
    // Between points closer than 1e-7 the earlier point's colour.
    const std::vector<MomRampPoint> close = {{0xFF000000u, 0}, {0xFFFF0000u, 1e-8f}, {0xFF00FF00u, 2e-8f}};
    auto* m = Play<MomMaterialInterlocked>(
        302, MomBuildRecord(MomMaterialInterlockedParams{3, {}, 0, 0, 0}, 4, close));
    EXPECT_EQ(m->Lookup(1.5e-8f), 0xFFFF0000u);
    EXPECT_EQ(m->Lookup(std::nanf("")), 0xFF00FF00u);
    // A missing light changes nothing.
    Play<MomMaterialInterlocked>(302, MomBuildRecord(MomMaterialInterlockedParams{3, {}, 7, 0, 7}, 4, ramp));
    Step();
    EXPECT_EQ(Color(), kStart);
}

TEST_F(MaterialTest, BlendSetAndBadRecords) {
    essences.push_back({ESC_TEXTURE_TYPE_ID, LwkBuildTextureStateBlock(nullptr)});
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        auto* b = Play<MomBlendSet>(301, MomBuildRecord(MomBlendSetParams{mode, 3}));
        ASSERT_FALSE(b->IsFailed());
        auto* texture = static_cast<EscTexture*>(s->FindEssence(ESC_TEXTURE_TYPE_ID, 0));
        EXPECT_EQ(texture->GetTextureState()->GetBlend(), mode == 0 ? 3 : 6);
    }
    // Fewer than one key or ramp point, or keys past the node table, fail; so does no material.
    EXPECT_TRUE(Sequence(Seq(0), {})->IsFailed());
    EXPECT_TRUE(Sequence(Seq(1 << 20), {Key(0, 1)})->IsFailed());
    EXPECT_TRUE(
        Play<MomMaterialInterlocked>(302, MomBuildRecord(MomMaterialInterlockedParams{0, {}, 0, 0, 0}))
            ->IsFailed());
    essences.clear();
    EXPECT_TRUE(Sequence(Seq(1), {Key(0, 1)})->IsFailed());
    EXPECT_TRUE(Play<MomBlendSet>(301, MomBuildRecord(MomBlendSetParams{0, 3}))->IsFailed());
}
