/*
 * Plays one attract demo: a scripted stage run steered by distance, under either the bonus panels
 * or the ranking boards. The constructor picks the demo number and builds the game run, PreUpdate
 * retries Create until the overlay exists, and then Update drives the actions and a small state
 * machine up to the request for the next mode. The demo number and cycle are process-wide, so they
 * carry over from one demo object to the next. Destruction tears down the run first and the
 * overlay's scenes and boards after it.
 */
#include "ui/demo.h"

#include "app/data_mgr.h"
#include "boss/boss_demo.h"
#include "app/delegate.h"
#include "app/frame_timer.h"
#include "app/game_tasks.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "render/env_mgr.h"
#include "render/fog_mgr.h"
#include "render/light_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "scene/scene_mgr.h"
#include "sound/movie_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/logo_title.h"
#include "ui/ranking_board.h"
#include "ui/ui_mgr.h"

#include "zerith/ze_env.h"
#include "zerith/ze_math.h"

#include <new>

namespace {

// Process-wide: the next demo's number, the cycle, the active flag and the live demo.
int32_t g_demoNumber = 0;
int32_t g_demoCycle = 0;
int g_demoActive = 0;
CDemo* g_pDemo = nullptr;

struct ActionStep {
    float distance;
    int32_t action;
};

// Each row is one demo's list of run distances and the input command given there, read in order by
// NextAction.
constexpr ActionStep kActions[CDemo::kDemoCount][CDemo::kActionSteps] = {
    {{80, 2}, {100, 2}, {258, 3}, {300, 4}, {305, 4}, {445, 1}},
    {{80, 2}, {90, 3}, {522, 1}, {540, 2}, {545, 1}, {425, 1}},
    {{80, 2}, {280, 1}, {365, 1}, {370, 3}, {370, 3}, {400, 1}},
};

constexpr const char* kScripts[CDemo::kDemoCount] = {"StageDemo00", "StageDemo01", "StageDemo02"};

// Bank 69: the crop table and its texture, the panels' scenes and the digit scene.
constexpr int kCropsEntry = 6;
constexpr int kCropsTextureEntry = 7;
constexpr int kPanelEntries[CDemo::kPanelCount] = {2, 4, 0};
constexpr int kDigitEntry = 3;
constexpr int32_t kDepth = 2000;
constexpr int32_t kFrontDepth = 2002; // the third panel
constexpr int32_t kDigitMotion = 2;

constexpr float kBoardTimes[CDemo::kBoardCount] = {60.0f, 336.0f, 618.0f};
constexpr int kSceneStartedSignal = 5;
constexpr float kSceneNearPlane = 0.1f;
constexpr int32_t kMusicFadeFrames = 60;

constexpr float kDigitLeadShift = -105.0f;
constexpr float kDigitStep = -215.0f;

// Adding and removing both build the delegate here, so that the removal names the same object and
// method as the registration.
K::UTILITY::Delegate1<int, void> SignalListener(CDemo* demo) {
    return K::UTILITY::Delegate1<int, void>(demo, &CDemo::OnScriptSignal);
}

uint32_t ClampedBonus() {
    uint32_t value = BackupMgr_GetBonusValue();
    const uint32_t low = static_cast<uint32_t>(BackupMgr_GetBonusRangeLow());
    const uint32_t high = static_cast<uint32_t>(BackupMgr_GetBonusRangeHigh());
    // The upper limit is applied last, so it wins if the range is reversed: with low 100 and high
    // 50, a value of 70 becomes 100 and then 50.
    if (value < low) value = low;
    if (value > high) value = high;
    return value;
}

void StartPlayer(CTsPlayer& player, CTsTextureCrops* crops, Tessaly::CScene* scene, int32_t depth) {
    player.Start(crops, scene, false, 1.0f, depth);
    player.SetMotion(0);
    player.SetFrame(0.0f);
}

// The players' advance of the overlay: Update then Evaluate.
void Tick(CTsPlayer& player) {
    player.Update(1.0f);
    player.Evaluate(false);
}

} // namespace

void Attract_SilenceEffects() {
    for (int32_t handle = 1; handle <= 15; ++handle) {
        SoundMgr_StopSEHandle(handle);
    }
    for (int32_t bank = 0; bank < 16; ++bank) {
        // One bank keeps its volume; the other banks of the 16 go silent.
        if (bank != kAttractKeptSEBank) {
            SoundMgr_SetSEBankVolume(0.0f, bank);
        }
    }
}

void Attract_BuildGameRun(RvTask* owner) {
    CreditMgr_SetAttractMode(1);
    CreateGameTasks(owner);
    UIMgr_CreateGameUI();
    LightMgr_ResetLight(0, 0);
    LightMgr_ResetLight(0, 1);
    PlayerMgrPrepareForPlay();
    FogMgr_SetFogEnable(0);
    LightMgr_SetEnvColor0(0.1f, 0.4f, 0.6f, 0.0f);
    LightMgr_SetEnvColor1(0.5f, 0.7f, 1.0f, 4.0f, 0.0f);
    // During a ticket fault the panel is left showing what it has.
    if (!TicketQueue_HasFault()) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
    }
}

// m_demoNumber is taken before the body advances the shared number, so this demo plays the old
// value and the next object gets the following one.
CDemo::CDemo(RvTask* parent) : RvTask(parent), m_demoNumber(g_demoNumber), m_bFull(true) {
    g_pDemo = this;
    SoundMgr_StopAll(1);
    EnvMgr_SetCurrentEnv(ENV_ID_Game);
    g_demoNumber = (g_demoNumber + 1) % kDemoCount;
    g_demoCycle = (g_demoCycle + 1) % kCycleLength;
    g_demoActive = 1;
    Attract_BuildGameRun(this);
}

// Advances the same counters but builds no game run and turns the task passes off.
CDemo::CDemo(RvTaskSystem* system) : RvTask(system), m_demoNumber(g_demoNumber) {
    g_pDemo = this;
    g_demoNumber = (g_demoNumber + 1) % kDemoCount;
    g_demoCycle = (g_demoCycle + 1) % kCycleLength;
    g_demoActive = 1;
    DisableAllPasses();
}

CDemo::~CDemo() {
    // Only the full constructor built a game run, so only then is there one to take down.
    if (m_bFull) {
        SofdecMgr_Stop();
        if (SceneMgr_Get() != nullptr) {
            SceneReset();
        }
        // The listener holds a pointer to this demo, so it must be gone before the object is.
        ScriptMgr_RemoveSignalListener(SignalListener(this));
        ScriptMgr_Reset();
        UIMgr_DestroyGameUI();
        NotifyChildrenBeforeDelete();
    }
    for (Tessaly::CScene*& scene : m_pPanelScenes) {
        delete scene;
        scene = nullptr;
    }
    for (Tessaly::CScene*& scene : m_pDigitScenes) {
        delete scene;
        scene = nullptr;
    }
    delete m_pCrops;
    m_pCrops = nullptr;
    for (CUIRankingBoard*& board : m_pBoards) {
        delete board;
        board = nullptr;
    }
    // Leaves the pointer alone when a newer demo has already taken it.
    if (g_pDemo == this) {
        g_pDemo = nullptr;
    }
    g_demoActive = 0;
}

// Returns the action that is due, or 0. A step is taken when the run has reached its distance and
// that distance lies beyond the point where the last step was taken. With the last step taken at
// 81.5, a step at 100 fires at 100.2, which becomes the new last distance. Otherwise step and last
// distance stay unchanged, so the same step is tested again on the next call.
int32_t CDemo::NextAction(int32_t demo, int32_t* step, float* lastDistance, float distance) {
    if (demo < 0 || demo >= kDemoCount || *step < 0 || *step >= kActionSteps) {
        return 0;
    }
    const ActionStep& row = kActions[demo][*step];
    if (distance < row.distance || !(row.distance > *lastDistance)) {
        return 0;
    }
    ++*step;
    *lastDistance = distance;
    return row.action;
}

const char* CDemo::ScriptName(int32_t demo) {
    return (demo >= 0 && demo < kDemoCount) ? kScripts[demo] : nullptr;
}

// Tries again on each pass until Create succeeds and sets the created flag.
void CDemo::PreUpdate() {
    if (!IsCreated()) {
        Create();
    }
}

bool CDemo::Create() {
    if (BackupMgr_GetGameMode() == 0) {
        // The wait comes before anything is allocated, so a failed attempt leaves nothing behind
        // for the retry.
        if (!DataMgr_IsBankLoaded(kBank)) {
            return false;
        }
        m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kBank, kCropsEntry));
        if (m_pCrops != nullptr) {
            m_pCrops->SetTexture(DataMgr_GetBankFile(kBank, kCropsTextureEntry));
        }
        for (int i = 0; i < kPanelCount; ++i) {
            m_pPanelScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, kPanelEntries[i]));
            StartPlayer(m_panels[i], m_pCrops, m_pPanelScenes[i], i == 2 ? kFrontDepth : kDepth);
            // The first two panels go on to motion 1 after their opening motion; the third has no
            // follow-up.
            if (i < 2) {
                m_panels[i].QueueEndMotion(1);
            }
            m_panels[i].Evaluate(true);
        }
        BuildDigits(ClampedBonus());
    } else {
        m_bArcade = true;
        for (int32_t zone = 0; zone < kBoardCount; ++zone) {
            m_pBoards[zone] = new (std::nothrow) CUIRankingBoard(zone);
        }
    }
    UIMgr_SetFadeIn();
    ScriptMgr_AddSignalListener(SignalListener(this));
    SceneLoaqscript(ScriptName(m_demoNumber));
    m_uTaskFlags |= kCreatedFlag;
    return true;
}

// Frees the old scenes first, so it can be called again for another bonus.
void CDemo::BuildDigits(uint32_t bonus) {
    for (int32_t i = 0; i < kDigitCount; ++i) {
        delete m_pDigitScenes[i];
        m_pDigitScenes[i] = nullptr;
    }
    m_digitCount = BossDemo::CountDigits(bonus);
    for (int32_t i = 0; i < m_digitCount; ++i) {
        m_pDigitScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, kDigitEntry));
        CTsPlayer& digit = m_digits[i];
        digit.Start(m_pCrops, m_pDigitScenes[i], false, 1.0f, kDepth);
        // The frame number is the digit itself, so a 7 uses frame 7 of this motion. It is
        // evaluated before motion 0 replaces it, because the player has one current motion at a
        // time.
        digit.SetMotion(kDigitMotion);
        digit.SetFrame(static_cast<float>(BossDemo::DigitOf(bonus, i)));
        digit.Evaluate(true);
        digit.SetMotion(0);
        digit.SetFrame(0.0f);
        digit.QueueEndMotion(1);
        digit.Evaluate(true);
    }
}

void CDemo::Update() {
    if (!IsCreated() || !PauseMgr_IsLevelBelow(3)) {
        return;
    }
    // Scripted actions: at most one a frame.
    if (m_actionStep < kActionSteps) {
        const int32_t action =
            NextAction(m_demoNumber, &m_actionStep, &m_lastActionDistance, CharacterGetRunDistance());
        if (action != 0) {
            CharacterInputCommand(action);
        }
    }
    Screen_UpdateTicketNotice();
    // Not reset between the board states, so the board times count from the start of the demo
    // rather than from the previous change.
    m_timer += GetFrameDeltaGS();

    const bool arcade = m_bArcade;
    auto board = [this](int i) { return m_pBoards[i]; };
    switch (m_state) {
    case 0:
        // Without boards there is nothing to sequence, so the demo goes straight to waiting for
        // its end.
        if (!arcade) {
            m_state = 3;
        } else if (m_timer > kBoardTimes[0]) {
            if (board(0)) board(0)->FadeIn();
            m_state = 1;
        }
        break;
    case 1:
    case 2:
        // The state doubles as the board index: in state 1, past 336, board 0 fades out, board 1
        // fades in and state 2 follows, which does the same for boards 1 and 2 past 618.
        if (m_timer > kBoardTimes[m_state]) {
            if (board(m_state - 1)) board(m_state - 1)->FadeOut();
            if (board(m_state)) board(m_state)->FadeIn();
            ++m_state;
        }
        break;
    case 3:
        if (m_timer > kPlayFrames) {
            if (arcade && board(2)) board(2)->FadeOut();
            Attract_SilenceEffects();
            UIMgr_SetFadeOut();
            SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, 0.0f, 0);
            // Restarted so that the next state measures the fade alone.
            m_timer = 0.0f;
            m_state = 4;
        }
        break;
    case 4:
        if (m_timer > kFadeFrames) {
            ModeCtrl_GoNextMode();
        }
        break;
    default:
        break;
    }

    // Outside the switch, so the overlay keeps moving during the final fade.
    if (!arcade) {
        for (CTsPlayer& panel : m_panels) Tick(panel);
        for (int32_t i = 0; i < m_digitCount; ++i) Tick(m_digits[i]);
    }
    for (CUIRankingBoard* b : m_pBoards) {
        if (b != nullptr) b->Update();
    }
}

void CDemo::Draw() {
    m_drawnPlayers = 0;
    if (!IsCreated() || TicketQueue_HasFault()) {
        return;
    }
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    if (m_bArcade) {
        for (CUIRankingBoard* b : m_pBoards) {
            if (b != nullptr) b->Draw();
        }
    } else {
        m_panels[0].Draw();
        ++m_drawnPlayers;
        // The bonus digits and their two panels appear only when both redemption options allow it;
        // the first panel is drawn either way.
        if (BackupMgr_GetRedemptionOption48() <= 0 && BackupMgr_GetRedemptionOption68() != 0) {
            m_panels[1].Draw();
            m_panels[2].Draw();
            m_drawnPlayers += 2;
            ZeMatrix m;
            ZeMatrixIdentity(&m);
            // Each unused digit place moves the start by -105, roughly half a digit step. With one
            // place unused the digits stand at -105, -320, -535 and so on.
            const ZeVector3 lead = {static_cast<float>(kDigitCount - m_digitCount) * kDigitLeadShift, 0.0f, 0.0f};
            ZeMatrixTranslateSelf(&m, &lead);
            float x = lead.x;
            const ZeVector3 step = {kDigitStep, 0.0f, 0.0f};
            for (int32_t i = 0; i < m_digitCount; ++i) {
                m_digitX[i] = x;
                m_digits[i].Draw(&m);
                ++m_drawnPlayers;
                // The matrix accumulates, so each digit is placed relative to the one before; x
                // repeats the sum for m_digitX.
                ZeMatrixTranslateSelf(&m, &step);
                x += kDigitStep;
            }
        }
    }
    // The current environment is shared by all drawing, so the caller's one is put back.
    ZeSetCurrentEnv(previous);
}

void CDemo::OnScriptSignal(int signal) {
    // The near plane is set on this signal rather than in Create, which only asks for the scene
    // script.
    if (signal == kSceneStartedSignal) {
        CkcCtrlMgrSetNearPlane(kSceneNearPlane);
    }
}

void Demo_CreateMode() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CDemo(static_cast<RvTask*>(g_CModeCtrl)));
}

int Demo_IsActive() {
    return g_demoActive;
}

// The constructor advances the cycle, so during a demo the value already includes that demo.
int Demo_GetCycle() {
    return g_demoCycle;
}

CDemo* Demo_Get() {
    return g_pDemo;
}
