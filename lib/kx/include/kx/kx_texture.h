// kx textures: texture records holding a device texture and its sampler settings, texture lists
// of records, the texture-list payload of model files, creating a record's texture from image data
// in memory, and binding records to texture units through the state cache.
//
// Contract
// - A record owns its device texture (one reference), made by kxCreateTexture(Ex) or
//   kxCreateEmptyTexture and given back by kxReleaseTexture. Creating into a record overwrites its
//   texture field: release an earlier texture first. A failed creation leaves the field null.
// - Records are laid out by kxInitTexList. The first 64 bytes of a record follow a raw texture
//   file's 64-byte header (kxSetTextureRecordHeader), except that the header's word at 32 is the
//   device texture here.
// - "The current texture list" is one pointer of library-wide state; the library neither owns nor
//   checks it beyond its count. Indices that reach the binders at run time unbind the unit when
//   they are negative or at or beyond the list's count.
// - Binding goes through the state cache (kx_state.h). Creation needs the device of kxInitDevice.
//   Main thread only.
#pragma once

#include "kx/kx_file.h"
#include "oxmere/ox_rel32.h"
#include "platform/gfx.h"

#include <cstddef>
#include <cstdint>

struct kxTextureRecord {
    uint8_t image_description[24]; // the start of a raw texture file's header
    uint32_t pixel_format;         // 0: complete image file; else a raw layout (kx_teximage.h); a code
                                   // whose second byte is 0x72 forces clamped addressing when bound
    uint16_t width;                // of the created texture's top level (set by the caller for raw data)
    uint16_t height;
    plat::GfxTexture* texture;
    uint8_t image_description_36[10]; // header bytes 36-45, carried
    uint16_t level_bits;              // bits 0-3: mip-level count of raw data (0: one level)
    uint8_t image_description_48[4];  // carried
    uint32_t data_position;           // non-zero: raw data follows the 64-byte header; 0: 2048 bytes in
    uint8_t image_description_56[4];  // carried
    uint32_t data_size;               // bytes of raw pixel data
    int32_t user_word_a;              // -1 after release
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

// ---- texture-list payload ("NZTL") --------------------------------------------------------

// Entry flags.
constexpr uint32_t KX_TEXLIST_DEFAULT_FILTER = 0x200; // filter preset 0 and magnification kind 0
constexpr uint32_t KX_TEXLIST_HAS_WORD_A = 0x400;     // user_word_a is valid
constexpr uint32_t KX_TEXLIST_HAS_WORD_B = 0x800;     // user_word_b is valid

struct kxTexListEntry {
    uint32_t flags;
    Rel32<const char> name; // zero-terminated
    uint16_t filter_preset;
    uint16_t magnification_kind;
    int32_t user_word_a;
    int32_t user_word_b;
};
static_assert(sizeof(kxTexListEntry) == 20, "texture-list entries keep their file layout");

struct kxTexListData {
    uint32_t count;
    Rel32<kxTexListEntry> entries;
};
static_assert(sizeof(kxTexListData) == 8, "the texture-list payload keeps its file layout");

// The validation step of a relocated "NZTL" payload found in `area` (kx_file.h): the payload and
// its `count` entries lie inside the area, and every entry names its texture with a string that
// ends inside the area. 1, or -1 with an error line. Run it before anything reads the payload.
int kxValidateTexListData(const kxChunkArea* area, const kxTexListData* data);

// Lays a list of data->count records out in `buffer` (kxCalcTexListSize bytes) as kxInitTexList
// does, then gives each record its entry's user words (0 where the entry's flag says they are not
// valid) and its filter preset and magnification kind (both 0 under KX_TEXLIST_DEFAULT_FILTER).
// `data` has passed kxValidateTexListData.
void kxInitTexListFromData(kxTexList** list, const kxTexListData* data, void* buffer);

// ---- records and lists --------------------------------------------------------------------

// Bytes a list of `count` records takes (the list header included).
uint32_t kxCalcTexListSize(uint32_t count);
// Lays a list of `count` records out in `buffer` (kxCalcTexListSize bytes, aligned for pointers),
// zeroes every record and sets the first record's user word A to -1; *list receives the list.
void kxInitTexList(kxTexList** list, uint32_t count, void* buffer);

// Copies a raw texture file's 64-byte header into the record's first fields (pixel_format, width,
// height and the image description included); the texture field is left alone.
void kxSetTextureRecordHeader(kxTextureRecord* record, const void* header);

// Stores the filter preset and magnification kind and derives the minification and mip filters
// and the maximum anisotropy from the preset (presets 1-11; 0 and any other: point, no mip filter,
// 4). Kinds 0, 1, 2 set the magnification filter to point, linear, anisotropic; other kinds keep
// the record's magnification filter.
void kxSetTextureFilter(kxTextureRecord* record, uint32_t preset, uint32_t magnification_kind);

// Creates the record's texture from `data_size` bytes of image data (usage 0, default pool for
// kxCreateTexture). User words A, B, C and the filter settings (kxSetTextureFilter) are stored
// first. A record whose pixel_format is 0 takes `data` as a complete image file; otherwise `data`
// is raw pixel data described by pixel_format, width, height and level_bits, converted to an image
// first (kx_teximage.h). On success the record holds the texture and its top level's width and
// height. 1, or -1 with the texture field null.
int kxCreateTexture(kxTextureRecord* record, const void* data, uint32_t preset, uint32_t magnification_kind,
                    int32_t word_a, int32_t word_b, int32_t word_c, uint32_t data_size);
int kxCreateTextureEx(kxTextureRecord* record, const void* data, uint32_t preset, uint32_t magnification_kind,
                      int32_t word_a, int32_t word_b, int32_t word_c, uint32_t data_size, uint32_t usage,
                      uint32_t pool);

// Creates a texture from an image file in memory (a DDS image): the file's own size, mip-level
// count and format, the given usage and pool. An image whose format the device does not take
// reaches it as A8B8G8R8. 1 with *texture holding one reference, or -1 with *texture null.
int kxCreateTextureFromMemory(const void* data, uint32_t size, uint32_t usage, uint32_t pool,
                              plat::GfxTexture** texture);

// A texture for rendering into, stored in the record as kxCreateTexture does. 1, or -1 with the
// texture field null.
int kxCreateEmptyTexture(kxTextureRecord* record, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, uint32_t format, uint32_t pool, uint32_t preset,
                         uint32_t magnification_kind, int32_t word_a, int32_t word_b, int32_t word_c);

// Releases the texture (if any) and resets user words A, B, C to -1, 0, 0 and the minification,
// magnification and mip filters to 0. Answers 1.
int kxReleaseTexture(kxTextureRecord* record);

// ---- the current list and binding ---------------------------------------------------------

// Makes `list` current: 1, or -1 for null (the current list stays).
int kxSetTexList(kxTexList* list);
// 1 with the current list in *list; -1 when there is none or `list` is null.
int kxGetTexList(kxTexList** list);

// Makes `list` current (null clears the current list) and binds its record `index`; a negative
// index, an index at or beyond the count or a list without records unbinds the unit. Answers as
// kxBindTextureRecord.
int kxBindTexture(uint32_t unit, kxTexList* list, int32_t index);
// Binds record `index` of the current list; no list, or an index outside it, unbinds the unit.
int kxBindTexListEntry(uint32_t unit, int32_t index);

// Binds the record to the unit (null unbinds). Unless the filter lock is on, the unit's
// minification, mip, anisotropy and magnification sampler states come from the record first; a
// pixel-format code whose second byte is 0x72 clamps both addresses. Answers 1, or -1 for a unit
// above 7 (the cached texture stages), with nothing changed.
int kxBindTextureRecord(uint32_t unit, const kxTextureRecord* record);

// Sampler states of one unit, through the state cache.
void kxSetTextureWrap(uint32_t unit, uint32_t address_u, uint32_t address_v);
void kxSetTextureMaxMipLevel(uint32_t unit, uint32_t level);
void kxSetTextureMipBias(uint32_t unit, uint32_t bias_bits); // the bits of a float
// Minification, mip filter and anisotropy from an 18-row table (rows 0-8 as presets 0-8 of
// kxSetTextureFilter, rows 12-14 as presets 9-11, rows 9-11 and 15-17 anisotropic with neither mip
// filter nor anisotropy; rows past 17 as row 0), and the magnification filter by kind as
// kxSetTextureFilter does (other kinds leave it).
void kxSetTextureFilterPreset(uint32_t unit, uint32_t preset, uint32_t magnification_kind);

// While on, binding leaves the sampler filter states alone.
void kxSetTextureFilterLock(int lock);
int kxGetTextureFilterLock();
