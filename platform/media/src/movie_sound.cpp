// platform/media, movies: a movie's sound fed into a source voice (movie_sound.h).
#include "movie_sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat {

namespace {

// Frames decoded ahead of what the voice has pulled: half a second.
constexpr size_t kAheadFrames = size_t(kAudioRate) / 2;
// Frames one Feed decodes at most before it hands back.
constexpr int kFeedSteps = 4096;
// Time base of the 100 ns units that Seek takes, in the form av_rescale_q wants; 10000000 units
// are one second.
constexpr AVRational kUnits = {1, 10000000};

AudioEngine* g_engine = nullptr;
std::vector<MovieSound*> g_sounds; // every live sound, for an engine change

// Sample `index` of `channel` in -1..1, whatever the decoder's sample format.
float SampleAt(const AVFrame* frame, int channel, int index) {
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format)) != 0;
    // Planar audio keeps one plane per channel; packed audio interleaves all channels in plane 0,
    // so sample 3 of channel 1 in a stereo frame sits at 3 * 2 + 1 = 7.
    const int plane = planar ? channel : 0;
    const size_t at = planar ? size_t(index) : size_t(index) * size_t(channels) + size_t(channel);
    const uint8_t* data = frame->extended_data[plane];
    // Asking for the packed twin of the format lets one case serve both layouts, since the layout
    // is already settled in `at`.
    switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit audio is centred on 128: 0 gives -1, 128 gives 0.
        return (float(data[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16:
        return float(reinterpret_cast<const int16_t*>(data)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return float(double(reinterpret_cast<const int32_t*>(data)[at]) / 2147483648.0);
    case AV_SAMPLE_FMT_FLT:
        // Float streams may go past full scale, so they are clamped to keep the promised range.
        return std::clamp(reinterpret_cast<const float*>(data)[at], -1.0f, 1.0f);
    case AV_SAMPLE_FMT_DBL:
        return float(std::clamp(reinterpret_cast<const double*>(data)[at], -1.0, 1.0));
    default:
        return 0.0f;
    }
}

} // namespace

AudioEngine* MovieSoundEngine() {
    return g_engine;
}

void MovieSoundSetEngine(AudioEngine* engine) {
    if (engine == g_engine) {
        return;
    }
    // Voices must go while the old engine is still the current one; ReleaseVoice leaves g_sounds
    // unchanged, so the loop may call it.
    for (MovieSound* sound : g_sounds) {
        sound->ReleaseVoice();
    }
    g_engine = engine;
}

MovieSound::MovieSound() {
    g_sounds.push_back(this);
}

MovieSound::~MovieSound() {
    Close();
    g_sounds.erase(std::remove(g_sounds.begin(), g_sounds.end(), this), g_sounds.end());
}

void MovieSound::DropDecoder() {
    // The decoder was opened on the source's format context, so it goes before the source.
    decoder_.reset();
    av_frame_free(&frame_);
    source_.reset();
    stream_rate_ = 0;
    stream_channels_ = 0;
}

bool MovieSound::SetSource(std::unique_ptr<MovieDemuxer> source, int stream) {
    // The old source goes before the new one is checked, so a failed call leaves no source at all.
    DropDecoder();
    AVFormatContext* format = source != nullptr ? source->Format() : nullptr;
    if (format == nullptr || stream < 0 || unsigned(stream) >= format->nb_streams) {
        return false;
    }
    const AVStream* st = format->streams[stream];
    const AVCodecParameters* par = st->codecpar;
    const int channels = par->ch_layout.nb_channels;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO || channels < 1 || par->sample_rate <= 0 ||
        st->time_base.num <= 0 || st->time_base.den <= 0) {
        return false;
    }
    auto decoder = std::make_unique<MovieStreamDecoder>();
    frame_ = av_frame_alloc();
    if (frame_ == nullptr || !decoder->Open(format, stream)) {
        DropDecoder();
        return false;
    }
    source->KeepOnly(stream);
    decoder_ = std::move(decoder);
    source_ = std::move(source);
    time_base_ = st->time_base;
    // Stamps need not begin at 0; without a known start, 0 is assumed.
    start_stamp_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (stream_rate_ != par->sample_rate) {
        phase_ = 0.0;
        have_last_ = false;
    }
    stream_rate_ = par->sample_rate;
    stream_channels_ = channels;
    // A voice has at most two channels, the size of last_; from a six-channel stream only channels
    // 0 and 1 are heard.
    const int voice_channels = std::min(channels, 2);
    // The ring is interleaved by channels_, so samples waiting in the old layout would be misread
    // under a new count.
    if (voice_channels != channels_) {
        ReleaseVoice();
        channels_ = voice_channels;
        have_last_ = false;
    }
    skip_until_ = -1;
    return true;
}

void MovieSound::DropSource() {
    DropDecoder();
}

void MovieSound::Close() {
    ReleaseVoice();
    DropDecoder();
    channels_ = 0;
    running_ = false;
}

void MovieSound::ReleaseVoice() {
    // The voice is destroyed without holding ring_lock_, because a Pull in progress needs that
    // lock to finish.
    if (voice_ != nullptr) {
        audio_DestroyVoice(voice_);
        voice_ = nullptr;
    }
    std::lock_guard<std::mutex> lock(ring_lock_);
    ring_.clear();
}

void MovieSound::SetGain(float gain) {
    gain_ = std::max(gain, 0.0f);
    audio_SetVolume(voice_, gain_);
}

void MovieSound::EnsureVoice() {
    if (voice_ != nullptr || g_engine == nullptr || channels_ <= 0) {
        return;
    }
    // The voice keeps `this` for Pull, so the object must stay at its address until ReleaseVoice;
    // copying is deleted for it.
    voice_ = audio_CreateVoice(g_engine, channels_, Pull, this);
    // A new voice knows nothing of earlier SetGain or SetRunning calls, so both are applied again
    // here.
    audio_SetVolume(voice_, gain_);
    if (running_) {
        audio_VoiceStart(voice_);
    }
}

void MovieSound::SetRunning(bool running) {
    running_ = running;
    if (running) {
        if (source_ != nullptr) {
            EnsureVoice();
        }
        audio_VoiceStart(voice_);
    } else {
        audio_VoiceStop(voice_);
    }
}

size_t MovieSound::Waiting() {
    std::lock_guard<std::mutex> lock(ring_lock_);
    return channels_ > 0 ? ring_.size() / size_t(channels_) : 0;
}

void MovieSound::Pull(void* user, float* out, int frames, int channels) {
    auto* sound = static_cast<MovieSound*>(user);
    std::lock_guard<std::mutex> lock(sound->ring_lock_);
    // Counted in single floats, not frames: the ring holds interleaved samples.
    const size_t count = std::min(sound->ring_.size(), size_t(frames) * size_t(channels));
    std::copy(sound->ring_.begin(), sound->ring_.begin() + std::ptrdiff_t(count), out);
    sound->ring_.erase(sound->ring_.begin(), sound->ring_.begin() + std::ptrdiff_t(count));
}

void MovieSound::Append(const AVFrame* frame) {
    const int in_channels = frame->ch_layout.nb_channels;
    if (in_channels < 1 || frame->nb_samples <= 0 || frame->extended_data == nullptr) {
        return;
    }
    int first = 0;
    if (skip_until_ >= 0) {
        const int64_t stamp =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (stamp != AV_NOPTS_VALUE) {
            const int64_t at = av_rescale_q(stamp - start_stamp_, time_base_, kUnits);
            // Samples of this frame that lie before the seek target. With a target of 10000000, a
            // frame at 9900000 and a 48000 Hz stream, that is 100000 * 48000 / 10000000 = 480. It
            // is negative when the frame starts after the target, and then nothing is skipped.
            const int64_t skip = av_rescale(skip_until_ - at, stream_rate_, kUnits.den);
            if (skip >= frame->nb_samples) {
                return;
            }
            first = int(std::max<int64_t>(skip, 0));
        }
        // Reached by the first frame that holds or passes the target, or one without a stamp,
        // which is kept whole; later frames are not trimmed.
        skip_until_ = -1;
    }
    const int out_channels = channels_;
    // A frame with fewer channels than the voice repeats its last one, so mono fills both sides.
    auto sample = [&](int c, int i) { return SampleAt(frame, std::min(c, in_channels - 1), i); };
    std::lock_guard<std::mutex> lock(ring_lock_);
    if (stream_rate_ == kAudioRate) {
        for (int i = first; i < frame->nb_samples; ++i) {
            for (int c = 0; c < out_channels; ++c) {
                ring_.push_back(sample(c, i));
            }
        }
        return;
    }
    // Linear interpolation: position 0 is the last sample of the previous frame, 1..n this frame's.
    const double step = double(stream_rate_) / double(kAudioRate);
    const int n = frame->nb_samples - first;
    // With no previous sample, the first one stands in for it and phase 1.0 starts the output
    // exactly on it.
    if (!have_last_) {
        for (int c = 0; c < out_channels; ++c) {
            last_[c] = sample(c, first);
        }
        have_last_ = true;
        phase_ = 1.0;
    }
    auto at = [&](int c, int k) { return k == 0 ? last_[c] : sample(c, first + k - 1); };
    // Stops below n because k + 1 must still lie in this frame. With step 0.5, n = 4 and phase
    // 1.0, it writes positions 1 to 3.5 and leaves phase at 4.0.
    while (phase_ < double(n)) {
        const int k = int(phase_);
        const float t = float(phase_ - double(k));
        for (int c = 0; c < out_channels; ++c) {
            const float a = at(c, k);
            ring_.push_back(a + (at(c, k + 1) - a) * t);
        }
        phase_ += step;
    }
    // This frame's last sample, position n, becomes position 0 of the next frame, so the phase
    // moves back by n and interpolation runs on across the border.
    phase_ -= double(n);
    for (int c = 0; c < out_channels; ++c) {
        last_[c] = sample(c, first + n - 1);
    }
}

void MovieSound::Feed() {
    if (decoder_ == nullptr || decoder_->Ended()) {
        return;
    }
    EnsureVoice();
    // Nothing is decoded without a voice, so the stream keeps its place until an engine is there.
    if (voice_ == nullptr) {
        return;
    }
    // Waiting is tested before Next, so no frame is decoded and then lost; the ring may overshoot
    // by one frame. Waiting releases the lock before Append takes it.
    for (int steps = 0; steps < kFeedSteps && Waiting() < kAheadFrames && decoder_->Next(frame_); ++steps) {
        Append(frame_);
    }
    av_frame_unref(frame_);
}

bool MovieSound::Seek(int64_t units) {
    {
        std::lock_guard<std::mutex> lock(ring_lock_);
        ring_.clear();
    }
    if (decoder_ == nullptr) {
        return false;
    }
    units = std::max<int64_t>(units, 0);
    const int64_t target = start_stamp_ + av_rescale_q(units, kUnits, time_base_);
    const int stream = decoder_->Stream();
    // Landing at or before the target lets Append trim to the exact sample; the second try also
    // accepts frames that are not keyframes.
    if (av_seek_frame(source_->Format(), stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(source_->Format(), stream, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        return false;
    }
    // The decoder still holds data from the old position, and interpolating from last_ would blend
    // sound across the jump.
    decoder_->Flush();
    have_last_ = false;
    skip_until_ = units;
    return true;
}

} // namespace plat
