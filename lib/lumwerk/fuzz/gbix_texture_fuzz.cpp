// Feeds arbitrary bytes as a texture file to the texture-file loader (through a file, as it reads
// them) with a recording device, under each combination of the option flags. Checks: a file shorter
// than its image offset is refused; a created texture is released cleanly.
#include "kx/kx_g20/hxl_texture_file.h"

#include "kx_fuzz_support.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

std::string& Directory() {
    static std::string directory;
    if (directory.empty()) {
        char pattern[] = "/tmp/gbix_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        directory = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Directory(), ignored);
        });
        HxlSetTextureDir((directory + "/").c_str());
    }
    return directory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plat::GfxDevice* device = kxfuzz::MakeRecordingDevice();
    if (device == nullptr) {
        return 0;
    }
    kxfuzz::ForgetLastInput();
    const std::string path = Directory() + "/t.tex";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const bool gbix = size >= 4 && std::memcmp(data, "GBIX", 4) == 0;
    uint32_t position = 0;
    if (size >= 56) {
        std::memcpy(&position, data + 52, 4);
    }
    const size_t offset = !gbix ? 0 : position != 0 ? 64 : 2048;
    for (uint32_t flags : {0u, 0x200u, 0x400u | 0x800u}) {
        kxTextureRecord record;
        std::memset(&record, 0, sizeof record);
        const HxlTextureFileEntry entry{flags, "t.tex", uint16_t(size % 12), uint16_t(size % 3), 5, 6};
        const int result = HxlLoadTextureFile(&record, &entry);
        if (size < offset) {
            kxfuzz::Require(result == -1 && record.texture == nullptr);
        }
        kxReleaseTexture(&record);
        kxfuzz::Require(record.texture == nullptr);
    }
    return 0;
}
