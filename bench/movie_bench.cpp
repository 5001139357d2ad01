// One frame of the sample movie through the movie kit (frame query, then the Y, U and V planes
// copied into three dynamic textures of the recording device) against libavcodec decoding the same
// stream alone. The frame time at 59.94 Hz (16.683 ms) is printed as context.
#include "bench_ratio.h"
#include "platform/gfx.h"
#include "platform/movie_kit.h"
#include "platform/movie_writer.h"
#include "render_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Time stands still until the benchmark loop writes now_us, so the movie's time depends on the
// number of iterations and not on how fast the machine runs.
class StepClock : public plat::MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    int64_t now_us = 0;
};

// The static initializer writes the sample on the first call; later calls only hand back the path.
// The process id in the name keeps two runs at the same time from sharing one file. In both
// benchmarks the first call falls outside the timed part: under PauseTiming in one, ahead of the
// loop in the other.
const std::string& SamplePath() {
    static const std::string path = [] {
        std::string p = "/tmp/velotrek_movie_bench_" + std::to_string(getpid()) + ".sfd";
        plat::MovieWriteSample(p, plat::MovieWriteSpec{});
        return p;
    }();
    return path;
}

// Goes row by row because the source pitch and the locked pitch may each differ from width, which
// is a byte count here, at one byte per sample. If the lock fails, the texture is left as it was.
void CopyPlane(plat::GfxTexture* texture, const uint8_t* source, int32_t pitch, int32_t width, int32_t rows) {
    plat::GfxLockedRect locked{};
    if (plat::GfxFailed(texture->LockRect(0, &locked, nullptr, 0))) {
        return;
    }
    for (int32_t row = 0; row < rows; ++row) {
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch),
                    source + size_t(row) * size_t(pitch), size_t(width));
    }
    texture->UnlockRect(0);
}

void BM_MovieFrame_Kit(benchmark::State& state) {
    rendertest::RecordingDevice device(144, 256);
    plat::GfxDevice* gfx = device.device;
    plat::GfxTexture* planes[3] = {};
    // U and V have half the width and half the height of Y: 144 / 2 = 72 and 256 / 2 = 128.
    const uint32_t sizes[3][2] = {{144, 256}, {72, 128}, {72, 128}};
    for (int i = 0; i < 3; ++i) {
        gfx->CreateTexture(sizes[i][0], sizes[i][1], 1, plat::kGfxUsageDynamic, plat::kGfxFmtL8,
                           plat::kGfxPoolDefault, &planes[i], nullptr);
    }
    GfxEnableCallLog(gfx, false);
    StepClock clock;
    plat::MwsfdInitPrm init = {59.94f, 1, 2, 0};
    plat::mwPlyInitSfdFx(&init);
    plat::mwPlySetClock(&clock);
    plat::MwsfdCrePrm prm = {};
    prm.ftype = 1;
    prm.max_width = 144;
    prm.max_height = 256;
    prm.nfrm_pool_wk = 5;
    prm.buf_fmt = plat::kMwPlyBufFmtYcc420Plane;
    // The size is computed from the limits already set in prm, so this call comes after them and
    // before work and wksize. prm.work points into the vector, so it must not be resized while the
    // player exists.
    std::vector<uint8_t> work(size_t(plat::mwPlyCalcWorkCprmSfd(&prm)));
    prm.work = work.data();
    prm.wksize = int32_t(work.size());
    plat::MwPly* ply = plat::mwPlyCreateSofdec(&prm);
    int frames = 0;
    for (auto _ : state) {
        // Holds on the first iteration and again after each 119, when the movie restarts with the
        // clock back at zero.
        if (frames == 0) {
            state.PauseTiming();
            clock.now_us = 0;
            plat::mwPlyStartFname(ply, SamplePath().c_str());
            state.ResumeTiming();
        }
        // Integer division gives 33333 microseconds a turn, so the last query before a restart is
        // made at 119 * 33333 = 3966627.
        clock.now_us += 1000000 / 30;
        plat::MwsfdFrmObj frame;
        plat::MwsfdPlanes p;
        // When either call fails the copies are skipped, but the iteration still counts in the
        // average.
        if (plat::mwPlyGetCurFrm(ply, &frame) && plat::mwPlyGetPlanes(ply, &p)) {
            CopyPlane(planes[0], p.y, p.y_pitch, frame.width, frame.height);
            CopyPlane(planes[1], p.u, p.u_pitch, frame.width / 2, frame.height / 2);
            CopyPlane(planes[2], p.v, p.v_pitch, frame.width / 2, frame.height / 2);
        }
        frames = (frames + 1) % 119;
    }
    plat::mwPlyDestroy(ply);
    // The clock is a local of this function, so it is taken out of the kit before it goes out of
    // scope.
    plat::mwPlySetClock(nullptr);
    plat::mwPlyFinishSfdFx();
    for (plat::GfxTexture* t : planes) {
        if (t != nullptr) {
            t->Release();
        }
    }
}

// libavcodec alone: the same frames decoded one per iteration, the file demuxed from memory.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};

// Hands libavformat the next bytes, at most size of them. With 10000 bytes and a 4096 byte buffer
// the calls return 4096, 4096, 1808 and then AVERROR_EOF, which is how the end must be reported
// instead of 0.
int Read(void* opaque, uint8_t* buffer, int size) {
    auto* r = static_cast<Reader*>(opaque);
    size_t n = std::min(size_t(size), r->bytes->size() - r->pos);
    if (n == 0) {
        return AVERROR_EOF;
    }
    std::memcpy(buffer, r->bytes->data() + r->pos, n);
    r->pos += n;
    return int(n);
}

void BM_MovieFrame_Libavcodec(benchmark::State& state) {
    std::ifstream in(SamplePath(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Reader reader{&bytes, 0};
    AVIOContext* io = nullptr;
    int stream = -1;
    // Starts the stream from its beginning, first freeing what the previous pass opened.
    // avformat_close_input leaves a caller's own AVIOContext alone, so its buffer and the context
    // are freed by hand, the buffer first because it is reached through io.
    auto open = [&] {
        if (format != nullptr) {
            avformat_close_input(&format);
            av_freep(&io->buffer);
            avio_context_free(&io);
            avcodec_free_context(&codec);
        }
        reader.pos = 0;
        io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(4096)), 4096, 0, &reader, Read, nullptr, nullptr);
        format = avformat_alloc_context();
        // Must be set before avformat_open_input, which then reads through it and needs no file
        // name.
        format->pb = io;
        avformat_open_input(&format, nullptr, av_find_input_format("mpeg"), nullptr);
        avformat_find_stream_info(format, nullptr);
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        // Only takes effect before avcodec_open2; it keeps the decoding on a single thread.
        codec->thread_count = 1;
        avcodec_open2(codec, decoder, nullptr);
    };
    int frames = 0;
    for (auto _ : state) {
        if (frames == 0) {
            state.PauseTiming();
            open();
            state.ResumeTiming();
        }
        // Asks for a frame first and feeds packets until one comes out, since a packet need not
        // yield a frame at once. At the end of the data a null packet switches the decoder to
        // draining, which releases the frames it still holds.
        while (avcodec_receive_frame(codec, frame) != 0) {
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(frame->data[0][0]);
        // The same count of 119 as in the kit's loop, so both replay the same length of the movie.
        frames = (frames + 1) % 119;
    }
    avformat_close_input(&format);
    // io is still null if the loop body did not run, as open is called only from there.
    if (io != nullptr) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

BENCHMARK(BM_MovieFrame_Kit);
BENCHMARK(BM_MovieFrame_Libavcodec);

} // namespace

int main(int argc, char** argv) {
    int result = bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("movie frame", "BM_MovieFrame_Kit", "BM_MovieFrame_Libavcodec");
        double seconds = 0.0;
        if (reporter.Seconds("BM_MovieFrame_Kit", &seconds)) {
            std::printf("%smovie frame through the kit: %.3f ms of the 16.683 ms frame at 59.94 Hz\n",
                        reporter.BriefMark(), seconds * 1000.0);
        }
    });
    // If no benchmark asked for the path, this call itself writes the sample and then deletes it.
    std::remove(SamplePath().c_str());
    return result;
}
