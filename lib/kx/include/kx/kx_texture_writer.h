// Writers of the texture formats the model library reads: texture-list chunks ("NZTL", read by
// kxValidateTexListData and kxInitTexListFromData) and raw "GBIX" texture files (read by
// kxBuildTextureImageFromHeader, or by texture creation after kxSetTextureRecordHeader).
//
// Not thread safe where a kxChunkWriter is involved: a writer belongs to one thread at a time.
#pragma once

#include "kx/kx_file_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One texture of a list.
struct kxTexListEntryDesc {
    const char* name;
    uint32_t flags; // KX_TEXLIST_* bits (kx_texture.h); other bits are carried
    uint16_t filter_preset;
    uint16_t magnification_kind;
    int32_t user_word_a;
    int32_t user_word_b;
};

// Opens an "NZTL" chunk and appends the payload, its entries and their names. Answers the
// payload's position, or KX_WRITER_NO_POSITION when the writer refused the data (a null name is
// written as an empty one).
uint32_t kxWriteTexList(kxChunkWriter* writer, const kxTexListEntryDesc* entries, uint32_t count);

// A raw texture file: the 64-byte header ("GBIX", the format code at 24, width and height at 28
// and 30, the level count at 46, the data position at 52 and the data size at 60) and the pixel
// data. With `far_data` the data position word is 0 and the data starts 2048 bytes in (zero bytes
// between); otherwise it is 1 and the data follows the header.
//
// `pixels` holds the levels one after another, largest first, rows packed (the order the DDS image
// holds them); twiddled layout kinds (0x70, 0x71) are twiddled on the way out, others are copied.
// `levels` 0 means one level. Answers the file, or an empty vector for an unsupported pixel format,
// twiddled sides that are not powers of two, or `size` shorter than the levels' data.
std::vector<unsigned char> kxWriteTextureFile(uint32_t format_code, uint32_t width, uint32_t height,
                                              uint32_t levels, const void* pixels, size_t size,
                                              bool far_data = false);
