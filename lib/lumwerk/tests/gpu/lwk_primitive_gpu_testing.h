// Pixel-test helpers of the primitives: the GPU fixture with an environment, standard shaders
// compiled on demand from the model library's sources, and DDS-backed texture lists.
#pragma once

#include "common/lwk_env.h"
#include "common/lwk_primitive.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"
#include "lwk_gpu_testing.h"

#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lwktest {

// The model library's shader folder: KX_SHADER_DIR when the build gives it, else found from this
// file's path (relative paths are relative to the build folder, the parent of the test folder).
inline std::string KxShaderDir() {
#ifdef KX_SHADER_DIR
    return KX_SHADER_DIR;
#else
    std::string file = __FILE__;
    std::string dir = file.substr(0, file.rfind("lib/lumwerk/")) + "lib/kx/shaders";
    if (!dir.empty() && dir[0] == '/')
        return dir;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return dir;
    std::string path(exe, size_t(n));
    path = path.substr(0, path.rfind('/')); // the test folder
    path = path.substr(0, path.rfind('/')); // the build folder
    return path + "/" + dir;
#endif
}

inline std::string ReadKxShader(const char* name) {
    std::ifstream file(KxShaderDir() + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A standard-shader cache compiling on demand from the library's sources.
class OnDemandShaders {
public:
    OnDemandShaders() : m_vs(ReadKxShader("kxstdshader.vs")), m_ps(ReadKxShader("kxstdshader.ps")) {
        EXPECT_FALSE(m_vs.empty()) << "no standard shader source in " << KxShaderDir();
        kxInitStdShaderConfig(&m_config);
        m_buffer.resize(kxCalcStdShaderCacheSize(48) / 8 + 1);
        kxInitStdShaderCache(&m_config, m_buffer.data(), 48);
        kxSetStdShaderSources(1, m_vs.c_str(), uint32_t(m_vs.size()), m_ps.c_str(), uint32_t(m_ps.size()));
    }
    ~OnDemandShaders() {
        kxSetStdShaderSources(0, nullptr, 0, nullptr, 0);
        kxReleaseStdShaders();
        kxInitStdShaderCache(&m_config, nullptr, 0);
    }
    OnDemandShaders(const OnDemandShaders&) = delete;
    OnDemandShaders& operator=(const OnDemandShaders&) = delete;

private:
    kxStdShaderConfig m_config;
    std::vector<uint64_t> m_buffer;
    std::string m_vs, m_ps;
};

// The GPU device with the device layer, standard shaders, a current environment (identity
// world matrix) and the model library's projection the identity. The model library's primitive
// material keeps its starting values, as in the program; it is put back to them afterwards.
class PrimitiveGpu {
public:
    explicit PrimitiveGpu(const GpuOptions& options = GpuOptions()) : gpu(options) {
        if (!gpu.Ok())
            return;
        env = new LwkEnv(8, 0);
        LwkSetEnv(env);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        kxSetProjectionMatrix(identity, 1);
        // As the program's set-up does: no culling, lighting off, depth test on.
        kxSetRenderState(plat::kRsCullMode, 1);
        kxSetRenderState(plat::kRsLighting, 0);
        kxSetRenderState(plat::kRsZEnable, 1);
    }
    ~PrimitiveGpu() {
        LwkSetEnv(nullptr);
        delete env;
        const float defaults[4] = {0.8f, 0.8f, 0.8f, 1.0f}, ambient[3] = {0.2f, 0.2f, 0.2f};
        kxSetPrimitiveMaterial(defaults, ambient, 0.0f);
    }
    PrimitiveGpu(const PrimitiveGpu&) = delete;
    PrimitiveGpu& operator=(const PrimitiveGpu&) = delete;

    bool Ok() const { return gpu.Ok() && LwkGetDevice() && env && !env->IsFailed(); }

    GpuDevice gpu;
    OnDemandShaders shaders;
    LwkEnv* env = nullptr;
};

// A DDS image of width x height A8R8G8B8 texels (0xAARRGGBB, rows from the top).
inline std::vector<uint8_t> DdsOf(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels) {
    plat::GfxImagePixelFormat pixel{};
    EXPECT_TRUE(plat::GfxImagePixelFormatOf(plat::kGfxImageFmtA8R8G8B8, &pixel));
    std::vector<uint8_t> out;
    const char* reason = nullptr;
    EXPECT_TRUE(plat::GfxDdsWrite(width, height, 1, pixel, texels.data(), texels.size() * 4, &out, &reason))
        << (reason ? reason : "");
    return out;
}

// Draws a white screen quad over pixels (0, 0)-(48, 48) whose stage 0 samples the external
// texture of kind 2 and `sourceId`, point sampled and clamped. Call inside a frame.
inline void DrawExternalScreenQuad(int32_t sourceId) {
    LwkTextureState state;
    state.SetAddressU(1);
    state.SetAddressV(1);
    state.SetMinFilter(0);
    state.SetMagFilter(0);
    state.SetSourceKind(2);
    state.SetSourceId(sourceId);
    LwkPrimitive quad(LWK_VERTEX_PT, 4, 1, LWK_PRIM_TRIANGLE_STRIP, 0);
    ASSERT_FALSE(quad.IsFailed());
    quad.SetStageTexture(0, nullptr, &state);
    LwkVertexAccessorPT* a = quad.GetAccessorPT();
    ASSERT_NE(a, nullptr);
    a->SetVertex(0, -0.5f, -0.5f, -10, 0, 0);
    a->SetVertex(1, 47.5f, -0.5f, -10, 1, 0);
    a->SetVertex(2, -0.5f, 47.5f, -10, 0, 1);
    a->SetVertex(3, 47.5f, 47.5f, -10, 1, 1);
    a->SetAllColors(0xFFFFFFFFu);
    ASSERT_EQ(quad.ApplyStates(), 1);
    quad.DrawScreen(nullptr, 0);
}

} // namespace lwktest
