// The sample fonts of the data folder, rendered with the font facility and written with the
// rendering library's font writers: a single-byte font of codes 32-127 with its "ZFPR" width
// table, and a hashed font holding the Japanese characters of the sample messages.
#pragma once

#include <string>

namespace fsgen {

constexpr const char* kSampleFontFolder = "font";
constexpr const char* kSampleLatinFont = "latin.fnt";          // single-byte font
constexpr const char* kSampleLatinWidths = "latin.zfpr";       // its width table
constexpr const char* kSampleJapaneseGlyphs = "jp_sample.fnt"; // hashed font: glyph block
constexpr const char* kSampleJapaneseTable = "jp_sample.tbl";  // hashed font: bucket table
// The sample messages (UTF-16; the hashed font is keyed by these code units).
constexpr const char16_t* kSampleMessages[] = {u"クレジット", u"コインを入れてください"};

// Writes the sample fonts into `folder`; answers false and prints the reason when a face is
// missing, a character cannot be rendered or a file cannot be written.
bool WriteSampleFonts(const std::string& folder);

} // namespace fsgen
