// The shader block of the shader passes (ze_shader_pass.h): a vertex and a pixel shader, their
// constant tables and up to 32 float constants each, which draw mode 21 binds and uploads.
#pragma once

#include "platform/gfx.h"

#include <cstdint>
#include <type_traits>

constexpr int kZeShaderBlockConstants = 32;

// The shader block: a vertex and a pixel shader, their constant tables and up to 32 float
// constants each. Slot i of the values belongs to handle i; a null handle marks a constant that is
// not set. The record is plain data: constructed cleared, cleared and copied whole (Clear, copy
// assignment). The drawer neither owns nor releases the shaders and tables; whoever filled the
// block releases them.
struct ZeShaderBlock {
    plat::GfxVertexShader* vertex_shader = nullptr;
    plat::GfxPixelShader* pixel_shader = nullptr;
    plat::GfxConstantTable* vertex_constants = nullptr;
    plat::GfxConstantTable* pixel_constants = nullptr;
    plat::GfxHandle vertex_handles[kZeShaderBlockConstants] = {};
    uint32_t vertex_spare[kZeShaderBlockConstants] = {}; // not read by the drawer
    float vertex_values[kZeShaderBlockConstants] = {};
    plat::GfxHandle pixel_handles[kZeShaderBlockConstants] = {};
    uint32_t pixel_spare[kZeShaderBlockConstants] = {}; // not read by the drawer
    float pixel_values[kZeShaderBlockConstants] = {};

    void Clear() { *this = ZeShaderBlock(); }
};
static_assert(std::is_trivially_copyable<ZeShaderBlock>::value, "the block is copied whole");
