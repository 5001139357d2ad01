// The frame-rate controller: paces the main loop on a grid of 3,333-microsecond units (5 units
// to a 60 Hz frame) and publishes the frame delta that every update reads.
//
// Time comes from stopwatch channel 1 (the performance counter), so a test that sets the
// platform's test clock drives it. The paced wait sleeps until about 1 ms before the frame's time
// and reads the counter for the rest; on the test clock it never sleeps. Main thread only.
#pragma once

#include <cstdint>

// Five 32-bit words, in this order. Paced mode (mode 0): step, minimum units per frame, maximum
// units counted for one frame, units per 60 Hz frame. Free-running mode (any other mode): words
// 1 and 2 are kept without a reader, word 3 is the frame period in microseconds.
struct FrameTimerConfig {
    uint32_t mode;
    uint32_t step;
    uint32_t minimum;
    uint32_t maximum;
    uint32_t units_per_frame;
};
static_assert(sizeof(FrameTimerConfig) == 20, "five words");

// The game's configuration {0, 1, 5, 20, 5}.
extern const FrameTimerConfig kFrameTimerGameConfig;

// Microseconds of one unit.
constexpr uint32_t kFrameTimerUnitMicroseconds = 3333;

class FrameTimer {
public:
    FrameTimer();

    void Reset(const FrameTimerConfig& config);
    void SetConfig(const FrameTimerConfig& config);
    void SetLimits(uint32_t minimum, uint32_t maximum);
    void SetFps(uint32_t fps);
    void Wait();

    int GetFrameDeltaUnits() const;
    float GetFrameDeltaUnitsF() const;
    int GetFrameDeltaFrames() const;
    float GetFrameDelta() const;
    int GetFrameDeltaUnitsGS() const;
    float GetFrameDeltaUnitsFGS() const;
    int GetFrameDeltaFramesGS() const;
    float GetFrameDeltaGS() const;

    // The units measured by the last wait before clamping to the maximum.
    uint32_t GetRawUnits() const { return m_raw_units; }
    // The fixed-delta override in units, 0 when none.
    uint32_t GetOverride() const { return m_override; }
    const FrameTimerConfig& GetPendingConfig() const { return m_pending_config; }
    bool IsPending() const { return m_pending; }
    // The stamp the next frame is measured from (channel 1 ticks).
    uint64_t GetCurrentStamp() const { return m_current; }

private:
    void WaitPaced();
    // Sleeps until about 1 ms before the first unit count the paced wait can end on.
    void SleepBeforePacedFrame() const;
    void WaitFree();

    uint32_t m_mode;
    bool m_pending;
    uint64_t m_start;
    uint64_t m_current;
    uint64_t m_previous;
    uint32_t m_step;
    uint32_t m_minimum;
    uint32_t m_maximum;
    float m_units_per_frame;
    uint64_t m_ticks_per_unit;
    uint64_t m_ticks_per_step;
    uint32_t m_units;
    uint32_t m_frames;
    float m_units_f;
    float m_frames_f;
    uint32_t m_raw_units;
    uint32_t m_override;
    FrameTimerConfig m_pending_config;
    // Free-running mode: the two stored words and the frame period in microseconds.
    uint32_t m_free_word1;
    uint32_t m_free_word2;
    uint32_t m_period;
};

// The game-speed factor (1.0 at start) that the GS getters multiply by. The game manager keeps
// it; scripts set it through the game functions.
extern float GameSpeed;

extern FrameTimer* g_FrameTimer;

// Creates the instance when it does not exist, then resets it with the configuration.
void FrameTimer_Init(const FrameTimerConfig& config);
// Deletes the instance; harmless without one.
void FrameTimer_Exit();
// The operations below do nothing (getters answer 0) without an instance.
void FrameTimer_Reset(const FrameTimerConfig& config);
// Takes effect at the end of the next FrameTimer_Wait.
void FrameTimer_SetConfig(const FrameTimerConfig& config);
// Writes the limits into the saved configuration, clears the fixed-delta override and makes the
// saved configuration pending.
void FrameTimer_SetLimits(uint32_t minimum, uint32_t maximum);
// 15 gives 20 units, 30 gives 10, anything else 5: the limits become (u, u), apply at once, and
// the fixed-delta override becomes u.
void FrameTimer_SetFps(uint32_t fps);
// The per-frame wait; a busy loop on the performance counter.
void FrameTimer_Wait();

// The last applied configuration, whose minimum and maximum the limit setters change.
const FrameTimerConfig& FrameTimer_GetSavedConfig();

int GetFrameDeltaUnits();
float GetFrameDeltaUnitsF();
int GetFrameDeltaFrames();
float GetFrameDelta();
int GetFrameDeltaUnitsGS();
float GetFrameDeltaUnitsFGS();
int GetFrameDeltaFramesGS();
float GetFrameDeltaGS();

// Local date "%04d-%02d-%02d" and time "%02d:%02d:%02d" from the platform's wall clock. The
// text lives in a static buffer, valid until the next call of the same function.
const char* GetDateText();
const char* GetTimeText();

// The script functions' forms: FrameTimer_SetFps (rate) and FrameTimer_SetLimits (5, 20); both
// do nothing while the stage-script checker is on.
void FrameRateSetInvariableRate(uint32_t rate);
void FrameRateReset();
