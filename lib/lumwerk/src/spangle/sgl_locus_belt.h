// The locus belt node type (type id 103, "Locus Belt"): records the spangle's recent path once
// per unit of frame time and draws a camera-facing ribbon around it, resampled linearly or
// through a spline into a fixed number of rows, with width and alpha from head to tail and the
// texture fixed or scrolled by the travelled distance. Parameter value 0 is the recording state:
// 0 restart, 1 recording, 2 the head stays, 3 frozen. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkInterpolationKBSpline;
class LwkSglDynamicPrimitive;
class LwVariant;

constexpr uint32_t SGL_LOCUS_BELT_TYPE_ID = 103;

struct SglLocusBeltData {
    int32_t parentSpace;   // 1: recorded and drawn in the parent's space
    int32_t interpolation; // 0 linear, 1 spline
    int32_t historyLength;
    int32_t segments;
    float headWidth;
    float tailWidth;
    int32_t headAlpha;
    int32_t tailAlpha;
    float textureLength;
    float cameraOffset;
    int32_t perSegmentSide;
    int32_t textureByDistance;
};
static_assert(sizeof(SglLocusBeltData) == 48, "the locus belt block is 48 bytes");

struct SglLocusBeltRow {
    float a[4];
    float b[4];
    float u;
    uint32_t colour;
};

class SglLocusBelt : public LwkSpangle {
public:
    // Failed without a material or texture essence, a block inside the node table, a texture
    // length of at least 1e-7, a history of at least 2 samples and at least one segment (after
    // the linear clamp), or any of its arrays, spline and primitive.
    SglLocusBelt(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params);
    ~SglLocusBelt() override;

    uint32_t GetTypeId() override { return SGL_LOCUS_BELT_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Locus Belt"; }
    int CanBatch() override { return 1; }
    int32_t GetBatchVertexCount() override;
    void AddToBatch(LwkDynamicPrimitive* primitive) override;

    int32_t GetValidCount() const { return m_valid; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetSegments() const { return m_segments; }
    const SglLocusBeltRow* GetRows() const { return m_pRows; }
    // Sample i of the history, newest first.
    const float* GetSample(int32_t i) const { return m_pHistory + 4 * i; }
    const float* GetSide() const { return m_side; }
    float GetScroll() const { return m_scroll; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_LOCUS_BELT_TYPE_ID); }

private:
    void BuildRows(float dt);
    void Recolour();
    void Retexture();
    int32_t State() const;
    void SetState(int32_t state);

    float m_side[4] = {};
    const SglLocusBeltData* m_pBlock = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
    float* m_pHistory = nullptr;
    float* m_pCentres = nullptr;
    LwkInterpolationKBSpline* m_pSpline = nullptr;
    float* m_pParentMatrix = nullptr;
    int32_t m_fullCount = 0;
    int32_t m_vertexCount = 0;
    int32_t m_segments = 0;
    int32_t m_rows = 0;
    int32_t m_valid = 0;
    float m_headHalfWidth = 0.0f;
    float m_widthStep = 0.0f;
    float m_accumulator = 0.0f;
    float m_alphaStep = 0.0f;
    int32_t m_recolour = 0;
    SglLocusBeltRow* m_pRows = nullptr;
    float m_top = 0.0f;
    float m_bottom = 1.0f;
    float m_scroll = 0.0f;
    LwVariant* m_pParamValues = nullptr;
    float* m_pWorld = nullptr;
};
