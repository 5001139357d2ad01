/*
 * Checks the settings that the model library applies around a draw: fog, the material and
 * post-draw callbacks, sampler records, and the texture slots for projection and shadow. Most
 * cases store a setting, run the call that applies it, and then read back either the library's
 * applied values or what the test device received. The fog binding tests go further and compile
 * small shaders, so that the fog values can be followed into the uniforms of the call log. The
 * settings live in the library and outlast a single test, which is why tests put them back through
 * scope objects, fixtures or explicit resets.
 */
#include "kx/kx_draw_settings.h"
#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::KxDevice;
using namespace plat;

// Fog settings back to their start-up values when a test ends.
class FogScope {
public:
    // Only the far distance has to be saved, as the destructor writes the other values as
    // constants. Create the scope before changing far_z, or the changed value is what gets
    // restored.
    FogScope() : far_z_(kxGetScreenParams()->far_z) {}
    ~FogScope() {
        kxSetFogSwitch(0);
        kxSetFogColour(1, 1, 1);
        kxSetFogDensity(1);
        kxSetFogRange(0, 1);
        kxGetScreenParams()->far_z = far_z_;
        // Comes last because the applied values are worked out from the settings at the time of
        // the call. Earlier, it would leave values based on the test's own colour and far
        // distance.
        kxApplyFog(0);
    }

private:
    float far_z_;
};

// ---- fog ----------------------------------------------------------------------------------------

TEST(DrawSettingsFog, AppliedFogTakesTheSettingsOnlyWhenEnabled) {
    // No device is made in this test: the applied fog is plain data in the library and can be read
    // without one.
    FogScope scope;
    kxSetFogColour(0.2f, 0.3f, 0.4f);
    kxSetFogDensity(0.5f);
    kxSetFogRange(10.0f, 110.0f);
    kxGetScreenParams()->far_z = 500.0f;

    // The setters above only store. The applied values read below change with this call.
    kxApplyFog(1);
    EXPECT_EQ(kxGetAppliedFogEnable(), 1);
    const float* colour = kxGetAppliedFogColour();
    // The colour is set with three components and applied with four, the last being 1. Exact
    // comparison is fine since the numbers are only copied.
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.2f, 0.3f, 0.4f, 1.0f}));
    EXPECT_FLOAT_EQ(kxGetAppliedFogDensity(), 0.5f);
    EXPECT_FLOAT_EQ(kxGetAppliedFogStart(), 10.0f);
    EXPECT_FLOAT_EQ(kxGetAppliedFogEnd(), 110.0f);
    // The scale is one over the width of the range: 1 / (110 - 10) = 0.01.
    EXPECT_FLOAT_EQ(kxGetAppliedFogScale(), 0.01f);

    // Off: nothing up to the far distance is fogged; the colour still follows the settings.
    kxSetFogColour(0.6f, 0.7f, 0.8f);
    // With fog off the range is replaced by one that begins at far_z and is 1 wide: 500 to 501,
    // scale 1 / 1 = 1. The density goes to 0, and the stored range of 10 to 110 is kept for the
    // next enable.
    kxApplyFog(0);
    EXPECT_EQ(kxGetAppliedFogEnable(), 0);
    colour = kxGetAppliedFogColour();
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.6f, 0.7f, 0.8f, 1.0f}));
    EXPECT_EQ(kxGetAppliedFogDensity(), 0.0f);
    EXPECT_EQ(kxGetAppliedFogStart(), 500.0f);
    EXPECT_EQ(kxGetAppliedFogEnd(), 501.0f);
    EXPECT_EQ(kxGetAppliedFogScale(), 1.0f);

    // Any non-zero word enables and is handed on as it is.
    kxApplyFog(3);
    EXPECT_EQ(kxGetAppliedFogEnable(), 3);
    // The start is back at 10 without another kxSetFogRange, so the disabled call did not
    // overwrite the setting.
    EXPECT_FLOAT_EQ(kxGetAppliedFogStart(), 10.0f);
}

TEST(DrawSettingsFog, NarrowRangesGetAFiniteStepScale) {
    FogScope scope;
    // Expected scales are 1 / (end - start) as long as the width is at least 1e-12 in size; below
    // that the scale is 1e12, and positive even for a reversed range. Worked cases: 1 / 2e-12 =
    // 5e11, 1 / (0 - 10) = -0.1 and 1 / (4 + 4) = 0.125.
    const struct {
        float start, end, scale;
    } cases[] = {
        {50.0f, 50.0f, 1e12f},  // equal: a step at the distance
        {0.0f, 1e-13f, 1e12f},  // narrower than 1e-12
        {0.0f, -1e-13f, 1e12f}, // narrower, reversed
        {0.0f, 2e-12f, 5e11f},  // just wide enough for its own scale
        {10.0f, 0.0f, -0.1f},   // reversed ranges keep their sign
        {-4.0f, 4.0f, 0.125f},
    };
    for (const auto& c : cases) {
        kxSetFogRange(c.start, c.end);
        kxApplyFog(1);
        EXPECT_TRUE(std::isfinite(kxGetAppliedFogScale())) << c.start << " " << c.end;
        EXPECT_FLOAT_EQ(kxGetAppliedFogScale(), c.scale) << c.start << " " << c.end;
        // The limit acts on the scale alone; start and end come back exactly as they were set,
        // even when they are equal.
        EXPECT_EQ(kxGetAppliedFogStart(), c.start);
        EXPECT_EQ(kxGetAppliedFogEnd(), c.end);
    }
}

// ---- fog through the shader binding ---------------------------------------------------------------

const char kFogCommon[] = R"(
struct Fog { vec4 color; float density; float start; float end; float scale; };
uniform Fog u_Fog;
vec4 FogTerms() { return u_Fog.color + vec4(u_Fog.density + u_Fog.start + u_Fog.end + u_Fog.scale); }
)";
// The position is made to depend on FogTerms, because a GLSL compiler may drop uniforms that do
// not affect any output. The comparison does not hold for the values used here: with fog off the
// sum is about 1 + 0 + 300 + 301 + 1 = 603, far from 12345, so the usual transformed position is
// written.
const char kFogVertex[] = R"(
layout(location = 0) in vec3 a_Position;
out gl_PerVertex { vec4 gl_Position; };
uniform mat4 u_ModelViewProjectionMatrix;
void main() {
    vec4 k = FogTerms();
    vec4 p = u_ModelViewProjectionMatrix * vec4(a_Position, 1.0);
    gl_Position = k.x == 12345.0 ? k : p;
}
)";
// Writes the sum straight to the colour, which keeps all fog members in use in this stage as well.
const char kFogPixel[] = R"(
layout(location = 0) out vec4 o_Color;
void main() { o_Color = FogTerms(); }
)";

// Gives each test a device and a standard shader cache of its own, set up with fog model 1. The
// cache works in memory owned by the fixture, so it has to be detached before that memory goes
// away.
class FogBindingTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the device is already there when the cache is
    // set up.
    FogBindingTest() {
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        config.fog_model = 1;
        // Turns the size into 8-byte words: the division rounds down and the added word covers the
        // rest. A size of 100 gives 12 + 1 = 13 words, or 104 bytes. The count of 64 must be the
        // same in both calls, or the buffer would not fit the cache.
        buffer_.assign(kxCalcStdShaderCacheSize(64) / 8 + 1, 0);
        kxInitStdShaderCache(&config, buffer_.data(), 64);
    }
    // Runs before the members are destroyed, so the shaders are released while their device is
    // alive. The cache is then set up again with the default configuration and no storage, so that
    // the library keeps no pointer into buffer_.
    ~FogBindingTest() override {
        kxReleaseStdShaders();
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        kxInitStdShaderCache(&config, nullptr, 0);
    }
    // The check sits here and not in the constructor because a fatal assertion is not allowed
    // there; failing in SetUp also keeps the test body from running.
    void SetUp() override { ASSERT_EQ(dev_.created, kGfxOk); }

    // Compiles both stages for the given options, creates the shaders on the library's device and
    // registers them under those options. Returns null when a stage yields no code or the request
    // answers a negative index; callers assert on that.
    kxStdShader* CreateEntry(const kxStdShaderOptions& options) {
        // The shared text is put in front of both stages, so that they declare the same Fog struct
        // and uniform.
        const std::string vs = std::string(kFogCommon) + kFogVertex;
        const std::string ps = std::string(kFogCommon) + kFogPixel;
        kxStdShaderCreation record{1, nullptr, nullptr, nullptr, nullptr};
        GfxBlob* code = nullptr;
        EXPECT_EQ(
            kxCompileShader(vs.c_str(), uint32_t(vs.size()), 0, &options, &code, &record.vertex_constants),
            0);
        if (!code)
            return nullptr;
        EXPECT_EQ(kxGetDevice()->CreateVertexShader(code->GetBufferPointer(), &record.vertex_shader), kGfxOk);
        code->Release();
        // Cleared so that the null check after the second compile judges that compile, and not a
        // stale pointer to the released blob.
        code = nullptr;
        EXPECT_EQ(
            kxCompileShader(ps.c_str(), uint32_t(ps.size()), 1, &options, &code, &record.pixel_constants), 0);
        if (!code)
            return nullptr;
        EXPECT_EQ(kxGetDevice()->CreatePixelShader(code->GetBufferPointer(), &record.pixel_shader), kGfxOk);
        code->Release();
        // The options act as the key under which the pair is filed, so they must be the ones that
        // a later bind works out for its draw.
        const int32_t index = kxRequestStdShader(&record, &options);
        return index < 0 ? nullptr : kxGetStdShader(index);
    }
    // The value text of the last set of a uniform since the log was cleared ("" when not set).
    std::string UniformValue(const std::string& name) {
        // Overwritten by each match, so the last set wins. The compared text includes the "=",
        // which keeps a longer name with the same beginning from matching. From "u_Fog.start=(10)"
        // the result is "(10)".
        std::string value;
        for (const GfxLogEntry& e : dev_.Log())
            if (e.call.compare(0, 11, "SetUniform(") == 0 &&
                e.state.compare(0, name.size() + 1, name + "=") == 0)
                value = e.state.substr(name.size() + 1);
        return value;
    }

    // Order matters: fog_ is built first and destroyed last, so it saves far_z before the device
    // is set up and restores the fog after the device is gone.
    FogScope fog_;
    KxDevice dev_;
    std::vector<uint64_t> buffer_;
};

TEST_F(FogBindingTest, MeshesAndPrimitivesBindWithTheFogSwitch) {
    // The fog start serves as the marker: 10 can only come from this range and 300 only from the
    // far distance, so one uniform shows whether a draw was bound with fog on or off.
    kxSetFogRange(10.0f, 20.0f);
    kxGetScreenParams()->far_z = 300.0f;

    kxEntry material_entry{};
    kxMaterial material{};
    material_entry.flags = KX_ENTRY_MATERIAL;
    material_entry.record.set(&material);
    kxDrawBlock block{};
    block.previous_material_index = -1;
    block.material_entry = &material_entry;
    kxStdShaderOptions mesh;
    // The mesh entry is filed under options derived from the same material that the draw block
    // points to, so that kxBindMeshShader can find it.
    ASSERT_EQ(kxMakeStdShaderOptions(&mesh, &material_entry, 0, 0, 0, 0), 0);
    ASSERT_NE(CreateEntry(mesh), nullptr);
    kxStdShaderOptions primitive;
    kxInitStdShaderOptions(&primitive);
    // The one option changed from the defaults; the primitive binds below depend on an entry with
    // it being present.
    primitive.specular = 1;
    ASSERT_NE(CreateEntry(primitive), nullptr);

    // In the mesh rows no_fog is not passed on and stays 0. The row asking for no fog has the
    // switch on, which shows that the request of a single primitive wins over the switch.
    const struct {
        const char* what;
        int32_t fog_switch;
        bool mesh;
        int no_fog;
        const char* start;
    } cases[] = {
        {"mesh, fog on", 1, true, 0, "(10)"},         {"mesh, fog off", 0, true, 0, "(300)"},
        {"primitive, fog on", 1, false, 0, "(10)"},   {"primitive asking for no fog", 1, false, 1, "(300)"},
        {"primitive, fog off", 0, false, 0, "(300)"},
    };
    for (const auto& c : cases) {
        // Stores the switch only; the bind below is what applies it.
        kxSetFogSwitch(c.fog_switch);
        kxBindFallbackShader(); // the mesh binds in full
        // After the fallback bind, so that just the uniforms sent by the bind under test are
        // searched. A value that was not sent again would read as "" and fail the comparison.
        dev_.ClearLog();
        if (c.mesh)
            kxBindMeshShader(&block, 0);
        else
            kxBindPrimitiveShader(0, 0, 0, 0, 0, 0, c.no_fog);
        ASSERT_NE(kxGetCurrentStdShader(), nullptr) << c.what;
        EXPECT_EQ(UniformValue("u_Fog.start"), c.start) << c.what;
        // The request for no fog gives 0 although the switch is 1; otherwise the applied word
        // equals the switch.
        EXPECT_EQ(kxGetAppliedFogEnable(), c.no_fog ? 0 : c.fog_switch) << c.what;
    }
}

// ---- callbacks ----------------------------------------------------------------------------------

kxDrawBlock* g_seen = nullptr;
// Returns 5, which differs from the 1 given without a callback, so the test can tell that the
// callback's own answer is passed back.
int Seen(kxDrawBlock* block) {
    g_seen = block;
    return 5;
}
// Touches no state. A render state that is unchanged after the call therefore shows that the
// default applier did not run as well.
int Refuse(kxDrawBlock*) {
    return 0;
}

TEST(DrawSettingsCallbacks, DefaultsAreTheApplierAndNoPostDrawStep) {
    KxDevice dev;
    ASSERT_EQ(dev.created, kGfxOk);
    kxEntry entry{};
    kxMaterial material{};
    entry.flags = KX_ENTRY_MATERIAL;
    entry.record.set(&material);
    kxDrawBlock block{};
    block.previous_material_index = -1;
    block.material_entry = &entry;

    EXPECT_EQ(kxGetPostDrawCallback(), nullptr);
    // Without a callback the call does nothing with the block and answers 1.
    EXPECT_EQ(kxCallPostDrawCallback(&block), 1);
    kxSetPostDrawCallback(Seen);
    EXPECT_EQ(kxGetPostDrawCallback(), &Seen);
    EXPECT_EQ(kxCallPostDrawCallback(&block), 5);
    EXPECT_EQ(g_seen, &block);
    kxSetPostDrawCallback(nullptr);
    EXPECT_EQ(kxCallPostDrawCallback(&block), 1);

    // Without a callback the applier runs: it sets solid fill and the material's states.
    EXPECT_EQ(kxGetMaterialCallback(), nullptr);
    // Both states are first set to something the applier must change; otherwise the checks below
    // could pass on values left from set-up.
    kxSetRenderState(kRsFillMode, kGfxFillPoint);
    kxSetRenderState(kRsZWriteEnable, 0);
    EXPECT_EQ(kxCallMaterialCallback(&block), 1);
    EXPECT_EQ(dev.RenderState(kRsFillMode), kGfxFillSolid);
    // The material is all zero, and for such a material the applier turns depth writes back on.
    EXPECT_EQ(dev.RenderState(kRsZWriteEnable), 1u);

    kxSetMaterialCallback(Refuse);
    EXPECT_EQ(kxGetMaterialCallback(), &Refuse);
    // Point fill again, because the previous run of the applier left solid fill. It must survive
    // the next call, as the callback replaces the applier and does not run in addition to it.
    kxSetRenderState(kRsFillMode, kGfxFillPoint);
    EXPECT_EQ(kxCallMaterialCallback(&block), 0);
    EXPECT_EQ(dev.RenderState(kRsFillMode), kGfxFillPoint);

    // Null brings the applier back, and also leaves the library without a callback for the tests
    // that follow.
    kxSetMaterialCallback(nullptr);
    EXPECT_EQ(kxCallMaterialCallback(&block), 1);
    EXPECT_EQ(dev.RenderState(kRsFillMode), kGfxFillSolid);
}

// ---- sampler records and slots ------------------------------------------------------------------

std::vector<uint32_t> Words(const kxSamplerParams& params) {
    // The record is viewed as 13 words, so that one comparison covers all fields. The vector must
    // be at least as large as the struct, so this number has to grow with it.
    std::vector<uint32_t> words(13);
    std::memcpy(words.data(), &params, sizeof params);
    return words;
}

TEST(DrawSettingsSamplers, FormsDefaultsAndTheirUnitStates) {
    KxDevice dev;
    ASSERT_EQ(dev.created, kGfxOk);
    kxSamplerParams params;
    // Filled with a pattern first, so that a field which the initialiser forgets shows up as
    // 0xABABABAB and not as a lucky zero.
    std::memset(&params, 0xAB, sizeof params);
    kxInitSamplerParams(&params);
    const std::vector<uint32_t> plain = {1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Words(params), plain);
    std::memset(&params, 0xAB, sizeof params);
    kxInitShadowTexParam(&params);
    EXPECT_EQ(Words(params), plain);
    kxInitProjTexParam(&params);
    // Differs from the plain form in three words: the first two are 4 and the fourth is
    // 0xFFFFFFFF.
    EXPECT_EQ(Words(params), (std::vector<uint32_t>{4, 4, 1, 0xFFFFFFFFu, 1, 1, 0, 0, 0, 1, 0, 0, 0}));

    kxSamplerParams mine;
    // The first eleven words all differ from the plain form, so defaults that were not stored
    // cannot pass for stored ones.
    const uint32_t values[13] = {3, 2, 4, 0x12345678u, 2, 3, 1, 0x3F000000u, 2, 8, 1, 0, 0};
    std::memcpy(&mine, values, sizeof mine);
    kxSetSamplerDefaults(&mine);
    kxSamplerParams read;
    kxGetSamplerDefaults(&read);
    EXPECT_EQ(Words(read), Words(mine));
    // Restores the plain form, which the next read confirms; it also keeps this record from
    // becoming the default of later tests.
    kxResetSamplerDefaults();
    kxGetSamplerDefaults(&read);
    EXPECT_EQ(Words(read), plain);

    // States 1-13 of the unit, through the cache.
    dev.ClearLog();
    // Word i of the record goes to sampler state i + 1, hence values[state - 1] below: the first
    // word, 3, is read back from state 1.
    kxApplySamplerParams(5, &mine);
    for (uint32_t state = 1; state <= 13; ++state)
        EXPECT_EQ(dev.SamplerState(5, state), values[state - 1]) << state;
    // Only bounds are checked, since the number sent depends on what the cache already holds: a
    // word equal to the cached one need not be sent.
    const size_t sent = dev.Calls("SetSamplerState(5,").size();
    EXPECT_GT(sent, 0u);
    EXPECT_LE(sent, 13u);
    dev.ClearLog();
    // The same record again must send nothing at all. The prefix below names no unit, so a stray
    // call for another unit would be caught too.
    kxApplySamplerParams(5, &mine);
    EXPECT_EQ(dev.Calls("SetSamplerState"), std::vector<std::string>{});
}

TEST(DrawSettingsSlots, SlotsKeepTheirRecordsAndDeviceSetUpResetsThem) {
    // Only the address of this record matters; the slots are expected to give the same pointer
    // back.
    kxTextureRecord record{};
    float matrix[16];
    kxMakeTranslation(matrix, 1, 2, 3);
    kxSamplerParams sampler;
    kxInitSamplerParams(&sampler);
    // Changed from the initial value, so that a slot which kept its default sampler would be
    // noticed.
    sampler.max_anisotropy = 16;

    // There is no device yet. Slots can be filled and read without one, which the second half
    // relies on to show that set-up clears them.
    kxSetProjTexture(1, &record, matrix, 0.1f, 0.2f, 0.3f, &sampler);
    kxSetShadowTexture(5, &record, matrix, &sampler);
    kxProjTexParam proj;
    kxGetProjTexParam(1, &proj);
    EXPECT_EQ(proj.texture, &record);
    EXPECT_EQ(std::vector<float>(proj.matrix, proj.matrix + 16), std::vector<float>(matrix, matrix + 16));
    EXPECT_EQ(std::vector<float>(proj.colour, proj.colour + 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(Words(proj.sampler), Words(sampler));
    kxShadowTexParam shadow;
    kxGetShadowTexParam(5, &shadow);
    EXPECT_EQ(shadow.texture, &record);
    // Element 13 holds the y part of the translation (1, 2, 3), so it is 2 here and 0 in an
    // identity matrix.
    EXPECT_EQ(shadow.matrix[13], 2.0f);
    EXPECT_EQ(shadow.sampler.max_anisotropy, 16u);

    // Slots outside the ranges are ignored and read as cleared records.
    kxSetProjTexture(2, &record, matrix, 1, 1, 1, &sampler);
    kxSetProjTexture(-1, &record, matrix, 1, 1, 1, &sampler);
    kxSetShadowTexture(6, &record, matrix, &sampler);
    // `proj` still holds the record read from slot 1, so the null below shows that a read out of
    // range clears the output and does not leave it alone.
    kxGetProjTexParam(2, &proj);
    EXPECT_EQ(proj.texture, nullptr);
    EXPECT_EQ(proj.matrix[0], 0.0f);
    kxGetShadowTexParam(-1, &shadow);
    EXPECT_EQ(shadow.texture, nullptr);
    // Slot 0 was not set in this test, so a null here also shows that the refused writes did not
    // land in it.
    kxGetProjTexParam(0, &proj);
    EXPECT_EQ(proj.texture, nullptr);

    // Changes the defaults too, so that their reset by the device set-up can be seen at the end.
    kxSetSamplerDefaults(&sampler);
    {
        // The constructor calls kxInitDevice, and that call is what the checks in this block are
        // about.
        KxDevice dev;
        ASSERT_EQ(dev.created, kGfxOk);
        float identity[16];
        kxMakeIdentity(identity);
        kxSamplerParams projected, plain;
        kxInitProjTexParam(&projected);
        kxInitSamplerParams(&plain);
        kxGetProjTexParam(1, &proj);
        EXPECT_EQ(proj.texture, nullptr);
        // A reset slot holds an identity matrix, unlike the all-zero matrix that a read out of
        // range gives.
        EXPECT_EQ(std::vector<float>(proj.matrix, proj.matrix + 16),
                  std::vector<float>(identity, identity + 16));
        EXPECT_EQ(std::vector<float>(proj.colour, proj.colour + 3), (std::vector<float>{0, 0, 0}));
        // The two kinds of slot reset to different samplers: projection slots to the projected
        // form, shadow slots to the plain one.
        EXPECT_EQ(Words(proj.sampler), Words(projected));
        kxGetShadowTexParam(5, &shadow);
        EXPECT_EQ(shadow.texture, nullptr);
        EXPECT_EQ(shadow.matrix[13], 0.0f);
        EXPECT_EQ(Words(shadow.sampler), Words(plain));
        kxSamplerParams defaults;
        kxGetSamplerDefaults(&defaults);
        EXPECT_EQ(Words(defaults), Words(plain));
    }
}

} // namespace
