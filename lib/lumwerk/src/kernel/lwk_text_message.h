// A text drawn through a font: the font renders the whole text into an image, which becomes the
// texture of quads cut out of it. Without an interval the text shows at once as one quad; with
// one it types out line by line, one character every `interval` frames, each line a quad as wide
// as its visible characters.
//
// Owned by the spangle that made it (or by its creator when standalone). Main thread only.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkFont;
class LwkSglDynamicPrimitive;
class LwkSpangle;
class LwkTextureState;
class LwTextureList;

// One vertex of a text quad.
struct LwkTextVertex {
    float u;
    float v;
    uint32_t colour;
    float x;
    float y;
    float z;
};

// Modes of a text message.
enum : int32_t {
    LWK_TEXT_TYPED = 0,  // one quad per line, typed out
    LWK_TEXT_SINGLE = 1, // one quad for the whole text
    LWK_TEXT_UNSET = 2,  // no text rendered
};

class LwkTextMessage : public LwkBase {
public:
    // The font of the id and a dynamic primitive over the spangle (standalone for null); failed
    // when either cannot be made.
    LwkTextMessage(int32_t fontId, LwkSpangle* spangle);
    // Frees the vertices, the texture list, the own texture state, the font and the primitive.
    ~LwkTextMessage() override;
    LwkTextMessage(const LwkTextMessage&) = delete;
    LwkTextMessage& operator=(const LwkTextMessage&) = delete;

    // Renders the text (nothing visible yet, not started) and lays out its quads: one quad when
    // the interval is not above 0, else one per line. A text the font cannot render leaves the
    // message with nothing to draw (mode LWK_TEXT_UNSET). 1 when rendered, else 0.
    int SetText(const char* text);
    // Moves the quads by one frame step (typed mode: only for a step of at least 1e-7): places
    // the lines typed so far, then lets the visible count grow by one when the timer has
    // reached the interval (the timer then restarts at the step), else lets the timer grow.
    void Update(float step);
    // Typed mode: every line at its full width and every character visible.
    void Complete();
    // n between 0 and the character count, else all.
    void SetVisibleCount(int32_t n);
    // Draws the quads laid out by the last Update as one triangle strip, consecutive quads joined
    // by degenerate triangles; nothing for fewer than 4 vertices. The matrix (null = identity)
    // is not copied.
    void Draw(const float* matrix);

    // The colour of every vertex (0xAARRGGBB), also of the quads already laid out.
    void SetColor(uint32_t colour);
    void SetLineSpacing(float spacing) { m_lineSpacing = spacing; }
    // Frames per character; not above 0 shows the text at once (read by SetText).
    void SetInterval(float interval) { m_interval = interval; }
    void SetPosition(float x, float y, float z) {
        m_x = x;
        m_y = y;
        m_z = z;
    }
    // Used instead of the own texture state when not null; not owned.
    void SetExternalTextureState(LwkTextureState* state) { m_pExternalState = state; }
    int32_t IsStarted() const { return m_started; }

    // Layout of the current text; 0 without one.
    int32_t GetCharacterCount() const;
    float GetLineHeight() const;
    int32_t GetLineCount() const;
    int32_t GetTextureWidth() const;
    int32_t GetTextureHeight() const;
    int32_t GetTextWidth() const;

    int32_t GetMode() const { return m_mode; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetVisibleCount() const { return m_visibleCount; }
    // Every character of the current text is visible: always for a text shown at once (and for
    // a message without text), in typed mode once the visible count reaches the characters.
    int IsComplete() const {
        return m_mode == LWK_TEXT_SINGLE || m_visibleCount >= GetCharacterCount() ? 1 : 0;
    }
    float GetTimer() const { return m_timer; }
    // The quads' vertices, 4 per quad; null without a text.
    const LwkTextVertex* GetVertices() const { return m_pVertices; }
    LwTextureList* GetTextureList() const { return m_pTextureList; }
    LwkFont* GetFont() const { return m_pFont; }
    LwkSglDynamicPrimitive* GetPrimitive() const { return m_pPrimitive; }

private:
    // Quad of line `line` from x to x + width with the u range [0, u1].
    void PlaceLine(int32_t line, float width, float u1);
    float LineWidth(int32_t line) const;
    float ULimit(float width) const;
    LwkTextureState* StageState();

    float m_x;
    float m_y;
    float m_z;
    LwkTextVertex* m_pVertices; // from the work heap
    LwkFont* m_pFont;           // owned
    int32_t m_mode;
    int32_t m_vertexCount;
    int32_t m_visibleCount;
    uint32_t m_colour;
    float m_lineSpacing;
    float m_interval;
    float m_timer;
    int32_t m_started;
    LwTextureList* m_pTextureList;        // owned
    LwkTextureState* m_pOwnState;         // owned
    LwkTextureState* m_pExternalState;    // not owned
    LwkSglDynamicPrimitive* m_pPrimitive; // owned
    int32_t m_quadCount;                  // quads in the vertex array
};
