// What the two second-generation particle emitters (3D type 205, 2D type 209) share: a pool of
// particles whose whole life comes from the node's keys (forces, drift, speed curve, colour and
// size keys, texture pattern), keyed randomness that can repeat a burst exactly, the emission
// control with its self-switching limits and the trail count, and the parameter values. The two
// types add their emission shapes and their drawing. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "spangle/sgl_node_data.h"

#include <cstdint>

class EscMaterial;
class EscTexture;

// The fields of either parameter block the shared part reads.
struct SglParticle2Config {
    const SglParticle2ColorKey* colorKeys;
    int32_t colorKeyCount;
    const SglParticle2SizeKey* sizeKeys;
    int32_t sizeKeyCount;
    const SglParticle2Force* forces;
    int32_t forceCount;
    const SglParticle2Drift* drifts;
    int32_t driftCount;
    const SglParticle2SpeedKey* speedKeys;
    int32_t speedKeyCount;
    int32_t emitShape;
    float radiusMax;
    float radiusMin;
    float bulge;
    float trailSpacing;
    int32_t space;
    int32_t patternKeyMode;
    int32_t maxCount;
    uint32_t emitSwitch;
    int32_t preRunFrames;
    float emitInterval;
    float emitIntervalMin;
    int32_t particlesPerEmit;
    int32_t particlesPerEmitMin;
    int32_t emitLimitKind;
    float emitLimit;
    int32_t killRule;
    float killValue;
    float widthMax;
    float widthMin;
    float heightMax;
    float heightMin;
    int32_t angleMax;
    int32_t angleMin;
    int32_t spinMax;
    int32_t spinMin;
    int32_t faceMotion;
    int32_t colorBlendMode;
    int32_t colorKeyLoop;
    int32_t useEmitterScale;
    int32_t sizeKeyLoop;
    int32_t patternColumns;
    int32_t patternRows;
    int32_t patternMode;
    int32_t patternLast;
    float patternPeriod;
    int32_t patternLoop;
    int32_t speedKeyLoop;
    int32_t childCount;
    float childOffsetMax[4];
    float childOffsetMin[4];
};

// The shared fields of either block; `bulge` is the trail's bulge factor (the 3D block's
// boxDepth, the 2D block's bulge).
template <class Block>
SglParticle2Config SglParticle2ConfigOf(const Block& d, float bulge) {
    SglParticle2Config c{};
    c.colorKeys = d.arrays.colorKeys.get();
    c.colorKeyCount = d.arrays.colorKeyCount;
    c.sizeKeys = d.arrays.sizeKeys.get();
    c.sizeKeyCount = d.arrays.sizeKeyCount;
    c.forces = d.arrays.forces.get();
    c.forceCount = d.arrays.forceCount;
    c.drifts = d.arrays.drifts.get();
    c.driftCount = d.arrays.driftCount;
    c.speedKeys = d.arrays.speedKeys.get();
    c.speedKeyCount = d.arrays.speedKeyCount;
    c.emitShape = d.emitShape;
    c.radiusMax = d.radiusMax;
    c.radiusMin = d.radiusMin;
    c.bulge = bulge;
    c.trailSpacing = d.trailSpacing;
    c.space = d.space;
    c.patternKeyMode = d.patternKeyMode;
    c.maxCount = d.maxCount;
    c.emitSwitch = d.emitSwitch;
    c.preRunFrames = d.preRunFrames;
    c.emitInterval = d.emitInterval;
    c.emitIntervalMin = d.emitIntervalMin;
    c.particlesPerEmit = d.particlesPerEmit;
    c.particlesPerEmitMin = d.particlesPerEmitMin;
    c.emitLimitKind = d.emitLimitKind;
    c.emitLimit = d.emitLimit;
    c.killRule = d.killRule;
    c.killValue = d.killValue;
    c.widthMax = d.widthMax;
    c.widthMin = d.widthMin;
    c.heightMax = d.heightMax;
    c.heightMin = d.heightMin;
    c.angleMax = d.angleMax;
    c.angleMin = d.angleMin;
    c.spinMax = d.spinMax;
    c.spinMin = d.spinMin;
    c.faceMotion = d.faceMotion;
    c.colorBlendMode = d.colorBlendMode;
    c.colorKeyLoop = d.colorKeyLoop;
    c.useEmitterScale = d.useEmitterScale;
    c.sizeKeyLoop = d.sizeKeyLoop;
    c.patternColumns = d.patternColumns;
    c.patternRows = d.patternRows;
    c.patternMode = d.patternMode;
    c.patternLast = d.patternLast;
    c.patternPeriod = d.patternPeriod;
    c.patternLoop = d.patternLoop;
    c.speedKeyLoop = d.speedKeyLoop;
    c.childCount = d.childCount;
    for (int a = 0; a < 4; ++a) {
        c.childOffsetMax[a] = d.childOffsetMax[a];
        c.childOffsetMin[a] = d.childOffsetMin[a];
    }
    return c;
}

struct SglParticle2ForceState {
    float vector[3];
    float period;
    float phase[3];
};

// One second-generation particle. Sizes are halves for the 3D type, whole for the 2D type.
struct SglParticle2Item {
    float position[3];
    uint32_t colour;
    float width;
    float height;
    float window[4];
    int32_t angle;
    float view[3];
    float displacement[3];
    float start[3];
    SglParticle2Item* prev;
    SglParticle2Item* next;
    SglParticle2ForceState* forces;
    float* childOffsets;
    float widthFactor; // random size drawn at emission
    float heightFactor;
    float age;
    int32_t spin;
    uint32_t keyColour;
    uint32_t prevColour;
    float colourTimer;
    int32_t colourIndex;
    float sizeW;
    float prevSizeW;
    float sizeH;
    float prevSizeH;
    float sizeTimer;
    int32_t sizeIndex;
    float patternTimer;
    int32_t patternIndex;
    float speedTimer;
    int32_t speedIndex;
    int32_t pathIndex;
    uint32_t flags;
};

enum : uint32_t {
    SGL_PARTICLE2_DEAD = 0x1,
    SGL_PARTICLE2_KEY_ENTERED = 0x10000,
};

class SglParticle2Base : public LwkSpangle {
public:
    ~SglParticle2Base() override;

    // Parameter value 0 = the switch, value 1 = the count.
    void SetEmission(uint32_t on, int32_t count);
    // The shape-10 table (entries of four floats), kept only for shape 10; not owned.
    void SetEmitPositions(const float* table, int32_t count);

    int32_t GetLiveCount() const { return m_liveCount; }
    int32_t GetEmittedCount() const { return m_emitted; }
    int32_t GetPoolCapacity() const { return m_poolCapacity; }
    SglParticle2Item* GetLive() const { return m_pLive; }
    SglParticle2Item* GetPool() const { return m_pItems; }
    const SglParticle2Config& GetConfig() const { return m_config; }

    // A keyed draw: the global generator (mode 0), the fixed table at index key + salt (modes 1
    // and 2; only the low 8 bits count), 0 for other modes.
    float Keyed(float low, float high, int32_t key, int32_t salt) const;
    int32_t KeyedI(int32_t low, int32_t high, int32_t key, int32_t salt) const;
    // The angle of a wave at time t: degrees t / period x 360 + phase (no time term for a
    // period of 1e-7 or less), in 16-bit units.
    static int32_t WaveAngle(float t, float period, float phaseDegrees);
    // The speed factor of the curve, advancing the particle's speed timer state.
    float SpeedFactor(SglParticle2Item* p) const;

protected:
    // `twoD` selects the 2D type's salts, rules and whole sizes.
    SglParticle2Base(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                     const LwkSpangleCreateParams* params, bool twoD);
    // Makes the parameter values, the world matrix, finds the material and texture essences,
    // checks the arrays against the node table and makes the pool and drift table; false when
    // anything is missing (the caller marks the spangle failed).
    bool Build(const SglParticle2Config& config, int32_t poolCapacity);
    int32_t CurrentKey() const;

    // One update's shared steps.
    void RemoveDead();
    void MoveAll(float step, const float* pathMovement);
    void Emit(float step, bool halveStep);

    // Type hooks: the start position into p->start (and p->pathIndex); the angle that follows a
    // motion, or INT32_MIN when the angle spins instead; the child offsets of a new particle.
    virtual void StartPosition(SglParticle2Item* p, int32_t k, int32_t i, int32_t n) = 0;
    virtual int32_t MotionAngle(const float* position, const float* motion) = 0;
    virtual void EmitChildren(SglParticle2Item* p) = 0;

    float DrawDrift(float step, float* out);
    void ColourStep(SglParticle2Item* p, uint32_t base) const;
    void SizeStep(SglParticle2Item* p, float sx, float sy) const;
    void PatternStep(SglParticle2Item* p) const;
    void SetWindow(SglParticle2Item* p) const;
    bool Kill(const SglParticle2Item& p) const;
    bool EmitOne(int32_t k, int32_t i, int32_t n, float step);
    int32_t TrailCount(int32_t usual);
    void DrawSegment(int32_t index, int32_t key);

    SglParticle2Config m_config{};
    bool m_twoD;
    LwVariant* m_pParamValues = nullptr;
    float* m_pWorld = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    SglParticle2Item* m_pItems = nullptr;
    SglParticle2Item* m_pLive = nullptr;
    SglParticle2Item* m_pFree = nullptr;
    int32_t m_poolCapacity = 0;
    int32_t m_liveCount = 0;
    float* m_pDriftTable = nullptr; // 3 floats per segment
    float m_driftTimer = 0.0f;
    int32_t m_driftIndex = 0;
    float m_prevDrift[3] = {0, 0, 0};
    float m_trail[3][3] = {};
    int32_t m_trailCount = 0;
    float m_bulgeVector[3] = {0, 0, 0};
    const float* m_pEmitTable = nullptr;
    int32_t m_emitTableCount = 0;
    int32_t m_patternColumns = 1;
    int32_t m_patternRows = 1;
    int32_t m_patternLast = 0;
    float m_patternPeriod = 0.0f;
    float m_cellW = 1.0f;
    float m_cellH = 1.0f;
    int32_t m_emitted = 0;
    float m_age = 0.0f;
    float m_sinceLast = 0.0f;
    float m_interval = 0.0f;
    float m_accumulator = 0.0f;
    int32_t m_key = 0;
};
