// Font images rendered with the platform's outline faces.
#include "common/lwk_font_dds.h"

#include "platform/font.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kDefaultHeight = 16;

bool IsLead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// One character of a measured text.
struct Character {
    // The lead byte is in the high half for two bytes: 0x82 0xA0 becomes 0x82A0. A single byte is
    // stored as it is.
    uint16_t code;
    uint8_t bytes;
    int32_t line;
};

// Splits the text into its characters and counts its lines: a line feed starts the next line, a
// tab is skipped, a lead byte takes the byte after it, and a lead byte just before the
// terminator ends the text.
int32_t Scan(const char* text, std::vector<Character>* out) {
    int32_t line = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
        if (*p == '\n') {
            ++line;
            ++p;
        } else if (*p == '\t') {
            ++p;
        } else if (IsLead(*p)) {
            if (p[1] == 0) {
                break;
            }
            out->push_back(Character{uint16_t(p[0] << 8 | p[1]), 2, line});
            p += 2;
        } else {
            out->push_back(Character{*p, 1, line});
            ++p;
        }
    }
    // One more than the line feeds passed: "A\nB" gives 2, and so does "A\n", whose last line is
    // empty.
    return line + 1;
}

uint32_t Texel(uint8_t coverage) {
    if (coverage == 0) {
        return 0;
    }
    if (coverage == 0xFF) {
        return 0xFFFFFFFFu;
    }
    // Colour stays white at partial coverage and only alpha varies: 0x80 gives 0x80FFFFFF.
    return uint32_t(coverage) << 24 | 0x00FFFFFFu;
}

} // namespace

LwkFontDDS::LwkFontDDS() : m_faceHeight{0, 0}, m_facePitch{-1, -1} {}

LwkFontDDS::~LwkFontDDS() = default;

plat::Font* LwkFontDDS::Face(bool japanese) {
    const int k = japanese ? 1 : 0;
    const int32_t height = m_height > 0 ? m_height : kDefaultHeight;
    // The two slots are cached apart, each with the height and pitch it was opened for. A face
    // that could not be opened stays null, so the next call tries again.
    if (!m_faces[k] || m_faceHeight[k] != height || m_facePitch[k] != m_pitch) {
        const plat::FontPitch pitch = m_pitch == 1   ? plat::FontPitch::kFixed
                                      : m_pitch == 2 ? plat::FontPitch::kVariable
                                                     : plat::FontPitch::kDefault;
        m_faces[k] = plat::FontOpenCell(plat::FontFaceForPitch(pitch, japanese), height);
        m_faceHeight[k] = height;
        m_facePitch[k] = m_pitch;
    }
    return m_faces[k].get();
}

// Works in two passes: the first measures the characters and so fixes the image size, the second
// draws into the allocated image. A failure between them goes through ClearLayout, so no partial
// result stays.
int LwkFontDDS::SetText(const char* text) {
    // Runs before the checks, so even a rejected text removes the previous layout and ready bit.
    ClearLayout();
    if ((GetFlags() & LWK_BASE_FAILED) != 0 || text == nullptr || text[0] == '\0') {
        return 0;
    }
    m_text = text;
    // Done on the object's own copy, before Scan, which knows only the line feed as a break.
    m_text.Replace("//", "\n");

    std::vector<Character> characters;
    const int32_t lineCount = Scan(m_text.GetText(), &characters);
    if (!AllocLayout(int32_t(characters.size()), lineCount)) {
        return 0;
    }
    const int32_t height = m_height > 0 ? m_height : kDefaultHeight;

    // Measure: every character is its advance wide and the font height high.
    std::vector<plat::FontGlyph> glyphs(characters.size());
    std::vector<bool> drawn(characters.size(), false);
    int32_t widest = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        const Character& c = characters[i];
        // Single bytes from 0xA1 up that Scan did not take as lead bytes, such as the half-width
        // range 0xA1 to 0xDF, need the Japanese face too.
        const bool japanese = c.bytes == 2 || c.code >= 0xA1;
        plat::Font* face = Face(japanese);
        if (face == nullptr) {
            ClearLayout();
            return 0;
        }
        int32_t advance = 0;
        // Without a glyph the advance depends on the code: at height 16 a two-byte character takes
        // 16 pixels and a single byte 8, while a control code below 0x20 takes 0.
        if (face->RenderSjis(c.code, &glyphs[i])) {
            advance = glyphs[i].advance;
            drawn[i] = true;
        } else if (c.code >= 0x20) {
            // A character the face lacks keeps its place as a blank cell.
            advance = c.bytes == 2 ? height : height / 2;
        }
        m_pGlyphs[i] = LwkFontGlyph{float(advance), c.bytes};
        LwkFontLine& line = m_pLines[c.line];
        line.glyphCount += 1;
        line.width += float(advance);
        if (int32_t(line.width) > widest) {
            widest = int32_t(line.width);
        }
    }
    for (int32_t l = 0; l < lineCount; ++l) {
        m_pLines[l].height = float(height);
    }

    // The product is formed in 64 bits because it can exceed int32_t. AllocImage then applies its
    // own limit: at height 36, 227 lines make 8172 rows and fit, 228 make 8208 and fail.
    const int64_t imageHeight = int64_t(height) * lineCount;
    uint32_t* pixels = imageHeight <= 0x7FFFFFFF ? AllocImage(widest, int32_t(imageHeight)) : nullptr;
    // A text of line feeds alone also ends here, since its widest line is 0.
    if (pixels == nullptr) {
        ClearLayout();
        return 0;
    }

    // Draw each line from the top on its baseline.
    int32_t line = -1;
    int32_t pen = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        if (characters[i].line != line) {
            line = characters[i].line;
            pen = 0;
        }
        if (drawn[i]) {
            const plat::FontGlyph& g = glyphs[i];
            const bool japanese = characters[i].bytes == 2 || characters[i].code >= 0xA1;
            const int32_t baseline = line * height + Face(japanese)->LineMetrics().ascent;
            for (int32_t row = 0; row < g.height; ++row) {
                const int32_t y = baseline - g.top + row;
                // Rows outside the line's own band are dropped, so a tall glyph cannot mark the
                // lines above or below.
                if (y < line * height || y >= (line + 1) * height) {
                    continue;
                }
                for (int32_t col = 0; col < g.width; ++col) {
                    const int32_t x = pen + g.left + col;
                    if (x < 0 || x >= m_imageWidth) {
                        continue;
                    }
                    const uint8_t c = g.coverage[size_t(row) * size_t(g.width) + size_t(col)];
                    uint32_t& texel = pixels[size_t(y) * size_t(m_imageWidth) + size_t(x)];
                    // Overlapping neighbours keep the stronger coverage.
                    if (c > (texel >> 24)) {
                        texel = Texel(c);
                    }
                }
            }
        }
        // Blank cells move the pen as well, which keeps the drawing in step with the recorded
        // advances.
        pen += int32_t(m_pGlyphs[i].advance);
    }
    AddFlags(LWK_FONT_READY);
    return 1;
}

LwkFontBase* LwkCreateFontDDS() {
    return new LwkFontDDS();
}
