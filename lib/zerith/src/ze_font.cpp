/*
 * Builds text textures from raw font blocks and draws characters as textured quads. Single-byte
 * characters are decoded once, at construction, into one fixed texture. Double-byte and hashed
 * glyphs are decoded on demand into a cache of square cells, whose reuse ZeFontRegister decides
 * and whose pixels ZeFont supplies through RenderGlyph. For cached text the order within a frame
 * is to cache the glyphs, upload the image, then draw between BeginText and EndText, with
 * NextFrame starting the next round. The font blocks are referenced and not copied, so they must
 * outlive the font. The free functions at the end keep one program-wide font.
 */
#include "zerith/ze_font.h"

#include "zerith/ze_container.h"
#include "zerith/ze_math.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Creation type of textures made from data in memory.
constexpr uint32_t kTextureFromData = 0x2002;
// Neither font texture is made larger than this on a side.
constexpr int32_t kMaxTextureSide = 4096;
// Four magic bytes plus the 124-byte header that MakeImage writes; the texels start straight after
// it.
constexpr size_t kDdsHeaderBytes = 128;
// Luminance is the low byte and alpha the high one, the layout PutTexel stores. Keeping the blank
// luminance white means that only alpha varies across a glyph's edge.
constexpr uint16_t kBlankTexel = 0x00FF; // white, alpha 0

// MixColor multiplies the text colour by one of these. Entry 7 is white and leaves the colour as
// it is, entries 0 and 8 turn it black, and 9 to 15 are darker forms of 1 to 7. Alpha is 0xFF
// throughout, so the caller's alpha survives the mix.
const uint32_t kPalette[16] = {
    0xFF000000u, 0xFF0000FFu, 0xFFFF0000u, 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FFFFu, 0xFFFFFF00u, 0xFFFFFFFFu,
    0xFF000000u, 0xFF000077u, 0xFF770000u, 0xFF770077u, 0xFF007700u, 0xFF007777u, 0xFF777700u, 0xFF777777u,
};

// Assembled byte by byte, low byte first, so the offset needs no alignment and the host's byte
// order does not matter. The caller must have checked that the bytes exist.
uint32_t Read16(const uint8_t* data, size_t offset) {
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8;
}

uint32_t Read32(const uint8_t* data, size_t offset) {
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
}

// Smallest power of two not below the value: 384 gives 512, 512 stays 512, and zero or less gives
// 1. Callers limit the value first, because the shift would overflow for one above 2^30.
int32_t NextPowerOfTwo(int32_t value) {
    int32_t result = 1;
    while (result < value) {
        result <<= 1;
    }
    return result;
}

// Storage bits, not significant bits: 3-bit pixels occupy a whole nibble, just like 4-bit ones. An
// unknown format gives 0, which ZeFontGlyphBytes turns into a glyph size of 0 and the lookups
// treat as no glyph.
int32_t BitsPerPixel(int32_t format) {
    switch (format) {
    case ZE_FONT_FORMAT_1BIT:
        return 1;
    case ZE_FONT_FORMAT_2BIT:
        return 2;
    case ZE_FONT_FORMAT_3BIT:
    case ZE_FONT_FORMAT_4BIT:
    case ZE_FONT_FORMAT_LA2:
        return 4;
    case ZE_FONT_FORMAT_LA4:
        return 8;
    default:
        return 0;
    }
}

// The texel of pixel `index` of a glyph in `format`; `write` tells whether it is drawn at all
// (the alpha formats draw only visible pixels, the luminance formats every pixel).
uint16_t DecodePixel(int32_t format, const uint8_t* glyph, size_t index, bool* write) {
    // Spreads 2-bit levels evenly over 0 to 15; multiplying by 17 later widens that to 0 to 255,
    // since 15 * 17 = 255.
    static const uint32_t kTwoBits[4] = {0, 5, 10, 15};
    static const uint32_t kThreeBits[8] = {0, 3, 5, 7, 9, 11, 13, 15};
    uint32_t alpha = 0;
    switch (format) {
    case ZE_FONT_FORMAT_1BIT:
        // Pixels are packed from the highest bit down: pixel 10 is in byte 1, shifted right by 5.
        // The index runs over the whole glyph, so rows are not padded to bytes.
        alpha = (glyph[index >> 3] >> (7 - (index & 7))) & 1 ? 15 : 0;
        break;
    case ZE_FONT_FORMAT_2BIT:
        alpha = kTwoBits[(glyph[index >> 2] >> (6 - 2 * (index & 3))) & 3];
        break;
    case ZE_FONT_FORMAT_3BIT:
        // The even pixel is in the high nibble and the odd one in the low nibble; the top bit of
        // each nibble is ignored.
        alpha = kThreeBits[(glyph[index >> 1] >> ((index & 1) ? 0 : 4)) & 7];
        break;
    case ZE_FONT_FORMAT_4BIT:
        alpha = (glyph[index >> 1] >> ((index & 1) ? 0 : 4)) & 15;
        break;
    case ZE_FONT_FORMAT_LA2: {
        const uint32_t nibble = (glyph[index >> 1] >> ((index & 1) ? 0 : 4)) & 15;
        *write = true;
        // The low two bits are alpha and the high two luminance: nibble 1101 gives alpha 5 * 17 =
        // 85 and luminance 255, the texel 0x55FF.
        return uint16_t(kTwoBits[nibble & 3] * 17 << 8 | kTwoBits[nibble >> 2] * 17);
    }
    case ZE_FONT_FORMAT_LA4: {
        const uint32_t byte = glyph[index];
        *write = true;
        // Here the high nibble is alpha and the low one luminance, the reverse of the order in the
        // two-bit format above.
        return uint16_t((byte >> 4) * 17 << 8 | (byte & 15) * 17);
    }
    default:
        *write = false;
        return kBlankTexel;
    }
    *write = alpha != 0;
    // The pure alpha formats give white texels, so the vertex colour alone decides the text's
    // colour. Alpha 10 becomes 170, the texel 0xAAFF.
    return uint16_t(alpha * 17 << 8 | 0xFF);
}

void PutTexel(uint8_t* texels, size_t index, uint16_t value) {
    texels[index * 2] = uint8_t(value);
    texels[index * 2 + 1] = uint8_t(value >> 8);
}

// A DDS file of `width` x `height` 16-bit alpha-luminance texels, all `fill`; null when it cannot
// be had.
uint8_t* MakeImage(int32_t width, int32_t height, uint16_t fill, size_t* bytes) {
    *bytes = kDdsHeaderBytes + size_t(width) * size_t(height) * 2;
    // The image belongs to the caller, who gives it back with ZeGraphicsFree. The byte count is
    // set even when the allocation fails.
    auto* image = static_cast<uint8_t*>(ZeGraphicsAlloc(*bytes));
    if (!image) {
        return nullptr;
    }
    // Only the header is cleared, so fields not put below read as zero; the texel loop fills the
    // rest.
    std::memset(image, 0, kDdsHeaderBytes);
    auto put = [image](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            image[offset + i] = uint8_t(value >> (8 * i));
        }
    };
    std::memcpy(image, "DDS ", 4);
    put(4, 124);
    put(8, 0x1007);
    put(12, uint32_t(height));
    put(16, uint32_t(width));
    put(76, 32);
    put(80, 0x20001);
    put(88, 16);
    // The masks must agree with PutTexel: luminance in the low byte of each 16-bit texel, alpha in
    // the high byte. Changing one without the other swaps the two channels.
    put(92, 0xFF);
    put(104, 0xFF00);
    put(108, 0x1002);
    uint8_t* texels = image + kDdsHeaderBytes;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        PutTexel(texels, i, fill);
    }
    return image;
}

// Gives a usable surface or null, so callers need no second check for a failed one. A failed
// surface is released first and deleted only when Release says that this was the last hold on it.
ZeTextureSurface* MakeSurface(int32_t width, int32_t height, const uint8_t* image, size_t bytes) {
    auto* surface = new (std::nothrow)
        ZeTextureSurface(uint32_t(width), uint32_t(height), kTextureFromData, image, bytes);
    if (surface && surface->IsFailed()) {
        if (surface->Release()) {
            delete surface;
        }
        return nullptr;
    }
    return surface;
}

void DropSurface(ZeTextureSurface* surface) {
    if (surface && surface->Release()) {
        delete surface;
    }
}

// The glyph at `offset` of a source of `size` bytes, or null when it would pass the source.
const uint8_t* Bounded(const uint8_t* data, size_t size, uint64_t offset, size_t glyph_bytes) {
    // The offset is compared with the size before the subtraction, which therefore cannot wrap.
    // Offsets are 64-bit so that a 32-bit table value plus the glyph bias cannot wrap either. A
    // glyph size of 0, from an unknown format or an empty cell, counts as not found.
    if (!data || glyph_bytes == 0 || offset > size || size - offset < glyph_bytes) {
        return nullptr;
    }
    return data + offset;
}

// Cell n of the glyph cache: column from bits 1, 3, 5, 7, row from bits 0, 2, 4, 6.
int32_t CellColumn(int32_t n) {
    // Gathers the odd bits of the cell number, while CellRow gathers the even ones, so
    // neighbouring numbers lie close together in the texture. Cell 11, binary 1011, is column 3,
    // row 1. Drawing and rendering both go through these two functions and must keep doing so.
    return ((n >> 1) & 1) | ((n >> 2) & 2) | ((n >> 3) & 4) | ((n >> 4) & 8);
}

int32_t CellRow(int32_t n) {
    return (n & 1) | ((n >> 1) & 2) | ((n >> 2) & 4) | ((n >> 3) & 8);
}

// The created font is kept even when its construction failed, so that it can be destroyed; the
// current font is set only once it is ready.
ZeFont* g_created_font = nullptr;
ZeFont* g_current_font = nullptr;

} // namespace

size_t ZeFontGlyphBytes(int32_t format, int32_t width, int32_t height) {
    const int32_t bits = BitsPerPixel(format);
    if (bits == 0 || width <= 0 || height <= 0) {
        return 0;
    }
    // Rounds up once for the whole glyph and not per row: 5 by 5 pixels at 1 bit are 25 bits, so 4
    // bytes.
    return (size_t(width) * size_t(height) * size_t(bits) + 7) / 8;
}

// ---- the glyph cache's bookkeeping ----------------------------------------------------------

ZeFontRegister::ZeFontRegister() : m_Cells{}, m_Buckets{}, m_bChanged(0) {
    // Every bucket starts with four cells of its own, chained in order. Both marks point to the
    // head, which makes all four cells free for reuse in the first frame.
    for (int32_t b = 0; b < ZE_FONT_BUCKET_COUNT; ++b) {
        for (int32_t i = 0; i < 4; ++i) {
            Cell& cell = m_Cells[4 * b + i];
            cell.index = 4 * b + i;
            cell.code = 0;
            cell.key = 0;
            cell.next = i < 3 ? &m_Cells[4 * b + i + 1] : nullptr;
        }
        Bucket& bucket = m_Buckets[b];
        bucket.head = &m_Cells[4 * b];
        bucket.this_frame = bucket.head;
        bucket.last_frame = bucket.head;
    }
}

ZeFontRegister::~ZeFontRegister() = default;

void ZeFontRegister::NextFrame() {
    for (Bucket& bucket : m_Buckets) {
        // A bucket's list runs from the most recently used cell to the least. Cells before
        // this_frame were used since the last call here, and cells from last_frame on were used
        // neither in this frame nor in the one before. The old mark must be handed on before it is
        // overwritten.
        bucket.last_frame = bucket.this_frame;
        bucket.this_frame = bucket.head;
    }
    // The flag covers only glyphs rendered since the last call, so new glyphs have to be uploaded
    // before the frame is ended.
    m_bChanged = 0;
}

// A pure lookup that leaves the order of the cells alone. Finding a glyph does not count as using
// it; only FindOrRender protects a cell from reuse.
int32_t ZeFontRegister::Find(uint16_t code, uint16_t key) const {
    for (const Cell* cell = m_Buckets[code & 31].head; cell; cell = cell->next) {
        if (cell->code == code && cell->key == key) {
            return cell->index;
        }
    }
    return -1;
}

void ZeFontRegister::Unlink(Bucket* bucket, Cell* cell) {
    // Walks the links themselves and not the cells, so removing the head needs no special case. A
    // cell that is not in this bucket leaves everything unchanged.
    Cell** link = &bucket->head;
    while (*link && *link != cell) {
        link = &(*link)->next;
    }
    if (!*link) {
        return;
    }
    *link = cell->next;
    // A mark on the removed cell moves to the next one, so it still divides used from unused
    // cells. When the last unused cell goes, the mark becomes null and the bucket has nothing more
    // to offer.
    if (bucket->this_frame == cell) {
        bucket->this_frame = cell->next;
    }
    if (bucket->last_frame == cell) {
        bucket->last_frame = cell->next;
    }
    cell->next = nullptr;
}

// Returns the cell holding the glyph, rendering it first if need be, and moves that cell to the
// front of its home bucket. In a list A B C D, a request for C gives C A B D with the marks still
// on A, so C counts as used in this frame. Call it each frame for every glyph still wanted; -1
// means no cell or no glyph.
int32_t ZeFontRegister::FindOrRender(uint16_t code, uint16_t key) {
    Bucket* home = &m_Buckets[code & 31];
    Cell* cell = home->head;
    while (cell && !(cell->code == code && cell->key == key)) {
        cell = cell->next;
    }
    if (!cell) {
        Bucket* source = nullptr;
        // Looks for a reusable cell in the home bucket first, then in the following ones, wrapping
        // at 32. Cells can thus move between buckets, and a bucket may hold more or fewer than
        // four.
        for (int32_t i = 0; i < ZE_FONT_BUCKET_COUNT && !source; ++i) {
            Bucket* bucket = &m_Buckets[(code + i) & 31];
            if (bucket->last_frame) {
                source = bucket;
            }
        }
        if (!source) {
            return -1;
        }
        // With last_frame set, the tail lies at or behind that mark, so it is the bucket's oldest
        // cell and was not used in this frame or the previous one.
        cell = source->head;
        while (cell->next) {
            cell = cell->next;
        }
        // Rendering comes before the cell is relabelled or moved. RenderGlyph refuses before it
        // writes any texel, so on failure the cell still holds its old glyph under its old code.
        if (!RenderGlyph(cell->index, code, key)) {
            return -1;
        }
        cell->code = code;
        cell->key = key;
        m_bChanged = 1;
        Unlink(source, cell);
    } else {
        Unlink(home, cell);
    }
    cell->next = home->head;
    home->head = cell;
    return cell->index;
}

int32_t ZeFontRegister::CountCells() const {
    int32_t count = 0;
    for (const Bucket& bucket : m_Buckets) {
        // The limit ends the walk even if a damaged list forms a loop; a result above
        // ZE_FONT_CELL_COUNT then shows the damage.
        for (const Cell* cell = bucket.head; cell && count <= ZE_FONT_CELL_COUNT; cell = cell->next) {
            ++count;
        }
    }
    return count;
}

// ---- fonts ----------------------------------------------------------------------------------

ZeFont::ZeFont(const void* single_data, size_t single_size, const void* double_data, size_t double_size,
               const void* extra_block, size_t extra_block_size, const void* extra_table,
               size_t extra_table_size, const void* width_table, size_t width_table_size)
    : m_pSingleData(nullptr), m_uSingleSize(0), m_pDoubleData(nullptr), m_uDoubleSize(0),
      m_pExtraBlock(nullptr), m_uExtraBlockSize(0), m_pExtraTable(nullptr), m_uExtraTableSize(0),
      m_pWidthTable(nullptr), m_uWidthTableSize(0), m_pHashedBlock(nullptr), m_uHashedBlockSize(0),
      m_pHashBuckets(nullptr), m_pHashEntries(nullptr), m_uHashBucketCount(0), m_uHashEntryCount(0),
      m_iCellWidth(0), m_iCellHeight(0), m_uSetFlags(0), m_iSingleFormat(0), m_iGlyphWidth(0),
      m_iGlyphHeight(0), m_iGlyphFormat(0), m_pWidths(nullptr), m_pRects(nullptr), m_pSingleSurface(nullptr),
      m_iTexWidth(0), m_iTexHeight(0), m_pCacheImage(nullptr), m_uCacheImageSize(0), m_pCacheSurface(nullptr),
      m_iCacheCell(0), m_iOpenTexture(-1), m_iColorIndex(0), m_iRotation(0), m_fRotationX(0.0f),
      m_fRotationY(0.0f) {
    // Double-byte data is loaded before the extra glyphs, because LoadExtra takes over its glyph
    // size when there is any. A block refused by a loader is reported and treated as absent.
    LoadSingle(single_data, single_size, width_table, width_table_size);
    LoadDouble(double_data, double_size);
    LoadExtra(extra_block, extra_block_size, extra_table, extra_table_size);
    int ok = 1;
    if (m_pSingleData && !BuildSingleTexture()) {
        ok = 0;
    }
    if ((m_pDoubleData || (m_pExtraBlock && m_pExtraTable)) && !BuildGlyphCache()) {
        ok = 0;
    }
    // Only a failed texture or cache build marks the font as failed; a font given no usable data
    // at all still ends up ready.
    AddFlags(ok ? OX_BASE_READY : OX_BASE_FAILED);
}

ZeFont::~ZeFont() {
    // The program-wide pointers are cleared first so that neither is left pointing to a deleted
    // font. The font blocks belong to the caller and are not freed here.
    if (this == g_current_font) {
        g_current_font = nullptr;
    }
    if (this == g_created_font) {
        g_created_font = nullptr;
    }
    DropSurface(m_pSingleSurface);
    DropSurface(m_pCacheSurface);
    ZeGraphicsFree(m_pCacheImage);
    std::free(m_pRects);
    std::free(m_pHashBuckets);
    std::free(m_pHashEntries);
}

void ZeFont::LoadSingle(const void* data, size_t size, const void* width_table, size_t width_size) {
    if (!data) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size < ZE_FONT_HEADER_BYTES) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return;
    }
    const int32_t height = int32_t(Read16(bytes, ZE_FONT_OFFSET_HEIGHT));
    const int32_t width = int32_t(Read16(bytes, ZE_FONT_OFFSET_WIDTH));
    const uint16_t flags = uint16_t(Read16(bytes, ZE_FONT_OFFSET_FLAGS));
    // The full set covers codes 32 to 255 and the short one 32 to 127; character n in the block is
    // code n + 32.
    const int32_t count = (flags & ZE_FONT_FLAG_FULL_SET) ? 224 : 96;
    // The texture must have room for 16 cells in a row and every row of the set.
    if (width == 0 || height == 0 || width * 16 > kMaxTextureSide ||
        height * (count / 16) > kMaxTextureSide) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return;
    }
    // Stored before the width table is looked at, so a bad table costs only the proportional
    // widths and the font falls back to fixed-width cells.
    m_pSingleData = bytes;
    m_uSingleSize = size;
    m_iCellWidth = width;
    m_iCellHeight = height;
    m_uSetFlags = flags;
    m_iSingleFormat = int32_t(Read32(bytes, ZE_FONT_OFFSET_FORMAT));
    if (!width_table) {
        return;
    }
    const auto* table = static_cast<const uint8_t*>(width_table);
    // The tag is read high byte first, unlike the offset that follows it. The table holds one
    // width byte per character of the set.
    if (width_size < ZE_FONT_WIDTH_TABLE_HEADER || (uint32_t(table[0]) << 24 | uint32_t(table[1]) << 16 |
                                                    uint32_t(table[2]) << 8 | table[3]) != ZE_FONT_TAG_ZFPR) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return;
    }
    const uint32_t offset = Read32(table, 8);
    if (offset > width_size || width_size - offset < size_t(count)) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return;
    }
    m_pWidthTable = table;
    m_uWidthTableSize = width_size;
    m_pWidths = table + offset;
}

void ZeFont::LoadDouble(const void* data, size_t size) {
    if (!data) {
        return;
    }
    if (size < ZE_FONT_HEADER_BYTES) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return;
    }
    m_pDoubleData = static_cast<const uint8_t*>(data);
    m_uDoubleSize = size;
    // The size is taken without a check here; BuildGlyphCache refuses one that is zero or too
    // large for the cache texture.
    m_iGlyphHeight = int32_t(Read16(m_pDoubleData, ZE_FONT_OFFSET_HEIGHT));
    m_iGlyphWidth = int32_t(Read16(m_pDoubleData, ZE_FONT_OFFSET_WIDTH));
    m_iGlyphFormat = int32_t(Read32(m_pDoubleData, ZE_FONT_OFFSET_FORMAT));
}

void ZeFont::LoadExtra(const void* block, size_t block_size, const void* table, size_t table_size) {
    if (!block || !table) {
        return;
    }
    const auto* glyphs = static_cast<const uint8_t*>(block);
    const auto* entries = static_cast<const uint8_t*>(table);
    if (block_size < ZE_FONT_HEADER_BYTES || table_size < ZE_FONT_EXTRA_TABLE_HEADER) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return;
    }
    int32_t width = m_iGlyphWidth;
    int32_t height = m_iGlyphHeight;
    int32_t format = m_iGlyphFormat;
    if (!m_pDoubleData) {
        // Without double-byte data the block's own header gives the glyph size.
        height = int32_t(Read16(glyphs, ZE_FONT_OFFSET_HEIGHT));
        width = int32_t(Read16(glyphs, ZE_FONT_OFFSET_WIDTH));
        format = int32_t(Read32(glyphs, ZE_FONT_OFFSET_FORMAT));
    }
    const uint32_t entry_bytes = Read32(entries, 4);
    // Entries are 8 bytes, a code and then a glyph offset. The header size was checked above, so
    // the subtraction cannot wrap.
    if (entry_bytes % 8 != 0 || entry_bytes > table_size - ZE_FONT_EXTRA_TABLE_HEADER) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return;
    }
    const size_t glyph_bytes = ZeFontGlyphBytes(format, width, height);
    // All glyphs are checked before any member is set: one entry that points outside the block
    // rejects the whole set and leaves the font as it was.
    for (uint32_t at = 0; at < entry_bytes; at += 8) {
        const uint64_t offset =
            uint64_t(Read32(entries, ZE_FONT_EXTRA_TABLE_HEADER + at + 4)) + ZE_FONT_GLYPH_BIAS;
        if (glyph_bytes && !Bounded(glyphs, block_size, offset, glyph_bytes)) {
            ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
            return;
        }
    }
    m_pExtraBlock = glyphs;
    m_uExtraBlockSize = block_size;
    m_pExtraTable = entries;
    m_uExtraTableSize = table_size;
    m_iGlyphWidth = width;
    m_iGlyphHeight = height;
    m_iGlyphFormat = format;
}

int ZeFont::BuildSingleTexture() {
    const int32_t w = m_iCellWidth;
    const int32_t h = m_iCellHeight;
    const int32_t count = IsFullSet() ? 224 : 96;
    // Sixteen of the widest cells fit across: a width of 24 needs 384 and gets 512. Proportional
    // characters are packed into the same width.
    const int32_t tw = NextPowerOfTwo(w * 16);
    int32_t th = 0;
    // Each character's place in the texture and the columns drawn of it.
    struct Place {
        int32_t x, y, columns;
    };
    Place places[224];
    if (m_pWidths) {
        int32_t x = 0;
        int32_t y = 0;
        for (int32_t n = 0; n < count; ++n) {
            const int32_t cw = m_pWidths[n];
            // Each character takes its width plus one free column, and each row one free line,
            // which keeps neighbours from touching. With a texture width of 512 and characters 20
            // wide, 24 of them reach x = 504, and the next would end at 525, so it starts a new
            // row.
            if (x + cw + 1 > tw) {
                x = 0;
                y += h + 1;
            }
            // The source glyph is only w pixels wide, so a larger table width must not make the
            // decoder read on into the next row. The rectangle below still spans the full table
            // width.
            places[n] = Place{x, y, cw < w ? cw : w};
            x += cw + 1;
        }
        th = NextPowerOfTwo(y + h + 1);
        if (th > kMaxTextureSide) {
            ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
            return 0;
        }
        m_pRects = static_cast<float(*)[4]>(std::malloc(sizeof(float[4]) * size_t(count)));
        if (!m_pRects) {
            return 0;
        }
        for (int32_t n = 0; n < count; ++n) {
            m_pRects[n][0] = float(places[n].x) / float(tw);
            m_pRects[n][1] = float(places[n].y) / float(th);
            m_pRects[n][2] = float(places[n].x + m_pWidths[n]) / float(tw);
            m_pRects[n][3] = float(places[n].y + h) / float(th);
        }
    } else {
        for (int32_t n = 0; n < count; ++n) {
            // DrawChar works out the same grid from the character code, so the two must change
            // together.
            places[n] = Place{w * (n % 16), h * (n / 16), w};
        }
        th = NextPowerOfTwo(h * (count / 16));
    }
    size_t bytes = 0;
    uint8_t* image = MakeImage(tw, th, kBlankTexel, &bytes);
    if (!image) {
        return 0;
    }
    uint8_t* texels = image + kDdsHeaderBytes;
    const size_t glyph_bytes = ZeFontGlyphBytes(m_iSingleFormat, w, h);
    for (int32_t n = 0; n < count && glyph_bytes; ++n) {
        const uint8_t* glyph = Bounded(m_pSingleData, m_uSingleSize,
                                       ZE_FONT_HEADER_BYTES + uint64_t(n) * glyph_bytes, glyph_bytes);
        if (!glyph) {
            // A block too short for the full set is accepted; the characters it lacks stay blank.
            continue;
        }
        for (int32_t row = 0; row < h; ++row) {
            for (int32_t column = 0; column < places[n].columns; ++column) {
                bool write = false;
                const uint16_t texel = DecodePixel(m_iSingleFormat, glyph, size_t(row) * w + column, &write);
                if (write) {
                    PutTexel(texels, size_t(places[n].y + row) * tw + places[n].x + column, texel);
                }
            }
        }
    }
    // The image is freed right after the surface is made, so deferred creation is switched off for
    // this one surface and the previous setting is then restored. BuildGlyphCache keeps its image
    // and leaves the setting alone.
    const int deferred = ZeTextureSystemIsDeferred();
    ZeTextureSystemSetDeferred(0);
    m_pSingleSurface = MakeSurface(tw, th, image, bytes);
    ZeTextureSystemSetDeferred(deferred);
    ZeGraphicsFree(image);
    if (!m_pSingleSurface) {
        return 0;
    }
    m_iTexWidth = tw;
    m_iTexHeight = th;
    return 1;
}

// Makes a texture of 8 by 16 square cells, each side the next power of two of the glyph's larger
// side: glyphs of 24 by 24 get cells of 32 and a texture of 256 by 512. The image stays in memory
// for the font's lifetime, because RenderGlyph writes into it and UploadGlyphs sends it again.
int ZeFont::BuildGlyphCache() {
    if (m_pCacheImage) {
        return 0;
    }
    const int32_t larger = m_iGlyphWidth > m_iGlyphHeight ? m_iGlyphWidth : m_iGlyphHeight;
    if (larger == 0 || larger * 16 > kMaxTextureSide) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_UNEXPECTED);
        return 0;
    }
    const int32_t cell = NextPowerOfTwo(larger);
    size_t bytes = 0;
    m_pCacheImage = MakeImage(8 * cell, 16 * cell, 0, &bytes);
    if (!m_pCacheImage) {
        return 0;
    }
    m_uCacheImageSize = bytes;
    m_iCacheCell = cell;
    m_pCacheSurface = MakeSurface(8 * cell, 16 * cell, m_pCacheImage, bytes);
    return m_pCacheSurface ? 1 : 0;
}

// Replaces the hashed font only after the new one has passed every check, so a failed load leaves
// the earlier one in use. It creates no cache: hashed glyphs can be rendered only if the
// constructor built one for double-byte or extra data. The bucket and entry tables are copied,
// while the glyph block is only referenced.
int ZeFont::LoadHashedFont(const void* glyph_block, size_t glyph_block_size, const void* table,
                           size_t table_size) {
    const auto* block = static_cast<const uint8_t*>(glyph_block);
    const auto* words = static_cast<const uint8_t*>(table);
    if (!block || !words || glyph_block_size < ZE_FONT_HEADER_BYTES ||
        table_size < ZE_FONT_HASH_TABLE_HEADER) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
        return 0;
    }
    const uint64_t bucket_offset = Read32(words, 8);
    const uint64_t bucket_count = Read32(words, 16);
    const uint64_t entry_bytes = Read32(words, 20);
    // The entries follow directly after the buckets. With 64-bit sums of 32-bit fields, large
    // counts cannot wrap past the size check.
    const uint64_t entry_offset = bucket_offset + bucket_count * 4;
    if (bucket_count == 0 || entry_offset > table_size || entry_bytes > table_size - entry_offset ||
        entry_bytes % 8 != 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
        return 0;
    }
    const uint32_t entry_count = uint32_t(entry_bytes / 8);
    const int32_t height = int32_t(Read16(block, ZE_FONT_OFFSET_HEIGHT));
    const int32_t width = int32_t(Read16(block, ZE_FONT_OFFSET_WIDTH));
    const int32_t format = int32_t(Read32(block, ZE_FONT_OFFSET_FORMAT));
    const size_t glyph_bytes = ZeFontGlyphBytes(format, width, height);
    // Every entry's glyph inside the block, every bucket's run inside the entries and closed.
    for (uint32_t i = 0; i < entry_count; ++i) {
        const size_t at = size_t(entry_offset) + size_t(i) * 8;
        const uint32_t code = Read32(words, at);
        const uint32_t offset = Read32(words, at + 4);
        // An entry with code and offset both zero ends a bucket's run and names no glyph, so its
        // offset is not checked.
        if ((code != 0 || offset != 0) && glyph_bytes &&
            !Bounded(block, glyph_block_size, uint64_t(offset) + ZE_FONT_GLYPH_BIAS, glyph_bytes)) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            return 0;
        }
    }
    // The last end entry at or after each index: a bucket starting past it has no end.
    uint32_t last_end = 0;
    bool has_end = false;
    for (uint32_t i = entry_count; i-- > 0;) {
        const size_t at = size_t(entry_offset) + size_t(i) * 8;
        if (Read32(words, at) == 0 && Read32(words, at + 4) == 0) {
            last_end = i;
            has_end = true;
            break;
        }
    }
    auto* buckets = static_cast<uint32_t*>(std::malloc(size_t(bucket_count) * 4));
    // Asks for at least one byte, because malloc may answer a size of zero with null, which would
    // look like a failure here. The entry size of 8 must match ZeFontEntry.
    auto* entries = static_cast<ZeFontEntry*>(std::malloc(entry_count ? size_t(entry_count) * 8 : 1));
    if (!buckets || !entries) {
        std::free(buckets);
        std::free(entries);
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
        return 0;
    }
    for (uint32_t b = 0; b < bucket_count; ++b) {
        buckets[b] = Read32(words, size_t(bucket_offset) + size_t(b) * 4);
        // A start at or before the last end entry is sure to meet an end. With the last end at
        // index 7, a bucket starting at 8 is refused.
        if (!has_end || buckets[b] > last_end) {
            std::free(buckets);
            std::free(entries);
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            return 0;
        }
    }
    for (uint32_t i = 0; i < entry_count; ++i) {
        const size_t at = size_t(entry_offset) + size_t(i) * 8;
        entries[i].code = Read32(words, at);
        entries[i].offset = Read32(words, at + 4);
    }
    std::free(m_pHashBuckets);
    std::free(m_pHashEntries);
    m_pHashBuckets = buckets;
    m_pHashEntries = entries;
    m_uHashBucketCount = uint32_t(bucket_count);
    m_uHashEntryCount = entry_count;
    m_pHashedBlock = block;
    m_uHashedBlockSize = glyph_block_size;
    // One size and format serves all glyph lookups, so these values replace those set by
    // LoadDouble or LoadExtra. The cells of an existing cache keep their size.
    m_iGlyphWidth = width;
    m_iGlyphHeight = height;
    m_iGlyphFormat = format;
    return 1;
}

// The key chooses the source: hashed codes go through the hash table, and all others through the
// code ranges of the double-byte block and then the extra table. Null means that the font has no
// such glyph or that its data would pass the end of the block.
const uint8_t* ZeFont::FindGlyphData(uint16_t code, uint16_t key) const {
    const size_t glyph_bytes = ZeFontGlyphBytes(m_iGlyphFormat, m_iGlyphWidth, m_iGlyphHeight);
    if (glyph_bytes == 0) {
        return nullptr;
    }
    if (key == ZE_FONT_KEY_HASHED) {
        if (!m_pHashBuckets) {
            return nullptr;
        }
        // Entries of one bucket lie in sequence up to an end entry, and the first match decides.
        // LoadHashedFont refuses a table with no buckets, so the remainder is defined once the
        // table exists.
        for (uint32_t i = m_pHashBuckets[code % m_uHashBucketCount]; i < m_uHashEntryCount; ++i) {
            const ZeFontEntry& entry = m_pHashEntries[i];
            if (entry.code == 0 && entry.offset == 0) {
                break;
            }
            if (entry.code == code) {
                return Bounded(m_pHashedBlock, m_uHashedBlockSize,
                               uint64_t(entry.offset) + ZE_FONT_GLYPH_BIAS, glyph_bytes);
            }
        }
        return nullptr;
    }
    const uint32_t c = code;
    const uint32_t lead = c >> 8;
    const uint32_t trail = c & 0xFF;
    // Each lead byte has 192 slots, for trail bytes from 0x40 on. Code 0x82A0 is slot 1 * 192 + 96
    // = 288.
    if (c >= 0x8140 && c < 0x83A0) {
        return Bounded(m_pDoubleData, m_uDoubleSize,
                       ZE_FONT_HEADER_BYTES + uint64_t((lead - 0x81) * 192 + trail - 0x40) * glyph_bytes,
                       glyph_bytes);
    }
    if (c >= 0x8890 && c < 0x9000) {
        if (!m_pDoubleData) {
            return nullptr;
        }
        return Bounded(m_pDoubleData, m_uDoubleSize,
                       Read32(m_pDoubleData, ZE_FONT_OFFSET_KANJI1) +
                           uint64_t(lead * 192 + trail - 26256) * glyph_bytes,
                       glyph_bytes);
    }
    if (c >= 0x9040 && c < 0x9880) {
        if (!m_pDoubleData) {
            return nullptr;
        }
        return Bounded(m_pDoubleData, m_uDoubleSize,
                       Read32(m_pDoubleData, ZE_FONT_OFFSET_KANJI2) +
                           uint64_t(lead * 192 + trail - 27712) * glyph_bytes,
                       glyph_bytes);
    }
    if (!m_pExtraTable) {
        return nullptr;
    }
    // The length is read again from the table, whose bounds LoadExtra has checked; the table must
    // therefore not change while the font is in use.
    const uint32_t entry_bytes = Read32(m_pExtraTable, 4);
    for (uint32_t at = 0; at < entry_bytes; at += 8) {
        if (Read32(m_pExtraTable, ZE_FONT_EXTRA_TABLE_HEADER + at) == c) {
            const uint64_t offset = uint64_t(Read32(m_pExtraTable, ZE_FONT_EXTRA_TABLE_HEADER + at + 4));
            return Bounded(m_pExtraBlock, m_uExtraBlockSize, offset + ZE_FONT_GLYPH_BIAS, glyph_bytes);
        }
    }
    return nullptr;
}

// Writes only to the image in memory; the glyph reaches the texture with the next UploadGlyphs.
// Every refusal comes before the first texel is written, and FindOrRender relies on that.
int ZeFont::RenderGlyph(int32_t cell, uint16_t code, uint16_t key) {
    if (!m_pCacheImage || cell < 0 || cell >= ZE_FONT_CELL_COUNT) {
        return 0;
    }
    const uint8_t* glyph = FindGlyphData(code, key);
    if (!glyph) {
        return 0;
    }
    const int32_t c = m_iCacheCell;
    const int32_t stride = 8 * c;
    const int32_t left = CellColumn(cell) * c;
    const int32_t top = CellRow(cell) * c;
    // A glyph larger than the cells (a hashed font loaded after the cache was made) is cut.
    const int32_t columns = m_iGlyphWidth < c ? m_iGlyphWidth : c;
    const int32_t rows = m_iGlyphHeight < c ? m_iGlyphHeight : c;
    uint8_t* texels = m_pCacheImage + kDdsHeaderBytes;
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; column += 2) {
            // Columns are handled in pairs, so a glyph of odd width also blanks the column to its
            // right if the cell has one: a glyph 23 wide in a cell of 32 clears column 23 too.
            for (int32_t k = 0; k < 2 && column + k < c; ++k) {
                const size_t at = size_t(top + row) * stride + left + column + k;
                // The cell may still show an earlier glyph, and the alpha formats write no
                // invisible pixels, so each texel is blanked before it is drawn.
                PutTexel(texels, at, kBlankTexel);
                if (column + k >= columns) {
                    continue;
                }
                bool write = false;
                const uint16_t texel =
                    DecodePixel(m_iGlyphFormat, glyph, size_t(row) * m_iGlyphWidth + column + k, &write);
                if (write) {
                    PutTexel(texels, at, texel);
                }
            }
        }
    }
    return 1;
}

void ZeFont::SetColorIndex(int32_t index) {
    // An index outside 0 to 15 selects entry 0, which is black.
    m_iColorIndex = index >= 0 && index <= 15 ? index : 0;
}

// Modes 1 to 3 are quarter turns applied in DrawQuad; any other value leaves the quads unturned.
// The setting stays in force until it is changed.
void ZeFont::SetRotation(int32_t mode, float cx, float cy) {
    m_iRotation = mode;
    m_fRotationX = cx;
    m_fRotationY = cy;
}

int32_t ZeFont::GetCharWidth(int32_t code) const {
    // Codes without a table entry, and fonts without a width table, get the fixed cell width.
    const int32_t last = IsFullSet() ? 255 : 127;
    if (m_pWidths && code >= 32 && code <= last) {
        return m_pWidths[code - 32];
    }
    return m_iCellWidth;
}

uint32_t ZeFont::MixColor(uint32_t color) const {
    const uint32_t palette = kPalette[m_iColorIndex & 15];
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Each channel scaled by the palette's in 8.8 fixed point (255 counts as 1.0).
        const uint32_t a = (color >> shift) & 0xFF;
        const uint32_t b = (palette >> shift) & 0xFF;
        // Adding 1 makes 255 an exact 1.0: 255 * 256 >> 8 stays 255, while 200 scaled by 0x77
        // gives 200 * 120 >> 8 = 93.
        result |= ((a * (b + 1)) >> 8) << shift;
    }
    return result;
}

// Opens no pass itself: DrawQuad does so with the first quad, so text that draws nothing costs no
// pass. It does not close an open one either, so every run of text must finish with EndText.
void ZeFont::BeginText() {
    m_iOpenTexture = -1;
}

void ZeFont::EndText() {
    if (m_iOpenTexture >= 0) {
        ZeShaderPassEnd();
    }
    m_iOpenTexture = -1;
}

int ZeFont::DrawQuad(int32_t texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                     float v1, float z, uint32_t color) {
    ZeTextureSurface* surface = texture == 0 ? m_pSingleSurface : m_pCacheSurface;
    if (!surface) {
        return 0;
    }
    // The open pass is bound to one texture: -1 is none, 0 the single-byte texture, 1 the glyph
    // cache. Consecutive quads with the same texture share a pass, so mixing the two kinds of
    // character costs a pass at each change.
    if (texture != m_iOpenTexture) {
        if (m_iOpenTexture >= 0) {
            ZeShaderPassEnd();
        }
        // Reset before the new pass is tried, so that after a failure EndText does not end a pass
        // that was never begun.
        m_iOpenTexture = -1;
        if (!ZeShaderPassBegin()) {
            return 0;
        }
        m_iOpenTexture = texture;
        ZeShaderPassSetShadeMode(3);
        ZeShaderPassSetSurface(surface);
        ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 1);
    }
    const uint32_t mixed = MixColor(color);
    ZePrimVertexTC quad[4] = {
        {x0, y0, z, u0, v0, mixed},
        {x0, y1, z, u0, v1, mixed},
        {x1, y0, z, u1, v0, mixed},
        {x1, y1, z, u1, v1, mixed},
    };
    const float cx = m_fRotationX;
    const float cy = m_fRotationY;
    for (ZePrimVertexTC& vertex : quad) {
        // Both coordinates are saved first, because each turned one depends on the old values of
        // both.
        const float x = vertex.x;
        const float y = vertex.y;
        switch (m_iRotation) {
        case 1:
            // With the centre at 100, 50, the point 110, 50 goes to 100, 60; mode 3 takes it to
            // 100, 40. All quads turn about the same centre, so a line of text turns as a whole.
            vertex.x = cx + cy - y;
            vertex.y = x - cx + cy;
            break;
        case 2:
            vertex.x = 2.0f * cx - x;
            vertex.y = 2.0f * cy - y;
            break;
        case 3:
            vertex.x = y - cy + cx;
            vertex.y = cy + cx - x;
            break;
        default:
            break;
        }
    }
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    return ZeShaderPassAddTexturedPrims(quad, 4, 4, &identity);
}

int ZeFont::DrawChar(int32_t code, float x, float y, float z, uint32_t color, float scale_x, float scale_y) {
    const int32_t last = IsFullSet() ? 255 : 127;
    // Code 32, the space, draws nothing and gives 0 like a failure, so the caller has to advance
    // by GetCharWidth on its own.
    if (!m_pSingleSurface || code <= 32 || code > last) {
        return 0;
    }
    const float w = float(m_iCellWidth);
    const float h = float(m_iCellHeight);
    if (m_pWidths) {
        // Widths and a finished single-byte texture together imply that the rectangles exist,
        // since the texture build fails without them.
        const float* rect = m_pRects[code - 32];
        return DrawQuad(0, x, y, x + float(m_pWidths[code - 32]) * scale_x, y + h * scale_y, rect[0], rect[1],
                        rect[2], rect[3], z, color);
    }
    const float tw = float(m_iTexWidth);
    const float th = float(m_iTexHeight);
    // Code 65 is column 1, row 2, where BuildSingleTexture put character 33. Masking the code
    // itself works because 32 is a multiple of 16.
    const float u0 = w * float(code & 15) / tw;
    const float v0 = h * float((code - 32) >> 4) / th;
    return DrawQuad(0, x, y, x + w * scale_x, y + h * scale_y, u0, v0, u0 + w / tw, v0 + h / th, z, color);
}

int32_t ZeFont::CacheGlyph(uint16_t code) {
    return FindOrRender(code, ZE_FONT_KEY_DOUBLE);
}

int32_t ZeFont::CacheHashedGlyph(uint16_t code) {
    // This code gets no cell, and callers see the same -1 as for a missing glyph.
    if (code == 0x3000) {
        return -1;
    }
    return FindOrRender(code, ZE_FONT_KEY_HASHED);
}

int ZeFont::DrawCached(uint16_t code, uint16_t key, int32_t left, int32_t width, float x, float y, float z,
                       uint32_t color, float scale_x, float scale_y) {
    // Only looks the glyph up, so it must have been cached beforehand, and drawing it does not
    // keep its cell from reuse.
    const int32_t cell = Find(code, key);
    if (cell < 0 || !m_pCacheSurface) {
        return 0;
    }
    const float c = float(m_iCacheCell);
    const float cx = float(CellColumn(cell)) * c;
    const float cy = float(CellRow(cell)) * c;
    const float gh = float(m_iGlyphHeight);
    // Left and width choose a vertical slice of the glyph, so side margins can be left out. For
    // cell 11 with cells of 32, a slice from 0 of width 24 runs from u = 96 / 256 to 120 / 256.
    return DrawQuad(1, x, y, x + float(width) * scale_x, y + gh * scale_y, (float(left) + cx) / (8.0f * c),
                    cy / (16.0f * c), (float(left + width) + cx) / (8.0f * c), (gh + cy) / (16.0f * c), z,
                    color);
}

int ZeFont::DrawGlyph(uint16_t code, int32_t left, int32_t width, float x, float y, float z, uint32_t color,
                      float scale_x, float scale_y) {
    return DrawCached(code, ZE_FONT_KEY_DOUBLE, left, width, x, y, z, color, scale_x, scale_y);
}

int ZeFont::DrawHashedGlyph(uint16_t code, int32_t left, int32_t width, float x, float y, float z,
                            uint32_t color, float scale_x, float scale_y) {
    return DrawCached(code, ZE_FONT_KEY_HASHED, left, width, x, y, z, color, scale_x, scale_y);
}

// Reloads the whole cache image, header included, and only when a glyph was rendered in this
// frame. Glyphs cached after this call are not in the texture until the next upload.
int ZeFont::UploadGlyphs() {
    if (!HasChanged() || !m_pCacheSurface || !m_pCacheSurface->GetUnit()) {
        return 0;
    }
    return m_pCacheSurface->GetUnit()->Reload(&m_pCacheSurface->m_Info, m_pCacheImage, m_uCacheImageSize);
}

// ---- the program-wide font ------------------------------------------------------------------

ZeFont* ZeFontCreate(const void* single_data, size_t single_size, const void* double_data, size_t double_size,
                     const void* extra_block, size_t extra_block_size, const void* extra_table,
                     size_t extra_table_size, const void* width_table, size_t width_table_size) {
    // A second call returns the existing font and ignores its arguments, even if that font failed
    // to build; ZeFontDestroy or ZeFontReset must come first to make another.
    if (g_created_font) {
        return g_created_font;
    }
    auto* font = new (std::nothrow)
        ZeFont(single_data, single_size, double_data, double_size, extra_block, extra_block_size, extra_table,
               extra_table_size, width_table, width_table_size);
    if (!font) {
        return nullptr;
    }
    g_created_font = font;
    // A failed font is still returned, so callers must check IsReady; ZeFontGet keeps giving null
    // in that case.
    if (font->IsReady()) {
        g_current_font = font;
    }
    return font;
}

ZeFont* ZeFontGet() {
    return g_current_font;
}

void ZeFontDestroy() {
    ZeFont* font = g_created_font;
    g_created_font = nullptr;
    g_current_font = nullptr;
    delete font;
}

// Forgets the font without deleting it, so whoever still holds the pointer becomes responsible for
// it.
void ZeFontReset() {
    g_created_font = nullptr;
    g_current_font = nullptr;
}

int ZeFontLoadHashed(const void* glyph_block, size_t glyph_block_size, const void* table, size_t table_size) {
    if (!g_current_font) {
        return 0;
    }
    // The result says only that there is a current font; a refused table is reported through
    // ZeReportError.
    g_current_font->LoadHashedFont(glyph_block, glyph_block_size, table, table_size);
    return 1;
}

int ZeFontNextFrame() {
    if (!g_current_font) {
        return 0;
    }
    g_current_font->NextFrame();
    return 1;
}

int ZeFontUploadGlyphs() {
    if (!g_current_font) {
        return 0;
    }
    // As above, 1 means that a font was there, not that anything was sent.
    g_current_font->UploadGlyphs();
    return 1;
}

namespace {

// Shared answer of the calls below: each ignores its arguments, reports the error and returns 0.
int NotSupported() {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    return 0;
}

} // namespace

int ZeFontSetPage(int32_t) {
    return NotSupported();
}
int ZeFontGetPage() {
    return NotSupported();
}
int ZeFontSetShadow(int32_t) {
    return NotSupported();
}
int ZeFontSetOutline(int32_t) {
    return NotSupported();
}
// The 0 returned here is not a cell number, although Find uses 0 for the first cell. Working glyph
// caching goes through the font object, with CacheGlyph and DrawGlyph.
int ZeFontFindDouble(uint16_t) {
    return NotSupported();
}
int ZeFontFindOrRenderDouble(uint16_t) {
    return NotSupported();
}
int ZeFontDrawDouble(uint16_t, float, float) {
    return NotSupported();
}
int ZeFontCacheDouble(uint16_t) {
    return NotSupported();
}
int ZeFontUploadDouble() {
    return NotSupported();
}
int ZeFontReleaseDouble(uint16_t) {
    return NotSupported();
}
// Hashed glyphs are likewise served by the font object, through CacheHashedGlyph and
// DrawHashedGlyph.
int ZeFontFindHashed(uint16_t) {
    return NotSupported();
}
int ZeFontFindOrRenderHashed(uint16_t) {
    return NotSupported();
}
int ZeFontDrawHashed(uint16_t, float, float) {
    return NotSupported();
}
int ZeFontCacheHashed(uint16_t) {
    return NotSupported();
}
int ZeFontUploadHashed() {
    return NotSupported();
}
int ZeFontReleaseHashed(uint16_t) {
    return NotSupported();
}
