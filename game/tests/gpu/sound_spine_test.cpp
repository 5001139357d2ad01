// The whole program with SDL's dummy audio driver: music started after the staged start reaches
// the device's capture tap at its chord's root and at its level, within a bounded number of frames.
#include "spine_support.h"

#include "cabinet/backup_mgr.h"
#include "platform/audio.h"
#include "sound/qe_system.h"
#include "sound/sound_mgr.h"
#include "sound/sound_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using spinetest::SpineTest;
using spinetest::TestApp;

// The left channel of every block the device took, kept from the first loud one on.
struct Tap {
    std::mutex lock;
    std::vector<float> left;
};

void TapBlock(void* user, const float* block, int frames, int channels) {
    Tap* tap = static_cast<Tap*>(user);
    std::lock_guard<std::mutex> guard(tap->lock);
    for (int f = 0; f < frames; ++f) {
        const float v = block[f * channels];
        if (!tap->left.empty() || std::fabs(v) > 0.01f)
            tap->left.push_back(v);
    }
}

// Power of `hz` in `x` (Goertzel), normalised by the length.
double PowerAt(const std::vector<float>& x, double hz) {
    const double w = 2.0 * M_PI * hz / plat::kAudioRate;
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        const double s0 = v + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return power / (double(x.size()) * double(x.size()));
}

TEST_F(SpineTest, MusicReachesTheDummyDevicesCaptureTapAtItsPitchAndLevel) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VELOTREK_AUDIO", "sdl", 1);
    Tap tap;
    std::atomic<bool> heard{false};
    hooks().frame_limit = 600;
    hooks().on_frame = [&](TestApp& app, int frame) {
        plat::AudioEngine* engine = QeSoundOutputGetEngine();
        ASSERT_NE(engine, nullptr);
        if (frame == 10) {
            EXPECT_STREQ(plat::audio_DriverName(engine), "dummy");
            const int32_t full = 4; // attract-mode music at full volume (settings word at 28)
            std::memcpy(BackupMgr_GetSettingsRecord() + 28, &full, sizeof full);
            plat::audio_SetCaptureTap(engine, TapBlock, &tap);
            SoundMgr_PlayBGM(0, -1.0f, -1.0f);
        }
        if (frame > 10) {
            bool enough = false;
            {
                std::lock_guard<std::mutex> guard(tap.lock);
                enough = tap.left.size() >= 9600;
            }
            // The tap runs under the engine's lock, so the tap's own lock is not held here.
            if (enough) {
                plat::audio_SetCaptureTap(engine, nullptr, nullptr);
                heard = true;
                app.SetFrameLimit(frame + 1);
            }
        }
    };
    EXPECT_EQ(RunProgram(), 0);
    unsetenv("VELOTREK_AUDIO");
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(heard.load()) << "no music reached the device within 600 frames";
    std::vector<float> left(tap.left.begin() + 2400, tap.left.begin() + 9600);
    double sum = 0.0;
    for (float v : left)
        sum += double(v) * v;
    const double rms = std::sqrt(sum / double(left.size()));
    // The sample music's chord: root, major third and fifth at a sixth of full scale each.
    EXPECT_NEAR(rms, 0.5 / 3.0 * std::sqrt(1.5), 0.02);
    const double root = 220.0;
    EXPECT_GT(PowerAt(left, root), 20.0 * PowerAt(left, root * 1.12)) << "the root stands out";
}

} // namespace
