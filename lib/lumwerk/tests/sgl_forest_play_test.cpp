// One node of every particle and sprite type in one effect file, played through the forest
// player on the recording device: which updates emit, the live counts and the draws of every
// frame, the same again from the same seed, and the player's emission switch.
#include "sgl_spangle_testing.h"

#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/fzk_play_forester.h"
#include "kernel/lwk_core.h"
#include "spangle/sgl_2d_particle.h"
#include "spangle/sgl_2d_particle2.h"
#include "spangle/sgl_particle.h"
#include "spangle/sgl_particle2.h"

#include <map>
#include <memory>
#include <string>

namespace {

// The sample nodes under a forest root, each started with the tree and living for ever.
std::vector<uint8_t> SampleFile() {
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "effects");
    std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, 0);
    w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
    LwkSpangleSampleNodes n = LwkAddSpangleSamples(w, top, 1, LWK_NODE_AUTO_START);
    LwkForesterParamsBlock forever;
    forever.coreTypeId = LWK_CORE_FORESTER;
    std::vector<uint8_t> core = LwkBuildForesterParams(forever);
    for (uint32_t node : {n.primitive, n.particle, n.particle2, n.particle2D, n.particle2D2, n.lensFlare,
                          n.multiPrimitive}) {
        w.SetCoreRecord(node, core.data(), core.size());
    }
    return w.Finish();
}

// Node ids of LwkAddSpangleSamples from 1.
enum : int32_t { kPrimitive = 1, kParticle, kParticle2, kParticle2D, kParticle2D2, kFlare, kMulti };

int32_t EmittedOf(LwkSpangle* s) {
    if (auto* p = dynamic_cast<SglParticle*>(s)) {
        return p->GetEmittedCount();
    }
    if (auto* p = dynamic_cast<Sgl2DParticle*>(s)) {
        return p->GetEmittedCount();
    }
    if (auto* p = dynamic_cast<SglParticle2Base*>(s)) {
        return p->GetEmittedCount();
    }
    return 0;
}

int32_t LiveOf(LwkSpangle* s) {
    if (auto* p = dynamic_cast<SglParticle*>(s)) {
        return p->GetLiveCount();
    }
    if (auto* p = dynamic_cast<Sgl2DParticle*>(s)) {
        return p->GetLiveCount();
    }
    if (auto* p = dynamic_cast<SglParticle2Base*>(s)) {
        return p->GetLiveCount();
    }
    return 0;
}

class ForestPlayTest : public sgltest::SpangleTest {
protected:
    void SetUp() override {
        SpangleTest::SetUp();
        LwkCreateCoreRegistry();
        LwkCreateMomentumRegistry();
        LwkCreateSpangleRegistry();
        LwkRegisterStandardSpangles();
        player = std::make_unique<FzkPlayForester>(nullptr);
        ASSERT_NE(player->GetRoot(), nullptr);
        file = SampleFile();
        ASSERT_FALSE(file.empty());
    }
    void TearDown() override {
        player.reset();
        LwkDestroySpangleRegistry();
        LwkDestroyMomentumRegistry();
        LwkDestroyCoreRegistry();
        SpangleTest::TearDown();
    }
    void Step() {
        player->SetTimeStep(1.0f);
        player->PreUpdate();
        player->Update();
        player->Draw(nullptr);
        player->PostUpdate();
    }
    LwkSpangle* Node(int32_t id) { return player->GetRoot()->FindByNodeId(id); }

    // Per frame: the vertex counts of the device draws, and per emitter its emitted count.
    struct Run {
        std::vector<std::vector<uint32_t>> draws;
        std::map<int32_t, std::vector<int32_t>> emitted;
        std::map<int32_t, std::vector<int32_t>> live;
        std::vector<uint32_t> words; // every drawn vertex word, for comparing runs
    };
    Run Play(int frames) {
        Run run;
        LwkSeedRandom(0);
        EXPECT_GE(player->Load(file.data(), file.size(), 1), 0);
        for (int f = 0; f < frames; ++f) {
            capture->draws.clear();
            Step();
            std::vector<uint32_t> counts;
            for (const kdtest::Draw& d : capture->draws) {
                counts.push_back(d.vertices);
                run.words.insert(run.words.end(), d.words.begin(), d.words.end());
            }
            run.draws.push_back(counts);
            for (int32_t id : {int32_t(kParticle), int32_t(kParticle2), int32_t(kParticle2D), int32_t(kParticle2D2)}) {
                LwkSpangle* s = Node(id);
                run.emitted[id].push_back(s != nullptr ? EmittedOf(s) : -1);
                run.live[id].push_back(s != nullptr ? LiveOf(s) : -1);
            }
        }
        return run;
    }
    static std::vector<int> Rises(const std::vector<int32_t>& counts) {
        std::vector<int> out;
        for (size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] > (i == 0 ? 0 : counts[i - 1])) {
                out.push_back(int(i) + 1);
            }
        }
        return out;
    }

    std::vector<uint8_t> file; // written once the heaps exist
    std::unique_ptr<FzkPlayForester> player;
};

TEST_F(ForestPlayTest, SixtyFramesOfEveryType) {
    Run run = Play(60);
    for (int32_t id = kPrimitive; id <= kMulti; ++id) {
        ASSERT_NE(Node(id), nullptr) << id;
        EXPECT_FALSE(Node(id)->IsFailed()) << id;
    }
    EXPECT_EQ(Rises(run.emitted[kParticle]), (std::vector<int>{1, 12, 23, 34, 45, 56}));
    EXPECT_EQ(Rises(run.emitted[kParticle2]), (std::vector<int>{1, 12, 23, 34, 45, 56}));
    EXPECT_EQ(Rises(run.emitted[kParticle2D2]), (std::vector<int>{1, 12, 23, 34, 45, 56}));
    EXPECT_EQ(Rises(run.emitted[kParticle2D]), (std::vector<int>{31}));
    // A life of 30 frames: the 3D emitter's particle of update 1 is gone in update 32.
    EXPECT_EQ(run.live[kParticle][30], 3);
    EXPECT_EQ(run.live[kParticle][31], 2);
    EXPECT_EQ(run.live[kParticle2D][59], 1);
    for (int f = 0; f < 60; ++f) {
        SCOPED_TRACE(f + 1);
        // Tree order: primitive, 3D particle, second-generation 3D, 2D, second-generation 2D,
        // flare, multi primitive; an emitter without records draws nothing.
        std::vector<uint32_t> expected = {24};
        for (int32_t id : {int32_t(kParticle), int32_t(kParticle2), int32_t(kParticle2D), int32_t(kParticle2D2)}) {
            int32_t live = run.live[id][size_t(f)];
            if (live > 0) {
                expected.push_back(uint32_t(6 * live));
            }
        }
        expected.push_back(18);
        expected.push_back(4);
        EXPECT_EQ(run.draws[size_t(f)], expected);
    }
    // The same seed gives the same records and draws.
    player->Unload(-1);
    Step();
    Run again = Play(60);
    EXPECT_EQ(again.draws, run.draws);
    EXPECT_EQ(again.words, run.words);
}

TEST_F(ForestPlayTest, TheEmissionSwitchReachesEveryEmitter) {
    Play(2);
    ASSERT_NE(Node(kParticle), nullptr);
    player->SetEmission(-1, 0, -1);
    std::map<int32_t, int32_t> before;
    for (int32_t id : {int32_t(kParticle), int32_t(kParticle2), int32_t(kParticle2D), int32_t(kParticle2D2)}) {
        before[id] = EmittedOf(Node(id));
    }
    for (int f = 0; f < 40; ++f) {
        Step();
    }
    for (auto& [id, count] : before) {
        EXPECT_EQ(EmittedOf(Node(id)), count) << id;
    }
    EXPECT_EQ(Node(kParticle)->GetParams()[0].GetInt(), 0);
    EXPECT_EQ(Node(kParticle)->GetParams()[1].GetInt(), -1);
    // On again: the intervals have long elapsed, so every emitter emits in the next update.
    player->SetEmission(-1, 1, -1);
    Step();
    for (auto& [id, count] : before) {
        EXPECT_GT(EmittedOf(Node(id)), count) << id;
    }
}

} // namespace
