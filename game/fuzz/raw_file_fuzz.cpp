// Length-prefixed texts read from a file of any bytes: every read either throws FileException 0
// or 1 or answers a length within the capacity whose text ends with its zero; the buffer is always
// terminated inside the capacity.
#include "ui/raw_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/raw_file_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            return 0;
        }
        close(fd);
        path = name;
        std::atexit([] { std::remove(path.c_str()); });
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return 0;
    }
    if (size != 0) {
        std::fwrite(data, 1, size, out);
    }
    std::fclose(out);

    CRawFile file;
    if (!file.Open(path.c_str(), "rb")) {
        return 0;
    }
    constexpr size_t kCapacity = 64;
    char buffer[kCapacity + 1];
    for (int round = 0; round < 1000; ++round) {
        std::memset(buffer, 'x', sizeof buffer);
        try {
            const uint32_t length = file.ReadString(buffer, kCapacity);
            if (length > kCapacity || (length > 0 && buffer[length - 1] != '\0') ||
                std::strlen(buffer) >= kCapacity) {
                __builtin_trap();
            }
        } catch (const FileException& e) {
            if ((e.GetCode() != 0 && e.GetCode() != 1) || std::memchr(buffer, '\0', kCapacity) == nullptr) {
                __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
