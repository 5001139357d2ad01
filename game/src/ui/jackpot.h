// The jackpot panel: a two-layer panel and, in redemption play without flat tickets, the
// jackpot's ticket count in large digits centred on the place of four. Pictures from bank 46
// (scenes 35 to 37, crops 77 on texture 87); without the bank it draws nothing. Draws into
// environment 52. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class CUIJackpot {
public:
    static constexpr int kDigits = 4;

    CUIJackpot();
    ~CUIJackpot();
    CUIJackpot(const CUIJackpot&) = delete;
    CUIJackpot& operator=(const CUIJackpot&) = delete;

    // Shows the jackpot's tickets (ticket counter C); ignored while shown.
    void FadeIn();
    // Shows `tickets`; ignored while shown.
    void FadeInWith(uint32_t tickets);
    // Only while shown: the panel and the digits leave; hidden once digit 0 has left.
    void FadeOut();
    void Update();
    void Draw();

    int32_t m_shown = 0;
    int32_t m_digitCount = 0;
    CTsPlayer m_panels[2];
    CTsPlayer m_digits[kDigits]; // units first
    // Where the last draw put each digit, and how many it drew, for the tests.
    int32_t m_drawnDigits = 0;
    float m_drawnX[kDigits] = {};

private:
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pPanelScenes[2] = {};
    Tessaly::CScene* m_pDigitScenes[kDigits] = {};
};
