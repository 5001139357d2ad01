// The boss attack played frame by frame with pushed keys: the approach, the hits of arcade and
// redemption play, the game speed along the hits' curves, the hint stages, the success and the
// failure sequences, switching the attack off in a hit, and the jackpot of the final hit.
#include "app/payout_ctrl.h"
#include "app/score.h"
#include "ui/widgets.h"
#include "boss/boss_anim.h"
#include "boss/boss_demo.h"
#include "boss/boss_move.h"
#include "cabinet/ticket.h"
#include "runner/boss_attack_gauge.h"
#include "track/keyframe_curve.h"

#include "boss_fight_support.h"

#include <cstring>

namespace boss_fight_test {
namespace {

class AttackPlayTest : public BossFightTest {
protected:
    // Frames with the right answer given whenever the recogniser waits for one (a tap once its
    // cooldown is over and the reticule is on target) until the attack ends. `answer` may replace the answer (-1: none).
    template <typename F>
    void Play(F answer, int limit = 4000) {
        for (int i = 0; i < limit && attack->GetAttackState() != -1; ++i) {
            int32_t key = -1;
            if (gesture->GetState() == 3 && attack->IsGestureOpen() && gesture->IsInputTaken() == 0) {
                const bool tap = attack->GetHitIndex() == 2 || UseNewRedemptionAttack() != 0;
                if (!tap) {
                    key = gesture->GetTarget();
                } else if (TapOnTarget()) {
                    key = kEnter;
                }
                key = answer(attack->GetHitIndex(), key);
            }
            if (key >= 0) {
                Frame({key});
            } else {
                Frame();
            }
        }
    }
    void PlayRight() {
        Play([](int, int32_t key) { return key; });
    }
};

TEST_F(AttackPlayTest, ArcadeApproachThenTwoGesturesAndATapEndInSuccess) {
    StartFight(kArcade);
    new CScore(root_);  // after the play kind is set
    UIMgr_CreateGameUI(); // the result banner takes the won fight's flag
    BossMovementController* move = boss->GetMovementController();
    auto voiceCount = [](int32_t id) {
        const std::vector<int32_t> v = SoundTest_StreamStarts(3);
        return std::count(v.begin(), v.end(), id);
    };
    Frame();  // off the show request, into the attack
    Frame();  // "OnBossAttackGestureStart"
    EXPECT_TRUE(Seen("OnBossAttackGestureStart"));
    Frame();  // the approach starts
    EXPECT_NEAR(move->GetTarget().position.y, 20.0f - 0.0f, 0.5f);
    EXPECT_NEAR(move->GetTarget().position.z, 6.0f, 1e-4f);
    // The approach voice after 1.0 s of the approach.
    for (int i = 0; i < 59; ++i) Frame();
    EXPECT_TRUE(voiceCount(0x30006) == 0);
    Frame();
    Frame();
    EXPECT_EQ(voiceCount(0x30006), 1);
    ASSERT_TRUE(RunUntil([this] { return Seen("OnAttackTheBossHintPrompt"); }, 20));
    EXPECT_NEAR(move->GetTarget().position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(move->GetTarget().position.y, 1.5f, 1e-3f);
    EXPECT_NEAR(move->GetTarget().position.z, 6.0f, 1e-4f);
    BossAttackGauge* hint = attack->GetHint();
    EXPECT_EQ(hint->IsVisible(), 1);
    EXPECT_EQ(attack->GetHintStage(), 0);

    std::vector<int32_t> hints{0};
    std::vector<int32_t> bossPoints;
    int32_t lastPoints = Score_GetBossPoints();
    for (int i = 0; i < 4000 && attack->GetAttackState() != -1; ++i) {
        int32_t key = -1;
        if (gesture->GetState() == 3 && attack->IsGestureOpen() && gesture->IsInputTaken() == 0) {
            key = attack->GetHitIndex() < 2 ? gesture->GetTarget() : (TapOnTarget() ? kEnter : -1);
        }
        if (key >= 0) Frame({key}); else Frame();
        if (attack->GetHintStage() != hints.back()) hints.push_back(attack->GetHintStage());
        if (Score_GetBossPoints() != lastPoints) {
            bossPoints.push_back(Score_GetBossPoints() - lastPoints);
            lastPoints = Score_GetBossPoints();
        }
    }
    ASSERT_EQ(attack->GetAttackState(), -1);
    EXPECT_EQ(inputs, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(Count("OnBossQTEShow"), 3);
    EXPECT_EQ(Count("OnGestureDirectionConfirm"), 2) << "hits 0 and 1 are direction gestures, hit 2 a tap";
    EXPECT_EQ(hints, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Hits 0 and 1 score their points (times the multiplier 10), then the rank of the last hit.
    ASSERT_GE(bossPoints.size(), 2u);
    EXPECT_EQ(bossPoints[0], 5000);
    EXPECT_EQ(bossPoints[1], 10000);
    EXPECT_EQ(attack->GetHitPoint(0)->points, 500);
    EXPECT_EQ(attack->GetHitPoint(1)->points, 1000);
    EXPECT_TRUE(attack->succeeding);
    EXPECT_TRUE(Seen("BossSpringGestureSuccess"));
    EXPECT_TRUE(Seen("OnBossAttackGestureEndSuccess"));
    ASSERT_NE(g_CUIMgr->m_pResultBanner, nullptr);
    EXPECT_EQ(g_CUIMgr->m_pResultBanner->m_bossFlag, 1);
    EXPECT_TRUE(capture.Contains("Boss end success!!\r\n"));
    EXPECT_EQ(battle->GetPhaseIndex(), vulnerableIndex + 1);
    EXPECT_EQ(rankDelays, (std::vector<float>{16.0f}));
    EXPECT_EQ(voiceCount(0x3000B), 1) << "the outro voice of a won fight";
    EXPECT_EQ(GameSpeed, 1.0f);
}

TEST_F(AttackPlayTest, HitRecordsAndWindowsTakeTheSampleScriptValues) {
    StartFight(kArcade);
    EXPECT_EQ(attack->GetHitPoint(0)->points, 500);
    EXPECT_EQ(attack->GetHitPoint(1)->points, 1000);
    EXPECT_EQ(attack->GetHitPoint(2)->points, 0);
    for (const BossAttackStep& step : battle->GetCurrentPhase()->attackSteps) {
        EXPECT_GE(step.window, 1.0f);
        EXPECT_LE(step.window, 2.0f);
    }
    // The final miss: its times and its six keys from the rules, a dip to almost standstill.
    const BossHitPoint* miss = attack->GetMissPoint(2);
    EXPECT_FLOAT_EQ(miss->lead, 0.3f);
    EXPECT_FLOAT_EQ(miss->length, 0.3f);
    ASSERT_EQ(miss->speedCurve->GetKeyCount(), 6);
    float lowest = 2.0f;
    for (int i = 0; i < 6; ++i) {
        const CurveKey* key = miss->speedCurve->GetKey(i);
        EXPECT_FLOAT_EQ(key->time, ScriptMgr_CallRuleNumber("GetBossHitMissCure", i + 1, 1));
        if (i > 0) {
            EXPECT_GT(key->time, miss->speedCurve->GetKey(i - 1)->time);
        }
        lowest = std::min(lowest, key->value);
    }
    EXPECT_LE(lowest, 0.1f);
    EXPECT_FLOAT_EQ(miss->speedCurve->GetKey(0)->value, 1.0f);
    EXPECT_FLOAT_EQ(miss->speedCurve->GetKey(5)->value, 1.0f);
    EXPECT_EQ(miss->speedCurve->GetKey(2)->flags, 25);
    EXPECT_NEAR(miss->speedCurve->Evaluate(0.12f), 0.05f, 1e-6f) << "flags 25 hold the low key";
    EXPECT_EQ(ScriptMgr_GetGlobalInt("PREPARE_GESTURE_PAUSE_FRAME"), 5);
    EXPECT_FLOAT_EQ(ScriptMgr_CallRuleNumber("GetBossGestureParamRedemption", 1, 2), 2.0f);
}

// The game speed of every frame of a hit is its curve at the attack time, and a hit's slow motion
// lasts one second of attack time, 1/1.2 s of game-speed time.
TEST_F(AttackPlayTest, GameSpeedFollowsTheHitCurvesFrameByFrame) {
    struct Span {
        float expected;  // game speed the next frame must show
        bool slow;
    };
    for (bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "boss demo" : "arcade");
        RvTaskSystem demoSystem;
        if (demo) new BossDemo(&demoSystem);
        StartFight(kArcade);
        std::unique_ptr<KeyframeCurve> h = BossAttackCurveH();
        std::unique_ptr<KeyframeCurve> f = BossAttackCurveF(demo);
        float minSpeed[3] = {2.0f, 2.0f, 2.0f};
        float slowGameTime[3] = {0.0f, 0.0f, 0.0f};
        int mismatches = 0;
        for (int i = 0; i < 4000 && attack->GetAttackState() != -1; ++i) {
            const int hit = attack->GetHitIndex();
            const bool slow = battle->GetCurrentPhase() != nullptr && battle->GetCurrentPhase()->GetAttackStep() != nullptr &&
                              attack->slowLength > 0.0f;
            const float t = attack->slowTotal - attack->slowLead - attack->slowLength;
            const float expected = slow ? (hit == 2 ? f : h)->Evaluate(t) : 1.0f;
            const bool inHits = attack->GetAttackState() == 4;
            int32_t key = -1;
            if (!demo && gesture->GetState() == 3 && attack->IsGestureOpen() && gesture->IsInputTaken() == 0) {
                key = hit < 2 ? gesture->GetTarget() : (TapOnTarget() ? kEnter : -1);
            }
            if (key >= 0) Frame({key}); else Frame();
            if (attack->GetAttackState() == -1) break;
            // The outro's camera freezes the game afterwards; the hits are the attack's.
            if (inHits && std::fabs(GameSpeed - expected) > 1e-5f) ++mismatches;
            if (slow && hit >= 0 && hit < 3) {
                minSpeed[hit] = std::min(minSpeed[hit], GameSpeed);
                slowGameTime[hit] += GameSpeed / 60.0f;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_TRUE(capture.Contains("Boss end success!!"));
        EXPECT_NEAR(minSpeed[0], 0.1f, 0.01f);
        EXPECT_NEAR(minSpeed[1], 0.1f, 0.01f);
        for (int hit = 0; hit < 3; ++hit) {
            EXPECT_NEAR(slowGameTime[hit], 1.0f / 1.2f, 2.0f / 60.0f) << hit;
        }
        if (demo) {
            EXPECT_GT(minSpeed[2], 0.6f) << "the final hit slows the demo far less";
            EXPECT_FLOAT_EQ(attack->GetHitPoint(2)->speedCurve->GetKey(2)->value, 0.8f);
            EXPECT_FLOAT_EQ(attack->GetHitPoint(2)->speedCurve->GetKey(3)->value, 0.8f);
        } else {
            EXPECT_NEAR(minSpeed[2], 0.098f, 0.01f);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(AttackPlayTest, FailuresEndWithTheFailAnimationOfTheirHit) {
    struct Row {
        const char* name;
        int failHit;
        bool wrong;  // else the window runs out
    };
    const Row rows[] = {{"a wrong arrow at hit 0", 0, true},
                        {"the window running out at hit 1", 1, false},
                        {"no tap at hit 2", 2, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StartFight(kArcade);
        Play([&r](int hit, int32_t key) {
            if (hit != r.failHit) return key;
            return r.wrong ? (key + 1) % 4 : -1;
        });
        ASSERT_EQ(attack->GetAttackState(), -1);
        EXPECT_FALSE(attack->succeeding);
        EXPECT_EQ(Seen("OnGestureWindowTimeOut"), !r.wrong);
        // "BossMusicEnd" with 2.0 s, which the battle system turns into frames for later listeners.
        EXPECT_EQ(musicEndSeen, (std::vector<float>{120.0f}));
        EXPECT_TRUE(Seen("OnAttackTheBossFailPrompt"));
        EXPECT_TRUE(capture.Contains("BossAttack--PlayAnimation(GetFailAnim())\r\n"));
        EXPECT_EQ(attack->GetFailAnimation(), 17 + r.failHit);
        // The fail animation's own camera clip played to its end.
        const CameraClip* clip = boss->GetAnimationController()->GetClipB(17 + r.failHit);
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(capture.Contains("CameraAnimation::Play Over,Name::" + clip->GetName()));
        // The fail camera's outro end raised the failure; the warning path stays quiet then.
        EXPECT_EQ(Count("BossSpringGestureFailure"), 1);
        EXPECT_TRUE(Seen("OnBossAttackGestureEndFailure"));
        EXPECT_FALSE(capture.Contains("!!!WARNING!!!EventDispatch::GenerateEvent--BossSpringGestureFailure"));
        EXPECT_EQ(attack->GetOutroEndState(), 1);
        EXPECT_TRUE(capture.Contains("Boss end fail!!\r\n"));
        EXPECT_FALSE(capture.Contains("Boss end success!!"));
        EXPECT_EQ(UIMgr_GetCallLog()->fadeOut, 1);
        EXPECT_EQ(UIMgr_GetCallLog()->fadeIn, 1);
        EXPECT_EQ(attack->GetHintStage(), 4);
        EXPECT_EQ(battle->GetPhaseIndex(), vulnerableIndex + 1);
        EXPECT_EQ(Count("OnBossQTEShow"), r.failHit + 1) << "the remaining hits are not played";
        EXPECT_EQ(rankDelays, (std::vector<float>{50.0f}));
        TearDown();
        SetUp();
    }
}

TEST_F(AttackPlayTest, RedemptionPlaysOnlyTheFinalTapOrThreeTapsWithTheNewAttack) {
    for (bool newAttack : {false, true}) {
        SCOPED_TRACE(newAttack ? "new redemption attack" : "redemption");
        StartFight(kRedemption, newAttack);
        CUIBossAttackCall* call = attack->GetRedemptionPrompt();
        ASSERT_TRUE(RunUntil([this] { return attack->GetApproachState() == 3; }));
        EXPECT_EQ(call->IsShown(), 1);
        ASSERT_TRUE(RunUntil([this] { return attack->GetApproachState() == -1 || attack->GetHitState() != 0; }));
        EXPECT_EQ(call->IsClosed(), 1);
        PlayRight();
        ASSERT_EQ(attack->GetAttackState(), -1);
        EXPECT_EQ(Count("OnBossQTEShow"), newAttack ? 3 : 1);
        EXPECT_EQ(inputs, std::vector<int32_t>(newAttack ? 3 : 1, 0));
        EXPECT_EQ(Count("OnGestureDirectionConfirm"), 0);
        EXPECT_TRUE(rankRecords.empty()) << "the reticule announces nothing in redemption play";
        EXPECT_TRUE(capture.Contains("Boss end success!!"));
        auto voiceCount = [](int32_t id) {
            const std::vector<int32_t> v = SoundTest_StreamStarts(3);
            return std::count(v.begin(), v.end(), id);
        };
        EXPECT_EQ(voiceCount(0x3000A), 1) << "the redemption approach voice";
        TearDown();
        SetUp();
    }
}

TEST_F(AttackPlayTest, SwitchingTheAttackOffInASlowHitRestoresTheGameSpeedAtOnce) {
    StartFight(kArcade);
    ASSERT_TRUE(RunToAnswer());
    Frame({gesture->GetTarget()});
    ASSERT_TRUE(RunUntil([] { return GameSpeed < 0.5f; }, 200));
    attack->SetActive(false);
    EXPECT_EQ(GameSpeed, 1.0f);
    EXPECT_EQ(attack->GetAttackState(), -1);
    for (int i = 0; i < 30; ++i) {
        Frame();
        EXPECT_EQ(GameSpeed, 1.0f);
    }
    EXPECT_FALSE(Seen("BossSpringGestureSuccess"));
}

// ---- the jackpot of the final hit ----

struct JackpotRow {
    const char* name;
    int32_t mode;
    int32_t option48, option68, option84;
    int32_t permission;  // the payout controller's jackpot flag
    int32_t option64;    // tickets with free play: the ticket manager may pay (this build is free play)
    bool demo;
    bool awarded;        // the jackpot becomes the pending tickets (counter C)
    bool booked;         // and is booked as jackpot tickets out
    bool succeeds;
};

std::ostream& operator<<(std::ostream& out, const JackpotRow& r) { return out << r.name; }

class JackpotTable : public AttackPlayTest, public ::testing::WithParamInterface<JackpotRow> {};

uint32_t JackpotTicketsOut() {
    uint32_t value = 0;
    std::memcpy(&value, BackupMgr_GetBookkeepingRecord() + 152, sizeof value);
    return value;
}

TEST_P(JackpotTable, FinalHit) {
    const JackpotRow& r = GetParam();
    RvTaskSystem demoSystem;
    if (r.demo) new BossDemo(&demoSystem);
    struct Managers {
        Managers() {
            TicketQueue_Create();
            TicketMgr_Create();
            PayoutCtrl_Create();
        }
        ~Managers() {
            PayoutCtrl_Destroy();
            TicketMgr_Destroy();
            TicketQueue_Destroy();
        }
    } managers;
    SetWord(80, 5);  // the jackpot range's maximum above its minimum (redemption play)
    StartFight(r.mode, false, r.option48, r.option68, r.option84);
    g_PayoutCtrl->jackpot = r.permission;
    SetWord(64, r.option64);
    ASSERT_EQ(TicketMgr_CanPay(), r.mode == kRedemption && r.option64 != 0 ? 1 : 0);
    // The jackpot at the top of its range, so that its reset shows.
    const uint32_t high = static_cast<uint32_t>(BackupMgr_GetBonusRangeHigh());
    const uint32_t low = static_cast<uint32_t>(BackupMgr_GetBonusRangeLow());
    std::memcpy(BackupMgr_GetBookkeepingRecord() + 104, &high, sizeof high);
    const uint32_t jackpot = BackupMgr_GetBonusValue();
    const uint32_t outBefore = JackpotTicketsOut();
    PlayRight();
    ASSERT_EQ(attack->GetAttackState(), -1);
    EXPECT_EQ(attack->succeeding, r.succeeds);
    EXPECT_EQ(capture.Contains("Boss end success!!"), r.succeeds);
    if (r.awarded) {
        ASSERT_NE(jackpot, 0u);
        EXPECT_EQ(TicketMgr_GetCounterC(), jackpot);
    } else {
        EXPECT_EQ(TicketMgr_GetCounterC(), 0u);
    }
    EXPECT_EQ(JackpotTicketsOut() - outBefore, r.booked ? jackpot : 0u);
    // The final hit resets the jackpot whenever it may award it, outside the boss demo.
    if (r.mode == kRedemption) {
        ASSERT_LT(low, high);
        EXPECT_EQ(BackupMgr_GetBonusValue(), !r.demo && r.succeeds ? low : high);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jackpot, JackpotTable,
    ::testing::Values(
        JackpotRow{"redemption pays", kRedemption, 0, 1, 0, 0, 1, false, true, true, true},
        JackpotRow{"a manager that may not pay only takes it", kRedemption, 0, 1, 0, 0, 0, false, true, false, true},
        JackpotRow{"flat tickets take it without booking", kRedemption, 1, 1, 0, 0, 1, false, true, false, true},
        JackpotRow{"draw switch without permission misses", kRedemption, 0, 1, 1, 0, 1, false, false, false, false},
        JackpotRow{"draw switch with permission pays", kRedemption, 0, 1, 1, 1, 1, false, true, true, true},
        JackpotRow{"arcade play has no jackpot", kArcade, 0, 1, 0, 0, 1, false, false, false, true},
        JackpotRow{"the draw switch does not hold in arcade play", kArcade, 0, 1, 1, 0, 1, false, false, false, true},
        JackpotRow{"none in the boss demo", kRedemption, 0, 1, 0, 1, 1, true, false, false, true}));

}  // namespace
}  // namespace boss_fight_test
