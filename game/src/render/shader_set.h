// The game's shader set: a vertex and a pixel shader with their constant tables and constant
// slots, embedded by value in every pass and manager that draws with its own shaders and handed
// whole to the rendering library's shader passes. It is the rendering library's shader block
// itself: constructed cleared, cleared and copied whole. The owner releases the shaders and
// tables when it is done (ShaderSet_Release); the set has no destructor of its own.
//
// The loaders compile a named source file of the "shader+" device into one half of a set. Main
// thread only; compiling needs a graphics context (the layer makes a private one when none is
// current).
#pragma once

#include "platform/gfx.h"
#include "zerith/ze_shader_block.h"

#include <cstdint>

using CShaderSet = ZeShaderBlock;

// Longest file name the loaders open, extension included.
constexpr int32_t SHADER_SET_MAX_FILE_NAME = 259;

// Compiles "<base>.vs" ("<base>.ps") of "shader+" at `entry` with the definitions (a list ended
// by a null name, or null) into the set's vertex (pixel) shader and constant table, replacing
// what the half held. 1 when loaded; 0 for a null argument, a name longer than 259 characters
// with its extension, a file that does not open (silently), a failed compile (the compiler's
// text and "--Error VERTEX SHADER COMPILE ---" / "--Error PIXEL SHADER COMPILE ---" are
// printed) or a failed creation ("--Error ... SHADER CREATION ---"); the half is left as it was
// then.
int ShaderSet_LoadVertexShader(CShaderSet* set, const char* base_name, const char* entry,
                               const plat::GfxMacro* defines);
int ShaderSet_LoadPixelShader(CShaderSet* set, const char* base_name, const char* entry,
                              const plat::GfxMacro* defines);
// Releases the set's shaders and tables and clears the set; nothing for null.
void ShaderSet_Release(CShaderSet* set);

// The built-in display shaders of the debug views: dispTexDepthPS shows the red channel of the
// texture on unit 0 (a depth texture's value) as grey, dispTexPCF_PS the same sampled
// projectively.
enum : int32_t {
    SHADER_DISPLAY_TEX_DEPTH = 0,
    SHADER_DISPLAY_TEX_PCF = 1,
};
// Compiles the display shader into the set's pixel shader (the vertex shader stays empty, no
// constant table is kept): 0, -1 for a null set or an unknown kind, -2 when it did not compile,
// -3 when it could not be created.
int ShaderSet_CreateDisplayShader(CShaderSet* set, int32_t kind);
