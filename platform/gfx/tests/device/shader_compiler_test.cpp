/*
 * Follows GLSL source from compilation to its effect on a device. Source text goes through
 * GfxCompileShader into a code blob, a message blob and a constant table; handles looked up in the
 * table then set uniforms, and the code blob creates shaders. The compile and lookup tests need no
 * device, while the later ones read the recording backend's log or the pixels of an OpenGL draw.
 * Compiled owns the outputs of one compilation and Compile fills it, so a fresh Compiled is needed
 * for each run.
 */
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace plat;

// One pixel source with three entries, as the model library's primitive shaders are laid out.
const char* const kPrimitiveSource = R"(
layout(location = 0) in vec4 v_Color0;
layout(location = 2) in vec4 v_TexCoord0;
layout(location = 0) out vec4 o_Color;
layout(binding = 0) uniform sampler2D s_Tex;
void Prim2DPS() { o_Color = v_Color0; }
void Prim2DTexMulPS() { o_Color = texture(s_Tex, v_TexCoord0.xy) * v_Color0; }
void Prim2DTexRepPS() { o_Color = texture(s_Tex, v_TexCoord0.xy); }
)";

// Covers the kinds of uniform the table must describe: struct, array of structs, vector array,
// matrix, integer, vector and sampler. The member u_Fog.scale is never read, yet the struct is
// still expected to report five members.
const char* const kUniformSource = R"(
struct Fog { vec4 color; float density; float start; float end; float scale; };
struct Light { vec4 diffuse; vec4 position; };
uniform Fog u_Fog;
uniform Light u_LightSource[3];
uniform vec4 u_UserUniform[4];
uniform mat4 u_Matrix;
uniform int u_Count;
uniform vec4 u_Color;
layout(location = 0) out vec4 o_Color;
layout(binding = 3) uniform sampler2D s_Shadow;
void main() {
    vec4 sum = u_Fog.color * u_Fog.density + vec4(u_Fog.start + u_Fog.end);
    for (int i = 0; i < 3; ++i)
        sum += u_LightSource[i].diffuse + u_LightSource[i].position;
    for (int i = 0; i < 4; ++i)
        sum += u_UserUniform[i];
    sum += u_Matrix * vec4(1.0) + vec4(float(u_Count)) + texture(s_Shadow, vec2(0.5));
    o_Color = sum.x == 12345.0 ? sum : u_Color;  // keeps every uniform in use
}
)";

// Holds the references from one compilation and releases them at the end of the scope, also when
// an ASSERT leaves the test early. It is passed by pointer, since a copy would release the same
// objects twice.
struct Compiled {
    GfxResult result = 0;
    GfxBlob* code = nullptr;
    GfxBlob* errors = nullptr;
    GfxConstantTable* table = nullptr;
    // A failed compilation leaves code and table null, and a successful one leaves errors null, so
    // each pointer is tested.
    ~Compiled() {
        if (code)
            code->Release();
        if (errors)
            errors->Release();
        if (table)
            table->Release();
    }
    // Needs a successful compilation, because code is dereferenced without a check.
    std::string Text() const {
        std::string text;
        EXPECT_TRUE(GfxShaderCodeText(code->GetBufferPointer(), &text, nullptr));
        return text;
    }
    // Gives an empty string when there is no message blob, so it can be streamed into an assertion
    // whatever the result was.
    std::string Errors() const { return errors ? static_cast<const char*>(errors->GetBufferPointer()) : ""; }
};

// Writes straight into the pointers of out without releasing what they held, which is why it must
// be given an unused Compiled. The length passed on leaves out the terminating zero.
void Compile(Compiled* out, const char* source, const GfxMacro* defines, const char* entry,
             const char* profile) {
    out->result = GfxCompileShader(source, uint32_t(std::strlen(source)), defines, nullptr, entry, profile, 0,
                                   &out->code, &out->errors, &out->table);
}

// Compares the stored text in full, because both the added lines and their order matter to GLSL.
TEST(ShaderCompiler, PrependsTheVersionOneDefinePerMacroAndTheEntryPoint) {
    // The pair of nulls ends the list. FLAG has a name but no value and becomes a bare define.
    const GfxMacro defines[] = {
        {"KXD_PROF_MAX_POINT_LIGHT", "2"}, {"KXD_OPT_TEX_BASE", "-1"}, {"FLAG", nullptr}, {nullptr, nullptr}};
    Compiled c;
    Compile(&c, kPrimitiveSource, defines, "Prim2DTexMulPS", "ps_3_0");
    ASSERT_EQ(c.result, kGfxOk) << c.Errors();
    EXPECT_EQ(c.errors, nullptr);
    // GLSL wants the version before anything else, so the macros follow it. The last define
    // renames the chosen entry to main; the source has no main of its own, and its other functions
    // stay unused.
    std::string expected = std::string("#version 450 core\n"
                                       "#define KXD_PROF_MAX_POINT_LIGHT 2\n"
                                       "#define KXD_OPT_TEX_BASE -1\n"
                                       "#define FLAG\n"
                                       "#define Prim2DTexMulPS main\n") +
                           kPrimitiveSource;
    EXPECT_EQ(c.Text(), expected);
    // Starts at a value that is not expected, so the 1 found for a pixel profile must have been
    // written by the call.
    uint32_t stage = 9;
    ASSERT_TRUE(GfxShaderCodeText(c.code->GetBufferPointer(), nullptr, &stage));
    EXPECT_EQ(stage, 1u);
    // The size worked out from the code bytes alone must agree with the blob's. Being a multiple
    // of 4, it can be handled as whole 32-bit words.
    EXPECT_EQ(GfxShaderCodeSize(c.code->GetBufferPointer()), c.code->GetBufferSize());
    EXPECT_EQ(c.code->GetBufferSize() % 4, 0u);
    EXPECT_EQ(std::memcmp(c.code->GetBufferPointer(), "GLSL", 4), 0);

    // The other entries of the same file compile too; "main" itself is a valid entry.
    for (const char* entry : {"Prim2DPS", "Prim2DTexRepPS"}) {
        Compiled other;
        Compile(&other, kPrimitiveSource, nullptr, entry, "ps_2_0");
        EXPECT_EQ(other.result, kGfxOk) << entry << ": " << other.Errors();
    }
    Compiled plain;
    Compile(&plain, "layout(location = 0) out vec4 o; void main() { o = vec4(1.0); }", nullptr, "main",
            "ps_3_0");
    EXPECT_EQ(plain.result, kGfxOk) << plain.Errors();
}

// Checks what a caller may rely on after a failure: code and table stay null and the message blob
// is there to read.
TEST(ShaderCompiler, FailuresReturnTheMessagesAndNoCode) {
    Compiled bad;
    Compile(&bad, "void main() { this is not glsl; }", nullptr, "main", "vs_3_0");
    EXPECT_EQ(bad.result, kGfxFail);
    EXPECT_EQ(bad.code, nullptr);
    EXPECT_EQ(bad.table, nullptr);
    ASSERT_NE(bad.errors, nullptr);
    EXPECT_FALSE(bad.Errors().empty());

    Compiled profile;
    // The source and entry are valid here, so the unknown profile is the sole cause, and the
    // message must name it.
    Compile(&profile, kPrimitiveSource, nullptr, "Prim2DPS", "fx_2_0");
    EXPECT_EQ(profile.result, kGfxFail);
    EXPECT_NE(profile.Errors().find("fx_2_0"), std::string::npos);

    // These words do not begin with the GLSL marker, so both readers refuse them.
    // GfxShaderCodeText reports this even when no output is asked for.
    const uint32_t junk[4] = {1, 2, 3, 4};
    GfxConstantTable* table = nullptr;
    EXPECT_EQ(GfxGetShaderConstantTable(junk, &table), kGfxErrInvalidCall);
    EXPECT_FALSE(GfxShaderCodeText(junk, nullptr, nullptr));
}

// Walks the table by name, by member and by index, and checks that different routes to the same
// constant meet in the same handle.
TEST(ConstantTable, LooksUpByNameMemberAndElement) {
    Compiled c;
    Compile(&c, kUniformSource, nullptr, "main", "ps_3_0");
    ASSERT_EQ(c.result, kGfxOk) << c.Errors();
    GfxConstantTable* t = c.table;

    // A null parent means the search starts at the top level.
    GfxHandle fog = t->GetConstantByName(nullptr, "u_Fog");
    ASSERT_NE(fog, nullptr);
    GfxConstantDesc desc;
    ASSERT_EQ(t->GetConstantDesc(fog, &desc, nullptr), kGfxOk);
    EXPECT_EQ(desc.parameter_class, kGfxParamClassStruct);
    EXPECT_EQ(desc.struct_members, 5u);
    GfxHandle color = t->GetConstantByName(fog, "color");
    ASSERT_NE(color, nullptr);
    // The dotted path and the search below the struct give an equal handle, so callers may use
    // either form.
    EXPECT_EQ(t->GetConstantByName(nullptr, "u_Fog.color"), color);
    ASSERT_EQ(t->GetConstantDesc(color, &desc, nullptr), kGfxOk);
    // The description has the member's own name, without the struct in front.
    EXPECT_STREQ(desc.name, "color");
    EXPECT_EQ(desc.parameter_class, kGfxParamClassVector);
    EXPECT_EQ(desc.columns, 4u);
    EXPECT_EQ(desc.register_count, 1u);
    EXPECT_EQ(t->GetConstantByName(fog, "missing"), nullptr);

    GfxHandle lights = t->GetConstantByName(nullptr, "u_LightSource");
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(t->GetConstantDesc(lights, &desc, nullptr), kGfxOk);
    EXPECT_EQ(desc.elements, 3u);
    // Three lights of two vec4 members each take 3 x 2 = 6 registers.
    EXPECT_EQ(desc.register_count, 6u);
    // Elements count from 0, so index 2 is the last of the three lights and index 3 yields null.
    GfxHandle second = t->GetConstantElement(lights, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(t->GetConstantElement(lights, 3), nullptr);
    EXPECT_EQ(t->GetConstantByName(second, "position"),
              t->GetConstantByName(nullptr, "u_LightSource[2].position"));
    EXPECT_NE(t->GetConstantByName(second, "diffuse"), nullptr);

    GfxHandle user = t->GetConstantByName(nullptr, "u_UserUniform");
    ASSERT_EQ(t->GetConstantDesc(user, &desc, nullptr), kGfxOk);
    EXPECT_EQ(desc.elements, 4u);
    EXPECT_NE(t->GetConstantElement(user, 3), nullptr);

    GfxHandle matrix = t->GetConstantByName(nullptr, "u_Matrix");
    ASSERT_EQ(t->GetConstantDesc(matrix, &desc, nullptr), kGfxOk);
    EXPECT_EQ(desc.register_count, 4u);
    EXPECT_EQ(desc.rows, 4u);

    GfxHandle sampler = t->GetConstantByName(nullptr, "s_Shadow");
    // The index is the binding from the layout qualifier in the source. A constant that is not a
    // sampler gives -1.
    EXPECT_EQ(t->GetSamplerIndex(sampler), 3);
    EXPECT_EQ(t->GetSamplerIndex(matrix), -1);

    GfxConstantTableDesc table_desc;
    ASSERT_EQ(t->GetDesc(&table_desc), kGfxOk);
    // Structs and arrays count once: fog, lights, user vectors, matrix, count, colour and the
    // sampler make seven.
    EXPECT_EQ(table_desc.constants, 7u);
}

// Sets through a table on a recording device: the values land in the program's uniforms by GLSL
// name, and a null handle sets nothing.
TEST(ConstantTable, SetsReachTheProgramAndANullHandleDoesNothing) {
    gfxtest::DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    Compiled c;
    Compile(&c, kUniformSource, nullptr, "main", "ps_3_0");
    ASSERT_EQ(c.result, kGfxOk) << c.Errors();
    GfxConstantTable* t = c.table;
    // Drops whatever creating the device logged, so the positions checked below start with the
    // first set.
    GfxClearCallLog(f.device);

    const float color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // A null handle is what a failed name lookup returns. Setting through it is refused and leaves
    // no log entry.
    EXPECT_EQ(t->SetVector(f.device, nullptr, color), kGfxErrInvalidCall);
    EXPECT_EQ(t->SetFloat(f.device, nullptr, 1.0f), kGfxErrInvalidCall);
    EXPECT_EQ(t->SetMatrix(f.device, nullptr, color), kGfxErrInvalidCall);
    EXPECT_TRUE(GfxCallLog(f.device)->empty());

    ASSERT_EQ(t->SetFloat(f.device, t->GetConstantByName(nullptr, "u_Fog.density"), 0.5f), kGfxOk);
    ASSERT_EQ(t->SetVector(f.device, t->GetConstantByName(nullptr, "u_LightSource[1].diffuse"), color),
              kGfxOk);
    const float users[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Sets two of the array's four elements, which the log shows as one entry per element.
    ASSERT_EQ(t->SetVectorArray(f.device, t->GetConstantByName(nullptr, "u_UserUniform"), users, 2), kGfxOk);
    ASSERT_EQ(t->SetInt(f.device, t->GetConstantByName(nullptr, "u_Count"), 7), kGfxOk);
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The input is numbered row by row, and the transposed matrix is logged as 1, 5, 9, 13, the
    // first column of the input, followed by the second.
    ASSERT_EQ(t->SetMatrixTranspose(f.device, t->GetConstantByName(nullptr, "u_Matrix"), m), kGfxOk);

    const std::vector<GfxLogEntry>& log = *GfxCallLog(f.device);
    // Five calls give six entries, since the vector array accounts for two.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].state, "u_Fog.density=(0.5)");
    EXPECT_EQ(log[1].state, "u_LightSource[1].diffuse=(0.1, 0.2, 0.3, 0.4)");
    EXPECT_EQ(log[2].state, "u_UserUniform[0]=(1, 2, 3, 4)");
    EXPECT_EQ(log[3].state, "u_UserUniform[1]=(5, 6, 7, 8)");
    EXPECT_EQ(log[4].state, "u_Count=(7)");
    // Compares the first 27 characters, up to the 6, enough to tell the transposed order from the
    // plain 1, 2, 3, 4.
    EXPECT_EQ(log[5].state.compare(0, 27, "u_Matrix=(1, 5, 9, 13, 2, 6"), 0) << log[5].state;
}

// On the OpenGL device a pixel shader's uniform, set through its table, colours the pixels; the
// compiled primitive pixel shaders draw pre-transformed vertices without a vertex shader.
TEST(ConstantTable, UniformsAndPixelShadersDrawOnTheOpenGlDevice) {
    gfxtest::DeviceFixture f(GfxBackend::kOpenGl, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    Compiled c;
    Compile(&c, kUniformSource, nullptr, "main", "ps_3_0");
    ASSERT_EQ(c.result, kGfxOk) << c.Errors();
    GfxPixelShader* ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(c.code->GetBufferPointer(), &ps), kGfxOk);
    GfxVertexShader* wrong = nullptr;
    // The code blob records its stage, so pixel code is refused as a vertex shader.
    EXPECT_EQ(dev->CreateVertexShader(c.code->GetBufferPointer(), &wrong), kGfxErrInvalidCall);
    const float color[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    // Set before the shader is bound, so the value has to last until the draw.
    ASSERT_EQ(c.table->SetVector(dev, c.table->GetConstantByName(nullptr, "u_Color"), color), kGfxOk);

    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(gfxtest::ScreenDecl(), &decl), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    ASSERT_EQ(dev->SetPixelShader(ps), kGfxOk);
    ASSERT_EQ(dev->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0), kGfxOk);
    gfxtest::ScreenVertex quad[6];
    // The vertices are green while the uniform is magenta, so a magenta pixel proves that the
    // shader's output was used.
    gfxtest::Quad(quad, 0, 0, 4, 4, 0xFF00FF00u);
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
    std::vector<uint32_t> pixels = f.Pixels();
    EXPECT_EQ(pixels[0], 0xFFFF00FFu);
    // Position (3, 3) is the last pixel inside the 4 x 4 quad, and column 4 of the top row is the
    // first one outside.
    EXPECT_EQ(pixels[3 * 64 + 3], 0xFFFF00FFu);
    EXPECT_EQ(pixels[4], 0xFF000000u);

    // The vertex-colour entry of the primitive source shows the vertex colour instead.
    Compiled prim;
    Compile(&prim, kPrimitiveSource, nullptr, "Prim2DPS", "ps_3_0");
    ASSERT_EQ(prim.result, kGfxOk) << prim.Errors();
    GfxPixelShader* prim_ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(prim.code->GetBufferPointer(), &prim_ps), kGfxOk);
    ASSERT_EQ(dev->SetPixelShader(prim_ps), kGfxOk);
    // The quad is the same as before, so the change from magenta to green comes from the shader
    // alone.
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
    EXPECT_EQ(f.Pixels()[0], 0xFF00FF00u);

    // The alpha test applies after a compiled pixel shader: "greater than 0" drops alpha 0.
    gfxtest::ScreenVertex clear_quad[6];
    // Blue with alpha 0, placed at column 8 where the earlier quads did not draw, so a dropped
    // pixel still shows the black clear.
    gfxtest::Quad(clear_quad, 8, 0, 12, 4, 0x000000FFu);
    ASSERT_EQ(dev->SetRenderState(kRsAlphaTestEnable, 1), kGfxOk);
    ASSERT_EQ(dev->SetRenderState(kRsAlphaFunc, kGfxCmpGreater), kGfxOk);
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 2, clear_quad, sizeof clear_quad[0]), kGfxOk);
    EXPECT_EQ(f.Pixels()[8], 0xFF000000u);
    // With the test off the same quad is written. Its blue arrives, while the read-back shows
    // alpha FF instead of the 0 in the vertices.
    ASSERT_EQ(dev->SetRenderState(kRsAlphaTestEnable, 0), kGfxOk);
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 2, clear_quad, sizeof clear_quad[0]), kGfxOk);
    EXPECT_EQ(f.Pixels()[8], 0xFF0000FFu);

    // The getter adds a reference, so bound needs its own Release besides the one for prim_ps.
    GfxPixelShader* bound = nullptr;
    ASSERT_EQ(dev->GetPixelShader(&bound), kGfxOk);
    EXPECT_EQ(bound, prim_ps);
    bound->Release();
    // Unbinds the shader before its last reference here is released, so the device is not left
    // with it as the current one.
    ASSERT_EQ(dev->SetPixelShader(nullptr), kGfxOk);
    prim_ps->Release();
    ps->Release();
    decl->Release();
}

} // namespace
