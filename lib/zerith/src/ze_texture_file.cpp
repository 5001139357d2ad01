/*
 * Finds the images in texture data, reads and writes texture tables, and writes image containers.
 * The readers hand out pointers into the caller's data, which must therefore outlive them.
 * ZeFindTextureImages checks every wanted image with ZeTextureImageBytes before it reports
 * success, and a caller can ask first for the count and then for the references. The writers build
 * bytes in layouts the readers accept, and return an empty vector when they reject their input.
 */
#include "zerith/ze_texture_file.h"

#include "oxmere/ox_memory.h"
#include "zerith/ze_impl.h"

#include <cstring>

namespace {

// memcpy is used because the words may lie at any address. The value takes the machine's byte
// order, which agrees with PutWord, low byte first, on a little-endian platform.
uint32_t ReadWord(const unsigned char* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

uint16_t ReadHalf(const unsigned char* bytes) {
    uint16_t value;
    std::memcpy(&value, bytes, 2);
    return value;
}

// Where the DDS file of texture data starts: 0 for a DDS file, 16 in a "DSCK" chunk, 8 in a
// "PVRT" chunk; -1 for another signature.
int ImageOffset(uint32_t tag) {
    switch (tag) {
    case ZE_TAG_DDS:
        return 0;
    case ZE_TAG_DSCK:
        return 16;
    case ZE_TAG_PVRT:
        return 8;
    default:
        return -1;
    }
}

constexpr size_t kDdsHeaderBytes = 128;
constexpr uint32_t kDdsMipmapCountFlag = 0x20000;

// Walks the chunks of `data` from `offset`, writing the first `wanted` image chunks; answers the
// number found (fewer than wanted when the walk ends early or a chunk is bad).
uint32_t WalkImages(const unsigned char* data, size_t size, size_t offset, uint32_t wanted,
                    ZeTextureImageRef* images, uint32_t capacity) {
    uint32_t found = 0;
    // offset is compared with size first, since size - offset would wrap if offset had passed the
    // end.
    while (found < wanted && offset <= size && size - offset >= 8) {
        const unsigned char* chunk = data + offset;
        const uint32_t tag = OxReadTag(chunk);
        // Added in 64 bits, so a size word near 0xFFFFFFFF does not wrap to a small extent.
        const uint64_t extent = 8 + uint64_t(ReadWord(chunk + 4));
        if (extent > size - offset) {
            return found;
        }
        if (tag == ZE_TAG_DSCK || tag == ZE_TAG_PVRT) {
            if (ZeTextureImageBytes(chunk, size_t(extent)) == 0) {
                return found;
            }
            if (images && found < capacity) {
                images[found] = ZeTextureImageRef{chunk, size_t(extent)};
            }
            ++found;
        } else if (tag != ZE_TAG_DDM && tag != ZE_TAG_DSFN && tag != ZE_TAG_GBIX && tag != ZE_TAG_PVMH) {
            return found;
        }
        // Sizes written by ZeWriteDdmContainer are multiples of 4, so for them this lands exactly
        // on the next chunk.
        offset += 8 + (ReadWord(chunk + 4) & ~3u);
    }
    return found;
}

void PutWord(std::vector<unsigned char>* out, uint32_t value) {
    const unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                    uint8_t(value >> 24)};
    out->insert(out->end(), bytes, bytes + 4);
}

void PutTag(std::vector<unsigned char>* out, uint32_t tag) {
    PutWord(out, OxSwap32(tag));
}

} // namespace

uint32_t ZeTextureImageBytes(const void* data, size_t size) {
    if (!data || size < 4) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int offset = ImageOffset(OxReadTag(bytes));
    // The whole DDS header must be present before it is copied: a DSCK chunk needs at least 16 +
    // 128 = 144 bytes.
    if (offset < 0 || size < size_t(offset) + kDdsHeaderBytes) {
        return 0;
    }
    // Creation marks a header with a mipmap count as having one before it measures the image, so
    // the image is measured that way here too.
    unsigned char header[kDdsHeaderBytes];
    std::memcpy(header, bytes + offset, sizeof header);
    if (ReadWord(header + 28) != 0) {
        const uint32_t flags = ReadWord(header + 8) | kDdsMipmapCountFlag;
        std::memcpy(header + 8, &flags, 4);
    }
    const uint32_t image_bytes = ZeDdsDataSize(header);
    if (image_bytes == 0 || image_bytes > size - size_t(offset)) {
        return 0;
    }
    return image_bytes;
}

int ZeFindTextureImages(const void* data, size_t size, ZeTextureImageRef* images, uint32_t capacity,
                        uint32_t* count) {
    *count = 0;
    if (!data || size < 4) {
        return ZE_TEXFILE_UNKNOWN;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const uint32_t tag = OxReadTag(bytes);
    uint32_t wanted = 1;
    switch (tag) {
    case ZE_TAG_DDS:
        if (ZeTextureImageBytes(bytes, size) == 0) {
            return ZE_TEXFILE_BAD;
        }
        if (images && capacity > 0) {
            images[0] = ZeTextureImageRef{bytes, size};
        }
        *count = 1;
        return ZE_TEXFILE_OK;
    case ZE_TAG_DSCK:
    case ZE_TAG_PVRT:
    case ZE_TAG_GBIX:
        break;
    case ZE_TAG_DDM:
    case ZE_TAG_PVMH:
        if (size < 12) {
            return ZE_TEXFILE_BAD;
        }
        // The image count is the 16-bit value at byte 10, the upper half of the word that
        // ZeWriteDdmContainer writes as count << 16.
        wanted = ReadHalf(bytes + 10);
        if (wanted == 0) {
            return ZE_TEXFILE_EMPTY;
        }
        break;
    default:
        return ZE_TEXFILE_UNKNOWN;
    }
    // The first walk writes nothing and must find all the images, so bad data leaves the caller's
    // array untouched. The second writes at most capacity entries, while count still gets the full
    // number.
    if (WalkImages(bytes, size, 0, wanted, nullptr, 0) != wanted) {
        return ZE_TEXFILE_BAD;
    }
    WalkImages(bytes, size, 0, wanted, images, capacity);
    *count = wanted;
    return ZE_TEXFILE_OK;
}

int ZeReadTextureTable(const void* data, size_t size, const unsigned char** references, uint32_t* count) {
    *count = 0;
    *references = nullptr;
    if (!data || size < 4 || OxReadTag(data) != ZE_TAG_ZTTB) {
        return ZE_TEXFILE_UNKNOWN;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size < 12) {
        return ZE_TEXFILE_BAD;
    }
    const uint32_t block = ReadWord(bytes + 8);
    if (block > size || size - block < 4) {
        return ZE_TEXFILE_BAD;
    }
    const uint32_t entries = ReadWord(bytes + block);
    // Dividing the room that is left avoids the overflow entries * 4 could have. A table of 28
    // bytes with its block at 16 leaves 8 bytes, so 2 entries at most.
    if (entries > (size - block - 4) / 4) {
        return ZE_TEXFILE_BAD;
    }
    *references = bytes + block + 4;
    *count = entries;
    return ZE_TEXFILE_OK;
}

uint32_t ZeTextureTableReference(const unsigned char* references, uint32_t index) {
    return ReadWord(references + size_t(index) * 4);
}

// A reference above 0xFFFFFF answers entry 0 rather than an error.
uint32_t ZeTextureTableEntry(uint32_t reference) {
    return reference > 0xFFFFFFu ? 0 : reference;
}

std::vector<unsigned char> ZeWriteDdmContainer(const ZeTextureImageRef* images, const char* const* names,
                                               uint32_t count) {
    std::vector<unsigned char> out;
    if (count > 0xFFFF || (count > 0 && !images)) {
        return out;
    }
    PutTag(&out, ZE_TAG_DDM);
    PutWord(&out, 0); // the size word, set once the names are written
    PutWord(&out, count << 16);
    out.resize(32, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = names && names[i] ? names[i] : "";
        out.insert(out.end(), name, name + std::strlen(name) + 1);
    }
    out.resize((out.size() + 3) & ~size_t(3), 0);
    if (out.size() - 8 > 0xFFFFFFFFu) {
        return std::vector<unsigned char>();
    }
    // The size word leaves out the tag and itself: with the names "a" and "b" the head ends at
    // byte 36, so it holds 28.
    const uint32_t head_size = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &head_size, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* dds = static_cast<const unsigned char*>(images[i].data);
        if (!dds || images[i].size < kDdsHeaderBytes || OxReadTag(dds) != ZE_TAG_DDS) {
            return std::vector<unsigned char>();
        }
        const uint32_t needed = ZeDdsDataSize(dds);
        if (needed == 0 || images[i].size > 0xFFFFFFF0u) {
            return std::vector<unsigned char>();
        }
        // An image shorter than its header calls for is filled up with zeros. A 130-byte file
        // whose header needs 128 stays at 130, is padded to 132 and gets the size word 140.
        const size_t image = images[i].size > needed ? images[i].size : needed;
        const size_t body = (image + 3) & ~size_t(3);
        PutTag(&out, ZE_TAG_DSCK);
        PutWord(&out, uint32_t(8 + body));
        PutWord(&out, uint32_t(image));
        PutWord(&out, 0);
        out.insert(out.end(), dds, dds + images[i].size);
        out.resize(out.size() + (body - images[i].size), 0);
    }
    return out;
}

std::vector<unsigned char> ZeWriteTextureTable(const uint32_t* references, uint32_t count) {
    std::vector<unsigned char> out;
    if (count > 0 && !references) {
        return out;
    }
    PutTag(&out, ZE_TAG_ZTTB);
    // Here the size word covers the whole table, header included: 2 references give 28 bytes. The
    // block offset 16 points at the count word, where ZeReadTextureTable looks for it.
    PutWord(&out, 20 + 4 * count);
    PutWord(&out, 16);
    PutWord(&out, 0);
    PutWord(&out, count);
    for (uint32_t i = 0; i < count; ++i) {
        PutWord(&out, references[i]);
    }
    return out;
}
