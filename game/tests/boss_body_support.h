// The boss's body on the recording device at a fixed 60 Hz frame delta: the generated boss and
// common banks loaded, a scene, a runner on a long straight, and a battle system whose boss has
// its controllers. Frame() runs the boss's movement and animation updates, then the scene passes.
#pragma once

#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/boss_move.h"
#include "boss/boss_object.h"
#include "oxmere/ox_fileserver.h"
#include "bank_folder_support.h"
#include "oxmere_testing/capture.h"
#include "render_test_support.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "rovane/rv_task.h"
#include "sample_boss.h"
#include "scene/entity_obj.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "script_test_support.h"
#include "track/spline_tracker.h"
#include "track/testing/track_fixture.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scene_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace boss_body_test {

using namespace track_testing;

class BossRoot : public RvTask {
public:
    explicit BossRoot(RvTaskSystem* system) : RvTask(system) {}
};

class BossBodyTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        PauseMgr_Reset();
        LoadBanks();
        system = std::make_unique<RvTaskSystem>();
        root = new BossRoot(system.get());
        ASSERT_NE(SceneMgr::Create(root), nullptr);
        run = std::make_unique<RunFixture>();
        run->AddStraight(100000.0f);
        run->Build();
        runner = new Character(false, 0);
        runner->hasTracker = 0;
        tracker = new CharacterTracker(runner);
        runner->tracker = tracker;
        runner->trackerCreated = 1;
        runner->currentSpeed = 35.0f;
        battle = BossBattleSystem::Create(root);
        ASSERT_NE(battle, nullptr);
    }
    void TearDown() override {
        if (runner != nullptr) {
            runner->tracker = tracker;
            runner->Release();
        }
        runner = nullptr;
        tracker = nullptr;
        if (system) {
            system->KillAllRoots();
            system->Sweep();
        }
        system.reset();
        run.reset();
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        std::filesystem::remove_all(folder);
        EventDispatch::Clear();
        PauseMgr_Reset();
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }

    // The generated boss bank (43) and common bank (0), loaded under their own numbers.
    void LoadBanks() {
        ASSERT_NO_FATAL_FAILURE(banktest::MountTempDataFolder("/tmp/boss_body_XXXXXX", folder));
        JobMgr_Init();
        DataMgr_Init();
        ASSERT_NO_FATAL_FAILURE(banktest::LoadGeneratedBanks(folder, {0, kDrovikBank}));
    }

    // The battle's boss with its controllers (as the battle's preparation makes them).
    void MakeBoss(bool controllers = true) {
        battle->m_boss = new Boss(battle);
        boss = battle->m_boss;
        if (controllers) {
            boss->CreateControllers();
        }
        object = boss->GetDrovik();
        ASSERT_NE(object, nullptr);
        move = boss->GetMovementController();
        anim = boss->GetAnimationController();
    }

    // A current phase of that kind (index 2 unless given).
    void SetPhase(int kind, int index = 2) {
        battle->m_phases.assign(size_t(index + 1), BossBattlePhase{});
        battle->m_phases.back().kind = kind;
        battle->m_phaseIndex = index;
    }

    // One frame: the runner's tracker, the boss's movement and animation, then the scene passes.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            if (runner->tracker) {
                tracker->Advance();
            }
            if (move) move->Update();
            if (anim) anim->Update();
            SceneNode* top = SceneGetRootNode();
            top->PreUpdate();
            top->Update();
            top->PostUpdate();
        }
    }

    // The runner answers from its own fields (no tracker) for the frame queries.
    void RunnerStandIn(float advance, bool atEnd) {
        runner->tracker = nullptr;
        runner->hasTracker = 1;
        runner->previousTotal = 100.0f;
        runner->totalDistance = 100.0f + advance;
        runner->atTrackEnd = atEnd ? 1 : 0;
    }

    static BossMoveTarget Target(float x, float y, float z, float duration) {
        BossMoveTarget t;
        t.position = ZeVector3{x, y, z};
        t.duration = duration;
        return t;
    }

    static ZeVector3 TranslationOf(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }
    ZeVector3 BossWorld() const {
        ZeMatrix m;
        boss->GetWorldMatrix(&m);
        return TranslationOf(m);
    }

    oxtest::DebugCapture capture;
    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string folder;
    std::unique_ptr<RvTaskSystem> system;
    RvTask* root = nullptr;
    std::unique_ptr<RunFixture> run;
    Character* runner = nullptr;
    CharacterTracker* tracker = nullptr;
    BossBattleSystem* battle = nullptr;
    Boss* boss = nullptr;
    Drovik* object = nullptr;
    BossMovementController* move = nullptr;
    BossAnimationController* anim = nullptr;
};

inline void ExpectNear3(const ZeVector3& a, const ZeVector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace boss_body_test
