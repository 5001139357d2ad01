// Material colour behaviours. MomMaterial (type 300, "MMTR") plays a timed sequence of colour
// keys (constant, table-random, random, random hold, wave or the material's own colour) blended
// into the material colour, optionally through a linked spangle's material, a channel mask and
// the fog colour. MomMaterialInterlocked (302, "MMIL") picks a colour from a ramp by a measured
// quantity (camera distance or angle, a world coordinate, its exposed parameter, a light's
// distance). MomBlendSet (301, "MBST") sets the texture state's blend word once.
//
// Records, keys and ramps are checked against the node table at construction; a record outside
// it, fewer than one key or ramp point, or a missing essence fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class EscMaterial;

constexpr uint32_t MOM_MATERIAL_TYPE_ID = 300;
constexpr uint32_t MOM_BLEND_SET_TYPE_ID = 301;
constexpr uint32_t MOM_MATERIAL_INTERLOCKED_TYPE_ID = 302;

struct MomMaterialKey {
    uint32_t colorA;
    uint32_t colorB;
    uint32_t blend; // with the material's colour (LwkColorBlend mode)
    uint32_t
        kind; // 0 A, 1 / 2 table random by make / time key, 3 random, 4 random hold, 5 wave, 6 the material's
    float period;
    float periodLow; // above -1: drawn between this and period on entering the key
    uint32_t curve;  // 0 none, 1 linear, 2 sine, 3 sine in, 4 and 6 power, 5 inverse power
    float exponent;
    float duration;
    float durationLow; // above -1: drawn between this and duration
};
static_assert(sizeof(MomMaterialKey) == 40, "colour keys are 40 bytes");

struct MomMaterialParams {
    uint32_t timeSource;
    float startOffset;
    float stopTime; // below 0: never
    int32_t keyCount;
    Rel32<MomMaterialKey> keys;
    uint32_t target; // 0 the material, 10 the material and the fog colour
    uint32_t loop;
    uint32_t link;
    int32_t linkedNode; // below 0 the parent, else a node id from the root
    uint32_t linkBlend;
    uint32_t channelMask; // bits red, green, blue, alpha
};
static_assert(sizeof(MomMaterialParams) == 44, "material parameters are 44 bytes");

struct MomRampPoint {
    uint32_t color;
    float position;
};
static_assert(sizeof(MomRampPoint) == 8, "ramp points are 8 bytes");

struct MomMaterialInterlockedParams {
    int32_t pointCount;
    Rel32<MomRampPoint> points;
    uint32_t quantity; // 0 camera distance, 1 view angle, 2-4 world x / y / z, 5 parameter, 6 facing angle, 7
                       // light distance
    uint32_t blend;
    uint32_t light;
};
static_assert(sizeof(MomMaterialInterlockedParams) == 20, "interlocked parameters are 20 bytes");

struct MomBlendSetParams {
    uint32_t mode; // only 0 acts
    uint32_t value;
};
static_assert(sizeof(MomBlendSetParams) == 8, "blend-set parameters are 8 bytes");

// The first material essence of the linked spangle: the parent for a negative node id, else the
// spangle of that id found from the root; null when there is none.
EscMaterial* MomLinkedMaterial(LwkSpangle* spangle, int32_t linkedNode);

class MomMaterial : public LwkMomentum {
public:
    MomMaterial(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_MATERIAL_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    int32_t GetKeyIndex() const { return m_keyIndex; }
    float GetElapsed() const { return m_elapsed; }
    bool IsFinished() const { return m_finished != 0; }
    uint32_t GetStartColor() const { return m_startColor; }
    const EscMaterial* GetLinked() const { return m_pLinked; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MATERIAL_TYPE_ID); }

private:
    uint32_t Evaluate(int32_t k, int32_t seedOffset);
    uint32_t Advance();
    void LoadKey();
    void NextKey(uint32_t evaluated);
    float Now() const;

    const MomMaterialParams* m_pParams;
    const MomMaterialKey* m_pKeys;
    EscMaterial* m_pMaterial;
    EscMaterial* m_pLinked;
    float m_elapsed;
    float m_duration;
    float m_kindTimer;
    float m_period;
    int32_t m_keyIndex;
    int32_t m_evaluated;
    uint32_t m_cached;
    uint32_t m_startColor;
    int32_t m_finished;
    float m_stop;
};

class MomMaterialInterlocked : public LwkMomentum {
public:
    MomMaterialInterlocked(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                           int32_t essenceCount);
    ~MomMaterialInterlocked() override;
    uint32_t GetTypeId() override { return MOM_MATERIAL_INTERLOCKED_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    // The ramp's colour at v.
    uint32_t Lookup(float v) const;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MATERIAL_INTERLOCKED_TYPE_ID); }

private:
    bool Measure(LwkSpangle* spangle, float* value) const;

    const MomMaterialInterlockedParams* m_pParams;
    const MomRampPoint* m_pPoints;
    EscMaterial* m_pMaterial;
    LwVariant* m_pParamArray;
};

class MomBlendSet : public LwkMomentum {
public:
    MomBlendSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_BLEND_SET_TYPE_ID; }
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_BLEND_SET_TYPE_ID); }
};
