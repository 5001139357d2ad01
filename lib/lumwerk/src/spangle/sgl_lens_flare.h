// The lens-flare node type (type id 203, "Lens Flare"): the spangle's world position is a
// light; while it projects in front of the camera onto the screen (or within a margin outside
// it) a row of square elements is drawn in screen space on the line from the light through the
// screen centre, their alpha flickering and following the light's distance from the centre.
// No occlusion test. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "spangle/sgl_node_data.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkSglDynamicPrimitive;

constexpr uint32_t SGL_LENS_FLARE_TYPE_ID = 203;

class SglLensFlare : public LwkSpangle {
public:
    // Failed without material and texture essences, a parameter block and element array inside
    // the node table (a negative count fails too) or its dynamic primitive.
    SglLensFlare(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params);
    ~SglLensFlare() override;

    uint32_t GetTypeId() override { return SGL_LENS_FLARE_TYPE_ID; }
    // Decides visibility.
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Lens Flare"; }

    int32_t IsHiddenThisFrame() const { return m_hidden; }
    float GetScreenX() const { return m_screenX; }
    float GetScreenY() const { return m_screenY; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_LENS_FLARE_TYPE_ID); }

    // The alpha of the elements for base alpha `base` with the light `m` pixels from the centre
    // of a screen `width` wide, clamped to 0..255.
    static int32_t Alpha(const SglLensFlareData& d, int32_t base, float m, float width);

private:
    const SglLensFlareData* m_pBlock = nullptr;
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    int32_t m_vertexCount = 0;
    int32_t m_hidden = 0;
    float m_screenX = 0.0f;
    float m_screenY = 0.0f;
    [[maybe_unused]] int32_t m_cleared[2] = {0, 0};
    const SglLensFlareElement* m_pElements = nullptr;
    float* m_pWorld = nullptr;
};
