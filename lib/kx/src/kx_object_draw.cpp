// Object drawing: the mesh walk, strip drawing, the vertex layout of a mesh and the draw statistics.
#include "kx/kx_draw.h"

#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "kx_object_draw_internal.h"
#include "kx_object_internal.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_debug_draw.h"

#include <cstring>
#include <vector>

namespace {

// The one block shared by all draws and passed to the callbacks. A draw started from inside a
// callback overwrites the fields of the draw that is still running.
kxDrawBlock g_block{};

using DebugMode = void (*)(const kxEntry*, const kxEntry*, kxDrawBlock*, int32_t);
// Indexed by the mode number minus one, because mode 0 is the normal path. A new mode needs its
// entry at the matching position.
const DebugMode kDebugModes[7] = {kxDrawMeshWireframe, kxDrawMeshByStageCount, kxDrawMeshStrips,
                                  kxDrawMeshByMesh,    kxDrawMeshByMaterial,   kxDrawMeshBySkinning,
                                  kxDrawMeshByShader};

// Turns the "all" mask into the bits SetSelected tests: 0x7 for the kinds and 0x300 for the
// passes. Any other mask is used unchanged and must bring bits from both groups to select
// something.
uint32_t ObjectMask(uint32_t type_mask) {
    return type_mask == KX_TYPE_MASK_ALL ? 0x307u : type_mask;
}

// A set needs a match in both groups. Flags 0x101 pass with mask 0x307, but not with mask 0x001,
// which has no pass bit, nor with 0x202, which shares no bit with them.
bool SetSelected(const kxMeshSet& set, uint32_t kind_mask, uint32_t pass_mask) {
    return (set.flags & kind_mask & 0x7u) != 0 && (set.flags & pass_mask & 0x300u) != 0;
}

// Only bit 0 of a node's word hides it. A mesh without a node, with a negative index, is visible,
// as is everything when no flags are given.
bool Hidden(const uint32_t* hide_flags, int32_t node) {
    return hide_flags != nullptr && node >= 0 && (hide_flags[node] & 1u) != 0;
}

// A negative or too large index means "no entry" and gives null, so callers can pass the indices
// of a mesh unchecked.
const kxEntry* EntryAt(const Rel32<kxEntry>& array, int32_t count, int32_t index) {
    const kxEntry* entries = array.get();
    return (entries != nullptr && index >= 0 && index < count) ? &entries[index] : nullptr;
}

void UnbindShaders() {
    plat::GfxDevice* device = kxGetDevice();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

// Draws the block's mesh once it passed its material callback: the element lines, a debug
// colouring mode, or the normal path.
void DrawBlockMesh(kxDrawBlock* block, const kxEntry* index_list_entry, int32_t pass) {
    // Read from the block and not from the mesh, so a vertex list that the material callback put
    // into the block is the one drawn. The index list is fixed before the callback runs.
    const kxEntry* vertex_list_entry = block->vertex_list_entry;
    if (vertex_list_entry == nullptr || !(vertex_list_entry->flags & KX_ENTRY_LIST)) {
        return;
    }
    const uint32_t low = block->draw_flags_low;
    // Element lines take precedence over a debug mode when both are set in the flags.
    if (low & KX_DRAW_ELEMENTS_MASK) {
        kxDrawMeshElements(vertex_list_entry, index_list_entry, block, pass);
        return;
    }
    const uint32_t mode = (low & KX_DRAW_MODE_MASK) >> KX_DRAW_MODE_SHIFT;
    if (mode != 0) {
        kDebugModes[mode - 1](vertex_list_entry, index_list_entry, block, pass);
        return;
    }
    // The format has to come before the shader: for a list without a declaration this call unbinds
    // both shaders, which would undo a shader bound earlier.
    kxSetMeshVertexFormat(vertex_list_entry);
    kxBindMeshShader(block, pass);
    kxDrawStrips(vertex_list_entry, index_list_entry);
}

// One mesh of one instance, with its repeats.
void DrawMesh(const kxdraw::DrawCall& call, const kxdraw::Instance& instance, int32_t set_index,
              int32_t mesh_index, const kxMesh& mesh) {
    const kxObject* object = call.object;
    // The instance's own vertex lists come first, then those of the call, then the object's. A
    // replacement array is indexed with the mesh's list number and checked against the object's
    // count, so it must have at least that many entries.
    const kxEntry* vertex_lists = instance.vertex_lists ? instance.vertex_lists
                                  : call.vertex_lists   ? call.vertex_lists
                                                        : object->vertex_lists.get();
    kxDrawBlock* block = &g_block;
    // The block is filled completely before the first callback, but not again between repeats.
    // Changes a callback makes to these fields therefore last for the remaining rounds of this
    // mesh.
    block->material_index = mesh.material;
    block->vertex_list_index = mesh.vertex_list;
    block->node_index = mesh.node;
    block->mesh_index = mesh_index;
    block->mesh_set_index = set_index;
    block->material_entry = EntryAt(object->materials, object->material_count, mesh.material);
    block->vertex_list_entry =
        (vertex_lists != nullptr && mesh.vertex_list >= 0 && mesh.vertex_list < object->vertex_list_count)
            ? &vertex_lists[mesh.vertex_list]
            : nullptr;
    block->matrices = instance.matrices;
    block->hide_flags = instance.hide_flags;
    block->pass = 0;
    block->repeat = 0;
    const kxEntry* index_list_entry = EntryAt(object->index_lists, object->index_list_count, mesh.index_list);
    // Tells the shader binding and the debug drawing which kind of matrices is in use: 1 for a
    // single model matrix, 0 for node matrices.
    const int32_t binding_pass = call.single_matrix ? 1 : 0;

    // The body runs once, and again for as long as a callback leaves `repeat` nonzero. This loop
    // neither clears `repeat` nor advances `pass`; that is up to the callbacks.
    do {
        if (call.single_matrix) {
            kxSetModelMatrices(instance.matrices, 0);
        } else {
            kxSetMeshMatrices(block, 0);
            kxSetBonePalette(block, 0);
        }
        // A result of 0 refuses the mesh. The post-draw callback still runs, so the two callbacks
        // stay paired in either case.
        if (kxCallMaterialCallback(block) == 0) {
            kxCallPostDrawCallback(block);
            if (call.leave_on_refusal) {
                // Ends the repeats of this mesh for this instance only; the walk in DrawMeshes
                // goes on with the next one.
                return;
            }
            // In a do-while loop this jumps to the condition, so a refused round can still be
            // followed by another if `repeat` is set.
            continue;
        }
        DrawBlockMesh(block, index_list_entry, binding_pass);
        kxCallPostDrawCallback(block);
        // Updated only for rounds that were not refused, and from the block, so that a replacement
        // made by the callback is what the next mesh is compared with.
        block->previous_material_index = block->material_index;
        block->previous_vertex_list_index = block->vertex_list_index;
    } while (block->repeat != 0);
}

// The same mask serves for kinds and passes here, while the block receives the caller's type mask
// unconverted.
void DrawCallWith(const kxObject* object, const kxdraw::Instance* instances, int32_t count,
                  uint32_t type_mask, uint32_t low, uint32_t high, bool single_matrix,
                  bool leave_on_refusal) {
    kxdraw::DrawCall call{};
    call.object = object;
    call.kind_mask = ObjectMask(type_mask);
    call.pass_mask = ObjectMask(type_mask);
    call.type_mask = type_mask;
    call.draw_flags_low = low;
    call.draw_flags_high = high;
    call.single_matrix = single_matrix;
    call.leave_on_refusal = leave_on_refusal;
    call.instances = instances;
    call.instance_count = count;
    kxdraw::DrawMeshes(call);
}

// Gathers the usable instances into one array, so that a single walk can draw them all. Each
// instance keeps the hide flags of its original index, even when earlier ones were skipped.
void DrawMany(const kxObject* object, const float* const* matrices, const uint32_t* const* hide_flags,
              uint32_t type_mask, uint32_t low, uint32_t high, int32_t count, bool single_matrix) {
    if (matrices == nullptr || count <= 0) {
        return;
    }
    std::vector<kxdraw::Instance> instances;
    instances.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // A single-matrix instance without its matrix is skipped too.
        if (matrices[i] != nullptr) {
            instances.push_back({matrices[i], hide_flags ? hide_flags[i] : nullptr, nullptr});
        }
    }
    // If all were skipped the count is 0, and DrawMeshes returns before it looks at the array.
    DrawCallWith(object, instances.data(), int32_t(instances.size()), type_mask, low, high, single_matrix,
                 false);
}

} // namespace

// ---- the mesh walk --------------------------------------------------------------------------

namespace kxdraw {

// Walks sets, then meshes, then instances, so all instances of one mesh are drawn before the next
// mesh starts. With two meshes and three instances the order is mesh 0 for instances 0, 1, 2, then
// mesh 1 for 0, 1, 2.
void DrawMeshes(const DrawCall& call) {
    const kxObject* object = call.object;
    // The instance count has to be tested here because the first instance is read below without a
    // further check.
    if ((call.draw_flags_low & KX_DRAW_NOTHING) || object == nullptr || object->mesh_set_count <= 0 ||
        call.instance_count <= 0) {
        return;
    }
    const kxMeshSet* sets = object->mesh_sets.get();
    if (sets == nullptr) {
        return;
    }
    kxDrawBlock* block = &g_block;
    block->object = object;
    block->matrices = call.instances[0].matrices;
    block->hide_flags = call.instances[0].hide_flags;
    block->type_mask = call.type_mask;
    block->draw_flags_low = call.draw_flags_low;
    block->draw_flags_high = call.draw_flags_high;
    // No valid index equals -1, so the first mesh of a walk is not mistaken for a continuation of
    // the previous draw's material or vertex list.
    block->previous_material_index = -1;
    block->previous_vertex_list_index = -1;
    // Single-matrix draws have no node matrices for a palette to read.
    kxSetPaletteSource(call.single_matrix ? nullptr : block->matrices);

    for (int32_t s = 0; s < object->mesh_set_count; ++s) {
        const kxMeshSet& set = sets[s];
        const kxMesh* meshes = set.meshes.get();
        if (!SetSelected(set, call.kind_mask, call.pass_mask) || meshes == nullptr) {
            continue;
        }
        for (int32_t m = 0; m < set.mesh_count; ++m) {
            const kxMesh& mesh = meshes[m];
            for (int32_t i = 0; i < call.instance_count; ++i) {
                const Instance& instance = call.instances[i];
                // Tested for each instance separately: a node hidden in one instance does not hide
                // it in the others.
                if (Hidden(instance.hide_flags, mesh.node)) {
                    continue;
                }
                // With several instances the palette has to follow the one being drawn. For a
                // single instance the source set before the loop remains right, and single-matrix
                // draws keep it null.
                if (!call.single_matrix && call.instance_count > 1) {
                    kxSetPaletteSource(instance.matrices);
                }
                DrawMesh(call, instance, s, m, mesh);
            }
        }
    }
}

} // namespace kxdraw

// ---- entry points ---------------------------------------------------------------------------

kxDrawBlock* kxGetDrawBlock() {
    return &g_block;
}

// Draws one instance with node matrices. A mesh refused by its material callback is not repeated,
// unlike in the single-matrix and multi-instance calls.
void kxDrawObjectWords(const kxObject* object, const float* matrices, const uint32_t* hide_flags,
                       uint32_t type_mask, uint32_t draw_flags_low, uint32_t draw_flags_high) {
    const kxdraw::Instance instance{matrices, hide_flags, nullptr};
    DrawCallWith(object, &instance, 1, type_mask, draw_flags_low, draw_flags_high, false, true);
}

void kxDrawObject(const kxObject* object, const float* matrices, const uint32_t* hide_flags,
                  uint32_t type_mask, uint64_t draw_flags) {
    // The flags are split into two words: 0x0000000200000001 becomes low 1 and high 2.
    kxDrawObjectWords(object, matrices, hide_flags, type_mask, uint32_t(draw_flags),
                      uint32_t(draw_flags >> 32));
}

void kxDrawObjectEx(const kxObject* object, const float* matrices, const uint32_t* hide_flags,
                    uint32_t type_mask, uint64_t draw_flags) {
    kxDrawObject(object, matrices, hide_flags, type_mask, draw_flags);
}

// One model matrix serves for all meshes. The hide flags still work by node, but no bone palette
// is set.
void kxDrawObjectSingleMatrix(const kxObject* object, const float* model_matrix, const uint32_t* hide_flags,
                              uint32_t type_mask, uint32_t draw_flags_low, uint32_t draw_flags_high) {
    const kxdraw::Instance instance{model_matrix, hide_flags, nullptr};
    DrawCallWith(object, &instance, 1, type_mask, draw_flags_low, draw_flags_high, true, false);
}

void kxDrawObjectMulti(const kxObject* object, const float* const* matrices,
                       const uint32_t* const* hide_flags, uint32_t type_mask, uint32_t draw_flags_low,
                       uint32_t draw_flags_high, int32_t count) {
    DrawMany(object, matrices, hide_flags, type_mask, draw_flags_low, draw_flags_high, count, false);
}

void kxDrawObjectMultiSingleMatrix(const kxObject* object, const float* const* model_matrices,
                                   const uint32_t* const* hide_flags, uint32_t type_mask,
                                   uint32_t draw_flags_low, uint32_t draw_flags_high, int32_t count) {
    DrawMany(object, model_matrices, hide_flags, type_mask, draw_flags_low, draw_flags_high, count, true);
}

// Draws from the buffers already made for the lists, with whatever declaration and shaders are
// bound, and does nothing if either buffer is absent.
void kxDrawStrips(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry) {
    const kxVertexList* vertices = vertex_list_entry ? kxEntryVertexList(vertex_list_entry) : nullptr;
    const kxIndexList* indices = index_list_entry ? kxEntryIndexList(index_list_entry) : nullptr;
    plat::GfxVertexBuffer* vertex_buffer = kxGetVertexListBuffer(vertices);
    plat::GfxIndexBuffer* index_buffer = kxGetIndexListBuffer(indices);
    const uint16_t* lengths = indices ? indices->strip_lengths.get() : nullptr;
    // A null list yields a null buffer, so `indices` is not dereferenced in the last test unless
    // it exists. An absent length array is accepted when there are no strips.
    if (vertex_buffer == nullptr || index_buffer == nullptr ||
        (lengths == nullptr && indices->strip_count > 0)) {
        return;
    }
    plat::GfxDevice* device = kxGetDevice();
    device->SetStreamSource(0, vertex_buffer, 0, uint32_t(vertices->stride));
    device->SetIndices(index_buffer);
    uint32_t start = 0;
    for (int32_t i = 0; i < indices->strip_count; ++i) {
        const uint32_t length = lengths[i];
        // The primitive count of a strip is its length - 2: shorter strips draw nothing.
        if (length >= 3) {
            device->DrawIndexedPrimitive(plat::kGfxPtTriangleStrip, 0, 0, uint32_t(vertices->vertex_count),
                                         start, length - 2);
        }
        // Advances for skipped strips too, since their indices still take up room in the buffer.
        // Lengths 5, 2 and 4 draw 3 triangles from index 0, nothing from index 5, and 2 triangles
        // from index 7.
        start += length;
    }
    // Leaves the index buffer and stream 0 unbound, so the device is not left pointing at buffers
    // that may be released later.
    device->SetIndices(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
}

// Reduces the formats of the four streams to a normal flag, a colour flag and a texture class from
// 0 to 2, then looks up the result. Format 2 in stream 1 and 32 in stream 2 give normal with class
// 1, so 6.
uint32_t kxChooseStreamUserFormat(const kxMultiStreamList* list) {
    bool normal = false;
    bool colour = false;
    int texture_class = 0;
    // Keeps the highest class seen. Format 96 in stream 1 followed by 32 in stream 2 stays at
    // class 2, so the order of the streams does not matter.
    auto raise = [&texture_class](int value) {
        texture_class = value > texture_class ? value : texture_class;
    };
    const uint32_t s0 = list->streams[0].format;
    if (s0 == 3 || s0 == 1027 || s0 == 4099) {
        normal = true;
    }
    // The accepted values differ from stream to stream, so these switches cannot be merged into
    // one loop. An unlisted format contributes nothing.
    switch (list->streams[1].format) {
    case 2:
        normal = true;
        break;
    case 8:
        colour = true;
        break;
    case 32:
        raise(1);
        break;
    case 96:
        raise(2);
        break;
    default:
        break;
    }
    switch (list->streams[2].format) {
    case 8:
        colour = true;
        break;
    case 32:
        raise(1);
        break;
    case 64:
    case 96:
        raise(2);
        break;
    default:
        break;
    }
    switch (list->streams[3].format) {
    case 32:
    case 64:
        raise(1);
        break;
    case 96:
        raise(2);
        break;
    default:
        break;
    }
    static const uint32_t kWithNormal[3] = {5, 6, 10};
    static const uint32_t kWithColour[3] = {3, 4, 9};
    static const uint32_t kPlain[3] = {2, 7, 8};
    // The normal wins over the colour: with both present and class 0 the result is 5, not 3.
    if (normal) {
        return kWithNormal[texture_class];
    }
    return colour ? kWithColour[texture_class] : kPlain[texture_class];
}

// Prepares the vertex declaration for the entry. Shaders stay bound only if a list has its own
// declaration; the other handled cases unbind them, so a shader must be bound after this call.
void kxSetMeshVertexFormat(const kxEntry* vertex_list_entry) {
    if (vertex_list_entry == nullptr) {
        return;
    }
    const kxVertexEntryKind kind = kxGetVertexEntryKind(vertex_list_entry->flags);
    if (kind == kxVertexEntryKind::kList) {
        plat::GfxVertexDeclaration* declaration =
            kxGetVertexListDeclaration(static_cast<const kxVertexList*>(vertex_list_entry->record.get()));
        // A null record ends up here as well, because the lookup returns null for a null list.
        if (declaration != nullptr) {
            kxSetVertexDeclaration(declaration);
            return;
        }
        kxSetVertexDeclaration(nullptr);
        UnbindShaders();
        return;
    }
    if (kind == kxVertexEntryKind::kMultiStream) {
        const kxMultiStreamList* list =
            static_cast<const kxMultiStreamList*>(vertex_list_entry->record.get());
        if (list != nullptr) {
            kxSetPrimitiveDeclaration(kxChooseStreamUserFormat(list));
        }
        UnbindShaders();
    }
}

// Counts the sets that a mask selects. The "all" mask skips the flag test, so it also counts sets
// that have no kind or pass bit, which DrawMeshes would pass over.
int32_t kxCountMeshSets(const kxObject* object, uint32_t type_mask) {
    const kxMeshSet* sets = object ? object->mesh_sets.get() : nullptr;
    if (sets == nullptr) {
        return 0;
    }
    if (type_mask == KX_TYPE_MASK_ALL) {
        return object->mesh_set_count > 0 ? object->mesh_set_count : 0;
    }
    int32_t count = 0;
    for (int32_t s = 0; s < object->mesh_set_count; ++s) {
        count += SetSelected(sets[s], type_mask, type_mask) ? 1 : 0;
    }
    return count;
}

// ---- statistics -----------------------------------------------------------------------------

void kxClearObjectStats(kxDrawStats* stats) {
    std::memset(stats, 0, sizeof *stats);
}

// Adds to both records without clearing them, so several objects can be summed after one
// kxClearObjectStats. `totals` ignores the hide flags, while `drawn` estimates the work for
// visible meshes; either may be null.
void kxCountObjectStats(kxDrawStats* totals, kxDrawStats* drawn, const kxObject* object,
                        const uint32_t* hide_flags, uint32_t type_mask) {
    if (object == nullptr) {
        return;
    }
    const bool every_set = type_mask == KX_TYPE_MASK_ALL;
    if (totals != nullptr) {
        // These object-wide figures are added whatever the type mask; the mask affects only the
        // sets and meshes below.
        totals->objects += 1;
        totals->nodes += object->node_count;
        totals->matrices += object->stat_word52;
        totals->materials += object->material_count;
        totals->stages += object->stat_word64;
    }
    if (drawn != nullptr) {
        int32_t visible_nodes = object->node_count;
        if (hide_flags != nullptr) {
            for (int32_t n = 0; n < object->node_count; ++n) {
                // Subtracts bit 0 of each node's word: 10 nodes with 3 hidden add 7.
                visible_nodes -= int32_t(hide_flags[n] & 1u);
            }
        }
        drawn->nodes += visible_nodes;
    }
    const kxMeshSet* sets = object->mesh_sets.get();
    bool any_strips = false;
    for (int32_t s = 0; sets != nullptr && s < object->mesh_set_count; ++s) {
        const kxMeshSet& set = sets[s];
        if (!every_set && !SetSelected(set, type_mask, type_mask)) {
            continue;
        }
        const kxMesh* meshes = set.meshes.get();
        if (totals != nullptr) {
            totals->mesh_sets += 1;
        }
        bool set_drawn = false;
        // Starts afresh for each set, so the first visible mesh of a set counts its material again
        // even if the previous set ended with the same one.
        bool have_previous = false;
        int32_t previous_matrix = 0;
        int32_t previous_material = 0;
        bool previous_skinned = false;
        for (int32_t m = 0; meshes != nullptr && m < set.mesh_count; ++m) {
            const kxMesh& mesh = meshes[m];
            const kxEntry* index_entry =
                EntryAt(object->index_lists, object->index_list_count, mesh.index_list);
            const kxIndexList* strips = index_entry ? kxEntryIndexList(index_entry) : nullptr;
            if (totals != nullptr) {
                totals->meshes += 1;
                if (strips != nullptr) {
                    totals->indices += strips->index_count;
                    totals->strips += strips->strip_count;
                }
            }
            // Hidden meshes leave before the previous values are updated, so two visible meshes
            // with a hidden one between them are compared directly.
            if (drawn == nullptr || Hidden(hide_flags, mesh.node)) {
                continue;
            }
            set_drawn = true;
            drawn->meshes += 1;
            const kxEntry* vertex_entry =
                EntryAt(object->vertex_lists, object->vertex_list_count, mesh.vertex_list);
            const kxVertexList* list = vertex_entry ? kxEntryVertexList(vertex_entry) : nullptr;
            const bool skinned = list != nullptr && (list->format & KX_VF_SKIN_MASK) != 0;
            // Matrix loads: a skinned list loads its palette, any other mesh one matrix when it
            // changes (or follows a skinned mesh).
            int32_t loads = 0;
            if (skinned) {
                // The whole palette is counted for each skinned mesh, even if the one before used
                // the same list.
                loads = list->palette_count;
            } else if (!have_previous || mesh.matrix_index != previous_matrix || previous_skinned) {
                // Unskinned meshes with matrices 4, 4 and 7 count 1, 0 and 1, so 2 loads.
                loads = 1;
            }
            drawn->matrices += loads;
            // Counts changes, not distinct materials: the sequence A, A, B, A adds 3. The stages
            // are added only if the index leads to a material record.
            if (!have_previous || mesh.material != previous_material) {
                drawn->materials += 1;
                const kxEntry* material_entry =
                    EntryAt(object->materials, object->material_count, mesh.material);
                const kxMaterial* material = material_entry ? kxEntryMaterial(material_entry) : nullptr;
                if (material != nullptr) {
                    drawn->stages += material->stage_count;
                }
            }
            if (strips != nullptr) {
                drawn->indices += strips->index_count;
                drawn->strips += strips->strip_count;
                any_strips = true;
            }
            have_previous = true;
            previous_matrix = mesh.matrix_index;
            previous_material = mesh.material;
            previous_skinned = skinned;
        }
        if (drawn != nullptr && set_drawn) {
            drawn->mesh_sets += 1;
        }
    }
    // The object counts as drawn only if at least one visible mesh had an index list, whereas
    // `totals` counts it regardless.
    if (drawn != nullptr && any_strips) {
        drawn->objects += 1;
    }
}
