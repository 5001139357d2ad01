// The stage background manager: the ground, sky and scenery parts around the track. This build
// starts a stage by its type without loading parts or generating a run: the run counts as built
// at once, so the stage is ready on the first update pass after its creation. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

// Background stage types (the script constants of the same names carry the same numbers).
enum : int32_t {
    BG_STAGE_1 = 0,
    BG_STAGE_2 = 1,
    BG_STAGE_BOSS = 2,
    BG_STAGE_TUTORIAL = 3,
    BG_STAGE_DEMO0 = 4,
    BG_STAGE_DEMO1 = 5,
    BG_STAGE_DEMO2 = 6,
    BG_STAGE_BOSSDEMO = 7,
    BG_STAGE_REDEMPTION = 8,
};

class CBackgroundMgr : public RvTask {
public:
    // A child task of the parent (the scene manager's task); null when allocation fails.
    static CBackgroundMgr* Create(RvTask* parent);

    explicit CBackgroundMgr(RvTask* parent);
    ~CBackgroundMgr() override;

    // Ready check: the first pass after a stage creation sets the ready flag and, for BG_STAGE_1,
    // raises the stage-create script signal (13). The stage phases poll the flag.
    void Update() override;

    // Starts a stage: rebuilds the stage manager's stage (a new track object tree), clears the ready flag, stores type
    // and value, then by type sets the game's stage kind, the theme and the difficulty stage
    // (the boss stage also prepares the battle and ends the intro run; the redemption stage
    // raises signal 13 at once). A type outside 0..8 changes nothing after the store.
    void CreateStage(int32_t type, int32_t value);
    // Forgets the stage: clears the ready flag and the pending creation.
    void DestroyStage();
    // DestroyStage; the parts go with it (none are held in this build).
    void ClearParts();

    int32_t m_stageValue = 0;
    int32_t m_stageType = 0;
    int32_t m_ready = 0;
    int32_t m_theme = 0;
    int32_t m_pending = 0;  // a created stage awaits its ready check
};

// Set by the constructor, cleared by the destructor.
extern CBackgroundMgr* g_pBackgroundMgr;

// CBackgroundMgr::CreateStage; nothing without a manager.
void BackgroundCreateStage(int32_t type, int32_t value);
// The ready flag; 0 without a manager.
int BackgroundIsStageReady();
// CBackgroundMgr::ClearParts; nothing without a manager.
void BackgroundClearParts();
// Same as BackgroundClearParts.
void BackgroundMgr_ClearStage();
// The theme (0..2); 0 without a manager.
int BackgroundGetTheme();
