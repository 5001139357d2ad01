// Render environments on the recording device: copy-on-write records and their stacks, the
// capacity errors, the empty-environment skip, the clears and the order of the draw routine.
#include "zerith/ze_env.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_server.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"
#include "oxmere_testing/capture.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_sort.h"
#include "ze_env_testing.h"
#include "ze_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace plat;

// Shared log that RecordPass, RecordingDrawManager and ListedSpangle append to, so one sequence
// shows how their calls interleave. The EnvWorld constructor empties it, so a test never reads
// another test's events.
std::vector<std::string> g_events;

using zetest::FrameworkHeaps;

ZeSystemConfig EnvConfig() {
    ZeSystemConfig c = zetest::SmallConfig();
    c.entry_work_size = 65536;
    c.graphics_heap_size = 262144;
    return c;
}

// Everything an environment needs: framework heaps, a recording device, the library and a
// spangle server whose sort manager is the library's.
struct EnvWorld {
    // Members are built in this order and destroyed in reverse after the destructor body has run,
    // so the library goes before the device and the device before the heaps. Tests declare the
    // world ahead of their environment, which is therefore destroyed while all of this still
    // exists.
    FrameworkHeaps heaps;
    kxtest::KxDevice device;
    zetest::Library library;
    LwkSpangleServer* server = nullptr;

    explicit EnvWorld(const kxtest::DeviceOptions& options = kxtest::DeviceOptions())
        : device(options), library(EnvConfig()) {
        // Created in the body rather than as an initialised member because the library must
        // already be up: the server's sort manager is the library's.
        server = new LwkSpangleServer(64);
        LwkSetSpangleServer(server);
        g_events.clear();
    }
    ~EnvWorld() {
        // The global pointer is dropped before the delete so that nothing can reach the freed
        // server through it.
        LwkClearSpangleServer();
        delete server;
    }
    // The cast is unchecked. It holds because the server is created while the library is running.
    ZeSpangleSortManager* Sort() const { return static_cast<ZeSpangleSortManager*>(server->GetSortManager()); }
};

// Entry callback that logs one line per call, made of the name in the entry's user data, the pass
// number and the draw state at that moment. DrawRoutineOrder searches for the "bits=0x...
// opaque=..." part literally, so the format and those search strings must change together.
int RecordPass(ZeLwkEnvEntry* entry, ZeEnv*, int pass) {
    const auto* name = static_cast<const char*>(entry->GetUserData());
    char text[96];
    // Masking keeps draw flags outside the pass bits from altering the text that the test matches.
    std::snprintf(text, sizeof text, "%s pass=%d bits=0x%x opaque=%d", name, pass,
                  unsigned(ZeGetDrawFlags() & ZE_PASS_BITS_MASK), ZeGetOpaquePass());
    g_events.push_back(text);
    return 1;
}

// Logs the moment at which the draw routine resets the draw manager, together with how many items
// the sort manager holds then. A count above zero shows that the sort manager had not been cleared
// yet.
class RecordingDrawManager : public LwkSpangleDrawManager {
public:
    RecordingDrawManager() : LwkSpangleDrawManager(4) {}
    void Reset() override {
        // Looked up through the global server, so an EnvWorld must be alive whenever this runs.
        auto* sort = static_cast<ZeSpangleSortManager*>(LwkGetSpangleServer()->GetSortManager());
        g_events.push_back("draw manager reset items=" + std::to_string(sort->GetItemCount()));
        LwkSpangleDrawManager::Reset();
    }
};

// A spangle kept in its layer's list apart from the sorted items; its layer-list draw is recorded.
class ListedSpangle : public LwkSpangle {
public:
    ListedSpangle() {
        // DrawRoutineOrder checks the count of this same layer after the draw, so the two numbers
        // must agree.
        SetDrawLayer(3);
        SetStateFlags(~ZE_SORT_HIDDEN_FLAGS, 0, 0);
    }
    uint32_t GetTypeId() override { return 100; }
    int IsEnvironmentNode() override { return 1; }
    void OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) override {
        g_events.push_back("layer list");
    }
};

// Adds an entry that logs itself through RecordPass. It returns null when the draw list is full.
// The name is read back at draw time, so it must outlive the draw; the callers pass string
// literals.
ZeLwkEnvEntry* AddNamed(ZeEnv& env, const char* name, uint8_t selector_sort_mode_bits = 0) {
    (void)selector_sort_mode_bits;
    ZeLwkEnvEntry* entry = env.AddPrimitiveEntry();
    if (entry != nullptr) {
        entry->SetCallback(RecordPass);
        entry->SetUserData(const_cast<char*>(name));
    }
    return entry;
}

// Compares with an absolute tolerance per element, because the two matrices may be computed along
// different routes and need not match bit for bit.
bool MatrixNear(const float* a, const float* b) {
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-4f) {
            return false;
        }
    }
    return true;
}

// An entry captures the environment's current records by pointer. The first detach after a capture
// yields a separate record to write to, so later changes reach later entries while earlier ones
// keep what they captured.
TEST(ZeEnvTest, EntriesShareARecordUntilItChanges) {
    EnvWorld world;
    ZeEnv env(8);
    ASSERT_FALSE(env.IsFailed());

    ZeLwkEnvEntry* first = env.AddPrimitiveEntry();
    ZeLwkEnvEntry* second = env.AddPrimitiveEntry();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Pointers are compared, not values: equal values would also pass if each entry had its own
    // copy.
    EXPECT_EQ(first->GetAttr(), second->GetAttr());
    EXPECT_EQ(first->GetLightSet(), second->GetLightSet());
    EXPECT_EQ(first->GetShaderConsts(), second->GetShaderConsts());

    ZeRenderAttr* changed = env.DetachAttr();
    EXPECT_NE(changed, first->GetAttr());
    changed->colour_r = 0.5f;
    changed->priority = 40;
    ZeLightSet* lights = env.DetachLightSet();
    lights->mask = 5;
    ZeVector* consts = env.DetachShaderConsts();
    consts[0].x = 2.0f;

    ZeLwkEnvEntry* third = env.AddPrimitiveEntry();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetAttr(), changed);
    EXPECT_EQ(third->GetPriority(), 40);
    EXPECT_EQ(third->GetLightSet()->mask, 5u);
    EXPECT_EQ(third->GetShaderConsts()[0].x, 2.0f);
    // The earlier entries keep the values of their time.
    EXPECT_EQ(first->GetAttr()->colour_r, 0.0f);
    // 127 and 1023 are the values a new environment starts with, as this test never sets them
    // before the first entry is added.
    EXPECT_EQ(first->GetPriority(), 127);
    EXPECT_EQ(first->GetLightSet()->mask, 1023u);
    EXPECT_EQ(first->GetShaderConsts()[0].x, 0.0f);

    // A detach without a capture in between writes the same record.
    EXPECT_EQ(env.DetachAttr(), env.DetachAttr());
    // The entry takes the top matrix and the selectors' low 4 bits.
    ZeMatrix moved;
    ZeMatrixIdentity(&moved);
    moved.m[12] = 3.0f;
    env.LoadMatrix(&moved);
    // 0x17 & 0xF is 7 and 0x22 & 0xF is 2, which are the selector values expected below.
    ZeLwkEnvEntry* fourth = env.AddEntry(0x17, 0x22, ZE_ENTRY_PRIMITIVE);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->GetWorldMatrix()->m[12], 3.0f);
    EXPECT_EQ(fourth->GetSelectorA(), 7);
    EXPECT_EQ(fourth->GetSelectorB(), 2);
    // The matrices of an entry must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fourth->GetMatrices()) % 64, 0u);
}

// The priority goes 10 (pushed), 50 (captured by the entry), then 60 (current). The pop must bring
// back 10 and leave the entry at 50, so neither the push nor the capture may share a record that
// is written later.
TEST(ZeEnvTest, PopRestoresThePushedValues) {
    EnvWorld world;
    ZeEnv env(8);
    env.DetachAttr()->priority = 10;
    env.DetachLightSet()->mask = 7;
    ASSERT_EQ(env.PushAttr(), 1);
    ASSERT_EQ(env.PushLightSet(), 1);
    env.DetachAttr()->priority = 50;
    env.DetachLightSet()->mask = 9;
    ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
    // Changed again after a capture: the entry's copy and the pushed copy both stay.
    env.DetachAttr()->priority = 60;
    ASSERT_EQ(env.PopAttr(), 1);
    ASSERT_EQ(env.PopLightSet(), 1);
    EXPECT_EQ(env.GetAttr()->priority, 10);
    EXPECT_EQ(env.GetLightSet()->mask, 7u);
    EXPECT_EQ(env.GetEntry(0)->GetPriority(), 50);
    EXPECT_EQ(env.GetEntry(0)->GetAttr()->priority, 50);

    // Nested pushes across a chunk boundary come back in order.
    for (int i = 0; i < 40; ++i) {
        // Writing before pushing leaves 0 to 39 on the stack with 39 on top, so the loop below
        // expects the values in falling order.
        env.DetachAttr()->priority = int16_t(i);
        ASSERT_EQ(env.PushAttr(), 1);
    }
    EXPECT_EQ(env.GetAttrStackDepth(), 40);
    for (int i = 39; i >= 0; --i) {
        ASSERT_EQ(env.PopAttr(), 1);
        EXPECT_EQ(env.GetAttr()->priority, i);
    }
    EXPECT_EQ(env.GetAttrStackDepth(), 0);
}

TEST(ZeEnvTest, OverflowAndUnderflowReportTheirErrors) {
    oxtest::DebugCapture capture;
    EnvWorld world;
    ZeEnv env(2);

    // The stack has 64 levels and the base matrix occupies one, so 63 pushes succeed and the 64th
    // fails. Likewise 63 pops succeed and the next one fails, because the base matrix cannot be
    // popped.
    for (int i = 0; i < 63; ++i) {
        ASSERT_NE(env.PushMatrix(), nullptr) << i;
    }
    // Emptying the capture first means that the message found below can come from the failing call
    // alone.
    capture.Clear();
    EXPECT_EQ(env.PushMatrix(), nullptr);
    EXPECT_TRUE(capture.Contains(ZeErrorMessage(ZE_ERR_MATRIX_STACK_OVER))) << capture.Text();
    for (int i = 0; i < 63; ++i) {
        ASSERT_NE(env.PopMatrix(), nullptr) << i;
    }
    capture.Clear();
    EXPECT_EQ(env.PopMatrix(), nullptr);
    EXPECT_TRUE(capture.Contains(ZeErrorMessage(ZE_ERR_MATRIX_STACK_UNDER))) << capture.Text();

    ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
    ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
    capture.Clear();
    EXPECT_EQ(env.AddPrimitiveEntry(), nullptr);
    EXPECT_TRUE(capture.Contains(ZeErrorMessage(ZE_ERR_ENV_ENTRY_FULL))) << capture.Text();
    // The refused entry must not have been counted.
    EXPECT_EQ(env.GetEntryCount(), 2);

    capture.Clear();
    EXPECT_EQ(env.PopAttr(), 0);
    EXPECT_TRUE(capture.Contains("attr stack under.")) << capture.Text();
    EXPECT_EQ(env.PopLightSet(), 0);
    EXPECT_TRUE(capture.Contains("light stack under.")) << capture.Text();
}

// The frame end empties the draw list but keeps the current attributes: the record is moved back
// into the environment's own storage with its priority of 33 intact. A push without its pop is
// reported and does not stop the reset.
TEST(ZeEnvTest, FrameEndResetsAndWarnsOfALeftStack) {
    oxtest::DebugCapture capture;
    EnvWorld world;
    ZeEnv env(4);
    env.DetachAttr()->priority = 33;
    ASSERT_EQ(env.PushAttr(), 1);
    ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
    capture.Clear();
    ZeEnvEndFrameAll();
    EXPECT_EQ(env.GetEntryCount(), 0);
    EXPECT_EQ(env.GetAttr(), &env.m_OwnAttr);
    EXPECT_EQ(env.GetAttr()->priority, 33);
    EXPECT_TRUE(capture.Contains("Attr stack was left.")) << capture.Text();
    // No light set was pushed, so the warning must name the attribute stack alone.
    EXPECT_FALSE(capture.Contains("Light stack was left."));
    // The left stack keeps its depth and pops without touching the emptied work area.
    EXPECT_EQ(env.GetAttrStackDepth(), 1);
    EXPECT_EQ(env.PopAttr(), 1);
}

TEST(ZeEnvTest, CurrentEnvironmentAndScreen) {
    EnvWorld world;
    ZeScreen screen;
    {
        ZeEnv env(1);
        env.SetScreen(&screen);
        ZeSetCurrentEnv(&env);
        EXPECT_EQ(ZeEnvCurrentScreen(), &screen);
        EXPECT_EQ(ZeGetEnvList(), &env);
    }
    // Destroying the current environment clears the pointer.
    EXPECT_EQ(ZeGetCurrentEnv(), nullptr);
    EXPECT_EQ(ZeEnvCurrentScreen(), nullptr);
    EXPECT_EQ(ZeGetEnvList(), nullptr);
}

// Counts the clears logged since the last ClearLog. With a vector given, their texts are appended
// to whatever it already holds.
int CountClears(const kxtest::KxDevice& device, std::vector<std::string>* out = nullptr) {
    int count = 0;
    for (const std::string& call : device.Calls("Clear(")) {
        ++count;
        if (out != nullptr) {
            out->push_back(call);
        }
    }
    return count;
}

// An environment without entries clears on its first draw and then skips the device until
// something is queued or the last argument of DrawToFrameBuffer forces it.
TEST(ZeEnvTest, EmptyEnvironmentClearsOnceUnlessForced) {
    EnvWorld world;
    ZeEnv env(4);
    world.device.ClearLog();
    EXPECT_EQ(env.Draw(1), 1);
    EXPECT_EQ(CountClears(world.device), 1);
    world.device.ClearLog();
    EXPECT_EQ(env.Draw(1), 1);
    EXPECT_EQ(CountClears(world.device), 0);
    EXPECT_EQ(env.DrawToFrameBuffer(nullptr, 1, 0, 0), 1);
    EXPECT_EQ(CountClears(world.device), 0);
    EXPECT_EQ(env.DrawToFrameBuffer(nullptr, 1, 0, 1), 1);
    EXPECT_EQ(CountClears(world.device), 1);
    // An entry makes it draw again, and the next empty frame clears once more.
    ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
    world.device.ClearLog();
    EXPECT_EQ(env.Draw(1), 1);
    EXPECT_EQ(CountClears(world.device), 1);
    ZeEnvEndFrameAll();
    world.device.ClearLog();
    // The log is not emptied between these two draws, so a total of one means that the first
    // cleared and the second was skipped.
    EXPECT_EQ(env.Draw(1), 1);
    EXPECT_EQ(env.Draw(1), 1);
    EXPECT_EQ(CountClears(world.device), 1);
}

TEST(ZeEnvTest, OnlyTheFrameBufferDrawClearsTheTarget) {
    EnvWorld world;
    ZeEnv env(4);
    const struct {
        const char* name;
        int frame_buffer_draw;
        int clear_depth;
        int clear_target;
        uint32_t flags;
    } cases[] = {
        {"draw", 0, 0, 0, kGfxClearStencil},
        {"draw with depth", 0, 1, 0, kGfxClearStencil | kGfxClearZBuffer},
        {"frame buffer draw", 1, 0, 0, kGfxClearStencil},
        {"frame buffer draw clearing target", 1, 1, 1, kGfxClearStencil | kGfxClearZBuffer | kGfxClearTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an entry, the later cases would be skipped as repeated empty draws and log no
        // clear.
        ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
        world.device.ClearLog();
        const int result = c.frame_buffer_draw ? env.DrawToFrameBuffer(nullptr, c.clear_depth, c.clear_target, 0)
                                               : env.Draw(c.clear_depth);
        EXPECT_EQ(result, 1);
        std::vector<std::string> clears;
        ASSERT_EQ(CountClears(world.device, &clears), 1);
        char expected_text[32];
        // The text ends at the comma after the flags, so a longer hexadecimal number starting with
        // the same digits cannot match.
        std::snprintf(expected_text, sizeof expected_text, "Clear(0, 0x%x,", unsigned(c.flags));
        const std::string expected = expected_text;
        EXPECT_EQ(clears[0].compare(0, expected.size(), expected), 0) << clears[0];
        ZeEnvEndFrameAll();
    }
}

TEST(ZeEnvTest, DrawRoutineOrder) {
    EnvWorld world;
    RecordingDrawManager manager;
    // The manager is a local held by a global pointer, so it has to be unregistered before the
    // test returns.
    LwkSetSpangleDrawManager(&manager);
    ZeScreen screen;
    screen.SetRect(0.0f, 0.0f, 32.0f, 16.0f);
    ZeCamera camera;
    camera.SetPosition(0.0f, 0.0f, 10.0f);
    camera.SetTarget(0.0f, 0.0f, 0.0f);
    camera.SetNear(1.0f);
    camera.SetFar(100.0f);
    ZeEnv env(8);
    env.SetScreen(&screen);
    env.SetCamera(&camera);

    AddNamed(env, "a");
    AddNamed(env, "b");
    ListedSpangle listed;
    ASSERT_EQ(world.Sort()->AddSpangle(&listed, nullptr, nullptr), 1);
    // A device viewport and scissor rectangle of the caller's, to be restored.
    const GfxViewport before = {2, 3, 20, 10, 0.0f, 1.0f};
    // The same area as the viewport, given as edges: 2 + 20 = 22 and 3 + 10 = 13. Both differ from
    // the 32 x 16 screen, so a missing restore would show.
    const GfxRect before_scissor = {2, 3, 22, 13};
    world.device.device->SetViewport(&before);
    world.device.device->SetScissorRect(&before_scissor);
    // Drops the caller's own SetViewport call from the log, leaving the calls made by the draw for
    // the search below.
    world.device.ClearLog();

    ASSERT_EQ(env.Draw(1), 1);

    // Each entry is drawn once in each pass it is admitted to (selector-chosen entries by the
    // sort manager's rules) with the pass bits of that pass; then the draw manager, before the
    // sort manager is cleared.
    ASSERT_FALSE(g_events.empty());
    std::vector<std::string> opaque, translucent;
    // The size of the log serves as "not seen yet". The checks of i against reset_at pass until
    // the reset is found and fail for an entry drawn after it.
    size_t reset_at = g_events.size();
    size_t listed_at = g_events.size();
    for (size_t i = 0; i < g_events.size(); ++i) {
        const std::string& e = g_events[i];
        if (e == "layer list") {
            listed_at = i;
        } else if (e.find("bits=0x305 opaque=1") != std::string::npos) {
            EXPECT_LT(i, reset_at);
            EXPECT_TRUE(translucent.empty()) << "opaque after translucent: " << e;
            opaque.push_back(e);
        } else if (e.find("bits=0x302 opaque=0") != std::string::npos) {
            EXPECT_LT(i, reset_at);
            translucent.push_back(e);
        } else if (e.rfind("draw manager reset", 0) == 0) {
            reset_at = i;
            EXPECT_NE(e, "draw manager reset items=0");
        } else {
            ADD_FAILURE() << "unexpected " << e;
        }
    }
    // Two entries in two passes make four events.
    EXPECT_EQ(opaque.size() + translucent.size(), 4u);
    EXPECT_LT(reset_at, g_events.size());
    EXPECT_LT(reset_at, listed_at);
    EXPECT_LT(listed_at, g_events.size());
    EXPECT_EQ(world.Sort()->GetItemCount(), 0);
    EXPECT_EQ(world.Sort()->GetLayerCount(3), 0);

    // The screen set its own viewport and scissor rectangle for the draw; the caller's came back.
    bool screen_viewport = false;
    for (const std::string& call : world.device.Calls("SetViewport(")) {
        screen_viewport = screen_viewport || call.find("32") != std::string::npos;
    }
    EXPECT_TRUE(screen_viewport);
    GfxViewport after{};
    GfxRect after_scissor{};
    // Read from the device beneath the recorder, so this is the state really in force and not a
    // logged call.
    world.device.real->GetViewport(&after);
    world.device.real->GetScissorRect(&after_scissor);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after_scissor.right, before_scissor.right);
    EXPECT_EQ(after_scissor.bottom, before_scissor.bottom);

    // The view and projection reached the model library and the framework environment.
    float expected_projection[16];
    kxMakePerspectiveMatrix(expected_projection, camera.GetFovy(), camera.GetAspect(), 1.0f, 100.0f);
    EXPECT_TRUE(MatrixNear(kxGetProjectionMatrix(), expected_projection));
    EXPECT_EQ(kxGetProjectionKind(), 0);
    LwkEnv* lwk = env.GetLwkEnv();
    ASSERT_NE(lwk, nullptr);
    EXPECT_EQ(LwkGetEnv(), lwk);
    EXPECT_TRUE(MatrixNear(lwk->GetProjectionMatrix(), expected_projection));
    // The framework environment carries the view in its world matrix, which is where framework
    // primitives take it from.
    EXPECT_TRUE(MatrixNear(lwk->GetWorldMatrix(), camera.GetViewMatrix()->m));
    EXPECT_EQ(lwk->GetScreenWidth(), 32u);
    EXPECT_EQ(lwk->GetScreenHeight(), 16u);
    // The model library's camera matrix is the inverse view: the eye is its translation.
    const float* camera_matrix = kxGetCameraMatrix();
    // The camera stands at z = 10, and element 14 is the z translation.
    EXPECT_NEAR(camera_matrix[14], 10.0f, 1e-4f);

    LwkSetSpangleDrawManager(nullptr);
    // The draw left this environment's framework environment installed as the current one, and it
    // is about to go out of scope.
    LwkSetEnv(nullptr);
}

TEST(ZeEnvTest, OrthographicProjections) {
    EnvWorld world;
    ZeCamera camera;
    // A field of view of zero selects the orthographic projection.
    camera.SetFovy(0);
    camera.SetNear(0.0f);
    camera.SetFar(10.0f);
    ZeScreen screen;
    screen.SetRect(0.0f, 0.0f, 64.0f, 32.0f);
    screen.SetCenter(32.0f, 16.0f);
    ZeEnv env(2);
    env.SetCamera(&camera);
    env.SetScreen(&screen);
    ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
    ASSERT_EQ(env.Draw(1), 1);
    float expected[16];
    // The extents are the screen edges measured from its centre: 0 - 32 = -32 to 64 - 32 = 32
    // across, and -16 to 16 vertically.
    kxMakeOrthoMatrix(expected, -32.0f, 32.0f, -16.0f, 16.0f, 0.0f, 10.0f);
    EXPECT_TRUE(MatrixNear(kxGetProjectionMatrix(), expected));
    EXPECT_EQ(kxGetProjectionKind(), 1);

    // A given projection wins over the camera's and is handed over as kind 1.
    ZeMatrix given;
    ZeMatrixIdentity(&given);
    // The camera's matrix would have 2 / 64 = 0.03125 here, so 0.25 tells the two projections
    // apart.
    given.m[0] = 0.25f;
    env.SetProjectionMatrix(&given);
    ASSERT_NE(env.AddPrimitiveEntry(), nullptr);
    ASSERT_EQ(env.Draw(1), 1);
    EXPECT_TRUE(MatrixNear(kxGetProjectionMatrix(), given.m));
    EXPECT_EQ(kxGetProjectionKind(), 1);
    LwkSetEnv(nullptr);
}

// ApplyAttr remembers the record it applied last by its address and returns early when given it
// again. Code that edits a record in place must call ForgetApplied for the change to take effect:
// here the stencil function stays 3 until then and becomes 5 afterwards.
TEST(ZeEnvTest, ApplyingARecordTwiceCostsNothing) {
    EnvWorld world;
    ZeEnv env(2);
    ZeRenderAttr* attr = env.DetachAttr();
    attr->flags = ZE_ATTR_DIFFUSE_REPLACE | ZE_ATTR_FOG;
    attr->colour_r = 1.0f;
    attr->stencil_func = 3;
    env.ApplyAttr(attr);
    EXPECT_EQ(ZeGetRenderState()->stencil_func, 3);
    EXPECT_EQ(ZeGetRenderState()->fog_on, 1);
    EXPECT_NE(ZeGetMaterialFlags() & 0x100000, 0u);
    // Changed in place: the same pointer is not applied again until forgotten.
    attr->stencil_func = 5;
    env.ApplyAttr(attr);
    EXPECT_EQ(ZeGetRenderState()->stencil_func, 3);
    env.ForgetApplied();
    env.ApplyAttr(attr);
    EXPECT_EQ(ZeGetRenderState()->stencil_func, 5);
}

} // namespace
