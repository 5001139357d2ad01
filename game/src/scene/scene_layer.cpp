/*
 * Reads and writes the render attribute of a layer, and selects the layer that drawing uses.
 * Setters go through WritableAttr, which detaches the record before a field changes; getters go
 * through ReadAttr, which does not detach, so a query leaves sharing as it was. Both helpers turn
 * a null layer into a null record, which the callers test once.
 */
#include "scene/scene_layer.h"

#include "common/lwk_env.h"
#include "zerith/ze_env.h"

namespace {

ZeRenderAttr* WritableAttr(ZeEnv* env) { return env ? env->DetachAttr() : nullptr; }
const ZeRenderAttr* ReadAttr(ZeEnv* env) { return env ? env->GetAttr() : nullptr; }

}  // namespace

int SceneSetCurrentLayer(ZeEnv* env) {
    ZeSetCurrentEnv(env);
    if (env) {
        // Without a framework environment the previous one stays current, as it does for a null
        // layer.
        if (LwkEnv* lwk = env->GetLwkEnv()) {
            LwkSetEnv(lwk);
        }
    }
    return 1;
}

void SceneLayerSetColour(ZeEnv* env, float r, float g, float b, float a) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->colour_r = r;
        attr->colour_g = g;
        attr->colour_b = b;
        attr->alpha = a;
    }
}

void SceneLayerSetRed(ZeEnv* env, float r) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->colour_r = r;
    }
}

void SceneLayerSetGreen(ZeEnv* env, float g) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->colour_g = g;
    }
}

void SceneLayerSetBlue(ZeEnv* env, float b) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->colour_b = b;
    }
}

void SceneLayerSetAlpha(ZeEnv* env, float a) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->alpha = a;
    }
}

void SceneLayerSetPriority(ZeEnv* env, int16_t priority) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->priority = priority;
    }
}

void SceneLayerSetMode(ZeEnv* env, uint8_t mode) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->shading_mode = mode;
    }
}

void SceneLayerSetDrawWords(ZeEnv* env, ZeMeshCallback material, ZeMeshCallback rejected, float value) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->material_callback = material;
        attr->rejected_mesh_callback = rejected;
        attr->mipmap_bias = value;
    }
}

// Bits in both masks end up set. With flags 0x06, keep 0xFFFFFFFD and set 0x08, the result is 0x04
// | 0x08 = 0x0C.
void SceneLayerModifyFlags(ZeEnv* env, uint32_t keep, uint32_t set) {
    if (ZeRenderAttr* attr = WritableAttr(env)) {
        attr->ModifyFlags(keep, set);
    }
}

void SceneLayerSetShaderConst(ZeEnv* env, int32_t n, float x, float y, float z, float w) {
    // Negative indices are refused too; a count of 4 admits 0 to 3.
    if (!env || n < 0 || n >= env->GetShaderConstCount()) {
        return;
    }
    // Called for its effect only; the constants are detached separately and may come back null.
    WritableAttr(env);
    ZeVector* consts = env->DetachShaderConsts();
    if (consts) {
        consts[n] = ZeVector{x, y, z, w};
    }
}

// Every non-null output is written, so callers need no defaults, but an alpha of 0 can mean either
// a stored 0 or no attribute.
void SceneLayerGetColour(ZeEnv* env, float* r, float* g, float* b, float* a) {
    const ZeRenderAttr* attr = ReadAttr(env);
    if (r) *r = attr ? attr->colour_r : 0.0f;
    if (g) *g = attr ? attr->colour_g : 0.0f;
    if (b) *b = attr ? attr->colour_b : 0.0f;
    if (a) *a = attr ? attr->alpha : 0.0f;
}

float SceneLayerGetAlpha(ZeEnv* env) {
    const ZeRenderAttr* attr = ReadAttr(env);
    return attr ? attr->alpha : 0.0f;
}

int16_t SceneLayerGetPriority(ZeEnv* env) {
    const ZeRenderAttr* attr = ReadAttr(env);
    return attr ? attr->priority : 0;
}

uint8_t SceneLayerGetMode(ZeEnv* env) {
    const ZeRenderAttr* attr = ReadAttr(env);
    return attr ? attr->shading_mode : 0;
}

uint32_t SceneLayerGetFlags(ZeEnv* env) {
    const ZeRenderAttr* attr = ReadAttr(env);
    return attr ? attr->flags : 0;
}

// Outputs are optional here as well; without an attribute the callbacks read null and the value 0.
void SceneLayerGetDrawWords(ZeEnv* env, ZeMeshCallback* material, ZeMeshCallback* rejected, float* value) {
    const ZeRenderAttr* attr = ReadAttr(env);
    if (material) *material = attr ? attr->material_callback : nullptr;
    if (rejected) *rejected = attr ? attr->rejected_mesh_callback : nullptr;
    if (value) *value = attr ? attr->mipmap_bias : 0.0f;
}
