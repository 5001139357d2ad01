// Builders of the parameter blocks of the record essences (cell crops, crop animations, unit
// lists, arrangement trees, shot frames, transitions, rectangle collisions, work and handle
// records, coordinate systems) and of the collision, cut, route, script, attribute, variant,
// tool-data and placement essences. Each answers the bytes to hand to LwkSglWriter::AddEssence.
//
// The pointer words inside a block are written self-relative (target minus the word's address),
// the form the readers see after the file is loaded; a block keeps them valid wherever it lands
// as long as it is copied whole and 4-byte aligned. A record's header is kind << 18.
#pragma once

#include "common/esc_collision.h"
#include "common/esc_value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A block under construction: little-endian words, a link writes a self-relative pointer word.
class LwkRecordBlock {
public:
    size_t Size() const { return m_bytes.size(); }
    // Each answers the offset of what it appended.
    size_t AppendU32(uint32_t value);
    size_t AppendI32(int32_t value) { return AppendU32(uint32_t(value)); }
    size_t AppendF32(float value);
    size_t AppendBytes(const void* bytes, size_t size);
    size_t AppendZeros(size_t size);
    // Appends zeros up to a multiple of four.
    void Align();
    void SetU32(size_t offset, uint32_t value);
    // The word at wordOffset points at targetOffset.
    void Link(size_t wordOffset, size_t targetOffset);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The record header of a kind.
constexpr uint32_t LwkRecordHeader(uint32_t kind) {
    return kind << 18;
}

// {count, offset of records} (counted = true) or {offset of records, count}; the records are
// `count` records of `recordSize` bytes from `records` (null: zeroed records whose first word is
// the header of `kind`).
std::vector<uint8_t> LwkBuildRecordListBlock(bool countFirst, uint32_t kind, uint32_t recordSize,
                                             int32_t count, const void* records = nullptr);

// Crops (kind 1): {count, offset}.
struct LwkCropSpec {
    float u0, v0, u1, v1;
};
std::vector<uint8_t> LwkBuildCellCropBlock(const std::vector<LwkCropSpec>& crops);

// Unit lists of flat (52-byte, kind 3) or gouraud (64-byte, kind 5) units: per list its unit
// count; unit j of list i gets the value (i << 8 | j) in its second word.
std::vector<uint8_t> LwkBuildCellUnitBlock(bool gouraud, const std::vector<int32_t>& unitCounts);

// An arrangement tree (kind 7): node i gets its index in its second-to-last word; firstChild and
// nextSibling name node indices (-1: none). The block's root is node `root`, its count `count`.
struct LwkArrangeSpec {
    int32_t firstChild;
    int32_t nextSibling;
};
std::vector<uint8_t> LwkBuildCellArrangeBlock(const std::vector<LwkArrangeSpec>& nodes, int32_t root,
                                              int32_t count);

// Shot frames: three lists of 44-byte records of kinds 8, 9, 10; record j of list i gets
// (i << 8 | j) in its second word.
std::vector<uint8_t> LwkBuildShotFrameBlock(const int32_t counts[3]);

// Transitions (kind 11): per transition its steps, per step its items {kind, loaded value,
// target and source address words}. heads[t][s], where given, sets step s of transition t's
// kind and address words (0 otherwise).
struct LwkTransitionItemSpec {
    uint32_t kind;
    uint32_t value;
    uint32_t target = 0;
    uint32_t source = 0;
};
using LwkTransitionStepSpec = std::vector<LwkTransitionItemSpec>;
using LwkTransitionSpec = std::vector<LwkTransitionStepSpec>;
struct LwkTransitionStepHead {
    uint32_t kind;
    uint32_t target;
    uint32_t source;
};
std::vector<uint8_t> LwkBuildTransitionBlock(const std::vector<LwkTransitionSpec>& transitions,
                                             const std::vector<std::vector<LwkTransitionStepHead>>& heads = {});

// The work block {0, offset of the record}; the record is `size` bytes (header kind 13).
std::vector<uint8_t> LwkBuildSglWorkBlock(uint32_t size);

// Collision shape block.
std::vector<uint8_t> LwkBuildCollisionBlock(uint32_t shapeType, const float p[6], uint32_t mask);

// Cut list {count, offset of 24-byte records}; per cut its flags (byte 20) and its number in the
// first word.
std::vector<uint8_t> LwkBuildCutListBlock(const std::vector<uint32_t>& flags);
// Route {count, offset of cut numbers, default cut}.
std::vector<uint8_t> LwkBuildRouteBlock(const std::vector<int32_t>& cuts, int32_t defaultCut);

// {offset of an image}, the image behind it: scripts and attribute data.
std::vector<uint8_t> LwkBuildImageBlock(const void* image, size_t size);

// {count}.
std::vector<uint8_t> LwkBuildVariantBlock(int32_t count);

// {offset of the values, count}.
std::vector<uint8_t> LwkBuildStpaBlock(const std::vector<int32_t>& values);

// {count, offset of 52-byte placements}.
std::vector<uint8_t> LwkBuildPlacementBlock(const std::vector<EscPlacementRecord>& placements);

// Extra data of a cut node {cut number, stage value (-1 none), finish-with-items flag} and of an
// arbiter root node {route id}, to hand to LwkSglWriter::SetTypeData.
std::vector<uint8_t> LwkBuildCutData(int32_t cutNumber, int32_t stage, int32_t finishWithItems);
std::vector<uint8_t> LwkBuildArbiterRootData(int32_t routeId);

// A cut's item list (essence 800): {count, offset of 24-byte items}. fileIndex names the entry
// of the essence (its resource), -1 in a single item makes an empty cut; flags bit 1 (value 2)
// releases the item when the cut is left.
struct LwkCutItemSpec {
    int32_t fileIndex = -1;
    int32_t startFrame = 0;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
};
std::vector<uint8_t> LwkBuildCutItemBlock(const std::vector<LwkCutItemSpec>& items);

// The resource bytes of one anchor entry (essence 202): position, rotation in degrees, scale.
std::vector<uint8_t> LwkBuildAnchorEntry(const float position[3], const float rotation[3], const float scale[3]);
