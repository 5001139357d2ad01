// Record essences of cut sequencing and behaviours: shot frames, transitions, 2D rectangle
// collisions, the work record, handle work and coordinate systems. Each hands out the records of
// its parameter block by record key and index through GetParamBlock (0 for a key outside its
// range, a missing block or an index out of range).
//
// Every block and every array an essence reads is checked against the node table of its data
// control at construction; an essence whose block leaves it is failed and answers 0 everywhere.
// Loaded records are never written. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t ESC_SHOT_FRAME_TYPE_ID = 1013;
constexpr uint32_t ESC_TRANSITION_TYPE_ID = 1015;
constexpr uint32_t ESC_2D_RECT_COLLISION_TYPE_ID = 1016;
constexpr uint32_t ESC_SGL_WORK_TYPE_ID = 1017;
constexpr uint32_t ESC_HANDLE_WORK_TYPE_ID = 1019;
constexpr uint32_t ESC_COORDINATE_SYSTEM_TYPE_ID = 1020;

constexpr uint32_t ESC_SHOT_FRAME_SIZE = 44;
constexpr uint32_t ESC_TRANSITION_SIZE = 12;
constexpr uint32_t ESC_TRANSITION_STEP_SIZE = 48;
constexpr uint32_t ESC_TRANSITION_ITEM_SIZE = 40;
constexpr uint32_t ESC_2D_RECT_COLLISION_SIZE = 24;
constexpr uint32_t ESC_HANDLE_WORK_SIZE = 12;
constexpr uint32_t ESC_COORDINATE_SYSTEM_SIZE = 28;

// {offset of records, count}: shot-frame lists and transitions.
struct EscRecordList {
    Rel32<uint8_t> records;
    int32_t count;
};

// {count, offset of records}: rectangle collisions, handles and coordinate systems.
struct EscCountedRecords {
    int32_t count;
    Rel32<uint8_t> records;
};

struct EscShotFrameParams {
    EscRecordList lists[3]; // kinds 8, 9, 10
};

// A step of kind 9 and an item of kind 2 name a shot-frame binding by its target and source
// address words; the shot frame behaviour links them to the binding that matches.
struct EscTransitionItem {
    uint32_t kind;
    uint32_t target; // address word of a binding's target (kind 2)
    uint32_t source; // address word of a binding's source (kind 2)
    uint8_t fields[24];
    uint32_t value; // the loaded value; the essence keeps its own (kind 2)
};
static_assert(sizeof(EscTransitionItem) == ESC_TRANSITION_ITEM_SIZE, "transition items are 40 bytes");

struct EscTransitionStep {
    uint32_t kind;
    uint32_t target; // address word of a binding's target (kind 9)
    uint32_t source; // address word of a binding's source (kind 9)
    uint8_t fields[28];
    Rel32<EscTransitionItem> items;
    int32_t itemCount;
};
static_assert(sizeof(EscTransitionStep) == ESC_TRANSITION_STEP_SIZE, "transition steps are 48 bytes");

struct EscTransitionRecord {
    uint32_t header;
    Rel32<EscTransitionStep> steps;
    int32_t stepCount;
};
static_assert(sizeof(EscTransitionRecord) == ESC_TRANSITION_SIZE, "transition records are 12 bytes");

struct EscTransitionParams {
    Rel32<EscTransitionRecord> records;
    int32_t count;
};

struct EscSglWorkParams {
    uint32_t reserved;
    Rel32<uint8_t> record;
};

// Tag "ECSF". Keys 0x200000 to 0x23FFFF, 0x240000 to 0x27FFFF and 0x280000 to 0x2BFFFF select
// the first, second and third list.
class EscShotFrame : public LwkEssence {
public:
    EscShotFrame(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscShotFrame() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_SHOT_FRAME_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_SHOT_FRAME_TYPE_ID; }

private:
    const EscShotFrameParams* m_pParamBlock;
};

// Tag "ETRA". Keys 0x2C0000 to 0x2FFFFF. GetCount answers the number of transition records, so
// SetCurrent selects one. The run-time value of every step of kind 9 and every item of kind 2
// lives in the essence (0 at construction); the loaded steps and items are not written.
class EscTransition : public LwkEssence {
public:
    EscTransition(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscTransition() override;

    uint32_t GetCount() override;
    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_TRANSITION_TYPE_ID; }

    // Null when failed or out of range.
    const EscTransitionRecord* GetTransition(int32_t index) const;
    // The run-time value of an item of kind 2; 0 for any other item or one out of range.
    uint32_t GetItemValue(int32_t transition, int32_t step, int32_t item) const;
    // False (nothing stored) for an item not of kind 2 or out of range.
    bool SetItemValue(int32_t transition, int32_t step, int32_t item, uint32_t value);
    // Number of kind-2 items over every transition.
    uint32_t GetValueCount() const { return m_valueCount; }
    // The run-time value of a step of kind 9; 0 for any other step or one out of range.
    uint32_t GetStepValue(int32_t transition, int32_t step) const;
    // False (nothing stored) for a step not of kind 9 or out of range.
    bool SetStepValue(int32_t transition, int32_t step, uint32_t value);

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_TRANSITION_TYPE_ID; }

private:
    // Index into m_pValues for the item, or -1.
    int32_t ValueIndex(int32_t transition, int32_t step, int32_t item) const;
    // Index into m_pStepValues for a step of kind 9, or -1.
    int32_t StepIndex(int32_t transition, int32_t step) const;

    const EscTransitionParams* m_pParamBlock;
    uint32_t* m_pValues;     // one per kind-2 item, in record, step, item order
    uint32_t* m_pFirstValue; // per step of every transition: index of its first value
    uint32_t* m_pFirstStep;  // per transition: index of its first step in m_pFirstValue
    uint32_t* m_pStepValues; // per step of every transition (kind 9 only used)
    uint32_t m_valueCount;
};

// Tag "E2DR". Keys 0x300000 to 0x33FFFF; 24-byte records.
class Esc2dRectCollision : public LwkEssence {
public:
    Esc2dRectCollision(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~Esc2dRectCollision() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_2D_RECT_COLLISION_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_2D_RECT_COLLISION_TYPE_ID; }

private:
    const EscCountedRecords* m_pParamBlock;
};

// Tag "ESWK". Keys 0x340000 to 0x37FFFF; every index of 0 or more gives the one work record.
class EscSglWork : public LwkEssence {
public:
    EscSglWork(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscSglWork() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_SGL_WORK_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_SGL_WORK_TYPE_ID; }

    // What the work record drives, given by the behaviour that applies it (either may be null;
    // neither is owned).
    void SetTargets(LwkEssence* material, float* matrix) {
        m_pMaterial = material;
        m_pTargetMatrix = matrix;
    }
    LwkEssence* GetMaterial() const { return m_pMaterial; }
    float* GetTargetMatrix() const { return m_pTargetMatrix; }

private:
    const EscSglWorkParams* m_pParamBlock;
    LwkEssence* m_pMaterial;
    float* m_pTargetMatrix;
};

// Tag "EHNW". Keys 0x380000 to 0x3BFFFF; 12-byte records.
class EscHandleWork : public LwkEssence {
public:
    EscHandleWork(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscHandleWork() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_HANDLE_WORK_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_HANDLE_WORK_TYPE_ID; }

private:
    const EscCountedRecords* m_pParamBlock;
};

// Tag "ECOS". Keys 0x400000 to 0x43FFFF; 28-byte records.
class EscCoordinateSystem : public LwkEssence {
public:
    EscCoordinateSystem(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCoordinateSystem() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_COORDINATE_SYSTEM_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_COORDINATE_SYSTEM_TYPE_ID; }

private:
    const EscCountedRecords* m_pParamBlock;
};

// Key kind of a shot-frame record: 0 for kind 8, 1 for 9, 2 for 10, 3 otherwise.
int32_t LwkShotFrameKeyKind(uint32_t header);
// Per key kind 0 to 2: the record kind (0 above 2) and the list, element and parameter type
// names (null above 2).
uint32_t LwkShotFrameRecordKind(int32_t keyKind);
const char* LwkShotFrameListTypeName(int32_t keyKind);
const char* LwkShotFrameElementTypeName(int32_t keyKind);
const char* LwkShotFrameParamTypeName(int32_t keyKind);
