/*
 * Opens the program's audio engine and hands it to the stream kit and the movie players, then
 * lends it to the sound-effect renderer through a counted reference. Set-up has to come first,
 * since the first QeSoundOutputTakeShared copies the engine pointer and channel count of that
 * moment, and QeSoundOutputCreate works from that copy, not from g_engine. Without a shared
 * engine, or when no voice can be made on it, the renderer gets a silent output.
 */
#include "sound/sound_output.h"

#include "oxmere/ox_debug.h"
#include "platform/movie_kit.h"
#include "platform/stream_kit.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

plat::AudioEngine* g_engine = nullptr;
bool g_up = false;
std::atomic<int32_t> g_shared{0};
plat::AudioEngine* g_sharedEngine = nullptr;
int g_sharedChannels = 0;

const char* Choice() {
    const char* text = std::getenv("VELOTREK_AUDIO");
    if (text != nullptr && *text != '\0') {
        return text;
    }
    const char* window = std::getenv("VELOTREK_WINDOW");
    return window != nullptr && std::strcmp(window, "headless") == 0 ? "none" : "sdl";
}

} // namespace

int QeSoundOutputSetup(void* /*window*/) {
    if (g_up) {
        return 0;
    }
    const char* choice = Choice();
    const char* channels_text = std::getenv("VELOTREK_AUDIO_CHANNELS");
    // Only text that atoi reads as 6 gives six channels; unset, "8" or a word gives 2.
    const int channels = channels_text != nullptr && std::atoi(channels_text) == 6 ? 6 : 2;
    if (std::strcmp(choice, "none") == 0) {
        g_engine = nullptr;
    } else if (std::strcmp(choice, "manual") == 0) {
        g_engine = plat::audio_OpenManual(channels);
    } else {
        g_engine = plat::audio_OpenSdl(channels);
        if (g_engine == nullptr) {
            OxPrintWarning("[Qe] no audio device: sound is silent");
            return 0;
        }
    }
    // g_up marks the set-up rather than g_engine, because "none" succeeds with a null engine. A
    // failed SDL open returns before this point, so a later call may try again.
    g_up = true;
    plat::adxt_SetEngine(g_engine);
    // Movies of both movie players sound on the same output.
    if (g_engine != nullptr) {
        plat::mwPlySetAudioEngine(g_engine);
    }
    return 1;
}

int QeSoundOutputRelease() {
    plat::adxt_SetEngine(nullptr);
    plat::mwPlySetAudioEngine(nullptr);
    plat::audio_Close(g_engine);
    g_engine = nullptr;
    g_up = false;
    return 1;
}

plat::AudioEngine* QeSoundOutputGetEngine() {
    return g_engine;
}

int QeSoundOutputTakeShared() {
    if (g_shared.fetch_add(1) == 0) {
        g_sharedEngine = g_engine;
        g_sharedChannels = plat::audio_DeviceChannels(g_engine);
    }
    return 1;
}

void QeSoundOutputDropShared() {
    int32_t count = g_shared.load();
    // A failed exchange reloads count, so the loop retries with the fresh value and stops at 0: a
    // drop without a matching take changes nothing.
    while (count > 0 && !g_shared.compare_exchange_weak(count, count - 1)) {
    }
}

int32_t QeSoundOutputSharedCount() {
    return g_shared.load();
}

plat::AudioEngine* QeSoundOutputSharedEngine() {
    return g_shared.load() > 0 ? g_sharedEngine : nullptr;
}

int QeSoundOutputSharedChannels() {
    return g_shared.load() > 0 ? g_sharedChannels : 0;
}

plat::CueOutput* QeSoundOutputCreate(plat::CueRenderer* renderer) {
    if (g_shared.load() > 0 && g_sharedEngine != nullptr) {
        if (plat::CueOutput* output = plat::cue_CreateVoiceOutput(g_sharedEngine, renderer)) {
            plat::cue_OutputStart(output);
            return output;
        }
    }
    plat::CueOutput* output = plat::cue_CreateSilentOutput(renderer);
    plat::cue_OutputStart(output);
    return output;
}
