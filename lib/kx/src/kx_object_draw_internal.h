// Object drawing: the mesh walk shared by every draw entry. The draws of objects skinned on the
// processor (work records) call it with their own vertex-list array. Not part of the library's
// interface.
#pragma once

#include "kx/kx_draw.h"

#include <cstdint>

namespace kxdraw {

// One instance of a draw: its node matrices (node-matrix draws) or model matrix (single-matrix
// draws, null: identity), its hide flags (may be null) and the vertex-list entries its meshes index
// (null: the call's).
struct Instance {
    const float* matrices;
    const uint32_t* hide_flags;
    const kxEntry* vertex_lists = nullptr;
};

struct DrawCall {
    const kxObject* object;
    // The vertex-list entries the meshes index when an instance names none; null: the object's own
    // (a work record of processor skinning supplies its own array, laid out as the object's).
    const kxEntry* vertex_lists;
    // A mesh set is drawn when its flags share a bit with each of the two masks.
    uint32_t kind_mask;
    uint32_t pass_mask;
    uint32_t type_mask; // as the caller gave it (stored in the draw block)
    uint32_t draw_flags_low;
    uint32_t draw_flags_high;
    // false: node matrices and binding pass 0; true: each instance's model matrix, binding pass 1.
    bool single_matrix;
    // true: a mesh whose material callback answers 0 is left at once, whatever the repeat field.
    bool leave_on_refusal;
    const Instance* instances;
    int32_t instance_count;
};

// Walks the sets and meshes of the call (meshes outside, instances inside).
void DrawMeshes(const DrawCall& call);

} // namespace kxdraw
