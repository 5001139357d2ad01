// Named float constants of a shader set for the managers that fill their sets by hand (the glare
// pass and the screen post effects): a name is looked up once in one half's constant table and
// given the next free slot, whose value the shader pass uploads at every draw.
#pragma once

#include "render/shader_set.h"

#include <cstdint>

enum ShaderHalf : int32_t {
    SHADER_HALF_VERTEX = 0,
    SHADER_HALF_PIXEL = 1,
};

// The slot of `name` in the half (an existing slot with the same handle is reused); -1 when the
// half has no constant table, the name is not in it or all 32 slots are taken.
int32_t ShaderSet_BindConstant(CShaderSet* set, ShaderHalf half, const char* name);
// Writes the value of a slot; nothing for a slot outside 0..31.
void ShaderSet_SetConstantValue(CShaderSet* set, ShaderHalf half, int32_t slot, float value);
// The value of a slot; 0 outside 0..31.
float ShaderSet_GetConstantValue(const CShaderSet* set, ShaderHalf half, int32_t slot);
