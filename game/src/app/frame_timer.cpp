/*
 * Measures the time between passes of the main loop in units of 3,333 microseconds and turns it
 * into the frame deltas that the getters return. Wait is the heart of it: depending on the mode it
 * either holds the caller back until enough units have passed or only measures, and then applies a
 * pending configuration. Settings reach the timer through Reset, either at once or by way of the
 * pending copy. The saved configuration is shared at file level, while stamps, results and the
 * fixed override live in the instance. The free functions forward to that one instance when it
 * exists.
 */
#include "frame_timer.h"

#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "script/check_stage_script.h"

#include <cstdio>

const FrameTimerConfig kFrameTimerGameConfig = {0, 1, 5, 20, 5};

float GameSpeed = 1.0f;
FrameTimer* g_FrameTimer = nullptr;

namespace {

// Lives outside the instance, so it outlasts FrameTimer_Exit. Reset replaces it whole, while
// SetLimits edits only two of its words and keeps the mode and the step.
FrameTimerConfig g_saved_config = kFrameTimerGameConfig;

uint64_t Now() {
    uint64_t now = 0;
    plat::QueryPerformanceCounter(&now);
    return now;
}

}  // namespace

FrameTimer::FrameTimer()
    : m_mode(0),
      m_pending(false),
      m_start(0),
      m_current(0),
      m_previous(0),
      m_step(1),
      m_minimum(0),
      m_maximum(0),
      m_units_per_frame(5.0f),
      m_ticks_per_unit(1),
      m_ticks_per_step(1),
      m_units(0),
      m_frames(0),
      m_units_f(0.0f),
      m_frames_f(0.0f),
      m_raw_units(0),
      m_override(0),
      m_pending_config{},
      m_free_word1(0),
      m_free_word2(0),
      m_period(0) {}

// Restarts measuring from the present moment, so time spent before the call is not charged to the
// next frame. The last measured deltas and the override are left alone: getters keep their answers
// across a reset.
void FrameTimer::Reset(const FrameTimerConfig& config) {
    g_saved_config = config;
    m_mode = config.mode;
    m_start = m_current = m_previous = Now();
    if (m_mode == 0) {
        m_step = config.step;
        m_minimum = config.minimum;
        m_maximum = config.maximum;
        m_units_per_frame = static_cast<float>(config.units_per_frame);
        m_ticks_per_unit = OxStopwatchFromMicroseconds1(kFrameTimerUnitMicroseconds);
        m_ticks_per_step = OxStopwatchFromMicroseconds1(static_cast<uint64_t>(config.step) * 1000000u / 300u);
    } else {
        m_free_word1 = config.step;
        m_free_word2 = config.minimum;
        m_period = config.maximum;
        // Period times 300 units a second, rounded to the nearest whole unit by the added half
        // million: 16667 microseconds give 5 units, 33333 give 10.
        m_units_per_frame = static_cast<float>((static_cast<uint64_t>(m_period) * 300u + 500000u) / 1000000u);
    }
    // A stopwatch that was never initialised counts one tick a second; keep the divisions defined.
    if (m_ticks_per_unit == 0) {
        m_ticks_per_unit = 1;
    }
    if (m_ticks_per_step == 0) {
        m_ticks_per_step = 1;
    }
    m_pending = false;
}

void FrameTimer::SetConfig(const FrameTimerConfig& config) {
    m_pending_config = config;
    m_pending = true;
}

// Starts from the saved configuration and replaces one that is already pending. The override goes
// away at once, but the new limits wait for the end of the next Wait.
void FrameTimer::SetLimits(uint32_t minimum, uint32_t maximum) {
    g_saved_config.minimum = minimum;
    g_saved_config.maximum = maximum;
    m_override = 0;
    m_pending_config = g_saved_config;
    m_pending = true;
}

void FrameTimer::SetFps(uint32_t fps) {
    uint32_t units = fps == 15 ? 20 : fps == 30 ? 10 : 5;
    SetLimits(units, units);
    // Applies the limits now and clears the pending flag that SetLimits has just raised. The
    // override has to be written last, because SetLimits sets it to 0.
    Reset(m_pending_config);
    m_override = units;
}

void FrameTimer::WaitPaced() {
    m_previous = m_current;
    SleepBeforePacedFrame();
    uint32_t n = 0;
    for (;;) {
        m_current = Now();
        // Only whole units count: 5.4 elapsed units give n = 5.
        n = static_cast<uint32_t>((m_current - m_previous) / m_ticks_per_unit);
        bool on_step = m_step == 0 || n % m_step == 0;
        if (on_step && n >= m_minimum) {
            break;
        }
    }
    m_raw_units = n;
    // Below the maximum, the stamp moves back to the exact unit boundary, so the leftover 0.4 of
    // 5.4 units counts towards the next frame and the pace does not drift. From the maximum up,
    // the stamp stays at the real time and the excess is dropped: after a stall of 50 units the
    // frame reports 20, and the other 30 are not made up later.
    if (n < m_maximum) {
        m_current = m_previous + static_cast<uint64_t>(n) * m_ticks_per_unit;
    } else {
        n = m_maximum;
    }
    m_units = n;
    m_units_f = static_cast<float>(n);
    // At 5 units per frame, 7 units become 1.4 frames here and 1 whole frame below. A zero divisor
    // gives 0 frames.
    m_frames_f = m_units_per_frame != 0.0f ? m_units_f / m_units_per_frame : 0.0f;
    m_frames = static_cast<uint32_t>(m_frames_f);
}

void FrameTimer::SleepBeforePacedFrame() const {
    // The test clock moves only when a test moves it: never sleep on it.
    if (plat::TestClockIsSet()) {
        return;
    }
    uint64_t frequency = 0;
    if (!plat::QueryPerformanceFrequency(&frequency) || frequency == 0) {
        return;
    }
    // The first unit count the wait ends on: at least the minimum, on a step.
    uint64_t units = m_minimum;
    if (m_step != 0 && units % m_step != 0) {
        // Rounds up to the next multiple of the step, matching the test in WaitPaced: minimum 5
        // with step 4 gives 8.
        units += m_step - units % m_step;
    }
    const uint64_t due = m_previous + units * m_ticks_per_unit;
    const uint64_t margin = frequency / 1000; // about 1 ms, spun to the frame's time
    const uint64_t now = Now();
    if (now >= due || due - now <= margin) {
        return;
    }
    // Cannot wrap below zero, since the test above has already returned when no more than the
    // margin is left. The conversion runs in double because ticks times 1e9 could overflow 64
    // bits.
    const uint64_t ticks = due - now - margin;
    plat::SleepNanoseconds(static_cast<uint64_t>(static_cast<double>(ticks) * 1e9 / static_cast<double>(frequency)));
}

void FrameTimer::WaitFree() {
    m_previous = m_current;
    m_current = Now();
    uint64_t microseconds = OxStopwatchToMicroseconds1(m_current - m_previous);
    // Rounds to the nearest whole period: with a period of 16667, 26000 microseconds count as 2
    // frames, which at 5 units each make 10 units.
    uint64_t frames = m_period != 0 ? (microseconds + m_period / 2) / m_period : 0;
    m_frames = static_cast<uint32_t>(frames);
    m_units = static_cast<uint32_t>(frames * static_cast<uint64_t>(m_units_per_frame));
    m_raw_units = m_units;
    m_frames_f = static_cast<float>(m_frames);
    m_units_f = static_cast<float>(m_units);
}

void FrameTimer::Wait() {
    if (m_mode == 0) {
        WaitPaced();
    } else {
        WaitFree();
    }
    // Comes after the measurement, so the frame just finished is judged by the old settings and
    // the new ones govern the next wait. The results of this wait survive the reset.
    if (m_pending) {
        m_pending = false;
        Reset(m_pending_config);
    }
}

int FrameTimer::GetFrameDeltaUnits() const { return static_cast<int>(m_override ? m_override : m_units); }
float FrameTimer::GetFrameDeltaUnitsF() const { return m_override ? static_cast<float>(m_override) : m_units_f; }
// The override converts at a fixed 5 units to the frame, whatever the configuration says: 20 units
// answer 4 frames, 10 answer 2.
int FrameTimer::GetFrameDeltaFrames() const { return static_cast<int>(m_override ? m_override / 5 : m_frames); }
float FrameTimer::GetFrameDelta() const { return m_override ? static_cast<float>(m_override / 5) : m_frames_f; }
// The integer forms cut the scaled value towards zero: 5 units at speed 0.5 give 2, where the
// float form gives 2.5.
int FrameTimer::GetFrameDeltaUnitsGS() const {
    return m_override ? static_cast<int>(static_cast<float>(m_override) * GameSpeed)
                      : static_cast<int>(static_cast<float>(m_units) * GameSpeed);
}
float FrameTimer::GetFrameDeltaUnitsFGS() const {
    return (m_override ? static_cast<float>(m_override) : m_units_f) * GameSpeed;
}
int FrameTimer::GetFrameDeltaFramesGS() const {
    return m_override ? static_cast<int>(static_cast<float>(m_override / 5) * GameSpeed)
                      : static_cast<int>(static_cast<float>(m_frames) * GameSpeed);
}
float FrameTimer::GetFrameDeltaGS() const {
    return (m_override ? static_cast<float>(m_override / 5) : m_frames_f) * GameSpeed;
}

void FrameTimer_Init(const FrameTimerConfig& config) {
    if (!g_FrameTimer) {
        g_FrameTimer = new FrameTimer();
    }
    g_FrameTimer->Reset(config);
}

void FrameTimer_Exit() {
    delete g_FrameTimer;
    g_FrameTimer = nullptr;
}

void FrameTimer_Reset(const FrameTimerConfig& config) {
    if (g_FrameTimer) {
        g_FrameTimer->Reset(config);
    }
}

void FrameTimer_SetConfig(const FrameTimerConfig& config) {
    if (g_FrameTimer) {
        g_FrameTimer->SetConfig(config);
    }
}

void FrameTimer_SetLimits(uint32_t minimum, uint32_t maximum) {
    if (g_FrameTimer) {
        g_FrameTimer->SetLimits(minimum, maximum);
    }
}

void FrameTimer_SetFps(uint32_t fps) {
    if (g_FrameTimer) {
        g_FrameTimer->SetFps(fps);
    }
}

void FrameTimer_Wait() {
    if (g_FrameTimer) {
        g_FrameTimer->Wait();
    }
}

const FrameTimerConfig& FrameTimer_GetSavedConfig() { return g_saved_config; }

int GetFrameDeltaUnits() { return g_FrameTimer ? g_FrameTimer->GetFrameDeltaUnits() : 0; }
float GetFrameDeltaUnitsF() { return g_FrameTimer ? g_FrameTimer->GetFrameDeltaUnitsF() : 0.0f; }
int GetFrameDeltaFrames() { return g_FrameTimer ? g_FrameTimer->GetFrameDeltaFrames() : 0; }
float GetFrameDelta() { return g_FrameTimer ? g_FrameTimer->GetFrameDelta() : 0.0f; }
int GetFrameDeltaUnitsGS() { return g_FrameTimer ? g_FrameTimer->GetFrameDeltaUnitsGS() : 0; }
float GetFrameDeltaUnitsFGS() { return g_FrameTimer ? g_FrameTimer->GetFrameDeltaUnitsFGS() : 0.0f; }
int GetFrameDeltaFramesGS() { return g_FrameTimer ? g_FrameTimer->GetFrameDeltaFramesGS() : 0; }
float GetFrameDeltaGS() { return g_FrameTimer ? g_FrameTimer->GetFrameDeltaGS() : 0.0f; }

const char* GetDateText() {
    static char text[32];
    plat::LocalTime now{};
    plat::GetLocalTime(&now);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.year, now.month, now.day);
    return text;
}

const char* GetTimeText() {
    static char text[32];
    plat::LocalTime now{};
    plat::GetLocalTime(&now);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return text;
}

void FrameRateSetInvariableRate(uint32_t rate) {
    if (!IsCheckStageScriptEnabled()) {
        FrameTimer_SetFps(rate);
    }
}

// Goes back to the limits of the game configuration and drops a fixed delta set by
// FrameRateSetInvariableRate. Unlike that call, the limits change only at the end of the next
// wait.
void FrameRateReset() {
    if (!IsCheckStageScriptEnabled()) {
        FrameTimer_SetLimits(5, 20);
    }
}
