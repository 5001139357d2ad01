/*
 * Synthesises sample audio from sums of sine waves, so no recorded material is needed. Tone makes
 * the 16-bit samples for music, voices and cues alike, and adx_Encode compresses them. Music and
 * voice clips then pass through WriteArchive and WriteBytes to disk, while cue sheets are returned
 * to the caller as bytes. Apart from constants there is no shared state, so the public functions
 * can be called in any order.
 */
#include "sample_sound.h"

#include "platform/adx_codec.h"
#include "platform/afs_archive.h"
#include "platform/cue_kit.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace fsgen {

namespace {

constexpr int kRate = 48000;
// Indexed by package number. A missing trailing count would compile and read as 0 cues.
constexpr int kCueCounts[kSampleSePackages] = {7, 7, 7, 12, 8, 5, 37, 92, 7, 9, 16, 1, 5, 1, 1, 7};

// Returns interleaved samples, each channel carrying the same signal. `hz` must not be empty,
// since the sum is divided by its size.
std::vector<int16_t> Tone(int channels, int frames, const std::vector<double>& hz, double amplitude) {
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    // The linear fades at both ends avoid clicks. They last 240 frames (5 ms), or a quarter of a
    // shorter tone so that they never overlap.
    const int ramp = std::min(frames / 4, 240);
    for (int f = 0; f < frames; ++f) {
        double v = 0.0;
        for (double h : hz)
            v += std::sin(2.0 * M_PI * h * f / kRate);
        double envelope = 1.0;
        if (ramp > 0 && f < ramp)
            envelope = double(f) / ramp;
        if (ramp > 0 && frames - f < ramp)
            envelope = double(frames - f) / ramp;
        // Dividing by the number of sines keeps the mix within -1 to 1, so an amplitude up to 1
        // cannot overflow 16 bits.
        const int16_t s = int16_t(std::lrint(32767.0 * amplitude * envelope * v / double(hz.size())));
        for (int c = 0; c < channels; ++c)
            pcm[size_t(f * channels + c)] = s;
    }
    return pcm;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Also catches a failed open, for instance when the folder does not exist.
    if (!out) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteArchive(const std::string& path, const std::vector<std::vector<uint8_t>>& files) {
    std::vector<plat::AfsMember> members;
    // Members point into the caller's buffers, so `files` must stay unchanged until AfsBuild
    // returns.
    for (const std::vector<uint8_t>& f : files)
        members.push_back({f.data(), f.size()});
    std::vector<uint8_t> image;
    if (!plat::AfsBuild(members.data(), members.size(), &image)) {
        std::fprintf(stderr, "fsgen: cannot build %s\n", path.c_str());
        return false;
    }
    return WriteBytes(path, image);
}

} // namespace

int SampleSeCueCount(int package) {
    return package >= 0 && package < kSampleSePackages ? kCueCounts[package] : 0;
}

double SampleSeToneHz(int package, int cue) {
    // Package 2, cue 5 gives 300 + 200 + 30 = 530 Hz.
    return 300.0 + 100.0 * package + 6.0 * cue;
}

double SampleBgmRootHz(int index) {
    // Each index rises two semitones: 220 Hz for 0, about 246.9 Hz for 1.
    return 220.0 * std::pow(2.0, 2.0 * index / 12.0);
}

std::vector<uint8_t> SampleSeCueSheet(int package) {
    std::vector<plat::CueWaveSpec> waves;
    std::vector<plat::CueSpec> cues;
    const int frames = kRate / 10;
    // An out-of-range package counts 0 cues, so the sheet is written from empty lists.
    for (int cue = 0; cue < SampleSeCueCount(package); ++cue) {
        const std::vector<int16_t> pcm = Tone(1, frames, {SampleSeToneHz(package, cue)}, 0.4);
        plat::CueWaveSpec wave;
        wave.encoding = 1;
        wave.channels = 1;
        wave.rate = kRate;
        wave.samples = uint32_t(frames);
        wave.data = plat::adx_Encode(pcm.data(), size_t(frames), 1, kRate);
        waves.push_back(wave);
        // Pushed in step with its wave, so cue k and wave k share an index.
        cues.push_back(plat::CueSpec{uint32_t(cue), 1.0f, false, 0, 0});
    }
    return plat::cue_WriteSheet(waves, cues);
}

bool WriteSampleSound(const std::string& afs_folder) {
    std::vector<std::vector<uint8_t>> bgm;
    const int frames = kRate * 2;
    for (int i = 0; i < 5; ++i) {
        const double root = SampleBgmRootHz(i);
        // Ratios 1, 1.25 and 1.5 form a major triad: 220, 275 and 330 Hz for BGM 0.
        const std::vector<int16_t> pcm = Tone(2, frames, {root, root * 1.25, root * 1.5}, 0.5);
        bgm.push_back(
            plat::adx_Encode(pcm.data(), size_t(frames), 2, kRate, uint32_t(kRate / 2), uint32_t(frames)));
    }
    if (!WriteArchive(afs_folder + "/bgm.afs", bgm)) {
        return false;
    }
    static const char* const kLanguages[4] = {"en", "fr", "it", "es"};
    for (int language = 0; language < 4; ++language) {
        std::vector<std::vector<uint8_t>> clips;
        const int clip_frames = kRate * 2 / 5;
        for (int clip = 0; clip < 13; ++clip) {
            // Language 2, clip 3 gives 400 + 200 + 60 = 660 Hz.
            const double hz = 400.0 + 100.0 * language + 20.0 * clip;
            const std::vector<int16_t> pcm = Tone(1, clip_frames, {hz}, 0.5);
            clips.push_back(plat::adx_Encode(pcm.data(), size_t(clip_frames), 1, kRate));
        }
        if (!WriteArchive(afs_folder + "/voice_" + kLanguages[language] + ".afs", clips)) {
            // Archives written before the failure stay on disk.
            return false;
        }
    }
    return true;
}

} // namespace fsgen
