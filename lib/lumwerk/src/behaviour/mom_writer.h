// Builders of the parameter records of the matrix and script behaviours, for the spangle-data
// writer's behaviour lists (LwkSglWriter::Behaviour::params): little-endian, pointer words
// self-relative inside the block.
#pragma once

#include "behaviour/mom_matrix.h"
#include "common/lwk_sgl_writer_blocks.h"

#include <cstdint>
#include <utility>
#include <vector>

// A parameter record of `headSize` bytes, followed by `arrayBytes` bytes that the pointer word at
// `linkOffset` of the head comes to point at. Without array bytes the word stays as the head
// holds it (0, or a raw offset a malformed fixture sets); counts are the head's own fields.
std::vector<uint8_t> MomBuildRecord(const void* head, size_t headSize, size_t linkOffset, const void* array,
                                    size_t arrayBytes);
template <typename Head> std::vector<uint8_t> MomBuildRecord(const Head& head) {
    return MomBuildRecord(&head, sizeof(Head), 0, nullptr, 0);
}
template <typename Head, typename Item>
std::vector<uint8_t> MomBuildRecord(const Head& head, size_t linkOffset, const std::vector<Item>& items) {
    return MomBuildRecord(&head, sizeof(Head), linkOffset, items.data(), items.size() * sizeof(Item));
}
// The 28-byte spangle commands of a command list.
std::vector<uint8_t> MomCommandBytes(const std::vector<LwkSpangleCommandBlock>& commands);

// One sample of each behaviour type of the standard rows but the matrix and script behaviours:
// its record, and the essences its node needs (a material essence, a texture essence). Used by
// the sample effect, the tree fuzz seeds and the tests that run every type in a kernel tree.
struct MomSample {
    const char* name;
    uint32_t typeId;
    std::vector<uint8_t> params;
    bool material;
    bool texture;
    // Further essences of the node (type, block), after the material and texture ones.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> essences = {};
};
std::vector<MomSample> MomSampleBehaviours();
// A mouse drag over a field of `width` x `height` at the spangle, its id the first free one from
// `baseId`, dragged by the left button; lockY keeps the drag horizontal. Kept apart from the
// samples above: it fails wherever no framework mouse exists.
std::vector<uint8_t> MomBuildMouseDragParams(float width, float height, int32_t baseId, bool lockY);

// A track of kind 0, operation 0, everything else 0 except end -1 (never ends).
MomMatrixTrack MomMakeMatrixTrack(int32_t kind, int32_t operation, float x, float y, float z);

// {target, count, tracks} followed by the tracks.
std::vector<uint8_t> MomBuildMatrixParams(int32_t target, const std::vector<MomMatrixTrack>& tracks);

// {commands, count, shared, run commands, entry} followed by the commands.
std::vector<uint8_t> MomBuildScriptParams(const std::vector<LwkSpangleCommandBlock>& commands, bool shared,
                                          bool runCommands, int32_t entry);
