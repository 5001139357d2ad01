// Behaviours of a spangle (momentums): objects made by the momentum registry from a behaviour
// record of the spangle's node, run every update to change the spangle, its essences or its tree.
// This is the base every behaviour type derives from.
//
// The kernel calls only Run, which skips a momentum whose constructor failed (failed flag). Not
// thread safe: the kernel's accumulator is one shared matrix.
#pragma once

#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>

class LwkSpangle;
class LwkEssence;
class LwVariant;
struct LwkEssenceRef;
struct LwkSglBehaviour;

// The done flag of a momentum (an LwkBase flag).
constexpr uint16_t LWK_MOMENTUM_DONE = 0x10;

class LwkMomentum : public LwkBase {
public:
    // Tag "BASE" (each type writes its own); remembers the spangle, the record (both may be null)
    // and the spangle's essence array, and the node's essence references when the spangle has
    // node data. No parameters.
    LwkMomentum(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount);
    // The same without essences.
    LwkMomentum(LwkSpangle* spangle, const LwkSglBehaviour* record) : LwkMomentum(spangle, record, nullptr, 0) {}
    ~LwkMomentum() override;
    LwkMomentum(const LwkMomentum&) = delete;
    LwkMomentum& operator=(const LwkMomentum&) = delete;

    virtual uint32_t GetTypeId() = 0;
    // The per-frame work: `matrix` is an identity accumulator a transform behaviour multiplies its
    // transform into, and *changed is set to 1 when the kernel is to keep it in the local matrix.
    // Nothing here.
    virtual void Apply(LwkSpangle* spangle, float* matrix, int32_t* changed);

    // Apply, unless the momentum failed.
    void Run(LwkSpangle* spangle, float* matrix, int32_t* changed);

    // An essence of the type: the slot of the record's essence index when it lies in the array
    // (an empty slot answers null at once), else the first match scanning from slot 0 up to the
    // first empty slot; null when none matches.
    LwkEssence* FindEssenceByType(uint32_t typeId) const;
    // The record's essence index (-1 without a record).
    int32_t GetEssenceIndex() const;

    // 0 after storing, or the index itself when it is not below the parameter count.
    int32_t SetParamInt(int32_t index, int32_t value);
    int32_t SetParamFloat(int32_t index, float value);

    LwkSpangle* GetSpangle() const { return m_pSpangle; }
    const LwkSglBehaviour* GetRecord() const { return m_pRecord; }
    const LwkEssenceRef* GetEssenceNodes() const { return m_pEssenceNodes; }
    LwkEssence** GetEssences() const { return m_ppEssences; }
    int32_t GetEssenceCount() const { return m_essenceCount; }
    int32_t GetParamCount() const { return m_paramCount; }
    LwVariant* GetParams() const { return m_pParams; }

protected:
    // The record's parameter block when `size` bytes of it lie in the spangle's node table;
    // otherwise the momentum fails and this answers null.
    const void* CheckParams(size_t size);
    // True when `count` items of `size` bytes from `first` lie in the spangle's node table; a
    // count of 0 passes, a negative one does not.
    bool ContainsArray(const void* first, int64_t count, size_t size) const;
    // The text when its terminator lies in the spangle's node table; null otherwise.
    const char* CheckText(const char* text) const;

    // Types with parameters hand their array here (not owned).
    void SetParams(LwVariant* params, int32_t count) {
        m_pParams = params;
        m_paramCount = count;
    }

    LwkSpangle* m_pSpangle;
    const LwkSglBehaviour* m_pRecord;
    const LwkEssenceRef* m_pEssenceNodes;
    LwkEssence** m_ppEssences;
    LwVariant* m_pParams;
    int32_t m_essenceCount;
    int32_t m_paramCount;
};

// Time sources of the behaviours; 0 when the core or parent is missing.
float LwkSpangleGetCoreTime(LwkSpangle* spangle);
float LwkSpangleGetStampedCoreTime(LwkSpangle* spangle);
float LwkSpangleGetParentCoreTime(LwkSpangle* spangle);
