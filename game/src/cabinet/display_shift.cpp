#include "cabinet/display_shift.h"

#include "render/env_mgr.h"
#include "zerith/ze_scalar.h"

namespace {

constexpr float kShiftPixels = 4.0f;
constexpr int32_t kQuarterTurn = 16384; // 65,536 per turn

int32_t g_shift_count = 0;

} // namespace

void DisplayShiftStep() {
    const ZeAngle angle = static_cast<ZeAngle>((g_shift_count & 3) * kQuarterTurn);
    EnvMgr_ShiftViewport(kShiftPixels * ZeSin(angle), kShiftPixels * ZeCos(angle));
    ++g_shift_count;
}

int32_t DisplayShiftGetCount() {
    return g_shift_count;
}

void DisplayShiftResetForTest() {
    g_shift_count = 0;
}
