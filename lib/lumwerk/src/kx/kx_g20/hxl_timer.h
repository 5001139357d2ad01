// The platform layer's microsecond timer over the performance counter. Intervals are measured on
// the counter's low 32 bits, so they may span at most one wrap of those bits.
#pragma once

#include <cstdint>

// Reads the counter's frequency; call once before HxlTimerElapsedUs.
void HxlTimerInit();
// The low 32 bits of the performance counter.
uint32_t HxlTimerCount();
// Microseconds from `earlier` to `later` (two HxlTimerCount readings; a wrap between them is
// allowed), truncated. 0 before HxlTimerInit.
uint32_t HxlTimerElapsedUs(uint32_t later, uint32_t earlier);
// Test hook: the frequency HxlTimerElapsedUs divides by (0 restores nothing; HxlTimerInit rereads).
void HxlTimerSetFrequency(uint64_t frequency);
