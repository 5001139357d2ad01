// A boss fight fixture on top of the battle fixture: the backup, difficulty, panel, UI and sound
// managers, device 0's keys pushed through the keyboard server frame by frame, the battle
// prepared and advanced to its vulnerable phase, and a log of the attack's events. Sound effects
// are told apart by giving each bank slot the cue sheet 100 + slot.
#pragma once

#include "app/diff_mgr.h"
#include "sound_support.h"
#include "app/script_mgr.h"
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/camera_animation.h"
#include "boss/boss_attack.h"
#include "boss/gesture_recognizer.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "cabinet/panel_mgr.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "ui/boss_widgets.h"
#include "ui/gesture_widgets.h"
#include "ui/ui_mgr.h"

#include "boss_system_support.h"
#include "input_support.h"
#include "show_gesture_support.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace boss_fight_test {

constexpr int32_t kArcade = 1;
constexpr int32_t kRedemption = 0;

inline SDL_Scancode ScancodeOf(int32_t direction) {
    switch (direction) {
    case kGestureUp: return SDL_SCANCODE_UP;
    case kGestureDown: return SDL_SCANCODE_DOWN;
    case kGestureLeft: return SDL_SCANCODE_LEFT;
    default: return SDL_SCANCODE_RIGHT;
    }
}

// A key of a frame: a direction 0..3 or kEnter.
constexpr int32_t kEnter = 4;
inline SDL_Scancode KeyScancode(int32_t key) { return key == kEnter ? SDL_SCANCODE_RETURN : ScancodeOf(key); }

class BossFightTest : public boss_system_test::BossSystemTest {
protected:
    void SetUp() override {
        BossSystemTest::SetUp();
        BackupMgr_Create(1080, 1920);
        SoundTest_Init();
        for (int slot = 0; slot < 16; ++slot) g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
        ASSERT_NO_FATAL_FAILURE(keys_.Up(root_));
        ASSERT_NE(CPanelMgr_Create(root_), nullptr);
        ASSERT_NE(UIMgr_Create(root_), nullptr);
        AddLogged(std::make_index_sequence<sizeof kLogged / sizeof kLogged[0]>());
        EventDispatch::AddListener("OnGestureInput", this, &BossFightTest::OnInput, 3);
        EventDispatch::AddListener("AttackBossRankSet", this, &BossFightTest::OnRankSet, 3);
        EventDispatch::AddListener("AttackBossRank", this, &BossFightTest::OnRank, 3);
    }
    void TearDown() override {
        KeysUp();
        EventDispatch::RemoveOwner(this);
        BossSystemTest::TearDown();
        keys_.Down();
        SoundTest_Exit();
        BackupMgr_Destroy();
    }

    // The play kind, the redemption options (words 48, 68, 84) and the new redemption attack; then
    // the difficulty manager and the battle prepared with its boss and attack, not yet enabled.
    void PrepareBattle(int32_t mode, bool newAttack, int32_t option48, int32_t option68, int32_t option84) {
        SetPlay(mode, option68);
        SetWord(48, option48);
        SetWord(84, option84);
        ASSERT_TRUE(ScriptMgr_RunString(newAttack ? "USE_NEW_REDEMPTION_ATTACK = true" : "USE_NEW_REDEMPTION_ATTACK = false"));
        ASSERT_NE(DiffMgr_Create(root_), nullptr);
        battle = BossBattleSystem::Create(root_);
        battle->Prepare();
        boss = battle->GetBoss();
        ASSERT_NE(boss, nullptr);
        attack = boss->GetAttack();
        ASSERT_NE(attack, nullptr);
    }

    // The play kind, the redemption options (words 48, 68, 84) and the new redemption attack;
    // then the difficulty manager, the battle at its vulnerable phase and the attack begun.
    void StartFight(int32_t mode, bool newAttack = false, int32_t option48 = 0, int32_t option68 = 1,
                    int32_t option84 = 0) {
        PrepareBattle(mode, newAttack, option48, option68, option84);
        if (HasFatalFailure()) return;
        battle->Enable();
        for (int i = 0; i < 10 && battle->GetCurrentPhase() != nullptr && battle->GetCurrentPhase()->kind != 8; ++i) {
            battle->NextPhase();
        }
        ASSERT_NE(battle->GetCurrentPhase(), nullptr);
        ASSERT_EQ(battle->GetCurrentPhase()->kind, 8);
        ASSERT_TRUE(attack->IsActive());
        vulnerableIndex = battle->GetPhaseIndex();
        gesture = attack->GetGesture();
        ASSERT_NE(gesture, nullptr);
        attack->BeginAttack();
        events.clear();
        inputs.clear();
        rankRecords.clear();
        rankDelays.clear();
        musicEndSeen.clear();
        QeSePackage_ClearReceived();
    }

    // One frame: the keys go down, the keyboard is read, the task passes run, the keys go up.
    void Frame(std::initializer_list<int32_t> keys = {}) {
        for (int32_t k : keys) inputtest::PushKey(KeyScancode(k), true);
        OxKeybdServerTick();
        DevInput_Update();
        RunPasses();
        for (int32_t k : keys) inputtest::PushKey(KeyScancode(k), false);
        if (keys.size() != 0) {
            OxKeybdServerTick();
            DevInput_Update();
        }
    }
    // The task passes, then the boss's two camera animations as the scene pass plays them.
    void RunPasses() {
        system_->RunPreUpdate();
        system_->RunUpdate();
        system_->RunDraw();
        system_->RunLateUpdate();
        if (boss != nullptr && boss->GetAnimationController() != nullptr) {
            if (CameraAnimation* a = boss->GetAnimationController()->GetCameraA()) a->Play();
            if (CameraAnimation* b = boss->GetAnimationController()->GetCameraB()) b->Play();
        }
        ++frames;
    }
    // A key pressed this frame and held down afterwards.
    void FrameHolding(int32_t key) {
        inputtest::PushKey(KeyScancode(key), true);
        held.push_back(key);
        OxKeybdServerTick();
        DevInput_Update();
        RunPasses();
    }
    void KeysUp() {
        for (int32_t k : held) inputtest::PushKey(KeyScancode(k), false);
        if (!held.empty() && g_pDevKeyboard != nullptr) {
            OxKeybdServerTick();
            DevInput_Update();
        }
        held.clear();
    }
    // Frames until `done` holds (at most `limit`); whether it did.
    template <typename F>
    bool RunUntil(F done, int limit = 1200) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    // Frames until the current direction gesture waits for its answer.
    bool RunToAnswer() {
        return RunUntil([this] { return gesture->GetState() == 3 && attack->IsGestureOpen(); });
    }
    // A tap counts: its cooldown is over and the reticule's marker is in the centre zone.
    bool TapOnTarget() const { return gesture->GetTapCooldown() <= 0.0f && attack->IsReticleOnTarget(); }
    // Frames until the attack has ended (attack state -1).
    bool RunToEnd(int limit = 3000) {
        return RunUntil([this] { return attack->GetAttackState() == -1; }, limit);
    }
    bool Seen(const std::string& name) const { return std::find(events.begin(), events.end(), name) != events.end(); }
    int Count(const std::string& name) const {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    // The sound effects played since the last clear, as SE ids.
    static std::vector<int> PlayedSE() {
        std::vector<int> out;
        for (const SoundRequest& r : QeSePackage_Received()) out.push_back(((r.cueSheetId - 100) << 16) | r.cueIndex);
        return out;
    }
    static bool PlayedSE(int cue) {
        const std::vector<int> played = PlayedSE();
        return std::find(played.begin(), played.end(), cue) != played.end();
    }

    static constexpr const char* kLogged[] = {
        "OnGestureDirectionConfirm", "OnBossAttackGestureStart", "OnAttackTheBossHintPrompt",
        "OnGestureWindowTimeOut",    "OnAttackTheBossFailPrompt", "BossSpringGestureSuccess",
        "BossSpringGestureFailure",  "OnBossQTEShow",             "OnBossAttackGestureEndSuccess",
        "OnBossAttackGestureEndFailure"};
    template <size_t... I>
    void AddLogged(std::index_sequence<I...>) {
        (EventDispatch::AddListener(kLogged[I], this, &BossFightTest::OnLogged<I>, 3), ...);
    }
    template <size_t N>
    void OnLogged(void*) {
        events.push_back(kLogged[N]);
    }
    void OnInput(void* arg) {
        inputs.push_back(*static_cast<int32_t*>(arg));
        events.push_back("OnGestureInput");
    }
    void OnRankSet(void* arg) { rankRecords.push_back(*static_cast<AttackBossRankRecord*>(arg)); }
    void OnRank(void* arg) { rankDelays.push_back(*static_cast<float*>(arg)); }

    BossBattleSystem* battle = nullptr;
    Boss* boss = nullptr;
    BossAttack* attack = nullptr;
    BossBattleGestrue* gesture = nullptr;
    int32_t vulnerableIndex = -1;
    int frames = 0;
    std::vector<std::string> events;
    std::vector<int32_t> inputs;
    std::vector<AttackBossRankRecord> rankRecords;
    std::vector<float> rankDelays;
    std::vector<int32_t> held;

private:
    show_gesture_test::GestureKeys keys_;
};

}  // namespace boss_fight_test
