// ADX header parse and whole-stream decode of arbitrary bytes.
#include "platform/adx_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::AdxHeader header;
    std::vector<int16_t> pcm;
    std::string message;
    if (size > 20 && (data[12] != 0 || data[13] > 0x10)) {
        return 0; // keep sample counts small enough for a quick run
    }
    plat::adx_DecodeAll(data, size, &header, &pcm, &message);
    return 0;
}
