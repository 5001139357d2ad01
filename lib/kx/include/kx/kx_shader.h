// kx standard shaders: the option keys and the cache of compiled shader pairs, binding an entry for
// a draw and feeding its uniforms, and the matrices the shaders receive.
//
// Contract
// - One pair of source texts (a vertex and a pixel shader, entry point "main", GLSL of the device's
//   compiler) is specialised by definitions: the library's configuration plus the options of one
//   draw. The options pack into a 128-bit key; the cache holds one entry per key.
// - The cache lives in a buffer of the caller's (kxCalcStdShaderCacheSize). Entries 0 .. created - 1
//   are compiled and sorted by key; entries created .. registered - 1 are pending (registered, not
//   compiled), in registration order. The cache owns the device objects of its entries.
// - A draw finds its entry with kxFindStdShader; a key that has no created entry is a miss (a
//   pending entry included). With the on-demand sources enabled a miss runs the miss handler once.
// - Binding makes one entry current and feeds its uniforms through its constant tables; a uniform a
//   shader lacks is skipped. A key without an entry binds the fallback entry, and with none of that
//   either the draw goes on without shaders.
// - Matrices are 16 floats row by row for row vectors (kx_math.h); the shaders receive them as
//   stored.
// Main thread only; nothing here locks.
#pragma once

#include "kx/kx_object.h"
#include "platform/gfx.h"

#include <cstdint>

struct kxWorkRecord;

// ---- configuration ------------------------------------------------------------------------

// The library's shader profile: each word becomes the definition "KXD_PROF_" + its name.
struct kxStdShaderConfig {
    int32_t normalize_vtx_normal; // 0
    int32_t rescale_normal;       // 1: also looks u_NormalScale up
    int32_t max_parallel_light;   // 2
    int32_t max_point_light;      // 3
    int32_t max_spot_light;       // 4
    int32_t light_ambient;        // 5
    int32_t pointlight_distatten; // 6
    int32_t spotlight_distatten;  // 7
    int32_t fog_model;            // 8: 0 = no fog uniform
    int32_t distance_fog;         // 9
    int32_t frag_fog;             // 10: fog in the pixel shader only
    int32_t max_user_uniform;     // 11: vectors uploaded as u_UserUniform
    int32_t no_scale_envelope;    // 12
    int32_t vtx_specular;         // 13
    int32_t calc_vtx_binormal;    // 14
    int32_t shadowmap_size;       // 15: texels
};
static_assert(sizeof(kxStdShaderConfig) == 64, "16 words");

// All 0 but shadowmap_size 512.
void kxInitStdShaderConfig(kxStdShaderConfig* config);
void kxSetStdShaderConfig(const kxStdShaderConfig* config);
void kxGetStdShaderConfig(kxStdShaderConfig* config);

// ---- options and keys ---------------------------------------------------------------------

// The options of one draw. Each field has a bias and a width in the key (comments: bias, width);
// the stored key value is field - bias and must lie in 0 .. 2^width - 1 (the packer does not mask).
struct kxStdShaderOptions {
    int32_t vertex_colour;           // 0, 1
    int32_t vertex_specular;         // 0, 1: a second (specular) vertex colour
    int32_t vertex_normal;           // 0, 1
    int32_t object_space_normal;     // 0, 1
    int32_t reverse_tangent;         // 0, 1
    int32_t transform_mode;          // 0, 2: 0 rigid, 1 and 2 skinned (without / with blend indices)
    int32_t lighting;                // 0, 1
    int32_t specular;                // 0, 1
    int32_t two_sided_lighting;      // 0, 1
    int32_t frag_parallel_lights;    // 0, 2: per-pixel parallel lights 0-3
    int32_t frag_point_lights;       // 0, 2
    int32_t lighting_type;           // 0, 2
    int32_t normal_map;              // 0, 2: 0 none, 1 normal map, 2 normal map in the AXLY layout
    int32_t base_texture;            // 0, 1
    int32_t decal_textures;          // 0, 2: decal layers 0-3
    int32_t specular_texture;        // 0, 1
    int32_t shininess_texture;       // 0, 1
    int32_t dual_paraboloid_texture; // 0, 1: takes no coordinate source
    int32_t envmask_texture;         // 0, 1
    int32_t modulate_texture;        // 0, 1
    int32_t add_texture;             // 0, 1
    int32_t opacity_texture;         // 0, 1
    int32_t user_textures[8];        // 0, 1 each
    int32_t shadow_textures;         // 0, 2: shadow maps 0-2 (no coordinate source)
    int32_t extra_samplers[6];       // 0, 1 each: 2D 1, 2D 2, 3D 1, 3D 2, cube 1, cube 2
    int32_t texcoord_sources[8];     // -3, 3 each: coordinate source of the n-th texture that takes one
    int32_t user_profile;            // 0, 6: material bits
    int32_t draw_user_profile;       // 0, 8: draw bits
};
static_assert(sizeof(kxStdShaderOptions) == 47 * 4, "47 fields");

constexpr int KX_STD_SHADER_OPTION_FIELDS = 47;

// 128 bits, word 0 the lowest; option field 0 in bit 0, each further field in the next bits (82
// bits used, the rest 0). Keys order as their 16 bytes compared lowest address first, unsigned.
struct kxStdShaderKey {
    uint32_t words[4];
};

// The all-zero record.
void kxInitStdShaderOptions(kxStdShaderOptions* options);
void kxMakeStdShaderKey(kxStdShaderKey* key, const kxStdShaderOptions* options);
void kxUnpackStdShaderKey(kxStdShaderOptions* options, const kxStdShaderKey* key);
// <0, 0, >0 as the byte-wise comparison.
int kxCompareStdShaderKeys(const kxStdShaderKey* a, const kxStdShaderKey* b);

// The definitions of one compilation: 98 (name, value) pairs (96 with shadow_textures 3), then a
// pair of nulls. Names are static texts; values are "%d" texts held in the record.
constexpr int KX_STD_SHADER_DEFINES = 98;
struct kxStdShaderDefines {
    plat::GfxMacro macros[KX_STD_SHADER_DEFINES + 1];
    char values[KX_STD_SHADER_DEFINES][12];
};
// Builds the definitions of the options under the current configuration; answers their number.
int kxBuildStdShaderDefines(kxStdShaderDefines* defines, const kxStdShaderOptions* options);

// The options of the immediate primitives in user formats: lighting, vertex normal and vertex
// colour as given, specular 1; textured adds the base texture with coordinate source -1 for
// coordinate mode 1, else 0.
void kxMakeUserFormatShaderOptions(kxStdShaderOptions* options, int lighting, int vertex_normal,
                                   int vertex_colour, int textured, int coordinate_mode);

// Options of a mesh draw from its material entry, the draw flags, the mesh-set flags and the
// vertex-format word. Answers 0, or -1 (options left at the defaults) when the entry is not a
// standard-shader material (KX_ENTRY_MATERIAL).
int kxMakeStdShaderOptions(kxStdShaderOptions* options, const kxEntry* material_entry,
                           uint32_t draw_flags_low, uint32_t draw_flags_high, uint32_t mesh_set_flags,
                           uint32_t vertex_format);

// ---- cache --------------------------------------------------------------------------------

// The uniforms of one light-source element.
struct kxStdShaderLightHandles {
    plat::GfxHandle element;
    plat::GfxHandle ambient, diffuse, specular, position, half_vector, spot_direction;
    plat::GfxHandle spot_exponent, spot_cutoff, spot_cos_cutoff;
    plat::GfxHandle constant_attenuation, linear_attenuation, quadratic_attenuation;
};

struct kxStdShaderMaterialHandles {
    plat::GfxHandle ambient, diffuse, specular, emission, shininess;
};

struct kxStdShaderFogHandles {
    plat::GfxHandle color, density, start, end, scale;
};

constexpr int KX_STD_SHADER_LIGHT_RECORDS = 8;

// The uniforms of one shader of an entry; a handle stays null where the shader lacks the uniform
// or the entry's options and the configuration do not ask for it.
struct kxStdShaderHandles {
    plat::GfxHandle model_view_matrix, normal_matrix, model_view_projection_matrix;
    plat::GfxHandle model_view_bone_matrix, model_view_bone_normal_matrix, projection_matrix;
    plat::GfxHandle texture_matrix;
    kxStdShaderMaterialHandles front_material;
    plat::GfxHandle front_light_model_product;
    plat::GfxHandle normal_scale;
    kxStdShaderFogHandles fog;
    kxStdShaderLightHandles light_source[KX_STD_SHADER_LIGHT_RECORDS];
    plat::GfxHandle num_parallel_light, num_point_light, num_spot_light;
    plat::GfxHandle point_light_fall_off_end, point_light_fall_off_scale;
    plat::GfxHandle spot_light_fall_off_end, spot_light_fall_off_scale, spot_light_angle_scale;
    plat::GfxHandle tex_base_alpha;
    plat::GfxHandle tex_decal_alpha[3];
    plat::GfxHandle tex_shininess_level, tex_dual_paraboloid_level, tex_add_level;
    plat::GfxHandle tex_shadow_color[2];
    plat::GfxHandle tex_user_param[8];
    plat::GfxHandle dual_paraboloid_matrix;
    plat::GfxHandle user_uniform;
};

// One cache entry. The four device objects belong to the entry while it is created.
struct kxStdShader {
    kxStdShaderKey key;
    int32_t created; // 1 created, 0 pending
    plat::GfxVertexShader* vertex_shader;
    plat::GfxPixelShader* pixel_shader;
    plat::GfxConstantTable* vertex_constants;
    plat::GfxConstantTable* pixel_constants;
    kxStdShaderHandles vs;
    kxStdShaderHandles ps;
};

// What a compiler hands to kxRequestStdShader: created flag and the four objects (one reference
// each, passed to the cache).
struct kxStdShaderCreation {
    int32_t created;
    plat::GfxVertexShader* vertex_shader;
    plat::GfxPixelShader* pixel_shader;
    plat::GfxConstantTable* vertex_constants;
    plat::GfxConstantTable* pixel_constants;
};

using kxStdShaderErrorCallback = void (*)(int kind, const char* text,
                                          uint32_t length); // kind 0 vertex, 1 pixel
// Answers 0 or more when the key may now be created, a negative value for a miss.
using kxStdShaderMissHandler = int32_t (*)(const kxStdShaderKey* key, const char* vertex_source,
                                           uint32_t vertex_length, const char* pixel_source,
                                           uint32_t pixel_length);

// Bytes of a cache of n entries: n keys and n entries (buffer aligned for pointers).
uint32_t kxCalcStdShaderCacheSize(int32_t n);
// Copies the configuration, lays the key list and the entries over the buffer, clears both counts,
// the current entry and the key bound last, then registers the base keys: the 24 user-format
// primitive keys and the six debug-drawing keys.
void kxInitStdShaderCache(const kxStdShaderConfig* config, void* buffer, int32_t n);

void kxSetStdShaderCompileFlags(uint32_t flags);
uint32_t kxGetStdShaderCompileFlags();
void kxSetStdShaderErrorCallback(kxStdShaderErrorCallback callback);
kxStdShaderErrorCallback kxGetStdShaderErrorCallback();
// Lighting type of lighting-type materials (0: such materials set no lighting fields).
void kxSetStdShaderLightingType(int32_t value);
// The sources a miss compiles from, used while `enable` is non-zero. Not copied.
void kxSetStdShaderSources(int32_t enable, const char* vertex_source, uint32_t vertex_length,
                           const char* pixel_source, uint32_t pixel_length);
// Null restores the default: register the key, then compile everything pending.
void kxSetStdShaderMissHandler(kxStdShaderMissHandler handler);
// Null while the handler is the default.
kxStdShaderMissHandler kxGetStdShaderMissHandler();

// Find-or-append over every registered entry: the index, or -1 when the cache is full.
int32_t kxRegisterStdShader(const kxStdShaderKey* key);
int32_t kxRegisterStdShaderOptions(const kxStdShaderOptions* options);
// The key of kxBindTexturedShader.
int32_t kxRegisterTexturedShader(int textured);
// Registered - created; when above 0, the options of the first pending entry.
int32_t kxGetPendingStdShader(kxStdShaderOptions* options);
// The options of entry `index`: 0, or -1 for an index outside the registered entries.
int kxGetStdShaderOptions(kxStdShaderOptions* options, int32_t index);
int32_t kxGetRegisteredStdShaderCount();
int32_t kxGetCreatedStdShaderCount();
// The key list: the created keys in order, then (copied behind them) the pending keys in
// registration order. Null without a cache.
const kxStdShaderKey* kxGetStdShaderKeys();
// Entry `index` of the registered ones, or null.
kxStdShader* kxGetStdShader(int32_t index);

// One compilation of `kind` (0 vertex, 1 pixel) with the options' definitions and the current
// profile of that kind; compiler messages go to the error callback. 0, or -1 (outputs null).
int kxCompileShader(const char* source, uint32_t length, int kind, const kxStdShaderOptions* options,
                    plat::GfxBlob** code, plat::GfxConstantTable** table);
// Compiles and creates every pending entry, oldest first. 0, or -1 vertex compile failed, -2 vertex
// shader creation failed, -3 pixel compile failed, -4 pixel shader creation failed; the failing
// entry stays pending.
int kxCreatePendingStdShaders(const char* vertex_source, uint32_t vertex_length, const char* pixel_source,
                              uint32_t pixel_length);
// Enters compiled shaders for the options' key (registering it when needed) and keeps the created
// range sorted; an entry that was created already releases its old objects first. A record whose
// created flag is not 1 leaves the entry in the created range without its created flag. Answers the
// entry's index, or -1 when the key cannot be registered (the record's objects are then released).
int32_t kxRequestStdShader(const kxStdShaderCreation* record, const kxStdShaderOptions* options);
// The created entry of the key. On a miss with the on-demand sources enabled, the miss handler runs
// once and a result of 0 or more repeats the look-up once; otherwise null.
kxStdShader* kxFindStdShader(const kxStdShaderKey* key);
// Releases the device objects of every created entry; all entries become pending.
void kxReleaseStdShaders();
// Drops the pending entries, then registers the base keys again.
void kxDiscardPendingStdShaders();

// Registers the options of every mesh (and, for skinned meshes, their rigid form) of the mesh sets
// that have a draw kind (bits 0-2) and a pass kind (bits 8-9). Answers the registered count, or -1
// at once for a mesh whose material is not a standard-shader material or a full cache.
int32_t kxPrepareObjectShaders(const kxObject* object, uint32_t draw_flags_low, uint32_t draw_flags_high);
// The same with the vertex-list entries of a model's own (an array laid out as the object's);
// 0 when either pointer is null.
int32_t kxPrepareModelShaders(const kxObject* object, const kxEntry* vertex_list_entries,
                              uint32_t draw_flags_low, uint32_t draw_flags_high);
// kxPrepareModelShaders for a work record: its object with its work-list array. 0 for a null
// record or one without lists (an object not skinned on the processor).
int32_t kxPrepareWorkShaders(const kxWorkRecord* work, uint32_t draw_flags_low, uint32_t draw_flags_high);

// The user constant table: 256 vectors, uploaded as u_UserUniform. Indices past 255 are ignored.
void kxSetShaderUserConstant(uint32_t index, float x, float y, float z, float w);
// Whether the shaders are set up for drawing (0 at start); set by the application's shader set-up.
void kxSetShaderReady(int ready);
int kxIsShaderReady();

// ---- draw block ---------------------------------------------------------------------------

// The state of the mesh being drawn, filled by object drawing and read by its callbacks, the
// shader matrices and the shader binding.
struct kxDrawBlock {
    int32_t material_index;
    int32_t previous_material_index; // -1 at the start of each draw call
    int32_t vertex_list_index;
    int32_t previous_vertex_list_index;
    int32_t node_index;
    int32_t mesh_index;
    int32_t mesh_set_index;
    const kxEntry* material_entry;    // the mesh's material entry
    const kxEntry* vertex_list_entry; // the mesh's vertex-list entry
    const kxObject* object;
    const float* matrices;      // node matrices (or the one model matrix of single-matrix draws)
    const uint32_t* hide_flags; // per node, bit 0 hidden; may be null
    uint32_t type_mask;
    uint32_t reserved;
    uint32_t draw_flags_low;
    uint32_t draw_flags_high;
    int32_t pass;
    int32_t repeat;
};

// ---- binding and uniforms -----------------------------------------------------------------

// Looks the entry's uniforms up in its constant tables for the options (called when an entry is
// created). A table that is null leaves that shader's handles null.
void kxResolveStdShaderHandles(kxStdShader* entry, const kxStdShaderOptions* options);

// The entry of the draw in progress, or null.
kxStdShader* kxGetCurrentStdShader();

// Selects and feeds the standard shader of the block's mesh. Pass 1 draws with transform mode 0.
// A mesh with the key of the mesh before uploads only its matrices (and its material when the
// material index changed or the pass is not 0).
void kxBindMeshShader(kxDrawBlock* block, int32_t pass);
// Primitive options: lighting, normal and colour as given, specular 1; textured adds the base
// texture (coordinate source -1 for coordinate mode 1, else 0); the user-texture flag adds user
// texture 3 with the next coordinate source -2 and draw-object user profile 1. Fog follows the fog
// switch unless `no_fog` is set.
void kxBindPrimitiveShader(int lighting, int vertex_normal, int vertex_colour, int textured,
                           int coordinate_mode, int user_texture, int no_fog);
// The same with the user-format key (kxMakeUserFormatShaderOptions); fog follows the fog switch.
void kxBindUserFormatShader(int lighting, int vertex_normal, int vertex_colour, int textured,
                            int coordinate_mode);
// Only the base texture (coordinate source 0) when textured; uploads matrices and the primitive
// material.
void kxBindTexturedShader(int textured);
// The entry of the first fallback key (the zero key) or, without it, no shaders; it becomes current.
void kxBindFallbackShader();
// The entry of the second fallback key, with its u_TexBaseAlpha at 1.0.
void kxBindFallbackShader2();

// Sets the model matrix (kxSetModelMatrices, no transpose) and re-uploads the current entry's
// matrices.
void kxSetShaderModelMatrix(const float* matrix);
// The material of immediate primitives: diffuse RGBA, ambient RGB, specular level. Starts at
// (0.8, 0.8, 0.8, 1), (0.2, 0.2, 0.2), 0.
void kxSetPrimitiveMaterial(const float* diffuse, const float* ambient, float specular_level);
void kxGetPrimitiveMaterial(float* diffuse, float* ambient, float* specular_level);

// Upload steps on an entry (null: nothing, but kxSetStdShaders unbinds both shaders).
void kxSetStdShaders(const kxStdShader* entry);
void kxUploadFog(const kxStdShader* entry);
// The transforms (rigid or the bone palette, and the projection) and, with RESCALE_NORMAL, the
// normal scale: the inverse length of the normal matrix's third row (1 when that row is zero).
void kxUploadMatrices(const kxStdShader* entry);
// Only for a standard-shader material entry (KX_ENTRY_MATERIAL).
void kxUploadMeshMaterial(const kxStdShader* entry, const kxEntry* material_entry);
void kxUploadPrimitiveMaterial(const kxStdShader* entry);
void kxUploadShadowColors(const kxStdShader* entry, uint32_t draw_flags_low);

// ---- shader matrices ----------------------------------------------------------------------

// The projection copy the shaders receive (kxSetProjectionMatrix hands it over).
void kxSetShaderProjection(const float* matrix);
// Stores the view (null: identity) and view-projection = projection x view (the view acts first).
void kxSetViewForShaders(const float* view);
// The node-matrix array that kxSetBonePalette reads without the transpose switch.
void kxSetPaletteSource(const float* matrices);
// The matrices of the block's mesh: its matrix index m selects node matrix m of the block (m < 0:
// identity). Model, model-view, normal and model-view-projection are stored transposed with
// `transpose` set.
void kxSetMeshMatrices(const kxDrawBlock* block, int transpose);
// The same with the given model matrix (null: identity).
void kxSetModelMatrices(const float* model, int transpose);
// The palette of the block's vertex list: one bone and one bone-normal matrix per palette entry (at
// most 16), from the palette source, or with `transpose` from the block's node matrices transposed.
// A skinned list without blend indices and fewer than 4 entries gets identities up to entry 3.
void kxSetBonePalette(const kxDrawBlock* block, int transpose);
// Units 0-15; others are ignored.
void kxSetTextureMatrix(uint32_t unit, const float* matrix);
// Inverse transpose of the 3 x 3 part into the 3 x 3 part of out (the other elements are left);
// all nine 0 for a determinant of exactly 0. out may be matrix.
void kxNormalMatrix(float* out, const float* matrix);
// The same without the division by the determinant.
void kxCofactorMatrix(float* out, const float* matrix);

constexpr int KX_SHADER_BONES = 16;
constexpr int KX_SHADER_TEXTURE_MATRICES = 16;

// The matrices as the uploads read them.
struct kxShaderMatrices {
    float view[16];
    float view_projection[16];
    float projection[16];
    float model[16];
    float model_view[16];
    float normal[16];
    float model_view_projection[16];
    float bones[KX_SHADER_BONES][16];
    float bone_normals[KX_SHADER_BONES][16];
    int32_t bone_count;
    float bone_count_float;
    float texture[KX_SHADER_TEXTURE_MATRICES][16];
    const float* palette_source;
};
const kxShaderMatrices* kxGetShaderMatrices();
