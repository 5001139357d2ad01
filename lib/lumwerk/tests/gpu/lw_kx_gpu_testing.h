// GPU fixture of the model and object wrappers: the device layer on the OpenGL device, a render
// environment, a standard-shader cache without on-demand sources, the two records the program's
// set-up publishes ("STD_SHADER_DATA_BUFF" and "KXG20_MATRIX_STACK"), a perspective projection,
// an identity view and a white ambient light; an off-screen colour target; and the test models
// written by the model library's writers.
#pragma once

#include "common/lwk_data_transfer.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_texture_list.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_light.h"
#include "kx/kx_material.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx/kx_texture_writer.h"
#include "kx_pose_testing.h"
#include "lw_kx_files_testing.h"
#include "lwk_primitive_gpu_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lwktest {

constexpr uint32_t kSide = 64;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// A chunk image in a 4-byte aligned buffer of its own, with its owner's fixed-up flag.
struct KxImage {
    explicit KxImage(const std::vector<unsigned char>& bytes) : size(bytes.size()), words(bytes.size() / 4 + 1) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    void* data() { return words.data(); }
    size_t size;
    std::vector<uint32_t> words;
    bool fixedUp = false;
};

// The standard-shader cache (no on-demand sources) and the published sources.
class StdShaderCache {
public:
    StdShaderCache() : m_vs(ReadKxShader("kxstdshader.vs")), m_ps(ReadKxShader("kxstdshader.ps")) {
        EXPECT_FALSE(m_vs.empty()) << "no standard shader source in " << KxShaderDir();
        Reset();
        m_record.vertexSize = uint32_t(m_vs.size());
        m_record.pixelSize = uint32_t(m_ps.size());
        m_record.vertexSource = m_vs.c_str();
        m_record.pixelSource = m_ps.c_str();
        m_record.moduleDir = ".";
    }
    ~StdShaderCache() {
        kxReleaseStdShaders();
        kxInitStdShaderCache(&m_config, nullptr, 0);
    }
    StdShaderCache(const StdShaderCache&) = delete;
    StdShaderCache& operator=(const StdShaderCache&) = delete;

    // An empty cache.
    void Reset() {
        kxReleaseStdShaders();
        kxInitStdShaderConfig(&m_config);
        m_buffer.assign(kxCalcStdShaderCacheSize(64) / 8 + 1, 0);
        kxInitStdShaderCache(&m_config, m_buffer.data(), 64);
    }
    // The keys registered so far, in the cache's order.
    static std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        const kxStdShaderKey* all = kxGetStdShaderKeys();
        for (int32_t i = 0; all != nullptr && i < kxGetRegisteredStdShaderCount(); ++i) {
            keys.emplace_back(reinterpret_cast<const char*>(&all[i]), sizeof(kxStdShaderKey));
        }
        return keys;
    }
    LwStdShaderData* Record() { return &m_record; }

private:
    kxStdShaderConfig m_config;
    std::vector<uint64_t> m_buffer;
    std::string m_vs, m_ps;
    LwStdShaderData m_record{};
};

class KxWrapperGpu {
public:
    explicit KxWrapperGpu(bool publish = true) : gpu(Options()) {
        if (!gpu.Ok() || LwkGetDevice() == nullptr) {
            return;
        }
        env = new LwkEnv(8, 0);
        LwkSetEnv(env);
        LwkDataTransferCreate();
        kxInitMatrixStack(&stack, stackBuffer.data(), LW_KX_MATRIX_STACK_ENTRIES);
        if (publish) {
            Publish();
        }
        float projection[16];
        kxMakePerspectiveMatrix(projection, 0x2AAA, 1.0f, 1.0f, 100.0f);
        kxSetProjectionMatrix(projection, 0);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        LwkGetDevice()->SetViewMatrix(identity);
        // The shaders' view, as a game sets it with its projection: a skinned instance drawn without
        // a model matrix goes through the shaders' view-projection alone.
        kxSetViewForShaders(identity);
        kxInitLights();
        kxSetAmbientLight(1.0f, 1.0f, 1.0f);
        kxSetRenderState(plat::kRsCullMode, 1);
        kxSetRenderState(plat::kRsLighting, 0);
        kxSetRenderState(plat::kRsZEnable, 1);
        if (!plat::GfxFailed(gpu.Gfx()->GetRenderTarget(0, &m_back)) &&
            LwkGetDevice()->CreateColorTarget(&target, kSide, kSide) == 1 && target != nullptr &&
            !plat::GfxFailed(target->GetSurfaceLevel(0, &m_surface))) {
            gpu.Gfx()->SetRenderTarget(0, m_surface);
        }
    }
    ~KxWrapperGpu() {
        kxSetMaterialCallback(nullptr);
        if (m_back != nullptr) {
            gpu.Gfx()->SetRenderTarget(0, m_back);
            m_back->Release();
        }
        if (m_surface != nullptr) {
            m_surface->Release();
        }
        if (target != nullptr) {
            target->Release();
        }
        LwkDataTransferDestroy();
        LwkSetEnv(nullptr);
        delete env;
    }
    KxWrapperGpu(const KxWrapperGpu&) = delete;
    KxWrapperGpu& operator=(const KxWrapperGpu&) = delete;

    bool Ok() const { return gpu.Ok() && LwkGetDevice() != nullptr && env != nullptr && m_surface != nullptr; }

    void Publish() {
        LwkDataTransferAddNamed(shaders.Record(), LW_STD_SHADER_DATA_NAME, 0, 0);
        LwkDataTransferAddNamed(&stack, LW_KX_MATRIX_STACK_NAME, 0, 0);
    }

    // Clears the target to black, runs `draw` and reads the target back.
    template <typename Draw> GpuImage Render(Draw draw) {
        gpu.Clear(0xFF000000u);
        draw();
        return gpu.ReadTexture(target);
    }

    GpuDevice gpu;
    StdShaderCache shaders;
    LwkEnv* env = nullptr;
    std::vector<float> stackBuffer = std::vector<float>(LW_KX_MATRIX_STACK_ENTRIES * 16);
    kxMatrixStack stack{};
    plat::GfxTexture* target = nullptr;

private:
    static GpuOptions Options() {
        GpuOptions options;
        options.width = kSide;
        options.height = kSide;
        return options;
    }
    plat::GfxSurface* m_back = nullptr;
    plat::GfxSurface* m_surface = nullptr;
};

// An 8 x 8 DDS image: the left half red, the right half blue.
inline std::vector<uint8_t> HalvesImage() {
    std::vector<uint32_t> texels(64);
    for (uint32_t i = 0; i < 64; ++i) {
        texels[i] = (i % 8) < 4 ? kRed : kBlue;
    }
    return DdsOf(8, 8, texels);
}

// A texture list holding the image under kQuadImage.
inline LwTextureList* HalvesTextureList() {
    const std::vector<uint8_t> image = HalvesImage();
    auto* list = new LwTextureList();
    if (list->Load(image.data(), image.size(), (std::string("model/") + kQuadImage).c_str()) != 1) {
        ADD_FAILURE() << "the texture list does not load";
    }
    return list;
}


// Pixels that are not the black background.
inline int CountLit(const GpuImage& image) {
    int n = 0;
    for (uint32_t p : image.pixels) {
        n += (p & 0x00FFFFFFu) != 0 ? 1 : 0;
    }
    return n;
}

// Pixels whose red channel exceeds `level` / whose blue channel does.
inline int CountRed(const GpuImage& image, uint32_t level = 0x80) {
    int n = 0;
    for (uint32_t p : image.pixels) {
        n += ((p >> 16) & 0xFF) > level ? 1 : 0;
    }
    return n;
}
inline int CountBlue(const GpuImage& image, uint32_t level = 0x80) {
    int n = 0;
    for (uint32_t p : image.pixels) {
        n += (p & 0xFF) > level ? 1 : 0;
    }
    return n;
}

// Mean column of the pixels matching `match`; -1 when none does.
template <typename Match> double MeanColumn(const GpuImage& image, Match match) {
    double sum = 0;
    int n = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (match(image.At(x, y))) {
                sum += x;
                ++n;
            }
        }
    }
    return n > 0 ? sum / n : -1.0;
}

// Mean row (0 at the top) of the pixels matching `match`; -1 when none does.
template <typename Match> double MeanRow(const GpuImage& image, Match match) {
    double sum = 0;
    int n = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (match(image.At(x, y))) {
                sum += y;
                ++n;
            }
        }
    }
    return n > 0 ? sum / n : -1.0;
}

} // namespace lwktest
