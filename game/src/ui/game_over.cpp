/*
 * Runs two closing screens as tasks. The banner waits in PreUpdate() for its data bank, builds its
 * pictures and sets the created flag, which lets Update() and Draw() work; Update() then steps
 * from showing to leaving to done on one timer. The ending screen draws nothing and waits for a
 * file-wide flag that Ending_SetFinished() raises from outside.
 */
#include "ui/game_over.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "cabinet/panel_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/logo_title.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_system.h"

#include <new>

namespace {

constexpr int kGameOverBank = 62;
constexpr int32_t kBannerDepth = 4498;
constexpr int32_t kPanelKindGameOver = 12;
constexpr int kBannerScenes[2] = {0, 2};

int g_endingFinished = 0;

} // namespace

CGameOver::CGameOver(RvTask* parent) : RvTask(parent) {
    CreditMgr_SetAttractMode(0);
    PanelMgr_SetKind(kPanelKindGameOver);
}

CGameOver::~CGameOver() {
    for (Tessaly::CScene*& scene : m_pScenes) {
        delete scene;
        scene = nullptr;
    }
    delete m_pCrops;
}

bool CGameOver::IsCreated() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

void CGameOver::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kGameOverBank)) {
        return;
    }
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kGameOverBank, 3));
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(DataMgr_GetBankFile(kGameOverBank, 4));
    }
    for (int i = 0; i < 2; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kGameOverBank, kBannerScenes[i]));
        // The banner starts in motion 0 with motion 1 queued behind it, and stays there until
        // Update() switches it to motion 2.
        m_players[i].Start(m_pCrops, m_pScenes[i], false, 1.0f, kBannerDepth);
        m_players[i].SetMotion(0);
        m_players[i].SetFrame(0.0f);
        m_players[i].QueueEndMotion(1);
        m_players[i].Evaluate(false);
    }
    SoundMgr_PlaySE(kCue, 1.0f);
    // Set last, so the build and its cue happen once.
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CGameOver::Update() {
    if (!IsCreated()) {
        return;
    }
    for (CTsPlayer& player : m_players) {
        player.Update(1.0f);
        player.Evaluate(false);
    }
    if (m_state == 0) {
        m_timer += GetFrameDelta();
        // The test is strict: at a delta of 1 the switch comes on update 151.
        if (m_timer > kShowFrames) {
            for (CTsPlayer& player : m_players) {
                // Motion 1 is dropped from the queue so that it does not follow the leaving
                // motion.
                player.ClearQueuedMotion();
                player.SetMotion(2);
                player.SetLoop(false);
                player.SetFrame(0.0f);
                player.Evaluate(false);
            }
            UIMgr_SetFadeOut();
            if (SoundMgr_IsBGMPlaying() != 0) {
                SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, 0.0f, 1);
            }
            m_timer = 0.0f;
            m_state = 1;
        }
    } else if (m_state == 1) {
        m_timer += GetFrameDelta();
        if (m_timer > kLeaveFrames) {
            GmMgr_SendMessage(14);
            Kill();
            // State 2 matches no branch, so a further update cannot send the message twice.
            m_state = 2;
        }
    }
}

void CGameOver::Draw() {
    if (IsCreated()) {
        Screen_DrawPlayers(m_players, 2);
    }
}

CEndingScreen::CEndingScreen(RvTask* parent) : RvTask(parent) {
    // Clears what an earlier ending left, so Ending_SetFinished() counts only when called after
    // construction.
    g_endingFinished = 0;
    SoundMgr_StopAll(0);
    const ZeColor black = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeSetClearColor(&black);
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CEndingScreen::Update() {
    if (g_endingFinished == 1) {
        g_endingFinished = 0;
        GmMgr_SendMessage(7);
        Kill();
    }
}

CGameOver* GameOver_Create(RvTask* parent) {
    return parent != nullptr ? new (std::nothrow) CGameOver(parent) : nullptr;
}

CEndingScreen* Ending_Create(RvTask* parent) {
    return parent != nullptr ? new (std::nothrow) CEndingScreen(parent) : nullptr;
}

void Ending_SetFinished() { g_endingFinished = 1; }
