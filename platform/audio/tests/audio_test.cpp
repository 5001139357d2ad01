/*
 * Checks the mixer through the public audio functions: routing, volume, clamping, summing, the tap
 * and refused arguments on a manual engine, then one run on SDL's dummy driver. The manual tests
 * pull blocks themselves, so their results do not depend on timing; the SDL test waits for its tap
 * to be called by the device. Only one engine can be open, so each test has to close its own
 * before the next one opens.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Each channel c of the voice plays the constant value (c + 1) * step.
struct Constant {
    float step = 0.1f;
};

void PullConstant(void* user, float* out, int frames, int channels) {
    const Constant* source = static_cast<const Constant*>(user);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // With a step of 0.1 channel 0 plays 0.1 and channel 1 plays 0.2, so a swapped or
            // dropped channel shows in the output.
            out[f * channels + c] = float(c + 1) * source->step;
        }
    }
}

struct ManualEngine {
    plat::AudioEngine* engine;
    explicit ManualEngine(int channels) : engine(plat::audio_OpenManual(channels)) {}
    // Closing here, even when an ASSERT leaves the test early, frees the engine slot for the next
    // test or loop pass.
    ~ManualEngine() { plat::audio_Close(engine); }
    std::vector<float> Pull(int frames) {
        std::vector<float> out(size_t(frames) * size_t(plat::audio_DeviceChannels(engine)));
        EXPECT_EQ(plat::audio_ManualPull(engine, out.data(), frames), frames);
        return out;
    }
};

TEST(AudioMix, RoutesVoicesThroughTheirMatrixVolumeAndClamp) {
    struct Case {
        const char* name;
        int device_channels;
        int voice_channels;
        std::vector<float> matrix; // empty: the default
        float volume;
        float step;
        std::vector<float> first_frame;
    };
    // Expected values follow from (c + 1) * step: the swapped matrix has row 0 = {0, 1}, so the
    // first output takes voice channel 1 at 0.2, and in the clamped case channel 1 reaches 2 * 0.9
    // = 1.8 and is cut to 1.0.
    const Case cases[] = {
        {"stereo default", 2, 2, {}, 1.0f, 0.1f, {0.1f, 0.2f}},
        {"mono on both sides", 2, 1, {}, 1.0f, 0.25f, {0.25f, 0.25f}},
        {"swapped matrix", 2, 2, {0, 1, 1, 0}, 1.0f, 0.1f, {0.2f, 0.1f}},
        {"volume", 2, 2, {}, 0.5f, 0.1f, {0.05f, 0.1f}},
        {"clamped", 2, 2, {}, 1.0f, 0.9f, {0.9f, 1.0f}},
        {"six to six", 6, 6, {}, 1.0f, 0.1f, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualEngine manual(c.device_channels);
        ASSERT_NE(manual.engine, nullptr);
        Constant source{c.step};
        plat::AudioVoice* voice =
            plat::audio_CreateVoice(manual.engine, c.voice_channels, PullConstant, &source);
        ASSERT_NE(voice, nullptr);
        if (!c.matrix.empty()) {
            ASSERT_EQ(
                plat::audio_SetOutputMatrix(voice, c.voice_channels, c.device_channels, c.matrix.data()), 1);
        }
        plat::audio_SetVolume(voice, c.volume);
        EXPECT_EQ(manual.Pull(4), std::vector<float>(size_t(4) * size_t(c.device_channels), 0.0f))
            << "a voice not started is silent";
        plat::audio_VoiceStart(voice);
        const std::vector<float> out = manual.Pull(4);
        for (int ch = 0; ch < c.device_channels; ++ch) {
            // Reads the last of the four frames, index 3, so a mistake in the frame stride would
            // show too.
            EXPECT_NEAR(out[size_t(3 * c.device_channels + ch)], c.first_frame[size_t(ch)], 1e-6f)
                << "channel " << ch;
        }
        plat::audio_VoiceStop(voice);
        EXPECT_EQ(manual.Pull(1), std::vector<float>(size_t(c.device_channels), 0.0f));
        plat::audio_DestroyVoice(voice);
    }
}

TEST(AudioMix, SumsVoicesAndShowsEveryBlockToTheTap) {
    ManualEngine manual(2);
    Constant a{0.1f};
    Constant b{0.3f};
    plat::AudioVoice* va = plat::audio_CreateVoice(manual.engine, 1, PullConstant, &a);
    plat::AudioVoice* vb = plat::audio_CreateVoice(manual.engine, 1, PullConstant, &b);
    plat::audio_VoiceStart(va);
    plat::audio_VoiceStart(vb);
    struct Seen {
        int blocks = 0;
        int frames = 0;
        float last = 0.0f;
    } seen;
    plat::audio_SetCaptureTap(
        manual.engine,
        [](void* user, const float* block, int frames, int channels) {
            Seen* s = static_cast<Seen*>(user);
            ++s->blocks;
            s->frames += frames;
            s->last = block[(frames - 1) * channels];
        },
        &seen);
    // Both mono voices go to both sides, so each sample is 0.1 + 0.3 = 0.4. The tap runs inside
    // the pull, once per call: 800 frames and then 1 make two blocks and 801 frames.
    const std::vector<float> out = manual.Pull(800);
    EXPECT_NEAR(out[0], 0.4f, 1e-6f);
    manual.Pull(1);
    EXPECT_EQ(seen.blocks, 2);
    EXPECT_EQ(seen.frames, 801);
    EXPECT_NEAR(seen.last, 0.4f, 1e-6f);
    plat::audio_DestroyVoice(va);
    plat::audio_DestroyVoice(vb);
}

TEST(AudioEngine, RefusesWhatItCannotServe) {
    ManualEngine manual(2);
    ASSERT_NE(manual.engine, nullptr);
    EXPECT_EQ(plat::audio_OpenManual(2), nullptr) << "one engine at a time";
    EXPECT_EQ(plat::audio_OpenManual(0), nullptr);
    Constant source;
    EXPECT_EQ(plat::audio_CreateVoice(manual.engine, 0, PullConstant, &source), nullptr);
    EXPECT_EQ(plat::audio_CreateVoice(manual.engine, 9, PullConstant, &source), nullptr);
    EXPECT_EQ(plat::audio_CreateVoice(manual.engine, 2, nullptr, &source), nullptr);
    plat::AudioVoice* voice = plat::audio_CreateVoice(manual.engine, 2, PullConstant, &source);
    // Six gains fill a 3 x 2 matrix, so the call below is refused for its device count alone, the
    // engine having two channels.
    const float matrix[6] = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(plat::audio_SetOutputMatrix(voice, 2, 3, matrix), 0) << "device channel count mismatch";
    EXPECT_EQ(plat::audio_HasOutputMatrix(voice), 0);
    float out[2];
    EXPECT_EQ(plat::audio_ManualPull(nullptr, out, 1), 0);
    plat::audio_DestroyVoice(voice);
}

struct ToneState {
    double phase = 0.0;
};

void PullTone(void* user, float* out, int frames, int channels) {
    ToneState* tone = static_cast<ToneState*>(user);
    for (int f = 0; f < frames; ++f) {
        const float v = 0.5f * float(std::sin(tone->phase));
        // One cycle of 1000 Hz takes 48000 / 1000 = 48 frames, and the phase is kept in the state
        // so the tone runs on across blocks.
        tone->phase += 2.0 * M_PI * 1000.0 / plat::kAudioRate;
        for (int c = 0; c < channels; ++c) {
            out[f * channels + c] = v;
        }
    }
}

TEST(AudioSdl, DummyDriverHandsTheToneToTheTap) {
    // Has to be set before the engine starts SDL audio, which picks its driver at that point.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat::AudioEngine* engine = plat::audio_OpenSdl(2);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(plat::audio_DeviceChannels(engine), 2);
    EXPECT_STREQ(plat::audio_DriverName(engine), "dummy");
    ToneState tone;
    plat::AudioVoice* voice = plat::audio_CreateVoice(engine, 1, PullTone, &tone);
    plat::audio_VoiceStart(voice);
    // Atomic because the tap writes it on the device's thread while the test polls it.
    std::atomic<float> peak{0.0f};
    plat::audio_SetCaptureTap(
        engine,
        [](void* user, const float* block, int frames, int channels) {
            auto* p = static_cast<std::atomic<float>*>(user);
            float m = p->load();
            for (int i = 0; i < frames * channels; ++i) {
                m = std::max(m, std::fabs(block[i]));
            }
            p->store(m);
        },
        &peak);
    // Sleeps at most 500 times 10 ms, about 5 seconds, and stops as soon as a block with the tone
    // has passed.
    for (int i = 0; i < 500 && peak.load() < 0.45f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NEAR(peak.load(), 0.5f, 0.01f);
    plat::audio_DestroyVoice(voice);
    // The engine is closed before peak goes out of scope, since the tap is still set and points at
    // it.
    plat::audio_Close(engine);
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
