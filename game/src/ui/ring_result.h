// The ring result panel of the in-game HUD: the rings collected in the game with a grade picture
// chosen from their number, shown for two seconds of game-speed time, then leaving by itself.
// Stage scripts bring it up through the UI manager. Owned by the UI manager. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class CUIRingResult {
public:
    static constexpr int kDigits = 3;
    static constexpr float kShowFrames = 120.0f;

    // The grade of a ring total: 0 up to 59, 1 for 60..79, 2 for 80..89, 3 for 90..99, 4 above.
    static int32_t GradeOf(uint32_t rings);
    // Where digit k of a figure of `count` digits is drawn (x).
    static float DigitX(int32_t count, int k);

    // Builds its pictures when bank 46 is loaded; otherwise its players stay empty.
    CUIRingResult();
    ~CUIRingResult();
    CUIRingResult(const CUIRingResult&) = delete;
    CUIRingResult& operator=(const CUIRingResult&) = delete;

    // Nothing while shown; otherwise shows the game manager's ring count.
    void FadeIn();
    void FadeOut();
    void Update();
    void Draw();

    int32_t m_shown = 0;
    uint32_t m_rings = 0;
    int32_t m_digitCount = 1;
    int32_t m_grade = 0;
    float m_timer = 0.0f; // game-speed frames before leaving
    CTsTextureCrops* m_pCrops = nullptr;
    enum { kPanel, kLabel, kDigit0, kGrade = kDigit0 + kDigits, kPlayerCount };
    Tessaly::CScene* m_pScenes[kPlayerCount] = {};
    CTsPlayer m_players[kPlayerCount];
};
