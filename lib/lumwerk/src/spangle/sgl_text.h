// The text spangle type (1004, "Text"): texts from the effect's data drawn through text
// messages, all at once (one message per text) or one at a time in a single message that moves
// on by request (parameter 0), after a delay, or both; parameter 1 shows the current text whole.
// While a text is complete a child forest may run.
//
// Texts come from a tool-table essence (1006: entry numbers of its first table, each entry's
// text, with float 0 x, float 1 y, integer 2 colour and float 3 font height), else from the
// root data items of an attribute image (an attribute essence 1003, or entry 0 of a chunk
// essence 700), else from that image as one plain text read within its size.
//
// The node fails (and is skipped) without a material, a parameter block inside the node table,
// a text source, or when a message cannot be made. Flag LWK_TEXT_ENDED marks the end of a
// sequence. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>
#include <vector>

class AtrData;
class AtrNode;
class EscMaterial;
class EscStpa;
class LwkStpa;
class LwkTextMessage;
class LwkTextureState;
class LwString;

constexpr uint32_t SGL_TEXT_TYPE_ID = 1004;

// LwkBase flag of a Text node: the sequence has no further text.
constexpr uint16_t LWK_TEXT_ENDED = 0x0010;

// The parameter block of a text node record (36 bytes).
struct SglTextData {
    int32_t fontId;
    int32_t pitch;        // 0 default, 1 fixed, 2 variable
    int32_t fontHeight;   // 0 or less: per text from its entry's float 3, or 36 without a table
    float lineSpacing;    // extra pixels between lines
    float charInterval;   // time per revealed character; 0 or less: whole at once
    int32_t forestId;     // started while a text is complete, erased when it is left; -1 none
    int32_t keepAfterEnd; // sequence: keep drawing the last text after the end
    float autoAdvance;    // sequence: above -1, move on this long after completion
    int32_t sequence;     // non-zero: one text at a time
};
static_assert(sizeof(SglTextData) == 36, "the text block is 36 bytes");

// Font 0, default pitch and height, no forest, only on request, all at once.
SglTextData SglTextDefaults();
// The block's bytes for LwkSglWriter::SetTypeData.
std::vector<uint8_t> SglBuildTextBlock(const SglTextData& data);

class SglText : public LwkSpangle {
public:
    SglText(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
            const LwkSpangleCreateParams* params);
    // Frees the parameters, the attribute tree, the plain text, the messages, the texture state
    // and the world matrix.
    ~SglText() override;

    uint32_t GetTypeId() override { return SGL_TEXT_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    // Nothing after the end of a sequence unless `keepAfterEnd`; else every message.
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Text"; }

    int32_t GetMessageCount() const { return m_messageCount; }
    LwkTextMessage* GetMessage(int32_t i) const {
        return i >= 0 && i < m_messageCount ? m_pMessages[i] : nullptr;
    }
    // Number of texts of the source.
    int32_t TextCount() const;
    const SglTextData* GetBlock() const { return m_pBlock; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_TEXT_TYPE_ID); }

private:
    const char* CurrentText() const;
    void NextText();
    void ResetTexts();
    int32_t FontHeight(int32_t i) const;
    void PlaceMessage(LwkTextMessage* message, float yOffset);
    bool CreateMessages(int32_t n);
    bool ReadImage(LwkSglDataControl* data);

    const SglTextData* m_pBlock;
    EscMaterial* m_pMaterial;
    EscStpa* m_pTable;
    LwkTextMessage** m_pMessages;
    int32_t m_messageCount;
    LwkTextureState* m_pState;
    AtrNode* m_pTree;
    AtrData* m_pCurrent;
    int32_t m_stacking;
    LwkStpa* m_pStpa;
    int32_t m_index;
    LwString* m_pPlain;
    float m_timer;
    int32_t m_advance;
    int32_t m_forestStarted;
    float* m_pWorld;
    LwVariant* m_pVariants;
};
