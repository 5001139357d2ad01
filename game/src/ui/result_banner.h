// The result banner: the verdict of a game (one of nine pictures chosen from how it ended), then
// the player's place as a medal (1 to 3), a numbered badge (4 to 9) or two digits with an ordinal
// suffix, with the fanfare. Pictures from bank 46 (scenes 38 to 43, crops 78 on texture 88);
// without the bank it runs on empty players and draws nothing. Draws into environment 52. Main
// thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// How a game ended, as the verdict rules read it.
struct CUIBannerGame {
    int32_t goal = 0;
    int32_t failCause = 0; // the runner's last kill value
    int32_t dash = 0;
    int32_t runner = 0;
    int32_t redemption = 0;
    int32_t rings = 0;
};

class CUIResultBanner {
public:
    static constexpr int32_t kPlaceVerdict = 8;

    CUIResultBanner();
    ~CUIResultBanner();
    CUIResultBanner(const CUIResultBanner&) = delete;
    CUIResultBanner& operator=(const CUIResultBanner&) = delete;

    // Ignored while active. With `ranking` the banner shows the place; otherwise the verdict.
    void Start(int ranking);
    // With `play` 0 the banner goes at once; otherwise it leaves, and with `finish` 0 comes back
    // with the place.
    void Leave(int finish, int play);
    // Poses the place's final pictures with the fanfare; nothing once the fanfare has played.
    void ShowPlaceNow();
    void SetDashFlag() { m_dashFlag = 1; }
    void SetRunnerFlag() { m_runnerFlag = 1; }
    void SetBossFlag() { m_bossFlag = 1; }
    int IsFanfarePlayed() const { return m_fanfarePlayed; }
    int GetDashFlag() const { return m_dashFlag; }
    int GetRunnerFlag() const { return m_runnerFlag; }
    void Update();
    void Draw();

    // Poses place `place` (Score_GetRank's value): medal, badge or digits; `final` poses each
    // entering motion at its end.
    void PreparePlace(int32_t place, bool final);
    // The banner picture for a game's end; the random choices draw from ZeRandInt.
    static int32_t Verdict(const CUIBannerGame& game);
    // The place's figures: units, tens and the suffix frame.
    static void PlaceFigures(int32_t place, int32_t* units, int32_t* tens, int32_t* suffix);

    CTsPlayer m_banner;
    CTsPlayer m_place;
    CTsPlayer m_digits[3]; // units, tens, suffix
    CTsPlayer m_star;

    int32_t m_placeReady = 0;
    int32_t m_active = 0;
    int32_t m_phase = 0;
    float m_timer = 0.0f;
    int32_t m_verdict = 0;
    int32_t m_dashFlag = 0;
    int32_t m_runnerFlag = 0;
    int32_t m_placeDecided = 0;
    int32_t m_bossFlag = 0;
    int32_t m_finishAfterLeaving = 0;
    int32_t m_rankingMode = 0;
    int32_t m_waitingForPayout = 1;
    int32_t m_fanfarePlayed = 0;

private:
    void PoseBanner(bool final);
    void Fanfare();

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[6] = {}; // 38 banner, 39 star, 40 place, 41-43 digits
};
