// The shader manager's initial build list and tables, the shader-set loaders over files of the
// test's own "shader+" folder, and the depth display shader's grey on the OpenGL device.
#include "render/shader_mgr.h"
#include "render/shader_set.h"

#include "../render_test_support.h"
#include "gl_pixels_support.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The search resumes one character after each match begins, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

using glpixels::IsCreated;

// The recording device and the file kit with "shader+" on a folder.
class RenderEnvShaders : public ::testing::Test {
protected:
    // A failed assertion here ends the set-up and the test body is skipped, but TearDown still
    // runs, so its calls must cope with a half-started state.
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_TRUE(glpixels::StartFileKit());
    }
    // Runs after each test of the fixture, including those that never start the shader manager or
    // make a folder. The manager goes down while the file kit is still up, and the folder is
    // deleted last, once nothing serves files from it.
    void TearDown() override {
        ShaderMgr_Shutdown();
        glpixels::StopFileKit();
        folder_.Remove();
    }
    // Must come before whatever reads from "shader+", ShaderMgrInit included. Callers pass the
    // folder with its trailing slash. A failed assertion returns only from this helper, so the
    // test goes on with the failure recorded.
    void Mount(const std::string& folder) {
        ASSERT_EQ(OxFileServerAssign("shader+", OXFS_DEVICE_HOST, folder.c_str(), OXFS_MODE_ADX), 1);
    }
    // A folder of the test's own; its files are written before it is put on "shader+".
    void MakeOwnFolder() { folder_.Make("render_env_shader_"); }
    void Write(const std::string& name, const std::string& text) { folder_.Write(name, text); }

    // Declared first, so it is constructed before the device and destroyed after it.
    oxtest::DebugCapture capture_;
    rendertest::RecordingDevice device_;
    glpixels::OwnFolder folder_;
};

TEST_F(RenderEnvShaders, StartUpAndTheInitialBuildRegisterTheSeventyTwoKeys) {
    Mount("../fs/shader/");
    ASSERT_EQ(ShaderMgrInit(), 1) << capture_.Text();
    // One size line for each of the two sources, vertex and pixel.
    EXPECT_EQ(Occurrences(capture_.Text(), "STDSHADER SIZE "), 2u);
    EXPECT_EQ(ZeStdShaderUseCompiled(), 1);
    EXPECT_EQ(ZeStdShaderCompileMissing(), 1);
    EXPECT_EQ(ZeStdShaderGetDefaultLightingMode(), 0x00030003u);
    EXPECT_EQ(kxIsShaderReady(), 1);
    EXPECT_EQ(ShaderMgr_GetFeatureTable(), ZeStdShaderGetFeatureTable());

    // Distinct keys in the nesting order lighting, base texture, transform, shadows, colour.
    int32_t n = 0;
    // The loops rebuild the expected options from the position: n = 36 * lighting + 18 * base + 6
    // * transform + 2 * shadow + colour. Lighting 1, base 0, transform 2, shadow 1, colour 1 gives
    // 36 + 0 + 12 + 2 + 1 = 51. A change of the nesting order in the manager's list has to be
    // repeated here.
    for (int lighting = 0; lighting < 2; ++lighting) {
        for (int base = 0; base < 2; ++base) {
            for (int transform = 0; transform < 3; ++transform) {
                for (int shadow = 0; shadow < 3; ++shadow) {
                    // n advances with the innermost loop and is not reset by the outer ones, so it
                    // runs from 0 to 71.
                    for (int colour = 0; colour < 2; ++colour, ++n) {
                        const kxStdShaderKey* key = ShaderMgr_GetInitialKey(n);
                        ASSERT_NE(key, nullptr) << n;
                        kxStdShaderOptions o;
                        kxUnpackStdShaderKey(&o, key);
                        EXPECT_EQ(o.lighting, lighting) << n;
                        // Lit variants need a normal, so this option follows lighting and adds no
                        // factor to the 72.
                        EXPECT_EQ(o.vertex_normal, lighting) << n;
                        EXPECT_EQ(o.base_texture, base) << n;
                        EXPECT_EQ(o.transform_mode, transform) << n;
                        EXPECT_EQ(o.shadow_textures, shadow) << n;
                        EXPECT_EQ(o.vertex_colour, colour) << n;
                        // Comparing with each earlier key covers every pair once; a result of 0
                        // would mean a duplicate.
                        for (int32_t earlier = 0; earlier < n; ++earlier) {
                            ASSERT_NE(kxCompareStdShaderKeys(ShaderMgr_GetInitialKey(earlier), key), 0)
                                << earlier << " and " << n;
                        }
                    }
                }
            }
        }
    }
    // Valid indices are 0 to 71; one past either end gives null.
    EXPECT_EQ(ShaderMgr_GetInitialKey(72), nullptr);
    EXPECT_EQ(ShaderMgr_GetInitialKey(-1), nullptr);

    // Each call advances three keys, so 72 / 3 = 24 calls are needed and only the last of them
    // reports completion.
    for (int call = 1; call <= 24; ++call) {
        EXPECT_EQ(ShaderMgr_BuildInitialShaders(), call == 24) << call;
    }
    ShaderMgrBuildProgress progress = {};
    ShaderMgr_GetBuildProgress(&progress);
    EXPECT_EQ(progress.done, 1);
    EXPECT_EQ(progress.ratio, 1.0f);
    for (int32_t i = 0; i < SHADER_MGR_INITIAL_KEY_COUNT; ++i) {
        EXPECT_TRUE(IsCreated(*ShaderMgr_GetInitialKey(i))) << "key " << i;
    }
    // Equal counts mean that no registered shader is still waiting to be created.
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());
}

// Uses no fixture: the tables are readable without a device, a file kit or a started manager.
TEST(RenderEnvShaderTables, BankFeatureTablesByIndex) {
    struct Case {
        int32_t index;
        int32_t pairs;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 4}}) {
        const ZeStdShaderFeature* table = ShaderMgr_GetBankFeatureTable(c.index);
        ASSERT_NE(table, nullptr) << c.index;
        EXPECT_EQ(ZeStdShaderFeatureCount(table), c.pairs) << c.index;
        EXPECT_EQ(table[0].flags, 0x10000u);
    }
    // Entry 3 is the last of the four pairs in table 2.
    EXPECT_EQ(ShaderMgr_GetBankFeatureTable(2)[3].extra_flags, 0x80002u);
    EXPECT_EQ(ShaderMgr_GetBankFeatureTable(3), nullptr);
    EXPECT_EQ(ShaderMgr_GetBankFeatureTable(-1), nullptr);
}

// The source has no main; the loader is told the entry function by name, here SepiaPS.
const char kGoodPixel[] = R"(
layout(location = 0) out vec4 o_Color;
uniform vec4 u_Tint;
void SepiaPS() { o_Color = u_Tint; }
)";

const char kGoodVertex[] = R"(
layout(location = 0) in vec4 a_Position;
void SepiaVS() { gl_Position = a_Position; }
)";

// Compiles only when WITH_TINT is defined.
const char kNeedsDefinition[] = R"(
layout(location = 0) out vec4 o_Color;
#ifndef WITH_TINT
this is not a shader
#endif
void TintPS() { o_Color = vec4(WITH_TINT); }
)";

TEST_F(RenderEnvShaders, LoadersCompileNamedFilesOfTheShaderDevice) {
    MakeOwnFolder();
    Write("Sepia.ps", kGoodPixel);
    Write("Sepia.vs", kGoodVertex);
    // The semicolon after vec4(1.0) is left out on purpose: the file opens and reads normally, and
    // only compiling it fails.
    Write("Broken.ps", "layout(location = 0) out vec4 o_Color;\nvoid BrokenPS() { o_Color = vec4(1.0) }\n");
    Write("Tint.ps", kNeedsDefinition);
    Mount(folder_.Path() + "/");

    CShaderSet set;
    EXPECT_EQ(ShaderSet_LoadPixelShader(&set, "Sepia", "SepiaPS", nullptr), 1) << capture_.Text();
    EXPECT_NE(set.pixel_shader, nullptr);
    EXPECT_NE(set.pixel_constants, nullptr);
    EXPECT_EQ(set.vertex_shader, nullptr);
    EXPECT_TRUE(capture_.Contains("SHADER_PATH shader+"));
    // Loads into the same set, which then holds both halves; the check before it shows that the
    // pixel load left the vertex half empty.
    EXPECT_EQ(ShaderSet_LoadVertexShader(&set, "Sepia", "SepiaVS", nullptr), 1) << capture_.Text();
    EXPECT_NE(set.vertex_shader, nullptr);
    ShaderSet_Release(&set);
    EXPECT_EQ(set.pixel_shader, nullptr);

    struct Case {
        const char* what;
        const char* base;
        const char* entry;
        const plat::GfxMacro* defines;
        int result;
        bool compileError;
    };
    // The null pair ends the list. Defining WITH_TINT skips the invalid line and also supplies the
    // 0.5 used in TintPS.
    const plat::GfxMacro tint[] = {{"WITH_TINT", "0.5"}, {nullptr, nullptr}};
    const Case cases[] = {
        {"a syntax error", "Broken", "BrokenPS", nullptr, 0, true},
        {"a missing file", "Nothing", "NothingPS", nullptr, 0, false},
        {"without the definition it does not compile", "Tint", "TintPS", nullptr, 0, true},
        {"the definition makes it compile", "Tint", "TintPS", tint, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without clearing, the compile error of "Broken" would still be in the text when the
        // missing file is checked for having none.
        capture_.Clear();
        CShaderSet one;
        EXPECT_EQ(ShaderSet_LoadPixelShader(&one, c.base, c.entry, c.defines), c.result);
        EXPECT_EQ(one.pixel_shader != nullptr, c.result == 1);
        EXPECT_EQ(capture_.Contains("--Error PIXEL SHADER COMPILE ---"), c.compileError) << capture_.Text();
        // The search is case-sensitive, so "error" does not match the "--Error" heading. If the
        // compiler's text were absent, find would return npos, the largest value, and the
        // comparison would fail.
        if (c.compileError) {
            // The compiler's own text comes first.
            EXPECT_LT(capture_.Text().find("error"), capture_.Text().find("--Error PIXEL SHADER COMPILE"));
        }
        ShaderSet_Release(&one);
    }
}

// Both lengths return 0, so only the SHADER_PATH line tells a file that was looked for from a name
// that was refused.
TEST_F(RenderEnvShaders, FileNamesLongerThanTheBoundLoadNothing) {
    MakeOwnFolder();
    Mount(folder_.Path() + "/");
    CShaderSet set;
    // 256 characters and the extension fit exactly: the file is looked for (and missing).
    const std::string fits(256, 'a');
    capture_.Clear();
    EXPECT_EQ(ShaderSet_LoadPixelShader(&set, fits.c_str(), "main", nullptr), 0);
    EXPECT_TRUE(capture_.Contains("SHADER_PATH")) << "looked for";
    // One more does not fit: nothing is opened.
    const std::string longer(257, 'a');
    // Drops the SHADER_PATH line of the previous load, which would make the check below fail.
    capture_.Clear();
    EXPECT_EQ(ShaderSet_LoadPixelShader(&set, longer.c_str(), "main", nullptr), 0);
    EXPECT_EQ(ShaderSet_LoadVertexShader(&set, longer.c_str(), "main", nullptr), 0);
    EXPECT_FALSE(capture_.Contains("SHADER_PATH"));
    EXPECT_EQ(ShaderSet_LoadPixelShader(nullptr, "Sepia", "main", nullptr), 0);
    EXPECT_EQ(set.pixel_shader, nullptr);
}

// Nothing is mounted on "shader+" here, so these shaders do not depend on files there. Success is
// 0 and failure -1, unlike the file loaders, which return 1 and 0.
TEST_F(RenderEnvShaders, DisplayShadersCompileIntoThePixelHalf) {
    for (int32_t kind : {SHADER_DISPLAY_TEX_DEPTH, SHADER_DISPLAY_TEX_PCF}) {
        CShaderSet set;
        EXPECT_EQ(ShaderSet_CreateDisplayShader(&set, kind), 0) << kind;
        EXPECT_NE(set.pixel_shader, nullptr);
        EXPECT_EQ(set.vertex_shader, nullptr);
        EXPECT_EQ(set.pixel_constants, nullptr);
        ShaderSet_Release(&set);
    }
    CShaderSet set;
    EXPECT_EQ(ShaderSet_CreateDisplayShader(&set, 2), -1);
    EXPECT_EQ(ShaderSet_CreateDisplayShader(nullptr, 0), -1);
}

} // namespace
