// One boss rocket on the generated run: its start at the launcher, the ride on its own tracker
// at its speed, the drift onto the lane 1.3 above it, the spin, the growth, its entry in the
// stage's object tree under an owner tag of the track entities' counter (which leaves the other
// entities' entries alone), and the contact with the runner as a table.
#include "boss_fight_controllers_support.h"

#include "scene/collision_obj.h"
#include "scene/fizmo_effect.h"

namespace boss_controllers_test {
namespace {

class BossRocketTest : public BossControllerTest {
protected:
    void SetUp() override {
        BossControllerTest::SetUp();
        move->SetEnabled(false);
        anim->SetEnabled(false);
        launchTracker.InitOnPiece(TrackGetPiece(0));
        launchTracker.SetLane(1);
        launchTracker.Move(60.0f);
    }
    // A rocket fired from `start` down `lane` at `speed`; the missile root keeps it.
    BossMissile* Fire(int lane, float speed, const ZeVector3& start = ZeVector3{1.0f, 6.0f, 55.0f}) {
        auto* missile = new BossMissile(chase->GetMissileRoot());
        missile->Fire(start, launchTracker, lane, 1.3f, speed, 360.0f);
        missile->Release();
        return missile;
    }
    static ZeVector3 CarrierAt(BossMissile* m) { return TranslationOf(m->GetCarrierNode()->GetWorldMatrix()); }
    static ZeVector3 LaneAt(BossMissile* m) { return TranslationOf(m->GetTracker()->GetCurrentTransform()); }
    static float Scale(BossMissile* m) {
        const float* r = m->GetRocketMatrix().m;
        return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
    SplineTracker launchTracker;
};

void ExpectNear(const ZeVector3& a, const ZeVector3& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(BossRocketTest, ARocketLeavesItsLauncherRidesItsLaneAndSettlesAboveIt) {
    const ZeVector3 start{1.0f, 6.0f, 55.0f};
    BossMissile* m = Fire(2, 20.0f, start);
    ASSERT_NE(m->GetTracker(), nullptr);
    EXPECT_EQ(m->GetTracker()->GetLane(), 2);
    EXPECT_TRUE(m->GetTracker()->IsWorldSpace());
    EXPECT_FLOAT_EQ(m->GetSpeed(), 20.0f);
    ExpectNear(CarrierAt(m), start);
    EXPECT_FLOAT_EQ(Scale(m), 0.5f) << "half size at the launch";
    EXPECT_TRUE(m->GetRocket()->IsVisible());
    EXPECT_FALSE(m->GetCarrier()->IsVisible());

    const float from = m->GetTracker()->GetRunDistance();
    Frame(15);
    EXPECT_NEAR(m->GetTracker()->GetRunDistance() - from, 20.0f * 15.0f / 60.0f, 1e-3f);
    EXPECT_NEAR(Scale(m), 0.5f + 0.5f * (14.0f / 60.0f) / 0.5f, 1e-4f) << "growing";
    const ZeVector3 lane = LaneAt(m);
    EXPECT_GT(std::fabs(CarrierAt(m).x - lane.x), 0.01f) << "still drifting";

    Frame(20);
    ExpectNear(CarrierAt(m), ZeVector3{LaneAt(m).x, LaneAt(m).y + 1.3f, LaneAt(m).z});
    EXPECT_FLOAT_EQ(Scale(m), 1.0f);
    EXPECT_NEAR(m->GetSpinAngle(), 360.0f * 35.0f / 60.0f, 1e-2f) << "360 degrees a second";
    const float* r = m->GetRocketMatrix().m;
    const float angle = (360.0f * 34.0f / 60.0f) * 0.017453292f;
    EXPECT_NEAR(r[0], std::cos(angle), 1e-4f);
    EXPECT_NEAR(r[1], std::sin(angle), 1e-4f) << "about the z axis";
    EXPECT_NEAR(r[10], 1.0f, 1e-4f);
    // The shadow lies on the track under the rocket, stretched along z.
    EXPECT_TRUE(m->GetShadow()->IsVisible());
    EXPECT_NEAR(TranslationOf(m->GetShadowNode()->GetWorldMatrix()).y, LaneAt(m).y, 0.2f);
}

TEST_F(BossRocketTest, FasterRocketsSettleSooner) {
    struct Case {
        float speed;
        int settledBy;  // frames
    } cases[] = {{20.0f, 31}, {50.0f, 31}, {100.0f, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        BossMissile* m = Fire(0, c.speed);
        int frames = 0;
        while (std::fabs(CarrierAt(m).y - (LaneAt(m).y + 1.3f)) > 1e-4f && frames < 100) {
            Frame();
            ++frames;
        }
        EXPECT_EQ(frames, c.settledBy);
    }
}

// The rocket's tag comes from the track entities' counter, so its moves and its removal leave a
// ring's entry alone even when the ring was the last entity placed.
TEST_F(BossRocketTest, TheRocketsEntryMovesWithItUnderATagOfItsOwnAndGoesWithIt) {
    TrackOwnerTagCounter += 1;
    TrackObjectEntry ring;
    ring.lane = 1;
    ring.kindMask = 1024;
    ring.ownerTag = TrackOwnerTagCounter;
    StageMgr_AddTrackEvent(70.0f, ring);
    const int32_t before = TrackOwnerTagCounter;

    BossMissile* m = Fire(1, 30.0f);
    EXPECT_EQ(m->GetMissileId(), before + 1);
    EXPECT_EQ(TrackOwnerTagCounter, before + 1);
    BossMissile* second = Fire(2, 30.0f);
    EXPECT_EQ(second->GetMissileId(), before + 2);
    std::vector<TrackObjectHit> entries = Entries(kBossMissileTrackKind);
    ASSERT_EQ(entries.size(), 2u);

    Frame(30);
    entries = Entries(kBossMissileTrackKind);
    ASSERT_EQ(entries.size(), 2u);
    for (const TrackObjectHit& e : entries) {
        BossMissile* owner = e.ownerTag == m->GetMissileId() ? m : second;
        EXPECT_EQ(e.object, static_cast<void*>(owner)) << "the automatic player reads the rocket here";
        EXPECT_EQ(static_cast<BossMissile*>(e.object)->GetSpeed(), 30.0f);
        EXPECT_NEAR(e.distance, owner->GetTracker()->GetRunDistance(), 1e-3f);
        EXPECT_EQ(e.lane, owner->GetTracker()->GetLane());
    }
    std::vector<TrackObjectHit> rings = Entries(1024);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_FLOAT_EQ(rings[0].distance, 70.0f) << "the ring stays where it was placed";

    // Unregistered, the entry stays where it is; removed, every rocket takes its entry along.
    m->Unregister();
    float kept = 0.0f;
    for (const TrackObjectHit& e : Entries(kBossMissileTrackKind)) {
        if (e.ownerTag == m->GetMissileId()) kept = e.distance;
    }
    Frame(10);
    bool found = false;
    for (const TrackObjectHit& e : Entries(kBossMissileTrackKind)) {
        if (e.ownerTag == m->GetMissileId()) {
            found = true;
            EXPECT_FLOAT_EQ(e.distance, kept);
        }
    }
    EXPECT_TRUE(found);
    chase->RemoveMissiles();
    EXPECT_EQ(chase->GetMissileRoot(), nullptr);
    Frame();
    EXPECT_TRUE(Entries(kBossMissileTrackKind).empty());
    EXPECT_EQ(Entries(1024).size(), 1u);
}

// Contact: the rocket stops and leaves the tree in every case; the runner's shield only
// breaks (rings or not); with rings the runner stumbles in a blast that moves with it; without,
// a blast at rest and the missile death unless the runner is already stumbling.
TEST_F(BossRocketTest, AContactStopsTheRocketAndBreaksTheShieldTripsOrKillsTheRunner) {
    struct Case {
        const char* name;
        bool shield;
        int32_t rings;
        bool stumbling;
        bool stumbles;
        bool killed;
        int blast;  // 0 none, 1 moving with the runner, 2 at rest
    } cases[] = {
        {"shield and rings", true, 5, false, false, false, 0},
        {"shield without rings", true, 0, false, false, false, 0},
        {"rings", false, 3, false, true, false, 1},
        {"nothing", false, 0, false, false, true, 2},
        {"nothing while stumbling", false, 0, true, false, false, 2},
    };
    ObstacleMgr* obstacles = g_pObstacleMgr;
    ASSERT_NE(obstacles, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->killValue = 0;
        runner->stumbling = 0;
        runner->stumbleGrace = c.stumbling ? 30.0f : 0.0f;
        ASSERT_NE(ShieldGet(), nullptr);
        ShieldGet()->active = c.shield ? 1 : 0;
        m_score->m_iRingCounter = c.rings;
        BossMissile* m = Fire(1, 30.0f);
        Frame(5);
        ASSERT_TRUE(m->GetCollision()->IsInWorld());
        Voices();

        m->OnContact(nullptr);
        EXPECT_EQ(m->GetTracker(), nullptr);
        EXPECT_FALSE(m->GetRocket()->IsVisible());
        EXPECT_FALSE(m->GetCollision()->IsInWorld());
        EXPECT_TRUE(Entries(kBossMissileTrackKind).empty());
        EXPECT_EQ(Voices(), (std::vector<int32_t>{0x3000A}));
        EXPECT_EQ(ShieldGet()->IsActive(), 0);
        EXPECT_EQ(runner->stumbling, c.stumbles ? 1 : 0);
        EXPECT_EQ(runner->killValue, c.killed ? kBossMissileTrackKind : 0);

        std::vector<FizmoEffect*> blasts;
        for (const auto& child : m->GetMissileNode()->GetChildren()) {
            if (child.removed == 0 && child.child != nullptr) {
                if (auto* e = dynamic_cast<FizmoEffect*>(child.child->GetObject())) blasts.push_back(e);
            }
        }
        if (c.blast == 0) {
            EXPECT_TRUE(blasts.empty());
        } else {
            ASSERT_FALSE(blasts.empty());
            const ZeVector& v = blasts[0]->GetVelocity();
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (c.blast == 1) {
                EXPECT_GT(speed, 1.0f);
            } else {
                EXPECT_FLOAT_EQ(speed, 0.0f);
            }
        }

        // A second contact before the body has left the world changes nothing.
        runner->killValue = 0;
        m->OnContact(nullptr);
        EXPECT_TRUE(Voices().empty());
        EXPECT_EQ(runner->killValue, 0);
        Frame(3);
        EXPECT_FALSE(m->GetShadow()->IsVisible()) << "stopped: no shadow";
        EXPECT_FALSE(m->GetRocket()->IsVisible());
    }
    SoundTest_HoldPlaying(3, true);
    BossMissile* m = Fire(1, 30.0f);
    m->OnContact(nullptr);
    EXPECT_TRUE(Voices().empty()) << "said only while no voice plays";
}

// Past the run's end the rocket is hidden and stays where it left the run, its body and its
// entry with it (the tracker would start over on the last piece).
TEST_F(BossRocketTest, ARocketThatRunsOffTheRunIsHiddenAndStaysWhereItLeft) {
    launchTracker.Move(100000.0f - 60.0f - 3.0f);
    BossMissile* m = Fire(1, 120.0f);
    Frame();
    EXPECT_TRUE(m->GetRocket()->IsVisible());
    Frame(2);
    ASSERT_TRUE(m->GetTracker()->IsEnded());
    EXPECT_FALSE(m->GetRocket()->IsVisible());
    const ZeVector3 left = CarrierAt(m);
    const float distance = m->GetTracker()->GetRunDistance();
    const std::vector<TrackObjectHit> before = Entries(kBossMissileTrackKind);
    ASSERT_EQ(before.size(), 1u);
    Frame(5);
    EXPECT_FALSE(m->GetRocket()->IsVisible());
    ExpectNear(CarrierAt(m), left);
    EXPECT_FLOAT_EQ(m->GetTracker()->GetRunDistance(), distance);
    const std::vector<TrackObjectHit> after = Entries(kBossMissileTrackKind);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FLOAT_EQ(after[0].distance, before[0].distance);
}

TEST_F(BossRocketTest, ARocketWithoutASceneOnlyAnswersItsSpeed) {
    BossMissile detached(42.0f);
    EXPECT_FLOAT_EQ(detached.GetSpeed(), 42.0f);
    EXPECT_EQ(detached.GetTracker(), nullptr);
    EXPECT_EQ(detached.GetMissileNode(), nullptr);
    detached.Move(1.0f);
    detached.UpdateShadow();
    detached.UpdateEffect();
    EXPECT_FLOAT_EQ(detached.GetSpeed(), 42.0f);
}

}  // namespace
}  // namespace boss_controllers_test
