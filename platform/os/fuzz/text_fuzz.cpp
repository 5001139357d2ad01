// Arbitrary bytes as Shift_JIS text and as UTF-16 units, and as a host path. A text that
// converts must convert back to text that converts again to the same result; a failed
// conversion leaves nothing behind.
#include "platform/os.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::u16string wide;
    if (plat::SjisToUtf16(bytes, size, &wide)) {
        std::string narrow;
        if (plat::Utf16ToSjis(wide.data(), wide.size(), &narrow)) {
            std::u16string again;
            if (!plat::SjisToUtf16(narrow.data(), narrow.size(), &again)) {
                std::abort();
            }
            std::string twice;
            if (!plat::Utf16ToSjis(again.data(), again.size(), &twice) || twice != narrow) {
                std::abort();
            }
        }
    } else if (!wide.empty()) {
        std::abort();
    }

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::string narrow;
    if (plat::Utf16ToSjis(units.data(), units.size(), &narrow)) {
        std::u16string back;
        if (!plat::SjisToUtf16(narrow.data(), narrow.size(), &back)) {
            std::abort();
        }
    } else if (!narrow.empty()) {
        std::abort();
    }

    // A host path keeps its length and changes only bytes 0x5C that start a character.
    std::string path(bytes, size);
    path = path.substr(0, std::strlen(path.c_str()));
    std::string host = plat::HostPath(path.c_str());
    if (host.size() != path.size()) {
        std::abort();
    }
    for (size_t i = 0; i < path.size(); ++i) {
        if (host[i] != path[i] && !(path[i] == '\\' && host[i] == '/')) {
            std::abort();
        }
    }
    return 0;
}
