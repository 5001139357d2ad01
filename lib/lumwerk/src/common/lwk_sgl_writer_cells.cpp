/*
 * Serialises cell-frame data into relocatable blocks and assembles a complete sample node from
 * them. The tree, unit and animation builders append fixed-size records with null pointer words
 * first, then call Link once the target's offset is known. The collision and coordinate builders
 * gather plain records and let LwkBuildRecordListBlock put the list header in front. Records are
 * found again by index times an ESC size constant, so the fields appended for a record must add up
 * to that constant.
 */
#include "common/lwk_sgl_writer_cells.h"

#include "common/esc_cell.h"
#include "common/esc_record.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_records.h"
#include "common/lwk_sgl_writer_spangles.h"

#include <cstring>

namespace {

size_t AppendFloats(LwkRecordBlock& b, const float* f, int n) {
    size_t at = b.Size();
    for (int i = 0; i < n; ++i) {
        b.AppendF32(f[i]);
    }
    return at;
}

} // namespace

std::vector<uint8_t> LwkBuildCellFrameData(float depth, int32_t animatedUnits) {
    LwkRecordBlock b;
    b.AppendF32(depth);
    b.AppendI32(animatedUnits);
    return b.Bytes();
}

// Writes a 12-byte header (root word, zero, count) and one 60-byte record per node, then links
// them in a second pass. As the records are all in place by then, a parent may stand after its
// children in the list. A parent index must be negative or below the number of nodes. Without
// nodes the root word stays null.
std::vector<uint8_t> LwkBuildCellFrameArrangeBlock(const std::vector<LwkCellNodeSpec>& nodes, int32_t count) {
    LwkRecordBlock b;
    const size_t rootWord = b.AppendU32(0);
    b.AppendU32(0);
    b.AppendI32(count >= 0 ? count : int32_t(nodes.size()));
    const size_t first = b.Size();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const LwkCellNodeSpec& n = nodes[i];
        const size_t at = b.AppendU32(LwkRecordHeader(7));
        // Four words, filled in below: first child at +4, last child at +8, next sibling at +12,
        // previous sibling at +16.
        b.AppendZeros(16); // links
        b.AppendU32(n.key);
        b.AppendI32(n.index);
        AppendFloats(b, n.pos, 3);
        b.AppendF32(n.rot);
        AppendFloats(b, n.scale, 2);
        b.AppendU32(0);
        b.AppendU32(uint32_t(i));
        (void)at;
    }
    const auto at = [&](size_t i) { return first + i * ESC_CELL_ARRANGE_SIZE; };
    // Children in the order given; the last node seen of a parent is its last child.
    std::vector<int64_t> lastOf(nodes.size() + 1, -1); // index nodes.size(): the root chain
    // With nodes 1, 2 and 3 under node 0, node 0's +4 stays at node 1 while its +8 moves on to 2
    // and then 3, and the siblings chain 1, 2, 3 both ways. Nodes of the root chain are chained
    // likewise, but the header has only a first-node word, so no last one is kept.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const size_t p = nodes[i].parent >= 0 ? size_t(nodes[i].parent) : nodes.size();
        if (lastOf[p] < 0) {
            if (p == nodes.size()) {
                b.Link(rootWord, at(i));
            } else {
                b.Link(at(p) + 4, at(i));
            }
        } else {
            b.Link(at(size_t(lastOf[p])) + 12, at(i));
            b.Link(at(i) + 16, at(size_t(lastOf[p])));
        }
        lastOf[p] = int64_t(i);
        if (p != nodes.size()) {
            b.Link(at(p) + 8, at(i));
        }
    }
    return b.Bytes();
}

// The 12-byte list headers come first in one run, so that a list is reached by index; the units
// follow, list by list. An empty list keeps a null unit word and count 0.
std::vector<uint8_t> LwkBuildCellUnitListsBlock(bool gouraud, const std::vector<std::vector<LwkCellUnitSpec>>& lists) {
    const uint32_t size = gouraud ? 64 : 52;
    LwkRecordBlock b;
    const size_t listsWord = b.AppendU32(0);
    b.AppendI32(int32_t(lists.size()));
    const size_t firstList = b.Size();
    for (const auto& list : lists) {
        b.AppendU32(0);
        b.AppendU32(0);
        b.AppendI32(int32_t(list.size()));
    }
    if (!lists.empty()) {
        b.Link(listsWord, firstList);
    }
    for (size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].empty()) {
            continue;
        }
        const size_t units = b.Size();
        for (const LwkCellUnitSpec& u : lists[i]) {
            b.AppendU32(LwkRecordHeader(gouraud ? 5 : 3));
            b.AppendU32(u.key);
            b.AppendI32(u.index);
            b.AppendI32(u.flip);
            b.AppendI32(u.blend);
            b.AppendI32(u.colourBlend);
            AppendFloats(b, u.size, 2);
            AppendFloats(b, u.pivot, 2);
            b.AppendU32(u.flags);
            b.AppendU32(0); // attachment
            for (int c = 0; c < (gouraud ? 4 : 1); ++c) {
                b.AppendU32(u.colours[c]);
            }
            // Twelve words precede the colours, 48 bytes, so one colour ends a flat record at 52
            // and four end a gouraud record at 64. The loop would zero-fill a record that fell
            // short of its size.
            while ((b.Size() - units) % size != 0) {
                b.AppendU32(0);
            }
        }
        // The unit word is the second of its list header: for list 1 it lies at 8 + 12 + 4 = 24.
        b.Link(firstList + i * 12 + 4, units);
    }
    return b.Bytes();
}

// Same two passes as the unit lists: 16-byte records first, then each animation's 8-byte frames,
// linked from word +4. An animation without frames keeps that word null.
std::vector<uint8_t> LwkBuildCropAnimBlock(const std::vector<LwkCropAnimSpec>& animations) {
    LwkRecordBlock b;
    const size_t recordsWord = b.AppendU32(0);
    b.AppendI32(int32_t(animations.size()));
    const size_t first = b.Size();
    for (const LwkCropAnimSpec& a : animations) {
        b.AppendU32(LwkRecordHeader(2));
        b.AppendU32(0);
        b.AppendI32(int32_t(a.frames.size()));
        b.AppendU32(a.loop ? 0x2u : 0u);
    }
    if (!animations.empty()) {
        b.Link(recordsWord, first);
    }
    for (size_t i = 0; i < animations.size(); ++i) {
        if (animations[i].frames.empty()) {
            continue;
        }
        const size_t frames = b.Size();
        for (const auto& f : animations[i].frames) {
            b.AppendI32(f.first);
            b.AppendI32(f.second);
        }
        b.Link(first + i * ESC_CELL_CROP_ANIM_SIZE + 4, frames);
    }
    return b.Bytes();
}

// The four floats go to words 2 to 5 with their bits unchanged. Missing values stay 0 and values
// past the fourth are ignored.
std::vector<uint8_t> LwkBuildRectCollisionBlock(const std::vector<std::vector<float>>& rects) {
    std::vector<uint8_t> records;
    for (const auto& r : rects) {
        uint32_t words[6] = {LwkRecordHeader(12), 0, 0, 0, 0, 0};
        for (size_t k = 0; k < 4 && k < r.size(); ++k) {
            std::memcpy(&words[2 + k], &r[k], 4);
        }
        const size_t at = records.size();
        records.resize(at + sizeof words);
        std::memcpy(records.data() + at, words, sizeof words);
    }
    return LwkBuildRecordListBlock(true, 12, ESC_2D_RECT_COLLISION_SIZE, int32_t(rects.size()),
                                   records.empty() ? nullptr : records.data());
}

std::vector<uint8_t> LwkBuildCoordinateSystemBlock(const std::vector<LwkCoordinateSpec>& systems) {
    std::vector<uint8_t> records;
    for (const LwkCoordinateSpec& s : systems) {
        const int32_t words[7] = {int32_t(LwkRecordHeader(16)), s.kind, s.nodeId, s.translationOnly,
                                  s.selector, s.key, s.screen};
        const size_t at = records.size();
        records.resize(at + sizeof words);
        std::memcpy(records.data() + at, words, sizeof words);
    }
    // The records must already stand in their final block before names are added, because the name
    // offsets are measured inside it.
    std::vector<uint8_t> block = LwkBuildRecordListBlock(true, 16, ESC_COORDINATE_SYSTEM_SIZE,
                                                         int32_t(systems.size()),
                                                         records.empty() ? nullptr : records.data());
    // Names after the records ({count, offset} then the records); each key word points at its own.
    for (size_t i = 0; i < systems.size(); ++i) {
        if (systems[i].keyName.empty()) {
            continue;
        }
        // 8 bytes of list header, then the key as the sixth word of its record, at +20.
        const size_t keyWord = 8 + i * ESC_COORDINATE_SYSTEM_SIZE + 20;
        // Counted from the key word itself, and taken before the name is appended, while the
        // block's size is still the name's start. With one 28-byte record the key word is at 28
        // and the name at 36, so the offset is 8. It replaces the numeric key.
        const int32_t offset = int32_t(block.size() - keyWord);
        std::memcpy(block.data() + keyWord, &offset, sizeof offset);
        block.insert(block.end(), systems[i].keyName.begin(), systems[i].keyName.end());
        block.push_back(0);
    }
    // Names have any length, so the end is padded to a whole word; the offsets already written are
    // not affected.
    while (block.size() % 4 != 0) {
        block.push_back(0);
    }
    return block;
}

// The references between the blocks are plain indices, so reordering crops, unit lists or
// animations means changing the indices that name them.
uint32_t LwkAddCellFrameSample(LwkSglWriter& w, uint32_t parent, int32_t nodeId, uint32_t textureResource) {
    const uint32_t n = w.AddNode(208, nodeId, "cell frame");
    w.AddChild(parent, n);
    const std::vector<uint8_t> block = LwkBuildCellFrameData(-2.0f, 1);
    w.SetTypeData(n, block.data(), block.size());
    LwkAddDrawEssences(w, n, 0xFFFFFFFFu, textureResource);
    const auto add = [&](uint32_t type, const std::vector<uint8_t>& b) { w.AddEssence(n, type, b.data(), b.size()); };
    std::vector<LwkCropSpec> crops;
    // Row by row: crop 5 has u 0.25 and v 0.25, the second cell of the second row.
    for (int i = 0; i < 16; ++i) {
        const float u = float(i % 4) * 0.25f, v = float(i / 4) * 0.25f;
        crops.push_back({u, v, u + 0.25f, v + 0.25f});
    }
    add(ESC_CELL_CROP_TYPE_ID, LwkBuildCellCropBlock(crops));
    LwkCellUnitSpec still;
    still.key = LwkCellKey(1);
    still.index = 5;
    // A pivot of minus half the size centres the unit: it spans -24 to 24, the same extent as the
    // collision rectangle below.
    still.size[0] = still.size[1] = 48.0f;
    still.pivot[0] = still.pivot[1] = -24.0f;
    LwkCellUnitSpec walking = still;
    // Key kind 2 makes index 0 name a crop animation instead of a crop. This is the one unit with
    // flag bit 0, matching the count of 1 in the node's data.
    walking.key = LwkCellKey(2);
    walking.index = 0;
    walking.flags = 1;
    LwkCellUnitSpec shaded = still;
    shaded.colourBlend = 5;
    shaded.colours[0] = 0xFFFF0000u, shaded.colours[1] = 0xFF00FF00u;
    shaded.colours[2] = 0xFF0000FFu, shaded.colours[3] = 0xFFFFFFFFu;
    add(ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitListsBlock(false, {{still}, {walking}}));
    add(ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitListsBlock(true, {{shaded}}));
    // Crops 0 to 3 for 8 updates each, a loop of 32 updates.
    add(ESC_CELL_CROP_ANIM_TYPE_ID, LwkBuildCropAnimBlock({{{{8, 0}, {8, 1}, {8, 2}, {8, 3}}, true}}));
    const int32_t none[3] = {0, 0, 0};
    add(ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(none));
    add(ESC_TRANSITION_TYPE_ID, LwkBuildTransitionBlock({}));
    add(ESC_2D_RECT_COLLISION_TYPE_ID, LwkBuildRectCollisionBlock({{-24, -24, 24, 24}}));
    std::vector<LwkCellNodeSpec> nodes(5);
    nodes[0].pos[0] = 240.0f, nodes[0].pos[1] = 360.0f;
    // Key kinds 3, 5 and 12 are the numbers the flat unit, gouraud unit and rectangle records
    // carry in their headers; the index picks the list or rectangle. Nodes 1 and 2 thus take the
    // still and the walking list.
    nodes[1].parent = 0, nodes[1].key = LwkCellKey(3), nodes[1].index = 0, nodes[1].rot = 30.0f;
    nodes[2].parent = 0, nodes[2].key = LwkCellKey(3), nodes[2].index = 1, nodes[2].pos[0] = 80.0f;
    nodes[2].scale[0] = nodes[2].scale[1] = 1.5f;
    nodes[3].parent = 0, nodes[3].key = LwkCellKey(5), nodes[3].index = 0, nodes[3].pos[0] = 160.0f;
    nodes[4].parent = 3, nodes[4].key = LwkCellKey(12), nodes[4].index = 0; // its hit area
    add(ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellFrameArrangeBlock(nodes));
    return n;
}
