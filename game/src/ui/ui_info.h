// The info message widget: one big announcement at a time (ready, go, the countdown, action,
// goal, time over, the caution banner, the stage panel and the ticket message), from data bank 46.
// Inert (nothing drawn) when the bank is not loaded at construction. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// Info message ids (the script constants UIINFO_*; 1 has no script name).
enum UIInfoId : int32_t {
    UIINFO_READY = 0,
    UIINFO_ACTION = 2,
    UIINFO_GOAL = 3,
    UIINFO_TIMEOVER = 4,
    UIINFO_3 = 5,
    UIINFO_2 = 6,
    UIINFO_1 = 7,
    UIINFO_GO = 8,
    UIINFO_CAUTION = 9,
    UIINFO_TICKETS = 10,
};

class CUIInfo {
public:
    static constexpr int kPlayerCount = 23;

    CUIInfo();
    ~CUIInfo();
    CUIInfo(const CUIInfo&) = delete;
    CUIInfo& operator=(const CUIInfo&) = delete;

    // Shows message `id`; `x` is the stage number of the ticket message (2 to 6). Refused while a
    // message is shown, and the ticket message on a game-over death.
    void FadeIn(int32_t id, int32_t x);
    // Starts the current message's leaving motion; nothing when none is shown.
    void FadeOut();
    void Update();
    // Into ENV_ID_UISpr2 from the identity matrix.
    void Draw();

    int32_t IsShown() const { return m_shown; }
    int32_t GetCurrent() const { return m_current; }
    const CTsPlayer& GetPlayer(int i) const { return m_players[i]; }

private:
    void Pose(int i, int32_t motion, float frame);
    void ShowTickets(int32_t x);
    // The digit players of the current ticket panel: the first and how many (0 for others).
    int DigitPlayers(int* first) const;
    bool IsTicketPanel() const;

    int32_t m_shown = 0;
    CTsTextureCrops* m_pCropsA = nullptr;
    CTsTextureCrops* m_pCropsB = nullptr;
    Tessaly::CScene* m_pScenes[kPlayerCount] = {};
    CTsPlayer m_players[kPlayerCount];
    int32_t m_current = 0;
    int32_t m_digits = 0; // digit players of the shown ticket panel
};
