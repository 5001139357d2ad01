// Parameter blocks of the particle, primitive, lens-flare and multi-primitive node types, as
// they lie in a loaded spangle data file (little-endian 32-bit fields; pointer words are
// self-relative after loading). Every type checks its block and arrays against the node table
// before reading them.
#pragma once

#include "oxmere/ox_rel32.h"

#include <cstdint>

// The 3D particle block, overlaid on file data, so a field cannot be moved, widened or inserted
// without breaking existing files. Six four-float vectors (96 bytes) and 31 single words (124
// bytes) make the 220. In the ranges the Max field comes before the Min field.
struct SglParticleData {
    float velocityMax[4];
    float velocityMin[4];
    float accelMax[4];
    float accelMin[4];
    float childOffsetMax[4];
    float childOffsetMin[4];
    int32_t drawMode;
    int32_t space;
    int32_t emitShape;
    float radiusMax;
    float radiusMin;
    float boxDepth;
    int32_t maxCount;
    uint32_t emitSwitch;
    float emitInterval;
    float emitIntervalMin;
    int32_t particlesPerEmit;
    int32_t particlesPerEmitMin;
    int32_t emitLimitKind;
    float emitLimit;
    float widthMax;
    float widthMin;
    float heightMax;
    float heightMin;
    int32_t preRunFrames;
    int32_t killRule;
    float killValueMax;
    float killValueMin;
    // Angles and spins are integers, unlike the float ranges before them; reading these words as
    // floats would give unrelated values.
    int32_t angleMax;
    int32_t angleMin;
    int32_t spinMax;
    int32_t spinMin;
    int32_t faceMotion;
    int32_t useEmitterScale;
    int32_t radialVelocity;
    float drag;
    int32_t childCount;
};
// This catches a change of size only: two four-byte fields that trade places still pass, so check
// the order by hand.
static_assert(sizeof(SglParticleData) == 220, "the 3D particle block is 220 bytes");

// Not a cut-down SglParticleData: the order differs, so the two cannot be cast to each other. For
// example, space is at offset 0 here and at 100 there. The vectors start after 27 words, at 108.
struct Sgl2DParticleData {
    int32_t space;
    int32_t emitShape;
    float radiusMax;
    float radiusMin;
    int32_t maxCount;
    float emitInterval;
    float emitIntervalMin;
    int32_t particlesPerEmit;
    int32_t particlesPerEmitMin;
    int32_t emitLimitKind;
    float emitLimit;
    float widthMax;
    float widthMin;
    float heightMax;
    float heightMin;
    int32_t preRunFrames;
    int32_t killRule;
    float killValueMax;
    float killValueMin;
    int32_t angleMax;
    int32_t angleMin;
    int32_t spinMax;
    int32_t spinMin;
    int32_t faceMotion;
    int32_t useEmitterScale;
    float depth;
    int32_t radialVelocity;
    float velocityMax[4];
    float velocityMin[4];
    // These two words split the vectors, which puts accelMax at offset 148 and not right after
    // velocityMin at 140.
    int32_t accelAlongVelocity;
    int32_t stopOnReverse;
    float accelMax[4];
    float accelMin[4];
};
static_assert(sizeof(Sgl2DParticleData) == 180, "the 2D particle block is 180 bytes");

// Sub-records of the second-generation blocks.
struct SglParticle2ColorKey {
    int32_t kind; // 1 random between A and B, 4 wave, other values A
    uint32_t colorA;
    uint32_t colorB;
    int32_t blend; // 1: from the previous key's colour over the duration
    float duration;
    float period;
    float phase; // degrees
};
static_assert(sizeof(SglParticle2ColorKey) == 28, "a colour key is 28 bytes");

struct SglParticle2SizeKey {
    // Kind 4 is a wave as in the colour keys, but 1 has no random meaning here and counts as
    // constant.
    int32_t kind; // 4 wave, other values constant
    float width;
    float height;
    float lowWidth;
    float lowHeight;
    float duration;
    float period;
    float phase;
};
static_assert(sizeof(SglParticle2SizeKey) == 32, "a size key is 32 bytes");

struct SglParticle2Force {
    // The low bound comes first here and in the drift segments, the reverse of the Max and Min
    // order in the particle blocks.
    float low[4];
    float high[4];
    // This numbering is its own: the wave is 3 here, but 4 in the colour and size keys.
    int32_t kind; // 0 constant, 1 growing, 2 radial, 3 wave offset
    float start;
    // Holds the place of a word in the file; without it option would slide from offset 44 to 40.
    int32_t unused;
    int32_t option;
    float period;
};
static_assert(sizeof(SglParticle2Force) == 52, "a force is 52 bytes");

struct SglParticle2Drift {
    float low[4];
    float high[4];
    float duration;
    int32_t pause;
};
static_assert(sizeof(SglParticle2Drift) == 40, "a drift segment is 40 bytes");

struct SglParticle2SpeedKey {
    float value;
    float duration;
};
static_assert(sizeof(SglParticle2SpeedKey) == 8, "a speed key is 8 bytes");

struct SglParticle2PathPoint {
    int32_t nodeA;
    float offsetA[4];
    // With nodeA 5 and nodeB -1, both nodes are 5. offsetB is still a separate field from offsetA.
    int32_t nodeB; // negative: node A
    float offsetB[4];
    float radius;
};
static_assert(sizeof(SglParticle2PathPoint) == 44, "a path point is 44 bytes");

// The arrays at the head of both second-generation blocks.
struct SglParticle2Arrays {
    // Five pairs of a count and a pointer word, 8 bytes each. A self-relative word is measured
    // from its own address, so a raw byte copy of the block elsewhere would point to the wrong
    // place; work on the loaded block through a pointer. A bounds check must cover the count times
    // the record size: 3 colour keys take 84 bytes.
    int32_t colorKeyCount;
    Rel32<const SglParticle2ColorKey> colorKeys;
    int32_t sizeKeyCount;
    Rel32<const SglParticle2SizeKey> sizeKeys;
    int32_t forceCount;
    Rel32<const SglParticle2Force> forces;
    int32_t driftCount;
    Rel32<const SglParticle2Drift> drifts;
    int32_t speedKeyCount;
    Rel32<const SglParticle2SpeedKey> speedKeys;
};
static_assert(sizeof(SglParticle2Arrays) == 40, "the array heads are 40 bytes");

// Shares only the leading arrays with the 2D block at equal offsets. The path pair that follows
// takes 8 bytes, so emitShape is at 48 here and at 40 there.
struct SglParticle2Data {
    SglParticle2Arrays arrays;
    int32_t pathCount;
    Rel32<const SglParticle2PathPoint> pathPoints;
    int32_t emitShape;
    float radiusMax;
    float radiusMin;
    float boxDepth;
    float trailSpacing;
    int32_t space;
    int32_t patternKeyMode;
    int32_t drawKind;
    float lightZ;
    int32_t maxCount;
    uint32_t emitSwitch;
    int32_t preRunFrames;
    float emitInterval;
    float emitIntervalMin;
    int32_t particlesPerEmit;
    int32_t particlesPerEmitMin;
    int32_t emitLimitKind;
    float emitLimit;
    int32_t killRule;
    float killValue;
    float widthMax;
    float widthMin;
    float heightMax;
    float heightMin;
    int32_t angleMax;
    int32_t angleMin;
    int32_t spinMax;
    int32_t spinMin;
    int32_t useTransform;
    int32_t depthSort;
    int32_t faceMotion;
    int32_t colorBlendMode;
    int32_t colorKeyLoop;
    int32_t useEmitterScale;
    int32_t sizeKeyLoop;
    int32_t patternColumns;
    int32_t patternRows;
    int32_t patternMode;
    int32_t patternLast;
    float patternPeriod;
    int32_t patternLoop;
    int32_t speedKeyLoop;
    // Comes before the child offsets, whereas SglParticleData has them near its start and its
    // count last. The 43 words from emitShape to here end at offset 220, where childOffsetMax
    // begins.
    int32_t childCount;
    float childOffsetMax[4];
    float childOffsetMin[4];
};
static_assert(sizeof(SglParticle2Data) == 252, "the second-generation 3D block is 252 bytes");

// The 3D block without the path pair, drawKind, lightZ, useTransform and depthSort, with bulge in
// the place of boxDepth: 252 less 8 and 16 is 228. The remaining fields keep their order but not
// their offsets, so code for one block must not read the other through a cast.
struct Sgl2DParticle2Data {
    SglParticle2Arrays arrays;
    int32_t emitShape;
    float radiusMax;
    float radiusMin;
    float bulge;
    float trailSpacing;
    int32_t space;
    int32_t patternKeyMode;
    int32_t maxCount;
    uint32_t emitSwitch;
    int32_t preRunFrames;
    float emitInterval;
    float emitIntervalMin;
    int32_t particlesPerEmit;
    int32_t particlesPerEmitMin;
    int32_t emitLimitKind;
    float emitLimit;
    int32_t killRule;
    float killValue;
    float widthMax;
    float widthMin;
    float heightMax;
    float heightMin;
    int32_t angleMax;
    int32_t angleMin;
    int32_t spinMax;
    int32_t spinMin;
    int32_t faceMotion;
    int32_t colorBlendMode;
    int32_t colorKeyLoop;
    int32_t useEmitterScale;
    int32_t sizeKeyLoop;
    int32_t patternColumns;
    int32_t patternRows;
    int32_t patternMode;
    int32_t patternLast;
    float patternPeriod;
    int32_t patternLoop;
    int32_t speedKeyLoop;
    int32_t childCount;
    float childOffsetMax[4];
    float childOffsetMin[4];
};
static_assert(sizeof(Sgl2DParticle2Data) == 228, "the second-generation 2D block is 228 bytes");

// Thirteen words with no arrays, so checking the block's own 52 bytes covers all of its data.
struct SglPrimitiveData {
    int32_t shape;
    float radiusMax;
    float radiusMin;
    int32_t count;
    float widthMax;
    float widthMin;
    float heightMax;
    float heightMin;
    int32_t keepAspect;
    int32_t angleMax;
    int32_t angleMin;
    float cameraOffset;
    int32_t useSprites;
};
static_assert(sizeof(SglPrimitiveData) == 52, "the primitive block is 52 bytes");

struct SglLensFlareElement {
    float position; // 0 at the light, 1 at the screen centre
    float size;
    uint32_t color;
    float uv[4]; // left, top, right, bottom
};
static_assert(sizeof(SglLensFlareElement) == 28, "a flare element is 28 bytes");

struct SglLensFlareData {
    // Counts 28-byte elements: a count of 4 needs 112 bytes at the target of the next word,
    // outside this block.
    int32_t elementCount;
    Rel32<const SglLensFlareElement> elements;
    int32_t alphaHigh;
    int32_t alphaLow;
    float depth;
    float offscreenMargin;
    float innerRadius;
    int32_t innerAlpha;
    float outerRadius;
    int32_t outerAlpha;
};
static_assert(sizeof(SglLensFlareData) == 40, "the lens-flare block is 40 bytes");

struct SglMultiPrimitiveData {
    // Only one byte wide. Read as a 32-bit word it would take in the unused bytes: mode 2 followed
    // by 1, 0, 0 would give 258.
    uint8_t mode; // 0 spangle space, other values screen space; 2 also clamps z to -1 at most
    uint8_t unused[3];
    // 0 makes SglMultiPrimitive report the vertex essence's count instead.
    int32_t vertexCount;
};
static_assert(sizeof(SglMultiPrimitiveData) == 8, "the multi-primitive block is 8 bytes");
