// The debug-text shaders. One source holds both entries; the compiler defines the chosen entry's
// name as main. Only "PrintPS" is compiled: the printer draws pre-transformed vertices through
// the device's own vertex stage, which hands the diffuse colour to location 0 and the first
// coordinate set to location 2. "PrintVS" is the matching pass-through for a caller that wants a
// vertex stage of its own. The glyph sheet is on unit 0.
#include "kx_print_shaders.h"

const char kxPrintShaderSource[] = R"(
#ifdef PrintVS
layout(location = 0) in vec4 a_Position;
layout(location = 4) in vec4 a_Color0;
layout(location = 8) in vec4 a_TexCoord0;
layout(location = 0) out vec4 v_Color0;
layout(location = 2) out vec4 v_TexCoord0;

// Position, colour and coordinates as they come.
void PrintVS() {
    gl_Position = a_Position;
    v_Color0 = a_Color0;
    v_TexCoord0 = a_TexCoord0;
}
#endif

#ifdef PrintPS
layout(location = 0) in vec4 v_Color0;
layout(location = 2) in vec4 v_TexCoord0;
layout(location = 0) out vec4 o_Color;
layout(binding = 0) uniform sampler2D s_PrintTex;

// The glyph sample times the vertex colour.
void PrintPS() {
    o_Color = texture(s_PrintTex, v_TexCoord0.xy) * v_Color0;
}
#endif
)";

const unsigned kxPrintShaderSourceLength = sizeof(kxPrintShaderSource) - 1;
