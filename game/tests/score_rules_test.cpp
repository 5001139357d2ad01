// Points, combo, saturation, the rank estimate, the ring light, distance points and the HUD's
// in/out rules of the score task.
#include "score_test_support.h"

#include "app/display_mode.h"
#include "runner/camera_table.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "ui/widgets.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"
#include "zerith/ze_screen.h"

#include <vector>

namespace {

constexpr const char* kParams =
    "POINTS_PER_ROLLINGKILL = 500; COMBO_MULTIPLIER = 1.5;"
    "POINTS_PER_DUCK_OBSTACLE_UP = 11; POINTS_PER_DUCK_OBSTACLE_DOWN = 12;"
    "POINTS_PER_DUCK_OBSTACLE_LR = 13; POINTS_PER_DUCK_PASSMISSILE = 14;"
    "POINTS_PER_DUCK_JUMPMISSILE = 15; POINTS_PER_DUCK_DUCKMISSILE = 16;"
    "BOSS_HIT_MULTIPLIER = 2.5; BOSS_BATTLE_S_SUCCESS_POINTS = 3000;"
    "BOSS_BATTLE_A_SUCCESS_POINTS = 2000; BOSS_BATTLE_B_SUCCESS_POINTS = 1000;"
    "function GetPointsPerRing(m) return 10 end";

using ScoreRulesTest = ScoreTest;

TEST_F(ScoreRulesTest, WithoutATaskTheFreeFunctionsAnswerTheirDefaults) {
    Score_AddRings(5, 0);
    Score_AddKill(1);
    Score_Enable();
    Score_SetVisible(0);
    EXPECT_EQ(Score_GetPoints(), 0u);
    EXPECT_EQ(Score_GetRingCount(), 0);
    EXPECT_EQ(Score_GetCombo(), 0u);
    EXPECT_EQ(Score_GetRank(), 99);
    EXPECT_EQ(Score_GetTimeLeft(), 0);
    EXPECT_EQ(Score_GetPlayTime(), 0u);
    EXPECT_EQ(Score_GetBossPoints(), 0);
    EXPECT_EQ(Score_IsDashGaugeFull(), 1);
    MakeScore();
    DestroyScore();
    EXPECT_EQ(g_CScore, nullptr);
}

TEST_F(ScoreRulesTest, KillCombosGrowTo20StepsAndKind2OrRedemptionLeaveThem) {
    Run(kParams);
    MakeScore();
    // Kill k of a combo: 500 + 1.5 x 100 x (min(k, 20) - 1).
    uint32_t expected = 0;
    for (uint32_t k = 1; k <= 22; ++k) {
        const uint32_t before = Score_GetPoints();
        Score_AddKill(1);
        const uint32_t n = k > 20 ? 20 : k;
        expected = 500 + 150 * (n - 1);
        EXPECT_EQ(Score_GetPoints() - before, expected) << "kill " << k;
        EXPECT_EQ(Score_GetCombo(), k);
    }
    EXPECT_EQ(expected, 500u + 1900u * 3u / 2u);  // the 21st and 22nd give base + 1,900 x 1.5
    const uint32_t points = Score_GetPoints();
    Score_AddKill(2);
    EXPECT_EQ(Score_GetPoints(), points);
    EXPECT_EQ(Score_GetCombo(), 22u);
    Score_ClearCombo();
    Score_AddKill(0);
    EXPECT_EQ(Score_GetPoints() - points, 500u);
    DestroyScore();

    SetSetting(kGameModeOffset, 0);  // redemption: no points, no combo
    MakeScore();
    Score_AddKill(1);
    Score_AddKill(1);
    EXPECT_EQ(Score_GetCombo(), 0u);
    EXPECT_EQ(Score_GetPoints(), 0u);
}

TEST_F(ScoreRulesTest, EventTablesAndTheDisabledOrSaturatedAdder) {
    Run(kParams);
    MakeScore(false);
    Score_AddKill(1);
    Score_AddRings(3, 0);
    EXPECT_EQ(Score_GetPoints(), 0u);  // scoring off: nothing, not even the ring counter
    EXPECT_EQ(Score_GetRingCount(), 0);
    Score_Enable();

    struct Case {
        const char* what;
        void (*add)();
        uint32_t points;
    };
    const Case cases[] = {
        {"dodge 2", [] { Score_AddDodge(2); }, 11},
        {"dodge 64", [] { Score_AddDodge(64); }, 16},
        {"dodge other bit", [] { Score_AddDodge(1); }, 0},
        {"dodge two bits", [] { Score_AddDodge(6); }, 0},
        {"rings x rule", [] { Score_AddRings(3, 0); }, 30},
        {"boss hit 2.5 x 3", [] { Score_AddBossHit(3); }, 7},
        {"boss clear S", [] { Score_AddBossClear(0); }, 3000},
        {"boss clear other grade", [] { Score_AddBossClear(7); }, 1000},
        {"outside bonus", [] { Score_AddPoints(40); }, 40},
        {"missing parameter", [] { Score_AddGestureRank(5); }, 0},
    };
    for (const Case& c : cases) {
        const uint32_t before = Score_GetPoints();
        c.add();
        EXPECT_EQ(Score_GetPoints() - before, c.points) << c.what;
    }
    EXPECT_EQ(Score_GetBossPoints(), 7 + 3000 + 1000);
    EXPECT_EQ(Score_GetRingCount(), 3);

    m_score->m_uPoints = 999990;
    Score_AddPoints(100);
    EXPECT_EQ(Score_GetPoints(), 999999u);
    Score_AddPoints(-1);  // 0xFFFFFFFF must not wrap round below the cap
    EXPECT_EQ(Score_GetPoints(), 999999u);
}

TEST_F(ScoreRulesTest, ScorePlayRankFromTheZoneTable) {
    MakeScore();
    EXPECT_EQ(m_score->GetRank(), 99);  // empty table, 0 points
    m_score->m_uPoints = 100;
    EXPECT_EQ(m_score->GetRank(), 99);  // 100 or less: 99 even against an empty table
    // Tenth entry 1,000 ... first 10,000 (the day's reset already done, so the tables stay).
    BackupMgr_InitResetDate();
    for (uint32_t s = 1000; s <= 10000; s += 1000) BackupMgr_RecordScore(s);
    struct Case {
        uint32_t points;
        int32_t rank;
    };
    const Case cases[] = {
        {10000, 1}, {10001, 1}, {9999, 2}, {5000, 6}, {1000, 10},
        {999, 11},  // 10.1 would round to 10, which only the tenth entry may hold
        {400, 69},  // (1000 - 400) / (900 / 89) + 10 = 69.33
        {343, 75},  // 74.97: the fraction rounds up
        {101, 99},  {100, 99},
    };
    for (const Case& c : cases) {
        m_score->m_uPoints = c.points;
        EXPECT_EQ(Score_GetRank(), c.rank) << c.points;
    }
}

TEST_F(ScoreRulesTest, RedemptionRankFromTheHighScoreAndRings) {
    SetSetting(kGameModeOffset, 0);
    MakeScore();
    EXPECT_EQ(Score_GetRank(), 1);  // no game manager: 0 rings meet a high score of 0
    MakeGameMgr();
    struct Case {
        uint32_t high;
        int32_t rings;
        int32_t rank;
    };
    const Case cases[] = {
        {100, 100, 1}, {100, 150, 1}, {100, 1, 99}, {100, 0, 99}, {100, 2, 98},
        {100, 50, 50},  // (100 - 50) / (99 / 99)
        {1000, 500, 50},  // 500 / 10.09 = 49.55 rounds up
        {1000, 999, 1},   // the quotient 0.099 would round to 0, below the lowest rank
    };
    for (const Case& c : cases) {
        std::memset(BackupMgr_GetRankingRecord(), 0, kBackupRankingRecordSize);
        BackupMgr_RecordScore(c.high);  // the high score of the day
        m_gameMgr->ringCount = c.rings;
        EXPECT_EQ(Score_GetRank(), c.rank) << c.high << " " << c.rings;
    }
}

TEST_F(ScoreRulesTest, RingLightReArmsOnlyWithMoreThan30FramesPending) {
    MakeScore();
    Score_AddRings(1, 0);
    EXPECT_FLOAT_EQ(m_score->m_fLightLeft, 60.0f);
    EXPECT_FLOAT_EQ(m_score->m_fLightPending, 0.0f);
    struct Case {
        int pickupFrame;  // frame of the second pick-up while the light is on
        bool rearmed;
    };
    // The light ends on frame 60; a pick-up after f frames has 1 + f frames pending then.
    const Case cases[] = {{10, false}, {29, false}, {30, true}, {50, true}};
    for (const Case& c : cases) {
        DestroyScore();
        MakeScore();
        Score_AddRings(1, 0);
        int frame = 0;
        for (; frame < c.pickupFrame; ++frame) Frame();
        Score_AddRings(1, 0);
        EXPECT_FLOAT_EQ(m_score->m_fLightPending, 60.0f);
        for (; frame < 61; ++frame) Frame();
        EXPECT_EQ(m_score->m_fLightLeft > 0.0f, c.rearmed) << c.pickupFrame;
        if (c.rearmed) {
            EXPECT_FLOAT_EQ(m_score->m_fLightPending, 0.0f);
        }
    }
}

TEST_F(ScoreRulesTest, DistancePointsAtMostOncePerUpdate) {
    Run("function GetPointsPerMeter(m) return 2 end");
    Character* runner = Runner();
    MakeScore();
    runner->travelled = 49.0f;
    Frame();
    EXPECT_EQ(Score_GetPoints(), 0u);  // 49 x 2 < 100
    runner->travelled = 50.0f;
    Frame();
    EXPECT_EQ(Score_GetPoints(), 100u);
    runner->travelled = 500.0f;  // 450 m in one update still pays once
    Frame();
    EXPECT_EQ(Score_GetPoints(), 200u);
    Frame();
    EXPECT_EQ(Score_GetPoints(), 300u);  // the rest pays one payout an update
    EXPECT_FLOAT_EQ(m_score->m_fAccumDistance, 500.0f - 150.0f);

    // A spring suspends distance points; the resume re-reads the distance, so the flight pays
    // nothing and only the backlog goes on paying.
    Score_SuspendPlay();
    runner->travelled = 2000.0f;
    Frame();
    EXPECT_EQ(Score_GetPoints(), 300u);
    Score_ResumePlay();
    Frame();
    EXPECT_EQ(Score_GetPoints(), 400u);
    EXPECT_FLOAT_EQ(m_score->m_fAccumDistance, 300.0f);
}

TEST_F(ScoreRulesTest, MissingMeterRuleAndRedemptionPayNoDistance) {
    Character* runner = Runner();
    MakeScore();
    runner->travelled = 1000.0f;
    Frame();
    EXPECT_EQ(Score_GetPoints(), 0u);
    EXPECT_FLOAT_EQ(Score_GetPointsPerMeter(0), 0.0f);
    Run("function GetPointsPerMeter(m) error('bad') end");
    EXPECT_FLOAT_EQ(Score_GetPointsPerMeter(1), 0.0f);
}

TEST_F(ScoreRulesTest, ResumeRunsTheClockOnlyOnStageTypeOne) {
    MakeScore();
    Score_SuspendPlay();
    EXPECT_EQ(m_score->m_bClockRunning, 0);
    Runner()->travelled = 321.0f;
    Score_ResumePlay();  // no game manager: stage type 7
    EXPECT_EQ(m_score->m_bClockRunning, 0);
    EXPECT_EQ(m_score->m_bMeterSuspended, 0);
    EXPECT_FLOAT_EQ(m_score->m_fLastDistance, 321.0f);
    const uint32_t played = Score_GetPlayTime();
    Frame(500);
    EXPECT_EQ(Score_GetPlayTime(), played);
}

TEST_F(ScoreRulesTest, BossBattleKeepsThePointsOnScreenUntilHudOut) {
    MakeScore();
    Score_SetVisible(0);
    for (int i = 0; i < 14; ++i) Frame();
    Score_BossBattleStart();
    EXPECT_EQ(m_score->m_iInOutDir, 1);
    EXPECT_EQ(m_score->m_bClockRunning, 1);  // the clock is not touched
    for (int i = 0; i < 14; ++i) Frame();
    EXPECT_FLOAT_EQ(m_score->m_fInOutFrame, -1.0f);
    for (int w : {CScore::W_LABEL, CScore::W_DIGIT, CScore::W_POP})
        EXPECT_EQ(m_score->m_Widgets[w].IsVisible(), 1) << w;
    for (int w : {CScore::W_BASE, CScore::W_TIME_PANEL, CScore::W_RING_DIGIT, CScore::W_LIVES})
        EXPECT_EQ(m_score->m_Widgets[w].IsVisible(), 0) << w;
    // The points do not take part in the out-animation while it runs.
    Score_BossBattleStart();
    Frame();
    m_score->Draw();
    EXPECT_EQ(m_score->m_Widgets[CScore::W_LABEL].GetMotion(), 0);
    Score_HudOut();
    for (int i = 0; i < 14; ++i) Frame();
    for (int w : {CScore::W_LABEL, CScore::W_DIGIT, CScore::W_POP})
        EXPECT_EQ(m_score->m_Widgets[w].IsVisible(), 0) << w;
    Score_HudIn();
    for (int w : {CScore::W_LABEL, CScore::W_DIGIT, CScore::W_POP})
        EXPECT_EQ(m_score->m_Widgets[w].IsVisible(), 1) << w;
}

TEST_F(ScoreRulesTest, FlatTicketSettingShowsOnTheOdometerWithoutARoll) {
    SetSetting(kGameModeOffset, 0);
    SetSetting(kFlatTicketsOffset, 37);
    MakeScore();
    for (int i = 0; i < 400; ++i) Frame();
    EXPECT_EQ(m_score->m_iOdoShown, 37);
    EXPECT_EQ(m_score->m_iOdoCurrent[0], 7);
    EXPECT_EQ(m_score->m_iOdoCurrent[1], 3);
    EXPECT_EQ(m_score->m_iOdoCurrent[2], 0);
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m_score->m_fOdoPos[j], 10.0f) << j;  // no tenth
    EXPECT_EQ(Score_GetTimeLeft(), 3000);  // redemption play never runs out
}

// The ring-loss popup stands 300 pixels above the runner's joint 7 as the game camera (camera and
// view 8) sees it, and follows the runner; without a runner or a camera it stays where it is.
TEST_F(ScoreRulesTest, TheRingLossPopupFollowsTheRunnerThroughTheGameCamera) {
    DisplayModeResetForTest(); // portrait 1080 x 1920
    const bool ownManager = ZeGetObjectManager() == nullptr;
    if (ownManager) {
        ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
    }
    CScore* score = MakeScore();
    auto popup = [&] { return std::vector<float>(score->m_fRingLossPos, score->m_fRingLossPos + 3); };

    // A runner without a camera table, then a camera table without a runner: nothing moves.
    Character* runner = Runner();
    ASSERT_EQ(g_pFirstCharacter, runner);
    Frame();
    EXPECT_EQ(popup(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    CameraTableCreate();
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
    ASSERT_NE(camera, nullptr);
    const ZeVector3 eye{0.0f, 0.0f, -10.0f};
    const ZeVector3 target{0.0f, 0.0f, 0.0f};
    camera->SetPositionTarget(&eye, &target);
    g_pFirstCharacter = nullptr;
    Frame();
    EXPECT_EQ(popup(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    g_pFirstCharacter = runner;

    // The runner's body on a node of its own; with no motion its joints are the body's place.
    auto* node = new SceneNode;
    const ZeVector origin{0.0f, 0.0f, 0.0f, 1.0f};
    node->InitWithPosRot(nullptr, &origin, nullptr);
    auto* body = new EntityObj(nullptr, true, nullptr);
    node->AttachObject(body);
    runner->holderEntity = body;

    // At the camera's target: the middle of the game view, raised.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    CameraTableGetView(CAM_ID_Game)->GetViewport(&x0, &y0, &x1, &y1);
    Frame();
    EXPECT_NEAR(score->m_fRingLossPos[0], (x0 + x1) / 2.0f, 0.5f);
    EXPECT_NEAR(score->m_fRingLossPos[1], (y0 + y1) / 2.0f - 300.0f, 0.5f);
    EXPECT_EQ(score->m_fRingLossPos[2], 0.0f);

    // The runner moves: the popup goes with it, as the camera projects the new place.
    const float before = score->m_fRingLossPos[0];
    for (const ZeVector& at : {ZeVector{2.0f, 0.0f, 0.0f, 1.0f}, ZeVector{-1.0f, 1.5f, 3.0f, 1.0f}}) {
        runner->SetBodyPosition(at);
        Frame();
        ZeVector3 expected{};
        ASSERT_EQ(camera->WorldToScreen(0, &at, &expected, CameraTableGetView(CAM_ID_Game)), 1);
        EXPECT_NEAR(score->m_fRingLossPos[0], expected.x, 0.5f);
        EXPECT_NEAR(score->m_fRingLossPos[1], expected.y - 300.0f, 0.5f);
        EXPECT_NE(score->m_fRingLossPos[0], before);
    }

    runner->holderEntity = nullptr;
    node->DetachObject();
    body->Release();
    node->Release();
    CameraTableDestroy();
    DestroyScore();
    if (ownManager) {
        ZeObjectManagerEndFrame();
        ZeObjectManagerEndFrame();
        ZeObjectManagerDestroy();
    }
}

}  // namespace
