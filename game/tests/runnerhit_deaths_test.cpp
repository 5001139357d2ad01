// Deaths: the splat's slide and its clock, the generic death on a bend and on a straight, the
// fall under gravity to its splash, the end of a death (respawn or not) and the respawn itself.
#include "runnerhit_support.h"

#include "scene/scene_mgr.h"
#include "cabinet/backup_internal.h"
#include "track/background_mgr.h"
#include "scene/scene_node.h"

#include <algorithm>
#include <cmath>

namespace runnerhit_test {
namespace {

using RunnerHitDeathTest = RunnerHitTest;

// Kills a runner at speed 30 and steps the splat by hand until it is finished, without
// UpdateDeath, so that no respawn interferes with the count of frames.
TEST_F(RunnerHitDeathTest, ASplatSlidesToRestAndItsClockRunsAtOneAndAHalf) {
    BuildRun();
    runner->currentSpeed = 30.0f;
    ASSERT_EQ(runner->Kill(3, 7), 1);
    auto* splat = dynamic_cast<CharacterDeathSplat*>(runner->death);
    ASSERT_NE(splat, nullptr);
    EXPECT_EQ(splat->GetKind(), 3);
    EXPECT_EQ(splat->HidesShadow(), 0);
    // A fifth of the running speed plus a small remainder: 30 gives 6.01. The runner's own speed
    // is set to the same value.
    EXPECT_FLOAT_EQ(splat->slideSpeed, 30.0f * 0.2f + 0.01f);
    EXPECT_FLOAT_EQ(runner->currentSpeed, splat->slideSpeed);
    EXPECT_EQ(runner->killValue, 7);
    EXPECT_EQ(runner->Kill(2, 1), 0) << "one death at a time";
    // The clock runs at 1.5 a frame to the motion's length + 60.
    const float end = splat->motionLength + 60.0f;
    int frames = 0;
    // The limit of 1000 turns a clock that does not end into a failed check instead of a hang; the
    // other loops of this file have limits for the same reason.
    while (!splat->IsFinished() && frames < 1000) {
        splat->Update();
        ++frames;
        EXPECT_LE(runner->targetSpeed, splat->slideSpeed);
    }
    // With a motion of 30 frames the end would be 90 and the count 90 / 1.5 = 60. The ceiling
    // covers an end that is no multiple of 1.5, where the last step passes it.
    EXPECT_EQ(frames, static_cast<int>(std::ceil(end / 1.5f)));
    EXPECT_FLOAT_EQ(runner->targetSpeed, 0.0f);
}

// Makes the same Kill call twice while the dash is on; only the end of the play time lies between
// the refusal and the death.
TEST_F(RunnerHitDeathTest, KillsWhileDashingWaitForTheEndOfThePlayTime) {
    BuildRun();
    runner->dashing = 1;
    EXPECT_EQ(runner->Kill(2, 0), 0);
    EXPECT_EQ(runner->death, nullptr);
    SetTimeOver();
    EXPECT_EQ(runner->Kill(2, 0), 1);
    EXPECT_EQ(runner->death->GetKind(), 2);
}

// Asks for kind 1 each time and looks at the kind that results. On a straight it turns into kind
// 3, which also reverses the tracker; on a sharp bend it stays 1 and the runner hardly slides.
TEST_F(RunnerHitDeathTest, AGenericDeathIsASplatOnABendAndAKnockBackOnAStraight) {
    // The runner stands on the first knot; 2 units on, the track heads off by the angle of the
    // curve's tangent there.
    struct Case {
        const char* what;
        float thirdKnotX;
        int32_t kind;
    };
    const Case cases[] = {
        {"straight", 0.0f, 3},
        {"bend of about 0.9 rad", 4.0f, 1},
        {"bend of about 0.1 rad", 0.5f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        stage = std::make_unique<StageFixture>();
        run = std::make_unique<RunFixture>();
        // The tangent at the second knot follows the line from the first knot to the third. For
        // (4, 3) the angle is atan(4/3), about 0.93; for (0.5, 4) it is atan(0.125), about 0.12,
        // which still counts as straight.
        run->Add(MakePiece({V(0, 0, 0), V(0, 0, 2), V(c.thirdKnotX, 0, c.thirdKnotX > 1.0f ? 3.0f : 4.0f)}));
        run->AddStraight(100.0f);
        run->Build();
        runner->hasTracker = 0;
        // Made after Build, so that the tracker starts on the finished run.
        runner->tracker = new CharacterTracker(runner);
        runner->currentSpeed = 20.0f;
        ASSERT_EQ(CharacterKill(1, 0), 1);
        ASSERT_NE(runner->death, nullptr);
        EXPECT_EQ(runner->death->GetKind(), c.kind);
        EXPECT_EQ(runner->tracker->IsReverse(), c.kind == 3);
        // The cast relies on kinds 1 and 3 both being splats. At speed 20 the knock back slides at
        // 4.01, while the bend leaves just the 0.01.
        const float slide = static_cast<CharacterDeathSplat*>(runner->death)->slideSpeed;
        EXPECT_FLOAT_EQ(slide, c.kind == 1 ? 0.01f : 20.0f * 0.2f + 0.01f);
    }
}

// A runner with its scene (the body node places it), starting at a height.
class RunnerHitFallTest : public RunnerHitTest {
protected:
    // Replaces the fixture's runner with one at the given height. The scene is created only if
    // there is none, and it must exist before the new runner. A failed ASSERT returns from this
    // helper only, so the test goes on and has to check the position itself.
    void Place(float height) {
        if (SceneGetRootNode() == nullptr) SceneMgr::Create(m_root);
        ASSERT_NE(SceneGetRootNode(), nullptr);
        runner->Release();
        runner = new Character(false, 0, ZeVector{0.0f, height, 0.0f, 1.0f}, ZeQuaternion{0.0f, 0.0f, 0.0f, 1.0f});
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
        // One pass over the nodes puts the body in its place; GetBodyPosition is read right after
        // this.
        SceneGetRootNode()->Update();
        SceneGetRootNode()->PostUpdate();
    }
};

// Heights 10 and 25 lie on either side of the limit of 20. The test runs its own integration next
// to the fall and compares the two frame by frame down to the splash.
TEST_F(RunnerHitFallTest, AFallFromAboveTwentyHasDoubleGravityAndSplashesBelowTheFloor) {
    for (float height : {10.0f, 25.0f}) {
        SCOPED_TRACE(height);
        TearDown();
        SetUp();
        Place(height);
        ASSERT_NEAR(runner->GetBodyPosition().y, height, 1e-4f);
        // The fall takes over half of this: 4 upwards becomes the 2 that vy starts with, and 6
        // forwards becomes 3.
        runner->velocity = ZeVector{0.0f, 4.0f, 6.0f, 1.0f};
        Cues();
        ASSERT_EQ(runner->Kill(4, 0), 1);
        auto* fall = dynamic_cast<CharacterDeathFall*>(runner->death);
        ASSERT_NE(fall, nullptr);
        EXPECT_EQ(fall->HidesShadow(), 1);
        EXPECT_FLOAT_EQ(fall->gravity.y, height > 20.0f ? -19.6f : -9.8f);
        EXPECT_FLOAT_EQ(fall->velocity.z, 3.0f) << "half the runner's velocity";
        // Integration: p += g dt^2 / 2 + v dt, v += g dt, dt = 1/60 a frame.
        float y = height;
        float vy = 2.0f;
        const float dt = 1.0f / 60.0f;
        const float floor = BackgroundGetWaterHeight();
        int frames = 0;
        while (fall->landed == 0 && frames < 2000) {
            // The height before the step is kept to show that the splash comes on the first frame
            // below the floor: the position before it is still at or above, the one after it
            // below.
            const float before = runner->GetBodyPosition().y;
            fall->Update();
            ++frames;
            if (fall->landed == 0) {
                // The position must be advanced before the speed, since the formula uses the speed
                // from the start of the frame. From height 10 the first frame adds 2/60 and takes
                // off 9.8/7200, giving about 10.032, and vy drops from 2 to about 1.837.
                y += fall->gravity.y * dt * dt * 0.5f + vy * dt;
                vy += fall->gravity.y * dt;
                ASSERT_NEAR(runner->GetBodyPosition().y, y, 1e-3f) << "frame " << frames;
                ASSERT_GE(runner->GetBodyPosition().y, floor);
            } else {
                EXPECT_GE(before, floor);
                EXPECT_LT(runner->GetBodyPosition().y, floor) << "splashes below the zone's floor";
            }
        }
        ASSERT_EQ(fall->landed, 1);
        const std::vector<int> cues = Cues();
        EXPECT_NE(std::find(cues.begin(), cues.end(), 0x24), cues.end()) << "the splash";
        // Ends 60 frames after the splash.
        int after = 0;
        while (!fall->IsFinished() && after < 1000) {
            fall->Update();
            ++after;
        }
        EXPECT_EQ(after, 60);
    }
}

// Places one enemy at 50 and one at 75 to measure the clearing range by which of them is removed:
// both after a fall (kind 4), only the nearer one after kinds 3 and 2.
TEST_F(RunnerHitDeathTest, TheRespawnClearsFurtherAfterAFallAndRestartsTheRun) {
    struct Case {
        int32_t kind;
        bool farCleared;  // an entity 75 units ahead
    };
    for (const Case c : {Case{4, true}, Case{3, false}, Case{2, false}}) {
        SCOPED_TRACE(c.kind);
        TearDown();
        SetUp();
        BuildRun();
        TestEntity* near = Entity(2, 1, kEnemyBody);
        near->SetOwnerTag(stage->AddEntry(50.0f, 1, 1, near));
        TestEntity* far = Entity(2, 1, kEnemyBody);
        far->SetOwnerTag(stage->AddEntry(75.0f, 1, 1, far));
        runner->currentSpeed = 30.0f;
        ASSERT_EQ(runner->Kill(c.kind, 0), 1);
        // Raised by hand so that the zeros expected after the respawn are the respawn's doing.
        runner->jumping = runner->rolling = runner->inSetPiece = 1;
        std::vector<std::string> order;
        // Both handlers write to one list, which gives the order of the two events; two counters
        // could not show it.
        struct Recorder {
            std::vector<std::string>* out;
            void Respawn(void*) { out->push_back("OnBriskoRespawn"); }
            void Resurrection(void*) { out->push_back("OnBriskoResurrection"); }
        } recorder{&order};
        EventDispatch::AddListener("OnBriskoRespawn", &recorder, &Recorder::Respawn, 1);
        EventDispatch::AddListener("OnBriskoResurrection", &recorder, &Recorder::Resurrection, 1);
        DashGet()->suspended = 1;
        runner->Respawn();
        // The recorder is local to this pass, so its listeners must go before it does.
        EventDispatch::RemoveOwner(&recorder);
        EXPECT_EQ(runner->death, nullptr);
        EXPECT_EQ(near->IsRemoved(), true);
        EXPECT_EQ(far->IsRemoved(), c.farCleared);
        EXPECT_EQ(order, (std::vector<std::string>{"OnBriskoRespawn", "OnBriskoResurrection"}));
        EXPECT_EQ(DashGet()->suspended, 0) << "the dash is reset on the resurrection";
        EXPECT_EQ(runner->moveState, RUNNER_STATE_RUN);
        EXPECT_FLOAT_EQ(runner->currentSpeed, 0.0f) << "restarts from speed 0";
        // The flags are 0 or 1, so a sum of 0 proves that each is cleared.
        EXPECT_EQ(runner->jumping + runner->rolling + runner->inSetPiece + runner->deathFinishedFlag, 0);
        EXPECT_FLOAT_EQ(runner->dyingMotionSpeed, 1.0f);
    }
}

// Advances the runner onto the first hazard, kills it there and expects the respawn on the next
// piece that is no hazard: piece 2 after one hazard, piece 3 after two in a row.
TEST_F(RunnerHitDeathTest, TheRespawnSkipsTheHazardPiecesItDiedOn) {
    struct Case {
        const char* what;
        int hazardShape;
        int32_t kind;
        int hazards;  // hazard pieces in a row from piece 1
    };
    const Case cases[] = {
        {"gap, fell in", TRACK_SHAPE_GAP_LEFT, 4, 1},
        {"two gaps, fell in", TRACK_SHAPE_GAP_LEFT, 4, 2},
        {"spacer, fell off", TRACK_SHAPE_EMPTY_AIR, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        stage = std::make_unique<StageFixture>();
        run = std::make_unique<RunFixture>();
        run->AddStraight(20.0f);
        run->AddStraight(20.0f, c.hazardShape);
        // Piece 2 is either the second hazard or the plain piece on which the runner should come
        // back.
        run->AddStraight(20.0f, c.hazards > 1 ? c.hazardShape : TRACK_SHAPE_STANDARD);
        run->AddStraight(100.0f);
        run->Build();
        runner->hasTracker = 0;
        runner->tracker = new CharacterTracker(runner);
        runner->currentSpeed = 30.0f;
        int frames = 0;
        while (runner->tracker->GetPieceIndex() < 1 && frames++ < 1000) runner->tracker->Advance();
        ASSERT_EQ(runner->tracker->GetPieceIndex(), 1);
        ASSERT_EQ(runner->Kill(c.kind, 0), 1);
        runner->Respawn();
        EXPECT_EQ(runner->tracker->GetPieceIndex(), 1 + c.hazards) << "on the first piece past the hazard";
    }
}

// Runs a death to its end through UpdateDeath, which removes the death object in every case. What
// differs is whether a respawn follows or the runner stays dead with deathFinishedFlag set.
TEST_F(RunnerHitDeathTest, AFinishedDeathRespawnsUnlessLivesOrThePlayTimeRunOut) {
    constexpr int kOption20 = 20;
    struct Case {
        const char* what;
        bool livesOption;
        bool timeOver;
        bool respawns;
    };
    const Case cases[] = {
        {"no lives option", false, false, true},
        {"lives option, no life left", true, false, false},
        {"play time over", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        BuildRun();
        SetSetting(kOption20, c.livesOption ? 1 : 0);
        EventCounter respawns("OnBriskoRespawn");
        ASSERT_EQ(runner->Kill(3, 0), 1);
        // The time runs out after the kill, so the choice must be made when the death ends and not
        // when it begins.
        if (c.timeOver) SetTimeOver();
        int frames = 0;
        while (runner->death != nullptr && frames < 1000) {
            runner->UpdateDeath();
            ++frames;
        }
        ASSERT_EQ(runner->death, nullptr);
        EXPECT_EQ(respawns.count, c.respawns ? 1 : 0);
        EXPECT_EQ(runner->moveState, c.respawns ? RUNNER_STATE_RUN : RUNNER_STATE_DEAD);
        EXPECT_EQ(runner->deathFinishedFlag, c.respawns ? 0 : 1);
    }
}

} // namespace
} // namespace runnerhit_test

namespace runnerhit_test {
namespace {

// The first check needs to come before Place, as the height is 0 only while there is no background
// manager. Afterwards the height must follow each change of the selection at once, without an
// update in between.
TEST_F(RunnerHitFallTest, TheFallFloorIsTheSelectedZonesWaterHeight) {
    EXPECT_FLOAT_EQ(BackgroundGetWaterHeight(), 0.0f) << "without a background manager";
    Place(5.0f);  // the scene manager brings the background manager
    ASSERT_NE(g_pBackupMgr, nullptr);
    const struct {
        int32_t zone;
        float height;
    } zones[] = {{0, -9.1f}, {1, -2.1f}, {2, -9.1f}, {3, 0.0f}};
    for (const auto& z : zones) {
        g_pBackupMgr->zone_selection[1] = z.zone;
        EXPECT_FLOAT_EQ(BackgroundGetWaterHeight(), z.height) << "zone " << z.zone;
    }
    // Puts the global manager's selection back to zone 0, so that the last zone of the loop is not
    // left behind.
    g_pBackupMgr->zone_selection[1] = 0;
}

} // namespace
} // namespace runnerhit_test
