// The locus flag node type (type id 102, "Locus Flag"): records two paths, one per edge, from
// configurable source points (its own offset point, its parent, or a spangle found by node id),
// and stretches a ribbon between them, each edge optionally spread away from the other along the
// length. Sampling, resampling, recording states (parameter value 0) and texturing follow the
// locus belt. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkInterpolationKBSpline;
class LwkSglDynamicPrimitive;
class LwVariant;

constexpr uint32_t SGL_LOCUS_FLAG_TYPE_ID = 102;

struct SglLocusFlagEdge {
    int32_t source; // 0 this, 1 parent, 2-4 by node id from this, the parent or the root
    int32_t nodeId;
    int32_t positionOnly;
    int32_t coordIndex;
    int32_t spread; // 0 none, 1 linear, 2 half sine
    float spreadAmount;
    float offset[3];
    uint32_t unused;
    uint32_t color;
};
static_assert(sizeof(SglLocusFlagEdge) == 44, "a flag edge is 44 bytes");

struct SglLocusFlagData {
    int32_t interpolation;
    int32_t historyLength;
    int32_t segments;
    int32_t headAlpha;
    int32_t tailAlpha;
    float textureLength;
    float cameraOffset;
    SglLocusFlagEdge edges[2];
    int32_t textureByDistance;
};
static_assert(sizeof(SglLocusFlagData) == 120, "the locus flag block is 120 bytes");

struct SglLocusFlagRow {
    float a[4];
    float b[4];
    float u;
    uint32_t colourA;
    uint32_t colourB;
    uint32_t baseA;
    uint32_t baseB;
};

class SglLocusFlag : public LwkSpangle {
public:
    // Failed as the locus belt is, and without its two splines in spline mode.
    SglLocusFlag(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params);
    ~SglLocusFlag() override;

    uint32_t GetTypeId() override { return SGL_LOCUS_FLAG_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Locus Flag"; }
    int32_t GetBatchVertexCount() override { return m_vertexCount; }

    int32_t GetValidCount() const { return m_valid; }
    int32_t GetSegments() const { return m_segments; }
    const SglLocusFlagRow* GetRows() const { return m_pRows; }
    // Sample i of edge e's history, newest first.
    const float* GetSample(int e, int32_t i) const { return m_pHistory[e] + 4 * i; }
    // The current point of edge e (0 A, 1 B).
    void EdgePoint(int e, float* out);

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_LOCUS_FLAG_TYPE_ID); }

private:
    void Resample(int e, float* rows);
    void BuildRows();
    int32_t State() const;
    void SetState(int32_t state);

    const SglLocusFlagData* m_pBlock = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    float* m_pHistory[2] = {};
    float* m_pCentres[2] = {};
    LwkInterpolationKBSpline* m_pSpline[2] = {};
    float m_target[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t m_segments = 0;
    int32_t m_vertexCount = 0;
    int32_t m_rows = 0;
    int32_t m_valid = 0;
    float m_accumulator = 0.0f;
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
    SglLocusFlagRow* m_pRows = nullptr;
    float m_top = 0.0f;
    float m_bottom = 1.0f;
    float m_scroll = 0.0f;
    float m_last[2][4] = {};
    LwVariant* m_pParamValues = nullptr;
    float* m_pWorld = nullptr;
};
