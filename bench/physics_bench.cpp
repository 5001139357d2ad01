// One world step of a run's bodies through the game's physics world, against plain physics
// library stepping of the same shapes and bodies: a track mesh of about 3,000 triangles, 250
// static track-entity boxes and spheres, the runner's kinematic capsule moved along the track
// every frame, and 30 falling fragments respawned as they come to rest. A second pair compares
// the runner's per-frame queries (two rays and one sphere cast) with the library's own queries.
#include "bench_ratio.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/pause_mgr.h"
#include "scene/col_mesh_writer.h"
#include "scene/collision_shape.h"
#include "scene/dynamics_world.h"
#include "scene/rigid_body.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kSegments = 300;  // 10 triangles each: 3,000
constexpr float kSegmentLength = 2.0f;
constexpr int kEntities = 250;
constexpr int kFragments = 30;
// 300 segments of 2 units make 600.
constexpr float kTrackLength = kSegments * kSegmentLength;

ZeVector3 V(float x, float y, float z) { return ZeVector3{x, y, z}; }

// Builds a gently waving floor of three lanes with a wall 2 units high on either side, running
// towards negative z. A segment has 3 * 2 floor and 2 * 2 wall triangles, which gives the 10.
// Heights depend on z alone, so the far edge of one segment meets the near edge of the next
// without a gap.
std::vector<uint8_t> TrackMesh() {
    ColMeshWriter writer;
    // The order of the two groups matters: the floor goes to index 0 and the walls to index 1
    // below. Their bits together are the 0x808000 used for the track's shape and body.
    writer.AddGroup(0x8000);
    writer.AddGroup(0x800000);
    for (int s = 0; s < kSegments; ++s) {
        const float z0 = -kSegmentLength * s, z1 = z0 - kSegmentLength;
        const float y0 = 0.3f * std::sin(z0 * 0.05f), y1 = 0.3f * std::sin(z1 * 0.05f);
        for (int lane = 0; lane < 3; ++lane) {
            // The lanes span -3 to -1, -1 to 1 and 1 to 3, so the outer edges lie on the walls.
            const float x0 = -3.0f + 2.0f * lane, x1 = x0 + 2.0f;
            writer.AddTriangle(writer.Groups()[0], V(x0, y0, z0), V(x1, y0, z0), V(x1, y1, z1));
            writer.AddTriangle(writer.Groups()[0], V(x0, y0, z0), V(x1, y1, z1), V(x0, y1, z1));
        }
        for (const float x : {-3.0f, 3.0f}) {
            writer.AddTriangle(writer.Groups()[1], V(x, y0, z0), V(x, y1, z1), V(x, y1 + 2, z1));
            writer.AddTriangle(writer.Groups()[1], V(x, y0, z0), V(x, y1 + 2, z1), V(x, y0 + 2, z0));
        }
    }
    return writer.Build();
}

btTransform At(float x, float y, float z) { return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z)); }

// The shapes both worlds share.
struct Shapes {
    // Holds one reference to each shape until the destructor releases it. The benchmarks declare
    // Shapes ahead of the run, so it is destroyed after the world that uses it.
    Shapes() {
        const std::vector<uint8_t> bytes = TrackMesh();
        track = new PolygonsShape(bytes.data(), bytes.size(), 0x808000, "bench_track.col");
        box = new BoxShape(V(0.5f, 0.5f, 0.5f));
        sphere = new SphereShape(0.4f);
        capsule = new CapsuleShape(0.36f, 1.12f);
        fragment = new BoxShape(V(0.2f, 0.1f, 0.15f));
    }
    ~Shapes() {
        track->Release();
        box->Release();
        sphere->Release();
        capsule->Release();
        fragment->Release();
    }
    PolygonsShape* track;
    BoxShape* box;
    SphereShape* sphere;
    CapsuleShape* capsule;
    BoxShape* fragment;
};

// Entities cycle through the three lane centres at a spacing of 2.4: i = 4 lands at x = 0, z =
// -9.6. The last one, i = 249, is at z = -597.6, still on the track.
btTransform EntityPlace(int i) { return At(-2.0f + 2.0f * (i % 3), 0.6f, -2.4f * i); }
// Spreads the fragments over x from -2 to 1.77, inside the walls, with the generation shifting
// them along the track in seven steps of 3 units. For i = 7 and generation 9 the place is x =
// -1.09, y = 3.4, z = -10 - 4.9 - 6 = -20.9.
btTransform FragmentPlace(int i, int generation) {
    return At(-2.0f + 0.13f * i, 3.0f + 0.2f * (i % 5), -10.0f - 0.7f * i - 3.0f * (generation % 7));
}
// Advances 0.25 units a frame and jumps back to the start after 600 / 0.25 = 2400 frames.
btTransform RunnerPlace(int frame) {
    return At(0.0f, 1.0f, -std::fmod(static_cast<float>(frame) * 0.25f, kTrackLength));
}

// Respawns a fragment that came to rest or fell off.
bool AtRest(const btRigidBody* b) {
    // length2 is the squared speed, so 1e-4 stands for 0.01 units per second. This catches a
    // fragment lying almost still before the library has put it to sleep.
    return b->getActivationState() == ISLAND_SLEEPING || b->getWorldTransform().getOrigin().y() < -10.0f ||
           b->getLinearVelocity().length2() < 1e-4f;
}

class GameRun {
public:
    // Sets the frame timer to 60 frames per second, matching the 1/60 second step that PlainRun
    // passes to its world.
    explicit GameRun(Shapes* shapes) {
        PauseMgr_Reset();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        world = new PhysicsWorld();
        // The track has to be added first: the end of this constructor finds it as the front body
        // and widens its mask from 0x7000000 to 0x17000000, adding the fragments' group
        // 0x10000000.
        Add(new RigidBody(0.0f, shapes->track, V(0, 0, 0), V(0, 0, 0)), 0x808000, 0x7000000);
        for (int i = 0; i < kEntities; ++i) {
            ZeMatrix m;
            MatFromPhysics(&m, EntityPlace(i));
            // Even entities are boxes and odd ones spheres. The cast gives both branches of the
            // conditional a common pointer type.
            Add(new RigidBody(0.0f, i % 2 ? static_cast<CollisionShape*>(shapes->sphere) : shapes->box, m), 0x4000000,
                0x2000000);
        }
        ZeMatrix m;
        MatFromPhysics(&m, RunnerPlace(0));
        runner = new RigidBody(0.0f, shapes->capsule, m);
        btRigidBody* b = runner->GetPhysicsBody();
        // The body has zero mass and is moved by hand, so it is marked kinematic, and deactivation
        // is turned off to keep it from falling asleep.
        b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        b->setActivationState(DISABLE_DEACTIVATION);
        // The mask leaves out 0x2000000, the runner's own group, and takes in the track, the
        // entities and the fragments. runner is assigned before this call because Add compares
        // against it.
        Add(runner, 0x2000000, 0xFD808000);
        for (int i = 0; i < kFragments; ++i) {
            MatFromPhysics(&m, FragmentPlace(i, 0));
            RigidBody* f = new RigidBody(1.0f, shapes->fragment, m);
            // Must come before Add, which releases the reference of a body it finds neither here
            // nor in runner.
            fragments.push_back(f);
            Add(f, 0x10000000, 0x808000);
        }
        // The track takes fragments too.
        world->GetBodies().front()->SetCollisionMask(0x17000000);
    }
    ~GameRun() {
        for (RigidBody* f : fragments) {
            f->Release();
        }
        runner->Release();
        delete world;
        FrameTimer_Exit();
    }
    // Moves the runner before the step so that the world sees its new place, then looks for
    // resting fragments on every 20th frame, three times a second at 60 Hz.
    void Frame() {
        ZeMatrix m;
        MatFromPhysics(&m, RunnerPlace(++frame));
        runner->SetWorldMatrix(m);
        world->Step();
        for (size_t i = 0; i < fragments.size(); ++i) {
            btRigidBody* b = fragments[i]->GetPhysicsBody();
            if (frame % 20 == 0 && AtRest(b)) {
                // The frame number serves as the generation: at frame 40, 40 % 7 = 5 puts the
                // fragment 15 units further along. A sleeping body would hang in the air at its
                // new place, hence the forced activation.
                b->setWorldTransform(FragmentPlace(static_cast<int>(i), frame));
                b->setLinearVelocity(btVector3(0, 0, 0));
                b->activate(true);
            }
        }
    }
    // Looks for the ground below the runner, then for entities ahead of it with a raised ray and a
    // sphere. The second vector of each query is a displacement, not an end point.
    bool Queries() {
        ZeVector3 p;
        runner->GetPosition(&p);
        ContactFilterNotMe ground(0x808000, runner);
        ContactFilterNotMe obstacles(0x4000000, runner);
        Contact out;
        bool any = DynamicsWorldRayTest(p, V(0, -3, 0), &ground, &out);
        // The |= operator does not short-circuit, so all three queries run whatever the earlier
        // ones hit.
        any |= DynamicsWorldRayTest(V(p.x, p.y + 0.5f, p.z), V(0, 0, -4), &obstacles, &out);
        any |= DynamicsWorldSphereCast(p, V(0, 0, -2), 0.36f, &obstacles, &out);
        ++frame;
        // Moves the runner on for the next call, so that successive queries meet different parts
        // of the track without a world step.
        runner->SetPosition(V(0, 1, -std::fmod(frame * 0.25f, kTrackLength)));
        return any;
    }

private:
    // Releases the creator's reference once the body is in the world, except for the runner and
    // the fragments, whose references this class keeps and the destructor drops.
    void Add(RigidBody* body, uint32_t group, uint32_t mask) {
        body->SetCollisionGroup(group);
        body->SetCollisionMask(mask);
        world->AddBody(body);
        if (body != runner && std::find(fragments.begin(), fragments.end(), body) == fragments.end()) {
            body->Release();
        }
    }

    PhysicsWorld* world;
    RigidBody* runner = nullptr;
    std::vector<RigidBody*> fragments;
    int frame = 0;
};

class PlainRun {
public:
    // Gravity is set here by hand, and bodies are added with the library's default collision
    // filters instead of the game's group and mask bits.
    explicit PlainRun(Shapes* shapes)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        world.setGravity(btVector3(0, -20, 0));
        Add(0.0f, shapes->track, At(0, 0, 0));
        for (int i = 0; i < kEntities; ++i) {
            Add(0.0f, i % 2 ? static_cast<CollisionShape*>(shapes->sphere) : shapes->box, EntityPlace(i));
        }
        runner = Add(0.0f, shapes->capsule, RunnerPlace(0));
        runner->setCollisionFlags(runner->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Comes after Add because the library puts a static body to sleep when it is added to the
        // world.
        runner->setActivationState(DISABLE_DEACTIVATION);
        for (int i = 0; i < kFragments; ++i) {
            fragments.push_back(Add(1.0f, shapes->fragment, FragmentPlace(i, 0)));
        }
    }
    // bodies is declared after world and so is destroyed before it; without this loop the world
    // would be left with pointers to deleted bodies during its own destruction.
    ~PlainRun() {
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
    }
    void Frame() {
        // The library reads a kinematic body's place from its motion state during the step, so a
        // transform written straight to the body would be overwritten.
        runner->getMotionState()->setWorldTransform(RunnerPlace(++frame));
        // The time passed in equals the fixed step, so a call makes one substep and the limit of 5
        // is not reached.
        world.stepSimulation(1.0f / 60.0f, 5, 1.0f / 60.0f);
        for (size_t i = 0; i < fragments.size(); ++i) {
            btRigidBody* b = fragments[i];
            if (frame % 20 == 0 && AtRest(b)) {
                b->setWorldTransform(FragmentPlace(static_cast<int>(i), frame));
                b->setLinearVelocity(btVector3(0, 0, 0));
                b->activate(true);
            }
        }
    }
    // Casts the same two rays and one sphere as GameRun::Queries, from the same offsets and over
    // the same distances. All three are done before the hits are combined, so the || at the end
    // saves no work.
    bool Queries() {
        const btVector3 p = runner->getWorldTransform().getOrigin();
        btCollisionWorld::ClosestRayResultCallback down(p, p + btVector3(0, -3, 0));
        world.rayTest(down.m_rayFromWorld, down.m_rayToWorld, down);
        const btVector3 eye = p + btVector3(0, 0.5f, 0);
        btCollisionWorld::ClosestRayResultCallback ahead(eye, eye + btVector3(0, 0, -4));
        world.rayTest(ahead.m_rayFromWorld, ahead.m_rayToWorld, ahead);
        btSphereShape sphere(0.36f);
        btCollisionWorld::ClosestConvexResultCallback cast(p, p + btVector3(0, 0, -2));
        world.convexSweepTest(&sphere, At(p.x(), p.y(), p.z()), At(p.x(), p.y(), p.z() - 2), cast);
        ++frame;
        // No step runs between queries, so the transform is written directly and the motion state
        // is left out.
        runner->getWorldTransform().setOrigin(btVector3(0, 1, -std::fmod(frame * 0.25f, kTrackLength)));
        return down.hasHit() || ahead.hasHit() || cast.hasHit();
    }

private:
    // Zero mass makes a static body for the library, so inertia is computed only for the
    // fragments. The returned pointer stays valid as the vectors grow, because they hold pointers
    // to the bodies and motion states and not the objects themselves.
    btRigidBody* Add(float mass, CollisionShape* shape, const btTransform& t) {
        btVector3 inertia(0, 0, 0);
        if (mass != 0.0f) {
            shape->GetPhysicsShape()->calculateLocalInertia(mass, inertia);
        }
        motions.emplace_back(new btDefaultMotionState(t));
        bodies.emplace_back(new btRigidBody(
            btRigidBody::btRigidBodyConstructionInfo(mass, motions.back().get(), shape->GetPhysicsShape(), inertia)));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    // The order of these members matters: world is built from the four above it, and bodies comes
    // after motions so that the bodies are destroyed before the motion states they point to.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    btRigidBody* runner = nullptr;
    std::vector<btRigidBody*> fragments;
    int frame = 0;
};

void BM_Step_Game(benchmark::State& state) {
    Shapes shapes;
    GameRun run(&shapes);
    for (auto _ : state) {
        run.Frame();
    }
}

void BM_Step_Plain(benchmark::State& state) {
    Shapes shapes;
    PlainRun run(&shapes);
    for (auto _ : state) {
        run.Frame();
    }
}

void BM_Queries_Game(benchmark::State& state) {
    Shapes shapes;
    GameRun run(&shapes);
    // One untimed frame, so that the queries run on a world that has been stepped; the plain
    // version does the same.
    run.Frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.Queries());
    }
}

void BM_Queries_Plain(benchmark::State& state) {
    Shapes shapes;
    PlainRun run(&shapes);
    run.Frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.Queries());
    }
}

BENCHMARK(BM_Step_Game)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Queries_Game)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Queries_Plain)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("world step", "BM_Step_Game", "BM_Step_Plain");
        reporter.PrintRatio("runner queries", "BM_Queries_Game", "BM_Queries_Plain");
        double step = 0.0, queries = 0.0;
        // The sum needs both times, so nothing is printed if either is unavailable. A step of
        // 0.400 ms and queries of 0.017 ms would show as 0.417 / 16.683 = 2.5%.
        if (reporter.Seconds("BM_Step_Game", &step) && reporter.Seconds("BM_Queries_Game", &queries)) {
            std::printf("%sper frame: step %.3f ms, queries %.3f ms (%.1f%% of the 16.683 ms frame)\n",
                        reporter.BriefMark(), step * 1e3, queries * 1e3,
                        (step + queries) * 1e3 / 16.683 * 100.0);
        }
    });
}
