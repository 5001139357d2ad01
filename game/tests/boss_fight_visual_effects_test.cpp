// The boss's visual controller over the generated boss effect bank: hit requests and their
// placement on the body's nodes, restarts, the end of an effect, what is drawn and where, the
// launch flashes, and the damage blink on unscaled time, also while paused.
#include "boss_fight_controllers_support.h"

#include "sample_bossfx.h"

namespace boss_controllers_test {
namespace {

class BossVisualTest : public BossControllerTest {
protected:
    void SetUp() override {
        BossControllerTest::SetUp();
        // The boss somewhere off the origin, turned, so that placements show.
        ZeMatrix identity;
        ZeMatrixIdentity(&identity);
        ZeMatrix at;
        ZeMatrixRotateY(&at, &identity, 8192);
        at.m[12] = 3.0f;
        at.m[13] = 4.0f;
        at.m[14] = 5.0f;
        boss->SetLocalMatrix(at);
        move->SetEnabled(false);  // keeps the boss where it was put
        anim->SetEnabled(false);
    }
    ZeMatrix BodyNode(int32_t node) {
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        boss->GetDrovik()->GetBody()->GetNodeMatrix(&m, node);
        return m;
    }
    // Where an effect at the boss moved by `shift` along the boss's axes lies.
    ZeVector3 AtBoss(const ZeVector3& shift) {
        ZeMatrix world;
        boss->GetWorldMatrix(&world);
        ZeMatrix moved;
        ZeMatrixTranslate(&moved, &world, &shift);
        return TranslationOf(moved);
    }
    static ZeVector3 PlayerAt(FizmoticForester* player) {
        const float* m = player->GetMatrix();
        return ZeVector3{m[12], m[13], m[14]};
    }
    static float RowLength(FizmoticForester* player, int row) {
        const float* m = player->GetMatrix();
        return std::sqrt(m[row * 4] * m[row * 4] + m[row * 4 + 1] * m[row * 4 + 1] + m[row * 4 + 2] * m[row * 4 + 2]);
    }
    bool BodyShown() const { return boss->GetDrovik()->GetBody()->IsVisible(); }
    bool SecondShown() const { return boss->GetDrovik()->GetSecondBody()->IsVisible(); }
};

void ExpectNear(const ZeVector3& a, const ZeVector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(BossVisualTest, EveryEffectIsLoadedFromItsFileAndStartsIdle) {
    for (int i = 0; i < kBossEffectCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(visual->GetPlayer(i), nullptr);
        EXPECT_GE(visual->GetEntryId(i), 0);
        EXPECT_EQ(visual->GetPlayState(i), 0);
        EXPECT_EQ(visual->GetPlayer(i)->IsLoop(), 0);
    }
    const int32_t nodes[kBossEffectCount] = {44, 43, 41, 40, 42, 41, 40, 42, 42, 42};
    const int32_t playerNodes[kBossEffectCount] = {44, 43, 41, 40, 42, -1, -1, -1, 42, 42};
    for (int i = 0; i < kBossEffectCount; ++i) {
        EXPECT_EQ(visual->GetNodeIndex(i), nodes[i]) << i;
        EXPECT_EQ(visual->GetPlayer(i)->GetNodeIndex(), playerNodes[i]) << i;
    }
}

// Hit i starts effect 2 + i at its body node and effect 5 + i at the node matrix saved at the
// request; both are scaled by 2.0 along the boss's axes.
TEST_F(BossVisualTest, HitsStartTheirTwoEffectsAtTheNodeAndTheSavedMatrix) {
    const int32_t nodes[3] = {41, 40, 42};
    for (int hit = 0; hit < 3; ++hit) {
        SCOPED_TRACE(hit);
        visual->SetEnabled(false);
        visual->SetEnabled(true);
        visual->TriggerHit(hit);
        for (int i = 0; i < kBossEffectCount; ++i) {
            EXPECT_EQ(visual->GetPlayState(i), (i == 2 + hit || i == 5 + hit) ? 1 : 0) << i;
        }
        const ZeMatrix saved = BodyNode(nodes[hit]);
        for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(visual->GetSavedMatrix().m[k], saved.m[k]);
        Frame();
        EXPECT_EQ(visual->GetPlayState(2 + hit), 2);
        EXPECT_EQ(visual->GetPlayState(5 + hit), 2);
        ExpectNear(PlayerAt(visual->GetPlayer(2 + hit)), AtBoss(TranslationOf(BodyNode(nodes[hit]))));
        ExpectNear(PlayerAt(visual->GetPlayer(5 + hit)), AtBoss(TranslationOf(saved)));
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(RowLength(visual->GetPlayer(2 + hit), row), 2.0f, 1e-4f);
            EXPECT_NEAR(RowLength(visual->GetPlayer(5 + hit), row), 2.0f, 1e-4f);
        }
    }
    EXPECT_EQ(visual->GetPlayState(1), 0);
    visual->TriggerHit(3);
    visual->TriggerHit(-1);
    for (int i : {0, 1, 8, 9}) EXPECT_EQ(visual->GetPlayState(i), 0) << "hits outside 0..2 start nothing";
}

// Effect 2 plays the ending sample file: it is done once its part's time is over, counted from
// its latest request; a request while it plays restarts it.
TEST_F(BossVisualTest, ARequestWhilePlayingRestartsTheEffectAndItEndsAfterItsFrames) {
    const int endFrames = int(fsgen::kSampleBossFxEndFrames);
    visual->TriggerHit(0);
    Frame(endFrames / 2);
    ASSERT_EQ(visual->GetPlayState(2), 2);
    visual->TriggerHit(0);
    EXPECT_EQ(visual->GetPlayState(2), 1);
    int frames = 0;
    while (visual->GetPlayState(2) != 3 && frames < 4 * endFrames) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(visual->GetPlayState(2), 3);
    EXPECT_GE(frames, endFrames) << "counted from the second request";
    EXPECT_LE(frames, endFrames + 2);
    EXPECT_EQ(visual->GetPlayState(5), 2) << "the never-ending file plays on";
}

TEST_F(BossVisualTest, OnlyPlayingEffectsAreDrawnIntoTheGameEnvironmentWithKey127) {
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    ASSERT_NE(game, nullptr);
    EnvMgr_SetCurrentEnv(ENV_ID_COUNT - 1);
    visual->TriggerHit(1);
    visual->BuildEffects8And9();
    const int32_t before = game->GetEntryCount();
    visual->Draw();
    EXPECT_EQ(game->GetEntryCount(), before) << "requested, not yet playing";
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_Game);
    ASSERT_NE(game->GetAttr(), nullptr);
    EXPECT_EQ(game->GetAttr()->priority, 127);

    Frame();
    visual->Draw();
    EXPECT_EQ(game->GetEntryCount(), before + 2) << "effects 3 and 6";
    for (int i = 0; i < kBossEffectCount; ++i) {
        EXPECT_EQ(visual->GetPlayer(i)->GetDrawRecord() != nullptr, i == 3 || i == 6) << i;
    }
    EXPECT_EQ(visual->GetPlayState(8), 3);
    EXPECT_EQ(visual->GetPlayState(9), 3);
    ZeEnvEndFrameAll();
}

TEST_F(BossVisualTest, LaunchFlashFollowsTheLaunchSideAndDisablingResetsEveryState) {
    struct Case {
        int32_t side;
        int effect;  // -1 none
    } cases[] = {{1, 0}, {0, 1}, {5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        visual->SetEnabled(false);
        chase->SetLaunchSide(c.side);
        visual->LaunchFlash();
        for (int i = 0; i < kBossEffectCount; ++i) EXPECT_EQ(visual->GetPlayState(i), i == c.effect ? 1 : 0) << i;
    }
    visual->StartEffect8();
    Frame();
    EXPECT_EQ(visual->GetPlayState(8), 2);
    visual->SetEnabled(false);
    for (int i = 0; i < kBossEffectCount; ++i) EXPECT_EQ(visual->GetPlayState(i), 0) << i;
}

TEST_F(BossVisualTest, TheTurnedEffectSitsThreeUnitsAsideOfItsNodeWithoutScaling) {
    visual->StartEffect8();
    Frame();
    ZeVector3 shift = TranslationOf(BodyNode(42));
    shift.x -= 3.0f;
    ExpectNear(PlayerAt(visual->GetPlayer(8)), AtBoss(shift));
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(RowLength(visual->GetPlayer(8), row), 1.0f, 1e-4f);
}

// The blink swaps the bodies every 1/16 s for half a second of unscaled time and ends on the
// body, at any game speed and while paused; paused, the effects stay where they were.
TEST_F(BossVisualTest, TheBlinkRunsHalfASecondOfUnscaledTimeAndEndsOnTheBody) {
    struct Case {
        const char* name;
        float gameSpeed;
        uint16_t pause;
    } cases[] = {{"full speed", 1.0f, 0}, {"slow motion", 0.25f, 0}, {"paused", 1.0f, 3}};
    float awayX = 20.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSpeed = c.gameSpeed;
        awayX += 10.0f;
        visual->TriggerHit(0);
        Frame();
        const ZeVector3 placed = PlayerAt(visual->GetPlayer(2));
        const float step = visual->GetPlayer(2)->GetTimeStep();
        PauseMgr_SetTopLevel(c.pause);
        ZeMatrix away;
        ZeMatrixIdentity(&away);
        away.m[12] = awayX;
        boss->SetLocalMatrix(away);

        visual->StartBlink();
        EXPECT_EQ(visual->GetBlinkMode(), 0);
        std::vector<bool> shown;
        for (int frame = 0; frame < 40; ++frame) {
            Frame();
            shown.push_back(BodyShown());
            EXPECT_NE(BodyShown(), SecondShown()) << frame;
        }
        int swaps = 0;
        for (size_t i = 1; i < shown.size(); ++i) swaps += shown[i] != shown[i - 1] ? 1 : 0;
        EXPECT_FALSE(shown[0]) << "the second body first";
        EXPECT_EQ(swaps, 7) << "every 1/16 s";
        for (int frame = 27; frame < 40; ++frame) EXPECT_TRUE(shown[size_t(frame)]) << frame;
        if (c.pause != 0) {
            ExpectNear(PlayerAt(visual->GetPlayer(2)), placed);
            EXPECT_FLOAT_EQ(visual->GetPlayer(2)->GetTimeStep(), step);
        } else {
            EXPECT_GT(std::fabs(PlayerAt(visual->GetPlayer(2)).x - placed.x), 1.0f);
        }
        PauseMgr_SetTopLevel(0);
    }
}

TEST_F(BossVisualTest, ABlinkStartedDuringAnotherRestartsTheHalfSecond) {
    visual->StartBlink();
    Frame(20);
    visual->StartBlink();
    int frames = 0;
    while (visual->GetBlinkTimer() > 0.0f && frames < 100) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_TRUE(BodyShown());
    EXPECT_FALSE(SecondShown());
}

}  // namespace
}  // namespace boss_controllers_test
