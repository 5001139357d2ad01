// The model library's device layer against raw OpenGL in the same process and context: a render
// state that the state cache filters, one that it sends, and a small 2D draw (one quad as a
// six-vertex triangle list in the pre-transformed coloured layout). The raw OpenGL draws use the
// same vertex layout, the same separable programs (the device's vertex stage for pre-transformed
// vertices and the library's Prim2DPS text) and the same buffer update (a sub-range of a 1 MB
// dynamic buffer used as a ring). BM_Draw_Device is the device alone, without the library's part,
// to show where the time of a layer draw goes.
//
// After the runs it prints, for each pair, the layer's time divided by raw OpenGL's (above 1:
// the layer is slower); with --benchmark_repetitions=N the fastest repetition counts. Runs
// headless on llvmpipe (SDL_VIDEODRIVER=offscreen); set LP_NUM_THREADS on a shared machine, e.g.
//   SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2 taskset -c 2,3 kx_device_bench
//       --benchmark_repetitions=5 --benchmark_min_time=0.2   (one line)

#include "kx/kx_dynvb.h"
#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "platform/gfx.h"
#include "platform/window.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace plat;

constexpr uint32_t kDynamicBytes = 1048576;
constexpr uint32_t kStride = 20; // x, y, z, rhw, colour
constexpr uint32_t kQuadBytes = 6 * kStride;
constexpr int kFinishEvery = 1024; // both draw loops let the rasteriser catch up this often

struct Vertex2D {
    float x, y;
    uint32_t colour; // 0xRRGGBBAA
};

// The quad as the library takes it and as the device receives it.
const Vertex2D kQuad[6] = {{4, 2, 0xFF0000FFu},  {12, 2, 0xFF0000FFu},  {4, 10, 0xFF0000FFu},
                           {12, 2, 0xFF0000FFu}, {12, 10, 0xFF0000FFu}, {4, 10, 0xFF0000FFu}};

struct DeviceVertex {
    float x, y, z, rhw;
    uint32_t colour; // 0xAARRGGBB
};

// The device's vertex stage for pre-transformed coloured vertices.
const char kRawVertexProgram[] = R"(#version 450 core
layout(location = 0) in vec4 a_Position;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 v_Color0;
layout(location = 1) out vec4 v_Color1;
layout(location = 4) in vec4 a_Color0;
uniform vec4 vt_Viewport;
uniform vec2 vt_DepthMap;
void main() {
    float w = a_Position.w != 0.0 ? 1.0 / a_Position.w : 1.0;
    vec2 ndc = vec2((a_Position.x + 0.5 - vt_Viewport.x) / vt_Viewport.z * 2.0 - 1.0,
                    1.0 - (a_Position.y + 0.5 - vt_Viewport.y) / vt_Viewport.w * 2.0);
    float z = (a_Position.z - vt_DepthMap.x) * vt_DepthMap.y;
    gl_Position = vec4(ndc * w, z * w, w);
    v_Color0 = a_Color0;
    v_Color1 = vec4(0.0, 0.0, 0.0, 1.0);
}
)";

intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

GLuint Program(GLenum stage, const char* text) {
    GLuint name = glCreateShaderProgramv(stage, 1, &text);
    GLint linked = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {};
        glGetProgramInfoLog(name, sizeof(log), nullptr, log);
        std::fprintf(stderr, "kx_device_bench: a raw program does not link: %s\n", log);
        std::exit(1);
    }
    return name;
}

// A window, a device with the library set up on it, and the raw OpenGL objects of the same work.
struct Env {
    Window* window = nullptr;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxVertexBuffer* dynamic = nullptr;
    GfxPresentParams params{};

    DeviceVertex device_quad[6];
    GLuint vao = 0, pipeline = 0, vertex_program = 0, pixel_program = 0, buffer = 0;
    uint32_t ring_offset = 0;

    Env() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"KxBench", QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window = CreateWindowEx(0, "KxBench", "kx", 0, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kOpenGl);
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = kGfxFmtD24S8;
        if (!system ||
            GfxFailed(system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing,
                                           &params, &device))) {
            std::fprintf(stderr, "kx_device_bench: no OpenGL device\n");
            std::exit(1);
        }
        if (kxInitDevice(device, &params, 4, 4) != 0) {
            std::fprintf(stderr, "kx_device_bench: the library's set-up failed\n");
            std::exit(1);
        }
        device->CreateVertexBuffer(kDynamicBytes, kGfxUsageDynamic, 0, kGfxPoolDefault, &dynamic, nullptr);
        kxSetDynamicBuffer(dynamic, kDynamicBytes);

        for (int i = 0; i < 6; ++i) {
            const uint32_t c = kQuad[i].colour;
            device_quad[i] = DeviceVertex{kQuad[i].x - 0.5f, kQuad[i].y - 0.5f, kxProjectDepth(0.0f), 1.0f,
                                          (c >> 8) | (c << 24)};
        }

        // The same pixel program text the library's Prim2DPS compiles to.
        kxBeginPrimitive(KX_PRIM_2D, 1);
        GfxPixelShader* shader = nullptr;
        device->GetPixelShader(&shader);
        uint32_t size = 0;
        shader->GetFunction(nullptr, &size);
        std::vector<uint8_t> code(size);
        shader->GetFunction(code.data(), &size);
        shader->Release();
        kxEndPrimitive();
        std::string text;
        uint32_t stage = 0;
        GfxShaderCodeText(code.data(), &text, &stage);

        vertex_program = Program(GL_VERTEX_SHADER, kRawVertexProgram);
        pixel_program = Program(GL_FRAGMENT_SHADER, text.c_str());
        glProgramUniform4f(vertex_program, glGetUniformLocation(vertex_program, "vt_Viewport"), 0.0f, 0.0f,
                           64.0f, 32.0f);
        glProgramUniform2f(vertex_program, glGetUniformLocation(vertex_program, "vt_DepthMap"), 0.0f, 1.0f);
        glCreateProgramPipelines(1, &pipeline);
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex_program);
        glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixel_program);
        glCreateBuffers(1, &buffer);
        glNamedBufferData(buffer, kDynamicBytes, nullptr, GL_DYNAMIC_DRAW);
        glCreateVertexArrays(1, &vao);
        glEnableVertexArrayAttrib(vao, 0);
        glVertexArrayAttribFormat(vao, 0, 4, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vao, 0, 0);
        glEnableVertexArrayAttrib(vao, 4);
        glVertexArrayAttribFormat(vao, 4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16);
        glVertexArrayAttribBinding(vao, 4, 0);
    }

    void Shutdown() {
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &buffer);
        glDeleteProgramPipelines(1, &pipeline);
        glDeleteProgram(vertex_program);
        glDeleteProgram(pixel_program);
        kxForgetDynamicBuffer();
        kxShutdownDevice();
        dynamic->Release();
        device->Release();
        system->Release();
        ShutdownWindowSystem();
    }
};

Env& GetEnv() {
    static Env env;
    return env;
}

// Binds the raw objects (and the state the library's 2D draws use) for the scope's life, then
// gives the device back its own vertex array and pipeline.
class RawScope {
public:
    RawScope() {
        Env& env = GetEnv();
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao_);
        glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline_);
        glBindVertexArray(env.vao);
        glBindProgramPipeline(env.pipeline);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnablei(GL_BLEND, 0);
        glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
    }
    ~RawScope() {
        glFinish();
        glBindVertexArray(GLuint(vao_));
        glBindProgramPipeline(GLuint(pipeline_));
    }

private:
    GLint vao_ = 0, pipeline_ = 0;
};

// ---- state changes ------------------------------------------------------------------------

void BM_StateFiltered_Layer(benchmark::State& state) {
    GetEnv();
    kxSetRenderState(kRsZFunc, kGfxCmpLessEqual);
    for (auto _ : state) {
        kxSetRenderState(kRsZFunc, kGfxCmpLessEqual);
        benchmark::ClobberMemory();
    }
}

void BM_StateFiltered_RawGl(benchmark::State& state) {
    RawScope scope;
    glDepthFunc(GL_LEQUAL);
    for (auto _ : state) {
        glDepthFunc(GL_LEQUAL);
        benchmark::ClobberMemory();
    }
}

void BM_StateSent_Layer(benchmark::State& state) {
    GetEnv();
    uint32_t value = kGfxCmpLessEqual;
    kxSetRenderState(kRsZFunc, kGfxCmpLess); // one untimed change, as on the raw side
    kxSetRenderState(kRsZFunc, value);
    for (auto _ : state) {
        value ^= kGfxCmpLessEqual ^ kGfxCmpLess;
        kxSetRenderState(kRsZFunc, value);
    }
    kxSetRenderState(kRsZFunc, kGfxCmpLessEqual);
}

void BM_StateSent_RawGl(benchmark::State& state) {
    RawScope scope;
    GLenum value = GL_LEQUAL;
    glDepthFunc(GL_LESS); // one untimed change, as on the layer's side
    glDepthFunc(value);
    for (auto _ : state) {
        value ^= GL_LEQUAL ^ GL_LESS;
        glDepthFunc(value);
    }
    glDepthFunc(GL_LEQUAL);
}

// ---- a small draw -------------------------------------------------------------------------

// Every draw benchmark makes one untimed draw and waits for it first: the driver finishes a
// program and its state on the first draw, and that one-time cost stays out of every timing alike.
void BM_Draw_Layer(benchmark::State& state) {
    GetEnv();
    kxBeginPrimitive(KX_PRIM_2D, 1);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, kQuad, 6, 0.0f);
    glFinish();
    int n = 0;
    for (auto _ : state) {
        kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, kQuad, 6, 0.0f);
        if (++n % kFinishEvery == 0)
            glFinish();
    }
    glFinish();
    kxEndPrimitive();
}

// The device's part alone: the same ring reservation, vertex writes, stream and draw calls.
void BM_Draw_Device(benchmark::State& state) {
    Env& env = GetEnv();
    kxBeginPrimitive(KX_PRIM_2D, 1);
    auto draw = [&env] {
        void* data = nullptr;
        kxLockDynamicBuffer(&data, kQuadBytes);
        std::memcpy(data, env.device_quad, kQuadBytes);
        kxUnlockDynamicBuffer();
        env.device->SetStreamSource(0, env.dynamic, kxGetDynamicBufferOffset(), kStride);
        env.device->DrawPrimitive(kGfxPtTriangleList, 0, 2);
        env.device->SetStreamSource(0, nullptr, 0, 0);
    };
    draw();
    glFinish();
    int n = 0;
    for (auto _ : state) {
        draw();
        if (++n % kFinishEvery == 0)
            glFinish();
    }
    glFinish();
    kxEndPrimitive();
}

void BM_Draw_RawGl(benchmark::State& state) {
    Env& env = GetEnv();
    RawScope scope;
    auto draw = [&env] {
        if (env.ring_offset + kQuadBytes > kDynamicBytes)
            env.ring_offset = 0;
        glNamedBufferSubData(env.buffer, env.ring_offset, kQuadBytes, env.device_quad);
        glVertexArrayVertexBuffer(env.vao, 0, env.buffer, env.ring_offset, kStride);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        env.ring_offset += kQuadBytes;
    };
    draw();
    glFinish();
    int n = 0;
    for (auto _ : state) {
        draw();
        if (++n % kFinishEvery == 0)
            glFinish();
    }
}

BENCHMARK(BM_StateFiltered_Layer);
BENCHMARK(BM_StateFiltered_RawGl);
BENCHMARK(BM_StateSent_Layer);
BENCHMARK(BM_StateSent_RawGl);
BENCHMARK(BM_Draw_Layer);
BENCHMARK(BM_Draw_Device);
BENCHMARK(BM_Draw_RawGl);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("filtered state change", "BM_StateFiltered_Layer", "BM_StateFiltered_RawGl", "",
                            22);
        reporter.PrintRatio("sent state change", "BM_StateSent_Layer", "BM_StateSent_RawGl", "", 22);
        reporter.PrintRatio("small draw", "BM_Draw_Layer", "BM_Draw_RawGl", " (target at most 1.50)", 22);
        reporter.PrintRatio("small draw, device", "BM_Draw_Device", "BM_Draw_RawGl", "", 22);
        GetEnv().Shutdown();
    });
}
