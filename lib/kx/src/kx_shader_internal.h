// Shared between the standard-shader sources: the cache state the binding reads and small readers
// of the loaded model records. Not part of the library's interface.
#pragma once

#include "kx/kx_object.h"
#include "kx/kx_shader.h"

#include <cstdint>

namespace kxshader {

inline const kxMaterial* Material(const kxEntry* material_entry) {
    return material_entry ? kxEntryMaterial(material_entry) : nullptr;
}

inline const kxVertexList* VertexList(const kxEntry* vertex_list_entry) {
    return vertex_list_entry ? kxEntryVertexList(vertex_list_entry) : nullptr;
}

// The vertex-format word of a vertex-list entry: the list's first word for a vertex list, else 0.
inline uint32_t VertexFormat(const kxEntry* vertex_list_entry) {
    const kxVertexList* list = VertexList(vertex_list_entry);
    return list ? list->format : 0;
}

// The mesh a draw block names, or null when its indices lie outside the object.
const kxMesh* BlockMesh(const kxDrawBlock* block);
// The flags of the block's mesh set (0 when outside the object).
uint32_t BlockMeshSetFlags(const kxDrawBlock* block);

// Cache state the binding shares.
struct Binding {
    kxStdShader* current = nullptr;    // the entry of the draw in progress
    kxStdShader* mesh_entry = nullptr; // what mesh binding left current
    kxStdShaderKey last_mesh_key{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    kxStdShaderKey fallback[2]{};
};
Binding& BindingState();
// Clears the current entry and the key bound last (entries moved or lost their objects).
void ForgetBinding();
// The created entry of the key, without the on-demand path.
kxStdShader* FindCreated(const kxStdShaderKey* key);

// The user constant table: 256 vectors of four floats.
const float* UserConstants();

// The lighting type of lighting-type materials (kxSetStdShaderLightingType).
int32_t LightingTypeSetting();

// Clears an entry's handles.
void ClearHandles(kxStdShader* entry);

} // namespace kxshader
