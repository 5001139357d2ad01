/*
 * Opens a sound handle when a sound file is loaded and lets an essence copy it out of the cell of
 * entry 0 at construction. The essence does not own the handle: destroying it closes nothing, and
 * Release closes the handle through its cell.
 */
#include "common/esc_sound.h"

#include "common/lwk_sgl_data.h"
#include "common/lwk_sound_hook.h"

#include <cstring>

EscSound::EscSound(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_handle(-1) {
    SetTag(LWK_TAG('E', 'S', 'N', 'D'));
    if (GetCount() == 0 || dataControl == nullptr) {
        SetFailed();
        return;
    }
    const void* cell = dataControl->GetEntryObject(ref, 0);
    if (cell == nullptr) {
        SetFailed();
        return;
    }
    std::memcpy(&m_handle, cell, sizeof(m_handle));
}

EscSound::~EscSound() = default;

LwkEssence* EscSound::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscSound(dataControl, ref);
}

void* EscSound::Load(void* data, uint32_t size, const char*) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    uint32_t first = 0;
    // Data shorter than 4 bytes is registered with a first word of 0 instead of being read past
    // its end.
    if (size >= sizeof(first)) {
        std::memcpy(&first, data, sizeof(first));
    }
    return LwkSoundCellOpen(first, size);
}

void EscSound::Release(void* loaded, void*, uint32_t, const char*) {
    LwkSoundCellClose(static_cast<int32_t*>(loaded));
}
