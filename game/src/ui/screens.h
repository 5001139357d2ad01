// The mode screens of the front end and the screens of a game. The least ones (staff roll and the game's selection, name entry and ranking screens) are tasks under the task
// system's root that end their mode, or report to the game manager, on their first update.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/game_over.h"
#include "ui/left_ticket.h"
#include "ui/logo_title.h"

#include <cstdint>

// A front-end screen that requests the next mode (ModeCtrl_GoNextMode) on its first pass-B update
// and does nothing after that.
class CModeScreen : public RvTask {
public:
    explicit CModeScreen(RvTaskSystem* system);
    ~CModeScreen() override;

protected:
    // A screen that is a child of `parent` instead of a root task.
    explicit CModeScreen(RvTask* parent);

public:

    void Update() override;

    bool m_bEnded = false;
};

// Staff roll: the attract rotation's mode 7 (ends its mode on its first update) or, inside a
// game, a child of the game manager that spawns the game-over screen under itself on its first
// update.
class CStaffRoll : public CModeScreen {
public:
    using CModeScreen::CModeScreen;
    // The in-game staff roll under `parent` with the chosen character and stage (kept as given).
    CStaffRoll(RvTask* parent, int32_t character, int32_t stage);

    void Update() override;

    int32_t m_inGame = 0;
    int32_t m_character = 0;
    int32_t m_stage = 0;
};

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
// Mode creators: the new task under the root of the mode controller's task system, handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CStaffRoll_Create();

// Sub-screen spawners: the new task under `parent`; null for a null parent or a failed
// allocation (the task system owns it).
CCharacterSelect* CharacterSelect_Create(RvTask* parent);
CCharacterZoneSelect* CharacterZoneSelect_Create(RvTask* parent);
CNameEntry* NameEntry_Create(RvTask* parent);
CRanking* RankingCreate(RvTask* parent, int32_t newPlace);
CStaffRoll* StaffRoll_Create(RvTask* parent, int32_t character, int32_t stage);
