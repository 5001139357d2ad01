// The dash, magnet and shield states: requests, clocks, the spring pause, stumbles, deaths and
// the dash's stop rule.
#include "runnerhit_support.h"

namespace runnerhit_test {
namespace {

using RunnerHitPowerUpTest = RunnerHitTest;

// Steps the three states as n game frames of 1/60 s would. The null checks are needed because the
// getters return null when no runner has published its states.
void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        if (MagnetGet()) MagnetGet()->Update();
        if (ShieldGet()) ShieldGet()->Update();
        if (DashGet()) DashGet()->Update();
    }
}

// Clear comes first so that the fixture's own states no longer listen, and the local ones are
// built after it so that their listeners survive. The magnet is requested again after the new game
// event, so the test does not depend on what became of the first request.
TEST_F(RunnerHitPowerUpTest, ADormantStateWaitsForTheNewGame) {
    EventDispatch::Clear();
    MagnetState magnet;
    DashState dash;
    magnet.Request();
    magnet.Update();
    EventDispatch::GenerateEventNoArg("OnDashStarted");
    dash.Update();
    EXPECT_EQ(magnet.IsActive(), 0);
    EXPECT_EQ(dash.IsActive(), 0);
    EventDispatch::GenerateEventNoArg("OnNewGameStarted");
    magnet.Request();
    magnet.Update();
    EXPECT_EQ(magnet.IsActive(), 1);
}

TEST_F(RunnerHitPowerUpTest, TheMagnetRunsOutRestartsOnASecondPickupAndEndsSoonAtSixTenths) {
    MagnetState* magnet = MagnetGet();
    magnet->Request();
    Frames(1);
    ASSERT_EQ(magnet->IsActive(), 1);
    EXPECT_FLOAT_EQ(magnet->remaining, 5.0f);
    // 240 frames are 4 of the 5 seconds.
    Frames(60 * 4);  // 4 s used, 1 s left
    EXPECT_NEAR(magnet->remaining, 1.0f, 1e-3f);
    magnet->Request();
    Frames(1);
    // The time is set, not added: with 1 s left a sum would give 6.
    EXPECT_FLOAT_EQ(magnet->remaining, 5.0f) << "a second magnet restarts the full duration";
    EXPECT_EQ(magnet->IsEndingSoon(), 0);
    // 270 frames are 4.5 s and leave 0.5, just under the 0.6 at which the ending begins.
    Frames(60 * 4 + 30);
    EXPECT_EQ(magnet->IsEndingSoon(), 1);
    EXPECT_EQ(magnet->IsActive(), 1);
    Frames(60);
    EXPECT_EQ(magnet->IsActive(), 0);
    EXPECT_EQ(magnet->IsEndingSoon(), 0);
}

// Runs the spring once with fresh clocks and once with a shield that is already ending, to show
// that each state decides for itself whether to pause.
TEST_F(RunnerHitPowerUpTest, SpringsStopTheClocksExceptOfAnEndingShield) {
    for (bool shieldEnding : {false, true}) {
        SCOPED_TRACE(shieldEnding);
        TearDown();
        SetUp();
        MagnetGet()->Request();
        ShieldGet()->Request();
        Frames(1);
        if (shieldEnding) {
            // 220 frames use about 3.67 s. The shield keeps 0.33, under the 0.6 limit, and the
            // magnet 1.33, above it.
            Frames(60 * 4 - 20);  // the shield (4 s) is ending, the magnet (5 s) not yet
            ASSERT_EQ(ShieldGet()->IsEndingSoon(), 1);
        }
        const float magnetLeft = MagnetGet()->remaining;
        const float shieldLeft = ShieldGet()->remaining;
        EventDispatch::GenerateEventNoArg("OnSpringStart");
        // 30 frames are 0.5 s, more than the 0.33 left to an ending shield.
        Frames(30);
        EXPECT_FLOAT_EQ(MagnetGet()->remaining, magnetLeft);
        if (shieldEnding) {
            EXPECT_EQ(ShieldGet()->IsActive(), 0) << "an ending shield runs out during the spring";
        } else {
            EXPECT_FLOAT_EQ(ShieldGet()->remaining, shieldLeft);
        }
        EventDispatch::GenerateEventNoArg("OnSpringEnd");
        // After the spring 6 frames must again cost 0.1 s.
        Frames(6);
        EXPECT_NEAR(MagnetGet()->remaining, magnetLeft - 0.1f, 1e-4f);
    }
}

TEST_F(RunnerHitPowerUpTest, AStumbleClearsMagnetAndShieldAndADeathSuspendsAllThree) {
    MagnetGet()->Request();
    ShieldGet()->Request();
    EventDispatch::GenerateEventNoArg("OnDashStarted");
    Frames(1);
    ASSERT_EQ(DashGet()->IsActive(), 1);
    // No update follows before the checks: a stumble ends magnet and shield within the event
    // itself, while a death only takes effect on the update after it. The dash outlives the
    // stumble.
    EventDispatch::GenerateEventNoArg("OnBriskoStumble");
    EXPECT_EQ(MagnetGet()->IsActive(), 0);
    EXPECT_EQ(ShieldGet()->IsActive(), 0);
    EXPECT_EQ(DashGet()->IsActive(), 1);

    MagnetGet()->Request();
    ShieldGet()->Request();
    Frames(1);
    EventDispatch::GenerateEventNoArg("OnBriskoDeath");
    EXPECT_EQ(MagnetGet()->IsActive(), 1) << "ends on the next update";
    Frames(1);
    EXPECT_EQ(MagnetGet()->IsActive(), 0);
    EXPECT_EQ(ShieldGet()->IsActive(), 0);
    EXPECT_EQ(DashGet()->IsActive(), 0);
    // Made while suspended, these two requests part ways at the resurrection: the magnet's is
    // still there and starts, the dash's is dropped.
    MagnetGet()->Request();
    EventDispatch::GenerateEventNoArg("OnDashStarted");
    Frames(1);
    EXPECT_EQ(MagnetGet()->IsActive(), 0) << "nothing starts while suspended";
    EXPECT_EQ(DashGet()->IsActive(), 0);
    EventDispatch::GenerateEventNoArg("OnBriskoResurrection");
    Frames(1);
    EXPECT_EQ(MagnetGet()->IsActive(), 1) << "the request kept through the death";
    EXPECT_EQ(DashGet()->IsActive(), 0) << "the resurrection resets the dash's requests";
}

// The respawn event acts at once, so the magnet is checked without another frame.
TEST_F(RunnerHitPowerUpTest, ARespawnEndsTheMagnetUnlessDashing) {
    for (bool dashing : {false, true}) {
        SCOPED_TRACE(dashing);
        TearDown();
        SetUp();
        MagnetGet()->Request();
        if (dashing) EventDispatch::GenerateEventNoArg("OnDashStarted");
        Frames(1);
        EventDispatch::GenerateEventNoArg("OnBriskoRespawn");
        EXPECT_EQ(MagnetGet()->IsActive(), dashing ? 1 : 0);
    }
}

// A stop request ends the dash only together with the finishing-soon signal or inside a spring.
// Both routes are tried on the same dash state.
TEST_F(RunnerHitPowerUpTest, ADashStopWaitsForFinishingSoonOutsideASpring) {
    DashState* dash = DashGet();
    EventDispatch::GenerateEventNoArg("OnDashStarted");
    Frames(1);
    ASSERT_EQ(dash->IsActive(), 1);
    EventDispatch::GenerateEventNoArg("OnDashStop");
    Frames(10);
    EXPECT_EQ(dash->IsActive(), 1) << "outside a spring the stop waits";
    EventDispatch::GenerateEventNoArg("OnDashFinishingSoon");
    Frames(1);
    EXPECT_EQ(dash->IsActive(), 0);
    // Both flags must be used up with the dash, or the next one would end as soon as it began.
    EXPECT_EQ(dash->stopRequested + dash->finishingSoon, 0);

    // Inside a spring the stop acts at once; "OnDashFinished" is a stop request too.
    EventDispatch::GenerateEventNoArg("OnDashStarted");
    Frames(1);
    EventDispatch::GenerateEventNoArg("OnSpringStart");
    EventDispatch::GenerateEventNoArg("OnDashFinished");
    Frames(1);
    EXPECT_EQ(dash->IsActive(), 0);
    EventDispatch::GenerateEventNoArg("OnSpringEnd");
    EXPECT_EQ(dash->outsideSpring, 1);
}

// The getters return the states published last, so releasing the first runner may withdraw only
// those that are still its own. After the second release nothing is published.
TEST_F(RunnerHitPowerUpTest, TheRunnerStopsTheEffectsAndOnlyItsOwnStatesGo) {
    // A second runner publishes its own states; deleting the first leaves them published.
    Character* second = new Character(false, 0);
    MagnetState* secondMagnet = MagnetGet();
    ASSERT_NE(secondMagnet, runner->ownMagnet);
    runner->Release();
    // Marks the runner as gone, so that the fixture does not release it a second time.
    runner = nullptr;
    EXPECT_EQ(MagnetGet(), secondMagnet);
    EXPECT_NE(DashGet(), nullptr);
    second->Release();
    EXPECT_EQ(MagnetGet(), nullptr);
    EXPECT_EQ(ShieldGet(), nullptr);
    EXPECT_EQ(DashGet(), nullptr);
}

} // namespace
} // namespace runnerhit_test
