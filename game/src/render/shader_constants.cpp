/*
 * Ties constant names to slots of a shader set: the slot that ShaderSet_BindConstant answers
 * indexes the handle and value arrays of one half, so later set and get calls must pass the same
 * half.
 */
#include "render/shader_constants.h"

int32_t ShaderSet_BindConstant(CShaderSet* set, ShaderHalf half, const char* name) {
    if (set == nullptr || name == nullptr) {
        return -1;
    }
    plat::GfxConstantTable* table = half == SHADER_HALF_PIXEL ? set->pixel_constants : set->vertex_constants;
    plat::GfxHandle* handles = half == SHADER_HALF_PIXEL ? set->pixel_handles : set->vertex_handles;
    if (table == nullptr) {
        return -1;
    }
    const plat::GfxHandle handle = table->GetConstantByName(nullptr, name);
    if (handle == nullptr) {
        return -1;
    }
    for (int32_t slot = 0; slot < kZeShaderBlockConstants; ++slot) {
        if (handles[slot] == handle) {
            return slot;
        }
        // Slots fill from 0 upwards, so the first null handle means the name is not bound yet and
        // the slot is free. With slots 0 and 1 taken, a new name gets 2.
        if (handles[slot] == nullptr) {
            handles[slot] = handle;
            return slot;
        }
    }
    return -1;
}

void ShaderSet_SetConstantValue(CShaderSet* set, ShaderHalf half, int32_t slot, float value) {
    if (set == nullptr || slot < 0 || slot >= kZeShaderBlockConstants) {
        return;
    }
    (half == SHADER_HALF_PIXEL ? set->pixel_values : set->vertex_values)[slot] = value;
}

float ShaderSet_GetConstantValue(const CShaderSet* set, ShaderHalf half, int32_t slot) {
    if (set == nullptr || slot < 0 || slot >= kZeShaderBlockConstants) {
        return 0.0f;
    }
    return (half == SHADER_HALF_PIXEL ? set->pixel_values : set->vertex_values)[slot];
}
