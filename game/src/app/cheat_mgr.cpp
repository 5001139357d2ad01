/*
 * Watches input index 0 for a fixed sequence of thirteen presses and requests the staff-roll mode
 * when the last button is then held long enough. Update rebuilds the button masks, then deals with
 * a running hold, a new press and the time limit between presses, in that order. Progress lives in
 * the position and two timers, and a mode outside the listed ones clears it.
 */
#include "app/cheat_mgr.h"

#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "cabinet/input_mgr.h"

CCheatMgr* g_CCheatMgr = nullptr;

const uint32_t kCheatSequence[kCheatSequenceLength] = {
    CHEAT_BUTTON_START, CHEAT_BUTTON_START, CHEAT_BUTTON_START, CHEAT_BUTTON_START, CHEAT_BUTTON_START,
    CHEAT_BUTTON_START, CHEAT_BUTTON_UP,    CHEAT_BUTTON_DOWN,  CHEAT_BUTTON_DOWN,  CHEAT_BUTTON_DOWN,
    CHEAT_BUTTON_LEFT,  CHEAT_BUTTON_RIGHT, CHEAT_BUTTON_START,
};

namespace {

constexpr float kGapFrames = 90.0f;
constexpr float kHoldFrames = 180.0f;

bool IsCountingMode(int mode) {
    switch (mode) {
    case MODE_LOGO:
    case MODE_TITLE:
    case MODE_DEMO:
    case MODE_TUTORIAL:
    case MODE_BOSS_DEMO:
    case MODE_MOVIE:
        return true;
    default:
        return false;
    }
}

} // namespace

CCheatMgr::CCheatMgr(RvTask* parent) : RvTask(parent) {
    g_CCheatMgr = this;
}

CCheatMgr::~CCheatMgr() {
    // A newer instance may have taken over the global, so only its current holder clears it.
    if (g_CCheatMgr == this) {
        g_CCheatMgr = nullptr;
    }
}

void CCheatMgr::Reset() {
    // With -1 here, m_position + 1 is the index of the next expected press, starting at 0.
    m_position = -1;
    m_time = -1.0f;
    m_holdTime = -1.0f;
}

void CCheatMgr::Update() {
    m_triggered = 0;
    m_held = 0;
    if (!IsCountingMode(ModeCtrl_GetMode())) {
        Reset();
        return;
    }

    if (InputMgr_IsStartTrigger(0)) m_triggered |= CHEAT_BUTTON_START;
    if (InputMgr_IsUpTrigger(0)) m_triggered |= CHEAT_BUTTON_UP;
    if (InputMgr_IsDownTrigger(0)) m_triggered |= CHEAT_BUTTON_DOWN;
    if (InputMgr_IsLeftTrigger(0)) m_triggered |= CHEAT_BUTTON_LEFT;
    if (InputMgr_IsRightTrigger(0)) m_triggered |= CHEAT_BUTTON_RIGHT;
    if (InputMgr_IsStartPress(0)) m_held |= CHEAT_BUTTON_START;
    if (InputMgr_IsUpPress(0)) m_held |= CHEAT_BUTTON_UP;
    if (InputMgr_IsDownPress(0)) m_held |= CHEAT_BUTTON_DOWN;
    if (InputMgr_IsLeftPress(0)) m_held |= CHEAT_BUTTON_LEFT;
    if (InputMgr_IsRightPress(0)) m_held |= CHEAT_BUTTON_RIGHT;

    if (m_holdTime >= 0.0f) {
        // The comparison is exact: releasing the button or holding a second one along with it ends
        // the attempt.
        if (m_held == kCheatSequence[kCheatSequenceLength - 1]) {
            m_holdTime += GetFrameDeltaGS();
            if (m_holdTime >= kHoldFrames) {
                ModeCtrl_RequestMode(MODE_STAFF_ROLL);
                Reset();
                return;
            }
        } else {
            Reset();
            return;
        }
    }

    if (m_triggered != 0) {
        if (m_holdTime >= 0.0f) {
            Reset();
            return;
        }
        if (m_position >= 0 && m_time > kGapFrames) {
            return;
        }
        // Two buttons triggered in the same update match no entry. A wrong press clears the
        // progress and does not itself count as a first press.
        if (m_triggered == kCheatSequence[m_position + 1]) {
            ++m_position;
            m_time = 0.0f;
            if (m_position == kCheatSequenceLength - 1) {
                // From here the hold timer runs instead of the gap timer. Any further press resets
                // in the check above, so the index past the last entry is not read.
                m_holdTime = 0.0f;
                m_time = -1.0f;
            }
        } else {
            Reset();
        }
        return;
    }

    if (m_time >= 0.0f) {
        m_time += GetFrameDeltaGS();
        // With a frame delta of 1, the 90th update without a press still keeps the sequence and
        // the 91st drops it.
        if (m_time > kGapFrames) {
            Reset();
        }
    }
}
