// The default sound card's mixer through ALSA, and the test mixer.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/mixer.h"

namespace plat {

Mixer::~Mixer() = default;

namespace {

std::atomic<TestMixerState*> g_test{nullptr};

const char* const kPartNames[4] = {"Front", "Surround", "Center", "LFE"};

class AlsaMixer : public Mixer {
public:
    ~AlsaMixer() override {
        if (m_handle) {
            snd_mixer_close(m_handle);
        }
    }
    bool Open() {
        if (snd_mixer_open(&m_handle, 0) < 0) {
            m_handle = nullptr;
            return false;
        }
        if (snd_mixer_attach(m_handle, "default") < 0 || snd_mixer_selem_register(m_handle, nullptr, nullptr) < 0 ||
            snd_mixer_load(m_handle) < 0) {
            return false;
        }
        m_master = Find("Master");
        for (int i = 0; i < 4; ++i) {
            m_parts[i] = Find(kPartNames[i]);
        }
        return m_master && snd_mixer_selem_has_playback_volume(m_master);
    }
    uint32_t ChannelCount() override {
        uint32_t count = 0;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            if (snd_mixer_selem_has_playback_channel(m_master, static_cast<snd_mixer_selem_channel_id_t>(c))) {
                ++count;
            }
        }
        return count;
    }
    bool GetVolume(uint32_t channel, float* scalar) override {
        long minimum, maximum, value;
        if (snd_mixer_selem_get_playback_volume_range(m_master, &minimum, &maximum) < 0 || maximum <= minimum ||
            snd_mixer_selem_get_playback_volume(m_master, Channel(channel), &value) < 0) {
            return false;
        }
        *scalar = float(value - minimum) / float(maximum - minimum);
        return true;
    }
    bool SetVolume(uint32_t channel, float scalar) override {
        long minimum, maximum;
        if (snd_mixer_selem_get_playback_volume_range(m_master, &minimum, &maximum) < 0) {
            return false;
        }
        const long value = minimum + std::lround(std::clamp(scalar, 0.0f, 1.0f) * float(maximum - minimum));
        return snd_mixer_selem_set_playback_volume(m_master, Channel(channel), value) == 0;
    }
    bool HasPart(MixerPart part) override { return m_parts[int(part)] != nullptr; }
    bool GetLevel(MixerPart part, uint32_t channel, float* decibels) override {
        long value;
        snd_mixer_elem_t* e = m_parts[int(part)];
        if (!e || snd_mixer_selem_get_playback_dB(e, Channel(channel), &value) < 0) {
            return false;
        }
        *decibels = float(value) / 100.0f;
        return true;
    }
    bool SetLevel(MixerPart part, uint32_t channel, float decibels) override {
        snd_mixer_elem_t* e = m_parts[int(part)];
        return e && snd_mixer_selem_set_playback_dB(e, Channel(channel), std::lround(decibels * 100.0f), 0) == 0;
    }
    bool GetRange(MixerPart part, float* minimum, float* maximum, float* stepping) override {
        long low, high;
        snd_mixer_elem_t* e = m_parts[int(part)];
        if (!e || snd_mixer_selem_get_playback_dB_range(e, &low, &high) < 0) {
            return false;
        }
        *minimum = float(low) / 100.0f;
        *maximum = float(high) / 100.0f;
        *stepping = 0.0f;
        return true;
    }

private:
    static snd_mixer_selem_channel_id_t Channel(uint32_t channel) {
        return static_cast<snd_mixer_selem_channel_id_t>(channel);
    }
    snd_mixer_elem_t* Find(const char* name) {
        snd_mixer_selem_id_t* id;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        return snd_mixer_find_selem(m_handle, id);
    }
    snd_mixer_t* m_handle = nullptr;
    snd_mixer_elem_t* m_master = nullptr;
    snd_mixer_elem_t* m_parts[4] = {};
};

class TestMixer : public Mixer {
public:
    explicit TestMixer(TestMixerState* state) : m_state(state) {}
    uint32_t ChannelCount() override { return m_state->channels; }
    bool GetVolume(uint32_t channel, float* scalar) override {
        if (channel >= m_state->channels || channel >= 8) {
            return false;
        }
        *scalar = m_state->volumes[channel];
        return true;
    }
    bool SetVolume(uint32_t channel, float scalar) override {
        if (channel >= m_state->channels || channel >= 8) {
            return false;
        }
        m_state->volumes[channel] = scalar;
        return true;
    }
    bool HasPart(MixerPart part) override { return (m_state->parts >> int(part)) & 1u; }
    bool GetLevel(MixerPart part, uint32_t channel, float* decibels) override {
        if (!HasPart(part) || channel > 1) {
            return false;
        }
        *decibels = m_state->levels[int(part)][channel];
        return true;
    }
    bool SetLevel(MixerPart part, uint32_t channel, float decibels) override {
        if (!HasPart(part) || channel > 1) {
            return false;
        }
        m_state->levels[int(part)][channel] = decibels;
        return true;
    }
    bool GetRange(MixerPart part, float* minimum, float* maximum, float* stepping) override {
        if (!HasPart(part)) {
            return false;
        }
        *minimum = m_state->minimum;
        *maximum = m_state->maximum;
        *stepping = 0.0f;
        return true;
    }

private:
    TestMixerState* m_state;
};

}  // namespace

std::unique_ptr<Mixer> MixerOpen() {
    if (TestMixerState* state = g_test.load()) {
        return std::make_unique<TestMixer>(state);
    }
    auto mixer = std::make_unique<AlsaMixer>();
    if (!mixer->Open()) {
        return nullptr;
    }
    return mixer;
}

void MixerInstallForTests(TestMixerState* state) { g_test.store(state); }

}  // namespace plat
