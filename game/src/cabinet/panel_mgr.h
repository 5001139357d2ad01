// The cabinet LED panel manager: an always-present child of the mode controller. This build drives
// no panel yet: playing an event only remembers it. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CPanelMgr : public RvTask {
public:
    // Publishes itself as g_CPanelMgr.
    explicit CPanelMgr(RvTask* parent);
    // Clears g_CPanelMgr when it names this manager.
    ~CPanelMgr() override;

    int32_t last_event = -1; // the last event played; -1 none yet
};

// Event ids (0..24).
constexpr int32_t PANEL_KIND_ADVERTISE = 2;
constexpr int32_t PANEL_KIND_GAME = 8;
constexpr int32_t PANEL_KIND_PAYOUT = 11;
constexpr int32_t PANEL_KIND_RING = 16;
constexpr int32_t PANEL_KIND_JACKPOT = 22;
constexpr int32_t PANEL_KIND_ERROR = 24;

extern CPanelMgr* g_CPanelMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CPanelMgr* CPanelMgr_Create(RvTask* parent);
// Before-delete hook on the manager's descendants, then kills it and clears the global; nothing
// without the manager.
void PanelMgr_Kill();
// Plays an event unless refused: nothing without the manager or for an id outside 0..24; ids 8
// to 22 other than 11 and 16 only in the game mode (9).
void PanelMgr_SetKind(int32_t kind);
// Plays the event and remembers it as the last one; nothing without the manager or for an id
// outside 0..24.
void PanelMgr_PlayEvent(int32_t kind);
// The last event played; -1 without the manager or before the first.
int32_t PanelMgr_GetLastKind();
