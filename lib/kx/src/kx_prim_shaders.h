// The source text of the 2D primitive pixel shaders (entries "Prim2DPS", "Prim2DTexMulPS" and
// "Prim2DTexRepPS"); not part of the library's interface.
#pragma once

extern const char kxPrimitiveShaderSource[];
extern const unsigned kxPrimitiveShaderSourceLength;
