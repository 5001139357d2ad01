// The whole arcade boss fight, end to end: the battle system's phase list over a runner on a long
// straight, the missile phase firing its rockets, then the vulnerable phase's attack with the
// player's strokes pushed through the keyboard frame by frame (the target's arrow key for the two
// direction hits, Enter for the final tap) to the success ending that ends the phase. The strokes
// follow the attack's and the recogniser's states, not fixed frame numbers.
#include "app/data_mgr.h"
#include "sound_support.h"
#include "app/diff_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "bank_folder_support.h"
#include "env_table_support.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_attack.h"
#include "boss/boss_missile.h"
#include "boss/boss_missile_chase.h"
#include "boss/gesture_recognizer.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "cabinet/panel_mgr.h"
#include "kernel/lwk_registry.h"
#include "kx/kx_g20/sgl_kx_object.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "rovane/rv_task.h"
#include "scene/dynamics_world.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "score_test_support.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "track/obstacle_mgr.h"
#include "track/testing/track_fixture.h"
#include "ui/ui_mgr.h"

#include "input_support.h"

#include "zerith/ze_env.h"
#include "zerith/ze_scalar.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace track_testing;

constexpr int kArcadePlay = 1;
constexpr int kAttractVolumeOffset = 28;

SDL_Scancode ArrowOf(int32_t direction) {
    switch (direction) {
    case kGestureUp:
        return SDL_SCANCODE_UP;
    case kGestureDown:
        return SDL_SCANCODE_DOWN;
    case kGestureLeft:
        return SDL_SCANCODE_LEFT;
    default:
        return SDL_SCANCODE_RIGHT;
    }
}

// An arcade boss stage: the rule scripts, the generated common (0), boss (43) and boss effect (60)
// banks, the effect framework and environment table, a scene, physics, a stage with its track
// object tree, the obstacle manager, the difficulty, UI and panel managers, the keyboard behind
// the input manager, and a runner at 35 units a second on a long straight.
class BossFightEndToEndTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        SetSetting(kGameModeOffset, kArcadePlay);
        SetSetting(kAttractVolumeOffset, 4);
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        savedRandInt_ = ZeRandIntSetState(1);
        for (const char* file : {"config", "common", "difficulty", "score"}) {
            ASSERT_TRUE(ScriptMgr_RunFile((std::string("../fs/script/") + file + ".lua").c_str())) << file;
        }
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        LwkRegisterStandardSpangles();
        LwkRegisterSpangleType(SglKXObjectCreate, SglKXObjectTypeId);
        EnvMgr_Create();
        SoundTest_Init();
        for (int slot = 0; slot < 16; ++slot) {
            g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
            g_pSoundMgr->m_fSeBankVolume[slot] = 1.0f;
        }
        LoadBanks();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&window_);
        OxKeybdServerSetWindow(&window_);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();

        world_ = new PhysicsWorld();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RvTask(system_.get());
        ASSERT_NE(CGameInput_Create(root_), nullptr);
        ASSERT_NE(CPanelMgr_Create(root_), nullptr);
        ASSERT_NE(UIMgr_Create(root_), nullptr);
        ASSERT_NE(DiffMgr_Create(root_), nullptr);
        ASSERT_NE(SceneMgr::Create(root_), nullptr);
        StageMgr::Create(root_);
        StageMgr_ResetStage();
        ObstacleMgr::Create(root_);
        run_ = std::make_unique<RunFixture>();
        run_->AddStraight(100000.0f);
        run_->Build();
        runner_ = new Character(false, 0);
        runner_->hasTracker = 0;
        tracker_ = new CharacterTracker(runner_);
        runner_->tracker = tracker_;
        runner_->trackerCreated = 1;
        runner_->currentSpeed = 35.0f;
        CharacterSetSpeedRate(1.0f);
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
        EventDispatch::AddListener("OnBossBattlePhaseStart", this, &BossFightEndToEndTest::OnPhaseStart, 3);
        EventDispatch::AddListener("OnGestureInput", this, &BossFightEndToEndTest::OnInput, 3);
        EventDispatch::AddListener("BossSpringGestureSuccess", this, &BossFightEndToEndTest::OnSuccess, 3);
        EventDispatch::AddListener("BossSpringGestureFailure", this, &BossFightEndToEndTest::OnFailure, 3);
    }
    void TearDown() override {
        EventDispatch::RemoveOwner(this);
        if (runner_ != nullptr) {
            runner_->tracker = tracker_;
            runner_->Release();
            runner_ = nullptr;
        }
        if (system_) {
            system_->KillAllRoots();
            system_->Sweep();
        }
        system_.reset();
        delete world_;
        run_.reset();
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        envtest::DestroyEnvTable();
        DataMgr_FreeAllAndWait();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        std::filesystem::remove_all(folder_);
        SoundTest_Exit();
        QeSePackage_ClearReceived();
        EventDispatch::Clear();
        PauseMgr_Reset();
        GameSpeed = 1.0f;
        ZeRandIntSetState(savedRandInt_);
        ScoreTest::TearDown();
    }

    void LoadBanks() {
        ASSERT_NO_FATAL_FAILURE(
            banktest::MountTempDataFolder("/tmp/boss_fight_e2e_XXXXXX", folder_));
        ASSERT_NO_FATAL_FAILURE(banktest::LoadGeneratedBanks(folder_, {0, 43, 60}));
    }

    // One frame: the keys go down and the keyboard is read, the runner moves, the task passes run
    // (the scene's among them; the draw pass moves the reticule's marker), then the keys go up again.
    void Frame(const std::vector<SDL_Scancode>& keys) {
        for (SDL_Scancode k : keys)
            inputtest::PushKey(k, true);
        OxKeybdServerTick();
        DevInput_Update();
        tracker_->Advance();
        system_->RunPreUpdate();
        system_->RunUpdate();
        system_->RunDraw();
        system_->RunLateUpdate();
        system_->Sweep();
        for (SDL_Scancode k : keys)
            inputtest::PushKey(k, false);
        if (!keys.empty()) {
            OxKeybdServerTick();
            DevInput_Update();
        }
    }

    // The rockets alive under the chase's missile root.
    int Rockets(BossMissileChase* chase) const {
        int n = 0;
        SceneNode* missileRoot = chase != nullptr ? chase->GetMissileRoot() : nullptr;
        if (missileRoot == nullptr)
            return 0;
        for (const auto& child : missileRoot->GetChildren()) {
            if (child.child == nullptr || child.removed != 0 || child.child->IsDead())
                continue;
            if (dynamic_cast<BossMissile*>(child.child->GetObject()) != nullptr)
                ++n;
        }
        return n;
    }

    void OnPhaseStart(void* arg) {
        const int32_t index = *static_cast<int32_t*>(arg);
        const BossBattlePhase* phase = BossBattleSystem::GetInstance()->GetPhase(index);
        phases.push_back(phase != nullptr ? phase->name : "?");
    }
    void OnInput(void* arg) { inputs.push_back(*static_cast<int32_t*>(arg)); }
    void OnSuccess(void*) { ++successes; }
    void OnFailure(void*) { ++failures; }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::vector<std::string> phases;
    std::vector<int32_t> inputs;
    int successes = 0;
    int failures = 0;

    int window_ = 0;
    uint64_t savedRandInt_ = 0;
    std::string folder_;
    PhysicsWorld* world_ = nullptr;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
    std::unique_ptr<RunFixture> run_;
    Character* runner_ = nullptr;
    CharacterTracker* tracker_ = nullptr;
};

TEST_F(BossFightEndToEndTest, AnArcadeFightRunsItsMissilesAndIsWonByTheRightStrokes) {
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    ASSERT_NE(battle, nullptr);
    // As the boss stage's set-up does: the difficulty's boss stage with its missile set, then the
    // battle's phase list.
    DiffMgr_BuildStage(2);
    battle->Prepare();
    Boss* boss = battle->GetBoss();
    ASSERT_NE(boss, nullptr);
    BossAttack* attack = boss->GetAttack();
    BossMissileChase* chase = boss->GetMissileChase();
    ASSERT_NE(attack, nullptr);
    ASSERT_NE(chase, nullptr);
    BossBattleGestrue* gesture = attack->GetGesture();
    ASSERT_NE(gesture, nullptr);

    // Without a track generator the distance-driven phases get their lengths here: the runner's
    // 35 units a second for the phase's time, the missile phase long enough for all its shots.
    std::vector<std::string> names;
    for (BossBattlePhase& phase : battle->m_phases) {
        names.push_back(phase.name);
        if (!phase.IsDistanceDriven())
            continue;
        float seconds = phase.duration;
        for (const BossMissileStep& step : phase.missileSteps)
            seconds += step.fireDelay + 1.0f;
        phase.trackLength = 35.0f * (seconds + 2.0f);
    }
    const std::vector<std::string> arcade = {
        "Arrive", "Intro", "Attack Missle", "Transition to Vulnerable", "Vulnerable", "Finish"};
    ASSERT_EQ(names, arcade);
    ASSERT_FALSE(battle->GetPhase(2)->missileSteps.empty());

    battle->Enable();
    EventDispatch::GenerateEventNoArg("OnSpringEnd"); // the runner has landed on the boss stage
    ASSERT_TRUE(battle->IsRunning());

    int mostRockets = 0;
    bool begun = false;
    bool ended = false;
    int answered[3] = {0, 0, 0};
    int32_t vulnerable = -1;
    for (int frame = 0; frame < 20000 && !ended; ++frame) {
        BossBattlePhase* phase = battle->GetCurrentPhase();
        ASSERT_NE(phase, nullptr) << "the battle ended before the attack did";
        if (phase->kind == 8 && !begun) {
            // The runner's spring up to the boss begins the attack.
            vulnerable = battle->GetPhaseIndex();
            runner_->SpringStart();
            begun = true;
        }
        std::vector<SDL_Scancode> keys;
        const int32_t hit = attack->GetHitIndex();
        if (begun && gesture->GetState() == 3 && attack->IsGestureOpen() && gesture->IsInputTaken() == 0 &&
            hit >= 0 && hit < 3) {
            if (hit < 2) {
                keys.push_back(ArrowOf(gesture->GetTarget())); // once the roulette has stopped
            } else if (gesture->GetTapCooldown() > 1.0f || attack->IsReticleOnTarget()) {
                // Every frame of the cooldown, whose taps do not count, then once the reticule's
                // marker is in the centre zone.
                keys.push_back(SDL_SCANCODE_RETURN);
            }
            if (!keys.empty()) ++answered[hit];
        }
        Frame(keys);
        mostRockets = std::max(mostRockets, Rockets(chase));
        ended = begun && attack->GetAttackState() == -1;
    }
    ASSERT_TRUE(ended) << "attack state " << attack->GetAttackState() << ", hit state "
                       << attack->GetHitState();

    // The missile phase fired, and the transition cleared its rockets.
    EXPECT_GT(mostRockets, 0);
    EXPECT_EQ(Rockets(chase), 0);
    // Each phase started in order up to the one after the attack: the attack's end moved the
    // battle on.
    EXPECT_EQ(phases, arcade);
    ASSERT_NE(battle->GetCurrentPhase(), nullptr);
    EXPECT_EQ(battle->GetPhaseIndex(), vulnerable + 1);
    EXPECT_EQ(battle->GetCurrentPhase()->name, "Finish");
    // Three right answers: two directions and the tap, the tap after its cooldown's presses.
    EXPECT_EQ(inputs, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(answered[0], 1);
    EXPECT_EQ(answered[1], 1);
    EXPECT_GT(answered[2], 1);
    EXPECT_EQ(failures, 0);
    const std::string text = m_capture.Text();
    EXPECT_NE(text.find("Boss end success!!"), std::string::npos);
    EXPECT_EQ(text.find("Boss end fail!!"), std::string::npos);
    EXPECT_FLOAT_EQ(GameSpeed, 1.0f);
}

} // namespace
