// Record kinds of the 2D cell essences and their relatives (crops, cell units, arrangements, shot
// frames, transitions, rectangle collisions, work values, handles, coordinate systems).
//
// Every such record begins with a 32-bit header whose bits 18 to 31 hold its kind (0 to 16; 0 is
// no record, 17 and above have no row and read as 0). Per kind this file gives the essence type
// that holds the records and a field table through which behaviours address single fields by
// index. Records are read in place from loaded data: the accessors never write to them, and no
// run-time pointer is ever stored in one (a cell unit's attachment word is answered as the 32-bit
// value the data holds; whoever attaches run-time objects keeps them in a side table).
//
// The tables are read-only: the accessors may be called from any thread.
#pragma once

#include <cstdint>

// Highest kind with a row; kinds from 17 have none.
constexpr uint32_t LWK_RECORD_KIND_COUNT = 17;
// The kind lives in the header's bits 18 to 31.
constexpr uint32_t LWK_RECORD_KIND_SHIFT = 18;

enum : uint32_t {
    LWK_RECORD_NONE = 0,
    LWK_RECORD_CELL_CROP = 1,
    LWK_RECORD_CELL_CROP_ANIM = 2,
    LWK_RECORD_CELL_UNIT_FLAT = 3,
    LWK_RECORD_CELL_UNIT_FLAT_PLAIN = 4,
    LWK_RECORD_CELL_UNIT_GOURAUD = 5,
    LWK_RECORD_CELL_UNIT_GOURAUD_PLAIN = 6,
    LWK_RECORD_CELL_ARRANGE = 7,
    LWK_RECORD_SHOT_FRAME_A = 8,
    LWK_RECORD_SHOT_FRAME_B = 9,
    LWK_RECORD_SHOT_FRAME_C = 10,
    LWK_RECORD_TRANSITION = 11,
    LWK_RECORD_RECT_COLLISION = 12,
    LWK_RECORD_SGL_WORK = 13,
    LWK_RECORD_HANDLE_WORK = 14,
    LWK_RECORD_DEFAULT = 15,
    LWK_RECORD_COORDINATE_SYSTEM = 16,
};

// Type codes of the field tables.
enum : uint32_t {
    LWK_FIELD_HANDLE_VALUE = 0x100,
    LWK_FIELD_FLOAT = 0x102,
    LWK_FIELD_COLOR = 0x103, // 32-bit ARGB
    LWK_FIELD_REF_HANDLE = 0x1030007,
    LWK_FIELD_REF_INDEX = 0x30008,
};

// Byte sizes of the cell units in a unit list, and the position of their attachment word.
constexpr uint32_t LWK_CELL_UNIT_FLAT_SIZE = 52;
constexpr uint32_t LWK_CELL_UNIT_GOURAUD_SIZE = 64;
constexpr uint32_t LWK_CELL_UNIT_ATTACHMENT = 44;
constexpr uint32_t LWK_CELL_UNIT_COLOURS = 48;

// One field of a record kind.
struct LwkRecordFieldDesc {
    const char* name;
    int32_t index;  // the descriptor's position in its table
    int32_t offset; // byte position from the start of the record
    uint32_t typeCode;
};

// The field table of a kind; kinds without fields have count 0 and null fields.
struct LwkRecordFieldTable {
    const LwkRecordFieldDesc* fields;
    uint32_t count;
};

// The kind of a header word (header >> 18); 0 for 17 and above.
uint32_t LwkRecordKind(uint32_t header);
// The kind of a record's header; 0 for a null record.
uint32_t LwkRecordKindOf(const void* record);

// Essence type id that holds records of the kind; 0 for kinds without one and from 17.
uint32_t LwkRecordEssenceType(uint32_t kind);
// Attribute word of the kind (carried, read by nothing here); 0 from 17.
uint32_t LwkRecordAttributes(uint32_t kind);

// The record's field table (possibly empty); null for a null record, kind 0 or kind 17 and above.
const LwkRecordFieldTable* LwkRecordFields(const void* record);
// The field descriptor; null without a table, for an index not below its count, or when the
// descriptor at that position carries another index.
const LwkRecordFieldDesc* LwkRecordField(const void* record, uint32_t index);
// The record's address plus the field's byte position, with LwkRecordField's null cases.
void* LwkRecordFieldAddress(void* record, uint32_t index);
const void* LwkRecordFieldAddress(const void* record, uint32_t index);
// The first descriptor whose name equals the text byte for byte; null for a null table or name.
const LwkRecordFieldDesc* LwkFindRecordField(const LwkRecordFieldTable* table, const char* name);

// Cell units (kinds 3 and 5): the record when it is one, else null.
void* LwkAsCellUnit(void* record);
// The unit after this one in its list (52 bytes on for kind 3, 64 for kind 5); null for other
// kinds. The caller bounds the walk by its list's length.
void* LwkNextCellUnit(void* record);
// The 32-bit attachment word (byte 44) of a cell unit; 0 for other records.
uint32_t LwkCellUnitAttachment(const void* record);
// Kind 3: its colour copied into all four entries of out, answers out (null when out is null);
// kind 5: the address of its four corner colours (left-top, left-bottom, right-top,
// right-bottom); else null.
const uint32_t* LwkCellUnitColours(const void* record, uint32_t* out);
// Each corner colour (kind 3: the one colour four times) blended with the colour in the mode by
// LwkColorBlend, written to out; answers out, null for other kinds or a null out.
uint32_t* LwkCellUnitBlendColours(const void* record, uint32_t* out, uint32_t colour, int32_t mode);

// The record when its kind is 11 (transition) or 14 (handle work), else null.
void* LwkAsTransitionRecord(void* record);
void* LwkAsHandleWorkRecord(void* record);
// True when the header word's kind is 12.
bool LwkIsRectCollisionRecord(uint32_t header);
// The static default record (kind 15).
const void* LwkDefaultRecord();
