// The hazards' world for tests: a runner on the score task's test clock (runnerhit_support.h), a
// physics world, a scene with its root, a stage manager with a fresh track object tree, the
// background manager with one part node of model id kPiece, the four entity managers and a
// straight run of three 100-unit pieces. Scene passes and frames are run by hand. Main thread
// only.
#pragma once

#include "runnerhit_support.h"
#include "runner/char_ball.h"
#include "scene_entity_support.h"

#include "app/game_mgr.h"
#include "app/stage_mgr.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/dynamics_world.h"
#include "scene/obstacle_fragment.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/enemy.h"
#include "track/enemy_mgr.h"
#include "track/obstacle.h"
#include "track/obstacle_mgr.h"
#include "track/powerup_capsule.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"
#include "track/track_info.h"
#include "track/track_object.h"

#include "zerith/ze_container.h"
#include "zerith/ze_scalar.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>
#include <vector>

namespace hazards_test {

using namespace runnerhit_test;

class HazardTest : public RunnerHitTest {
protected:
    static constexpr int32_t kPiece = 7;

    void SetUp() override {
        // Fixed random states for the variant and debris draws; the others' states come back.
        savedRandFloat = ZeRandFloatSetState(1);
        savedRandInt = ZeRandIntSetState(1);
        RunnerHitTest::SetUp();
        world = new PhysicsWorld();
        sys = std::make_unique<RvTaskSystem>();
        root = new RvTask(sys.get());
        SceneMgr::Create(root);
        ASSERT_NE(SceneGetRootNode(), nullptr);
        StageMgr::Create(root);
        StageMgr_ResetStage();
        ASSERT_NE(StageMgr_GetTrackInfo(), nullptr);
        CBackgroundMgr::Create(root);
        ASSERT_NE(g_pBackgroundMgr, nullptr);
        part = AddPart(kPiece);
        ObstacleMgr::Create(root);
        EnemyMgr::Create(root);
        PowerupMgr::Create(root);
        ObjMgr::Create(root);
        run = std::make_unique<RunFixture>();
        for (int i = 0; i < 3; ++i) run->AddStraight(100.0f);
        run->Build();
        for (int i = 0; i < 3; ++i) TrackGetPiece(i)->modelId = kPiece;
        GiveTracker();
    }
    void TearDown() override {
        if (g_pStageMgr != nullptr) g_pStageMgr->currentPhase = nullptr;
        if (inScene && runner != nullptr) {
            runner->Release();  // the scene's node holds the rest
            runner = nullptr;
        }
        sys.reset();
        delete world;
        world = nullptr;
        for (ZeMotion* m : motions) {
            if (m->Release()) delete m;
        }
        motions.clear();
        RunnerHitTest::TearDown();
        ZeRandFloatSetState(savedRandFloat);
        ZeRandIntSetState(savedRandInt);
    }

    void GiveTracker() {
        runner->hasTracker = 0;
        runner->tracker = new CharacterTracker(runner);
        runner->trackerCreated = 1;
        CharacterSetSpeedRate(1.0f);
    }
    // Replaces the runner by one built in the scene (with its body node and ball form).
    void RunnerInScene() {
        if (inScene) {
            runner->Release();
        } else {
            runner->Release();
            inScene = true;
        }
        runner = new Character(false, 0, ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, ZeQuaternion{0.0f, 0.0f, 0.0f, 1.0f});
        GiveTracker();
        ASSERT_NE(runner->ball, nullptr);
    }
    // The runner's run distance.
    // (The runner answers from its stand-in figures: no tracker of its own from then on.)
    void RunnerAt(float d) {
        delete runner->tracker;
        runner->tracker = nullptr;
        runner->hasTracker = 1;
        runner->runDistance = d;
        ASSERT_NEAR(CharacterGetRunDistance(), d, 1e-3f);
    }
    static int Cue(int cue) { return cue & 0xFFFF; }  // the index a request carries

    // A part node of the background manager under the scene root for the model id.
    static SceneNode* AddPart(int32_t id, const ZeMatrix* matrix = nullptr) {
        auto* ground = new CGround(id, nullptr);
        auto* node = new SceneNode();
        node->InitWithMatrix(SceneGetRootNode(), matrix);
        node->AttachObject(ground);
        g_pBackgroundMgr->m_parts.push_back({ground, node});
        return node;
    }
    // A request on the first piece at run distance d (lane as given, tracker on that lane).
    static TemplateCellItem Cell(int32_t lane, float d, int32_t direction = 0) {
        TemplateCellItem item;
        item.lane = lane;
        item.direction = direction;
        item.tracker.InitOnPiece(TrackGetPiece(0));
        item.tracker.SetLane(lane);
        item.tracker.Move(d);
        return item;
    }
    // The live objects of type T directly under the node.
    template <typename T> static std::vector<T*> Under(SceneNode* node) {
        std::vector<T*> out;
        for (const auto& child : node->GetChildren()) {
            if (child.child == nullptr || child.removed != 0 || child.child->IsDead()) continue;
            if (T* t = dynamic_cast<T*>(child.child->GetObject())) out.push_back(t);
        }
        return out;
    }
    static int LiveChildren(SceneNode* node) { return int(node->GetLiveChildCount()); }
    // Entries of the tree between the distances.
    static std::vector<TrackObjectHit> Entries(float from = -1000.0f, float to = 1000.0f) {
        std::vector<TrackObjectHit> all;
        for (int32_t lane = -1; lane < 3; ++lane) {
            std::vector<TrackObjectHit> hits;
            StageMgr_GetTrackInfo()->FindObjectsInRange(&hits, from, to, -1, lane);
            all.insert(all.end(), hits.begin(), hits.end());
        }
        for (TrackObjectHit& h : all) h.ResetRef();
        return all;
    }
    static void EnableCollision(int32_t id) { EventDispatch::GenerateEvent("OnEnableTrackCollision", &id); }
    static void ScenePasses() {
        SceneGetRootNode()->Update();
        SceneGetRootNode()->PostUpdate();
    }
    // A motion of `length` frames from frame 0, kept until the test ends.
    ZeMotion* Motion(float length) {
        const entitytest::Bytes file = entitytest::LineMotion(0, 0.0f, 1.0f, 0.0f, length);
        motions.push_back(new ZeMotion(file.data(), file.size()));
        return motions.back();
    }
    static ZeVector3 Velocity(RigidBody* body) {
        const btVector3 v = body->GetPhysicsBody()->getLinearVelocity();
        return ZeVector3{v.x(), v.y(), v.z()};
    }

    PhysicsWorld* world = nullptr;
    std::unique_ptr<RvTaskSystem> sys;
    RvTask* root = nullptr;
    SceneNode* part = nullptr;
    std::vector<ZeMotion*> motions;
    bool inScene = false;
    uint64_t savedRandFloat = 0;
    uint64_t savedRandInt = 0;
};

} // namespace hazards_test
