// Shared between the standard-shader sources: the cache state the binding reads, and views of the
// loaded model records the options and uploads read (the byte layouts of the model files, pointer
// words self-relative). Not part of the library's interface.
#pragma once

#include "kx/kx_shader.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

namespace kxshader {

// An 8-byte entry of a material, vertex-list or index-list array.
struct EntryView {
    uint32_t flags;
    Rel32<const unsigned char> record;
};

struct ColourBlockView {
    uint32_t flags; // bit 1: the specular colour is scaled by specular_scale
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
    float specular_scale;
};
static_assert(sizeof(ColourBlockView) == 76, "colour block");

struct StageView {
    uint32_t flags; // bits 0-19 one-hot kind; bit 28 second normal-map kind
    int32_t texture_index;
    int32_t coordinate_source;
    float parameter;
    uint8_t rest[48];
};
static_assert(sizeof(StageView) == 64, "texture stage");

struct MaterialView {
    uint32_t flags;
    uint32_t carried;
    Rel32<const ColourBlockView> colours;
    Rel32<const unsigned char> states;
    uint32_t texture_kinds;
    int32_t stage_count;
    Rel32<const StageView> stages;
    uint32_t user_profile; // present only with entry bit 29
};

struct VertexListView {
    uint32_t format;
    uint32_t flags2;
    uint32_t stride;
    int32_t vertex_count;
    Rel32<const unsigned char> vertices;
    int32_t palette_count;
    Rel32<const int32_t> palette;
};

struct MeshView {
    float sphere[4];
    int32_t node_index;
    int32_t matrix_index;
    int32_t material_index;
    int32_t vertex_list_index;
    int32_t index_list_index;
    uint32_t carried;
};
static_assert(sizeof(MeshView) == 40, "mesh");

struct MeshSetView {
    uint32_t flags;
    int32_t mesh_count;
    Rel32<const MeshView> meshes;
    int32_t word_count;
    Rel32<const uint32_t> words;
};
static_assert(sizeof(MeshSetView) == 20, "mesh set");

struct ObjectView {
    float sphere[4];
    int32_t material_count;
    Rel32<const EntryView> materials;
    int32_t vertex_list_count;
    Rel32<const EntryView> vertex_lists;
    int32_t index_list_count;
    Rel32<const EntryView> index_lists;
    int32_t node_count;
    uint32_t carried44;
    Rel32<const unsigned char> nodes;
    uint32_t count52;
    int32_t mesh_set_count;
    Rel32<const MeshSetView> mesh_sets;
    uint32_t count64;
    uint32_t flags;
    uint32_t revision;
    uint32_t carried76[3];
};
static_assert(sizeof(ObjectView) == 88, "object header");

constexpr uint32_t kEntryVertexList = 0x1;
constexpr uint32_t kEntryMaterial = 0x10000000;
constexpr uint32_t kEntryLongMaterial = 0x20000000;

inline const MaterialView* Material(const void* material_entry) {
    const auto* entry = static_cast<const EntryView*>(material_entry);
    if (!entry || !(entry->flags & kEntryMaterial))
        return nullptr;
    return reinterpret_cast<const MaterialView*>(entry->record.get());
}

inline const VertexListView* VertexList(const void* vertex_list_entry) {
    const auto* entry = static_cast<const EntryView*>(vertex_list_entry);
    if (!entry || !(entry->flags & kEntryVertexList))
        return nullptr;
    return reinterpret_cast<const VertexListView*>(entry->record.get());
}

// The vertex-format word of a vertex-list entry: the list's first word for a vertex list, else 0.
inline uint32_t VertexFormat(const void* vertex_list_entry) {
    const VertexListView* list = VertexList(vertex_list_entry);
    return list ? list->format : 0;
}

// The mesh a draw block names, or null when its indices lie outside the object.
const MeshView* BlockMesh(const kxDrawBlock* block);
// The flags of the block's mesh set (0 when outside the object).
uint32_t BlockMeshSetFlags(const kxDrawBlock* block);

// Cache state the binding shares.
struct Binding {
    kxStdShader* current = nullptr;         // the entry of the draw in progress
    const kxStdShader* on_device = nullptr; // the entry whose shaders kxSetStdShaders set last
    kxStdShader* mesh_entry = nullptr;      // what mesh binding left current
    kxStdShaderKey last_mesh_key{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    kxStdShaderKey fallback[2]{};
};
Binding& BindingState();
// Clears the current entry and the key bound last (entries moved or lost their objects).
void ForgetBinding();
// The created entry of the key, without the on-demand path.
kxStdShader* FindCreated(const kxStdShaderKey* key);

// The first `count` vectors of the user constant table.
const float* UserConstants();

// The lighting type of lighting-type materials (kxSetStdShaderLightingType).
int32_t LightingTypeSetting();

// Clears an entry's handles.
void ClearHandles(kxStdShader* entry);

} // namespace kxshader
