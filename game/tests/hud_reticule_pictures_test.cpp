// The reticule over the sample common-sprite bank: its closing motions, the hit's and the miss's
// motions played on their real frames, and the quads of the shrinking reticule with its green
// pieces.
#include "hud45_support.h"

#include "cabinet/backup_mgr.h"
#include "sound_support.h"
#include "ui/boss_widgets.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_system.h"

#include <cmath>
#include <vector>

namespace {

class ReticulePicturesTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        SoundTest_Init();
        ASSERT_TRUE(LoadSampleBank(45));
    }
    void TearDown() override {
        SoundTest_Exit();
        SpriteBankTest::TearDown();
    }
    // Updates until `done` or `limit` updates; the count.
    template <typename F>
    static int UpdatesUntil(CUIBossAttackRank& rank, F done, int limit = 100) {
        int n = 0;
        while (!done() && n < limit) {
            rank.Update();
            ++n;
        }
        return n;
    }
};

TEST_F(ReticulePicturesTest, ClosingHitAndMissMotionsRunOnTheirFrames) {
    CUIBossAttackRank rank;
    const CTsPlayer& target = rank.GetPlayer(CUIBossAttackRank::kTarget);
    ASSERT_NE(target.GetTsScene(), nullptr);

    // The target's closing: motion 0 from frame 30 of 40, then motion 1 of 20 frames.
    rank.Start(1.0f, 1);
    rank.CloseTarget();
    EXPECT_EQ(target.GetFrame(), 30.0f);
    EXPECT_EQ(UpdatesUntil(rank, [&] { return target.GetMotion() == 1; }), 10);
    EXPECT_EQ(UpdatesUntil(rank, [&] { return rank.IsRunning() == 0; }), 20);
    EXPECT_EQ(rank.GetClosingState(), 0);

    // The pieces' closing: 15 frames of waiting, then 10 frames an update through motions 0 (10
    // frames), 1 (20) and 2 (10).
    rank.Start(1.0f, 1);
    rank.BeginClose();
    EXPECT_EQ(UpdatesUntil(rank, [&] { return rank.GetClosingState() == 4; }), 15);
    std::vector<int32_t> motions;
    const CTsPlayer& piece = rank.GetPlayer(CUIBossAttackRank::kPiece2);
    while (rank.IsRunning() != 0 && motions.size() < 20) {
        rank.Update();
        motions.push_back(piece.GetMotion());
    }
    EXPECT_EQ(motions, (std::vector<int32_t>{1, 1, 2, 2}));

    // A hit: the target flashes from frame 30 of motion 0, then plays motion 1 and the reticule
    // stops.
    rank.Start(1.0f, 1);
    rank.OpenWindow(1);
    rank.SetOutcome(0);
    EXPECT_EQ(UpdatesUntil(rank, [&] { return target.GetMotion() == 1; }), 10);
    EXPECT_EQ(UpdatesUntil(rank, [&] { return rank.IsRunning() == 0; }), 20);

    // A miss: five updates still, then the pieces run motion 1 at four times the frame rate and
    // rest at the end of motion 2.
    rank.Start(1.0f, 1);
    rank.OpenWindow(1);
    rank.SetOutcome(1);
    EXPECT_EQ(piece.GetMotion(), 1);
    for (int i = 0; i < 5; ++i) {
        rank.Update();
        EXPECT_EQ(piece.GetFrame(), 0.0f) << i;
    }
    rank.Update();
    EXPECT_EQ(piece.GetFrame(), 4.0f);
    EXPECT_EQ(UpdatesUntil(rank, [&] { return piece.GetMotion() == 2; }), 5);
    for (int i = 0; i < 10; ++i) rank.Update();
    EXPECT_EQ(piece.GetMotion(), 2);
    EXPECT_EQ(piece.GetFrame(), 10.0f);
    EXPECT_EQ(rank.IsRunning(), 1) << "a miss leaves the closing to the attack";
}

TEST_F(ReticulePicturesTest, TheShrinkingReticuleDrawsItsFourPiecesTwoOfThemGreen) {
    BackupMgr_Create(1080, 1920);
    CUIBossAttackRank rank;
    rank.Start(1.0f, 1);
    ZeBeginFrame();
    rank.Draw(ZeVector{0.0f, 0.0f, 0.0f, 1.0f});
    std::vector<uint32_t> colours;
    std::vector<float> widths;
    ZeEnv* env = EnvMgr_GetEnv(52);
    for (int32_t e = 0; env != nullptr && e < env->GetEntryCount(); ++e) {
        const auto* pass = static_cast<const ZeShaderPass*>(env->GetEntry(e)->GetUserData());
        if (pass == nullptr) continue;
        for (const ZeShaderPassNode* node = pass->first_node; node != nullptr; node = node->next) {
            const auto* in = static_cast<const ZeShaderPassTexturedVertex*>(node->vertices);
            for (int32_t q = 0; q + 4 <= node->count; q += 4) {
                colours.push_back(in[q].colour);
                float lo = in[q].x, hi = in[q].x;
                for (int k = 1; k < 4; ++k) lo = std::fmin(lo, in[q + k].x), hi = std::fmax(hi, in[q + k].x);
                widths.push_back(hi - lo);
            }
        }
    }
    ZeEndFrame();
    BackupMgr_Destroy();
    // Stored 0xRRGGBBAA: pieces 1 and 3 green, 0 and 2 white; 40-unit pieces at c x 0.5 x 1.3.
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFFFFFFFFu, 0x00FF00FFu, 0xFFFFFFFFu, 0x00FF00FFu}));
    for (float w : widths) EXPECT_NEAR(w, 40.0f * 2.4f * 0.5f * 1.3f, 0.01f);
}

}  // namespace
