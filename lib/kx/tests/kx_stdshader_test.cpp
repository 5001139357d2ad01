// The standard shader sources: every definition set a key can give compiles, the uniforms the
// binding feeds are there when the definitions call for them, and the shading draws the lighting
// formula on the OpenGL device.
#include "platform/gfx.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace plat;

// ---- the definitions of a key ---------------------------------------------------------------------

// Fields of the shader options record, by number.
enum Field {
    // The first nine numbers must keep their order, because BuildDefines walks f[0] to f[8] in
    // step with its kVertex name table. Three entries open a run of numbers rather than naming one
    // field: kUser1 covers 22 to 29, kExtraSampler 31 to 36 and kCoord0 37 to 44, and code reaches
    // the rest by adding an index.
    kVtxColor = 0,
    kVtxColorSpecular = 1,
    kVtxNormal = 2,
    kObjectSpaceNormal = 3,
    kReverseTangent = 4,
    kTfmMode = 5,
    kLighting = 6,
    kSpecular = 7,
    kTwoSided = 8,
    kFragParallel = 9,
    kFragPoint = 10,
    kLightingType = 11,
    kNormalMap = 12,
    kBase = 13,
    kDecals = 14,
    kSpecularTex = 15,
    kShininess = 16,
    kDualParaboloid = 17,
    kEnvMask = 18,
    kModulate = 19,
    kAdd = 20,
    kOpacity = 21,
    kUser1 = 22, // .. 29
    kShadows = 30,
    kExtraSampler = 31, // .. 36
    kCoord0 = 37,       // .. 44
    kUserProfile = 45,
    kDrawProfile = 46,
    kFieldCount = 47
};

// Words of the profile configuration.
enum Word {
    // These numbers index Config::w. They do not give the order of the definitions: BuildDefines
    // goes through its kProfile table, which for example places word 13 (kVtxSpecular) third.
    kNormalize = 0,
    kRescale = 1,
    kMaxParallel = 2,
    kMaxPoint = 3,
    kMaxSpot = 4,
    kLightAmbient = 5,
    kPointAtten = 6,
    kSpotAtten = 7,
    kFogModel = 8,
    kDistanceFog = 9,
    kFragFog = 10,
    kMaxUser = 11,
    kNoScaleEnvelope = 12,
    kVtxSpecular = 13,
    kCalcBinormal = 14,
    kShadowMapSize = 15,
    kWordCount = 16
};

// The option fields of one key. Zero in all of them means a rigid, unlit, untextured mesh, so a
// test sets only the fields it is about.
struct Options {
    int f[kFieldCount] = {};
};

// The profile words of one compilation. The initialiser goes by position: fifteen zeros, then 512
// for kShadowMapSize, the one word whose default is not zero. A new word placed before it would
// have to shift that 512 along.
struct Config {
    int w[kWordCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 512};
};

using Defines = std::vector<std::pair<std::string, std::string>>;

// The definitions the library builds for one compilation, in its order.
Defines BuildDefines(const Options& o, const Config& c) {
    // The list keeps insertion order and checks for no duplicates. A test pins its length, first
    // name and last name, so adding, dropping or moving a definition here also means changing
    // FollowTheKeyFieldsInOrder and the defaults in the shared shader text.
    Defines d;
    // Values are decimal text. Callers also pass comparisons, which turn into 0 or 1 on the way
    // in.
    auto add = [&d](const std::string& name, int value) { d.emplace_back(name, std::to_string(value)); };
    static const std::pair<const char*, int> kProfile[] = {{"NORMALIZE_VTX_NORMAL", kNormalize},
                                                           {"RESCALE_NORMAL", kRescale},
                                                           {"VTX_SPECULAR", kVtxSpecular},
                                                           {"MAX_PARALLEL_LIGHT", kMaxParallel},
                                                           {"MAX_POINT_LIGHT", kMaxPoint},
                                                           {"MAX_SPOT_LIGHT", kMaxSpot},
                                                           {"LIGHT_AMBIENT", kLightAmbient},
                                                           {"POINTLIGHT_DISTATTEN", kPointAtten},
                                                           {"SPOTLIGHT_DISTATTEN", kSpotAtten},
                                                           {"CALC_VTX_BINORMAL", kCalcBinormal},
                                                           {"FOG_MODEL", kFogModel},
                                                           {"DISTANCE_FOG", kDistanceFog},
                                                           {"FRAG_FOG", kFragFog},
                                                           {"MAX_USER_UNIFORM", kMaxUser},
                                                           {"NO_SCALE_ENVELOPE", kNoScaleEnvelope},
                                                           {"SHADOWMAP_SIZE", kShadowMapSize}};
    for (const auto& p : kProfile)
        add(std::string("KXD_PROF_") + p.first, c.w[p.second]);

    static const char* const kVertex[] = {
        "VTX_COLOR",    "VTX_COLOR_SPECULAR", "VTX_NORMAL", "VTX_OBJECT_SPACE_NORMAL", "VTX_REVERSE_TANGENT",
        "VTX_TFM_MODE", "LIGHTING",           "SPECULAR",   "TWOSIDED_LIGHTING"};
    // The field number is the table index here, so kVertex and the first nine Field entries have
    // to stay aligned.
    for (int i = 0; i < 9; ++i)
        add(std::string("KXD_OPT_") + kVertex[i], o.f[i]);
    // This one is a flag: normal map kinds 1 and 2 both give 1. What tells the kinds apart is
    // KXD_OPT_NORMALMAP_AXLY further down, which is 1 just for kind 2.
    add("KXD_OPT_TANGENT_SPACE", o.f[kNormalMap] != 0);
    add("KXD_OPT_FRAG_LIGHTING", o.f[kFragParallel] >= 1 || o.f[kFragPoint] >= 1);
    add("KXD_OPT_NUM_FRAG_PARALLEL_LIGHT", o.f[kFragParallel]);
    add("KXD_OPT_NUM_FRAG_POINT_LIGHT", o.f[kFragPoint]);
    add("KXD_OPT_ENABLE_LIGHTING_TYPE", o.f[kLightingType]);

    struct Texture {
        const char* name;
        bool present;
    };
    // Row order decides sampler units, since units are handed out while walking this table. The
    // decal field is a count that opens up to three rows: 2 makes DECAL and DECAL2 present and
    // leaves DECAL3 absent.
    const Texture textures[] = {{"NORMAL", o.f[kNormalMap] != 0},
                                {"BASE", o.f[kBase] != 0},
                                {"DECAL", o.f[kDecals] >= 1},
                                {"DECAL2", o.f[kDecals] >= 2},
                                {"DECAL3", o.f[kDecals] >= 3},
                                {"SPECULAR", o.f[kSpecularTex] != 0},
                                {"SHININESS", o.f[kShininess] != 0},
                                {"DUALPARABOLOID", o.f[kDualParaboloid] != 0},
                                {"ENVMASK", o.f[kEnvMask] != 0},
                                {"MODULATE", o.f[kModulate] != 0},
                                {"ADD", o.f[kAdd] != 0},
                                {"OPACITY", o.f[kOpacity] != 0},
                                {"USER1", o.f[kUser1] != 0},
                                {"USER2", o.f[kUser1 + 1] != 0},
                                {"USER3", o.f[kUser1 + 2] != 0},
                                {"USER4", o.f[kUser1 + 3] != 0},
                                {"USER5", o.f[kUser1 + 4] != 0},
                                {"USER6", o.f[kUser1 + 5] != 0},
                                {"USER7", o.f[kUser1 + 6] != 0},
                                {"USER8", o.f[kUser1 + 7] != 0}};
    // Three running counts: s is the next free sampler unit, t the next coordinate slot, and m the
    // highest coordinate source in use. Starting m at -1 makes KXD_OPT_MAX_TEXCOORD come out as 0
    // when nothing reads coordinates, and negative sources never raise it.
    int s = 0, t = 0, m = -1;
    for (const Texture& tex : textures) {
        const std::string name = tex.name;
        // The dual-paraboloid texture takes a sampler unit but no coordinate slot, and gets no
        // TEXCOORD definition. The texture after it in the table therefore reads the slot it would
        // have read without it.
        const bool coords = name != "DUALPARABOLOID";
        // Present textures get consecutive units from 0, and absent ones get -1 without using a
        // unit up. With a base texture and two decals, BASE is 0, DECAL 1, DECAL2 2 and DECAL3 -1.
        add("KXD_OPT_TEX_" + name, tex.present ? s++ : -1);
        if (name == "NORMAL")
            add("KXD_OPT_NORMALMAP_AXLY", o.f[kNormalMap] == 2);
        if (!coords)
            continue;
        int source = 0;
        if (tex.present) {
            // Only eight coordinate sources exist; later textures read source 0.
            source = t < 8 ? o.f[kCoord0 + t] : 0;
            // Slots are counted by present textures, not by table row. With base and two decals,
            // the base reads kCoord0, the first decal kCoord0 + 1 and the second kCoord0 + 2;
            // sources 0, 1, 1 then leave m at 1 and KXD_OPT_MAX_TEXCOORD at 2.
            ++t;
            m = std::max(m, source);
        }
        add("KXD_OPT_TEXCOORD_" + name, source);
    }
    // Shadow maps take the units right after the material textures. Any other value, such as 3,
    // adds neither name and uses no unit, so the shaders fall back on their own default for both
    // and the list is two entries shorter.
    switch (o.f[kShadows]) {
    case 0:
        add("KXD_OPT_TEX_SHADOW", -1);
        add("KXD_OPT_TEX_SHADOW2", -1);
        break;
    case 1:
        add("KXD_OPT_TEX_SHADOW", s);
        add("KXD_OPT_TEX_SHADOW2", -1);
        s += 1;
        break;
    case 2:
        add("KXD_OPT_TEX_SHADOW", s);
        add("KXD_OPT_TEX_SHADOW2", s + 1);
        s += 2;
        break;
    default:
        break;
    }
    // These names follow the field order from kExtraSampler on. Their units come after the shadow
    // maps, again with -1 for an absent one.
    static const char* const kExtra[] = {"TEX_SAMPLER2D1", "TEX_SAMPLER2D2",   "TEX_SAMPLER3D1",
                                         "TEX_SAMPLER3D2", "TEX_SAMPLERCUBE1", "TEX_SAMPLERCUBE2"};
    for (int i = 0; i < 6; ++i)
        add(std::string("KXD_OPT_") + kExtra[i], o.f[kExtraSampler + i] ? s++ : -1);
    // Both are counts, one more than the highest number used. They must come after the sampler
    // loops, because s is final only here.
    add("KXD_OPT_MAX_TEXCOORD", m + 1);
    add("KXD_OPT_MAX_TEXMAP", s);

    add("KXD_USER_PROFILE", o.f[kUserProfile]);
    add("KXD_USER_PROFILE_DRAWOBJ", o.f[kDrawProfile]);
    // The suffix is the bit's mask in hexadecimal, and the value is the masked bit itself rather
    // than 1. A user profile of 0x05 gives _01 the value 1, _02 the value 0 and _04 the value 4.
    static const char* const kBits[] = {"01", "02", "04", "08", "10", "20", "40", "80"};
    for (int i = 0; i < 8; ++i)
        add(std::string("KXD_USER_PROFILE_") + kBits[i], o.f[kUserProfile] & (1 << i));
    for (int i = 0; i < 8; ++i)
        add(std::string("KXD_USER_PROFILE_DRAWOBJ_") + kBits[i], o.f[kDrawProfile] & (1 << i));
    return d;
}

// Looks a definition up by a linear search and returns the first match. A missing name gives an
// empty string, which differs from "0" and "-1", so a test can tell an absent definition from one
// that switches something off.
std::string Define(const Defines& d, const std::string& name) {
    for (const auto& p : d)
        if (p.first == name)
            return p.second;
    return "";
}

// Shortens a definition list for failure messages by leaving out the values that mean off. The
// shadow map size is skipped by name because its default is not zero and would otherwise appear in
// every message; a case about the size has to name it in its label.
std::string Describe(const Defines& d) {
    std::string out;
    for (const auto& p : d)
        if (p.second != "0" && p.second != "-1" && p.first != "KXD_PROF_SHADOWMAP_SIZE")
            out += p.first + "=" + p.second + " ";
    return out.empty() ? "(all defaults)" : out;
}

// ---- compiling the sources ------------------------------------------------------------------------

std::string ReadText(const std::string& path) {
    // Binary mode keeps the bytes as they are, which the tests that compare whole texts depend on.
    // A file that cannot be opened gives an empty string and no error here.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string& VertexSource() {
    // The file is read on the first call and kept for the life of the process, so callers may hold
    // on to the reference. KX_SHADER_DIR has to be a string literal for it to join the file name
    // at compile time.
    static const std::string text = ReadText(KX_SHADER_DIR "/kxstdshader.vs");
    return text;
}

const std::string& PixelSource() {
    static const std::string text = ReadText(KX_SHADER_DIR "/kxstdshader.ps");
    return text;
}

// One compiled stage: its code, its constant table or the compiler's messages.
struct Stage {
    // Starting as a failure means a stage that was never compiled cannot pass for a good one in
    // Pair::ok().
    GfxResult result = kGfxFail;
    GfxBlob* code = nullptr;
    GfxConstantTable* table = nullptr;
    std::string errors;

    // The destructor releases the code and the table, so copying is switched off: two copies would
    // release the same objects twice. Functions fill a Stage through a pointer instead of
    // returning one.
    Stage() = default;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage() {
        if (code)
            code->Release();
        if (table)
            table->Release();
    }

    // Reads the table without checking it for null, so Find, Has and Elements are only for a stage
    // that compiled. The tests assert Pair::ok() before they use them.
    GfxHandle Find(const std::string& name) const { return table->GetConstantByName(nullptr, name.c_str()); }
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    // The array length in the constant table. A missing name or a failed query gives 0, which
    // turns into an ordinary mismatch in the calling test.
    uint32_t Elements(const std::string& name) const {
        GfxConstantDesc desc{};
        if (!Has(name) || GfxFailed(table->GetConstantDesc(Find(name), &desc, nullptr)))
            return 0;
        return desc.elements;
    }
};

// Compiles one source into a fresh Stage; a code blob or table already held there would not be
// released. The macro list points into the strings of `defines` without copying them, so that list
// must stay alive and unchanged until the compiler returns.
void CompileStage(Stage* out, const std::string& source, const Defines& defines, const char* profile) {
    std::vector<GfxMacro> macros;
    for (const auto& p : defines)
        macros.push_back({p.first.c_str(), p.second.c_str()});
    // The pair of nulls ends the list. Without it the compiler has no way to know where the macros
    // stop, since no count is passed.
    macros.push_back({nullptr, nullptr});
    GfxBlob* errors = nullptr;
    out->result = GfxCompileShader(source.data(), uint32_t(source.size()), macros.data(), nullptr, "main",
                                   profile, 0, &out->code, &errors, &out->table);
    // Messages are kept whenever the compiler hands some back, whatever the result was. They are
    // copied out as a zero-terminated string before the blob goes.
    if (errors) {
        out->errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
}

// The vertex and pixel stage of one definition set. Tests make it as a local and have it filled,
// so both stages are released when the test or loop step ends.
struct Pair {
    Stage vs;
    Stage ps;
    bool ok() const { return vs.result == kGfxOk && ps.result == kGfxOk; }
};

// Both stages must get the same definition list, since the interface between them is written in
// the shared text and depends on it. The pixel stage is compiled even when the vertex stage
// failed, so one run shows the messages of both.
void CompilePair(Pair* out, const Defines& defines) {
    CompileStage(&out->vs, VertexSource(), defines, "vs_3_0");
    CompileStage(&out->ps, PixelSource(), defines, "ps_3_0");
}

// Compiles both sources with the definitions of (options, config) and reports any failure.
void ExpectCompiles(const Options& o, const Config& c, const std::string& label) {
    // Failures are recorded with EXPECT, not ASSERT, so a loop over many definition sets carries
    // on and reports all the broken ones.
    const Defines defines = BuildDefines(o, c);
    Pair pair;
    CompilePair(&pair, defines);
    EXPECT_EQ(pair.vs.result, kGfxOk) << label << ": " << Describe(defines) << "\nvertex shader:\n"
                                      << pair.vs.errors;
    EXPECT_EQ(pair.ps.result, kGfxOk) << label << ": " << Describe(defines) << "\npixel shader:\n"
                                      << pair.ps.errors;
}

// ---- the parameters of a key ------------------------------------------------------------------------

// One option field or profile word and the values worth compiling it with.
struct Parameter {
    std::string name;
    // Tells Apply which array `index` refers to: Config::w when true, Options::f when false.
    bool profile; // a configuration word rather than an option field
    int index;
    std::vector<int> values; // values[0] is the default
};

// Lists all 47 option fields and 16 profile words. The flag chooses between eight coordinate
// sources and four. The short list matters for pairwise coverage: the eight source fields form 28
// pairs, which is 28 x 64 = 1792 value pairs with the long list and 28 x 16 = 448 with the short
// one.
std::vector<Parameter> Parameters(bool all_coordinate_sources) {
    std::vector<Parameter> p;
    auto option = [&p](const std::string& name, int index, std::vector<int> values) {
        p.push_back({name, false, index, std::move(values)});
    };
    auto word = [&p](const std::string& name, int index, std::vector<int> values) {
        p.push_back({name, true, index, std::move(values)});
    };
    option("vertex colour", kVtxColor, {0, 1});
    option("vertex specular colour", kVtxColorSpecular, {0, 1});
    option("vertex normal", kVtxNormal, {0, 1});
    option("object-space normal", kObjectSpaceNormal, {0, 1});
    option("reverse tangent", kReverseTangent, {0, 1});
    option("transform mode", kTfmMode, {0, 1, 2, 3});
    option("lighting", kLighting, {0, 1});
    option("specular", kSpecular, {0, 1});
    option("two-sided lighting", kTwoSided, {0, 1});
    option("per-pixel parallel lights", kFragParallel, {0, 1, 2, 3});
    option("per-pixel point lights", kFragPoint, {0, 1, 2, 3});
    option("lighting type", kLightingType, {0, 1, 2, 3});
    option("normal map", kNormalMap, {0, 1, 2});
    option("base texture", kBase, {0, 1});
    option("decal layers", kDecals, {0, 1, 2, 3});
    option("specular texture", kSpecularTex, {0, 1});
    option("shininess texture", kShininess, {0, 1});
    option("dual-paraboloid texture", kDualParaboloid, {0, 1});
    option("environment mask", kEnvMask, {0, 1});
    option("modulate texture", kModulate, {0, 1});
    option("add texture", kAdd, {0, 1});
    option("opacity texture", kOpacity, {0, 1});
    for (int i = 0; i < 8; ++i)
        option("user texture " + std::to_string(i + 1), kUser1 + i, {0, 1});
    // The value 3 is here for the branch of BuildDefines that defines no shadow name at all.
    option("shadow textures", kShadows, {0, 1, 2, 3});
    for (int i = 0; i < 6; ++i)
        option("extra sampler " + std::to_string(i + 1), kExtraSampler + i, {0, 1});
    // Both lists begin with 0 because values[0] has to be the default, even though that breaks the
    // numeric order.
    const std::vector<int> sources =
        all_coordinate_sources ? std::vector<int>{0, -3, -2, -1, 1, 2, 3, 4} : std::vector<int>{0, -2, -1, 4};
    for (int i = 0; i < 8; ++i)
        option("coordinate source " + std::to_string(i), kCoord0 + i, sources);
    option("user profile", kUserProfile, {0, 0x01, 0x05, 0x3F});
    option("draw user profile", kDrawProfile, {0, 0x01, 0x80, 0xFF});

    word("NORMALIZE_VTX_NORMAL", kNormalize, {0, 1});
    word("RESCALE_NORMAL", kRescale, {0, 1});
    word("MAX_PARALLEL_LIGHT", kMaxParallel, {0, 1, 3, 4});
    word("MAX_POINT_LIGHT", kMaxPoint, {0, 1, 3});
    word("MAX_SPOT_LIGHT", kMaxSpot, {0, 1, 3});
    word("LIGHT_AMBIENT", kLightAmbient, {0, 1});
    word("POINTLIGHT_DISTATTEN", kPointAtten, {0, 1});
    word("SPOTLIGHT_DISTATTEN", kSpotAtten, {0, 1});
    word("FOG_MODEL", kFogModel, {0, 1, 2, 3});
    word("DISTANCE_FOG", kDistanceFog, {0, 1});
    word("FRAG_FOG", kFragFog, {0, 1});
    word("MAX_USER_UNIFORM", kMaxUser, {0, 1, 11});
    word("NO_SCALE_ENVELOPE", kNoScaleEnvelope, {0, 1});
    word("VTX_SPECULAR", kVtxSpecular, {0, 1});
    word("CALC_VTX_BINORMAL", kCalcBinormal, {0, 1});
    word("SHADOWMAP_SIZE", kShadowMapSize, {512, 1024});
    return p;
}

// Writes one value into the option fields or the profile words. It takes the value itself, not its
// index in `values`, so callers look that up first.
void Apply(const Parameter& p, int value, Options* o, Config* c) {
    if (p.profile)
        c->w[p.index] = value;
    else
        o->f[p.index] = value;
}

// Rows (one value index per parameter) such that every pair of values of every two parameters
// appears in at least one row. Greedy and seeded, so the same rows come out every run.
std::vector<std::vector<int>> PairwiseRows(const std::vector<Parameter>& params) {
    // Rows hold value indices, not values. The table stores only i < j, with a cell per value
    // pair. Example: with 2 values for i and 4 for j, the pair a = 1, b = 2 sits in cell 1 x 4 + 2
    // = 6, and 6 / 4 = 1 and 6 % 4 = 2 bring it back.
    const size_t n = params.size();
    // uncovered[i][j] for i < j: value pairs (a * |values j| + b) not yet in a row.
    std::vector<std::vector<std::vector<char>>> uncovered(n, std::vector<std::vector<char>>(n));
    // The number of cells still set. The main loop runs until it reaches zero, so it may only go
    // down when a cell really changes from 1 to 0.
    size_t left = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            uncovered[i][j].assign(params[i].values.size() * params[j].values.size(), 1);
            left += uncovered[i][j].size();
        }
    // Accepts the two parameters in either order and swaps them, together with their values, into
    // the stored half of the table. The two must differ, as the diagonal cells are empty.
    auto is_new = [&](size_t i, int a, size_t j, int b) {
        if (i > j) {
            std::swap(i, j);
            std::swap(a, b);
        }
        return uncovered[i][j][size_t(a) * params[j].values.size() + size_t(b)] != 0;
    };
    // The seed is fixed so that a failing combination keeps its number from run to run. How
    // std::shuffle uses the generator is left to the standard library, so another library may give
    // other rows; the coverage holds either way.
    std::mt19937 random(20240611u);
    std::vector<std::vector<int>> rows;
    while (left > 0) {
        std::vector<int> best;
        size_t best_gain = 0;
        // Greedy choices depend on the order in which parameters are filled in, so eight
        // differently shuffled rows are built and the one covering the most new pairs is kept.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Start from the first uncovered pair, then give every other parameter the value that
            // covers most new pairs with those already chosen.
            std::vector<int> row(n, -1);
            for (size_t i = 0; i < n && row[0] < 0; ++i)
                for (size_t j = i + 1; j < n && row[0] < 0; ++j)
                    for (size_t k = 0; k < uncovered[i][j].size(); ++k)
                        if (uncovered[i][j][k]) {
                            // Decodes the cell into the two value indices. Once this is done
                            // row[0] is set, which is also the sign for both outer loops to stop.
                            row[i] = int(k / params[j].values.size());
                            row[j] = int(k % params[j].values.size());
                            // When i is above 0, all pairs involving parameter 0 are already
                            // covered, since the search visits them first. Its value can then gain
                            // nothing, and a random one serves as well as any other.
                            row[0] = row[0] < 0 ? int(random() % params[0].values.size()) : row[0];
                            break;
                        }
            std::vector<size_t> order(n);
            for (size_t i = 0; i < n; ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            for (size_t i : order) {
                if (row[i] >= 0)
                    continue;
                // Index 0 is a valid choice from the start, so a parameter that can no longer
                // cover anything new still gets a value and the row ends up without a -1.
                int choice = 0;
                size_t most = 0;
                for (int a = 0; a < int(params[i].values.size()); ++a) {
                    size_t gain = 0;
                    for (size_t j = 0; j < n; ++j)
                        if (j != i && row[j] >= 0 && is_new(i, a, j, row[j]))
                            ++gain;
                    // Ties are broken at random, which together with the shuffled order makes the
                    // eight attempts differ.
                    if (gain > most || (gain == most && random() % 2)) {
                        most = gain;
                        choice = a;
                    }
                }
                row[i] = choice;
            }
            // Counts the gain of the finished row over all its pairs, including the starting pair.
            // That pair is uncovered by construction, so the gain is at least 1 and each kept row
            // brings `left` closer to zero.
            size_t gain = 0;
            for (size_t i = 0; i < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    if (is_new(i, row[i], j, row[j]))
                        ++gain;
            if (gain > best_gain) {
                best_gain = gain;
                best = row;
            }
        }
        // Leaving here also keeps the code below from indexing `best` while it is empty.
        if (best_gain == 0)
            break; // cannot happen: the first uncovered pair is always in the row
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) {
                char& cell = uncovered[i][j][size_t(best[i]) * params[j].values.size() + size_t(best[j])];
                // Many pairs in a row were covered by earlier rows. Counting those again would
                // bring `left` to zero too soon and end the loop with pairs missing.
                if (cell) {
                    cell = 0;
                    --left;
                }
            }
        rows.push_back(best);
    }
    return rows;
}

// ---- definitions and compilation ---------------------------------------------------------------------

TEST(StdShaderDefinitions, FollowTheKeyFieldsInOrder) {
    // Base plus two decals fills units 0 to 2 and coordinate slots 0 to 2. Slots 1 and 2 both name
    // source 1, which shows that textures may share a source while keeping units of their own.
    Options o;
    o.f[kBase] = 1;
    o.f[kDecals] = 2;
    o.f[kCoord0] = 0;
    o.f[kCoord0 + 1] = 1;
    o.f[kCoord0 + 2] = 1;
    o.f[kUserProfile] = 0x05;
    const Defines d = BuildDefines(o, Config());
    // 98 is 16 profile words, 14 vertex and lighting options, 40 for the textures (20 units, 19
    // coordinate sources and the normal map's AXLY flag), 2 shadow units, 6 extra samplers, 2
    // maxima and 18 for the two user profiles with their bits.
    EXPECT_EQ(d.size(), 98u);
    EXPECT_EQ(d.front().first, "KXD_PROF_NORMALIZE_VTX_NORMAL");
    EXPECT_EQ(d.back().first, "KXD_USER_PROFILE_DRAWOBJ_80");
    const std::pair<const char*, const char*> expected[] = {
        {"KXD_OPT_TEX_BASE", "0"},       {"KXD_OPT_TEXCOORD_BASE", "0"}, {"KXD_OPT_TEX_DECAL", "1"},
        {"KXD_OPT_TEXCOORD_DECAL", "1"}, {"KXD_OPT_TEX_DECAL2", "2"},    {"KXD_OPT_TEXCOORD_DECAL2", "1"},
        {"KXD_OPT_TEX_DECAL3", "-1"},    {"KXD_OPT_MAX_TEXCOORD", "2"},  {"KXD_OPT_MAX_TEXMAP", "3"},
        {"KXD_USER_PROFILE_01", "1"},    {"KXD_USER_PROFILE_04", "4"},   {"KXD_USER_PROFILE_02", "0"}};
    for (const auto& e : expected)
        EXPECT_EQ(Define(d, e.first), e.second) << e.first;

    // Three shadow textures define neither shadow name.
    o.f[kShadows] = 3;
    EXPECT_EQ(BuildDefines(o, Config()).size(), 96u);
}

// The two sources share their definitions, records, interface and shading helpers as one text.
TEST(StdShaderSources, ShareOneTextBetweenTheMarks) {
    // Cuts out the text from the begin mark up to, but not including, the end mark. Missing or
    // reversed marks give an empty string. The checks inside are EXPECT because an ASSERT cannot
    // be used in a lambda that returns a value.
    auto shared = [](const std::string& source) {
        const std::string begin = "// ==== shared: begin";
        const std::string end = "// ==== shared: end";
        size_t a = source.find(begin);
        size_t b = source.find(end);
        EXPECT_NE(a, std::string::npos);
        EXPECT_NE(b, std::string::npos);
        return a == std::string::npos || b == std::string::npos || b < a ? std::string()
                                                                         : source.substr(a, b - a);
    };
    const std::string vs = shared(VertexSource());
    // Two sources without marks would both give an empty string and compare equal, so emptiness is
    // ruled out first.
    ASSERT_FALSE(vs.empty());
    EXPECT_EQ(vs, shared(PixelSource()));
    // Every definition the library passes has its absent value in the shared text.
    for (const auto& p : BuildDefines(Options(), Config()))
        EXPECT_NE(vs.find("#ifndef " + p.first + "\n#define " + p.first + " "), std::string::npos) << p.first;
}

TEST(StdShaderSources, CompileWithNoDefinitionsAndWithTheGamesProfiles) {
    // With an empty list the compiler sees only the terminator, so this compiles purely on the
    // defaults the sources define for themselves.
    Pair bare;
    CompilePair(&bare, Defines());
    EXPECT_EQ(bare.vs.result, kGfxOk) << bare.vs.errors;
    EXPECT_EQ(bare.ps.result, kGfxOk) << bare.ps.errors;

    // The profiles the game configures, with a lit, textured, fogged mesh.
    Config game;
    game.w[kNormalize] = 1;
    game.w[kMaxParallel] = 3;
    game.w[kMaxPoint] = 3;
    game.w[kFogModel] = 3;
    game.w[kDistanceFog] = 1;
    game.w[kMaxUser] = 11;
    game.w[kShadowMapSize] = 1024;
    Options mesh;
    mesh.f[kVtxNormal] = 1;
    mesh.f[kLighting] = 1;
    mesh.f[kSpecular] = 1;
    mesh.f[kBase] = 1;
    ExpectCompiles(mesh, game, "game profile");
    Config boot;
    boot.w[kNormalize] = 1;
    boot.w[kMaxParallel] = 1;
    boot.w[kShadowMapSize] = 1024;
    ExpectCompiles(mesh, boot, "start-up profile");
}

// Every value of every option field and profile word on its own.
TEST(StdShaderSources, CompileWithEachDefinitionAlone) {
    // The loop starts at the second value because the first is the default; that makes 135
    // definition sets. The all-default set is compiled by the first entry of UniformCases().
    // BuildDefines reads a coordinate source only for a texture that is present, so the sources
    // are exercised with textures in the next test.
    for (const Parameter& p : Parameters(true))
        for (size_t v = 1; v < p.values.size(); ++v) {
            Options o;
            Config c;
            Apply(p, p.values[v], &o, &c);
            ExpectCompiles(o, c, p.name + " = " + std::to_string(p.values[v]));
        }
}

// Each texture with every coordinate source, beside lighting, skinning and a per-pixel light in turn.
TEST(StdShaderSources, CompileEachTextureWithEachCoordinateSource) {
    // Twelve fields with eight sources make 96 sets. User textures 1 and 8 stand for the whole run
    // of eight. The dual-paraboloid texture has no coordinates, so for it the source changes only
    // the lighting and transform settings below.
    const int kTextureFields[] = {kNormalMap, kBase,     kDecals, kSpecularTex, kShininess, kDualParaboloid,
                                  kEnvMask,   kModulate, kAdd,    kOpacity,     kUser1,     kUser1 + 7};
    for (int field : kTextureFields)
        for (int source = -3; source <= 4; ++source) {
            Options o;
            o.f[field] = 1;
            // Slot 0 is right for all of these fields, because the only texture present takes the
            // first slot whatever its place in the table.
            o.f[kCoord0] = source;
            o.f[kVtxNormal] = 1;
            // Odd sources, negative ones included, turn lighting on: -3 % 2 is -1 in C++, hence
            // the comparison with 0 rather than 1. Source 3 is thus lit and uses transform mode 2,
            // while source 4 uses mode 2 with a per-pixel parallel light and the lighting field
            // off.
            o.f[kLighting] = source % 2 != 0;
            o.f[kTfmMode] = source > 2 ? 2 : 0;
            o.f[kFragParallel] = source == 4 ? 1 : 0;
            Config c;
            c.w[kMaxParallel] = 1;
            ExpectCompiles(o, c,
                           "texture field " + std::to_string(field) + ", source " + std::to_string(source));
        }
}

// Every pair of values of every two parameters appears together in some compiled definition set.
TEST(StdShaderSources, CompileACoveringSetOfCombinations) {
    // The short source lists keep the number of rows down. The loops below then check the
    // generator itself against the rows, without relying on its own bookkeeping, before anything
    // is compiled.
    const std::vector<Parameter> params = Parameters(false);
    const std::vector<std::vector<int>> rows = PairwiseRows(params);
    for (size_t i = 0; i < params.size(); ++i)
        for (size_t j = i + 1; j < params.size(); ++j)
            for (int a = 0; a < int(params[i].values.size()); ++a)
                for (int b = 0; b < int(params[j].values.size()); ++b)
                    ASSERT_TRUE(
                        std::any_of(rows.begin(), rows.end(),
                                    [&](const std::vector<int>& row) { return row[i] == a && row[j] == b; }))
                        << params[i].name << " " << a << " with " << params[j].name << " " << b;
    for (size_t r = 0; r < rows.size(); ++r) {
        Options o;
        Config c;
        // Rows carry indices, so they are translated into values here. The parameter list must be
        // the very one the rows were made from.
        for (size_t i = 0; i < params.size(); ++i)
            Apply(params[i], params[i].values[size_t(rows[r][i])], &o, &c);
        ExpectCompiles(o, c, "combination " + std::to_string(r));
    }
}

// Everything on at once: more than eight textures with coordinates, every sampler, every light.
TEST(StdShaderSources, CompileWithEveryOptionAtItsLargest) {
    // Nineteen textures with coordinates compete for eight slots, so the last eleven read source
    // 0. The units run to 28: twenty material textures, two shadow maps and six extra samplers.
    Options o;
    for (int i : {kVtxColor, kVtxColorSpecular, kVtxNormal, kReverseTangent, kLighting, kSpecular, kTwoSided,
                  kBase, kSpecularTex, kShininess, kDualParaboloid, kEnvMask, kModulate, kAdd, kOpacity})
        o.f[i] = 1;
    for (int i = 0; i < 8; ++i)
        o.f[kUser1 + i] = 1;
    for (int i = 0; i < 6; ++i)
        o.f[kExtraSampler + i] = 1;
    // Slots 0 to 7 get sources 4 down to -3, so all eight possible sources are in use in a single
    // compilation.
    for (int i = 0; i < 8; ++i)
        o.f[kCoord0 + i] = 4 - i;
    o.f[kTfmMode] = 2;
    o.f[kFragParallel] = 3;
    o.f[kFragPoint] = 3;
    o.f[kLightingType] = 3;
    o.f[kNormalMap] = 2;
    o.f[kDecals] = 3;
    o.f[kShadows] = 2;
    o.f[kUserProfile] = 0x3F;
    o.f[kDrawProfile] = 0xFF;
    Config c;
    // Switches all the words on first; the limits and the fog model that need larger numbers are
    // then overwritten, so the order of these steps matters.
    for (int i = 0; i < kWordCount; ++i)
        c.w[i] = 1;
    c.w[kMaxParallel] = 4;
    c.w[kMaxPoint] = 4;
    c.w[kMaxSpot] = 4;
    c.w[kFogModel] = 2;
    c.w[kMaxUser] = 256;
    c.w[kShadowMapSize] = 2048;
    ExpectCompiles(o, c, "everything");
    // The same settings are used again for what the first set could not include: object-space
    // normals, and fog worked out per vertex with model 3.
    o.f[kObjectSpaceNormal] = 1;
    c.w[kFragFog] = 0;
    c.w[kFogModel] = 3;
    ExpectCompiles(o, c, "everything, object-space normals, vertex fog");
}

// ---- the uniforms the binding feeds -----------------------------------------------------------------

struct UniformCase {
    // One key and the uniforms expected in the constant tables of its two stages. An empty list
    // checks nothing; it does not claim that the stage has no uniforms.
    const char* label;
    std::function<void(Options*, Config*)> setup;
    std::vector<std::string> vs_has;
    std::vector<std::string> ps_has;
    std::vector<std::string> vs_lacks; // the binding does not look these up for such a key
    std::vector<std::string> ps_lacks;
};

// Pixel uniforms that belong to textures. The unlit, untextured case expects none of them, with
// user textures 1 and 8 standing for the eight.
const std::vector<std::string> kTextureUniforms = {
    "u_TexBaseAlpha",      "u_TexDecalAlpha",          "u_TexDecal2Alpha", "u_TexDecal3Alpha",
    "u_TexShininessLevel", "u_TexDualParaboloidLevel", "u_TexAddLevel",    "u_TexShadowColor",
    "u_TexShadow2Color",   "u_TexUser1Param",          "u_TexUser8Param",  "u_DualParaboloidMatrix"};

std::vector<UniformCase> UniformCases() {
    std::vector<UniformCase> cases;
    // An unlit, untextured, fog-free pixel shader should also be without the light, fog and user
    // uniforms, so these names are added to a copy of the texture list.
    std::vector<std::string> unlit_ps_lacks = kTextureUniforms;
    for (const char* name :
         {"u_FrontLightModelProduct", "u_LightSource", "u_Fog", "u_UserUniform", "u_PointLightFallOffEnd"})
        unlit_ps_lacks.push_back(name);
    cases.push_back(
        {"rigid, unlit, untextured",
         [](Options*, Config*) {},
         {"u_ModelViewMatrix", "u_ModelViewProjectionMatrix", "u_FrontMaterial.diffuse"},
         {},
         {"u_ModelViewBoneMatrix", "u_ModelViewBoneNormalMatrix", "u_ProjectionMatrix", "u_TextureMatrix",
          "u_LightSource", "u_FrontLightModelProduct", "u_Fog", "u_NormalScale", "u_UserUniform"},
         unlit_ps_lacks});
    cases.push_back({"rigid with normals",
                     [](Options* o, Config*) { o->f[kVtxNormal] = 1; },
                     {"u_ModelViewMatrix", "u_NormalMatrix", "u_ModelViewProjectionMatrix"},
                     {},
                     {"u_ModelViewBoneMatrix", "u_ProjectionMatrix"},
                     {}});
    cases.push_back({"skinned with palette indices",
                     [](Options* o, Config*) {
                         // Skinning swaps the whole set of matrices: the bone palettes and the
                         // projection matrix take the place of the model-view, normal and combined
                         // matrices. A binding that fed the rigid matrices for such a key would
                         // find no handles.
                         o->f[kTfmMode] = 2;
                         o->f[kVtxNormal] = 1;
                     },
                     {"u_ModelViewBoneMatrix", "u_ModelViewBoneNormalMatrix", "u_ProjectionMatrix"},
                     {},
                     {"u_ModelViewMatrix", "u_NormalMatrix", "u_ModelViewProjectionMatrix"},
                     {}});
    cases.push_back({"skinned without indices, bones without scale",
                     [](Options* o, Config* c) {
                         o->f[kTfmMode] = 1;
                         o->f[kVtxNormal] = 1;
                         // With this word set the separate palette for normals goes away, although
                         // the mesh still has normals.
                         c->w[kNoScaleEnvelope] = 1;
                     },
                     {"u_ModelViewBoneMatrix", "u_ProjectionMatrix"},
                     {},
                     {"u_ModelViewBoneNormalMatrix", "u_ModelViewMatrix"},
                     {}});
    cases.push_back({"lit per vertex: parallel, point and spot lights",
                     [](Options* o, Config* c) {
                         o->f[kVtxNormal] = 1;
                         o->f[kLighting] = 1;
                         o->f[kSpecular] = 1;
                         // Lights share one array, ordered by kind: with two parallel, one point
                         // and one spot light, records 0 and 1 are parallel, 2 is the point light
                         // and 3 the spot light. That is why the spot members are looked up on
                         // record 3 and the attenuation members on record 2.
                         c->w[kMaxParallel] = 2;
                         c->w[kMaxPoint] = 1;
                         c->w[kMaxSpot] = 1;
                         c->w[kLightAmbient] = 1;
                         c->w[kPointAtten] = 1;
                         c->w[kSpotAtten] = 1;
                     },
                     {"u_FrontLightModelProduct",
                      "u_LightSource",
                      "u_LightSource[0].diffuse",
                      "u_LightSource[0].position",
                      "u_LightSource[0].specular",
                      "u_LightSource[0].ambient",
                      "u_LightSource[3].spotDirection",
                      "u_LightSource[3].spotCosCutoff",
                      "u_LightSource[3].spotExponent",
                      "u_LightSource[2].constantAttenuation",
                      "u_LightSource[2].linearAttenuation",
                      "u_LightSource[2].quadraticAttenuation",
                      "u_NumParallelLight",
                      "u_NumPointLight",
                      "u_NumSpotLight",
                      "u_PointLightFallOffEnd",
                      "u_PointLightFallOffScale",
                      "u_SpotLightFallOffEnd",
                      "u_SpotLightFallOffScale",
                      "u_SpotLightAngleScale",
                      "u_FrontMaterial.ambient",
                      "u_FrontMaterial.diffuse",
                      "u_FrontMaterial.specular",
                      "u_FrontMaterial.shininess"},
                     {},
                     {},
                     {"u_FrontLightModelProduct", "u_LightSource"}});
    cases.push_back({"lit per pixel: one parallel and one point light",
                     [](Options* o, Config* c) {
                         o->f[kVtxNormal] = 1;
                         o->f[kLighting] = 1;
                         o->f[kSpecular] = 1;
                         // Per-pixel lighting moves the light records and the light-model product
                         // to the pixel stage, while the vertex stage keeps the light counts and
                         // the material diffuse. With one parallel light, record 1 is the point
                         // light.
                         o->f[kFragParallel] = 1;
                         o->f[kFragPoint] = 1;
                         c->w[kMaxParallel] = 1;
                         c->w[kMaxPoint] = 1;
                     },
                     {"u_NumParallelLight", "u_NumPointLight", "u_FrontMaterial.diffuse"},
                     {"u_FrontLightModelProduct", "u_LightSource", "u_LightSource[0].diffuse",
                      "u_LightSource[1].position", "u_PointLightFallOffEnd", "u_PointLightFallOffScale",
                      "u_FrontMaterial.diffuse", "u_FrontMaterial.specular", "u_FrontMaterial.shininess"},
                     {"u_FrontLightModelProduct"},
                     {}});
    cases.push_back({"rescaled normals",
                     [](Options* o, Config* c) {
                         o->f[kVtxNormal] = 1;
                         c->w[kRescale] = 1;
                     },
                     {"u_NormalScale"},
                     {},
                     {},
                     {}});
    // Fog per vertex is split between the stages: the vertex shader needs the end and scale to
    // work out the amount, and the pixel shader only the colour. The next case moves all of it to
    // the pixel stage.
    cases.push_back({"linear fog per vertex",
                     [](Options*, Config* c) { c->w[kFogModel] = 3; },
                     {"u_Fog", "u_Fog.end", "u_Fog.scale"},
                     {"u_Fog", "u_Fog.color"},
                     {},
                     {}});
    cases.push_back({"exponential fog per pixel",
                     [](Options*, Config* c) {
                         c->w[kFogModel] = 1;
                         c->w[kFragFog] = 1;
                     },
                     {},
                     {"u_Fog.color", "u_Fog.density"},
                     {"u_Fog"},
                     {}});
    cases.push_back(
        {"layered textures",
         [](Options* o, Config*) {
             o->f[kVtxNormal] = 1;
             o->f[kLighting] = 1;
             o->f[kSpecular] = 1;
             for (int f :
                  {kBase, kSpecularTex, kShininess, kDualParaboloid, kEnvMask, kModulate, kAdd, kOpacity})
                 o->f[f] = 1;
             o->f[kDecals] = 3;
         },
         {"u_TextureMatrix"},
         {"u_TexBaseAlpha", "u_TexDecalAlpha", "u_TexDecal2Alpha", "u_TexDecal3Alpha", "u_TexShininessLevel",
          "u_TexDualParaboloidLevel", "u_TexAddLevel", "u_DualParaboloidMatrix"},
         {},
         {"u_TexShadowColor", "u_TexUser1Param"}});
    cases.push_back({"one decal layer",
                     [](Options* o, Config*) { o->f[kDecals] = 1; },
                     {"u_TextureMatrix"},
                     {"u_TexDecalAlpha"},
                     {},
                     {"u_TexBaseAlpha", "u_TexDecal2Alpha", "u_TexDecal3Alpha"}});
    cases.push_back({"one shadow map",
                     [](Options* o, Config*) { o->f[kShadows] = 1; },
                     {"u_TextureMatrix"},
                     {"u_TexShadowColor"},
                     {},
                     {"u_TexShadow2Color"}});
    cases.push_back({"two shadow maps",
                     [](Options* o, Config*) { o->f[kShadows] = 2; },
                     {},
                     {"u_TexShadowColor", "u_TexShadow2Color"},
                     {},
                     {}});
    cases.push_back({"shadow field 3",
                     [](Options* o, Config*) { o->f[kShadows] = 3; },
                     {},
                     {},
                     {},
                     {"u_TexShadowColor", "u_TexShadow2Color"}});
    cases.push_back({"user textures",
                     [](Options* o, Config*) {
                         for (int i = 0; i < 8; ++i)
                             o->f[kUser1 + i] = 1;
                     },
                     {"u_TextureMatrix"},
                     {"u_TexUser1Param", "u_TexUser2Param", "u_TexUser3Param", "u_TexUser4Param",
                      "u_TexUser5Param", "u_TexUser6Param", "u_TexUser7Param", "u_TexUser8Param"},
                     {},
                     {}});
    cases.push_back({"user uniforms selected by a user bit",
                     [](Options* o, Config* c) {
                         // Both settings are needed: the word gives the array its size and the
                         // bits select what reads it. The next case sets bits with a size of 0 and
                         // expects no array.
                         c->w[kMaxUser] = 11;
                         o->f[kUserProfile] = 0x05;
                     },
                     {},
                     {"u_UserUniform"},
                     {},
                     {}});
    cases.push_back({"user bits without user uniforms",
                     [](Options* o, Config*) { o->f[kDrawProfile] = 0xFF; },
                     {},
                     {},
                     {"u_UserUniform"},
                     {"u_UserUniform"}});
    return cases;
}

TEST(StdShaderUniforms, AreThereWhenTheDefinitionsSelectThem) {
    for (const UniformCase& u : UniformCases()) {
        Options o;
        Config c;
        u.setup(&o, &c);
        const Defines defines = BuildDefines(o, c);
        Pair pair;
        CompilePair(&pair, defines);
        // This stops the whole test at the first pair that does not compile, because the lookups
        // below need both constant tables.
        ASSERT_TRUE(pair.ok()) << u.label << "\n" << pair.vs.errors << pair.ps.errors;
        for (const std::string& name : u.vs_has)
            EXPECT_TRUE(pair.vs.Has(name)) << u.label << ": vertex shader lacks " << name;
        for (const std::string& name : u.ps_has)
            EXPECT_TRUE(pair.ps.Has(name)) << u.label << ": pixel shader lacks " << name;
        for (const std::string& name : u.vs_lacks)
            EXPECT_FALSE(pair.vs.Has(name)) << u.label << ": vertex shader has " << name;
        for (const std::string& name : u.ps_lacks)
            EXPECT_FALSE(pair.ps.Has(name)) << u.label << ": pixel shader has " << name;
    }
}

// Arrays have the lengths the binding fills: the light array holds every light of the profile
// (the pixel shader's its parallel and point lights), the bone palettes 16 matrices, the texture
// matrices one per unit; arrays that only constant indices reach end at the last one used.
TEST(StdShaderUniforms, ArraysHaveTheProfilesLengths) {
    Options o;
    o.f[kVtxNormal] = 1;
    o.f[kLighting] = 1;
    o.f[kTfmMode] = 2;
    o.f[kBase] = 1;
    o.f[kDecals] = 1;
    o.f[kFragPoint] = 1;
    o.f[kUserProfile] = 0x05;
    Config c;
    // The vertex stage's light array is 3 + 2 + 2 = 7 long and the pixel stage's 3 + 2 = 5, as
    // spot lights stay in the vertex stage. Base and one decal take two texture units, hence two
    // texture matrices.
    c.w[kMaxParallel] = 3;
    c.w[kMaxPoint] = 2;
    c.w[kMaxSpot] = 2;
    c.w[kMaxUser] = 11;
    Pair pair;
    CompilePair(&pair, BuildDefines(o, c));
    ASSERT_TRUE(pair.ok()) << pair.vs.errors << pair.ps.errors;
    EXPECT_EQ(pair.vs.Elements("u_LightSource"), 7u);
    EXPECT_EQ(pair.ps.Elements("u_LightSource"), 5u);
    EXPECT_EQ(pair.vs.Elements("u_PointLightFallOffEnd"), 2u);
    EXPECT_EQ(pair.ps.Elements("u_PointLightFallOffScale"), 1u); // one point light per pixel
    EXPECT_EQ(pair.vs.Elements("u_SpotLightAngleScale"), 2u);
    EXPECT_EQ(pair.vs.Elements("u_ModelViewBoneMatrix"), 16u);
    EXPECT_EQ(pair.vs.Elements("u_ModelViewBoneNormalMatrix"), 16u);
    EXPECT_EQ(pair.vs.Elements("u_TextureMatrix"), 2u);
    // 0x05 sets bits 0 and 2, so index 2 is the last one used and the length is 3, although the
    // profile allows 11.
    EXPECT_EQ(pair.ps.Elements("u_UserUniform"), 3u); // up to the highest user bit set
    // Every element of the light array carries the members the formula reads.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(pair.vs.Has("u_LightSource[" + std::to_string(i) + "].diffuse")) << i;
}

// The binding sets these with one float each: the shaders declare them as scalars.
TEST(StdShaderUniforms, ScalarsTheBindingSetsAreFloats) {
    Options o;
    o.f[kVtxNormal] = 1;
    o.f[kBase] = 1;
    o.f[kDecals] = 3;
    o.f[kShininess] = 1;
    o.f[kDualParaboloid] = 1;
    o.f[kAdd] = 1;
    for (int u = 0; u < 8; ++u)
        o.f[kUser1 + u] = 1;
    Config c;
    c.w[kRescale] = 1;
    Pair pair;
    CompilePair(&pair, BuildDefines(o, c));
    ASSERT_TRUE(pair.ok()) << pair.vs.errors << pair.ps.errors;
    // A missing uniform or a failed query counts as not scalar, so a dropped uniform fails the
    // check instead of slipping past it.
    auto scalar = [](const Stage& stage, const std::string& name) {
        GfxConstantDesc desc{};
        if (!stage.Has(name) || GfxFailed(stage.table->GetConstantDesc(stage.Find(name), &desc, nullptr)))
            return false;
        return desc.rows == 1 && desc.columns == 1 && desc.elements == 1 &&
               desc.parameter_type == kGfxParamTypeFloat;
    };
    EXPECT_TRUE(scalar(pair.vs, "u_NormalScale"));
    for (const char* name : {"u_TexBaseAlpha", "u_TexDecalAlpha", "u_TexDecal2Alpha", "u_TexDecal3Alpha",
                             "u_TexShininessLevel", "u_TexDualParaboloidLevel", "u_TexAddLevel"})
        EXPECT_TRUE(scalar(pair.ps, name)) << name;
    for (int u = 1; u <= 8; ++u)
        EXPECT_TRUE(scalar(pair.ps, "u_TexUser" + std::to_string(u) + "Param")) << u;
}

// Each sampler takes the unit its definition names.
TEST(StdShaderUniforms, SamplersTakeTheirDefinedUnits) {
    Options o;
    o.f[kVtxNormal] = 1;
    o.f[kLighting] = 1;
    o.f[kSpecular] = 1;
    o.f[kFragParallel] = 1;
    for (int f : {kBase, kSpecularTex, kShininess, kDualParaboloid, kEnvMask, kModulate, kAdd, kOpacity})
        o.f[f] = 1;
    o.f[kNormalMap] = 1;
    o.f[kDecals] = 3;
    for (int i = 0; i < 8; ++i)
        o.f[kUser1 + i] = 1;
    o.f[kShadows] = 2;
    for (int i = 0; i < 6; ++i)
        o.f[kExtraSampler + i] = 1;
    Config c;
    c.w[kMaxParallel] = 1;
    // The units come out as normal 0, base 1, decals 2 to 4, specular 5, shininess 6,
    // dual-paraboloid 7, mask 8, modulate 9, add 10, opacity 11, user textures 12 to 19, shadow
    // maps 20 and 21, and extra samplers 22 to 27.
    const Defines d = BuildDefines(o, c);
    Pair pair;
    CompilePair(&pair, d);
    ASSERT_TRUE(pair.ok()) << pair.vs.errors << pair.ps.errors;
    const std::pair<const char*, const char*> samplers[] = {
        {"s_TexNormal", "KXD_OPT_TEX_NORMAL"},
        {"s_TexBase", "KXD_OPT_TEX_BASE"},
        {"s_TexDecal", "KXD_OPT_TEX_DECAL"},
        {"s_TexDecal2", "KXD_OPT_TEX_DECAL2"},
        {"s_TexDecal3", "KXD_OPT_TEX_DECAL3"},
        {"s_TexSpecular", "KXD_OPT_TEX_SPECULAR"},
        {"s_TexShininess", "KXD_OPT_TEX_SHININESS"},
        {"s_TexDualParaboloid", "KXD_OPT_TEX_DUALPARABOLOID"},
        {"s_TexEnvMask", "KXD_OPT_TEX_ENVMASK"},
        {"s_TexModulate", "KXD_OPT_TEX_MODULATE"},
        {"s_TexAdd", "KXD_OPT_TEX_ADD"},
        {"s_TexOpacity", "KXD_OPT_TEX_OPACITY"},
        {"s_TexUser1", "KXD_OPT_TEX_USER1"},
        {"s_TexUser8", "KXD_OPT_TEX_USER8"},
        {"s_TexShadow", "KXD_OPT_TEX_SHADOW"},
        {"s_TexShadow2", "KXD_OPT_TEX_SHADOW2"},
        {"s_Sampler2D1", "KXD_OPT_TEX_SAMPLER2D1"},
        {"s_Sampler2D2", "KXD_OPT_TEX_SAMPLER2D2"},
        {"s_Sampler3D1", "KXD_OPT_TEX_SAMPLER3D1"},
        {"s_Sampler3D2", "KXD_OPT_TEX_SAMPLER3D2"},
        {"s_SamplerCube1", "KXD_OPT_TEX_SAMPLERCUBE1"},
        {"s_SamplerCube2", "KXD_OPT_TEX_SAMPLERCUBE2"}};
    for (const auto& s : samplers) {
        GfxHandle handle = pair.ps.Find(s.first);
        ASSERT_NE(handle, nullptr) << s.first;
        // std::stoi throws on an empty string, so the names in the table must match those
        // BuildDefines produces exactly.
        EXPECT_EQ(pair.ps.table->GetSamplerIndex(handle), std::stoi(Define(d, s.second))) << s.first;
    }
    EXPECT_EQ(Define(d, "KXD_OPT_TEX_SAMPLERCUBE2"), "27");
}

// ---- drawing ---------------------------------------------------------------------------------------

intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

// A headless window with an OpenGL device, 32 x 32.
class GlDevice {
public:
    GlDevice() {
        // The final 0 leaves an existing SDL_VIDEODRIVER alone, so the environment can still
        // choose another driver. It is set before any window is created.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Resets the window system before the backend is chosen, since an earlier test in the same
        // process may have used it.
        ShutdownWindowSystem();
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"KxStdShaderTest", QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window_ =
            CreateWindowEx(0, "KxStdShaderTest", "kx", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
        system_ = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kOpenGl);
        GfxPresentParams params{};
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.presentation_interval = kGfxPresentIntervalOne;
        // A failure in any of these steps leaves `device` null instead of throwing. Tests
        // therefore assert it right after making a GlDevice.
        if (system_)
            system_->CreateDevice(0, kGfxDevTypeHal, window_, kGfxCreateHardwareVertexProcessing, &params,
                                  &device);
    }
    // Tears down in reverse order of creation: device, then system, then the window system.
    // Objects a test made on the device have to be released before this runs.
    ~GlDevice() {
        if (device)
            device->Release();
        if (system_)
            system_->Release();
        ShutdownWindowSystem();
    }
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;

    // Reads the target back and returns the pixel at column 16, row 16. That pixel's centre is at
    // 16.5, so in clip space it lies 1/32 off the middle, which the per-pixel expectations allow
    // for. A failed read gives 0, which cannot match an expected colour because those have full
    // alpha.
    uint32_t CentrePixel() {
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(GfxReadRenderTarget(device, &pixels, &w, &h), kGfxOk);
        return pixels.empty() ? 0 : pixels[(h / 2) * w + w / 2];
    }

    GfxDevice* device = nullptr;

private:
    Window* window_ = nullptr;
    GfxSystem* system_ = nullptr;
};

// The memory layout is repeated by hand in kVertexElements: position at byte 0, normal at 12,
// coordinates at 24, 32 bytes in all. Changing a member means changing the offsets there.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

const GfxVertexElement kVertexElements[] = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0},
                                            {0, 12, kDeclTypeFloat3, 0, kDeclUsageNormal, 0},
                                            {0, 24, kDeclTypeFloat2, 0, kDeclUsageTexCoord, 0},
                                            kGfxDeclEnd};

// Matrices are sixteen floats row by row with the translation in the fourth row, so elements 12 to
// 14 move a point.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Sets a uniform of one stage by path; reports a missing one.
void SetVector(GfxDevice* device, const Stage& stage, const char* name, float x, float y, float z, float w) {
    GfxHandle h = stage.Find(name);
    // ASSERT leaves only this helper, not the test that called it. A missing name is reported, and
    // drawing goes on with that uniform unset.
    ASSERT_NE(h, nullptr) << name;
    const float v[4] = {x, y, z, w};
    EXPECT_EQ(stage.table->SetVector(device, h, v), kGfxOk) << name;
}

void SetFloat(GfxDevice* device, const Stage& stage, const char* name, float value) {
    GfxHandle h = stage.Find(name);
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(stage.table->SetFloat(device, h, value), kGfxOk) << name;
}

void SetInt(GfxDevice* device, const Stage& stage, const char* name, int value) {
    GfxHandle h = stage.Find(name);
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(stage.table->SetInt(device, h, value), kGfxOk) << name;
}

void SetMatrix(GfxDevice* device, const Stage& stage, const char* name, const float* m) {
    GfxHandle h = stage.Find(name);
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(stage.table->SetMatrix(device, h, m), kGfxOk) << name;
}

// Draws a quad over the whole target (positions already in clip space, the matrices identity
// unless `feed` sets them, depth 0.5, normal (0, 0, 1), coordinates (uv, uv)) with the pair, after
// `feed` set its uniforms.
void DrawQuad(GlDevice* gl, const Pair& pair, const std::function<void(GfxDevice*)>& feed, float uv = 0.5f) {
    // Works only with rigid pairs: the two matrices set below are absent from skinned vertex
    // shaders. The pair must have compiled, and both stages must still be alive.
    GfxDevice* dev = gl->device;
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(pair.vs.code->GetBufferPointer(), &vs), kGfxOk);
    ASSERT_EQ(dev->CreatePixelShader(pair.ps.code->GetBufferPointer(), &ps), kGfxOk);
    ASSERT_EQ(dev->CreateVertexDeclaration(kVertexElements, &decl), kGfxOk);
    SetMatrix(dev, pair.vs, "u_ModelViewMatrix", kIdentity);
    SetMatrix(dev, pair.vs, "u_ModelViewProjectionMatrix", kIdentity);
    // Runs after the identity matrices so that a test can replace them, and before the shaders are
    // bound. This relies on the device keeping constants when shaders are set.
    feed(dev);
    // Without culling the winding of the strip does not matter, and with the depth test off
    // neither does the depth value, so the quad covers the target in any case.
    EXPECT_EQ(dev->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk);
    EXPECT_EQ(dev->SetRenderState(kRsZEnable, 0), kGfxOk);
    EXPECT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    EXPECT_EQ(dev->SetVertexShader(vs), kGfxOk);
    EXPECT_EQ(dev->SetPixelShader(ps), kGfxOk);
    // Clears to opaque black, so a draw that did nothing shows up as 0xFF000000 rather than as an
    // earlier picture.
    EXPECT_EQ(dev->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);
    const Vertex quad[4] = {{-1, -1, 0.5f, 0, 0, 1, uv, uv},
                            {1, -1, 0.5f, 0, 0, 1, uv, uv},
                            {-1, 1, 0.5f, 0, 0, 1, uv, uv},
                            {1, 1, 0.5f, 0, 0, 1, uv, uv}};
    EXPECT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]), kGfxOk);
    // Unbinds the shaders and the declaration before releasing them, so the device no longer uses
    // them when the next quad is drawn.
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    vs->Release();
    ps->Release();
    decl->Release();
}

// 0xAARRGGBB from colour components in 0..1.
uint32_t Pack(float r, float g, float b, float a) {
    // Clamps first, so a sum of lights above 1 saturates instead of spilling into the next
    // channel, then rounds to the nearest step: 0.74 x 255 = 188.7 becomes 189.
    auto c = [](float v) { return uint32_t(std::lround(std::min(std::max(v, 0.0f), 1.0f) * 255.0f)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Each channel within `tolerance` steps of 255.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance) {
    // Channels are compared one by one because the difference of the packed numbers says nothing
    // about colour: one step of red alone is 65536. Alpha is included.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X is not within %d of 0x%08X", actual, tolerance,
                          expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// One parallel light at 36.87 degrees from a surface facing it: the lit colour is the light-model
// product plus n.l x light diffuse x material diffuse, per vertex and per pixel alike, within one
// step of 255 (the rounding of the target; its alpha reads 1).
TEST(StdShaderDrawing, AParallelLightGivesTheLightingFormula) {
    GlDevice gl;
    ASSERT_NE(gl.device, nullptr);
    const float product[3] = {0.1f, 0.05f, 0.2f};
    const float light[3] = {1.0f, 0.5f, 1.0f};
    const float material[3] = {0.8f, 0.6f, 0.4f};
    const float nl = 0.8f; // light direction (0, 0.6, 0.8), normal (0, 0, 1)
    // Worked out: red 0.1 + 0.8 x 1.0 x 0.8 = 0.74, green 0.05 + 0.8 x 0.5 x 0.6 = 0.29, blue 0.2
    // + 0.8 x 1.0 x 0.4 = 0.52, which packs to 0xFFBD4A85. No channel reaches 1, so clamping
    // cannot hide an error.
    const uint32_t expected =
        Pack(product[0] + nl * light[0] * material[0], product[1] + nl * light[1] * material[1],
             product[2] + nl * light[2] * material[2], 1.0f);
    for (int per_pixel = 0; per_pixel <= 1; ++per_pixel) {
        SCOPED_TRACE(per_pixel ? "per pixel" : "per vertex");
        Options o;
        o.f[kVtxNormal] = 1;
        o.f[kLighting] = 1;
        o.f[kFragParallel] = per_pixel;
        Config c;
        c.w[kMaxParallel] = 1;
        Pair pair;
        CompilePair(&pair, BuildDefines(o, c));
        ASSERT_TRUE(pair.ok()) << pair.vs.errors << pair.ps.errors;
        // The stage that does the lighting, and so the one whose table has the light uniforms. The
        // matrices and the light count go to the vertex stage in both modes.
        const Stage& lights = per_pixel ? pair.ps : pair.vs;
        DrawQuad(&gl, pair, [&](GfxDevice* dev) {
            SetMatrix(dev, pair.vs, "u_NormalMatrix", kIdentity);
            // The alpha of 0.75 differs from the 1 expected in the target, so the comparison also
            // shows that the material's alpha does not reach it here.
            SetVector(dev, pair.vs, "u_FrontMaterial.diffuse", material[0], material[1], material[2], 0.75f);
            if (per_pixel)
                SetVector(dev, pair.ps, "u_FrontMaterial.diffuse", material[0], material[1], material[2],
                          0.75f);
            SetVector(dev, lights, "u_FrontLightModelProduct", product[0], product[1], product[2], 1.0f);
            SetVector(dev, lights, "u_LightSource[0].diffuse", light[0], light[1], light[2], 1.0f);
            SetVector(dev, lights, "u_LightSource[0].position", 0.0f, 0.6f, 0.8f, 0.0f);
            SetInt(dev, pair.vs, "u_NumParallelLight", 1);
        });
        EXPECT_TRUE(Near(gl.CentrePixel(), expected, 1));
    }
}

// Point and spot lights after one parallel light (and, for spots, one point light) whose diffuse
// is black: each finds its record after the lights in use before it and falls off over its range
// and cone. The lights sit on the axis through the quad's centre, so all four vertices see the
// same light: per vertex the colour is the vertices' one, per pixel the centre pixel's.
TEST(StdShaderDrawing, PointAndSpotLightsFallOff) {
    GlDevice gl;
    ASSERT_NE(gl.device, nullptr);
    const float cos_outer = 0.70710678f, cos_inner = 0.92387953f; // 45 and 22.5 degrees
    // Negative, about -4.613, because the outer cosine is the smaller one. Then (outer - angle) x
    // scale is 0 on the outer cone and 1 on the inner one, and clamping takes care of the rest.
    const float angle_scale = 1.0f / (cos_outer - cos_inner);
    struct Case {
        const char* label;
        int spot; // 0 point light, 1 spot light
        int per_pixel;
        float height;       // of the light above the surface
        float dir_x, dir_z; // spot direction
    };
    const Case cases[] = {
        {"point light inside its range", 0, 0, 4, 0, 0},
        {"point light per pixel", 0, 1, 4, 0, 0},
        {"point light beyond its range", 0, 0, 6, 0, 0},
        {"spot light: surface inside the inner cone", 1, 0, 4, 0, -1},
        {"spot light: surface between the cones", 1, 0, 2, 0, -1},
        {"spot light aimed away", 1, 0, 4, 1, 0},
    };
    const float light[3] = {1.0f, 0.8f, 0.6f};
    const float material[3] = {0.5f, 1.0f, 0.9f};
    const float ambient = 0.1f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Options o;
        o.f[kVtxNormal] = 1;
        o.f[kLighting] = 1;
        o.f[kFragPoint] = k.per_pixel;
        Config c;
        c.w[kMaxParallel] = 1;
        c.w[kMaxPoint] = 1;
        c.w[kMaxSpot] = 1;
        Pair pair;
        CompilePair(&pair, BuildDefines(o, c));
        ASSERT_TRUE(pair.ok()) << pair.vs.errors << pair.ps.errors;
        const Stage& lights = k.per_pixel ? pair.ps : pair.vs;
        // The record under test: 1 for a point light, after the parallel light, and 2 for a spot
        // light, after the parallel and point lights. The counts set below must agree with this,
        // or the shader would look in another record.
        const int element = 1 + k.spot;
        const std::string record = "u_LightSource[" + std::to_string(element) + "].";
        DrawQuad(&gl, pair, [&](GfxDevice* dev) {
            SetMatrix(dev, pair.vs, "u_NormalMatrix", kIdentity);
            // Which stages use the material diffuse depends on the mode, so it is set wherever it
            // is present; setting it blindly would report a missing uniform.
            for (const Stage* stage : {&pair.vs, &pair.ps})
                if (stage->Has("u_FrontMaterial.diffuse"))
                    SetVector(dev, *stage, "u_FrontMaterial.diffuse", material[0], material[1], material[2],
                              1);
            SetVector(dev, k.per_pixel ? pair.ps : pair.vs, "u_FrontLightModelProduct", ambient, ambient,
                      ambient, 1);
            SetInt(dev, pair.vs, "u_NumParallelLight", 1);
            SetInt(dev, pair.vs, "u_NumPointLight", 1);
            SetInt(dev, pair.vs, "u_NumSpotLight", k.spot);
            // The records before the tested one get a black diffuse. If the shader picked a wrong
            // record, the quad would show the ambient colour alone.
            for (int e = 0; e < element; ++e) {
                const std::string black = "u_LightSource[" + std::to_string(e) + "].";
                SetVector(dev, pair.vs, (black + "diffuse").c_str(), 0, 0, 0, 1);
                SetVector(dev, pair.vs, (black + "position").c_str(), 0, 0, 1, 0);
            }
            SetVector(dev, lights, (record + "diffuse").c_str(), light[0], light[1], light[2], 1);
            // The quad lies at depth 0.5, so the height is added to that. The last component is 1
            // for a light with a place, against 0 for the parallel ones.
            SetVector(dev, lights, (record + "position").c_str(), 0, 0, 0.5f + k.height, 1);
            // Point lights fade out from 3 to 5; spot lights reach 10 at full strength.
            SetFloat(dev, lights, k.spot ? "u_SpotLightFallOffEnd" : "u_PointLightFallOffEnd",
                     k.spot ? 10.0f : 5.0f);
            SetFloat(dev, lights, k.spot ? "u_SpotLightFallOffScale" : "u_PointLightFallOffScale",
                     k.spot ? 1.0f : 0.5f);
            if (k.spot) {
                // The expected value below has no power term, which goes with the exponent of 1
                // set here.
                SetVector(dev, lights, (record + "spotDirection").c_str(), k.dir_x, 0, k.dir_z, 10);
                SetFloat(dev, lights, (record + "spotCosCutoff").c_str(), cos_outer);
                SetFloat(dev, lights, (record + "spotExponent").c_str(), 1.0f);
                SetFloat(dev, lights, "u_SpotLightAngleScale", angle_scale);
            }
        });
        // The light's share at the lit point: a corner (1, 1) per vertex, the centre pixel per pixel.
        const float px = k.per_pixel ? 1.0f / 32 : 1.0f, py = k.per_pixel ? -1.0f / 32 : 1.0f;
        // Height 4 at a corner gives d = sqrt(18) = 4.243, an n.l of 0.943 and a falloff of (5 -
        // 4.243) x 0.5 = 0.379, so a share of 0.357. At the centre pixel the share is about 0.5.
        // At height 6, d is 6.16 and the falloff clamps to 0.
        const float d = std::sqrt(px * px + py * py + k.height * k.height);
        const float lx = -px / d, lz = k.height / d;
        float att = std::min(std::max((5.0f - d) * 0.5f, 0.0f), 1.0f);
        if (k.spot) {
            const float len = std::sqrt(k.dir_x * k.dir_x + k.dir_z * k.dir_z);
            const float cos_angle = -(lx * k.dir_x + lz * k.dir_z) / len;
            // Replaces the distance falloff, which is full strength for spots: (10 - d) x 1 stays
            // above 1 here. Straight down from height 4 the cosine 0.943 is inside the inner cone
            // and gives 1; from height 2 it is 0.816 and gives 0.505. Aimed sideways, the corner's
            // cosine is 0.236 and the result clamps to 0.
            att = std::min(std::max((cos_outer - cos_angle) * angle_scale, 0.0f), 1.0f);
        }
        float rgb[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = ambient + lz * att * light[i] * material[i];
        EXPECT_TRUE(Near(gl.CentrePixel(), Pack(rgb[0], rgb[1], rgb[2], 1.0f), 1)) << "share " << lz * att;
    }
}

// Unlit: a base texture times the material colour, its coordinates moved by the texture matrix's
// third row; then linear fog, at a depth the model-view translation sets, blends halfway to the
// fog colour.
TEST(StdShaderDrawing, TextureTimesMaterialThenFog) {
    GlDevice gl;
    ASSERT_NE(gl.device, nullptr);
    GfxTexture* texture = nullptr;
    ASSERT_EQ(gl.device->CreateTexture(2, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr),
              kGfxOk);
    GfxLockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
    uint32_t* row0 = static_cast<uint32_t*>(locked.bits);
    // The second row starts `pitch` bytes after the first, and the pitch may be larger than the
    // two texels, so the step is taken in bytes.
    uint32_t* row1 = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + locked.pitch);
    row0[0] = 0xFFFFFFFFu;
    row0[1] = 0xFF8040C0u; // the texel the moved coordinates reach
    row1[0] = row1[1] = 0xFF000000u;
    ASSERT_EQ(texture->UnlockRect(0), kGfxOk);
    // Unit 0 is right because the base texture is the only one present and so gets
    // KXD_OPT_TEX_BASE = 0.
    ASSERT_EQ(gl.device->SetTexture(0, texture), kGfxOk);
    const float tex[3] = {128 / 255.0f, 64 / 255.0f, 192 / 255.0f};
    const float material[3] = {0.5f, 1.0f, 0.75f};
    const float fog[3] = {0.0f, 1.0f, 1.0f};
    // The quad's coordinates are (0.25, 0.25), and adding 0.5 to u gives (0.75, 0.25), the exact
    // centre of the second texel in the first row. If the matrix were ignored, the white texel
    // would be read instead.
    float move_u[16];
    std::copy(kIdentity, kIdentity + 16, move_u);
    move_u[8] = 0.5f; // two-dimensional transforms keep their translation in the third row
    float move_z[16];
    std::copy(kIdentity, kIdentity + 16, move_z);
    move_z[14] = 1.0f; // depth 0.5 + 1

    for (int fogged = 0; fogged <= 1; ++fogged) {
        SCOPED_TRACE(fogged ? "fog" : "no fog");
        Options o;
        o.f[kBase] = 1;
        Config c;
        c.w[kFogModel] = fogged ? 3 : 0;
        Pair pair;
        CompilePair(&pair, BuildDefines(o, c));
        ASSERT_TRUE(pair.ok()) << pair.vs.errors << pair.ps.errors;
        DrawQuad(
            &gl, pair,
            [&](GfxDevice* dev) {
                SetVector(dev, pair.vs, "u_FrontMaterial.diffuse", material[0], material[1], material[2],
                          1.0f);
                SetMatrix(dev, pair.vs, "u_TextureMatrix", move_u);
                SetFloat(dev, pair.ps, "u_TexBaseAlpha", 1.0f);
                if (fogged) {
                    // Depth 1.5 lies halfway from start 1 to end 2.
                    SetMatrix(dev, pair.vs, "u_ModelViewMatrix", move_z);
                    SetFloat(dev, pair.vs, "u_Fog.end", 2.0f);
                    SetFloat(dev, pair.vs, "u_Fog.scale", 1.0f);
                    SetVector(dev, pair.ps, "u_Fog.color", fog[0], fog[1], fog[2], 1.0f);
                }
            },
            0.25f);
        float rgb[3];
        for (int i = 0; i < 3; ++i) {
            // Without fog, red is 128 / 255 x 0.5 = 0.251, or 64 steps. With fog, half of that and
            // half of the fog's red of 0 leave 32 steps.
            rgb[i] = tex[i] * material[i];
            if (fogged)
                rgb[i] = 0.5f * rgb[i] + 0.5f * fog[i];
        }
        EXPECT_TRUE(Near(gl.CentrePixel(), Pack(rgb[0], rgb[1], rgb[2], 1.0f), 1));
    }
    // The texture is unbound and released while the device still exists, as `gl` is destroyed only
    // at the end of the test.
    gl.device->SetTexture(0, nullptr);
    texture->Release();
}

// ---- the data folder -----------------------------------------------------------------------------

TEST(StdShaderSources, TheBuildCopiesThemIntoTheDataFolder) {
    // The test needs this variable to name the data folder. A null pointer has to stop it here,
    // because building a std::string from one is undefined.
    const char* fs = std::getenv("VELOTREK_FS");
    ASSERT_NE(fs, nullptr);
    // The copies are compared byte for byte, so a change in line endings during the copy would
    // fail as well.
    EXPECT_EQ(ReadText(std::string(fs) + "/shader/kxstdshader.vs"), VertexSource());
    EXPECT_EQ(ReadText(std::string(fs) + "/shader/kxstdshader.ps"), PixelSource());
}

} // namespace
