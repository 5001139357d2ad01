// Immediate primitives: triangle strips and line strips from a vertex array in the caller's memory,
// in 3D or in 2D, queued into the current environment (ze_env.h) and drawn when its draw list is
// played.
//
// Contract
// - A call converts the vertices into the primitive work area (ZePrimWorkBegin), takes a record
//   from the entry work area (ZeWorkAlloc), captures the current attribute (and for the lit kinds
//   the light set and shader constants) and queues one primitive entry. Records and vertices live
//   until the library's frame end.
// - Kinds come in pairs: the even kind draws total / stripLength strips of stripLength vertices
//   from one array (the rest is not drawn), the odd kind the whole array as one strip. Source
//   colours are 0xAARRGGBB and reach the device as such: the 2D kinds convert them to the
//   0xRRGGBBAA of the 2D layer (rotated left by 8 bits), the 3D kinds keep them.
// - 2D kinds take x, y in screen pixels through the entry's matrix; the first source vertex's z is
//   the depth of the whole primitive, drawn no nearer than the drawing camera's near plane (-1.0
//   without a camera). Their entries keep their world matrix as model-view (flag 0x800).
// - Results: 1 when an entry was queued, 0 otherwise (null vertices, fewer than 2 vertices for a
//   line kind or 3 for a triangle kind, no current environment, an exhausted entry work area or a
//   full draw list). A full primitive work area still queues the entry, which draws nothing.
// - Unsupported kinds (textured lines, wide 3D lines, textured wide 2D lines) report error 119,
//   queue an entry without vertices and answer 1; drawing it reports error 119 again.
// - Wide 2D lines draw each segment as a quad of the attribute's line width; a segment of zero
//   length draws nothing and the other segments still draw.
// - A translucent entry draws in every pass but 1, an opaque one in every pass but 2; an entry's
//   vertices are consumed by its first draw.
// Main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

class ZeEnv;
class ZeLwkEnvEntry;
class ZeTextureUnit;
struct ZeRenderAttr;

// Primitive kinds.
enum : int32_t {
    ZE_PRIM_TRI_STRIPS_C3 = 0,
    ZE_PRIM_TRI_STRIP_C3 = 1,
    ZE_PRIM_TRI_STRIPS_TC3 = 2,
    ZE_PRIM_TRI_STRIP_TC3 = 3,
    ZE_PRIM_TRI_STRIPS_C2 = 6,
    ZE_PRIM_TRI_STRIP_C2 = 7,
    ZE_PRIM_TRI_STRIPS_TC2 = 8,
    ZE_PRIM_TRI_STRIP_TC2 = 9,
    ZE_PRIM_LINE_STRIPS_3 = 10,
    ZE_PRIM_LINE_STRIP_3 = 11,
    ZE_PRIM_LINE_STRIPS_C3 = 12,
    ZE_PRIM_LINE_STRIP_C3 = 13,
    ZE_PRIM_LINE_STRIPS_T3 = 14,
    ZE_PRIM_LINE_STRIP_T3 = 15,
    ZE_PRIM_LINE_STRIPS_2 = 16,
    ZE_PRIM_LINE_STRIP_2 = 17,
    ZE_PRIM_LINE_STRIPS_C2 = 18,
    ZE_PRIM_LINE_STRIP_C2 = 19,
    ZE_PRIM_LINE_STRIPS_T2 = 20,
    ZE_PRIM_LINE_STRIP_T2 = 21,
    ZE_PRIM_TRI_STRIPS_N3 = 22,
    ZE_PRIM_TRI_STRIP_N3 = 23,
    ZE_PRIM_TRI_STRIPS_NT3 = 24,
    ZE_PRIM_TRI_STRIP_NT3 = 25,
    ZE_PRIM_WIDE_LINE_STRIPS_3 = 30,
    ZE_PRIM_WIDE_LINE_STRIP_3 = 31,
    ZE_PRIM_WIDE_LINE_STRIPS_C3 = 32,
    ZE_PRIM_WIDE_LINE_STRIP_C3 = 33,
    ZE_PRIM_WIDE_LINE_STRIPS_T3 = 34,
    ZE_PRIM_WIDE_LINE_STRIP_T3 = 35,
    ZE_PRIM_WIDE_LINE_STRIPS_2 = 36,
    ZE_PRIM_WIDE_LINE_STRIP_2 = 37,
    ZE_PRIM_WIDE_LINE_STRIPS_C2 = 38,
    ZE_PRIM_WIDE_LINE_STRIP_C2 = 39,
    ZE_PRIM_WIDE_LINE_STRIPS_T2 = 40,
    ZE_PRIM_WIDE_LINE_STRIP_T2 = 41,
    ZE_PRIM_KIND_COUNT = 42,
};

// Source vertex layouts (floats, colour 0xAARRGGBB).
struct ZePrimVertexC {
    float x, y, z;
    uint32_t colour;
};
struct ZePrimVertexTC {
    float x, y, z, u, v;
    uint32_t colour;
};
struct ZePrimVertexN {
    float x, y, z, nx, ny, nz;
    uint32_t unused;
};
struct ZePrimVertexNT {
    float x, y, z, nx, ny, nz, u, v;
    uint32_t unused;
};

// The record of one queued primitive (entry work area).
struct ZePrimRecord {
    void* vertices;         // converted vertices; null when conversion failed or after the draw
    uint32_t colour;        // the attribute's wire colour (0xAARRGGBB) at queue time
    float depth;            // the first source vertex's z (2D kinds)
    int32_t blend_mode;     // the attribute's shading mode: 3 alpha blending, 4 additive
    ZeRenderAttr* attr;     // the attribute captured at queue time
    ZeTextureUnit* texture; // the current primitive texture for the textured kinds, else null
    int32_t kind;
    int32_t strip_length;
    int32_t total;
    int32_t translucent;
};

// Generic form of every entry point: `total` vertices in strips of `strip_length`.
int ZeDrawPrim(int32_t kind, const void* vertices, int32_t total, int32_t strip_length, int translucent);

// Entry points (strips form: vertices, total, strip length, translucent; one-strip form: vertices,
// count, translucent).
int ZeDrawTriStripsC3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawTriStripC3(const void* vertices, int32_t count, int translucent);
int ZeDrawTriStripsTC3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawTriStripTC3(const void* vertices, int32_t count, int translucent);
int ZeDrawTriStripsC2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawTriStripC2(const void* vertices, int32_t count, int translucent);
int ZeDrawTriStripsTC2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawTriStripTC2(const void* vertices, int32_t count, int translucent);
int ZeDrawLineStrips3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawLineStrip3(const void* vertices, int32_t count, int translucent);
int ZeDrawLineStripsC3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawLineStripC3(const void* vertices, int32_t count, int translucent);
int ZeDrawLineStripsT3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawLineStripT3(const void* vertices, int32_t count, int translucent);
int ZeDrawLineStrips2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawLineStrip2(const void* vertices, int32_t count, int translucent);
int ZeDrawLineStripsC2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawLineStripC2(const void* vertices, int32_t count, int translucent);
int ZeDrawLineStripsT2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawLineStripT2(const void* vertices, int32_t count, int translucent);
int ZeDrawTriStripsN3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawTriStripN3(const void* vertices, int32_t count, int translucent);
int ZeDrawTriStripsNT3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawTriStripNT3(const void* vertices, int32_t count, int translucent);
int ZeDrawWideLineStrips3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawWideLineStrip3(const void* vertices, int32_t count, int translucent);
int ZeDrawWideLineStripsC3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawWideLineStripC3(const void* vertices, int32_t count, int translucent);
int ZeDrawWideLineStripsT3(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawWideLineStripT3(const void* vertices, int32_t count, int translucent);
int ZeDrawWideLineStrips2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawWideLineStrip2(const void* vertices, int32_t count, int translucent);
int ZeDrawWideLineStripsC2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawWideLineStripC2(const void* vertices, int32_t count, int translucent);
int ZeDrawWideLineStripsT2(const void* vertices, int32_t total, int32_t strip_length, int translucent);
int ZeDrawWideLineStripT2(const void* vertices, int32_t count, int translucent);

// Converts `count` source vertices of the kind into the primitive work area: the start of the
// converted block, or null (work area full; error 119 for a kind without a device layout).
void* ZePrimConvert(const void* vertices, int32_t count, int32_t kind);
// Bytes per source and per converted vertex of a kind; 0 for a kind without one.
int32_t ZePrimSourceStride(int32_t kind);
int32_t ZePrimDeviceStride(int32_t kind);
// 1 for the kinds that draw (0-3, 6-13, 16-19, 22-25, 36-39).
int ZePrimIsSupported(int32_t kind);
// 1 for the 2D kinds (6-9, 16-21, 36-41).
int ZePrimIs2D(int32_t kind);

// The entry's draw callback: 0 when the entry does not draw in this pass, else 1.
int ZePrimDrawCallback(ZeLwkEnvEntry* entry, ZeEnv* env, int pass);

// Transforms x, y of `count` vertices `stride` bytes apart in place by the matrix (z taken as
// `z`) and answers the transformed z of the first vertex (from its x, y before the transform).
float ZePrim2DPlace(const ZeMatrix* matrix, int32_t count, int32_t stride, void* vertices, float z);

// The texture unit the textured kinds capture (null: none). Not owned.
void ZeSetPrimTexture(ZeTextureUnit* unit);
ZeTextureUnit* ZeGetPrimTexture();
