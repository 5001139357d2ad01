// One runner frame of track following and contact sweeping: the tracker on a curved piece, the
// speed model and the sweep's five sphere casts and two rays among 100 track-entity boxes,
// against the same seven queries sent straight to the physics library over the same boxes.
#include "bench_ratio.h"

#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "rovane/rv_task.h"
#include "scene/collision_shape.h"
#include "scene/dynamics_world.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "track/testing/track_fixture.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kEntities = 100;
constexpr float kPieceLength = 200.0f;
// Dealt out by i % 5, so each of the five groups holds 20 of the 100 boxes, and both runs filter
// over the same spread.
constexpr uint32_t kCategories[5] = {0x1000000, 0x4000000, 0x20000000, 0x40000000, 0x80000000u};

// Beside the lanes, so that the sweep meets them in the broadphase but never touches them.
ZeVector3 EntityPlace(int i) { return ZeVector3{i % 2 ? 5.0f : -5.0f, 0.5f, 2.0f * i}; }

// A gentle arc of 11 knots.
std::vector<ZeVector> ArcPoints() {
    std::vector<ZeVector> points;
    for (int k = 0; k <= 10; ++k) {
        const float z = kPieceLength * k / 10.0f;
        // The sine's argument runs from 0 to 4 radians over the piece: x is about 3 at z = 80 and
        // about -2.27 at z = 200.
        points.push_back(ZeVector{3.0f * std::sin(z * 0.02f), 0.0f, z, 0.0f});
    }
    return points;
}

class GameRun {
public:
    GameRun() {
        PauseMgr_Reset();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        ScriptMgr_Init();
        world = new PhysicsWorld();
        system = std::make_unique<RvTaskSystem>();
        root = new RvTask(system.get());
        SceneMgr::Create(root);
        shape = new BoxShape(ZeVector3{0.5f, 0.5f, 0.5f});
        for (int i = 0; i < kEntities; ++i) {
            auto* body = new RigidBody(0.0f, shape, EntityPlace(i), ZeVector3{0.0f, 0.0f, 0.0f});
            body->SetCollisionGroup(kCategories[i % 5]);
            body->SetCollisionMask(0x2000000);
            DynamicsWorldAddBody(body);
            // Kept so that the destructor can take each body out of the world and release it.
            boxes.push_back(body);
        }
        run = std::make_unique<track_testing::RunFixture>();
        run->Add(track_testing::MakePiece(ArcPoints()));
        run->Build();
        runner = new Character(false, 0, ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, ZeQuaternion{0.0f, 0.0f, 0.0f, 1.0f});
        tracker = new CharacterTracker(runner);
        runner->tracker = tracker;
        runner->trackerCreated = 1;
        runner->introRun = 0;
        // In units per second: at 60 frames a second, 35 gives the step of about 0.583 that
        // PlainRun uses.
        runner->currentSpeed = 35.0f;
    }
    // The order matters: the bodies leave the world and the removals are flushed while the shape
    // and the world still exist, and the world goes after the task system and the track fixture.
    ~GameRun() {
        runner->Release();
        for (RigidBody* b : boxes) {
            DynamicsWorldRemoveBody(b);
            b->Release();
        }
        DynamicsWorldFlushRemovals();
        shape->Release();
        system.reset();
        run.reset();
        delete world;
        ScriptMgr_Exit();
        FrameTimer_Exit();
    }
    // The tracker and speed steps of the runner's frame, then its contact sweep.
    void Frame() {
        // The benchmark loop outlasts the piece: at a steady 35 units per second, 200 units take
        // about 343 frames. Testing before Advance puts an ended tracker back at the start before
        // it moves again.
        if (tracker->IsEnded()) {
            tracker->RestartAtRunStart();
        }
        tracker->Advance();
        runner->UpdateSpeed();
        // Saved before position is overwritten; the other way round both would hold the new point
        // and the frame's move would be lost.
        runner->prevPosition = runner->position;
        runner->position = tracker->GetPosition();
        runner->SweepContacts();
    }

    PhysicsWorld* world = nullptr;
    std::unique_ptr<RvTaskSystem> system;
    RvTask* root = nullptr;
    BoxShape* shape = nullptr;
    std::vector<RigidBody*> boxes;
    std::unique_ptr<track_testing::RunFixture> run;
    Character* runner = nullptr;
    CharacterTracker* tracker = nullptr;
};

btTransform At(const btVector3& p) { return btTransform(btQuaternion::getIdentity(), p); }

// The baseline: Bullet alone, with the same box places, groups and mask as GameRun but no tracker
// or speed model, moving straight along z at a fixed step.
class PlainRun {
public:
    PlainRun() : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        for (int i = 0; i < kEntities; ++i) {
            const ZeVector3 p = EntityPlace(i);
            // The body keeps a plain pointer to its motion state, so each state is a separate heap
            // object that stays put when the vector grows.
            motions.emplace_back(new btDefaultMotionState(At(btVector3(p.x, p.y, p.z))));
            // Zero mass makes the body static, so no inertia has to be worked out; all the bodies
            // share one box shape.
            bodies.emplace_back(
                new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(0.0f, motions.back().get(), &box)));
            world.addRigidBody(bodies.back().get(), int(kCategories[i % 5]), 0x2000000);
        }
    }
    // The bodies are declared after the world and so are destroyed before it; without this loop
    // the world would be left holding dangling pointers.
    ~PlainRun() {
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
    }
    // Five sphere casts along the frame's move and the two vertical rays.
    bool Frame() {
        const float step = 35.0f / 60.0f;
        // Wraps at the piece's end: 199.8 + 0.583 becomes about 0.383. The start point is taken
        // back from the wrapped z, here about -0.2, so the sweep keeps its full length.
        z = std::fmod(z + step, kPieceLength);
        const btVector3 from(0.0f, 0.56f, z - step);
        const btVector3 to(0.0f, 0.56f, z);
        bool hit = false;
        // The first four masks each pick one box group. The last works out to 0x98808000, which
        // holds the fifth group's bit, 0x80000000, and none of the other four.
        static const int kMasks[5] = {0x40000000, 0x20000000, 0x1000000, 0x4000000, int(0xFD808000u & 0x9AFFFFFFu)};
        for (int mask : kMasks) {
            // Made anew for each mask, since the callback keeps the closest hit fraction and would
            // cut the next cast short.
            btCollisionWorld::ClosestConvexResultCallback cast(from, to);
            // Bullet tests a pair both ways: the cast's mask must hold the box's group, and the
            // box's mask, 0x2000000, must hold the cast's group.
            cast.m_collisionFilterGroup = 0x2000000;
            cast.m_collisionFilterMask = mask;
            world.convexSweepTest(&sphere, At(from), At(to), cast);
            // The sweep has already run by this point, so the short-circuit skips no query after a
            // hit.
            hit = hit || cast.hasHit();
        }
        const btVector3 p(0.0f, 0.0f, z);
        // Spans y from -7.1 to 1.4; the second ray mirrors it, from 7.1 down to -1.4.
        btCollisionWorld::ClosestRayResultCallback up(p - btVector3(0, 7.1f, 0), p + btVector3(0, 1.4f, 0));
        up.m_collisionFilterMask = 0x40000000;
        world.rayTest(up.m_rayFromWorld, up.m_rayToWorld, up);
        btCollisionWorld::ClosestRayResultCallback down(p + btVector3(0, 7.1f, 0), p - btVector3(0, 1.4f, 0));
        down.m_collisionFilterMask = 0x40000000;
        world.rayTest(down.m_rayFromWorld, down.m_rayToWorld, down);
        return hit || up.hasHit() || down.hasHit();
    }

private:
    // Declaration order is construction order: the world takes pointers to the four objects above
    // it, so they must be built before it and outlive it.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    // Half extents, so a box is 1 unit wide and, centred at y = 0.5, stands on y = 0.
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    // Swept at height 0.56, it spans y from 0.10 to 1.02 and x from -0.46 to 0.46, well short of
    // the boxes' inner faces at 4.5.
    btSphereShape sphere{0.46f};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    float z = 0.0f;
};

void BM_RunnerFrame_Game(benchmark::State& state) {
    // Built outside the loop, so that setting up the world and track is not timed.
    GameRun run;
    for (auto _ : state) {
        run.Frame();
        benchmark::DoNotOptimize(run.runner->position);
    }
}

void BM_RunnerFrame_Plain(benchmark::State& state) {
    PlainRun run;
    for (auto _ : state) {
        // Using the returned hit flag keeps the compiler from dropping the queries.
        benchmark::DoNotOptimize(run.Frame());
    }
}

BENCHMARK(BM_RunnerFrame_Game)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunnerFrame_Plain)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        // The names must match the benchmark functions registered above, as results are looked up
        // by them.
        reporter.PrintRatio("runner frame", "BM_RunnerFrame_Game", "BM_RunnerFrame_Plain");
        double game = 0.0;
        if (reporter.Seconds("BM_RunnerFrame_Game", &game)) {
            // Seconds to milliseconds, then to a share of the frame: 0.0001 s prints as 0.100 ms
            // and 0.60%.
            std::printf("%srunner frame %.3f ms (%.2f%% of the 16.683 ms frame at 59.94 Hz)\n",
                        reporter.BriefMark(), game * 1e3, game * 1e3 / 16.683 * 100.0);
        }
    });
}
