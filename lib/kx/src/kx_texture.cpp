// kx textures: records and lists, the texture-list payload, texture creation and binding.
#include "kx/kx_texture.h"

#include "kx/kx_state.h"
#include "kx/kx_teximage.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx_image.h"

#include <cstring>
#include <vector>

namespace {

// Creates device textures from records and binds them with their filter settings to texture units.
// A record is filled from a header or a list payload, its pixels are turned into a DDS image and
// parsed, and the resulting levels are copied into a texture that the record then owns until
// kxReleaseTexture. Binding goes through one current list shared by the whole program, and a
// global filter lock decides whether a bind also sends the record's filters. A payload should pass
// kxValidateTexListData before a list is made from it, as the list setup does no checks of its
// own.
int g_filter_lock = 0;
// Borrowed, not owned: the list must stay alive for as long as it is current.
kxTexList* g_current_list = nullptr;

// Minification filter, mip filter and maximum anisotropy of a filter preset.
struct FilterRow {
    // These values go to the sampler states unchanged.
    uint32_t min;
    uint32_t mip;
    uint32_t anisotropy;
};

// Presets 0-11 of the records; 0 also stands for every preset past 11.
const FilterRow kRecordPresets[12] = {
    {1, 0, 4}, {2, 0, 1}, {1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1},
    {3, 0, 2}, {3, 1, 2}, {3, 2, 2}, {3, 0, 4}, {3, 1, 4}, {3, 2, 4},
};

// The 18 rows of the per-unit presets.
const FilterRow kUnitPresets[18] = {
    {1, 0, 4}, {2, 0, 1}, {1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1}, {3, 0, 2}, {3, 1, 2}, {3, 2, 2},
    {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 4}, {3, 1, 4}, {3, 2, 4}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0},
};

// The magnification filter of a kind; false for a kind that keeps the current filter.
bool MagnificationFilter(uint32_t kind, uint32_t* filter) {
    // The output is left untouched here, which is how kxSetTextureFilter keeps the record's
    // earlier value.
    if (kind > 2) {
        return false;
    }
    *filter = kind + 1; // point, linear, anisotropic
    return true;
}

void StoreWords(kxTextureRecord* record, uint32_t preset, uint32_t kind, int32_t a, int32_t b, int32_t c) {
    record->user_word_a = a;
    record->user_word_b = b;
    record->user_word_c = c;
    kxSetTextureFilter(record, preset, kind);
}

// Stores a made texture (or, for null, the failure) and its top level's size.
int TakeTexture(kxTextureRecord* record, plat::GfxTexture* texture) {
    // The record takes over the caller's reference. On failure the null is stored as well, so a
    // later release or bind finds no stale pointer.
    record->texture = texture;
    if (texture == nullptr) {
        return -1;
    }
    plat::GfxSurfaceDesc desc{};
    // The size comes from the texture that was really made and replaces what the record held. If
    // the query fails, the old size stays and the call still succeeds.
    if (texture->GetLevelDesc(0, &desc) == plat::kGfxOk) {
        record->width = uint16_t(desc.width);
        record->height = uint16_t(desc.height);
    }
    return 1;
}

// Rows of a level as the device locks them: texel rows, or rows of 4 x 4 blocks.
void LevelRows(const plat::GfxImagePixelFormat& pixel, const plat::GfxImageLevel& level, uint32_t* rows,
               size_t* row_bytes) {
    // An 8 x 8 level with 8-byte blocks has 32 bytes, so it is locked as 2 rows of 16. The test
    // for zero rows avoids a division by zero.
    if (pixel.kind == plat::kGfxImageKindCompressed) {
        *rows = (level.height + 3) / 4;
    } else {
        *rows = level.height;
    }
    *row_bytes = *rows != 0 ? level.size / *rows : 0;
}

// Returns false only when the lock fails, so no path leaves the level locked.
bool FillLevel(plat::GfxTexture* texture, uint32_t index, const unsigned char* bytes, uint32_t rows,
               size_t row_bytes) {
    plat::GfxLockedRect locked{};
    if (texture->LockRect(index, &locked, nullptr, 0) != plat::kGfxOk) {
        return false;
    }
    unsigned char* out = static_cast<unsigned char*>(locked.bits);
    for (uint32_t row = 0; row < rows; ++row) {
        // Rows are copied one at a time because the device's pitch may be larger than the row
        // itself.
        std::memcpy(out + size_t(row) * size_t(locked.pitch), bytes + row * row_bytes, row_bytes);
    }
    texture->UnlockRect(index);
    return true;
}

// The levels of the image, in its own format.
plat::GfxTexture* CreateInFileFormat(plat::GfxDevice* device, const plat::GfxImageDesc& desc,
                                     const unsigned char* bytes, uint32_t usage, uint32_t pool) {
    plat::GfxTexture* texture = nullptr;
    // Returning null is no final failure: kxCreateTextureFromMemory then tries the RGBA
    // conversion.
    if (desc.format == plat::kGfxImageFmtUnknown ||
        device->CreateTexture(desc.width, desc.height, desc.level_count, usage, desc.format, pool, &texture,
                              nullptr) != plat::kGfxOk) {
        return nullptr;
    }
    // The smaller count wins, so neither the texture's levels nor the image's are overrun.
    const uint32_t levels =
        texture->GetLevelCount() < desc.level_count ? texture->GetLevelCount() : desc.level_count;
    for (uint32_t i = 0; i < levels; ++i) {
        uint32_t rows = 0;
        size_t row_bytes = 0;
        LevelRows(desc.pixel, desc.levels[i], &rows, &row_bytes);
        if (!FillLevel(texture, i, bytes + desc.levels[i].offset, rows, row_bytes)) {
            // The half-filled texture must be released here, since the caller sees only null.
            texture->Release();
            return nullptr;
        }
    }
    return texture;
}

// The levels of the image converted to 8-bit R, G, B, A, for formats the device does not take.
plat::GfxTexture* CreateAsRgba8(plat::GfxDevice* device, const plat::GfxImageDesc& desc, const void* bytes,
                                size_t size, uint32_t usage, uint32_t pool) {
    plat::GfxTexture* texture = nullptr;
    if (device->CreateTexture(desc.width, desc.height, desc.level_count, usage, plat::kGfxFmtA8B8G8R8, pool,
                              &texture, nullptr) != plat::kGfxOk) {
        return nullptr;
    }
    const uint32_t levels =
        texture->GetLevelCount() < desc.level_count ? texture->GetLevelCount() : desc.level_count;
    // One buffer serves all levels and is resized for each.
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < levels; ++i) {
        const plat::GfxImageLevel& level = desc.levels[i];
        rgba.resize(size_t(level.width) * level.height * 4);
        if (!plat::GfxImageLevelToRgba8(desc, bytes, size, i, rgba.data()) ||
            !FillLevel(texture, i, rgba.data(), level.height, size_t(level.width) * 4)) {
            texture->Release();
            return nullptr;
        }
    }
    return texture;
}

} // namespace

// ---- texture-list payload -----------------------------------------------------------------

int kxValidateTexListData(const kxChunkArea* area, const kxTexListData* data) {
    const char* caller = "kxValidateTexListData";
    // The header itself must lie inside the area before its count can be read. Each later step
    // likewise follows a pointer only after the one before it has passed.
    if (kxCheckChunkRange(area, data, sizeof(kxTexListData), 1, alignof(kxTexListData)) != 1) {
        OxPrintError("%s: the texture list does not lie inside the data area", caller);
        return -1;
    }
    // An empty list is valid, and its entry pointer is not looked at.
    if (data->count == 0) {
        return 1;
    }
    const kxTexListEntry* entries = kxChunkFollow(area, data->entries, data->count);
    if (entries == nullptr) {
        OxPrintError("%s: %u entries do not lie inside the data area", caller, data->count);
        return -1;
    }
    const unsigned char* end = area->base + area->size;
    for (uint32_t i = 0; i < data->count; ++i) {
        const char* name = kxChunkFollow(area, entries[i].name);
        if (name == nullptr) {
            OxPrintError("%s: entry %u names no texture inside the data area", caller, i);
            return -1;
        }
        // The search for the terminating zero is limited to the bytes left in the area, so an
        // unterminated name is refused rather than read past the end.
        const size_t room = size_t(end - reinterpret_cast<const unsigned char*>(name));
        if (room == 0 || std::memchr(name, 0, room) == nullptr) {
            OxPrintError("%s: the name of entry %u runs past the data area", caller, i);
            return -1;
        }
    }
    return 1;
}

// The buffer must hold kxCalcTexListSize(data->count) bytes. Only words and filters are set; the
// entry names are not used, and the textures are still to be created.
void kxInitTexListFromData(kxTexList** list, const kxTexListData* data, void* buffer) {
    kxInitTexList(list, data->count, buffer);
    const kxTexListEntry* entries = data->entries.get();
    for (uint32_t i = 0; i < data->count; ++i) {
        const kxTexListEntry& entry = entries[i];
        kxTextureRecord& record = (*list)->records[i];
        // A word whose flag is missing becomes 0, which also replaces the -1 that kxInitTexList
        // puts in the first record.
        record.user_word_a = (entry.flags & KX_TEXLIST_HAS_WORD_A) ? entry.user_word_a : 0;
        record.user_word_b = (entry.flags & KX_TEXLIST_HAS_WORD_B) ? entry.user_word_b : 0;
        if (entry.flags & KX_TEXLIST_DEFAULT_FILTER) {
            kxSetTextureFilter(&record, 0, 0);
        } else {
            kxSetTextureFilter(&record, entry.filter_preset, entry.magnification_kind);
        }
    }
}

// ---- records and lists --------------------------------------------------------------------

uint32_t kxCalcTexListSize(uint32_t count) {
    // The list and its records share one block, the records directly behind the list, as
    // kxInitTexList lays them out.
    return uint32_t(sizeof(kxTexList) + count * sizeof(kxTextureRecord));
}

// Builds the list inside the caller's buffer and allocates nothing, so the buffer has to outlive
// the list.
void kxInitTexList(kxTexList** list, uint32_t count, void* buffer) {
    kxTexList* out = static_cast<kxTexList*>(buffer);
    kxTextureRecord* records = reinterpret_cast<kxTextureRecord*>(out + 1);
    out->count = count;
    out->records = records;
    // Zeroing leaves each record without a texture, so releasing or binding one that was never
    // filled finds a null pointer.
    std::memset(static_cast<void*>(records), 0, count * sizeof(kxTextureRecord));
    if (count > 0) {
        records[0].user_word_a = -1;
    }
    *list = out;
}

// Reads up to byte 64 of the header, at the same offsets that kxBuildTextureImageFromHeader uses.
// Bytes 32 to 35 are skipped, and the record's texture, filters and user words are not touched.
void kxSetTextureRecordHeader(kxTextureRecord* record, const void* header) {
    const unsigned char* h = static_cast<const unsigned char*>(header);
    std::memcpy(record->image_description, h, 24);
    std::memcpy(&record->pixel_format, h + 24, 4);
    std::memcpy(&record->width, h + 28, 2);
    std::memcpy(&record->height, h + 30, 2);
    std::memcpy(record->image_description_36, h + 36, 10);
    std::memcpy(&record->level_bits, h + 46, 2);
    std::memcpy(record->image_description_48, h + 48, 4);
    std::memcpy(&record->data_position, h + 52, 4);
    std::memcpy(record->image_description_56, h + 56, 4);
    std::memcpy(&record->data_size, h + 60, 4);
}

// Stores the given numbers as well as the filters looked up from them. Preset 7 with kind 1 gives
// min 3, mip 1, anisotropy 2 and mag 2. A preset past 11 is stored as given but filtered as row 0,
// and a kind past 2 keeps the earlier magnification filter.
void kxSetTextureFilter(kxTextureRecord* record, uint32_t preset, uint32_t magnification_kind) {
    record->filter_preset = uint16_t(preset);
    record->magnification_kind = uint16_t(magnification_kind);
    const FilterRow& row = kRecordPresets[preset < 12 ? preset : 0];
    record->min_filter = row.min;
    record->mip_filter = row.mip;
    record->max_anisotropy = row.anisotropy;
    MagnificationFilter(magnification_kind, &record->mag_filter);
}

int kxCreateTexture(kxTextureRecord* record, const void* data, uint32_t preset, uint32_t magnification_kind,
                    int32_t word_a, int32_t word_b, int32_t word_c, uint32_t data_size) {
    return kxCreateTextureEx(record, data, preset, magnification_kind, word_a, word_b, word_c, data_size, 0,
                             plat::kGfxPoolDefault);
}

// The record's format code, sides and level bits must be set beforehand, unless the code is 0. It
// should hold no texture, because the pointer is cleared without a release. Returns 1, or -1 with
// the record's texture null.
int kxCreateTextureEx(kxTextureRecord* record, const void* data, uint32_t preset, uint32_t magnification_kind,
                      int32_t word_a, int32_t word_b, int32_t word_c, uint32_t data_size, uint32_t usage,
                      uint32_t pool) {
    if (record == nullptr) {
        return -1;
    }
    StoreWords(record, preset, magnification_kind, word_a, word_b, word_c);
    record->texture = nullptr;
    // A code of 0 means the data is already a complete image, which goes to the parser without
    // conversion.
    if (record->pixel_format == 0) {
        plat::GfxTexture* texture = nullptr;
        kxCreateTextureFromMemory(data, data_size, usage, pool, &texture);
        return TakeTexture(record, texture);
    }
    // The first call only checks the record and gives the size; the second one fills the buffer.
    const int64_t size = kxBuildTextureImage(nullptr, 0, data, data_size, record);
    if (size < 0) {
        return -1;
    }
    void* image = OxHeapAlloc(size_t(size));
    if (image == nullptr) {
        OxPrintError("kxCreateTextureEx: no memory for a %lld-byte image", static_cast<long long>(size));
        return -1;
    }
    plat::GfxTexture* texture = nullptr;
    if (kxBuildTextureImage(image, size_t(size), data, data_size, record) == size) {
        // The result code can be ignored, since the texture stays null on failure and TakeTexture
        // reports that. The cast loses nothing because MakePlan caps the size at INT32_MAX.
        kxCreateTextureFromMemory(image, uint32_t(size), usage, pool, &texture);
    }
    // The levels were copied into the texture, so the image is no longer needed whether creation
    // worked or not.
    OxHeapFree(image);
    return TakeTexture(record, texture);
}

// On success the caller owns the texture. It is set to null before anything else can fail, so the
// caller may test the pointer instead of the result.
int kxCreateTextureFromMemory(const void* data, uint32_t size, uint32_t usage, uint32_t pool,
                              plat::GfxTexture** texture) {
    if (texture == nullptr) {
        return -1;
    }
    *texture = nullptr;
    plat::GfxDevice* device = kxGetDevice();
    if (device == nullptr || data == nullptr) {
        return -1;
    }
    plat::GfxImageDesc desc;
    const char* reason = nullptr;
    if (!plat::GfxDdsParse(data, size, &desc, &reason)) {
        OxPrintError("kxCreateTextureFromMemory: %s", reason != nullptr ? reason : "not an image");
        return -1;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The image's own format comes first, as it needs no conversion. RGBA is tried when the device
    // refuses that format, and also when filling a level fails.
    plat::GfxTexture* made = CreateInFileFormat(device, desc, bytes, usage, pool);
    if (made == nullptr) {
        made = CreateAsRgba8(device, desc, data, size, usage, pool);
    }
    if (made == nullptr) {
        OxPrintError("kxCreateTextureFromMemory: the device made no %u x %u texture", desc.width,
                     desc.height);
        return -1;
    }
    *texture = made;
    return 1;
}

// The format is the device's own and not a kx format code; the record's code stays as it was. A
// texture already in the record is overwritten, not released.
int kxCreateEmptyTexture(kxTextureRecord* record, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, uint32_t format, uint32_t pool, uint32_t preset,
                         uint32_t magnification_kind, int32_t word_a, int32_t word_b, int32_t word_c) {
    if (record == nullptr) {
        return -1;
    }
    StoreWords(record, preset, magnification_kind, word_a, word_b, word_c);
    plat::GfxDevice* device = kxGetDevice();
    plat::GfxTexture* texture = nullptr;
    if (device == nullptr || device->CreateTexture(width, height, levels, usage, format, pool, &texture,
                                                   nullptr) != plat::kGfxOk) {
        texture = nullptr;
    }
    return TakeTexture(record, texture);
}

// Can be called twice or with null, and returns 1 in each case. It resets the user words and three
// of the filters, but keeps the format code, sides, preset and anisotropy.
int kxReleaseTexture(kxTextureRecord* record) {
    if (record == nullptr) {
        return 1;
    }
    if (record->texture != nullptr) {
        record->texture->Release();
        record->texture = nullptr;
    }
    record->user_word_a = -1;
    record->user_word_b = 0;
    record->user_word_c = 0;
    record->min_filter = 0;
    record->mag_filter = 0;
    record->mip_filter = 0;
    return 1;
}

// ---- the current list and binding ---------------------------------------------------------

int kxSetTexList(kxTexList* list) {
    // Null is refused, so this call cannot clear the current list; kxBindTexture can, as it stores
    // whatever it is given.
    if (list == nullptr) {
        return -1;
    }
    g_current_list = list;
    return 1;
}

// On failure the output is left as it was.
int kxGetTexList(kxTexList** list) {
    if (list == nullptr || g_current_list == nullptr) {
        return -1;
    }
    *list = g_current_list;
    return 1;
}

// The list stays current afterwards, so later kxBindTexListEntry calls use it too.
int kxBindTexture(uint32_t unit, kxTexList* list, int32_t index) {
    g_current_list = list;
    return kxBindTexListEntry(unit, index);
}

int kxBindTexListEntry(uint32_t unit, int32_t index) {
    const kxTexList* list = g_current_list;
    // A missing list or an index out of range unbinds the unit instead of leaving the old texture
    // on it. The sign is tested before the cast, which would turn -1 into a huge index.
    if (list == nullptr || list->records == nullptr || index < 0 || uint32_t(index) >= list->count) {
        return kxBindTextureRecord(unit, nullptr);
    }
    return kxBindTextureRecord(unit, &list->records[index]);
}

// Units 0 to 7 are accepted. A null record clears the unit's texture and leaves its sampler states
// alone.
int kxBindTextureRecord(uint32_t unit, const kxTextureRecord* record) {
    if (unit > 7) {
        return -1;
    }
    if (!record) {
        kxSetTexture(unit, nullptr);
        return 1;
    }
    if (!g_filter_lock) {
        kxSetSamplerState(unit, plat::kSampMinFilter, record->min_filter);
        kxSetSamplerState(unit, plat::kSampMipFilter, record->mip_filter);
        kxSetSamplerState(unit, plat::kSampMaxAnisotropy, record->max_anisotropy);
        kxSetSamplerState(unit, plat::kSampMagFilter, record->mag_filter);
    }
    // Kind 0x72 is the plain layout, which may have sides that are not powers of two, and it is
    // clamped. Other kinds leave the address modes as they are, so a clamp set here stays on the
    // unit until something changes it.
    if (((record->pixel_format >> 8) & 0xFF) == 0x72) {
        kxSetSamplerState(unit, plat::kSampAddressU, plat::kGfxTaddressClamp);
        kxSetSamplerState(unit, plat::kSampAddressV, plat::kGfxTaddressClamp);
    }
    kxSetTexture(unit, record->texture);
    return 1;
}

void kxSetTextureWrap(uint32_t unit, uint32_t address_u, uint32_t address_v) {
    kxSetSamplerState(unit, plat::kSampAddressU, address_u);
    kxSetSamplerState(unit, plat::kSampAddressV, address_v);
}

void kxSetTextureMaxMipLevel(uint32_t unit, uint32_t level) {
    kxSetSamplerState(unit, plat::kSampMaxMipLevel, level);
}

// The word is passed on without conversion, so the caller supplies it in the form the sampler
// state takes.
void kxSetTextureMipBias(uint32_t unit, uint32_t bias_bits) {
    kxSetSamplerState(unit, plat::kSampMipMapLodBias, bias_bits);
}

// Sets a unit directly and ignores the filter lock. The next bind of a record replaces these
// filters unless the lock is on. Numbering differs from the record presets: record presets 9 to 11
// correspond to 12 to 14 here.
void kxSetTextureFilterPreset(uint32_t unit, uint32_t preset, uint32_t magnification_kind) {
    const FilterRow& row = kUnitPresets[preset < 18 ? preset : 0];
    kxSetSamplerState(unit, plat::kSampMinFilter, row.min);
    kxSetSamplerState(unit, plat::kSampMipFilter, row.mip);
    kxSetSamplerState(unit, plat::kSampMaxAnisotropy, row.anisotropy);
    uint32_t filter = 0;
    if (MagnificationFilter(magnification_kind, &filter)) {
        kxSetSamplerState(unit, plat::kSampMagFilter, filter);
    }
}

// Nonzero keeps binds from changing filters. It is a plain value and not a counter, so nested
// users should read the old value first and put it back.
void kxSetTextureFilterLock(int lock) {
    g_filter_lock = lock;
}

int kxGetTextureFilterLock() {
    return g_filter_lock;
}
