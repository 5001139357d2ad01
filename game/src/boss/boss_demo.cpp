/*
 * Plays the boss battle as an attract demo and draws the bonus overlay on top. PreUpdate retries
 * Initialise until the sprite bank has arrived; from then on Update counts towards the closing
 * fade and advances the overlay, and Draw submits it. What moves and what is drawn both hang on
 * m_displayFlags, which SetDisplay alone changes, at the start and later on request through
 * BossDemo_SetDisplay. The free functions reach the running demo through a file-level pointer that
 * the constructors set and the destructor clears.
 */
#include "boss/boss_demo.h"

#include "app/data_mgr.h"
#include "app/delegate.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "render/env_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/scene_mgr.h"
#include "sound/movie_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/demo.h"
#include "ui/logo_title.h"
#include "ui/ui_mgr.h"

#include "zerith/ze_env.h"
#include "zerith/ze_math.h"

#include <new>

namespace {

BossDemo* g_pBossDemo = nullptr;
int g_bossDemoActive = 0;

// Bank 69 entries of the overlay: the crop table and its texture, the scenes of players 0..4 and
// the digit scene.
constexpr int kCropsEntry = 6;
constexpr int kCropsTextureEntry = 7;
constexpr int kSceneEntries[BossDemo::kPlayerCount] = {2, 4, 0, 5, 1};
constexpr int kDigitSceneEntry = 3;
constexpr int32_t kPlayerDepth = 2000;
constexpr int32_t kRaisedPlayerDepth = 2002; // players 2 and 4

constexpr int kSceneStartedSignal = 5;
constexpr float kSceneNearPlane = 0.1f;
constexpr int kFireworkCue = 0xB0000;
constexpr int32_t kMusicFadeFrames = 60;
// 0x100 | 0x04 | 0x02: the digits, player 4 and player 3.
constexpr uint32_t kInitialDisplay = 0x106;

// The display bits that select each overlay player (its update and its draw), and the digits'.
constexpr uint32_t kPlayerBits[BossDemo::kPlayerCount] = {0x80, 0x10, 0x20 | 0x40, 0x02, 0x04 | 0x08};
constexpr uint32_t kDigitBit = 0x100;

// Overlay x offsets of the digits, laid from right to left.
constexpr float kDigitLeadShift = -105.0f;
constexpr float kDigitStep = -215.0f;

// Adding and removing the listener each build a new delegate, so both go through this helper to
// name the same object and method.
K::UTILITY::Delegate1<int, void> SignalListener(BossDemo* demo) {
    return K::UTILITY::Delegate1<int, void>(demo, &BossDemo::OnScriptSignal);
}

} // namespace

BossDemo::BossDemo(RvTask* parent) : RvTask(parent), m_bFull(true) {
    g_pBossDemo = this;
    // Set before the game is built, so a task created in Attract_BuildGameRun that asks
    // BossDemo_IsActive already gets 1.
    g_bossDemoActive = 1;
    SofdecMgr_Stop();
    Attract_BuildGameRun(this);
}

BossDemo::BossDemo(RvTaskSystem* system) : RvTask(system) {
    g_pBossDemo = this;
    g_bossDemoActive = 1;
    DisableAllPasses();
}

BossDemo::~BossDemo() {
    // A demo built before this one is destroyed has already published itself; the test keeps its
    // pointer and flag intact.
    if (g_pBossDemo == this) {
        g_pBossDemo = nullptr;
        g_bossDemoActive = 0;
    }
    if (m_bFull) {
        SofdecMgr_Stop();
        if (SceneMgr_Get() != nullptr) {
            SceneReset();
        }
        ScriptMgr_RemoveSignalListener(SignalListener(this));
        ScriptMgr_Reset();
        UIMgr_SetFireWorkFadeOut();
        UIMgr_SetFadeVisible(0);
        UIMgr_DestroyGameUI();
        NotifyChildrenBeforeDelete();
    }
    // The arrays start out null and deleting null does nothing, so a demo that never initialised
    // and the marker form pass through here too.
    for (Tessaly::CScene*& scene : m_pScenes) {
        delete scene;
        scene = nullptr;
    }
    for (Tessaly::CScene*& scene : m_pDigitScenes) {
        delete scene;
        scene = nullptr;
    }
    delete m_pCrops;
    m_pCrops = nullptr;
}

int32_t BossDemo::CountDigits(uint32_t value) {
    int32_t count = 0;
    uint32_t power = 1;
    // 250 gives 3, since 250 / 1000 is 0. Zero gives no digits at all, and 12345 stops at the
    // limit of 4.
    while (count < kDigitCount && value / power >= 1) {
        ++count;
        power *= 10;
    }
    return count;
}

int32_t BossDemo::DigitOf(uint32_t value, int32_t i) {
    uint32_t power = 1;
    for (int32_t k = 0; k < i; ++k) {
        power *= 10;
    }
    // For 250, digit 0 is 0, digit 1 is 25 % 10 = 5 and digit 2 is 2.
    return static_cast<int32_t>((value / power) % 10);
}

void BossDemo::PreUpdate() {
    if (!IsInitialised()) {
        Initialise();
    }
}

bool BossDemo::Initialise() {
    if (IsInitialised()) {
        return true;
    }
    // Leaves before anything is allocated, so PreUpdate can simply call again on the next frame.
    if (DataMgr_GetPendingCount() != 0 || !DataMgr_IsBankLoaded(kBossDemoBank)) {
        return false;
    }
    // Each digit shows its decimal digit as the motion of the digit scene.
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kBossDemoBank, kCropsEntry));
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(DataMgr_GetBankFile(kBossDemoBank, kCropsTextureEntry));
    }
    for (int i = 0; i < kPlayerCount; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBossDemoBank, kSceneEntries[i]));
        const int32_t depth = (i == 2 || i == 4) ? kRaisedPlayerDepth : kPlayerDepth;
        m_players[i].Start(m_pCrops, m_pScenes[i], false, 1.0f, depth);
        m_players[i].SetMotion(0);
        m_players[i].SetFrame(0.0f);
    }

    uint32_t value = BackupMgr_GetBonusValue();
    const int32_t low = BackupMgr_GetBonusRangeLow();
    const int32_t high = BackupMgr_GetBonusRangeHigh();
    // Both tests widen to 64 bits because the value is unsigned and the limits are signed; a
    // negative low limit then never raises the value. With limits 100 and 500, 50 becomes 100 and
    // 900 becomes 500. The high limit is applied last and wins if the two cross; a negative one
    // gives 0, which shows no digits.
    if (static_cast<int64_t>(value) < low) {
        value = static_cast<uint32_t>(low);
    }
    if (static_cast<int64_t>(value) > high) {
        value = static_cast<uint32_t>(high < 0 ? 0 : high);
    }
    m_bonusValue = value;
    m_digitCount = CountDigits(value);
    for (int32_t i = 0; i < m_digitCount; ++i) {
        m_pDigitScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBossDemoBank, kDigitSceneEntry));
        m_digitPlayers[i].Start(m_pCrops, m_pDigitScenes[i], false, 1.0f, kPlayerDepth);
        m_digitPlayers[i].SetMotion(DigitOf(value, i));
        m_digitPlayers[i].Evaluate(true);
    }

    // Registered before the script is loaded, so a signal raised as early as the load still
    // reaches OnScriptSignal.
    ScriptMgr_AddSignalListener(SignalListener(this));
    SceneLoaqscript("StageBossDemo");
    UIMgr_SetFadeIn();
    m_uTaskFlags |= kInitialisedFlag;
    // Must follow the digit loop: RestartDigits works from m_digitCount and m_bonusValue.
    SetDisplay(kInitialDisplay);
    return true;
}

void BossDemo::Update() {
    if (!IsInitialised() || !PauseMgr_IsLevelBelow(3)) {
        return;
    }
    Screen_UpdateTicketNotice();

    // The one counter serves two stretches: past 1560 it starts the fade and returns to 0, and
    // past 72 it asks for the next mode. That request repeats on each further update while the
    // demo still exists.
    if (m_bEnded) {
        if (m_fCounter > kBossDemoFadeFrames) {
            ModeCtrl_GoNextMode();
        }
    } else if (m_fCounter > kBossDemoPlayFrames) {
        Attract_SilenceEffects();
        UIMgr_SetFadeOut();
        SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, 0.0f, 0);
        m_bEnded = true;
        m_fCounter = 0.0f;
    }

    // Pause levels 1 and 2 hold the end timer, while the overlay below keeps moving by a fixed 1.0
    // per update.
    if (PauseMgr_IsLevelBelow(1)) {
        m_fCounter += GetFrameDeltaGS();
    }

    for (int i = 0; i < kPlayerCount; ++i) {
        if (IsSelected(i)) {
            m_players[i].Update(1.0f);
        }
    }
    if (m_displayFlags & kDigitBit) {
        for (int32_t i = 0; i < m_digitCount; ++i) {
            m_digitPlayers[i].Update(1.0f);
        }
    }
}

bool BossDemo::IsSelected(int player) const {
    if (player < 0 || player >= kPlayerCount) {
        return false;
    }
    // Players 2 and 4 have two bits each, one per motion, and either bit selects them.
    return (m_displayFlags & kPlayerBits[player]) != 0;
}

void BossDemo::RestartPlayer(CTsPlayer& player, int32_t motion) {
    player.SetActive(1);
    player.SetVisible(1);
    player.SetMotion(motion);
    player.SetFrame(0.0f);
    player.Evaluate(true);
}

void BossDemo::RestartDigits() {
    for (int32_t i = 0; i < m_digitCount; ++i) {
        m_digitPlayers[i].SetActive(1);
        m_digitPlayers[i].SetVisible(1);
        // The motion number is the digit itself, taken from the value stored at initialisation, so
        // a later change of the bonus does not show.
        m_digitPlayers[i].SetMotion(DigitOf(m_bonusValue, i));
        m_digitPlayers[i].SetFrame(0.0f);
        m_digitPlayers[i].Evaluate(true);
    }
}

// The bits are handled in ascending order, so when both motions of player 2 or 4 are requested the
// second one wins. From 0x106, passing 8 leaves 0x08, and passing 0x1B0 after that gives 0x1B8.
void BossDemo::SetDisplay(uint32_t flags) {
    if (flags & 0x02) {
        RestartPlayer(m_players[3], 0);
    }
    if (flags & 0x04) {
        RestartPlayer(m_players[4], 0);
    }
    if (flags & 0x08) {
        m_players[3].SetActive(0);
        m_players[3].SetVisible(0);
        for (int32_t i = 0; i < m_digitCount; ++i) {
            m_digitPlayers[i].SetActive(0);
            m_digitPlayers[i].SetVisible(0);
        }
        // Without these bits Update and Draw pass over player 3 and the digits; player 4 stays
        // selected through 0x08, which is added at the end.
        m_displayFlags &= ~(0x02u | 0x04u | 0x100u);
        RestartPlayer(m_players[4], 1);
    }
    if (flags & 0x10) {
        RestartPlayer(m_players[1], 0);
        SoundMgr_PlaySE(kFireworkCue, 1.0f);
        UIMgr_SetFireWorkFadeIn();
    }
    if (flags & 0x20) {
        RestartPlayer(m_players[2], 0);
    }
    if (flags & 0x40) {
        RestartPlayer(m_players[2], 1);
    }
    if (flags & 0x80) {
        RestartPlayer(m_players[0], 0);
    }
    if (flags & 0x100) {
        RestartDigits();
    }
    m_displayFlags |= flags;
}

void BossDemo::DrawPlayer(CTsPlayer& player, float x) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    const ZeVector3 shift = {x, 0.0f, 0.0f};
    ZeMatrixTranslateSelf(&m, &shift);
    player.Draw(&m);
    ++m_drawnPlayers;
}

void BossDemo::Draw() {
    // Reset ahead of the early returns, so a frame that draws nothing reports 0.
    m_drawnPlayers = 0;
    if (!IsInitialised() || TicketQueue_HasFault()) {
        return;
    }
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    // Player 0 is drawn for any display bit but advances only with 0x80; until that bit comes it
    // stands at frame 0 of its first motion.
    if (m_displayFlags != 0) {
        DrawPlayer(m_players[0], 0.0f);
    }
    if (IsRedemptionMode() && BackupMgr_GetRedemptionOption48() == 0) {
        for (int i = 1; i < kPlayerCount; ++i) {
            if (IsSelected(i)) {
                DrawPlayer(m_players[i], 0.0f);
            }
        }
        if (m_displayFlags & kDigitBit) {
            // Each missing digit shifts the row by half a step or so to keep it roughly centred:
            // four digits start at 0, two start at -210 and continue at -425. Digit 0, the ones,
            // is drawn first and furthest right.
            float x = static_cast<float>(kDigitCount - m_digitCount) * kDigitLeadShift;
            for (int32_t i = 0; i < m_digitCount; ++i) {
                DrawPlayer(m_digitPlayers[i], x);
                x += kDigitStep;
            }
        }
    }
    ZeSetCurrentEnv(previous);
}

void BossDemo::OnScriptSignal(int signal) {
    if (signal == kSceneStartedSignal) {
        CkcCtrlMgrSetNearPlane(kSceneNearPlane);
    }
}

void BossDemo_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) BossDemo(static_cast<RvTask*>(g_CModeCtrl)));
}

int BossDemo_IsActive() {
    return g_bossDemoActive;
}

BossDemo* BossDemo_Get() {
    return g_pBossDemo;
}

void BossDemo_SetDisplay(int flags) {
    // The marker form has no overlay scenes, so requests to it are dropped.
    if (g_pBossDemo != nullptr && g_pBossDemo->m_bFull) {
        g_pBossDemo->SetDisplay(static_cast<uint32_t>(flags));
    }
}
