#include "common/lwk_movie.h"

#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"
#include "lwk_gpu_testing.h"
#include "lwk_texture_testing.h"

#include "platform/movie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

using namespace plat;

// Folder of the generated movies, relative to the working folder (absolute paths are refused).
constexpr const char* kFolder = "lwk_movie_gpu_files";

// One second of a solid 0x3366CC picture, 64 x 48 at 10 frames a second; false when the encoder
// is not there.
bool MakeSolidMovie(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(kFolder, ignored);
    const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i color=c=0x3366cc:s=64x48:d=1:r=10 "
                                "-c:v mpeg4 -q:v 2 -y " + path;
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

void DrawQuad(GfxDevice* device, float w, float h) {
    lwktest::DrawQuad(device, 0, 0, w, h);
}

// A decoded movie frame reaches the list's dynamic texture when the list is bound, and draws in
// the movie's colour. The encoder's colour conversion (to 4:2:0 and back) moves a channel by a
// few steps; 8 is allowed.
TEST(LwkMovieGpu, SolidMovieReachesItsTexture) {
    // Each test makes its own file: tests may run in parallel processes.
    const std::string file = std::string(kFolder) + "/solid_texture.avi";
    if (!MakeSolidMovie(file))
        GTEST_SKIP() << "the ffmpeg command could not make a movie";
    lwktest::GpuDevice gpu;
    ASSERT_TRUE(gpu.Ok());
    MovieSetOpener(nullptr, nullptr);
    ASSERT_EQ(LwkCreateMovieManager(2), 1);
    {
        LwTextureList list;
        ASSERT_EQ(list.Load(nullptr, 0, (std::string(kFolder) + "\\solid_texture.avi").c_str()), 1);
        ASSERT_EQ(list.GetCount(), 1);
        GfxSurfaceDesc desc{};
        ASSERT_EQ(list.GetTexture(0)->GetLevelDesc(0, &desc), kGfxOk);
        EXPECT_EQ(desc.width, 64u);
        EXPECT_EQ(desc.height, 48u);

        gpu.Lwk()->ClearShaders();
        gpu.Clear(0xFF000000u);
        LwkTextureState state;
        ASSERT_EQ(list.Bind(&state, 0), 1);
        DrawQuad(gpu.Gfx(), 64, 48);
        gpu.Lwk()->SetTexture(0, nullptr);
        lwktest::GpuImage image = gpu.ReadRenderTarget();
        for (uint32_t y : {4u, 24u, 44u})
            for (uint32_t x : {4u, 32u, 60u})
                EXPECT_TRUE(lwktest::NearColor(image.At(x, y), 0xFF3366CCu, 8)) << x << ", " << y;
    }
    LwkDestroyMovieManager();
}

// Paths that must not open fail the list cleanly, also when the file they name exists.
TEST(LwkMovieGpu, MissingAbsoluteAndParentPathsFail) {
    const std::string file = std::string(kFolder) + "/solid_paths.avi";
    if (!MakeSolidMovie(file))
        GTEST_SKIP() << "the ffmpeg command could not make a movie";
    lwktest::GpuDevice gpu;
    ASSERT_TRUE(gpu.Ok());
    MovieSetOpener(nullptr, nullptr);
    ASSERT_EQ(LwkCreateMovieManager(2), 1);
    const std::string absolute = std::filesystem::absolute(file).string();
    const std::string parent = std::string(kFolder) + "/../" + file;
    for (const std::string& path : {std::string(kFolder) + "/missing.avi", absolute, parent}) {
        SCOPED_TRACE(path);
        LwTextureList list;
        EXPECT_EQ(list.Load(nullptr, 0, path.c_str()), 0);
        EXPECT_TRUE(list.IsFailed());
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(LwkGetMovieManager()->GetMovie(0), nullptr) << "no entry kept";
    }
    LwTextureList good;
    EXPECT_EQ(good.Load(nullptr, 0, file.c_str()), 1) << "the file itself opens";
    LwkDestroyMovieManager();
}

} // namespace
