// The game input manager: the task that answers the game's button and direction queries. This
// build reads device 0 from the keyboard (Enter the start button, the arrow keys the directions)
// through the operator keyboard reader (g_pDevKeyboard), and the three auxiliary inputs of the
// ticket dispenser from the keyboard too: A held the reset input, D+E the error input and D+C
// the ticket sensor (both keys held, one of them pressed this frame). Every other device, and
// every other query, answers 0. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CGameInput : public RvTask {
public:
    // Publishes itself as g_CGameInput.
    explicit CGameInput(RvTask* parent);
    // Clears g_CGameInput when it names this manager.
    ~CGameInput() override;
};

extern CGameInput* g_CGameInput;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CGameInput* CGameInput_Create(RvTask* parent);

// 1 while the game input manager exists.
int InputMgr_Exists();

// Device 0 from the keyboard; 0 for any other device, without the manager or without a keyboard
// reader. Trigger: went down this frame; press: held.
int InputMgr_IsStartTrigger(int32_t device);
int InputMgr_IsStartPress(int32_t device);
int InputMgr_IsStartTriggerPrimary();
int InputMgr_IsUpTrigger(int32_t device);
int InputMgr_IsUpPress(int32_t device);
int InputMgr_IsDownTrigger(int32_t device);
int InputMgr_IsDownPress(int32_t device);
int InputMgr_IsLeftTrigger(int32_t device);
int InputMgr_IsLeftPress(int32_t device);
int InputMgr_IsRightTrigger(int32_t device);
int InputMgr_IsRightPress(int32_t device);
// 0 in this build.
int InputMgr_IsButtonATrigger(int32_t device);
int InputMgr_IsButtonAPress(int32_t device);
int InputMgr_IsButtonBTrigger(int32_t device);
int InputMgr_IsButtonBPress(int32_t device);
// The dispenser's reset input (A held), error input (D+E) and ticket sensor (D+C); 0 without the
// manager or without a keyboard reader.
int InputMgr_GetAux1();
int InputMgr_GetAux2();
int InputMgr_GetAux3();
