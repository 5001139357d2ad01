// Debug shapes of the effect framework: segments, arrows, axes, circles and boxes, each drawn at
// once with a temporary dynamic primitive in the current environment's world matrix and draw
// colour (a colour argument replaces the draw colour for that shape only). The kernel and the
// node types use them to show anchors, coordinates and shapes.
//
// Every shape answers 0 when its primitive cannot be allocated and otherwise 1, also when the
// scratch area is full and nothing is drawn; the exceptions are given below. Main thread only.
#pragma once

#include <cstdint>

// A line strip of two vertices.
int LwkDebugDrawSegment(const float* a3, const float* b3);
// The segment, then an arrowhead of length `size` and base radius size / 4 at the tip. 0 when
// the segment was not drawn or the environment's matrix stack cannot be pushed.
int LwkDebugDrawLine3D(const float* start3, const float* tip3, float size);
// Three arrows of `length` centred on the matrix origin along its axes (x red, y green, z blue),
// arrowheads of size 6. 0 for a null matrix; the draw colour is restored afterwards.
int LwkDebugDrawAxes(const float* matrix, float length);
// A circle of `segments` points in the XY plane (a closed strip of segments + 1 vertices, from
// (0, radius, 0) clockwise in 16-bit angle steps) in `colour`. 0 for fewer than 2 segments or
// without an environment world matrix. The two reserved floats are unused (callers pass -1).
int LwkDebugDrawCircle(float radius, int32_t segments, uint32_t colour, float reserved0, float reserved1);
// A box of the given edge lengths centred on the origin, as one triangle strip of 16 vertices.
int LwkDebugDrawBox(float sizeX, float sizeY, float sizeZ);
// Yaw and pitch (16-bit angles) turning +Z toward the direction; roll 0. Answers the pitch.
int32_t LwkDirectionToAngles(int32_t* out3, const float* direction3);
