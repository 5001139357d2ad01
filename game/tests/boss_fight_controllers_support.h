// The boss's controllers at work on the recording device at a fixed 60 Hz frame delta: the
// generated common (0), boss (43) and boss effect (60) banks loaded, the game's effect framework
// and environment table, a physics world, a scene, a stage manager with a fresh track object tree,
// the obstacle manager, a runner on a long straight, the score task, the sound manager and a
// battle system whose boss has its controllers. Frame() runs the task passes of the boss's tree.
// Main thread only.
#pragma once

#include "app/data_mgr.h"
#include "sound_support.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "app/stage_mgr.h"
#include "bank_folder_support.h"
#include "env_table_support.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/boss_audio.h"
#include "boss/boss_flyby.h"
#include "boss/boss_missile.h"
#include "boss/boss_missile_chase.h"
#include "boss/boss_move.h"
#include "boss/boss_object.h"
#include "boss/boss_visual.h"
#include "oxmere/ox_fileserver.h"
#include "render/env_mgr.h"
#include "render/fizmotic_forester.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "runner/powerups.h"
#include "rovane/rv_task.h"
#include "scene/dynamics_world.h"
#include "scene/entity_obj.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "score_test_support.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "track/obstacle_mgr.h"
#include "track/spline_tracker.h"
#include "track/testing/track_fixture.h"
#include "track/track_gen.h"
#include "track/track_info.h"

#include "kernel/lwk_registry.h"
#include "kx/kx_g20/sgl_kx_object.h"

#include "zerith/ze_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace boss_controllers_test {

using namespace track_testing;

class BossControllerTest : public ScoreTest {
protected:
    static constexpr int kAttractVolumeOffset = 28;

    void SetUp() override {
        ScoreTest::SetUp();
        SetSetting(kAttractVolumeOffset, 4);  // effects at their full volume outside the game mode
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        savedRandInt = ZeRandIntSetState(1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        framework = true;
        // The spangle types the game registers when its device starts.
        LwkRegisterStandardSpangles();
        LwkRegisterSpangleType(SglKXObjectCreate, SglKXObjectTypeId);
        EnvMgr_Create();
        SoundTest_Init();
        // The cue sheet of each SE bank slot names the slot, so a request tells its bank.
        for (int slot = 0; slot < 16; ++slot) {
            g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
            g_pSoundMgr->m_fSeBankVolume[slot] = 1.0f;
        }
        g_pSoundMgr->m_fEntireApplied = g_pSoundMgr->m_fEntireRequested = 1.0f;
        LoadBanks();
        MakeScore();
        m_score->m_uElapsedMs = 0;
        world = new PhysicsWorld();
        system = std::make_unique<RvTaskSystem>();
        root = new RvTask(system.get());
        ASSERT_NE(SceneMgr::Create(root), nullptr);
        StageMgr::Create(root);
        StageMgr_ResetStage();
        ASSERT_NE(StageMgr_GetTrackInfo(), nullptr);
        ObstacleMgr::Create(root);
        run = std::make_unique<RunFixture>();
        run->AddStraight(100000.0f);
        run->Build();
        runner = new Character(false, 0);
        runner->hasTracker = 0;
        tracker = new CharacterTracker(runner);
        runner->tracker = tracker;
        runner->trackerCreated = 1;
        runner->currentSpeed = 35.0f;
        CharacterSetSpeedRate(1.0f);
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
        battle = BossBattleSystem::Create(root);
        ASSERT_NE(battle, nullptr);
        battle->m_boss = new Boss(battle);
        boss = battle->m_boss;
        boss->CreateControllers();
        visual = boss->GetVisualController();
        audio = boss->GetAudioController();
        chase = boss->GetMissileChase();
        flyBy = boss->GetFlyBy();
        flyOff = boss->GetFlyOff();
        move = boss->GetMovementController();
        anim = boss->GetAnimationController();
        ASSERT_NE(visual, nullptr);
        ASSERT_NE(chase, nullptr);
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
        demoSystem.reset();
        delete world;
        world = nullptr;
        run.reset();
        envtest::DestroyEnvTable();
        DataMgr_FreeAllAndWait();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        if (framework) {
            EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        }
        std::filesystem::remove_all(folder);
        SoundTest_Exit();
        QeSePackage_ClearReceived();
        EventDispatch::Clear();
        PauseMgr_Reset();
        GameSpeed = 1.0f;
        ZeRandIntSetState(savedRandInt);
        ScoreTest::TearDown();
    }

    void LoadBanks() {
        ASSERT_NO_FATAL_FAILURE(banktest::MountTempDataFolder("/tmp/boss_fight_XXXXXX", folder));
        ASSERT_NO_FATAL_FAILURE(
            banktest::LoadGeneratedBanks(folder, {0, kDrovikBank, kBossEffectBank}));
    }

    // A current phase of that kind (index 2 unless given).
    void SetPhase(int kind, int index = 2) {
        battle->m_phases.assign(size_t(index + 1), BossBattlePhase{});
        battle->m_phases.back().kind = kind;
        battle->m_phaseIndex = index;
    }

    // One frame: the runner's tracker, then the task passes of the boss's tree (the scene's
    // passes among them).
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            if (runner->tracker != nullptr) {
                tracker->Advance();
            }
            system->RunPreUpdate();
            system->RunUpdate();
            system->RunLateUpdate();
            system->Sweep();
        }
    }
    // The runner answers from its own fields (no tracker) for the frame queries.
    void RunnerStandIn(float runDistance) {
        runner->tracker = nullptr;
        runner->hasTracker = 1;
        runner->runDistance = runDistance;
        runner->totalDistance = runDistance;
    }

    // Voices requested since the last call.
    static std::vector<int32_t> Voices() {
        std::vector<int32_t> out = SoundTest_StreamStarts(3);
        SoundTest_ClearStreamStarts();
        return out;
    }
    // Sound effects played since the last call: cue id (bank << 16 | cue) and volume.
    struct Played {
        int32_t cue;
        float volume;
    };
    static std::vector<Played> Effects() {
        std::vector<Played> out;
        for (const SoundRequest& r : QeSePackage_Received()) {
            out.push_back(Played{((r.cueSheetId - 100) << 16) | r.cueIndex, r.volume});
        }
        QeSePackage_ClearReceived();
        return out;
    }
    static std::vector<int32_t> EffectCues() {
        std::vector<int32_t> out;
        for (const Played& p : Effects()) out.push_back(p.cue);
        return out;
    }

    // The tree's entries of a kind between the distances, on any lane.
    static std::vector<TrackObjectHit> Entries(int32_t kind, float from = -1.0e6f, float to = 1.0e6f) {
        std::vector<TrackObjectHit> all;
        for (int32_t lane = -1; lane < 3; ++lane) {
            std::vector<TrackObjectHit> hits;
            StageMgr_GetTrackInfo()->FindObjectsInRange(&hits, from, to, kind, lane);
            all.insert(all.end(), hits.begin(), hits.end());
        }
        return all;
    }
    // The rockets under the chase's missile root, in launch order.
    std::vector<BossMissile*> Rockets() const {
        std::vector<BossMissile*> out;
        SceneNode* missileRoot = chase->GetMissileRoot();
        if (missileRoot == nullptr) return out;
        for (const auto& child : missileRoot->GetChildren()) {
            if (child.child == nullptr || child.removed != 0 || child.child->IsDead()) continue;
            if (auto* m = dynamic_cast<BossMissile*>(child.child->GetObject())) out.push_back(m);
        }
        return out;
    }

    static ZeVector3 TranslationOf(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }
    ZeVector3 BossWorld() const {
        ZeMatrix m;
        boss->GetWorldMatrix(&m);
        return TranslationOf(m);
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    bool framework = false;
    std::string folder;
    PhysicsWorld* world = nullptr;
    std::unique_ptr<RvTaskSystem> system;
    std::unique_ptr<RvTaskSystem> demoSystem;
    RvTask* root = nullptr;
    std::unique_ptr<RunFixture> run;
    Character* runner = nullptr;
    CharacterTracker* tracker = nullptr;
    BossBattleSystem* battle = nullptr;
    Boss* boss = nullptr;
    BossVisualController* visual = nullptr;
    BossAudioController* audio = nullptr;
    BossMissileChase* chase = nullptr;
    BossFlyBy* flyBy = nullptr;
    BossFlyOff* flyOff = nullptr;
    BossMovementController* move = nullptr;
    BossAnimationController* anim = nullptr;
    uint64_t savedRandInt = 0;
};

}  // namespace boss_controllers_test
