#include "kx/kx_g20/hxl_timer.h"

#include "platform/os.h"

namespace {

uint64_t g_frequency = 0;

} // namespace

void HxlTimerInit() {
    uint64_t frequency = 0;
    g_frequency = plat::QueryPerformanceFrequency(&frequency) ? frequency : 0;
}

void HxlTimerSetFrequency(uint64_t frequency) {
    g_frequency = frequency;
}

uint32_t HxlTimerCount() {
    uint64_t count = 0;
    plat::QueryPerformanceCounter(&count);
    return uint32_t(count);
}

uint32_t HxlTimerElapsedUs(uint32_t later, uint32_t earlier) {
    if (g_frequency == 0) {
        return 0;
    }
    // Unsigned 32-bit difference: a wrap of the low bits between the readings cancels out.
    const uint32_t ticks = later - earlier;
    const float microseconds = float(ticks) * 1000.0f * 1000.0f / float(g_frequency);
    return uint32_t(microseconds);
}
