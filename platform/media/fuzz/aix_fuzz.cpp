// AIX reading of arbitrary bytes, then each track's whole decode.
#include "platform/adx_codec.h"
#include "platform/aix_format.h"

#include <cstddef>
#include <cstdint>

// Splits the input into tracks and decodes those whose ADX header parses and whose sample count is
// under a limit; rejected input ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> tracks;
    std::string message;
    if (!plat::aix_Read(data, size, &tracks, &message)) {
        return 0;
    }
    for (const std::vector<uint8_t>& track : tracks) {
        plat::AdxHeader header;
        // A header can claim far more samples than suit one run: 199999 is decoded, 200000
        // skipped.
        if (plat::adx_ParseHeader(track.data(), track.size(), &header, nullptr) == plat::kAdxOk &&
            header.samples < 200000) {
            std::vector<int16_t> pcm;
            plat::adx_DecodeAll(track.data(), track.size(), nullptr, &pcm, nullptr);
        }
    }
    return 0;
}
