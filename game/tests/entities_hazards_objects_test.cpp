/*
 * Checks what capsules and stage objects do once placed on a track piece: which nodes, track
 * entries and collision bodies appear, how they animate and how they answer a touch. The tests
 * place things through PowerupMgr_PlacePowerup and ObjMgr_PlaceObject, then search under the part
 * node for the result. Entries(), Cues() and TrackOwnerTagCounter show the side effects of the
 * same calls. Powerup mode, stage type and stage phase are shared state read at placement, so a
 * test sets them first. Where a touch needs a body that waits for its piece,
 * EnableCollision(kPiece) comes before OnHit.
 */
#include "entities_hazards_support.h"

#include "app/stage_phase.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace hazards_test;

constexpr int kCueSpring = 0x20005;
constexpr int kCueMarker = 0x6001F;

// A stage phase whose end distance is fixed.
class FixedPhase : public StagePhase {
public:
    FixedPhase(StageMgr* owner, float endDistance) : StagePhase(owner), endDistance(endDistance) {}
    // Enter, Update and Exit stay empty because the tests put the phase straight into the stage
    // manager, and its end distance is the one answer that varies.
    void Enter() override {}
    void Update(float) override {}
    void Exit() override {}
    float GetEndDistance() override { return endDistance; }
    float endDistance;
};

class HazardObjectTest : public HazardTest {
protected:
    void SetUp() override {
        HazardTest::SetUp();
        // The bob test expects this same 3.0 back in bobSpeed and builds its angles from it, so
        // keep the two in step.
        Run("POWERUP_FLY_SPEED = 3.0");
        MakeGameMgr();
    }
    // Places the object at piece-space z (lane x offset included in the request's tracker).
    void PlaceObject(int32_t type, int32_t lane, float z) {
        const TemplateCellItem item = Cell(lane, z);
        // x stays 0 whatever the lane, so a sideways shift seen in a placed object's matrix was
        // added by the placement code.
        const ZeMatrix m = Translation(0.0f, 0.0f, z);
        ObjMgr_PlaceObject(&item, type, &m);
    }
    struct Placed {
        int32_t kind;
        float x, z;
    };
    // Every object under the part node, by collision kind and local translation.
    std::vector<Placed> Objects() const {
        std::vector<Placed> out;
        for (Obj* o : Under<Obj>(part)) {
            const ZeMatrix& m = o->GetNode()->GetLocalMatrix();
            out.push_back({o->collisionKind, m.m[12], m.m[14]});
        }
        return out;
    }
    // Places in lane 1 and returns the new capsule, or null when the manager refused. Refusal is
    // told by the count under the part node not growing, so an older capsule is not mistaken for a
    // new one.
    Capsule_Body* PlaceCapsule(int32_t type, float d) {
        const size_t before = Under<Capsule_Body>(part).size();
        const TemplateCellItem item = Cell(1, d);
        const ZeMatrix m = Translation(0.0f, 0.0f, d);
        PowerupMgr_PlacePowerup(&item, type, &m);
        std::vector<Capsule_Body*> all = Under<Capsule_Body>(part);
        return all.size() > before ? all.back() : nullptr;
    }
};

TEST_F(HazardObjectTest, CapsuleAllowanceCountsDown) {
    // Mode 1 allows one capsule: the shield at 20 uses it up and the one at 30 is refused, leaving
    // 0 and a single track entry.
    PowerupMgrSetMode(1);
    ASSERT_NE(PlaceCapsule(POWERUP_TYPE_SHIELD, 20.0f), nullptr);
    EXPECT_EQ(PlaceCapsule(POWERUP_TYPE_SHIELD, 30.0f), nullptr);
    EXPECT_EQ(g_pPowerupMgr->allowance, 0);
    std::vector<TrackObjectHit> hits = Entries();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].kind, 8192);
    EXPECT_NEAR(hits[0].distance, 20.0f, 1e-4f);
    // Setting the mode again refills the allowance, here to 2. The mixed capsule takes one and
    // type 7 takes none, so 1 is left.
    PowerupMgrSetMode(2);
    EXPECT_NE(PlaceCapsule(POWERUP_TYPE_MIXED, 40.0f), nullptr);
    EXPECT_EQ(PlaceCapsule(7, 50.0f), nullptr);  // an unknown type uses up nothing
    EXPECT_EQ(g_pPowerupMgr->allowance, 1);
}

TEST_F(HazardObjectTest, CapsuleKindsByTypeAndGameMode) {
    struct Case {
        int32_t type;
        bool arcade;
        int32_t collision;
        int32_t track;
    };
    // Only type 1 depends on the game mode: 128 and 4096 in arcade, 512 and 2048 otherwise, which
    // is the same pair type 4 gives in both modes.
    const Case cases[] = {
        {1, true, 128, 4096}, {1, false, 512, 2048}, {2, true, 256, 8192},
        {2, false, 256, 8192}, {4, true, 512, 2048}, {4, false, 512, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.arcade);
        int32_t collision = 0;
        int32_t track = 0;
        ASSERT_TRUE(PowerupKinds(c.type, c.arcade, &collision, &track));
        EXPECT_EQ(collision, c.collision);
        EXPECT_EQ(track, c.track);
    }
    // Type 3 has no kinds. The null outputs also require that it is turned down before anything is
    // written through them.
    EXPECT_FALSE(PowerupKinds(3, true, nullptr, nullptr));
    // A placed type-1 capsule follows the game mode.
    PowerupMgrSetMode(1);
    Capsule_Body* body = PlaceCapsule(POWERUP_TYPE_MAGNET, 20.0f);
    ASSERT_NE(body, nullptr);
    const bool arcade = BackupMgr_GetGameMode() != 0;
    EXPECT_EQ(body->collisionKind, arcade ? 128 : 512);
    EXPECT_EQ(Entries()[0].kind, arcade ? 4096 : 2048);
    // Its glow hangs under the body; a touch collects both unless the runner stumbles.
    ASSERT_EQ(Under<Capsule_Glow>(body->GetNode()).size(), 1u);
    EnableCollision(kPiece);
    ASSERT_NE(body->GetCollisionBody(), nullptr);
    EXPECT_EQ(body->GetCollisionBody()->GetCollisionGroup(), kEntityGroupCapsule);
    EXPECT_EQ(body->GetCollisionBody()->GetShape()->GetType(), COLLISION_SHAPE_SPHERE);
    // The refused touch has to come first, because the accepted one removes the capsule and ends
    // its collision.
    runner->stumbleGrace = 10.0f;
    body->OnHit(0);
    EXPECT_FALSE(body->IsRemoved());
    runner->stumbleGrace = 0.0f;
    body->OnHit(0);
    EXPECT_TRUE(body->IsRemoved());
    EXPECT_EQ(body->IsCollisionActive(), 0);
}

TEST_F(HazardObjectTest, CapsuleBobsAndPausesAtTheTurn) {
    PowerupMgrSetMode(1);
    Capsule_Body* body = PlaceCapsule(POWERUP_TYPE_SHIELD, 20.0f);
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->bobSpeed, 3.0f);
    const float baseY = body->baseMatrix.m[13];
    EXPECT_NEAR(baseY, 1.3f, 1e-5f);
    EXPECT_NEAR(body->baseMatrix.m[14], 20.0f, 1e-4f);
    // Each Play adds 3 degrees, and the height is worked out from the base matrix, not from the
    // last frame. At frame 30 the angle is 90, so y is 1.3 + 0.2 = 1.5.
    for (int frame = 1; frame <= 30; ++frame) {
        body->Play();
        const float angle = 3.0f * float(frame);
        ASSERT_NEAR(body->bobAngle, angle, 1e-3f);
        EXPECT_NEAR(body->GetNode()->GetLocalMatrix().m[13], baseY + 0.2f * std::sin(angle * 3.14159265f / 180.0f),
                    1e-4f);
    }
    // A full turn is forced to reach the reset without 120 frames. That Play puts the angle at 0
    // and the height at baseY; the next one goes on to 3.
    body->bobAngle = 360.0f;
    body->Play();  // the reset frame does not advance
    EXPECT_FLOAT_EQ(body->bobAngle, 0.0f);
    EXPECT_NEAR(body->GetNode()->GetLocalMatrix().m[13], baseY, 1e-5f);
    body->Play();
    EXPECT_FLOAT_EQ(body->bobAngle, 3.0f);
}

TEST_F(HazardObjectTest, SpringFollowUpsByStageKind) {
    // Springs at piece-space z 50 on the given lane; follow-ups by their kind and place.
    struct Case {
        int stage;
        int32_t lane;
        int phase;
        // Matters in the two phase-2 rows: 400 lies beyond the spring at 50 and brings the extra
        // 4096 object, while 10 lies before it and does not.
        float phaseEnd;
        bool bossDemo;
        std::vector<Placed> expected;  // besides the spring itself
    };
    // Offset from the spring to its stage 6 follow-ups, which depends on the boss approach length.
    // With 2 approach pieces it would be -30 - 32 = -62, putting them at z -12.
    const float approach = -30.0f - 16.0f * float(BossApproachPieceCount());
    // Read each expected z against the spring's 50: stage 0 puts follow-ups 2 further on, stage 1
    // puts them 30 back, and stages 3 and 4 keep them level with it.
    const Case cases[] = {
        {0, 1, 1, 0.0f, false, {{0, 0.0f, 52.0f}}},
        {0, 0, 1, 0.0f, false, {}},
        {0, 1, 2, 400.0f, false, {{0, 0.0f, 52.0f}, {4096, 0.0f, 52.0f}}},
        {0, 1, 2, 10.0f, false, {{0, 0.0f, 52.0f}}},  // the phase ends before the spring
        {1, 1, 1, 0.0f, false, {{0, 0.0f, 20.0f}, {4096, 0.0f, 20.0f}}},
        {1, 2, 1, 0.0f, false, {}},
        {1, 1, 5, 0.0f, false, {{0, 0.0f, 20.0f}, {4096, 0.0f, 20.0f}}},
        {3, 1, 1, 0.0f, false, {{0, 0.0f, 50.0f}}},
        {6, 1, 1, 0.0f, false, {{0, 0.0f, 50.0f + approach}, {4096, 0.0f, 50.0f + approach}}},
        {4, 0, 1, 0.0f, false, {{0, 2.0f, 50.0f}}},  // turned half a turn, then moved by the lane offset
        {4, 2, 1, 0.0f, false, {{0, -2.0f, 50.0f}}},
        {4, 1, 1, 0.0f, true, {}},
        {2, 1, 1, 0.0f, false, {}},
        {5, 1, 1, 0.0f, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        // Every case counts objects and entries from nothing, so what the previous case placed
        // must be out of the way before the next spring goes down.
        for (Obj* o : Under<Obj>(part)) o->MarkRemoved();
        // The reset comes before the type, phase and index are set, so that it cannot undo them.
        StageMgr_ResetStage();
        GmMgr_SetStageType(c.stage);
        FixedPhase phase(g_pStageMgr, c.phaseEnd);
        g_pStageMgr->currentPhase = &phase;
        g_pStageMgr->phaseIndex = c.phase;
        // Its mere existence during placement is what the case tests; the pointer is kept just to
        // delete it, so the next case starts without a demo.
        BossDemo* demo = c.bossDemo ? new BossDemo(sys.get()) : nullptr;
        const int32_t before = TrackOwnerTagCounter;

        PlaceObject(OBJ_TYPE_SPRING, c.lane, 50.0f);
        std::vector<Placed> placed = Objects();
        ASSERT_FALSE(placed.empty());
        std::vector<Placed> springs;
        std::vector<Placed> others;
        for (const Placed& p : placed) (p.kind == COLLISION_KIND_SPRING ? springs : others).push_back(p);
        ASSERT_EQ(springs.size(), 1u);
        EXPECT_NEAR(springs[0].z, 50.0f, 1e-3f);
        ASSERT_EQ(others.size(), c.expected.size());
        // A follow-up's own follow-up hangs first (it is placed before its parent's node is made).
        std::vector<Placed> expected = c.expected;
        // Sorting both lists by kind lets the rows above name a parent before its own follow-up,
        // whatever order the nodes hang in.
        auto byKind = [](const Placed& a, const Placed& b) { return a.kind < b.kind; };
        std::stable_sort(others.begin(), others.end(), byKind);
        std::stable_sort(expected.begin(), expected.end(), byKind);
        for (size_t i = 0; i < others.size(); ++i) {
            EXPECT_EQ(others[i].kind, expected[i].kind) << i;
            EXPECT_NEAR(others[i].x, expected[i].x, 1e-3f) << i;
            EXPECT_NEAR(others[i].z, expected[i].z, 1e-3f) << i;
        }
        // One entry (the spring's); every object drew a tag.
        const std::vector<TrackObjectHit> hits = Entries();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, 0x4000);
        EXPECT_EQ(hits[0].lane, c.lane);
        // In the phase-2 row ending at 400, for example, the spring and two follow-ups move the
        // counter by 3 while the track gains one entry.
        EXPECT_EQ(TrackOwnerTagCounter - before, int32_t(placed.size()));
        delete demo;
        // The phase lives on this iteration's stack, so the manager must let go of it before the
        // scope ends.
        g_pStageMgr->currentPhase = nullptr;
    }
}

TEST_F(HazardObjectTest, FadingObjectFadesOnceOnTouch) {
    GmMgr_SetStageType(2);
    PlaceObject(OBJ_TYPE_FADING_A, 1, 30.0f);
    std::vector<Obj*> objs = Under<Obj>(part);
    ASSERT_EQ(objs.size(), 1u);
    Obj* o = objs[0];
    EXPECT_FLOAT_EQ(o->GetAlpha(), 0.5f);
    ASSERT_NE(o->GetCollisionBody(), nullptr);  // built at placement
    EXPECT_EQ(o->GetCollisionBody()->GetCollisionGroup(), kEntityGroupObject);
    EXPECT_EQ(o->GetCollisionBody()->GetCollisionMask(), kEntityCollisionMask);
    EXPECT_EQ(o->GetPieceModelId(), 0);
    EXPECT_TRUE(Entries().empty());
    RigidBody* body = o->GetCollisionBody();
    o->Play();
    EXPECT_FLOAT_EQ(o->GetAlpha(), 0.5f);  // no fade before the touch

    o->OnHit(0);
    // Alpha in 255ths after each Play: it starts from 128, loses 20 a frame and holds at 8, since
    // one more step would give -12.
    const float expected[] = {128, 108, 88, 68, 48, 28, 8, 8, 8};
    for (float a : expected) {
        o->Play();
        EXPECT_NEAR(o->GetAlpha(), a / 255.0f, 1e-6f);
    }
    EXPECT_EQ(o->fading, 0);
    o->OnHit(0);  // a second touch does nothing
    o->Play();
    EXPECT_NEAR(o->GetAlpha(), 8.0f / 255.0f, 1e-6f);
    EXPECT_EQ(o->fading, 0);
    // The object's piece model id is 0, so this event is the one aimed at it. Neither the event
    // nor the direct call may replace the body saved above.
    EnableCollision(0);
    o->CreateCollision();  // at most one body in its life
    EXPECT_EQ(o->GetCollisionBody(), body);
    EXPECT_FALSE(o->IsRemoved());
}

TEST_F(HazardObjectTest, SpringAndMarkerReactOnce) {
    // Stage type 2 gives a spring no follow-ups, which is why exactly two objects are expected
    // below.
    GmMgr_SetStageType(2);
    PlaceObject(OBJ_TYPE_SPRING, 1, 30.0f);
    const TemplateCellItem item = Cell(1, 60.0f);
    const ZeMatrix m = Translation(0.0f, 0.0f, 60.0f);
    ObjMgr_PlaceObject(&item, OBJ_TYPE_MARKER, &m);
    std::vector<Obj*> objs = Under<Obj>(part);
    ASSERT_EQ(objs.size(), 2u);
    Obj* spring = objs[0]->collisionKind == COLLISION_KIND_SPRING ? objs[0] : objs[1];
    Obj* marker = spring == objs[0] ? objs[1] : objs[0];
    EXPECT_EQ(spring->GetBoxRotation().x, 58982);
    EXPECT_EQ(spring->GetBoxRotation().y, 32767);
    EXPECT_EQ(spring->GetCollisionBody(), nullptr);  // waits for its piece
    EnableCollision(kPiece);
    ASSERT_NE(spring->GetCollisionBody(), nullptr);
    ASSERT_NE(marker->GetCollisionBody(), nullptr);
    // Reading the cues also empties the list, so the counts below cover the four touches alone.
    Cues();
    spring->OnHit(0);
    spring->OnHit(0);
    marker->OnHit(0);
    marker->OnHit(0);
    const std::vector<int> cues = Cues();
    EXPECT_EQ(std::count(cues.begin(), cues.end(), Cue(kCueSpring)), 1);
    EXPECT_EQ(std::count(cues.begin(), cues.end(), Cue(kCueMarker)), 1);
    EXPECT_FALSE(spring->IsRemoved());
    EXPECT_NE(spring->GetCollisionBody(), nullptr);
    const std::vector<TrackObjectHit> hits = Entries();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].kind | hits[1].kind, 0x4000 | 0x8000);
    // Without a manager nothing is placed.
    delete g_pObjMgr;
    // Each placed object draws a tag, so an unchanged counter shows that none was made.
    const int32_t tag = TrackOwnerTagCounter;
    PlaceObject(OBJ_TYPE_SPRING, 1, 80.0f);
    EXPECT_EQ(TrackOwnerTagCounter, tag);
}

} // namespace

#include "app/game_math.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"

namespace {

using namespace hazards_test;

// Adds nothing to the fixture; it gives the glow test a suite name of its own.
class HazardGlowTest : public HazardObjectTest {};

TEST_F(HazardGlowTest, GlowTurnsOnlyAboutItsUpAxisTowardsTheCamera) {
    CameraTableCreate();
    ASSERT_NE(CCamCtrlMgr::Create(root), nullptr);
    PowerupMgrSetMode(1);
    Capsule_Body* body = PlaceCapsule(POWERUP_TYPE_SHIELD, 20.0f);
    ASSERT_NE(body, nullptr);
    std::vector<Capsule_Glow*> glows = Under<Capsule_Glow>(body->GetNode());
    ASSERT_EQ(glows.size(), 1u);
    Capsule_Glow* glow = glows[0];
    // Brings the world matrices up to date; the body's is inverted below to find the camera in its
    // space.
    ScenePasses();
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
    ASSERT_NE(camera, nullptr);
    struct Case {
        float x, y, z;  // camera, world space
    };
    // Each camera stands off the vertical line through the capsule (x 0, z 20). Straight above it
    // there would be no level direction to turn to, and the length check below would stop the
    // test.
    const Case cases[] = {{10.0f, 8.0f, 20.0f}, {0.0f, 3.0f, 0.0f}, {-6.0f, 1.3f, 30.0f}, {3.0f, 20.0f, 14.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z);
        camera->SetPosition(c.x, c.y, c.z);
        camera->SetTarget(0.0f, 1.3f, 20.0f);
        camera->SetUpVector(0.0f, 1.0f, 0.0f);
        ZeVector eye{};
        ASSERT_EQ(CameraGetPosition(&eye), 1);
        glow->Play();
        const ZeMatrix& m = glow->GetNode()->GetLocalMatrix();
        // A rotation about Y only: the up row stays (0, 1, 0) and the other rows are level.
        EXPECT_NEAR(m.m[4], 0.0f, 1e-4f);
        EXPECT_NEAR(m.m[5], 1.0f, 1e-4f);
        EXPECT_NEAR(m.m[6], 0.0f, 1e-4f);
        EXPECT_NEAR(m.m[1], 0.0f, 1e-4f);
        EXPECT_NEAR(m.m[9], 0.0f, 1e-4f);
        EXPECT_NEAR(m.m[12], 0.0f, 1e-5f);
        // Its forward row points level away from the camera, seen in the body's space.
        ZeMatrix inverse;
        MatIdentity(&inverse);
        MatInverse(&inverse, &body->GetNode()->GetWorldMatrix());
        ZeVector local{};
        ZeMatrixTransformPoint(&local, &inverse, &eye);
        // Height is dropped, so only the heading counts. For a body merely moved to (0, 1.3, 20),
        // the camera at (10, 8, 20) is (10, 6.7, 0) locally, and the forward row must be (-1, 0,
        // 0).
        const float fx = -local.x;
        const float fz = -local.z;
        const float length = std::sqrt(fx * fx + fz * fz);
        ASSERT_GT(length, 1e-3f);
        EXPECT_NEAR(m.m[8], fx / length, 1e-3f);
        EXPECT_NEAR(m.m[10], fz / length, 1e-3f);
    }
    CameraTableDestroy();
}

} // namespace
