// The record essences of 2D cells, shot frames and keyed records, read from blocks written by the
// record builders and loaded through a spangle data file.
#include "common/esc_cell.h"
#include "common/esc_record.h"
#include "common/lwk_sgl_writer_records.h"

#include "esc_b_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using escb::Block;
// Builds parameter blocks, loads them as essences of a data file and checks which record answers a
// request. In GetParamBlock(key, index) the key selects a record kind, and the index a record or,
// for cell units, a list and a unit packed together. Make turns a type number into an essence,
// which lets tables of cases share one loop. The loaded file has to outlive the essences over it,
// so they are deleted or leave scope first. Several tests compare heap use at the end, so that
// essences, failed ones included, are seen to give back what they took.
class EscRecordTest : public escb::EscFixture {};
using escb::WordAt;

// The caller owns the result and deletes it. A type number without a case gives null, so a type
// added to one of the tables below needs a case here as well.
LwkEssence* Make(uint32_t typeId, LwkSglDataControl* data, const LwkEssenceRef* ref) {
    switch (typeId) {
    case ESC_CELL_CROP_TYPE_ID:
        return EscCellCrop::Create(data, ref);
    case ESC_CELL_CROP_ANIM_TYPE_ID:
        return EscCellCropAnim::Create(data, ref);
    case ESC_CELL_UNIT_FLAT_TYPE_ID:
        return EscCellUnitFlat::Create(data, ref);
    case ESC_CELL_UNIT_GOURAUD_TYPE_ID:
        return EscCellUnitGouraud::Create(data, ref);
    case ESC_CELL_ARRANGE_TYPE_ID:
        return EscCellArrange::Create(data, ref);
    case ESC_CELL_UNIT_TEXT_BOX_TYPE_ID:
        return EscCellUnitTextBox::Create(data, ref);
    case ESC_SHOT_FRAME_TYPE_ID:
        return EscShotFrame::Create(data, ref);
    case ESC_TRANSITION_TYPE_ID:
        return EscTransition::Create(data, ref);
    case ESC_2D_RECT_COLLISION_TYPE_ID:
        return Esc2dRectCollision::Create(data, ref);
    case ESC_SGL_WORK_TYPE_ID:
        return EscSglWork::Create(data, ref);
    case ESC_HANDLE_WORK_TYPE_ID:
        return EscHandleWork::Create(data, ref);
    case ESC_COORDINATE_SYSTEM_TYPE_ID:
        return EscCoordinateSystem::Create(data, ref);
    default:
        return nullptr;
    }
}

// The first builder argument picks the block layout. The bounds test patches byte 0 of these
// blocks but byte 4 of those that Listed makes, so the two helpers are not interchangeable for an
// essence type.
std::vector<uint8_t> Counted(uint32_t kind, uint32_t size, int32_t count) {
    return LwkBuildRecordListBlock(true, kind, size, count);
}

std::vector<uint8_t> Listed(uint32_t kind, uint32_t size, int32_t count) {
    return LwkBuildRecordListBlock(false, kind, size, count);
}

// Record counts of the three shot lists, reached through kinds 8, 9 and 10 in that order. The
// uneven sizes tell the lists apart: index 1 exists in list 0 and is past the end of list 1.
const int32_t kShotCounts[3] = {2, 1, 3};

// Every record of the builders carries (list << 8 | record) in its second word.
struct LookupCase {
    const char* what;
    uint32_t typeId;
    std::vector<uint8_t> block;
    // The bits from 18 upwards select the kind and the lower ones are ignored: kind 2 spans
    // 0x80000 to 0xBFFFF, so 0x7FFFF and 0xC0000 belong to its neighbours.
    int32_t key;
    // A plain record number, or for cell units a packed pair: the upper 16 bits hold the list
    // number plus one, the lower 16 the unit. 0x00020001 is unit 1 of list 1, while a plain 2
    // leaves the upper half 0 and so names no list.
    int32_t index;
    int32_t expected; // the second word of the record, or -1 for no record
};

TEST_F(EscRecordTest, RecordLookupsFollowKeysCountsAndPackedIndices) {
    // The kind in the block and the kind in the key have to agree. Kind 14 handles are found at
    // 0x3BFFFF, the top of their range, but not at 0x300000, which is kind 12. The text box
    // answers null even for index 0 of a block with count 1.
    const std::vector<LookupCase> cases = {
        {"crop anim last", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 3), 0x80000, 2, 2},
        {"crop anim past count", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 3), 0x80000, 3, -1},
        {"crop anim negative", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 3), 0x80000, -1, -1},
        {"crop anim key below", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 3), 0x7FFFF, 0, -1},
        {"crop anim key top", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 3), 0xBFFFF, 1, 1},
        {"crop anim key above", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 3), 0xC0000, 1, -1},
        {"crop anim count 0", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 0), 0x80000, 0, -1},
        {"flat list 0 unit 2", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {3, 2}), 0xC0000,
         0x00010002, 0x002},
        {"flat list 1 unit 1", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {3, 2}), 0xC0000,
         0x00020001, 0x101},
        {"flat list field 0", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {3, 2}), 0xC0000, 2, -1},
        {"flat unit past list", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {3, 2}), 0xC0000,
         0x00020002, -1},
        {"flat list past count", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {3, 2}), 0xC0000,
         0x00030000, -1},
        {"flat kind 4 not served", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {3, 2}), 0x100000,
         0x00010000, -1},
        {"gouraud list 1 unit 0", ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitBlock(true, {1, 4}), 0x140000,
         0x00020003, 0x103},
        {"gouraud kind 6 not served", ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitBlock(true, {1, 4}),
         0x180000, 0x00010000, -1},
        {"gouraud flat key", ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitBlock(true, {1, 4}), 0xC0000,
         0x00010000, -1},
        {"shot list 0", ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(kShotCounts), 0x200000, 1, 0x001},
        {"shot list 1", ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(kShotCounts), 0x240000, 0, 0x100},
        {"shot list 1 past", ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(kShotCounts), 0x27FFFF, 1, -1},
        {"shot list 2", ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(kShotCounts), 0x2BFFFF, 2, 0x202},
        {"shot beyond", ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(kShotCounts), 0x2C0000, 0, -1},
        {"rect", ESC_2D_RECT_COLLISION_TYPE_ID, Counted(12, 24, 2), 0x300000, 1, 1},
        {"rect past", ESC_2D_RECT_COLLISION_TYPE_ID, Counted(12, 24, 2), 0x300000, 2, -1},
        {"handle", ESC_HANDLE_WORK_TYPE_ID, Counted(14, 12, 4), 0x3BFFFF, 3, 3},
        {"handle other key", ESC_HANDLE_WORK_TYPE_ID, Counted(14, 12, 4), 0x300000, 0, -1},
        {"coordinates", ESC_COORDINATE_SYSTEM_TYPE_ID, Counted(16, 28, 2), 0x400000, 0, 0},
        {"coordinates past", ESC_COORDINATE_SYSTEM_TYPE_ID, Counted(16, 28, 2), 0x43FFFF, 2, -1},
        {"text box", ESC_CELL_UNIT_TEXT_BOX_TYPE_ID, Counted(0, 8, 1), 0x440000, 0, -1},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = escb::Load({{c.typeId, c.block}});
        ASSERT_FALSE(file->data->IsFailed());
        LwkEssence* e = Make(c.typeId, file->data.get(), file->Ref(0));
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->IsFailed());
        EXPECT_EQ(e->GetTypeId(), c.typeId);
        void* record = e->GetParamBlock(c.key, c.index);
        if (c.expected < 0) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(int32_t(WordAt(record, 4)), c.expected);
        }
        delete e;
    }
    // Runs after the last file and essence are gone, so bytes still in use here would be a leak.
    EXPECT_EQ(Extra(), 0u);
}

TEST_F(EscRecordTest, WorkAnswersItsOneRecordAndMissingBlocksFail) {
    auto file = escb::Load({{ESC_SGL_WORK_TYPE_ID, LwkBuildSglWorkBlock(16)}, {ESC_SGL_WORK_TYPE_ID, {}},
                            {ESC_CELL_CROP_TYPE_ID, {}}, {ESC_TRANSITION_TYPE_ID, {}}, {ESC_SHOT_FRAME_TYPE_ID, {}}});
    ASSERT_FALSE(file->data->IsFailed());
    EscSglWork work(file->data.get(), file->Ref(0));
    EXPECT_FALSE(work.IsFailed());
    void* record = work.GetParamBlock(0x340000, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(WordAt(record, 0), LwkRecordHeader(13));
    // There is a single record, so an index from 0 up is not held against a count: 1000 gives the
    // same record. A negative index is still refused.
    EXPECT_EQ(work.GetParamBlock(0x37FFFF, 1000), record);
    EXPECT_EQ(work.GetParamBlock(0x340000, -1), nullptr);
    EXPECT_EQ(work.GetParamBlock(0x380000, 0), nullptr);

    // No parameter block: failed, and every request answers 0.
    for (uint32_t typeId : {ESC_SGL_WORK_TYPE_ID, ESC_CELL_CROP_TYPE_ID, ESC_TRANSITION_TYPE_ID, ESC_SHOT_FRAME_TYPE_ID}) {
        SCOPED_TRACE(typeId);
        size_t i = typeId == ESC_SGL_WORK_TYPE_ID ? 1 : typeId == ESC_CELL_CROP_TYPE_ID ? 2
                   : typeId == ESC_TRANSITION_TYPE_ID                                 ? 3
                                                                                      : 4;
        LwkEssence* e = Make(typeId, file->data.get(), file->Ref(i));
        EXPECT_TRUE(e->IsFailed());
        // The four keys are kinds 8, 13, 1 and 11, so an essence of this loop is asked with its
        // own key along with three foreign ones. The null for its own key is what shows the effect
        // of the failure.
        EXPECT_EQ(e->GetParamBlock(0x200000, 0), nullptr);
        EXPECT_EQ(e->GetParamBlock(0x340000, 0), nullptr);
        EXPECT_EQ(e->GetParamBlock(0x40000, 0), nullptr);
        EXPECT_EQ(e->GetParamBlock(0x2C0000, 0), nullptr);
        delete e;
    }
}

TEST_F(EscRecordTest, CropsAndTheirOrientation) {
    auto file = escb::Load({{ESC_CELL_CROP_TYPE_ID,
                             LwkBuildCellCropBlock({{0.0f, 0.0f, 0.5f, 0.25f}, {0.1f, 0.2f, 0.3f, 0.4f}})}});
    EscCellCrop crops(file->data.get(), file->Ref(0));
    ASSERT_FALSE(crops.IsFailed());
    const EscCellCropRecord* crop = crops.GetCrop(1);
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crops.GetParamBlock(0x40000, 1), crop);
    EXPECT_EQ(crops.GetParamBlock(0x80000, 1), nullptr);
    EXPECT_EQ(crops.GetCrop(2), nullptr);
    EXPECT_EQ(crops.GetCrop(-1), nullptr);

    struct Flip {
        int32_t flip;
        float expected[4];
    };
    // Bit 0 swaps elements 0 and 2, bit 1 swaps elements 1 and 3, and 3 does both. Numbers outside
    // 0 to 3 leave the crop as it is: -1 has both low bits set, so masking the number instead of
    // comparing it would turn that case into a double swap.
    const Flip flips[] = {
        {0, {0.1f, 0.2f, 0.3f, 0.4f}}, {1, {0.3f, 0.2f, 0.1f, 0.4f}}, {2, {0.1f, 0.4f, 0.3f, 0.2f}},
        {3, {0.3f, 0.4f, 0.1f, 0.2f}}, {4, {0.1f, 0.2f, 0.3f, 0.4f}}, {-1, {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.flip);
        float out[4] = {};
        LwkCropOrient(out, crop, f.flip);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(out[i], f.expected[i]);
        }
    }
}

TEST_F(EscRecordTest, KeyClassifiers) {
    // Slot 0 holds kinds 3 and 4, slot 1 kinds 5 and 6, slot 2 kind 12 and slot 3 kind 16; the
    // other keys here give 4. A slot can be wider than what an essence serves: 0x100000 is kind 4,
    // yet the flat unit essence answers null for it.
    const std::pair<uint32_t, int32_t> slots[] = {
        {0xC0000, 0},  {0x13FFFF, 0}, {0x140000, 1}, {0x1BFFFF, 1}, {0x300000, 2},
        {0x400000, 3}, {0x43FFFF, 3}, {0x440000, 4}, {0x40000, 4},  {0, 4},
        {0xFFFFFFFF, 4},
    };
    for (const auto& s : slots) {
        EXPECT_EQ(LwkCellUnitRecordSlot(s.first), s.second) << std::hex << s.first;
    }
    EXPECT_EQ(LwkShotFrameKeyKind(LwkRecordHeader(8) | 5), 0);
    EXPECT_EQ(LwkShotFrameKeyKind(LwkRecordHeader(9)), 1);
    EXPECT_EQ(LwkShotFrameKeyKind(LwkRecordHeader(10)), 2);
    EXPECT_EQ(LwkShotFrameKeyKind(LwkRecordHeader(11)), 3);
    EXPECT_EQ(LwkShotFrameKeyKind(0), 3);
    // The way back from list number to kind: list 1 is kind 9. The 3 that stands for a foreign key
    // yields kind 0 and no list name when it is passed on.
    EXPECT_EQ(LwkShotFrameRecordKind(1), 9u);
    EXPECT_STREQ(LwkShotFrameListTypeName(2), "EscShotFrameListRefMinMaxFullPrmArray");
    EXPECT_STREQ(LwkShotFrameElementTypeName(1), "EscShotFrameListRefMinMaxOnePrm");
    EXPECT_STREQ(LwkShotFrameParamTypeName(0), "lwkShotFramePrm");
    EXPECT_EQ(LwkShotFrameRecordKind(3), 0u);
    EXPECT_EQ(LwkShotFrameListTypeName(3), nullptr);
    EXPECT_EQ(LwkShotFrameParamTypeName(-1), nullptr);
}

TEST_F(EscRecordTest, CellUnitsAreNoHooksAndListTheirUnits) {
    auto file = escb::Load({{ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {3, 0, 2})},
                            {ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitBlock(true, {1})}});
    EscCellUnitCommon* units[2] = {
        static_cast<EscCellUnitCommon*>(EscCellUnitFlat::Create(file->data.get(), file->Ref(0))),
        static_cast<EscCellUnitCommon*>(EscCellUnitGouraud::Create(file->data.get(), file->Ref(1)))};
    const int32_t listCounts[2] = {3, 1};
    for (int k = 0; k < 2; ++k) {
        EscCellUnitCommon* u = units[k];
        ASSERT_FALSE(u->IsFailed());
        EXPECT_EQ(static_cast<LwkEssence*>(u)->Hook(), 0);
        EXPECT_EQ(LwkEssenceDrawHook(u), nullptr);
        EXPECT_EQ(u->GetUnitListCount(), listCounts[k]);
        EXPECT_EQ(u->GetUnitList(listCounts[k]), nullptr);
        EXPECT_EQ(u->GetUnitList(-1), nullptr);
        // The last list number plus one equals the list count, so the count shifted left by 16 is
        // the packed index of that list's unit 0: 3 << 16 = 0x30000 names list 2 of the flat
        // block.
        const EscCellUnitList* last = u->GetUnitList(listCounts[k] - 1);
        ASSERT_NE(last, nullptr);
        // The list's first unit is what the packed index names.
        EXPECT_EQ(static_cast<void*>(last->units.get()),
                  u->GetParamBlock(k == 0 ? 0xC0000 : 0x140000, listCounts[k] << 16));
    }
    EXPECT_EQ(units[0]->GetUnitList(0)->unitCount, 3);
    // An empty list still takes a list number and is returned, but it has no unit to look up:
    // 0x00020000, unit 0 of list 1, gives null.
    EXPECT_EQ(units[0]->GetUnitList(1)->unitCount, 0);
    EXPECT_EQ(units[0]->GetParamBlock(0xC0000, 0x00020000), nullptr);
    delete units[0];
    delete units[1];
}

// Node numbers of the tree in the record's id word, read back by pre-order index.
std::vector<int32_t> PreOrder(EscCellArrange& a, int32_t count) {
    std::vector<int32_t> ids;
    // Goes one index past count, so the result also shows where the tree ends: a count of 4 gives
    // five numbers, and the last is -1 when the tree has four nodes.
    for (int32_t i = 0; i <= count; ++i) {
        void* r = a.GetParamBlock(0x1C0000, i);
        ids.push_back(r != nullptr ? int32_t(WordAt(r, ESC_CELL_ARRANGE_SIZE - 8)) : -1);
    }
    return ids;
}

// A lookup counts a node, then its children, then its next sibling. The deeper tree gives 0, 1, 4,
// 2, 3: E is stored last but found at index 2, because B's child comes before B's sibling C.
TEST_F(EscRecordTest, ArrangementIsSearchedInPreOrder) {
    // A(0) with children B(1), C(2) and sibling D(3); then B gets a child E(4).
    std::vector<LwkArrangeSpec> flat = {{1, 3}, {-1, 2}, {-1, -1}, {-1, -1}};
    // A spec is {first child, next sibling} by node number, with -1 for none. {4, 2} gives B the
    // child E and keeps C as its sibling.
    std::vector<LwkArrangeSpec> deep = {{1, 3}, {4, 2}, {-1, -1}, {-1, -1}, {-1, -1}};
    auto file = escb::Load({{ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellArrangeBlock(flat, 0, 4)},
                            {ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellArrangeBlock(deep, 0, 5)},
                            {ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellArrangeBlock(deep, 0, 9)},
                            {ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellArrangeBlock({}, -1, 3)}});
    EscCellArrange a(file->data.get(), file->Ref(0));
    ASSERT_FALSE(a.IsFailed());
    EXPECT_EQ(PreOrder(a, 4), (std::vector<int32_t>{0, 1, 2, 3, -1}));
    EXPECT_EQ(static_cast<const void*>(a.GetRoot()), a.GetParamBlock(0x1C0000, 0));
    EXPECT_EQ(a.GetParamBlock(0x200000, 0), nullptr);
    EscCellArrange b(file->data.get(), file->Ref(1));
    ASSERT_FALSE(b.IsFailed());
    EXPECT_EQ(PreOrder(b, 5), (std::vector<int32_t>{0, 1, 4, 2, 3, -1}));
    // A count above the tree's size is only an upper bound.
    EscCellArrange c(file->data.get(), file->Ref(2));
    ASSERT_FALSE(c.IsFailed());
    EXPECT_EQ(PreOrder(c, 6), (std::vector<int32_t>{0, 1, 4, 2, 3, -1, -1}));
    EscCellArrange empty(file->data.get(), file->Ref(3));
    // A root of -1 makes a valid, empty arrangement although the count says 3, so callers have to
    // expect a null root without a failure.
    EXPECT_FALSE(empty.IsFailed());
    EXPECT_EQ(empty.GetRoot(), nullptr);
    EXPECT_EQ(empty.GetParamBlock(0x1C0000, 0), nullptr);
}

TEST_F(EscRecordTest, ArrangementWithALoopOrTooManyRecordsIsRefused) {
    struct Case {
        const char* what;
        std::vector<LwkArrangeSpec> nodes;
        // Upper limit on the records of the tree. 50 is far above the node numbers used here, so
        // those cases are refused for their links; the case with 3 has sound links but four nodes.
        int32_t count;
    };
    // In the sibling loop node 1 leads to 2 and 2 back to 1. The shared subtree has no loop: nodes
    // 1 and 2 both name 3 as their child, and reaching it a second time is enough for a refusal.
    const std::vector<Case> cases = {
        {"sibling loop", {{1, -1}, {-1, 2}, {-1, 1}}, 50},
        {"child is its own ancestor", {{1, -1}, {0, -1}}, 50},
        {"self sibling", {{-1, 0}}, 50},
        {"more records than the count", {{1, 3}, {-1, 2}, {-1, -1}, {-1, -1}}, 3},
        // A loop under a count near the largest: refused at the first record reached twice, not
        // after billions of steps.
        {"loop with a huge count", {{1, -1}, {-1, 1}}, 0x7FFFFFF0},
        {"shared subtree", {{1, 2}, {3, -1}, {3, -1}, {-1, -1}}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = escb::Load({{ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellArrangeBlock(c.nodes, 0, c.count)}});
        EscCellArrange a(file->data.get(), file->Ref(0));
        EXPECT_TRUE(a.IsFailed());
        EXPECT_EQ(a.GetRoot(), nullptr);
        EXPECT_EQ(a.GetParamBlock(0x1C0000, 0), nullptr);
    }
}

// A block whose count (or link) sends a read beyond the node table: the essence fails at
// construction, and (under the address checker) reads nothing outside the data.
struct BoundCase {
    const char* what;
    uint32_t typeId;
    std::vector<uint8_t> block;
    size_t at;      // word to patch
    uint32_t value; // its new value
    // A key of the kind that the essence serves; with a foreign key the null answers would prove
    // nothing.
    int32_t key;
};

TEST_F(EscRecordTest, CountsPastTheNodeTableFailAtConstruction) {
    // As a count this is 1,048,576 records, and as a link it points far beyond the small files
    // built here. It is a multiple of 4, so these cases fail on range; the misaligned case uses 6
    // to reach the other check.
    const uint32_t big = 0x00100000;
    std::vector<LwkTransitionSpec> transitions = {{{{2, 1}, {1, 2}}, {{2, 3}}}};
    // Nested tables are damaged level by level: transitions in their records, steps and items,
    // cell units in the lists and in the units. Checking the outer count alone would let the inner
    // ones through.
    const std::vector<BoundCase> cases = {
        {"crops", ESC_CELL_CROP_TYPE_ID, LwkBuildCellCropBlock({{0, 0, 1, 1}}), 0, big, 0x40000},
        {"crop anims", ESC_CELL_CROP_ANIM_TYPE_ID, Listed(2, 16, 1), 4, big, 0x80000},
        {"unit lists", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {1}), 4, big, 0xC0000},
        {"units", ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitBlock(false, {1, 1}), 8 + 12 + 8, big, 0xC0000},
        {"gouraud units", ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitBlock(true, {2}), 8 + 8, big, 0x140000},
        {"arrangement root", ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellArrangeBlock({{-1, -1}}, 0, 1), 0, big,
         0x1C0000},
        {"arrangement sibling", ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellArrangeBlock({{-1, -1}}, 0, 5), 12 + 12,
         big, 0x1C0000},
        {"shot frames", ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(kShotCounts), 20, big, 0x280000},
        {"transitions", ESC_TRANSITION_TYPE_ID, LwkBuildTransitionBlock(transitions), 4, big, 0x2C0000},
        {"transition steps", ESC_TRANSITION_TYPE_ID, LwkBuildTransitionBlock(transitions), 8 + 8, big,
         0x2C0000},
        {"transition items", ESC_TRANSITION_TYPE_ID, LwkBuildTransitionBlock(transitions), 20 + 44, big,
         0x2C0000},
        {"rectangles", ESC_2D_RECT_COLLISION_TYPE_ID, Counted(12, 24, 1), 0, big, 0x300000},
        {"work record", ESC_SGL_WORK_TYPE_ID, LwkBuildSglWorkBlock(8), 4, big, 0x340000},
        {"handles", ESC_HANDLE_WORK_TYPE_ID, Counted(14, 12, 1), 0, big, 0x380000},
        {"coordinate systems", ESC_COORDINATE_SYSTEM_TYPE_ID, Counted(16, 28, 1), 0, big, 0x400000},
        {"misaligned crops", ESC_CELL_CROP_TYPE_ID, LwkBuildCellCropBlock({{0, 0, 1, 1}}), 4, 6, 0x40000},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = c.block;
        escb::Patch(block, c.at, c.value);
        auto file = escb::Load({{c.typeId, block}});
        ASSERT_FALSE(file->data->IsFailed());
        LwkEssence* e = Make(c.typeId, file->data.get(), file->Ref(0));
        EXPECT_TRUE(e->IsFailed());
        // 0 and 1 are plain record numbers; 0x10000 and 0x10001 are units 0 and 1 of list 0 in
        // packed form, so both ways of reading an index are tried.
        for (int32_t index : {0, 1, 0x10000, 0x10001}) {
            EXPECT_EQ(e->GetParamBlock(c.key, index), nullptr);
        }
        EXPECT_EQ(e->GetCount(), 0u);
        delete e;
    }
    // A constructor that fails partway has to give back what it had taken by then.
    EXPECT_EQ(Extra(), 0u);
}

TEST_F(EscRecordTest, TransitionsKeepTheirOwnValuesAndLeaveTheDataAlone) {
    std::vector<LwkTransitionSpec> transitions = {
        {{{2, 77}, {1, 55}, {2, 99}}, {{2, 5}}},
        {{{2, 8}}},
        {},
    };
    auto file = escb::Load({{ESC_TRANSITION_TYPE_ID, LwkBuildTransitionBlock(transitions)}});
    ASSERT_FALSE(file->data->IsFailed());
    const std::vector<uint8_t> loaded = file->bytes;
    // Taken after the load, so that the difference at the end is what the two essences took.
    const uint32_t atLoad = heaps.BytesInUse();
    {
        EscTransition first(file->data.get(), file->Ref(0));
        ASSERT_FALSE(first.IsFailed());
        EXPECT_EQ(file->bytes, loaded);
        EXPECT_EQ(first.GetCount(), 3u);
        // Items are {kind, value}, and those of kind 2 are counted: two in the first step, one in
        // the second and one in the next transition. The kind 1 item is left out.
        EXPECT_EQ(first.GetValueCount(), 4u);
        EXPECT_EQ(first.GetItemValue(0, 0, 0), 0u);
        EXPECT_TRUE(first.SetItemValue(0, 0, 2, 40));
        EXPECT_TRUE(first.SetItemValue(0, 1, 0, 41));
        EXPECT_TRUE(first.SetItemValue(1, 0, 0, 42));
        EXPECT_FALSE(first.SetItemValue(0, 0, 1, 43)); // kind 1 has no value
        // One past the end at each level in turn: item 3 of 3, step 2 of 2, transition 3 of 3. The
        // last call names step 0 of a transition that has no steps.
        EXPECT_FALSE(first.SetItemValue(0, 0, 3, 43));
        EXPECT_FALSE(first.SetItemValue(0, 2, 0, 43));
        EXPECT_FALSE(first.SetItemValue(3, 0, 0, 43));
        EXPECT_FALSE(first.SetItemValue(2, 0, 0, 43));
        // Neither the file's 55 nor the refused 43: an item without a value of its own reads as 0.
        EXPECT_EQ(first.GetItemValue(0, 0, 1), 0u);

        // A second essence over the same data starts from 0 and does not reset the first.
        EscTransition second(file->data.get(), file->Ref(0));
        ASSERT_FALSE(second.IsFailed());
        EXPECT_EQ(second.GetItemValue(0, 0, 2), 0u);
        EXPECT_EQ(second.GetItemValue(1, 0, 0), 0u);
        EXPECT_EQ(first.GetItemValue(0, 0, 0), 0u);
        EXPECT_EQ(first.GetItemValue(0, 0, 2), 40u);
        EXPECT_EQ(first.GetItemValue(0, 1, 0), 41u);
        EXPECT_EQ(first.GetItemValue(1, 0, 0), 42u);
        // The same item now holds 7 in one essence and 40 in the other, so the values cannot be
        // living in the shared file data.
        EXPECT_TRUE(second.SetItemValue(0, 0, 2, 7));
        EXPECT_EQ(first.GetItemValue(0, 0, 2), 40u);

        // The loaded item still holds what the file holds.
        const auto* record = static_cast<const EscTransitionRecord*>(first.GetParamBlock(0x2C0000, 0));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->steps.get()[0].items.get()[2].value, 99u);

        // SetCurrent selects among the transition records.
        EXPECT_EQ(first.SetCurrent(2, 0), 3u);
        EXPECT_EQ(first.GetCurrent(), 2u);
        // A number out of range leaves the current record as it was.
        first.SetCurrent(3, 0);
        EXPECT_EQ(first.GetCurrent(), 2u);
        EXPECT_EQ(first.GetParamBlock(0x2C0000, 3), nullptr);
        EXPECT_EQ(first.GetParamBlock(0x300000, 0), nullptr);
        EXPECT_EQ(file->bytes, loaded);
    }
    EXPECT_EQ(file->bytes, loaded);
    EXPECT_EQ(heaps.BytesInUse(), atLoad);
}

} // namespace
