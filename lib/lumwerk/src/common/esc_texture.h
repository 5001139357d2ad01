// The texture essence (type 300): the texture lists of a spangle's texture entries with the
// sampler settings of its parameter block, a texture rectangle and texture-coordinate offsets.
// Drawing spangles bind its current entry's list with its texture state. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

class LwTextureList;
class LwkTextureState;

constexpr uint32_t ESC_TEXTURE_TYPE_ID = 300;

// Flag bit of EscTexture: made from a parameter block.
enum : uint16_t {
    ESC_TEXTURE_READY = 0x0004,
};

// Tag "ETEX".
class EscTexture : public LwkEssence {
public:
    // The parameter block is the 13-word texture-state block; without a reference, without a
    // block, for a block that leaves the node table or when the state cannot be made the essence
    // is failed.
    EscTexture(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    // Deletes the texture state and frees the entry offsets.
    ~EscTexture() override;

    uint32_t GetTypeId() override { return ESC_TEXTURE_TYPE_ID; }
    // Without entry offsets the texture state's offset becomes (u, v) whatever the entry; with
    // them entry -1 sets every offset and another entry in range sets its own. Marks the offsets
    // changed.
    virtual void SetUVOffset(float u, float v, int32_t entry);
    // The same, adding to the offsets.
    virtual void AddUVOffset(float du, float dv, int32_t entry);

    // The loaded texture list of the entry (-1: the current entry); null without data control
    // or when the entry has no object.
    LwTextureList* GetTextureList(int32_t index) const;
    // 1 when the state names an external source (source kind not 0), else the entry count.
    uint32_t GetListCount();
    // Allocates `count` zeroed entry offsets once; 0 for a count of 0 or when the allocation
    // fails (count stays 0), else 1.
    int AllocEntryOffsets(int32_t count);

    // Null for a failed essence.
    LwkTextureState* GetTextureState() const { return m_pTextureState; }
    const void* GetParamBlockWords() const { return m_pParamBlock; }
    const float* GetUVRect() const { return m_uvRect; }
    void SetUVRect(float u0, float v0, float u1, float v1);
    int32_t IsUVRectChanged() const { return m_uvRectChanged; }
    void ClearUVRectChanged() { m_uvRectChanged = 0; }
    // The pattern word the drawing code reads (-1 at construction); behaviours store it.
    int32_t GetPattern() const { return m_pattern; }
    void SetPattern(int32_t pattern) { m_pattern = pattern; }
    int32_t IsUVOffsetChanged() const { return m_uvOffsetChanged; }
    void ClearUVOffsetChanged() { m_uvOffsetChanged = 0; }
    int32_t GetEntryOffsetCount() const { return m_entryOffsetCount; }
    // (u, v) pairs; null until allocated.
    const float* GetEntryOffsets() const { return m_pEntryOffsets; }

    // Registration callbacks: the factory, the type id, and the texture-file loader and release.
    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_TEXTURE_TYPE_ID; }
    static void* Load(void* data, uint32_t size, const char* path);
    static void Release(void* loaded, void* data, uint32_t size, const char* path);

private:
    void ChangeOffset(float u, float v, int32_t entry, bool add);

    const int32_t* m_pParamBlock;
    LwkTextureState* m_pTextureState; // owned
    float m_uvRect[4];
    int32_t m_uvRectChanged;
    int32_t m_pattern;
    [[maybe_unused]] int32_t m_reserved1[2];
    int32_t m_uvOffsetChanged;
    int32_t m_entryOffsetCount;
    float* m_pEntryOffsets; // owned, from the work heap
};
