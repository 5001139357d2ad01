// The automatic-play driver: an always-present child of the mode controller. This build never
// plays by itself. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class AutoPlay : public RvTask {
public:
    // Publishes itself as g_AutoPlay.
    explicit AutoPlay(RvTask* parent);
    // Clears g_AutoPlay when it names this driver.
    ~AutoPlay() override;
};

extern AutoPlay* g_AutoPlay;

// The driver under `parent` when none exists (the existing one otherwise); null for a null parent.
AutoPlay* AutoPlay_Create(RvTask* parent);
// 0: automatic play is off in this build.
int AutoPlayIsEnabled();
// Forgets the logo appearances counted so far; nothing in this build.
void AutoPlayResetLogoCount();
// 0: the auto-run flag is never set in this build.
int AutoPlayIsAutoRun();
// 0: the auto-run difficulty mode.
int AutoPlayGetDiffMode();
// Switches the driver to the named move state; 0 (nothing changed) in this build.
int AutoPlaySetState(const char* name);
