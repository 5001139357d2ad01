// The 2D primitive node type (type id 200, "2D Primitive"): one textured screen-space quad given
// by a rectangle or four corners in pixels, aligned to a pivot, moved (and optionally turned and
// scaled) by the spangle's world matrix; its texture coordinates come from the texture window or
// from the quad's place on the screen. Vertices are rewritten only when the matrix or the texture
// coordinates change. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkSglPrimitive;
class LwkVertexAccessorPT;

constexpr uint32_t SGL_2D_PRIMITIVE_TYPE_ID = 200;

struct Sgl2DPrimitiveData {
    int32_t layout; // 0 rectangle, 1 corners, 2 rectangle shifted by half, 3 corners shifted by half
    int32_t x0;
    int32_t y0;
    float depth;
    int32_t x1;
    int32_t y1;
    float window[4];
    int32_t x2;
    int32_t y2;
    int32_t x3;
    int32_t y3;
    uint32_t align; // bits 0-8: the nine pivots, top-left first
    int32_t useMatrix2x2;
    int32_t uvMode; // 0 window, 1 screen with v flipped, 2 screen, 3 screen once
};
static_assert(sizeof(Sgl2DPrimitiveData) == 68, "the 2D primitive block is 68 bytes");

class Sgl2DPrimitive : public LwkSpangle {
public:
    // Failed without a material, a texture essence, a block inside the node table or its
    // primitive.
    Sgl2DPrimitive(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                   const LwkSpangleCreateParams* params);
    ~Sgl2DPrimitive() override;

    uint32_t GetTypeId() override { return SGL_2D_PRIMITIVE_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    // Both (depth + world z) squared, whatever the camera; 0 for a failed node.
    float GetCameraDistanceSq(LwkCamera* camera) override;
    float GetViewDepthSq(LwkCamera* camera) override;
    const char* GetDisplayName() override { return "2D Primitive"; }
    // The integer part of |c0 - c3| x |c0 - c1| of the current corners.
    float GetArea() override;
    // 1 when the quad lies off the screen, whatever the radius.
    int IsCulled(float radius) override;

    // Current corner i (top-left, bottom-left, top-right, bottom-right): x, y, depth.
    const float* GetCorner(int i) const { return m_corners[i]; }
    LwkSglPrimitive* GetStaticPrimitive() const { return m_pPrimitive; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_2D_PRIMITIVE_TYPE_ID); }

private:
    void WriteVertices();

    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    EscTexture* m_pTexture1 = nullptr;
    const Sgl2DPrimitiveData* m_pBlock = nullptr;
    float m_base[4][2] = {};
    float m_corners[4][4] = {};
    float m_uv[4][2] = {};
    float m_pivot[2] = {};
    int32_t m_refresh = 0;
    int32_t m_computedOnce = 0;
    LwkSglPrimitive* m_pPrimitive = nullptr;
    LwkVertexAccessorPT* m_pAccessor = nullptr;
    float m_saved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float* m_pWorld = nullptr;
};
