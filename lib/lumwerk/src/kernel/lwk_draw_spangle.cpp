#include "kernel/lwk_draw_spangle.h"

#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_analyser.h"
#include "kernel/lwk_spangle.h"

int LwkDrawSpangle(LwkSpangle* spangle, void* drawParam, LwkSpangleSortManager* manager, int pass) {
    if (spangle == nullptr) {
        return 0;
    }
    LwkDirectXDevice* device = LwkGetDevice();
    if (device) {
        device->SuspendEffect();
        // The caller owns the device between spangles and leaves its own culling, lighting and
        // material sources behind; the spangle's draw relies on the layer's defaults, which the
        // steps after the draw put back for the next one.
        device->SetFixedFunctionDefaults();
    }
    LwkEnv* env = LwkGetEnv();
    const LwkSpangleNodeData* node = spangle->GetNode();
    const uint32_t fogMode = node ? node->word48 : 0;
    int32_t savedFog = 0;
    if (fogMode != 0 && env) {
        savedFog = env->GetFogEnable();
        env->SetFogEnable(fogMode == 1 ? 0 : 1);
    }
    const bool profiling = LwkIsPerformanceAnalyzerRunning();
    int32_t drawMicros = 0;
    if (!spangle->IsFailed()) {
        const uint64_t start = profiling ? LwkGetTimeMicro() : 0;
        spangle->Draw(static_cast<LwkSpangle*>(drawParam), manager, LwkPassArg(pass));
        if (profiling) {
            drawMicros = int32_t(LwkGetTimeMicro() - start);
        }
    }
    if (fogMode != 0 && env) {
        env->SetFogEnable(savedFog);
    }
    if (profiling) {
        LwkGetPerformanceAnalyzer()->RecordSpangle(spangle, spangle->GetUpdateMicros(), drawMicros, 0);
    }
    int result = 0;
    if (device) {
        device->SetFixedFunctionDefaults();
        device->PostDrawHook(16);
        device->PostDrawHook2();
        device->PostDrawHook3();
        device->ResetStates();
        device->ClearShaders();
        result = device->ResumeEffect();
    }
    return result;
}
