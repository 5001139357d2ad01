#include "entities_hazards_support.h"

#include <cmath>
#include <set>
#include <string>

namespace {

using namespace hazards_test;

constexpr int kCueMine = 0x20006;

class HazardObstacleTest : public HazardTest {
protected:
    // The obstacle the manager placed under the part node at run distance d.
    template <typename T> T* Place(int32_t type, int32_t lane, float d, int32_t width = 1, int32_t jump = 0,
                                   int32_t roll = 0, const ZeMatrix* local = nullptr) {
        const size_t before = Under<T>(part).size();
        ObstacleRequest request;
        request.lane = lane;
        request.tracker = Cell(lane, d).tracker;
        request.type = type;
        request.width = width;
        request.jump = jump;
        request.roll = roll;
        request.matrix = local;
        ObstacleMgr_PlaceObstacle(request);
        std::vector<T*> all = Under<T>(part);
        return all.size() > before ? all.back() : nullptr;
    }
    static std::vector<ObstacleFragment*> Fragments() { return Under<ObstacleFragment>(SceneGetRootNode()); }
    static float Length(const ZeVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
};

TEST_F(HazardObstacleTest, MineTouchByRunnerState) {
    struct Case {
        bool stumbling;
        int32_t rings;
        bool stumbles;  // a new stumble starts
        int deathKind;  // -1: alive
        bool debrisMoves;
    };
    const Case cases[] = {
        {true, 5, false, -1, true},
        {false, 5, true, -1, true},
        {false, 0, false, 3, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        Mine* mine = Place<Mine>(OBSTACLE_TYPE_MINE, 1, 20.0f + 10.0f * float(n));
        ASSERT_NE(mine, nullptr);
        EnableCollision(kPiece);
        ASSERT_EQ(mine->IsCollisionActive(), 1);
        SetRings(c.rings);
        runner->stumbleGrace = c.stumbling ? 30.0f : 0.0f;
        Cues();
        const size_t fragmentsBefore = Fragments().size();

        mine->OnHit(0);
        EXPECT_EQ(mine->IsCollisionActive(), 0);
        EXPECT_TRUE(mine->IsRemoved());
        const std::vector<int> cues = Cues();
        EXPECT_EQ(std::count(cues.begin(), cues.end(), Cue(kCueMine)), 1);
        if (c.deathKind < 0) {
            EXPECT_EQ(runner->death, nullptr);
        } else {
            ASSERT_NE(runner->death, nullptr);
            EXPECT_EQ(runner->death->GetKind(), c.deathKind);
            EXPECT_EQ(runner->killValue, TRACK_KIND_MINE);
        }
        if (c.stumbles) {
            EXPECT_GT(runner->stumbleGrace, 0.0f);
        } else if (c.stumbling) {
            EXPECT_FLOAT_EQ(runner->stumbleGrace, 30.0f);  // nothing more happened to the runner
        }
        // The track-mine debris: three pieces with the set's boxes, moving with the runner or not.
        std::vector<ObstacleFragment*> pieces = Fragments();
        ASSERT_EQ(pieces.size(), fragmentsBefore + 3);
        const auto* box = static_cast<const BoxShape*>(pieces[fragmentsBefore]->GetCollisionBody()->GetShape());
        EXPECT_NEAR(box->GetHalfExtents().x, 0.365f, 1e-5f);
        for (size_t i = fragmentsBefore; i < pieces.size(); ++i) {
            const ZeVector3 v = Velocity(pieces[i]->GetCollisionBody());
            if (c.debrisMoves) {
                EXPECT_GT(v.z, 20.0f);
            } else {
                EXPECT_NEAR(Length(v), 8.4f, 1e-3f);
            }
        }
        // A second touch in the same pass changes nothing.
        mine->OnHit(0);
        EXPECT_TRUE(Cues().empty());
        EXPECT_EQ(Fragments().size(), pieces.size());

        if (runner->death != nullptr) {  // a fresh runner for the next case
            runner->Release();
            runner = new Character(false, 0);
            GiveTracker();
        }
    }
}

TEST_F(HazardObstacleTest, ExplodeFlagsChooseEffectAndDebris) {
    struct Case {
        int32_t flags;
        int effects;     // new live children of the node's parent besides the debris nodes
        int pieces;
        float halfX;     // of piece 0's box
        bool moving;
    };
    const Case cases[] = {
        {12, 1, 3, 0.15f, true},   // boss mine, moving with the runner
        {2, 0, 0, 0.0f, false},    // neither moving nor at rest: nothing at all
        {10, 1, 3, 0.365f, true},  // track mine, moving
        {18, 1, 3, 0.365f, false}, // track mine, at rest
        {8, 1, 0, 0.0f, true},     // no debris set: only the effect
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ZeMatrix at = Translation(float(n++) * 3.0f, 0.0f, 40.0f);
        auto* holder = new SceneNode();
        holder->InitWithMatrix(part, &at);
        holder->Release();
        const int childrenBefore = LiveChildren(part);
        const size_t before = Fragments().size();

        ObstacleMgr_Explode(c.flags, holder);
        const std::vector<ObstacleFragment*> pieces = Fragments();
        ASSERT_EQ(int(pieces.size() - before), c.pieces);
        // The effect node and one collision node per piece hang under the node's parent.
        EXPECT_EQ(LiveChildren(part) - childrenBefore, c.effects + c.pieces);
        if (c.pieces == 0) continue;
        const auto* box = static_cast<const BoxShape*>(pieces[before]->GetCollisionBody()->GetShape());
        EXPECT_NEAR(box->GetHalfExtents().x, c.halfX, 1e-5f);
        for (size_t i = before; i < pieces.size(); ++i) {
            const ZeVector3 v = Velocity(pieces[i]->GetCollisionBody());
            if (c.moving) {
                EXPECT_GT(v.z, 20.0f);
            } else {
                EXPECT_NEAR(Length(v), 8.4f, 1e-3f);
                EXPECT_GT(v.y, 8.4f * std::cos(0.75f));  // tilted by at most 30 degrees about two axes
            }
        }
    }
    ObstacleMgr_Explode(10, nullptr);  // no node: nothing
}

TEST_F(HazardObstacleTest, WallDeathKindFromRunnerStateAndPlace) {
    // A one-lane jump wall at z 50 (box centre y 1, half extents 1): top less 0.3 is 1.7.
    RunnerInScene();
    ZeMatrix at = Translation(0.0f, 0.0f, 50.0f);
    Wall* wall = Place<Wall>(OBSTACLE_TYPE_WALL, 1, 50.0f, 1, 1, 0, &at);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->GetTrackKind(), TRACK_KIND_WALL_JUMP_ONE);
    ScenePasses();
    struct Case {
        int jumping;
        int changingLane;
        ZeVector position;  // runner body, world space
        int kind;
    };
    const Case cases[] = {
        {0, 0, {0.0f, 3.0f, 49.0f, 1.0f}, 3},   // neither: always 3
        {1, 0, {0.0f, 1.8f, 51.0f, 1.0f}, 2},   // above the top less 0.3
        {1, 0, {0.0f, 1.6f, 51.0f, 1.0f}, 3},
        {1, 0, {0.0f, 1.0f, 49.5f, 1.0f}, 2},   // behind the wall's middle
        {0, 1, {1.5f, 1.0f, 50.0f, 1.0f}, 2},   // beside the box
        {0, 1, {-1.5f, 1.0f, 50.0f, 1.0f}, 2},
        {0, 1, {0.5f, 1.0f, 50.0f, 1.0f}, 3},
        {0, 1, {0.0f, 3.0f, 49.0f, 1.0f}, 3},   // height and side only count for their own state
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.jumping << c.changingLane << " " << c.position.x << ","
                                          << c.position.y << "," << c.position.z);
        runner->jumping = c.jumping;
        runner->laneChanging = c.changingLane;
        ASSERT_EQ(CharacterSetPosition(c.position), 1);
        EXPECT_EQ(wall->WallDeathKind(), c.kind);
    }

    // The touch kills with that kind and the wall's track kind; the wall stays.
    runner->jumping = 1;
    runner->laneChanging = 0;
    CharacterSetPosition(ZeVector{0.0f, 1.8f, 51.0f, 1.0f});
    EnableCollision(kPiece);
    SetRings(3);  // a wall kills even with rings
    wall->OnHit(0);
    ASSERT_NE(runner->death, nullptr);
    EXPECT_EQ(runner->death->GetKind(), 2);
    EXPECT_EQ(runner->killValue, TRACK_KIND_WALL_JUMP_ONE);
    EXPECT_FALSE(wall->IsRemoved());
    EXPECT_EQ(wall->IsCollisionActive(), 0);
    EXPECT_NE(wall->GetCollisionBody(), nullptr);
}

TEST_F(HazardObstacleTest, SpikePitEndsItsCollisionOnceAndStays) {
    SpikePit* pit = Place<SpikePit>(OBSTACLE_TYPE_SPIKE_PIT, 2, 30.0f);
    ASSERT_NE(pit, nullptr);
    EXPECT_EQ(pit->collisionKind, COLLISION_KIND_SPIKE_PIT);
    EXPECT_EQ(pit->GetTrackKind(), TRACK_KIND_SPIKE_PIT);
    pit->OnHit(0);  // no body yet: nothing
    EXPECT_EQ(pit->IsCollisionActive(), 0);
    EnableCollision(kPiece);
    ASSERT_EQ(pit->IsCollisionActive(), 1);
    RigidBody* body = pit->GetCollisionBody();
    pit->OnHit(0);
    EXPECT_EQ(pit->IsCollisionActive(), 0);
    pit->OnHit(0);
    EXPECT_EQ(pit->IsCollisionActive(), 0);
    EXPECT_EQ(pit->GetCollisionBody(), body);  // the body stays
    EXPECT_FALSE(pit->IsRemoved());
    EXPECT_EQ(runner->death, nullptr);  // the pit itself hurts nobody
}

TEST_F(HazardObstacleTest, WallShapeNamesAndKinds) {
    struct Case {
        int theme;
        int32_t width, jump, roll;
        const char* name;
        int32_t variants;
        int32_t kind;
    };
    const Case cases[] = {
        {0, 3, 0, 0, "zn_x1any_dodge", 3, 256},  // no three-lane dodge wall
        {0, 1, 0, 0, "zn_x1any_dodge", 3, 256},
        {0, 1, 1, 0, "zn_x1any_jump", 2, 8},
        {0, 3, 1, 0, "zn_x3full_jump", 2, 16},
        {0, 1, 1, 1, "zn_x1any_jump_roll", 1, 32},
        {0, 3, 1, 1, "zn_x3full_jump_roll", 3, 64},
        {0, 1, 0, 1, "zn_x1any_roll", 1, 128},
        {0, 3, 0, 1, "zn_x3full_roll", 1, 128},
        {1, 1, 0, 0, "b_x1any_dodge", 2, 256},
        {1, 1, 1, 0, "b_x1any_jump", 1, 8},
        {1, 3, 1, 1, "b_x3full_jump_roll", 2, 64},
        {2, 1, 1, 1, "t_x1any_jump_roll", 1, 32},
        {2, 3, 1, 1, "t_x3full_jump_roll", 3, 64},
        {2, 3, 0, 1, "t_x3full_roll", 1, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundSetTheme(c.theme);
        int32_t variants = -1;
        EXPECT_EQ(ObstacleBuildName(c.width, c.jump, c.roll, &variants), c.name);
        EXPECT_EQ(variants, c.variants);
        EXPECT_EQ(ObstacleWallKind(c.jump, c.roll, c.width), c.kind);
        // Every variant number the random draw gives names a row of the theme's bank.
        std::set<std::string> rows;
        for (int i = 0; i < 64; ++i) {
            const WallModelRow* row = ObstacleLookupModel(c.name, variants);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->bank, 34 + c.theme);
            rows.insert(row->name);
        }
        EXPECT_EQ(int(rows.size()), c.variants);
        if (c.variants == 1) {
            EXPECT_EQ(*rows.begin(), c.name);
        }
    }
    EXPECT_EQ(ObstacleLookupModel("zn_x1any_dodge", 1), nullptr);  // the bare name of a numbered shape
}

TEST_F(HazardObstacleTest, PlacedWallsRegisterTheirEntriesAndBodies) {
    BackgroundSetTheme(0);
    Wall* dodge = Place<Wall>(OBSTACLE_TYPE_WALL, 2, 30.0f, 3, 0, 0);
    ASSERT_NE(dodge, nullptr);
    std::vector<TrackObjectHit> hits = Entries();
    ASSERT_EQ(hits.size(), 3u);
    std::set<int32_t> lanes;
    for (const TrackObjectHit& h : hits) {
        EXPECT_EQ(h.kind, 256);
        EXPECT_EQ(h.ownerTag, dodge->GetOwnerTag());
        EXPECT_NEAR(h.distance, 30.0f, 1e-4f);
        lanes.insert(h.lane);
    }
    EXPECT_EQ(lanes, (std::set<int32_t>{0, 1, 2}));
    EXPECT_EQ(dodge->GetOwnerTag(), TrackOwnerTagCounter);
    EXPECT_FLOAT_EQ(dodge->GetBoxHalfExtents().y, 2.0f);
    EXPECT_EQ(dodge->GetPieceModelId(), kPiece);

    BackgroundSetTheme(2);
    Wall* low = Place<Wall>(OBSTACLE_TYPE_WALL, 0, 60.0f, 1, 1, 1);
    ASSERT_NE(low, nullptr);
    hits = Entries(50.0f, 70.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].kind, 32);
    EXPECT_EQ(hits[0].lane, 0);
    EXPECT_FLOAT_EQ(low->GetBoxHalfExtents().x, 1.0625f);
    EXPECT_FLOAT_EQ(low->GetBoxCentre().y, 1.4f);

    // Bodies come with the piece's collision event only, once, as static obstacle bodies.
    EnableCollision(0);
    EXPECT_EQ(low->GetCollisionBody(), nullptr);
    EnableCollision(kPiece + 1);
    EXPECT_EQ(low->GetCollisionBody(), nullptr);
    EnableCollision(kPiece);
    ASSERT_NE(low->GetCollisionBody(), nullptr);
    EXPECT_EQ(low->GetCollisionBody()->GetCollisionGroup(), kEntityGroupObstacle);
    EXPECT_EQ(low->GetCollisionBody()->GetCollisionMask(), kEntityCollisionMask);
    EXPECT_EQ(low->GetCollisionBody()->GetOwner(), static_cast<void*>(static_cast<GTEntity*>(low)));

    // A request on a piece without its part node places nothing and draws no tag.
    const int32_t tag = TrackOwnerTagCounter;
    TrackGetPiece(1)->modelId = kPiece + 5;
    ObstacleRequest request;
    request.tracker.InitOnPiece(TrackGetPiece(1));
    request.type = OBSTACLE_TYPE_MINE;
    ObstacleMgr_PlaceObstacle(request);
    EXPECT_EQ(TrackOwnerTagCounter, tag);
    EXPECT_EQ(Entries().size(), 4u);
}

} // namespace
