// The missile chase over the generated run and boss bank: the boss's place for the phase, the
// offset move that an equal offset skips, the lane change that leaves at least 0.75 s before the
// shot and starts 0.75 s of running before it, the multi shot from both launchers, the launch
// loudness by distance, the launch voices, and the removal of every rocket on the transition.
#include "boss_fight_controllers_support.h"

namespace boss_controllers_test {
namespace {

// Drives the chase controller with hand-made steps and checks it through its own states, the
// boss's move target and the rockets in the scene. A test hands its steps over with Begin, runs
// frames until a state or a rocket shows up, then compares run distances, frame counts and lanes.
// Delays are kept as marks in run distance, so seconds are multiplied by the runner's speed, and
// 60 frames make one second. The boss, its controllers and the runner come from the base fixture,
// so its SetUp has to run first.
class BossChaseTest : public BossControllerTest {
protected:
    void SetUp() override {
        BossControllerTest::SetUp();
        SetPhase(4);
        anim->Start();
    }
    // A nonzero flag in l0, l1 or l2 asks for a rocket down lane 0, 1 or 2; the bonus is added to
    // the rocket's speed.
    static BossMissileStep Step(float delay, float offset, int l0, int l1, int l2, float bonus = 0.0f) {
        BossMissileStep s;
        s.fireDelay = delay;
        s.trackOffset = offset;
        s.lanes[0] = uint8_t(l0);
        s.lanes[1] = uint8_t(l1);
        s.lanes[2] = uint8_t(l2);
        s.speedBonus = bonus;
        return s;
    }
    // May be called again within a test: the new list then replaces one whose shot may still be
    // pending.
    void Begin(const std::vector<BossMissileStep>& steps) {
        chase->SetEnabled(true);
        chase->SetSteps(steps);
    }
    // Frames until `done` holds (at most `limit`); the count.
    template <typename F> int FramesUntil(F done, int limit = 600) {
        int frames = 0;
        // The condition is tested before the first frame, so one that already holds gives 0.
        // Reaching the limit raises no failure, so callers have to check the outcome themselves.
        while (!done() && frames < limit) {
            Frame();
            ++frames;
        }
        return frames;
    }
    // A state whose next ZeRandInt (4) answers `draw`.
    static uint64_t SeedFor(int32_t draw) {
        // Tries states in turn until one gives the wanted draw. The search starts at 1 because 0
        // is the answer for "none found". The trial draw has already advanced the generator, so
        // the caller must set the returned state again before using it.
        for (uint64_t s = 1; s < 10000; ++s) {
            ZeRandIntSetState(s);
            if (ZeRandInt(4) == draw) return s;
        }
        return 0;
    }
};

// The table follows two rules. If the outer flags are equal the boss takes lane 1, whatever the
// centre flag says; otherwise it takes the outer lane that is set, so 1,1,0 gives lane 0 and 0,1,1
// gives lane 2. Two or more flags make a multi shot.
TEST_F(BossChaseTest, TheStepRulesPickTheBossLaneAndTheMultiShot) {
    struct Case {
        int l0, l1, l2;
        int32_t lane;
        bool multi;
    } cases[] = {{1, 0, 1, 1, true}, {1, 0, 0, 0, false}, {0, 0, 1, 2, false}, {0, 1, 0, 1, false},
                 {1, 1, 0, 0, true},  {0, 1, 1, 2, true},  {1, 1, 1, 1, true},  {0, 0, 0, 1, false}};
    for (const Case& c : cases) {
        const BossMissileStep s = Step(0.0f, 0.0f, c.l0, c.l1, c.l2);
        EXPECT_EQ(s.GetBossLane(), c.lane) << c.l0 << c.l1 << c.l2;
        EXPECT_EQ(s.IsMulti(), c.multi) << c.l0 << c.l1 << c.l2;
    }
}

// The placement takes two frames: the first sets the target with hover and facing off and leaves
// outer state 1, the second turns the hover on and reaches outer state 2, where steps are worked
// through.
TEST_F(BossChaseTest, TheBossSnapsTenBehindFiveUpThenFacesTheTrackAndHovers) {
    Begin({Step(0.5f, -10.0f, 0, 1, 0)});
    Frame();
    const BossMoveTarget& target = move->GetTarget();
    EXPECT_FLOAT_EQ(target.trackOffset, -10.0f);
    EXPECT_FLOAT_EQ(target.position.y, 5.0f);
    EXPECT_EQ(target.trackRelative, 1);
    EXPECT_EQ(target.faceTarget, 0);
    EXPECT_EQ(target.lane, 1);
    EXPECT_FALSE(move->IsHoverOn());
    // Stops the test here on null, because the tracker is dereferenced further down.
    ASSERT_NE(move->GetTracker(), nullptr);
    EXPECT_EQ(chase->GetOuterState(), 1);
    Frame();
    EXPECT_EQ(chase->GetOuterState(), 2);
    EXPECT_EQ(chase->GetInnerState(), 0);
    EXPECT_TRUE(move->IsHoverOn());
    ZeMatrix world;
    boss->GetWorldMatrix(&world);
    const ZeMatrix& track = move->GetTracker()->GetCurrentTransform();
    EXPECT_NEAR(world.m[13] - track.m[13], 5.0f, 0.3f) << "five above the track (with the hover)";
    // Elements 8 to 10 are the z axis of each matrix; for unit axes a dot product of 1 means they
    // point the same way.
    EXPECT_NEAR(world.m[8] * track.m[8] + world.m[9] * track.m[9] + world.m[10] * track.m[10], 1.0f, 1e-3f)
        << "facing along the track";
}

// A step at the boss's current offset goes straight to its shot; another offset glides there in
// 0.5 s of running first.
TEST_F(BossChaseTest, AnEqualOffsetSkipsTheHalfSecondOffsetMove) {
    struct Case {
        float offset;
        int32_t inner;  // after the step's first frame
    } cases[] = {{-10.0f, 2}, {-4.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Begin({Step(0.5f, c.offset, 0, 1, 0)});
        // These two frames cover the placement, so the next one is the first to work on the step
        // itself.
        Frame(2);
        const float run = CharacterGetTotalDistance();
        Frame();
        EXPECT_EQ(chase->GetInnerState(), c.inner);
        EXPECT_FLOAT_EQ(move->GetTarget().trackOffset, c.offset);
        if (c.inner == 1) {
            EXPECT_FLOAT_EQ(move->GetTarget().duration, 0.5f);
            // The distance was read before the frame that sets the mark, so the tolerance has to
            // leave room for a frame of running.
            EXPECT_NEAR(chase->GetOffsetMoveEnd(), run + 0.5f * CharacterGetSpeed(), 0.7f);
            const int frames = FramesUntil([&] { return chase->GetInnerState() != 1; });
            EXPECT_NEAR(frames, 30, 1);
        }
    }
}

// The second step changes lanes with a short delay: at least 0.75 s between scheduling and
// firing, and the lane move at once. The third waits 2 s: its lane move starts 0.75 s of running
// before the shot and takes 0.25 s.
TEST_F(BossChaseTest, ALaneChangeLeavesThreeQuartersOfASecondBeforeTheShot) {
    // Each step uses another lane (1, then 0, then 2), so both later steps need a lane move.
    Begin({Step(0.2f, -10.0f, 0, 1, 0), Step(0.1f, -10.0f, 1, 0, 0), Step(2.0f, -10.0f, 0, 0, 1)});
    // Step index 1 with inner state 0 means the first rocket is away and the second step is not
    // scheduled yet.
    FramesUntil([&] { return chase->GetStepIndex() == 1 && chase->GetInnerState() == 0; });
    ASSERT_EQ(Rockets().size(), 1u);
    EXPECT_EQ(Rockets()[0]->GetTracker()->GetLane(), 1);

    // The second step's 0.1 s is raised to 0.75 s, while the third keeps its 2 s because that is
    // already longer.
    struct Expect {
        int32_t lane;
        float delay;
    } expects[] = {{0, 0.75f}, {2, 2.0f}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.lane);
        const size_t rockets = Rockets().size();
        // From inner state 3 on the fire mark is set, so distance and speed are read right here,
        // before another frame moves the runner.
        FramesUntil([&] { return chase->GetInnerState() >= 3; });
        const float scheduledAt = CharacterGetTotalDistance();
        const float speed = CharacterGetSpeed();
        EXPECT_NEAR(chase->GetFireMark() - scheduledAt, e.delay * speed, 1e-3f);
        EXPECT_NEAR(chase->GetFireMark() - chase->GetLaneMoveStart(), 0.75f * speed, 1e-3f);
        const int toLaneMove = FramesUntil([&] { return move->GetTarget().lane == e.lane; });
        EXPECT_FLOAT_EQ(move->GetTarget().duration, 0.25f);
        const int toFire = FramesUntil([&] { return Rockets().size() > rockets; });
        // Whole frames are counted, hence the tolerance: about 0 + 45 frames for the second step
        // and 75 + 45 = 120 for the third.
        EXPECT_NEAR(toLaneMove + toFire, e.delay * 60.0f, 1.5f);
        EXPECT_NEAR(toFire, 45, 1.5f) << "the lane move starts 0.75 s before the shot";
        EXPECT_EQ(Rockets().back()->GetTracker()->GetLane(), e.lane);
    }
    FramesUntil([&] { return chase->GetOuterState() == -1; }, 10);
    EXPECT_EQ(chase->GetOuterState(), -1) << "the steps are used up";
    Frame(60);
    EXPECT_EQ(Rockets().size(), 3u) << "consumed once";
}

TEST_F(BossChaseTest, TwoOuterLanesFireTwoRocketsFromBothLaunchersAsAMultiShot) {
    Begin({Step(0.3f, -10.0f, 1, 0, 1, 5.0f)});
    // The lead-in is read only from inner state 4 on, when it has been chosen.
    FramesUntil([&] { return chase->GetInnerState() >= 4; });
    EXPECT_EQ(anim->GetChosenLeadIn(), 8) << "the centre set of a multi shot";
    FramesUntil([&] { return !Rockets().empty(); });
    EXPECT_EQ(move->GetTarget().lane, 1);
    std::vector<BossMissile*> rockets = Rockets();
    ASSERT_EQ(rockets.size(), 2u);
    EXPECT_EQ(rockets[0]->GetTracker()->GetLane(), 0);
    EXPECT_EQ(rockets[1]->GetTracker()->GetLane(), 2);
    // With the bonus of 5 the rockets run 30 slower than the runner.
    EXPECT_FLOAT_EQ(chase->GetRocketSpeed(), CharacterGetSpeed() - 35.0f + 5.0f);
    EXPECT_FLOAT_EQ(rockets[0]->GetSpeed(), chase->GetRocketSpeed());
    EXPECT_EQ(chase->GetLaunchSide(), 1);
    const ZeVector3 left = TranslationOf(rockets[0]->GetCarrierNode()->GetWorldMatrix());
    const ZeVector3 right = TranslationOf(rockets[1]->GetCarrierNode()->GetWorldMatrix());
    const ZeVector3 leftLauncher = TranslationOf(chase->GetLauncherNode(0)->GetWorldMatrix());
    const ZeVector3 rightLauncher = TranslationOf(chase->GetLauncherNode(1)->GetWorldMatrix());
    auto dist = [](const ZeVector3& a, const ZeVector3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    EXPECT_NEAR(dist(leftLauncher, rightLauncher), 2.0f * 2.0165789f, 1e-3f);
    // Only the nearer launcher is compared, not an exact position, since a rocket drifts towards
    // its lane once it is fired.
    EXPECT_LT(dist(left, leftLauncher), dist(left, rightLauncher));
    EXPECT_LT(dist(right, rightLauncher), dist(right, leftLauncher));
    // The flash indices run opposite to the launcher nodes: node 0 is the left launcher, but its
    // flash is 1.
    EXPECT_EQ(visual->GetPlayState(1), 1) << "the left launcher's flash";
    EXPECT_EQ(visual->GetPlayState(0), 1) << "the right launcher's flash";
}

TEST_F(BossChaseTest, TheLaunchIsLouderTheNearerTheRunnerIsToTheRightLauncher) {
    // The move controller would otherwise place the boss itself and override the matrix set below.
    move->SetEnabled(false);
    for (float x : {-2.0f, 6.0f, 10.0f, 40.0f}) {
        SCOPED_TRACE(x);
        ZeMatrix at;
        ZeMatrixIdentity(&at);
        at.m[12] = x;
        boss->SetLocalMatrix(at);
        Frame();
        // Both positions are read after the frame with no other frame before the launch, so d is
        // the distance the launch works with.
        const ZeVector3 launcher = TranslationOf(chase->GetLauncherNode(1)->GetWorldMatrix());
        const ZeVector runner = CharacterGetPosition();
        const float d = std::sqrt((launcher.x - runner.x) * (launcher.x - runner.x) +
                                  (launcher.y - runner.y) * (launcher.y - runner.y) +
                                  (launcher.z - runner.z) * (launcher.z - runner.z));
        // Takes away the sounds played so far, so that only the launch is counted below.
        Effects();
        // State 0 stands for a launch that spoke, so the next one is silent and goes to state 4.
        chase->SetVoiceState(0);  // no voice this time
        chase->LaunchMissile(1, 0.0f);
        const std::vector<Played> played = Effects();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].cue, 0x10005);
        // The volume stays at 2 up to a distance of 9 and at 0.5 from 15 on; between them it falls
        // evenly, for example to 1.25 at 12.
        EXPECT_NEAR(played[0].volume, std::min(2.0f, std::max(0.5f, (17.0f - d) * 0.25f)), 1e-4f);
    }
}

// No voice on two launches in a row; a draw equal to the last choice moves on (0 and 1 to 2,
// 2 to 3, 3 to 4, which says nothing).
TEST_F(BossChaseTest, TheLaunchVoiceNeverSpeaksTwiceInARowNorRepeatsItsLastChoice) {
    // States 0 to 3 are choices that spoke; the launch after one adds 4 and stays silent, which
    // keeps the last choice readable as state minus 4. From 4 a draw of 0 therefore repeats choice
    // 0 and becomes 2. Choices 0 and 1 share cue 0x3000A, yet a draw of 1 after choice 0 stands,
    // as only the number is compared.
    struct Case {
        int32_t previous;
        int32_t draw;   // -1: no draw
        int32_t state;
        int32_t voice;  // 0: silent
    } cases[] = {
        {-1, 0, 0, 0x3000A}, {-1, 1, 1, 0x3000A}, {-1, 2, 2, 0x30005}, {-1, 3, 3, 0x3000C},
        {0, -1, 4, 0},       {3, -1, 7, 0},       {4, 0, 2, 0x30005},  {5, 1, 2, 0x30005},
        {6, 2, 3, 0x3000C},  {7, 3, 4, 0},        {4, 1, 1, 0x3000A},  {8, 0, 0, 0x3000A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.previous << " draw " << c.draw);
        chase->SetVoiceState(c.previous);
        if (c.draw >= 0) {
            const uint64_t seed = SeedFor(c.draw);
            ASSERT_NE(seed, 0u);
            // Set once more because the search has already used up the draw.
            ZeRandIntSetState(seed);
        }
        Voices();
        m_capture.Clear();
        chase->LaunchMissile(1, 0.0f);
        EXPECT_EQ(chase->GetVoiceState(), c.state);
        EXPECT_EQ(Voices(), c.voice != 0 ? std::vector<int32_t>{c.voice} : std::vector<int32_t>{});
        // A silent launch logs its state too; the comma makes the whole number match.
        EXPECT_TRUE(m_capture.Contains("Voice:" + std::to_string(c.state) + ",")) << m_capture.Text();
    }
    SoundTest_HoldPlaying(3, true);
    chase->SetVoiceState(-1);
    ZeRandIntSetState(SeedFor(0));
    chase->LaunchMissile(1, 0.0f);
    // The choice is recorded even though the busy port keeps it from being heard.
    EXPECT_EQ(chase->GetVoiceState(), 0);
    EXPECT_TRUE(Voices().empty()) << "voice 0x3000A waits for a silent voice port";
}

TEST_F(BossChaseTest, TheTransitionPhaseRemovesEveryRocketAndItsEntries) {
    Begin({Step(0.2f, -10.0f, 1, 1, 1)});
    FramesUntil([&] { return !Rockets().empty(); });
    ASSERT_EQ(Rockets().size(), 3u);
    EXPECT_EQ(Entries(kBossMissileTrackKind).size(), 3u);
    SceneNode* missileRoot = chase->GetMissileRoot();
    ASSERT_NE(missileRoot, nullptr);
    // Counted while the rockets are alive, as the base for the comparison after the removal.
    const size_t sceneChildren = SceneGetRootNode()->GetLiveChildCount();

    // Four phases make index 3 valid; kind 7 is the transition the chase reacts to.
    battle->m_phases.assign(4, BossBattlePhase{});
    battle->m_phases[3].kind = 7;
    battle->m_phaseIndex = 3;
    int32_t index = 3;
    EventDispatch::GenerateEvent("OnBossBattlePhaseStart", &index);
    // The root is gone as soon as the event returns, while the entries and the scene's children
    // are checked only after a frame.
    EXPECT_EQ(chase->GetMissileRoot(), nullptr);
    EXPECT_FALSE(chase->IsEnabled());
    Frame();
    EXPECT_TRUE(Entries(kBossMissileTrackKind).empty());
    // The shadows hang from the scene root and not from the missile root, so each counts
    // separately: 1 + 3 = 4.
    EXPECT_EQ(SceneGetRootNode()->GetLiveChildCount(), sceneChildren - 4) << "the root and three shadows";
    chase->LaunchMissile(1, 0.0f);  // without a root node nothing is fired
    Frame();
    EXPECT_TRUE(Entries(kBossMissileTrackKind).empty());
}

}  // namespace
}  // namespace boss_controllers_test
