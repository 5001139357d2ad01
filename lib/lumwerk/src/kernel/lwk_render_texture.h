// The render-texture spangle type (1007, "Render Texture"): its subtree draws into a texture.
// Its Draw makes its render target the device's target; after its children have drawn it
// restores the previous one, which the kernel does only for trees drawn without a sort manager.
// Other spangles sample the texture as the external texture list of kind 2 whose id is this
// spangle's node id.
//
// Only trees drawn without a sort manager can use it. Drawn through a sort manager (as the game's
// forests are), the spangle marks itself failed on its first frame and its subtree draws into the
// current target, the screen, from then on; effects that draw into render textures do not work
// there.
//
// Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

class LwkRenderTarget;

constexpr uint32_t SGL_RENDER_TEXTURE_TYPE_ID = 1007;

// The type-specific data of a render-texture node record.
struct SglRenderTextureDesc {
    int32_t width;
    int32_t height;
    int32_t format; // kept; the target's format is the device layer's colour format
};
static_assert(sizeof(SglRenderTextureDesc) == 12, "render-texture node data is 12 bytes");

class SglRenderTexture : public LwkSpangle {
public:
    // Failed (never drawing, children drawing into the current target) without type-specific
    // data, with data outside the node table, or when the render target fails.
    SglRenderTexture(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                     const LwkSpangleCreateParams* params);
    // Destroys the render target.
    ~SglRenderTexture() override;

    uint32_t GetTypeId() override { return SGL_RENDER_TEXTURE_TYPE_ID; }
    // Begins the render target; a refusal marks the spangle failed.
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    // Ends the render target; a refusal marks the spangle failed.
    void OnChildrenDrawn(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Render Texture"; }
    int IsEnvironmentNode() override { return 1; }

    const SglRenderTextureDesc* GetDesc() const { return m_pDesc; }
    // Null for a failed spangle.
    LwkRenderTarget* GetRenderTarget() const { return m_pTarget; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_RENDER_TEXTURE_TYPE_ID); }

private:
    const SglRenderTextureDesc* m_pDesc; // in the loaded data, not owned
    LwkRenderTarget* m_pTarget;          // owned
};
