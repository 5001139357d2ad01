// Builders of the byte blocks that the kernel reads from spangle data: the core records of
// nodes (forester parameters and root parameters), state tables and behaviour lists with the
// records of test behaviour types, 28-byte spangle commands inside parameter blocks, the
// texture-state block of a texture essence and the node data of a render-texture node. The
// blocks are handed to LwkSglWriter's setters (SetCoreRecord, SetTypeData, AddEssence, the
// behaviour params); every block is little-endian with the exact layout the readers expect.
#pragma once

#include "common/lwk_sgl_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Size of a forester parameter block (the core record a node's word +56 points to).
constexpr size_t LWK_FORESTER_PARAMS_SIZE = 100;
constexpr size_t LWK_SPANGLE_COMMAND_SIZE = 28;
constexpr size_t LWK_TEXTURE_STATE_BLOCK_SIZE = 13 * 4;
constexpr size_t LWK_RENDER_TEXTURE_DATA_SIZE = 12;

// The fields of a forester parameter block, defaults as a node that spawns its children once at
// frame 0 and lives for ever.
struct LwkForesterParamsBlock {
    uint32_t coreTypeId = 2;
    uint32_t flags = 0;
    float startDelay = 0.0f;
    float startDelayMax = 0.0f;
    float lifetime = -1.0f;
    float lifetimeMax = 0.0f;
    float end = -1.0f;
    float endMax = 0.0f;
    int32_t perSpawn = 1;
    int32_t perSpawnMax = 0;
    float interval = -1.0f;
    float intervalMax = 0.0f;
    uint32_t chance = 100;
    int32_t repeat = 0;
    int32_t repeatMax = 0;
    float window = 0.0f;
    float windowMax = 0.0f;
    float freezeMargin = 0.0f;
    float hideMargin = 0.0f;
    float freezeDistance = 0.0f;
    float hideDistance = 0.0f;
    int32_t notice = 0;
    int32_t noticeValues[3] = {0, 0, 0};
};

// The 100-byte block of the fields in their offsets.
std::vector<uint8_t> LwkBuildForesterParams(const LwkForesterParamsBlock& params);
// A root core record: core type id, the handed word, the end mode at +8 (2: the root ends when
// it has no children left); the rest of a forester block zero.
std::vector<uint8_t> LwkBuildRootCoreParams(uint32_t coreTypeId, int32_t endMode);

// A spangle command record.
struct LwkSpangleCommandBlock {
    int32_t kind = 0;
    int32_t target = 0;
    int32_t valueType = 0;
    int32_t nodeId = 0;
    int32_t a = 0;
    int32_t b = 0;
    float c = 0.0f;
};

// Appends the 28-byte record to `out`.
void LwkAppendSpangleCommand(std::vector<uint8_t>& out, const LwkSpangleCommandBlock& command);
// A parameter block of `header` words (little-endian) followed by the commands.
std::vector<uint8_t> LwkBuildCommandBlock(const std::vector<uint32_t>& header,
                                          const std::vector<LwkSpangleCommandBlock>& commands);

// The 13 words of a texture essence's texture-state block (null: the defaults 0, 0, 6, 1, 1, 1,
// 1, 0, 0, -1, 0, -1, -1).
std::vector<uint8_t> LwkBuildTextureStateBlock(const int32_t* words);

// Render-texture node data {width, height, format}.
std::vector<uint8_t> LwkBuildRenderTextureData(int32_t width, int32_t height, int32_t format);

// A behaviour record for a test behaviour type: type id, key (slot word), start and length
// (the length is the record's word +16), no random bounds, the given parameter block.
LwkSglWriter::Behaviour LwkMakeBehaviour(uint32_t typeId, int32_t key, float start, float length,
                                         const std::vector<uint8_t>& params = {});
// A state record with its behaviours.
LwkSglWriter::State LwkMakeState(int32_t stateId, uint8_t flags, uint32_t carryOver, int32_t requiredState,
                                 int32_t followState,
                                 const std::vector<LwkSglWriter::Behaviour>& behaviours = {});

// Little-endian helpers for other blocks.
void LwkAppendU32(std::vector<uint8_t>& out, uint32_t value);
void LwkAppendI32(std::vector<uint8_t>& out, int32_t value);
void LwkAppendF32(std::vector<uint8_t>& out, float value);
