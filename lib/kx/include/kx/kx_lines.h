// kx lines: line lists and line strips in 2D screen pixels and in 3D, drawn between a begin and
// an end call through the dynamic vertex buffer (kx_dynvb.h).
//
// Contract
// - 2D lines are pre-transformed: a point (x, y) in screen pixels reaches the device at
//   (x - 0.5, y - 0.5) and at the depth kxProjectDepth gives for the draw's view-space z, in the
//   one colour of the begin call. They use the untextured 2D primitive state (kx_prim.h).
// - 3D lines use the vertex-array state of format 0 (position only) with no culling, texture or
//   lighting: the primitive matrix (kxSetPrimitiveMatrix) is their whole model-view transform and
//   the standard shader draws them in the primitive diffuse colour, which the begin call sets and
//   the end call puts back.
// - The plain begin calls save the render states (kxSaveRenderStates) and the plain end calls
//   restore them; the NoSave / NoRestore forms leave that to the caller.
// - A draw splits its points into batches that fit in the dynamic buffer: a list into whole lines
//   (an odd last point is dropped), a strip into strips that repeat the last point of the batch
//   before, so that no line is missing or drawn twice. A buffer too small for one line, a list of
//   fewer than 2 points, a strip of fewer than 2 points or an unknown kind draws nothing.
// Main thread only.
#pragma once

#include <cstdint>

// Kinds of kxDraw2DLines and kxDrawLines.
enum : uint32_t {
    KX_LINE_LIST = 0,  // points 2k and 2k + 1 make line k
    KX_LINE_STRIP = 1, // count - 1 lines through the points in order
};

// `colour` is four floats red, green, blue, alpha in 0-1 (null: all 0); `blend` 1 blends by the
// primitive blend mode (kxSetPrimitiveBlend), any other value draws without blending. The 2D line
// colour becomes 0xAARRGGBB with each channel trunc (c x 255).
void kxBegin2DLines(const float* colour, int blend);
void kxBegin2DLinesNoSave(const float* colour, int blend);
// `points` holds `count` pairs of floats (x, y) in screen pixels; z is the view-space depth.
void kxDraw2DLines(uint32_t kind, const float* points, uint32_t count, float z);
// Restores the render states and unbinds the vertex and pixel shaders.
void kxEnd2DLines();
// Only unbinds the shaders.
void kxEnd2DLinesNoRestore();
// The colour word of the last 2D begin.
uint32_t kxGet2DLineColour();

// `colour` is four floats red, green, blue, alpha, or null for (0, 0, 0, 0).
void kxBeginLines(const float* colour, int blend);
void kxBeginLinesNoSave(const float* colour, int blend);
// `points` holds `count` triples of floats.
void kxDrawLines(uint32_t kind, const float* points, uint32_t count);
// Restores the render states, puts the primitive diffuse colour of the begin back and unbinds
// the vertex and pixel shaders.
void kxEndLines();
// The same without restoring the render states.
void kxEndLinesNoRestore();
