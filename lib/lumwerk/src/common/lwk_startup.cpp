/*
 * Keeps a started flag and an owned render environment, so repeated starts or stops do nothing;
 * heaps come up before the environment and go down after it.
 */
#include "common/lwk_startup.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"

namespace {

bool g_started = false;
LwkEnv* g_ownedEnv = nullptr;

constexpr int32_t kStartupLightCount = 4;

} // namespace

void LwkStartup() {
    if (g_started) {
        return;
    }
    LwkDefaultHeaps();
    if (!g_ownedEnv) {
        g_ownedEnv = new LwkEnv(-1, kStartupLightCount);
        LwkSetEnv(g_ownedEnv);
    }
    g_started = true;
}

void LwkShutdown() {
    if (!g_started) {
        return;
    }
    if (g_ownedEnv) {
        LwkEnv* env = g_ownedEnv;
        g_ownedEnv = nullptr;
        // Another environment may have been made current since startup, and that one must stay
        // installed.
        if (LwkGetEnv() == env) {
            LwkSetEnv(nullptr);
        }
        delete env;
    }
    LwkReleaseHeaps();
    LwkWorkHeap = nullptr;
    g_started = false;
}

bool LwkIsStarted() {
    return g_started;
}

LwkEnv* LwkGetOwnedEnv() {
    return g_ownedEnv;
}
