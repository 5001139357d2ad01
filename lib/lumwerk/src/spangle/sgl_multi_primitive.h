// The multi-primitive node type (type id 204, "Multi Primitive"): draws the vertices of a vertex
// essence as one triangle strip with the spangle's world matrix (or in screen space), their
// texture coordinates offset by the texture window's corner and their colours multiplied by the
// material colour whenever it changes. It owns no primitive: each draw makes a temporary one.
// Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "spangle/sgl_node_data.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class EscVertex;

constexpr uint32_t SGL_MULTI_PRIMITIVE_TYPE_ID = 204;

class SglMultiPrimitive : public LwkSpangle {
public:
    // Failed without vertex, material and texture essences or a parameter block inside the
    // node table.
    SglMultiPrimitive(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                      const LwkSpangleCreateParams* params);
    ~SglMultiPrimitive() override;

    uint32_t GetTypeId() override { return SGL_MULTI_PRIMITIVE_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Multi Primitive"; }

    int32_t GetVertexCount() const { return m_vertexCount; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_MULTI_PRIMITIVE_TYPE_ID); }

private:
    EscVertex* m_pVertex = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    const SglMultiPrimitiveData* m_pBlock = nullptr;
    int32_t m_vertexCount = 0;
    uint32_t m_lastColour = 0xFFFFFFFFu;
    float* m_pWorld = nullptr;
};
