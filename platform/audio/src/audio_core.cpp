/*
 * Mixes the started voices of an engine into one block and keeps the voice list and settings that
 * the mix reads. A backend claims the single engine slot, then calls AudioMix for each block it
 * needs, which pulls the started voices, applies matrix and volume, clamps the sum and shows it to
 * the tap. The engine's lock is held from the first pull to the tap's return, and the setters take
 * the same lock, so a change lands between blocks and not inside one.
 */
#include "audio_core.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

std::atomic<bool> g_engine_open{false};

// A row belongs to a device channel, so the gain from voice channel c to device channel d sits at
// d * channels + c. A stereo voice on six device channels sets entries 0 and 3, and device
// channels 2 to 5 stay silent.
void DefaultMatrix(AudioVoice* voice, int device_channels) {
    std::fill(std::begin(voice->matrix), std::end(voice->matrix), 0.0f);
    for (int d = 0; d < device_channels; ++d) {
        if (voice->channels == 1) {
            voice->matrix[d] = 1.0f;
        } else if (d < voice->channels) {
            voice->matrix[d * voice->channels + d] = 1.0f;
        }
    }
}

} // namespace

bool AudioClaimEngine() {
    bool expected = false;
    // The test and the set are one atomic step, so two threads opening at once cannot both win.
    return g_engine_open.compare_exchange_strong(expected, true);
}

void AudioReleaseEngine() {
    g_engine_open = false;
}

void AudioMix(AudioEngine* engine, float* out, int frames) {
    const int dc = engine->channels;
    std::memset(out, 0, sizeof(float) * size_t(frames) * size_t(dc));
    std::lock_guard<std::mutex> guard(engine->lock);
    for (AudioVoice* voice : engine->voices) {
        if (!voice->started) {
            continue;
        }
        const int vc = voice->channels;
        // The buffer is shared by the voices, so it is sized and zeroed again for each; a callback
        // that writes too little leaves silence, not the previous voice's samples.
        engine->scratch.assign(size_t(frames) * size_t(vc), 0.0f);
        voice->pull(voice->user, engine->scratch.data(), frames, vc);
        const float* in = engine->scratch.data();
        for (int d = 0; d < dc; ++d) {
            const float* row = voice->matrix + d * vc;
            for (int c = 0; c < vc; ++c) {
                const float gain = row[c] * voice->volume;
                if (gain == 0.0f) {
                    continue;
                }
                for (int f = 0; f < frames; ++f) {
                    out[f * dc + d] += in[f * vc + c] * gain;
                }
            }
        }
    }
    const size_t count = size_t(frames) * size_t(dc);
    for (size_t i = 0; i < count; ++i) {
        // Clamping waits until the sum is complete: voices at 0.9, 0.9 and -0.9 give 0.9, where
        // clamping after each one would give 0.1.
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    }
    if (engine->tap != nullptr) {
        engine->tap(engine->tap_user, out, frames, dc);
    }
}

int audio_DeviceChannels(const AudioEngine* engine) {
    return engine != nullptr ? engine->channels : 0;
}

const char* audio_DriverName(const AudioEngine* engine) {
    return engine != nullptr ? engine->driver : "";
}

AudioVoice* audio_CreateVoice(AudioEngine* engine, int channels, AudioPullCallback pull, void* user) {
    if (engine == nullptr || pull == nullptr || channels < 1 || channels > kAudioMaxChannels) {
        return nullptr;
    }
    AudioVoice* voice = new AudioVoice();
    voice->engine = engine;
    voice->channels = channels;
    voice->pull = pull;
    voice->user = user;
    DefaultMatrix(voice, engine->channels);
    std::lock_guard<std::mutex> guard(engine->lock);
    engine->voices.push_back(voice);
    return voice;
}

void audio_DestroyVoice(AudioVoice* voice) {
    if (voice == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(voice->engine->lock);
        auto& voices = voice->engine->voices;
        // Waiting for the lock lets a running mix finish; once the voice is off the list no later
        // mix can reach it, so the delete can follow outside the lock.
        voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end());
    }
    delete voice;
}

int audio_VoiceChannels(const AudioVoice* voice) {
    return voice != nullptr ? voice->channels : 0;
}

int audio_SetOutputMatrix(AudioVoice* voice, int voice_channels, int device_channels, const float* matrix) {
    // Both counts are at most kAudioMaxChannels, so a match also guarantees that the copy fits
    // voice->matrix.
    if (voice == nullptr || matrix == nullptr || voice_channels != voice->channels ||
        device_channels != voice->engine->channels) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(voice->engine->lock);
    std::copy(matrix, matrix + voice_channels * device_channels, voice->matrix);
    voice->custom_matrix = true;
    return 1;
}

int audio_HasOutputMatrix(const AudioVoice* voice) {
    return voice != nullptr && voice->custom_matrix ? 1 : 0;
}

void audio_SetVolume(AudioVoice* voice, float volume) {
    if (voice != nullptr) {
        std::lock_guard<std::mutex> guard(voice->engine->lock);
        voice->volume = volume;
    }
}

float audio_GetVolume(const AudioVoice* voice) {
    if (voice == nullptr) {
        return 0.0f;
    }
    std::lock_guard<std::mutex> guard(voice->engine->lock);
    return voice->volume;
}

void audio_VoiceStart(AudioVoice* voice) {
    if (voice != nullptr) {
        std::lock_guard<std::mutex> guard(voice->engine->lock);
        voice->started = true;
    }
}

void audio_VoiceStop(AudioVoice* voice) {
    if (voice != nullptr) {
        std::lock_guard<std::mutex> guard(voice->engine->lock);
        // A stopped voice is not pulled, so its source does not advance until the next start.
        voice->started = false;
    }
}

int audio_VoiceIsStarted(const AudioVoice* voice) {
    if (voice == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(voice->engine->lock);
    return voice->started ? 1 : 0;
}

void audio_SetCaptureTap(AudioEngine* engine, AudioTapCallback tap, void* user) {
    if (engine != nullptr) {
        std::lock_guard<std::mutex> guard(engine->lock);
        // Function and user pointer change together under the lock, so a mix never pairs the new
        // tap with the old pointer.
        engine->tap = tap;
        engine->tap_user = user;
    }
}

} // namespace plat
