// kx immediate primitives: vertices handed over by the caller, drawn without a model through the
// dynamic vertex buffer (kx_dynvb.h).
//
// Contract
// - 2D drawing is bracketed by kxBeginPrimitive and kxEndPrimitive: begin saves the touched render
//   states (kxSaveRenderStates) and applies the 2D state block, end restores them and unbinds the
//   vertex and pixel shaders. The state blocks, texture mode and blend mode persist from one begin
//   to the next until set again. Codes in the state blocks are OpenGL codes (kx_state.h).
// - 2D vertices are screen pixels: kind 1 is {float x, y; uint32_t colour} (12 bytes), kind 2
//   adds {float u, v} (20 bytes). Colours are 0xRRGGBBAA. They reach the device pre-transformed,
//   moved by half a pixel so that (x, y) is the top-left corner of pixel (x, y), at the depth
//   kxProjectDepth gives for the draw's view-space z.
// - A draw splits its vertices into batches that fit in the dynamic buffer: a list into whole
//   triangles (a count that is not a multiple of 3 drops the rest), a triangle strip into strips
//   that repeat the two vertices before each batch and keep the winding, a line strip into strips
//   that repeat the one vertex before each batch. A draw without a current 2D kind, or with a
//   buffer too small for one triangle (one line for line strips), draws nothing; so does a
//   triangle strip of fewer than 3 vertices or a line strip of fewer than 2.
// - The declarations and pixel shaders live from device set-up to shutdown (kx_state.h).
// Main thread only.
#pragma once

#include "kx/kx_texture.h"

#include <cstdint>

// Vertex layouts of the primitive declarations (all in stream 0).
enum : uint32_t {
    KX_USER_FORMAT_SCREEN = 0,     // pre-transformed x, y, z, rhw; colour 0xAARRGGBB (20 bytes)
    KX_USER_FORMAT_SCREEN_TEX = 1, // as 0, then u, v (28 bytes)
    KX_USER_FORMAT_COUNT = 12,
};

enum : uint32_t {
    KX_PRIM_2D = 1,     // x, y, colour
    KX_PRIM_2D_TEX = 2, // x, y, colour, u, v
};

// Types of kxDrawPrimitive and kxDrawVertexArray.
enum : uint32_t {
    KX_PRIM_TRIANGLE_LIST = 0,
    KX_PRIM_TRIANGLE_STRIP = 1,
    KX_PRIM_LINE_STRIP = 3, // count - 1 lines through the vertices in order (2 is no type)
};

// Creates the 12 declarations and compiles and creates the three 2D pixel shaders. Answers 0, -1
// (a declaration failed), -2 (a pixel shader did not compile) or -3 (a pixel shader could not be
// created). Resources of an earlier call are released first.
int kxCreatePrimitiveResources();
void kxReleasePrimitiveResources();
// Sets declaration 0-11 through the declaration cache.
void kxSetPrimitiveDeclaration(uint32_t user_format);

// Blend mode 1 alpha blending (source alpha, one minus source alpha), 0 additive (source alpha,
// one); also drops both custom blends.
void kxSetPrimitiveBlend(int mode);
// The model matrix of vertex arrays.
void kxSetPrimitiveMatrix(const float* matrix);
// Record n of the list; none for a null list, a negative n, or an n past the list's records.
void kxSetPrimitiveTexture(const kxTexList* list, int n);
// Pixel-shader choice (0 texture x colour, 1 texture alone, other values keep the pixel shader
// bound before), coordinate mode, U clamp (1 clamp, else wrap), V clamp.
void kxSetPrimitiveTextureMode(int shader_choice, int coordinate_mode, int clamp_u, int clamp_v);
// The four texture-mode words in the order of the setter.
void kxGetPrimitiveTextureMode(int* mode4);
void kxDisablePrimitiveFog();
void kxEnablePrimitiveFog();

// The 2D state block. Initially alpha test on with greater-than 0, depth test on with
// less-or-equal and depth writes on, no custom blend.
void kxSetPrimitiveAlphaTest(uint32_t enable);
void kxSetPrimitiveAlphaFunc(uint32_t function, uint32_t reference);
void kxSetPrimitiveDepthTest(uint32_t enable);
void kxSetPrimitiveDepthFunc(uint32_t function);
void kxSetPrimitiveDepthWrite(uint32_t enable);
// A custom blend used by the next begins instead of the blend mode (until kxSetPrimitiveBlend).
void kxSetPrimitiveBlendFunc(uint32_t source, uint32_t destination, uint32_t equation);

// The vertex-array state block, with the same defaults.
void kxSetVertexArrayAlphaTest(uint32_t enable);
void kxSetVertexArrayAlphaFunc(uint32_t function, uint32_t reference);
void kxSetVertexArrayDepthTest(uint32_t enable);
void kxSetVertexArrayDepthFunc(uint32_t function);
void kxSetVertexArrayDepthWrite(uint32_t enable);
void kxSetVertexArrayBlendFunc(uint32_t source, uint32_t destination, uint32_t equation);

// 2D drawing. `blend` 1 blends by the blend mode (or the custom blend); any other value draws
// without blending.
void kxBeginPrimitive(uint32_t kind, int blend);
void kxBeginPrimitiveNoSave(uint32_t kind, int blend);
void kxDrawPrimitive(uint32_t type, const void* vertices, uint32_t count, float z);
void kxEndPrimitive();

// Vertex arrays, drawn by the standard shaders. Formats (the caller's vertices have exactly this
// layout; position three floats, normal three floats, colour 0xAARRGGBB, u, v two floats):
//   0 position (12 bytes), 1 position, normal (24), 2 position, colour (16), 3 position, normal,
//   u, v (32), 4 position, colour, u, v (24), 5 position, normal, colour, u, v (36), 6 position,
//   u, v (20).
// Begin (formats 0-4; a larger format does nothing) saves the render states, sets solid fill, cull
// 0 none, 1 clockwise, 2 counter-clockwise, the vertex-array state block and blend as for 2D, binds
// the primitive texture for format 1 with coordinate mode 1 and for formats 3 and 4 (none
// otherwise), makes the primitive matrix the whole model-view transform (the shader view becomes
// the identity) and binds the standard shader of the format's user-format key. End restores the
// render states; the shaders stay bound.
void kxBeginVertexArray(uint32_t format, int blend, int lighting, int cull);
void kxBeginVertexArrayNoSave(uint32_t format, int blend, int lighting, int cull);
// Draws vertices of the current format (1-6; nothing for others) as a triangle list, triangle
// strip or line strip, batched as 2D drawing is and copied byte for byte.
void kxDrawVertexArray(uint32_t type, const void* vertices, uint32_t count);
void kxEndVertexArray();
// Sets the declaration of vertex-array format 0-6 and binds the standard shader of the primitive
// options (kxBindPrimitiveShader) with the fog-off switch.
void kxBeginShaderPrimitive(uint32_t format, int textured, int lighting, int coordinate_mode,
                            int user_texture);
// Registers the user-format key (kxMakeUserFormatShaderOptions): its index, or -1 for a full cache.
int kxRegisterUserFormatShader(int lighting, int vertex_normal, int vertex_colour, int textured,
                               int coordinate_mode);
// Sets the current vertex-array format without applying state.
void kxSetVertexArrayFormat(uint32_t format);
// Applies the vertex-array block's alpha test alone.
void kxApplyVertexArrayAlphaTest();

// Depth-buffer value of view-space depth z under the current projection P: 1.0 when P[11] x z is
// 0, else (P[10] x z + P[14]) / (P[11] x z).
float kxProjectDepth(float z);
