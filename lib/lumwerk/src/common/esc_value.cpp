/*
 * Implements essences that carry plain data: an attribute image, a file path, run-time variant
 * values, tool data tables and placement transforms. Constructors take what they need from the
 * parameter block, and those that find a bad block or array mark the essence failed, after which
 * the accessors answer null or 0. Pointers into parameter blocks are borrowed from the loaded
 * data. Variant arrays and tool data tables are made here and freed by the destructors, the tables
 * being built only when first asked for.
 */
#include "common/esc_value.h"

#include "common/esc_check.h"
#include "common/lwk_chunk.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_stpa.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

const void* BlockOf(const LwkEssenceRef* ref) {
    return ref != nullptr ? ref->params.get() : nullptr;
}

// `count` default values on the data heap; null for a count of 0 or less or when refused.
LwVariant* NewValues(int32_t count) {
    if (count <= 0) {
        return nullptr;
    }
    void* memory = LwkAllocData(sizeof(LwVariant) * size_t(count), 0, __FILE__, __LINE__);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* values = static_cast<LwVariant*>(memory);
    // The heap returns raw memory, so each value is constructed in place; DeleteValues mirrors
    // this by running the destructors by hand before freeing.
    for (int32_t i = 0; i < count; ++i) {
        new (&values[i]) LwVariant();
    }
    return values;
}

// The count must be the one given to NewValues, because it decides how many destructors run.
void DeleteValues(LwVariant* values, int32_t count) {
    if (values == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        values[i].~LwVariant();
    }
    LwkFreeData(values, __FILE__, __LINE__);
}

} // namespace

// ---- attribute data and path -------------------------------------------------------------------

EscAtre::EscAtre(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pData(nullptr) {
    SetTag(LWK_TAG('E', 'S', 'A', 'T'));
    bool failed = false;
    auto* block =
        static_cast<const EscAtreParams*>(EscBlock(dataControl, BlockOf(ref), sizeof(EscAtreParams), &failed));
    if (failed) {
        SetFailed();
        return;
    }
    // The image stays in the loaded data, so the destructor has nothing to free.
    m_pData = block->image.get();
}

EscAtre::~EscAtre() = default;

LwkEssence* EscAtre::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscAtre(dataControl, ref);
}

// The parameter block is itself the path text, so only its address is kept; a null reference gives
// a null path.
EscFilePath::EscFilePath(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pPath(static_cast<const char*>(BlockOf(ref))) {
    SetTag(LWK_TAG('E', 'V', 'T', 'X'));
}

EscFilePath::~EscFilePath() = default;

LwkEssence* EscFilePath::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscFilePath(dataControl, ref);
}

// ---- values ------------------------------------------------------------------------------------

EscVariant::EscVariant(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pValues(nullptr), m_count(0) {
    SetTag(LWK_TAG('E', 'S', 'V', 'R'));
    bool failed = false;
    auto* block =
        static_cast<const EscVariantParams*>(EscBlock(dataControl, BlockOf(ref), sizeof(EscVariantParams), &failed));
    if (failed) {
        SetFailed();
        return;
    }
    // A count of 0 or less is not a failure: the essence is valid but empty, and GetValue answers
    // null until Resize adds values.
    if (block->count > 0) {
        m_pValues = NewValues(block->count);
        if (m_pValues == nullptr) {
            SetFailed();
            return;
        }
        m_count = block->count;
    }
}

EscVariant::~EscVariant() {
    DeleteValues(m_pValues, m_count);
}

// The pointer leads into the current array and is dead after the next successful Resize, even one
// to the same count.
LwVariant* EscVariant::GetValue(int32_t index) {
    if (IsFailed() || index < 0 || index >= m_count) {
        return nullptr;
    }
    return &m_pValues[index];
}

// The new array is complete before the old one is touched, so a refused allocation returns false
// with the old values intact. A negative count is treated as 0 and empties the essence.
bool EscVariant::Resize(int32_t count, bool keep) {
    LwVariant* values = nullptr;
    if (count > 0) {
        values = NewValues(count);
        if (values == nullptr) {
            return false;
        }
    } else {
        count = 0;
    }
    if (keep) {
        // Going from 2 values to 5 copies 2 and leaves 3 at their default; going from 5 to 2
        // copies the first 2 and drops the rest.
        int32_t kept = count < m_count ? count : m_count;
        for (int32_t i = 0; i < kept; ++i) {
            values[i] = m_pValues[i];
        }
    }
    DeleteValues(m_pValues, m_count);
    m_pValues = values;
    m_count = count;
    return true;
}

LwkEssence* EscVariant::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscVariant(dataControl, ref);
}

// ---- tool data ---------------------------------------------------------------------------------

EscStpa::EscStpa(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr), m_ppStpa(nullptr), m_entryCount(0) {
    SetTag(LWK_TAG('E', 'S', 'T', 'P'));
    bool failed = false;
    auto* block =
        static_cast<const EscStpaParams*>(EscBlock(dataControl, BlockOf(ref), sizeof(EscStpaParams), &failed));
    if (block != nullptr && !EscHolds(dataControl, block->values.get(), block->count, sizeof(int32_t))) {
        block = nullptr;
        failed = true;
    }
    m_pParamBlock = block;
    // A reference without entries leaves the pointer array null, which fails the essence below
    // even when its block is good.
    uint32_t entries = ref != nullptr ? ref->entryCount : 0;
    if (!failed && entries > 0) {
        m_ppStpa = static_cast<LwkStpa**>(LwkAllocData(sizeof(LwkStpa*) * entries, 0, __FILE__, __LINE__));
        if (m_ppStpa != nullptr) {
            // Null marks a table not built yet: GetStpa tests for it, and the destructor can
            // delete every slot whether or not it was used.
            std::memset(static_cast<void*>(m_ppStpa), 0, sizeof(LwkStpa*) * entries);
            m_entryCount = entries;
        }
    }
    if (failed || m_ppStpa == nullptr) {
        SetFailed();
    }
}

EscStpa::~EscStpa() {
    if (m_ppStpa == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        delete m_ppStpa[i];
    }
    LwkFreeData(m_ppStpa, __FILE__, __LINE__);
}

// Builds the table of an entry on first request and keeps it until the essence is destroyed, so
// callers must not delete it. An entry that cannot be built stays null and is tried again on the
// next call.
LwkStpa* EscStpa::GetStpa(uint32_t entry) {
    if (IsFailed() || entry >= m_entryCount) {
        return nullptr;
    }
    if (m_ppStpa[entry] == nullptr && m_pDataControl != nullptr) {
        // The table is read by its chunk header: the header and the data it claims must lie in
        // the entry's bytes.
        void* data = m_pDataControl->GetEntryData(m_pRef, entry);
        uint64_t size = m_pDataControl->GetEntrySize(m_pRef, entry);
        // Size and alignment are tested first, so the header is read only when 32 aligned bytes
        // are there. The sum is made in 64 bits: a header of 32 with a data size of 0xFFFFFFF0
        // gives 0x100000010 and is refused, where 32 bits would wrap to 16 and pass.
        if (data == nullptr || size < 32 || reinterpret_cast<uintptr_t>(data) % 4 != 0 ||
            LwkChunkGetHeaderSize(data) < 32 ||
            uint64_t(LwkChunkGetHeaderSize(data)) + LwkChunkGetDataSize(data) > size) {
            return nullptr;
        }
        LwkStpa* stpa = new LwkStpa(data);
        if (stpa != nullptr && stpa->IsFailed()) {
            delete stpa;
            stpa = nullptr;
        }
        m_ppStpa[entry] = stpa;
    }
    return m_ppStpa[entry];
}

// These values come from the parameter block and are independent of the tables that GetStpa builds
// from the entries.
int32_t EscStpa::GetValue(int32_t index) const {
    if (IsFailed() || m_pParamBlock == nullptr || index < 0 || index >= m_pParamBlock->count) {
        return 0;
    }
    return m_pParamBlock->values.get()[index];
}

int32_t EscStpa::GetValueCount() const {
    return IsFailed() || m_pParamBlock == nullptr ? 0 : m_pParamBlock->count;
}

LwkEssence* EscStpa::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscStpa(dataControl, ref);
}

// ---- placements --------------------------------------------------------------------------------

namespace {

// Degrees to the framework's 16-bit angle; NaN and out-of-range values give a defined angle.
int32_t PlacementAngle(float degrees) {
    return LwkDegreesToAngle16(degrees);
}

// Rows a and b of the first three rows, first three elements: a' = a * ca + b * cb,
// b' = a * da + b * db, from the rows' values before the step.
void MixRows(float* m, int a, int b, float ca, float cb, float da, float db) {
    // Both old elements are read before either is written, since the new row b still needs the old
    // row a. The fourth element of each row is left as it was.
    for (int k = 0; k < 3; ++k) {
        float x = m[a * 4 + k];
        float y = m[b * 4 + k];
        m[a * 4 + k] = x * ca + y * cb;
        m[b * 4 + k] = x * da + y * db;
    }
}

} // namespace

EscPlacement::EscPlacement(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'P', 'M', 'T'));
    bool failed = false;
    auto* block = static_cast<const EscPlacementParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscPlacementParams), &failed));
    // Dropping the block along with the failure makes GetPlacementCount answer 0, which keeps the
    // other methods from reaching the records.
    if (block != nullptr && !EscHolds(dataControl, block->records.get(), block->count, ESC_PLACEMENT_SIZE)) {
        block = nullptr;
        failed = true;
    }
    m_pParamBlock = block;
    if (failed) {
        SetFailed();
    }
}

EscPlacement::~EscPlacement() = default;

int32_t EscPlacement::GetPlacementCount() const {
    return m_pParamBlock != nullptr && m_pParamBlock->count > 0 ? m_pParamBlock->count : 0;
}

const EscPlacementRecord* EscPlacement::GetPlacementRecord(int32_t index) const {
    return index >= 0 && index < GetPlacementCount() ? &m_pParamBlock->records.get()[index] : nullptr;
}

// Composes the record onto the matrix already in m, so m must hold the parent transform on entry.
// For a row vector the effect is scale, then rotation about x, y and z, then translation, then the
// parent; the steps run in reverse because each is applied in front of m. An index out of range
// instead overwrites m with identity, dropping the parent.
void EscPlacement::ApplyPlacement(int32_t index, float* m) const {
    if (index < 0 || index >= GetPlacementCount()) {
        LwkMatrixIdentity(m);
        return;
    }
    const EscPlacementRecord& p = m_pParamBlock->records.get()[index];
    // The position is measured along the parent's axes, so this must come before the rotations and
    // the scale change the rows. With a parent scaled by 2, a position of 1 along x moves the
    // origin by 2.
    for (int k = 0; k < 3; ++k) {
        m[12 + k] += p.position[0] * m[k] + p.position[1] * m[4 + k] + p.position[2] * m[8 + k];
    }
    m[15] = 1.0f;
    float s;
    float c;
    int32_t z = PlacementAngle(p.rotation[2]);
    // A zero angle would leave the rows unchanged, so the step is skipped. For a quarter turn on
    // an identity matrix, s = 1 and c = 0 make row 0 (0, 1, 0) and row 1 (-1, 0, 0).
    if (z != 0) {
        LwkSinCos16(&s, &c, z);
        MixRows(m, 0, 1, c, s, -s, c);
    }
    int32_t y = PlacementAngle(p.rotation[1]);
    if (y != 0) {
        LwkSinCos16(&s, &c, y);
        // The signs of s are swapped compared with the z and x steps because the rows are passed
        // as 0, 2 and not in the cyclic order 2, 0.
        MixRows(m, 0, 2, c, -s, s, c);
    }
    int32_t x = PlacementAngle(p.rotation[0]);
    if (x != 0) {
        LwkSinCos16(&s, &c, x);
        MixRows(m, 1, 2, c, s, -s, c);
    }
    float scale[16] = {p.scale[0], 0, 0, 0, 0, p.scale[1], 0, 0, 0, 0, p.scale[2], 0, 0, 0, 0, 1};
    LwkMatrixPreMultiply(m, scale);
}

LwkEssence* EscPlacement::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscPlacement(dataControl, ref);
}
