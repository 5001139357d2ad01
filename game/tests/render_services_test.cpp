// The game's effect-framework set-up and teardown, the render environment table and the
// camera's block rebuild, on the recording device where a device is needed.
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"

#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_font_dds.h"
#include "common/lwk_font_server.h"
#include "common/lwk_heap.h"
#include "common/lwk_startup.h"
#include "kernel/lwk_analyser.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_kernel.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_render_texture.h"
#include "kernel/lwk_server.h"
#include "kx/kx_g20/sgl_kx_object.h"
#include "oxmere_testing/capture.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Blocks the framework heap still held when the kernel stopped: LwkShutdown prints one line each.
bool ReportsHeldBlocks(const oxtest::DebugCapture& capture) {
    const std::string text = capture.Text();
    return text.find("Adr=0x") != std::string::npos || text.find("Addr=0x") != std::string::npos;
}

// Everything the framework set-up publishes is gone.
void ExpectNoFramework() {
    // These checks are non-fatal, so one leftover object does not hide the others in the test
    // output.
    EXPECT_FALSE(LwkGameFrameworkExists());
    EXPECT_EQ(LwkGameResourceServer(), nullptr);
    EXPECT_EQ(LwkGetObjectHeap(), nullptr);
    EXPECT_FALSE(LwkKernelIsStarted());
    EXPECT_FALSE(LwkIsStarted());
    EXPECT_EQ(LwkGetSpangleServer(), nullptr);
    EXPECT_EQ(LwkGetSpangleDrawManager(), nullptr);
    EXPECT_EQ(LwkGetPerformanceAnalyzer(), nullptr);
    EXPECT_EQ(LwkGetDevice(), nullptr);
}

TEST(RenderFramework, CreateAndDestroyRoundTripsTwice) {
    ExpectNoFramework();
    // Destroying with nothing up is allowed and reports 0.
    EXPECT_EQ(LwkGameFrameworkDestroy(), 0);
    // The second round shows that the first teardown left no state that would make a new create
    // refuse.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The capture starts before the create and is read after the destroy, because the
        // held-block lines are printed during the teardown.
        oxtest::DebugCapture capture;
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EXPECT_TRUE(LwkGameFrameworkExists());
        ASSERT_NE(LwkGetObjectHeap(), nullptr);
        EXPECT_EQ(LwkGetObjectHeap()->GetAreaSize(), LWK_GAME_HEAP_SIZE);
        EXPECT_TRUE(LwkKernelIsStarted());
        EXPECT_NE(LwkGetOwnedEnv(), nullptr);
        EXPECT_NE(LwkGetSpangleRegistry(), nullptr);
        LwkResourceServer* resources = LwkGameResourceServer();
        EXPECT_NE(resources, nullptr);
        EXPECT_NE(LwkGetSpangleServer(), nullptr);
        // A second create changes nothing.
        EXPECT_EQ(LwkGameFrameworkCreate(), 0);
        // The same pointer as before shows that the refused create did not replace the resource
        // server.
        EXPECT_EQ(LwkGameResourceServer(), resources);

        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        ExpectNoFramework();
        EXPECT_FALSE(ReportsHeldBlocks(capture)) << capture.Text();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 0);
    }
}

TEST(RenderFramework, FileProtocolsAndFontFactoryGoToTheFrameworkEnvironment) {
    // Registration needs the framework's file and font servers, so without them it reports 0.
    EXPECT_EQ(LwkGameFrameworkRegisterFiles(), 0); // no framework yet
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    LwkEnv* env = LwkGetOwnedEnv();
    ASSERT_NE(env, nullptr);
    LwkFileServer* files = env->GetFileServer();
    LwkFontServer* fonts = env->GetFontServer();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(fonts, nullptr);
    // Both lookups come back empty first, so the hits further down can only come from the
    // registration call.
    EXPECT_EQ(files->FindProtocol("pontivo://effect.bin"), nullptr);
    EXPECT_EQ(fonts->FindFactory(0, nullptr), nullptr);

    EXPECT_EQ(LwkGameFrameworkRegisterFiles(), 1);
    // A path with the pontivo prefix gets that protocol's factory, and the paths without it fall
    // through to the current one.
    const struct {
        const char* path;
        LwkFcpFactory factory;
    } cases[] = {
        {"pontivo://effect.bin", LwkFcpPontivoCreate},
        {"../fs/effect/effect.bin", LwkFcpCurrentCreate},
        {"", LwkFcpCurrentCreate},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files->FindProtocol(c.path), c.factory) << c.path;
    }
    EXPECT_EQ(fonts->FindFactory(0, nullptr), &LwkCreateFontDDS);
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
}

TEST(RenderFramework, DeviceHalfMakesDeviceDrawManagerTypesAndAnalyser) {
    rendertest::RecordingDevice device;
    ASSERT_NE(device.device, nullptr);
    // Without the framework nothing is made.
    EXPECT_EQ(LwkGameFrameworkStartDevice(device.device, 640, 480), 0);
    ExpectNoFramework();

    oxtest::DebugCapture capture;
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    // Creating the framework alone does not register the game's types; that belongs to the device
    // half.
    EXPECT_EQ(LwkFindSpangleFactory(SGL_KX_OBJECT_TYPE_ID), nullptr);
    EXPECT_EQ(LwkGameFrameworkStartDevice(device.device, 640, 480), 1);
    EXPECT_NE(LwkGetDevice(), nullptr);
    LwkSpangleDrawManager* draw = LwkGetSpangleDrawManager();
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->GetCapacity(), 512);
    LwkPerformanceAnalyzer* analyser = LwkGetPerformanceAnalyzer();
    ASSERT_NE(analyser, nullptr);
    // The analyser is created stopped, so starting the device does not start any measuring.
    EXPECT_FALSE(analyser->IsRunning());

    // The game's two types beside the standard ones.
    EXPECT_EQ(LwkFindSpangleFactory(2000), &SglKXObjectCreate);
    EXPECT_EQ(LwkFindSpangleFactory(1007), &SglRenderTexture::Create);
    EXPECT_NE(LwkFindSpangleFactory(LWK_SPANGLE_TYPE_ROOT), nullptr);

    // A KX Object node from the registered factory: type 2000, and its draw sends nothing.
    LwkSpangle* node = LwkFindSpangleFactory(2000)(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetTypeId(), 2000u);
    EXPECT_STREQ(node->GetDisplayName(), "KX Object");
    // Emptied here so that calls logged by the start or by making the node are not counted against
    // its draw.
    device.ClearLog();
    node->Draw(nullptr, nullptr, nullptr);
    EXPECT_TRUE(device.Calls("").empty());
    // The node belongs to the caller and has to go before the teardown below.
    delete node;

    // A second start keeps what exists.
    EXPECT_EQ(LwkGameFrameworkStartDevice(device.device, 640, 480), 0);
    EXPECT_EQ(LwkGetSpangleDrawManager(), draw);
    EXPECT_EQ(LwkGetPerformanceAnalyzer(), analyser);

    // Stopping takes down only what the start made; the framework stays, which is what allows the
    // next start to return 1 again.
    LwkGameFrameworkStopDevice();
    EXPECT_EQ(LwkGetDevice(), nullptr);
    EXPECT_EQ(LwkGetSpangleDrawManager(), nullptr);
    EXPECT_EQ(LwkGetPerformanceAnalyzer(), nullptr);
    EXPECT_TRUE(LwkGameFrameworkExists());

    // Started again and left up: the teardown takes the device half down too.
    EXPECT_EQ(LwkGameFrameworkStartDevice(device.device, 640, 480), 1);
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    ExpectNoFramework();
    EXPECT_FALSE(ReportsHeldBlocks(capture)) << capture.Text();
}

// ---- environment table ----------------------------------------------------------------------

// The capacity of every id, as ranges of equal capacity.
int32_t ExpectedCapacity(int32_t id) {
    // Bounds are inclusive. Id 9 falls in 0 to 11 and gives 2048, id 24 is a range of its own
    // between two runs of 16, and id 54 gives 1024. Together the ranges cover 0 to 55 without a
    // gap.
    const struct {
        int32_t first, last, capacity;
    } ranges[] = {
        {0, 11, 2048}, {12, 23, 16},   {24, 24, 2048}, {25, 37, 16},   {38, 38, 2048},
        {39, 43, 16},  {44, 44, 2048}, {45, 48, 16},   {49, 53, 2048}, {54, 55, 1024},
    };
    for (const auto& r : ranges) {
        if (id >= r.first && id <= r.last) {
            return r.capacity;
        }
    }
    // Ids outside the table have no capacity, the same answer that EnvMgr_GetEnvCapacity is
    // expected to give.
    return 0;
}

class RenderEnvTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LwkGameFrameworkCreate(), 1); }
    void TearDown() override {
        // The table goes before the framework it was built on. The result is ignored because a
        // test may already have destroyed the table, in which case the call returns 0.
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        EXPECT_FALSE(ReportsHeldBlocks(capture_)) << capture_.Text();
    }
    // As a member it exists before SetUp and outlives TearDown, so it sees the text of the whole
    // framework lifetime.
    oxtest::DebugCapture capture_;
};

TEST_F(RenderEnvTable, FiftySixEnvironmentsWithTheirCapacitiesAndGameCurrent) {
    // Id 9 is valid, but without a table even a valid id finds nothing.
    EXPECT_EQ(EnvMgr_GetEnv(9), nullptr); // before creation
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), -1);
    EnvMgr_Create();
    ASSERT_TRUE(EnvMgr_Exists());
    // Each environment is compared with all those before it, so two ids sharing one object would
    // be caught.
    std::vector<ZeEnv*> seen;
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        SCOPED_TRACE(id);
        ZeEnv* env = EnvMgr_GetEnv(id);
        ASSERT_NE(env, nullptr);
        EXPECT_FALSE(env->IsFailed());
        EXPECT_EQ(env->GetEntryCapacity(), ExpectedCapacity(id));
        EXPECT_EQ(EnvMgr_GetEnvCapacity(id), ExpectedCapacity(id));
        EXPECT_NE(env->GetLwkEnv(), nullptr);
        // The reverse lookup has to give back the id the pointer came from; RecordDraw further
        // down relies on this.
        EXPECT_EQ(EnvMgr_FindEnvId(env), id);
        EXPECT_FALSE(EnvMgr_IsEnvReady(id)); // no camera or screen bound yet
        for (ZeEnv* other : seen) {
            EXPECT_NE(other, env);
        }
        seen.push_back(env);
    }
    EXPECT_EQ(EnvMgr_GetEnvCapacity(56), 0);
    // A negative id has no capacity here, although EnvMgr_GetEnv treats it as the current
    // environment.
    EXPECT_EQ(EnvMgr_GetEnvCapacity(-1), 0);

    // The game environment is current, in both libraries.
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    // The two libraries each keep their own current environment, so the id, the ZeEnv and the
    // LwkEnv are checked separately and must agree.
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), 9);
    EXPECT_EQ(ZeGetCurrentEnv(), game);
    EXPECT_EQ(LwkGetEnv(), game->GetLwkEnv());

    // A second create keeps the table.
    EnvMgr_Create();
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_Game), game);
}

TEST_F(RenderEnvTable, LookupsAndCurrentChangesByRange) {
    EnvMgr_Create();
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    // Negative ids stand for the current environment, which is the game's right after creation.
    // Ids 0 to 55 index the table, and 56 or more finds nothing.
    const struct {
        int32_t id;
        ZeEnv* expected;
    } lookups[] = {
        {-1, game},    {-56, game},     {0, EnvMgr_GetEnv(0)}, {55, EnvMgr_GetEnv(55)},
        {56, nullptr}, {1000, nullptr},
    };
    for (const auto& c : lookups) {
        EXPECT_EQ(EnvMgr_GetEnv(c.id), c.expected) << c.id;
    }
    EXPECT_NE(EnvMgr_GetEnv(0), nullptr);
    EXPECT_EQ(EnvMgr_GetLwkEnv(56), nullptr);
    EXPECT_EQ(EnvMgr_GetLwkEnv(-1), game->GetLwkEnv());

    // Refused ids change nothing.
    for (int32_t id : {56, 57, 1000, -1}) {
        EXPECT_EQ(EnvMgr_SetCurrentEnv(id), nullptr) << id;
        EXPECT_EQ(EnvMgr_GetCurrentEnvId(), 9);
        EXPECT_EQ(ZeGetCurrentEnv(), game);
        EXPECT_EQ(LwkGetEnv(), game->GetLwkEnv());
    }
    ZeEnv* sprites = EnvMgr_GetEnv(ENV_ID_UISpr2);
    EXPECT_EQ(EnvMgr_SetCurrentEnv(ENV_ID_UISpr2), sprites);
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), 52);
    EXPECT_EQ(ZeGetCurrentEnv(), sprites);
    EXPECT_EQ(LwkGetEnv(), sprites->GetLwkEnv());
    // The negative lookup follows the change: it gave the game's environment before and gives this
    // one now.
    EXPECT_EQ(EnvMgr_GetEnv(-1), sprites);

    // A working environment that the table does not own is unknown to the reverse lookup, just
    // like null.
    ZeEnv stranger(4);
    EXPECT_EQ(EnvMgr_FindEnvId(&stranger), -1);
    EXPECT_EQ(EnvMgr_FindEnvId(nullptr), -1);
}

TEST_F(RenderEnvTable, DestroyClearsTheCurrentEnvironmentsAndTheTable) {
    EXPECT_EQ(EnvMgr_Destroy(), 0);
    EnvMgr_Create();
    // Moving away from the default makes the last check meaningful: after destroy and create the
    // current id must be 9 again, not this one.
    EnvMgr_SetCurrentEnv(ENV_ID_Credit);
    EXPECT_EQ(EnvMgr_Destroy(), 1);
    EXPECT_FALSE(EnvMgr_Exists());
    EXPECT_EQ(ZeGetCurrentEnv(), nullptr);
    // The framework's own environment is current again, not a freed one.
    EXPECT_EQ(LwkGetEnv(), LwkGetOwnedEnv());
    EXPECT_EQ(EnvMgr_GetEnv(9), nullptr);
    // With no table there is no current environment either, so the negative id no longer resolves.
    EXPECT_EQ(EnvMgr_GetEnv(-1), nullptr);
    EXPECT_EQ(EnvMgr_SetCurrentEnv(9), nullptr);
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), -1);
    EXPECT_FALSE(EnvMgr_IsEnvReady(9));
    // Both calls have to tolerate a missing table; coming back from them is the whole check.
    EnvMgr_SyncEffectCameras();
    EnvMgr_FlushAll();
    EXPECT_EQ(EnvMgr_Destroy(), 0);
    // A new table after the old one starts over.
    EnvMgr_Create();
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), 9);
}

// Drawing needs the device and the rendering library; the framework comes up after the library,
// so that the spangle server's sort manager is the library's.
std::vector<int32_t> g_drawn;

// Callbacks are plain functions, so the order goes into a global. Repeated calls for the same
// environment collapse into one: 3, 3, 9 is stored as 3, 9. Coming back to an earlier environment
// adds its id again, so interleaved drawing would show.
int RecordDraw(ZeLwkEnvEntry*, ZeEnv* env, int) {
    int32_t id = EnvMgr_FindEnvId(env);
    if (g_drawn.empty() || g_drawn.back() != id) {
        g_drawn.push_back(id);
    }
    return 1;
}

// Makes a camera at the given point aimed at the origin. The caller owns it and gives it up
// through ReleaseContainer.
ZeCamera* NewCamera(float x, float y, float z) {
    auto* camera = new ZeCamera;
    camera->SetPosition(x, y, z);
    camera->SetTarget(0.0f, 0.0f, 0.0f);
    return camera;
}

void ReleaseContainer(ZeContainer* container) {
    // When Release hands the container back, nothing else manages it and it has to be deleted
    // here; on null there is nothing left to delete.
    if (ZeContainer* unmanaged = container->Release()) {
        delete unmanaged;
    }
}

TEST(RenderEnvFlush, FlushDrawsEveryReadyEnvironmentInIdOrderAndSyncHandsCamerasOver) {
    rendertest::RecordingDevice device(640, 480);
    ASSERT_NE(device.device, nullptr);
    rendertest::Library library;
    ASSERT_EQ(library.result, 1);
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();

    ZeScreen* screen = new ZeScreen;
    // Listed out of order on purpose of the check: the ids are 52, 3 and 9, so an ascending result
    // cannot come from the order of set-up.
    const int32_t ready[] = {ENV_ID_UISpr2, ENV_ID_RenderShadow1_Sub0, ENV_ID_Game};
    std::vector<ZeCamera*> cameras;
    for (int32_t id : ready) {
        // The id serves as the x coordinate, so each camera has its own position and a mix-up
        // between environments shows in the comparison below.
        ZeCamera* camera = NewCamera(float(id), 2.0f, 3.0f);
        cameras.push_back(camera);
        EnvMgr_GetEnv(id)->SetCamera(camera);
        EnvMgr_GetEnv(id)->SetScreen(screen);
    }
    // A camera without a screen (or the other way) is not enough.
    ZeCamera* lone = NewCamera(1.0f, 1.0f, 1.0f);
    EnvMgr_GetEnv(ENV_ID_Blur)->SetCamera(lone);
    EnvMgr_GetEnv(ENV_ID_Credit)->SetScreen(screen);
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        bool expected = id == ENV_ID_UISpr2 || id == ENV_ID_RenderShadow1_Sub0 || id == ENV_ID_Game;
        EXPECT_EQ(EnvMgr_IsEnvReady(id), expected) << id;
    }

    EnvMgr_SyncEffectCameras();
    // The game's environment is ready, while the blur one has a camera but no screen. Both get
    // their camera handed over, so the sync does not depend on readiness.
    for (int32_t id : {ENV_ID_Game, ENV_ID_Blur}) {
        LwkCamera* handed = EnvMgr_GetLwkEnv(id)->GetCamera();
        ASSERT_NE(handed, nullptr) << id;
        float position[4] = {}; // x, y, z, w
        handed->GetPosition(position);
        // The expected x is 9 for the game and 1 for the blur environment.
        EXPECT_FLOAT_EQ(position[0], EnvMgr_GetEnv(id)->GetCamera()->GetPosition()->x) << id;
        EXPECT_FLOAT_EQ(position[1], EnvMgr_GetEnv(id)->GetCamera()->GetPosition()->y) << id;
    }

    // An entry in every environment; only the ready ones draw, in ascending id order.
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        ZeLwkEnvEntry* entry = EnvMgr_GetEnv(id)->AddPrimitiveEntry();
        ASSERT_NE(entry, nullptr) << id;
        entry->SetCallback(RecordDraw);
    }
    // The list is global and keeps its contents until it is emptied.
    g_drawn.clear();
    EnvMgr_FlushAll();
    EXPECT_EQ(g_drawn, (std::vector<int32_t>{3, 9, 52}));
    ZeEnvEndFrameAll();

    // The environments still point at the cameras and the shared screen, so the table is destroyed
    // before those are released.
    EXPECT_EQ(EnvMgr_Destroy(), 1);
    for (ZeCamera* camera : cameras) {
        ReleaseContainer(camera);
    }
    ReleaseContainer(lone);
    ReleaseContainer(screen);
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
}

// ---- camera block rebuild ---------------------------------------------------------------------

TEST(RenderCamera, RebuildKxCameraWritesTheCachedVectorsIntoTheBlock) {
    ZeCamera camera;
    camera.SetFovy(10922);
    camera.SetAspect(0.5625f);
    camera.SetNear(2.0f);
    camera.SetFar(500.0f);
    ZeCameraRecord* record = camera.GetRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(camera.GetKxCamera(), nullptr);
    camera.GetViewMatrix(); // clean before the caches are written
    // The caches changed behind the block's back: eye on +X looking at the origin, up +Y.
    record->eye = ZeVector{3.0f, 0.0f, 0.0f, 1.0f};
    record->target = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    record->up = ZeVector{0.0f, 1.0f, 0.0f, 1.0f};
    // The record was written directly, without the setters, so this call is what carries the new
    // vectors into the block.
    camera.RebuildKxCamera();

    const ZeCameraBlock* block = camera.GetKxCamera();
    const float expected_vectors[3][3] = {{3, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    // Gathers the block's vectors in the same order as the expected rows, so v selects eye, target
    // or up in both.
    const float* vectors[3] = {block->eye, block->target, block->up};
    for (int v = 0; v < 3; ++v) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(vectors[v][i], expected_vectors[v][i]) << v << "," << i;
        }
    }
    // The projection values set at the start must survive the rebuild, which changes only the
    // vectors here.
    EXPECT_EQ(block->fovy, 10922);
    EXPECT_FLOAT_EQ(block->aspect, 0.5625f);
    EXPECT_FLOAT_EQ(block->near_z, 2.0f);
    EXPECT_FLOAT_EQ(block->far_z, 500.0f);
    EXPECT_EQ(camera.GetKxCameraKind(), uint32_t(ZE_CAMERA_KIND_UP));

    // Right-handed look-at, by hand: forward (-1, 0, 0), so view z = (1, 0, 0), x = up x z =
    // (0, 0, -1), y = (0, 1, 0); rows for row vectors, translation -(x.e, y.e, z.e).
    const float expected_view[16] = {
        0,  0, 1,  0, //
        0,  1, 0,  0, //
        -1, 0, 0,  0, //
        0,  0, -3, 1, //
    };
    // The matrix was already computed once before the vectors changed, so a stale cached result
    // would fail here.
    const ZeMatrix* view = camera.GetViewMatrix();
    ASSERT_NE(view, nullptr);
    // Read as sixteen floats row by row; the -3 of the translation is m[14], row 3 and column 2.
    const float* m = reinterpret_cast<const float*>(view);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], expected_view[i], 1e-5f) << i;
    }
}

} // namespace
