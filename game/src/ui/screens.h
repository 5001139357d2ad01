// The attract screens of the front end and the tickets-owed screen. This build shows none of
// them yet: each is a task under the task system's root that ends its mode on its first update.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"

// A front-end screen that requests the next mode (ModeCtrl_GoNextMode) on its first pass-B update
// and does nothing after that.
class CModeScreen : public RvTask {
public:
    explicit CModeScreen(RvTaskSystem* system);
    ~CModeScreen() override;

    void Update() override;

    bool m_bEnded = false;
};

// Tickets still owed (mode 1): moves on at once while the ticket queue owes nothing.
class CLeftTicket : public CModeScreen {
public:
    using CModeScreen::CModeScreen;
};
// Logo (mode 2).
class CLogo : public CModeScreen {
public:
    using CModeScreen::CModeScreen;
};
// Title (mode 3).
class CTitle : public CModeScreen {
public:
    using CModeScreen::CModeScreen;
};
// Attract demo (mode 4).
class CDemo : public CModeScreen {
public:
    using CModeScreen::CModeScreen;
};
// Tutorial (mode 5).
class CTutorial : public CModeScreen {
public:
    using CModeScreen::CModeScreen;
};
// Staff roll (mode 7).
class CStaffRoll : public CModeScreen {
public:
    using CModeScreen::CModeScreen;
};

// Mode creators: the new task under the root of the mode controller's task system, handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CLeftTicket_Create();
void CLogo_Create();
void CTitle_Create();
void CDemo_Create();
void CTutorial_Create();
void CStaffRoll_Create();
