/*
 * Holds what behaviours share: the link to their spangle, file record and essences, and range
 * checks for the file data they read. A behaviour whose parameter block fails CheckParams is
 * marked failed, and Run then skips its Apply. The checks go through the spangle's data control,
 * so without a spangle or its data a non-empty range is refused. The free functions at the end
 * read elapsed time from a spangle's core and fall back to 0.
 */
#include "behaviour/lwk_momentum.h"

#include "common/lw_variant.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

// A null essence table forces the count to 0, whatever was passed. The parameter array starts null
// with a count of 0, so SetParamInt and SetParamFloat refuse every index until both are set.
LwkMomentum::LwkMomentum(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                         int32_t essenceCount)
    : m_pSpangle(spangle), m_pRecord(record), m_pEssenceNodes(nullptr), m_ppEssences(essences), m_pParams(nullptr),
      m_essenceCount(essences != nullptr ? essenceCount : 0), m_paramCount(0) {
    if (spangle != nullptr && spangle->GetNode() != nullptr) {
        m_pEssenceNodes = spangle->GetNode()->essences.get();
    }
}

LwkMomentum::~LwkMomentum() = default;

void LwkMomentum::Apply(LwkSpangle*, float*, int32_t*) {}

void LwkMomentum::Run(LwkSpangle* spangle, float* matrix, int32_t* changed) {
    if (!IsFailed()) {
        Apply(spangle, matrix, changed);
    }
}

int32_t LwkMomentum::GetEssenceIndex() const {
    return m_pRecord != nullptr ? m_pRecord->essenceIndex : -1;
}

// Tries the record's own index first, then scans from 0. With types 7, 5, 5 and index 2, a search
// for 5 returns the third entry, not the second. A null entry ends the search, so nothing behind
// it is found.
LwkEssence* LwkMomentum::FindEssenceByType(uint32_t typeId) const {
    if (m_ppEssences == nullptr) {
        return nullptr;
    }
    const int32_t index = GetEssenceIndex();
    if (index >= 0 && index < m_essenceCount) {
        LwkEssence* e = m_ppEssences[index];
        if (e == nullptr) {
            return nullptr;
        }
        if (e->GetTypeId() == typeId) {
            return e;
        }
    }
    for (int32_t i = 0; i < m_essenceCount; ++i) {
        LwkEssence* e = m_ppEssences[i];
        if (e == nullptr) {
            return nullptr;
        }
        if (e->GetTypeId() == typeId) {
            return e;
        }
    }
    return nullptr;
}

// The size must cover all that the caller will read through the returned pointer, as only that
// many bytes are checked.
const void* LwkMomentum::CheckParams(size_t size) {
    const void* params = m_pRecord != nullptr ? m_pRecord->params.get() : nullptr;
    if (params == nullptr || !ContainsArray(params, 1, size)) {
        SetFailed();
        return nullptr;
    }
    return params;
}

bool LwkMomentum::ContainsArray(const void* first, int64_t count, size_t size) const {
    // An empty array passes before the pointer is looked at, so it may be null.
    if (count == 0) {
        return true;
    }
    LwkSglDataControl* data = m_pSpangle != nullptr ? m_pSpangle->GetData() : nullptr;
    // The cap on the count keeps the 64-bit product below from wrapping for element sizes under
    // 2^32.
    if (count < 0 || first == nullptr || data == nullptr || uint64_t(count) > (uint64_t(1) << 32)) {
        return false;
    }
    return data->ContainsRange(first, size_t(uint64_t(count) * size)) != 0;
}

// Returns the text only if a terminator lies within the bytes the data control reports from that
// point, so the result can be read as a C string.
const char* LwkMomentum::CheckText(const char* text) const {
    LwkSglDataControl* data = m_pSpangle != nullptr ? m_pSpangle->GetData() : nullptr;
    const uint32_t size = data != nullptr && text != nullptr ? data->BytesFrom(text) : 0;
    return size != 0 && std::memchr(text, 0, size) != nullptr ? text : nullptr;
}

// Returns 0 once the value is stored, otherwise the refused index: 5 against a count of 3 comes
// back as 5.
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

float LwkSpangleGetCoreTime(LwkSpangle* spangle) {
    LwkCore* core = spangle != nullptr ? spangle->GetCore() : nullptr;
    return core != nullptr ? core->GetElapsed() : 0.0f;
}

float LwkSpangleGetStampedCoreTime(LwkSpangle* spangle) {
    // The kernel keeps no creation stamp for a spangle, which then counts as -1.
    LwkCore* core = spangle != nullptr ? spangle->GetCore() : nullptr;
    return core != nullptr ? core->GetElapsed() - 1.0f : 0.0f;
}

// A spangle without a parent gets 0, through the null test in LwkSpangleGetCoreTime.
float LwkSpangleGetParentCoreTime(LwkSpangle* spangle) {
    return spangle != nullptr ? LwkSpangleGetCoreTime(spangle->GetParent()) : 0.0f;
}
