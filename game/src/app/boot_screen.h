// The boot progress screen: the small state machine the I/O-board connection mode steps once a
// frame while the standard shaders are built and the resident data banks load, with its progress
// line. Its state lives in globals. Main thread only.
#pragma once

#include <cstdint>

// Boot steps.
constexpr int32_t BOOT_STEP_SETUP = 0;
constexpr int32_t BOOT_STEP_COUNTDOWN = 1;
constexpr int32_t BOOT_STEP_CLEAR = 2;
constexpr int32_t BOOT_STEP_SHADERS = 3;
constexpr int32_t BOOT_STEP_BANKS = 4;
// Calls the shader step takes at least, also when the shaders were built already.
constexpr int32_t kBootMinShaderCalls = 10;

// One step: the next step, or -1 when the boot work is done. Every call prints the progress line.
int32_t BootProgressStep(int32_t step);

// The remembered progress, 0 to 100.
int32_t BootProgressGetPercent();
// Tests: back to the program-start state.
void BootProgressResetForTest();
