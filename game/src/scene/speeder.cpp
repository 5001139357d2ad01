/*
 * Scales amounts by a frame delta through two shared instances, one for each delta source, which
 * are created on the first Get and deleted at static teardown.
 */
#include "scene/speeder.h"

#include "app/frame_timer.h"

Speeder* g_pSpeederGS = nullptr;
Speeder* g_pSpeederNOGS = nullptr;

namespace {

// Frees the shared instances through their base at static teardown.
struct SpeederTeardown {
    ~SpeederTeardown() {
        delete g_pSpeederGS;
        // Nulled so that code running later in the teardown does not find a deleted instance.
        g_pSpeederGS = nullptr;
        delete g_pSpeederNOGS;
        g_pSpeederNOGS = nullptr;
    }
};
SpeederTeardown s_teardown;

}  // namespace

float SpeederGS::Scale(float amount) { return amount * GetFrameDeltaGS(); }

Speeder* SpeederGS::Get() {
    if (!g_pSpeederGS) {
        g_pSpeederGS = new SpeederGS;
    }
    return g_pSpeederGS;
}

float SpeederNOGS::Scale(float amount) { return amount * GetFrameDelta(); }

Speeder* SpeederNOGS::Get() {
    if (!g_pSpeederNOGS) {
        g_pSpeederNOGS = new SpeederNOGS;
    }
    return g_pSpeederNOGS;
}
