// Pause levels: a stack of four 16-bit levels whose top is the current level. Time-dependent
// tasks run while the current level is below their threshold (1 for game logic, 3 for what keeps
// running during holds). Main thread only.
#pragma once

#include <cstdint>

class CPauseMgr {
public:
    static constexpr int kDepth = 4;

    void Init();
    void Reset();
    uint16_t GetTopLevel() const { return levels[top]; }
    void SetLevelAt(uint16_t level, int index);
    int GetTopIndex() const { return top; }

    uint16_t levels[kDepth];
    int16_t top;
    uint32_t initialised;
    uint8_t toggle_on;
    uint8_t toggle_request;
    uint8_t countdown;
};

extern CPauseMgr g_CPauseMgr;

void PauseMgr_Init();
CPauseMgr* PauseMgr_InitAndGet();
// Top index 0, level[0] = 0.
void PauseMgr_Reset();
void PauseMgr_SetTopLevel(uint16_t level);
// level[top] < threshold, as unsigned 16-bit values.
bool PauseMgr_IsLevelBelow(uint16_t threshold);
// A push on a full stack and a pop at the bottom change nothing.
void PauseMgr_Push();
void PauseMgr_Pop();
// The operator pause toggle, once per frame. No input is bound to it, so it never starts by
// itself.
void PauseMgr_FrameStep();
