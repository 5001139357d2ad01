// Essences: the resources that spangles refer to (matrices, materials, textures, models, ...).
// LwkEssence is their common base; it ties an essence to the essence reference of the spangle
// data it was made from, keeps a current entry and an optional array of parameter values.
//
// LwkDrawHook is the interface through which a primitive lets an essence set up its own shading
// around a draw. A primitive calls it only for an essence whose Hook answers 1 (LwkEssenceDrawHook).
//
// Not thread safe: essences belong to the main thread.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_base.h"

#include "oxmere/ox_rel32.h"

#include <cstdint>

class LwkSpangle;
class LwkSglDataControl;

// One entry of an essence reference in loaded spangle data (8 bytes).
struct LwkEssenceRefEntry {
    uint32_t resourceIndex; // into the resource table
    int32_t resourceId;     // the resource server's id of the resource's file; -1 = none
};

// An essence reference in loaded spangle data (24 bytes; offsets are self-relative).
struct LwkEssenceRef {
    uint32_t typeId;
    uint32_t reserved;
    Rel32<LwkEssenceRefEntry> entries; // contiguous
    uint32_t entryCount;
    Rel32<LwkEssenceRef> next; // null ends the chain
    Rel32<void> params;        // parameter block of the essence; null = none
};
static_assert(sizeof(LwkEssenceRefEntry) == 8, "essence reference entries are 8 bytes");
static_assert(sizeof(LwkEssenceRef) == 24, "essence references are 24 bytes");

class LwkEssence : public LwkBase {
public:
    // Owner null, current entry 0, no parameters. Either argument may be null.
    LwkEssence(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~LwkEssence() override;

    LwkEssence(const LwkEssence&) = delete;
    LwkEssence& operator=(const LwkEssence&) = delete;

    // Selects the index when it is below the entry count; answers the entry count.
    virtual uint32_t SetCurrent(uint32_t index, int32_t spare);
    virtual uint32_t GetCurrent();
    // Entry count of the essence reference; 0 without one.
    virtual uint32_t GetCount();
    // Resource id of the entry; -1 when the index is not below GetCount.
    virtual int32_t GetEntryId(uint32_t index);
    // Null in the base.
    virtual void* GetParamBlock(int32_t a, int32_t b);
    virtual uint32_t GetTypeId() = 0;
    // 1 when the essence is a draw hook (it then derives from LwkDrawHook too); 0 in the base.
    virtual int Hook();

    // 0 without an array; the index itself when it is not below the count; else stores the
    // float and answers 0.
    int SetParamFloat(uint32_t index, float value);
    // Stores the integer when the array exists and the index is in range.
    void SetParamInt(uint32_t index, int32_t value);
    // The parameter array is not owned.
    void SetParams(LwVariant* params, uint32_t count);

    void SetOwner(LwkSpangle* owner) { m_pOwner = owner; }
    LwkSpangle* GetOwner() const { return m_pOwner; }
    LwkSglDataControl* GetDataControl() const { return m_pDataControl; }
    const LwkEssenceRef* GetRef() const { return m_pRef; }

protected:
    LwkSpangle* m_pOwner;
    LwkSglDataControl* m_pDataControl;
    const LwkEssenceRef* m_pRef;
    uint32_t m_uCurrent;
    LwVariant* m_pParams;
    uint32_t m_uParamCount;
};

// Set-up and tear-down around a hooked draw. Before answers what the primitive's ApplyStates
// answers in its place.
class LwkDrawHook {
public:
    virtual ~LwkDrawHook() = default;
    virtual int Before() = 0;
    virtual void After() = 0;
};

// The draw hook of an essence: null for null, for an essence whose Hook does not answer 1, or
// for one that is not an LwkDrawHook.
LwkDrawHook* LwkEssenceDrawHook(LwkEssence* essence);
