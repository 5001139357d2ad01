// Feeds arbitrary UTF-16LE texts to the image-name parser and the whole-name rule. A name that
// parses must give a whole name that parses to the same image, without the segment parts.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kclib/kcs_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t chars = size / 2;
    std::vector<char16_t> text(chars + 1, 0);
    if (chars)
        std::memcpy(text.data(), data, chars * 2);
    KcsImageNameInfo info{};
    if (kcsImageParseFilename(text.data(), &info) != 0)
        return 0;
    if (info.idLength != 3 && info.idLength != 4)
        __builtin_trap();
    char16_t whole[KCS_IMAGE_PATH_LENGTH];
    if (kcsImageMakeWholeName(text.data(), whole, KCS_IMAGE_PATH_LENGTH) != 0)
        __builtin_trap();
    KcsImageNameInfo again{};
    if (kcsImageParseFilename(whole, &again) != 0 || again.piece != 0 || again.version != info.version ||
        again.type != info.type || again.generation != info.generation || again.baseVersion != info.baseVersion ||
        std::memcmp(&again.timestamp, &info.timestamp, sizeof info.timestamp) != 0)
        __builtin_trap();
    return 0;
}
