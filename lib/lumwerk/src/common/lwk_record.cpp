// Record kinds and field tables.
#include "common/lwk_record.h"

#include "common/lwk_device.h"

#include <cstddef>
#include <cstring>

namespace {

// Columns are name, index, byte offset and type code. Each index must equal the entry's position,
// because LwkRecordField answers null on a mismatch. Offsets count from the record's start and so
// include the 4-byte header.
constexpr LwkRecordFieldDesc kCropFields[] = {
    {"UV_U0", 0, 8, LWK_FIELD_FLOAT},
    {"UV_V0", 1, 12, LWK_FIELD_FLOAT},
    {"UV_U1", 2, 16, LWK_FIELD_FLOAT},
    {"UV_V1", 3, 20, LWK_FIELD_FLOAT},
};

// Bytes 12 to 23 and 40 to 47 have no descriptor. The attachment word at 44 is therefore reachable
// through LwkCellUnitAttachment but not by field index.
constexpr LwkRecordFieldDesc kFlatUnitFields[] = {
    {"_fSizeW", 0, 24, LWK_FIELD_FLOAT},      {"_fSizeH", 1, 28, LWK_FIELD_FLOAT},
    {"_fPivotX", 2, 32, LWK_FIELD_FLOAT},     {"_fPivotY", 3, 36, LWK_FIELD_FLOAT},
    {"_uCol", 4, 48, LWK_FIELD_COLOR},        {"ref_handle", 5, 4, LWK_FIELD_REF_HANDLE},
    {"ref_index", 6, 8, LWK_FIELD_REF_INDEX},
};

// The first four entries match the flat unit, but from index 4 on the meanings differ: ref_handle
// is index 5 there and 8 here. Code working by index has to know the kind. The last colour ends at
// byte 64, the size of the unit.
constexpr LwkRecordFieldDesc kGouraudUnitFields[] = {
    {"_fSizeW", 0, 24, LWK_FIELD_FLOAT},        {"_fSizeH", 1, 28, LWK_FIELD_FLOAT},
    {"_fPivotX", 2, 32, LWK_FIELD_FLOAT},       {"_fPivotY", 3, 36, LWK_FIELD_FLOAT},
    {"_uColLT", 4, 48, LWK_FIELD_COLOR},        {"_uColLB", 5, 52, LWK_FIELD_COLOR},
    {"_uColRT", 6, 56, LWK_FIELD_COLOR},        {"_uColRB", 7, 60, LWK_FIELD_COLOR},
    {"ref_handle", 8, 4, LWK_FIELD_REF_HANDLE}, {"ref_index", 9, 8, LWK_FIELD_REF_INDEX},
};

constexpr LwkRecordFieldDesc kArrangeFields[] = {
    {"PosX", 0, 28, LWK_FIELD_FLOAT},
    {"PosY", 1, 32, LWK_FIELD_FLOAT},
    {"PosZ", 2, 36, LWK_FIELD_FLOAT},
    {"Rot", 3, 40, LWK_FIELD_FLOAT},
    {"ScaleX", 4, 44, LWK_FIELD_FLOAT},
    {"ScaleY", 5, 48, LWK_FIELD_FLOAT},
    {"ref_handle", 6, 20, LWK_FIELD_REF_HANDLE},
    {"ref_index", 7, 24, LWK_FIELD_REF_INDEX},
};

// The three x, y, z groups start 16 bytes apart, at 16, 32 and 48; the words at 28 and 44 between
// them have no descriptor.
constexpr LwkRecordFieldDesc kWorkFields[] = {
    {"m_uCol", 0, 12, LWK_FIELD_COLOR},      {"m_vTrans_x", 1, 16, LWK_FIELD_FLOAT},
    {"m_vTrans_y", 2, 20, LWK_FIELD_FLOAT},  {"m_vTrans_z", 3, 24, LWK_FIELD_FLOAT},
    {"m_vScale_x", 4, 32, LWK_FIELD_FLOAT},  {"m_vScale_y", 5, 36, LWK_FIELD_FLOAT},
    {"m_vScale_z", 6, 40, LWK_FIELD_FLOAT},  {"m_vRotate_x", 7, 48, LWK_FIELD_FLOAT},
    {"m_vRotate_y", 8, 52, LWK_FIELD_FLOAT}, {"m_vRotate_z", 9, 56, LWK_FIELD_FLOAT},
};

constexpr LwkRecordFieldDesc kHandleFields[] = {
    {"val", 0, 4, LWK_FIELD_HANDLE_VALUE},
};

// The count is deduced from the array, so adding a descriptor needs no second edit.
template <size_t N> constexpr LwkRecordFieldTable Table(const LwkRecordFieldDesc (&fields)[N]) {
    return {fields, uint32_t(N)};
}
constexpr LwkRecordFieldTable kNoFields = {nullptr, 0};

// The kind is not stored in the row; a row's position in kKinds is its kind.
struct KindRow {
    uint32_t essenceType;
    uint32_t attributes;
    LwkRecordFieldTable fields;
};

// Rows must stay in kind order, since the lookups index this array directly. Essence types are not
// unique: 1011 serves kinds 3 and 4, and 1013 serves kinds 8 to 10, so a type cannot be turned
// back into one kind.
constexpr KindRow kKinds[LWK_RECORD_KIND_COUNT] = {
    {0, 0x0000, kNoFields},                    // 0: no record
    {1008, 0x2000, Table(kCropFields)},        // 1: cell crop
    {1014, 0x2001, kNoFields},                 // 2: cell crop animation
    {1011, 0x4002, Table(kFlatUnitFields)},    // 3: flat cell unit
    {1011, 0x4000, kNoFields},                 // 4
    {1012, 0x4002, Table(kGouraudUnitFields)}, // 5: gouraud cell unit
    {1012, 0x4000, kNoFields},                 // 6
    {1009, 0x8000, Table(kArrangeFields)},     // 7: cell arrangement
    {1013, 0x0000, kNoFields},                 // 8: shot frame
    {1013, 0x0000, kNoFields},                 // 9
    {1013, 0x0000, kNoFields},                 // 10
    {1015, 0x2000, kNoFields},                 // 11: transition
    {1016, 0x2000, kNoFields},                 // 12: 2D rectangle collision
    {1017, 0x2000, Table(kWorkFields)},        // 13: spangle work values
    {1019, 0x2000, Table(kHandleFields)},      // 14: handle work
    {0, 0x0000, kNoFields},                    // 15: the default record
    {1020, 0x2000, kNoFields},                 // 16: coordinate system
};

// The default record: header of kind 15, the rest zero.
const uint32_t kDefaultRecord[16] = {LWK_RECORD_DEFAULT << LWK_RECORD_KIND_SHIFT};

// Copying the bytes lets a word be read from raw loaded data without requiring the address to be
// aligned.
uint32_t ReadWord(const void* record, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(record) + offset, sizeof(word));
    return word;
}

// True when the header's kind bits equal the kind exactly.
bool IsKind(const void* record, uint32_t kind) {
    if (record == nullptr) {
        return false;
    }
    // The mask is 0xFFFC0000, so the low 18 header bits do not influence the match. For kind 3 the
    // expected value is 0xC0000, and a header of 0xC0005 still matches.
    const uint32_t kindMask = ~((1u << LWK_RECORD_KIND_SHIFT) - 1u);
    return (ReadWord(record, 0) & kindMask) == (kind << LWK_RECORD_KIND_SHIFT);
}

// The corner colours of a cell unit into out; false for other records.
bool CornerColours(const void* record, uint32_t* out) {
    if (IsKind(record, LWK_RECORD_CELL_UNIT_FLAT)) {
        const uint32_t colour = ReadWord(record, LWK_CELL_UNIT_COLOURS);
        for (int i = 0; i < 4; ++i) {
            out[i] = colour;
        }
        return true;
    }
    if (IsKind(record, LWK_RECORD_CELL_UNIT_GOURAUD)) {
        for (uint32_t i = 0; i < 4; ++i) {
            out[i] = ReadWord(record, LWK_CELL_UNIT_COLOURS + 4 * i);
        }
        return true;
    }
    // `out` has not been written on this path.
    return false;
}

} // namespace

// Example: header 0x2C0000 shifted right by 18 gives 11, a transition. Header 0x440000 gives 17,
// which has no row and becomes 0, so the result can always index kKinds.
uint32_t LwkRecordKind(uint32_t header) {
    const uint32_t kind = header >> LWK_RECORD_KIND_SHIFT;
    return kind < LWK_RECORD_KIND_COUNT ? kind : 0;
}

uint32_t LwkRecordKindOf(const void* record) {
    return record != nullptr ? LwkRecordKind(ReadWord(record, 0)) : 0;
}

uint32_t LwkRecordEssenceType(uint32_t kind) {
    return kind < LWK_RECORD_KIND_COUNT ? kKinds[kind].essenceType : 0;
}

uint32_t LwkRecordAttributes(uint32_t kind) {
    return kind < LWK_RECORD_KIND_COUNT ? kKinds[kind].attributes : 0;
}

// A non-null answer does not mean there are fields: kind 2, for example, yields a table with null
// `fields` and count 0. The table is static, so the pointer stays valid after the record is gone.
const LwkRecordFieldTable* LwkRecordFields(const void* record) {
    const uint32_t kind = LwkRecordKindOf(record);
    return kind != 0 ? &kKinds[kind].fields : nullptr;
}

const LwkRecordFieldDesc* LwkRecordField(const void* record, uint32_t index) {
    const LwkRecordFieldTable* table = LwkRecordFields(record);
    if (table == nullptr || table->fields == nullptr || index >= table->count) {
        return nullptr;
    }
    const LwkRecordFieldDesc* field = &table->fields[index];
    return uint32_t(field->index) == index ? field : nullptr;
}

// Example: index 4 of a flat cell unit gives the record plus 48, its colour. The data at that
// address is not looked at; the caller picks the type to read from the descriptor's typeCode.
void* LwkRecordFieldAddress(void* record, uint32_t index) {
    const LwkRecordFieldDesc* field = LwkRecordField(record, index);
    return field != nullptr ? static_cast<uint8_t*>(record) + field->offset : nullptr;
}

const void* LwkRecordFieldAddress(const void* record, uint32_t index) {
    // Dropping const is harmless here because the other overload only computes an address, and the
    // result becomes const again on return.
    return LwkRecordFieldAddress(const_cast<void*>(record), index);
}

const LwkRecordFieldDesc* LwkFindRecordField(const LwkRecordFieldTable* table, const char* name) {
    if (table == nullptr || table->fields == nullptr || name == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < table->count; ++i) {
        if (std::strcmp(table->fields[i].name, name) == 0) {
            return &table->fields[i];
        }
    }
    return nullptr;
}

// Kinds 4 and 6 are rejected although they share essence types 1011 and 1012 with the accepted
// kinds.
void* LwkAsCellUnit(void* record) {
    return IsKind(record, LWK_RECORD_CELL_UNIT_FLAT) || IsKind(record, LWK_RECORD_CELL_UNIT_GOURAUD)
               ? record
               : nullptr;
}

// The step comes from this unit's own kind, so flat and gouraud units may be mixed in one list.
// The returned address may lie just past the last unit, and the next call would read a header
// there, so the bound must be tested first.
void* LwkNextCellUnit(void* record) {
    if (IsKind(record, LWK_RECORD_CELL_UNIT_FLAT)) {
        return static_cast<uint8_t*>(record) + LWK_CELL_UNIT_FLAT_SIZE;
    }
    if (IsKind(record, LWK_RECORD_CELL_UNIT_GOURAUD)) {
        return static_cast<uint8_t*>(record) + LWK_CELL_UNIT_GOURAUD_SIZE;
    }
    return nullptr;
}

// A result of 0 is ambiguous: it also comes back for a real unit whose attachment word is 0.
uint32_t LwkCellUnitAttachment(const void* record) {
    if (LwkAsCellUnit(const_cast<void*>(record)) == nullptr) {
        return 0;
    }
    return ReadWord(record, LWK_CELL_UNIT_ATTACHMENT);
}

// Callers must read through the returned pointer, not `out`. For a gouraud unit `out` is left
// untouched and may be null, and the result points into the record, so it lives only as long as
// the record does.
const uint32_t* LwkCellUnitColours(const void* record, uint32_t* out) {
    if (IsKind(record, LWK_RECORD_CELL_UNIT_GOURAUD)) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(record) + LWK_CELL_UNIT_COLOURS);
    }
    if (out == nullptr || !CornerColours(record, out)) {
        return nullptr;
    }
    return out;
}

uint32_t* LwkCellUnitBlendColours(const void* record, uint32_t* out, uint32_t colour, int32_t mode) {
    if (out == nullptr) {
        return nullptr;
    }
    // The corners go to a local array first, so `out` stays unwritten when the record is not a
    // cell unit.
    uint32_t corners[4];
    if (!CornerColours(record, corners)) {
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = LwkColorBlend(corners[i], colour, mode);
    }
    return out;
}

void* LwkAsTransitionRecord(void* record) {
    return IsKind(record, LWK_RECORD_TRANSITION) ? record : nullptr;
}

void* LwkAsHandleWorkRecord(void* record) {
    return IsKind(record, LWK_RECORD_HANDLE_WORK) ? record : nullptr;
}

// Takes the header word itself, not a record pointer. The low 18 bits are ignored, so 0x300000 and
// 0x300001 both count as kind 12.
bool LwkIsRectCollisionRecord(uint32_t header) {
    return (header >> LWK_RECORD_KIND_SHIFT) == LWK_RECORD_RECT_COLLISION;
}

// The same shared record is returned on each call. LwkRecordKindOf reads it as 15, whose table is
// empty, so LwkRecordField answers null for any index on it.
const void* LwkDefaultRecord() {
    return kDefaultRecord;
}
