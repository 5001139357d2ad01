#include "runner/auto_play.h"

#include <new>

AutoPlay* g_AutoPlay = nullptr;

AutoPlay::AutoPlay(RvTask* parent) : RvTask(parent) {
    g_AutoPlay = this;
}

AutoPlay::~AutoPlay() {
    if (g_AutoPlay == this) {
        g_AutoPlay = nullptr;
    }
}

AutoPlay* AutoPlay_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_AutoPlay == nullptr) {
        new (std::nothrow) AutoPlay(parent);
    }
    return g_AutoPlay;
}

int AutoPlayIsEnabled() {
    return 0;
}

void AutoPlayResetLogoCount() {}

int AutoPlayIsAutoRun() {
    return 0;
}

int AutoPlayGetDiffMode() {
    return 0;
}

int AutoPlaySetState(const char*) {
    return 0;
}
