// Movie bytes in memory on the movie manager's path: a simple movie over the bytes with the
// manager's work area, its header analysed, started into plane textures (or colour rows) on the
// recording device, stepped a few frames on a clock moved by hand, drawn, then killed and deleted
// by the server.
//
// The low bits of the input's length pick the layout, so that the writer's seeds take the
// manager's own (planes, opaque): 0 planes opaque, 1 planes alpha-full, 2 colour rows from
// planes, 3 32-bit colour block; bit 2 plays it looped.
#include "../tests/render_test_support.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"
#include "platform/movie_kit.h"
#include "sound/movie_mgr.h"
#include "sound/sfd_display.h"
#include "sound/sfd_server.h"
#include "zerith/ze_env.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Inputs above this are not read; the frames and pixels below keep each run's work bounded.
constexpr size_t kMaxInput = size_t(1) << 20;
constexpr int kFrames = 6;
// A larger picture than the header analysis claims is not started (a 4095 x 4095 header would
// ask for a frame pool of over 100 MB).
constexpr int64_t kMaxPixels = 512 * 512;

class StepClock : public plat::MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    int64_t now_us = 1000000;
};

int Quiet(const char*) {
    return 1;
}

struct World {
    World() {
        OxSetOutputCallback(&Quiet);
        // A stop of the movie code ends the run as a crash, so that its input is kept.
        OxSetErrorTrapHandler([](int, int) { std::abort(); });
        OxSetOutputFlags(0);
        setenv("VELOTREK_AUDIO", "none", 1);
        if (device.device == nullptr || library.result == 0 || RvSfdServerCreate(60.0f, 1) != 1) {
            std::abort();
        }
        plat::mwPlySetClock(&clock);
    }
    rendertest::RecordingDevice device;
    rendertest::Library library;
    ZeEnv env{16};
    StepClock clock;
    std::vector<uint8_t> bytes;
};

// The manager's work area, shared by every input as it is by every movie of the game.
alignas(64) uint8_t g_work[CSofdecMgr::kWorkSize];

void Step(World* world) {
    world->clock.now_us += 1000000 / 30;
    RvSfdServerExecute();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size > kMaxInput) {
        return 0;
    }
    plat::GfxClearCallLog(world->device.device);
    const int variant = int(size & 3);
    const int loop = int((size >> 2) & 1);
    // A memory movie is at least as long as the header it is analysed from; shorter inputs are
    // padded with zeros so that their bytes still reach the player.
    world->bytes.assign(data, data + size);
    if (world->bytes.size() < size_t(kRvSfdHeaderSize)) {
        world->bytes.resize(size_t(kRvSfdHeaderSize), 0);
    }

    auto* movie = new RvSfdSimple(world->bytes.data(), uint32_t(world->bytes.size()));
    movie->RegistMemory(g_work, CSofdecMgr::kWorkSize, CSofdecMgr::kWorkSize, 4096, 127);
    movie->OpenAnalyze();
    movie->SetRenderContext(&world->env);
    movie->SetSortGroup(0xFFFF);
    movie->SetPosition(0.0f, 0.0f);
    movie->SetZ(-1.0f);
    for (int i = 0; i < 4 && movie->IsStarted() && !movie->IsControlError(); ++i) {
        RvSfdServerExecute();
    }
    const RvSfdAnalyzeResult* result = movie->m_pAnalyze != nullptr ? movie->m_pAnalyze->GetResult() : nullptr;
    const bool small = result != nullptr && int64_t(result->width) * int64_t(result->height) <= kMaxPixels;
    if (!movie->IsStarted() && !movie->IsControlError() && small) {
        static const int32_t kFormats[4] = {plat::kMwPlyBufFmtYcc420Plane, plat::kMwPlyBufFmtYcc420Plane,
                                            plat::kMwPlyBufFmtYcc420Plane, plat::kMwPlyBufFmtRgb32Block};
        movie->SetPlaneFlag(variant < 2 ? 1 : 0);
        RvSfdStartParam param = {0x1E00000,
                                 5,
                                 1,
                                 variant == 1 ? RVSFD_COMPO_ALPHA_FULL : RVSFD_COMPO_OPAQUE,
                                 kFormats[variant],
                                 RVSFD_SOUND_ADX,
                                 0,
                                 0,
                                 0,
                                 0};
        if (movie->Start(&param, loop) == 1) {
            movie->Pause(1);
            movie->SetAudioCh(0);
            movie->SetVolume(-144);
            movie->Pause(0);
            for (int frame = 0; frame < kFrames && !movie->IsControlError(); ++frame) {
                Step(world);
                movie->SetAudioCh(frame & 1);
                movie->Draw();
            }
            movie->Stop();
        }
    }
    const int32_t id = movie->m_iId;
    movie->Kill();
    RvSfdServerExecute();
    if (RvSfdServerIsAlive(id) != 0) {
        std::abort(); // a killed movie outlived its step
    }
    ZeEnvEndFrameAll();
    return 0;
}
