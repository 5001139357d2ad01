// Rings on a built run: placing registers them under their piece and in the tree, the piece's
// collision event builds their bodies once, a respawn clears the stretch ahead; pick-ups chain,
// raise the pitch and play their cues; stumbles scatter rings that never get a body; the magnet
// pulls rings in; a sequence outlives its node while rings hold it.
#include "entities_support.h"
#include "sound_support.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/score.h"
#include "scene/rigid_body.h"
#include "track/ring_planner.h"
#include "track/track_gen.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace entities_test {
namespace {

struct Cue {
    int index;
    int32_t parameter;
};

std::vector<Cue> TakeCues() {
    std::vector<Cue> out;
    for (const SoundRequest& r : QeSePackage_Received()) out.push_back({r.cueIndex, r.parameter});
    QeSePackage_ClearReceived();
    return out;
}

class RingTest : public EntitiesTest {
protected:
    void SetUp() override {
        EntitiesTest::SetUp();
        SoundTest_ClearFilters(); // the pick-up cues are filtered, and no frame passes here
    }
    // A ring on piece `piece` at `z` units into it on `lane`, registered at that run distance.
    Ring* Place(int piece, float z, int lane = 1, RingSequence* sequence = nullptr, uint32_t mask = 1) {
        ZeMatrix m = Translation(2.0f - 2.0f * float(lane), 0.8f, z);
        RingPlaceRequest request;
        request.matrix = &m;
        request.pieceModelId = ModelId(piece);
        request.sequence = sequence;
        request.sequenceMask = mask;
        request.runDistance = TrackGetPiece(piece)->GetStartDistance() + z;
        request.lane = lane;
        return RingMgr_PlaceRing(request);
    }
    // A ring with its body, ready to be collected.
    Ring* Collectable(float z = 5.0f) {
        Ring* ring = Place(0, z);
        EnableCollision(ModelId(0));
        return ring;
    }
};

TEST_F(RingTest, PlacingRegistersEachRingUnderItsPieceAndBuildsBodiesPerPiece) {
    const int32_t before = TrackOwnerTagCounter;
    Ring* a = Place(0, 5.0f, 0);
    Ring* b = Place(0, 7.0f, 2);
    Ring* c = Place(1, 5.0f, 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(TrackOwnerTagCounter, before + 3);
    EXPECT_EQ(Objects<Ring>(PartNode(0)).size(), 2u);
    EXPECT_EQ(Objects<Ring>(PartNode(1)).size(), 1u);

    const std::vector<TrackObjectEntry> entries = Entries();
    ASSERT_EQ(CountKind(entries, TRACK_KIND_RING), 3);
    std::set<int32_t> tags;
    for (const TrackObjectEntry& e : entries) tags.insert(e.ownerTag);
    EXPECT_EQ(tags, (std::set<int32_t>{a->GetOwnerTag(), b->GetOwnerTag(), c->GetOwnerTag()}));
    EXPECT_EQ(a->GetTrackKind(), TRACK_KIND_RING);
    EXPECT_EQ(a->collisionKind, COLLISION_KIND_RING);

    // The value 0 builds nothing, even though no piece carries it; another piece's id neither.
    EnableCollision(0);
    EnableCollision(ModelId(2));
    for (Ring* r : {a, b, c}) EXPECT_EQ(r->GetCollisionBody(), nullptr);

    EnableCollision(ModelId(0));
    ASSERT_NE(a->GetCollisionBody(), nullptr);
    ASSERT_NE(b->GetCollisionBody(), nullptr);
    EXPECT_EQ(c->GetCollisionBody(), nullptr);
    EXPECT_EQ(a->GetCollisionBody()->GetCollisionGroup(), kEntityGroupRing);
    EXPECT_EQ(a->GetCollisionBody()->GetCollisionMask(), kEntityCollisionMask);
    EXPECT_EQ(a->GetCollisionBody()->GetOwner(), a);
    EXPECT_EQ(a->IsCollisionActive(), 1);

    // Built once.
    RigidBody* body = a->GetCollisionBody();
    EnableCollision(ModelId(0));
    EXPECT_EQ(a->GetCollisionBody(), body);
    EnableCollision(ModelId(1));
    EXPECT_NE(c->GetCollisionBody(), nullptr);
}

TEST_F(RingTest, RespawnClearsExactlyTheStretchAheadOnce) {
    // Ring run distances 5, 30, 64 and 110; the entries from 0 to 60 are sent.
    std::vector<Ring*> placed = {Place(0, 5.0f), Place(0, 30.0f), Place(0, 64.0f), Place(1, 10.0f)};
    const int32_t tag = placed[0]->GetOwnerTag();
    std::vector<TrackObjectEntry> ahead = Entries(0.0f, 60.0f);
    ASSERT_EQ(ahead.size(), 2u);
    EventDispatch::GenerateEvent("OnClearTrackForRespawn", &ahead);
    const bool removed[] = {true, true, false, false};
    for (size_t i = 0; i < placed.size(); ++i) EXPECT_EQ(placed[i]->IsRemoved(), removed[i]) << i;
    const std::vector<TrackObjectEntry> left = Entries();
    EXPECT_EQ(CountKind(left, TRACK_KIND_RING), 2);
    for (const TrackObjectEntry& e : left) EXPECT_NE(e.ownerTag, tag);

    // A list naming the same owner twice removes it once (nothing else leaves the tree).
    Ring* later = Place(1, 20.0f);
    std::vector<TrackObjectEntry> twice(2);
    twice[0].ownerTag = twice[1].ownerTag = later->GetOwnerTag();
    EventDispatch::GenerateEvent("OnClearTrackForRespawn", &twice);
    EXPECT_TRUE(later->IsRemoved());
    EXPECT_EQ(CountKind(Entries(), TRACK_KIND_RING), 2);
    EventDispatch::GenerateEvent("OnClearTrackForRespawn", nullptr);  // ignored

    // The dead nodes go on the next walk.
    Walk();
    EXPECT_EQ(Objects<Ring>(PartNode(0)).size(), 1u);
    size_t children = 0;
    for (const auto& c : PartNode(0)->GetChildren()) children += c.removed ? 0 : 1;
    EXPECT_EQ(children, 1u);
}

TEST_F(RingTest, PickupChainsPitchAndCues) {
    struct Case {
        float gap;       // seconds since the previous pick-up
        float speedRate;
        int chainAfter;
        float pitch;     // pitch value after the pick-up (parameter = 500 x pitch)
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1, 0.1f},     {0.3f, 1.0f, 2, 0.415f},   {0.3f, 1.0f, 3, 0.73f},
        {0.3f, 1.0f, 4, 1.045f},   {0.3f, 1.0f, 5, 1.36f},    {0.3f, 1.0f, 0, 1.675f},  // sixth: a streak
        {0.6f, 1.0f, 1, 0.1f},     {0.5f, 1.0f, 2, 0.625f},   {0.45f, 1.0f, 3, 1.0975f},
        {0.5f, 1.0f, 4, 1.6225f},  {0.5f, 1.0f, 5, 2.1475f},  {0.1f, 1.0f, 0, 0.1f},    // 2.2 reached: reset
        {0.3f, 2.0f, 1, 0.415f},   {0.2f, 2.0f, 2, 0.625f},   {0.3f, 0.0f, 2, 0.94f},   // rate 0: count kept
    };
    m_score->m_pDashGauge->Reset();  // filled when scoring starts; an empty gauge plays the chain
    int rings = Score_GetRingCount();
    float z = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " rate " << c.speedRate);
        Ring* ring = Collectable(z);
        z += 1.0f;
        runner->speedRate = c.speedRate;
        rings_->pickupTimer = c.gap;
        TakeCues();
        ring->OnHit(0);
        EXPECT_EQ(rings_->chainCount, c.chainAfter);
        EXPECT_NEAR(rings_->pitch, c.pitch, 1e-4f);
        EXPECT_EQ(rings_->pickupTimer, 0.0f);
        const std::vector<Cue> cues = TakeCues();
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_EQ(cues[0].index, 0);
        EXPECT_NEAR(float(cues[0].parameter), 500.0f * c.pitch, 1.0f);
        EXPECT_EQ(cues[1].index, 2);
        EXPECT_EQ(cues[1].parameter, 1);
        EXPECT_EQ(Score_GetRingCount(), ++rings);
        EXPECT_TRUE(ring->IsRemoved());
        EXPECT_EQ(ring->IsCollisionActive(), 0);
    }
    EXPECT_EQ(CountKind(Entries(), TRACK_KIND_RING), 0);
}

TEST_F(RingTest, TheRunnersContactCollectsARingOnce) {
    Ring* ring = Collectable();
    Contact c{};
    c.other = ring->GetCollisionBody();
    c.other_flags = c.other->GetCollisionGroup();
    runner->OnContact(&c);
    EXPECT_TRUE(ring->IsRemoved());
    EXPECT_EQ(Score_GetRingCount(), 1);
    runner->OnContact(&c);
    EXPECT_EQ(Score_GetRingCount(), 1);
}

TEST_F(RingTest, AFullDashGaugePlaysOnlyTheChimeAndKeepsThePitch) {
    delete m_score->m_pDashGauge;  // without a gauge the gauge counts as full
    m_score->m_pDashGauge = nullptr;
    Ring* ring = Collectable();
    rings_->pickupTimer = 0.3f;
    TakeCues();
    ring->OnHit(0);
    const std::vector<Cue> cues = TakeCues();
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].index, 2);
    EXPECT_FLOAT_EQ(rings_->pitch, 0.1f);
    EXPECT_EQ(rings_->chainCount, 1);
}

TEST_F(RingTest, ACollectedOrBodilessRingIgnoresFurtherTouches) {
    Ring* bodiless = Place(1, 5.0f);
    bodiless->OnHit(0);
    EXPECT_FALSE(bodiless->IsRemoved());
    Ring* ring = Collectable();
    ring->OnHit(0);
    const int count = Score_GetRingCount();
    TakeCues();
    ring->OnHit(0);
    EXPECT_EQ(Score_GetRingCount(), count);
    EXPECT_TRUE(TakeCues().empty());
}

TEST_F(RingTest, AStumblingRunnerCollectsOnlyMagnetRingsAtTheEndOfTheirFlight) {
    runner->stumbleGrace = 60.0f;
    Ring* plain = Collectable(30.0f);
    plain->OnHit(0);
    EXPECT_FALSE(plain->IsRemoved());
    EXPECT_EQ(Score_GetRingCount(), 0);

    Ring* pulled = Collectable(5.0f);
    Walk();  // world matrices
    MagnetGet()->Request();
    MagnetGet()->Update();
    ASSERT_EQ(MagnetGet()->IsActive(), 1);
    const float frame = GetFrameDelta() / 60.0f;
    ASSERT_GT(frame, 0.0f);
    int frames = 0;
    while (!pulled->IsRemoved() && frames < 200) {
        pulled->Play();
        ++frames;
    }
    EXPECT_TRUE(pulled->IsMagnetAttracted());
    EXPECT_TRUE(pulled->IsRemoved());
    EXPECT_NEAR(float(frames - 1) * frame, 0.6f, frame * 1.5f);
    EXPECT_EQ(Score_GetRingCount(), 1);
    // The far ring (30 units ahead of the runner) stays out of the magnet's reach.
    plain->Play();
    EXPECT_FALSE(plain->IsMagnetAttracted());
}

TEST_F(RingTest, StumbleScattersUpToTenRingsThatNeverCount) {
    struct Case {
        int32_t rings;
        int thrown;
        bool bossKind4;
    };
    const Case cases[] = {{25, 10, false}, {3, 3, false}, {0, 0, false}, {10, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rings << " rings, boss phase kind 4: " << c.bossKind4);
        if (c.bossKind4) {
            boss = BossBattleSystem::Create(stage->Root());
            BossBattlePhase phase;
            phase.kind = 4;
            boss->m_phases = {phase};
            boss->Enable();
            ASSERT_NE(boss->GetCurrentPhase(), nullptr);
        }
        SetRings(c.rings);
        const size_t before = Objects<Ring>(PartNode(0)).size();
        const size_t entries = Entries().size();
        TakeCues();
        EXPECT_EQ(RingMgr_ScatterRings(), c.thrown);
        const std::vector<Cue> cues = TakeCues();
        ASSERT_EQ(cues.size(), 1u);
        EXPECT_EQ(cues[0].index, 3);
        std::vector<Ring*> thrown = Objects<Ring>(PartNode(0));
        ASSERT_EQ(thrown.size(), before + size_t(c.thrown));
        EXPECT_EQ(Entries().size(), entries);
        EnableCollision(ModelId(0));
        for (Ring* r : thrown) {
            EXPECT_TRUE(r->IsScattering());
            EXPECT_EQ(r->GetCollisionBody(), nullptr);
            const ZeVector3& v = r->GetScatterVelocity();
            EXPECT_GE(v.y, 7.0f);
            EXPECT_LE(v.y, 10.0f);
            // Forward (+z) part 32 x 0.5, or x -0.3 in the kind-4 phase; the random part is below 3.
            const float forward = c.bossKind4 ? -4.8f : 16.0f;
            EXPECT_NEAR(v.z, forward, 3.0f);
            EXPECT_LE(std::fabs(v.x), 3.0f);
        }
        // Gone after two seconds of frames.
        const int frames = int(2.0f / (GetFrameDelta() / 60.0f)) + 2;
        for (int f = 0; f < frames; ++f) {
            for (Ring* r : thrown) {
                if (!r->IsRemoved()) r->Play();
            }
        }
        for (Ring* r : thrown) EXPECT_TRUE(r->IsRemoved());
        Walk();
        EXPECT_EQ(Objects<Ring>(PartNode(0)).size(), before);
    }
}

TEST_F(RingTest, ASequenceOutlivesItsNodeWhileRingsHoldIt) {
    RingSequence* sequence = RingMgr_CreateSequence();
    ASSERT_NE(sequence, nullptr);
    Ring* a = Place(0, 5.0f, 1, sequence, 0x3);
    Ring* b = Place(0, 7.0f, 1, sequence, 0x1);
    sequence->AddRing(0x3);
    sequence->AddRing(0x1);
    // The sequence's node goes first: the rings still hold the sequence.
    SceneNode* node = new SceneNode();
    node->InitWithMatrix(PartNode(1), nullptr);
    node->AttachObject(sequence);
    node->Release();
    sequence->Release();
    node->Kill();
    Walk();
    EnableCollision(ModelId(0));
    a->OnHit(0);  // collected: counted out once, the sequence forgotten
    EXPECT_EQ(a->GetSequence(), nullptr);
    ASSERT_EQ(b->GetSequence(), sequence);
    EXPECT_EQ(sequence->GetRingsLeft(), 1);
    EXPECT_EQ(sequence->GetBitCount(0), 1);
    EXPECT_EQ(sequence->GetBitCount(1), 0);
    // Destroying the last ring (its node dies) counts it out and lets the sequence go; the
    // sanitizer run shows no write after the release.
    b->MarkRemoved();
    Walk();
}

TEST_F(RingTest, ManagerAgesThePickupTimerAndReadsItsGlobals) {
    EXPECT_FLOAT_EQ(rings_->pitchFactor, 500.0f);
    EXPECT_FLOAT_EQ(rings_->chainBufferTime, 0.5f);
    EXPECT_TRUE(RingMgr_Exists());
    rings_->Update();
    EXPECT_NEAR(rings_->pickupTimer, GetFrameDeltaGS() / 60.0f, 1e-6f);
}

} // namespace
} // namespace entities_test
