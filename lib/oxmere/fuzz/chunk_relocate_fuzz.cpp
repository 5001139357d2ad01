// Feeds arbitrary bytes to OXCA relocation, with and without a registry that relocates nested arrays,
// and checks what an accepted image promises: every item lies inside the image, a refused image is
// unchanged, a second relocation changes nothing, and clearing the addresses restores the input.
#include "oxmere/ox_chunk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

OxChunkUtility* Registry() {
    static OxChunkUtility* registry = [] {
        OxChunkUtility* r = new OxChunkUtility;
        r->Register(OxChunkArrayGetType());
        return r;
    }();
    return registry;
}

void Check(const uint8_t* data, size_t size, OxChunkUtility* registry) {
    std::vector<uint32_t> storage(size / 4 + 1);
    unsigned char* image = reinterpret_cast<unsigned char*>(storage.data());
    std::memcpy(image, data, size);

    if (OxChunkArrayRelocate(image, size, registry) == 0) {
        Require(std::memcmp(image, data, size) == 0);
        return;
    }
    const unsigned char* end = image + size;
    const int groups = OxChunkArrayGetGroupCount(image);
    Require(groups >= 0);
    for (int g = 0; g < groups; ++g) {
        const int items = OxChunkArrayGetItemCount(image, g);
        Require(items >= 0);
        for (int i = 0; i < items; ++i) {
            const unsigned char* item = static_cast<const unsigned char*>(OxChunkArrayGetItem(image, g, i));
            if (item != nullptr) {
                Require(item > image + 16 && item + 16 <= end);
                Require(OxChunkGetHeaderSize(item) >= 16 && OxChunkSize(item) <= size_t(end - item));
            }
        }
        Require(OxChunkArrayGetItem(image, g, items) == nullptr);
    }
    Require(OxChunkArrayGetItem(image, groups, 0) == nullptr);

    std::vector<unsigned char> relocated(image, image + size);
    Require(OxChunkArrayRelocate(image, size, registry) == 1);
    Require(std::memcmp(image, relocated.data(), size) == 0);

    Require(OxChunkArrayClearAddress(image, registry) == 1);
    const bool was_relocated = (OxChunkGetFlags(data) & OX_CHUNK_ARRAY_RELOCATED) != 0;
    if (registry == nullptr && !was_relocated) {
        Require(std::memcmp(image, data, size) == 0);
    }
    // Offset form relocates again to the same words.
    Require(OxChunkArrayRelocate(image, size, nullptr) == 1);
    if (registry == nullptr) {
        Require(std::memcmp(image, relocated.data(), size) == 0);
    }
    OxChunkArrayRelease(image, registry);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(data, size, nullptr);
    Check(data, size, Registry());
    return 0;
}
