// The boss's entrance and exit flights over the generated run and boss bank: the fly-by's curve,
// intro motion, voice and end by game-speed time; the arcade fly-off's settling, turn, fly-off
// motion and rise on unscaled time; the redemption fly-off's notices, music and flight by run
// distance, with and without the settings option at word 68 and the boss demo.
#include "boss_fight_controllers_support.h"

#include "boss/boss_demo.h"
#include "track/keyframe_curve.h"
#include "ui/ui_mgr.h"

namespace boss_controllers_test {
namespace {

class BossFlightTest : public BossControllerTest {
protected:
    void SetUp() override {
        BossControllerTest::SetUp();
        anim->Start();
        EventDispatch::AddListener("BossMusicStart", this, &BossFlightTest::OnMusic, 3);
    }
    void TearDown() override {
        EventDispatch::RemoveOwner(this);
        BossControllerTest::TearDown();
    }
    void OnMusic(void*) { ++musicStarts; }
    // Frames until `done` holds (at most `limit`); the count.
    template <typename F> int FramesUntil(F done, int limit = 2000) {
        int frames = 0;
        while (!done() && frames < limit) {
            Frame();
            ++frames;
        }
        return frames;
    }
    float FacingAlongTrack() const {
        ZeMatrix world;
        boss->GetWorldMatrix(&world);
        const SplineTracker* t = move->GetTracker();
        if (t == nullptr) return 0.0f;
        const ZeMatrix& m = t->GetCurrentTransform();
        return world.m[8] * m.m[8] + world.m[9] * m.m[9] + world.m[10] * m.m[10];
    }
    static float LastTime(const BossFlyOff* off) {
        const KeyframeCurve* curve = off->GetRiseCurve();
        const CurveKey* key = curve->GetKey(curve->GetKeyCount() - 1);
        return key != nullptr ? key->time : -1.0f;
    }
    int musicStarts = 0;
};

// The fly-by ends after the curve's last key time of game-speed time at any game speed; the
// intro motion starts at once and the attack voice after 2.3 s, each once.
TEST_F(BossFlightTest, TheFlyByEndsAfterItsCurveOfGameSpeedTimeWithItsMotionAndVoice) {
    for (float speed : {1.0f, 0.5f}) {
        SCOPED_TRACE(speed);
        GameSpeed = speed;
        Voices();
        flyBy->SetEnabled(true);
        Frame();
        const BossMoveTarget& target = move->GetTarget();
        EXPECT_FLOAT_EQ(target.position.x, 8.0f);
        EXPECT_FLOAT_EQ(target.position.z, -14.0f);
        EXPECT_EQ(target.trackRelative, 1);
        EXPECT_EQ(target.lane, 1);
        EXPECT_FLOAT_EQ(target.trackOffset, 0.0f);
        EXPECT_TRUE(move->IsHoverOn());
        int voiceFrame = -1;
        int frames = 1;
        bool motion = false;
        while (flyBy->GetState() != -1 && frames < 2000) {
            Frame();
            ++frames;
            motion = motion || anim->GetCurrentId() == kBossAnimIntro;
            if (voiceFrame < 0 && !SoundTest_StreamStarts(3).empty()) voiceFrame = frames;
        }
        EXPECT_TRUE(motion);
        EXPECT_EQ(Voices(), (std::vector<int32_t>{0x3000C}));
        EXPECT_NEAR(float(voiceFrame), 2.3f * 60.0f / speed + 2.0f, 1.5f);
        EXPECT_NEAR(float(frames), flyBy->GetDuration() * 60.0f / speed + 3.0f, 1.5f);
        EXPECT_FLOAT_EQ(flyBy->GetDuration(), 6.0042539f);
        // Where the last step put it, the boss stays.
        const ZeVector3 last = move->GetTarget().position;
        Frame(30);
        EXPECT_FLOAT_EQ(move->GetTarget().position.z, last.z);
        EXPECT_TRUE(Voices().empty());
        flyBy->SetEnabled(false);
    }
}

TEST_F(BossFlightTest, TheFlyBySweepsAlongTheTrackByItsProgressCurve) {
    flyBy->SetEnabled(true);
    Frame(2);
    for (int i = 0; i < 8; ++i) {
        Frame(40);
        const float s = flyBy->GetCurve()->Evaluate(flyBy->GetElapsed() - 1.0f / 60.0f);
        EXPECT_NEAR(move->GetTarget().position.z, -14.0f + 28.0f * s, 1e-3f);
        EXPECT_FLOAT_EQ(move->GetTarget().position.x, 8.0f);
        EXPECT_FLOAT_EQ(move->GetTarget().position.y, 5.5f);
    }
    EXPECT_NEAR(flyBy->GetCurve()->Evaluate(2.1409750f), 0.46689600f, 1e-5f);
}

// The arcade fly-off: settling ahead of the runner, facing backward past half the glide, the
// fly-off motion at the distance mark, then a rise of 0.7 s of unscaled time to (0, 20, 0).
TEST_F(BossFlightTest, TheArcadeFlyOffSettlesTurnsPlaysItsMotionAndRisesOnUnscaledTime) {
    for (float speed : {1.0f, 0.5f}) {
        SCOPED_TRACE(speed);
        GameSpeed = speed;
        Voices();
        flyOff->SetEnabled(false);
        flyOff->SetEnabled(true);
        const float travelled = move->GetTravelled();
        Frame();
        EXPECT_EQ(flyOff->GetState(), 3);
        const BossMoveTarget& target = move->GetTarget();
        EXPECT_FLOAT_EQ(target.position.y, 4.0f);
        EXPECT_FLOAT_EQ(target.duration, 1.0f);
        EXPECT_FLOAT_EQ(target.trackOffset, 10.0f);
        EXPECT_EQ(target.lane, 1);
        EXPECT_EQ(target.trackRelative, 1);
        EXPECT_NEAR(flyOff->GetDistanceMark() - travelled, CharacterGetSpeed() * 1.5f, 1e-3f);

        FramesUntil([&] { return move->GetProgress() > 0.5f; });
        Frame();
        EXPECT_LT(FacingAlongTrack(), -0.99f) << "facing backward along the track";
        FramesUntil([&] { return flyOff->GetState() != 3; });
        EXPECT_EQ(flyOff->GetState(), 4);
        EXPECT_EQ(anim->GetCurrentId(), kBossAnimFlyOff);
        EXPECT_GE(move->GetTravelled(), flyOff->GetDistanceMark());
        FramesUntil([&] { return flyOff->GetState() == 5; });
        EXPECT_FALSE(anim->IsAnimPlaying(kBossAnimFlyOff));
        const int rise = FramesUntil([&] { return flyOff->GetState() == -1; });
        EXPECT_NEAR(rise, 43, 1) << "0.7 s of unscaled time";
        EXPECT_NEAR(move->GetTarget().position.y, 20.0f, 0.3f);
        EXPECT_FLOAT_EQ(move->GetTarget().position.x, 0.0f);
        EXPECT_EQ(Voices(), (std::vector<int32_t>{0x30002})) << "the fly-off voice, once";
        Frame(20);
        EXPECT_EQ(flyOff->GetState(), -1) << "once per enabling";
    }
}

// Redemption play: the notices and the music follow the run distance from the fly-off's
// construction (tickets at + 77, caution at + 185 and its fade at + 261, the music at + 187);
// without the option only the tickets notice; the boss demo has no tickets notice and starts
// the music at once.
TEST_F(BossFlightTest, TheRedemptionFlyOffRunsItsNoticesAndMusicByRunDistance) {
    struct Case {
        const char* name;
        int32_t option68;
        bool demo;
        float tickets;  // run distance of the tickets notice; 0 none
        float music;    // run distance of the music start; 0 at the first frame, -1 none
        std::vector<int32_t> noticeStates;  // after each step of `stops`
        std::vector<int32_t> infoShown;     // the info notice shown after each step; -1 none
        int32_t fadeOutAt;                  // the step index of the notice's fade; -1 none
    } cases[] = {
        {"option 68", 1, false, 1077.0f, 1187.0f, {1, 1, 2, 2, 3, 3, 3, 4}, {-1, -1, 10, 10, 9, 9, 9, 9}, 7},
        {"without option 68", 0, false, 1077.0f, -1.0f, {1, 1, 4, 4, 4, 4, 4, 4}, {-1, -1, 10, 10, 10, 10, 10, 10},
         -1},
        {"boss demo with option 68", 1, true, 0.0f, 0.0f, {1, 1, 1, 1, 1, 1, 1, 1}, std::vector<int32_t>(8, -1), -1},
        {"boss demo without option 68", 0, true, 0.0f, -1.0f, {1, 1, 1, 1, 1, 1, 1, 1}, std::vector<int32_t>(8, -1),
         -1},
    };
    // The HUD manager keeps the notice calls; it is not updated here.
    RvTaskSystem uiSystem;
    ASSERT_NE(UIMgr_Create(new RvTask(&uiSystem)), nullptr);
    const float stops[] = {1000.0f, 1076.0f, 1077.0f, 1184.0f, 1185.0f, 1187.0f, 1260.0f, 1261.0f};
    SetSetting(kGameModeOffset, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSetting(68, c.option68);
        if (c.demo) {
            demoSystem = std::make_unique<RvTaskSystem>();
            new BossDemo(demoSystem.get());
        }
        RunnerStandIn(1000.0f);
        auto* off = new BossFlyOff(boss);
        off->Start();
        EXPECT_FLOAT_EQ(off->GetMusicMark(), c.demo ? 0.0f : 1187.0f);
        EXPECT_FLOAT_EQ(off->GetNoticeMark(1), 1077.0f);
        EXPECT_FLOAT_EQ(LastTime(off), 1.0f) << "the redemption rise takes 1.0 s";
        off->SetEnabled(true);
        musicStarts = 0;
        const UIMgrCallLog start = *UIMgr_GetCallLog();
        Effects();
        Voices();
        float ticketsAt = 0.0f;
        float musicAt = -1.0f;
        for (size_t i = 0; i < std::size(stops); ++i) {
            RunnerStandIn(stops[i]);
            Frame();
            for (int32_t cue : EffectCues()) {
                if (cue == 0x90007) ticketsAt = stops[i];
            }
            if (musicStarts != 0 && musicAt < 0.0f) musicAt = i == 0 ? 0.0f : stops[i];
            EXPECT_EQ(off->GetNoticeState(), c.noticeStates[i]) << stops[i];
            const UIMgrCallLog* calls = UIMgr_GetCallLog();
            EXPECT_EQ(calls->infoFadeIn > start.infoFadeIn ? calls->infoFadeInId : -1, c.infoShown[i]) << stops[i];
            if (calls->infoFadeIn > start.infoFadeIn) {
                EXPECT_EQ(calls->infoFadeInValue, 6);
            }
            EXPECT_EQ(calls->infoFadeOut - start.infoFadeOut, c.fadeOutAt >= 0 && int(i) >= c.fadeOutAt ? 1 : 0);
        }
        EXPECT_FLOAT_EQ(ticketsAt, c.tickets);
        EXPECT_FLOAT_EQ(musicAt, c.music);
        EXPECT_LE(musicStarts, 1);
        if (c.music < 0.0f) {
            EXPECT_EQ(off->GetState(), 0) << "no redemption flight without the option";
        } else {
            EXPECT_GE(off->GetState(), 2);
        }
        if (c.demo) {
            EXPECT_TRUE(Voices().empty()) << "no sound-step voice in the boss demo";
        }
        off->Kill();
        system->Sweep();
        demoSystem.reset();
    }
}

TEST_F(BossFlightTest, EachFlightRunsOncePerEnablingAndTheArcadeRiseIsShorter) {
    EXPECT_FLOAT_EQ(LastTime(flyOff), 0.7f);
    EXPECT_EQ(flyOff->GetNoticeState(), -1);
    EXPECT_FLOAT_EQ(flyOff->GetMusicMark(), 0.0f);
    flyOff->SetEnabled(true);
    Frame(3);
    const int32_t running = flyOff->GetState();
    EXPECT_EQ(running, 3);
    flyOff->SetEnabled(true);
    EXPECT_EQ(flyOff->GetState(), running) << "enabling a running flight keeps its state";
    flyOff->SetEnabled(false);
    EXPECT_EQ(flyOff->GetState(), -1);
    flyBy->SetEnabled(true);
    EXPECT_EQ(flyBy->GetState(), 0);
    flyBy->SetEnabled(false);
    EXPECT_EQ(flyBy->GetState(), -1);
    Frame(5);
    EXPECT_EQ(flyBy->GetState(), -1) << "a disabled fly-by does nothing";
}

}  // namespace
}  // namespace boss_controllers_test
