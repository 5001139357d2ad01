/*
 * Runs an engine on an SDL audio device, whose callback asks AudioMix for each block. Opening
 * claims the engine slot, tries the default device, then retries with the dummy driver, and starts
 * playback only once the engine is filled in. Closing gives up the slot last, after the engine is
 * gone.
 */
#include "audio_core.h"

#include <SDL.h>

#include <cstdio>

namespace plat {

namespace {

void SdlCallback(void* user, Uint8* stream, int length) {
    AudioEngine* engine = static_cast<AudioEngine*>(user);
    // SDL gives the length in bytes: 4096 bytes of stereo floats are 4096 / 8 = 512 frames.
    const int frames = length / int(sizeof(float) * size_t(engine->channels));
    AudioMix(engine, reinterpret_cast<float*>(stream), frames);
}

uint32_t OpenDevice(AudioEngine* engine) {
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(engine->channels);
    want.samples = 512;
    want.callback = SdlCallback;
    want.userdata = engine;
    SDL_AudioSpec have{};
    // The final 0 allows no format changes, so SDL converts where needed and the callback gets the
    // rate, format and channel count asked for.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

} // namespace

AudioEngine* audio_OpenSdl(int channels) {
    if (!AudioClaimEngine()) {
        return nullptr;
    }
    AudioEngine* engine = new AudioEngine();
    engine->channels = channels == 6 ? 6 : 2;
    bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (ready) {
        engine->sdl_device = OpenDevice(engine);
    }
    if (engine->sdl_device == 0) {
        std::fprintf(stderr, "audio: no sound device (%s); playing to the dummy driver\n", SDL_GetError());
        if (ready) {
            // The subsystem has to go down before it is started again, or the driver hint would
            // have no effect.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (ready) {
            engine->sdl_device = OpenDevice(engine);
        }
    }
    if (engine->sdl_device == 0) {
        if (ready) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        delete engine;
        AudioReleaseEngine();
        return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    engine->driver = driver != nullptr ? driver : "";
    SDL_PauseAudioDevice(engine->sdl_device, 0);
    return engine;
}

void audio_Close(AudioEngine* engine) {
    if (engine == nullptr) {
        return;
    }
    if (engine->sdl_device != 0) {
        // Closing the device ends its callbacks, so the voices and the engine can be deleted
        // afterwards.
        SDL_CloseAudioDevice(engine->sdl_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    for (AudioVoice* voice : engine->voices) {
        delete voice;
    }
    delete engine;
    AudioReleaseEngine();
}

} // namespace plat
