// Debug shapes of the effect framework: segments, arrows, axes, circles, grids, boxes, spheres, a
// camera symbol and 2D quads, each drawn at once with a temporary dynamic primitive in the
// current environment's world matrix and draw colour (a colour argument replaces the draw colour
// for that shape only). The kernel and the node types use them to show anchors, coordinates and
// shapes.
//
// Beside them, LwkStdCallback: the program's registry of per-frame callbacks in 32 channels.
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
// A line list grid in the XY plane of columns x rows cells of `spacing`, centred on the point
// (the origin for null): rows + 1 horizontal lines, then columns + 1 vertical ones. 0 for fewer
// than one column or row.
int LwkDebugDrawGrid(int32_t columns, int32_t rows, float spacing, const float* centre3);
// The grid turned a quarter turn about Y (into the YZ plane) and about X (into the XZ plane).
int LwkDebugDrawGridYZ(int32_t rows, int32_t columns, float spacing, const float* centre3);
int LwkDebugDrawGridXZ(int32_t rows, int32_t columns, float spacing, const float* centre3);
// Three circles about the origin in translucent red, green and blue; 1 only when all three drew.
int LwkDebugDrawSphereRings(float radius, int32_t segments);
// A sphere as one triangle strip of (2 rings + 2) x segments vertices; at least 2 rings and 3
// segments are drawn.
int LwkDebugDrawSphere(float radius, int32_t rings, int32_t segments);
// A camera symbol and its view frustum (16-bit view angle) in `colour`. The inverse of the
// camera matrix becomes the environment's world matrix and stays set. 0 for a null matrix.
int LwkDebugDrawCamera(const float* cameraMatrix, uint32_t colour, int32_t angle, float aspect, float nearZ,
                       float farZ);
// A screen-space rectangle at depth -1 in the colour, carried by the matrix (null: none).
int LwkDrawQuad2D(float x, float y, float width, float height, uint32_t colour, const float* matrix);
// A screen-space quadrilateral of four corners (x, y pairs) given around its perimeter, at depth z.
int LwkDrawQuad2DCorners(const float* corners8, uint32_t colour, const float* matrix, float z);
// Placeholder of the group; answers 1.
int LwkDebugDrawNothing();

// ---- callback registry -----------------------------------------------------------------------
// A callback answers 0 to be dropped after this call, anything else to stay registered.
typedef int (*LwkStdCallbackFunction)(void* data, void* spangle, int32_t value1, int32_t value2, int32_t argument);

constexpr int32_t LWK_CALLBACK_CHANNELS = 32;

// Replaces any registry by a new, empty one: 1, or 0 when it cannot be allocated.
int LwkCreateStdCallback();
// Deletes the registry and every entry; nothing without one. Not to be called from a callback.
void LwkDestroyStdCallback();
class LwkStdCallback;
LwkStdCallback* LwkGetStdCallback();
// Pushes an entry at the head of the channel and answers its ticket (the channel's counter,
// which then grows by one). -1 without a registry, for a channel outside 0 to 31 or when the
// entry cannot be allocated.
int32_t LwkStdCallbackAdd(LwkStdCallbackFunction function, int32_t channel, int32_t initialState, void* data,
                          void* spangle, int32_t value1, int32_t value2);
// Unlinks and frees the first entry of the channel with the ticket; nothing when there is none
// or for a channel outside 0 to 31.
void LwkStdCallbackRemove(int32_t channel, int32_t ticket);
// Calls every entry of the channel, newest first, with (data, spangle, value1, value2, argument);
// an entry answering 0 is freed, the others get state 1. A channel left empty restarts its
// tickets at 0. Nothing for a channel outside 0 to 31.
void LwkStdCallbackRun(int32_t channel, int32_t argument);
// Frees the entries of the channel (every channel when negative) whose state is 0; a channel
// left empty restarts its tickets at 0.
void LwkStdCallbackSweep(int32_t channel);
// Entries registered on the channel; 0 without a registry or outside 0 to 31.
int32_t LwkStdCallbackCount(int32_t channel);
