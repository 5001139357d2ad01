#include "behaviour/lwk_momentum.h"

#include "common/lw_variant.h"

LwkMomentum::LwkMomentum(LwkSpangle* spangle, const LwkSglBehaviour* record)
    : m_pSpangle(spangle), m_pRecord(record), m_pParams(nullptr), m_paramCount(0) {
    SetTag(LWK_TAG('L', 'W', 'M', 'O'));
}

LwkMomentum::~LwkMomentum() = default;

int32_t LwkMomentum::SetParamInt(int32_t index, int32_t value) {
    if (index < 0 || index >= m_paramCount || !m_pParams) {
        return index;
    }
    m_pParams[index].SetInt(value);
    return 0;
}

int32_t LwkMomentum::SetParamFloat(int32_t index, float value) {
    if (index < 0 || index >= m_paramCount || !m_pParams) {
        return index;
    }
    m_pParams[index].SetFloat(value);
    return 0;
}
