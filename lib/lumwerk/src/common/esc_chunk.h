// The chunk essence (type 700): raw data entries (morph targets, cut scripts, text data) whose
// loaded object is the data itself. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

constexpr uint32_t ESC_CHUNK_TYPE_ID = 700;

// Tag "ESCR". Failed without entries; otherwise entry 0's data is selected.
class EscChunk : public LwkEssence {
public:
    EscChunk(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscChunk() override;

    uint32_t GetTypeId() override { return ESC_CHUNK_TYPE_ID; }
    // The entry's data, remembered as the selected data; null without a data control or for an
    // entry without data.
    void* Select(uint32_t index);
    void* GetSelected() const { return m_pSelected; }
    // 0 without a data control or for an entry out of range.
    uint32_t GetSize(uint32_t index) const;
    // Null without a data control or for an entry out of range.
    const char* GetFileName(uint32_t index) const;

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CHUNK_TYPE_ID; }
    // The data is its own object; the release frees nothing.
    static void* Load(void* data, uint32_t size, const char* path);
    static void Release(void* loaded, void* data, uint32_t size, const char* path);

private:
    void* m_pSelected;
};
