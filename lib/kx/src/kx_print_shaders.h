// The source text of the debug-text shaders (entries "PrintPS" and "PrintVS"); not part of the
// library's interface.
#pragma once

extern const char kxPrintShaderSource[];
extern const unsigned kxPrintShaderSourceLength;
