/*
 * Keeps nested pause levels in one global object, and time-dependent work asks
 * PauseMgr_IsLevelBelow whether it may run now. A push starts a hold and a pop returns to the
 * level underneath, which kept its value, so holds unwind in reverse order. The functions here
 * keep the top index within 0 to 3.
 */
#include "pause_mgr.h"

CPauseMgr g_CPauseMgr = {{0, 0, 0, 0}, 0, 0, 0, 0, 0};

namespace {

// The debounce countdown runs down; no input is bound, so the detectors never fire.
bool CountDown() {
    if (g_CPauseMgr.countdown > 0) {
        --g_CPauseMgr.countdown;
    }
    return false;
}

// The static initialisation makes the levels valid before the ordered start-up runs.
[[maybe_unused]] const bool g_pause_ready = PauseMgr_InitAndGet() != nullptr;

}  // namespace

void CPauseMgr::Init() {
    Reset();
    initialised = 1;
    toggle_on = 0;
    toggle_request = 0;
    countdown = 2;
}

void CPauseMgr::Reset() {
    top = 0;
    levels[0] = 0;
}

void CPauseMgr::SetLevelAt(uint16_t level, int index) {
    if (index >= 0 && index < kDepth) {
        levels[index] = level;
    }
}

void PauseMgr_Init() { g_CPauseMgr.Init(); }

CPauseMgr* PauseMgr_InitAndGet() {
    g_CPauseMgr.Init();
    return &g_CPauseMgr;
}

void PauseMgr_Reset() { g_CPauseMgr.Reset(); }

// Overwrites the current level in place. The depth does not change, so this call needs no matching
// pop.
void PauseMgr_SetTopLevel(uint16_t level) { g_CPauseMgr.levels[g_CPauseMgr.top] = level; }

bool PauseMgr_IsLevelBelow(uint16_t threshold) { return g_CPauseMgr.GetTopLevel() < threshold; }

void PauseMgr_Push() {
    if (g_CPauseMgr.top + 1 >= CPauseMgr::kDepth) {
        return;
    }
    ++g_CPauseMgr.top;
    // Level 3 is below neither threshold: 3 < 1 and 3 < 3 both fail, so both groups of tasks wait
    // for the pop.
    g_CPauseMgr.levels[g_CPauseMgr.top] = 3;
}

void PauseMgr_Pop() {
    if (g_CPauseMgr.top > 0) {
        --g_CPauseMgr.top;
    }
}

void PauseMgr_FrameStep() {
    if (g_CPauseMgr.toggle_on) {
        // A request is served before the countdown is looked at, so one raised in this call takes
        // effect in the next.
        if (g_CPauseMgr.toggle_request) {
            PauseMgr_Pop();
            g_CPauseMgr.toggle_on = 0;
            g_CPauseMgr.toggle_request = 0;
        } else if (CountDown()) {
            g_CPauseMgr.toggle_request = 1;
        }
    } else {
        if (g_CPauseMgr.toggle_request) {
            PauseMgr_Push();
            g_CPauseMgr.toggle_on = 1;
            g_CPauseMgr.toggle_request = 0;
        } else if (CountDown()) {
            g_CPauseMgr.toggle_request = 1;
        }
    }
}
