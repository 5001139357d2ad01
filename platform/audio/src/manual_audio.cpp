/*
 * Opens an engine with no device or thread, whose blocks are mixed on the thread that calls
 * audio_ManualPull.
 */
#include "audio_core.h"

namespace plat {

AudioEngine* audio_OpenManual(int channels) {
    // The range is checked first, so a refused channel count does not take the engine slot.
    if (channels < 1 || channels > kAudioMaxChannels || !AudioClaimEngine()) {
        return nullptr;
    }
    AudioEngine* engine = new AudioEngine();
    engine->channels = channels;
    engine->manual = true;
    engine->driver = "manual";
    return engine;
}

int audio_ManualPull(AudioEngine* engine, float* out, int frames) {
    if (engine == nullptr || !engine->manual || out == nullptr || frames <= 0) {
        return 0;
    }
    AudioMix(engine, out, frames);
    return frames;
}

} // namespace plat
