// The boss's motions by animation id on the generated boss bank, and the shot choreography:
// lead-in choice and speed, fire-only runs between close shots, the lane sets of the missile
// phase, the freeze frame and camera B's anchor.
#include "boss_body_support.h"

#include "boss/boss_demo.h"
#include "boss/boss_missile_chase.h"
#include "boss/camera_animation.h"

#include "zerith/ze_scalar.h"

#include <vector>

namespace boss_body_test {
namespace {

using fsgen::SampleBossMotionEnd;

float Duration(int id) { return SampleBossMotionEnd(BossAnimMotionIndex(id)) / 60.0f; }

class BossAnimTest : public BossBodyTest {
protected:
    void SetUp() override {
        BossBodyTest::SetUp();
        MakeBoss();
        // The boss stands still; only its motions are under test.
        move->SetEnabled(false);
    }
    float BodySpeed() const { return object->GetBody()->GetMainSlot(0).speed; }
    // Frames until the current id changes (at most `limit`); the new id.
    int RunUntilChange(int limit = 600) {
        const int id = anim->GetCurrentId();
        for (int f = 0; f < limit && anim->GetCurrentId() == id; ++f) {
            Frame();
        }
        return anim->GetCurrentId();
    }
    // Empties the queue and restarts the sequence.
    void Restart() {
        anim->ClearSchedule();
        anim->Update();
        anim->SetEnabled(true);
    }

    struct Played {
        int id;
        float speed;
        float clock;    // of the update that started it
        float stretch;  // the stretch ratio then
    };
    // The ids other than the idle as they start, over `frames` frames.
    std::vector<Played> Record(int frames) {
        std::vector<Played> played;
        int last = anim->GetCurrentId();
        for (int f = 0; f < frames; ++f) {
            Frame();
            if (anim->GetCurrentId() != last) {
                last = anim->GetCurrentId();
                if (last != kBossAnimIdle) {
                    played.push_back({last, BodySpeed(), anim->GetClock(), anim->GetStretchRatio()});
                }
            }
        }
        return played;
    }
};

TEST_F(BossAnimTest, DurationIsTheEndFrameOverSixtyAndIdsPlayTheirMotions) {
    for (int id = 0; id < kBossAnimCount; ++id) {
        SCOPED_TRACE(id);
        EXPECT_FLOAT_EQ(anim->GetAnimDuration(id), Duration(id));
        anim->PlayAnim(id, 1.5f);
        EXPECT_EQ(anim->GetCurrentId(), id);
        EXPECT_EQ(object->GetBody()->GetMotion(), DataMgr_GetBankFile(kDrovikBank, BossAnimMotionIndex(id)));
        EXPECT_FLOAT_EQ(BodySpeed(), 1.5f);
        EXPECT_TRUE(anim->IsAnimPlaying(id));
    }
    EXPECT_FLOAT_EQ(anim->GetAnimDuration(28), 0.0f);
    EXPECT_FLOAT_EQ(anim->GetAnimDuration(-1), 0.0f);
    // The hits play their second-body motions at the same speed.
    const struct {
        int id;
        int second;
    } hits[] = {{14, 22}, {15, 28}, {16, 30}};
    for (const auto& h : hits) {
        anim->PlayAnim(h.id, 0.75f);
        EXPECT_EQ(object->GetSecondBody()->GetMotion(), DataMgr_GetBankFile(kDrovikBank, h.second));
        EXPECT_FLOAT_EQ(object->GetSecondBody()->GetMainSlot(0).speed, 0.75f);
    }
}

TEST_F(BossAnimTest, LeadInChoiceAndSpeedByTheTimeToTheShot) {
    // Outside the missile phase: long lead-in 23, short 4.
    const float shortLead = Duration(4);
    const float longLead = Duration(23);
    const struct {
        float delay;
        int leadIn;
        bool atOnce;   // started by ScheduleShot itself
        float speed;   // when started at once
        int state;     // after ScheduleShot
    } cases[] = {
        {2.0f, 23, false, 0.0f, 1},
        {1.0f, 4, false, 0.0f, 1},
        {0.5f, 4, true, shortLead / 0.5f, 3},
        {2.0f / 60.0f, 4, true, shortLead * 30.0f, 3},
        // Due now, within a frame, or overdue: the divisor is one frame.
        {0.0f, 4, true, shortLead * 60.0f, 4},
        {1.0f / 120.0f, 4, true, shortLead * 60.0f, 3},
        {-0.5f, 4, true, shortLead * 60.0f, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        Restart();
        anim->ScheduleShot(c.delay, 0);
        EXPECT_EQ(anim->GetChosenLeadIn(), c.leadIn);
        EXPECT_EQ(anim->GetState(), c.state);
        if (c.atOnce) {
            EXPECT_EQ(anim->GetCurrentId(), c.leadIn);
            EXPECT_TRUE(std::isfinite(BodySpeed()));
            EXPECT_NEAR(BodySpeed(), c.speed, 1e-3f);
        } else {
            EXPECT_EQ(anim->GetCurrentId(), kBossAnimIdle);
            const float due = anim->GetClock() + c.delay;
            ASSERT_EQ(RunUntilChange(), c.leadIn);
            // Started once the lead-in fits, never slower than 1.0.
            const float lead = c.leadIn == 23 ? longLead : shortLead;
            EXPECT_GE(anim->GetClock(), due - lead - 1e-4f);
            EXPECT_LT(anim->GetClock(), due - lead + 1.0f / 60.0f + 1e-4f);
            EXPECT_GE(BodySpeed(), 1.0f);
            EXPECT_LT(BodySpeed(), 1.05f);
        }
    }
}

TEST_F(BossAnimTest, CloseShotsFireBackToBackAndWideOnesRecover) {
    // Outside the missile phase recover (10) plus short lead-in (4) is 1.5 s: shots closer than
    // 0.75 s run on the fire motion (7) alone.
    const float fire = Duration(7);
    {
        // The missile chase was switched off when the controllers were made: its clear request
        // goes first.
        Restart();
        const float now = anim->GetClock();
        anim->ScheduleShot(0.5f, 0);
        anim->ScheduleShot(0.9f, 0);
        const std::vector<Played> played = Record(120);
        ASSERT_GE(played.size(), 2u);
        EXPECT_EQ(played[0].id, 7);
        // The fire motion stretched to end at the next shot.
        EXPECT_NEAR(played[0].speed, std::max(1.0f, fire / (now + 0.9f - played[0].clock)), 1e-3f);
        EXPECT_GT(played[0].clock, now + 0.5f - 1e-4f);
        EXPECT_EQ(played[1].id, 10);
        EXPECT_FLOAT_EQ(played[1].speed, 1.0f);  // nothing further queued
    }
    {
        Restart();
        anim->ScheduleShot(0.5f, 0);
        anim->ScheduleShot(2.0f, 0);
        const std::vector<Played> played = Record(180);
        ASSERT_GE(played.size(), 3u);
        // Recover stretched so that it and the short lead-in fill the gap to the next shot.
        EXPECT_EQ(played[0].id, 10);
        EXPECT_FLOAT_EQ(played[0].speed, played[0].stretch);
        EXPECT_GT(played[0].stretch, 1.0f);
        EXPECT_LT(played[0].stretch, 1.05f);
        EXPECT_EQ(played[1].id, 4);
        EXPECT_EQ(played[2].id, 10);
        for (const Played& p : played) {
            EXPECT_NE(p.id, 7);
        }
    }
}

TEST_F(BossAnimTest, EmptyQueueLetsARunningMotionEndThenIdles) {
    anim->PlayAnim(12, 1.0f);  // 70 frames
    Frame(40);
    EXPECT_EQ(anim->GetCurrentId(), 12);
    EXPECT_TRUE(anim->IsAnimPlaying(12));
    Frame(40);
    EXPECT_EQ(anim->GetCurrentId(), kBossAnimIdle);
    EXPECT_FALSE(anim->IsAnimPlaying(12));
}

TEST_F(BossAnimTest, MissilePhaseSetsByTargetLaneAndLaunchSide) {
    // Two generator states: one draws r >= 0.5, the other r < 0.5.
    uint64_t high = 0, low = 0;
    for (uint64_t s = 1; s < 100 && (high == 0 || low == 0); ++s) {
        ZeRandFloatSetState(s);
        (ZeRandFloat(1.0f) >= 0.5f ? high : low) = s;
    }
    ASSERT_NE(high, 0u);
    ASSERT_NE(low, 0u);
    BossMissileChase* chase = boss->GetMissileChase();
    const struct {
        int phaseKind;
        int lane;
        int multi;
        uint64_t state;
        int leadIn;
        int side;
    } cases[] = {
        {4, 0, 0, high, 21, 0}, {4, 2, 0, low, 22, 1},  {4, 1, 1, low, 8, 1},
        {4, 1, 0, high, 22, 1}, {4, 1, 0, low, 21, 0},
        // Another lane keeps the previous set and side.
        {4, 5, 0, high, 21, 0},
        // Outside the missile phase the set is (23, 4, 7, 10) and the side stays.
        {8, 2, 0, high, 23, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.phaseKind << " " << c.lane << " " << c.multi);
        SetPhase(c.phaseKind);
        BossMoveTarget t = Target(0.0f, 0.0f, 0.0f, 0.0f);
        t.lane = c.lane;
        move->SetTarget(t, false, false);
        ZeRandFloatSetState(c.state);
        Restart();
        anim->ScheduleShot(3.0f, c.multi);
        EXPECT_EQ(anim->GetChosenLeadIn(), c.leadIn);
        EXPECT_EQ(chase->GetLaunchSide(), c.side);
        EXPECT_EQ(anim->GetState(), 1);
    }
}

TEST_F(BossAnimTest, FreezeFrameHoldsTheBodyUntilAnotherIdPlays) {
    anim->PlayAnimWithClips(kBossAnimFrozen, 0.5f, 4);
    EXPECT_EQ(anim->GetFreezeFrame(), 4);
    Frame(20);
    const float held = object->GetBodyMotionFrame();
    EXPECT_GT(held, 4.0f);
    EXPECT_LE(held, 5.0f);
    EXPECT_EQ(BodySpeed(), 0.0f);
    Frame(20);
    EXPECT_EQ(object->GetBodyMotionFrame(), held);
    EXPECT_EQ(anim->GetCurrentId(), kBossAnimFrozen);

    anim->PlayAnim(3, 1.0f);
    EXPECT_EQ(anim->GetFreezeFrame(), -1);
    Frame(10);
    EXPECT_GT(object->GetBodyMotionFrame(), fsgen::kSampleBossMotionStart + 9.0f);
}

TEST_F(BossAnimTest, CameraBAnchorFollowsNodeThreeDuringHitsAndVictories) {
    auto expectedAnchor = [this]() {
        ZeMatrix node;
        object->GetBody()->GetNodeMatrix(&node, kDrovikAnchorNode);
        ZeMatrix turned;
        ZeMatrixRotateY(&turned, &node, 32767);
        return turned;
    };
    for (int id : {14, 17}) {
        SCOPED_TRACE(id);
        anim->PlayAnimWithClips(id, 1.0f, -1);
        EXPECT_TRUE(anim->IsClipBPlaying(id));
        Frame(10);
        anim->Update();
        const ZeMatrix want = expectedAnchor();
        const ZeMatrix got = anim->GetCameraB()->GetAnchorLocalMatrix();
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(got.m[i], want.m[i], 1e-5f) << i;
        }
    }
    // Another id: the anchor stays where it was.
    const ZeMatrix last = anim->GetCameraBAnchor();
    anim->PlayAnim(12, 1.0f);
    Frame(10);
    const ZeMatrix now = anim->GetCameraBAnchor();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(now.m[i], last.m[i]) << i;
    }
    EXPECT_FALSE(anim->IsClipBPlaying(12));
    EXPECT_FALSE(anim->IsClipBPlaying(0));
}

TEST_F(BossAnimTest, ClipsAreBuiltByIdOnTheirCameras) {
    const struct {
        int id;
        const char* a;
        const char* b;
        size_t events;
    } clips[] = {{1, "Boss_Drovik_IntroCam", nullptr, 1},     {14, nullptr, "Boss_AttackCamHit1", 0},
                 {15, nullptr, "Boss_AttackCamHit2", 0},       {16, nullptr, "Boss_Drovik_AttackCamHit3", 1},
                 {17, nullptr, "Boss_Drovik_VictoryCam", 1},   {18, nullptr, "Boss_VictoryCam 2", 1},
                 {19, nullptr, "Boss_VictoryCam 3", 1}};
    int withClips = 0;
    for (int id = 0; id < kBossAnimCount; ++id) {
        withClips += (anim->GetClipA(id) != nullptr) + (anim->GetClipB(id) != nullptr);
    }
    EXPECT_EQ(withClips, 7);
    for (const auto& c : clips) {
        SCOPED_TRACE(c.id);
        CameraClip* clip = c.a ? anim->GetClipA(c.id) : anim->GetClipB(c.id);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetName(), c.a ? c.a : c.b);
        EXPECT_EQ(clip->GetCurveCount(), 2u);
        EXPECT_NE(clip->GetCurve("m_weight"), nullptr);
        EXPECT_NE(clip->GetCurve("m_fov"), nullptr);
        EXPECT_EQ(clip->GetEvents().size(), c.events);
    }
    // The hit-3 outro holds one second outside the boss demo.
    const auto& outro = anim->GetClipB(16)->GetEvents().front();
    EXPECT_EQ(outro->GetKind(), 2);
    EXPECT_FLOAT_EQ(outro->GetTime(), 1.7f);
    EXPECT_FLOAT_EQ(outro->GetDuration(), 1.0f);
    // In the boss demo the outro ends on the next frame.
    auto* demo = new BossDemo(system.get());
    ASSERT_EQ(BossDemo_IsActive(), 1);
    auto* inDemo = new BossAnimationController(boss);
    inDemo->Start();
    EXPECT_FLOAT_EQ(inDemo->GetClipB(16)->GetEvents().front()->GetDuration(), 0.0f);
    EXPECT_FLOAT_EQ(inDemo->GetClipB(17)->GetEvents().front()->GetDuration(), 1.0f);
    // A second Start keeps the clips the cameras may hold.
    CameraClip* before = inDemo->GetClipB(16);
    inDemo->Start();
    EXPECT_EQ(inDemo->GetClipB(16), before);
    demo->Kill();
    inDemo->Kill();
    system->Sweep();
    // The intro clip's weight rises from 0 to 1 between 1.67 s and 2.33 s.
    CameraClip* intro = anim->GetClipA(1);
    EXPECT_NEAR(intro->GetCurve("m_weight")->Evaluate(1.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(intro->GetCurve("m_weight")->Evaluate(3.0f), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace boss_body_test
