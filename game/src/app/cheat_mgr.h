// The hidden button sequence of the attract modes: start six times, up, down three times, left,
// right, start, then start held for 180 frames of game time requests the staff roll (mode 7).
// More than 90 frames between two inputs, a wrong button or letting go during the hold starts
// over. Only counted in modes 2, 3, 4, 5, 6 and 8. A child task of the mode controller; main
// thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

// Button bits of the sequence.
enum : uint32_t {
    CHEAT_BUTTON_START = 0x2,
    CHEAT_BUTTON_UP = 0x4,
    CHEAT_BUTTON_DOWN = 0x8,
    CHEAT_BUTTON_LEFT = 0x10,
    CHEAT_BUTTON_RIGHT = 0x20,
};

constexpr int32_t kCheatSequenceLength = 13;
extern const uint32_t kCheatSequence[kCheatSequenceLength];

class CCheatMgr : public RvTask {
public:
    // A child of `parent`; publishes itself as g_CCheatMgr.
    explicit CCheatMgr(RvTask* parent);
    // Clears g_CCheatMgr when it names this instance.
    ~CCheatMgr() override;

    // Reads device 0's start and direction buttons and advances the sequence.
    void Update() override;

    // Position of the last matched entry (-1: none).
    int32_t GetPosition() const { return m_position; }
    // Frames since the last matched input (-1.0: idle).
    float GetTime() const { return m_time; }
    // Frames start has been held after the last entry (-1.0: not holding).
    float GetHoldTime() const { return m_holdTime; }

private:
    void Reset();

    int32_t m_position = -1;
    float m_time = -1.0f;
    uint32_t m_triggered = 0;
    uint32_t m_held = 0;
    float m_holdTime = -1.0f;
};

extern CCheatMgr* g_CCheatMgr;
