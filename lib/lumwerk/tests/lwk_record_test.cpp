// Record kinds: the kind table, the field tables and their lookups, the kind tests and the cell-unit
// accessors over a small unit list.
#include "common/lwk_device.h"
#include "common/lwk_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The low part is ORed in without a mask, so it has to stay inside the 18 bits below the kind, or
// it would turn one kind into another. The largest kind used here, 0x3FFF, fills the 14 bits that
// remain in the word.
uint32_t Header(uint32_t kind, uint32_t low = 0) {
    return (kind << LWK_RECORD_KIND_SHIFT) | low;
}

// A record buffer of 64 bytes (the largest unit) with the header in front.
struct Record {
    // The field accessors hand out pointers into this buffer, and the colour accessor returns them
    // as 32-bit words, so the start must be aligned to 4.
    alignas(4) uint8_t bytes[64];
    explicit Record(uint32_t header) {
        std::memset(bytes, 0, sizeof(bytes));
        Put(0, header);
    }
    // The copy through memcpy writes a word into a byte array without breaking the aliasing rules.
    // The offset is in bytes and is not checked, so 60 is the last one that fits.
    void Put(uint32_t offset, uint32_t word) { std::memcpy(bytes + offset, &word, 4); }
    void* data() { return bytes; }
};

TEST(LwkRecord, KindTable) {
    struct Row {
        uint32_t kind;
        uint32_t essenceType;
        uint32_t attributes;
        uint32_t fieldCount;
    };
    // Kinds 0 and 15 both expect essence type 0, but only kind 15 has a field table. An essence
    // type of 0 therefore does not tell whether a kind has a row; the table pointer does.
    const Row rows[] = {
        {0, 0, 0x0000, 0},
        {1, 1008, 0x2000, 4},
        {2, 1014, 0x2001, 0},
        {3, 1011, 0x4002, 7},
        {4, 1011, 0x4000, 0},
        {5, 1012, 0x4002, 10},
        {6, 1012, 0x4000, 0},
        {7, 1009, 0x8000, 8},
        {8, 1013, 0x0000, 0},
        {9, 1013, 0x0000, 0},
        {10, 1013, 0x0000, 0},
        {11, 1015, 0x2000, 0},
        {12, 1016, 0x2000, 0},
        {13, 1017, 0x2000, 10},
        {14, 1019, 0x2000, 1},
        {15, 0, 0x0000, 0},
        {16, 1020, 0x2000, 0},
        // No rows from 17 on.
        {17, 0, 0, 0},
        {18, 0, 0, 0},
        {0x3FFF, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(LwkRecordEssenceType(row.kind), row.essenceType);
        EXPECT_EQ(LwkRecordAttributes(row.kind), row.attributes);
        // The low 18 bits of the header do not take part in the kind.
        Record record(Header(row.kind, 0x3FFFF));
        const LwkRecordFieldTable* table = LwkRecordFields(record.data());
        // A kind without a row reads back as kind 0, so header kinds 17 and 0x3FFF cannot be told
        // from an empty header through LwkRecordKindOf. A row with no fields, such as kind 2,
        // still yields a table, with a count of 0.
        if (row.kind == 0 || row.kind >= 17) {
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(LwkRecordKindOf(record.data()), 0u);
        } else {
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->count, row.fieldCount);
            EXPECT_EQ(LwkRecordKindOf(record.data()), row.kind);
        }
    }
    EXPECT_EQ(LwkRecordFields(nullptr), nullptr);
    // This function takes a bare kind, not a header, so it can be given values that no header
    // could hold and has to check the range itself.
    EXPECT_EQ(LwkRecordEssenceType(UINT32_MAX), 0u);
}

TEST(LwkRecord, FieldTables) {
    struct Field {
        uint32_t kind;
        uint32_t index;
        const char* name;
        int32_t offset;
        uint32_t typeCode;
    };
    // Expected values are spelled out per kind because a shared name does not mean a shared place:
    // ref_handle is at offset 4 in kinds 3 and 5 but at 20 in kind 7. The rows cover every index
    // of the six kinds that have fields, 4 + 7 + 10 + 8 + 10 + 1 = 40, so a field added to a table
    // needs a row here and a new count in KindTable.
    const Field fields[] = {
        {1, 0, "UV_U0", 8, 0x102},         {1, 1, "UV_V0", 12, 0x102},
        {1, 2, "UV_U1", 16, 0x102},        {1, 3, "UV_V1", 20, 0x102},
        {3, 0, "_fSizeW", 24, 0x102},      {3, 1, "_fSizeH", 28, 0x102},
        {3, 2, "_fPivotX", 32, 0x102},     {3, 3, "_fPivotY", 36, 0x102},
        {3, 4, "_uCol", 48, 0x103},        {3, 5, "ref_handle", 4, 0x1030007},
        {3, 6, "ref_index", 8, 0x30008},   {5, 0, "_fSizeW", 24, 0x102},
        {5, 1, "_fSizeH", 28, 0x102},      {5, 2, "_fPivotX", 32, 0x102},
        {5, 3, "_fPivotY", 36, 0x102},     {5, 4, "_uColLT", 48, 0x103},
        {5, 5, "_uColLB", 52, 0x103},      {5, 6, "_uColRT", 56, 0x103},
        {5, 7, "_uColRB", 60, 0x103},      {5, 8, "ref_handle", 4, 0x1030007},
        {5, 9, "ref_index", 8, 0x30008},   {7, 0, "PosX", 28, 0x102},
        {7, 1, "PosY", 32, 0x102},         {7, 2, "PosZ", 36, 0x102},
        {7, 3, "Rot", 40, 0x102},          {7, 4, "ScaleX", 44, 0x102},
        {7, 5, "ScaleY", 48, 0x102},       {7, 6, "ref_handle", 20, 0x1030007},
        {7, 7, "ref_index", 24, 0x30008},  {13, 0, "m_uCol", 12, 0x103},
        {13, 1, "m_vTrans_x", 16, 0x102},  {13, 2, "m_vTrans_y", 20, 0x102},
        {13, 3, "m_vTrans_z", 24, 0x102},  {13, 4, "m_vScale_x", 32, 0x102},
        {13, 5, "m_vScale_y", 36, 0x102},  {13, 6, "m_vScale_z", 40, 0x102},
        {13, 7, "m_vRotate_x", 48, 0x102}, {13, 8, "m_vRotate_y", 52, 0x102},
        {13, 9, "m_vRotate_z", 56, 0x102}, {14, 0, "val", 4, 0x100},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(std::to_string(f.kind) + " " + f.name);
        // Non-zero low bits make sure the lookup isolates the kind before it picks a table.
        Record record(Header(f.kind, 0x155));
        const LwkRecordFieldDesc* desc = LwkRecordField(record.data(), f.index);
        ASSERT_NE(desc, nullptr);
        EXPECT_STREQ(desc->name, f.name);
        EXPECT_EQ(uint32_t(desc->index), f.index);
        EXPECT_EQ(desc->offset, f.offset);
        EXPECT_EQ(desc->typeCode, f.typeCode);
        // The address is the record's start plus the descriptor's offset. For kind 5, index 7,
        // that is byte 60, so the word takes up bytes 60 to 63 and ends exactly at the 64-byte
        // limit.
        EXPECT_EQ(LwkRecordFieldAddress(record.data(), f.index), record.bytes + f.offset);
        const void* constRecord = record.data();
        EXPECT_EQ(LwkRecordFieldAddress(constRecord, f.index), record.bytes + f.offset);
        // Every field lies inside its unit, and a name finds its own descriptor.
        EXPECT_LE(f.offset + 4, 64);
        // This compares pointers, not contents: the lookup by name and the lookup by index must
        // return the same table entry.
        EXPECT_EQ(LwkFindRecordField(LwkRecordFields(record.data()), f.name), desc);
    }
}

TEST(LwkRecord, LookupsOutsideTheTablesAnswerNull) {
    struct Case {
        const char* what;
        uint32_t header;
        uint32_t index;
    };
    // Several cases use the first index past the end, where a bound that is off by one would show:
    // kind 5 has 10 fields (0 to 9), kind 3 has 7 and kind 14 has 1. UINT32_MAX would become -1 in
    // a signed comparison and slip under the count.
    const Case cases[] = {
        {"kind 0", Header(0), 0},
        {"kind 2 has an empty table", Header(2), 0},
        {"kind 17 has no row", Header(17), 0},
        {"index 10 of the largest table", Header(5), 10},
        {"index 10 of a crop", Header(1), 10},
        {"the flat unit has no field 7", Header(3), 7},
        {"past the handle table", Header(14), 1},
        {"a huge index", Header(13), UINT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record record(c.header);
        EXPECT_EQ(LwkRecordField(record.data(), c.index), nullptr);
        EXPECT_EQ(LwkRecordFieldAddress(record.data(), c.index), nullptr);
    }
    EXPECT_EQ(LwkRecordField(nullptr, 0), nullptr);
    // The cast gives the null a definite pointer type, since a bare nullptr does not say whether
    // the const or the writable form is meant.
    EXPECT_EQ(LwkRecordFieldAddress(static_cast<void*>(nullptr), 0), nullptr);

    Record gouraud(Header(5));
    const LwkRecordFieldDesc* corner = LwkRecordField(gouraud.data(), 7);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->offset, 60);
    EXPECT_EQ(corner->typeCode, uint32_t(LWK_FIELD_COLOR));

    // Names compare byte for byte; an empty table or a null name finds nothing.
    Record unit(Header(3));
    // The first name differs from _uCol only in case. The second begins with _uCol but belongs to
    // kind 5, so a prefix match or a search across tables would wrongly find it.
    EXPECT_EQ(LwkFindRecordField(LwkRecordFields(unit.data()), "_ucol"), nullptr);
    EXPECT_EQ(LwkFindRecordField(LwkRecordFields(unit.data()), "_uColLT"), nullptr);
    EXPECT_EQ(LwkFindRecordField(LwkRecordFields(unit.data()), nullptr), nullptr);
    Record anim(Header(2));
    EXPECT_EQ(LwkFindRecordField(LwkRecordFields(anim.data()), "UV_U0"), nullptr);
    EXPECT_EQ(LwkFindRecordField(nullptr, "UV_U0"), nullptr);
}

TEST(LwkRecord, KindTestsCompareTheWholeKind) {
    struct Case {
        uint32_t header;
        bool unit, transition, handle, rect;
    };
    // Kinds 4 and 6 share essence types 1011 and 1012 with the cell units 3 and 5, yet they are
    // not cell units, so the test cannot be made on the essence type. In the two kinds beyond the
    // table, 0x2003 and 0x10C, the low byte is 3 and 12, which a comparison of that byte alone
    // would accept.
    const Case cases[] = {
        {Header(3), true, false, false, false},
        {Header(5, 0x2ABCD), true, false, false, false},
        {Header(4), false, false, false, false},
        {Header(6), false, false, false, false},
        {Header(11, 7), false, true, false, false},
        {Header(12), false, false, false, true},
        {Header(14), false, false, true, false},
        // A kind beyond the table whose low bits look like a known kind matches nothing.
        {Header(3 | 0x2000), false, false, false, false},
        {Header(12 | 0x100), false, false, false, false},
        {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Record record(c.header);
        EXPECT_EQ(LwkAsCellUnit(record.data()) != nullptr, c.unit);
        EXPECT_EQ(LwkAsTransitionRecord(record.data()) != nullptr, c.transition);
        EXPECT_EQ(LwkAsHandleWorkRecord(record.data()) != nullptr, c.handle);
        // Unlike the three tests above, this one takes the header word itself and not a pointer to
        // the record.
        EXPECT_EQ(LwkIsRectCollisionRecord(c.header), c.rect);
    }
    EXPECT_EQ(LwkAsCellUnit(nullptr), nullptr);
    EXPECT_EQ(LwkAsTransitionRecord(nullptr), nullptr);
    EXPECT_EQ(LwkAsHandleWorkRecord(nullptr), nullptr);
    // The default record is of kind 15, which has an empty table rather than none, so reading its
    // count needs no null check.
    EXPECT_EQ(LwkRecordKindOf(LwkDefaultRecord()), 15u);
    EXPECT_EQ(LwkRecordFields(LwkDefaultRecord())->count, 0u);
}

// A unit list as loaded data holds it: two flat units, then one gouraud unit.
struct UnitList {
    alignas(4) uint8_t bytes[2 * LWK_CELL_UNIT_FLAT_SIZE + LWK_CELL_UNIT_GOURAUD_SIZE];
    UnitList() {
        std::memset(bytes, 0, sizeof(bytes));
        Put(0, Header(3, 1));
        Put(LWK_CELL_UNIT_ATTACHMENT, 0x11111111u);
        Put(48, 0x80FF0000u);
        Put(52, Header(3, 2));
        // All bits set is an ordinary attachment value here and must come back unchanged from the
        // accessor.
        Put(52 + LWK_CELL_UNIT_ATTACHMENT, 0xFFFFFFFFu);
        Put(52 + 48, 0xFF00FF00u);
        Put(104, Header(5, 3));
        Put(104 + LWK_CELL_UNIT_ATTACHMENT, 0x12345678u);
        // The four corner colours differ, so a mixed-up corner shows. They are whole-word
        // multiples with carries between bytes: the last is 0x10203040 * 4 = 0x4080C100.
        for (uint32_t i = 0; i < 4; ++i) {
            Put(104 + 48 + 4 * i, 0x10203040u * (i + 1));
        }
    }
    void Put(uint32_t offset, uint32_t word) { std::memcpy(bytes + offset, &word, 4); }
};

TEST(LwkRecord, CellUnitsOfAList) {
    UnitList list;
    // The accessors take writable pointers, so a copy of the list is kept and compared at the end.
    uint8_t before[sizeof(list.bytes)];
    std::memcpy(before, list.bytes, sizeof(before));

    std::vector<ptrdiff_t> visited;
    std::vector<uint32_t> attachments;
    void* end = list.bytes + sizeof(list.bytes);
    // Each step adds the size that belongs to the current unit's kind: 0, 52, 104, then 104 + 64 =
    // 168, which is the end. The step knows nothing of the list's length and returns that end
    // address, not null, so the caller must compare with the end before reading. Null comes back
    // only when the current record is not a cell unit.
    for (void* unit = list.bytes; unit != nullptr && unit < end; unit = LwkNextCellUnit(unit)) {
        ASSERT_EQ(LwkAsCellUnit(unit), unit);
        visited.push_back(static_cast<uint8_t*>(unit) - list.bytes);
        attachments.push_back(LwkCellUnitAttachment(unit));
    }
    EXPECT_EQ(visited, (std::vector<ptrdiff_t>{0, 52, 104}));
    EXPECT_EQ(attachments, (std::vector<uint32_t>{0x11111111u, 0xFFFFFFFFu, 0x12345678u}));
    EXPECT_EQ(LwkNextCellUnit(list.bytes + 104), end);

    uint32_t out[4] = {};
    // A flat unit stores one colour, so the accessor needs the caller's array to spread it over
    // four corners and returns that array. Without an array it returns null.
    EXPECT_EQ(LwkCellUnitColours(list.bytes, out), out);
    for (uint32_t c : out) {
        EXPECT_EQ(c, 0x80FF0000u);
    }
    EXPECT_EQ(LwkCellUnitColours(list.bytes, nullptr), nullptr);
    // A gouraud unit already holds four colours in a row, so the result points into the record at
    // offset 48 and not at out. It is valid only as long as the record's memory, and callers must
    // use the returned pointer rather than their own array.
    const uint32_t* corners = LwkCellUnitColours(list.bytes + 104, out);
    EXPECT_EQ(static_cast<const void*>(corners), list.bytes + 104 + 48);
    EXPECT_EQ(corners[3], 0x4080C100u);

    // Mode 4 multiplies per channel; the flat unit's one colour is blended into all four corners.
    uint32_t blended[4] = {};
    // Per channel, 0x80 * 0xFF / 0xFF stays 0x80, 0xFF * 0x80 / 0xFF gives 0x80, and the two zero
    // channels stay 0, hence 0x80800000.
    EXPECT_EQ(LwkCellUnitBlendColours(list.bytes, blended, 0xFF808080u, 4), blended);
    for (uint32_t c : blended) {
        EXPECT_EQ(c, LwkColorBlend(0x80FF0000u, 0xFF808080u, 4));
        EXPECT_EQ(c, 0x80800000u);
    }
    // Blending has to write new values, so even a gouraud unit returns the caller's array here,
    // unlike the plain colour accessor.
    EXPECT_EQ(LwkCellUnitBlendColours(list.bytes + 104, blended, 0xFFFFFFFFu, 0), blended);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blended[i], 0xFFFFFFFFu);
    }
    EXPECT_EQ(LwkCellUnitBlendColours(list.bytes + 104, blended, 0x01010101u, 1), blended);
    EXPECT_EQ(blended[0], LwkColorBlend(0x10203040u, 0x01010101u, 1));
    // Corner 2 holds 0x306090C0, so this fails if the first corner's colour were used for all
    // four.
    EXPECT_EQ(blended[2], LwkColorBlend(0x10203040u * 3, 0x01010101u, 1));

    // None of the accessors writes to the data.
    EXPECT_EQ(std::memcmp(before, list.bytes, sizeof(before)), 0);
}

TEST(LwkRecord, CellUnitAccessorsRefuseOtherKinds) {
    for (uint32_t kind : {0u, 1u, 4u, 6u, 7u, 15u, 17u}) {
        SCOPED_TRACE(kind);
        Record record(Header(kind));
        // A value is planted where a cell unit keeps its attachment, so the 0 expected below comes
        // from the kind check and not from empty memory. A real unit may also store 0, so only
        // LwkAsCellUnit tells the two apart.
        record.Put(LWK_CELL_UNIT_ATTACHMENT, 0xABCDEF01u);
        uint32_t out[4] = {1, 2, 3, 4};
        EXPECT_EQ(LwkNextCellUnit(record.data()), nullptr);
        EXPECT_EQ(LwkCellUnitAttachment(record.data()), 0u);
        EXPECT_EQ(LwkCellUnitColours(record.data(), out), nullptr);
        EXPECT_EQ(LwkCellUnitBlendColours(record.data(), out, 0xFFFFFFFFu, 4), nullptr);
        // A refused call leaves the caller's array as it was, so old contents must not be taken
        // for colours when the result is null.
        EXPECT_EQ(out[0], 1u);
        EXPECT_EQ(out[3], 4u);
    }
    uint32_t out[4];
    EXPECT_EQ(LwkNextCellUnit(nullptr), nullptr);
    EXPECT_EQ(LwkCellUnitAttachment(nullptr), 0u);
    EXPECT_EQ(LwkCellUnitColours(nullptr, out), nullptr);
    EXPECT_EQ(LwkCellUnitBlendColours(nullptr, out, 0, 4), nullptr);
}

} // namespace
