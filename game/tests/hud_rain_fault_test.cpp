// The payout's ring shower of the UI manager's game interface under the dispenser fault: while
// the fault is shown the floor bounces ring no cue, yet the rings fall, bounce and are drawn
// exactly as without it; once the fault is cleared the cues come back.
#include "endgame_support.h"

#include "rovane/rv_task.h"
#include "track/rain_ring.h"
#include "ui/tessaly.h"
#include "ui/ui_mgr.h"

#include <memory>
#include <vector>

namespace {

using endgametest::EndGameTest;
class RainFaultTest : public EndGameTest {
protected:
    void SetUp() override {
        EndGameTest::SetUp();
        ASSERT_TRUE(LoadSampleBank(45));
        system_ = std::make_unique<RvTaskSystem>();
        ASSERT_NE(UIMgr_Create(new RvTask(system_.get())), nullptr);
        g_CUIMgr->CreateGameUI();
        ASSERT_NE(g_CUIMgr->m_pRainRing, nullptr);
        rain_ = g_CUIMgr->m_pRainRing;
        // The shower draws the sample bank's ring picture (scene 28, crops 85, texture 97).
        ASSERT_NE(rain_->m_pScene, nullptr);
        ASSERT_NE(rain_->m_pCrops, nullptr);
        ASSERT_GT(rain_->m_player.GetFrameCount(), 0);
        rain_->m_screenWidth = 1080;
        rain_->m_screenHeight = 1920;
        QeSePackage_ClearReceived();
    }
    void TearDown() override {
        ZeEnvEndFrameAll();
        system_.reset();
        EndGameTest::TearDown();
    }
    // Three young rings falling onto the floor at different places and speeds.
    void DropRings() {
        rain_->m_rings.clear();
        const float at[3][2] = {{200.0f, 1890.0f}, {540.0f, 1880.0f}, {900.0f, 1700.0f}};
        for (const auto& p : at) {
            RainRingDrop d{};
            d.position = ZeVector{p[0], p[1], 0.0f, 1.0f};
            d.velocity = ZeVector{0.0f, 40.0f, 0.0f, 1.0f};
            d.scale = 1.0f;
            d.radius = 18.0f;
            d.frame = 0.0f;
            rain_->m_rings.push_back(d);
        }
    }
    struct Seen {
        int bounceCues = 0;
        std::vector<std::pair<float, float>> drawn; // every frame's quads, in order
        std::vector<float> heights;                 // every frame's ring heights
    };
    // Frames of the shower as the UI manager updates and draws it.
    Seen Run(int frames) {
        Seen seen;
        for (int i = 0; i < frames; ++i) {
            Tick();
            rain_->Update();
            rain_->Draw();
            for (const auto& q : hud45::QuadOrigins(EnvMgr_GetEnv(ENV_ID_UISpr2)))
                seen.drawn.push_back(q);
            for (const RainRingDrop& r : rain_->m_rings)
                seen.heights.push_back(r.position.y);
            ZeEnvEndFrameAll(); // the queued draws dropped and the frame's work memory given back
            ZeEndFrame();
            ZeBeginFrame();
        }
        for (int cue : TakeSE())
            seen.bounceCues += cue == RAINRING_BOUNCE_CUE ? 1 : 0;
        return seen;
    }

    std::unique_ptr<RvTaskSystem> system_;
    RainRing* rain_ = nullptr;
};

TEST_F(RainFaultTest, TheDispenserFaultMutesTheBouncesButNotThePictures) {
    const struct {
        const char* name;
        int faultShown;
        bool cues;
    } cases[] = {{"no fault", 0, true}, {"fault shown", 1, false}, {"fault cleared", 0, true}};
    std::vector<Seen> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIMgr_PayOutSetFaultShown(c.faultShown);
        ASSERT_EQ(UIMgr_PayOutIsFaultShown(), c.faultShown);
        DropRings();
        seen.push_back(Run(10));
        if (c.cues) {
            EXPECT_EQ(seen.back().bounceCues, 3) << "each ring rings once on the floor";
        } else {
            EXPECT_EQ(seen.back().bounceCues, 0);
        }
        EXPECT_EQ(seen.back().drawn.size(), size_t(3 * 10)) << "three rings drawn every frame";
    }
    // The same fall, the same bounces and the same pictures whether muted or not.
    EXPECT_EQ(seen[1].heights, seen[0].heights);
    EXPECT_EQ(seen[1].drawn, seen[0].drawn);
    EXPECT_EQ(seen[2].drawn, seen[0].drawn);
}

} // namespace
