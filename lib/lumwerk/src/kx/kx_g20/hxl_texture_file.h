// The platform layer's texture-file loader: texture records of the model library filled from files
// under a directory prefix.
//
// Not thread safe: main thread.
#pragma once

#include "kx/kx_texture.h"

#include <cstdint>

// Entry flags.
enum : uint32_t {
    HXL_TEXTURE_NO_FILE = 0x100,      // no file: the record takes option32 and option16 as its words
    HXL_TEXTURE_NO_FILTER = 0x200,    // preset and magnification kind 0, 0
    HXL_TEXTURE_USE_OPTION32 = 0x400, // word A = option32 (else 0)
    HXL_TEXTURE_USE_OPTION16 = 0x800, // word B = option16 (else 0)
};

struct HxlTextureFileEntry {
    uint32_t flags;
    const char* fileName;
    uint16_t preset;
    uint16_t magnificationKind;
    uint32_t option32;
    uint16_t option16;
};

struct HxlTextureListDesc {
    uint32_t count;
    const HxlTextureFileEntry* entries;
};

// Copies the prefix (null clears it).
void HxlSetTextureDir(const char* text);

// Fills one record. With HXL_TEXTURE_NO_FILE: the record's words A and B become option32 and
// option16, it holds no texture, 1. Otherwise reads prefix + name whole: a file with a "GBIX"
// header has its image 64 bytes in (header word at byte 52 non-zero) or 2,048 bytes in, any other
// file from its start; kxCreateTexture gets the image and the bytes from it to the end of the file.
// The loader's result, or -1 when the file cannot be read or is shorter than its image offset.
int HxlLoadTextureFile(kxTextureRecord* record, const HxlTextureFileEntry* entry);
// Every entry into records[i]: 1, or the first negative result.
int HxlLoadTextureFiles(kxTextureRecord* records, const HxlTextureListDesc* description);
// kxReleaseTexture on every record: 1, or the first negative result. 1 for null.
int HxlReleaseTextureFiles(kxTexList* list);
