// Builders of the parameter records of the matrix and script behaviours, for the spangle-data
// writer's behaviour lists (LwkSglWriter::Behaviour::params): little-endian, pointer words
// self-relative inside the block.
#pragma once

#include "behaviour/mom_matrix.h"
#include "common/lwk_sgl_writer_blocks.h"

#include <cstdint>
#include <vector>

// A track of kind 0, operation 0, everything else 0 except end -1 (never ends).
MomMatrixTrack MomMakeMatrixTrack(int32_t kind, int32_t operation, float x, float y, float z);

// {target, count, tracks} followed by the tracks.
std::vector<uint8_t> MomBuildMatrixParams(int32_t target, const std::vector<MomMatrixTrack>& tracks);

// {commands, count, shared, run commands, entry} followed by the commands.
std::vector<uint8_t> MomBuildScriptParams(const std::vector<LwkSpangleCommandBlock>& commands, bool shared,
                                          bool runCommands, int32_t entry);
