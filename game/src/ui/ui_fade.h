// The full-screen fade of the UI manager: a fade-in or fade-out animation, a timed fade that
// fades the same picture out by alpha over a number of seconds, and an independent second
// picture. Built from data banks 68 and 45; inert (nothing drawn) when either is not loaded at
// construction. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class CUIFade {
public:
    CUIFade();
    ~CUIFade();
    CUIFade(const CUIFade&) = delete;
    CUIFade& operator=(const CUIFade&) = delete;

    // Animation mode, shown, white, depth 2000, motion 0 (fade in) from frame 0.
    void FadeIn();
    // As FadeIn when hidden (a shown fade keeps its mode), then motion 1 (fade out) from frame 0.
    void FadeOut();
    // Timed mode over `seconds`: shown, alpha 1, depth 8000, motion 0 at frame 0. A duration of 0
    // or less fades at alpha 0 and hides on the first update that moves the clock.
    void StartTimed(float seconds);
    // 1 when the picture's frame has reached its motion's frame count.
    int IsFinished() const;
    void SetShown(int32_t shown) { m_shown = shown; }
    int32_t IsShown() const { return m_shown; }
    void SetSecondShown(int32_t shown) { m_secondShown = shown; }
    int32_t IsSecondShown() const { return m_secondShown; }
    int32_t GetMode() const { return m_mode; }
    float GetAlpha() const { return m_alpha; }
    const CTsPlayer& GetPlayer() const { return m_player; }
    const CTsPlayer& GetSecondPlayer() const { return m_secondPlayer; }

    void Update();
    // Into ENV_ID_UISpr2 from the identity matrix.
    void Draw();

private:
    void Show(int32_t depth);
    static void Pose(CTsPlayer& player, int32_t motion, float frame);

    int32_t m_shown = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScene = nullptr;
    CTsPlayer m_player;
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    float m_alpha = 0.0f;
    int32_t m_mode = 0;
    CTsTextureCrops* m_pSecondCrops = nullptr;
    Tessaly::CScene* m_pSecondScene = nullptr;
    CTsPlayer m_secondPlayer;
    int32_t m_secondShown = 0;
};
