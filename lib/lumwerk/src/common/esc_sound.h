// The sound essence (type 500): the sound handle registered for entry 0 of a spangle's sound
// reference, read by the sound node type. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

constexpr uint32_t ESC_SOUND_TYPE_ID = 500;

// Tag "ESND". Failed without entries, or when entry 0 has no loaded handle cell (the handle is
// then -1). A handle of -1 in a loaded cell (no sound back-end) is not a failure.
class EscSound : public LwkEssence {
public:
    EscSound(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscSound() override;

    uint32_t GetTypeId() override { return ESC_SOUND_TYPE_ID; }
    int32_t GetSoundHandle() const { return m_handle; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_SOUND_TYPE_ID; }
    // Loader of sound files: a handle cell holding a newly opened handle, registered with the
    // data's first word and its size; null for missing or empty data (a file not loaded yet) or
    // when the cell cannot be allocated.
    static void* Load(void* data, uint32_t size, const char* path);
    // Releases the handle and frees the cell; null is ignored.
    static void Release(void* loaded, void* data, uint32_t size, const char* path);

private:
    int32_t m_handle;
};
