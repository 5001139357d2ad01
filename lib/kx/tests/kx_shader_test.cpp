/*
 * Exercises the shader library from option records down to pixels: options pack into 128-bit keys
 * and expand into preprocessor definitions, keys live in a cache with a sorted created range
 * followed by pending entries, and entries feed uniforms to the device when meshes and primitives
 * are bound. Hand-built materials and a small model supply the input, and GLSL sources or counting
 * fakes stand in for shaders. Device results are read back from a call log, except in the last
 * test, which draws on OpenGL and reads pixels. The library keeps its cache, configuration,
 * matrices and primitive material globally, so fixtures and tests put back what they change. A
 * cache buffer, a source string or a fake shader has to outlive the library's use of it, which
 * fixes the order of the clean-up calls.
 */
#include "kx/kx_math.h"
#include "kx/kx_object.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kxtest::DeviceOptions;
using kxtest::KxDevice;
using namespace plat;

// ---- model records ------------------------------------------------------------------------

// One material with its colour block and up to ten stages; the words are linked in place, so a
// record is neither copied nor moved.
struct MaterialRecord {
    kxEntry entry{};
    kxMaterial header{};
    kxColourBlock colours{};
    kxTextureStage stages[10]{};

    // The record starts as a standard-shader material; a test that needs another kind calls Link
    // again with different flags.
    MaterialRecord() { Link(KX_ENTRY_MATERIAL); }
    MaterialRecord(const MaterialRecord&) = delete;
    MaterialRecord& operator=(const MaterialRecord&) = delete;

    // Stores the addresses of this record's own members, which is why copying is deleted. A second
    // call yields the same three addresses and in effect changes only the flags: 0 makes the entry
    // a non-standard material, and adding KX_ENTRY_MATERIAL_LONG makes the user profile word
    // count.
    void Link(uint32_t entry_flags) {
        entry.flags = entry_flags;
        entry.record.set(&header);
        header.colours.set(&colours);
        header.stages.set(stages);
    }
    // Appends a stage at stage_count and advances the count. There is no bound check, so a record
    // takes at most ten calls.
    void AddStage(uint32_t flags, int32_t source, float parameter = 0.0f) {
        kxTextureStage& s = stages[header.stage_count++];
        s.flags = flags;
        s.coord_source = source;
        s.parameter = parameter;
        // The kinds word collects only the low 20 bits. A stage added with 0x10000001 contributes
        // 0x1 here, while the stage itself keeps the full flags, high bit included.
        header.kinds |= flags & 0xFFFFF;
    }
};

// An object with two materials, a rigid and a skinned vertex list and one mesh set of four meshes:
// mesh 0 matrix -1, mesh 1 matrix 1, mesh 2 matrix 0 with material 1, mesh 3 skinned. Node
// matrices: 0 scale 2, 1 translation (1, 2, 3), 2 translation (0, 5, 0).
struct Model {
    // The object, the entries and the mesh set below point at one another inside this struct, so
    // its address must stay fixed while a test uses it.
    kxObject object{};
    kxEntry material_entries[2]{};
    kxMaterial materials[2]{};
    kxColourBlock colours[2]{};
    kxTextureStage stages[2][4]{};
    kxEntry vertex_list_entries[2]{};
    kxVertexList vertex_lists[2]{};
    int32_t palette[16]{};
    kxMeshSet mesh_set{};
    kxMesh meshes[4]{};
    // The one member without an initialiser; the constructor fills all three matrices at its end.
    float nodes[3][16];

    // Links the tables first and then fills in the few values the tests depend on. Tests change
    // flags, palette and counts afterwards, so a new default here can shift the keys they expect.
    Model() {
        object.material_count = 2;
        object.materials.set(material_entries);
        object.vertex_list_count = 2;
        object.vertex_lists.set(vertex_list_entries);
        object.mesh_set_count = 1;
        object.mesh_sets.set(&mesh_set);
        for (int i = 0; i < 2; ++i) {
            material_entries[i].flags = KX_ENTRY_MATERIAL;
            material_entries[i].record.set(&materials[i]);
            materials[i].colours.set(&colours[i]);
            materials[i].stages.set(stages[i]);
            vertex_list_entries[i].flags = 1;
            vertex_list_entries[i].record.set(&vertex_lists[i]);
        }
        // Material 0: a base texture (alpha 0.5); material 1: untextured.
        materials[0].kinds = 0x2;
        materials[0].stage_count = 1;
        stages[0][0].flags = 0x2;
        // Shows up later as the value of u_TexBaseAlpha, "(0.5)", when mesh 0 is bound.
        stages[0][0].parameter = 0.5f;
        vertex_lists[0].format = 0x2;          // position, normal
        vertex_lists[1].format = 0x7000 | 0x2; // skinned, three weights, no blend indices
        // Two palette entries are in use although the array has 16: bone 0 takes node 2 and bone 1
        // takes node 0. The remaining slots are zero and let tests raise the count.
        vertex_lists[1].palette_count = 2;
        vertex_lists[1].palette.set(palette);
        palette[0] = 2;
        palette[1] = 0;
        // 0x101 makes the set draw rigidly, even for a skinned vertex list. Tests switch to 0x201
        // for skinning and to 0x001 for a set that shader preparation skips.
        mesh_set.flags = 0x101;
        mesh_set.mesh_count = 4;
        mesh_set.meshes.set(meshes);
        // Meshes 0 and 1 share material and vertex list and differ only in their matrix, which is
        // what the tests of repeated binding rely on. Mesh 2 changes the material and mesh 3 the
        // vertex list.
        const int32_t matrix_of[4] = {-1, 1, 0, -1};
        const int32_t material_of[4] = {0, 0, 1, 0};
        const int32_t list_of[4] = {0, 0, 0, 1};
        for (int i = 0; i < 4; ++i) {
            meshes[i].matrix_index = matrix_of[i];
            meshes[i].material = material_of[i];
            meshes[i].vertex_list = list_of[i];
        }
        kxMakeScaling(nodes[0], 2.0f, 2.0f, 2.0f);
        kxMakeTranslation(nodes[1], 1.0f, 2.0f, 3.0f);
        kxMakeTranslation(nodes[2], 0.0f, 5.0f, 0.0f);
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // The draw block of mesh `mesh`, as object drawing fills it.
    kxDrawBlock Block(int mesh) const {
        // The block points into this model, so the model must outlive it. Zero initialisation
        // leaves the pass and both draw flag words at 0.
        kxDrawBlock b{};
        b.material_index = meshes[mesh].material;
        // -1 matches no index, so the block looks like the first draw of a run. A test that
        // imitates a following mesh overwrites this with the index of the material before.
        b.previous_material_index = -1;
        b.vertex_list_index = meshes[mesh].vertex_list;
        b.previous_vertex_list_index = -1;
        b.mesh_index = mesh;
        b.mesh_set_index = 0;
        b.material_entry = &material_entries[meshes[mesh].material];
        b.vertex_list_entry = &vertex_list_entries[meshes[mesh].vertex_list];
        b.object = &object;
        // The three node matrices lie one after another, so this pointer serves as a flat array in
        // which matrix n starts at float 16 * n.
        b.matrices = &nodes[0][0];
        b.type_mask = 0x307;
        return b;
    }
};

// ---- fixture shaders ----------------------------------------------------------------------

// Both fixture shaders declare every uniform the binding feeds (whatever the options), so that
// which handles resolve shows the binding's own conditions. Each uniform is kept in use.
const char kFixtureCommon[] = R"(
struct Material { vec4 ambient; vec4 diffuse; vec4 specular; vec4 emission; float shininess; };
struct Fog { vec4 color; float density; float start; float end; float scale; };
struct Light {
    vec4 ambient; vec4 diffuse; vec4 specular; vec4 position; vec4 halfVector; vec4 spotDirection;
    float spotExponent; float spotCutoff; float spotCosCutoff;
    float constantAttenuation; float linearAttenuation; float quadraticAttenuation;
};
uniform Material u_FrontMaterial;
uniform vec4 u_FrontLightModelProduct;
uniform Fog u_Fog;
uniform Light u_LightSource[3];
uniform float u_PointLightFallOffEnd[2];
uniform float u_PointLightFallOffScale[2];
uniform vec4 u_UserUniform[4];
uniform mat4 u_TextureMatrix[2];
uniform float u_TexUser1Param;
uniform float u_TexUser2Param;
vec4 KeepCommon() {
    vec4 k = u_FrontMaterial.ambient + u_FrontMaterial.diffuse + u_FrontMaterial.specular +
             u_FrontMaterial.emission + vec4(u_FrontMaterial.shininess) + u_FrontLightModelProduct;
    k += u_Fog.color + vec4(u_Fog.density + u_Fog.start + u_Fog.end + u_Fog.scale);
    for (int i = 0; i < 3; ++i) {
        Light l = u_LightSource[i];
        k += l.ambient + l.diffuse + l.specular + l.position + l.halfVector + l.spotDirection;
        k += vec4(l.spotExponent + l.spotCutoff + l.spotCosCutoff + l.constantAttenuation +
                  l.linearAttenuation + l.quadraticAttenuation);
    }
    for (int i = 0; i < 2; ++i)
        k += vec4(u_PointLightFallOffEnd[i] + u_PointLightFallOffScale[i]) + u_TextureMatrix[i][0];
    for (int i = 0; i < 4; ++i)
        k += u_UserUniform[i];
    return k + vec4(u_TexUser1Param + u_TexUser2Param);
}
)";

// The sum k takes in every uniform and is compared with 12345.0 at run time, so the compiler
// cannot prove it unused and drop a uniform. In practice the position comes from p. The spot
// fall-off, light count, bone and projection uniforms are declared only here, so their handles can
// resolve on the vertex side alone.
const char kFixtureVertex[] = R"(
layout(location = 0) in vec3 a_Position;
out gl_PerVertex { vec4 gl_Position; };
uniform mat4 u_ModelViewMatrix;
uniform mat3 u_NormalMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_ModelViewBoneMatrix[4];
uniform mat3 u_ModelViewBoneNormalMatrix[4];
uniform mat4 u_ProjectionMatrix;
uniform float u_NormalScale;
uniform int u_NumParallelLight;
uniform int u_NumPointLight;
uniform int u_NumSpotLight;
uniform float u_SpotLightFallOffEnd[2];
uniform float u_SpotLightFallOffScale[2];
uniform float u_SpotLightAngleScale[2];
void main() {
    vec4 k = KeepCommon() + u_ModelViewMatrix[0] + vec4(u_NormalMatrix[0], u_NormalScale) + u_ProjectionMatrix[0];
    for (int i = 0; i < 4; ++i)
        k += u_ModelViewBoneMatrix[i][0] + vec4(u_ModelViewBoneNormalMatrix[i][0], 0.0);
    for (int i = 0; i < 2; ++i)
        k += vec4(u_SpotLightFallOffEnd[i] + u_SpotLightFallOffScale[i] + u_SpotLightAngleScale[i]);
    k += vec4(float(u_NumParallelLight + u_NumPointLight + u_NumSpotLight));
    vec4 p = u_ModelViewProjectionMatrix * vec4(a_Position, 1.0);
    gl_Position = k.x == 12345.0 ? k : p;
}
)";

// Uses the same comparison to keep its uniforms alive. The texture alphas and levels, the shadow
// colours and the dual paraboloid matrix are declared only in this shader, so the handle tests
// expect them under "ps." and not under "vs.".
const char kFixturePixel[] = R"(
layout(location = 0) out vec4 o_Color;
uniform float u_TexBaseAlpha;
uniform float u_TexDecalAlpha;
uniform float u_TexDecal2Alpha;
uniform float u_TexDecal3Alpha;
uniform float u_TexShininessLevel;
uniform float u_TexDualParaboloidLevel;
uniform float u_TexAddLevel;
uniform vec3 u_TexShadowColor;
uniform vec3 u_TexShadow2Color;
uniform mat4 u_DualParaboloidMatrix;
void main() {
    vec4 k = KeepCommon() + vec4(u_TexBaseAlpha + u_TexDecalAlpha + u_TexDecal2Alpha + u_TexDecal3Alpha);
    k += vec4(u_TexShininessLevel + u_TexDualParaboloidLevel + u_TexAddLevel);
    k += vec4(u_TexShadowColor + u_TexShadow2Color, 0.0) + u_DualParaboloidMatrix[0];
    o_Color = k.x == 12345.0 ? k : u_FrontMaterial.diffuse;
}
)";

// The common part has to come first, because both bodies call KeepCommon and the pixel body reads
// u_FrontMaterial.
std::string Source(const char* body) {
    return std::string(kFixtureCommon) + body;
}

// Counts references without owning memory: a stand-in for the cache's device objects.
template <class Base> class Counted : public Base {
public:
    // Only counts and frees nothing, so a fake can sit on the stack and its count can still be
    // read after the cache has let go of it.
    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    // Starts at 1, the reference that a creation record hands to the cache. A count of 0 therefore
    // means that the cache released it exactly once.
    int refs = 1;
};
class FakeVertexShader : public Counted<GfxVertexShader> {
public:
    // Reports a code size of zero and leaves the buffer untouched; the fakes have no shader code
    // to give.
    GfxResult GetFunction(void*, uint32_t* size) override {
        *size = 0;
        return kGfxOk;
    }
};
class FakePixelShader : public Counted<GfxPixelShader> {
public:
    // Same as for the vertex fake: success with an empty size.
    GfxResult GetFunction(void*, uint32_t* size) override {
        *size = 0;
        return kGfxOk;
    }
};

// Options with one field (by field number) set.
kxStdShaderOptions WithField(int field, int32_t value) {
    // Treats the options as KX_STD_SHADER_OPTION_FIELDS consecutive 32-bit words and copies them
    // out and back with memcpy, which avoids reading the struct through a pointer of another type.
    // The value goes in as it stands, so a caller with a biased field adds the bias first.
    kxStdShaderOptions o;
    kxInitStdShaderOptions(&o);
    int32_t fields[KX_STD_SHADER_OPTION_FIELDS];
    std::memcpy(fields, &o, sizeof fields);
    fields[field] = value;
    std::memcpy(&o, fields, sizeof fields);
    return o;
}

kxStdShaderKey KeyOf(const kxStdShaderOptions& o) {
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &o);
    return key;
}

// Compares every byte, so a field the library forgot to write counts as a difference. Tests that
// fill the record with garbage beforehand depend on this.
bool SameOptions(const kxStdShaderOptions& a, const kxStdShaderOptions& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Prints the highest word first, so the text reads as one 128-bit number with key bit 0 at the far
// right. It needs 35 characters and the terminator, which fit the 48 bytes.
std::string KeyText(const kxStdShaderKey& k) {
    char text[48];
    std::snprintf(text, sizeof text, "%08x %08x %08x %08x", k.words[3], k.words[2], k.words[1], k.words[0]);
    return text;
}

// ---- keys ---------------------------------------------------------------------------------

// Widths of the 47 fields in key order, and their biases.
const int kWidths[KX_STD_SHADER_OPTION_FIELDS] = {1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 2, 2, 2, 1, 2, 1,
                                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1,
                                                  1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 6, 8};
// Fields 37 to 44 are the eight coordinate sources. They may be negative, so the key stores value
// + 3 in three bits: -3 is stored as 0, the default 0 as 3, and 4 as 7. Adding this bias to the
// raw bits gives the option value.
int Bias(int field) {
    return field >= 37 && field <= 44 ? -3 : 0;
}

// The repeated pattern 011 runs from bit 44 to bit 67. The seventh source occupies bits 62 to 64
// and so straddles two words, which is why four bits of the pattern, the 6, appear in word 2.
TEST(StdShaderKey, DefaultOptionsHoldOnlyTheCoordinateBias) {
    kxStdShaderOptions o;
    kxInitStdShaderOptions(&o);
    // Eight 3-bit fields of value 3 from bit 44.
    EXPECT_EQ(KeyText(KeyOf(o)), "00000000 00000006 db6db000 00000000");
}

// Walks the fields in key order with a running bit offset and checks three things for each value:
// no bit outside the field changes, the field holds the raw value, and unpacking gives the same
// options back.
TEST(StdShaderKey, EachFieldTakesItsOwnBitsAndUnpacksBack) {
    kxStdShaderOptions defaults;
    kxInitStdShaderOptions(&defaults);
    const kxStdShaderKey base = KeyOf(defaults);
    int offset = 0;
    for (int field = 0; field < KX_STD_SHADER_OPTION_FIELDS; ++field) {
        const int width = kWidths[field];
        // All bits clear, all bits set and the lowest bit alone. For the coordinate sources the
        // clear value also shows that the default 3 is replaced and not merely combined with.
        for (int32_t raw : {0, (1 << width) - 1, 1}) {
            const kxStdShaderOptions o = WithField(field, raw + Bias(field));
            const kxStdShaderKey key = KeyOf(o);
            // Joins the four words into one compiler-provided 128-bit integer, starting with word
            // 3 so that word 0 ends up lowest. Fields that cross a word boundary then need no
            // special handling.
            unsigned __int128 a = 0, b = 0;
            for (int i = 3; i >= 0; --i) {
                a = (a << 32) | key.words[i];
                b = (b << 32) | base.words[i];
            }
            const unsigned __int128 mask = ((unsigned __int128)((1u << width) - 1)) << offset;
            // Outside the mask the key must equal the default key, not zero, since the biased
            // coordinate sources have bits set by default.
            EXPECT_EQ(a & ~mask, b & ~mask) << "field " << field << " leaks out of its bits";
            EXPECT_EQ(uint32_t((a & mask) >> offset), uint32_t(raw)) << "field " << field;
            kxStdShaderOptions back;
            kxUnpackStdShaderKey(&back, &key);
            EXPECT_TRUE(SameOptions(back, o)) << "field " << field;
        }
        // The next field starts where this one ends, so kWidths must list the fields in exactly
        // the order of the options record.
        offset += width;
    }
    // The sum of all widths: 82 of the 128 key bits are in use. A new field changes this number as
    // well as kWidths.
    EXPECT_EQ(offset, 82);
}

// Sorting is by stored bytes and not by the value of the words. On a little-endian machine 0x100
// is stored as 00 01 00 00 and 0x1 as 01 00 00 00, so the numerically larger word comes first.
TEST(StdShaderKey, KeysOrderByTheirBytesLowestAddressFirst) {
    kxStdShaderKey a{{0x100, 0, 0, 0}}, b{{0x1, 0, 0, 0}}, c{{0, 0, 0, 0x80000000}}, d{{0, 0, 0, 1}};
    EXPECT_LT(kxCompareStdShaderKeys(&a, &b), 0); // byte 0: 0x00 < 0x01
    EXPECT_LT(kxCompareStdShaderKeys(&c, &d), 0); // byte 12: 0x00 < 0x01, whatever byte 15 holds
    EXPECT_LT(kxCompareStdShaderKeys(&d, &b), 0);
    EXPECT_EQ(kxCompareStdShaderKeys(&a, &a), 0);
}

// ---- definitions --------------------------------------------------------------------------

using Defines = std::vector<std::pair<std::string, std::string>>;

// Expands the options under the configuration in force at the time, so a test sets its ConfigScope
// before calling. Names and values are copied into strings because the definition table is local
// to this function.
Defines Build(const kxStdShaderOptions& o) {
    kxStdShaderDefines defines;
    const int n = kxBuildStdShaderDefines(&defines, &o);
    Defines out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(defines.macros[i].name, defines.macros[i].definition);
    // The entry after the last definition must be null in both members; this is the terminator for
    // code that walks the list without a count.
    EXPECT_EQ(defines.macros[n].name, nullptr);
    EXPECT_EQ(defines.macros[n].definition, nullptr);
    return out;
}

// Returns the first match. "(none)" stands for a name that is not defined at all, which differs
// from one defined as "-1", the value of an unused sampler.
std::string Value(const Defines& d, const std::string& name) {
    for (const auto& pair : d)
        if (pair.first == name)
            return pair.second;
    return "(none)";
}

// Sets and restores the library's configuration around a test.
class ConfigScope {
public:
    // The old configuration has to be read before the new one is set, otherwise the destructor
    // would restore the new one.
    explicit ConfigScope(const kxStdShaderConfig& config) {
        kxGetStdShaderConfig(&saved_);
        kxSetStdShaderConfig(&config);
    }
    // Runs on an early return from a failed ASSERT too, so the next test starts from the
    // configuration it expects.
    ~ConfigScope() { kxSetStdShaderConfig(&saved_); }

private:
    kxStdShaderConfig saved_;
};

// The defaults with three words changed, one of them a shadow map size that differs from the
// default 512, so a test can tell a configured value from a default.
kxStdShaderConfig GameConfig() {
    kxStdShaderConfig c;
    kxInitStdShaderConfig(&c);
    c.normalize_vtx_normal = 1;
    c.max_parallel_light = 1;
    c.shadowmap_size = 1024;
    return c;
}

TEST(StdShaderDefines, ConfigurationDefaults) {
    kxStdShaderConfig c;
    // The fill pattern makes a word that the initialiser leaves out show up as 0x55555555 and not
    // as an accidental zero.
    std::memset(&c, 0x55, sizeof c);
    kxInitStdShaderConfig(&c);
    // Reads the configuration as plain 32-bit words. The shadow map size, the one default that is
    // not zero, must lie after the first fifteen, as it does in the definition table.
    const int32_t* words = reinterpret_cast<const int32_t*>(&c);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(words[i], 0) << i;
    EXPECT_EQ(c.shadowmap_size, 512);
}

// Fixes names, values and order of the complete list for one rich set of options, so a definition
// that is added, dropped or moved fails here first.
TEST(StdShaderDefines, OneRecordGivesTheWholeTableInOrder) {
    kxStdShaderConfig config = GameConfig();
    config.fog_model = 1;
    config.max_user_uniform = 4;
    ConfigScope scope(config);

    kxStdShaderOptions o;
    kxInitStdShaderOptions(&o);
    o.vertex_colour = 1;
    o.vertex_normal = 1;
    o.reverse_tangent = 1;
    o.transform_mode = 2;
    o.lighting = 1;
    o.specular = 1;
    o.frag_parallel_lights = 2;
    o.lighting_type = 3;
    // Value 2 still means a single normal map on unit 0, but additionally sets
    // KXD_OPT_NORMALMAP_AXLY to 1. Either nonzero value turns the tangent space on.
    o.normal_map = 2;
    o.base_texture = 1;
    o.decal_textures = 1;
    o.shininess_texture = 1;
    o.dual_paraboloid_texture = 1;
    o.add_texture = 1;
    o.user_textures[1] = 1;
    o.shadow_textures = 1;
    o.extra_samplers[4] = 1;
    // Handed out in turn to the textures that need coordinates: normal map 1, base 0, decal -1,
    // shininess 2, add 4, second user texture 0. The dual paraboloid map takes none and the last
    // two stay unused. The highest source handed out is 4, so KXD_OPT_MAX_TEXCOORD is 5.
    const int32_t sources[8] = {1, 0, -1, 2, 4, 0, 3, 3};
    std::memcpy(o.texcoord_sources, sources, sizeof sources);
    o.user_profile = 0x05;
    // 0x81 becomes 129 as a whole. The separate definitions carry the masked value and not a flag,
    // so bit 0x80 gives "128".
    o.draw_user_profile = 0x81;

    // Sampler units are given out in one run over the enabled textures: normal 0, base 1, decal 2,
    // shininess 3, dual paraboloid 4, add 5, second user texture 6, shadow 7, first cube sampler
    // 8. That makes KXD_OPT_MAX_TEXMAP 9, and what is disabled gets -1.
    const Defines expected = {
        {"KXD_PROF_NORMALIZE_VTX_NORMAL", "1"},
        {"KXD_PROF_RESCALE_NORMAL", "0"},
        {"KXD_PROF_VTX_SPECULAR", "0"},
        {"KXD_PROF_MAX_PARALLEL_LIGHT", "1"},
        {"KXD_PROF_MAX_POINT_LIGHT", "0"},
        {"KXD_PROF_MAX_SPOT_LIGHT", "0"},
        {"KXD_PROF_LIGHT_AMBIENT", "0"},
        {"KXD_PROF_POINTLIGHT_DISTATTEN", "0"},
        {"KXD_PROF_SPOTLIGHT_DISTATTEN", "0"},
        {"KXD_PROF_CALC_VTX_BINORMAL", "0"},
        {"KXD_PROF_FOG_MODEL", "1"},
        {"KXD_PROF_DISTANCE_FOG", "0"},
        {"KXD_PROF_FRAG_FOG", "0"},
        {"KXD_PROF_MAX_USER_UNIFORM", "4"},
        {"KXD_PROF_NO_SCALE_ENVELOPE", "0"},
        {"KXD_PROF_SHADOWMAP_SIZE", "1024"},
        {"KXD_OPT_VTX_COLOR", "1"},
        {"KXD_OPT_VTX_COLOR_SPECULAR", "0"},
        {"KXD_OPT_VTX_NORMAL", "1"},
        {"KXD_OPT_VTX_OBJECT_SPACE_NORMAL", "0"},
        {"KXD_OPT_VTX_REVERSE_TANGENT", "1"},
        {"KXD_OPT_VTX_TFM_MODE", "2"},
        {"KXD_OPT_LIGHTING", "1"},
        {"KXD_OPT_SPECULAR", "1"},
        {"KXD_OPT_TWOSIDED_LIGHTING", "0"},
        {"KXD_OPT_TANGENT_SPACE", "1"},
        {"KXD_OPT_FRAG_LIGHTING", "1"},
        {"KXD_OPT_NUM_FRAG_PARALLEL_LIGHT", "2"},
        {"KXD_OPT_NUM_FRAG_POINT_LIGHT", "0"},
        {"KXD_OPT_ENABLE_LIGHTING_TYPE", "3"},
        {"KXD_OPT_TEX_NORMAL", "0"},
        {"KXD_OPT_NORMALMAP_AXLY", "1"},
        {"KXD_OPT_TEXCOORD_NORMAL", "1"},
        {"KXD_OPT_TEX_BASE", "1"},
        {"KXD_OPT_TEXCOORD_BASE", "0"},
        {"KXD_OPT_TEX_DECAL", "2"},
        {"KXD_OPT_TEXCOORD_DECAL", "-1"},
        {"KXD_OPT_TEX_DECAL2", "-1"},
        {"KXD_OPT_TEXCOORD_DECAL2", "0"},
        {"KXD_OPT_TEX_DECAL3", "-1"},
        {"KXD_OPT_TEXCOORD_DECAL3", "0"},
        {"KXD_OPT_TEX_SPECULAR", "-1"},
        {"KXD_OPT_TEXCOORD_SPECULAR", "0"},
        {"KXD_OPT_TEX_SHININESS", "3"},
        {"KXD_OPT_TEXCOORD_SHININESS", "2"},
        {"KXD_OPT_TEX_DUALPARABOLOID", "4"},
        {"KXD_OPT_TEX_ENVMASK", "-1"},
        {"KXD_OPT_TEXCOORD_ENVMASK", "0"},
        {"KXD_OPT_TEX_MODULATE", "-1"},
        {"KXD_OPT_TEXCOORD_MODULATE", "0"},
        {"KXD_OPT_TEX_ADD", "5"},
        {"KXD_OPT_TEXCOORD_ADD", "4"},
        {"KXD_OPT_TEX_OPACITY", "-1"},
        {"KXD_OPT_TEXCOORD_OPACITY", "0"},
        {"KXD_OPT_TEX_USER1", "-1"},
        {"KXD_OPT_TEXCOORD_USER1", "0"},
        {"KXD_OPT_TEX_USER2", "6"},
        {"KXD_OPT_TEXCOORD_USER2", "0"},
        {"KXD_OPT_TEX_USER3", "-1"},
        {"KXD_OPT_TEXCOORD_USER3", "0"},
        {"KXD_OPT_TEX_USER4", "-1"},
        {"KXD_OPT_TEXCOORD_USER4", "0"},
        {"KXD_OPT_TEX_USER5", "-1"},
        {"KXD_OPT_TEXCOORD_USER5", "0"},
        {"KXD_OPT_TEX_USER6", "-1"},
        {"KXD_OPT_TEXCOORD_USER6", "0"},
        {"KXD_OPT_TEX_USER7", "-1"},
        {"KXD_OPT_TEXCOORD_USER7", "0"},
        {"KXD_OPT_TEX_USER8", "-1"},
        {"KXD_OPT_TEXCOORD_USER8", "0"},
        {"KXD_OPT_TEX_SHADOW", "7"},
        {"KXD_OPT_TEX_SHADOW2", "-1"},
        {"KXD_OPT_TEX_SAMPLER2D1", "-1"},
        {"KXD_OPT_TEX_SAMPLER2D2", "-1"},
        {"KXD_OPT_TEX_SAMPLER3D1", "-1"},
        {"KXD_OPT_TEX_SAMPLER3D2", "-1"},
        {"KXD_OPT_TEX_SAMPLERCUBE1", "8"},
        {"KXD_OPT_TEX_SAMPLERCUBE2", "-1"},
        {"KXD_OPT_MAX_TEXCOORD", "5"},
        {"KXD_OPT_MAX_TEXMAP", "9"},
        {"KXD_USER_PROFILE", "5"},
        {"KXD_USER_PROFILE_DRAWOBJ", "129"},
        {"KXD_USER_PROFILE_01", "1"},
        {"KXD_USER_PROFILE_02", "0"},
        {"KXD_USER_PROFILE_04", "4"},
        {"KXD_USER_PROFILE_08", "0"},
        {"KXD_USER_PROFILE_10", "0"},
        {"KXD_USER_PROFILE_20", "0"},
        {"KXD_USER_PROFILE_40", "0"},
        {"KXD_USER_PROFILE_80", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ_01", "1"},
        {"KXD_USER_PROFILE_DRAWOBJ_02", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ_04", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ_08", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ_10", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ_20", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ_40", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ_80", "128"},
    };
    // Checks the expected list itself, so an edit that loses a row here is not mistaken for a
    // change in the library.
    ASSERT_EQ(expected.size(), 98u);
    const Defines got = Build(o);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "definition " << i;
}

TEST(StdShaderDefines, SamplerAndCoordinateCounting) {
    // Each case changes the default options and names just the definitions of interest. The total
    // count catches definitions that appear or vanish without being named.
    struct Case {
        const char* what;
        std::function<void(kxStdShaderOptions&)> set;
        Defines expected; // name, value ("(none)": not defined)
        size_t count;
    };
    const std::vector<Case> cases = {
        {"base and two decals over sources 0, 1, 1",
         [](kxStdShaderOptions& o) {
             // The three textures get units 0, 1 and 2. Both decals share coordinate set 1, so the
             // coordinate count is the highest set plus one, 2, and not the number of textures.
             o.base_texture = 1;
             o.decal_textures = 2;
             o.texcoord_sources[0] = 0;
             o.texcoord_sources[1] = 1;
             o.texcoord_sources[2] = 1;
         },
         {{"KXD_OPT_TEX_BASE", "0"},
          {"KXD_OPT_TEXCOORD_BASE", "0"},
          {"KXD_OPT_TEX_DECAL", "1"},
          {"KXD_OPT_TEXCOORD_DECAL", "1"},
          {"KXD_OPT_TEX_DECAL2", "2"},
          {"KXD_OPT_TEXCOORD_DECAL2", "1"},
          {"KXD_OPT_TEX_DECAL3", "-1"},
          {"KXD_OPT_MAX_TEXCOORD", "2"},
          {"KXD_OPT_MAX_TEXMAP", "3"}},
         98},
        {"user profile 0x05 defines masked values",
         [](kxStdShaderOptions& o) { o.user_profile = 0x05; },
         {{"KXD_USER_PROFILE_01", "1"},
          {"KXD_USER_PROFILE_02", "0"},
          {"KXD_USER_PROFILE_04", "4"},
          {"KXD_USER_PROFILE_80", "0"},
          {"KXD_USER_PROFILE_DRAWOBJ_01", "0"}},
         98},
        {"nothing textured",
         [](kxStdShaderOptions&) {},
         {{"KXD_OPT_TEX_NORMAL", "-1"},
          {"KXD_OPT_NORMALMAP_AXLY", "0"},
          {"KXD_OPT_TANGENT_SPACE", "0"},
          {"KXD_OPT_FRAG_LIGHTING", "0"},
          {"KXD_OPT_TEX_SHADOW", "-1"},
          {"KXD_OPT_MAX_TEXCOORD", "0"},
          {"KXD_OPT_MAX_TEXMAP", "0"}},
         98},
        {"generated coordinates do not raise the coordinate count",
         [](kxStdShaderOptions& o) {
             // A negative source means generated coordinates. It is passed on as "-2" but leaves
             // the count at 0, while the texture still takes a sampler unit.
             o.base_texture = 1;
             o.texcoord_sources[0] = -2;
         },
         {{"KXD_OPT_TEXCOORD_BASE", "-2"}, {"KXD_OPT_MAX_TEXCOORD", "0"}, {"KXD_OPT_MAX_TEXMAP", "1"}},
         98},
        {"two shadow maps after the textures, then the extra samplers",
         [](kxStdShaderOptions& o) {
             // The normal map has unit 0, the shadow maps 1 and 2, and the enabled extra samplers
             // follow with 3 and 4. Extra sampler 5 is the second cube sampler; the disabled ones
             // between take no unit.
             o.normal_map = 1;
             o.shadow_textures = 2;
             o.extra_samplers[0] = 1;
             o.extra_samplers[5] = 1;
         },
         {{"KXD_OPT_TANGENT_SPACE", "1"},
          {"KXD_OPT_NORMALMAP_AXLY", "0"},
          {"KXD_OPT_TEX_SHADOW", "1"},
          {"KXD_OPT_TEX_SHADOW2", "2"},
          {"KXD_OPT_TEX_SAMPLER2D1", "3"},
          {"KXD_OPT_TEX_SAMPLER2D2", "-1"},
          {"KXD_OPT_TEX_SAMPLERCUBE2", "4"},
          {"KXD_OPT_MAX_TEXMAP", "5"}},
         98},
        {"shadow value 3 defines neither shadow name",
         [](kxStdShaderOptions& o) {
             // With both shadow names missing, 98 definitions become 96. No unit is reserved
             // either, so the first extra sampler starts at 0.
             o.shadow_textures = 3;
             o.extra_samplers[0] = 1;
         },
         {{"KXD_OPT_TEX_SHADOW", "(none)"},
          {"KXD_OPT_TEX_SHADOW2", "(none)"},
          {"KXD_OPT_TEX_SAMPLER2D1", "0"},
          {"KXD_OPT_MAX_TEXMAP", "1"}},
         96},
        {"per-pixel point lights alone turn per-pixel lighting on",
         [](kxStdShaderOptions& o) { o.frag_point_lights = 1; },
         {{"KXD_OPT_FRAG_LIGHTING", "1"}, {"KXD_OPT_NUM_FRAG_POINT_LIGHT", "1"}},
         98},
        {"a ninth texture with coordinates reads set 0 and counts for none",
         [](kxStdShaderOptions& o) {
             // Eight textures use up the eight sources; the environment mask is the eighth and
             // reads the final 1. The modulate texture comes ninth and falls back to set 0, yet it
             // still receives unit 9, since the dual paraboloid map took unit 7 without using a
             // source.
             o.normal_map = 1;
             o.base_texture = 1;
             o.decal_textures = 3;
             o.specular_texture = 1;
             o.shininess_texture = 1;
             o.dual_paraboloid_texture = 1;
             o.envmask_texture = 1;
             o.modulate_texture = 1;
             const int32_t sources[8] = {4, 3, 2, 1, 0, -1, -2, 1};
             std::memcpy(o.texcoord_sources, sources, sizeof sources);
         },
         {{"KXD_OPT_TEXCOORD_NORMAL", "4"},
          {"KXD_OPT_TEXCOORD_ENVMASK", "1"},
          {"KXD_OPT_TEX_MODULATE", "9"},
          {"KXD_OPT_TEXCOORD_MODULATE", "0"},
          {"KXD_OPT_MAX_TEXCOORD", "5"},
          {"KXD_OPT_MAX_TEXMAP", "10"}},
         98},
    };
    for (const Case& c : cases) {
        kxStdShaderOptions o;
        kxInitStdShaderOptions(&o);
        c.set(o);
        const Defines got = Build(o);
        EXPECT_EQ(got.size(), c.count) << c.what;
        for (const auto& pair : c.expected)
            EXPECT_EQ(Value(got, pair.first), pair.second) << c.what << ": " << pair.first;
    }
}

// ---- cache --------------------------------------------------------------------------------

// A device, a cache and the settings the cache keeps, put back after each test.
class StdShaderTest : public ::testing::Test {
protected:
    // The device and the buffer are members and so exist before this body runs. The default
    // capacity of 64 leaves 34 places beside the 30 base keys.
    explicit StdShaderTest(int32_t capacity = 64) { InitCache(capacity); }
    // The entries go first, while the device is still alive. The last call gives the cache no
    // buffer and no capacity, so the library does not keep pointing into buffer_, which is
    // destroyed right after this body.
    ~StdShaderTest() override {
        kxReleaseStdShaders();
        kxSetStdShaderSources(0, nullptr, 0, nullptr, 0);
        kxSetStdShaderMissHandler(nullptr);
        kxSetStdShaderErrorCallback(nullptr);
        kxSetStdShaderLightingType(0);
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        kxInitStdShaderCache(&config, nullptr, 0);
    }
    // These checks sit here and not in the constructor because a fatal GoogleTest assertion cannot
    // be used there. When one fails here, the test body is skipped.
    void SetUp() override {
        ASSERT_EQ(dev_.created, kGfxOk);
        ASSERT_EQ(dev_.init_result, 0);
    }

    // Also used in the middle of a test to start over with another configuration. A null config
    // means the library defaults.
    void InitCache(int32_t capacity, const kxStdShaderConfig* config = nullptr) {
        // Must come before the buffer is assigned: assigning overwrites or reallocates the memory
        // in which the old entries live, and their objects could then no longer be released.
        kxReleaseStdShaders();
        kxStdShaderConfig defaults;
        kxInitStdShaderConfig(&defaults);
        // The size is in bytes and the elements are 8 bytes wide. Dividing and adding one rounds
        // up, for example 100 bytes to 13 elements, and the element type gives the entries 8-byte
        // alignment.
        buffer_.assign(kxCalcStdShaderCacheSize(capacity) / 8 + 1, 0);
        kxInitStdShaderCache(config ? config : &defaults, buffer_.data(), capacity);
    }

    // Compiles the options with the fixture sources (or the given ones) and enters the entry.
    kxStdShader* CreateEntry(const kxStdShaderOptions& options) {
        return CreateEntry(options, Source(kFixtureVertex), Source(kFixturePixel));
    }
    // Goes through the same steps as the library's own creation: compile, create on the device,
    // then enter everything at once. The returned pointer is good only until another entry is
    // created, because entries are moved to keep the created range sorted.
    kxStdShader* CreateEntry(const kxStdShaderOptions& options, const std::string& vs,
                             const std::string& ps) {
        // The leading 1 marks the entry as created. The compiled objects and constant tables are
        // filled in as they become available.
        kxStdShaderCreation record{1, nullptr, nullptr, nullptr, nullptr};
        GfxBlob* code = nullptr;
        EXPECT_EQ(
            kxCompileShader(vs.c_str(), uint32_t(vs.size()), 0, &options, &code, &record.vertex_constants),
            0);
        if (!code)
            return nullptr;
        EXPECT_EQ(kxGetDevice()->CreateVertexShader(code->GetBufferPointer(), &record.vertex_shader), kGfxOk);
        // The code blob is needed only until the device has made its shader.
        code->Release();
        // Cleared so that the check after the next compilation sees that compilation's result and
        // not the old pointer.
        code = nullptr;
        EXPECT_EQ(
            kxCompileShader(ps.c_str(), uint32_t(ps.size()), 1, &options, &code, &record.pixel_constants), 0);
        if (!code)
            return nullptr;
        EXPECT_EQ(kxGetDevice()->CreatePixelShader(code->GetBufferPointer(), &record.pixel_shader), kGfxOk);
        code->Release();
        // Hands the record's references to the cache, which releases them with the entry. The
        // index is negative when the cache has no room.
        const int32_t index = kxRequestStdShader(&record, &options);
        return index < 0 ? nullptr : kxGetStdShader(index);
    }

    // Created keys occupy the front of the key array. The copy stays valid while later requests
    // shift that array.
    std::vector<kxStdShaderKey> CreatedKeys() {
        const kxStdShaderKey* keys = kxGetStdShaderKeys();
        return std::vector<kxStdShaderKey>(keys, keys + kxGetCreatedStdShaderCount());
    }

    // The uniforms set since the log was cleared, by name, in call order.
    std::vector<std::string> UniformNames() {
        // A uniform call is logged with "SetUniform(" at the start of the call text and
        // "name=value" as its state, so the name is what precedes the equals sign.
        std::vector<std::string> names;
        for (const GfxLogEntry& e : dev_.Log())
            if (e.call.compare(0, 11, "SetUniform(") == 0)
                names.push_back(e.state.substr(0, e.state.find('=')));
        return names;
    }
    // The value text of the last set of a uniform ("" when not set).
    std::string UniformValue(const std::string& name) {
        // The equals sign is part of the comparison, so asking for u_TexShadowColor cannot match a
        // longer name that begins the same way. The loop runs to the end of the log, so the latest
        // value wins.
        std::string value;
        for (const GfxLogEntry& e : dev_.Log())
            if (e.call.compare(0, 11, "SetUniform(") == 0 &&
                e.state.compare(0, name.size() + 1, name + "=") == 0)
                value = e.state.substr(name.size() + 1);
        return value;
    }

    // Declared before the buffer and therefore destroyed after it; the destructor body above has
    // already released the entries by then.
    KxDevice dev_;
    // Storage for the whole cache. It must not be resized while the cache is in use; InitCache is
    // the one place that does so.
    std::vector<uint64_t> buffer_;
};

// The 24 user-format keys and the six debug keys, in registration order.
std::vector<kxStdShaderKey> BaseKeys() {
    // The nesting of the loops is the registration order, and tests compare index by index. The
    // first group has 2 * 2 * 2 = 8 combinations with three variants each, one untextured and two
    // textured, which makes 24; the second adds 2 * 3 = 6.
    std::vector<kxStdShaderKey> keys;
    kxStdShaderOptions o;
    for (int lighting = 0; lighting < 2; ++lighting)
        for (int normal = 0; normal < 2; ++normal)
            for (int colour = 0; colour < 2; ++colour)
                for (int textured = 0; textured < 2; ++textured)
                    for (int mode = 0; mode < (textured ? 2 : 1); ++mode) {
                        // Starts from the defaults on each round, so nothing carries over from the
                        // previous key.
                        kxInitStdShaderOptions(&o);
                        o.lighting = lighting;
                        o.vertex_normal = normal;
                        o.vertex_colour = colour;
                        // Set in all 24 keys, with or without lighting. The textured-only key of
                        // kxBindTexturedShader leaves it 0 and is for that reason a key of its
                        // own.
                        o.specular = 1;
                        o.base_texture = textured;
                        // The second textured variant reads source -1 in place of set 0. An
                        // untextured key keeps the default 0.
                        o.texcoord_sources[0] = textured && mode == 1 ? -1 : 0;
                        keys.push_back(KeyOf(o));
                    }
    for (int colour = 0; colour < 2; ++colour)
        for (int mode = 0; mode < 3; ++mode) {
            // The debug keys vary only the vertex colour and the three transform modes, with
            // lighting and specular off.
            kxInitStdShaderOptions(&o);
            o.vertex_colour = colour;
            o.transform_mode = mode;
            keys.push_back(KeyOf(o));
        }
    return keys;
}

TEST_F(StdShaderTest, SetUpRegistersTheBaseKeysAsPending) {
    const std::vector<kxStdShaderKey> base = BaseKeys();
    ASSERT_EQ(base.size(), 30u);
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 30);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 0);
    kxStdShaderOptions first;
    // The call returns how many entries are pending and fills in the options of the first one.
    EXPECT_EQ(kxGetPendingStdShader(&first), 30);
    kxStdShaderOptions expected;
    kxMakeUserFormatShaderOptions(&expected, 0, 0, 0, 0, 0);
    EXPECT_TRUE(SameOptions(first, expected));
    const kxStdShaderKey* keys = kxGetStdShaderKeys();
    for (size_t i = 0; i < base.size(); ++i)
        EXPECT_EQ(KeyText(keys[i]), KeyText(base[i])) << i;

    // Registering again finds the entry; a new key is appended.
    EXPECT_EQ(kxRegisterStdShader(&base[7]), 7);
    // Field 45 is the user profile, which is 0 in the base keys, so this key is certain to be new.
    kxStdShaderOptions o = WithField(45, 9);
    EXPECT_EQ(kxRegisterStdShaderOptions(&o), 30);
    // A repeated registration returns the index already given and does not add an entry, as the
    // count of 31 confirms.
    EXPECT_EQ(kxRegisterStdShaderOptions(&o), 30);
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 31);
    kxStdShaderOptions back;
    ASSERT_EQ(kxGetStdShaderOptions(&back, 30), 0);
    EXPECT_TRUE(SameOptions(back, o));
    // 31 is one past the last valid index, and a negative index is refused in the same way.
    EXPECT_EQ(kxGetStdShaderOptions(&back, 31), -1);
    EXPECT_EQ(kxGetStdShaderOptions(&back, -1), -1);

    // The textured key of kxBindTexturedShader is not a base key.
    EXPECT_EQ(kxRegisterTexturedShader(1), 31);
    // Each place costs one key and one entry, with no header on top.
    EXPECT_EQ(kxCalcStdShaderCacheSize(256), 256u * uint32_t(sizeof(kxStdShaderKey) + sizeof(kxStdShader)));
}

class SmallCacheTest : public StdShaderTest {
protected:
    // 31 places are the 30 base keys and one more, so the second extra key finds the cache full.
    SmallCacheTest() : StdShaderTest(31) {}
};

TEST_F(SmallCacheTest, AFullCacheRefusesAndDropsWhatItCannotKeep) {
    kxStdShaderOptions a = WithField(45, 1), b = WithField(45, 2);
    EXPECT_EQ(kxRegisterStdShaderOptions(&a), 30);
    EXPECT_EQ(kxRegisterStdShaderOptions(&b), -1);
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 31);

    // The compiled objects of a key that finds no place are released, not lost.
    FakeVertexShader vs;
    FakePixelShader ps;
    kxStdShaderCreation record{1, &vs, &ps, nullptr, nullptr};
    // Although the request fails, the cache has taken over the record's references and drops them.
    // A caller therefore must not release them again after a -1.
    EXPECT_EQ(kxRequestStdShader(&record, &b), -1);
    EXPECT_EQ(vs.refs, 0);
    EXPECT_EQ(ps.refs, 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 0);
}

TEST_F(StdShaderTest, TheCreatedRangeStaysSortedAndPendingEntriesKeepTheirKeys) {
    // Keys that differ in their first byte: draw-kind-free fields 0-2.
    auto options = [](int bits) {
        // Fields 0 to 2 are single bits at the bottom of the key, so the first key byte equals the
        // argument. The profile bits start at bit 68 and do not disturb that byte.
        kxStdShaderOptions o;
        kxInitStdShaderOptions(&o);
        o.vertex_colour = bits & 1;
        o.vertex_specular = (bits >> 1) & 1;
        o.vertex_normal = (bits >> 2) & 1;
        o.user_profile = 63; // none of these is a base key
        return o;
    };
    // Locals whose addresses go into the cache, so the test has to release the entries before it
    // returns.
    FakeVertexShader shaders[5];
    const int order[4] = {5, 1, 7, 2}; // created out of order: A=1 < B=2 < C=5 < D=7 by first byte
    for (int i = 0; i < 4; ++i) {
        kxStdShaderOptions o = options(order[i]);
        kxStdShaderCreation record{1, &shaders[i], nullptr, nullptr, nullptr};
        EXPECT_GE(kxRequestStdShader(&record, &o), 0);
    }
    // Making room in the created range moves pending entries about. Only their content is
    // promised, so they are compared as a multiset, which would also expose a lost or duplicated
    // key.
    std::multiset<std::string> pending_before;
    {
        const kxStdShaderKey* keys = kxGetStdShaderKeys();
        for (int i = kxGetCreatedStdShaderCount(); i < kxGetRegisteredStdShaderCount(); ++i)
            pending_before.insert(KeyText(keys[i]));
    }
    // A new key between B and C goes to index 2 and moves C and D up.
    kxStdShaderOptions x = options(3);
    kxStdShaderCreation record{1, &shaders[4], nullptr, nullptr, nullptr};
    EXPECT_EQ(kxRequestStdShader(&record, &x), 2);

    const std::vector<kxStdShaderKey> created = CreatedKeys();
    ASSERT_EQ(created.size(), 5u);
    const int expected_bits[5] = {1, 2, 3, 5, 7};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(KeyText(created[i]), KeyText(KeyOf(options(expected_bits[i])))) << i;
        // The key array and the copy inside each entry are separate, and both must follow when
        // entries move.
        EXPECT_EQ(KeyText(kxGetStdShader(i)->key), KeyText(created[i])) << i;
        EXPECT_EQ(kxGetStdShader(i)->created, 1);
    }
    // shaders[0] was entered with key 5, now at index 3, and the new shader sits at index 2. This
    // shows that the objects moved together with their keys.
    EXPECT_EQ(kxGetStdShader(2)->vertex_shader, &shaders[4]);
    EXPECT_EQ(kxGetStdShader(3)->vertex_shader, &shaders[0]);
    std::multiset<std::string> pending_after;
    const kxStdShaderKey* keys = kxGetStdShaderKeys();
    for (int i = kxGetCreatedStdShaderCount(); i < kxGetRegisteredStdShaderCount(); ++i)
        pending_after.insert(KeyText(keys[i]));
    EXPECT_EQ(pending_after, pending_before);
    EXPECT_EQ(pending_after.size(), 30u);

    // Entering a pending base key moves the first pending entry into its place.
    const std::vector<kxStdShaderKey> base = BaseKeys();
    kxStdShaderOptions last;
    // The last base key is the debug key with vertex colour and transform mode 2, and it sits at
    // the end of the pending range.
    kxUnpackStdShaderKey(&last, &base[29]);
    kxStdShaderCreation base_record{1, nullptr, nullptr, nullptr, nullptr};
    EXPECT_GE(kxRequestStdShader(&base_record, &last), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 6);
    // The total stays at 35: an entry that was already registered changes from pending to created
    // and no new one is added.
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 35);
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(kxCompareStdShaderKeys(&CreatedKeys()[i - 1], &CreatedKeys()[i]), 0);
    std::multiset<std::string> pending_left(pending_before);
    // Erases through an iterator, which removes a single occurrence; erasing by value would remove
    // all equal ones and could hide a duplicate.
    pending_left.erase(pending_left.find(KeyText(base[29])));
    std::multiset<std::string> pending_now;
    keys = kxGetStdShaderKeys();
    for (int i = kxGetCreatedStdShaderCount(); i < kxGetRegisteredStdShaderCount(); ++i)
        pending_now.insert(KeyText(keys[i]));
    EXPECT_EQ(pending_now, pending_left);

    // Cannot be left to the fixture, whose destructor runs after the local fakes are gone.
    kxReleaseStdShaders();
    for (FakeVertexShader& s : shaders)
        EXPECT_EQ(s.refs, 0);
}

TEST_F(StdShaderTest, TheLookUpAnswersOnlyCreatedEntries) {
    const std::vector<kxStdShaderKey> base = BaseKeys();
    // Nothing created: every key misses, the key of entry 0 included.
    for (const kxStdShaderKey& key : base)
        EXPECT_EQ(kxFindStdShader(&key), nullptr) << KeyText(key);

    // An entry in the created range without its created flag is a miss too.
    kxStdShaderOptions o;
    kxUnpackStdShaderKey(&o, &base[3]);
    // With the first member 0 the entry moves into the created range but is not marked as created,
    // so the count rises to 1 while the look-up still answers null.
    kxStdShaderCreation not_created{0, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(kxRequestStdShader(&not_created, &o), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 1);
    EXPECT_EQ(kxFindStdShader(&base[3]), nullptr);

    FakeVertexShader vs;
    kxStdShaderCreation created{1, &vs, nullptr, nullptr, nullptr};
    // Requesting the same key again updates the entry in place at index 0 and sets its flag this
    // time.
    EXPECT_EQ(kxRequestStdShader(&created, &o), 0);
    kxStdShader* entry = kxFindStdShader(&base[3]);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->vertex_shader, &vs);

    // Keys below, above and between created keys miss; created ones are found.
    for (int i : {0, 9, 20, 29}) {
        kxUnpackStdShaderKey(&o, &base[i]);
        kxStdShaderCreation record{1, nullptr, nullptr, nullptr, nullptr};
        kxRequestStdShader(&record, &o);
    }
    for (int i = 0; i < 30; ++i) {
        const bool made = i == 0 || i == 3 || i == 9 || i == 20 || i == 29;
        kxStdShader* found = kxFindStdShader(&base[i]);
        EXPECT_EQ(found != nullptr, made) << i;
        if (found) {
            EXPECT_EQ(KeyText(found->key), KeyText(base[i]));
        }
    }
    // The zero key differs from the default options, whose coordinate sources are stored as 3, so
    // it is not registered. It sorts before the created keys, and the key of all ones sorts after
    // them.
    kxStdShaderKey zero{};
    EXPECT_EQ(kxFindStdShader(&zero), nullptr);
    kxStdShaderKey high{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_EQ(kxFindStdShader(&high), nullptr);
    kxReleaseStdShaders();
    EXPECT_EQ(vs.refs, 0);
}

// The handler is a plain function without a context argument, so its instructions and its
// observations pass through these globals.
int g_miss_calls = 0;
int32_t g_miss_result = 0;
bool g_miss_creates = false;
const char* g_miss_vertex = nullptr;

// Records the call and, when told to, creates the requested key with no objects attached. Its
// return value is independent of that, which lets a test combine a failure code with a key that
// exists.
int32_t CountingMissHandler(const kxStdShaderKey* key, const char* vertex_source, uint32_t, const char*,
                            uint32_t) {
    ++g_miss_calls;
    g_miss_vertex = vertex_source;
    if (g_miss_creates) {
        kxStdShaderOptions o;
        kxUnpackStdShaderKey(&o, key);
        kxStdShaderCreation record{1, nullptr, nullptr, nullptr, nullptr};
        kxRequestStdShader(&record, &o);
    }
    return g_miss_result;
}

TEST_F(StdShaderTest, AMissRunsTheHandlerOnceAndOnlyWithTheSourcesEnabled) {
    EXPECT_EQ(kxGetStdShaderMissHandler(), nullptr);
    kxSetStdShaderMissHandler(CountingMissHandler);
    EXPECT_EQ(kxGetStdShaderMissHandler(), &CountingMissHandler);
    // Field 46 is the draw profile, 0 in the base keys, so this look-up has to miss until the
    // handler creates the key.
    const kxStdShaderKey key = KeyOf(WithField(46, 77));
    const char vertex[] = "vertex", pixel[] = "pixel";

    struct Case {
        int32_t enable;
        int32_t result;
        bool creates;
        int calls;
        bool found;
    };
    const Case cases[] = {
        {0, 0, true, 0, false},  // disabled: no handler
        {1, 0, false, 1, false}, // success without the key: one call, a miss
        {1, -1, true, 1, false}, // failure: a miss, whatever it did
        {1, 0, true, 1, true},   // success with the key created
    };
    for (const Case& c : cases) {
        // Turns the key created by an earlier case back into a pending one; the third case creates
        // it even though it reports failure.
        kxReleaseStdShaders();
        g_miss_calls = 0;
        g_miss_result = c.result;
        g_miss_creates = c.creates;
        // The lengths are passed explicitly and leave out the terminator: 6 for "vertex" and 5 for
        // "pixel".
        kxSetStdShaderSources(c.enable, vertex, 6, pixel, 5);
        kxStdShader* entry = kxFindStdShader(&key);
        EXPECT_EQ(g_miss_calls, c.calls) << c.enable << " " << c.result << " " << c.creates;
        EXPECT_EQ(entry != nullptr, c.found) << c.enable << " " << c.result << " " << c.creates;
    }
    // Compares addresses, not text: the handler receives the very pointer that was set, so the
    // caller has to keep the source alive while it is enabled.
    EXPECT_EQ(g_miss_vertex, vertex);
    // A created key does not reach the handler.
    g_miss_calls = 0;
    EXPECT_NE(kxFindStdShader(&key), nullptr);
    EXPECT_EQ(g_miss_calls, 0);
    kxSetStdShaderMissHandler(nullptr);
    EXPECT_EQ(kxGetStdShaderMissHandler(), nullptr);
}

// Follows the references through a replacement and a release: the old pair drops to 0 as soon as
// the new pair goes in, and the new pair keeps the single reference it came with.
TEST_F(StdShaderTest, ReplacingAndReleasingEntriesReleasesTheirObjects) {
    kxStdShaderOptions o = WithField(45, 3);
    FakeVertexShader vs1, vs2;
    FakePixelShader ps1, ps2;
    kxStdShaderCreation first{1, &vs1, &ps1, nullptr, nullptr};
    const int32_t index = kxRequestStdShader(&first, &o);
    ASSERT_GE(index, 0);
    kxStdShaderCreation second{1, &vs2, &ps2, nullptr, nullptr};
    EXPECT_EQ(kxRequestStdShader(&second, &o), index);
    EXPECT_EQ(vs1.refs, 0);
    EXPECT_EQ(ps1.refs, 0);
    EXPECT_EQ(vs2.refs, 1);
    EXPECT_EQ(kxGetStdShader(index)->pixel_shader, &ps2);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 1);
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 31);

    // Released entries are all pending again, their keys kept.
    kxReleaseStdShaders();
    EXPECT_EQ(vs2.refs, 0);
    EXPECT_EQ(ps2.refs, 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 0);
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 31);
    EXPECT_EQ(kxGetStdShader(0)->vertex_shader, nullptr);
    // The key was the only created one and therefore at the front. It stays there as a pending
    // entry, so registering it again finds index 0.
    EXPECT_EQ(kxRegisterStdShaderOptions(&o), 0);

    // Dropping what is pending leaves the base keys alone.
    kxDiscardPendingStdShaders();
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 30);
    const std::vector<kxStdShaderKey> base = BaseKeys();
    const kxStdShaderKey* keys = kxGetStdShaderKeys();
    // Entering the extra key at the front had displaced a base key, so this also shows that
    // discarding puts the base keys back in their first order.
    for (size_t i = 0; i < base.size(); ++i)
        EXPECT_EQ(KeyText(keys[i]), KeyText(base[i]));
}

// ---- compiling ----------------------------------------------------------------------------

std::vector<std::pair<int, std::string>> g_errors;

void RecordError(int kind, const char* text, uint32_t length) {
    // The length leaves out the terminator, and the text is terminated as well, so a callback may
    // use either.
    EXPECT_EQ(std::strlen(text), length);
    g_errors.emplace_back(kind, std::string(text, length));
}

TEST_F(StdShaderTest, PendingEntriesCompileWithTheirDefinitions) {
    const std::string vs = Source(kFixtureVertex), ps = Source(kFixturePixel);
    ASSERT_EQ(kxCreatePendingStdShaders(vs.c_str(), uint32_t(vs.size()), ps.c_str(), uint32_t(ps.size())), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 30);
    kxStdShaderOptions none;
    EXPECT_EQ(kxGetPendingStdShader(&none), 0);
    for (const kxStdShaderKey& key : BaseKeys()) {
        kxStdShader* entry = kxFindStdShader(&key);
        ASSERT_NE(entry, nullptr) << KeyText(key);
        EXPECT_NE(entry->vertex_shader, nullptr);
        EXPECT_NE(entry->pixel_shader, nullptr);
        // Creating an entry also resolves its uniform handles; the material diffuse colour is
        // wanted whatever the options are.
        EXPECT_NE(entry->vs.front_material.diffuse, nullptr);
    }
    for (int i = 1; i < 30; ++i)
        EXPECT_LT(kxCompareStdShaderKeys(&CreatedKeys()[i - 1], &CreatedKeys()[i]), 0);

    // One compilation: the definitions of its options, then the entry point as main.
    kxStdShaderOptions o;
    // The arguments are lighting, vertex normal, vertex colour, texture and coordinate mode. Mode
    // 1 is what turns into KXD_OPT_TEXCOORD_BASE -1 below.
    kxMakeUserFormatShaderOptions(&o, 1, 0, 1, 1, 1);
    GfxBlob* code = nullptr;
    GfxConstantTable* table = nullptr;
    ASSERT_EQ(kxCompileShader(ps.c_str(), uint32_t(ps.size()), 1, &o, &code, &table), 0);
    std::string text;
    // Neither of the two stage numbers 0 and 1, so the check shows that the call really wrote it.
    uint32_t stage = 9;
    ASSERT_TRUE(GfxShaderCodeText(code->GetBufferPointer(), &text, &stage));
    EXPECT_EQ(stage, 1u);
    // The last pattern spans two lines on purpose: it shows that the entry point definition
    // follows directly after the final option definition.
    for (const char* line : {"#define KXD_PROF_SHADOWMAP_SIZE 512\n", "#define KXD_OPT_LIGHTING 1\n",
                             "#define KXD_OPT_VTX_COLOR 1\n", "#define KXD_OPT_TEXCOORD_BASE -1\n",
                             "#define KXD_USER_PROFILE_DRAWOBJ_80 0\n#define main main\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(table, nullptr);
    // The blob and the table of a direct compilation belong to the caller.
    code->Release();
    table->Release();
}

// Fails shader creation of one kind.
struct FailingCreation : kxtest::ForwardingDevice {
    explicit FailingCreation(GfxDevice* inner) : ForwardingDevice(inner) {}
    // Returns the failure before the real device is asked, so no shader object comes into being
    // that somebody would have to release.
    GfxResult CreateVertexShader(const void* code, GfxVertexShader** shader) override {
        return fail_vertex ? kGfxFail : inner->CreateVertexShader(code, shader);
    }
    GfxResult CreatePixelShader(const void* code, GfxPixelShader** shader) override {
        return fail_pixel ? kGfxFail : inner->CreatePixelShader(code, shader);
    }
    // Both are off to begin with, so the device behaves normally until a test sets one. They can
    // be changed between two calls on the same device.
    bool fail_vertex = false;
    bool fail_pixel = false;
};

// The way from a test to the wrapper, which comes into being while the device fixture is set up.
// It refers to the wrapper made last.
FailingCreation* g_failing = nullptr;

GfxDevice* WrapFailing(GfxDevice* device, void*) {
    g_failing = new FailingCreation(device);
    return g_failing;
}

// A function, because the fixture needs finished options in its member initialiser list.
DeviceOptions FailingOptions() {
    DeviceOptions options;
    options.wrap = WrapFailing;
    return options;
}

class FailingCreationTest : public ::testing::Test {
protected:
    // Does not build on StdShaderTest, since that one creates its device without a wrapper. The 40
    // places hold the 30 base keys with room to spare.
    FailingCreationTest() : dev_(FailingOptions()) {
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        buffer_.assign(kxCalcStdShaderCacheSize(40) / 8 + 1, 0);
        kxInitStdShaderCache(&config, buffer_.data(), 40);
    }
    // Follows the same order as the other fixture: entries out while the device lives, then the
    // settings, then the buffer.
    ~FailingCreationTest() override {
        kxReleaseStdShaders();
        kxSetStdShaderErrorCallback(nullptr);
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        kxInitStdShaderCache(&config, nullptr, 0);
    }
    KxDevice dev_;
    std::vector<uint64_t> buffer_;
};

// Pending creation works in four steps with one code each: vertex compilation -1, vertex shader
// creation -2, pixel compilation -3, pixel shader creation -4. Only the two compilations produce a
// message, with kind 0 for vertex and 1 for pixel.
TEST_F(FailingCreationTest, EachFailureStopsWithItsCodeAndLeavesTheEntryPending) {
    ASSERT_EQ(dev_.init_result, 0);
    kxSetStdShaderErrorCallback(RecordError);
    const std::string vs = Source(kFixtureVertex), ps = Source(kFixturePixel);
    const std::string bad = "void main() { this is not a shader; }";
    struct Case {
        const std::string* vertex;
        const std::string* pixel;
        bool fail_vertex, fail_pixel;
        int result;
        int error_kind; // -1: no message
    };
    const Case cases[] = {
        {&bad, &ps, false, false, -1, 0},
        {&vs, &ps, true, false, -2, -1},
        {&vs, &bad, false, false, -3, 1},
        {&vs, &ps, false, true, -4, -1},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        g_failing->fail_vertex = c.fail_vertex;
        g_failing->fail_pixel = c.fail_pixel;
        EXPECT_EQ(kxCreatePendingStdShaders(c.vertex->c_str(), uint32_t(c.vertex->size()), c.pixel->c_str(),
                                            uint32_t(c.pixel->size())),
                  c.result);
        EXPECT_EQ(kxGetCreatedStdShaderCount(), 0) << c.result;
        kxStdShaderOptions first;
        // A failed entry stays first in line and complete, so the following case starts from the
        // same 30 pending entries.
        EXPECT_EQ(kxGetPendingStdShader(&first), 30) << c.result;
        if (c.error_kind < 0) {
            EXPECT_TRUE(g_errors.empty()) << c.result;
        } else {
            // One message although 30 entries are waiting: the run ends at the first failure and
            // does not try the rest.
            ASSERT_EQ(g_errors.size(), 1u) << c.result;
            EXPECT_EQ(g_errors[0].first, c.error_kind);
            EXPECT_FALSE(g_errors[0].second.empty());
        }
    }
    // Without a callback a failure is silent and still reported by the result.
    kxSetStdShaderErrorCallback(nullptr);
    EXPECT_EQ(kxGetStdShaderErrorCallback(), nullptr);
    g_failing->fail_vertex = g_failing->fail_pixel = false;
    EXPECT_EQ(kxCreatePendingStdShaders(bad.c_str(), uint32_t(bad.size()), ps.c_str(), uint32_t(ps.size())),
              -1);
    // The same entries that failed above now compile, so a failure leaves nothing behind that
    // would stand in the way of a retry.
    EXPECT_EQ(kxCreatePendingStdShaders(vs.c_str(), uint32_t(vs.size()), ps.c_str(), uint32_t(ps.size())), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 30);
}

TEST_F(StdShaderTest, AMissWithTheSourcesEnabledCompilesTheKeyOnDemand) {
    const std::string vs = Source(kFixtureVertex), ps = Source(kFixturePixel);
    kxSetStdShaderSources(1, vs.c_str(), uint32_t(vs.size()), ps.c_str(), uint32_t(ps.size()));
    // Field 13 is the base texture, which is why the alpha uniform of the base texture has to
    // resolve below.
    const kxStdShaderKey key = KeyOf(WithField(13, 1));
    kxStdShader* entry = kxFindStdShader(&key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(KeyText(entry->key), KeyText(key));
    EXPECT_NE(entry->ps.tex_base_alpha, nullptr);
    // The default handler compiled the base keys with it.
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 31);

    // A key whose compilation fails stays a miss, and the next look-up tries again.
    const std::string bad = "void main() { nope }";
    kxSetStdShaderSources(1, bad.c_str(), uint32_t(bad.size()), ps.c_str(), uint32_t(ps.size()));
    const kxStdShaderKey other = KeyOf(WithField(15, 1));
    EXPECT_EQ(kxFindStdShader(&other), nullptr);
    EXPECT_EQ(kxFindStdShader(&other), nullptr);
    // The failed key stays registered as pending and is counted once, in spite of two look-ups.
    // The created count remains at the 31 from before.
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), 32);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 31);
}

// ---- options of mesh draws ----------------------------------------------------------------

TEST_F(StdShaderTest, MeshOptionsFollowFormatMaterialAndDrawFlags) {
    // Besides the material, a case gives the two draw flag words, the mesh set flags, the vertex
    // format and the global lighting type. The expectation is written as changes to the default
    // options, so anything not mentioned must keep its default.
    struct Case {
        const char* what;
        std::function<void(MaterialRecord&)> material;
        uint32_t low, high, set_flags, format;
        int32_t lighting_type;
        std::function<void(kxStdShaderOptions&)> expect; // applied to the defaults
    };
    auto stages = [](std::vector<std::pair<uint32_t, int32_t>> list) {
        // The list is captured by copy because it is a parameter of the outer function and is gone
        // when a case runs.
        return [list](MaterialRecord& m) {
            for (const auto& s : list)
                m.AddStage(s.first, s.second);
        };
    };
    auto plain = [](MaterialRecord&) {};
    const std::vector<Case> cases = {
        {"vertex elements", plain, 0, 0, 0x101, 0x8 | 0x2 | 0x10000000 | 0x40000000, 0,
         [](kxStdShaderOptions& o) {
             // Lighting appears in the expectation although the case does not ask for it: without
             // draw flag 0x80 an ordinary material is lit.
             o.vertex_colour = 1;
             o.vertex_normal = 1;
             o.reverse_tangent = 1;
             o.object_space_normal = 1;
             o.lighting = 1;
         }},
        {"second colour and packed normal", plain, 0, 0, 0x101, 0x10 | 0x4, 0,
         [](kxStdShaderOptions& o) {
             // Format bit 0x10 stands for both colours, so it switches on the first vertex colour
             // together with the second.
             o.vertex_colour = 1;
             o.vertex_specular = 1;
             o.vertex_normal = 1;
             o.lighting = 1;
         }},
        {"skinned without blend indices", plain, 0x80, 0, 0x201, 0x7000, 0,
         [](kxStdShaderOptions& o) { o.transform_mode = 1; }},
        {"skinned with blend indices", plain, 0x80, 0, 0x201, 0x7400, 0,
         [](kxStdShaderOptions& o) { o.transform_mode = 2; }},
        {"a rigid set draws skinned lists rigidly", plain, 0x80, 0, 0x101, 0x7400, 0,
         [](kxStdShaderOptions&) {}},
        {"other skinning kinds are rigid", plain, 0x80, 0, 0x201, 0x6400, 0, [](kxStdShaderOptions&) {}},
        {"specular from the colour block",
         [](MaterialRecord& m) {
             // A single nonzero component is enough, provided the scale is nonzero as well. The
             // light counts come from the low draw word: bits 16 and 17 hold 3 parallel lights,
             // bits 18 and 19 hold 2 point lights.
             m.colours.specular[2] = 0.5f;
             m.colours.specular_scale = 1.0f;
             m.header.flags = 0x8;
         },
         (3u << 16) | (2u << 18), 0, 0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             o.lighting = 1;
             o.specular = 1;
             o.two_sided_lighting = 1;
             o.frag_parallel_lights = 3;
             o.frag_point_lights = 2;
         }},
        {"specular colour with scale 0", [](MaterialRecord& m) { m.colours.specular[0] = 1.0f; }, 0, 0, 0x101,
         0, 0, [](kxStdShaderOptions& o) { o.lighting = 1; }},
        {"draw flag 10 turns specular off",
         [](MaterialRecord& m) {
             // Both specular flags are set here, 0x400 and 0x400000, and the one that switches it
             // off wins over the other and over the specular colour.
             m.colours.specular[0] = 1.0f;
             m.colours.specular_scale = 1.0f;
         },
         0x400 | 0x400000, 0, 0x101, 0, 0, [](kxStdShaderOptions& o) { o.lighting = 1; }},
        {"draw flag 22 turns specular on", plain, 0x400000 | 0x80, 0, 0x101, 0, 0,
         [](kxStdShaderOptions& o) { o.specular = 1; }},
        {"lighting-type material without a setting", [](MaterialRecord& m) { m.header.flags = 0x2 | 0x8; },
         0x30000, 0, 0x101, 0, 0, [](kxStdShaderOptions&) {}},
        {"lighting-type material with setting 2",
         [](MaterialRecord& m) {
             // For such a material the global setting decides about lighting, so it is lit in
             // spite of draw flag 0x80. The specular colour and the two-sided flag have no effect
             // on the expected options.
             m.header.flags = 0x2 | 0x8;
             m.colours.specular[0] = 1.0f;
             m.colours.specular_scale = 1.0f;
         },
         0x80 | (1u << 16) | (3u << 18), 0, 0x101, 0, 2,
         [](kxStdShaderOptions& o) {
             o.lighting_type = 2;
             o.lighting = 1;
             o.frag_parallel_lights = 1;
             o.frag_point_lights = 3;
         }},
        {"stage kinds and their coordinate sources",
         stages(
             {{0x1 | 0x10000000, 2}, {0x2, 0}, {0x100, 1}, {0x400, 3}, {0x3, 4}, {0x8000, -1}, {0x40, -2}}),
         0x80, 0, 0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             // Kind 0x3 combines two bits and matches no single kind, so the stage and its source
             // 4 are passed over. The dual paraboloid stage sets its option but gives no
             // coordinate source, so its 3 is missing from the list. The others are stored in
             // stage order without gaps.
             o.normal_map = 2;
             o.base_texture = 1;
             o.decal_textures = 3;
             o.dual_paraboloid_texture = 1;
             o.user_textures[3] = 1;
             o.opacity_texture = 1;
             const int32_t sources[8] = {2, 0, 1, -1, -2, 0, 0, 0};
             std::memcpy(o.texcoord_sources, sources, sizeof sources);
         }},
        {"every other kind",
         stages({{0x8, 1}, {0x200, 2}, {0x800, 3}, {0x10, 4}, {0x20, -1}, {0x80, 0}, {0x80000, 1}}), 0x80, 0,
         0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             // Kind 0x80 alone gives a decal count of 2, just as 0x100 alone gave 3 in the case
             // before. The count follows the highest decal present, not the number of decal
             // stages.
             o.specular_texture = 1;
             o.shininess_texture = 1;
             o.envmask_texture = 1;
             o.modulate_texture = 1;
             o.add_texture = 1;
             o.decal_textures = 2;
             o.user_textures[7] = 1;
             const int32_t sources[8] = {1, 2, 3, 4, -1, 0, 1, 0};
             std::memcpy(o.texcoord_sources, sources, sizeof sources);
         }},
        {"only as many stages as the device binds",
         stages({{0x400, 0},
                 {0x2, 1},
                 {0x4, 2},
                 {0x8, 3},
                 {0x10, 4},
                 {0x20, -1},
                 {0x40, -2},
                 {0x1000, 0},
                 {0x2000, 1}}),
         0x80, 0, 0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             // There are nine stages for eight units, so the last one, 0x2000 with source 1, is
             // dropped. Of the eight that count, the dual paraboloid stage has no source, which
             // leaves seven entries and a final 0.
             o.dual_paraboloid_texture = 1;
             o.base_texture = 1;
             o.decal_textures = 1;
             o.specular_texture = 1;
             o.modulate_texture = 1;
             o.add_texture = 1;
             o.opacity_texture = 1;
             o.user_textures[0] = 1;
             const int32_t sources[8] = {1, 2, 3, 4, -1, -2, 0, 0};
             std::memcpy(o.texcoord_sources, sources, sizeof sources);
         }},
        {"draw flag 11: no textures, no shadow maps", stages({{0x2, 1}}), 0x80 | 0x800 | (1u << 29),
         0xFC000000u, 0x101, 0, 0, [](kxStdShaderOptions& o) { o.draw_user_profile = 0; }},
        {"one shadow map", stages({{0x2, 1}}), 0x80 | (1u << 29), 0, 0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             // The number of shadow maps sits in bits 29 and 30 of the low draw word.
             o.base_texture = 1;
             o.texcoord_sources[0] = 1;
             o.shadow_textures = 1;
         }},
        {"two shadow maps, extra samplers while units are left",
         stages({{0x2, 0}, {0x4, 0}, {0x8, 0}, {0x10, 0}, {0x20, 0}}), 0x80 | (2u << 29),
         (1u << 26) | (1u << 28) | (1u << 31), 0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             // Five textures and two shadow maps fill seven of the eight units. Three extra
             // samplers are requested through the high draw word, and only the first gets the unit
             // that is left.
             o.base_texture = o.decal_textures = o.specular_texture = o.modulate_texture = o.add_texture = 1;
             o.shadow_textures = 2;
             o.extra_samplers[0] = 1;
             o.draw_user_profile = 0;
         }},
        {"two shadow maps asked, one unit left",
         stages({{0x2, 0}, {0x4, 0}, {0x8, 0}, {0x10, 0}, {0x20, 0}, {0x40, 0}, {0x200, 0}}),
         0x80 | (2u << 29), 0, 0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             // Seven textures leave one unit, so the request for two shadow maps is cut down to
             // one.
             o.base_texture = o.decal_textures = o.specular_texture = o.modulate_texture = o.add_texture = 1;
             o.opacity_texture = o.shininess_texture = 1;
             o.shadow_textures = 1;
         }},
        {"user profiles of the material and of the draw",
         [](MaterialRecord& m) {
             // The profile word is read only when the entry has the long flag; the case after the
             // next shows the same word ignored without it. The draw profile comes from bits 2 to
             // 9 of the high word, so 0x3FC gives 0xFF.
             m.Link(KX_ENTRY_MATERIAL | KX_ENTRY_MATERIAL_LONG);
             m.header.user_profile = 0x2A;
         },
         0x80, 0x3FC, 0x101, 0, 0,
         [](kxStdShaderOptions& o) {
             o.user_profile = 0x2A;
             o.draw_user_profile = 0xFF;
         }},
        {"the extra word counts only with the longer header",
         [](MaterialRecord& m) { m.header.user_profile = 0x2A; }, 0x80, 0, 0x101, 0, 0,
         [](kxStdShaderOptions&) {}},
    };
    for (const Case& c : cases) {
        MaterialRecord m;
        c.material(m);
        kxSetStdShaderLightingType(c.lighting_type);
        kxStdShaderOptions got, expected;
        // The garbage shows that the call writes the whole record and does not build on what was
        // there.
        std::memset(&got, 0x5A, sizeof got);
        kxInitStdShaderOptions(&expected);
        c.expect(expected);
        EXPECT_EQ(kxMakeStdShaderOptions(&got, &m.entry, c.low, c.high, c.set_flags, c.format), 0) << c.what;
        EXPECT_TRUE(SameOptions(got, expected))
            << c.what << ": " << KeyText(KeyOf(got)) << " != " << KeyText(KeyOf(expected));
    }

    // A material that is not a standard-shader material gives the defaults and -1.
    MaterialRecord m;
    // Flags 0 take away the standard material mark. The vertex format still asks for a colour, but
    // the result must be the plain defaults.
    m.Link(0);
    kxStdShaderOptions got, defaults;
    std::memset(&got, 0x5A, sizeof got);
    kxInitStdShaderOptions(&defaults);
    EXPECT_EQ(kxMakeStdShaderOptions(&got, &m.entry, 0, 0, 0x101, 0x8), -1);
    EXPECT_TRUE(SameOptions(got, defaults));
}

TEST_F(StdShaderTest, PreparingAnObjectRegistersItsMeshKeys) {
    Model model;
    // Results are stated relative to this count, so the test does not depend on the number of base
    // keys.
    const int32_t before = kxGetRegisteredStdShaderCount();
    const kxObject* object = &model.object;
    // Meshes 0, 1 share a key; mesh 2 has material 1; the rigid set draws mesh 3 rigidly too.
    EXPECT_EQ(kxPrepareObjectShaders(object, 0, 0), before + 2);
    for (int mesh : {0, 2}) {
        kxDrawBlock block = model.Block(mesh);
        kxStdShaderOptions o;
        // Builds the key on its own and registers it again. An index at or above the old count,
        // together with the unchanged total below, shows that the preparation had already added
        // it.
        kxMakeStdShaderOptions(&o, block.material_entry, 0, 0, 0x101, model.vertex_lists[0].format);
        const kxStdShaderKey key = KeyOf(o);
        EXPECT_GE(kxRegisterStdShader(&key), before) << mesh;
    }
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), before + 2);

    // A skinned set registers the skinned key and its rigid form.
    model.mesh_set.flags = 0x201;
    // Three keys in all: the rigid form of the skinned mesh equals the key of mesh 0, so only the
    // skinned one is new.
    EXPECT_EQ(kxPrepareObjectShaders(object, 0, 0), before + 3);
    kxStdShaderOptions skinned;
    kxMakeStdShaderOptions(&skinned, &model.material_entries[0], 0, 0, 0x201, model.vertex_lists[1].format);
    EXPECT_EQ(skinned.transform_mode, 1);
    const kxStdShaderKey skinned_key = KeyOf(skinned);
    EXPECT_EQ(kxRegisterStdShader(&skinned_key), before + 2);

    // Sets without a pass kind or a draw kind are skipped; a non-standard material stops at once.
    model.mesh_set.flags = 0x001;
    // Placed between the two calls on purpose: the skipped set must not even look at the spoilt
    // material, so the first call still succeeds and the second returns -1.
    model.material_entries[1].flags = 0;
    EXPECT_EQ(kxPrepareObjectShaders(object, 0, 0), before + 3);
    model.mesh_set.flags = 0x101;
    EXPECT_EQ(kxPrepareObjectShaders(object, 0, 0), -1);
    // A null argument in either place is answered with 0 and not with the -1 of a wrong material.
    EXPECT_EQ(kxPrepareModelShaders(object, nullptr, 0, 0), 0);
    EXPECT_EQ(kxPrepareModelShaders(nullptr, model.vertex_list_entries, 0, 0), 0);
}

// ---- uniform handles ----------------------------------------------------------------------

// Forwards to a real table; can fail one element look-up and report a member as taking no
// registers.
class ProxyTable : public GfxConstantTable {
public:
    // Borrows the inner table without taking a reference, so whoever made that table releases it
    // after the proxy is out of use.
    explicit ProxyTable(GfxConstantTable* inner) : inner_(inner) {}
    // Returns a constant and counts nothing, because the proxy is a local variable whose lifetime
    // the test controls.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    GfxResult GetDesc(GfxConstantTableDesc* desc) override { return inner_->GetDesc(desc); }
    // Passes the description on and then, for the chosen name alone, sets the register count to 0.
    // That is how a member that exists but was given no storage looks to the handle code.
    GfxResult GetConstantDesc(GfxHandle constant, GfxConstantDesc* desc, uint32_t* count) override {
        GfxResult r = inner_->GetConstantDesc(constant, desc, count);
        if (r == kGfxOk && no_registers && std::strcmp(desc->name, no_registers) == 0)
            desc->register_count = 0;
        return r;
    }
    int32_t GetSamplerIndex(GfxHandle constant) override { return inner_->GetSamplerIndex(constant); }
    GfxHandle GetConstant(GfxHandle parent, uint32_t index) override {
        return inner_->GetConstant(parent, index);
    }
    GfxHandle GetConstantByName(GfxHandle parent, const char* name) override {
        return inner_->GetConstantByName(parent, name);
    }
    GfxHandle GetConstantElement(GfxHandle array, uint32_t index) override {
        // -1 equals no index in use, so the default setting forwards each look-up unchanged.
        return int32_t(index) == fail_element ? nullptr : inner_->GetConstantElement(array, index);
    }
    GfxResult SetDefaults(GfxDevice* d) override { return inner_->SetDefaults(d); }
    GfxResult SetValue(GfxDevice* d, GfxHandle c, const void* v, uint32_t n) override {
        return inner_->SetValue(d, c, v, n);
    }
    GfxResult SetBool(GfxDevice* d, GfxHandle c, int32_t v) override { return inner_->SetBool(d, c, v); }
    GfxResult SetInt(GfxDevice* d, GfxHandle c, int32_t v) override { return inner_->SetInt(d, c, v); }
    GfxResult SetIntArray(GfxDevice* d, GfxHandle c, const int32_t* v, uint32_t n) override {
        return inner_->SetIntArray(d, c, v, n);
    }
    GfxResult SetFloat(GfxDevice* d, GfxHandle c, float v) override { return inner_->SetFloat(d, c, v); }
    GfxResult SetFloatArray(GfxDevice* d, GfxHandle c, const float* v, uint32_t n) override {
        return inner_->SetFloatArray(d, c, v, n);
    }
    GfxResult SetVector(GfxDevice* d, GfxHandle c, const float* v) override {
        return inner_->SetVector(d, c, v);
    }
    GfxResult SetVectorArray(GfxDevice* d, GfxHandle c, const float* v, uint32_t n) override {
        return inner_->SetVectorArray(d, c, v, n);
    }
    GfxResult SetMatrix(GfxDevice* d, GfxHandle c, const float* m) override {
        return inner_->SetMatrix(d, c, m);
    }
    GfxResult SetMatrixArray(GfxDevice* d, GfxHandle c, const float* m, uint32_t n) override {
        return inner_->SetMatrixArray(d, c, m, n);
    }
    GfxResult SetMatrixTranspose(GfxDevice* d, GfxHandle c, const float* m) override {
        return inner_->SetMatrixTranspose(d, c, m);
    }

    int32_t fail_element = -1;
    // Compared by content with the description's name; null switches the alteration off. The
    // string is not copied and has to outlive the proxy's use.
    const char* no_registers = nullptr;

private:
    GfxConstantTable* inner_;
};

// The fixture's two constant tables, in an entry of their own.
class HandleTest : public StdShaderTest {
protected:
    void SetUp() override {
        StdShaderTest::SetUp();
        kxStdShaderOptions o;
        kxInitStdShaderOptions(&o);
        const std::string vs = Source(kFixtureVertex), ps = Source(kFixturePixel);
        // Null for the code output: only the constant table is wanted, and no shader object is
        // created from it.
        ASSERT_EQ(kxCompileShader(vs.c_str(), uint32_t(vs.size()), 0, &o, nullptr, &vt_), 0);
        ASSERT_EQ(kxCompileShader(ps.c_str(), uint32_t(ps.size()), 1, &o, nullptr, &pt_), 0);
        // The entry stands outside the cache, so nothing resolves or releases it automatically.
        // Only the two tables are filled in, which is all that handle resolution needs here.
        std::memset(&entry_, 0, sizeof entry_);
        entry_.vertex_constants = vt_;
        entry_.pixel_constants = pt_;
    }
    // Runs before the fixture's destructor, so the tables are released while the device still
    // exists. The null checks cover a set-up that stopped early.
    void TearDown() override {
        if (vt_)
            vt_->Release();
        if (pt_)
            pt_->Release();
    }

    // Names of the handles that resolved (light records as "light_source[i]").
    std::set<std::string> Resolved(const kxStdShaderOptions& o, const kxStdShaderConfig& config) {
        // The configuration has to be in place while the handles are resolved, since it decides
        // about fog, lights, normal scale and user uniforms. It is restored on return, but the
        // handles stay in entry_ for further checks.
        ConfigScope scope(config);
        kxResolveStdShaderHandles(&entry_, &o);
        std::set<std::string> names;
        for (int s = 0; s < 2; ++s) {
            const kxStdShaderHandles& h = s == 0 ? entry_.vs : entry_.ps;
            const std::string p = s == 0 ? "vs." : "ps.";
            // Collects the name only when the handle is set, so comparing the sets reveals missing
            // and surplus handles alike. A handle field that is not listed below goes unchecked.
            auto add = [&](const char* name, GfxHandle handle) {
                if (handle)
                    names.insert(p + name);
            };
            add("model_view_matrix", h.model_view_matrix);
            add("normal_matrix", h.normal_matrix);
            add("model_view_projection_matrix", h.model_view_projection_matrix);
            add("model_view_bone_matrix", h.model_view_bone_matrix);
            add("model_view_bone_normal_matrix", h.model_view_bone_normal_matrix);
            add("projection_matrix", h.projection_matrix);
            add("texture_matrix", h.texture_matrix);
            add("material.ambient", h.front_material.ambient);
            add("material.diffuse", h.front_material.diffuse);
            add("material.specular", h.front_material.specular);
            add("material.emission", h.front_material.emission);
            add("material.shininess", h.front_material.shininess);
            add("front_light_model_product", h.front_light_model_product);
            add("normal_scale", h.normal_scale);
            add("fog.color", h.fog.color);
            add("fog.density", h.fog.density);
            add("fog.start", h.fog.start);
            add("fog.end", h.fog.end);
            add("fog.scale", h.fog.scale);
            for (int i = 0; i < KX_STD_SHADER_LIGHT_RECORDS; ++i)
                add(("light_source[" + std::to_string(i) + "]").c_str(), h.light_source[i].element);
            add("num_parallel_light", h.num_parallel_light);
            add("num_point_light", h.num_point_light);
            add("num_spot_light", h.num_spot_light);
            add("point_light_fall_off_end", h.point_light_fall_off_end);
            add("point_light_fall_off_scale", h.point_light_fall_off_scale);
            add("spot_light_fall_off_end", h.spot_light_fall_off_end);
            add("spot_light_fall_off_scale", h.spot_light_fall_off_scale);
            add("spot_light_angle_scale", h.spot_light_angle_scale);
            add("tex_base_alpha", h.tex_base_alpha);
            for (int i = 0; i < 3; ++i)
                add(("tex_decal_alpha[" + std::to_string(i) + "]").c_str(), h.tex_decal_alpha[i]);
            add("tex_shininess_level", h.tex_shininess_level);
            add("tex_dual_paraboloid_level", h.tex_dual_paraboloid_level);
            add("tex_add_level", h.tex_add_level);
            add("tex_shadow_color[0]", h.tex_shadow_color[0]);
            add("tex_shadow_color[1]", h.tex_shadow_color[1]);
            for (int i = 0; i < 8; ++i)
                add(("tex_user_param[" + std::to_string(i) + "]").c_str(), h.tex_user_param[i]);
            add("dual_paraboloid_matrix", h.dual_paraboloid_matrix);
            add("user_uniform", h.user_uniform);
        }
        return names;
    }

    GfxConstantTable* vt_ = nullptr;
    GfxConstantTable* pt_ = nullptr;
    kxStdShader entry_;
};

TEST_F(HandleTest, HandlesResolveByOptionsAndConfiguration) {
    // Present whatever the options are: the five material members on both sides, the three light
    // counts and the dual paraboloid matrix.
    const std::set<std::string> always = {
        "vs.material.ambient",   "vs.material.diffuse",      "vs.material.specular",  "vs.material.emission",
        "vs.material.shininess", "ps.material.ambient",      "ps.material.diffuse",   "ps.material.specular",
        "ps.material.emission",  "ps.material.shininess",    "vs.num_parallel_light", "vs.num_point_light",
        "vs.num_spot_light",     "ps.dual_paraboloid_matrix"};
    // A skinned key resolves the bone matrices and the projection in place of these three and not
    // in addition to them.
    const std::set<std::string> rigid = {"vs.model_view_matrix", "vs.normal_matrix",
                                         "vs.model_view_projection_matrix"};
    struct Case {
        const char* what;
        std::function<void(kxStdShaderOptions&, kxStdShaderConfig&)> set;
        std::set<std::string> extra; // beyond `always`
    };
    const std::vector<Case> cases = {
        {"defaults", [](kxStdShaderOptions&, kxStdShaderConfig&) {}, rigid},
        {"skinned",
         [](kxStdShaderOptions& o, kxStdShaderConfig&) { o.transform_mode = 1; },
         {"vs.model_view_bone_matrix", "vs.model_view_bone_normal_matrix", "vs.projection_matrix"}},
        {"vertex lighting",
         [](kxStdShaderOptions& o, kxStdShaderConfig&) { o.lighting = 1; },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix",
          "vs.front_light_model_product"}},
        {"pixel lighting",
         [](kxStdShaderOptions& o, kxStdShaderConfig&) {
             // The light model product is wanted on one side only. Per-pixel lights move it from
             // the vertex to the pixel shader, and the next case shows that light counts without
             // lighting ask for it on neither side.
             o.lighting = 1;
             o.frag_point_lights = 1;
         },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix",
          "ps.front_light_model_product"}},
        {"per-pixel counts without lighting",
         [](kxStdShaderOptions& o, kxStdShaderConfig&) { o.frag_parallel_lights = 1; }, rigid},
        {"base and two decals",
         [](kxStdShaderOptions& o, kxStdShaderConfig&) {
             // Two decals resolve the first two alpha uniforms although the shader has all three.
             // A texture of any kind in these cases also brings in the texture matrix on both
             // sides.
             o.base_texture = 1;
             o.decal_textures = 2;
         },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix", "vs.texture_matrix",
          "ps.texture_matrix", "ps.tex_base_alpha", "ps.tex_decal_alpha[0]", "ps.tex_decal_alpha[1]"}},
        {"levels, shadows and user textures",
         [](kxStdShaderOptions& o, kxStdShaderConfig&) {
             o.shininess_texture = 1;
             o.dual_paraboloid_texture = 1;
             o.add_texture = 1;
             o.shadow_textures = 2;
             o.user_textures[0] = 1;
             // The option asks for a uniform that the shader does not declare, so its handle
             // simply stays null and the name is absent from the expected set.
             o.user_textures[2] = 1; // the fixture has no u_TexUser3Param
         },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix", "vs.texture_matrix",
          "ps.texture_matrix", "ps.tex_shininess_level", "ps.tex_dual_paraboloid_level", "ps.tex_add_level",
          "ps.tex_shadow_color[0]", "ps.tex_shadow_color[1]", "vs.tex_user_param[0]",
          "ps.tex_user_param[0]"}},
        {"one shadow map, an extra sampler",
         [](kxStdShaderOptions& o, kxStdShaderConfig&) { o.shadow_textures = 1; },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix", "vs.texture_matrix",
          "ps.texture_matrix", "ps.tex_shadow_color[0]"}},
        {"vertex fog, rescaled normals, user uniforms",
         [](kxStdShaderOptions&, kxStdShaderConfig& c) {
             // With fog calculated per vertex both shaders receive the fog values; in the pixel
             // fog case that follows, only the pixel shader does.
             c.fog_model = 1;
             c.rescale_normal = 1;
             c.max_user_uniform = 2;
         },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix", "vs.normal_scale",
          "vs.fog.color", "vs.fog.density", "vs.fog.start", "vs.fog.end", "vs.fog.scale", "ps.fog.color",
          "ps.fog.density", "ps.fog.start", "ps.fog.end", "ps.fog.scale", "vs.user_uniform",
          "ps.user_uniform"}},
        {"pixel fog",
         [](kxStdShaderOptions&, kxStdShaderConfig& c) {
             c.fog_model = 2;
             c.frag_fog = 1;
         },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix", "ps.fog.color",
          "ps.fog.density", "ps.fog.start", "ps.fog.end", "ps.fog.scale"}},
        {"point and spot lights",
         [](kxStdShaderOptions&, kxStdShaderConfig& c) {
             // One point and one spot light are configured, yet three records resolve: their
             // number follows the length of the array in the shader.
             c.max_point_light = 1;
             c.max_spot_light = 1;
         },
         {"vs.model_view_matrix", "vs.normal_matrix", "vs.model_view_projection_matrix", "vs.light_source[0]",
          "vs.light_source[1]", "vs.light_source[2]", "ps.light_source[0]", "ps.light_source[1]",
          "ps.light_source[2]", "vs.point_light_fall_off_end", "vs.point_light_fall_off_scale",
          "ps.point_light_fall_off_end", "ps.point_light_fall_off_scale", "vs.spot_light_fall_off_end",
          "vs.spot_light_fall_off_scale", "vs.spot_light_angle_scale"}},
    };
    for (const Case& c : cases) {
        kxStdShaderOptions o;
        kxInitStdShaderOptions(&o);
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        c.set(o, config);
        std::set<std::string> expected = always;
        expected.insert(c.extra.begin(), c.extra.end());
        // The same entry is used for each case, so handles left over from the previous one would
        // turn up as surplus names.
        EXPECT_EQ(Resolved(o, config), expected) << c.what;
    }
}

TEST_F(HandleTest, LightRecordsFollowTheArrayAndStopAtAFailedElement) {
    kxStdShaderOptions o;
    kxInitStdShaderOptions(&o);
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    // Some kind of light has to be configured, otherwise the light records are not looked up at
    // all.
    config.max_parallel_light = 1;
    // Three elements: three records with every member, five empty ones.
    Resolved(o, config);
    for (int i = 0; i < KX_STD_SHADER_LIGHT_RECORDS; ++i) {
        const kxStdShaderLightHandles& r = entry_.vs.light_source[i];
        // Reads one record as 13 handles in a row: the array element itself and its twelve
        // members. This relies on element being the first field and on the members following
        // without a gap.
        const GfxHandle* handles = &r.element;
        for (int k = 0; k < 13; ++k)
            EXPECT_EQ(handles[k] != nullptr, i < 3) << "record " << i << " handle " << k;
    }
    // The loop above only shows that handles exist. This ties one of them to the right record and
    // the right member.
    EXPECT_EQ(entry_.vs.light_source[2].spot_cos_cutoff,
              vt_->GetConstantByName(nullptr, "u_LightSource[2].spotCosCutoff"));

    // Eight elements, the sixth look-up failing; a member without registers counts as absent.
    const std::string source =
        std::string(kFixtureCommon)
            .replace(std::string(kFixtureCommon).find("u_LightSource[3]"), 16, "u_LightSource[8]") +
        kFixturePixel;
    // The loop bound in KeepCommon must grow together with the array, so that all eight elements
    // are really used. The replacement contains no "i < 3", so the search comes to an end.
    const std::string eight = [&] {
        std::string s = source;
        size_t at;
        while ((at = s.find("i < 3")) != std::string::npos)
            s.replace(at, 5, "i < 8");
        return s;
    }();
    GfxConstantTable* table = nullptr;
    ASSERT_EQ(kxCompileShader(eight.c_str(), uint32_t(eight.size()), 1, &o, nullptr, &table), 0);
    ProxyTable proxy(table);
    // Records 0 to 4 are filled. Elements 6 and 7 exist and could be looked up, but their records
    // stay empty because the walk ends at the first failure.
    proxy.fail_element = 5;
    proxy.no_registers = "spotCutoff";
    entry_.pixel_constants = &proxy;
    // The returned names are not needed; the call is made for the handles it leaves in entry_.
    Resolved(o, config);
    for (int i = 0; i < KX_STD_SHADER_LIGHT_RECORDS; ++i) {
        const kxStdShaderLightHandles& r = entry_.ps.light_source[i];
        EXPECT_EQ(r.element != nullptr, i < 5) << i;
        EXPECT_EQ(r.quadratic_attenuation != nullptr, i < 5) << i;
        EXPECT_EQ(r.spot_cutoff, nullptr) << i;
    }
    // The entry must not go on pointing at the local proxy. TearDown releases pt_ through its own
    // member, so nothing is lost by the exchange.
    entry_.pixel_constants = pt_;
    table->Release();
}

// ---- binding ------------------------------------------------------------------------------

class BindingTest : public StdShaderTest {
protected:
    // The options a mesh of the model draws with.
    kxStdShaderOptions MeshOptions(const kxDrawBlock& b) {
        // Derives the options from the same material, draw flags, set flags and vertex format that
        // a mesh draw uses, so an entry created with them has the key the binding will look up.
        // Tests that change the set flags do so before calling this.
        kxStdShaderOptions o;
        const auto* list = static_cast<const kxEntry*>(b.vertex_list_entry);
        kxMakeStdShaderOptions(&o, b.material_entry, b.draw_flags_low, b.draw_flags_high,
                               model_.mesh_set.flags,
                               static_cast<const kxVertexList*>(list->record.get())->format);
        return o;
    }
    // Any logged call other than a uniform upload, such as setting a shader, makes this false.
    // Tests use it to show that the bound shaders were left alone.
    bool OnlyUniforms() {
        for (const GfxLogEntry& e : dev_.Log())
            if (e.call.compare(0, 11, "SetUniform(") != 0)
                return false;
        return true;
    }
    Model model_;
};

TEST_F(BindingTest, ASecondMeshWithTheSameKeyAndMaterialUploadsOnlyItsMatrices) {
    kxDrawBlock first = model_.Block(0);
    kxStdShader* entry = CreateEntry(MeshOptions(first));
    ASSERT_NE(entry, nullptr);
    kxSetViewForShaders(nullptr);

    dev_.ClearLog();
    // The matrices are only stored here; the upload happens in the bind that follows.
    kxSetMeshMatrices(&first, 0);
    kxBindMeshShader(&first, 0);
    EXPECT_EQ(kxGetCurrentStdShader(), entry);
    const std::vector<std::string> binds = dev_.Calls("SetVertexShader");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_NE(binds[0], "SetVertexShader(none)");
    EXPECT_EQ(dev_.Calls("SetPixelShader").size(), 1u);
    const std::vector<std::string> first_names = UniformNames();
    for (const char* name :
         {"u_ModelViewMatrix", "u_NormalMatrix", "u_ModelViewProjectionMatrix", "u_FrontMaterial.diffuse",
          "u_FrontMaterial.shininess", "u_TexBaseAlpha", "u_DualParaboloidMatrix"})
        EXPECT_NE(std::find(first_names.begin(), first_names.end(), name), first_names.end()) << name;
    EXPECT_EQ(UniformValue("u_TexBaseAlpha"), "(0.5)");

    // Mesh 1: same material, same vertex list, its own matrix.
    kxDrawBlock second = model_.Block(1);
    // Tells the binding that the previous mesh had the same material. Without it the block says -1
    // and the material is uploaded again.
    second.previous_material_index = first.material_index;
    dev_.ClearLog();
    kxSetMeshMatrices(&second, 0);
    kxBindMeshShader(&second, 0);
    EXPECT_TRUE(OnlyUniforms());
    // Compares the complete list in order, so an additional upload fails as well as a missing one.
    EXPECT_EQ(UniformNames(), (std::vector<std::string>{"u_ModelViewMatrix", "u_NormalMatrix",
                                                        "u_ModelViewProjectionMatrix"}));
    // Node 1 with the identity view: the translation (1, 2, 3) stands in elements 12 to 14 of the
    // matrix.
    EXPECT_EQ(UniformValue("u_ModelViewMatrix"), "(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1)");
    EXPECT_EQ(kxGetCurrentStdShader(), entry);
}

TEST_F(BindingTest, AChangedMaterialOrALaterPassUploadsTheMaterialAgain) {
    kxDrawBlock block = model_.Block(0);
    ASSERT_NE(CreateEntry(MeshOptions(block)), nullptr);
    // Makes the entry current, so the cases below differ only in the material question and not in
    // the shader.
    kxBindMeshShader(&block, 0);

    struct Case {
        int32_t previous_material;
        int32_t block_pass;
        bool material;
    };
    // The material is left out only when the previous index equals the block's own index 0 and the
    // pass is 0. Another index, -1 or a later pass uploads it again.
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {0, 2, true}, {-1, 0, true}};
    for (const Case& c : cases) {
        block.previous_material_index = c.previous_material;
        block.pass = c.block_pass;
        dev_.ClearLog();
        kxBindMeshShader(&block, 0);
        EXPECT_TRUE(OnlyUniforms());
        const std::vector<std::string> names = UniformNames();
        const bool material = std::find(names.begin(), names.end(), "u_FrontMaterial.diffuse") != names.end();
        EXPECT_EQ(material, c.material) << c.previous_material << " " << c.block_pass;
        // The matrices go out first in all cases, whether or not the material follows.
        EXPECT_EQ(names[0], "u_ModelViewMatrix");
    }
}

TEST_F(BindingTest, AnotherBindingBetweenTwoMeshesMakesTheSecondBindInFull) {
    kxDrawBlock first = model_.Block(0);
    kxStdShaderOptions textured;
    kxMakeUserFormatShaderOptions(&textured, 0, 0, 1, 1, 0);
    ASSERT_NE(CreateEntry(MeshOptions(first)), nullptr);
    ASSERT_NE(CreateEntry(textured), nullptr);
    // Entries move as others are entered: find them by key.
    const kxStdShaderKey mesh_key = KeyOf(MeshOptions(first)), primitive_key = KeyOf(textured);
    // Looked up after both entries exist, because creating the second one may have moved the
    // first.
    kxStdShader* entry = kxFindStdShader(&mesh_key);
    kxBindMeshShader(&first, 0);
    kxBindUserFormatShader(0, 0, 1, 1, 0);
    EXPECT_EQ(kxGetCurrentStdShader(), kxFindStdShader(&primitive_key));

    kxDrawBlock second = model_.Block(1);
    // Claims an unchanged material, which is true for the mesh sequence. The other binding in
    // between has overwritten the uniforms' source, so the full upload must happen regardless.
    second.previous_material_index = 0;
    dev_.ClearLog();
    kxBindMeshShader(&second, 0);
    EXPECT_EQ(kxGetCurrentStdShader(), entry);
    EXPECT_EQ(dev_.Calls("SetVertexShader").size(), 1u);
    std::vector<std::string> names = UniformNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "u_FrontMaterial.diffuse"), names.end());

    // 2D primitives set and unbind shaders on the device directly: the next mesh binds again too.
    kxBeginPrimitive(KX_PRIM_2D, 0);
    kxEndPrimitive();
    dev_.ClearLog();
    kxBindMeshShader(&second, 0);
    EXPECT_EQ(dev_.Calls("SetVertexShader").size(), 1u);
    names = UniformNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "u_FrontMaterial.diffuse"), names.end());
    // With nothing in between, the same key uploads the matrices alone again.
    dev_.ClearLog();
    kxBindMeshShader(&second, 0);
    EXPECT_TRUE(OnlyUniforms());
}

TEST_F(BindingTest, AMissingKeyBindsTheFallbackEntryOrNoShaders) {
    kxDrawBlock block = model_.Block(0);
    dev_.ClearLog();
    kxBindMeshShader(&block, 0);
    // Neither the key nor a fallback entry exists, so the current entry is null and both shaders
    // are explicitly unbound on the device.
    EXPECT_EQ(kxGetCurrentStdShader(), nullptr);
    EXPECT_EQ(dev_.Calls("Set"), (std::vector<std::string>{"SetVertexShader(none)", "SetPixelShader(none)"}));
    // The same key again: the fallback once more, nothing uploaded.
    dev_.ClearLog();
    kxBindMeshShader(&block, 0);
    EXPECT_EQ(dev_.Calls("Set"), (std::vector<std::string>{"SetVertexShader(none)", "SetPixelShader(none)"}));

    // With an entry for the zero key, that entry stands in.
    kxStdShaderKey zero{};
    kxStdShaderOptions zero_options;
    // Not the default options: a raw 0 in a coordinate source unpacks to -3. The entry must be
    // created with exactly these options to land on the zero key.
    kxUnpackStdShaderKey(&zero_options, &zero);
    kxStdShader* fallback = CreateEntry(zero_options);
    ASSERT_NE(fallback, nullptr);
    // Mesh 2 has the untextured material and so a key that is not in the cache, different from the
    // one that missed before.
    kxDrawBlock other = model_.Block(2);
    dev_.ClearLog();
    kxBindMeshShader(&other, 0);
    EXPECT_EQ(kxGetCurrentStdShader(), fallback);
    std::vector<std::string> sets = dev_.Calls("Set");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_NE(sets[0], "SetVertexShader(none)");
    kxBindFallbackShader2();
    EXPECT_EQ(kxGetCurrentStdShader(), fallback);
}

TEST_F(BindingTest, MaterialUploadReadsStageParametersInKindOrder) {
    MaterialRecord m;
    m.AddStage(0x1, 0, 0.1f);
    m.AddStage(0x2, 0, 0.7f);
    kxStdShaderOptions o;
    kxMakeStdShaderOptions(&o, &m.entry, 0, 0, 0x101, 0x2);
    kxStdShader* entry = CreateEntry(o);
    ASSERT_NE(entry, nullptr);
    dev_.ClearLog();
    kxUploadMeshMaterial(entry, &m.entry);
    // The alpha is taken from the stage of kind 0x2 and not from the first stage, whose parameter
    // is 0.1.
    EXPECT_EQ(UniformValue("u_TexBaseAlpha"), "(0.7)");
    // The colours come from the material constant block, the product from the global ambient
    // (0 until lights are set) times the ambient colour plus the emission.
    EXPECT_EQ(UniformValue("u_FrontMaterial.emission"), "(0, 0, 0, 1)");
    EXPECT_EQ(UniformValue("u_FrontMaterial.shininess"), "(1)");
    EXPECT_EQ(UniformValue("u_FrontLightModelProduct"), "(0, 0, 0, 1)");

    MaterialRecord all;
    // Distinct parameters make a mix-up visible. The specular stage, 0x8 with 0.45, is among them
    // although no uniform receives its value.
    const std::pair<uint32_t, float> stages[] = {{0x1, 0.1f},  {0x2, 0.2f},    {0x4, 0.3f},
                                                 {0x80, 0.4f}, {0x8, 0.45f},   {0x200, 0.5f},
                                                 {0x20, 0.6f}, {0x1000, 0.7f}, {0x2000, 0.8f}};
    for (const auto& s : stages)
        all.AddStage(s.first, 0, s.second);
    kxMakeStdShaderOptions(&o, &all.entry, 0x80, 0, 0x101, 0x2);
    o.texcoord_sources[7] = 0; // the stage walk stopped at the device's eight units
    // Set by hand for the same reason: the ninth stage was not counted when the options were made,
    // yet the upload below still finds its parameter 0.8.
    o.user_textures[1] = 1;
    entry = CreateEntry(o);
    ASSERT_NE(entry, nullptr);
    dev_.ClearLog();
    kxUploadMeshMaterial(entry, &all.entry);
    EXPECT_EQ(UniformValue("u_TexBaseAlpha"), "(0.2)");
    EXPECT_EQ(UniformValue("u_TexDecalAlpha"), "(0.3)");
    EXPECT_EQ(UniformValue("u_TexDecal2Alpha"), "(0.4)");
    EXPECT_EQ(UniformValue("u_TexShininessLevel"), "(0.5)");
    EXPECT_EQ(UniformValue("u_TexAddLevel"), "(0.6)");
    EXPECT_EQ(UniformValue("u_TexUser1Param"), "(0.7)");
    EXPECT_EQ(UniformValue("u_TexUser2Param"), "(0.8)");
    size_t user1 = 0;
    for (const std::string& name : UniformNames())
        user1 += name == "u_TexUser1Param";
    // The user parameters are declared in the common part, so one material upload sets each of
    // them once per shader.
    EXPECT_EQ(user1, 2u); // both shaders

    // A material that is not a standard-shader material uploads nothing.
    all.Link(0);
    dev_.ClearLog();
    kxUploadMeshMaterial(entry, &all.entry);
    EXPECT_TRUE(UniformNames().empty());
}

TEST_F(BindingTest, PrimitivesUploadThePrimitiveMaterial) {
    kxStdShaderOptions o;
    kxMakeUserFormatShaderOptions(&o, 1, 1, 0, 1, 0);
    kxStdShader* entry = CreateEntry(o);
    ASSERT_NE(entry, nullptr);
    // The library's starting material, whatever an earlier caller left.
    const float start_diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f}, start_ambient[3] = {0.2f, 0.2f, 0.2f};
    // The primitive material is global and survives between tests, so the starting values are set
    // explicitly before they are checked.
    kxSetPrimitiveMaterial(start_diffuse, start_ambient, 0.0f);
    dev_.ClearLog();
    kxBindUserFormatShader(1, 1, 0, 1, 0);
    EXPECT_EQ(kxGetCurrentStdShader(), entry);
    EXPECT_EQ(UniformValue("u_FrontMaterial.diffuse"), "(0.8, 0.8, 0.8, 1)");
    EXPECT_EQ(UniformValue("u_FrontMaterial.ambient"), "(0.2, 0.2, 0.2, 1)");
    EXPECT_EQ(UniformValue("u_FrontMaterial.specular"), "(0, 0, 0, 1)");
    EXPECT_EQ(UniformValue("u_FrontMaterial.emission"), "(0, 0, 0, 1)");
    // The specular level 0 gives a black specular colour and a shininess of 255.
    EXPECT_EQ(UniformValue("u_FrontMaterial.shininess"), "(255)");
    EXPECT_EQ(UniformValue("u_FrontLightModelProduct"), "(0, 0, 0, 1)");
    EXPECT_EQ(UniformValue("u_TexBaseAlpha"), "(1)");
    EXPECT_EQ(UniformValue("u_TextureMatrix[0]"), "(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)");

    const float diffuse[4] = {0.5f, 0.25f, 0.125f, 0.75f}, ambient[3] = {0.5f, 0.5f, 0.25f};
    kxSetPrimitiveMaterial(diffuse, ambient, 0.25f);
    float back[4], back_ambient[3], level = 0;
    kxGetPrimitiveMaterial(back, back_ambient, &level);
    EXPECT_EQ(back[3], 0.75f);
    EXPECT_EQ(back_ambient[2], 0.25f);
    EXPECT_EQ(level, 0.25f);
    dev_.ClearLog();
    // Same key and same entry as before, but the changed material has to be uploaded all the same.
    // The material's level 0.25 becomes the three specular colour components, with alpha 1.
    kxBindPrimitiveShader(1, 1, 0, 1, 0, 0, 1); // the same key
    EXPECT_EQ(kxGetCurrentStdShader(), entry);
    EXPECT_EQ(UniformValue("u_FrontMaterial.diffuse"), "(0.5, 0.25, 0.125, 0.75)");
    EXPECT_EQ(UniformValue("u_FrontMaterial.ambient"), "(0.5, 0.5, 0.25, 1)");
    EXPECT_EQ(UniformValue("u_FrontMaterial.specular"), "(0.25, 0.25, 0.25, 1)");
    kxSetPrimitiveMaterial(start_diffuse, start_ambient, 0.0f);

    // A new model matrix reaches the bound entry at once.
    float model[16];
    kxMakeTranslation(model, 4.0f, 5.0f, 6.0f);
    kxSetViewForShaders(nullptr);
    dev_.ClearLog();
    // The matrices go to the entry that is bound at this moment, without another bind call.
    kxSetShaderModelMatrix(model);
    EXPECT_EQ(UniformNames(), (std::vector<std::string>{"u_ModelViewMatrix", "u_NormalMatrix",
                                                        "u_ModelViewProjectionMatrix"}));
    EXPECT_EQ(UniformValue("u_ModelViewMatrix"), "(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1)");

    // The user-texture flag selects user texture 3 on generated coordinates and draw profile 1.
    kxStdShaderOptions user = o;
    user.user_textures[2] = 1;
    // The base texture already holds source 0, so the user texture's generated coordinates go into
    // source 1. In the untextured variant below they move up to source 0.
    user.texcoord_sources[1] = -2;
    user.draw_user_profile = 1;
    kxStdShader* user_entry = CreateEntry(user);
    ASSERT_NE(user_entry, nullptr);
    kxBindPrimitiveShader(1, 1, 0, 1, 0, 1, 0);
    EXPECT_EQ(kxGetCurrentStdShader(), user_entry);
    kxStdShaderOptions untextured_user;
    kxMakeUserFormatShaderOptions(&untextured_user, 0, 0, 0, 0, 0);
    untextured_user.user_textures[2] = 1;
    untextured_user.texcoord_sources[0] = -2;
    untextured_user.draw_user_profile = 1;
    kxStdShader* untextured_entry = CreateEntry(untextured_user);
    kxBindPrimitiveShader(0, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(kxGetCurrentStdShader(), untextured_entry);

    // The textured shader: only the base texture on set 0.
    kxStdShaderOptions base;
    kxInitStdShaderOptions(&base);
    base.base_texture = 1;
    kxStdShader* base_entry = CreateEntry(base);
    dev_.ClearLog();
    kxBindTexturedShader(1);
    EXPECT_EQ(kxGetCurrentStdShader(), base_entry);
    EXPECT_EQ(UniformValue("u_TexBaseAlpha"), "(1)");
    // The default configuration has no fog, so the fog handle was not resolved and nothing is set,
    // although the shader declares the uniform.
    EXPECT_EQ(UniformValue("u_Fog.color"), "");
    // Without the texture this asks for a key that was not created. There is no fallback entry
    // either, so nothing remains current.
    kxBindTexturedShader(0);
    EXPECT_EQ(kxGetCurrentStdShader(), nullptr);
}

TEST_F(BindingTest, ShadowColoursFollowTheProjectedTextureFlags) {
    kxStdShaderOptions o;
    kxInitStdShaderOptions(&o);
    o.shadow_textures = 2;
    kxStdShader* entry = CreateEntry(o);
    ASSERT_NE(entry, nullptr);
    // The count is again in bits 29 and 30. One map sets the first colour, two maps set both, and
    // the value 3 sets none.
    const struct {
        uint32_t flags;
        std::vector<std::string> names;
    } cases[] = {
        {0, {}},
        {1u << 29, {"u_TexShadowColor"}},
        {2u << 29, {"u_TexShadowColor", "u_TexShadow2Color"}},
        {3u << 29, {}},
    };
    for (const auto& c : cases) {
        dev_.ClearLog();
        kxUploadShadowColors(entry, c.flags);
        EXPECT_EQ(UniformNames(), c.names) << c.flags;
    }
    // The log still belongs to the last case, the one with value 3, so the first colour must not
    // have been set.
    EXPECT_EQ(UniformValue("u_TexShadowColor"), "");
    kxUploadShadowColors(entry, 1u << 29);
    EXPECT_EQ(UniformValue("u_TexShadowColor"), "(0, 0, 0)");
}

TEST_F(BindingTest, SkinnedMeshesUploadTheirPalette) {
    // Has to precede MeshOptions, which reads the set flags; with 0x101 the same mesh would give a
    // rigid key.
    model_.mesh_set.flags = 0x201;
    kxDrawBlock block = model_.Block(3);
    const kxStdShaderOptions o = MeshOptions(block);
    ASSERT_EQ(o.transform_mode, 1);
    ASSERT_NE(CreateEntry(o), nullptr);
    kxSetPaletteSource(&model_.nodes[0][0]);
    // Fills the bone matrices from the palette source set just above. The bind afterwards only
    // uploads them.
    kxSetBonePalette(&block, 0);
    dev_.ClearLog();
    kxBindMeshShader(&block, 0);
    std::vector<std::string> matrices;
    // Keeps the transform uniforms and drops the rest. The dual paraboloid matrix is left out
    // because it belongs to the material upload.
    for (const std::string& name : UniformNames())
        if (name.find("Matrix") != std::string::npos && name != "u_DualParaboloidMatrix")
            matrices.push_back(name);
    // Two bones are sent although the shader array has four elements: the number follows the
    // palette count of the vertex list.
    EXPECT_EQ(matrices, (std::vector<std::string>{"u_ModelViewBoneMatrix[0]", "u_ModelViewBoneMatrix[1]",
                                                  "u_ModelViewBoneNormalMatrix[0]",
                                                  "u_ModelViewBoneNormalMatrix[1]", "u_ProjectionMatrix"}));
    // Palette entry 0 names node 2, whose translation (0, 5, 0) appears in elements 12 to 14.
    EXPECT_EQ(UniformValue("u_ModelViewBoneMatrix[0]"), "(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1)");

    // Pass 1 draws the same mesh rigidly: another key.
    kxStdShaderOptions rigid = o;
    rigid.transform_mode = 0;
    kxStdShader* rigid_entry = CreateEntry(rigid);
    kxBindMeshShader(&block, 1);
    EXPECT_EQ(kxGetCurrentStdShader(), rigid_entry);
}

TEST_F(BindingTest, RescaledNormalsGetTheInverseScaleOfTheModelView) {
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    config.rescale_normal = 1;
    // Starts a new cache, because the configuration has to be known before the entry is compiled
    // and its handles are resolved.
    InitCache(64, &config);
    const kxStdShaderOptions o = MeshOptions(model_.Block(0));
    ASSERT_NE(CreateEntry(o), nullptr);
    kxSetViewForShaders(nullptr);
    struct Case {
        float scale;
        const char* value;
    };
    // Uniform scales of 4 and 0.5 arrive as 4 and 0.5. A matrix scaled to zero gives 1, so the
    // shader does not multiply its normals by 0.
    for (const Case& c : {Case{4.0f, "(4)"}, Case{0.5f, "(0.5)"}, Case{0.0f, "(1)"}}) {
        float model[16];
        kxMakeScaling(model, c.scale, c.scale, c.scale);
        kxSetModelMatrices(model, 0);
        kxStdShaderKey key;
        kxMakeStdShaderKey(&key, &o);
        dev_.ClearLog();
        // Calls the matrix upload on its own, so the log is free of shader and material calls.
        kxUploadMatrices(kxFindStdShader(&key));
        EXPECT_EQ(UniformValue("u_NormalScale"), c.value) << c.scale;
    }

    // Without the profile word the uniform is left alone.
    kxInitStdShaderConfig(&config);
    // The handle for the normal scale is resolved only under rescale_normal, so the entry has to
    // be built again in a new cache to show its absence.
    InitCache(64, &config);
    ASSERT_NE(CreateEntry(o), nullptr);
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &o);
    dev_.ClearLog();
    kxUploadMatrices(kxFindStdShader(&key));
    EXPECT_EQ(UniformValue("u_NormalScale"), "");
    // Returns the global model matrix to the identity for the tests that follow.
    kxSetModelMatrices(nullptr, 0);
}

// ---- shader matrices ----------------------------------------------------------------------

void ExpectMatrix(const float* got, const float* expected, const char* what) {
    // The tolerance covers the rounding of single-precision products of matrices whose elements
    // are of moderate size.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " element " << i;
}

TEST(ShaderMatrices, AMeshWithoutMatrixIndexTakesTheViewAndThePrecomputedViewProjection) {
    Model model;
    float projection[16], view[16], view_projection[16];
    kxMakePerspectiveMatrix(projection, 0x2000, 1.5f, 1.0f, 100.0f);
    kxMakeTranslation(view, 0.0f, 0.0f, -10.0f);
    kxRotateMatrixY(view, view, 0x1000);
    kxSetProjectionMatrix(projection, 0);
    ExpectMatrix(kxGetShaderMatrices()->projection, projection, "projection copy");
    kxSetViewForShaders(view);
    // The order matters: the view acts on a point first and the projection afterwards.
    kxMultiplyMatrix(view_projection, projection, view);
    ExpectMatrix(kxGetShaderMatrices()->view_projection, view_projection, "view-projection");

    // A later projection does not touch the view-projection until the view is set again.
    float other[16];
    kxMakeOrthoMatrix(other, -1, 1, -1, 1, 1, 10);
    // Replaces the projection only. The stored product keeps the perspective matrix until
    // kxSetViewForShaders computes it again, and the mesh below must still use that older product.
    kxSetShaderProjection(other);
    // Mesh 0 has matrix index -1, so no node matrix takes part: the model matrix is the identity
    // and the model-view matrix is the view itself.
    kxDrawBlock block = model.Block(0);
    kxSetMeshMatrices(&block, 0);
    const kxShaderMatrices* m = kxGetShaderMatrices();
    float identity[16];
    kxMakeIdentity(identity);
    ExpectMatrix(m->model, identity, "model");
    ExpectMatrix(m->model_view, view, "model-view");
    ExpectMatrix(m->model_view_projection, view_projection, "model-view-projection");
    float normal[16];
    // Needed because kxNormalMatrix writes only the upper 3 by 3 part; the other seven elements
    // would otherwise be undefined in the comparison.
    kxMakeIdentity(normal);
    kxNormalMatrix(normal, view);
    ExpectMatrix(m->normal, normal, "normal");

    kxSetViewForShaders(nullptr);
    ExpectMatrix(kxGetShaderMatrices()->view, identity, "null view");
    // Setting the view computes the product anew, and with the identity view it equals the
    // projection set earlier.
    ExpectMatrix(kxGetShaderMatrices()->view_projection, other, "view-projection of the identity view");
    kxSetShaderProjection(identity);
}

TEST(ShaderMatrices, ANodeMatrixActsBeforeTheViewAndTheSwitchStoresTransposed) {
    Model model;
    float view[16];
    // 0x4000 is a quarter turn, so the effect on a point is easy to follow: (x, y) becomes (-y,
    // x).
    kxMakeRotationZ(view, 0x4000);
    kxSetShaderProjection(view); // any matrix will do as projection here
    kxSetViewForShaders(view);
    kxDrawBlock block = model.Block(1); // node 1: translation (1, 2, 3)
    kxSetMeshMatrices(&block, 0);
    // Points at the library's live matrices, so the calls below change what m shows without
    // fetching it again.
    const kxShaderMatrices* m = kxGetShaderMatrices();
    ExpectMatrix(m->model, model.nodes[1], "model");
    const float point[3] = {0.0f, 0.0f, 0.0f};
    float moved[3];
    kxTransformPoint(moved, point, m->model_view);
    // Translated to (1, 2, 3) first, then turned a quarter about z.
    EXPECT_NEAR(moved[0], -2.0f, 1e-5f);
    EXPECT_NEAR(moved[1], 1.0f, 1e-5f);
    EXPECT_NEAR(moved[2], 3.0f, 1e-5f);
    float mvp[16];
    kxMultiplyMatrix(mvp, view, m->model_view);
    ExpectMatrix(m->model_view_projection, mvp, "model-view-projection");
    float model_view[16];
    // A copy is needed because the next call overwrites the stored matrix with its transposed
    // form.
    kxCopyMatrix(model_view, m->model_view);

    kxSetMeshMatrices(&block, 1);
    float transposed[16];
    kxTransposeMatrix(transposed, model_view);
    ExpectMatrix(m->model_view, transposed, "transposed model-view");
    kxTransposeMatrix(transposed, model.nodes[1]);
    ExpectMatrix(m->model, transposed, "transposed model");

    // The model-matrix form, and null as the identity.
    kxSetModelMatrices(model.nodes[0], 0);
    ExpectMatrix(m->model, model.nodes[0], "given model");
    kxSetModelMatrices(nullptr, 0);
    ExpectMatrix(m->model_view, view, "null model");
    float identity[16];
    kxMakeIdentity(identity);
    kxSetShaderProjection(identity);
    kxSetViewForShaders(nullptr);
}

TEST(ShaderMatrices, ThePaletteFillsOneBoneAndNormalPerEntry) {
    Model model;
    kxDrawBlock block = model.Block(3);
    float identity[16];
    kxMakeIdentity(identity);
    float nodes[4][16];
    // Scales x by 3, 4, 5 and 6 for nodes 0 to 3, so a bone tells by its first element which node
    // it came from.
    for (int i = 0; i < 4; ++i)
        kxMakeScaling(nodes[i], float(i + 3), 1.0f, 1.0f);

    // A four-entry palette first fills entries 2 and 3.
    model.vertex_lists[1].palette_count = 4;
    model.palette[2] = 1;
    model.palette[3] = 3;
    kxSetPaletteSource(&nodes[0][0]);
    // With the palette 2, 0, 1, 3 the last bone takes node 3. Its scale of 6 in x becomes 1/6 in
    // the normal matrix.
    kxSetBonePalette(&block, 0);
    const kxShaderMatrices* m = kxGetShaderMatrices();
    ExpectMatrix(m->bones[3], nodes[3], "bone 3");
    EXPECT_NEAR(m->bone_normals[3][0], 1.0f / 6.0f, 1e-6f);

    // Two entries without blend indices: entries 2 and 3 become identities.
    model.vertex_lists[1].palette_count = 2;
    kxSetBonePalette(&block, 0);
    EXPECT_EQ(m->bone_count, 2);
    EXPECT_EQ(m->bone_count_float, 2.0f);
    // Palette entry 0 selects node 2 and entry 1 selects node 0, so bone 0 scales by 5 and its
    // normal by 1/5.
    ExpectMatrix(m->bones[0], nodes[2], "bone 0");
    ExpectMatrix(m->bones[1], nodes[0], "bone 1");
    ExpectMatrix(m->bones[2], identity, "bone 2");
    ExpectMatrix(m->bones[3], identity, "bone 3");
    ExpectMatrix(m->bone_normals[3], identity, "bone normal 3");
    EXPECT_NEAR(m->bone_normals[0][0], 1.0f / 5.0f, 1e-6f);

    // With blend indices the entries past the palette are left alone.
    kxSetBonePalette(&block, 0);
    model.vertex_lists[1].palette_count = 4;
    model.vertex_lists[1].format |= 0x400;
    // Fills all four bones again before the count is lowered, so that bone 3 holds something other
    // than the identity from the step above.
    kxSetBonePalette(&block, 0);
    model.vertex_lists[1].palette_count = 2;
    kxSetBonePalette(&block, 0);
    ExpectMatrix(m->bones[3], nodes[3], "bone 3 with blend indices");

    // The switch reads the block's node matrices, transposed.
    kxSetBonePalette(&block, 1);
    float transposed[16];
    kxTransposeMatrix(transposed, model.nodes[2]);
    ExpectMatrix(m->bones[0], transposed, "transposed bone 0");

    // Never more than 16 entries.
    model.vertex_lists[1].palette_count = 40;
    // The palette source is a local array, so the library's pointer to it is dropped before the
    // test ends.
    kxSetPaletteSource(nullptr);
    kxSetBonePalette(&block, 0);
    EXPECT_EQ(m->bone_count, 16);
}

TEST(ShaderMatrices, NormalMatricesAreTheInverseTransposeOfTheUpperPart) {
    float m[16], out[16];
    kxMakeScaling(m, 2.0f, 4.0f, 8.0f);
    m[1] = 1.0f; // a shear, so that the transpose shows
    // A translation has no business in a normal matrix; the expected values below do not contain
    // it.
    m[12] = 9.0f;
    // The filler shows afterwards which elements the function leaves alone: the fourth row and the
    // fourth column.
    for (float& v : out)
        v = 7.0f;
    kxNormalMatrix(out, m);
    // Inverse of [[2,1,0],[0,4,0],[0,0,8]] is [[1/2,-1/8,0],[0,1/4,0],[0,0,1/8]]; transposed:
    const float expected[9] = {0.5f, 0.0f, 0.0f, -0.125f, 0.25f, 0.0f, 0.0f, 0.0f, 0.125f};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[r * 4 + c], expected[r * 3 + c], 1e-6f) << r << c;
    for (int i : {3, 7, 11, 12, 13, 14, 15})
        EXPECT_EQ(out[i], 7.0f) << i;

    // The cofactor matrix is the inverse transpose without the division by the determinant, here 2
    // * 4 * 8 = 64. The element -0.125, for example, becomes -8.
    kxCofactorMatrix(out, m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[r * 4 + c], 64.0f * expected[r * 3 + c], 1e-5f) << r << c;

    kxMakeScaling(m, 0.0f, 1.0f, 1.0f);
    // Output and input are the same matrix, so the function must finish reading before it writes.
    // The determinant is 0, and the answer is a zero 3 by 3 part and not a division by it.
    kxNormalMatrix(m, m); // in place, singular
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m[r * 4 + c], 0.0f);
    EXPECT_EQ(m[15], 1.0f);

    float texture[16];
    kxMakeTranslation(texture, 0.5f, 0.25f, 0.0f);
    kxSetTextureMatrix(3, texture);
    ExpectMatrix(kxGetShaderMatrices()->texture[3], texture, "texture matrix 3");
    kxSetTextureMatrix(16, m);
    float identity[16];
    kxMakeIdentity(identity);
    // Puts unit 3 back to the identity, since the texture matrices are global too.
    kxSetTextureMatrix(3, identity);
}

// ---- the standard sources -----------------------------------------------------------------

std::string ReadShader(const char* name) {
    // Opened in binary mode, so the text reaches the compiler byte for byte on each platform. A
    // file that cannot be opened gives an empty string, which the caller checks before going on.
    std::ifstream file(std::string(KX_SHADER_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(StdShaderTest, TheStandardSourcesCompileTheBaseKeysAndAModelsKeys) {
    const std::string vs = ReadShader("kxstdshader.vs"), ps = ReadShader("kxstdshader.ps");
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    kxStdShaderConfig config = GameConfig();
    config.fog_model = 1;
    config.max_point_light = 1;
    // The configuration goes into the definitions and into the choice of handles, so it must be
    // set before anything is compiled.
    InitCache(64, &config);
    g_errors.clear();
    kxSetStdShaderErrorCallback(RecordError);

    Model model;
    model.mesh_set.flags = 0x201;
    const kxObject* object = &model.object;
    // 30 base keys and three from the model: its two materials drawn rigidly and the skinned form
    // of the first.
    ASSERT_EQ(kxPrepareObjectShaders(object, 0, 0), 33);
    kxStdShaderOptions textured;
    kxInitStdShaderOptions(&textured);
    // Turns on as much as possible in one key: the normal map, base, two decals, shininess, add,
    // one user texture and one shadow map fill exactly eight sampler units.
    textured.vertex_normal = textured.lighting = textured.specular = 1;
    textured.normal_map = textured.base_texture = textured.shininess_texture = textured.add_texture = 1;
    textured.decal_textures = 2;
    textured.shadow_textures = 1;
    textured.user_textures[0] = 1;
    textured.frag_point_lights = 1;
    kxRegisterStdShaderOptions(&textured);

    EXPECT_EQ(kxCreatePendingStdShaders(vs.c_str(), uint32_t(vs.size()), ps.c_str(), uint32_t(ps.size())), 0);
    // Reports each compiler message as its own failure, with the shader it belongs to, so a broken
    // source can be diagnosed from the test output.
    for (const auto& e : g_errors)
        ADD_FAILURE() << (e.first ? "pixel: " : "vertex: ") << e.second;
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 34);

    // The uniforms the binding feeds are found where the options call for them.
    kxDrawBlock rigid_block = model.Block(0);
    kxStdShaderOptions rigid;
    // The set is a skinned one, but vertex list 0 has no weights, so the result is a rigid key and
    // the bone handle checked below stays null.
    kxMakeStdShaderOptions(&rigid, rigid_block.material_entry, 0, 0, 0x201, model.vertex_lists[0].format);
    const kxStdShaderKey rigid_key = KeyOf(rigid);
    const kxStdShader* entry = kxFindStdShader(&rigid_key);
    ASSERT_NE(entry, nullptr);
    for (GfxHandle h :
         {entry->vs.model_view_matrix, entry->vs.normal_matrix, entry->vs.model_view_projection_matrix,
          entry->vs.front_material.diffuse, entry->vs.front_light_model_product, entry->vs.fog.color,
          entry->vs.fog.scale, entry->vs.light_source[0].element, entry->vs.light_source[0].diffuse,
          entry->vs.light_source[0].position, entry->vs.num_parallel_light,
          entry->vs.point_light_fall_off_end, entry->vs.texture_matrix, entry->ps.tex_base_alpha})
        EXPECT_NE(h, nullptr);
    EXPECT_EQ(entry->vs.model_view_bone_matrix, nullptr);

    kxStdShaderOptions skinned;
    kxMakeStdShaderOptions(&skinned, &model.material_entries[0], 0, 0, 0x201, model.vertex_lists[1].format);
    const kxStdShaderKey skinned_key = KeyOf(skinned);
    entry = kxFindStdShader(&skinned_key);
    ASSERT_NE(entry, nullptr);
    for (GfxHandle h : {entry->vs.model_view_bone_matrix, entry->vs.projection_matrix})
        EXPECT_NE(h, nullptr);
    // The skinned entry is the counterpart: bone matrices and projection are present and the
    // model-view matrix is absent.
    EXPECT_EQ(entry->vs.model_view_matrix, nullptr);

    const kxStdShaderKey textured_key = KeyOf(textured);
    entry = kxFindStdShader(&textured_key);
    ASSERT_NE(entry, nullptr);
    // Light record 1 is included because the configuration has one parallel and one point light,
    // so the shader's array has a second element.
    for (GfxHandle h :
         {entry->ps.front_light_model_product, entry->ps.tex_base_alpha, entry->ps.tex_decal_alpha[0],
          entry->ps.tex_decal_alpha[1], entry->ps.tex_shininess_level, entry->ps.tex_add_level,
          entry->ps.tex_shadow_color[0], entry->ps.tex_user_param[0], entry->ps.light_source[1].element,
          entry->ps.fog.color, entry->ps.point_light_fall_off_scale})
        EXPECT_NE(h, nullptr);
    // This key lights per pixel, so the light model product resolves in the pixel shader, as
    // checked above, and not here.
    EXPECT_EQ(entry->vs.front_light_model_product, nullptr);
}

DeviceOptions GlOptions() {
    DeviceOptions options;
    options.backend = GfxBackend::kOpenGl;
    return options;
}

// The binding feeds the standard shaders on the OpenGL device: an unlit vertex-coloured primitive
// shows vertex colour times the primitive diffuse colour.
TEST(StdShaderPixels, APrimitiveShowsVertexColourTimesThePrimitiveDiffuse) {
    // Does not use the fixture, because this test needs a device that really draws. It repeats the
    // fixture's set-up and clean-up by hand.
    KxDevice dev(GlOptions());
    ASSERT_EQ(dev.created, kGfxOk);
    ASSERT_EQ(dev.init_result, 0);
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    std::vector<uint64_t> buffer(kxCalcStdShaderCacheSize(40) / 8 + 1);
    kxInitStdShaderCache(&config, buffer.data(), 40);
    const std::string vs = ReadShader("kxstdshader.vs"), ps = ReadShader("kxstdshader.ps");
    // Nothing is compiled yet. The first bind misses and has the pending keys compiled from these
    // strings, which therefore stay in place until the sources are switched off below.
    kxSetStdShaderSources(1, vs.c_str(), uint32_t(vs.size()), ps.c_str(), uint32_t(ps.size()));

    float identity[16];
    kxMakeIdentity(identity);
    // With projection, view and model all the identity, the vertex positions below are already
    // clip coordinates from -1 to 1.
    kxSetShaderProjection(identity);
    kxSetViewForShaders(nullptr);
    kxSetModelMatrices(nullptr, 0);
    // Three different factors, so that each colour channel can be recognised in the result.
    const float diffuse[4] = {1.0f, 0.6f, 0.2f, 1.0f}, ambient[3] = {0.2f, 0.2f, 0.2f};
    kxSetPrimitiveMaterial(diffuse, ambient, 0.0f);
    kxSetRenderState(kRsCullMode, 1);
    kxSetRenderState(kRsZEnable, 0);
    ASSERT_EQ(dev.real->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0), kGfxOk);

    kxSetPrimitiveDeclaration(3); // position, colour
    kxBindUserFormatShader(0, 0, 1, 0, 0);
    ASSERT_NE(kxGetCurrentStdShader(), nullptr);
    // Position and packed colour, 16 bytes in all. The layout has to agree with the declaration
    // selected above, and its size is passed as the stride.
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    // The left half white, the right half without red.
    const Vertex left[6] = {{-1, -1, 0.5f, 0xFFFFFFFFu}, {0, -1, 0.5f, 0xFFFFFFFFu},
                            {0, 1, 0.5f, 0xFFFFFFFFu},   {-1, -1, 0.5f, 0xFFFFFFFFu},
                            {0, 1, 0.5f, 0xFFFFFFFFu},   {-1, 1, 0.5f, 0xFFFFFFFFu}};
    // The same two triangles moved right by 1, so they cover x from 0 to 1. The colour 0xFF00FFFF
    // has alpha, green and blue at full and red at 0.
    Vertex right[6];
    for (int i = 0; i < 6; ++i) {
        right[i] = left[i];
        right[i].x += 1.0f;
        right[i].colour = 0xFF00FFFFu;
    }
    ASSERT_EQ(dev.real->DrawPrimitiveUP(kGfxPtTriangleList, 2, left, sizeof(Vertex)), kGfxOk);
    ASSERT_EQ(dev.real->DrawPrimitiveUP(kGfxPtTriangleList, 2, right, sizeof(Vertex)), kGfxOk);
    const std::vector<uint32_t> pixels = dev.Pixels();
    auto channel = [](uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); };
    // Row 16 of an image 64 pixels wide, at columns 16 and 48. Each lies in the middle of its
    // half, well away from the seam.
    const uint32_t l = pixels[16 * 64 + 16], r = pixels[16 * 64 + 48];
    EXPECT_EQ(channel(l, 16), 255);
    // Green is 0.6 * 255 = 153 and blue 0.2 * 255 = 51. A difference of 1 is allowed for rounding,
    // while full and zero red must be exact.
    EXPECT_NEAR(channel(l, 8), 153, 1);
    EXPECT_NEAR(channel(l, 0), 51, 1);
    EXPECT_EQ(channel(r, 16), 0);
    EXPECT_NEAR(channel(r, 8), 153, 1);
    EXPECT_NEAR(channel(r, 0), 51, 1);

    const float defaults_diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    // Sets the primitive material back to the library's starting values, which later users may
    // count on.
    kxSetPrimitiveMaterial(defaults_diffuse, ambient, 0.0f);
    // The source strings and the buffer are locals. The sources are switched off, the entries
    // released while the device still exists, and at last the cache is taken off the buffer.
    kxSetStdShaderSources(0, nullptr, 0, nullptr, 0);
    kxReleaseStdShaders();
    kxInitStdShaderCache(&config, nullptr, 0);
}

} // namespace
