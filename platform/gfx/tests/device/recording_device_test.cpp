/*
 * Checks the recording graphics backend through its public interface: default and stored state,
 * the text of the call log, resource locking, device creation, display modes and reference counts.
 * A DeviceFixture supplies the system, the window and the device; only the last test does without
 * one and calls GfxCreate itself. Log tests clear the log once setup is done, run a fixed list of
 * calls, then compare call text and resulting state entry by entry, so the order and number of
 * calls are part of what is tested. Script runs one sequence on an OpenGL device and on a
 * recording device, and the two sets of answers, logs and render states must match.
 */
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using gfxtest::DeviceFixture;
using namespace plat;

// Render states are stored as 32-bit integers, so a float state is passed and compared by its bit
// pattern, not by a numeric conversion: 1.0f becomes 0x3F800000, not 1. The memcpy reads those
// bits without breaking the aliasing rules.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(RecordingDevice, StartsWithTheDefaultStatesAndKeepsWhatIsSet) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    struct Case {
        uint32_t state, value;
    } defaults[] = {{kRsZEnable, 1},
                    {kRsFillMode, 3},
                    {kRsShadeMode, 2},
                    {kRsZWriteEnable, 1},
                    {kRsAlphaTestEnable, 0},
                    {kRsLastPixel, 1},
                    {kRsSrcBlend, 2},
                    {kRsDestBlend, 1},
                    {kRsCullMode, 3},
                    {kRsZFunc, 4},
                    {kRsAlphaRef, 0},
                    {kRsAlphaFunc, 8},
                    {kRsAlphaBlendEnable, 0},
                    {kRsFogEnd, FloatBits(1)},
                    {kRsStencilFunc, 8},
                    {kRsStencilMask, ~0u},
                    {kRsTextureFactor, ~0u},
                    {kRsLighting, 1},
                    {kRsMultisampleAntialias, 1},
                    {kRsPointSizeMax, FloatBits(64)},
                    {kRsColorWriteEnable, 0xF},
                    {kRsBlendOp, 1},
                    {kRsScissorTestEnable, 0},
                    {kRsBlendFactor, ~0u},
                    {kRsSrcBlendAlpha, 2},
                    {kRsDestBlendAlpha, 1},
                    {kRsBlendOpAlpha, 1}};
    for (const Case& c : defaults) {
        // Starts at a number that none of the defaults has, so a getter that reports success
        // without writing the value still fails the comparison.
        uint32_t value = 12345;
        ASSERT_EQ(f.device->GetRenderState(c.state, &value), kGfxOk);
        EXPECT_EQ(value, c.value) << "render state " << c.state;
    }
    uint32_t value = 0;
    // Sampler 15 is the highest index used here, and index 16 is refused further down. Samplers
    // are read at different indices because the defaults have to hold for more than sampler 0.
    ASSERT_EQ(f.device->GetSamplerState(15, kSampAddressU, &value), kGfxOk);
    EXPECT_EQ(value, kGfxTaddressWrap);
    ASSERT_EQ(f.device->GetSamplerState(3, kSampMinFilter, &value), kGfxOk);
    EXPECT_EQ(value, kGfxTexfPoint);
    ASSERT_EQ(f.device->GetSamplerState(3, kSampMipFilter, &value), kGfxOk);
    EXPECT_EQ(value, kGfxTexfNone);
    // Stage 0 starts by modulating and stage 1 starts disabled, so the defaults depend on the
    // stage number and can't be filled with one value. The coordinate index follows the same idea:
    // stage 5 starts with index 5.
    ASSERT_EQ(f.device->GetTextureStageState(0, kTssColorOp, &value), kGfxOk);
    EXPECT_EQ(value, kGfxTopModulate);
    ASSERT_EQ(f.device->GetTextureStageState(1, kTssColorOp, &value), kGfxOk);
    EXPECT_EQ(value, kGfxTopDisable);
    ASSERT_EQ(f.device->GetTextureStageState(5, kTssTexCoordIndex, &value), kGfxOk);
    EXPECT_EQ(value, 5u);

    // Any value for any number in range; outside the ranges nothing is stored.
    ASSERT_EQ(f.device->SetRenderState(kRsFogStart, FloatBits(0.25f)), kGfxOk);
    ASSERT_EQ(f.device->GetRenderState(kRsFogStart, &value), kGfxOk);
    EXPECT_EQ(value, FloatBits(0.25f));
    // These probe the index limits one argument at a time: a render state number, a sampler
    // number, a sampler state number and a stage number. The getter has to refuse 210 as the
    // setter does.
    EXPECT_EQ(f.device->SetRenderState(210, 1), kGfxErrInvalidCall);
    EXPECT_EQ(f.device->SetSamplerState(16, 1, 1), kGfxErrInvalidCall);
    EXPECT_EQ(f.device->SetSamplerState(0, 14, 1), kGfxErrInvalidCall);
    EXPECT_EQ(f.device->SetTextureStageState(8, 1, 1), kGfxErrInvalidCall);
    EXPECT_EQ(f.device->GetRenderState(210, &value), kGfxErrInvalidCall);

    // Without a depth buffer the depth test starts off.
    GfxDevice* second = nullptr;
    // The zeroed record leaves enable_auto_depth_stencil at 0, so this device has no depth buffer.
    // It is created while the fixture's device is still alive, on the same system and window.
    GfxPresentParams params{};
    params.windowed = 1;
    ASSERT_EQ(f.system->CreateDevice(0, kGfxDevTypeHal, f.window, kGfxCreateHardwareVertexProcessing, &params,
                                     &second),
              kGfxOk);
    ASSERT_EQ(second->GetRenderState(kRsZEnable, &value), kGfxOk);
    EXPECT_EQ(value, 0u);
    // Clearing depth on a device without a depth buffer is an error and not a silent no-op.
    EXPECT_EQ(second->Clear(0, nullptr, kGfxClearZBuffer, 0, 1.0f, 0), kGfxErrInvalidCall);
    second->Release();
}

TEST(RecordingDevice, LogsEveryCallWithTheStateItLeaves) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    // Drops whatever was logged before this point, so index 0 of the log is the first
    // SetRenderState below.
    GfxClearCallLog(dev);
    ASSERT_EQ(dev->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk);
    ASSERT_EQ(dev->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk); // already set: still a call
    ASSERT_EQ(dev->SetSamplerState(0, kSampAddressU, kGfxTaddressClamp), kGfxOk);
    // The viewport is smaller than the fixture's 64 x 32 back buffer, and the later Clear passes
    // no rectangles. The log must therefore report (0,0)-(32,16), which shows that a clear is
    // limited to the viewport.
    GfxViewport vp{0, 0, 32, 16, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&vp), kGfxOk);
    ASSERT_EQ(dev->Clear(0, nullptr, kGfxClearTarget, 0xFF112233u, 1.0f, 0), kGfxOk);
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(gfxtest::ScreenDecl(), &decl), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    // Two triangles in a list take six vertices. The vertex size is passed as the stride and
    // appears as 20 in the log; the second declared element starts at byte 16 and so has the last
    // 4 bytes.
    gfxtest::ScreenVertex quad[6];
    gfxtest::Quad(quad, 0, 0, 4, 4, 0xFFFFFFFFu);
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof quad[0]), kGfxOk);
    // A refused call is logged too. Its entry keeps the arguments as given, and the state text
    // holds the error code in place of a state.
    EXPECT_EQ(dev->DrawPrimitive(99, 0, 1), kGfxErrInvalidCall);

    // This is a reference to the device's own log and not a copy, so it must be used while the
    // device is alive.
    const std::vector<GfxLogEntry>& log = *GfxCallLog(dev);
    // Arguments and states are logged as plain numbers, while objects get names by kind and order
    // of creation, such as decl1. No pointer values appear, which lets the text be compared
    // between runs and between devices.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SetRenderState(22, 1)", "rs22=1"},
        {"SetRenderState(22, 1)", "rs22=1"},
        {"SetSamplerState(0, 1, 3)", "samp0.1=3"},
        {"SetViewport(0, 0, 32, 16, 0, 1)", "viewport=(0,0,32,16)"},
        {"Clear(0, 0x1, 0xFF112233, 1, 0)", "cleared (0,0)-(32,16)"},
        {"CreateVertexDeclaration(0:0:3:9:0 0:16:4:10:0)", "made decl1"},
        {"SetVertexDeclaration(decl1)", "decl=decl1"},
        {"DrawPrimitiveUP(4, 2, 20)", "drew 2 triangles: vs=none ps=none decl=decl1"},
        {"DrawPrimitive(99, 0, 1)", "failed 0x8876086C"},
    };
    // The size has to stop the test when it differs, because the loop below indexes both lists
    // with the same i.
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i].call, expected[i].first) << i;
        EXPECT_EQ(log[i].state, expected[i].second) << i;
    }
    decl->Release();
}

// The same script on both backends gives the same answers, the same log and the same state.
void Script(GfxDevice* dev, std::vector<GfxResult>* answers) {
    // Results are appended in call order and later looked up by position, starting at 0. Adding,
    // removing or moving a push_back shifts the later positions, so the indices in
    // AnswersAsTheOpenGlDeviceDoes have to move with it.
    GfxVertexBuffer* vb = nullptr;
    // 240 bytes hold twelve 20-byte vertices, that is two quads of 120 bytes. The first half is
    // filled under a discard lock and the second under a no-overwrite lock, the usual way to
    // append to a dynamic buffer.
    answers->push_back(dev->CreateVertexBuffer(240, kGfxUsageDynamic | kGfxUsageWriteOnly, 0, kGfxPoolDefault,
                                               &vb, nullptr));
    void* data = nullptr;
    answers->push_back(vb->Lock(0, 120, &data, kGfxLockDiscard));
    gfxtest::Quad(static_cast<gfxtest::ScreenVertex*>(data), 0, 0, 4, 4, 0xFF00FF00u);
    answers->push_back(vb->Unlock());
    answers->push_back(vb->Lock(120, 120, &data, kGfxLockNoOverwrite));
    gfxtest::Quad(static_cast<gfxtest::ScreenVertex*>(data), 4, 0, 8, 4, 0xFF0000FFu);
    answers->push_back(vb->Unlock());
    // Bytes 200 to 300 run past the 240-byte end, so this lock is refused. There is no matching
    // Unlock, since nothing was locked.
    answers->push_back(vb->Lock(200, 100, &data, 0));
    GfxVertexDeclaration* decl = nullptr;
    answers->push_back(dev->CreateVertexDeclaration(gfxtest::ScreenDecl(), &decl));
    answers->push_back(dev->SetVertexDeclaration(decl));
    // The stream starts at byte 120, so the draws below read the second quad as their vertex 0.
    answers->push_back(dev->SetStreamSource(0, vb, 120, 20));
    answers->push_back(dev->SetRenderState(kRsAlphaBlendEnable, 1));
    answers->push_back(dev->SetRenderState(kRsZEnable, 0));
    answers->push_back(dev->BeginScene());
    // The second BeginScene has no EndScene before it and must be refused without closing the open
    // scene. The first EndScene below then ends that scene, and the second one finds none.
    answers->push_back(dev->BeginScene());
    answers->push_back(dev->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0, 1.0f, 0));
    // Two triangles need 6 x 20 = 120 bytes, which from offset 120 ends exactly at 240. Three need
    // 180 and would end at 300, so the next draw is refused. The stream offset has to be part of
    // this bounds check.
    answers->push_back(dev->DrawPrimitive(kGfxPtTriangleList, 0, 2));
    answers->push_back(dev->DrawPrimitive(kGfxPtTriangleList, 0, 3));
    answers->push_back(dev->EndScene());
    answers->push_back(dev->EndScene());
    answers->push_back(dev->Present(nullptr, nullptr, nullptr, nullptr));
    GfxTexture* texture = nullptr;
    // A level count of 0 asks for the full mip chain, which for 4 x 4 is 4, 2 and 1: three levels.
    answers->push_back(dev->CreateTexture(4, 4, 0, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr));
    // GetLevelCount returns a number and not a result, so the check is turned into one and joins
    // the list that the two backends are compared on.
    answers->push_back(texture->GetLevelCount() == 3 ? kGfxOk : kGfxFail);
    answers->push_back(dev->SetTexture(0, texture));
    GfxTexture* too_deep = nullptr;
    // Four levels are one more than a 4 x 4 texture can have, so creation fails and there is
    // nothing to release for too_deep.
    answers->push_back(dev->CreateTexture(4, 4, 4, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &too_deep, nullptr));
    // The device holds its own references to what is bound, so the texture and the stream are
    // unbound before the script gives up its references. Both calls also count as answers and log
    // entries.
    answers->push_back(dev->SetTexture(0, nullptr));
    answers->push_back(dev->SetStreamSource(0, nullptr, 0, 0));
    texture->Release();
    decl->Release();
    vb->Release();
}

TEST(RecordingDevice, KeepsAndLogsTheFixedFunctionState) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    GfxClearCallLog(dev);
    GfxLight light{};
    light.type = kGfxLightPoint;
    light.diffuse = {1, 0.5f, 0, 0};
    light.position[1] = 2;
    light.range = 10;
    light.attenuation0 = 1;
    GfxMaterial material{};
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {0.5f, 0.5f, 0.5f, 1};
    material.power = 4;
    GfxSurface* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, 0, &back), kGfxOk);
    const GfxRect rect{1, 2, 3, 4};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(gfxtest::ScreenDecl(), &decl), kGfxOk);
    // A second clear removes the entries of the setup calls above. The declaration keeps its name,
    // so it still shows up as decl1 below.
    GfxClearCallLog(dev);

    ASSERT_EQ(dev->SetFVF(0x152), kGfxOk);
    ASSERT_EQ(dev->SetLight(2, &light), kGfxOk);
    ASSERT_EQ(dev->LightEnable(2, 1), kGfxOk);
    ASSERT_EQ(dev->SetMaterial(&material), kGfxOk);
    ASSERT_EQ(dev->ColorFill(back, &rect, 0xFF00FF00u), kGfxOk);
    // Nine floats are 36 bytes, the stride given to the draw. That entry shows both fvf=0x152 and
    // decl=none, so a draw works from the vertex format alone.
    float vertex[9] = {};
    ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtPointList, 1, vertex, 36), kGfxOk);
    // The vertex format and the declaration replace each other. Setting the declaration takes over
    // from 0x152, and the SetFVF after it removes the declaration again, logged as decl=none.
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    ASSERT_EQ(dev->SetFVF(0x042), kGfxOk);
    // The refused format must leave the one before it in place: GetFVF further down still reads
    // 0x042.
    EXPECT_EQ(dev->SetFVF(0x10142), kGfxErrInvalidCall); // 3-component texture coordinates
    EXPECT_EQ(dev->SetLight(8, &light), kGfxErrInvalidCall);
    EXPECT_EQ(dev->LightEnable(8, 1), kGfxErrInvalidCall);
    // A null rectangle fills the whole surface. It is logged as "all" in the call and as the
    // resolved (0,0)-(64,32) in the state.
    EXPECT_EQ(dev->ColorFill(back, nullptr, 0xFF000000u), kGfxOk);

    const std::vector<GfxLogEntry>& log = *GfxCallLog(dev);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SetFVF(0x152)", "fvf=0x152 decl=none"},
        {"SetLight(2)",
         "light2=point d(1,0.5,0,0) s(0,0,0,0) a(0,0,0,0) p(0,2,0) dir(0,0,0) range=10 att=(1,0,0)"},
        {"LightEnable(2, 1)", "light2 on"},
        {"SetMaterial()", "material=d(1,1,1,1) a(0.5,0.5,0.5,1) s(0,0,0,0) e(0,0,0,0) power=4"},
        {"ColorFill(backbuffer, (1,2)-(3,4), 0xFF00FF00)", "filled (1,2)-(3,4)"},
        {"DrawPrimitiveUP(1, 1, 36)", "drew 1 points: vs=none ps=none decl=none fvf=0x152"},
        {"SetVertexDeclaration(decl1)", "decl=decl1"},
        {"SetFVF(0x42)", "fvf=0x42 decl=none"},
        {"SetFVF(0x10142)", "failed 0x8876086C"},
        {"SetLight(8)", "failed 0x8876086C"},
        {"LightEnable(8, 1)", "failed 0x8876086C"},
        {"ColorFill(backbuffer, all, 0xFF000000)", "filled (0,0)-(64,32)"},
    };
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i].call, expected[i].first) << i;
        EXPECT_EQ(log[i].state, expected[i].second) << i;
    }

    // What is set reads back; the FVF reads 0 while a declaration is set.
    GfxLight got_light{};
    ASSERT_EQ(dev->GetLight(2, &got_light), kGfxOk);
    // Comparing bytes also covers the fields the test never set, so a light must come back whole,
    // with its zeros intact.
    EXPECT_EQ(std::memcmp(&got_light, &light, sizeof light), 0);
    int32_t enabled = 0;
    ASSERT_EQ(dev->GetLightEnable(2, &enabled), kGfxOk);
    EXPECT_EQ(enabled, 1);
    // Light 3 was never set or enabled. Asking about it succeeds and reads as off, unlike index 8,
    // which is out of range.
    ASSERT_EQ(dev->GetLightEnable(3, &enabled), kGfxOk);
    EXPECT_EQ(enabled, 0);
    GfxMaterial got_material{};
    ASSERT_EQ(dev->GetMaterial(&got_material), kGfxOk);
    EXPECT_EQ(std::memcmp(&got_material, &material, sizeof material), 0);
    uint32_t fvf = 0;
    ASSERT_EQ(dev->GetFVF(&fvf), kGfxOk);
    EXPECT_EQ(fvf, 0x042u);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    ASSERT_EQ(dev->GetFVF(&fvf), kGfxOk);
    EXPECT_EQ(fvf, 0u);

    // Formats: what the device draws, and what it refuses.
    struct FvfCase {
        // The low bits decide much of this table. 0x042 and 0x044 pass, but 0x040 without either
        // low bit fails, and so does 0x006 with both. 0x000 passes as a whole. Other refusals come
        // from higher bits: 0x142 is accepted, while 0x942 and 0x30142 are not.
        uint32_t fvf;
        GfxResult expected;
    } formats[] = {{0x042, kGfxOk},
                   {0x142, kGfxOk},
                   {0x152, kGfxOk},
                   {0x1C2, kGfxOk},
                   {0x004 | 0x040, kGfxOk},
                   {0x000, kGfxOk},
                   {0x040, kGfxErrInvalidCall},
                   {0x006, kGfxErrInvalidCall},
                   {0x001, kGfxErrInvalidCall},
                   {0x942, kGfxErrInvalidCall},
                   {0x30142, kGfxErrInvalidCall}};
    for (const FvfCase& c : formats)
        EXPECT_EQ(dev->SetFVF(c.fvf), c.expected) << std::hex << c.fvf;
    EXPECT_EQ(dev->SetLight(0, nullptr), kGfxErrInvalidCall);
    // A zeroed light has type 0, which is no valid light type, so it is refused even though the
    // pointer and the index are good.
    GfxLight no_type{};
    EXPECT_EQ(dev->SetLight(0, &no_type), kGfxErrInvalidCall);
    EXPECT_EQ(dev->SetMaterial(nullptr), kGfxErrInvalidCall);
    EXPECT_EQ(dev->GetLight(8, &got_light), kGfxErrInvalidCall);
    EXPECT_EQ(dev->GetFVF(nullptr), kGfxErrInvalidCall);
    decl->Release();
    back->Release();
}

TEST(RecordingDevice, AnswersAsTheOpenGlDeviceDoes) {
    DeviceFixture gl(GfxBackend::kOpenGl, WindowBackend::kHeadless);
    ASSERT_EQ(gl.result, kGfxOk);
    // The log of the OpenGL device is switched on by hand here, while the recording device needs
    // no such call. Doing it after creation leaves device setup out of the comparison.
    GfxEnableCallLog(gl.device, true);
    std::vector<GfxResult> gl_answers;
    Script(gl.device, &gl_answers);
    // Takes a copy, so the OpenGL log stays as it was when the script ended, whatever is called on
    // that device later.
    std::vector<GfxLogEntry> gl_log = *GfxCallLog(gl.device);

    DeviceFixture rec(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(rec.result, kGfxOk);
    GfxClearCallLog(rec.device);
    std::vector<GfxResult> rec_answers;
    Script(rec.device, &rec_answers);
    const std::vector<GfxLogEntry>& rec_log = *GfxCallLog(rec.device);

    EXPECT_EQ(rec_answers, gl_answers);
    ASSERT_EQ(rec_log.size(), gl_log.size());
    for (size_t i = 0; i < rec_log.size(); ++i) {
        EXPECT_EQ(rec_log[i].call, gl_log[i].call);
        EXPECT_EQ(rec_log[i].state, gl_log[i].state);
    }
    // Compares the final value of every render state number, which also catches a state the script
    // changed as a side effect. Both variables start at 0, so a number that both devices refuse
    // without writing still compares equal.
    for (uint32_t state = 0; state < kRsCount; ++state) {
        uint32_t a = 0, b = 0;
        gl.device->GetRenderState(state, &a);
        rec.device->GetRenderState(state, &b);
        EXPECT_EQ(a, b) << state;
    }
    // A few answers the script depends on.
    EXPECT_EQ(gl_answers[5], kGfxErrInvalidCall) << "lock past the end";
    EXPECT_EQ(gl_answers[12], kGfxErrInvalidCall) << "nested BeginScene";
    EXPECT_EQ(gl_answers[15], kGfxErrInvalidCall) << "draw past the buffer";
    EXPECT_EQ(gl_answers[17], kGfxErrInvalidCall) << "EndScene outside a scene";
    EXPECT_EQ(gl_answers[22], kGfxErrInvalidCall) << "more levels than the chain";
}

TEST(RecordingDevice, BlockTexturesLockWholeBlocksPerLevel) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    // Level pitches are rows of 4 x 4 blocks: 8 bytes a block for DXT1, 16 for the others; levels
    // below 4 texels still hold one block.
    struct Case {
        // A pitch is the width rounded up to whole blocks, times the block size. For DXT3 at width
        // 12, level 0 has 3 blocks, so 48 bytes; level 1 is 6 texels wide, which takes 2 blocks,
        // so 32; widths 3 and 1 take one block, so 16.
        uint32_t format, width, height;
        int32_t pitches[4];
    } cases[] = {{kGfxFmtDxt1, 16, 8, {32, 16, 8, 8}},
                 {kGfxFmtDxt2, 8, 8, {32, 16, 16, 16}},
                 {kGfxFmtDxt3, 12, 4, {48, 32, 16, 16}},
                 {kGfxFmtDxt4, 4, 4, {16, 16, 16, 0}},
                 {kGfxFmtDxt5, 8, 16, {32, 16, 16, 16}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << " x " << c.height);
        GfxTexture* texture = nullptr;
        ASSERT_EQ(dev->CreateTexture(c.width, c.height, 0, 0, c.format, kGfxPoolManaged, &texture, nullptr),
                  kGfxOk);
        // The limit of 4 keeps the index inside pitches, because a 16 x 8 texture has five levels.
        // A 4 x 4 texture has only three, so the 0 in its row is never read.
        for (uint32_t level = 0; level < texture->GetLevelCount() && level < 4; ++level) {
            GfxLockedRect locked{};
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), kGfxOk);
            EXPECT_EQ(locked.pitch, c.pitches[level]) << "level " << level;
            ASSERT_EQ(texture->UnlockRect(level), kGfxOk);
            GfxSurfaceDesc desc{};
            ASSERT_EQ(texture->GetLevelDesc(level, &desc), kGfxOk);
            EXPECT_EQ(desc.format, c.format);
        }
        texture->Release();
    }

    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 2, 0, kGfxFmtDxt5, kGfxPoolManaged, &texture, nullptr), kGfxOk);
    // Each level keeps its own CPU copy.
    GfxLockedRect whole{}, small{};
    // Both levels are locked at the same time, so a lock belongs to a level and not to the texture
    // as a whole.
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), kGfxOk);
    ASSERT_EQ(texture->LockRect(1, &small, nullptr, 0), kGfxOk);
    // Level 0 is 2 x 2 blocks of 16 bytes, 64 in all, and level 1 is a single block of 16. The two
    // fill values differ, so a write that reached the wrong level would show in the reads below.
    std::memset(whole.bits, 0x11, 64);
    std::memset(small.bits, 0x22, 16);
    ASSERT_EQ(texture->UnlockRect(0), kGfxOk);
    ASSERT_EQ(texture->UnlockRect(1), kGfxOk);
    // A rectangle locks from its block: the second block row, second block.
    const GfxRect block{4, 4, 8, 8};
    GfxLockedRect part{};
    ASSERT_EQ(texture->LockRect(0, &part, &block, kGfxLockReadOnly), kGfxOk);
    // One block row down is a pitch of 32 bytes and one block across is 16, so the offset is 48.
    // The old pointer serves only as a base address, which works because level 0 keeps its memory
    // between locks.
    EXPECT_EQ(static_cast<uint8_t*>(part.bits) - static_cast<uint8_t*>(whole.bits), 32 + 16);
    EXPECT_EQ(static_cast<uint8_t*>(part.bits)[0], 0x11);
    ASSERT_EQ(texture->UnlockRect(0), kGfxOk);
    ASSERT_EQ(texture->LockRect(1, &part, nullptr, kGfxLockReadOnly), kGfxOk);
    EXPECT_EQ(static_cast<uint8_t*>(part.bits)[15], 0x22);
    ASSERT_EQ(texture->UnlockRect(1), kGfxOk);
    // Each rectangle has one edge off the 4-texel grid: left 2, top 1, right 3 and bottom 6. None
    // of these edges lies on the border of the 8 x 8 level, so no exception for partial edge
    // blocks applies.
    const GfxRect off_block[] = {{2, 0, 8, 4}, {0, 1, 4, 4}, {0, 0, 3, 4}, {0, 0, 4, 6}};
    for (const GfxRect& r : off_block)
        EXPECT_EQ(texture->LockRect(0, &part, &r, 0), kGfxErrInvalidCall) << r.left << "," << r.top;
    texture->Release();

    // Block formats are sampled only.
    GfxTexture* refused = nullptr;
    EXPECT_EQ(
        dev->CreateTexture(8, 8, 1, kGfxUsageRenderTarget, kGfxFmtDxt1, kGfxPoolDefault, &refused, nullptr),
        kGfxErrInvalidCall);
    EXPECT_EQ(
        dev->CreateTexture(8, 8, 1, kGfxUsageAutoGenMipmap, kGfxFmtDxt1, kGfxPoolManaged, &refused, nullptr),
        kGfxErrInvalidCall);
    GfxSurface* plain = nullptr;
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(8, 8, kGfxFmtDxt1, kGfxPoolSystemMem, &plain, nullptr),
              kGfxErrInvalidCall);
    // The failed creations must not write to the output pointer.
    EXPECT_EQ(refused, nullptr);
}

TEST(RecordingDevice, LogsBlockTextureCalls) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxClearCallLog(f.device);
    GfxTexture* texture = nullptr;
    ASSERT_EQ(f.device->CreateTexture(4, 4, 1, 0, kGfxFmtDxt1, kGfxPoolManaged, &texture, nullptr), kGfxOk);
    GfxLockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
    ASSERT_EQ(texture->UnlockRect(0), kGfxOk);
    ASSERT_EQ(f.device->SetTexture(0, texture), kGfxOk);
    ASSERT_EQ(f.device->SetTexture(0, nullptr), kGfxOk);
    const std::vector<GfxLogEntry>& log = *GfxCallLog(f.device);
    // The format is logged in decimal: 827611204 is kGfxFmtDxt1, the characters DXT1 packed with
    // the first in the lowest byte. A lock changes no device state and logs an empty string; the
    // unlock is what sends the level.
    const std::pair<std::string, std::string> expected[] = {
        {"CreateTexture(4, 4, 1, 0x0, 827611204, 1)", "made tex1"},
        {"tex1.LockRect(0, 0x0)", ""},
        {"tex1.UnlockRect(0)", "level 0 sent"},
        {"SetTexture(0, tex1)", "tex0=tex1"},
        {"SetTexture(0, none)", "tex0=none"}};
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].call, expected[i].first) << i;
        EXPECT_EQ(log[i].state, expected[i].second) << i;
    }
    texture->Release();
}

TEST(RecordingSystem, CreationFallsBackWithTheSameParametersAndWritesBackTheBackBuffer) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless, 320, 240);
    // The fixture's device goes first, and its pointer is cleared so that the fixture no longer
    // holds a released device. The system and the 320 x 240 window stay in use.
    f.device->Release();
    f.device = nullptr;
    struct Seen {
        std::vector<GfxPresentParams> params;
        std::vector<uint32_t> flags;
    } seen;
    // The filter is asked about a creation attempt and returns false to refuse it, which the
    // caller sees as kGfxErrNotAvailable. The lambda captures nothing and reaches seen through the
    // user pointer, so seen must stay alive while devices are being created.
    GfxRecordingSetCreateFilter(
        f.system,
        [](uint32_t, uint32_t flags, const GfxPresentParams* params, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->params.push_back(*params);
            s->flags.push_back(flags);
            return (flags & kGfxCreateHardwareVertexProcessing) == 0;
        },
        &seen);
    // Back buffer width, height and format are left at 0. A successful creation fills them in from
    // the window and the display format, giving 320, 240 and X8R8G8B8.
    GfxPresentParams params{};
    params.windowed = 1;
    params.back_buffer_count = 1;
    params.swap_effect = kGfxSwapEffectDiscard;
    params.enable_auto_depth_stencil = 1;
    params.auto_depth_stencil_format = kGfxFmtD24S8;
    params.presentation_interval = 1;
    GfxDevice* device = nullptr;
    EXPECT_EQ(f.system->CreateDevice(0, kGfxDevTypeHal, f.window, kGfxCreateHardwareVertexProcessing, &params,
                                     &device),
              kGfxErrNotAvailable);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(params.back_buffer_width, 0u) << "a failed attempt leaves the record alone";
    ASSERT_EQ(f.system->CreateDevice(0, kGfxDevTypeHal, f.window, kGfxCreateSoftwareVertexProcessing, &params,
                                     &device),
              kGfxOk);
    ASSERT_EQ(seen.params.size(), 2u);
    // The caller retries with the same record, so both attempts must see identical bytes. A
    // refused attempt that wrote a size into it would make the second request differ from the
    // first.
    EXPECT_EQ(std::memcmp(&seen.params[0], &seen.params[1], sizeof(GfxPresentParams)), 0);
    EXPECT_EQ(params.back_buffer_width, 320u);
    EXPECT_EQ(params.back_buffer_height, 240u);
    EXPECT_EQ(params.back_buffer_format, kGfxFmtX8R8G8B8);

    const std::vector<GfxLogEntry>& log = *GfxSystemCallLog(f.system);
    ASSERT_GE(log.size(), 2u);
    // Entries are read from the end because this log belongs to the system, which had already made
    // the fixture's device before these two attempts.
    EXPECT_EQ(log[log.size() - 2].state, "failed 0x8876086A");
    EXPECT_EQ(log.back().state, "made device 320x240 fmt22");

    // Bad records are refused outright.
    GfxPresentParams bad = params;
    // The copy differs from a record that just worked only in its depth format, which is now a
    // colour format, so that field is the cause of the refusal.
    bad.auto_depth_stencil_format = kGfxFmtA8R8G8B8;
    GfxDevice* other = nullptr;
    EXPECT_EQ(
        f.system->CreateDevice(0, kGfxDevTypeHal, f.window, kGfxCreateSoftwareVertexProcessing, &bad, &other),
        kGfxErrInvalidCall);
    // The record is good here, but the flags choose neither hardware nor software vertex
    // processing.
    EXPECT_EQ(f.system->CreateDevice(0, kGfxDevTypeHal, f.window, 0, &params, &other), kGfxErrInvalidCall);
    EXPECT_EQ(
        f.system->CreateDevice(0, kGfxDevTypeHal, nullptr, kGfxCreateSoftwareVertexProcessing, &bad, &other),
        kGfxErrInvalidCall);
    device->Release();
}

TEST(RecordingSystem, MultisamplingIsAnsweredAsTheMaskSays) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    EXPECT_EQ(f.system->CheckDeviceMultiSampleType(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, 1, 2, nullptr),
              kGfxErrNotAvailable)
        << "the OpenGL backend makes no multisampled back buffer";
    EXPECT_EQ(f.system->CheckDeviceMultiSampleType(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, 1, 0, nullptr),
              kGfxOk);
    // Bit n of the mask allows multisample type n: 1 << 2 allows type 2 and leaves type 4 out.
    // Type 0, no multisampling, was accepted before any mask was set.
    GfxRecordingSetMultiSampleMask(f.system, 1u << 2);
    uint32_t quality = 0;
    EXPECT_EQ(f.system->CheckDeviceMultiSampleType(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, 1, 2, &quality),
              kGfxOk);
    EXPECT_EQ(quality, 1u);
    GfxPresentParams params{};
    params.windowed = 1;
    params.multisample_type = 2;
    GfxDevice* device = nullptr;
    ASSERT_EQ(f.system->CreateDevice(0, kGfxDevTypeHal, f.window, kGfxCreateHardwareVertexProcessing, &params,
                                     &device),
              kGfxOk);
    device->Release();
    // CreateDevice applies the same mask as the query, but a type outside it gives
    // kGfxErrInvalidCall here, where the query answers kGfxErrNotAvailable.
    params.multisample_type = 4;
    EXPECT_EQ(f.system->CreateDevice(0, kGfxDevTypeHal, f.window, kGfxCreateHardwareVertexProcessing, &params,
                                     &device),
              kGfxErrInvalidCall);
}

// The application base looks for the wanted size at exactly 60 Hz among the X8R8G8B8 modes.
bool FindSixtyHertz(GfxSystem* system, uint32_t width, uint32_t height) {
    uint32_t count = system->GetAdapterModeCount(0, kGfxFmtX8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        GfxDisplayMode mode;
        // The result is tested first, so the fields of mode are read only after a successful call
        // has filled them. The rate must be exactly 60; a near value such as 59 doesn't count.
        if (system->EnumAdapterModes(0, kGfxFmtX8R8G8B8, i, &mode) == kGfxOk && mode.width == width &&
            mode.height == height && mode.refresh_rate == 60)
            return true;
    }
    return false;
}

TEST(RecordingSystem, DisplayModesComeFromTheSettableList) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    EXPECT_EQ(f.system->GetAdapterModeCount(0, kGfxFmtX8R8G8B8), 1u) << "the headless display's own mode";
    EXPECT_TRUE(FindSixtyHertz(f.system, 1920, 1080));

    // The last field is the format: 22 is X8R8G8B8 and 23 is R5G6B5. One mode of the other format
    // sits between the two X8R8G8B8 modes, to test that counting and indexing work per format.
    const DisplayMode modes[] = {{1080, 1920, 59, 22}, {640, 480, 60, 23}, {1080, 1920, 75, 22}};
    SetDisplayModes(modes, 3);
    EXPECT_EQ(f.system->GetAdapterModeCount(0, kGfxFmtX8R8G8B8), 2u);
    EXPECT_EQ(f.system->GetAdapterModeCount(0, kGfxFmtR5G6B5), 1u);
    GfxDisplayMode mode;
    // Index 1 counts only the X8R8G8B8 modes, so it skips the 640 x 480 entry and lands on the
    // third one, at 75 Hz. With two such modes, index 2 is past the end.
    ASSERT_EQ(f.system->EnumAdapterModes(0, kGfxFmtX8R8G8B8, 1, &mode), kGfxOk);
    EXPECT_EQ(mode.refresh_rate, 75u);
    EXPECT_EQ(f.system->EnumAdapterModes(0, kGfxFmtX8R8G8B8, 2, &mode), kGfxErrInvalidCall);
    EXPECT_FALSE(FindSixtyHertz(f.system, 1080, 1920)) << "59 Hz and 75 Hz are no match";

    // A new call replaces the whole list, and the system that already exists sees the change.
    const DisplayMode with_sixty[] = {{1080, 1920, 59, 22}, {1080, 1920, 60, 22}};
    SetDisplayModes(with_sixty, 2);
    EXPECT_TRUE(FindSixtyHertz(f.system, 1080, 1920));
}

TEST(RecordingDevice, GetCallsAddReferencesAndResourcesOutliveTheDevice) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    GfxDevice* dev = f.device;
    GfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, kGfxPoolManaged, &vb, nullptr), kGfxOk);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 16), kGfxOk);
    GfxVertexBuffer* got = nullptr;
    uint32_t offset, stride;
    ASSERT_EQ(dev->GetStreamSource(0, &got, &offset, &stride), kGfxOk);
    EXPECT_EQ(got, vb);
    // Creation, the stream binding and GetStreamSource each hold one reference, three in all.
    // Release returns the count that is left, so 2.
    EXPECT_EQ(got->Release(), 2u) << "ours and the device's";

    GfxSurface* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
    GfxDevice* owner = nullptr;
    ASSERT_EQ(back->GetDevice(&owner), kGfxOk);
    EXPECT_EQ(owner, dev);
    // GetDevice added a reference to the device. Without this release, the device's own Release
    // below would not return 0.
    owner->Release();

    // The device goes: it lets go of the bound buffer; the buffer's memory stays usable.
    EXPECT_EQ(dev->Release(), 0u);
    f.device = nullptr;
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer, so all 64 bytes can be written.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kGfxOk);
    std::memset(data, 0x5A, 64);
    ASSERT_EQ(vb->Unlock(), kGfxOk);
    EXPECT_EQ(static_cast<const uint8_t*>(vb->Contents())[63], 0x5A);
    // With the device gone, its resources report an error and don't hand out a dead pointer. That
    // holds for the back buffer too, although the device made it itself.
    EXPECT_EQ(vb->GetDevice(&owner), kGfxErrInvalidCall);
    EXPECT_EQ(back->GetDevice(&owner), kGfxErrInvalidCall);
    // The device gave up its stream reference when it was destroyed, so only the one from creation
    // is left and this release brings the count to 0.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(back->Release(), 0u);
}

TEST(GfxSystem, RefusesOtherVersions) {
    // A version mismatch gives a null system and no error code, so a caller has to test the
    // pointer before using it.
    EXPECT_EQ(GfxCreate(31), nullptr);
    GfxSystem* system = GfxCreate(kGfxSdkVersion);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetAdapterCount(), 1u);
    system->Release();
}

} // namespace
