// The 2D primitive pixel shaders. One source holds every entry; the compiler defines the chosen
// entry's name as main, so each entry compiles only its own inputs.
//
// Inputs come from the device's vertex stage for pre-transformed vertices: the diffuse colour at
// location 0 and the first coordinate set at location 2. The texture is on unit 0.
#include "kx_prim_shaders.h"

const char kxPrimitiveShaderSource[] = R"(
layout(location = 0) in vec4 v_Color0;
layout(location = 0) out vec4 o_Color;

#if defined(Prim2DTexMulPS) || defined(Prim2DTexRepPS)
layout(location = 2) in vec4 v_TexCoord0;
layout(binding = 0) uniform sampler2D s_Tex;
#endif

#ifdef Prim2DPS
// The vertex colour.
void Prim2DPS() {
    o_Color = v_Color0;
}
#endif

#ifdef Prim2DTexMulPS
// The texture sample times the vertex colour, all four channels.
void Prim2DTexMulPS() {
    o_Color = texture(s_Tex, v_TexCoord0.xy) * v_Color0;
}
#endif

#ifdef Prim2DTexRepPS
// The texture sample alone; the vertex colour is ignored.
void Prim2DTexRepPS() {
    o_Color = texture(s_Tex, v_TexCoord0.xy);
}
#endif
)";

const unsigned kxPrimitiveShaderSourceLength = sizeof(kxPrimitiveShaderSource) - 1;
