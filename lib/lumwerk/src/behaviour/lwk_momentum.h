// Behaviours of a spangle (momentums): objects made by the momentum registry from a behaviour
// record of the spangle's node, applied every update to build or change the spangle's matrices.
// This is the base every behaviour type derives from. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;
class LwkEssence;
class LwVariant;
struct LwkSglBehaviour;

class LwkMomentum : public LwkBase {
public:
    // Tag "LWMO"; remembers the spangle and the record (both may be null), no parameters.
    LwkMomentum(LwkSpangle* spangle, const LwkSglBehaviour* record);
    ~LwkMomentum() override;
    LwkMomentum(const LwkMomentum&) = delete;
    LwkMomentum& operator=(const LwkMomentum&) = delete;

    virtual uint32_t GetTypeId() = 0;
    // Applies the behaviour: `matrix` is an identity accumulator the behaviour may change, and
    // *changed is set to 1 when it did.
    virtual void Apply(LwkSpangle* spangle, float* matrix, int32_t* changed) = 0;

    // 0 after storing, or the index itself when it is not below the parameter count.
    int32_t SetParamInt(int32_t index, int32_t value);
    int32_t SetParamFloat(int32_t index, float value);

    LwkSpangle* GetSpangle() const { return m_pSpangle; }
    const LwkSglBehaviour* GetRecord() const { return m_pRecord; }
    int32_t GetParamCount() const { return m_paramCount; }
    LwVariant* GetParams() const { return m_pParams; }

protected:
    // Types with parameters hand their array here (not owned).
    void SetParams(LwVariant* params, int32_t count) {
        m_pParams = params;
        m_paramCount = count;
    }

    LwkSpangle* m_pSpangle;
    const LwkSglBehaviour* m_pRecord;
    LwVariant* m_pParams;
    int32_t m_paramCount;
};
