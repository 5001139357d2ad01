/*
 * Ties a spangle's texture entries to a texture state built from the parameter block, and tracks
 * rectangle and offset changes. Both public offset setters go through ChangeOffset, which writes
 * to the texture state until AllocEntryOffsets has succeeded and to the per-entry pairs from then
 * on. The changed marks stay set until a caller clears them.
 */
#include "common/esc_texture.h"

#include "common/esc_block.h"

#include "common/lwk_heap.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"

#include <cstring>

EscTexture::EscTexture(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr),
      m_pTextureState(nullptr), m_uvRect{0.0f, 0.0f, 1.0f, 1.0f}, m_uvRectChanged(0),
      m_pattern(-1), m_reserved1{0, 0}, m_uvOffsetChanged(0), m_entryOffsetCount(0),
      m_pEntryOffsets(nullptr) {
    SetTag(LWK_TAG('E', 'T', 'E', 'X'));
    m_pParamBlock = static_cast<const int32_t*>(
        LwkEscCheckedBlock(dataControl, ref, sizeof(int32_t) * LwkTextureState::WORD_COUNT));
    if (m_pParamBlock == nullptr) {
        SetFailed();
        return;
    }
    m_pTextureState = new LwkTextureState(m_pParamBlock);
    if (m_pTextureState == nullptr) {
        SetFailed();
        return;
    }
    SetCurrent(0, 0);
    AddFlags(ESC_TEXTURE_READY);
}

EscTexture::~EscTexture() {
    delete m_pTextureState;
    // The pairs came from the work heap, so they can only be given back while that heap exists.
    if (m_pEntryOffsets != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(m_pEntryOffsets);
    }
}

void EscTexture::ChangeOffset(float u, float v, int32_t entry, bool add) {
    if (m_pEntryOffsets == nullptr) {
        if (m_pTextureState != nullptr) {
            if (add) {
                m_pTextureState->SetOffset(m_pTextureState->GetOffsetU() + u,
                                           m_pTextureState->GetOffsetV() + v);
            } else {
                m_pTextureState->SetOffset(u, v);
            }
        }
    } else {
        // Pairs lie as u, v, u, v, so entry 1 owns floats 2 and 3. With 4 pairs, entry 5 matches
        // none and changes nothing, but the changed mark below is still set.
        for (int32_t i = 0; i < m_entryOffsetCount; ++i) {
            if (entry != -1 && entry != i) {
                continue;
            }
            m_pEntryOffsets[2 * i] = add ? m_pEntryOffsets[2 * i] + u : u;
            m_pEntryOffsets[2 * i + 1] = add ? m_pEntryOffsets[2 * i + 1] + v : v;
        }
    }
    m_uvOffsetChanged = 1;
}

void EscTexture::SetUVOffset(float u, float v, int32_t entry) {
    ChangeOffset(u, v, entry, false);
}

void EscTexture::AddUVOffset(float du, float dv, int32_t entry) {
    ChangeOffset(du, dv, entry, true);
}

LwTextureList* EscTexture::GetTextureList(int32_t index) const {
    if (m_pDataControl == nullptr || m_pRef == nullptr) {
        return nullptr;
    }
    const uint32_t entry = index == -1 ? m_uCurrent : uint32_t(index);
    // Only -1 stands for the current entry; a lower index is refused here, before its huge
    // unsigned form is used for a lookup.
    if (index < -1) {
        return nullptr;
    }
    return static_cast<LwTextureList*>(m_pDataControl->GetEntryObject(m_pRef, entry));
}

uint32_t EscTexture::GetListCount() {
    if (m_pTextureState != nullptr && m_pTextureState->GetSourceKind() != 0) {
        return 1;
    }
    return GetCount();
}

// Succeeds once only: a later call answers 0 and keeps the first array and its count. The new
// pairs start at zero and do not take over the offset held by the texture state.
int EscTexture::AllocEntryOffsets(int32_t count) {
    if (count <= 0 || m_pEntryOffsets != nullptr || LwkWorkHeap == nullptr) {
        return 0;
    }
    auto* offsets = static_cast<float*>(LwkWorkHeap->Alloc(sizeof(float) * 2 * size_t(count)));
    if (offsets == nullptr) {
        return 0;
    }
    std::memset(offsets, 0, sizeof(float) * 2 * size_t(count));
    // From here on ChangeOffset leaves the texture state's offset alone.
    m_pEntryOffsets = offsets;
    m_entryOffsetCount = count;
    return 1;
}

void EscTexture::SetUVRect(float u0, float v0, float u1, float v1) {
    m_uvRect[0] = u0;
    m_uvRect[1] = v0;
    m_uvRect[2] = u1;
    m_uvRect[3] = v1;
    m_uvRectChanged = 1;
}

LwkEssence* EscTexture::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscTexture(dataControl, ref);
}

void* EscTexture::Load(void* data, uint32_t size, const char* path) {
    return LwTextureResourceLoad(data, size, path);
}

void EscTexture::Release(void* loaded, void* data, uint32_t size, const char* path) {
    LwTextureResourceRelease(static_cast<LwTextureList*>(loaded), data, size, path);
}
