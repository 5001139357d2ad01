// Frame-of-reference behaviours. MomCoordinate (type 250, "MCDS") binds the spangle's world
// matrix to another spangle of the tree (optionally to one of its attachment points), freezes
// it, or pins it to the current camera's position or look-at target; the spangle keeps the
// binding once made. MomDimensionConvert (251, "MDCR") moves the spangle between screen space
// and world space every frame.
//
// Records and entries are checked against the node table at construction (an attachment name
// must end inside it); a record outside it, or no entry for the spangle's instance, fails the
// behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t MOM_COORDINATE_TYPE_ID = 250;
constexpr uint32_t MOM_DIMENSION_CONVERT_TYPE_ID = 251;

enum : int32_t {
    MOM_COORD_BIND = 0,
    MOM_COORD_FREEZE = -1,
    MOM_COORD_CAMERA_TARGET = -2,
    MOM_COORD_CAMERA_POSITION = -3,
    MOM_COORD_ATTACHMENT = -4,
};

struct MomCoordinateEntry {
    int32_t kind;             // MOM_COORD_*
    uint32_t nodeId;          // the bound spangle, searched from the root (bind, attachment)
    uint32_t translationOnly; // 1 keeps only the bound spangle's position
    int32_t attachIndex;      // attachment point by index; negative: by name
    Rel32<char> name;         // attachment point name (negative index), null for none
};
static_assert(sizeof(MomCoordinateEntry) == 20, "coordinate entries are 20 bytes");

struct MomCoordinateParams {
    int32_t entryCount;
    Rel32<MomCoordinateEntry> entries;
};
static_assert(sizeof(MomCoordinateParams) == 8, "coordinate parameters are 8 bytes");

// 9 bytes in the data: direction, depth, flags.
struct MomDimensionConvertParams {
    uint32_t direction; // 0 world to screen, else screen to world
    float depth;        // distance from the camera (screen to world)
    uint8_t flags;      // bit 0 moves the orientation into the accumulator
    uint8_t pad[3];
};
constexpr size_t MOM_DIMENSION_CONVERT_BYTES = 9;

class MomCoordinate : public LwkMomentum {
public:
    MomCoordinate(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                  int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_COORDINATE_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    // The entry chosen for the spangle's instance; null when failed.
    const MomCoordinateEntry* GetEntry() const { return m_pEntry; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_COORDINATE_TYPE_ID); }

private:
    void Bind(LwkSpangle* spangle, float* accumulator, int32_t* changed);

    const MomCoordinateEntry* m_pEntry;
    const char* m_pName; // checked attachment name, null for none
};

class MomDimensionConvert : public LwkMomentum {
public:
    MomDimensionConvert(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                        int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_DIMENSION_CONVERT_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_DIMENSION_CONVERT_TYPE_ID); }

private:
    const MomDimensionConvertParams* m_pParams;
};
