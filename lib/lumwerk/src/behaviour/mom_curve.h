// Keyed-curve behaviours. MomCurve (type 1003, "MCUV") drives up to nine transform channels
// (translation, rotation in degrees and scale on x, y and z) of the spangle's world matrix or of
// one of its matrix essences; MomMaterialCurve (1004, "MMCV") drives the alpha, red, green and
// blue bytes of the material colour, from a base colour, optionally blended with another
// spangle's material. Each channel is an LwCurve built at construction and evaluated every frame
// at the behaviour's clock.
//
// The record, its curves and their keys are checked against the node table at construction; a
// curve of fewer than one key fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>
#include <functional>

class EscMaterial;
class LwCurve;

constexpr uint32_t MOM_CURVE_TYPE_ID = 1003;
constexpr uint32_t MOM_MATERIAL_CURVE_TYPE_ID = 1004;

struct MomCurveKey {
    float time;
    float value;
    float inTime; // the in-tangent as a (time, value) vector
    float inValue;
    float outTime; // the out-tangent
    float outValue;
    uint32_t spare;
};
static_assert(sizeof(MomCurveKey) == 28, "curve keys are 28 bytes");

// Channels: 0-2 translation, 3-5 rotation (degrees), 6-8 scale x, y, z; 9 alpha, 10 red,
// 11 green, 12 blue. Other channels are evaluated and ignored.
struct MomCurveDef {
    int32_t channel;
    uint32_t noClamp;       // material curves: non-zero turns clamping off
    uint32_t interpolation; // 0 step, 1 linear, 2 smooth, 3 cubic; 4 or more linear
    uint32_t repeat;        // 0 hold, 1 repeat, 2 back and forth; 3 or more hold
    float maximum;          // material curves
    float minimum;
    int32_t keyCount;
    Rel32<MomCurveKey> keys;
};
static_assert(sizeof(MomCurveDef) == 32, "curve definitions are 32 bytes");

struct MomCurveParams {
    int32_t curveCount;
    uint32_t spare[4];
    Rel32<MomCurveDef> curves;
};
static_assert(sizeof(MomCurveParams) == 24, "curve parameters are 24 bytes");

struct MomMaterialCurveParams {
    int32_t curveCount;
    uint32_t link;      // non-zero blends with another spangle's material
    int32_t linkedNode; // negative the parent, else a node id from the root
    uint32_t linkBlend; // LwkColorBlend mode of the linked colour with this one
    int32_t baseMode;   // 0-5 black, 1002 opaque black, 1003 white, 1004 / 1005 the colour scaled
                        // by alpha, other values the material's colour; 0-4 also blend with it
    Rel32<MomCurveDef> curves;
};
static_assert(sizeof(MomMaterialCurveParams) == 24, "material-curve parameters are 24 bytes");

// The curves of a record, built and owned. Not thread safe.
class MomCurveSet {
public:
    MomCurveSet() = default;
    ~MomCurveSet();
    MomCurveSet(const MomCurveSet&) = delete;
    MomCurveSet& operator=(const MomCurveSet&) = delete;

    // False when `contains` refuses the definitions or a curve's keys, a curve has fewer than
    // one key or a curve cannot be made.
    bool Build(const MomCurveDef* defs, int32_t count,
               const std::function<bool(const void*, int64_t, size_t)>& contains);
    int32_t GetCount() const { return m_count; }
    const MomCurveDef& GetDef(int32_t i) const { return m_pDefs[i]; }
    float Evaluate(int32_t i, float t) const;

private:
    const MomCurveDef* m_pDefs = nullptr;
    LwCurve** m_ppCurves = nullptr;
    int32_t m_count = 0;
};

class MomCurve : public LwkMomentum {
public:
    MomCurve(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_CURVE_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    float GetClock() const { return m_clock; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_CURVE_TYPE_ID); }

private:
    MomCurveSet m_curves;
    float m_clock;
};

class MomMaterialCurve : public LwkMomentum {
public:
    MomMaterialCurve(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                     int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_MATERIAL_CURVE_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    uint32_t GetStartColor() const { return m_startColor; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MATERIAL_CURVE_TYPE_ID); }

private:
    const MomMaterialCurveParams* m_pParams;
    MomCurveSet m_curves;
    EscMaterial* m_pMaterial;
    EscMaterial* m_pLinked;
    uint32_t m_startColor;
    float m_clock;
};
