// Standard-shader options: key packing, the definitions of a compilation and the options of mesh
// draws and primitives.
#include "kx/kx_material.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_shader_internal.h"

#include <cstdio>
#include <cstring>

using namespace kxshader;

namespace {

// Turns material, mesh and vertex-format flags into a flat record of shader options, packs that
// record into a 128-bit key and back, and expands it into the macro list for a shader compilation.
// Packing treats the record as an array of 32-bit fields, so its field order and kPacking must
// agree. Coordinate sources are stored in the order of the material's stages but read back in
// definition order, so the two orders must match. The configuration reaches the macros but not the
// key: equal keys can stand for different macros once it changes.
struct FieldPacking {
    int8_t bias;
    uint8_t width;
};

// Bias and width of the 47 option fields, in field order.
constexpr FieldPacking kPacking[KX_STD_SHADER_OPTION_FIELDS] = {
    {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 2}, {0, 1}, {0, 1},  {0, 1},  {0, 2},  // 0-9
    {0, 2},  {0, 2},  {0, 2},  {0, 1},  {0, 2},  {0, 1}, {0, 1}, {0, 1},  {0, 1},  {0, 1},  // 10-19
    {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 1}, {0, 1}, {0, 1},  {0, 1},  {0, 1},  // 20-29
    {0, 2},  {0, 1},  {0, 1},  {0, 1},  {0, 1},  {0, 1}, {0, 1}, {-3, 3}, {-3, 3}, {-3, 3}, // 30-39
    {-3, 3}, {-3, 3}, {-3, 3}, {-3, 3}, {-3, 3}, {0, 6}, {0, 8},                            // 40-46
};

using Key128 = unsigned __int128;

// words[0] holds the lowest 32 bits, so the words are joined from the last to the first. The
// packing table uses 82 of the 128 bits, which leaves the top of an in-range key zero.
Key128 ToValue(const kxStdShaderKey* key) {
    Key128 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 32) | key->words[i];
    return value;
}

void FromValue(kxStdShaderKey* key, Key128 value) {
    for (int i = 0; i < 4; ++i) {
        key->words[i] = uint32_t(value);
        value >>= 32;
    }
}

// Copies by the size of the record, so kxStdShaderOptions must be exactly
// KX_STD_SHADER_OPTION_FIELDS 32-bit fields. A field added there needs its row in kPacking at the
// same position.
void ToFields(int32_t* fields, const kxStdShaderOptions* options) {
    std::memcpy(fields, options, sizeof(kxStdShaderOptions));
}

void FromFields(kxStdShaderOptions* options, const int32_t* fields) {
    std::memcpy(options, fields, sizeof(kxStdShaderOptions));
}

// Definition writer over a kxStdShaderDefines record.
class DefineWriter {
public:
    // The macros point at text inside the record itself, so the record must stay in place and
    // alive while its macros are in use. There is no bounds check: its arrays need room for every
    // Add plus the terminator.
    explicit DefineWriter(kxStdShaderDefines* out) : out_(out) {}
    void Add(const char* name, int32_t value) {
        std::snprintf(out_->values[count_], sizeof out_->values[count_], "%d", value);
        out_->macros[count_] = plat::GfxMacro{name, out_->values[count_]};
        ++count_;
    }
    // Ends the list with a null pair, which is left out of the returned count.
    int Finish() {
        out_->macros[count_] = plat::GfxMacro{nullptr, nullptr};
        return count_;
    }

private:
    kxStdShaderDefines* out_;
    int count_ = 0;
};

// Pairs the macro for a texture's sampler index with the macro for its coordinate source. The row
// order fixes the sampler numbers and must match the present array in kxBuildStdShaderDefines.
struct TextureDefine {
    const char* tex;
    const char* texcoord; // null: the texture takes no coordinate source
};

// In definition order: NORMAL, BASE, DECAL, DECAL2, DECAL3, SPECULAR, SHININESS, DUALPARABOLOID,
// ENVMASK, MODULATE, ADD, OPACITY, USER1-8.
constexpr TextureDefine kTextureDefines[20] = {
    {"KXD_OPT_TEX_NORMAL", "KXD_OPT_TEXCOORD_NORMAL"},
    {"KXD_OPT_TEX_BASE", "KXD_OPT_TEXCOORD_BASE"},
    {"KXD_OPT_TEX_DECAL", "KXD_OPT_TEXCOORD_DECAL"},
    {"KXD_OPT_TEX_DECAL2", "KXD_OPT_TEXCOORD_DECAL2"},
    {"KXD_OPT_TEX_DECAL3", "KXD_OPT_TEXCOORD_DECAL3"},
    {"KXD_OPT_TEX_SPECULAR", "KXD_OPT_TEXCOORD_SPECULAR"},
    {"KXD_OPT_TEX_SHININESS", "KXD_OPT_TEXCOORD_SHININESS"},
    {"KXD_OPT_TEX_DUALPARABOLOID", nullptr},
    {"KXD_OPT_TEX_ENVMASK", "KXD_OPT_TEXCOORD_ENVMASK"},
    {"KXD_OPT_TEX_MODULATE", "KXD_OPT_TEXCOORD_MODULATE"},
    {"KXD_OPT_TEX_ADD", "KXD_OPT_TEXCOORD_ADD"},
    {"KXD_OPT_TEX_OPACITY", "KXD_OPT_TEXCOORD_OPACITY"},
    {"KXD_OPT_TEX_USER1", "KXD_OPT_TEXCOORD_USER1"},
    {"KXD_OPT_TEX_USER2", "KXD_OPT_TEXCOORD_USER2"},
    {"KXD_OPT_TEX_USER3", "KXD_OPT_TEXCOORD_USER3"},
    {"KXD_OPT_TEX_USER4", "KXD_OPT_TEXCOORD_USER4"},
    {"KXD_OPT_TEX_USER5", "KXD_OPT_TEXCOORD_USER5"},
    {"KXD_OPT_TEX_USER6", "KXD_OPT_TEXCOORD_USER6"},
    {"KXD_OPT_TEX_USER7", "KXD_OPT_TEXCOORD_USER7"},
    {"KXD_OPT_TEX_USER8", "KXD_OPT_TEXCOORD_USER8"},
};

// Entry i belongs to bit i of the profile, and the suffix is that bit's value in hexadecimal.
const char* const kUserProfileBits[8] = {
    "KXD_USER_PROFILE_01", "KXD_USER_PROFILE_02", "KXD_USER_PROFILE_04", "KXD_USER_PROFILE_08",
    "KXD_USER_PROFILE_10", "KXD_USER_PROFILE_20", "KXD_USER_PROFILE_40", "KXD_USER_PROFILE_80",
};
const char* const kDrawUserProfileBits[8] = {
    "KXD_USER_PROFILE_DRAWOBJ_01", "KXD_USER_PROFILE_DRAWOBJ_02", "KXD_USER_PROFILE_DRAWOBJ_04",
    "KXD_USER_PROFILE_DRAWOBJ_08", "KXD_USER_PROFILE_DRAWOBJ_10", "KXD_USER_PROFILE_DRAWOBJ_20",
    "KXD_USER_PROFILE_DRAWOBJ_40", "KXD_USER_PROFILE_DRAWOBJ_80",
};

} // namespace

// Everything starts at zero except the shadow map size, the one default that is not.
void kxInitStdShaderConfig(kxStdShaderConfig* config) {
    std::memset(config, 0, sizeof *config);
    config->shadowmap_size = 512;
}

// Zeroed options do not give a zero key: the eight fields with bias -3 each pack a 0 as 3.
void kxInitStdShaderOptions(kxStdShaderOptions* options) {
    std::memset(options, 0, sizeof *options);
}

// Each field is stored as its value minus its bias. With bias -3 and width 3 the range is -3 to 4,
// so -1 is stored as 2.
void kxMakeStdShaderKey(kxStdShaderKey* key, const kxStdShaderOptions* options) {
    int32_t fields[KX_STD_SHADER_OPTION_FIELDS];
    ToFields(fields, options);
    Key128 value = 0;
    // Going from the last field to the first leaves field 0 in the lowest bits, which is where
    // kxUnpackStdShaderKey starts.
    for (int i = KX_STD_SHADER_OPTION_FIELDS - 1; i >= 0; --i) {
        // The field is not masked: callers keep it in range. Unsigned arithmetic keeps an out-of-range
        // value defined (it then spills into the fields above, as the packing always did).
        value =
            (value << kPacking[i].width) | Key128(uint32_t(fields[i]) - uint32_t(int32_t(kPacking[i].bias)));
    }
    FromValue(key, value);
}

// Reverses kxMakeStdShaderKey by taking each field off the low end and adding its bias back. The
// round trip is exact only for fields that were within range.
void kxUnpackStdShaderKey(kxStdShaderOptions* options, const kxStdShaderKey* key) {
    int32_t fields[KX_STD_SHADER_OPTION_FIELDS];
    Key128 value = ToValue(key);
    for (int i = 0; i < KX_STD_SHADER_OPTION_FIELDS; ++i) {
        // A width of 3 gives mask 7, so raw bits 2 with bias -3 come back as -1.
        const uint32_t mask = (1u << kPacking[i].width) - 1;
        fields[i] = int32_t(uint32_t(value) & mask) + kPacking[i].bias;
        value >>= kPacking[i].width;
    }
    FromFields(options, fields);
}

// Zero means equal. The sign gives a stable order for sorting or searching, but it is a byte
// order, not a numeric one: on a little-endian machine a first word of 0x100 sorts before 1.
int kxCompareStdShaderKeys(const kxStdShaderKey* a, const kxStdShaderKey* b) {
    return std::memcmp(a->words, b->words, sizeof a->words);
}

// Writes the macros in a fixed sequence and returns their number, 98 when shadow_textures is 0 to
// 2. Absent textures are still defined, with sampler -1, so shader code can test every macro by
// value.
int kxBuildStdShaderDefines(kxStdShaderDefines* defines, const kxStdShaderOptions* o) {
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    DefineWriter w(defines);

    // 1. The profile.
    w.Add("KXD_PROF_NORMALIZE_VTX_NORMAL", config.normalize_vtx_normal);
    w.Add("KXD_PROF_RESCALE_NORMAL", config.rescale_normal);
    w.Add("KXD_PROF_VTX_SPECULAR", config.vtx_specular);
    w.Add("KXD_PROF_MAX_PARALLEL_LIGHT", config.max_parallel_light);
    w.Add("KXD_PROF_MAX_POINT_LIGHT", config.max_point_light);
    w.Add("KXD_PROF_MAX_SPOT_LIGHT", config.max_spot_light);
    w.Add("KXD_PROF_LIGHT_AMBIENT", config.light_ambient);
    w.Add("KXD_PROF_POINTLIGHT_DISTATTEN", config.pointlight_distatten);
    w.Add("KXD_PROF_SPOTLIGHT_DISTATTEN", config.spotlight_distatten);
    w.Add("KXD_PROF_CALC_VTX_BINORMAL", config.calc_vtx_binormal);
    w.Add("KXD_PROF_FOG_MODEL", config.fog_model);
    w.Add("KXD_PROF_DISTANCE_FOG", config.distance_fog);
    w.Add("KXD_PROF_FRAG_FOG", config.frag_fog);
    w.Add("KXD_PROF_MAX_USER_UNIFORM", config.max_user_uniform);
    w.Add("KXD_PROF_NO_SCALE_ENVELOPE", config.no_scale_envelope);
    w.Add("KXD_PROF_SHADOWMAP_SIZE", config.shadowmap_size);

    // 2. Vertex layout and lighting.
    w.Add("KXD_OPT_VTX_COLOR", o->vertex_colour);
    w.Add("KXD_OPT_VTX_COLOR_SPECULAR", o->vertex_specular);
    w.Add("KXD_OPT_VTX_NORMAL", o->vertex_normal);
    w.Add("KXD_OPT_VTX_OBJECT_SPACE_NORMAL", o->object_space_normal);
    w.Add("KXD_OPT_VTX_REVERSE_TANGENT", o->reverse_tangent);
    w.Add("KXD_OPT_VTX_TFM_MODE", o->transform_mode);
    w.Add("KXD_OPT_LIGHTING", o->lighting);
    w.Add("KXD_OPT_SPECULAR", o->specular);
    w.Add("KXD_OPT_TWOSIDED_LIGHTING", o->two_sided_lighting);
    // Either kind of normal map needs a tangent space; the kind itself is told apart by
    // KXD_OPT_NORMALMAP_AXLY below.
    w.Add("KXD_OPT_TANGENT_SPACE", o->normal_map != 0 ? 1 : 0);
    w.Add("KXD_OPT_FRAG_LIGHTING", (o->frag_parallel_lights >= 1 || o->frag_point_lights >= 1) ? 1 : 0);
    w.Add("KXD_OPT_NUM_FRAG_PARALLEL_LIGHT", o->frag_parallel_lights);
    w.Add("KXD_OPT_NUM_FRAG_POINT_LIGHT", o->frag_point_lights);
    w.Add("KXD_OPT_ENABLE_LIGHTING_TYPE", o->lighting_type);

    // 3. Textures: samplers in order, coordinate sources in order.
    const bool present[20] = {
        o->normal_map != 0,        o->base_texture != 0,
        o->decal_textures >= 1,    o->decal_textures >= 2,
        o->decal_textures >= 3,    o->specular_texture != 0,
        o->shininess_texture != 0, o->dual_paraboloid_texture != 0,
        o->envmask_texture != 0,   o->modulate_texture != 0,
        o->add_texture != 0,       o->opacity_texture != 0,
        o->user_textures[0] != 0,  o->user_textures[1] != 0,
        o->user_textures[2] != 0,  o->user_textures[3] != 0,
        o->user_textures[4] != 0,  o->user_textures[5] != 0,
        o->user_textures[6] != 0,  o->user_textures[7] != 0,
    };
    // Samplers and coordinate sources are counted apart because a texture may use a sampler
    // without a source. With normal, base and dual-paraboloid textures and sources 0 and 1, the
    // samplers are 0, 1 and 2, two slots are used, and KXD_OPT_MAX_TEXCOORD becomes 2.
    int32_t sampler = 0, slot = 0, max_source = -1;
    for (int i = 0; i < 20; ++i) {
        const TextureDefine& d = kTextureDefines[i];
        w.Add(d.tex, present[i] ? sampler : -1);
        if (present[i])
            ++sampler;
        if (i == 0)
            w.Add("KXD_OPT_NORMALMAP_AXLY", o->normal_map == 2 ? 1 : 0);
        if (!d.texcoord)
            continue;
        int32_t source = 0;
        // Only eight coordinate sources exist: a further texture reads set 0 and counts for none.
        if (present[i] && slot < 8) {
            // Slots are used up only by present textures, so the sources are packed without gaps.
            // Negative sources are passed on but never raise max_source, which starts at -1.
            source = o->texcoord_sources[slot++];
            if (source > max_source)
                max_source = source;
        }
        w.Add(d.texcoord, source);
    }

    // 4. Shadow maps.
    if (o->shadow_textures == 0) {
        // Shadow maps take the sampler numbers right after the material textures; -1 marks an
        // unused one.
        w.Add("KXD_OPT_TEX_SHADOW", -1);
        w.Add("KXD_OPT_TEX_SHADOW2", -1);
    } else if (o->shadow_textures == 1) {
        w.Add("KXD_OPT_TEX_SHADOW", sampler);
        w.Add("KXD_OPT_TEX_SHADOW2", -1);
        sampler += 1;
    } else if (o->shadow_textures == 2) {
        w.Add("KXD_OPT_TEX_SHADOW", sampler);
        w.Add("KXD_OPT_TEX_SHADOW2", sampler + 1);
        sampler += 2;
    }

    // 5. Extra samplers.
    static const char* const kSamplers[6] = {
        "KXD_OPT_TEX_SAMPLER2D1", "KXD_OPT_TEX_SAMPLER2D2",   "KXD_OPT_TEX_SAMPLER3D1",
        "KXD_OPT_TEX_SAMPLER3D2", "KXD_OPT_TEX_SAMPLERCUBE1", "KXD_OPT_TEX_SAMPLERCUBE2",
    };
    // Extra samplers are numbered last, and only the enabled ones advance the count, so no sampler
    // number is skipped.
    for (int i = 0; i < 6; ++i) {
        w.Add(kSamplers[i], o->extra_samplers[i] ? sampler : -1);
        if (o->extra_samplers[i])
            ++sampler;
    }

    // 6. Totals.
    w.Add("KXD_OPT_MAX_TEXCOORD", max_source + 1);
    // By now the count covers material textures, shadow maps and extra samplers.
    w.Add("KXD_OPT_MAX_TEXMAP", sampler);

    // 7. User profiles.
    w.Add("KXD_USER_PROFILE", o->user_profile);
    w.Add("KXD_USER_PROFILE_DRAWOBJ", o->draw_user_profile);
    // Each macro gets the masked bit, not 0 or 1: a profile of 5 defines the 01 macro as 1, the 04
    // macro as 4 and the other six as 0.
    for (int i = 0; i < 8; ++i)
        w.Add(kUserProfileBits[i], o->user_profile & (1 << i));
    for (int i = 0; i < 8; ++i)
        w.Add(kDrawUserProfileBits[i], o->draw_user_profile & (1 << i));
    return w.Finish();
}

// Builds options without a material. The arguments are stored as given, so they must fit the
// widths of their fields before a key is made from them.
void kxMakeUserFormatShaderOptions(kxStdShaderOptions* options, int lighting, int vertex_normal,
                                   int vertex_colour, int textured, int coordinate_mode) {
    kxInitStdShaderOptions(options);
    options->lighting = lighting;
    options->vertex_normal = vertex_normal;
    options->vertex_colour = vertex_colour;
    options->specular = 1;
    if (textured) {
        options->base_texture = 1;
        // A source of -1 counts as no coordinate set, so KXD_OPT_MAX_TEXCOORD comes out as 0;
        // source 0 makes it 1.
        options->texcoord_sources[0] = coordinate_mode == 1 ? -1 : 0;
    }
}

// Returns -1 when the entry is null or not a material, with the options already zeroed, and 0
// otherwise. The low and high words carry the per-draw switches that override or limit what the
// material asks for.
int kxMakeStdShaderOptions(kxStdShaderOptions* o, const kxEntry* material_entry, uint32_t low, uint32_t high,
                           uint32_t mesh_set_flags, uint32_t format) {
    kxInitStdShaderOptions(o);
    const kxMaterial* material = Material(material_entry);
    if (!material)
        return -1;
    const uint32_t entry_flags = material_entry->flags;

    // Vertex layout.
    o->vertex_colour = (format & 0x18) != 0;
    // Bit 4 also lies in the 0x18 mask above, so a format of 0x10 sets both vertex_colour and
    // vertex_specular, while 0x08 sets only the first.
    o->vertex_specular = (format >> 4) & 1;
    o->vertex_normal = (format & 0x6) != 0;
    o->object_space_normal = (format >> 30) & 1;
    o->reverse_tangent = (format >> 28) & 1;
    // Skinning modes need the value 7 in format bits 12-15 and a mesh set without flag 0x100.
    // Format 0x7000 gives mode 1, 0x7400 gives 2 and 0x3000 gives 0.
    if ((mesh_set_flags & 0x100) || ((format >> 12) & 0xF) != 7)
        o->transform_mode = 0;
    else
        o->transform_mode = (format & 0x400) ? 2 : 1;

    // Lighting.
    if (!(material->flags & 0x2)) {
        o->lighting = (low & 0x80) ? 0 : 1;
        // Flag 0x400 wins over 0x400000; only when neither is set does the material decide.
        if (low & 0x400) {
            o->specular = 0;
        } else if (low & 0x400000) {
            o->specular = 1;
        } else {
            const kxColourBlock* colours = material->colours.get();
            // Specular needs a colour block, a non-zero scale and at least one non-zero red, green
            // or blue; the fourth component is not looked at.
            o->specular = colours && colours->specular_scale != 0.0f &&
                                  (colours->specular[0] != 0.0f || colours->specular[1] != 0.0f ||
                                   colours->specular[2] != 0.0f)
                              ? 1
                              : 0;
        }
        o->two_sided_lighting = (material->flags >> 3) & 1;
        // Two bits for each light kind, so 0 to 3 lights: a low word of 0x50000 gives one parallel
        // and one point light.
        o->frag_parallel_lights = (low >> 16) & 3;
        o->frag_point_lights = (low >> 18) & 3;
    } else {
        // Materials with flag 0x2 take their lighting from the global setting. When that is 0, all
        // the lighting options stay zero.
        const int32_t lighting_type = LightingTypeSetting();
        if (lighting_type != 0) {
            o->lighting_type = lighting_type;
            o->lighting = 1;
            o->specular = 0;
            o->two_sided_lighting = 0;
            o->frag_parallel_lights = (low >> 16) & 3;
            o->frag_point_lights = (low >> 18) & 3;
        }
    }

    // Textures.
    const int32_t units = int32_t(kxGetDeviceCaps() ? kxGetDeviceCaps()->max_simultaneous_textures : 8);
    // Kept outside the loop because the shadow maps and extra samplers below get only the units
    // the stages did not use.
    int32_t walked = 0;
    if (!(low & 0x800)) {
        const uint32_t mask = kxStageKindMask(low, high);
        const kxTextureStage* stages = material->stages.get();
        int32_t limit = material->stage_count < units ? material->stage_count : units;
        if (!stages)
            limit = 0;
        int sources = 0;
        // The walk ends at the eighth coordinate source, since texcoord_sources has no further
        // slot, even if later stages would need none.
        for (; walked < limit && sources < 8; ++walked) {
            const kxTextureStage& stage = stages[walked];
            // A kind that the draw masks out becomes 0 and falls to the default case.
            const uint32_t kind = stage.flags & mask;
            bool takes_source = true;
            switch (kind) {
            case 0x1:
                o->normal_map = (stage.flags & 0x10000000) ? 2 : 1;
                break;
            case 0x2:
                o->base_texture = 1;
                break;
            case 0x4:
                o->decal_textures = 1;
                // The decal kinds store a count, not a flag. The third kind alone sets 3 and so
                // declares all three decals, which relies on the earlier ones being present as
                // stages too.
                break;
            case 0x80:
                o->decal_textures = 2;
                break;
            case 0x100:
                o->decal_textures = 3;
                break;
            case 0x8:
                o->specular_texture = 1;
                break;
            case 0x200:
                o->shininess_texture = 1;
                break;
            case 0x400:
                o->dual_paraboloid_texture = 1;
                // Matches the null texcoord in kTextureDefines. Storing a source here would shift
                // those of all later textures by one slot.
                takes_source = false;
                break;
            case 0x800:
                o->envmask_texture = 1;
                break;
            case 0x10:
                o->modulate_texture = 1;
                break;
            case 0x20:
                o->add_texture = 1;
                break;
            case 0x40:
                o->opacity_texture = 1;
                break;
            case 0x1000:
            case 0x2000:
            case 0x4000:
            case 0x8000:
            case 0x10000:
            case 0x20000:
            case 0x40000:
            case 0x80000: {
                int user = 0;
                // Turns the one-hot kind into an index: 0x4000 gives 2. The case labels guarantee
                // a match, so the loop ends.
                while ((0x1000u << user) != kind)
                    ++user;
                o->user_textures[user] = 1;
                break;
            }
            default:
                // The continue goes on to the next stage without storing a source, but walked
                // still advances, so a skipped stage keeps its unit. Three stages with the middle
                // one masked out give walked 3 and sources 2.
                takes_source = false;
                continue;
            }
            if (takes_source)
                o->texcoord_sources[sources++] = stage.coord_source;
        }
    }

    // User profile of the material.
    o->user_profile = (entry_flags & KX_ENTRY_MATERIAL_LONG) ? int32_t(material->user_profile) : 0;

    // Shadow maps and extra samplers take the units the stages left.
    if (!(low & 0x800)) {
        int32_t left = units - walked;
        const uint32_t projected = (low >> 29) & 3;
        if (projected == 1 && left >= 1) {
            o->shadow_textures = 1;
            left -= 1;
        } else if (projected == 2 && left >= 1) {
            // Two shadow maps shrink to one when a single unit is left: 8 units with 7 walked
            // leave room for one.
            o->shadow_textures = left >= 2 ? 2 : 1;
            left -= o->shadow_textures;
        }
        // Bits 26-31 of the high word ask for the six samplers in order, and requests beyond the
        // free units are dropped. With one unit left, 0x0C000000 enables only the first.
        for (int i = 0; i < 6 && left > 0; ++i) {
            if (high & (1u << (26 + i))) {
                o->extra_samplers[i] = 1;
                --left;
            }
        }
    }

    // Bits 2-9 of the high word, so 0x14 gives profile 5.
    o->draw_user_profile = int32_t((high >> 2) & 0xFF);
    return 0;
}
