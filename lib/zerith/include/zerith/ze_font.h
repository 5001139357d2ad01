// Bitmap fonts: a single-byte font (codes 33-127, or 33-255) rasterised once into a texture, a
// double-byte Shift_JIS font whose glyphs are found by code range (plus an optional table of extra
// glyphs), and a hashed font whose glyphs are found through a bucket table by any 16-bit code.
// Double-byte and hashed glyphs are drawn through a glyph cache of 128 cells in one texture,
// filled on demand and reused by age (ZeFontRegister). Every character is one textured quad of a
// shader pass.
//
// - Font data are given with their byte sizes and read in place: the caller keeps every source
//   alive as long as the font (the hashed bucket array and entries are copied). Every header,
//   table and glyph read is bounded by its source's size: a source too short for its header, or a
//   table whose counts, indices or offsets pass its data, is refused; a glyph that would pass its
//   source counts as missing.
// - Per frame the owner caches the glyphs of its text (CacheGlyph, CacheHashedGlyph), draws,
//   calls UploadGlyphs and then NextFrame. A glyph rendered into a cell reaches the screen only
//   after the next upload. A cell used in this frame or the previous one is never reused.
//
// Main thread only: the program-wide font and the open text pass are library-wide state.
#pragma once

#include "oxmere/ox_base.h"

#include <cstddef>
#include <cstdint>

class ZeTextureSurface;

// Glyph pixel formats (the format word of every font header).
enum : int32_t {
    ZE_FONT_FORMAT_1BIT = 2,  // 1 bit, alpha 0 or 15
    ZE_FONT_FORMAT_2BIT = 4,  // 2 bits, alpha 0, 5, 10, 15
    ZE_FONT_FORMAT_3BIT = 8,  // a nibble of which the low 3 bits give alpha 0, 3, 5, ... 15
    ZE_FONT_FORMAT_4BIT = 16, // a nibble, the alpha itself
    ZE_FONT_FORMAT_LA2 = 5,   // a nibble: upper 2 bits luminance, lower 2 bits alpha
    ZE_FONT_FORMAT_LA4 = 17,  // a byte: low nibble luminance, high nibble alpha
};

// Lookup keys of the glyph cache.
enum : uint16_t {
    ZE_FONT_KEY_DOUBLE = 0, // the double-byte font and its extra glyph table
    ZE_FONT_KEY_HASHED = 1, // the hashed font
};

constexpr int32_t ZE_FONT_CELL_COUNT = 128;
constexpr int32_t ZE_FONT_BUCKET_COUNT = 32;
// Single-byte header: flag bit 1 selects the 224-character set (codes 32-255).
constexpr uint16_t ZE_FONT_FLAG_FULL_SET = 0x0002;
// The glyph of a table entry lies this many bytes past the entry's offset in its glyph block.
constexpr uint32_t ZE_FONT_GLYPH_BIAS = 16;
// Byte layout of the font data (little-endian words).
constexpr uint32_t ZE_FONT_HEADER_BYTES = 32;       // every glyph-bearing header; glyphs follow
constexpr uint32_t ZE_FONT_OFFSET_FLAGS = 14;       // 16 bits: the single-byte set flags
constexpr uint32_t ZE_FONT_OFFSET_HEIGHT = 16;      // 16 bits: cell or glyph height
constexpr uint32_t ZE_FONT_OFFSET_WIDTH = 18;       // 16 bits: cell or glyph width
constexpr uint32_t ZE_FONT_OFFSET_KANJI1 = 20;      // 32 bits: first kanji block (double-byte)
constexpr uint32_t ZE_FONT_OFFSET_KANJI2 = 24;      // 32 bits: second kanji block (double-byte)
constexpr uint32_t ZE_FONT_OFFSET_FORMAT = 28;      // 32 bits: pixel format
constexpr uint32_t ZE_FONT_EXTRA_TABLE_HEADER = 16; // extra table: word 1 the entry bytes, entries from 16
constexpr uint32_t ZE_FONT_HASH_TABLE_HEADER = 24;  // hashed table: bucket array, N, entry bytes at 8, 16, 20
constexpr uint32_t ZE_FONT_WIDTH_TABLE_HEADER = 12; // "ZFPR", a word not used, the offset of the widths
constexpr uint32_t ZE_FONT_TAG_ZFPR = 0x5A465052u;  // "ZFPR" read in file order

// Bytes of one glyph of `width` x `height` pixels in `format` (pixels packed across rows, the
// last byte padded); 0 for a format without glyphs.
size_t ZeFontGlyphBytes(int32_t format, int32_t width, int32_t height);

// The glyph cache's bookkeeping: 128 cells in 32 buckets (bucket = code & 31), each bucket's list
// ordered by last use, newest first.
class ZeFontRegister : public OxBase {
public:
    struct Cell {
        int32_t index; // 0-127: the cell's place in the cache texture
        uint16_t code;
        uint16_t key; // ZE_FONT_KEY_*
        Cell* next;
    };
    struct Bucket {
        Cell* head;
        Cell* this_frame; // the head at the last NextFrame
        Cell* last_frame; // the head at the NextFrame before it: it and the cells after it are old
    };

    // Bucket b holds cells 4b to 4b + 3 (codes 0); both markers at the head.
    ZeFontRegister();
    ~ZeFontRegister() override;
    ZeFontRegister(const ZeFontRegister&) = delete;
    ZeFontRegister& operator=(const ZeFontRegister&) = delete;

    // Slot 1: renders the glyph (code, key) into cell `cell`: 1, or 0 when there is no such glyph.
    virtual int RenderGlyph(int32_t cell, uint16_t code, uint16_t key) = 0;

    // The frame step: each bucket's last-frame marker takes its this-frame marker, the this-frame
    // marker the head; clears the changed flag.
    void NextFrame();
    // The cell index of (code, key), or -1.
    int32_t Find(uint16_t code, uint16_t key) const;
    // The cell index of (code, key), rendering the glyph into the oldest reusable cell when it is
    // not cached; -1 when no cell can be reused in this frame or the glyph does not exist.
    int32_t FindOrRender(uint16_t code, uint16_t key);
    // Cells in all buckets (128 while the lists are sound).
    int32_t CountCells() const;
    bool HasChanged() const { return m_bChanged != 0; }

    Cell m_Cells[ZE_FONT_CELL_COUNT];
    Bucket m_Buckets[ZE_FONT_BUCKET_COUNT];
    int32_t m_bChanged; // a glyph was rendered since the last frame step

private:
    void Unlink(Bucket* bucket, Cell* cell);
};

// One hashed-table entry.
struct ZeFontEntry {
    uint32_t code;
    uint32_t offset; // the glyph lies at offset + 16 in its glyph block
};

class ZeFont : public ZeFontRegister {
public:
    // Any source may be null (or of size 0): a single-byte font, a double-byte font, an extra glyph
    // block with its table, and a width table for the single-byte font. A source too short for its
    // header or whose table passes its size counts as absent (warning). Builds the single-byte
    // texture when single-byte data is given and the glyph cache when double-byte data or both
    // extra sources are given. Colour index 0; the font is ready (OX_BASE_READY) unless building
    // a texture failed (OX_BASE_FAILED then).
    ZeFont(const void* single_data = nullptr, size_t single_size = 0, const void* double_data = nullptr,
           size_t double_size = 0, const void* extra_block = nullptr, size_t extra_block_size = 0,
           const void* extra_table = nullptr, size_t extra_table_size = 0, const void* width_table = nullptr,
           size_t width_table_size = 0);
    // Releases both surfaces and frees every copy.
    ~ZeFont() override;

    int RenderGlyph(int32_t cell, uint16_t code, uint16_t key) override;

    // Replaces the hashed tables with copies of the bucket array and entries of `table` and takes
    // the glyph size and format from `glyph_block`: 1, or 0 (error reported, old tables kept) when
    // either source is too short for its header, N is 0, the bucket array or entries pass the
    // table, a bucket index passes the entries or a bucket's run has no end, or an entry's glyph
    // passes the glyph block. The owner calls BuildGlyphCache afterwards.
    int LoadHashedFont(const void* glyph_block, size_t glyph_block_size, const void* table,
                       size_t table_size);
    // Creates the glyph-cache image and surface: 1, or 0 when it exists already, the glyph size is
    // 0 or allocation fails.
    int BuildGlyphCache();

    // 0-15; anything else gives 0.
    void SetColorIndex(int32_t index);
    int32_t GetColorIndex() const { return m_iColorIndex; }
    // Rotation of every quad about (cx, cy): 0 none, 1 and 3 quarter turns, 2 half a turn.
    void SetRotation(int32_t mode, float cx, float cy);

    // The width byte of codes 32 up to the set's last code when a width table exists, else the
    // cell width.
    int32_t GetCharWidth(int32_t code) const;
    bool HasSingleByteFont() const { return m_pSingleSurface != nullptr; }
    bool HasWidthTable() const { return m_pWidths != nullptr; }
    bool IsFullSet() const { return (m_uSetFlags & ZE_FONT_FLAG_FULL_SET) != 0; }
    // Single-byte cell size.
    int32_t GetCellWidth() const { return m_iCellWidth; }
    int32_t GetCellHeight() const { return m_iCellHeight; }
    // Double-byte or hashed glyph size.
    int32_t GetGlyphWidth() const { return m_iGlyphWidth; }
    int32_t GetGlyphHeight() const { return m_iGlyphHeight; }
    // Single-byte texture size (0 x 0 without one) and glyph-cache cell size (0 without a cache).
    int32_t GetTextureWidth() const { return m_iTexWidth; }
    int32_t GetTextureHeight() const { return m_iTexHeight; }
    int32_t GetCacheCellSize() const { return m_iCacheCell; }
    ZeTextureSurface* GetSingleSurface() const { return m_pSingleSurface; }
    ZeTextureSurface* GetCacheSurface() const { return m_pCacheSurface; }
    // The glyph-cache image: a DDS file in memory, its texels 16-bit alpha-luminance (null
    // without a cache).
    const uint8_t* GetCacheImage() const { return m_pCacheImage; }
    size_t GetCacheImageSize() const { return m_uCacheImageSize; }

    // Starts a batch of text: forgets the open text pass (the caller's pass state is not touched).
    void BeginText();
    // One single-byte character at (x, y, z): nothing without the single-byte texture or for codes
    // up to 32 (and 128-255 in the 96-character set). 1 when a quad was added.
    int DrawChar(int32_t code, float x, float y, float z, uint32_t color, float scale_x, float scale_y);
    // Makes sure a double-byte (key 0) or hashed (key 1) glyph is cached: its cell, or -1. Code
    // 0x3000 of the hashed font is skipped (-1).
    int32_t CacheGlyph(uint16_t code);
    int32_t CacheHashedGlyph(uint16_t code);
    // One cached glyph: columns left to left + width of its cell, drawn width x glyph height
    // scaled. Nothing when the glyph is not cached. 1 when a quad was added.
    int DrawGlyph(uint16_t code, int32_t left, int32_t width, float x, float y, float z, uint32_t color,
                  float scale_x, float scale_y);
    int DrawHashedGlyph(uint16_t code, int32_t left, int32_t width, float x, float y, float z, uint32_t color,
                        float scale_x, float scale_y);
    // Closes the open text pass.
    void EndText();
    // When cells changed, reloads the glyph-cache texture from the image: 1, or 0 when nothing
    // changed, there is no cache or the reload failed.
    int UploadGlyphs();

    // The caller's colour multiplied channel by channel with the palette entry of the colour index.
    uint32_t MixColor(uint32_t color) const;
    // A glyph of the double-byte sources (key 0) or hashed font (key 1): its pixels, or null when
    // there is none or it would pass its source.
    const uint8_t* FindGlyphData(uint16_t code, uint16_t key) const;

    // Sources (read in place) and their sizes.
    const uint8_t* m_pSingleData;
    size_t m_uSingleSize;
    const uint8_t* m_pDoubleData;
    size_t m_uDoubleSize;
    const uint8_t* m_pExtraBlock;
    size_t m_uExtraBlockSize;
    const uint8_t* m_pExtraTable;
    size_t m_uExtraTableSize;
    const uint8_t* m_pWidthTable;
    size_t m_uWidthTableSize;
    const uint8_t* m_pHashedBlock;
    size_t m_uHashedBlockSize;
    // Hashed tables (owned copies).
    uint32_t* m_pHashBuckets;
    ZeFontEntry* m_pHashEntries;
    uint32_t m_uHashBucketCount;
    uint32_t m_uHashEntryCount;

    int32_t m_iCellWidth; // single-byte font
    int32_t m_iCellHeight;
    uint16_t m_uSetFlags;
    int32_t m_iSingleFormat;
    int32_t m_iGlyphWidth; // double-byte or hashed font
    int32_t m_iGlyphHeight;
    int32_t m_iGlyphFormat;
    const uint8_t* m_pWidths; // one byte per character of the set, or null
    float (*m_pRects)[4];     // per-character uL, vT, uR, vB (with a width table), owned
    ZeTextureSurface* m_pSingleSurface;
    int32_t m_iTexWidth;
    int32_t m_iTexHeight;
    uint8_t* m_pCacheImage; // owned
    size_t m_uCacheImageSize;
    ZeTextureSurface* m_pCacheSurface;
    int32_t m_iCacheCell;
    int32_t m_iOpenTexture; // 0 single-byte, 1 glyph cache, -1 no open pass
    int32_t m_iColorIndex;
    int32_t m_iRotation;
    float m_fRotationX;
    float m_fRotationY;

private:
    void LoadSingle(const void* data, size_t size, const void* width_table, size_t width_size);
    void LoadDouble(const void* data, size_t size);
    void LoadExtra(const void* block, size_t block_size, const void* table, size_t table_size);
    int BuildSingleTexture();
    int DrawQuad(int32_t texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                 float v1, float z, uint32_t color);
    int DrawCached(uint16_t code, uint16_t key, int32_t left, int32_t width, float x, float y, float z,
                   uint32_t color, float scale_x, float scale_y);
};

// ---- the program-wide font ------------------------------------------------------------------

// The existing font when one was created, else a new one (null when allocation fails); it becomes
// the current font when it is ready.
ZeFont* ZeFontCreate(const void* single_data = nullptr, size_t single_size = 0,
                     const void* double_data = nullptr, size_t double_size = 0,
                     const void* extra_block = nullptr, size_t extra_block_size = 0,
                     const void* extra_table = nullptr, size_t extra_table_size = 0,
                     const void* width_table = nullptr, size_t width_table_size = 0);
// The current font, or null.
ZeFont* ZeFontGet();
// Deletes the created font and forgets both.
void ZeFontDestroy();
// Forgets both without deleting (library start).
void ZeFontReset();
// The member operations on the current font: 0 without one, else 1.
int ZeFontLoadHashed(const void* glyph_block, size_t glyph_block_size, const void* table, size_t table_size);
int ZeFontNextFrame();
int ZeFontUploadGlyphs();

// Entry points without behaviour of their own: each reports library error 119 at level 3 and
// answers 0.
int ZeFontSetPage(int32_t page);
int ZeFontGetPage();
int ZeFontSetShadow(int32_t on);
int ZeFontSetOutline(int32_t on);
int ZeFontFindDouble(uint16_t code);
int ZeFontFindOrRenderDouble(uint16_t code);
int ZeFontDrawDouble(uint16_t code, float x, float y);
int ZeFontCacheDouble(uint16_t code);
int ZeFontUploadDouble();
int ZeFontReleaseDouble(uint16_t code);
int ZeFontFindHashed(uint16_t code);
int ZeFontFindOrRenderHashed(uint16_t code);
int ZeFontDrawHashed(uint16_t code, float x, float y);
int ZeFontCacheHashed(uint16_t code);
int ZeFontUploadHashed();
int ZeFontReleaseHashed(uint16_t code);
