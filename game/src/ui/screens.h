// The mode screens of the front end. The least ones (demo, tutorial, staff roll) are tasks under
// the task system's root that end their mode, or report to the game manager, on their first
// update.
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

// Attract demo (mode 4). Counted while it exists.
class CDemo : public CModeScreen {
public:
    explicit CDemo(RvTaskSystem* system);
    ~CDemo() override;
};
// Tutorial (mode 5). Counted while it exists.
class CTutorial : public CModeScreen {
public:
    explicit CTutorial(RvTaskSystem* system);
    ~CTutorial() override;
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

// Mode creators: the new task under the root of the mode controller's task system, handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CDemo_Create();
void CTutorial_Create();
void CStaffRoll_Create();

// 1 while a tutorial (mode 5) task exists, else 0.
int Tutorial_IsActive();
// 1 while an attract demo (mode 4) task exists, else 0.
int Demo_IsActive();

// The in-game staff roll under `parent`; null for a null parent or a failed allocation (the task
// system owns it).
CStaffRoll* StaffRoll_Create(RvTask* parent, int32_t character, int32_t stage);
