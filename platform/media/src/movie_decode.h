// platform/media, movies: the demuxing and decoding both movie players (movie.h's FFmpeg backend
// and the movie kit) and their sound share. Everything runs on the caller's thread.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstddef>
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace plat {

// A demuxer over a local file or over bytes in memory. The libraries' own log is silenced.
class MovieDemuxer {
public:
    MovieDemuxer() = default;
    ~MovieDemuxer();
    MovieDemuxer(const MovieDemuxer&) = delete;
    MovieDemuxer& operator=(const MovieDemuxer&) = delete;

    // A local file in any container the libraries know: "name:rest" is a file of that name, never
    // another kind of input.
    bool OpenPath(const char* path);
    // `size` bytes at `data`, which must outlive the demuxer, read as the container `format_name`
    // (null: probed). `probe_size` above 0 bounds the bytes read to find the streams.
    bool OpenMemory(const uint8_t* data, size_t size, int64_t probe_size, const char* format_name);

    AVFormatContext* Format() const { return format_; }
    // Index of the n-th stream of `type`, or -1.
    int StreamOf(AVMediaType type, int n) const;
    int CountOf(AVMediaType type) const;
    // Discards the packets of every stream but `stream`.
    void KeepOnly(int stream);

private:
    struct MemoryReader {
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t pos = 0;
    };
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekPacket(void* opaque, int64_t offset, int whence);

    MemoryReader reader_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// The decoder of one stream of a demuxer: packets of that stream in, frames out. The end of the
// input drains what the decoder holds; a stream whose packets the decoder refuses 64 times in a row
// counts as ended.
class MovieStreamDecoder {
public:
    MovieStreamDecoder() = default;
    ~MovieStreamDecoder();
    MovieStreamDecoder(const MovieStreamDecoder&) = delete;
    MovieStreamDecoder& operator=(const MovieStreamDecoder&) = delete;

    // False when the stream is missing or no decoder takes it.
    bool Open(AVFormatContext* format, int stream);
    bool IsOpen() const { return codec_ != nullptr; }
    // The next frame into `frame` (unreferenced first); false at the end (and from then on).
    bool Next(AVFrame* frame);
    bool Ended() const { return ended_; }
    // After a seek of the demuxer: drops what the decoder holds and decodes again.
    void Flush();
    int Stream() const { return stream_; }
    AVCodecContext* Codec() const { return codec_; }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool draining_ = false;
    bool ended_ = false;
};

} // namespace plat
