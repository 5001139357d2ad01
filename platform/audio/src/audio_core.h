// The engine and voice records the backends share, and the mix they run.
#pragma once

#include "platform/audio.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace plat {

struct AudioVoice {
    AudioEngine* engine = nullptr;
    int channels = 0;
    AudioPullCallback pull = nullptr;
    void* user = nullptr;
    float matrix[kAudioMaxChannels * kAudioMaxChannels] = {};
    bool custom_matrix = false;
    float volume = 1.0f;
    bool started = false;
};

struct AudioEngine {
    int channels = 0;
    const char* driver = "manual";
    bool manual = false;
    uint32_t sdl_device = 0;
    std::mutex lock;
    std::vector<AudioVoice*> voices;
    std::vector<float> scratch;
    AudioTapCallback tap = nullptr;
    void* tap_user = nullptr;
};

// Mixes `frames` frames of every started voice into `out`, clamps, runs the tap. Takes the lock.
void AudioMix(AudioEngine* engine, float* out, int frames);
// Claims the one engine slot; false when an engine is open.
bool AudioClaimEngine();
void AudioReleaseEngine();

} // namespace plat
