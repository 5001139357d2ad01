/*
 * Serialises parameter blocks for record essences into byte vectors through one growing buffer,
 * LwkRecordBlock. The list builders follow one path: append a head with a zero pointer word and a
 * count, append the records behind it, then patch the pointer word with Link. Positions are kept
 * as offsets, not addresses, because the buffer may move whenever it grows. A list with nothing in
 * it keeps its pointer word at zero. The cut data, arbiter root, variant, collision and anchor
 * builders append plain words without pointers.
 */
#include "common/lwk_sgl_writer_records.h"

#include "common/esc_cell.h"
#include "common/esc_cut.h"
#include "common/esc_record.h"

#include <cstring>
#include <initializer_list>

// ---- LwkRecordBlock ----------------------------------------------------------------------------

size_t LwkRecordBlock::AppendU32(uint32_t value) {
    // The size before the append is the new word's offset. Shifting byte by byte fixes the order
    // on any host: 0x11223344 is stored as 44 33 22 11.
    size_t at = m_bytes.size();
    for (int i = 0; i < 4; ++i) {
        m_bytes.push_back(uint8_t(value >> (8 * i)));
    }
    return at;
}

// Copies the float's bit pattern instead of converting its value, so 1.0f goes in as 0x3F800000.
size_t LwkRecordBlock::AppendF32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return AppendU32(bits);
}

// Adds no padding, so a size that is not a multiple of four leaves the end unaligned until Align
// is called. The source must not lie inside this block, because a vector cannot insert a range of
// itself.
size_t LwkRecordBlock::AppendBytes(const void* bytes, size_t size) {
    size_t at = m_bytes.size();
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return at;
}

size_t LwkRecordBlock::AppendZeros(size_t size) {
    size_t at = m_bytes.size();
    m_bytes.resize(at + size, 0);
    return at;
}

void LwkRecordBlock::Align() {
    // A size of 5 gets three zeros and becomes 8; a size of 8 stays as it is.
    while (m_bytes.size() % 4 != 0) {
        m_bytes.push_back(0);
    }
}

// Overwrites in place and never grows the block, so the four bytes at `offset` must have been
// appended before.
void LwkRecordBlock::SetU32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        m_bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

void LwkRecordBlock::Link(size_t wordOffset, size_t targetOffset) {
    // The difference is signed, so a target may lie before its word: word 16 to target 4 stores
    // -12, or 0xFFFFFFF4. A word linked to itself would store 0, the same as an unlinked word.
    SetU32(wordOffset, uint32_t(int32_t(int64_t(targetOffset) - int64_t(wordOffset))));
}

// ---- builders ----------------------------------------------------------------------------------

namespace {

// Appends `count` zeroed records of `size` bytes with the kind's header and (tag) in the second
// word; answers the offset of the first.
size_t AppendRecords(LwkRecordBlock& b, uint32_t kind, uint32_t size, int32_t count, uint32_t tag) {
    // With a count of zero this is just the current end and nothing is appended, which is why the
    // callers test the count before they link.
    size_t first = b.Size();
    for (int32_t j = 0; j < count; ++j) {
        size_t at = b.AppendZeros(size);
        b.SetU32(at, LwkRecordHeader(kind));
        // Only a record of at least two words has room for the tag word.
        if (size >= 8) {
            // Tag 2 and record 3 give 0x203. From record 256 on, the index runs into the tag's
            // bits.
            b.SetU32(at + 4, tag << 8 | uint32_t(j));
        }
    }
    return first;
}

} // namespace

std::vector<uint8_t> LwkBuildRecordListBlock(bool countFirst, uint32_t kind, uint32_t recordSize, int32_t count,
                                             const void* records) {
    LwkRecordBlock b;
    // Remembers which of the two head words is the pointer. The records start at byte 8, so the
    // word holds 4 when the count comes first and 8 when the pointer does.
    size_t link;
    if (countFirst) {
        b.AppendI32(count);
        link = b.AppendU32(0);
    } else {
        link = b.AppendU32(0);
        b.AppendI32(count);
    }
    // A count of zero or less is still written to the head as given, but no records follow and the
    // pointer stays zero.
    if (count > 0) {
        size_t first = b.Size();
        if (records != nullptr) {
            // Supplied records are copied as they are; `kind` is not used here, so their headers
            // must already be set. `records` must hold count times recordSize bytes.
            b.AppendBytes(records, size_t(count) * recordSize);
        } else {
            AppendRecords(b, kind, recordSize, count, 0);
        }
        b.Link(link, first);
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildCellCropBlock(const std::vector<LwkCropSpec>& crops) {
    std::vector<EscCellCropRecord> records;
    for (const LwkCropSpec& c : crops) {
        records.push_back(EscCellCropRecord{LwkRecordHeader(1), 0, c.u0, c.v0, c.u1, c.v1});
    }
    // For an empty list the count is zero, so the list builder never gets to the null pointer.
    return LwkBuildRecordListBlock(true, 1, ESC_CELL_CROP_SIZE, int32_t(records.size()),
                                   records.empty() ? nullptr : records.data());
}

std::vector<uint8_t> LwkBuildCellUnitBlock(bool gouraud, const std::vector<int32_t>& unitCounts) {
    uint32_t size = gouraud ? 64 : 52;
    uint32_t kind = gouraud ? 5 : 3;
    LwkRecordBlock b;
    size_t lists = b.AppendU32(0);
    b.AppendI32(int32_t(unitCounts.size()));
    size_t firstList = b.Size();
    // All list heads go in before any unit, so that they form one array with a stride of 12 bytes
    // and list i can be found by index below.
    for (int32_t count : unitCounts) {
        b.AppendU32(0);
        b.AppendU32(0);
        b.AppendI32(count);
    }
    if (!unitCounts.empty()) {
        b.Link(lists, firstList);
    }
    for (size_t i = 0; i < unitCounts.size(); ++i) {
        if (unitCounts[i] > 0) {
            size_t units = AppendRecords(b, kind, size, unitCounts[i], uint32_t(i));
            // With flat counts {2, 1} the heads fill bytes 8 to 31. List 0's units start at 32 and
            // its word at 12 holds 20; list 1's units start at 136 and its word at 24 holds 112.
            b.Link(firstList + i * 12 + 4, units);
        }
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildCellArrangeBlock(const std::vector<LwkArrangeSpec>& nodes, int32_t root,
                                              int32_t count) {
    LwkRecordBlock b;
    size_t rootWord = b.AppendU32(0);
    b.AppendU32(0);
    // The count is written as passed and is not derived from the number of nodes.
    b.AppendI32(count);
    size_t first = b.Size();
    for (size_t i = 0; i < nodes.size(); ++i) {
        size_t at = b.AppendZeros(ESC_CELL_ARRANGE_SIZE);
        b.SetU32(at, LwkRecordHeader(7));
        b.SetU32(at + ESC_CELL_ARRANGE_SIZE - 8, uint32_t(i));
    }
    // Finds a record by arithmetic alone, so a node may name one that comes later in the list.
    // Child, sibling and root indices must be below nodes.size(), as nothing here checks them.
    auto recordAt = [&](int32_t i) { return first + size_t(i) * ESC_CELL_ARRANGE_SIZE; };
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].firstChild >= 0) {
            b.Link(recordAt(int32_t(i)) + 4, recordAt(nodes[i].firstChild));
        }
        if (nodes[i].nextSibling >= 0) {
            b.Link(recordAt(int32_t(i)) + 12, recordAt(nodes[i].nextSibling));
        }
    }
    if (root >= 0) {
        b.Link(rootWord, recordAt(root));
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildShotFrameBlock(const int32_t counts[3]) {
    LwkRecordBlock b;
    // The three heads take 24 bytes together, so the pointer word of list i is at i * 8. With
    // counts {2, 0, 1} and 44-byte records, list 0 starts at 24 and list 2 at 112, where the word
    // at 16 holds 96.
    for (int i = 0; i < 3; ++i) {
        b.AppendU32(0);
        b.AppendI32(counts[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (counts[i] > 0) {
            size_t records = AppendRecords(b, uint32_t(8 + i), ESC_SHOT_FRAME_SIZE, counts[i], uint32_t(i));
            b.Link(size_t(i) * 8, records);
        }
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildTransitionBlock(const std::vector<LwkTransitionSpec>& transitions,
                                             const std::vector<std::vector<LwkTransitionStepHead>>& heads) {
    LwkRecordBlock b;
    size_t recordsWord = b.AppendU32(0);
    b.AppendI32(int32_t(transitions.size()));
    size_t records = b.Size();
    // Each transition record is three words: header, step pointer and step count. Their sum must
    // equal ESC_TRANSITION_SIZE, the stride used for linking below.
    for (const LwkTransitionSpec& t : transitions) {
        b.AppendU32(LwkRecordHeader(11));
        b.AppendU32(0);
        b.AppendI32(int32_t(t.size()));
    }
    if (!transitions.empty()) {
        b.Link(recordsWord, records);
    }
    for (size_t t = 0; t < transitions.size(); ++t) {
        const LwkTransitionSpec& steps = transitions[t];
        if (steps.empty()) {
            continue;
        }
        // Reserves all steps of the transition in one piece before any items, so the steps stay an
        // array while each step's items are appended behind them.
        size_t firstStep = b.AppendZeros(steps.size() * ESC_TRANSITION_STEP_SIZE);
        b.Link(records + t * ESC_TRANSITION_SIZE + 4, firstStep);
        for (size_t s = 0; s < steps.size(); ++s) {
            size_t step = firstStep + s * ESC_TRANSITION_STEP_SIZE;
            // `heads` may be shorter than the transitions or their steps; steps without an entry
            // keep zeros in these words.
            if (t < heads.size() && s < heads[t].size()) {
                b.SetU32(step, heads[t][s].kind);
                b.SetU32(step + 4, heads[t][s].target);
                b.SetU32(step + 8, heads[t][s].source);
            }
            // The item count is at byte 44 and the item pointer at byte 40. An empty step gets the
            // count 0 and keeps a null pointer.
            b.SetU32(step + 44, uint32_t(steps[s].size()));
            if (steps[s].empty()) {
                continue;
            }
            size_t firstItem = b.AppendZeros(steps[s].size() * ESC_TRANSITION_ITEM_SIZE);
            b.Link(step + 40, firstItem);
            for (size_t i = 0; i < steps[s].size(); ++i) {
                b.SetU32(firstItem + i * ESC_TRANSITION_ITEM_SIZE, steps[s][i].kind);
                b.SetU32(firstItem + i * ESC_TRANSITION_ITEM_SIZE + 4, steps[s][i].target);
                b.SetU32(firstItem + i * ESC_TRANSITION_ITEM_SIZE + 8, steps[s][i].source);
                b.SetU32(firstItem + i * ESC_TRANSITION_ITEM_SIZE + 36, steps[s][i].value);
            }
        }
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildSglWorkBlock(uint32_t size) {
    LwkRecordBlock b;
    b.AppendU32(0);
    size_t link = b.AppendU32(0);
    // The record is never smaller than its header word. A size of 6 gives a record at bytes 8 to
    // 13, and Align then pads the block to 16.
    size_t record = b.AppendZeros(size < 4 ? 4 : size);
    b.SetU32(record, LwkRecordHeader(13));
    b.Align();
    b.Link(link, record);
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildCollisionBlock(uint32_t shapeType, const float p[6], uint32_t mask) {
    // The result is 36 bytes: the type, six floats from byte 4, a zero word at 28 and the mask at
    // 32.
    LwkRecordBlock b;
    b.AppendU32(shapeType);
    for (int i = 0; i < 6; ++i) {
        b.AppendF32(p[i]);
    }
    b.AppendU32(0);
    b.AppendU32(mask);
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildCutListBlock(const std::vector<uint32_t>& flags) {
    std::vector<EscCutRecord> cuts(flags.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        // Clears the whole record, padding included, because its raw bytes are copied into the
        // block.
        std::memset(&cuts[i], 0, sizeof cuts[i]);
        uint32_t number = uint32_t(i);
        std::memcpy(cuts[i].fields, &number, sizeof number);
        cuts[i].flags = flags[i];
    }
    return LwkBuildRecordListBlock(true, 0, ESC_CUT_RECORD_SIZE, int32_t(cuts.size()),
                                   cuts.empty() ? nullptr : cuts.data());
}

// The default cut is part of the 12-byte head and is written even for an empty route. It is not
// checked against `cuts`. The numbers start at byte 12, so the word at 4 holds 8.
std::vector<uint8_t> LwkBuildRouteBlock(const std::vector<int32_t>& cuts, int32_t defaultCut) {
    LwkRecordBlock b;
    b.AppendI32(int32_t(cuts.size()));
    size_t link = b.AppendU32(0);
    b.AppendI32(defaultCut);
    if (!cuts.empty()) {
        size_t first = b.Size();
        for (int32_t c : cuts) {
            b.AppendI32(c);
        }
        b.Link(link, first);
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildImageBlock(const void* image, size_t size) {
    LwkRecordBlock b;
    size_t link = b.AppendU32(0);
    // Without an image the block is a single zero word. Otherwise the image starts at byte 4, and
    // a 5-byte image is padded from 9 to 12 bytes.
    if (image != nullptr && size > 0) {
        size_t at = b.AppendBytes(image, size);
        b.Align();
        b.Link(link, at);
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildVariantBlock(int32_t count) {
    LwkRecordBlock b;
    b.AppendI32(count);
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildStpaBlock(const std::vector<int32_t>& values) {
    LwkRecordBlock b;
    size_t link = b.AppendU32(0);
    b.AppendI32(int32_t(values.size()));
    if (!values.empty()) {
        size_t first = b.Size();
        for (int32_t v : values) {
            b.AppendI32(v);
        }
        b.Link(link, first);
    }
    return b.Bytes();
}

// The vector is read as raw bytes, so EscPlacementRecord must be exactly ESC_PLACEMENT_SIZE bytes
// long.
std::vector<uint8_t> LwkBuildPlacementBlock(const std::vector<EscPlacementRecord>& placements) {
    return LwkBuildRecordListBlock(true, 0, ESC_PLACEMENT_SIZE, int32_t(placements.size()),
                                   placements.empty() ? nullptr : placements.data());
}

std::vector<uint8_t> LwkBuildCutData(int32_t cutNumber, int32_t stage, int32_t finishWithItems) {
    LwkRecordBlock b;
    b.AppendI32(cutNumber);
    b.AppendI32(stage);
    b.AppendI32(finishWithItems);
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildArbiterRootData(int32_t routeId) {
    LwkRecordBlock b;
    b.AppendI32(routeId);
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildCutItemBlock(const std::vector<LwkCutItemSpec>& items) {
    LwkRecordBlock b;
    b.AppendI32(int32_t(items.size()));
    size_t link = b.AppendU32(0);
    if (!items.empty()) {
        size_t first = b.Size();
        // Six words make one 24-byte item: file index, start frame, three offsets and flags. Two
        // items start at bytes 8 and 32 and end the block at 56.
        for (const LwkCutItemSpec& item : items) {
            b.AppendI32(item.fileIndex);
            b.AppendI32(item.startFrame);
            for (float f : item.offset) {
                b.AppendF32(f);
            }
            b.AppendU32(item.flags);
        }
        b.Link(link, first);
    }
    return b.Bytes();
}

std::vector<uint8_t> LwkBuildAnchorEntry(const float position[3], const float rotation[3], const float scale[3]) {
    LwkRecordBlock b;
    // The order of this list is the file layout: position at byte 0, rotation at 12, scale at 24.
    for (const float* v : {position, rotation, scale}) {
        for (int i = 0; i < 3; ++i) {
            b.AppendF32(v[i]);
        }
    }
    return b.Bytes();
}
