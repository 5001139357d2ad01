// The static primitive of a drawing spangle: an LwkPrimitive with the spangle's texture
// essences, material essences, primitive kind and draw options turned into texture stages and
// render states. Its Draw binds the current textures again and either draws the primitive, or
// draws a set of like spangles (a sort-manager batch group, or the siblings of a batching node)
// in one dynamic primitive.
//
// The primitive belongs to the spangle that made it and is destroyed with it. Main thread only.
#pragma once

#include "common/lwk_base.h"
#include "kernel/lwk_sgl_dynamic.h"

#include <cstdint>

class EscTexture;
class LwkDynamicPrimitive;
class LwkPrimitive;
class LwkSpangle;
class LwkSpangleSortManager;

// Render states of a spangle's primitives, from its draw options, node flags and node record.
struct LwkSglRenderStates {
    int zTest;
    int zWrite;
    int spare;       // the option word, 0x20
    int blendMode;   // the node's primitive-kind word (+12)
    int zFunc;       // 7 always, 3 less-or-equal
    int separate[4]; // enable, source, destination, operation
    // The states of a spangle; without a node record the kind is 0 and the node flags count 0.
    static LwkSglRenderStates From(const LwkSpangle* spangle);
};

// Options bit of the static primitive: draw with the screen projection (2D), without batching.
constexpr uint32_t LWK_SGL_PRIM_2D = 0x2;

class LwkSglPrimitive : public LwkBase {
public:
    // `type` is the vertex format, `optionA` the primitive kind and `optionB` the primitive's
    // options. Failed without a spangle or vertices, or when the primitive cannot be made.
    LwkSglPrimitive(LwkSpangle* spangle, uint32_t type, uint32_t vertexCount, uint32_t optionA,
                    uint32_t optionB);
    ~LwkSglPrimitive() override;
    LwkSglPrimitive(const LwkSglPrimitive&) = delete;
    LwkSglPrimitive& operator=(const LwkSglPrimitive&) = delete;

    // Nothing when failed. Binds the current texture lists again, then: a 2D primitive applies
    // its states and draws through its screen draw with the matrix; a batch group of more than
    // one spangle that can batch draws as one dynamic primitive (each item marked drawn);
    // without a group, a batching node (flag 0x100) draws with its like siblings as one dynamic
    // primitive and marks them to skip their own draw this frame; otherwise the primitive
    // applies its states and draws with the matrix. `pass` goes to the dynamic primitive's
    // reserved byte.
    void Draw(LwkSpangleSortManager* batch, const float* matrix, int pass);

    // Null for a failed object.
    LwkPrimitive* GetPrimitive() const { return m_pPrimitive; }
    LwkSpangle* GetSpangle() const { return m_pSpangle; }
    int32_t GetLayerCount() const { return m_layerCount; }
    EscTexture* GetTextureEssence(int i) const { return i >= 0 && i < 3 ? m_pTextures[i] : nullptr; }

private:
    // Texture stages, render states and materials of the spangle on a dynamic primitive.
    void SetUpDynamic(LwkDynamicPrimitive* primitive) const;
    void RefreshTextures();
    // Draws `count` spangles as one dynamic primitive of the sum of their vertex counts.
    void DrawMerged(LwkSpangle* const* members, int count, int pass);
    void DrawGroup(LwkSpangleSortManager* batch, int pass);
    void DrawSiblings(int pass);

    LwkSpangle* m_pSpangle;
    int32_t m_type;
    int32_t m_vertexCount;
    int32_t m_optionB;
    int32_t m_optionA;
    int32_t m_layerCount;
    EscTexture* m_pTextures[3];
    LwkPrimitive* m_pPrimitive; // owned
};
