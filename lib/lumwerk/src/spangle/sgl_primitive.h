// The primitive node type (type id 100, "Primitive"): a fixed number of textured quads
// scattered around the spangle's origin once, at creation, either as one static triangle list in
// the spangle's space (they turn with it) or as a sprite table the draw manager turns towards the
// camera. Each update applies the material colour and the texture window; siblings of a batching
// node draw as one dynamic primitive. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "spangle/sgl_node_data.h"

#include <cstdint>

class EscMaterial;
class LwkSglPrimitive;
class LwkVertexAccessorPT;
struct LwkSpriteRecord;

constexpr uint32_t SGL_PRIMITIVE_TYPE_ID = 100;

class SglPrimitive : public LwkSpangle {
public:
    // Failed without a material essence or a parameter block inside the node table, for a
    // negative count, and for a fixed form of no quads or without its primitive; the sprite form
    // also needs the draw manager and its table.
    SglPrimitive(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params);
    ~SglPrimitive() override;

    uint32_t GetTypeId() override { return SGL_PRIMITIVE_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Primitive"; }
    int CanBatch() override { return 1; }
    int32_t GetBatchVertexCount() override;
    // Appends the fixed quads carried by the world matrix; the sprite form appends nothing.
    void AddToBatch(LwkDynamicPrimitive* primitive) override;

    const LwkSpriteRecord* GetSprites() const { return m_pSprites; }
    LwkSglPrimitive* GetStaticPrimitive() const { return m_pPrimitive; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_PRIMITIVE_TYPE_ID); }

private:
    void Place(float* out) const;
    bool BuildSprites(float aspect);
    bool BuildQuads(float aspect);

    const SglPrimitiveData* m_pBlock = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    LwkSpriteRecord* m_pSprites = nullptr;
    LwkSglPrimitive* m_pPrimitive = nullptr;
    LwkVertexAccessorPT* m_pAccessor = nullptr;
    int32_t m_verticesPerQuad = 6;
    uint8_t m_kind = 0;
    float* m_pWorld = nullptr;
};
