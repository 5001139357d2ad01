// The distance prompt over the sample common-sprite bank: progress through a segment (also one of
// no length), the frozen start, the bar frame per segment, arcade play's forced zero, the icon's
// height and its single bounce, and the boxes by play kind.
#include "hud45_support.h"

#include "app/payout_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "ui/tessaly.h"
#include "ui/widgets.h"

#include <cmath>
#include <cstring>

namespace {

class DistancePromptTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        SetSetting(16, 1);
        ASSERT_TRUE(LoadSampleBank(45));
    }
    void TearDown() override {
        BackupMgr_Destroy();
        SpriteBankTest::TearDown();
    }
    static void SetSetting(int offset, int32_t v) { std::memcpy(BackupMgr_GetSettingsRecord() + offset, &v, sizeof v); }
    // Fades in and runs the bar's entering motion.
    static void Enter(CUIDistancePrompt& p) {
        p.FadeIn();
        for (int i = 0; i < 200 && p.GetPlayer(CUIDistancePrompt::kBar)->GetMotion() == 0; ++i) {
            Tick();
            p.Update();
        }
        ASSERT_EQ(p.GetPlayer(CUIDistancePrompt::kBar)->GetMotion(), 2);
    }
};

TEST_F(DistancePromptTest, ProgressThroughASegment) {
    const struct {
        float start, end, distance, progress;
    } cases[] = {
        {100, 200, 150, 0.5f}, {100, 200, 250, 1.0f}, {100, 200, 50, -0.5f}, {100, 200, 200, 1.0f},
        {100, 100, 99, 0.0f},  {100, 100, 100, 1.0f}, {200, 100, 50, 0.0f}, {200, 100, 100, 1.0f},
    };
    for (const auto& c : cases) {
        CUIDistancePrompt p;
        p.m_segmentStart = c.start;
        p.m_segmentEnd = c.end;
        const float v = p.ProgressAt(c.distance);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_FLOAT_EQ(v, c.progress) << c.start << ".." << c.end << " at " << c.distance;
    }
}

TEST_F(DistancePromptTest, ASegmentEndOfZeroFreezesThePrompt) {
    CUIDistancePrompt p;
    p.FadeIn();
    for (int i = 0; i < 60; ++i) p.Update();
    EXPECT_EQ(p.GetPlayer(CUIDistancePrompt::kBar)->GetMotion(), 0);
    EXPECT_EQ(p.GetPlayer(CUIDistancePrompt::kBar)->GetFrame(), 0.0f);
    EXPECT_EQ(p.m_iconShown, 0);
}

TEST_F(DistancePromptTest, EachSegmentFillsItsBarFrames) {
    CUIDistancePrompt p;
    p.SetSegmentLength(100.0f);
    p.SetSegmentStart(-100.0f);  // the runner (at 0) is half-way
    Enter(p);
    EXPECT_EQ(p.m_iconShown, 1);
    EXPECT_EQ(p.GetPlayer(CUIDistancePrompt::kIcon)->IsVisible(), 1);
    p.Update();
    EXPECT_FLOAT_EQ(p.m_progress, 0.5f);
    EXPECT_FLOAT_EQ(p.GetPlayer(CUIDistancePrompt::kBar)->GetFrame(), 9.5f);
    // Segments 1 to 4 (the count stops at 4); no stage manager: the phase reads past 4.
    const float expected[] = {9.5f + 1600.0f / 81.0f, 9.5f + 3200.0f / 81.0f, 9.5f + 4800.0f / 81.0f,
                              9.5f + 6400.0f / 81.0f, 9.5f + 6400.0f / 81.0f};
    for (int k = 0; k < 5; ++k) {
        p.NextSegment();
        p.MarkAdvanced();
        p.Update();
        EXPECT_EQ(p.GetSegmentCount(), k < 4 ? k + 1 : 4);
        EXPECT_NEAR(p.GetPlayer(CUIDistancePrompt::kBar)->GetFrame(), expected[k], 1e-3f) << k;
    }
    // The icon's height and a bounce that runs once.
    p.Draw();
    EXPECT_FLOAT_EQ(p.m_lastIconY, p.IconY());
    EXPECT_FLOAT_EQ(p.IconY(), 1172.0f - 80.0f - 640.0f);
    p.SetCharIconChange(1);
    p.Draw();
    EXPECT_FLOAT_EQ(p.m_lastIconY, p.IconY() + 25.0f * 7.0f);
    for (int i = 0; i < 7; ++i) p.Draw();
    EXPECT_EQ(p.m_iconChange, 0);
    p.SetCharIconChange(1);
    p.Draw();
    EXPECT_EQ(p.m_iconChange, 0) << "the bounce does not run again";
    EXPECT_FLOAT_EQ(p.m_lastIconY, p.IconY());

    // Frozen: progress 0.
    CUIDistancePrompt f;
    f.SetSegmentLength(100.0f);
    f.SetSegmentStart(-100.0f);
    f.SetProgressFrozen(1);
    Enter(f);
    f.Update();
    EXPECT_EQ(f.m_progress, 0.0f);
}

TEST_F(DistancePromptTest, BoxesByPlayKindAndTheFadeOut) {
    const struct {
        int32_t gameMode, option48;
        int32_t kind;
    } cases[] = {{1, 0, CUIDistancePrompt::kBoxPlain}, {0, 0, CUIDistancePrompt::kBoxFigures},
                 {0, 5, CUIDistancePrompt::kBoxPlain}};
    for (const auto& c : cases) {
        SetSetting(16, c.gameMode);
        SetSetting(48, c.option48);
        CUIDistancePrompt p;
        EXPECT_EQ(p.m_boxKind[0], c.kind) << c.gameMode << "/" << c.option48;
    }
    // Redemption without stage tickets: every box equals the stage before and is drawn plain.
    SetSetting(16, 0);
    SetSetting(48, 0);
    CUIDistancePrompt r;
    r.SetSegmentLength(100.0f);
    Enter(r);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.m_boxKind[i], CUIDistancePrompt::kBoxPlain) << i;
    const uint32_t bonus = BackupMgr_GetBonusValue();
    EXPECT_EQ(r.m_bonusGroup, bonus >= 1000 ? 3 : bonus >= 100 ? 2 : bonus >= 10 ? 1 : 0) << bonus;
    r.FadeOut();
    EXPECT_EQ(r.GetPlayer(CUIDistancePrompt::kIcon)->IsVisible(), 0);
    int frames = 0;
    while (r.m_shown && frames < 200) {
        Tick();
        r.Update();
        ++frames;
    }
    EXPECT_EQ(r.m_shown, 0);
    EXPECT_NEAR(frames, 20, 1) << "the bar's leaving motion";
}

// Redemption boxes from the stage tickets 2 to 5: a box equal to the stage before it is drawn
// plain, the others show their figures.
TEST_F(DistancePromptTest, RedemptionBoxesShowTheStageTicketsAndPlainRepeats) {
    SetSetting(16, 0);
    SetSetting(48, 0);
    PayoutCtrl_Create();
    ASSERT_NE(g_PayoutCtrl, nullptr);
    const int32_t bases[4] = {1, 7, 7, 250};  // stage 1 has 1 ticket
    for (int i = 0; i < 4; ++i) g_PayoutCtrl->phaseBase[i] = bases[i];
    {
        CUIDistancePrompt r;
        r.SetSegmentLength(100.0f);
        Enter(r);
        const int32_t kinds[4] = {CUIDistancePrompt::kBoxPlain, CUIDistancePrompt::kBoxFigures,
                                  CUIDistancePrompt::kBoxPlain, CUIDistancePrompt::kBoxFigures};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.m_boxValue[i], bases[i]);
            EXPECT_EQ(r.m_boxKind[i], kinds[i]);
            if (kinds[i] != CUIDistancePrompt::kBoxFigures) continue;
            for (int k = 0, scale = 1; k < 4; ++k, scale *= 10) {
                const CTsPlayer* digit = r.GetPlayer(CUIDistancePrompt::kBoxDigits + 4 * i + k);
                EXPECT_EQ(hud45::PictureOf(*digit), fsgen::kPicDigit0 + bases[i] / scale % 10) << k;
            }
        }
    }
    PayoutCtrl_Destroy();
}

}  // namespace
