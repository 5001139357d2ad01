// Feeds arbitrary bytes to the texture readers. A chunk file ("NZIF") goes through relocation and the
// texture-list validation, and an accepted list is laid out as an instance; anything else is taken as a
// raw texture file and converted both from its header and through a texture record. Checks: a
// conversion writes exactly the size its query answered, into a buffer of exactly that size, and a
// record the size rule covers converts within the rule's size.
#include "kx/kx_file.h"
#include "kx/kx_teximage.h"
#include "kx/kx_texture.h"

#include "oxmere/ox_memory.h"
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace kxfuzz;

void TexList(const uint8_t* data, size_t size) {
    std::vector<uint32_t> storage;
    kxChunkArea area;
    if (!LoadChunkFile(data, size, &storage, &area)) {
        return;
    }
    void* found = nullptr;
    const uint32_t tag = KX_TAG_NZTL;
    void** outputs[1] = {&found};
    if (kxFindChunks(&area, &tag, outputs, 1, KX_FIND_LAST) != 1) {
        return;
    }
    const kxTexListData* list_data = static_cast<const kxTexListData*>(found);
    if (kxValidateTexListData(&area, list_data) != 1) {
        return;
    }
    Require(list_data->count <= area.size / sizeof(kxTexListEntry));
    std::vector<uint64_t> buffer(kxCalcTexListSize(list_data->count) / 8 + 1);
    kxTexList* list = nullptr;
    kxInitTexListFromData(&list, list_data, buffer.data());
    Require(list->count == list_data->count);
    for (uint32_t i = 0; i < list->count; ++i) {
        Require(std::strlen(list_data->entries.get()[i].name.get()) < area.size);
        Require(list->records[i].texture == nullptr);
    }
}

void Convert(int64_t need, const void* data, size_t size, const kxTextureRecord* record) {
    if (need < 0) {
        return;
    }
    std::vector<unsigned char> out(static_cast<size_t>(need));
    const int64_t wrote = record != nullptr
                              ? kxBuildTextureImage(out.data(), out.size(), data, size, record)
                              : kxBuildTextureImageFromHeader(out.data(), out.size(), data, size);
    Require(wrote == need);
    Require(std::memcmp(out.data(), "DDS ", 4) == 0);
}

void RawTexture(const uint8_t* data, size_t size) {
    Convert(kxBuildTextureImageFromHeader(nullptr, 0, data, size), data, size, nullptr);
    if (size < KX_TEXIMAGE_HEADER_SIZE) {
        return;
    }
    kxTextureRecord record;
    std::memset(&record, 0, sizeof record);
    kxSetTextureRecordHeader(&record, data);
    const uint8_t* pixels = data + KX_TEXIMAGE_HEADER_SIZE;
    const size_t pixel_bytes = size - KX_TEXIMAGE_HEADER_SIZE;
    const int64_t need = kxBuildTextureImage(nullptr, 0, pixels, pixel_bytes, &record);
    if (need >= 0) {
        const uint32_t kind = (record.pixel_format >> 8) & 0xFF;
        const bool blocks = kind >= 0x73 && kind <= 0x7C;
        if (!blocks || (record.width % 4 == 0 && record.height % 4 == 0)) {
            Require(need <=
                    int64_t(kxCalcTextureImageSize(record.width, record.height, record.pixel_format)));
        }
        Require(need <= int64_t(kxCalcTextureImageSizeFromHeader(&record)) || blocks);
    }
    Convert(need, pixels, pixel_bytes, &record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && OxReadTag(data) == KX_TAG_NZIF) {
        TexList(data, size);
    } else {
        RawTexture(data, size);
    }
    return 0;
}
