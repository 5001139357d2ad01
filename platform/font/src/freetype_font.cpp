// FreeType backend of the font facility: faces found through fontconfig, characters converted
// from Shift_JIS through iconv's CP932 table.
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <string>

namespace plat {
namespace {

// A font file can hold several faces, as collections do; the index picks the one that was matched.
struct FaceLocation {
    std::string path;
    int index = 0;
};

// True when the pattern's language set covers `lang`.
bool CoversLanguage(FcPattern* font, const char* lang) {
    FcLangSet* langs = nullptr;
    // The language set belongs to the pattern and must not be destroyed here.
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch || !langs) {
        return false;
    }
    // Only an exact match counts; fontconfig's answer for the same language with a different
    // territory is refused.
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual;
}

// Asks fontconfig for the best match of `query`; accepted only when `accept` says the match is
// a face of the kind asked for (fontconfig always answers some face).
template <class Accept> bool Match(FcConfig* config, const char* query, Accept accept, FaceLocation* out) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(query));
    if (!pattern) {
        return false;
    }
    // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
    // rules first and then the defaults for what is still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!font) {
        return false;
    }
    bool found = false;
    // Points into the matched pattern, so the path is copied into the result before the pattern is
    // destroyed below.
    FcChar8* file = nullptr;
    if (result == FcResultMatch && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file &&
        accept(font)) {
        // Stays 0, the first face, when the pattern carries no index.
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        out->path = reinterpret_cast<const char*>(file);
        out->index = index;
        found = true;
    }
    FcPatternDestroy(font);
    return found;
}

// A face can list several family names, so each is tried until fontconfig has no more. The whole
// name must match: "DejaVu Sans Mono" is not taken for "DejaVu Sans". Without this check, a system
// lacking the face would yield whatever substitute fontconfig chose.
bool FindLatin(FcConfig* config, FaceLocation* out) {
    return Match(
        config, "DejaVu Sans:style=Book",
        [](FcPattern* font) {
            FcChar8* family = nullptr;
            for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
                if (std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") == 0) {
                    return true;
                }
            }
            return false;
        },
        out);
}

bool FindMono(FcConfig* config, FaceLocation* out) {
    return Match(
        config, "DejaVu Sans Mono:style=Book",
        [](FcPattern* font) {
            FcChar8* family = nullptr;
            for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
                if (std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans Mono") == 0) {
                    return true;
                }
            }
            return false;
        },
        out);
}

bool FindJapanese(FcConfig* config, FaceLocation* out) {
    // A fixed-pitch gothic face first: double-byte characters then fill whole cells.
    const char* const queries[] = {"monospace:lang=ja", "sans-serif:lang=ja"};
    // The proportional query runs only when the first gave no face that covers Japanese.
    for (const char* query : queries) {
        if (Match(
                config, query, [](FcPattern* font) { return CoversLanguage(font, "ja"); }, out)) {
            return true;
        }
    }
    return false;
}

// The face location of each kind, looked up once in a configuration of our own that is freed
// afterwards (the library's default configuration is never freed).
bool Locate(FontFace face, FaceLocation* out) {
    // Held during the search too, so a second thread asking meanwhile waits and then takes the
    // stored answer instead of loading the configuration again.
    static std::mutex mutex;
    static bool looked[3] = {false, false, false};
    static bool found[3] = {false, false, false};
    static FaceLocation locations[3];
    std::lock_guard<std::mutex> lock(mutex);
    const int k = face == FontFace::kJapanese ? 1 : face == FontFace::kMono ? 2 : 0;
    if (!looked[k]) {
        // Set before the search, so a failure is remembered as well: a face installed later is not
        // found until the process starts anew.
        looked[k] = true;
        if (FcConfig* config = FcInitLoadConfigAndFonts()) {
            found[k] = k == 1   ? FindJapanese(config, &locations[k])
                       : k == 2 ? FindMono(config, &locations[k])
                                : FindLatin(config, &locations[k]);
            // The locations hold their own copies of the path, so nothing refers to the
            // configuration any more.
            FcConfigDestroy(config);
        }
    }
    if (found[k]) {
        *out = locations[k];
    }
    return found[k];
}

// One open face with its own FreeType library and converter, so separate objects share no library
// state. Open must have succeeded before the other methods are used, since they reach into face_
// without checking it.
class FreeTypeFont final : public Font {
public:
    FreeTypeFont() = default;
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    // Also cleans up after an Open that stopped halfway, by testing each handle. The face goes
    // before the library, because FT_Done_FreeType releases the faces still open in it and would
    // leave face_ dangling.
    ~FreeTypeFont() override {
        if (converter_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(converter_);
        }
        if (face_) {
            FT_Done_Face(face_);
        }
        if (library_) {
            FT_Done_FreeType(library_);
        }
    }

    // Stops at the first step that fails and leaves the release to the destructor, so a failed
    // handle is put back to null. UTF-32LE names its byte order, which keeps a byte order mark out
    // of the output and lets Convert join the bytes in a fixed order.
    bool Open(const FaceLocation& location, int32_t pixel_size) {
        converter_ = iconv_open("UTF-32LE", "CP932");
        if (converter_ == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return false;
        }
        if (FT_New_Face(library_, location.path.c_str(), location.index, &face_) != 0) {
            face_ = nullptr;
            return false;
        }
        // A width of 0 means the same as the height.
        if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixel_size)) != 0) {
            return false;
        }
        return true;
    }

    // Sizes the face by its cell (ascender minus descender): the largest request in 1/64 pixel
    // whose rounded ascent plus descent does not exceed the height.
    bool SizeByCell(int32_t cell_height) {
        // A face made only of bitmaps has fixed sizes and cannot be fitted by a search.
        if (!FT_IS_SCALABLE(face_)) {
            return false;
        }
        const long target = long(cell_height);
        long low = 1;
        // The upper bound is twice the cell height in 1/64 pixel. For a height of 16 the range is
        // 1 to 2048, and the first try is 1024, exactly 16 pixels; if that fits, the search goes
        // on above it, as rounding may leave room for a little more.
        long high = long(cell_height) * 64 * 2;
        long best = 0;
        while (low <= high) {
            const long mid = low + (high - low) / 2;
            // Each try really resizes the face, because LineMetrics reads the metrics of the
            // current size. The halving relies on ascent plus descent not shrinking as the request
            // grows.
            FT_Size_RequestRec request{};
            request.type = FT_SIZE_REQUEST_TYPE_CELL;
            request.height = mid;
            if (FT_Request_Size(face_, &request) != 0) {
                return false;
            }
            const FontLineMetrics m = LineMetrics();
            if (long(m.ascent) + long(m.descent) <= target) {
                best = mid;
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        // Not even the smallest requests fitted the cell.
        if (best == 0) {
            return false;
        }
        // The last size tried may have been one that was too large, so the best one is requested
        // again.
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        request.height = best;
        return FT_Request_Size(face_, &request) == 0;
    }

    bool RenderSjis(uint16_t code, FontGlyph* glyph) override {
        if (!glyph) {
            return false;
        }
        uint32_t character = 0;
        if (!Convert(code, &character)) {
            return false;
        }
        const FT_UInt index = FT_Get_Char_Index(face_, character);
        // Index 0 is the face's glyph for missing characters; drawing it would show a box instead
        // of reporting failure.
        if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            return false;
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // The pixel mode matters only when there are pixels, so a blank such as a space passes
        // whatever its mode.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows != 0 && bitmap.width != 0) {
            return false;
        }
        // Filled aside and moved out at the end, so a false return leaves the caller's glyph
        // unchanged.
        FontGlyph out;
        // FreeType gives the advance in 1/64 pixel; adding 32 before the shift rounds to the
        // nearest pixel: 600 (9.375 pixels) gives 632 >> 6 = 9.
        out.advance = int32_t((slot->advance.x + 32) >> 6);
        if (bitmap.rows != 0 && bitmap.width != 0) {
            out.width = int32_t(bitmap.width);
            out.height = int32_t(bitmap.rows);
            out.left = slot->bitmap_left;
            out.top = slot->bitmap_top;
            out.coverage.resize(size_t(out.width) * size_t(out.height));
            for (int32_t row = 0; row < out.height; ++row) {
                // The pitch is negative for a bitmap stored from the bottom; row 0 is the top either way.
                const unsigned char* source =
                    bitmap.pitch >= 0 ? bitmap.buffer + ptrdiff_t(row) * bitmap.pitch
                                      : bitmap.buffer + ptrdiff_t(out.height - 1 - row) * -bitmap.pitch;
                // Copies only the visible width, so padding at the end of a FreeType row does not
                // reach the coverage.
                std::memcpy(out.coverage.data() + size_t(row) * size_t(out.width), source, size_t(out.width));
            }
        }
        *glyph = std::move(out);
        return true;
    }

    // Rounds as the advance does. FreeType's descender is negative below the baseline, so it is
    // negated first: -240 becomes 272 >> 6 = 4 pixels.
    FontLineMetrics LineMetrics() const override {
        const FT_Size_Metrics& metrics = face_->size->metrics;
        FontLineMetrics out;
        out.ascent = int32_t((metrics.ascender + 32) >> 6);
        out.descent = int32_t((-metrics.descender + 32) >> 6);
        out.height = int32_t((metrics.height + 32) >> 6);
        return out;
    }

private:
    // One Shift_JIS character to one code point; false for anything else.
    bool Convert(uint16_t code, uint32_t* character) {
        char bytes[2];
        size_t length = 0;
        // 0x41 goes in as one byte, 0x82A0 as 0x82 followed by 0xA0.
        if (code > 0xFF) {
            bytes[0] = char(code >> 8);
            bytes[1] = char(code & 0xFF);
            length = 2;
        } else {
            bytes[0] = char(code);
            length = 1;
        }
        // Puts the converter back into its initial state, so an earlier code that failed cannot
        // affect this one.
        iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        char* in = bytes;
        size_t in_left = length;
        unsigned char converted[8];
        char* out = reinterpret_cast<char*>(converted);
        size_t out_left = sizeof converted;
        const size_t result = iconv(converter_, &in, &in_left, &out, &out_left);
        // One code point is exactly four bytes. The buffer has room for two, so a result of two
        // characters shows up as 8 bytes and is refused. A lead byte on its own is incomplete
        // input and fails in iconv itself. For 0x82A0 the bytes are 42 30 00 00, joined from the
        // lowest up to 0x3042.
        if (result == size_t(-1) || in_left != 0 || sizeof converted - out_left != 4) {
            return false;
        }
        *character = uint32_t(converted[0]) | uint32_t(converted[1]) << 8 | uint32_t(converted[2]) << 16 |
                     uint32_t(converted[3]) << 24;
        return true;
    }

    // iconv_open reports failure as -1, not null, so that value marks a converter that is not
    // open.
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

} // namespace

std::unique_ptr<Font> FontOpen(FontFace face, int32_t pixel_size) {
    if (pixel_size <= 0) {
        return nullptr;
    }
    FaceLocation location;
    if (!Locate(face, &location)) {
        return nullptr;
    }
    auto font = std::make_unique<FreeTypeFont>();
    if (!font->Open(location, pixel_size)) {
        return nullptr;
    }
    return font;
}

// The width of the character decides before the pitch does, so fixed pitch still draws two-byte
// characters with the Japanese face.
FontFace FontFaceForPitch(FontPitch pitch, bool two_byte) {
    if (two_byte) {
        return FontFace::kJapanese;
    }
    return pitch == FontPitch::kFixed ? FontFace::kMono : FontFace::kLatin;
}

std::unique_ptr<Font> FontOpenCell(FontFace face, int32_t cell_height) {
    // Heights past this are no text size; they would only make the search overflow.
    if (cell_height <= 0 || cell_height > 100000) {
        return nullptr;
    }
    FaceLocation location;
    if (!Locate(face, &location)) {
        return nullptr;
    }
    auto font = std::make_unique<FreeTypeFont>();
    // Open has to come first, as it loads the face; the pixel size it sets is only a starting
    // point that SizeByCell replaces. On failure the unique_ptr releases whatever was opened.
    if (!font->Open(location, cell_height) || !font->SizeByCell(cell_height)) {
        return nullptr;
    }
    return font;
}

} // namespace plat
