// The lightning node type (type id 105, "Thunder"): a jagged polyline through a chain of random
// control points (optionally attached to other spangles), laid linearly or along a spline,
// displaced afresh at a fixed interval and drawn as one camera-facing ribbon; it may grow from
// its start, hold, and retract towards its end. All random values come from the framework
// generator. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkInterpolationKBSpline;
class LwkSglDynamicPrimitive;

constexpr uint32_t SGL_THUNDER_TYPE_ID = 105;

struct SglThunderPoint {
    float cornerA[3];
    uint32_t unused0;
    float cornerB[3];
    uint32_t unused1;
    int32_t nodeId;     // at least 0: given in that spangle's space
    int32_t searchFrom; // 0 this spangle, 1 the parent, 2 the root
    int32_t coordIndex; // below 0: the target's world matrix
    uint32_t colorA;
    uint32_t colorB;
    float width;
    float widthLow; // below 0: the factor is `width`
};
static_assert(sizeof(SglThunderPoint) == 60, "a control point is 60 bytes");

struct SglThunderData {
    int32_t controlCount;
    Rel32<const SglThunderPoint> controlPoints;
    int32_t interpolation; // 0 linear, 1 spline
    int32_t segments;
    float regenInterval;
    float widthMax;
    float widthMin;
    int32_t taperStart;
    int32_t taperEnd;
    float jitter;
    int32_t pinStart;
    int32_t pinEnd;
    float textureRepeat;
    float growTime;
    float holdTime;
    float retractTime;
    float cameraOffset;
};
static_assert(sizeof(SglThunderData) == 68, "the lightning block is 68 bytes");

struct SglThunderBoltPoint {
    float base[4];
    float displaced[4];
    float halfWidth;
    uint32_t colour;
    float widthFactor;
};

class SglThunder : public LwkSpangle {
public:
    enum Phase : int32_t { GROWING = 0, FULL = 1, RETRACTING = 2, GONE = 3 };

    // Failed without a material or texture essence, a block and control points inside the node
    // table, at least two control points and one segment, or its points, spline and primitive.
    SglThunder(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
               const LwkSpangleCreateParams* params);
    ~SglThunder() override;

    uint32_t GetTypeId() override { return SGL_THUNDER_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Thunder"; }
    int CanBatch() override { return 1; }
    int32_t GetBatchVertexCount() override { return IsFailed() ? 0 : m_vertexCount + 2; }
    void AddToBatch(LwkDynamicPrimitive* primitive) override;

    const SglThunderBoltPoint* GetPoints() const { return m_pPoints; }
    int32_t GetPointCount() const { return m_pointCount; }
    int32_t GetPhase() const { return m_phase; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetFirstVertex() const { return m_firstVertex; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_THUNDER_TYPE_ID); }

private:
    void ControlPosition(int32_t k, float* out);
    bool IsAttached(int32_t k) const;
    void BuildBase(bool rebuild);
    void BuildWidths();
    void BuildColours();
    void Displace(float dt);
    void Tip(int32_t n, float f, bool taper, int32_t index);
    // Writes the ribbon into the primitive, through the world matrix when `transform` is set.
    void Emit(LwkDynamicPrimitive* primitive, bool transform, bool extras);

    SglThunderBoltPoint* m_pPoints = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    const SglThunderData* m_pBlock = nullptr;
    const SglThunderPoint* m_pControls = nullptr;
    LwkInterpolationKBSpline* m_pSpline = nullptr;
    int32_t m_pointCount = 0;
    int32_t m_fullCount = 0;
    int32_t m_vertexCount = 0;
    int32_t m_firstVertex = 0;
    int32_t m_phase = FULL;
    float m_regenTimer = -1.0f;
    float m_phaseTime = 0.0f;
    float m_progress = 0.0f;
    float m_speed = 0.0f;
    int32_t m_attached = 0;
    int32_t m_tipIndex[2] = {-1, -1};
    float m_tip[2][3] = {};
    float m_side[3] = {};
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
    float* m_pWorld = nullptr;
};
