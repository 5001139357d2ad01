/*
 * Hands out raw data entries straight from the data control: size, name and data are looked up on
 * each call, and only the last selected pointer is kept.
 */
#include "common/esc_chunk.h"

#include "common/lwk_sgl_data.h"

EscChunk::EscChunk(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pSelected(nullptr) {
    SetTag(LWK_TAG('E', 'S', 'C', 'R'));
    if (GetCount() == 0) {
        SetFailed();
        return;
    }
    Select(0);
}

EscChunk::~EscChunk() = default;

void* EscChunk::Select(uint32_t index) {
    // The lookup result is stored as it comes, so selecting an entry without data also drops the
    // earlier selection: GetSelected then returns null.
    m_pSelected = m_pDataControl != nullptr ? m_pDataControl->GetEntryData(m_pRef, index) : nullptr;
    return m_pSelected;
}

uint32_t EscChunk::GetSize(uint32_t index) const {
    return m_pDataControl != nullptr ? m_pDataControl->GetEntrySize(m_pRef, index) : 0;
}

const char* EscChunk::GetFileName(uint32_t index) const {
    return m_pDataControl != nullptr ? m_pDataControl->GetEntryFileName(m_pRef, index) : nullptr;
}

LwkEssence* EscChunk::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscChunk(dataControl, ref);
}

void* EscChunk::Load(void* data, uint32_t, const char*) {
    return data;
}

void EscChunk::Release(void*, void*, uint32_t, const char*) {}
