// Feeds arbitrary instance ids to the PCI and USB id parsers. Each field must come back
// terminated, empty or of its full width, and made of characters of the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kclib/kc_platform.h"

namespace {

void Check(const char* field, size_t width, const std::string& input) {
    const size_t length = strnlen(field, width + 1);
    if (length != 0 && length != width)
        std::abort();
    for (size_t i = 0; i < length; ++i)
        if (input.find(field[i]) == std::string::npos)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.c_str(); // up to the first zero, as instance ids end
    KcPlatformDeviceInfo info;
    std::memset(&info, 0x5A, sizeof info);
    kcPlatformParsePciIds(text.c_str(), &info);
    Check(info.vendor, 4, text);
    Check(info.device, 4, text);
    Check(info.subsystem, 8, text);
    std::memset(&info, 0x5A, sizeof info);
    kcPlatformParseUsbIds(text.c_str(), &info);
    Check(info.vendor, 4, text);
    Check(info.device, 4, text);
    return 0;
}
