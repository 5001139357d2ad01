// Feeds arbitrary texts to the video BIOS version reader. What it accepts has one of the two
// forms, and a form 0 text reads back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kclib/kcy_video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KcyVideoVBiosVersion version{};
    if (convertVBiosVersion(text.c_str(), &version) != KCY_STATUS_OK)
        return 0;
    if (version.form > 1)
        std::abort();
    if (version.form == 0) {
        char again[16];
        std::snprintf(again, sizeof again, "%02x.%02x.%02x.%02x.%02x", version.bytes[0], version.bytes[1],
                      version.bytes[2], version.bytes[3], version.bytes[4]);
        KcyVideoVBiosVersion back{};
        if (convertVBiosVersion(again, &back) != KCY_STATUS_OK || back.form != 0)
            std::abort();
        for (int i = 0; i < 5; ++i)
            if (back.bytes[i] != version.bytes[i])
                std::abort();
    }
    return 0;
}
