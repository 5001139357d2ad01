// Texture file images the library reads: DDS files, "DDM " and "PVMH" containers of image chunks,
// single "DSCK", "PVRT" and "GBIX" chunks, and "ZTTB" tables of references into another texture
// list; with the writers of "DDM " containers and "ZTTB" tables.
//
// Layouts (little-endian 32-bit words; signatures are the first four bytes in file order):
// - A chunk is a signature, a 32-bit body size and the body; the next chunk starts
//   8 + (size rounded down to a multiple of 4) bytes after it. "DDM ", "DSFN", "GBIX" and "PVMH"
//   chunks are skipped by a walk; "DSCK" chunks hold a DDS file 16 bytes after their start,
//   "PVRT" chunks their image 8 bytes after their start (an image texture creation reads as DDS
//   data, so it is measured as one).
// - "DDM " and "PVMH" containers start with their own chunk, whose 16-bit word at byte 10 is the
//   number of image chunks ("DSCK" and "PVRT") that follow.
// - "ZTTB": word 0 the signature, word 1 the table's byte size, word 2 the byte offset of the
//   entry block, word 3 zero; the entry block is a count and that many reference words.
//
// Every reader is bounded by the byte size it is given: a chunk, an image or an entry block that
// passes it, a walk that runs out of chunks before the container's count, or an unknown
// signature is refused. Nothing here reports: the callers decide what a refusal means.
// Thread safe (no state).
#pragma once

#include "oxmere/ox_base.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t ZE_TAG_DDS = OX_TAG('D', 'D', 'S', ' ');
constexpr uint32_t ZE_TAG_DDM = OX_TAG('D', 'D', 'M', ' ');
constexpr uint32_t ZE_TAG_DSCK = OX_TAG('D', 'S', 'C', 'K');
constexpr uint32_t ZE_TAG_DSFN = OX_TAG('D', 'S', 'F', 'N');
constexpr uint32_t ZE_TAG_GBIX = OX_TAG('G', 'B', 'I', 'X');
constexpr uint32_t ZE_TAG_PVMH = OX_TAG('P', 'V', 'M', 'H');
constexpr uint32_t ZE_TAG_PVRT = OX_TAG('P', 'V', 'R', 'T');
constexpr uint32_t ZE_TAG_ZTTB = OX_TAG('Z', 'T', 'T', 'B');

// Bytes of the DDS image held by texture data of `size` bytes (a DDS file, or a "DSCK" or "PVRT"
// chunk): the image's DDS data size (header and every level; a non-zero mipmap count counts even
// without its header flag, as texture creation sets the flag), or 0 when the signature is another,
// the image's format has no size, or the image does not lie inside the data.
uint32_t ZeTextureImageBytes(const void* data, size_t size);

// One image of a texture file: where its data starts (the chunk, or the DDS file itself) and how
// many bytes from there belong to it.
struct ZeTextureImageRef {
    const void* data;
    size_t size;
};

enum : int {
    ZE_TEXFILE_OK = 1,
    ZE_TEXFILE_EMPTY = 0,    // a container whose count is 0
    ZE_TEXFILE_UNKNOWN = -1, // a signature that starts no texture file
    ZE_TEXFILE_BAD = -2,     // a count, chunk or image that does not fit the data
};

// Finds the images of a texture file image of `size` bytes: one for "DDS ", "DSCK", "PVRT" and
// "GBIX" (the first image chunk of the walk), the container's count for "DDM " and "PVMH". The
// whole walk is checked before anything is handed out. On ZE_TEXFILE_OK `*count` is the number
// of images and, when `images` is not null, the first min(count, capacity) of them are written
// there; otherwise `*count` is 0.
int ZeFindTextureImages(const void* data, size_t size, ZeTextureImageRef* images, uint32_t capacity,
                        uint32_t* count);

// The entry block of a "ZTTB" table of `size` bytes: ZE_TEXFILE_OK with the count and a pointer to
// the first reference word, ZE_TEXFILE_UNKNOWN for another signature, ZE_TEXFILE_BAD when the
// header or the entry block passes the size (`*count` is then 0).
int ZeReadTextureTable(const void* data, size_t size, const unsigned char** references, uint32_t* count);
// Reference word `index` of an entry block (no alignment needed).
uint32_t ZeTextureTableReference(const unsigned char* references, uint32_t index);
// The source entry a table reference word stands for: words above 0xFFFFFF stand for entry 0.
uint32_t ZeTextureTableEntry(uint32_t reference);

// ---- writers --------------------------------------------------------------------------------

// A "DDM " texture pack of DDS files with their names. The "DDM " chunk holds 16-bit 0, the
// 16-bit count at byte 10, 20 zero bytes and, from byte 32, the names as consecutive
// zero-terminated texts (`names` null, or a null name, gives an empty one), padded with zeros to
// a multiple of 4; its size word covers bytes 8 to the end of that padding. Then one "DSCK" chunk
// per image: its size, the image size (the DDS file, zero-padded to at least its DDS data size),
// 0, and the image padded with zeros to a multiple of 4. Empty for more than 65,535 images or an
// image that is not a DDS file with a known size.
std::vector<unsigned char> ZeWriteDdmContainer(const ZeTextureImageRef* images, const char* const* names,
                                               uint32_t count);

// A "ZTTB" table with the entry block right after the 16-byte header.
std::vector<unsigned char> ZeWriteTextureTable(const uint32_t* references, uint32_t count);
