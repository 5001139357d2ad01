/*
 * Plays a full-screen picture as a fade and, independently, a second picture held still at one
 * frame. The main picture has two modes: mode 0 runs its animation, while mode 1 holds frame 0 and
 * lowers alpha with elapsed time. FadeIn, FadeOut and StartTimed only pose the player and set
 * state; Update then moves it and Draw submits it.
 */
#include "ui/ui_fade.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "render/env_mgr.h"

#include <new>

namespace {

constexpr int kFadeBank = 68;
constexpr int kCommonSpriteBank = 45;
constexpr int32_t kFadeDepth = 2000;
constexpr int32_t kTimedDepth = 8000;
constexpr int32_t kSecondDepth = 4502;
constexpr float kSecondFrame = 12.0f;

} // namespace

CUIFade::CUIFade() {
    // Both banks are required before either picture is built, so one loaded bank alone gives no
    // fade.
    if (!DataMgr_IsBankLoaded(kFadeBank) || !DataMgr_IsBankLoaded(kCommonSpriteBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kFadeBank, 1, 2);
    m_pScene = TsCreateScene(DataMgr_GetBankFile(kFadeBank, 0));
    m_pSecondCrops = TsCreateCrops(kCommonSpriteBank, 80, 92);
    m_pSecondScene = TsCreateScene(DataMgr_GetBankFile(kCommonSpriteBank, 0));
    m_player.Start(m_pCrops, m_pScene, false, 1.0f, kFadeDepth);
    Pose(m_player, 0, 0.0f);
    m_secondPlayer.Start(m_pSecondCrops, m_pSecondScene, false, 1.0f, kSecondDepth);
    Pose(m_secondPlayer, 0, kSecondFrame);
}

CUIFade::~CUIFade() {
    delete m_pScene;
    delete m_pCrops;
    delete m_pSecondScene;
    delete m_pSecondCrops;
}

void CUIFade::Pose(CTsPlayer& player, int32_t motion, float frame) {
    player.SetMotion(motion);
    player.SetFrame(frame);
    player.Evaluate(false);
}

void CUIFade::Show(int32_t depth) {
    m_shown = 1;
    m_player.SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    m_player.SetDepth(depth);
}

void CUIFade::FadeIn() {
    m_mode = 0;
    Show(kFadeDepth);
    Pose(m_player, 0, 0.0f);
}

void CUIFade::FadeOut() {
    if (!m_shown) {
        m_mode = 0;
        Show(kFadeDepth);
    }
    Pose(m_player, 1, 0.0f);
}

void CUIFade::StartTimed(float seconds) {
    m_mode = 1;
    m_duration = seconds;
    m_elapsed = 0.0f;
    m_alpha = 1.0f;
    Show(kTimedDepth);
    Pose(m_player, 0, 0.0f);
}

int CUIFade::IsFinished() const {
    // A timed fade does not advance the frame, so its end shows in IsShown, not here.
    return m_player.GetFrame() >= static_cast<float>(m_player.GetFrameCount()) ? 1 : 0;
}

void CUIFade::Update() {
    if (!m_shown) {
        return;
    }
    // An animated fade stays shown after its last frame until SetShown(0); only the timed mode
    // hides itself.
    if (m_mode == 0) {
        m_player.Update(1.0f);
        m_player.Evaluate(false);
        return;
    }
    // Dividing by 60 turns frames into seconds: 60 frames into a 2 second fade, alpha is 0.5.
    m_elapsed += GetFrameDelta() / 60.0f;
    if (m_elapsed > m_duration) {
        m_shown = 0;
    }
    m_alpha = m_duration > 0.0f ? 1.0f - m_elapsed / m_duration : 0.0f;
}

void CUIFade::Draw() {
    if (EnvMgr_SetCurrentEnv(ENV_ID_UISpr2) == nullptr) {
        return;
    }
    if (m_shown) {
        if (m_mode == 1) {
            m_player.SetColorA(m_alpha);
        }
        m_player.Draw(nullptr);
    }
    if (m_secondShown) {
        m_secondPlayer.Draw(nullptr);
    }
}
