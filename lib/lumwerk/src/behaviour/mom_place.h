// Instance placement behaviours: the instances of a node (instance index and count of the
// spangle) spread along a line (type 200, "MPLN"), on a fan or circle in one of three planes
// (201, "MPLC"), or by an entry of a table of scale, rotation and translation (202, "MPID"). Each
// multiplies its placement into the world matrix and the accumulator and sets the out flag.
//
// Records and tables are checked against the node table at construction; a record outside it, or
// a table of fewer than one entry, fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t MOM_PLACE_LINEAR_TYPE_ID = 200;
constexpr uint32_t MOM_PLACE_FAN_TYPE_ID = 201;
constexpr uint32_t MOM_PLACE_INDIVIDUAL_TYPE_ID = 202;

struct MomPlaceLinearParams {
    float start[3];
    uint32_t spare;
    float end[3];
};
static_assert(sizeof(MomPlaceLinearParams) == 28, "linear placement is 28 bytes");

struct MomPlaceFanParams {
    int32_t plane; // 0 y-z (about x), 1 x-z (about y), 2 x-y (about z)
    float startAngle;
    float endAngle; // closer than 1e-7 to the start: a full circle
    float radius;
    uint32_t turn; // non-zero: each instance turns by its angle and moves out along its own axis
};
static_assert(sizeof(MomPlaceFanParams) == 20, "fan placement is 20 bytes");

struct MomPlaceEntry {
    float translation[3];
    uint32_t spare0;
    float rotation[3]; // degrees about x, y, z
    uint32_t spare1;
    float scale[3];
    uint32_t spare2;
};
static_assert(sizeof(MomPlaceEntry) == 48, "placement entries are 48 bytes");

struct MomPlaceIndividualParams {
    uint32_t selection; // 0 instance index, 1 make key, 2 time key, 3 random once, others random every frame
    int32_t entryCount;
    Rel32<MomPlaceEntry> entries;
};
static_assert(sizeof(MomPlaceIndividualParams) == 12, "individual placement is 12 bytes");

class MomPlaceLinear : public LwkMomentum {
public:
    MomPlaceLinear(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                   int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_PLACE_LINEAR_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_PLACE_LINEAR_TYPE_ID); }

private:
    const MomPlaceLinearParams* m_pParams;
    float m_offset[3];
    bool m_computed;
};

class MomPlaceFanShaped : public LwkMomentum {
public:
    MomPlaceFanShaped(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                      int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_PLACE_FAN_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    // The instance's 16-bit angle once placed.
    int32_t GetAngle() const { return m_angle; }
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_PLACE_FAN_TYPE_ID); }

private:
    const MomPlaceFanParams* m_pParams;
    int32_t m_angle;
    float m_offset[3];
    bool m_computed;
};

class MomPlaceIndividual : public LwkMomentum {
public:
    MomPlaceIndividual(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                       int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_PLACE_INDIVIDUAL_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    // The entry of the index; null when it is negative, not below the count, or the behaviour failed.
    const MomPlaceEntry* GetEntry(int32_t index) const;
    // The entry the last placement used (-1 before the first).
    int32_t GetEntryIndex() const { return m_entryIndex; }
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_PLACE_INDIVIDUAL_TYPE_ID); }

private:
    const MomPlaceIndividualParams* m_pParams;
    const MomPlaceEntry* m_pEntries;
    float m_placement[16];
    int32_t m_entryIndex;
    bool m_computed;
};
