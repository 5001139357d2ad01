// The matrices the standard shaders receive: per-mesh transforms, the bone palette and the texture
// matrices.
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "kx_shader_internal.h"

#include <cstring>

using namespace kxshader;

namespace {

// Keeps one shared record of the matrices for the standard shaders, which setters update and
// kxGetShaderMatrices exposes. The projection has to be set before the view, because only
// kxSetViewForShaders refreshes their product; model matrices come after both, as they are derived
// from them. View, projection and their product are stored untransposed, and the transpose
// argument affects only the model and bone results. Bone palettes are read either from the draw
// block or from the source set by kxSetPaletteSource.
kxShaderMatrices MakeInitialMatrices() {
    kxShaderMatrices m;
    std::memset(&m, 0, sizeof m);
    for (float* matrix :
         {m.view, m.view_projection, m.projection, m.model, m.model_view, m.normal, m.model_view_projection})
        kxMakeIdentity(matrix);
    for (int i = 0; i < KX_SHADER_BONES; ++i) {
        kxMakeIdentity(m.bones[i]);
        kxMakeIdentity(m.bone_normals[i]);
    }
    for (int i = 0; i < KX_SHADER_TEXTURE_MATRICES; ++i)
        kxMakeIdentity(m.texture[i]);
    return m;
}

// Filled during static initialisation, so initialisers in other sources must not count on its
// contents.
kxShaderMatrices g = MakeInitialMatrices();

// The 3 x 3 cofactor matrix and the determinant.
float Cofactors(float* c, const float* m) {
    // Takes the upper 3 x 3 part of a 4 x 4 matrix; elements 3, 7 and 11 and the last row are
    // ignored.
    const float a = m[0], b = m[1], cc = m[2];
    const float d = m[4], e = m[5], f = m[6];
    const float gg = m[8], h = m[9], i = m[10];
    c[0] = e * i - f * h;
    c[1] = -(d * i - f * gg);
    c[2] = d * h - e * gg;
    c[3] = -(b * i - cc * h);
    c[4] = a * i - cc * gg;
    c[5] = -(a * h - b * gg);
    c[6] = b * f - cc * e;
    c[7] = -(a * f - cc * d);
    c[8] = a * e - b * d;
    // Expands along the first row, reusing its cofactors. A diagonal of 2, 3, 4 has cofactors 12,
    // 8, 6 and determinant 2 * 12 = 24.
    return a * c[0] + b * c[1] + cc * c[2];
}

// Writes nine elements only. The fourth column and row of out keep what they held, so callers
// start from an identity matrix where those matter.
void Store3x3(float* out, const float* c) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            out[r * 4 + k] = c[r * 3 + k];
}

void StoreMaybeTransposed(float* out, const float* in, int transpose) {
    if (transpose)
        kxTransposeMatrix(out, in);
    else
        kxCopyMatrix(out, in);
}

// Model, model-view, normal and model-view-projection from a model matrix (null: identity).
void SetFromModel(const float* model, int transpose) {
    // All products are formed untransposed in locals and transposed only when stored, so the
    // multiplication order is the same for both layouts.
    float model_view[16], normal[16], mvp[16];
    float identity[16];
    if (!model) {
        kxMakeIdentity(identity);
        model = identity;
        // With an identity model the products reduce to the view matrices. The cached
        // view_projection is used here, while the other branch multiplies by the projection
        // itself.
        kxCopyMatrix(model_view, g.view);
        kxMakeIdentity(normal);
        kxNormalMatrix(normal, g.view);
        kxCopyMatrix(mvp, g.view_projection);
    } else {
        kxMultiplyMatrix(model_view, g.view, model);
        kxMakeIdentity(normal);
        kxNormalMatrix(normal, model_view);
        kxMultiplyMatrix(mvp, g.projection, model_view);
    }
    StoreMaybeTransposed(g.model, model, transpose);
    StoreMaybeTransposed(g.model_view, model_view, transpose);
    StoreMaybeTransposed(g.normal, normal, transpose);
    StoreMaybeTransposed(g.model_view_projection, mvp, transpose);
}

} // namespace

namespace kxshader {

const MeshView* BlockMesh(const kxDrawBlock* block) {
    const auto* object = reinterpret_cast<const ObjectView*>(block ? block->object : nullptr);
    // Both indices are checked against the counts before use, so a null block, a negative index or
    // one past the end gives null.
    if (!object || block->mesh_set_index < 0 || block->mesh_set_index >= object->mesh_set_count)
        return nullptr;
    const MeshSetView* sets = object->mesh_sets.get();
    if (!sets)
        return nullptr;
    const MeshSetView& set = sets[block->mesh_set_index];
    if (block->mesh_index < 0 || block->mesh_index >= set.mesh_count || !set.meshes.get())
        return nullptr;
    return &set.meshes.get()[block->mesh_index];
}

// Checks only the mesh-set index, so it can return flags for a block whose mesh index is out of
// range.
uint32_t BlockMeshSetFlags(const kxDrawBlock* block) {
    const auto* object = reinterpret_cast<const ObjectView*>(block ? block->object : nullptr);
    if (!object || block->mesh_set_index < 0 || block->mesh_set_index >= object->mesh_set_count ||
        !object->mesh_sets.get())
        return 0;
    return object->mesh_sets.get()[block->mesh_set_index].flags;
}

} // namespace kxshader

const kxShaderMatrices* kxGetShaderMatrices() {
    return &g;
}

// Leaves view_projection unchanged until the next kxSetViewForShaders.
void kxSetShaderProjection(const float* matrix) {
    kxCopyMatrix(g.projection, matrix);
}

void kxSetViewForShaders(const float* view) {
    if (view)
        kxCopyMatrix(g.view, view);
    else
        kxMakeIdentity(g.view);
    kxMultiplyMatrix(g.view_projection, g.projection, g.view);
}

// Keeps the pointer, not a copy: the matrices must stay valid until the untransposed
// kxSetBonePalette calls that read them.
void kxSetPaletteSource(const float* matrices) {
    g.palette_source = matrices;
}

void kxSetModelMatrices(const float* model, int transpose) {
    SetFromModel(model, transpose);
}

void kxSetMeshMatrices(const kxDrawBlock* block, int transpose) {
    const MeshView* mesh = BlockMesh(block);
    const int32_t m = mesh ? mesh->matrix_index : -1;
    // A mesh index of 0 or more implies a block, so the second test can read through it.
    if (m < 0 || !block->matrices) {
        SetFromModel(nullptr, transpose);
        return;
    }
    SetFromModel(block->matrices + size_t(m) * 16, transpose);
}

// Changes nothing when the entry is not a vertex list. The bone count is set before the sources
// are checked, so a missing source or palette leaves the new count with the earlier matrices.
void kxSetBonePalette(const kxDrawBlock* block, int transpose) {
    const VertexListView* list = VertexList(block ? block->vertex_list_entry : nullptr);
    if (!list)
        return;
    int32_t n = list->palette_count;
    if (n < 0)
        n = 0;
    // The bone-normal matrices follow the bones directly: never more than the palette holds.
    if (n > KX_SHADER_BONES)
        n = KX_SHADER_BONES;
    g.bone_count = n;
    g.bone_count_float = float(n);
    const bool skinned = ((list->format >> 12) & 0xF) == 7;
    // Short palettes are filled up to four with identity, as those slots would otherwise keep
    // bones of an earlier draw. With n = 2, slots 2 and 3 are reset.
    if (n > 0 && skinned && !(list->format & 0x400) && n < 4) {
        for (int i = n; i < 4; ++i) {
            kxMakeIdentity(g.bones[i]);
            kxMakeIdentity(g.bone_normals[i]);
        }
    }
    const float* source = transpose ? block->matrices : g.palette_source;
    const int32_t* palette = list->palette.get();
    if (!source || !palette)
        return;
    for (int32_t i = 0; i < n; ++i) {
        // Palette entries are matrix indices, not checked here: entry 5 reads from float 80 of the
        // source.
        const float* matrix = source + size_t(palette[i]) * 16;
        StoreMaybeTransposed(g.bones[i], matrix, transpose);
        // Derived from the bone as stored; the inverse transpose of a transposed matrix is itself
        // transposed, so both share one layout.
        kxNormalMatrix(g.bone_normals[i], g.bones[i]);
    }
}

void kxSetTextureMatrix(uint32_t unit, const float* matrix) {
    if (unit >= uint32_t(KX_SHADER_TEXTURE_MATRICES) || !matrix)
        return;
    kxCopyMatrix(g.texture[unit], matrix);
}

// Cofactors divided by the determinant give the inverse transpose, which keeps normals
// perpendicular under uneven scaling: a diagonal of 2, 3, 4 becomes 1/2, 1/3, 1/4. A determinant
// of exactly 0 gives zeros instead of a division by zero.
void kxNormalMatrix(float* out, const float* matrix) {
    float c[9];
    const float det = Cofactors(c, matrix);
    if (det == 0.0f) {
        std::memset(c, 0, sizeof c);
    } else {
        for (float& value : c)
            value /= det;
    }
    Store3x3(out, c);
}

// Skips the division, so results are larger by the determinant, and a negative one flips their
// sign.
void kxCofactorMatrix(float* out, const float* matrix) {
    float c[9];
    Cofactors(c, matrix);
    Store3x3(out, c);
}
