// Builders of the cell-frame node's block and of record blocks with the field values the cell
// frame reads: arrangement trees with all four links, positions, rotations, scales and
// references; unit lists with sizes, pivots, colours and crop references; crop animations with
// their frames; rectangle collisions and coordinate systems. Each answers the bytes to hand to
// LwkSglWriter::AddEssence (or SetTypeData for the node's block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LwkSglWriter;

// A record key of a kind: kind << 18.
constexpr uint32_t LwkCellKey(uint32_t kind) {
    return kind << 18;
}

std::vector<uint8_t> LwkBuildCellFrameData(float depth, int32_t animatedUnits);

// One arrangement node: its parent by index (-1: the root chain), position, rotation in degrees,
// scale and reference pair. Nodes are linked in the order given below their parents.
struct LwkCellNodeSpec {
    int32_t parent = -1;
    uint32_t key = 0;
    int32_t index = 0;
    float pos[3] = {0, 0, 0};
    float rot = 0.0f;
    float scale[2] = {1, 1};
};
// The block's root is the first node of the root chain; its count the number of nodes unless
// `count` is not negative.
std::vector<uint8_t> LwkBuildCellFrameArrangeBlock(const std::vector<LwkCellNodeSpec>& nodes, int32_t count = -1);

// One unit: crop reference (key kind 1 crop, 2 crop animation, 0 none), flip, blend modes,
// size, pivot, flags (bit 0 animated) and colour(s) (flat units take colours[0]).
struct LwkCellUnitSpec {
    uint32_t key = 0;
    int32_t index = 0;
    int32_t flip = 0;
    int32_t blend = 0;
    int32_t colourBlend = 0;
    float size[2] = {16, 16};
    float pivot[2] = {0, 0};
    uint32_t flags = 0;
    uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};
std::vector<uint8_t> LwkBuildCellUnitListsBlock(bool gouraud, const std::vector<std::vector<LwkCellUnitSpec>>& lists);

// Crop animations: each a list of {duration in updates, crop index} frames and its loop flag.
struct LwkCropAnimSpec {
    std::vector<std::pair<int32_t, int32_t>> frames;
    bool loop = false;
};
std::vector<uint8_t> LwkBuildCropAnimBlock(const std::vector<LwkCropAnimSpec>& animations);

// Rectangle collisions {x0, y0, x1, y1}.
std::vector<uint8_t> LwkBuildRectCollisionBlock(const std::vector<std::vector<float>>& rects);

// Coordinate systems: kind (-1 identity, -2 camera target, -3 camera position, -4 a spangle),
// node id, translation only, matrix selector, key word, screen conversion. A non-empty keyName
// is written after the records and the key word becomes its self-relative offset.
struct LwkCoordinateSpec {
    int32_t kind = -1;
    int32_t nodeId = -1;
    int32_t translationOnly = 0;
    int32_t selector = -1;
    int32_t key = 0;
    int32_t screen = 0;
    std::string keyName = {};
};
std::vector<uint8_t> LwkBuildCoordinateSystemBlock(const std::vector<LwkCoordinateSpec>& systems);

// A cell frame below `parent` over the texture resource (a sheet of 4 x 4 cells): a row of three
// units on turned and scaled nodes, one of them walking through four cells, a gouraud unit and a
// hit area; answers the node.
uint32_t LwkAddCellFrameSample(LwkSglWriter& writer, uint32_t parent, int32_t nodeId, uint32_t textureResource);
