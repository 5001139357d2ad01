/*
 * Carries the boot work forward a step per call while drawing a centred progress line with the
 * debug text. BootProgressStep runs the step it is given and returns the one to pass in next, so
 * the caller must feed each result back until -1 arrives. Several steps fall through into the next
 * within one call. The countdown, call count and percentage are kept in globals between calls.
 */
#include "app/boot_screen.h"

#include "app/data_mgr.h"
#include "app/display_mode.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "render/shader_mgr.h"
#include "zerith/ze_debug_text.h"

namespace {

// The progress screen's character grid.
constexpr int32_t kGridColumns = 48;
constexpr int32_t kGridRows = 80;
constexpr int32_t kTitleLength = 22; // "SYSTEM INITIALIZING..."
constexpr int32_t kCountdownStart = 2;
// Data-bank load groups that stay resident.
constexpr int kResidentGroups = 3;

int32_t g_countdown = 0;
int32_t g_calls = 0;   // calls in the shader step
int32_t g_percent = 0; // remembered progress, 0 to 100

void DrawProgress() {
    const int32_t cell_width = ZeDebugGetCharWidth();
    const int32_t cell_height = ZeDebugGetCharHeight();
    // (48 - 22) / 2 puts the title at column 13. It sits in row 38 and the progress line two rows
    // lower, in row 40.
    const int32_t x = (kGridColumns - kTitleLength) / 2 * cell_width;
    const int32_t y = (kGridRows / 2 - 2) * cell_height;
    ZeDebugPrintf(x, y, "SYSTEM INITIALIZING...");
    ZeDebugPrintf(x, y + 2 * cell_height, "PROGRESS...%d/100", g_percent);
}

// Runs the step; sets *drawn when it drew the progress line itself (the last step draws it before
// it turns the debug text off).
int32_t Step(int32_t step, bool* drawn) {
    switch (step) {
    case BOOT_STEP_SETUP: {
        g_countdown = kCountdownStart;
        int32_t width = 0;
        int32_t height = 0;
        GetOutputScreenSize(&width, &height);
        // Whole pixels only: a 1080 by 1920 screen gives cells of 22 by 24, the 22.5 being cut
        // down.
        ZeDebugSetCharWidth(width / kGridColumns);
        ZeDebugSetCharHeight(height / kGridRows);
        ZeDebugSetColor(0xFFFFFFFFu);
    }
        [[fallthrough]];
    case BOOT_STEP_COUNTDOWN: {
        // Starting from 2, the set-up call sees 2 and stops here; the next call sees 1 and falls
        // through to the shader step's preparation.
        const int32_t before = g_countdown--;
        if (before >= 2) {
            return BOOT_STEP_COUNTDOWN;
        }
    }
        [[fallthrough]];
    case BOOT_STEP_CLEAR:
        g_calls = 0;
        return BOOT_STEP_SHADERS;
    case BOOT_STEP_SHADERS: {
        ++g_calls;
        ShaderMgrBuildProgress progress = {0, 0.0f};
        ShaderMgr_GetBuildProgress(&progress);
        if (progress.done == 0) {
            ShaderMgr_BuildInitialShaders();
            // The ratio was read before this call's build work, so the line shows the progress
            // made up to the previous call.
            g_percent = static_cast<int32_t>(progress.ratio * 100.0f);
            return BOOT_STEP_SHADERS;
        }
        // When the shaders are already built, calls 1 to 9 return here and the tenth goes on to
        // the banks.
        if (g_calls < kBootMinShaderCalls) {
            return BOOT_STEP_SHADERS;
        }
        g_calls = 0;
        JvsMgr_InitCredit(BackupMgr_GetCreditLimit());
        JvsMgr_InitHardwareMonitor();
    }
        [[fallthrough]];
    case BOOT_STEP_BANKS:
        DrawProgress();
        *drawn = true;
        ZeDebugDisable();
        for (int group = 0; group < kResidentGroups; ++group) {
            DataMgr_LoadBankGroup(group);
        }
        // Blocks until the data manager is idle, so the -1 is not returned while the group loads
        // are still running.
        DataMgr_WaitIdle();
        return -1;
    default:
        return -1;
    }
}

} // namespace

int32_t BootProgressStep(int32_t step) {
    bool drawn = false;
    const int32_t next = Step(step, &drawn);
    if (!drawn) {
        DrawProgress();
    }
    return next;
}

int32_t BootProgressGetPercent() {
    return g_percent;
}

void BootProgressResetForTest() {
    g_countdown = 0;
    g_calls = 0;
    g_percent = 0;
}
