// platform/mixer: the volumes of the speaker outputs.
//
// Contract
// - A mixer is the sound card's output endpoint ("Master" of the default card) with its
//   channels' scalar volumes (0 to 1), and up to four speaker parts, Front ("Front"), Rear
//   ("Surround"), Center ("Center") and Subwoofer ("LFE"), each with levels in decibels per
//   channel, a range and a stepping (0 for this backend).
// - MixerOpen answers null when there is no sound card (or no endpoint control). A test backend
//   installed with MixerInstallForTests is answered instead while it is installed.
// - A mixer belongs to its opener; it is used by one thread at a time.
// - The mixer facility stands apart from sound playback (platform/audio).
#pragma once

#include <cstdint>
#include <memory>

namespace plat {

enum class MixerPart { kFront = 0, kRear = 1, kCenter = 2, kSubwoofer = 3 };

class Mixer {
public:
    virtual ~Mixer();
    virtual uint32_t ChannelCount() = 0;
    virtual bool GetVolume(uint32_t channel, float* scalar) = 0;
    virtual bool SetVolume(uint32_t channel, float scalar) = 0;
    virtual bool HasPart(MixerPart part) = 0;
    virtual bool GetLevel(MixerPart part, uint32_t channel, float* decibels) = 0;
    virtual bool SetLevel(MixerPart part, uint32_t channel, float decibels) = 0;
    virtual bool GetRange(MixerPart part, float* minimum, float* maximum, float* stepping) = 0;
};

std::unique_ptr<Mixer> MixerOpen();

// A mixer whose state tests set and read: `channels` endpoint channels at volume 1, and the
// parts present in `parts` (bit per MixerPart) with two channels each, ranges -64 to 0 dB.
class TestMixerState {
public:
    uint32_t channels = 2;
    float volumes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t parts = 0xF;
    float levels[4][2] = {};
    float minimum = -64.0f;
    float maximum = 0.0f;
};
// Installs a test mixer over `state` (null removes it; MixerOpen then opens the real card).
void MixerInstallForTests(TestMixerState* state);

}  // namespace plat
