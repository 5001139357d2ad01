// Movie bytes from memory: the header probe, then a player over the same bytes stepped a few
// frames on a clock moved by hand, each frame's planes read and converted to colour rows.
#include "platform/movie_kit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Probes the input's header, then plays it for four steps of a hand-moved clock, reading planes
// and converting to ARGB whenever a frame is current. The kit gets its clock before the player is
// created, and both are released only after the player is destroyed.
class StepClock : public plat::MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    int64_t now_us = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 1 MiB limit also keeps the int32_t casts of the size in range.
    if (size > (1u << 20)) {
        return 0;
    }
    plat::MwsfdHdrInf info;
    plat::mwPlyGetHdrInf(data, int32_t(size), &info);

    // Static, so time carries on between inputs: the first full run ends at 160000 and the next
    // continues from there.
    static StepClock clock;
    plat::MwsfdInitPrm init = {60.0f, 1, 2, 0};
    plat::mwPlyInitSfdFx(&init);
    plat::mwPlySetClock(&clock);
    plat::MwsfdCrePrm prm = {};
    prm.ftype = 1;
    prm.max_width = 64;
    prm.max_height = 64;
    prm.nfrm_pool_wk = 1;
    prm.buf_fmt = plat::kMwPlyBufFmtYcc420Plane;
    // The size is computed from the fields above, so they must be set first.
    std::vector<uint8_t> work(size_t(plat::mwPlyCalcWorkCprmSfd(&prm)));
    prm.work = work.data();
    prm.wksize = int32_t(work.size());
    plat::MwPly* ply = plat::mwPlyCreateSofdec(&prm);
    plat::mwPlyStartMem(ply, data, int32_t(size));
    std::vector<uint8_t> colour(64 * 64 * 4);
    for (int step = 0; step < 4; ++step) {
        clock.now_us += 40000;
        plat::MwsfdFrmObj frame;
        if (plat::mwPlyGetCurFrm(ply, &frame)) {
            plat::MwsfdPlanes planes;
            if (plat::mwPlyGetPlanes(ply, &planes)) {
                // The volatile sink keeps the reads from being optimised away; for a 64x64 frame
                // the last index is 31 * v_pitch + 31.
                volatile uint8_t sink = planes.y[0] ^ planes.u[0] ^ planes.v[0] ^
                                        planes.v[(frame.height / 2 - 1) * planes.v_pitch + frame.width / 2 - 1];
                (void)sink;
            }
            plat::mwPlyConvertArgb(ply, colour.data(), 64, 64, 64 * 4);
        }
        plat::mwPlyGetStat(ply);
    }
    plat::mwPlyDestroy(ply);
    plat::mwPlySetClock(nullptr);
    plat::mwPlyFinishSfdFx();
    return 0;
}
