#include "cabinet/display_shift.h"

#include "render/env_mgr.h"
#include "zerith/ze_scalar.h"

namespace {

constexpr float kShiftPixels = 4.0f;
constexpr int32_t kQuarterTurn = 16384; // 65,536 per turn

int32_t g_shift_count = 0;
// The walk's offset from the interface's own rectangle, the sum of every step so far.
float g_shift_x = 0.0f;
float g_shift_y = 0.0f;

} // namespace

void DisplayShiftStep() {
    const ZeAngle angle = static_cast<ZeAngle>((g_shift_count & 3) * kQuarterTurn);
    g_shift_x += kShiftPixels * ZeSin(angle);
    g_shift_y += kShiftPixels * ZeCos(angle);
    EnvMgr_OffsetUIScissor(g_shift_x, g_shift_y);
    ++g_shift_count;
}

int32_t DisplayShiftGetCount() {
    return g_shift_count;
}

void DisplayShiftResetForTest() {
    g_shift_count = 0;
    g_shift_x = 0.0f;
    g_shift_y = 0.0f;
}
