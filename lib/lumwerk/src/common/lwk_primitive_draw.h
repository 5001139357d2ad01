// Drawing steps shared by the dynamic and the static primitives. Internal to the primitives.
#pragma once

#include "common/lwk_device.h"

#include <cstdint>

class LwTextureList;
class LwkMaterial;
class LwkTextureState;

// Device states of a primitive in the order the device receives them.
struct _lwkPrimitiveStates {
    int blendMode;
    int zWrite;
    int zTest;
    int zFunc;
    int alphaTest;
    const int* separateAlpha; // enable, source, destination, operation
};
void _lwkApplyPrimitiveStates(LwkDirectXDevice* device, const _lwkPrimitiveStates& states);

// Binds stage 0-2 from its list when the list holds a first texture (with the default texture
// state when `state` is null); otherwise, with
// `stateOnly`, a state whose first word is not 0 is applied by an empty list; otherwise the
// stage's texture is cleared.
void _lwkApplyPrimitiveStage(uint32_t stage, LwTextureList* list, LwkTextureState* state, bool stateOnly);

// Sets the material's emissive colour and marks it set in `options` (LWK_PRIM_EMISSIVE).
void _lwkSetPrimitiveEmissive(LwkMaterial& material, uint32_t& options, float r, float g, float b, float a);

// Sets the material's specular colour and power and marks them set in `options`
// (LWK_PRIM_SPECULAR).
void _lwkSetPrimitiveSpecular(LwkMaterial& material, uint32_t& options, float r, float g, float b, float a,
                              float power);

// out = a x b for row vectors (a acts first); null factors are the identity. out may not alias.
void _lwkMatrixMultiply(float* out, const float* a, const float* b);

// Draws list.first to list.end - 1 without a hook: kinds 0 and 1 through the model library's
// vertex arrays, the other kinds through the device layer's DrawList. World = `world` (null:
// identity) x the environment's world matrix, view identity; the projection is the model
// library's current one, or the device layer's screen matrix with `screen`. The device's and
// the model library's transforms are restored afterwards.
void _lwkDrawPrimitiveList(LwkDirectXDevice* device, const LwkVertexList& list, uint32_t format, uint8_t kind,
                           const float* world, bool screen, uint8_t reservedByte);
