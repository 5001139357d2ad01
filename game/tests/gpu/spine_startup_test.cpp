// The program spine run whole on the recording device: what the start-up leaves, the frame's
// viewport, the teardown's end state, the staged start frame by frame, long frames on the test
// clock and an abandoned game frame.
#include "spine_support.h"

#include "app/afs_mgr.h"
#include "app/data_mgr.h"
#include "app/display_mode.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/mode_ctrl.h"
#include "app/mt_random.h"
#include "app/payout_ctrl.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/ticket.h"
#include "common/lwk_data_transfer.h"
#include "common/lwk_device.h"
#include "kernel/lwk_analyser.h"
#include "kernel/lwk_draw_manager.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_state.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_thread.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render/shader_mgr.h"
#include "rovane/rv_task.h"
#include "runner/camera_table.h"
#include "scene/grabable_registry.h"
#include "sound/qe_system.h"
#include "sound/sfd_server.h"
#include "sound/sound_mgr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using spinetest::SpineTest;
using spinetest::TestApp;

// A file that cannot be opened yields an empty string, not an error, so callers check for
// emptiness before they compare. Binary mode keeps the length equal to the byte count on disk.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A task that runs a function in its update (pass B) and another in its late update (pass D).
class HookTask : public RvTask {
public:
    explicit HookTask(RvTaskSystem* system) : RvTask(system) {}
    void Update() override {
        // Either function may be left unset, and calling an empty std::function would throw
        // std::bad_function_call.
        if (update) {
            update();
        }
    }
    void LateUpdate() override {
        if (late_update) {
            late_update();
        }
    }
    std::function<void()> update;
    std::function<void()> late_update;
};

// The after_start_up hook inspects what Initialize left, before frame 1. The viewport part works
// by sabotage: each on_frame call checks for the full screen and then leaves a 16 by 16 viewport,
// so frames 2 to 4 pass only if the frame itself sets it again.
TEST_F(SpineTest, StartUpLeavesItsRenderStatesAndRecordsAndEveryFrameSetsTheFullScreenViewport) {
    hooks().frame_limit = 4;
    int32_t width = 0;
    int32_t height = 0;
    int viewports_checked = 0;
    hooks().after_start_up = [&](TestApp& app) {
        plat::GfxDevice* device = app.GetDevice();
        ASSERT_NE(device, nullptr);
        const struct {
            uint32_t state, value;
        } states[] = {{22, 1}, {137, 0}, {7, 1}};
        for (const auto& expected : states) {
            // The preset matches none of the expected values, so a call that reports success
            // without writing the value still fails the comparison.
            uint32_t value = 0xFFFFu;
            EXPECT_EQ(device->GetRenderState(expected.state, &value), plat::kGfxOk);
            EXPECT_EQ(value, expected.value) << "render state " << expected.state;
        }

        auto* stack = static_cast<kxMatrixStack*>(LwkDataTransferFindNamed("KXG20_MATRIX_STACK", nullptr, nullptr));
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->capacity, 256u);
        EXPECT_EQ(stack->depth, 0u);
        auto* shaders =
            static_cast<LwStdShaderData*>(LwkDataTransferFindNamed("STD_SHADER_DATA_BUFF", nullptr, nullptr));
        ASSERT_NE(shaders, nullptr);
        // These relative paths are resolved while the program's own folder is current. RunProgram
        // goes back to the test's folder at its end, so the reading has to happen inside the hook.
        const std::string vs = ReadFile("../fs/shader/kxstdshader.vs");
        const std::string ps = ReadFile("../fs/shader/kxstdshader.ps");
        ASSERT_FALSE(vs.empty());
        ASSERT_FALSE(ps.empty());
        EXPECT_EQ(shaders->vertexSize, vs.size());
        EXPECT_EQ(shaders->pixelSize, ps.size());
        EXPECT_EQ(std::string(shaders->vertexSource, shaders->vertexSize), vs);
        EXPECT_EQ(std::string(shaders->pixelSource, shaders->pixelSize), ps);
        ASSERT_NE(shaders->moduleDir, nullptr);
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr); // the program's folder is the current one
        EXPECT_EQ(std::string(shaders->moduleDir), std::string(here));

        // The command line reached the application split, with the null entry after the last.
        ASSERT_EQ(app.m_iArgumentCount, 3);
        EXPECT_STREQ(app.m_ppArguments[0], "Velotrek");
        EXPECT_STREQ(app.m_ppArguments[1], "-x");
        EXPECT_STREQ(app.m_ppArguments[2], "y");
        EXPECT_EQ(app.m_ppArguments[3], nullptr);
        GetScreenSize(&width, &height);
    };
    hooks().on_frame = [&](TestApp& app, int) {
        plat::GfxViewport viewport{};
        // A failed ASSERT here leaves only the lambda, not the test. The counter below is then not
        // raised, and the expected count of 4 fails after the run too.
        ASSERT_EQ(app.GetDevice()->GetViewport(&viewport), plat::kGfxOk);
        EXPECT_EQ(viewport.x, 0u);
        EXPECT_EQ(viewport.y, 0u);
        EXPECT_EQ(viewport.width, uint32_t(width));
        EXPECT_EQ(viewport.height, uint32_t(height));
        EXPECT_EQ(viewport.min_z, 0.0f);
        EXPECT_EQ(viewport.max_z, 1.0f);
        ++viewports_checked;
        // Left small, so that the next frame must set it again.
        plat::GfxViewport small{3, 4, 16, 16, 0.25f, 0.5f};
        app.GetDevice()->SetViewport(&small);
    };
    EXPECT_EQ(RunProgram(" -x\ty "), 0);
    EXPECT_EQ(viewports_checked, 4);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
}

// Records whether its listener was still registered when the task was deleted.
class ListeningTask : public RvTask {
public:
    ListeningTask(RvTaskSystem* system, bool* found) : RvTask(system), m_found(found) {
        EventDispatch::AddListener("OnStagePhaseChange", this, &ListeningTask::OnEvent, 1);
    }
    ~ListeningTask() override {
        // The lookup has to come before RemoveOwner, which would take away the very entry being
        // looked for. If the hub is already gone, Find gives null and the flag becomes false.
        EventListenerList* list = EventDispatch::Find("OnStagePhaseChange");
        *m_found = list != nullptr && list->HasOwner(this);
        EventDispatch::RemoveOwner(this);
    }
    void OnEvent(void*) {}

private:
    // Points at a local of the test, which must outlive the task. It does, because the task is
    // deleted while RunProgram is still running.
    bool* m_found;
};

// Frame 1 first shows that several services exist, so finding them null afterwards means they were
// taken down, not that they never came up. The order is proved by a ListeningTask, whose
// destructor notes whether the event hub still held its listener.
TEST_F(SpineTest, TeardownLeavesNoServiceAndTheTasksGoBeforeTheEventHub) {
    bool listener_found_at_delete = false;
    hooks().frame_limit = 3;
    // The test keeps the file server, so that the prefixes can be looked at after the loop.
    hooks().before_create = [&](TestApp& app) {
        // With the flag at 0 the application leaves the file server alone, so creating and
        // destroying it both fall to the test.
        app.m_bFileServer = 0;
        ASSERT_EQ(OxFileServerCreate(), 1);
    };
    hooks().on_frame = [&](TestApp&, int frame) {
        if (frame == 1) {
            ASSERT_NE(g_RvTaskSystem, nullptr);
            // Not deleted by the test: the task system does that during teardown, and that moment
            // is what is being observed.
            new ListeningTask(g_RvTaskSystem, &listener_found_at_delete);
            EXPECT_NE(OxFileServerGet()->FindAssign("fsys+"), nullptr);
            EXPECT_NE(ScriptMgr_GetState(), nullptr);
            EXPECT_NE(LwkGetDevice(), nullptr);
        }
    };
    EXPECT_EQ(RunProgram(), 0);
    // The flag starts false, so true shows both that the destructor ran and that the listener was
    // still registered then.
    EXPECT_TRUE(listener_found_at_delete);

    for (const char* prefix : {"fsys+", "data+", "afs+", "shader+", "bgm+"}) {
        EXPECT_EQ(OxFileServerGet()->FindAssign(prefix), nullptr) << prefix;
    }
    // Has to follow the prefix checks, which still ask the server.
    OxFileServerDestroy();
    EXPECT_EQ(EventDispatch::Find("OnStagePhaseChange"), nullptr);
    EXPECT_EQ(ScriptMgr_GetState(), nullptr);

    // The pointers and getter results are copied when this table is built, so it must stay after
    // RunProgram and the server's destruction. The names serve only the failure messages.
    const struct {
        const char* name;
        const void* pointer;
    } globals[] = {
        {"application", g_MyApp},
        {"task system", g_RvTaskSystem},
        {"mode controller", g_CModeCtrl},
        {"payout controller", g_PayoutCtrl},
        {"AFS table", g_CAfsMgr},
        {"request queue", g_JobMgr},
        {"bank job", g_DataMgr},
        {"script manager", g_ScriptMgr},
        {"frame-rate controller", g_FrameTimer},
        {"random generator", g_MtRandom},
        {"named-object registry", g_GrabableRegistry},
        {"I/O-board manager", g_pJvsMgr},
        {"backup manager", g_pBackupMgr},
        {"ticket queue", g_pTicketQueue},
        {"ticket manager", g_pTicketMgr},
        {"sound manager", g_pSoundMgr},
        {"movie server", g_pRvSfdServer},
        {"camera table", g_pCameraTable},
        {"keyboard", g_pDevKeyboard},
        {"effect device", LwkGetDevice()},
        {"draw manager", LwkGetSpangleDrawManager()},
        {"performance analyser", LwkGetPerformanceAnalyzer()},
        {"thread service", OxThreadServerGet()},
        {"command line", g_ArgumentVector},
    };
    for (const auto& global : globals) {
        EXPECT_EQ(global.pointer, nullptr) << global.name;
    }
    EXPECT_FALSE(EnvMgr_Exists());
    EXPECT_FALSE(LwkGameFrameworkExists());
    EXPECT_FALSE(ShaderMgr_IsUp());
    EXPECT_EQ(QeSystemGetFlags(), 0u);
    EXPECT_EQ(OxAdxSystemIsInitialized(), 0);
    EXPECT_FALSE(IsAppInitialized());
    EXPECT_FALSE(IsPlatformReady());
    EXPECT_EQ(LwkDataTransferFindNamed("KXG20_MATRIX_STACK", nullptr, nullptr), nullptr);
}

// Each frame records the start state, whether the mode controller exists and whether the platform
// is ready. Frames 1 to 4 end without the board exchange and must stay in state 1; after that the
// state may climb, and it must have reached 4 by frame 16.
TEST_F(SpineTest, StagedStartWaitsForTheBoardAndCreatesTheModeControllerLast) {
    struct Frame {
        int state;
        bool controller;
        bool ready;
    };
    std::vector<Frame> seen;
    const int held_frames = 4;
    hooks().frame_limit = 16;
    hooks().before_create = [&](TestApp&) {
        EXPECT_FALSE(IsAppInitialized());
        MarkPlatformReady(); // not initialised: no effect
        EXPECT_FALSE(IsPlatformReady());
        JvsMgr_SetReadySendCount(5);
    };
    hooks().after_start_up = [&](TestApp&) {
        EXPECT_TRUE(IsAppInitialized());
        EXPECT_FALSE(IsPlatformReady());
        EXPECT_EQ(GetStagedStartState(), 0);
    };
    // No I/O-board exchange at the end of the first frames.
    hooks().full_end_of_frame = [&](int frame) { return frame > held_frames; };
    hooks().on_frame = [&](TestApp&, int) {
        seen.push_back({GetStagedStartState(), g_CModeCtrl != nullptr, IsPlatformReady()});
    };
    EXPECT_EQ(RunProgram(), 0);

    ASSERT_EQ(seen.size(), 16u);
    for (int i = 0; i < held_frames; ++i) {
        EXPECT_EQ(seen[i].state, 1) << "frame " << i + 1;
        EXPECT_FALSE(seen[i].controller) << "frame " << i + 1;
        EXPECT_FALSE(seen[i].ready) << "frame " << i + 1;
    }
    int previous = 1;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The state may stay or rise by up to two stages per frame, but not fall. From 1 to 3
        // passes; from 1 to 4 or from 3 to 2 fails.
        EXPECT_GE(seen[i].state, previous) << "frame " << i + 1;
        EXPECT_LE(seen[i].state - previous, 2) << "frame " << i + 1;
        // Equality checks both directions: the controller must exist in state 4 and must not exist
        // in any earlier one. The readiness check does the same for state 2 and up.
        EXPECT_EQ(seen[i].controller, seen[i].state == 4) << "frame " << i + 1;
        EXPECT_EQ(seen[i].ready, seen[i].state >= 2) << "frame " << i + 1;
        previous = seen[i].state;
    }
    EXPECT_EQ(seen.back().state, 4);
    EXPECT_TRUE(seen.back().controller);
}

TEST_F(SpineTest, LongFrameWarningFromTwoHundredMillisecondsOnTheTestClock) {
    const plat::LocalTime when = {2026, 12, 27, 7, 30, 5, 0, 0};
    plat::TestLocalTimeSet(&when);
    // The frame-rate wait would spin on a clock that stands still: the frames end without it.
    hooks().full_end_of_frame = [](int) { return false; };
    hooks().frame_limit = 5;
    HookTask* task = nullptr;
    // Nanoseconds added in frames 2, 3 and 4: exactly 200 ms, which must warn, then 199.999 ms,
    // one microsecond short, which must not, then 250 ms. Frame 5 adds nothing.
    std::vector<uint64_t> advances = {200000000u, 199999000u, 250000000u};
    std::vector<std::string> logs;
    hooks().on_frame = [&](TestApp&, int frame) {
        if (frame == 1) {
            uint64_t now = 0;
            plat::QueryPerformanceCounter(&now);
            // The fixed clock starts one second past the last reading, so time does not run
            // backwards when it takes over.
            plat::TestClockSet(now + 1000000000u, 0);
            task = new HookTask(g_RvTaskSystem);
            task->update = [&] {
                // The task updates before on_frame runs in the same frame, so the number of logs
                // stored so far picks the advance: 0 in frame 2, 1 in frame 3, 2 in frame 4. In
                // frame 5 it is 3, past the end, and the clock stays put.
                size_t index = logs.size();
                if (index < advances.size()) {
                    plat::TestClockAdvance(advances[index]);
                }
            };
        } else {
            logs.push_back(m_capture.Text());
        }
        // Cleared in every frame, the first included, so each stored log holds only what was
        // printed since the previous hook call.
        m_capture.Clear();
    };
    EXPECT_EQ(RunProgram(), 0);
    // One log for each of frames 2 to 5; frame 1 only sets up the clock and the task.
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_NE(logs[0].find("*** LONG TIME CONSUMING WARNING *** ( This Frame ) Time Consuming : 200ms   "
                           "Current Date : 2026-12-27   Current Time : 07:30:05\n"),
              std::string::npos)
        << logs[0];
    EXPECT_EQ(logs[1].find("LONG TIME CONSUMING"), std::string::npos) << logs[1];
    EXPECT_NE(logs[2].find("Time Consuming : 250ms"), std::string::npos) << logs[2];
    EXPECT_EQ(logs[3].find("LONG TIME CONSUMING"), std::string::npos) << logs[3];
}

TEST_F(SpineTest, AbandonedGameFrameIsReportedAndTheFrameGoesOn) {
    hooks().frame_limit = 4;
    HookTask* task = nullptr;
    std::vector<int> late_updates;
    std::vector<int> user_updates;
    int frame_now = 0;
    hooks().on_frame = [&](TestApp&, int frame) {
        user_updates.push_back(frame);
        if (frame == 1) {
            task = new HookTask(g_RvTaskSystem);
            task->update = [&] {
                // The hook of frame 1 sets frame_now to 2 on its way out, so this throws in the
                // update of frame 2 and in no other.
                if (frame_now == 2) {
                    throw GameFrameAbort();
                }
            };
            task->late_update = [&] { late_updates.push_back(frame_now); };
        }
        if (frame == 2) {
            EXPECT_TRUE(m_capture.Contains("There is unknown exception.\n")) << m_capture.Text();
            // The exception left the update pass midway, yet the task system must not still count
            // itself as inside a pass.
            EXPECT_EQ(g_RvTaskSystem->m_iCurrentPass, RV_PASS_NONE);
        } else {
            EXPECT_FALSE(m_capture.Contains("There is unknown exception.")) << "frame " << frame;
        }
        m_capture.Clear();
        frame_now = frame + 1;
    };
    EXPECT_EQ(RunProgram(), 0);
    // The user-update slot ran in every frame, the abandoned one included; the rest of that
    // frame's game work (the late-update pass) did not.
    EXPECT_EQ(user_updates, (std::vector<int>{1, 2, 3, 4}));
    // Frame 1 is absent as well, because the task was created in that frame's user update, after
    // its late-update pass had gone by.
    EXPECT_EQ(late_updates, (std::vector<int>{3, 4}));
}

} // namespace
