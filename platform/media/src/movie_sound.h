// platform/media, movies: the sound of a movie. One audio stream of a demuxer of its own is
// decoded on the caller's thread, turned into 32-bit float at the output rate (linear
// interpolation when the stream runs at another rate) and fed ahead into a source voice of the
// movie engine, which pulls it on the device's thread. Both movie players (movie.h and the movie
// kit) play their sound through it.
#pragma once

#include "movie_decode.h"
#include "platform/audio.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace plat {

// The engine movie voices are made on; null keeps movies silent.
AudioEngine* MovieSoundEngine();
// Releases every movie voice of the old engine before answering (their sources stay, and sound
// again on the new engine from where their decoding stands).
void MovieSoundSetEngine(AudioEngine* engine);

class MovieSound {
public:
    MovieSound();
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // Takes audio stream `stream` of `source` (the other streams are discarded). Samples already
    // waiting stay and the new stream's follow them, unless the channel count changes. False, and
    // no source, when the stream is missing or cannot be decoded.
    bool SetSource(std::unique_ptr<MovieDemuxer> source, int stream);
    bool HasSource() const { return source_ != nullptr; }
    // The stream's own rate and channels (0 without a source).
    int StreamRate() const { return stream_rate_; }
    int StreamChannels() const { return stream_channels_; }
    // Drops the source; the voice goes on with what waits.
    void DropSource();
    // Drops the source, the voice and what waits.
    void Close();
    // Destroys the voice and drops what waits; the source stays, and a voice is made again when
    // the sound next runs.
    void ReleaseVoice();

    // Gain of the voice, 0 silent.
    void SetGain(float gain);
    float Gain() const { return gain_; }
    // Starts or stops the voice (made on the engine if there is none yet).
    void SetRunning(bool running);
    bool IsRunning() const { return running_; }
    // Decodes until about half a second waits for the voice (nothing without a source or engine).
    void Feed();
    // Drops what waits and moves the stream to `units` (100 ns from the stream's start); the
    // samples before it are skipped. False when the source cannot seek (the sound then goes on
    // from where it was).
    bool Seek(int64_t units);

    // Frames waiting for the voice.
    size_t Waiting();

private:
    static void Pull(void* user, float* out, int frames, int channels);
    void EnsureVoice();
    void Append(const AVFrame* frame);
    void DropDecoder();

    std::unique_ptr<MovieDemuxer> source_;
    std::unique_ptr<MovieStreamDecoder> decoder_;
    AVFrame* frame_ = nullptr;
    AVRational time_base_ = {1, 1};
    int64_t start_stamp_ = 0;
    int stream_rate_ = 0;
    int stream_channels_ = 0;
    int channels_ = 0;        // of the voice: 1 or 2
    int64_t skip_until_ = -1; // stream units: samples before this are dropped after a seek

    // Resampling state: the input position of the next output sample, in input samples past
    // `last_`, which holds the previous input sample of each channel.
    double phase_ = 0.0;
    float last_[2] = {0.0f, 0.0f};
    bool have_last_ = false;

    AudioVoice* voice_ = nullptr;
    float gain_ = 1.0f;
    bool running_ = false;
    std::mutex ring_lock_;
    std::deque<float> ring_;
};

} // namespace plat
