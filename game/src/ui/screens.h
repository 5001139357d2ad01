// The screens of a game. The least ones (the game's selection, name entry and ranking screens)
// report to the game manager on their first update. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/game_over.h"
#include "ui/left_ticket.h"
#include "ui/logo_title.h"

#include <cstdint>

// The game's sub-screens still to be built: each is a child task of the game manager that sends
// its message to the game manager (GmMgr_SendMessage) on its first update and kills itself.
class CGameSubScreen : public RvTask {
public:
    CGameSubScreen(RvTask* parent, int32_t message);
    void Update() override;

    int32_t m_message;
    int32_t m_sent = 0;
};
// Redemption roulette select (message 9).
class CCharacterSelect : public CGameSubScreen {
public:
    explicit CCharacterSelect(RvTask* parent) : CGameSubScreen(parent, 9) {}
};
// Arcade character and zone select (message 9).
class CCharacterZoneSelect : public CGameSubScreen {
public:
    explicit CCharacterZoneSelect(RvTask* parent) : CGameSubScreen(parent, 9) {}
};
// Name entry (message 8).
class CNameEntry : public CGameSubScreen {
public:
    explicit CNameEntry(RvTask* parent) : CGameSubScreen(parent, 8) {}
};
// Ranking: message 12 for new place 1 in a jackpot game (GmMgr_IsJackpot), else 11.
class CRanking : public CGameSubScreen {
public:
    CRanking(RvTask* parent, int32_t newPlace);
    void Update() override;

    int32_t m_newPlace;
};

// Sub-screen spawners: the new task under `parent`; null for a null parent or a failed
// allocation (the task system owns it).
CCharacterSelect* CharacterSelect_Create(RvTask* parent);
CCharacterZoneSelect* CharacterZoneSelect_Create(RvTask* parent);
CNameEntry* NameEntry_Create(RvTask* parent);
CRanking* RankingCreate(RvTask* parent, int32_t newPlace);
