// The sound of movies opened through the movie contract, heard on the manual audio backend, over
// MPEG-1 system streams with a 0.5-amplitude tone made by the movie writer for each run; the
// movie clock and the pulls from the backend move together by hand.
#include "platform/audio.h"
#include "platform/movie.h"
#include "platform/movie_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace plat;

constexpr int kStepMs = 100;
constexpr int kStepFrames = kAudioRate * kStepMs / 1000;
const double kToneRms = 0.5 / std::sqrt(2.0);

class TestClock : public MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    int64_t now_us = 7000000;
};

class MovieSoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/velotrek_movie_sound_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(MovieWriteSample(dir_ + "/tone.sfd", MovieWriteSpec{}));
        MovieWriteSpec other_rate;
        other_rate.frames = 30;
        other_rate.audio_channels = 1;
        other_rate.audio_rate = 44100;
        other_rate.audio_seconds = 1.0;
        ASSERT_TRUE(MovieWriteSample(dir_ + "/tone44.sfd", other_rate));
        MovieWriteSpec silent;
        silent.frames = 30;
        silent.audio_channels = 0;
        ASSERT_TRUE(MovieWriteSample(dir_ + "/silent.sfd", silent));
    }
    static void TearDownTestSuite() {
        for (const char* name : {"tone.sfd", "tone44.sfd", "silent.sfd"}) {
            std::remove((dir_ + "/" + name).c_str());
        }
        rmdir(dir_.c_str());
    }
    void SetUp() override {
        engine_ = audio_OpenManual(2);
        ASSERT_NE(engine_, nullptr);
    }
    void TearDown() override {
        MovieSetAudioEngine(nullptr);
        audio_Close(engine_);
    }

    std::unique_ptr<Movie> Open(const char* name) {
        return MovieOpen(MovieBackend::kFfmpeg, (dir_ + "/" + name).c_str(), &clock_);
    }
    // One step of the clock, the frame asked for (which feeds the sound), and the step's sound.
    std::vector<float> Step(Movie* movie) {
        clock_.now_us += kStepMs * 1000;
        movie->CurrentFrame(nullptr, nullptr);
        return Pull(kStepFrames);
    }
    std::vector<float> Pull(int frames) {
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_EQ(audio_ManualPull(engine_, out.data(), frames), frames);
        return out;
    }
    static double Rms(const std::vector<float>& block) {
        double sum = 0.0;
        for (float v : block) {
            sum += double(v) * v;
        }
        return std::sqrt(sum / double(block.size()));
    }

    static std::string dir_;
    TestClock clock_;
    AudioEngine* engine_ = nullptr;
};

std::string MovieSoundTest::dir_;

TEST_F(MovieSoundTest, AttenuationSetsTheLevelHeardWhileFramesAndClockStayAsWithoutSound) {
    struct Case {
        int32_t attenuation;
        double ratio; // of the amplitude at attenuation 0
    } cases[] = {{0, 1.0}, {-2000, 0.1}, {-10000, 0.0}};
    double full = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attenuation);
        // The same file opened without an engine shows what the frames and clock did before.
        MovieSetAudioEngine(nullptr);
        auto silent = Open("tone.sfd");
        MovieSetAudioEngine(engine_);
        auto heard = Open("tone.sfd");
        ASSERT_NE(silent, nullptr);
        ASSERT_NE(heard, nullptr);
        EXPECT_TRUE(heard->SetVolume(c.attenuation));
        EXPECT_EQ(heard->Volume(), c.attenuation);
        EXPECT_LT(Rms(Pull(kStepFrames)), 1e-9); // nothing before Run
        ASSERT_TRUE(silent->Run());
        ASSERT_TRUE(heard->Run());
        std::vector<float> measured;
        for (int step = 0; step < 12; ++step) {
            std::vector<float> block = Step(heard.get());
            if (step >= 2) { // past the encoder's start-up
                measured.insert(measured.end(), block.begin(), block.end());
            }
            uint32_t pitch_a = 0, pitch_b = 0;
            uint64_t serial_a = 0, serial_b = 0;
            const uint8_t* a = silent->CurrentFrame(&pitch_a, &serial_a);
            const uint8_t* b = heard->CurrentFrame(&pitch_b, &serial_b);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(pitch_a, pitch_b);
            EXPECT_EQ(serial_a, serial_b) << step;
            EXPECT_EQ(std::memcmp(a, b, size_t(pitch_a) * heard->Height()), 0) << step;
            EXPECT_EQ(silent->Position(), heard->Position()) << step;
        }
        EXPECT_EQ(heard->Position(), 12 * kStepMs * (kMovieUnitsPerSecond / 1000));
        EXPECT_TRUE(heard->IsPlaying());
        double rms = Rms(measured);
        if (c.attenuation == 0) {
            full = rms;
            EXPECT_NEAR(full, kToneRms, 0.03);
        } else if (c.ratio > 0.0) {
            EXPECT_NEAR(rms / full, c.ratio, 0.005);
        } else {
            EXPECT_LT(rms, 1e-9);
        }
    }
}

TEST_F(MovieSoundTest, TheVoiceFollowsRunPauseStopTheEndAndTheEngine) {
    MovieSetAudioEngine(engine_);
    EXPECT_EQ(MovieGetAudioEngine(), engine_);
    auto movie = Open("tone.sfd");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Run());
    Step(movie.get());
    EXPECT_GT(Rms(Step(movie.get())), 0.3);
    // Paused: silent, and the clock stands.
    ASSERT_TRUE(movie->Pause());
    const int64_t paused_at = movie->Position();
    EXPECT_LT(Rms(Step(movie.get())), 1e-9);
    EXPECT_EQ(movie->Position(), paused_at);
    ASSERT_TRUE(movie->Run());
    EXPECT_GT(Rms(Step(movie.get())), 0.3);
    // Stopped: the voice goes; Run makes it again from the start.
    ASSERT_TRUE(movie->Stop());
    EXPECT_LT(Rms(Step(movie.get())), 1e-9);
    ASSERT_TRUE(movie->Run());
    Step(movie.get());
    EXPECT_GT(Rms(Step(movie.get())), 0.3);
    // Without an engine it is silent; a new engine hears it again.
    MovieSetAudioEngine(nullptr);
    EXPECT_LT(Rms(Pull(kStepFrames)), 1e-9);
    MovieSetAudioEngine(engine_);
    Step(movie.get());
    EXPECT_GT(Rms(Step(movie.get())), 0.3);
    // Moved to just before the end: once the end is reached the sound stops with the movie. (The
    // answer is not checked: near the end of these files the picture decoder may find no key frame
    // to start from, which leaves the last frame shown; the sound moves all the same.)
    movie->SetPosition(movie->Duration() - kMovieUnitsPerSecond / 5);
    EXPECT_GT(Rms(Step(movie.get())), 0.3);
    for (int step = 0; step < 3; ++step) {
        Step(movie.get());
    }
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_EQ(movie->Position(), movie->Duration());
    EXPECT_LT(Rms(Step(movie.get())), 1e-9);
}

TEST_F(MovieSoundTest, AnotherRateIsResampledAndMonoReachesEveryChannel) {
    MovieSetAudioEngine(engine_);
    auto movie = Open("tone44.sfd");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Run());
    Step(movie.get());
    std::vector<float> block;
    for (int step = 0; step < 2; ++step) {
        std::vector<float> part = Step(movie.get());
        block.insert(block.end(), part.begin(), part.end());
    }
    EXPECT_NEAR(Rms(block), kToneRms, 0.03);
    // 440 Hz over 0.2 s: 176 sign changes; played unresampled it would be 479 Hz (192).
    int crossings = 0;
    for (size_t i = 2; i < block.size(); i += 2) {
        crossings += (block[i] < 0.0f) != (block[i - 2] < 0.0f) ? 1 : 0;
        ASSERT_EQ(block[i], block[i + 1]) << "left and right at " << i / 2;
    }
    EXPECT_NEAR(crossings, 176, 3);

    // A file without audio plays its frames in silence.
    auto silent = Open("silent.sfd");
    movie.reset();
    ASSERT_NE(silent, nullptr);
    ASSERT_TRUE(silent->Run());
    EXPECT_LT(Rms(Step(silent.get())), 1e-9);
    EXPECT_NE(silent->CurrentFrame(nullptr, nullptr), nullptr);
}

} // namespace
