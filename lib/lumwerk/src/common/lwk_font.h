// Fonts of the framework's text: LwkFontBase is a font implementation (it renders a whole text
// once into an uncompressed 32-bit image with per-character advances and per-line sizes);
// LwkFont is the object its users hold, made by font id through the current environment's font
// server.
//
// Texts are Shift_JIS: a byte 0x81 to 0x9F or 0xE0 to 0xFC starts a two-byte character; "//"
// breaks the line. Not thread safe.
#pragma once

#include "common/lw_string.h"
#include "common/lwk_base.h"

#include <cstdint>

// One drawn character.
struct LwkFontGlyph {
    float advance;     // pixels
    uint8_t byteCount; // 1 or 2
};

// One line of the rendered text.
struct LwkFontLine {
    int32_t glyphCount;
    float width;  // pixels: the sum of the advances
    float height; // pixels: the tallest character; the font height for an empty line
};

// Flag bit of LwkFontBase: the last text was rendered.
enum : uint16_t {
    LWK_FONT_READY = 0x0004,
};

// Bytes in front of the pixels of a font image: "DDS " and its 124-byte header.
constexpr uint32_t LWK_FONT_IMAGE_HEADER = 128;

// Tag "FONT". The glyph and line records and the image come from the work heap and belong to
// the implementation.
class LwkFontBase : public LwkBase {
public:
    LwkFontBase();
    // Frees the image, the glyph records and the line records.
    ~LwkFontBase() override;
    LwkFontBase(const LwkFontBase&) = delete;
    LwkFontBase& operator=(const LwkFontBase&) = delete;

    // Renders the text; 1 when the image was built (ready bit set), else 0.
    virtual int SetText(const char* text) = 0;

    // Null when the index is not below the count.
    const LwkFontGlyph* GetGlyph(int32_t index) const;
    const LwkFontLine* GetLine(int32_t index) const;

    const LwString& GetText() const { return m_text; }
    int32_t GetHeight() const { return m_height; }
    void SetHeight(int32_t height) { m_height = height; }
    int32_t GetPitch() const { return m_pitch; }
    void SetPitch(int32_t pitch) { m_pitch = pitch; }
    int32_t GetGlyphCount() const { return m_glyphCount; }
    int32_t GetLineCount() const { return m_lineCount; }
    // The image: "DDS ", its header, then image height rows of image width 0xAARRGGBB pixels.
    const void* GetImage() const { return m_pImage; }
    int32_t GetImageSize() const { return m_imageSize; }
    int32_t GetImageWidth() const { return m_imageWidth; }
    int32_t GetImageHeight() const { return m_imageHeight; }
    bool IsReady() const { return (GetFlags() & LWK_FONT_READY) != 0; }

protected:
    // Frees the records and the image, clears the counts, sizes and the ready bit.
    void ClearLayout();
    // Replaces the records by `glyphs` and `lines` zeroed records; false (nothing kept) when
    // either cannot be allocated.
    bool AllocLayout(int32_t glyphs, int32_t lines);
    // Replaces the image by one of width x height transparent black pixels with its header;
    // the pixels, or null (no image) for a size of 0 or a failed allocation.
    uint32_t* AllocImage(int32_t width, int32_t height);

    LwString m_text;
    LwkFontGlyph* m_pGlyphs;
    LwkFontLine* m_pLines;
    int32_t m_height;
    int32_t m_pitch;
    int32_t m_glyphCount;
    int32_t m_lineCount;
    void* m_pImage;
    int32_t m_imageSize;
    int32_t m_imageWidth;
    int32_t m_imageHeight;
};

// Keeps the tag "BASE".
class LwkFont : public LwkBase {
public:
    // The implementation comes from the factory the current environment's font server keeps for
    // the id; without environment, server, factory or a made implementation the font is failed.
    explicit LwkFont(int32_t id);
    // Deletes the implementation.
    ~LwkFont() override;
    LwkFont(const LwkFont&) = delete;
    LwkFont& operator=(const LwkFont&) = delete;

    // The implementation's answer; 0 without one.
    int SetText(const char* text);
    // Null without implementation or out of range.
    const LwkFontGlyph* GetGlyph(int32_t index) const;
    const LwkFontLine* GetLine(int32_t index) const;

    // Null for a failed font.
    LwkFontBase* GetImpl() const { return m_pImpl; }

private:
    LwkFontBase* m_pImpl;
};
