// A whole stage under automatic play without a window: the game's tasks, a stage script of the
// test's own as the main coroutine, and a hand-built run of about forty pieces with every kind
// of track object on it, ending in a spring. The driver steers the runner with the player's
// commands; the test builds the next run when the script is told to.
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/game_tasks.h"
#include "app/mt_random.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "rovane/rv_task.h"
#include "runner/auto_play.h"
#include "runner/auto_play_states.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "runner/spring_gesture.h"
#include "scene/dynamics_world.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "script_test_support.h"
#include "track/spline_tracker.h"
#include "track/testing/track_fixture.h"
#include "track/track_gen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace track_testing;

class HeadlessRoot : public RvTask {
public:
    explicit HeadlessRoot(RvTaskSystem* system) : RvTask(system) {}
};

struct EventCount {
    explicit EventCount(const char* name) { EventDispatch::AddListener(name, this, &EventCount::On, 1); }
    ~EventCount() { EventDispatch::RemoveOwner(this); }
    void On(void*) { ++count; }
    int count = 0;
};

class HeadlessStageTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        system = std::make_unique<RvTaskSystem>();
        root = new HeadlessRoot(system.get());
        CreateGameTasks(root);
        ASSERT_NE(g_pStageMgr, nullptr);
        // The game manager only answers the stage type: its own passes (which would build a
        // second task set) stay off.
        gameMgr = new CGameMgr(root);
        gameMgr->SetTaskFlags(gameMgr->GetTaskFlags() | RV_TASK_SKIP_ALL);
        GmMgr_SetStageType(0);
        run = std::make_unique<RunFixture>();
        // After the game manager's rule scripts: the spring's rates, the gesture game's timing and
        // the automatic player's gesture delays.
        ASSERT_TRUE(ScriptMgr_RunString("SPRING_ASCENT_SPEED_RATE = 1; SPRING_DESCENT_SPEED_RATE = 1;"
                                        "function GetGestureFrame(level, s) return 40 end;"
                                        "PREPARE_GESTURE_FRAME = 60; PREPARE_GESTURE_PAUSE_FRAME_PHASE_1 = 6;"
                                        "PREPARE_GESTURE_PAUSE_FRAME_PHASE_2 = 4; PREPARE_GESTURE_PAUSE_FRAME_PHASE_3 = 3;"
                                        "GENIUS_GESTUREACTION_MIN = 6; GENIUS_GESTUREACTION_MAX = 12;"
                                        "SMART_GESTUREACTION_MIN = 10; SMART_GESTUREACTION_MAX = 20"));
    }
    void TearDown() override {
        for (TestEntity* e : entities) {
            if (e->GetCollisionBody() != nullptr) DynamicsWorldRemoveBody(e->GetCollisionBody());
        }
        DynamicsWorldFlushRemovals();
        system.reset();
        for (TestEntity* e : entities) e->Release();
        entities.clear();
        run.reset();
        EventDispatch::Clear();
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }

    // One game frame: the script, then the task passes.
    void Frame() {
        ScriptMgr_FrameStep();
        system->RunPreUpdate();
        system->RunUpdate();
        system->RunLateUpdate();
        system->Sweep();
    }

    // Starts the stage script as the main coroutine.
    void StartScript() {
        const std::string body =
            "PlayerCreateCharacter(0)\n"
            "CameraSetControlMode(CAMCTRL_VELOTREK)\n"
            "SendSignal(SIGNAL_SCENE_STARTED)\n"
            "NEXT_TRACK_SIGNALS = 0\n"
            "while true do\n"
            "  coroutine.yield()\n"
            "  if CheckSignal(SIGNAL_CREATE_NEXT_TRACK) then NEXT_TRACK_SIGNALS = NEXT_TRACK_SIGNALS + 1 end\n"
            "end\n";
        const std::string path = WriteTemp("headless_stage_" + std::to_string(::getpid()) + ".lua", body);
        // The name is taken relative to the script folder, without its extension.
        const std::string name = "../../../../../../../../../.." + path.substr(0, path.size() - 4);
        ASSERT_TRUE(SceneLoaqscript(name.c_str()));
    }

    // The world transform at a run distance on a lane of the built run.
    static ZeMatrix At(float distance, int lane) {
        SplineTracker t;
        t.SetLaneAndSpeed(lane, 0.0f, false);
        t.RefreshPiece();
        t.Move(distance);
        ZeMatrix m;
        t.GetTransform(&m);
        return m;
    }

    // A test entity with a box body at the run distance and lane.
    TestEntity* Body(float distance, int lane, int32_t collisionKind, int32_t trackKind, uint32_t group,
                     const ZeVector3& half, float lift) {
        auto* e = new TestEntity();
        e->collisionKind = collisionKind;
        e->SetTrackKind(trackKind);
        ZeMatrix m = At(distance, lane);
        m.m[13] += lift;
        e->MakeBoxBody(half, m, group);
        DynamicsWorldAddBody(e->GetCollisionBody());
        entities.push_back(e);
        return e;
    }

    std::unique_ptr<RvTaskSystem> system;
    RvTask* root = nullptr;
    CGameMgr* gameMgr = nullptr;
    std::unique_ptr<RunFixture> run;
    std::vector<TestEntity*> entities;
};

// Collision categories of the entity bodies and collision kinds of the entities.
constexpr uint32_t kEnemyBody = 0x1000000;
constexpr uint32_t kObstacleBody = 0x4000000;
constexpr uint32_t kTrackObjectBody = 0x80000000u;
constexpr int32_t kHitSpike = 2;
constexpr int32_t kHitSpring = 1024;

// An object of the stage: its track kind, where it stands, and the states the driver must
// enter for it, in order (empty: it is passed without a hand-over).
struct Placed {
    int32_t kind;
    int lane;
    float at;
    std::vector<std::string> chain;
    std::vector<std::string> entered;
    uint32_t group = 0;
    ZeVector3 half{};
    float lift = 0.0f;
    int placedLane = -2;    // -2 until placed; -1 across the lanes
    int laneAfter = -1;     // the runner's lane once past it
};

class HeadlessAutoPlayTest : public HeadlessStageTest, public ::testing::WithParamInterface<int> {
protected:
    // About forty pieces: straights, two bends, a gap piece on each outer lane, a loop, and the
    // spring's straight at the end.
    void BuildStage() {
        int count = 0;
        auto straights = [&](int n) {
            for (int i = 0; i < n; ++i, ++count) run->AddStraight(40.0f);
        };
        straights(6);
        run->Add(MakeBend());
        ++count;
        straights(6);
        const int gapLeftPiece = count++;
        run->AddStraight(40.0f, TRACK_SHAPE_GAP_LEFT);
        straights(4);
        const int gapRightPiece = count++;
        run->AddStraight(40.0f, TRACK_SHAPE_GAP_RIGHT);
        straights(4);
        run->Add(MakeBend());
        ++count;
        straights(4);
        const int loopPiece = count++;
        run->Add(MakeKnotted(60.0f, 7, TRACK_SHAPE_SET_PIECE_LOOP));
        straights(8);
        run->Build();
        StageMgr_ResetStage();  // a fresh object index for the run
        gapLeft = StartOf(gapLeftPiece);
        gapRight = StartOf(gapRightPiece);
        loopAt = StartOf(loopPiece);
        runLength = StartOf(TrackGetPieceCount());
    }
    // The run distance (lane 1) where the piece starts.
    static float StartOf(int piece) {
        float total = 0.0f;
        for (int i = 0; i < piece && i < TrackGetPieceCount(); ++i) total += TrackGetPiece(i)->GetLaneLength(1);
        return total;
    }

    // The stage's fixed objects: the gap markers, items on the loop's lanes, the spring across
    // the lanes.
    void PlaceFixed() {
        for (const auto& g : {std::make_pair(gapLeft, 0), std::make_pair(gapRight, 2)}) {
            stage()->AddEntry(g.first - 10.0f, g.second, 262144);
            stage()->AddEntry(g.first, g.second, 524288);
        }
        const int32_t items[] = {1024, 2048, 4096, 8192};
        for (int i = 0; i < 4; ++i) stage()->AddEntry(loopAt + 10.0f + 10.0f * float(i), i % 3, items[i]);
        springAt = runLength - 12.0f;
        spring = Body(springAt, 1, kHitSpring, 0, kTrackObjectBody, ZeVector3{3.5f, 1.5f, 0.5f}, 0.5f);
    }

    // Every track kind from 1 to 512, sixty units apart from 80 on, each with a body that hurts.
    // Those the driver passes by a side step stand on the runner's lane only; the others across
    // the three lanes, so that only the move of their hand-over chain gets the runner past.
    void PlanObjects() {
        const ZeVector3 low{0.9f, 0.35f, 0.3f}, high{0.9f, 0.8f, 0.3f}, wall{0.9f, 1.5f, 0.3f};
        struct Kind {
            int32_t kind;
            uint32_t group;
            ZeVector3 half;
            float lift;
            bool allLanes;
            std::vector<std::string> chain;
        } kinds[] = {
            {1, kEnemyBody, low, 0.35f, true, {"PreAttack", "Attacking"}},
            {2, kEnemyBody, low, 0.35f, true, {"PreAttack", "Attacking"}},
            {4, kObstacleBody, wall, 1.5f, false, {}},
            {8, kObstacleBody, low, 0.35f, true, {"PreJumpOver", "NormalJumping"}},
            {16, kObstacleBody, low, 0.35f, true, {"PreJumpOver", "NormalJumping"}},
            {32, kObstacleBody, high, 1.6f, true, {"PreRollThrough", "RollThrough"}},
            {64, kObstacleBody, high, 1.6f, true, {"PreRollThrough", "RollThrough"}},
            {128, kObstacleBody, high, 1.6f, true, {"PreRollThrough", "RollThrough"}},
            {256, kObstacleBody, wall, 1.5f, false, {}},
            {512, kObstacleBody, low, 0.35f, true, {"PreJumpOver", "NormalJumping"}},
        };
        float at = 80.0f;
        for (const Kind& k : kinds) {
            Placed p{k.kind, k.allLanes ? -1 : 0, at, k.chain, {}};
            p.group = k.group;
            p.half = k.half;
            p.lift = k.lift;
            placed.push_back(p);
            at += 60.0f;
        }
    }
    // Puts the objects 50 units ahead of the runner into the world.
    void PlaceAhead(float d, int lane) {
        for (Placed& p : placed) {
            if (p.placedLane != -2 || d < p.at - 50.0f) continue;
            p.placedLane = p.lane == -1 ? -1 : lane;
            for (int l = 0; l < 3; ++l) {
                if (p.lane != -1 && l != lane) continue;
                TestEntity* e = Body(p.at, l, kHitSpike, p.kind, p.group, p.half, p.lift);
                e->SetOwnerTag(stage()->AddEntry(p.at, l, p.kind, e));
            }
        }
    }
    void RemoveBodies() {
        for (TestEntity* e : entities) {
            if (e->GetCollisionBody() != nullptr) DynamicsWorldRemoveBody(e->GetCollisionBody());
        }
        DynamicsWorldFlushRemovals();
    }

    struct StageAccess {
        int32_t AddEntry(float distance, int32_t lane, int32_t kindMask, void* object = nullptr) {
            TrackObjectEntry entry;
            entry.lane = lane;
            entry.kindMask = kindMask;
            entry.ownerTag = nextTag++;
            entry.object = object;
            if (TrackInfo* info = StageMgr_GetTrackInfo()) info->AddObject(entry, distance);
            return entry.ownerTag;
        }
        int32_t nextTag = 1000;
    };
    StageAccess* stage() { return &stageAccess; }

    StageAccess stageAccess;
    std::vector<Placed> placed;
    float gapLeft = 0.0f, gapRight = 0.0f, loopAt = 0.0f, runLength = 0.0f, springAt = 0.0f;
    TestEntity* spring = nullptr;
    std::unique_ptr<RunFixture> nextRun;
};

// Whether `chain` appears in `entered` in order (other states may come between).
bool Follows(const std::vector<std::string>& entered, const std::vector<std::string>& chain) {
    size_t i = 0;
    for (const std::string& n : entered) {
        if (i < chain.size() && n == chain[i]) ++i;
    }
    return i == chain.size();
}

TEST_P(HeadlessAutoPlayTest, RunsToTheSpringPlaysTheGestureAndLandsOnTheNextRun) {
    BuildStage();
    // Automatic play is switched on in the script state before the driver is made.
    ASSERT_TRUE(ScriptMgr_RunString("AUTOPLAY_ENABLE = true"));
    MtRandomInit(0);
    AutoPlay* a = AutoPlay_Create(root);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->enabled, 1);
    a->aiLevel = GetParam();
    AutoPlayRestart();
    EventCount deaths("OnBriskoDeath");
    EventCount stumbles("OnBriskoStumble");
    EventCount springStarts("OnSpringStart");
    StartScript();
    Character* c = g_pFirstCharacter;
    ASSERT_NE(c, nullptr);
    // The tracker the runner makes once the stage's background is ready (no background manager
    // here).
    c->tracker = new CharacterTracker(c);
    c->trackerCreated = 1;
    EventDispatch::GenerateEventNoArg("OnNewGameStarted");
    PlaceFixed();
    PlanObjects();

    int landedFrame = -1, gestureSuccesses = -1, maxClouds = 0, cloudFrames = 0, cloudSpawns = 0;
    int laneAtGapLeft = -1, laneAtGapRight = -1;
    float maxCloudAngle = 0.0f, angleAtSpringEnd = -1.0f, nextRunDistance = 0.0f;
    for (int f = 0; f < 6000; ++f) {
        if (nextRun == nullptr) PlaceAhead(CharacterGetRunDistance(), CharacterGetLane());
        const int cloudsBefore = c->cloudCount;
        const int inSpringBefore = c->inSpring;
        Frame();
        const float d = CharacterGetRunDistance();
        if (nextRun == nullptr && c->inSpring == 0) {
            // The states entered while the runner comes up to each object and passes it.
            for (const auto& e : a->registry) {
                if (e.second != a->current) continue;
                for (Placed& p : placed) {
                    if (d > p.at - 40.0f && d < p.at + 6.0f) {
                        if (p.entered.empty() || p.entered.back() != e.first) p.entered.push_back(e.first);
                        break;
                    }
                }
            }
            for (Placed& p : placed) {
                if (p.laneAfter < 0 && d > p.at + 3.0f) p.laneAfter = CharacterGetLane();
            }
            if (laneAtGapLeft < 0 && d > gapLeft + 20.0f) laneAtGapLeft = CharacterGetLane();
            if (laneAtGapRight < 0 && d > gapRight + 20.0f) laneAtGapRight = CharacterGetLane();
        }
        if (c->cloudsOn != 0) {
            ++cloudFrames;
            if (c->cloudCount > cloudsBefore) cloudSpawns += c->cloudCount - cloudsBefore;
            maxClouds = std::max(maxClouds, c->cloudCount);
            maxCloudAngle = std::max(maxCloudAngle, c->cloudAngle);
        }
        if (inSpringBefore != 0 && c->inSpring == 0) angleAtSpringEnd = c->cloudAngle;
        if (c->springGesture != nullptr) gestureSuccesses = c->springGesture->successes;
        if (nextRun == nullptr && ScriptMgr_GetGlobalInt("NEXT_TRACK_SIGNALS") > 0) {
            // The next track, built when the script hears of it; the old run's entities go.
            RemoveBodies();
            StageMgr_ResetStage();
            nextRun = std::make_unique<RunFixture>();
            for (int i = 0; i < 10; ++i) nextRun->AddStraight(40.0f);
            nextRun->Build();
        }
        if (nextRun != nullptr && landedFrame < 0 && c->inSpring == 0) landedFrame = f;
        if (landedFrame >= 0) nextRunDistance = d;
        if (landedFrame >= 0 && f > landedFrame + 300) break;
    }
    EXPECT_EQ(deaths.count, 0);
    EXPECT_EQ(stumbles.count, 0);
    EXPECT_EQ(springStarts.count, 1);
    EXPECT_GE(spring->hits, 1);
    EXPECT_EQ(ScriptMgr_GetGlobalInt("NEXT_TRACK_SIGNALS"), 1);
    EXPECT_EQ(gestureSuccesses, 3);
    ASSERT_GE(landedFrame, 0) << "never landed";
    EXPECT_GT(nextRunDistance, 100.0f) << "does not run on after the landing";
    EXPECT_EQ(c->tracker->GetPieceIndex() < TrackGetPieceCount(), true);
    // Clouds: at most eleven alive, one each 0.125 s (7.5 frames), the angle out to 75 and
    // eased back towards 0 by the end of the spring.
    EXPECT_LE(maxClouds, 11);
    EXPECT_GT(cloudSpawns, 0);
    EXPECT_LE(cloudSpawns, cloudFrames / 7 + 1);
    EXPECT_GT(maxCloudAngle, 70.0f);
    EXPECT_LE(maxCloudAngle, 75.5f);
    EXPECT_GE(angleAtSpringEnd, 0.0f);
    EXPECT_LT(angleAtSpringEnd, 10.0f);
    // The gap lanes are left before their gaps.
    EXPECT_NE(laneAtGapLeft, 0);
    EXPECT_NE(laneAtGapRight, 2);
    for (const Placed& p : placed) {
        std::string got;
        for (const std::string& n : p.entered) got += n + " ";
        ASSERT_NE(p.placedLane, -2) << p.kind;
        EXPECT_TRUE(Follows(p.entered, p.chain)) << "kind " << p.kind << ": " << got;
        if (p.chain.empty()) {
            EXPECT_NE(p.laneAfter, p.placedLane) << "kind " << p.kind << " is passed by a side step: " << got;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AILevels, HeadlessAutoPlayTest, ::testing::Values(0, 1));

}  // namespace
