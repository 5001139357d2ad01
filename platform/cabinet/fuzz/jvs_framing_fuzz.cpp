// Frames fuzzed byte streams as the bus device does, once whole and once cut at points the input
// chooses: both must end in the same state with the same bytes, never keep more than the limit,
// and a whole reply must begin with its sync byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/cabinet_jvs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t limit = 1 + data[0];
    const uint8_t cut_seed = data[1];
    data += 2;
    size -= 2;
    plat::CabinetJvsReplyFramer whole(limit);
    whole.Take(data, size);
    plat::CabinetJvsReplyFramer pieces(limit);
    size_t at = 0;
    unsigned step = cut_seed;
    while (at < size) {
        step = step * 1103515245u + 12345u;
        const size_t n = 1 + (step >> 16) % 17;
        const size_t take = n < size - at ? n : size - at;
        pieces.Take(data + at, take);
        at += take;
    }
    if (whole.state() != pieces.state() || whole.raw() != pieces.raw())
        std::abort();
    if (whole.raw().size() > limit)
        std::abort();
    if (whole.state() == plat::CabinetJvsReplyFramer::State::kWhole) {
        const std::vector<uint8_t>& raw = whole.raw();
        if (raw.size() < 3 || raw[0] != 0xE0)
            std::abort();
    }
    return 0;
}
