/*
 * Brings the kernel up in a fixed order and takes it down in reverse, so that a registry goes
 * while what was created before it still exists. g_started turns repeated calls into no-ops, and
 * the hook hears of a step once it is done.
 */
#include "kernel/lwk_kernel.h"

#include "common/lwk_data_transfer.h"
#include "common/lwk_essence.h"
#include "common/lwk_math.h"
#include "common/lwk_startup.h"
#include "kernel/lwk_registry.h"

void LwkKernelSetOwnedEnv(LwkKernelEnv* env);

namespace {

bool g_started = false;
LwkKernelStepHook g_hook = nullptr;

void Step(const char* name, int starting) {
    if (g_hook) {
        g_hook(name, starting);
    }
}

} // namespace

void LwkSetKernelStepHook(LwkKernelStepHook hook) {
    g_hook = hook;
}

bool LwkKernelIsStarted() {
    return g_started;
}

void LwkKernelStart() {
    if (g_started) {
        return;
    }
    LwkStartup();
    Step("services", 1);
    if (!LwkGetKernelEnv()) {
        LwkKernelSetOwnedEnv(new LwkKernelEnv());
    }
    Step("kernel env", 1);
    LwkDataTransferCreate();
    Step("data transfer", 1);
    LwkSeedRandom(0);
    Step("seed", 1);
    LwkCreateCoreRegistry();
    Step("cores", 1);
    LwkEscDispatcherCreate();
    Step("essences", 1);
    LwkCreateMomentumRegistry();
    Step("momentums", 1);
    LwkCreateSpangleRegistry();
    Step("spangles", 1);
    // Set last, so a hook called during the start still sees LwkKernelIsStarted answer false.
    g_started = true;
}

void LwkKernelStop() {
    if (!g_started) {
        return;
    }
    LwkDestroySpangleRegistry();
    Step("spangles", 0);
    LwkDestroyMomentumRegistry();
    Step("momentums", 0);
    LwkEscDispatcherDestroy();
    Step("essences", 0);
    LwkDestroyCoreRegistry();
    Step("cores", 0);
    LwkDataTransferDestroy();
    Step("data transfer", 0);
    // Deletes whatever environment is held, including one the start found already there.
    delete LwkGetKernelEnv();
    LwkKernelSetOwnedEnv(nullptr);
    Step("kernel env", 0);
    LwkShutdown();
    Step("services", 0);
    g_started = false;
}
