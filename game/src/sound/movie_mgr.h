// The movie manager (an always-present child of the mode controller) and the opening-movie mode
// (mode 8). This build plays no movie: the manager keeps its slots idle and the movie mode ends on
// its first update. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CSofdecMgr : public RvTask {
public:
    static constexpr int kSlots = 2;
    // Publishes itself as g_CSofdecMgr.
    explicit CSofdecMgr(RvTask* parent);
    // Clears g_CSofdecMgr when it names this manager.
    ~CSofdecMgr() override;

    // Stops the slot's movie; slots outside 0..kSlots-1 are ignored.
    void Stop(int32_t slot);

    int32_t m_iStopCount[kSlots] = {};
};

extern CSofdecMgr* g_CSofdecMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CSofdecMgr* SofdecMgr_Create(RvTask* parent);
// Stops the movie of slot 0; nothing without the manager.
void SofdecMgr_Stop();
// Before-delete hook on the manager's descendants, then kills it and clears the global; nothing
// without the manager.
void SofdecMgr_Kill();

// The opening movie (mode 8): requests the next mode on its first pass-B update.
class CMovie : public RvTask {
public:
    explicit CMovie(RvTaskSystem* system);
    ~CMovie() override;

    void Update() override;

    bool m_bEnded = false;
};

// Mode creator: the movie under the root of the mode controller's task system, handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CMovie_Create();
