// The framework's font implementation for the render environment's font server: a whole text
// rendered once with the platform's outline faces into a 32-bit DDS image held in memory, with
// per-character advances and per-line sizes (LwkFontBase).
//
// Measures: a character's extent is its advance in whole pixels by the font height, so every
// line is exactly the font height high (a height of 0 or less counts as 16). Pitch 1 draws with
// the fixed-pitch face, 0 and 2 with the proportional one; two-byte and half-width characters
// with the Japanese face. Lines are drawn left-aligned from the top, line i at i x height, on
// the face's baseline; tabs are skipped. Texels are 0 on the background, 0xFFFFFFFF at full
// coverage and white with the coverage as alpha between.
//
// A lead byte whose second byte would be the terminator ends the text there. Not thread safe.
#pragma once

#include "common/lwk_font.h"
#include "common/lwk_font_server.h"

#include <memory>

namespace plat {
class Font;
}

class LwkFontDDS : public LwkFontBase {
public:
    LwkFontDDS();
    ~LwkFontDDS() override;
    LwkFontDDS(const LwkFontDDS&) = delete;
    LwkFontDDS& operator=(const LwkFontDDS&) = delete;

    // 1 when the text was measured and its image built (the ready bit set). 0, with no records,
    // no image and the ready bit clear, for a failed object, a null or empty text, a text
    // without anything to draw, a missing face or a failed allocation.
    int SetText(const char* text) override;

private:
    // The face of the current height and pitch for one- or two-byte characters; null when none
    // is installed. Opened once per height and pitch.
    plat::Font* Face(bool japanese);

    std::unique_ptr<plat::Font> m_faces[2];
    int32_t m_faceHeight[2];
    int32_t m_facePitch[2];
};

// A new LwkFontDDS on the object heap, or null when it cannot be allocated.
LwkFontBase* LwkCreateFontDDS();
