// Essences of single users: attribute data of text nodes (1003), a path text (1004), a table of
// tagged values (1005), tool-link data tables (1006) and instance placements (1007). Not thread
// safe.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_essence.h"

#include "oxmere/ox_rel32.h"

#include <cstdint>

class LwkStpa;

constexpr uint32_t ESC_ATRE_TYPE_ID = 1003;
constexpr uint32_t ESC_FILE_PATH_TYPE_ID = 1004;
constexpr uint32_t ESC_VARIANT_TYPE_ID = 1005;
constexpr uint32_t ESC_STPA_TYPE_ID = 1006;
constexpr uint32_t ESC_PLACEMENT_TYPE_ID = 1007;

constexpr uint32_t ESC_PLACEMENT_SIZE = 52;

struct EscAtreParams {
    Rel32<void> image;
};

// Tag "ESAT". Fails without a block.
class EscAtre : public LwkEssence {
public:
    EscAtre(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscAtre() override;

    uint32_t GetTypeId() override { return ESC_ATRE_TYPE_ID; }
    // The attribute-data image, or null.
    const void* GetData() const { return m_pData; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_ATRE_TYPE_ID; }

private:
    const void* m_pData;
};

// Tag "EVTX". Keeps its block (a path text) untested.
class EscFilePath : public LwkEssence {
public:
    EscFilePath(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscFilePath() override;

    uint32_t GetTypeId() override { return ESC_FILE_PATH_TYPE_ID; }
    const char* GetPath() const { return m_pPath; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_FILE_PATH_TYPE_ID; }

private:
    const char* m_pPath;
};

struct EscVariantParams {
    int32_t count;
};

// Tag "ESVR". Holds count default values (integer 0). Fails without a block or when the values
// cannot be allocated.
class EscVariant : public LwkEssence {
public:
    EscVariant(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscVariant() override;

    uint32_t GetTypeId() override { return ESC_VARIANT_TYPE_ID; }

    // Null when failed or out of range.
    LwVariant* GetValue(int32_t index);
    int32_t GetValueCount() const { return m_count; }
    // Replaces the values by count default ones, first copying as many old ones as both hold when
    // keep is set. False (nothing changed) when the new values cannot be allocated.
    bool Resize(int32_t count, bool keep);

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_VARIANT_TYPE_ID; }

private:
    LwVariant* m_pValues;
    int32_t m_count;
};

struct EscStpaParams {
    Rel32<int32_t> values;
    int32_t count;
};

// Tag "ESTP". One tool-data object per entry, made on first use. Fails without entries.
class EscStpa : public LwkEssence {
public:
    EscStpa(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    // Destroys every tool-data object made.
    ~EscStpa() override;

    uint32_t GetTypeId() override { return ESC_STPA_TYPE_ID; }

    // The entry's tool-data object, made from the entry's data and kept; null when failed, out of
    // range, when the entry's bytes do not hold the chunk their header describes, or when the data
    // gives no valid object.
    LwkStpa* GetStpa(uint32_t entry);
    // The block's value; 0 when failed or out of range.
    int32_t GetValue(int32_t index) const;
    int32_t GetValueCount() const;

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_STPA_TYPE_ID; }

private:
    const EscStpaParams* m_pParamBlock;
    LwkStpa** m_ppStpa;
    uint32_t m_entryCount;
};

struct EscPlacementRecord {
    float position[3];
    float rotation[3]; // degrees about x, y, z
    float scale[3];
    uint8_t reserved[16];
};
static_assert(sizeof(EscPlacementRecord) == ESC_PLACEMENT_SIZE, "placement records are 52 bytes");

struct EscPlacementParams {
    int32_t count;
    Rel32<EscPlacementRecord> records;
};

// Tag "EPMT". Fails without a block.
class EscPlacement : public LwkEssence {
public:
    EscPlacement(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscPlacement() override;

    uint32_t GetTypeId() override { return ESC_PLACEMENT_TYPE_ID; }

    int32_t GetPlacementCount() const;
    // Record `index`; null out of range.
    const EscPlacementRecord* GetPlacementRecord(int32_t index) const;
    // Applies placement index to m (4x4 floats, row vectors): translation in m's frame, rotations
    // about z, y, x, then the scale. An index out of range makes m the identity.
    void ApplyPlacement(int32_t index, float* m) const;

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_PLACEMENT_TYPE_ID; }

private:
    const EscPlacementParams* m_pParamBlock;
};
