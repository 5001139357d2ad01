// The 2D locus belt node type (type id 202, "2D Locus Belt"): the screen-space locus belt. It
// records the spangle's position in pixels once per unit of frame time and draws a ribbon whose
// sides are perpendicular to the path in the screen plane, exchanging its edges where the path
// doubles back; after standing still for more than its history length it restarts by itself.
// Parameter value 0 is the recording state (0 restart, 1 recording, 2 the head stays, 3 frozen).
// Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkInterpolationKBSpline;
class LwkSglPrimitive;
class LwkVertexAccessorPCT;
class LwVariant;

constexpr uint32_t SGL_2D_LOCUS_BELT_TYPE_ID = 202;

struct Sgl2DLocusBeltData {
    int32_t interpolation; // 0 linear, 1 spline
    int32_t historyLength;
    int32_t segments;
    float headWidth;
    float tailWidth;
    int32_t headAlpha;
    int32_t tailAlpha;
    float textureLength;
    float depth;
};
static_assert(sizeof(Sgl2DLocusBeltData) == 36, "the 2D locus belt block is 36 bytes");

class Sgl2DLocusBelt : public LwkSpangle {
public:
    // Failed without a material or texture essence, a block inside the node table, a history of
    // at least 2 samples and at least one segment (after the linear clamp), or its arrays,
    // spline and primitive.
    Sgl2DLocusBelt(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                   const LwkSpangleCreateParams* params);
    ~Sgl2DLocusBelt() override;

    uint32_t GetTypeId() override { return SGL_2D_LOCUS_BELT_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    // Both -depth, whatever the camera.
    float GetCameraDistanceSq(LwkCamera* camera) override;
    float GetViewDepthSq(LwkCamera* camera) override;
    const char* GetDisplayName() override { return "2D Locus Belt"; }

    int32_t GetValidCount() const { return m_valid; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetSegments() const { return m_segments; }
    const float* GetSample(int32_t i) const { return m_pHistory + 4 * i; }
    LwkVertexAccessorPCT* GetVertices() const { return m_pAccessor; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_2D_LOCUS_BELT_TYPE_ID); }

private:
    void BuildRows();
    void Rewrite();
    int32_t State() const;
    void SetState(int32_t state);

    float m_side[4] = {};
    const Sgl2DLocusBeltData* m_pBlock = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    float* m_pHistory = nullptr;
    float* m_pCentres = nullptr;
    LwkInterpolationKBSpline* m_pSpline = nullptr;
    int32_t m_fullCount = 0;
    int32_t m_vertexCount = 0;
    int32_t m_segments = 0;
    int32_t m_rows = 0;
    int32_t m_valid = 0;
    int32_t m_still = 0;
    float m_alphaStep = 0.0f;
    float m_widthStep = 0.0f;
    float m_accumulator = 0.0f;
    LwkSglPrimitive* m_pPrimitive = nullptr;
    LwkVertexAccessorPCT* m_pAccessor = nullptr;
    LwVariant* m_pParamValues = nullptr;
    float* m_pWorld = nullptr;
};
