// The redemption payout panel: enters, rolls a four-digit figure of the tickets won and stops its
// rollers one by one, counts a second figure up to the same total and reports done; while the
// dispenser pays it shows the figure the game manager sets; then it leaves. Pictures from bank 46
// (scenes 44 to 50, crops 79 on texture 89); without the bank it runs on empty players and draws
// nothing. Draws into environment 52. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class CUIPayOut {
public:
    static constexpr uint32_t kMaxTotal = 9999;
    static constexpr int kRollers = 4;

    CUIPayOut();
    ~CUIPayOut();
    CUIPayOut(const CUIPayOut&) = delete;
    CUIPayOut& operator=(const CUIPayOut&) = delete;

    // Reads the tickets won (and, in a jackpot game, the jackpot's count to start from) and
    // starts; while shown it restarts the timers and the count's pace only.
    void FadeIn();
    void FadeOut();
    int IsDone() const { return m_done; }
    void SetCount(int count) { m_count = static_cast<float>(count); }
    void SetFaultShown(int flag) { m_faultShown = flag; }
    int IsFaultShown() const { return m_faultShown; }
    void Update();
    void Draw();

    // Tickets won less those still owed, never below 0.
    static uint32_t SettledCount(uint32_t counterA, uint32_t counterB, int32_t unit, int32_t left);
    // The neighbour figure a roller shows below (`above` false) or above its digit.
    static int32_t NeighbourDigit(int32_t digit, bool above) {
        return above ? (digit + 1) % 10 : (digit + 9) % 10;
    }
    // A roller's digit after one full roll.
    static int32_t AdvanceDigit(int32_t digit) { return digit + 2 >= 10 ? 0 : digit + 2; }

    CTsPlayer m_base;
    CTsPlayer m_frame;
    CTsPlayer m_title;
    CTsPlayer m_label;
    CTsPlayer m_rollers[kRollers * 2]; // per roller: the current digit, then its neighbour
    CTsPlayer m_flash;
    CTsPlayer m_countDigits[kRollers]; // units first

    int32_t m_shown = 0;
    float m_enterTimer = -1.0f;
    float m_barTimer = -1.0f;
    int32_t m_leaving = 0;
    uint32_t m_total = 0;
    float m_count = 0.0f;
    float m_countStep = 0.0f;
    float m_stepRemainder = 0.0f;
    float m_settleTimer = 0.0f;
    int32_t m_done = 0;
    int32_t m_rolling = 0;
    int32_t m_counting = 0;
    int32_t m_faultShown = 0;
    float m_speed[kRollers] = {11.0f, 7.0f, 3.0f, 9.0f};
    float m_position[kRollers] = {};
    int32_t m_digit[kRollers] = {0, 9, 3, 7};
    int32_t m_target[kRollers] = {};
    int32_t m_stopped[kRollers] = {};
    int32_t m_ready = 0;
    int32_t m_stopStage = 0;

private:
    void UpdateRollers();
    void StopSequence();
    void LandRoller(int i);
    void MarkStopped(int i);
    void SetRollersVisible(int32_t visible);
    void SetCountVisible(int32_t visible);

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pBaseScene = nullptr;
    Tessaly::CScene* m_pFrameScene = nullptr;
    Tessaly::CScene* m_pTitleScene = nullptr;
    Tessaly::CScene* m_pLabelScene = nullptr;
    Tessaly::CScene* m_pRollerScenes[kRollers * 2] = {};
    Tessaly::CScene* m_pFlashScene = nullptr;
    Tessaly::CScene* m_pCountScenes[kRollers] = {};
};
