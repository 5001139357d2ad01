// The game's shader set: a vertex and a pixel shader with their constant tables and constant
// slots, embedded by value in every pass and manager that draws with its own shaders and handed
// whole to the rendering library's shader passes. It is the rendering library's shader block
// itself: constructed cleared, cleared and copied whole. The owner releases the shaders and
// tables when it is done; the set has no destructor of its own.
#pragma once

#include "zerith/ze_shader_block.h"

using CShaderSet = ZeShaderBlock;
