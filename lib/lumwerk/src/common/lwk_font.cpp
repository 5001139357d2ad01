// Font objects and the common part of font implementations.
#include "common/lwk_font.h"

#include "common/lwk_env.h"
#include "common/lwk_font_server.h"
#include "common/lwk_heap.h"

#include <cstring>

namespace {

// Copies the word in the machine's own byte order; memcpy lets the target have any alignment.
void PutWord(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// Null both without a work heap and when the heap cannot serve the request, so callers need a
// single test.
void* WorkAlloc(size_t bytes) {
    return LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(bytes) : nullptr;
}

// The block keeps no record of its heap, so the work heap must still be the one WorkAlloc used.
// Null is accepted, which lets callers release a half-made layout without testing.
void WorkFree(void* p) {
    if (p != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(p);
    }
}

} // namespace

LwkFontBase::LwkFontBase()
    : m_pGlyphs(nullptr), m_pLines(nullptr), m_height(36), m_pitch(0), m_glyphCount(0), m_lineCount(0),
      m_pImage(nullptr), m_imageSize(0), m_imageWidth(0), m_imageHeight(0) {
    SetTag(LWK_TAG('F', 'O', 'N', 'T'));
}

LwkFontBase::~LwkFontBase() {
    ClearLayout();
}

const LwkFontGlyph* LwkFontBase::GetGlyph(int32_t index) const {
    return index >= 0 && index < m_glyphCount && m_pGlyphs != nullptr ? &m_pGlyphs[index] : nullptr;
}

const LwkFontLine* LwkFontBase::GetLine(int32_t index) const {
    return index >= 0 && index < m_lineCount && m_pLines != nullptr ? &m_pLines[index] : nullptr;
}

// The pointers are nulled after the frees, so a repeated call, such as the destructor's after a
// failed SetText, frees nothing twice.
void LwkFontBase::ClearLayout() {
    WorkFree(m_pImage);
    WorkFree(m_pGlyphs);
    WorkFree(m_pLines);
    m_pImage = nullptr;
    m_pGlyphs = nullptr;
    m_pLines = nullptr;
    m_glyphCount = 0;
    m_lineCount = 0;
    m_imageSize = 0;
    m_imageWidth = 0;
    m_imageHeight = 0;
    ClearFlags(LWK_FONT_READY);
}

bool LwkFontBase::AllocLayout(int32_t glyphs, int32_t lines) {
    // The old records go first, so a failure leaves null arrays with counts of 0. The image and
    // the ready bit are not touched; ClearLayout resets those.
    WorkFree(m_pGlyphs);
    WorkFree(m_pLines);
    m_pGlyphs = nullptr;
    m_pLines = nullptr;
    m_glyphCount = 0;
    m_lineCount = 0;
    if (glyphs < 0 || lines < 0) {
        return false;
    }
    // One record at least, so that a count of 0 still has an array.
    auto* g = static_cast<LwkFontGlyph*>(WorkAlloc(sizeof(LwkFontGlyph) * size_t(glyphs > 0 ? glyphs : 1)));
    auto* l = static_cast<LwkFontLine*>(WorkAlloc(sizeof(LwkFontLine) * size_t(lines > 0 ? lines : 1)));
    // Either allocation may have succeeded alone, so both are released.
    if (g == nullptr || l == nullptr) {
        WorkFree(g);
        WorkFree(l);
        return false;
    }
    // The zeros matter: LwkFontDDS::SetText adds glyph counts and widths onto these records.
    std::memset(g, 0, sizeof(LwkFontGlyph) * size_t(glyphs > 0 ? glyphs : 1));
    std::memset(l, 0, sizeof(LwkFontLine) * size_t(lines > 0 ? lines : 1));
    m_pGlyphs = g;
    m_pLines = l;
    m_glyphCount = glyphs;
    m_lineCount = lines;
    return true;
}

uint32_t* LwkFontBase::AllocImage(int32_t width, int32_t height) {
    WorkFree(m_pImage);
    m_pImage = nullptr;
    m_imageSize = 0;
    m_imageWidth = 0;
    m_imageHeight = 0;
    // The limit keeps the byte count within the int32_t image size: 8192 x 8192 x 4 + 128 is
    // 268435584.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        return nullptr;
    }
    const size_t bytes = size_t(width) * size_t(height) * 4 + LWK_FONT_IMAGE_HEADER;
    auto* image = static_cast<uint8_t*>(WorkAlloc(bytes));
    if (image == nullptr) {
        return nullptr;
    }
    std::memset(image, 0, bytes);
    std::memcpy(image, "DDS ", 4);
    // Offsets below count from the header, after the 4-byte magic, so h + 72 is byte 76 of the
    // image.
    uint8_t* h = image + 4;
    PutWord(h + 0, 124);                            // header size
    PutWord(h + 4, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    PutWord(h + 8, uint32_t(height));
    PutWord(h + 12, uint32_t(width));
    // Bytes per row, without padding: a width of 100 gives 400.
    PutWord(h + 16, uint32_t(width) * 4);
    PutWord(h + 72, 32);         // pixel format size
    PutWord(h + 76, 0x1 | 0x40); // alpha pixels, RGB
    PutWord(h + 84, 32);
    // The masks for red, green, blue and alpha, in that order, matching 0xAARRGGBB pixels.
    PutWord(h + 88, 0x00FF0000u);
    PutWord(h + 92, 0x0000FF00u);
    PutWord(h + 96, 0x000000FFu);
    PutWord(h + 100, 0xFF000000u);
    PutWord(h + 104, 0x1000); // texture
    m_pImage = image;
    m_imageSize = int32_t(bytes);
    m_imageWidth = width;
    m_imageHeight = height;
    return reinterpret_cast<uint32_t*>(image + LWK_FONT_IMAGE_HEADER);
}

LwkFont::LwkFont(int32_t id) : m_pImpl(nullptr) {
    LwkEnv* env = LwkGetEnv();
    LwkFontServer* server = env != nullptr ? env->GetFontServer() : nullptr;
    // The lookup goes by id alone. The server ignores negative ids, so a negative id finds no
    // factory and gives a failed font.
    LwkFontFactory factory = server != nullptr ? server->FindFactory(id, nullptr) : nullptr;
    if (factory != nullptr) {
        m_pImpl = factory();
    }
    if (m_pImpl == nullptr) {
        SetFailed();
    }
}

LwkFont::~LwkFont() {
    // The factory hands its object over, so it must make it with new, as LwkCreateFontDDS does.
    // Deleting null does nothing.
    delete m_pImpl;
}

int LwkFont::SetText(const char* text) {
    return m_pImpl != nullptr ? m_pImpl->SetText(text) : 0;
}

const LwkFontGlyph* LwkFont::GetGlyph(int32_t index) const {
    return m_pImpl != nullptr ? m_pImpl->GetGlyph(index) : nullptr;
}

const LwkFontLine* LwkFont::GetLine(int32_t index) const {
    return m_pImpl != nullptr ? m_pImpl->GetLine(index) : nullptr;
}
