/*
 * Places enemies through the manager, steps them frame by frame and checks their motions, lanes,
 * tree entries, hits and debris. Each test gets its enemy from Place, which also attaches motions
 * of known length, because the behaviour moves on when a motion ends. Movement is driven by
 * calling Play directly, after the game start event or PlayBehaviourMotion has begun the first
 * motion. The tree entry is looked up by owner tag, so a test can see that it follows the enemy's
 * lane. Hits need the piece's collision enabled first and read the runner's state at the moment of
 * the call.
 */
#include "entities_hazards_support.h"

#include "track/keyframe_curve.h"

#include <string>

namespace {

using namespace hazards_test;

constexpr int kCueEnemy = 0x20002;

// Motions are read by the rendering library, which the enemies' tests bring up.
class HazardEnemyTest : public HazardTest {
protected:
    // Both members are built before SetUp runs and destroyed in reverse order after TearDown, so
    // they outlast every motion call of a test.
    rendertest::RecordingDevice device_;
    rendertest::Library library_;

    // An enemy the manager placed on `lane` at run distance d, with motions of known lengths.
    template <typename T> T* Place(int32_t type, int32_t lane, float d, int32_t behaviour) {
        // Builds the cell, lets the manager place the enemy and then finds it as the last T under
        // the part node. The last one is taken because enemies of earlier loop rounds may still
        // hang there. Returns null when nothing was placed, which the callers assert on.
        const TemplateCellItem item = Cell(lane, d, behaviour);
        ZeMatrix m;
        item.tracker.GetTransform(&m);
        EnemyMgr_PlaceEnemy(&item, type, &m);
        std::vector<T*> all = Under<T>(part);
        if (all.empty()) return nullptr;
        T* enemy = all.back();
        // The names must be exactly those the enemy asks for, since playing an unknown name leaves
        // the current motion running. The lengths are the test's own; the walk's 40 frames are
        // used again as the divisor in the curve check.
        if (type == ENEMY_TYPE_CLAWBIT) {
            enemy->AddNamedMotion(Motion(30.0f), "Clawbit_Attack");
            enemy->AddNamedMotion(Motion(10.0f), "Clawbit_Idle");
            enemy->AddNamedMotion(Motion(12.0f), "Clawbit_StartWalk");
            enemy->AddNamedMotion(Motion(40.0f), "Clawbit_Walk");
        } else {
            enemy->AddNamedMotion(Motion(15.0f), "Spikes_Attack");
            enemy->AddNamedMotion(Motion(44.0f), "Spikes_Crawl");
            enemy->AddNamedMotion(Motion(10.0f), "Spikes_TurnLeft90");
            enemy->AddNamedMotion(Motion(10.0f), "Spikes_TurnRight90");
        }
        return enemy;
    }
    static void StartGame() { EventDispatch::GenerateEventNoArg("OnNewGameStarted"); }
    // The motion names in the order they start over `frames` frames of play.
    static std::vector<std::string> Run(Enemy* e, int frames, std::vector<int>* lanes = nullptr) {
        // The list opens with the motion already running, while `lanes` gets an entry only for
        // later starts. So lanes[i] belongs to names[i + 1].
        std::vector<std::string> names{e->GetCurrentMotionName()};
        for (int i = 0; i < frames; ++i) {
            const float before = e->GetMotionFrame();
            const std::string name = e->GetCurrentMotionName();
            e->Play();
            // A motion that follows itself keeps its name, so a frame that falls back is the
            // second sign of a new start. Without it the two attacks in a row of a Spike would be
            // seen as one.
            if (e->GetCurrentMotionName() != name || e->GetMotionFrame() < before) {
                names.push_back(e->GetCurrentMotionName());
                if (lanes != nullptr) lanes->push_back(e->laneFrom);
            }
        }
        return names;
    }
    // The enemy's entry in the tree.
    static TrackObjectHit EntryOf(const Enemy* e) {
        // A default hit comes back when no entry has the tag, so a missing entry shows up as a
        // wrong kind, lane or distance in the caller.
        for (const TrackObjectHit& h : Entries()) {
            if (h.ownerTag == e->GetOwnerTag()) return h;
        }
        return TrackObjectHit{};
    }
};

TEST_F(HazardEnemyTest, PlacementSetsKindsBoxesAndEntry) {
    Clawbit* c = Place<Clawbit>(ENEMY_TYPE_CLAWBIT, 2, 50.0f, 4);
    Spike* s = Place<Spike>(ENEMY_TYPE_SPIKE, 0, 60.0f, 2);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(c->collisionKind, COLLISION_KIND_CLAWBIT);
    EXPECT_EQ(c->GetTrackKind(), TRACK_KIND_CLAWBIT);
    EXPECT_FLOAT_EQ(c->GetBoxHalfExtents().x, 0.6f);
    EXPECT_EQ(s->collisionKind, COLLISION_KIND_SPIKE);
    EXPECT_EQ(s->GetTrackKind(), TRACK_KIND_SPIKE);
    EXPECT_FLOAT_EQ(s->GetBoxHalfExtents().x, 0.53f);
    EXPECT_EQ(c->laneFrom, 2);
    EXPECT_EQ(c->behaviour, 4);
    EXPECT_EQ(s->behaviour, 2);
    EXPECT_EQ(c->GetMotion(), nullptr);  // nothing moves before the game starts
    const TrackObjectHit hc = EntryOf(c);
    EXPECT_EQ(hc.kind, TRACK_KIND_CLAWBIT);
    EXPECT_EQ(hc.lane, 2);
    EXPECT_NEAR(hc.distance, 50.0f, 1e-4f);
    EXPECT_EQ(EntryOf(s).kind, TRACK_KIND_SPIKE);
    EXPECT_NE(c->GetOwnerTag(), s->GetOwnerTag());

    // The body is built on the piece's collision event and not at placement, so it is looked at
    // only after this call.
    EnableCollision(kPiece);
    ASSERT_NE(c->GetCollisionBody(), nullptr);
    EXPECT_EQ(c->GetCollisionBody()->GetCollisionGroup(), kEntityGroupEnemy);
    EXPECT_EQ(c->GetCollisionBody()->GetCollisionMask(), kEntityCollisionMask);
    EnemyMgr_PlaceEnemy(nullptr, ENEMY_TYPE_CLAWBIT, nullptr);  // no request: nothing
    EXPECT_EQ(Under<Enemy>(part).size(), 2u);
}

TEST_F(HazardEnemyTest, ClawbitWalksToTheNextLaneAlongTheCurve) {
    struct Case {
        int32_t lane;
        int32_t behaviour;
        int32_t target;
    };
    // From an outer lane the only way is to the middle. From the middle, behaviour 2 leads to lane
    // 2, while 4 and 8 lead to lane 0.
    const Case cases[] = {{2, 2, 1}, {0, 4, 1}, {1, 2, 2}, {1, 4, 0}, {1, 8, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lane << " " << c.behaviour);
        // Enemies of earlier rounds stay in the scene, so each gets its own distance: 250, 251 and
        // so on. The last check of the round uses n - 1 because n has moved on here.
        Clawbit* e = Place<Clawbit>(ENEMY_TYPE_CLAWBIT, c.lane, 250.0f + float(n++), c.behaviour);
        ASSERT_NE(e, nullptr);
        e->PlayBehaviourMotion();  // what the game start does
        ASSERT_EQ(e->GetCurrentMotionName(), "Clawbit_Idle");
        // Idle over 20 frames, then the start of the walk, then the walk.
        int frames = 0;
        // The frame limits turn an enemy that is stuck in a motion into a failure instead of an
        // endless loop. The count runs on into the next loop, so its 300 includes these frames.
        while (e->GetCurrentMotionName() != "Clawbit_Walk" && frames < 100) {
            e->Play();
            ++frames;
        }
        ASSERT_EQ(e->GetCurrentMotionName(), "Clawbit_Walk");
        // During the walk laneTo already names the target, while laneFrom keeps the old lane until
        // the walk has ended.
        EXPECT_EQ(e->laneTo, c.target);
        EXPECT_EQ(e->laneFrom, c.lane);
        // The blend follows the curve over the walk's frames.
        bool checked = false;
        while (e->GetCurrentMotionName() == "Clawbit_Walk" && frames < 300) {
            // Read before Play, because the blend set by a step belongs to the frame the step
            // began on: frame 20 of 40 must give the curve's value at 0.5.
            const float frame = e->GetMotionFrame();
            e->Play();
            ++frames;
            // The first frame and the step that ends the walk are left out, as the blend need not
            // follow the curve there. `checked` proves that some frame was compared at all.
            if (e->GetCurrentMotionName() == "Clawbit_Walk" && !e->IsMotionEnd() && frame > 0.0f) {
                EXPECT_NEAR(e->laneBlend, EnemyWalkCurve().Evaluate(frame / 40.0f), 1e-5f);
                checked = true;
            }
        }
        EXPECT_TRUE(checked);
        EXPECT_EQ(e->GetCurrentMotionName(), "Clawbit_Idle");
        EXPECT_EQ(e->laneFrom, c.target);
        EXPECT_EQ(EntryOf(e).lane, c.target);
        // A walk changes the lane of the entry but not its distance along the run.
        EXPECT_NEAR(EntryOf(e).distance, 250.0f + float(n - 1), 1e-3f);
    }
    // The curve's own keys.
    EXPECT_NEAR(EnemyWalkCurve().Evaluate(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(EnemyWalkCurve().Evaluate(0.601327f), 0.805903f, 1e-5f);
    // The curve ends slightly above 1, so code that uses the blend must not take 1 as its upper
    // limit.
    EXPECT_NEAR(EnemyWalkCurve().Evaluate(1.0f), 1.001667f, 1e-5f);
}

TEST_F(HazardEnemyTest, SpikeBouncesBetweenTheOuterLanes) {
    Spike* e = Place<Spike>(ENEMY_TYPE_SPIKE, 0, 250.0f, 4);
    ASSERT_NE(e, nullptr);
    StartGame();
    ASSERT_EQ(e->GetCurrentMotionName(), "Spikes_Attack");
    std::vector<int> lanes;
    // More motions may start in these frames than are listed, so only the beginning of each
    // sequence is compared below.
    const std::vector<std::string> names = Run(e, 1200, &lanes);
    const std::vector<std::string> expected = {
        "Spikes_Attack", "Spikes_Crawl", "Spikes_Attack", "Spikes_Attack", "Spikes_Crawl", "Spikes_TurnRight90",
        "Spikes_Attack", "Spikes_Crawl", "Spikes_Attack", "Spikes_Attack", "Spikes_Crawl", "Spikes_TurnLeft90",
        "Spikes_Attack", "Spikes_Crawl"};
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(expected.size())), expected);
    // Lane at each start: 0, then 1 for two attacks, 2, then 1 again and back to 0.
    const std::vector<int> expectedLanes = {0, 1, 1, 1, 2, 2, 2, 1, 1, 1, 0, 0, 0};
    ASSERT_GE(lanes.size(), expectedLanes.size());
    EXPECT_EQ(std::vector<int>(lanes.begin(), lanes.begin() + long(expectedLanes.size())), expectedLanes);
}

TEST_F(HazardEnemyTest, SpikeOnTheLowerLaneTurnsItsBehaviour) {
    Spike* e = Place<Spike>(ENEMY_TYPE_SPIKE, 0, 250.0f, 4);
    ASSERT_NE(e, nullptr);
    // On an outer lane NextLane returns the middle and also rewrites the behaviour for the way
    // back: 2 after lane 0, 4 after lane 2. This is what makes the Spike bounce.
    e->laneFrom = 0;
    EXPECT_EQ(e->NextLane(false), 1);
    EXPECT_EQ(e->behaviour, 2);
    e->laneFrom = 2;
    EXPECT_EQ(e->NextLane(true), 1);
    EXPECT_EQ(e->behaviour, 4);
    // On the middle lane the argument picks the side, true for lane 2 and false for lane 0, even
    // though the behaviour is 4 in both calls. The behaviour is left alone here.
    e->laneFrom = 1;
    EXPECT_EQ(e->NextLane(true), 2);
    EXPECT_EQ(e->NextLane(false), 0);
    EXPECT_EQ(e->behaviour, 4);
}

TEST_F(HazardEnemyTest, BehaviourOneAttacksInPlace) {
    Clawbit* c = Place<Clawbit>(ENEMY_TYPE_CLAWBIT, 2, 250.0f, 1);
    Spike* s = Place<Spike>(ENEMY_TYPE_SPIKE, 0, 260.0f, 1);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(s, nullptr);
    StartGame();
    EXPECT_EQ(c->GetCurrentMotionName(), "Clawbit_Attack");
    EXPECT_EQ(s->GetCurrentMotionName(), "Spikes_Attack");
    // Long enough for the attack to end and start again many times; neither enemy may change its
    // motion or its lane.
    for (int i = 0; i < 300; ++i) {
        c->Play();
        s->Play();
    }
    EXPECT_EQ(c->GetCurrentMotionName(), "Clawbit_Attack");
    EXPECT_EQ(s->GetCurrentMotionName(), "Spikes_Attack");
    EXPECT_EQ(c->laneFrom, 2);
    EXPECT_EQ(s->laneFrom, 0);
    EXPECT_FLOAT_EQ(c->laneBlend, 0.0f);
    EXPECT_EQ(EntryOf(c).lane, 2);
}

TEST_F(HazardEnemyTest, RoamingStopsOnceTheRunnerIsNear) {
    struct Case {
        float runner;  // run distance of the runner; the enemies stand at 200
        bool stops;
    };
    // The gap is the enemy's distance minus the runner's. The cases put the limit somewhere
    // between 65 and 100, and a runner already past the enemy, with a negative gap, counts as
    // near.
    const Case cases[] = {{100.0f, false}, {135.0f, true}, {210.0f, true}};  // gaps 100, 65, -10
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runner);
        RunnerAt(c.runner);
        Clawbit* e = Place<Clawbit>(ENEMY_TYPE_CLAWBIT, 1, 200.0f, 2);
        ASSERT_NE(e, nullptr);
        e->PlayBehaviourMotion();
        // The flag starts at 1 and drops to 0 once the enemy has found the runner near; in the far
        // case it must still be 1 after all the frames.
        EXPECT_EQ(e->IsWaiting(), 1);
        Run(e, 600);
        EXPECT_EQ(e->IsWaiting(), c.stops ? 0 : 1);
        if (c.stops) {
            // Checked at the end of the first start of a walk: it never left its lane.
            EXPECT_EQ(e->GetCurrentMotionName(), "Clawbit_Idle");
            EXPECT_EQ(e->laneFrom, 1);
            EXPECT_EQ(EntryOf(e).lane, 1);
            EXPECT_NEAR(EntryOf(e).distance, 200.0f, 1e-3f);
        }
        e->MarkRemoved();
    }
}

TEST_F(HazardEnemyTest, HitsByRunnerState) {
    RunnerInScene();
    struct Case {
        int32_t type;
        int rolling, jumping, ball, stumbling;
        bool destroyed;
        int combo;  // kill kinds 0 and 1 count in the combo, kind 2 does not
    };
    const Case cases[] = {
        {ENEMY_TYPE_CLAWBIT, 1, 0, 0, 0, true, 1},   // kind 0
        {ENEMY_TYPE_CLAWBIT, 0, 1, 0, 0, true, 0},   // kind 2
        {ENEMY_TYPE_CLAWBIT, 0, 0, 1, 0, true, 1},   // kind 1
        {ENEMY_TYPE_CLAWBIT, 0, 0, 0, 0, false, 0},  // running into it
        {ENEMY_TYPE_CLAWBIT, 1, 0, 0, 1, false, 0},  // stumbling
        {ENEMY_TYPE_SPIKE, 1, 0, 0, 0, true, 1},
        {ENEMY_TYPE_SPIKE, 0, 1, 0, 0, false, 0},    // jumping onto a Spike does nothing
        {ENEMY_TYPE_SPIKE, 0, 0, 1, 0, false, 0},
        {ENEMY_TYPE_SPIKE, 1, 0, 1, 0, true, 1},     // kind 1
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // The casts give both branches the common type Enemy*, which the conditional operator
        // needs.
        Enemy* e = c.type == ENEMY_TYPE_CLAWBIT ? static_cast<Enemy*>(Place<Clawbit>(c.type, 1, 30.0f + float(n), 2))
                                                : static_cast<Enemy*>(Place<Spike>(c.type, 1, 30.0f + float(n), 2));
        ++n;
        ASSERT_NE(e, nullptr);
        // The collision must be active before the hit; otherwise the later check that a kill
        // switches it off would prove nothing.
        EnableCollision(kPiece);
        ASSERT_EQ(e->IsCollisionActive(), 1);
        runner->rolling = c.rolling;
        runner->jumping = c.jumping;
        runner->ball->active = c.ball;
        runner->stumbleGrace = c.stumbling ? 30.0f : 0.0f;
        // Set back for each case, so the expected combo is the whole value and not a sum over the
        // cases.
        m_score->m_uCombo = 0;
        // Debris of earlier kills is still in the scene, so only the difference to this count is
        // checked.
        const size_t fragments = Under<EnemyFragment>(SceneGetRootNode()).size();
        // Called for its side effect: it drops the cues recorded so far, so that the next call
        // returns those of the hit alone.
        Cues();
        e->OnHit(0);
        const std::vector<int> cues = Cues();
        EXPECT_EQ(e->IsRemoved(), c.destroyed);
        EXPECT_EQ(e->IsCollisionActive(), c.destroyed ? 0 : 1);
        EXPECT_EQ(int(m_score->m_uCombo), c.combo);
        EXPECT_EQ(std::count(cues.begin(), cues.end(), Cue(kCueEnemy)), c.destroyed ? 1 : 0);
        EXPECT_EQ(Under<EnemyFragment>(SceneGetRootNode()).size() - fragments, c.destroyed ? 3u : 0u);
        if (c.destroyed) {
            // A second contact with an enemy already destroyed must not raise the combo again.
            e->OnHit(0);  // once per enemy
            EXPECT_EQ(int(m_score->m_uCombo), c.combo);
        }
        e->MarkRemoved();
    }
    // The last case leaves the ball active, so it is switched off before the fixture is taken
    // down.
    runner->ball->active = 0;
}

TEST_F(HazardEnemyTest, DebrisHasBodiesAndGoesAfterItsLifetime) {
    ZeMatrix at = Translation(0.0f, 0.0f, 20.0f);
    auto* holder = new SceneNode();
    holder->InitWithMatrix(part, &at);
    // Gives up the creator's reference; the parent keeps the node alive for the explosions below.
    holder->Release();
    ScenePasses();
    const int before = LiveChildren(part);
    // With no enemy kind set, only the effect is added under the part, so the child count rises by
    // one and no fragment appears.
    EnemyMgr_Explode(0, holder);  // effect only
    EXPECT_EQ(LiveChildren(part) - before, 1);
    EXPECT_TRUE(Under<EnemyFragment>(SceneGetRootNode()).empty());

    EnemyMgr_Explode(ENEMY_EXPLODE_CLAWBIT, holder);
    std::vector<EnemyFragment*> pieces = Under<EnemyFragment>(SceneGetRootNode());
    ASSERT_EQ(pieces.size(), 3u);
    // These are full edge lengths, and the shape reports half extents: 0.27 must read as 0.135.
    const float sizes[3] = {0.27f, 0.2486f, 0.135f};
    for (int i = 0; i < 3; ++i) {
        RigidBody* body = pieces[size_t(i)]->GetCollisionBody();
        ASSERT_NE(body, nullptr);
        EXPECT_FLOAT_EQ(body->GetPhysicsBody()->getInvMass(), 1.0f);
        EXPECT_NEAR(static_cast<const BoxShape*>(body->GetShape())->GetHalfExtents().x, sizes[i] * 0.5f, 1e-5f);
        EXPECT_GT(Velocity(body).z, 0.0f);  // kicked forward with the runner
        EXPECT_NE(pieces[size_t(i)]->GetBodyObject(), nullptr);
    }
    // The count goes on from `before`, so the effect of the first call is still in it. The
    // fragments themselves are found from the scene root, their body nodes under the part.
    EXPECT_EQ(LiveChildren(part) - before, 1 + 1 + 3);  // two effects and three body nodes

    for (int frame = 0; frame < 70; ++frame) ScenePasses();  // 70/60 s: still there
    EXPECT_EQ(Under<EnemyFragment>(SceneGetRootNode()).size(), 3u);
    // Four more passes make 74 frames, so the lifetime must end between 70 and 74 frames, about
    // 1.17 to 1.23 seconds at 60 Hz.
    for (int frame = 0; frame < 4; ++frame) ScenePasses();
    EXPECT_TRUE(Under<EnemyFragment>(SceneGetRootNode()).empty());

    // The first debris is gone by now, so the three pieces found are all from this call. The first
    // must have a half extent of 0.81 * 0.35 * 0.5 = 0.14175.
    EnemyMgr_Explode(ENEMY_EXPLODE_SPIKE, holder);
    pieces = Under<EnemyFragment>(SceneGetRootNode());
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_NEAR(static_cast<const BoxShape*>(pieces[0]->GetCollisionBody()->GetShape())->GetHalfExtents().x,
                0.81f * 0.35f * 0.5f, 1e-5f);
}

} // namespace
