// The difficulty manager: an always-present child of the mode controller that keeps the
// difficulty mode and level across games. This build keeps its starting values; nothing chooses a
// difficulty or builds a stage yet. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CDiffMgr : public RvTask {
public:
    // Publishes itself as g_CDiffMgr.
    explicit CDiffMgr(RvTask* parent);
    // Clears g_CDiffMgr when it names this manager.
    ~CDiffMgr() override;

    struct Range {
        int32_t a, b;
    };
    static constexpr int kRanges = 3;

    int32_t m_iDiffMode = 0;   // 0 easy, 1 normal, 2 hard, 3 highest
    int32_t m_iDiffLevel = 1;  // 1..10
    uint32_t m_uLevelMask = 0; // level L as bit L-1
    int32_t m_iLevelHistory[3] = {};
    Range m_Ranges[kRanges] = {{9, 5}, {9, 5}, {9, 5}};
};

extern CDiffMgr* g_CDiffMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CDiffMgr* DiffMgr_Create(RvTask* parent);

// The difficulty mode; 0 without the manager.
int32_t DiffMgr_GetDiffMode();
// The difficulty level; 1 without the manager.
int32_t DiffMgr_GetDiffLevel();
// Mode 0..3 sets the mode and the level 3, 5, 7 or 10; any other value sets only the mode.
// Nothing without the manager.
void DiffMgr_SetDiffMode(int32_t mode);
// Nothing without the manager.
void DiffMgr_SetLevelMask(uint32_t mask);
// The (a, b) pair of range 0..2; (9, 5) without the manager or for an index outside 0..2.
CDiffMgr::Range DiffMgr_GetRange(int32_t index);
