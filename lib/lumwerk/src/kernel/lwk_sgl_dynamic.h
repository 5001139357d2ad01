// The dynamic primitive of a spangle: a per-frame device vertex batch (LwkDynamicPrimitive) set
// up from a spangle's texture essences, its own texture list, its material essences, its node
// record's blend mode and its draw options. Drawing types make one for each draw; it can also
// draw a set of like spangles (siblings of one node record, or the sort manager's batch group)
// in one device draw.
//
// Made and destroyed within one draw; main thread only.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class EscTexture;
class LwkDynamicPrimitive;
class LwkSpangle;
class LwkSpangleSortManager;

// Draw option bits of a spangle (LwkSpangle::GetDrawOptions) that the primitive reads.
enum : uint32_t {
    LWK_DRAW_OPT_DEPTH_FROM_OPTIONS = 0x01, // node flags 0x10 and 0x20 no longer switch depth off
    LWK_DRAW_OPT_DEPTH_ALWAYS = 0x02,       // depth function "always"
    LWK_DRAW_OPT_SEPARATE_ALPHA = 0x04,
    LWK_DRAW_OPT_NO_DEPTH_WRITE = 0x08,
    LWK_DRAW_OPT_NO_DEPTH_TEST = 0x10,
};

// Begin flags that draw at once, without batching.
constexpr uint32_t LWK_SGL_BEGIN_NO_BATCH = 0x10 | 0x02;

// Stores the four separate-alpha values of a device primitive; nothing for null.
void LwkSetSeparateAlpha(LwkDynamicPrimitive* primitive, int enable, int source, int destination,
                         int operation);

class LwkSglDynamicPrimitive : public LwkBase {
public:
    // Set up for the spangle; failed for a null spangle or when the device primitive cannot be
    // made or is failed.
    explicit LwkSglDynamicPrimitive(LwkSpangle* spangle);
    // No spangle and no textures: blend mode 3, depth test and write on, option word 0x20.
    LwkSglDynamicPrimitive();
    ~LwkSglDynamicPrimitive() override;
    LwkSglDynamicPrimitive(const LwkSglDynamicPrimitive&) = delete;
    LwkSglDynamicPrimitive& operator=(const LwkSglDynamicPrimitive&) = delete;

    // Non-zero when the caller may add vertices to GetPrimitive() and then End. Answers 0, with
    // everything already drawn, when the spangle's batch was drawn here instead (sibling batch
    // for node flag 0x100 without an iterator; the iterator's group with one), and for a failed
    // object. `vertexKind` is the vertex format, `form` the primitive kind, `mode` the device
    // primitive's reserved byte; `matrix` must outlive End.
    virtual int Begin(LwkSpangleSortManager* batch, uint32_t vertexKind, uint32_t vertexCount, uint32_t flags,
                      uint8_t form, const float* matrix, uint8_t mode);
    // Draws what was added since a successful Begin; nothing otherwise.
    virtual void End();

    // Null for a failed object.
    LwkDynamicPrimitive* GetPrimitive() const { return m_pPrimitive; }
    LwkSpangle* GetSpangle() const { return m_pSpangle; }
    int32_t GetTextureCount() const { return m_textureCount; }
    EscTexture* GetTextureEssence(int i) const { return (i >= 0 && i < 3) ? m_pTextures[i] : nullptr; }
    int32_t IsBegun() const { return m_begun; }

private:
    // Stages of the texture essences' current lists and the spangle's own list.
    void BindTextures(LwkDynamicPrimitive* primitive);
    // States, draw hook and materials from the spangle.
    void ApplySpangleStates(LwkDynamicPrimitive* primitive);
    int DrawSiblingBatch(uint32_t vertexCount, uint32_t flags, uint8_t form, uint8_t mode);
    int DrawGroup(LwkSpangleSortManager* batch, uint32_t flags, uint8_t form, uint8_t mode);

    LwkSpangle* m_pSpangle;     // not owned
    EscTexture* m_pTextures[3]; // not owned
    int32_t m_textureCount;
    uint32_t m_vertexKind;
    [[maybe_unused]] int32_t m_reserved;
    int32_t m_begun;
    LwkDynamicPrimitive* m_pPrimitive; // owned
};
