#include "common/lwk_essence.h"

LwkEssence::LwkEssence(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : m_pOwner(nullptr), m_pDataControl(dataControl), m_pRef(ref), m_uCurrent(0), m_pParams(nullptr),
      m_uParamCount(0) {}

LwkEssence::~LwkEssence() = default;

uint32_t LwkEssence::SetCurrent(uint32_t index, int32_t) {
    uint32_t count = GetCount();
    if (index < count) {
        m_uCurrent = index;
    }
    return count;
}

uint32_t LwkEssence::GetCurrent() {
    return m_uCurrent;
}

uint32_t LwkEssence::GetCount() {
    return m_pRef ? m_pRef->entryCount : 0;
}

int32_t LwkEssence::GetEntryId(uint32_t index) {
    if (index >= GetCount()) {
        return -1;
    }
    const LwkEssenceRefEntry* entries = m_pRef->entries.get();
    return entries ? entries[index].resourceId : -1;
}

void* LwkEssence::GetParamBlock(int32_t, int32_t) {
    return nullptr;
}

int LwkEssence::Hook() {
    return 0;
}

int LwkEssence::SetParamFloat(uint32_t index, float value) {
    if (!m_pParams) {
        return 0;
    }
    if (index >= m_uParamCount) {
        return int(index);
    }
    m_pParams[index].SetFloat(value);
    return 0;
}

void LwkEssence::SetParamInt(uint32_t index, int32_t value) {
    if (m_pParams && index < m_uParamCount) {
        m_pParams[index].SetInt(value);
    }
}

void LwkEssence::SetParams(LwVariant* params, uint32_t count) {
    m_pParams = params;
    m_uParamCount = params ? count : 0;
}

LwkDrawHook* LwkEssenceDrawHook(LwkEssence* essence) {
    if (!essence || essence->Hook() != 1) {
        return nullptr;
    }
    return dynamic_cast<LwkDrawHook*>(essence);
}
