// Builders of the parameter blocks of the material and vertex essences, to hand to
// LwkSglWriter::AddEssence (the texture-state block is LwkBuildTextureStateBlock). Blocks are
// little-endian; the vertex block's array offset is written self-relative, the form the reader
// sees after loading, and stays valid as long as the block is copied whole and 4-byte aligned.
#pragma once

#include "common/esc_vertex.h"

#include <cstdint>
#include <vector>

// {u32 colour} of a material essence (alpha in the highest byte, then red, green, blue).
std::vector<uint8_t> LwkBuildMaterialColorBlock(uint32_t color);
// {red, green, blue, alpha, power} of a specular essence.
std::vector<uint8_t> LwkBuildSpecularBlock(float r, float g, float b, float a, float power);
// {red, green, blue, alpha} of an emission essence.
std::vector<uint8_t> LwkBuildEmissionBlock(float r, float g, float b, float a);
// {count, offset of the vertices} followed by the vertices. `count` is the count word written
// (below 0: the number of vertices), so a block may claim more vertices than it holds; no
// vertices give a null offset.
std::vector<uint8_t> LwkBuildVertexBlock(const std::vector<EscVertexData>& vertices, int32_t count = -1);
