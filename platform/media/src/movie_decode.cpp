// platform/media, movies: demuxers over files or memory and stream decoders (movie_decode.h).
#include "movie_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace plat {

namespace {

constexpr int kIoBufferSize = 4096;
constexpr int kMaxBadPackets = 64;

// A file that is not a movie is answered by the callers; the libraries' own messages would only
// repeat it.
void Quiet() {
    // The level belongs to the whole process, not to one demuxer.
    av_log_set_level(AV_LOG_QUIET);
}

} // namespace

// The format goes first because it still refers to io_. Under the custom I/O flag closing it
// leaves io_ to us, and the buffer is freed through io_ because the library may have replaced the
// one OpenMemory allocated.
MovieDemuxer::~MovieDemuxer() {
    if (format_ != nullptr) {
        avformat_close_input(&format_);
    }
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool MovieDemuxer::OpenPath(const char* path) {
    Quiet();
    if (format_ != nullptr || path == nullptr) {
        return false;
    }
    // Only local files: the "file:" prefix keeps a name from being read as another protocol.
    const std::string url = std::string("file:") + path;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int result = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    // The open leaves the options it did not use in the dictionary, which stays ours to free on
    // success and failure alike.
    av_dict_free(&options);
    if (result < 0) {
        format_ = nullptr; // freed by the failed open
        return false;
    }
    // When this fails format_ stays set: the destructor frees it, and a further open on this
    // object is refused.
    return avformat_find_stream_info(format_, nullptr) >= 0;
}

// With 10 bytes left and 4096 asked for, this copies 10 and moves to the end; the next call
// reports the end of file.
int MovieDemuxer::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const size_t left = reader->size - reader->pos;
    if (left == 0) {
        return AVERROR_EOF;
    }
    const size_t n = std::min(left, size_t(size));
    std::memcpy(buffer, reader->data + reader->pos, n);
    reader->pos += n;
    return int(n);
}

int64_t MovieDemuxer::SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    // A question about the size, which must not move the position.
    if (whence == AVSEEK_SIZE) {
        return int64_t(reader->size);
    }
    int64_t base = 0;
    // The force flag may be combined with the origin, so it is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = int64_t(reader->pos);
        break;
    case SEEK_END:
        base = int64_t(reader->size);
        break;
    default:
        return -1;
    }
    const int64_t target = base + offset;
    // A target equal to the size is allowed: the next read then reports the end.
    if (target < 0 || target > int64_t(reader->size)) {
        return -1;
    }
    reader->pos = size_t(target);
    return target;
}

bool MovieDemuxer::OpenMemory(const uint8_t* data, size_t size, int64_t probe_size, const char* format_name) {
    Quiet();
    if (format_ != nullptr || io_ != nullptr || data == nullptr || size == 0) {
        return false;
    }
    reader_.data = data;
    reader_.size = size;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        return false;
    }
    // The context keeps the address of reader_, which is one reason the demuxer cannot be copied.
    // The 0 makes it read-only.
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &reader_, ReadPacket, nullptr, SeekPacket);
    if (io_ == nullptr) {
        // Without a context nothing else owns the buffer yet.
        av_free(buffer);
        return false;
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) {
        return false;
    }
    format_->pb = io_;
    // Tells the library that pb is the caller's, so closing the format does not close it too.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (probe_size > 0) {
        // 32 is the smallest probe size the library's own option takes.
        format_->probesize = std::max<int64_t>(probe_size, 32);
    }
    // A name the library does not know gives null here, and the container is then probed as if no
    // name had been given.
    const AVInputFormat* input = format_name != nullptr ? av_find_input_format(format_name) : nullptr;
    if (avformat_open_input(&format_, nullptr, input, nullptr) < 0) {
        format_ = nullptr; // freed by the failed open
        return false;
    }
    return avformat_find_stream_info(format_, nullptr) >= 0;
}

// Counting starts at 0 and covers just the streams of `type`: in a file of video, audio, audio,
// the audio stream n = 1 has index 2.
int MovieDemuxer::StreamOf(AVMediaType type, int n) const {
    int seen = 0;
    for (unsigned i = 0; format_ != nullptr && i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == type) {
            if (seen == n) {
                return int(i);
            }
            ++seen;
        }
    }
    return -1;
}

int MovieDemuxer::CountOf(AVMediaType type) const {
    int count = 0;
    for (unsigned i = 0; format_ != nullptr && i < format_->nb_streams; ++i) {
        count += format_->streams[i]->codecpar->codec_type == type ? 1 : 0;
    }
    return count;
}

// A `stream` of -1 matches no index, so everything is discarded.
void MovieDemuxer::KeepOnly(int stream) {
    for (unsigned i = 0; format_ != nullptr && i < format_->nb_streams; ++i) {
        format_->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

MovieStreamDecoder::~MovieStreamDecoder() {
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
}

bool MovieStreamDecoder::Open(AVFormatContext* format, int stream) {
    if (codec_ != nullptr || format == nullptr || stream < 0 || unsigned(stream) >= format->nb_streams) {
        return false;
    }
    const AVStream* st = format->streams[stream];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (decoder == nullptr) {
        return false;
    }
    codec_ = avcodec_alloc_context3(decoder);
    packet_ = av_packet_alloc();
    if (codec_ == nullptr || packet_ == nullptr || avcodec_parameters_to_context(codec_, st->codecpar) < 0) {
        return false;
    }
    codec_->thread_count = 1;
    // Gives the decoder the unit in which the packets' timestamps are counted.
    codec_->pkt_timebase = st->time_base;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) {
        // This also sets codec_ to null, so IsOpen answers false.
        avcodec_free_context(&codec_);
        return false;
    }
    format_ = format;
    stream_ = stream;
    return true;
}

// Asks the decoder for a frame first and reads a packet when it wants more input, because one
// packet may yield several frames or none.
bool MovieStreamDecoder::Next(AVFrame* frame) {
    if (codec_ == nullptr || ended_) {
        return false;
    }
    av_frame_unref(frame);
    int bad_packets = 0;
    for (;;) {
        int result = avcodec_receive_frame(codec_, frame);
        if (result == 0) {
            return true;
        }
        // While draining no more input can follow, so a result other than a frame means the
        // decoder is empty.
        if (result != AVERROR(EAGAIN) || draining_) {
            break;
        }
        result = av_read_frame(format_, packet_);
        if (result < 0) {
            // The end of the input (or a read error): take what the decoder still holds.
            draining_ = true;
            // A null packet starts the drain: the following passes collect the delayed frames
            // until the decoder reports its end.
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            result = avcodec_send_packet(codec_, packet_);
            if (result < 0 && result != AVERROR(EAGAIN)) {
                // Packets of other streams leave the count as it is, and an accepted one resets
                // it, so 64 refusals must follow one another within one call.
                if (++bad_packets >= kMaxBadPackets) {
                    av_packet_unref(packet_);
                    break;
                }
            } else {
                bad_packets = 0;
            }
        }
        // The packet is reused, so its data is released before the next read.
        av_packet_unref(packet_);
    }
    ended_ = true;
    return false;
}

// A drained decoder takes no packets until it is flushed, so both flags are cleared together with
// its buffers.
void MovieStreamDecoder::Flush() {
    if (codec_ != nullptr) {
        avcodec_flush_buffers(codec_);
    }
    draining_ = false;
    ended_ = false;
}

} // namespace plat
