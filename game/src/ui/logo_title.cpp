/*
 * Runs the logo and title screens, two mode tasks that build their pictures when their bank is
 * loaded and then ask for the next mode by themselves. The logo holds its first frame, plays one
 * motion and ends with it. The title runs a countdown, then fades picture and music out and ends
 * when the fade is finished. Both draw through Screen_DrawPlayers and follow ticket faults through
 * Screen_UpdateTicketNotice on each update.
 */
#include "ui/logo_title.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "render/env_mgr.h"
#include "runner/auto_play.h"
#include "sound/movie_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_env.h"
#include "zerith/ze_system.h"

#include <new>

namespace {

constexpr int kLogoBank = 5;
constexpr int kTitleBank = 6;
constexpr int32_t kScreenDepth = 5000;
constexpr float kLogoHoldFrames = 12.0f;
constexpr int kTitleMusic = 3;

} // namespace

void Screen_DrawPlayers(CTsPlayer* players, int count) {
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    // The current environment is shared state, so it is restored for whatever draws next.
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    for (int i = 0; i < count; ++i) {
        players[i].Draw();
    }
    ZeSetCurrentEnv(previous);
}

// An error fault takes precedence over an empty one, and a fault of neither kind changes nothing.
// The LED panel is set only when the counter panel call returns non-zero.
void Screen_UpdateTicketNotice() {
    if (TicketQueue_HasFault()) {
        int raised = 0;
        if (TicketQueue_IsErrorFault()) {
            raised = UIMgr_CounterPanelOut();
        } else if (TicketQueue_IsEmptyFault()) {
            raised = UIMgr_CounterPanelIn();
        }
        if (raised != 0) {
            PanelMgr_SetKind(PANEL_KIND_ERROR);
        }
    } else if (UIMgr_CounterPanelReset() != 0) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
    }
}

// ---- logo -----------------------------------------------------------------------------------

CLogo::CLogo(RvTask* parent) : RvTask(parent) {
    CreditMgr_SetAttractMode(1);
    UIMgr_SetFadeVisible(0);
    // With a fault pending the panel kind is left alone, so an error display is not overwritten.
    if (!TicketQueue_HasFault()) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
    }
    AutoPlayCountLogo();
}

CLogo::~CLogo() {
    delete m_pScene;
    delete m_pCrops;
}

void CLogo::PreUpdate() {
    // Neither screen requests its bank here; PreUpdate simply tries again on each call until the
    // bank is loaded.
    if (IsCreated() || !DataMgr_IsBankLoaded(kLogoBank)) {
        return;
    }
    m_pScene = TsCreateScene(DataMgr_GetBankFile(kLogoBank, 0));
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kLogoBank, 1));
    m_pTexture = DataMgr_GetBankFile(kLogoBank, 2);
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(m_pTexture);
    }
    m_player.Start(m_pCrops, m_pScene, false, 1.0f, kScreenDepth);
    m_player.SetMotion(0);
    m_player.Evaluate(false);
    // Marks the pictures as built, which lets Update and Draw run and keeps PreUpdate from
    // building them twice.
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CLogo::Update() {
    if (!IsCreated()) {
        return;
    }
    Screen_UpdateTicketNotice();
    m_timer += GetFrameDeltaGS();
    // The timer adds up frame deltas, and the motion stands still until the sum passes 12. From
    // then on it advances one frame per update.
    if (m_timer > kLogoHoldFrames) {
        m_player.Update(1.0f);
        m_player.Evaluate(false);
    }
    // The end of the motion is the end of the mode; there is no separate time limit.
    if (m_player.GetFrame() >= static_cast<float>(m_player.GetFrameCount())) {
        ModeCtrl_GoNextMode();
    }
}

void CLogo::Draw() {
    if (IsCreated()) {
        Screen_DrawPlayers(&m_player, 1);
    }
}

// ---- title ----------------------------------------------------------------------------------

CTitle::CTitle(RvTask* parent) : RvTask(parent) {
    SoundMgr_StopAll(1);
    CreditMgr_SetAttractMode(1);
    if (!TicketQueue_HasFault()) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
    }
}

CTitle::~CTitle() {
    // Leaves the shared state plain for the next mode: movie stopped, clear colour black and fade
    // hidden.
    SofdecMgr_Stop();
    delete m_pCrops;
    for (Tessaly::CScene*& scene : m_pScenes) {
        delete scene;
        scene = nullptr;
    }
    const ZeColor black = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeSetClearColor(&black);
    UIMgr_SetFadeVisible(0);
}

void CTitle::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kTitleBank)) {
        return;
    }
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kTitleBank, 3));
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(DataMgr_GetBankFile(kTitleBank, 4));
    }
    for (int i = 0; i < 3; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kTitleBank, i));
        m_players[i].Start(m_pCrops, m_pScenes[i], true, 1.0f, kScreenDepth);
        m_players[i].SetMotion(0);
        m_players[i].SetFrame(0.0f);
        m_players[i].Evaluate(false);
    }
    // Spreads the three layers over depths 5000, 4998 and 4996, so that each later one lies
    // nearer.
    m_players[1].SetDepth(kScreenDepth - 2);
    m_players[2].SetDepth(kScreenDepth - 4);
    // The countdown and the fade-in start only now, so time spent waiting for the bank does not
    // shorten the title.
    m_countdown = kShowFrames;
    UIMgr_SetFadeIn();
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CTitle::Update() {
    if (!IsCreated()) {
        return;
    }
    Screen_UpdateTicketNotice();
    for (CTsPlayer& player : m_players) {
        player.Update(1.0f);
        player.Evaluate(false);
    }
    // State 0 shows the title and state 1 waits for the fade. Changing the state at once makes
    // both fades start a single time.
    if (m_state == 0) {
        // The countdown follows the measured frame delta, while the players above advance a fixed
        // frame per update.
        m_countdown -= GetFrameDelta();
        if (m_countdown <= 0.0f) {
            UIMgr_SetFadeOut();
            SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, 0.0f, 1);
            m_state = 1;
        }
    } else if (UIMgr_IsFadeFinished()) {
        ModeCtrl_GoNextMode();
    }
}

void CTitle::Draw() {
    if (IsCreated()) {
        Screen_DrawPlayers(m_players, 3);
    }
}

// ---- creators -------------------------------------------------------------------------------

void Logo_CreateMode() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CLogo(static_cast<RvTask*>(g_CModeCtrl)));
}

void Title_CreateMode() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CTitle(static_cast<RvTask*>(g_CModeCtrl)));
    // Must follow the creation of CTitle, whose constructor calls SoundMgr_StopAll.
    SoundMgr_PlayBGM(kTitleMusic, -1.0f, -1.0f);
}
