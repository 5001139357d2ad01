// kx textures: texture records holding a device texture and its sampler settings, texture lists
// of records, and binding a record to a texture unit through the state cache.
//
// Contract
// - A record owns its device texture (one reference). Records are laid out by kxInitTexList;
//   whoever creates a record's texture stores it in `texture`, with its width and height.
// - Binding goes through the state cache (kx_state.h). Main thread only.
#pragma once

#include "platform/gfx.h"

#include <cstdint>

struct kxTextureRecord {
    uint8_t image_description[24]; // the start of a raw texture file's header
    uint32_t pixel_format;         // 0: complete image file; a code whose second byte is 0x72 forces clamping
    uint16_t width;
    uint16_t height;
    plat::GfxTexture* texture;
    uint8_t image_description_rest[28];
    int32_t user_word_a; // -1 after release
    int32_t user_word_b;
    int32_t user_word_c;
    uint16_t filter_preset;
    uint16_t magnification_kind;
    uint32_t min_filter; // device texture-filter values
    uint32_t mag_filter;
    uint32_t mip_filter;
    uint32_t max_anisotropy;
};

// A count and its records, which follow the list directly in the same buffer.
struct kxTexList {
    uint32_t count;
    kxTextureRecord* records;
};

// Bytes a list of `count` records takes (the list header included).
uint32_t kxCalcTexListSize(uint32_t count);
// Lays a list of `count` records out in `buffer` (kxCalcTexListSize bytes, aligned for pointers),
// zeroes every record and sets the first record's user word A to -1; *list receives the list.
void kxInitTexList(kxTexList** list, uint32_t count, void* buffer);

// Binds the record to the unit (null unbinds). Unless the filter lock is on, the unit's
// minification, mip, anisotropy and magnification sampler states come from the record first; a
// pixel-format code whose second byte is 0x72 clamps both addresses. Answers 1, or -1 for a unit
// above 7 (the cached texture stages), with nothing changed.
int kxBindTextureRecord(uint32_t unit, const kxTextureRecord* record);
// While on, binding leaves the sampler filter states alone.
void kxSetTextureFilterLock(int lock);
int kxGetTextureFilterLock();
