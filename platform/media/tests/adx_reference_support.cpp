/*
 * Supplies the codec tests with known signals and with FFmpeg's answer to the same data. Signal
 * makes interleaved 16-bit samples, WriteWav stores them for the ffmpeg command that FfmpegEncode
 * runs, and FfmpegDecode reads a file back through the linked libraries; Snr then scores two
 * sample vectors. Encoding and decoding take paths, so a file has to be fully written before
 * either is called. A failed open or stream lookup comes back from FfmpegDecode as an empty
 * vector.
 */
#include "adx_reference_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace adxref {

// Creates nothing, and the same name gives the same path throughout a process, so a test must
// finish with "in.wav" before reusing it. Without TMPDIR, process 42 gets /tmp/vt_adx_42_in.wav.
std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/vt_adx_" + std::to_string(getpid()) + "_" + name;
}

// The stream closes as it leaves scope, so the bytes are flushed before the caller hands the path
// to FFmpeg.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    // Two bytes a value, with all channels already counted in pcm.size(): 24017 stereo frames are
    // 48034 values, or 96068 bytes.
    const uint32_t data = uint32_t(pcm.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // A RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36.
    u32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(uint32_t(channels));
    u32(uint32_t(rate));
    // Bytes per second, then bytes per frame: 192000 and 4 for 48000 Hz stereo.
    u32(uint32_t(rate * channels * 2));
    u16(uint32_t(channels * 2));
    u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int16_t s : pcm)
        u16(uint16_t(s));
    WriteFile(path, b);
}

bool FfmpegEncode(const std::string& wav, const std::string& adx) {
    // -y lets a loop reuse a temporary name without a prompt, and -nostdin keeps ffmpeg off the
    // test's input. The quotes keep paths with spaces whole.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -i '" + wav + "' -c:a adpcm_adx -f adx '" + adx + "'";
    return std::system(command.c_str()) == 0;
}

std::vector<int16_t> FfmpegDecode(const std::string& path, const char* format, int* channels,
                                  int stream_index) {
    std::vector<int16_t> out;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* fmt = nullptr;
    const AVInputFormat* input = av_find_input_format(format);
    // On failure avformat_open_input frees the context itself, so there is nothing to close here;
    // the later exits must close it.
    if (avformat_open_input(&fmt, path.c_str(), input, nullptr) < 0) {
        return out;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0 || int(fmt->nb_streams) <= stream_index) {
        avformat_close_input(&fmt);
        return out;
    }
    const int index = stream_index;
    AVStream* stream = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes frames until the decoder wants more input or has ended. One packet can yield several
    // frames, and a decoder with unread output may refuse the next packet.
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int ch = frame->ch_layout.nb_channels;
            *channels = ch;
            for (int i = 0; i < frame->nb_samples; ++i) {
                for (int c = 0; c < ch; ++c) {
                    // Planar frames keep one plane per channel; otherwise plane 0 is already
                    // interleaved, where sample 3 of the right channel is at 3 * 2 + 1 = 7. Either
                    // way the samples are read as 16-bit, without conversion.
                    if (frame->format == AV_SAMPLE_FMT_S16P) {
                        out.push_back(reinterpret_cast<const int16_t*>(frame->extended_data[c])[i]);
                    } else {
                        out.push_back(reinterpret_cast<const int16_t*>(frame->extended_data[0])[i * ch + c]);
                    }
                }
            }
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) == 0) {
            drain();
        }
        // Needed for packets of other streams too, or their buffers would leak.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that input has ended, so the last drain collects any frames
    // it still holds.
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return out;
}

double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    const size_t n = std::min(reference.size(), test.size());
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - test[i];
        noise += d * d;
    }
    // Tested first, so silence against silence scores 200 rather than -200, and the division below
    // cannot be by zero. An error one tenth of the signal's amplitude gives a ratio of 100, or 20
    // dB.
    if (noise == 0.0)
        return 200.0;
    if (signal == 0.0)
        return -200.0;
    return 10.0 * std::log10(signal / noise);
}

std::vector<int16_t> Signal(const std::string& kind, int channels, int frames, int rate) {
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    // The fixed seed makes repeated calls return the same noise, so two tests can compare results
    // on the same input.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    double phase = 0.0;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // "silence" matches no branch below and keeps this zero.
            double v = 0.0;
            if (kind == "sweep") {
                const double hz = 50.0 + 8000.0 * f / frames;
                v = 0.7 * std::sin(phase + c * 0.5);
                // The phase is summed up step by step so that the rising frequency causes no
                // jumps. It moves once a frame, after the last channel, so the channels stay
                // exactly 0.5 radians apart.
                if (c == channels - 1)
                    phase += 2.0 * M_PI * hz / rate;
            } else if (kind == "noise") {
                v = noise(random) / 32768.0;
            } else if (kind == "square") {
                v = ((f / 60) % 2 == 0) ? 1.0 : -1.0;
            }
            pcm[size_t(f) * size_t(channels) + size_t(c)] =
                int16_t(std::lrint(std::clamp(v * 32767.0, -32768.0, 32767.0)));
        }
    }
    return pcm;
}

} // namespace adxref
