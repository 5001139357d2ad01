// Standard-shader binding: resolving an entry's uniforms, the three binding paths and the uploads.
#include "kx/kx_draw_settings.h"
#include "kx/kx_light.h"
#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_shader_internal.h"

#include <cmath>
#include <cstring>

using namespace kxshader;
using plat::GfxConstantDesc;
using plat::GfxConstantTable;
using plat::GfxHandle;

namespace {

// The one material all primitives share; these defaults hold until kxSetPrimitiveMaterial replaces
// them.
struct PrimitiveMaterial {
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float ambient[3] = {0.2f, 0.2f, 0.2f};
    float specular_level = 0.0f;
};

PrimitiveMaterial g_primitive;

// A top-level uniform.
GfxHandle Top(GfxConstantTable* table, const char* name) {
    // An entry may lack a table for one stage; the null handle this gives makes the setters below
    // skip the upload.
    return table ? table->GetConstantByName(nullptr, name) : nullptr;
}

// A structure member, when it takes shader registers.
GfxHandle Member(GfxConstantTable* table, GfxHandle parent, const char* name) {
    if (!table || !parent)
        return nullptr;
    GfxHandle member = table->GetConstantByName(parent, name);
    if (!member)
        return nullptr;
    GfxConstantDesc desc{};
    // Tells GetConstantDesc that there is room for one description.
    uint32_t count = 1;
    // A member without registers counts as absent, so no upload is spent on it.
    if (plat::GfxFailed(table->GetConstantDesc(member, &desc, &count)) || desc.register_count == 0)
        return nullptr;
    return member;
}

void ResolveMaterial(GfxConstantTable* table, kxStdShaderMaterialHandles* out) {
    // If the shader has no such structure the parent is null, and Member then answers null for all
    // five fields.
    GfxHandle parent = Top(table, "u_FrontMaterial");
    out->ambient = Member(table, parent, "ambient");
    out->diffuse = Member(table, parent, "diffuse");
    out->specular = Member(table, parent, "specular");
    out->emission = Member(table, parent, "emission");
    out->shininess = Member(table, parent, "shininess");
}

void ResolveFog(GfxConstantTable* table, kxStdShaderFogHandles* out) {
    GfxHandle parent = Top(table, "u_Fog");
    out->color = Member(table, parent, "color");
    out->density = Member(table, parent, "density");
    out->start = Member(table, parent, "start");
    out->end = Member(table, parent, "end");
    out->scale = Member(table, parent, "scale");
}

void ResolveLights(GfxConstantTable* table, kxStdShaderLightHandles* records) {
    // Clearing first means each early return below leaves null handles, which uploads can test
    // for.
    std::memset(records, 0, sizeof(kxStdShaderLightHandles) * KX_STD_SHADER_LIGHT_RECORDS);
    GfxHandle array = Top(table, "u_LightSource");
    if (!array)
        return;
    GfxConstantDesc desc{};
    uint32_t count = 1;
    if (plat::GfxFailed(table->GetConstantDesc(array, &desc, &count)))
        return;
    // Takes the smaller of the shader's array length and the record count, so neither is overrun:
    // a shader with one element fills records[0] alone.
    const uint32_t elements = desc.elements < uint32_t(KX_STD_SHADER_LIGHT_RECORDS)
                                  ? desc.elements
                                  : uint32_t(KX_STD_SHADER_LIGHT_RECORDS);
    for (uint32_t i = 0; i < elements; ++i) {
        GfxHandle element = table->GetConstantElement(array, i);
        if (!element)
            return; // this record and the later ones stay cleared
        kxStdShaderLightHandles& r = records[i];
        r.element = element;
        r.ambient = Member(table, element, "ambient");
        r.diffuse = Member(table, element, "diffuse");
        r.specular = Member(table, element, "specular");
        r.position = Member(table, element, "position");
        r.half_vector = Member(table, element, "halfVector");
        r.spot_direction = Member(table, element, "spotDirection");
        r.spot_exponent = Member(table, element, "spotExponent");
        r.spot_cutoff = Member(table, element, "spotCutoff");
        r.spot_cos_cutoff = Member(table, element, "spotCosCutoff");
        r.constant_attenuation = Member(table, element, "constantAttenuation");
        r.linear_attenuation = Member(table, element, "linearAttenuation");
        r.quadratic_attenuation = Member(table, element, "quadraticAttenuation");
    }
}

// Any texture option (fields 12-36) present.
bool AnyTexture(const kxStdShaderOptions* o) {
    // Views the options as a flat array of 32-bit integers. The structure must therefore stay
    // exactly that, and moving a texture option out of positions 12 to 36 would hide it from this
    // test.
    int32_t fields[KX_STD_SHADER_OPTION_FIELDS];
    std::memcpy(fields, o, sizeof fields);
    for (int i = 12; i <= 36; ++i)
        if (fields[i] != 0)
            return true;
    return false;
}

// The factor that brings normals through the normal matrix back to unit length under a uniform
// scale: the inverse length of the matrix's third row (1 for a singular matrix).
float NormalScale(const float* normal) {
    // A third row of (0, 0, 2) has length 2 and gives the factor 0.5.
    const float length = std::sqrt(normal[8] * normal[8] + normal[9] * normal[9] + normal[10] * normal[10]);
    return length > 0.0f ? 1.0f / length : 1.0f;
}

plat::GfxDevice* Device() {
    return kxGetDevice();
}

// Skips a missing table or handle, as do SetFloat and SetMatrix, so the upload code can name each
// uniform without asking whether this shader has it.
void SetVector(GfxConstantTable* table, GfxHandle handle, const float* v) {
    if (table && handle)
        table->SetVector(Device(), handle, v);
}

void SetFloat(GfxConstantTable* table, GfxHandle handle, float v) {
    if (table && handle)
        table->SetFloat(Device(), handle, v);
}

void SetMatrix(GfxConstantTable* table, GfxHandle handle, const float* m) {
    if (table && handle)
        table->SetMatrix(Device(), handle, m);
}

// The four colours and the shininess of a colour block into u_FrontMaterial of both shaders, then
// the light-model product (global ambient x material ambient + emission, alpha included).
void UploadColours(const kxStdShader* e, const kxColourBlock& colours) {
    // Handles belong to the table they came from, so each table is paired with its own stage's
    // set.
    const struct {
        GfxConstantTable* table;
        const kxStdShaderHandles* h;
    } shaders[2] = {{e->vertex_constants, &e->vs}, {e->pixel_constants, &e->ps}};
    const float* ambient_light = kxGetAmbientLight();
    float product[4];
    // With ambient light 0.5, material ambient 0.2 and emission 0.1, a channel comes to 0.5 x 0.2
    // + 0.1 = 0.2.
    for (int i = 0; i < 4; ++i)
        product[i] = ambient_light[i] * colours.ambient[i] + colours.emissive[i];
    for (const auto& s : shaders) {
        SetVector(s.table, s.h->front_material.ambient, colours.ambient);
        SetVector(s.table, s.h->front_material.diffuse, colours.diffuse);
        SetVector(s.table, s.h->front_material.specular, colours.specular);
        SetVector(s.table, s.h->front_material.emission, colours.emissive);
        SetFloat(s.table, s.h->front_material.shininess, colours.shininess);
        // kxResolveStdShaderHandles looks this handle up for one stage at most, so the other
        // stage's call does nothing.
        SetVector(s.table, s.h->front_light_model_product, product);
    }
}

void UploadUserUniforms(const kxStdShader* e) {
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    if (config.max_user_uniform <= 0)
        return;
    // At most 256 vectors go up, whatever the configuration says: a setting of 300 uploads 256.
    const uint32_t count = config.max_user_uniform < 256 ? uint32_t(config.max_user_uniform) : 256u;
    if (e->vertex_constants && e->vs.user_uniform)
        e->vertex_constants->SetVectorArray(Device(), e->vs.user_uniform, UserConstants(), count);
    if (e->pixel_constants && e->ps.user_uniform)
        e->pixel_constants->SetVectorArray(Device(), e->ps.user_uniform, UserConstants(), count);
}

// Whether the device holds the entry's two shaders (both none for no entry).
bool ShadersOnDevice(const kxStdShader* entry) {
    plat::GfxDevice* device = Device();
    // Without a device the answer is no, which sends kxBindMeshShader down its full binding path.
    if (!device)
        return false;
    plat::GfxVertexShader* vs = nullptr;
    plat::GfxPixelShader* ps = nullptr;
    device->GetVertexShader(&vs);
    device->GetPixelShader(&ps);
    // For a null entry both device shaders must be null as well.
    const bool same =
        vs == (entry ? entry->vertex_shader : nullptr) && ps == (entry ? entry->pixel_shader : nullptr);
    // The getters add a reference to what they return, so each non-null pointer has to be released
    // or the shader would never be freed.
    if (vs)
        vs->Release();
    if (ps)
        ps->Release();
    return same;
}

void MakeCurrent(kxStdShader* entry) {
    // Records the entry and touches no device state; setting the shaders is the caller's job.
    BindingState().current = entry;
}

// Sets shaders, lights, fog, matrices and the primitive material of a found primitive entry.
void FeedPrimitive(kxStdShader* entry, int textured, int fog) {
    // The order matters for fog: kxUploadFog sends the values that kxApplyFog has just put in
    // force, so swapping the two would upload stale ones.
    kxSetStdShaders(entry);
    kxUploadLights(entry);
    kxApplyFog(fog);
    kxUploadFog(entry);
    kxUploadMatrices(entry);
    kxUploadPrimitiveMaterial(entry);
    // The shader multiplies coordinates by a texture matrix left over from earlier draws unless it
    // is reset; an identity leaves the primitive's own coordinates unchanged.
    if (textured && entry->vertex_constants && entry->vs.texture_matrix) {
        float identity[16];
        kxMakeIdentity(identity);
        entry->vertex_constants->SetMatrix(Device(), entry->vs.texture_matrix, identity);
    }
}

void BindPrimitiveOptions(const kxStdShaderOptions* options, int textured, int fog) {
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, options);
    kxStdShader* entry = kxFindStdShader(&key);
    MakeCurrent(entry);
    if (!entry) {
        // The fallback replaces the null entry recorded above. It gets its shaders set but none of
        // the uploads in FeedPrimitive.
        kxBindFallbackShader();
        return;
    }
    FeedPrimitive(entry, textured, fog);
}

void MakeTexturedOptions(kxStdShaderOptions* options, int textured) {
    // Registering and binding both build their options here, so the key looked up at bind time
    // matches the one registered.
    kxInitStdShaderOptions(options);
    if (textured) {
        options->base_texture = 1;
        options->texcoord_sources[0] = 0;
    }
}

} // namespace

// ---- handles ------------------------------------------------------------------------------

void kxResolveStdShaderHandles(kxStdShader* entry, const kxStdShaderOptions* o) {
    // Every handle starts null, and the steps below fill in those the options and configuration
    // call for; the rest stay null and are skipped at upload.
    ClearHandles(entry);
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    GfxConstantTable* vt = entry->vertex_constants;
    GfxConstantTable* pt = entry->pixel_constants;
    kxStdShaderHandles& vs = entry->vs;
    kxStdShaderHandles& ps = entry->ps;

    // Mode 0 uses one combined matrix. The other modes have a model-view matrix for each bone, so
    // no single product with the projection exists and the projection is resolved on its own.
    if (o->transform_mode == 0) {
        vs.model_view_matrix = Top(vt, "u_ModelViewMatrix");
        vs.normal_matrix = Top(vt, "u_NormalMatrix");
        vs.model_view_projection_matrix = Top(vt, "u_ModelViewProjectionMatrix");
    } else {
        vs.model_view_bone_matrix = Top(vt, "u_ModelViewBoneMatrix");
        vs.model_view_bone_normal_matrix = Top(vt, "u_ModelViewBoneNormalMatrix");
        vs.projection_matrix = Top(vt, "u_ProjectionMatrix");
    }
    if (AnyTexture(o)) {
        vs.texture_matrix = Top(vt, "u_TextureMatrix");
        ps.texture_matrix = Top(pt, "u_TextureMatrix");
    }
    ResolveMaterial(vt, &vs.front_material);
    ResolveMaterial(pt, &ps.front_material);
    if (o->lighting) {
        // Any per-pixel light moves the ambient and emission product to the pixel shader;
        // otherwise the vertex shader takes it.
        const bool per_pixel = o->frag_parallel_lights >= 1 || o->frag_point_lights >= 1;
        if (per_pixel)
            ps.front_light_model_product = Top(pt, "u_FrontLightModelProduct");
        else
            vs.front_light_model_product = Top(vt, "u_FrontLightModelProduct");
    }
    if (config.rescale_normal)
        vs.normal_scale = Top(vt, "u_NormalScale");
    if (config.fog_model) {
        // Per-pixel fog leaves the vertex handles null, while the pixel handles are looked up
        // under either setting.
        if (!config.frag_fog)
            ResolveFog(vt, &vs.fog);
        ResolveFog(pt, &ps.fog);
    }
    // With no light of any kind configured, the light records stay cleared.
    if (config.max_parallel_light + config.max_point_light + config.max_spot_light >= 1) {
        ResolveLights(vt, vs.light_source);
        ResolveLights(pt, ps.light_source);
    }
    vs.num_parallel_light = Top(vt, "u_NumParallelLight");
    vs.num_point_light = Top(vt, "u_NumPointLight");
    vs.num_spot_light = Top(vt, "u_NumSpotLight");
    if (config.max_point_light >= 1) {
        vs.point_light_fall_off_end = Top(vt, "u_PointLightFallOffEnd");
        vs.point_light_fall_off_scale = Top(vt, "u_PointLightFallOffScale");
        ps.point_light_fall_off_end = Top(pt, "u_PointLightFallOffEnd");
        ps.point_light_fall_off_scale = Top(pt, "u_PointLightFallOffScale");
    }
    if (config.max_spot_light >= 1) {
        vs.spot_light_fall_off_end = Top(vt, "u_SpotLightFallOffEnd");
        vs.spot_light_fall_off_scale = Top(vt, "u_SpotLightFallOffScale");
        vs.spot_light_angle_scale = Top(vt, "u_SpotLightAngleScale");
    }
    if (o->base_texture)
        ps.tex_base_alpha = Top(pt, "u_TexBaseAlpha");
    static const char* const kDecals[3] = {"u_TexDecalAlpha", "u_TexDecal2Alpha", "u_TexDecal3Alpha"};
    // Stops at three names even if the options ask for more decals.
    for (int i = 0; i < 3 && i < o->decal_textures; ++i)
        ps.tex_decal_alpha[i] = Top(pt, kDecals[i]);
    if (o->shininess_texture)
        ps.tex_shininess_level = Top(pt, "u_TexShininessLevel");
    if (o->dual_paraboloid_texture)
        ps.tex_dual_paraboloid_level = Top(pt, "u_TexDualParaboloidLevel");
    if (o->add_texture)
        ps.tex_add_level = Top(pt, "u_TexAddLevel");
    // Any count other than 1 or 2 resolves no shadow colour, in line with the test in
    // kxUploadShadowColors.
    if (o->shadow_textures == 1 || o->shadow_textures == 2)
        ps.tex_shadow_color[0] = Top(pt, "u_TexShadowColor");
    if (o->shadow_textures == 2)
        ps.tex_shadow_color[1] = Top(pt, "u_TexShadow2Color");
    static const char* const kUsers[8] = {"u_TexUser1Param", "u_TexUser2Param", "u_TexUser3Param",
                                          "u_TexUser4Param", "u_TexUser5Param", "u_TexUser6Param",
                                          "u_TexUser7Param", "u_TexUser8Param"};
    for (int i = 0; i < 8; ++i) {
        if (o->user_textures[i]) {
            // Both stages are asked, since either shader may use the parameter and a null result
            // costs nothing later.
            vs.tex_user_param[i] = Top(vt, kUsers[i]);
            ps.tex_user_param[i] = Top(pt, kUsers[i]);
        }
    }
    ps.dual_paraboloid_matrix = Top(pt, "u_DualParaboloidMatrix");
    if (config.max_user_uniform) {
        vs.user_uniform = Top(vt, "u_UserUniform");
        ps.user_uniform = Top(pt, "u_UserUniform");
    }
}

// ---- uploads ------------------------------------------------------------------------------

kxStdShader* kxGetCurrentStdShader() {
    // Null when no entry was found and the fallback was not created either, so callers must test
    // it.
    return BindingState().current;
}

void kxSetStdShaders(const kxStdShader* entry) {
    plat::GfxDevice* device = Device();
    if (!device)
        return;
    // A null entry unsets both shaders.
    device->SetVertexShader(entry ? entry->vertex_shader : nullptr);
    device->SetPixelShader(entry ? entry->pixel_shader : nullptr);
}

void kxUploadFog(const kxStdShader* e) {
    if (!e)
        return;
    const struct {
        GfxConstantTable* table;
        const kxStdShaderFogHandles* h;
    } shaders[2] = {{e->vertex_constants, &e->vs.fog}, {e->pixel_constants, &e->ps.fog}};
    for (const auto& s : shaders) {
        // These are the applied fog values, so kxApplyFog has to run before this function for a
        // change to arrive.
        SetVector(s.table, s.h->color, kxGetAppliedFogColour());
        SetFloat(s.table, s.h->density, kxGetAppliedFogDensity());
        SetFloat(s.table, s.h->start, kxGetAppliedFogStart());
        SetFloat(s.table, s.h->end, kxGetAppliedFogEnd());
        SetFloat(s.table, s.h->scale, kxGetAppliedFogScale());
    }
}

void kxUploadMatrices(const kxStdShader* e) {
    // Matrices go to the vertex stage alone, so an entry without a vertex table has nothing to
    // receive.
    if (!e || !e->vertex_constants)
        return;
    const kxShaderMatrices* m = kxGetShaderMatrices();
    GfxConstantTable* t = e->vertex_constants;
    SetMatrix(t, e->vs.model_view_matrix, m->model_view);
    SetMatrix(t, e->vs.normal_matrix, m->normal);
    SetMatrix(t, e->vs.model_view_projection_matrix, m->model_view_projection);
    // Both bone arrays are sent with the same count, read as consecutive matrices from the first;
    // with no bones the shader keeps what it had.
    if (m->bone_count > 0) {
        if (e->vs.model_view_bone_matrix)
            t->SetMatrixArray(Device(), e->vs.model_view_bone_matrix, &m->bones[0][0],
                              uint32_t(m->bone_count));
        if (e->vs.model_view_bone_normal_matrix)
            t->SetMatrixArray(Device(), e->vs.model_view_bone_normal_matrix, &m->bone_normals[0][0],
                              uint32_t(m->bone_count));
    }
    SetMatrix(t, e->vs.projection_matrix, m->projection);
    // Derived from the single normal matrix, even when the shader transforms by bones.
    SetFloat(t, e->vs.normal_scale, NormalScale(m->normal));
}

void kxUploadMeshMaterial(const kxStdShader* e, const kxEntry* material_entry) {
    const kxMaterial* material = Material(material_entry);
    if (!e || !material)
        return;
    kxColourBlock colours;
    // The colours come from the current colour target; material_entry supplies the kinds and
    // stages below.
    kxGetMaterialColours(kxGetMaterialColourTarget(), &colours);
    UploadColours(e, colours);

    // Texture alphas and levels: the stages lie in kind order, the normal map first.
    const uint32_t kinds = material->kinds;
    const kxTextureStage* stages = material->stages.get();
    // A material without a stage array counts as having none, so each parameter reads as 0.
    const int32_t stage_count = stages ? material->stage_count : 0;
    // The normal map has no parameter to upload, so its stage is stepped over. For kinds 0x2f,
    // stage 1 gives the base alpha, stage 2 the first decal's, stage 3 is specular and skipped,
    // and stage 4 gives the add level.
    int32_t i = (kinds & 0x1) ? 1 : 0;
    // Takes the next stage's parameter (0 past the material's stages).
    auto next = [&]() {
        // Moves on with each call, so there must be exactly one call for each kind bit that is
        // set, in stage order; a missing or extra one would shift all later parameters.
        const float value = i < stage_count ? stages[i].parameter : 0.0f;
        ++i;
        return value;
    };
    GfxConstantTable* pt = e->pixel_constants;
    GfxConstantTable* vt = e->vertex_constants;
    // next() runs as an argument even if the shader has no such uniform, so the position still
    // advances.
    if (kinds & 0x2)
        SetFloat(pt, e->ps.tex_base_alpha, next());
    // The bits of the second and third decal are not adjacent to the first, yet their stages
    // follow it directly, hence this table.
    const uint32_t decal_bits[3] = {0x4, 0x80, 0x100};
    for (int d = 0; d < 3; ++d)
        if (kinds & decal_bits[d])
            SetFloat(pt, e->ps.tex_decal_alpha[d], next());
    // The value is dropped, but the call is needed to step past the stage.
    if (kinds & 0x8)
        next(); // specular
    if (kinds & 0x200)
        SetFloat(pt, e->ps.tex_shininess_level, next());
    if (kinds & 0x400)
        SetFloat(pt, e->ps.tex_dual_paraboloid_level, next());
    if (kinds & 0x800)
        next(); // environment mask
    if (kinds & 0x10)
        next(); // modulate
    if (kinds & 0x20)
        SetFloat(pt, e->ps.tex_add_level, next());
    if (kinds & 0x40)
        next(); // opacity
    for (int u = 0; u < 8; ++u) {
        // User textures occupy bits 12 to 19; u = 2 tests 0x4000.
        if (kinds & (0x1000u << u)) {
            // Read once and used for both stages; calling next() twice would swallow the following
            // stage.
            const float value = next();
            SetFloat(vt, e->vs.tex_user_param[u], value);
            SetFloat(pt, e->ps.tex_user_param[u], value);
        }
    }

    SetMatrix(pt, e->ps.dual_paraboloid_matrix, kxGetCameraMatrix());
    UploadUserUniforms(e);

    const int32_t units = kxGetMaterialTextureUnitCount();
    if (units > 0) {
        // Clamped to the number of matrices stored, so a larger unit count can't read past the
        // array.
        const uint32_t count =
            units < KX_SHADER_TEXTURE_MATRICES ? uint32_t(units) : KX_SHADER_TEXTURE_MATRICES;
        const float* matrices = &kxGetShaderMatrices()->texture[0][0];
        if (vt && e->vs.texture_matrix)
            vt->SetMatrixArray(Device(), e->vs.texture_matrix, matrices, count);
        if (pt && e->ps.texture_matrix)
            pt->SetMatrixArray(Device(), e->ps.texture_matrix, matrices, count);
    }
}

void kxUploadPrimitiveMaterial(const kxStdShader* e) {
    if (!e)
        return;
    // Builds a colour block like a mesh material's, so UploadColours can serve both.
    kxColourBlock colours{};
    const float level = g_primitive.specular_level;
    const float ambient[4] = {g_primitive.ambient[0], g_primitive.ambient[1], g_primitive.ambient[2], 1.0f};
    // The single level becomes a grey specular colour: 0.5 gives (0.5, 0.5, 0.5, 1).
    const float specular[4] = {level, level, level, 1.0f};
    const float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(colours.ambient, ambient, sizeof ambient);
    std::memcpy(colours.diffuse, g_primitive.diffuse, sizeof colours.diffuse);
    std::memcpy(colours.specular, specular, sizeof specular);
    std::memcpy(colours.emissive, emission, sizeof emission);
    // Fixed for all primitives; kxSetPrimitiveMaterial offers no way to change it.
    colours.shininess = 255.0f;
    UploadColours(e, colours);
    // Full base alpha, because no material stage supplies one and the uniform may still hold a
    // mesh's value.
    SetFloat(e->pixel_constants, e->ps.tex_base_alpha, 1.0f);
    UploadUserUniforms(e);
}

void kxUploadShadowColors(const kxStdShader* e, uint32_t draw_flags_low) {
    if (!e || !e->pixel_constants)
        return;
    // Bits 29 and 30 hold the number of shadow slots: flags of 0x40000000 give 2. The value 3 is
    // treated like 0.
    const uint32_t slots = (draw_flags_low >> 29) & 3;
    if (slots != 1 && slots != 2)
        return;
    for (uint32_t s = 0; s < slots; ++s) {
        if (e->ps.tex_shadow_color[s]) {
            kxProjTexParam slot;
            kxGetProjTexParam(int32_t(s), &slot);
            // Three floats are sent, so the colour goes up without alpha.
            e->pixel_constants->SetFloatArray(Device(), e->ps.tex_shadow_color[s], slot.colour, 3);
        }
    }
}

// ---- binding ------------------------------------------------------------------------------

// The fallback entries are looked up among the created ones only: a fallback compiles nothing.
void kxBindFallbackShader() {
    // If the entry was never created this is null; then no entry is current and both device
    // shaders are unset.
    kxStdShader* entry = FindCreated(&BindingState().fallback[0]);
    MakeCurrent(entry);
    kxSetStdShaders(entry);
}

void kxBindFallbackShader2() {
    kxStdShader* entry = FindCreated(&BindingState().fallback[1]);
    MakeCurrent(entry);
    kxSetStdShaders(entry);
    // The only uniform uploaded for this fallback; matrices and the rest are left to the caller.
    if (entry)
        SetFloat(entry->pixel_constants, entry->ps.tex_base_alpha, 1.0f);
}

void kxBindMeshShader(kxDrawBlock* block, int32_t pass) {
    kxStdShaderOptions options;
    kxMakeStdShaderOptions(&options, block->material_entry, block->draw_flags_low, block->draw_flags_high,
                           BlockMeshSetFlags(block), VertexFormat(block->vertex_list_entry));
    // Pass 1 is drawn with the single model-view matrix even if the block's options would choose
    // bones. This has to happen before the key is made, or the wrong shader would be looked up.
    if (pass == 1)
        options.transform_mode = 0;
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &options);

    // The key bound last counts only while nothing else was bound since: the entry the last mesh
    // left must still be current and its shaders still on the device.
    Binding& binding = BindingState();
    // A primitive drawn in between changes binding.current, and code that sets shaders directly
    // changes the device; either one makes the match fail and forces a full bind.
    const bool same_key = kxCompareStdShaderKeys(&key, &binding.last_mesh_key) == 0 &&
                          binding.current == binding.mesh_entry && ShadersOnDevice(binding.mesh_entry);
    if (same_key) {
        // The same key found neither a shader nor a fallback last time. The fallback is looked up
        // again, as it may have been created since.
        if (!binding.current) {
            kxBindFallbackShader();
            binding.mesh_entry = binding.current;
            return;
        }
    } else {
        kxStdShader* entry = kxFindStdShader(&key);
        // Stored before the result is tested, so a key without a shader is remembered too and
        // isn't searched for again on the next block.
        binding.last_mesh_key = key;
        MakeCurrent(entry);
        if (!entry) {
            kxBindFallbackShader();
            // kxBindFallbackShader has changed the current entry, so this must follow it, or the
            // next block with the same key would never match.
            binding.mesh_entry = binding.current;
            return;
        }
        binding.mesh_entry = entry;
        kxSetStdShaders(entry);
        // Lights, fog and shadow colours are uploaded on a change of shader; consecutive blocks
        // with the same key run on the values sent here.
        kxUploadLights(entry);
        kxApplyFog(kxGetFogSwitch());
        kxUploadFog(entry);
        kxUploadShadowColors(entry, block->draw_flags_low);
    }
    kxStdShader* entry = binding.current;
    // Sent for every block that gets this far, because the matrices can differ between meshes that
    // share a shader.
    kxUploadMatrices(entry);
    // The material upload is skipped when shader and material index are both unchanged and the
    // pass is 0. A new shader needs it even for the same material, since its uniforms have not
    // been filled for this draw.
    if (!same_key || block->material_index != block->previous_material_index || block->pass != 0)
        kxUploadMeshMaterial(entry, block->material_entry);
}

void kxBindPrimitiveShader(int lighting, int vertex_normal, int vertex_colour, int textured,
                           int coordinate_mode, int user_texture, int no_fog) {
    kxStdShaderOptions options;
    kxInitStdShaderOptions(&options);
    options.lighting = lighting;
    options.vertex_normal = vertex_normal;
    options.vertex_colour = vertex_colour;
    options.specular = 1;
    // Coordinate sources are packed from slot 0, so the user texture takes slot 1 after a base
    // texture and slot 0 without one.
    int next_source = 0;
    if (textured) {
        options.base_texture = 1;
        // Coordinate mode 1 selects source -1; any other mode reads set 0 of the vertices.
        options.texcoord_sources[next_source++] = coordinate_mode == 1 ? -1 : 0;
    }
    if (user_texture) {
        // Index 2 is the third user texture, whose parameter is resolved as u_TexUser3Param.
        options.user_textures[2] = 1;
        options.texcoord_sources[next_source] = -2;
        options.draw_user_profile = 1;
    }
    // no_fog overrides the library's fog switch for this bind.
    BindPrimitiveOptions(&options, textured, no_fog ? 0 : kxGetFogSwitch());
}

void kxBindUserFormatShader(int lighting, int vertex_normal, int vertex_colour, int textured,
                            int coordinate_mode) {
    kxStdShaderOptions options;
    kxMakeUserFormatShaderOptions(&options, lighting, vertex_normal, vertex_colour, textured,
                                  coordinate_mode);
    // Takes no fog argument, so the fog switch decides alone.
    BindPrimitiveOptions(&options, textured, kxGetFogSwitch());
}

int32_t kxRegisterTexturedShader(int textured) {
    kxStdShaderOptions options;
    MakeTexturedOptions(&options, textured);
    // Registering with the same `textured` value is what lets kxBindTexturedShader find its entry.
    return kxRegisterStdShaderOptions(&options);
}

void kxBindTexturedShader(int textured) {
    kxStdShaderOptions options;
    MakeTexturedOptions(&options, textured);
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &options);
    kxStdShader* entry = kxFindStdShader(&key);
    MakeCurrent(entry);
    if (!entry) {
        kxBindFallbackShader();
        return;
    }
    // A shorter path than FeedPrimitive: lights, fog and the texture matrix are not uploaded, so
    // they keep whatever the shader last held.
    kxSetStdShaders(entry);
    kxUploadMatrices(entry);
    kxUploadPrimitiveMaterial(entry);
}

void kxSetShaderModelMatrix(const float* matrix) {
    kxSetModelMatrices(matrix, 0);
    // The bound shader would otherwise keep the old matrices. With nothing current, the new ones
    // go up at the next bind.
    if (BindingState().current)
        kxUploadMatrices(BindingState().current);
}

void kxSetPrimitiveMaterial(const float* diffuse, const float* ambient, float specular_level) {
    // Reads four floats of diffuse and three of ambient, and neither pointer may be null. Nothing
    // is uploaded here; the values wait for the next kxUploadPrimitiveMaterial.
    std::memcpy(g_primitive.diffuse, diffuse, sizeof g_primitive.diffuse);
    std::memcpy(g_primitive.ambient, ambient, sizeof g_primitive.ambient);
    g_primitive.specular_level = specular_level;
}

void kxGetPrimitiveMaterial(float* diffuse, float* ambient, float* specular_level) {
    // Each output may be null if the caller doesn't want it; diffuse needs room for four floats
    // and ambient for three.
    if (diffuse)
        std::memcpy(diffuse, g_primitive.diffuse, sizeof g_primitive.diffuse);
    if (ambient)
        std::memcpy(ambient, g_primitive.ambient, sizeof g_primitive.ambient);
    if (specular_level)
        *specular_level = g_primitive.specular_level;
}
