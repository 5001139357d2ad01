// Builders of the parameter blocks of the particle, primitive, lens-flare and multi-primitive
// node types, for LwkSglWriter::SetTypeData: each block is followed by the arrays it points to,
// and its pointer words are listed for the offset list. The defaults give a working node of each
// type; LwkAddSpangleSamples adds one node of every type with its essences over a small
// texture, the tree the sample data, the fixtures and the fuzz seeds share.
#pragma once

#include "common/lwk_sgl_writer.h"
#include "spangle/sgl_node_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A block and the offsets of its pointer words (each holding its target's offset in the block).
struct LwkTypeBlock {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> pointers;
};

// A block of one plain record (no pointer words).
template <class T>
LwkTypeBlock LwkPlainTypeBlock(const T& data) {
    LwkTypeBlock b;
    b.bytes.resize(sizeof(T));
    std::memcpy(b.bytes.data(), &data, sizeof(T));
    return b;
}

// Sets the block as the node's type data; false for an unknown node.
bool LwkSetTypeBlock(LwkSglWriter& writer, uint32_t node, const LwkTypeBlock& block);

// The arrays of a second-generation block; counts and pointers are taken from them.
struct LwkParticle2Arrays {
    std::vector<SglParticle2ColorKey> colorKeys;
    std::vector<SglParticle2SizeKey> sizeKeys;
    std::vector<SglParticle2Force> forces;
    std::vector<SglParticle2Drift> drifts;
    std::vector<SglParticle2SpeedKey> speedKeys;
    std::vector<SglParticle2PathPoint> pathPoints; // the 3D block only
};

// Working defaults: emission on with one sprite of size 8 every 10 frames (fixed), a life of 30
// frames (kill rule 1), a pool of 32; the 2D types at depth -1 (in front in the screen
// projection).
SglParticleData LwkDefaultParticleData();
Sgl2DParticleData LwkDefault2DParticleData();
SglParticle2Data LwkDefaultParticle2Data();
Sgl2DParticle2Data LwkDefault2DParticle2Data();
// One white colour key, one size key of factor 1 and one speed key of value 1.
LwkParticle2Arrays LwkDefaultParticle2Arrays();
// Four fixed quads of 8 x 8 on a circle of radius 10.
SglPrimitiveData LwkDefaultPrimitiveData();
// Alpha 255, no margin and no fades, depth -0.5.
SglLensFlareData LwkDefaultLensFlareData();

LwkTypeBlock LwkBuildParticleBlock(const SglParticleData& data);
LwkTypeBlock LwkBuild2DParticleBlock(const Sgl2DParticleData& data);
// The counts and pointers of `head` are replaced by the arrays'; `count` words below 0 are kept
// as given (for blocks that claim arrays they do not hold).
LwkTypeBlock LwkBuildParticle2Block(const SglParticle2Data& head, const LwkParticle2Arrays& arrays);
LwkTypeBlock LwkBuild2DParticle2Block(const Sgl2DParticle2Data& head, const LwkParticle2Arrays& arrays);
LwkTypeBlock LwkBuildPrimitiveBlock(const SglPrimitiveData& data);
LwkTypeBlock LwkBuildLensFlareBlock(const SglLensFlareData& head, const std::vector<SglLensFlareElement>& elements);
LwkTypeBlock LwkBuildMultiPrimitiveBlock(uint8_t mode, int32_t vertexCount);

// An embedded DDS image of `size` x `size` texels of one ARGB colour; answers its resource index.
uint32_t LwkAddSolidTexture(LwkSglWriter& writer, uint32_t size, uint32_t argb, const char* name);
// A material essence (101) of the colour and a texture essence (300) over the resource.
void LwkAddDrawEssences(LwkSglWriter& writer, uint32_t node, uint32_t materialColour, uint32_t textureResource);

// The node indices LwkAddSpangleSamples made.
struct LwkSpangleSampleNodes {
    uint32_t primitive, particle, particle2, particle2D, particle2D2, lensFlare, multiPrimitive;
};
// One node of each type (ids firstId to firstId + 6, in that order) as children of `parent`,
// each with its essences over one shared 4 x 4 white texture; the multi primitive also has a
// vertex essence of a four-vertex strip. `flags` is every node's flag word.
LwkSpangleSampleNodes LwkAddSpangleSamples(LwkSglWriter& writer, uint32_t parent, int32_t firstId,
                                           uint32_t flags = 0);
