// The time bonus panel of the in-game HUD and the score rules the HUD's panels read.
// In arcade play the panel comes up when the boss battle starts and turns the remaining play time
// into bonus points, counting the time down while the bonus grows and handing the points to the
// score; in redemption play it comes up at the goal and shows only its panel. Owned by the UI
// manager. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// The score threshold of rank `rank` (1 to 4) at difficulty `difficulty` (1 to 3), from the
// script rule "GetScoreRank"; 0 when the rule is missing or fails.
int Rule_GetScoreRank(int rank, int difficulty);

class CUITimeBonus {
public:
    static constexpr uint32_t kMaxBonus = 999999;
    static constexpr int kBonusDigits = 6;
    static constexpr uint32_t kStep = 20; // hundredths converted per frame
    static constexpr int32_t kStepCue = 0xC0003;
    static constexpr int32_t kDoneCue = 0xC0002;

    // Builds its pictures when bank 46 is loaded; otherwise its players stay empty.
    CUITimeBonus();
    ~CUITimeBonus();
    CUITimeBonus(const CUITimeBonus&) = delete;
    CUITimeBonus& operator=(const CUITimeBonus&) = delete;

    // Nothing while shown.
    void Start();
    void Update();
    void Draw();

    int32_t m_shown = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pPanelScene = nullptr;
    CTsPlayer m_panel;
    Tessaly::CScene* m_pSecondScene = nullptr;
    CTsPlayer m_second;
    Tessaly::CScene* m_pThirdScene = nullptr;
    CTsPlayer m_third;
    Tessaly::CScene* m_pHundredthsScene = nullptr;
    Tessaly::CScene* m_pSecondsScene = nullptr;
    CTsPlayer m_time[4]; // hundredths units, tens; seconds units, tens
    Tessaly::CScene* m_pBonusScene = nullptr;
    CTsPlayer m_bonusDigits[kBonusDigits]; // units first
    Tessaly::CScene* m_pSeparatorScene = nullptr;
    CTsPlayer m_separator;
    uint32_t m_remaining = 0; // hundredths still to convert
    uint32_t m_bonus = 0;
    int32_t m_digitCount = 1;
    int32_t m_state = 0; // 0 waiting, 1 converting, 2 showing the result, 3 digits leaving
    float m_timer = 0.0f;
    uint32_t m_pending = 0; // converted points not yet handed to the score

private:
    // The figure time digit i shows for the remaining time.
    int32_t TimeFigure(int i) const;
    void ShowTimeFigures();
    void UpdateDigits();
    void Convert();
};
