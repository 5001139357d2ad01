// The text message task: one message of a message bundle shown as a text block centred across
// the screen, through a hashed bitmap font. Font and messages come from one chunk image (group 0:
// the font's table, its glyph block, the bundle). Nothing in the game creates it. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class RvText;
class ZeFont;

class CFont : public RvTask {
public:
    // An empty font, no text and no image.
    explicit CFont(RvTask* parent);
    // Frees the text, the font and the image.
    ~CFont() override;

    // Copies the image (header size + data size bytes as its array header gives them), relocates
    // the copy and hands items 0 and 1 of group 0 to a new font, item 2 becoming the message
    // bundle. Answers the font's build result; 0, keeping nothing, when the image is null, its
    // sizes pass `size`, relocation refuses it, an item is missing or the font cannot be built.
    int LoadImage(const void* image, size_t size);
    void FreeImage();
    // A new text of columns x rows on the font, cleared (with fixed pitch 0) and in colour 7.
    void CreateText(int32_t columns, int32_t rows);
    // Lays message `index` into the text, centred in the output width less twice the margin, and
    // sets the vertical offset. 0; 1 when the index is not below the message count, the message
    // is unreadable or there is no text.
    int SetMessage(int32_t index);
    // Empties the text: 0; 1 without a text.
    int ClearText();
    int32_t GetMessageCount() const;

    void Draw() override;
    // The font's frame step.
    void DrawAfterChildren() override;

    ZeFont* m_pFont = nullptr;
    RvText* m_pText = nullptr;
    int32_t m_iMargin = 0;
    int32_t m_iWidth = 0;
    float m_fOffsetY = 0.0f;
    float m_fBaseLine = 0.0f;
    const void* m_pMessages = nullptr;
    size_t m_uMessagesSize = 0;
    void* m_pImage = nullptr;
    int32_t m_iFixedPitch = 0;
};

// A chunk image LoadImage takes: the font's table, its glyph block and a message bundle as the
// three items of group 0. Empty when an input is empty.
std::vector<uint8_t> CFont_WriteImage(const std::vector<uint8_t>& table, const std::vector<uint8_t>& glyphs,
                                      const std::vector<uint8_t>& bundle);
