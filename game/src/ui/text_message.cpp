/*
 * Loads a hashed bitmap font and a message bundle from one chunk image and draws a chosen message
 * as a centred text block. LoadImage comes first, then CreateText, then SetMessage, because
 * loading discards the text that was bound to the old font. Draw places the laid-out text in the
 * UISpr2 environment, and DrawAfterChildren steps the font. CFont_WriteImage builds the same image
 * layout from three byte blocks.
 */
#include "ui/text_message.h"

#include "app/display_mode.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_chunk.h"
#include "oxmere/ox_heap.h"
#include "render/env_mgr.h"
#include "rovane/rv_text.h"
#include "rovane/rv_text_bundle.h"
#include "zerith/ze_env.h"
#include "zerith/ze_font.h"
#include "zerith/ze_math.h"

#include <cstring>

namespace {

// The data of item `item` of group 0 and its size; null for a missing item.
const uint8_t* ItemData(void* image, int item, size_t* size) {
    const void* chunk = OxChunkArrayGetItem(image, 0, item);
    if (chunk == nullptr) {
        return nullptr;
    }
    *size = OxChunkGetDataSize(chunk);
    // The header size is read from the chunk itself, as Item stores it there beside the data size.
    return static_cast<const uint8_t*>(chunk) + OxChunkGetHeaderSize(chunk);
}

} // namespace

CFont::CFont(RvTask* parent) : RvTask(parent), m_pFont(new ZeFont()) {}

// The text goes first because it was built on the font. m_pMessages points into the image, so
// FreeImage clears it along with the buffer.
CFont::~CFont() {
    delete m_pText;
    delete m_pFont;
    FreeImage();
}

int CFont::LoadImage(const void* image, size_t size) {
    // At least a header's worth of bytes must be present before the size fields can be read from
    // it.
    if (image == nullptr || size < OX_CHUNK_HEADER_SIZE) {
        return 0;
    }
    const size_t total = size_t(OxChunkGetHeaderSize(image)) + size_t(OxChunkGetDataSize(image));
    if (total > size || total < OX_CHUNK_HEADER_SIZE) {
        return 0;
    }
    // Relocation works in place, so it is done on a private copy and the caller's const image
    // stays as it was.
    void* copy = OxHeapAllocAligned(total, 16);
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, image, total);
    size_t tableSize = 0, glyphSize = 0, bundleSize = 0;
    const uint8_t* table = nullptr;
    const uint8_t* glyphs = nullptr;
    const uint8_t* bundle = nullptr;
    if (OxChunkArrayRelocate(copy, total) == 1) {
        table = ItemData(copy, 0, &tableSize);
        glyphs = ItemData(copy, 1, &glyphSize);
        bundle = ItemData(copy, 2, &bundleSize);
    }
    // One test covers both a refused relocation, which leaves the three pointers null, and a
    // missing item.
    if (table == nullptr || glyphs == nullptr || bundle == nullptr) {
        OxHeapFree(copy);
        return 0;
    }
    // The new font is loaded beside the old one, so a failure up to here leaves the current font,
    // text and messages in use.
    ZeFont* font = new ZeFont();
    if (font->LoadHashedFont(glyphs, glyphSize, table, tableSize) != 1) {
        delete font;
        OxHeapFree(copy);
        return 0;
    }
    const int built = font->BuildGlyphCache();
    // The text draws through the font: a new font takes over only with a new text.
    delete m_pText;
    // From here SetMessage answers 1 until CreateText is called again.
    m_pText = nullptr;
    delete m_pFont;
    m_pFont = font;
    // FreeImage also clears the message fields, so the new image and bundle must be assigned after
    // it.
    FreeImage();
    m_pImage = copy;
    m_pMessages = bundle;
    m_uMessagesSize = bundleSize;
    return built;
}

void CFont::FreeImage() {
    if (m_pImage != nullptr) {
        OxHeapFree(m_pImage);
    }
    m_pImage = nullptr;
    m_pMessages = nullptr;
    m_uMessagesSize = 0;
}

void CFont::CreateText(int32_t columns, int32_t rows) {
    delete m_pText;
    m_pText = new RvText(columns, rows, m_pFont);
    if (m_iFixedPitch == 0) {
        m_pText->Clear();
    }
    m_pText->SetColorIndex(7);
}

int CFont::SetMessage(int32_t index) {
    // Without a bundle the message count is 0, so every index is refused here.
    if (m_pText == nullptr || index < 0 || index >= GetMessageCount()) {
        return 1;
    }
    const uint16_t* message = RvTextBundleGet(m_pMessages, m_uMessagesSize, index);
    if (message == nullptr) {
        return 1;
    }
    int32_t width = 0, height = 0;
    GetOutputScreenSize(&width, &height);
    m_pText->PutTextW(message);
    // Draw starts the text at the margin, so the centring width leaves out a margin on both sides:
    // an output 1024 wide with a margin of 100 gives 824.
    m_iWidth = width - 2 * m_iMargin;
    m_pText->CenterLines(m_iWidth);
    int lineFeeds = 0;
    // Line feeds are counted only in messages that open with the unit 0xFEFF; others keep an
    // offset of 0.
    if (message[0] == 0xFEFF) {
        for (const uint16_t* unit = message + 1; *unit != 0; ++unit) {
            lineFeeds += *unit == 0x000A ? 1 : 0;
        }
    }
    m_fOffsetY = 0.0f;
    if (message[0] == 0xFEFF && lineFeeds == 1) {
        // A message with exactly one line feed is shifted by 40/1024 of the width, halved: 20 at a
        // width of 1024, or 15 when the language is 0.
        m_fOffsetY = float(width) * 40.0f * 0.5f / 1024.0f;
        if (BackupMgr_GetLanguage() == 0) {
            m_fOffsetY *= 0.75f;
        }
    }
    return 0;
}

int CFont::ClearText() {
    if (m_pText == nullptr) {
        return 1;
    }
    m_pText->Clear();
    return 0;
}

int32_t CFont::GetMessageCount() const {
    return m_pMessages != nullptr ? RvTextBundleCount(m_pMessages, m_uMessagesSize) : 0;
}

void CFont::Draw() {
    if (m_pText == nullptr || !EnvMgr_IsEnvReady(ENV_ID_UISpr2)) {
        return;
    }
    ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    ZeMatrix matrix;
    ZeMatrixIdentity(&matrix);
    matrix.m[14] = -2.00001f;
    env->LoadMatrix(&matrix);
    m_pText->SetOrigin(float(m_iMargin), m_fBaseLine + m_fOffsetY);
    m_pText->SetStyle(int32_t(0xC000002Au));
    // The text names its glyphs and the font uploads them before the text is drawn with them.
    m_pText->RegisterGlyphs();
    m_pFont->UploadGlyphs();
    m_pText->Draw();
    // The identity matrix is put back so that the text's offset does not stay loaded in the shared
    // environment.
    ZeMatrixIdentity(&matrix);
    env->LoadMatrix(&matrix);
}

void CFont::DrawAfterChildren() {
    m_pFont->NextFrame();
}

namespace {

// Wraps data in a chunk whose size field holds the length rounded up to a multiple of 4: 5 bytes
// are stored as 8, the last three zero.
std::vector<uint8_t> Item(uint32_t tag, const std::vector<uint8_t>& data) {
    const uint32_t padded = uint32_t((data.size() + 3) & ~size_t(3));
    std::vector<uint8_t> chunk(OX_CHUNK_HEADER_SIZE + padded, 0);
    OxChunkSetTag(chunk.data(), tag);
    const uint32_t words[2] = {padded, OX_CHUNK_HEADER_SIZE};
    std::memcpy(chunk.data() + 4, words, sizeof words);
    std::memcpy(chunk.data() + OX_CHUNK_HEADER_SIZE, data.data(), data.size());
    return chunk;
}

} // namespace

std::vector<uint8_t> CFont_WriteImage(const std::vector<uint8_t>& table, const std::vector<uint8_t>& glyphs,
                                      const std::vector<uint8_t>& bundle) {
    if (table.empty() || glyphs.empty() || bundle.empty()) {
        return {};
    }
    OxChunkArray builder;
    // The order is fixed by LoadImage, which takes table, glyphs and bundle as items 0, 1 and 2.
    const std::vector<uint8_t> items[3] = {Item(OX_TAG('F', 'T', 'B', 'L'), table),
                                           Item(OX_TAG('F', 'G', 'L', 'Y'), glyphs),
                                           Item(OX_TAG('M', 'B', 'U', 'N'), bundle)};
    for (const std::vector<uint8_t>& item : items) {
        builder.AddItem(item.data(), 0);
    }
    std::vector<uint8_t> image(builder.GetSize(), 0);
    builder.SetBuffer(image.data());
    if (builder.Write() != 1) {
        return {};
    }
    return image;
}
