// platform/media, movies: the FFmpeg backend. Demuxing, decoding and colour conversion run on
// the caller's thread when a frame is asked for; the decoder looks one frame ahead so that it
// knows when the frame shown stops being due. The sound is read by a second demuxer over the same
// file and fed ahead into a voice of the movie engine at the same times.
#include "movie_backends.h"
#include "movie_decode.h"
#include "movie_sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

namespace {

constexpr AVRational kUnitsTimeBase = {1, int(kMovieUnitsPerSecond)};

// A frame due this far past the one waiting is reached by seeking rather than decoding every frame
// in between.
constexpr int64_t kSeekAheadUnits = 2 * kMovieUnitsPerSecond;

// Positions are held below this (about 28 years), so that stream timestamps computed from them
// cannot overflow.
constexpr int64_t kMaxPositionUnits = int64_t(1) << 53;

// Frame interval used when the stream states no rate.
constexpr int64_t kDefaultFrameUnits = kMovieUnitsPerSecond / 25;

struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScaleFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFreer>;

uint32_t RowPitch(uint32_t width) {
    return (width * 3u + 3u) & ~3u;
}

// The full-range formats that predate the colour-range field.
bool IsFullRangeFormat(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// An attenuation in 1/100 dB as an amplitude gain; exactly 0 at kMovieVolumeSilent.
float AttenuationGain(int32_t attenuation) {
    return attenuation <= kMovieVolumeSilent ? 0.0f : float(std::pow(10.0, double(attenuation) / 2000.0));
}

class FfmpegMovie final : public Movie {
public:
    explicit FfmpegMovie(MovieClock* clock) : clock_(clock) {}

    // Opens `path` and decodes its first frame; false on any failure (the destructor frees what
    // was made).
    bool Open(const char* path);
    // Opens the file's audio stream for the movie engine; the movie stays silent without one.
    void OpenSound(const char* path);

    uint32_t Width() const override { return width_; }
    uint32_t Height() const override { return height_; }
    int64_t Duration() const override { return duration_; }
    bool Run() override;
    bool Pause() override;
    bool Stop() override;
    bool SetPosition(int64_t units) override;
    int64_t Position() override;
    bool SetVolume(int32_t attenuation) override {
        volume_ = std::clamp(attenuation, kMovieVolumeSilent, kMovieVolumeFull);
        sound_.SetGain(AttenuationGain(volume_));
        return true;
    }
    int32_t Volume() const override { return volume_; }
    const uint8_t* CurrentFrame(uint32_t* pitch, uint64_t* serial) override;
    bool IsPlaying() const override { return playing_ && !PastEnd(ClockPosition()); }

private:
    int64_t NowUnits() const { return clock_->NowMicroseconds() * 10; }
    // The position the clock gives, not yet held to the end.
    int64_t ClockPosition() const { return playing_ ? run_position_ + (NowUnits() - run_clock_) : position_; }
    bool PastEnd(int64_t units) const { return duration_known_ && units >= duration_; }
    int64_t ClampPosition(int64_t units) const {
        units = std::clamp<int64_t>(units, 0, kMaxPositionUnits);
        return duration_known_ ? std::min(units, duration_) : units;
    }

    // Decodes the next frame into next_; false at the end of the stream (or when it stops decoding).
    bool DecodeNext();
    int64_t FrameTime(const AVFrame* frame);
    // Makes the waiting frame the pending one to show and fetches the next.
    void TakeNext();
    // Converts pending_ into image_ when there is one; false when the conversion fails.
    bool ShowPending();
    // The playing state, which the voice follows.
    void SetPlaying(bool playing) {
        playing_ = playing;
        sound_.SetRunning(playing);
    }
    // Moves the decoder to the frame due at `units`.
    bool SeekTo(int64_t units);
    // Decodes forward to the frame due at `units`.
    void AdvanceTo(int64_t units);

    MovieClock* clock_;
    MovieDemuxer demuxer_;
    MovieStreamDecoder video_;
    FramePtr next_;    // decoded, not yet due
    FramePtr pending_; // due, not yet converted
    ScalePtr scale_;
    int stream_index_ = -1;
    AVRational stream_time_base_ = {1, 1};
    int64_t base_timestamp_ = 0; // stream timestamp of the first frame, which is time 0
    int64_t frame_units_ = kDefaultFrameUnits;

    bool has_next_ = false;
    int64_t next_time_ = 0;
    bool has_pending_ = false;
    int64_t pending_time_ = 0;
    int64_t last_decoded_time_ = -1;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t pitch_ = 0;
    int64_t duration_ = 0;
    bool duration_known_ = false;

    std::vector<uint8_t> image_;   // bottom-up BGR rows
    std::vector<uint8_t> scratch_; // top-down rows from the converter
    int scratch_pitch_ = 0;
    bool has_image_ = false;
    int64_t image_time_ = 0;
    uint64_t serial_ = 0;

    bool playing_ = false;
    int64_t position_ = 0;     // while paused
    int64_t run_position_ = 0; // while playing: the position at run_clock_
    int64_t run_clock_ = 0;
    int32_t volume_ = kMovieVolumeFull;
    MovieSound sound_;
};

bool FfmpegMovie::Open(const char* path) {
    if (!demuxer_.OpenPath(path)) {
        return false;
    }
    AVFormatContext* format = demuxer_.Format();
    stream_index_ = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_index_ < 0) {
        return false;
    }
    demuxer_.KeepOnly(stream_index_);
    AVStream* stream = format->streams[stream_index_];
    stream_time_base_ = stream->time_base;
    if (stream_time_base_.num <= 0 || stream_time_base_.den <= 0 || !video_.Open(format, stream_index_)) {
        return false;
    }
    next_.reset(av_frame_alloc());
    pending_.reset(av_frame_alloc());
    if (!next_ || !pending_) {
        return false;
    }
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        frame_units_ = std::max<int64_t>(av_rescale_q(1, av_inv_q(rate), kUnitsTimeBase), 1);
    }

    if (!DecodeNext()) {
        return false;
    }
    int64_t first =
        next_->best_effort_timestamp != AV_NOPTS_VALUE ? next_->best_effort_timestamp : next_->pts;
    base_timestamp_ = first != AV_NOPTS_VALUE ? first : 0;
    next_time_ = 0;
    last_decoded_time_ = 0;
    if (next_->width <= 0 || next_->height <= 0) {
        return false;
    }
    width_ = uint32_t(next_->width);
    height_ = uint32_t(next_->height);
    pitch_ = RowPitch(width_);
    image_.assign(size_t(pitch_) * height_, 0);

    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        duration_ = av_rescale_q(format->duration, AV_TIME_BASE_Q, kUnitsTimeBase);
        duration_known_ = true;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        duration_ = av_rescale_q(stream->duration, stream_time_base_, kUnitsTimeBase);
        duration_known_ = true;
    }

    TakeNext();
    if (!ShowPending()) {
        return false;
    }
    OpenSound(path);
    return true;
}

void FfmpegMovie::OpenSound(const char* path) {
    if (MovieSoundEngine() == nullptr) {
        return;
    }
    auto demuxer = std::make_unique<MovieDemuxer>();
    if (!demuxer->OpenPath(path)) {
        return;
    }
    int stream = av_find_best_stream(demuxer->Format(), AVMEDIA_TYPE_AUDIO, -1, stream_index_, nullptr, 0);
    if (stream < 0) {
        return;
    }
    sound_.SetSource(std::move(demuxer), stream);
    sound_.SetGain(AttenuationGain(volume_));
}

int64_t FfmpegMovie::FrameTime(const AVFrame* frame) {
    int64_t stamp =
        frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (stamp == AV_NOPTS_VALUE) {
        return last_decoded_time_ < 0 ? 0 : last_decoded_time_ + frame_units_;
    }
    return av_rescale_q(stamp - base_timestamp_, stream_time_base_, kUnitsTimeBase);
}

bool FfmpegMovie::DecodeNext() {
    if (video_.Next(next_.get())) {
        next_time_ = FrameTime(next_.get());
        last_decoded_time_ = next_time_;
        has_next_ = true;
        return true;
    }
    has_next_ = false;
    if (!duration_known_ && last_decoded_time_ >= 0) {
        duration_ = last_decoded_time_ + frame_units_;
        duration_known_ = true;
    }
    return false;
}

void FfmpegMovie::TakeNext() {
    av_frame_unref(pending_.get());
    av_frame_move_ref(pending_.get(), next_.get());
    pending_time_ = next_time_;
    has_pending_ = true;
    has_next_ = false;
    DecodeNext();
}

bool FfmpegMovie::ShowPending() {
    if (!has_pending_) {
        return has_image_;
    }
    has_pending_ = false;
    AVFrame* frame = pending_.get();
    bool same_frame = has_image_ && pending_time_ == image_time_;
    scale_.reset(sws_getCachedContext(scale_.release(), frame->width, frame->height,
                                      AVPixelFormat(frame->format), int(width_), int(height_),
                                      AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale_ || frame->width <= 0 || frame->height <= 0) {
        av_frame_unref(frame);
        return has_image_;
    }
    bool full_range = frame->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(frame->format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (descriptor != nullptr && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
        int space = frame->colorspace != AVCOL_SPC_UNSPECIFIED && frame->colorspace != AVCOL_SPC_RGB
                        ? int(frame->colorspace)
                        : SWS_CS_DEFAULT;
        sws_setColorspaceDetails(scale_.get(), sws_getCoefficients(space), full_range ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }

    // The converter may write whole vector words past a row's end: its rows get room to spare.
    scratch_pitch_ = int((width_ * 3u + 63u) & ~63u);
    scratch_.resize(size_t(scratch_pitch_) * (height_ + 1));
    uint8_t* planes[4] = {scratch_.data(), nullptr, nullptr, nullptr};
    int strides[4] = {scratch_pitch_, 0, 0, 0};
    int rows = sws_scale(scale_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    av_frame_unref(frame);
    if (rows <= 0) {
        return has_image_;
    }
    size_t row_bytes = size_t(width_) * 3;
    for (uint32_t y = 0; y < height_; ++y) {
        std::memcpy(image_.data() + size_t(height_ - 1 - y) * pitch_,
                    scratch_.data() + size_t(y) * scratch_pitch_, row_bytes);
    }
    if (!same_frame) {
        ++serial_;
    }
    image_time_ = pending_time_;
    has_image_ = true;
    return true;
}

bool FfmpegMovie::SeekTo(int64_t units) {
    int64_t target = base_timestamp_ + av_rescale_q(units, kUnitsTimeBase, stream_time_base_);
    AVFormatContext* format = demuxer_.Format();
    if (av_seek_frame(format, stream_index_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format, stream_index_, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        return false;
    }
    video_.Flush();
    av_frame_unref(next_.get());
    av_frame_unref(pending_.get());
    has_next_ = false;
    has_pending_ = false;
    last_decoded_time_ = -1;
    if (!DecodeNext()) {
        return false;
    }
    // The first frame after the seek is shown even when it lies past the target.
    TakeNext();
    while (has_next_ && next_time_ <= units) {
        TakeNext();
    }
    return ShowPending();
}

void FfmpegMovie::AdvanceTo(int64_t units) {
    if (has_next_ && units - next_time_ > kSeekAheadUnits && SeekTo(units)) {
        return;
    }
    while (has_next_ && next_time_ <= units) {
        TakeNext();
    }
    ShowPending();
}

bool FfmpegMovie::Run() {
    if (playing_) {
        return true;
    }
    if (PastEnd(position_)) {
        position_ = duration_;
        return true;
    }
    SetPlaying(true);
    run_position_ = position_;
    run_clock_ = NowUnits();
    sound_.Feed();
    return true;
}

bool FfmpegMovie::Pause() {
    position_ = Position();
    SetPlaying(false);
    return true;
}

bool FfmpegMovie::Stop() {
    SetPlaying(false);
    sound_.ReleaseVoice();
    return SetPosition(0);
}

bool FfmpegMovie::SetPosition(int64_t units) {
    units = ClampPosition(units);
    position_ = units;
    if (playing_) {
        run_position_ = units;
        run_clock_ = NowUnits();
    }
    if (sound_.HasSource()) {
        sound_.Seek(units);
        if (playing_) {
            sound_.Feed();
        }
    }
    // Back to a frame already passed, or further ahead than decoding forward is worth: seek.
    if (units < image_time_ || !has_next_ || units - next_time_ > kSeekAheadUnits) {
        if (units >= image_time_ && !has_next_) {
            return true; // past the last frame: it stays
        }
        return SeekTo(units);
    }
    return true;
}

int64_t FfmpegMovie::Position() {
    if (playing_) {
        int64_t units = ClockPosition();
        if (PastEnd(units)) {
            SetPlaying(false);
            position_ = duration_;
            return position_;
        }
        return std::max<int64_t>(units, 0);
    }
    return position_;
}

const uint8_t* FfmpegMovie::CurrentFrame(uint32_t* pitch, uint64_t* serial) {
    AdvanceTo(Position());
    if (playing_) {
        sound_.Feed();
    }
    if (pitch != nullptr) {
        *pitch = pitch_;
    }
    if (serial != nullptr) {
        *serial = serial_;
    }
    return has_image_ ? image_.data() : nullptr;
}

} // namespace

std::unique_ptr<Movie> MovieOpenFfmpeg(const char* path, MovieClock* clock) {
    auto movie = std::make_unique<FfmpegMovie>(clock);
    if (!movie->Open(path)) {
        return nullptr;
    }
    return movie;
}

} // namespace plat
