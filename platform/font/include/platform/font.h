// Font facility: renders single characters of an installed outline face into 8-bit coverage
// bitmaps at a pixel size, with the metrics needed to place them.
//
// Contract
// - Characters are given as Shift_JIS codes (code page 932): one byte, or lead << 8 | trail for a
//   two-byte character. A code that does not convert to exactly one character is refused.
// - kLatin is DejaVu Sans, kMono DejaVu Sans Mono, kJapanese an installed Japanese gothic face;
//   all are found through the system's font configuration, never by a fixed path.
// - A Font is used by one thread at a time; separate Fonts may be used from separate threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

enum class FontFace { kLatin, kJapanese, kMono };   // DejaVu Sans / a Japanese gothic face / DejaVu Sans Mono
enum class FontPitch { kDefault, kFixed, kVariable };
struct FontGlyph {                                  // 8-bit coverage, row-major, top row first, pitch == width
    int32_t width = 0, height = 0;                  // bitmap size in pixels (0 x 0 for a blank such as a space)
    int32_t left = 0, top = 0;                      // pen-to-bitmap offsets: left bearing, rows above the baseline
    int32_t advance = 0;                            // pen advance in pixels
    std::vector<uint8_t> coverage;
};
struct FontLineMetrics { int32_t ascent = 0, descent = 0, height = 0; };  // pixels, descent positive
class Font {
public:
    virtual ~Font() = default;
    // Renders one character given as a Shift_JIS code (one byte, or lead << 8 | trail): false when the code
    // does not convert or the face has no glyph for it.
    virtual bool RenderSjis(uint16_t code, FontGlyph* glyph) = 0;
    virtual FontLineMetrics LineMetrics() const = 0;
};
// Null when no face of that kind is installed or the size is not positive.
std::unique_ptr<Font> FontOpen(FontFace face, int32_t pixel_size);
// The face a text of that pitch draws its characters with: fixed pitch the monospace face,
// default and variable pitch the proportional one; two-byte characters the Japanese face in
// every pitch.
FontFace FontFaceForPitch(FontPitch pitch, bool two_byte);
// The face scaled so that its ascent plus descent (LineMetrics, whole pixels) is the largest
// that does not exceed `cell_height`. Null when no face of that kind is installed or the height
// is not positive.
std::unique_ptr<Font> FontOpenCell(FontFace face, int32_t cell_height);

} // namespace plat
