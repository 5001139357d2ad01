/*
 * Gives keyed access to the cell tables in loaded spangle data: crops, crop animations, unit lists
 * and arrangement trees. The constructors of these check the parameter block and the arrays or
 * tree behind it, and keep the block pointer only if everything holds; otherwise they drop it and
 * mark the essence failed. The lookups rely on that and test just key and index, answering null
 * for a failed essence. Records are not copied, so returned pointers lead into the loaded data and
 * must not outlive it.
 */
#include "common/esc_cell.h"

#include "common/esc_check.h"
#include "common/lwk_record.h"

#include <unordered_set>
#include <vector>

namespace {

const void* BlockOf(const LwkEssenceRef* ref) {
    return ref != nullptr ? ref->params.get() : nullptr;
}

} // namespace

// ---- crops -------------------------------------------------------------------------------------

EscCellCrop::EscCellCrop(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'C', 'C', 'R'));
    bool failed = false;
    auto* block = static_cast<const EscCellCropParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscCellCropParams), &failed));
    // Covers all records up to count once, here, so that GetCrop can add an index to the array
    // after comparing it with count alone.
    if (block != nullptr && !EscHolds(dataControl, block->records.get(), block->count, ESC_CELL_CROP_SIZE)) {
        block = nullptr;
        failed = true;
    }
    m_pParamBlock = block;
    if (failed) {
        SetFailed();
    }
}

EscCellCrop::~EscCellCrop() = default;

const EscCellCropRecord* EscCellCrop::GetCrop(int32_t index) const {
    if (m_pParamBlock == nullptr || index < 0 || index >= m_pParamBlock->count) {
        return nullptr;
    }
    return m_pParamBlock->records.get() + index;
}

void* EscCellCrop::GetParamBlock(int32_t key, int32_t index) {
    if (!EscKeyIn(key, 0x40000)) {
        return nullptr;
    }
    // The const is cast away only to fit the return type. The record still belongs to the loaded
    // data, so a write through it would show to every other reader of that data.
    return const_cast<EscCellCropRecord*>(GetCrop(index));
}

LwkEssence* EscCellCrop::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCellCrop(dataControl, ref);
}

// ---- crop animations ---------------------------------------------------------------------------

EscCellCropAnim::EscCellCropAnim(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'C', 'C', 'A'));
    bool failed = false;
    auto* block = static_cast<const EscCellCropAnimParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscCellCropAnimParams), &failed));
    if (block != nullptr &&
        !EscHolds(dataControl, block->records.get(), block->count, ESC_CELL_CROP_ANIM_SIZE)) {
        block = nullptr;
        failed = true;
    }
    m_pParamBlock = block;
    if (failed) {
        SetFailed();
    }
}

EscCellCropAnim::~EscCellCropAnim() = default;

void* EscCellCropAnim::GetParamBlock(int32_t key, int32_t index) {
    if (!EscKeyIn(key, 0x80000) || m_pParamBlock == nullptr || index < 0 || index >= m_pParamBlock->count) {
        return nullptr;
    }
    // Records are reached by byte stride, the same ESC_CELL_CROP_ANIM_SIZE that the constructor
    // checked with; the two have to stay equal.
    return m_pParamBlock->records.get() + size_t(index) * ESC_CELL_CROP_ANIM_SIZE;
}

LwkEssence* EscCellCropAnim::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCellCropAnim(dataControl, ref);
}

// ---- cell units --------------------------------------------------------------------------------

EscCellUnitCommon::EscCellUnitCommon(LwkSglDataControl* dataControl, const LwkEssenceRef* ref, uint32_t tag,
                                     uint32_t unitSize, uint32_t firstKey)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr), m_unitSize(unitSize), m_firstKey(firstKey) {
    SetTag(tag);
    bool failed = false;
    auto* block = static_cast<const EscCellUnitParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscCellUnitParams), &failed));
    if (block != nullptr) {
        const EscCellUnitList* lists = block->lists.get();
        // The array of lists has to pass before the loop below, which reads each list's pointer
        // and count out of it.
        if (!EscHolds(dataControl, lists, block->listCount, sizeof(EscCellUnitList))) {
            failed = true;
        } else {
            for (int32_t i = 0; i < block->listCount && !failed; ++i) {
                // One bad list ends the loop and fails the whole essence, so a kept block has only
                // checked lists. unitSize is also the stride GetParamBlock uses later.
                failed = !EscHolds(dataControl, lists[i].units.get(), lists[i].unitCount, unitSize);
            }
        }
        if (failed) {
            block = nullptr;
        }
    }
    m_pParamBlock = block;
    if (failed) {
        SetFailed();
    }
}

EscCellUnitCommon::~EscCellUnitCommon() = default;

int32_t EscCellUnitCommon::GetUnitListCount() {
    return m_pParamBlock != nullptr && m_pParamBlock->listCount > 0 ? m_pParamBlock->listCount : 0;
}

const EscCellUnitList* EscCellUnitCommon::GetUnitList(int32_t index) {
    if (index < 0 || index >= GetUnitListCount()) {
        return nullptr;
    }
    return m_pParamBlock->lists.get() + index;
}

void* EscCellUnitCommon::GetParamBlock(int32_t key, int32_t index) {
    if (!EscKeyIn(key, m_firstKey) || index < 0) {
        return nullptr;
    }
    // The index packs two numbers: the high 16 bits hold the list number plus one, the low 16 bits
    // the unit. 0x20003 means list 1, unit 3. An index below 0x10000 gives list -1, which
    // GetUnitList turns into null.
    const EscCellUnitList* list = GetUnitList((index >> 16) - 1);
    int32_t unit = index & 0xFFFF;
    if (list == nullptr || unit >= list->unitCount) {
        return nullptr;
    }
    return list->units.get() + size_t(unit) * m_unitSize;
}

EscCellUnitFlat::EscCellUnitFlat(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : EscCellUnitCommon(dataControl, ref, LWK_TAG('E', 'C', 'U', 'F'), LWK_CELL_UNIT_FLAT_SIZE, 0xC0000) {}

EscCellUnitFlat::~EscCellUnitFlat() = default;

LwkEssence* EscCellUnitFlat::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCellUnitFlat(dataControl, ref);
}

EscCellUnitGouraud::EscCellUnitGouraud(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : EscCellUnitCommon(dataControl, ref, LWK_TAG('E', 'C', 'U', 'G'), LWK_CELL_UNIT_GOURAUD_SIZE, 0x140000) {}

EscCellUnitGouraud::~EscCellUnitGouraud() = default;

LwkEssence* EscCellUnitGouraud::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCellUnitGouraud(dataControl, ref);
}

// ---- arrangements ------------------------------------------------------------------------------

namespace {

// Walks the tree from `root` in pre-order, calling visit (record, number) for every record until
// it answers true. False when the tree holds more than `count` records, a record leaves the
// node table, or a record is reached twice (a loop or a shared subtree: not a tree, and with a
// large count a loop would otherwise run for billions of steps).
template <typename Visit>
bool WalkArrangement(const LwkSglDataControl* dataControl, const EscCellArrangeRecord* root, int32_t count,
                     Visit visit) {
    // Siblings wait here while the walk goes down through first children, so depth costs no call
    // stack. For a root A with children B and C, where B has a child D, the order is A 0, B 1, D
    // 2, C 3: C is pushed at B and popped once D has no child.
    std::vector<const EscCellArrangeRecord*> pending;
    std::unordered_set<const EscCellArrangeRecord*> seen;
    const EscCellArrangeRecord* record = root;
    int32_t visited = 0;
    while (record != nullptr || !pending.empty()) {
        if (record == nullptr) {
            record = pending.back();
            pending.pop_back();
        }
        // The order matters: the record must lie in the node table before its links are read
        // below. insert reports false in second for a record already met.
        if (visited >= count || !EscHolds(dataControl, record, 1, ESC_CELL_ARRANGE_SIZE) ||
            !seen.insert(record).second) {
            return false;
        }
        if (visit(record, visited)) {
            return true;
        }
        ++visited;
        if (const EscCellArrangeRecord* sibling = record->nextSibling.get()) {
            pending.push_back(sibling);
        }
        record = record->firstChild.get();
    }
    return true;
}

} // namespace

EscCellArrange::EscCellArrange(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr) {
    SetTag(LWK_TAG('E', 'C', 'A', 'R'));
    bool failed = false;
    auto* block = static_cast<const EscCellArrangeParams*>(
        EscBlock(dataControl, BlockOf(ref), sizeof(EscCellArrangeParams), &failed));
    // The visitor never stops the walk, so the whole tree is checked. Fewer records than count
    // still pass, as count is only an upper limit.
    if (block != nullptr &&
        !WalkArrangement(dataControl, block->root.get(), block->count,
                         [](const EscCellArrangeRecord*, int32_t) { return false; })) {
        block = nullptr;
        failed = true;
    }
    m_pParamBlock = block;
    if (failed) {
        SetFailed();
    }
}

EscCellArrange::~EscCellArrange() = default;

const EscCellArrangeRecord* EscCellArrange::GetRoot() const {
    return m_pParamBlock != nullptr ? m_pParamBlock->root.get() : nullptr;
}

void* EscCellArrange::GetParamBlock(int32_t key, int32_t index) {
    if (!EscKeyIn(key, 0x1C0000) || m_pParamBlock == nullptr || index < 0 || index >= m_pParamBlock->count) {
        return nullptr;
    }
    const EscCellArrangeRecord* found = nullptr;
    // Each lookup walks from the root again, so fetching all of 100 records by number takes 5050
    // visits. If the tree holds fewer records than count, a number past its end leaves found null.
    WalkArrangement(m_pDataControl, GetRoot(), m_pParamBlock->count,
                    [&](const EscCellArrangeRecord* record, int32_t number) {
                        if (number == index) {
                            found = record;
                            return true;
                        }
                        return false;
                    });
    return const_cast<EscCellArrangeRecord*>(found);
}

LwkEssence* EscCellArrange::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCellArrange(dataControl, ref);
}

// ---- text box ----------------------------------------------------------------------------------

EscCellUnitTextBox::EscCellUnitTextBox(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(BlockOf(ref)) {
    SetTag(LWK_TAG('E', 'U', 'T', 'B'));
    if (m_pParamBlock == nullptr) {
        SetFailed();
    }
}

EscCellUnitTextBox::~EscCellUnitTextBox() = default;

void* EscCellUnitTextBox::GetParamBlock(int32_t, int32_t) {
    return nullptr;
}

LwkEssence* EscCellUnitTextBox::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCellUnitTextBox(dataControl, ref);
}

// ---- free functions ----------------------------------------------------------------------------

void LwkCropOrient(float* out, const EscCellCropRecord* crop, int32_t flip) {
    // Flip 1 swaps u, 2 swaps v, 3 both, and other values neither. A crop with u 0.25 to 0.5 and v
    // 0 to 1 gives 0.5, 0, 0.25, 1 for flip 1. The crop must not be null.
    bool swapU = flip == 1 || flip == 3;
    bool swapV = flip == 2 || flip == 3;
    out[0] = swapU ? crop->u1 : crop->u0;
    out[1] = swapV ? crop->v1 : crop->v0;
    out[2] = swapU ? crop->u0 : crop->u1;
    out[3] = swapV ? crop->v0 : crop->v1;
}

int32_t LwkCellUnitRecordSlot(uint32_t key) {
    if (key >= 0x440000) {
        return 4;
    }
    // Kinds 3 and 4 share slot 0, 5 and 6 share slot 1, and 12 and 16 have one each. The answer 4
    // means no slot, so a caller indexing a table of four must test for it first.
    switch (LwkRecordKind(key)) {
    case 3:
    case 4:
        return 0;
    case 5:
    case 6:
        return 1;
    case 12:
        return 2;
    case 16:
        return 3;
    default:
        return 4;
    }
}
