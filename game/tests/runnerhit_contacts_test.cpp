// What the runner's contact handling does with each kind of track entity in each runner state,
// the stumble, the capsules' pickups, the track surfaces and the clearing of the track ahead.
#include "runnerhit_support.h"

#include "cabinet/backup_mgr.h"

#include <algorithm>

namespace runnerhit_test {
namespace {

// Each value is a setup that the switch in the test below applies between building the run and
// making the contact. Running applies nothing and is the baseline for the other rows.
enum class State { Running, BallRoll, BallJump, Dashing, Shielded, ShieldedRolling, Rings, Grace };

const char* Name(State s) {
    switch (s) {
    case State::Running: return "running";
    case State::BallRoll: return "ball form, rolling";
    case State::BallJump: return "ball form, jumping";
    case State::Dashing: return "dashing";
    case State::Shielded: return "shielded";
    case State::ShieldedRolling: return "shielded, rolling";
    case State::Rings: return "holding rings";
    case State::Grace: return "stumble grace";
    }
    return "?";
}

// The two kinds are separate numberings: the runner's killValue is compared with trackKind after a
// death, never with collisionKind. Capsules, the spring and the other object carry trackKind 0.
struct Kind {
    const char* name;
    int32_t collisionKind;
    int32_t trackKind;
    uint32_t group;
};

const Kind kSpike{"Spike", 2, 1, kEnemyBody};
const Kind kClawbit{"Clawbit", 4, 2, kEnemyBody};
const Kind kMine{"Mine", 8, 4, kObstacleBody};
const Kind kWall{"Wall", 16, 8, kObstacleBody};
const Kind kSpikePit{"SpikePit", 32, 512, kObstacleBody};
const Kind kRing{"Ring", 64, 1024, kRingBody};
const Kind kMagnet{"magnet capsule", 128, 0, kCapsuleBody};
const Kind kSpring{"spring", 1024, 0, kTrackObjectBody};
const Kind kOther{"other object", 4096, 0, kTrackObjectBody};

// One row of the table: the setup in the first two fields, the outcome in the rest. shieldLeft is
// compared only in the two shielded states, so false in another row says nothing about the shield.
struct Case {
    Kind kind;
    State state;
    int hits;          // OnHit calls on the entity
    int32_t death;     // death kind begun, 0 none
    bool stumbled;
    bool cleared;      // the track ahead was cleared instead
    bool shieldLeft;   // the shield is still active afterwards (shielded states)
};

using RunnerHitContactTest = RunnerHitTest;

// Calls RunnerContact directly instead of OnContact, because the ball rules are an argument there
// and each row has to choose them. For {kSpike, Running} the contact must give one OnHit, a death
// of kind 3 and a killValue of 1; for {kSpike, Dashing} it must give no OnHit, no death and a
// clearing event.
TEST_F(RunnerHitContactTest, EveryCollisionKindByRunnerState) {
    const Case cases[] = {
        {kSpike, State::Running, 1, 3, false, false, false},
        {kClawbit, State::Running, 1, 3, false, false, false},
        {kMine, State::Running, 1, 0, false, false, false},
        {kWall, State::Running, 1, 0, false, false, false},
        {kSpikePit, State::Running, 1, 2, false, false, false},
        {kRing, State::Running, 1, 0, false, false, false},
        {kMagnet, State::Running, 1, 0, false, false, false},
        {kSpring, State::Running, 1, 0, false, false, false},
        {kOther, State::Running, 1, 0, false, false, false},
        // The ball destroys a Spike while rolling, a Clawbit while rolling or jumping.
        {kSpike, State::BallRoll, 1, 0, false, false, false},
        {kClawbit, State::BallRoll, 1, 0, false, false, false},
        {kSpikePit, State::BallRoll, 1, 2, false, false, false},
        {kSpike, State::BallJump, 1, 3, false, false, false},
        {kClawbit, State::BallJump, 1, 0, false, false, false},
        // The dash clears enemies and obstacles ahead without touching them.
        {kSpike, State::Dashing, 0, 0, false, true, false},
        {kSpikePit, State::Dashing, 0, 0, false, true, false},
        {kMine, State::Dashing, 0, 0, false, true, false},
        {kRing, State::Dashing, 1, 0, false, false, false},
        // A shield absorbs one hit by clearing the track; rolling, an enemy reaches the hit rule,
        // which uses the shield up instead.
        {kSpike, State::Shielded, 0, 0, false, true, false},
        {kSpikePit, State::Shielded, 0, 0, false, true, false},
        {kRing, State::Shielded, 1, 0, false, false, true},
        {kSpike, State::ShieldedRolling, 1, 0, false, false, false},
        {kSpikePit, State::ShieldedRolling, 0, 0, false, true, false},
        // Holding rings a hit only stumbles; during the grace hits and capsules do nothing.
        {kSpike, State::Rings, 1, 0, true, false, false},
        {kSpikePit, State::Rings, 1, 0, true, false, false},
        {kSpike, State::Grace, 1, 0, false, false, false},
        {kSpikePit, State::Grace, 1, 0, false, false, false},
        {kMagnet, State::Grace, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + " / " + Name(c.state));
        // gtest runs SetUp and TearDown once per test, so the loop rebuilds the fixture itself;
        // otherwise a death, a grace or a shield would leak into the next row. The calls stay
        // paired: the first TearDown undoes gtest's SetUp, and gtest's TearDown undoes the last
        // SetUp made here.
        TearDown();
        SetUp();
        BuildRun();
        TestEntity* e = Entity(c.kind.collisionKind, c.kind.trackKind, c.kind.group);
        EventCounter clears("OnClearTrackForRespawn");
        bool ballRules = false;
        switch (c.state) {
        case State::Running: break;
        // The ball form is the ballRules argument together with a flag on the runner. The flag
        // decides between rolling and jumping, which is why a Spike kills the jumping ball but not
        // the rolling one.
        case State::BallRoll: ballRules = true; runner->rolling = 1; break;
        case State::BallJump: ballRules = true; runner->jumping = 1; break;
        case State::Dashing: runner->dashing = 1; break;
        // Request only notes the wish and the following Update makes the shield active, so both
        // must run before the contact.
        case State::Shielded: ShieldGet()->Request(); ShieldGet()->Update(); break;
        case State::ShieldedRolling:
            ShieldGet()->Request();
            ShieldGet()->Update();
            // Rolling without ballRules: the enemy is not destroyed by the ball form here, and it
            // is the shield that saves the runner.
            runner->rolling = 1;
            break;
        case State::Rings: SetRings(3); break;
        case State::Grace: runner->stumbleGrace = 30.0f; break;
        }
        // Taken before the contact, because a stumble changes currentSpeed and the check below
        // needs the old value.
        const float speed = runner->currentSpeed;
        Contact contact = Touch(e);
        RunnerContact(runner, &contact, contact.other, contact.other_flags, ballRules);

        EXPECT_EQ(e->hits, c.hits);
        // A runner without a death object reads as 0, which is the table's value for no death.
        EXPECT_EQ(runner->death != nullptr ? runner->death->GetKind() : 0, c.death);
        if (c.death != 0) {
            EXPECT_EQ(runner->moveState, RUNNER_STATE_DEAD);
            EXPECT_EQ(runner->killValue, c.kind.trackKind);
            // Only kind 3 turns the tracker round. A SpikePit death is kind 2, so for it IsReverse
            // must be false.
            EXPECT_EQ(runner->tracker->IsReverse(), c.death == 3) << "a front hit knocks the runner back";
        }
        EXPECT_EQ(runner->stumbleBlink != nullptr, c.stumbled);
        if (c.stumbled) {
            EXPECT_FLOAT_EQ(runner->currentSpeed, speed * 0.5f);
            EXPECT_FLOAT_EQ(runner->stumbleGrace, 60.0f);
        }
        // Tests whether a clearing took place, not how many; the exact count is checked in the
        // test of ClearTrackAhead.
        EXPECT_EQ(clears.count > 0, c.cleared);
        if (c.state == State::Shielded || c.state == State::ShieldedRolling) {
            EXPECT_EQ(ShieldGet()->IsActive() != 0, c.shieldLeft);
        }
    }
}

// Follows one runner through a hit, a second hit within the grace, a stumble on top of a stumble
// and a stumble while dashing. The order matters, since each step starts from the grace, speed and
// event count that the previous one left.
TEST_F(RunnerHitContactTest, AStumbleCostsTheComboAndTheNextHitInItsGraceDoesNothing) {
    BuildRun();
    // Rings in hand make the first Hit a stumble; without them a running runner would die of it.
    SetRings(2);
    MagnetGet()->Request();
    MagnetGet()->Update();
    EventCounter stumbles("OnBriskoStumble");
    // A round figure for the halving: 30 becomes 15 at the first stumble and must still be 15
    // after the later Stumble call, which shows that the speed is not halved twice.
    runner->currentSpeed = 30.0f;
    EXPECT_EQ(runner->Hit(3, 1), 1);
    EXPECT_EQ(stumbles.count, 1);
    EXPECT_EQ(runner->stumbling, 1);
    EXPECT_FLOAT_EQ(runner->currentSpeed, 15.0f);
    EXPECT_EQ(MagnetGet()->IsActive(), 0) << "a stumble ends the magnet";
    // The 0 tells the caller that the hit had no effect: it neither stumbles nor kills.
    EXPECT_EQ(runner->Hit(3, 1), 0) << "inside the grace";
    EXPECT_EQ(runner->death, nullptr);
    // A stumble while the blink runs only restarts the grace.
    runner->stumbleGrace = 10.0f;
    // Returns 1 although no event is sent and no speed is lost; the visible effect is the grace
    // going from 10 back to 60.
    EXPECT_EQ(runner->Stumble(), 1);
    EXPECT_EQ(stumbles.count, 1);
    EXPECT_FLOAT_EQ(runner->currentSpeed, 15.0f);
    EXPECT_FLOAT_EQ(runner->stumbleGrace, 60.0f);
    // Dashing nothing stumbles and no grace starts.
    runner->stumbleGrace = 0.0f;
    // The grace was set to 0 just before, so a 0 after the call proves that Stumble left it alone.
    runner->dashing = 1;
    EXPECT_EQ(runner->Stumble(), 0);
    EXPECT_FLOAT_EQ(runner->stumbleGrace, 0.0f);
}

TEST_F(RunnerHitContactTest, CapsulesStartTheMagnetTheShieldOrTheItemOfTheRatio) {
    struct Item {
        int ratio;
        bool shield;
        int rings;
        bool magnet;
    };
    // Ratios 0 to 3 give a shield, 10 rings, 20 rings and a magnet. For 4 and -1 none of these is
    // expected, yet the capsule must still get its OnHit.
    const Item items[] = {{0, true, 0, false}, {1, false, 10, false}, {2, false, 20, false},
                          {3, false, 0, true}, {4, false, 0, false}, {-1, false, 0, false}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.ratio);
        TearDown();
        SetUp();
        // The script global has to be set before the contact, which picks the item by it.
        Run("ITEM_RATIO = " + std::to_string(item.ratio));
        TestEntity* capsule = Entity(512, 0, kCapsuleBody);
        Contact contact = Touch(capsule);
        runner->OnContact(&contact);
        EXPECT_EQ(capsule->hits, 1);
        // Looks at requested and not at IsActive, because no update has run since the contact and
        // the state is not active yet.
        EXPECT_EQ(ShieldGet()->requested != 0, item.shield);
        EXPECT_EQ(MagnetGet()->requested != 0, item.magnet);
        EXPECT_EQ(Score_GetRingCount(), item.rings);
    }
    // The magnet and shield capsules, and their timers on the next update.
    TearDown();
    SetUp();
    TestEntity* magnet = Entity(128, 0, kCapsuleBody);
    TestEntity* shield = Entity(256, 0, kCapsuleBody);
    Contact m = Touch(magnet);
    Contact s = Touch(shield);
    runner->OnContact(&m);
    runner->OnContact(&s);
    EXPECT_EQ(MagnetGet()->level, 25);
    EXPECT_EQ(ShieldGet()->level, 25);
    EXPECT_EQ(MagnetGet()->IsActive(), 0) << "active from the next update";
    // Turns both requests into active states. The activating update takes nothing off the clock,
    // so the full 5 and 4 seconds are still there.
    runner->UpdatePowerUps();
    EXPECT_EQ(MagnetGet()->IsActive(), 1);
    EXPECT_EQ(ShieldGet()->IsActive(), 1);
    EXPECT_FLOAT_EQ(MagnetGet()->remaining, 5.0f);
    EXPECT_FLOAT_EQ(ShieldGet()->remaining, 4.0f);
    // ScriptMgr_GetGlobalInt reads a global by its name, so the table element is first copied into
    // one.
    ASSERT_TRUE(ScriptMgr_RunString("MAGNET_MODE = MAGNET_ARGS[2]"));
    EXPECT_EQ(ScriptMgr_GetGlobalInt("MAGNET_MODE"), 2) << "score play";
    // A dead-finished runner takes no capsule.
    TestEntity* late = Entity(128, 0, kCapsuleBody);
    // The death is put in place by hand, without Kill, and its timer set to 0 so that it counts as
    // finished at once. The capsule must then get no OnHit.
    runner->death = new CharacterDeathFall(runner, 4);
    static_cast<CharacterDeathFall*>(runner->death)->timer = 0.0f;
    Contact l = Touch(late);
    runner->OnContact(&l);
    EXPECT_EQ(late->hits, 0);
}

// Feeds surface contacts to OnContact and reads the result from the tracker while the runner
// lives, then from the death object. The flag values are built so that each contact carries just
// the bits its step is about.
TEST_F(RunnerHitContactTest, TrackSurfacesSetTheTrackerFlagsAndTheDeathsWallHit) {
    BuildRun();
    CharacterTracker* tracker = runner->tracker;
    Contact floor = Surface(0x40000000);
    runner->OnContact(&floor);
    EXPECT_EQ(tracker->GetFloorContact(), 1);
    // The low byte 0x25 has 2 as its high digit, which sets the skip flag. The floor bit is
    // absent, and the floor contact noted before must be gone afterwards.
    Contact skip = Surface(0x8000 | 0x25);
    runner->OnContact(&skip);
    EXPECT_EQ(tracker->GetSkipFallCheck(), 1);
    EXPECT_EQ(tracker->GetFloorContact(), 0);
    // Reset by hand, so that the 0 expected after the wall contact is the work of that contact,
    // whose low byte is 0x10.
    tracker->SetSkipFallCheck(0);
    Contact wall = Surface(0x800000 | 0x10);
    runner->OnContact(&wall);
    EXPECT_EQ(tracker->GetSkipFallCheck(), 0) << "only a low byte of 0x2- skips the check";
    // The wall hit is stored in the death object, so the runner must be dying before the same
    // contact can be noted there.
    ASSERT_EQ(runner->Kill(4, 0), 1);
    runner->OnContact(&wall);
    EXPECT_EQ(runner->death->wallHitPending, 1);
    // The contact's point and normal are carried over to the death along with the pending flag.
    EXPECT_FLOAT_EQ(runner->death->wallHitPoint.z, 3.0f);
    EXPECT_FLOAT_EQ(runner->death->wallHitNormal.y, 1.0f);
    // Dashing the surfaces are not noted.
    runner->dashing = 1;
    Contact floor2 = Surface(0x40000000);
    runner->OnContact(&floor2);
    // The flag was already 0 before this contact, so the check shows that dashing keeps it from
    // being raised.
    EXPECT_EQ(tracker->GetFloorContact(), 0);
}

TEST_F(RunnerHitContactTest, ClearingTheTrackRemovesTheEntitiesInRangeOnce) {
    BuildRun();
    // With the runner at distance 0, the distances in the table are also the offsets from the
    // runner.
    ASSERT_FLOAT_EQ(runner->tracker->GetTotalDistance(), 0.0f);
    // From 5 behind the runner to 60 ahead; rings are not cleared.
    struct Placed {
        float at;
        int32_t trackKind;
        bool removed;
    };
    // The entity at 59 is within the 60 ahead but is a ring; the one at 70 is an enemy but too
    // far. Each therefore tests one reason for being spared.
    const Placed placed[] = {{-4.0f, 8, true}, {30.0f, 1, true}, {59.0f, 1024, false}, {70.0f, 2, false}};
    std::vector<TestEntity*> placedEntities;
    for (const Placed& p : placed) {
        // All four share collision kind 2 and the enemy group, so the clearing has only the track
        // kind and the distance to tell them apart.
        TestEntity* e = Entity(2, p.trackKind, kEnemyBody);
        // The tag ties the entity to its entry on the stage, through which the clearing finds it
        // by distance.
        e->SetOwnerTag(stage->AddEntry(p.at, 1, p.trackKind, e));
        placedEntities.push_back(e);
    }
    // Drops the cues recorded so far, so that the later call returns those of the clearing.
    Cues();
    EventCounter clears("OnClearTrackForRespawn");
    runner->ClearTrackAhead(60.0f);
    ASSERT_EQ(clears.count, 1);
    for (size_t i = 0; i < placedEntities.size(); ++i) {
        EXPECT_EQ(placedEntities[i]->IsRemoved(), placed[i].removed) << "entity at " << placed[i].at;
    }
    const std::vector<int> cues = Cues();
    EXPECT_EQ(std::count(cues.begin(), cues.end(), 0), 1) << "one sound for the obstacles";
    EXPECT_EQ(std::count(cues.begin(), cues.end(), 2), 1) << "one sound for the enemies";
    // A removed entity is not touched again.
    Contact again = Touch(placedEntities[1]);
    runner->OnContact(&again);
    // A plain running runner would die of this contact, as the Spike row of the table shows; the
    // removed entity must cause neither a hit nor a death.
    EXPECT_EQ(placedEntities[1]->hits, 0);
    EXPECT_EQ(runner->death, nullptr);
    // Inside a spring nothing is cleared.
    runner->inSpring = 1;
    runner->ClearTrackAhead(60.0f);
    EXPECT_EQ(clears.count, 1);
}

} // namespace
} // namespace runnerhit_test

#include "scene/dynamics_world.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"

namespace runnerhit_test {
namespace {

// The sweep against real bodies: the runner's move from the previous to the current position
// meets the boxes placed on its way.
class RunnerHitSweepTest : public RunnerHitTest {
protected:
    // The base fixture's runner was made before there was a physics world or a scene, so it is
    // released and replaced once both exist. The new game event and one pass over the scene nodes
    // then bring the new runner into play.
    void SetUp() override {
        RunnerHitTest::SetUp();
        world = new PhysicsWorld();
        SceneMgr::Create(m_root);
        runner->Release();
        runner = new Character(false, 0, ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, ZeQuaternion{0.0f, 0.0f, 0.0f, 1.0f});
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
        SceneGetRootNode()->Update();
        SceneGetRootNode()->PostUpdate();
    }
    // The bodies leave the world before the base class tears the entities down. Removal is queued,
    // so the flush must come before that too, and the world itself is deleted last.
    void TearDown() override {
        for (TestEntity* e : entities) {
            if (e->GetCollisionBody() != nullptr) DynamicsWorldRemoveBody(e->GetCollisionBody());
        }
        DynamicsWorldFlushRemovals();
        RunnerHitTest::TearDown();
        delete world;
        world = nullptr;
    }
    TestEntity* Placed(int32_t kind, int32_t trackKind, uint32_t group, float z) {
        auto* e = new TestEntity();
        e->collisionKind = kind;
        e->SetTrackKind(trackKind);
        RigidBody* body = e->MakeBoxBody(ZeVector3{0.5f, 0.5f, 0.5f}, Translation(0, 0.5f, z), group);
        DynamicsWorldAddBody(body);
        entities.push_back(e);
        return e;
    }
    // Sets both ends of the move directly, so the sweep depends on neither speed nor tracker.
    void Move(float fromZ, float toZ) {
        runner->prevPosition = ZeVector3{0.0f, 0.0f, fromZ};
        runner->position = ZeVector3{0.0f, 0.0f, toZ};
        runner->SweepContacts();
    }
    PhysicsWorld* world = nullptr;
};

TEST_F(RunnerHitSweepTest, TheSweepFindsWhatLiesOnTheMoveAndNothingBeside) {
    ASSERT_NE(runner->body, nullptr);
    TestEntity* spike = Placed(2, 1, kEnemyBody, 5.0f);
    TestEntity* ring = Placed(64, 1024, kRingBody, 2.0f);
    TestEntity* beside = Placed(16, 8, kObstacleBody, 3.0f);
    // Moved 6 units to the side while its z of 3 stays within the path, so only the sideways
    // distance can keep it from being hit.
    beside->GetCollisionBody()->SetPosition(ZeVector3{6.0f, 0.5f, 3.0f});
    Move(0.0f, 1.0f);
    EXPECT_EQ(spike->hits + ring->hits + beside->hits, 0) << "nothing on the first metre";
    // The ring at 2 lies between 1 and 3, and collecting it must not harm the runner.
    Move(1.0f, 3.0f);
    EXPECT_EQ(ring->hits, 1);
    EXPECT_EQ(beside->hits, 0);
    EXPECT_EQ(runner->death, nullptr);
    // The spike at 5 lies between 3 and 6. The sweep must end in the same result as a direct
    // contact: death kind 3 and the spike's track kind 1 as killValue.
    Move(3.0f, 6.0f);
    EXPECT_EQ(spike->hits, 1);
    ASSERT_NE(runner->death, nullptr);
    EXPECT_EQ(runner->death->GetKind(), 3);
    EXPECT_EQ(runner->killValue, 1);
    // A hidden body (mask 0) tests nothing.
    runner->Respawn();
    TestEntity* later = Placed(64, 1024, kRingBody, 8.0f);
    // The ring at 8 lies on the coming move from 6 to 9 and would be hit if the mask were left
    // alone.
    runner->body->SetCollisionMask(0);
    Move(6.0f, 9.0f);
    EXPECT_EQ(later->hits, 0);
}

} // namespace
} // namespace runnerhit_test
