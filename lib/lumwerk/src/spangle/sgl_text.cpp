// The text spangle type.
#include "spangle/sgl_text.h"

#include "common/esc_chunk.h"
#include "common/esc_material.h"
#include "common/esc_value.h"
#include "common/lw_string.h"
#include "common/lw_variant.h"
#include "common/lwk_font.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_stpa.h"
#include "kernel/lwk_text_message.h"
#include "kernel/lwk_texture_state.h"
#include "utility/atre/atr_image.h"
#include "utility/atre/atr_tree.h"

#include <cstring>

namespace {

// A table colour (alpha, blue, green, red from the top) as the framework's (alpha, red, green,
// blue).
uint32_t SwapRedBlue(uint32_t c) {
    // Alpha and green stay in place while the outer colour bytes trade places: 0x80112233 becomes
    // 0x80332211.
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// A missing work heap answers null like a failed allocation, so callers need one test for both.
void* WorkAlloc(size_t bytes) {
    return LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(bytes) : nullptr;
}

void WorkFree(void* p) {
    if (p != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(p);
    }
}

} // namespace

// Zero is a usable forest id and a usable delay, so these two fields need -1 to mean off: Update
// tests forestId >= 0 and autoAdvance > -1.
SglTextData SglTextDefaults() {
    SglTextData d;
    std::memset(&d, 0, sizeof d);
    d.forestId = -1;
    d.autoAdvance = -1.0f;
    return d;
}

std::vector<uint8_t> SglBuildTextBlock(const SglTextData& data) {
    std::vector<uint8_t> bytes(sizeof data);
    std::memcpy(bytes.data(), &data, sizeof data);
    return bytes;
}

// The members are all set before the first early return, because the destructor also runs for a
// failed node and frees whatever was reached.
SglText::SglText(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params), m_pBlock(nullptr), m_pMaterial(nullptr), m_pTable(nullptr),
      m_pMessages(nullptr), m_messageCount(0), m_pState(nullptr), m_pTree(nullptr), m_pCurrent(nullptr),
      m_stacking(0), m_pStpa(nullptr), m_index(0), m_pPlain(nullptr), m_timer(0.0f), m_advance(0),
      m_forestStarted(0), m_pWorld(nullptr), m_pVariants(nullptr) {
    m_pWorld = static_cast<float*>(WorkAlloc(16 * sizeof(float)));
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    LwkMatrixIdentity(m_pWorld);
    SetWorldMatrixStorage(m_pWorld);
    // Failing to get the two parameters does not fail the node. Update tests the pointer before
    // each use and then runs without requests.
    m_pVariants = LwkNewArray<LwVariant>(2);
    if (m_pVariants != nullptr) {
        m_pVariants[0].SetInt(0);
        m_pVariants[1].SetInt(0);
        SetParams(m_pVariants, 2);
    }
    m_pMaterial = static_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    const void* typeData = node != nullptr ? node->typeData.get() : nullptr;
    // A block is accepted only if its full 36 bytes lie in the data's range; without a data
    // control it cannot be checked and is dropped.
    if (typeData != nullptr && (data == nullptr || data->ContainsRange(typeData, sizeof(SglTextData)) == 0)) {
        typeData = nullptr;
    }
    m_pBlock = static_cast<const SglTextData*>(typeData);
    m_pState = new LwkTextureState();
    if (m_pMaterial == nullptr || m_pBlock == nullptr || m_pState == nullptr) {
        SetFailed();
        return;
    }
    m_pTable = static_cast<EscStpa*>(FindEssence(ESC_STPA_TYPE_ID, 0));
    // A table essence takes precedence over an image. If it has no tool table the node fails and
    // does not fall back to ReadImage.
    if (m_pTable != nullptr) {
        m_pStpa = m_pTable->GetStpa(0);
        if (m_pStpa == nullptr) {
            SetFailed();
            return;
        }
    } else if (!ReadImage(data)) {
        SetFailed();
        return;
    }
    // A sequence owns one message, and m_advance makes the first Update load the first text. A
    // message without a first text leaves the node valid with nothing to load; only a missing
    // message fails it.
    if (m_pBlock->sequence != 0) {
        if (CreateMessages(1) && CurrentText() != nullptr) {
            m_advance = 1;
        } else if (m_messageCount == 0 || m_pMessages[0] == nullptr) {
            SetFailed();
        }
        return;
    }
    // CreateMessages answers false if even one message is missing, so the loop below and the one
    // in Update can use each slot without a null test.
    if (!CreateMessages(TextCount())) {
        SetFailed();
        return;
    }
    for (int32_t i = 0; i < m_messageCount; ++i) {
        const char* text = CurrentText();
        // Message i takes text i because NextText steps along with the loop. One absent text, such
        // as a table value of -1, fails the whole node.
        if (text == nullptr) {
            SetFailed();
            return;
        }
        m_pMessages[i]->SetText(text);
        m_pMessages[i]->Complete();
        NextText();
    }
    // Texts from an image carry no positions, so Update places them one below the other.
    if (m_pTable == nullptr) {
        m_stacking = 1;
    }
}

bool SglText::ReadImage(LwkSglDataControl* data) {
    void* image = nullptr;
    uint32_t size = 0;
    if (auto* atre = static_cast<EscAtre*>(FindEssence(ESC_ATRE_TYPE_ID, 0))) {
        image = const_cast<void*>(atre->GetData());
        // The readable size is what the data control counts from the image onwards; without a
        // control it is 0 and the image is refused below.
        size = image != nullptr && data != nullptr ? data->BytesFrom(image) : 0;
    } else if (auto* chunk = static_cast<EscChunk*>(FindEssence(ESC_CHUNK_TYPE_ID, 0))) {
        image = chunk->Select(0);
        size = chunk->GetSize(0);
    } else {
        return false;
    }
    if (image == nullptr || size == 0) {
        return false;
    }
    AtrConverter* converter = new AtrConverter();
    if (converter != nullptr) {
        m_pTree = converter->Read(image, size);
        delete converter;
    }
    if (m_pTree != nullptr && m_pTree->GetDataCount() > 0) {
        // The current item is borrowed from the tree and must not be used after the tree is
        // destroyed.
        m_pCurrent = m_pTree->DataAt(0);
        return true;
    }
    // A tree without root data has to go and its pointer be cleared, since TextCount and
    // CurrentText ask the tree before the plain text and would find nothing.
    if (m_pTree != nullptr) {
        AtrDestroyNode(m_pTree);
        m_pTree = nullptr;
    }
    // Not an attribute image: its bytes up to a terminator, or all of them, are one text.
    const char* bytes = static_cast<const char*>(image);
    // The search stops at the image's size, so unterminated bytes are not read past their end. A
    // zero at offset 5 of 8 bytes gives length 5; no zero gives length 8.
    const void* end = std::memchr(bytes, 0, size);
    const int length = int(end != nullptr ? static_cast<const char*>(end) - bytes : ptrdiff_t(size));
    m_pPlain = new LwString(bytes, bytes + length);
    return m_pPlain != nullptr;
}

// The parameters and the matrix are detached from the base before their memory is freed, and the
// messages go before the texture state they share. After an early failure the message count is
// still 0, so the null array is not read.
SglText::~SglText() {
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pVariants);
    if (m_pTree != nullptr) {
        AtrDestroyNode(m_pTree);
    }
    delete m_pPlain;
    for (int32_t i = 0; i < m_messageCount; ++i) {
        delete m_pMessages[i];
    }
    WorkFree(m_pMessages);
    delete m_pState;
    SetWorldMatrixStorage(nullptr);
    WorkFree(m_pWorld);
}

int32_t SglText::TextCount() const {
    if (m_pTable != nullptr) {
        return m_pTable->GetValueCount();
    }
    if (m_pTree != nullptr) {
        return m_pTree->GetDataCount();
    }
    return m_pPlain != nullptr ? 1 : 0;
}

const char* SglText::CurrentText() const {
    if (m_pTable != nullptr) {
        // A value of -1 reads the same as the end of the table, so a sequence stops there even if
        // more values follow.
        if (m_index >= m_pTable->GetValueCount() || m_pTable->GetValue(m_index) == -1) {
            return nullptr;
        }
        return m_pStpa->GetText(m_pTable->GetValue(m_index));
    }
    if (m_pTree != nullptr) {
        return m_pCurrent != nullptr ? m_pCurrent->GetString() : nullptr;
    }
    return m_pPlain != nullptr && m_index == 0 ? m_pPlain->GetText() : nullptr;
}

void SglText::NextText() {
    if (m_pTable != nullptr) {
        ++m_index;
    } else if (m_pCurrent != nullptr) {
        // Past the last item the pointer stays null. The next branch is then skipped because the
        // tree still exists, so further calls change nothing.
        m_pCurrent = m_pCurrent->GetNext();
    } else if (m_pTree == nullptr && m_pPlain != nullptr) {
        // The plain text is a single text: the next one does not exist.
        m_index = 1;
    }
}

void SglText::ResetTexts() {
    m_index = 0;
    if (m_pTree != nullptr) {
        m_pCurrent = m_pTree->DataAt(0);
    }
}

int32_t SglText::FontHeight(int32_t i) const {
    // The block's height wins over the entry's own; 36 is used only when neither the block nor a
    // table gives one.
    if (m_pBlock->fontHeight > 0) {
        return m_pBlock->fontHeight;
    }
    if (m_pTable == nullptr) {
        return 36;
    }
    const int32_t entry = i < m_pTable->GetValueCount() ? m_pTable->GetValue(i) : -1;
    return int32_t(m_pStpa->GetFloat(entry, 3, 0.0f));
}

void SglText::PlaceMessage(LwkTextMessage* message, float yOffset) {
    float x = 0.0f;
    float y = yOffset;
    uint32_t colour;
    if (m_pTable != nullptr) {
        // The entry comes from m_index, not from the message, so callers must keep the two in
        // step. Without an entry the message keeps its last position and colour.
        if (m_index >= m_pTable->GetValueCount() || m_pTable->GetValue(m_index) == -1) {
            return;
        }
        const int32_t entry = m_pTable->GetValue(m_index);
        x = m_pStpa->GetFloat(entry, 0, 0.0f);
        y = m_pStpa->GetFloat(entry, 1, 0.0f) + yOffset;
        colour = SwapRedBlue(uint32_t(m_pStpa->GetInt(entry, 2, 0)));
    } else {
        // The material's colour is used as it is; only table colours need their red and blue
        // exchanged.
        colour = m_pMaterial->GetColor();
    }
    message->SetPosition(x, y, -1.0f);
    message->SetColor(colour);
}

bool SglText::CreateMessages(int32_t n) {
    if (n <= 0) {
        return false;
    }
    m_pMessages = static_cast<LwkTextMessage**>(WorkAlloc(sizeof(LwkTextMessage*) * size_t(n)));
    if (m_pMessages == nullptr) {
        return false;
    }
    // The count is set before the slots are filled, and the loop goes on after a failure to write
    // null there. The destructor deletes each counted slot, so none may be left unwritten.
    m_messageCount = n;
    m_pState->SetMinFilter(0);
    m_pState->SetMagFilter(0);
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
        LwkTextMessage* message = new LwkTextMessage(m_pBlock->fontId, this);
        if (message != nullptr && message->IsFailed()) {
            delete message;
            message = nullptr;
        }
        m_pMessages[i] = message;
        if (message == nullptr) {
            ok = false;
            continue;
        }
        if (LwkFontBase* font = message->GetFont()->GetImpl()) {
            font->SetHeight(FontHeight(i));
            font->SetPitch(m_pBlock->pitch);
        }
        message->SetLineSpacing(m_pBlock->lineSpacing);
        message->SetInterval(m_pBlock->charInterval);
        // One texture state serves all messages, so it must outlive them.
        message->SetExternalTextureState(m_pState);
    }
    return ok;
}

void SglText::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    const float step = GetTimeStep();
    if (m_pBlock->sequence != 0) {
        LwkTextMessage* message = m_pMessages[0];
        if ((GetFlags() & LWK_TEXT_ENDED) != 0) {
            return;
        }
        // NextText ran at the end of the earlier update, so position and colour already belong to
        // the text loaded just below. Until then the old text was drawn at its old place.
        PlaceMessage(message, 0.0f);
        if (m_advance != 0) {
            m_advance = 0;
            const char* text = CurrentText();
            // The message is left holding its last text, which Draw can go on showing when
            // keepAfterEnd is set.
            if (text == nullptr) {
                AddFlags(LWK_TEXT_ENDED);
                return;
            }
            // The single message is reused, so its font must take the height of each new entry.
            if (LwkFontBase* font = message->GetFont()->GetImpl()) {
                font->SetHeight(FontHeight(m_index));
            }
            message->SetText(text);
        }
        const int32_t showAll = m_pVariants != nullptr ? m_pVariants[1].GetInt() : 0;
        if (showAll != 0 || m_pBlock->charInterval <= 0.0f) {
            message->Complete();
        }
        message->Update(step);
        if (message->IsComplete()) {
            // The latch sends the start message once per text; without it each update of a
            // complete text would send it again.
            if (m_pBlock->forestId >= 0 && m_forestStarted == 0) {
                BroadcastMessage(m_pBlock->forestId, 1, 0, -1, -1);
                m_forestStarted = 1;
            }
            // A request counts only once the text is complete. One made while characters are still
            // appearing is cleared at the end of this update and lost.
            if (m_pVariants != nullptr && m_pVariants[0].GetInt() != 0) {
                m_advance = 1;
            }
            if (m_pBlock->autoAdvance > -1.0f) {
                // The timer is tested before it grows. With a delay of 1 and steps of 0.5, the
                // first two complete updates bring it to 1.0, the third asks for the next text,
                // and the update after that loads it. A delay of 0 moves on at the first complete
                // update.
                if (m_pBlock->autoAdvance <= m_timer) {
                    m_advance = 1;
                    m_timer = 0.0f;
                } else {
                    m_timer += step;
                }
            }
            // Clearing the timer keeps a request made halfway through the delay from shortening
            // the next text's delay. The forest is ended only if it was started for this text.
            if (m_advance != 0) {
                m_timer = 0.0f;
                if (m_forestStarted != 0) {
                    m_forestStarted = 0;
                    BroadcastToCores(m_pBlock->forestId, -1);
                }
                NextText();
            }
        }
        // Both parameters are single requests, so they are cleared and the caller must set them
        // again for the next text.
        if (m_pVariants != nullptr) {
            m_pVariants[0].SetInt(0);
            m_pVariants[1].SetInt(0);
        }
        return;
    }
    // Restarting at the first text pairs message i with entry i again, as PlaceMessage reads the
    // entry the walk has reached.
    ResetTexts();
    float y = 0.0f;
    for (int32_t i = 0; i < m_messageCount; ++i) {
        LwkTextMessage* message = m_pMessages[i];
        PlaceMessage(message, y);
        message->Update(step);
        // Each stacked text starts below the image of the one before it: with heights of 40 the
        // offsets are 0, 40 and 80.
        if (m_stacking != 0 && message->GetFont()->GetImpl() != nullptr) {
            y += float(message->GetFont()->GetImpl()->GetImageHeight());
        }
        NextText();
    }
}

void SglText::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    if (IsFailed()) {
        return;
    }
    if ((GetFlags() & LWK_TEXT_ENDED) != 0 && m_pBlock->keepAfterEnd == 0) {
        return;
    }
    for (int32_t i = 0; i < m_messageCount; ++i) {
        if (m_pMessages[i] != nullptr) {
            m_pMessages[i]->Draw(GetWorldMatrix());
        }
    }
}

LwkSpangle* SglText::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                            const LwkSpangleCreateParams* params) {
    return new SglText(parent, data, node, params);
}
