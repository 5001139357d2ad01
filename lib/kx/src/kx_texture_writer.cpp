// Writers of texture-list chunks and raw texture files.
#include "kx/kx_texture_writer.h"

#include "kx/kx_teximage.h"
#include "kx/kx_texture.h"

#include <cstring>

namespace {

// The copy keeps the host's byte order and needs no alignment, so a field may sit at any offset of
// a byte buffer.
void Put32(unsigned char* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

void Put16(unsigned char* at, uint16_t value) {
    std::memcpy(at, &value, 2);
}

// Zero is refused explicitly, because the bit test alone would accept it.
bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Kinds 0x73 to 0x7C are counted in 4x4 blocks with partial blocks rounded up, and bits is
// ignored: 5x5 of kind 0x73 takes 2 * 2 * 8 = 32 bytes. The products are widened to 64 bits so
// large levels cannot wrap.
uint64_t LevelBytes(uint32_t kind, uint32_t bits, uint32_t width, uint32_t height) {
    if (kind >= 0x73 && kind <= 0x7C) {
        const uint64_t block = kind <= 0x74 ? 8 : 16;
        return uint64_t((width + 3) / 4) * ((height + 3) / 4) * block;
    }
    return uint64_t(width) * height * bits / 8;
}

} // namespace

uint32_t kxWriteTexList(kxChunkWriter* writer, const kxTexListEntryDesc* entries, uint32_t count) {
    if (writer == nullptr || (count > 0 && entries == nullptr)) {
        return KX_WRITER_NO_POSITION;
    }
    writer->BeginChunk(KX_TAG_NZTL);
    // The second word is a placeholder for the table pointer, set through payload + 4 once the
    // table has a position. An empty list keeps it zero.
    const uint32_t header[2] = {count, 0};
    const uint32_t payload = writer->Append(header, sizeof header);
    if (payload == KX_WRITER_NO_POSITION || count == 0) {
        return payload;
    }
    // Bytes 4 to 7 of each entry stay zero here; the name pointer goes there after the names are
    // appended.
    std::vector<unsigned char> table(size_t(count) * sizeof(kxTexListEntry), 0);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char* at = table.data() + size_t(i) * sizeof(kxTexListEntry);
        Put32(at + 0, entries[i].flags);
        Put16(at + 8, entries[i].filter_preset);
        Put16(at + 10, entries[i].magnification_kind);
        Put32(at + 12, uint32_t(entries[i].user_word_a));
        Put32(at + 16, uint32_t(entries[i].user_word_b));
    }
    const uint32_t table_at = writer->Append(table.data(), table.size());
    if (table_at == KX_WRITER_NO_POSITION || !writer->SetPointer(payload + 4, table_at)) {
        return KX_WRITER_NO_POSITION;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A null name is written as an empty string, so every entry still gets a pointer.
        const char* name = entries[i].name != nullptr ? entries[i].name : "";
        const uint32_t name_at = writer->Append(name, std::strlen(name) + 1, 1);
        if (name_at == KX_WRITER_NO_POSITION ||
            !writer->SetPointer(table_at + i * uint32_t(sizeof(kxTexListEntry)) + 4, name_at)) {
            return KX_WRITER_NO_POSITION;
        }
    }
    return payload;
}

// Returns an empty vector for refused input. The low byte of format_code selects the pixel size
// and the next byte the kind.
std::vector<unsigned char> kxWriteTextureFile(uint32_t format_code, uint32_t width, uint32_t height,
                                              uint32_t levels, const void* pixels, size_t size,
                                              bool far_data) {
    const uint32_t bits = kxGetTexturePixelBits(format_code & 0xFF);
    const uint32_t kind = (format_code >> 8) & 0xFF;
    const bool twiddled = kind == 0x70 || kind == 0x71;
    if (bits == 0 || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || levels > 15 ||
        (twiddled && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))) {
        return {};
    }
    // Kind 0x70 stores a single level whatever levels says, and zero levels count as one.
    const uint32_t count = kind == 0x70 || levels == 0 ? 1 : levels;
    uint64_t data_size = 0;
    uint32_t w = width;
    uint32_t h = height;
    for (uint32_t i = 0; i < count; ++i) {
        // Four levels of 8x8 at 16 bits in kind 0x71 add up to 128 + 32 + 8 + 2 = 170 bytes.
        data_size += LevelBytes(kind, bits, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Extra input is ignored, but too little is refused before anything is read. The total must
    // also fit the 32-bit size field.
    if (pixels == nullptr || data_size > size || data_size > UINT32_MAX) {
        return {};
    }
    const size_t offset = far_data ? KX_TEXIMAGE_FAR_DATA : KX_TEXIMAGE_HEADER_SIZE;
    std::vector<unsigned char> file(offset + size_t(data_size), 0);
    std::memcpy(file.data(), "GBIX", 4);
    Put32(file.data() + 24, format_code);
    Put16(file.data() + 28, uint16_t(width));
    Put16(file.data() + 30, uint16_t(height));
    Put16(file.data() + 46, uint16_t(levels));
    Put32(file.data() + 52, far_data ? 0 : 1);
    Put32(file.data() + 60, uint32_t(data_size));

    unsigned char* out = file.data() + offset;
    const unsigned char* in = static_cast<const unsigned char*>(pixels);
    if (!twiddled) {
        std::memcpy(out, in, size_t(data_size));
        return file;
    }
    w = width;
    h = height;
    for (uint32_t i = 0; i < count; ++i) {
        // Each level is reordered by itself with its own dimensions, so both pointers advance by
        // exactly one level.
        kxTwiddle(out, in, w, h, bits / 8);
        const size_t bytes = size_t(w) * h * (bits / 8);
        out += bytes;
        in += bytes;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return file;
}
