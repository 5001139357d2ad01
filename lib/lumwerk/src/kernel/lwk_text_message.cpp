/*
 * Turns a string into textured quads and draws them as one strip. SetText has the font render the
 * text into an image, loads that image as the stage texture and allocates the quads; Update or
 * Complete places them and sets how many vertices count; Draw sends that many. Until one of those
 * two has run after SetText, the vertex count is 0 and Draw shows nothing. The interval in force
 * when the text is set picks one quad for the whole text or one per line, while position and line
 * spacing are read at each placing.
 */
#include "kernel/lwk_text_message.h"

#include "common/lwk_font.h"
#include "common/lwk_heap.h"
#include "common/lwk_primitive.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "kernel/lwk_texture_state.h"

#include <cstring>

namespace {

// Vertex format x y z colour u v; triangle strip.
constexpr uint32_t kTextFormat = 2;
constexpr uint8_t kTextKind = 1;
constexpr float kMinStep = 1e-7f;

} // namespace

// A part that reports failure is deleted and nulled, so the pointer alone tells whether it exists.
// If one part fails, the other stays until the destructor, and the failed flag keeps SetText,
// Update, Complete and Draw from reaching the missing one.
LwkTextMessage::LwkTextMessage(int32_t fontId, LwkSpangle* spangle)
    : m_x(0.0f), m_y(0.0f), m_z(0.0f), m_pVertices(nullptr), m_pFont(nullptr), m_mode(LWK_TEXT_UNSET),
      m_vertexCount(0), m_visibleCount(0), m_colour(0xFFFFFFFFu), m_lineSpacing(0.0f), m_interval(-1.0f),
      m_timer(0.0f), m_started(0), m_pTextureList(nullptr), m_pOwnState(nullptr), m_pExternalState(nullptr),
      m_pPrimitive(nullptr), m_quadCount(0) {
    m_pFont = new LwkFont(fontId);
    if (m_pFont != nullptr && m_pFont->IsFailed()) {
        delete m_pFont;
        m_pFont = nullptr;
    }
    m_pPrimitive = spangle != nullptr ? new LwkSglDynamicPrimitive(spangle) : new LwkSglDynamicPrimitive();
    if (m_pPrimitive != nullptr && m_pPrimitive->IsFailed()) {
        delete m_pPrimitive;
        m_pPrimitive = nullptr;
    }
    if (m_pFont == nullptr || m_pPrimitive == nullptr) {
        SetFailed();
    }
}

LwkTextMessage::~LwkTextMessage() {
    // The array came from the work heap, so it goes back there and not through delete; without a
    // heap the call is skipped. The external texture state is left alone because it belongs to the
    // caller.
    if (m_pVertices != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(m_pVertices);
    }
    delete m_pTextureList;
    delete m_pOwnState;
    delete m_pFont;
    delete m_pPrimitive;
}

// Draw asks this again on each call, so an external state set after SetText still takes effect.
LwkTextureState* LwkTextMessage::StageState() {
    return m_pExternalState != nullptr ? m_pExternalState : m_pOwnState;
}

int LwkTextMessage::SetText(const char* text) {
    if (IsFailed()) {
        return 0;
    }
    // The old text is cleared before the font is asked for the new one, so the early returns below
    // leave the mode unset, no vertices and a quad count of 0.
    m_visibleCount = 0;
    m_started = 0;
    m_vertexCount = 0;
    m_mode = LWK_TEXT_UNSET;
    if (m_pVertices != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(m_pVertices);
    }
    m_pVertices = nullptr;
    m_quadCount = 0;
    delete m_pTextureList;
    m_pTextureList = nullptr;

    LwkFontBase* font = m_pFont->GetImpl();
    if (m_pFont->SetText(text) == 0 || font->GetImage() == nullptr || font->GetLineCount() <= 0) {
        return 0;
    }
    m_pTextureList = new LwTextureList();
    if (m_pTextureList != nullptr &&
        m_pTextureList->Load(font->GetImage(), size_t(font->GetImageSize()), nullptr) == 0) {
        delete m_pTextureList;
        m_pTextureList = nullptr;
    }
    if (m_pOwnState == nullptr) {
        m_pOwnState = new LwkTextureState();
    }
    if (m_pTextureList != nullptr && m_pPrimitive->GetPrimitive() != nullptr) {
        m_pPrimitive->GetPrimitive()->SetStageTexture(0, m_pTextureList, StageState());
    }
    // A full timer makes the first typed Update raise the visible count at once. With interval 3
    // and step 1 the count becomes 1 in the first Update and 2 in the fourth, as the timer goes 3,
    // 1, 2, 3.
    m_timer = m_interval;

    const int32_t lines = font->GetLineCount();
    const int32_t quads = m_interval <= 0.0f ? 1 : lines;
    m_pVertices = static_cast<LwkTextVertex*>(
        LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(sizeof(LwkTextVertex) * 4 * size_t(quads)) : nullptr);
    if (m_pVertices == nullptr) {
        return 0;
    }
    std::memset(m_pVertices, 0, sizeof(LwkTextVertex) * 4 * size_t(quads));
    m_quadCount = quads;
    for (int32_t i = 0; i < 4 * quads; ++i) {
        m_pVertices[i].colour = m_colour;
    }
    if (m_interval <= 0.0f) {
        m_mode = LWK_TEXT_SINGLE;
        static const float kUV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
        for (int i = 0; i < 4; ++i) {
            m_pVertices[i].u = kUV[i][0];
            m_pVertices[i].v = kUV[i][1];
        }
    } else {
        m_mode = LWK_TEXT_TYPED;
        for (int32_t j = 0; j < lines; ++j) {
            const float v0 = float(j) / float(lines);
            const float v1 = float(j + 1) / float(lines);
            LwkTextVertex* q = &m_pVertices[4 * j];
            q[0].v = v0;
            q[1].v = v0;
            q[2].v = v1;
            q[3].v = v1;
        }
    }
    return 1;
}

float LwkTextMessage::LineWidth(int32_t line) const {
    const LwkFontLine* l = m_pFont != nullptr ? m_pFont->GetLine(line) : nullptr;
    return l != nullptr ? l->width : 0.0f;
}

// Turns a width in pixels into a share of the image, so a partly typed line is cut off and not
// squeezed: 64 of 256 pixels gives 0.25. It stops at 1 to keep the quad inside the image, and is 0
// without an image.
float LwkTextMessage::ULimit(float width) const {
    const int32_t texture = GetTextureWidth();
    if (texture <= 0) {
        return 0.0f;
    }
    const float u = width / float(texture);
    return u > 1.0f ? 1.0f : u;
}

void LwkTextMessage::PlaceLine(int32_t line, float width, float u1) {
    const float height = GetLineHeight();
    const float top = (m_lineSpacing + height) * float(line) + m_y;
    LwkTextVertex* q = &m_pVertices[4 * line];
    q[0].x = m_x;
    q[0].y = top;
    q[1].x = m_x + width;
    q[1].y = top;
    q[2].x = m_x;
    q[2].y = top + height;
    q[3].x = m_x + width;
    q[3].y = top + height;
    for (int i = 0; i < 4; ++i) {
        q[i].z = m_z;
    }
    q[0].u = 0.0f;
    q[1].u = u1;
    q[2].u = 0.0f;
    q[3].u = u1;
}

void LwkTextMessage::Update(float step) {
    if (IsFailed() || m_pVertices == nullptr) {
        return;
    }
    if (m_mode == LWK_TEXT_SINGLE) {
        const float w = float(GetTextWidth());
        const float h = float(GetTextureHeight());
        const float xs[4] = {m_x, m_x + w, m_x, m_x + w};
        const float ys[4] = {m_y, m_y, m_y + h, m_y + h};
        for (int i = 0; i < 4; ++i) {
            m_pVertices[i].x = xs[i];
            m_pVertices[i].y = ys[i];
            m_pVertices[i].z = m_z;
        }
        m_vertexCount = 4;
        m_started = 1;
        return;
    }
    // The single quad above is placed even for a zero step; typed text keeps its quads and timer
    // as they are.
    if (m_mode != LWK_TEXT_TYPED || step < kMinStep) {
        return;
    }
    const int32_t lines = m_quadCount;
    // From the second Update on, full widths are laid out first and the lines being typed are then
    // cut back below. Lines not yet reached keep full-width quads that the vertex count leaves
    // out.
    if (m_started != 0) {
        for (int32_t j = 0; j < lines; ++j) {
            PlaceLine(j, LineWidth(j), ULimit(LineWidth(j)));
        }
    }
    // The lines that show at least one character of the visible count.
    int32_t first = 0; // index of the line's first glyph
    int32_t placed = 0;
    for (int32_t j = 0; j < lines && first < m_visibleCount; ++j) {
        const LwkFontLine* line = m_pFont->GetLine(j);
        const int32_t count = line != nullptr ? line->glyphCount : 0;
        const int32_t visible = m_visibleCount - first < count ? m_visibleCount - first : count;
        float width = 0.0f;
        if (visible >= count) {
            width = LineWidth(j);
        } else {
            for (int32_t k = 0; k < visible; ++k) {
                const LwkFontGlyph* glyph = m_pFont->GetGlyph(first + k);
                width += glyph != nullptr ? glyph->advance : 0.0f;
            }
        }
        PlaceLine(j, width, ULimit(width));
        ++placed;
        first += count;
    }
    m_vertexCount = 4 * placed;
    // The count grows after the placing, so a new character shows from the next Update. At most
    // one is added per call, however large the step is.
    if (m_timer >= m_interval) {
        ++m_visibleCount;
        m_timer = step;
    } else {
        m_timer += step;
    }
    const int32_t all = GetCharacterCount();
    if (m_visibleCount > all) {
        m_visibleCount = all;
    }
    m_started = 1;
}

void LwkTextMessage::Complete() {
    if (IsFailed() || m_mode != LWK_TEXT_TYPED || m_pVertices == nullptr) {
        return;
    }
    for (int32_t j = 0; j < m_quadCount; ++j) {
        PlaceLine(j, LineWidth(j), ULimit(LineWidth(j)));
    }
    m_vertexCount = 4 * m_quadCount;
    m_visibleCount = GetCharacterCount();
}

void LwkTextMessage::SetVisibleCount(int32_t n) {
    const int32_t all = GetCharacterCount();
    // The quads follow at the next typed Update. A negative n is a short way to ask for all
    // characters.
    m_visibleCount = n >= 0 && n <= all ? n : all;
}

void LwkTextMessage::Draw(const float* matrix) {
    if (IsFailed() || m_pVertices == nullptr || m_vertexCount <= 3) {
        return;
    }
    // Line quads are joined by degenerate triangles (the last corner of a line and the first of
    // the next repeated), so nothing is drawn in the gap between two lines.
    const int32_t quads = m_vertexCount / 4;
    // Two extra vertices per join: 2 quads need 8 + 2 = 10. The count is handed to Begin and must
    // match what the loop below adds.
    const int32_t count = 4 * quads + 2 * (quads - 1);
    if (m_pPrimitive->Begin(nullptr, kTextFormat, uint32_t(count), 0, kTextKind, matrix, 0) == 0) {
        return;
    }
    LwkDynamicPrimitive* primitive = m_pPrimitive->GetPrimitive();
    // The primitive's own set-up may have rebound stage 0 to the spangle's texture list.
    if (m_pTextureList != nullptr) {
        primitive->SetStageTexture(0, m_pTextureList, StageState());
    }
    auto add = [primitive](const LwkTextVertex& v) { primitive->AddVertexColorUV(v.x, v.y, v.z, v.colour, v.u, v.v); };
    for (int32_t q = 0; q < quads; ++q) {
        if (q > 0) {
            // For two quads the order is 0 1 2 3 3 4 4 5 6 7. The second quad starts at strip
            // position 6, an even one, so its triangles keep the winding of the first.
            add(m_pVertices[4 * q - 1]);
            add(m_pVertices[4 * q]);
        }
        for (int32_t k = 0; k < 4; ++k) {
            add(m_pVertices[4 * q + k]);
        }
    }
    m_pPrimitive->End();
}

void LwkTextMessage::SetColor(uint32_t colour) {
    m_colour = colour;
    for (int32_t i = 0; m_pVertices != nullptr && i < 4 * m_quadCount; ++i) {
        m_pVertices[i].colour = colour;
    }
}

// The null checks here and in the getters below make them answer 0 on a message whose font could
// not be made.
int32_t LwkTextMessage::GetCharacterCount() const {
    return m_pFont != nullptr && m_pFont->GetImpl() != nullptr ? m_pFont->GetImpl()->GetGlyphCount() : 0;
}

float LwkTextMessage::GetLineHeight() const {
    const LwkFontLine* line = m_pFont != nullptr ? m_pFont->GetLine(0) : nullptr;
    return line != nullptr ? line->height : 0.0f;
}

int32_t LwkTextMessage::GetLineCount() const {
    return m_pFont != nullptr && m_pFont->GetImpl() != nullptr ? m_pFont->GetImpl()->GetLineCount() : 0;
}

int32_t LwkTextMessage::GetTextureWidth() const {
    return m_pFont != nullptr && m_pFont->GetImpl() != nullptr ? m_pFont->GetImpl()->GetImageWidth() : 0;
}

int32_t LwkTextMessage::GetTextureHeight() const {
    return m_pFont != nullptr && m_pFont->GetImpl() != nullptr ? m_pFont->GetImpl()->GetImageHeight() : 0;
}

int32_t LwkTextMessage::GetTextWidth() const {
    // The image is as wide as the widest line.
    return GetTextureWidth();
}
