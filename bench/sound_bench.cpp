// Sound work per frame: our ADX decoding of ten seconds of stereo against libavcodec's on the same
// file, and one game frame of output (801 samples, the 16.683 ms frame at 59.94 Hz) with five
// streams and sixteen cue voices mixed through the audio layer, against a plain loop summing as
// many pre-decoded buffers with gains.
#include "bench_ratio.h"

#include "platform/adx_codec.h"
#include "platform/audio.h"
#include "platform/cue_kit.h"
#include "platform/stream_kit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Every tone, encoded stream and cue voice uses this one rate, so 10 * kRate frames is ten seconds
// everywhere below.
constexpr int kRate = 48000;
// One frame at 59.94 Hz needs 48000 / 59.94 = 800.8 samples per channel, rounded up to 801.
constexpr int kFrame = 801;
constexpr int kStreams = 5;
constexpr int kCueVoices = 16;

// Builds interleaved 16-bit sines in which channel c plays hz * (c + 1), so a stereo tone at 440
// Hz carries 440 and 880 and its channels differ. The peak of 8000 stays well inside the int16_t
// range.
std::vector<int16_t> Tone(int channels, int frames, double hz) {
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            pcm[size_t(f * channels + c)] = int16_t(8000.0 * std::sin(2.0 * M_PI * hz * (c + 1) * f / kRate));
        }
    }
    return pcm;
}

// The tone is encoded once, on the first call, and every later call returns the same bytes, so
// both decoders work on identical input. Callers must make that first call outside their timed
// loop.
const std::vector<uint8_t>& TenSeconds() {
    static const std::vector<uint8_t> adx = [] {
        const std::vector<int16_t> pcm = Tone(2, 10 * kRate, 440.0);
        return plat::adx_Encode(pcm.data(), size_t(10 * kRate), 2, kRate);
    }();
    return adx;
}

void BM_OurAdxDecode(benchmark::State& state) {
    const std::vector<uint8_t>& adx = TenSeconds();
    std::vector<int16_t> pcm;
    for (auto _ : state) {
        plat::adx_DecodeAll(adx.data(), adx.size(), nullptr, &pcm, nullptr);
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_OurAdxDecode)->Unit(benchmark::kMillisecond);

// The file's packets as FFmpeg's demuxer splits them, taken once.
struct Demuxed {
    // Stays null when the file cannot be opened or probed, which is how the benchmark tells
    // failure from success.
    AVCodecParameters* parameters = nullptr;
    std::vector<std::vector<uint8_t>> packets;
    Demuxed() {
        // The process id in the name keeps two runs at the same time from overwriting each other's
        // file.
        const std::string path = "/tmp/vt_sound_bench_" + std::to_string(getpid()) + ".adx";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before FFmpeg opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(TenSeconds().data()), std::streamsize(TenSeconds().size()));
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), av_find_input_format("adx"), nullptr) == 0 &&
            avformat_find_stream_info(format, nullptr) >= 0) {
            parameters = avcodec_parameters_alloc();
            // A deep copy is needed because the stream's own parameters are freed when the format
            // context is closed.
            avcodec_parameters_copy(parameters, format->streams[0]->codecpar);
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                // The bytes are copied out because the unref below releases the packet's buffer
                // before the next read.
                packets.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
        // Also reached after a failed open, which leaves the pointer null; closing a null context
        // does nothing.
        avformat_close_input(&format);
        std::remove(path.c_str());
    }
};

void BM_LibavcodecAdxDecode(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    // Static because the library may call this function several times while it settles the
    // iteration count; the file is written and split only on the first call.
    static Demuxed demuxed;
    if (demuxed.parameters == nullptr) {
        state.SkipWithError("FFmpeg cannot read the file");
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_ADX);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        // A fresh context per iteration starts each decode without the previous pass's ADPCM
        // history. Its setup and release are part of the measured time.
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, demuxed.parameters);
        avcodec_open2(context, codec, nullptr);
        for (std::vector<uint8_t>& bytes : demuxed.packets) {
            // The packet only borrows these bytes and has no reference-counted buffer, so freeing
            // it after the loop leaves the stored packets alone.
            packet->data = bytes.data();
            packet->size = int(bytes.size());
            avcodec_send_packet(context, packet);
            // Takes out every finished frame before the next send, since a decoder with pending
            // output may refuse more input.
            while (avcodec_receive_frame(context, frame) == 0) {
                benchmark::DoNotOptimize(frame->data[0]);
            }
        }
        avcodec_free_context(&context);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}
BENCHMARK(BM_LibavcodecAdxDecode)->Unit(benchmark::kMillisecond);

void BM_OutputFrame(benchmark::State& state) {
    plat::AudioEngine* engine = plat::audio_OpenManual(2);
    plat::adxt_SetEngine(engine);
    // Owns the encoded bytes the players are started on, so it must outlive them. Growing the
    // outer vector moves the inner ones without moving their heap data, so pointers handed out
    // earlier stay valid.
    std::vector<std::vector<uint8_t>> streams;
    std::vector<plat::AdxtPlayer*> players;
    for (int i = 0; i < kStreams; ++i) {
        const std::vector<int16_t> pcm = Tone(2, 2 * kRate, 200.0 + 50.0 * i);
        streams.push_back(plat::adx_Encode(pcm.data(), size_t(2 * kRate), 2, kRate, 0, uint32_t(2 * kRate)));
        players.push_back(plat::adxt_Create(2));
        plat::adxt_SetOutVol(players.back(), -60);
        plat::adxt_StartMem(players.back(), streams.back().data(), int32_t(streams.back().size()), 1);
    }
    plat::CueWaveSpec wave;
    wave.channels = 1;
    wave.samples = kRate;
    const std::vector<int16_t> pcm = Tone(1, kRate, 1000.0);
    for (int16_t s : pcm) {
        // Samples are stored low byte first: -2 is 0xFFFE and becomes FE, FF.
        wave.data.push_back(uint8_t(s));
        wave.data.push_back(uint8_t(uint16_t(s) >> 8));
    }
    const std::vector<uint8_t> sheet_bytes =
        plat::cue_WriteSheet({wave}, {plat::CueSpec{0, 0.5f, true, 0, 0}});
    plat::CueSheet* sheet = plat::cue_ReadSheet(sheet_bytes.data(), sheet_bytes.size(), nullptr);
    plat::CueRenderer* renderer =
        plat::cue_CreateRenderer(kRate, plat::kCueBlockFrames, plat::kCueMaxVoices, 2);
    plat::CueObject* object = plat::cue_CreateObject(renderer, "bench");
    plat::CuePlayer* player = plat::cue_CreatePlayer(object);
    plat::cue_SetCue(player, sheet, 0);
    for (int i = 0; i < kCueVoices; ++i) {
        // The pitch is set before each start, running from 0 to 750 in steps of 50 over the
        // sixteen voices.
        plat::cue_SetPitch(player, float(i * 50));
        plat::cue_Start(player);
    }
    plat::CueOutput* output = plat::cue_CreateVoiceOutput(engine, renderer);
    plat::cue_OutputStart(output);
    std::vector<float> out(size_t(kFrame) * 2);
    for (auto _ : state) {
        plat::audio_ManualPull(engine, out.data(), kFrame);
        benchmark::DoNotOptimize(out.data());
    }
    // The output goes first because it joins the renderer to the engine; the object goes before
    // the renderer it was made from, and the engine closes last, once the players are gone and it
    // is no longer set.
    plat::cue_DestroyOutput(output);
    plat::cue_DestroyObject(object);
    plat::cue_DestroyRenderer(renderer);
    plat::cue_DestroySheet(sheet);
    for (plat::AdxtPlayer* p : players)
        plat::adxt_Destroy(p);
    plat::adxt_SetEngine(nullptr);
    plat::audio_Close(engine);
}
BENCHMARK(BM_OutputFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainMixFrame(benchmark::State& state) {
    std::vector<std::vector<float>> sources;
    std::vector<float> gains;
    for (int i = 0; i < kStreams; ++i) {
        // Constant levels of 0.1 to 0.5 in two seconds of stereo, the same length as the encoded
        // streams. They must be added before the mono sources, because the mix loop tells the two
        // apart by index.
        sources.emplace_back(size_t(2 * kRate) * 2, 0.1f * float(i + 1));
        gains.push_back(0.5f);
    }
    for (int i = 0; i < kCueVoices; ++i) {
        sources.emplace_back(size_t(kRate), 0.01f * float(i + 1));
        gains.push_back(0.5f);
    }
    std::vector<float> out(size_t(kFrame) * 2);
    size_t at = 0;
    for (auto _ : state) {
        // The loops below add into the buffer, so the previous frame has to be cleared first.
        std::fill(out.begin(), out.end(), 0.0f);
        for (size_t s = 0; s < sources.size(); ++s) {
            const std::vector<float>& src = sources[s];
            const bool stereo = s < size_t(kStreams);
            for (int f = 0; f < kFrame; ++f) {
                if (stereo) {
                    // Both the doubled position and the source size (192,000) are even, so the
                    // wrapped index is always a left sample and i + 1 stays in bounds, at most
                    // 191,999.
                    const size_t i = ((at + size_t(f)) * 2) % src.size();
                    out[size_t(f) * 2] += src[i] * gains[s];
                    out[size_t(f) * 2 + 1] += src[i + 1] * gains[s];
                } else {
                    const float v = src[(at + size_t(f)) % src.size()] * gains[s];
                    out[size_t(f) * 2] += v;
                    out[size_t(f) * 2 + 1] += v;
                }
            }
        }
        // The clamp does take effect: the streams sum to 1.5 * 0.5 = 0.75 and the voices to 1.36 *
        // 0.5 = 0.68, so each output of 1.43 is cut to 1.0.
        for (float& v : out)
            v = std::fmin(1.0f, std::fmax(-1.0f, v));
        // Counts frames, not floats, and is never wrapped here; each source wraps it to its own
        // length when read.
        at += kFrame;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainMixFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("ADX decode, 10 s stereo", "BM_OurAdxDecode", "BM_LibavcodecAdxDecode");
        reporter.PrintRatio("output frame vs plain mix", "BM_OutputFrame", "BM_PlainMixFrame");
        double seconds = 0.0;
        if (reporter.Seconds("BM_OutputFrame", &seconds)) {
            // Seconds over seconds: a pull of 0.16683 ms would print as 1.00%.
            std::printf("context %sone output frame takes %.2f%% of the 16.683 ms frame\n",
                        reporter.BriefMark(), 100.0 * seconds / 0.016683);
        }
    });
}
