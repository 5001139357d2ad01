// The shader manager's start-up over the generated data folder, its initial build counter and
// the creation of pending standard shaders. Compiling needs a graphics context, also under the
// recording device.
#include "render/shader_mgr.h"

#include "../render_test_support.h"
#include "gl_pixels_support.h"
#include "kx/kx_shader.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "zerith/ze_stdshader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? long(info.st_size) : -1;
}

using glpixels::IsCreated;

// The device, the file server with "shader+" on the data folder (or another folder) and the
// file kit, as the program has them when the shader manager starts.
class RenderShaderMgr : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_TRUE(glpixels::StartFileKit());
    }
    void TearDown() override {
        ShaderMgr_Shutdown();
        glpixels::StopFileKit();
        if (!empty_.empty()) {
            rmdir(empty_.c_str());
        }
    }
    void MountShaders(const char* folder = "../fs/shader/") {
        ASSERT_EQ(OxFileServerAssign("shader+", OXFS_DEVICE_HOST, folder, OXFS_MODE_ADX), 1);
    }
    // An empty folder of its own.
    std::string EmptyFolder() {
        char pattern[] = "/tmp/render_shader_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return "";
        }
        empty_ = pattern;
        return empty_ + "/";
    }

    oxtest::DebugCapture capture_;
    rendertest::RecordingDevice device_;
    std::string empty_;
};

TEST_F(RenderShaderMgr, StartUpReadsTheSourcesAndSetsUpTheGameCache) {
    MountShaders();
    ASSERT_EQ(ShaderMgrInit(), 1) << capture_.Text();
    EXPECT_TRUE(ShaderMgr_IsUp());

    // Both sources read whole from "shader+".
    for (const char* name : {"kxstdshader.vs", "kxstdshader.ps"}) {
        long size = FileSize(std::string("../fs/shader/") + name);
        ASSERT_GT(size, 0) << name;
        EXPECT_TRUE(capture_.Contains("STDSHADER SIZE " + std::to_string(size))) << name;
    }
    EXPECT_STREQ(ZeStdShaderGetSourceDir(), "../fs/shader");
    EXPECT_STREQ(ZeStdShaderGetCompiledDir(), "../fs/compiled");
    EXPECT_STREQ(ZeStdShaderGetBaseName(), "std");

    // The game's configuration, word by word.
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    const int32_t expected[16] = {1, 0, 3, 3, 0, 0, 0, 0, 3, 1, 0, 11, 0, 0, 0, 1024};
    int32_t words[16];
    std::memcpy(words, &config, sizeof words);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
    }

    // The default feature table: 0, 2 for 16 steps of 0x10000 in each of three groups, then the
    // two closing pairs and the terminator.
    const ZeStdShaderFeature* table = ZeStdShaderGetFeatureTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(ZeStdShaderFeatureCount(table), 98);
    int index = 0;
    for (uint32_t group : {0x00000000u, 0x20000000u, 0x40000000u}) {
        for (uint32_t k = 0; k < 16; ++k) {
            for (uint32_t extra : {0u, 2u}) {
                EXPECT_EQ(table[index].flags, group + k * 0x10000u) << index;
                EXPECT_EQ(table[index].extra_flags, extra) << index;
                ++index;
            }
        }
    }
    EXPECT_EQ(table[96].flags, 0x800004C0u);
    EXPECT_EQ(table[96].extra_flags, 0x3FDFC00u);
    EXPECT_EQ(table[97].flags, 0x800004C0u);
    EXPECT_EQ(table[97].extra_flags, 0x3FDFC02u);

    // The cache is up and the rebuild left nothing pending.
    EXPECT_EQ(ZeStdShaderHasCache(), 1);
    EXPECT_GT(kxGetCreatedStdShaderCount(), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());

    ShaderMgrBuildProgress progress = {7, 7.0f};
    ShaderMgr_GetBuildProgress(&progress);
    EXPECT_EQ(progress.done, 0);
    EXPECT_EQ(progress.ratio, 0.0f);
    ShaderMgr_GetBuildProgress(nullptr);

    ShaderMgr_Shutdown();
    EXPECT_FALSE(ShaderMgr_IsUp());
    EXPECT_EQ(ZeStdShaderHasCache(), 0);
    ShaderMgr_Shutdown(); // a second shutdown does nothing
}

TEST_F(RenderShaderMgr, MissingSourcesAreReportedAndTheManagerStillStarts) {
    std::string folder = EmptyFolder();
    ASSERT_FALSE(folder.empty());
    MountShaders(folder.c_str());
    EXPECT_EQ(ShaderMgrInit(), 0);
    EXPECT_TRUE(capture_.Contains("the standard shader sources did not load"));
    EXPECT_FALSE(capture_.Contains("STDSHADER SIZE"));
    EXPECT_TRUE(ShaderMgr_IsUp());
    EXPECT_EQ(ZeStdShaderHasCache(), 1);
}

TEST_F(RenderShaderMgr, InitialBuildAdvancesThreeKeysACallTo72) {
    MountShaders();
    ASSERT_EQ(ShaderMgrInit(), 1);
    const int32_t registered_before = kxGetRegisteredStdShaderCount();
    for (int call = 1; call <= 26; ++call) {
        SCOPED_TRACE(call);
        const int32_t keys = call * 3 < 72 ? call * 3 : 72;
        EXPECT_EQ(ShaderMgr_BuildInitialShaders(), call >= 24);
        EXPECT_EQ(ShaderMgr_GetRegisteredKeyCount(), keys);
        EXPECT_EQ(ShaderMgr_IsInitialBuildDone(), call >= 24);
        ShaderMgrBuildProgress progress = {};
        ShaderMgr_GetBuildProgress(&progress);
        EXPECT_EQ(progress.done, call >= 24 ? 1 : 0);
        EXPECT_FLOAT_EQ(progress.ratio, float(keys) / 72.0f);
    }
    // The 72 keys reached the cache (those the first rebuild had made already count once).
    EXPECT_GE(kxGetRegisteredStdShaderCount(), registered_before);
    EXPECT_LE(kxGetRegisteredStdShaderCount(), registered_before + SHADER_MGR_INITIAL_KEY_COUNT);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());

    // A fresh start begins the count again.
    ShaderMgr_Shutdown();
    ASSERT_EQ(ShaderMgrInit(), 1);
    EXPECT_EQ(ShaderMgr_GetRegisteredKeyCount(), 0);
    EXPECT_FALSE(ShaderMgr_IsInitialBuildDone());
}

TEST_F(RenderShaderMgr, PendingStandardShadersAreCreatedAtTheEndOfTheFrame) {
    EXPECT_EQ(ShaderMgr_CreatePendingStdShaders(), 0); // not up: nothing
    MountShaders();
    ASSERT_EQ(ShaderMgrInit(), 1);
    // A variant the first rebuild did not make: lit with specular, a base and a decal texture.
    kxStdShaderOptions options;
    kxInitStdShaderOptions(&options);
    options.vertex_normal = 1;
    options.lighting = 1;
    options.specular = 1;
    options.base_texture = 1;
    options.decal_textures = 1;
    options.texcoord_sources[0] = 0;
    options.texcoord_sources[1] = 0;
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &options);
    ASSERT_FALSE(IsCreated(key));
    const int32_t created = kxGetCreatedStdShaderCount();
    ASSERT_GE(kxRegisterStdShader(&key), 0);
    kxStdShaderOptions pending;
    ASSERT_EQ(kxGetPendingStdShader(&pending), 1);

    EXPECT_EQ(ShaderMgr_CreatePendingStdShaders(), 0) << capture_.Text();
    EXPECT_EQ(kxGetPendingStdShader(&pending), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), created + 1);
    EXPECT_TRUE(IsCreated(key));
}

} // namespace
