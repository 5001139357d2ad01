// The built-in bitmap font.
#include "common/lwk_basic_font.h"

#include "common/lwk_base.h"
#include "common/lwk_chunk.h"
#include "common/lwk_heap.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_texture_state.h"

#include "platform/os.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr int kSheets = 4;
// Counts the terminator too. LwkBasicFontPrintBox uses the same size for its line buffer, which
// fits because a line is a part of the text.
constexpr size_t kTextSize = 1024;
constexpr uint32_t kFormatPT = 1;

bool IsNarrow(uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}

} // namespace

// Tag "LWBF" once fully built.
class LwkBasicFont : public LwkBase {
public:
    // The tag is set as the last step, so a font that returns early because an object is missing
    // or failed stays untagged and IsBuilt answers false. The arrays start out zeroed, which
    // leaves null in the slots the loop did not reach; the destructor and Draw rely on that.
    LwkBasicFont(LwTextureList* const (&sheets)[kSheets], const LwkChunkHeader* widthChunk);
    ~LwkBasicFont() override;
    LwkBasicFont(const LwkBasicFont&) = delete;
    LwkBasicFont& operator=(const LwkBasicFont&) = delete;

    bool IsBuilt() const { return GetTag() == LWK_TAG('L', 'W', 'B', 'F'); }
    void Draw(const char* text, float x, float y);
    int QuadOf(uint16_t code, float x, float y, LwkBasicFontQuad* out) const;

    // Borrowed from the caller and not deleted here, unlike the states and primitives below, which
    // the font owns.
    LwTextureList* m_sheets[kSheets];
    LwkTextureState* m_states[kSheets];
    LwkDynamicPrimitive* m_primitives[kSheets];
    // Scratch of one Draw call: the number of quads per sheet, and below it their buffers, which
    // are null again when Draw returns.
    int32_t m_counts[kSheets];
    LwkBasicFontQuad* m_quads[kSheets];
    float m_spacing;
    // Shifts one-byte characters in y against the pen; two-byte quads start at the pen itself.
    float m_narrowOffsetY;
    float m_narrowWidth;
    float m_narrowHeight;
    float m_wideWidth;
    float m_wideHeight;
    float m_depth;
    uint32_t m_colour;
    // Own copy of the 96 widths, indexed by character minus 0x20. Null when no usable chunk came
    // or memory ran out; one-byte characters then start at the pen.
    uint8_t* m_widths;

private:
    void SetNarrowQuad(uint8_t c, float x, float y, LwkBasicFontQuad* q) const;
    int SetWideQuad(uint16_t code, float x, float y, LwkBasicFontQuad* q) const;
};

namespace {

// Set by the constructor and cleared by the destructor, so the create function does not store the
// pointer itself.
LwkBasicFont* g_font = nullptr;

void* WorkAlloc(size_t bytes) {
    return LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(bytes) : nullptr;
}

// Takes null, so the destructor and Draw can hand over blocks that were never allocated.
void WorkFree(void* p) {
    if (p != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(p);
    }
}

// Walks the characters of a text: f (code, bytes) for each, a code above 0xFF for two bytes.
template <typename F> void ForEachCode(const char* text, F f) {
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
        if (IsNarrow(*p)) {
            f(uint16_t(*p), 1);
            ++p;
        } else if (p[1] == 0) {
            // A first byte with nothing behind it: stepping two bytes here would jump over the
            // terminator and read on past the text.
            return;
        } else {
            // The first byte is the high one: 0x82 0x60 becomes 0x8260. As the first byte is not 0
            // here, the code is above 0xFF and cannot be mistaken for a one-byte character.
            f(uint16_t(p[0] << 8 | p[1]), 2);
            p += 2;
        }
    }
}

} // namespace

LwkBasicFont::LwkBasicFont(LwTextureList* const (&sheets)[kSheets], const LwkChunkHeader* widthChunk)
    : m_states{}, m_primitives{}, m_counts{}, m_quads{}, m_spacing(0.0f), m_narrowOffsetY(1.0f),
      m_narrowWidth(6.0f), m_narrowHeight(12.0f), m_wideWidth(16.0f), m_wideHeight(20.0f), m_depth(0.0f),
      m_colour(0xFFFFFFFFu), m_widths(nullptr) {
    for (int s = 0; s < kSheets; ++s) {
        m_sheets[s] = sheets[s];
    }
    // Registered before the loop can return, so that LwkDestroyBasicFont can still delete a partly
    // built font and a second create is refused meanwhile.
    g_font = this;
    for (int s = 0; s < kSheets; ++s) {
        m_primitives[s] = new LwkDynamicPrimitive();
        m_states[s] = new LwkTextureState();
        // The class-level new answers null on a full heap instead of throwing, hence the checks
        // after both allocations.
        if (m_primitives[s] == nullptr || m_states[s] == nullptr || m_primitives[s]->IsFailed()) {
            return;
        }
        m_states[s]->SetMinFilter(0);
        m_states[s]->SetMagFilter(0);
        m_states[s]->SetAddressU(1);
        m_states[s]->SetAddressV(1);
        m_primitives[s]->SetStageTexture(0, m_sheets[s], m_states[s]);
    }
    // The widths are optional: a missing or short chunk, or a failed allocation, still gives a
    // built font. They are copied, so the font does not read the chunk after this.
    if (widthChunk != nullptr && LwkChunkGetDataSize(widthChunk) >= 96) {
        m_widths = static_cast<uint8_t*>(WorkAlloc(96));
        if (m_widths != nullptr) {
            std::memcpy(m_widths, LwkChunkData(widthChunk), 96);
        }
    }
    SetTag(LWK_TAG('L', 'W', 'B', 'F'));
    SetFlags(0);
}

LwkBasicFont::~LwkBasicFont() {
    for (int s = 0; s < kSheets; ++s) {
        delete m_primitives[s];
        delete m_states[s];
    }
    WorkFree(m_widths);
    if (g_font == this) {
        g_font = nullptr;
    }
}

// The sheet begins at 0x20, two rows of 16 into the code table, hence the 2 taken from the row.
// For 'A' (0x41) the column is 1 and the row 4 - 2 = 2, so u is 1/16 and v is 2/15.
void LwkBasicFont::SetNarrowQuad(uint8_t c, float x, float y, LwkBasicFontQuad* q) const {
    float left = x;
    if (m_widths != nullptr && c >= 0x20 && c <= 0x7F) {
        int32_t d = int32_t(m_narrowWidth) - int32_t(m_widths[c - 0x20]);
        // Makes the difference even by rounding down, also below zero. A cell of 6 and a width of
        // 3 give 3, then 2, and a shift of 1 pixel; a width of 9 gives -3, then -4, and a shift of
        // -2.
        if ((d & 1) != 0) {
            d -= 1;
        }
        left = x + float(d / 2);
    }
    const float top = y + m_narrowOffsetY;
    const float u = float(c % 16) / 16.0f;
    const float v = float(int32_t(c / 16) - 2) / 15.0f;
    q->x[0] = q->x[1] = left;
    q->x[2] = q->x[3] = x + m_narrowWidth;
    q->y[0] = q->y[2] = top;
    q->y[1] = q->y[3] = top + m_narrowHeight;
    q->u[0] = q->u[1] = u;
    q->u[2] = q->u[3] = u + 1.0f / 16.0f;
    q->v[0] = q->v[2] = v;
    q->v[1] = q->v[3] = v + 1.0f / 15.0f;
}

// Answers the sheet, or -1 with q untouched. q may be null when just the sheet is wanted, as in
// Draw's counting pass.
int LwkBasicFont::SetWideQuad(uint16_t code, float x, float y, LwkBasicFontQuad* q) const {
    const int32_t h = code >> 8;
    const int32_t t = code & 0xFF;
    int sheet = -1;
    int32_t index = 0;
    float rowHeight = 0.0f;
    if (code >= 0x8140 && code <= 0x839F) {
        sheet = 1;
        // Each first byte has 192 cells, which is 12 rows, because second bytes below 0x40 get
        // none. 0x81FF is cell 191 and 0x8240 is cell 192. 0x8260 is cell 192 + 32 = 224, so
        // column 0 of row 14, with v at 14 x 0.02 = 0.28.
        index = (h - 0x81) * 192 + (t - 0x40);
        rowHeight = 0.02f;
    } else if (code >= 0x8890 && code <= 0x8FFF) {
        sheet = 2;
        // This range starts at second byte 0x90, so a smaller one makes the second term negative
        // and the cells still run on without a gap: 0x88FF is cell 111, and 0x8940 is 192 - 80 =
        // 112. The last code, 0x8FFF, is cell 1455 in row 90.
        index = (h - 0x88) * 192 + (t - 0x90);
        rowHeight = 1.0f / 91.0f;
    } else if (code >= 0x9040 && code <= 0x987F) {
        sheet = 3;
        index = (h - 0x90) * 192 + (t - 0x40);
        rowHeight = 0.01f;
    }
    if (sheet < 0 || index < 0) {
        return -1;
    }
    if (q != nullptr) {
        const float u = float(index % 16) / 16.0f;
        const float v = float(index / 16) * rowHeight;
        q->x[0] = q->x[1] = x;
        q->x[2] = q->x[3] = x + m_wideWidth;
        q->y[0] = q->y[2] = y;
        q->y[1] = q->y[3] = y + m_wideHeight;
        q->u[0] = q->u[1] = u;
        q->u[2] = q->u[3] = u + 1.0f / 16.0f;
        q->v[0] = q->v[2] = v;
        q->v[1] = q->v[3] = v + rowHeight;
    }
    return sheet;
}

// Codes up to 0xFF that are not one-byte characters answer -1. ForEachCode does not produce them,
// but callers of LwkBasicFontQuadOf may pass them. On -1, out is left as it was.
int LwkBasicFont::QuadOf(uint16_t code, float x, float y, LwkBasicFontQuad* out) const {
    if (code <= 0xFF && IsNarrow(uint8_t(code))) {
        if (out != nullptr) {
            SetNarrowQuad(uint8_t(code), x, y, out);
        }
        return 0;
    }
    return code > 0xFF ? SetWideQuad(code, x, y, out) : -1;
}

// Walks the text twice: the first pass counts the quads per sheet so that the buffers get their
// exact size, the second fills them. Both ask QuadOf for the sheet, so the second cannot store
// more than was counted. Grouping by sheet lets one Begin and Draw cover all characters of a
// texture.
void LwkBasicFont::Draw(const char* text, float x, float y) {
    if (text == nullptr) {
        return;
    }
    for (int32_t& c : m_counts) {
        c = 0;
    }
    ForEachCode(text, [this](uint16_t code, int) {
        const int sheet = QuadOf(code, 0.0f, 0.0f, nullptr);
        if (sheet >= 0) {
            ++m_counts[sheet];
        }
    });
    bool ok = true;
    for (int s = 0; s < kSheets; ++s) {
        // Set to null even after a failed allocation, because the loop at the end frees all the
        // entries. One failure means that nothing of the text is drawn.
        m_quads[s] = nullptr;
        if (m_counts[s] > 0 && ok) {
            m_quads[s] = static_cast<LwkBasicFontQuad*>(WorkAlloc(sizeof(LwkBasicFontQuad) * size_t(m_counts[s])));
            ok = m_quads[s] != nullptr;
        }
    }
    if (ok) {
        int32_t used[kSheets] = {0, 0, 0, 0};
        float pen = 0.0f;
        ForEachCode(text, [&](uint16_t code, int bytes) {
            LwkBasicFontQuad quad;
            const int sheet = QuadOf(code, x + pen, y, &quad);
            if (sheet >= 0) {
                m_quads[sheet][used[sheet]++] = quad;
            }
            // Moves on for codes without a cell too, so the rest of the text keeps its place.
            pen += bytes == 1 ? m_narrowWidth : m_wideWidth;
        });
        // Top left twice, bottom left, top right, bottom right twice. The doubled corners make
        // triangles without area, which join separate quads into one strip; this is why Begin gets
        // 6 vertices per quad.
        static const int kCorners[6] = {0, 0, 1, 2, 3, 3};
        for (int s = 0; s < kSheets; ++s) {
            LwkDynamicPrimitive* p = m_primitives[s];
            if (m_counts[s] == 0 || m_sheets[s] == nullptr || p == nullptr) {
                continue;
            }
            p->SetColor(m_colour);
            // A refused Begin drops the characters of this sheet; the other sheets are still
            // drawn.
            if (p->Begin(kFormatPT, uint32_t(m_counts[s]) * 6, 1, LWK_PRIM_SCREEN, 1, nullptr, 2) == 0) {
                continue;
            }
            for (int32_t i = 0; i < m_counts[s]; ++i) {
                const LwkBasicFontQuad& q = m_quads[s][i];
                for (int k : kCorners) {
                    p->AddVertexUV(q.x[k], q.y[k], m_depth, q.u[k], q.v[k]);
                }
            }
            p->Draw();
        }
    }
    for (LwkBasicFontQuad*& q : m_quads) {
        WorkFree(q);
        q = nullptr;
    }
}

int LwkCreateBasicFont(LwTextureList* sheet0, LwTextureList* sheet1, LwTextureList* sheet2, LwTextureList* sheet3,
                       const LwkChunkHeader* widthChunk) {
    if (g_font != nullptr) {
        return 0;
    }
    LwTextureList* const sheets[kSheets] = {sheet0, sheet1, sheet2, sheet3};
    // Also 1 for a font whose set-up stopped halfway; LwkBasicFontIsReady tells the two apart.
    return new LwkBasicFont(sheets, widthChunk) != nullptr ? 1 : 0;
}

int LwkDestroyBasicFont() {
    if (g_font == nullptr) {
        return 0;
    }
    delete g_font;
    g_font = nullptr;
    return 1;
}

int LwkBasicFontIsReady() {
    return g_font != nullptr && g_font->IsBuilt() ? 1 : 0;
}

namespace {

// The buffer is passed as an array reference so that sizeof gives its full 1,024 bytes rather than
// the size of a pointer.
bool FormatText(char (&text)[kTextSize], const char* format, va_list args) {
    if (format == nullptr) {
        return false;
    }
    plat::VsnPrintf(text, sizeof text, format, args);
    return true;
}

} // namespace

void LwkBasicFontPrint(float column, float row, float depth, const char* format, ...) {
    if (g_font == nullptr) {
        return;
    }
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    // Kept in a variable so that va_end runs for a null format as well.
    const bool ok = FormatText(text, format, args);
    va_end(args);
    if (ok) {
        // The depth stays in the font after the call, so a later LwkBasicFontDraw uses it too.
        // With one-byte cells of 6 x 12, column 10 and row 2 start at pixel (60, 24).
        g_font->m_depth = depth;
        g_font->Draw(text, column * g_font->m_narrowWidth, row * g_font->m_narrowHeight);
    }
}

void LwkBasicFontPrintAt(float x, float y, float depth, const float* matrix, const char* format, ...) {
    if (g_font == nullptr) {
        return;
    }
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    const bool ok = FormatText(text, format, args);
    va_end(args);
    if (ok) {
        // Elements 12 to 14 hold the translation, as in the matrices of LwkLookAt; rotation and
        // scale are ignored.
        const float tx = matrix != nullptr ? matrix[12] : 0.0f;
        const float ty = matrix != nullptr ? matrix[13] : 0.0f;
        const float tz = matrix != nullptr ? matrix[14] : 0.0f;
        g_font->m_depth = depth + tz;
        g_font->Draw(text, x + tx, y + ty);
    }
}

void LwkBasicFontPrintBox(float x, float y, float depth, float width, float height, const float* matrix,
                          const char* format, ...) {
    if (g_font == nullptr) {
        return;
    }
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    const bool ok = FormatText(text, format, args);
    va_end(args);
    if (!ok) {
        return;
    }
    const float tx = matrix != nullptr ? matrix[12] : 0.0f;
    const float ty = matrix != nullptr ? matrix[13] : 0.0f;
    const float tz = matrix != nullptr ? matrix[14] : 0.0f;
    g_font->m_depth = depth + tz;
    const float cellWidth = g_font->m_narrowWidth;
    const float cellHeight = g_font->m_narrowHeight;
    char line[kTextSize];
    size_t length = 0;
    float lineWidth = 0.0f;
    int32_t n = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
        // Bytes below 0x20 and from 0x7F up start two-byte characters.
        if (*p < 0x20 || *p >= 0x7F) {
            if (p[1] == 0) {
                // Nothing is lost here: the characters before such a byte were already drawn,
                // since the test for the last character looks ahead for it.
                break;
            }
            line[length++] = char(p[0]);
            line[length++] = char(p[1]);
            // Counted as two one-byte cells, the ratio that LwkBasicFontSetSize sets up.
            lineWidth += float(int32_t(cellWidth * 2.0f));
            p += 2;
        } else {
            line[length++] = char(*p);
            lineWidth += float(int32_t(cellWidth));
            ++p;
        }
        // The last character taken: the terminator, or a lead byte just before it, follows.
        const bool last = *p == 0 || (p[1] == 0 && (*p < 0x20 || *p >= 0x7F));
        // Tested after a character was added, so even a box narrower than a cell takes one per
        // line and the loop moves on. With width 20 and cells of 6, three characters leave 2, and
        // the line ends.
        if (cellWidth > width - lineWidth || last) {
            line[length] = '\0';
            g_font->Draw(line, x + tx, y + ty + float(n) * cellHeight);
            ++n;
            // n already counts the line just drawn. With height 30 and cells of 12, two lines
            // leave 6, so a third is not started.
            if (cellHeight > height - float(n) * cellHeight) {
                return;
            }
            length = 0;
            lineWidth = 0.0f;
        }
    }
}

void LwkBasicFontDraw(const char* text, float x, float y) {
    if (g_font != nullptr) {
        g_font->Draw(text, x, y);
    }
}

void LwkBasicFontSetColor(uint32_t colour) {
    if (g_font != nullptr) {
        g_font->m_colour = colour;
    }
}

// Keeps a two-byte cell exactly twice as wide as a one-byte cell; the two cell setters below can
// break that ratio.
void LwkBasicFontSetSize(float width, float height) {
    if (g_font != nullptr) {
        g_font->m_wideWidth = width;
        g_font->m_narrowWidth = width * 0.5f;
        g_font->m_wideHeight = height;
        g_font->m_narrowHeight = height;
    }
}

void LwkBasicFontSetDepth(float depth) {
    if (g_font != nullptr) {
        g_font->m_depth = depth;
    }
}

// Also changes the column and row steps of LwkBasicFontPrint and the wrapping of
// LwkBasicFontPrintBox.
void LwkBasicFontSetNarrowCell(float width, float height) {
    if (g_font != nullptr) {
        g_font->m_narrowWidth = width;
        g_font->m_narrowHeight = height;
    }
}

void LwkBasicFontSetWideCell(float width, float height) {
    if (g_font != nullptr) {
        g_font->m_wideWidth = width;
        g_font->m_wideHeight = height;
    }
}

// Replaces sheets 0 and 1 and leaves 2 and 3 alone. The pointer goes both into m_sheets, which
// Draw tests for null, and into the primitive, which draws with it.
void LwkBasicFontSetSheets(LwTextureList* sheet0, LwTextureList* sheet1) {
    if (g_font == nullptr) {
        return;
    }
    LwTextureList* const sheets[2] = {sheet0, sheet1};
    for (int s = 0; s < 2; ++s) {
        g_font->m_sheets[s] = sheets[s];
        if (g_font->m_primitives[s] != nullptr) {
            g_font->m_primitives[s]->SetStageTexture(0, sheets[s], g_font->m_states[s]);
        }
    }
}

float LwkBasicFontGetNarrowWidth() {
    return g_font != nullptr ? g_font->m_narrowWidth : 0.0f;
}

float LwkBasicFontGetNarrowHeight() {
    return g_font != nullptr ? g_font->m_narrowHeight : 0.0f;
}

float LwkBasicFontGetWideWidth() {
    return g_font != nullptr ? g_font->m_wideWidth : 0.0f;
}

float LwkBasicFontGetWideHeight() {
    return g_font != nullptr ? g_font->m_wideHeight : 0.0f;
}

float LwkBasicFontGetSpacing() {
    return g_font != nullptr ? g_font->m_spacing : 0.0f;
}

// -1 means either that there is no font or that the code has no cell; out is not written in both
// cases.
int LwkBasicFontQuadOf(uint16_t code, float x, float y, LwkBasicFontQuad* out) {
    return g_font != nullptr ? g_font->QuadOf(code, x, y, out) : -1;
}
