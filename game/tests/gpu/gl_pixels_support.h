// Shared pieces of the tests on the OpenGL device: a headless window with the device and the model
// library on it, the read-back of render target 0, the standard shader started on the generated
// data folder's sources, the full-window screen and forward camera the pixel tests draw through,
// the file kit the shader loaders read from, and a folder of a test's own for files it writes.
#pragma once

#include "kx/kx_dynvb.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_system.h"

#include "../render_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace glpixels {

// The whole file; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::string();
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A headless window of width x height under the window class, an OpenGL device on it and the
// model library on the device; with dynamic_bytes > 0 also a dynamic buffer of that size for the
// immediate primitives. device is null when the device could not be created.
struct GlDevice {
    GlDevice(const char* class_name, const char* title, uint32_t width, uint32_t height,
             uint32_t dynamic_bytes = 0)
        : dynamic_bytes_(dynamic_bytes) {
        using namespace plat;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ShutdownWindowSystem();
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{class_name, rendertest::QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window = CreateWindowEx(0, class_name, title, 0, 0, 0, int(width), int(height), nullptr, nullptr,
                                nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kOpenGl);
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = kGfxFmtD24S8;
        created = system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params,
                                       &device);
        if (GfxFailed(created)) {
            device = nullptr;
            return;
        }
        kxInitDevice(device, &params, 4, 4);
        if (dynamic_bytes_ != 0) {
            device->CreateVertexBuffer(dynamic_bytes_, kGfxUsageDynamic, 0, kGfxPoolDefault, &dynamic,
                                       nullptr);
            kxSetDynamicBuffer(dynamic, dynamic_bytes_);
        }
    }
    ~GlDevice() {
        if (device != nullptr) {
            if (dynamic_bytes_ != 0) {
                kxForgetDynamicBuffer();
                if (dynamic != nullptr) {
                    dynamic->Release();
                }
            }
            kxShutdownDevice();
            device->Release();
        }
        system->Release();
        plat::ShutdownWindowSystem();
    }
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;

    // Render target 0 as 0xAARRGGBB, row by row; its size through w and h when they are not null.
    std::vector<uint32_t> Pixels(uint32_t* w = nullptr, uint32_t* h = nullptr) const {
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        EXPECT_EQ(plat::GfxReadRenderTarget(device, &pixels, &width, &height), plat::kGfxOk);
        if (w != nullptr) {
            *w = width;
        }
        if (h != nullptr) {
            *h = height;
        }
        return pixels;
    }

    plat::Window* window = nullptr;
    plat::GfxSystem* system = nullptr;
    plat::GfxDevice* device = nullptr;
    plat::GfxVertexBuffer* dynamic = nullptr;
    plat::GfxPresentParams params{};
    plat::GfxResult created = 0;

private:
    uint32_t dynamic_bytes_ = 0;
};

// Mean column of the pixels (rows of width) that are not the background; -1 when there are none.
// count receives their number.
inline double CoveredColumn(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t background,
                            int* count) {
    double sum = 0;
    *count = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != background) {
            sum += double(i % width);
            ++*count;
        }
    }
    return *count ? sum / *count : -1.0;
}

// Expects more than 4 and fewer than half of the width x height pixels off the background (what
// names the drawing in the message), their mean column inside (min_column, max_column).
inline void ExpectCoverage(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                           uint32_t background, double min_column, double max_column, const char* what) {
    int covered = 0;
    const double column = CoveredColumn(pixels, width, background, &covered);
    EXPECT_GT(covered, 4) << what << " shows";
    EXPECT_LT(covered, int(width * height / 2));
    EXPECT_GT(column, min_column);
    EXPECT_LT(column, max_column);
}

// Ends the frame of every environment and of the library and begins the next.
inline void NextFrame() {
    ZeEnvEndFrameAll();
    ZeEndFrame();
    ZeBeginFrame();
}

// The screen covers, centres on and draws to the whole width x height window.
inline void FrameScreen(ZeScreen* screen, float width, float height) {
    screen->SetRect(0.0f, 0.0f, width, height);
    screen->SetCenter(width / 2.0f, height / 2.0f);
    screen->SetViewport(0.0f, 0.0f, width, height);
}

// The camera at the origin looking down -z with y up, 60 degrees high, aspect 2, depth 1 to 100.
inline void AimForward(ZeCamera* camera) {
    camera->SetPosition(0.0f, 0.0f, 0.0f);
    camera->SetTarget(0.0f, 0.0f, -1.0f);
    camera->SetUpVector(0.0f, 1.0f, 0.0f);
    camera->SetFovy(0x2AAA);
    camera->SetAspect(2.0f);
    camera->SetNear(1.0f);
    camera->SetFar(100.0f);
}

// Enables the standard shader on the data folder's sources, compiled as they are missed, with the
// default feature table and a cache of 64 over the configuration. Fails, having changed nothing,
// when a source cannot be read. StopStdShader undoes it.
inline ::testing::AssertionResult StartStdShader(kxStdShaderConfig* config) {
    const std::string vs = ReadText("../fs/shader/kxstdshader.vs");
    const std::string ps = ReadText("../fs/shader/kxstdshader.ps");
    if (vs.empty() || ps.empty()) {
        return ::testing::AssertionFailure() << "the standard shader sources are not in ../fs/shader/";
    }
    ZeStdShaderEnable(1);
    ZeStdShaderSetUseCompiled(0);
    ZeStdShaderSetCompileMissing(1);
    ZeStdShaderSetSources(vs.data(), uint32_t(vs.size()), ps.data(), uint32_t(ps.size()));
    ZeStdShaderSetFeatureTable(ZeStdShaderDefaultFeatureTable());
    ZeStdShaderInitCache(config, 64);
    return ::testing::AssertionSuccess();
}

inline void StopStdShader() {
    ZeStdShaderShutdown();
    ZeStdShaderEnable(0);
    ZeStdShaderFreeSources();
}

// Whether the key is among the created entries (a look-up by key would create it on a miss).
inline bool IsCreated(const kxStdShaderKey& key) {
    const kxStdShaderKey* keys = kxGetStdShaderKeys();
    for (int32_t i = 0; keys != nullptr && i < kxGetCreatedStdShaderCount(); ++i) {
        if (kxCompareStdShaderKeys(&keys[i], &key) == 0) {
            return true;
        }
    }
    return false;
}

// The file server and the file kit (four files open at most) as the program starts them.
// StopFileKit takes "shader+" off and ends both.
inline ::testing::AssertionResult StartFileKit() {
    if (OxFileServerCreate() != 1) {
        return ::testing::AssertionFailure() << "the file server did not start";
    }
    OxAdxConfig config = {};
    config.max_files = 4;
    if (OxAdxSystemInit(&config, 0, 15) != 1) {
        return ::testing::AssertionFailure() << "the file kit did not start";
    }
    return ::testing::AssertionSuccess();
}

inline void StopFileKit() {
    OxFileServerUnassign("shader+");
    OxAdxSystemFinish();
    OxFileServerDestroy();
}

// A folder of the test's own under the working directory (the host device takes folders relative
// to it) and the files written into it. Remove deletes both; nothing is removed otherwise.
class OwnFolder {
public:
    // Creates the folder, named prefix and six characters more.
    void Make(const char* prefix) {
        std::string pattern = std::string(prefix) + "XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
    }
    // Writes the text as the named file of the folder.
    void Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        files_.push_back(path);
    }
    void Remove() {
        for (const std::string& file : files_) {
            std::remove(file.c_str());
        }
        if (!folder_.empty()) {
            rmdir(folder_.c_str());
        }
    }
    // The folder's path without a trailing slash; empty before Make.
    const std::string& Path() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

// Makes the model's first colour block glow white (emissive and ambient 1) and gives its three
// nodes matrices 0, 1 and 2 with the first mesh on matrix 0, as a model drawn at one node is.
inline void GlowOnFirstNode(kxObjectDesc* desc) {
    for (float& e : desc->colour_blocks[0].emissive) {
        e = 1.0f;
    }
    for (float& e : desc->colour_blocks[0].ambient) {
        e = 1.0f;
    }
    desc->nodes[0].matrix_index = 0;
    desc->nodes[1].matrix_index = 1;
    desc->nodes[2].matrix_index = 2;
    desc->mesh_sets[0].meshes[0].matrix_index = 0;
}

} // namespace glpixels
