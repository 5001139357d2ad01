// Record essences of the 2D cell frame: crops of a texture, crop animations, flat and gouraud
// cell units, arrangement trees and the text-box placeholder. Each essence hands out the records
// of its parameter block by record key and index through GetParamBlock (0 for a key outside the
// essence's range, a missing block or an index out of range).
//
// Every block and every array an essence reads is checked against the node table of its data
// control at construction; an essence whose block leaves it is failed and answers 0 everywhere.
// Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t ESC_CELL_CROP_TYPE_ID = 1008;
constexpr uint32_t ESC_CELL_ARRANGE_TYPE_ID = 1009;
constexpr uint32_t ESC_CELL_UNIT_FLAT_TYPE_ID = 1011;
constexpr uint32_t ESC_CELL_UNIT_GOURAUD_TYPE_ID = 1012;
constexpr uint32_t ESC_CELL_CROP_ANIM_TYPE_ID = 1014;
constexpr uint32_t ESC_CELL_UNIT_TEXT_BOX_TYPE_ID = 1018;

constexpr uint32_t ESC_CELL_CROP_SIZE = 24;
constexpr uint32_t ESC_CELL_CROP_ANIM_SIZE = 16;
constexpr uint32_t ESC_CELL_ARRANGE_SIZE = 60;

// Crop record (kind 1).
struct EscCellCropRecord {
    uint32_t header;
    uint32_t reserved;
    float u0, v0, u1, v1;
};
static_assert(sizeof(EscCellCropRecord) == ESC_CELL_CROP_SIZE, "crop records are 24 bytes");

struct EscCellCropParams {
    int32_t count;
    Rel32<EscCellCropRecord> records;
};

struct EscCellCropAnimParams {
    Rel32<uint8_t> records; // 16-byte records
    int32_t count;
};

// A list of flat (52-byte) or gouraud (64-byte) unit records.
struct EscCellUnitList {
    uint32_t reserved;
    Rel32<uint8_t> units;
    int32_t unitCount;
};
static_assert(sizeof(EscCellUnitList) == 12, "unit lists are 12 bytes");

struct EscCellUnitParams {
    Rel32<EscCellUnitList> lists;
    int32_t listCount;
};

// Arrangement record (kind 7); the fields after the links are read by the cell frame.
struct EscCellArrangeRecord {
    uint32_t header;
    Rel32<EscCellArrangeRecord> firstChild;
    uint32_t reserved;
    Rel32<EscCellArrangeRecord> nextSibling;
    uint8_t fields[44];
};
static_assert(sizeof(EscCellArrangeRecord) == ESC_CELL_ARRANGE_SIZE, "arrangement records are 60 bytes");

struct EscCellArrangeParams {
    Rel32<EscCellArrangeRecord> root;
    uint32_t reserved;
    int32_t count;
};

// Tag "ECCR". Keys 0x40000 to 0x7FFFF.
class EscCellCrop : public LwkEssence {
public:
    EscCellCrop(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCellCrop() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_CELL_CROP_TYPE_ID; }
    // Null when failed or out of range.
    const EscCellCropRecord* GetCrop(int32_t index) const;

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CELL_CROP_TYPE_ID; }

private:
    const EscCellCropParams* m_pParamBlock;
};

// Tag "ECCA". Keys 0x80000 to 0xBFFFF; the block holds its count second.
class EscCellCropAnim : public LwkEssence {
public:
    EscCellCropAnim(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCellCropAnim() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_CELL_CROP_ANIM_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CELL_CROP_ANIM_TYPE_ID; }

private:
    const EscCellCropAnimParams* m_pParamBlock;
};

// Common base of the flat and gouraud unit essences. Their units are addressed by a packed
// index: bits 16 and up hold the list number plus 1, bits 0 to 15 the unit within the list.
// Hook answers 0: cell units are not draw hooks.
class EscCellUnitCommon : public LwkEssence {
public:
    ~EscCellUnitCommon() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    // 0 when failed.
    virtual int32_t GetUnitListCount();
    // Null when failed or out of range.
    virtual const EscCellUnitList* GetUnitList(int32_t index);

protected:
    EscCellUnitCommon(LwkSglDataControl* dataControl, const LwkEssenceRef* ref, uint32_t tag,
                      uint32_t unitSize, uint32_t firstKey);

    const EscCellUnitParams* m_pParamBlock;
    uint32_t m_unitSize;
    uint32_t m_firstKey;
};

// Tag "ECUF". Keys 0xC0000 to 0xFFFFF; 52-byte units.
class EscCellUnitFlat : public EscCellUnitCommon {
public:
    EscCellUnitFlat(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCellUnitFlat() override;
    uint32_t GetTypeId() override { return ESC_CELL_UNIT_FLAT_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CELL_UNIT_FLAT_TYPE_ID; }
};

// Tag "ECUG". Keys 0x140000 to 0x17FFFF; 64-byte units.
class EscCellUnitGouraud : public EscCellUnitCommon {
public:
    EscCellUnitGouraud(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCellUnitGouraud() override;
    uint32_t GetTypeId() override { return ESC_CELL_UNIT_GOURAUD_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CELL_UNIT_GOURAUD_TYPE_ID; }
};

// Tag "ECAR". Keys 0x1C0000 to 0x1FFFFF; the index numbers the tree in pre-order from the root.
// The tree is walked at construction: one that holds more records than the block's count, loops
// or leaves the node table fails the essence.
class EscCellArrange : public LwkEssence {
public:
    EscCellArrange(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCellArrange() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_CELL_ARRANGE_TYPE_ID; }
    // Null when failed.
    const EscCellArrangeRecord* GetRoot() const;

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CELL_ARRANGE_TYPE_ID; }

private:
    const EscCellArrangeParams* m_pParamBlock;
};

// Tag "EUTB". Keeps its block; serves no records.
class EscCellUnitTextBox : public LwkEssence {
public:
    EscCellUnitTextBox(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCellUnitTextBox() override;

    void* GetParamBlock(int32_t key, int32_t index) override;
    uint32_t GetTypeId() override { return ESC_CELL_UNIT_TEXT_BOX_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CELL_UNIT_TEXT_BOX_TYPE_ID; }

private:
    const void* m_pParamBlock;
};

// Writes the crop's texture rectangle {first u, first v, second u, second v}: flip 1 swaps the u
// values, 2 the v values, 3 both; any other flip keeps them.
void LwkCropOrient(float* out, const EscCellCropRecord* crop, int32_t flip);

// The cell frame's slot for the essence holding a record of the key: 0 for kinds 3 and 4, 1 for
// 5 and 6, 2 for 12, 3 for 16, 4 for every other key.
int32_t LwkCellUnitRecordSlot(uint32_t key);
