/*
 * Gives indexed access to parameter records that stay in the node table. Constructors check the
 * block and the arrays it points to before keeping the pointer, and mark the essence failed when a
 * check fails; lookups then need only test the key, the index and a null block. EscTransition goes
 * further: it walks its nested steps and items once to size and fill index tables, and keeps
 * changeable values in its own heap arrays beside the records. The free functions at the end map a
 * record header to one of three shot-frame key kinds and that kind to its type names.
 */
#include "common/esc_record.h"

#include "common/esc_check.h"
#include "common/lwk_heap.h"

#include <cstring>

namespace {

const void* BlockOf(const LwkEssenceRef* ref) {
    return ref != nullptr ? ref->params.get() : nullptr;
}

// The block when it and its records lie in the node table; null (failed) otherwise.
template <typename Block>
const Block* CheckList(const LwkSglDataControl* dataControl, const LwkEssenceRef* ref, uint32_t recordSize,
                       bool* failed) {
    auto* block = static_cast<const Block*>(EscBlock(dataControl, BlockOf(ref), sizeof(Block), failed));
    // The block itself has to pass EscBlock first, since its count and records pointer are read
    // here to check the array.
    if (block != nullptr && !EscHolds(dataControl, block->records.get(), block->count, recordSize)) {
        *failed = true;
        return nullptr;
    }
    return block;
}

// Shared lookup of the list essences. A zero or negative count makes every index fail, so an empty
// list answers null. The constness is cast away because GetParamBlock hands out a plain void*; a
// write through it changes the node table itself.
template <typename Block> uint8_t* RecordAt(const Block* block, int32_t index, uint32_t recordSize) {
    if (block == nullptr || index < 0 || index >= block->count) {
        return nullptr;
    }
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(block->records.get())) +
           size_t(index) * recordSize;
}

} // namespace

// ---- shot frames -------------------------------------------------------------------------------

EscShotFrame::EscShotFrame(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'C', 'S', 'F'));
    bool failed = false;
    auto* block = static_cast<const EscShotFrameParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscShotFrameParams), &failed));
    // One bad list drops the whole block, and the null block also ends the loop, so no list is
    // kept whose neighbours failed.
    for (int i = 0; block != nullptr && i < 3; ++i) {
        if (!EscHolds(dataControl, block->lists[i].records.get(), block->lists[i].count, ESC_SHOT_FRAME_SIZE)) {
            block = nullptr;
            failed = true;
        }
    }
    m_pParamBlock = block;
    if (failed) {
        SetFailed();
    }
}

EscShotFrame::~EscShotFrame() = default;

// Bits 18 and up of the key pick the list. Key 0x240000 less 0x200000 is 0x40000, which shifted
// right by 18 gives list 1; 0x2BFFFF is the last key that still gives list 2. The range test keeps
// the array index within 0 to 2.
void* EscShotFrame::GetParamBlock(int32_t key, int32_t index) {
    if (m_pParamBlock == nullptr || key < 0x200000 || key > 0x2BFFFF) {
        return nullptr;
    }
    return RecordAt(&m_pParamBlock->lists[(key - 0x200000) >> 18], index, ESC_SHOT_FRAME_SIZE);
}

LwkEssence* EscShotFrame::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscShotFrame(dataControl, ref);
}

// ---- transitions -------------------------------------------------------------------------------

EscTransition::EscTransition(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr), m_pValues(nullptr), m_pFirstValue(nullptr),
      m_pFirstStep(nullptr), m_pStepValues(nullptr), m_valueCount(0) {
    SetTag(LWK_TAG('E', 'T', 'R', 'A'));
    bool failed = false;
    auto* block = CheckList<EscTransitionParams>(dataControl, ref, ESC_TRANSITION_SIZE, &failed);
    // Every step and item array must lie in the node table; count them for the value tables.
    uint64_t steps = 0;
    uint64_t values = 0;
    for (int32_t t = 0; block != nullptr && t < block->count; ++t) {
        const EscTransitionRecord& record = block->records.get()[t];
        // The step array must be checked before the inner loop reads any step from it, and
        // likewise each item array before its kinds are read.
        if (!EscHolds(dataControl, record.steps.get(), record.stepCount, ESC_TRANSITION_STEP_SIZE)) {
            block = nullptr;
            break;
        }
        for (int32_t s = 0; s < record.stepCount; ++s) {
            const EscTransitionStep& step = record.steps.get()[s];
            if (!EscHolds(dataControl, step.items.get(), step.itemCount, ESC_TRANSITION_ITEM_SIZE)) {
                // This break leaves only the step loop; the null block is what stops the outer
                // loop.
                block = nullptr;
                break;
            }
            for (int32_t i = 0; i < step.itemCount; ++i) {
                // Only items of kind 2 get a value slot. The fill pass below and ValueIndex use
                // the same test, and all three must agree or slots would shift.
                values += step.items.get()[i].kind == 2 ? 1 : 0;
            }
            ++steps;
        }
        // The totals are gathered in 64 bits because the index tables hold 32-bit entries, which
        // larger totals would not fit.
        if (steps > UINT32_MAX || values > UINT32_MAX) {
            block = nullptr;
        }
    }
    // Any null block fails the essence here, whatever the reason, without consulting the flag from
    // CheckList.
    if (block == nullptr) {
        m_pParamBlock = nullptr;
        SetFailed();
        return;
    }
    m_pParamBlock = block;
    // An empty list is valid: the essence is not failed, no tables are made, and lookups answer
    // null, 0 or false.
    if (block->count <= 0) {
        return;
    }
    // Index tables: per transition its first step, per step its first value, each with one entry
    // past the end.
    m_pFirstStep = static_cast<uint32_t*>(
        LwkAllocData(sizeof(uint32_t) * (size_t(block->count) + 1), 0, __FILE__, __LINE__));
    // One entry is needed even with no steps at all, because the closing entry is written below.
    m_pFirstValue =
        static_cast<uint32_t*>(LwkAllocData(sizeof(uint32_t) * (size_t(steps) + 1), 0, __FILE__, __LINE__));
    if (values > 0) {
        m_pValues = static_cast<uint32_t*>(LwkAllocData(sizeof(uint32_t) * size_t(values), 0, __FILE__, __LINE__));
    }
    if (steps > 0) {
        m_pStepValues =
            static_cast<uint32_t*>(LwkAllocData(sizeof(uint32_t) * size_t(steps), 0, __FILE__, __LINE__));
    }
    // The value arrays may be null when there is nothing to store. Clearing the block after a
    // failed allocation keeps later lookups away from the incomplete tables, and the destructor
    // frees whichever ones were made.
    if (m_pFirstStep == nullptr || m_pFirstValue == nullptr || (values > 0 && m_pValues == nullptr) ||
        (steps > 0 && m_pStepValues == nullptr)) {
        m_pParamBlock = nullptr;
        SetFailed();
        return;
    }
    // Second pass, in the same order as the count. Take two transitions, the first with two steps
    // and the second with one, whose steps hold 1, 0 and 2 items of kind 2. The first-step table
    // becomes 0, 2, 3 and the first-value table 0, 1, 1, 3.
    uint32_t step = 0;
    uint32_t value = 0;
    for (int32_t t = 0; t < block->count; ++t) {
        const EscTransitionRecord& record = block->records.get()[t];
        m_pFirstStep[t] = step;
        for (int32_t s = 0; s < record.stepCount; ++s, ++step) {
            const EscTransitionStep& st = record.steps.get()[s];
            m_pFirstValue[step] = value;
            for (int32_t i = 0; i < st.itemCount; ++i) {
                value += st.items.get()[i].kind == 2 ? 1 : 0;
            }
        }
    }
    m_pFirstStep[block->count] = step;
    m_pFirstValue[step] = value;
    m_valueCount = value;
    // Clearing makes a value that was never set read as 0.
    if (m_pValues != nullptr) {
        std::memset(m_pValues, 0, sizeof(uint32_t) * value);
    }
    if (m_pStepValues != nullptr) {
        std::memset(m_pStepValues, 0, sizeof(uint32_t) * step);
    }
}

// Each table is tested on its own, since an empty list, a failed check or a failed allocation can
// leave some or all of them null. The records belong to the node table and are not freed.
EscTransition::~EscTransition() {
    if (m_pStepValues != nullptr) {
        LwkFreeData(m_pStepValues, __FILE__, __LINE__);
    }
    if (m_pValues != nullptr) {
        LwkFreeData(m_pValues, __FILE__, __LINE__);
    }
    if (m_pFirstValue != nullptr) {
        LwkFreeData(m_pFirstValue, __FILE__, __LINE__);
    }
    if (m_pFirstStep != nullptr) {
        LwkFreeData(m_pFirstStep, __FILE__, __LINE__);
    }
}

// Counts the transitions in the block; a failed essence or a negative count gives 0.
uint32_t EscTransition::GetCount() {
    return m_pParamBlock != nullptr && m_pParamBlock->count > 0 ? uint32_t(m_pParamBlock->count) : 0;
}

const EscTransitionRecord* EscTransition::GetTransition(int32_t index) const {
    return reinterpret_cast<const EscTransitionRecord*>(RecordAt(m_pParamBlock, index, ESC_TRANSITION_SIZE));
}

void* EscTransition::GetParamBlock(int32_t key, int32_t index) {
    if (!EscKeyIn(key, 0x2C0000)) {
        return nullptr;
    }
    return RecordAt(m_pParamBlock, index, ESC_TRANSITION_SIZE);
}

// Slot of an item's value in m_pValues, or -1 when any index is out of range or the item is not of
// kind 2. The tests run from transition to step to item because each level is read through the one
// before.
int32_t EscTransition::ValueIndex(int32_t transition, int32_t step, int32_t item) const {
    const EscTransitionRecord* record = GetTransition(transition);
    if (record == nullptr || m_pFirstStep == nullptr || step < 0 || step >= record->stepCount) {
        return -1;
    }
    const EscTransitionStep& st = record->steps.get()[step];
    if (item < 0 || item >= st.itemCount || st.items.get()[item].kind != 2) {
        return -1;
    }
    // Starts at the step's first slot and skips the kind 2 items before this one. In the
    // constructor's example, the second such item of transition 1, step 0 starts from first-value
    // entry 2, which is 1, and lands in slot 2.
    uint32_t index = m_pFirstValue[m_pFirstStep[transition] + uint32_t(step)];
    for (int32_t i = 0; i < item; ++i) {
        index += st.items.get()[i].kind == 2 ? 1 : 0;
    }
    return int32_t(index);
}

uint32_t EscTransition::GetItemValue(int32_t transition, int32_t step, int32_t item) const {
    int32_t index = ValueIndex(transition, step, item);
    // A result of 0 can mean a stored 0 or an item without a slot; SetItemValue's return value
    // tells the two apart.
    return index < 0 ? 0 : m_pValues[index];
}

bool EscTransition::SetItemValue(int32_t transition, int32_t step, int32_t item, uint32_t value) {
    int32_t index = ValueIndex(transition, step, item);
    if (index < 0) {
        return false;
    }
    m_pValues[index] = value;
    return true;
}

// Unlike item values, m_pStepValues has a slot for each step whatever its kind, so the running
// step number is the index and no skipping is needed. Only steps of kind 9 are let through; others
// give -1.
int32_t EscTransition::StepIndex(int32_t transition, int32_t step) const {
    const EscTransitionRecord* record = GetTransition(transition);
    if (record == nullptr || m_pStepValues == nullptr || step < 0 || step >= record->stepCount ||
        record->steps.get()[step].kind != 9) {
        return -1;
    }
    return int32_t(m_pFirstStep[transition] + uint32_t(step));
}

uint32_t EscTransition::GetStepValue(int32_t transition, int32_t step) const {
    int32_t index = StepIndex(transition, step);
    return index < 0 ? 0 : m_pStepValues[index];
}

// Writes only to the essence's own array, so the step record in the node table stays as it was.
// False means the step is out of range or not of kind 9.
bool EscTransition::SetStepValue(int32_t transition, int32_t step, uint32_t value) {
    int32_t index = StepIndex(transition, step);
    if (index < 0) {
        return false;
    }
    m_pStepValues[index] = value;
    return true;
}

LwkEssence* EscTransition::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscTransition(dataControl, ref);
}

// ---- counted record essences -------------------------------------------------------------------

Esc2dRectCollision::Esc2dRectCollision(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', '2', 'D', 'R'));
    bool failed = false;
    // The records are only bounds-checked here, using this essence's record size; RecordAt must
    // step by the same size for the check to cover what it returns.
    m_pParamBlock = CheckList<EscCountedRecords>(dataControl, ref, ESC_2D_RECT_COLLISION_SIZE, &failed);
    if (failed) {
        SetFailed();
    }
}

Esc2dRectCollision::~Esc2dRectCollision() = default;

void* Esc2dRectCollision::GetParamBlock(int32_t key, int32_t index) {
    return EscKeyIn(key, 0x300000) ? RecordAt(m_pParamBlock, index, ESC_2D_RECT_COLLISION_SIZE) : nullptr;
}

LwkEssence* Esc2dRectCollision::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new Esc2dRectCollision(dataControl, ref);
}

EscSglWork::EscSglWork(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr), m_pMaterial(nullptr), m_pTargetMatrix(nullptr) {
    SetTag(LWK_TAG('E', 'S', 'W', 'K'));
    bool failed = false;
    m_pParamBlock = static_cast<const EscSglWorkParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscSglWorkParams), &failed));
    // The work record is read by its users as at least its header.
    if (m_pParamBlock != nullptr && m_pParamBlock->record.get() != nullptr &&
        !EscHolds(dataControl, m_pParamBlock->record.get(), 1, sizeof(uint32_t))) {
        // A null record pointer skips this check and is accepted, so GetParamBlock can answer null
        // on an essence that has not failed.
        m_pParamBlock = nullptr;
        failed = true;
    }
    if (failed) {
        SetFailed();
    }
}

EscSglWork::~EscSglWork() = default;

// There is a single record, so any index from 0 up gives the same pointer and only a negative one
// is refused.
void* EscSglWork::GetParamBlock(int32_t key, int32_t index) {
    if (!EscKeyIn(key, 0x340000) || m_pParamBlock == nullptr || index < 0) {
        return nullptr;
    }
    return m_pParamBlock->record.get();
}

LwkEssence* EscSglWork::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscSglWork(dataControl, ref);
}

EscHandleWork::EscHandleWork(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'H', 'N', 'W'));
    bool failed = false;
    m_pParamBlock = CheckList<EscCountedRecords>(dataControl, ref, ESC_HANDLE_WORK_SIZE, &failed);
    if (failed) {
        SetFailed();
    }
}

EscHandleWork::~EscHandleWork() = default;

void* EscHandleWork::GetParamBlock(int32_t key, int32_t index) {
    // The key is tested first; RecordAt then covers a null block and an index outside the list.
    return EscKeyIn(key, 0x380000) ? RecordAt(m_pParamBlock, index, ESC_HANDLE_WORK_SIZE) : nullptr;
}

LwkEssence* EscHandleWork::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscHandleWork(dataControl, ref);
}

EscCoordinateSystem::EscCoordinateSystem(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'C', 'O', 'S'));
    bool failed = false;
    m_pParamBlock = CheckList<EscCountedRecords>(dataControl, ref, ESC_COORDINATE_SYSTEM_SIZE, &failed);
    if (failed) {
        SetFailed();
    }
}

EscCoordinateSystem::~EscCoordinateSystem() = default;

void* EscCoordinateSystem::GetParamBlock(int32_t key, int32_t index) {
    return EscKeyIn(key, 0x400000) ? RecordAt(m_pParamBlock, index, ESC_COORDINATE_SYSTEM_SIZE) : nullptr;
}

LwkEssence* EscCoordinateSystem::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCoordinateSystem(dataControl, ref);
}

// ---- shot-frame key kinds ----------------------------------------------------------------------

namespace {

// One row of the table below: the number found in a record header above bit 17, and the type names
// that go with it.
struct ShotFrameKind {
    uint32_t recordKind;
    const char* list;
    const char* element;
    const char* param;
};

// The row position is the key kind, so the order must match LwkShotFrameKeyKind and the lists
// indexed by EscShotFrame::GetParamBlock.
const ShotFrameKind kShotFrameKinds[3] = {
    {8, "EscShotFrameListRefMinMaxArray", "EscShotFrameListRefMinMax", "lwkShotFramePrm"},
    {9, "EscShotFrameListRefMinMaxOnePrmArray", "EscShotFrameListRefMinMaxOnePrm", "lwkShotFrameOnePrm"},
    {10, "EscShotFrameListRefMinMaxFullPrmArray", "EscShotFrameListRefMinMaxFullPrm", "lwkShotFrameFullPrm"},
};

// The single range check for the lookups below; it turns the "no kind" answer 3 into null.
const ShotFrameKind* ShotFrameKindOf(int32_t keyKind) {
    return keyKind >= 0 && keyKind < 3 ? &kShotFrameKinds[keyKind] : nullptr;
}

} // namespace

// Header 0x240000 shifted right by 18 is 9, which gives key kind 1. The low 18 bits do not matter,
// and a header outside the three kinds gives 3, which the lookups below accept and answer with 0
// or null.
int32_t LwkShotFrameKeyKind(uint32_t header) {
    switch (header >> 18) {
    case 8:
        return 0;
    case 9:
        return 1;
    case 10:
        return 2;
    default:
        return 3;
    }
}

// Inverse of LwkShotFrameKeyKind on the shifted number: key kind 1 gives 9. An unknown kind gives
// 0, which is no row's record kind.
uint32_t LwkShotFrameRecordKind(int32_t keyKind) {
    const ShotFrameKind* k = ShotFrameKindOf(keyKind);
    return k != nullptr ? k->recordKind : 0;
}

// The names are string literals, so callers may keep the pointer but must not free it; an unknown
// kind gives null.
const char* LwkShotFrameListTypeName(int32_t keyKind) {
    const ShotFrameKind* k = ShotFrameKindOf(keyKind);
    return k != nullptr ? k->list : nullptr;
}

const char* LwkShotFrameElementTypeName(int32_t keyKind) {
    const ShotFrameKind* k = ShotFrameKindOf(keyKind);
    return k != nullptr ? k->element : nullptr;
}

const char* LwkShotFrameParamTypeName(int32_t keyKind) {
    const ShotFrameKind* k = ShotFrameKindOf(keyKind);
    return k != nullptr ? k->param : nullptr;
}
