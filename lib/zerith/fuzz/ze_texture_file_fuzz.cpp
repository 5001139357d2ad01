// Feeds arbitrary bytes to the texture file readers: the image walk of DDS files, image chunks and
// "DDM " / "PVMH" containers, and the entry block of "ZTTB" tables. The input sits in a buffer of
// exactly its size, so any read past it is caught. Checks: every image handed out lies inside the
// data with its whole DDS image, a second walk hands out the same images, and every reference word
// of an accepted table lies inside the data.
#include "zerith/ze_texture_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Images(const unsigned char* data, size_t size) {
    uint32_t count = 0;
    const int found = ZeFindTextureImages(data, size, nullptr, 0, &count);
    if (found != ZE_TEXFILE_OK) {
        Require(count == 0);
        return;
    }
    Require(count >= 1 && count <= 0xFFFF);
    std::unique_ptr<ZeTextureImageRef[]> images(new ZeTextureImageRef[count]);
    uint32_t again = 0;
    Require(ZeFindTextureImages(data, size, images.get(), count, &again) == ZE_TEXFILE_OK && again == count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* at = static_cast<const unsigned char*>(images[i].data);
        Require(at >= data && at < data + size);
        Require(images[i].size <= size_t(data + size - at));
        const uint32_t bytes = ZeTextureImageBytes(at, images[i].size);
        Require(bytes >= 128 && bytes <= images[i].size);
    }
}

void Table(const unsigned char* data, size_t size) {
    const unsigned char* references = nullptr;
    uint32_t count = 0;
    if (ZeReadTextureTable(data, size, &references, &count) != ZE_TEXFILE_OK) {
        Require(count == 0);
        return;
    }
    Require(references >= data && uint64_t(references - data) + uint64_t(count) * 4 <= size);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += ZeTextureTableEntry(ZeTextureTableReference(references, i));
    }
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    std::unique_ptr<unsigned char[]> data(new unsigned char[size ? size : 1]);
    if (size) {
        std::memcpy(data.get(), input, size);
    }
    Images(data.get(), size);
    Table(data.get(), size);
    return 0;
}
