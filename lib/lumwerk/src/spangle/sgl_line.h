// The line node type (type id 108, "Line"): emits short trails at a fixed interval, each a
// chain of points whose head flies off with its own velocity and acceleration while every other
// point follows one frame behind; all live lines draw as camera-facing ribbons in one triangle
// strip, coloured by a key table over their age times the material colour. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class EscMaterial;
class LwkSglDynamicPrimitive;

constexpr uint32_t SGL_LINE_TYPE_ID = 108;

struct SglLineColorKey {
    float keyLength; // age span from the previous key
    uint32_t keyColor;
};
static_assert(sizeof(SglLineColorKey) == 8, "a line colour key is 8 bytes");

struct SglLineData {
    int32_t keyCount;
    Rel32<const SglLineColorKey> colorKeys;
    int32_t lineTag;
    int32_t pointCount;
    int32_t emitShape;
    float origin[3];
    int32_t space; // bit 0: velocity turned by the world matrix; bit 1: points in world space
    int32_t cameraRelative;
    float sphereRadius;
    float ringRadiusMin;
    float ringRadiusMax;
    float boxSize[3];
    uint32_t unused0;
    float lineWidth;
    float emitEnd; // -1: never stops
    float emitInterval;
    int32_t linesPerEmit;
    float life;
    uint32_t unused1;
    int32_t velocityMode;
    float velocityMin[3];
    uint32_t unused2;
    float velocityMax[3];
    uint32_t unused3;
    float speedMin;
    float speedMax;
    float accelMin[3];
    uint32_t unused4;
    float accelMax[3];
    uint32_t unused5;
    float speedChange;
    int32_t clampSpeed;
    int32_t loopColors;
};
static_assert(sizeof(SglLineData) == 180, "the line block is 180 bytes");

// One emitted line, from the work heap.
struct SglLineTrail {
    SglLineTrail* prev;
    SglLineTrail* next;
    int32_t dead;
    int32_t pointCount;
    float* points; // x, y, z and a spare word each
    int32_t lineTag;
    LwkSpangle* owner;
    float accel[3];
    float velocity[3];
    uint32_t cleared;
    float age;
    float life;
    float speedChange;
    int32_t clampSpeed;
    float halfWidth;
    LwkHeap* heap;
};

class SglLine : public LwkSpangle {
public:
    // Failed without a material, a block and colour keys inside the node table, a negative count,
    // or its dynamic primitive; point and line counts beyond 4096 are refused as bad data.
    SglLine(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
            const LwkSpangleCreateParams* params);
    ~SglLine() override;

    uint32_t GetTypeId() override { return SGL_LINE_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Line"; }
    int32_t GetBatchVertexCount() override;

    // The colour of a line of that age, before the material.
    uint32_t KeyColor(float age) const;
    const SglLineTrail* GetLines() const { return m_pLines; }
    int32_t GetLiveCount() const { return m_liveCount; }
    int32_t PointsPerLine() const;

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_LINE_TYPE_ID); }

private:
    // False when the line cannot be allocated.
    bool Emit();
    void StartPoint(const float* origin, float* p) const;
    static void FreeLine(SglLineTrail* line);

    SglLineTrail* m_pLines = nullptr;
    float m_timer = 0.0f;
    float m_totalKeyLength = 0.0f;
    int32_t m_liveCount = 0;
    const SglLineData* m_pBlock = nullptr;
    const SglLineColorKey* m_pKeys = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    float m_elapsed = 0.0f;
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
    float* m_pWorld = nullptr;
};
