// A lip data image: its checks, then every track's weight over its time range.
#include "sound/lip_sync.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Qz2LipData lip(data, size);
    for (int32_t track = -1; track <= lip.GetTrackCount() && track < 16; ++track) {
        for (int32_t time = -2; time < 64; time += 3) {
            lip.GetWeight(track, time);
        }
    }
    return 0;
}
